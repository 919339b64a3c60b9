// The built-in function table: lookups, derivatives against central
// differences (plain and guarded), the integer-power routines, rounding,
// and the modified logarithm around its cut-off.
#include "compiler/func.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "compiler/dimen.h"
#include "tests/support/start_up.h"
#include "utilities/list.h"

namespace {

// Checks the function records that LookupFunc returns and the numeric routines behind them, mostly
// by running tables of inputs and expected results. In the derivative sweep the first derivative
// is tested against differences of the value and the second against differences of the first, so a
// wrong first derivative can fail both. Guarded routines are then compared with the plain ones at
// the same points, with a status that must stay safe_ok. The logarithm's cut-off g_lnm_epsilon is
// a global that the sweep depends on, so a test that changes it must put it back.
struct DerivCase {
  const char *name;        // modelling-language name
  std::vector<double> xs;  // sample points inside the domain
};

// Points kept away from lnm's cut-off (1e-8) and from abs's kink at 0, so
// that the difference stencil stays on one side.
const DerivCase kDerivCases[] = {
    {"log", {0.5, 2.0, 10.0}},
    {"ln", {0.5, 2.0, 10.0}},
    {"exp", {-1.0, 0.0, 2.0}},
    {"sin", {-1.0, 0.0, 0.3, 2.0}},
    {"cos", {-1.0, 0.0, 0.3, 2.0}},
    {"tan", {-1.0, 0.0, 0.3, 1.2}},
    {"sqr", {-3.0, 0.0, 2.5}},
    {"sqrt", {0.25, 1.0, 9.0}},
    {"arcsin", {-0.5, 0.0, 0.7}},
    {"arccos", {-0.5, 0.0, 0.7}},
    {"arctan", {-2.0, 0.0, 1.0}},
    {"lnm", {-1.0, -1e-3, 1e-3, 0.5, 5.0}},
    {"sinh", {-2.0, 0.0, 0.5, 3.0}},
    {"cosh", {-2.0, 0.0, 0.5, 3.0}},
    {"tanh", {-2.0, 0.0, 0.5, 3.0}},
    {"arcsinh", {-3.0, 0.0, 2.0}},
    {"arccosh", {1.5, 3.0, 10.0}},
    {"arctanh", {-0.7, 0.0, 0.5}},
    {"cube", {-2.0, 0.0, 0.5, 3.0}},
    {"cbrt", {-8.0, -0.5, 0.3, 27.0}},
    {"abs", {-2.0, 1.5}},
};

// The error shrinks with the square of h: for the cube at 2 the result is 12 + h*h. Both x - h and
// x + h have to lie inside the function's domain.
double central(double (*f)(double), double x, double h) {
  return (f(x + h) - f(x - h)) / (2.0 * h);
}

TEST(FuncDerivatives, AgreeWithCentralDifferences) {
  for (const DerivCase &c : kDerivCases) {
    const Func *f = LookupFunc(c.name);
    ASSERT_NE(f, nullptr) << c.name;
    for (double x : c.xs) {
      // The step scales with x, so at 1e-3 it is 1e-8 and the stencil stays clear of lnm's
      // cut-off. At 0 a scaled step would be 0 and the quotient 0/0, hence the fixed one.
      const double h = x == 0.0 ? 1e-5 : 1e-5 * std::fabs(x);
      const double d1 = FuncDeriv(f, x);
      const double d2 = FuncDeriv2(f, x);
      // The tolerance is absolute for slopes up to 1 and relative above that, so large derivatives
      // are not held to an impossible accuracy.
      EXPECT_NEAR(central(f->value, x, h), d1, 1e-6 * std::max(1.0, std::fabs(d1)))
          << c.name << " f' at " << x;
      // Differencing deriv1 once loses far fewer digits than a second difference of the value,
      // which would divide by h squared.
      EXPECT_NEAR(central(f->deriv1, x, h), d2, 1e-6 * std::max(1.0, std::fabs(d2)))
          << c.name << " f'' at " << x;

      // The guarded forms give the same numbers inside the domain and do not
      // touch the status.
      safe_err_t status = safe_ok;
      const double v = FuncEval(f, x);
      EXPECT_NEAR(FuncEvalSafe(f, x, &status), v, 1e-14 * std::max(1.0, std::fabs(v)))
          << c.name << " at " << x;
      EXPECT_NEAR(FuncDerivSafe(f, x, &status), d1, 1e-14 * std::max(1.0, std::fabs(d1)))
          << c.name << " at " << x;
      EXPECT_NEAR(FuncDeriv2Safe(f, x, &status), d2, 1e-14 * std::max(1.0, std::fabs(d2)))
          << c.name << " at " << x;
      EXPECT_EQ(status, safe_ok) << c.name << " at " << x;
    }
  }
}

TEST(FuncDerivatives, EveryFunctionButHoldIsInTheTable) {
  // These 21 and hold make up the 22 rows of the lookup test below; a case dropped from the array
  // fails here.
  EXPECT_EQ(sizeof kDerivCases / sizeof kDerivCases[0], 21u);
}

TEST(FuncDerivatives, HoldHasExactlyZeroDerivatives) {
  const Func *f = LookupFunc("hold");
  ASSERT_NE(f, nullptr);
  // Comparisons are exact, even at 1e300, because hold returns its argument unchanged and its
  // derivatives are constants.
  for (double x : {-3.5, 0.0, 2.0, 1e300}) {
    safe_err_t status = safe_ok;
    EXPECT_EQ(FuncEval(f, x), x);
    EXPECT_EQ(FuncDeriv(f, x), 0.0);
    EXPECT_EQ(FuncDeriv2(f, x), 0.0);
    EXPECT_EQ(FuncEvalSafe(f, x, &status), x);
    EXPECT_EQ(FuncDerivSafe(f, x, &status), 0.0);
    EXPECT_EQ(FuncDeriv2Safe(f, x, &status), 0.0);
    EXPECT_EQ(status, safe_ok);
  }
  // The derivative is zero everywhere, so its own derivative is the same function and the table
  // uses one routine for both columns.
  EXPECT_EQ(f->safe_deriv2, safe_hold_D1);
}

TEST(FuncTable, LookupByNameGivesTheRecordInTableOrder) {
  struct Row {
    const char *name, *cname;
    enum FuncId id;
  };
  // The two names cross over for logarithms: log here is C's log10, while ln is C's log. Mixing up
  // the columns would silently change the base.
  const Row rows[] = {
      {"log", "log10", F_LOG10},
      {"ln", "log", F_LN},
      {"exp", "exp", F_EXP},
      {"sin", "sin", F_SIN},
      {"cos", "cos", F_COS},
      {"tan", "tan", F_TAN},
      {"sqr", "sqr", F_SQR},
      {"sqrt", "sqrt", F_SQRT},
      {"arcsin", "asin", F_ARCSIN},
      {"arccos", "acos", F_ARCCOS},
      {"arctan", "atan", F_ARCTAN},
      {"lnm", "lnm", F_LNM},
      {"sinh", "sinh", F_SINH},
      {"cosh", "cosh", F_COSH},
      {"tanh", "tanh", F_TANH},
      {"arcsinh", "arcsinh", F_ARCSINH},
      {"arccosh", "arccosh", F_ARCCOSH},
      {"arctanh", "arctanh", F_ARCTANH},
      {"cube", "cube", F_CUBE},
      {"cbrt", "cbrt", F_CBRT},
      {"abs", "fabs", F_ABS},
      {"hold", "hold", F_HOLD},
  };
  for (const Row &r : rows) {
    const Func *f = LookupFunc(r.name);
    ASSERT_NE(f, nullptr) << r.name;
    EXPECT_STREQ(FuncName(f), r.name);
    EXPECT_STREQ(FuncCName(f), r.cname);
    EXPECT_EQ(FuncId(f), r.id);
    // Pointer equality: both lookups must lead to the same record, not to equal copies.
    EXPECT_EQ(LookupFuncById(r.id), f);
  }
  // An id without a function must give null rather than a neighbouring record.
  EXPECT_EQ(LookupFuncById(static_cast<enum FuncId>(11)), nullptr);
  EXPECT_EQ(LookupFuncById(static_cast<enum FuncId>(23)), nullptr);
}

TEST(FuncTable, ArgumentDimensions) {
  // The three groups hold 3, 6 and 13 names, together the 22 functions of the table.
  for (const char *name : {"sin", "cos", "tan"}) {
    EXPECT_EQ(FuncDimens(LookupFunc(name)), TrigDimension()) << name;
  }
  for (const char *name : {"sqr", "sqrt", "cube", "cbrt", "abs", "hold"}) {
    EXPECT_EQ(FuncDimens(LookupFunc(name)), WildDimension()) << name;
  }
  for (const char *name : {"log", "ln", "exp", "arcsin", "arccos", "arctan", "lnm",
                           "sinh", "cosh", "tanh", "arcsinh", "arccosh", "arctanh"}) {
    EXPECT_EQ(FuncDimens(LookupFunc(name)), Dimensionless()) << name;
  }
  EXPECT_EQ(FuncDimens(nullptr), Dimensionless());
}

TEST(FuncTable, UnknownNamesGiveNull) {
  // Matching is exact: case counts, a trailing space is not trimmed, and the C names log10 and
  // fabs are not accepted.
  for (const char *name : {"erf", "", "Sin", "log10", "fabs", "sin "}) {
    EXPECT_EQ(LookupFunc(name), nullptr) << '"' << name << '"';
  }
  EXPECT_EQ(LookupFunc(nullptr), nullptr);
}

TEST(FuncTable, GuardedColumnsAreThoseOfTheFunction) {
  const Func *f = LookupFunc("arctan");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->safe_value, safe_arctan_D0);
  EXPECT_EQ(f->safe_deriv1, safe_arctan_D1);
  EXPECT_EQ(f->safe_deriv2, safe_arctan_D2);
  const Func *c = LookupFunc("cube");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->safe_value, safe_cube);
  // This is the second derivative of arctan, -2x/(1+x*x)^2, which is -2/4 at 1, and not the
  // two-argument arctangent.
  EXPECT_EQ(datan2(1.0), -0.5);
  // abs has no slope at its kink; the routine answers 0 there.
  EXPECT_EQ(dfabs(0.0), 0.0);
}

