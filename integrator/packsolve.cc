/* The sensitivity METHOD procedures and their registration. Each method
 * checks its arguments, then does its solver work in one trapped region
 * over a work record that holds everything it made, so that one release
 * path frees it whether the work finished, failed or was trapped. */
#include "integrator/packsolve.h"

#include <cassert>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/extfunc_registry.h"
#include "compiler/instance_enum.h"
#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "integrator/sensitivity.h"
#include "solver/linsolqr.h"
#include "solver/mtx.h"
#include "solver/slv_client.h"
#include "solver/slv_rel.h"
#include "solver/slv_system.h"
#include "solver/slv_var.h"
#include "utilities/print.h"
#include "utilities/signals.h"

namespace {

/* the absolute step of the finite differences */
constexpr double kPerturbation = 1.0e-6;

/* the solver and active flags, both set */
constexpr var_filter_t kActiveSolverVarFilter = {VAR_SVAR | VAR_ACTIVE,
                                                 VAR_SVAR | VAR_ACTIVE};

const char *const kSensitivityHelp =
    "This function does sensitivity analysis dy/dx. It requires 4 args.\n"
    "The first arg is the name of a reference instance or SELF.\n"
    "The second arg is x, where x is an array of > solver_var\n"
    ".The third arg y, where y is an array of > solver_var\n"
    ". The fourth arg is dy/dx which dy_dx[1..n_y][1..n_x].\n";

/* Item m (from 1) of argument k (from 1), or NULL when either is missing. */
Instance *ArgItem(gl_list_t arglist, unsigned long k, unsigned long m) {
  if (k < 1 || k > gl_length(arglist)) return nullptr;
  gl_list_t arg = static_cast<gl_list_t>(gl_fetch(arglist, k));
  if (m < 1 || m > gl_length(arg)) return nullptr;
  return static_cast<Instance *>(gl_fetch(arg, m));
}

/* The number of items of argument k (0 when it is missing). */
unsigned long ArgLength(gl_list_t arglist, unsigned long k) {
  if (k < 1 || k > gl_length(arglist)) return 0;
  return gl_length(static_cast<gl_list_t>(gl_fetch(arglist, k)));
}

/* 1 when every item of argument k is a real atom or real child; else the
 * refusal is printed and the result is 0. */
int ArgIsReals(gl_list_t arglist, unsigned long k) {
  const unsigned long n = ArgLength(arglist, k);
  for (unsigned long m = 1; m <= n; m++) {
    const enum InstanceKind kind = InstanceKindOf(ArgItem(arglist, k, m));
    if (kind != REAL_ATOM_INST && kind != REAL_INST) {
      Tlm_FPrintf(g_error_stream, "Arg #%d item %d is not a real variable\n",
                  static_cast<int>(k), static_cast<int>(m));
      return 0;
    }
  }
  return 1;
}

/* The check shared by do_finite_difference and do_sensitivity (all_args
 * 0: four arguments, a model first, n_x * n_y reals for the partials) and
 * that of do_sensitivity_all (all_args 1: four arguments, a model first).
 * x and y, and for the first the partials, must be reals. 0 when the
 * arguments will do, else 1 after the message. */
int CheckArgs(gl_list_t arglist, int all_args) {
  if (gl_length(arglist) != 4) {
    Tlm_FPrintf(g_error_stream, "wrong number of args -- 4 expected\n");
    return 1;
  }
  if (InstanceKindOf(ArgItem(arglist, 1, 1)) != MODEL_INST) {
    Tlm_FPrintf(g_error_stream, "Arg #1 is not a model instance\n");
    return 1;
  }
  if (!all_args &&
      ArgLength(arglist, 4) != ArgLength(arglist, 2) * ArgLength(arglist, 3)) {
    Tlm_FPrintf(g_error_stream,
                "The array of partials is inconsistent with the args given\n");
    return 1;
  }
  const unsigned long last = all_args ? 3 : 4;
  for (unsigned long k = 2; k <= last; k++)
    if (!ArgIsReals(arglist, k)) return 1;
  return 0;
}

int sens_check_args(gl_list_t arglist) { return CheckArgs(arglist, 0); }
int sens_check_args_all(gl_list_t arglist) { return CheckArgs(arglist, 1); }

DyDxMatrix sens_make_matrix(int32_t rows, int32_t cols) {
  return Integ_make_matrix(rows, cols);
}
void sens_free_matrix(DyDxMatrix matrix, int32_t rows) {
  Integ_free_matrix(matrix, rows);
}

/* What one method call made and found. Plain data only: it lives across
 * the trapped region, and a trap jumps over the frames of the work. */
struct SensWork {
  const char *method;        /* the registered name, for the trap message */
  gl_list_t arglist;         /* the METHOD's arguments (not owned) */
  Instance *model;           /* item 1 of argument 1 */
  slv_system_t sys;          /* the method's own system, destroyed at the end */
  int32_t n_x;               /* inputs */
  int32_t n_y;               /* outputs (all solver variables for the report) */
  int32_t *inputs;           /* n_x solver indices of the inputs */
  int32_t *outputs;          /* n_y solver indices of the outputs */
  slv_var_t **in_vars;       /* n_x input variables (report only) */
  double *y_old;             /* n_y output values at the solution (finite
                                differences only) */
  DyDxMatrix matrix;         /* n_y rows of n_x derivatives */
  double *rhs;               /* the right-hand side on the linear system */
  linsolqr_system_t lqr_sys; /* the linear system rhs was added to */
  int result;                /* 0 done, 1 refused or failed */
};

void InitWork(SensWork *w, const char *method, gl_list_t arglist) {
  memset(w, 0, sizeof *w);
  w->method = method;
  w->arglist = arglist;
  w->model = ArgItem(arglist, 1, 1);
  w->result = 1;
}

/* Frees what the work made and destroys its system. */
void ReleaseWork(SensWork *w) {
  if (w->rhs != nullptr && w->lqr_sys != nullptr) linsolqr_remove_rhs(w->lqr_sys, w->rhs);
  if (w->sys != nullptr) system_destroy(w->sys);
  w->sys = nullptr;
  free(w->rhs);
  sens_free_matrix(w->matrix, w->n_y);
  free(w->inputs);
  free(w->outputs);
  free(w->in_vars);
  free(w->y_old);
  memset(w, 0, sizeof *w);
}

/* Runs work on w under the SIGFPE trap; a trap gives result 1 with the
 * method's message. When the work succeeded, finish (when not NULL) runs
 * outside the trap and gives the result. Then releases what the work made.
 * Returns the result. */
int RunWork(SensWork *w, void (*work)(void *), int (*finish)(SensWork *)) {
  const char *method = w->method;
  if (Tlm_RunTrapped(SIGFPE, work, w) == SIGFPE) {
    Tlm_FPrintf(g_error_stream, "Floating point exception in %s.\n", method);
    w->result = 1;
  }
  if (w->result == 0 && finish != nullptr) w->result = finish(w);
  const int result = w->result;
  ReleaseWork(w);
  return result;
}

/* The lowest client index named exactly "DIZor", or -1 after the message
 * (the prefix "(sensitivity): " for the analytic methods). */
int32_t FindNewtonClient(void) {
  const int32_t n = slv_number_of_solvers();
  for (int32_t k = 0; k < n; k++) {
    const char *name = slv_solver_name(k);
    if (name != nullptr && strcmp(name, "DIZor") == 0) return k;
  }
  Tlm_FPrintf(g_error_stream, "(sensitivity): DIZor must be registered client\n");
  return -1;
}

/* A new int32_t array of n entries, zero-filled (never NULL for n 0). */
int32_t *NewIndices(int32_t n) {
  return static_cast<int32_t *>(
      calloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(int32_t)));
}

