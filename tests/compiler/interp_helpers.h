// Shared by the METHOD interpreter tests: models whose METHODS exercise
// every statement kind, trees made from them through the instance API, and
// runs of a METHOD with what it reported.
#ifndef TLM_TESTS_COMPILER_INTERP_HELPERS_H
#define TLM_TESTS_COMPILER_INTERP_HELPERS_H

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "compiler/interp_frame.h"
#include "compiler/interp_run.h"
#include "compiler/module.h"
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
    GridTest::SetUp();
    saved_procedural_ = g_eval_procedural;
  }
  void TearDown() override {
    SetProcUserInterrupt(0);
    GridTest::TearDown();
  }

  // Parses the model text into the library (the test fails on errors).
  static void Load(const std::string &text) {
    parser_test::Parsed p = parser_test::ParseString(text);
    ASSERT_EQ(p.result, 0) << p.messages;
  }
  // A model of the type with every empty slot filled by a new instance of
  // the child's type (array slots are left to the caller).
  Instance *Tree(const char *type, std::initializer_list<const char *> skip = {}) {
    Instance *m = Make(type);
    Fill(m, skip);
    return m;
  }
  static void Fill(Instance *m, std::initializer_list<const char *> skip = {}) {
    ChildList *cl = GetChildList(InstanceTypeDesc(m));
    for (unsigned long k = 1; k <= ChildListLength(cl); k++) {
      const char *name = ChildListName(cl, k);
      if (ChildListArrayDepth(cl, k) > 0) continue;
      bool skipped = false;
      for (const char *s : skip) skipped = skipped || std::string(s) == name;
      if (skipped || InstanceChild(m, k) != nullptr) continue;
      Instance *c = Make(GetName(ChildListTypeDesc(cl, k)));
      LinkToParentByPos(m, c, k);
      if (InstanceKindOf(c) == MODEL_INST) Fill(c);
    }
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
};

}  // namespace interp_test

#endif
