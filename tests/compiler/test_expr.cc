// Expressions: the text of every term kind in both forms, whole postfix
// expressions, the enumerator names, the ordering of expressions (a total
// order, booleans FALSE < TRUE < ANY), deep copies that outlive their source,
// the parser's relation-operator queries and the term pool.
#include "compiler/expr.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/dimen.h"
#include "compiler/func.h"
#include "compiler/name.h"
#include "compiler/sets.h"
#include "compiler/symtab.h"
#include "tests/support/capture.h"
#include "tests/support/pool_report.h"
#include "tests/support/start_up.h"
#include "utilities/dstring.h"
#include "utilities/list.h"

namespace {

// Checks expressions by building small postfix lists, passing them through the functions under
// test and comparing the text, order or element counts that come back. Int, Var and Op each make
// one fresh term, and Seq links terms into a list that one DestroyExprList call releases. Stream
// and InString render the same list through the two writers, so a table row can hold both expected
// texts. InUse reads the pools' own reports, which lets the copy test prove that nothing is shared
// or leaked. The tests share one expression pool within a process, and the pool test expects it to
// be empty, so a test that builds terms has to destroy them.
class ExprTest : public ::testing::Test {};

std::string Stream(const Expr *e) {
  return tlm_test::Capture([&](FILE *f) { WriteExpr(f, e); });
}

std::string InString(const Expr *e) {
  // The text lives in a buffer that belongs to ds, so it is copied into out before DStringFree
  // releases it.
  DString ds;
  DStringInit(&ds);
  WriteExprDS(&ds, e);
  std::string out(ds.text);
  DStringFree(&ds);
  return out;
}

// "Elements in use" of a pool report written on the error stream.
template <typename Fn>
int InUse(Fn report) {
  // The report function itself is passed on, because it has to run while the error stream is being
  // captured.
  return static_cast<int>(tlm_test::StderrElementsInUse(report));
}

// AddSymbol gives the same pointer for equal text, which the accessor test relies on when it
// compares symbols by address. The name node around the symbol is new on each call.
Name *Id(const char *s) { return CreateIdName(AddSymbol(s), NAME_IS_IDENTIFIER); }

// Links the terms in the order given (postfix).
Expr *Seq(std::initializer_list<Expr *> terms) {
  Expr *head = nullptr;
  // AppendTerms with a null head returns the appended term, so the first term becomes the head and
  // later calls leave it in place. An empty list of terms gives nullptr, the empty expression.
  for (Expr *t : terms) head = AppendTerms(head, t);
  return head;
}

// Gives OrderExprs the untyped signature that the sorted insert and the search of gl_list take.
// Both must use the same comparison, or the search would look in the wrong place.
int CmpExprs(const void *a, const void *b) {
  return OrderExprs(static_cast<const Expr *>(a), static_cast<const Expr *>(b));
}

Expr *Int(int32_t n) { return CreateIntExpr(n); }
// The term takes over the name: destroying the term also returns the name node to its pool, as the
// counts in the copy test show.
Expr *Var(const char *s) { return NewNameTerm(Id(s)); }
Expr *Op(ExprKind k) { return NewOperatorTerm(k); }

// The set 1..3, 5 with the upper bound n when named.
Set *RangeAndFive(Expr *upper) {
  // The set takes over upper, so pass a freshly built expression on each call. With Int(3) the set
  // reads 1..3, 5, and with Var("n") it reads 1..n, 5.
  return AppendSetElements(CreateRangeSet(Int(1), upper), CreateSingleSet(Int(5)));
}

// The name a.b[1..3, 5].
Name *DottedSubscripted() {
  return AppendName(Id("a"), AppendName(Id("b"), CreateSetName(RangeAndFive(Int(3)))));
}

const Dimensions *Length() {
  Dimensions d;
  // d is an uninitialised local, so it must be cleared before one fraction is set, or the lookup
  // would see garbage in the others.
  ClearDimensions(&d);
  SetDimFraction(&d, D_LENGTH, CreateFraction(1, 1));
  // Equal dimensions must come back as the same pointer: the copy test calls Length() again and
  // compares the result by address.
  return FindOrAddDimen(&d);
}

TEST_F(ExprTest, EveryTermKindWritesItsTextInBothForms) {
  // The two texts differ only in the separator between set elements, a comma and a blank on the
  // stream but a bare comma in the string.
  struct Case {
    Expr *e;
    const char *stream;
    const char *ds;
  };
  // A string term keeps the pointer it is given rather than a copy, so the text needs storage that
  // outlives the term.
  static const char kQuoted[] = "say hi";
  // Reals come out with six significant digits, so DBL_MAX reads 1.79769e+308 and 1e-5 reads
  // 1e-05, and their dimensions are not written. SATISFIED_NO_TOLERANCE drops the second argument,
  // while 1e-8 is written as 1e-08. Some kinds share one text, such as e_power and e_ipower.
  std::vector<Case> cases = {
      {NewRealTerm(2.5, Dimensionless()), "2.5", "2.5"},
      {NewRealTerm(1e-5, Length()), "1e-05", "1e-05"},
      {NewRealTerm(DBL_MAX, nullptr), "1.79769e+308", "1.79769e+308"},
      {Int(42), "42", "42"},
      {Int(INT32_MIN), "-2147483648", "-2147483648"},
      {Int(INT32_MAX), "2147483647", "2147483647"},
      {Var("x"), "x", "x"},
      {NewNameTerm(DottedSubscripted()), "a.b[1..3, 5]", "a.b[1..3,5]"},
      {NewFunctionTerm(LookupFunc("sin")), "sin", "sin"},
      {NewFunctionTerm(LookupFunc("arctanh")), "arctanh", "arctanh"},
      {NewFalseTerm(), "FALSE", "FALSE"},
      {NewTrueTerm(), "TRUE", "TRUE"},
      {NewAnyTerm(), "ANY", "ANY"},
      {NewSatisfiedTerm(Id("r1"), SATISFIED_NO_TOLERANCE, nullptr), "SATISFIED(r1)",
       "SATISFIED(r1)"},
      {NewSatisfiedTerm(Id("r1"), 1e-8, Dimensionless()), "SATISFIED(r1,1e-08)",
       "SATISFIED(r1,1e-08)"},
      {NewSatisfiedTerm(AppendName(Id("r"), CreateSetName(RangeAndFive(Int(3)))), 0.001,
                        Dimensionless()),
       "SATISFIED(r[1..3, 5],0.001)", "SATISFIED(r[1..3,5],0.001)"},
      {NewSetOperatorTerm(e_sum, RangeAndFive(Var("n"))), "SUM[1..n, 5]", "SUM[1..n,5]"},
      {NewSetOperatorTerm(e_prod, CreateSingleSet(Var("x"))), "PROD[x]", "PROD[x]"},
      {NewSetTerm(RangeAndFive(Var("n"))), "[1..n, 5]", "[1..n,5]"},
      {NewSetTerm(nullptr), "[]", "[]"},
      {NewSetOperatorTerm(e_card, CreateSingleSet(Var("s"))), "CARD[s]", "CARD[s]"},
      {NewSetOperatorTerm(e_choice, CreateSingleSet(Var("s"))), "CHOICE[s]", "CHOICE[s]"},
      {NewSetOperatorTerm(e_union, RangeAndFive(Var("n"))), "UNION[1..n, 5]",
       "UNION[1..n,5]"},
      {NewSetOperatorTerm(e_inter, AppendSetElements(CreateSingleSet(Var("s")),
                                                     CreateSingleSet(Var("t")))),
       "INTERSECTION[s, t]", "INTERSECTION[s,t]"},
      {NewSymbolTerm(AddSymbol("abc")), "'abc'", "'abc'"},
      {NewStringTerm(kQuoted), "\"say hi\"", "\"say hi\""},
      {Op(e_zero), "0", "0"},
      {Op(e_uminus), "-", "-"},
      {Op(e_plus), "+", "+"},
      {Op(e_minus), "-", "-"},
      {Op(e_times), "*", "*"},
      {Op(e_divide), "/", "/"},
      {Op(e_power), "^", "^"},
      {Op(e_ipower), "^", "^"},
      {Op(e_notequal), "<>", "<>"},
      {Op(e_equal), "=", "="},
      {Op(e_less), "<", "<"},
      {Op(e_greater), ">", ">"},
      {Op(e_lesseq), "<=", "<="},
      {Op(e_greatereq), ">=", ">="},
      {Op(e_maximize), "MAXIMIZE", "MAXIMIZE"},
      {Op(e_minimize), "MINIMIZE", "MINIMIZE"},
      {Op(e_boolean_eq), "==", "=="},
      {Op(e_boolean_neq), "!=", "!="},
      {Op(e_or), "OR", "OR"},
      {Op(e_and), "AND", "AND"},
      {Op(e_not), "NOT", "NOT"},
      {Op(e_in), "IN", "IN"},
      {Op(e_st), "|", "|"},
  };
  // Kinds that are never expression terms, the unused 18 and values outside.
  for (int k : {0, 1, 2, 3, 4, 5, 18, 34, 35, 36, 48, 99, -1}) {
    // These kinds get a placeholder text instead of an abort, so a damaged or misplaced term can
    // still be printed in a message.
    cases.push_back({Op(static_cast<ExprKind>(k)), "<term>", "<term>"});
  }
  for (const Case &c : cases) {
    // The kind goes into the failure message because the text alone can be ambiguous: both
    // e_uminus and e_minus print as a minus sign.
    std::string what = std::string("kind ") + ExprEnumName(ExprType(c.e));
    EXPECT_EQ(Stream(c.e), c.stream) << what;
    EXPECT_EQ(InString(c.e), c.ds) << what;
    DestroyExprList(c.e);
  }
}

TEST_F(ExprTest, WholeExpressionsArePostfixSeparatedByOneBlank) {
  struct Case {
    Expr *e;
    const char *stream;
    const char *ds;
  };
  // Operands come before their operator, so x + y = 3 is stored as x y + 3 =. Expressions inside a
  // set are postfix as well, and a range puts no blank around its dots: the bound i+1 with upper
  // bound n reads i 1 +..n. A null expression writes nothing at all.
  const Case cases[] = {
      {nullptr, "", ""},
      {Seq({Var("a"), Var("b"), Op(e_plus)}), "a b +", "a b +"},
      // x + y = 3
      {Seq({Var("x"), Var("y"), Op(e_plus), Int(3), Op(e_equal)}),
       "x y + 3 =", "x y + 3 ="},
      // SUM[x[i] | i IN [1..n, 5]] * 2
      {Seq({NewSetOperatorTerm(
                e_sum,
                CreateSingleSet(Seq(
                    {NewNameTerm(
                         AppendName(Id("x"), CreateSetName(CreateSingleSet(Var("i"))))),
                     Op(e_st), Var("i"), NewSetTerm(RangeAndFive(Var("n"))), Op(e_in)}))),
            Int(2), Op(e_times)}),
       "SUM[x[i] | i [1..n, 5] IN] 2 *", "SUM[x[i] | i [1..n,5] IN] 2 *"},
      // (i+1)..n, 5 as a set constructor
      {NewSetTerm(AppendSetElements(
           CreateRangeSet(Seq({Var("i"), Int(1), Op(e_plus)}), Var("n")),
           CreateSingleSet(Int(5)))),
       "[i 1 +..n, 5]", "[i 1 +..n,5]"},
      {Seq({NewSatisfiedTerm(Id("r1"), SATISFIED_NO_TOLERANCE, nullptr), Op(e_not),
            NewAnyTerm(), Op(e_boolean_neq)}),
       "SATISFIED(r1) NOT ANY !=", "SATISFIED(r1) NOT ANY !="},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Stream(c.e), c.stream);
    EXPECT_EQ(InString(c.e), c.ds);
    DestroyExprList(c.e);
  }
}

