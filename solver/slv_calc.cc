/* Guarded arithmetic: the calculation-ok flag, the guarded square root and
 * the guarded residual pass. */
#include "solver/slv_calc.h"

#include <cmath>
#include <csignal>

#include "solver/slv_rel.h"
#include "solver/slv_relman.h"
#include "utilities/print.h"
#include "utilities/signals.h"

/* Process-wide state of guarded arithmetic. */
int calc_ok = 1;
bool calc_print_errors = true;

double calc_sqrt_D0(double x) {
  if (x >= 0.0) return std::sqrt(x);
  const double r = -std::sqrt(-x);
  if (calc_print_errors) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (calc) calc_sqrt_D0\n");
    Tlm_FPrintf(g_error_stream, "        Square root undefined at %g.\n", x);
    Tlm_FPrintf(g_error_stream, "        Returning %g.\n", r);
  }
  calc_ok = 0;
  return r;
}

uint32_t calc_rel_kinds(slv_rel_t *const *rels, int32_t n) {
  uint32_t kinds = 0;
  for (int32_t i = 0; rels != nullptr && i < n; ++i) {
    if (rels[i] != nullptr) kinds |= calc_kind_bit(rels[i]->kind);
  }
  return kinds;
}

int calc_pass_ignores_fpe(uint32_t kinds) {
  return (kinds & ~calc_kind_bit(REL_KIND_TOKEN)) != 0 ? 1 : 0;
}

int calc_fpe_ignore_push(uint32_t kinds) {
  if (!calc_pass_ignores_fpe(kinds)) return 0;
  return Tlm_SignalHandlerPush(SIGFPE, SIG_IGN) == 0 ? 1 : 0;
}

void calc_fpe_ignore_pop(int pushed) {
  if (pushed) Tlm_SignalHandlerPop(SIGFPE, SIG_IGN);
}

int calc_residual_pass(slv_rel_t *const *rels, int32_t n, int safe) {
  /* the flag starts true; each failed evaluation clears it */
  calc_ok = 1;
  /* SIGFPE ignored where external code runs */
  const int pushed = calc_fpe_ignore_push(calc_rel_kinds(rels, n));
  for (int32_t i = 0; rels != nullptr && i < n; ++i) {
    if (rels[i] != nullptr) relman_residual(rels[i], &calc_ok, safe);
  }
  calc_fpe_ignore_pop(pushed);
  return calc_ok;
}
