/* Queries of relations: the readers and setters of the Relation record and
 * of its terms, the arity of a term kind, the evaluation-stack depth of a
 * token relation, its nominal (scale) estimate, the collection of token
 * relations with pairwise different shares, and the one scratch buffer that
 * every relation evaluator borrows. Owns that buffer and
 * g_relation_current. */
#ifndef TLM_COMPILER_RELATION_QUERY_H
#define TLM_COMPILER_RELATION_QUERY_H

#include "compiler/relation_types.h"

/* The relation whose variables the infix evaluator reads. The nominal
 * estimate, the infix entry points and the root finder set it for the time
 * of their work; it is NULL between calls. */
extern const struct Relation *g_relation_current;

/* ---- The record ---- */

/* The share's relational operator, e_notequal .. e_minimize. */
enum ExprKind RelationRelop(const struct Relation *rel);

/* Number of terms of the left side (lhs nonzero) or the right side; 0 when
 * the side has no term array. */
unsigned long RelationLength(const struct Relation *rel, int lhs);

/* Term pos (1-based) of a side; NULL when the side has no term array.
 * Positions are not checked otherwise. */
const struct RelationTermUnion *RelationTerm(const struct Relation *rel,
                                             unsigned long pos, int lhs);
/* The same with a 0-based position. */
const struct RelationTermUnion *RelationTermAt(const struct Relation *rel,
                                               unsigned long pos, int lhs);
/* Term i (0-based) of a side's array. */
inline const struct RelationTermUnion *SideTermAt(const struct RelationTermUnion *side,
                                                  unsigned long i) {
  return side + i;
}

/* Root of the left or right operand tree; NULL for an absent side. */
const struct RelationTermUnion *RelationLhsRoot(const struct Relation *rel);
const struct RelationTermUnion *RelationRhsRoot(const struct Relation *rel);

/* ---- Terms ---- */

inline enum ExprKind TermKind(const struct RelationTermUnion *term) { return term->t; }
/* The variable number (1-based) of an e_var term. */
inline long TermVarNumber(const struct RelationTermUnion *term) { return term->i; }
/* The integer of an e_int term. */
inline int TermInteger(const struct RelationTermUnion *term) { return term->i; }
/* The double of an e_real term; 0 for e_zero. */
double TermReal(const struct RelationTermUnion *term);
/* The built-in function of an e_func term. */
inline const struct Func *TermFunc(const struct RelationTermUnion *term) {
  return term->p.func;
}
/* Operand links: the operand of e_uminus, the argument of e_func, and the
 * left and right operands of e_plus .. e_ipower (root terms in the same
 * array). Kinds are not checked. */
inline const struct RelationTermUnion *TermUniOperand(const struct RelationTermUnion *t) {
  return t + t->i;
}
inline const struct RelationTermUnion *TermFuncArg(const struct RelationTermUnion *t) {
  return t + t->u.right;
}
inline const struct RelationTermUnion *TermBinLeft(const struct RelationTermUnion *t) {
  return t + t->i;
}
inline const struct RelationTermUnion *TermBinRight(const struct RelationTermUnion *t) {
  return t + t->u.right;
}
/* RealAtomValue of the variable of an e_var term of rel; NaN when the entry
 * of the variable list is NULL (its atom was destroyed). */
double TermVarValue(const struct Relation *rel, const struct RelationTermUnion *term);
/* e_real: its dimensions; e_int: Dimensionless; e_zero: WildDimension; any
 * other kind: NULL. */
const struct Dimensions *TermDimensions(const struct RelationTermUnion *term);

/* Operands a term kind takes from the evaluation stack: 0 for e_zero,
 * e_real, e_int, e_var; 1 for e_uminus, e_func; 2 for e_plus .. e_ipower. Any
 * other kind prints "ArgsForRealToken: Unknown relation term type.\n" and
 * gives 0. */
int ArgsForRealToken(enum ExprKind kind);

/* ---- External forms ---- */

