/* Expressions of the modelling language: postfix lists of terms as the parser
 * emits them (a + b*2 is a b 2 * +), the one enumeration of term kinds, their
 * copies, ordering, the two text forms and the parser's syntax queries.
 * Owns the term pool and the process-wide parse-relations switch. */
#ifndef TLM_COMPILER_EXPR_H
#define TLM_COMPILER_EXPR_H

#include <cstdint>
#include <cstdio>

#include "compiler/symtab.h"

struct Dimensions;
struct Func;
struct Name;
struct Set;
struct DString;

/* Every kind of term; relations reuse these values for their terms, forms
 * and relational operators. 18 belongs to no kind. */
enum ExprKind : int {
  e_nop = 0,          /* relation code only */
  e_undefined = 1,    /* relation code only */
  e_glassbox = 2,     /* form of a glass-box relation */
  e_blackbox = 3,     /* form of a black-box relation */
  e_opcode = 4,       /* form of an opcode relation */
  e_token = 5,        /* form of a token relation */
  e_zero = 6,         /* the constant zero (real payload) */
  e_real = 7,         /* real constant with dimensions */
  e_int = 8,          /* integer constant, 32 bits */
  e_var = 9,          /* reference to a part (a Name) */
  e_uminus = 10,      /* unary minus */
  e_func = 11,        /* built-in function of one argument */
  e_plus = 12,        /* + */
  e_minus = 13,       /* - */
  e_times = 14,       /* * */
  e_divide = 15,      /* / */
  e_power = 16,       /* ^ */
  e_ipower = 17,      /* ^ with an integer exponent */
  e_notequal = 19,    /* <> */
  e_equal = 20,       /* = */
  e_less = 21,        /* < */
  e_greater = 22,     /* > */
  e_lesseq = 23,      /* <= */
  e_greatereq = 24,   /* >= */
  e_maximize = 25,    /* objective, closes the expression */
  e_minimize = 26,    /* objective, closes the expression */
  e_boolean_eq = 27,  /* == of a logical relation */
  e_boolean_neq = 28, /* != of a logical relation */
  e_boolean = 29,     /* boolean constant: 0 FALSE, 1 TRUE, 2 ANY */
  e_or = 30,          /* OR */
  e_and = 31,         /* AND */
  e_not = 32,         /* NOT */
  e_satisfied = 33,   /* SATISFIED(name, tolerance) */
  e_subexpr = 34,     /* not made as an expression term */
  e_const = 35,       /* not made as an expression term */
  e_par = 36,         /* not made as an expression term */
  e_sum = 37,         /* SUM over a set */
  e_prod = 38,        /* PROD over a set */
  e_symbol = 39,      /* symbol constant */
  e_set = 40,         /* set constructor [ ... ] */
  e_in = 41,          /* IN */
  e_st = 42,          /* such that (the vertical bar) */
  e_card = 43,        /* CARD of a set */
  e_choice = 44,      /* CHOICE from a set */
  e_union = 45,       /* UNION of sets */
  e_inter = 46,       /* INTERSECTION of sets */
  e_qstring = 47      /* quoted string */
};

/* Tolerance of a SATISFIED term made without one: the largest finite double. */
constexpr double SATISFIED_NO_TOLERANCE = 1.7976931348623157e308;

/* One term. The payload in use depends on kind. */
struct Expr {
  struct Expr *next;  /* next term in postfix order, NULL after the last */
  enum ExprKind kind; /* what the term is */
  union {
    struct {
      double value;                   /* e_zero, e_real: the value */
      const struct Dimensions *dimen; /* interned; not owned */
    } r;
    int32_t ivalue;          /* e_int */
    struct Name *name;       /* e_var: owned */
    const struct Func *func; /* e_func: static record, not owned */
    int bvalue;              /* e_boolean: 0 FALSE, 1 TRUE, 2 ANY */
    struct {
      double tolerance;               /* SATISFIED_NO_TOLERANCE when none given */
      const struct Dimensions *dimen; /* of the tolerance; NULL when none given */
      struct Name *name;              /* relation tested; owned */
    } sat;
    struct Set *set; /* set-holding kinds: owned */
    Symbol sym;      /* e_symbol: interned */
    const char *str; /* e_qstring: not owned, shared by copies */
  } v;
};

/* ---- Pool ---- */

/* Creates the term pool. A second call while it exists, or a pool that
 * cannot be made, ends the program through Tlm_Panic (status 2). */
void exprs_init_pool(void);
/* Takes back every term, destroys the pool and forgets it; nothing when
 * there is no pool. */
void exprs_destroy_pool(void);
/* On g_error_stream: "ExprsPool is empty\n" without a pool, else
 * "ExprsPool " and the pool's summary statistics. */
void exprs_pool_report(void);

/* ---- Term constructors ----
 * Each returns one term from the pool with next NULL; the caller owns it and
 * links it into an expression. A term that cannot be had ends the program
 * through Tlm_Panic. */

/* e_var holding name (the term takes the name over). */
struct Expr *NewNameTerm(struct Name *name);
/* Fills a term the caller owns (for example on its stack) as a single e_var
 * term holding name; the term does not come from the pool. */
void InitVarExpr(struct Expr *term, struct Name *name);
/* A term of the given kind with no payload (operators, relational operators,
 * objectives, IN, such-that, OR, AND, NOT, unary minus). */