TEST_F(ExprTest, AppendingToAGrowableStringKeepsWhatIsThere) {
  DString ds;
  DStringInit(&ds);
  DStringAppend(&ds, "lhs: ", -1);
  Expr *e = Seq({Var("a"), NewRealTerm(0.5, nullptr), Op(e_times)});
  // The whole list is added first, giving a 0.5 *, and then AppendTermText adds only the head term
  // a. Neither call clears the string or puts a blank in front, hence the closing *a.
  WriteExprDS(&ds, e);
  AppendTermText(&ds, e);  // one term only
  EXPECT_STREQ(ds.text, "lhs: a 0.5 *a");
  DStringFree(&ds);
  DestroyExprList(e);
}

TEST_F(ExprTest, EnumNamesAndUnknownValues) {
  struct Case {
    // A plain int, so that values outside the enumeration can be asked for. The numbering has gaps
    // at 18, 27, 28 and 33, and 47 is the last named value tested, with 48 already unknown.
    int kind;
    const char *name;
  };
  const Case cases[] = {
      {0, "e_nop"},         {2, "e_glassbox"},      {5, "e_token"},
      {6, "e_zero"},        {8, "e_int"},           {11, "e_func"},
      {17, "e_ipower"},     {18, "UNKNOWN_TYPE"},   {19, "e_notequal"},
      {24, "e_greatereq"},  {25, "e_maximize"},     {26, "e_minimize"},
      {27, "UNKNOWN_TYPE"}, {28, "UNKNOWN_TYPE"},   {29, "e_boolean"},
      {32, "e_not"},        {33, "UNKNOWN_TYPE"},   {34, "e_subexpr"},
      {36, "e_par"},        {37, "e_sum"},          {42, "e_st"},
      {46, "e_inter"},      {47, "e_qstring"},      {48, "UNKNOWN_TYPE"},
      {-1, "UNKNOWN_TYPE"}, {1000, "UNKNOWN_TYPE"},
  };
  for (const Case &c : cases) EXPECT_STREQ(ExprEnumName(c.kind), c.name) << c.kind;
}

