// Speed of the shell's look-ups at scale, on the flowsheet of
// benchmarks/flowsheet.h with 10^3 and 10^5 relations: the absolute
// qualified name of every unit's inlet.F searched with Tlm_QlfdidSearch
// (names per second), and the value text of every real atom (values per
// second), and the dimensions of every relation, first checked and then
// stored (relations per second). A search is one child look-up per step and
// a value text one display-entry look-up, so each rate at 10^5 relations
// must stay at least half its rate at 10^3. The browser's child list
// (brow_child_list) of an array of 10^4 and 10^5 real atoms in value mode,
// and of the flowsheet's array of units (at 10^4 and 10^5 relations) in
// type mode (elements per second): the answer is built in one text, so the
// rate at the larger size must stay at least half the rate at the smaller.
// The values file of the flowsheet at 10^4 and 10^5 relations, written
// with bwritevalues and read back with source through the interpreter
// (values per second), and the relation listing bgetrels of the same
// flowsheets (relations per second): a line read back is one relative
// search, so each rate at 10^5 must stay at least half its rate at 10^4.
// The simulation is made once per size, entered in the simulation list as
// sim_instantiate does, outside the timing.
//
// The probe and user data on the flowsheet of 10^4 and 10^5 relations: a
// filtered add of every real of the tree and a get of that collection
// (entries per second), invalidate then update (names searched per second),
// a snapshot saved and restored (pairs per second), and a merge of two unit
// parts between the reference steps with and without the collection held
// (the difference over the entries held is the cost per entry of the
// reference steps). Each rate at 10^5 relations must stay at least half its
// rate at 10^4.
#include <benchmark/benchmark.h>
#include <tcl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmarks/bench_setup.h"
#include "benchmarks/flowsheet.h"
#include "compiler/compiler.h"
#include "compiler/instance_create.h"
#include "compiler/instance_merge.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/instance_visit.h"
#include "compiler/instantiate_driver.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/parser.h"
#include "compiler/relation_bintoken.h"
#include "compiler/relation_query.h"
#include "compiler/symtab.h"
#include "compiler/units.h"
#include "interface/browser_children.h"
#include "interface/browser_listings.h"
#include "interface/browser_method.h"
#include "interface/browser_query.h"
#include "interface/instrefs.h"
#include "interface/probe.h"
#include "interface/qlfdid.h"
#include "interface/sim_commands.h"
#include "interface/units_dimcheck.h"
#include "interface/units_display.h"
#include "interface/userdata.h"
#include "tests/support/sandbox.h"
#include "utilities/list.h"

