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

/* A new simulation named name of the type (both interned), built in mode
 * 0 (standard), 1 (without relations) or 2 (type is a PATCH), with the
 * default METHOD method (NULL: none; mode 2 runs none). Returns the
 * SIM_INST, which the caller enters in the list, or NULL. With the timing
 * flag set writes "Instantiation CPU time = %g seconds\n" on the error
 * stream. */
struct Instance *Tlm_SimsInstantiate(Symbol type, Symbol name, int mode, Symbol method);

/* Writes the statements of i that cannot be executed yet on stream
 * (indented 4), after "PENDING STATEMENTS\n" on the error stream; nothing
 * when i has none. */
void Tlm_WritePendingStatements(FILE *stream, struct Instance *i);

/* The Tcl commands of the group "simulations" and two of the browser's. */
int Tlm_SimsCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_SimUniqueCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_SimInstantiateCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                          const char *argv[]);
int Tlm_SimReinstantiateCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                            const char *argv[]);
int Tlm_SimDestroyCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_SimListCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_SimTypeCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_SimListPendingCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                          const char *argv[]);
int Tlm_BNumPendingsCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                        const char *argv[]);
int Tlm_BWritePendingsCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                          const char *argv[]);

/* sim_BinTokenSetOptions and its long help (a new heap text). */
int Tlm_SimBinTokenSetOptionsCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                                 const char *argv[]);
char *SimBinTokenSetOptionsHelp(void);

/* The testing group "broken": __sims_update, __sims_copy, __sims_proto and
 * __sims_saveinst, each on the instance a qualified name gives. */
int Tlm_SimsUpdateCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_SimsCopyCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_SimsProtoCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_SimsSaveInstCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                        const char *argv[]);

#endif
