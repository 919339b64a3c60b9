/* The command layer's refusals and its type look-up by name. */
#include "interface/command_util.h"

#include <cerrno>
#include <cstdlib>

#include "compiler/library.h"
#include "compiler/symtab.h"
#include "utilities/print.h"

// Refusals funnel through Tlm_CmdFailTexts, which empties the result before joining the texts so
// that nothing of an earlier result survives, while the look-ups turn a word into a type
// definition or a long without touching the interpreter.
int Tlm_CmdFailTexts(Tcl_Interp *interp, const char *const *texts, int count) {
  Tcl_ResetResult(interp);
  for (int i = 0; i < count && texts[i] != nullptr; i++) {
    Tcl_AppendResult(interp, texts[i], (char *)nullptr);
  }
  return TCL_ERROR;
}

int Tlm_CmdFailCall(Tcl_Interp *interp, const char *call_is, const char *result) {
  if (call_is != nullptr) Tlm_FPrintf(stderr, "%s", call_is);
  return Tlm_CmdFail(interp, result);
}

int Tlm_CmdWrongArgs(Tcl_Interp *interp, const char *usage) {
  return Tlm_CmdFail(interp, "wrong # args", usage);
}

struct TypeDescription *Tlm_CmdFindType(const char *name) {
  return FindType(AddSymbol(name));
}

int Tlm_CmdReadLong(const char *word, long *out) {
  if (word == nullptr || word[0] == '\0') return 0;
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a leftover ERANGE would
  // refuse a good number.
  errno = 0;
  const long v = strtol(word, &end, 10);
  if (*end != '\0' || errno == ERANGE) return 0;
  *out = v;
  return 1;
}
