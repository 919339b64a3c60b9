// SELECT statements over types read from model text: phase 1 runs the
// taken case and gives the parts of the others the shared dummy instance,
// waits while the selectors are unassigned, and keeps the positions of the
// flattened statement list exact over nested SELECTs; phases 2 and 3 mark
// only the taken case; the checks and the case match, FOR indices as
// selectors and case values included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/bitlist.h"
#include "compiler/compiler.h"
#include "compiler/evalstate.h"
#include "compiler/extfunc_call.h"
#include "compiler/extfunc_registry.h"
#include "compiler/fortable.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/instantiate_pass2.h"
#include "compiler/instantiate_pass3.h"
#include "compiler/instantiate_select.h"
#include "compiler/relation_bintoken.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "instance_helpers.h"
#include "pass1_fixture.h"

namespace {

using instance_test::Sym;
using instance_test::Type;
using instantiate_test::Outcome;

// The fixture turns off two process-wide settings around each test and offers views of the two
// things SELECT handling changes: the kind of a named child, and the bits that say which
// statements are still to be done.
class SelectTest : public instantiate_test::Pass1Fixture {
 public:
  // The base is set up first and torn down last, so the flag is changed and restored while the
  // base fixture is in force.
  void SetUp() override {
    Pass1Fixture::SetUp();
    // relations are not compiled in these tests
    BinTokenSetOptions(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
    saved_copy_anon_ = g_use_copy_anon;
    // The old value is kept because the flag is global: without the restore in TearDown, tests
    // that run later in the same process would find it off.
    g_use_copy_anon = 0;
  }
  void TearDown() override {
    g_use_copy_anon = saved_copy_anon_;
    Pass1Fixture::TearDown();
  }

  // The kind of the root's child of that name: "null", "dummy", "real",
  // "relation", or the kind number for anything else.
  static std::string KindOf(Instance *root, const char *name) {
    Instance *i = Find(root, name);
    // The null test must come before the kind is read. It also keeps "null", a child not made yet,
    // apart from "dummy", a child of a case that was not taken; many tests below rest on that
    // difference.
    if (i == nullptr) return "null";
    switch (InstanceKindOf(i)) {
      case DUMMY_INST:
        return "dummy";
      case REAL_ATOM_INST:
        return "real";
      case REL_INST:
        return "relation";
      case LREL_INST:
        return "logical";
      case ARRAY_INT_INST:
        return "array";
      default:
        return std::to_string(InstanceKindOf(i));
    }
  }

  // Statement n (1-based) of the type's flattened list.
  static Statement *StatementOf(const char *type, unsigned long n) {
    // In the flattened list a SELECT is one statement and is followed directly by the statements
    // of its cases; CASE lines do not count. In never_chosen that gives 1 c, 2 SELECT, 3 x, 4 y, 5
    // after.
    return GetStatement(GetStatementList(Type(type)), n);
  }

  // The bit of statement n (1-based) of the model's list.
  static bool Pending(Instance *model, unsigned long n) {
    // Statements count from 1 and bits from 0, hence n - 1. A set bit means that the statement is
    // still waiting to be executed.
    return ReadBit(InstanceBitList(model), n - 1) != 0;
  }

 private:
  int saved_copy_anon_ = 1;
};

// ---- Phase 1 ----

const char *const kChooser = R"(
MODEL chooser;
    c IS_A integer_constant;
    SELECT (c)
    CASE 1:
        x IS_A length;
        r1: x = 1 {meter};
    CASE 2:
        y IS_A mass;
        r2: y = 2 {kilogram};
    OTHERWISE:
        z IS_A length;
    END SELECT;
    after IS_A length;
    c :== 2;
END chooser;

MODEL never_chosen;
    c IS_A integer_constant;
    SELECT (c)
    CASE 1:
        x IS_A length;
    CASE 2:
        y IS_A mass;
    END SELECT;
    after IS_A length;
END never_chosen;
)";

TEST_F(SelectTest, AnUnassignedSelectorLeavesEveryCaseUntouched) {
  Load(kChooser);
  Outcome r = Instantiate("never_chosen");
  ASSERT_NE(r.root, nullptr);
  // One statement is counted as pending although three bits stay set: x and y wait behind the
  // SELECT and are not counted themselves.
  EXPECT_EQ(r.slot, 1u);
  EXPECT_EQ(KindOf(r.root, "x"), "null");
  EXPECT_EQ(KindOf(r.root, "y"), "null");
  EXPECT_EQ(KindOf(r.root, "after"), "real");
  // the SELECT and both case statements keep their bits
  EXPECT_TRUE(Pending(r.root, 2));
  EXPECT_TRUE(Pending(r.root, 3));
  EXPECT_TRUE(Pending(r.root, 4));
  EXPECT_FALSE(Pending(r.root, 5));
  EXPECT_EQ(r.messages,
            "SELECT not decided: its selectors are not all assigned constants, or its "
            "case values do not fit them" +
                At(25) +
                "  SELECT c\n"
                "  CASE 1 :\n"
                "      x IS_A length;\n"
                "  CASE 2 :\n"
                "      y IS_A mass;\n"
                "  END;\n"
                "There are 1 unexecuted Phase 1 statements in the instance.\n"
                "---- Pass 1 pending: -------------\n"
                "(Total object check suppressed.)\n"
                "---- End pass 1 pending-----------\n");
}

TEST_F(SelectTest, OnceDecidedTheTakenCaseRunsAndTheOtherPartsHoldTheDummy) {
  Load(kChooser);
  // The selector gets its value in the last statement, so the SELECT cannot be decided when it is
  // first reached and must be tried again after c :== 2 has run. The empty message shows that such
  // a wait is not reported once it has been resolved.
  Outcome r = Instantiate("chooser");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  EXPECT_TRUE(BListEmpty(InstanceBitList(r.root)));
  EXPECT_EQ(KindOf(r.root, "y"), "real");
  EXPECT_EQ(KindOf(r.root, "x"), "dummy");
  EXPECT_EQ(KindOf(r.root, "r1"), "dummy");
  EXPECT_EQ(KindOf(r.root, "z"), "dummy");
  // r2 belongs to the taken case and is left for a later phase, so its place is still empty. r1
  // above is already filled with the dummy, because no later phase will make it.
  EXPECT_EQ(KindOf(r.root, "r2"), "null");  // made by phase 2
  EXPECT_EQ(KindOf(r.root, "after"), "real");
  // one shared dummy, from the universal table
  EXPECT_EQ(Find(r.root, "x"), Find(r.root, "z"));
  EXPECT_EQ(Find(r.root, "x"), ShortCutMakeUniversalInstance(FinddummyType()));
}

TEST_F(SelectTest, TwoModelsShareTheDummyAndItOutlivesEither) {
  Load(kChooser);
  Instance *first = nullptr;
  // The first tree is built by a direct call, with its messages dropped, because this test must
  // destroy it itself before the second one goes.
  parser_test::Capture(
      [&] { first = Pass1InstantiateModel(Type("chooser"), nullptr, nullptr); });
  ASSERT_NE(first, nullptr);
  Outcome second = Instantiate("chooser");
  ASSERT_NE(second.root, nullptr);
  Instance *dummy = Find(first, "x");
  ASSERT_EQ(KindOf(first, "x"), "dummy");
  EXPECT_EQ(Find(second.root, "x"), dummy);
  // the second tree keeps it when the first goes (the fixture destroys the
  // second, and with it the last hold, at the end)
  DestroyInstance(first, nullptr);
  // Getting the same pointer back means that the dummy is still in the universal table. Had
  // destroying the first tree removed it, the second tree's x and z would point to a dead
  // instance.
  EXPECT_EQ(ShortCutMakeUniversalInstance(FinddummyType()), dummy);
  EXPECT_EQ(InstanceKindOf(Find(second.root, "z")), DUMMY_INST);
}

TEST_F(SelectTest, NoMatchingCaseIsReportedAndEveryCaseGetsDummies) {
  Load(R"(
MODEL unmatched;
    c IS_A integer_constant;
    c :== 3;
    SELECT (c)
    CASE 1:
        x IS_A length;
    CASE 2:
        y[1..2] IS_A mass;
        r: y[1] = y[2];
    END SELECT;
END unmatched;
)");
  // A selector with a value that fits no case counts as decided, unlike one without a value: the
  // SELECT is done, its bits are cleared and nothing is left to retry. y is declared as an array,
  // yet the dummy takes the place of the whole array and not of its two elements.
  Outcome r = Instantiate("unmatched");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "No case matched in SELECT statement\n");
  EXPECT_EQ(r.slot, 0u);
  EXPECT_TRUE(BListEmpty(InstanceBitList(r.root)));
  EXPECT_EQ(KindOf(r.root, "x"), "dummy");
  EXPECT_EQ(KindOf(r.root, "y"), "dummy");
  EXPECT_EQ(KindOf(r.root, "r"), "dummy");
}

