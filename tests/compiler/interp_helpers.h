// Shared by the METHOD interpreter tests: models whose METHODS exercise
// every statement kind, simulations made from them by the instantiation
// driver, and runs of a METHOD with what it reported.
#ifndef TLM_TESTS_COMPILER_INTERP_HELPERS_H
#define TLM_TESTS_COMPILER_INTERP_HELPERS_H

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "compiler/instance_create.h"
#include "compiler/instance_pending.h"
#include "compiler/instantiate_driver.h"
#include "compiler/interp_frame.h"
#include "compiler/interp_run.h"
#include "compiler/module.h"
#include "compiler/relation_bintoken.h"
#include "compiler/statlist.h"
#include "name_helpers.h"
#include "tests/support/capture.h"
#include "tests/support/streams.h"

namespace interp_test {

using name_test::Sym;
using name_test::Type;

// What a METHOD run gave and what it reported (the run's own stream and the
// error stream in one text, in order).
struct Ran {
  int32_t result;
  std::string out;
};

class InterpTest : public name_test::GridTest {
 public:
  void SetUp() override {
    // relations are not compiled in these tests
    BinTokenSetOptions(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
    GridTest::SetUp();
    saved_procedural_ = g_eval_procedural;
  }
  void TearDown() override {
    SetProcUserInterrupt(0);
    for (auto it = sims_.rbegin(); it != sims_.rend(); ++it) DestroySimulation(*it);
    sims_.clear();
    GridTest::TearDown();
  }

  // The root of a new simulation "tst" of the type, made by the driver; the
  // test fails unless every statement of the type was done and the driver
  // wrote nothing but its phase and timing lines. The simulation is
  // destroyed at the end of the test.
  Instance *Simulate(const char *type) {
    Instance *sim = nullptr;
    std::string messages = parser_test::Capture(
        [&] { sim = InstantiateSimulation(Sym(type), Sym("tst"), 0, nullptr); });
    static const std::regex usual(
        "(Phase [1-5] [a-z-]+ *\t\t[0-9]+|Total\t\t[0-9]+|"
        "Relations in the instance U [0-9]+ \\+ C [0-9]+ = T [0-9]+\\.|"
        "(Classification|Making tokens|build/link) \t\t[0-9]+ \\(for [a-z ]+\\))\n");
    EXPECT_EQ(std::regex_replace(messages, usual, ""), "") << messages;
    EXPECT_NE(sim, nullptr) << messages;
    if (sim == nullptr) return nullptr;
    sims_.push_back(sim);
    Instance *root = GetSimulationRoot(sim);
    EXPECT_EQ(NumberPendingInstances(root), 0u) << messages;
    return root;
  }

  // Parses the model text into the library (the test fails on errors).
  static void Load(const std::string &text) {
    parser_test::Parsed p = parser_test::ParseString(text);
    ASSERT_EQ(p.result, 0) << p.messages;
  }
  // Runs the METHOD (a.b.m text) on i under the name "tst".
  static Ran Run(Instance *i, const std::string &method, int flags) {
    Ran r{0, ""};
    const Name *n = N(method);
    r.out = tlm_test::Capture([&](FILE *f) {
      tlm_test::WithStreams(f, f, [&] { r.result = RunProc(i, n, "tst", f, flags); });
    });
    return r;
  }

  // The expected text with each "@" replaced by the module name of the
  // statements of type's METHODS.
  static std::string Located(const TypeDescription *type, std::string text) {
    gl_list_t procs = GetInitializationList(type);
    Statement *first =
        GetStatement(ProcStatementList(static_cast<Procedure *>(gl_fetch(procs, 1))), 1);
    std::string module = Tlm_ModuleBestName(StatementModule(first));
    for (size_t at = text.find('@'); at != std::string::npos;
         at = text.find('@', at + module.size()))
      text.replace(at, 1, module);
    return text;
  }
  static std::string Located(Instance *i, std::string text) {
    return Located(InstanceTypeDesc(i), std::move(text));
  }

 private:
  int saved_procedural_ = 0;
  std::vector<Instance *> sims_;
};

}  // namespace interp_test

#endif
