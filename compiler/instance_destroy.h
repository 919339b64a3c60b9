/* Destruction: dropping one parent's hold on an instance, or all of them,
 * and tearing the instance down when no parent holds it any more: out of
 * the universal table, the pending list and its clique, every reference
 * other instances hold to it cut, its children destroyed with it as
 * parent, its memory freed. */
#ifndef TLM_COMPILER_INSTANCE_DESTROY_H
#define TLM_COMPILER_INSTANCE_DESTROY_H

#include "compiler/instance_types.h"

/* Destroys the relation record of a relation instance being deleted; the
 * instance tree may not include the relation code, so the compiler start-up
 * installs that code's DestroyRelation here. Read only when a record is
 * attached. */
typedef void (*RelationDestroyHook)(struct Relation *rel, struct Instance *relinst);
extern RelationDestroyHook g_relation_destroy_hook; /* NULL until start-up */
/* The same for the logical relation of a logical-relation instance: the
 * start-up installs DestroyLogRelation. */
typedef void (*LogRelDestroyHook)(struct LogRelation *lr, struct Instance *lrelinst);
extern LogRelDestroyHook g_logrel_destroy_hook; /* NULL until start-up */

/* Drops parent's hold on i (with parent NULL: every parent's), and
 * destroys i when none is left. While g_instance_destroy_hook is set, the
 * interface pointer is handed to it first, on every call. NULL i does
 * nothing. The shared dummy is refused without a parent. */
void DestroyInstance(struct Instance *i, struct Instance *parent);
/* Hands i's interface pointer to g_instance_destroy_hook and clears it. */
void DeleteIPtr(struct Instance *i);
/* The unlinking step of DestroyInstance; nonzero when i may be deleted. */
int DisconnectInstance(struct Instance *i, struct Instance *parent);
/* Takes i out of its ARE_ALIKE ring. */
void RemoveFromClique(struct Instance *i);
/* The per-kind teardown and release. */
void DeleteInstance(struct Instance *i);

#endif
