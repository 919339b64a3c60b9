/* Records of a logical relation: the per-instance LogRelation, the record
 * that logical relations copied by reference hold together with their term
 * arrays, and the terms of the two sides. Construction, copying, the
 * queries, the evaluators and the writers read and fill these fields. */
#ifndef TLM_COMPILER_LOGREL_TYPES_H
#define TLM_COMPILER_LOGREL_TYPES_H

#include <cstdint>

#include "compiler/expr.h"
#include "utilities/list.h"

struct Dimensions;
struct Name;

/* One term of a logical side. A side is an array of terms in postfix order,
 * its root last; operand links point at root terms in the same array, so a
 * copy of a side moves every link by the distance between the arrays. */
struct LogRelTermUnion {
  enum ExprKind t; /* e_int, e_var, e_boolean, e_or, e_and, e_not, e_satisfied */
  union {
    int32_t ivalue; /* e_int: a FOR index used as a boolean (nonzero TRUE) */
    int32_t varnum; /* e_var: 1-based position in bvars */
    int32_t bvalue; /* e_boolean: 0 FALSE, 1 TRUE, 2 ANY */
    struct {
      struct LogRelTermUnion *left;  /* root of the left operand */
      struct LogRelTermUnion *right; /* root of the right operand */
    } bin;                           /* e_or, e_and */
    struct LogRelTermUnion *operand; /* e_not: root of its operand */
    struct {
      const struct Name *name;       /* as written; the statement owns it */
      int32_t index;                 /* 1-based position in satrels */
      double tolerance;              /* as written; SATISFIED_NO_TOLERANCE for none */
      const struct Dimensions *dims; /* of the tolerance; interned, may be NULL */
    } sat;                           /* e_satisfied */
  } u;
};

/* The pair of term arrays that a logical relation and its copies by
 * reference use together, with the number of LogRelation records pointing
 * here; the arrays and this record are freed when it falls to 0. */
struct LogRelShare {
  int count; /* LogRelation records using the arrays, > 0 while alive */
};

/* One per logical-relation instance, owned by it. */
struct LogRelation {
  int32_t lhs_len;                  /* number of left-side terms */
  int32_t rhs_len;                  /* number of right-side terms */
  struct LogRelTermUnion *lhs;      /* left side, postfix; heap, shared */
  struct LogRelTermUnion *rhs;      /* right side, postfix; heap, shared */
  struct LogRelTermUnion *lhs_root; /* root of the left side, in lhs */
  struct LogRelTermUnion *rhs_root; /* root of the right side, in rhs */
  int residual;                     /* boolean residual stored by the solver side */
  int nominal;                      /* boolean nominal, 1 when made */
  int iscond;                       /* nonzero: written in a CONDITIONAL block */
  gl_list_t bvars;           /* distinct boolean atoms, first appearance first; owned
                                list, entries NULL after their atom was destroyed */
  gl_list_t satrels;         /* distinct relations and logical relations named in
                                SATISFIED terms, first appearance first; owned list */
  struct LogRelShare *share; /* the count of the term arrays; NULL for the
                                temporary copies of the evaluator */
  enum ExprKind relop;       /* e_boolean_eq or e_boolean_neq */
};

/* Outcome of CreateLogRelation. Scoped, because the relation constructor's
 * outcome codes carry several of the same names. */
enum class LogRelErrorCode : int {
  find_error = 0,                  /* a name did not resolve; see the find code */
  incorrect_structure = 1,         /* malformed, or a name denoting several */
  incorrect_inst_type = 2,         /* a kind that cannot appear, a non-integer
                                      FOR index, a SATISFIED name that is not a
                                      conditional (logical) relation */
  incorrect_real_inst_type = 3,    /* a real */
  incorrect_boolean_inst_type = 4, /* a fundamental boolean child */
  incorrect_integer_inst_type = 5, /* an integer */
  incorrect_symbol_inst_type = 6,  /* a symbol */
  boolean_value_undefined = 7,     /* a boolean constant without a value */
  okay = 9                         /* set when a conversion starts */
};

#endif
