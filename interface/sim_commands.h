/* Simulation commands: creating, listing, re-instantiating and destroying
 * simulations, the pending-statement reports, the compiled-relation options
 * and the testing group "broken". Owns the current simulation g_cursim and
 * the browser's data (its instance stack, current instance and root), which
 * the browser commands move and the other command modules read. */
#ifndef TLM_INTERFACE_SIM_COMMANDS_H
#define TLM_INTERFACE_SIM_COMMANDS_H

#include <tcl.h>

#include <cstdio>

#include "compiler/symtab.h"

struct Instance;

/* Slots of the browser's instance stack. */
constexpr int TLM_INSTLIST_SLOTS = 40;

/* The browser's stack: slot 0 stays NULL, slot 1 holds the browsed root,
 * slot k + 1 a child of slot k. */
extern struct Instance *g_instlist[TLM_INSTLIST_SLOTS];
/* The top slot in use; 0 when the stack is empty. */
extern int g_instlist_depth;
/* The browser's current instance, normally the top slot; may be NULL. */
extern struct Instance *g_curinst;
/* The browser's root instance; may be NULL. */
extern struct Instance *g_rootinst;

/* The current simulation (a SIM_INST of the list) or NULL. */
void Tlm_SetCurrentSim(struct Instance *sim);
struct Instance *Tlm_GetCurrentSim(void);

#endif
