// The conditional-modelling solver's iteration across boundaries on the
// conditional problems of the examples folder: full solves against the
// known solutions, the texts of the steps that cross, return to and leave a
// boundary, and the routines of the boundary machinery on small models of
// the test. The logical solver and the nonlinear solver are the real ones;
// the optimiser is a fake client registered as "CONOPT".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client_helpers.h"
#include "solver/slv9.h"
#include "solver/slv9_internal.h"
#include "solver/slv_common.h"
#include "solver/slv_whencfg.h"
#include "system_helpers.h"
#include "tests/support/text.h"

#ifndef TLM_MODELS_DIR
#error "TLM_MODELS_DIR must name the project's models folder"
#endif

namespace {

class Slv9IterateTest : public slv_test::SystemTest {
 public:
  void SetUp() override {
    SystemTest::SetUp();
    slv_test::ResetFakes();
    ASSERT_GE(slv_register_builtin_clients(), 1);
    optimizer_ = slv_test::AddFake({.name = "CONOPT"});
  }
  void TearDown() override {
    SystemTest::TearDown();
    slv_test::ResetFakes();
    slv_release_reused_memory();
  }
  // A system of the type of the examples' conditional problems (or of the
  // given text), started by default_self.
  slv_system_t Problem(const char *type, const std::string &text = "") {
    if (!loaded_) {
      std::string file = text;
      if (file.empty()) {
        EXPECT_EQ(tlm_test::ReadWholeFile(
                      std::string(TLM_MODELS_DIR) + "/examples/conditional_problems.tlm",
                      &file),
                  1);
      }
      Load(file);
      loaded_ = true;
    }
    root_ = Simulate(type, "default_self");
    if (root_ == nullptr) return nullptr;
    std::string err;
    slv_system_t sys = Build(root_, &err);
    EXPECT_NE(sys, nullptr) << err;
    return sys;
  }
  // VADov selected on the system, its outputs off, the parameter changes
  // applied, and presolved.
  slv9_system_t Select(slv_system_t sys,
                       std::initializer_list<std::pair<int, double>> parms = {}) {
    slv9_system_t s = nullptr;
    messages_ += tlm_test::CaptureMessages([&] {
      const int32_t vadov = slv_lookup_client("VADov");
      if (slv_select_solver(sys, vadov) != vadov) return;
      s = static_cast<slv9_system_t>(slv_get_client_token(sys));
      slv_parameters_t p;
      slv_get_parameters(sys, &p);
      p.output_more_important = nullptr;
      p.output_less_important = nullptr;
      slv_set_parameters(sys, &p);
      for (const auto &[k, v] : parms) {
        if (p.parms[k].type == real_parm)
          s->parm_array[k]->argr = v;
        else
          s->parm_array[k]->argi = static_cast<int32_t>(v);
      }
      slv_presolve(sys);
    });
    EXPECT_NE(s, nullptr) << messages_;
    return s;
  }
  // What one iterate printed.
  std::string Iterate(slv_system_t sys) {
    return tlm_test::CaptureMessages([&] { slv_iterate(sys); });
  }
  std::string Solve(slv_system_t sys) {
    return tlm_test::CaptureMessages([&] { slv_solve(sys); });
  }
  // The master variable, or discrete variable, of the name.
  static slv_var_t *Var(slv_system_t sys, const std::string &name) {
    slv_var_t **vars = slv_get_master_var_list(sys);
    for (int32_t k = 0; vars != nullptr && vars[k] != nullptr; ++k) {
      char *n = var_name_string(sys, vars[k]);
      const bool same = n != nullptr && name == n;
      free(n);
      if (same) return vars[k];
    }
    ADD_FAILURE() << "no variable " << name;
    return nullptr;
  }
  static slv_dis_t *Dis(slv_system_t sys, const std::string &name) {
    slv_dis_t **dvars = slv_get_master_dvar_list(sys);
    for (int32_t k = 0; dvars != nullptr && dvars[k] != nullptr; ++k) {
      char *n = dis_name_string(sys, dvars[k]);
      const bool same = n != nullptr && name == n;
      free(n);
      if (same) return dvars[k];
    }
    ADD_FAILURE() << "no discrete variable " << name;
    return nullptr;
  }
  static double Value(slv_system_t sys, const std::string &name) {
    slv_var_t *v = Var(sys, name);
    return v == nullptr ? NAN : var_value(v);
  }
  static int Discrete(slv_system_t sys, const std::string &name) {
    slv_dis_t *d = Dis(sys, name);
    return d == nullptr ? -1 : dis_value(d);
  }
  static uint32_t Bits(slv_system_t sys) {
    slv_status_t st{};
    slv_get_status(sys, &st);
    return st.bits;
  }
  void Reset() {
    SystemTest::TearDown();
    loaded_ = false;
  }

