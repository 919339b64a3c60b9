// The sensitivity METHOD procedures on a registry of test clients only:
// without a client named "DIZor" the analytic methods refuse, and a client
// of that name whose presolve raises SIGFPE ends only the METHOD, even with
// a stale jump point left by an earlier solve.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "compiler/extfunc_builtins.h"
#include "integrator/packsolve.h"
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
  }
  void TearDown() override {
    packsolve_test::PackSolveTest::TearDown();
    slv_test::g_command_fake = slv_test::CommandFake{};
    slv_test::ResetFakes();
  }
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

// The command fake under the Newton client's name, its run slots raising
// SIGFPE.
int32_t RegisterTrappingNewtonClient(slv_client_t *c) {
  const int32_t result = slv_test::command_fake_detail::Register(c);
  c->name = "DIZor";
  return result;
}

// A jump point in a frame that returns at once, as a solve command leaves
// it behind: a trap that jumps there afterwards lands in a dead frame.
void LeaveStaleJumpPoint() {
  if (TLM_TRAP_POINT(g_fpe_env) == 0) return;
  ADD_FAILURE() << "jumped into the stale jump point";
}

TEST_F(PackSolveClientsTest, TrapInsideTheSolveEndsOnlyTheMethod) {
  const int32_t before = slv_number_of_solvers();
  ASSERT_EQ(slv_add_client(RegisterTrappingNewtonClient), 0);
  slv_test::g_command_fake.index = before;
  Make("triple", "t");
  LeaveStaleJumpPoint();
  ASSERT_EQ(Tlm_SignalHandlerPush(SIGFPE, Tlm_SignalTrap), 0);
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
  EXPECT_EQ(slv_test::g_command_fake.presolves, 1);
  EXPECT_EQ(slv_test::g_command_fake.live_tokens, 0);
  // the shell goes on, the same method now running through
  EXPECT_EQ(Method("t", "solve").answer, Ok(""));
  EXPECT_EQ(slv_test::g_command_fake.solves, 1);
  Tlm_SignalHandlerPop(SIGFPE, Tlm_SignalTrap);
}

}  // namespace