/* ---- do_solve and do_finite_difference ---- */

/* The system of the model built into w->sys with the Newton client
 * selected and presolved and solved; 0, or 1 after the message. */
int BuildAndSolve(SensWork *w) {
  w->sys = w->model != nullptr ? system_build(w->model) : nullptr;
  if (w->sys == nullptr) {
    Tlm_Printf("Something radically wrong in creating solver\n");
    return 1;
  }
  const int32_t client = FindNewtonClient();
  if (client < 0) return 1;
  slv_select_solver(w->sys, client);
  slv_presolve(w->sys);
  slv_solve(w->sys);
  return 0;
}

void SolveWork(void *data) {
  SensWork *w = static_cast<SensWork *>(data);
  if (BuildAndSolve(w) != 0) return;
  w->result = 0;
}

void FiniteDifferenceWork(void *data) {
  SensWork *w = static_cast<SensWork *>(data);
  gl_list_t args = w->arglist;
  /* the solution and the outputs at it */
  if (BuildAndSolve(w) != 0) return;
  w->matrix = sens_make_matrix(w->n_y, w->n_x);
  w->y_old = static_cast<double *>(
      calloc(w->n_y > 0 ? static_cast<size_t>(w->n_y) : 1, sizeof(double)));
  if (w->matrix == nullptr || w->y_old == nullptr) return;
  for (int32_t k = 0; k < w->n_y; k++)
    w->y_old[k] = RealAtomValue(ArgItem(args, 3, k + 1));
  /* each input perturbed, the model solved, the input set back */
  for (int32_t l = 0; l < w->n_x; l++) {
    Instance *x = ArgItem(args, 2, l + 1);
    const double v = RealAtomValue(x);
    SetRealAtomValue(x, v + kPerturbation, 0);
    slv_presolve(w->sys);
    slv_solve(w->sys);
    for (int32_t k = 0; k < w->n_y; k++) {
      const double y_new = RealAtomValue(ArgItem(args, 3, k + 1));
      w->matrix[k][l] = (y_new - w->y_old[k]) / kPerturbation;
      Tlm_Printf("y_old = %20.12g  y_new = %20.12g\n", w->y_old[k], y_new);
    }
    SetRealAtomValue(x, v, 0);
  }
  /* the model solved again at the original inputs, as it was found */
  if (w->n_x > 0) {
    slv_presolve(w->sys);
    slv_solve(w->sys);
  }
  /* the partials written and printed */
  for (int32_t k = 0; k < w->n_y; k++) {
    for (int32_t l = 0; l < w->n_x; l++) {
      const double value = w->matrix[k][l];
      SetRealAtomValue(ArgItem(args, 4, k * w->n_x + l + 1), value, 0);
      Tlm_Printf("%12.6f %s", value, l == w->n_x - 1 ? "\n" : "    ");
    }
  }
  w->result = 0;
}

