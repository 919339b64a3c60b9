/* The commands of the help group "units": display units and the display
 * precision chosen, units, dimensions and dimensioned types listed, and
 * values read with their units. Every command works on the state of the
 * units display and changes nothing of it when it refuses. */
#ifndef TLM_INTERFACE_UNITS_COMMANDS_H
#define TLM_INTERFACE_UNITS_COMMANDS_H

#include <tcl.h>

struct Units;

/* The order of unit-name answers: the larger conversion factor first; for
 * equal factors the shorter name, then CmpSymbols. Takes two
 * const struct Units *; -1, 0 or 1. */
int Unit_CmpUnitsForList(const void *a, const void *b);

/* The handlers. Each answers TCL_OK, or TCL_ERROR after its "call is: ..."
 * line on standard error (where it has one) with its message as the
 * result. */
int Tlm_UnitDestroyDisplayListCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitSetSIDefCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitGetBaseDefCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitDumpCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitDimsCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitDimSetVerifyCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitDim2NumCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitNum2DimCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitFromBaseDimCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitFromAtomDimCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitGetDimAtomsCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitChangeBaseUnitCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitGetPrecCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitSetPrecCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitGetAtomsCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitGetUnitsCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitSetUserCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitGetUserCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitGetListCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitClearUserCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitGetValCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitBrowGetValCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UnitHelpCmd(ClientData, Tcl_Interp *, int, const char *[]);

#endif
