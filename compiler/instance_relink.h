/* Re-linking after an instance has been replaced by another node or moved
 * to a new address: the back-reference lists (relations, logical relations,
 * WHENs) handed from the old node to the new one, the parents' child slots,
 * the children's parent entries, the clique ring, and the child pointers of
 * a model whose type's child list grew. Kind errors are internal errors
 * (Tlm_Panic, status 2). */
#ifndef TLM_COMPILER_INSTANCE_RELINK_H
#define TLM_COMPILER_INSTANCE_RELINK_H

#include "compiler/instance_types.h"

struct ChildList;

/* Hands old's relation list (real atoms) to new_inst: every relation that
 * used old now uses new_inst and is in new_inst's list. When new_inst has a
 * list of its own the entries are added to it and old's list is destroyed;
 * otherwise new_inst takes old's list. Old is left without a list. */
void FixRelations(struct Instance *old, struct Instance *new_inst);
/* The same for the logical-relation list of boolean atoms, relations and
 * logical relations (by old's kind). */
void FixLogRelations(struct Instance *old, struct Instance *new_inst);
/* The same for the WHEN list of the kinds a WHEN can refer to: boolean,
 * integer and symbol constants and atoms, models, relations, logical
 * relations and WHENs. */
void FixWhens(struct Instance *old, struct Instance *new_inst);
/* Every WHEN in new_inst's own WHEN list now refers to new_inst where it
 * referred to old (a model that moved carries its list along). */
void FixWhensForRefinement(struct Instance *old, struct Instance *new_inst);

/* Every child slot of parent that holds old gets new_inst. The slots of a
 * wide array searched again and again are found through an index of its
 * records instead of a scan of them all. */
void ReplaceChildSlots(struct Instance *parent, struct Instance *old,
                       struct Instance *new_inst);
/* Told of every write of a slot of an array other than ReplaceChildSlots's
 * own (StoreChildPtr tells it), and of an array's destruction: the index of
 * the array's children list is dropped. */
void ArraySlotsChanged(struct Instance *array);
/* ReplaceChildSlots(parent, old, new_inst) for each parent of new_inst. */
void FixParentsChildSlots(struct Instance *old, struct Instance *new_inst);
/* Each child of new_inst that lists old as a parent lists new_inst
 * instead. */
void FixChildrensParents(struct Instance *old, struct Instance *new_inst);
/* new_inst, which carries old's clique link, takes old's place in the ring
 * (the member linked to old is linked to new_inst); a node alone in its
 * clique ends up linked to itself. Old is not read. */
void FixCliqueLink(struct Instance *old, struct Instance *new_inst);
/* Moves the first a child pointers of ptrs (laid out by old_list) to the
 * positions their names have in new_list (b entries, a <= b, every old
 * name present in new_list); the slots of the added names are left NULL,
 * and the caller has emptied slots a + 1 .. b before the call. */
void ReorderChildPointers(struct Instance **ptrs, const struct ChildList *old_list,
                          const struct ChildList *new_list, unsigned long a,
                          unsigned long b);

#endif
