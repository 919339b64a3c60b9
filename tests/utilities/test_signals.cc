// The signal-trap stacks: the start-up self-test, push/pop/limit/mismatch
// rules, the trap handler's jumps (twice in a row), the trapped-run helper,
// and the signal mask around all of it. The module starts once per process,
// so the stacks are initialised once for the whole program and every test
// leaves them as it found them; tests that need a destroyed module fork.
#include "utilities/signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "utilities/list.h"

namespace {

// Collects what is written to a file descriptor (1 or 2) while it lives.
class FdCapture {
 public:
  explicit FdCapture(int fd) : fd_(fd) {
    fflush(fd == 1 ? stdout : stderr);
    saved_ = dup(fd);
    file_ = tmpfile();
    dup2(fileno(file_), fd);
  }
  ~FdCapture() {
    if (saved_ >= 0) Finish();
    fclose(file_);
  }
  std::string Finish() {
    fflush(fd_ == 1 ? stdout : stderr);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
    std::string text;
    rewind(file_);
    int c;
    while ((c = fgetc(file_)) != EOF) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  int fd_;
  int saved_ = -1;
  FILE *file_ = nullptr;
};

SigHandlerFn Installed(int sig) {
  struct sigaction act;
  sigaction(sig, nullptr, &act);
  return act.sa_handler;
}

bool Blocked(int sig) {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, sig) == 1;
}

// What start-up found and printed, recorded once per process.
struct StartUp {
  SigHandlerFn before[3];  // handlers installed before the stacks existed
  int depth[3];            // the stacks' depths right after initialisation
  int result = -99;
  std::string out, err;
} g_start;
const int kSigs[3] = {SIGFPE, SIGINT, SIGSEGV};

class SignalModule : public ::testing::Environment {
 public:
  void SetUp() override {
    gl_init();
    gl_init_pool();
    for (int i = 0; i < 3; ++i) g_start.before[i] = Installed(kSigs[i]);
    FdCapture out(1), err(2);
    g_start.result = Tlm_SignalInit();
    g_start.err = err.Finish();
    g_start.out = out.Finish();
    for (int i = 0; i < 3; ++i) g_start.depth[i] = Tlm_SignalStackDepth(kSigs[i]);
  }
  void TearDown() override {
    Tlm_SignalDestroy();
    gl_empty_bins();
    gl_destroy_pool();
  }
};
::testing::Environment *const g_module =
    ::testing::AddGlobalTestEnvironment(new SignalModule);

void HandlerA(int) {}
void HandlerB(int) {}

void RaiseSignal(void *data) { raise(*static_cast<int *>(data)); }

TEST(SignalInit, SelfTestPassesAndSignalsStayUnblocked) {
  EXPECT_EQ(g_start.result, 0);
  std::smatch m;
  const std::regex line(
      "Testing signal 2 (\\S+)\t(\\S+)\t(\\S+)\nTesting signal 8 "
      "(\\S+)\t(\\S+)\t(\\S+)\n");
  ASSERT_TRUE(std::regex_match(g_start.out, m, line)) << g_start.out;
  // What the default installation replaced is the test handler: handlers
  // stay installed after delivery here.
  EXPECT_EQ(m[2], m[3]);
  EXPECT_EQ(m[5], m[6]);
  EXPECT_EQ(m[2], m[5]);
  EXPECT_EQ(g_start.err, " signal 2 caught  signal 8 caught ");
  EXPECT_FALSE(Blocked(SIGINT));
  EXPECT_FALSE(Blocked(SIGFPE));
}

// The stacks start with what was installed before (a sanitizer's own
// handlers, for instance), which is back in place after the self-test.
TEST(SignalInit, StacksAreSeededWithTheHandlersFoundAndKeepThem) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g_start.depth[i], g_start.before[i] == SIG_DFL ? 0 : 1) << kSigs[i];
    EXPECT_EQ(Installed(kSigs[i]), g_start.before[i]) << kSigs[i];
  }
}

