/* The command layer's current solver system and its instances. */
#include "interface/solver_state.h"

#include "solver/slv_system.h"

// Keeps the process-wide solver pointers as plain globals and hands them out through one-line
// accessors; flushing clears the solver system with its two instances but leaves the browser
// system alone.
slv_system_t g_solvsys_cur = nullptr;
struct Instance *g_solvinst_cur = nullptr;
struct Instance *g_solvinst_root = nullptr;
slv_system_t g_browsys_cur = nullptr;

slv_system_t Tlm_SolvCurrentSystem(void) { return g_solvsys_cur; }

struct Instance *Tlm_SolvCurrentInstance(void) {
  return g_solvinst_cur;
}

struct Instance *Tlm_SolvCurrentRoot(void) {
  return g_solvinst_root;
}

slv_system_t Tlm_SolvBrowserSystem(void) { return g_browsys_cur; }

void Tlm_SolvSetBrowserSystem(slv_system_t sys) { g_browsys_cur = sys; }

void Tlm_SolvFlushCurrent(void) {
  // With no current system the destroy is skipped, so flushing twice is allowed.
  if (g_solvsys_cur != nullptr) system_destroy(g_solvsys_cur);
  g_solvsys_cur = nullptr;
  g_solvinst_cur = nullptr;
  g_solvinst_root = nullptr;
}