TEST_F(ExprTest, ListsOfTermsLinkCountAndFill) {
  EXPECT_EQ(TermCount(nullptr), 0);
  EXPECT_EQ(AppendTerms(nullptr, nullptr), nullptr);
  Expr *b = Int(2);
  // With no list to append to, the new term is the result. With a list, as in the next check, the
  // result is the old head, so callers can store the return value in both cases.
  EXPECT_EQ(AppendTerms(nullptr, b), b);
  Expr *a = Int(1);
  EXPECT_EQ(AppendTerms(a, b), a);
  EXPECT_EQ(NextExpr(a), b);
  EXPECT_EQ(TermCount(a), 2);
  Expr *plus = Op(e_plus);
  // SetTermNext returns the term it changed, not the new successor. The list is now a, b, plus,
  // and destroying a releases all three.
  EXPECT_EQ(SetTermNext(b, plus), b);
  EXPECT_EQ(TermCount(a), 3);
  EXPECT_EQ(Stream(a), "1 2 +");
  DestroyExprList(a);

  // A term on the caller's stack holding a name the caller keeps.
  Name *n = Id("v");
  Expr local;
  // local starts out uninitialised, so InitVarExpr must also clear the next link, or writing the
  // term would run on into garbage. The term did not come from the pool, so only its name is
  // destroyed at the end.
  InitVarExpr(&local, n);
  EXPECT_EQ(ExprType(&local), e_var);
  EXPECT_EQ(NextExpr(&local), nullptr);
  EXPECT_EQ(ExprName(&local), n);
  EXPECT_EQ(Stream(&local), "v");
  DestroyName(n);
}