// The nested SELECT sits inside the first case; the second case, the
// statement after the outer SELECT, and the nested cases must each get
// exactly their own positions.
struct NestedCase {
  // outer and inner are the values given to c and d. The strings are what KindOf must return for
  // the parts of the same names.
  int outer, inner;
  const char *a, *b, *e, *f, *g, *h;
};

TEST_F(SelectTest, ANestedSelectIsSkippedOrRunExactly) {
  // The statements are 1 "c, d", 2 SELECT (c), 3 a, 4 SELECT (d), 5 b, 6 e, 7 f, 8 g, 9 h. For c =
  // 2 the walk must skip exactly 3 to 7 to reach g; in that row b stays a dummy although d = 1
  // matches its case. For c = 1 it must enter the inner SELECT, come out at f, and then skip g.
  const NestedCase cases[] = {
      {2, 1, "dummy", "dummy", "dummy", "dummy", "real", "real"},
      {1, 1, "real", "real", "dummy", "real", "dummy", "real"},
      {1, 2, "real", "dummy", "real", "real", "dummy", "real"},
  };
  for (const NestedCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.outer) + "," + std::to_string(c.inner));
    Load(R"(
MODEL nested;
    c, d IS_A integer_constant;
    SELECT (c)
    CASE 1:
        a IS_A length;
        SELECT (d)
        CASE 1:
            b IS_A length;
        CASE 2:
            e IS_A length;
        END SELECT;
        f IS_A length;
    CASE 2:
        g IS_A length;
    END SELECT;
    h IS_A length;
    c :== )" +
         std::to_string(c.outer) +
         R"(;
    d :== )" +
         std::to_string(c.inner) +
         R"(;
