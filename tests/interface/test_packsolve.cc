// The sensitivity METHOD procedures run by METHODs through brow_runmethod,
// with what they print on both streams; __mtx_norms over the current
// system; and the registration as the program shows it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "compiler/extfunc_builtins.h"
#include "compiler/instance_value.h"
#include "integrator/packsolve.h"
#include "interface/solver_state.h"
#include "solver/linsolqr.h"
#include "solver/mtx.h"
#include "solver/slv_client.h"
#include "solver/slv_system.h"
#include "tests/interface/packsolve_fixture.h"
#include "tests/interface/program_helpers.h"
#include "tests/solver/builtin_clients.h"
#include "tests/support/text.h"

namespace {

// The program's start-up: the solver side's METHOD procedures registered
// by the compiler's start-up, which the test environment runs later.
const bool kHookSet = (g_packsolve_init_hook = PackSolve_Init, true);

using interface_test::Answer;
using interface_test::Err;
using interface_test::Ok;
using packsolve_test::Expected;
using packsolve_test::Failed;
using packsolve_test::Printed;

// Shares its name with the fixture it derives from, so inside this namespace the plain name means
// this class. It adds one check before the base set-up and holds no state of its own.
class PackSolveTest : public packsolve_test::PackSolveTest {
 protected:
  void SetUp() override {
    // The constant's initialiser stores PackSolve_Init in the hook before main runs, and its comma
    // expression always yields true. Reading it here ties each test to that assignment, which has
    // to come before the base set-up.
    ASSERT_TRUE(kHookSet);
    // The override hides the base version, which gtest would otherwise have run, so it must be
    // called by hand.
    packsolve_test::PackSolveTest::SetUp();
  }
};

// A = [2 1 0; 1 3 1; 0 1 4], B = [1 0; 0 2; 1 1]: dz/dx = A^-1 B, worked
// out by Cramer's rule (det A = 18).
const double kDzDx[3][2] = {
    {12.0 / 18, -7.0 / 18}, {-6.0 / 18, 14.0 / 18}, {6.0 / 18, 1.0 / 18}};

// The three refusals run first and the good solve last. The values read after the loop therefore
// come from that last case, on the same simulation t that had just refused solve_three.
TEST_F(PackSolveTest, DoSolveSolvesAndRefusesWhatItCannotBuild) {
  Make("triple", "t");
  Make("empty", "e");
  struct Case {
    const char *sim, *method;
    Answer want;
    const char *out;
    const char *statement;  // the failing statement, "" when the METHOD succeeds
  } cases[] = {
      {"t", "solve_three", Err("Error executing method solve_three in t"),
       "Wrong number of args to do_solve_eval\n", "EXTERNAL do_solve(SELF, x, y)"},
      {"e", "solve", Err("Error executing method solve in e"),
       "Something radically wrong in creating solver\n", "EXTERNAL do_solve(SELF, SELF)"},
      {"e", "solve_nothing", Err("Error executing method solve_nothing in e"),
       "Something radically wrong in creating solver\n",
       "EXTERNAL do_solve(none[1..0], x)"},
      {"t", "solve", Ok(""), "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    Printed p = Method(c.sim, c.method);
    EXPECT_EQ(p.answer, c.want);
    EXPECT_EQ(p.out, c.out);
    // The successful case has an empty statement, and what it writes to standard error is left
    // unchecked.
    if (*c.statement != '\0') {
      const std::string report = Failed(c.statement);
      // Only the tail of standard error is compared, as other text may come before the report. The
      // size check must come first and be fatal: the subtraction is unsigned, so a shorter text
      // would wrap it round and make substr throw.
      ASSERT_GE(p.err.size(), report.size()) << p.err;
      EXPECT_EQ(p.err.substr(p.err.size() - report.size()), report);
    }
  }
  EXPECT_NEAR(Value("t.y"), 6.0, 1e-8);
  EXPECT_NEAR(Value("t.w"), 8.0, 1e-8);
}

TEST_F(PackSolveTest, FiniteDifferenceLeavesTheModelSolvedAtItsInputs) {
  Make("triple", "t");
  Printed p = Method("t", "fd");
  EXPECT_EQ(p.answer, Ok(""));
  // The two printed values differ by 0.000003 and the quotient is 3, so the input was moved by
  // about 0.000001 between the two solves.
  EXPECT_EQ(p.out,
            "y_old =                    6  y_new =             6.000003\n"
            "    3.000000 \n");
  EXPECT_NEAR(Value("t.p[1]"), 3.0, 1e-6);
  // Compared exactly, unlike the others: the input must be put back to its old value, not stepped
  // back with a rounding error.
  EXPECT_EQ(Value("t.x"), 2.0);
  // The tolerance is far below the 0.000003 by which y moves under the perturbation, so a model
  // left at the perturbed point fails here.
  EXPECT_NEAR(Value("t.y"), 6.0, 1e-10);
  EXPECT_NEAR(Value("t.w"), 8.0, 1e-10);
}

// In the two "five" cases there are 2 inputs and 3 outputs, which need 2 * 3 = 6 partials, while
// the array passed has 5.
TEST_F(PackSolveTest, FiniteDifferenceAndSensitivityRefuseBadArgumentsAndTheShellGoesOn) {
  Make("triple", "t");
  Make("linear", "l");
  Make("empty", "e");
  struct Case {
    const char *sim, *method, *message, *statement;
  } cases[] = {
      {"l", "fd_five", "The array of partials is inconsistent with the args given\n",
       "EXTERNAL do_finite_difference(SELF, x[1..2], z[1..3], five[1..5])"},
      {"l", "sens_five", "The array of partials is inconsistent with the args given\n",
       "EXTERNAL do_sensitivity(SELF, x[1..2], z[1..3], five[1..5])"},
      {"t", "fd_not_a_model", "Arg #1 is not a model instance\n",
       "EXTERNAL do_finite_difference(x, x, y, p)"},
      {"e", "fd_nothing", "Arg #1 is not a model instance\n",
       "EXTERNAL do_finite_difference(none[1..0], x, x, x)"},
      {"t", "fd_integer_partial", "Arg #4 item 1 is not a real variable\n",
       "EXTERNAL do_finite_difference(SELF, x, y, n)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    Printed p = Method(c.sim, c.method);
    EXPECT_EQ(p.answer,
              Err(std::string("Error executing method ") + c.method + " in " + c.sim));
    EXPECT_EQ(p.out, "");
    // Standard error is compared whole: the message, then the report of the failing statement,
    // with nothing before, between or after.
    EXPECT_EQ(p.err, c.message + Failed(c.statement));
  }
  // Simulation t was refused twice in the loop, and a good call on it must still succeed.
  EXPECT_EQ(Method("t", "fd").answer, Ok(""));
}

TEST_F(PackSolveTest, SensitivityWritesInverseTimesInputMatrix) {
  Make("linear", "l");
  ASSERT_EQ(Method("l", "solve").answer, Ok(""));
  Printed p = Method("l", "sens");
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.err, Expected("sensitivity_linear.expected"));
  for (int k = 0; k < 3; k++)
    for (int l = 0; l < 2; l++)
      EXPECT_NEAR(Value("l.dzdx[" + std::to_string(2 * k + l + 1) + "]"), kDzDx[k][l],
                  1e-12)
          << k << " " << l;
}

TEST_F(PackSolveTest, SensitivityRefusesNonSquareSystemsAndVariablesOutsideTheSystem) {
  Make("overdetermined", "o");
  Make("outsiders", "u");
  struct Case {
    const char *sim, *method, *message;
  } cases[] = {
      {"o", "sens", "Early termination: non square system\n"},
      {"u", "sens_input", "Sensitivity input variable not found\n"},
      {"u", "sens_output", "Sensitivity ouput variable not found\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    Printed p = Method(c.sim, c.method);
    EXPECT_EQ(p.answer,
              Err(std::string("Error executing method ") + c.method + " in " + c.sim));
    // The message must be followed directly by the evaluator's line, but text before and after the
    // pair is accepted.
    EXPECT_NE(
        p.err.find(std::string(c.message) + "Error in evaluating external function."),
        std::string::npos)
        << p.err;
  }
}

// The analytic derivatives and the finite differences of a nonlinear model
// agree.
TEST_F(PackSolveTest, SensitivityAgreesWithFiniteDifferencesOnNonlinearModel) {
  Make("curved", "c");
  Printed p = Method("c", "compare");
  ASSERT_EQ(p.answer, Ok("")) << p.err;
  for (int k = 1; k <= 9; k++) {
    const double an = Value("c.an[" + std::to_string(k) + "]");
    const double fd = Value("c.fd[" + std::to_string(k) + "]");
    // The tolerance is relative, so large and small derivatives are held to the same number of
    // digits. An analytic value of exactly 0 would demand an exact match.
    EXPECT_NEAR(fd, an, 1e-6 * std::fabs(an)) << k;
  }
}

TEST_F(PackSolveTest, SensitivityAllWritesTheScaledReport) {
  Make("linear", "l");
  ASSERT_EQ(Method("l", "solve").answer, Ok(""));
  // The report is opened by a bare file name, so it lands in the current folder. A fresh one
  // ensures that the file read below was written by this test.
  InFreshFolder();
  Printed p = Method("l", "all");
  EXPECT_EQ(p.answer, Ok("")) << p.err;
  std::string report;
  ASSERT_EQ(tlm_test::ReadWholeFile("sensitivity.out", &report), 1);
  EXPECT_EQ(report, Expected("sensitivity.out.expected"));
  // a second call replaces the file
  ASSERT_EQ(Method("l", "all").answer, Ok(""));
  ASSERT_EQ(tlm_test::ReadWholeFile("sensitivity.out", &report), 1);
  // Comparing the whole text also catches appending, which would leave the report in the file
  // twice.
  EXPECT_EQ(report, Expected("sensitivity.out.expected"));
}

TEST_F(PackSolveTest, SensitivityAllFailsWhenTheReportCannotBeWritten) {
  Make("linear", "l");
  InFreshFolder();
  // A folder that already has the report's name makes opening it for writing fail, whatever rights
  // the user running the test has.
  ASSERT_EQ(mkdir("sensitivity.out", 0700), 0);
  Printed p = Method("l", "all");
  EXPECT_EQ(p.answer, Err("Error executing method all in l"));
  EXPECT_NE(p.err.find("Unable to open sensitivity.out for writing.\n"
                       "Error in evaluating external function."),
            std::string::npos)
      << p.err;
}

// ---- __mtx_norms ----

class MtxNormsTest : public PackSolveTest {
 protected:
  // The simulation imported as the current system with the Newton client
  // selected, through the solver commands; presolved and solved when
  // solve is true.
  slv_system_t Current(const std::string &sim, bool solve) {
    // The import comes first because the later commands act on the current system. The checks in
    // this method are EXPECT, since gtest's ASSERT macros cannot be used in a function that
    // returns a value; callers test the returned pointer themselves.
    EXPECT_EQ(RunQuiet("slv_import_qlfdid " + sim), Ok("Solver instance created."));
    EXPECT_EQ(RunQuiet("slv_select_solver 0"), Ok("0"));
    if (solve) {
      EXPECT_EQ(RunQuiet("slv_presolve").code, TCL_OK);
      EXPECT_EQ(RunQuiet("slv_solve").code, TCL_OK);
    }
    // This is the interface's own global pointer, so the caller must not free it.
    return g_solvsys_cur;
  }
};

TEST_F(MtxNormsTest, RefusesArgumentsAMissingSystemAndAMissingLinearSystem) {
  Make("linear", "l");
  // No system has been imported yet, so this answer also shows that the argument count is checked
  // before the system.
  EXPECT_EQ(Script("__mtx_norms x").answer, Err("wrong # args: Usage __mtx_norms"));
  EXPECT_EQ(Script("__mtx_norms").answer, Err("__mtx_norms called with slv_system"));
  // Imported but not presolved: there is now a current system, but its solver has no linear system
  // yet.
  ASSERT_NE(Current("l", false), nullptr);
  Printed p = Script("__mtx_norms");
  EXPECT_EQ(
      p.answer,
      Err("__mtx_norms: the selected solver has no linear system (presolve first)"));
  EXPECT_EQ(p.err, "");
}

// The three norms against sums of squares over the coefficient matrix read
// element by element, and the condition lines before the condition number:
// first as the Newton client leaves it (never output assigned: an empty
// region), then output assigned.
TEST_F(MtxNormsTest, PrintsSumsOfSquaresAndTheConditionOfTheSolvedSystem) {
  Make("linear", "l");
  slv_system_t sys = Current("l", true);
  ASSERT_NE(sys, nullptr);
  mtx_matrix_t mtx = linsolqr_get_matrix(slv_get_linsolqr_sys(sys));
  // The order matters: the assignment made in the second round stays in the matrix, so the
  // unassigned state can only be seen first.
  for (bool assigned : {false, true}) {
    SCOPED_TRACE(assigned);
    if (assigned) mtx_output_assign(mtx, 3, 5);
    const int32_t rank = mtx_assigned_rank(mtx);
    EXPECT_EQ(rank, assigned ? 3 : -1);
    // Filled with zeros and never empty, so that max_element has something to point at when the
    // rank is -1 and the loops below do not run. All three expected norms are then 0.
    std::vector<double> col(6, 0.0), row(6, 0.0);
    double frob = 0.0;
    for (int32_t r = 0; r < rank; r++) {
      for (int32_t c = 0; c < rank; c++) {
        mtx_coord_t at = {r, c};
        const double v = mtx_value(mtx, &at);
        // Squares are summed where the usual 1-norm and infinity norm take absolute values: a
        // column 1, 3, 1 counts 1 + 9 + 1 = 11, not 5.
        row[r] += v * v;
        col[c] += v * v;
        frob += v * v;
      }
    }
    Printed p = Script("__mtx_norms");
    ASSERT_EQ(p.answer, Ok(""));
    EXPECT_EQ(p.out, "");
    std::smatch m;
    // The whole of standard error must match. The middle group uses [\s\S] because a dot does not
    // match a line break. The groups point into p.err, so p must stay alive and unchanged while m
    // is used.
    ASSERT_TRUE(
        std::regex_match(p.err, m,
                         std::regex("A_1_norm = (\\S+)\nA_infinity_norm = (\\S+)\n"
                                    "A_Frobenius_norm = (\\S+)\n([\\s\\S]*)"
                                    "A_condition # = (\\S+)\n")))
        << p.err;
    auto near = [](const std::string &text, double want) {
      // For an expected value of 0 the tolerance is 0 as well, so the round without an assignment
      // must print exact zeros.
      EXPECT_NEAR(std::strtod(text.c_str(), nullptr), want, 1e-5 * std::fabs(want))
          << text;
    };
    near(m[1], *std::max_element(col.begin(), col.end()));
    near(m[2], *std::max_element(row.begin(), row.end()));
    near(m[3], std::sqrt(frob));
    // The time differs from run to run, so only its label is looked for.
    EXPECT_NE(m[4].str().find("Time to compute explicit inverse by linsolqr = "),
              std::string::npos)
        << m[4];
    // Both lines must show the same digits, compared as text. The line break at the end keeps 1.2
    // from matching the start of 1.25.
    EXPECT_NE(m[4].str().find(std::string("condition # = ") + m[5].str() + "\n"),
              std::string::npos)
        << m[4];
  }
}

// ---- the program ----

TEST(PackSolveProgramTest, LibrQueryListsTheFiveMethodProcedures) {
  // This runs the program as a separate process, so the hook set in this test binary has no effect
  // on it: the procedures listed are those its own start-up registers.
  program_test::Options opts;
  // Sorting on the name makes the expected text independent of the order in which the procedures
  // are listed.
  opts.script = "puts [lsort -index 0 [libr_query -externalfunctions]]\n";
  program_test::Run r = program_test::RunProgram(opts);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      program_test::FromFirstPrompt(r.out),
      "TrelmoIV% {{do_finite_difference} {No help available.}} "
      "{{do_sensitivity} {This function does sensitivity analysis dy/dx. It requires 4 "
      "args.\n"
      "The first arg is the name of a reference instance or SELF.\n"
      "The second arg is x, where x is an array of > solver_var\n"
      ".The third arg y, where y is an array of > solver_var\n"
      ". The fourth arg is dy/dx which dy_dx[1..n_y][1..n_x].\n"
      "}} {{do_sensitivity_all} {See do_sensitivity for details}} "
      "{{do_solve} {No help available.}} "
      "{{tlm_free_all_variables} {the efficient version of TRELMO III clear}}\n"
      "TrelmoIV% ");
}

}  // namespace
