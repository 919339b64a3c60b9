// Instance trees whose depth the model text controls: a long chain of
// model types, an array of many subscripts and models that share their
// parameters along a chain. Each is instantiated, copied, re-instantiated,
// checked, written and destroyed; none of these may need C stack in
// proportion to the depth, nor time that grows faster than the tree.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiler/instance_check.h"
#include "compiler/instance_copy.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_save.h"
#include "compiler/instance_value.h"
#include "compiler/instance_write.h"
#include "compiler/instantiate_driver.h"
#include "compiler/relation_bintoken.h"
#include "instance_helpers.h"
#include "tests/support/capture.h"

namespace {

using instance_test::Sym;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kChainLevels = 20000;
#else
constexpr int kChainLevels = 100000;
#endif
constexpr int kArrayLevels = 20000;

class DeepTreeTest : public ::testing::Test {
 public:
  void SetUp() override {
    parser_test::LoadTestBaseUncompiled();
    ASSERT_FALSE(HasFatalFailure());
  }
  void TearDown() override {
    if (sim_ != nullptr) DestroySimulation(sim_);
    ClearPendingList();
    ResetTypeLibrary();
  }

  void Load(const std::string &text) {
    parser_test::Parsed own = parser_test::ParseString(text);
    ASSERT_EQ(own.result, 0) << own.messages.substr(0, 2000);
    ASSERT_EQ(own.messages.find("Tlm-Error"), std::string::npos)
        << own.messages.substr(0, 2000);
  }
  // The root of a new simulation "tst" of the type, destroyed at the end.
  Instance *Simulate(const char *type) {
    std::string messages = parser_test::Capture(
        [&] { sim_ = InstantiateSimulation(Sym(type), Sym("tst"), 0, nullptr); });
    EXPECT_NE(sim_, nullptr) << messages.substr(0, 2000);
    EXPECT_EQ(messages.find("unexecuted"), std::string::npos) << messages.substr(0, 2000);
    return sim_ != nullptr ? GetSimulationRoot(sim_) : nullptr;
  }
  Instance *Sim() const { return sim_; }

