// Guarded elementary math: the failure table with its exact messages, the
// status rules, guarded powers and parity, the warning printer, and the
// n-th derivative routines against closed forms.
#include "compiler/safe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "compiler/func.h"

namespace {

// Builds the three-line failure text: the head, the detail indented by eight spaces, and the
// returned value. The value is passed as text because the printed form is part of what is
// compared: 1e8 has to appear as "1e+08".
std::string msg(const char *head, const std::string &detail, const char *value) {
  return std::string(head) + "\n        " + detail + "\n        Returning " + value +
         ".\n";
}

// One failing call with everything it must produce. The call is wrapped in a function taking only
// the status pointer, so routines with one, two or mixed arguments fit the same table.
struct FailCase {
  const char *what;  // the call, for failure output
  std::function<double(safe_err_t *)> call;
  // The substitute result the routine returns in place of an undefined or overflowing one.
  double value;
  safe_err_t status;
  std::string message;
};

// Shared by the verbose and the quiet test, so both check the same values and statuses. The table
// is a local static, built on the first call and then reused.
const std::vector<FailCase> &FailCases() {
  // Substitutes are not all 1e8. The logarithm gives -1e8, the root of -4 gives -2 (the negated
  // root of 4), and -8 to the power 1/3 gives 2, the power of the absolute value. The cube of
  // -1e103 gives +1e8, without the sign of its argument. The limit for exp lies below what a
  // double could hold: 709.2 is refused although its exponential is still finite, while 709 is
  // accepted in the success table.
  static const std::vector<FailCase> cases = {
      {"safe_rec(0)", [](safe_err_t *s) { return safe_rec(0.0, s); }, 1e8,
       safe_div_by_zero,
       msg("ERROR:  ((Safe)) safe_rec", "Divide by zero undefined.", "1e+08")},
      {"safe_rec(-0)", [](safe_err_t *s) { return safe_rec(-0.0, s); }, 1e8,
       safe_div_by_zero,
       msg("ERROR:  ((Safe)) safe_rec", "Divide by zero undefined.", "1e+08")},
      {"safe_cube(1e103)", [](safe_err_t *s) { return safe_cube(1e103, s); }, 1e8,
       safe_overflow,
       msg("ERROR:  ((Safe)) safe_cube", "Overflow calculation requested ", "1e+08")},
      {"safe_cube(-1e103)", [](safe_err_t *s) { return safe_cube(-1e103, s); }, 1e8,
       safe_overflow,
       msg("ERROR:  ((Safe)) safe_cube", "Overflow calculation requested ", "1e+08")},
      {"safe_lnm_inv(710)", [](safe_err_t *s) { return safe_lnm_inv(710.0, s); }, 1e8,
       safe_range_error,
       msg("ERROR:  (safe) safe_lnm_inv", "Argument 710 too large.", "1e+08")},
      {"safe_arcsin_D0(1.5)", [](safe_err_t *s) { return safe_arcsin_D0(1.5, s); }, 0.0,
       safe_range_error,
       msg("ERROR:  (safe) safe_arcsin_D0", "Function arcsin is undefined at 1.5.", "0")},
      {"safe_arccos_D0(-1.5)", [](safe_err_t *s) { return safe_arccos_D0(-1.5, s); }, 0.0,
       safe_range_error,
       msg("ERROR:  (safe) safe_arccos_D0", "Function arccos is undefined at -1.5.",
           "0")},
      {"safe_arccosh_D0(0.5)", [](safe_err_t *s) { return safe_arccosh_D0(0.5, s); }, 0.0,
       safe_range_error,
       msg("ERROR:  (safe) safe_arccosh_D0", "Function arccosh is undefined at 0.5.",
           "0")},
      {"safe_arctanh_D0(1)", [](safe_err_t *s) { return safe_arctanh_D0(1.0, s); }, 0.0,
       safe_range_error,
       msg("ERROR:  (safe) safe_arctanh_D0", "Function arctanh is undefined at 1.", "0")},
      {"safe_arctanh_D0(-1)", [](safe_err_t *s) { return safe_arctanh_D0(-1.0, s); }, 0.0,
       safe_range_error,
       msg("ERROR:  (safe) safe_arctanh_D0", "Function arctanh is undefined at -1.",
           "0")},
      {"safe_arctanh_D0(2)", [](safe_err_t *s) { return safe_arctanh_D0(2.0, s); }, 0.0,
       safe_range_error,
       msg("ERROR:  (safe) safe_arctanh_D0", "Function arctanh is undefined at 2.", "0")},
      {"safe_exp_D0(709.2)", [](safe_err_t *s) { return safe_exp_D0(709.2, s); }, 1e8,
       safe_range_error,
       msg("ERROR:  (safe) safe_exp_D0", "Argument 709.2 too large.", "1e+08")},
      {"safe_ln_D0(0)", [](safe_err_t *s) { return safe_ln_D0(0.0, s); }, -1e8,
       safe_range_error,
       msg("ERROR:  (safe) safe_ln_D0", "Natural log undefined at 0.", "-1e+08")},
      {"safe_ln_D0(-1)", [](safe_err_t *s) { return safe_ln_D0(-1.0, s); }, -1e8,
       safe_range_error,
       msg("ERROR:  (safe) safe_ln_D0", "Natural log undefined at -1.", "-1e+08")},
      {"safe_sqrt_D0(-4)", [](safe_err_t *s) { return safe_sqrt_D0(-4.0, s); }, -2.0,
       safe_complex_result,
       msg("ERROR:  (safe) safe_sqrt_D0", "Square root undefined at -4.", "-2")},
      {"safe_arccosh_D2(1)", [](safe_err_t *s) { return safe_arccosh_D2(1.0, s); }, -1e8,
       safe_range_error,
       msg("ERROR:  (safe) safe_arccosh_D2", "Arccosh undefined at 1.", "-1e+08")},
      {"safe_arccosh_D2(-0.5)", [](safe_err_t *s) { return safe_arccosh_D2(-0.5, s); },
       -1e8, safe_range_error,
       msg("ERROR:  (safe) safe_arccosh_D2", "Arccosh undefined at -0.5.", "-1e+08")},
      {"safe_arctanh_D2(-1)", [](safe_err_t *s) { return safe_arctanh_D2(-1.0, s); }, 1e8,
       safe_range_error,
       msg("ERROR:  (safe) safe_arctanh_D2", "Arctanh undefined at -1.", "1e+08")},
      {"safe_cbrt_D2(0)", [](safe_err_t *s) { return safe_cbrt_D2(0.0, s); }, 1e8,
       safe_range_error,
       msg("ERROR:  (safe) safe_cbrt_D2", "Cbrt undefined at 0.", "1e+08")},
      {"safe_cos_Dn(1, -1)", [](safe_err_t *s) { return safe_cos_Dn(1.0, -1, s); }, 0.0,
       safe_range_error,
       msg("ERROR:  (safe) safe_cos_Dn", "Unreachable point reached.", "0")},
      {"safe_pow_D0(0, 0)", [](safe_err_t *s) { return safe_pow_D0(0.0, 0.0, s); }, 0.0,
       safe_range_error,
       msg("ERROR:  (safe) safe_pow_D0", "0 raised to 0 power undefined.", "0")},
      {"safe_pow_D0(0, -1)", [](safe_err_t *s) { return safe_pow_D0(0.0, -1.0, s); }, 1e8,
       safe_range_error,
       msg("ERROR:  (safe) safe_pow_D0", "0 raised to -1 power undefined.", "1e+08")},
      {"safe_pow_D0(-8, 1/3)",
       [](safe_err_t *s) { return safe_pow_D0(-8.0, 1.0 / 3.0, s); }, 2.0,
       safe_range_error,
       msg("ERROR:  (safe) safe_pow_D0", "-8 raised to 0.333333 power undefined.", "2")},
  };
  return cases;
}

// Runs with messages switched on, which the other tests in this file restore after turning them
// off.
TEST(SafeFailures, ValueStatusAndMessage) {
  for (const FailCase &c : FailCases()) {
    safe_err_t status = safe_ok;
    testing::internal::CaptureStderr();
    const double v = c.call(&status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
    // The tolerance is relative for large values and absolute below 1: 1e-4 for an expected 1e8,
    // 1e-12 for an expected 0.
    EXPECT_NEAR(v, c.value, 1e-12 * std::max(1.0, std::fabs(c.value))) << c.what;
    EXPECT_EQ(status, c.status) << c.what;

    // A later success leaves the failure code in place.
    EXPECT_EQ(safe_sqrt_D0(4.0, &status), 2.0);
    // Two successes from different routines follow the failure, so neither may reset the status to
    // safe_ok. This lets a caller run a chain of calls and look at the status once at the end.
    EXPECT_EQ(safe_rec(4.0, &status), 0.25);
    EXPECT_EQ(status, c.status) << c.what;
  }
}

// Verbosity controls only the printing; the substitute value and the status must come out exactly
// as in the verbose run.
TEST(SafeFailures, QuietWhenNotVerbose) {
  g_safe_verbose = 0;
  for (const FailCase &c : FailCases()) {
    safe_err_t status = safe_ok;
    testing::internal::CaptureStderr();
    const double v = c.call(&status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
    EXPECT_NEAR(v, c.value, 1e-12 * std::max(1.0, std::fabs(c.value))) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
  }
  // The flag is global, so leaving it at 0 would make later message comparisons in the same
  // process fail. The checks above are EXPECT, which do not return early, so a failed row still
  // reaches this line.
  g_safe_verbose = 1;
}

TEST(SafeFailures, LaterFailureOverwritesEarlierOne) {
  safe_err_t status = safe_ok;
  g_safe_verbose = 0;
  // A division failure followed by a root failure: the status holds the most recent failure, not
  // the first one.
  safe_rec(0.0, &status);
  EXPECT_EQ(status, safe_div_by_zero);
  safe_sqrt_D0(-1.0, &status);
  EXPECT_EQ(status, safe_complex_result);
  // A derivative that fails through the routines it calls.
  status = safe_ok;
  // The derivative is 1/sqrt(1 - x^2), so at 2 there is -3 under the root, and the root's
  // complex-result code is what shows, not the range error safe_arcsin_D0 gives outside its
  // domain. The status was reset just above because it already held that same code and the check
  // would otherwise prove nothing.
  safe_arcsin_D1(2.0, &status);
  EXPECT_EQ(status, safe_complex_result);
  g_safe_verbose = 1;
}

// The counterpart of the failure table: a call that succeeds prints nothing and does not touch the
// status.
TEST(SafeSuccesses, InsideTheDomainNothingIsWritten) {
  struct Row {
    const char *what;
    std::function<double(safe_err_t *)> call;
    double expect;
  };
  // Many rows sit on or near an edge. Arguments of 1 for arcsin and arccosh belong to the domain,
  // while arctanh must stay strictly inside it. Underflow is not a failure: the cube of 1e-200
  // would be 1e-600 and comes back as a quiet 0. The derivative of tanh at 201 is about 4e^-402,
  // so 0 is expected there as well.
  const Row rows[] = {
      {"rec(4)", [](safe_err_t *s) { return safe_rec(4.0, s); }, 0.25},
      {"cube(0)", [](safe_err_t *s) { return safe_cube(0.0, s); }, 0.0},
      {"cube(-2)", [](safe_err_t *s) { return safe_cube(-2.0, s); }, -8.0},
      {"cube(1e-105)", [](safe_err_t *s) { return safe_cube(1e-105, s); },
       1e-105 * 1e-105 * 1e-105},
      {"cube(1e-200)", [](safe_err_t *s) { return safe_cube(1e-200, s); }, 0.0},
      {"exp(709)", [](safe_err_t *s) { return safe_exp_D0(709.0, s); }, std::exp(709.0)},
      {"ln(1)", [](safe_err_t *s) { return safe_ln_D0(1.0, s); }, 0.0},
      {"sqrt(0)", [](safe_err_t *s) { return safe_sqrt_D0(0.0, s); }, 0.0},
      {"arctanh(0.5)", [](safe_err_t *s) { return safe_arctanh_D0(0.5, s); },
       std::atanh(0.5)},
      {"arctanh(-0.999)", [](safe_err_t *s) { return safe_arctanh_D0(-0.999, s); },
       std::atanh(-0.999)},
      {"arcsin(1)", [](safe_err_t *s) { return safe_arcsin_D0(1.0, s); }, std::asin(1.0)},
      {"arccosh(1)", [](safe_err_t *s) { return safe_arccosh_D0(1.0, s); }, 0.0},
      {"tanh_D1(201)", [](safe_err_t *s) { return safe_tanh_D1(201.0, s); }, 0.0},
      {"tanh_D1(-300)", [](safe_err_t *s) { return safe_tanh_D1(-300.0, s); }, 0.0},
      {"tan(0.5)", [](safe_err_t *s) { return safe_tan_D0(0.5, s); }, std::tan(0.5)},
      {"pow(0, 2)", [](safe_err_t *s) { return safe_pow_D0(0.0, 2.0, s); }, 0.0},
  };
  for (const Row &r : rows) {
    // Starting from safe_ok alone could not tell "left alone" from "set to ok". The second round
    // starts from safe_overflow, which a success has to preserve.
    for (safe_err_t before : {safe_ok, safe_overflow}) {
      safe_err_t status = before;
      testing::internal::CaptureStderr();
      const double v = r.call(&status);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << r.what;
      EXPECT_NEAR(v, r.expect, 1e-14 * std::max(1.0, std::fabs(r.expect))) << r.what;
      EXPECT_EQ(status, before) << r.what;
    }
  }
}

// Checked as a round trip because lnm(x) must give back y, so no separate table of expected x
// values is needed. The largest y, 700, stays below the 710 that safe_lnm_inv refuses.
TEST(SafeSuccesses, LnmInverseUndoesLnm) {
  for (double y : {-40.0, -19.0, -5.0, 0.0, 3.0, 700.0}) {
    safe_err_t status = safe_ok;
    const double x = safe_lnm_inv(y, &status);
    EXPECT_NEAR(lnm(x), y, 1e-12 * std::max(1.0, std::fabs(y))) << y;
    EXPECT_EQ(status, safe_ok);
  }
}

// The result is 0 for even, 1 for odd and -1 for an exponent that is not close enough to an
// integer. An odd negative such as -3 must give 1: the plain C++ remainder -3 % 2 is -1, which
// would read as "not an integer".
TEST(SafePower, ParityOfTheExponent) {
  struct Row {
    double y;
    int parity;
  };
  // The rows bracket the rounding tolerance: -4.00009 is off by 0.00009 and still counts as even,
  // 2.0002 is off by 0.0002 and does not. 1e300 is even because doubles of that size are all
  // multiples of large powers of two, and 4503599627370497 is 2^52 + 1, still held exactly. NaN
  // and the infinities have no parity.
  const Row rows[] = {
      {0.0, 0},  {1.0, 1},       {-3.0, 1},       {2.00005, 0}, {1.99995, 0},
      {2.5, -1}, {2.0002, -1},   {-4.00009, 0},   {1e300, 0},   {4503599627370497.0, 1},
      {NAN, -1}, {HUGE_VAL, -1}, {-HUGE_VAL, -1},
  };
  for (const Row &r : rows) EXPECT_EQ(safe_int_parity(r.y), r.parity) << r.y;
}

// For a negative base the result is the power of the absolute value, with its sign taken from the
// parity of the exponent.
TEST(SafePower, NegativeBasesByParity) {
  struct Row {
    double x, y, expect;
    safe_err_t status;
  };
  // The exponent is used unrounded even when it counts as an integer: -2 to the 3.00005 is minus
  // 2^3.00005, not -8. With an exponent of no parity, such as 2.0002 or 1/3, the value is still
  // the power of the absolute value, but the status reports a range error.
  const Row rows[] = {
      {-2.0, 3.0, -8.0, safe_ok},
      {-2.0, 2.0, 4.0, safe_ok},
      {-2.0, 2.00005, std::pow(2.0, 2.00005), safe_ok},
      {-2.0, 3.00005, -std::pow(2.0, 3.00005), safe_ok},
      {-3.0, -1.0, -1.0 / 3.0, safe_ok},
      {-2.0, 2.0002, std::pow(2.0, 2.0002), safe_range_error},
      {-8.0, 1.0 / 3.0, 2.0, safe_range_error},
      {2.0, 0.5, std::sqrt(2.0), safe_ok},
      {0.0, 2.0, 0.0, safe_ok},
  };
  g_safe_verbose = 0;
  for (const Row &r : rows) {
    safe_err_t status = safe_ok;
    // The tolerance is purely relative, so it is zero for the row 0^2, which therefore has to be
    // exactly 0.
    EXPECT_NEAR(safe_pow_D0(r.x, r.y, &status), r.expect, 1e-13 * std::fabs(r.expect))
        << r.x << "^" << r.y;
    EXPECT_EQ(status, r.status) << r.x << "^" << r.y;
  }
  // Printing goes back on for the tests that compare messages.
  g_safe_verbose = 1;
}

TEST(SafePrintError, OneLinePerStatus) {
  struct Row {
    int status;
    const char *text;
  };
  // Codes are written as plain numbers, which ties each number to its text. Success (0) and the
  // values on either side of the known codes, -1 and 6, must print nothing.
  const Row rows[] = {
      {1, "WARNING: Division by Zero\n"},
      {2, "WARNING: Complex Result\n"},
      {3, "WARNING: Overflow\n"},
      {4, "WARNING: Underflow\n"},
      {5, "WARNING: Function Range Error\n"},
      {0, ""},
      {-1, ""},
      {6, ""},
  };
  for (const Row &r : rows) {
    const safe_err_t status = static_cast<safe_err_t>(r.status);
    testing::internal::CaptureStderr();
    safe_print_error(&status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.text) << r.status;
  }
  // The printer obeys the same global switch as the math routines, so even a real failure code
  // stays silent here.
  g_safe_verbose = 0;
  const safe_err_t status = safe_div_by_zero;
  testing::internal::CaptureStderr();
  safe_print_error(&status);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  g_safe_verbose = 1;
}

// The index arguments choose the operand to differentiate by: 0 is the first, 1 the second. Second
// derivatives take two such indices.
TEST(SafeBinary, FirstAndSecondDerivatives) {
  safe_err_t s = safe_ok;
  const double x = 3.0, y = 2.0;
  EXPECT_DOUBLE_EQ(safe_div_D1(x, y, 0, &s), 0.5);
  // By the divisor, -x/y^2 = -3/4.
  EXPECT_DOUBLE_EQ(safe_div_D1(x, y, 1, &s), -0.75);
  EXPECT_DOUBLE_EQ(safe_div_D2(x, y, 0, 0, &s), 0.0);
  EXPECT_DOUBLE_EQ(safe_div_D2(x, y, 1, 0, &s), -0.25);
  // Twice by the divisor, 2x/y^3 = 6/8.
  EXPECT_DOUBLE_EQ(safe_div_D2(x, y, 1, 1, &s), 0.75);
  const double p = std::pow(x, 2.5), l = std::log(x);
  EXPECT_DOUBLE_EQ(safe_pow_D1(x, 2.5, 0, &s), 2.5 * p / x);
  EXPECT_DOUBLE_EQ(safe_pow_D1(x, 2.5, 1, &s), l * p);
  EXPECT_DOUBLE_EQ(safe_pow_D2(x, 2.5, 0, 0, &s), 2.5 * 1.5 * p / (x * x));
  // The mixed derivative, x^(y-1) (1 + y ln x), written with p = x^y already computed.
  EXPECT_DOUBLE_EQ(safe_pow_D2(x, 2.5, 0, 1, &s), p / x * (1.0 + 2.5 * l));
  EXPECT_DOUBLE_EQ(safe_pow_D2(x, 2.5, 1, 1, &s), l * l * p);
  // The ipow routines treat the exponent as a constant integer, so derivatives by operand 1 are 0,
  // and by the base 2^3 gives 3 * 2^2 = 12.
  EXPECT_DOUBLE_EQ(safe_ipow_D1(2.0, 3.0, 0, &s), 12.0);
  EXPECT_DOUBLE_EQ(safe_ipow_D1(2.0, 3.0, 1, &s), 0.0);
  EXPECT_DOUBLE_EQ(safe_ipow_D2(2.0, 3.0, 0, 0, &s), 12.0);
  // A negative exponent follows the same rule: (-2)(-3) * 2^-4 = 6/16.
  EXPECT_DOUBLE_EQ(safe_ipow_D2(2.0, -2.0, 0, 0, &s), 6.0 / 16.0);
  EXPECT_DOUBLE_EQ(safe_ipow_D2(2.0, 3.0, 0, 1, &s), 0.0);
  EXPECT_DOUBLE_EQ(safe_ipow_D2(2.0, 3.0, 1, 1, &s), 0.0);
  EXPECT_EQ(s, safe_ok);
}

// A bad operand index is not reported through the status; it ends the process with exit code 2 and
// a message on stderr. Each EXPECT_EXIT runs its call in a child process, so the test program
// itself continues.
TEST(SafeBinaryDeathTest, WrtOutOfRangeEndsTheProgram) {
  safe_err_t s = safe_ok;
  EXPECT_EXIT(safe_div_D1(1.0, 2.0, 2, &s), testing::ExitedWithCode(2),
              "'wrt' out of range!");
  // Here the first index is valid and only the second is wrong, so both have to be checked, and
  // negative values as well as too large ones.
  EXPECT_EXIT(safe_pow_D2(1.0, 2.0, 0, -1, &s), testing::ExitedWithCode(2),
              "'wrt' out of range!");
}

TEST(SafeBinary, NthDerivativesOfTheOperators) {
  safe_err_t s = safe_ok;
  const double x = 3.0, y = 2.0;
  struct Row {
    // Orders of differentiation, n times by x and m times by y, unlike the D1 and D2 routines,
    // whose extra arguments name an operand.
    int n, m;
    double add, sub, mul, div;
  };
  // For the quotient at (3, 2), orders 1 and 2 give 2/y^3 = 0.25. Orders 0, 0 give the plain
  // operator result.
  const Row rows[] = {
      {0, 0, 5.0, 1.0, 6.0, 1.5},    {1, 0, 1.0, 1.0, 2.0, 0.5},
      {0, 1, 1.0, -1.0, 3.0, -0.75}, {1, 1, 0.0, 0.0, 1.0, -0.25},
      {0, 2, 0.0, 0.0, 0.0, 0.75},   {2, 0, 0.0, 0.0, 0.0, 0.0},
      {1, 2, 0.0, 0.0, 0.0, 0.25},
  };
  for (const Row &r : rows) {
    EXPECT_DOUBLE_EQ(safe_add_Dn(x, y, r.n, r.m, &s), r.add) << r.n << "," << r.m;
    EXPECT_DOUBLE_EQ(safe_sub_Dn(x, y, r.n, r.m, &s), r.sub) << r.n << "," << r.m;
    EXPECT_DOUBLE_EQ(safe_mul_Dn(x, y, r.n, r.m, &s), r.mul) << r.n << "," << r.m;
    EXPECT_DOUBLE_EQ(safe_div_Dn(x, y, r.n, r.m, &s), r.div) << r.n << "," << r.m;
  }
  EXPECT_EQ(s, safe_ok);
}

// Bases are positive because the closed forms need ln x, and 0.5 makes that logarithm negative.
// The exponents are not integers, so no factor y, y-1 or y-2 becomes zero and hides a wrong term.
TEST(SafeBinary, PowerDerivativesInBothOperands) {
  safe_err_t s = safe_ok;
  for (double x : {0.5, 2.0, 3.7}) {
    for (double y : {-1.5, 0.5, 2.5}) {
      const double l = std::log(x);
      struct Row {
        int n, m;
        double expect;
      };
      // Rows with both orders nonzero apply the product rule: deriving y x^(y-1) twice by y gives
      // x^(y-1) (y l^2 + 2 l), the (1, 2) row.
      const Row rows[] = {
          {0, 0, std::pow(x, y)},
          {1, 0, y * std::pow(x, y - 1)},
          {2, 0, y * (y - 1) * std::pow(x, y - 2)},
          {3, 0, y * (y - 1) * (y - 2) * std::pow(x, y - 3)},
          {0, 1, std::pow(x, y) * l},
          {0, 2, std::pow(x, y) * l * l},
          {0, 3, std::pow(x, y) * l * l * l},
          {1, 1, std::pow(x, y - 1) * (1 + y * l)},
          {1, 2, std::pow(x, y - 1) * (y * l * l + 2 * l)},
          {2, 1, std::pow(x, y - 2) * (y * (y - 1) * l + 2 * y - 1)},
      };
      for (const Row &r : rows) {
        EXPECT_NEAR(safe_pow_Dn(x, y, r.n, r.m, &s), r.expect,
                    1e-12 * std::max(1.0, std::fabs(r.expect)))
            << x << "^" << y << " n=" << r.n << " m=" << r.m;
      }
    }
  }
  EXPECT_EQ(s, safe_ok);
}

TEST(SafeNth, ClosedForms) {
  safe_err_t s = safe_ok;
  // The points lie strictly inside (-1, 1), where arcsin has finite derivatives of all orders, and
  // include both signs to catch errors in odd and even terms.
  for (double x : {-0.6, 0.3, 0.55}) {
    const double u = 1.0 - x * x;
    // The position in each of these arrays is the order of the derivative, so the loops below must
    // not run past the number of entries.
    const double arcsin_d[] = {
        std::asin(x),
        std::pow(u, -0.5),
        x * std::pow(u, -1.5),
        (1 + 2 * x * x) * std::pow(u, -2.5),
        (9 * x + 6 * x * x * x) * std::pow(u, -3.5),
        (9 + 72 * x * x + 24 * std::pow(x, 4)) * std::pow(u, -4.5)};
    const double v = 1.0 + x * x;
    const double arctan_d[] = {std::atan(x), 1 / v, -2 * x / (v * v),
                               (6 * x * x - 2) / (v * v * v),
                               24 * x * (1 - x * x) / (v * v * v * v)};
    const double t = std::tan(x);
    const double tan_d[] = {t, 1 + t * t, 2 * t * (1 + t * t),
                            2 + 8 * t * t + 6 * t * t * t * t};
    for (int n = 0; n < 6; ++n) {
      EXPECT_NEAR(safe_arcsin_Dn(x, n, &s), arcsin_d[n], 1e-12 * std::fabs(arcsin_d[n]))
          << "arcsin " << n << " at " << x;
      // arccos x is pi/2 - arcsin x, so the constant matters only at order 0 and later orders are
      // the negated arcsin derivatives.
      const double acos_expect = n == 0 ? std::acos(x) : -arcsin_d[n];
      EXPECT_NEAR(safe_arccos_Dn(x, n, &s), acos_expect, 1e-12 * std::fabs(acos_expect));
    }
    for (int n = 0; n < 5; ++n) {
      EXPECT_NEAR(safe_arctan_Dn(x, n, &s), arctan_d[n],
                  1e-12 * std::max(1.0, std::fabs(arctan_d[n])))
          << "arctan " << n << " at " << x;
    }
    for (int n = 0; n < 4; ++n) {
      EXPECT_NEAR(safe_tan_Dn(x, n, &s), tan_d[n],
                  1e-12 * std::max(1.0, std::fabs(tan_d[n])))
          << "tan " << n << " at " << x;
    }
    // Each derivative of sine or cosine shifts the argument by a quarter turn. Orders 0 to 8 pass
    // twice through the cycle of four and start it again.
    for (int n = 0; n < 9; ++n) {
      const double shift = n * M_PI / 2;
      EXPECT_NEAR(safe_cos_Dn(x, n, &s), std::cos(x + shift), 1e-12) << n;
      EXPECT_NEAR(safe_sin_Dn(x, n, &s), std::sin(x + shift), 1e-12) << n;
      EXPECT_DOUBLE_EQ(safe_exp_Dn(x, n, &s), std::exp(x));
    }
  }
  // A literal worked out apart from the table above: at 0.3 the third derivative is 1.18 *
  // 0.91^-2.5, about 1.4937.
  EXPECT_NEAR(safe_arcsin_Dn(0.3, 3, &s), 1.4937, 1e-4);
  // Compared exactly: order 5 reduces to order 1, and the result must be the plain -sin(x), with
  // no rounding from a shifted argument.
  EXPECT_EQ(safe_cos_Dn(0.7, 5, &s), -std::sin(0.7));
  EXPECT_EQ(safe_sin_Dn(0.7, 0, &s), std::sin(0.7));

  for (double x : {0.5, 2.0, 7.0}) {
    // Both are running values: fact is n! and c is the coefficient of the n-th derivative of the
    // square root.
    double fact = 1.0, c = 1.0;
    for (int n = 0; n < 7; ++n) {
      // Skipped at n = 0 so that 0! stays 1.
      if (n > 0) fact *= n;
      EXPECT_EQ(safe_factorial(n, &s), fact);
      EXPECT_DOUBLE_EQ(safe_int_pow(x, n, &s), std::pow(x, n));
      // (-1)^n n! / x^(n+1); at x = 2, n = 2 this is 2/8 = 0.25.
      const double rec = (n % 2 ? -1.0 : 1.0) * fact / std::pow(x, n + 1);
      EXPECT_NEAR(safe_rec_Dn(x, n, &s), rec, 1e-13 * std::fabs(rec)) << n;
      // Beyond order 0 the derivative is (-1)^(n-1) (n-1)! / x^n, with fact / n giving (n-1)!.
      // Order 0 is split off because it is the logarithm itself and would divide by zero.
      const double ln =
          n == 0 ? std::log(x) : (n % 2 ? 1.0 : -1.0) * (fact / n) / std::pow(x, n);
      EXPECT_NEAR(safe_ln_Dn(x, n, &s), ln, 1e-13 * std::fabs(ln)) << n;
      EXPECT_NEAR(safe_log_Dn(x, n, &s), ln * 0.4342944819032518, 1e-13 * std::fabs(ln))
          << n;
      // d^n/dx^n x^(1/2) = c x^(1/2 - n), c = 0.5 (0.5 - 1) ... over n factors.
      EXPECT_NEAR(safe_sqrt_Dn(x, n, &s), c * std::pow(x, 0.5 - n),
                  1e-13 * std::fabs(c * std::pow(x, 0.5 - n)))
          << n;
      // Must follow the comparison, since it prepares the coefficient of the next order: c runs 1,
      // 0.5, -0.25, 0.375.
      c *= 0.5 - n;
      // Holds seven entries, one for each order of the loop; the square has no nonzero derivative
      // after the second.
      const double sqr_expect[] = {x * x, 2 * x, 2.0, 0.0, 0.0, 0.0, 0.0};
      EXPECT_EQ(safe_sqr_Dn(x, n, &s), sqr_expect[n]);
    }
  }
  // One check is enough for all calls above because a success never clears an earlier failure.
  EXPECT_EQ(s, safe_ok);
}

// The array is shared between requests, so a pointer should be used only until the next one; a is
// not touched again once the larger array has been requested.
TEST(SafeNth, WorkArrayGrowsToTheRequest) {
  double *a = safe_work_array(3);
  for (int i = 0; i <= 3; ++i) a[i] = i;  // n+1 entries
  // Writing all 201 entries exercises the full promised length, including the last index, n
  // itself.
  double *b = safe_work_array(200);
  for (int i = 0; i <= 200; ++i) b[i] = i;
  EXPECT_EQ(safe_work_array(10), b);  // never shrinks
  const double c[] = {1.0, 2.0, 3.0, 4.0};
  // Only coefficients with the parity of the degree count: degree 3 uses c[1] and c[3], giving 4 +
  // 32 = 36, and degree 2 uses c[0] and c[2], giving 1 + 12 = 13.
  EXPECT_DOUBLE_EQ(safe_parity_poly(c, 2.0, 3), 2.0 * 2.0 + 4.0 * 8.0);
  EXPECT_DOUBLE_EQ(safe_parity_poly(c, 2.0, 2), 1.0 + 3.0 * 4.0);
}

}  // namespace
