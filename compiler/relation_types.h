/* Records of a real relation: the per-instance Relation, the RelationShare
 * that relations copied by reference hold together, and the terms of a token
 * relation's two sides. Construction, copying, the queries, the evaluators,
 * the writers and the compiled code read and fill these fields; every other
 * module goes through the queries of compiler/relation_query.h. */
#ifndef TLM_COMPILER_RELATION_TYPES_H
#define TLM_COMPILER_RELATION_TYPES_H

#include <cstdint>

#include "compiler/expr.h"
#include "utilities/list.h"

struct Dimensions;
struct Func;
struct ExtFunc;
struct ExtCall;
struct Instance;

/* One term of a token relation side. Every term has the same size, so a side
 * is a plain array in postfix order (operands before their operator, the
 * left operand's terms before the right one's, the root last). Operand links
 * are offsets from the term to the root term of the operand, always negative
 * (an operand comes earlier in the same array), so a side is copied as a
 * block and its links stay valid. */
struct RelationTermUnion {
  enum ExprKind t; /* term kind, e_zero .. e_ipower */
  int32_t i;       /* e_var: variable number (1-based); e_int: the integer;
                      e_uminus: offset of the operand; e_plus .. e_ipower: offset
                      of the left operand */
  union {
    double value;  /* e_zero (0.0), e_real: the value */
    int32_t right; /* e_func: offset of the argument; e_plus .. e_ipower: offset
                      of the right operand */
  } u;
  union {
    const struct Dimensions *dims; /* e_zero (wild), e_real: interned, not owned */
    const struct Func *func;       /* e_func: static record, not owned */
  } p;
};

/* The two sides of a token relation (form e_token). */
struct TokenShare {
  int32_t lhs_len;               /* number of left-side terms, > 0 */
  int32_t rhs_len;               /* number of right-side terms; 0 for objectives */
  struct RelationTermUnion *lhs; /* left side, postfix; heap, owned */
  struct RelationTermUnion *rhs; /* right side, or NULL; heap, owned */
  int32_t lhs_root;              /* position (0-based) of the left root, -1: none */
  int32_t rhs_root;              /* position of the right root, -1: none */
  int32_t btable;                /* compiled-code table: 0 none, INT_MAX taken */
  int32_t bindex;                /* 1-based residual function in that table */
};

/* Glass-box form (e_glassbox). */
struct GlassBoxShare {
  struct ExtFunc *efunc; /* the external function; the registry owns it */
  int *args;             /* variable numbers of the arguments, 0-ended; owned */
  int nargs;             /* number of arguments */
  int index;             /* which residual of the external function */
};

/* Black-box form (e_blackbox). */
struct BlackBoxShare {
  struct ExtCall *ext; /* the external call record; owned */
  int *args;           /* variable numbers of inputs, then output, 0-ended; owned */
};

/* The equation, shared by a relation and its copies by reference. */
struct RelationShare {
  int relop; /* relational operator, e_notequal .. e_minimize */
  int count; /* number of Relation records pointing here; freed at 0 */
  union {
    struct TokenShare token;
    struct GlassBoxShare gbox;
    struct BlackBoxShare bbox;
  } s; /* by the relation's form; all zero when made */
};

/* One per relation instance, owned by it. */
struct Relation {
  struct RelationShare *share;   /* the equation; NULL only while being made */
  double residual;               /* last residual stored by the solver side */
  double multiplier;             /* multiplier stored by the solver side */
  double nominal;                /* scale of the relation, > 0 */
  int iscond;                    /* nonzero: written inside CONDITIONAL */
  gl_list_t vars;                /* distinct variables, first appearance first;
                                    the list is owned, the atoms are not; an
                                    entry is NULL after its atom was destroyed */
  const struct Dimensions *dims; /* dimensions of the relation, interned */
};

#endif
