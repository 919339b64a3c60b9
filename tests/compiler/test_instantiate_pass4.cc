// Phase 4 of instantiation over trees that phases 1 to 3 built from model
// text: WHENs checked, made with their variables and cases, refused with
// their messages, made in FORs, and refilled when the tree is worked again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/instance_relation.h"
#include "compiler/instance_visit.h"
#include "compiler/instance_whencase.h"
#include "compiler/instantiate_pass2.h"
#include "compiler/instantiate_pass3.h"
#include "compiler/instantiate_pass4.h"
#include "compiler/relation_bintoken.h"
#include "pass1_fixture.h"

namespace {

using instantiate_test::Outcome;
using instantiate_test::Pass1Fixture;
using instantiate_test::Sym;

class Pass4Test : public Pass1Fixture {
 public:
  void SetUp() override {
    Pass1Fixture::SetUp();
    // relations are not compiled in these tests
    BinTokenSetOptions(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
    saved_copy_anon_ = g_use_copy_anon;
    g_use_copy_anon = 0;
  }
  void TearDown() override {
    g_use_copy_anon = saved_copy_anon_;
    Pass1Fixture::TearDown();
  }

  // Phases 1 to 3 over a new model of the type (their messages go to
  // earlier), then the marking and phase 4, whose messages are kept.
  Outcome Run(const char *type) {
    Outcome r = Instantiate(type);
    if (r.root == nullptr) return r;
    earlier = r.messages + parser_test::Capture([&] {
                VisitInstanceTree(r.root, Pass2MarkStatements, 0, 0);
                Pass2InstantiateModel(r.root, nullptr);
                VisitInstanceTree(r.root, Pass3MarkStatements, 0, 0);
                Pass3InstantiateModel(r.root, nullptr);
              });
    r.messages = Phase4(r.root, &r.slot);
    return r;
  }

  // The marking and phase 4 over the tree again.
  static std::string Phase4(Instance *root, unsigned long *slot) {
    *slot = 0;
    return parser_test::Capture([&] {
      VisitInstanceTree(root, Pass4MarkStatements, 0, 0);
      Pass4InstantiateModel(root, slot);
    });
  }

  // The child by a plain name, or element k of the array child.
  static Instance *Child(Instance *m, const char *name) { return Find(m, name); }
  static Instance *Element(Instance *m, const char *name, unsigned long k) {
    Instance *a = Find(m, name);
    return a != nullptr && k <= NumberChildren(a) ? InstanceChild(a, k) : nullptr;
  }

  std::string earlier;

 private:
  int saved_copy_anon_ = 1;
};

// The parts every model of the WHEN tests has, lines 2 to 8 of its text.
const char *const kParts =
    "    on IS_A flag;\n"
    "    k IS_A count;\n"
    "    n IS_A integer_constant;\n"
    "    x IS_A length;\n"
    "    r1: x = 1 {meter};\n"
    "    r2: x = 2 {meter};\n"
    "    tag IS_A label;\n";

// One WHEN refused by its check: what phase 4 writes ("@" stands for the
// module's name); the WHEN is not made and the model stays pending.
struct Refusal {
  const char *what;
  const char *when;      // the WHEN statement, from line 9
  const char *messages;  // phase 4's text
};

const Refusal kRefusals[] = {
    {"a second OTHERWISE", R"(    sw: WHEN (on)
    CASE TRUE:
        USE r1;
    OTHERWISE:
        USE r2;
    OTHERWISE:
    END WHEN;
)",
     R"(
More than one default case in a WHEN
In  the following statement will not be executed: 
 @:15
  sw : WHEN on
  CASE TRUE :
      USE r1;
  OTHERWISE :
      USE r2;
  OTHERWISE :
  END;

)"},
    {"an unassigned constant", R"(    sw: WHEN (n)
    CASE 1:
        USE r1;
    END WHEN;
)",
     R"(
Undefined constant in the list of variables of a WHEN statement
n
In  the following statement will not be executed:
 @:12
  sw : WHEN n
  CASE 1 :
      USE r1;
  END;

)"},
    {"more values than variables", R"(    sw: WHEN (on)
    CASE TRUE, FALSE:
        USE r1;
    END WHEN;
)",
     R"(
Number of variables different from number of values in a CASE
In  the following statement will not be executed: 
 @:12
  sw : WHEN on
  CASE TRUE, FALSE :
      USE r1;
  END;

)"},
    {"a boolean value for an integer", R"(    sw: WHEN (k)
    CASE TRUE:
        USE r1;
    END WHEN;
)",
     R"(
