/* Guarded arithmetic of the solver side: the calculation-ok flag of an
 * evaluation pass, the switch of its diagnostics, the guarded square root
 * the clients take norms with, and the guarded residual pass with the rule
 * that says when a pass must hold SIGFPE ignored. Owns calc_ok and
 * calc_print_errors. Single-threaded: two passes must not interleave. */
#ifndef TLM_SOLVER_SLV_CALC_H
#define TLM_SOLVER_SLV_CALC_H

#include <cstdint>

#include "solver/slv_types.h"

/* True (1) while no evaluation of the current pass has failed; 1 at start.
 * A pass sets it to 1 first, and every failure clears it; nothing in a pass
 * sets it back to 1. A caller nested inside another pass saves it before and
 * restores it after. */
extern int calc_ok;
/* When true (the start value, never changed by the system), calc_sqrt_D0
 * prints its diagnostic. */
extern bool calc_print_errors;

/* The square root of x for x >= 0. Otherwise (also for a not-a-number)
 * -sqrt(-x), after the three lines "ERROR:  (calc) calc_sqrt_D0\n",
 * "        Square root undefined at %g.\n" and "        Returning %g.\n" on
 * the error stream (when calc_print_errors), and calc_ok becomes 0. */
double calc_sqrt_D0(double x);

/* The bit of a relation kind (REL_KIND_TOKEN, REL_KIND_GLASSBOX,
 * REL_KIND_BLACKBOX) in a set of kinds; any other kind maps to bit 31. */
constexpr uint32_t calc_kind_bit(int32_t kind) {
  return (kind >= 0 && kind < 31) ? (1u << kind) : (1u << 31);
}
/* The set of kinds of the first n relations of rels (0 for none). */
uint32_t calc_rel_kinds(slv_rel_t *const *rels, int32_t n);
/* 1 when a pass over relations of these kinds must hold SIGFPE ignored,
 * else 0. Only external code can raise SIGFPE inside a pass: token
 * relations are interpreted with floating-point exceptions masked and their
 * compiled code runs under its own trap, so a set of token relations alone
 * needs no push; a glass box, a black box or an unknown kind does. Clients
 * may compute the answer once per block. */
int calc_pass_ignores_fpe(uint32_t kinds);
/* Pushes SIG_IGN for SIGFPE when calc_pass_ignores_fpe(kinds); returns 1
 * when it was pushed, 0 when not needed or refused (a full stack, after the
 * signal module's message). Hand the result to calc_fpe_ignore_pop. */
int calc_fpe_ignore_push(uint32_t kinds);
/* Pops the SIG_IGN that calc_fpe_ignore_push pushed (nothing for 0). */
void calc_fpe_ignore_pop(int pushed);

/* The guarded residual pass over the first n relations of rels: calc_ok is
 * set to 1, SIGFPE is held ignored when their kinds need it, each residual
 * is evaluated with relman_residual (status &calc_ok, the safe switch as
 * given), and the handler is popped. Returns calc_ok: 1 when every
 * evaluation succeeded, else 0. A caller inside another pass saves calc_ok
 * before and restores it after. */
int calc_residual_pass(slv_rel_t *const *rels, int32_t n, int safe);

#endif
