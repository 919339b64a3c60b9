// The line console as text-mode runs of the program: each script loads the
// console fixtures, makes a simulation, points the browser at it and
// carries the console's lines after solve. Standard output from the mark
// the script prints on is compared whole, with the CPU times masked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/interface/program_helpers.h"

namespace {

const char kMark[] = "<<console>>\n";

// The script: the fixtures loaded, simulation s of type made and the
// browser at its root, the mark, then body.
std::string Script(const std::string &type, const std::string &body) {
  return "librread {" TLM_SOURCE_DIR
         "/tests/interface/models/console.tlm}\n"
         "sim_instantiate s " +
         type + "\nrootinit s\nputs -nonewline {" + kMark + "}\n" + body;
}

// Standard output after the mark, CPU times masked.
std::string AfterMark(const std::string &out) {
  const size_t at = out.find(kMark);
  if (at == std::string::npos) return "<no mark in: " + out + ">";
  std::string rest = out.substr(at + strlen(kMark));
  static const std::regex cpu("CPU time elapsed = [^\n]*");
  return std::regex_replace(rest, cpu, "CPU time elapsed = T");
}

struct ConsoleRun {
  program_test::Run run;
  std::string out;  // after the mark
};

ConsoleRun RunConsole(const std::string &type, const std::string &body,
                      program_test::Options o = {}) {
  o.script = Script(type, body);
  o.timeout_seconds = 30;
  ConsoleRun r;
  r.run = program_test::RunProgram(o);
  r.out = AfterMark(r.run.out);
  return r;
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Expected(const std::string &name) {
  return ReadFile(TLM_SOURCE_DIR "/tests/interface/expected/" + name);
}

// The status block after a presolve of the square fixture.
const char kReadyStatus[] =
    "\nSolver status\n-------------\n"
    "System is ready to solve.\n"
    "Abnormalities -->  NONE\n"
    "# of blocks = 1\n"
    "current block = -1\n"
    "its size = 0\n"
    "# vars/rels solved already = 0\n"
    "Iteration = 0 (this block = 0)\n"
    "CPU time elapsed = T\n"
    "Residual norm in current block = 0\n";

std::string Presolved() { return std::string("Presolving . . .\n") + kReadyStatus; }

// Every listing and action of the console on the square fixture, in one
// session: the table, the refusals of lines and indices, counts, the
// listings before and after a solve, the parameters read back, the solver
// steps with their status, the eligibility of each client and the dump.
TEST(SolverConsoleTest, EveryActionOnASquareSystem) {
  ConsoleRun r = RunConsole("csquare",
                            "solve x\n"
                            "\n"
                            "?\n"
                            "help\n"
                            "Help\n"
                            "count\n"
                            "count in block\n"
                            "\n"
                            "write var\n"
                            "0\n"
                            "write var\n"
                            "99\n"
                            "write vars\n"
                            "write rel\n"
                            "1\n"
                            "toggle suppress rel\n"
                            "write rel\n"
                            "1\n"
                            "write rel\n"
                            "-1\n"
                            "write rels\n"
                            "toggle suppress rel\n"
                            "write obj\n"
                            "output parameters\n"
                            "input parameters\n"
                            "n\n"
                            "f\n"
                            "250\n"
                            "40\n"
                            "1e-11\n"
                            "2e-9\n"
                            "no\n"
                            "Yes\n"
                            "output parameters\n"
                            "output status\n"
                            "eligible solvers\n"
                            "selected solver\n"
                            "count in block\n"
                            "0\n"
                            "count in block\n"
                            "7\n"
                            "write vars in block\n"
                            "0\n"
                            "write rels in block\n"
                            "0\n"
                            "presolve\n"
                            "iterate\n"
                            "resolve\n"
                            "solve\n"
                            "output status\n"
                            "write vars\n"
                            "check dimensions\n"
                            "\n"
                            "dump system\n"
                            "\n"
                            "return\n"
                            "\n"
                            "puts after\n");
  EXPECT_FALSE(r.run.timed_out);
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_EQ(r.out, Expected("console_square.expected")) << r.run.err;
  EXPECT_NE(r.run.err.find("Windows will not update until you leave Solve>.\n"),
            std::string::npos);
}

// The dump into a file holds what the dump to standard output shows, and a
// file that cannot be opened leaves the console going without a dump.
TEST(SolverConsoleTest, DumpIntoAFileOrNowhere) {
  program_test::Options o;
  o.dir = program_test::FreshDir("dump");
  ConsoleRun r = RunConsole("csquare",
                            "solve x\n"
                            "dump system\n"
                            "sq.dump\n"
                            "dump system\n"
                            "no-such-folder/sq.dump\n"
                            "return\n"
                            "\n",
                            o);
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_EQ(r.out, "TrelmoIV% " + Presolved() +
                       "Solver> Target filename [stdout]: "
                       "Solver> Target filename [stdout]: "
                       "Solver> Keep system around for next time? [yes]: TrelmoIV% ");
  EXPECT_EQ(ReadFile(o.dir + "/sq.dump"), Expected("console_square.dump"));
  EXPECT_NE(r.run.err.find("Unable to open no-such-folder/sq.dump for writing.\n"),
            std::string::npos)
      << r.run.err;
}

// The relation listing with the texts suppressed (each label runs into
// the next line, as the console writes it) and with residuals that are not
// numbers; the objective with its text and its value at the current point.
TEST(SolverConsoleTest, FailedResidualsAndTheObjective) {
  const struct {
    const char *type;
    const char *line;
    const char *want;
  } cases[] = {
      {"cbadlog", "write rels",
       "#/block. residual ?included - name\\n   relation\n"
       "  0/  0.            -nan IN - e1"
       "There are 1 relations, 1 included and 0 ignored.\n"},
      {"csquare", "write obj", "Objective: ----NONE---- ( = 0.0)\n"},
      {"cobj", "write obj", "Objective: MINIMIZE a * a ( = 0.25)\n"},
  };
  for (const auto &c : cases) {
    ConsoleRun r = RunConsole(c.type, std::string("solve x\n") + c.line + "\nreturn\n\n");
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    const size_t at = r.out.find("Solver> ");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at), std::string("Solver> ") + c.want +
                                    "Solver> Keep system around for next time? [yes]: "
                                    "TrelmoIV% ")
        << c.type << " " << c.line;
  }
}

