// The Newton-type block solver's iteration on small models whose solutions
// are known: block by block, singletons, singular blocks, bounds, evaluation
// errors, termination, the halt flag and the limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "slv3_helpers.h"
#include "solver/linsolqr_internal.h"
#include "solver/slv_common.h"

namespace {

using slv_test::Slv3Test;
using tlm_test::CaptureMessages;

// Every test hands this whole text to Start along with the name of one model, so a syntax error in
// any model can break all of them. The values and bounds set in the default_self methods are part
// of the tests: expected numbers such as those of BoundsOnOneStep are worked out from them, so
// change both together.
const char kModels[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "MODEL three_blocks;\n"
    "    a, x, y, b IS_A solver_var;\n"
    "    r1: a = 2;\n"
    "    r2: x * x + y = a + 3;\n"
    "    r3: x - y = -1;\n"
    "    r4: b = x + y;\n"
    "END three_blocks;\n"
    "MODEL holds;\n"
    "    x, y IS_A solver_var;\n"
    "    r1: x + y = 1;\n"
    "    r2: x - y = 0;\n"
    "END holds;\n"
    "MODEL no_root;\n"
    "    x IS_A solver_var;\n"
    "    r: 2 * x = 4;\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    x.lower_bound := 3;\n"
    "    x.upper_bound := 10;\n"
    "    x := 5;\n"
    "END default_self;\n"
    "END no_root;\n"
    // no sign change between the bounds: the root finder gives up
    "MODEL not_invertible;\n"
    "    x IS_A solver_var;\n"
    "    r: x * x = 4;\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    x.lower_bound := -10;\n"
    "    x.upper_bound := 10;\n"
    "    x := 5;\n"
    "END default_self;\n"
    "END not_invertible;\n"
    "MODEL singular;\n"
    "    x, y IS_A solver_var;\n"
    "    r1: x + y = 1;\n"
    "    r2: 2 * x + 2 * y = 3;\n"
    "END singular;\n"
    "MODEL singular_consistent;\n"
    "    x, y IS_A solver_var;\n"
    "    r1: x + y = 1;\n"
    "    r2: 2 * x + 2 * y = 2;\n"
    "END singular_consistent;\n"
    "MODEL leftover_ok;\n"
    "    x, y, z IS_A solver_var;\n"
    "    r1: x = 1;\n"
    "    r2: 2 * x = 2;\n"
    "    r3: y + z = 3;\n"
    "END leftover_ok;\n"
    "MODEL leftover_bad;\n"
    "    x, y, z IS_A solver_var;\n"
    "    r1: x = 1;\n"
    "    r2: 2 * x = 3;\n"
    "    r3: y + z = 3;\n"
    "END leftover_bad;\n"
    "MODEL bounded;\n"
    "    x, y IS_A solver_var;\n"
    "    r1: x + y = 3;\n"
    "    r2: x - y = 1;\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    x := 5;\n"
    "    y := 5;\n"
    "    x.lower_bound := 3;\n"
    "END default_self;\n"
    "END bounded;\n"
    "MODEL log_block;\n"
    "    x, y IS_A solver_var;\n"
    "    r1: y = ln(x);\n"
    "    r2: x + y = 2;\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    x := -2;\n"
    "    y := 0;\n"
    "END default_self;\n"
    "END log_block;\n"
    "MODEL no_real_root;\n"
    "    x, y IS_A solver_var;\n"
    "    r1: x * x + y * y + 1 = 0;\n"
    "    r2: x - y = 0;\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    x := 0.25;\n"
    "    y := 0.25;\n"
    "END default_self;\n"
    "END no_real_root;\n"
    "MODEL overflow;\n"
    "    x, y IS_A solver_var;\n"
    "    r1: exp(1000 * x) + y = 2;\n"
    "    r2: x - y = 0;\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    x := 1;\n"
    "    y := 1;\n"
    "END default_self;\n"
    "END overflow;\n"
    // a linear 2 x 2 block, then a singleton
    "MODEL two_then_one;\n"
    "    x, y, z IS_A solver_var;\n"
    "    r1: x + y = 3;\n"
    "    r2: x - y = 1;\n"
    "    r3: z = x * y;\n"
    "END two_then_one;\n"
    "MODEL optimise;\n"
    "    x, y IS_A solver_var;\n"
    "    r: x + y = 3;\n"
    "    o: MINIMIZE x * x + y * y;\n"
    "END optimise;\n"
    // a short chain of cooled stirred tanks, stage by stage 3 x 3 blocks
    "MODEL tanks;\n"
    "    ns IS_A integer_constant;\n"
    "    c[0..ns], T[0..ns], r[1..ns] IS_A solver_var;\n"
    "    FOR k IN [1..ns] CREATE\n"
    "        mass[k]: 0.9 * c[k-1] + 0.1 - c[k] - r[k] = 0;\n"
    "        energy[k]: 0.9 * T[k-1] + 0.1 - T[k] + 0.2 * r[k] - 0.5 * (T[k] - 1) = 0;\n"
    "        rate[k]: r[k] - exp(12 * (1 - 1 / T[k])) * c[k] = 0;\n"
    "    END FOR;\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    c[0] := 1;\n"
    "    T[0] := 1;\n"
    "    c[0].fixed := TRUE;\n"
    "    T[0].fixed := TRUE;\n"
    "    FOR k IN [1..ns] DO\n"
    "        c[k] := 1;\n"
    "        T[k] := 1;\n"
    "        r[k] := 0;\n"
    "    END FOR;\n"
    "END default_self;\n"
    "END tanks;\n"
    "MODEL tanks_8 REFINES tanks; ns :== 8; END tanks_8;\n";

// Status bits share one word, so the tests mask them one by one; a halted solve, for example, has
// ready set and converged clear.
constexpr uint32_t kConverged = SLV_STATUS_CONVERGED;
constexpr uint32_t kDiverged = SLV_STATUS_DIVERGED;
constexpr uint32_t kReady = SLV_STATUS_READY_TO_SOLVE;
constexpr uint32_t kInconsistent = SLV_STATUS_INCONSISTENT;

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa". An empty what gives the length of text plus one.
int Count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// r1 holds a alone, r2 and r3 share x and y, and r4 then gives b, which makes blocks 0, 1 and 2 of
// sizes 1, 2 and 1.
TEST_F(Slv3Test, ThreeBlocksStepByStep) {
  ASSERT_NE(Start(kModels, "three_blocks"), nullptr);
  std::string err = CaptureMessages([&] { slv_presolve(sys_); });
  // after each iterate call: current block, block and total iterations,
  // converged, ready
  struct Row {
    int block, block_iter, total;
    bool converged, ready;
  } rows[] = {
      {0, 0, 0, false, true},  // positioned: the first block, no step
      {1, 0, 1, false, true},  // the singleton solved directly, on to the 2 x 2
  };
  // The first call positions the solver without counting an iteration. The second solves a and
  // moves on, so the total becomes 1 while the block count starts again at 0 for block 1.
  for (const Row &r : rows) {
    err += CaptureMessages([&] { slv_iterate(sys_); });
    slv_status_t st = Status();
    EXPECT_EQ(st.current_block, r.block);
    EXPECT_EQ(st.block_iteration, r.block_iter);
    EXPECT_EQ(st.iteration, r.total);
    EXPECT_EQ((st.bits & kConverged) != 0, r.converged);
    EXPECT_EQ((st.bits & kReady) != 0, r.ready);
  }
  int calls = 0;
  // The cap of 50 calls turns a solver that stays ready for ever into a failed assertion below
  // instead of a hanging test.
  while ((Bits() & kReady) != 0 && calls < 50) {
    err += CaptureMessages([&] { slv_iterate(sys_); });
    ++calls;
    slv_status_t st = Status();
    // Block 1 stays current just while it is unsolved, so its residual must still be positive.
    if (st.current_block == 1) {
      EXPECT_GT(st.block_residual, 0.0);
    }
  }
  slv_status_t st = Status();
  ASSERT_NE(st.bits & kConverged, 0u) << err;
  // Blocks count from 0, so 3 is one past the last block and means that none is left.
  EXPECT_EQ(st.current_block, 3);
  EXPECT_EQ(st.cost[0].iterations, 1);
  EXPECT_EQ(st.cost[2].iterations, 1);
  // The square in r2 makes this block nonlinear, so one linearised step is not expected to finish
  // it, unlike the two singletons.
  EXPECT_GE(st.cost[1].iterations, 2);
  EXPECT_NE(st.bits & SLV_STATUS_OK, 0u);
  // Putting y = x + 1 into r2 with a = 2 gives x * x + x - 4 = 0, whose positive root is about
  // 1.5616. Then b = x + y = 2x + 1.
  const double x = (-1.0 + std::sqrt(17.0)) / 2.0;
  EXPECT_NEAR(Value("a"), 2.0, 1e-12);
  EXPECT_NEAR(Value("x"), x, 1e-9);
  EXPECT_NEAR(Value("y"), x + 1.0, 1e-9);
  EXPECT_NEAR(Value("b"), 2.0 * x + 1.0, 1e-9);
  EXPECT_LE(MaxResidual(), 1e-8);
}

// One major iteration of a 2 x 2 block with the detailed output and the
// singleton details on, the elapsed times masked.
TEST_F(Slv3Test, ProgressLines) {
  ASSERT_NE(Start(kModels, "two_then_one"), nullptr);
  Set("showlessimportant", "1");
  Set("lifds", "1");
  std::string err = CaptureMessages([&] {
    slv_presolve(sys_);
    // The text of presolve and of the positioning call is taken and dropped here and after the
    // next call, so the comparison sees the second iterate call alone.
    lif.Take();
    slv_iterate(sys_);
    lif.Take();
    slv_iterate(sys_);
  });
  // Times differ from run to run. The label and the arrow are kept as groups 1 and 2 and the rest
  // of the line becomes T, so the layout is still compared.
  static const std::regex elapsed("(Elapsed time|Total elapsed time)( +---> ).*\n");
  std::string less = std::regex_replace(lif.Take(), elapsed, "$1$2T\n");
  EXPECT_EQ(less, slv_test::Expected("slv3_progress.expected"));
}

// With x = y = 0.5 both relations hold exactly, so the positioning call finds no block to solve
// and ends converged. The exact comparison of x checks that no step touched it.
TEST_F(Slv3Test, EverythingHoldsConvergesAtOnce) {
  ASSERT_NE(Start(kModels, "holds"), nullptr);
  std::string err = CaptureMessages([&] {
    slv_presolve(sys_);
    slv_iterate(sys_);
  });
  slv_status_t st = Status();
  EXPECT_NE(st.bits & kConverged, 0u) << err;
  EXPECT_EQ(st.iteration, 0);
  EXPECT_EQ(Value("x"), 0.5);
}

TEST_F(Slv3Test, Singletons) {
  // no root within the bounds
  ASSERT_NE(Start(kModels, "no_root"), nullptr);
  // The root of 2 * x = 4 is 2, below the lower bound of 3. The singleton has a solution, but not
  // an allowed one, so the result is inconsistent and the solver is no longer ready.
  std::string err = Solve();
  EXPECT_NE(Bits() & kInconsistent, 0u);
  EXPECT_EQ(Bits() & (kConverged | kReady), 0u);
  std::string more = mif.Take();
  EXPECT_NE(
      more.find("No solution exists within the bounds given for:\nx\nwhen inverting "
                "relation:\nr\n"),
      std::string::npos)
      << more;
}

// At both bounds x * x - 4 is 96, so bracketing finds no sign change although roots lie between
// them. The block then goes through the ordinary Newton step.
TEST_F(Slv3Test, SingletonFallsBackToNewton) {
  ASSERT_NE(Start(kModels, "not_invertible"), nullptr);
  Set("showlessimportant", "1");
  std::string err = CaptureMessages([&] {
    slv_presolve(sys_);
    slv_iterate(sys_);
    slv_iterate(sys_);
  });
  std::string less = lif.Take();
  EXPECT_NE(less.find("Unable to directly solve symbolically.\n"), std::string::npos)
      << less;
  EXPECT_NE(less.find("Step accepted."), std::string::npos) << less;
  // A full Newton step from 5 lands at 5 - 21 / 10 = 2.9, which is not yet a root, so the block
  // stays current after its first iteration.
  EXPECT_EQ(Status().block_iteration, 1);
  // Solving goes on from the point reached, with no new presolve. Starting from the positive side
  // leads to the root 2 rather than -2.
  err = CaptureMessages([&] { slv_solve(sys_); });
  ASSERT_NE(Bits() & kConverged, 0u) << err;
  EXPECT_NEAR(Value("x"), 2.0, 1e-9);
}

// The left side of r2 is twice that of r1, but 3 is not twice 1, so no point satisfies both.
// Unscaled least squares settles at x + y = 1.4 with residuals 0.4 and -0.2, where the gradient
// 0.4 - 2 * 0.2 is zero though the residuals are not.
TEST_F(Slv3Test, SingularBlocks) {
  ASSERT_NE(Start(kModels, "singular"), nullptr);
  std::string err = Solve();
  EXPECT_NE(Bits() & kDiverged, 0u) << err;
  EXPECT_EQ(Bits() & kConverged, 0u);
  EXPECT_TRUE(AllFinite());
  EXPECT_NE(lif.Text().find("Relation not pivoted"), std::string::npos);
  EXPECT_NE(mif.Text().find("\nProblem diverged:  Gamma norm too small.\n"),
            std::string::npos)
      << mif.Text();
}

// Here r2 is exactly twice r1, so the matrix is singular but every point on the line is a
// solution. The start at (2, 3) has residuals 4 and 8, which forces at least one step through the
// singular matrix.
TEST_F(Slv3Test, SingularConsistentBlockConverges) {
  ASSERT_NE(Start(kModels, "singular_consistent"), nullptr);
  Set("singtol", "1e-12");
  // start away from the line x + y = 1
  SetValue("x", 2.0);
  SetValue("y", 3.0);
  std::string err = Solve();
  ASSERT_NE(Bits() & kConverged, 0u) << err << mif.Text();
  // The relations fix just the sum, so x and y are not checked separately.
  EXPECT_NEAR(Value("x") + Value("y"), 1.0, 1e-10);
  EXPECT_NE(
      mif.Text().find("Block 0 singular one step before convergence.\nYou may wish to "
                      "check for numeric dependency at solution.\n"),
      std::string::npos)
      << mif.Text();
}

// Three relations in three variables look square, but r1 and r2 both contain x alone while y and z
// share r3. One relation is left without a variable and can merely be checked: x = 1 satisfies 2 *
// x = 2 but not 2 * x = 3.
TEST_F(Slv3Test, StructurallySingularLeftovers) {
  struct Case {
    const char *type;
    uint32_t set;
    const char *text;
  } cases[] = {
      {"leftover_ok", kConverged, "\nUnassigned relations ok. You lucked out.\n"},
      {"leftover_bad", kInconsistent,
       "\nProblem inconsistent:  Unassigned relations not satisfied.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_NE(Start(kModels, c.type), nullptr);
    Set("showlessimportant", "1");
    std::string err = CaptureMessages([&] { slv_presolve(sys_); });
    uint32_t bits = Bits();
    EXPECT_NE(bits & SLV_STATUS_STRUCT_SINGULAR, 0u);
    // The counts of relations and variables match, so neither of these bits may appear; the
    // structural bit alone reports the trouble.
    EXPECT_EQ(bits & (SLV_STATUS_OVER_DEFINED | SLV_STATUS_UNDER_DEFINED), 0u);
    EXPECT_EQ(bits & SLV_STATUS_OK, 0u);
    err += CaptureMessages([&] { slv_solve(sys_); });
    EXPECT_NE(Bits() & c.set, 0u) << err;
    EXPECT_NE(lif.Take().find(c.text), std::string::npos);
    // Each case builds its own system, so this one is dropped before the next Start.
    Drop();
  }
}

// One major iteration of the linear block from (5, 5) toward (2, 1) with
// x bounded below by 3.
TEST_F(Slv3Test, BoundsOnOneStep) {
  // The full step is (-3, -4), and x meets its bound at 2/3 of it. Projection moves x by 95% of
  // the way to the bound, to 3.1, and lets y go all the way to 1. Truncation scales both by 0.95 *
  // 2/3, giving about (3.1, 2.467). Ignoring the bound through the record gives the plain solution
  // (2, 1).
  struct Case {
    const char *name;
    int reduce, btrunc, ignore_parm, ignore_flag;
    double x, y;
  } cases[] = {
      {"projected", 0, 0, 0, 0, 5.0 + 0.95 * (3.0 - 5.0), 1.0},
      {"whole step truncated", 0, 1, 0, 0, 5.0 - (2.0 / 3.0) * 0.95 * 3.0,
       5.0 - (2.0 / 3.0) * 0.95 * 4.0},
      {"record flag", 0, 0, 0, 1, 2.0, 1.0},
      {"parameter lets reduce pass", 1, 0, 1, 0, 5.0 + 0.95 * (3.0 - 5.0), 1.0},
      {"record flag with reduce", 1, 0, 0, 1, 2.0, 1.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(Start(kModels, "bounded"), nullptr);
    Set("reduce", c.reduce);
    Set("btrunc", c.btrunc);
    // This parameter and the ignore_bounds field of the record are separate switches with
    // different results: with reduce on, the parameter still leaves x projected to 3.1, while the
    // field lets x reach 2.
    Set("ignorebounds", c.ignore_parm);
    slv_parameters_t p;
    // The record is read first and written back whole, so the other settings keep their values.
    slv_get_parameters(sys_, &p);
    p.ignore_bounds = c.ignore_flag;
    slv_set_parameters(sys_, &p);
    std::string err = CaptureMessages([&] {
      // Two iterate calls are needed for one step, since the first merely positions the solver at
      // the block.
      slv_presolve(sys_);
      slv_iterate(sys_);
      slv_iterate(sys_);
    });
    EXPECT_NEAR(Value("x"), c.x, 1e-12) << err;
    EXPECT_NEAR(Value("y"), c.y, 1e-12);
    Drop();
  }
}

// With reduce on, a step that crosses a bound is refused and tried again shorter, instead of being
// projected. The printed reduction is (0.6333 + 1) / 2, about 0.8167.
TEST_F(Slv3Test, ReduceRejectsCrossingStep) {
  ASSERT_NE(Start(kModels, "bounded"), nullptr);
  Set("reduce", "1");
  Set("showlessimportant", "1");
  std::string err = CaptureMessages([&] {
    slv_presolve(sys_);
    slv_iterate(sys_);
    slv_iterate(sys_);
  });
  std::string less = lif.Take();
  // coefficient 2/3: ((0.95 * 2/3) + 1) / 2
  char line[128];
  // The line is built with a fixed 40-column label and %g, so it must follow the solver's own
  // print format exactly.
  snprintf(line, sizeof(line), "%-40s ---> %g\n", "    Step reduction (bounds not ok)",
           ((0.95 * 2.0 / 3.0) + 1.0) / 2.0);
  EXPECT_NE(less.find(line), std::string::npos) << less;
  EXPECT_GE(Value("x"), 3.0);
}

// The start x = -2 lies outside the domain of ln, so the very first residual evaluation fails. The
// solver must still step into x > 0 and report the recovery once.
TEST_F(Slv3Test, EvaluationErrorsResolved) {
  ASSERT_NE(Start(kModels, "log_block"), nullptr);
  Set("iterationlimit", "100");
  Set("showlessimportant", "1");
  std::string err = Solve();
  std::string more = mif.Text();
  // the accepted first trial, whatever its merit; a failed one halves the
  // step bound without clamping
  std::string less = lif.Text();
  EXPECT_NE(less.find("    Step accepted.\n"), std::string::npos);
  char halved[128];
  snprintf(halved, sizeof(halved), "%-40s ---> %g\n",
           "    Step reduction (calculations not ok)", 0.5);
  EXPECT_NE(less.find(halved), std::string::npos) << less;
  EXPECT_NE(more.find("Residual calculation errors detected in move_to_next_block.\n"),
            std::string::npos)
      << more;
  EXPECT_EQ(Count(more, "\nCalculation errors resolved.\n"), 1) << more;
  ASSERT_NE(Bits() & kConverged, 0u) << err << more;
  // This is the root of x + ln(x) = 2: 1.5571 + 0.4429 = 2.
  EXPECT_NEAR(Value("x"), 1.5571455989976115, 1e-10);
}

// Without safe evaluation, ln of a negative number yields NaN instead of a reported error. Either
// ending is accepted, but the solve must end, the variables must stay finite, and a claimed
// convergence must be at the true root.
TEST_F(Slv3Test, UnsafeEvaluationNeverWritesNonFinite) {
  ASSERT_NE(Start(kModels, "log_block"), nullptr);
  Set("safe_calc", "0");
  Set("iterationlimit", "100");
  std::string err = Solve();
  uint32_t bits = Bits();
  EXPECT_NE(bits & (kConverged | kDiverged), 0u) << err;
  EXPECT_EQ(bits & kReady, 0u);
  EXPECT_TRUE(AllFinite());
  if ((bits & kConverged) != 0) {
    EXPECT_NEAR(Value("x"), 1.5571455989976115, 1e-10);
  }
}

// The left side of r1 is at least 1, so there is no real root. From (0.25, 0.25) the Newton step
// is -1.125 in each variable and raises r1 from 1.125 to about 2.53. With both coefficient limits
// at 0.99999 a hundred reductions shrink a step by about 0.1%, too little to help.
TEST_F(Slv3Test, NoAcceptableStepIn100Trials) {
  ASSERT_NE(Start(kModels, "no_real_root"), nullptr);
  Set("termtol", "0");
  Set("mincoef", "0.99999");
  Set("maxcoef", "0.99999");
  Set("showlessimportant", "1");
  std::string err = Solve();
  EXPECT_NE(Bits() & kDiverged, 0u);
  EXPECT_EQ(Bits() & (kConverged | kReady), 0u);
  EXPECT_NE(mif.Text().find("\nProblem diverged:  No acceptable step in 100 trials.\n"),
            std::string::npos);
  std::string less = lif.Text();
  EXPECT_EQ(Count(less, "    Step trial"), 100);
  // Exact equality checks that the rejected trials leave the starting point in place.
  EXPECT_EQ(Value("x"), 0.25);
  EXPECT_EQ(Value("y"), 0.25);
}

// At x = 1 the model needs exp(1000), far beyond the largest double, which is near exp(709.8).
// With safe evaluation off this becomes infinity and spoils the direction, so the solver must stop
// before moving x or y.
TEST_F(Slv3Test, NonFiniteDirectionStops) {
  ASSERT_NE(Start(kModels, "overflow"), nullptr);
  Set("safe_calc", "0");
  std::string err = Solve();
  EXPECT_NE(Bits() & kDiverged, 0u) << err;
  EXPECT_NE(mif.Text().find("\nProblem diverged:  Step direction not finite.\n"),
            std::string::npos)
      << mif.Text();
  EXPECT_EQ(Value("x"), 1.0);
  EXPECT_EQ(Value("y"), 1.0);
}

// A stream whose 50th write raises the halt flag.
struct HaltAfter {
  int writes = 0;
  // The cookie is the HaltAfter passed to fopencookie, so that object must outlive the stream.
  // Returning the full size tells stdio that everything was written; a smaller count would be
  // taken as a write error.
  static ssize_t Write(void *cookie, const char *, size_t size) {
    HaltAfter *h = static_cast<HaltAfter *>(cookie);
    // Testing for equality raises the flag once. Later writes go past 50 and cannot set it again
    // after the test has cleared it.
    if (++h->writes == 50) g_slv_halt_flag = 1;
    return static_cast<ssize_t>(size);
  }
};

TEST_F(Slv3Test, HaltFlagStopsSolve) {
  ASSERT_NE(Start(kModels, "tanks_8"), nullptr);
  HaltAfter halt;
  // The members stand in the order read, write, seek, close, so this stream can just be written.
  cookie_io_functions_t io = {nullptr, HaltAfter::Write, nullptr, nullptr};
  FILE *fp = fopencookie(&halt, "w", io);
  ASSERT_NE(fp, nullptr);
  // Without buffering, output reaches the counter while the solver is running. A buffered stream
  // would pass it on in large blocks, and the flag might go up much later or not until fclose.
  setvbuf(fp, nullptr, _IONBF, 0);
  slv_parameters_t p;
  slv_get_parameters(sys_, &p);
  p.output_less_important = fp;
  slv_set_parameters(sys_, &p);
  Set("showlessimportant", "1");
  std::string err = Solve();
  EXPECT_EQ(g_slv_halt_flag, 1);
  EXPECT_EQ(Bits() & kConverged, 0u);
  // A halt is not a failure: the system stays ready, which is what allows the second solve below.
  EXPECT_NE(Bits() & kReady, 0u);
  // The solver leaves the global flag up, so it must be cleared here, or the next solve, in this
  // test or another, would stop as well.
  g_slv_halt_flag = 0;
  Set("showlessimportant", "0");
  err = CaptureMessages([&] { slv_solve(sys_); });
  // The parameter record still holds fp during the second solve, so the stream is closed after it.
  fclose(fp);
  EXPECT_NE(Bits() & kConverged, 0u) << err;
  EXPECT_LE(MaxResidual(), 1e-8);
  // The inlet values are fixed and each stage depends on the one before, so the 24 relations split
  // into one 3 x 3 block per stage.
  EXPECT_EQ(Status().number_of_blocks, 8);
}

TEST_F(Slv3Test, Limits) {
  // no relation is ever marked satisfied
  ASSERT_NE(Start(kModels, "tanks_8"), nullptr);
  // Since the first block can then not be finished, the solve has to end by divergence or by the
  // iteration limit with block 0 still current.
  Set("convopt", "NONE");
  std::string err = Solve();
  EXPECT_EQ(Bits() & kConverged, 0u);
  EXPECT_NE(Bits() & (kDiverged | SLV_STATUS_ITERATION_LIMIT_EXCEEDED), 0u);
  EXPECT_EQ(Status().current_block, 0);

  // two iterations, from the cold start again
  Drop();
  ASSERT_NE(Start(kModels, "tanks_8"), nullptr);
  Set("iterationlimit", "2");
  err = Solve();
  slv_status_t st = Status();
  EXPECT_NE(st.bits & SLV_STATUS_ITERATION_LIMIT_EXCEEDED, 0u);
  EXPECT_EQ(st.block_iteration, 2);
  EXPECT_EQ(st.current_block, 0);

  // a clock that moves one second a reading
  Drop();
  ASSERT_NE(Start(kModels, "tanks_8"), nullptr);
  Set("timelimit", "1");
  // The clock is a plain function pointer, which a lambda converts to just when it captures
  // nothing, so the counter needs static storage. It is set to 0 separately because a static keeps
  // its value if the test runs again in the same process.
  static double fake_now;
  fake_now = 0.0;
  double (*clock)(void) = slv_cpu_clock;
  slv_cpu_clock = [] { return fake_now += 1.0; };
  err = Solve();
  // The real clock is put back before any expectation is checked, since the pointer is global and
  // later tests use it too.
  slv_cpu_clock = clock;
  st = Status();
  EXPECT_NE(st.bits & SLV_STATUS_TIME_LIMIT_EXCEEDED, 0u);
  // Every reading adds a second, so the limit of 1 is already passed when the first iteration is
  // done, and no second one may start.
  EXPECT_EQ(st.block_iteration, 1);
  EXPECT_EQ(st.current_block, 0);
}

// The model has one relation and an objective. The solver must refuse it with an error message and
// a diverged status rather than solve the relation and ignore the objective.
TEST_F(Slv3Test, CannotOptimise) {
  ASSERT_NE(Start(kModels, "optimise"), nullptr);
  std::string err = Solve();
  EXPECT_NE(
      err.find("ERROR:  (slv3) slv3_iterate\n        DIZor cannot presently optimize.\n"),
      std::string::npos)
      << err;
  EXPECT_NE(Bits() & kDiverged, 0u);
}

// SPK1 reports method 2 and the two tear options report 1. An unknown name is no error: the solve
// falls back to TEAR_DROP, also 1, and says so.
TEST_F(Slv3Test, ReorderOptions) {
  struct Case {
    const char *reorder;
    int used;
    bool message;
  } cases[] = {{"SPK1", 2, false},
               {"TEAR_DROP", 1, false},
               {"OVER_TEAR", 1, false},
               {"ODD", 1, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reorder);
    // Cases drop the system at the start of the next pass, so the first pass has none to drop and
    // the last one is left to the fixture.
    if (sys_ != nullptr) {
      Drop();
    }
    ASSERT_NE(Start(kModels, "tanks_8"), nullptr);
    Set("reorder", c.reorder);
    mif.Take();
    std::string err = Solve();
    slv_status_t st = Status();
    ASSERT_NE(st.bits & kConverged, 0u) << err;
    EXPECT_EQ(st.cost[0].reorder_method, c.used);
    std::string more = mif.Take();
    // Comparing the search result with the flag checks both directions: the message appears for
    // ODD and must be absent for the known names.
    EXPECT_EQ(
        more.find(
            "DIZor called with unknown reorder option\nDIZor using single edge tear "
            "drop (TEAR_DROP).\n") != std::string::npos,
        c.message)
        << more;
  }
}

TEST_F(Slv3Test, FailedFactorisationStops) {
  ASSERT_NE(Start(kModels, "log_block"), nullptr);
  // ln(1) = 0 equals the starting y, so evaluation works and r1 holds, but r2 gives 1 instead of
  // 2. The block therefore needs a step and with it a factorisation.
  SetValue("x", 1.0);
  std::string err = CaptureMessages([&] {
    slv_presolve(sys_);
    slv_iterate(sys_);
  });
  // The hook goes in after presolve and positioning, so those run normally and the failure falls
  // in the step itself.
  g_ba_fail_alloc = [](int) { return 1; };
  err = CaptureMessages([&] { slv_iterate(sys_); });
  // The hook is global and is removed before the checks, so it cannot reach later tests.
  g_ba_fail_alloc = nullptr;
  EXPECT_NE(err.find("ERROR:  (slv3) calc_pivots\n        Factorization failed.\n"),
            std::string::npos)
      << err;
  EXPECT_NE(Bits() & kDiverged, 0u);
  EXPECT_EQ(Value("x"), 1.0);
  EXPECT_TRUE(AllFinite());
}

}  // namespace
