/* Signal-trap handler stacks over sigaction. Each stack is a list of handler
 * pointers, bottom first. A handler found installed at start-up (for example
 * a sanitizer's) is reinstalled with the full action it had, flags and mask
 * included, so that it keeps working after the stacks move over it. */
#include "utilities/signals.h"

#include <cstring>

#include "utilities/list.h"
#include "utilities/print.h"

sigjmp_buf g_fpe_env;
sigjmp_buf g_int_env;
sigjmp_buf g_seg_env;

namespace {

/* The handled signals in stack order; index 0 is SIGFPE. */
constexpr int kSignals[3] = {SIGFPE, SIGINT, SIGSEGV};

/* -2 before initialisation; 0 when handlers stay installed after delivery;
 * 1 when the platform resets them on delivery or the self-test failed. */
int g_signal_state = -2;

gl_list_t g_stacks[3] = {nullptr, nullptr, nullptr}; /* by index_of */

/* What start-up found installed, per signal. */
struct SeedAction {
  bool present;            /* a non-default handler was found */
  SigHandlerFn handler;    /* that handler, as it sits on the stack */
  struct sigaction action; /* its full action, for reinstalling */
};
SeedAction g_seeds[3];

/* The self-test's own jump point and delivery count. */
sigjmp_buf g_test_env;
volatile sig_atomic_t g_test_count = 0;

int index_of(int sig) {
  for (int i = 0; i < 3; ++i)
    if (kSignals[i] == sig) return i;
  return -1;
}

sigjmp_buf *env_of(int sig) {
  switch (sig) {
    case SIGFPE:
      return &g_fpe_env;
    case SIGINT:
      return &g_int_env;
    case SIGSEGV:
      return &g_seg_env;
    default:
      return nullptr;
  }
}

/* The handler of an action; for an SA_SIGINFO action this is the same
 * pointer as its sa_sigaction (the two share storage). */
SigHandlerFn handler_of(const struct sigaction &act) { return act.sa_handler; }

void *as_pointer(SigHandlerFn h) { return reinterpret_cast<void *>(h); }
SigHandlerFn as_handler(void *p) { return reinterpret_cast<SigHandlerFn>(p); }

/* Installs h for sig and returns the handler that was installed, or SIG_ERR.
 * The handler found at start-up gets its own full action back. */
SigHandlerFn install(int sig, SigHandlerFn h) {
  struct sigaction act, old;
  const int i = index_of(sig);
  if (i >= 0 && g_seeds[i].present && h == g_seeds[i].handler) {
    act = g_seeds[i].action;
  } else {
    memset(&act, 0, sizeof act);
    act.sa_handler = h;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
  }
  if (sigaction(sig, &act, &old) != 0) return SIG_ERR;
  return handler_of(old);
}

/* Installs the top of every existing stack, or the default action for an
 * empty one. */
void reinstall_tops() {
  for (int i = 0; i < 3; ++i) {
    gl_list_t stack = g_stacks[i];
    if (stack == nullptr) continue;
    unsigned long len = gl_length(stack);
    SigHandlerFn top = len == 0 ? SIG_DFL : as_handler(gl_fetch(stack, len));
    if (top == SIG_ERR) continue;
    install(kSignals[i], top);
  }
}

/* Whether Tlm_SignalTrap is the handler on top of the stack of sig (and so
 * the one installed for it). */
bool trap_on_top(int sig) {
  const int i = index_of(sig);
  if (i < 0 || g_stacks[i] == nullptr) return false;
  const unsigned long len = gl_length(g_stacks[i]);
  return len > 0 && as_handler(gl_fetch(g_stacks[i], len)) == Tlm_SignalTrap;
}

/* Removes the top of stack i (which is not empty). */
void remove_top(int i) { gl_delete(g_stacks[i], gl_length(g_stacks[i]), 0); }

/* Removes the top of the stack of sig, which must exist and not be empty,
 * and installs the handler below it (the default action for an empty
 * stack). Only that signal's handler changed, so the other two stay. */
void pop_own(int sig) {
  const int i = index_of(sig);
  gl_list_t stack = g_stacks[i];
  remove_top(i);
  const unsigned long len = gl_length(stack);
  SigHandlerFn top = len == 0 ? SIG_DFL : as_handler(gl_fetch(stack, len));
  if (top != SIG_ERR) install(kSignals[i], top);
}

/* After a jump out of the trap handler: the delivery blocked sig, and
 * nothing unblocks it as the jump saved no mask. Every other signal stays as
 * the delivery found it. */
void unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void test_handler(int sig) {
  Tlm_FPrintf(g_error_stream, " signal %d caught ", sig);
  siglongjmp(g_test_env, sig);
}

/* Raises sig with the test handler installed and counts the returns
 * through its jump. */
__attribute__((noinline)) void raise_and_count(int sig) {
  if (sigsetjmp(g_test_env, 1) == 0)
    raise(sig);
  else
    g_test_count = g_test_count + 1;
}

/* One round of the self-test on sig; returns the updated result. */
int self_test(int sig, int result) {
  g_test_count = 0;
  SigHandlerFn previous = install(sig, test_handler);
  Tlm_Printf("Testing signal %d %p\t%p\t", sig, as_pointer(previous),
             as_pointer(test_handler));
  raise_and_count(sig);
  if (g_test_count != 1) {
    Tlm_Printf("Signal test failed. TRELMO unlikely to work on this hardware.\n");
    result = -1;
  }
  SigHandlerFn in_place = install(sig, SIG_DFL);
  Tlm_Printf("%p\n", as_pointer(in_place));
  if (in_place != test_handler) result = 1; /* reset on delivery */
  return result;
}

}  // namespace

