// The incidence plot and mtxhelp in-process: the test program runs in text
// mode, where the plot answers as without a main window and never calls
// Tk; the plot data of a system whose incident variable lacks the
// solver-variable flag.
#include <gtest/gtest.h>

#include <string>

#include "interface/mtx_plot.h"
#include "interface/solver_state.h"
#include "solver/slv_system.h"
#include "solver/slv_var.h"
#include "tests/interface/interp_helpers.h"
#include "tests/interface/mtx_plot_texts.h"

namespace {

using interface_test::Err;
using interface_test::Ok;

class MtxPlotTest : public interface_test::SimulationTest {
 protected:
  // The answer and what went to standard error.
  interface_test::Answer RunErr(const std::string &script, std::string *err) {
    ::testing::internal::CaptureStderr();
    interface_test::Answer a;
    std::string messages = Quiet([&] { a = Run(script); });
    fflush(stderr);
    *err = ::testing::internal::GetCapturedStderr() + messages;
    return a;
  }
};

using mtx_plot_test::kUsage;

TEST_F(MtxPlotTest, HelpLists) {
  const struct {
    const char *command;
    interface_test::Answer answer;
    const char *err;
  } cases[] = {
      {"mtxhelp", Ok("mtx_gui_plot_incidence mtxhelp"), ""},
      {"mtxhelp s", Ok(""), "mtx_gui_plot_incidence \nmtxhelp                \n\n"},
      {"mtxhelp l", Ok(""),
       "mtx_gui_plot_incidence set TCL array/Tk canvas info\n"
       "mtxhelp                show this list\n\n"},
      {"mtxhelp s l", Err("Too many args to mtxhelp. Want 0 or 1 args"),
       "call is: mtxhelp [s,l] \n"},
  };
  for (const auto &c : cases) {
    std::string err;
    EXPECT_EQ(RunErr(c.command, &err), c.answer) << c.command;
    EXPECT_EQ(err, c.err) << c.command;
  }
}

// The argument checks in their order; in text mode the main window check
// answers "root window gone!" for arguments that are otherwise good.
TEST_F(MtxPlotTest, ArgumentRefusalsInTextMode) {
  const struct {
    const char *args;
    const char *message;
  } cases[] = {
      {"5 10 20 .c black white ra ca va", ""},
      {"0 10 20 .c black white ra ca va ea",
       "mtx_gui_plot_incidence: illegal sf given!\n"},
      {"15 10 20 .c black white ra ca va ea",
       "mtx_gui_plot_incidence: illegal sf given!\n"},
      {"5 x 20 .c black white ra ca va ea",
       "mtx_gui_plot_incidence: illegal xoff given!\n"},
      {"5 10 y .c black white ra ca va ea",
       "mtx_gui_plot_incidence: illegal yoff given!\n"},
      {"5 10 20 .c black white ra ca va ea",
       "mtx_gui_plot_incidence: root window gone!\n"},
  };
  for (const auto &c : cases) {
    std::string err;
    EXPECT_EQ(RunErr(std::string("mtx_gui_plot_incidence ") + c.args, &err),
              Err("Error in args to mtx_gui_plot_incidence"))
        << c.args;
    EXPECT_EQ(err, std::string(c.message) + kUsage) << c.args;
  }
  EXPECT_EQ(Run("info exists ra"), Ok("0"));
}

// A variable record without the solver-variable flag that is incident and
// active takes no column: the column array holds exactly the counted
// columns, and the variable's column is -1.
TEST_F(MtxPlotTest, PlotDataSkipsAVariableWithoutTheSolverVariableFlag) {
  ASSERT_EQ(RunQuiet("librread {" TLM_INTERFACE_MODELS "/console.tlm}").code, TCL_OK);
  ASSERT_EQ(RunQuiet("sim_instantiate s cincidence").code, TCL_OK);
  ASSERT_EQ(RunQuiet("slv_import_qlfdid s").code, TCL_OK);
  ASSERT_EQ(RunQuiet("slv_presolve").code, TCL_OK);
  slv_system_t sys = Tlm_SolvCurrentSystem();
  ASSERT_NE(sys, nullptr);
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  const int32_t n = slv_get_num_solvers_vars(sys);
  ASSERT_EQ(n, 3);
  var_set_flagbit(vars[0], VAR_SVAR, 0);
  ASSERT_NE(var_flagbit(vars[0], VAR_INCIDENT | VAR_ACTIVE), 0u);
  Tlm_PlotData pd;
  ASSERT_EQ(Fill_GPI_Plot_Data(&pd, sys), 0);
  EXPECT_EQ(pd.cols, 2);
  EXPECT_EQ(pd.plotted_cols, 2);
  EXPECT_EQ(pd.variables, 3);
  EXPECT_EQ(pd.var_to_col[0], -1);
  EXPECT_EQ(pd.var_to_col[1], 0);
  EXPECT_EQ(pd.var_to_col[2], 1);
  EXPECT_EQ(pd.col_to_var[0], 1);
  EXPECT_EQ(pd.col_to_var[1], 2);
  EXPECT_EQ(pd.alloc_bits, 0x1F);
  Free_GPI_Plot_Data(&pd);
  EXPECT_EQ(pd.alloc_bits, 0);
  var_set_flagbit(vars[0], VAR_SVAR, 1);
}

}  // namespace
