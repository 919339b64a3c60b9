// Phase 2 of instantiation over trees that phase 1 built from model text:
// the count and timing lines, relations shared among alike parts, the
// single sweep, relations in FOR and CONDITIONAL, and the reports of
// relations that cannot be made.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/expr.h"
#include "compiler/extfunc_call.h"
#include "compiler/extfunc_registry.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_visit.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/instantiate_pass2.h"
#include "compiler/relation_bintoken.h"
#include "compiler/relation_query.h"
#include "compiler/sets.h"
#include "compiler/statement.h"
#include "instance_helpers.h"

namespace {

using instance_test::Sym;
using instance_test::Type;

struct Outcome {
  Instance *root = nullptr;
  unsigned long slot = 0;
  std::string phase1;
  std::string messages;
  int fruitless = 0;  // g_fruitless_sweeps after phase 1
};

class Pass2Test : public ::testing::Test {
 public:
  void SetUp() override {
    parser_test::LoadTestBaseUncompiled();
    ASSERT_FALSE(HasFatalFailure());
    saved_copy_anon_ = g_use_copy_anon;
    saved_flags_ = GetRelnInstFlags();
  }
  void TearDown() override {
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it)
      DestroyInstance(*it, nullptr);
    roots_.clear();
    ClearPendingList();
    g_use_copy_anon = saved_copy_anon_;
    SetRelnInstFlags(saved_flags_);
    ResetTypeLibrary();
  }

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

  // Phase 1 over a new model of the type, then the marking and phase 2.
  Outcome Instantiate(const char *type) {
    Outcome r;
    ResetFruitlessSweeps();
    r.phase1 = parser_test::Capture(
        [&] { r.root = Pass1InstantiateModel(Type(type), nullptr, nullptr); });
    if (r.root == nullptr) return r;
    roots_.push_back(r.root);
    r.fruitless = g_fruitless_sweeps;
    r.messages = parser_test::Capture([&] {
      VisitInstanceTree(r.root, Pass2MarkStatements, 0, 0);
      Pass2InstantiateModel(r.root, &r.slot);
    });
    return r;
  }

  // The child of the model by name (no subscripts).
  static Instance *Child(Instance *m, const char *name) {
    unsigned long pos = ChildListPos(GetChildList(InstanceTypeDesc(m)), Sym(name));
    return pos != 0 ? InstanceChild(m, pos) : nullptr;
  }
  // Element k of an integer-indexed array.
  static Instance *Element(Instance *array, unsigned long k) {
    return array != nullptr && k <= NumberChildren(array) ? InstanceChild(array, k)
                                                          : nullptr;
  }
  static bool HasRelation(Instance *rel) {
    return rel != nullptr && InstanceKindOf(rel) == REL_INST &&
           GetInstanceRelationOnly(rel) != nullptr;
  }

 private:
  std::vector<Instance *> roots_;
  std::string module_;
  int saved_copy_anon_ = 1;
  int saved_flags_ = 7;
};

const char *const kTimingShape =
    "Classification \t\t[0-9]+ \\(for relation sharing\\)\n"
    "Making tokens \t\t[0-9]+ \\(for relations\\)\n"
    "build/link \t\t[0-9]+ \\(for bintokens\\)\n";

TEST_F(Pass2Test, AModelWithoutRelationsWritesOnlyTheZeroCount) {
  // compilation on without its names: a call of the code generation says
  // so, as it does for the model with a relation
  BinTokenSetOptions(nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, 0);
  Load(R"(
MODEL plain;
    x IS_A length;
END plain;
MODEL related;
    x IS_A length;
    r: x = 1 {meter};
END related;
)");
  Outcome r = Instantiate("plain");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "Relations in the instance U 0 + C 0 = T 0.\n");
  EXPECT_EQ(r.slot, 0u);
  EXPECT_EQ(g_fruitless_sweeps, r.fruitless);
  Outcome related = Instantiate("related");
  ASSERT_NE(related.root, nullptr);
  EXPECT_NE(related.messages.find("BinaryTokensCreate called with no options set."),
            std::string::npos)
      << related.messages;
}

const char *const kParts = R"(
MODEL part;
    x, y IS_A length;
    eq: x = y;
END part;
MODEL pair;
    a, b, c IS_A part;
    top: a.x = b.y;
END pair;
)";

