// Phase 3 of instantiation over trees that phase 1 built from model text:
// logical relations made, retried and reported in the last sweep, and
// marked conditional.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/instance_destroy.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_visit.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/instantiate_pass3.h"
#include "compiler/logrel_query.h"
#include "compiler/sets.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "instance_helpers.h"

namespace {

using instance_test::Sym;
using instance_test::Type;

struct Outcome {
  Instance *root = nullptr;
  unsigned long slot = 0;
  std::string messages;
};

class Pass3Test : public ::testing::Test {
 public:
  void SetUp() override {
    parser_test::Parsed base =
        parser_test::ParseFile(std::string(TLM_PARSER_MODELS) + "/base.tlm");
    ASSERT_EQ(base.result, 0) << base.messages;
  }
  void TearDown() override {
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it)
      DestroyInstance(*it, nullptr);
    roots_.clear();
    ClearPendingList();
    ResetTypeLibrary();
  }
  void Load(const std::string &text) {
    parser_test::Parsed own = parser_test::ParseString(text);
    ASSERT_EQ(own.result, 0) << own.messages;
    ASSERT_EQ(own.messages.find("Tlm-Error"), std::string::npos) << own.messages;
    module_ = Tlm_ModuleBestName(own.module);
  }
  std::string At(unsigned long line) const {
    return " " + module_ + ":" + std::to_string(line) + "\n";
  }
  Outcome Instantiate(const char *type) {
    Outcome r;
    ResetFruitlessSweeps();
    parser_test::Capture(
        [&] { r.root = Pass1InstantiateModel(Type(type), nullptr, nullptr); });
    if (r.root == nullptr) return r;
    roots_.push_back(r.root);
    r.messages = parser_test::Capture([&] {
      VisitInstanceTree(r.root, Pass3MarkStatements, 0, 0);
      Pass3InstantiateModel(r.root, &r.slot);
    });
    return r;
  }
  static Instance *Child(Instance *m, const char *name) {
    unsigned long pos = ChildListPos(GetChildList(InstanceTypeDesc(m)), Sym(name));
    return pos != 0 ? InstanceChild(m, pos) : nullptr;
  }

 protected:
  std::vector<Instance *> roots_;
  std::string module_;
};

TEST_F(Pass3Test, ALogicalRelationIsMadeWithoutAMessage) {
  Load(R"(
MODEL logic;
    l1: a == b;
    a, b IS_A flag;
END logic;
)");
  Outcome r = Instantiate("logic");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  Instance *l1 = Child(r.root, "l1");
  ASSERT_NE(l1, nullptr);
  EXPECT_EQ(InstanceKindOf(l1), LREL_INST);
  EXPECT_NE(GetInstanceLogRelOnly(l1), nullptr);
  EXPECT_EQ(NumberPendingInstances(r.root), 0u);
}

TEST_F(Pass3Test, AnUnbuildableLogicalRelationIsReportedOnceInTheLastSweep) {
  Load(R"(
MODEL wrong;
    x IS_A length;
    a IS_A flag;
    l1: a == x;
END wrong;
)");
  Outcome r = Instantiate("wrong");
  ASSERT_NE(r.root, nullptr);
  const std::string text = "Incorrect real instance in logical relation";
  size_t at = r.messages.find(text);
  ASSERT_NE(at, std::string::npos) << r.messages;
  EXPECT_EQ(r.messages.find(text, at + 1), std::string::npos) << r.messages;
  EXPECT_NE(r.messages.find(At(5)), std::string::npos) << r.messages;
  EXPECT_EQ(g_fruitless_sweeps, 5);
  EXPECT_EQ(NumberPendingInstances(r.root), 1u);
  Instance *l1 = Child(r.root, "l1");
  ASSERT_NE(l1, nullptr);
  EXPECT_EQ(GetInstanceLogRelOnly(l1), nullptr);
}

