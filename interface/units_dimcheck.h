/* The relation dimension checker: the dimensions of a token relation
 * worked out from its terms, the check that both sides agree, and the
 * reports of what is wrong (on the error stream, while the message switch
 * is on). A consistent answer is stored in the relation. */
#ifndef TLM_INTERFACE_UNITS_DIMCHECK_H
#define TLM_INTERFACE_UNITS_DIMCHECK_H

#include "compiler/dimen.h"
#include "compiler/expr.h"

struct Instance;
struct Relation;

/* One entry of the checker's stack. */
struct DimStackEntry {
  Dimensions d;       /* the dimensions of the term's value */
  enum ExprKind kind; /* the kind of the term that made the entry */
  long ival;          /* e_int: the constant */
  double rval;        /* e_real, e_zero: the constant */
};

/* The message switch: 1 (the start value) prints the explanations, 0 does
 * not; the results are the same. */
int Unit_GetDimVerify(void);
void Unit_SetDimVerify(int on);

/* The dimensions of the relation instance's relation, interned (never
 * NULL): the stored or checked dimensions of a consistent token relation,
 * else the wild dimensions (after "An inconsistency was found in <name>\n"
 * for an inconsistent one, or "Dimensionality checking not supported for
 * these relns\n" for the other forms). A consistent answer is stored.
 * An instance without a relation form is an internal error (Tlm_Panic). */
const Dimensions *Unit_FindRelDimen(struct Instance *relinst);

/* Checks the token relation; *dims receives the dimensions of the left
 * side's result. 1 consistent without a wild problem, 0 otherwise, 2 when
 * the relation already holds non-wild dimensions (copied, no check). */
int CheckRelationDimensions(const struct Relation *rel, Dimensions *dims);

/* Moves the stack for a term of that kind: the operands it takes (0, 1 or
 * 2); an unknown kind prints "Unknown relation term type.\n" and takes 0. */
int DimTermPops(enum ExprKind kind);

/* 1 when the entry is a real constant 0. */
int DimIsZeroReal(const struct DimStackEntry *e);

/* The fraction nearest x with a denominator of at most 10000 that keeps
 * the numerator in 16 bits; *status (when given) is nonzero when x does
 * not fit. */
Fraction RealToFraction(double x, int *status = nullptr);

/* The dimensions as text ("M * L^-3", "L^(1/2)"; "*" wild, "" none); a new
 * heap string the caller frees. */
char *DimenString(const Dimensions *d);

#endif