TEST(SignalInit, SecondInitIsRefusedAndChangesNothing) {
  FdCapture out(1);
  EXPECT_EQ(Tlm_SignalInit(), 2);
  EXPECT_EQ(out.Finish(), "");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Tlm_SignalStackDepth(kSigs[i]), g_start.depth[i]);
}

TEST(SignalStack, PushRules) {
  const int seeded = Tlm_SignalStackDepth(SIGFPE);
  const SigHandlerFn bottom = Installed(SIGFPE);
  FdCapture err(2);
  EXPECT_EQ(Tlm_SignalHandlerPush(SIGFPE, nullptr), 0);  // does nothing
  EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), seeded);
  EXPECT_EQ(Tlm_SignalHandlerPush(15, HandlerA), -1);  // no message
  EXPECT_EQ(Tlm_SignalHandlerPop(15, HandlerA), -1);
  EXPECT_EQ(Tlm_SignalStackDepth(15), -1);
  EXPECT_EQ(Tlm_SignalHandlerTop(15), nullptr);
  // Fill the stack to its limit of 40 counted from the seeded depth.
  for (int k = seeded; k < TLM_SIGNAL_STACK_LIMIT; ++k)
    ASSERT_EQ(Tlm_SignalHandlerPush(SIGFPE, k % 2 ? HandlerA : HandlerB), 0) << k;
  const SigHandlerFn top = Installed(SIGFPE);
  EXPECT_EQ(Tlm_SignalHandlerTop(SIGFPE), top);
  EXPECT_EQ(Tlm_SignalHandlerPush(SIGFPE, Tlm_SignalTrap), 1);  // the 41st
  EXPECT_EQ(Installed(SIGFPE), top);                            // not installed
  EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), TLM_SIGNAL_STACK_LIMIT);
  for (int k = TLM_SIGNAL_STACK_LIMIT - 1; k >= seeded; --k) {
    ASSERT_EQ(Installed(SIGFPE), k % 2 ? HandlerA : HandlerB) << k;
    ASSERT_EQ(Tlm_SignalHandlerPop(SIGFPE, k % 2 ? HandlerA : HandlerB), 0) << k;
  }
  EXPECT_EQ(Installed(SIGFPE), bottom);
  EXPECT_EQ(err.Finish(), "Tlm_Signal (8) stack limit exceeded.\n");
}

// Push A, push B, pop A: the mismatch is reported, B is gone from the stack
// but stays installed.
TEST(SignalStack, PopMismatchRemovesTheTopAndLeavesHandlersInstalled) {
  const int seeded = Tlm_SignalStackDepth(SIGFPE);
  const SigHandlerFn bottom = Installed(SIGFPE);
  FdCapture err(2);
  ASSERT_EQ(Tlm_SignalHandlerPush(SIGFPE, HandlerA), 0);
  ASSERT_EQ(Tlm_SignalHandlerPush(SIGFPE, HandlerB), 0);
  EXPECT_EQ(Tlm_SignalHandlerPop(SIGFPE, HandlerA), -1);
  EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), seeded + 1);
  EXPECT_EQ(Installed(SIGFPE), HandlerB);
  EXPECT_EQ(Tlm_SignalHandlerPop(SIGFPE, HandlerA), 0);
  EXPECT_EQ(Installed(SIGFPE), bottom);
  EXPECT_EQ(err.Finish(), "Tlm_Signal (8) stack pop mismatch.\n");
}

