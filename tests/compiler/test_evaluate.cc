// The expression evaluator: postfix expressions built with the term and
// set constructors, names resolved through a test callback, both
// such-that forms and their failures, set element lists, temporaries
// shadowing FOR indices, stack reuse, malformed term lists, and the lists
// of names an expression needs.
#include "compiler/evaluate.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/dimen.h"
#include "compiler/evalstate.h"
#include "compiler/expr.h"
#include "compiler/fortable.h"
#include "compiler/func.h"
#include "compiler/name.h"
#include "compiler/setinst.h"
#include "compiler/sets.h"
#include "compiler/symtab.h"
#include "tests/support/capture.h"
#include "tests/support/pool_report.h"
#include "tests/support/start_up.h"
#include "tests/support/streams.h"
#include "utilities/list.h"

namespace {

// The count is read out of the set manager's printed report. Only differences between two calls
// matter, as the fixture compares the value before and after each test.
long SetsInUse() {
  return tlm_test::ElementsInUse(tlm_test::Capture([](FILE *f) { ReportSetManager(f); }));
}

/* ---- The test's name callback ---- */

/* Values by name text: integers, symbols and sets (handed out as copies). */
std::map<std::string, EvalValue> g_names;
int g_lookups = 0;        /* calls of the callback */
int g_set_mode_seen = -1; /* g_eval_set_mode at the last call */

// Names are resolved in a fixed order: integer FOR index, the special name "pair", then g_names by
// written text, and NAME_UNFOUND if all fail. The two globals above record that the callback ran
// and which set mode it saw.
EvalValue TestNames(const Name *name) {
  g_lookups++;
  g_set_mode_seen = g_eval_set_mode;
  Symbol id = SimpleNameIdPtr(name);
  // A null id skips the FOR table, and the name falls through to the lookup by text, which also
  // works for names with subscripts.
  if (id != nullptr && g_eval_for_table != nullptr) {
    ForVar *fv = FindForVar(g_eval_for_table, id);
    if (fv != nullptr && GetForVarKind(fv) == FOR_INTEGER) {
      return CreateIntegerValue(GetForVarIntValue(fv), 1);
    }
  }
  // Symbols are compared by pointer, which relies on AddSymbol returning the same symbol for the
  // same text.
  if (id == AddSymbol("pair")) {  // the list (i, 10)
    EvalValue list = CreateEmptyListValue();
    // The temporary i is read at the moment of the call, so "pair" makes sense only inside a
    // such-that over i and gives a different list for each member.
    AppendToListValue(&list, TempVarValue(AddSymbol("i")));
    AppendToListValue(&list, CreateIntegerValue(10, 1));
    return list;
  }
  char *text = WriteNameString(name);
  std::string key(text);
  free(text);
  auto it = g_names.find(key);
  if (it == g_names.end()) return CreateErrorValue(EVE_NAME_UNFOUND);
  EvalValue v = it->second;
  // The caller destroys the value it receives, while g_names keeps its own set until TearDown.
  // Handing out the stored set would release it twice, so sets are copied; the other stored kinds
  // go out as they are.
  if (v.kind == EV_SET) return CreateSetValue(CopySet(v.u.set));
  return v;
}

/* ---- Building expressions ---- */

Expr *Id(const char *name) {
  return NewNameTerm(CreateIdName(AddSymbol(name), NAME_IS_IDENTIFIER));
}
Expr *Int(int32_t n) { return CreateIntExpr(n); }
Expr *Sym(const char *s) { return NewSymbolTerm(AddSymbol(s)); }
Expr *Op(ExprKind k) { return NewOperatorTerm(k); }
// Terms are given in postfix order, operands before their operator, and are linked in that order.
// The list starts as null, so an empty initializer gives a null expression.
Expr *Seq(std::initializer_list<Expr *> terms) {
  Expr *e = nullptr;
  for (Expr *t : terms) e = AppendTerms(e, t);
  return e;
}
Set *Elements(std::initializer_list<Set *> nodes) {
  Set *s = nullptr;
  for (Set *n : nodes) s = AppendSetElements(s, n);
  return s;
}
Set *One(Expr *e) { return CreateSingleSet(e); }
Set *Range(Expr *lo, Expr *hi) { return CreateRangeSet(lo, hi); }
/* [lo..hi] as a set constructor term. */
Expr *RangeTerm(int32_t lo, int32_t hi) { return NewSetTerm(Range(Int(lo), Int(hi))); }
/* name[subscript] as an e_var term. */
Expr *Subscripted(const char *name, Expr *subscript) {
  // Builds a name of two parts, the identifier followed by a one-element set that holds the
  // subscript. This is the form that the such-that tests use as an index that is not a plain
  // identifier.
  Name *n = CreateIdName(AddSymbol(name), NAME_IS_IDENTIFIER);
  AppendName(n, CreateSetName(One(subscript)));
  return NewNameTerm(n);
}

/* "int 5", "list(int 3,int 4)", "set [1,2]", "error BAD_SUCH_THAT", ... */
std::string Describe(EvalValue v) {
  // Indexed directly by the error code, so the entries must stay in the order of the error
  // enumeration, and a new code needs a new entry here.
  static const char *const errors[] = {
      "TYPE_CONFLICT",      "NAME_UNFOUND",       "IMPOSSIBLE_NAME", "TEMP_REUSED",
      "UNDEFINED_VALUE",    "DIMENSION_CONFLICT", "BAD_SUCH_THAT",   "EMPTY_CHOICE",
      "EMPTY_INTERSECTION", "SET_IN_LIST"};
  char buf[64];
  // The argument is a shallow copy and nothing in it is released, so the caller still has to
  // destroy the original value. The text must be taken before that happens.
  switch (v.kind) {
    case EV_INTEGER:
      return "int " + std::to_string(v.u.ivalue);
    case EV_REAL: {
      char *d = WriteDimensionString(v.u.r.dimen);
      snprintf(buf, sizeof buf, "real %g %s", v.u.r.value, d);
      free(d);
      return buf;
    }
    case EV_BOOLEAN:
      return v.u.bvalue ? "bool TRUE" : "bool FALSE";
    case EV_SYMBOL:
      return std::string("sym ") + v.u.sym;
    case EV_SET:
      return "set " + tlm_test::Capture([&](FILE *f) { WriteInstSet(f, v.u.set); });
    case EV_LIST: {
      std::string out = "list(";
      for (unsigned long i = 1; i <= gl_length(v.u.list); i++) {
        if (i > 1) out += ",";
        // Elements are described by the same function, so a set inside a list prints as "list(set
        // [1,10],...)". Positions in the list start at 1.
        out += Describe(*static_cast<EvalValue *>(gl_fetch(v.u.list, i)));
      }
      return out + ")";
    }
    case EV_ERROR:
      return std::string("error ") + errors[v.u.error];
  }
  return "?";
}

// Keeps the list order and repeats, so the expected strings check both the order in which names
// are found and that each is listed once.
std::string NameTexts(gl_list_t list) {
  std::string out;
  for (unsigned long i = 1; i <= gl_length(list); i++) {
    char *text = WriteNameString(static_cast<const Name *>(gl_fetch(list, i)));
    if (i > 1) out += " ";
    out += text;
    free(text);
  }
  return out;
}

// Every test in this fixture is also a leak test: TearDown compares list cells, sets, temporaries
// and the set mode with the state before the test, which covers the error paths as well.
class EvaluateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lookups = 0;
    g_set_mode_seen = -1;
    // Taken before the test builds anything, so sets that exist for other reasons do not count as
    // leaks.
    sets_before_ = SetsInUse();
  }
  void TearDown() override {
    // Expressions and named values have to go before the counts are read, since the sets in
    // g_names were created after the starting count was taken.
    for (Expr *e : exprs_) DestroyExprList(e);
    for (auto &entry : g_names) DestroyValue(&entry.second);
    g_names.clear();
    EXPECT_EQ(ValueCellsInUse(), 0u) << "list cells leaked";
    EXPECT_EQ(SetsInUse(), sets_before_) << "sets leaked";
    // The tests use i and j as such-that indices. One left behind would shadow a name in a later
    // test, so evaluation must remove them on failure too.
    EXPECT_EQ(TempVarExists(AddSymbol("i")), 0) << "temporary left behind";
    EXPECT_EQ(TempVarExists(AddSymbol("j")), 0) << "temporary left behind";
    EXPECT_EQ(g_eval_set_mode, 0);
  }
  /* Keeps the expression for destruction and evaluates it whole. */
  std::string Eval(Expr *e) {
    // Eval takes over the expression and TearDown destroys it, so the same pointer must not be
    // passed here twice or be given to Keep as well.
    exprs_.push_back(e);
    // A null stop term means evaluation runs to the end of the list.
    EvalValue v = EvaluateExpr(e, nullptr, TestNames);
    std::string out = Describe(v);
    DestroyValue(&v);
    return out;
  }
  // For tests that need the expression after an evaluation or call the evaluator themselves; it
  // only registers the pointer for destruction.
  Expr *Keep(Expr *e) {
    exprs_.push_back(e);
    return e;
  }
  std::vector<Expr *> exprs_;
  long sets_before_ = 0;
};

