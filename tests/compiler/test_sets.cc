// Set expressions: the two text forms, list building, the ordering of set
// lists, deep copies and the reference counts of shared lists.
#include "compiler/sets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/dimen.h"
#include "compiler/expr.h"
#include "compiler/name.h"
#include "compiler/symtab.h"
#include "tests/support/capture.h"
#include "tests/support/pool_report.h"
#include "tests/support/start_up.h"
#include "utilities/dstring.h"
#include "utilities/list.h"

namespace {

// The fixture adds no set-up of its own. The set pool already exists when a test starts, and each
// test frees what it builds, since several of them compare pool counts taken before and after.
class SetsTest : public ::testing::Test {};

using tlm_test::Capture;

std::string Stream(const Set *s) {
  return Capture([s](FILE *f) { WriteSet(f, s); });
}

// The text is copied into a std::string before DStringFree gives the buffer back.
std::string InString(const Set *s) {
  DString ds;
  DStringInit(&ds);
  WriteSetDS(&ds, s);
  std::string out(ds.text);
  DStringFree(&ds);
  return out;
}

// "Elements in use" of a pool report written on the error stream.
template <typename Fn>
int InUse(Fn report) {
  return static_cast<int>(tlm_test::StderrElementsInUse(report));
}

Expr *Int(int n) { return CreateIntExpr(n); }
Expr *Var(const char *s) {
  return NewNameTerm(CreateIdName(AddSymbol(s), NAME_IS_IDENTIFIER));
}
// Terms are given in postfix order: {i, 1, plus} stands for i+1 and is written as "i 1 +". The
// first AppendTerms call gets a null head and so starts the list.
Expr *Seq(std::initializer_list<Expr *> terms) {
  Expr *head = nullptr;
  for (Expr *t : terms) head = AppendTerms(head, t);
  return head;
}

Set *Single(int n) { return CreateSingleSet(Int(n)); }
Set *Range(int lo, int hi) { return CreateRangeSet(Int(lo), Int(hi)); }
// The nodes themselves are linked, not copied, so one DestroySetList on the head frees them all. A
// set passed in must not be destroyed separately.
Set *List(std::initializer_list<Set *> nodes) {
  Set *head = nullptr;
  for (Set *s : nodes) head = AppendSetElements(head, s);
  return head;
}

TEST_F(SetsTest, WritersSeparateElementsByCommaBlankOnAStreamAndCommaInAString) {
  struct Case {
    Set *s;
    const char *stream;
    const char *ds;
  };
  const Case cases[] = {
      {nullptr, "", ""},
      {Single(7), "7", "7"},
      {List({Range(1, 3), Single(5)}), "1..3, 5", "1..3,5"},
      {List({CreateRangeSet(Int(1), Var("n")), Single(5)}), "1..n, 5", "1..n,5"},
      // (i+1)..n: nothing between a bound and ".."
      {CreateRangeSet(Seq({Var("i"), Int(1), NewOperatorTerm(e_plus)}), Var("n")),
       "i 1 +..n", "i 1 +..n"},
      {List({CreateSingleSet(NewSymbolTerm(AddSymbol("red"))),
             CreateSingleSet(NewSymbolTerm(AddSymbol("blue"))), Single(-2)}),
       "'red', 'blue', -2", "'red','blue',-2"},
      // A set constructor inside a set.
      {List({CreateSingleSet(NewSetTerm(List({Single(1), Single(2)}))), Single(3)}),
       "[1, 2], 3", "[1,2],3"},
  };
  // Both string forms share one expected text. SetToString gives a null set an empty string rather
  // than a null pointer, and its result belongs to the caller, who releases it with free().
  for (const Case &c : cases) {
    EXPECT_EQ(Stream(c.s), c.stream);
    EXPECT_EQ(InString(c.s), c.ds);
    char *text = SetToString(c.s);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.ds);
    free(text);
    DestroySetList(c.s);
  }
}

