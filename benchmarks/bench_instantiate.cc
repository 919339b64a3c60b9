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
  int status = 0;
  if (Tlm_OpenStringModule(text.c_str(), &status, "bench") == nullptr) return false;
  int result = zz_parse();
  while (Tlm_CurrentModule() != nullptr) Tlm_CloseCurrentModule();
  return result == 0;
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

/* ---- Deep and shared trees: an array of N subscripts, a chain of N model
 * types with a default at every level, and N models sharing parameters
 * along a chain. Each text is parsed once outside the timing; the time is
 * the whole instantiation (every level made, expanded, defaulted) and the
 * destruction. ---- */

std::string DeepArrayModel(long n) {
  std::string text = "MODEL deep_array_" + std::to_string(n) + ";\n    x";
  for (long k = 0; k < n; k++) text += "[1..1]";
  return text + " IS_A real;\nEND deep_array_" + std::to_string(n) + ";\n";
}

std::string ModelChain(long n) {
  std::string p = "chain_" + std::to_string(n) + "_";
  std::string text =
      "MODEL " + p + "0;\n    y IS_A real;\n    y := 1.0;\nEND " + p + "0;\n";
  for (long k = 1; k <= n; k++) {
    std::string m = p + std::to_string(k);
    text += "MODEL " + m + ";\n    c IS_A " + p + std::to_string(k - 1) +
            ";\n    y IS_A real;\n    y := 2.0;\nEND " + m + ";\n";
  }
  return text;
}

std::string SharedChain(long n) {
  std::string p = "web_" + std::to_string(n);
  std::string text = "MODEL " + p + "_nb;\n    y IS_A real;\n    y := 1.0;\nEND " + p +
                     "_nb;\nMODEL " + p + "_lk(a WILL_BE " + p + "_nb; b WILL_BE " + p +
                     "_nb;) REFINES " + p + "_nb;\nEND " + p + "_lk;\nMODEL " + p +
                     ";\n    n0 IS_A " + p + "_nb;\n    n1 IS_A " + p + "_nb;\n";
  for (long k = 2; k < n; k++) {
    text += "    n" + std::to_string(k) + " IS_A " + p + "_lk(n" + std::to_string(k - 1) +
            ", n" + std::to_string(k - 2) + ");\n";
  }
  return text + "END " + p + ";\n";
}

/* Times InstantiateSimulation and DestroySimulation of the type the text
 * defines, parsed at the first run of each size. */
void InstantiateDeep(benchmark::State &state, const std::string &type,
                     const std::string &text) {
  if (!Prepare()) {
    state.SkipWithError("the flowsheet library does not load");
    return;
  }
  if (FindType(AddSymbol(type.c_str())) == nullptr && !Load(text)) {
    state.SkipWithError("the model does not load");
    return;
  }
  Symbol sym = AddSymbol(type.c_str());
  Symbol sim_name = AddSymbol("bench");
  for (auto _ : state) {
    struct Instance *sim = InstantiateSimulation(sym, sim_name, 0, nullptr);
    if (sim == nullptr) {
      state.SkipWithError("no simulation");
      break;
    }
    DestroySimulation(sim);
  }
  state.counters["levels/s"] = benchmark::Counter(
      static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_InstantiateDeepArray(benchmark::State &state) {
  long n = state.range(0);
  InstantiateDeep(state, "deep_array_" + std::to_string(n), DeepArrayModel(n));
}

void BM_InstantiateModelChain(benchmark::State &state) {
  long n = state.range(0);
  InstantiateDeep(state, "chain_" + std::to_string(n) + "_" + std::to_string(n),
                  ModelChain(n));
}

void BM_InstantiateSharedParameters(benchmark::State &state) {
  long n = state.range(0);
  InstantiateDeep(state, "web_" + std::to_string(n), SharedChain(n));
}

BENCHMARK(BM_InstantiateDeepArray)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstantiateModelChain)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstantiateSharedParameters)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