// The cube root keeps the sign of its argument and its derivatives hold
// below 0: 1/3 x^(-2/3) and -2/9 x^(-5/3).
TEST(FuncTable, CubeRootOfNegativeNumbers) {
  const Func *f = LookupFunc("cbrt");
  ASSERT_NE(f, nullptr);
  // Computing this as pow(x, 1.0/3) would give NaN, since pow rejects a negative base with a
  // fractional exponent.
  EXPECT_EQ(FuncEval(f, -8.0), -2.0);
  EXPECT_DOUBLE_EQ(dcbrt(-8.0), 1.0 / 12.0);
  // The second derivative is odd, so it is positive below 0: (-8)^(5/3) is -32, which gives
  // +1/144.
  EXPECT_DOUBLE_EQ(dcbrt2(-8.0), -2.0 / 9.0 / -32.0);
  EXPECT_DOUBLE_EQ(dcbrt2(8.0), -2.0 / 9.0 / 32.0);
  safe_err_t status = safe_ok;
  EXPECT_DOUBLE_EQ(safe_cbrt_D0(-27.0, &status), -3.0);
  EXPECT_DOUBLE_EQ(safe_cbrt_D1(-27.0, &status), 1.0 / 27.0);
  EXPECT_EQ(status, safe_ok);
}