TEST_F(EvaluateTest, ArithmeticAndNames) {
  g_names["x"] = CreateIntegerValue(4, 0);
  g_names["S"] = CreateSetValue(CreateEmptySet());
  InsertInteger(g_names["S"].u.set, 2);
  InsertInteger(g_names["S"].u.set, 7);
  // The terms are postfix, so 1 2 3 * + is 1+(2*3)=7, and x - 2 ^ with x=4 is (-4)^2=16. Set
  // operators take their elements flattened: PROD of 2 and x is 8, and CHOICE of 9 and S={2,7}
  // picks the smallest member, 2.
  struct {
    Expr *expr;
    const char *expect;
  } cases[] = {
      {Seq({Int(1), Int(2), Int(3), Op(e_times), Op(e_plus)}), "int 7"},
      {Seq({Id("x"), Int(1), Op(e_plus)}), "int 5"},
      {Seq({Id("x"), Op(e_uminus), Int(2), Op(e_ipower)}), "int 16"},
      {Seq({Id("nobody"), Int(1), Op(e_plus)}), "error NAME_UNFOUND"},
      {Seq({NewTrueTerm(), NewFalseTerm(), Op(e_not), Op(e_and)}), "bool TRUE"},
      {Seq({NewAnyTerm(), NewFalseTerm(), Op(e_boolean_neq)}), "bool TRUE"},
      {Seq({Sym("a"), Sym("b"), Op(e_less)}), "bool TRUE"},
      {Seq({Int(7), Id("S"), Op(e_in)}), "bool TRUE"},
      {Seq({NewSetOperatorTerm(e_sum, Range(Int(1), Int(4)))}), "int 10"},
      {Seq({NewSetOperatorTerm(e_prod, Elements({One(Int(2)), One(Id("x"))}))}), "int 8"},
      {Seq({NewSetOperatorTerm(e_card, Range(Int(1), Int(3)))}), "int 3"},
      {Seq({NewSetOperatorTerm(e_choice, Elements({One(Int(9)), One(Id("S"))}))}),
       "int 2"},
      {Seq({NewSetOperatorTerm(e_union,
                               Elements({One(Id("S")), One(NewSetTerm(One(Int(1))))}))}),
       "set [1,2,7]"},
      {Seq({NewSetOperatorTerm(e_inter, nullptr)}), "error EMPTY_INTERSECTION"},
      {Seq({NewSetTerm(Elements({One(Int(3)), Range(Int(1), Int(2)), One(Id("S"))}))}),
       "set [1,2,3,7]"},
      {Seq({NewSetTerm(Elements({One(Int(3)), One(Sym("a"))}))}), "error TYPE_CONFLICT"},
      {Seq({NewRealTerm(2.5, Dimensionless()), Int(2), Op(e_times)}), "real 5 1"},
      {Seq({NewOperatorTerm(e_zero)}), "real 0 *"},
      {Seq({NewFunctionTerm(LookupFunc("sqrt"))}), "error TYPE_CONFLICT"},  // no operand
      {Seq({Int(4), NewFunctionTerm(LookupFunc("sqrt"))}), "real 2 1"},
  };
  for (auto &c : cases) {
    std::string label = tlm_test::Capture([&](FILE *f) { WriteExpr(f, c.expr); });
    EXPECT_EQ(Eval(c.expr), c.expect) << label;
  }
}

