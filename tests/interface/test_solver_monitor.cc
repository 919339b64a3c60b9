// The variable and relation screens and the solver monitor, each table in
// a fresh text-mode process of the program: every command of a table runs
// under catch, and its code and result are read back in order.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/interface/program_helpers.h"

namespace {

// One command of a table and what it answers: "0 result" or "1 message",
// as the list of catch's code and the result.
struct Step {
  const char *command;
  const char *answer;  // NULL: run for its effect, answer not compared
};

// Runs the set-up lines, then each step under catch, in one process; the
// answers in order.
std::vector<std::string> RunSteps(const std::string &setup,
                                  const std::vector<Step> &steps,
                                  program_test::Run *run = nullptr) {
  std::string script =
      "librread {" TLM_SOURCE_DIR "/tests/interface/models/console.tlm}\n" + setup;
  for (const Step &s : steps) {
    script += "puts \"<<[list [catch {" + std::string(s.command) + "} m] $m]>>\"\n";
  }
  program_test::Options o;
  o.script = script;
  o.timeout_seconds = 30;
  program_test::Run r = program_test::RunProgram(o);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> answers;
  static const std::regex answer("<<([\\s\\S]*?)>>\n");
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), answer);
       it != std::sregex_iterator(); ++it) {
    answers.push_back((*it)[1]);
  }
  if (run != nullptr) *run = r;
  return answers;
}

void ExpectAnswers(const std::vector<Step> &steps,
                   const std::vector<std::string> &answers) {
  ASSERT_EQ(answers.size(), steps.size());
  for (size_t k = 0; k < steps.size(); k++) {
    if (steps[k].answer != nullptr) {
      EXPECT_EQ(answers[k], steps[k].answer) << steps[k].command;
    }
  }
}

// The screens on the solved screen fixture. Its solver list after the
// presolve holds a and f (positions 0 and 1), then lo (2, at its lower
// bound), nom (3, at its nominal), tiny (4, 1e-13) and hi (5, 1e-13 above
// its upper bound); both relations have residual 0.
TEST(SolverScreensTest, EveryTypeAndModeAndTheRefusals) {
  const std::string usage_var =
      "wrong # args: Usage :\" __var_analyze\" low high \n"
      "scaling?lower?upper?other tolerance rel?abs <othervalue>";
  const std::string usage_rel =
      "wrong # args: Usage :\" __rel_analyze\" low high\n"
      "residual?other tolerance rel?abs <othervalue>";
  const std::string other_needs =
      "1 {A \"other value\" analysis requires an  additional arg which is the comparison "
      "value}";
  const std::string wrong_var = "1 {" + usage_var + "}";
  const std::string wrong_rel = "1 {" + usage_rel + "}";
  const std::vector<Step> steps = {
      {"__var_analyze 1 5 lower 1e-6 abs", "0 {{2 b_close}}"},
      {"__var_analyze 1 5 low 0 rel", "0 {{2 b_close}}"},
      {"__var_analyze 1 5 upper 1e-6 abs", "0 {{5 b_close}}"},
      {"__var_analyze 1 5 upp 0 abs", "0 {}"},
      {"__var_analyze 1 5 upper 1e-6 relative", "0 {{5 b_close}}"},
      {"__var_analyze 1 5 scaling 1e-6 abs", "0 {{2 b_close} {3 b_close}}"},
      {"__var_analyze 1 5 scaling 0 rel", "0 {{2 b_close} {3 b_close}}"},
      {"__var_analyze 1 5 other 1e-6 abs 0", "0 {{4 b_close}}"},
      {"__var_analyze 1 5 other 0 abs 0", "0 {}"},
      // below 1e-12 the relative difference falls back to the absolute one
      {"__var_analyze 1 5 other 1e-6 rel 0", "0 {{4 b_close}}"},
      {"__var_analyze 1 5 other 1e-6 rel 5", "0 {{3 b_close}}"},
      {"__var_analyze 1 5 other 1e-6 rel", other_needs.c_str()},
      {"__var_analyze 1 5 other 1e-6 rel 1 2", other_needs.c_str()},
      {"__var_analyze 1 5 bogus 1e-6 rel", "1 {Invalid analyze type requested\n}"},
      {"__var_analyze 0 5 lower 1e-6 abs", "1 {Invalid index ranges in __var_analyze}"},
      {"__var_analyze -3 5 lower 1e-6 abs", "1 {Invalid index ranges in __var_analyze}"},
      {"__var_analyze 1 6 lower 1e-6 abs", "1 {Invalid index ranges in __var_analyze}"},
      {"__var_analyze x 5 lower 1e-6 abs", "1 {Invalid index ranges in __var_analyze}"},
      {"__var_analyze 1 5 lower 1e-6", wrong_var.c_str()},
      {"__rel_analyze 1 1 residual 0 abs", "0 {{1 b_close}}"},
      {"__rel_analyze 1 1 res 0 rel", "0 {{1 b_close}}"},
      {"__rel_analyze 1 1 other 1e-6 abs 4", "0 {}"},
      {"__rel_analyze 1 1 other 0 abs 0", "0 {{1 b_close}}"},
      {"__rel_analyze 1 1 other 0 abs", other_needs.c_str()},
      {"__rel_analyze 1 1 scaling 0 abs", "1 {Invalid rel analyze type requested\n}"},
      {"__rel_analyze 0 1 residual 0 abs", "1 {Invalid index ranges in __rel_analyze}"},
      {"__rel_analyze -1 1 residual 0 abs", "1 {Invalid index ranges in __rel_analyze}"},
      {"__rel_analyze 1 2 residual 0 abs", "1 {Invalid index ranges in __rel_analyze}"},
      {"__rel_analyze 1 1 residual", wrong_rel.c_str()},
      {"slv_flush_solver", nullptr},
      {"__var_analyze 1 5 lower 1e-6 abs",
       "1 {Tlm_VarAnalyzeCmd called without slv_system}"},
      {"__rel_analyze 1 1 residual 0 abs",
       "1 {Tlm_RelAnalyzeCmd called without slv_system}"},
  };
  program_test::Run run;
  ExpectAnswers(steps, RunSteps("sim_instantiate s cscreen\nslv_import_qlfdid s\n"
                                "slv_presolve\nslv_solve\n",
                                steps, &run));
  EXPECT_NE(run.err.find("Tlm_VarAnalyzeCmd called with NULL pointer\n"),
            std::string::npos);
  EXPECT_NE(run.err.find("Tlm_RelAnalyzeCmd called with NULL pointer\n"),
            std::string::npos);
}

