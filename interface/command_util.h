/* The command layer's refusals and look-ups: every command handler refuses
 * through these, so a refusal always replaces the result and answers
 * TCL_ERROR. */
#ifndef TLM_INTERFACE_COMMAND_UTIL_H
#define TLM_INTERFACE_COMMAND_UTIL_H

#include <tcl.h>

struct TypeDescription;

/* Replaces the result with the texts joined in order, up to the first NULL
 * (later texts are dropped, as Tcl_AppendResult does), and returns
 * TCL_ERROR. The texts are copied. */
int Tlm_CmdFailTexts(Tcl_Interp *interp, const char *const *texts, int count);

template <typename... Texts>
int Tlm_CmdFail(Tcl_Interp *interp, const Texts *...texts) {
  const char *const pieces[] = {texts..., nullptr};
  return Tlm_CmdFailTexts(interp, pieces, static_cast<int>(sizeof...(texts)));
}

/* Prints call_is (when not NULL) on standard error, then replaces the
 * result with result and returns TCL_ERROR: the refusal of a command whose
 * wrong use also prints how it is called. */
int Tlm_CmdFailCall(Tcl_Interp *interp, const char *call_is, const char *result);

/* Replaces the result with "wrong # args" followed by usage (which carries
 * its own separator, such as ": Usage: ...") and returns TCL_ERROR. */
int Tlm_CmdWrongArgs(Tcl_Interp *interp, const char *usage);

/* The type definition of that name (interned first), or NULL when the
 * library has none. */
struct TypeDescription *Tlm_CmdFindType(const char *name);

/* 1 with *out set when the whole word is a decimal integer that fits a
 * long (strtol with nothing left over); 0 otherwise, *out untouched. */
int Tlm_CmdReadLong(const char *word, long *out);

#endif