END nested;
)");
    Outcome r = Instantiate("nested");
    ASSERT_NE(r.root, nullptr);
    // Both assignments stand at the end of the model, so each row also goes through the waiting
    // state before the SELECT is decided.
    EXPECT_EQ(r.messages, "");
    EXPECT_EQ(r.slot, 0u);
    EXPECT_TRUE(BListEmpty(InstanceBitList(r.root)));
    EXPECT_EQ(KindOf(r.root, "a"), c.a);
    EXPECT_EQ(KindOf(r.root, "b"), c.b);
    EXPECT_EQ(KindOf(r.root, "e"), c.e);
    EXPECT_EQ(KindOf(r.root, "f"), c.f);
    EXPECT_EQ(KindOf(r.root, "g"), c.g);
    EXPECT_EQ(KindOf(r.root, "h"), c.h);
  }
}

// p and q are the selector values as model text, and taken is the one part that must become real.
// The third selector is 'red' in every row.
struct AnyCase {
  const char *p, *q;
  const char *taken;
};

TEST_F(SelectTest, AnyMatchesEveryValueAndTheFirstMatchingCaseIsTaken) {
  // TRUE, TRUE fails the first case on q and fits the second, where ANY covers p. FALSE, TRUE fits
  // both the second and the third, and the earlier one wins, giving b. FALSE, FALSE is left to the
  // third. The case for 'blue' is there to show that ANY in two places does not make up for a
  // mismatch in another.
  const AnyCase cases[] = {
      {"TRUE", "FALSE", "a"},
      {"TRUE", "TRUE", "b"},
      {"FALSE", "TRUE", "b"},
      {"FALSE", "FALSE", "c"},
  };
  for (const AnyCase &c : cases) {
    SCOPED_TRACE(std::string(c.p) + "," + c.q);
    Load(std::string(R"(
MODEL any_case;
    p, q IS_A boolean_constant;
    s IS_A symbol_constant;
    SELECT (p, q, s)
    CASE TRUE, FALSE, 'red':
        a IS_A length;
    CASE ANY, TRUE, 'red':
        b IS_A length;
    CASE FALSE, ANY, ANY:
        c IS_A length;
    CASE ANY, ANY, 'blue':
        d IS_A length;
    END SELECT;
    s :== 'red';
    p :== )") +
         c.p + ";\n    q :== " + c.q + ";\nEND any_case;\n");
    Outcome r = Instantiate("any_case");
    ASSERT_NE(r.root, nullptr);
    EXPECT_EQ(r.messages, "");
    for (const char *part : {"a", "b", "c", "d"}) {
      EXPECT_EQ(KindOf(r.root, part), std::string(part) == c.taken ? "real" : "dummy")
          << part;
    }
  }
}