TEST_F(ExprTest, AccessorsGiveThePayloads) {
  const Dimensions *len = Length();
  Expr *r = NewRealTerm(-3.25, len);
  EXPECT_EQ(ExprType(r), e_real);
  EXPECT_EQ(ExprRValue(r), -3.25);
  EXPECT_EQ(ExprRDimensions(r), len);
  Expr *s = NewSatisfiedTerm(Id("r1"), 0.01, len);
  EXPECT_EQ(SatisfiedExprRValue(s), 0.01);
  EXPECT_EQ(SatisfiedExprRDimensions(s), len);
  EXPECT_EQ(NameIdPtr(SatisfiedExprName(s)), AddSymbol("r1"));
  const Func *sqrt_f = LookupFunc("sqrt");
  Expr *f = NewFunctionTerm(sqrt_f);
  EXPECT_EQ(ExprFunc(f), sqrt_f);
  Expr *y = NewSymbolTerm(AddSymbol("red"));
  EXPECT_EQ(ExprSymValue(y), AddSymbol("red"));
  Expr *t = NewAnyTerm();
  // A boolean payload has three values, so code that tests it as plain true or false would take
  // ANY for TRUE.
  EXPECT_EQ(ExprBValue(t), 2);
  Expr *i = Int(-7);
  EXPECT_EQ(ExprIValue(i), -7);
  Set *set = CreateSingleSet(Int(1));
  Expr *u = NewSetOperatorTerm(e_union, set);
  EXPECT_EQ(ExprType(u), e_union);
  EXPECT_EQ(ExprSValue(u), set);
  // The seven terms are still unlinked, so chaining them lets one call release them together with
  // the names and the set they own.
  DestroyExprList(Seq({r, s, f, y, t, i, u}));
}