// Empties the SIGINT stack (whatever start-up found on it), checks the pops
// of an empty stack, and puts the handlers back.
TEST(SignalStack, PopOnAnEmptyStack) {
  std::vector<SigHandlerFn> found;
  while (Tlm_SignalStackDepth(SIGINT) > 0) {
    found.push_back(Installed(SIGINT));
    ASSERT_EQ(Tlm_SignalHandlerPop(SIGINT, nullptr), 0);
  }
  ASSERT_EQ(Tlm_SignalHandlerPush(SIGINT, HandlerA), 0);
  struct sigaction other = {};
  other.sa_handler = HandlerB;
  sigaction(SIGINT, &other, nullptr);  // someone else's handler
  FdCapture err(2);
  ASSERT_EQ(Tlm_SignalHandlerPop(SIGINT, HandlerA), 0);
  EXPECT_EQ(Installed(SIGINT), SIG_DFL);  // the stack is empty now
  EXPECT_EQ(Tlm_SignalHandlerTop(SIGINT), nullptr);
  sigaction(SIGINT, &other, nullptr);
  EXPECT_EQ(Tlm_SignalHandlerPop(SIGINT, nullptr), 0);  // NULL: 0, default installed
  EXPECT_EQ(Installed(SIGINT), SIG_DFL);
  sigaction(SIGINT, &other, nullptr);
  EXPECT_EQ(Tlm_SignalHandlerPop(SIGINT, HandlerA), 1);  // reported, nothing installed
  EXPECT_EQ(Installed(SIGINT), HandlerB);
  EXPECT_EQ(err.Finish(), "Tlm_Signal (2) stack pop mismatch.\n");
  for (auto it = found.rbegin(); it != found.rend(); ++it)
    ASSERT_EQ(Tlm_SignalHandlerPush(SIGINT, *it), 0);
  Tlm_SignalRecover(1);
  EXPECT_EQ(Installed(SIGINT), found.empty() ? SIG_DFL : found.front());
}

TEST(SignalStack, RecoverReinstallsTopsOnlyWhenForcedHere) {
  ASSERT_EQ(Tlm_SignalHandlerPush(SIGINT, HandlerA), 0);
  struct sigaction other = {};
  other.sa_handler = HandlerB;
  sigaction(SIGINT, &other, nullptr);
  Tlm_SignalRecover(0);  // handlers stay installed on this platform
  EXPECT_EQ(Installed(SIGINT), HandlerB);
  Tlm_SignalRecover(1);
  EXPECT_EQ(Installed(SIGINT), HandlerA);
  EXPECT_EQ(Tlm_SignalHandlerPop(SIGINT, HandlerA), 0);
}

// After the stacks are destroyed a push and a pop of a real handler report;
// the handlers installed stay as they were. Runs in a child process.
TEST(SignalStackDeathTest, DestroyedStacksRefusePushAndPop) {
  EXPECT_EXIT(
      {
        ASSERT_EQ(Tlm_SignalHandlerPush(SIGINT, HandlerA), 0);
        Tlm_SignalDestroy();
        int push = Tlm_SignalHandlerPush(SIGINT, HandlerB);
        int pop = Tlm_SignalHandlerPop(SIGINT, HandlerA);
        int depth = Tlm_SignalStackDepth(SIGINT);
        bool kept = Installed(SIGINT) == HandlerA;
        std::exit(push == -1 && pop == 2 && depth == -1 && kept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "Tlm_Signal \\(2\\) stack limit exceeded.\nTlm_Signal \\(2\\) stack pop "
      "mismatch.\n");
}

// The calling pattern of a trapped region, twice in a row: the second
// SIGFPE is caught as well as the first because the jump restores the mask.
TEST(SignalTrap, TwoConsecutiveRaisedFpeComeBackWith8) {
  const int seeded = Tlm_SignalStackDepth(SIGFPE);
  int came_back[2] = {0, 0};
  FdCapture err(2);
  for (int round = 0; round < 2; ++round) {
    if (Tlm_SignalHandlerPush(SIGFPE, Tlm_SignalTrap) != 0) break;
    volatile int value = -1;
    switch (TLM_TRAP_POINT(g_fpe_env)) {
      case 0:
        raise(SIGFPE);
        value = 0;  // not reached when the trap works
        break;
      case SIGFPE:
        value = SIGFPE;
        break;
      default:
        value = -2;
        break;
    }
    came_back[round] = value;
    Tlm_SignalHandlerPop(SIGFPE, Tlm_SignalTrap);
  }
  EXPECT_EQ(came_back[0], 8);
  EXPECT_EQ(came_back[1], 8);
  EXPECT_FALSE(Blocked(SIGFPE));
  EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), seeded);
  EXPECT_EQ(err.Finish(),
            "Tlm_SignalTrap: SIGFPE caught\nTlm_SignalTrap: SIGFPE caught\n");
}

