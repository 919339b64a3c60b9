/* Guarded elementary math: values and derivatives of the built-in functions,
 * powers and binary operators that never divide by zero or leave their
 * domain silently. Outside its domain a routine explains itself on standard
 * error, returns a fixed clamped value and records a status code. Owns the
 * verbosity flag and the scratch array of the n-th derivative routines. */
#ifndef TLM_COMPILER_SAFE_H
#define TLM_COMPILER_SAFE_H

/* Outcome of a guarded evaluation. A guarded routine writes its code into
 * the caller's status only when it fails and never writes safe_ok, so after
 * an evaluation the status holds the code of its last failure. The type is
 * int-sized with room for the -1 that guarded relation evaluators return
 * when the relation itself fails. */
enum safe_err_t : int {
  safe_ok = 0,             /* no failure */
  safe_div_by_zero = 1,    /* only safe_rec */
  safe_complex_result = 2, /* only safe_sqrt_D0 */
  safe_overflow = 3,       /* only safe_cube */
  safe_underflow = 4,      /* reserved for safe_cube; no routine reports it now */
  safe_range_error = 5     /* every other domain failure */
};

/* When 0, no guarded routine writes a message; values and statuses are
 * unchanged. Initially 1. */
extern int g_safe_verbose;

/* Writes one warning line for the status on standard error (when
 * g_safe_verbose): "WARNING: Division by Zero\n" for 1, "WARNING: Complex
 * Result\n" 2, "WARNING: Overflow\n" 3, "WARNING: Underflow\n" 4, "WARNING:
 * Function Range Error\n" 5; nothing for any other value. */
void safe_print_error(const enum safe_err_t *status);

/* The process-wide scratch array of the n-th derivative routines, with at
 * least n+1 entries. A larger request replaces it (contents lost); the
 * contents do not survive the next call. The module owns the array. */
double *safe_work_array(int n);

/* Guarded basics. */
double safe_rec(double x, enum safe_err_t *status);  /* 1/x; 1.0e8 at 0 */
double safe_cube(double x, enum safe_err_t *status); /* x*x*x; 1.0e8 above 5.64e102 */
double safe_lnm_inv(double y,
                    enum safe_err_t *status); /* inverse of lnm; 1.0e8 above 709.196209 */

/* Values (D0), first (D1) and second (D2) derivatives. */
double safe_sin_D0(double x, enum safe_err_t *status);
double safe_sin_D1(double x, enum safe_err_t *status);
double safe_sin_D2(double x, enum safe_err_t *status);
double safe_cos_D0(double x, enum safe_err_t *status);
double safe_cos_D1(double x, enum safe_err_t *status);
double safe_cos_D2(double x, enum safe_err_t *status);
double safe_tan_D0(double x, enum safe_err_t *status);
double safe_tan_D1(double x, enum safe_err_t *status);
double safe_tan_D2(double x, enum safe_err_t *status);
double safe_arcsin_D0(double x, enum safe_err_t *status);
double safe_arcsin_D1(double x, enum safe_err_t *status);
double safe_arcsin_D2(double x, enum safe_err_t *status);
double safe_arccos_D0(double x, enum safe_err_t *status);
double safe_arccos_D1(double x, enum safe_err_t *status);
double safe_arccos_D2(double x, enum safe_err_t *status);
double safe_arctan_D0(double x, enum safe_err_t *status);
double safe_arctan_D1(double x, enum safe_err_t *status);
double safe_arctan_D2(double x, enum safe_err_t *status);
double safe_sinh_D0(double x, enum safe_err_t *status);
double safe_sinh_D1(double x, enum safe_err_t *status);
double safe_sinh_D2(double x, enum safe_err_t *status);
double safe_cosh_D0(double x, enum safe_err_t *status);
double safe_cosh_D1(double x, enum safe_err_t *status);
double safe_cosh_D2(double x, enum safe_err_t *status);
double safe_tanh_D0(double x, enum safe_err_t *status);
double safe_tanh_D1(double x, enum safe_err_t *status);
double safe_tanh_D2(double x, enum safe_err_t *status);
double safe_arcsinh_D0(double x, enum safe_err_t *status);
double safe_arcsinh_D1(double x, enum safe_err_t *status);
double safe_arcsinh_D2(double x, enum safe_err_t *status);
double safe_arccosh_D0(double x, enum safe_err_t *status);
double safe_arccosh_D1(double x, enum safe_err_t *status);
double safe_arccosh_D2(double x, enum safe_err_t *status);
double safe_arctanh_D0(double x, enum safe_err_t *status);
double safe_arctanh_D1(double x, enum safe_err_t *status);
double safe_arctanh_D2(double x, enum safe_err_t *status);
double safe_exp_D0(double x, enum safe_err_t *status);
double safe_exp_D1(double x, enum safe_err_t *status);
double safe_exp_D2(double x, enum safe_err_t *status);
double safe_ln_D0(double x, enum safe_err_t *status);
double safe_ln_D1(double x, enum safe_err_t *status);
double safe_ln_D2(double x, enum safe_err_t *status);
double safe_log_D0(double x, enum safe_err_t *status);
double safe_log_D1(double x, enum safe_err_t *status);
double safe_log_D2(double x, enum safe_err_t *status);
double safe_lnm_D0(double x, enum safe_err_t *status);
double safe_lnm_D1(double x, enum safe_err_t *status);
double safe_lnm_D2(double x, enum safe_err_t *status);
double safe_sqr_D0(double x, enum safe_err_t *status);
double safe_sqr_D1(double x, enum safe_err_t *status);
double safe_sqr_D2(double x, enum safe_err_t *status);
double safe_sqrt_D0(double x, enum safe_err_t *status);
double safe_sqrt_D1(double x, enum safe_err_t *status);
double safe_sqrt_D2(double x, enum safe_err_t *status);
double safe_cube_D1(double x, enum safe_err_t *status);
double safe_cube_D2(double x, enum safe_err_t *status);
double safe_cbrt_D0(double x, enum safe_err_t *status);
double safe_cbrt_D1(double x, enum safe_err_t *status);
double safe_cbrt_D2(double x, enum safe_err_t *status);
double safe_abs_D0(double x, enum safe_err_t *status);
double safe_abs_D1(double x, enum safe_err_t *status);
double safe_abs_D2(double x, enum safe_err_t *status);
double safe_hold_D0(double x, enum safe_err_t *status);
double safe_hold_D1(double x, enum safe_err_t *status);