struct ExtCall *RelationBlackBoxCall(const struct Relation *rel);
int *RelationBlackBoxArgList(const struct Relation *rel);
struct ExtFunc *RelationGlassBoxFunc(const struct Relation *rel);
int *RelationGlassBoxArgList(const struct Relation *rel);
int RelationGlassBoxIndex(const struct Relation *rel);

/* ---- Variables ---- */

/* The variable list; the relation owns it. NULL when there is none. */
gl_list_t RelationVarList(const struct Relation *rel);
/* Length of the variable list, 0 when there is none. */
unsigned long RelationVarCount(const struct Relation *rel);
/* Variable i (1-based); NULL for an entry whose atom was destroyed. */
struct Instance *RelationVar(const struct Relation *rel, unsigned long i);
/* Writes RealAtomValue of variable i into values[i-1] for every variable of
 * the list. Returns 0, or 1 when an entry is NULL (its slot gets 0 and the
 * others are still written). */
int RelationVarValues(gl_list_t vars, double *values);

/* ---- Stored values ---- */

const struct Dimensions *RelationDim(const struct Relation *rel);
/* Stores dims; 0, or 1 for a NULL rel (nothing changes). */
int SetRelationDim(struct Relation *rel, const struct Dimensions *dims);
double RelationResidual(const struct Relation *rel);
void SetRelationResidual(struct Relation *rel, double value);
double RelationMultiplier(const struct Relation *rel);
void SetRelationMultiplier(struct Relation *rel, double value);
double RelationNominal(const struct Relation *rel);
/* The nominal becomes |value| when that is greater than 0; 0 and NaN keep
 * the old nominal. */
void SetRelationNominal(struct Relation *rel, double value);
/* The conditional flag; 0 for a NULL rel. */
int RelationIsCond(const struct Relation *rel);
/* Sets the conditional flag; a NULL rel prints "ERROR: SetRelationIsCond
 * called with NULL relation\n". */
void SetRelationIsCond(struct Relation *rel);

/* ---- Work buffer ---- */

/* The relation work buffer, at least size bytes. A size of 0 or less
 * releases it and gives NULL. A size above the capacity discards the block
 * (contents lost) and allocates one of exactly size bytes; NULL, with
 * capacity 0, when memory cannot be had. The contents are valid only until
 * the next call by anyone. The module owns the block. */
void *RelationWorkBuffer(long size);

/* ---- Depth, nominal, collection ---- */

/* The evaluation-stack depth the token relation rel needs: the left side
 * and then (except for objectives) the right side, each leaf adding one slot
 * and each binary operator taking one off. An operator outside e_notequal ..
 * e_minimize or an unknown term kind ends the program (Tlm_Panic). */
long RelationDepth(const struct Relation *rel);
/* The step of RelationDepth over one side (lhs nonzero: left), carrying the
 * running depth and the maximum. */
void CalcDepth(const struct Relation *rel, int lhs, long *depth, long *maxdepth);

/* A positive scale for the relation instance relinst: for a token relation
 * the larger magnitude estimate of its two sides (1.0 when that is not a
 * finite positive number); 1.0 for the other forms. A NULL instance, one
 * that is not a REL_INST or one without a relation prints "error in
 * CalcRelationNominal routine\n" and gives 0. */
double CalcRelationNominal(struct Instance *relinst);

/* A new list of the token relation instances of the tree under root whose
 * shares are pairwise different and not yet compiled, in visit order; each
 * taken share's btable becomes INT_MAX. NULL when the list cannot be made or
 * when more than limit relations are found (then every btable set here is 0
 * again). The caller destroys the list. */
gl_list_t CollectUniqueTokenRelations(struct Instance *root, unsigned long limit);

/* Writes " scale constant = %g\n" with CalcRelationNominal of a REL_INST on
 * standard output; nothing for other kinds. */
void PrintScaleConstant(struct Instance *i);
/* PrintScaleConstant over every instance of the tree. */
void PrintScaleConstants(struct Instance *root);

#endif
