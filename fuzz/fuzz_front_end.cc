// libFuzzer target of the compiler: every input is read as a string module
// or as a REQUIRE'd file module, after which the type library must still be
// consistent, and its MODELs are instantiated. The compiler is shut down and
// started again every kResetEvery inputs, so that what it keeps does not grow
// without bound. TLM_FUZZ_RESET_EVERY=n resets after every n inputs instead,
// with the leak check after every reset: TLM_FUZZ_RESET_EVERY=1 is slower,
// but then each window holds a single input.
//
// After every kLeakCheckEvery-th reset, when LeakSanitizer is linked in,
// the target runs its recoverable leak check: everything the inputs since
// the previous check allocated must have been given back. A leak may need
// the state that earlier inputs of the same window left behind, so the
// target keeps the inputs of the current window in memory; when the check
// finds a leak it writes them, in the order they ran, to files of the
// artifact folder (libFuzzer's -artifact_prefix), prints their names and
// aborts. Memory a window leaked stays unreachable through the resets that
// follow, so the check after several resets finds it as well.
// libFuzzer's own leak check after single inputs is turned off (unless
// -detect_leaks is given), since it would blame the last input alone.
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/front_end_driver.h"
#include "utilities/print.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#include <sanitizer/lsan_interface.h>
#define TLM_FUZZ_LEAK_CHECK 1
#endif
#endif

namespace {

// The compiler is reset every kResetEvery inputs. What it keeps between
// resets (the window's modules, types and symbols, and the memory they
// spread over) makes every input slower as it grows: with a reset every
// 1024 inputs the last inputs of a window took a quarter longer per byte
// than the first, and a run as a whole 7 to 10 % longer than with 256.
constexpr unsigned long kResetEvery = 256;
// The leak check scans the whole heap, libFuzzer's corpus included: after
// every reset of 1024 inputs it took a tenth of a ten-minute run, once its
// corpus had grown, so it runs after every sixteenth reset of 256.
constexpr unsigned long kLeakCheckEvery = 16;
unsigned long g_reset_every = kResetEvery;
unsigned long g_check_every = kLeakCheckEvery;
unsigned long g_inputs = 0;
unsigned long g_resets = 0;
// The inputs run since the last leak check, in order (re-runs by libFuzzer
// included).
std::vector<std::string> g_window;
// Where the window is written when it leaks: libFuzzer's artifact prefix,
// or the starting directory.
std::string g_artifact_prefix;

// Reads -artifact_prefix= from the command line (else the working
// directory at start-up) and, unless the command line sets -detect_leaks,
// adds -detect_leaks=0 for libFuzzer, which reads the flags after this.
void TakeFlags(int *argc, char ***argv) {
  bool leaks_given = false;
  for (int i = 1; i < *argc; i++) {
    const char *arg = (*argv)[i];
    if (strncmp(arg, "-artifact_prefix=", 17) == 0) g_artifact_prefix = arg + 17;
    if (strncmp(arg, "-detect_leaks=", 14) == 0) leaks_given = true;
  }
  if (g_artifact_prefix.empty()) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) g_artifact_prefix = std::string(cwd) + "/";
  }
#ifdef TLM_FUZZ_LEAK_CHECK
  if (!leaks_given) {
    static std::vector<char *> args;
    args.assign(*argv, *argv + *argc);
    static char off[] = "-detect_leaks=0";
    args.push_back(off);
    args.push_back(nullptr);
    *argv = args.data();
    *argc += 1;
  }
#else
  (void)leaks_given;
#endif
}

// Writes the window's inputs to numbered files of the artifact folder and
// prints their names, in the order they ran.
void WriteWindow() {
  std::string stem = g_artifact_prefix + "leak-window-" + std::to_string(getpid()) + "-" +
                     std::to_string(g_resets) + "-";
  Tlm_FPrintf(
      stderr,
      "fuzz_front_end: a leak in the window of %lu inputs before reset %lu "
      "(a reset after every %lu inputs); replay them in this order, then reset:\n",
      static_cast<unsigned long>(g_window.size()), g_resets, g_reset_every);
  for (size_t i = 0; i < g_window.size(); i++) {
    char number[16];
    snprintf(number, sizeof number, "%04zu", i + 1);
    std::string path = stem + number;
    FILE *f = fopen(path.c_str(), "wb");
    if (f != nullptr) {
      fwrite(g_window[i].data(), 1, g_window[i].size(), f);
      fclose(f);
    }
    Tlm_FPrintf(stderr, "  %s%s\n", path.c_str(), f != nullptr ? "" : " (not written)");
  }
}

// True when LeakSanitizer finds memory that nothing points to any more.
// libFuzzer's timer signal is held back meanwhile: its handler, run while
// the check has the allocator locked, would wait for it forever. A tick
// that came during the check is dropped, so that the check (a scan of the
// whole heap, which takes a second and more once the corpus is large) does
// not count as the input hanging.
bool Leaked() {
#ifdef TLM_FUZZ_LEAK_CHECK
  sigset_t alarm, saved;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, &saved);
  bool leaked = __lsan_do_recoverable_leak_check() != 0;
  const struct timespec now = {0, 0};
  while (sigtimedwait(&alarm, nullptr, &now) == SIGALRM) {
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return leaked;
#else
  return false;
#endif
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  TakeFlags(argc, argv);
  bool messages = getenv("TLM_FUZZ_MESSAGES") != nullptr;
  if (const char *every = getenv("TLM_FUZZ_RESET_EVERY")) {
    unsigned long n = strtoul(every, nullptr, 10);
    if (n > 0) {
      g_reset_every = n;
      g_check_every = 1;
    }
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
  g_window.emplace_back(reinterpret_cast<const char *>(data), size);
  std::string why = tlm_fuzz::RunOne(data, size);
  if (!why.empty()) {
    Tlm_FPrintf(stderr, "fuzz_front_end: %s\n", why.c_str());
    abort();
  }
  if (++g_inputs % g_reset_every == 0) {
    tlm_fuzz::Reset();
    g_resets++;
    why = tlm_fuzz::CheckFundamentals();
    if (why.empty()) why = tlm_fuzz::CheckLibrary();
    if (!why.empty()) {
      Tlm_FPrintf(stderr, "fuzz_front_end: after a reset: %s\n", why.c_str());
      abort();
    }
    if (g_resets % g_check_every == 0) {
      if (Leaked()) {
        WriteWindow();
        abort();
      }
      g_window.clear();
    }
  }
  return 0;
}
