// Residuals, gradients and derivatives of hand-built token relations through
// every evaluator, against values computed here and central differences.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/relation_eval.h"
#include "compiler/safe.h"
#include "tests/compiler/relation_fixture.h"
#include "tests/support/streams.h"

namespace {

using reltest::F;
using reltest::I;
using reltest::kDivide;
using reltest::kIpower;
using reltest::kMinus;
using reltest::kPlus;
using reltest::kPower;
using reltest::kTimes;
using reltest::kUminus;
using reltest::R;
using reltest::Side;
using reltest::V;
using reltest::Z;

// Every residual path of one relation instance, by name.
struct Path {
  const char *name;
  std::function<int(Instance *, double *)> eval;
};

std::vector<Path> ResidualPaths() {
  return {
      {"infix", RelationCalcResidualInfix},
      {"postfix", RelationCalcResidualPostfix},
      {"postfix safe", RelationCalcResidualPostfixSafe},
      {"stack machine", RelationCalcResidualPostfix2},
      {"residual with gradient",
       [](Instance *i, double *r) {
         std::vector<double> g(RelationVarCount(reltest::RelationTest::Rel(i)) + 1);
         return RelationCalcResidGrad(i, r, g.data());
       }},
      {"residual with gradient safe",
       [](Instance *i, double *r) {
         std::vector<double> g(RelationVarCount(reltest::RelationTest::Rel(i)) + 1);
         return RelationCalcResidGradSafe(i, r, g.data());
       }},
  };
}

struct ResidualCase {
  const char *name;
  ExprKind relop;
  Side lhs;
  Side rhs;
  std::vector<double> values;
  double expected;
};

const double kX = 1.3, kY = 0.7, kZ = 2.0;

std::vector<ResidualCase> ResidualCases() {
  const std::vector<double> xyz = {kX, kY, kZ};
  return {
      {"sum", e_equal, {V(1), V(2), kPlus}, {V(3)}, xyz, kX + kY - kZ},
      {"difference times",
       e_less,
       {V(1), V(2), kMinus, V(3), kTimes},
       {I(1)},
       xyz,
       (kX - kY) * kZ - 1},
      {"quotient", e_greatereq, {V(1), V(2), kDivide}, {V(3)}, xyz, kX / kY - kZ},
      {"real power", e_equal, {V(1), V(2), kPower}, {R(1.0)}, xyz, std::pow(kX, kY) - 1},
      {"integer power", e_equal, {V(1), I(3), kIpower}, {V(2)}, xyz, kX * kX * kX - kY},
      {"negative integer power", e_equal, {V(3), I(-2), kIpower}, {V(2)}, xyz, 0.25 - kY},
      {"unary minus", e_notequal, {V(1), kUminus}, {V(2)}, xyz, -kX - kY},
      {"constants",
       e_lesseq,
       {R(2.5), V(1), kTimes, I(3), kPlus, Z(), kMinus},
       {V(2)},
       xyz,
       2.5 * kX + 3 - kY},
      {"nested function",
       e_equal,
       {V(1), V(1), kTimes, V(2), V(2), kTimes, kPlus, F(F_SQRT)},
       {V(3)},
       xyz,
       std::sqrt(kX * kX + kY * kY) - kZ},
      {"right side tree",
       e_greater,
       {V(3)},
       {V(1), V(2), V(3), kTimes, kMinus},
       xyz,
       kZ - (kX - kY * kZ)},
      {"objective", e_maximize, {V(1), V(2), kTimes}, {}, xyz, kX * kY},
      {"minimise", e_minimize, {V(1), F(F_EXP)}, {}, xyz, std::exp(kX)},
      {"empty left side", e_equal, {}, {R(4.0)}, xyz, -4.0},
  };
}

// Built-in functions with an argument inside their domain and the value
// they must give.
struct FuncCase {
  enum FuncId id;
  double arg;
  double value;
};

std::vector<FuncCase> FuncCases() {
  return {
      {F_LOG10, 1.3, std::log10(1.3)},
      {F_LN, 1.3, std::log(1.3)},
      {F_EXP, 0.4, std::exp(0.4)},
      {F_SIN, 1.3, std::sin(1.3)},
      {F_COS, 1.3, std::cos(1.3)},
      {F_TAN, 1.3, std::tan(1.3)},
      {F_ARCSIN, 0.6, std::asin(0.6)},
      {F_ARCCOS, 0.6, std::acos(0.6)},
      {F_ARCTAN, 1.3, std::atan(1.3)},
      {F_SQR, -1.3, 1.69},
      {F_SQRT, 1.3, std::sqrt(1.3)},
      {F_LNM, 1.3, std::log(1.3)},
      {F_SINH, 1.3, std::sinh(1.3)},
      {F_COSH, 1.3, std::cosh(1.3)},
      {F_TANH, 1.3, std::tanh(1.3)},
      {F_ARCSINH, 1.3, std::asinh(1.3)},
      {F_ARCCOSH, 2.0, std::acosh(2.0)},
      {F_ARCTANH, 0.5, std::atanh(0.5)},
      {F_CUBE, -1.3, -1.3 * 1.3 * 1.3},
      {F_CBRT, -3.4, std::cbrt(-3.4)},
      {F_ABS, -1.7, 1.7},
      {F_HOLD, 1.2, 1.2},
  };
}

class RelationEvalTest : public reltest::RelationTest {
 protected:
  // Residuals through every path, each expected to succeed with value.
  void ExpectAllResiduals(Instance *ri, double value, const std::string &what) {
    for (const Path &p : ResidualPaths()) {
      double r = -12345.0;
      EXPECT_EQ(p.eval(ri, &r), 0) << what << " via " << p.name;
      EXPECT_NEAR(r, value, 1e-12 * std::max(1.0, std::fabs(value)))
          << what << " via " << p.name;
      EXPECT_EQ(g_relation_current, nullptr);
    }
  }

