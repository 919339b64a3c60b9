// Parse-and-define speed of the front end over a generated library of about
// 100,000 lines (2,000 MODELs): lines per second, and the peak resident
// memory and the heap the loaded library keeps, per statement. Also one
// MODEL holding one very long relation or logical relation, in terms per
// second, for the cost of building a long postfix term list; and one MODEL
// of many parts, in parts per second.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "benchmarks/model_library.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/parser.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "tests/support/sandbox.h"
#include "utilities/list.h"

namespace {

constexpr int kModels = 2000;
const char *const kFileName = "generated_library.tlm";

long PeakResidentBytes() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss * 1024L;
}

long HeapInUse() {
  gl_empty_bins();
  return static_cast<long>(mallinfo2().uordblks);
}

// MODEL types read from modules.
unsigned long CountModels() {
  gl_list_t all = DefinitionList();
  unsigned long n = 0;
  for (unsigned long i = 1; i <= gl_length(all); i++) {
    const TypeDescription *d = static_cast<TypeDescription *>(gl_fetch(all, i));
    if (GetBaseType(d) == model_type && GetModule(d) != nullptr) n++;
  }
  gl_destroy(all);
  return n;
}

// Reads the library once as a file module; 0 when it parsed.
int LoadLibrary() { return Tlm_LoadModelFile(kFileName, 1, nullptr, nullptr); }

// What is written once per process (the benchmark function runs several
// times): the library's figures and the heap and peak resident size before
// the first load.
struct Prepared {
  bool ok = false;
  tlm_bench::ModelLibrary lib;  // its text is dropped once written
  long heap_before = 0;
  long peak_before = 0;
};

const Prepared &Prepare() {
  static Prepared p;
  static bool done = false;
  if (done) return p;
  done = true;
  if (!tlm_sandbox::Enter("tlm_bench", getenv("TLM_BENCH_MESSAGES") != nullptr)) return p;
  p.lib = tlm_bench::GenerateModelLibrary(kModels);
  FILE *f = fopen(kFileName, "w");
  if (f == nullptr) return p;
  fwrite(p.lib.text.data(), 1, p.lib.text.size(), f);
  fclose(f);
  p.lib.text = std::string();
  ResetTypeLibrary();
  p.heap_before = HeapInUse();
  p.peak_before = PeakResidentBytes();
  p.ok = true;
  return p;
}

