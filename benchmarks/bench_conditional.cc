// Speed of the logical-relation solver DAZez on a chain of N logical
// relations, b[1] == TRUE and b[i] == b[i-1], for N = 10^4 and 10^5: the
// system is built outside the timing (its build time is reported beside),
// then DAZez's presolve and solve are timed. Every run is checked to end
// converged with every value TRUE. Counters: the build's seconds, the CPU
// clock readings per solve (one per block) and their share of the solve,
// measured on the same clock in the same run.
//
// Peer: the same problem as CNF (b1; and for each link the two clauses of
// b[i] <-> b[i-1]) solved by the picosat and minisat programs, run as child
// processes on a file the benchmark writes (their whole run: parse and
// solve), when they are installed; skipped otherwise.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>

#include "benchmarks/bench_setup.h"
#include "compiler/instance_create.h"
#include "compiler/instance_query.h"
#include "compiler/instantiate_driver.h"
#include "compiler/symtab.h"
#include "solver/slv_analyze.h"
#include "solver/slv_client.h"
#include "solver/slv_common.h"
#include "solver/slv_logrel.h"
#include "solver/slv_system.h"
#include "utilities/print.h"

#ifndef TLM_MODELS_DIR
#error "TLM_MODELS_DIR must name the project's models folder"
#endif

namespace {

using Clock = std::chrono::steady_clock;

std::string ChainName(long n) { return "logic_chain_" + std::to_string(n); }

std::string ChainModel(long n) {
  return "MODEL " + ChainName(n) + ";\n    b[1.." + std::to_string(n) +
         "] IS_A boolean_var;\n    first: b[1] == TRUE;\n    FOR i IN [2.." +
         std::to_string(n) +
         "] CREATE\n        link[i]: b[i] == b[i-1];\n    END FOR;\n" + "END " +
         ChainName(n) + ";\n";
}

bool Prepare() {
  static bool registered = false;
  if (!tlm_bench::PrepareOnce(
          {"REQUIRE \"trelmo_base.tlm\";\n", nullptr, TLM_MODELS_DIR, true}))
    return false;
  if (!registered) {
    registered = true;
    slv_register_builtin_clients();
  }
  return true;
}

double Seconds(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

/* Output that nobody reads. */
FILE *Discard() {
  static FILE *f = fopen("/dev/null", "w");
  return f;
}

void BM_LogicalChain(benchmark::State &state) {
  const long n = state.range(0);
  const std::string name = ChainName(n);
  if (!Prepare() || !tlm_bench::EnsureType(name, [&] { return ChainModel(n); })) {
    state.SkipWithError("the chain does not load");
    return;
  }
  struct Instance *sim =
      InstantiateSimulation(AddSymbol(name.c_str()), AddSymbol("bench"), 0, nullptr);
  if (sim == nullptr) {
    state.SkipWithError("the chain does not instantiate");
    return;
  }
  struct Instance *root = GetSimulationRoot(sim);
  const int32_t dazez = slv_lookup_client("DAZez");
  FILE *old_err = g_error_stream;
  double build = 0.0, solve = 0.0;
  bool right = true;
  for (auto _ : state) {
    g_error_stream = Discard();
    Clock::time_point t0 = Clock::now();
    slv_system_t sys = system_build(root);
    build += Seconds(t0);
    if (sys == nullptr || slv_select_solver(sys, dazez) < 0) {
      g_error_stream = old_err;
      if (sys != nullptr) system_destroy(sys);
      right = false;
      break;
    }
    slv_parameters_t p;
    slv_get_parameters(sys, &p);
    p.output_more_important = Discard();
    p.output_less_important = Discard();
    slv_set_parameters(sys, &p);
    t0 = Clock::now();
    slv_presolve(sys);
    slv_solve(sys);
    const double s = Seconds(t0);
    solve += s;
    state.SetIterationTime(s);
    g_error_stream = old_err;
    slv_status_t st{};
    slv_get_status(sys, &st);
    if ((st.bits & SLV_STATUS_CONVERGED) == 0) right = false;
    slv_dis_t **dv = slv_get_solvers_dvar_list(sys);
    for (int32_t k = 0; dv != nullptr && dv[k] != nullptr; ++k)
      if (dis_value(dv[k]) != 1) right = false;
    system_destroy(sys);
    if (!right) break;
  }
  g_error_stream = old_err;
  DestroySimulation(sim);
  analyze_release_ipbuf();
  slv_release_reused_memory();
  if (!right) {
    state.SkipWithError("DAZez does not solve the chain");
    return;
  }
  /* what one reading of the CPU clock costs, on the same clock */
  constexpr int kReadings = 200000;
  Clock::time_point t0 = Clock::now();
  double sink = 0.0;
  for (int k = 0; k < kReadings; ++k) sink += slv_cpu_clock();
  benchmark::DoNotOptimize(sink);
  const double per_reading = Seconds(t0) / kReadings;
  const double iterations = static_cast<double>(state.iterations());
  state.counters["build_s"] = build / iterations;
  state.counters["clock_readings"] = static_cast<double>(n);
  state.counters["clock_share"] =
      per_reading * static_cast<double>(n) / (solve / iterations);
}

/* The chain as CNF in DIMACS form, written to a temporary file; its path,
 * or "" when it cannot be written. */
std::string WriteCnf(long n) {
  char path[] = "/tmp/tlm_chain_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  FILE *f = fdopen(fd, "w");
  if (f == nullptr) return "";
  fprintf(f, "p cnf %ld %ld\n1 0\n", n, 2 * (n - 1) + 1);
  for (long i = 2; i <= n; ++i)
    fprintf(f, "-%ld %ld 0\n%ld -%ld 0\n", i, i - 1, i, i - 1);
  fclose(f);
  return path;
}

bool Installed(const char *program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

void BM_SatPeer(benchmark::State &state, const char *program) {
  const long n = state.range(0);
  if (!Installed(program)) {
    state.SkipWithError((std::string(program) + " is not installed").c_str());
    return;
  }
  const std::string cnf = WriteCnf(n);
  if (cnf.empty()) {
    state.SkipWithError("the CNF file cannot be written");
    return;
  }
  /* both programs exit with 10 for a satisfiable problem */
  const std::string cmd = std::string(program) + " " + cnf + " >/dev/null 2>&1";
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    int rc = system(cmd.c_str());
    state.SetIterationTime(Seconds(t0));
    if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 10) {
      state.SkipWithError("the peer does not find the chain satisfiable");
      break;
    }
  }
  remove(cnf.c_str());
}

}  // namespace

BENCHMARK(BM_LogicalChain)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SatPeer, picosat, "picosat")
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SatPeer, minisat, "minisat")
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
