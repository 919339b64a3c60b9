/* The command layer's refusals and its type look-up by name. */
#include "interface/command_util.h"

#include "compiler/library.h"
#include "compiler/symtab.h"

int Tlm_CmdFailTexts(Tcl_Interp *interp, const char *const *texts, int count) {
  Tcl_ResetResult(interp);
  for (int i = 0; i < count && texts[i] != nullptr; i++) {
    Tcl_AppendResult(interp, texts[i], (char *)nullptr);
  }
  return TCL_ERROR;
}

int Tlm_CmdWrongArgs(Tcl_Interp *interp, const char *usage) {
  return Tlm_CmdFail(interp, "wrong # args", usage);
}

struct TypeDescription *Tlm_CmdFindType(const char *name) {
  return FindType(AddSymbol(name));
}
