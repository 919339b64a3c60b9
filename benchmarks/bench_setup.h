// The set-up the benchmarks of instance trees, relations, solver systems
// and shell commands share: once per process, the compiler started in its
// sandbox and the benchmark's own types loaded through the loading door.
#ifndef TLM_BENCHMARKS_BENCH_SETUP_H
#define TLM_BENCHMARKS_BENCH_SETUP_H

#include <cstdlib>
#include <string>

#include "compiler/library.h"
#include "compiler/parser.h"
#include "compiler/relation_bintoken.h"
#include "compiler/symtab.h"
#include "tests/support/sandbox.h"
#include "utilities/env.h"

namespace tlm_bench {

// Parses the text as a string module; false when it does not load.
inline bool Load(const std::string &text) {
  return Tlm_LoadModelString(text.c_str(), "bench", nullptr, nullptr) == LOAD_PARSED;
}

// Whether the type name is in the library, loading the text make() gives
// when it is not yet (the text is made only then).
template <typename MakeText>
bool EnsureType(const std::string &name, MakeText make) {
  if (FindType(AddSymbol(name.c_str())) != nullptr) return true;
  return Load(make()) && FindType(AddSymbol(name.c_str())) != nullptr;
}

// What a benchmark needs before its first run.
struct Library {
  std::string types;                  // model text loaded once
  const char *top = nullptr;          // a type it must define, or NULL
  const char *search_path = nullptr;  // TRELMOLIBRARY for its REQUIREs, or NULL
  bool uncompiled = false;            // relation compilation switched off
};

// Starts the compiler in the sandbox (its messages shown when
// TLM_BENCH_MESSAGES is set), sets the search path and the compilation
// switch as asked and loads the types; true when they loaded (and define
// top). Runs once per process: later calls give the first call's answer.
inline bool PrepareOnce(const Library &lib) {
  static int state = 0;
  if (state != 0) return state > 0;
  state = -1;
  if (!tlm_sandbox::Enter("tlm_bench", getenv("TLM_BENCH_MESSAGES") != nullptr))
    return false;
  if (lib.search_path != nullptr &&
      Tlm_SetPathList("TRELMOLIBRARY", lib.search_path) != 0)
    return false;
  if (lib.uncompiled)
    BinTokenSetOptions(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
  if (!Load(lib.types)) return false;
  if (lib.top != nullptr && FindType(AddSymbol(lib.top)) == nullptr) return false;
  state = 1;
  return true;
}

// PrepareOnce of types that define top, compiled as the defaults say.
inline bool PrepareTypes(const char *types, const char *top) {
  return PrepareOnce({types, top, nullptr, false});
}

}  // namespace tlm_bench

#endif
