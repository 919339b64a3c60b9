// ARE_THE_SAME and MergeInstances over instances of which one is a part of
// the other: refused before anything changes, so the tree stays acyclic,
// can be checked, compiled and destroyed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/instance_check.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_merge.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instantiate_driver.h"
#include "compiler/relation_bintoken.h"
#include "instance_helpers.h"

namespace {

using instance_test::Sym;
using instance_test::Type;

// cell < box and cell < crate; a box holds a cell, a crate holds a box.
const char *const kTypes = R"(
MODEL cell;
    v IS_A length;
END cell;
MODEL box REFINES cell;
    inner IS_A cell;
    r1: v = 1 {meter};
END box;
MODEL crate REFINES cell;
    inner IS_A box;
END crate;
MODEL holder;
    p IS_A box;
END holder;
)";

class NestedMergeTest : public ::testing::Test {
 public:
  void SetUp() override {
    // relations are not compiled in these tests
    BinTokenSetOptions(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
    parser_test::Parsed base =
        parser_test::ParseFile(std::string(TLM_PARSER_MODELS) + "/base.tlm");
    ASSERT_EQ(base.result, 0) << base.messages;
  }
  void TearDown() override {
    for (auto it = sims_.rbegin(); it != sims_.rend(); ++it) DestroySimulation(*it);
    sims_.clear();
    ClearPendingList();
    ResetTypeLibrary();
  }

  void Load(const std::string &text) {
    parser_test::Parsed own = parser_test::ParseString(text);
    ASSERT_EQ(own.result, 0) << own.messages;
    ASSERT_EQ(own.messages.find("Tlm-Error"), std::string::npos) << own.messages;
  }

  // The root of a new simulation "tst" of the type (kept to the end), and
  // what the driver wrote.
  Instance *Simulate(const char *type, std::string *messages) {
    Instance *sim = nullptr;
    *messages = parser_test::Capture(
        [&] { sim = InstantiateSimulation(Sym(type), Sym("tst"), 0, nullptr); });
    if (sim == nullptr) return nullptr;
    sims_.push_back(sim);
    return GetSimulationRoot(sim);
  }

  // The part a dotted name denotes from i, NULL when there is none.
  static Instance *Part(Instance *i, const std::string &dotted) {
    size_t start = 0;
    while (i != nullptr && start <= dotted.size()) {
      size_t end = dotted.find('.', start);
      if (end == std::string::npos) end = dotted.size();
      std::string id = dotted.substr(start, end - start);
      unsigned long pos =
          ChildListPos(GetChildList(InstanceTypeDesc(i)), Sym(id.c_str()));
      i = pos != 0 ? InstanceChild(i, pos) : nullptr;
      start = end + 1;
    }
    return i;
  }

  // What the consistency check writes of the whole tree at the top level.
  static std::string Check(Instance *root) {
    return parser_test::Capture([&] { CheckInstanceLevel(g_error_stream, root, 5); });
  }

 private:
  std::vector<Instance *> sims_;
};

// Each statement names a model and one of its parts, in either order, at
// any depth, through an alias or in a FOR. Nothing is merged for it, the
// statement is marked wrong, and the rest of the model is made: the box's
// relation included.
TEST_F(NestedMergeTest, AStatementMergingAnInstanceWithItsPartIsRefused) {
  struct Case {
    const char *what;
    const char *body;
    const char *outer;  // the model, and the part the statement named
    const char *part;
    const char *box;  // a box of the tree, whose relation is made
  };
  const Case cases[] = {
      {"pair", "b IS_A box;\n    b, b.inner ARE_THE_SAME;\n", "b", "b.inner", "b"},
      {"reversed", "b IS_A box;\n    b.inner, b ARE_THE_SAME;\n", "b", "b.inner", "b"},
      {"deeper", "b IS_A crate;\n    b, b.inner.inner ARE_THE_SAME;\n", "b",
       "b.inner.inner", "b.inner"},
      {"alias", "b IS_A box;\n    bi ALIASES b.inner;\n    bi, b ARE_THE_SAME;\n", "b",
       "b.inner", "b"},
      {"three names", "b, c IS_A box;\n    c, b, b.inner ARE_THE_SAME;\n", "b", "b.inner",
       "b"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string type = "nest" + std::to_string(++n);
    Load(std::string(kTypes) + "MODEL " + type + ";\n    " + c.body + "END " + type +
         ";\n");
    std::string messages;
    Instance *root = Simulate(type.c_str(), &messages);
    ASSERT_NE(root, nullptr) << messages;
    EXPECT_NE(messages.find("ARE_THE_SAME could not merge the instances: one is a part "
                            "of the other"),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find("Incorrect statement (final warning)"), std::string::npos)
        << messages;
    Instance *outer = Part(root, c.outer);
    Instance *part = Part(root, c.part);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(part, nullptr);
    EXPECT_NE(outer, part);
    EXPECT_EQ(InstanceTypeDesc(part), Type("cell"));
    EXPECT_EQ(Part(part, "inner"), nullptr);
    if (Part(root, "c") != nullptr) {
      EXPECT_NE(Part(root, "c"), outer);
    }
    Instance *r1 = Part(Part(root, c.box), "r1");
    ASSERT_NE(r1, nullptr);
    EXPECT_NE(GetInstanceRelationOnly(r1), nullptr);
    EXPECT_EQ(NumberPendingInstances(root), 0u);
    EXPECT_EQ(Check(root), "");
  }
}

TEST_F(NestedMergeTest, InAFOREachElementIsRefused) {
  Load(std::string(kTypes) + R"(
MODEL nestfor;
    bs[1..2] IS_A box;
    FOR i IN [1..2] CREATE
        bs[i], bs[i].inner ARE_THE_SAME;
    END FOR;
END nestfor;
)");
  std::string messages;
  Instance *root = Simulate("nestfor", &messages);
  ASSERT_NE(root, nullptr) << messages;
  EXPECT_NE(messages.find("ARE_THE_SAME could not merge the instances: one is a part "
                          "of the other"),
            std::string::npos)
      << messages;
  Instance *bs = Part(root, "bs");
  ASSERT_NE(bs, nullptr);
  ASSERT_EQ(NumberChildren(bs), 2u);
  for (unsigned long k = 1; k <= 2; k++) {
    Instance *b = InstanceChild(bs, k);
    EXPECT_EQ(InstanceTypeDesc(b), Type("box"));
    EXPECT_NE(Part(b, "inner"), b);
    EXPECT_EQ(InstanceTypeDesc(Part(b, "inner")), Type("cell"));
  }
  EXPECT_EQ(Check(root), "");
}

// Two holders are apart, but one's part is already a part of the other's
// part: the holders merge and that pair of parts is left as a conflict,
// the survivor keeping its own.
TEST_F(NestedMergeTest, PartsFoundNestedWhileMergingStayApart) {
  Load(std::string(kTypes) + R"(
MODEL nestparts;
    a, b IS_A holder;
END nestparts;
)");
  std::string messages;
  Instance *root = Simulate("nestparts", &messages);
  ASSERT_NE(root, nullptr) << messages;
  Instance *bp = nullptr;
  messages = parser_test::Capture(
      [&] { bp = MergeInstances(Part(root, "b.p"), Part(root, "a.p.inner")); });
  ASSERT_NE(bp, nullptr) << messages;
  ASSERT_EQ(Part(root, "a.p.inner"), bp);
  Instance *a = Part(root, "a");
  Instance *ap = Part(root, "a.p");
  Instance *merged = nullptr;
  unsigned long conflicts = 0;
  messages = parser_test::Capture(
      [&] { merged = MergeInstances(a, Part(root, "b"), &conflicts); });
  ASSERT_NE(merged, nullptr) << messages;
  EXPECT_EQ(conflicts, 1u);
  EXPECT_EQ(messages.find("Attempt to merge an instance with one of its own parts.\n"),
            0u)
      << messages;
  EXPECT_EQ(Part(root, "a"), merged);
  EXPECT_EQ(Part(root, "b"), merged);
  Instance *p = Part(merged, "p");
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p == ap || p == bp);
  Instance *inner = Part(p, "inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(inner, p);
  EXPECT_EQ(Check(root), "");
}

// At run time, on a finished simulation: every nested pair in both orders
// is refused with the merge's own report, and nothing changes.
TEST_F(NestedMergeTest, MergeInstancesRefusesANestedPairAtRunTime) {
  Load(std::string(kTypes) + R"(
MODEL nestrun;
    b IS_A crate;
END nestrun;
)");
  std::string messages;
  Instance *root = Simulate("nestrun", &messages);
  ASSERT_NE(root, nullptr) << messages;
  Instance *b = Part(root, "b");
  Instance *inner = Part(b, "inner");
  Instance *deepest = Part(b, "inner.inner");
  ASSERT_NE(deepest, nullptr);
  const std::pair<Instance *, Instance *> pairs[] = {
      {b, deepest}, {deepest, b}, {inner, deepest}, {deepest, inner}};
  for (const auto &pair : pairs) {
    Instance *merged = pair.first;
    unsigned long conflicts = 7;
    std::string out = parser_test::Capture(
        [&] { merged = MergeInstances(pair.first, pair.second, &conflicts); });
    EXPECT_EQ(merged, nullptr);
    EXPECT_EQ(conflicts, 0u);
    EXPECT_EQ(out.find("Attempt to merge an instance with one of its own parts.\n"), 0u)
        << out;
    EXPECT_NE(out.find("Both instances remain unchanged.\n"), std::string::npos) << out;
  }
  EXPECT_EQ(Part(root, "b"), b);
  EXPECT_EQ(Part(b, "inner"), inner);
  EXPECT_EQ(Part(inner, "inner"), deepest);
  EXPECT_EQ(InstanceTypeDesc(deepest), Type("cell"));
  EXPECT_EQ(Part(deepest, "inner"), nullptr);
  EXPECT_EQ(Check(root), "");
  Instance *list[] = {b, deepest};
  EXPECT_EQ(InstancesNested(list, 2), 1);
  Instance *apart[] = {inner, Part(b, "v")};
  EXPECT_EQ(InstancesNested(apart, 2), 0);
}

}  // namespace
