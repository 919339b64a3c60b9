/* The dy/dx matrix of a solved square system: the Jacobian of the included
 * equalities filled into the selected client's system matrix, the square
 * block of the free variables LU-factored in natural order, and one solve
 * per input column. */
#include "integrator/sensitivity.h"

#include <cassert>
#include <cstdlib>

#include "solver/linsolqr.h"
#include "solver/mtx.h"
#include "solver/slv_calc.h"
#include "solver/slv_client.h"
#include "solver/slv_rel.h"
#include "solver/slv_relman.h"
#include "solver/slv_system.h"
#include "solver/slv_var.h"
#include "utilities/print.h"

/* The two cached counts: -1 until counted after the last reset. */
static int32_t g_sens_count_rels = -1;
static int32_t g_sens_count_vars = -1;

namespace {

/* included, equality and active */
constexpr rel_filter_t kEqualityFilter = {REL_INCLUDED | REL_EQUALITY | REL_ACTIVE,
                                          REL_INCLUDED | REL_EQUALITY | REL_ACTIVE};
/* incident, solver variable and active, not fixed */
constexpr var_filter_t kFreeVarFilter = {VAR_INCIDENT | VAR_SVAR | VAR_FIXED | VAR_ACTIVE,
                                         VAR_INCIDENT | VAR_SVAR | VAR_ACTIVE};
/* every solver variable, fixed ones included */
constexpr var_filter_t kSolverVarFilter = {VAR_SVAR, VAR_SVAR};

}  // namespace

DyDxMatrix Integ_make_matrix(int32_t rows, int32_t cols) {
  if (rows < 0 || cols < 0) return nullptr;
  DyDxMatrix matrix = static_cast<DyDxMatrix>(
      calloc(rows > 0 ? static_cast<size_t>(rows) : 1, sizeof(double *)));
  if (matrix == nullptr) return nullptr;
  for (int32_t j = 0; j < rows; j++) {
    matrix[j] = static_cast<double *>(
        calloc(cols > 0 ? static_cast<size_t>(cols) : 1, sizeof(double)));
    if (matrix[j] == nullptr) {
      Integ_free_matrix(matrix, j);
      return nullptr;
    }
  }
  return matrix;
}

void Integ_free_matrix(DyDxMatrix matrix, int32_t rows) {
  if (matrix == nullptr) return;
  for (int32_t j = 0; j < rows; j++) free(matrix[j]);
  free(matrix);
}

void Sens_reset_counts(void) {
  g_sens_count_rels = -1;
  g_sens_count_vars = -1;
}

int32_t Sens_count_rels(slv_system_t sys) {
  if (g_sens_count_rels < 0)
    g_sens_count_rels = slv_count_solvers_rels(sys, &kEqualityFilter);
  return g_sens_count_rels;
}

int32_t Sens_count_vars(slv_system_t sys) {
  if (g_sens_count_vars < 0)
    g_sens_count_vars = slv_count_solvers_vars(sys, &kFreeVarFilter);
  return g_sens_count_vars;
}

int Sens_fill_jacobian(slv_system_t sys, linsolqr_system_t lqr_sys, mtx_matrix_t mtx,
                       const struct slv_filter *filter, int safe, int store_residual) {
  /* the whole matrix cleared, then each equality's gradient in the row its
     relation has; the client's presolve put them in the first n rows */
  const int32_t n = Sens_count_rels(sys);
  slv_rel_t **rels = slv_get_solvers_rel_list(sys);
  const int32_t n_rels = slv_get_num_solvers_rels(sys);
  assert(n <= n_rels);
  calc_ok = 1;
  mtx_clear_region(mtx, mtx_ENTIRE_MATRIX);
  for (int32_t r = 0; r < n; r++) {
    const int32_t org = mtx_org_of_row(mtx, r);
    assert(org >= 0 && org < n_rels);
    slv_rel_t *rel = rels[org];
    double resid = 0.0;
    relman_gradient_to_mtx(rel, filter, mtx, &resid, safe);
    if (store_residual) rel_set_residual(rel, resid);
  }
  linsolqr_matrix_was_changed(lqr_sys);
  return calc_ok ? 0 : 1;
}

void Sens_factor_block(linsolqr_system_t lqr_sys, int32_t size, int quiet) {
  mtx_region_t region;
  mtx_make_region(&region, 0, size - 1, 0, size - 1);
  /* the block becomes the region factored; natural order only makes it the
     active range */
  linsolqr_set_region(lqr_sys, region);
  linsolqr_matrix_was_changed(lqr_sys);
  linsolqr_reorder(lqr_sys, &region, linsolqr_rm_natural);
  int method = linsolqr_factor_method(lqr_sys);
  if (method == linsolqr_fm_none) method = linsolqr_fm_fast_ranki;
  const int timing = g_linsolqr_timing;
  if (quiet) g_linsolqr_timing = 0;
  linsolqr_factor(lqr_sys, method);
  g_linsolqr_timing = timing;
}

