// Phase 1 FOR loops over types read from model text: all passes in one
// sweep or none, nested loops and sparse arrays, and the reports of loops
// that cannot run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/atomdef.h"
#include "compiler/evalstate.h"
#include "compiler/evalue.h"
#include "compiler/expr.h"
#include "compiler/fortable.h"
#include "compiler/instance_name.h"
#include "compiler/instance_write.h"
#include "compiler/instantiate_array.h"
#include "compiler/instantiate_for.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/name.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "instance_helpers.h"
#include "pass1_fixture.h"

namespace {

using instance_test::Sym;
using instance_test::Type;

using instantiate_test::Outcome;
// Checks when a FOR loop in a model is ready to run, what it builds and how it is reported. A test
// loads model text, instantiates it and looks at the root: its arrays, its bit list of statements
// still to run, and the captured messages. Some tests then take the loop statement back out of the
// root's type and call the loop functions directly. Those that call CheckFOR or RunForLoop first
// install a table of index variables in g_eval_for_table, and clear that global before they
// destroy the table.
class ForTest : public instantiate_test::Pass1Fixture {};

// The bit of statement n (1-based) of the root's list.
bool Pending(Instance *root, unsigned long n) {
  // Statements are counted from 1 and bits from 0, so statement 3 is bit 2. n must be at least 1,
  // since 0 - 1 would wrap round.
  return ReadBit(InstanceBitList(root), n - 1) != 0;
}

// z gets only the elements 1 and 2, so the ALIASES of pass i = 3 has no z[3] to refer to. That one
// pass holds back the whole loop, even the IS_A of x, which needs nothing from z.
TEST_F(ForTest, NoPassRunsWhileOneIndexValueIsNotReady) {
  Load(R"(
MODEL all_or_none;
    t IS_A set OF integer_constant;
    z[t] IS_A length;
    FOR i IN [1..3] CREATE
        x[i] IS_A length;
        y[i] ALIASES z[i];
    END FOR;
    t :== [1, 2];
END all_or_none;
)");
  Outcome r = Instantiate("all_or_none");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.slot, 1u);
  EXPECT_EQ(Find(r.root, "x"), nullptr);
  EXPECT_EQ(Find(r.root, "y"), nullptr);
  EXPECT_TRUE(Pending(r.root, 3));
  EXPECT_EQ(Keys(Find(r.root, "z")), "[1,2]");
}

// z[1] to z[3] exist only once t has its value, and t is assigned by the last statement, so the
// loop has to wait although it stands before the assignment.
TEST_F(ForTest, AllPassesRunInTheSweepInWhichAllAreReady) {
  Load(R"(
MODEL all_at_once;
    t IS_A set OF integer_constant;
    z[t] IS_A length;
    FOR i IN [1..3] CREATE
        x[i] IS_A length;
        y[i] ALIASES z[i];
    END FOR;
    t :== [1..3];
END all_at_once;
)");
  Outcome r = Instantiate("all_at_once");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  EXPECT_TRUE(BListEmpty(InstanceBitList(r.root)));
  Instance *x = Find(r.root, "x");
  Instance *y = Find(r.root, "y");
  Instance *z = Find(r.root, "z");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(Keys(x), "[1,2,3]");
  EXPECT_EQ(Keys(y), "[1,2,3]");
  // ALIASES gives y[k] the very instance z[k], while IS_A makes a new one for x[k]. Comparing
  // pointers tells the two apart, which equal keys would not.
  for (unsigned long k = 1; k <= 3; k++) {
    EXPECT_EQ(InstanceChild(y, k), InstanceChild(z, k)) << k;
    EXPECT_NE(InstanceChild(x, k), InstanceChild(z, k)) << k;
  }
}

