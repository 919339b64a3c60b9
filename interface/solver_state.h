/* The command layer's current solver system and the instances it was built
 * for: one process-wide system that the solver commands build, select, run
 * and flush, and that the units commands, the integrator and the debugger
 * commands read. The four variables start empty and nothing else owns them;
 * read them through the accessors from outside the solver commands. */
#ifndef TLM_INTERFACE_SOLVER_STATE_H
#define TLM_INTERFACE_SOLVER_STATE_H

#include "solver/slv_types.h"

struct Instance;

/* The state (all NULL at start and after a flush). */
extern slv_system_t g_solvsys_cur;       /* the current solver system */
extern struct Instance *g_solvinst_cur;  /* the MODEL it was built for */
extern struct Instance *g_solvinst_root; /* root of the simulation holding it */
extern slv_system_t g_browsys_cur;       /* the browser-side debugger's short-lived
                                            system, destroyed before its command returns */

/* The current system, or NULL. The command layer owns it: callers never
 * destroy it and must not keep it across a command. */
slv_system_t Tlm_SolvCurrentSystem(void);
/* The instance the current system was built for, or NULL. */
struct Instance *Tlm_SolvCurrentInstance(void);
/* The simulation root recorded with it (slv_checksim may point it at
 * another simulation), or NULL. */
struct Instance *Tlm_SolvCurrentRoot(void);
/* The browser-side debugger's system, or NULL, and its replacement (the
 * caller destroys the one it replaces). */
slv_system_t Tlm_SolvBrowserSystem(void);
void Tlm_SolvSetBrowserSystem(slv_system_t sys);

/* Destroys the current system (when there is one) and clears it with both
 * instance references: what slv_flush_solver does. */
void Tlm_SolvFlushCurrent(void);

#endif
