// The solver commands in the program as a process: the nonlinear problems
// solved from a script on standard input, and Ctrl-C during a solve, which
// stops the solve, reports once the command has returned and leaves the
// session running.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "tests/interface/program_helpers.h"

namespace {

using program_test::Options;
using program_test::RunProgram;

// The values the script printed as "name=value" lines.
std::map<std::string, double> Printed(const std::string &out) {
  std::map<std::string, double> values;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t prompt = line.rfind("% ");
    if (prompt != std::string::npos) line = line.substr(prompt + 2);
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    values[line.substr(0, eq)] = strtod(line.c_str() + eq + 1, nullptr);
  }
  return values;
}

// Each problem imported, solved with the Newton client and read back to 16
// digits; the values are the known solutions of the problems.
TEST(SolverProgramTest, TheScriptSolvesTheNonlinearProblems) {
  Options o;
  o.script =
      "librread nl_problems.tlm\n"
      "u_setprec 16\n"
      "sim_instantiate c chain_10000\n"
      "slv_import_qlfdid c\n"
      "slv_select_solver 0\n"
      "slv_presolve\n"
      "slv_solve\n"
      "puts c=[u_getval c.c\\[10000\\]]\n"
      "puts T=[u_getval c.T\\[10000\\]]\n"
      "puts r=[u_getval c.r\\[10000\\]]\n"
      "sim_instantiate b bratu_50\n"
      "slv_import_qlfdid b\n"
      "slv_presolve\n"
      "slv_solve\n"
      "puts u=[u_getval b.u\\[26\\]\\[26\\]]\n"
      "sim_instantiate p powell_badly_scaled\n"
      "slv_import_qlfdid p\n"
      "slv_presolve\n"
      "slv_solve\n"
      "puts x1=[u_getval p.x1]\n"
      "puts x2=[u_getval p.x2]\n"
      "puts sys=[slv_checksys]\n";
  o.timeout_seconds = 120;
  program_test::Run r = RunProgram(o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Solver instance created."), std::string::npos);
  std::map<std::string, double> v = Printed(r.out);
  // the default feastol (1e-8) bounds the residuals; the values follow
  EXPECT_NEAR(v["c"], 6.8696650025349124e-02, 1e-8);
  EXPECT_NEAR(v["T"], 1.0276796486604387e+00, 1e-8);
  EXPECT_NEAR(v["r"], 9.4908179754525271e-02, 1e-8);
  EXPECT_NEAR(v["u"], 7.9640631296691933e-01, 1e-8);
  EXPECT_NEAR(v["x1"], 1.0981593296998163e-05, 1e-6 * 1.0981593296998163e-05);
  EXPECT_NEAR(v["x2"], 9.1061467398665332e+00, 1e-6 * 9.1061467398665332e+00);
  // the program ends with a current system set
  EXPECT_EQ(v["sys"], 1.0);
}

// Ctrl-C during a solve, once the interrupt handler is in force: the solve
// returns unfinished, the report follows it, the menubreak entry is set,
// the halt flag holds until cleared, and the session goes on to the end of
// its input.
TEST(SolverProgramTest, CtrlCStopsTheSolveAndTheSessionGoesOn) {
  Options o;
  o.script =
      "librread nl_problems.tlm\n"
      "u_setprec 16\n"
      "sim_instantiate c chain_100000\n"
      "slv_import_qlfdid c\n"
      "slv_presolve\n"
      "slv_trapfp\n"
      "puts before=$tlmSolvStatVect(menubreak); puts SOLVING; flush stdout\n"
      "slv_solve\n"
      "puts after=$tlmSolvStatVect(menubreak)\n"
      "puts stopped=[u_getval c.c\\[100000\\]]\n"
      "slv_solve\n"
      "puts held=[u_getval c.c\\[100000\\]]\n"
      "slv_set_haltflag 0\n"
      "slv_solve\n"
      "puts solved=[u_getval c.c\\[100000\\]]\n";
  o.interrupt_on_text = "SOLVING";
  o.timeout_seconds = 200;
  program_test::Run r = RunProgram(o);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string report =
      "\ntrelmo4: SIGINT caught.\nCtrl-D or click Toolbox/exit/Confirm to quit.\n";
  const size_t at = r.out.find(report);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(report, at + 1), std::string::npos);  // once
  EXPECT_LT(r.out.find("SOLVING"), at);
  EXPECT_LT(at, r.out.find("after="));
  std::map<std::string, double> v = Printed(r.out);
  EXPECT_EQ(v["before"], 0.0);
  EXPECT_EQ(v["after"], 1.0);
  EXPECT_EQ(v["stopped"], 1.0);  // the last stage still at its start value
  EXPECT_EQ(v["held"], 1.0);
  EXPECT_NEAR(v["solved"], 6.8696650025349124e-02, 1e-6);
}

}  // namespace
