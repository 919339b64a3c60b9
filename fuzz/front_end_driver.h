// Drives the compiler with arbitrary bytes, for the fuzz target and for the
// test that replays the inputs the fuzzer found: the compiler's own start-up
// inside an empty private directory with the base library loaded, one input
// as a string module and as a REQUIRE'd file module, the consistency check
// of the types the input defined (of the whole library now and then), a
// simulation of each MODEL type without parameters it defined, instantiated,
// re-instantiated (unless the node budget stopped it) and destroyed, and
// the whole shut-down and start-up as the reset. Three limits of its own
// keep every input cheap: a budget of instance nodes per instantiation, one
// for all the instantiations of an input, and a low set-size limit.
#ifndef TLM_FUZZ_FRONT_END_DRIVER_H
#define TLM_FUZZ_FRONT_END_DRIVER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiler/compiler.h"
#include "compiler/evaluate.h"
#include "compiler/instance_create.h"
#include "compiler/instantiate_driver.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/parser.h"
#include "compiler/relation_bintoken.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "tests/support/sandbox.h"
#include "utilities/list.h"

namespace tlm_fuzz {

// The set-size limit while fuzzing: a set of more members is refused, so
// that no input spends the time budget building one.
constexpr unsigned long kFuzzSetLimit = 4000;
// The instance nodes (and relation terms, which count as nodes) one
// instantiation may make while fuzzing. In 1000 the instantiator's loops
// already pass the largest count that the fuzzer's counters tell apart
// (128 and more). The four in a hundred inputs that reached a budget of
// 2000 (library models such as a FOR over 1000 relations) took a third of
// the run; with 1000, runs of equal length and seed reached the same
// coverage after as many inputs, and more of it in the same time.
constexpr unsigned long kFuzzNodeBudget = 1000;
// The instance nodes all the instantiations of one input may make together:
// once they are spent, the input's remaining MODELs are not instantiated, so
// that a text of many MODELs, each just inside the budget of one
// instantiation, stays as cheap as a few of them. Both are small enough that
// one input stays inside the fuzzer's second in the instrumented build.
constexpr unsigned long kFuzzInputNodeBudget = 3 * kFuzzNodeBudget;
// The members the such-that expressions of one input may visit while
// fuzzing: a statement such as `x[i+1 | j IN [1..n]]` inside a FOR over
// 1..n does n * n steps of evaluation with few nodes, so the node budget
// alone lets a small text take seconds.
constexpr unsigned long kFuzzSuchThatLimit = 20000;
// The whole type library is checked every this many inputs (and after
// every reset); the types an input defined are checked after every input.
constexpr unsigned long kCheckLibraryEvery = 64;

// The driver's process-wide state.
struct Driver {
  std::string base_library;  // text of the base model library, read once
  bool have_base = false;    // the file was there at start-up
  unsigned long files = 0;   // file modules written so far (each has its own name)
  unsigned long inputs = 0;  // inputs run since start-up
};

inline Driver &State() {
  static Driver d;
  return d;
}

// What the driver sets after every Tlm_CompilerInit: the sandbox's
// settings, relation compilation off (so that no C compiler is started),
// and the base library, when there is one, as a string module.
inline void Settings() {
  Driver &d = State();
  tlm_sandbox::Settings();
  BinTokenSetOptions(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
  if (!d.have_base) return;
  Tlm_LoadModelString(d.base_library.c_str(), "base", nullptr, nullptr);
}

// The whole cycle: every simulation, type, module, symbol and pool goes with
// Tlm_CompilerDestroy; then the start-up again with the driver's settings.
inline void Reset() {
  Tlm_CompilerDestroy();
  Tlm_CompilerInit(0);
  Settings();
}

// "" when every fundamental type is back after a reset, else what is missing.
inline std::string CheckFundamentals() {
  for (const char *name : {"real", "integer", "boolean", "symbol", "set", "real_constant",
                           "integer_constant", "boolean_constant", "symbol_constant"}) {
    if (FindType(AddSymbol(name)) == nullptr)
      return std::string("fundamental type ") + name + " missing";
  }
  return "";
}

// Reads the whole file into text; false when it cannot be opened.
inline bool ReadFile(const char *path, std::string *text) {
  FILE *f = fopen(path, "rb");
  if (f == nullptr) return false;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) text->append(chunk, got);
  fclose(f);
  return true;
}

// Start-up once per process (tlm_sandbox::Enter): the two limits, the
// compiler, a new empty working directory and the driver's settings, with
// the base library read here, before anything else, from base_path (NULL or
// a missing file: none). Messages go to /dev/null unless keep_messages.
// Returns false when the directory cannot be made.
inline bool StartUp(bool keep_messages, const char *base_path) {
  Driver &d = State();
  if (tlm_sandbox::State().started) return tlm_sandbox::State().ok;
  g_eval_set_limit = kFuzzSetLimit;
  SetInstanceNodeBudget(kFuzzNodeBudget);
  g_eval_such_that_limit = kFuzzSuchThatLimit;
  d.have_base = base_path != nullptr && ReadFile(base_path, &d.base_library);
  if (!tlm_sandbox::Enter("tlm_fuzz", keep_messages)) return false;
  Settings();
  return true;
}

// "" when the stored description is found under its name, holds a
// reference, and is whole for its kind (a MODEL or atom has its child list
// and statements, a parent that is itself alive); else what is wrong.
inline std::string CheckType(TypeDescription *d) {
  Symbol name = d != nullptr ? GetName(d) : nullptr;
  if (name == nullptr) return "a stored type without a name";
  if (FindType(name) != d)
    return std::string("type ") + name + " not found under its name";
  if (GetRefCount(d) == 0) return std::string("type ") + name + " holds no reference";
  if (GetRefinement(d) != nullptr && GetRefCount(GetRefinement(d)) == 0)
    return std::string("type ") + name + " refines a freed type";
  if (GetModule(d) != nullptr && (GetBaseType(d) == model_type || BaseTypeIsAtomic(d)) &&
      (GetChildList(d) == nullptr || GetStatementList(d) == nullptr)) {
    return std::string("type ") + name + " is half made";
  }
  return "";
}

// Checks the whole type library (CheckType on every stored description).
// Returns "" or what is wrong.
inline std::string CheckLibrary() {
  gl_list_t all = DefinitionList();
  if (all == nullptr) return "no definition list";
  std::string why;
  for (unsigned long i = 1; i <= gl_length(all) && why.empty(); i++) {
    why = CheckType(static_cast<TypeDescription *>(gl_fetch(all, i)));
  }
  gl_destroy(all);
  return why;
}

// Checks the types stored for the module (none for NULL). Returns "" or
// what is wrong.
inline std::string CheckModuleTypes(struct Module *m) {
  if (m == nullptr) return "";
  gl_list_t names = TypesInModule(m);
  if (names == nullptr) return "";
  std::string why;
  for (unsigned long i = 1; i <= gl_length(names) && why.empty(); i++) {
    Symbol name = static_cast<Symbol>(gl_fetch(names, i));
    TypeDescription *d = FindType(name);
    why = d == nullptr ? std::string("type ") + name + " of the module not found"
                       : CheckType(d);
  }
  gl_destroy(names);
  return why;
}

// Instantiates each MODEL type without parameters that the module defined
// (by name, in its newest definition): a simulation without default METHOD,
// re-instantiated once unless its instantiation spent the node budget (a
// second run would spend a second budget on the same statements), then
// destroyed, until the nodes counted by these instantiations together reach
// kFuzzInputNodeBudget. Returns the simulations made; *nodes (when not
// NULL) is set to the nodes counted.
inline unsigned long InstantiateModuleModels(struct Module *m,
                                             unsigned long *nodes = nullptr) {
  if (nodes != nullptr) *nodes = 0;
  if (m == nullptr) return 0;
  gl_list_t names = TypesInModule(m);
  if (names == nullptr) return 0;
  unsigned long made = 0;
  unsigned long spent = 0;
  g_eval_such_that_count = 0;
  for (unsigned long i = 1; i <= gl_length(names) && spent < kFuzzInputNodeBudget; i++) {
    TypeDescription *d = FindType(static_cast<Symbol>(gl_fetch(names, i)));
    if (d == nullptr || GetBaseType(d) != model_type || GetModelParameterCount(d) != 0)
      continue;
    ResetInstanceNodeCount(); /* nothing counted when it refuses the type */
    struct Instance *sim =
        InstantiateSimulation(GetName(d), AddSymbol("fuzz"), 0, nullptr);
    spent += InstanceNodeCount();
    if (sim == nullptr) continue;
    made++;
    if (!InstanceNodeBudgetSpent()) {
      ReinstantiateInstance(sim);
      spent += InstanceNodeCount();
    }
    DestroySimulation(sim);
  }
  if (nodes != nullptr) *nodes = spent;
  gl_destroy(names);
  return made;
}

// How an input is read: as a string module (up to its first NUL byte), or
// written to a new file of the private directory and read through REQUIRE
// from a string module.
enum Reading { kAsString, kAsFile };

// Feeds one input to the compiler, read once the given way. The types the
// reading defined are checked, and every kCheckLibraryEvery inputs the whole
// library; then the MODEL types without parameters of the module are
// instantiated (InstantiateModuleModels). Returns "" or what the checks
// found wrong.
inline std::string RunOneAs(const uint8_t *data, size_t size, Reading reading) {
  Driver &d = State();
  struct Module *m = nullptr;
  std::string why;
  if (reading == kAsString) {
    std::string text(reinterpret_cast<const char *>(data), size);
    Tlm_LoadModelString(text.c_str(), "fuzz", &m, nullptr);
    why = CheckModuleTypes(m);
    if (!why.empty()) return "string module: " + why;
  } else {
    std::string name = "input" + std::to_string(++d.files) + ".tlm";
    FILE *f = fopen(name.c_str(), "wb");
    if (f == nullptr) return "";
    fwrite(data, 1, size, f);
    fclose(f);
    std::string require = "REQUIRE \"" + name + "\";\n";
    Tlm_LoadModelString(require.c_str(), "fuzz", nullptr, nullptr);
    remove(name.c_str());
    /* the newest version of the file's module */
    m = Tlm_GetModuleByName((name + "<4294967295>").c_str());
    why = CheckModuleTypes(m);
    if (!why.empty()) return "file module: " + why;
  }

  if (++d.inputs % kCheckLibraryEvery == 0) {
    why = CheckLibrary();
    if (!why.empty()) return "type library: " + why;
  }
  InstantiateModuleModels(m);
  return "";
}

// The fuzz target's reading: each input once, an input of even length as a
// string module and one of odd length as a file, so that each reader sees
// half of the inputs.
inline std::string RunOne(const uint8_t *data, size_t size) {
  return RunOneAs(data, size, size % 2 == 0 ? kAsString : kAsFile);
}

}  // namespace tlm_fuzz

#endif
