/* The logical-relation solver "DAZez": solves the included active logical
 * relations of a system for its boolean variables, block by block, each
 * block of one logical relation in one variable directly. */
#ifndef TLM_SOLVER_SLV9A_H
#define TLM_SOLVER_SLV9A_H

#include <cstdint>

#include "solver/slv_client.h"

/* Fills the client record; "slv9a_register called with NULL pointer\n" and
 * 1 for NULL, else 0. */
int32_t slv9a_register(slv_client_t *client);

#endif
