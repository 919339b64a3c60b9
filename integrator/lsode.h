/* LSODE: the variable-order, variable-step integrator of stiff initial
 * value problems dy/dt = f(t, y) by backward differentiation formulas, with
 * a chord (Newton) iteration on a full or banded Jacobian that the caller
 * supplies. It keeps the classic calling sequence: every argument is passed
 * by pointer, an array argument points at its element 1 (Y(i) is y[i-1]),
 * and matrices are column-major. The problem state between calls is one
 * process-wide record, so one problem is integrated at a time; the caller
 * owns every array. LSODE allocates only its own copy of the history
 * columns a step changes (at most MAXORD*NEQ values, kept from problem to
 * problem), which gives a failed step the last accepted history back
 * exactly. Every message goes through xtlmwv on standard error. */
#ifndef TLM_INTEGRATOR_LSODE_H
#define TLM_INTEGRATOR_LSODE_H

/* IWORK is allocated as 32-bit integers; the calling sequence relies on it. */
static_assert(sizeof(int) == 4, "LSODE's integer arguments are 32 bits wide");

/* The right-hand side: writes f(t, y) into ydot[0..neq-1]. */
using LsodeF = void (*)(int *neq, double *t, double *y, double *ydot) noexcept;

/* The Jacobian df/dy at (t, y), into the zero-filled pd with leading
 * dimension *nrowpd. Full (MF 21): df(i)/dy(j) at pd[(i-1) + (j-1)*nrowpd],
 * with *ml = *mu = 0 and *nrowpd = neq. Banded (MF 24): df(i)/dy(j) at row
 * i-j+mu+1 of column j, that is pd[(i-j+mu) + (j-1)*nrowpd]. */
using LsodeJac = void (*)(int *neq, double *t, double *y, int *ml, int *mu, double *pd,
                          int *nrowpd) noexcept;

/* Integrates from *t to *tout (ITASK 1: steps past TOUT and interpolates).
 *
 * Inputs: *itol 1 to 4 (rtol and atol scalar or array: 1 both scalar, 2
 * atol an array, 3 rtol an array, 4 both); *istate 1 starts a problem, 2
 * continues it, 3 continues with changed inputs; *iopt 0 (no optional
 * inputs) or 1; *mf 21 (full Jacobian) or 24 (banded, with IWORK(1) = ML
 * and IWORK(2) = MU).
 *
 * Optional inputs (*iopt 1; zero selects the default): RWORK(5) the first
 * step, RWORK(6) the largest step, RWORK(7) the smallest step, IWORK(5)
 * the largest order (5), IWORK(6) the most steps in one call (500),
 * IWORK(7) how often the "t + h = t" warning is printed (10).
 *
 * Lengths: *lrw at least 22 + 9*NEQ + NEQ^2 (MF 21) or
 * 22 + 10*NEQ + (2*ML+MU)*NEQ (MF 24); *liw at least 20 + NEQ.
 *
 * On return *istate is 2 on success (*t = *tout and y holds the solution
 * there), 1 after a first call with *tout = *t (nothing done), or negative:
 * -1 more than the step limit in this call, -2 too much accuracy
 * requested, -3 illegal input (a NaN *tout, a NaN or infinite first step
 * and a non-finite y or f at the start among them), -4 repeated error test
 * failures, -5 repeated corrector convergence failures, -6 an error weight
 * became zero. After -3, *t and y are unchanged; after -1, -2, -4, -5 and
 * -6 they are exactly those of the last step taken. A success never gives
 * a non-finite *t.
 * Nothing is read beyond *liw and *lrw entries: a too short array is
 * refused (-3) before any of it is read.
 * Outputs: RWORK(11) last step, RWORK(12) next step, RWORK(13) current
 * internal t, RWORK(14) tolerance scale factor; IWORK(11) steps, IWORK(12)
 * f calls, IWORK(13) Jacobian evaluations (all since the start of the
 * problem), IWORK(14) last order, IWORK(15) next order, IWORK(16) the
 * component of largest weighted error, IWORK(17) and IWORK(18) the lengths
 * needed. */
void LSODE(LsodeF f, int *neq, double *y, double *t, double *tout, int *itol,
           double *rtol, double *atol, int *itask, int *istate, int *iopt, double *rwork,
           int *lrw, int *iwork, int *liw, LsodeJac jac, int *mf);

/* The k-th derivative (0 <= k <= current order) of the interpolating
 * polynomial of the last step, at *t within [TCUR - HU, TCUR], into
 * dky[0..n-1]; yh is the history array at RWORK(21) and *nyh its leading
 * dimension. *iflag is 0, -1 for an illegal k (every k before a problem
 * has been started), -2 for a t outside the interval or a NaN t (each with
 * a message). */
void INTDY(double *t, int *k, double *yh, int *nyh, double *dky, int *iflag);

/* Double-precision machine constants: 1 the smallest positive normalised
 * number, 2 the largest number, 3 the smallest relative spacing (2^-53), 4
 * the largest relative spacing (2^-52), 5 log10(2). Any other i prints a
 * message and gives 0. */
double D1MACH(int *i);

/* Prints an integrator message on standard error: the first *nmes
 * characters of msg, then *ni (0 to 2) integers *i1, *i2 and *nr (0 to 2)
 * reals *r1, *r2 on a line of their own. *nerr is not used; *level 2 marks
 * a fatal condition, which the caller handles: this routine always
 * returns. */
void xtlmwv(const char *msg, int *nmes, int *nerr, int *level, int *ni, int *i1, int *i2,
            int *nr, double *r1, double *r2);

#endif
