/* Guarded elementary math: each routine checks its domain, and outside it
 * writes three lines on standard error (when g_safe_verbose), returns a
 * clamped value and records a status; successes never touch the status. */
#include "compiler/safe.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <vector>

#include "compiler/func.h"
#include "utilities/print.h"

// Evaluates elementary functions, powers and binary operators together with their first, second
// and n-th derivatives, replacing results outside a domain by clamped ones. Many routines are
// built from safe_rec, safe_sqrt_D0, safe_ln_D0 and safe_exp_D0, so the message and status often
// come from the inner routine rather than the one called. One call can fail more than once, and
// the last code stands; callers therefore set the status to safe_ok beforehand. The n-th
// derivative routines use recurrences, two of which build polynomial coefficients in the shared
// scratch array and sum them with safe_parity_poly.
int g_safe_verbose = 1;

namespace {

// Some routines scale or negate this after a failure, so a caller must use the status, not a
// comparison with 1.0e8, to detect one.
constexpr double kLarge = 1.0e8;                   /* clamp value */
constexpr double kExpLimit = 709.196209;           /* just below ln(DBL_MAX) */
constexpr double kCubeMax = 5.643803094122361e102; /* about cbrt(DBL_MAX) */
constexpr double kIntTolerance = 0.0001;           /* safe_int_parity */
constexpr double kTanhCutoff = 200.0;              /* safe_tanh_D1 */
// Changing the base of a logarithm is a constant factor, so this one number serves the value and
// every derivative of safe_log.
constexpr double kLog10e = 0.4342944819032518;     /* 1/ln 10 */
constexpr double kThird = 0.3333333333333333;

// Grows on demand and is never shrunk to a smaller request. One computation at a time may use it.
std::vector<double> g_work; /* the scratch array of safe_work_array */

/* Records a failure: writes "ERROR:  (safe) name", the detail line and
 * "Returning value", sets the status and gives the value. */
double fail(enum safe_err_t *status, enum safe_err_t code, const char *name, double value,
            const char *detail_fmt, ...) TLM_PRINTF_LIKE(5, 6);

double fail(enum safe_err_t *status, enum safe_err_t code, const char *name, double value,
            const char *detail_fmt, ...) {
  // The flag governs the text alone; the status and the value below are the same in a quiet run.
  // The detail text is printed as it stands, so each format brings its own indentation and
  // newline.
  if (g_safe_verbose) {
    Tlm_FPrintf(stderr, "ERROR:  (safe) %s\n", name);
    va_list ap;
    va_start(ap, detail_fmt);
    Tlm_VFPrintf(stderr, detail_fmt, ap);
    va_end(ap);
    Tlm_FPrintf(stderr, "        Returning %g.\n", value);
  }
  *status = code;
  return value;
}

/* The failure of safe_pow_D0, whose second line shows both operands. */
double pow_fail(double x, double y, double value, enum safe_err_t *status) {
  if (g_safe_verbose) {
    Tlm_FPrintf(stderr, "ERROR:  (safe) safe_pow_D0\n");
    Tlm_FPrintf(stderr, "        %g raised to %g power undefined.\n", x, y);
    Tlm_FPrintf(stderr, "        Returning %g.\n", value);
  }
  *status = safe_range_error;
  return value;
}

// Admitting just 0 and 1 limits the sum of two wrt arguments to 0, 1 or 2, which is why the
// second-derivative switches can leave the sum 2 to their default branch.
void check_wrt(int wrt) {
  if (wrt != 0 && wrt != 1) Tlm_Panic(2, nullptr, "'wrt' out of range!");
}

}  // namespace

void safe_print_error(const enum safe_err_t *status) {
  // Tested before the status is read, so a quiet run does not touch the pointer. The default
  // branch covers safe_ok and the -1 of a failed relation.
  if (!g_safe_verbose) return;
  switch (*status) {
    case safe_div_by_zero:
      Tlm_FPrintf(stderr, "WARNING: Division by Zero\n");
      break;
    case safe_complex_result:
      Tlm_FPrintf(stderr, "WARNING: Complex Result\n");
      break;
    case safe_overflow:
      Tlm_FPrintf(stderr, "WARNING: Overflow\n");
      break;
    case safe_underflow:
      Tlm_FPrintf(stderr, "WARNING: Underflow\n");
      break;
    case safe_range_error:
      Tlm_FPrintf(stderr, "WARNING: Function Range Error\n");
      break;
    default:
      break;
  }
}