TEST_F(SetsTest, NodeWritersWriteOneElement) {
  Set *s = List({Range(1, 3), Single(5)});
  EXPECT_EQ(Capture([s](FILE *f) { WriteSetNode(f, s); }), "1..3");
  EXPECT_EQ(Capture([s](FILE *f) { WriteSetNode(f, NextSet(s)); }), "5");
  DString ds;
  DStringInit(&ds);
  DStringAppend(&ds, "<", -1);
  AppendSetNodeText(&ds, s);
  AppendSetNodeText(&ds, NextSet(s));
  // The text already in the buffer stays, and no separator is added between nodes: "<", "1..3" and
  // "5" join to "<1..35". Commas come from the list writers alone.
  EXPECT_STREQ(ds.text, "<1..35");
  DStringFree(&ds);
  DestroySetList(s);
}

TEST_F(SetsTest, BuildingAndQueryingLists) {
  EXPECT_EQ(SetLength(nullptr), 0);
  EXPECT_EQ(ReverseSetElements(nullptr), nullptr);
  EXPECT_EQ(AppendSetElements(nullptr, nullptr), nullptr);
  Expr *lo = Int(1), *hi = Int(4), *five = Int(5);
  Set *r = CreateRangeSet(lo, hi);
  EXPECT_EQ(SetType(r), 1);
  EXPECT_EQ(GetLowerExpr(r), lo);
  EXPECT_EQ(GetUpperExpr(r), hi);
  EXPECT_EQ(NextSet(r), nullptr);
  EXPECT_EQ(r->references, 1);
  Set *s = CreateSingleSet(five);
  EXPECT_EQ(SetType(s), 0);
  EXPECT_EQ(GetSingleExpr(s), five);
  // Three ways of linking follow: appending to a null list returns the added node, SetElementNext
  // hangs s directly behind r, and AppendSetElements goes to the end of r, past s, to add t. The
  // result is 1..4, 5, 6.
  EXPECT_EQ(AppendSetElements(nullptr, s), s);
  EXPECT_EQ(SetElementNext(r, s), r);
  Set *t = Single(6);
  EXPECT_EQ(AppendSetElements(r, t), r);
  EXPECT_EQ(SetLength(r), 3);
  EXPECT_EQ(Stream(r), "1..4, 5, 6");
  // Reversal relinks the same nodes, so t, the old tail, becomes the head and r the tail. From
  // here the list must be freed through rev, because r now reaches only itself.
  Set *rev = ReverseSetElements(r);
  EXPECT_EQ(rev, t);
  EXPECT_EQ(Stream(rev), "6, 5, 1..4");
  EXPECT_EQ(NextSet(r), nullptr);
  DestroySetList(rev);
}

TEST_F(SetsTest, OrderSetsTable) {
  struct Case {
    Set *a, *b;
    int want;
    const char *what;
  };
  // Used for both sides of one row, so that row compares a list with itself by pointer; the "equal
  // contents" row uses two separate lists instead.
  Set *same = List({Single(1), Single(2)});
  const Case cases[] = {
      {Single(1), Range(1, 2), -1, "[1] vs [1..2]: single before range"},
      {Single(1), List({Single(1), Single(2)}), -1, "[1] vs [1, 2]: shorter first"},
      {nullptr, Single(1), 1, "NULL vs [1]: NULL after"},
      {nullptr, nullptr, 0, "NULL vs NULL"},
      {same, same, 0, "the same list"},
      {List({Single(1), Single(2)}), List({Single(1), Single(2)}), 0, "equal contents"},
      {Single(1), Single(2), -1, "[1] vs [2]"},
      {Range(1, 2), Range(1, 3), -1, "[1..2] vs [1..3]: upper bounds"},
      {Range(0, 9), Range(1, 2), -1, "[0..9] vs [1..2]: lower bounds first"},
      {Range(1, 2), Range(1, 2), 0, "equal ranges"},
      {List({Range(1, 2), Single(5)}), List({Single(1), Range(2, 3)}), 1,
       "range after single at the first node"},
      {List({Single(1), Single(5)}), List({Single(1), Range(2, 3)}), -1,
       "single before range at the second node"},
      {CreateSingleSet(Var("a")), CreateSingleSet(Var("b")), -1, "[a] vs [b]"},
      {CreateSingleSet(NewTrueTerm()), CreateSingleSet(NewAnyTerm()), -1,
       "[TRUE] vs [ANY]"},
      {CreateSingleSet(nullptr), Single(1), 1, "an empty element sorts after"},
  };
  // The results are checked as exactly -1, 0 or 1, not just by sign, and swapping the arguments
  // must negate them. A null list therefore sorts last from either side.
  for (const Case &c : cases) {
    EXPECT_EQ(OrderSets(c.a, c.b), c.want) << c.what;
    EXPECT_EQ(OrderSets(c.b, c.a), -c.want) << c.what << " (reversed)";
  }
  for (const Case &c : cases) {
    // Rows whose two sides are the same pointer are destroyed once; without this test the shared
    // list would be freed twice.
    if (c.a != c.b) DestroySetList(c.b);
    DestroySetList(c.a);
  }
}

