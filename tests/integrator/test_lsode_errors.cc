// LSODE's error returns and messages: every negative ISTATE with its
// message lines, the run of illegal inputs that no longer ends the program,
// repeated first calls with TOUT = T, the "t + h = t" warning, changed
// inputs (ISTATE 3), interpolation, the machine constants and the message
// routine itself. The integrator's state is process-wide: a test that counts
// illegal calls first makes a successful one, which resets the count.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "integrator/lsode.h"
#include "tests/integrator/stiff_problems.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// An expected real that may be any number.
constexpr double kAny = std::numeric_limits<double>::lowest();

// --- right-hand sides of the small problems ---

void ZeroJ(int *, double *, double *, int *, int *, double *, int *) noexcept {}

void DecayF(int *, double *, double *y, double *ydot) noexcept { ydot[0] = -y[0]; }
void DecayJ(int *, double *, double *, int *, int *, double *pd, int *) noexcept {
  pd[0] = -1.0;
}

void OneF(int *, double *, double *, double *ydot) noexcept { ydot[0] = 1.0; }

// y' = NaN, from the first call on
void NanF(int *, double *, double *, double *ydot) noexcept { ydot[0] = kNaN; }

// y1' = 1, y2' = 0
void RampF(int *, double *, double *, double *ydot) noexcept {
  ydot[0] = 1.0;
  ydot[1] = 0.0;
}

// y' = 0 before t = 1 and 1 from there on
void SwitchF(int *, double *t, double *, double *ydot) noexcept {
  ydot[0] = *t >= 1.0 ? 1.0 : 0.0;
}

// Robertson with a NaN in y1' from the 201st call on.
int g_nan_calls = 0;
void RobertsonNanLateF(int *neq, double *t, double *y, double *ydot) noexcept {
  stiff::RobertsonF(neq, t, y, ydot);
  if (++g_nan_calls > 200) ydot[0] = kNaN;
}

// Robertson with a NaN in y1' for t > 1.
void RobertsonNanPastOneF(int *neq, double *t, double *y, double *ydot) noexcept {
  stiff::RobertsonF(neq, t, y, ydot);
  if (*t > 1.0) ydot[0] = kNaN;
}

// --- one call's arguments ---

struct Call {
  LsodeF f;
  LsodeJac jac;
  int neq;
  std::vector<double> y;
  double t = 0.0;
  double tout;
  int itol = 4;
  std::vector<double> rtol, atol;
  int itask = 1, istate = 1, iopt = 1;
  std::vector<double> rwork;
  int lrw;
  std::vector<int> iwork;
  int liw;
  int mf = 21;

  Call(LsodeF fn, LsodeJac jn, std::vector<double> y0, double end, int method = 21)
      : f(fn),
        jac(jn),
        neq(static_cast<int>(y0.size())),
        y(std::move(y0)),
        tout(end),
        mf(method) {
    stiff::Work w(neq, 21, 0, 0);
    rtol = w.rtol;
    atol = w.atol;
    rwork = w.rwork;
    iwork = w.iwork;
    iwork[5] = 0;  // the default MXSTEP
    lrw = w.lrw();
    liw = w.liw();
  }

  // Calls LSODE and returns what it printed on standard error.
  std::string Run() {
    testing::internal::CaptureStderr();
    LSODE(f, &neq, y.data(), &t, &tout, &itol, rtol.data(), atol.data(), &itask, &istate,
          &iopt, rwork.data(), &lrw, iwork.data(), &liw, jac, &mf);
    return testing::internal::GetCapturedStderr();
  }
  int Steps() const { return iwork[10]; }
  int Fe() const { return iwork[11]; }
  int Je() const { return iwork[12]; }
};

Call RobertsonCall() {
  return Call(stiff::RobertsonF, stiff::RobertsonJ, {1.0, 0.0, 0.0}, 4e10);
}

// A short successful integration: ends a run of illegal inputs, and of
// first calls with TOUT = T.
void ResetIllegalCount() {
  Call s(DecayF, DecayJ, {1.0}, 1.0);
  const std::string out = s.Run();
  ASSERT_EQ(s.istate, 2);
  ASSERT_EQ(out, "");
}

// --- expected message lines ---

// A text line, or the line of values xtlmwv prints after it.
struct Line {
  std::string text;           // exact text; empty for a line of values
  std::vector<long> ints;     // i1 (and i2)
  std::vector<double> reals;  // r1 (and r2), or kAny
};
Line Text(const std::string &s) { return {s, {}, {}}; }
Line Ints(long i1) { return {"", {i1}, {}}; }
Line Ints(long i1, long i2) { return {"", {i1, i2}, {}}; }
Line Reals(double r1) { return {"", {}, {r1}}; }
Line Reals(double r1, double r2) { return {"", {}, {r1, r2}}; }

