// libFuzzer target of the compiler: every input is read as a string module
// and as a REQUIRE'd file module, after which the type library must still be
// consistent, and its MODELs are instantiated. The compiler is shut down and
// started again every kResetEvery inputs, so that what it keeps does not grow
// without bound. TLM_FUZZ_RESET_EVERY=1 resets after every input instead:
// slower, but each input then frees all it allocates, so that libFuzzer's
// leak check after each input stays on and names the input that leaks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/front_end_driver.h"
#include "utilities/print.h"

namespace {

constexpr unsigned long kResetEvery = 256;
unsigned long g_reset_every = kResetEvery;
unsigned long g_inputs = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  bool messages = getenv("TLM_FUZZ_MESSAGES") != nullptr;
  if (const char *every = getenv("TLM_FUZZ_RESET_EVERY")) {
    unsigned long n = strtoul(every, nullptr, 10);
    if (n > 0) g_reset_every = n;
  }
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
  if (++g_inputs % g_reset_every == 0) {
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