TEST_F(SetsTest, CopiesAreDeepAndIndependent) {
  EXPECT_EQ(CopySetNode(nullptr), nullptr);
  EXPECT_EQ(CopySetList(nullptr), nullptr);
  // The pool counts are used as differences, so elements held elsewhere do not disturb them. The
  // source adds 2 set nodes and 5 expression terms: three for i+1, one for n and one for 5.
  const int sets0 = InUse(sets_pool_report);
  const int terms0 = InUse(exprs_pool_report);
  Set *src =
      List({CreateRangeSet(Seq({Var("i"), Int(1), NewOperatorTerm(e_plus)}), Var("n")),
            Single(5)});
  src->references = 3;  // counts are not copied
  const int sets1 = InUse(sets_pool_report);
  const int terms1 = InUse(exprs_pool_report);

  // Copying a node leaves out its successor: the copy has a null next pointer, a count of 1 and
  // expressions of its own.
  Set *node = CopySetNode(src);
  EXPECT_EQ(NextSet(node), nullptr);
  EXPECT_EQ(node->references, 1);
  EXPECT_EQ(Stream(node), "i 1 +..n");
  EXPECT_NE(GetLowerExpr(node), GetLowerExpr(src));
  EXPECT_NE(GetUpperExpr(node), GetUpperExpr(src));
  // Frees the node together with its expressions. This must come before the list copy is measured,
  // because the differences below start from sets1 and terms1.
  DestroySetNode(node);

  Set *copy = CopySetList(src);
  // The copy must add as much as the source did: 2 nodes here, and 5 terms on the next line.
  EXPECT_EQ(InUse(sets_pool_report) - sets1, sets1 - sets0);
  EXPECT_EQ(InUse(exprs_pool_report) - terms1, terms1 - terms0);
  EXPECT_EQ(OrderSets(src, copy), 0);
  EXPECT_EQ(copy->references, 1);
  EXPECT_EQ(NextSet(copy)->references, 1);
  DestroySetList(src);  // whatever the count
  // One list of the two is left, so the count is back to what it was with the source alone.
  EXPECT_EQ(InUse(sets_pool_report), sets1);
  // New sets may land in the memory the source gave back. If the copy still pointed there, its
  // text below would change.
  Set *scribble = List({Range(7, 8), CreateSingleSet(Var("zz"))});
  EXPECT_EQ(Stream(copy), "i 1 +..n, 5");
  DestroySetList(scribble);
  DestroySetList(copy);
  EXPECT_EQ(InUse(sets_pool_report), sets0);
  EXPECT_EQ(InUse(exprs_pool_report), terms0);
}

