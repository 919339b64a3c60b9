// The incidence plot in console mode, under a virtual X server: the
// program's shell prints the result of each command on standard output.
#include <gtest/gtest.h>

#include <string>

#include "tests/interface/mtx_plot_texts.h"
#include "tests/interface/program_helpers.h"

namespace {

program_test::Options UnderX(const std::string &script) {
  program_test::Options o = program_test::UnderX(script);
  o.timeout_seconds = 60;
  return o;
}

// The lines after the mark the script gives as a result.
std::string AfterMark(const std::string &out) {
  const std::string mark = "<<plot>>\n";
  const size_t at = out.find(mark);
  return at == std::string::npos ? "<no mark in: " + out + ">"
                                 : out.substr(at + mark.size());
}

// The presolved plot fixture: the solver relations are r1: a + b = 3
// (included, a fixed), r3: b = 2 p (p a constant) and r2: b + c = 1
// (excluded), the variables b, c, a. With sf 5 at (10, 20) the included
// relations take rows 0 and 1 from the top and the excluded one row 2 from
// the bottom; b, c and a take columns 0, 1 and 2. A fixed variable in an
// included relation draws tlm_sq_c5, free ones tlm_sq_5, and in the
// excluded relation tlm_sq_h5.
TEST(MtxPlotConsoleTest, DrawsTheIncidencesAndFillsTheArrays) {
  const std::string items =
      "set l {}; foreach i [.c find all] {lappend l [list [.c coords $i] [.c itemcget $i "
      "-bitmap] [.c itemcget $i -foreground] [.c itemcget $i -background] [.c itemcget "
      "$i "
      "-anchor]]}; set l\n";
  const std::string arrays =
      "set l {}; foreach a {ra ca va ea} {lappend l $a [lsort -stride 2 -dictionary "
      "[array "
      "get $a]]}; set l\n";
  program_test::Options o = UnderX(
      "librread {" TLM_SOURCE_DIR
      "/tests/interface/models/console.tlm}\n"
      "sim_instantiate s cincidence\n"
      "canvas .c\n"
      "list [catch {mtx_gui_plot_incidence 5 10 20 .c black white ra ca va ea} m] $m\n"
      "slv_import_qlfdid s\n"
      "slv_presolve\n"
      "set mark <<plot>>\n"
      "list [catch {mtx_gui_plot_incidence 5 10 20 .c black white ra ca va ea} m] $m\n" +
      items + arrays +
      // refused before anything is drawn
      ".c delete all\n"
      "list [catch {mtx_gui_plot_incidence 0 10 20 .c black white ra ca va ea} m] $m\n"
      "list [catch {mtx_gui_plot_incidence 15 10 20 .c black white ra ca va ea} m] $m\n"
      "list [catch {mtx_gui_plot_incidence 5 x 20 .c black white ra ca va ea} m] $m\n"
      "list [catch {mtx_gui_plot_incidence 5 10 20 .nowin black white ra ca va ea} m] "
      "$m\n"
      "list [catch {mtx_gui_plot_incidence 5 10 20 .c black white ra ca va} m] $m\n"
      ".c find all\n"
      // a colour that holds a command is one word: nothing runs
      "list [catch {mtx_gui_plot_incidence 5 10 20 .c {[set ::injected 1]red} white ra "
      "ca "
      "va ea} m] $m [info exists ::injected]\n"
      "set mark <<messages>>\n"
      "console eval {.console get 1.0 end}\n"
      "destroy .\n");
  program_test::Run r = program_test::RunProgram(o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string refused = "1 {Error in args to mtx_gui_plot_incidence}\n";
  const std::string out = AfterMark(r.out);
  EXPECT_EQ(
      out.substr(0, out.find("<<messages>>") + 13),
      "0 {}\n"
      "{{20.0 20.0} tlm_sq_c5 black white nw} {{10.0 20.0} tlm_sq_5 black white nw} "
      "{{10.0 25.0} tlm_sq_5 black white nw} {{10.0 30.0} tlm_sq_h5 black white nw} "
      "{{15.0 30.0} tlm_sq_h5 black white nw}\n"
      "ra {0 0 1 1 2 2 num 3} ca {0 0 1 1 2 2 num 3} va {0 0 1 1 2 2 num 3} "
      "ea {0 0 1 1 2 2 num 3}\n" +
          refused + refused + refused + refused + refused +
          "1 {unknown color name \"[set ::injected 1]red\"} 0\n" + "<<messages>>\n")
      << r.err;
  // The messages went to the Tk console's error stream.
  const std::string err = r.out.substr(r.out.find("<<messages>>"));
  EXPECT_NE(err.find("mtx_gui_plot_incidence: called without slv sys\n"),
            std::string::npos);
  EXPECT_NE(err.find("mtx_gui_plot_incidence: illegal sf given!\n" +
                     std::string(mtx_plot_test::kUsage)),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("mtx_gui_plot_incidence: illegal xoff given!\n"), std::string::npos);
  EXPECT_NE(err.find("mtx_gui_plot_incidence: illegal cname given!\n"),
            std::string::npos);
  EXPECT_NE(
      err.find("Error plotting x20 y20 with:\n.c create bitmap 20 20 -bitmap tlm_sq_c5 "
               "-anchor nw -background white -foreground {[set ::injected 1]red}\n"),
      std::string::npos)
      << err;
}

}  // namespace