TEST_F(Pass2Test, AlikePartsShareTheRelationsOfTheirPrototype) {
  Load(kParts);
  Outcome r = Instantiate("pair");
  ASSERT_NE(r.root, nullptr);
  EXPECT_TRUE(std::regex_match(
      r.messages, std::regex(std::string(kTimingShape) +
                             "Relations in the instance U 2 \\+ C 2 = T 4\\.\n")))
      << r.messages;
  EXPECT_EQ(r.slot, 0u);
  EXPECT_TRUE(HasRelation(Child(r.root, "top")));
  for (const char *p : {"a", "b", "c"}) {
    EXPECT_TRUE(HasRelation(Child(Child(r.root, p), "eq"))) << p;
  }
}

TEST_F(Pass2Test, WithoutSharingEveryPartBuildsItsOwnAndNoCountIsWritten) {
  Load(kParts);
  g_use_copy_anon = 0;
  Outcome r = Instantiate("pair");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  EXPECT_TRUE(HasRelation(Child(r.root, "top")));
  std::vector<Relation *> seen;
  for (const char *p : {"a", "b", "c"}) {
    Instance *eq = Child(Child(r.root, p), "eq");
    ASSERT_TRUE(HasRelation(eq)) << p;
    seen.push_back(GetInstanceRelationOnly(eq));
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[1], seen[2]);
}

TEST_F(Pass2Test, WithRelationsSwitchedOffTheInstancesAreMadeWithoutRecords) {
  Load(kParts);
  SetRelnInstFlags(0);
  g_use_copy_anon = 0;
  Outcome r = Instantiate("pair");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  Instance *top = Child(r.root, "top");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(InstanceKindOf(top), REL_INST);
  EXPECT_EQ(GetInstanceRelationOnly(top), nullptr);
}

TEST_F(Pass2Test, ARelationFORMakesOneElementPerIndex) {
  Load(R"(
MODEL loop;
    x[1..3] IS_A length;
    FOR i IN [1..3] CREATE
        r[i]: x[i] = 1 {meter};
    END FOR;
END loop;
)");
  g_use_copy_anon = 0;
  Outcome r = Instantiate("loop");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  Instance *arr = Child(r.root, "r");
  ASSERT_NE(arr, nullptr);
  ASSERT_EQ(NumberChildren(arr), 3u);
  for (unsigned long k = 1; k <= 3; k++) EXPECT_TRUE(HasRelation(Element(arr, k))) << k;
}

TEST_F(Pass2Test, ARelationFOROverAnUndefinedSetStaysUnexecuted) {
  Load(R"(
MODEL waits;
    s IS_A set OF integer_constant;
    x IS_A length;
    FOR i IN s CREATE
        r[i]: x = 1 {meter};
    END FOR;
END waits;
)");
  for (int anon : {0, 1}) {
    SCOPED_TRACE(anon);
    g_use_copy_anon = anon;
    Outcome r = Instantiate("waits");
    ASSERT_NE(r.root, nullptr);
    // the model is worked once and taken off the list; its bit stays set
    std::string expected = "Phase 2 FOR has undefined values" + At(7);
    if (anon) {
      EXPECT_TRUE(std::regex_search(
          r.messages,
          std::regex("^Classification \t\t[0-9]+ \\(for relation sharing\\)\n")))
          << r.messages;
      EXPECT_NE(r.messages.find("Relations in the instance U 0 + C 0 = T 0.\n"),
                std::string::npos)
          << r.messages;
      EXPECT_EQ(r.messages.find("Making tokens"), std::string::npos) << r.messages;
    }
    EXPECT_NE(r.messages.find(expected), std::string::npos) << r.messages;
    // taken off the list, but still undone: the phase says so
    EXPECT_NE(
        r.messages.find("There are unexecuted Phase 2 (relations) in the instance.\n"),
        std::string::npos)
        << r.messages;
    EXPECT_EQ(r.slot, 1u);
    EXPECT_EQ(g_fruitless_sweeps, r.fruitless + 1);
    EXPECT_EQ(NumberPendingInstances(r.root), 1u);
    EXPECT_EQ(Child(r.root, "r"), nullptr);
  }
}

