// Shared by the solver framework's tests: the test's own model text loaded
// through the one door for model text, simulations made by the
// instantiation driver with relations left uncompiled, instances found by
// dotted names, and the teardown in order (simulations last, the type
// library emptied after each test).
#ifndef TLM_TESTS_SOLVER_SYSTEM_HELPERS_H
#define TLM_TESTS_SOLVER_SYSTEM_HELPERS_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/childlist.h"
#include "compiler/instance_create.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instantiate_driver.h"
#include "compiler/library.h"
#include "compiler/parser.h"
#include "compiler/relation_bintoken.h"
#include "compiler/symtab.h"
#include "solver/slv_analyze.h"
#include "solver/slv_system.h"
#include "tests/support/capture.h"
#include "tests/support/start_up.h"
#include "tests/support/streams.h"
#include "tests/support/text.h"

#ifndef TLM_SOLVER_TEXTS
#error "TLM_SOLVER_TEXTS must name the folder of the expected texts"
#endif

namespace slv_test {

class SystemTest : public ::testing::Test {
 public:
  void SetUp() override {
    // relations are not compiled in these tests
    BinTokenSetOptions(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
  }
  void TearDown() override {
    // what destroying prints (the warnings of lists never set) is not looked at
    std::string ignored = tlm_test::CaptureMessages([&] {
      for (auto it = systems_.rbegin(); it != systems_.rend(); ++it) system_destroy(*it);
    });
    systems_.clear();
    for (auto it = sims_.rbegin(); it != sims_.rend(); ++it) DestroySimulation(*it);
    sims_.clear();
    analyze_release_ipbuf();
    ResetTypeLibrary();
  }

  // Loads the model text as a string module; the test fails unless the
  // whole text was parsed without a message.
  static void Load(const std::string &text) {
    enum Tlm_LoadResult result = LOAD_NOT_OPENED;
    std::string messages = tlm_test::CaptureMessages(
        [&] { result = Tlm_LoadModelString(text.c_str(), "slvtest", nullptr, nullptr); });
    ASSERT_EQ(result, LOAD_PARSED) << messages;
    ASSERT_EQ(messages, "");
  }

  // The root of a new simulation "tst" of the type, the METHOD method (or
  // none) run on it; the test fails unless nothing is left pending. The
  // simulation is destroyed at the end of the test.
  Instance *Simulate(const char *type, const char *method = nullptr) {
    Instance *sim = nullptr;
    std::string messages = tlm_test::CaptureMessages([&] {
      sim = InstantiateSimulation(AddSymbol(type), AddSymbol("tst"), 0,
                                  method == nullptr ? nullptr : AddSymbol(method));
    });
    EXPECT_NE(sim, nullptr) << messages;
    if (sim == nullptr) return nullptr;
    sims_.push_back(sim);
    Instance *root = GetSimulationRoot(sim);
    EXPECT_EQ(NumberPendingInstances(root), 0u) << messages;
    return root;
  }

  // The instance at the dotted path of child names below i (NULL when a
  // step is missing; the test fails then).
  static Instance *At(Instance *i, const std::string &path) {
    std::stringstream steps(path);
    std::string step;
    while (i != nullptr && std::getline(steps, step, '.')) {
      std::string missing =
          tlm_test::CaptureMessages([&] { i = ChildByChar(i, AddSymbol(step.c_str())); });
      WriteChildMissing(nullptr, nullptr, nullptr);
    }
    EXPECT_NE(i, nullptr) << path;
    return i;
  }

  // system_build of root with what it printed on the error and warning
  // streams; the timing line's figure becomes "T". A system made is kept
  // for the end of the test.
  slv_system_t Build(Instance *root, std::string *err = nullptr,
                     std::string *warn = nullptr) {
    slv_system_t sys = nullptr;
    tlm_test::Output out = tlm_test::CaptureStreams([&] { sys = system_build(root); });
    static const std::regex timing("Time to build system = [-+0-9.e]+\n");
    if (err != nullptr)
      *err = std::regex_replace(out.err, timing, "Time to build system = T\n");
    if (warn != nullptr) *warn = out.warn;
    return Keep(sys);
  }

  // Keeps a system to be destroyed at the end of the test, before the
  // simulations.
  slv_system_t Keep(slv_system_t sys) {
    if (sys != nullptr) systems_.push_back(sys);
    return sys;
  }

 private:
  std::vector<Instance *> sims_;
  std::vector<slv_system_t> systems_;
};

// The text of the file in the folder of expected texts beside the tests
// (empty, and the test fails, when it cannot be read). A timing figure in
// them reads "T", as Build gives it.
inline std::string Expected(const std::string &file) {
  std::string text;
  EXPECT_EQ(tlm_test::ReadWholeFile(std::string(TLM_SOLVER_TEXTS) + "/" + file, &text), 1)
      << file;
  return text;
}

// The record of the instance at path below root in the master lists of a
// built system (NULL when no record stands for it; the test fails then).
template <typename Record, typename InstanceOf>
Record *RecordAt(std::initializer_list<Record **> lists, Instance *root,
                 const std::string &path, InstanceOf instance_of) {
  Instance *i = SystemTest::At(root, path);
  for (Record **list : lists)
    for (int32_t k = 0; list != nullptr && list[k] != nullptr; ++k)
      if (instance_of(list[k]) == i) return list[k];
  ADD_FAILURE() << "no record for " << path;
  return nullptr;
}
inline slv_var_t *VarAt(slv_system_t sys, Instance *root, const std::string &path) {
  return RecordAt({slv_get_master_var_list(sys)}, root, path,
                  [](slv_var_t *v) { return var_instance(v); });
}
// Relations, objectives and conditional relations alike.
inline slv_rel_t *RelAt(slv_system_t sys, Instance *root, const std::string &path) {
  return RecordAt({slv_get_master_rel_list(sys), slv_get_master_obj_list(sys),
                   slv_get_master_condrel_list(sys)},
                  root, path, [](slv_rel_t *r) { return rel_instance(r); });
}
inline slv_dis_t *DisAt(slv_system_t sys, Instance *root, const std::string &path) {
  return RecordAt({slv_get_master_dvar_list(sys)}, root, path,
                  [](slv_dis_t *d) { return dis_instance(d); });
}
// Logical relations and conditional logical relations alike.
inline slv_logrel_t *LogrelAt(slv_system_t sys, Instance *root, const std::string &path) {
  return RecordAt({slv_get_master_logrel_list(sys), slv_get_master_condlogrel_list(sys)},
                  root, path, [](slv_logrel_t *l) { return logrel_instance(l); });
}

}  // namespace slv_test

#endif
