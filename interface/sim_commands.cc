/* Simulation commands over the compiler's simulation list. */
#include "interface/sim_commands.h"

struct Instance *g_instlist[TLM_INSTLIST_SLOTS] = {};
int g_instlist_depth = 0;
struct Instance *g_curinst = nullptr;
struct Instance *g_rootinst = nullptr;

namespace {

struct Instance *g_cursim = nullptr; /* the current simulation */

}  // namespace

void Tlm_SetCurrentSim(struct Instance *sim) { g_cursim = sim; }

struct Instance *Tlm_GetCurrentSim(void) {
  return g_cursim;
}
