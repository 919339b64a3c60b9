// The conditional-modelling solver's iteration across boundaries on the
// conditional problems of the examples folder: full solves against the
// known solutions, the texts of the steps that cross, return to and leave a
// boundary, and the routines of the boundary machinery on small models of
// the test. The logical solver and the nonlinear solver are the real ones;
// the optimiser is a fake client registered as "CONOPT".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client_helpers.h"
#include "solver/slv9.h"
#include "solver/slv9_internal.h"
#include "solver/slv_common.h"
#include "solver/slv_relman.h"
#include "solver/slv_whencfg.h"
#include "system_helpers.h"
#include "tests/support/text.h"

#if !defined(TLM_MODELS_DIR) || !defined(TLM_TEST_MODELS_DIR)
#error "TLM_MODELS_DIR and TLM_TEST_MODELS_DIR must name the models folders"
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
  // The record of the name in the list, by the list's name function.
  template <typename Record, typename NameOf>
  static Record *Named(slv_system_t sys, Record **list, const std::string &name,
                       NameOf name_of) {
    for (int32_t k = 0; list != nullptr && list[k] != nullptr; ++k) {
      char *n = name_of(sys, list[k]);
      const bool same = n != nullptr && name == n;
      free(n);
      if (same) return list[k];
    }
    ADD_FAILURE() << "no record " << name;
    return nullptr;
  }
  // The master variable, or discrete variable, of the name.
  static slv_var_t *Var(slv_system_t sys, const std::string &name) {
    return Named(sys, slv_get_master_var_list(sys), name, var_name_string);
  }
  static slv_dis_t *Dis(slv_system_t sys, const std::string &name) {
    return Named(sys, slv_get_master_dvar_list(sys), name, dis_name_string);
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

std::string TestModels() {
  std::string text;
  EXPECT_EQ(tlm_test::ReadWholeFile(
                std::string(TLM_TEST_MODELS_DIR) + "/boundary_points.tlm", &text),
            1);
  return text;
}

// What a boundary routine must leave as it found: the discrete values and
// previous values, the case flags of the WHENs and the active flags of
// relations, logical relations and variables, and the solver indices.
std::string Configuration(slv_system_t sys) {
  std::string c;
  slv_dis_t **dv = slv_get_master_dvar_list(sys);
  for (int32_t k = 0; dv != nullptr && dv[k] != nullptr; ++k)
    c += std::to_string(dis_value(dv[k])) + std::to_string(dis_previous_value(dv[k])) +
         " ";
  c += "|";
  std::vector<slv_when_t *> whens;
  slv_when_t **w = slv_get_master_when_list(sys);
  for (int32_t k = 0; w != nullptr && w[k] != nullptr; ++k) whens.push_back(w[k]);
  for (size_t k = 0; k < whens.size(); ++k) {
    gl_list_t cases = when_cases(whens[k]);
    for (unsigned long n = 1; cases != nullptr && n <= gl_length(cases); ++n) {
      slv_case_t *cs = static_cast<slv_case_t *>(gl_fetch(cases, n));
      c += std::to_string(when_case_flags(cs)) + " ";
      gl_list_t nested = when_case_whens(cs);
      for (unsigned long m = 1; nested != nullptr && m <= gl_length(nested); ++m)
        whens.push_back(static_cast<slv_when_t *>(gl_fetch(nested, m)));
    }
  }
  c += "|";
  slv_rel_t **r = slv_get_master_rel_list(sys);
  for (int32_t k = 0; r != nullptr && r[k] != nullptr; ++k)
    c += std::to_string(rel_flagbit(r[k], REL_ACTIVE) != 0) +
         std::to_string(rel_sindex(r[k]));
  c += "|";
  slv_logrel_t **l = slv_get_master_logrel_list(sys);
  for (int32_t k = 0; l != nullptr && l[k] != nullptr; ++k)
    c += std::to_string(logrel_flagbit(l[k], LOGREL_ACTIVE) != 0);
  c += "|";
  slv_var_t **v = slv_get_master_var_list(sys);
  for (int32_t k = 0; v != nullptr && v[k] != nullptr; ++k)
    c += std::to_string(var_flagbit(v[k], VAR_ACTIVE) != 0) +
         std::to_string(var_sindex(v[k])) + " ";
  return c;
}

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

// Started on the weir with a logical relation the boundary cannot change:
// the first call finds no neighbouring subregion and takes an ordinary
// step.
TEST_F(Slv9IterateTest, NotReallyAtABoundary) {
  slv_system_t sys = Problem("tank_forced");
  ASSERT_NE(sys, nullptr);
  slv9_system_t s = Select(sys);
  ASSERT_NE(s, nullptr);
  update_boundaries(s);
  EXPECT_EQ(BoundaryFlags(sys), "z- ");
  const std::string text = Iterate(sys);
  const size_t not_really = text.find("Not really at a boundary\n");
  ASSERT_NE(not_really, std::string::npos) << text;
  EXPECT_GT(text.find("Iterating with Non Linear solver.\n", not_really), not_really)
      << text;
  EXPECT_NE(text.find("Iterating with Non Linear solver.\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Solving Optimization Problem"), std::string::npos) << text;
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

// The detection of a boundary point and the enumeration of its
// neighbouring subregions; whatever the answer, the discrete variables, the
// configuration and the solver indices are as at entry.
TEST_F(Slv9IterateTest, EnumeratesTheSubregionsOfABoundaryPoint) {
  struct Case {
    const char *type;
    int answer;
    int32_t count;    // subregions
    size_t changing;  // discrete variables that change
    const char *text;
  };
  // the logical solver is set up once for the four perturbations
  const char *const logic =
      "\nSystem of logical relations does not need Logic Inference \n\n";
  const std::string unmatched = std::string(logic) +
                                "No case matched in when\nNo case matched in when\n"
                                "No case matched in when\nNo case matched in when\n";
  const Case cases[] = {
      {"two_switches", 1, 2, 2, logic},
      {"two_switches_no_otherwise", 1, 2, 2, unmatched.c_str()},
      {"eleven_switches", 0, 0, 0,
       "ERROR:  (slv9) at_a_boundary\n"
       "         11 boundaries at zero; at most 10 are examined.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    slv_system_t sys = Problem(c.type, TestModels());
    ASSERT_NE(sys, nullptr);
    slv9_system_t s = Select(sys);
    ASSERT_NE(s, nullptr);
    update_boundaries(s);
    const std::string before = Configuration(sys);
    gl_list_t changing = gl_create(4);
    std::vector<slv9_subregion_t> subregions;
    int32_t count = -5, start = -5;
    int answer = -1;
    std::string text = tlm_test::CaptureMessages(
        [&] { answer = at_a_boundary(s, &count, &subregions, &start, changing); });
    slv9_install(s, SLV9_SELF);
    // it leaves the logical solver installed, as a step would reinstall VADov
    slv9_install(s, SLV9_SELF);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(subregions.size(), static_cast<size_t>(c.count));
    EXPECT_EQ(gl_length(changing), c.changing);
    EXPECT_EQ(text, c.text);
    if (c.answer == 1) {
      // distinct case sets, the start is the configuration of the point
      EXPECT_NE(subregions[0].cases, subregions[1].cases);
      ASSERT_GE(start, 0);
      std::vector<slv_dis_t *> dvars;
      for (unsigned long k = 1; k <= gl_length(changing); ++k)
        dvars.push_back(static_cast<slv_dis_t *>(gl_fetch(changing, k)));
      dvars.push_back(nullptr);
      int32_t n = 0;
      int32_t *now = whencfg_get_current_cases(dvars.data(), &n);
      EXPECT_EQ(subregions[start].cases, slv9_sort_cases(now, n));
      free(now);
    } else {
      EXPECT_EQ(start, -1);
    }
    EXPECT_EQ(Configuration(sys), before);
    gl_destroy(changing);
    Reset();
  }
}

// A halt requested before the solve iterates nothing; during the
// enumeration of a boundary point it ends the enumeration with every
// discrete variable as at entry.
TEST_F(Slv9IterateTest, AHaltStopsTheSolveAndTheEnumeration) {
  slv_system_t sys = Problem("two_switches", TestModels());
  ASSERT_NE(sys, nullptr);
  slv9_system_t s = Select(sys);
  ASSERT_NE(s, nullptr);
  update_boundaries(s);
  const std::string before = Configuration(sys);
  g_slv_halt_flag = 1;
  gl_list_t changing = gl_create(4);
  std::vector<slv9_subregion_t> subregions;
  int32_t count = -5, start = -5;
  int answer = -1;
  const int64_t solves = s->logical_solves;
  // no logical solve of a perturbation is even tried
  EXPECT_EQ(tlm_test::CaptureMessages([&] {
              answer = at_a_boundary(s, &count, &subregions, &start, changing);
            }),
            "");
  slv9_install(s, SLV9_SELF);
  EXPECT_EQ(s->logical_solves, solves);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(gl_length(changing), 0u);
  EXPECT_EQ(Configuration(sys), before);
  g_slv_halt_flag = 0;
  gl_destroy(changing);
  Reset();
  sys = Problem("tank_overflow");
  ASSERT_NE(sys, nullptr);
  ASSERT_NE(Select(sys), nullptr);
  ASSERT_EQ(Bits(sys) & kReady, kReady);
  g_slv_halt_flag = 1;
  EXPECT_EQ(Solve(sys), "");
  g_slv_halt_flag = 0;
  slv_status_t st{};
  slv_get_status(sys, &st);
  EXPECT_EQ(st.iteration, 0);
  EXPECT_EQ(Value(sys, "h"), 0.0);
}

// The steps' other endings, each from a fresh start of a tank.
TEST_F(Slv9IterateTest, EndingsOfASteps) {
  // the bisection's pass limit: the last midpoint is applied (h from 0 to
  // 2: 1.0 below, 1.5 on the boundary counts as crossed, 1.25 below)
  {
    slv_system_t sys = Problem("tank_overflow");
    ASSERT_NE(sys, nullptr);
    ASSERT_NE(Select(sys, {{SLV9_ITER_BIS_LIMIT, 3}}), nullptr);
    Iterate(sys);
    EXPECT_EQ(Iterate(sys),
              "\nBoundary(ies) crossed \nReturning to boundary first crossed \n"
              "ERROR:  (slv9) return_to_first_boundary\n"
              "Could not find the first boundary crossed \n"
              "Returning the last factor calculated\n");
    EXPECT_NEAR(Value(sys, "h"), 1.25, 1e-12);
    EXPECT_NEAR(Value(sys, "qb"), 0.625, 1e-12);
    Reset();
  }
  // the nonlinear solver converging in the call that reaches VADov's
  // iteration limit
  {
    slv_system_t sys = Problem("tank_no_overflow");
    ASSERT_NE(sys, nullptr);
    slv9_system_t s = Select(sys);
    ASSERT_NE(s, nullptr);
    std::string text;
    int32_t calls = 0;
    while ((Bits(sys) & kReady) != 0 && calls < 10) {
      text = Iterate(sys);
      ++calls;
    }
    Reset();
    sys = Problem("tank_no_overflow");
    ASSERT_NE(sys, nullptr);
    s = Select(sys);
    ASSERT_NE(s, nullptr);
    // the same solve with the limit at the step count of the last call
    for (int32_t k = 1; k < calls; ++k) Iterate(sys);
    slv_status_t st{};
    slv_get_status(sys, &st);
    s->parm_array[SLV9_ITER_LIMIT]->argi = st.block_iteration + 1;
    text = Iterate(sys);
    EXPECT_EQ(text, "(slv9) slv9_iterate\n Not convergence in nonlinear step\n");
    EXPECT_EQ(Bits(sys) & (kConverged | kReady), kConverged);
    EXPECT_NE(Bits(sys) & SLV_STATUS_ITERATION_LIMIT_EXCEEDED, 0u);
    EXPECT_NEAR(Value(sys, "h"), 2.0, 1e-8);
    Reset();
  }
}

// A logical solver that stops short of converging, within VADov's limits,
// lets the step go on to the nonlinear solver.
TEST_F(Slv9IterateTest, ALogicalSolverShortOfConvergingLetsTheStepGoOn) {
  const std::string text = std::string(
      "REQUIRE \"trelmo_base.tlm\";\n"
      "MODEL tank_with_pair;\n"
      "    F, h, qb, qw IS_A solver_var;\n"
      "    over, p, q IS_A boolean_var;\n"
      "    balance: F = qb + qw;\n"
      "    bottom: qb = 0.5 * h;\n"
      "    weir: qw = 2 * (h - 2.5);\n"
      "    dry: qw = 0;\n"
      "    CONDITIONAL\n"
      "        level: h >= 2.5;\n"
      "    END CONDITIONAL;\n"
      "    spill: over == SATISFIED(level, 1e-8);\n"
      "    pq: p == q;\n"
      "    qp: q == (p AND over) OR (p AND NOT over);\n"
      "    w: WHEN (over)\n"
      "        CASE TRUE: USE weir;\n"
      "        CASE FALSE: USE dry;\n"
      "    END WHEN;\n"
      "METHODS\n"
      "METHOD default_self;\n"
      "    F := 1; F.fixed := TRUE; over := FALSE;\n"
      "END default_self;\n"
      "END tank_with_pair;\n");
  slv_system_t sys = Problem("tank_with_pair", text);
  ASSERT_NE(sys, nullptr);
  slv9_system_t s = Select(sys);
  ASSERT_NE(s, nullptr);
  const std::string first = Iterate(sys);
  EXPECT_NE(first.find("Iterating with Non Linear solver.\n"), std::string::npos)
      << first;
  slv_status_t logical{};
  slv9_install(s, SLV9_LOGICAL);
  slv_get_status(sys, &logical);
  slv9_install(s, SLV9_SELF);
  EXPECT_EQ(logical.bits & SLV_STATUS_CONVERGED, 0u);
  EXPECT_EQ(Bits(sys) & kReady, kReady) << first;
  const std::string rest = Solve(sys);
  EXPECT_NEAR(Value(sys, "h"), 2.0, 1e-8) << rest;
}

// With an objective and a degree of freedom the continuous steps go to the
// optimiser; started on its boundary, the first call after presolve runs
// the optimiser and does not look for a boundary.
TEST_F(Slv9IterateTest, TheOptimiserTakesTheFirstStepOnTheWeir) {
  slv_system_t sys = Problem("tank_optimal_on_weir");
  ASSERT_NE(sys, nullptr);
  slv9_system_t s = Select(sys);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->degrees_of_freedom, 1);
  update_boundaries(s);
  EXPECT_EQ(BoundaryFlags(sys), "z- ");
  optimizer_->calls.clear();
  // the logical step and the optimiser; no boundary step
  EXPECT_EQ(Iterate(sys),
            "\nSystem of logical relations does not need Logic Inference \n\n"
            "Iterating with Optimizer: \n");
  std::vector<std::string> slots = optimizer_->Slots();
  EXPECT_NE(std::find(slots.begin(), slots.end(), "presolve"), slots.end());
  EXPECT_NE(std::find(slots.begin(), slots.end(), "iterate"), slots.end());
  EXPECT_EQ(slv_get_client_token(sys), s);
}

// Two systems solved by VADov at once: destroying one leaves the other
// solving to its solution.
TEST_F(Slv9IterateTest, TwoSystemsSolveSideBySide) {
  slv_system_t one = Problem("tank_overflow");
  slv_system_t two = Problem("tank_overflow");
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  ASSERT_NE(Select(one), nullptr);
  ASSERT_NE(Select(two), nullptr);
  Iterate(one);
  Iterate(two);
  Iterate(one);
  tlm_test::CaptureMessages([&] { slv_destroy_client(one); });
  const std::string text = Solve(two);
  EXPECT_EQ(Bits(two) & (kConverged | kReady), kConverged) << text;
  EXPECT_NEAR(Value(two, "h"), 1.6, 1e-8);
}

// ---- the step at a boundary ----

// A system at its boundary with the subregions found there.
struct BoundaryPoint {
  slv_system_t sys = nullptr;
  slv9_system_t s = nullptr;
  std::vector<slv9_subregion_t> subregions;
  int32_t start = -1;
  gl_list_t changing = nullptr;
  std::vector<slv_dis_t *> dvars;  // the changing ones, NULL-terminated
  ~BoundaryPoint() { gl_destroy(changing); }
};

class Slv9BoundaryTest : public Slv9IterateTest {
 public:
  // The model of the test models at its boundary; false when it is not
  // found on one.
  bool At(const char *type, BoundaryPoint *p,
          std::initializer_list<std::pair<int, double>> parms = {}) {
    p->sys = Problem(type, TestModels());
    if (p->sys == nullptr) return false;
    p->s = Select(p->sys, parms);
    if (p->s == nullptr) return false;
    update_boundaries(p->s);
    p->changing = gl_create(4);
    int32_t count = 0;
    int answer = 0;
    tlm_test::CaptureMessages([&] {
      answer = at_a_boundary(p->s, &count, &p->subregions, &p->start, p->changing);
    });
    slv9_install(p->s, SLV9_SELF);
    for (unsigned long k = 1; k <= gl_length(p->changing); ++k)
      p->dvars.push_back(static_cast<slv_dis_t *>(gl_fetch(p->changing, k)));
    p->dvars.push_back(nullptr);
    return answer == 1 && count == 2;
  }
  // The subregion's configuration as the step makes it.
  static void Activate(BoundaryPoint *p, int32_t i) {
    whencfg_deactivate_alternatives(p->sys, p->dvars.data());
    const slv9_subregion_t &r = p->subregions[i];
    whencfg_activate_cases(p->sys, r.cases.data(), r.count, p->dvars.data());
    whencfg_mark_active_vars(p->sys);
    whencfg_mark_subregion_rels(p->sys);
  }
  // The alternative variables in master-list order.
  static std::vector<slv_var_t *> Alternatives(slv_system_t sys) {
    std::vector<slv_var_t *> alt;
    slv_var_t **v = slv_get_master_var_list(sys);
    for (int32_t k = 0; v[k] != nullptr; ++k)
      if (var_apply_filter(v[k], &SLV9_ALTERNATIVE_VARS) != 0) alt.push_back(v[k]);
    return alt;
  }
  // The active included equalities in master order.
  static std::vector<slv_rel_t *> ActiveEqualities(slv_system_t sys) {
    std::vector<slv_rel_t *> eq;
    slv_rel_t **r = slv_get_master_rel_list(sys);
    const rel_filter_t f = {0x488, 0x488};
    for (int32_t k = 0; r[k] != nullptr; ++k)
      if (rel_apply_filter(r[k], &f) != 0) eq.push_back(r[k]);
    return eq;
  }
  // The derivative of the relation by the variable, and its residual.
  static double Derivative(slv_rel_t *rel, slv_var_t *v, double *resid) {
    const int32_t n = rel_n_incidences(rel);
    std::vector<double> d(n + 1);
    std::vector<int32_t> mi(n + 1), si(n + 1);
    int32_t count = 0;
    relman_residual_gradient(rel, &SLV9_ALTERNATIVE_VARS, d.data(), mi.data(), si.data(),
                             &count, resid, 1);
    for (int32_t k = 0; k < count; ++k)
      if (mi[k] == var_mindex(v)) return d[k];
    return 0.0;
  }
};

// Least squares: each subregion's gradient is half the gradient of its sum
// of squares (central differences), and its merit the root of that sum.
TEST_F(Slv9BoundaryTest, LeastSquaresGradientsAndMerits) {
  BoundaryPoint p;
  ASSERT_TRUE(At("tank_on_weir", &p));
  whencfg_activate_all_alternatives(p.sys, p.dvars.data());
  const std::vector<slv_var_t *> alt = Alternatives(p.sys);
  ASSERT_EQ(alt.size(), 3u);  // h, qb, qw; the feed is fixed
  const int32_t d = 4;
  whencfg_deactivate_alternatives(p.sys, p.dvars.data());
  std::vector<double> invariant(d), variant(d);
  slv9_invariant_gradient(p.s, d, invariant.data());
  EXPECT_EQ(invariant[d - 1], 1.0);
  // balance 1 - 0.8 and bottom 0.7 - 0.75 are shared; weir and dry both
  // leave 0.1
  EXPECT_NEAR(slv9_invariant_sum_sqrs(p.s), 0.2 * 0.2 + 0.05 * 0.05, 1e-14);
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    Activate(&p, i);
    slv9_variant_gradient(p.s, d, variant.data());
    EXPECT_EQ(variant[d - 1], 0.0);
    auto half_sum = [&] {
      return 0.5 * (slv9_invariant_sum_sqrs(p.s) + slv9_variant_sum_sqrs(p.s));
    };
    EXPECT_NEAR(slv9_variant_sum_sqrs(p.s), 0.01, 1e-14);
    for (size_t k = 0; k < alt.size(); ++k) {
      const double x = var_value(alt[k]), e = 1e-6;
      var_set_value(alt[k], x + e);
      const double up = half_sum();
      var_set_value(alt[k], x - e);
      const double down = half_sum();
      var_set_value(alt[k], x);
      EXPECT_NEAR(invariant[k] + variant[k], (up - down) / (2 * e), 1e-6) << k;
    }
  }
}

// The bounded step: along the normalised direction from the start point,
// onto a bound it would leave (named on the less important output when
// asked), and nowhere for a zero direction.
TEST_F(Slv9BoundaryTest, TheBoundedStep) {
  BoundaryPoint p;
  ASSERT_TRUE(At("tank_on_weir", &p));
  whencfg_activate_all_alternatives(p.sys, p.dvars.data());
  const std::vector<slv_var_t *> alt = Alternatives(p.sys);
  ASSERT_EQ(alt.size(), 3u);
  slv9_values_t values;
  slv9_save_values(p.s, &values.before);
  std::vector<double> start;
  for (slv_var_t *v : alt) start.push_back(var_value(v));
  var_set_upper_bound(alt[0], start[0] + 0.1);
  var_set_lower_bound(alt[1], start[1] - 0.1);
  const std::vector<double> direction = {3.0, -4.0, 0.0, 0.0, 0.0};
  p.s->parm_array[SLV9_SHOW_LESS_IMPORTANT]->argi = 1;
  std::string text = tlm_test::Capture([&](FILE *f) {
    p.s->p.output_less_important = f;
    slv9_boundary_step(p.s, direction.data(), 1.0, &values);
    p.s->p.output_less_important = nullptr;
  });
  char *upper = var_name_string(p.sys, alt[0]);
  char *lower = var_name_string(p.sys, alt[1]);
  char line[200];
  std::string expected;
  snprintf(line, sizeof line, "%-40s ---> %s\n", "    Variable projected to upper bound",
           upper);
  expected += line;
  snprintf(line, sizeof line, "%-40s ---> %s\n", "    Variable projected to lower bound",
           lower);
  expected += line;
  free(upper);
  free(lower);
  EXPECT_EQ(text, expected);
  EXPECT_EQ(var_value(alt[0]), start[0] + 0.1);
  EXPECT_EQ(var_value(alt[1]), start[1] - 0.1);
  EXPECT_EQ(var_value(alt[2]), start[2]);
  // a shorter step inside the bounds: 0.6 and -0.8 times the step
  slv9_boundary_step(p.s, direction.data(), 0.1, &values);
  EXPECT_NEAR(var_value(alt[0]), start[0] + 0.06, 1e-15);
  EXPECT_NEAR(var_value(alt[1]), start[1] - 0.08, 1e-15);
  // no direction: nothing moves
  const std::vector<double> none(5, 0.0);
  var_set_value(alt[0], 7.0);
  slv9_boundary_step(p.s, none.data(), 1.0, &values);
  EXPECT_EQ(var_value(alt[0]), 7.0);
  EXPECT_NEAR(var_value(alt[1]), start[1] - 0.08, 1e-15);
}

// Every ending of the step at a boundary leaves the configuration and the
// solver indices as they were: an accepted step, a search that runs out of
// passes (its lines, result 0, the boundary point kept), and a start
// position that was not found (the configuration of the current values).
TEST_F(Slv9BoundaryTest, EndingsKeepTheConfiguration) {
  struct Case {
    const char *name;
    double linearfactor;
    int32_t passes;
    bool lose_start;
    int result;
    const char *text;
  };
  const Case cases[] = {
      {"accepted", 0.01, 50, false, 1, ""},
      {"out of passes", 1.0, 2, false, 0,
       "ERROR:  (slv9) optimize_at_boundary\n"
       "Could not reduce the residuals of all the\nneighboring subregions\n"},
      {"start not found", 0.01, 50, true, 1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BoundaryPoint p;
    ASSERT_TRUE(
        At("tank_on_weir", &p,
           {{SLV9_LINEAR_FACTOR, c.linearfactor}, {SLV9_ITER_BIS_LIMIT, c.passes}}));
    const std::string before = Configuration(p.sys);
    std::vector<double> start;
    slv9_save_values(p.s, &start);
    slv9_values_t values;
    slv9_save_values(p.s, &values.before);
    int result = -1;
    const std::string text = tlm_test::CaptureMessages([&] {
      result = optimize_at_boundary(p.s, std::move(p.subregions),
                                    c.lose_start ? -1 : p.start, p.changing, &values);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(Configuration(p.sys), before);
    EXPECT_EQ(p.s->bnd_gradients, nullptr);
    EXPECT_EQ(p.s->bnd_direction, nullptr);
    std::vector<double> now;
    slv9_save_values(p.s, &now);
    if (c.result == 0)
      EXPECT_EQ(now, start);
    else
      EXPECT_NE(now, start);
    Reset();
  }
}

// Optimiser mode: with the feed non-basic, the multipliers solve the
// transposed basic Jacobian against the objective's gradient, and the
// reduced gradient is the formula's; a maximised objective gives the same
// as its negative minimised. Without a non-basic variable the counts
// differ: the three lines, nothing built.
TEST_F(Slv9BoundaryTest, ReducedGradientAndMultipliers) {
  std::vector<double> reduced[2], merit[2];
  const char *types[] = {"tank_on_weir_min", "tank_on_weir_max"};
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(types[t]);
    BoundaryPoint p;
    ASSERT_TRUE(At(types[t], &p));
    ASSERT_EQ(p.s->degrees_of_freedom, 1);
    whencfg_activate_all_alternatives(p.sys, p.dvars.data());
    const std::vector<slv_var_t *> alt = Alternatives(p.sys);
    ASSERT_EQ(alt.size(), 4u);
    const int32_t d = 5;
    Activate(&p, 0);
    const std::string before = Configuration(p.sys);
    std::vector<double> out(d, -9.0);
    std::vector<std::vector<double>> lambda(2);
    // every variable basic: four of them for three equalities
    std::string text = tlm_test::CaptureMessages(
        [&] { EXPECT_EQ(slv9_reduced_gradient(p.s, 0, d, out.data(), &lambda), 0); });
    EXPECT_EQ(text,
              " nrel = 3\n nvar = 4\n"
              "PANIC: number relations does not match number of variables\n");
    EXPECT_EQ(out, std::vector<double>(d, -9.0));
    EXPECT_TRUE(lambda[0].empty());
    slv_var_t *feed = Var(p.sys, "F");
    var_set_flagbit(feed, VAR_NONBASIC, 1);
    text = tlm_test::CaptureMessages(
        [&] { EXPECT_EQ(slv9_reduced_gradient(p.s, 0, d, out.data(), &lambda), 1); });
    EXPECT_EQ(text, "");
    const std::vector<slv_rel_t *> eq = ActiveEqualities(p.sys);
    ASSERT_EQ(eq.size(), 3u);
    ASSERT_EQ(lambda[0].size(), 3u);
    const double sign = t == 0 ? 1.0 : -1.0, rho = slv9_real_parm(p.s, SLV9_RHO);
    double f = 0.0;
    for (size_t k = 0; k < alt.size(); ++k) {
      const double df = sign * Derivative(p.s->obj, alt[k], &f);
      double sum = 0.0, penalty = 0.0, expected;
      for (size_t j = 0; j < eq.size(); ++j) {
        double r = 0.0;
        const double dr = Derivative(eq[j], alt[k], &r);
        sum += lambda[0][j] * dr;
        penalty += rho * r * dr;
        if (alt[k] == feed) sum += rho * r * dr;
      }
      if (alt[k] == feed) {
        expected = df + sum;
      } else {
        // a basic variable: the multipliers cancel the objective's slope
        EXPECT_NEAR(sum, -df, 1e-10) << k;
        expected = penalty;
      }
      EXPECT_NEAR(out[k], expected, 1e-10) << k;
    }
    EXPECT_EQ(out[d - 1], 1.0);
    reduced[t] = out;
    merit[t].push_back(slv9_augmented_merit(p.s, lambda[0].data()));
    EXPECT_EQ(Configuration(p.sys), before);
    Reset();
  }
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(reduced[0][k], reduced[1][k], 1e-12) << k;
  EXPECT_NEAR(merit[0][0], merit[1][0], 1e-12);
}

}  // namespace
