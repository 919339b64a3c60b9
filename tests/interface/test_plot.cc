// Plot files through b_prepplotfile on the plots of the simulation q:
// the three formats byte for byte, the parts a plot may lack, the format
// words, and the gnuplot form read by gnuplot itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "interface/plot.h"
#include "tests/interface/queries_fixture.h"

namespace {

using interface_test::Err;
using interface_test::Ok;

class PlotTest : public interface_test::QueriesTest {
 protected:
  void SetUp() override {
    QueriesTest::SetUp();
    const char *assignments[] = {
        "{q.sp.title} Flow",
        "{q.sp.XLabel} time",
        "{q.sp.YLabel} rate",
        "{q.sp.Xlog} FALSE",
        "{q.sp.Ylog} TRUE",
        "{q.sp.Xlow} 0",
        "{q.sp.Xhigh} 10",
        "{q.sp.Ylow} 0.5",
        "{q.sp.Yhigh} 100",
        "{q.sp.curve['hot'].legend} {Hot side}",
        "{q.sp.curve['hot'].pnt[1].x} 1",
        "{q.sp.curve['hot'].pnt[1].y} 2",
        "{q.sp.curve['hot'].pnt[2].x} 2",
        "{q.sp.curve['hot'].pnt[2].y} 4.5",
        "{q.sp.curve['hot'].pnt[3].x} 3",
        "{q.sp.curve['cold'].pnt[1].x} 0.25",
        "{q.sp.curve['cold'].pnt[1].y} -1",
        "{q.sp.curve['cold'].pnt[2].x} 8",
        "{q.sp.curve['cold'].pnt[2].y} 1e-3",
        "{q.ip.curve[1].pnt[1].x} 5",
        "{q.ip.curve[1].pnt[1].y} 6",
        "{q.ip.curve[1].legend} only",
        "{q.bare.curve[1].pnt[1].x} 7",
        "{q.bare.curve[1].pnt[1].y} 8",
        "{q.flat.curve.pnt[1].x} 1",
        "{q.flat.curve.pnt[1].y} 1",
    };
    for (const char *a : assignments) {
      ASSERT_EQ(RunQuiet(std::string("qassgn3 ") + a), Ok("")) << a;
    }
  }
  // Writes the plot of the named instance with the format word (none
  // when empty) and gives the file's text.
  std::string Plot(const std::string &inst, const std::string &form) {
    g_search_inst = At(inst);
    const std::string path = File("plot.dat");
    remove(path.c_str());
    auto a = RunQuiet("b_prepplotfile search " + path + (form.empty() ? "" : " " + form));
    EXPECT_EQ(a, Ok("")) << inst << " " << form;
    return Slurp(path);
  }
};

TEST_F(PlotTest, FilesInEveryFormat) {
  struct Case {
    const char *inst;
    const char *form;
    const char *expected;
  } cases[] = {
      {"q.sp", "plain_plot", "plot_symbol.plain"},
      {"q.sp", "", "plot_symbol.plain"},
      {"q.sp", "gnu_plot", "plot_symbol.gnu"},
      {"q.sp", "xgraph_plot", "plot_symbol.xgraph"},
      {"q.ip", "xgraph_plot", "plot_integer.xgraph"},
      {"q.spm", "gnu_plot", "plot_unassigned.gnu"},
      {"q.bare", "xgraph_plot", "plot_bare.xgraph"},
      {"q.flat", "xgraph_plot", "plot_flat.xgraph"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Plot(c.inst, c.form), Expected(c.expected)) << c.inst << " " << c.form;
  }
}

TEST_F(PlotTest, FormatWords) {
  struct Case {
    const char *args;
    int format;
  } cases[] = {
      {"plain_plot", 0},  {"gnu_plot", 1},     {"gnu", 1},
      {"xgraph_plot", 2}, {"xgrap", 2},        {"other", 0},
      {"gnu_plot", 1},    {"plain_plot x", 1}, /* four arguments keep the format */
      {"xgraph_plot", 2}, {"gnu x", 2},        {"", 0}, /* two arguments: plain */
  };
  for (const auto &c : cases) {
    g_search_inst = At("q.sp");
    EXPECT_EQ(RunQuiet("b_prepplotfile search " + File("f") + " " + c.args), Ok(""))
        << c.args;
    EXPECT_EQ(g_plot_format, c.format) << c.args;
  }
}

TEST_F(PlotTest, Refusals) {
  g_search_inst = At("q.sp");
  std::string messages;
  const std::string bad = dir_ + "/no/such/folder/p.dat";
  EXPECT_EQ(RunQuiet("b_prepplotfile search " + bad, &messages), Ok(""));
  EXPECT_EQ(messages, "ERROR: plot_prepare_file: Cannot open " + bad + " for writing.\n");
  const auto usage = Err("wrong # args : Usage \"b_prepplotfile\" inst filename type");
  EXPECT_EQ(Run("b_prepplotfile search"), usage);
  EXPECT_EQ(Run("b_prepplotfile search f a b c"), usage);
  EXPECT_EQ(Run("b_prepplotfile other f"), Err("invalid args to b_prepplotfile"));
  g_search_inst = nullptr;
  EXPECT_EQ(Run("b_prepplotfile search f"), Err("NULL Instance -- Nothing to plot"));
}

// The gnuplot form of the two-curve plot as gnuplot reads it: every point
// with both coordinates is a record.
TEST_F(PlotTest, GnuplotReadsTheGnuplotForm) {
  if (system("command -v gnuplot > /dev/null 2>&1") != 0) {
    FAIL() << "gnuplot is not installed: install the package gnuplot-nox";
  }
  Plot("q.sp", "gnu_plot");
  const std::string path = File("plot.dat");
  const std::string cmd = "gnuplot -e \"set terminal dumb; stats '" + path +
                          "' nooutput; print STATS_records; plot '" + path +
                          "' with linespoints\" 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
  const int status = pclose(p);
  EXPECT_EQ(status, 0) << out;
  /* hot has two complete points, cold two */
  EXPECT_EQ(out.substr(0, 2), "4\n") << out;
}

}  // namespace
