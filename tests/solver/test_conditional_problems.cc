// The conditional test problems of the examples folder: each loads,
// starts where its default_self puts it, builds a system with one boundary
// per tank, and the logical-relation solver settles its discrete variables
// at that point.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "builtin_clients.h"
#include "solver/slv_client.h"
#include "solver/slv_logrel.h"
#include "solver/slv_system.h"
#include "system_helpers.h"
#include "tests/support/text.h"

#ifndef TLM_MODELS_DIR
#error "TLM_MODELS_DIR must name the project's models folder"
#endif

namespace {

class ConditionalProblems : public slv_test::SystemTest {
 public:
  void TearDown() override {
    SystemTest::TearDown();
    slv_release_reused_memory();
  }
};

TEST_F(ConditionalProblems, EachStartsAndItsLogicSettles) {
  std::string text;
  ASSERT_EQ(
      tlm_test::ReadWholeFile(
          std::string(TLM_MODELS_DIR) + "/examples/conditional_problems.tlm", &text),
      1);
  struct Case {
    const char *type;
    int32_t boundaries, logrels;
    int over;  // the value of over (of every over[i]) the logic gives at the start
  };
  const Case cases[] = {
      {"tank_overflow", 1, 1, 0},    {"tank_no_overflow", 1, 1, 0},
      {"tank_at_weir", 1, 1, 0},     {"tank_optimal", 1, 1, 0},
      {"tank_optimal_max", 1, 1, 0}, {"tank_optimal_on_weir", 1, 1, 1},
      {"tank_forced", 1, 1, 1},      {"cascade_4", 4, 4, 0},
      {"cascade_10", 10, 10, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    Load(text);
    Instance *root = Simulate(c.type, "default_self");
    ASSERT_NE(root, nullptr);
    std::string err;
    slv_system_t sys = Build(root, &err);
    ASSERT_NE(sys, nullptr) << err;
    EXPECT_EQ(slv_get_num_solvers_bnds(sys), c.boundaries);
    EXPECT_EQ(slv_get_num_solvers_logrels(sys), c.logrels);
    std::string messages = tlm_test::CaptureMessages([&] {
      ASSERT_GE(slv_select_solver(sys, slv_lookup_client("DAZez")), 0);
      slv_parameters_t p;
      slv_get_parameters(sys, &p);
      p.output_more_important = nullptr;
      p.output_less_important = nullptr;
      slv_set_parameters(sys, &p);
      slv_presolve(sys);
      slv_solve(sys);
    });
    slv_status_t st{};
    slv_get_status(sys, &st);
    EXPECT_EQ(st.bits & SLV_STATUS_CONVERGED, SLV_STATUS_CONVERGED) << messages;
    slv_dis_t **dv = slv_get_solvers_dvar_list(sys);
    for (int32_t k = 0; dv[k] != nullptr; ++k) {
      char *name = dis_name_string(sys, dv[k]);
      if (std::string(name).rfind("over", 0) == 0) {
        EXPECT_EQ(dis_value(dv[k]), c.over) << name;
      }
      free(name);
    }
    SystemTest::TearDown();
    slv_release_reused_memory();
  }
}

}  // namespace
