// The sensitivity METHOD procedures on a registry of test clients only:
// without a client named "DIZor" the analytic methods refuse, and a client
// of that name whose presolve raises SIGFPE ends only the METHOD, even with
// a stale jump point left by an earlier solve.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "compiler/extfunc_builtins.h"
#include "integrator/packsolve.h"
#include "interface/solver_state.h"
#include "solver/slv_client.h"
#include "solver/slv_client_internal.h"
#include "tests/interface/packsolve_fixture.h"
#include "tests/solver/client_helpers.h"
#include "utilities/signals.h"

namespace {

const bool kHookSet = (g_packsolve_init_hook = PackSolve_Init, true);

using interface_test::Err;
using interface_test::Ok;
using packsolve_test::Failed;
using packsolve_test::Printed;

class PackSolveClientsTest : public packsolve_test::PackSolveTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kHookSet);
    slv_test::ResetFakes();
    packsolve_test::PackSolveTest::SetUp();
    fpe_depth_ = Tlm_SignalStackDepth(SIGFPE);
    int_depth_ = Tlm_SignalStackDepth(SIGINT);
  }
  void TearDown() override {
    while (Tlm_SignalStackDepth(SIGFPE) > fpe_depth_)
      Tlm_SignalHandlerPop(SIGFPE, nullptr);
    while (Tlm_SignalStackDepth(SIGINT) > int_depth_)
      Tlm_SignalHandlerPop(SIGINT, nullptr);
    packsolve_test::PackSolveTest::TearDown();
    slv_test::g_command_fake = slv_test::CommandFake{};
    slv_test::ResetFakes();
  }
  int fpe_depth_ = 0;  // the signal stacks' depths before the test
  int int_depth_ = 0;
};

TEST_F(PackSolveClientsTest, AnalyticMethodsNeedTheNewtonClient) {
  ASSERT_GE(slv_test::AddFake({.name = "Other"})->index, 0);
  Make("linear", "l");
  struct Case {
    const char *method, *statement;
  } cases[] = {
      {"sens", "EXTERNAL do_sensitivity(SELF, x[1..2], z[1..3], dzdx[1..6])"},
      {"all", "EXTERNAL do_sensitivity_all(SELF, x[1..2], z[1..3], dzdx[1..6])"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    Printed p = Method("l", c.method);
    EXPECT_EQ(p.answer, Err(std::string("Error executing method ") + c.method + " in l"));
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err,
              "Time to build system = T\n"
              "(sensitivity): DIZor must be registered client\n"
              "Early termination due to failure in Presolve\n" +
                  Failed(c.statement));
  }
}

int32_t AlwaysEligible(slv_system_t) { return 1; }

// The command fake under the Newton client's name (eligible for every
// system), its run slots raising SIGFPE while asked to.
int32_t RegisterTrappingNewtonClient(slv_client_t *c) {
  const int32_t result = slv_test::command_fake_detail::Register(c);
  c->name = "DIZor";
  c->celigible = AlwaysEligible;
  return result;
}

TEST_F(PackSolveClientsTest, TrapInsideTheSolveEndsOnlyTheMethod) {
  const int32_t before = slv_number_of_solvers();
  ASSERT_EQ(slv_add_client(RegisterTrappingNewtonClient), 0);
  slv_test::g_command_fake.index = before;
  Make("triple", "t");
  Make("linear", "l");
  // a solve command that returned, its jump point left behind, then the
  // trap installed for the session
  ASSERT_EQ(RunQuiet("slv_import_qlfdid l"), Ok("Solver instance created."));
  ASSERT_EQ(RunQuiet("slv_select_solver 0"), Ok("0"));
  ASSERT_EQ(RunQuiet("slv_presolve").code, TCL_OK);
  ASSERT_EQ(RunQuiet("slv_solve").code, TCL_OK);
  const int depth = Tlm_SignalStackDepth(SIGFPE);
  ASSERT_EQ(RunQuiet("slv_trapfp").code, TCL_OK);
  ASSERT_EQ(Tlm_SignalStackDepth(SIGFPE), depth + 1);
  const int32_t solves = slv_test::g_command_fake.solves;
  slv_test::g_command_fake.raise_fpe = true;
  Printed p = Method("t", "solve");
  slv_test::g_command_fake.raise_fpe = false;
  EXPECT_EQ(p.answer, Err("Error executing method solve in t"));
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.err,
            "Time to build system = T\n"
            "Tlm_SignalTrap: SIGFPE caught\n"
            "Floating point exception in do_solve.\n" +
                Failed("EXTERNAL do_solve(SELF, x)"));
  EXPECT_EQ(slv_test::g_command_fake.solves, solves);
  EXPECT_EQ(slv_test::g_command_fake.live_tokens, 1);  // the current system's
  // the shell goes on: the next commands, the same method now running through
  EXPECT_EQ(RunQuiet("slv_untrapfp").code, TCL_OK);
  EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), depth);
  EXPECT_EQ(RunQuiet("slv_solve").code, TCL_OK);
  EXPECT_EQ(Method("t", "solve").answer, Ok(""));
  EXPECT_EQ(slv_test::g_command_fake.solves, solves + 2);
}

}  // namespace
