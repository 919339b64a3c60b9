// Speed of building solver systems: the generated flowsheet (benchmarks/
// flowsheet.h) in its solver form, of N relations for N = 10^4, 10^5 and
// 2*10^5. Each size is parsed once. BM_Instantiate times the instantiation
// (compilation off, no default METHOD). BM_SystemBuild makes the simulation
// once outside the timing (and times that instantiation on its own), then
// times system_build per iteration; BM_SystemDestroy times system_destroy;
// BM_SystemPartition times slv_block_partition on a system built outside
// the timing, its report lines sent to a discarded stream. Each system is
// checked outside the timing to list N relations, and each partition to
// leave solver indices equal to positions and blocks tiling 0..rank-1.
// Counters: relations per second, and the build's (build plus partition's)
// time as a fraction of the instantiation of the same model in the same
// run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "benchmarks/bench_setup.h"
#include "benchmarks/flowsheet.h"
#include "compiler/instance_create.h"
#include "compiler/instance_query.h"
#include "compiler/instantiate_driver.h"
#include "compiler/library.h"
#include "compiler/parser.h"
#include "compiler/relation_bintoken.h"
#include "compiler/symtab.h"
#include "solver/slv_analyze.h"
#include "solver/slv_block.h"
#include "solver/slv_system.h"
#include "tests/support/sandbox.h"
#include "utilities/env.h"
#include "utilities/print.h"

#ifndef TLM_MODELS_DIR
#error "TLM_MODELS_DIR must name the project's models folder"
#endif

