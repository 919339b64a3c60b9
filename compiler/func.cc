/* The built-in function table and the elementary routines behind it,
 * including those exported by name for generated relation libraries. */
#include "compiler/func.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "compiler/dimen.h"
#include "utilities/print.h"

// Evaluates functions of one real argument, their first two derivatives and integer powers.
// Lookups scan a NULL-ended array of pointers to constant records, and the FuncEval family then
// calls through the pointers of the record found. The routines with C linkage serve twice, as
// entries of those records and as symbols called by name, so their names and signatures are part
// of an outside interface. The integer power routines share one helper that takes a wider
// exponent. The lnm cut-off is the one piece of state here that can change; lnm and its
// derivatives read it on every call, so a new value takes effect at once.
double g_lnm_epsilon = 1.0e-8;

namespace {

/* The plain math-library routines of the table, wrapped so that the table
 * holds addresses of our own functions. */
double f_log10(double x) { return std::log10(x); }
double f_log(double x) { return std::log(x); }
double f_exp(double x) { return std::exp(x); }
double f_sin(double x) { return std::sin(x); }
double f_cos(double x) { return std::cos(x); }
double f_tan(double x) { return std::tan(x); }
double f_sqrt(double x) { return std::sqrt(x); }
double f_asin(double x) { return std::asin(x); }
double f_acos(double x) { return std::acos(x); }
double f_atan(double x) { return std::atan(x); }
double f_sinh(double x) { return std::sinh(x); }
double f_cosh(double x) { return std::cosh(x); }
double f_tanh(double x) { return std::tanh(x); }
double f_cbrt(double x) { return std::cbrt(x); }
double f_fabs(double x) { return std::fabs(x); }

/* x to the power n for any n of a 32-bit int and its neighbours, so that
 * the derivative routines can ask for n-1 and n-2 without overflow. */
double ipow_long(double x, long n) {
  // The magnitude is formed in unsigned arithmetic, where negating even the smallest long cannot
  // overflow; n = -3 gives m = 3.
  unsigned long m =
      n < 0 ? 0UL - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
  // Tested before the zero base, so that 0 to the power 0 is 1. The second derivative of x^2 at x
  // = 0 needs this: 2 * 1 * 1 = 2.
  if (m == 0) return 1.0;
  // Covers negative exponents too, where the reciprocal at the end would give infinity. The
  // derivative routines depend on it: for n = 0 at x = 0 they compute 0 * 0 = 0, while 0 *
  // infinity would be NaN.
  if (x == 0.0) return 0.0;
  double p;
  switch (m) {
    case 1:
      p = x;
      break;
    case 2:
      p = x * x;
      break;
    case 3:
      p = x * x * x;
      break;
    case 4:
      p = x * x * x * x;
      break;
    case 5:
      p = x * x * x * x * x;
      break;
    case 6:
      p = x * x * x * x * x * x;
      break;
    case 7:
      p = x * x * x * x * x * x * x;
      break;
    case 8:
      p = x * x * x * x * x * x * x * x;
      break;
    case 9:
      p = x * x * x * x * x * x * x * x * x;
      break;
    default: {
      /* By squaring, so that an exponent near the int limits costs a few
       * dozen products, not billions. */
      double base = x;
      p = 1.0;
      // Each set bit of m multiplies in the matching power of x. For m = 10 (binary 1010) base
      // runs through x, x^2, x^4, x^8, and p takes x^2 and then x^8, giving x^10.
      while (m != 0) {
        if (m & 1UL) p *= base;
        m >>= 1;
        // Once no bits are left a further square would go unused, and it could overflow for
        // nothing.
        if (m != 0) base *= base;
      }
      break;
    }
  }
  // The reciprocal is taken once, of the finished power: x = 2, n = -3 gives p = 8 and the result
  // 0.125.
  return n < 0 ? 1.0 / p : p;
}

// The initialisers are positional and must follow the field order of Func. The language's log is
// the base-ten logarithm, so its C name is log10; the C routine called log belongs to the ln
// record below.
const Func f_log_rec = {"log", "log10",     F_LOG10,     f_log10,    dlog,
                        dlog2, safe_log_D0, safe_log_D1, safe_log_D2};
const Func f_ln_rec = {"ln", "log",      F_LN,       f_log,     dln,
                       dln2, safe_ln_D0, safe_ln_D1, safe_ln_D2};
// The exponential is its own derivative, so one wrapper fills all three plain slots.
const Func f_exp_rec = {"exp", "exp",       F_EXP,       f_exp,      f_exp,
                        f_exp, safe_exp_D0, safe_exp_D1, safe_exp_D2};
// The cosine wrapper serves as the first derivative, and dcos, which is -sin x, as the second.
const Func f_sin_rec = {"sin", "sin",       F_SIN,       f_sin,      f_cos,
                        dcos,  safe_sin_D0, safe_sin_D1, safe_sin_D2};
const Func f_cos_rec = {"cos", "cos",       F_COS,       f_cos,      dcos,
                        dcos2, safe_cos_D0, safe_cos_D1, safe_cos_D2};
const Func f_tan_rec = {"tan", "tan",       F_TAN,       f_tan,      dtan,
                        dtan2, safe_tan_D0, safe_tan_D1, safe_tan_D2};
const Func f_sqr_rec = {"sqr", "sqr",       F_SQR,       sqr,        dsqr,
                        dsqr2, safe_sqr_D0, safe_sqr_D1, safe_sqr_D2};
const Func f_sqrt_rec = {"sqrt", "sqrt",       F_SQRT,       f_sqrt,      dsqrt,
                         dsqrt2, safe_sqrt_D0, safe_sqrt_D1, safe_sqrt_D2};
const Func f_arcsin_rec = {"arcsin", "asin",         F_ARCSIN,       f_asin,        dasin,
                           dasin2,   safe_arcsin_D0, safe_arcsin_D1, safe_arcsin_D2};
const Func f_arccos_rec = {"arccos", "acos",         F_ARCCOS,       f_acos,        dacos,
                           dacos2,   safe_arccos_D0, safe_arccos_D1, safe_arccos_D2};
const Func f_arctan_rec = {"arctan", "atan",         F_ARCTAN,       f_atan,        datan,
                           datan2,   safe_arctan_D0, safe_arctan_D1, safe_arctan_D2};
const Func f_lnm_rec = {"lnm", "lnm",       F_LNM,       lnm,        dlnm,
                        dlnm2, safe_lnm_D0, safe_lnm_D1, safe_lnm_D2};
// Sinh and cosh are each other's derivative without a change of sign, so the two records swap the
// same two wrappers.
const Func f_sinh_rec = {"sinh", "sinh",       F_SINH,       f_sinh,      f_cosh,
                         f_sinh, safe_sinh_D0, safe_sinh_D1, safe_sinh_D2};
const Func f_cosh_rec = {"cosh", "cosh",       F_COSH,       f_cosh,      f_sinh,
                         f_cosh, safe_cosh_D0, safe_cosh_D1, safe_cosh_D2};
const Func f_tanh_rec = {"tanh", "tanh",       F_TANH,       f_tanh,      dtanh,
                         dtanh2, safe_tanh_D0, safe_tanh_D1, safe_tanh_D2};
const Func f_arcsinh_rec = {"arcsinh",       "arcsinh",       F_ARCSINH,
                            arcsinh,         darcsinh,        darcsinh2,
                            safe_arcsinh_D0, safe_arcsinh_D1, safe_arcsinh_D2};
const Func f_arccosh_rec = {"arccosh",       "arccosh",       F_ARCCOSH,
                            arccosh,         darccosh,        darccosh2,
                            safe_arccosh_D0, safe_arccosh_D1, safe_arccosh_D2};
const Func f_arctanh_rec = {"arctanh",       "arctanh",       F_ARCTANH,
                            arctanh,         darctanh,        darctanh2,
                            safe_arctanh_D0, safe_arctanh_D1, safe_arctanh_D2};
const Func f_cube_rec = {"cube", "cube",    F_CUBE,       cube,        dcube,
                         dcube2, safe_cube, safe_cube_D1, safe_cube_D2};
const Func f_cbrt_rec = {"cbrt", "cbrt",       F_CBRT,       f_cbrt,      dcbrt,
                         dcbrt2, safe_cbrt_D0, safe_cbrt_D1, safe_cbrt_D2};
// The C name is fabs because C's abs works on integers and would drop the fraction.
const Func f_abs_rec = {"abs",  "fabs",      F_ABS,       f_fabs,     dfabs,
                        dfabs2, safe_abs_D0, safe_abs_D1, safe_abs_D2};
// Value and slope disagree on purpose: hold passes its argument through while both derivative
// slots give zero, so a derivative-based caller sees a constant.
const Func f_hold_rec = {"hold", "hold",       F_HOLD,       hold,        dhold,
                         dhold,  safe_hold_D0, safe_hold_D1, safe_hold_D1};

/* The table in search order, ended by NULL. */
const Func *const g_func_table[] = {
    &f_log_rec,     &f_ln_rec,      &f_exp_rec,     &f_sin_rec,    &f_cos_rec,
    &f_tan_rec,     &f_sqr_rec,     &f_sqrt_rec,    &f_arcsin_rec, &f_arccos_rec,
    &f_arctan_rec,  &f_lnm_rec,     &f_sinh_rec,    &f_cosh_rec,   &f_tanh_rec,
    &f_arcsinh_rec, &f_arccosh_rec, &f_arctanh_rec, &f_cube_rec,   &f_cbrt_rec,
    &f_abs_rec,     &f_hold_rec,    nullptr};

}  // namespace

