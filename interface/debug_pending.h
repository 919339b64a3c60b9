/* Stand-ins for the solver commands' shared state and conventions, used by
 * the debugger commands until those land. */
#ifndef TLM_INTERFACE_DEBUG_PENDING_H
#define TLM_INTERFACE_DEBUG_PENDING_H

#include <tcl.h>

#include <cstdint>

#include "solver/slv_types.h"

extern slv_system_t g_solvsys_cur;
extern slv_system_t g_browsys_cur;

/* Prints msg (when not NULL) on the error stream, replaces the result with
 * result and returns TCL_ERROR. */
int Tlm_SlvRefuse(Tcl_Interp *interp, const char *msg, const char *result);
/* Reads an output device 0..2 into *dev (which starts at 3); 1 when read. */
int Tlm_SlvReadDevice(Tcl_Interp *interp, const char *word, int *dev);
/* Writes the list of n indices on the device: heading and "%d\n" lines on
 * 0 and 1, "{" "%d " ... "}" (or "{}") as the result on 2. */
void Tlm_SlvWriteList(Tcl_Interp *interp, int dev, const char *heading,
                      const int32_t *list, int n);

#endif
