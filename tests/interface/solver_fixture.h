// Shared by the tests of the solver commands: a simulation test with the
// built-in clients and the command fake registered, the solver fixture
// models and the nonlinear problems at hand, both standard streams
// captured around a script, and the signal stacks, the halt flag and the
// interrupt flags put back after each test.
#ifndef TLM_TESTS_INTERFACE_SOLVER_FIXTURE_H
#define TLM_TESTS_INTERFACE_SOLVER_FIXTURE_H

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "compiler/instance_value.h"
#include "compiler/interp_frame.h"
#include "interface/script.h"
#include "interface/solver_state.h"
#include "solver/slv_client.h"
#include "solver/slv_system.h"
#include "tests/interface/interp_helpers.h"
#include "tests/solver/client_helpers.h"
#include "utilities/signals.h"

namespace interface_test {

class SolverTest : public SimulationTest {
 protected:
  void SetUp() override {
    SimulationTest::SetUp();
    fake_ = slv_test::RegisterCommandFake();
    ASSERT_GE(fake_, 2);
    fpe_depth_ = Tlm_SignalStackDepth(SIGFPE);
    int_depth_ = Tlm_SignalStackDepth(SIGINT);
    g_slv_halt_flag = 0;
  }
  void TearDown() override {
    slv_test::g_command_fake.raise_fpe = false;
    while (Tlm_SignalStackDepth(SIGFPE) > fpe_depth_)
      Tlm_SignalHandlerPop(SIGFPE, nullptr);
    while (Tlm_SignalStackDepth(SIGINT) > int_depth_)
      Tlm_SignalHandlerPop(SIGINT, nullptr);
    Tlm_SignalRecover(1);
    g_slv_halt_flag = 0;
    g_script_interrupt = 0;
    SetProcUserInterrupt(0);
    SimulationTest::TearDown();
    EXPECT_EQ(g_solvsys_cur, nullptr);
    EXPECT_EQ(slv_test::g_command_fake.live_tokens, 0);
  }
  // Loads the solver fixture models (once per test).
  void LoadSolve() { ASSERT_EQ(Load("solve.tlm"), "solve.tlm<0>"); }
  // Loads the nonlinear problems of the examples.
  void LoadProblems() {
    std::string module;
    Quiet([&] {
      module = Run("librread {" TLM_MODELS_DIR "/examples/nl_problems.tlm}").result;
    });
    ASSERT_EQ(module, "nl_problems.tlm<0>");
  }
  // Instantiates type as name and imports it: the import's answer.
  Answer Import(const std::string &type, const std::string &name) {
    EXPECT_EQ(RunQuiet("sim_instantiate " + name + " " + type), Ok("0"));
    return RunQuiet("slv_import_qlfdid " + name);
  }
  // Sets the named parameter of the current system's client.
  static void SetParm(const char *name, double value) {
    slv_parameters_t p;
    slv_get_parameters(g_solvsys_cur, &p);
    bool found = false;
    for (int32_t k = 0; k < p.num_parms; ++k) {
      slv_parameter &q = p.parms[k];
      if (strcmp(q.name, name) != 0) continue;
      found = true;
      if (q.type == real_parm) q.info.argr = value;
      if (q.type == int_parm) q.info.argi = static_cast<int32_t>(value);
      if (q.type == bool_parm) q.info.argb = static_cast<int32_t>(value);
    }
    ASSERT_TRUE(found) << name;
    slv_set_parameters(g_solvsys_cur, &p);
  }
  // The current system's status.
  static slv_status_t Status() {
    slv_status_t st{};
    slv_get_status(g_solvsys_cur, &st);
    return st;
  }
  static uint32_t Bits() { return Status().bits; }
  // The value of the real atom of that name.
  static double Value(const std::string &name) {
    struct Instance *i = At(name);
    EXPECT_NE(i, nullptr) << name;
    return i == nullptr ? 0.0 : RealAtomValue(i);
  }

  int32_t fake_ = -1;
  int fpe_depth_ = 0;
  int int_depth_ = 0;
};

}  // namespace interface_test

#endif