// Expressions for the ordering checks, with the rank they hold in a sorted
// list (equal ranks compare equal).
struct Ranked {
  Expr *e;
  int rank;
  const char *what;
};

// The caller owns the returned expressions. The first term decides before length does, so TRUE
// FALSE AND falls between FALSE and TRUE. When one expression is a prefix of another, the longer
// one comes first: 1 2 + before 1. Sets go the other way, with SUM[1] before SUM[1, 2], and a
// single element sorts before a range. SATISFIED terms compare by name, then tolerance, then
// dimensions, which is why r1 without a tolerance still precedes r2.
std::vector<Ranked> OrderingFixture() {
  const Dimensions *len = Length();
  auto sat = [](const char *n, double tol, const Dimensions *d) {
    return NewSatisfiedTerm(Id(n), tol, d);
  };
  auto sum = [](Set *s) { return NewSetOperatorTerm(e_sum, s); };
  // Sorted order, kind by kind; NULL last.
  return {
      {NewRealTerm(1.0, nullptr), 0, "real 1 (no dimensions)"},
      {NewRealTerm(1.0, WildDimension()), 1, "real 1 wild"},
      {NewRealTerm(1.0, Dimensionless()), 2, "real 1 dimensionless"},
      {NewRealTerm(1.0, len), 3, "real 1 length"},
      {NewRealTerm(2.0, Dimensionless()), 4, "real 2"},
      {Seq({Int(1), Int(2), Op(e_plus)}), 5, "1 2 +"},
      {Int(1), 6, "int 1 (a prefix sorts after)"},
      {Int(2), 7, "int 2"},
      {Var("a"), 8, "a"},
      {NewNameTerm(AppendName(Id("a"), Id("b"))), 9, "a.b"},
      {Var("b"), 10, "b"},
      {NewFunctionTerm(LookupFunc("cos")), 11, "cos"},
      {NewFunctionTerm(LookupFunc("sin")), 12, "sin"},
      {Op(e_plus), 13, "+"},
      {Op(e_minus), 14, "-"},
      {NewFalseTerm(), 15, "FALSE"},
      {Seq({NewTrueTerm(), NewFalseTerm(), Op(e_and)}), 16, "TRUE FALSE AND"},
      {NewTrueTerm(), 17, "TRUE"},
      {Seq({NewAnyTerm(), NewFalseTerm(), Op(e_or)}), 18, "ANY FALSE OR"},
      {NewAnyTerm(), 19, "ANY"},
      {sat("r1", 1e-8, nullptr), 20, "SATISFIED(r1,1e-08) no dimensions"},
      {sat("r1", 1e-8, Dimensionless()), 21, "SATISFIED(r1,1e-08) dimensionless"},
      {sat("r1", SATISFIED_NO_TOLERANCE, nullptr), 22, "SATISFIED(r1)"},
      {sat("r2", 1e-8, nullptr), 23, "SATISFIED(r2,1e-08)"},
      {sum(CreateSingleSet(Int(1))), 24, "SUM[1]"},
      {sum(AppendSetElements(CreateSingleSet(Int(1)), CreateSingleSet(Int(2)))), 25,
       "SUM[1, 2]"},
      {sum(CreateRangeSet(Int(1), Int(2))), 26, "SUM[1..2]"},
      {NewSymbolTerm(AddSymbol("a")), 27, "'a'"},
      {NewSymbolTerm(AddSymbol("b")), 28, "'b'"},
      {NewStringTerm("x"), 29, "\"x\""},
      {NewStringTerm("y"), 30, "\"y\""},
      {nullptr, 31, "NULL"},
  };
}

