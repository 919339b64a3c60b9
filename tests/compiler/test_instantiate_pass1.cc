// Phase 1 of instantiation over types read from model text: the sweeps and
// their end-of-phase reports, IS_A with the refused types, ALIASES, dense
// arrays typed from their sets, constant assignments and failed expansions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/atomdef.h"
#include "compiler/evalstate.h"
#include "compiler/evalue.h"
#include "compiler/fortable.h"
#include "compiler/instance_name.h"
#include "compiler/instance_write.h"
#include "compiler/instantiate_array.h"
#include "compiler/instantiate_params.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "instance_helpers.h"
#include "pass1_fixture.h"

namespace {

using instance_test::Sym;
using instance_test::Type;

// Statements built in code stand in no module; they are put at line 42.
const std::string kNoModule = ":42";
// Returns its argument so that a constructor call can be wrapped in place. Fixing the line and
// clearing the module makes the location in messages predictable, which is what lets kNoModule
// stand in the expected texts.
Statement *Built(Statement *s) {
  s->module = nullptr;
  s->line = 42;
  return s;
}

using instantiate_test::Outcome;
// Adds nothing to the fixture. It gives the tests below a common group, and SparseArrayTest
// extends its SetUp and TearDown.
class Pass1Test : public instantiate_test::Pass1Fixture {};

// ---- The sweeps ----

TEST_F(Pass1Test, ADenseArrayWaitsSilentlyForItsSetAssignedLater) {
  // The dense array stands above the assignment of its set, so it cannot be expanded when it is
  // first reached. The assignment changes something, which earns another sweep, and that sweep
  // expands x. Nothing is left over, so the end-of-phase report stays silent as well.
  Load(R"(
MODEL later;
    s IS_A set OF integer_constant;
    x[s] IS_A length;
    s :== [1..3];
END later;
)");
  Outcome r = Instantiate("later");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  EXPECT_EQ(NumberPending(), 0u);
  Instance *x = Find(r.root, "x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(Keys(x), "[1,2,3]");
  EXPECT_TRUE(BListEmpty(InstanceBitList(r.root)));
}

// s has no value here, so x[s] cannot be expanded, and z in turn has no x[2] to share. Sweeps that
// change nothing are counted, and the fifth one ends the phase instead of letting it run forever.
TEST_F(Pass1Test, AStatementThatCannotRunEndsThePhaseAfterFiveFruitlessSweeps) {
  Load(R"(
MODEL stuck;
    s IS_A set OF integer_constant;
    x[s] IS_A length;
    z ALIASES x[2];
END stuck;
)");
  Outcome r = Instantiate("stuck");
  ASSERT_NE(r.root, nullptr);
  // The count goes by instance and not by statement: x and z both wait in the root, yet it reads
  // 1.
  EXPECT_EQ(r.slot, 1u);
  // The counter keeps its final value after the phase is over, which is why the second run further
  // down has to reset it first.
  EXPECT_EQ(g_fruitless_sweeps, 5);
  EXPECT_EQ(NumberPending(), 0u);
  // Although z is tried in every sweep, its two messages appear once, because a waiting statement
  // speaks only in the last sweep. The array x is silent even then and shows up only through the
  // count of pending statements.
  EXPECT_EQ(r.messages, "Possibly undefined right hand side in ALIASES statement." +
                            At(5) +
                            "  z ALIASES x[2];\n"
                            "Possibly undefined sets/ranges in ALIASES statement." +
                            At(5) +
                            "  z ALIASES x[2];\n"
                            "There are 1 unexecuted Phase 1 statements in the instance.\n"
                            "---- Pass 1 pending: -------------\n"
                            "(Total object check suppressed.)\n"
                            "---- End pass 1 pending-----------\n");
  // Once the set has its value, phase 1 over the tree finishes the model.
  Instance *s = Find(r.root, "s");
  // Gives s the value [1,2] by hand, in place of the assignment the model lacks. The range has to
  // reach 2, since z needs the element x[2].
  SetInstValue *v = CreateEmptySet();
  InsertIntegerRange(v, 1, 2);
  ASSERT_EQ(AssignSetAtomList(s, v), 1);
  // The first run left the counter at 5, and what waiting statements write depends on it, so the
  // second run must start from 0.
  ResetFruitlessSweeps();
  unsigned long slot = 0;
  // The existing root is passed in, so the phase works on the bits still set in that tree and
  // returns the same root instead of making a new one.
  std::string again = parser_test::Capture(
      [&] { EXPECT_EQ(Pass1InstantiateModel(nullptr, &slot, r.root), r.root); });
  EXPECT_EQ(again, "");
  EXPECT_EQ(slot, 0u);
  EXPECT_EQ(Keys(Find(r.root, "x")), "[1,2]");
  EXPECT_EQ(Find(r.root, "z"), InstanceChild(Find(r.root, "x"), 2));
  EXPECT_TRUE(BListEmpty(InstanceBitList(r.root)));
}

// Covers three forms of the report: the short listing at the starting warning level, the refusal
// to list more than 10 pending entries, and the listing with the full tree check at level 2. The
// count line comes first in each of them.
TEST_F(Pass1Test, ThePendingListingByWarningLevelAndCount) {
  Load(R"(
MODEL waits;
    n IS_A integer_constant;
    x[1..n] IS_A length;
END waits;
MODEL eleven;
    a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11 IS_A waits;
END eleven;
)");
  const std::string count1 =
      "There are 1 unexecuted Phase 1 statements in the instance.\n";
  // n is declared but has no value, so the range 1..n stays undefined and x is the one thing left
  // waiting.
  Outcome one = Instantiate("waits");
  EXPECT_EQ(one.messages, count1 +
                              "---- Pass 1 pending: -------------\n"
                              "(Total object check suppressed.)\n"
                              "---- End pass 1 pending-----------\n");
  Outcome many = Instantiate("eleven");
  // Each of the eleven parts holds one array that cannot be expanded, which gives 11, just over
  // the limit of 10 above which the listing is withheld.
  EXPECT_EQ(many.slot, 11u);
  EXPECT_EQ(many.messages,
            "There are 11 unexecuted Phase 1 statements in the instance.\n"
            "More than 10 pending statements and warning level too low to allow "
            "printing.\n");
  // From here on the same model is reported differently: the line saying that the object check is
  // suppressed gives way to the findings of that check.
  g_compiler_warnings = 2;
  Outcome level2 = Instantiate("waits");
  // At level 2 the full check of the tree stands in the listing (the root
  // has no name of its own, so its line begins with a blank).
  EXPECT_EQ(level2.messages, count1 +
                                 "---- Pass 1 pending: -------------\n"
                                 " has the following incomplete arrays.\n"
                                 "x[UNDEFINED]\n"
                                 "Unassigned constant n\n"
                                 "---- End pass 1 pending-----------\n");
}

// ---- IS_A ----

TEST_F(Pass1Test, TheRefusedTypesMakeNoPartAndAreReportedOnce) {
  struct Case {
    const char *type;     // the model
    const char *message;  // what phase 1 writes
  };
  // has_dummies refuses an array of three elements, to show that the message is written once for
  // the statement and not once for each element.
  Load(R"(
MODEL has_rel;
    r IS_A relation;
END has_rel;
MODEL has_logrel;
    r IS_A logic_relation;
END has_logrel;
MODEL has_when;
    r IS_A when;
END has_when;
MODEL has_dummy;
    r IS_A unSELECTed_part;
END has_dummy;
MODEL has_dummies;
    r[1..3] IS_A unSELECTed_part;
END has_dummies;
)");
  const Case cases[] = {
      {"has_rel", "Type 'relation' is not allowed in IS_A.\n"},
      {"has_logrel", "Type 'logic_relation' is not allowed in IS_A.\n"},
      {"has_when", "Type 'when' is not allowed in IS_A.\n"},
      {"has_dummy", "Type 'unSELECTed_part' is not allowed in IS_A.\n"},
      {"has_dummies", "Type 'unSELECTed_part' is not allowed in IS_A.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    Outcome r = Instantiate(c.type);
    ASSERT_NE(r.root, nullptr);
    EXPECT_EQ(r.messages, c.message);
    // A refused statement counts as finished. If it stayed pending, it would be tried again in the
    // next sweep and end up in the pending report.
    EXPECT_EQ(r.slot, 0u);
    // r is the only part of each model, so it has child position 1. The position exists but stays
    // empty.
    EXPECT_EQ(InstanceChild(r.root, 1), nullptr);
  }
}

// A patch is found by its name like other types, so IS_A has to refuse it by its kind. The first
// statement on a stays valid, which shows that the refusal touches only the statement that names
// the patch.
TEST_F(Pass1Test, APatchTypeIsRefusedInIsA) {
  Load(R"(
MODEL patched;
    a IS_A length;
END patched;
MODEL takes_patch;
    a IS_A length;
END takes_patch;
)");
  TypeDescription *patch = nullptr;
  // Whatever the creation of the patch writes is swallowed here, so that only the messages of the
  // instantiation are compared below.
  parser_test::Capture([&] {
    patch = CreatePatchTypeDef(Sym("fix_it"), Sym("patched"), nullptr,
                               NewEmptyStatementList(), nullptr, 0);
  });
  ASSERT_NE(patch, nullptr);
  // The statement built below names its type by symbol, so the patch must be in the type library
  // before the model is instantiated. Otherwise the message would be about an undefined type.
  ASSERT_EQ(AddType(patch), 1);
  // A statement no model text can hold: IS_A of the patch.
  TypeDescription *t = Type("takes_patch");
  Statement *s = Built(
      NewIsAStatement(NewVariableListNode(CreateIdName(Sym("a"), NAME_IS_IDENTIFIER)),
                      Sym("fix_it"), nullptr, nullptr));
  StatementList *list = GetStatementList(t);
  AddStatementToList(list, s);
  // The list has its own hold on the statement. The test gives up its reference here, and the
  // instantiation below still runs the statement.
  ReleaseStatement(s);
  Outcome r = Instantiate("takes_patch");
  EXPECT_EQ(r.messages, "Type 'fix_it' is not allowed in IS_A.\n");
  EXPECT_EQ(r.slot, 0u);
  // This is the length made by the model's own first statement, which the refused second one
  // leaves in place.
  EXPECT_NE(InstanceChild(r.root, 1), nullptr);
}

TEST_F(Pass1Test, AnIsAOfAPartAlreadyMadeKeepsTheFirstPart) {
  Load(R"(
MODEL twice;
    a IS_A length;
END twice;
)");
  // The second IS_A asks for a different type, mass, so that the type of the part tells which
  // statement made it.
  Statement *s = Built(
      NewIsAStatement(NewVariableListNode(CreateIdName(Sym("a"), NAME_IS_IDENTIFIER)),
                      Sym("mass"), nullptr, nullptr));
  AddStatementToList(GetStatementList(Type("twice")), s);
  ReleaseStatement(s);
  Outcome r = Instantiate("twice");
  // The location is put together by hand for built statements: a blank, kNoModule and a line
  // break. At() brings the blank and the break with it.
  EXPECT_EQ(r.messages, "IS_A statement attempting to redefine child a " + kNoModule +
                            "\n"
                            "  a IS_A mass;\n");
  Instance *a = Find(r.root, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(InstanceType(a), "length");
}

// An array's kind follows from the members of its subscript: integers give ARRAY_INT_INST and
// symbols give ARRAY_ENUM_INST, whether the subscript is a set part, a range or a literal list.
// Keys come out sorted, so si :== [3, 1] yields [1,3] and ['b', 'a'] yields ['a','b'].
TEST_F(Pass1Test, DenseArraysAreTypedFromTheirSets) {
  Load(R"(
MODEL typed;
    si IS_A set OF integer_constant;
    sy IS_A set OF symbol_constant;
    si :== [3, 1];
    sy :== ['b', 'a'];
    xi[si] IS_A length;
    xy[sy] IS_A length;
    xr[1..2] IS_A length;
    xl['p', 'q'] IS_A length;
    xg[si][sy] IS_A length;
END typed;
)");
  Outcome r = Instantiate("typed");
  EXPECT_EQ(r.messages, "");
  struct Case {
    const char *name;
    InstanceKind kind;
    const char *keys;
  };
  const Case cases[] = {
      {"xi", ARRAY_INT_INST, "[1,3]"}, {"xy", ARRAY_ENUM_INST, "['a','b']"},
      {"xr", ARRAY_INT_INST, "[1,2]"}, {"xl", ARRAY_ENUM_INST, "['p','q']"},
      {"xg", ARRAY_INT_INST, "[1,3]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Instance *x = Find(r.root, c.name);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(InstanceKindOf(x), c.kind);
    EXPECT_EQ(Keys(x), c.keys);
  }
  // With two subscripts the array is nested, one level for each. The outer level has the integer
  // keys of si, and its first element, key 1, is itself an array over sy. The length atoms sit
  // only at the second level, where child 2 is key 'b'.
  Instance *xg1 = InstanceChild(Find(r.root, "xg"), 1);
  EXPECT_EQ(InstanceKindOf(xg1), ARRAY_ENUM_INST);
  EXPECT_EQ(Keys(xg1), "['a','b']");
  EXPECT_EQ(InstanceKindOf(InstanceChild(xg1, 2)), REAL_ATOM_INST);
}

// ---- ALIASES ----

TEST_F(Pass1Test, AnAliasOfAnArrayElementSharesTheElement) {
  Load(R"(
MODEL alias_one;
    x[1..3] IS_A length;
    e ALIASES x[2];
END alias_one;
)");
  Outcome r = Instantiate("alias_one");
  EXPECT_EQ(r.messages, "");
  Instance *e = Find(r.root, "e");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e, InstanceChild(Find(r.root, "x"), 2));
  // Besides being the same instance as x[2], the element records the root as a parent. An alias is
  // therefore a true second link in the tree, and the element has both x and the root above it.
  EXPECT_NE(SearchForParent(e, r.root), 0u);
}

TEST_F(Pass1Test, AnAliasOfSeveralInstancesIsRefused) {
  Load(R"(
MODEL alias_many;
    x[1..3] IS_A length;
    e ALIASES x[2];
END alias_many;
)");
  // The right-hand side rewritten to x[1..2], which the lint refuses.
  Statement *s = GetStatement(GetStatementList(Type("alias_many")), 2);
  ASSERT_EQ(StatementType(s), ALIASES);
  Name *rhs = AliasStatName(s);
  Set *range = CreateRangeSet(CreateIntExpr(1), CreateIntExpr(2));
  Name *sub = CreateSetName(range);
  // The old subscript belongs to the name and is destroyed before the new one takes its place.
  // Until LinkNames has run, rhs still refers to the destroyed part and must not be read.
  DestroyName(NextName(rhs));
  LinkNames(rhs, sub);
  Outcome r = Instantiate("alias_many");
  EXPECT_EQ(r.messages, "ALIASES needs exactly 1 RHS" + At(4) + "  e ALIASES x[1..2];\n");
  EXPECT_EQ(Find(r.root, "e"), nullptr);
  // Naming two instances is final, not something a later sweep could cure, so the statement is not
  // left pending.
  EXPECT_EQ(r.slot, 0u);
}

// ---- Constant assignments ----

TEST_F(Pass1Test, TheSameConstantValueTwiceIsAcceptedADifferentOneRefused) {
  // Constants are written once. Repeating the same value is harmless and silent, while a different
  // value is refused and the first one, 4, is kept.
  Load(R"(
MODEL same_twice;
    c IS_A integer_constant;
    c :== 4;
    c :== 4;
END same_twice;
MODEL reassigned;
    c IS_A integer_constant;
    c :== 4;
    c :== 5;
END reassigned;
)");
  Outcome same = Instantiate("same_twice");
  EXPECT_EQ(same.messages, "");
  EXPECT_EQ(GetIntegerAtomValue(Find(same.root, "c")), 4);
  Outcome other = Instantiate("reassigned");
  // One failure writes three things in turn: why the value was refused, which statement failed,
  // and the final warning that goes with marking the statement wrong.
  EXPECT_EQ(other.messages,
            "Attempt to reassign constant integer_constant value." + At(10) +
                "  c :== 5;\n"
                "Assignment is impossible (wrong set type)" +
                At(10) +
                "  c :== 5;\n"
                "  Incorrect statement (final warning) at" +
                At(10) +
                "  All future occurences of this statement will be ignored.\n\n");
  EXPECT_EQ(GetIntegerAtomValue(Find(other.root, "c")), 4);
  // The mark sits on statement 3 of the type's own list and not on the instance, so it also holds
  // for later instances of the type.
  EXPECT_TRUE(StatWrong(GetStatement(GetStatementList(Type("reassigned")), 3)));
}

// A plain real_constant starts with wild dimensions and takes those of the first value, here a
// length. rc is already fixed to dimension L, so the bare number 3, which is dimensionless, does
// not fit.
TEST_F(Pass1Test, RealConstantsTakeOrCheckDimensions) {
  Load(R"(
CONSTANT rc REFINES real_constant DIMENSION L;
MODEL wild_real;
    w IS_A real_constant;
    w :== 2.5 {meter};
END wild_real;
MODEL dimensioned;
    d IS_A rc;
    d :== 3;
END dimensioned;
)");
  Outcome wild = Instantiate("wild_real");
  EXPECT_EQ(wild.messages, "");
  Instance *w = Find(wild.root, "w");
  EXPECT_DOUBLE_EQ(RealAtomValue(w), 2.5);
  EXPECT_FALSE(IsWild(RealAtomDims(w)));
  Outcome dim = Instantiate("dimensioned");
  EXPECT_EQ(dim.messages,
            "Dimensionally inconsistent assignment" + At(9) +
                "  d :== 3;\n"
                "Assignment is impossible (wrong set type)" +
                At(9) +
                "  d :== 3;\n"
                "  Incorrect statement (final warning) at" +
                At(9) + "  All future occurences of this statement will be ignored.\n\n");
  // A value with the wrong dimensions is not stored, not even as a number, so the constant still
  // counts as unassigned.
  EXPECT_FALSE(AtomAssigned(Find(dim.root, "d")));
}

// Mixes a refused assignment with a good one in the same model, to show that the refusal does not
// keep s from getting its set.
TEST_F(Pass1Test, AssignmentsToVariablesAndSets) {
  Load(R"(
MODEL to_var;
    v IS_A length;
    s IS_A set OF integer_constant;
    s :== [2, 4];
END to_var;
)");
  // v :== 1 built, since the lint refuses a constant assignment to a variable.
  Statement *s = Built(NewConstantAssignmentStatement(
      CreateIdName(Sym("v"), NAME_IS_IDENTIFIER), CreateIntExpr(1)));
  AddStatementToList(GetStatementList(Type("to_var")), s);
  ReleaseStatement(s);
  Outcome r = Instantiate("to_var");
  EXPECT_EQ(r.messages,
            "Assignment to non-constant LHS ignored " + kNoModule +
                "\n"
                "  v :== 1;\n"
                "Assignment is impossible (wrong set type) " +
                kNoModule +
                "\n"
                "  v :== 1;\n"
                "  Incorrect statement (final warning) at " +
                kNoModule +
                "\n"
                "  All future occurences of this statement will be ignored.\n\n");
  Instance *set = Find(r.root, "s");
  ASSERT_NE(SetAtomList(set), nullptr);
  EXPECT_EQ(tlm_test::Capture([&](FILE *f) { WriteInstSet(f, SetAtomList(set)); }),
            "[2,4]");
}

// The function returns 1 when it has written a message and 0 when it has stayed silent. An unfound
// name and an undefined value are the silent ones, since both can still be cured by a later sweep.
// A code without a text of its own, such as EVE_SET_IN_LIST, gets the "strange error" text.
TEST_F(Pass1Test, TheTextsOfAssignmentErrors) {
  struct Case {
    EvalErrorCode code;
    int written;
    const char *text;
  };
  const Case cases[] = {
      {EVE_TYPE_CONFLICT, 1, "Assignment right hand side contains a type conflict"},
      {EVE_NAME_UNFOUND, 0, ""},
      {EVE_IMPOSSIBLE_NAME, 1,
       "Assignment right hand side contains non-existent instance"},
      {EVE_TEMP_REUSED, 1, "Assignment re-used temporary variable"},
      {EVE_UNDEFINED_VALUE, 0, ""},
      {EVE_DIMENSION_CONFLICT, 1,
       "Assignment right hand side is dimensionally inconsistent"},
      {EVE_BAD_SUCH_THAT, 1, "Assignment uses incorrect such that expression"},
      {EVE_EMPTY_CHOICE, 1, "Assignment has CHOICE of an empty set"},
      {EVE_EMPTY_INTERSECTION, 1,
       "Assignment has an empty INTERSECTION() construct which is undefined"},
      {EVE_SET_IN_LIST, 1, "Assignment contains strange error"},
  };
  // The statement serves only to be quoted in the messages. It belongs to no model and is not
  // executed.
  Statement *s = Built(NewConstantAssignmentStatement(
      CreateIdName(Sym("c"), NAME_IS_IDENTIFIER), CreateIntExpr(1)));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Starts at a value the table does not expect, so a call that did not take place cannot pass
    // for a silent one.
    int written = -1;
    std::string out = parser_test::Capture(
        [&] { written = WriteAssignmentError(s, CreateErrorValue(c.code)); });
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(out,
              c.written ? std::string(c.text) + " " + kNoModule + "\n  c :== 1;\n" : "");
  }
  ReleaseStatement(s);
}

// ---- Arrays ----

TEST_F(Pass1Test, AFailedDenseExpansionIsReportedOnce) {
  // One subscript mixes an integer with a symbol, so it has no single index type. Unlike a refused
  // type, this failure leaves the array part standing in its unexpanded state.
  Load(R"(
MODEL mixed;
    x[1, 'a'] IS_A length;
END mixed;
)");
  Outcome r = Instantiate("mixed");
  // The error itself is written once although the phase sweeps again, because the statement is
  // marked wrong. The unexpanded array still counts as pending, so the end-of-phase report
  // follows.
  EXPECT_EQ(r.messages,
            "Set expression type conflict in array subscript.\n"
            "Subscripts of conflicting or incorrect types in rectangular array." +
                At(3) +
                "  (* ERROR *) x[1, 'a'] IS_A length;\n"
                "  Incorrect statement (final warning) at" +
                At(3) +
                "  All future occurences of this statement will be ignored.\n\n"
                "There are 1 unexecuted Phase 1 statements in the instance.\n"
                "---- Pass 1 pending: -------------\n"
                "(Total object check suppressed.)\n"
                "---- End pass 1 pending-----------\n");
  EXPECT_EQ(Keys(Find(r.root, "x")), "unexpanded");
}

// The upper bound 2000000000 still fits in a 32-bit int, whose largest value is 2147483647. The
// range is therefore refused for its number of members, not for an overflow.
TEST_F(Pass1Test, HugeRangesAreRefusedOnceAndLeaveNothingBehind) {
  Load(R"(
MODEL huge_array;
    x[1..2000000000] IS_A real;
END huge_array;
MODEL huge_set;
    s IS_A set OF integer_constant;
    s :== [1..2000000000];
END huge_set;
)");
  // Taken before both runs and compared after each, so value cells left over from either refused
  // range would show up as a difference.
  unsigned long cells = ValueCellsInUse();
  Outcome a = Instantiate("huge_array");
  EXPECT_EQ(ValueCellsInUse(), cells);
  EXPECT_EQ(Keys(Find(a.root, "x")), "unexpanded");
  Outcome s = Instantiate("huge_set");
  EXPECT_EQ(ValueCellsInUse(), cells);
  EXPECT_EQ(SetAtomList(Find(s.root, "s")), nullptr);
  // The two refusals end differently. The failed set assignment is finished and leaves nothing
  // pending, while the failed array stays unexpanded, so only the first model gets the report of
  // unexecuted statements.
  EXPECT_EQ(s.slot, 0u);
  const std::string refusal =
      "Tlm-Error: Set too large: the range 1..2000000000 (1 to 2000000000) would make a "
      "set of 2000000000 members, more than the limit of 10000000.\n";
  EXPECT_EQ(a.messages,
            refusal +
                "Array instance has incorrect index type.\n"
                "Subscripts of conflicting or incorrect types in rectangular array." +
                At(3) +
                "  (* ERROR *) x[1..2000000000] IS_A real;\n"
                "  Incorrect statement (final warning) at" +
                At(3) +
                "  All future occurences of this statement will be ignored.\n\n"
                "There are 1 unexecuted Phase 1 statements in the instance.\n"
                "---- Pass 1 pending: -------------\n"
                "(Total object check suppressed.)\n"
                "---- End pass 1 pending-----------\n");
  // The tail differs from that of the array: no index type is involved, and the refused range
  // reaches the assignment as a type conflict on its right-hand side.
  EXPECT_EQ(s.messages,
            refusal + "Assignment right hand side contains a type conflict" + At(7) +
                "  s :== [1..2000000000];\n"
                "  Incorrect statement (final warning) at" +
                At(7) + "  All future occurences of this statement will be ignored.\n\n");
}

}  // namespace

namespace {

// ---- ALIASES/IS_A ----

TEST_F(Pass1Test, AliasArraysOverNewSetsOfIntegersAndSymbols) {
  // Covers the ways the keys of a new set come about. An integer set numbers the sources 1, 2, 3
  // in the order given. A symbol set takes the sources' names, with quotes turned into
  // underscores, so z['p'] becomes 'z[_p_]'. A WITH_VALUE list supplies the keys directly.
  Load(R"(
MODEL ais;
    a, b, c IS_A length;
    y[1..2] IS_A length;
    z['p'] IS_A length;
    ai[k] ALIASES (a, b, c) WHERE k IS_A set OF integer_constant;
    as[m] ALIASES (c, y[2], z['p']) WHERE m IS_A set OF symbol_constant;
    aw[w] ALIASES (a, b) WHERE w IS_A set OF symbol_constant WITH_VALUE ('two', 'one');
    this_part_has_a_name_of_many_more_than_forty_letters IS_A length;
    aaaaaaaaaaaaaaaaa_one_bbbbbbbbbbbbbbbbbbbb IS_A length;
    aaaaaaaaaaaaaaaaa_two_bbbbbbbbbbbbbbbbbbbb IS_A length;
    al[l] ALIASES (this_part_has_a_name_of_many_more_than_forty_letters,
                   aaaaaaaaaaaaaaaaa_one_bbbbbbbbbbbbbbbbbbbb,
                   aaaaaaaaaaaaaaaaa_two_bbbbbbbbbbbbbbbbbbbb)
        WHERE l IS_A set OF symbol_constant;
END ais;
)");
  Outcome r = Instantiate("ais");
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  Instance *root = r.root;
  Instance *a = Find(root, "a");
  Instance *b = Find(root, "b");
  Instance *c = Find(root, "c");
  Instance *y2 = InstanceChild(Find(root, "y"), 2);
  Instance *zp = InstanceChild(Find(root, "z"), 1);
  Instance *long_name =
      Find(root, "this_part_has_a_name_of_many_more_than_forty_letters");
  Instance *one = Find(root, "aaaaaaaaaaaaaaaaa_one_bbbbbbbbbbbbbbbbbbbb");
  Instance *two = Find(root, "aaaaaaaaaaaaaaaaa_two_bbbbbbbbbbbbbbbbbbbb");
  // The sources are listed by sorted key and not in the order of the statement, because children
  // are stored by key.
  struct Case {
    const char *array;
    const char *set;
    const char *keys;
    std::vector<Instance *> sources;  // the element of each key, in key order
  };
  // In aw the values pair off by position, 'two' with a and 'one' with b. Sorted, 'one' comes
  // first, hence {b, a}. In al the long name stands first in the statement, but its key begins
  // with 't' and so sorts behind the two that begin with 'a'.
  const Case cases[] = {
      {"ai", "k", "[1,2,3]", {a, b, c}},
      {"as", "m", "['c','y[2]','z[_p_]']", {c, y2, zp}},
      {"aw", "w", "['one','two']", {b, a}},
      // 17 + "..." + 20 characters; the second of two equal ones gets a letter
      {"al",
       "l",
       "['aaaaaaaaaaaaaaaaa...bbbbbbbbbbbbbbbbbbbb','aaaaaaaaaaaaaaaaa..."
       "bbbbbbbbbbbbbbbbbbbba','this_part_has_a_n...e_than_forty_letters']",
       {one, two, long_name}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.array);
    Instance *array = Find(root, c.array);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(Keys(array), c.keys);
    Instance *set = Find(root, c.set);
    ASSERT_NE(set, nullptr);
    ASSERT_NE(SetAtomList(set), nullptr);
    // The set named in WHERE becomes a part of the model in its own right, and its members must
    // agree with the keys of the array built over it.
    EXPECT_EQ(tlm_test::Capture([&](FILE *f) { WriteInstSet(f, SetAtomList(set)); }),
              c.keys);
    // Must stop the test when it fails, since the loop below takes its bounds from the expected
    // list.
    ASSERT_EQ(NumberChildren(array), c.sources.size());
    // Children are counted from 1 and the vector from 0, hence k + 1.
    for (size_t k = 0; k < c.sources.size(); k++) {
      EXPECT_EQ(InstanceChild(array, k + 1), c.sources[k]) << k;
    }
  }
}

// Three lists that no later sweep could make usable: one value for two sources, the value 'p'
// given twice so that the set would have only one member, and integers for a set of symbols.
TEST_F(Pass1Test, WithValueListsThatCannotServe) {
  Load(R"(
MODEL too_few;
    a, b IS_A length;
    arr[w] ALIASES (a, b) WHERE w IS_A set OF symbol_constant WITH_VALUE ('p');
END too_few;
MODEL no_set;
    a, b IS_A length;
    arr[w] ALIASES (a, b) WHERE w IS_A set OF symbol_constant WITH_VALUE ('p', 'p');
END no_set;
MODEL wrong_kind;
    a, b IS_A length;
    arr[w] ALIASES (a, b) WHERE w IS_A set OF symbol_constant WITH_VALUE (1, 2);
END wrong_kind;
)");
  struct Case {
    const char *type;
    unsigned long line;
    std::string head;  // what comes before the final warning
  };
  const Case cases[] = {
      {"too_few", 4,
       "In: " + At(4) +
           "  arr[w] ALIASES (a, b)\n"
           "    WHERE w IS_A set OF symbol_constant WITH_VALUE ('p');\n"
           "WITH_VALUE list length (1) != number of instances given (2)\n"},
      {"no_set", 8, "WITH_VALUE list does not form a proper subscript set.\n"},
      {"wrong_kind", 12, "Unable to construct set. Values and set type mismatched\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    Outcome r = Instantiate(c.type);
    EXPECT_EQ(r.messages,
              c.head + "  Incorrect statement (final warning) at" + At(c.line) +
                  "  All future occurences of this statement will be ignored.\n\n");
    // Neither the array nor its set is made when the list fails, so no half of the pair is left
    // behind in the model.
    EXPECT_EQ(Find(r.root, "arr"), nullptr);
    EXPECT_EQ(Find(r.root, "w"), nullptr);
    EXPECT_EQ(r.slot, 0u);
  }
}

}  // namespace

namespace {

TEST_F(Pass1Test, SourcesWhoseShortNamesAllCoincideAreRefused) {
  // Every generated subscript of these names shortens to the same text: the
  // name itself and 26 letters in each of 11 rounds serve 287 sources.
  const std::string head(17, 'h');
  const std::string tail(20, 't');
  std::string parts;
  std::string sources;
  // One more than the 1 + 26 * 11 = 287 sources that can be given distinct subscripts, so the last
  // name has to fail.
  const int n = 288;
  for (int k = 0; k < n; k++) {
    // Counting from 1000 keeps the number at four digits, so each name is 17 + 6 + 20 = 43
    // characters long. That is above the 40 characters of a shortened name, and the digits, the
    // only difference between the names, fall in the part that is cut out.
    std::string name = head + "_" + std::to_string(1000 + k) + "_" + tail;
    parts += "    " + name + " IS_A length;\n";
    sources += (k > 0 ? ", " : "") + name;
  }
  Load("MODEL crowded;\n" + parts + "    arr[w] ALIASES (" + sources +
       ") WHERE w IS_A set OF symbol_constant;\nEND crowded;\n");
  Outcome r = Instantiate("crowded");
  const std::string first =
      "Unable to generate unique compound alias subscript." + At(n + 2);
  // Only the start and the end of the output are compared. What stands between them is left open.
  EXPECT_EQ(r.messages.substr(0, first.size()), first);
  const std::string last =
      "  Incorrect statement (final warning) at" + At(n + 2) +
      "  All future occurences of this statement will be ignored.\n\n";
  // Guards the subtraction below: with a shorter output the unsigned difference would wrap around,
  // and substr would throw instead of reporting a mismatch.
  ASSERT_GE(r.messages.size(), last.size());
  EXPECT_EQ(r.messages.substr(r.messages.size() - last.size()), last);
  EXPECT_EQ(Find(r.root, "arr"), nullptr);
  EXPECT_EQ(r.slot, 0u);
}

// ---- IS_A statements that cannot be executed ----

TEST_F(Pass1Test, IsAStatementsRefusedAtTheStatement) {
  Load(R"(
MODEL isa_errors;
    a IS_A length;
    s IS_A set OF integer_constant;
END isa_errors;
)");
  // Built, since the lint refuses each of them.
  struct Case {
    Symbol type;
    Symbol of_type;
    const char *statement;
    const char *message;
  };
  // Each statement names a part that already exists, yet the message expected is about the type.
  // The checks on the type thus come before the check for a redefined part.
  const Case cases[] = {
      {Sym("no_such_type"), nullptr, "  a IS_A no_such_type;\n",
       "IS_A statement refers to undefined type no_such_type"},
      {Sym("set"), nullptr, "  s IS_A set;\n", "No set type specified in IS_A statement"},
      {Sym("length"), Sym("integer_constant"), "  a IS_A length OF integer_constant;\n",
       "Set type specified for a non-set type"},
  };
  std::string expected;
  StatementList *list = GetStatementList(Type("isa_errors"));
  // All the statements go into the one model, so a single instantiation must write all the
  // messages, in the order of the list and each of them once.
  for (const Case &c : cases) {
    // The set case has to name s, the set part, while the others name a. Comparing with == works
    // because equal names give the same Symbol.
    const char *var = c.type == Sym("set") ? "s" : "a";
    Statement *s = Built(
        NewIsAStatement(NewVariableListNode(CreateIdName(Sym(var), NAME_IS_IDENTIFIER)),
                        c.type, nullptr, c.of_type));
    AddStatementToList(list, s);
    ReleaseStatement(s);
    expected += std::string(c.message) + " " + kNoModule + "\n" + c.statement;
  }
  Outcome r = Instantiate("isa_errors");
  EXPECT_EQ(r.messages, expected);
  EXPECT_EQ(r.slot, 0u);
  // No bit is left set for the refused statements, so they will not be tried again for this
  // instance.
  EXPECT_TRUE(BListEmpty(InstanceBitList(r.root)));
}

TEST_F(Pass1Test, AnIsAOfAParameterisedTypeReceivesItsArgument) {
  Load(R"(
MODEL takes(
    n IS_A integer_constant;
);
    v IS_A length;
END takes;
MODEL passes;
    k IS_A integer_constant;
    k :== 2;
    t IS_A takes(k);
END passes;
)");
  Outcome r = Instantiate("passes");
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  Instance *t = Find(r.root, "t");
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(BListEmpty(InstanceBitList(r.root)));
  // The parameter n is a child of the part like v. Its position is looked up in the child list of
  // the type and then used as the child number in t.
  Instance *n = InstanceChild(t, ChildListPos(GetChildList(Type("takes")), Sym("n")));
  ASSERT_NE(n, nullptr);
  // A value parameter is the argument's value in a part of the model's own.
  EXPECT_NE(n, Find(r.root, "k"));
  EXPECT_EQ(GetIntegerAtomValue(n), 2);
  // Its single parent is t. The constant k of the calling model is not shared, only its value 2 is
  // carried over.
  EXPECT_EQ(NumberParents(n), 1u);
}

}  // namespace

namespace {

// x has been expanded to [1..2], so x[3] cannot appear later. That makes this an error, reported
// and then marked wrong, and not a source to wait for as in the case of an array still without its
// set.
TEST_F(Pass1Test, ASourceThatCanNeverBeFoundIsReportedOnce) {
  Load(R"(
MODEL lost_source;
    a IS_A length;
    x[1..2] IS_A length;
    arr[w] ALIASES (a, x[3]) WHERE w IS_A set OF integer_constant;
END lost_source;
)");
  Outcome r = Instantiate("lost_source");
  EXPECT_EQ(r.messages,
            "Problem finding instance(s): \nx[3]\n"
            "Incompletely defined source instance list in ALIASES-IS_A "
            "statement." +
                At(5) +
                "  arr[w] ALIASES (a, x[3])\n"
                "    WHERE w IS_A set OF integer_constant;\n"
                "  Incorrect statement (final warning) at" +
                At(5) + "  All future occurences of this statement will be ignored.\n\n");
  EXPECT_EQ(r.slot, 0u);
  EXPECT_EQ(Find(r.root, "arr"), nullptr);
}

TEST_F(Pass1Test, MergesAndLoopsRunAndRelationsAreLeftToTheirPhase) {
  Load(R"(
MODEL later_stage;
    a, b IS_A length;
    a, b ARE_THE_SAME;
    FOR i IN [1..2] CREATE
        c[i] IS_A length;
    END FOR;
    r1: a = b;
END later_stage;
)");
  Outcome r = Instantiate("later_stage");
  EXPECT_EQ(r.slot, 0u);
  EXPECT_EQ(r.messages, "");
  BitList *bits = InstanceBitList(r.root);
  // There is one bit for each statement at the top level: the IS_A, the merge, the loop and the
  // relation. The IS_A inside the loop has none of its own. All four are clear afterwards, so the
  // relation does not hold phase 1 up.
  ASSERT_EQ(BListLength(bits), 4u);
  EXPECT_TRUE(BListEmpty(bits));
  EXPECT_EQ(Keys(Find(r.root, "c")), "[1,2]");
  // After ARE_THE_SAME both names lead to one and the same instance, not to two equal ones.
  EXPECT_EQ(Find(r.root, "a"), Find(r.root, "b"));
}

}  // namespace

namespace {

// Evaluation works through global variables, which a caller may be using when it starts an
// instantiation. The model needs them itself, for the set, the dense array and CARD[s], so the
// phase has to put the caller's values back when it is done.
TEST_F(Pass1Test, TheCallersEvaluationStateIsKept) {
  Load(R"(
MODEL keeps_state;
    s IS_A set OF integer_constant;
    x[s] IS_A length;
    s :== [1, 2];
    n IS_A integer_constant;
    n :== CARD[s];
END keeps_state;
)");
  Outcome first = Instantiate("keeps_state");
  ASSERT_NE(first.root, nullptr) << first.messages;
  EXPECT_EQ(Keys(Find(first.root, "x")), "[1,2]");
  // The table stays empty, since only its identity is checked. The first root serves in the same
  // way as a context that the second run could not have set by itself.
  ForTable *table = CreateForTable();
  g_eval_context = first.root;
  g_eval_for_table = table;
  g_eval_procedural = 1;
  Outcome second = Instantiate("keeps_state");
  EXPECT_EQ(g_eval_context, first.root);
  EXPECT_EQ(g_eval_for_table, table);
  EXPECT_EQ(g_eval_procedural, 1);
  // The globals are cleared before the table is destroyed, so that none of them is left pointing
  // to it and the later tests start from a neutral state.
  g_eval_context = nullptr;
  g_eval_for_table = nullptr;
  g_eval_procedural = 0;
  DestroyForTable(table);
  EXPECT_EQ(second.messages, "");
  EXPECT_EQ(Keys(Find(second.root, "x")), "[1,2]");
  // The result is checked too: the state set by the caller must not have leaked into the
  // evaluation, where CARD[s] over [1, 2] is 2.
  EXPECT_EQ(GetIntegerAtomValue(Find(second.root, "n")), 2);
}

}  // namespace

namespace {

// ---- Sparse arrays, one element per pass of a FOR loop ----

class SparseArrayTest : public Pass1Test {
 public:
  // Instantiates the model and then sets up by hand what a running FOR loop provides: a table
  // holding the index i, installed as the global loop table. The tests can then run single
  // statements of the body for chosen index values. They count on the instantiation leaving the
  // arrays unmade, since d, for example, must end up with just the keys of the passes run here.
  void SetUp() override {
    Pass1Test::SetUp();
    Load(R"(
MODEL sparse;
    FOR i IN [1..3] CREATE
        c[i] IS_A length;
        d[i][2*i] IS_A length;
        f[1..i] IS_A length;
        e[i] ALIASES c[i];
    END FOR;
END sparse;
)");
    root_ = Instantiate("sparse").root;
    ASSERT_NE(root_, nullptr);
    // The instantiation may have moved the counter, and the counter decides whether a waiting
    // statement speaks, so the tests begin from 0.
    ResetFruitlessSweeps();
    table_ = CreateForTable();
    index_ = CreateForVar(Sym("i"));
    // Without a kind the index would count as undefined, and a subscript that uses it could not be
    // typed.
    SetForVarKind(index_, FOR_INTEGER);
    AddForVar(table_, index_);
    g_eval_for_table = table_;
  }
  // The global lets go of the table before the table is destroyed, and the base fixture is taken
  // down last. index_ is not destroyed separately, because it lives in the table.
  void TearDown() override {
    g_eval_for_table = nullptr;
    DestroyForTable(table_);
    Pass1Test::TearDown();
  }

  // Statement n of the loop's body.
  Statement *Body(unsigned long n) {
    // The loop is the only statement of the model itself, and statements are counted from 1.
    // Body(1) is c, Body(2) is d, Body(3) is f and Body(4) is e.
    Statement *loop = GetStatement(GetStatementList(InstanceTypeDesc(root_)), 1);
    return GetStatement(ForStatStmts(loop), n);
  }

  // Runs the statement for each index value; the results in order.
  std::vector<int> RunFor(Statement *s, std::initializer_list<int> values,
                          int (*execute)(Instance *, Statement *)) {
    // Each value is put into the shared index before the statement runs, as a pass of the loop
    // would do. The index keeps the last value afterwards. The results are the return codes of the
    // statement, 1 for done and 0 for still waiting.
    std::vector<int> results;
    for (int v : values) {
      SetForVarIntValue(index_, v);
      results.push_back(execute(root_, s));
    }
    return results;
  }

  Instance *root_ = nullptr;
  ForTable *table_ = nullptr;
  // Points into table_ and is valid only as long as the table is.
  ForVar *index_ = nullptr;
};

// The values 2, 1, 2, 3 come out of order and with one repeated. An element is inserted at its
// sorted place, and the second pass with 2 counts as done without making another element.
TEST_F(SparseArrayTest, EachPassAddsItsElementAndARepeatedPassFindsIt) {
  std::vector<int> done;
  std::string out = parser_test::Capture([&] {
    done = RunFor(Body(1), {2, 1, 2, 3}, ExecuteISA);
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(done, (std::vector<int>{1, 1, 1, 1}));
  Instance *c = Find(root_, "c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(InstanceKindOf(c), ARRAY_INT_INST);
  EXPECT_EQ(Keys(c), "[1,2,3]");
  // Two subscripts: one level per subscript, each made as the passes need it.
  out = parser_test::Capture([&] { done = RunFor(Body(2), {1, 3}, ExecuteISA); });
  EXPECT_EQ(out, "");
  Instance *d = Find(root_, "d");
  EXPECT_EQ(Keys(d), "[1,3]");
  // Child 2 of d is the element with key 3, because only 1 and 3 were run. Its inner array holds
  // the single key 2*3 = 6.
  EXPECT_EQ(Keys(InstanceChild(d, 2)), "[6]");
  EXPECT_EQ(InstanceKindOf(InstanceChild(InstanceChild(d, 2), 1)), REAL_ATOM_INST);
  // An alias element per pass shares the element of the other array.
  out = parser_test::Capture([&] { done = RunFor(Body(4), {3}, ExecuteALIASES); });
  EXPECT_EQ(out, "");
  Instance *e = Find(root_, "e");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Keys(e), "[3]");
  // The positions differ although the keys agree: e was run only for 3, so its element is child 1,
  // while in c the same key is child 3.
  EXPECT_EQ(InstanceChild(e, 1), InstanceChild(c, 3));
}

// In a loop each pass must add one element, so a subscript has to be a single value. The range
// 1..i is a set, and the statement waits instead of being expanded.
TEST_F(SparseArrayTest, ARangeSubscriptInALoopWaitsAndSaysSoOnlyInTheLastSweep) {
  std::vector<int> done;
  std::string quiet =
      parser_test::Capture([&] { done = RunFor(Body(3), {2}, ExecuteISA); });
  EXPECT_EQ(quiet, "");
  EXPECT_EQ(done, (std::vector<int>{0}));
  // With 4 fruitless sweeps behind it, the statement is in the fifth and last one. Only then is a
  // wait worth reporting, since earlier it might still be cured.
  g_fruitless_sweeps = 4;
  std::string late =
      parser_test::Capture([&] { done = RunFor(Body(3), {2}, ExecuteISA); });
  EXPECT_EQ(done, (std::vector<int>{0}));
  EXPECT_EQ(late,
            "Next subscript in FOR loop IS_A must be a scalar value, not a set value." +
                At(6) +
                "  f[1..i] IS_A length;\n"
                " i = 2,\n"
                "Possibly undefined indices in IS_A statement." +
                At(6) + "  f[1..i] IS_A length;\n i = 2,\n");
  // Not even an empty array is left behind, because the subscripts are checked before the part is
  // made.
  EXPECT_EQ(Find(root_, "f"), nullptr);
}

}  // namespace

namespace {

// The function answers 1 for an integer index, 0 for a symbol index and -1 when it cannot tell. It
// goes through the terms in order until one can be typed, without needing values: k and y are
// typed although neither has been assigned.
TEST_F(Pass1Test, SubscriptsAreTypedByTheirFirstTypableTerm) {
  Load(R"(
MODEL typing;
    k IS_A integer_constant;
    y IS_A symbol_constant;
    v IS_A length;
    si IS_A set OF integer_constant;
    sy IS_A set OF symbol_constant;
END typing;
)");
  Instance *root = Instantiate("typing").root;
  ASSERT_NE(root, nullptr);
  // Wraps a plain name as a subscript with one element, so that the table below can list names as
  // tersely as constants.
  auto name = [](const char *id) {
    return CreateSingleSet(NewNameTerm(CreateIdName(Sym(id), NAME_IS_IDENTIFIER)));
  };
  ForTable *table = CreateForTable();
  ForVar *fi = CreateForVar(Sym("fi"));
  SetForVarKind(fi, FOR_INTEGER);
  AddForVar(table, fi);
  ForVar *fs = CreateForVar(Sym("fs"));
  SetForVarKind(fs, FOR_SYMBOL);
  AddForVar(table, fs);
  // This index gets no kind, unlike fi and fs, and serves the case of the undefined FOR index.
  AddForVar(table, CreateForVar(Sym("fu")));
  struct Case {
    const char *what;
    Set *set;
    int sweeps;  // g_fruitless_sweeps during the call
    int type;
    const char *message;
  };
  // Has to outlive the table below, which keeps only a pointer to its characters.
  const std::string heuristic = std::string(
                                    "Heuristic FindExprType failed. Check your indices.\n"
                                    "Report this failure to ") +
                                TRELMO_CONTACT +
                                " if no apparent error.\n"
                                "Assuming integer array index.\n";
  // A range counts as integer without a look at its bounds, so even 'a'..'b' gives 1. A real atom
  // also gives 1, but as a guess and with a message. A real term gives -1, silently at first and
  // with the heuristic message once 4 sweeps have been fruitless. In the last case the real term
  // decides nothing, so y behind it makes the index a symbol.
  Case cases[] = {
      {"integer", CreateSingleSet(CreateIntExpr(1)), 0, 1, ""},
      {"symbol", CreateSingleSet(NewSymbolTerm(Sym("a"))), 0, 0, ""},
      {"range", CreateRangeSet(NewSymbolTerm(Sym("a")), NewSymbolTerm(Sym("b"))), 0, 1,
       ""},
      {"integer constant", name("k"), 0, 1, ""},
      {"symbol constant", name("y"), 0, 0, ""},
      {"integer set", name("si"), 0, 1, ""},
      {"symbol set", name("sy"), 0, 0, ""},
      {"real atom", name("v"), 0, 1, "Incorrect index type; guessing integer index.\n"},
      {"integer FOR index", name("fi"), 0, 1, ""},
      {"symbol FOR index", name("fs"), 0, 0, ""},
      {"undefined FOR index", name("fu"), 0, -1,
       "Undefined FOR or indigestible variable.\n"},
      {"unknown name", name("nowhere"), 0, -1, ""},
      {"real term", CreateSingleSet(NewRealTerm(1.5, Dimensionless())), 0, -1, ""},
      {"real term late", CreateSingleSet(NewRealTerm(1.5, Dimensionless())), 4, -1,
       heuristic.c_str()},
      {"second element decides",
       AppendSetElements(CreateSingleSet(NewRealTerm(1.5, Dimensionless())), name("y")),
       0, 0, ""},
  };
  g_eval_for_table = table;
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_fruitless_sweeps = c.sweeps;
    // Starts at 9, which is none of the three answers, so a result that was not stored would be
    // noticed.
    int type = 9;
    std::string out = parser_test::Capture([&] { type = FindSetIndexType(c.set, root); });
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(out, c.message);
    DestroySetList(c.set);
  }
  g_eval_for_table = nullptr;
  DestroyForTable(table);
}

}  // namespace

namespace {

TEST_F(Pass1Test, ArraysOfRelationsAndWhensInALoop) {
  Load(R"(
MODEL rel_arrays;
    a, b IS_A length;
    k IS_A integer_constant;
    on IS_A boolean;
    FOR i IN [1..2] CREATE
        r[i]: a = b;
        q[k]: a = b;
        w[i]: WHEN (on)
        CASE TRUE:
            USE r[i];
        END WHEN;
    END FOR;
END rel_arrays;
)");
  Instance *root = Instantiate("rel_arrays").root;
  ASSERT_NE(root, nullptr);
  // The loop is statement 4, since the two parts declared together as a, b form one statement.
  Statement *loop = GetStatement(GetStatementList(InstanceTypeDesc(root)), 4);
  ASSERT_EQ(StatementType(loop), FOR);
  Statement *r = GetStatement(ForStatStmts(loop), 1);
  Statement *q = GetStatement(ForStatStmts(loop), 2);
  Statement *w = GetStatement(ForStatStmts(loop), 3);
  ForTable *table = CreateForTable();
  ForVar *i = CreateForVar(Sym("i"));
  SetForVarKind(i, FOR_INTEGER);
  // The index stands at 2 for all three calls, so the arrays that are made must have exactly the
  // key 2.
  SetForVarIntValue(i, 2);
  AddForVar(table, i);
  g_eval_for_table = table;
  Instance *rel = nullptr;
  Instance *when = nullptr;
  Instance *waiting = nullptr;
  std::string out = parser_test::Capture([&] {
    rel = MakeSparseArray(root, RelationStatName(r), r, nullptr, 0, nullptr, nullptr,
                          nullptr);
    when = MakeWhenChild(root, WhenStatName(w), w);
    // k has no value, so the element to be made is not known. The call gives back null and writes
    // the message that quotes the index values of the loop.
    waiting = MakeSparseArray(root, RelationStatName(q), q, nullptr, 0, nullptr, nullptr,
                              nullptr);
  });
  g_eval_for_table = nullptr;
  DestroyForTable(table);
  EXPECT_EQ(InstanceKindOf(rel), REL_INST);
  EXPECT_EQ(InstanceKindOf(when), WHEN_INST);
  EXPECT_EQ(waiting, nullptr);
  EXPECT_EQ(Keys(Find(root, "r")), "[2]");
  EXPECT_EQ(Keys(Find(root, "w")), "[2]");
  // The failed attempt must not leave an array without elements in the model.
  EXPECT_EQ(Find(root, "q"), nullptr);
  EXPECT_EQ(out, "Tlm-Error:    Line 8: " + Module() +
                     "\n  Undefined relation array indirect indices\n"
                     "  q[k] : a b =;\n i = 2,\n");
}

}  // namespace

namespace {

TEST_F(Pass1Test, UnfinishedInstancesAreQueuedChildrenFirst) {
  Load(R"(
MODEL waits_too;
    n IS_A integer_constant;
    x[1..n] IS_A length;
END waits_too;
MODEL holds_two;
    p, q IS_A waits_too;
    m IS_A length;
END holds_two;
)");
  Outcome r = Instantiate("holds_two");
  // One for each of p and q, both of which wait on an array over an unassigned n. The root's own
  // statements have all run and add nothing.
  ASSERT_EQ(r.slot, 2u);
  ASSERT_EQ(NumberPending(), 0u);
  Instance *p = Find(r.root, "p");
  Instance *q = Find(r.root, "q");
  // The phase empties its list when it gives up, but the bits in the tree still tell which
  // statements are undone. Visiting the tree rebuilds the list from them.
  VisitInstanceTree(r.root, QueueUnfinishedInstance, 1, 0);
  // The root has nothing left; each part waits on its array.
  ASSERT_EQ(NumberPending(), 2u);
  EXPECT_FALSE(InstanceIsPending(r.root));
  EXPECT_TRUE(InstanceIsPending(p));
  EXPECT_TRUE(InstanceIsPending(q));
  // Queued once, however often it is visited.
  QueueUnfinishedInstance(p);
  EXPECT_EQ(NumberPending(), 2u);
  // The list is global, so entries left in it would reach the tests that follow.
  ClearPendingList();
}

// Follows the return codes. A call without a place for the result gives 0 and leaves the statement
// as it was, an undefined type gives -1 and marks the statement wrong, and 1 means that no
// arguments are missing.
TEST_F(Pass1Test, ArgumentsOfAMissingTypeOrAMiscall) {
  Load(R"(
MODEL plain_parts;
    a IS_A length;
END plain_parts;
)");
  Instance *root = Instantiate("plain_parts").root;
  Statement *s = Built(
      NewIsAStatement(NewVariableListNode(CreateIdName(Sym("a"), NAME_IS_IDENTIFIER)),
                      Sym("nothing"), nullptr, nullptr));
  // Starts as something other than null, so the null expected at the end must have been written by
  // the call.
  Instance *arg = root;
  int code = 9;
  std::string out =
      parser_test::Capture([&] { code = MakeParameterInst(root, s, nullptr, 1); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, " *** MakeParameterInst miscalled *** \n");
  out = parser_test::Capture([&] { code = MakeParameterInst(root, s, &arg, 1); });
  EXPECT_EQ(code, -1);
  EXPECT_EQ(out,
            "Parameter passing error: Bad input statement or parent or arginstptr.\n"
            "Error in executing statement: " +
                kNoModule +
                "\n"
                "  a IS_A nothing;\n"
                "  Incorrect statement (final warning) at " +
                kNoModule +
                "\n"
                "  All future occurences of this statement will be ignored.\n\n");
  // Once wrong, the statement needs no arguments any more.
  EXPECT_EQ(MakeParameterInst(root, s, &arg, 1), 1);
  ReleaseStatement(s);
  // A type without parameters gives no argument instance.
  Statement *plain = GetStatement(GetStatementList(Type("plain_parts")), 1);
  // plain_parts takes no parameters, so the call succeeds at once and clears the result instead of
  // leaving the old value in it.
  EXPECT_EQ(MakeParameterInst(root, plain, &arg, 1), 1);
  EXPECT_EQ(arg, nullptr);
}

}  // namespace

namespace {

// Needs no model, so it uses no fixture. The state it touches is global, and the flags are put
// back to 7 because other tests rely on that starting value.
TEST(InstantiationState, FlagsCountersAndSlots) {
  EXPECT_EQ(GetRelnInstFlags(), 7);
  SetRelnInstFlags(3);
  EXPECT_EQ(GetRelnInstFlags(), 3);
  SetRelnInstFlags(7);
  // Only a lower bound can be given, since the value depends on what ran earlier in the same
  // process.
  EXPECT_GE(g_instantiation_changed, 1u);
  g_fruitless_sweeps = 3;
  ResetFruitlessSweeps();
  EXPECT_EQ(g_fruitless_sweeps, 0);
  // The loop variable is a reference here so that the slots themselves are filled; otherwise the
  // reset would have nothing to clear.
  for (unsigned long &slot : g_unexecuted_phase) slot = 5;
  ResetUnexecutedSlots();
  for (unsigned long slot : g_unexecuted_phase) EXPECT_EQ(slot, 0u);
}

TEST_F(Pass1Test, LinkChildByNameFillsTheNamedSlot) {
  Load(R"(
MODEL open_slot;
    a IS_A length;
    r IS_A relation;
END open_slot;
)");
  Instance *root = Instantiate("open_slot").root;  // the refused r leaves its slot empty
  ASSERT_EQ(Find(root, "r"), nullptr);
  // Made on its own, without a parent, so the link made below must be the first one it gets.
  Instance *part = CreateRealInstance(Type("length"));
  // A name the model does not have gives 0 and links nothing, so the same part can still be used
  // for the next call.
  EXPECT_EQ(LinkChildByName(root, part, Sym("nothing")), 0);
  ASSERT_EQ(LinkChildByName(root, part, Sym("r")), 1);
  EXPECT_EQ(Find(root, "r"), part);
  // The link goes both ways: the root holds the part under r, and the part lists the root as its
  // first parent.
  EXPECT_EQ(SearchForParent(part, root), 1u);
}

}  // namespace

namespace {

// The alias stands above both the declaration and the values of p and q, so it must wait for them
// silently. Values pair off by position, 'y' with a and 'x' with b, and the sorted keys then put b
// in front of a.
TEST_F(Pass1Test, AWithValueListWaitsForItsConstants) {
  Load(R"(
MODEL waits_for_values;
    a, b IS_A length;
    arr[w] ALIASES (a, b) WHERE w IS_A set OF symbol_constant WITH_VALUE (p, q);
    p, q IS_A symbol_constant;
    p :== 'y';
    q :== 'x';
END waits_for_values;
)");
  Outcome r = Instantiate("waits_for_values");
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  Instance *arr = Find(r.root, "arr");
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(Keys(arr), "['x','y']");
  EXPECT_EQ(InstanceChild(arr, 1), Find(r.root, "b"));
  EXPECT_EQ(InstanceChild(arr, 2), Find(r.root, "a"));
}

}  // namespace
