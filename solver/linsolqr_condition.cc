/* The explicit-inverse condition estimate: the Frobenius norm of a matrix
 * times that of its inverse, formed column by column through a linear
 * solver system that holds the factored matrix. */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "solver/linsolqr_internal.h"
#include "solver/mtx.h"
#include "utilities/print.h"
#include "utilities/timer.h"

double mtx_linsolqr_condition(linsolqr_system_t sys, mtx_matrix_t a,
                              mtx_region_t *region) {
  /* 1. a system without a matrix (or a bad handle) counts as a null matrix */
  if (a == nullptr) return 1e20;
  mtx_matrix_t b = linsolqr_get_matrix(sys);
  if (b == nullptr) return 1e20;
  mtx_region_t whole;
  if (region == mtx_ENTIRE_MATRIX) {
    int rank = mtx_assigned_rank(a);
    region = mtx_make_region(&whole, 0, rank, 0, rank);
  }
  /* 2. the solves read and write the system's capacity, which exceeds b's
   * when the system once factored a larger matrix */
  int cap = std::max(mtx_capacity(b), sys->capacity);
  double *rhs = static_cast<double *>(calloc(cap > 0 ? cap : 1, sizeof(double)));
  double *sol = static_cast<double *>(calloc(cap > 0 ? cap : 1, sizeof(double)));
  if (rhs == nullptr || sol == nullptr) {
    free(rhs);
    free(sol);
    Tlm_FPrintf(g_error_stream, "ERROR:  (mtx) mtx_linsolqr_condition\n");
    Tlm_FPrintf(g_error_stream, "        Insufficient memory.\n");
    return 1e20;
  }
  linsolqr_add_rhs(sys, rhs, 0);
  /* 3. the inverse column by column, the sum of its squares */
  double start = tm_cpu_seconds();
  double sum = 0.0;
  int rank_b = mtx_assigned_rank(b);
  for (int i = 0; i < rank_b; ++i) {
    rhs[i] = 1.0;
    linsolqr_rhs_was_modified(sys, rhs);
    linsolqr_solve(sys, rhs);
    linsolqr_copy_solution(sys, rhs, sol);
    for (int k = 0; k < cap; ++k) {
      sum += sol[k] * sol[k];
      sol[k] = 0.0;
    }
    rhs[i] = 0.0;
  }
  /* 4. the time and the inverse's norm */
  Tlm_FPrintf(g_error_stream, "Time to compute explicit inverse by linsolqr = %g\n",
              tm_cpu_seconds() - start);
  double inverse_norm = std::sqrt(sum);
  linsolqr_remove_rhs(sys, rhs);
  /* 5. the matrix's norm and the condition number */
  double norm = mtx_frobenius_norm(a, region);
  Tlm_FPrintf(g_error_stream, "A norm = %g\tA_inverse norm = %g; condition # = %g\n",
              norm, inverse_norm, norm * inverse_norm);
  free(rhs);
  free(sol);
  return norm * inverse_norm;
}
