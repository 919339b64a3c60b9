// LSODE on known stiff problems: the step, f and Jacobian counts against
// those of the published integrator (within 5 %), the callbacks' own call
// counts, and the solutions against high-accuracy references in the
// weighted error max |y - ref| / (1e-6 |ref| + 1e-10).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/integrator/stiff_problems.h"

namespace {

using stiff::Outcome;
using stiff::Problem;

double WeightedError(const std::vector<double> &y, const std::vector<double> &ref) {
  double worst = 0.0;
  for (size_t i = 0; i < ref.size(); i++) {
    const double e = std::fabs(y[i] - ref[i]) / (1e-6 * std::fabs(ref[i]) + 1e-10);
    if (!(e <= worst)) worst = e;  // a NaN wins
  }
  return worst;
}

// The 18 Brusselator values u_i, v_i at i = kN/10, k = 1..9.
std::vector<double> BrussReported(const std::vector<double> &y, int points) {
  std::vector<double> out;
  for (int k = 1; k <= 9; k++) {
    const int i = k * points / 10;
    out.push_back(y[2 * i - 2]);
    out.push_back(y[2 * i - 1]);
  }
  return out;
}

void ExpectWithinFivePercent(const char *what, int got, int peer) {
  EXPECT_LE(std::abs(got - peer), 0.05 * peer)
      << what << ": " << got << ", peer " << peer;
}

struct ProblemCase {
  std::string name;
  std::function<Problem()> make;
  std::vector<double> touts;  // empty: one call to the end time
  int steps, nfe, nje;        // the peer's counts
  std::vector<double> ref;    // reference solution (empty: none checked)
  double bound;               // largest weighted error allowed
  int bruss_points;           // > 0: ref holds the 18 reported values
};

std::vector<double> RobertsonOutputTimes() {
  std::vector<double> t;
  double x = 0.4;
  for (int k = 0; k <= 11; k++, x *= 10.0) t.push_back(x);
  return t;
}

const std::vector<double> kRobertsonRef = {5.2083451772503774e-08, 2.0833381781059103e-13,
                                           9.9999994791635327e-01};

std::vector<ProblemCase> Cases() {
  return {
      {"Robertson", stiff::Robertson, {}, 783, 1051, 119, kRobertsonRef, 1.0, 0},
      {"HIRES",
       stiff::Hires,
       {},
       431,
       612,
       60,
       {7.3713125733256685e-04, 1.4424857263161851e-04, 5.8887297409675752e-05,
        1.1756513432831491e-03, 2.3863561988313308e-03, 6.2389682527427964e-03,
        2.8499983951857689e-03, 2.8500016048142308e-03},
       30.0,
       0},
      {"vdp1000",
       stiff::Vdp1000,
       {},
       2394,
       3249,
       307,
       {-1.5106069366401624e+00, 1.1783800009383821e-03},
       60.0,
       0},
      {"vdpol",
       stiff::Vdpol,
       {},
       1570,
       2165,
       221,
       {1.7061677321704829e+00, -8.9280970102479751e-01},
       30.0,
       0},
      {"Brusselator50Full",
       [] { return stiff::Brusselator(50, 21); },
       {},
       237,
       288,
       23,
       {},
       0.0,
       0},
      {"Brusselator50Band",
       [] { return stiff::Brusselator(50, 24); },
       {},
       237,
       288,
       23,
       {},
       0.0,
       0},
      {"Brusselator8000Band",
       [] { return stiff::Brusselator(8000, 24); },
       {},
       228,
       288,
       27,
       {7.567841622678044e-01, 3.305958823703627e+00, 5.838941443720962e-01,
        3.518450651042619e+00, 4.872422514419570e-01, 3.628839380198134e+00,
        4.424996076660369e-01, 3.674314390098476e+00, 4.298549707052498e-01,
        3.688134485438653e+00, 4.426820412966475e-01, 3.681319886855675e+00,
        4.876970548262267e-01, 3.640037041999298e+00, 5.846743421436803e-01,
        3.529337521207248e+00, 7.574968602119536e-01, 3.312478951079798e+00},
       15.0,
       8000},
      // twelve calls, ISTATE 2 carried; the totals at 4e10
      {"RobertsonOutputs", stiff::Robertson, RobertsonOutputTimes(), 796, 1080, 125,
       kRobertsonRef, 1.0, 0},
  };
}

// gtest names a case by its name rather than by its bytes.
void PrintTo(const ProblemCase &c, std::ostream *os) { *os << c.name; }

class LsodeProblem : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(LsodeProblem, CountsAndSolutionMatchThePublishedIntegrator) {
  const ProblemCase &c = GetParam();
  const Problem p = c.make();
  const Outcome r = c.touts.empty() ? stiff::Integrate(p) : stiff::Integrate(p, c.touts);
  ASSERT_EQ(r.istate, 2);
  EXPECT_EQ(r.t, p.tend);
  ExpectWithinFivePercent("steps", r.steps, c.steps);
  ExpectWithinFivePercent("f evaluations", r.nfe, c.nfe);
  ExpectWithinFivePercent("Jacobian evaluations", r.nje, c.nje);
  EXPECT_EQ(r.nfe, r.calls.f);
  EXPECT_EQ(r.nje, r.calls.jac);
  for (double v : r.y) EXPECT_TRUE(std::isfinite(v));
  if (!c.ref.empty()) {
    const std::vector<double> y =
        c.bruss_points > 0 ? BrussReported(r.y, c.bruss_points) : r.y;
    EXPECT_LE(WeightedError(y, c.ref), c.bound);
  }
}

INSTANTIATE_TEST_SUITE_P(StiffProblems, LsodeProblem, ::testing::ValuesIn(Cases()),
                         [](const auto &info) { return info.param.name; });

// The banded and the full iteration matrix give the same integration.
TEST(LsodeBrusselator, BandedAndFullAgree) {
  const Outcome full = stiff::Integrate(stiff::Brusselator(50, 21));
  const Outcome band = stiff::Integrate(stiff::Brusselator(50, 24));
  ASSERT_EQ(full.istate, 2);
  ASSERT_EQ(band.istate, 2);
  ASSERT_EQ(full.y.size(), band.y.size());
  for (size_t i = 0; i < full.y.size(); i++) {
    EXPECT_NEAR(band.y[i], full.y[i], 1e-8 * std::fabs(full.y[i]))
        << "component " << i + 1;
  }
  // the peer's first reported pair (u_5, v_5)
  EXPECT_NEAR(band.y[8], 7.607772023e-01, 1e-9);
  EXPECT_NEAR(band.y[9], 3.301140889e+00, 1e-9);
}

// At every output time of a run with ISTATE carried, T is that time.
TEST(LsodeOutputs, EachCallEndsAtItsOutputTime) {
  Problem p = stiff::Robertson();
  std::vector<double> y = p.y0;
  int neq = 3;
  stiff::Work w(neq, 21, 0, 0);
  int itol = 4, itask = 1, istate = 1, iopt = 1, mf = 21;
  int lrw = w.lrw(), liw = w.liw();
  double t = 0.0;
  for (double tout : RobertsonOutputTimes()) {
    LSODE(p.f, &neq, y.data(), &t, &tout, &itol, w.rtol.data(), w.atol.data(), &itask,
          &istate, &iopt, w.rwork.data(), &lrw, w.iwork.data(), &liw, p.jac, &mf);
    ASSERT_EQ(istate, 2) << "tout " << tout;
    EXPECT_EQ(t, tout);
    // the internal t is past the output time, the last step reached it
    EXPECT_GE(w.rwork[12], tout);
    EXPECT_GT(w.rwork[10], 0.0);
    EXPECT_NEAR(y[0] + y[1] + y[2], 1.0, 1e-6);  // mass is conserved
  }
}

}  // namespace