namespace {

using Clock = std::chrono::steady_clock;

/* Once per process: the compiler, the model search path, compilation off,
 * the library. */
bool Prepare() {
  return tlm_bench::PrepareOnce(
      {tlm_bench::FlowsheetSolverLibrary(), nullptr, TLM_MODELS_DIR, true});
}

/* The flowsheet type of n relations, parsed on first use; NULL when it
 * does not load. */
Symbol Flowsheet(unsigned long n) {
  const std::string name = tlm_bench::FlowsheetName(n);
  if (!tlm_bench::EnsureType(name, [&] { return tlm_bench::FlowsheetModel(n); }))
    return nullptr;
  return AddSymbol(name.c_str());
}

void BM_Instantiate(benchmark::State &state) {
  const unsigned long n = static_cast<unsigned long>(state.range(0));
  Symbol type = Prepare() ? Flowsheet(n) : nullptr;
  if (type == nullptr) {
    state.SkipWithError("the flowsheet does not load");
    return;
  }
  for (auto _ : state) {
    struct Instance *sim = InstantiateSimulation(type, AddSymbol("bench"), 0, nullptr);
    state.PauseTiming();
    DestroySimulation(sim);
    state.ResumeTiming();
  }
  state.counters["relations/s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

/* The simulation of n relations, made and timed (seconds) outside the
 * benchmark's timing. */
struct Made {
  struct Instance *sim = nullptr;
  double seconds = 0.0;
};

Made MakeSimulation(unsigned long n) {
  Made m;
  Symbol type = Prepare() ? Flowsheet(n) : nullptr;
  if (type == nullptr) return m;
  Clock::time_point t0 = Clock::now();
  m.sim = InstantiateSimulation(type, AddSymbol("bench"), 0, nullptr);
  m.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  return m;
}

void BM_SystemBuild(benchmark::State &state) {
  const unsigned long n = static_cast<unsigned long>(state.range(0));
  Made m = MakeSimulation(n);
  if (m.sim == nullptr) {
    state.SkipWithError("the flowsheet does not instantiate");
    return;
  }
  struct Instance *root = GetSimulationRoot(m.sim);
  double built = 0.0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    slv_system_t sys = system_build(root);
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(seconds);
    built += seconds;
    bool right =
        sys != nullptr && slv_get_num_master_rels(sys) == static_cast<int32_t>(n);
    system_destroy(sys);
    if (!right) {
      state.SkipWithError("the system does not list every relation");
      break;
    }
  }
  DestroySimulation(m.sim);
  analyze_release_ipbuf();
  double iterations = static_cast<double>(state.iterations());
  state.counters["relations/s"] = benchmark::Counter(static_cast<double>(n) * iterations,
                                                     benchmark::Counter::kIsRate);
  state.counters["of_instantiation"] = built / iterations / m.seconds;
}

void BM_SystemDestroy(benchmark::State &state) {
  const unsigned long n = static_cast<unsigned long>(state.range(0));
  Made m = MakeSimulation(n);
  if (m.sim == nullptr) {
    state.SkipWithError("the flowsheet does not instantiate");
    return;
  }
  struct Instance *root = GetSimulationRoot(m.sim);
  for (auto _ : state) {
    slv_system_t sys = system_build(root);
    if (sys == nullptr || slv_get_num_master_rels(sys) != static_cast<int32_t>(n)) {
      system_destroy(sys);
      state.SkipWithError("the system does not list every relation");
      break;
    }
    Clock::time_point t0 = Clock::now();
    system_destroy(sys);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  DestroySimulation(m.sim);
  analyze_release_ipbuf();
  state.counters["relations/s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

/* Whether every solver index is its list position and the blocks tile
 * 0..rank-1 on the diagonal. */
bool PartitionIsSound(slv_system_t sys) {
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  for (int32_t i = 0; i < slv_get_num_solvers_vars(sys); ++i)
    if (var_sindex(vars[i]) != i) return false;
  slv_rel_t **rels = slv_get_solvers_rel_list(sys);
  for (int32_t i = 0; i < slv_get_num_solvers_rels(sys); ++i)
    if (rel_sindex(rels[i]) != i) return false;
  const slv_block_info_t *bi = slv_get_solvers_blocks(sys);
  int32_t next = 0;
  for (int32_t k = 0; k < bi->nblocks; ++k) {
    const mtx_region_t &r = bi->block[k];
    if (r.row.low != next || r.col.low != next || r.col.high != r.row.high) return false;
    next = r.row.high + 1;
  }
  return bi->nblocks > 0 && next == bi->rank;
}

void BM_SystemPartition(benchmark::State &state) {
  const unsigned long n = static_cast<unsigned long>(state.range(0));
  Made m = MakeSimulation(n);
  if (m.sim == nullptr) {
    state.SkipWithError("the flowsheet does not instantiate");
    return;
  }
  struct Instance *root = GetSimulationRoot(m.sim);
  FILE *discard = fopen("/dev/null", "w");
  double built_and_partitioned = 0.0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    slv_system_t sys = system_build(root);
    double build = std::chrono::duration<double>(Clock::now() - t0).count();
    if (sys == nullptr || slv_get_num_master_rels(sys) != static_cast<int32_t>(n)) {
      system_destroy(sys);
      state.SkipWithError("the system does not list every relation");
      break;
    }
    FILE *err = g_error_stream;
    g_error_stream = discard;
    t0 = Clock::now();
    int result = slv_block_partition(sys, 0);
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    g_error_stream = err;
    state.SetIterationTime(seconds);
    built_and_partitioned += build + seconds;
    bool sound = result == 0 && PartitionIsSound(sys);
    system_destroy(sys);
    if (!sound) {
      state.SkipWithError("the partition is not sound");
      break;
    }
  }
  fclose(discard);
  DestroySimulation(m.sim);
  analyze_release_ipbuf();
  double iterations = static_cast<double>(state.iterations());
  state.counters["relations/s"] = benchmark::Counter(static_cast<double>(n) * iterations,
                                                     benchmark::Counter::kIsRate);
  state.counters["build_partition_of_instantiation"] =
      built_and_partitioned / iterations / m.seconds;
}

BENCHMARK(BM_Instantiate)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SystemBuild)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(200000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// A destruction takes a small part of a build, which each iteration also
// makes: a fixed number of iterations keeps the row short.
BENCHMARK(BM_SystemDestroy)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(200000)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Each iteration also builds and destroys a system outside the timing: a
// fixed number of iterations keeps the row short.
BENCHMARK(BM_SystemPartition)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(200000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
