// The fixture of the phase-1 tests: the test types of base.tlm loaded, model
// text read into the library, phase 1 run over a new model of a type with its
// messages captured, and every root destroyed at the end.
#ifndef TLM_TESTS_COMPILER_PASS1_FIXTURE_H
#define TLM_TESTS_COMPILER_PASS1_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/atomdef.h"
#include "compiler/evalue.h"
#include "compiler/instance_name.h"
#include "compiler/instance_write.h"
#include "compiler/instantiate_pass1.h"
#include "instance_helpers.h"

namespace instantiate_test {

using instance_test::Sym;
using instance_test::Type;

// One run of phase 1 over a new model of the type.
struct Outcome {
  Instance *root = nullptr;
  unsigned long slot = 0;
  std::string messages;
};

class Pass1Fixture : public ::testing::Test {
 public:
  void SetUp() override {
    parser_test::Parsed base =
        parser_test::ParseFile(std::string(TLM_PARSER_MODELS) + "/base.tlm");
    ASSERT_EQ(base.result, 0) << base.messages;
    ResetFruitlessSweeps();
  }
  void TearDown() override {
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it)
      DestroyInstance(*it, nullptr);
    roots_.clear();
    ClearPendingList();
    ResetTypeLibrary();
    g_compiler_warnings = 1;
  }

  // Reads the models; the test fails when the text does not load cleanly.
  void Load(const std::string &text) {
    parser_test::Parsed own = parser_test::ParseString(text);
    ASSERT_EQ(own.result, 0) << own.messages;
    ASSERT_EQ(own.messages.find("Tlm-Error"), std::string::npos) << own.messages;
    module_ = Tlm_ModuleBestName(own.module);
  }

  const std::string &Module() const { return module_; }

  // Where a statement of the loaded text stands, as the messages write it.
  std::string At(unsigned long line) const {
    return " " + module_ + ":" + std::to_string(line) + "\n";
  }

  // Phase 1 over a new model of the named type, its root kept for the end.
  Outcome Instantiate(const char *type) {
    Outcome r;
    ResetFruitlessSweeps();
    r.messages = parser_test::Capture(
        [&] { r.root = Pass1InstantiateModel(Type(type), &r.slot, nullptr); });
    if (r.root != nullptr) roots_.push_back(r.root);
    return r;
  }

  // The instance a name denotes from the root, NULL when none or several.
  static Instance *Find(Instance *root, const char *name) {
    Instance *found = nullptr;
    if (root == nullptr) return nullptr;
    Symbol id = Sym(name);
    unsigned long pos = ChildListPos(GetChildList(InstanceTypeDesc(root)), id);
    if (pos != 0) found = InstanceChild(root, pos);
    return found;
  }

  // The keys of an expanded array level as text, "[1,2]" or "['a']".
  static std::string Keys(Instance *array) {
    SetInstValue *set = ExtractIndices(array);
    if (set == nullptr) return "unexpanded";
    std::string out = tlm_test::Capture([&](FILE *f) { WriteInstSet(f, set); });
    DestroySet(set);
    return out;
  }

 private:
  std::vector<Instance *> roots_;
  std::string module_;
};

}  // namespace instantiate_test

#endif