// The sums i + j are 2, 3, 3 and 4, so passes (1,2) and (2,1) both name c[3]. The later one must
// find the element already there and leave it, without a message.
TEST_F(ForTest, NestedPassesNamingOneElementShareIt) {
  Load(R"(
MODEL shared_element;
    FOR i IN [1..2] CREATE
        FOR j IN [1..2] CREATE
            c[i + j] IS_A length;
            d[i][j] IS_A length;
        END FOR;
    END FOR;
END shared_element;
)");
  Outcome r = Instantiate("shared_element");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  Instance *c = Find(r.root, "c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Keys(c), "[2,3,4]");
  // InstanceChild takes a position and not a subscript: child 2 of c is c[3], the element named by
  // two passes.
  EXPECT_EQ(InstanceKindOf(InstanceChild(c, 2)), REAL_ATOM_INST);
  Instance *d = Find(r.root, "d");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Keys(d), "[1,2]");
  EXPECT_EQ(Keys(InstanceChild(d, 1)), "[1,2]");
  EXPECT_EQ(Keys(InstanceChild(d, 2)), "[1,2]");
}

TEST_F(ForTest, ASubscriptWithAnUndefinedValueMakesTheLoopWaitSilently) {
  Load(R"(
MODEL later_subscript;
    n IS_A integer_constant;
    FOR i IN [1..2] CREATE
        c[n * i] IS_A length;
    END FOR;
    n :== 5;
END later_subscript;
)");
  Outcome r = Instantiate("later_subscript");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  EXPECT_EQ(Keys(Find(r.root, "c")), "[5,10]");
}

TEST_F(ForTest, ALoopOverAnUnassignedSetWaitsAndStaysUnexecuted) {
  Load(R"(
MODEL never_set;
    s IS_A set OF integer_constant;
    FOR i IN s CREATE
        c[i] IS_A length;
    END FOR;
END never_set;
)");
  Outcome r = Instantiate("never_set");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.slot, 1u);
  EXPECT_TRUE(Pending(r.root, 2));
  EXPECT_EQ(Find(r.root, "c"), nullptr);
  // Run directly, the loop reports the undefined set and builds nothing.
  Statement *loop = GetStatement(GetStatementList(InstanceTypeDesc(r.root)), 2);
  // The direct call leaves out the readiness test that kept the loop waiting, so it reaches the
  // undefined set and reports it. The table for index variables has to be in place first.
  ForTable *table = CreateForTable();
  g_eval_for_table = table;
  std::string out = parser_test::Capture([&] { RunForLoop(r.root, loop); });
  g_eval_for_table = nullptr;
  DestroyForTable(table);
  EXPECT_EQ(out, "FOR has undefined values" + At(6) +
                     "  FOR i IN s CREATE\n"
                     "      c[i] IS_A length;\n"
                     "  END;\n");
  EXPECT_EQ(Find(r.root, "c"), nullptr);
}

// A loop that fails for good differs from one that waits: its bit is cleared although it made
// nothing, so no later sweep tries it again and the messages appear once.
TEST_F(ForTest, ASetTooLargeIsReportedOnceAndTheLoopIsDone) {
  Load(R"(
MODEL too_large;
    FOR i IN [1..2000000000] CREATE
        c[i] IS_A length;
    END FOR;
END too_large;
)");
  Outcome r = Instantiate("too_large");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.slot, 0u);
  EXPECT_EQ(Find(r.root, "c"), nullptr);
  EXPECT_TRUE(BListEmpty(InstanceBitList(r.root)));
  EXPECT_EQ(r.messages,
            "Tlm-Error: Set too large: the range 1..2000000000 (1 to 2000000000) would "
            "make a set of 2000000000 members, more than the limit of 10000000.\n"
            "Type conflict in FOR expression" +
                At(5) +
                "  FOR i IN [1..2000000000] CREATE\n"
                "      c[i] IS_A length;\n"
                "  END;\n");
}

