// The whole-tree save format over trees made from parsed types through the
// instance-tree API: node numbering, the type table, shared parts, cliques,
// arrays, NULL slots, logical relations, WHENs, sub-tree saves (expected
// texts in instance_save/ beside this file).
#include "compiler/instance_save.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "compiler/logrel_data.h"
#include "compiler/logrel_query.h"
#include "compiler/sets.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "instance_helpers.h"
#include "tests/support/capture.h"
#include "tests/support/streams.h"
#include "tests/support/text.h"

#ifndef TLM_SAVE_TEXTS
#error "TLM_SAVE_TEXTS must name the folder of the expected texts"
#endif

namespace {

using instance_test::Sym;
using instance_test::Type;

const char *const kSaveModels = R"(
MODEL m;
    a IS_A length;
    b IS_A mass;
END m;

MODEL two;
    p IS_A length;
    q IS_A length;
END two;

MODEL pairm;
    left IS_A m;
    right IS_A m;
END pairm;

MODEL cond;
    on IS_A boolean;
    x IS_A length;
    eq: x = 1 {meter};
    logic: on == TRUE;
    w: WHEN (on)
    CASE TRUE:
        USE eq;
    END WHEN;
END cond;

MODEL chosen;
    s IS_A plain_set;
    p IS_A length;
END chosen;
)";

class Save : public instance_test::InstanceTest {
 public:
  void SetUp() override {
    InstanceTest::SetUp();
    parser_test::Parsed own = parser_test::ParseString(kSaveModels);
    ASSERT_EQ(own.result, 0) << own.messages;
  }
  // The file written for root, with the string modules' names (a count of
  // string modules) as "MODULE" and the array types' numbers (a count of
  // array types) as "N".
  static std::string Saved(Instance *root) {
    std::string text = tlm_test::Capture([&](FILE *f) { SaveInstanceTree(f, root, 0); });
    std::string out;
    for (size_t k = 0; k < text.size();) {
      if (text.compare(k, 9, "t_global_") == 0) {
        out += "MODULE";
        k = text.find('\'', k);
      } else if (text.compare(k, 6, "array_") == 0) {
        out += "array_N";
        for (k += 6; k < text.size() && isdigit(static_cast<unsigned char>(text[k]));)
          k++;
      } else {
        out += text[k++];
      }
    }
    return out;
  }
  static std::string Expected(const char *file) {
    std::string text;
    EXPECT_TRUE(tlm_test::ReadWholeFile(std::string(TLM_SAVE_TEXTS) + "/" + file, &text))
        << file;
    return text;
  }
  // An m with both atoms made.
  static Instance *MakeM() {
    Instance *i = Make("m");
    Link(i, "a", Make("length"));
    Link(i, "b", Make("mass"));
    return i;
  }
  static void Ring(Instance *a, Instance *b) {
    SetNextCliqueMember(a, b);
    SetNextCliqueMember(b, a);
  }
};

TEST_F(Save, AModelWithTwoAtomsNumbersThemBeforeItself) {
  Instance *i = Keep(MakeM());
  std::string out = Saved(i);
  EXPECT_EQ(out, Expected("m.expected"));
  EXPECT_NE(out.find("$GRAPH 3 {\n\t3 -> 1,2;\n}\n\n"), std::string::npos);
  // the numbers stay after the save
  EXPECT_EQ(GetTmpNum(Child(i, "b")), 2);
  EXPECT_EQ(GetTmpNum(i), 3);
}

TEST_F(Save, ASharedPartIsListedOnceAndNamedTwice) {
  Instance *i = Keep(Make("two"));
  Instance *p = Link(i, "p", Make("length"));
  StoreChildPtr(i, Slot(i, "q"), p);  // the parent is listed once
  EXPECT_EQ(Saved(i), Expected("shared.expected"));
}

TEST_F(Save, AnAlikePairGivesTwoCliqueRecords) {
  Instance *i = Keep(Make("two"));
  Instance *p = Link(i, "p", Make("length"));
  Instance *q = Link(i, "q", Make("length"));
  Ring(p, q);
  std::string out = Saved(i);
  Ring(p, p);
  Ring(q, q);
  EXPECT_EQ(out, Expected("clique.expected"));
}

TEST_F(Save, AnArrayWritesItsTypeAndSubscripts) {
  Instance *i = Keep(Make("two"));
  gl_list_t indices = gl_create(1);
  gl_append(indices,
            CreateIndexType(CreateRangeSet(CreateIntExpr(1), CreateIntExpr(3)), 1));
  TypeDescription *at = CreateArrayTypeDesc(nullptr, Type("length"), 0, 0, 0, 0, indices);
  Instance *x = CreateArrayInstance(at, 1);
  SetInstValue *keys = IntSet({1, 2, 3});
  ExpandArray(x, 1, keys, nullptr, nullptr, nullptr);
  DestroySet(keys);
  Link(i, "p", x);
  // a level without a subscript text, and an array of symbols
  Instance *y = CreateArrayInstance(ArrayType(Type("length"), {0}), 1);
  SetInstValue *names = CreateEmptySet();
  InsertString(names, Sym("a"));
  InsertString(names, Sym("b"));
  ExpandArray(y, 1, names, nullptr, nullptr, nullptr);
  DestroySet(names);
  Link(i, "q", y);
  EXPECT_EQ(Saved(i), Expected("array.expected"));
}