struct Expr *NewOperatorTerm(enum ExprKind kind);
/* e_int with a 32-bit value. */
struct Expr *CreateIntExpr(int32_t value);
/* e_real; dimensions is an interned record, not owned. */
struct Expr *NewRealTerm(double value, const struct Dimensions *dimensions);
/* e_symbol holding an interned symbol. */
struct Expr *NewSymbolTerm(Symbol symbol);
/* e_func holding a static function record. */
struct Expr *NewFunctionTerm(const struct Func *func);
/* e_boolean with 1, 0 and 2. */
struct Expr *NewTrueTerm(void);
struct Expr *NewFalseTerm(void);
struct Expr *NewAnyTerm(void);
/* e_satisfied: the term takes name over; tolerance SATISFIED_NO_TOLERANCE
 * and dimensions NULL when none was given. */
struct Expr *NewSatisfiedTerm(struct Name *name, double tolerance,
                              const struct Dimensions *dimensions);
/* e_set holding set (taken over). */
struct Expr *NewSetTerm(struct Set *set);
/* A set-holding term of kind e_sum, e_prod, e_union, e_inter, e_card or
 * e_choice holding set (taken over); any other kind ends the program. */
struct Expr *NewSetOperatorTerm(enum ExprKind kind, struct Set *set);
/* e_qstring pointing at string, which the term never frees. */
struct Expr *NewStringTerm(const char *string);

/* ---- Lists of terms ---- */

/* Sets term's next pointer (the old next is dropped, not freed); returns term. */
struct Expr *SetTermNext(struct Expr *term, struct Expr *next);
/* Links b behind the last term of a; returns a, or b when a is NULL. */
struct Expr *AppendTerms(struct Expr *a, struct Expr *b);
/* Number of terms; 0 for NULL. */
int TermCount(const struct Expr *expr);

/* Field accessors; each reads the payload of its own kind only. */
inline struct Expr *NextExpr(const struct Expr *e) { return e->next; }
inline enum ExprKind ExprType(const struct Expr *e) { return e->kind; }
inline struct Name *ExprName(const struct Expr *e) { return e->v.name; }
inline const struct Func *ExprFunc(const struct Expr *e) { return e->v.func; }
inline int32_t ExprIValue(const struct Expr *e) { return e->v.ivalue; }
inline double ExprRValue(const struct Expr *e) { return e->v.r.value; }
inline const struct Dimensions *ExprRDimensions(const struct Expr *e) {
  return e->v.r.dimen;
}
inline struct Name *SatisfiedExprName(const struct Expr *e) { return e->v.sat.name; }
inline double SatisfiedExprRValue(const struct Expr *e) { return e->v.sat.tolerance; }
inline const struct Dimensions *SatisfiedExprRDimensions(const struct Expr *e) {
  return e->v.sat.dimen;
}
inline Symbol ExprSymValue(const struct Expr *e) { return e->v.sym; }
inline const char *ExprQStrValue(const struct Expr *e) { return e->v.str; }
inline int ExprBValue(const struct Expr *e) { return e->v.bvalue; }
inline struct Set *ExprSValue(const struct Expr *e) { return e->v.set; }

/* Deep copy: new terms in the same order; names and sets are copied, the
 * function, symbol, dimensions and quoted string are shared. NULL gives NULL.
 * The caller owns the copy. */
struct Expr *CopyExprList(const struct Expr *expr);
/* Frees every term and the names and sets it owns; NULL does nothing. */
void DestroyExprList(struct Expr *expr);

/* -1, 0 or 1: NULL after everything, then term by term: a larger kind number
 * after a smaller one, equal kinds by their payload (booleans FALSE < TRUE <
 * ANY), and when one expression is a prefix of the other, the shorter after. */
int OrderExprs(const struct Expr *a, const struct Expr *b);

/* ---- Writers ----
 * Terms are separated by one blank, none at the ends; set elements are
 * separated by ", " on a stream and by "," in a growable string. */

/* The fixed text of a term kind without payload ("+", "^", "<=", "MAXIMIZE",
 * "0" for e_zero, ...), or NULL when the kind has a payload to write. The
 * relation writers take their operator texts from it. */
const char *ExprFixedText(enum ExprKind kind);
/* Writes one term (not its successors). */
void WriteExprNode(FILE *stream, const struct Expr *term);
/* Writes every term of expr; nothing for NULL. */
void WriteExpr(FILE *stream, const struct Expr *expr);
/* The same texts appended to a growable string. */
void AppendTermText(struct DString *dstring, const struct Expr *term);
void WriteExprDS(struct DString *dstring, const struct Expr *expr);

/* The enumerator's name of kind (a constant text); "UNKNOWN_TYPE" for 18,
 * 27, 28, 33 and every value outside 0..47. */
const char *ExprEnumName(int kind);

/* ---- Syntax queries of the parser ---- */

/* Number of terms of kinds 19 to 24, 27 and 28 (objectives not counted). */
int CountRelationOperators(const struct Expr *expr);
/* 1 when some term is of kind 19 to 26 (a real relational operator or an
 * objective), else 0. */
int HasRealRelationOperator(const struct Expr *expr);
/* The process-wide switch telling the parser whether to keep relation
 * statements (1 at start; 0 parses and drops them). */
void SetParseRelations(int flag);
int ParseRelationsFlag(void);

#endif
