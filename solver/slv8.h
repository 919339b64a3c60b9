/* The optimiser client "CONOPT": solves equalities with an optional
 * objective by handing them to the outside optimiser through the bridge. */
#ifndef TLM_SOLVER_SLV8_H
#define TLM_SOLVER_SLV8_H

#include <cstdint>

#include "solver/slv_client.h"

/* Fills the client record when the bridge library can be bound; prints
 * "slv8_register called with NULL pointer\n" for NULL, or "Registration
 * failure: CONOPT dll unavailable\n" when the library cannot be bound, and
 * gives 1 then; else 0. */
int32_t slv8_register(slv_client_t *client);

#endif
