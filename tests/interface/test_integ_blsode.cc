// The LSODE driver through the integrator commands, in-process on the
// example problems and the fixture models: the counts and solutions
// against the core's, the run's stream texts, the samples it overwrites,
// its refusals, LSODE's failure codes, a failing derivative solve, a halt,
// a floating-point trap, the observation pass, and the published state
// across runs and flushes.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "interface/integ_blsode.h"
#include "interface/solver_state.h"
#include "solver/slv3.h"
#include "tests/interface/integ_fixture.h"
#include "tests/solver/client_helpers.h"
#include "tests/support/text.h"
#include "utilities/signals.h"

namespace {

using interface_test::IntegPrinted;
using interface_test::Ok;

// The weighted error of the core's tests: max |y - ref| / (1e-6 |ref| + 1e-10).
double WeightedError(const std::vector<double> &y, const std::vector<double> &ref) {
  // The loop runs over ref, so y must have at least as many entries, and in the same order.
  double worst = 0.0;
  for (size_t i = 0; i < ref.size(); i++) {
    // The fixed 1e-10 keeps the divisor above zero and takes over for tiny references: for
    // 2.08e-13 the relative part is about 2e-19, so that component is in effect judged to 1e-10
    // absolute.
    const double e = std::fabs(y[i] - ref[i]) / (1e-6 * std::fabs(ref[i]) + 1e-10);
    if (!(e <= worst)) worst = e;
  }
  return worst;
}

// The three statistics figures of a run's output; empty when missing.
std::vector<int> Counts(const std::string &out) {
  // The matches point into out, so they are turned into integers before the function returns.
  std::smatch m;
  static const std::regex counts(
      "Number of steps taken: (\\d+)\nNumber of function evaluations: (\\d+)\n"
      "Number of Jacobian evaluations: (\\d+)\n");
  // The three lines must follow one another directly. A run that ended early prints none of them,
  // so callers check for a size of 3 before they index the result.
  if (!std::regex_search(out, m, counts)) return {};
  return {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
}

// Tests built on the shared integrator fixture. The usual order is to start and solve a model, set
// the sample list, call Integrate, and then judge the run by its printed text, the sample list and
// the values left in the model.
class IntegBlsodeTest : public interface_test::IntegTest {
 protected:
  // The example problem, or the fixture model, solved at its start with
  // feastol 1e-13.
  void StartSolved(const std::string &file, const std::string &type,
                   const std::string &method = "default_self") {
    // An ASSERT that fails here leaves only this helper, not the calling test, which then goes on
    // and fails at its own checks.
    ASSERT_TRUE(Start(file, type, method));
    // Set after Start and before Solve, so that the starting point itself is solved to the tight
    // tolerance.
    SetParm("feastol", 1e-13);
    ASSERT_TRUE(Solve());
  }
  // The values of the named instances below s.
  static std::vector<double> Values(const std::vector<std::string> &names) {
    // The values come back in the order of the names, which is what pairs them with the reference
    // vectors.
    std::vector<double> out;
    for (const std::string &n : names) out.push_back(Real(n));
    return out;
  }
  static std::vector<std::string> Indexed(const std::string &base, int n) {
    std::vector<std::string> out;
    // Model indices count from 1: Indexed("y", 3) gives y[1], y[2] and y[3].
    for (int k = 1; k <= n; ++k) out.push_back(base + "[" + std::to_string(k) + "]");
    return out;
  }
  // Runs integrate_setup with the indices and options given.
  IntegPrinted Integrate(const std::string &options) {
    IntegPrinted p;
    // The command answers "0" for refused and failed runs as well, so this check says nothing
    // about success; tests read p.err and p.out for that. EXPECT is used because ASSERT cannot
    // stand in a function that returns a value.
    EXPECT_EQ(RunPrinting("integrate_setup -engine BLSODE " + options, &p), Ok("0"));
    return p;
  }
};

// What the whole stack gives on the problems of the core's tests: the
// counts within 10 % of the core's and the final states within the core's
// weighted-error bounds.
TEST_F(IntegBlsodeTest, ExampleProblemsMatchTheCoreCountsAndSolutions) {
  // i1 is the index of the last sample, so the list of 13 samples goes with "12". An empty ref
  // means that only the counts are compared.
  struct Case {
    const char *type;
    const char *samples;
    const char *i1;
    int steps, nfe, nje;
    std::vector<std::string> states;
    std::vector<double> ref;
    double bound;
  } cases[] = {
      {"robertson",
       "0 4e10",
       "1",
       783,
       1051,
       119,
       Indexed("y", 3),
       {5.2083451772503774e-08, 2.0833381781059103e-13, 9.9999994791635327e-01},
       1.0},
      {"robertson",
       "0 0.4 4 40 400 4000 4e4 4e5 4e6 4e7 4e8 4e9 4e10",
       "12",
       796,
       1080,
       125,
       Indexed("y", 3),
       {5.2083451772503774e-08, 2.0833381781059103e-13, 9.9999994791635327e-01},
       1.0},
      {"hires",
       "0 321.8122",
       "1",
       431,
       612,
       60,
       Indexed("y", 8),
       {7.3713125733256685e-04, 1.4424857263161851e-04, 5.8887297409675752e-05,
        1.1756513432831491e-03, 2.3863561988313308e-03, 6.2389682527427964e-03,
        2.8499983951857689e-03, 2.8500016048142308e-03},
       30.0},
      {"vdp1000",
       "0 3000",
       "1",
       2394,
       3249,
       307,
       Indexed("y", 2),
       {-1.5106069366401624e+00, 1.1783800009383821e-03},
       60.0},
      {"vdpol",
       "0 2",
       "1",
       1570,
       2165,
       221,
       Indexed("y", 2),
       {1.7061677321704829e+00, -8.9280970102479751e-01},
       30.0},
      {"brusselator_50", "0 10", "1", 237, 288, 23, {}, {}, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " to sample " + c.i1);
    StartSolved(Example("ode_problems.tlm"), c.type);
    ASSERT_EQ(Run(std::string("integrate_set_samples {} ") + c.samples), Ok(""));
    // The step limit lies far above the expected counts, such as 2394 for vdp1000 in a single
    // interval. Too low a limit ends the run with istate -1, as
    // LsodesFailuresEndTheRunWithTheirTexts shows with 5.
    IntegPrinted p = Integrate(std::string("-i0 0 -i1 ") + c.i1 + " -moststeps 10000000");
    EXPECT_EQ(p.err, "");
    std::vector<int> n = Counts(p.out);
    // This has to stop the test, since the lines below index n[0] to n[2].
    ASSERT_EQ(n.size(), 3u) << p.out << p.err << p.messages;
    printf("%s: %d %d %d (core %d %d %d)\n", c.type, n[0], n[1], n[2], c.steps, c.nfe,
           c.nje);
    // With 783 expected steps the margin is 78.3, so 705 to 861 pass; with only 23 Jacobian
    // evaluations it is 2.3, so 21 to 25 pass.
    EXPECT_LE(std::abs(n[0] - c.steps), 0.1 * c.steps);
    EXPECT_LE(std::abs(n[1] - c.nfe), 0.1 * c.nfe);
    EXPECT_LE(std::abs(n[2] - c.nje), 0.1 * c.nje);
    if (!c.ref.empty()) EXPECT_LE(WeightedError(Values(c.states), c.ref), c.bound);
  }
}

// A file's whole text ("" when it cannot be read).
std::string FileText(const std::string &path) {
  std::string text;
  tlm_test::ReadWholeFile(path, &text);
  return text;
}

// The log text with each DATASET line's calendar time checked and replaced
// by "T".
std::string WithoutTimes(const std::string &log) {
  // The pattern spells out the form of the time, with a day that may be padded by a space. A line
  // in another form is left as it is, and the caller's comparison with "DATASET T" then fails.
  static const std::regex dataset(
      "DATASET [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n");
  return std::regex_replace(log, dataset, "DATASET T\n");
}

TEST_F(IntegBlsodeTest, AStretchOfTheSamplesStartsAtTheModelsX) {
  StartSolved(Model("integ.tlm"), "decay", "no_obs");
  // The model's t is moved to 0.5 after the solve, while the sample at the start index is 1. The
  // run has to begin at 0.5, so the two values are kept different on purpose.
  SetRealAtomValue(At("s.t"), 0.5, 0);
  const std::string dir = FreshDir("stretch");
  ASSERT_EQ(Run("integrate_set_samples {} 0 1 2 3"), Ok(""));
  ASSERT_EQ(Run("integrate_set_y_file {" + dir + "/y.log}"), Ok(""));
  IntegPrinted p = Integrate("-i0 1 -i1 3");
  EXPECT_EQ(p.err, "");
  std::vector<int> n = Counts(p.out);
  ASSERT_EQ(n.size(), 3u) << p.out;
  // The whole output is compared. The counts are put in from the output itself, because this test
  // fixes the text around them and not their size.
  EXPECT_EQ(p.out,
            "Integration completed from 0.5 to   2\n"
            "Integration completed from   2 to   3\n"
            "\n"
            "Number of steps taken: " +
                std::to_string(n[0]) +
                "\n"
                "Number of function evaluations: " +
                std::to_string(n[1]) +
                "\n"
                "Number of Jacobian evaluations: " +
                std::to_string(n[2]) +
                "\n"
                "\n"
                "blsode done.\n");
  // Only the sample at the start index is overwritten: x[1] goes from 1 to 0.5, while x[0], which
  // lies outside the stretch, stays 0.
  EXPECT_EQ(Run("integrate_get_samples"), Ok("{} {0 0.5 2 3}"));
  EXPECT_EQ(Real("t"), 3.0);
  // y is 1 at t = 0.5 and decays at rate 0.5, so after 2.5 units it is exp(-1.25), about 0.2865.
  EXPECT_NEAR(Real("y"), std::exp(-0.5 * 2.5), 1e-5);
  // one log line at the start and one per interval
  std::string log = WithoutTimes(FileText(dir + "/y.log"));
  // The groups in m refer to the characters of log, so log must stay a named, unchanged string
  // until m[1] has been read.
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(log, m,
                       std::regex("DATASET T\n"
                                  "States: \\(user index\\) \\(name\\) \\(units\\)\n"
                                  "\\{indvar\\}\t\\{t\\}\t\\{\\}\n"
                                  "\\{1\\}\t\\{y\\}\t\\{\\}\n"
                                  "\tindvar\t1\n"
                                  "\t---\t---\n"
                                  "\t0.5\t1\n"
                                  "\t2\t([0-9.]+)\n"
                                  "\t3\t([0-9.]+)\n")))
      << log;
  // The first logged interval ends at t = 2, which is 1.5 units after the start: exp(-0.75), about
  // 0.472.
  EXPECT_NEAR(std::stod(m[1]), std::exp(-0.5 * 1.5), 1e-5);
}

TEST_F(IntegBlsodeTest, AStateWithoutARelativeToleranceIsWarnedAndUsesTheDefault) {
  StartSolved(Model("integ_norol.tlm"), "norol");
  ASSERT_EQ(Run("integrate_set_samples {} 0 1"), Ok(""));
  IntegPrinted p = Integrate("-i0 0 -i1 1");
  // Comparing all of the error text also shows that the warning comes once per run and that
  // nothing else is reported.
  EXPECT_EQ(p.err,
            "WARNING: (blsode_get_rtol)  Assuming rtol = 1e-06\n"
            "for ode_rtol child undefined for state variable 4.\n");
  EXPECT_NE(p.out.find("blsode done.\n"), std::string::npos) << p.out;
  EXPECT_NEAR(Real("y"), std::exp(-0.5), 1e-5);
}

TEST_F(IntegBlsodeTest, LsodesFailuresEndTheRunWithTheirTexts) {
  // The two cases fail at different stages: the first runs out of its five allowed steps on the
  // way, the second is turned down before it has taken a step.
  struct Case {
    const char *method;
    const char *options;
    std::string err;  // after LSODE's own messages
  } cases[] = {
      {"default_self", "-i0 0 -i1 1 -moststeps 5",
       "!! Tlm_BLsodeIntegrate: index = 0 istate = -1 farthest point reached: x = T\n"
       "lsode integrator:Excess steps taken on this call (perhaps wrong MF).\n"},
      {"negative_rtol", "-i0 0 -i1 1",
       "!! Tlm_BLsodeIntegrate: index = 0 istate = -3 farthest point reached: x = 0\n"
       "lsode integrator:Illegal input detected.\n"},
  };
  const std::string dir = FreshDir("failures");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    StartSolved(Model("integ.tlm"), "decay", c.method);
    // The end at 1000 is far enough away that five steps cannot reach it.
    ASSERT_EQ(Run("integrate_set_samples {} 0 1000"), Ok(""));
    ASSERT_EQ(Run("integrate_set_y_file {" + dir + "/" + c.method + ".log}"), Ok(""));
    IntegPrinted p = Integrate(c.options);
    // How far five steps get is not fixed by this test, so the number is masked before the texts
    // are compared.
    std::string err =
        std::regex_replace(p.err, std::regex("x = [0-9.e+-]+\n"), "x = T\n");
    // Here the point is known exactly, since nothing was integrated, so the unmasked text with "x
    // = 0" is used.
    if (std::string(c.method) == "negative_rtol") err = p.err;
    // LSODE's own messages come first and are not compared; the check starts at the driver's line.
    const size_t at = err.find("!! Tlm_BLsodeIntegrate");
    ASSERT_NE(at, std::string::npos) << p.err;
    EXPECT_EQ(err.substr(at), c.err);
    EXPECT_EQ(Counts(p.out).size(), 0u) << p.out;
    EXPECT_EQ(p.out.find("blsode done."), std::string::npos) << p.out;
    // the log was closed: the header and the first line are in it
    EXPECT_NE(FileText(dir + "/" + c.method + ".log").find("\tindvar\t1\n"),
              std::string::npos);
  }
  // LSODE refuses six illegal inputs in a row with its run-aborted lines;
  // the commands go on
  std::string all;
  // The system of the loop's last case, negative_rtol, is still current, so these runs are refused
  // for the same illegal input.
  for (int k = 0; k < 6; ++k) all += Integrate("-i0 0 -i1 1").err;
  EXPECT_NE(all.find("run aborted"), std::string::npos) << all;
  // A failed interval leaves its end sample as it was given, here 1000.
  EXPECT_EQ(Run("integrate_get_samples"), Ok("{} {0 1000}"));
}