// Lines "      in above message, i1 = 3" and "      above, r1 = ...   r2 = ..."
// are taken apart and their values compared as numbers.
void ExpectReal(double got, double want, const std::string &line) {
  if (want == kAny) return;
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << line;
  } else if (std::isinf(want) || want == 0.0) {
    EXPECT_EQ(got, want) << line;
  } else {
    EXPECT_NEAR(got, want, 1e-12 * std::fabs(want)) << line;
  }
}

// Strips prefix from *rest; false when it is not there.
bool Eat(std::string *rest, const std::string &prefix) {
  if (rest->compare(0, prefix.size(), prefix) != 0) return false;
  rest->erase(0, prefix.size());
  return true;
}

void ExpectValueLine(const std::string &line, const Line &want) {
  std::string rest = line;
  char *end = nullptr;
  if (!want.ints.empty()) {
    ASSERT_TRUE(Eat(&rest, "      in above message, i1 = ")) << line;
    const long i1 = std::strtol(rest.c_str(), &end, 10);
    rest = end;
    EXPECT_EQ(i1, want.ints[0]) << line;
    if (want.ints.size() == 2) {
      ASSERT_TRUE(Eat(&rest, "   i2 = ")) << line;
      const long i2 = std::strtol(rest.c_str(), &end, 10);
      rest = end;
      EXPECT_EQ(i2, want.ints[1]) << line;
    }
  } else {
    // each real is printed in a field of 21 characters
    const bool two = want.reals.size() == 2;
    ASSERT_TRUE(Eat(&rest, two ? "      above, r1 = " : "      in above message, r1 = "))
        << line;
    ASSERT_GE(rest.size(), 21u) << line;
    ExpectReal(std::strtod(rest.substr(0, 21).c_str(), nullptr), want.reals[0], line);
    rest.erase(0, 21);
    if (two) {
      ASSERT_TRUE(Eat(&rest, "   r2 = ")) << line;
      ASSERT_EQ(rest.size(), 21u) << line;
      ExpectReal(std::strtod(rest.c_str(), nullptr), want.reals[1], line);
      rest.clear();
    }
  }
  EXPECT_EQ(rest, "") << line;
}

void ExpectLines(const std::string &out, const std::vector<Line> &want) {
  std::vector<std::string> got;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) got.push_back(line);
  ASSERT_EQ(got.size(), want.size()) << out;
  ASSERT_TRUE(out.empty() || out.back() == '\n') << out;
  for (size_t i = 0; i < want.size(); i++) {
    if (!want[i].text.empty()) {
      EXPECT_EQ(got[i], want[i].text) << "line " << i + 1;
    } else {
      ExpectValueLine(got[i], want[i]);
    }
  }
}

// --- ISTATE -3: illegal input ---

struct IllegalCase {
  std::string name;
  std::function<Call()> make;         // the problem (Robertson if empty)
  std::function<void(Call &)> fault;  // sets the fault; may make calls first
  std::vector<Line> lines;
};

const double kNextAfterOne = std::nextafter(1.0, 2.0);

// The work arrays cut to exactly *lrw and *liw entries, so that the
// sanitizer build reports any read beyond them.
void ExactLengths(Call &s, int lrw, int liw) {
  s.lrw = lrw;
  s.liw = liw;
  s.rwork = std::vector<double>(s.rwork.begin(), s.rwork.begin() + lrw);
  s.iwork = std::vector<int>(s.iwork.begin(), s.iwork.begin() + liw);
}