TEST_F(EvaluateTest, SatisfiedGoesThroughTheInstanceTreeHook) {
  Expr *e = Keep(NewSatisfiedTerm(CreateIdName(AddSymbol("r1"), NAME_IS_IDENTIFIER), 1e-3,
                                  Dimensionless()));
  // With no hook installed, the term has nobody to ask and evaluates to NAME_UNFOUND.
  g_eval_satisfied_func = nullptr;
  // Eval registers what it is given for destruction and e is already kept, so each call gets its
  // own copy.
  EXPECT_EQ(Eval(CopyExprList(e)), "error NAME_UNFOUND");
  // The hook returns TRUE only if it receives both the right name and the right tolerance, so the
  // result below checks both arguments.
  g_eval_satisfied_func = [](const Name *name, double tol) {
    return CreateBooleanValue(SimpleNameIdPtr(name) == AddSymbol("r1") && tol == 1e-3, 0);
  };
  EXPECT_EQ(Eval(CopyExprList(e)), "bool TRUE");
  // The hook is a global, so it is cleared here and does not reach later tests.
  g_eval_satisfied_func = nullptr;
  EXPECT_EQ(g_lookups, 0);  // the caller's name function is not asked
}

TEST_F(EvaluateTest, MalformedTermListsGiveErrors) {
  Expr *e = Keep(Seq({Int(1), Int(2)}));
  EvalValue v = EvaluateExpr(e, e, TestNames);  // empty: first is the stop term
  EXPECT_EQ(Describe(v), "error TYPE_CONFLICT");
  v = EvaluateExpr(nullptr, nullptr, TestNames);
  EXPECT_EQ(Describe(v), "error TYPE_CONFLICT");
  EXPECT_EQ(Eval(Seq({Int(1), Int(2)})), "error TYPE_CONFLICT");  // two values left
  // The plus finds only one value on the stack. Too few operands give TYPE_CONFLICT, the same
  // error as values of the wrong kind.
  EXPECT_EQ(Eval(Seq({Int(1), Op(e_plus)})), "error TYPE_CONFLICT");
  EXPECT_EQ(Eval(Seq({Op(e_plus), Int(1), Int(2)})), "error TYPE_CONFLICT");
  EXPECT_EQ(Eval(Seq({Op(e_minus)})), "error TYPE_CONFLICT");
  // 1+2 gives 3, adding 3 to the set {1} is a type conflict, and the last plus finds only one
  // value. The set count in TearDown shows that the set was released along the way.
  EXPECT_EQ(Eval(Seq({NewSetTerm(One(Int(1))), Int(1), Int(2), Op(e_plus), Op(e_plus),
                      Op(e_plus)})),
            "error TYPE_CONFLICT");  // the set released on the way
  // A stop term in the middle evaluates the prefix only.
  Expr *f = Keep(Seq({Int(6), Int(2), Op(e_divide), Int(100), Op(e_plus)}));
  // The third next leads to the term 100, so just 6 2 / is evaluated; the trailing terms are never
  // reached.
  v = EvaluateExpr(f, f->next->next->next, TestNames);
  EXPECT_EQ(Describe(v), "int 3");
}

