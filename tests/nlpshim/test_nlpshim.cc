// The optimiser bridge library alone: a client of plain functions registered
// by callback number hands problems over as callbacks, and the codes,
// points, basis statuses and messages that come back are checked against
// the problems' known solutions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "nlpshim/nlpshim.h"
#include "tests/nlpshim/nlp_client.h"

namespace {

using namespace nlp_client;

/* One run with the library's own estimate of the work memory, checking what
 * holds for every run: status and solution once, the start line and the
 * closing messages, and nothing written by the library itself. */
void RunClient(Client &c, bool expect_ipopt_messages = true) {
  int nz = Nonzeros(c.p);
  // Capture surrounds the run alone and ends before the first check, so that failure messages of
  // the test framework are not swallowed or mistaken for output of the library.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int result = StartRun(c);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(c.protocol_errors, 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_EQ(c.status_calls, 1);
  EXPECT_EQ(c.solution_calls, 1);
  ASSERT_FALSE(c.lines.empty());
  EXPECT_EQ(c.lines[0], "nlpshim: " + std::to_string(c.p.n) + " columns, " +
                            std::to_string(c.p.m) + " rows, " + std::to_string(nz) +
                            " nonzeros, quasi-Newton Hessian");
  ASSERT_FALSE(c.messages.empty());
  // Runs that end during set-up leave a single message and no solver summary, so their test passes
  // false here. A failed ASSERT leaves this helper but not the calling test.
  if (expect_ipopt_messages) {
    ASSERT_GE(c.messages.size(), 2u);
    EXPECT_EQ(c.messages[c.messages.size() - 2].rfind("IPOPT 3.11.9: ", 0), 0u);
    EXPECT_EQ(c.messages.back().rfind("iterations ", 0), 0u);
  }
}

// The length is asserted first because the loop indexes both vectors. A tolerance of 0 demands
// exact equality and is used where the starting point must come back untouched.
void ExpectPoint(const Client &c, const std::vector<double> &x, double tol) {
  ASSERT_EQ(c.x.size(), x.size());
  for (size_t j = 0; j < x.size(); ++j)
    EXPECT_NEAR(c.x[j], x[j], tol) << "column " << j + 1;
}

std::vector<Option> Lfiter(int n) { return {{"LFITER", 0, n}}; }

// An empty basis means the statuses are not compared, as for the maximised problem.
struct SolvedCase {
  const char *name;
  std::function<Problem()> make;
  std::vector<Option> options;
  int first, second;
  double objective; /* NAN: not checked */
  std::vector<double> x;
  std::vector<int> basis;
};

TEST(NlpshimRun, SolvesKnownProblems) {
  const std::vector<SolvedCase> cases = {
      {"hs071 slack form",
       Hs71,
       {},
       1,
       1,
       17.0140173,
       {1, 4.74299963, 3.82114998, 1.37940829, 0},
       {0, 3, 2, 2, 0}},
      {"rosenbrock", Rosenbrock, {}, 1, 1, 0, {1, 1}, {3, 3}},
      {"hs040 maximised",
       Hs40Max,
       {},
       1,
       1,
       0.25,
       {0.79370053, 0.70710678, 0.52973155, 0.84089642},
       {}},
  };
  // The expected statuses of hs071 show the coding: the first column and the slack rest on their
  // lower bounds and have 0, two columns are basic with 2, one for each equation, and the
  // remaining free one has 3. Rosenbrock has no equations, so both columns have 3.
  for (const SolvedCase &k : cases) {
    SCOPED_TRACE(k.name);
    Client c;
    c.p = k.make();
    c.options = k.options;
    RunClient(c);
    EXPECT_EQ(c.first, k.first);
    EXPECT_EQ(c.second, k.second);
    EXPECT_NEAR(c.objective, k.objective, 1e-6);
    ExpectPoint(c, k.x, 1e-6);
    if (!k.basis.empty()) {
      EXPECT_EQ(c.basis, k.basis);
    }
  }
}

TEST(NlpshimRun, SquareSystemWithoutObjectiveHasEveryColumnBasic) {
  Client c;
  c.p = Broyden(100);
  RunClient(c);
  EXPECT_EQ(c.first, 1);
  EXPECT_EQ(c.second, 1);
  EXPECT_EQ(c.objective, 0.0);
  // With as many equations as columns there is no freedom left, hence status 2 throughout.
  EXPECT_EQ(c.basis, std::vector<int>(100, 2));
  // No solution point is listed for this system, so the answer is judged by putting it back into
  // the equations.
  for (int i = 0; i < 100; ++i) {
    double v;
    c.p.value(i, c.x.data(), &v);
    EXPECT_NEAR(v, 0.0, 1e-6) << "row " << i + 1;
  }
}

TEST(NlpshimRun, InfeasibleRowIsReportedWithItsResidual) {
  Client c;
  c.p = Circle();
  RunClient(c);
  EXPECT_EQ(c.first, 5);
  EXPECT_EQ(c.second, 4);
  // Rows are numbered from 1, so this is the circle row; the objective row must not be listed. The
  // assertion also guards the index into the residuals below, which were recorded together with
  // the rows.
  ASSERT_EQ(c.infeasible_rows, std::vector<int>{1});
  double v;
  c.p.value(0, c.x.data(), &v);
  EXPECT_DOUBLE_EQ(c.infeasible_residuals[0], v);
}

TEST(NlpshimRun, InterruptedRunsReportWhereTheyStopped) {
  struct Case {
    const char *name;
    std::vector<Option> options;
    int stop_at;
    int iterations;
  };
  // Two ways to stop at the same iteration, expected to give the same codes. The second sets
  // LFILOG to 1 so that progress is called at every iteration and sees number 3.
  const std::vector<Case> cases = {
      {"iteration limit 3", Lfiter(3), -1, 3},
      {"progress stops at iteration 3", {{"LFILOG", 0, 1}}, 3, 3},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Client c;
    c.p = Hs71();
    c.options = k.options;
    c.stop_at = k.stop_at;
    RunClient(c);
    // Either code is accepted, since which of the two comes back depends on the point where the
    // run stopped.
    EXPECT_TRUE(c.first == 6 || c.first == 7) << c.first;
    EXPECT_EQ(c.second, 2);
    EXPECT_EQ(c.iterations, 3);
    if (k.stop_at >= 0) {
      ASSERT_FALSE(c.progress_iters.empty());
      EXPECT_EQ(c.progress_iters.back(), k.stop_at);
    }
  }
}

TEST(NlpshimRun, ProgressEveryLogInterval) {
  Client c;
  c.p = Hs71();
  c.options = {{"LFILOG", 0, 5}, {"RTREDG", 1e-12, 0}};
  RunClient(c);
  EXPECT_EQ(c.first, 1);
  // With an interval of 5 the calls come at 0, 5, 10 and so on. At least two are required, or the
  // loop would check no more than the call at 0.
  ASSERT_GE(c.progress_iters.size(), 2u);
  for (size_t i = 0; i < c.progress_iters.size(); ++i)
    EXPECT_EQ(c.progress_iters[i], static_cast<int>(5 * i));
}

TEST(NlpshimRun, EvaluationFailures) {
  {
    SCOPED_TRACE("a row that fails at the starting point");
    Client c;
    // The logarithm cannot be taken at x = -1, so there is no point to improve on and the start
    // must come back exactly.
    c.p = LogRow(-1, 0);
    RunClient(c);
    EXPECT_EQ(c.err_rows, std::vector<int>{1});
    EXPECT_TRUE(c.first == 6 || c.first == 7) << c.first;
    EXPECT_EQ(c.second, 4);
    ExpectPoint(c, {-1, 0}, 0);
  }
  {
    SCOPED_TRACE("failures beyond the error limit");
    Client c;
    // The start x = 1 is valid and satisfies the equation, as ln(1) = 0, but the objective pulls x
    // towards -5. With a limit of 0 the first failure on the way is already too many, which gives
    // 5 where the case above gives 4.
    c.p = LogRow(1, -5);
    c.errlim = 0;
    RunClient(c);
    EXPECT_EQ(c.err_rows, std::vector<int>{1});
    EXPECT_EQ(c.second, 5);
  }
  {
    SCOPED_TRACE("a derivative that is not a number");
    Client c;
    c.p = Hs71();
    c.nan_row = 1;
    c.nan_col = 2;
    RunClient(c);
    // The client's 0-based row 1 and column 2 come back as column 3, row 2, with the column first.
    EXPECT_EQ(c.err_elements, (std::vector<std::pair<int, int>>{{3, 2}}));
    EXPECT_NE(c.second, 1);
  }
}

TEST(NlpshimRun, SetUpErrorsEndTheRunWithoutSolving) {
  using Mangle = std::function<void(Client &, int *, int *, int *, double *, double *)>;
  struct Case {
    const char *name;
    Mangle mangle;
    int memory_short;
    const char *message; /* start of the message line */
  };
  const std::vector<Case> cases = {
      {"row number 0",
       [](Client &, int *, int *rn, int *, double *, double *) { rn[0] = 0; }, 0,
       "nlpshim: row number 0"},
      {"decreasing column starts",
       [](Client &, int *cs, int *, int *, double *, double *) { cs[2] = cs[1] - 1; }, 0,
       "nlpshim: column starts decrease"},
      {"objective row not of type 3",
       [](Client &, int *, int *, int *rt, double *, double *) { rt[2] = 0; }, 0,
       "nlpshim: row 3 has type 0, not 3"},
      {"lower bound above upper bound",
       [](Client &, int *, int *, int *, double *lo, double *up) {
         lo[1] = 4;
         up[1] = 2;
       },
       0, "nlpshim: column 2: lower bound above upper bound"},
      {"work memory one double short", nullptr, 1, "nlpshim: work memory of"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Client c;
    c.p = Hs71();
    c.mangle = k.mangle;
    c.memory_short = k.memory_short;
    RunClient(c, false);
    // The same pair of codes is expected for every kind of set-up error, so it is the message that
    // tells the cases apart.
    EXPECT_EQ(c.first, 13);
    EXPECT_EQ(c.second, 6);
    ASSERT_EQ(c.messages.size(), 1u);
    EXPECT_EQ(c.messages[0].rfind(k.message, 0), 0u) << c.messages[0];
    /* the starting point comes back once the structure was handed */
    if (k.memory_short == 0) {
      ExpectPoint(c, c.p.x0, 0);
    } else {
      // With too little memory the run ends before Structure is called. The solution callback is
      // still called once, but with a count of 0, which leaves x empty.
      EXPECT_TRUE(c.x.empty());
    }
    if (std::string(k.name) == "lower bound above upper bound") {
      EXPECT_EQ(c.err_cols, std::vector<int>{2});
      EXPECT_EQ(c.err_col_texts,
                std::vector<std::string>{"lower bound above upper bound"});
    }
  }
}

TEST(NlpshimRun, TooManyEquationsReportsTheStartingPoint) {
  Client c;
  c.p = TooMany();
  // The closing solver messages are expected here, unlike in the set-up errors above: the problem
  // passes the structure checks and is turned down later, for its count of equations.
  RunClient(c);
  EXPECT_EQ(c.first, 4);
  EXPECT_EQ(c.second, 6);
  ExpectPoint(c, {3}, 0);
}

TEST(NlpshimEntryPoints, RegistrationMemoryAndMissingCallbacks) {
  EXPECT_EQ(COICRM(), 1);
  int three = 3, sizes[3] = {5, 3, 13}, word = 7, estimate = 0;
  EXPECT_EQ(COIMEM(&three, sizes, &word, &estimate), 0);
  // The sizes are those of Hs71, so the estimate is 64 + 4 * 21 = 148. The word starts at 7 to
  // show that the call itself sets it to 0.
  EXPECT_EQ(estimate, 64 + 4 * (5 + 3 + 13));
  EXPECT_EQ(word, 0);
  // -1 and 28 lie just outside the numbers 0 to 27, whose two ends RegisterAll uses.
  for (int bad : {-1, 28, 1000}) {
    EXPECT_EQ(register_conopt_function(bad, reinterpret_cast<nlpshim_fn>(&Sizes)), 1);
    EXPECT_EQ(unregister_conopt_function(bad), 1);
  }
  /* a required number cleared: nothing is called */
  RegisterAll();
  // Number 9 is the status callback. Registration is shared by the whole process, so the gap would
  // outlast this test if StartRun did not register the full set again.
  EXPECT_EQ(unregister_conopt_function(9), 0);
  Client c;
  c.p = Hs71();
  int start = 1, memsize = 1000, w1 = 0, w2 = 0;
  // 1000 doubles are well above the estimate of 148, so the result 2 cannot come from a lack of
  // memory.
  std::vector<double> mem(1000);
  EXPECT_EQ(COICSM(&start, &c, &memsize, mem.data(), &w1, &w2), 2);
  EXPECT_TRUE(c.lines.empty());
  EXPECT_EQ(c.solution_calls, 0);
  EXPECT_EQ(COICSM(&start, nullptr, &memsize, mem.data(), &w1, &w2), 2);
}

}  // namespace
