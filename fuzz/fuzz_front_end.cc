// libFuzzer target of the compiler: every input is read as a string module
// and as a REQUIRE'd file module, after which the type library must still be
// consistent. The compiler is shut down and started again every kResetEvery
// inputs, so that what it keeps does not grow without bound.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/front_end_driver.h"
#include "utilities/print.h"

namespace {

constexpr unsigned long kResetEvery = 256;
unsigned long g_inputs = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  bool messages = getenv("TLM_FUZZ_MESSAGES") != nullptr;
  // The front end's progress lines go to standard output; libFuzzer reports
  // on the error stream.
  if (!messages && freopen("/dev/null", "w", stdout) == nullptr) abort();
  if (!tlm_fuzz::StartUp(messages, TLM_BASE_LIBRARY)) {
    Tlm_FPrintf(stderr, "fuzz_front_end: cannot make a private directory\n");
    abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string why = tlm_fuzz::RunOne(data, size);
  if (!why.empty()) {
    Tlm_FPrintf(stderr, "fuzz_front_end: %s\n", why.c_str());
    abort();
  }
  if (++g_inputs % kResetEvery == 0) {
    tlm_fuzz::Reset();
    why = tlm_fuzz::CheckFundamentals();
    if (why.empty()) why = tlm_fuzz::CheckLibrary();
    if (!why.empty()) {
      Tlm_FPrintf(stderr, "fuzz_front_end: after a reset: %s\n", why.c_str());
      abort();
    }
  }
  return 0;
}