// Equal bit for bit (a NaN equals the same NaN).
bool SameBits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::vector<IllegalCase> IllegalCases() {
  return {
      {"NegativeRtol2",
       nullptr,
       [](Call &s) { s.rtol[1] = -1.0; },
       {Text("lsode--  rtol(i1) is r1 .lt. 0.0        "), Ints(2), Reals(-1.0)}},
      {"NaNRtol",
       nullptr,
       [](Call &s) { s.rtol[0] = kNaN; },
       {Text("lsode--  rtol(i1) is r1 .lt. 0.0        "), Ints(1), Reals(kNaN)}},
      {"NegativeAtol1",
       nullptr,
       [](Call &s) { s.atol[0] = -1e-10; },
       {Text("lsode--  atol(i1) is r1 .lt. 0.0        "), Ints(1), Reals(-1e-10)}},
      {"ZeroWeight",
       nullptr,
       [](Call &s) {
         s.rtol[1] = 0.0;
         s.atol[1] = 0.0;
       },
       {Text("lsode--  ewt(i1) is r1 .le. 0.0         "), Ints(2), Reals(0.0)}},
      {"RworkOneShort",
       nullptr,
       [](Call &s) { s.lrw = 22 + 9 * 3 + 9 - 1; },
       {Text("lsode--  rwork length needed, lenrw (=i1), exceeds lrw (=i2)"),
        Ints(58, 57)}},
      {"IworkOneShort",
       nullptr,
       [](Call &s) { s.liw = 22; },
       {Text("lsode--  iwork length needed, leniw (=i1), exceeds liw (=i2)"),
        Ints(23, 22)}},
      // arrays too short for the optional inputs (IOPT 1) or the band
      // widths (MF 24) are refused before those are read
      {"IworkShorterThanOptionalInputs",
       nullptr,
       [](Call &s) { ExactLengths(s, s.lrw, 4); },
       {Text("lsode--  iwork length needed, leniw (=i1), exceeds liw (=i2)"),
        Ints(23, 4)}},
      {"RworkShorterThanOptionalInputs",
       nullptr,
       [](Call &s) { ExactLengths(s, 4, s.liw); },
       {Text("lsode--  rwork length needed, lenrw (=i1), exceeds lrw (=i2)"),
        Ints(58, 4)}},
      {"IworkShorterThanBandWidths",
       nullptr,
       [](Call &s) {
         s.mf = 24;
         s.iopt = 0;
         ExactLengths(s, s.lrw, 1);
       },
       {Text("lsode--  iwork length needed, leniw (=i1), exceeds liw (=i2)"),
        Ints(23, 1)}},
      {"Istate0",
       nullptr,
       [](Call &s) { s.istate = 0; },
       {Text("lsode--  istate (=i1) illegal "), Ints(0)}},
      {"Istate4",
       nullptr,
       [](Call &s) { s.istate = 4; },
       {Text("lsode--  istate (=i1) illegal "), Ints(4)}},
      // called again after a failure without resetting ISTATE
      {"IstateNegative",
       nullptr,
       [](Call &s) { s.istate = -1; },
       {Text("lsode--  istate (=i1) illegal "), Ints(-1),
        Text("lsode--  run aborted.. apparent infinite loop     ")}},
      {"Itask0",
       nullptr,
       [](Call &s) { s.itask = 0; },
       {Text("lsode--  itask (=i1) illegal  "), Ints(0)}},
      {"Itask2",
       nullptr,
       [](Call &s) { s.itask = 2; },
       {Text("lsode--  itask (=i1) illegal  "), Ints(2)}},
      {"Neq0",
       nullptr,
       [](Call &s) { s.neq = 0; },
       {Text("lsode--  neq (=i1) .lt. 1     "), Ints(0)}},
      {"Itol5",
       nullptr,
       [](Call &s) { s.itol = 5; },
       {Text("lsode--  itol (=i1) illegal   "), Ints(5)}},
      {"Iopt2",
       nullptr,
       [](Call &s) { s.iopt = 2; },
       {Text("lsode--  iopt (=i1) illegal   "), Ints(2)}},
      {"Mf22",
       nullptr,
       [](Call &s) { s.mf = 22; },
       {Text("lsode--  mf (=i1) illegal     "), Ints(22)}},
      {"Mf10",
       nullptr,
       [](Call &s) { s.mf = 10; },
       {Text("lsode--  mf (=i1) illegal     "), Ints(10)}},
      {"MlEqualsNeq",
       nullptr,
       [](Call &s) {
         s.mf = 24;
         s.iwork[0] = 3;
       },
       {Text("lsode--  ml (=i1) illegal.. .lt.0 or .ge.neq (=i2)"), Ints(3, 3)}},
      {"MuNegative",
       nullptr,
       [](Call &s) {
         s.mf = 24;
         s.iwork[1] = -1;
       },
       {Text("lsode--  mu (=i1) illegal.. .lt.0 or .ge.neq (=i2)"), Ints(-1, 3)}},
      {"MaxordNegative",
       nullptr,
       [](Call &s) { s.iwork[4] = -1; },
       {Text("lsode--  maxord (=i1) .lt. 0  "), Ints(-1)}},
      {"MxstepNegative",
       nullptr,
       [](Call &s) { s.iwork[5] = -1; },
       {Text("lsode--  mxstep (=i1) .lt. 0  "), Ints(-1)}},
      {"MxhnilNegative",
       nullptr,
       [](Call &s) { s.iwork[6] = -1; },
       {Text("lsode--  mxhnil (=i1) .lt. 0  "), Ints(-1)}},
      {"HmaxNegative",
       nullptr,
       [](Call &s) { s.rwork[5] = -1.0; },
       {Text("lsode--  hmax (=r1) .lt. 0.0  "), Reals(-1.0)}},
      {"H0NaN",
       nullptr,
       [](Call &s) { s.rwork[4] = kNaN; },
       {Text("lsode--  h0 (=r1) not finite  "), Reals(kNaN)}},
      {"H0Infinite",
       nullptr,
       [](Call &s) { s.rwork[4] = HUGE_VAL; },
       {Text("lsode--  h0 (=r1) not finite  "), Reals(HUGE_VAL)}},
      {"ToutNaN",
       nullptr,
       [](Call &s) { s.tout = kNaN; },
       {Text("lsode--  tout (=r1) is not a number     "), Reals(kNaN)}},
      {"ToutNaNOnContinuation",
       nullptr,
       [](Call &s) {
         s.tout = 1.0;
         s.Run();
         ASSERT_EQ(s.istate, 2);
         s.tout = kNaN;
       },
       {Text("lsode--  tout (=r1) is not a number     "), Reals(kNaN)}},
      // a non-finite start is named, not shown as a failed first step
      {"FNaNAtStart",
       [] { return Call(NanF, ZeroJ, {1.0}, 1.0); },
       nullptr,
       {Text("lsode--  at t (=r1), f(i1) is r2, not finite      "), Ints(1),
        Reals(0.0, kNaN)}},
      {"YNaNAtStart",
       [] {
         return Call(DecayF, DecayJ, {1.0, kNaN}, 1.0);
       },
       nullptr,
       {Text("lsode--  at t (=r1), y(i1) is r2, not finite      "), Ints(2),
        Reals(0.0, kNaN)}},
      {"HminNegative",
       nullptr,
       [](Call &s) { s.rwork[6] = -1.0; },
       {Text("lsode--  hmin (=r1) .lt. 0.0  "), Reals(-1.0)}},
      {"H0AgainstDirection",
       nullptr,
       [](Call &s) { s.rwork[4] = -0.5; },
       {Text("lsode--  tout (=r1) behind t (=r2)      "), Reals(4e10, 0.0),
        Text("      integration direction is given by h0 (=r1)  "), Reals(-0.5)}},
      {"ToutTooClose",
       nullptr,
       [](Call &s) {
         s.t = 1.0;
         s.tout = kNextAfterOne;
       },
       {Text("lsode--  tout (=r1) too close to t(=r2) to start integration"),
        Reals(kNextAfterOne, 1.0)}},
      {"Istate3NeqIncreased",
       nullptr,
       [](Call &s) {
         s.tout = 1.0;
         s.Run();
         ASSERT_EQ(s.istate, 2);
         s.istate = 3;
         s.neq = 4;
         s.y.push_back(0.0);
         s.tout = 2.0;
       },
       {Text("lsode--  istate = 3 and neq increased (i1 to i2)  "), Ints(3, 4)}},
      {"Istate2NotInitialised",
       nullptr,
       [](Call &s) {
         s.tout = s.t;
         EXPECT_EQ(s.Run(), "");
         ASSERT_EQ(s.istate, 1);
         s.istate = 2;
         s.tout = 1.0;
       },
       {Text("lsode--  istate .gt. 1 but lsode not initialized  ")}},
      {"ToutFarBehind",
       nullptr,
       [](Call &s) {
         s.tout = 1.0;
         s.Run();
         ASSERT_EQ(s.istate, 2);
         s.tout = -5.0;
       },
       {Text("intdy--  t (=r1) illegal      "), Reals(-5.0),
        Text("      t not in interval tcur - hu (= r1) to tcur (=r2)      "),
        Reals(kAny, kAny), Text("lsode--  trouble from intdy. itask = i1, tout = r1"),
        Ints(1), Reals(-5.0)}},
      {"TooMuchAccuracyAtStart",
       [] {
         Call s(DecayF, DecayJ, {1e-200}, 1.0);
         s.itol = 1;
         s.rtol[0] = 0.0;
         s.atol[0] = 1e-300;
         return s;
       },
       nullptr,
       {Text("lsode--  at start of problem, too much accuracy   "),
        Text("      requested for precision of machine..  see tolsf (=r1) "),
        Reals(2.0 * DBL_EPSILON * 1e-200 / 1e-300)}},
  };
}

