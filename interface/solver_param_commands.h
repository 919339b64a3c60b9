/* The solver parameter, status and report commands: reading and setting the
 * clients' parameters, the status and cost pages of the current solver
 * system, a few values and counts of it, the variables near their bounds or
 * far from their nominals, and the solver group's command list. They hold
 * no state of their own; they read the command layer's current system. */
#ifndef TLM_INTERFACE_SOLVER_PARAM_COMMANDS_H
#define TLM_INTERFACE_SOLVER_PARAM_COMMANDS_H

#include <tcl.h>

/* Each handler has the string-command signature (the count includes the
 * command name) and answers TCL_OK or TCL_ERROR with its result set; every
 * refusal prints its message on the error stream first. */

/* slv_get_parms N: client N's fixed parameter fields and sub-parameters.
 * For a client other than the selected one the fields come from a token
 * made for the call and destroyed again; the selected client keeps its
 * token. */
int Tlm_SolvGetParmsCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                        const char *argv[]);
/* set_slv_parms N and 13 fixed values, then the sub-parameters: selects N
 * when it differs and hands the parameters to it. */
int Tlm_SolvSetParmsCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                        const char *argv[]);
/* slv_get_parmsnew N: the New_Parm records of client N's defaults; needs no
 * system. */
int Tlm_SolvGetParmsNewCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]);
/* set_slv_parmsnew N value...: one value per named parameter of client N. */
int Tlm_SolvSetParmsNewCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]);
/* slv_get_stat_page: the 21 status elements. */
int Tlm_SolvGetStatPageCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]);
/* slv_get_cost_page: one sublist per block cost record. */
int Tlm_SolvGetCostPageCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]);
/* slv_get_objval: the objective's residual with its units, or "none". */
int Tlm_SolvGetObjValCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                         const char *argv[]);
/* slv_get_insttype: the type name of the solved instance. */
int Tlm_SolvGetInstTypeCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]);
/* slv_get_instname: the solved instance's name relative to its root ("&"
 * for the root itself), "none" when either is missing. */
int Tlm_SolvGetInstNameCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]);
/* slv_get_pathname: the solved instance's qualified name, "none" when the
 * instance or its root is missing. */
int Tlm_SolvGetPathNameCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]);
/* slv_get_vr N: 17 counts of the solver lists. */
int Tlm_SolvGetVRCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
/* slvdump level: the selected client dumps its internals. */
int Tlm_SolvDumpIntCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                       const char *argv[]);
/* slv_linsol_names: the linear solver's factor-method list. */
int Tlm_SolvLinsolNamesCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]);
/* slv_lnmget, slv_lnmset eps: the epsilon of the modified logarithm. */
int Tlm_SolvLnmGetCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_SolvLnmSetCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
/* slv_near_bounds epsilon out, slv_far_from_nominals bignum out. */
int Tlm_SolvNearBoundsCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                          const char *argv[]);
int Tlm_SolvFarFromNominalCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                              const char *argv[]);
/* slvhelp [s|l]: the solver group's command list. */
int Tlm_SolvHelpList(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);

#endif
