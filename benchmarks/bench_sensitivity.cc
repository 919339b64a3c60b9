// Speed of the analytic sensitivities (do_sensitivity) beside the finite
// differences (do_finite_difference) on bratu with n = 50 from
// models/examples/nl_problems.tlm: 2,500 unknowns, the bordered boundary
// values fixed. The inputs are the first k boundary values along the
// border (the top edge left to right, then the right edge top to bottom),
// the outputs the k interior values next to them.
//
// BM_SensitivityVsFiniteDifference/<k>: the model is solved once before the
// first run (the Newton client, feastol 1e-13). Each run times
// do_sensitivity and then do_finite_difference on the same argument lists,
// built here from the instances (no METHOD), both streams sent to a null
// file; the methods build their own systems with the client's defaults.
// Counters: the two times in ms and their ratio (goal at k = 20: at most
// 0.25). Outside the timing the two sets of partials must agree to 1e-5
// relative, or the run is an error.
//
// BM_SensitivitySteps/<k>: where the analytic method's time goes, the same
// steps timed one by one on a system of its own: the build, the presolve
// (the Newton client with partitioning off), the Jacobian, the
// factorisation of the block of the structural rank, and the k solves.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "benchmarks/bench_setup.h"
#include "compiler/instance_create.h"
#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/instantiate_driver.h"
#include "compiler/symtab.h"
#include "integrator/packsolve.h"
#include "integrator/sensitivity.h"
#include "solver/linsolqr.h"
#include "solver/mtx.h"
#include "solver/slv_analyze.h"
#include "solver/slv_client.h"
#include "solver/slv_system.h"
#include "solver/slv_var.h"
#include "utilities/list.h"
#include "utilities/print.h"

namespace {

constexpr int kN = 50;
constexpr int kMaxInputs = 80;

double Seconds() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

/* Once per process: the compiler, the search path of models/ and its
 * examples, compilation off, bratu 50 with room for the partials, the
 * clients registered. */
bool Prepare() {
  static const std::string path =
      std::string(TLM_MODELS_DIR) + ";" + std::string(TLM_MODELS_DIR) + "/examples";
  static int registered = 0;
  if (!tlm_bench::PrepareOnce({"REQUIRE \"nl_problems.tlm\";\n"
                               "MODEL bench_bratu_sens REFINES bratu_50;\n"
                               "    dydx[1..6400] IS_A real;\n"
                               "END bench_bratu_sens;\n",
                               "bench_bratu_sens", path.c_str(), true}))
    return false;
  if (registered == 0) registered = slv_register_builtin_clients() > 0 ? 1 : -1;
  g_linsolqr_timing = 0;
  return registered > 0;
}

/* The element [i][j] of the root's array u. */
struct Instance *U(struct Instance *root, int i, int j) {
  struct Instance *u = ChildByChar(root, AddSymbol("u"));
  return InstanceChild(InstanceChild(u, static_cast<unsigned long>(i + 1)),
                       static_cast<unsigned long>(j + 1));
}

/* Sets the named parameter of the selected client. */
void SetParameter(slv_system_t sys, const char *name, double value) {
  slv_parameters_t p;
  memset(&p, 0, sizeof p);
  slv_get_parameters(sys, &p);
  for (int32_t k = 0; k < p.num_parms; ++k) {
    if (p.parms[k].name == nullptr || strcmp(p.parms[k].name, name) != 0) continue;
    if (p.parms[k].type == real_parm) p.parms[k].info.argr = value;
    if (p.parms[k].type == bool_parm) p.parms[k].info.argb = value != 0.0;
  }
  slv_set_parameters(sys, &p);
}

/* The simulation, solved once with feastol 1e-13; its root or NULL. */
struct Instance *SolvedRoot() {
  static struct Instance *sim = nullptr;
  static bool tried = false;
  if (tried) return sim == nullptr ? nullptr : GetSimulationRoot(sim);
  tried = true;
  if (!Prepare()) return nullptr;
  sim = InstantiateSimulation(AddSymbol("bench_bratu_sens"), AddSymbol("bench"), 0,
                              AddSymbol("default_self"));
  if (sim == nullptr) return nullptr;
  slv_system_t sys = system_build(GetSimulationRoot(sim));
  if (sys == nullptr) return nullptr;
  slv_select_solver(sys, slv_lookup_client("DIZor"));
  SetParameter(sys, "feastol", 1e-13);
  slv_presolve(sys);
  slv_solve(sys);
  system_destroy(sys);
  return GetSimulationRoot(sim);
}

/* The arguments of the methods for k inputs: the model, the first k
 * boundary values along the border, the interior values next to them and
 * k * k partials. The caller destroys the lists (not the instances). */
gl_list_t Arguments(struct Instance *root, int k) {
  gl_list_t model = gl_create(1), x = gl_create(k), y = gl_create(k),
            dydx = gl_create(k * k);
  gl_append(model, root);
  for (int m = 0; m < k; m++) {
    if (m < kN) {
      gl_append(x, U(root, 0, m + 1));
      gl_append(y, U(root, 1, m + 1));
    } else {
      gl_append(x, U(root, m - kN + 1, kN + 1));
      gl_append(y, U(root, m - kN + 1, kN));
    }
  }
  struct Instance *partials = ChildByChar(root, AddSymbol("dydx"));
  for (int m = 1; m <= k * k; m++)
    gl_append(dydx, InstanceChild(partials, static_cast<unsigned long>(m)));
  gl_list_t args = gl_create(4);
  for (gl_list_t l : {model, x, y, dydx}) gl_append(args, l);
  return args;
}

void DestroyArguments(gl_list_t args) {
  for (unsigned long m = 1; m <= gl_length(args); m++)
    gl_destroy(static_cast<gl_list_t>(gl_fetch(args, m)));
  gl_destroy(args);
}

/* Both streams sent to a null file while it lives. */
class Silence {
 public:
  Silence() {
    fflush(stdout);
    null_ = fopen("/dev/null", "w");
    saved_out_ = dup(1);
    dup2(fileno(null_), 1);
    saved_err_ = g_error_stream;
    g_error_stream = null_;
  }
  ~Silence() {
    fflush(stdout);
    dup2(saved_out_, 1);
    close(saved_out_);
    g_error_stream = saved_err_;
    fclose(null_);
  }