int Tlm_SignalInit(void) {
  if (g_signal_state != -2) return 2;
  /* The trap machinery needs the signals deliverable, whatever mask the
   * process inherited. */
  sigset_t unblock;
  sigemptyset(&unblock);
  for (int sig : kSignals) sigaddset(&unblock, sig);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);

  for (int i = 0; i < 3; ++i) g_stacks[i] = gl_create(TLM_SIGNAL_STACK_LIMIT);
  for (int i = 0; i < 3; ++i) {
    struct sigaction current;
    g_seeds[i].present = false;
    if (sigaction(kSignals[i], nullptr, &current) != 0) continue;
    SigHandlerFn h = handler_of(current);
    if (h == SIG_DFL || g_stacks[i] == nullptr) continue;
    g_seeds[i].present = true;
    g_seeds[i].handler = h;
    g_seeds[i].action = current;
    gl_append(g_stacks[i], as_pointer(h));
  }

  int result = self_test(SIGINT, 0);
  if (result == 0) result = self_test(SIGFPE, result);
  g_signal_state = result == 0 ? 0 : 1;
  /* The self-test left SIGINT and SIGFPE at the default action: put the
   * tops of the stacks (what was installed before) back in place. */
  reinstall_tops();
  if (result < 0) return 2;
  for (gl_list_t stack : g_stacks)
    if (stack == nullptr) return 1;
  return 0;
}

void Tlm_SignalDestroy(void) {
  for (gl_list_t &stack : g_stacks) {
    gl_destroy(stack);
    stack = nullptr;
  }
}

int Tlm_SignalHandlerPush(int sig, SigHandlerFn handler) {
  if (handler == nullptr) return 0;
  const int i = index_of(sig);
  if (i < 0) return -1;
  gl_list_t stack = g_stacks[i];
  int result = 0;
  if (stack == nullptr)
    result = -1;
  else if (gl_length(stack) >= static_cast<unsigned long>(TLM_SIGNAL_STACK_LIMIT))
    result = 1;
  if (result != 0) {
    Tlm_FPrintf(g_error_stream, "Tlm_Signal (%d) stack limit exceeded.\n", sig);
    return result;
  }
  gl_append(stack, as_pointer(handler));
  install(sig, handler);
  return 0;
}

int Tlm_SignalHandlerPop(int sig, SigHandlerFn handler) {
  const int i = index_of(sig);
  if (i < 0) return -1;
  gl_list_t stack = g_stacks[i];
  int result;
  if (stack == nullptr) {
    result = 2;
  } else if (gl_length(stack) == 0) {
    result = 1;
  } else {
    unsigned long len = gl_length(stack);
    SigHandlerFn top = as_handler(gl_fetch(stack, len));
    remove_top(i);
    result = top == handler ? 0 : -1;
  }
  if (result != 0 && handler != nullptr) {
    Tlm_FPrintf(g_error_stream, "Tlm_Signal (%d) stack pop mismatch.\n", sig);
    return result;
  }
  reinstall_tops();
  return 0;
}

void Tlm_SignalRecover(int force) {
  if (force != 0 || g_signal_state == 1) reinstall_tops();
}

void Tlm_SignalTrap(int sig) {
  switch (sig) {
    case SIGFPE:
      Tlm_FPrintf(g_error_stream, "Tlm_SignalTrap: SIGFPE caught\n");
      siglongjmp(g_fpe_env, SIGFPE);
    case SIGINT:
      Tlm_FPrintf(g_error_stream, "Tlm_SignalTrap: SIGINT (Ctrl-C) caught\n");
      siglongjmp(g_int_env, SIGINT);
    case SIGSEGV:
      Tlm_FPrintf(g_error_stream, "Tlm_SignalTrap: SIGSEGV (bad address) caught\n");
      siglongjmp(g_seg_env, SIGSEGV);
    default:
      Tlm_FPrintf(g_error_stream, "Tlm_SignalTrap: Installed on unknown signal %d\n",
                  sig);
      Tlm_FPrintf(g_error_stream, "Tlm_SignalTrap: Returning ... who knows where.");
      return;
  }
}