TEST(SignalTrap, RunTrappedCatchesEachSignalTwice) {
  struct Case {
    int sig;
    const char *message;
  } cases[] = {
      {SIGFPE, "Tlm_SignalTrap: SIGFPE caught\n"},
      {SIGINT, "Tlm_SignalTrap: SIGINT (Ctrl-C) caught\n"},
      {SIGSEGV, "Tlm_SignalTrap: SIGSEGV (bad address) caught\n"},
  };
  for (const Case &c : cases) {
    const int depth = Tlm_SignalStackDepth(c.sig);
    const SigHandlerFn before = Installed(c.sig);
    int sig = c.sig;
    FdCapture err(2);
    EXPECT_EQ(Tlm_RunTrapped(c.sig, RaiseSignal, &sig), c.sig);
    EXPECT_EQ(Tlm_RunTrapped(c.sig, RaiseSignal, &sig), c.sig);
    EXPECT_EQ(err.Finish(), std::string(c.message) + c.message);
    EXPECT_FALSE(Blocked(c.sig));
    EXPECT_EQ(Tlm_SignalStackDepth(c.sig), depth);
    EXPECT_EQ(Installed(c.sig), before);
  }
}

void Nothing(void *data) { *static_cast<int *>(data) = 1; }

struct Nest {
  int inner = -1;
  int after_inner = 0;
};

void InnerThenRaise(void *data) {
  Nest *n = static_cast<Nest *>(data);
  int sig = SIGFPE;
  n->inner = Tlm_RunTrapped(SIGFPE, RaiseSignal, &sig);
  n->after_inner = 1;
  raise(SIGFPE);  // must land in the outer call, not the finished inner one
}

void PushAndRaise(void *) {
  Tlm_SignalHandlerPush(SIGFPE, HandlerA);
  Tlm_SignalHandlerPush(SIGFPE, Tlm_SignalTrap);
  raise(SIGFPE);  // the jump skips this work's pops
}

TEST(SignalTrap, RunTrappedNestsAndCleansUp) {
  const int depth = Tlm_SignalStackDepth(SIGFPE);
  FdCapture err(2);
  int ran = 0;
  EXPECT_EQ(Tlm_RunTrapped(SIGFPE, Nothing, &ran), 0);
  EXPECT_EQ(ran, 1);
  Nest nest;
  EXPECT_EQ(Tlm_RunTrapped(SIGFPE, InnerThenRaise, &nest), SIGFPE);
  EXPECT_EQ(nest.inner, SIGFPE);
  EXPECT_EQ(nest.after_inner, 1);
  EXPECT_EQ(Tlm_RunTrapped(SIGFPE, PushAndRaise, nullptr), SIGFPE);
  EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), depth);
  EXPECT_EQ(Tlm_RunTrapped(15, Nothing, &ran), -1);
  EXPECT_EQ(Tlm_RunTrapped(SIGFPE, nullptr, nullptr), -1);
  EXPECT_EQ(err.Finish(),
            "Tlm_SignalTrap: SIGFPE caught\nTlm_SignalTrap: SIGFPE caught\n"
            "Tlm_SignalTrap: SIGFPE caught\n");
}

// What a trapped run saw of the stack while an enclosing run held the trap.
struct Held {
  int depth_outside = -1;  // the stack's depth inside the outer run
  int depth_inside = -1;   // and inside a run nested in it
  SigHandlerFn installed_inside = nullptr;
  int results[3] = {-1, -1, -1};
  int depth_after = -1;  // after the nested runs, back in the outer one
};