double *safe_work_array(int n) {
  // The conversion to size_t comes before the addition, so n = INT_MAX does not overflow. A
  // negative n still gets one entry.
  const size_t need = n < 0 ? 1 : static_cast<size_t>(n) + 1;
  if (g_work.size() < need) {
    // Dropping the old block first lets it be released before the larger one is requested. The new
    // entries are zero, but a call that finds enough room returns the old numbers, so users must
    // clear what they read.
    g_work.clear();
    g_work.shrink_to_fit();
    g_work.resize(need);
  }
  return g_work.data();
}

/* Guarded basics. */

double safe_rec(double x, enum safe_err_t *status) {
  // Tests for exact zero, which includes negative zero; both give plus 1.0e8. A NaN is not equal
  // to zero and passes through the division.
  if (x == 0.0) {
    if (g_safe_verbose) {
      Tlm_FPrintf(stderr, "ERROR:  ((Safe)) safe_rec\n");
      Tlm_FPrintf(stderr, "        Divide by zero undefined.\n");
      Tlm_FPrintf(stderr, "        Returning %g.\n", kLarge);
    }
    *status = safe_div_by_zero;
    return kLarge;
  }
  return 1.0 / x;
}

/* Only overflow is guarded: a cube below the underflow limit is the tiny
 * (or zero) product, which is a valid result. */
double safe_cube(double x, enum safe_err_t *status) {
  // The absolute value lets one test cover both signs, and a large negative argument gets the same
  // positive clamp.
  if (std::fabs(x) > kCubeMax) {
    if (g_safe_verbose) {
      Tlm_FPrintf(stderr, "ERROR:  ((Safe)) safe_cube\n");
      Tlm_FPrintf(stderr, "        Overflow calculation requested \n");
      Tlm_FPrintf(stderr, "        Returning %g.\n", kLarge);
    }
    *status = safe_overflow;
    return kLarge;
  }
  return x * x * x;
}

double safe_lnm_inv(double y, enum safe_err_t *status) {
  // Repeats the limit of safe_exp_D0 so that the message names this routine.
  if (y > kExpLimit) {
    return fail(status, safe_range_error, "safe_lnm_inv", kLarge,
                "        Argument %g too large.\n", y);
  }
  // Read on every call, so a changed epsilon takes effect at once. It must be positive for the
  // logarithm to exist.
  const double c = g_lnm_epsilon;
  const double lnc = std::log(c);
  // Below ln(c) the inverse is a straight line instead of the exponential. The pieces meet: at y =
  // ln(c) the line gives 1 * c, which is also exp(ln(c)). One unit lower, at y = ln(c) - 1, it
  // gives 0, and below that it goes negative.
  if (y < lnc) return (y + 1.0 - lnc) * c;
  return safe_exp_D0(y, status);
}

/* Values and derivatives. */

double safe_sin_D0(double x, enum safe_err_t *) { return std::sin(x); }
double safe_sin_D1(double x, enum safe_err_t *) { return std::cos(x); }
double safe_sin_D2(double x, enum safe_err_t *) { return dcos(x); }

double safe_cos_D0(double x, enum safe_err_t *) { return std::cos(x); }
double safe_cos_D1(double x, enum safe_err_t *) { return -std::sin(x); }
double safe_cos_D2(double x, enum safe_err_t *) { return dcos2(x); }

double safe_tan_D0(double x, enum safe_err_t *status) {
  // Where the cosine is exactly zero, safe_rec supplies 1.0e8, so the result is the sine times
  // that clamp and the status is safe_div_by_zero.
  return std::sin(x) * safe_rec(std::cos(x), status);
}

double safe_tan_D1(double x, enum safe_err_t *status) {
  const double c = std::cos(x);
  return safe_rec(c * c, status);
}

double safe_tan_D2(double x, enum safe_err_t *status) {
  if (std::cos(x) == 0.0) {
    return fail(status, safe_range_error, "safe_tan_D2", kLarge,
                "        Tan derivative infinite at %g.\n", x);
  }
  return dtan2(x);
}