TEST_F(ExprTest, OrderExprsIsATotalOrderWithBooleansByValue) {
  std::vector<Ranked> v = OrderingFixture();
  for (const Ranked &a : v) {
    for (const Ranked &b : v) {
      // Yields exactly -1, 0 or 1: ranks 3 and 7 give 0 - 1 = -1, and swapped they give 1. Running
      // over all ordered pairs checks each comparison in both directions.
      int want = (a.rank > b.rank) - (a.rank < b.rank);
      EXPECT_EQ(OrderExprs(a.e, b.e), want) << a.what << " vs " << b.what;
    }
    // The NULL entry goes through here too: its copy is NULL, the two compare equal, and
    // destroying NULL does nothing.
    Expr *copy = CopyExprList(a.e);
    EXPECT_EQ(OrderExprs(a.e, copy), 0) << a.what << " vs its copy";
    DestroyExprList(copy);
  }
  // Released only after the double loop, since each expression is still needed as the right-hand
  // side for later rows.
  for (const Ranked &a : v) DestroyExprList(a.e);
}

TEST_F(ExprTest, OrderExprsEdgeCases) {
  Expr *one = Int(1);
  Expr *sum = Seq({Int(1), Int(2), Op(e_plus)});
  EXPECT_EQ(OrderExprs(one, sum), 1);  // the shorter expression sorts after
  EXPECT_EQ(OrderExprs(sum, one), -1);
  EXPECT_EQ(OrderExprs(nullptr, one), 1);
  EXPECT_EQ(OrderExprs(one, nullptr), -1);
  EXPECT_EQ(OrderExprs(nullptr, nullptr), 0);
  EXPECT_EQ(OrderExprs(one, one), 0);
  // Two zero constants are equal whatever they hold; operators by kind only.
  Expr *z1 = Op(e_zero), *z2 = Op(e_zero);
  EXPECT_EQ(OrderExprs(z1, z2), 0);
  // TRUE and ANY are distinct and ordered both ways round.
  Expr *t = NewTrueTerm(), *any = NewAnyTerm(), *f = NewFalseTerm();
  EXPECT_EQ(OrderExprs(t, any), -1);
  EXPECT_EQ(OrderExprs(any, t), 1);
  EXPECT_EQ(OrderExprs(f, t), -1);
  EXPECT_EQ(OrderExprs(any, f), 1);
  // The order of a sorted list lets a lookup find every boolean.
  gl_list_t list = gl_create(3);
  // Inserted out of order on purpose, so the positions below show that the comparison did the
  // sorting. Positions in a gl_list count from 1.
  for (Expr *e : {any, f, t}) gl_insert_sorted(list, e, CmpExprs);
  EXPECT_EQ(gl_fetch(list, 1), f);
  EXPECT_EQ(gl_fetch(list, 2), t);
  EXPECT_EQ(gl_fetch(list, 3), any);
  for (Expr *e : {f, t, any}) {
    // gl_search returns a position, with 0 meaning not found. An order that treated TRUE and ANY
    // inconsistently could send the search the wrong way and miss an element that is present.
    EXPECT_NE(gl_search(list, e, CmpExprs), 0UL) << Stream(e);
  }
  gl_destroy(list);
  DestroyExprList(Seq({one, sum, z1, z2, t, any, f}));
}

