// The line console in-process, for what needs a client of the tests' own:
// the command fake, whose run slots raise SIGFPE while its switch is set.
// The console's lines come from a file channel given to the line readers.
#include <gtest/gtest.h>
#include <tcl.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "interface/solver_state.h"
#include "tests/interface/interp_helpers.h"
#include "tests/solver/client_helpers.h"
#include "utilities/readln.h"
#include "utilities/signals.h"

namespace {

using interface_test::Ok;

class SolverConsoleTrapTest : public interface_test::SimulationTest {
 protected:
  void SetUp() override {
    SimulationTest::SetUp();
    fake_ = slv_test::RegisterCommandFake();
    ASSERT_GE(fake_, 0);
    ASSERT_EQ(RunQuiet("librread {" TLM_INTERFACE_MODELS "/console.tlm}").code, TCL_OK);
    ASSERT_EQ(RunQuiet("sim_instantiate s csquare").code, TCL_OK);
    ASSERT_EQ(RunQuiet("rootinit s").code, TCL_OK);
  }
  void TearDown() override {
    Tlm_ReadlnSetChannel(nullptr);
    if (input_ != nullptr) Tcl_Close(nullptr, input_);
    slv_test::g_command_fake.raise_fpe = false;
    SimulationTest::TearDown();
  }
  // Runs solve with the lines on the console's input; standard output and
  // the messages.
  interface_test::Answer Solve(const std::string &lines, std::string *out,
                               std::string *messages) {
    const std::string path = ::testing::TempDir() + "/console_trap_input.txt";
    {
      std::ofstream f(path);
      f << lines;
    }
    input_ = Tcl_OpenFileChannel(nullptr, path.c_str(), "r", 0);
    EXPECT_NE(input_, nullptr);
    Tlm_ReadlnSetChannel(input_);
    interface_test::Answer a;
    ::testing::internal::CaptureStdout();
    *messages = Quiet([&] { a = Run("solve x"); });
    fflush(stdout);
    *out = ::testing::internal::GetCapturedStdout();
    return a;
  }

  int32_t fake_ = -1;
  Tcl_Channel input_ = nullptr;
};

// With the trap on, a floating-point exception in the client's presolve
// and solve returns to the console, which says so, reports the status and
// goes on; "return" then leaves it normally.
TEST_F(SolverConsoleTrapTest, TrapInARunStepReturnsToTheConsole) {
  ASSERT_EQ(Run("slv_trapfp"), Ok(""));
  const int depth = Tlm_SignalStackDepth(SIGFPE);
  slv_test::g_command_fake.raise_fpe = true;
  std::string out, messages;
  const std::string which = std::to_string(fake_);
  interface_test::Answer a = Solve(
      "select solver\n" + which + "\npresolve\nsolve\nselected solver\nreturn\nno\n",
      &out, &messages);
  EXPECT_EQ(a, Ok(""));
  EXPECT_EQ(slv_test::g_command_fake.presolves, 1);
  EXPECT_EQ(slv_test::g_command_fake.solves, 1);
  const std::string trapped =
      "Tlm_SignalTrap: SIGFPE caught\nFloating point exception in the console.\n";
  const size_t first = messages.find(trapped);
  ASSERT_NE(first, std::string::npos) << messages;
  EXPECT_NE(messages.find(trapped, first + 1), std::string::npos) << messages;
  // each run step is followed by the status, the fake's trapped before it
  // made the system ready
  const std::string status =
      "\nSolver status\n-------------\nSystem is not ready to solve.\nAbnormalities -->  "
      "NONE\n";
  const size_t prompt = out.find("Which solver? [0]: Solver> " + status);
  EXPECT_NE(prompt, std::string::npos) << out;
  EXPECT_NE(out.find("Solver> " + status, prompt + 1), std::string::npos) << out;
  EXPECT_NE(out.find("Solver> Selected solver is " + which + " (FakeCmd).\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Solver> Keep system around for next time? [yes]: "),
            std::string::npos);
  EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), depth);
  EXPECT_EQ(Run("slv_untrapfp"), Ok(""));
}

}  // namespace