/* ---- the analytic methods ---- */

/* The system set up for the analytic methods in w->sys: the Newton client
 * selected with partitioning off and presolved, its variables and
 * relations listed with their solver indices. 0, or 1 after the message
 * (none when no client is registered at all). */
int sens_presolve(SensWork *w) {
  w->sys = system_build(w->model);
  if (w->sys == nullptr) {
    Tlm_Printf("(sensitivity): Something radically wrong in creating solver\n");
    return 1;
  }
  if (slv_number_of_solvers() <= 0) return 1;
  const int32_t client = FindNewtonClient();
  if (client < 0) return 1;
  /* the whole system as one region */
  slv_select_solver(w->sys, client);
  slv_parameters_t p;
  slv_get_parameters(w->sys, &p);
  for (int32_t k = 0; k < p.num_parms; k++) {
    if (p.parms[k].type == bool_parm && strcmp(p.parms[k].name, "partition") == 0)
      p.parms[k].info.argb = 0;
  }
  slv_set_parameters(w->sys, &p);
  slv_presolve(w->sys);
  /* the solver indices of the variables, then of the relations */
  slv_var_t **vars = slv_get_solvers_var_list(w->sys);
  const int32_t n_vars = slv_get_num_solvers_vars(w->sys);
  for (int32_t k = 0; k < n_vars; k++) {
    char *name = var_name_string(w->sys, vars[k]);
    Tlm_FPrintf(g_error_stream, "%s  %d\n", name != nullptr ? name : "",
                static_cast<int>(var_sindex(vars[k])));
    free(name);
  }
  slv_rel_t **rels = slv_get_solvers_rel_list(w->sys);
  const int32_t n_rels = slv_get_num_solvers_rels(w->sys);
  for (int32_t k = 0; k < n_rels; k++) {
    char *name = rel_name_string(w->sys, rels[k]);
    Tlm_FPrintf(g_error_stream, "%s  %d\n", name != nullptr ? name : "",
                static_cast<int>(rel_sindex(rels[k])));
    free(name);
  }
  return 0;
}

