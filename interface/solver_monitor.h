/* The variable and relation screens and the solver monitor: commands on
 * the current solver system for the windows of a solve. The screens list
 * the positions of solver variables or relations close to a reference; a
 * monitor is a command of its own that remembers what it last reported of
 * every master variable and relation and reports only what changed, as
 * values or as plot coordinates. */
#ifndef TLM_INTERFACE_SOLVER_MONITOR_H
#define TLM_INTERFACE_SOLVER_MONITOR_H

#include <tcl.h>

/* __var_analyze low high type tolerance mode [value] */
int Tlm_VarAnalyzeCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
/* __rel_analyze low high type tolerance mode [value] */
int Tlm_RelAnalyzeCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);

/* slv_monitor: makes a monitor command and answers its name. */
int Tlm_SolvMonitorCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                       const char *argv[]);
/* The long help of slv_monitor. */
char *Tlm_SolvMonitorHelp(void);

#endif
