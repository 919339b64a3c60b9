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

namespace {

using reltest::F;
using reltest::I;
using reltest::kDivide;
using reltest::kIpower;
using reltest::kMinus;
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

uint32_t Next(uint32_t *state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

void Build() {
  Model &m = TheModel();
  int status = 0;
  Tlm_OpenStringModule(kTypes, &status, "bench");
  zz_parse();
  while (Tlm_CurrentModule() != nullptr) Tlm_CloseCurrentModule();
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
    while (vars.size() < 4) {
      Instance *a = m.atoms[Next(&seed) % kVariables];
      bool seen = false;
      for (Instance *v : vars) seen = seen || v == a;
      if (!seen) vars.push_back(a);
    }
    Side lhs, rhs;
    switch (c % 5) {
      case 0:  // balance: x1 + x2 - x3 = 0
        lhs = {V(1), V(2), kPlus, V(3), kMinus};
        rhs = {R(0.0)};
        vars.resize(3);
        break;
      case 1:  // energy: x1 * x2 = x3 * x4
        lhs = {V(1), V(2), kTimes};
        rhs = {V(3), V(4), kTimes};
        break;
      case 2:  // equilibrium: x1 = x2 * exp(16.5 - 3800 / (x3 + 230))
        lhs = {V(1)};
        rhs = {V(2),  R(16.5), R(3800.0), V(3),     R(230.0),
               kPlus, kDivide, kMinus,    F(F_EXP), kTimes};
        break;
      case 3:  // 0.3 x1^2 + x2 = x3
        lhs = {R(0.3), V(1), I(2), kIpower, kTimes, V(2), kPlus};
        rhs = {V(3)};
        vars.resize(3);
        break;
      default:  // sqrt(x1) * x2 / x3 = 1.5
        lhs = {V(1), F(F_SQRT), V(2), kTimes, V(3), kDivide};
        rhs = {R(1.5)};
        vars.resize(3);
        break;
    }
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

void BM_ResidualCompiled(benchmark::State &state) {
  if (!TheModel().compiled) {
    state.SkipWithError("the relations did not compile");
    return;
  }
  double residual = 0.0;
  long failures = 0;
  for (auto _ : state) {
    for (Instance *ri : TheModel().relations) {
      failures += RelationCalcResidualBinary(GetInstanceRelationOnly(ri), &residual) != 0;
      benchmark::DoNotOptimize(residual);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRelations);
  state.counters["failures"] = static_cast<double>(failures);
}

void BM_ResidualPostfix(benchmark::State &state) {
  double residual = 0.0;
  for (auto _ : state) {
    for (Instance *ri : TheModel().relations) {
      RelationCalcResidualPostfix(ri, &residual);
      benchmark::DoNotOptimize(residual);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRelations);
}

void BM_ResidualStackMachine(benchmark::State &state) {
  double residual = 0.0;
  for (auto _ : state) {
    for (Instance *ri : TheModel().relations) {
      RelationCalcResidualPostfix2(ri, &residual);
      benchmark::DoNotOptimize(residual);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRelations);
}

BENCHMARK(BM_ResidualCompiled)->Unit(benchmark::kMillisecond);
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
