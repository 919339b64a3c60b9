/* The solver commands' current system and instance. */
#ifndef TLM_INTERFACE_SOLVER_COMMAND_UTIL_H
#define TLM_INTERFACE_SOLVER_COMMAND_UTIL_H

#include "solver/slv_types.h"

struct Instance;

/* The current solver system and the instance it was built from. */
extern slv_system_t g_solvsys_cur;
extern struct Instance *g_solvinst_cur;

#endif
