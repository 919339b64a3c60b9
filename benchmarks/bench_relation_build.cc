// Speed of relation construction: the relation statement of a FOR loop,
// parsed from model text, is converted for 10^5 relation instances over a
// model holding two arrays of 10^5 real atoms, with the loop index set in
// the evaluation's FOR table for each relation. Relations per second, with
// simplification on (the default) and off.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "benchmarks/bench_setup.h"
#include "compiler/childlist.h"
#include "compiler/compiler.h"
#include "compiler/evalstate.h"
#include "compiler/fortable.h"
#include "compiler/instance_array.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/parser.h"
#include "compiler/relation_build.h"
#include "compiler/setinst.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "tests/support/sandbox.h"

namespace {

// The bounds 1..2 only make the text parse as a model. The benchmark takes the child names x and y
// and the loop's expression from it, and LinkArray supplies arrays of 100,000 elements instead.
const char *const kTypes = R"(
DEFINITION relation
    included IS_A boolean;
    included := TRUE;
END relation;
ATOM len REFINES real DIMENSION L DEFAULT 1.0 {meter};
END len;
MODEL plant;
    x[1..2] IS_A len;
    y[1..2] IS_A len;
    FOR i IN [1..2] CREATE
        r[i]: x[i] = 2 * y[i] + SUM[1..3] * x[i]^2 - exp(y[i] / 1 {meter});
    END FOR;
END plant;
)";

constexpr long kRelations = 100000;

// The preparation runs once per process, so the run with the second argument gets the first run's
// answer and reuses the loaded types.
bool Prepare() { return tlm_bench::PrepareTypes(kTypes, "plant"); }

TypeDescription *Type(const char *name) { return FindType(AddSymbol(name)); }

/* The expression of the relation inside the FOR loop of plant. */
const Expr *RelationExpr() {
  // Both lists count from 1. The search passes over statements other than FOR and stops at the
  // first RELATION in a loop body. The expression still belongs to the statement, so the caller
  // must not destroy it.
  StatementList *sl = GetStatementList(Type("plant"));
  for (unsigned long k = 1; k <= static_cast<unsigned long>(StatementListLength(sl));
       ++k) {
    Statement *s = GetStatement(sl, k);
    if (StatementType(s) != FOR) continue;
    StatementList *body = ForStatStmts(s);
    for (unsigned long j = 1; j <= static_cast<unsigned long>(StatementListLength(body));
         ++j) {
      if (StatementType(GetStatement(body, j)) == RELATION) {
        return RelationStatExpr(GetStatement(body, j));
      }
    }
  }
  return nullptr;
}

/* An array child of plant expanded over 1 .. kRelations. */
void LinkArray(Instance *plant, const char *name) {
  gl_list_t indices = gl_create(1);
  gl_append(indices, CreateIndexType(nullptr, 1));
  TypeDescription *at = CreateArrayTypeDesc(nullptr, Type("len"), 0, 0, 0, 0, indices);
  Instance *arr = CreateArrayInstance(at, 1);
  // The position is looked up in plant's child list, so the name must be one that the model text
  // declares.
  LinkToParentByPos(plant, arr,
                    ChildListPos(GetChildList(Type("plant")), AddSymbol(name)));
  SetInstValue *keys = CreateEmptySet();
  // This range takes the place of the declared 1..2 and must reach kRelations, because the timed
  // loop sets i to each value up to it.
  InsertIntegerRange(keys, 1, kRelations);
  ExpandArray(arr, 1, keys, nullptr, nullptr, nullptr);
  DestroySet(keys);
  ClearPendingList();
  // The range starts at 1, so child position and index value coincide: position 7 holds element
  // [7].
  for (unsigned long c = 1; c <= static_cast<unsigned long>(kRelations); ++c) {
    LinkToParentByPos(arr, CreateRealInstance(Type("len")), c);
  }
}

void BM_RelationConstruction(benchmark::State &state) {
  if (!Prepare()) {
    state.SkipWithError("the benchmark types did not parse");
    return;
  }
  const Expr *ex = RelationExpr();
  if (ex == nullptr) {
    state.SkipWithError("no relation statement");
    return;
  }
  // The switch is global. It is saved only after the early returns above, which therefore have
  // nothing to restore.
  const int saved = g_simplify_relations;
  g_simplify_relations = static_cast<int>(state.range(0));
  Instance *plant = CreateModelInstance(Type("plant"));
  LinkArray(plant, "x");
  LinkArray(plant, "y");
  std::vector<Instance *> rels(kRelations);
  // The empty relation instances are made before timing starts, so the loop measures conversion
  // and attachment, not their creation.
  for (Instance *&r : rels) r = CreateRelationInstance(FindRelationType(), e_token);
  ForTable *table = CreateForTable();
  ForVar *index = CreateForVar(AddSymbol("i"));
  SetForVarKind(index, FOR_INTEGER);
  AddForVar(table, index);
  ForTable *old_table = GetEvaluationForTable();
  // The conversion finds i through this global table, so it must be installed before the first
  // CreateTokenRelation.
  SetEvaluationForTable(table);
  double seconds = 0;
  long failures = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (long k = 0; k < kRelations; ++k) {
      // The same expression is converted each time and only i changes: k = 0 gives x[1] and y[1],
      // k = 99999 gives x[100000] and y[100000].
      SetForVarIntValue(index, static_cast<int32_t>(k + 1));
      RelErrorCode err = okay;
      FindErrorCode ferr = FIND_FOUND;
      Relation *rel =
          CreateTokenRelation(plant, rels[static_cast<size_t>(k)], ex, &err, &ferr);
      if (rel == nullptr) ++failures;
      SetInstanceRelation(rels[static_cast<size_t>(k)], rel, e_token);
    }
    seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    // Every iteration needs relation instances without a relation, so the used ones are replaced
    // here, outside both clocks.
    for (Instance *&r : rels) {
      DestroyInstance(r, nullptr);  // with its relation
      r = CreateRelationInstance(FindRelationType(), e_token);
    }
    state.ResumeTiming();
  }
  if (failures > 0) state.SkipWithError("a relation failed to convert");
  // The former table goes back before this one is destroyed, so the global never points at a freed
  // table.
  SetEvaluationForTable(old_table);
  DestroyForTable(table);
  // Relations go before plant, because they refer to atoms in its arrays.
  for (Instance *r : rels) DestroyInstance(r, nullptr);
  DestroyInstance(plant, nullptr);
  g_simplify_relations = saved;
  state.counters["relations"] = static_cast<double>(kRelations);
  // The sum in seconds covers all iterations, hence the product: 4 iterations in 2 s give 200,000
  // relations per second.
  state.counters["relations_per_s"] =
      static_cast<double>(kRelations) * static_cast<double>(state.iterations()) / seconds;
}

BENCHMARK(BM_RelationConstruction)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
