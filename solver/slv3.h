/* The Newton-type block solver, client "DIZor": solves a square system of
 * nonlinear equalities block by block, each block by a direct solve when it
 * is one equation in one variable, otherwise by a scaled Newton iteration
 * with a step search between the Newton and steepest-descent directions.
 * Every caller reaches it through the registry's slots. */
#ifndef TLM_SOLVER_SLV3_H
#define TLM_SOLVER_SLV3_H

#include <cstdint>

#include "solver/slv_client.h"

/* Fills the client record (name and slots); 0, or 1 after
 * "slv3_register called with NULL pointer\n" for a NULL record. */
int32_t slv3_register(slv_client_t *client);

#endif