TEST_F(IntegBlsodeTest, TheEngineRefusesASingularSystemAndAMissingEndSample) {
  struct Case {
    const char *type;
    const char *samples;
    const char *err;
  } cases[] = {
      {"singular", "integrate_set_samples {} 0 1",
       "\nIntegration will not be performed.\nThe system is structurally singular.\n"},
      {"decay", "integrate_set_samples",
       "\nIntegration will not be performed.\nThe system has no end sample time "
       "defined.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_TRUE(Start(Model("integ.tlm"), c.type));
    // The result is not checked, since one of the two types is structurally singular. Only the
    // integrator's refusal matters here.
    Solve();
    ASSERT_EQ(Run(c.samples), Ok(""));
    IntegPrinted p = Integrate("-i0 0 -i1 1");
    EXPECT_EQ(p.err, c.err);
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(blsode_status, BLSODE_STATUS_FAILED);
    // t is still at its initial value, which shows that the refusal came before the model was
    // advanced.
    EXPECT_EQ(Real("t"), 0.0);
  }
}

// A stream that raises the solver's halt flag when its n-th line is written.
struct HaltAfter {
  // Counts down across writes. The flag goes up once, when the count reaches exactly zero; later
  // lines only take the count below zero. With 3, a write holding two newlines leaves 1, and the
  // next newline raises the flag.
  int lines_left;
  static ssize_t Write(void *cookie, const char *buf, size_t size) {
    auto *h = static_cast<HaltAfter *>(cookie);
    for (size_t k = 0; k < size; ++k)
      if (buf[k] == '\n' && --h->lines_left == 0) g_slv_halt_flag = 1;
    // The full size is reported back, so that stdio takes the write as complete and does not flag
    // an error on the stream.
    return static_cast<ssize_t>(size);
  }
};

TEST_F(IntegBlsodeTest, AHaltDuringADerivativeSolveEndsTheRunAfterItsInterval) {
  StartSolved(Model("integ.tlm"), "decay", "no_obs");
  HaltAfter halt{3};
  // Only a write function is given. No close function is needed, because the cookie is the local
  // variable halt, which must outlive the stream.
  cookie_io_functions_t io = {nullptr, HaltAfter::Write, nullptr, nullptr};
  FILE *lif = fopencookie(&halt, "w", io);
  ASSERT_NE(lif, nullptr);
  // Without buffering, each write reaches HaltAfter::Write at once, so the flag rises while the
  // solve is still running. Buffered text would arrive too late, perhaps only at fclose.
  setvbuf(lif, nullptr, _IONBF, 0);
  slv_parameters_t parms;
  // The parameters are read, changed in one field and written back, so that the others keep their
  // values.
  slv_get_parameters(g_solvsys_cur, &parms);
  parms.output_less_important = lif;
  slv_set_parameters(g_solvsys_cur, &parms);
  SetParm("showlessimportant", 1);
  SetParm("lifds", 1);
  ASSERT_EQ(Run("integrate_set_samples {} 0 1 2"), Ok(""));
  IntegPrinted p = Integrate("-i0 0 -i1 2");
  // The flag is global, so it is cleared before anything else is solved.
  g_slv_halt_flag = 0;
  SetParm("showlessimportant", 0);
  SetParm("lifds", 0);
  slv_get_parameters(g_solvsys_cur, &parms);
  // The solver has to let go of the stream before fclose, or a later solve would write to a closed
  // file.
  parms.output_less_important = nullptr;
  slv_set_parameters(g_solvsys_cur, &parms);
  fclose(lif);
  EXPECT_NE(p.err.find("!! Tlm_BLsodeIntegrate: index = 0 istate = -7 "),
            std::string::npos)
      << p.err;
  EXPECT_NE(p.err.find("lsode integrator:User patience became zero during problem.\n"),
            std::string::npos);
  EXPECT_EQ(p.out.find("Integration completed"), std::string::npos);
  // The halted interval does not count as completed, so no sample is overwritten.
  EXPECT_EQ(Run("integrate_get_samples"), Ok("{} {0 1 2}"));
}

TEST_F(IntegBlsodeTest, AFloatingPointTrapInADerivativeSolveEndsTheRun) {
  StartSolved(Model("integ.tlm"), "decay");
  const std::string dir = FreshDir("trap");
  ASSERT_EQ(Run("integrate_set_samples {} 0 1 2"), Ok(""));
  ASSERT_EQ(Run("integrate_set_y_file {" + dir + "/y.log}"), Ok(""));
  // the run is prepared with DIZor, then the fake client that traps takes
  // over the system
  Quiet([] { ASSERT_EQ(Integ_prepare_blsode(INTEG_BLSODE), 1); });
  // The test takes the prepared system out of the global and so becomes its owner; it destroys it
  // after the run.
  Integ_system_t *s = g_integ_building;
  g_integ_building = nullptr;
  // This comes before the change of solver below, so that the derivative setup is done while DIZor
  // is still selected.
  ASSERT_EQ(Integ_setup_dydx(s), 0);
  const int32_t fake = slv_test::RegisterCommandFake();
  ASSERT_EQ(slv_select_solver(g_solvsys_cur, fake), fake);
  slv_test::g_command_fake.raise_fpe = true;
  // Push and pop must pair with the same signal and handler, or the trap would stay installed for
  // the rest of the process.
  ASSERT_EQ(Tlm_SignalHandlerPush(SIGFPE, Tlm_SignalTrap), 0);
  IntegPrinted p = Printing([&] { Tlm_BLsodeIntegrate(g_solvsys_cur, 0, 2, s); });
  Tlm_SignalHandlerPop(SIGFPE, Tlm_SignalTrap);
  // The fake is shared between tests, so its switch is put back.
  slv_test::g_command_fake.raise_fpe = false;
  Integ_system_destroy(s);
  EXPECT_NE(p.err.find("Integration terminated due to float error in LSODE call.\n"),
            std::string::npos)
      << p.err << p.messages;
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(blsode_status, BLSODE_STATUS_OK);
  EXPECT_EQ(blsode_last_call, 0);
  EXPECT_EQ(Run("integrate_get_samples"), Ok("{} {0 1 2}"));
  // The log holds the header and the line for the start at 0, with y = 1: the trap came after the
  // first line was written and before an interval was finished.
  EXPECT_NE(FileText(dir + "/y.log").find("\tindvar\t1\n\t---\t---\n\t0\t1\n"),
            std::string::npos);
  // the shell goes on
  EXPECT_EQ(Run("integrate_able solver blsode"), Ok("1"));
}

TEST_F(IntegBlsodeTest, AFailedDerivativeSolveEndsTheRunAfterTheInterval) {
  StartSolved(Model("integ.tlm"), "growth");
  ASSERT_EQ(Run("integrate_set_samples {} 0 5"), Ok(""));
  IntegPrinted p = Integrate("-i0 0 -i1 1");
  EXPECT_NE(
      p.err.find("A numerical inconsistency was discovered while calculating "
                 "derivatives.Integration will be terminated at the end of the current "
                 "step.\n"
                 "Unable to compute the vector of derivatives with the\n"
                 "following values for the state variables:\n"
                 "y[   0] = "),
      std::string::npos)
      << p.err;
  const std::string end =
      "Integration terminated due to an error in derivative computations.\n";
  // Without this check a shorter text would make the unsigned subtraction below wrap round, and
  // substr would throw.
  ASSERT_GE(p.err.size(), end.size());
  EXPECT_EQ(p.err.substr(p.err.size() - end.size()), end);
  EXPECT_EQ(p.out.find("Integration completed"), std::string::npos) << p.out;
  EXPECT_EQ(Run("integrate_get_samples"), Ok("{} {0 5}"));
}

TEST_F(IntegBlsodeTest, TheObservationPassSolvesTheModelAtTheSamplePoint) {
  for (const char *method : {"default_self", "no_obs"}) {
    SCOPED_TRACE(method);
    StartSolved(Model("integ.tlm"), "decay", method);
    ASSERT_EQ(Run("integrate_set_samples {} 0 1"), Ok(""));
    IntegPrinted p = Integrate("-i0 0 -i1 1");
    ASSERT_NE(p.out.find("blsode done."), std::string::npos) << p.out << p.err;
    const bool observed = std::string(method) == "default_self";
    // f at the final state, exactly as the relation computes it
    EXPECT_EQ(Real("dy") == -0.5 * Real("y"), observed);
  }
}

// A run on a 3-state model, then a refused run on an 8-state one with no
// cleanup between: the matrix of the first is released with its own row
// count (the sanitizer build sees any other count).
TEST_F(IntegBlsodeTest, ARefusedRunAfterALargerSystemReleasesTheMatrixItWasMadeWith) {
  StartSolved(Example("ode_problems.tlm"), "robertson");
  ASSERT_EQ(Run("integrate_set_samples {} 0 1"), Ok(""));
  ASSERT_NE(Integrate("-i0 0 -i1 1").out.find("blsode done."), std::string::npos);
  // The setup for the test: a matrix made with 3 rows is still published when the next run is
  // started.
  ASSERT_EQ(g_integ_n_y, 3);
  ASSERT_NE(g_integ_dydx, nullptr);
  // the hires system becomes the current one without a flush
  ASSERT_EQ(RunQuiet("sim_instantiate s2 hires"), Ok("0"));
  // The old system is kept aside and not flushed, because a flush would release the published
  // matrix, as the next test shows.
  slv_system_t robertson = g_solvsys_cur;
  Quiet([&] { g_solvsys_cur = system_build(At("s2")); });
  ASSERT_NE(g_solvsys_cur, nullptr);
  g_solvinst_cur = At("s2");
  ASSERT_EQ(slv_select_solver(g_solvsys_cur, slv_lookup_client("DIZor")),
            slv_lookup_client("DIZor"));
  // Two samples allow only 0 as the start index, so 1 is refused.
  IntegPrinted p = Integrate("-i0 1 -i1 4");
  EXPECT_EQ(p.err,
            "ERROR: Start point < 0 OR start point >= 1.\n       Start point = 1\n");
  // The count already belongs to the new system although the run was refused. It therefore cannot
  // serve as the row count for releasing the old matrix.
  EXPECT_EQ(g_integ_n_y, 8);
  EXPECT_EQ(g_integ_dydx, nullptr);
  EXPECT_EQ(Run("integrate_cleanup"), Ok(""));
  EXPECT_EQ(g_integ_y, nullptr);
  // Only the system built in this test is destroyed; the fixture's own system and instance then
  // become current again.
  Quiet([&] { system_destroy(g_solvsys_cur); });
  g_solvsys_cur = robertson;
  g_solvinst_cur = root_;
}

TEST_F(IntegBlsodeTest, AFlushOfTheSolverSystemReleasesThePublishedState) {
  StartSolved(Example("ode_problems.tlm"), "robertson");
  ASSERT_EQ(Run("integrate_set_samples {} 0 1"), Ok(""));
  ASSERT_NE(Integrate("-i0 0 -i1 1").out.find("blsode done."), std::string::npos);
  ASSERT_NE(g_integ_y, nullptr);
  Quiet([] { Tlm_SolvFlushCurrent(); });
  EXPECT_EQ(g_intgsys_cur, nullptr);
  EXPECT_EQ(g_integ_y, nullptr);
  EXPECT_EQ(g_integ_dydx, nullptr);
  EXPECT_EQ(g_integ_n_y, 0);
  // Cleanup with nothing left to release still answers with an empty result.
  EXPECT_EQ(Run("integrate_cleanup"), Ok(""));
}

// A run started on a system that was never presolved: the first derivative
// evaluation partitions it, and the Jacobian follows the renumbered
// variables.
TEST_F(IntegBlsodeTest, ARunFromAnUnpresolvedSystemMatchesOneFromTheSolvedModel) {
  std::vector<std::vector<int>> counts;
  std::vector<std::vector<double>> finals;
  for (bool presolved : {true, false}) {
    SCOPED_TRACE(presolved ? "solved" : "imported only");
    // Each round starts the model afresh, so both runs leave from the same initial values and
    // differ only in the solve before them.
    ASSERT_TRUE(Start(Example("ode_problems.tlm"), "vdpol"));
    SetParm("feastol", 1e-13);
    if (presolved) ASSERT_TRUE(Solve());
    ASSERT_EQ(Run("integrate_set_samples {} 0 2"), Ok(""));
    IntegPrinted p = Integrate("-i0 0 -i1 1 -moststeps 10000000");
    counts.push_back(Counts(p.out));
    finals.push_back(Values(Indexed("y", 2)));
  }
  // Counts and final values must agree exactly, with no tolerance, because both runs are meant to
  // take the same steps.
  EXPECT_EQ(counts[0], counts[1]);
  EXPECT_EQ(finals[0], finals[1]);
}

TEST_F(IntegBlsodeTest, TheForcedStepIsDizorsAndEndsWithTheNextPresolve) {
  StartSolved(Example("ode_problems.tlm"), "robertson");
  // Presolves, forces a step if asked, solves, and returns the iteration count of that solve. The
  // force has to come after the presolve, which would otherwise cancel it.
  auto iterations = [&](bool forced) {
    slv_status_t st;
    Quiet([&] {
      slv_presolve(g_solvsys_cur);
      if (forced) EXPECT_EQ(slv3_force_iteration(g_solvsys_cur, 1), 0);
      slv_solve(g_solvsys_cur);
    });
    slv_get_status(g_solvsys_cur, &st);
    EXPECT_NE(st.bits & SLV_STATUS_CONVERGED, 0u);
    return st.iteration;
  };
  // at a solved point an ordinary solve passes every block over; a forced
  // one takes a step in each of the three
  EXPECT_EQ(iterations(false), 0);
  EXPECT_EQ(iterations(true), 3);
  ASSERT_EQ(Run("integrate_set_samples {} 0 0.4"), Ok(""));
  ASSERT_NE(Integrate("-i0 0 -i1 1").out.find("blsode done."), std::string::npos);
  // The integration in between must leave no forced step behind for an ordinary solve.
  EXPECT_EQ(iterations(false), 0);
  // 0 means accepted and 1 refused: a null system and a system under another solver are both
  // refused, whether the force is being switched on or off.
  EXPECT_EQ(slv3_force_iteration(nullptr, 1), 1);
  const int32_t fake = slv_test::RegisterCommandFake();
  ASSERT_EQ(slv_select_solver(g_solvsys_cur, fake), fake);
  EXPECT_EQ(slv3_force_iteration(g_solvsys_cur, 1), 1);
  EXPECT_EQ(slv3_force_iteration(g_solvsys_cur, 0), 1);
}

// One sample (which the command cannot give): every start index is refused.
TEST_F(IntegBlsodeTest, WithOneSampleEveryGivenStartIsRefused) {
  StartSolved(Model("integ.tlm"), "decay");
  for (const char *options : {"-i0 2 -i1 2", "-i0 0 -i1 1", "-i0 1 -i1 4"}) {
    SCOPED_TRACE(options);
    auto *xs = static_cast<double *>(malloc(sizeof(double)));
    xs[0] = 0.0;
    ASSERT_EQ(Tlm_IntegSetXSamples(1, xs, nullptr), 0);
    IntegPrinted p = Integrate(options);
    // Character 4 is the start index: "-i0 2 -i1 2" gives "2". This holds only while the option
    // comes first and has one digit.
    const std::string start = std::string(options).substr(4, 1);
    // The limit is the number of samples less one, here 0, so even a start of 0 is refused.
    EXPECT_EQ(p.err,
              "ERROR: Start point < 0 OR start point >= 0.\n       Start point = " +
                  start + "\n");
    EXPECT_EQ(p.out, "");
  }
}

}  // namespace
