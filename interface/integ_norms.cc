/* The norms command over the current solver system's coefficient matrix. */
#include "interface/integ_norms.h"

#include "interface/solver_command_util.h"
#include "solver/linsolqr.h"
#include "solver/mtx.h"
#include "solver/slv_client.h"

int Tlm_MtxNormsCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  /* no arguments, a current system with a linear system and its matrix */
  if (argc != 1) return Tlm_CmdFail(interp, "wrong # args: Usage __mtx_norms");
  slv_system_t sys =
      Tlm_SolvNeedSystemTexts(interp, nullptr, "__mtx_norms called with slv_system");
  if (sys == nullptr) return TCL_ERROR;
  linsolqr_system_t lqr_sys = slv_get_linsolqr_sys(sys);
  mtx_matrix_t mtx = lqr_sys != nullptr ? linsolqr_get_matrix(lqr_sys) : nullptr;
  if (mtx == nullptr) {
    return Tlm_CmdFail(
        interp, "__mtx_norms: the selected solver has no linear system (presolve first)");
  }
  /* the norms over rows and columns 0 up to, not including, the rank */
  const int32_t rank = mtx_assigned_rank(mtx);
  mtx_region_t region;
  mtx_make_region(&region, 0, rank, 0, rank);
  Tlm_FPrintf(g_error_stream, "A_1_norm = %g\n", mtx_max_col_sqr_sum(mtx, &region));
  Tlm_FPrintf(g_error_stream, "A_infinity_norm = %g\n",
              mtx_max_row_sqr_sum(mtx, &region));
  Tlm_FPrintf(g_error_stream, "A_Frobenius_norm = %g\n",
              mtx_frobenius_norm(mtx, &region));
  /* the condition estimate, which prints its own lines first */
  const double condition = mtx_linsolqr_condition(lqr_sys, mtx, mtx_ENTIRE_MATRIX);
  Tlm_FPrintf(g_error_stream, "A_condition # = %g\n", condition);
  Tcl_ResetResult(interp);
  return TCL_OK;
}