TEST_F(ExprTest, CopyExprListOutlivesItsSource) {
  static const char kText[] = "note";
  // Baselines taken before anything is built, so the later checks work on differences and do not
  // depend on what else the name and set pools already hold.
  const int terms0 = InUse(exprs_pool_report);
  const int sets0 = InUse(sets_pool_report);
  const int names0 = InUse(name_pool_report);
  // Ten linked terms, with nine more inside the sets: i in the first, 1, n and 5 in the second,
  // and 1, m, 1, - and 5 in the third. The copy has to reach the nested ones too.
  Expr *src = Seq({
      NewNameTerm(AppendName(Id("x"), CreateSetName(CreateSingleSet(Var("i"))))),
      NewSatisfiedTerm(AppendName(Id("r"), CreateSetName(RangeAndFive(Var("n")))), 0.5,
                       Length()),
      NewSetOperatorTerm(e_sum, RangeAndFive(Seq({Var("m"), Int(1), Op(e_minus)}))),
      NewSymbolTerm(AddSymbol("s")),
      NewStringTerm(kText),
      NewFunctionTerm(LookupFunc("exp")),
      NewRealTerm(2.5, Length()),
      NewAnyTerm(),
      Int(-9),
      Op(e_plus),
  });
  const std::string text =
      "x[i] SATISFIED(r[1..n, 5],0.5) SUM[1..m 1 -, 5] 's' \"note\" exp 2.5 ANY -9 +";
  // Stops here on a mismatch, because the checks below step to terms by their position in this
  // list.
  ASSERT_EQ(Stream(src), text);
  const int terms1 = InUse(exprs_pool_report);
  const int sets1 = InUse(sets_pool_report);
  const int names1 = InUse(name_pool_report);

  EXPECT_EQ(CopyExprList(nullptr), nullptr);
  Expr *copy = CopyExprList(src);
  // Every term, set node and name node is copied.
  EXPECT_EQ(InUse(exprs_pool_report) - terms1, terms1 - terms0);
  EXPECT_EQ(InUse(sets_pool_report) - sets1, sets1 - sets0);
  EXPECT_EQ(InUse(name_pool_report) - names1, names1 - names0);
  // Equality also means equal length, so the loop that follows, which ends with the shorter list,
  // does visit all the terms.
  EXPECT_EQ(OrderExprs(src, copy), 0);
  for (const Expr *c = copy, *s = src; c != nullptr && s != nullptr;
       c = NextExpr(c), s = NextExpr(s)) {
    EXPECT_NE(c, s);
  }
  // The second term is the SATISFIED one. From there one step leads to the SUM and three steps
  // lead to the quoted string.
  const Expr *csat = NextExpr(copy), *ssat = NextExpr(src);
  // A shared name node would be released with the source and leave the copy pointing at freed
  // memory.
  EXPECT_NE(ExprName(copy), ExprName(src));
  EXPECT_NE(SatisfiedExprName(csat), SatisfiedExprName(ssat));
  EXPECT_EQ(SatisfiedExprRValue(csat), 0.5);
  EXPECT_EQ(SatisfiedExprRDimensions(csat), Length());
  EXPECT_NE(ExprSValue(NextExpr(csat)), ExprSValue(NextExpr(ssat)));
  // The quoted string is shared, not copied.
  EXPECT_EQ(ExprQStrValue(NextExpr(NextExpr(NextExpr(csat)))), kText);

  DestroyExprList(src);
  // Back to terms1, not terms0, because the copy still holds as many elements as the source did:
  // 19 terms, then 38 with the copy, then 19 again.
  EXPECT_EQ(InUse(exprs_pool_report), terms1);
  EXPECT_EQ(InUse(sets_pool_report), sets1);
  EXPECT_EQ(InUse(name_pool_report), names1);
  // The freed elements are handed out again with new contents; the copy
  // must not see them.
  Expr *scribble = Seq({Var("zz"), NewSetTerm(RangeAndFive(Var("q"))), Var("yy"),
                        NewSatisfiedTerm(Id("w"), 1, nullptr), Op(e_times)});
  // A node wrongly shared with the source could now hold scribble's contents, such as zz or yy,
  // and would change this text.
  EXPECT_EQ(Stream(copy), text);
  EXPECT_EQ(
      InString(copy),
      "x[i] SATISFIED(r[1..n,5],0.5) SUM[1..m 1 -,5] 's' \"note\" exp 2.5 ANY -9 +");
  DestroyExprList(scribble);
  DestroyExprList(copy);
  // With both lists and the scribble gone, the counts must return to the first baselines,
  // otherwise a nested term, set or name was left behind.
  EXPECT_EQ(InUse(exprs_pool_report), terms0);
  EXPECT_EQ(InUse(sets_pool_report), sets0);
  EXPECT_EQ(InUse(name_pool_report), names0);
}