TEST_F(Pass3Test, ALogicalRelationInCONDITIONALIsMarkedOnBothSides) {
  Load(R"(
MODEL cond;
    a, b IS_A flag;
    CONDITIONAL
        l1: a == b;
    END CONDITIONAL;
END cond;
)");
  Outcome r = Instantiate("cond");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  Instance *l1 = Child(r.root, "l1");
  ASSERT_NE(l1, nullptr);
  ASSERT_NE(GetInstanceLogRelOnly(l1), nullptr);
  EXPECT_NE(logrelinst_flagbit(l1, 0x10), 0u);
  EXPECT_NE(LogRelIsCond(GetInstanceLogRelOnly(l1)), 0);
}

TEST_F(Pass3Test, ALogicalRelationFORMakesOneElementPerIndex) {
  Load(R"(
MODEL loop;
    a[1..3] IS_A flag;
    FOR i IN [1..3] CREATE
        l[i]: a[i] == a[1];
    END FOR;
END loop;
)");
  Outcome r = Instantiate("loop");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  Instance *arr = Child(r.root, "l");
  ASSERT_NE(arr, nullptr);
  ASSERT_EQ(NumberChildren(arr), 3u);
  for (unsigned long k = 1; k <= 3; k++)
    EXPECT_NE(GetInstanceLogRelOnly(InstanceChild(arr, k)), nullptr) << k;
}

// A logical relation that names one made later in the same sweep is made
// in the next sweep, without a message.
TEST_F(Pass3Test, AForwardReferenceIsBuiltSilentlyInALaterSweep) {
  Load(R"(
MODEL forward;
    a, b IS_A flag;
    l1: SATISFIED(l2) == a;
    CONDITIONAL
        l2: a == b;
    END CONDITIONAL;
END forward;
)");
  Outcome r = Instantiate("forward");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  for (const char *name : {"l1", "l2"}) {
    Instance *l = Child(r.root, name);
    ASSERT_NE(l, nullptr) << name;
    EXPECT_NE(GetInstanceLogRelOnly(l), nullptr) << name;
  }
  // one productive sweep after the first, no fruitless one
  EXPECT_EQ(g_fruitless_sweeps, 1);
}

// A FOR over 1..3 whose body cannot be made for index 2 (its constant is
// not assigned) keeps the logical relation of index 1 and, once the
// constant is given a value, goes on from it in a later sweep.
TEST_F(Pass3Test, AFORThatFailsAtIndex2KeepsIndex1AndRetries) {
  Load(R"(
MODEL retry;
    a[1..3] IS_A flag;
    c[1..3] IS_A boolean_constant;
    c[1] :== TRUE;
    c[3] :== FALSE;
    FOR i IN [1..3] CREATE
        l[i]: c[i] == a[i];
    END FOR;
END retry;
)");
  Outcome r;
  ResetFruitlessSweeps();
  parser_test::Capture(
      [&] { r.root = Pass1InstantiateModel(Type("retry"), nullptr, nullptr); });
  ASSERT_NE(r.root, nullptr);
  roots_.push_back(r.root);
  // the first pass over the marked statements, as the first sweep makes it
  int changed = 0;
  std::string first = parser_test::Capture([&] {
    VisitInstanceTree(r.root, Pass3MarkStatements, 0, 0);
    Pass3ExecuteMarkedStatements(InstanceBitList(r.root), r.root, &changed);
  });
  EXPECT_EQ(first, "");
  EXPECT_EQ(changed, 0);
  Instance *l = Child(r.root, "l");
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(NumberChildren(l), 2u);
  LogRelation *kept = GetInstanceLogRelOnly(InstanceChild(l, 1));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(GetInstanceLogRelOnly(InstanceChild(l, 2)), nullptr);
  Instance *c2 = InstanceChild(Child(r.root, "c"), 2);
  ASSERT_NE(c2, nullptr);
  SetBooleanAtomValue(c2, 1, 0);
  // the rest of the phase finishes the FOR and keeps index 1's relation
  std::string rest =
      parser_test::Capture([&] { Pass3InstantiateModel(r.root, &r.slot); });
  EXPECT_EQ(rest, "");
  EXPECT_EQ(r.slot, 0u);
  ASSERT_EQ(NumberChildren(l), 3u);
  EXPECT_EQ(GetInstanceLogRelOnly(InstanceChild(l, 1)), kept);
  for (unsigned long k = 2; k <= 3; k++)
    EXPECT_NE(GetInstanceLogRelOnly(InstanceChild(l, k)), nullptr) << k;
}