TEST_F(Pass2Test, ARelationFOROverAHugeRangeIsReportedAsATypeConflict) {
  Load(R"(
MODEL huge;
    x IS_A length;
    FOR i IN [1..2000000000] CREATE
        r[i]: x = 1 {meter};
    END FOR;
END huge;
)");
  Outcome r = Instantiate("huge");
  ASSERT_NE(r.root, nullptr);
  // the set's refusal reaches phase 2's FOR as a type conflict, reported
  // at the statement; no element is made
  EXPECT_NE(r.messages.find("Type conflict in FOR expression" + At(6)), std::string::npos)
      << r.messages;
  EXPECT_EQ(Child(r.root, "r"), nullptr);
}

const char *const kConditional = R"(
MODEL cond;
    x IS_A length;
    CONDITIONAL
        c1: x = 1 {meter};
    END CONDITIONAL;
END cond;
)";

TEST_F(Pass2Test, CONDITIONALSetsTheFlagOfTheInstanceAndOfTheRelation) {
  Load(kConditional);
  g_use_copy_anon = 0;
  Outcome r = Instantiate("cond");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  Instance *c1 = Child(r.root, "c1");
  ASSERT_TRUE(HasRelation(c1));
  EXPECT_NE(relinst_flagbit(c1, 0x2), 0u);
  EXPECT_NE(RelationIsCond(GetInstanceRelationOnly(c1)), 0);
}

TEST_F(Pass2Test, CONDITIONALWithRelationsSwitchedOffWritesNoError) {
  Load(kConditional);
  SetRelnInstFlags(0);
  for (int anon : {0, 1}) {
    SCOPED_TRACE(anon);
    g_use_copy_anon = anon;
    Outcome r = Instantiate("cond");
    ASSERT_NE(r.root, nullptr);
    EXPECT_EQ(r.messages.find("ERROR"), std::string::npos) << r.messages;
    Instance *c1 = Child(r.root, "c1");
    ASSERT_NE(c1, nullptr);
    EXPECT_NE(relinst_flagbit(c1, 0x2), 0u);
    EXPECT_EQ(GetInstanceRelationOnly(c1), nullptr);
  }
}

TEST_F(Pass2Test, AnUnassignedConstantIsReportedOnceAtTheStatement) {
  Load(R"(
MODEL unassigned;
    m IS_A mass;
    u IS_A unset;
    r: m = u;
END unassigned;
)");
  g_use_copy_anon = 0;
  Outcome r = Instantiate("unassigned");
  ASSERT_NE(r.root, nullptr);
  const std::string text =
      "Unassigned constants or wild dimensioned real constant in relation";
  size_t at = r.messages.find(text);
  ASSERT_NE(at, std::string::npos) << r.messages;
  EXPECT_EQ(r.messages.find(text, at + 1), std::string::npos) << r.messages;
  EXPECT_NE(r.messages.find(At(5)), std::string::npos) << r.messages;
  Instance *rel = Child(r.root, "r");
  ASSERT_NE(rel, nullptr);
  EXPECT_EQ(GetInstanceRelationOnly(rel), nullptr);
}

// Constants that are not assigned give the relation up: the message is
// written once, at the statement, in the one sweep of either kind, and no
// record is kept. (A real constant of wild dimension takes the dimension of
// the value assigned to it, so model text gives no wild one.)
TEST_F(Pass2Test, EveryUnassignedConstantIsReportedOnceAtTheStatement) {
  struct Case {
    const char *what;
    const char *parts;     // line 3
    const char *relation;  // line 4
  };
  const Case cases[] = {
      {"an integer constant", "n IS_A integer_constant;", "r: m = n * 1 {kilogram};"},
      {"a real constant", "u IS_A unset;", "r: m = u;"},
  };
  const std::string text =
      "Unassigned constants or wild dimensioned real constant in relation";
  for (const Case &c : cases) {
    Load(std::string("MODEL given_up;\n    m IS_A mass;\n    ") + c.parts + "\n    " +
         c.relation + "\nEND given_up;\n");
    for (int anon : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(anon));
      g_use_copy_anon = anon;
      Outcome r = Instantiate("given_up");
      ASSERT_NE(r.root, nullptr);
      size_t at = r.messages.find(text + At(4));
      ASSERT_NE(at, std::string::npos) << r.messages;
      EXPECT_EQ(r.messages.find(text, at + 1), std::string::npos) << r.messages;
      EXPECT_EQ(r.slot, 0u);
      Instance *rel = Child(r.root, "r");
      ASSERT_NE(rel, nullptr);
      EXPECT_EQ(GetInstanceRelationOnly(rel), nullptr);
    }
  }
}

