/* The shared conventions of the solver, debugger and plot commands. */
#include "interface/solver_command_util.h"

#include <cstdarg>
#include <cstdio>
#include <string>

int Tlm_SolvRefuse(Tcl_Interp *interp, const char *call_is, const char *result) {
  // Printing through "%s" keeps a percent sign in the usage text from being read as a format.
  if (call_is != nullptr) Tlm_FPrintf(g_error_stream, "%s", call_is);
  if (result == nullptr) {
    Tcl_ResetResult(interp);
    return TCL_ERROR;
  }
  return Tlm_CmdFail(interp, result);
}

int Tlm_SolvCheckCount(Tcl_Interp *interp, int argc, int low, int high,
                       const char *call_is, const char *result) {
  // Both bounds include the command word: 1 and 1 allow no arguments, 2 and 3 allow one required
  // and one optional.
  if (argc >= low && argc <= high) return TCL_OK;
  return Tlm_SolvRefuse(interp, call_is, result);
}

int Tlm_SolvNoSystem(Tcl_Interp *interp, const char *name) {
  Tlm_FPrintf(g_error_stream, "%s called with NULL pointer\n", name);
  return Tlm_CmdFail(interp, name, " called without slv_system");
}

slv_system_t Tlm_SolvNeedSystem(Tcl_Interp *interp, const char *name) {
  // After the refusal the value returned is still null, so a caller has just to test it and return
  // TCL_ERROR; the result is already set.
  if (g_solvsys_cur == nullptr) Tlm_SolvNoSystem(interp, name);
  return g_solvsys_cur;
}

slv_system_t Tlm_SolvNeedSystemTexts(Tcl_Interp *interp, const char *message,
                                     const char *result) {
  if (g_solvsys_cur == nullptr) Tlm_SolvRefuse(interp, message, result);
  return g_solvsys_cur;
}

namespace {

/* Tcl's code of a parse; on failure the result is emptied in reset mode. */
int AfterParse(Tcl_Interp *interp, int code, Tlm_SolvParseMode mode) {
  if (code != TCL_OK && mode == TLM_SOLV_PARSE_RESET) Tcl_ResetResult(interp);
  return code;
}

}  // namespace

int Tlm_SolvGetInt(Tcl_Interp *interp, const char *word, int *out,
                   Tlm_SolvParseMode mode) {
  // Parsing into a local keeps the caller's starting value after a failure.
  // Tlm_SolvSelectSolverCmd relies on this: it starts at -1, which its range test refuses and its
  // message prints.
  int v = 0;
  const int code = Tcl_GetInt(interp, word, &v);
  if (code == TCL_OK) *out = v;
  return AfterParse(interp, code, mode);
}

int Tlm_SolvGetDouble(Tcl_Interp *interp, const char *word, double *out,
                      Tlm_SolvParseMode mode) {
  double v = 0.0;
  const int code = Tcl_GetDouble(interp, word, &v);
  if (code == TCL_OK) *out = v;
  return AfterParse(interp, code, mode);
}

int Tlm_SolvGetBoolean(Tcl_Interp *interp, const char *word, int *out,
                       Tlm_SolvParseMode mode) {
  int v = 0;
  // An expression is accepted as well as a plain word, so "1 < 2" gives 1.
  const int code = Tcl_ExprBoolean(interp, word, &v);
  if (code == TCL_OK) *out = v;
  return AfterParse(interp, code, mode);
}

int Tlm_SolvReadDevice(Tcl_Interp *interp, const char *name, const char *word, int *dev) {
  *dev = 3;
  // A failed parse leaves the preset 3, which lies outside the valid devices. The parser's own
  // message is replaced by the refusal below.
  const int code = Tcl_GetInt(interp, word, dev);
  if (code == TCL_OK && *dev >= 0 && *dev <= 2) return TCL_OK;
  Tlm_FPrintf(g_error_stream, "%s: first arg is 0,1, or 2\n", name);
  return Tlm_CmdFail(interp, name, ": invalid output dev #");
}

void Tlm_SolvDevPrintf(Tcl_Interp *interp, int dev, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  // The text is formatted twice: once to measure, once to write. The measuring pass uses a copy
  // because a va_list cannot be read again after use.
  const int n = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra 1 is the NUL slot the string keeps behind its characters. For "%d\n" with 42, n is 3
  // and the limit is 4.
  if (n > 0) vsnprintf(text.data(), text.size() + 1, fmt, ap);
  va_end(ap);
  switch (dev) {
    case TLM_SOLV_DEV_STDOUT:
      Tlm_Printf("%s", text.c_str());
      break;
    case TLM_SOLV_DEV_ERROR:
      Tlm_FPrintf(g_error_stream, "%s", text.c_str());
      break;
    case TLM_SOLV_DEV_RESULT:
      // Text is added to the result, so callers reset it before the first call.
      Tcl_AppendResult(interp, text.c_str(), (char *)nullptr);
      break;
    default:
      break;
  }
}

void Tlm_SolvWriteIndexList(Tcl_Interp *interp, int dev, const char *heading,
                            const int32_t *indices, int32_t count) {
  if (dev == TLM_SOLV_DEV_RESULT) {
    std::string out = "{";
    char buf[TLM_SOLV_SCRATCH];
    for (int32_t k = 0; k < count; k++) {
      snprintf(buf, sizeof buf, "%d ", indices[k]);
      out += buf;
    }
    out += "}";
    // TCL_VOLATILE makes Tcl copy the text, which is needed because out ends with this block.
    Tcl_SetResult(interp, out.data(), TCL_VOLATILE);
    return;
  }
  if (heading != nullptr) Tlm_SolvDevPrintf(interp, dev, "%s", heading);
  for (int32_t k = 0; k < count; k++) Tlm_SolvDevPrintf(interp, dev, "%d\n", indices[k]);
}

void Tlm_SolvAppendNumber(Tcl_Interp *interp, int element, const char *fmt, ...) {
  char buf[TLM_SOLV_SCRATCH];
  va_list ap;
  va_start(ap, fmt);
  // Output beyond 80 characters is cut, so long names must not pass through here.
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (element) {
    Tcl_AppendElement(interp, buf);
  } else {
    Tcl_AppendResult(interp, buf, (char *)nullptr);
  }
}

int Tlm_SolvAnswerBool(Tcl_Interp *interp, int value) {
  // The literals last for the whole run, so Tcl may keep the pointer without copying.
  Tcl_SetResult(interp, const_cast<char *>(value ? "1" : "0"), TCL_STATIC);
  return TCL_OK;
}