TEST_F(SelectTest, AStatementOfTheTakenCaseThatIsNotDoneIsRetriedLater) {
  Load(R"(
MODEL late_case;
    c IS_A integer_constant;
    n IS_A integer_constant;
    c :== 1;
    SELECT (c)
    CASE 1:
        x[1..n] IS_A length;
        y ALIASES w;
    CASE 2:
        z IS_A length;
    END SELECT;
    n :== 3;
    w IS_A length;
END late_case;
)");
  // The SELECT is decided at once, but x needs n and y needs w, and both come after it. The two
  // statements must therefore keep their own bits when the SELECT is done, so that a later round
  // runs them without deciding the SELECT again.
  Outcome r = Instantiate("late_case");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  EXPECT_TRUE(BListEmpty(InstanceBitList(r.root)));
  EXPECT_EQ(Keys(Find(r.root, "x")), "[1,2,3]");
  // An alias makes no instance of its own, so both names must lead to the same pointer.
  EXPECT_EQ(Find(r.root, "y"), Find(r.root, "w"));
  EXPECT_EQ(KindOf(r.root, "z"), "dummy");
}

// The text is built in a loop: names becomes "p1, p2, ..." for both the declaration and the
// SELECT, trues the matching list of 25 case values. The assignments go after the SELECT, so the
// full list is examined while unassigned and again when complete.
TEST_F(SelectTest, TwentyFiveSelectorsAreCheckedWithoutALimit) {
  std::string names, trues, assigns;
  for (int k = 1; k <= 25; k++) {
    std::string p = "p" + std::to_string(k);
    names += (k > 1 ? ", " : "") + p;
    trues += std::string(k > 1 ? ", " : "") + "TRUE";
    assigns += "    " + p + " :== TRUE;\n";
  }
  Load("MODEL wide;\n    " + names + " IS_A boolean_constant;\n    SELECT (" + names +
       ")\n    CASE " + trues +
       ":\n        a IS_A length;\n    OTHERWISE:\n        b IS_A length;\n    END "
       "SELECT;\n" +
       assigns + "END wide;\n");
  Outcome r = Instantiate("wide");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(KindOf(r.root, "a"), "real");
  EXPECT_EQ(KindOf(r.root, "b"), "dummy");
}

TEST_F(SelectTest, PartsOfUnselectedForsWhensAndConditionalsHoldTheDummy) {
  // Phase 1 must find the names in the first case without executing anything. s has no value
  // there, so a FOR over it that was evaluated could not supply the names x and rr; they must be
  // taken from the statements in its body. The nested FORs show the same for q[i][j], where one
  // dummy under the name q stands for both levels.
  Load(R"(
MODEL deep_unselected;
    c IS_A integer_constant;
    on IS_A boolean;
    c :== 2;
    SELECT (c)
    CASE 1:
        s IS_A set OF integer_constant;
        FOR i IN s CREATE
            x[i] IS_A length;
            rr[i]: x[i] = 1 {meter};
        END FOR;
        u IS_A length;
        CONDITIONAL
            cr: u = 2 {meter};
        END CONDITIONAL;
        w: WHEN (on)
        CASE TRUE:
            USE cr;
        END WHEN;
        FOR i IN [1..2] CREATE
            FOR j IN [1..i] CREATE
                q[i][j]: u = 3 {meter};
            END FOR;
        END FOR;
    CASE 2:
        v IS_A length;
    END SELECT;
END deep_unselected;
)");
  Outcome r = Instantiate("deep_unselected");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  EXPECT_TRUE(BListEmpty(InstanceBitList(r.root)));
  // The parts come from each sort of container in the case: a plain declaration, a FOR, a
  // CONDITIONAL, a WHEN and a FOR within a FOR.
  for (const char *part : {"s", "x", "rr", "u", "cr", "w", "q"}) {
    EXPECT_EQ(KindOf(r.root, part), "dummy") << part;
  }
  EXPECT_EQ(KindOf(r.root, "v"), "real");
}

// ---- The EXTERNAL statements of a taken case ----