Type of variables different from type of values in a CASE
In  the following statement will not be executed: 
 @:12
  sw : WHEN k
  CASE TRUE :
      USE r1;
  END;

)"},
    {"a real variable", R"(    sw: WHEN (x)
    CASE 1:
        USE r1;
    END WHEN;
)",
     R"(
Inappropriate instance in the list of variables of a WHEN statement
Only boolean, integer and symbols are allowed
x
In  the following statement will not be executed:
 @:12
  sw : WHEN x
  CASE 1 :
      USE r1;
  END;

)"},
    {"a variable that names nothing", R"(    sw: WHEN (m.on)
    CASE TRUE:
        USE r1;
    END WHEN;
)",
     R"(
Unmade instance in the list of variables of a WHEN statement
m.on
In  the following statement will not be executed:
 @:12
  sw : WHEN m.on
  CASE TRUE :
      USE r1;
  END;

)"},
    {"a variable listed twice", R"(    sw: WHEN (on, on)
    CASE TRUE, TRUE:
        USE r1;
    END WHEN;
)",
     R"(
Variable listed twice in the list of variables of a WHEN statement
on
In  the following statement will not be executed:
 @:12
  sw : WHEN on, on
  CASE TRUE, TRUE :
      USE r1;
  END;

)"},
    {"a USE of an atom", R"(    sw: WHEN (on)
    CASE TRUE:
        USE x;
    END WHEN;
)",
     R"(
Incorrect instance name (No Model/Relation) inside a  WHEN statement: 
x
In  the following statement will not be executed: 
 @:12
  sw : WHEN on
  CASE TRUE :
      USE x;
  END;

)"},
    {"a USE of nothing", R"(    sw: WHEN (on)
    CASE TRUE:
        USE r3;
    END WHEN;
)",
     R"(
Name of an unmade instance (Relation/Model) inside a WHEN statement: 
r3
In  the following statement will not be executed: 
 @:12
  sw : WHEN on
  CASE TRUE :
      USE r3;
  END;

)"},
    {"a constant assignment in a CASE", R"(    sw: WHEN (on)
    CASE TRUE:
        n :== 2;
    END WHEN;
)",
     R"(Statement not allowed inside a WHEN statement
 @:11
  n :== 2;

In  the following statement will not be executed: 
 @:12
  sw : WHEN on
  CASE TRUE :
      n :== 2;
  END;

)"},
    {"a CONDITIONAL in a CASE", R"(    sw: WHEN (on)
    CASE TRUE:
        CONDITIONAL
            c1: x = 3 {meter};
        END CONDITIONAL;
    END WHEN;
)",
     "Statement not allowed inside a WHEN statement\n"
     " @:13\n"
     "  CONDITIONAL \n"
     "       c1 : x 3 =;\n"
     "  END;\n"
     "\n"
     "In  the following statement will not be executed: \n"
     " @:14\n"
     "  sw : WHEN on\n"
     "  CASE TRUE :\n"
     "      CONDITIONAL \n"
     " \t  c1 : x 3 =;\n"
     "      END;\n"
     "  END;\n"
     "\n"},
    {"a relation in a FOR in a CASE", R"(    sw: WHEN (on)
    CASE TRUE:
        FOR i IN [1..2] CREATE
            q[i]: x = 1 {meter};
        END FOR;
    END WHEN;
)",
     "Statement not allowed inside a WHEN statement\n"
     " @:12\n"
     "  q[i] : x 1 =;\n"
     " i = 1,\n"
     "\n"
     "In  the following statement will not be executed: \n"
     " @:14\n"
     "  sw : WHEN on\n"
     "  CASE TRUE :\n"
     "      FOR i IN [1..2] CREATE\n"
     "\t  q[i] : x 1 =;\n"
     "      END;\n"
     "  END;\n"
     "\n"},
    {"a FOR in a CASE over a set not defined", R"(    sw: WHEN (on)
    CASE TRUE:
        FOR i IN [1..n] CREATE
            USE r1;
        END FOR;
    END WHEN;
)",
     "Phase 4 FOR has undefined values @:13\n"
     "  FOR i IN [1..n] CREATE\n"
     "      USE r1;\n"
     "  END;\n"
     "\n"
     "In  the following statement will not be executed: \n"
     " @:14\n"
     "  sw : WHEN on\n"
     "  CASE TRUE :\n"
     "      FOR i IN [1..n] CREATE\n"
     "\t  USE r1;\n"
     "      END;\n"
     "  END;\n"
     "\n"},
    {"a FOR index as a variable", R"(    FOR i IN [1..1] CREATE
        sw[i]: WHEN (i)
        CASE 1:
            USE r1;
        END WHEN;
    END FOR;
)",
     R"(