/* The solver variable whose instance is inst, or NULL. */
slv_var_t *SolverVarOf(slv_system_t sys, Instance *inst) {
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  const int32_t n = slv_get_num_solvers_vars(sys);
  for (int32_t k = 0; k < n; k++)
    if (var_instance(vars[k]) == inst) return vars[k];
  return nullptr;
}

/* The solver indices of the n items of argument k into indices (and the
 * variables into vars when not NULL); 0, or 1 after message. */
int ResolveVars(SensWork *w, unsigned long k, int32_t n, int32_t *indices,
                slv_var_t **vars, const char *message) {
  for (int32_t m = 0; m < n; m++) {
    slv_var_t *var = SolverVarOf(w->sys, ArgItem(w->arglist, k, m + 1));
    if (var == nullptr) {
      Tlm_FPrintf(g_error_stream, "%s", message);
      return 1;
    }
    indices[m] = var_sindex(var);
    if (vars != nullptr) vars[m] = var;
  }
  return 0;
}

int sens_calc_jacobian(slv_system_t sys) {
  linsolqr_system_t lqr_sys = slv_get_linsolqr_sys(sys);
  mtx_matrix_t mtx = lqr_sys != nullptr ? linsolqr_get_matrix(lqr_sys) : nullptr;
  if (mtx == nullptr) return 1;
  return Sens_fill_jacobian(sys, lqr_sys, mtx, &kActiveSolverVarFilter, 1, 0);
}

void sens_lu_factor(slv_system_t sys, int32_t rank) {
  Sens_factor_block(slv_get_linsolqr_sys(sys), rank, 0);
}

int sens_compute_dydx(SensWork *w) {
  linsolqr_system_t lqr_sys = slv_get_linsolqr_sys(w->sys);
  return Sens_solve_columns(lqr_sys, linsolqr_get_matrix(lqr_sys), w->rhs, w->matrix,
                            w->inputs, w->n_x, w->outputs, w->n_y, 1);
}

/* The analytic derivatives into w->matrix once the inputs and outputs are
 * resolved: the Jacobian, a right-hand side, the block of the structural
 * rank factored, one solve per input. 0, or 1 after the message. */
int AnalyticDerivatives(SensWork *w) {
  w->matrix = sens_make_matrix(w->n_y, w->n_x);
  if (w->matrix == nullptr) return 1;
  if (sens_calc_jacobian(w->sys) != 0) {
    Tlm_FPrintf(g_error_stream, "Early termination due to failure in calc Jacobian\n");
    return 1;
  }
  w->lqr_sys = slv_get_linsolqr_sys(w->sys);
  mtx_matrix_t mtx = linsolqr_get_matrix(w->lqr_sys);
  const int32_t capacity = mtx_capacity(mtx);
  w->rhs = static_cast<double *>(
      calloc(capacity > 0 ? static_cast<size_t>(capacity) : 1, sizeof(double)));
  if (w->rhs == nullptr) return 1;
  linsolqr_add_rhs(w->lqr_sys, w->rhs, 0);
  sens_lu_factor(w->sys, slv_get_block_info(w->sys)->rank);
  const int failed = sens_compute_dydx(w);
  linsolqr_remove_rhs(w->lqr_sys, w->rhs);
  free(w->rhs);
  w->rhs = nullptr;
  return failed;
}

