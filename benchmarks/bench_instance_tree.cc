// Speed of the instance tree: a tree of about 10^5 and of about 10^6 nodes
// (a model holding a two-level array of parts of four atoms each) is made
// through the constructors and links, copied with CopyInstance, and both
// trees are destroyed. Nodes per second of each step at both sizes; equal
// rates at both sizes show that the cost is linear.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "benchmarks/bench_setup.h"
#include "compiler/childlist.h"
#include "compiler/instance_array.h"
#include "compiler/instance_copy.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_visit.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/parser.h"
#include "compiler/setinst.h"
#include "compiler/typedesc.h"
#include "tests/support/sandbox.h"

namespace {

const char *const kTypes = R"(
ATOM len REFINES real DIMENSION L DEFAULT 1.0 {meter};
    lower IS_A real;
    upper IS_A real;
    lower := 0.0;
    upper := 10.0;
END len;
ATOM on_off REFINES boolean DEFAULT FALSE;
END on_off;
ATOM counter REFINES integer DEFAULT 0;
END counter;
MODEL part;
    x IS_A len;
    y IS_A len;
    f IS_A on_off;
    n IS_A counter;
END part;
MODEL plant;
    parts[1..2] IS_A part;
END plant;
)";

constexpr long kColumns = 100;  // parts per row
constexpr long kPerPart = 5;    // the part and its four atoms

bool Prepare() { return tlm_bench::PrepareTypes(kTypes, "plant"); }

TypeDescription *Type(const char *name) { return FindType(AddSymbol(name)); }

/* Fills one part with its four atoms. */
void FillPart(Instance *part) {
  static const char *const names[] = {"x", "y", "f", "n"};
  static TypeDescription *types[4];
  static unsigned long slots[4];
  if (types[0] == nullptr) {
    ChildList *cl = GetChildList(InstanceTypeDesc(part));
    for (int k = 0; k < 4; k++) {
      slots[k] = ChildListPos(cl, AddSymbol(names[k]));
      types[k] = ChildListTypeDesc(cl, slots[k]);
    }
  }
  LinkToParentByPos(part, CreateRealInstance(types[0]), slots[0]);
  LinkToParentByPos(part, CreateRealInstance(types[1]), slots[1]);
  LinkToParentByPos(part, CreateBooleanInstance(types[2]), slots[2]);
  LinkToParentByPos(part, CreateIntegerInstance(types[3]), slots[3]);
}

/* The tree of rows x kColumns parts below a plant. */
Instance *MakeTree(long rows) {
  Instance *plant = CreateModelInstance(Type("plant"));
  gl_list_t indices = gl_create(2);
  gl_append(indices, CreateIndexType(nullptr, 1));
  gl_append(indices, CreateIndexType(nullptr, 1));
  TypeDescription *at = CreateArrayTypeDesc(nullptr, Type("part"), 0, 0, 0, 0, indices);
  Instance *arr = CreateArrayInstance(at, 1);
  LinkToParentByPos(plant, arr,
                    ChildListPos(GetChildList(Type("plant")), AddSymbol("parts")));
  SetInstValue *r = CreateEmptySet();
  InsertIntegerRange(r, 1, rows);
  SetInstValue *c = CreateEmptySet();
  InsertIntegerRange(c, 1, kColumns);
  ExpandArray(arr, 1, r, nullptr, nullptr, nullptr);
  ExpandArray(arr, 2, c, nullptr, nullptr, nullptr);
  DestroySet(r);
  DestroySet(c);
  ClearPendingList();  // nothing compiles the parts here
  ArrayVisitLocalLeaves(arr, FillPart);
  return plant;
}

double Seconds(std::chrono::steady_clock::time_point a,
               std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_InstanceTree(benchmark::State &state) {
  if (!Prepare()) {
    state.SkipWithError("the benchmark types did not parse");
    return;
  }
  const long nodes_wanted = state.range(0);
  const long rows = nodes_wanted / (kColumns * kPerPart);
  const double nodes = static_cast<double>(rows * kColumns * kPerPart + rows + 2);
  double create = 0, copy = 0, destroy = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    Instance *tree = MakeTree(rows);
    auto t1 = std::chrono::steady_clock::now();
    Instance *twin = CopyInstance(tree);
    auto t2 = std::chrono::steady_clock::now();
    DestroyInstance(twin, nullptr);
    DestroyInstance(tree, nullptr);
    auto t3 = std::chrono::steady_clock::now();
    create += Seconds(t0, t1);
    copy += Seconds(t1, t2);
    destroy += Seconds(t2, t3);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["nodes"] = nodes;
  state.counters["create_nodes_per_s"] = nodes * runs / create;
  state.counters["copy_nodes_per_s"] = nodes * runs / copy;
  state.counters["destroy_nodes_per_s"] = 2 * nodes * runs / destroy;
}

BENCHMARK(BM_InstanceTree)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
