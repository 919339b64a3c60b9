// The optimiser client CONOPT through the real bridge library over IPOPT, on
// the problems of models/examples/nlp_problems.tlm and a square problem of
// models/examples/nl_problems.tlm, each from its default_self with the
// client's defaults, against the problems' published optima; the failing
// problems, the iteration limit, the halt flag and the non-basic flags left
// after a solve.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compiler/instance_write.h"
#include "slv3_helpers.h"
#include "solver/slv8_internal.h"

namespace {

using slv_test::Slv3Test;
using tlm_test::CaptureMessages;

class Slv8Problems : public Slv3Test {
 public:
  void TearDown() override {
    Slv3Test::TearDown();
    tlm_test::SetModelSearchPath();
  }
  // The problem's system with CONOPT selected, both outputs to memory.
  slv_system_t StartProblem(const char *file, const char *type) {
    if (loaded_file_ != file) {
      EXPECT_EQ(tlm_test::SetModelSearchPath(std::string(TLM_MODELS_DIR) + "/examples"),
                0);
      enum Tlm_LoadResult loaded = LOAD_NOT_OPENED;
      std::string text =
          CaptureMessages([&] { loaded = Tlm_LoadModelFile(file, 1, nullptr, nullptr); });
      EXPECT_EQ(loaded, LOAD_PARSED) << text;
      loaded_file_ = file;
    }
    root_ = Simulate(type, "default_self");
    if (root_ == nullptr) return nullptr;
    std::string text = CaptureMessages([&] { sys_ = system_build(root_); });
    EXPECT_NE(sys_, nullptr) << text;
    if (sys_ == nullptr) return nullptr;
    const int32_t conopt = slv_lookup_client("CONOPT");
    EXPECT_GE(conopt, 0);
    EXPECT_EQ(slv_select_solver(sys_, conopt), conopt);
    slv_parameters_t p;
    slv_get_parameters(sys_, &p);
    p.output_more_important = mif.fp();
    p.output_less_important = lif.fp();
    slv_set_parameters(sys_, &p);
    return sys_;
  }
  // Presolve and solve with what they print on standard output and on
  // the error stream.
  std::string Run() {
    testing::internal::CaptureStdout();
    std::string err = Solve();
    return err + testing::internal::GetCapturedStdout();
  }
  double Objective() {
    int ok = 1;
    return relman_residual(slv_get_obj_relation(sys_), &ok, 1);
  }
  // The variable whose name below the root is name.
  slv_var_t *Named(const std::string &name) {
    for (slv_var_t **v = slv_get_master_var_list(sys_); v != nullptr && *v != nullptr;
         ++v) {
      char *n = WriteInstanceNameString(var_instance(*v), root_);
      const bool same = name == n;
      free(n);
      if (same) return *v;
    }
    ADD_FAILURE() << "no variable " << name;
    return nullptr;
  }
  double NamedValue(const std::string &name) {
    slv_var_t *v = Named(name);
    return v != nullptr ? var_value(v) : std::nan("");
  }
  slv8_system_t Token8() const {
    return static_cast<slv8_system_t>(slv_get_client_token(sys_));
  }