TEST_F(ExprTest, RelationOperatorQueries) {
  struct Case {
    Expr *e;
    int count;
    int real;
  };
  // count is a number of operators, while real is a yes or no: < together with >= gives 2 and 1.
  // MAXIMIZE and MINIMIZE set real without being counted, whereas == and != on booleans are
  // counted without setting it. Arithmetic, AND and IN affect neither.
  const Case cases[] = {
      {nullptr, 0, 0},
      {Seq({Var("x"), Int(3), Op(e_equal)}), 1, 1},
      {Seq({Var("x"), Op(e_maximize)}), 0, 1},
      {Seq({Var("x"), Op(e_minimize)}), 0, 1},
      {Seq({Var("a"), Var("b"), Op(e_boolean_eq)}), 1, 0},
      {Seq({Var("a"), Var("b"), Op(e_boolean_neq)}), 1, 0},
      {Seq({Var("a"), Var("b"), Op(e_notequal)}), 1, 1},
      {Seq({Var("a"), Var("b"), Op(e_less), Var("c"), Op(e_greatereq)}), 2, 1},
      {Seq({Var("a"), Var("b"), Op(e_lesseq), NewTrueTerm(), Op(e_boolean_eq)}), 2, 1},
      {Seq({Var("a"), Var("b"), Op(e_greater)}), 1, 1},
      {Seq({Var("a"), Var("b"), Op(e_plus), Op(e_and), Op(e_in)}), 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CountRelationOperators(c.e), c.count) << Stream(c.e);
    EXPECT_EQ(HasRealRelationOperator(c.e), c.real) << Stream(c.e);
    DestroyExprList(c.e);
  }
}

TEST_F(ExprTest, ParseRelationsSwitchStartsOnAndKeepsItsValue) {
  EXPECT_EQ(ParseRelationsFlag(), 1);
  SetParseRelations(0);
  EXPECT_EQ(ParseRelationsFlag(), 0);
  // The switch is shared state for the whole process, so it is put back to 1 for whatever runs
  // next.
  SetParseRelations(1);
  EXPECT_EQ(ParseRelationsFlag(), 1);
}

TEST_F(ExprTest, PoolReportAndLifeCycle) {
  ::testing::internal::CaptureStderr();
  exprs_pool_report();
  std::string text = ::testing::internal::GetCapturedStderr();
  // rfind with start position 0 matches only at the very beginning, so this checks the heading and
  // leaves the figures after it open.
  EXPECT_EQ(text.rfind("ExprsPool pool_store_t statistics:\nSUMMARY:\n", 0), 0u) << text;
  // Holds only if the tests that ran before in this process released all their terms.
  EXPECT_EQ(InUse(exprs_pool_report), 0);

  // The pool can go because nothing is in use. Reporting and destroying without a pool must both
  // work, as the next steps check.
  exprs_destroy_pool();
  ::testing::internal::CaptureStderr();
  exprs_pool_report();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ExprsPool is empty\n");
  exprs_destroy_pool();  // nothing to do
  // The pool has to be destroyed before this call, since a second init is fatal. It also leaves a
  // working pool for the tests that follow.
  exprs_init_pool();
  Expr *e = Int(1);
  EXPECT_EQ(InUse(exprs_pool_report), 1);
  DestroyExprList(e);
}

TEST_F(ExprTest, SecondPoolInitIsFatal) {
  // EXPECT_EXIT runs the call in a child process, so the exit with code 2 does not end the test
  // run. It needs a pool that already exists, otherwise the init would simply succeed.
  EXPECT_EXIT(exprs_init_pool(), ::testing::ExitedWithCode(2),
              "ERROR: exprs_init_pool called twice.");
}

}  // namespace
