// Compiled against interpreted residuals: 100,000 relations of the shapes
// process models have, elements of one relation array, compiled once into a
// library (few distinct texts, so the build takes seconds), then evaluated
// by the compiled code and by the interpreter's backward postfix walk and
// stack machine, in relation evaluations per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "benchmarks/relation_shapes.h"
#include "compiler/compiler.h"
#include "compiler/instance_array.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/parser.h"
#include "compiler/relation_bintoken.h"
#include "compiler/relation_eval.h"
#include "compiler/setinst.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "tests/support/relation_terms.h"
#include "tests/support/sandbox.h"
#include "utilities/signals.h"

namespace {

using reltest::Side;

const char *const kTypes = R"(
DEFINITION relation
    included IS_A boolean;
    included := TRUE;
END relation;
ATOM solver_var REFINES real;
END solver_var;
)";

constexpr int kRelations = 100000;
constexpr int kVariables = 20000;

struct Model {
  std::vector<Instance *> atoms;
  Instance *array = nullptr;  // the relations, elements 1 .. kRelations
  std::vector<Instance *> relations;
  bool compiled = false;
};

Model &TheModel() {
  static Model m;
  return m;
}

void Build() {
  Model &m = TheModel();
  Tlm_LoadModelString(kTypes, "bench", nullptr, nullptr);
  TypeDescription *var = FindType(AddSymbol("solver_var"));
  TypeDescription *rel = FindType(AddSymbol("relation"));
  for (int k = 0; k < kVariables; ++k) {
    Instance *a = CreateRealInstance(var);
    SetRealAtomValue(a, 1.0 + 0.001 * k, 0);
    m.atoms.push_back(a);
  }
  gl_list_t indices = gl_create(1);
  gl_append(indices, CreateIndexType(nullptr, 1));
  m.array =
      CreateArrayInstance(CreateArrayTypeDesc(nullptr, rel, 0, 1, 0, 0, indices), 1);
  SetInstValue *keys = CreateEmptySet();
  for (long k = 1; k <= kRelations; ++k) AppendIntegerElement(keys, k);
  ExpandArray(m.array, 1, keys, nullptr, nullptr, nullptr);
  DestroySet(keys);
  uint32_t seed = 12345;
  for (int c = 0; c < kRelations; ++c) {
    std::vector<Instance *> vars;
    Side lhs, rhs;
    bench_shapes::Shape(c, m.atoms, &seed, &vars, &lhs, &rhs);
    Instance *ri = InstanceChild(m.array, static_cast<unsigned long>(c) + 1);
    reltest::GiveTokenRelation(ri, e_equal, lhs, rhs, vars);
    m.relations.push_back(ri);
  }
  BinTokenSetOptions(
      strdup("bt.c"), strdup("bt.o"), strdup("bt.so"),
      strdup("cc -std=gnu17 -O2 -shared -fPIC -I'" TLM_BTPROLOG_DIR "' -o bt.so bt.c"),
      strdup("rm -f"), kRelations, 0, 1);
  const auto start = std::chrono::steady_clock::now();
  BinaryTokensCreate(m.array, 1);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  fprintf(stderr, "generating, building and loading: %.1f s\n", took.count());
  double r = 0.0;
  m.compiled =
      RelationCalcResidualBinary(GetInstanceRelationOnly(m.relations[0]), &r) == 0;
}

void TearDown() {
  Model &m = TheModel();
  DestroyInstance(m.array, nullptr);
  for (Instance *a : m.atoms) DestroyInstance(a, nullptr);
  m = Model();
}

// Every relation's residual once per iteration through eval (0: success).
template <typename Eval>
void Residuals(benchmark::State &state, Eval eval) {
  double residual = 0.0;
  long failures = 0;
  for (auto _ : state) {
    for (Instance *ri : TheModel().relations) {
      failures += eval(ri, &residual) != 0;
      benchmark::DoNotOptimize(residual);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRelations);
  state.counters["failures"] = static_cast<double>(failures);
}

void BM_ResidualCompiled(benchmark::State &state) {
  if (!TheModel().compiled) {
    state.SkipWithError("the relations did not compile");
    return;
  }
  Residuals(state, [](Instance *ri, double *r) {
    return RelationCalcResidualBinary(GetInstanceRelationOnly(ri), r);
  });
}
void BM_ResidualPostfix(benchmark::State &state) {
  Residuals(state, RelationCalcResidualPostfix);
}
void BM_ResidualStackMachine(benchmark::State &state) {
  Residuals(state, RelationCalcResidualPostfix2);
}

// The compiled residuals with the caller holding the floating-point trap
// around the whole pass, as a solver does around its iterations: each call
// then only sets a jump point of its own.
struct TrappedPass {
  long failures = 0;
  double residual = 0.0;
};

void CompiledPass(void *data) {
  auto *pass = static_cast<TrappedPass *>(data);
  for (Instance *ri : TheModel().relations) {
    pass->failures +=
        RelationCalcResidualBinary(GetInstanceRelationOnly(ri), &pass->residual) != 0;
    benchmark::DoNotOptimize(pass->residual);
  }
}

void BM_ResidualCompiledUnderTrap(benchmark::State &state) {
  if (!TheModel().compiled) {
    state.SkipWithError("the relations did not compile");
    return;
  }
  TrappedPass pass;
  long trapped = 0;
  for (auto _ : state) trapped += Tlm_RunTrapped(SIGFPE, CompiledPass, &pass) != 0;
  state.SetItemsProcessed(state.iterations() * kRelations);
  state.counters["failures"] = static_cast<double>(pass.failures + trapped);
}

// The evaluation list of the relation debugging commands, compiled method.
void BM_EvaluateRelationListCompiled(benchmark::State &state) {
  if (!TheModel().compiled) {
    state.SkipWithError("the relations did not compile");
    return;
  }
  gl_list_t list = gl_create(kRelations);
  for (Instance *ri : TheModel().relations) gl_append(list, ri);
  for (auto _ : state) EvaluateRelationList(list, 0);
  gl_destroy(list);
  state.SetItemsProcessed(state.iterations() * kRelations);
}

BENCHMARK(BM_ResidualCompiled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidualCompiledUnderTrap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvaluateRelationListCompiled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidualPostfix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidualStackMachine)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (!tlm_sandbox::Enter("bench_relation_bintoken", false)) return 1;
  Build();
  benchmark::RunSpecifiedBenchmarks();
  TearDown();
  Tlm_CompilerDestroy();
  benchmark::Shutdown();
  return 0;
}