Innapropriate index in the list of variables of a WHEN statement
a FOR index is not an instance a WHEN can depend on

In  the following statement will not be executed:
 @:13
  sw[i] : WHEN i
  CASE 1 :
      USE r1;
  END;
 i = 1,

)"},
    {"a FOR in a CASE reusing the index", R"(    FOR i IN [1..1] CREATE
        sw[i]: WHEN (on)
        CASE TRUE:
            FOR i IN [1..1] CREATE
                USE r1;
            END FOR;
        END WHEN;
    END FOR;
)",
     "FOR construct uses duplicate index variable @:14\n"
     "  FOR i IN [1..1] CREATE\n"
     "      USE r1;\n"
     "  END;\n"
     " i = 1,\n"
     "\n"
     "In  the following statement will not be executed: \n"
     " @:15\n"
     "  sw[i] : WHEN on\n"
     "  CASE TRUE :\n"
     "      FOR i IN [1..1] CREATE\n"
     "\t  USE r1;\n"
     "      END;\n"
     "  END;\n"
     " i = 1,\n"
     "\n"},
    // passes the check (nothing named sw yet), but the element cannot be
    // made
    {"an element whose subscript is not defined", R"(    FOR i IN [1..1] CREATE
        sw[n]: WHEN (on)
        CASE TRUE:
            USE r1;
        END WHEN;
    END FOR;
)",
     R"(Unable to create when instance @:13
  sw[n] : WHEN on
  CASE TRUE :
      USE r1;
  END;
 i = 1,
)"},
};

std::string Replace(std::string text, const std::string &module) {
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
    text.replace(at, 1, module);
  return text;
}

TEST_F(Pass4Test, ARefusedWHENWritesItsReasonAndStaysUnexecuted) {
  for (const Refusal &c : kRefusals) {
    SCOPED_TRACE(c.what);
    Load(std::string("MODEL refused;\n") + kParts + c.when + "END refused;\n");
    Outcome r = Run("refused");
    ASSERT_NE(r.root, nullptr);
    EXPECT_EQ(earlier, "");
    EXPECT_EQ(r.messages, Replace(c.messages, Module()) +
                              "There are unexecuted Phase 4 (whens) in the instance.\n");
    EXPECT_EQ(r.slot, 1u);
    EXPECT_EQ(Child(r.root, "sw"), nullptr);
    EXPECT_EQ(NumberPendingInstances(r.root), 1u);
  }
}

// The references of case k of the WHEN.
std::vector<Instance *> References(Instance *when, unsigned long k) {
  std::vector<Instance *> refs;
  WhenCase *c = WhenCaseAt(when, k);
  for (unsigned long j = 1; j <= WhenCaseReferenceCount(c); j++)
    refs.push_back(WhenCaseReference(c, j));
  return refs;
}

const char *const kSwitched = R"(    sw: WHEN (on)
    CASE TRUE:
        USE r1;
    CASE FALSE:
        USE r2;
    OTHERWISE:
    END WHEN;
)";