double safe_arcsin_D0(double x, enum safe_err_t *status) {
  if (x < -1.0 || x > 1.0) {
    return fail(status, safe_range_error, "safe_arcsin_D0", 0.0,
                "        Function arcsin is undefined at %g.\n", x);
  }
  return std::asin(x);
}

double safe_arcsin_D1(double x, enum safe_err_t *status) {
  // 1/sqrt(1 - x^2). At x = 1 the root is 0 and safe_rec reports a division by zero. At x = 2
  // safe_sqrt_D0 reports a complex result for -3 and returns about -1.732, whose reciprocal is
  // taken without a second failure.
  return safe_rec(safe_sqrt_D0(1.0 - x * x, status), status);
}

double safe_arcsin_D2(double x, enum safe_err_t *status) {
  const double s = safe_arcsin_D1(x, status);
  // x / (1 - x^2)^(3/2), with s the reciprocal root. For x = 0.6, s = 1/0.8 = 1.25 and the result
  // is 0.6 * 1.953125 = 1.171875.
  return x * s * s * s;
}

double safe_arccos_D0(double x, enum safe_err_t *status) {
  if (x < -1.0 || x > 1.0) {
    return fail(status, safe_range_error, "safe_arccos_D0", 0.0,
                "        Function arccos is undefined at %g.\n", x);
  }
  return std::acos(x);
}

double safe_arccos_D1(double x, enum safe_err_t *status) {
  // Arccos is a constant minus arcsin, so its derivatives are the negated ones, and failures are
  // those of the arcsin routines.
  return -safe_arcsin_D1(x, status);
}
double safe_arccos_D2(double x, enum safe_err_t *status) {
  return -safe_arcsin_D2(x, status);
}

double safe_arctan_D0(double x, enum safe_err_t *) { return std::atan(x); }
double safe_arctan_D1(double x, enum safe_err_t *) { return datan(x); }
double safe_arctan_D2(double x, enum safe_err_t *) { return datan2(x); }

double safe_sinh_D0(double x, enum safe_err_t *) { return std::sinh(x); }
double safe_sinh_D1(double x, enum safe_err_t *) { return std::cosh(x); }
double safe_sinh_D2(double x, enum safe_err_t *) { return std::sinh(x); }

double safe_cosh_D0(double x, enum safe_err_t *) { return std::cosh(x); }
double safe_cosh_D1(double x, enum safe_err_t *) { return std::sinh(x); }
double safe_cosh_D2(double x, enum safe_err_t *) { return std::cosh(x); }

double safe_tanh_D0(double x, enum safe_err_t *) { return std::tanh(x); }

double safe_tanh_D1(double x, enum safe_err_t *) {
  // Beyond the cutoff the true derivative is below 1e-172, so zero stands in for it and dtanh is
  // not called.
  if (x < -kTanhCutoff || x > kTanhCutoff) return 0.0;
  return dtanh(x);
}

double safe_tanh_D2(double x, enum safe_err_t *) { return dtanh2(x); }

double safe_arcsinh_D0(double x, enum safe_err_t *) { return arcsinh(x); }
double safe_arcsinh_D1(double x, enum safe_err_t *) { return darcsinh(x); }
double safe_arcsinh_D2(double x, enum safe_err_t *) { return darcsinh2(x); }

double safe_arccosh_D0(double x, enum safe_err_t *status) {
  if (x < 1.0) {
    return fail(status, safe_range_error, "safe_arccosh_D0", 0.0,
                "        Function arccosh is undefined at %g.\n", x);
  }
  return arccosh(x);
}

double safe_arccosh_D1(double x, enum safe_err_t *status) {
  return safe_rec(safe_sqrt_D0(x * x - 1.0, status), status);
}

double safe_arccosh_D2(double x, enum safe_err_t *status) {
  // The clamp is negative because the second derivative falls to minus infinity as x comes down to
  // 1.
  if (std::fabs(x) <= 1.0) {
    return fail(status, safe_range_error, "safe_arccosh_D2", -kLarge,
                "        Arccosh undefined at %g.\n", x);
  }
  return darccosh2(x);
}

