/*
 * Holds the two solver system pointers and the helpers that refuse a command, read an output
 * device and write an index list to a stream or the Tcl result.
 */
#include "interface/debug_pending.h"

#include <cstdio>

#include "utilities/print.h"

slv_system_t g_solvsys_cur = nullptr;
slv_system_t g_browsys_cur = nullptr;

int Tlm_SlvRefuse(Tcl_Interp *interp, const char *msg, const char *result) {
  if (msg != nullptr) Tlm_FPrintf(g_error_stream, "%s", msg);
  Tcl_ResetResult(interp);
  Tcl_AppendResult(interp, result, (char *)nullptr);
  return TCL_ERROR;
}

int Tlm_SlvReadDevice(Tcl_Interp *interp, const char *word, int *dev) {
  *dev = 3;
  // A word that is not an integer leaves the 3 in place; an integer out of range, such as 7, is
  // stored in *dev but still returns 0.
  if (Tcl_GetInt(interp, word, dev) != TCL_OK) return 0;
  return *dev >= 0 && *dev <= 2;
}

void Tlm_SlvWriteList(Tcl_Interp *interp, int dev, const char *heading,
                      const int32_t *list, int n) {
  char buf[81];
  if (dev == 2) {
    Tcl_AppendResult(interp, "{", (char *)nullptr);
    for (int k = 0; k < n; k++) {
      snprintf(buf, sizeof buf, "%d ", list[k]);
      Tcl_AppendResult(interp, buf, (char *)nullptr);
    }
    Tcl_AppendResult(interp, "}", (char *)nullptr);
    return;
  }
  FILE *out = dev == 0 ? stdout : g_error_stream;
  Tlm_FPrintf(out, "%s", heading);
  for (int k = 0; k < n; k++) Tlm_FPrintf(out, "%d\n", list[k]);
}
