// Guarded arithmetic: the guarded square root and its diagnostic, the
// calculation-ok flag over passes of relation evaluations (a failure is
// never undone by a later success, nested passes restore the outer flag),
// and the SIGFPE handler pushed only for passes that reach external code,
// balanced on every path.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <string>
#include <vector>

#include "compiler/extfunc_registry.h"
#include "compiler/instance_value.h"
#include "solver/slv_calc.h"
#include "solver/slv_relman.h"
#include "solver/slv_system.h"
#include "system_helpers.h"
#include "utilities/signals.h"

namespace {

using slv_test::RelAt;

TEST(CalcSqrt, FallbackAndDiagnostic) {
  struct Case {
    double x;
    double root;  // NaN: a not-a-number
    const char *text;
    int ok_after;  // calc_ok, which starts at 1
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {0.0, 0.0, "", 1},
      {6.25, 2.5, "", 1},
      {-0.25, -0.5,
       "ERROR:  (calc) calc_sqrt_D0\n"
       "        Square root undefined at -0.25.\n"
       "        Returning -0.5.\n",
       0},
      {-4.0, -2.0,
       "ERROR:  (calc) calc_sqrt_D0\n"
       "        Square root undefined at -4.\n"
       "        Returning -2.\n",
       0},
      {nan, nan,
       "ERROR:  (calc) calc_sqrt_D0\n"
       "        Square root undefined at nan.\n"
       "        Returning nan.\n",
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x);
    calc_ok = 1;
    double r = 0.0;
    std::string out = tlm_test::CaptureMessages([&] { r = calc_sqrt_D0(c.x); });
    if (std::isnan(c.root)) {
      EXPECT_TRUE(std::isnan(r));
    } else {
      EXPECT_EQ(r, c.root);
    }
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(calc_ok, c.ok_after);
  }
  // the fallback never sets the flag back
  calc_ok = 0;
  EXPECT_EQ(calc_sqrt_D0(9.0), 3.0);
  EXPECT_EQ(calc_ok, 0);
  calc_ok = 1;
}

TEST(CalcKinds, OnlyExternalCodeNeedsSigfpeIgnored) {
  struct Case {
    std::vector<int32_t> kinds;
    int ignores;
  };
  const Case cases[] = {
      {{}, 0},
      {{REL_KIND_TOKEN}, 0},
      {{REL_KIND_TOKEN, REL_KIND_TOKEN}, 0},
      {{REL_KIND_TOKEN, REL_KIND_GLASSBOX}, 1},
      {{REL_KIND_BLACKBOX}, 1},
      {{REL_KIND_GLASSBOX, REL_KIND_BLACKBOX, REL_KIND_TOKEN}, 1},
      {{7}, 1},   // a kind of no known form
      {{-1}, 1},  // likewise
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.kinds));
    std::vector<slv_rel_t> recs(c.kinds.size());
    std::vector<slv_rel_t *> rels;
    uint32_t kinds = 0;
    for (size_t k = 0; k < c.kinds.size(); ++k) {
      recs[k].kind = c.kinds[k];
      rels.push_back(&recs[k]);
      kinds |= calc_kind_bit(c.kinds[k]);
    }
    EXPECT_EQ(calc_rel_kinds(rels.data(), static_cast<int32_t>(rels.size())), kinds);
    EXPECT_EQ(calc_pass_ignores_fpe(kinds), c.ignores);
    // a push happens exactly then, and its pop restores the stack
    const int depth = Tlm_SignalStackDepth(SIGFPE);
    const int pushed = calc_fpe_ignore_push(kinds);
    EXPECT_EQ(pushed, c.ignores);
    EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), depth + c.ignores);
    calc_fpe_ignore_pop(pushed);
    EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), depth);
  }
}

int PassInit(ExtCallContext *, Instance *, gl_list_t) { return 0; }
int PassValue(ExtCallContext *, long, long, double *, double *, double *) { return 0; }

