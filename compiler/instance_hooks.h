/* The two process-wide instance hooks through which the owner of an
 * interface pointer (a front end, the solver analysis) learns that the
 * instance holding it is destroyed or replaced. The tree calls them; the
 * compiler start-up installs do-nothing functions and the shut-down clears
 * them. */
#ifndef TLM_COMPILER_INSTANCE_HOOKS_H
#define TLM_COMPILER_INSTANCE_HOOKS_H

#include "compiler/instance_types.h"

/* Called by DestroyInstance, while set, with the instance and its interface
 * pointer before the pointer is cleared (also when the instance survives
 * under other parents). */
typedef void (*InstanceDestroyHook)(struct Instance *i, InterfacePtr ip);
/* Called by run-time refinement, while set, right after the interface
 * pointer of old_inst has been handed to its replacement new_inst. */
typedef void (*InstanceMoveHook)(InterfacePtr ip, struct Instance *old_inst,
                                 struct Instance *new_inst);

extern InstanceDestroyHook g_instance_destroy_hook; /* NULL: no call */
extern InstanceMoveHook g_instance_move_hook;       /* NULL: no call */

#endif