void RecordStack(void *data) {
  Held *h = static_cast<Held *>(data);
  h->depth_inside = Tlm_SignalStackDepth(SIGFPE);
  h->installed_inside = Installed(SIGFPE);
}

void NestedRunsThenRaise(void *data) {
  Held *h = static_cast<Held *>(data);
  h->depth_outside = Tlm_SignalStackDepth(SIGFPE);
  h->results[0] = Tlm_RunTrapped(SIGFPE, RecordStack, h);
  int sig = SIGFPE;
  h->results[1] = Tlm_RunTrapped(SIGFPE, RaiseSignal, &sig);
  h->results[2] = Tlm_RunTrapped(SIGFPE, PushAndRaise, nullptr);
  h->depth_after = Tlm_SignalStackDepth(SIGFPE);
  raise(SIGFPE);  // lands in the outer run: its jump point was put back
}

// Inside a run that holds the trap, a nested run does not push it again but
// still catches its own signals, cleans up what its work left, and gives the
// enclosing run its jump point back.
TEST(SignalTrap, RunTrappedInsideAHeldTrapKeepsItsOwnJumpPoint) {
  const int depth = Tlm_SignalStackDepth(SIGFPE);
  const SigHandlerFn before = Installed(SIGFPE);
  FdCapture err(2);
  Held h;
  EXPECT_EQ(Tlm_RunTrapped(SIGFPE, NestedRunsThenRaise, &h), SIGFPE);
  EXPECT_EQ(h.depth_outside, depth + 1);
  EXPECT_EQ(h.depth_inside, h.depth_outside);
  EXPECT_EQ(h.installed_inside, Tlm_SignalTrap);
  EXPECT_EQ(h.results[0], 0);
  EXPECT_EQ(h.results[1], SIGFPE);
  EXPECT_EQ(h.results[2], SIGFPE);
  EXPECT_EQ(h.depth_after, h.depth_outside);
  EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), depth);
  EXPECT_EQ(Installed(SIGFPE), before);
  EXPECT_FALSE(Blocked(SIGFPE));
  EXPECT_EQ(err.Finish(),
            "Tlm_SignalTrap: SIGFPE caught\nTlm_SignalTrap: SIGFPE caught\n"
            "Tlm_SignalTrap: SIGFPE caught\n");
}

// A region a caller holds with its own push and trap point, as the solving
// commands do: runs nested in it save no mask, so each trap must give the
// mask back, or the second raise would stay pending and never be caught.
TEST(SignalTrap, RunsInACallersHeldRegionCatchEverySignalAndLeaveItUnblocked) {
  const int depth = Tlm_SignalStackDepth(SIGFPE);
  FdCapture err(2);
  ASSERT_EQ(Tlm_SignalHandlerPush(SIGFPE, Tlm_SignalTrap), 0);
  volatile int results[3] = {-1, -1, -1};
  volatile bool blocked_between = true;
  volatile int outer = -1;
  if (TLM_TRAP_POINT(g_fpe_env) == 0) {
    int sig = SIGFPE;
    int ran = 0;
    results[0] = Tlm_RunTrapped(SIGFPE, RaiseSignal, &sig);
    blocked_between = Blocked(SIGFPE);
    results[1] = Tlm_RunTrapped(SIGFPE, RaiseSignal, &sig);
    results[2] = Tlm_RunTrapped(SIGFPE, Nothing, &ran);
    raise(SIGFPE);  // the caller's own point is back in the buffer
    outer = 0;
  } else {
    outer = SIGFPE;
  }
  Tlm_SignalHandlerPop(SIGFPE, Tlm_SignalTrap);
  EXPECT_EQ(results[0], SIGFPE);
  EXPECT_FALSE(blocked_between);
  EXPECT_EQ(results[1], SIGFPE);
  EXPECT_EQ(results[2], 0);
  EXPECT_EQ(outer, SIGFPE);
  EXPECT_FALSE(Blocked(SIGFPE));
  EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), depth);
  EXPECT_EQ(err.Finish(),
            "Tlm_SignalTrap: SIGFPE caught\nTlm_SignalTrap: SIGFPE caught\n"
            "Tlm_SignalTrap: SIGFPE caught\n");
}