TEST_F(EvaluateTest, StacksOfOneDepthAreReused) {
  // Stacks kept from earlier tests are released first, so the counts below belong to this test
  // alone. The return value is the number of stacks freed.
  FreeEvaluationStacks();
  EXPECT_EQ(Eval(Seq({Int(1), Int(2), Op(e_plus)})), "int 3");
  EXPECT_EQ(Eval(Seq({Int(5), Int(2), Op(e_minus)})), "int 3");
  // Both expressions hold at most two values at once, so the second one takes the stack that the
  // first one left.
  EXPECT_EQ(FreeEvaluationStacks(), 1u);
  EXPECT_EQ(Eval(Seq({Int(1), Int(2), Op(e_plus)})), "int 3");
  // This one holds three values before its first plus, so it needs a stack of another depth, and
  // two are kept afterwards.
  EXPECT_EQ(Eval(Seq({Int(1), Int(2), Int(3), Op(e_plus), Op(e_plus)})), "int 6");
  EXPECT_EQ(FreeEvaluationStacks(), 2u);
  // A deep expression (capacity 25, above the kept sizes) is freed at once.
  Expr *deep = nullptr;
  // All 25 ones are pushed before the first plus, which forces the stack to its full depth of 25.
  for (int k = 0; k < 25; k++) deep = AppendTerms(deep, Int(1));
  for (int k = 0; k < 24; k++) deep = AppendTerms(deep, Op(e_plus));
  EXPECT_EQ(Eval(deep), "int 25");
  EXPECT_EQ(FreeEvaluationStacks(), 0u);
}

// In the left form the index and its set come first and the condition follows IN. The members for
// which the condition holds become the result; here 1 and 2 fail i > 2 and drop out.
TEST_F(EvaluateTest, SuchThatLeftForm) {
  // [i IN [1..5] | i > 2]
  EXPECT_EQ(Eval(Seq({Id("i"), RangeTerm(1, 5), Op(e_in), Id("i"), Int(2), Op(e_greater),
                      Op(e_st)})),
            "list(int 3,int 4,int 5)");
}

// In the right form IN comes last, just before the such-that term. The expression on the left is
// evaluated once per member, in set order, and its values make up the list.
TEST_F(EvaluateTest, SuchThatRightForm) {
  // [i*i | i IN [1..3]]
  EXPECT_EQ(Eval(Seq({Id("i"), Id("i"), Op(e_times), Id("i"), RangeTerm(1, 3), Op(e_in),
                      Op(e_st)})),
            "list(int 1,int 4,int 9)");
  // A set value is one element of the result.
  EXPECT_EQ(Eval(Seq({NewSetTerm(Elements({One(Id("i")), One(Int(10))})), Id("i"),
                      RangeTerm(1, 2), Op(e_in), Op(e_st)})),
            "list(set [1,10],set [2,10])");
  // A list value (a name denoting several values) is flattened into it.
  EXPECT_EQ(Eval(Seq({Id("pair"), Id("i"), RangeTerm(1, 2), Op(e_in), Op(e_st)})),
            "list(int 1,int 10,int 2,int 10)");
}

// The range 3..1 has no members. The name boom is not defined, so a lookup would show up twice: as
// NAME_UNFOUND instead of an empty list, and in the callback count.
TEST_F(EvaluateTest, SuchThatOverAnEmptySetSkipsTheCondition) {
  // [i IN [3..1] | boom] and [boom | i IN [3..1]]: boom is never looked up.
  EXPECT_EQ(Eval(Seq({Id("i"), RangeTerm(3, 1), Op(e_in), Id("boom"), Op(e_st)})),
            "list()");
  EXPECT_EQ(Eval(Seq({Id("boom"), Id("i"), RangeTerm(3, 1), Op(e_in), Op(e_st)})),
            "list()");
  EXPECT_EQ(g_lookups, 0);
}

