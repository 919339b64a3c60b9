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

/* When the system's selected client is DIZor, sets (on 1) or clears (0) its
 * forced-step flag and returns 0: while it is set, no block is passed over
 * or ended by its convergence test before it has had one step (a direct
 * solve or an accepted Newton step), so every block's values are those of
 * the present point even where the residuals were already within feastol.
 * Every presolve and resolve clears it. Otherwise changes nothing and
 * returns 1. */
int slv3_force_iteration(slv_system_t server, int on);

#endif