void SensitivityWork(void *data) {
  SensWork *w = static_cast<SensWork *>(data);
  gl_list_t args = w->arglist;
  /* the system, which must be square */
  if (sens_presolve(w) != 0) {
    Tlm_FPrintf(g_error_stream, "Early termination due to failure in Presolve\n");
    return;
  }
  const slv_block_info_t *bi = slv_get_block_info(w->sys);
  if (bi->rows != bi->cols || bi->cols != bi->rank) {
    Tlm_FPrintf(g_error_stream, "Early termination: non square system\n");
    return;
  }
  /* the columns of the inputs and the rows of the outputs */
  w->inputs = NewIndices(w->n_x);
  w->outputs = NewIndices(w->n_y);
  if (w->inputs == nullptr || w->outputs == nullptr) return;
  if (ResolveVars(w, 2, w->n_x, w->inputs, nullptr,
                  "Sensitivity input variable not found\n") != 0 ||
      ResolveVars(w, 3, w->n_y, w->outputs, nullptr,
                  "Sensitivity ouput variable not found\n") != 0)
    return;
  if (AnalyticDerivatives(w) != 0) return;
  /* the partials written and printed */
  for (int32_t k = 0; k < w->n_y; k++) {
    for (int32_t l = 0; l < w->n_x; l++) {
      SetRealAtomValue(ArgItem(args, 4, k * w->n_x + l + 1), w->matrix[k][l], 0);
      Tlm_FPrintf(g_error_stream, "%12.8f   i%d j%d", w->matrix[k][l],
                  static_cast<int>(k), static_cast<int>(l));
    }
    Tlm_FPrintf(g_error_stream, "\n");
  }
  Tlm_FPrintf(g_error_stream, "\n");
  w->result = 0;
}

void SensitivityAllWork(void *data) {
  SensWork *w = static_cast<SensWork *>(data);
  if (sens_presolve(w) != 0) {
    Tlm_FPrintf(g_error_stream, "Early termination due to failure in Presolve\n");
    return;
  }
  /* the inputs; the outputs are every solver variable in list order */
  w->inputs = NewIndices(w->n_x);
  w->in_vars = static_cast<slv_var_t **>(
      calloc(w->n_x > 0 ? static_cast<size_t>(w->n_x) : 1, sizeof(slv_var_t *)));
  if (w->inputs == nullptr || w->in_vars == nullptr) return;
  if (ResolveVars(w, 2, w->n_x, w->inputs, w->in_vars,
                  "Sensitivity input variable not found\n") != 0)
    return;
  w->n_y = slv_get_num_solvers_vars(w->sys);
  w->outputs = NewIndices(w->n_y);
  if (w->outputs == nullptr) return;
  slv_var_t **vars = slv_get_solvers_var_list(w->sys);
  for (int32_t j = 0; j < w->n_y; j++) w->outputs[j] = var_sindex(vars[j]);
  if (AnalyticDerivatives(w) != 0) return;
  w->result = 0;
}

/* The scaled report of do_sensitivity_all: each element [j][i] scaled by
 * N_i / M_j (the nominals of input i and variable j), then the inputs'
 * master indices, their largest absolute scaled elements, their sums of
 * squares, and one line per solver variable. 0, or 1 after the message
 * when the file cannot be opened. */