// The match is exact and on the language name, not the C name: "log" finds the base-ten record,
// while "log10" finds nothing.
const Func *LookupFunc(const char *name) {
  if (name == nullptr) return nullptr;
  for (const Func *const *f = g_func_table; *f != nullptr; ++f) {
    if (strcmp((*f)->name, name) == 0) return *f;
  }
  return nullptr;
}

// The identifier cannot index the table: the identifiers have a gap at 11, and the table is in
// another order, with sqr seventh although its identifier is 9.
const Func *LookupFuncById(enum FuncId id) {
  for (const Func *const *f = g_func_table; *f != nullptr; ++f) {
    if ((*f)->id == id) return *f;
  }
  return nullptr;
}

// These three accessors read the record directly, so func must not be NULL; a failed lookup has to
// be caught before calling them.
const char *FuncName(const Func *func) { return func->name; }
const char *FuncCName(const Func *func) { return func->cname; }
enum FuncId FuncId(const Func *func) { return func->id; }

const Dimensions *FuncDimens(const Func *func) {
  if (func == nullptr) return Dimensionless();
  switch (func->id) {
    case F_SIN:
    case F_COS:
    case F_TAN:
      return TrigDimension();
    case F_SQR:
    case F_SQRT:
    case F_CUBE:
    case F_CBRT:
    case F_ABS:
    case F_HOLD:
      return WildDimension();
    // Takes in the logarithms, exp, the inverse trigonometric and the hyperbolic functions. A
    // function added to the table lands here too unless it gets a case above.
    default:
      return Dimensionless();
  }
}