TEST(IntegerPower, TableOfPowers) {
  struct Row {
    double x;
    int n;
    double expect;
  };
  // Zero to a negative power is 0 here, not infinity, and 0^0 is 1. INT_MIN cannot be negated in
  // an int; being even it takes -1 to 1, while the odd INT_MAX keeps -1.
  const Row rows[] = {
      {0.0, 0, 1.0},        {0.0, -2, 0.0},        {0.0, 5, 0.0},
      {2.0, -3, 0.125},     {-2.0, 3, -8.0},       {3.0, 1, 3.0},
      {-1.0, INT_MIN, 1.0}, {-1.0, INT_MAX, -1.0}, {2.0, INT_MIN, 0.0},
      {1.0, INT_MIN, 1.0},  {2.0, 10, 1024.0},     {-2.0, 11, -2048.0},
      {0.5, -12, 4096.0},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(tlm_ipow(r.x, r.n), r.expect) << r.x << "^" << r.n;
  }
  for (int n = -30; n <= 30; ++n) {
    EXPECT_NEAR(tlm_ipow(1.1, n), std::pow(1.1, n), 1e-14 * std::pow(1.1, n)) << n;
  }
}

TEST(IntegerPower, DerivativesAreSingularAtZeroOnlyForNegativePowers) {
  struct Row {
    double x;
    int n;
    double d1, d2;
  };
  // Expected values follow n*x^(n-1) and n*(n-1)*x^(n-2): for 3^4 these are 4*27 and 12*9, both
  // 108.
  const Row rows[] = {
      {0.0, 0, 0.0, 0.0},
      {0.0, 1, 1.0, 0.0},
      {0.0, 2, 0.0, 2.0},
      {0.0, 3, 0.0, 0.0},
      {2.0, 3, 12.0, 12.0},
      {3.0, 4, 108.0, 108.0},
      {2.0, -1, -0.25, 0.25},
      {-1.0, 1, 1.0, 0.0},
      // n-1 and n-2 at the bottom of the int range.
      {-1.0, INT_MIN, 2147483648.0, 2147483648.0 * 2147483649.0},
  };
  // Captured so that the loop also proves silence: zero to the powers 0 to 3 must not print the
  // error tested below.
  testing::internal::CaptureStderr();
  for (const Row &r : rows) {
    EXPECT_EQ(tlm_d1ipow(r.x, r.n), r.d1) << r.x << "^" << r.n;
    EXPECT_EQ(tlm_d2ipow(r.x, r.n), r.d2) << r.x << "^" << r.n;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  testing::internal::CaptureStderr();
  // At the singular point the routine reports on stderr and returns 0, so the caller gets a finite
  // number rather than infinity.
  EXPECT_EQ(tlm_d1ipow(0.0, -1), 0.0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR:\t(calc) calc_ipow_D1\n"
            "\t1st derivative, 0 raised to -1 <= 1 power undefined.\n"
            "\tReturning 0.\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(tlm_d2ipow(0.0, -2), 0.0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR:\t(calc) calc_ipow_D2\n"
            "\t2nd derivative, 0 raised to -2 <= 2 power undefined.\n"
            "\tReturning 0.\n");
}

TEST(NearestInteger, HalvesAwayFromZeroAndClampedToInt) {
  struct Row {
    double x;
    int expect;
  };
  // 2.5 gives 3 and -2.5 gives -3, yet -0.5 gives 0 and it takes -0.51 to reach -1. Values beyond
  // the int range, infinities included, are clamped because converting them directly is undefined;
  // NaN gives 0.
  const Row rows[] = {
      {2.5, 3},
      {-2.5, -3},
      {-0.5, 0},
      {0.49, 0},
      {-0.51, -1},
      {7.0, 7},
      {2147483646.6, INT_MAX},
      {2147483647.4, INT_MAX},
      {1e10, INT_MAX},
      {-2147483648.4, INT_MIN},
      {-1e10, INT_MIN},
      {HUGE_VAL, INT_MAX},
      {-HUGE_VAL, INT_MIN},
      {NAN, 0},
  };
  for (const Row &r : rows) EXPECT_EQ(tlmnintF(r.x), r.expect) << r.x;
}

TEST(ModifiedLog, AtZeroAndAtTheCutOff) {
  ASSERT_EQ(g_lnm_epsilon, 1e-8);
  // Up to the cut-off e the function is the line x/e + ln(e) - 1, so at 0 it is about -18.42 - 1.
  EXPECT_DOUBLE_EQ(lnm(0.0), std::log(1e-8) - 1.0);
  EXPECT_NEAR(lnm(0.0), -19.42, 0.01);
  EXPECT_EQ(dlnm(0.0), 1e8);
  EXPECT_EQ(dlnm2(0.0), 0.0);
  // At the cut-off itself the linear branch applies.
  EXPECT_DOUBLE_EQ(lnm(1e-8), std::log(1e-8) - 1.0 + 1.0);
  EXPECT_EQ(dlnm(1e-8), 1.0 / 1e-8);
  // Value and slope of the two branches meet at the cut-off, so the second derivative tells them
  // apart: 0 on the line, about -1e16 just above.
  EXPECT_EQ(dlnm2(1e-8), 0.0);
  // Just above it, the logarithm.
  const double above = std::nextafter(1e-8, 1.0);
  EXPECT_EQ(lnm(above), std::log(above));
  EXPECT_EQ(dlnm2(above), -1.0 / (above * above));

  // The guarded forms read the same cut-off.
  g_lnm_epsilon = 1e-3;
  safe_err_t status = safe_ok;
  EXPECT_DOUBLE_EQ(lnm(0.0), std::log(1e-3) - 1.0);
  // Here x/e is -1, so the line gives ln(e) - 1 - 1.
  EXPECT_DOUBLE_EQ(safe_lnm_D0(-1e-3, &status), std::log(1e-3) - 2.0);
  EXPECT_EQ(safe_lnm_D1(0.0, &status), 1.0 / 1e-3);
  EXPECT_EQ(safe_lnm_D2(0.0, &status), 0.0);
  EXPECT_EQ(status, safe_ok);
  // With 1e-3 left in place, the sweep's sample at 1e-3 would straddle the cut-off if it ran
  // later.
  g_lnm_epsilon = 1e-8;
}

}  // namespace