/* arctanh is infinite at -1 and 1, so its domain is the open interval. */
double safe_arctanh_D0(double x, enum safe_err_t *status) {
  // Written as a negated range test so that a NaN fails as well; the arcsin and arccos tests let a
  // NaN through to the library function.
  if (!(x > -1.0 && x < 1.0)) {
    return fail(status, safe_range_error, "safe_arctanh_D0", 0.0,
                "        Function arctanh is undefined at %g.\n", x);
  }
  return arctanh(x);
}

double safe_arctanh_D1(double x, enum safe_err_t *status) {
  return safe_rec(1.0 - x * x, status);
}

double safe_arctanh_D2(double x, enum safe_err_t *status) {
  if (std::fabs(x) == 1.0) {
    return fail(status, safe_range_error, "safe_arctanh_D2", kLarge,
                "        Arctanh undefined at %g.\n", x);
  }
  return darctanh2(x);
}

double safe_exp_D0(double x, enum safe_err_t *status) {
  // Only the upper end needs a guard, because a very negative argument simply runs down to zero.
  if (x > kExpLimit) {
    return fail(status, safe_range_error, "safe_exp_D0", kLarge,
                "        Argument %g too large.\n", x);
  }
  return std::exp(x);
}

// The exponential is its own derivative; a failure is therefore reported under the name
// safe_exp_D0.
double safe_exp_D1(double x, enum safe_err_t *status) { return safe_exp_D0(x, status); }
double safe_exp_D2(double x, enum safe_err_t *status) { return safe_exp_D0(x, status); }

double safe_ln_D0(double x, enum safe_err_t *status) {
  // Zero is outside the domain too. The clamp is negative to match the logarithm's fall towards
  // minus infinity.
  if (x <= 0.0) {
    return fail(status, safe_range_error, "safe_ln_D0", -kLarge,
                "        Natural log undefined at %g.\n", x);
  }
  return std::log(x);
}

double safe_ln_D1(double x, enum safe_err_t *status) { return safe_rec(x, status); }
double safe_ln_D2(double x, enum safe_err_t *status) { return -safe_rec(x * x, status); }

double safe_log_D0(double x, enum safe_err_t *status) {
  return safe_ln_D0(x, status) * kLog10e;
}
double safe_log_D1(double x, enum safe_err_t *status) {
  return safe_ln_D1(x, status) * kLog10e;
}
double safe_log_D2(double x, enum safe_err_t *status) {
  return safe_ln_D2(x, status) * kLog10e;
}

double safe_lnm_D0(double x, enum safe_err_t *) { return lnm(x); }
double safe_lnm_D1(double x, enum safe_err_t *) { return dlnm(x); }
double safe_lnm_D2(double x, enum safe_err_t *) { return dlnm2(x); }

double safe_sqr_D0(double x, enum safe_err_t *) { return x * x; }
double safe_sqr_D1(double x, enum safe_err_t *) { return dsqr(x); }
double safe_sqr_D2(double x, enum safe_err_t *) { return dsqr2(x); }

double safe_sqrt_D0(double x, enum safe_err_t *status) {
  if (x < 0.0) {
    // The substitute mirrors the root through the origin instead of using a constant: x = -4 gives
    // -2 with status safe_complex_result. Routines that build on this one go on computing with
    // that negative number.
    return fail(status, safe_complex_result, "safe_sqrt_D0", -std::sqrt(-x),
                "        Square root undefined at %g.\n", x);
  }
  return std::sqrt(x);
}

double safe_sqrt_D1(double x, enum safe_err_t *status) {
  // 1/(2 sqrt(x)). At x = 0 the clamp is halved too, so the caller receives 5.0e7.
  return safe_rec(safe_sqrt_D0(x, status), status) * 0.5;
}

double safe_sqrt_D2(double x, enum safe_err_t *status) {
  // -1/(4 x^(3/2)), with x^(3/2) formed as sqrt(x) * x. For x = 4 that is 2 * 4 = 8, giving -0.125
  // / 4 = -0.03125.
  return -safe_rec(safe_sqrt_D0(x, status) * x, status) / 4.0;
}