TEST_F(Save, AnEmptySlotIsNumberedAsNoInstance) {
  Instance *i = Keep(Make("two"));
  Link(i, "q", Make("length"));
  std::string out;
  tlm_test::Output msgs = tlm_test::CaptureStreams([&] { out = Saved(i); });
  EXPECT_EQ(out, Expected("gap.expected"));
  EXPECT_NE(out.find("\t2 -> 2147483647,1;\n"), std::string::npos) << out;
  EXPECT_EQ(msgs.err, "Null instance in tree at ????\n");
}

// The expression of the logical relation statement of that name in a
// type's statement list.
const Expr *LogicStatement(const char *type, const char *name) {
  const StatementList *sl = GetStatementList(Type(type));
  for (unsigned long k = 1; k <= static_cast<unsigned long>(StatementListLength(sl));
       k++) {
    const Statement *s = GetStatement(sl, k);
    if (StatementType(s) == LOGIC_RELATION &&
        SimpleNameIdPtr(LogicalRelStatName(s)) == Sym(name)) {
      return LogicalRelStatExpr(s);
    }
  }
  return nullptr;
}

// The relation, the logical relation (built from its statement over the
// boolean; its record written by the logical-relation writer), the WHEN and
// a set atom.
TEST_F(Save, RelationsLogicalRelationsAndWhens) {
  Instance *i = Keep(Make("cond"));
  for (const char *c : {"on", "x"}) Link(i, c, Make(ChildTypeName(i, c)));
  Link(i, "eq", CreateRelationInstance(FindRelationType(), e_token));
  Instance *logic = Link(i, "logic", CreateLogRelInstance(FindLogRelType()));
  Link(i, "w", CreateWhenInstance(FindWhenType()));
  const Expr *ex = LogicStatement("cond", "logic");
  ASSERT_NE(ex, nullptr);
  LogRelErrorCode err = LogRelErrorCode::okay;
  FindErrorCode ferr = FIND_FOUND;
  LogRelation *lr = CreateLogRelation(i, logic, ex, &err, &ferr);
  ASSERT_NE(lr, nullptr) << static_cast<int>(err) << " " << static_cast<int>(ferr);
  SetInstanceLogRel(logic, lr);
  ASSERT_EQ(LogRelBoolVarCount(lr), 1u);
  EXPECT_EQ(LogRelBoolVar(lr, 1), Child(i, "on"));
  std::string out = Saved(i);
  EXPECT_EQ(out, Expected("cond.expected"));
  // on (node 3) is the variable of the left side, TRUE the constant of the
  // right side
  EXPECT_NE(out.find("$LOGRELATION 2 {\n\t$COUNT 1;\n\t$LOPCODES 0 :  29 1;\n"
                     "\t$LOPCODES 1 :  9 1;\n\t$BCONSTANTS : 1 ;\n"
                     "\t$BVARIABLES :  3 ;\n}\n\n"),
            std::string::npos)
      << out;
}

TEST_F(Save, AnUnselectedPartAndASetAtom) {
  Instance *i = Keep(Make("chosen"));
  Link(i, "s", Make("plain_set"));
  Link(i, "p", CreateDummyInstance(FinddummyType()));
  EXPECT_EQ(Saved(i), Expected("chosen.expected"));
}

// A part of a simulation saved on its own after the whole: its clique's
// member outside the part has no number and is left out.
TEST_F(Save, ASubTreeListsOnlyTheCliqueMembersInside) {
  Instance *sim = Keep(CreateSimulationInstance(Type("pairm"), Sym("s")));
  Instance *root = Make("pairm");
  LinkToParentByPos(sim, root, 1);
  Instance *left = Link(root, "left", MakeM());
  Instance *right = Link(root, "right", MakeM());
  Ring(Child(left, "a"), Child(right, "a"));
  std::string whole = Saved(sim);
  EXPECT_EQ(whole, "");  // the simulation itself has no nodes
  whole = Saved(root);
  EXPECT_NE(whole.find("$CLIQUE 1 {\n\t1 -> 4 1 ;\n}\n\n"), std::string::npos) << whole;
  std::string part = Saved(right);
  Ring(Child(left, "a"), Child(left, "a"));
  Ring(Child(right, "a"), Child(right, "a"));
  EXPECT_EQ(part, Expected("subtree.expected"));
  EXPECT_EQ(GetTmpNum(left), 0);
}

// No root, and a fundamental child (a qualified name can reach one), have
// no nodes to list.
TEST_F(Save, NothingForNoRootOrAFundamental) {
  EXPECT_EQ(Saved(nullptr), "");
  Instance *x = Keep(Make("length"));
  EXPECT_EQ(Saved(Child(x, "fixed")), "");
}

}  // namespace