// With the trap on top of a full stack the run takes the ordinary path: the
// refused push is reported, and the trap on top still brings a signal back.
TEST(SignalTrap, RunTrappedOnAFullStackUnderTheTrapReportsThePush) {
  const int depth = Tlm_SignalStackDepth(SIGFPE);
  for (int k = depth; k < TLM_SIGNAL_STACK_LIMIT; ++k)
    ASSERT_EQ(Tlm_SignalHandlerPush(SIGFPE, Tlm_SignalTrap), 0);
  FdCapture err(2);
  int sig = SIGFPE;
  EXPECT_EQ(Tlm_RunTrapped(SIGFPE, RaiseSignal, &sig), SIGFPE);
  EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), TLM_SIGNAL_STACK_LIMIT);
  EXPECT_EQ(err.Finish(),
            "Tlm_Signal (8) stack limit exceeded.\nTlm_SignalTrap: SIGFPE caught\n");
  while (Tlm_SignalStackDepth(SIGFPE) > depth)
    ASSERT_EQ(Tlm_SignalHandlerPop(SIGFPE, Tlm_SignalTrap), 0);
  EXPECT_FALSE(Blocked(SIGFPE));
}

// A real integer division by zero (the undefined-behaviour checker would
// report it before the hardware trap, so it is kept out of this function).
__attribute__((no_sanitize("undefined"), noinline)) void DivideByZero(void *data) {
  volatile int numerator = 7, zero = 0;
  *static_cast<volatile int *>(data) = numerator / zero;
}

TEST(SignalTrap, IntegerDivisionByZeroIsTrapped) {
  volatile int out = 0;
  FdCapture err(2);
  EXPECT_EQ(Tlm_RunTrapped(SIGFPE, DivideByZero, const_cast<int *>(&out)), SIGFPE);
  EXPECT_EQ(Tlm_RunTrapped(SIGFPE, DivideByZero, const_cast<int *>(&out)), SIGFPE);
  EXPECT_EQ(err.Finish(),
            "Tlm_SignalTrap: SIGFPE caught\nTlm_SignalTrap: SIGFPE caught\n");
}

// A trapped run saves no signal mask: after a trap its signal is unblocked
// again, and a signal the caller blocked stays blocked, whether the run
// pushed the trap itself or ran inside a held one.
TEST(SignalTrap, ATrappedRunUnblocksItsSignalAndLeavesTheRestOfTheMask) {
  sigset_t intr, before;
  sigemptyset(&intr);
  sigaddset(&intr, SIGINT);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &intr, &before), 0);
  FdCapture err(2);
  int sig = SIGFPE;
  EXPECT_EQ(Tlm_RunTrapped(SIGFPE, RaiseSignal, &sig), SIGFPE);
  const bool fpe_after_own = Blocked(SIGFPE), int_after_own = Blocked(SIGINT);
  Held h;
  EXPECT_EQ(Tlm_RunTrapped(SIGFPE, NestedRunsThenRaise, &h), SIGFPE);
  EXPECT_EQ(h.results[1], SIGFPE);
  const bool fpe_after_held = Blocked(SIGFPE), int_after_held = Blocked(SIGINT);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  err.Finish();
  EXPECT_FALSE(fpe_after_own);
  EXPECT_TRUE(int_after_own);
  EXPECT_FALSE(fpe_after_held);
  EXPECT_TRUE(int_after_held);
}

// What the items of one trapped run did, and which of them trapped.
struct Items {
  std::vector<int> raise;  // per item: 0 nothing, 1 raise, 2 push two handlers and raise
  std::vector<unsigned long> ran, trapped;
  std::vector<int> depth_in;  // the stack's depth at the start of each item
};