double safe_cube_D1(double x, enum safe_err_t *) { return 3.0 * x * x; }
double safe_cube_D2(double x, enum safe_err_t *) { return 6.0 * x; }

double safe_cbrt_D0(double x, enum safe_err_t *) { return std::cbrt(x); }

double safe_cbrt_D1(double x, enum safe_err_t *status) {
  const double c = std::cbrt(x);
  // 1/(3 c^2) with c the cube root, which exists for negative x as well. For x = 8, c = 2 and the
  // result is 0.25 / 3, about 0.0833.
  return safe_rec(c * c, status) * kThird;
}

double safe_cbrt_D2(double x, enum safe_err_t *status) {
  if (x == 0.0) {
    return fail(status, safe_range_error, "safe_cbrt_D2", kLarge,
                "        Cbrt undefined at %g.\n", x);
  }
  return dcbrt2(x);
}

double safe_abs_D0(double x, enum safe_err_t *) { return std::fabs(x); }
double safe_abs_D1(double x, enum safe_err_t *) { return dfabs(x); }
double safe_abs_D2(double, enum safe_err_t *) { return 0.0; }

double safe_hold_D0(double x, enum safe_err_t *) { return x; }
// The value passes through unchanged but the derivative is zero, so differentiation treats a held
// argument as a constant.
double safe_hold_D1(double, enum safe_err_t *) { return 0.0; }

/* Power and binary operators. */

double safe_pow_positive(double x, double y, enum safe_err_t *status) {
  // x^y as exp(y ln x), which needs x > 0. An oversized power is caught by the exponential: 10^400
  // asks for exp(921), above the limit, and yields 1.0e8 under the name safe_exp_D0.
  return safe_exp_D0(safe_ln_D0(x, status) * y, status);
}

int safe_int_parity(double y) {
  if (!std::isfinite(y)) return -1;
  // The sign does not affect parity, so -3 is treated like 3.
  const double a = std::fabs(y);
  const double k = std::floor(a + kIntTolerance);
  // The floor was taken after adding the tolerance, so values just under an integer also reach it.
  // For 2.99995 k is 3 and the test passes, giving odd; for 2.5 k is 2, which is less than 2.4999,
  // giving -1. The remainder is taken in floating point because k may exceed the int range.
  if (k >= a - kIntTolerance) return std::fmod(k, 2.0) == 0.0 ? 0 : 1;
  return -1;
}

double safe_pow_D0(double x, double y, enum safe_err_t *status) {
  // Positive bases go straight to the logarithm; zero and negative bases have none and are settled
  // separately below.
  if (x > 0.0) return safe_pow_positive(x, y, status);
  if (x == 0.0) {
    if (y > 0.0) return 0.0;
    // Zero to the power zero returns 0 and zero to a negative power returns 1.0e8; both are
    // reported as failures.
    return pow_fail(x, y, y == 0.0 ? 0.0 : kLarge, status);
  }
  // A negative base is raised by its magnitude and the sign is restored from the parity: (-2)^3
  // becomes -(2^3) = -8. With a non-integer exponent the power of the magnitude is still returned,
  // but as a failure.
  switch (safe_int_parity(y)) {
    case 0:
      return safe_pow_positive(-x, y, status);
    case 1:
      return -safe_pow_positive(-x, y, status);
    default:
      return pow_fail(x, y, safe_pow_positive(-x, y, status), status);
  }
}

double safe_div_D1(double x, double y, int wrt, enum safe_err_t *status) {
  check_wrt(wrt);
  const double r = safe_rec(y, status);
  // The quotient's derivatives are 1/y and -x/y^2. Using one reciprocal for both means that y = 0
  // is reported once.
  return wrt == 0 ? r : -x * r * r;
}

double safe_pow_D1(double x, double y, int wrt, enum safe_err_t *status) {
  check_wrt(wrt);
  if (wrt == 0) return y * safe_pow_D0(x, y - 1.0, status);
  // The derivative in the exponent is ln(x) * x^y. Both factors are guarded separately, so x = 0
  // with y = 0 fails in each.
  return safe_ln_D0(x, status) * safe_pow_D0(x, y, status);
}

double safe_ipow_D1(double x, double y, int wrt, enum safe_err_t *) {
  check_wrt(wrt);
  if (wrt == 0) return y * tlm_ipow(x, tlmnintF(y - 1.0));
  return 0.0;
}