// Two kinds of failure are kept apart: a condition that evaluates properly to something other than
// a boolean gives BAD_SUCH_THAT, while an error raised inside the condition or expression is
// passed on as it is.
TEST_F(EvaluateTest, SuchThatConditionMustBeBoolean) {
  // [i IN [1..3] | i + 1]: not boolean.
  EXPECT_EQ(Eval(Seq({Id("i"), RangeTerm(1, 3), Op(e_in), Id("i"), Int(1), Op(e_plus),
                      Op(e_st)})),
            "error BAD_SUCH_THAT");
  // [i IN [1..3] | {i}]: not boolean, and the condition's set is released.
  EXPECT_EQ(
      Eval(Seq({Id("i"), RangeTerm(1, 3), Op(e_in), NewSetTerm(One(Id("i"))), Op(e_st)})),
      "error BAD_SUCH_THAT");
  // [i IN [1..3] | unknown > 1]: the condition's error is the result.
  EXPECT_EQ(Eval(Seq({Id("i"), RangeTerm(1, 3), Op(e_in), Id("unknown"), Int(1),
                      Op(e_greater), Op(e_st)})),
            "error NAME_UNFOUND");
  // [unknown | i IN [1..3]]: the expression's error is the result.
  EXPECT_EQ(Eval(Seq({Id("unknown"), Id("i"), RangeTerm(1, 3), Op(e_in), Op(e_st)})),
            "error NAME_UNFOUND");
}

// BAD_SUCH_THAT stands for a wrong shape of the terms. When the shape is right but the operand of
// IN is not a set, the result is TYPE_CONFLICT.
TEST_F(EvaluateTest, SuchThatOfABadForm) {
  // No IN in either operand.
  EXPECT_EQ(Eval(Seq({Id("i"), Int(1), Op(e_st)})), "error BAD_SUCH_THAT");
  // The index is not one plain identifier: [a[1] IN [1..2] | TRUE].
  EXPECT_EQ(Eval(Seq({Subscripted("a", Int(1)), RangeTerm(1, 2), Op(e_in), NewTrueTerm(),
                      Op(e_st)})),
            "error BAD_SUCH_THAT");
  // The such-that term is not the last term.
  EXPECT_EQ(
      Eval(Seq({Id("i"), RangeTerm(1, 2), Op(e_in), NewTrueTerm(), Op(e_st), Int(1)})),
      "error BAD_SUCH_THAT");
  // Only one operand.
  EXPECT_EQ(Eval(Seq({Id("i"), RangeTerm(1, 2), Op(e_in), Op(e_st)})),
            "error BAD_SUCH_THAT");
  // The set operand is an integer or a symbol: reported.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Eval(Seq({Id("i"), Int(3), Op(e_in), NewTrueTerm(), Op(e_st)})),
            "error TYPE_CONFLICT");
  EXPECT_EQ(Eval(Seq({Id("i"), Sym("s"), Op(e_in), NewTrueTerm(), Op(e_st)})),
            "error TYPE_CONFLICT");
  // A boolean operand gives the same error as the integer and the symbol but prints nothing, which
  // is why the captured text has two messages for three failures.
  EXPECT_EQ(Eval(Seq({Id("i"), NewTrueTerm(), Op(e_in), NewTrueTerm(), Op(e_st)})),
            "error TYPE_CONFLICT");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Tlm-Error: Found integer constant where set expected: 3\n"
            "Tlm-Error: Found symbol constant where set expected: 's'\n");
}

TEST_F(EvaluateTest, NestedSuchThat) {
  // [i IN [1..3] | CARD[j | j IN [1..i]] > 1]: a nested evaluation with its
  // own temporary.
  Expr *inner =
      Seq({Id("j"), Id("j"), NewSetTerm(Range(Int(1), Id("i"))), Op(e_in), Op(e_st)});
  // The inner range reads the outer temporary i, so the inner list has 1, 2 and 3 members in turn.
  // Only the counts above 1 pass, which leaves 2 and 3.
  EXPECT_EQ(Eval(Seq({Id("i"), RangeTerm(1, 3), Op(e_in),
                      NewSetOperatorTerm(e_card, One(inner)), Int(1), Op(e_greater),
                      Op(e_st)})),
            "list(int 2,int 3)");
  // [i IN [1..3] | CARD[i | i IN [1..2]] > 0]: the inner index is in use.
  Expr *reuse = Seq({Id("i"), Id("i"), RangeTerm(1, 2), Op(e_in), Op(e_st)});
  testing::internal::CaptureStderr();
  // The inner evaluation finds i already in use and fails. That error ends the outer evaluation at
  // its first member, so the message appears once and not three times.
  EXPECT_EQ(Eval(Seq({Id("i"), RangeTerm(1, 3), Op(e_in),
                      NewSetOperatorTerm(e_card, One(reuse)), Int(0), Op(e_greater),
                      Op(e_st)})),
            "error TEMP_REUSED");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Reused temporary variable i.\n");
}