// gtest names a case by its name rather than by its bytes.
void PrintTo(const IllegalCase &c, std::ostream *os) { *os << c.name; }

class LsodeIllegalInput : public ::testing::TestWithParam<IllegalCase> {};

TEST_P(LsodeIllegalInput, MessageAndIstateMinus3WithTAndYUnchanged) {
  const IllegalCase &c = GetParam();
  ResetIllegalCount();
  Call s = c.make ? c.make() : RobertsonCall();
  if (c.fault) c.fault(s);
  const double t0 = s.t;
  const std::vector<double> y0 = s.y;
  const std::string out = s.Run();
  EXPECT_EQ(s.istate, -3);
  ExpectLines(out, c.lines);
  EXPECT_EQ(s.t, t0);
  EXPECT_TRUE(SameBits(s.y, y0));
}

INSTANTIATE_TEST_SUITE_P(Table, LsodeIllegalInput, ::testing::ValuesIn(IllegalCases()),
                         [](const auto &info) { return info.param.name; });

TEST(LsodeIllegalInput, TooMuchAccuracyAtStartGivesTolsf) {
  ResetIllegalCount();
  Call s(DecayF, DecayJ, {1e-200}, 1.0);
  s.itol = 1;
  s.rtol[0] = 0.0;
  s.atol[0] = 1e-300;
  s.Run();
  ASSERT_EQ(s.istate, -3);
  EXPECT_GT(s.rwork[13], 1.0);
}