const char kMonitorUsage[] =
    "slvmonN destroy OR slvmonN slvsysname change <var,rel> OR\n"
    "slvmonN slvsysname geometry w h x y rmin rmax vmax OR \n"
    "slvmonN slvsysname plotdata <value,speed,residual>\n";

const char kMonitorHelp[] =
    "Eventually this should take an argument that is the id of a tcl solver token.\n"
    " * This creates a monitor and returns its symbolic handle.\n"
    " * Multiple monitors can exist and are manipulated by their\n"
    " * symbolic handles.\n"
    " * A monitor may be used on a series of unrelated slv_system_t.\n"
    " * Currently, this function gets its slv_system_t from g_solvsys_cur,\n"
    " * but it should be changed to take a slvsys interface id when\n"
    " * the solver interface is changed to work by name.\n";

// The monitor on the monitor fixture (master variables x = 10, y = 1 and
// z = 1 fixed; relations e1: x + y = 3 and e2: x - y = z), presolved and
// iterated once, which computes the scaled residuals 8/3 and 8 and moves
// nothing. With geometry 30 20 100 50 (half 10, mid 60) the variables plot
// at x 100, 110, 120 and the relations at 100, 115. The next iteration
// moves x to 2 and both residuals to 0.
TEST(SolverMonitorTest, ReportsAndPlotsOnlyWhatChanged) {
  const std::string help_h =
      std::string("0 {slv_monitor:\n") +
      "Returns the name of a monitor command to watch var/rel changes" +
      "\nslv_monitor takes no arguments yet}";
  const std::string help_cap_h = std::string("0 {slv_monitor:\n") + kMonitorHelp + "}";
  const std::vector<Step> steps = {
      {"slv_monitor", "0 slv_monitor1"},
      {"slv_monitor", "0 slv_monitor2"},
      {"slv_monitor now", "1 {slv_monitor: no arguments allowed yet}"},
      {"slv_monitor -h", help_h.c_str()},
      {"slv_monitor -H", help_cap_h.c_str()},
      // before any geometry both limits are 0
      {"slv_monitor1 s change var", "0 {{0 0} {1 0} {2 0}}"},
      {"slv_monitor1 s change var", "0 {}"},
      {"slv_monitor1 s change rel", "0 {{0 0} {1 0}}"},
      {"slv_monitor1 s plotdata value",
       "1 {slv_monitor1: plotdata needs geometry with positive limits first}"},
      {"slv_monitor1 s plotdata residual",
       "1 {slv_monitor1: plotdata needs geometry with positive limits first}"},
      // rmax is at least 10 rmin; limits given the wrong way round are
      // exchanged (rmin 1, rmax 50)
      {"slv_monitor1 s geometry 30 20 100 50 1e-3 1e-3 10", "0 {}"},
      {"slv_monitor1 s change rel",
       "0 {{0 0.0100000000000000002} {1 0.0100000000000000002}}"},
      // 60 - trunc(10 log10(8/3) / log10 50) and 60 - trunc(10 log10 8 /
      // log10 50)
      {"slv_monitor1 s geometry 30 20 100 50 5 1 10", "0 {}"},
      {"slv_monitor1 s change rel", "0 {{0 2.66666666666666652} {1 8}}"},
      {"slv_monitor1 s plotdata residual", "0 {{100 58 0} {115 55 1}}"},
      {"slv_monitor1 s geometry 30 20 100 50 1e-3 1 10", "0 {}"},
      {"slv_monitor1 s change rel", "0 {{0 1} {1 1}}"},
      {"slv_monitor1 s plotdata residual", "0 {{100 50 0} {115 50 1}}"},
      // values and change var share their report-everything bit
      {"slv_monitor1 s plotdata value", "0 {{100 50 0} {110 59 1} {120 59 2}}"},
      {"slv_monitor1 s plotdata value", "0 {}"},
      {"slv_monitor1 s change var", "0 {}"},
      {"slv_monitor1 s plotdata speed", "0 {{100 60 0} {110 60 1} {120 60 2}}"},
      {"slv_monitor2 s geometry 30 20 100 50 1e-3 1 10", "0 {}"},
      {"slv_monitor2 s change var", "0 {{0 10} {1 1} {2 1}}"},
      {"slv_monitor2 s change rel", "0 {{0 1} {1 1}}"},
      {"slv_iterate 1", nullptr},
      // only what moved; a zero residual has magnitude rmin, positive
      {"slv_monitor2 s change var", "0 {{0 2}}"},
      {"slv_monitor2 s change rel",
       "0 {{0 0.00100000000000000002} {1 0.00100000000000000002}}"},
      {"slv_monitor2 s change rel", "0 {}"},
      {"slv_monitor1 s plotdata speed", "0 {{100 68 0}}"},
      {"slv_monitor1 s plotdata speed", "0 {{100 60 0}}"},
      {"slv_monitor1 s plotdata speed", "0 {}"},
      // a zero residual plots on the mid line
      {"slv_monitor1 s plotdata residual", "0 {{100 60 0} {115 60 1}}"},
      // a field that does not parse keeps the fields before it (w 40, h -2)
      {"slv_monitor1 s geometry 40 -2 x 50 1e-3 1 1", "1 {error parsing x as x}"},
      {"slv_monitor1 s geometry w 20 100 50 1e-3 1 10", "1 {error parsing w as width}"},
      // a new system between two reports: the arrays are rebuilt and
      // everything is reported
      {"slv_flush_solver", nullptr},
      {"slv_import_qlfdid s", nullptr},
      {"slv_monitor1 s plotdata value", "0 {{100 49 0} {113 49 1} {126 49 2}}"},
      {"slv_monitor2 s change var", "0 {{0 2} {1 1} {2 1}}"},
      {"slv_monitor1 s geometry 30 20 100 50 1e-3 1 1 9",
       "1 {slv_monitor1 s geometry requires 4 ints and 3 reals: width height x y "
       "minresidual maxresidual maxvar}"},
      {"slv_monitor1 s change", "1 {need option to slv_monitor1 s change}"},
      {"slv_monitor1 s change x", "1 {unknown option to slv_monitor1 s change: x}"},
      {"slv_monitor1 s plotdata", "1 {need option to slv_monitor1 s plotdata}"},
      {"slv_monitor1 s plotdata q", "1 {unknown option to slv_monitor1 s plotdata: q}"},
      {"slv_monitor1 s zoom in", "1 {slv_monitor1: unknown option s zoom in}"},
      {"slv_monitor1 x", "1 {slv_monitor1: unknown option x}"},
      {"slv_monitor1", "1 {}"},
      {"help solver-monitor",
       "0 {{Explanation: none given yet.} slv_monitor1 slv_monitor2}"},
      {"expr {[lsearch [help groups] solver-monitor] >= 0}", "0 1"},
      {"slv_monitor1 destroy", "0 {}"},
      {"lsort [info commands slv_monitor*]", "0 {slv_monitor slv_monitor2}"},
      {"slv_monitor2 destroy", "0 {}"},
      {"slv_flush_solver", nullptr},
      {"slv_monitor", "0 slv_monitor3"},
      {"slv_monitor3 s change var", "0 {}"},
      {"slv_monitor3 s plotdata value", "0 {}"},
  };
  ExpectAnswers(steps, RunSteps("sim_instantiate s cmonitor\nslv_import_qlfdid s\n"
                                "slv_presolve\nslv_iterate 1\n",
                                steps));
}

}  // namespace