// A logical relation whose name can never be made (a real subscript) is
// given up with its message at once, in the first sweep.
TEST_F(Pass3Test, ALogicalRelationWithAnImpossibleNameIsReportedAtOnce) {
  Load(R"(
MODEL impossible;
    a, b IS_A flag;
    FOR i IN [1..1] CREATE
        l[i + 0.5]: a == b;
    END FOR;
END impossible;
)");
  Outcome r = Instantiate("impossible");
  ASSERT_NE(r.root, nullptr);
  const std::string statement = At(5) + "  l[i 0.5 +] : a b ==;\n i = 1,\n";
  EXPECT_EQ(r.messages, "Index to sparse array is of an incorrect type" + statement +
                            "Unable to create expression structure" + statement);
  EXPECT_EQ(r.slot, 0u);
  EXPECT_EQ(g_fruitless_sweeps, 1);
  EXPECT_EQ(Child(r.root, "l"), nullptr);
}

// The logical relations of a FOR inside CONDITIONAL are marked too.
TEST_F(Pass3Test, TheLogicalRelationsOfAFORInCONDITIONALAreMarked) {
  Load(R"(
MODEL condfor;
    a[1..2] IS_A flag;
    CONDITIONAL
        FOR i IN [1..2] CREATE
            l[i]: a[i] == a[1];
        END FOR;
    END CONDITIONAL;
END condfor;
)");
  Outcome r = Instantiate("condfor");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  Instance *l = Child(r.root, "l");
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(NumberChildren(l), 2u);
  for (unsigned long k = 1; k <= 2; k++) {
    Instance *lk = InstanceChild(l, k);
    ASSERT_NE(GetInstanceLogRelOnly(lk), nullptr) << k;
    EXPECT_NE(logrelinst_flagbit(lk, 0x10), 0u) << k;
    EXPECT_NE(LogRelIsCond(GetInstanceLogRelOnly(lk)), 0) << k;
  }
}

}  // namespace

namespace {

// A FOR body statement that no model text puts there (the statements are
// made here) is reported at the statement and skipped; a REF is skipped
// silently.
TEST_F(Pass3Test, AStatementNoModelFORHoldsIsReportedAndSkipped) {
  Load(R"(
MODEL holder;
    a, b IS_A flag;
END holder;
)");
  Outcome r = Instantiate("holder");
  ASSERT_NE(r.root, nullptr);
  Statement *run = NewRunStatement(CreateIdName(Sym("m"), NAME_IS_IDENTIFIER), nullptr);
  Statement *ref =
      NewRefStatement(NewVariableListNode(CreateIdName(Sym("z"), NAME_IS_IDENTIFIER)),
                      Sym("length"), nullptr, 0);
  StatementList *body =
      AddStatementToList(AddStatementToList(NewEmptyStatementList(), ref), run);
  Set *range = CreateRangeSet(CreateIntExpr(1), CreateIntExpr(1));
  Statement *loop =
      NewForStatement(Sym("i"), NewSetTerm(range), body, FOR_ORDER_NONE, FOR_CREATE);
  int done = 0;
  std::string text = parser_test::Capture([&] { done = Pass3ExecuteFOR(r.root, loop); });
  EXPECT_EQ(text, "Inappropriate statement type in declarative section log rel\n " +
                      std::string(Tlm_ModuleBestName(StatementModule(run))) + ":" +
                      std::to_string(StatementLineNum(run)) + "\n  RUN m;\n i = 1,\n");
  EXPECT_EQ(done, 1);
  ReleaseStatement(loop);
  ReleaseStatement(run);
  ReleaseStatement(ref);
}

}  // namespace
