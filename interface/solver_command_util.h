/* What the solver, debugger and plot commands share: the count check with
 * its usage line, the refusal for a missing system, the output device with
 * its index-list writer, and the number parsers. Every refusal goes through
 * the command layer's Tlm_CmdFail, so it replaces the result and answers
 * TCL_ERROR; messages go to g_error_stream. Includes the current system's
 * state. */
#ifndef TLM_INTERFACE_SOLVER_COMMAND_UTIL_H
#define TLM_INTERFACE_SOLVER_COMMAND_UTIL_H

#include <tcl.h>

#include <cstdint>

#include "interface/command_util.h"
#include "interface/solver_state.h"
#include "utilities/print.h"

/* The output devices of the list commands. */
enum Tlm_SolvDevice {
  TLM_SOLV_DEV_STDOUT = 0, /* standard output through Tlm_Printf */
  TLM_SOLV_DEV_ERROR = 1,  /* g_error_stream */
  TLM_SOLV_DEV_RESULT = 2  /* the Tcl result */
};

/* Size of the scratch buffer numbers of a result are formatted in, the NUL
 * included. Only numbers go through it; names are appended whole. */
constexpr int TLM_SOLV_SCRATCH = 81;

/* Prints call_is (when not NULL) on g_error_stream, then replaces the
 * result with result (when not NULL; else empties it) and returns
 * TCL_ERROR. */
int Tlm_SolvRefuse(Tcl_Interp *interp, const char *call_is, const char *result);

/* TCL_OK when low <= argc <= high (argc counts the command word);
 * otherwise the refusal of Tlm_SolvRefuse with call_is and result, and
 * TCL_ERROR. */
int Tlm_SolvCheckCount(Tcl_Interp *interp, int argc, int low, int high,
                       const char *call_is, const char *result);

/* The missing-system refusal: prints name and " called with NULL
 * pointer\n" on g_error_stream, answers name and " called without
 * slv_system" and returns TCL_ERROR. */
int Tlm_SolvNoSystem(Tcl_Interp *interp, const char *name);

/* The current system, or NULL after Tlm_SolvNoSystem with name. */
slv_system_t Tlm_SolvNeedSystem(Tcl_Interp *interp, const char *name);

/* The current system, or NULL after Tlm_SolvRefuse with the command's own
 * message and result (for the commands whose words differ). */
slv_system_t Tlm_SolvNeedSystemTexts(Tcl_Interp *interp, const char *message,
                                     const char *result);

/* Whether a failed parse keeps the parser's text in the result (for a
 * command that appends its own text after it) or empties it first. */
enum Tlm_SolvParseMode { TLM_SOLV_PARSE_RESET, TLM_SOLV_PARSE_KEEP };

/* The interpreter's integer, real and boolean-expression parsers
 * (Tcl_GetInt, Tcl_GetDouble, Tcl_ExprBoolean): TCL_OK with *out set, or
 * the parser's code with *out untouched and the result emptied
 * (TLM_SOLV_PARSE_RESET) or holding the parser's text. */
int Tlm_SolvGetInt(Tcl_Interp *interp, const char *word, int *out,
                   Tlm_SolvParseMode mode);
int Tlm_SolvGetDouble(Tcl_Interp *interp, const char *word, double *out,
                      Tlm_SolvParseMode mode);
int Tlm_SolvGetBoolean(Tcl_Interp *interp, const char *word, int *out,
                       Tlm_SolvParseMode mode);

/* Reads the output device from word into *dev. TCL_OK for 0, 1 or 2;
 * otherwise (no integer, or outside 0..2) prints name and ": first arg is
 * 0,1, or 2\n" on g_error_stream, answers name and ": invalid output dev
 * #" and returns TCL_ERROR, *dev then holding 3 or the value read. */
int Tlm_SolvReadDevice(Tcl_Interp *interp, const char *name, const char *word, int *dev);

/* Writes the formatted text to the device: standard output, the error
 * stream, or appended to the result (dev 2). Any other dev writes
 * nothing. */
void Tlm_SolvDevPrintf(Tcl_Interp *interp, int dev, const char *fmt, ...)
    TLM_PRINTF_LIKE(3, 4);

/* The list form of the list commands: on devices 0 and 1 the heading
 * (when not NULL) and one "%d\n" line per index; on device 2 the result
 * becomes "{", "%d " per index and "}" ("{3 5 }"; "{}" for none). */
void Tlm_SolvWriteIndexList(Tcl_Interp *interp, int dev, const char *heading,
                            const int32_t *indices, int32_t count);

/* Appends the number formatted in the scratch buffer to the result, as a
 * list element (element nonzero) or as plain text. */
void Tlm_SolvAppendNumber(Tcl_Interp *interp, int element, const char *fmt, ...)
    TLM_PRINTF_LIKE(3, 4);

/* Sets the result to "1" when value is nonzero, else "0"; returns TCL_OK. */
int Tlm_SolvAnswerBool(Tcl_Interp *interp, int value);

#endif