double safe_div_D2(double x, double y, int wrt1, int wrt2, enum safe_err_t *status) {
  check_wrt(wrt1);
  check_wrt(wrt2);
  // The order of differentiation does not matter, so the sum of the two arguments picks the case:
  // 0 twice in x, 1 mixed, 2 twice in y.
  switch (wrt1 + wrt2) {
    case 0:
      return 0.0;
    case 1:
      return -safe_rec(y * y, status);
    default:
      // 2x/y^3, with the factor 2 moved into the divisor. For x = 3 and y = 2 the divisor is 8/2 =
      // 4 and the result 0.75.
      return x * safe_rec(y * y * y / 2.0, status);
  }
}

double safe_pow_D2(double x, double y, int wrt1, int wrt2, enum safe_err_t *status) {
  check_wrt(wrt1);
  check_wrt(wrt2);
  switch (wrt1 + wrt2) {
    case 0:
      return y * (y - 1.0) * safe_pow_D0(x, y - 2.0, status);
    case 1:
      // The mixed derivative x^(y-1) (1 + y ln x), the same for either order.
      return safe_pow_D0(x, y - 1.0, status) * (1.0 + y * safe_ln_D0(x, status));
    default: {
      const double l = safe_ln_D0(x, status);
      return l * l * safe_pow_D0(x, y, status);
    }
  }
}

double safe_ipow_D2(double x, double y, int wrt1, int wrt2, enum safe_err_t *) {
  check_wrt(wrt1);
  check_wrt(wrt2);
  if (wrt1 + wrt2 != 0) return 0.0;
  const double k = tlmnintF(y);
  return k * (k - 1.0) * tlm_ipow(x, tlmnintF(y - 2.0));
}

double safe_add_Dn(double x, double y, int n, int m, enum safe_err_t *) {
  switch (n + m) {
    case 0:
      return x + y;
    case 1:
      return 1.0;
    default:
      return 0.0;
  }
}

double safe_sub_Dn(double x, double y, int n, int m, enum safe_err_t *) {
  switch (n + m) {
    case 0:
      return x - y;
    case 1:
      // Exactly one derivative was taken here, so m alone tells which operand it was; the right
      // one carries the minus sign.
      return m == 0 ? 1.0 : -1.0;
    default:
      return 0.0;
  }
}

double safe_mul_Dn(double x, double y, int n, int m, enum safe_err_t *) {
  // The product is linear in each operand, so a second derivative in either one is zero. Otherwise
  // a differentiated operand is replaced by 1: n = 1, m = 0 leaves y, and n = m = 1 leaves 1.
  if (n < 0 || n > 1 || m < 0 || m > 1) return 0.0;
  return (n == 1 ? 1.0 : x) * (m == 1 ? 1.0 : y);
}

double safe_div_Dn(double x, double y, int n, int m, enum safe_err_t *status) {
  // The quotient is x times 1/y and linear in x: the first derivative in x removes the factor x,
  // and a second one leaves nothing.
  if (n == 0) return x * safe_rec_Dn(y, m, status);
  if (n == 1) return safe_rec_Dn(y, m, status);
  return 0.0;
}

/* x^(y-n) times a polynomial in ln x, whose coefficients the n steps of
 * differentiation in x build from the m-th power left by the y
 * derivatives. */
double safe_pow_Dn(double x, double y, int n, int m, enum safe_err_t *status) {
  double *b = safe_work_array(m);
  // The scratch array may hold numbers from an earlier call, and the recurrence reads all m + 1
  // entries.
  for (int j = 0; j < m; ++j) b[j] = 0.0;
  // The common factor x^(y-n) is put into the starting coefficient, so it need not be multiplied
  // in at the end.
  b[m] = safe_pow_D0(x, y - n, status);
  for (int i = 0; i < n; ++i) {
    const double d = y - i;
    // Ascending order matters, because b[j + 1] must still be the value from the previous step.
    // For n = m = 1, with P = x^(y-1), the array goes from 0, P to P, yP, giving P (1 + y ln x) as
    // in safe_pow_D2.
    for (int j = 0; j < m; ++j) b[j] = d * b[j] + (j + 1) * b[j + 1];
    b[m] = d * b[m];
  }
  // Without a derivative in y there is no logarithm in the result, so ln x is not evaluated and
  // cannot report a failure.
  if (m == 0) return b[0];
  const double l = safe_ln_D0(x, status);
  // safe_parity_poly sums every other coefficient, so two calls, starting at m and at m - 1, cover
  // the whole polynomial.
  return safe_parity_poly(b, l, m) + safe_parity_poly(b, l, m - 1);
}

