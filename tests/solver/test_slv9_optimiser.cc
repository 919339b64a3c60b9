// The conditional-modelling solver with the real optimiser CONOPT (the
// bridge library over IPOPT) for its continuous steps: the tank whose feed
// is free and whose level has a target ends at the optimum of the
// overflowing configuration, minimised or maximised alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "builtin_clients.h"
#include "solver/slv9_internal.h"
#include "solver/slv_client.h"
#include "system_helpers.h"
#include "tests/support/text.h"

#ifndef TLM_MODELS_DIR
#error "TLM_MODELS_DIR must name the project's models folder"
#endif

namespace {

// Solves a tank model end to end with VADov and checks the optimum it lands on. The test loads the
// example models once, then simulates a type, builds its system, selects the solver, tunes its
// token, presolves and solves. Selection has to come before the tuning, because it installs the
// token that holds the iteration limit. Value then reads the results back by variable name.
class Slv9Optimiser : public slv_test::SystemTest {
 public:
  void TearDown() override {
    SystemTest::TearDown();
    slv_release_reused_memory();
  }
  static double Value(slv_system_t sys, const char *name) {
    slv_var_t **vars = slv_get_master_var_list(sys);
    for (int32_t k = 0; vars != nullptr && vars[k] != nullptr; ++k) {
      char *n = var_name_string(sys, vars[k]);
      // Compared before n is freed, since the name string is the caller's to release.
      const bool same = n != nullptr && std::string(n) == name;
      free(n);
      if (same) return var_value(vars[k]);
    }
    ADD_FAILURE() << "no variable " << name;
    // NaN fails the caller's EXPECT_NEAR as well, because no difference from it lies within a
    // tolerance.
    return NAN;
  }
};

TEST_F(Slv9Optimiser, TankWithATargetLevel) {
  ASSERT_GE(slv_lookup_client("CONOPT"), 0);
  std::string text;
  ASSERT_EQ(
      tlm_test::ReadWholeFile(
          std::string(TLM_MODELS_DIR) + "/examples/conditional_problems.tlm", &text),
      1);
  Load(text);
  for (const char *type : {"tank_optimal", "tank_optimal_max"}) {
    SCOPED_TRACE(type);
    Instance *root = Simulate(type, "default_self");
    ASSERT_NE(root, nullptr);
    slv_system_t sys = Build(root);
    ASSERT_NE(sys, nullptr);
    std::string messages;
    testing::internal::CaptureStdout();
    messages = tlm_test::CaptureMessages([&] {
      const int32_t vadov = slv_lookup_client("VADov");
      // A failed ASSERT here leaves just the lambda, so both captures are still closed below.
      ASSERT_EQ(slv_select_solver(sys, vadov), vadov);
      slv_parameters_t p;
      slv_get_parameters(sys, &p);
      p.output_more_important = nullptr;
      p.output_less_important = nullptr;
      slv_set_parameters(sys, &p);
      static_cast<slv9_system_t>(slv_get_client_token(sys))
          ->parm_array[SLV9_ITER_LIMIT]
          ->argi = 200;
      slv_presolve(sys);
      slv_solve(sys);
    });
    messages += testing::internal::GetCapturedStdout();
    slv_status_t st{};
    slv_get_status(sys, &st);
    EXPECT_NE(st.bits & SLV_STATUS_CONVERGED, 0u) << messages;
    EXPECT_NE(messages.find("Iterating with Optimizer: \n"), std::string::npos)
        << messages;
    // With the overflow relations of the tank in test_slv9_setup.cc, h = 54/32.5 = 1.6615 lies
    // above 1.5 and F = 0.5 * h + 2 * (h - 1.5) = 0.8308 + 0.3231 = 1.1538 = 15/13.
    EXPECT_NEAR(Value(sys, "F"), 15.0 / 13.0, 1e-6) << messages;
    EXPECT_NEAR(Value(sys, "h"), 54.0 / 32.5, 1e-6) << messages;
  }
}

}  // namespace