TEST_F(ForTest, TheForEvaluationErrorsHaveTheirOwnTexts) {
  Load(R"(
MODEL one_loop;
    FOR i IN [1..2] CREATE
        c[i] IS_A length;
    END FOR;
END one_loop;
)");
  Outcome r = Instantiate("one_loop");
  ASSERT_NE(r.root, nullptr);
  // The loop only supplies the place and the printed statement. The error values are made by hand
  // below, so the texts are checked without models that provoke the errors.
  Statement *loop = GetStatement(GetStatementList(InstanceTypeDesc(r.root)), 1);
  struct Case {
    EvalErrorCode code;
    const char *text;
  };
  const Case cases[] = {
      {EVE_TYPE_CONFLICT, "Type conflict in FOR expression"},
      {EVE_IMPOSSIBLE_NAME, "Impossible instance in FOR expression"},
      {EVE_TEMP_REUSED, "Temporary variable reused in FOR expression"},
      {EVE_DIMENSION_CONFLICT, "Dimension conflict in FOR expression"},
      {EVE_BAD_SUCH_THAT, "Incorrect such that expression in FOR expression"},
      {EVE_EMPTY_CHOICE, "CHOICE is called on an empty set in FOR expression"},
      {EVE_EMPTY_INTERSECTION, "Empty INTERSECTION() in FOR expression"},
      {EVE_SET_IN_LIST, "Unexpected error in FOR expression"},
  };
  for (const Case &c : cases) {
    std::string out =
        parser_test::Capture([&] { ReportForEvalError(loop, CreateErrorValue(c.code)); });
    EXPECT_EQ(out, std::string(c.text) + At(5) +
                       "  FOR i IN [1..2] CREATE\n"
                       "      c[i] IS_A length;\n"
                       "  END;\n")
        << c.text;
  }
}

TEST_F(ForTest, ADuplicateIndexIsReportedAndItsInnerLoopSkipped) {
  Load(R"(
MODEL one_loop;
    FOR i IN [1..2] CREATE
        c[i] IS_A length;
    END FOR;
END one_loop;
)");
  Outcome r = Instantiate("one_loop");
  ASSERT_NE(r.root, nullptr);
  Statement *loop = GetStatement(GetStatementList(InstanceTypeDesc(r.root)), 1);
  ForTable *table = CreateForTable();
  // An outer loop is imitated by putting i = 7 in the table. The table then holds the variable, so
  // only the table is destroyed at the end.
  ForVar *outer = CreateForVar(Sym("i"));
  SetForVarKind(outer, FOR_INTEGER);
  SetForVarIntValue(outer, 7);
  AddForVar(table, outer);
  g_eval_for_table = table;
  int ready = -1;
  std::string out = parser_test::Capture([&] {
    ready = CheckFOR(r.root, loop);
    RunForLoop(r.root, loop);
  });
  g_eval_for_table = nullptr;
  DestroyForTable(table);
  // CheckFOR answers 1 even with the duplicate, so the loop counts as ready. With 0 it would be
  // left waiting and the mistake would stay unreported.
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(out, "FOR construct uses duplicate index variable" + At(5) +
                     "  FOR i IN [1..2] CREATE\n"
                     "      c[i] IS_A length;\n"
                     "  END;\n"
                     " i = 7,\n");
  // These two elements come from the instantiation above; the direct run added none, not even a
  // c[7].
  EXPECT_EQ(Keys(Find(r.root, "c")), "[1,2]");
}

TEST_F(ForTest, TheReadinessTestsChangeNothing) {
  Load(R"(
MODEL ready_loop;
    n IS_A integer_constant;
    FOR i IN [1..2] CREATE
        c[i] IS_A length;
        m[i] IS_A integer_constant;
        m[i] :== n;
    END FOR;
END ready_loop;
)");
  Outcome r = Instantiate("ready_loop");
  ASSERT_NE(r.root, nullptr);
  // The assignment in the loop waits for n, so nothing of the loop is made.
  EXPECT_EQ(r.slot, 1u);
  EXPECT_EQ(Find(r.root, "c"), nullptr);
  EXPECT_EQ(Find(r.root, "m"), nullptr);
  Statement *loop = GetStatement(GetStatementList(InstanceTypeDesc(r.root)), 2);
  ForTable *table = CreateForTable();
  g_eval_for_table = table;
  int ready = -1;
  std::string out = parser_test::Capture([&] { ready = CheckFOR(r.root, loop); });
  EXPECT_EQ(ready, 0);
  EXPECT_EQ(out, "");
  // The table must be as empty as before the call: an i left behind would make a later run of the
  // loop report a duplicate index.
  EXPECT_EQ(ForTableLength(table), 0u);
  g_eval_for_table = nullptr;
  DestroyForTable(table);
  EXPECT_EQ(Find(r.root, "c"), nullptr);
}

}  // namespace

