// Names and variable lists: construction, queries, copies, the orderings,
// both text forms of the writers, and the shared comparison callbacks.
// Subscripts are real set lists of integer, name and symbol expressions.
#include "compiler/name.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/cmpfunc.h"
#include "compiler/dimen.h"
#include "compiler/expr.h"
#include "compiler/sets.h"
#include "compiler/symtab.h"
#include "tests/support/capture.h"
#include "tests/support/start_up.h"
#include "utilities/list.h"

namespace {

using tlm_test::Capture;

// One-term expression of an element bound: digits give an integer, 'x' a
// symbol, anything else a name.
struct Expr *Bound(const std::string &t) {
  // Only the first character decides the kind, so a text such as "-5" would become a name and not
  // an integer.
  if (t[0] >= '0' && t[0] <= '9') return CreateIntExpr(std::stoi(t));
  // The quotes are cut off before the symbol is made: "'recycle'" has 9 characters, and substr(1,
  // 7) leaves recycle.
  if (t[0] == '\'') return NewSymbolTerm(AddSymbol(t.substr(1, t.size() - 2).c_str()));
  return NewNameTerm(CreateIdName(AddSymbol(t.c_str()), NAME_IS_IDENTIFIER));
}

// A set list of elements such as "1..3", "5", "i".
struct Set *MakeSet(const std::vector<std::string> &elements) {
  struct Set *list = nullptr;
  for (const std::string &e : elements) {
    // For "1..3" the dots are found at 1, so the lower bound is substr(0, 1), "1", and the upper
    // bound is substr(3), "3". Without dots the whole text is a single element.
    size_t dots = e.find("..");
    struct Set *node =
        dots == std::string::npos
            ? CreateSingleSet(Bound(e))
            : CreateRangeSet(Bound(e.substr(0, dots)), Bound(e.substr(dots + 2)));
    // The list starts out null, so the returned head must be stored or the first node would be
    // lost.
    list = AppendSetElements(list, node);
  }
  return list;
}

// Builds a name from parts: "[...]" parts are subscripts whose elements
// are separated by "|", anything else an identifier.
struct Name *N(std::vector<std::string> parts) {
  struct Name *name = nullptr;
  for (const std::string &p : parts) {
    struct Name *node;
    if (!p.empty() && p[0] == '[') {
      std::vector<std::string> elements;
      std::string inner = p.substr(1, p.size() - 2);
      size_t start = 0;
      // Each pass takes the text up to the next bar. For "1..3|5" the bar is at 4, "1..3" is
      // stored and start becomes 5; the search then fails and the rest, "5", is added after the
      // loop. With no bar the loop body does not run and the whole text is one element.
      for (size_t bar; (bar = inner.find('|', start)) != std::string::npos;
           start = bar + 1) {
        elements.push_back(inner.substr(start, bar - start));
      }
      elements.push_back(inner.substr(start));
      // One bracketed part makes one node however many elements it holds: "[1|2]" is a single node
      // with two elements, while "[1]", "[2]" are two nodes.
      node = CreateSetName(MakeSet(elements));
    } else {
      node = CreateIdName(AddSymbol(p.c_str()), NAME_IS_IDENTIFIER);
    }
    name = AppendName(name, node);
  }
  return name;
}

// Gives the text of the FILE-based writer, where the elements of a subscript are separated by a
// comma and a space. A null name is allowed and gives an empty text.
std::string StreamText(const struct Name *n) {
  return Capture([n](FILE *f) { WriteName(f, n); });
}

// Gives the text of the string-based writer. The buffer it returns belongs to the caller, so it is
// copied and freed here. The copy needs a non-null pointer, which the writer returns even for a
// null name.
std::string StringText(const struct Name *n) {
  char *text = WriteNameString(n);
  std::string out(text);
  free(text);
  return out;
}

// Hands the names over to the new list in the given order. Callers keep no pointers to them and
// release everything through FreeVariableList.
struct VariableList *VL(std::vector<struct Name *> names) {
  struct VariableList *list = nullptr;
  for (struct Name *n : names) list = AppendVariableList(list, NewVariableListNode(n));
  return list;
}

class NameTest : public ::testing::Test {};

TEST_F(NameTest, ConstructionAndLinking) {
  Symbol a = AddSymbol("a");
  // 0x19 is binary 11001. Dropping the fifth bit leaves 1001, which is 9.
  struct Name *n = CreateIdName(a, 0x19);
  EXPECT_EQ(NameBits(n), 9u);  // only the low 4 bits are kept
  EXPECT_TRUE(NameId(n));
  EXPECT_TRUE(NameAuto(n));
  EXPECT_EQ(NameIdPtr(n), a);
  EXPECT_EQ(NextName(n), nullptr);
  DestroyName(n);

  struct Set *s = MakeSet({"1"});
  struct Name *sub = CreateSetName(s);
  EXPECT_FALSE(NameId(sub));
  EXPECT_EQ(NameBits(sub), 0u);
  // The node holds the very set it was given and no copy, and the test destroys only the name
  // afterwards.
  EXPECT_EQ(NameSetPtr(sub), s);
  DestroyName(sub);

  // Built back to front and reversed, as the parser does.
  struct Name *c = N({"c"});
  struct Name *b = N({"[i]"});
  struct Name *first = N({"x"});
  LinkNames(c, b);
  LinkNames(b, first);
  // The two links made the chain c, [i], x with c at its head. Reversal relinks the same nodes and
  // returns the former tail, so forward has to replace c as the handle on the chain.
  struct Name *forward = ReverseNameNodes(c);
  EXPECT_EQ(forward, first);
  EXPECT_EQ(StreamText(forward), "x[i].c");
  EXPECT_EQ(ReverseNameNodes(nullptr), nullptr);
  struct Name *extra = N({"d"});
  // Appending to null returns the new node as the head; appending to an existing chain returns the
  // old head. This is what lets N start from null and reassign on each pass.
  EXPECT_EQ(AppendName(nullptr, extra), extra);
  EXPECT_EQ(AppendName(forward, extra), forward);
  EXPECT_EQ(StreamText(forward), "x[i].c.d");
  // The appended node d is now part of this chain, so it must not be destroyed on its own.
  DestroyName(forward);
}

TEST_F(NameTest, Queries) {
  struct Case {
    std::vector<std::string> parts;
    int length;
    const char *simple;   // SimpleNameIdPtr text, or NULL
    const char *next_id;  // NextIdentifierNode's symbol, or NULL
    int has_dot;
  };
  // A name is simple just when it is one identifier node. The search for the next identifier
  // leaves out the first node and steps over subscripts, so a[1][2].b finds b in the fourth node.
  // In these rows a dot is reported exactly where such a later identifier exists.
  const Case cases[] = {
      {{"a"}, 1, "a", nullptr, 0},
      {{"a", "b"}, 2, nullptr, "b", 1},
      {{"a", "[1]"}, 2, nullptr, nullptr, 0},
      {{"[1]"}, 1, nullptr, nullptr, 0},
      {{"[1]", "b"}, 2, nullptr, "b", 1},
      {{"a", "[1]", "[2]", "b"}, 4, nullptr, "b", 1},
      {{"a", "[i]", "b", "c"}, 4, nullptr, "b", 1},
      {{"a", "[i|j]"}, 2, nullptr, nullptr, 0},
  };
  for (const Case &c : cases) {
    struct Name *n = N(c.parts);
    std::string what = StreamText(n);
    EXPECT_EQ(NameLength(n), c.length) << what;
    // Symbols are compared as pointers. This works because AddSymbol returns the same pointer
    // whenever it is given the same text.
    EXPECT_EQ(SimpleNameIdPtr(n), c.simple ? AddSymbol(c.simple) : nullptr) << what;
    struct Name *next = NextIdentifierNode(n);
    if (c.next_id == nullptr) {
      EXPECT_EQ(next, nullptr) << what;
    } else {
      // The assertion must end the test on null, since the next check reads the node.
      ASSERT_NE(next, nullptr) << what;
      EXPECT_EQ(NameIdPtr(next), AddSymbol(c.next_id)) << what;
    }
    EXPECT_EQ(NameHasDot(n), c.has_dot) << what;
    DestroyName(n);
  }
  EXPECT_EQ(NameLength(nullptr), 0);
  EXPECT_EQ(SimpleNameIdPtr(nullptr), nullptr);
  EXPECT_EQ(NextIdentifierNode(nullptr), nullptr);
  EXPECT_EQ(NameHasDot(nullptr), 0);
}

TEST_F(NameTest, CompareNamesOrdering) {
  // Each row: a, b, expected CompareNames(a, b); the reverse is checked too.
  struct Case {
    std::vector<std::string> a, b;
    int expected;
  };
  // The rows show that a name which is the start of another sorts first, that a subscript sorts
  // before an identifier in the same place, and that a subscript with fewer elements precedes a
  // longer one with the same start. Letters go by character code, so "B" comes before "a".
  const Case cases[] = {
      {{"a"}, {"a", "b"}, -1},
      {{"a", "[1]"}, {"a", "b"}, -1},
      {{"a", "[1]"}, {"a", "[2]"}, -1},
      {{"a", "[1]"}, {"a", "[1|2]"}, -1},
      {{"a", "b"}, {"a", "c"}, -1},
      {{"a"}, {"b"}, -1},
      {{"B"}, {"a"}, -1},
      {{"a", "b", "[i]"}, {"a", "b", "[i]"}, 0},
      {{"x", "[1]", "y"}, {"x", "[1]", "y"}, 0},
      {{"[1]"}, {"a"}, -1},
  };
  for (const Case &c : cases) {
    struct Name *a = N(c.a);
    struct Name *b = N(c.b);
    EXPECT_EQ(CompareNames(a, b), c.expected) << StreamText(a) << " vs " << StreamText(b);
    // Swapping the arguments must give the exact negative, so the results are held to -1, 0 and 1
    // and not just to a sign.
    EXPECT_EQ(CompareNames(b, a), -c.expected)
        << StreamText(b) << " vs " << StreamText(a);
    DestroyName(a);
    DestroyName(b);
  }
  struct Name *a = N({"a"});
  // A null name sorts before a real one. Null variable lists go the other way, as
  // OrderVariableListsOrdering checks, so the two functions cannot stand in for each other.
  EXPECT_EQ(CompareNames(nullptr, a), -1);
  EXPECT_EQ(CompareNames(a, nullptr), 1);
  EXPECT_EQ(CompareNames(nullptr, nullptr), 0);
  EXPECT_EQ(CompareNames(a, a), 0);
  DestroyName(a);
}

TEST_F(NameTest, OrderVariableListsOrdering) {
  struct VariableList *a = VL({N({"a"})});
  struct VariableList *ab = VL({N({"a"}), N({"b"})});
  struct VariableList *ac = VL({N({"a"}), N({"c"})});
  // The duplicate has nodes of its own, so the result 0 below must come from comparing contents
  // and not from equal pointers.
  struct VariableList *ab2 = DuplicateVariableList(ab);
  EXPECT_EQ(OrderVariableLists(a, ab), -1);
  EXPECT_EQ(OrderVariableLists(ab, a), 1);
  EXPECT_EQ(OrderVariableLists(ab, ac), -1);
  EXPECT_EQ(OrderVariableLists(ac, ab), 1);
  EXPECT_EQ(OrderVariableLists(ab, ab2), 0);
  EXPECT_EQ(OrderVariableLists(ab, ab), 0);
  // A null list sorts after a real one, although a shorter real list sorts before a longer one
  // that starts the same way.
  EXPECT_EQ(OrderVariableLists(nullptr, a), 1);
  EXPECT_EQ(OrderVariableLists(a, nullptr), -1);
  EXPECT_EQ(OrderVariableLists(nullptr, nullptr), 0);
  FreeVariableList(a);
  FreeVariableList(ab);
  FreeVariableList(ac);
  FreeVariableList(ab2);
}

// The two forms differ only in the separator inside a subscript: ", " in the stream and "," in the
// string. A dot is written before an identifier that follows another node, never before a
// subscript.
TEST_F(NameTest, WriterTextsInBothForms) {
  struct Case {
    std::vector<std::string> parts;
    const char *stream;
    const char *string;
  };
  const Case cases[] = {
      {{"a", "b", "[1..3|5]"}, "a.b[1..3, 5]", "a.b[1..3,5]"},
      {{"a", "[1..3|5]", "b", "[i]"}, "a[1..3, 5].b[i]", "a[1..3,5].b[i]"},
      {{"a", "[1]", "[2]", "b"}, "a[1][2].b", "a[1][2].b"},
      {{"a", "[1|2]"}, "a[1, 2]", "a[1,2]"},
      {{"[1]", "b"}, "[1].b", "[1].b"},
      {{"x"}, "x", "x"},
      {{"flow", "in", "[feed|'recycle']", "T"},
       "flow.in[feed, 'recycle'].T",
       "flow.in[feed,'recycle'].T"},
  };
  for (const Case &c : cases) {
    struct Name *n = N(c.parts);
    EXPECT_EQ(StreamText(n), c.stream);
    EXPECT_EQ(StringText(n), c.string);
    DString ds;
    DStringInit(&ds);
    // The string starts with "<" to show that AppendNameText adds to what is there and does not
    // replace it.
    DStringAppend(&ds, "<", -1);
    AppendNameText(&ds, n);
    EXPECT_EQ(std::string(ds.text), std::string("<") + c.string);
    DStringFree(&ds);
    DestroyName(n);
  }
  EXPECT_EQ(StreamText(nullptr), "");
  EXPECT_EQ(StringText(nullptr), "");

  // Single nodes: no dots.
  struct Name *n = N({"a", "[1..3|5]"});
  // n has two nodes, yet only the first is printed: the node writers do not follow the link to the
  // next one.
  EXPECT_EQ(Capture([n](FILE *f) { PrintNameNode(f, n); }), "a");
  EXPECT_EQ(Capture([n](FILE *f) { PrintNameNode(f, NextName(n)); }), "[1..3, 5]");
  DString ds;
  DStringInit(&ds);
  AppendNameNodeText(&ds, NextName(n));
  EXPECT_STREQ(ds.text, "[1..3,5]");
  DStringFree(&ds);
  DestroyName(n);
}

TEST_F(NameTest, PrintVariableListSeparators) {
  struct VariableList *abc = VL({N({"a"}), N({"b", "[1|2]"}), N({"c", "d"})});
  EXPECT_EQ(Capture([abc](FILE *f) { PrintVariableList(f, abc); }), "a, b[1, 2], c.d");
  EXPECT_EQ(Capture([abc](FILE *f) { PrintVariableListNode(f, abc); }), "a");
  EXPECT_EQ(Capture([](FILE *f) { PrintVariableListNode(f, nullptr); }), "");
  EXPECT_EQ(Capture([](FILE *f) { PrintVariableList(f, nullptr); }), "");
  FreeVariableList(abc);
}

TEST_F(NameTest, CopiesAreIndependent) {
  struct Name *orig = N({"a", "[1..3|5]", "b"});
  struct Name *copy = CopyName(orig);
  EXPECT_NE(copy, orig);
  // The subscript's set is duplicated along with the node, so either name can be destroyed without
  // touching the other.
  EXPECT_NE(NameSetPtr(NextName(copy)), NameSetPtr(NextName(orig)));
  EXPECT_EQ(NameIdPtr(copy), NameIdPtr(orig));  // symbols are shared
  EXPECT_EQ(CompareNames(copy, orig), 0);
  // The original goes first, so that reading the copy afterwards would use freed memory if the two
  // still shared a node or a set.
  DestroyName(orig);
  EXPECT_EQ(StreamText(copy), "a[1..3, 5].b");
  DestroyName(copy);
  EXPECT_EQ(CopyName(nullptr), nullptr);
  DestroyName(nullptr);

  struct VariableList *list = VL({N({"x", "[i]"}), N({"y"})});
  struct VariableList *dup = DuplicateVariableList(list);
  EXPECT_NE(NamePointer(dup), NamePointer(list));
  FreeVariableList(list);
  EXPECT_EQ(Capture([dup](FILE *f) { PrintVariableList(f, dup); }), "x[i], y");
  FreeVariableList(dup);
  EXPECT_EQ(DuplicateVariableList(nullptr), nullptr);
  FreeVariableList(nullptr);
}

TEST_F(NameTest, VariableListLinking) {
  struct VariableList *a = NewVariableListNode(N({"a"}));
  struct VariableList *b = NewVariableListNode(N({"b"}));
  struct VariableList *c = NewVariableListNode(N({"c"}));
  EXPECT_EQ(NextVariableNode(a), nullptr);
  // The setter returns its first argument, the node that was changed. The two calls build c, b, a,
  // which the reversal below turns into a, b, c.
  EXPECT_EQ(SetVariableListNext(c, b), c);
  EXPECT_EQ(SetVariableListNext(b, a), b);
  EXPECT_EQ(VariableListLength(c), 3);
  struct VariableList *forward = ReverseVariableListNodes(c);
  EXPECT_EQ(forward, a);
  EXPECT_EQ(Capture([forward](FILE *f) { PrintVariableList(f, forward); }), "a, b, c");
  EXPECT_EQ(AppendVariableList(nullptr, forward), forward);
  struct VariableList *d = NewVariableListNode(N({"d"}));
  EXPECT_EQ(AppendVariableList(forward, d), forward);
  EXPECT_EQ(VariableListLength(forward), 4);
  EXPECT_EQ(NameIdPtr(NamePointer(NextVariableNode(forward))), AddSymbol("b"));
  EXPECT_EQ(VariableListLength(nullptr), 0);
  EXPECT_EQ(ReverseVariableListNodes(nullptr), nullptr);
  FreeVariableList(forward);
}

TEST_F(NameTest, PoolReportAndSecondInit) {
  testing::internal::CaptureStderr();
  name_pool_report();
  std::string report = testing::internal::GetCapturedStderr();
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the report begins with this text.
  EXPECT_EQ(report.rfind("ListHeadPool ", 0), 0u) << report;
  // The statement runs in a child process, so its exit with code 2 does not end the test run. It
  // relies on a pool that already exists; without one the call would simply make it.
  EXPECT_EXIT(name_init_pool(), testing::ExitedWithCode(2),
              "ERROR: name_init_pool called twice.");
}

TEST(NamePool, DestroyAndReportWithoutPool) {
  name_destroy_pool();
  name_destroy_pool();  // nothing to do when there is no pool
  testing::internal::CaptureStderr();
  name_pool_report();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ListHeadPool is empty\n");
  // The pool must be made again here, both for the name created below and for tests that run later
  // in the same process.
  name_init_pool();
  struct Name *n = CreateIdName(AddSymbol("again"), NAME_IS_IDENTIFIER);
  EXPECT_STREQ(NameIdPtr(n), "again");
  DestroyName(n);
}

// These callbacks return an order as negative, zero or positive. The pointer callbacks and
// CmpIntIndex are held to -1, 0 and 1, while for the text callbacks only the sign is checked.
TEST(CompareCallbacks, SymbolsPointersAndArrayKeys) {
  Symbol a = AddSymbol("alpha");
  Symbol b = AddSymbol("beta");
  std::string copy = "alpha";
  EXPECT_EQ(CmpSymbols(a, a), 0);
  EXPECT_LT(CmpSymbols(a, b), 0);
  EXPECT_GT(CmpSymbols(b, a), 0);
  EXPECT_EQ(CmpSymbols(a, copy.c_str()), 0);  // texts compared when pointers differ

  // Two elements of one array have a defined address order, so cells[0] is sure to compare below
  // cells[1].
  int cells[2];
  for (auto cmp : {ComparePtrs, CmpParents, CmpRelations, CmpLogRelations, CmpWhens}) {
    EXPECT_EQ(cmp(&cells[0], &cells[1]), -1);
    EXPECT_EQ(cmp(&cells[1], &cells[0]), 1);
    EXPECT_EQ(cmp(&cells[0], &cells[0]), 0);
    EXPECT_EQ(cmp(nullptr, &cells[0]), -1);
  }

  ArrayChild i1{nullptr, {}};
  ArrayChild i2{nullptr, {}};
  // A negative index shows that the comparison is signed: as unsigned numbers, -5 would rank above
  // 3.
  i1.name.index = -5;
  i2.name.index = 3;
  EXPECT_EQ(CmpIntIndex(&i1, &i2), -1);
  EXPECT_EQ(CmpIntIndex(&i2, &i1), 1);
  EXPECT_EQ(CmpIntIndex(&i1, &i1), 0);
  // Two separate children with equal indices must compare as equal, so the key counts and not the
  // address.
  i2.name.index = -5;
  EXPECT_EQ(CmpIntIndex(&i1, &i2), 0);
  ArrayChild s1{nullptr, {}};
  ArrayChild s2{nullptr, {}};
  s1.name.str = a;
  s2.name.str = b;
  EXPECT_LT(CmpStrIndex(&s1, &s2), 0);
  EXPECT_GT(CmpStrIndex(&s2, &s1), 0);
  EXPECT_EQ(CmpStrIndex(&s1, &s1), 0);

  // They serve the list operations directly.
  gl_list_t list = gl_create(4);
  for (const char *t : {"delta", "alpha", "gamma", "beta"})
    gl_append(list, (void *)AddSymbol(t));
  gl_sort(list, CmpSymbols);
  EXPECT_STREQ(static_cast<const char *>(gl_fetch(list, 1)), "alpha");
  EXPECT_STREQ(static_cast<const char *>(gl_fetch(list, 4)), "gamma");
  // Positions count from 1. The sorted order is alpha, beta, delta, gamma, which puts delta at 3.
  EXPECT_EQ(gl_search(list, AddSymbol("delta"), CmpSymbols), 3u);
  gl_destroy(list);
}

}  // namespace