// The plot file goes to the home folder (HOME), not to a folder named "~";
// an instance of another type is refused.
TEST(SolverConsoleTest, PlotIntoTheHomeFolder) {
  program_test::Options o;
  const std::string home = program_test::FreshDir("home");
  o.env["HOME"] = home;
  o.dir = program_test::FreshDir("work");
  ConsoleRun r = RunConsole("cplot", "solve x\nplot\n-any\nreturn\n\n", o);
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_NE(r.out.find("Solver> Command line arguments: Plot left in ~/trelmo.plot\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadFile(home + "/trelmo.plot"), "\n\n1 2\n3 4\n");
  struct stat st;
  EXPECT_NE(stat((o.dir + "/~").c_str(), &st), 0);

  r = RunConsole("csquare", "solve x\nplot\nreturn\n\n");
  EXPECT_NE(r.out.find("Solver> Not allowed to plot instance: wrong type.\nSolver> "),
            std::string::npos)
      << r.out;
}

// The console's system is kept between runs unless the user lets it go:
// "bye" then "no" builds and presolves again without asking; "bye" then
// the default keeps it, and the next run asks.
TEST(SolverConsoleTest, KeepingTheSystemBetweenRuns) {
  ConsoleRun r = RunConsole("csquare",
                            "solve x\nbye\nno\n"
                            "solve x\nbye\n\n"
                            "solve x\nn\nquit\ny\n"
                            "solve x\nyes\nreturn\n\n");
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  const std::string leave = "Solver> Keep system around for next time? [yes]: TrelmoIV% ";
  EXPECT_EQ(r.out, "TrelmoIV% " + Presolved() + leave + Presolved() + leave +
                       "Keep previous system? [yes]: " + Presolved() + leave +
                       "Keep previous system? [yes]: " + leave);
}

// Input that ends inside the console leaves it as "return" does (the
// system kept), and the program ends normally.
TEST(SolverConsoleTest, EndOfInputInsideTheConsole) {
  ConsoleRun r = RunConsole("csquare", "solve x\ncount\n");
  EXPECT_FALSE(r.run.timed_out);
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_EQ(r.out, "TrelmoIV% " + Presolved() +
                       "Solver> There are 3 variables and 2 relations.\n"
                       "Solver> Keep system around for next time? [yes]: TrelmoIV% ");
}

// The refusals of solve: a wrong count, no browser instance, and a model
// for which no system can be built (the console is not entered).
TEST(SolverConsoleTest, SolveRefusals) {
  const struct {
    const char *type;
    const char *script;
    const char *out;
    const char *err;
  } cases[] = {
      {"csquare", "list [catch {solve} m] $m\n",
       "TrelmoIV% 1 {solvers available: 0:SLV, 1:MINOS}\n", "call is: solve\n"},
      {"csquare", "list [catch {solve a b} m] $m\n",
       "TrelmoIV% 1 {solvers available: 0:SLV, 1:MINOS}\n", "call is: solve\n"},
      {"csquare", "sim_destroy s\nlist [catch {solve x} m] $m\n",
       "TrelmoIV% Simulation s deleted\nTrelmoIV% 1 {NULL pointer received from "
       "Browser.}\n",
       "Solve called with NULL current instance.\n"},
      {"cempty", "list [catch {solve x} m] $m\n",
       "TrelmoIV% 1 {Bad relations found: solve system not created.}\n",
       "system_build returned NULL.\n"},
  };
  for (const auto &c : cases) {
    ConsoleRun r = RunConsole(c.type, c.script);
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(r.out, std::string(c.out) + "TrelmoIV% ") << c.script;
    EXPECT_NE(r.run.err.find(c.err), std::string::npos) << c.script << r.run.err;
    EXPECT_EQ(r.out.find("Solver>"), std::string::npos);
  }
}

// The simulation of the console's system destroyed between two runs: the
// next run on a new simulation of the same type builds a new system (the
// old one went with its tree), whatever address the new instance has.
TEST(SolverConsoleTest, DestroyedSimulationBetweenRuns) {
  ConsoleRun r = RunConsole("csquare",
                            "solve x\nreturn\n\n"
                            "sim_destroy s\n"
                            "sim_instantiate s csquare\nrootinit s\n"
                            "solve x\nwrite vars\nreturn\nno\n");
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  const std::string leave = "Solver> Keep system around for next time? [yes]: TrelmoIV% ";
  const size_t second = r.out.find(leave) + leave.size();
  EXPECT_EQ(r.out.substr(0, second), "TrelmoIV% " + Presolved() + leave);
  EXPECT_EQ(r.out.find("Keep previous system?"), std::string::npos) << r.out;
  EXPECT_NE(
      r.out.find("Simulation s deleted\nTrelmoIV% 0\nTrelmoIV% TrelmoIV% " + Presolved(),
                 second),
      std::string::npos)
      << r.out;
}

// solve moves the solver instance from the current system's instance to
// the browser's: the next import of the browser's instance builds its own
// system instead of keeping the other instance's.
TEST(SolverConsoleTest, ImportAfterSolveOnAnotherInstanceRebuilds) {
  ConsoleRun r = RunConsole("csquare",
                            "sim_instantiate a cmonitor\n"
                            "slv_import_qlfdid a\n"
                            "solve x\nreturn\n\n"
                            "slv_import_qlfdid s\n");
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  size_t builds = 0;
  for (size_t at = r.run.err.find("Time to build system"); at != std::string::npos;
       at = r.run.err.find("Time to build system", at + 1)) {
    builds++;
  }
  // a's system, the console's for s, then the import's for s
  EXPECT_EQ(builds, 3u) << r.run.err;
  EXPECT_NE(r.out.find("TrelmoIV% Solver instance created.\n"), std::string::npos)
      << r.out;
}

}  // namespace