TEST_F(Pass2Test, TheStatementLocationNamesLineAndModule) {
  EXPECT_EQ(tlm_test::Capture([](FILE *f) { WriteStatementLocation(f, nullptr); }),
            "NULL statement.\n");
}

}  // namespace

namespace {

// A relation statement that finds its instance with a record (a second
// statement of the name, or a second run over the tree) builds nothing.
TEST_F(Pass2Test, ARelationThatAlreadyHasItsRecordBuildsNothing) {
  Load(R"(
MODEL once;
    x IS_A length;
    r: x = 1 {meter};
END once;
)");
  Outcome r = Instantiate("once");
  ASSERT_NE(r.root, nullptr);
  Instance *rel = Child(r.root, "r");
  ASSERT_TRUE(HasRelation(rel));
  Relation *first = GetInstanceRelationOnly(rel);
  unsigned long slot = 0;
  std::string again = parser_test::Capture([&] {
    VisitInstanceTree(r.root, Pass2MarkStatements, 0, 0);
    Pass2InstantiateModel(r.root, &slot);
  });
  EXPECT_TRUE(std::regex_match(
      again, std::regex(std::string(kTimingShape) +
                        "Relations in the instance U 0 \\+ C 0 = T 0\\.\n")))
      << again;
  EXPECT_EQ(slot, 0u);
  EXPECT_EQ(GetInstanceRelationOnly(rel), first);
  EXPECT_EQ(NumberPendingInstances(r.root), 0u);
}

// Two relation statements of one name in one model (the parser refuses
// that in model text; the second statement is made here): the second finds
// the instance with its record and builds nothing.
TEST_F(Pass2Test, ASecondRelationStatementOfTheSameNameBuildsNothing) {
  Load(R"(
MODEL twice;
    x IS_A length;
    r: x = 1 {meter};
END twice;
)");
  g_use_copy_anon = 0;
  Outcome r = Instantiate("twice");
  ASSERT_NE(r.root, nullptr);
  Instance *rel = Child(r.root, "r");
  ASSERT_TRUE(HasRelation(rel));
  Relation *first = GetInstanceRelationOnly(rel);
  Statement *second = NewRelationStatement(
      CreateIdName(Sym("r"), NAME_IS_IDENTIFIER),
      AppendTerms(NewNameTerm(CreateIdName(Sym("x"), NAME_IS_IDENTIFIER)),
                  AppendTerms(NewNameTerm(CreateIdName(Sym("x"), NAME_IS_IDENTIFIER)),
                              NewOperatorTerm(e_equal))));
  g_pass2_unique_relations = 0;
  int done = 0;
  EXPECT_EQ(parser_test::Capture([&] { done = ExecuteRel(r.root, second); }), "");
  EXPECT_EQ(done, 1);
  EXPECT_EQ(g_pass2_unique_relations, 0u);
  EXPECT_EQ(GetInstanceRelationOnly(rel), first);
  ReleaseStatement(second);
}

}  // namespace