const char kPass[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "MODEL pass;\n"
    "    x, y, w IS_A solver_var;\n"
    "    bad: ln(x) = y;\n"
    "    good: x + y = 1;\n"
    "    FOR i IN [1..1] CREATE\n"
    "        bb: calcbox(x : INPUT; w : OUTPUT);\n"
    "    END FOR;\n"
    "END pass;\n";

class CalcPassTest : public slv_test::SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    static const bool registered =
        AddUserFunction("calcbox", EXTFUNC_BLACKBOX, PassInit, PassValue, nullptr, 0, 0,
                        1, 1, nullptr) == 0;
    ASSERT_TRUE(registered);
    Load(kPass);
    root_ = Simulate("pass");
    ASSERT_NE(root_, nullptr);
    // ln(-1) fails under guarded arithmetic
    SetRealAtomValue(At(root_, "x"), -1.0, 0);
    sys_ = Build(root_);
    ASSERT_NE(sys_, nullptr);
    bad_ = RelAt(sys_, root_, "bad");
    good_ = RelAt(sys_, root_, "good");
    slv_rel_t **rels = slv_get_master_rel_list(sys_);
    for (int32_t k = 0; rels[k] != nullptr; ++k)
      if (rels[k]->kind == REL_KIND_BLACKBOX) box_ = rels[k];
    ASSERT_NE(box_, nullptr);
  }
  void TearDown() override {
    calc_ok = 1;
    SystemTest::TearDown();
  }
  // The pass over rels with safe arithmetic, what it printed ignored.
  static int Pass(std::vector<slv_rel_t *> rels) {
    int ok = -1;
    testing::internal::CaptureStderr();
    tlm_test::CaptureMessages([&] {
      ok = calc_residual_pass(rels.data(), static_cast<int32_t>(rels.size()), 1);
    });
    fflush(stderr);
    testing::internal::GetCapturedStderr();
    return ok;
  }

  Instance *root_ = nullptr;
  slv_system_t sys_ = nullptr;
  slv_rel_t *bad_ = nullptr, *good_ = nullptr, *box_ = nullptr;
};

// A failed relation followed by a good one: the pass reports the failure.
TEST_F(CalcPassTest, AFailureIsNotUndoneByALaterSuccess) {
  EXPECT_EQ(Pass({bad_, good_}), 0);
  EXPECT_EQ(calc_ok, 0);
  EXPECT_EQ(Pass({good_, bad_}), 0);
  EXPECT_EQ(Pass({good_}), 1);
  // the same evaluations through the flag directly
  testing::internal::CaptureStderr();
  calc_ok = 1;
  relman_residual(bad_, &calc_ok, 1);
  relman_residual(good_, &calc_ok, 1);
  EXPECT_EQ(calc_ok, 0);
  // judged one by one, the flag set to 1 before each
  calc_ok = 1;
  relman_residual(bad_, &calc_ok, 1);
  EXPECT_EQ(calc_ok, 0);
  calc_ok = 1;
  relman_residual(good_, &calc_ok, 1);
  EXPECT_EQ(calc_ok, 1);
  // any other flag takes each outcome
  int mine = 0;
  relman_residual(good_, &mine, 1);
  EXPECT_EQ(mine, 1);
  relman_residual(bad_, &mine, 1);
  EXPECT_EQ(mine, 0);
  fflush(stderr);
  testing::internal::GetCapturedStderr();
}

TEST_F(CalcPassTest, ANestedPassRestoresTheOuterFlag) {
  EXPECT_EQ(Pass({bad_}), 0);
  const int saved = calc_ok;
  EXPECT_EQ(Pass({good_}), 1);
  calc_ok = saved;
  EXPECT_EQ(calc_ok, 0);
}

// The handler stack is as before a pass, with or without the push.
TEST_F(CalcPassTest, PassesLeaveTheSignalStackBalanced) {
  const int depth = Tlm_SignalStackDepth(SIGFPE);
  EXPECT_EQ(Pass({good_, bad_}), 0);
  EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), depth);
  // a black box is refused by the evaluators: the pass fails
  EXPECT_EQ(Pass({good_, box_}), 0);
  EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), depth);
  EXPECT_EQ(Pass({}), 1);
  EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), depth);
}

}  // namespace
