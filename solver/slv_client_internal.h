/* Inside the solver framework: the loop that registers a table of clients
 * (the built-in registration is one such table), the lookup of a registered
 * client's record, and the reset that empties the registry for tests. */
#ifndef TLM_SOLVER_SLV_CLIENT_INTERNAL_H
#define TLM_SOLVER_SLV_CLIENT_INTERNAL_H

#include <cstdint>

#include "solver/slv_client.h"

/* One row of a registration table. */
struct slv_client_row {
  const char *tag;      /* the name in "Unable to register %s.\n" */
  SlvRegistration *reg; /* the client's register function */
};

/* Registers the n rows in order through slv_add_client; a row that fails
 * prints "Unable to register %s.\n" with its tag and the next is tried.
 * Returns the number registered. */
int32_t slv_register_client_table(const struct slv_client_row *rows, int32_t n);

/* The record of the registered client at index (the registry's; never
 * freed), or NULL for an index that is not registered. */
const slv_client_t *slv_registered_client(int32_t index);

/* Tests only: empties the table and its count, so that a test starts from
 * a registry without clients. */
void slv_reset_registry_for_tests(void);

#endif
