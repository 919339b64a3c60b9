/* Values of atoms, constants and fundamental children, with the bookkeeping
 * that goes with them: assignment counts and depths, the assigned bit of
 * constants (shared by every member of a constant's clique), dimensions of
 * reals, and the once-only set values. Reports go to the error stream and
 * leave the instance as it was; internal errors end the program. */
#ifndef TLM_COMPILER_INSTANCE_VALUE_H
#define TLM_COMPILER_INSTANCE_VALUE_H

#include "compiler/dimen.h"
#include "compiler/instance_types.h"
#include "compiler/setinst.h"
#include "compiler/symtab.h"

int AtomAssigned(struct Instance *i);
int AtomMutable(struct Instance *i);
/* The assignment depth of a real or boolean atom or child. */
int DepthAssigned(struct Instance *i);

double RealAtomValue(struct Instance *i);
/* RealAtomValue of every entry of a list of real instances into values[k-1]
 * for entry k, in list order; a NULL entry (its atom destroyed) gets 0.
 * Returns the number of NULL entries. One pass over the list's elements
 * without a call per entry: the gather that residual evaluation makes for
 * every relation. */
unsigned long RealAtomListValues(gl_list_t atoms, double *values);
/* Starts loading the values RealAtomListValues will read (a hint to the
 * processor; nothing is read or changed). NULL does nothing. */
void PrefetchRealAtomListValues(gl_list_t atoms);
/* Atoms and children: one more assignment, value and depth stored. An
 * unassigned real constant takes the value in every member of its clique,
 * each then marked assigned; an assigned one reports and keeps its value. */
void SetRealAtomValue(struct Instance *i, double value, int depth);
const Dimensions *RealAtomDims(struct Instance *i);
/* A real constant's dims change (in every clique member) only while wild. */
void SetRealAtomDims(struct Instance *i, const Dimensions *dims);

int GetIntegerAtomValue(struct Instance *i);
void SetIntegerAtomValue(struct Instance *i, int value, int depth);
int GetBooleanAtomValue(struct Instance *i);
void SetBooleanAtomValue(struct Instance *i, int value, int depth);
Symbol GetSymbolAtomValue(struct Instance *i);
/* A constant that is not yet assigned takes the symbol in every member of
 * its clique, each marked assigned. */
void SetSymbolAtomValue(struct Instance *i, Symbol s);

/* The set value of a set atom or child (NULL while unassigned). */
struct SetInstValue *SetAtomList(struct Instance *i);
int GetSetAtomKind(struct Instance *i);
/* Gives a set atom or child its value: 1 when stored (the instance then
 * owns set), 0 when refused (the caller still owns set). A value already
 * held can only be replaced by an equal one. */
int AssignSetAtomList(struct Instance *i, struct SetInstValue *set);

/* -1, 0 or 1 ordering two atoms, constants or children of one kind. */
int CmpAtomValues(struct Instance *a, struct Instance *b);

#endif
