/* Stand-ins for the sensitivity matrix routines until they arrive. */
#ifndef TLM_INTERFACE_INTEG_PENDING_H
#define TLM_INTERFACE_INTEG_PENDING_H

#include <cstdint>

#include "solver/slv_types.h"

double **Integ_make_matrix(int32_t rows, int32_t cols);
void Integ_free_matrix(double **matrix, int32_t rows);
int SensitivityDyDx(slv_system_t sys, double **matrix, int32_t *inputs, int32_t n_in,
                    int32_t *outputs, int32_t n_out);

#endif