/* N-th derivatives. */

double safe_rec_Dn(double x, int n, enum safe_err_t *status) {
  const double r = -safe_rec(x, status);
  // (-1)^n n!/x^(n+1). Negating the reciprocal lets the power produce the alternating sign: for x
  // = 2 and n = 2, r is -0.5, its cube -0.125, and the result -2 * -0.125 = 0.25.
  return -safe_factorial(n, status) * safe_int_pow(r, n + 1, status);
}

double safe_int_pow(double x, int n, enum safe_err_t *) {
  // Starting from 1 makes the zeroth power 1 even for x = 0.
  double p = 1.0;
  for (int i = 0; i < n; ++i) p *= x;
  return p;
}

double safe_factorial(int n, enum safe_err_t *) {
  // Kept in a double because an int would overflow after 12!. The loop starts at 2, so 0 and 1
  // both give 1; from 171 on the product is infinite.
  double f = 1.0;
  for (int i = 2; i <= n; ++i) f *= i;
  return f;
}

double safe_ln_Dn(double x, int n, enum safe_err_t *status) {
  if (n == 0) return safe_ln_D0(x, status);
  // The first derivative of ln x is 1/x, so the n-th one is derivative n - 1 of the reciprocal.
  return safe_rec_Dn(x, n - 1, status);
}

double safe_log_Dn(double x, int n, enum safe_err_t *status) {
  return safe_ln_Dn(x, n, status) * kLog10e;
}

double safe_exp_Dn(double x, int, enum safe_err_t *status) {
  return safe_exp_D0(x, status);
}

double safe_cos_Dn(double x, int n, enum safe_err_t *status) {
  // The derivatives of cosine repeat with period four.
  switch (n % 4) {
    case 0:
      return std::cos(x);
    case 1:
      return -std::sin(x);
    case 2:
      return -std::cos(x);
    case 3:
      return std::sin(x);
    default: /* a negative n */
      return fail(status, safe_range_error, "safe_cos_Dn", 0.0,
                  "        Unreachable point reached.\n");
  }
}

// Sine is the third derivative of cosine, so its n-th derivative is number n + 3 of cosine. For n
// = 1 that is number 4, the cosine itself.
double safe_sin_Dn(double x, int n, enum safe_err_t *status) {
  /* n + 3 taken modulo 4 first where the sum would pass the int range. */
  return safe_cos_Dn(x, n > INT_MAX - 3 ? n % 4 + 3 : n + 3, status);
}

double safe_sqr_Dn(double x, int n, enum safe_err_t *) {
  switch (n) {
    case 0:
      return x * x;
    case 1:
      return 2.0 * x;
    case 2:
      return 2.0;
    default:
      return 0.0;
  }
}

double safe_sqrt_Dn(double x, int n, enum safe_err_t *status) {
  double c = 1.0;
  // Each differentiation brings down the current exponent 0.5, -0.5, -1.5 and so on. For x = 4 and
  // n = 2, c is -0.25 and the result is -0.25 * 2 / 16 = -0.03125.
  for (int i = 0; i < n; ++i) c *= 0.5 - i;
  return c * safe_sqrt_D0(x, status) * safe_rec(safe_int_pow(x, n, status), status);
}

double safe_tan_Dn(double x, int n, enum safe_err_t *status) {
  return safe_tan_poly_Dn(safe_tan_D0(x, status), 1, n, status);
}