 private:
  std::string loaded_file_;
};

struct Expected {
  const char *path;
  double value;
};

// Each problem ends converged at its optimum.
TEST_F(Slv8Problems, ReachesThePublishedOptima) {
  const double nan = std::nan("");
  struct Case {
    const char *file, *type;
    double objective;  // NaN: no objective
    std::vector<Expected> point;
    double tol;
  };
  const Case cases[] = {
      {"nlp_problems.tlm", "hs006", 0.0, {{"x1", 1.0}, {"x2", 1.0}}, 1e-6},
      {"nlp_problems.tlm",
       "hs035",
       1.0 / 9.0,
       {{"x1", 4.0 / 3.0}, {"x2", 7.0 / 9.0}, {"x3", 4.0 / 9.0}, {"s", 0.0}},
       1e-6},
      {"nlp_problems.tlm",
       "hs039",
       -1.0,
       {{"x1", 1.0}, {"x2", 1.0}, {"x3", 0.0}, {"x4", 0.0}},
       1e-6},
      {"nlp_problems.tlm",
       "hs040max",
       0.25,
       {{"x1", std::pow(2.0, -1.0 / 3.0)},
        {"x2", std::pow(2.0, -0.5)},
        {"x3", std::pow(2.0, -11.0 / 12.0)},
        {"x4", std::pow(2.0, -0.25)}},
       1e-6},
      {"nlp_problems.tlm",
       "hs071",
       17.0140173,
       {{"x1", 1.0},
        {"x2", 4.74299963},
        {"x3", 3.82114998},
        {"x4", 1.37940829},
        {"s", 0}},
       1e-6},
      {"nlp_problems.tlm", "rosenbrock", 0.0, {{"x1", 1.0}, {"x2", 1.0}}, 1e-6},
      {"nlp_problems.tlm", "catmix_100", -0.04806939532, {}, 1e-5},
      {"nl_problems.tlm",
       "broyden_1000",
       nan,
       {{"x[1]", -5.7076119297475125e-01},
        {"x[501]", -7.0710678118654757e-01},
        {"x[1000]", -4.1641230116684158e-01}},
       1e-7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_NE(StartProblem(c.file, c.type), nullptr);
    std::string text = Run();
    const uint32_t bits = Bits();
    EXPECT_NE(bits & SLV_STATUS_CONVERGED, 0u) << text << mif.Take();
    EXPECT_EQ(bits & (SLV_STATUS_INCONSISTENT | SLV_STATUS_READY_TO_SOLVE), 0u);
    if (!std::isnan(c.objective)) {
      EXPECT_NEAR(Objective(), c.objective, c.tol);
    }
    for (const Expected &e : c.point)
      EXPECT_NEAR(NamedValue(e.path), e.value, c.tol) << e.path;
    Drop();
  }
}

// The failing problems end inconsistent, their reports naming the relation.
TEST_F(Slv8Problems, FailuresEndInconsistentWithTheirReports) {
  struct Case {
    const char *type, *report;
  };
  const Case cases[] = {
      {"infeasible_circle",
       "ERROR: Infeasible point discovered at:\n"
       "     relation: c1\n"},
      {"bad_start", "ERROR in relation:\n     c1\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_NE(StartProblem("nlp_problems.tlm", c.type), nullptr);
    std::string text = Run();
    const uint32_t bits = Bits();
    EXPECT_EQ(bits & SLV_STATUS_CONVERGED, 0u);
    EXPECT_NE(bits & SLV_STATUS_INCONSISTENT, 0u);
    EXPECT_EQ(bits & SLV_STATUS_READY_TO_SOLVE, 0u);
    EXPECT_NE(text.find(c.report), std::string::npos) << text;
    Drop();
  }
}

// The iteration limit stops the solve after one run of that many
// iterations: neither converged nor inconsistent.
TEST_F(Slv8Problems, IterationLimitStopsTheSolve) {
  ASSERT_NE(StartProblem("nlp_problems.tlm", "hs071"), nullptr);
  Set("iterationlimit", "3");
  std::string text = Run();
  const slv_status_t st = Status();
  EXPECT_NE(st.bits & SLV_STATUS_ITERATION_LIMIT_EXCEEDED, 0u) << text;
  EXPECT_EQ(st.bits & (SLV_STATUS_CONVERGED | SLV_STATUS_INCONSISTENT |
                       SLV_STATUS_READY_TO_SOLVE),
            0u);
  EXPECT_EQ(st.iteration, 3);
  EXPECT_EQ(Token8()->code2, 2);
}

// With the halt flag raised the solve runs nothing; once cleared, the
// solve goes on to the optimum.
TEST_F(Slv8Problems, HaltFlagRunsNothing) {
  ASSERT_NE(StartProblem("nlp_problems.tlm", "hs071"), nullptr);
  g_slv_halt_flag = 1;
  std::string text = Run();
  g_slv_halt_flag = 0;
  EXPECT_EQ(text.find("Starting Conopt"), std::string::npos) << text;
  EXPECT_NE(Bits() & SLV_STATUS_READY_TO_SOLVE, 0u);
  EXPECT_EQ(Value("x2"), 5.0);
  text = CaptureMessages([&] { slv_solve(sys_); });
  EXPECT_NE(Bits() & SLV_STATUS_CONVERGED, 0u) << text;
  EXPECT_NEAR(Objective(), 17.0140173, 1e-6);
}

// After HS71 is solved, the columns at a bound and the superbasic one are
// non-basic; the two basic ones are not.
TEST_F(Slv8Problems, NonbasicFlagsFollowTheBasis) {
  ASSERT_NE(StartProblem("nlp_problems.tlm", "hs071"), nullptr);
  std::string text = Run();
  ASSERT_NE(Bits() & SLV_STATUS_CONVERGED, 0u) << text;
  const struct {
    const char *path;
    bool nonbasic;
  } cases[] = {{"x1", true}, {"x2", true}, {"s", true}, {"x3", false}, {"x4", false}};
  for (const auto &c : cases)
    EXPECT_EQ(var_flagbit(Named(c.path), VAR_NONBASIC) != 0, c.nonbasic) << c.path;
}

}  // namespace
