/* The solver commands' current system and instance. */
#include "interface/solver_command_util.h"

slv_system_t g_solvsys_cur = nullptr;
struct Instance *g_solvinst_cur = nullptr;