/* Power and binary operators: x is the left operand, y the right one; a wrt
 * of 0 differentiates with respect to x, 1 with respect to y. A wrt other
 * than 0 or 1 is a programming error and ends the program (Tlm_Panic). */
double safe_pow_D0(double x, double y, enum safe_err_t *status);
double safe_pow_positive(double x, double y, enum safe_err_t *status);
/* -1 when y is not within 0.0001 of an integer (or is not finite), else 0
 * for an even and 1 for an odd integer. */
int safe_int_parity(double y);
double safe_div_D1(double x, double y, int wrt, enum safe_err_t *status);
double safe_pow_D1(double x, double y, int wrt, enum safe_err_t *status);
double safe_ipow_D1(double x, double y, int wrt, enum safe_err_t *status);
double safe_div_D2(double x, double y, int wrt1, int wrt2, enum safe_err_t *status);
double safe_pow_D2(double x, double y, int wrt1, int wrt2, enum safe_err_t *status);
/* The integer power's exponent derivatives (wrt sums 1 and 2) are 0, as in
 * safe_ipow_D1: the exponent is an integer constant. */
double safe_ipow_D2(double x, double y, int wrt1, int wrt2, enum safe_err_t *status);

/* Derivatives n times in x and m times in y of the binary operators. */
double safe_add_Dn(double x, double y, int n, int m, enum safe_err_t *status);
double safe_sub_Dn(double x, double y, int n, int m, enum safe_err_t *status);
double safe_mul_Dn(double x, double y, int n, int m, enum safe_err_t *status);
double safe_div_Dn(double x, double y, int n, int m, enum safe_err_t *status);
double safe_pow_Dn(double x, double y, int n, int m, enum safe_err_t *status);

/* N-th derivatives; n = 0 gives the guarded value. n is never negative
 * except where a routine says what a negative n does. */
double safe_rec_Dn(double x, int n, enum safe_err_t *status);
double safe_int_pow(double x, int n, enum safe_err_t *status); /* x multiplied n times */
double safe_factorial(int n, enum safe_err_t *status);         /* n! as a double */
double safe_ln_Dn(double x, int n, enum safe_err_t *status);
double safe_log_Dn(double x, int n, enum safe_err_t *status);
double safe_exp_Dn(double x, int n, enum safe_err_t *status);
/* A negative n reports "Unreachable point reached." and gives 0, status 5. */
double safe_cos_Dn(double x, int n, enum safe_err_t *status);
double safe_sin_Dn(double x, int n, enum safe_err_t *status);
double safe_sqr_Dn(double x, int n, enum safe_err_t *status);
double safe_sqrt_Dn(double x, int n, enum safe_err_t *status);
double safe_tan_Dn(double x, int n, enum safe_err_t *status);
/* The n-th derivative of t^k where t = tan x, as a polynomial in t. */
double safe_tan_poly_Dn(double t, int k, int n, enum safe_err_t *status);
double safe_arctan_Dn(double x, int n, enum safe_err_t *status);
/* Derivative m+1 of arctan. */
double safe_arctan_Dn_rec(double x, int m, enum safe_err_t *status);
double safe_arcsin_Dn(double x, int n, enum safe_err_t *status);
double safe_arccos_Dn(double x, int n, enum safe_err_t *status);
/* Derivative m+1 of arcsin; uses safe_work_array. */
double safe_arcsin_Dn_poly(double x, int m, enum safe_err_t *status);
/* Sum of a[j] x^j over the j of the parity of degree, j <= degree (Horner's
 * rule in x squared). The array belongs to the caller. */
double safe_parity_poly(const double *a, double x, int degree);

#endif
