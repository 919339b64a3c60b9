/* Merging (ARE_THE_SAME): two instances become one. The survivor takes the
 * other's value when they agree, its children (merged in turn), parents,
 * clique and every reference that pointed at it; the other is destroyed.
 * Also the joining of ARE_ALIKE cliques and the clean-up that brings the
 * clique members of a merged tree to their nodes' types. */
#ifndef TLM_COMPILER_INSTANCE_MERGE_H
#define TLM_COMPILER_INSTANCE_MERGE_H

#include "compiler/instance_types.h"

/* Called by the merges of atoms, models, relations, logical relations and
 * WHENs, while set, with the instance that is kept and the one that is
 * dropped, before anything is moved. Nothing sets it. */
typedef void (*InstanceMergeHook)(struct Instance *kept, struct Instance *dropped);
extern InstanceMergeHook g_instance_merge_hook; /* NULL: no call */

/* Merges two instances (both non-NULL) and returns the survivor, or NULL
 * when the merge is refused at the top (different kinds, parameterized
 * models, unconformable types, one a part of the other, conflicting
 * values); both are then
 * unchanged and the reason is on the error stream. Conflicts met below the
 * top (a refused child merge, a child value conflict) are reported and do
 * not stop the merge; their number goes to *conflicts when conflicts is not
 * NULL (0 when there were none). The caller continues with the survivor
 * only, and applies PostMergeRefineCliques to it. */
struct Instance *MergeInstances(struct Instance *i1, struct Instance *i2,
                                unsigned long *conflicts = nullptr);
/* 1 when one of the n instances is a part of another, at any depth and
 * through any parent (merging them would put an instance below itself),
 * else 0. Only models, arrays and simulations hold parts, so a list
 * without one gives 0 at once; otherwise the cost is at most twice the
 * smaller of the instances' ancestors and their parts that hold parts. */
int InstancesNested(struct Instance *const *list, unsigned long n);
/* Merges two instances whose types are known to be conformable (used for
 * children); NULL when refused, after a message. Refusals and child
 * conflicts below are counted for the enclosing MergeInstances. */
struct Instance *RecursiveMergeInstance(struct Instance *i1, struct Instance *i2);
/* Refines every clique member in the tree below and including i whose type
 * the node's type refines to the node's type; each instance is treated
 * once. NULL does nothing. */
void PostMergeRefineCliques(struct Instance *i);
/* Joins the two clique rings into one; nothing when they already are one. */
void MergeCliques(struct Instance *i1, struct Instance *i2);
/* Reconciles the values of two instances of one atomic kind (fundamental
 * child, constant or atom) into kept: 0 when reconciled, 1 on a conflict
 * (found before anything changes; reported for the kinds that report). */
int MergeValues(struct Instance *kept, struct Instance *dropped);
/* Gives dropped's parents to kept: each parent's slots that held dropped
 * hold kept, and dropped is left without parents. */
void MergeParents(struct Instance *kept, struct Instance *dropped);

#endif