// A need for RWORK beyond the int range is refused, not wrapped into a
// small number that passes the length check.
TEST(LsodeIllegalInput, WorkLengthBeyondIntRangeIsRefused) {
  ResetIllegalCount();
  const int big = 46341;  // big^2 exceeds INT_MAX
  Call s(DecayF, DecayJ, {1.0}, 1.0);
  s.neq = big;
  s.y.assign(big, 1.0);
  s.rtol.assign(big, 1e-6);
  s.atol.assign(big, 1e-10);
  s.iwork.assign(20 + big, 0);
  s.liw = 20 + big;
  s.iopt = 0;
  s.rwork.assign(1000, 0.0);
  s.lrw = 1000;
  const std::string out = s.Run();
  EXPECT_EQ(s.istate, -3);
  ExpectLines(out, {Text("lsode--  rwork length needed, lenrw (=i1), exceeds lrw (=i2)"),
                    Ints(INT_MAX, 1000)});
  EXPECT_EQ(s.iwork[16], INT_MAX);
  EXPECT_EQ(s.iwork[17], 20 + big);
  for (double v : s.rwork) ASSERT_EQ(v, 0.0);
}

// --- the run of illegal inputs (the sixth in a row used to end the
// program) ---

TEST(LsodeRepeatedIllegalInput, SixthAndLaterReportTheLoopAndReturn) {
  ResetIllegalCount();
  const std::vector<Line> own = {Text("lsode--  rtol(i1) is r1 .lt. 0.0        "),
                                 Ints(2), Reals(-1.0)};
  std::vector<Line> looping = own;
  looping.push_back(Text("lsode--  repeated occurrences of illegal input    "));
  looping.push_back(Text("lsode--  run aborted.. apparent infinite loop     "));
  for (int run = 1; run <= 7; run++) {
    Call s = RobertsonCall();
    s.rtol[1] = -1.0;
    const std::string out = s.Run();
    EXPECT_EQ(s.istate, -3) << "run " << run;
    SCOPED_TRACE("run " + std::to_string(run));
    ExpectLines(out, run >= 6 ? looping : own);
  }
  // a successful call ends the run
  ResetIllegalCount();
  Call s = RobertsonCall();
  s.rtol[1] = -1.0;
  ExpectLines(s.Run(), own);
  EXPECT_EQ(s.istate, -3);
}

TEST(LsodeRepeatedIllegalInput, FifthFirstCallWithToutEqualTCountsAsIllegal) {
  ResetIllegalCount();
  Call s = RobertsonCall();
  s.t = 2.5;
  s.tout = 2.5;
  for (int call = 1; call <= 4; call++) {
    s.istate = 1;
    EXPECT_EQ(s.Run(), "") << "call " << call;
    EXPECT_EQ(s.istate, 1);
    EXPECT_EQ(s.t, 2.5);
  }
  s.istate = 1;
  ExpectLines(
      s.Run(),
      {Text("lsode--  repeated calls with istate = 1 and tout = t (=r1)  "), Reals(2.5)});
  EXPECT_EQ(s.istate, -3);
  // it was the first illegal input of a run: four more come before the
  // loop is reported
  for (int call = 2; call <= 6; call++) {
    Call bad = RobertsonCall();
    bad.rtol[0] = -1.0;
    const std::string out = bad.Run();
    EXPECT_EQ(bad.istate, -3);
    EXPECT_EQ(out.find("repeated occurrences") != std::string::npos, call == 6)
        << "illegal call " << call << ": " << out;
  }
  ResetIllegalCount();
}

// --- failures during the integration ---

TEST(LsodeFailure, TooManyStepsThenContinues) {
  Call s = RobertsonCall();  // IWORK(6) = 0: 500 steps a call
  const std::string out = s.Run();
  ASSERT_EQ(s.istate, -1);
  EXPECT_EQ(s.Steps(), 500);
  ExpectLines(out, {Text("lsode--  at current t (=r1), mxstep (=i1) steps   "),
                    Text("      taken on this call before reaching tout     "), Ints(500),
                    Reals(s.t)});
  // the published integrator: T = 201792.22, f 707, J 84
  EXPECT_NEAR(s.t, 201792.22, 0.01);
  EXPECT_EQ(s.Fe(), 707);
  EXPECT_EQ(s.Je(), 84);
  EXPECT_EQ(s.rwork[12], s.t);
  s.istate = 2;
  EXPECT_EQ(s.Run(), "");
  EXPECT_EQ(s.istate, 2);
  EXPECT_EQ(s.t, 4e10);
  EXPECT_EQ(s.Steps(), 783);
}

TEST(LsodeFailure, TooMuchAccuracy) {
  Call s(OneF, ZeroJ, {0.0}, 1.0);
  s.itol = 1;
  s.rtol[0] = 0.0;
  s.atol[0] = 1e-20;
  const std::string out = s.Run();
  ASSERT_EQ(s.istate, -2);
  const double tolsf = s.rwork[13];
  EXPECT_GT(tolsf, 1.0);
  ExpectLines(out, {Text("lsode--  at t (=r1), too much accuracy requested  "),
                    Text("      for precision of machine..  see tolsf (=r2) "),
                    Reals(s.t, tolsf)});
  // the published integrator: T = 8.2022e-05 after 13 steps, TOLSF 3.64
  EXPECT_NEAR(s.t, 8.2022e-05, 1e-8);
  EXPECT_EQ(s.Steps(), 13);
  EXPECT_NEAR(tolsf, 3.64, 0.005);
  EXPECT_EQ(s.y[0], s.t);  // y = t, exactly in every step
}

