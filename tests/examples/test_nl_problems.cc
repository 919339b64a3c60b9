// The nonlinear test problems of models/examples/nl_problems.tlm: the file,
// found by its base name on the search path, loads without a message; each
// model at its small size instantiates with default_self (the chain also
// runs warm_start) without a message, gives a square system of the expected
// number of relations, and shows its starting point in the residuals of a
// few of its equations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "compiler/instance_write.h"
#include "compiler/interp_run.h"
#include "compiler/name.h"
#include "solver/slv_relman.h"
#include "solver/slv_var.h"
#include "tests/solver/system_helpers.h"

namespace {

class NlProblems : public slv_test::SystemTest {};

// A relation and its residual at the starting point.
struct Residual {
  const char *relation;
  double value;
};

struct Case {
  const char *model;
  const char *method;  // run after default_self, or NULL
  int32_t relations;   // each with one free variable to match
  std::vector<Residual> residuals;
};

// Runs the METHOD of the instance; the test fails on a message or an error.
void RunMethod(Instance *root, const char *method) {
  Name *name = CreateIdName(AddSymbol(method), NAME_IS_IDENTIFIER);
  int32_t result = 0;
  std::string messages = tlm_test::CaptureMessages(
      [&] { result = RunProc(root, name, "tst", g_error_stream, 0); });
  DestroyName(name);
  EXPECT_EQ(result, -1) << method << "\n" << messages;
  EXPECT_EQ(messages, "") << method;
}

// The relations of the system by their names below root.
std::map<std::string, slv_rel_t *> RelationsByName(slv_system_t sys, Instance *root) {
  std::map<std::string, slv_rel_t *> named;
  for (slv_rel_t **r = slv_get_master_rel_list(sys); r != nullptr && *r != nullptr; ++r) {
    char *name = WriteInstanceNameString(rel_instance(*r), root);
    named[name] = *r;
    free(name);
  }
  return named;
}

// What instantiation printed besides its report of the phases' times and
// the relation count, which it always prints.
std::string Unexpected(const std::string &messages) {
  static const std::regex report(
      "(Phase [1-5]|Classification|Making "
      "tokens|build/link|Total)[^\\t\\n]*\\t[^\\n]*\\n|"
      "Relations in the instance U [0-9]+ \\+ C 0 = T [0-9]+\\.\\n");
  return std::regex_replace(messages, report, "");
}

TEST_F(NlProblems, EveryModelLoadsInstantiatesAndStartsWhereItShould) {
  ASSERT_EQ(tlm_test::SetModelSearchPath(std::string(TLM_MODELS_DIR) + "/examples"), 0);
  enum Tlm_LoadResult loaded = LOAD_NOT_OPENED;
  std::string messages = tlm_test::CaptureMessages(
      [&] { loaded = Tlm_LoadModelFile("nl_problems.tlm", 1, nullptr, nullptr); });
  ASSERT_EQ(loaded, LOAD_PARSED) << messages;
  EXPECT_EQ(messages, "");

  const double h2 = 1.0 / (51.0 * 51.0);
  const double tc1 = 1 + 0.05 * std::sin(6.283185307179586 / 100.0);
  const Case cases[] = {
      {"bratu_50",
       nullptr,
       2500,
       {{"F[1][1]", -6.0 * h2}, {"F[26][26]", -6.0 * h2}, {"F[50][50]", -6.0 * h2}}},
      {"broyden_1000",
       nullptr,
       1000,
       {{"f[1]", -2.0}, {"f[500]", -1.0}, {"f[1000]", -3.0}}},
      {"chain_10000",
       nullptr,
       30000,
       {{"mass[1]", 0.0}, {"energy[1]", 0.5 * (tc1 - 1)}, {"rate[1]", -1.0}}},
      {"chain_10000",
       "warm_start",
       30000,
       {{"mass[1]", 0.9 + 0.1 - 0.1 - 0.1},
        {"mass[2]", 0.09 + 0.1 - 0.1 - 0.1},
        {"energy[2]",
         0.9 * 1.05 + 0.1 - 1.05 + 0.02 -
             0.5 * (1.05 - (1 + 0.05 * std::sin(6.283185307179586 * 2 / 100.0)))},
        {"rate[2]", 0.1 - std::exp(12 * (1 - 1 / 1.05)) * 0.1}}},
      {"powell_badly_scaled",
       nullptr,
       2,
       {{"f1", -1.0}, {"f2", 1 + std::exp(-1.0) - 1.0001}}},
      {"brown_10",
       nullptr,
       10,
       {{"f[1]", 0.5 + 5 - 11}, {"f_last", std::pow(0.5, 10) - 1}}},
      {"trig_10",
       nullptr,
       10,
       {{"f[1]", 10 - 10 * std::cos(0.1) + 1 * (1 - std::cos(0.1)) - std::sin(0.1)},
        {"f[10]", 10 - 10 * std::cos(0.1) + 10 * (1 - std::cos(0.1)) - std::sin(0.1)}}},
  };
  // the free solver variables that some active relation uses
  const var_filter_t free_vars = {VAR_INCIDENT | VAR_SVAR | VAR_FIXED | VAR_ACTIVE,
                                  VAR_INCIDENT | VAR_SVAR | VAR_ACTIVE};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.model) + (c.method != nullptr ? " " : "") +
                 (c.method != nullptr ? c.method : ""));
    Instance *sim = nullptr;
    messages = tlm_test::CaptureMessages([&] {
      sim = InstantiateSimulation(AddSymbol(c.model), AddSymbol("tst"), 0,
                                  AddSymbol("default_self"));
    });
    ASSERT_NE(sim, nullptr) << messages;
    EXPECT_EQ(Unexpected(messages), "");
    EXPECT_NE(messages.find("Relations in the instance U " + std::to_string(c.relations) +
                            " + C 0 = T " + std::to_string(c.relations) + ".\n"),
              std::string::npos)
        << messages;
    Instance *root = GetSimulationRoot(sim);
    EXPECT_EQ(NumberPendingInstances(root), 0u);
    if (c.method != nullptr) RunMethod(root, c.method);
    slv_system_t sys = nullptr;
    messages = tlm_test::CaptureMessages([&] { sys = system_build(root); });
    ASSERT_NE(sys, nullptr) << messages;
    EXPECT_EQ(slv_get_num_master_rels(sys), c.relations);
    EXPECT_EQ(slv_count_master_vars(sys, &free_vars), c.relations);
    std::map<std::string, slv_rel_t *> named = RelationsByName(sys, root);
    for (const Residual &r : c.residuals) {
      slv_rel_t *rel = named[r.relation];
      ASSERT_NE(rel, nullptr) << r.relation;
      int status = 0;
      double value = relman_residual(rel, &status, 1);
      EXPECT_EQ(status, 1) << r.relation;
      EXPECT_NEAR(value, r.value, 1e-13) << r.relation;
    }
    system_destroy(sys);
    DestroySimulation(sim);
  }
}

}  // namespace
