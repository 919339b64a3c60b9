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

/* The signal mask when Tlm_SignalTrap was last pushed, per signal: a run
 * nested in a held trap marks its jump point without saving the mask (a
 * system call per run) and puts this one back after a trap instead. */
sigset_t g_trap_masks[3];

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
  if (handler == Tlm_SignalTrap) sigprocmask(SIG_BLOCK, nullptr, &g_trap_masks[i]);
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
    gl_delete(stack, len, 0);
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

int Tlm_RunTrapped(int sig, void (*work)(void *), void *data) {
  sigjmp_buf *volatile const env = env_of(sig);
  if (env == nullptr || work == nullptr) return -1;
  sigjmp_buf outer; /* the enclosing region's jump point, put back at the end */
  memcpy(outer, *env, sizeof(sigjmp_buf));
  const int depth = Tlm_SignalStackDepth(sig);
  /* Inside a region that holds the trap already, a push and its pop would
   * install the handler that is installed: only the jump point moves into
   * this call. A full stack takes the ordinary path, which reports it. */
  const bool held = trap_on_top(sig) && depth < TLM_SIGNAL_STACK_LIMIT;
  const bool pushed = !held && Tlm_SignalHandlerPush(sig, Tlm_SignalTrap) == 0;
  int result = 0;
  if (held) {
    /* the mask was saved when the trap was pushed: only a trap changes it
     * (the delivery blocks sig), and the trap path below puts it back */
    if (sigsetjmp(*env, 0) == 0)
      work(data);
    else
      result = sig; /* only Tlm_SignalTrap for sig jumps to this buffer */
  } else if (TLM_TRAP_POINT(*env) == 0) {
    work(data);
  } else {
    result = sig;
  }
  /* handlers the work pushed and a jump skipped popping */
  const int own = pushed ? 1 : 0;
  if (pushed || held) {
    while (Tlm_SignalStackDepth(sig) > depth + own) Tlm_SignalHandlerPop(sig, nullptr);
  }
  if (pushed) {
    Tlm_SignalHandlerPop(sig, Tlm_SignalTrap);
  } else if (held && result != 0) {
    /* the mask of the held trap, and what the pop after a trap does: the
     * tops installed again, for a platform that reset the handler on
     * delivery */
    sigprocmask(SIG_SETMASK, &g_trap_masks[index_of(sig)], nullptr);
    Tlm_SignalRecover(1);
  }
  memcpy(*env, outer, sizeof(sigjmp_buf));
  return result;
}