TEST(LsodeFailure, RepeatedErrorTestFailuresAtHmin) {
  Call s(SwitchF, ZeroJ, {0.0}, 2.0);
  s.rwork[6] = 0.1;  // HMIN
  const std::string out = s.Run();
  ASSERT_EQ(s.istate, -4);
  EXPECT_LT(s.t, 1.0);
  const double h = s.rwork[11];
  ExpectLines(
      out, {Text("lsode--  at t(=r1) and step size h(=r2), the error"),
            Text("      test failed repeatedly or with abs(h) = hmin"), Reals(s.t, h)});
  // the published integrator: T = 0.904, H = 0.1
  EXPECT_NEAR(s.t, 0.904, 0.0005);
  EXPECT_NEAR(h, 0.1, 1e-12);
  EXPECT_EQ(s.iwork[15], 1);  // IMXER
  // without HMIN the same problem gets through the switch
  Call free(SwitchF, ZeroJ, {0.0}, 2.0);
  EXPECT_EQ(free.Run(), "");
  ASSERT_EQ(free.istate, 2);
  EXPECT_EQ(free.t, 2.0);
  EXPECT_NEAR(free.y[0], 1.0, 1e-4);
  EXPECT_LE(std::abs(free.Steps() - 119), 6) << free.Steps();  // peer 119
}

TEST(LsodeFailure, NaNFromFFailsTheCorrector) {
  g_nan_calls = 0;
  Call s(RobertsonNanLateF, stiff::RobertsonJ, {1.0, 0.0, 0.0}, 4e10);
  s.iwork[5] = 10000000;
  const std::string out = s.Run();
  ASSERT_EQ(s.istate, -5);
  EXPECT_LT(s.t, 4e10);
  for (double v : s.y) EXPECT_TRUE(std::isfinite(v));
  ExpectLines(out, {Text("lsode--  at t (=r1) and step size h (=r2), the    "),
                    Text("      corrector convergence failed repeatedly     "),
                    Text("      or with abs(h) = hmin   "), Reals(s.t, s.rwork[11])});
  // the published integrator: T = 14.30 after 148 steps
  EXPECT_NEAR(s.t, 14.30, 0.005);
  EXPECT_EQ(s.Steps(), 148);
}

// A first step so large that the prediction drowns y: the failed steps
// start again from the last accepted values, exactly, and a success
// never comes from a history the failures have lost.
TEST(LsodeFailure, AHugeFirstStepLosesNothing) {
  Call huge(DecayF, DecayJ, {1.0}, 1.0);
  huge.rwork[4] = 1e300;  // H0
  const std::string out = huge.Run();
  ASSERT_EQ(huge.istate, -5);
  ExpectLines(out, {Text("lsode--  at t (=r1) and step size h (=r2), the    "),
                    Text("      corrector convergence failed repeatedly     "),
                    Text("      or with abs(h) = hmin   "), Reals(0.0, kAny)});
  EXPECT_TRUE(SameBits(huge.t, 0.0));
  EXPECT_TRUE(SameBits(huge.y[0], 1.0));
  EXPECT_EQ(huge.Steps(), 0);

  Call large(DecayF, DecayJ, {1.0}, 1.0);
  large.rwork[4] = 1e20;
  EXPECT_EQ(large.Run(), "");
  ASSERT_EQ(large.istate, 2);
  EXPECT_NEAR(large.y[0], std::exp(-1.0), 1e-5);
}

// An interval so short that the first step's estimate 1/(tol*w0*w0)
// overflows still gets a positive first step.
TEST(LsodeFailure, ATinyIntervalIsIntegrated) {
  Call s(DecayF, DecayJ, {1.0}, 1e-200);
  EXPECT_EQ(s.Run(), "");
  ASSERT_EQ(s.istate, 2);
  EXPECT_EQ(s.t, 1e-200);
  EXPECT_EQ(s.y[0], 1.0);
  EXPECT_GT(s.rwork[10], 0.0);  // the step taken
}

TEST(LsodeFailure, ConvergenceFailureAtHmin) {
  Call s = RobertsonCall();
  s.rwork[6] = 1.0;  // HMIN
  const std::string out = s.Run();
  ASSERT_EQ(s.istate, -5);
  ExpectLines(out, {Text("lsode--  at t (=r1) and step size h (=r2), the    "),
                    Text("      corrector convergence failed repeatedly     "),
                    Text("      or with abs(h) = hmin   "), Reals(s.t, s.rwork[11])});
  // the published integrator: T = 8.66e-06
  EXPECT_NEAR(s.t, 8.66e-06, 0.005e-6);
}