int GlassResidual(int *, int *, int *, double *, double *, double *f, double *) {
  *f = 0.0;
  return 0;
}
const ExtGlassBoxFunc kGlassTable[1] = {GlassResidual};

TEST_F(SelectTest, AnExternalOfTheTakenCaseIsMadeInPhaseOneAlsoWhenRetried) {
  // The function is registered before the model is loaded and instantiated, because the EXTERNAL
  // statements refer to it by name. The ASSERT stops the test here, since no later check means
  // anything without it.
  ASSERT_EQ(AddUserFunction("sel_gres", EXTFUNC_GLASSBOX, nullptr, kGlassTable,
                            kGlassTable, 1, 0, 2, 0, nullptr),
            0);
  Load(R"(
MODEL ext_case;
    c IS_A integer_constant;
    x, y IS_A length;
    c :== 1;
    SELECT (c)
    CASE 1:
        g: sel_gres(x, y; 0);
        h: sel_gres(x, w; 0);
    CASE 2:
        k: sel_gres(x, y; 0);
    END SELECT;
    w IS_A length;
END ext_case;
)");
  // g has its arguments when the case is first run. h names w, which is declared after the SELECT,
  // so it has to wait for a later round. Both must exist after phase 1 alone, unlike ordinary
  // relations, which phase 2 makes.
  Outcome r = Instantiate("ext_case");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  EXPECT_TRUE(BListEmpty(InstanceBitList(r.root)));
  for (const char *made : {"g", "h"}) {
    Instance *rel = Find(r.root, made);
    ASSERT_NE(rel, nullptr) << made;
    ASSERT_EQ(InstanceKindOf(rel), REL_INST) << made;
    int form = 0;
    // The kind REL_INST alone would also fit an instance without a relation, so the test also asks
    // for the relation and for its form, which the call returns through its second argument.
    EXPECT_NE(GetInstanceRelation(rel, &form), nullptr) << made;
    EXPECT_EQ(form, e_glassbox) << made;
  }
  // an EXTERNAL of an unselected case makes nothing
  EXPECT_EQ(KindOf(r.root, "k"), "null");
}

// ---- Phases 2 and 3 ----

TEST_F(SelectTest, ARelationInAnUnselectedCaseIsNeverMarked) {
  Load(R"(
MODEL rel_choice;
    c IS_A integer_constant;
    on IS_A boolean;
    x IS_A length;
    c :== 2;
    SELECT (c)
    CASE 1:
        r1: x = 1 {meter};
        l1: on == TRUE;
    CASE 2:
        r2: x = 2 {meter};
        l2: on == FALSE;
    END SELECT;
    r3: x = 3 {meter};
END rel_choice;
)");
  // Phase 1 finishes with no bit set, so each bit seen below was put there by a marking pass. c =
  // 2 takes the second case, r2 and l2.
  Outcome r = Instantiate("rel_choice");
  ASSERT_NE(r.root, nullptr);
  ASSERT_EQ(r.messages, "");
  // positions: 1 c, 2 on, 3 x, 4 :==, 5 SELECT, 6 r1, 7 l1, 8 r2, 9 l2, 10 r3
  VisitInstanceTree(r.root, Pass2MarkStatements, 0, 0);
  EXPECT_FALSE(Pending(r.root, 5));
  EXPECT_FALSE(Pending(r.root, 6));
  EXPECT_FALSE(Pending(r.root, 7));
  // Phase 2 marks relations only: r2 at 8 and r3 at 10. l2 at 9 is in the taken case too, but it
  // is a logical relation and waits for phase 3.
  EXPECT_TRUE(Pending(r.root, 8));
  EXPECT_FALSE(Pending(r.root, 9));
  EXPECT_TRUE(Pending(r.root, 10));
  unsigned long slot = 0;
  std::string messages = parser_test::Capture([&] {
    // Phase 2 has to run before the marking for phase 3, so that the bits of r2 and r3 are used up
    // first. After that l2 at 9 is marked, while l1 at 7, in the case not taken, again is not.
    Pass2InstantiateModel(r.root, &slot);
    VisitInstanceTree(r.root, Pass3MarkStatements, 0, 0);
    EXPECT_FALSE(Pending(r.root, 7));
    EXPECT_TRUE(Pending(r.root, 9));
    Pass3InstantiateModel(r.root, &slot);
  });
  EXPECT_EQ(messages, "");
  EXPECT_EQ(slot, 0u);
  // The dummies set by phase 1 are still in place after both later phases; a mark on r1 or l1
  // would have led those phases to build something over them.
  EXPECT_EQ(KindOf(r.root, "r1"), "dummy");
  EXPECT_EQ(KindOf(r.root, "l1"), "dummy");
  EXPECT_EQ(KindOf(r.root, "r2"), "relation");
  EXPECT_NE(GetInstanceRelationOnly(Find(r.root, "r2")), nullptr);
  EXPECT_EQ(KindOf(r.root, "l2"), "logical");
  EXPECT_EQ(KindOf(r.root, "r3"), "relation");
  EXPECT_TRUE(BListEmpty(InstanceBitList(r.root)));
}