int write_sensitivity_file(SensWork *w) {
  FILE *fp = fopen("sensitivity.out", "w+");
  if (fp == nullptr) {
    Tlm_FPrintf(g_error_stream, "Unable to open sensitivity.out for writing.\n");
    return 1;
  }
  slv_var_t **vars = slv_get_solvers_var_list(w->sys);
  double *largest = static_cast<double *>(
      calloc(w->n_x > 0 ? static_cast<size_t>(w->n_x) : 1, sizeof(double)));
  double *squares = static_cast<double *>(
      calloc(w->n_x > 0 ? static_cast<size_t>(w->n_x) : 1, sizeof(double)));
  if (largest == nullptr || squares == nullptr) {
    free(largest);
    free(squares);
    fclose(fp);
    return 1;
  }
  /* the scaling */
  for (int32_t i = 0; i < w->n_x; i++) {
    const double n_i = var_nominal(w->in_vars[i]);
    for (int32_t j = 0; j < w->n_y; j++) {
      double &e = w->matrix[j][i];
      e = e * n_i / var_nominal(vars[j]);
      if (std::fabs(e) > largest[i]) largest[i] = std::fabs(e);
      squares[i] += e * e;
    }
  }
  /* the heads of the columns, then one line per variable */
  for (int32_t i = 0; i < w->n_x; i++)
    Tlm_FPrintf(fp, "%8d    ", static_cast<int>(var_mindex(w->in_vars[i])));
  Tlm_FPrintf(fp, "\n");
  for (int32_t i = 0; i < w->n_x; i++) Tlm_FPrintf(fp, "%-#18.8f    ", largest[i]);
  Tlm_FPrintf(fp, "\n");
  for (int32_t i = 0; i < w->n_x; i++) Tlm_FPrintf(fp, "%-#18.8f    ", squares[i]);
  Tlm_FPrintf(fp, "\n\n");
  for (int32_t j = 0; j < w->n_y; j++) {
    for (int32_t i = 0; i < w->n_x; i++)
      Tlm_FPrintf(fp, "%-#18.8f   %-4d", w->matrix[j][i], static_cast<int>(j));
    Tlm_FPrintf(fp, "%s", var_fixed(vars[j]) ? "    **fixed*** \n" : "\n");
  }
  Tlm_FPrintf(fp, "\n");
  free(largest);
  free(squares);
  return fclose(fp) == 0 ? 0 : 1;
}

}  // namespace

int do_solve_eval(ExtCallContext *, Instance *, gl_list_t arglist) {
  if (gl_length(arglist) != 2) {
    Tlm_Printf("Wrong number of args to do_solve_eval\n");
    return 1;
  }
  SensWork w;
  InitWork(&w, "do_solve", arglist);
  return RunWork(&w, SolveWork, nullptr);
}

int do_finite_difference(ExtCallContext *, Instance *, gl_list_t arglist) {
  if (sens_check_args(arglist) != 0) return 1;
  SensWork w;
  InitWork(&w, "do_finite_difference", arglist);
  w.n_x = static_cast<int32_t>(ArgLength(arglist, 2));
  w.n_y = static_cast<int32_t>(ArgLength(arglist, 3));
  return RunWork(&w, FiniteDifferenceWork, nullptr);
}

int do_sensitivity(ExtCallContext *, Instance *, gl_list_t arglist) {
  if (sens_check_args(arglist) != 0) return 1;
  Sens_reset_counts();
  SensWork w;
  InitWork(&w, "do_sensitivity", arglist);
  w.n_x = static_cast<int32_t>(ArgLength(arglist, 2));
  w.n_y = static_cast<int32_t>(ArgLength(arglist, 3));
  return RunWork(&w, SensitivityWork, nullptr);
}

int do_sensitivity_all(ExtCallContext *, Instance *, gl_list_t arglist) {
  if (sens_check_args_all(arglist) != 0) return 1;
  Sens_reset_counts();
  SensWork w;
  InitWork(&w, "do_sensitivity_all", arglist);
  w.n_x = static_cast<int32_t>(ArgLength(arglist, 2));
  /* the report is written outside the trapped region (it holds a file
     open) */
  return RunWork(&w, SensitivityAllWork, write_sensitivity_file);
}

int PackSolve_Init(void) {
  int failed = 0;
  failed += AddUserFunction("do_solve", EXTFUNC_METHOD, nullptr, do_solve_eval, nullptr,
                            0, 0, 2, 0, nullptr);
  failed += AddUserFunction("do_finite_difference", EXTFUNC_METHOD, nullptr,
                            do_finite_difference, nullptr, 0, 0, 4, 0, nullptr);
  failed += AddUserFunction("do_sensitivity", EXTFUNC_METHOD, nullptr, do_sensitivity,
                            nullptr, 0, 0, 4, 0, kSensitivityHelp);
  failed +=
      AddUserFunction("do_sensitivity_all", EXTFUNC_METHOD, nullptr, do_sensitivity_all,
                      nullptr, 0, 0, 4, 0, "See do_sensitivity for details");
  return failed;
}
