/* The conditional-modelling solver "VADov": solves models whose WHENs
 * switch relations on and off, driving the logical, nonlinear and
 * optimisation clients on the same system. */
#ifndef TLM_SOLVER_SLV9_H
#define TLM_SOLVER_SLV9_H

#include <cstdint>

#include "solver/slv_client.h"

/* Fills the client record; "slv9_register called with NULL pointer\n" and 1
 * for NULL, else 0. */
int32_t slv9_register(slv_client_t *client);

#endif