TEST(LsodeFailure, ErrorWeightBecomesZero) {
  Call s(RampF, ZeroJ, {0.0, 0.0}, 1.0);
  EXPECT_EQ(s.Run(), "");
  ASSERT_EQ(s.istate, 2);
  EXPECT_NEAR(s.y[0], 1.0, 1e-6);
  s.atol[1] = 0.0;
  s.tout = 2.0;
  const std::string out = s.Run();
  ASSERT_EQ(s.istate, -6);
  ExpectLines(out, {Text("lsode--  at t (=r1), ewt(i1) has become r2 .le. 0."), Ints(2),
                    Reals(s.t, 0.0)});
  // the published integrator: T = 1.728
  EXPECT_NEAR(s.t, 1.728, 0.0005);
  EXPECT_EQ(s.y[0], s.t);
}

// h shrinks until t stops moving at 1; the warning comes MXHNIL times and
// then a notice that it will not come again, and the step limit ends it.
TEST(LsodeFailure, TPlusHEqualsTWarning) {
  Call s(RobertsonNanPastOneF, stiff::RobertsonJ, {1.0, 0.0, 0.0}, 4e10);
  s.iwork[5] = 200;  // MXSTEP
  s.iwork[6] = 2;    // MXHNIL
  const std::string out = s.Run();
  ASSERT_EQ(s.istate, -1);
  std::vector<Line> want;
  for (int k = 0; k < 2; k++) {
    want.push_back(Text("lsode--  warning..internal t (=r1) and h (=r2) are"));
    want.push_back(Text("      such that in the machine, t + h = t on the next step  "));
    want.push_back(Text("      (h = step size). solver will continue anyway"));
    want.push_back(Reals(1.0, kAny));
  }
  want.push_back(Text("lsode--  above warning has been issued i1 times.  "));
  want.push_back(Text("      it will not be issued again for this problem"));
  want.push_back(Ints(2));
  want.push_back(Text("lsode--  at current t (=r1), mxstep (=i1) steps   "));
  want.push_back(Text("      taken on this call before reaching tout     "));
  want.push_back(Ints(200));
  want.push_back(Reals(1.0));
  ExpectLines(out, want);
  EXPECT_EQ(s.t, 1.0);
  EXPECT_EQ(s.Steps(), 200);
}

// --- a singular iteration matrix ---

// y' = 2y, with the times at which f and the Jacobian were asked for. With a
// first step of 0.5 at order 1, I - h*J is exactly zero.
std::vector<double> g_jac_times;
std::vector<double> g_f_times;
void GrowF(int *, double *t, double *y, double *ydot) noexcept {
  g_f_times.push_back(*t);
  ydot[0] = 2.0 * y[0];
}
void GrowJ(int *, double *t, double *, int *, int *mu, double *pd, int *) noexcept {
  g_jac_times.push_back(*t);
  pd[*mu] = 2.0;  // row mu+1 of column 1, in full and in band storage
}

TEST(LsodeSingularMatrix, FailsTheStepAndRetriesWithAQuarterOfH) {
  for (int mf : {21, 24}) {
    SCOPED_TRACE("mf " + std::to_string(mf));
    g_jac_times.clear();
    g_f_times.clear();
    Call s(GrowF, GrowJ, {1.0}, 1.0, mf);
    s.rwork.assign(22 + 10 + 9, 0.0);
    s.lrw = static_cast<int>(s.rwork.size());
    s.iwork[0] = 0;  // ML and MU of the banded form
    s.iwork[1] = 0;
    s.rwork[4] = 0.5;  // H0
    s.rtol[0] = 1e-8;
    s.atol[0] = 1e-12;
    EXPECT_EQ(s.Run(), "");
    ASSERT_EQ(s.istate, 2);
    EXPECT_NEAR(s.y[0], std::exp(2.0), 1e-5);
    ASSERT_GE(g_jac_times.size(), 2u);
    EXPECT_EQ(g_jac_times[0], 0.5);    // singular: the step fails
    EXPECT_EQ(g_jac_times[1], 0.125);  // h/4, the matrix formed again
    // no corrector iteration on the singular factors: one f at t = 0.5
    ASSERT_GE(g_f_times.size(), 3u);
    EXPECT_EQ(g_f_times[0], 0.0);
    EXPECT_EQ(g_f_times[1], 0.5);
    EXPECT_EQ(g_f_times[2], 0.125);
    EXPECT_EQ(s.Je(), static_cast<int>(g_jac_times.size()));
  }
}

// --- continuing with changed inputs ---

