// Compiled against interpreted residuals: 100,000 relations of the shapes
// process models have, elements of one relation array, compiled once into a
// library (few distinct texts, so the build takes seconds), then evaluated
// by the compiled code and by the interpreter's backward postfix walk and
// stack machine, in relation evaluations per second. The rows of one kind
// share their loop: one call per relation (the compiled one with a trap of
// its own, or inside a trap held around the loop, as the interpreted ones
// run too), one pass call for all of them, and the evaluation list of the
// debugging commands by its compiled and postfix methods.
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

// Every row evaluates the first n relations (n the row's argument) once per
// iteration, in order: 1000 relations stay in the processor's caches and
// show the cost of the evaluation itself; all 100,000 are far larger than
// the caches and show what reading them from memory adds. The compiled
// rows are skipped when the build of the library failed.
bool Compiled(benchmark::State &state) {
  if (!TheModel().compiled) state.SkipWithError("the relations did not compile");
  return TheModel().compiled;
}

// One pass over the relations through an evaluator (0: success).
template <typename Eval>
struct Pass {
  Eval eval;
  size_t n;
  long failures = 0;
  double residual = 0.0;
  void Run() {
    const std::vector<Instance *> &rels = TheModel().relations;
    for (size_t c = 0; c < n; ++c) {
      failures += eval(rels[c], &residual) != 0;
      benchmark::DoNotOptimize(residual);
    }
  }
  static void RunTrapped(void *data) { static_cast<Pass *>(data)->Run(); }
};

// The residual of each relation through eval, the pass run with the
// floating-point trap held around it (as a solver holds it around its
// iterations) when Held, else plain.
template <bool Held, typename Eval>
void Residuals(benchmark::State &state, Eval eval) {
  Pass<Eval> pass{eval, static_cast<size_t>(state.range(0))};
  long trapped = 0;
  for (auto _ : state) {
    if (Held) {
      trapped += Tlm_RunTrapped(SIGFPE, Pass<Eval>::RunTrapped, &pass) != 0;
    } else {
      pass.Run();
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["failures"] = static_cast<double>(pass.failures + trapped);
}

int CompiledResidual(Instance *ri, double *r) {
  return RelationCalcResidualBinary(GetInstanceRelationOnly(ri), r);
}

// The compiled residual setting the trap up itself for every call.
void BM_ResidualCompiled(benchmark::State &state) {
  if (Compiled(state)) Residuals<false>(state, CompiledResidual);
}
// The compiled residual inside the held trap: each call only marks a jump
// point of its own.
void BM_ResidualCompiledUnderTrap(benchmark::State &state) {
  if (Compiled(state)) Residuals<true>(state, CompiledResidual);
}
// The interpreted residuals the same way: the backward postfix walk (what a
// solver falls back to when a relation has no compiled code) and the stack
// machine.
void BM_ResidualPostfixUnderTrap(benchmark::State &state) {
  Residuals<true>(state, RelationCalcResidualPostfix);
}
void BM_ResidualStackMachineUnderTrap(benchmark::State &state) {
  Residuals<true>(state, RelationCalcResidualPostfix2);
}

// The compiled residuals in one pass that holds the trap once, with no
// jump point per call, into arrays of residuals and results.
void BM_ResidualsCompiledPass(benchmark::State &state) {
  if (!Compiled(state)) return;
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<const Relation *> rels;
  for (size_t c = 0; c < n; ++c)
    rels.push_back(GetInstanceRelationOnly(TheModel().relations[c]));
  std::vector<double> residuals(n);
  std::vector<int> status(n);
  long failures = 0;
  for (auto _ : state) {
    RelationCalcResidualsBinary(rels.data(), n, residuals.data(), status.data());
    for (int r : status) failures += r != 0;
    benchmark::DoNotOptimize(residuals.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["failures"] = static_cast<double>(failures);
}

// The evaluation list of the relation debugging commands: method 0 compiled
// (the list holds the trap itself), method 2 plain postfix.
template <int Method>
void EvaluateList(benchmark::State &state) {
  const std::vector<Instance *> &rels = TheModel().relations;
  gl_list_t list = gl_create(static_cast<unsigned long>(state.range(0)));
  for (int64_t c = 0; c < state.range(0); ++c)
    gl_append(list, rels[static_cast<size_t>(c)]);
  for (auto _ : state) EvaluateRelationList(list, Method);
  gl_destroy(list);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_EvaluateRelationListCompiled(benchmark::State &state) {
  if (Compiled(state)) EvaluateList<0>(state);
}
void BM_EvaluateRelationListPostfix(benchmark::State &state) { EvaluateList<2>(state); }

void Sizes(benchmark::internal::Benchmark *b) {
  b->Arg(1000)->Arg(kRelations)->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_ResidualCompiled)->Apply(Sizes);
BENCHMARK(BM_ResidualCompiledUnderTrap)->Apply(Sizes);
BENCHMARK(BM_ResidualsCompiledPass)->Apply(Sizes);
BENCHMARK(BM_ResidualPostfixUnderTrap)->Apply(Sizes);
BENCHMARK(BM_ResidualStackMachineUnderTrap)->Apply(Sizes);
BENCHMARK(BM_EvaluateRelationListCompiled)->Apply(Sizes);
BENCHMARK(BM_EvaluateRelationListPostfix)->Apply(Sizes);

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