namespace {

using stiff::Options;

// One call to the end time.
Outcome IntegrateWith(const Problem &p, const Options &o) {
  return stiff::Integrate(p, {p.tend}, o);
}

// Scalar and array tolerances with equal entries are the same arithmetic.
TEST(LsodeTolerances, EveryItolWithEqualEntriesGivesTheSameRun) {
  const Outcome four = IntegrateWith(stiff::Hires(), {});
  ASSERT_EQ(four.istate, 2);
  for (int itol : {1, 2, 3}) {
    const Outcome r = IntegrateWith(stiff::Hires(), {itol, 1, nullptr});
    ASSERT_EQ(r.istate, 2) << "itol " << itol;
    EXPECT_EQ(r.steps, four.steps) << "itol " << itol;
    EXPECT_EQ(r.nfe, four.nfe) << "itol " << itol;
    EXPECT_EQ(r.nje, four.nje) << "itol " << itol;
    EXPECT_EQ(r.y, four.y) << "itol " << itol;
  }
}

TEST(LsodeOptions, NoOptionalInputsIsTheSameAsZeroOnes) {
  auto zero = [](stiff::Work &w) { w.iwork[5] = 0; };
  const Outcome with = IntegrateWith(stiff::Hires(), {4, 1, zero});
  const Outcome without = IntegrateWith(stiff::Hires(), {4, 0, nullptr});
  ASSERT_EQ(with.istate, 2);
  ASSERT_EQ(without.istate, 2);
  EXPECT_EQ(with.steps, without.steps);
  EXPECT_EQ(with.nfe, without.nfe);
  EXPECT_EQ(with.y, without.y);
}

TEST(LsodeOptions, FirstStepAndLargestStep) {
  // H0: the one step to 0.5e-8 is the given 1e-8
  Problem p = stiff::Robertson();
  p.tend = 0.5e-8;
  const Outcome first =
      IntegrateWith(p, {4, 1, [](stiff::Work &w) { w.rwork[4] = 1e-8; }});
  ASSERT_EQ(first.istate, 2);
  EXPECT_EQ(first.steps, 1);
  EXPECT_EQ(first.hu, 1e-8);
  // HMAX: Robertson to 4e10 with steps of at most 1e8 takes more steps
  const Outcome capped =
      IntegrateWith(stiff::Robertson(), {4, 1, [](stiff::Work &w) { w.rwork[5] = 1e8; }});
  ASSERT_EQ(capped.istate, 2);
  EXPECT_LE(capped.hu, 1e8);
  EXPECT_GT(capped.steps, 783);  // uncapped; and at least 4e10/1e8 = 400 steps
  EXPECT_GE(capped.steps, 400);
  EXPECT_LE(WeightedError(capped.y, kRobertsonRef), 1.0);
}

}  // namespace