  // Central difference of the residual by variable k (1-based) of ri.
  double CentralDifference(Instance *ri, const std::vector<Instance *> &vars, size_t k) {
    Instance *x = vars[k - 1];
    const double x0 = Value(x);
    const double h = 1e-5 * std::max(1.0, std::fabs(x0));
    double up = 0.0, down = 0.0;
    SetValue(x, x0 + h);
    EXPECT_EQ(RelationCalcResidualPostfix2(ri, &up), 0);
    SetValue(x, x0 - h);
    EXPECT_EQ(RelationCalcResidualPostfix2(ri, &down), 0);
    SetValue(x, x0);
    return (up - down) / (2 * h);
  }

  // Every gradient and derivative path of ri against expected (one entry
  // per variable), with status 0 for the guarded ones.
  void ExpectAllDerivatives(Instance *ri, const std::vector<double> &expected, double tol,
                            const std::string &what) {
    const size_t n = expected.size();
    ASSERT_EQ(RelationVarCount(Rel(ri)), n) << what;
    std::vector<double> g(n + 1, -999.0);
    double r;
    auto check = [&](const std::vector<double> &got, const char *path) {
      for (size_t k = 0; k < n; ++k) {
        EXPECT_NEAR(got[k], expected[k], tol * std::max(1.0, std::fabs(expected[k])))
            << what << " via " << path << ", variable " << k + 1;
      }
    };
    EXPECT_EQ(RelationCalcResidGrad(ri, &r, g.data()), 0) << what;
    check(g, "residual with gradient");
    EXPECT_EQ(RelationCalcResidGradSafe(ri, &r, g.data()), 0) << what;
    check(g, "residual with gradient safe");
    EXPECT_EQ(RelationCalcGradient(ri, g.data()), 0) << what;
    check(g, "gradient");
    EXPECT_EQ(RelationCalcGradientSafe(ri, g.data()), 0) << what;
    check(g, "gradient safe");
    std::vector<double> d(n), ds(n);
    for (size_t k = 1; k <= n; ++k) {
      EXPECT_EQ(RelationCalcDerivative(ri, static_cast<long>(k), &d[k - 1]), 0) << what;
      EXPECT_EQ(RelationCalcDerivativeSafe(ri, static_cast<long>(k), &ds[k - 1]), 0)
          << what;
    }
    check(d, "derivative");
    check(ds, "derivative safe");
  }
};

TEST_F(RelationEvalTest, EveryResidualPathGivesTheSameResidual) {
  for (const ResidualCase &c : ResidualCases()) {
    Instance *ri = Relate(c.relop, c.lhs, c.rhs, Atoms(c.values));
    ExpectAllResiduals(ri, c.expected, c.name);
  }
}

TEST_F(RelationEvalTest, EveryFunctionThroughEveryResidualPath) {
  for (const FuncCase &c : FuncCases()) {
    // f(x) = y + 0.25
    Instance *ri =
        Relate(e_equal, {V(1), F(c.id)}, {V(2), R(0.25), kPlus}, Atoms({c.arg, 0.5}));
    ExpectAllResiduals(ri, c.value - 0.75, FuncName(LookupFuncById(c.id)));
  }
}

TEST_F(RelationEvalTest, GradientsMatchCentralDifferences) {
  for (const ResidualCase &c : ResidualCases()) {
    std::vector<Instance *> vars = Atoms(c.values);
    Instance *ri = Relate(c.relop, c.lhs, c.rhs, vars);
    std::vector<double> cd;
    for (size_t k = 1; k <= vars.size(); ++k)
      cd.push_back(CentralDifference(ri, vars, k));
    ExpectAllDerivatives(ri, cd, 1e-6, c.name);
  }
}

TEST_F(RelationEvalTest, FunctionDerivativesMatchCentralDifferences) {
  for (const FuncCase &c : FuncCases()) {
    std::vector<Instance *> vars = Atoms({c.arg, 0.5});
    // f(x) * y = 1: the chain rule and the product rule together
    Instance *ri = Relate(e_equal, {V(1), F(c.id), V(2), kTimes}, {I(1)}, vars);
    const char *name = FuncName(LookupFuncById(c.id));
    if (c.id == F_HOLD) {
      // hold keeps its value but has no derivative at all
      ExpectAllDerivatives(ri, {0.0, c.value}, 0.0, name);
      continue;
    }
    ExpectAllDerivatives(
        ri, {CentralDifference(ri, vars, 1), CentralDifference(ri, vars, 2)}, 1e-6, name);
  }
}

// Powers whose base is 0 or negative have a derivative although ln(base)
// does not exist: the ln term belongs only to a varying exponent.
TEST_F(RelationEvalTest, PowersAtZeroAndNegativeBasesHaveFiniteDerivatives) {
  struct Case {
    const char *name;
    Side lhs;
    double x;
    double residual;
    double derivative;
  } cases[] = {
      {"x^2 real power at 0", {V(1), R(2.0), kPower}, 0.0, 0.0, 0.0},
      {"x^2 real power at -1", {V(1), R(2.0), kPower}, -1.0, 1.0, -2.0},
      {"x^2 integer power at 0", {V(1), I(2), kIpower}, 0.0, 0.0, 0.0},
      {"x^2 integer power at -1", {V(1), I(2), kIpower}, -1.0, 1.0, -2.0},
      {"x^1.5 at 0", {V(1), R(1.5), kPower}, 0.0, 0.0, 0.0},
  };
  for (const Case &c : cases) {
    Instance *ri = Relate(e_equal, c.lhs, {Z()}, Atoms({c.x}));
    ExpectAllResiduals(ri, c.residual, c.name);
    std::string err = tlm_test::CaptureMessages(
        [&] { ExpectAllDerivatives(ri, {c.derivative}, 1e-15, c.name); });
    EXPECT_EQ(err, "") << c.name;
  }
}

TEST_F(RelationEvalTest, VaryingExponentKeepsTheLogarithmTerm) {
  // x^y at x = 1.3, y = 0.7, and 2^y at y = 0.7 (base constant)
  std::vector<Instance *> vars = Atoms({1.3, 0.7});
  Instance *ri = Relate(e_equal, {V(1), V(2), kPower}, {Z()}, vars);
  ExpectAllDerivatives(
      ri, {0.7 * std::pow(1.3, -0.3), std::log(1.3) * std::pow(1.3, 0.7)}, 1e-14, "x^y");
  Instance *r2 = Relate(e_equal, {R(2.0), V(1), kPower}, {Z()}, Atoms({0.7}));
  ExpectAllDerivatives(r2, {std::log(2.0) * std::pow(2.0, 0.7)}, 1e-14, "2^y");
}

TEST_F(RelationEvalTest, LinearRelationEdgeCase) {
  // x - 2 = 0 at x = 5
  Instance *ri = Relate(e_equal, {V(1), I(2), kMinus}, {Z()}, Atoms({5.0}));
  ExpectAllResiduals(ri, 3.0, "x - 2 = 0");
  ExpectAllDerivatives(ri, {1.0}, 0.0, "x - 2 = 0");
  double d = 77.0;
  std::string err =
      tlm_test::CaptureMessages([&] { EXPECT_EQ(RelationCalcDerivative(ri, 2, &d), 1); });
  EXPECT_EQ(err, "error in RelationCalcDerivative: index out of bounds\n");
  err = tlm_test::CaptureMessages(
      [&] { EXPECT_EQ(RelationCalcDerivativeSafe(ri, 2, &d), -1); });
  EXPECT_EQ(err, "error in RelationCalcDerivativeSafe: index out of bounds\n");
  err =
      tlm_test::CaptureMessages([&] { EXPECT_EQ(RelationCalcDerivative(ri, 0, &d), 1); });
  EXPECT_EQ(err, "error in RelationCalcDerivative: index out of bounds\n");
  EXPECT_EQ(d, 77.0);
}

TEST_F(RelationEvalTest, ObjectiveEdgeCase) {
  Instance *ri = Relate(e_maximize, {V(1), V(2), kTimes}, {}, Atoms({2.0, 3.0}));
  ExpectAllResiduals(ri, 6.0, "maximize x*y");
  ExpectAllDerivatives(ri, {3.0, 2.0}, 0.0, "maximize x*y");
}

TEST_F(RelationEvalTest, DivisionByZeroGuarded) {
  // x/y = 1 at x = 3, y = 0
  Instance *ri = Relate(e_equal, {V(1), V(2), kDivide}, {I(1)}, Atoms({3.0, 0.0}));
  double r = 0.0;
  EXPECT_EQ(RelationCalcResidualPostfix(ri, &r), 0);
  EXPECT_FALSE(std::isfinite(r));
  EXPECT_EQ(RelationCalcResidualPostfix2(ri, &r), 0);
  EXPECT_FALSE(std::isfinite(r));
  testing::internal::CaptureStderr();
  EXPECT_EQ(RelationCalcResidualPostfixSafe(ri, &r), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_DOUBLE_EQ(r, 3.0 * 1e8 - 1.0);
  EXPECT_NE(err.find("WARNING: Division by Zero\n"), std::string::npos) << err;
  testing::internal::CaptureStderr();
  double g[2];
  EXPECT_EQ(RelationCalcResidGradSafe(ri, &r, g), 1);
  EXPECT_DOUBLE_EQ(r, 3.0 * 1e8 - 1.0);
  EXPECT_DOUBLE_EQ(g[0], 1e8);
  EXPECT_DOUBLE_EQ(g[1], -1e8 * 3e8);
  double d0, d1;
  EXPECT_EQ(RelationCalcDerivativeSafe(ri, 1, &d0), 1);
  EXPECT_EQ(RelationCalcDerivativeSafe(ri, 2, &d1), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_DOUBLE_EQ(d0, 1e8);
  EXPECT_DOUBLE_EQ(d1, -1e8 * 3e8);
}

TEST_F(RelationEvalTest, LogarithmOfNegativeGuarded) {
  Instance *ri = Relate(e_equal, {V(1), F(F_LN)}, {Z()}, Atoms({-1.0}));
  double r = 0.0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(RelationCalcResidualPostfixSafe(ri, &r), 5);
  testing::internal::GetCapturedStderr();
  EXPECT_DOUBLE_EQ(r, -1e8);
}

// An integer power whose exponent is 2.6 (a relation only a hand can make):
// each path rounds or truncates as it always has.
TEST_F(RelationEvalTest, IntegerPowerWithFractionalExponent) {
  Instance *ri = Relate(e_equal, {V(1), R(2.6), kIpower}, {Z()}, Atoms({2.0}));
  double r = 0.0, g = 0.0;
  EXPECT_EQ(RelationCalcResidualPostfix(ri, &r), 0);
  EXPECT_DOUBLE_EQ(r, 4.0);  // truncated: 2
  EXPECT_EQ(RelationCalcResidualPostfixSafe(ri, &r), 0);
  EXPECT_DOUBLE_EQ(r, 4.0);
  EXPECT_EQ(RelationCalcResidualInfix(ri, &r), 0);
  EXPECT_DOUBLE_EQ(r, std::pow(2.0, 2.6));  // the real power
  EXPECT_EQ(RelationCalcResidualPostfix2(ri, &r), 0);
  EXPECT_DOUBLE_EQ(r, std::pow(2.0, 2.6));
  EXPECT_EQ(RelationCalcResidGrad(ri, &r, &g), 0);
  EXPECT_DOUBLE_EQ(r, 4.0);
  EXPECT_DOUBLE_EQ(g, 4.0);  // 2x
  EXPECT_EQ(RelationCalcDerivative(ri, 1, &g), 0);
  EXPECT_DOUBLE_EQ(g, 4.0);
  EXPECT_EQ(RelationCalcResidGradSafe(ri, &r, &g), 0);
  EXPECT_DOUBLE_EQ(r, 8.0);  // rounded: 3
  EXPECT_DOUBLE_EQ(g, 2.6 * 4.0);
  EXPECT_EQ(RelationCalcDerivativeSafe(ri, 1, &g), 0);
  EXPECT_DOUBLE_EQ(g, 2.6 * 4.0);
}

TEST_F(RelationEvalTest, IntegerPowerExponentOutsideIntIsDefined) {
  // exponents far outside int, and NaN, are clamped without undefined
  // behaviour (UBSan checks the conversion)
  for (double e : {1e300, -1e300, std::nan(""), 2147483648.0, -2147483649.0}) {
    Instance *ri = Relate(e_equal, {V(1), R(e), kIpower}, {Z()}, Atoms({1.0}));
    double r = 0.0, g = 0.0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(RelationCalcResidualPostfix(ri, &r), 0);
    EXPECT_EQ(RelationCalcResidualPostfixSafe(ri, &r), 0);
    EXPECT_EQ(RelationCalcResidGrad(ri, &r, &g), 0);
    EXPECT_EQ(RelationCalcResidGradSafe(ri, &r, &g), 0);
    EXPECT_EQ(RelationCalcDerivative(ri, 1, &g), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_DOUBLE_EQ(r, 1.0) << e;  // 1 to any integer power
  }
}

// The backward walks evaluate an operator's right operand before its left
// one, the stack machines go through the postfix array in order; the status
// a guarded evaluation returns is that of the last failure in that order.
TEST_F(RelationEvalTest, GuardedStatusIsTheLastFailure) {
  // ln(a) + 1/b = 0 at a = -1 (range error 5), b = 0 (division by zero 1)
  Instance *ri = Relate(e_equal, {V(1), F(F_LN), I(1), V(2), kDivide, kPlus}, {Z()},
                        Atoms({-1.0, 0.0}));
  double r = 0.0, g[2];
  testing::internal::CaptureStderr();
  EXPECT_EQ(RelationCalcResidualPostfixSafe(ri, &r), safe_range_error);
  EXPECT_EQ(RelationCalcResidGradSafe(ri, &r, g), safe_div_by_zero);
  EXPECT_EQ(RelationCalcDerivativeSafe(ri, 1, &r), safe_div_by_zero);
  // 1/b + ln(a): the other way round
  Instance *swapped = Relate(e_equal, {I(1), V(2), kDivide, V(1), F(F_LN), kPlus}, {Z()},
                             Atoms({-1.0, 0.0}));
  EXPECT_EQ(RelationCalcResidualPostfixSafe(swapped, &r), safe_div_by_zero);
  EXPECT_EQ(RelationCalcResidGradSafe(swapped, &r, g), safe_range_error);
  testing::internal::GetCapturedStderr();
}

// A caller may hold the work buffer (a logical relation keeps its stack
// there while it evaluates SATISFIED terms; the bracketing search holds it
// around the infix evaluator): the walks keep their own stacks, so the
// buffer's contents survive them, for deep relations too.
TEST_F(RelationEvalTest, WalksLeaveTheWorkBufferAlone) {
  Side deep;
  for (int c = 0; c < 500; ++c) deep.push_back(V(1));
  for (int c = 1; c < 500; ++c) deep.push_back(kTimes);
  Instance *shallow = Relate(e_equal, {V(1), F(F_EXP)}, {I(2)}, Atoms({1.0}));
  Instance *nested = Relate(e_equal, deep, {I(1)}, Atoms({1.0}));
  const long kDoubles = 64;
  for (Instance *ri : {shallow, nested}) {
    auto *held = static_cast<double *>(RelationWorkBuffer(kDoubles * sizeof(double)));
    ASSERT_NE(held, nullptr);
    for (long k = 0; k < kDoubles; ++k) held[k] = 0.5 + k;
    double r = 0.0;
    EXPECT_EQ(RelationCalcResidualInfix(ri, &r), 0);
    EXPECT_EQ(RelationCalcResidualPostfix(ri, &r), 0);
    EXPECT_EQ(RelationCalcResidualPostfixSafe(ri, &r), 0);
    EXPECT_GE(RelationCalcExceptionsInfix(ri), 0);
    EXPECT_GT(CalcRelationNominal(ri), 0.0);
    EXPECT_EQ(RelationWorkBuffer(kDoubles * sizeof(double)), held);
    for (long k = 0; k < kDoubles; ++k) ASSERT_EQ(held[k], 0.5 + k) << k;
  }
}

TEST_F(RelationEvalTest, ExceptionScan) {
  Instance *ri = Relate(e_equal, {V(1), F(F_SQRT)}, {I(1)}, Atoms({-1.0}));
  const int bits = RelationCalcExceptionsInfix(ri);
  EXPECT_EQ(bits & 0x41, 0x41) << bits;
  EXPECT_EQ(bits & 0x2, 0) << bits;
  EXPECT_EQ(g_relation_current, nullptr);
  Instance *fine = Relate(e_equal, {V(1), F(F_SQRT)}, {I(1)}, Atoms({4.0}));
  EXPECT_EQ(RelationCalcExceptionsInfix(fine), 0);
  // the right side: 1/0 is an infinity, 0/0 a NaN
  Instance *rinf = Relate(e_equal, {I(1)}, {I(1), V(1), kDivide}, Atoms({0.0}));
  EXPECT_EQ(RelationCalcExceptionsInfix(rinf), 0x2 + 0x10);
  Instance *rnan = Relate(e_equal, {I(1)}, {V(1), V(1), kDivide}, Atoms({0.0}));
  EXPECT_EQ(RelationCalcExceptionsInfix(rnan), 0x2 + 0x80);
}

// The variable list keeps a NULL where a destroyed atom was; every
// evaluation that reads it fails and writes no output.
TEST_F(RelationEvalTest, NullVariableEntryFailsEveryEntryPoint) {
  Instance *x = Atom(2.0);
  Instance *ri = Relate(e_equal, {V(1), V(2), kTimes}, {I(1)}, {x, nullptr});
  const double kUnset = -4242.0;
  double r = kUnset;
  double g[2] = {kUnset, kUnset};
  EXPECT_EQ(RelationCalcResidualInfix(ri, &r), 1);
  EXPECT_EQ(RelationCalcResidualPostfix(ri, &r), 1);
  EXPECT_EQ(RelationCalcResidualPostfixSafe(ri, &r), -1);
  EXPECT_EQ(RelationCalcResidualPostfix2(ri, &r), 1);
  EXPECT_EQ(RelationCalcResidGrad(ri, &r, g), 1);
  EXPECT_EQ(RelationCalcResidGradSafe(ri, &r, g), -1);
  EXPECT_EQ(RelationCalcGradient(ri, g), 1);
  EXPECT_EQ(RelationCalcGradientSafe(ri, g), -1);
  EXPECT_EQ(RelationCalcDerivative(ri, 1, &r), 1);
  EXPECT_EQ(RelationCalcDerivativeSafe(ri, 1, &r), -1);
  EXPECT_EQ(RelationCalcDerivative(ri, 2, &r), 1);
  EXPECT_EQ(RelationCalcExceptionsInfix(ri), -1);
  EXPECT_EQ(r, kUnset);
  EXPECT_EQ(g[0], kUnset);
  EXPECT_EQ(g[1], kUnset);
  EXPECT_EQ(g_relation_current, nullptr);
  EXPECT_EQ(CalcRelationNominal(ri), 1.0);
  EXPECT_EQ(g_relation_current, nullptr);
  // the evaluators the entry points use say so too
  int missing = 0;
  long pos = 2;
  EXPECT_TRUE(std::isnan(RelationEvaluatePostfixBranch(Rel(ri), &pos, 1, &missing)));
  EXPECT_EQ(missing, 1);
  g_relation_current = Rel(ri);
  missing = 0;
  EXPECT_TRUE(std::isnan(RelationBranchEvaluator(RelationLhsRoot(Rel(ri)), &missing)));
  EXPECT_EQ(missing, 1);
  g_relation_current = nullptr;
  double values[2] = {kUnset, kUnset};
  EXPECT_EQ(RelationVarValues(RelationVarList(Rel(ri)), values), 1);
  EXPECT_EQ(values[0], 2.0);
}

TEST_F(RelationEvalTest, MissingRelationIsRefused) {
  Instance *empty = RelInst();
  double r = 0.0, g[1];
  struct Case {
    const char *text;
    std::function<int()> call;
    int result;
  } cases[] = {
      {"error in RelationCalcResidualInfix: NULL relation\n",
       [&] { return RelationCalcResidualInfix(empty, &r); }, 1},
      {"error in RelationCalcResidualPostfix: null relation\n",
       [&] { return RelationCalcResidualPostfix(empty, &r); }, 1},
      {"error in RelationCalcResidualPostfixSafe: null relation\n",
       [&] { return RelationCalcResidualPostfixSafe(empty, &r); }, -1},
      {"error in RelationCalcResidualPostfix2: null relation\n",
       [&] { return RelationCalcResidualPostfix2(empty, &r); }, 1},
      {"error in RelationCalcResidGrad: null relation\n",
       [&] { return RelationCalcResidGrad(empty, &r, g); }, 1},
      {"error in RelationCalcResidGradSafe: null relation\n",
       [&] { return RelationCalcResidGradSafe(empty, &r, g); }, -1},
      {"error in RelationCalcDerivative: null relation\n",
       [&] { return RelationCalcDerivative(empty, 1, &r); }, 1},
      {"error in RelationCalcDerivativeSafe: null relation\n",
       [&] { return RelationCalcDerivativeSafe(empty, 1, &r); }, -1},
      {"error in RelationCalcExceptionsInfix: NULL relation\n",
       [&] { return RelationCalcExceptionsInfix(empty); }, -1},
      {"error in RelationCalcResidualInfix: NULL relation\n",
       [&] { return RelationCalcResidualInfix(nullptr, &r); }, 1},
  };
  for (const Case &c : cases) {
    int result = 0;
    const std::string err = tlm_test::CaptureMessages([&] { result = c.call(); });
    EXPECT_EQ(err, c.text);
    EXPECT_EQ(result, c.result) << c.text;
  }
}

// Relation forms the evaluators do not handle are refused with the entry
// point's message; an unknown form is also refused when it is destroyed.
TEST_F(RelationEvalTest, FormsOtherThanTokenAreRefused) {
  struct Form {
    int form;
    bool opcode;
  } forms[] = {{e_opcode, true}, {77, false}};
  for (const Form &f : forms) {
    Instance *ri = CreateRelationInstance(rel_type_, f.form);
    Relation *rel = CreateRelationStructure(e_equal, 1);
    rel->share->count = 1;
    SetInstanceRelation(ri, rel, f.form);
    double r = 0.0, g[1];
    struct Case {
      std::string text;
      std::function<int()> call;
      int result;
    } cases[] = {
        {f.opcode ? "error in RelationCalcResidualInfix:\nreltype not implemented yet\n"
                  : "error in RelationCalcResidualInfix:\nreached end of routine\n",
         [&] { return RelationCalcResidualInfix(ri, &r); }, 1},
        {f.opcode ? "error in RelationCalcResidualPostfix:\nreltype not implemented yet\n"
                  : "error in RelationCalcResidualPostfix:\nreached end of routine\n",
         [&] { return RelationCalcResidualPostfix(ri, &r); }, 1},
        {f.opcode ? "error in RelationCalcResidualPostfix:\nreltype not implemented yet\n"
                  : "error in RelationCalcResidualPostfix:\nreached end of routine\n",
         [&] { return RelationCalcResidualPostfixSafe(ri, &r); }, -1},
        {f.opcode
             ? "error in RelationCalcResidualPostfix2:\nreltype not implemented yet\n"
             : "error in RelationCalcResidualPostfix2:\nreached end of routine\n",
         [&] { return RelationCalcResidualPostfix2(ri, &r); }, 1},
        {f.opcode ? "error in RelationCalcResidGrad reltype not implemented\n"
                  : "error in RelationCalcResidGrad:\nreached end of routine",
         [&] { return RelationCalcResidGrad(ri, &r, g); }, 1},
        {f.opcode ? "error in RelationCalcResidGradSafe reltype not implemented\n"
                  : "error in RelationCalcResidGradSafe:\nreached end of routine",
         [&] { return RelationCalcResidGradSafe(ri, &r, g); }, -1},
        {f.opcode ? "error in RelationCalcExceptionsInfix:\nreltype not implemented yet\n"
                  : "error in RelationCalcExceptionsInfix:\nreached end of routine\n",
         [&] { return RelationCalcExceptionsInfix(ri); }, -1},
    };
    for (const Case &c : cases) {
      int result = 0;
      EXPECT_EQ(tlm_test::CaptureMessages([&] { result = c.call(); }), c.text);
      EXPECT_EQ(result, c.result) << c.text;
    }
    // no variables: every derivative number is out of bounds
    EXPECT_EQ(tlm_test::CaptureMessages(
                  [&] { EXPECT_EQ(RelationCalcDerivative(ri, 1, &r), 1); }),
              "error in RelationCalcDerivative: index out of bounds\n");
    EXPECT_EQ(CalcRelationNominal(ri), 1.0);
    EXPECT_EQ(tlm_test::CaptureMessages([&] { DestroyInstance(ri, nullptr); }),
              f.opcode ? "" : "Weird relation type passed to DestroyRelation\n");
  }
}

// A SUM over a large set: 10^5 terms, nested one level per term, in both
// directions; the walks must not use a C stack frame per level.
TEST_F(RelationEvalTest, LongSumThroughEveryPath) {
  const int kTerms = 100000;
  const int kVars = 10;
  std::vector<Instance *> vars;
  for (int k = 1; k <= kVars; ++k) vars.push_back(Atom(0.5 * k));
  // left-deep: ((c1*x1 + c2*x2) + c3*x3) + ...
  Side left = {R(1.0), V(1), kTimes};
  // right-deep: c1*x1 + (c2*x2 + (... + cN*xN))
  Side right;
  double expected = 0.0;
  std::vector<double> grad(kVars, 0.0);
  for (int c = 1; c <= kTerms; ++c) {
    const int v = (c - 1) % kVars + 1;
    const double coef = 1.0 + (c % 7);
    expected += coef * 0.5 * v;
    grad[static_cast<size_t>(v - 1)] += coef;
    if (c > 1) reltest::Append(&left, {R(coef), V(v), kTimes, kPlus});
    reltest::Append(&right, {R(coef), V(v), kTimes});
  }
  left[0] = R(1.0 + (1 % 7));
  for (int c = 1; c < kTerms; ++c) right.push_back(kPlus);
  for (const Side *s : {&left, &right}) {
    Instance *ri = Relate(e_equal, *s, {R(1.0)}, vars);
    for (const Path &p : ResidualPaths()) {
      double r = 0.0;
      EXPECT_EQ(p.eval(ri, &r), 0) << p.name;
      EXPECT_NEAR(r, expected - 1.0, 1e-9 * expected) << p.name;
    }
    ExpectAllDerivatives(ri, grad, 1e-12,
                         s == &left ? "left-deep sum" : "right-deep sum");
    // a sum counts with its largest term: 7 * x10
    EXPECT_DOUBLE_EQ(CalcRelationNominal(ri), 35.0);
    EXPECT_EQ(RelationCalcExceptionsInfix(ri), 0);
  }
}

// A sum of 10^4 distinct variables: each stack slot carries every
// derivative column, so the stack is as deep as the sum needs (a few
// slots), not as long as the side.
TEST_F(RelationEvalTest, GradientOfSumOverManyVariables) {
  const int kVars = 10000;
  std::vector<Instance *> vars;
  Side s = {V(1)};
  for (int k = 1; k <= kVars; ++k) {
    vars.push_back(Atom(k));
    if (k > 1) reltest::Append(&s, {V(k), kPlus});
  }
  Instance *ri = Relate(e_equal, s, {Z()}, vars);
  std::vector<double> g(kVars, 0.0);
  double r = 0.0;
  ASSERT_EQ(RelationCalcResidGrad(ri, &r, g.data()), 0);
  EXPECT_DOUBLE_EQ(r, 0.5 * kVars * (kVars + 1.0));
  for (double d : g) ASSERT_EQ(d, 1.0);
  ASSERT_EQ(RelationCalcResidGradSafe(ri, &r, g.data()), 0);
  for (double d : g) ASSERT_EQ(d, 1.0);
}

#if !defined(__SANITIZE_ADDRESS__)
// Caps the address space of this (death-test child) process a little above
// what it uses now, so that the next large allocation fails.
void CapAddressSpace() {
  long pages = 0;
  FILE *f = fopen("/proc/self/statm", "r");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fscanf(f, "%ld", &pages), 1);
  fclose(f);
  const rlim_t now = static_cast<rlim_t>(pages) * 4096;
  struct rlimit lim = {now + (4 << 20), now + (4 << 20)};
  ASSERT_EQ(setrlimit(RLIMIT_AS, &lim), 0);
}

// When the work buffer cannot be had, the stack machines fail: they never
// report a residual or derivative they did not compute.
TEST_F(RelationEvalTest, NoWorkBufferFailsTheStackMachines) {
  // Each child is a fresh process that runs only this test, so no large
  // block freed by an earlier test can serve the request.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // x + (x + (x + ...)) with 10^6 leaves: every stack needs 8 MB or more
  const int kLeaves = 1000000;
  Side s;
  s.reserve(2 * kLeaves);
  s.insert(s.end(), kLeaves, V(1));
  s.insert(s.end(), kLeaves - 1, kPlus);
  Instance *ri = Relate(e_equal, s, {Z()}, Atoms({1.0}));
  double r = 0.0, g = 0.0;
  struct Case {
    const char *name;
    std::function<int()> call;
    int code; /* exit status: 1, or 255 for -1 */
  } cases[] = {
      {"stack machine", [&] { return RelationCalcResidualPostfix2(ri, &r); }, 1},
      {"residual with gradient", [&] { return RelationCalcResidGrad(ri, &r, &g); }, 1},
      {"residual with gradient safe",
       [&] { return RelationCalcResidGradSafe(ri, &r, &g); }, 255},
      {"gradient", [&] { return RelationCalcGradient(ri, &g); }, 1},
      {"gradient safe", [&] { return RelationCalcGradientSafe(ri, &g); }, 255},
      {"derivative", [&] { return RelationCalcDerivative(ri, 1, &g); }, 1},
      {"derivative safe", [&] { return RelationCalcDerivativeSafe(ri, 1, &g); }, 255},
  };
  for (const Case &c : cases) {
    EXPECT_EXIT(
        {
          RelationWorkBuffer(0);
          CapAddressSpace();
          exit(c.call() & 0xff);
        },
        testing::ExitedWithCode(c.code), "")
        << c.name;
  }
  // A sum over 2000 variables needs three stack slots of 2001 doubles, not
  // one per term (64 MB): it evaluates within the same cap.
  const int kVars = 2000;
  std::vector<Instance *> many;
  Side sum = {V(1)};
  for (int k = 1; k <= kVars; ++k) {
    many.push_back(Atom(1.0));
    if (k > 1) reltest::Append(&sum, {V(k), kPlus});
  }
  Instance *wide = Relate(e_equal, sum, {Z()}, many);
  std::vector<double> wg(kVars);
  EXPECT_EXIT(
      {
        RelationWorkBuffer(0);
        CapAddressSpace();
        exit(RelationCalcResidGrad(wide, &r, wg.data()) |
             RelationCalcResidGradSafe(wide, &r, wg.data()));
      },
      testing::ExitedWithCode(0), "");
  // with memory the same relation evaluates
  EXPECT_EQ(RelationCalcResidGrad(ri, &r, &g), 0);
  EXPECT_EQ(r, kLeaves);
  EXPECT_EQ(g, kLeaves);
}
#endif

TEST_F(RelationEvalTest, EvaluateRelationListKeepsNothing) {
  Instance *ri = Relate(e_equal, {V(1)}, {I(2)}, Atoms({5.0}));
  gl_list_t list = gl_create(1);
  gl_append(list, ri);
  for (int method = -1; method <= 4; ++method) {
    EXPECT_EQ(tlm_test::CaptureMessages([&] { EvaluateRelationList(list, method); }), "");
  }
  EXPECT_EQ(RelationResidual(Rel(ri)), DBL_MAX);
  gl_destroy(list);
}

TEST_F(RelationEvalTest, PrintRelationEvaluations) {
  Instance *ri = Relate(e_equal, {V(1), V(2), kTimes}, {I(2)}, Atoms({2.0, 3.0}));
  testing::internal::CaptureStdout();
  PrintRelationEvaluations(ri);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "derivative in    1 =\t3\n"
            "derivative in    2 =\t2\n"
            "gradient in      1 =\t3\n"
            "gradient in      2 =\t2\n"
            "residual from grad =\t4\n"
            "    infix residual =\t4\n"
            "  postfix residual =\t4\n"
            " postfix2 residual =\t4\n"
            "safe deriv in    1 =\t3\n"
            "safe deriv in    2 =\t2\n"
            "safe grad in     1 =\t3\n"
            "safe grad in     2 =\t2\n"
            "safe resid ala grad=\t4\n"
            "safe postfix resid =\t4\n"
            "\n");
}

}  // namespace
