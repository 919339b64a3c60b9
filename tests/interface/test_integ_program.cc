// The integrator through the whole stack, tlmopt4 as a process with a
// script on standard input: the index checks and the prompts answered on
// the lines after the command, and the example problems integrated from
// the shell with their logs read back.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/interface/program_helpers.h"

namespace {

using program_test::Options;
using program_test::RunProgram;

// The start of every script: the example problem solved with DIZor.
std::string Solved(const std::string &type) {
  // The solver is chosen by its position in the list of available ones, so the script does not
  // depend on a fixed number. The text ends with a newline, so callers can append further commands
  // directly.
  return "librread ode_problems.tlm\n"
         "sim_instantiate s " +
         type +
         "\n"
         "slv_import_qlfdid s\n"
         "slv_select_solver [lsearch [slv_available] DIZor]\n"
         "slv_presolve\n"
         "slv_solve\n";
}

// Runs one script in a fresh process. A time-out or a nonzero exit status is recorded as a
// failure, but the output is still returned, so the caller's checks run as well.
program_test::Run Shell(const std::string &script, int timeout = 120) {
  Options o;
  o.script = script;
  o.timeout_seconds = timeout;
  program_test::Run r = RunProgram(o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  return r;
}

// The text between the marker lines "<<k" and "<<k+1" (or the end).
std::string Section(const std::string &text, int k) {
  // The newline is part of the marker, so that "<<1" is not found at the front of "<<10".
  const std::string open = "<<" + std::to_string(k) + "\n";
  const std::string close = "<<" + std::to_string(k + 1) + "\n";
  size_t a = text.find(open);
  // A visible text is returned, not an empty one, because many cases expect empty error output and
  // would pass without their marker.
  if (a == std::string::npos) return "<missing section>";
  a += open.size();
  size_t b = text.find(close, a);
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

TEST(IntegProgramTest, TheIndexChecksAndPromptsOverSampleListsOfEveryLength) {
  // The second index of out and err is the position of the sample list in lists, so the three
  // entries must stay in that order.
  struct Case {
    const char *setup;   // the options after -engine BLSODE, then answer lines
    const char *out[3];  // standard output for 0, 2 and 4 samples ("RUN": a run)
    const char *err[3];  // standard error for the same
  };
  const char *finish_before =
      "ERROR: Finish point <= start point OR start point >= finish point.\n"
      "       Start point = 2\n       finish point = 2\n";
  const char *finish_before0 =
      "ERROR: Finish point <= start point OR start point >= finish point.\n"
      "       Start point = 0\n       finish point = 0\n";
  // With an empty list the upper limits on given indices do not stop the run: "-i0 1 -i1 4" gets
  // past the index checks and ends with this text. A finish that is not after the start is still
  // refused first.
  const char *no_end =
      "\nIntegration will not be performed.\nThe system has no end sample time "
      "defined.\n";
  // The text before the first newline is the options, and the rest is typed at the prompts. "-i0
  // 0\n1\n3" lacks i1, so both indices are asked for. With two samples the answer 1 is refused at
  // once, and the unread 3 is then taken by the shell as a command. In "\nx\n2" there are no
  // options, x counts as 0, and the run goes from x[0] to x[2].
  const Case cases[] = {
      {"-i0 2 -i1 2",
       {"@", "@", "@"},
       {finish_before,
        "ERROR: Start point < 0 OR start point >= 1.\n       Start point = 2\n",
        finish_before}},
      {"-i0 0 -i1 1", {"@", "RUN", "RUN"}, {no_end, "", ""}},
      {"-i0 1 -i1 4",
       {"@", "@", "@"},
       {no_end, "ERROR: Start point < 0 OR start point >= 1.\n       Start point = 1\n",
        "ERROR: finish point < 0 OR finish point > 3.\n       finish point = 4\n"}},
      {"-i0 3 -i1 1",
       {"integrate_setup: index i1 invalid\n", "integrate_setup: index i1 invalid\n",
        "integrate_setup: index i1 invalid\n"},
       {"", "", ""}},
      {"-i0 0\n1\n3",
       {"An integration interval had been defined from x[0] to x[-1].\n"
        "Enter start index: Enter finish index: @",
        "An integration interval had been defined from x[0] to x[1].\n"
        "Enter start index: @invalid command name \"3\"\n",
        "RUN"},
       {no_end, "ERROR: Start point < 0 OR start point >= 1.\n", ""}},
      {"\n\n",
       {"An integration interval had been defined from x[0] to x[-1].\n"
        "Enter start index: Enter finish index: @",
        "An integration interval had been defined from x[0] to x[1].\n"
        "Enter start index: Enter finish index: @",
        "An integration interval had been defined from x[0] to x[3].\n"
        "Enter start index: Enter finish index: @"},
       {finish_before0, finish_before0, finish_before0}},
      {"\n-1",
       {"An integration interval had been defined from x[0] to x[-1].\n"
        "Enter start index: @",
        "An integration interval had been defined from x[0] to x[1].\n"
        "Enter start index: @",
        "An integration interval had been defined from x[0] to x[3].\n"
        "Enter start index: @"},
       {"ERROR: Start point < 0 OR start point >= -1.\n",
        "ERROR: Start point < 0 OR start point >= 1.\n",
        "ERROR: Start point < 0 OR start point >= 3.\n"}},
      {"\nx\n2",
       {"An integration interval had been defined from x[0] to x[-1].\n"
        "Enter start index: Enter finish index: @",
        "An integration interval had been defined from x[0] to x[1].\n"
        "Enter start index: Enter finish index: @",
        "RUN"},
       {no_end, "ERROR: finish point < 0 OR finish point > 1.\n       finish point = 2\n",
        ""}},
  };
  // a list of one sample cannot be given by the command (the in-process
  // tests have it)
  const char *lists[] = {"", "{} 0 0.4", "{} 0 0.4 4 40"};
  for (int l = 0; l < 3; ++l) {
    SCOPED_TRACE(std::string("samples ") + lists[l]);
    std::string script = Solved("robertson");
    int k = 0;
    for (const Case &c : cases) {
      // The same marker goes to both streams, so that a case's output and its error text can be
      // cut out separately and matched by number.
      script +=
          "puts <<" + std::to_string(k) + "; puts stderr <<" + std::to_string(k) + "\n";
      // An earlier case may have integrated the model, so its values are set again before the next
      // one.
      script += "brow_runmethod -method default_self -qlfdid s\n";
      // The list is given anew for each case, because a run overwrites samples.
      script += std::string("integrate_set_samples ") + lists[l] + "\n";
      std::string setup = c.setup;
      std::string options = setup.substr(0, setup.find('\n'));
      std::string answers = setup.find('\n') == std::string::npos
                                ? ""
                                : setup.substr(setup.find('\n') + 1) + "\n";
      // catch puts the return code and the result on a line of their own: "0 0" for a run or a
      // refused run, "1" and the message for a bad option. The answers must follow at once, since
      // the prompts read from the same input as the script.
      script += "puts \"\\n[catch {integrate_setup -engine BLSODE " + options +
                "} r] $r\"\n" + answers;
      ++k;
    }
    // A closing marker ends the last case's section, so that what the shell prints on leaving is
    // not counted in it.
    script +=
        "puts <<" + std::to_string(k) + "; puts stderr <<" + std::to_string(k) + "\n";
    program_test::Run r = Shell(script);
    k = 0;
    for (const Case &c : cases) {
      SCOPED_TRACE(c.setup);
      std::string out = Section(r.out, k);
      std::string err = Section(r.err, k);
      // the shell's prompt before the next command
      const std::string prompts = "TrelmoIV% ";
      // Prompts can stand anywhere in the section, also between the output of two commands, so all
      // of them are cut out before the comparison.
      std::string plain;
      for (size_t at = 0; at < out.size();) {
        size_t p = out.find(prompts, at);
        if (p == std::string::npos) {
          plain += out.substr(at);
          break;
        }
        plain += out.substr(at, p - at);
        at = p + prompts.size();
      }
      // The figures of a real run are not compared here; it is enough that it finished and that
      // the command answered 0.
      if (std::string(c.out[l]) == "RUN") {
        EXPECT_NE(plain.find("blsode done.\n"), std::string::npos) << plain;
        EXPECT_NE(plain.find("\n0 0\n"), std::string::npos) << plain;
      } else {
        // what the command printed, then its answer ("@": "0 0" after a
        // refused run), or "1" and the text of a refused option
        std::string want = c.out[l];
        if (want.rfind("integrate_setup:", 0) == 0) want = "\n1 " + want;
        // The answer goes in where the "@" stands and not at the end, because an unread prompt
        // answer can produce shell output after it.
        const size_t answer = want.find('@');
        if (answer != std::string::npos) want.replace(answer, 1, "\n0 0\n");
        EXPECT_EQ(plain, want);
      }
      // The error text is compared in full, so a run that succeeds must leave it empty.
      EXPECT_EQ(err, c.err[l]);
      ++k;
    }
  }
}

// The data lines of a variable-format log (those after the rule line of
// the last data set), each as its numbers.
std::vector<std::vector<double>> DataLines(const std::string &log) {
  std::vector<std::vector<double>> lines;
  std::istringstream in(log);
  std::string line;
  bool data = false;
  while (std::getline(in, line)) {
    // A new data set drops the lines gathered so far and switches reading off until its own rule
    // line, so its header is not taken for data.
    if (line.rfind("DATASET ", 0) == 0) {
      lines.clear();
      data = false;
    } else if (line.rfind("\t---", 0) == 0) {
      data = true;
    } else if (data) {
      // Reading stops at the first field that is not a number. The first entry is the independent
      // variable and the rest are the logged values.
      std::vector<double> v;
      std::istringstream fields(line);
      double x;
      while (fields >> x) v.push_back(x);
      lines.push_back(v);
    }
  }
  return lines;
}

double WeightedError(const std::vector<double> &y, const std::vector<double> &ref) {
  // For the first hires reference, 7.37e-4, the divisor is about 8.4e-10, so that problem's bound
  // of 30 allows an error of about 2.5e-8.
  double worst = 0.0;
  for (size_t i = 0; i < ref.size(); i++) {
    const double e = std::fabs(y[i] - ref[i]) / (1e-6 * std::fabs(ref[i]) + 1e-10);
    if (!(e <= worst)) worst = e;
  }
  return worst;
}

std::string FileText(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  // A file that cannot be opened gives an empty text. DataLines then finds no lines, and the size
  // check in the test fails.
  s << in.rdbuf();
  return s.str();
}

TEST(IntegProgramTest, TheExampleProblemsIntegrateFromTheShellAsInTheCore) {
  struct Case {
    const char *type;
    const char *samples;
    int i1;
    int steps, nfe, nje;
    std::vector<double> ref;  // the final states (empty: not checked)
    double bound;
  } cases[] = {
      {"robertson",
       "0 4e10",
       1,
       783,
       1051,
       119,
       {5.2083451772503774e-08, 2.0833381781059103e-13, 9.9999994791635327e-01},
       1.0},
      {"robertson",
       "0 0.4 4 40 400 4000 4e4 4e5 4e6 4e7 4e8 4e9 4e10",
       12,
       796,
       1080,
       125,
       {5.2083451772503774e-08, 2.0833381781059103e-13, 9.9999994791635327e-01},
       1.0},
      {"hires",
       "0 321.8122",
       1,
       431,
       612,
       60,
       {7.3713125733256685e-04, 1.4424857263161851e-04, 5.8887297409675752e-05,
        1.1756513432831491e-03, 2.3863561988313308e-03, 6.2389682527427964e-03,
        2.8499983951857689e-03, 2.8500016048142308e-03},
       30.0},
      {"vdp1000",
       "0 3000",
       1,
       2394,
       3249,
       307,
       {-1.5106069366401624e+00, 1.1783800009383821e-03},
       60.0},
      {"vdpol",
       "0 2",
       1,
       1570,
       2165,
       221,
       {1.7061677321704829e+00, -8.9280970102479751e-01},
       30.0},
      {"brusselator_50", "0 10", 1, 237, 288, 23, {}, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " to sample " + std::to_string(c.i1));
    const std::string dir = program_test::FreshDir("accept");
    // The precision is raised before the run, because the final states are read back from the log
    // and compared with weights near 1e-6.
    program_test::Run r = Shell(
        Solved(c.type) + "u_setprec 16\n" + "integrate_set_samples {} " + c.samples +
        "\n" + "integrate_set_y_file {" + dir + "/y.log}\n" + "integrate_set_obs_file {" +
        dir + "/obs.log}\n" + "integrate_setup -engine BLSODE -i0 0 -i1 " +
        std::to_string(c.i1) + " -moststeps 10000000\n");
    int steps = -1, nfe = -1, nje = -1;
    size_t at = r.out.find("Number of steps taken: ");
    ASSERT_NE(at, std::string::npos) << r.out << r.err;
    // A result of 3 means that all three figures were read; with fewer, the test stops before the
    // counts are compared.
    ASSERT_EQ(sscanf(r.out.c_str() + at,
                     "Number of steps taken: %d\nNumber of function evaluations: %d\n"
                     "Number of Jacobian evaluations: %d\n",
                     &steps, &nfe, &nje),
              3);
    printf("%s to sample %d: %d %d %d (core %d %d %d)\n", c.type, c.i1, steps, nfe, nje,
           c.steps, c.nfe, c.nje);
    EXPECT_LE(std::abs(steps - c.steps), 0.1 * c.steps);
    EXPECT_LE(std::abs(nfe - c.nfe), 0.1 * c.nfe);
    EXPECT_LE(std::abs(nje - c.nje), 0.1 * c.nje);
    std::vector<std::vector<double>> y = DataLines(FileText(dir + "/y.log"));
    // The log has one line for the start and one per interval, so a run to sample 12 gives 13
    // lines.
    ASSERT_EQ(y.size(), static_cast<size_t>(c.i1) + 1);
    if (!c.ref.empty()) {
      // The first column is the independent variable and is dropped, which lines the states up
      // with ref.
      std::vector<double> last(y.back().begin() + 1, y.back().end());
      EXPECT_LE(WeightedError(last, c.ref), c.bound);
    }
    if (std::string(c.type) == "robertson") {
      // obs_id 1, 2, 3 are the states y[2], y[3], y[1]: one line per sample
      std::vector<std::vector<double>> obs = DataLines(FileText(dir + "/obs.log"));
      ASSERT_EQ(obs.size(), y.size());
      for (size_t k = 0; k < y.size(); ++k) {
        ASSERT_EQ(obs[k].size(), 4u);
        // Column 0 is the independent variable in both logs, so y[k][2] is the state y[2]. Both
        // files hold the same values printed in the same way, so exact equality is expected.
        EXPECT_EQ(obs[k], (std::vector<double>{y[k][0], y[k][2], y[k][3], y[k][1]}));
      }
    }
  }
}

}  // namespace
