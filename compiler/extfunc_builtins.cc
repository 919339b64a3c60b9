/* The built-in external functions: the METHOD procedures that the program
 * itself provides. */
#include "compiler/extfunc_builtins.h"

#include "compiler/extfunc_registry.h"
#include "compiler/instance_visit.h"
#include "utilities/print.h"

// Puts the program's own procedures into the external-function registry in two groups and turns a
// failed group into a message, so start-up goes on; the registry must exist first, because
// AddUserFunction refuses every registration without it.
int (*g_packsolve_init_hook)(void) = nullptr;

int Builtins_Init(void) {
  int failed = 0;
  failed +=
      AddUserFunction("tlm_free_all_variables", EXTFUNC_METHOD, nullptr, Tlm_FreeAllVars,
                      nullptr, 0, 0, 1, 0, "the efficient version of TRELMO III clear");
  return failed;
}

void RegisterBuiltinUserFunctions(void) {
  // An unset hook is skipped without a message, since the solver group is optional.
  if (g_packsolve_init_hook != nullptr && g_packsolve_init_hook() != 0) {
    Tlm_FPrintf(g_error_stream,
                "Problem in PackSolve_Init: Some user functions not created\n");
  }
  if (Builtins_Init() != 0) {
    Tlm_FPrintf(g_error_stream,
                "Problem in Builtins_Init: Some user functions not created\n");
  }
}
