// Statements and case lists: contains bits and SELECT counts of nested
// bodies, context bits reaching every nesting level, the two orderings,
// deep copies that share case values and flow messages, reference counts,
// the case-list operations and the fatal states.
#include "compiler/statement.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/braced.h"
#include "compiler/statlist.h"
#include "statement_helpers.h"
#include "tests/support/hooks.h"

namespace {

using namespace stat_test;

// The fixture is empty: each test builds its statements itself and releases them at its end, so no
// statement passes from one test to the next.
class StatementTest : public ::testing::Test {};

TEST_F(StatementTest, ForContainsBitsOfNestedBodyWithoutWhenCases) {
  // FOR j { IS_A; RELATION; FOR k { WHEN (w) CASE 1: { z IS_A real; } } }
  Statement *when =
      NewWhenStatement(nullptr, VL({"w"}), WhC({{S({"1"}), L({IsA("z", "real")})}}));
  // Nesting is built from the inside out, because a constructor takes a finished body and works
  // out its contains bits from it.
  Statement *inner =
      NewForStatement(Sym("k"), E("s"), L({when}), FOR_ORDER_NONE, FOR_CREATE);
  Statement *outer = NewForStatement(Sym("j"), E("s"),
                                     L({IsA("x", "real"), Rel(nullptr, "x 1 ="), inner}),
                                     FOR_ORDER_NONE, FOR_CREATE);
  // Equality with the single WHEN bit shows that the IS_A inside the WHEN case is not passed up to
  // the FOR.
  EXPECT_EQ(ForContains(inner), CONTAINS_WHEN);
  // Three bits are set in 0x211, and three of the queries below answer true: IS_A and RELATION
  // come from the outer body itself, WHEN from the nested FOR.
  EXPECT_EQ(ForContains(outer), 0x211u);
  EXPECT_TRUE(ForContainsIsa(outer));
  EXPECT_TRUE(ForContainsRelations(outer));
  EXPECT_TRUE(ForContainsWhen(outer));
  EXPECT_FALSE(ForContainsAssignments(outer));
  // The nested FOR contributes its body's bits but no bit of its own.
  StatementList *l = L({ShareStatement(outer)});
  EXPECT_EQ(ListContainsBits(l), 0x211u);
  // The list got a reference of its own through ShareStatement, so destroying it leaves outer
  // alive for the release that follows.
  DestroyStatementList(l);
  ReleaseStatement(outer);
}

TEST_F(StatementTest, SelectCountsNestedCasesAndContainsBits) {
  // Inner SELECT: cases of 2 and 2 statements (4 in all).
  Statement *inner = NewSelectStatement(
      VL({"b"}), SeC({{S({"TRUE"}), L({Rel(nullptr, "e 1 ="), Rel(nullptr, "f 1 =")})},
                      {nullptr, L({IsA("g", "real"), IsA("h", "real")})}}));
  // The cases are added up: 2 + 2 = 4. Unlike a WHEN inside a FOR, a SELECT reports the contents
  // of its cases, so both RELATION and IS_A appear below.
  EXPECT_EQ(SelectStatNumberStats(inner), 4);
  EXPECT_EQ(SelectContains(inner), CONTAINS_RELATION | CONTAINS_IS_A);
  // Outer SELECT: cases of 2 and 3 statements, one of them the inner SELECT.
  Statement *outer = NewSelectStatement(
      VL({"a"}), SeC({{S({"1"}), L({IsA("p", "real"), IsA("q", "real")})},
                      {S({"2"}), L({NewAssignmentStatement(N("c"), E("1")), inner,
                                    IsA("d", "real")})}}));
  // The nested SELECT counts as one statement and adds its own total: 2 in the first case, 3 in
  // the second and 4 inside inner make 9.
  EXPECT_EQ(SelectStatNumberStats(outer), 9);
  // RELATION comes only from inner, whose bits are passed up along with a SELECT bit for inner
  // itself. A SELECT does not report itself, so inner answers false below.
  EXPECT_EQ(SelectContains(outer),
            CONTAINS_IS_A | CONTAINS_ASSIGNMENT | CONTAINS_SELECT | CONTAINS_RELATION);
  EXPECT_TRUE(SelectContainsSelect(outer));
  EXPECT_FALSE(SelectContainsSelect(inner));

  // A CONDITIONAL over the outer SELECT: its own bit in a list, the body's
  // bits in the statement.
  Statement *cond = NewConditionalStatement(L({outer, Rel(nullptr, "x 1 >")}));
  // The SELECT bit is there because outer lies in the body. The CONDITIONAL bit is missing because
  // the statement reports what it contains, not what it is.
  EXPECT_EQ(CondContains(cond),
            CONTAINS_SELECT | CONTAINS_IS_A | CONTAINS_ASSIGNMENT | CONTAINS_RELATION);
  EXPECT_TRUE(CondContainsSelect(cond));
  EXPECT_FALSE(CondContainsConditional(cond));
  StatementList *l = L({cond});
  EXPECT_EQ(ListContainsBits(l), CONTAINS_CONDITIONAL | CONTAINS_SELECT | CONTAINS_IS_A |
                                     CONTAINS_ASSIGNMENT | CONTAINS_RELATION);
  // The list owns cond, cond owns outer and outer owns inner, so this one call frees the whole
  // tree.
  DestroyStatementList(l);
}

TEST_F(StatementTest, IfMarksEveryNestingLevel) {
  // IF c THEN FOR i { WHEN w CASE 1: { SELECT y CASE 2: { SWITCH z CASE 3:
  //   { WHILE d { CONDITIONAL { r } } } } } } ELSE a := 1; END IF;
  Statement *rel = Rel("r", "x 1 =");
  // Each constructor marks the body it receives, and the tree grows from the inside out. A
  // constructor therefore has to reach through all levels built so far; marking the direct
  // children alone would leave rel with just the CONDITIONAL bit.
  Statement *cond = NewConditionalStatement(L({rel}));
  Statement *loop = NewWhileStatement(E("d"), L({cond}));
  Statement *sw = NewSwitchStatement(VL({"z"}), SwC({{S({"3"}), L({loop})}}));
  Statement *sel = NewSelectStatement(VL({"y"}), SeC({{S({"2"}), L({sw})}}));
  Statement *when = NewWhenStatement(nullptr, VL({"w"}), WhC({{S({"1"}), L({sel})}}));
  Statement *fs = NewForStatement(Sym("i"), E("s"), L({when}), FOR_ORDER_NONE, FOR_DO);
  Statement *asg = NewAssignmentStatement(N("a"), E("1"));
  Statement *ifs = NewIfStatement(E("c"), L({fs}), L({asg}));

  StatementList *top = L({ifs});
  int visited = 0;
  ForEachNested(top, [&](Statement *s) {
    // ForEachNested also hands over the IF itself, which is not inside an IF and must not be
    // counted.
    if (s == ifs) return;
    visited++;
    EXPECT_NE(GetStatContext(s) & STAT_IN_IF, 0) << StatementType(s);
  });
  // The eight are the FOR, WHEN, SELECT, SWITCH, WHILE, CONDITIONAL and relation of the THEN
  // branch, plus the assignment of the ELSE branch.
  EXPECT_EQ(visited, 8);
  // A constructor marks its body and not the new statement, and putting the IF in a list adds no
  // context either.
  EXPECT_EQ(GetStatContext(ifs), 0);
  // Seven statements enclose the relation and each has left one bit, the outermost IF included.
  EXPECT_EQ(GetStatContext(rel), STAT_IN_CONDITIONAL | STAT_IN_WHILE | STAT_IN_SWITCH |
                                     STAT_IN_SELECT | STAT_IN_WHEN | STAT_IN_FOR |
                                     STAT_IN_IF);
  EXPECT_EQ(GetStatContext(asg), STAT_IN_IF);

  // AddContext of the whole list reaches every level as well.
  AddContext(top, STAT_IN_PARAMETERS);
  ForEachNested(
      top, [](Statement *s) { EXPECT_NE(GetStatContext(s) & STAT_IN_PARAMETERS, 0); });
  MarkStatContext(rel, STAT_WRONG);
  EXPECT_TRUE(StatWrong(rel));
  // SetStatContext replaces the whole value: the nesting bits and STAT_WRONG are gone, and only
  // the given bit is left.
  SetStatContext(rel, STAT_IN_METHOD);
  EXPECT_EQ(GetStatContext(rel), STAT_IN_METHOD);
  // A null list is accepted and nothing happens.
  AddContext(nullptr, STAT_IN_FOR);
  DestroyStatementList(top);
}

// One comparison case: two statements made fresh, the expected sign.
struct CompareCase {
  const char *what;
  // Called once per case, so the two statements exist only during that turn of the loop, which
  // releases both. Each call must return new statements with one reference each.
  std::function<std::pair<Statement *, Statement *>()> make;
  // The sign for the order (first, second): -1, 0 or 1. The loop expects the negated value for the
  // swapped order.
  int expected;
};

TEST_F(StatementTest, CompareStatementsTable) {
  // In the relation rows names have no influence: r1 and r2 with equal expressions compare equal,
  // r2 with "x 1 =" comes before r1 with "x 2 =", and a named relation equals an unnamed one with
  // the same expression.
  const std::vector<CompareCase> cases = {
      {"kinds: IS_A before RELATION",
       [] { return std::make_pair(IsA("x", "real"), Rel(nullptr, "x 1 =")); }, -1},
      {"named relations, equal expressions",
       [] { return std::make_pair(Rel("r1", "x 1 ="), Rel("r2", "x 1 =")); }, 0},
      {"named relations, the expressions decide",
       [] { return std::make_pair(Rel("r2", "x 1 ="), Rel("r1", "x 2 =")); }, -1},
      {"unnamed relations, equal",
       [] { return std::make_pair(Rel(nullptr, "x 1 ="), Rel(nullptr, "x 1 =")); }, 0},
      {"unnamed relations, different",
       [] { return std::make_pair(Rel(nullptr, "x 2 ="), Rel(nullptr, "x 1 =")); }, 1},
      {"one unnamed relation",
       [] { return std::make_pair(Rel("r", "x 1 ="), Rel(nullptr, "x 1 =")); }, 0},
      {"unnamed logical relations",
       [] {
         // The two expressions are built separately, so a result of 0 has to come from their
         // contents and not from equal pointers.
         return std::make_pair(NewLogicalRelationStatement(nullptr, E("p q ==")),
                               NewLogicalRelationStatement(nullptr, E("p q ==")));
       },
       0},
      {"unnamed WHENs compare their cases",
       [] {
         // Variables and bodies agree, which leaves the case values to decide: 1 comes before 2.
         return std::make_pair(
             NewWhenStatement(nullptr, VL({"w"}),
                              WhC({{S({"1"}), L({IsA("a", "real")})}})),
             NewWhenStatement(nullptr, VL({"w"}),
                              WhC({{S({"2"}), L({IsA("a", "real")})}})));
       },
       -1},
      {"named WHENs with equal cases",
       [] {
         // The names w1 and w2 differ but are not compared. A null set makes each case an
         // OTHERWISE, and two of those are equal.
         return std::make_pair(NewWhenStatement(N("w1"), VL({"w"}),
                                                WhC({{nullptr, L({IsA("a", "real")})}})),
                               NewWhenStatement(N("w2"), VL({"w"}),
                                                WhC({{nullptr, L({IsA("a", "real")})}})));
       },
       0},
      {"IS_A without OF type first",
       [] {
         // Both statements have the type name "set", so the OF type decides, and a missing one
         // sorts before a given one.
         return std::make_pair(
             IsA("x", "set"),
             NewIsAStatement(VL({"x"}), Sym("set"), nullptr, Sym("integer_constant")));
       },
       -1},
      {"IS_A type names",
       [] { return std::make_pair(IsA("x", "b_type"), IsA("x", "a_type")); }, 1},
      {"IS_A arguments",
       [] {
         return std::make_pair(NewIsAStatement(VL({"x"}), Sym("m"), S({"1"}), nullptr),
                               NewIsAStatement(VL({"x"}), Sym("m"), S({"2"}), nullptr));
       },
       -1},
      {"IS_A variable lists",
       [] { return std::make_pair(IsA("a", "real"), IsA("b", "real")); }, -1},
      {"IS_A equal", [] { return std::make_pair(IsA("a", "real"), IsA("a", "real")); },
       0},
      {"WILLBE values",
       [] {
         // Everything but the value is equal, and 2 sorts after 1.
         return std::make_pair(
             NewWillBeStatement(VL({"x"}), Sym("t"), nullptr, nullptr, E("2")),
             NewWillBeStatement(VL({"x"}), Sym("t"), nullptr, nullptr, E("1")));
       },
       1},
      {"ALIASES_IS_A integer set first",
       [] {
         // The statement with the integer flag set sorts first, so 1 comes before 0, against the
         // numeric order.
         return std::make_pair(
             NewArrayAliasesStatement(VL({"arr"}), VL({"a", "b"}), VL({"s"}), 1, nullptr),
             NewArrayAliasesStatement(VL({"arr"}), VL({"a", "b"}), VL({"s"}), 0,
                                      nullptr));
       },
       -1},
      {"ALIASES_IS_A new-array names first",
       [] {
         // The aliased lists, a against z, would give -1. The expected 1 shows that the new-array
         // names, b against a, are compared before them.
         return std::make_pair(
             NewArrayAliasesStatement(VL({"b"}), VL({"a"}), VL({"s"}), 1, nullptr),
             NewArrayAliasesStatement(VL({"a"}), VL({"z"}), VL({"s"}), 1, nullptr));
       },
       1},
      {"flow kinds",
       [] {
         // The kinds decide: STOP sorts after BREAK, although the messages "a" and "b" point the
         // other way.
         return std::make_pair(CreateFlow(FLOW_STOP, "a"), CreateFlow(FLOW_BREAK, "b"));
       },
       1},
      {"flow messages ignored",
       [] {
         return std::make_pair(CreateFlow(FLOW_STOP, "a"), CreateFlow(FLOW_STOP, "b"));
       },
       0},
      {"FOR index names",
       [] {
         return std::make_pair(
             NewForStatement(Sym("i"), E("s"), L({}), FOR_ORDER_NONE, FOR_CREATE),
             NewForStatement(Sym("j"), E("s"), L({}), FOR_ORDER_NONE, FOR_CREATE));
       },
       -1},
      {"FOR kinds",
       [] {
         // With index, set and body alike, the kind of loop decides, and FOR_CHECK sorts after
         // FOR_DO.
         return std::make_pair(
             NewForStatement(Sym("i"), E("s"), L({}), FOR_ORDER_NONE, FOR_CHECK),
             NewForStatement(Sym("i"), E("s"), L({}), FOR_ORDER_NONE, FOR_DO));
       },
       1},
      {"FOR bodies, a longer body first",
       [] {
         // The shared first statement is equal, so the length decides: the body with two
         // statements sorts before the one with one. Set lists do the opposite and put the shorter
         // first.
         return std::make_pair(
             NewForStatement(Sym("i"), E("s"), L({IsA("a", "real"), IsA("b", "real")}),
                             FOR_ORDER_NONE, FOR_CREATE),
             NewForStatement(Sym("i"), E("s"), L({IsA("a", "real")}), FOR_ORDER_NONE,
                             FOR_CREATE));
       },
       -1},
      {"RUN type names",
       [] {
         // A RUN without a type name sorts before one that has it.
         return std::make_pair(NewRunStatement(N("m"), nullptr),
                               NewRunStatement(N("m"), N("t")));
       },
       -1},
      {"IF else lists",
       [] {
         // A missing ELSE list sorts after a present one, the reverse of the missing type name in
         // RUN above.
         return std::make_pair(
             NewIfStatement(E("c"), L({IsA("a", "real")}), nullptr),
             NewIfStatement(E("c"), L({IsA("a", "real")}), L({IsA("b", "real")})));
       },
       1},
      {"CALL names",
       [] {
         return std::make_pair(NewCallStatement(Sym("f"), S({"x"})),
                               NewCallStatement(Sym("g"), S({"x"})));
       },
       -1},
      {"SWITCH OTHERWISE after CASE",
       [] {
         // A null set is the OTHERWISE case and sorts after a case with values, just as a null
         // list does in OrderSets.
         return std::make_pair(NewSwitchStatement(VL({"v"}), SwC({{nullptr, L({})}})),
                               NewSwitchStatement(VL({"v"}), SwC({{S({"1"}), L({})}})));
       },
       1},
      {"EXTERNAL function names",
       [] {
         return std::make_pair(NewExternalStatement(EXTERNAL_METHOD, nullptr, Sym("zz"),
                                                    VL({"a"}), nullptr, nullptr),
                               NewExternalStatement(EXTERNAL_METHOD, nullptr, Sym("aa"),
                                                    VL({"a"}), nullptr, nullptr));
       },
       1},
      {"SELECT statement counts",
       [] {
         // The totals 1 and 2 decide, the smaller first. Under the rule for FOR bodies the longer
         // one would have come first.
         return std::make_pair(
             NewSelectStatement(VL({"v"}), SeC({{S({"1"}), L({IsA("a", "real")})}})),
             NewSelectStatement(
                 VL({"v"}), SeC({{S({"1"}), L({IsA("a", "real"), IsA("b", "real")})}})));
       },
       -1},
  };
  for (const CompareCase &c : cases) {
    auto [a, b] = c.make();
    // Sign reduces the result, so a comparison may return values other than -1, 0 and 1 here.
    // Swapping the arguments must negate the sign, and a statement must equal itself.
    EXPECT_EQ(Sign(CompareStatements(a, b)), c.expected) << c.what;
    EXPECT_EQ(Sign(CompareStatements(b, a)), -c.expected) << c.what << " (swapped)";
    EXPECT_EQ(CompareStatements(a, a), 0) << c.what;
    ReleaseStatement(a);
    ReleaseStatement(b);
  }
  Statement *x = IsA("x", "real");
  // A null statement sorts after a real one, whichever side it is on.
  EXPECT_EQ(CompareStatements(nullptr, x), 1);
  EXPECT_EQ(CompareStatements(x, nullptr), -1);
  ReleaseStatement(x);
}

TEST_F(StatementTest, DuplicateSharesCaseValuesAndFlowMessage) {
  // The sets are kept in variables so that their addresses and counts can be checked later. The
  // SELECT takes over their first reference, so the test never releases them itself.
  Set *v1 = S({"1"});
  Set *v2 = S({"2", "3"});
  Statement *sel = NewSelectStatement(
      VL({"a", "b"}),
      SeC({{v1, L({IsA("x", "real")})}, {v2, L({Rel("r", "x 1 =")})}, {nullptr, L({})}}));
  // Gives the context a value other than zero, so that the comparison with the copy's context
  // below means something.
  MarkStatContext(sel, STAT_WRONG);
  Statement *copy = DuplicateStatement(sel);
  // The copy starts with a count of its own, whatever the original's is.
  EXPECT_EQ(StatementRefCount(copy), 1);
  EXPECT_EQ(StatementType(copy), SELECT);
  EXPECT_EQ(GetStatContext(copy), GetStatContext(sel));
  EXPECT_EQ(StatementModule(copy), StatementModule(sel));
  EXPECT_EQ(StatementLineNum(copy), StatementLineNum(sel));
  // One statement in each of the first two cases and none in OTHERWISE: 1 + 1 + 0 = 2.
  EXPECT_EQ(SelectStatNumberStats(copy), 2);
  EXPECT_EQ(SelectContains(copy), SelectContains(sel));
  // The variable list is a new one with equal contents, as the comparison on the next line
  // confirms.
  EXPECT_NE(SelectStatVL(copy), SelectStatVL(sel));
  EXPECT_EQ(CompareStatements(copy, sel), 0);
  SelectList *c = SelectStatCases(copy);
  // Case values are shared: the copy holds the same set, and its count rises from 1 to 2. The
  // statement lists of the cases, and the statements in them, are new.
  EXPECT_EQ(SelectSetList(c), v1);
  EXPECT_EQ(v1->references, 2);
  EXPECT_EQ(SelectSetList(NextSelectCase(c)), v2);
  EXPECT_EQ(v2->references, 2);
  EXPECT_EQ(SelectSetList(NextSelectCase(NextSelectCase(c))), nullptr);
  EXPECT_NE(SelectStatementList(c), SelectStatementList(SelectStatCases(sel)));
  EXPECT_NE(GetStatement(SelectStatementList(c), 1),
            GetStatement(SelectStatementList(SelectStatCases(sel)), 1));
  // Releasing the original takes one reference from each case set. If the copy had not counted its
  // share, its values would be freed here and the reads below would hit released memory.
  ReleaseStatement(sel);
  EXPECT_EQ(v1->references, 1);
  // The copy still reads its shared values after the original is gone.
  EXPECT_EQ(ExprIValue(GetSingleExpr(SelectSetList(SelectStatCases(copy)))), 1);
  EXPECT_EQ(SetLength(SelectSetList(NextSelectCase(SelectStatCases(copy)))), 2);
  ReleaseStatement(copy);

  Statement *stop = CreateFlow(FLOW_STOP, "bad input");
  BracedText *msg = FlowStatMessage(stop);
  ASSERT_NE(msg, nullptr);
  EXPECT_STREQ(BracedTextString(msg), "bad input");
  EXPECT_EQ(BracedTextSlot(msg), Sym("stop"));
  Statement *stop2 = DuplicateStatement(stop);
  EXPECT_EQ(FlowStatMessage(stop2), msg);
  // The message counts differently from a set: with two statements holding it the count is 1,
  // where a shared case set shows 2. Releasing the original must therefore leave the text readable
  // for the copy.
  EXPECT_EQ(msg->references, 1);
  ReleaseStatement(stop);
  EXPECT_STREQ(BracedTextString(FlowStatMessage(stop2)), "bad input");
  ReleaseStatement(stop2);
  // A flow statement may have no message, and copying it must cope with the null pointer.
  Statement *brk = CreateFlow(FLOW_BREAK, nullptr);
  EXPECT_EQ(FlowStatMessage(brk), nullptr);
  Statement *brk2 = DuplicateStatement(brk);
  EXPECT_EQ(FlowStatMessage(brk2), nullptr);
  ReleaseStatement(brk);
  ReleaseStatement(brk2);
}

TEST_F(StatementTest, DuplicateCopiesEveryKindDeeply) {
  // Optional parts appear both given and null, among them a WHILE without a body, so the copy code
  // has to handle missing names, sets and lists too.
  std::vector<Statement *> all = {
      NewAliasesStatement(VL({"a"}), N("b.c")),
      NewIsAStatement(VL({"x"}), Sym("m"), S({"1", "2..3"}), nullptr),
      NewArrayAliasesStatement(VL({"arr"}), VL({"a", "b"}), VL({"s"}), 0, S({"'p'"})),
      NewRefinesStatement(VL({"x"}), Sym("m2"), S({"y"})),
      NewAreTheSameStatement(VL({"a", "b"})),
      NewAreAlikeStatement(VL({"a", "b"})),
      NewWillBeTheSameStatement(VL({"a", "b"})),
      NewWillNotBeTheSameStatement(VL({"a", "b"})),
      NewWillBeStatement(VL({"x"}), Sym("t"), nullptr, nullptr, E("1")),
      NewForStatement(Sym("i"), E("s"), L({IsA("a", "real")}), FOR_INCREASING, FOR_DO),
      NewLogicalRelationStatement(N("l"), E("p q ==")),
      NewConstantAssignmentStatement(N("c"), E("2")),
      NewRunStatement(N("reset"), N("base")),
      NewIfStatement(E("c"), L({IsA("a", "real")}), L({IsA("b", "real")})),
      NewWhenStatement(N("w"), VL({"v"}),
                       WhC({{S({"1"}), L({IsA("a", "real")})}, {nullptr, L({})}})),
      NewUseStatement(N("r1")),
      NewSwitchStatement(VL({"v"}), SwC({{S({"1"}), L({IsA("a", "real")})}})),
      NewWhileStatement(E("c"), L({NewAssignmentStatement(N("a"), E("a 1 +"))})),
      NewWhileStatement(E("c"), nullptr),
      NewExternalStatement(EXTERNAL_GLASS_BOX, N("g"), Sym("f"), VL({"a"}), N("d"),
                           N("sc")),
      NewCallStatement(Sym("f"), S({"a", "b"})),
      NewConditionalStatement(L({Rel(nullptr, "x 1 =")})),
  };
  for (Statement *s : all) {
    Statement *d = DuplicateStatement(s);
    EXPECT_EQ(CompareStatements(s, d), 0) << StatementType(s);
    EXPECT_NE(d, s);
    // Kinds without a variable list return null here; for those, comparing the two pointers would
    // fail although the copy is right.
    if (GetStatVarList(s) != nullptr) {
      EXPECT_NE(GetStatVarList(d), GetStatVarList(s));
    }
    ReleaseStatement(s);  // the copy must not depend on the original
    ReleaseStatement(d);
  }
  // REF statements are kept out of the table because CompareStatements ends the program on them.
  // Here the copy is checked by its reference name alone.
  Statement *ref = NewRefStatement(VL({"a"}), Sym("t"), nullptr, REF_IS);
  Statement *refd = DuplicateStatement(ref);
  EXPECT_EQ(ReferenceStatName(refd), Sym("t"));
  ReleaseStatement(ref);
  ReleaseStatement(refd);
}

TEST_F(StatementTest, SharingAndReleasing) {
  Statement *s = IsA("x", "real");
  EXPECT_EQ(StatementRefCount(s), 1);
  // Sharing returns the same statement with the count raised, so each holder owes one release.
  EXPECT_EQ(ShareStatement(s), s);
  EXPECT_EQ(StatementRefCount(s), 2);
  ReleaseStatement(s);
  EXPECT_EQ(StatementRefCount(s), 1);
  ReleaseStatement(s);
  // Releasing a null pointer is allowed.
  ReleaseStatement(nullptr);
}

TEST_F(StatementTest, AccessorsAndVariableLists) {
  Statement *rel = Rel(nullptr, "x 1 =");
  EXPECT_EQ(GetStatVarList(rel), nullptr);
  EXPECT_EQ(RelationStatName(rel), nullptr);
  // The statement takes over the name it is given, so the caller must not free it. A relation
  // built without a name can get one this way afterwards.
  SetRelationStatementName(rel, N("r7"));
  EXPECT_EQ(SimpleNameIdPtr(RelationStatName(rel)), Sym("r7"));
  SetRelationStatementName(rel, N("r8"));  // the old name is freed
  EXPECT_EQ(SimpleNameIdPtr(RelationStatName(rel)), Sym("r8"));
  ReleaseStatement(rel);

  Statement *ais =
      NewArrayAliasesStatement(VL({"arr"}), VL({"a", "b"}), VL({"s"}), 1, nullptr);
  // Of the three lists in this kind, the general accessor returns the aliased variables, not the
  // new array or the set name.
  EXPECT_EQ(GetStatVarList(ais), ArrayStatAliasedList(ais));
  EXPECT_EQ(VariableListLength(ArrayStatAliasedList(ais)), 2);
  EXPECT_EQ(SimpleNameIdPtr(NamePointer(ArrayStatNewNameList(ais))), Sym("arr"));
  EXPECT_EQ(SimpleNameIdPtr(NamePointer(ArrayStatSetNameList(ais))), Sym("s"));
  EXPECT_EQ(ArrayStatIntSet(ais), 1);
  EXPECT_EQ(ArrayStatSetValues(ais), nullptr);
  ReleaseStatement(ais);

  Statement *lr = NewLogicalRelationStatement(nullptr, E("p q =="));
  SetLogicalRelationStatementName(lr, N("l1"));
  EXPECT_EQ(SimpleNameIdPtr(LogicalRelStatName(lr)), Sym("l1"));
  ReleaseStatement(lr);
  Statement *w = NewWhenStatement(nullptr, VL({"v"}), WhC({{nullptr, L({})}}));
  SetWhenStatementName(w, N("w1"));
  EXPECT_EQ(SimpleNameIdPtr(WhenStatName(w)), Sym("w1"));
  // The variables a WHEN tests are not a variable list in the sense of this accessor, so it
  // returns null although the statement was built with v.
  EXPECT_EQ(GetStatVarList(w), nullptr);
  ReleaseStatement(w);

  Statement *isa = IsA("x", "real");
  EXPECT_EQ(GetStatTypeArgCount(isa), 0);  // no type library: no arguments
  EXPECT_EQ(GetStatCheckValue(isa), nullptr);
  ReleaseStatement(isa);
}

TEST_F(StatementTest, CaseListsLinkReverseFreeAndCopy) {
  // The parser links each new case in front and reverses once at the end.
  SwitchList *list = nullptr;
  SwitchList *c1 = NewSwitchCase(S({"1"}), L({}));
  SwitchList *c2 = NewSwitchCase(S({"2"}), L({}));
  SwitchList *c3 = NewSwitchCase(nullptr, L({IsA("a", "real")}));
  // Each call puts the new case in front, giving c3, c2, c1. Its second argument is the list so
  // far, null at first.
  list = LinkSwitchCases(c1, list);
  list = LinkSwitchCases(c2, list);
  list = LinkSwitchCases(c3, list);
  EXPECT_EQ(list, c3);
  // The reversal relinks the same nodes into source order: c1, c2, c3. The old head c3 becomes the
  // tail.
  list = ReverseSwitchCases(list);
  EXPECT_EQ(list, c1);
  EXPECT_EQ(NextSwitchCase(c1), c2);
  EXPECT_EQ(NextSwitchCase(c2), c3);
  EXPECT_EQ(NextSwitchCase(c3), nullptr);
  // Link puts the list behind the last node of the first argument.
  SwitchList *extra = NewSwitchCase(S({"9"}), L({}));
  EXPECT_EQ(LinkSwitchCases(list, extra), c1);
  EXPECT_EQ(NextSwitchCase(c3), extra);
  // With nothing in front, the second argument comes back unchanged, so extra is still the tail of
  // the list.
  EXPECT_EQ(LinkSwitchCases(nullptr, extra), extra);

  SwitchList *copy = DuplicateSwitchList(list);
  EXPECT_EQ(SwitchSetList(copy), SwitchSetList(c1));
  // The value set of a case is shared when the list is copied, so it now counts two holders.
  EXPECT_EQ(SwitchSetList(c1)->references, 2);
  // The OTHERWISE case copies without a set.
  SwitchList *other = NextSwitchCase(NextSwitchCase(copy));
  EXPECT_EQ(SwitchSetList(other), nullptr);
  EXPECT_EQ(StatementListLength(SwitchStatementList(other)), 1);
  EXPECT_NE(SwitchStatementList(other), SwitchStatementList(c3));
  // At this point c3 is followed by extra. The copy of a single case drops that link, so freeing
  // it touches no other case.
  SwitchList *single = DuplicateSwitchCase(c3);
  EXPECT_EQ(NextSwitchCase(single), nullptr);
  FreeSwitchCase(single);
  FreeSwitchCase(nullptr);
  // Frees all four cases, extra included. The sets shared with the copy lose one reference and
  // live on.
  FreeSwitchList(list);
  EXPECT_EQ(SwitchSetList(copy)->references, 1);
  FreeSwitchList(copy);
  FreeSwitchList(nullptr);
  EXPECT_EQ(DuplicateSwitchList(nullptr), nullptr);

  WhenList *w = LinkWhenCases(NewWhenCase(S({"1"}), L({})), NewWhenCase(nullptr, L({})));
  WhenList *wr = ReverseWhenCases(w);
  // The OTHERWISE case was linked last, so after the reversal it stands first, with its null set.
  EXPECT_EQ(WhenSetList(wr), nullptr);
  FreeWhenList(wr);
  SelectList *s = LinkSelectCases(NewSelectCase(S({"1"}), L({})), nullptr);
  // The copy is freed before the original and must give up only its own reference to the shared
  // set.
  FreeSelectList(DuplicateSelectList(s));
  FreeSelectList(s);
}

// Stand-ins for the type library: t2 refines t, u is unrelated.
char g_type_t, g_type_t2, g_type_u;
// Only the address matters: the lookups below compare these pointers and never read through them,
// so a single char for each type is enough.
const TypeDescription *Td(char *c) {
  return reinterpret_cast<const TypeDescription *>(c);
}
// Names are compared as symbols, which relies on AddSymbol returning the same symbol for the same
// text. Other names, such as "real", give null.
const TypeDescription *FakeFindType(Symbol name) {
  if (name == AddSymbol("t")) return Td(&g_type_t);
  if (name == AddSymbol("t2")) return Td(&g_type_t2);
  if (name == AddSymbol("u")) return Td(&g_type_u);
  return nullptr;
}
// Returns the more refined of two related types in either order: (t, t2) and (t2, t) both give t2.
// Unrelated types, such as t and u, give null.
const TypeDescription *FakeMoreRefined(const TypeDescription *a,
                                       const TypeDescription *b) {
  if (a == b) return a;
  if ((a == Td(&g_type_t) && b == Td(&g_type_t2)) ||
      (a == Td(&g_type_t2) && b == Td(&g_type_t))) {
    return Td(&g_type_t2);
  }
  return nullptr;
}
// Only t2 has arguments, so a result of 3 can come from this function and not from the zero seen
// without a known type.
int FakeArgCount(const TypeDescription *d) { return d == Td(&g_type_t2) ? 3 : 0; }

TEST_F(StatementTest, CompareISStatementsThroughTypeLibraryInterface) {
  Statement *a = IsA("x", "t");
  Statement *b = IsA("x", "t2");
  Statement *u = IsA("x", "u");
  // Through the type library, which holds neither type: types that are not
  // the same name never match.
  EXPECT_EQ(CompareISStatements(a, b), 1);
  EXPECT_EQ(GetStatTypeArgCount(b), 0);

  // Statements alone, with lookups of the test's own.
  tlm_test::ScopedHook find(g_stat_find_type_hook, FakeFindType);
  // The statements above were built before these hooks were installed, yet their results change
  // below. The types are therefore looked up at each comparison and not stored when a statement is
  // made.
  tlm_test::ScopedHook refined(g_stat_more_refined_hook, FakeMoreRefined);
  tlm_test::ScopedHook args(g_stat_model_arg_count_hook, FakeArgCount);
  // The rule has a direction: t against t2 matches because the second type refines the first,
  // while t2 against t gives -1. Unrelated types give 1, so swapping the arguments does not simply
  // negate the result.
  EXPECT_EQ(CompareISStatements(a, b), 0);
  EXPECT_EQ(CompareISStatements(b, a), -1);
  EXPECT_EQ(CompareISStatements(a, u), 1);
  EXPECT_EQ(GetStatTypeArgCount(b), 3);
  EXPECT_EQ(GetStatTypeArgCount(a), 0);
  // After the type rule the names decide.
  Statement *b2 = IsA("y", "t2");
  // The types match in this direction, so the variable x against y decides.
  EXPECT_EQ(CompareISStatements(a, b2), -1);
  // IS_REFINED_TO follows the same rule; other kinds are refused.
  Statement *r1 = NewRefinesStatement(VL({"x"}), Sym("t"), nullptr);
  Statement *r2 = NewRefinesStatement(VL({"x"}), Sym("t2"), nullptr);
  EXPECT_EQ(CompareISStatements(r1, r2), 0);
  EXPECT_EQ(CompareISStatements(r2, r1), -1);
  Statement *al = NewAliasesStatement(VL({"a"}), N("b"));
  Statement *al2 = NewAliasesStatement(VL({"a"}), N("b"));
  testing::internal::CaptureStderr();
  // The two ALIASES are alike, but a refused kind must not look like a match, so the answer is -1
  // along with the message.
  EXPECT_EQ(CompareISStatements(al, al2), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "CompareISStatements called with incorrect statement\n");
  // FOR bodies are compared with the IS form.
  Statement *f1 =
      NewForStatement(Sym("i"), E("s"), L({IsA("x", "t")}), FOR_ORDER_NONE, FOR_CREATE);
  Statement *f2 =
      NewForStatement(Sym("i"), E("s"), L({IsA("x", "t2")}), FOR_ORDER_NONE, FOR_CREATE);
  // The bodies differ only in t against t2, which the IS form accepts. CompareStatements goes by
  // the type names and must see a difference.
  EXPECT_EQ(CompareISStatements(f1, f2), 0);
  EXPECT_NE(CompareStatements(f1, f2), 0);
  for (Statement *s : {a, b, u, b2, r1, r2, al, al2, f1, f2}) ReleaseStatement(s);
}

TEST_F(StatementTest, CorruptedKindReportsOrEnds) {
  Statement *s = IsA("x", "real");
  // Overwrites only the kind with a value the functions below do not know. The rest of the
  // statement remains that of an IS_A.
  s->kind = static_cast<StatementKind>(40);
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetStatContext(s), 0);
  Statement *t = IsA("x", "real");
  t->kind = static_cast<StatementKind>(40);
  // Two statements of the same unknown kind compare as equal here but as different in the IS form.
  // Both calls write a message and go on.
  EXPECT_EQ(CompareStatements(s, t), 0);
  EXPECT_EQ(CompareISStatements(s, t), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "GetStatContext called on incorrect statement type.\n"
            "CompareStatements called with unknown statement\n"
            "CompareISStatements called with unknown statement\n");
  // Reading the context only reports the bad kind, but writing it ends the program with code 2.
  // The exit happens in a child process, so s is unchanged here.
  EXPECT_EXIT(SetStatContext(s, 1), testing::ExitedWithCode(2),
              "SetStatContext called on incorrect statement type");
  EXPECT_EXIT(MarkStatContext(s, 1), testing::ExitedWithCode(2),
              "MarkStatContext called on incorrect statement type");
  // The list holds a second reference to s, which is why s is released separately below.
  StatementList *l = L({ShareStatement(s)});
  EXPECT_EXIT(AddContext(l, 1), testing::ExitedWithCode(2),
              "AddContext called with bad statement list");
  // The kinds must be put back before anything is freed, so that both statements are released as
  // the IS_A statements they were built as.
  s->kind = IS_A;
  t->kind = IS_A;
  DestroyStatementList(l);
  ReleaseStatement(s);
  ReleaseStatement(t);

  EXPECT_EXIT(CreateFlow(5, nullptr), testing::ExitedWithCode(2),
              "CreateFlow called with unknown flow of control enum");
  Statement *r1 = NewRefStatement(VL({"a"}), Sym("t"), nullptr, REF_IS);
  Statement *r2 = NewRefStatement(VL({"a"}), Sym("t"), nullptr, REF_REFERS);
  // Both are REF statements with the same variable and type, differing in the reference kind. The
  // comparison has no rule for them and ends the program; this happens in the child, so both still
  // need releasing here.
  EXPECT_EXIT(CompareStatements(r1, r2), testing::ExitedWithCode(2),
              "Don't know how to compare REF statements");
  ReleaseStatement(r1);
  ReleaseStatement(r2);
}

}  // namespace
