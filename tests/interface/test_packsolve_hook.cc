// The registration of the sensitivity METHOD procedures when one of their
// names is taken already: the start-up reports it, and the other three
// methods still work.
#include <gtest/gtest.h>

#include <string>

#include "compiler/extfunc_builtins.h"
#include "compiler/extfunc_registry.h"
#include "integrator/packsolve.h"
#include "tests/interface/packsolve_fixture.h"
#include "tests/solver/builtin_clients.h"

namespace {

int BlackBoxValue(ExtCallContext *, long, long, double *, double *, double *) {
  return 0;
}

// The start-up's hook: "do_solve" taken by a black box before the methods
// are registered.
int RegisterWithTakenName(void) {
  const int taken = AddUserFunction("do_solve", EXTFUNC_BLACKBOX, nullptr, BlackBoxValue,
                                    nullptr, 0, 0, 1, 1, nullptr);
  return taken + PackSolve_Init();
}
const bool kHookSet = (g_packsolve_init_hook = RegisterWithTakenName, true);

using interface_test::Err;
using interface_test::Ok;
using packsolve_test::Expected;
using packsolve_test::Failed;
using packsolve_test::Printed;

class PackSolveHookTest : public packsolve_test::PackSolveTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kHookSet);
    packsolve_test::PackSolveTest::SetUp();
  }
};

TEST_F(PackSolveHookTest, TakenNameIsReportedAndTheOtherMethodsWork) {
  // the start-up's registrations, again with the streams captured
  const std::string printed = Quiet([] { RegisterBuiltinUserFunctions(); });
  const std::string problem =
      "Problem in PackSolve_Init: Some user functions not created\n";
  ASSERT_GE(printed.size(), problem.size()) << printed;
  EXPECT_EQ(printed.substr(printed.size() - problem.size()), problem);
  ASSERT_NE(LookupExtFunc("do_solve"), nullptr);
  EXPECT_EQ(ExtFuncKindOf(LookupExtFunc("do_solve")), EXTFUNC_BLACKBOX);

  Make("triple", "t");
  Make("linear", "l");
  Printed p = Method("t", "solve");
  EXPECT_EQ(p.answer, Err("Error executing method solve in t"));
  EXPECT_EQ(p.err, "Nonexistent Evaluation for old-style external function " +
                       Failed("EXTERNAL do_solve(SELF, x)").substr(39));
  EXPECT_EQ(Method("t", "fd").answer, Ok(""));
  EXPECT_NEAR(Value("t.p[1]"), 3.0, 1e-6);
  EXPECT_EQ(Method("l", "sens").answer, Ok(""));
  EXPECT_NEAR(Value("l.dzdx[1]"), 12.0 / 18, 1e-12);
  InFreshFolder();
  EXPECT_EQ(Method("l", "all").answer, Ok(""));
  std::string report;
  ASSERT_EQ(tlm_test::ReadWholeFile("sensitivity.out", &report), 1);
  EXPECT_EQ(report, Expected("sensitivity.out.expected"));
}

}  // namespace