TEST_F(Pass4Test, ABooleanWHENWithTRUEFALSEAndOTHERWISEIsMadeWithItsCases) {
  Load(std::string("MODEL switched;\n") + kParts + kSwitched + "END switched;\n");
  Outcome r = Run("switched");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(earlier, "");
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  EXPECT_EQ(NumberPendingInstances(r.root), 0u);
  Instance *sw = Child(r.root, "sw");
  ASSERT_NE(sw, nullptr);
  ASSERT_EQ(InstanceKindOf(sw), WHEN_INST);
  Instance *on = Child(r.root, "on"), *r1 = Child(r.root, "r1"),
           *r2 = Child(r.root, "r2");
  ASSERT_EQ(NumberWhenVariables(sw), 1u);
  EXPECT_EQ(WhenVariable(sw, 1), on);
  ASSERT_EQ(NumberWhenCases(sw), 3u);
  EXPECT_EQ(References(sw, 1), std::vector<Instance *>{r1});
  EXPECT_EQ(References(sw, 2), std::vector<Instance *>{r2});
  EXPECT_EQ(References(sw, 3), std::vector<Instance *>{});
  EXPECT_NE(WhenCaseValues(WhenCaseAt(sw, 1)), nullptr);
  EXPECT_EQ(WhenCaseValues(WhenCaseAt(sw, 3)), nullptr);
  // each instance used knows the WHEN once; relations carry the flag
  for (Instance *i : {on, r1, r2}) {
    ASSERT_EQ(WhensCount(i), 1u);
    EXPECT_EQ(WhensForInstance(i, 1), sw);
  }
  EXPECT_NE(relinst_flagbit(r1, RELN_IN_WHEN), 0u);
  EXPECT_NE(relinst_flagbit(r2, RELN_IN_WHEN), 0u);
}

TEST_F(Pass4Test, AReinstantiatedWHENIsEmptiedAndFilledAgain) {
  Load(std::string("MODEL switched;\n") + kParts + kSwitched + "END switched;\n");
  Outcome r = Run("switched");
  ASSERT_NE(r.root, nullptr);
  Instance *sw = Child(r.root, "sw");
  ASSERT_NE(sw, nullptr);
  // twice more over the same tree: the old lists and cases are released
  // (the sanitizer build sees any left behind), nothing is doubled
  for (int again = 0; again < 2; again++) {
    unsigned long slot = 9;
    EXPECT_EQ(Phase4(r.root, &slot), "");
    EXPECT_EQ(slot, 0u);
    EXPECT_EQ(Child(r.root, "sw"), sw);
    EXPECT_EQ(NumberWhenVariables(sw), 1u);
    ASSERT_EQ(NumberWhenCases(sw), 3u);
    EXPECT_EQ(References(sw, 1), std::vector<Instance *>{Child(r.root, "r1")});
    for (const char *name : {"on", "r1", "r2"})
      EXPECT_EQ(WhensCount(Child(r.root, name)), 1u) << name;
  }
}

// ANY matches an integer, a boolean and a symbol; the case of a model and
// a logical relation flags both as used by a WHEN.
TEST_F(Pass4Test, ANYMatchesAVariableOfEveryType) {
  Load(std::string("MODEL part;\n    v IS_A length;\nEND part;\nMODEL any;\n") + kParts +
       R"(    p IS_A part;
    lr: on == TRUE;
    sw: WHEN (on, k, tag)
    CASE ANY, 1, ANY:
        USE p;
        USE lr;
    CASE TRUE, ANY, 'a':
        USE r2;
    CASE ANY, ANY, ANY:
    END WHEN;
END any;
)");
  Outcome r = Run("any");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(earlier, "");
  EXPECT_EQ(r.messages, "");
  Instance *sw = Child(r.root, "sw");
  ASSERT_NE(sw, nullptr);
  ASSERT_EQ(NumberWhenVariables(sw), 3u);
  EXPECT_EQ(WhenVariable(sw, 2), Child(r.root, "k"));
  EXPECT_EQ(WhenVariable(sw, 3), Child(r.root, "tag"));
  ASSERT_EQ(NumberWhenCases(sw), 3u);
  Instance *p = Child(r.root, "p"), *lr = Child(r.root, "lr");
  EXPECT_EQ(References(sw, 1), (std::vector<Instance *>{p, lr}));
  EXPECT_NE(model_flagbit(p, MODEL_IN_WHEN), 0u);
  EXPECT_NE(logrelinst_flagbit(lr, LRELN_IN_WHEN), 0u);
  EXPECT_EQ(WhensCount(p), 1u);
  EXPECT_EQ(WhensCount(lr), 1u);
}

