// Speed of instantiation at scale: a generated flowsheet (benchmarks/
// flowsheet.h) of N relations, N from 10^3 to 2*10^5, made into a simulation
// by InstantiateSimulation without a default METHOD and with relation
// compilation off. Each size is parsed once, outside the timing; each
// simulation is checked (complete, exactly N relations) and destroyed
// outside the timing too. Counters: relations per second, and the peak
// resident memory of the process per relation. The time ratio of a doubling
// of N is read from the rows of N and 2N.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "benchmarks/bench_setup.h"
#include "benchmarks/flowsheet.h"
#include "compiler/childlist.h"
#include "compiler/instance_create.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_write.h"
#include "compiler/instantiate_driver.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/parser.h"
#include "compiler/relation_bintoken.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "tests/support/sandbox.h"

namespace {

/* Once per process: the compiler, compilation off, the library. */
bool Prepare() {
  return tlm_bench::PrepareOnce({tlm_bench::FlowsheetLibrary(), nullptr, nullptr, true});
}

/* Peak resident memory of the process in bytes. */
double PeakResidentBytes() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) * 1024.0;
}

// A relation summing N variables, s = SUM[x[i] | i IN [1..N]], made into a
// simulation (N + 1 atoms and the one relation); each size is parsed once,
// outside the timing, and each simulation destroyed outside it.
std::string SumModelName(long n) { return "bench_sum_" + std::to_string(n); }

std::string SumModel(long n) {
  const std::string name = SumModelName(n);
  const std::string count = std::to_string(n);
  return "MODEL " + name + ";\n    x[1.." + count + "] IS_A fs_flow;\n" +
         "    s IS_A fs_flow;\n    total: s = SUM[x[i] | i IN [1.." + count +
         "]];\nEND " + name + ";\n";
}

/* The type of that name over the flowsheet library, its text loaded unless
 * the type is known already; NULL, with the row skipped, when the library
 * or the text does not load. */
Symbol LoadedType(benchmark::State &state, const std::string &name,
                  const std::string &text) {
  if (!Prepare()) {
    state.SkipWithError("the flowsheet library does not load");
    return nullptr;
  }
  if (!tlm_bench::EnsureType(name, [&] { return text; })) {
    state.SkipWithError(("the model " + name + " does not load").c_str());
    return nullptr;
  }
  return AddSymbol(name.c_str());
}

/* One timed instantiation of the type; the check and the destroy are not
 * timed. False, with the row skipped, when the simulation is incomplete or
 * does not hold that many relations. */
bool TimedInstantiation(benchmark::State &state, Symbol type, unsigned long relations) {
  struct Instance *sim = InstantiateSimulation(type, AddSymbol("bench"), 0, nullptr);
  state.PauseTiming();
  tlm_bench::FlowsheetCheck c = tlm_bench::CheckFlowsheet(sim);
  DestroySimulation(sim);
  const bool ok = c.has_root && c.pending == 0 && c.relations == relations;
  if (!ok) state.SkipWithError("incomplete or wrong simulation");
  state.ResumeTiming();
  return ok;
}

void BM_InstantiateLongSum(benchmark::State &state) {
  const long n = state.range(0);
  Symbol type = LoadedType(state, SumModelName(n), SumModel(n));
  if (type == nullptr) return;
  for (auto _ : state) {
    if (!TimedInstantiation(state, type, 1)) break;
  }
  state.counters["terms/s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

BENCHMARK(BM_InstantiateLongSum)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Arg(150000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond);

// The flowsheet of 20,000 relations instantiated after `before` earlier
// instantiate-and-destroy cycles of it in this process (the row's own five
// timed cycles follow): the time of a cycle must not grow with the cycles
// made before it, nor the heap left after a destroy.
void BM_InstantiateAfterCycles(benchmark::State &state) {
  static long cycles_done = 0;
  const unsigned long n = static_cast<unsigned long>(state.range(0));
  const long before = state.range(1);
  Symbol type =
      LoadedType(state, tlm_bench::FlowsheetName(n), tlm_bench::FlowsheetModel(n));
  if (type == nullptr) return;
  for (; cycles_done < before; cycles_done++) {
    DestroySimulation(InstantiateSimulation(type, AddSymbol("bench"), 0, nullptr));
  }
  for (auto _ : state) {
    cycles_done++;
    if (!TimedInstantiation(state, type, n)) break;
  }
  state.counters["heap_after_destroy"] = static_cast<double>(mallinfo2().uordblks);
}

BENCHMARK(BM_InstantiateAfterCycles)
    ->Args({20000, 0})
    ->Args({20000, 40})
    ->Args({20000, 120})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_InstantiateFlowsheet(benchmark::State &state) {
  const unsigned long n = static_cast<unsigned long>(state.range(0));
  if (!Prepare()) {
    state.SkipWithError("the flowsheet library does not load");
    return;
  }
  const std::string name = tlm_bench::FlowsheetName(n);
  if (!tlm_bench::EnsureType(name, [&] { return tlm_bench::FlowsheetModel(n); })) {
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
  if (!tlm_bench::EnsureType(name, [&] { return AtomsModel(n); })) {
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
  if (!tlm_bench::EnsureType(name, [&] { return MergeChainModel(n); })) {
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
  if (!tlm_bench::EnsureType(type, [&] { return text; })) {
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
