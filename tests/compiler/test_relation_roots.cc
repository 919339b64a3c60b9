// Roots of token equalities in one variable: inversion, the bracketing
// search and its fallbacks, over relations built on real atoms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/func.h"
#include "compiler/relation_roots.h"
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

// One search's outcome.
struct Found {
  // This points into memory the finder keeps, so it is read before the next search or release and
  // not freed by a test.
  const double *roots = nullptr;
  // -7 is no result of a search, so an output the finder failed to set shows up at once.
  int able = -7;
  int nsolns = -7;
  std::string err;      // the error stream
  std::string stderr_;  // standard error
  std::vector<double> List() const {
    std::vector<double> out;
    for (int c = 0; roots != nullptr && c < nsolns; ++c) out.push_back(roots[c]);
    return out;
  }
};

class RootTest : public reltest::RelationTest {
 protected:
  void TearDown() override {
    // A null relation together with null outputs is the request to release the finder's memory. It
    // is made after each test, so nothing is carried into the next one.
    RelationFindRoot(nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    RelationTest::TearDown();
  }

  // Runs one search and gathers its results and messages. var is the variable's number in the
  // relation, counted from 1, and lo and hi bound the bracketing search, should inversion not
  // solve the equation.
  static Found Find(Instance *ri, int var, double lo = -100.0, double hi = 100.0) {
    Found f;
    ::testing::internal::CaptureStderr();
    // Two captures are open at once because the messages are split: zbrent writes to standard
    // error, the finder's own complaints go to the error stream.
    f.err = tlm_test::CaptureMessages([&] {
      f.roots = RelationFindRoot(ri, lo, hi, 1.0, 1.0e-10, &var, &f.able, &f.nsolns);
    });
    // Pending text is written out before the capture ends, so it is counted with this search.
    fflush(stderr);
    f.stderr_ = ::testing::internal::GetCapturedStderr();
    return f;
  }
};

// A case solved by inversion: lhs = rhs over x (variable 1) and y
// (variable 2, value 3), solved for x.
struct InvertCase {
  const char *name;
  Side lhs;
  Side rhs;
  // The order matters: roots are compared by position, and sqr(x) = 4 must give 2 before -2.
  std::vector<double> roots;
};

// Inversion undoes the operators around the single x from the outside in: 2*x + 3 = 7 becomes 2*x
// = 4, then x = 2. An even function can split a value in two, and a branch without a real inverse
// is dropped: sqr(exp(x)) = 4 leaves exp(x) = 2 or -2, and only log 2 survives. Terms without x
// are evaluated at y = 3, so (3*2 - 1)^2/4 = 6.25 and x = 10 - 6.25 = 3.75.
TEST_F(RootTest, InversionGivesEveryCandidateInOrder) {
  const InvertCase cases[] = {
      {"2*x + 3 = 7", {I(2), V(1), kTimes, I(3), kPlus}, {I(7)}, {2.0}},
      {"7 = 3 + x*2", {I(7)}, {I(3), V(1), I(2), kTimes, kPlus}, {2.0}},
      {"sqr(x) = 4", {V(1), F(F_SQR)}, {I(4)}, {2.0, -2.0}},
      {"abs(x) = 0", {V(1), F(F_ABS)}, {I(0)}, {0.0}},
      {"abs(x) = 2", {V(1), F(F_ABS)}, {I(2)}, {2.0, -2.0}},
      {"sqr(exp(x)) = 4", {V(1), F(F_EXP), F(F_SQR)}, {I(4)}, {std::log(2.0)}},
      {"x*y = 6", {V(1), V(2), kTimes}, {I(6)}, {2.0}},
      {"y - x = 1", {V(2), V(1), kMinus}, {I(1)}, {2.0}},
      {"x - y = 1", {V(1), V(2), kMinus}, {I(1)}, {4.0}},
      {"6 / x = y", {I(6), V(1), kDivide}, {V(2)}, {2.0}},
      {"x / y = 2", {V(1), V(2), kDivide}, {I(2)}, {6.0}},
      {"2 ^ x = 8", {I(2), V(1), kPower}, {I(8)}, {3.0}},
      {"x ^ 3 = -8", {V(1), I(3), kIpower}, {I(-8)}, {-2.0}},
      {"x ^ 2 = 9", {V(1), I(2), kIpower}, {I(9)}, {3.0, -3.0}},
      {"x ^ 0.5 = 3", {V(1), R(0.5), kPower}, {I(3)}, {9.0}},
      {"-x = y", {V(1), kUminus}, {V(2)}, {-3.0}},
      {"ln(x) = 0", {V(1), F(F_LN)}, {I(0)}, {1.0}},
      {"log(x) = 2", {V(1), F(F_LOG10)}, {I(2)}, {100.0}},
      {"sqrt(x) = y", {V(1), F(F_SQRT)}, {V(2)}, {9.0}},
      {"arcsin(x) = 0", {V(1), F(F_ARCSIN)}, {I(0)}, {0.0}},
      {"tanh(x) = 0", {V(1), F(F_TANH)}, {I(0)}, {0.0}},
      {"cosh(x) = 1", {V(1), F(F_COSH)}, {I(1)}, {0.0, -0.0}},
      {"cbrt(x) = 2", {V(1), F(F_CBRT)}, {I(2)}, {8.0}},
      {"hold(y) * x = 6", {V(2), F(F_HOLD), V(1), kTimes}, {I(6)}, {2.0}},
      {"x + sqr(y) = 10", {V(1), V(2), F(F_SQR), kPlus}, {I(10)}, {1.0}},
      {"x + (y*2 - 1)^2/4 = 10",
       {V(1), V(2), I(2), kTimes, I(1), kMinus, I(2), kIpower, I(4), kDivide, kPlus},
       {I(10)},
       {3.75}},
      {"exp(y - 3) * -x = 2 * y",
       {V(2), I(3), kMinus, F(F_EXP), V(1), kUminus, kTimes},
       {I(2), V(2), kTimes},
       {-6.0}},
  };
  for (const InvertCase &c : cases) {
    // x starts at 50, which is no root of any case, so finding it still there shows that the roots
    // were only returned.
    const std::vector<Instance *> xy = Atoms({50.0, 3.0});
    Instance *ri = Relate(e_equal, c.lhs, c.rhs, xy);
    const Found f = Find(ri, 1);
    EXPECT_EQ(f.able, 1) << c.name;
    // This check has to stop the test, since the loop below indexes the roots by the expected
    // count.
    ASSERT_EQ(f.nsolns, static_cast<int>(c.roots.size())) << c.name;
    for (size_t k = 0; k < c.roots.size(); ++k) {
      EXPECT_NEAR(f.roots[k], c.roots[k], 1e-12) << c.name << " root " << k;
    }
    EXPECT_EQ(Value(xy[0]), 50.0) << c.name << ": inversion changes no value";
    EXPECT_EQ(f.err, "") << c.name;
  }
}

// Cases that fall back to the bracketing search (x from 50, y = 3).
struct SearchCase {
  const char *name;
  Side lhs;
  Side rhs;
  // The search needs opposite signs at these two ends. sin(x) - 0.5 is negative at 0 and positive
  // at 1, but at 2 and 2.5 it is positive both times.
  double lo, hi;
  int able;
  double root;          // when able
  // Text from both streams, standard error first.
  const char *stderr_;  // standard error
};

// Inversion needs a single x and an inverse for each operator around it. x + x and x*x*x use x
// more than once; cube has no inverse here, which is reported before the search finds 2 between 0
// and 10. sqr(x) = -4 has no real candidate, and the search then fails as well because x*x + 4 is
// positive at both ends.
TEST_F(RootTest, BracketingSearchWhenInversionCannotSolve) {
  const SearchCase cases[] = {
      {"x + x = 2", {V(1), V(1), kPlus}, {I(2)}, -100, 100, 1, 1.0, ""},
      {"sin(x) = 0.5", {V(1), F(F_SIN)}, {R(0.5)}, 0, 1, 1, std::asin(0.5), ""},
      {"sin(x) = 0.5 unbracketed",
       {V(1), F(F_SIN)},
       {R(0.5)},
       2,
       2.5,
       0,
       0,
       "root must be bracketed in zbrent\n"},
      {"sqr(x) = -4",
       {V(1), F(F_SQR)},
       {I(-4)},
       -100,
       100,
       0,
       0,
       "root must be bracketed in zbrent\n"},
      {"x*x*x = y",
       {V(1), V(1), kTimes, V(1), kTimes},
       {V(2)},
       -10,
       10,
       1,
       std::cbrt(3.0),
       ""},
      {"cube(x) = 8",
       {V(1), F(F_CUBE)},
       {I(8)},
       0,
       10,
       1,
       2.0,
       "ERROR:  (dornexpr) invert_token\n        Unknown function cube.\n"},
  };
  for (const SearchCase &c : cases) {
    const std::vector<Instance *> xy = Atoms({50.0, 3.0});
    Instance *ri = Relate(e_equal, c.lhs, c.rhs, xy);
    // The switch is global, so it is set back to 1 right after the search.
    g_safe_verbose = 0;  // the guarded math's own explanations aside
    const Found f = Find(ri, 1, c.lo, c.hi);
    g_safe_verbose = 1;
    EXPECT_EQ(f.able, c.able) << c.name;
    EXPECT_EQ(f.stderr_ + f.err, c.stderr_) << c.name;
    if (c.able) {
      EXPECT_EQ(f.nsolns, 1) << c.name;
      // The bound is wider than the 1e-12 used for inversion because the search stops at its
      // tolerance of 1e-10 and not at an exact result.
      EXPECT_NEAR(f.roots[0], c.root, 1e-8) << c.name;
    } else {
      EXPECT_EQ(f.nsolns, -1) << c.name;
      ASSERT_NE(f.roots, nullptr);
      // A failed search still gives a non-null pointer, and its first entry is the 1.0e8 that
      // zbrent returns on failure. Callers must therefore look at able before they read a root.
      EXPECT_EQ(f.roots[0], 1.0e8) << c.name;
      // The search writes trial values into x, so a failure has to put the old one back.
      EXPECT_EQ(Value(xy[0]), 50.0) << c.name << ": the value from before the search";
    }
  }
}

// Undoing exp would need the log of -1, so no candidate is left. The search over -100 to 100 then
// sees exp(x) + 1, which is positive at both ends.
TEST_F(RootTest, ExpOfNegativeDropsTheCandidateAndTheSearchFails) {
  const std::vector<Instance *> x = Atoms({0.5});
  Instance *ri = Relate(e_equal, {V(1), F(F_EXP)}, {I(-1)}, x);
  g_safe_verbose = 0;
  const Found f = Find(ri, 1);
  g_safe_verbose = 1;
  EXPECT_EQ(f.able, 0);
  EXPECT_EQ(f.nsolns, -1);
  EXPECT_EQ(f.stderr_, "root must be bracketed in zbrent\n");
  EXPECT_EQ(Value(x[0]), 0.5);
}

// A proper request without a result gives able 0, nsolns -1 and a non-null pointer. Only the
// inequality is reported; a variable that does not occur is no error and stays silent.
TEST_F(RootTest, NothingToSolveOrNoEquality) {
  const std::vector<Instance *> xy = Atoms({1.0, 3.0});
  // x only inside hold: no occurrence
  Found f = Find(Relate(e_equal, {V(1), F(F_HOLD)}, {I(3)}, xy), 1);
  EXPECT_EQ(f.able, 0);
  EXPECT_EQ(f.nsolns, -1);
  EXPECT_NE(f.roots, nullptr);
  EXPECT_EQ(f.err + f.stderr_, "");
  // x only in y's relation
  f = Find(Relate(e_equal, {V(2)}, {I(3)}, xy), 1);
  EXPECT_EQ(f.able, 0);
  EXPECT_EQ(f.nsolns, -1);
  // an inequality
  f = Find(Relate(e_less, {V(1)}, {I(3)}, xy), 1);
  EXPECT_EQ(f.able, 0);
  EXPECT_EQ(f.nsolns, -1);
  EXPECT_NE(f.roots, nullptr);
  EXPECT_EQ(f.err, "Inequality in RelationFindRoots. can't find roots.\n");
}

TEST_F(RootTest, BadRequestsGiveNullWithTheirMessage) {
  const std::vector<Instance *> xy = Atoms({1.0, 3.0});
  Instance *ri = Relate(e_equal, {V(1)}, {V(2)}, xy);
  // The relation has two variables, so 1 and 2 are the valid numbers and 0 and 3 lie just outside.
  for (int var : {0, 3, -1}) {
    const Found f = Find(ri, var);
    EXPECT_EQ(f.roots, nullptr);
    EXPECT_EQ(f.able, 0);
    EXPECT_EQ(f.nsolns, -1);
    EXPECT_EQ(f.err, "error in FindRoot: var not found\n") << var;
  }
  // An instance without a record, an atom and a null instance are refused alike, with a null
  // pointer in place of the array.
  Found f = Find(RelInst(), 1);  // no relation record
  EXPECT_EQ(f.roots, nullptr);
  EXPECT_EQ(f.err, "error in RelationFindRoot: NULL relation\n");
  f = Find(xy[0], 1);  // not a relation
  EXPECT_EQ(f.err, "error in RelationFindRoot: NULL relation\n");
  f = Find(nullptr, 1);
  EXPECT_EQ(f.err, "error in RelationFindRoot: NULL relation\n");
  int able = 0;
  std::string err = tlm_test::CaptureMessages([&] {
    // The relation is real here, so the null pointers make this a bad request and not a release.
    EXPECT_EQ(RelationFindRoot(ri, 0, 1, 1, 1e-8, nullptr, &able, nullptr), nullptr);
  });
  EXPECT_EQ(err, "error in RelationFindRoot: NULL argument\n");
  EXPECT_EQ(g_relation_current, nullptr);
}

TEST_F(RootTest, ReleaseGivesNullAndTheFinderWorksAgain) {
  // Releasing before any search is allowed, and the next search sets up its memory again.
  EXPECT_EQ(RelationFindRoot(nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr), nullptr);
  const std::vector<Instance *> x = Atoms({1.0});
  const Found f = Find(Relate(e_equal, {V(1), I(2), kTimes}, {I(5)}, x), 1);
  ASSERT_EQ(f.nsolns, 1);
  EXPECT_EQ(f.roots[0], 2.5);
}

// f(x) = x - shift, over x[*n], into f[*m].
double g_shift = 0.0;
// Counts evaluations; a test sets it to 0 before the call it measures.
int g_calls = 0;
// The indices come by pointer: with n = 2 and m = 1 it reads x[2] and writes f[1]. Returning 0
// reports success.
int Line(int *, int *m, int *n, double *x, double *, double *f, double *) {
  ++g_calls;
  f[*m] = x[*n] - g_shift;
  return 0;
}
// A nonzero return tells zbrent that the evaluation failed.
int Failing(int *, int *, int *, double *, double *, double *, double *) { return 1; }

TEST(ZbrentTest, EndsOfTheIntervalAndFailures) {
  double x[3] = {0, 0, 0};
  double f[2] = {0, 0};
  // status starts at 7, which is neither the 0 of success nor the -1 of failure.
  int mode = 0, m = 1, n = 2, status = 7;
  double tol = 1e-10;
  const struct {
    double shift, lo, hi;
    // The three roots lie at the lower end, at the upper end and inside the interval.
    double root;
  } cases[] = {{0.0, 0.0, 5.0, 0.0}, {5.0, 0.0, 5.0, 5.0}, {1.25, -3.0, 4.0, 1.25}};
  for (const auto &c : cases) {
    g_shift = c.shift;
    double lo = c.lo, hi = c.hi;
    status = 7;
    const double r =
        zbrent(Line, &lo, &hi, &mode, &m, &n, x, nullptr, f, nullptr, &tol, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(r, c.root, 1e-9);
    // The root is also left in the caller's x[n], so the unknown ends at the value returned.
    EXPECT_EQ(x[2], r);
  }
  // f(upper) = 0 is found at the first convergence test: two calls in all
  g_shift = 5.0;
  g_calls = 0;
  double lo = 0.0, hi = 5.0;
  EXPECT_EQ(zbrent(Line, &lo, &hi, &mode, &m, &n, x, nullptr, f, nullptr, &tol, &status),
            5.0);
  // The two calls are the evaluations at 0 and 5; no further step is taken.
  EXPECT_EQ(g_calls, 2);
  // no sign change; a failing function
  g_shift = 10.0;
  ::testing::internal::CaptureStderr();
  // With the shift at 10 the ends give -10 and -5, so no sign change is seen. 1.0e8 could also be
  // a number in range, so status is what decides.
  EXPECT_EQ(zbrent(Line, &lo, &hi, &mode, &m, &n, x, nullptr, f, nullptr, &tol, &status),
            1.0e8);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "root must be bracketed in zbrent\n");
  EXPECT_EQ(status, -1);
  // Cleared so that the -1 below comes from this call and not from the one before.
  status = 0;
  EXPECT_EQ(
      zbrent(Failing, &lo, &hi, &mode, &m, &n, x, nullptr, f, nullptr, &tol, &status),
      1.0e8);
  EXPECT_EQ(status, -1);
}

TEST_F(RootTest, PrintRootsOfEveryVariable) {
  const std::vector<Instance *> xy = Atoms({1.0, 4.0});
  Instance *ri = Relate(e_equal, {V(1), F(F_SQR)}, {V(2)}, xy);  // sqr(x) = y
  const std::string err = tlm_test::CaptureMessages([&] { PrintRelationRoots(ri); });
  // Each variable is solved with the others at their stored values: y = 4 gives x = -2 and 2,
  // while y = 1 comes from the stored x = 1 and not from a root just printed. Inversion lists 2
  // first, but the printout starts with -2.
  EXPECT_EQ(err,
            "VAR NUMBER 1\nSOLUTION = -2\nSOLUTION = 2\nVAR NUMBER 2\nSOLUTION = 1\n");
}

TEST_F(RootTest, PrintRootsOverATree) {
  Instance *m = Three({1.0, 2.0, 3.0});
  Give(Part(m, "r1"), e_equal, {V(1)}, {V(2), I(1), kPlus},
       {Part(m, "x"), Part(m, "y")});  // x = y + 1
  const std::string err = tlm_test::CaptureMessages([&] { PrintTreeRelationRoots(m); });
  // Only r1 has a record, so the walk prints nothing for the other relations. y = 2 gives x = 3,
  // and x = 1 gives y = 0.
  EXPECT_EQ(err, "VAR NUMBER 1\nSOLUTION = 3\nVAR NUMBER 2\nSOLUTION = 0\n");
}

}  // namespace