TEST_F(Pass4Test, AUSEOfARelationArrayRefersToEveryRelationOfIt) {
  Load(std::string("MODEL uses;\n") + kParts + R"(    FOR i IN [1..3] CREATE
        q[i]: x = i * 1 {meter};
    END FOR;
    sw: WHEN (on)
    CASE TRUE:
        USE q;
        USE r1;
    END WHEN;
END uses;
)");
  Outcome r = Run("uses");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(earlier, "");
  EXPECT_EQ(r.messages, "");
  Instance *sw = Child(r.root, "sw");
  ASSERT_NE(sw, nullptr);
  std::vector<Instance *> refs = References(sw, 1);
  ASSERT_EQ(refs.size(), 4u);
  for (unsigned long k = 1; k <= 3; k++) {
    Instance *q = Element(r.root, "q", k);
    EXPECT_EQ(refs[k - 1], q) << k;
    EXPECT_NE(relinst_flagbit(q, RELN_IN_WHEN), 0u) << k;
    EXPECT_EQ(WhensCount(q), 1u) << k;
  }
  EXPECT_EQ(refs[3], Child(r.root, "r1"));
}

// A WHEN in a FOR is checked and made once per index value; the FOR of a
// case sees the index of the FOR around the WHEN, and a nested WHEN is made
// and referred to by its case.
TEST_F(Pass4Test, WHENsInAFORAreMadeOncePerIndexAndSeeTheOuterIndex) {
  Load(std::string("MODEL looped;\n") + kParts + R"(    b[1..2] IS_A flag;
    FOR i IN [1..2] CREATE
        FOR j IN [1..2] CREATE
            q[i][j]: x = (i + j) * 1 {meter};
        END FOR;
    END FOR;
    FOR i IN [1..2] CREATE
        sw[i]: WHEN (b[i])
        CASE TRUE:
            FOR j IN [1..2] CREATE
                USE q[i][j];
            END FOR;
        CASE FALSE:
            inner[i]: WHEN (on)
            CASE TRUE:
                USE r1;
            END WHEN;
        END WHEN;
    END FOR;
END looped;
)");
  Outcome r = Run("looped");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(earlier, "");
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(NumberPendingInstances(r.root), 0u);
  for (unsigned long i = 1; i <= 2; i++) {
    SCOPED_TRACE(i);
    Instance *sw = Element(r.root, "sw", i);
    ASSERT_NE(sw, nullptr);
    ASSERT_EQ(InstanceKindOf(sw), WHEN_INST);
    EXPECT_EQ(WhenVariable(sw, 1), Element(r.root, "b", i));
    ASSERT_EQ(NumberWhenCases(sw), 2u);
    Instance *qi = Element(r.root, "q", i);
    EXPECT_EQ(References(sw, 1),
              (std::vector<Instance *>{InstanceChild(qi, 1), InstanceChild(qi, 2)}));
    Instance *inner = Element(r.root, "inner", i);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(References(sw, 2), std::vector<Instance *>{inner});
    EXPECT_EQ(WhensForInstance(inner, 1), sw);
    EXPECT_EQ(References(inner, 1), std::vector<Instance *>{Child(r.root, "r1")});
  }
  EXPECT_EQ(WhensCount(Child(r.root, "r1")), 2u);
}