namespace {

// Pass i = 1 marks the statement as wrong, so passes 2 and 3 skip it and the message comes once
// instead of three times.
TEST_F(ForTest, AnUnindexedIsAInALoopIsMarkedWrongOnce) {
  Load(R"(
MODEL unindexed;
    FOR i IN [1..3] CREATE
        a IS_A length;
    END FOR;
END unindexed;
)");
  Outcome r = Instantiate("unindexed");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.slot, 0u);
  EXPECT_EQ(Find(r.root, "a"), nullptr);
  EXPECT_TRUE(BListEmpty(InstanceBitList(r.root)));
  EXPECT_EQ(r.messages, "Unindexed statement in FOR loop not allowed." + At(4) +
                            "  a IS_A length;\n"
                            " i = 1,\n"
                            "  Incorrect statement (final warning) at " +
                            Module() +
                            ":4\n"
                            "  All future occurences of this statement will be ignored.\n"
                            "\n");
}

// The lint refuses USE outside a WHEN, so the loop is built here from one
// read from text, with a USE added to its body.
TEST_F(ForTest, ALoopHoldingAnFnameNeverRuns) {
  Load(R"(
MODEL one_loop;
    FOR i IN [1..2] CREATE
        c[i] IS_A length;
    END FOR;
END one_loop;
)");
  Outcome r = Instantiate("one_loop");
  ASSERT_NE(r.root, nullptr);
  Statement *loop = GetStatement(GetStatementList(InstanceTypeDesc(r.root)), 1);
  StatementList *body =
      AddStatementToList(NewEmptyStatementList(), GetStatement(ForStatStmts(loop), 1));
  Statement *use = NewUseStatement(CreateIdName(Sym("z"), NAME_IS_IDENTIFIER));
  body = AddStatementToList(body, use);
  // The list keeps its own reference to the USE statement, so the one from its creation is given
  // up here, after the add and not before it.
  ReleaseStatement(use);
  // The expression list is copied because the new loop is released at the end, and that must leave
  // the list of the original loop intact.
  Statement *named = NewForStatement(Sym("i"), CopyExprList(ForStatExpr(loop)), body,
                                     FOR_INCREASING, FOR_CREATE);
  int done = -1;
  std::string out = parser_test::Capture([&] { done = ExecuteFOR(r.root, named); });
  EXPECT_EQ(done, 0);
  EXPECT_EQ(out, "FNAME are only allowed inside a WHEN Statement\n");
  // ExecuteFOR looks after this global itself, so the test installs no table; it must be null
  // again even when the loop is refused.
  EXPECT_EQ(g_eval_for_table, nullptr);
  EXPECT_EQ(Keys(Find(r.root, "c")), "[1,2]");
  ReleaseStatement(named);
}

}  // namespace

namespace {

// Once a[i] and b[i] are one instance, refining a[i] alone changes what b[i] shows as well.
TEST_F(ForTest, ALoopMergesAndRefinesElementsOncePerPass) {
  Load(R"(
MODEL m0;
    x IS_A length;
END m0;
MODEL m1 REFINES m0;
END m1;
MODEL per_pass;
    a[1..2] IS_A m0;
    b[1..2] IS_A m0;
    FOR i IN [1..2] CREATE
        a[i], b[i] ARE_THE_SAME;
        a[i] IS_REFINED_TO m1;
    END FOR;
END per_pass;
)");
  Outcome r = Instantiate("per_pass");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  Instance *a = Find(r.root, "a");
  Instance *b = Find(r.root, "b");
  for (unsigned long k = 1; k <= 2; k++) {
    EXPECT_EQ(InstanceChild(a, k), InstanceChild(b, k)) << k;
    EXPECT_EQ(InstanceTypeDesc(InstanceChild(a, k)), Type("m1")) << k;
  }
}

}  // namespace