TEST_F(EvaluateTest, TemporaryShadowsForIndex) {
  ForTable *table = CreateForTable();
  ForVar *fv = CreateForVar(AddSymbol("i"));
  SetForVarKind(fv, FOR_INTEGER);
  // 100 lies outside the range used below, so the result tells whether i was read from the FOR
  // table or from the temporary.
  SetForVarIntValue(fv, 100);
  AddForVar(table, fv);
  g_eval_for_table = table;
  EXPECT_EQ(Eval(Seq({Id("i"), Int(1), Op(e_plus)})), "int 101");
  // The same name i now yields 1 and 2, because the evaluator finds the temporary before it asks
  // the callback that would return 100.
  EXPECT_EQ(Eval(Seq({Id("i"), Id("i"), RangeTerm(1, 2), Op(e_in), Op(e_st)})),
            "list(int 1,int 2)");
  // The global must let go of the table before it is destroyed, otherwise the callback could
  // follow a pointer to freed memory.
  g_eval_for_table = nullptr;
  DestroyForTable(table);
}

// Ranges are expanded into their integers in order, and an upper bound below the lower one gives
// an empty list without an error. The ranges at INT32_MAX and INT32_MIN need a loop that ends
// without stepping past its upper bound, since that step would overflow.
TEST_F(EvaluateTest, EvaluateSetOfElementsAndRanges) {
  struct {
    Set *set;
    const char *expect;
  } cases[] = {
      {Elements({Range(Int(1), Int(3)), One(Int(5))}), "list(int 1,int 2,int 3,int 5)"},
      {Range(Int(3), Int(1)), "list()"},
      {Range(Int(1), Sym("a")), "error TYPE_CONFLICT"},
      {Range(NewSetTerm(One(Int(1))), Int(2)), "error TYPE_CONFLICT"},
      {Range(Int(1), Id("nobody")), "error NAME_UNFOUND"},
      {Elements({One(Int(1)), One(Id("nobody"))}), "error NAME_UNFOUND"},
      {Range(Int(INT32_MAX - 1), Int(INT32_MAX)), "list(int 2147483646,int 2147483647)"},
      {Range(Int(INT32_MIN), Int(INT32_MIN)), "list(int -2147483648)"},
      {nullptr, "list()"},
  };
  for (auto &c : cases) {
    // Starting from 0 each time shows that EvaluateSet puts the flag back on its error paths as
    // well as on success.
    g_eval_set_mode = 0;
    EvalValue v = EvaluateSet(c.set, TestNames);
    EXPECT_EQ(Describe(v), c.expect);
    EXPECT_EQ(g_eval_set_mode, 0);
    DestroyValue(&v);
    DestroySetList(c.set);
  }
  // The flag is 1 while the names are looked up, and an outer 1 is kept.
  g_names["n"] = CreateIntegerValue(2, 1);
  Set *s = Range(Int(1), Id("n"));
  // Imitates a call made while an outer set evaluation is under way: the flag must come back as 1,
  // not as 0.
  g_eval_set_mode = 1;
  EvalValue v = EvaluateSet(s, TestNames);
  EXPECT_EQ(g_eval_set_mode, 1);
  g_eval_set_mode = 0;
  EXPECT_EQ(Describe(v), "list(int 1,int 2)");
  DestroyValue(&v);
  // Reset to a value the flag does not take, so the 1 checked below can come only from the lookup
  // of n in this call.
  g_set_mode_seen = -1;
  v = EvaluateSet(s, TestNames);
  EXPECT_EQ(g_set_mode_seen, 1);
  EXPECT_EQ(g_eval_set_mode, 0);
  DestroyValue(&v);
  DestroySetList(s);
}

// The limit counts the members gathered so far, not the size of each element alone: 9 followed by
// 1..5 is refused at the range, with 6 members. In the first and last ranges of the table exactly
// 5 is still allowed, and the full 32-bit span has 4294967296 members, a count that needs more
// than 32 bits.
TEST_F(EvaluateTest, SetsOverTheSizeLimitAreRefusedOncePerNode) {
  // The limit is global, so it is saved here and put back at the end of the test.
  unsigned long saved = g_eval_set_limit;
  g_eval_set_limit = 5;
  struct {
    Set *set;
    const char *expect;
    const char *message;
  } cases[] = {
      {Range(Int(1), Int(5)), "list(int 1,int 2,int 3,int 4,int 5)", ""},
      {Range(Int(5), Int(1)), "list()", ""},
      {Range(Int(1), Int(6)), "error TYPE_CONFLICT",
       "Tlm-Error: Set too large: the range 1..6 (1 to 6) would make a set of 6 members, "
       "more than the limit of 5.\n"},
      {Elements({One(Int(9)), Range(Int(1), Int(5))}), "error TYPE_CONFLICT",
       "Tlm-Error: Set too large: the range 1..5 (1 to 5) would make a set of 6 members, "
       "more than the limit of 5.\n"},
      {Elements({Range(Int(1), Int(5)), One(Id("n"))}), "error TYPE_CONFLICT",
       "Tlm-Error: Set too large: the element n would make a set of 6 members, more than "
       "the limit of 5.\n"},
      {Range(Int(INT32_MIN), Int(INT32_MAX)), "error TYPE_CONFLICT",
       "Tlm-Error: Set too large: the range -2147483648..2147483647 (-2147483648 to "
       "2147483647) would make a set of 4294967296 members, more than the limit of 5.\n"},
  };
  // The value 2 already lies in 1..5, yet n is still refused as the sixth member: the limit counts
  // elements as they are listed, before repeats are dropped.
  g_names["n"] = CreateIntegerValue(2, 1);
  for (auto &c : cases) {
    SCOPED_TRACE(c.expect);
    EvalValue v;
    std::string messages =
        tlm_test::CaptureMessages([&] { v = EvaluateSet(c.set, TestNames); });
    EXPECT_EQ(Describe(v), c.expect);
    EXPECT_EQ(messages, c.message);
    DestroyValue(&v);
    // The same node again: the same refusal, no second message.
    messages = tlm_test::CaptureMessages([&] { v = EvaluateSet(c.set, TestNames); });
    EXPECT_EQ(Describe(v), c.expect);
    EXPECT_EQ(messages, "");
    DestroyValue(&v);
    DestroySetList(c.set);
  }
  // A set constructor in an expression meets the same limit.
  std::string result;
  // The lambda stores the result outside itself, because CaptureMessages returns only the printed
  // text.
  std::string messages =
      tlm_test::CaptureMessages([&] { result = Eval(Seq({RangeTerm(1, 2000000000)})); });
  EXPECT_EQ(result, "error TYPE_CONFLICT");
  EXPECT_EQ(
      messages,
      "Tlm-Error: Set too large: the range 1..2000000000 (1 to 2000000000) would make "
      "a set of 2000000000 members, more than the limit of 5.\n");
  g_eval_set_limit = saved;
}