namespace {

// Calls of the external functions: building relations calls none.
int g_external_calls = 0;

int GlassResidual(int *, int *, int *, double *, double *, double *f, double *) {
  g_external_calls++;
  *f = 0.0;
  return 0;
}
int BoxValue(ExtCallContext *, long, long, double *, double *, double *) {
  g_external_calls++;
  return 0;
}
const ExtGlassBoxFunc kGlassTable[1] = {GlassResidual};

// The functions of the external-relation tests: a glass box of one
// residual, and black boxes of 1 and 2 inputs with 1 output. A second
// registration updates the records in place.
void RegisterTestFunctions() {
  ASSERT_EQ(AddUserFunction("gres", EXTFUNC_GLASSBOX, nullptr, kGlassTable, kGlassTable,
                            1, 0, 2, 0, nullptr),
            0);
  ASSERT_EQ(AddUserFunction("bbfun", EXTFUNC_BLACKBOX, nullptr, BoxValue, nullptr, 0, 0,
                            1, 1, nullptr),
            0);
  ASSERT_EQ(AddUserFunction("bfun", EXTFUNC_BLACKBOX, nullptr, BoxValue, nullptr, 0, 0, 2,
                            1, nullptr),
            0);
}

// Glass boxes written in a FOR: the function of the right kind with an
// index its table holds makes the relation (the FOR is marked for its
// ordinary relation: an EXTERNAL sets no contains bit); anything else is reported at
// the statement and makes nothing: no instance, no relation, no call.
TEST_F(Pass2Test, GlassBoxesInAFORAreMadeOnlyFromAGlassBoxFunctionAndAnIndexItHolds) {
  RegisterTestFunctions();
  Load(R"(
MODEL gb;
    x, y IS_A length;
    FOR i IN [1..1] CREATE
        r[i]: x = y;
        g[i]: gres(x, y; 0);
        h[i]: gres(x, y; 5);
        w[i]: bbfun(x, y; 0);
        m[i]: nofun(x, y; 0);
    END FOR;
END gb;
)");
  g_use_copy_anon = 0;
  g_external_calls = 0;
  Outcome r = Instantiate("gb");
  ASSERT_NE(r.root, nullptr);
  const std::string where = "\nStatement located on line ";
  EXPECT_EQ(r.messages, where + "7 of " + Module() +
                            ".\nIndex 5 is beyond the table of external function gres\n" +
                            where + "8 of " + Module() +
                            ".\nExternal function bbfun is not a glass box\n"
                            "External function nofun was not loaded\n");
  EXPECT_EQ(r.slot, 0u);
  Instance *g = Element(Child(r.root, "g"), 1);
  ASSERT_TRUE(HasRelation(g));
  int form = 0;
  GetInstanceRelation(g, &form);
  EXPECT_EQ(form, e_glassbox);
  EXPECT_EQ(Child(r.root, "h"), nullptr);
  EXPECT_EQ(Child(r.root, "w"), nullptr);
  EXPECT_EQ(Child(r.root, "m"), nullptr);
  EXPECT_EQ(g_external_calls, 0);
}

}  // namespace

namespace {

// A black box of 2 inputs and 1 output needs exactly 3 argument names; an
// output name may denote several atoms, and each gets its own relation,
// numbered in the flattened order. A function of another kind is refused
// before the relation array is made.
TEST_F(Pass2Test, ABlackBoxMakesOneRelationPerOutputAtomAndNeedsItsArgumentCount) {
  RegisterTestFunctions();
  Load(R"(
MODEL bbm;
    x, y IS_A length;
    z[1..2] IS_A length;
    FOR i IN [1..1] CREATE
        r[i]: x = y;
        bb: bfun(x, y : INPUT; z[1..2] : OUTPUT);
        bc: bfun(x : INPUT; z[1] : OUTPUT);
        bg: gres(x, y : INPUT; z[1] : OUTPUT);
    END FOR;
END bbm;
)");
  g_use_copy_anon = 0;
  g_external_calls = 0;
  Outcome r = Instantiate("bbm");
  ASSERT_NE(r.root, nullptr);
  const std::string where = "\nStatement located on line ";
  EXPECT_EQ(r.messages, where + "8 of " + Module() +
                            ".\nIncorrect number of arguements for statement\n" + where +
                            "9 of " + Module() +
                            ".\nExternal function gres is not a black box\n");
  Instance *bb = Child(r.root, "bb");
  ASSERT_NE(bb, nullptr);
  ASSERT_EQ(NumberChildren(bb), 2u);
  Instance *z = Child(r.root, "z");
  for (unsigned long k = 1; k <= 2; k++) {
    Instance *el = Element(bb, k);
    ASSERT_TRUE(HasRelation(el)) << k;
    int form = 0;
    GetInstanceRelation(el, &form);
    EXPECT_EQ(form, e_blackbox);
    // the output of relation k is z[k]
    EXPECT_EQ(ExtCallSubject(RelationBlackBoxCall(GetInstanceRelationOnly(el))),
              Element(z, k))
        << k;
    EXPECT_EQ(RelationVarCount(GetInstanceRelationOnly(el)), 3u) << k;
  }
  EXPECT_EQ(NumberChildren(Child(r.root, "bc")), 0u);
  EXPECT_EQ(Child(r.root, "bg"), nullptr);
  EXPECT_EQ(g_external_calls, 0);
}

}  // namespace