// The plain calls report no error: outside the domain the caller gets whatever infinity or NaN the
// arithmetic yields.
double FuncEval(const Func *func, double x) { return func->value(x); }
double FuncDeriv(const Func *func, double x) { return func->deriv1(x); }
double FuncDeriv2(const Func *func, double x) { return func->deriv2(x); }

double FuncEvalSafe(const Func *func, double x, enum safe_err_t *status) {
  return func->safe_value(x, status);
}
double FuncDerivSafe(const Func *func, double x, enum safe_err_t *status) {
  return func->safe_deriv1(x, status);
}
double FuncDeriv2Safe(const Func *func, double x, enum safe_err_t *status) {
  return func->safe_deriv2(x, status);
}

/* Exported elementary routines. */
extern "C" {

double sqr(double x) { return x * x; }
double cube(double x) { return x * x * x; }

double lnm(double x) {
  // One read of the cut-off, so that the test and both branches work with the same value. At x =
  // eps the tangent gives ln(eps) - 1 + 1 = ln(eps), so the two pieces join; with eps = 1e-8,
  // lnm(0) is about -19.42.
  const double eps = g_lnm_epsilon;
  return x > eps ? std::log(x) : std::log(eps) - 1.0 + x / eps;
}

double hold(double x) { return x; }

/* The inverse hyperbolic functions come from the math library: the same
 * functions as the logarithm forms, without their cancellation (the form
 * ln(x + sqrt(x^2 + 1)) gives -inf for x below about -1e8). */
double arcsinh(double x) { return std::asinh(x); }
double arccosh(double x) { return std::acosh(x); }
double arctanh(double x) { return std::atanh(x); }

double tlm_ipow(double x, int n) { return ipow_long(x, n); }

double tlm_d1ipow(double x, int n) {
  // Only negative powers are stopped here. For n = 0 the call goes on and yields 0, and for n = 1
  // the remaining power is 0^0 = 1, which gives the right slope of 1.
  if (x == 0.0 && n < 0) {
    Tlm_FPrintf(stderr, "ERROR:\t(calc) calc_ipow_D1\n");
    Tlm_FPrintf(stderr, "\t1st derivative, %g raised to %d <= 1 power undefined.\n", x,
                n);
    Tlm_FPrintf(stderr, "\tReturning %g.\n", 0.0);
    return 0.0;
  }
  // The exponent is widened before the subtraction, since n - 1 in int would overflow for INT_MIN.
  return static_cast<double>(n) * ipow_long(x, static_cast<long>(n) - 1);
}

double tlm_d2ipow(double x, int n) {
  if (x == 0.0 && n < 0) {
    Tlm_FPrintf(stderr, "ERROR:\t(calc) calc_ipow_D2\n");
    Tlm_FPrintf(stderr, "\t2nd derivative, %g raised to %d <= 2 power undefined.\n", x,
                n);
    Tlm_FPrintf(stderr, "\tReturning %g.\n", 0.0);
    return 0.0;
  }
  // The factor n(n-1) is formed in double because it soon leaves the int range: n = 100000 gives
  // 9999900000.
  const double dn = n;
  return dn * (dn - 1.0) * ipow_long(x, static_cast<long>(n) - 2);
}

int tlmnintF(double x) {
  // A NaN would pass both range tests below, and converting it to int is undefined.
  if (std::isnan(x)) return 0;
  // Rounds the magnitude and puts the sign back: 2.5 gives floor(3.0) = 3, and -2.5 gives
  // -floor(3.0) = -3.
  const double r = std::trunc(x) >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
  // The limits are applied while the value is still a double, since converting one outside the int
  // range is undefined.
  if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(r);
}

double dln(double x) { return 1.0 / x; }
double dln2(double x) { return -1.0 / (x * x); }
// The factor is 1/ln 10, from log10 x = ln x / ln 10.
double dlog(double x) { return 0.4342944819032518 / x; }
double dlog2(double x) { return -0.4342944819032518 / (x * x); }
double dcos(double x) { return -std::sin(x); }
double dcos2(double x) { return -std::cos(x); }

double dtan(double x) {
  const double c = std::cos(x);
  return 1.0 / (c * c);
}

double dtan2(double x) {
  const double c = std::cos(x);
  return 2.0 * std::tan(x) / (c * c);
}

double dsqr(double x) { return 2.0 * x; }
double dsqr2(double) { return 2.0; }
double dsqrt(double x) { return 1.0 / (2.0 * std::sqrt(x)); }
// The product x sqrt(x) stands for x^1.5 and avoids a call to pow: at x = 4 the result is -1/(4 *
// 4 * 2) = -1/32.
double dsqrt2(double x) { return -1.0 / (4.0 * x * std::sqrt(x)); }
double dasin(double x) { return 1.0 / std::sqrt(1.0 - x * x); }

double dasin2(double x) {
  const double u = 1.0 - x * x;
  return x / (u * std::sqrt(u));
}

double dacos(double x) { return -1.0 / std::sqrt(1.0 - x * x); }

// The exact negative of dasin2, as arcsin x + arccos x is constant.
double dacos2(double x) {
  const double u = 1.0 - x * x;
  return -x / (u * std::sqrt(u));
}

double datan(double x) { return 1.0 / (1.0 + x * x); }

double datan2(double x) {
  const double u = 1.0 + x * x;
  return -2.0 * x / (u * u);
}

double dlnm(double x) {
  const double eps = g_lnm_epsilon;
  // The comparison is strict, as in lnm, so that value and slope come from the same branch at x =
  // eps.
  return x > eps ? 1.0 / x : 1.0 / eps;
}

// The tangent has no curvature, so at the cut-off the second derivative jumps, from about -1e16 to
// 0 with eps = 1e-8.
double dlnm2(double x) { return x > g_lnm_epsilon ? -1.0 / (x * x) : 0.0; }

double dtanh(double x) {
  const double c = std::cosh(x);
  return 1.0 / (c * c);
}

double dtanh2(double x) {
  const double c = std::cosh(x);
  return -2.0 * std::tanh(x) / (c * c);
}

double darcsinh(double x) { return 1.0 / std::sqrt(x * x + 1.0); }

double darcsinh2(double x) {
  const double u = x * x + 1.0;
  return -x / std::sqrt(u * u * u);
}

// Finite only for magnitudes above 1: x = 1 gives infinity, and values between -1 and 1 give NaN.
double darccosh(double x) { return 1.0 / std::sqrt(x * x - 1.0); }

double darccosh2(double x) {
  const double u = x * x - 1.0;
  return -x / std::sqrt(u * u * u);
}

double darctanh(double x) { return 1.0 / (1.0 - x * x); }

double darctanh2(double x) {
  const double u = 1.0 - x * x;
  return 2.0 * x / (u * u);
}

double dcube(double x) { return 3.0 * x * x; }
double dcube2(double x) { return 6.0 * x; }

double dcbrt(double x) {
  const double c = std::cbrt(x);
  return 0.3333333333333333 / (c * c);
}

// The root is taken first so that negative x works: for x = -8 the root is -2 and its fifth power
// -32, while pow of a negative base with the exponent 5/3 would be NaN.
double dcbrt2(double x) { return -0.2222222222222222 / std::pow(std::cbrt(x), 5.0); }

// A NaN fails both comparisons and so gives 0.
double dfabs(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }
double dfabs2(double) { return 0.0; }
double dhold(double) { return 0.0; }

}  // extern "C"