int Tlm_SignalStackDepth(int sig) {
  const int i = index_of(sig);
  if (i < 0 || g_stacks[i] == nullptr) return -1;
  return static_cast<int>(gl_length(g_stacks[i]));
}

SigHandlerFn Tlm_SignalHandlerTop(int sig) {
  const int i = index_of(sig);
  if (i < 0 || g_stacks[i] == nullptr) return nullptr;
  const unsigned long len = gl_length(g_stacks[i]);
  return len == 0 ? nullptr : as_handler(gl_fetch(g_stacks[i], len));
}

namespace {

/* What a trapped run found on entry and did to the stack of its signal. */
struct TrappedRegion {
  int sig;
  gl_list_t stack;     /* the stack of sig (NULL when missing) */
  unsigned long depth; /* its depth on entry */
  bool held;           /* Tlm_SignalTrap was on top: not pushed again */
  bool pushed;         /* this run pushed Tlm_SignalTrap */
};

/* Inside a region that holds the trap already, a push and its pop would
 * install the handler that is installed: only the jump point moves into
 * the run. A full stack takes the ordinary path, which reports it. */
inline void enter_region(TrappedRegion *r, int sig) {
  r->sig = sig;
  r->stack = g_stacks[index_of(sig)];
  r->depth = gl_length(r->stack);
  r->held = r->depth > 0 &&
            r->depth < static_cast<unsigned long>(TLM_SIGNAL_STACK_LIMIT) &&
            as_handler(gl_fetch(r->stack, r->depth)) == Tlm_SignalTrap;
  r->pushed = !r->held && Tlm_SignalHandlerPush(sig, Tlm_SignalTrap) == 0;
}

/* Removes the handlers the work pushed and a jump skipped popping. */
inline void drop_leftovers(const TrappedRegion &r) {
  if (!r.pushed && !r.held) return;
  const unsigned long own = r.pushed ? 1 : 0;
  while (gl_length(r.stack) > r.depth + own) Tlm_SignalHandlerPop(r.sig, nullptr);
}

/* After a jump to the run's point: the signal unblocked again (the point
 * saves no mask, a system call per run), the leftovers removed, and for a
 * held trap the tops of the stacks installed again, as the pop after a trap
 * does for a platform that reset the handler on delivery. */
void after_trap(const TrappedRegion &r) {
  unblock(r.sig);
  drop_leftovers(r);
  if (r.held) Tlm_SignalRecover(1);
}

/* The end of a run: the leftovers removed and the run's own push popped.
 * Without a trap only this signal's handler changes back; after one, the
 * full pop installs the tops of every stack again. The full pop also
 * reports a top that is not the run's trap. */
inline void leave_region(const TrappedRegion &r, bool trapped) {
  drop_leftovers(r);
  if (!r.pushed) return;
  if (!trapped && trap_on_top(r.sig))
    pop_own(r.sig);
  else
    Tlm_SignalHandlerPop(r.sig, Tlm_SignalTrap);
}

}  // namespace

long Tlm_RunTrappedEach(int sig, unsigned long count, void (*item)(void *, unsigned long),
                        void (*trapped)(void *, unsigned long), void *data) {
  sigjmp_buf *volatile const env = env_of(sig);
  if (env == nullptr || item == nullptr) return -1;
  sigjmp_buf outer; /* the enclosing region's jump point, put back at the end */
  memcpy(outer, *env, sizeof(sigjmp_buf));
  TrappedRegion region;
  enter_region(&region, sig);
  /* changed after the point is marked and read after a jump */
  volatile unsigned long next = 0;
  volatile long traps = 0;
  while (next < count) {
    if (sigsetjmp(*env, 0) == 0) {
      for (unsigned long k = next; k < count; k = next) {
        next = k + 1;
        item(data, k);
      }
    } else {
      /* item next - 1 trapped; the point is marked again for the rest */
      after_trap(region);
      traps = traps + 1;
      if (trapped != nullptr) trapped(data, next - 1);
    }
  }
  leave_region(region, traps != 0);
  memcpy(*env, outer, sizeof(sigjmp_buf));
  return traps;
}

namespace {

/* The work of Tlm_RunTrapped as the one item of a trapped run. */
struct OneWork {
  void (*work)(void *);
  void *data;
};

void run_one(void *data, unsigned long) {
  const OneWork *w = static_cast<const OneWork *>(data);
  w->work(w->data);
}

}  // namespace

int Tlm_RunTrapped(int sig, void (*work)(void *), void *data) {
  if (work == nullptr) return -1;
  OneWork one = {work, data};
  const long traps = Tlm_RunTrappedEach(sig, 1, run_one, nullptr, &one);
  return traps < 0 ? -1 : (traps > 0 ? sig : 0);
}
