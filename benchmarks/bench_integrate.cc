// The integrator through the whole stack beside the LSODE core: the
// Brusselator of models/examples/ode_problems.tlm with 50, 100 and 200 grid
// points (100, 200 and 400 states, MF 21) integrated from 0 to 10 by
// integrate_setup in-process, the model set back to its start by its
// METHOD and solved outside the timing, logs off; and the core on
// stiff::BrussF and stiff::BrussFullJ at the same sizes. Every run checks
// that the stack's step, F and Jacobian counts equal the core's. The stack
// run reports the core's time of the same process beside its own, the
// ratio (each the best of its runs), the time per F evaluation beyond the
// core's ((stack - core) / IWORK(12)), and the time of one F and one
// Jacobian evaluation of the stack at the final point.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <tcl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "benchmarks/bench_setup.h"
#include "interface/commands.h"
#include "interface/help.h"
#include "interface/integ_blsode.h"
#include "interface/integ_system.h"
#include "solver/slv_client.h"
#include "tests/integrator/stiff_problems.h"

#ifndef TLM_MODELS_DIR
#error "TLM_MODELS_DIR must name the project's models folder"
#endif

namespace {

double Seconds(std::chrono::steady_clock::time_point a,
               std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

/* Once per process: the compiler, the example problems, an interpreter
 * with the start-up commands and the solver clients. */
Tcl_Interp *Interp() {
  static Tcl_Interp *interp = nullptr;
  static bool tried = false;
  if (tried) return interp;
  tried = true;
  const std::string path =
      std::string(TLM_MODELS_DIR) + ";" + std::string(TLM_MODELS_DIR) + "/examples";
  if (!tlm_bench::PrepareOnce(
          {"REQUIRE \"ode_problems.tlm\";\n", "brusselator_50", path.c_str(), true}))
    return nullptr;
  if (slv_number_of_solvers() == 0) slv_register_builtin_clients();
  Tcl_Interp *i = Tcl_CreateInterp();
  Tlm_HelpInit();
  Tlm_RegisterCommands(i);
  interp = i;
  return interp;
}

bool Eval(Tcl_Interp *interp, const std::string &script) {
  return Tcl_Eval(interp, script.c_str()) == TCL_OK;
}

/* What one core integration gave and took. */
struct CoreRun {
  stiff::Outcome outcome;
  double seconds = 0.0;
};

CoreRun Core(int points) {
  stiff::Problem p = stiff::Brusselator(points, 21);
  CoreRun r;
  auto a = std::chrono::steady_clock::now();
  r.outcome = stiff::Integrate(p);
  r.seconds = Seconds(a, std::chrono::steady_clock::now());
  return r;
}

void BM_CoreBrusselator(benchmark::State &state) {
  const int points = static_cast<int>(state.range(0));
  CoreRun r;
  for (auto _ : state) {
    r = Core(points);
    benchmark::DoNotOptimize(r.outcome.y.data());
  }
  state.counters["steps"] = r.outcome.steps;
  state.counters["nfe"] = r.outcome.nfe;
  state.counters["nje"] = r.outcome.nje;
}

/* The statistics figures of the run's standard output (sent to a file). */
bool ReadCounts(FILE *out, int *steps, int *nfe, int *nje) {
  fflush(stdout);
  rewind(out);
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), out)) > 0) text.append(buf, n);
  size_t at = text.find("Number of steps taken: ");
  return at != std::string::npos &&
         sscanf(text.c_str() + at,
                "Number of steps taken: %d\nNumber of function evaluations: %d\n"
                "Number of Jacobian evaluations: %d\n",
                steps, nfe, nje) == 3;
}