TEST(LsodeChangedInputs, LowerOrderAndTighterToleranceStillReachTheEnd) {
  Call s = RobertsonCall();
  s.iwork[5] = 100000;
  s.tout = 40.0;
  EXPECT_EQ(s.Run(), "");
  ASSERT_EQ(s.istate, 2);
  const int order_before = s.iwork[14];
  EXPECT_GT(order_before, 2);
  s.istate = 3;
  s.iwork[4] = 2;  // MAXORD below the current order
  s.rtol.assign(3, 1e-7);
  s.tout = 4e10;
  EXPECT_EQ(s.Run(), "");
  ASSERT_EQ(s.istate, 2);
  EXPECT_EQ(s.t, 4e10);
  EXPECT_LE(s.iwork[14], 2);
  const double ref[] = {5.2083451772503774e-08, 2.0833381781059103e-13,
                        9.9999994791635327e-01};
  for (int i = 0; i < 3; i++) {
    EXPECT_LE(std::fabs(s.y[i] - ref[i]) / (1e-6 * ref[i] + 1e-10), 5.0) << i + 1;
  }
}

// --- interpolation ---

TEST(LsodeIntdy, DerivativesWithinTheLastStepAndRefusals) {
  Call s(DecayF, DecayJ, {1.0}, 1.0);
  s.rtol[0] = 1e-8;
  s.atol[0] = 1e-12;
  ASSERT_EQ(s.Run(), "");
  ASSERT_EQ(s.istate, 2);
  const double tcur = s.rwork[12];
  const double hu = s.rwork[10];
  const int nq = s.iwork[14];
  double *yh = s.rwork.data() + 20;
  int nyh = 1;
  double tm = tcur - 0.5 * hu;
  for (int k = 0; k <= std::min(nq, 2); k++) {
    double dky = 0.0;
    int iflag = -9;
    INTDY(&tm, &k, yh, &nyh, &dky, &iflag);
    EXPECT_EQ(iflag, 0);
    EXPECT_NEAR(dky, (k % 2 == 0 ? 1.0 : -1.0) * std::exp(-tm), 1e-4 * std::pow(10.0, k))
        << "k " << k;
  }
  struct Case {
    int k;
    double t;
    int iflag;
    std::vector<Line> lines;
  } cases[] = {
      {nq + 1, tm, -1, {Text("intdy--  k (=i1) illegal      "), Ints(nq + 1)}},
      {-1, tm, -1, {Text("intdy--  k (=i1) illegal      "), Ints(-1)}},
      {0,
       tcur + 1.0,
       -2,
       {Text("intdy--  t (=r1) illegal      "), Reals(tcur + 1.0),
        Text("      t not in interval tcur - hu (= r1) to tcur (=r2)      "),
        Reals(kAny, tcur)}},
      {0,
       kNaN,
       -2,
       {Text("intdy--  t (=r1) illegal      "), Reals(kNaN),
        Text("      t not in interval tcur - hu (= r1) to tcur (=r2)      "),
        Reals(kAny, tcur)}},
  };
  for (Case &c : cases) {
    double dky = 0.0;
    int iflag = 0;
    testing::internal::CaptureStderr();
    INTDY(&c.t, &c.k, yh, &nyh, &dky, &iflag);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(iflag, c.iflag) << "k " << c.k;
    ExpectLines(out, c.lines);
  }
}

// --- machine constants and the message routine ---

TEST(D1mach, PublishedConstants) {
  struct Case {
    int i;
    double want;
  } cases[] = {{1, DBL_MIN},
               {2, DBL_MAX},
               {3, DBL_EPSILON / 2},
               {4, 2.220446049250313e-16},
               {5, std::log10(2.0)}};
  for (Case &c : cases) EXPECT_EQ(D1MACH(&c.i), c.want) << "i " << c.i;
  int bad = 6;
  testing::internal::CaptureStderr();
  EXPECT_EQ(D1MACH(&bad), 0.0);
  ExpectLines(testing::internal::GetCapturedStderr(),
              {Text("d1mach--  i (=i1) out of bounds"), Ints(6)});
}

TEST(Xtlmwv, PrintsTextThenValuesAndReturnsAtEveryLevel) {
  struct Case {
    int ni, nr, level;
    const char *want;
  } cases[] = {
      {0, 0, 0, "abcdef\n"},
      {1, 0, 1, "abcdef\n      in above message, i1 = 7\n"},
      {2, 0, 1, "abcdef\n      in above message, i1 = 7   i2 = -3\n"},
      {0, 1, 1, "abcdef\n      in above message, r1 =                   0.5\n"},
      {0, 2, 2,
       "abcdef\n      above, r1 =                   0.5   r2 =    1.234567890123e+20\n"},
      {1, 1, 2,
       "abcdef\n      in above message, i1 = 7\n"
       "      in above message, r1 =                   0.5\n"},
  };
  for (Case &c : cases) {
    int nmes = 6, nerr = 1, i1 = 7, i2 = -3;
    double r1 = 0.5, r2 = 1.234567890123e20;
    testing::internal::CaptureStderr();
    xtlmwv("abcdefgh", &nmes, &nerr, &c.level, &c.ni, &i1, &i2, &c.nr, &r1, &r2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want)
        << "ni " << c.ni << " nr " << c.nr;
  }
}

}  // namespace