// Of a SELECT only the taken case's WHEN is marked and made; the WHEN of
// the other case names the shared dummy, and running its statement anyway
// passes silently without making anything.
TEST_F(Pass4Test, TheWHENOfAnUnselectedPartIsSkippedSilently) {
  Load(std::string("MODEL sel;\n") + kParts + R"(    c IS_A integer_constant;
    c :== 2;
    SELECT (c)
    CASE 1:
        sw1: WHEN (on)
        CASE TRUE:
            USE r1;
        END WHEN;
    CASE 2:
        sw2: WHEN (on)
        CASE TRUE:
            USE r2;
        END WHEN;
    END SELECT;
END sel;
)");
  Outcome r = Run("sel");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(earlier, "");
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  EXPECT_EQ(NumberPendingInstances(r.root), 0u);
  Instance *sw1 = Child(r.root, "sw1"), *sw2 = Child(r.root, "sw2");
  ASSERT_NE(sw1, nullptr);
  EXPECT_EQ(InstanceKindOf(sw1), DUMMY_INST);
  ASSERT_NE(sw2, nullptr);
  ASSERT_EQ(InstanceKindOf(sw2), WHEN_INST);
  EXPECT_EQ(References(sw2, 1), std::vector<Instance *>{Child(r.root, "r2")});
  EXPECT_EQ(WhensCount(Child(r.root, "r1")), 0u);
  // the unselected WHEN's statement itself
  StatementList *list = GetStatementList(InstanceTypeDesc(r.root));
  Statement *unselected = nullptr;
  for (unsigned long k = 1; k <= static_cast<unsigned long>(StatementListLength(list));
       k++) {
    Statement *st = GetStatement(list, k);
    if (StatementType(st) == WHEN && NameIdPtr(WhenStatName(st)) == Sym("sw1"))
      unselected = st;
  }
  ASSERT_NE(unselected, nullptr);
  EXPECT_EQ(CheckWHENName(r.root, unselected), WHEN_NAME_DUMMY);
  int done = 0;
  EXPECT_EQ(parser_test::Capture([&] { done = CheckAndExecuteWHEN(r.root, unselected); }),
            "");
  EXPECT_EQ(done, 1);
  EXPECT_EQ(Child(r.root, "sw1"), sw1);
  EXPECT_EQ(WhensCount(Child(r.root, "r1")), 0u);
}

// The type codes of a WHEN grow with its variables: 25 of them are checked
// and made like one.
TEST_F(Pass4Test, AWHENOfManyVariablesIsMade) {
  const int n = 25;
  std::string vars, values;
  for (int k = 1; k <= n; k++) {
    vars += (k > 1 ? ", b[" : "b[") + std::to_string(k) + "]";
    values += k > 1 ? ", TRUE" : "TRUE";
  }
  Load(std::string("MODEL many;\n") + kParts + "    b[1.." + std::to_string(n) +
       "] IS_A flag;\n    sw: WHEN (" + vars + ")\n    CASE " + values +
       ":\n        USE r1;\n    END WHEN;\nEND many;\n");
  Outcome r = Run("many");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  Instance *sw = Child(r.root, "sw");
  ASSERT_NE(sw, nullptr);
  ASSERT_EQ(NumberWhenVariables(sw), static_cast<unsigned long>(n));
  for (int k = 1; k <= n; k++)
    EXPECT_EQ(WhenVariable(sw, k), Element(r.root, "b", k)) << k;
}

// A FOR of WHENs whose set is not defined yet is reported and stays
// unexecuted; nothing is made.
TEST_F(Pass4Test, AFOROfWHENsOverASetNotDefinedStaysUnexecuted) {
  Load(std::string("MODEL waits;\n") + kParts + R"(    FOR i IN [1..n] CREATE
        sw[i]: WHEN (on)
        CASE TRUE:
            USE r1;
        END WHEN;
    END FOR;
END waits;
)");
  Outcome r = Run("waits");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "Phase 4 FOR has undefined values" + At(14) +
                            "  FOR i IN [1..n] CREATE\n"
                            "      sw[i] : WHEN on\n"
                            "      CASE TRUE :\n"
                            "\t  USE r1;\n"
                            "      END;\n"
                            "  END;\n"
                            "There are unexecuted Phase 4 (whens) in the instance.\n");
  EXPECT_EQ(r.slot, 1u);
  EXPECT_EQ(Child(r.root, "sw"), nullptr);
  EXPECT_EQ(NumberPendingInstances(r.root), 1u);
}