/* d/dx t^k = k t^(k-1) (1 + t^2) = k (t^(k+1) + t^(k-1)). */
double safe_tan_poly_Dn(double t, int k, int n, enum safe_err_t *status) {
  if (n == 0) return safe_int_pow(t, k, status);
  // A constant term has no further derivatives, and stopping here keeps k from going below zero.
  // For k = 1 and n = 1 the recursion gives t^2 + 1. It branches twice per level, so the work can
  // double with each order.
  if (k == 0) return 0.0;
  return k * (safe_tan_poly_Dn(t, k + 1, n - 1, status) +
              safe_tan_poly_Dn(t, k - 1, n - 1, status));
}

double safe_arctan_Dn(double x, int n, enum safe_err_t *status) {
  if (n == 0) return safe_arctan_D0(x, status);
  return safe_arctan_Dn_rec(x, n - 1, status);
}

/* From (1 + x^2) f' = 1 differentiated i times:
 * f^(i+1) = -c (i(i-1) f^(i-1) + 2ix f^(i)), c = 1/(1 + x^2). */
double safe_arctan_Dn_rec(double x, int m, enum safe_err_t *) {
  // The divisor is at least 1, so no guard is needed.
  const double c = 1.0 / (x * x + 1.0);
  if (m == 0) return c;
  double before = c;              /* f' */
  double last = -2.0 * x * c * c; /* f'' */
  // Step i turns derivatives i - 1 and i into derivative i + 1, and for m = 1 the loop is skipped
  // and the second derivative returned. At x = 0 with m = 2 the pair 1, 0 gives -2.
  for (int i = 2; i <= m; ++i) {
    const double next = -c * (i * (i - 1.0) * before + 2.0 * i * x * last);
    before = last;
    last = next;
  }
  return last;
}

double safe_arcsin_Dn(double x, int n, enum safe_err_t *status) {
  if (n == 0) return safe_arcsin_D0(x, status);
  return safe_arcsin_Dn_poly(x, n - 1, status);
}

double safe_arccos_Dn(double x, int n, enum safe_err_t *status) {
  if (n == 0) return safe_arccos_D0(x, status);
  return -safe_arcsin_Dn_poly(x, n - 1, status);
}

/* The k-th derivative of arcsin is P_k(x) (1 - x^2)^(-(2k-1)/2) with
 * P_1 = 1 and P_(k+1) = (1 - x^2) P_k' + (2k - 1) x P_k. The coefficients
 * are scaled from the start by the power of (1 - x^2) for k = m+1. P_k has
 * only powers of the parity of k-1, so the new coefficients (the other
 * parity) are written in place over zeros and the old ones cleared after. */
double safe_arcsin_Dn_poly(double x, int m, enum safe_err_t *status) {
  double *a = safe_work_array(m);
  const double s = safe_rec(safe_sqrt_D0(1.0 - x * x, status), status);
  for (int j = 0; j <= m; ++j) a[j] = 0.0;
  // Every coefficient is a multiple of this entry, so the factor (1 - x^2)^(-(2m+1)/2) carries
  // through all the steps.
  a[0] = safe_int_pow(s, 2 * m + 1, status);
  for (int k = 1; k <= m; ++k) {
    /* a holds P_k (degree k-1); b_i = (i+1) a_(i+1) + (2k - i) a_(i-1). */
    for (int i = k % 2; i <= k; i += 2) {
      // The old polynomial has degree k - 1, so the neighbour above exists only up to there; the
      // tests also keep the index inside the array. For m = 2 the steps lead from s^5 to s^5 x and
      // then to s^5 (1 + 2x^2).
      const double up = i + 1 <= k - 1 ? (i + 1) * a[i + 1] : 0.0;
      const double down = i >= 1 ? (2.0 * k - i) * a[i - 1] : 0.0;
      a[i] = up + down;
    }
    // Clearing the old parity matters because the next step writes sums into these places and the
    // one after reads them.
    for (int i = (k - 1) % 2; i <= k - 1; i += 2) a[i] = 0.0;
  }
  return safe_parity_poly(a, x, m);
}

double safe_parity_poly(const double *a, double x, int degree) {
  if (degree < 0) return 0.0;
  const double x2 = x * x;
  double r = a[degree];
  for (int j = degree - 2; j >= 0; j -= 2) r = r * x2 + a[j];
  // An odd degree leaves one factor x outside the squares: degree 3 gives (a[3] x^2 + a[1]) x.
  return degree % 2 == 1 ? r * x : r;
}