void BM_StackBrusselator(benchmark::State &state) {
  const int points = static_cast<int>(state.range(0));
  Tcl_Interp *interp = Interp();
  const std::string type = "brusselator_" + std::to_string(points);
  if (interp == nullptr || !Eval(interp, "sim_instantiate s " + type) ||
      !Eval(interp, "slv_import_qlfdid s") ||
      !Eval(interp, "slv_select_solver [lsearch [slv_available] DIZor]")) {
    state.SkipWithError("set-up failed");
    return;
  }
  const CoreRun core = Core(points);
  FILE *out = tmpfile();
  const int saved = dup(1);
  int steps = 0, nfe = 0, nje = 0;
  double stack = 0.0, core_seconds = core.seconds;
  for (auto _ : state) {
    state.PauseTiming();
    bool ready = Eval(interp, "brow_runmethod -method default_self -qlfdid s") &&
                 Eval(interp, "slv_presolve") && Eval(interp, "slv_solve") &&
                 Eval(interp, "integrate_set_samples {} 0 10");
    if (!ready) {
      state.SkipWithError("start point not solved");
      break;
    }
    fflush(stdout);
    ftruncate(fileno(out), 0);
    rewind(out);
    dup2(fileno(out), 1);
    state.ResumeTiming();
    auto a = std::chrono::steady_clock::now();
    Eval(interp, "integrate_setup -engine BLSODE -i0 0 -i1 1 -moststeps 10000000");
    auto b = std::chrono::steady_clock::now();
    state.PauseTiming();
    fflush(stdout);
    dup2(saved, 1);
    /* the stack's time, best of the runs as the core's */
    const double run = Seconds(a, b);
    if (stack == 0.0 || run < stack) stack = run;
    /* the core's time of this process, best of the runs */
    const CoreRun again = Core(points);
    if (again.seconds < core_seconds) core_seconds = again.seconds;
    if (!ReadCounts(out, &steps, &nfe, &nje) || steps != core.outcome.steps ||
        nfe != core.outcome.nfe || nje != core.outcome.nje) {
      state.SkipWithError("the counts differ from the core's");
      break;
    }
    state.ResumeTiming();
  }
  /* one F and one Jacobian evaluation of the stack at the final point */
  int neq = g_integ_n_y;
  double t = Integ_get_d_x();
  double *y = Integ_get_d_y(nullptr);
  double *ydot =
      static_cast<double *>(calloc(static_cast<size_t>(neq) + 1, sizeof(double)));
  double *pd = static_cast<double *>(
      calloc(static_cast<size_t>(neq) * static_cast<size_t>(neq) + 1, sizeof(double)));
  double per_f = 0.0, per_j = 0.0;
  if (y != nullptr && ydot != nullptr && pd != nullptr && g_integ_dydx != nullptr) {
    int ml = 0, mu = 0, nrowpd = neq;
    const int reps = 5;
    blsode_last_call = 1;
    auto a = std::chrono::steady_clock::now();
    for (int k = 0; k < reps; ++k) blsode_fex(&neq, &t, y, ydot);
    auto b = std::chrono::steady_clock::now();
    for (int k = 0; k < reps; ++k) blsode_jex(&neq, &t, y, &ml, &mu, pd, &nrowpd);
    auto c = std::chrono::steady_clock::now();
    per_f = Seconds(a, b) / reps;
    per_j = Seconds(b, c) / reps;
    blsode_last_call = 0;
  }
  free(y);
  free(ydot);
  free(pd);
  close(saved);
  fclose(out);
  Eval(interp, "integrate_cleanup");
  Eval(interp, "slv_flush_solver");
  Eval(interp, "sim_destroy s");
  state.counters["steps"] = steps;
  state.counters["nfe"] = nfe;
  state.counters["nje"] = nje;
  state.counters["core_ms"] = core_seconds * 1e3;
  state.counters["stack_ms"] = stack * 1e3;
  state.counters["ratio"] = core_seconds > 0.0 ? stack / core_seconds : 0.0;
  state.counters["extra_per_f_us"] = nfe > 0 ? (stack - core_seconds) / nfe * 1e6 : 0.0;
  state.counters["f_us"] = per_f * 1e6;
  state.counters["j_us"] = per_j * 1e6;
}

BENCHMARK(BM_CoreBrusselator)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StackBrusselator)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
