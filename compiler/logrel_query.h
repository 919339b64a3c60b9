/* Queries of logical relations: the readers and setters of the LogRelation
 * record and of its terms, and the operands of relation, logical-relation
 * and WHEN instances. Nothing here checks more than each comment says. */
#ifndef TLM_COMPILER_LOGREL_QUERY_H
#define TLM_COMPILER_LOGREL_QUERY_H

#include "compiler/logrel_types.h"

struct Instance;

/* ---- The record ---- */

enum ExprKind LogRelRelop(const struct LogRelation *lr);
/* Terms of the left (left nonzero) or right side; 0 without an array. */
unsigned long LogRelLength(const struct LogRelation *lr, int left);
/* Term i of a side, 1-based (LogRelTerm) or 0-based (LogRelTermAt); NULL
 * when the side has no array. */
const struct LogRelTermUnion *LogRelTerm(const struct LogRelation *lr, unsigned long i,
                                         int left);
const struct LogRelTermUnion *LogRelTermAt(const struct LogRelation *lr, unsigned long i,
                                           int left);
inline const struct LogRelTermUnion *LogTermAt(const struct LogRelTermUnion *terms,
                                               unsigned long i) {
  return terms + i;
}
const struct LogRelTermUnion *LogRelLeftRoot(const struct LogRelation *lr);
const struct LogRelTermUnion *LogRelRightRoot(const struct LogRelation *lr);

/* ---- Terms ---- */

inline enum ExprKind LogTermKind(const struct LogRelTermUnion *t) { return t->t; }
inline long LogTermVarNumber(const struct LogRelTermUnion *t) { return t->u.varnum; }
inline int LogTermBoolean(const struct LogRelTermUnion *t) { return t->u.bvalue; }
inline int LogTermInteger(const struct LogRelTermUnion *t) { return t->u.ivalue; }
inline int LogTermIntegerTruth(const struct LogRelTermUnion *t) {
  return t->u.ivalue != 0 ? 1 : 0;
}
/* Operand roots of e_or and e_and (left, right) and of e_not. */
inline const struct LogRelTermUnion *LogTermBinLeft(const struct LogRelTermUnion *t) {
  return t->u.bin.left;
}
inline const struct LogRelTermUnion *LogTermBinRight(const struct LogRelTermUnion *t) {
  return t->u.bin.right;
}
inline const struct LogRelTermUnion *LogTermUniOperand(const struct LogRelTermUnion *t) {
  return t->u.operand;
}
inline const struct Name *LogTermSatName(const struct LogRelTermUnion *t) {
  return t->u.sat.name;
}
inline long LogTermSatIndex(const struct LogRelTermUnion *t) { return t->u.sat.index; }
inline double LogTermSatTolerance(const struct LogRelTermUnion *t) {
  return t->u.sat.tolerance;
}
inline const struct Dimensions *LogTermSatDims(const struct LogRelTermUnion *t) {
  return t->u.sat.dims;
}
/* The current value of the boolean variable of an e_var term. The entry
 * must not be NULL. */
int LogTermVarValue(const struct LogRelation *lr, const struct LogRelTermUnion *t);

/* ---- Operands ---- */

gl_list_t LogRelBoolVarList(const struct LogRelation *lr);
gl_list_t LogRelSatRelList(const struct LogRelation *lr);
/* Lengths of the lists, 0 without a list. */
unsigned long LogRelBoolVarCount(const struct LogRelation *lr);
unsigned long LogRelSatRelCount(const struct LogRelation *lr);
/* Element i (1-based); NULL for an entry whose instance was destroyed. */
struct Instance *LogRelBoolVar(const struct LogRelation *lr, unsigned long i);
struct Instance *LogRelSatRel(const struct LogRelation *lr, unsigned long i);

/* ---- Stored values ---- */

int LogRelResidual(const struct LogRelation *lr);
void SetLogRelResidual(struct LogRelation *lr, int value);
int LogRelNominal(const struct LogRelation *lr);
void SetLogRelNominal(struct LogRelation *lr, int value);
int LogRelIsCond(const struct LogRelation *lr);
/* Marks lr as written in a CONDITIONAL block. */
void SetLogRelIsCond(struct LogRelation *lr);

/* A new list of the operands of i, which the caller destroys: a relation's
 * variables (empty without a record), a logical relation's boolean
 * variables followed by the instances its SATISFIED terms name, a WHEN's
 * variables; its capacity is the number of operands. NULL for NULL and for
 * other kinds. */
gl_list_t InstanceOperands(struct Instance *i);

#endif
