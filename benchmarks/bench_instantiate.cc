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
#include "compiler/childlist.h"
#include "compiler/instance_create.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instantiate_driver.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/parser.h"
#include "compiler/relation_bintoken.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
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

/* ---- A merge chain and a big clique ---- */

/* x[1..n] merged into one atom by a chain of ARE_THE_SAME in a FOR, and
 * y[1..n] made one clique by ARE_ALIKE. */
std::string MergeChainModel(unsigned long n) {
  const std::string size = std::to_string(n);
  return "MODEL merge_chain_" + size + ";\n    x[1.." + size +
         "] IS_A fs_flow;\n    y[1.." + size + "] IS_A fs_flow;\n    FOR i IN [1.." +
         std::to_string(n - 1) +
         "] CREATE\n        x[i], x[i+1] ARE_THE_SAME;\n    END FOR;\n    y[1.." + size +
         "] ARE_ALIKE;\nEND merge_chain_" + size + ";\n";
}

/* The child of a model by name, NULL when none. */
struct Instance *NamedChild(struct Instance *model, const char *name) {
  unsigned long pos =
      ChildListPos(GetChildList(InstanceTypeDesc(model)), AddSymbol(name));
  return pos != 0 ? InstanceChild(model, pos) : nullptr;
}

/* Whether the simulation holds one x under every subscript and one clique
 * of all of y. */
bool MergedAndAlike(struct Instance *sim, unsigned long n) {
  struct Instance *root = sim != nullptr ? GetSimulationRoot(sim) : nullptr;
  if (root == nullptr || NumberPendingInstances(root) != 0) return false;
  struct Instance *x = NamedChild(root, "x");
  struct Instance *y = NamedChild(root, "y");
  if (x == nullptr || y == nullptr || NumberChildren(x) != n || NumberChildren(y) != n)
    return false;
  if (InstanceChild(x, 1) != InstanceChild(x, n)) return false;
  struct Instance *first = InstanceChild(y, 1);
  unsigned long members = 0;
  struct Instance *m = first;
  do {
    members++;
    m = NextCliqueMember(m);
  } while (m != first && members <= n);
  return members == n;
}

/* Instantiation and destruction of the model: both merge and walk the
 * clique and the array of the chain. */
void BM_MergeChainAndClique(benchmark::State &state) {
  const unsigned long n = static_cast<unsigned long>(state.range(0));
  if (!Prepare()) {
    state.SkipWithError("the library does not load");
    return;
  }
  const std::string name = "merge_chain_" + std::to_string(n);
  if (FindType(AddSymbol(name.c_str())) == nullptr &&
      (!Load(MergeChainModel(n)) || FindType(AddSymbol(name.c_str())) == nullptr)) {
    state.SkipWithError("the model does not load");
    return;
  }
  Symbol type = AddSymbol(name.c_str());
  Symbol sim_name = AddSymbol("bench");
  for (auto _ : state) {
    struct Instance *sim = InstantiateSimulation(type, sim_name, 0, nullptr);
    state.PauseTiming();
    bool right = MergedAndAlike(sim, n);
    state.ResumeTiming();
    DestroySimulation(sim);
    if (!right) {
      state.SkipWithError("incomplete or wrong simulation");
      break;
    }
  }
  state.counters["members/s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

BENCHMARK(BM_MergeChainAndClique)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Arg(160000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