TEST_F(SelectTest, MarkingWalksNestedCasesAndEndsOnTheLastPosition) {
  Load(R"(
MODEL mark_nested;
    c, d IS_A integer_constant;
    x IS_A length;
    c :== 1;
    d :== 2;
    SELECT (c)
    CASE 1:
        SELECT (d)
        CASE 1:
            a1: x = 1 {meter};
        CASE 2:
            a2: x = 2 {meter};
        END SELECT;
        a3: x = 3 {meter};
    CASE 2:
        a4: x = 4 {meter};
    END SELECT;
    a5: x = 5 {meter};
END mark_nested;
)");
  Outcome r = Instantiate("mark_nested");
  ASSERT_NE(r.root, nullptr);
  ASSERT_EQ(r.messages, "");
  // positions: 5 SELECT (c), 6 SELECT (d), 7 a1, 8 a2, 9 a3, 10 a4, 11 a5
  Statement *outer = StatementOf("mark_nested", 5);
  ASSERT_NE(outer, nullptr);
  ASSERT_EQ(StatementType(outer), SELECT);
  // The count covers everything inside the outer SELECT, the nested one included: SELECT (d), a1,
  // a2, a3 and a4.
  ASSERT_EQ(SelectStatNumberStats(outer), 5);
  // The position is a bit index, so statement 5 is 4. It is updated through the pointer and must
  // end on the last statement inside, 4 + 5 = 9, which is a4. A caller that then steps forward by
  // one arrives at a5; any other end would shift the bits of all that follows.
  unsigned long position = 4;
  unsigned long marked = 0;
  MarkSELECTStatements(r.root, &position, outer, 2, &marked);
  EXPECT_EQ(position, 9u);
  EXPECT_EQ(marked, 2u);
  // The entries stand for statements 5 to 11. With c = 1 and d = 2 only a2 and a3 are in taken
  // cases. a5 is a relation as well, but it lies outside the SELECT and is left to the caller.
  const bool expected[] = {false, false, false, true, true, false, false};
  for (unsigned long n = 5; n <= 11; n++)
    EXPECT_EQ(Pending(r.root, n), expected[n - 5]) << n;
  // a pass without statements of its own: one line per statement
  position = 4;
  marked = 0;
  std::string wrong = parser_test::Capture(
      [&] { MarkSELECTStatements(r.root, &position, outer, 7, &marked); });
  // The two lines belong to a2 and a3, the statements of the taken cases. An unknown pass number
  // marks nothing, yet the position still has to move to the end as before.
  EXPECT_EQ(wrong,
            "Wrong pass Number in SetBitsOnOfSELECTStats \n"
            "Wrong pass Number in SetBitsOnOfSELECTStats \n");
  EXPECT_EQ(position, 9u);
  EXPECT_EQ(marked, 0u);
}

// ---- The checks ----

TEST_F(SelectTest, MatchTypeCodesAcceptsAnyAndEqualCodesOnly) {
  // The codes are compared pairwise over the given length. ANY at index 3 passes against a symbol,
  // and the integer code at index 29 fails. With length 29 that last index is no longer read and
  // the match holds again; with length 0 there is nothing to compare and the result is 1.
  std::vector<int> selectors(30, SELECT_CODE_SYMBOL);
  std::vector<int> values(30, SELECT_CODE_SYMBOL);
  values[3] = SELECT_CODE_ANY;
  EXPECT_EQ(MatchTypeCodes(30, selectors.data(), values.data()), 1);
  values[29] = SELECT_CODE_INTEGER;
  EXPECT_EQ(MatchTypeCodes(30, selectors.data(), values.data()), 0);
  EXPECT_EQ(MatchTypeCodes(29, selectors.data(), values.data()), 1);
  EXPECT_EQ(MatchTypeCodes(0, selectors.data(), values.data()), 1);
}

