/* Run-time refinement: an instance is given a more refined type of its
 * kind (IS_REFINED_TO, ARE_ALIKE, the refine commands, the clean-up after a
 * merge). Constants and models keep their node (a model moves when its
 * storage grows for added children); an atom is rebuilt as a new node and
 * everything that referred to the old node is moved onto it. Callers
 * continue with the returned instance only. */
#ifndef TLM_COMPILER_INSTANCE_REFINE_H
#define TLM_COMPILER_INSTANCE_REFINE_H

#include "compiler/instance_types.h"

struct TypeDescription;

/* Refines i to type (of i's kind, equal to or more refined than i's type:
 * the caller checks) and returns the instance that now stands for i: the
 * same node, its replacement, or NULL when a merge with the existing
 * instance of a UNIVERSAL type is refused. arginst carries the actual
 * parameters of a parameterized IS_REFINED_TO (models only) or is NULL. A
 * conflict (constant values or dimensions, atom dimensions) is reported
 * and leaves i unchanged; i is then returned as it was. Kinds that cannot
 * be refined end the program. */
struct Instance *RefineInstance(struct Instance *i, struct TypeDescription *type,
                                struct Instance *arginst);
/* RefineInstance on i and then on every other member of its clique ring,
 * each walk step continuing from the member returned; returns the result
 * for i. */
struct Instance *RefineClique(struct Instance *i, struct TypeDescription *type,
                              struct Instance *arginst);

#endif