namespace {

/* Once per process: the compiler, compilation off, the library. */
bool Prepare() {
  return tlm_bench::PrepareOnce({tlm_bench::FlowsheetLibrary(), nullptr, nullptr, true});
}

/* One simulation of the list, remade when another size is asked for. */
struct KeptSimulation {
  unsigned long made = 0;
  struct Instance *sim = nullptr;
};

/* The simulation sim_name of the type name (loaded from make() when not in
 * the library yet) for size n, made once; NULL when it cannot be made. */
template <typename MakeText>
struct Instance *Keep(KeptSimulation *kept, unsigned long n, const std::string &name,
                      const char *sim_name, MakeText make) {
  if (kept->sim != nullptr && kept->made == n) return kept->sim;
  if (kept->sim != nullptr) {
    gl_delete(g_simulation_list, gl_search(g_simulation_list, kept->sim, Tlm_SimCmpNames),
              0);
    DestroySimulation(kept->sim);
    kept->sim = nullptr;
  }
  if (!tlm_bench::EnsureType(name, make)) return nullptr;
  kept->sim =
      InstantiateSimulation(AddSymbol(name.c_str()), AddSymbol(sim_name), 0, nullptr);
  if (kept->sim == nullptr) return nullptr;
  gl_insert_sorted(g_simulation_list, kept->sim, Tlm_SimCmpNames);
  kept->made = n;
  return kept->sim;
}

/* The simulation "fs" of the flowsheet of n relations on the list. */
struct Instance *Flowsheet(unsigned long n) {
  static KeptSimulation kept;
  return Keep(&kept, n, tlm_bench::FlowsheetName(n), "fs",
              [&] { return tlm_bench::FlowsheetModel(n); });
}

/* The flowsheet of the benchmark's first argument; NULL after the skip
 * when it cannot be made. */
struct Instance *FlowsheetOf(benchmark::State &state) {
  struct Instance *sim =
      Prepare() ? Flowsheet(static_cast<unsigned long>(state.range(0))) : nullptr;
  if (sim == nullptr) state.SkipWithError("the flowsheet cannot be made");
  return sim;
}

void BM_QlfdidSearch(benchmark::State &state) {
  const unsigned long n = static_cast<unsigned long>(state.range(0));
  if (FlowsheetOf(state) == nullptr) return;
  std::vector<std::string> names;
  for (unsigned long u = 1; u <= n / tlm_bench::kFlowsheetUnitRelations; u++) {
    names.push_back("fs.u[" + std::to_string(u) + "].inlet.F");
  }
  for (auto _ : state) {
    for (const std::string &name : names) {
      if (Tlm_QlfdidSearch(name.c_str(), 0) != 0) {
        state.SkipWithError(("not found: " + name).c_str());
        return;
      }
      benchmark::DoNotOptimize(g_search_inst);
    }
  }
  state.counters["names/s"] = benchmark::Counter(
      static_cast<double>(names.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

BENCHMARK(BM_QlfdidSearch)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

/* The value text of every real atom of the flowsheet, in the fundamental
 * display units (second argument 0) or with a user display unit set for
 * the flows (1). */
void BM_UnitValue(benchmark::State &state) {
  struct Instance *sim = FlowsheetOf(state);
  if (sim == nullptr) return;
  std::vector<struct Instance *> atoms;
  VisitInstanceTreeWithData(
      GetSimulationRoot(sim),
      [](struct Instance *i, void *data) {
        if (InstanceKindOf(i) == REAL_ATOM_INST)
          static_cast<std::vector<struct Instance *> *>(data)->push_back(i);
      },
      0, 0, &atoms);
  UnitDisplayEntry *flow = Unit_FindDisplayEntry(RealAtomDims(atoms.front()));
  unsigned long pos = 0;
  int error = 0;
  flow->user = state.range(1) != 0 ? FindOrDefineUnits("kg/s", &pos, &error) : nullptr;
  for (auto _ : state) {
    for (struct Instance *i : atoms) benchmark::DoNotOptimize(Tlm_UnitValue(i));
  }
  flow->user = nullptr;
  state.counters["values/s"] = benchmark::Counter(
      static_cast<double>(atoms.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

BENCHMARK(BM_UnitValue)
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Args({1000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

/* Unit_FindRelDimen of every relation of the flowsheet: the first check
 * (second argument 0, on a fresh simulation each iteration, outside the
 * timing) or the stored answer (1). */
void BM_FindRelDimen(benchmark::State &state) {
  struct Instance *sim = FlowsheetOf(state);
  if (sim == nullptr) return;
  const int saved_verify = Unit_GetDimVerify();
  Unit_SetDimVerify(0);
  std::vector<struct Instance *> rels;
  VisitInstanceTreeWithData(
      GetSimulationRoot(sim),
      [](struct Instance *i, void *data) {
        if (InstanceKindOf(i) == REL_INST)
          static_cast<std::vector<struct Instance *> *>(data)->push_back(i);
      },
      0, 0, &rels);
  const bool stored = state.range(1) != 0;
  for (struct Instance *r : rels) Unit_FindRelDimen(r);
  for (auto _ : state) {
    if (!stored) {
      state.PauseTiming();
      for (struct Instance *r : rels) {
        int form = 0;
        SetRelationDim(GetInstanceRelation(r, &form), WildDimension());
      }
      state.ResumeTiming();
    }
    for (struct Instance *r : rels) benchmark::DoNotOptimize(Unit_FindRelDimen(r));
  }
  Unit_SetDimVerify(saved_verify);
  state.counters["relations/s"] = benchmark::Counter(
      static_cast<double>(rels.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

BENCHMARK(BM_FindRelDimen)
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Args({1000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

/* The simulation "ba" of a model holding r[1..n], real atoms with units. */
struct Instance *AtomArray(unsigned long n) {
  static KeptSimulation kept;
  const std::string name = "atom_array_" + std::to_string(n);
  return Keep(&kept, n, name, "ba", [&] {
    return "MODEL " + name + ";\n    r[1.." + std::to_string(n) +
           "] IS_A fs_flow;\nEND " + name + ";\n";
  });
}

/* brow_child_list current all of an array: the atoms r of the generated
 * model in value mode (second argument 0), or the flowsheet's units u in
 * type mode (1; the first argument is then the flowsheet's relations). */
void BM_BrowChildList(benchmark::State &state) {
  const unsigned long n = static_cast<unsigned long>(state.range(0));
  const bool units = state.range(1) != 0;
  struct Instance *sim = nullptr;
  if (Prepare()) sim = units ? Flowsheet(n) : AtomArray(n);
  if (sim == nullptr) {
    state.SkipWithError("the simulation cannot be made");
    return;
  }
  struct Instance *array =
      ChildByChar(GetSimulationRoot(sim), AddSymbol(units ? "u" : "r"));
  const unsigned long elements = NumberChildren(array);
  Tcl_Interp *interp = Tcl_CreateInterp();
  const char *argv[] = {"brow_child_list",        "current", "all",
                        units ? "TYPE" : "VALUE", "ATOMS",   nullptr};
  g_curinst = array;
  for (auto _ : state) {
    Tlm_BrowChildListCmd(nullptr, interp, 5, argv);
    benchmark::DoNotOptimize(Tcl_GetStringResult(interp));
    Tcl_ResetResult(interp);
  }
  g_curinst = nullptr;
  g_brow_show_value = 0;
  Tcl_DeleteInterp(interp);
  state.counters["elements/s"] = benchmark::Counter(
      static_cast<double>(elements) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

BENCHMARK(BM_BrowChildList)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

/* One interpreter for the command handlers, made once. */
Tcl_Interp *Interp() {
  static Tcl_Interp *interp = Tcl_CreateInterp();
  return interp;
}

/* Runs a command handler on the words; its code. */
int Call(Tcl_CmdProc *proc, std::vector<const char *> words) {
  return proc(nullptr, Interp(), static_cast<int>(words.size()), words.data());
}

/* Collection 0 made empty (the only collection). */
void FreshCollection() {
  Tlm_ProbeDestroyAll();
  Call(Tlm_ProbeCmd, {"__probe", "expand"});
}

/* A filtered add of every real atom of the flowsheet into collection 0; the
 * number of entries it holds then. */
unsigned long AddEveryReal() {
  Call(Tlm_ProbeCmd, {"__probe", "add", "0", "fs", "0", "0", "0", "0", "1", "0",
                      "0",       "0",   "0", "0",  "0", "0", "0", "0", "0", "0"});
  Call(Tlm_ProbeCmd, {"__probe", "size", "0"});
  return std::strtoul(Tcl_GetStringResult(Interp()), nullptr, 10);
}

void SetRate(benchmark::State &state, const char *name, unsigned long per_iteration) {
  state.counters[name] = benchmark::Counter(
      static_cast<double>(per_iteration) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_ProbeAddFiltered(benchmark::State &state) {
  if (FlowsheetOf(state) == nullptr) return;
  unsigned long entries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FreshCollection();
    state.ResumeTiming();
    entries = AddEveryReal();
  }
  Tlm_ProbeDestroyAll();
  SetRate(state, "entries/s", entries);
}

BENCHMARK(BM_ProbeAddFiltered)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ProbeGet(benchmark::State &state) {
  if (FlowsheetOf(state) == nullptr) return;
  FreshCollection();
  const unsigned long entries = AddEveryReal();
  for (auto _ : state) {
    if (Call(Tlm_ProbeCmd, {"__probe", "get", "0"}) != TCL_OK) {
      state.SkipWithError("get failed");
      break;
    }
  }
  Tcl_ResetResult(Interp());
  Tlm_ProbeDestroyAll();
  SetRate(state, "entries/s", entries);
}

BENCHMARK(BM_ProbeGet)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ProbeUpdate(benchmark::State &state) {
  if (FlowsheetOf(state) == nullptr) return;
  FreshCollection();
  const unsigned long entries = AddEveryReal();
  for (auto _ : state) {
    Call(Tlm_ProbeCmd, {"__probe", "invalidate"});
    Call(Tlm_ProbeCmd, {"__probe", "update"});
  }
  Tlm_ProbeDestroyAll();
  SetRate(state, "names/s", entries);
}

BENCHMARK(BM_ProbeUpdate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_UserDataSaveRestore(benchmark::State &state) {
  if (FlowsheetOf(state) == nullptr) return;
  unsigned long pairs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    UserData_DestroyAll();
    Tlm_QlfdidSearch("fs", 0);
    state.ResumeTiming();
    Call(Tlm_UserDataSaveCmd, {"__userdata_save", "search", "snap"});
    if (Call(Tlm_UserDataRestoreCmd, {"__userdata_restore", "snap"}) != TCL_OK) {
      state.SkipWithError("restore failed");
      break;
    }
    pairs = UserDataLookup("snap")->pairs.size();
  }
  UserData_DestroyAll();
  SetRate(state, "pairs/s", pairs);
}

BENCHMARK(BM_UserDataSaveRestore)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/* A merge of the heat rates of two units not merged before, between the
 * reference steps, with nothing held (second argument 0), every real held
 * in a probe collection (1) or in a snapshot (2). */
void BM_TreeChangeWithProbes(benchmark::State &state) {
  const unsigned long n = static_cast<unsigned long>(state.range(0));
  if (FlowsheetOf(state) == nullptr) return;
  FreshCollection();
  UserData_DestroyAll();
  unsigned long entries = 0;
  if (state.range(1) == 1) entries = AddEveryReal();
  if (state.range(1) == 2) {
    Tlm_QlfdidSearch("fs", 0);
    Call(Tlm_UserDataSaveCmd, {"__userdata_save", "search", "snap"});
    entries = UserDataLookup("snap")->pairs.size();
  }
  static unsigned long next_unit[2] = {1, 1}; /* per size: 10^4, 10^5 */
  unsigned long &unit = next_unit[n >= 100000 ? 1 : 0];
  const unsigned long units = n / tlm_bench::kFlowsheetUnitRelations;
  for (auto _ : state) {
    if (unit + 1 > units) {
      state.SkipWithError("no unmerged units left");
      break;
    }
    const std::string a = "fs.u[" + std::to_string(unit) + "].Q";
    const std::string b = "fs.u[" + std::to_string(unit + 1) + "].Q";
    unit += 2;
    struct Instance *i1 = Tlm_QlfdidSearch(a.c_str(), 0) == 0 ? g_search_inst : nullptr;
    struct Instance *i2 = Tlm_QlfdidSearch(b.c_str(), 0) == 0 ? g_search_inst : nullptr;
    Tlm_RefsSaveNames(nullptr);
    struct Instance *kept =
        i1 != nullptr && i2 != nullptr ? MergeInstances(i1, i2) : nullptr;
    if (kept != nullptr) PostMergeRefineCliques(kept);
    Tlm_RefsRestoreNames();
    if (kept == nullptr) {
      state.SkipWithError("the merge was refused");
      break;
    }
  }
  Tlm_ProbeDestroyAll();
  UserData_DestroyAll();
  state.counters["entries"] = static_cast<double>(entries);
}

BENCHMARK(BM_TreeChangeWithProbes)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

/* The number of lines of the file at path, minus its first. */
unsigned long ValueLines(const char *path) {
  FILE *f = fopen(path, "r");
  if (f == nullptr) return 0;
  unsigned long lines = 0;
  for (int c = fgetc(f); c != EOF; c = fgetc(f)) lines += c == '\n';
  fclose(f);
  return lines > 0 ? lines - 1 : 0;
}

/* bwritevalues of the flowsheet's root (second argument 0) or source of
 * the file it wrote (1), through an interpreter that knows qlfdid and
 * qassgn3. */
void BM_Values(benchmark::State &state, bool source) {
  const unsigned long n = static_cast<unsigned long>(state.range(0));
  struct Instance *sim = Prepare() ? Flowsheet(n) : nullptr;
  if (sim == nullptr) {
    state.SkipWithError("the flowsheet cannot be made");
    return;
  }
  char path[] = "/tmp/tlm_bench_values_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no scratch file");
    return;
  }
  close(fd);
  Tcl_Interp *interp = Tcl_CreateInterp();
  Tcl_CreateCommand(interp, "qlfdid", Tlm_BrowQlfdidSearchCmd, nullptr, nullptr);
  Tcl_CreateCommand(interp, "qassgn3", Tlm_QuickRelAssignCmd, nullptr, nullptr);
  g_curinst = GetSimulationRoot(sim);
  const char *argv[] = {"bwritevalues", path, "qassgn3 {", "current", "x", nullptr};
  Tlm_BrowWriteValuesCmd(nullptr, interp, 5, argv);
  const unsigned long values = ValueLines(path);
  const std::string script = std::string("source ") + path;
  for (auto _ : state) {
    if (source) {
      if (Tcl_Eval(interp, script.c_str()) != TCL_OK) {
        state.SkipWithError(Tcl_GetStringResult(interp));
        break;
      }
    } else {
      Tlm_BrowWriteValuesCmd(nullptr, interp, 5, argv);
    }
  }
  g_curinst = nullptr;
  g_search_inst = nullptr;
  g_search_inst_saved = nullptr;
  Tcl_DeleteInterp(interp);
  remove(path);
  state.counters["values/s"] = benchmark::Counter(
      static_cast<double>(values) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_WriteValues(benchmark::State &state) { BM_Values(state, false); }
void BM_SourceValues(benchmark::State &state) { BM_Values(state, true); }

BENCHMARK(BM_WriteValues)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceValues)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/* bgetrels current of the flowsheet's root. */
void BM_GetRels(benchmark::State &state) {
  const unsigned long n = static_cast<unsigned long>(state.range(0));
  struct Instance *sim = Prepare() ? Flowsheet(n) : nullptr;
  if (sim == nullptr) {
    state.SkipWithError("the flowsheet cannot be made");
    return;
  }
  Tcl_Interp *interp = Tcl_CreateInterp();
  g_curinst = GetSimulationRoot(sim);
  const char *argv[] = {"bgetrels", "current", nullptr};
  for (auto _ : state) {
    Tlm_BrowGetRelsCmd(nullptr, interp, 2, argv);
    benchmark::DoNotOptimize(Tcl_GetStringResult(interp));
    Tcl_ResetResult(interp);
  }
  g_curinst = nullptr;
  Tcl_DeleteInterp(interp);
  state.counters["relations/s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

BENCHMARK(BM_GetRels)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