TEST_F(EvaluateTest, NamesNeededDeepAndShallow) {
  // a[i+1] + b + a[i+1] * b
  Expr *e = Keep(Seq({Subscripted("a", Seq({Id("i"), Int(1), Op(e_plus)})), Id("b"),
                      Op(e_plus), Subscripted("a", Seq({Id("i"), Int(1), Op(e_plus)})),
                      Id("b"), Op(e_times), Op(e_plus)}));
  // The deep form lists a name and then the names in its subscripts, so i follows a[i 1 +]. The
  // second a[i+1] is a separate Name object with the same content and is not listed again.
  gl_list_t deep = EvaluateNamesNeeded(e, nullptr, nullptr);
  EXPECT_EQ(NameTexts(deep), "a[i 1 +] i b");
  // The shallow form keeps the subscripted name whole and leaves i out.
  gl_list_t shallow = EvaluateNamesNeededShallow(e, nullptr, nullptr);
  EXPECT_EQ(NameTexts(shallow), "a[i 1 +] b");
  // Appending to a given list keeps names listed once.
  Expr *f = Keep(Seq({Id("b"), Id("c"), Op(e_plus)}));
  // Passing a list extends it and returns the same pointer instead of a new list. Only c is added,
  // as b is already there.
  EXPECT_EQ(EvaluateNamesNeeded(f, nullptr, deep), deep);
  EXPECT_EQ(NameTexts(deep), "a[i 1 +] i b c");
  gl_destroy(deep);
  gl_destroy(shallow);

  // Names inside set-holding terms; shallow leaves out their subscripts.
  Expr *g = Keep(Seq({NewSetOperatorTerm(
      e_sum, Elements({One(Subscripted("x", Id("k"))), Range(Id("lo"), Id("hi"))}))}));
  gl_list_t names = EvaluateNamesNeeded(g, nullptr, nullptr);
  EXPECT_EQ(NameTexts(names), "x[k] k lo hi");
  gl_destroy(names);
  names = EvaluateNamesNeededShallow(g, nullptr, nullptr);
  EXPECT_EQ(NameTexts(names), "x[k] lo hi");
  gl_destroy(names);

  // A temporary is left out while it exists; a SATISFIED name never counts.
  Expr *h = Keep(Seq(
      {Id("t"), Id("c"), Op(e_plus),
       NewSatisfiedTerm(CreateIdName(AddSymbol("r"), 1), SATISFIED_NO_TOLERANCE, nullptr),
       Op(e_and)}));
  // With t registered as a temporary, the walk treats it as bound and skips it. Removing it and
  // walking the same expression again brings it back.
  AddTemp(AddSymbol("t"));
  names = EvaluateNamesNeeded(h, nullptr, nullptr);
  EXPECT_EQ(NameTexts(names), "c");
  gl_destroy(names);
  RemoveTemp(AddSymbol("t"));
  names = EvaluateNamesNeeded(h, nullptr, nullptr);
  EXPECT_EQ(NameTexts(names), "t c");
  gl_destroy(names);
}