void BM_ParseAndDefineLibrary(benchmark::State &state) {
  const Prepared &p = Prepare();
  if (!p.ok) {
    state.SkipWithError("cannot write the library in a private directory");
    return;
  }
  const tlm_bench::ModelLibrary &lib = p.lib;
  const long heap_before = p.heap_before;
  const long peak_before = p.peak_before;
  long heap_kept = 0;
  unsigned long defined = 0;
  for (auto _ : state) {
    int result = LoadLibrary();
    state.PauseTiming();
    if (result != 0) state.SkipWithError("the generated library did not parse");
    heap_kept = HeapInUse() - heap_before;
    defined = CountModels();
    ResetTypeLibrary();
    state.ResumeTiming();
  }
  if (defined != lib.models) state.SkipWithError("not every generated MODEL was defined");
  const double statements = static_cast<double>(lib.statements);
  state.counters["lines"] = static_cast<double>(lib.lines);
  state.counters["statements"] = statements;
  state.counters["models_defined"] = static_cast<double>(defined);
  state.counters["lines_per_s"] = benchmark::Counter(
      static_cast<double>(lib.lines), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_per_stmt"] =
      static_cast<double>(PeakResidentBytes() - peak_before) / statements;
  state.counters["heap_kept_per_stmt"] = static_cast<double>(heap_kept) / statements;
}

BENCHMARK(BM_ParseAndDefineLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

// A MODEL whose one relation chains `terms` operands with one operator:
// x + y + x + ... = 0, or p OR q OR p ... == TRUE for the logical form.
std::string LongRelationModel(long terms, bool logical) {
  const char *a = logical ? "p" : "x";
  const char *b = logical ? "q" : "y";
  const char *op = logical ? " OR " : " + ";
  std::string text =
      "DEFINITION relation\n    included IS_A boolean;\nEND relation;\n"
      "DEFINITION logic_relation\n    included IS_A boolean;\nEND logic_relation;\n"
      "MODEL long_chain;\n";
  text += std::string("    ") + a + ", " + b +
          (logical ? " IS_A boolean;\n" : " IS_A real;\n");
  text += "    r: ";
  for (long k = 0; k < terms; k++) {
    if (k > 0) text += op;
    text += k % 2 == 0 ? a : b;
    if (k % 16 == 15) text += "\n";
  }
  text += logical ? " == TRUE;\n" : " = 0;\n";
  text += "END long_chain;\n";
  return text;
}

// Loads the text as a string module once per iteration, each time into an
// empty library, and says whether the type `model` was defined every time;
// false (with the benchmark skipped) when no private directory can be made.
bool LoadEveryIteration(benchmark::State &state, const std::string &text,
                        const char *model) {
  if (!tlm_sandbox::Enter("tlm_bench", getenv("TLM_BENCH_MESSAGES") != nullptr)) {
    state.SkipWithError("cannot make a private directory");
    return false;
  }
  ResetTypeLibrary();
  bool defined = true;
  for (auto _ : state) {
    const int result = Tlm_LoadModelString(text.c_str(), model, nullptr, nullptr);
    state.PauseTiming();
    defined = defined && result == 0 && FindType(AddSymbol(model)) != nullptr;
    ResetTypeLibrary();
    state.ResumeTiming();
  }
  return defined;
}

void ParseLongRelation(benchmark::State &state, bool logical) {
  const long terms = state.range(0);
  if (!LoadEveryIteration(state, LongRelationModel(terms, logical), "long_chain")) {
    state.SkipWithError("the long relation was not defined");
  }
  state.counters["terms"] = static_cast<double>(terms);
  state.counters["terms_per_s"] = benchmark::Counter(
      static_cast<double>(terms), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ParseLongRelation(benchmark::State &state) { ParseLongRelation(state, false); }
void BM_ParseLongLogicalRelation(benchmark::State &state) {
  ParseLongRelation(state, true);
}

BENCHMARK(BM_ParseLongRelation)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ParseLongLogicalRelation)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One MODEL of `names` relations, each under a name of its own, for the cost
// of interning many distinct names. Every iteration writes names not seen
// before (a fresh prefix), so each parse enters all of them into the symbol
// table, which keeps what earlier iterations and rows entered.
std::string ManyNamesModel(long names, long prefix) {
  const std::string model = "many_names_" + std::to_string(prefix);
  const std::string stem = "  n" + std::to_string(prefix) + "_";
  std::string text = "MODEL " + model + ";\n    x, y IS_A real;\n";
  for (long k = 1; k <= names; k++) text += stem + std::to_string(k) + ": x = y;\n";
  text += "END " + model + ";\n";
  return text;
}

void BM_ParseManyRelationNames(benchmark::State &state) {
  if (!tlm_sandbox::Enter("tlm_bench", getenv("TLM_BENCH_MESSAGES") != nullptr)) {
    state.SkipWithError("cannot make a private directory");
    return;
  }
  static long prefix = 0;
  const long names = state.range(0);
  ResetTypeLibrary();
  const std::string definition =
      "DEFINITION relation\n    included IS_A boolean;\nEND relation;\n";
  bool defined =
      Tlm_LoadModelString(definition.c_str(), "reldef", nullptr, nullptr) == LOAD_PARSED;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string text = ManyNamesModel(names, ++prefix);
    const std::string model = "many_names_" + std::to_string(prefix);
    state.ResumeTiming();
    const int result = Tlm_LoadModelString(text.c_str(), "names", nullptr, nullptr);
    state.PauseTiming();
    defined = defined && result == 0 && FindType(AddSymbol(model.c_str())) != nullptr;
    state.ResumeTiming();
  }
  ResetTypeLibrary();
  if (!defined) state.SkipWithError("the MODEL of many names was not defined");
  state.counters["names_per_s"] = benchmark::Counter(
      static_cast<double>(names), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ParseManyRelationNames)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Arg(150000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One MODEL of `parts` real parts declared in a scrambled order, for the
// cost of keeping a long child table in name order.
std::string WideModel(long parts) {
  std::string text = "MODEL wide;\n";
  // 7919 is a prime that divides no row's size, so every part comes once
  for (long i = 0; i < parts; i++) {
    text += "    p" + std::to_string(100000 + (i * 7919) % parts) + " IS_A real;\n";
  }
  text += "END wide;\n";
  return text;
}

void BM_DefineWideModel(benchmark::State &state) {
  const long parts = state.range(0);
  if (!LoadEveryIteration(state, WideModel(parts), "wide")) {
    state.SkipWithError("the wide MODEL was not defined");
  }
  state.counters["parts_per_s"] = benchmark::Counter(
      static_cast<double>(parts), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_DefineWideModel)
    ->Arg(4000)
    ->Arg(32000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  remove(kFileName);
  return 0;
}
