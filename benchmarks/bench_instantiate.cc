// Speed of instantiation at scale: a generated flowsheet (benchmarks/
// flowsheet.h) of N relations, N from 10^3 to 2*10^5, made into a simulation
// by InstantiateSimulation without a default METHOD and with relation
// compilation off. Each size is parsed once, outside the timing; each
// simulation is checked (complete, exactly N relations) and destroyed
// outside the timing too. Counters: relations per second, and the peak
// resident memory of the process per relation. The time ratio of a doubling
// of N is read from the rows of N and 2N.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "benchmarks/flowsheet.h"
#include "compiler/instance_create.h"
#include "compiler/instance_write.h"
#include "compiler/instantiate_driver.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/parser.h"
#include "compiler/relation_bintoken.h"
#include "compiler/symtab.h"
#include "tests/support/sandbox.h"

namespace {

/* Parses the text as a string module; false when it does not load. */
bool Load(const std::string &text) {
  return Tlm_LoadModelString(text.c_str(), "bench", nullptr, nullptr) == LOAD_PARSED;
}

/* Once per process: the compiler, compilation off, the library. */
bool Prepare() {
  static int state = 0;
  if (state != 0) return state > 0;
  state = -1;
  if (!tlm_sandbox::Enter("tlm_bench", getenv("TLM_BENCH_MESSAGES") != nullptr))
    return false;
  BinTokenSetOptions(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
  if (!Load(tlm_bench::FlowsheetLibrary())) return false;
  state = 1;
  return true;
}

/* Peak resident memory of the process in bytes. */
double PeakResidentBytes() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) * 1024.0;
}

void BM_InstantiateFlowsheet(benchmark::State &state) {
  const unsigned long n = static_cast<unsigned long>(state.range(0));
  if (!Prepare()) {
    state.SkipWithError("the flowsheet library does not load");
    return;
  }
  const std::string name = tlm_bench::FlowsheetName(n);
  if (FindType(AddSymbol(name.c_str())) == nullptr &&
      !Load(tlm_bench::FlowsheetModel(n))) {
    state.SkipWithError("the flowsheet does not load");
    return;
  }
  Symbol type = AddSymbol(name.c_str());
  Symbol sim_name = AddSymbol("bench");
  for (auto _ : state) {
    struct Instance *sim = InstantiateSimulation(type, sim_name, 0, nullptr);
    state.PauseTiming();
    tlm_bench::FlowsheetCheck c = tlm_bench::CheckFlowsheet(sim);
    DestroySimulation(sim);
    if (!c.has_root || c.pending != 0 || c.relations != n) {
      state.SkipWithError(
          ("incomplete or wrong simulation: " + std::to_string(c.pending) + " pending, " +
           std::to_string(c.relations) + " relations")
              .c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.counters["relations/s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["peak_rss/rel"] = PeakResidentBytes() / static_cast<double>(n);
}

BENCHMARK(BM_InstantiateFlowsheet)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

/* run_model's writer: "name = value" for every atom of a simulation of N
 * atoms, half of them the elements of one array, half in N/4 small models
 * whose two first atoms are merged (so that names of equal length compete),
 * written to /dev/null. The simulation is made once per size, outside the
 * timing. Counter: atoms written per second. */
std::string AtomsModel(unsigned long n) {
  const std::string k = std::to_string(n);
  return "MODEL bench_atoms_pair;\n    a IS_A fs_flow;\n    b IS_A fs_flow;\n"
         "    c IS_A fs_flow;\n    a, b ARE_THE_SAME;\nEND bench_atoms_pair;\n"
         "MODEL bench_atoms_" +
         k + ";\n    x[1.." + std::to_string(n / 2) + "] IS_A fs_flow;\n    p[1.." +
         std::to_string(n / 4) + "] IS_A bench_atoms_pair;\nEND bench_atoms_" + k + ";\n";
}

void BM_WriteAtomValues(benchmark::State &state) {
  const unsigned long n = static_cast<unsigned long>(state.range(0));
  if (!Prepare()) {
    state.SkipWithError("the flowsheet library does not load");
    return;
  }
  const std::string name = "bench_atoms_" + std::to_string(n);
  if (FindType(AddSymbol(name.c_str())) == nullptr && !Load(AtomsModel(n))) {
    state.SkipWithError("the model of atoms does not load");
    return;
  }
  struct Instance *sim =
      InstantiateSimulation(AddSymbol(name.c_str()), AddSymbol("bench"), 0, nullptr);
  FILE *out = fopen("/dev/null", "w");
  if (sim == nullptr || out == nullptr) {
    if (sim != nullptr) DestroySimulation(sim);
    if (out != nullptr) fclose(out);
    state.SkipWithError("no simulation of the model of atoms");
    return;
  }
  for (auto _ : state) WriteAtomValues(out, GetSimulationRoot(sim));
  fclose(out);
  DestroySimulation(sim);
  state.counters["atoms/s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

BENCHMARK(BM_WriteAtomValues)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Arg(160000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