TEST_F(SetsTest, ReleaseSetListFreesWithTheLastReference) {
  const int sets0 = InUse(sets_pool_report);
  const int terms0 = InUse(exprs_pool_report);
  Set *list = List({Range(1, 3), Single(5)});
  EXPECT_EQ(CopySetByReference(nullptr), nullptr);
  // Sharing returns the same pointer and raises the count of the first node; no node or expression
  // is created.
  Set *shared = CopySetByReference(list);
  EXPECT_EQ(shared, list);
  EXPECT_EQ(list->references, 2);
  EXPECT_EQ(NextSet(list)->references, 1);  // only the first node counts

  ReleaseSetList(list);  // frees nothing
  EXPECT_EQ(list->references, 1);
  EXPECT_EQ(InUse(sets_pool_report), sets0 + 2);
  EXPECT_EQ(InUse(exprs_pool_report), terms0 + 3);
  EXPECT_EQ(Stream(shared), "1..3, 5");

  ReleaseSetList(shared);  // the whole list with its expressions
  EXPECT_EQ(InUse(sets_pool_report), sets0);
  EXPECT_EQ(InUse(exprs_pool_report), terms0);
}

TEST_F(SetsTest, ReleaseSetNodeAndFreeSetNodeOnly) {
  const int sets0 = InUse(sets_pool_report);
  const int terms0 = InUse(exprs_pool_report);
  // One pointer now stands for two references, so the first release only lowers the count to 1 and
  // the second frees the node and both bounds.
  Set *node = CopySetByReference(Range(1, 2));
  ReleaseSetNode(node);
  EXPECT_EQ(InUse(sets_pool_report), sets0 + 1);
  EXPECT_EQ(Stream(node), "1..2");
  ReleaseSetNode(node);
  EXPECT_EQ(InUse(sets_pool_report), sets0);
  EXPECT_EQ(InUse(exprs_pool_report), terms0);

  // The caller takes the expression over before the node goes back.
  Set *single = Single(9);
  Expr *kept = GetSingleExpr(single);
  // Only the node returns to the pool. Its expression stays alive, which is why one term more than
  // at the start is counted below, until DestroyExprList takes it.
  FreeSetNodeOnly(single);
  FreeSetNodeOnly(nullptr);
  DestroySetNode(nullptr);
  DestroySetList(nullptr);
  EXPECT_EQ(InUse(sets_pool_report), sets0);
  EXPECT_EQ(InUse(exprs_pool_report), terms0 + 1);
  Set *other = Single(10);  // reuses the freed node
  EXPECT_EQ(ExprIValue(kept), 9);
  DestroyExprList(kept);
  DestroySetList(other);
  EXPECT_EQ(InUse(exprs_pool_report), terms0);
}

TEST_F(SetsTest, PoolReportAndLifeCycle) {
  ::testing::internal::CaptureStderr();
  sets_pool_report();
  std::string text = ::testing::internal::GetCapturedStderr();
  // A search with rfind at position 0 is a prefix test: only the heading is fixed, and the figures
  // after it may vary.
  EXPECT_EQ(text.rfind("SetsPool pool_store_t statistics:\nSUMMARY:\n", 0), 0u) << text;
  // No set may be alive at this point, since the pool's memory goes with it. Afterwards the report
  // must still work and say that the pool is empty.
  sets_destroy_pool();
  ::testing::internal::CaptureStderr();
  sets_pool_report();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "SetsPool is empty\n");
  // Destroying a pool that is already gone must do no harm. The init call after it is needed so
  // that later tests find a pool again.
  sets_destroy_pool();
  sets_init_pool();
  Set *s = Single(1);
  // An absolute count is possible here because the pool has just been created and holds nothing
  // else.
  EXPECT_EQ(InUse(sets_pool_report), 1);
  DestroySetList(s);
}

TEST_F(SetsTest, SecondPoolInitIsFatal) {
  // The pool exists already, so this one call is the second. EXPECT_EXIT runs it in a child
  // process, and the pool of the test program stays usable.
  EXPECT_EXIT(sets_init_pool(), ::testing::ExitedWithCode(2),
              "ERROR: sets_init_pool called twice.");
}

}  // namespace