 private:
  FILE *null_ = nullptr;
  FILE *saved_err_ = nullptr;
  int saved_out_ = -1;
};

/* The partials now in the model. */
std::vector<double> Partials(gl_list_t args) {
  gl_list_t dydx = static_cast<gl_list_t>(gl_fetch(args, 4));
  std::vector<double> v;
  for (unsigned long m = 1; m <= gl_length(dydx); m++)
    v.push_back(RealAtomValue(static_cast<struct Instance *>(gl_fetch(dydx, m))));
  return v;
}

/* The solved root and the arguments for the run's k, or NULL after the
 * run's error. */
gl_list_t Start(benchmark::State &state, struct Instance **root) {
  *root = SolvedRoot();
  if (*root == nullptr) {
    state.SkipWithError("bratu 50 could not be prepared");
    return nullptr;
  }
  return Arguments(*root, static_cast<int>(state.range(0)));
}

void BM_SensitivityVsFiniteDifference(benchmark::State &state) {
  struct Instance *root = nullptr;
  gl_list_t args = Start(state, &root);
  if (args == nullptr) return;
  double sens_total = 0.0, fd_total = 0.0;
  for (auto _ : state) {
    int sens_result = 0, fd_result = 0;
    double t0 = 0.0, t1 = 0.0, t2 = 0.0;
    std::vector<double> analytic;
    {
      Silence quiet;
      t0 = Seconds();
      sens_result = do_sensitivity(nullptr, root, args);
      t1 = Seconds();
      analytic = Partials(args);
      t2 = Seconds();
      fd_result = do_finite_difference(nullptr, root, args);
      t2 = Seconds() - t2;
    }
    state.SetIterationTime(t1 - t0 + t2);
    sens_total += t1 - t0;
    fd_total += t2;
    if (sens_result != 0 || fd_result != 0) {
      state.SkipWithError("a method failed");
      break;
    }
    const std::vector<double> differences = Partials(args);
    for (size_t m = 0; m < analytic.size(); m++) {
      const double a = analytic[m], f = differences[m];
      if (std::fabs(a - f) > 1e-5 * std::max(std::fabs(a), 1e-300)) {
        state.SkipWithError(("partial " + std::to_string(m) + " disagrees: " +
                             std::to_string(a) + " vs " + std::to_string(f))
                                .c_str());
        break;
      }
    }
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["sens_ms"] = 1e3 * sens_total / runs;
  state.counters["fd_ms"] = 1e3 * fd_total / runs;
  state.counters["sens/fd"] = fd_total > 0.0 ? sens_total / fd_total : 0.0;
  DestroyArguments(args);
}
BENCHMARK(BM_SensitivityVsFiniteDifference)
    ->Arg(5)
    ->Arg(20)
    ->Arg(kMaxInputs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_SensitivitySteps(benchmark::State &state) {
  const int k = static_cast<int>(state.range(0));
  struct Instance *root = nullptr;
  gl_list_t args = Start(state, &root);
  if (args == nullptr) return;
  double build = 0, presolve = 0, jacobian = 0, factor = 0, solves = 0;
  for (auto _ : state) {
    Silence quiet;
    /* the build */
    double t = Seconds();
    slv_system_t sys = system_build(root);
    build += Seconds() - t;
    if (sys == nullptr) {
      state.SkipWithError("no system");
      break;
    }
    /* the presolve, one region */
    t = Seconds();
    slv_select_solver(sys, slv_lookup_client("DIZor"));
    SetParameter(sys, "partition", 0);
    slv_presolve(sys);
    presolve += Seconds() - t;
    /* the inputs' and outputs' solver indices (not timed) */
    std::vector<int32_t> in(k), out(k);
    slv_var_t **vars = slv_get_solvers_var_list(sys);
    const int32_t n_vars = slv_get_num_solvers_vars(sys);
    for (int m = 0; m < k; m++) {
      for (int32_t v = 0; v < n_vars; v++) {
        struct Instance *i = var_instance(vars[v]);
        if (i == gl_fetch(static_cast<gl_list_t>(gl_fetch(args, 2)), m + 1)) in[m] = v;
        if (i == gl_fetch(static_cast<gl_list_t>(gl_fetch(args, 3)), m + 1)) out[m] = v;
      }
    }
    /* the Jacobian */
    linsolqr_system_t lqr_sys = slv_get_linsolqr_sys(sys);
    mtx_matrix_t mtx = linsolqr_get_matrix(lqr_sys);
    const struct slv_filter filter = {VAR_SVAR | VAR_ACTIVE, VAR_SVAR | VAR_ACTIVE};
    Sens_reset_counts();
    t = Seconds();
    Sens_fill_jacobian(sys, lqr_sys, mtx, &filter, 1, 0);
    jacobian += Seconds() - t;
    /* the factorisation */
    std::vector<double> rhs(static_cast<size_t>(mtx_capacity(mtx)), 0.0);
    linsolqr_add_rhs(lqr_sys, rhs.data(), 0);
    t = Seconds();
    Sens_factor_block(lqr_sys, slv_get_block_info(sys)->rank, 0);
    factor += Seconds() - t;
    /* the solves */
    DyDxMatrix m = Integ_make_matrix(k, k);
    t = Seconds();
    Sens_solve_columns(lqr_sys, mtx, rhs.data(), m, in.data(), k, out.data(), k, 1);
    solves += Seconds() - t;
    Integ_free_matrix(m, k);
    linsolqr_remove_rhs(lqr_sys, rhs.data());
    system_destroy(sys);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["build_ms"] = 1e3 * build / runs;
  state.counters["presolve_ms"] = 1e3 * presolve / runs;
  state.counters["jacobian_ms"] = 1e3 * jacobian / runs;
  state.counters["factor_ms"] = 1e3 * factor / runs;
  state.counters["solves_ms"] = 1e3 * solves / runs;
  DestroyArguments(args);
}
BENCHMARK(BM_SensitivitySteps)
    ->Arg(5)
    ->Arg(20)
    ->Arg(kMaxInputs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