// One row is a SELECT in model text and whether the check lets it through. what is only for the
// trace of a failure.
struct CheckCase {
  const char *what;
  const char *select;  // the SELECT statement, over c (1), b (TRUE), t ('a')
  int passes;
};

TEST_F(SelectTest, CheckSelectStatementTable) {
  // The check is about form and type and not about the match: "[2]" passes although c is 1. Each
  // selector must be an assigned constant, so k, without a value, and v, a variable, both fail.
  // The number of values in a case must equal the number of selectors, and a set counts as a value
  // only with one element.
  const CheckCase cases[] = {
      {"integer, boolean and symbol values",
       "SELECT (c, b, t) CASE 1, TRUE, 'a': END SELECT;", 1},
      {"ANY for every type", "SELECT (c, b, t) CASE ANY, ANY, ANY: END SELECT;", 1},
      {"a one-value set", "SELECT (c) CASE [2]: END SELECT;", 1},
      {"one OTHERWISE", "SELECT (c) CASE 1: OTHERWISE: END SELECT;", 1},
      {"two OTHERWISEs", "SELECT (c) OTHERWISE: OTHERWISE: END SELECT;", 0},
      {"too few values", "SELECT (c, b) CASE 1: END SELECT;", 0},
      {"too many values", "SELECT (c) CASE 1, 2: END SELECT;", 0},
      {"a boolean for an integer", "SELECT (c) CASE TRUE: END SELECT;", 0},
      {"a symbol for a boolean", "SELECT (b) CASE 'a': END SELECT;", 0},
      {"a range", "SELECT (c) CASE 1..3: END SELECT;", 0},
      {"a two-value set", "SELECT (c) CASE [1, 2]: END SELECT;", 0},
      {"a real value", "SELECT (c) CASE 1.5: END SELECT;", 0},
      {"an expression", "SELECT (c) CASE 1 + 1: END SELECT;", 0},
      {"a constant as case value", "SELECT (c) CASE k: END SELECT;", 0},
      {"an unassigned selector", "SELECT (k) CASE 1: END SELECT;", 0},
      {"a variable selector", "SELECT (v) CASE 1: END SELECT;", 0},
      {"an array selector", "SELECT (arr) CASE 1: END SELECT;", 0},
  };
  for (const CheckCase &c : cases) {
    SCOPED_TRACE(c.what);
    Load(std::string(R"(
MODEL checked;
    c, k IS_A integer_constant;
    b IS_A boolean_constant;
    t IS_A symbol_constant;
    v IS_A count;
    arr[1..2] IS_A integer_constant;
    c :== 1;
    b :== TRUE;
    t :== 'a';
    arr[1..2] :== 1;
)") + "    " +
         c.select + "\nEND checked;\n");
    Outcome r = Instantiate("checked");
    ASSERT_NE(r.root, nullptr);
    // Nine statements come before the SELECT: five declarations, with "c, k" as one, and four
    // assignments. A change to the model above must keep this number in step.
    Statement *s = StatementOf("checked", 10);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(StatementType(s), SELECT);
    std::string messages;
    // -1 is neither result of the check, so a call that did not run cannot pass for a refusal.
    int got = -1;
    messages = parser_test::Capture([&] { got = CheckSELECTStatement(r.root, s); });
    EXPECT_EQ(got, c.passes);
    // Refusals are silent here; telling the user about a SELECT that stays undecided is left to
    // the end of phase 1.
    EXPECT_EQ(messages, "");
  }
}

TEST_F(SelectTest, AnalyzeSelectCaseRefusesAValueItCannotRead) {
  Load(R"(
MODEL odd_value;
    c IS_A integer_constant;
    c :== 1;
    SELECT (c)
    CASE 1.5:
    CASE 1:
    END SELECT;
END odd_value;
)");
  Outcome r = Instantiate("odd_value");
  ASSERT_NE(r.root, nullptr);
  Statement *s = StatementOf("odd_value", 3);
  ASSERT_EQ(StatementType(s), SELECT);
  // The case values are handed to AnalyzeSelectCase directly, without CheckSELECTStatement, which
  // refuses a real such as 1.5. That is the only way to reach its own answer to a value it cannot
  // read: a message and 0, the same result as for no match.
  const SelectList *first = SelectStatCases(s);
  const SelectList *second = NextSelectCase(first);
  int got = -1;
  std::string messages = parser_test::Capture(
      [&] { got = AnalyzeSelectCase(r.root, SelectStatVL(s), SelectSetList(first)); });
  EXPECT_EQ(got, 0);
  EXPECT_EQ(messages, "Something wrong happens in AnalyzeSelectCase \n");
  // The second case, with the value 1 that c has, still matches, so the failure on the first one
  // leaves nothing behind.
  EXPECT_EQ(AnalyzeSelectCase(r.root, SelectStatVL(s), SelectSetList(second)), 1);
}