// The index is bound by the such-that and is not a needed name. In both forms the set is listed
// before the names of the condition or expression, even where the expression stands first.
TEST_F(EvaluateTest, NamesNeededOfSuchThat) {
  // [i IN S | i > x]: S and x, not i.
  Expr *left =
      Keep(Seq({Id("i"), Id("S"), Op(e_in), Id("i"), Id("x"), Op(e_greater), Op(e_st)}));
  gl_list_t names = EvaluateNamesNeeded(left, nullptr, nullptr);
  EXPECT_EQ(NameTexts(names), "S x");
  gl_destroy(names);
  names = EvaluateNamesNeededShallow(left, nullptr, nullptr);
  EXPECT_EQ(NameTexts(names), "S x");
  gl_destroy(names);
  // [i*y[i] | i IN S]: S, then y[i] (i is a temporary inside).
  Expr *right = Keep(Seq({Id("i"), Subscripted("y", Id("i")), Op(e_times), Id("i"),
                          Id("S"), Op(e_in), Op(e_st)}));
  // The deep walk also enters the subscript of y[i], but i is registered as a temporary at that
  // point, so only y[i] itself is added.
  names = EvaluateNamesNeeded(right, nullptr, nullptr);
  EXPECT_EQ(NameTexts(names), "S y[i]");
  gl_destroy(names);
  EXPECT_EQ(TempVarExists(AddSymbol("i")), 0);

  // An index already in use: reported; the left form goes on, the right
  // form stops after the set.
  AddTemp(AddSymbol("i"));
  testing::internal::CaptureStderr();
  names = EvaluateNamesNeeded(left, nullptr, nullptr);
  EXPECT_EQ(NameTexts(names), "S x");
  gl_destroy(names);
  names = EvaluateNamesNeeded(right, nullptr, nullptr);
  EXPECT_EQ(NameTexts(names), "S");
  gl_destroy(names);
  // One message per walk: each form reports the clash once and still returns a list instead of
  // failing.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Reused temporary variable i.\nReused temporary variable i.\n");
  // The test added this temporary itself, so it must survive both walks and is removed here;
  // otherwise the check in TearDown would fail.
  RemoveTemp(AddSymbol("i"));
  EXPECT_EQ(TempVarExists(AddSymbol("i")), 0);

  // An index that is not a plain identifier: the condition's names only.
  Expr *odd = Keep(Seq({Subscripted("a", Int(1)), Id("S"), Op(e_in), Id("z"), Op(e_st)}));
  names = EvaluateNamesNeeded(odd, nullptr, nullptr);
  EXPECT_EQ(NameTexts(names), "z");
  gl_destroy(names);
}

TEST_F(EvaluateTest, SetNamesNeeded) {
  // [a..b, c, a[n]]: lower before upper, each name once, subscripts deep.
  Set *s = Elements({Range(Id("a"), Id("b")), One(Id("c")), One(Id("a")),
                     One(Subscripted("a", Id("n")))});
  // The name a appears as the lower bound and again as an element but is listed once, while a[n]
  // is a different name and brings its subscript n with it.
  gl_list_t names = SetNamesNeeded(s);
  EXPECT_EQ(NameTexts(names), "a b c a[n] n");
  gl_destroy(names);
  DestroySetList(s);
  // A null set gives an empty list, not a null pointer, so callers can use and destroy the result
  // without a special case.
  names = SetNamesNeeded(nullptr);
  EXPECT_EQ(gl_length(names), 0u);
  gl_destroy(names);
}

TEST(EvaluationState, AccessorsShareTheVariables) {
  // Comparing addresses shows that the two names refer to one variable, so writing through either
  // is seen through the other.
  EXPECT_EQ(&g_evaluating_set, &g_eval_set_mode);
  EXPECT_EQ(&g_ordered_subscripts, &g_eval_list_mode);
  ForTable *table = CreateForTable();
  // Each value is set through one pair of accessors and read through the other, which would fail
  // if they kept separate storage.
  SetEvaluationForTable(table);
  EXPECT_EQ(g_eval_for_table, table);
  EXPECT_EQ(GetEvalForTable(), table);
  SetEvalForTable(nullptr);
  EXPECT_EQ(GetEvaluationForTable(), nullptr);
  DestroyForTable(table);
  // Any distinct non-null address will do here, so that of a local variable is borrowed instead of
  // building an instance.
  auto *context = reinterpret_cast<Instance *>(&table);  // only compared, never used
  SetEvaluationContext(context);
  EXPECT_EQ(GetEvalContext(), context);
  SetEvalContext(nullptr);
  EXPECT_EQ(GetEvaluationContext(), nullptr);

  testing::internal::CaptureStderr();
  SetDeclarativeContext(1);
  // The reported line is that of the SetDeclarativeContext call, so this statement must stay
  // directly below it; a line inserted between them would make the expected text wrong.
  int line = __LINE__ - 1;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "SDC=1 at compiler:" + std::to_string(line) + "\n");
  EXPECT_EQ(g_eval_procedural, 1);
  EXPECT_EQ(GetDeclarativeContext(), 1);
  testing::internal::CaptureStderr();
  // Here the tag and line are passed in by hand and must appear as given. The value 0 also leaves
  // the global flag cleared for tests that run later.
  SetEvalProcedural(0, "tag", 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "SDC=0 at tag:7\n");
  EXPECT_EQ(GetEvalProcedural(), 0);
}

}  // namespace
