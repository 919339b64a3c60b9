/* The solver system commands: building the current solver system from a
 * model instance, selecting its client, running, interrupting and flushing
 * it, its objectives and basis, and the three units commands that read
 * values through its lists. The state is interface/solver_state.h's; the
 * conventions interface/solver_command_util.h's. */
#ifndef TLM_INTERFACE_SOLVER_COMMANDS_H
#define TLM_INTERFACE_SOLVER_COMMANDS_H

#include <tcl.h>

/* Makes the interrupt's Tcl handler (once per process) and installs the
 * solver step of the instance references. Called by Tlm_RegisterCommands
 * before the rows are registered. */
void Tlm_SolvCommandsInit(Tcl_Interp *interp);

/* Releases the memory the solver framework keeps for reuse and the
 * interrupt's Tcl handler. The driver calls it once at shut-down, after
 * the command state is destroyed. */
void Tlm_SolvMemoryCleanup(void);

/* The solver interrupt: raises the solvers' halt flag, the script and
 * METHOD interrupt flags, reinstalls the top handlers and marks the Tcl
 * handler, which prints "\ntrelmo4: SIGINT caught.\n" and "Ctrl-D or click
 * Toolbox/exit/Confirm to quit.\n" and sets tlmSolvStatVect(menubreak) to 1
 * once the running command has returned. Async-signal-safe. */
void Tlm_SolvInterruptHandler(int sig);

/* The command handlers (Tcl string commands; the count includes the
 * command word). */
int Tlm_SolvImportQlfdidCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvFlushSolverCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvCheckSysCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvCheckSimCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvGetModelChildrenCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvAvailableCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvSelectSolverCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvGetSolverCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvEligibleSolverCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvPresolveCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvResolveCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvSolveCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvIterateCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvReanalyzeCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvCheckAndReanalyzeCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvGetObjListCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvSetObjByNumCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvGetObjNumCmd(ClientData, Tcl_Interp *, int, const char *[]);
char *Tlm_SolvGetObjNumHelp(void);
int Tlm_SolvSetIndependentCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvSetHaltFlagCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvTrapFPCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_SolvUnTrapFPCmd(ClientData, Tcl_Interp *, int, const char *[]);

/* The units commands over the current system's lists. */
int Tlm_UnitSlvGetRelValCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitSlvGetVarValCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitSlvGetObjValCmd(ClientData, Tcl_Interp *, int, const char *[]);

#endif
