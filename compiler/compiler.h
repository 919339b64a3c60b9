/* Compiler start-up and shut-down: the one place where every process-wide
 * pool, table and library of the compiler is created and destroyed, in a
 * fixed order, where the hooks that let a lower layer call an upper one are
 * installed, and where the simulation list lives. The program, the tests,
 * the fuzz driver and the benchmarks all start and stop the compiler here. */
#ifndef TLM_COMPILER_COMPILER_H
#define TLM_COMPILER_COMPILER_H

#include "compiler/instance_types.h"
#include "utilities/list.h"

/* The simulations (SIM_INST instances) of the process, created empty with
 * capacity 10 by Tlm_CompilerInit; the list owns them and
 * Tlm_CompilerDestroy destroys them with it. NULL outside start-up and
 * shut-down. */
extern gl_list_t g_simulation_list;

/* The do-nothing instance hooks that start-up installs as
 * g_instance_destroy_hook and g_instance_move_hook. */
void IgnoreInstanceDeleted(struct Instance *i, InterfacePtr ip);
void IgnoreInstanceReplaced(InterfacePtr ip, struct Instance *old_inst,
                            struct Instance *new_inst);

/* Starts the compiler: when simplify is nonzero sets g_simplify_relations
 * to 1 (0 leaves it as it is), runs every init routine in the start-up
 * order, installs the hooks and creates the empty simulation list. Returns
 * 0. A second call without Tlm_CompilerDestroy between ends the program
 * through Tlm_Panic with the message of the first init routine that
 * refuses. Afterwards the type library holds the fundamental types only. */
int Tlm_CompilerInit(int simplify);

/* Stops the compiler: destroys every simulation and the list, clears the
 * hooks, then destroys every library, table and pool in the shut-down
 * order. No compiler service may be called afterwards, until the next
 * Tlm_CompilerInit. */
void Tlm_CompilerDestroy(void);

#endif
