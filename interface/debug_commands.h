/* The debugger commands: structure queries over the current solver system
 * (blocks, assignment, orders, filtered lists, descriptions, incidence),
 * the analysis commands (degrees of freedom, active relations, numeric and
 * structural singularity, nominals, relation checks) and the system dump,
 * matrix files and help list. All read g_solvsys_cur; the browser-side forms
 * read g_browsys_cur, which only the two browser-side analysis commands
 * build, and destroy before they return. */
#ifndef TLM_INTERFACE_DEBUG_COMMANDS_H
#define TLM_INTERFACE_DEBUG_COMMANDS_H

#include <tcl.h>

/* Structure queries. Client data 1 makes the three write commands work on
 * g_browsys_cur (the brow_ forms), and the attribute writer the qualified
 * name form (always refused). */
int Tlm_DbgGetBlkOfVarCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                          const char *argv[]);
int Tlm_DbgGetBlkOfEqnCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                          const char *argv[]);
int Tlm_DbgGetBlkCoordsCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]);
int Tlm_DbgGetEqnOfVarCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                          const char *argv[]);
int Tlm_DbgGetVarPartitionCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                              const char *argv[]);
int Tlm_DbgGetEqnPartitionCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                              const char *argv[]);
int Tlm_DbgListVarsCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                       const char *argv[]);
int Tlm_DbgListRelsCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                       const char *argv[]);
int Tlm_DbgWriteVarCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                       const char *argv[]);
int Tlm_DbgWriteRelCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                       const char *argv[]);
int Tlm_DbgWriteObjCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                       const char *argv[]);
int Tlm_DbgWriteUnattVarCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                            const char *argv[]);
int Tlm_DbgWriteVarAttrCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]);
int Tlm_DbgRelIncludedCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                          const char *argv[]);
int Tlm_DbgVarFixedCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                       const char *argv[]);
int Tlm_DbgGetIncidenceCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]);
int Tlm_DbgGetOrderCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                       const char *argv[]);
int Tlm_DbgWriteIncidenceCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                             const char *argv[]);

/* Analysis. The marking commands set the symbol child `message` of the
 * instances they look at where there is one, and never change their answer
 * for a mark that cannot be set. */
int Tlm_DbgFindEligibleCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]);
int Tlm_BrowFindEligibleCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                            const char *argv[]);
int Tlm_DbgConsistencyAnalysisCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                                  const char *argv[]);
int Tlm_DbgGlobalEligibleCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                             const char *argv[]);
int Tlm_DbgFindActiveRelsCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                             const char *argv[]);
int Tlm_BrowFindActiveRelsCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                              const char *argv[]);
int Tlm_DbgNumBlockSingularCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                               const char *argv[]);
int Tlm_DbgStructSingularCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                             const char *argv[]);
int Tlm_DbgVarFree2NomCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                          const char *argv[]);
int Tlm_DbgVarNom2FreeCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                          const char *argv[]);
int Tlm_DbgCheckRelsCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                        const char *argv[]);
int Tlm_DbgCalcRelNomsCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                          const char *argv[]);
int Tlm_DbgCalcJacobianCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]);

/* Files and help. The dump writes names with client data 1 and indexed
 * names ("x" and the index) with client data 0. */
int Tlm_DbgWriteSlv0SysCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]);
int Tlm_DbgMtxWritePlotCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]);
int Tlm_DbgHelpCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);

#endif