  slv_test::FakeClient *optimizer_ = nullptr;
  Instance *root_ = nullptr;
  bool loaded_ = false;
  std::string messages_;
};

constexpr uint32_t kConverged = SLV_STATUS_CONVERGED;
constexpr uint32_t kReady = SLV_STATUS_READY_TO_SOLVE;

// Every full solve ends converged at the known solution with its
// configuration.
TEST_F(Slv9IterateTest, SolvesTheTankProblems) {
  struct Case {
    const char *type;
    std::vector<double> h;  // of tank, or tank i of a cascade
    std::vector<int> over;  // the same
    bool crosses;           // some step returns to a boundary
  };
  const Case cases[] = {
      {"tank_no_overflow", {2.0}, {0}, false},
      {"tank_overflow", {1.6}, {1}, true},
      {"tank_at_weir", {2.0}, {0}, true},
      {"tank_forced", {1.6}, {1}, false},
      {"cascade_4",
       {(1 + 2 * 1.4) / 2.5, (1 + 2 * 1.8) / 2.5, 2.0, 2.0},
       {1, 1, 0, 0},
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    slv_system_t sys = Problem(c.type);
    ASSERT_NE(sys, nullptr);
    ASSERT_NE(Select(sys), nullptr);
    std::string text = Solve(sys);
    EXPECT_EQ(Bits(sys) & (kConverged | kReady), kConverged) << text;
    const bool single = c.h.size() == 1;
    for (size_t i = 0; i < c.h.size(); ++i) {
      const std::string at = single ? "" : "[" + std::to_string(i + 1) + "]";
      EXPECT_NEAR(Value(sys, "h" + at), c.h[i], 1e-8) << text;
      EXPECT_EQ(Discrete(sys, "over" + at), c.over[i]) << text;
    }
    EXPECT_EQ(text.find("Returning to boundary first crossed \n") != std::string::npos,
              c.crosses)
        << text;
    EXPECT_EQ(text.find("Notice"), std::string::npos) << text;
    if (strcmp(c.type, "tank_at_weir") == 0) {
      // the boundary point is the answer: the last step ends without progress
      const std::string last =
          "(slv9) slv9_iterate\n No progress can be achieved: \n Solution at current "
          "boundary \n";
      ASSERT_GE(text.size(), last.size());
      EXPECT_EQ(text.substr(text.size() - last.size()), last);
    }
    Reset();
  }
}

// The boundaries of the system by the name of their condition: at zero,
// crossed.
std::string BoundaryFlags(slv_system_t sys) {
  std::string flags;
  slv_bnd_t **b = slv_get_solvers_bnd_list(sys);
  for (int32_t k = 0; b != nullptr && b[k] != nullptr; ++k) {
    const uint32_t f = bnd_flags(b[k]);
    flags += (f & BND_AT_ZERO) != 0 ? "z" : "-";
    flags += (f & BND_CROSSED) != 0 ? "x" : "-";
    flags += " ";
  }
  return flags;
}

// The tank that overflows, step by step: the Newton step crosses the weir
// and comes back to it, the boundary step leaves it into the overflowing
// configuration, and the next steps solve that one.
TEST_F(Slv9IterateTest, CrossesReturnsAndLeavesTheBoundary) {
  slv_system_t sys = Problem("tank_overflow");
  ASSERT_NE(sys, nullptr);
  ASSERT_NE(Select(sys), nullptr);
  // the first step of the nonlinear solver only positions it on its block
  EXPECT_EQ(Iterate(sys),
            "\nSystem of logical relations does not need Logic Inference \n"
            "\nIterating with Non Linear solver.\n");
  EXPECT_EQ(Value(sys, "h"), 0.0);
  EXPECT_EQ(Iterate(sys),
            "\nBoundary(ies) crossed \nReturning to boundary first crossed \n");
  EXPECT_EQ(BoundaryFlags(sys), "z- ");
  EXPECT_EQ(Bits(sys) & (kConverged | kReady), kReady);
  EXPECT_NEAR(Value(sys, "h"), 1.5, 1e-8);
  EXPECT_EQ(Iterate(sys), "\nSolving Optimization Problem at boundary: \n");
  EXPECT_GT(Value(sys, "qw"), 0.0);
  EXPECT_EQ(Discrete(sys, "over"), 0);
  EXPECT_EQ(Bits(sys) & (kConverged | kReady), kReady);
  // boundary steps until the point leaves the boundary; then the logic
  // switches the weir on and the configuration is made again
  std::string text;
  for (int k = 0; k < 10 && text.find("Iterating") == std::string::npos; ++k)
    text += Iterate(sys);
  EXPECT_NE(text.find("Iterating with Non Linear solver.\n"), std::string::npos) << text;
  EXPECT_EQ(Discrete(sys, "over"), 1) << text;
  text += Solve(sys);
  EXPECT_EQ(Bits(sys) & (kConverged | kReady), kConverged) << text;
  EXPECT_NEAR(Value(sys, "h"), 1.6, 1e-8);
}

// Four tanks: the first Newton step (the second step, after the
// positioning one) fills every tank to 2 and crosses the
// weirs of tanks 1 and 2 at once; the return stops at the first one, so
// only tank 1's boundary is at zero, with h = 1.4 everywhere.
TEST_F(Slv9IterateTest, ReturnsToTheFirstOfTwoCrossings) {
  slv_system_t sys = Problem("cascade_4");
  ASSERT_NE(sys, nullptr);
  ASSERT_NE(Select(sys), nullptr);
  std::string text = Iterate(sys) + Iterate(sys);
  EXPECT_NE(text.find("Returning to boundary first crossed \n"), std::string::npos);
  EXPECT_EQ(BoundaryFlags(sys), "z- -- -- -- ");
  for (int i = 1; i <= 4; ++i)
    EXPECT_NEAR(Value(sys, "h[" + std::to_string(i) + "]"), 1.4, 1e-8) << i;
}

}  // namespace
