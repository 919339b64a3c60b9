// A whole browsing session as a process: the script session.tcl on
// standard input of the text shell, run in the fixture models' folder with
// a fresh home that receives the values file and the plot file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/interface/program_helpers.h"
#include "tests/support/text.h"

namespace {

using program_test::FromFirstPrompt;
using program_test::Options;
using program_test::RunProgram;

// The plot file as gnuplot reads it: the number of points it plots.
std::string GnuplotRecords(const std::string &path) {
  const std::string cmd = "gnuplot -e \"set terminal dumb; stats '" + path +
                          "' nooutput; print STATS_records; plot '" + path +
                          "' with linespoints\" 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "<gnuplot did not start>";
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
  if (pclose(p) != 0) return "<gnuplot failed: " + out + ">";
  return out.substr(0, out.find('\n'));
}

// The session loads the flash plant with a plot, runs specify, browses
// and assigns, changes the display precision, probes, saves and restores
// values through a values file, writes the plot, destroys the simulation
// and shows that the probes, the saved values, the browser and the names
// let it go.
TEST(SessionTest, AWholeBrowsingSession) {
  if (system("command -v gnuplot > /dev/null 2>&1") != 0) {
    FAIL() << "gnuplot is not installed: install the package gnuplot-nox";
  }
  Options o;
  ASSERT_TRUE(
      tlm_test::ReadWholeFile(TLM_SOURCE_DIR "/tests/interface/session.tcl", &o.script));
  o.dir = TLM_SOURCE_DIR "/tests/interface/models";
  const std::string home = program_test::FreshDir("session");
  o.env["HOME"] = home;
  program_test::Run r = RunProgram(o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string want;
  ASSERT_TRUE(tlm_test::ReadWholeFile(
      TLM_SOURCE_DIR "/tests/interface/expected/session.expected", &want));
  EXPECT_EQ(FromFirstPrompt(r.out), want);
  EXPECT_EQ(r.err.find("Tlm-"), std::string::npos) << r.err;
  // the three points of the curve
  EXPECT_EQ(GnuplotRecords(home + "/plot.dat"), "3");
}

}  // namespace
