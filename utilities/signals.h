/* Signal-trap handler stacks: for SIGFPE, SIGINT and SIGSEGV a stack of
 * installed handlers (a push installs, a pop reinstalls the one below), the
 * standard trap handler and the three jump buffers it returns through.
 * Owns the stacks, the jump buffers, the start-up self-test and the signal
 * state. */
#ifndef TLM_UTILITIES_SIGNALS_H
#define TLM_UTILITIES_SIGNALS_H

#include <setjmp.h>

#include <csignal>

/* The platform's signal-handler pointer; SIG_IGN may be pushed like any
 * handler, while SIG_DFL is the NULL handler (a push of it does nothing). */
typedef void (*SigHandlerFn)(int);

/* Most handlers one stack holds, the one found at start-up included. */
constexpr int TLM_SIGNAL_STACK_LIMIT = 40;

/* Where Tlm_SignalTrap jumps for SIGFPE, SIGINT and SIGSEGV, with the
 * signal number as the jump value. Set them only with TLM_TRAP_POINT. */
extern sigjmp_buf g_fpe_env;
extern sigjmp_buf g_int_env;
extern sigjmp_buf g_seg_env;

/* Marks a jump point in env, saving the signal mask so that a jump restores
 * it (the signal is unblocked again and can be trapped a second time).
 * Gives 0 on the direct return and the signal number on the return through
 * the jump. It must be used directly as the controlling expression of an
 * if or switch in the function that then does the risky work: a helper
 * function that marks the point and returns would leave a dead frame to jump
 * into. Between the mark and the work that may trap, no object with a
 * non-trivial destructor may be alive in the frames a jump skips, and locals
 * changed after the mark and read after the jump must be volatile. Code
 * running inside another trapped region must save and restore env, or use
 * Tlm_RunTrapped, which does. The pattern:
 *
 *   if (Tlm_SignalHandlerPush(SIGFPE, Tlm_SignalTrap) == 0) ...
 *   if (TLM_TRAP_POINT(g_fpe_env) == 0) { work } else { report the error }
 *   Tlm_SignalHandlerPop(SIGFPE, Tlm_SignalTrap);
 */
#define TLM_TRAP_POINT(env) sigsetjmp((env), 1)

/* Creates the three stacks (the list pool must exist), puts on each the
 * handler installed before (when it is not the default action) and runs the
 * start-up self-test, which raises SIGINT and SIGFPE once each and prints
 * what it finds on standard output and g_error_stream. Afterwards the three
 * signals are unblocked and the handler on top of each stack is installed.
 * Returns 0; 1 when a stack could not be created; 2 when the module was
 * already initialised (nothing changes) or the self-test failed. Runs once
 * per process. */
int Tlm_SignalInit(void);

/* Destroys the three stacks; the installed handlers stay installed. */
void Tlm_SignalDestroy(void);

/* Pushes handler on the stack of sig (SIGINT, SIGFPE or SIGSEGV) and
 * installs it. Returns 0 (also for a NULL handler, which does nothing); -1
 * for another signal; -1 when the stack does not exist and 1 when it is
 * full, both after "Tlm_Signal (%d) stack limit exceeded.\n" on
 * g_error_stream, the handler then not being installed. */
int Tlm_SignalHandlerPush(int sig, SigHandlerFn handler);

/* Removes the top of the stack of sig and installs again the handlers on
 * top of all three stacks (the default action for an empty stack). Returns
 * 0 when the removed top was handler, and whenever handler is NULL (also for
 * an empty stack). Otherwise "Tlm_Signal (%d) stack pop mismatch.\n" goes to
 * g_error_stream, nothing is reinstalled, and the result is -1 for another
 * top (which stays removed), 1 for an empty stack and 2 for a missing one.
 * Another signal gives -1 with no message. */
int Tlm_SignalHandlerPop(int sig, SigHandlerFn handler);

/* When force is nonzero, or the platform was found to reset handlers on
 * delivery, installs again the handler on top of each stack (SIGFPE, SIGINT,
 * SIGSEGV; the default action for an empty stack; a top equal to SIG_ERR is
 * skipped). A handler that returns normally after a delivery calls it with
 * force 0. */
void Tlm_SignalRecover(int force);

/* The standard trap handler: prints which signal it caught on
 * g_error_stream and jumps to g_fpe_env, g_int_env or g_seg_env with the
 * signal number. On any other signal it prints that and returns. */
void Tlm_SignalTrap(int sig);

/* Number of handlers on the stack of sig, or -1 for another signal or a
 * missing stack. For diagnostics and tests. */
int Tlm_SignalStackDepth(int sig);

/* The handler on top of the stack of sig, or NULL for an empty or missing
 * stack and for another signal. */
SigHandlerFn Tlm_SignalHandlerTop(int sig);

/* Runs work(data) with Tlm_SignalTrap pushed for sig (SIGFPE, SIGINT or
 * SIGSEGV) and the jump point of that signal's buffer inside this call, so
 * that a trapped signal abandons the work and returns here. Returns 0 when
 * the work finished, the signal number when it was trapped, -1 for another
 * signal or a NULL work (nothing run). Afterwards the signal's stack is as it
 * was (handlers the work pushed and a jump skipped popping are removed) and
 * the signal's jump buffer holds what it held before, so calls nest. When
 * Tlm_SignalTrap is already on top of the stack (the caller holds the trap
 * around many such calls) it is not pushed and popped again, which saves the
 * handler installations; the jump point is still this call's, and after a
 * trap the handlers on top of the stacks are installed again as a pop would.
 * The jump point saves no signal mask (a system call per run): after a trap
 * the signal is unblocked again, and every other signal is blocked or not as
 * the delivery found it. Without a trap, the pop of the call's own push
 * installs only that signal's handler again.
 * When the stack is full the work runs without the trap. The work must
 * follow the rule of TLM_TRAP_POINT: no object with a non-trivial destructor
 * alive where it may trap, as the jump skips its frames. */
int Tlm_RunTrapped(int sig, void (*work)(void *), void *data);

/* Runs item(data, k) for k = 0 .. count-1 in order under the trap of sig as
 * Tlm_RunTrapped runs its work, with one jump point for all of them rather
 * than one per item: an item in which sig is trapped is abandoned there,
 * trapped(data, k) (when not NULL) is called for it after the signal is
 * unblocked again and the handlers it left pushed are removed, and the run
 * goes on with item k+1 at a point marked again. The items follow the rule
 * of TLM_TRAP_POINT (nothing with a non-trivial destructor alive where they
 * may trap); what an abandoned item left half done is trapped's to mend,
 * and trapped itself must not raise sig (that would be the same item's
 * trap again).
 * Returns the number of items trapped; -1 for another signal or a NULL item
 * (nothing run). For a pass over many small calls, each of which would
 * otherwise mark a jump point of its own. */
long Tlm_RunTrappedEach(int sig, unsigned long count, void (*item)(void *, unsigned long),
                        void (*trapped)(void *, unsigned long), void *data);

#endif