// A SELECT cannot stand in a FOR of a model, so the FOR indices are those
// of a table the test installs: a selector and case values that name
// indices are read from it, and a one-value set is its value.
struct IndexCase {
  // i and s are given to the selectors, j and k to the names in the third case. The three flags
  // are the expected answers for the cases in the order of the model.
  int i;
  const char *s;
  int j;
  const char *k;
  bool first, second, third;
};

TEST_F(SelectTest, SelectorsAndCaseValuesNamingForIndicesAreReadFromTheTable) {
  Load(R"(
MODEL indexed;
    i IS_A integer_constant;
    s IS_A symbol_constant;
    SELECT (i, s)
    CASE 1, 'a':
        x IS_A length;
    CASE [2], ['b']:
        y IS_A length;
    CASE j, k:
        z IS_A length;
    END SELECT;
END indexed;
)");
  // The declared constants i and s never get a value, so whatever is read for them later can only
  // come from the FOR table.
  Outcome r = Instantiate("indexed");
  ASSERT_NE(r.root, nullptr);
  Statement *sel = StatementOf("indexed", 3);
  ASSERT_NE(sel, nullptr);
  ASSERT_EQ(StatementType(sel), SELECT);
  // without the indices the selectors are unassigned constants
  EXPECT_EQ(CheckSELECTStatement(r.root, sel), 0);
  // Each case is asked on its own, so 2, "b" with j = 2 and k = "b" gives 1 for both the second
  // and the third; taking the first match is up to the caller. In the last row the symbols agree
  // but 3 is not 4, and one difference is enough to refuse a case.
  const IndexCase cases[] = {
      {1, "a", 7, "q", true, false, false},  {2, "b", 7, "q", false, true, false},
      {7, "q", 7, "q", false, false, true},  {2, "b", 2, "b", false, true, true},
      {3, "c", 4, "c", false, false, false},
  };
  for (const IndexCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.i) + c.s + std::to_string(c.j) + c.k);
    // A fresh table is installed for each row, so no index of the row before remains; adding i
    // twice to one table would leave it unclear which value is read.
    ForTable *saved = g_eval_for_table;
    g_eval_for_table = CreateForTable();
    const char *names[] = {"i", "s", "j", "k"};
    for (int n = 0; n < 4; n++) {
      ForVar *fv = CreateForVar(Sym(names[n]));
      // The names alternate between integer and symbol: 0 and 2 are i and j, 1 and 3 are s and k.
      // The kind is set before the value, and each value setter goes with its kind.
      if (n % 2 == 0) {
        SetForVarKind(fv, FOR_INTEGER);
        SetForVarIntValue(fv, n == 0 ? c.i : c.j);
      } else {
        SetForVarKind(fv, FOR_SYMBOL);
        SetForVarSymValue(fv, Sym(n == 1 ? c.s : c.k));
      }
      AddForVar(g_eval_for_table, fv);
    }
    // The same statement that was refused before the loop now passes: the indices supply typed
    // values for the selectors and for j and k.
    EXPECT_EQ(CheckSELECTStatement(r.root, sel), 1);
    const SelectList *cs = SelectStatCases(sel);
    EXPECT_EQ(AnalyzeSelectCase(r.root, SelectStatVL(sel), SelectSetList(cs)), c.first);
    cs = NextSelectCase(cs);
    EXPECT_EQ(AnalyzeSelectCase(r.root, SelectStatVL(sel), SelectSetList(cs)), c.second);
    cs = NextSelectCase(cs);
    EXPECT_EQ(AnalyzeSelectCase(r.root, SelectStatVL(sel), SelectSetList(cs)), c.third);
    // The table is reached only through the global, so it must be destroyed before the old pointer
    // is put back.
    DestroyForTable(g_eval_for_table);
    g_eval_for_table = saved;
  }
}

}  // namespace