void RunItem(void *data, unsigned long k) {
  Items *it = static_cast<Items *>(data);
  it->ran.push_back(k);
  it->depth_in.push_back(Tlm_SignalStackDepth(SIGFPE));
  if (it->raise[k] == 2) {
    Tlm_SignalHandlerPush(SIGFPE, HandlerA);
    Tlm_SignalHandlerPush(SIGFPE, Tlm_SignalTrap);
  }
  if (it->raise[k] != 0) raise(SIGFPE);
}

void ItemTrapped(void *data, unsigned long k) {
  static_cast<Items *>(data)->trapped.push_back(k);
}

void RunItemsHeld(void *data) {
  Items *it = static_cast<Items *>(data);
  EXPECT_EQ(Tlm_RunTrappedEach(SIGFPE, it->raise.size(), RunItem, ItemTrapped, it),
            static_cast<long>(std::count(it->raise.begin(), it->raise.end(), 1) +
                              std::count(it->raise.begin(), it->raise.end(), 2)));
}

// One jump point for many items: an item that traps is abandoned alone (the
// items after it run, each trap reported once and passed to trapped), what
// it left pushed is removed, and the stack, the handler and the mask end as
// they were; alone and inside a held trap.
TEST(SignalTrap, RunTrappedEachAbandonsOnlyTheItemsThatTrap) {
  const int depth = Tlm_SignalStackDepth(SIGFPE);
  const SigHandlerFn before = Installed(SIGFPE);
  const std::vector<std::vector<int>> cases = {{0, 0, 0},    {1, 0, 1, 0}, {1, 1, 1},
                                               {0, 2, 0, 1}, {0},          {}};
  for (bool held : {false, true}) {
    for (const std::vector<int> &raises : cases) {
      SCOPED_TRACE(::testing::Message() << "held " << held << ", " << raises.size());
      Items it;
      it.raise = raises;
      FdCapture err(2);
      if (held) {
        EXPECT_EQ(Tlm_RunTrapped(SIGFPE, RunItemsHeld, &it), 0);
      } else {
        RunItemsHeld(&it);
      }
      std::string expected;
      std::vector<unsigned long> all, trapped;
      for (unsigned long k = 0; k < raises.size(); ++k) {
        all.push_back(k);
        if (raises[k] != 0) {
          trapped.push_back(k);
          expected += "Tlm_SignalTrap: SIGFPE caught\n";
        }
      }
      EXPECT_EQ(err.Finish(), expected);
      EXPECT_EQ(it.ran, all);
      EXPECT_EQ(it.trapped, trapped);
      for (int d : it.depth_in) EXPECT_EQ(d, depth + 1);  // the trap, once
      EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), depth);
      EXPECT_EQ(Installed(SIGFPE), before);
      EXPECT_FALSE(Blocked(SIGFPE));
    }
  }
  Items none;
  EXPECT_EQ(Tlm_RunTrappedEach(15, 1, RunItem, nullptr, &none), -1);
  EXPECT_EQ(Tlm_RunTrappedEach(SIGFPE, 1, nullptr, nullptr, &none), -1);
  EXPECT_TRUE(none.ran.empty());
}

// The ignore disposition may be pushed like a handler: a raised SIGFPE then
// does nothing.
TEST(SignalTrap, IgnoreCanBePushed) {
  ASSERT_EQ(Tlm_SignalHandlerPush(SIGFPE, SIG_IGN), 0);
  raise(SIGFPE);
  EXPECT_EQ(Tlm_SignalHandlerPop(SIGFPE, SIG_IGN), 0);
}

TEST(SignalTrap, UnknownSignalReportsAndReturns) {
  FdCapture err(2);
  Tlm_SignalTrap(15);
  EXPECT_EQ(err.Finish(),
            "Tlm_SignalTrap: Installed on unknown signal 15\n"
            "Tlm_SignalTrap: Returning ... who knows where.");
}

}  // namespace
