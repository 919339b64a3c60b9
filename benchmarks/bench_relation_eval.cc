// Speed of the relation evaluators the solvers call every iteration:
// residual plus gradient over 100,000 relations of the shapes process
// models have (balances, products, an equilibrium with exp, powers, a
// quotient with sqrt), plain and guarded, in relation evaluations per
// second; and the same for sums over 1000 variables, where every term
// carries 1000 derivative columns.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "benchmarks/relation_shapes.h"
#include "compiler/compiler.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_value.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/parser.h"
#include "compiler/relation_eval.h"
#include "compiler/symtab.h"
#include "tests/support/relation_terms.h"
#include "tests/support/sandbox.h"

namespace {

using reltest::kPlus;
using reltest::kTimes;
using reltest::R;
using reltest::Side;
using reltest::V;

const char *const kTypes = R"(
DEFINITION relation
    included IS_A boolean;
    included := TRUE;
END relation;
ATOM solver_var REFINES real;
END solver_var;
)";

// The small relations share 20,000 atoms. The 100 wide ones hold 1000 terms each, so a pass over
// them also handles 100,000 terms.
constexpr int kRelations = 100000;
constexpr int kVariables = 20000;
constexpr int kWideRelations = 100;
constexpr int kWideVariables = 1000;

// The instances every benchmark evaluates, made once.
struct Model {
  std::vector<Instance *> atoms;
  std::vector<Instance *> relations;       // 10^5 of a few variables
  std::vector<Instance *> wide_relations;  // sums over 1000 variables
};

// Build fills this one object, the benchmarks read it and TearDown empties it.
Model &TheModel() {
  static Model m;
  return m;
}

// Needs the compiler started by main. Atoms come first because the relations are built on pointers
// to them.
void Build() {
  Model &m = TheModel();
  Tlm_LoadModelString(kTypes, "bench", nullptr, nullptr);
  TypeDescription *var = FindType(AddSymbol("solver_var"));
  TypeDescription *rel = FindType(AddSymbol("relation"));
  for (int k = 0; k < kVariables; ++k) {
    Instance *a = CreateRealInstance(var);
    // Values run from 1.0 to 20.999, so every variable is positive and nonzero.
    SetRealAtomValue(a, 1.0 + 0.001 * k, 0);
    m.atoms.push_back(a);
  }
  // A fixed start value, handed to Shape by address and carried from one relation to the next.
  uint32_t seed = 12345;
  for (int c = 0; c < kRelations; ++c) {
    std::vector<Instance *> vars;
    Side lhs, rhs;
    bench_shapes::Shape(c, m.atoms, &seed, &vars, &lhs, &rhs);
    Instance *ri = CreateRelationInstance(rel, e_token);
    reltest::GiveTokenRelation(ri, e_equal, lhs, rhs, vars);
    m.relations.push_back(ri);
  }
  for (int c = 0; c < kWideRelations; ++c) {
    // sum of (0.5 + k/1000) * x_k over 1000 variables = 1
    std::vector<Instance *> vars;
    Side lhs;
    for (int k = 1; k <= kWideVariables; ++k) {
      // Relation c takes 1000 consecutive atoms starting at 37c + 1: relation 0 uses 1 to 1000,
      // relation 1 uses 38 to 1037. No atom repeats within a relation, so each has 1000 separate
      // derivative columns.
      vars.push_back(m.atoms[static_cast<size_t>((c * 37 + k) % kVariables)]);
      // Tokens are in postfix order and V counts from 1, so V(k) means vars[k - 1]. The first two
      // terms give 0.501 x1 * 0.502 x2 * +, with a plus after every term but the first.
      reltest::Append(&lhs, {R(0.5 + k / 1000.0), V(k), kTimes});
      if (k > 1) lhs.push_back(kPlus);
    }
    Instance *ri = CreateRelationInstance(rel, e_token);
    reltest::GiveTokenRelation(ri, e_equal, lhs, {R(1.0)}, vars);
    m.wide_relations.push_back(ri);
  }
}

void TearDown() {
  Model &m = TheModel();
  // Relations are destroyed before the atoms they refer to.
  for (Instance *r : m.relations) DestroyInstance(r, nullptr);
  for (Instance *r : m.wide_relations) DestroyInstance(r, nullptr);
  for (Instance *a : m.atoms) DestroyInstance(a, nullptr);
  // Drops the pointers, which are now dangling.
  m = Model();
}

// Safe picks the guarded or the plain evaluator at compile time, so the choice costs nothing in
// the loop. The gradient array is reused for every relation, and n must be at least the variable
// count of the widest one.
template <bool Safe>
void EvaluateAll(benchmark::State &state, const std::vector<Instance *> &rels, size_t n) {
  std::vector<double> grad(n);
  double residual = 0.0;
  long failures = 0;
  for (auto _ : state) {
    for (Instance *ri : rels) {
      const int r = Safe ? RelationCalcResidGradSafe(ri, &residual, grad.data())
                         : RelationCalcResidGrad(ri, &residual, grad.data());
      // Adds one for each nonzero status. The counter is the total over all iterations, not per
      // pass.
      failures += r != 0;
      // Keeps the compiler from dropping a result that nothing else reads.
      benchmark::DoNotOptimize(residual);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rels.size()));
  state.counters["failures"] = static_cast<double>(failures);
}

void BM_ResidualGradient(benchmark::State &state) {
  // The gradient has room for four columns, so a shape with more variables needs a larger number
  // here.
  EvaluateAll<false>(state, TheModel().relations, 4);
}
void BM_ResidualGradientSafe(benchmark::State &state) {
  EvaluateAll<true>(state, TheModel().relations, 4);
}
void BM_ResidualGradientWide(benchmark::State &state) {
  // One item is still one relation, here with 1000 terms, so items per second cannot be compared
  // directly with the small relations.
  EvaluateAll<false>(state, TheModel().wide_relations, kWideVariables);
}
void BM_ResidualGradientWideSafe(benchmark::State &state) {
  EvaluateAll<true>(state, TheModel().wide_relations, kWideVariables);
}
// The residual alone through the stack machine, for comparison.
void BM_ResidualStackMachine(benchmark::State &state) {
  double residual = 0.0;
  for (auto _ : state) {
    for (Instance *ri : TheModel().relations) {
      RelationCalcResidualPostfix2(ri, &residual);
      benchmark::DoNotOptimize(residual);
    }
  }
  // Build makes exactly kRelations small relations, so this count matches the loop above.
  state.SetItemsProcessed(state.iterations() * kRelations);
}

BENCHMARK(BM_ResidualGradient)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidualGradientSafe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidualStackMachine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidualGradientWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidualGradientWideSafe)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // The sandbox must be entered before Build loads types. On failure nothing has been built, so
  // there is nothing to tear down.
  if (!tlm_sandbox::Enter("bench_relation_eval", false)) return 1;
  // Building here keeps construction out of every timing and lets all the benchmarks share one
  // model.
  Build();
  benchmark::RunSpecifiedBenchmarks();
  // Instances go before the compiler, whose library holds their types.
  TearDown();
  Tlm_CompilerDestroy();
  benchmark::Shutdown();
  return 0;
}