int Sens_solve_columns(linsolqr_system_t lqr_sys, mtx_matrix_t mtx, double *rhs,
                       DyDxMatrix matrix, const int32_t *inputs, int32_t n_in,
                       const int32_t *outputs, int32_t n_out, int report) {
  const int32_t capacity = mtx_capacity(mtx);
  double *solution = static_cast<double *>(
      calloc(capacity > 0 ? static_cast<size_t>(capacity) : 1, sizeof(double)));
  if (solution == nullptr) return 1;
  for (int32_t i = 0; i < n_in; i++) {
    /* the input's Jacobian column, by original row, solved */
    assert(inputs[i] >= 0 && inputs[i] < capacity);
    const int32_t col = mtx_col_of_org(mtx, inputs[i]);
    mtx_org_col_vec(mtx, col, rhs, nullptr);
    linsolqr_rhs_was_modified(lqr_sys, rhs);
    linsolqr_solve(lqr_sys, rhs);
    linsolqr_copy_solution(lqr_sys, rhs, solution);
    if (report) {
      Tlm_FPrintf(g_error_stream, "This is the rhs and solution for rhs #%d orgcol%d\n",
                  static_cast<int>(i), static_cast<int>(inputs[i]));
      for (int32_t k = 0; k < capacity; k++)
        Tlm_FPrintf(g_error_stream, "%12.8g  %12.8g\n", rhs[k], solution[k]);
    }
    /* the derivatives: minus the solution at each output */
    for (int32_t j = 0; j < n_out; j++) {
      assert(outputs[j] >= 0 && outputs[j] < capacity);
      matrix[j][i] = -solution[outputs[j]];
    }
    /* the rhs all zero again for the next input */
    mtx_zero_org_col_vec(mtx, col, rhs, nullptr);
  }
  free(solution);
  return 0;
}

int CalcJacobian(slv_system_t sys) {
  /* the client's linear system and matrix; without them there is nothing
     to fill */
  linsolqr_system_t lqr_sys = slv_get_linsolqr_sys(sys);
  mtx_matrix_t mtx = slv_get_sys_mtx(sys);
  if (lqr_sys == nullptr || mtx == nullptr) return 1;
  return Sens_fill_jacobian(sys, lqr_sys, mtx, &kSolverVarFilter, 0, 1);
}

int LUFactorJacobian(slv_system_t sys) {
  linsolqr_system_t lqr_sys = slv_get_linsolqr_sys(sys);
  assert(lqr_sys != nullptr);
  const int32_t rels = Sens_count_rels(sys);
  const int32_t vars = Sens_count_vars(sys);
  Sens_factor_block(lqr_sys, vars > rels ? vars : rels, 1);
  return 0;
}

int Compute_dy_dx(slv_system_t sys, double *rhs, DyDxMatrix matrix, const int32_t *inputs,
                  int32_t n_in, const int32_t *outputs, int32_t n_out) {
  linsolqr_system_t lqr_sys = slv_get_linsolqr_sys(sys);
  mtx_matrix_t mtx = slv_get_sys_mtx(sys);
  assert(lqr_sys != nullptr && mtx != nullptr);
  return Sens_solve_columns(lqr_sys, mtx, rhs, matrix, inputs, n_in, outputs, n_out, 0);
}

int SensitivityDyDx(slv_system_t sys, DyDxMatrix matrix, const int32_t *inputs,
                    int32_t n_in, const int32_t *outputs, int32_t n_out) {
  /* fresh counts for this call */
  Sens_reset_counts();
  if (sys == nullptr) {
    Tlm_FPrintf(g_error_stream, "The solve system does not exist !\n");
    return 1;
  }
  /* the linearisation */
  if (CalcJacobian(sys) != 0) {
    Tlm_FPrintf(g_error_stream, "Early termination due to failure in calc Jacobian\n");
    return 1;
  }
  /* a zero right-hand side of the matrix's capacity on the linear system */
  linsolqr_system_t lqr_sys = slv_get_linsolqr_sys(sys);
  mtx_matrix_t mtx = slv_get_sys_mtx(sys);
  assert(linsolqr_get_matrix(lqr_sys) == mtx);
  const int32_t capacity = mtx_capacity(mtx);
  double *rhs = static_cast<double *>(
      calloc(capacity > 0 ? static_cast<size_t>(capacity) : 1, sizeof(double)));
  if (rhs == nullptr) return 1;
  linsolqr_add_rhs(lqr_sys, rhs, 0);
  /* factor the block, solve each input column, take the rhs off again */
  LUFactorJacobian(sys);
  const int result = Compute_dy_dx(sys, rhs, matrix, inputs, n_in, outputs, n_out);
  linsolqr_remove_rhs(lqr_sys, rhs);
  free(rhs);
  return result;
}