 private:
  Instance *sim_ = nullptr;
};

Instance *Child(Instance *m, const char *name) {
  unsigned long pos = ChildListPos(GetChildList(InstanceTypeDesc(m)), Sym(name));
  return pos != 0 ? InstanceChild(m, pos) : nullptr;
}

// The instance n steps below i along child 1.
Instance *Descend(Instance *i, int n) {
  for (int k = 0; k < n && i != nullptr; k++) i = InstanceChild(i, 1);
  return i;
}

// What a writer prints, with the messages it writes meanwhile dropped.
template <typename Fn>
std::string Written(Fn write) {
  std::string out;
  parser_test::Capture([&] { out = tlm_test::Capture(write); });
  return out;
}

// A real default at every level, so that phase 5 takes the depth of every
// model of the chain.
std::string ModelChain(int levels) {
  std::string text = "MODEL m0;\n    x IS_A length;\n    x := 3 {meter};\nEND m0;\n";
  for (int k = 1; k <= levels; k++) {
    text += "MODEL m" + std::to_string(k) + ";\n    c IS_A m" + std::to_string(k - 1) +
            ";\n    y IS_A length;\n    y := 1 {meter};\nEND m" + std::to_string(k) +
            ";\n";
  }
  return text;
}

TEST_F(DeepTreeTest, AChainOfModelTypesIsBuiltCopiedCheckedAndDestroyed) {
  Load(ModelChain(kChainLevels));
  std::string top = "m" + std::to_string(kChainLevels);
  Instance *root = Simulate(top.c_str());
  ASSERT_NE(root, nullptr);
  Instance *bottom = Descend(root, kChainLevels);
  ASSERT_NE(bottom, nullptr);
  EXPECT_EQ(GetName(InstanceTypeDesc(bottom)), Sym("m0"));
  Instance *x = Child(bottom, "x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(RealAtomValue(x), 3.0);
  /* the simulation, the root and the chain above the bottom model */
  EXPECT_EQ(InstanceDepth(bottom), static_cast<unsigned long>(kChainLevels) + 2);
  /* phase 5 ran before the root was put into its simulation */
  EXPECT_EQ(DepthAssigned(x), kChainLevels + 1);
  int wrong = 0;
  Instance *m = root;
  for (int level = 0; level < kChainLevels; level++, m = Child(m, "c")) {
    if (DepthAssigned(Child(m, "y")) != level + 1) wrong++;
  }
  EXPECT_EQ(wrong, 0) << "defaults set with another depth than their model's";

  Instance *copy = CopyInstance(root);
  ASSERT_NE(copy, nullptr);
  Instance *copied = Descend(copy, kChainLevels);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, bottom);
  EXPECT_EQ(RealAtomValue(Child(copied, "x")), 3.0);
  DestroyInstance(copy, nullptr);

  parser_test::Capture([&] { ReinstantiateInstance(Sim()); });
  EXPECT_EQ(NumberPendingInstances(root), 0u);

  EXPECT_EQ(Written([&](FILE *f) { CheckInstanceLevel(f, root, 5); }), "");
  std::string path = "tst";
  for (int k = 0; k < kChainLevels; k++) path += ".c";
  EXPECT_EQ(Written([&](FILE *f) { WriteAnyInstanceName(f, x); }), path + ".x");
}

// Each node after the first two takes the two before it as parameters, so
// that the number of paths from a node to the root doubles along the chain.
std::string SharedParameterChain(int nodes) {
  std::string text =
      "MODEL nb;\n    x IS_A length;\n    x := 5 {meter};\nEND nb;\n"
      "MODEL lk(a WILL_BE nb; b WILL_BE nb;) REFINES nb;\nEND lk;\n"
      "MODEL web;\n    n0 IS_A nb;\n    n1 IS_A nb;\n";
  for (int k = 2; k < nodes; k++) {
    text += "    n" + std::to_string(k) + " IS_A lk(n" + std::to_string(k - 1) + ", n" +
            std::to_string(k - 2) + ");\n";
  }
  return text + "END web;\n";
}

// The depth is 1 + the largest depth of the parents: the last node hangs
// from the root only, each other from the root and the (up to) two nodes
// after it that take it as parameter.
TEST_F(DeepTreeTest, DepthsOfModelsSharedAlongAChainFollowTheirParents) {
  constexpr int kNodes = 60;
  Load(SharedParameterChain(kNodes));
  Instance *root = Simulate("web");
  ASSERT_NE(root, nullptr);
  for (int k = 0; k < kNodes; k++) {
    SCOPED_TRACE("n" + std::to_string(k));
    Instance *n = Child(root, ("n" + std::to_string(k)).c_str());
    ASSERT_NE(n, nullptr);
    /* sim 1, root 2, the last node 3, then one more per node towards n2;
     * n1 and n0 hang from n2 (and n3) */
    unsigned long expected = 3 + (kNodes - 1 - (k < 2 ? 2 : k)) + (k < 2 ? 1 : 0);
    EXPECT_EQ(InstanceDepth(n), expected);
    /* the default is set with the depth the model had in phase 5, when
     * the root was not yet in its simulation */
    EXPECT_EQ(DepthAssigned(Child(n, "x")), static_cast<int>(expected) - 1);
    EXPECT_EQ(InstanceShortDepth(n), 3u);
  }
}

std::string DeepArray(int levels) {
  std::string text = "MODEL deep_array;\n    x";
  for (int k = 0; k < levels; k++) text += "[1..1]";
  text += " IS_A length;\n    x";
  for (int k = 0; k < levels; k++) text += "[1]";
  text += " := 4 {meter};\nEND deep_array;\n";
  return text;
}

TEST_F(DeepTreeTest, AnArrayOfManySubscriptsIsBuiltCopiedCheckedAndDestroyed) {
  Load(DeepArray(kArrayLevels));
  Instance *root = Simulate("deep_array");
  ASSERT_NE(root, nullptr);
  Instance *x = Child(root, "x");
  ASSERT_NE(x, nullptr);
  Instance *element = Descend(x, kArrayLevels);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(InstanceKindOf(element), REAL_ATOM_INST);
  EXPECT_EQ(RealAtomValue(element), 4.0);
  EXPECT_EQ(InstanceDepth(element), static_cast<unsigned long>(kArrayLevels) + 3);

  Instance *copy = CopyInstance(root);
  ASSERT_NE(copy, nullptr);
  Instance *copied = Descend(Child(copy, "x"), kArrayLevels);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, element);
  EXPECT_EQ(RealAtomValue(copied), 4.0);
  DestroyInstance(copy, nullptr);

  parser_test::Capture([&] { ReinstantiateInstance(Sim()); });
  EXPECT_EQ(NumberPendingInstances(root), 0u);

  EXPECT_EQ(Written([&](FILE *f) { CheckInstanceLevel(f, root, 5); }), "");
  Written([&](FILE *f) { SaveInstanceTree(f, root, 0); });
  std::string path = "tst.x";
  for (int k = 0; k < kArrayLevels; k++) path += "[1]";
  EXPECT_EQ(Written([&](FILE *f) { WriteAnyInstanceName(f, element); }), path);
}

}  // namespace
