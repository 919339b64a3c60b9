// Speed of the anonymous-type classification and of copying by prototype:
// a flowsheet of N alike units (two streams, a variable and a relation
// each) is classified, the first unit is given its relation, and that
// relation is copied into every other unit. Once with every stream its own, once with
// each unit's outlet the next unit's inlet (every stream but two shared by two units).
// Units per second at N = 10^4 and 10^5; equal rates show linear cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "benchmarks/bench_setup.h"
#include "compiler/childlist.h"
#include "compiler/instance_anon.h"
#include "compiler/instance_array.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/parser.h"
#include "compiler/setinst.h"
#include "compiler/typedesc.h"
#include "tests/support/sandbox.h"

namespace {

const char *const kTypes = R"(
DEFINITION relation
    included IS_A boolean;
END relation;
ATOM len REFINES real DIMENSION L DEFAULT 1.0 {meter};
END len;
MODEL stream;
    f IS_A len;
END stream;
MODEL unit;
    feed IS_A stream;
    product IS_A stream;
    k IS_A len;
    r1: k = feed.f;
END unit;
MODEL sheet;
    units[1..2] IS_A unit;
END sheet;
)";

bool Prepare() { return tlm_bench::PrepareTypes(kTypes, "sheet"); }

TypeDescription *Type(const char *name) { return FindType(AddSymbol(name)); }
unsigned long Slot(TypeDescription *t, const char *child) {
  return ChildListPos(GetChildList(t), AddSymbol(child));
}

Instance *Stream() {
  Instance *s = CreateModelInstance(Type("stream"));
  LinkToParentByPos(s, CreateRealInstance(Type("len")), Slot(Type("stream"), "f"));
  return s;
}

/* The sheet of n units; with shared set, unit i + 1's feed is unit i's
 * product. No unit has made its relation yet. */
Instance *MakeSheet(long n, bool shared) {
  TypeDescription *ut = Type("unit");
  Instance *sheet = CreateModelInstance(Type("sheet"));
  gl_list_t indices = gl_create(1);
  gl_append(indices, CreateIndexType(nullptr, 1));
  TypeDescription *at = CreateArrayTypeDesc(nullptr, ut, 0, 0, 0, 0, indices);
  Instance *arr = CreateArrayInstance(at, 1);
  LinkToParentByPos(sheet, arr, Slot(Type("sheet"), "units"));
  SetInstValue *keys = CreateEmptySet();
  InsertIntegerRange(keys, 1, n);
  ExpandArray(arr, 1, keys, nullptr, nullptr, nullptr);
  DestroySet(keys);
  ClearPendingList();
  Instance *before = nullptr;
  for (long u = 1; u <= n; u++) {
    Instance *unit = InstanceChild(arr, static_cast<unsigned long>(u));
    if (shared && before != nullptr) {
      Instance *s = InstanceChild(before, Slot(ut, "product"));
      LinkToParentByPos(unit, s, Slot(ut, "feed"));
    } else {
      LinkToParentByPos(unit, Stream(), Slot(ut, "feed"));
    }
    LinkToParentByPos(unit, Stream(), Slot(ut, "product"));
    LinkToParentByPos(unit, CreateRealInstance(Type("len")), Slot(ut, "k"));
    before = unit;
  }
  return sheet;
}

double Seconds(std::chrono::steady_clock::time_point a,
               std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_AnonTypes(benchmark::State &state) {
  if (!Prepare()) {
    state.SkipWithError("the benchmark types did not parse");
    return;
  }
  const long n = state.range(0);
  const bool shared = state.range(1) != 0;
  double classify = 0, copy = 0;
  for (auto _ : state) {
    Instance *sheet = MakeSheet(n, shared);
    Instance *arr = InstanceChild(sheet, 1);
    auto t0 = std::chrono::steady_clock::now();
    gl_list_t types = DeriveAnonList(sheet);
    auto t1 = std::chrono::steady_clock::now();
    const AnonType *at = static_cast<const AnonType *>(
        gl_fetch(types, static_cast<unsigned long>(GetTmpNum(InstanceChild(arr, 1)))));
    Instance *proto = AnonTypeFirstInstance(at);
    auto t_made = std::chrono::steady_clock::now();
    /* the prototype's relation, as the relation phase makes it */
    LinkToParentByPos(proto, CreateRelationInstance(FindRelationType(), e_token),
                      Slot(Type("unit"), "r1"));
    auto t_copy = std::chrono::steady_clock::now();
    gl_list_t paths = Pass2CollectAnonProtoVars(proto);
    for (unsigned long m = 2; m <= gl_length(at->instances); m++) {
      Pass2CopyAnonProto(proto, InstanceBitList(proto), paths,
                         static_cast<Instance *>(gl_fetch(at->instances, m)));
    }
    Pass2DestroyAnonProtoVars(paths);
    auto t2 = std::chrono::steady_clock::now();
    if (gl_length(at->instances) != static_cast<unsigned long>(n)) {
      state.SkipWithError("the units are not of one anonymous type");
    }
    DestroyAnonList(types);
    DestroyInstance(sheet, nullptr);
    classify += Seconds(t0, t1);
    copy += Seconds(t1, t2) - Seconds(t_made, t_copy);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["units"] = static_cast<double>(n);
  state.counters["classify_units_per_s"] = static_cast<double>(n) * runs / classify;
  state.counters["copy_units_per_s"] = static_cast<double>(n) * runs / copy;
}

BENCHMARK(BM_AnonTypes)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
