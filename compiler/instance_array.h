/* Array instances: the levels of an array (one ARRAY_INT_INST or
 * ARRAY_ENUM_INST per subscript), their expansion over index sets, element
 * creation, and queries over the levels. Owns the pool of array-child
 * records (the instance nanny). Internal errors end the program. */
#ifndef TLM_COMPILER_INSTANCE_ARRAY_H
#define TLM_COMPILER_INSTANCE_ARRAY_H

#include <unordered_map>
#include <vector>

#include "compiler/cmpfunc.h"
#include "compiler/instance_types.h"
#include "compiler/setinst.h"
#include "utilities/list.h"

struct Set;

/* Creates the record pool; a second call or a failed pool ends the
 * program. */
void InitInstanceNanny(void);
void DestroyInstanceNanny(void);
/* "InstanceNanny " and the pool's summary on the error stream. */
void ReportInstanceNanny(void);
/* A new record from the pool, and its return. */
struct ArrayChild *CreateArrayChild(void);
void DestroyArrayChild(struct ArrayChild *c);

/* Subscripts still to apply at and below this level. */
unsigned long NumberofDereferences(struct Instance *array);
/* The Set of index definition n (1-based) of the array's type. */
struct Set *IndexSet(struct Instance *array, unsigned long n);
/* The 1-based number (from this node down its first-child path) of the
 * first level not expanded; 0 when all are, or an empty level ends the
 * path. */
unsigned long NextToExpand(struct Instance *array);
/* RectangleArrayExpanded of many arrays and of their levels, each level
 * walked once: the answers are remembered, so the arrays must not change
 * while a memo is in use. */
struct RectangleMemo {
  std::unordered_map<struct Instance *, bool> known; /* level -> expanded */
};
int RectangleArrayExpandedMemo(struct Instance *array, struct RectangleMemo *memo);
/* 1 when this level itself is expanded (NextToExpand is not 1), found
 * without walking the levels below. */
int ArrayLevelExpanded(struct Instance *array);
/* 1 when every level on the first-child path is expanded. */
int RectangleArrayExpanded(struct Instance *array);
/* Expands level n (counted as NextToExpand counts) of every branch over
 * set. rhsinst is shared as every element when given; rhslist, when
 * given, is the child list of another level whose elements are shared key
 * by key. */
void ExpandArray(struct Instance *array, unsigned long n, struct SetInstValue *set,
                 struct Instance *rhsinst, struct Instance *arginst, gl_list_t rhslist);
/* The nodes of level n (counted as NextToExpand counts: 1 is array itself)
 * on every branch, in list order; the levels above must be expanded. */
std::vector<struct Instance *> ArrayLevelNodes(struct Instance *array, unsigned long n);
/* Expands each node of one level (none may be expanded yet) over set, as
 * ExpandArray expands a level: a caller that goes down an array level by
 * level keeps the nodes and so spends on each level only what it makes. */
void ExpandArrayLevel(const std::vector<struct Instance *> &nodes,
                      struct SetInstValue *set, struct Instance *rhsinst,
                      struct Instance *arginst, gl_list_t rhslist);
/* Moves *nodes (level *n) down to the next level that NextToExpand would
 * find along the first-child path, with all its nodes, and adds the levels
 * descended to *n; 1 then. 0, with *nodes and *n in no useful state, when
 * that path has no unexpanded level below (or *nodes is not expanded). */
int NextLevelToExpand(std::vector<struct Instance *> *nodes, unsigned long *n);
/* The element with the key, created when absent; NULL for a level of the
 * other key kind. */
struct Instance *ForOrAddIntChild(struct Instance *array, long key,
                                  struct Instance *rhsinst, struct Instance *arginst);
struct Instance *ForOrAddStrChild(struct Instance *array, Symbol key,
                                  struct Instance *rhsinst, struct Instance *arginst);
/* What a new child of the level is: the next level, the shared rhsinst, or
 * a new element of the element type (NULL after "Uggggh!
 * CreateArrayChildInst.\n" for a type it cannot make). */
struct Instance *CreateArrayChildInst(struct Instance *array, struct Instance *rhsinst,
                                      struct Instance *arginst);
/* A new set of the level's keys (the caller destroys it); NULL for a level
 * not expanded or another kind. */
struct SetInstValue *ExtractIndices(struct Instance *array);
/* Calls fn on every instance NumberofDereferences levels below array. */
void ArrayVisitLocalLeaves(struct Instance *array, void (*fn)(struct Instance *));
/* Appends every non-array instance below the levels to list (a new one,
 * capacity 10, when NULL) and returns it. */
gl_list_t CollectArrayLeaves(struct Instance *array, gl_list_t list);
/* Calls fn(element, data) on what every slot below the levels of array
 * holds that is not itself an array level, NULL for an empty slot, depth
 * first in list order. Stops at the first call that answers 0 and gives 0
 * then, else 1. The levels being gone through are kept on a stack of the
 * walk's own, so an array of any number of subscripts takes no C stack in
 * proportion to them. */
int ForEachArrayElement(struct Instance *array, int (*fn)(struct Instance *, void *),
                        void *data);
/* Ordering of two arrays by structure. */
int CmpArrayInstances(struct Instance *a, struct Instance *b);

#endif
