// The set-up the benchmarks of instance trees and relations share: once per
// process, the compiler started in its sandbox and the benchmark's own types
// loaded through the loading door.
#ifndef TLM_BENCHMARKS_BENCH_SETUP_H
#define TLM_BENCHMARKS_BENCH_SETUP_H

#include <cstdlib>

#include "compiler/library.h"
#include "compiler/parser.h"
#include "compiler/symtab.h"
#include "tests/support/sandbox.h"

namespace tlm_bench {

// Starts the compiler in the sandbox (its messages shown when
// TLM_BENCH_MESSAGES is set) and loads types; true when the text parsed and
// defines the type top. Runs once per process: later calls give the first
// call's answer.
inline bool PrepareTypes(const char *types, const char *top) {
  static int state = 0;
  if (state != 0) return state > 0;
  state = -1;
  if (!tlm_sandbox::Enter("tlm_bench", getenv("TLM_BENCH_MESSAGES") != nullptr))
    return false;
  if (Tlm_LoadModelString(types, "bench", nullptr, nullptr) != LOAD_PARSED ||
      FindType(AddSymbol(top)) == nullptr)
    return false;
  state = 1;
  return true;
}

}  // namespace tlm_bench

#endif