// A WHEN whose name has a subscript not defined yet is not done and
// nothing is written: the name may be defined by a later run. (No model
// text names an existing WHEN array so; the statement is made here.)
TEST_F(Pass4Test, AWHENNameWithASubscriptNotDefinedWaitsSilently) {
  Load(std::string("MODEL named;\n") + kParts + R"(    FOR i IN [1..1] CREATE
        sw[i]: WHEN (on)
        CASE TRUE:
            USE r1;
        END WHEN;
    END FOR;
END named;
)");
  Outcome r = Run("named");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  ASSERT_NE(Element(r.root, "sw", 1), nullptr);
  Name *name = AppendName(CreateIdName(Sym("sw"), NAME_IS_IDENTIFIER),
                          CreateSetName(CreateSingleSet(
                              NewNameTerm(CreateIdName(Sym("n"), NAME_IS_IDENTIFIER)))));
  Statement *s = NewWhenStatement(
      name, NewVariableListNode(CreateIdName(Sym("on"), NAME_IS_IDENTIFIER)), nullptr);
  EXPECT_EQ(CheckWHENName(r.root, s), WHEN_NAME_WAIT);
  int done = 1;
  EXPECT_EQ(parser_test::Capture([&] { done = CheckAndExecuteWHEN(r.root, s); }), "");
  EXPECT_EQ(done, 0);
  EXPECT_EQ(NumberChildren(Child(r.root, "sw")), 1u);
  ReleaseStatement(s);
}

}  // namespace

namespace {

// A WHEN whose name gives several instances, one that is no WHEN, or can
// never name one is refused with its lines and makes nothing. (Model text
// names none of these; the statements are made here.)
TEST_F(Pass4Test, AWHENNameThatCannotBeTheWHENIsRefused) {
  Load(std::string("MODEL named;\n") + kParts + R"(    FOR i IN [1..2] CREATE
        sw[i]: WHEN (on)
        CASE TRUE:
            USE r1;
        END WHEN;
    END FOR;
END named;
)");
  Outcome r = Run("named");
  ASSERT_NE(r.root, nullptr);
  ASSERT_EQ(r.messages, "");
  auto subscripted = [](Expr *e) {
    return AppendName(CreateIdName(Sym("sw"), NAME_IS_IDENTIFIER),
                      CreateSetName(CreateSingleSet(e)));
  };
  struct Case {
    const char *what;
    Name *name;
    const char *line;     // the first line of the refusal
    const char *written;  // the name as the statement is written
  } cases[] = {
      {"several",
       AppendName(CreateIdName(Sym("sw"), NAME_IS_IDENTIFIER),
                  CreateSetName(CreateRangeSet(CreateIntExpr(1), CreateIntExpr(2)))),
       "Name of a WHEN already exits in ", "sw[1..2]"},
      {"no WHEN", CreateIdName(Sym("r1"), NAME_IS_IDENTIFIER),
       "Name of a WHEN names an instance that is not a WHEN in ", "r1"},
      {"impossible", subscripted(NewRealTerm(1.5, Dimensionless())),
       "Name of a WHEN can never name an instance in ", "sw[1.5]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Statement *s = NewWhenStatement(
        c.name, NewVariableListNode(CreateIdName(Sym("on"), NAME_IS_IDENTIFIER)),
        nullptr);
    const std::string refusal = std::string("\n") + c.line + "\n" +
                                "The following statement will not be executed: \n " +
                                Tlm_ModuleBestName(StatementModule(s)) + ":" +
                                std::to_string(StatementLineNum(s)) + "\n  " + c.written +
                                " : WHEN on\n  END;\n\n";
    enum WhenNameStatus status = WHEN_NAME_FREE;
    EXPECT_EQ(parser_test::Capture([&] { status = CheckWHENName(r.root, s); }), refusal);
    EXPECT_EQ(status, WHEN_NAME_REFUSED);
    int done = 1;
    EXPECT_EQ(parser_test::Capture([&] { done = CheckAndExecuteWHEN(r.root, s); }),
              refusal);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(NumberChildren(Child(r.root, "sw")), 2u);
    EXPECT_EQ(WhensCount(Child(r.root, "r1")), 2u);
    ReleaseStatement(s);
  }
}

}  // namespace