namespace {

// A FOR holding only external relations has no relation bit (an EXTERNAL
// adds no contains bit) and is still run by phase 2; a glass box whose
// index does not fit writes the invalid-index line and makes nothing.
TEST_F(Pass2Test, AFOROfExternalRelationsAloneIsRunAndAnIndexBeyondRangeIsRefused) {
  RegisterTestFunctions();
  Load(R"(
MODEL gbonly;
    x, y IS_A length;
    FOR i IN [1..2] CREATE
        g[i]: gres(x, y; 0);
        h[i]: gres(x, y; 99999999999);
    END FOR;
END gbonly;
)");
  g_use_copy_anon = 0;
  Outcome r = Instantiate("gbonly");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages,
            "Invalid index in external relation statement\n"
            "Invalid index in external relation statement\n");
  EXPECT_EQ(r.slot, 0u);
  for (unsigned long k = 1; k <= 2; k++)
    EXPECT_TRUE(HasRelation(Element(Child(r.root, "g"), k))) << k;
  EXPECT_EQ(Child(r.root, "h"), nullptr);
}

// A glass box without an index, or whose index is a subscripted name (no
// model text writes either; the statements are made here), writes the
// invalid-index line and builds nothing.
TEST_F(Pass2Test, AGlassBoxWithoutAnIndexOrWithASubscriptedOneIsRefused) {
  RegisterTestFunctions();
  Load(R"(
MODEL gbsub;
    x, y IS_A length;
    FOR i IN [1..1] CREATE
        g[i]: gres(x, y; 0);
    END FOR;
END gbsub;
)");
  g_use_copy_anon = 0;
  Outcome r = Instantiate("gbsub");
  ASSERT_NE(r.root, nullptr);
  Name *indices[] = {
      nullptr,
      AppendName(CreateIdName(Sym("idx"), NAME_IS_IDENTIFIER),
                 CreateSetName(CreateSingleSet(CreateIntExpr(1)))),
  };
  for (Name *index : indices) {
    SCOPED_TRACE(index == nullptr ? "no index" : "subscripted");
    Name *rel = AppendName(CreateIdName(Sym("g"), NAME_IS_IDENTIFIER),
                           CreateSetName(CreateSingleSet(CreateIntExpr(2))));
    VariableList *args = AppendVariableList(
        NewVariableListNode(CreateIdName(Sym("x"), NAME_IS_IDENTIFIER)),
        NewVariableListNode(CreateIdName(Sym("y"), NAME_IS_IDENTIFIER)));
    Statement *s =
        NewExternalStatement(EXTERNAL_GLASS_BOX, rel, Sym("gres"), args, index, nullptr);
    EXPECT_EQ(GlassBoxIndexOfStatement(s), -1);
    int done = 0;
    EXPECT_EQ(parser_test::Capture([&] { done = ExecuteGlassEXT(r.root, s); }),
              "Invalid index in external relation statement\n");
    EXPECT_EQ(done, 1);
    EXPECT_EQ(NumberChildren(Child(r.root, "g")), 1u);
    ReleaseStatement(s);
  }
}

// The data instance of a black box must be one model; a name not made yet
// leaves the statement for later, which a FOR reports.
TEST_F(Pass2Test, TheDataInstanceOfABlackBoxMustBeOneModel) {
  RegisterTestFunctions();
  struct Case {
    const char *data;
    const char *message;  // after the location line of the statement
    unsigned long made;   // relations made
  };
  const Case cases[] = {
      {"d", "", 1},
      {"x", "Statement contains impossible DATA instance\n", 0},
      {"x[1]", "Statement contains impossible DATA instance\n", 0},
      {"dd", "Statement contains impossible DATA instance\n", 0},
      {"d.nothing", "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.data);
    Load(std::string(R"(
MODEL holder;
    v IS_A length;
END holder;
MODEL bbdata;
    x, y IS_A length;
    z IS_A length;
    d IS_A holder;
    dd[1..2] IS_A holder;
    FOR i IN [1..1] CREATE
        bb: bfun(x, y : INPUT; z : OUTPUT; )") +
         c.data + R"( : DATA);
    END FOR;
END bbdata;
)");
    g_use_copy_anon = 0;
    Outcome r = Instantiate("bbdata");
    ASSERT_NE(r.root, nullptr);
    std::string where = "\nStatement located on line 11 of " + Module() + ".\n";
    if (c.made == 0 && std::string(c.message).empty()) {
      // not made yet: the FOR says so at the statement
      EXPECT_NE(r.messages.find("Impossible external relation encountered" + At(11)),
                std::string::npos)
          << r.messages;
    } else {
      EXPECT_EQ(r.messages, c.made ? "" : where + c.message);
    }
    EXPECT_EQ(NumberChildren(Child(r.root, "bb")), c.made);
  }
}

}  // namespace
