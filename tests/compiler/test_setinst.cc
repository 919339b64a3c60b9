// Set values: sorted inserts, appends, the set algebra with sets of
// undetermined kind and sets without a list, comparison and the text form.
#include "compiler/setinst.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/symtab.h"
#include "tests/support/capture.h"
#include "tests/support/start_up.h"
#include "utilities/list.h"

namespace {

// WriteInstSet writes to a stream, so its output is captured and returned as a string that can be
// compared.
std::string Text(const SetInstValue *s) {
  return tlm_test::Capture([&](FILE *f) { WriteInstSet(f, s); });
}

/* Kind, whether there is a list, and the text: "0+[1,2]", "1-[]", "2-[]". */
std::string Describe(const SetInstValue *s) {
  // The text alone is "[]" for a set of undetermined kind, for one without a list and for one with
  // an empty list. The number and the sign in front tell these apart.
  return std::to_string(KindOfSet(s)) + (s->elements != nullptr ? "+" : "-") + Text(s);
}

// Builds through InsertInteger, so the members end up sorted and without duplicates whatever order
// is given. With no members the kind stays undetermined. The caller has to destroy the set.
SetInstValue *Ints(std::initializer_list<long> members) {
  SetInstValue *s = CreateEmptySet();
  for (long n : members) InsertInteger(s, n);
  return s;
}

SetInstValue *Syms(std::initializer_list<const char *> members) {
  SetInstValue *s = CreateEmptySet();
  for (const char *m : members) InsertString(s, AddSymbol(m));
  return s;
}

/* An integer or symbol set whose kind is known but that has no list. */
SetInstValue *NoList(SetInstValueKind kind) {
  SetInstValue *s = CreateEmptySet();
  // Written straight into the struct, because an insert would fix the kind but create a list as
  // well.
  s->kind = kind;
  return s;
}

/* An integer set with an empty list. */
SetInstValue *EmptyList() {
  // The one insert is there to create the list and fix the kind; resetting the list then removes
  // the member and leaves both in place.
  SetInstValue *s = Ints({4});
  gl_reset(s->elements);
  return s;
}

TEST(SetValues, TextForms) {
  SetInstValue *ints = Ints({2, 1});
  SetInstValue *syms = Syms({"b", "a"});
  SetInstValue *empty = CreateEmptySet();
  SetInstValue *negative = Ints({7, -3, LONG_MIN});
  SetInstValue *bare = NoList(integer_set);
  SetInstValue *cleared = EmptyList();
  EXPECT_EQ(Text(ints), "[1,2]");
  EXPECT_EQ(Text(syms), "['a','b']");
  EXPECT_EQ(Text(empty), "[]");
  EXPECT_EQ(Text(negative), "[" + std::to_string(LONG_MIN) + ",-3,7]");
  EXPECT_EQ(Text(bare), "[]");
  EXPECT_EQ(Text(cleared), "[]");
  WriteInstSet(nullptr, ints);  // nothing, no crash
  for (SetInstValue *s : {ints, syms, empty, negative, bare, cleared}) DestroySet(s);
}

TEST(SetValues, SortedInsertsDropDuplicates) {
  // Twelve inserts leave seven members. The extreme values matter because a comparison that
  // subtracts one long from another would overflow with LONG_MIN and LONG_MAX.
  SetInstValue *s = Ints({3, 1, 2, 2, 3, 1, -5, 0, -5, LONG_MAX, LONG_MIN, LONG_MAX});
  EXPECT_EQ(Cardinality(s), 7u);
  std::vector<long> got;
  // Members are fetched by position counted from 1, so the last valid position equals the
  // cardinality.
  for (unsigned long k = 1; k <= Cardinality(s); k++) got.push_back(FetchIntMember(s, k));
  EXPECT_EQ(got, (std::vector<long>{LONG_MIN, -5, 0, 1, 2, 3, LONG_MAX}));
  for (long n : {LONG_MIN, -5L, 0L, 3L, LONG_MAX}) EXPECT_TRUE(IntMember(n, s)) << n;
  // The absent values lie right beside members, where a search that stops one place off would give
  // a wrong answer.
  for (long n : {-4L, 4L, LONG_MAX - 1}) EXPECT_FALSE(IntMember(n, s)) << n;

  SetInstValue *t = Syms({"b", "a", "c", "a", "B", "b"});
  EXPECT_EQ(Text(t), "['B','a','b','c']");  // byte order: capitals first
  EXPECT_TRUE(StrMember(AddSymbol("a"), t));
  EXPECT_FALSE(StrMember(AddSymbol("d"), t));
  // Adding the same text a second time gives an equal Symbol, which is what this comparison and
  // the membership tests rely on.
  EXPECT_EQ(FetchStrMember(t, 2), AddSymbol("a"));
  EXPECT_FALSE(IntMember(1, t));  // wrong kind: not a member
  EXPECT_FALSE(StrMember(AddSymbol("a"), s));
  SetInstValue *e = CreateEmptySet();
  EXPECT_FALSE(IntMember(0, e));
  EXPECT_EQ(Cardinality(e), 0u);
  for (SetInstValue *x : {s, t, e}) DestroySet(x);
}

TEST(SetValues, FirstInsertFixesTheKindAndTheOtherKindIsFatal) {
  SetInstValue *s = CreateEmptySet();
  EXPECT_EQ(KindOfSet(s), empty_set);
  InsertInteger(s, 4);
  EXPECT_EQ(KindOfSet(s), integer_set);
  // EXPECT_DEATH runs its statement in a child process. The set in this process keeps its kind and
  // members and can be used again in the next check.
  EXPECT_DEATH(InsertString(s, AddSymbol("x")),
               "String set routine InsertString called with integer set argument");
  EXPECT_DEATH(AppendStringElement(s, AddSymbol("x")),
               "String set routine AppendStringElement called with integer set argument");
  SetInstValue *t = Syms({"x"});
  EXPECT_DEATH(InsertInteger(t, 1),
               "Integer set routine InsertInteger called with string set argument");
  SetInstValue *a = Ints({1, 2});
  EXPECT_DEATH(DestroySet(SetUnion(a, t)), "SetUnion");
  for (SetInstValue *x : {s, t, a}) DestroySet(x);
}

// An append neither sorts nor drops duplicates, so the second 5 stays. Lookups must still find
// each member, though the list is not in order.
TEST(SetValues, AppendsKeepTheGivenOrderAndStaySearchable) {
  SetInstValue *s = CreateEmptySet();
  for (long n : {5L, 1L, 5L, -2L}) AppendIntegerElement(s, n);
  EXPECT_EQ(Describe(s), "0+[5,1,5,-2]");
  for (long n : {5L, 1L, -2L}) EXPECT_TRUE(IntMember(n, s)) << n;
  EXPECT_FALSE(IntMember(0, s));
  InsertInteger(s, 1);  // already there: unchanged
  EXPECT_EQ(Text(s), "[5,1,5,-2]");

  // The algebra reads an out-of-order set in the set's order.
  SetInstValue *odd = Ints({1, 3}), *sub = Ints({-2, 5});
  // s holds 5, 1, 5, -2 and odd holds 1, 3. The results come out sorted and with the 5 only once,
  // while s itself must keep its given order, as the check on its text after the operations shows.
  SetInstValue *u = SetUnion(s, odd), *i = SetIntersection(odd, s),
               *d = SetDifference(s, odd);
  EXPECT_EQ(Text(u), "[-2,1,3,5]");
  EXPECT_EQ(Text(i), "[1]");
  EXPECT_EQ(Text(d), "[-2,5]");
  EXPECT_TRUE(Subset(sub, s));
  EXPECT_TRUE(Subset(s, u));
  EXPECT_EQ(Text(s), "[5,1,5,-2]");
  for (SetInstValue *x : {odd, sub, u, i, d}) DestroySet(x);

  SetInstValue *t = CreateEmptySet();
  for (const char *m : {"a", "c", "d"}) AppendStringElement(t, AddSymbol(m));
  EXPECT_TRUE(StrMember(AddSymbol("c"), t));
  // The appends happened to be in ascending order, so b can be put between a and c as in a set
  // built by inserts.
  InsertString(t, AddSymbol("b"));  // ordered appends leave a sorted set
  EXPECT_EQ(Text(t), "['a','b','c','d']");
  DestroySet(s);
  DestroySet(t);
}

// Operands for the algebra table. The digits in a name are the members, so k135 is {1,3,5}; the
// first three shapes are the different ways for a set to have none.
enum Shape { kEmptyKind, kIntNoList, kIntEmptyList, k12, k123, k2, k234, k135, k236 };

// Gives a new set on each call, which the caller must destroy.
SetInstValue *Make(Shape shape) {
  switch (shape) {
    case kEmptyKind:
      return CreateEmptySet();
    case kIntNoList:
      return NoList(integer_set);
    case kIntEmptyList:
      return EmptyList();
    case k12:
      return Ints({1, 2});
    case k123:
      return Ints({1, 2, 3});
    case k2:
      return Ints({2});
    case k234:
      return Ints({2, 3, 4});
    case k135:
      return Ints({1, 3, 5});
    case k236:
      return Ints({2, 3, 6});
  }
  return nullptr;
}

// The rows pin down kind and list as well as members. A union with a set of undetermined kind
// takes the kind of the other operand, an intersection with one is undetermined itself, and a
// difference keeps the kind of its first operand. Whether an empty result has a list depends on
// the operands: {1,3,5} and {2} intersect to "0+[]", but two empty lists to "0-[]".
TEST(SetValues, AlgebraOverEveryOperandShape) {
  typedef SetInstValue *(*Op)(const SetInstValue *, const SetInstValue *);
  struct Case {
    const char *name;
    Op op;
    Shape s, t;
    const char *expected;  // as Describe writes it
  } cases[] = {
      {"union", SetUnion, kEmptyKind, k12, "0+[1,2]"},
      {"union", SetUnion, k12, kEmptyKind, "0+[1,2]"},
      {"union", SetUnion, kEmptyKind, kEmptyKind, "2-[]"},
      {"union", SetUnion, kIntNoList, k12, "0+[1,2]"},
      {"union", SetUnion, kIntNoList, kIntNoList, "0-[]"},
      {"union", SetUnion, k12, kIntNoList, "0+[1,2]"},
      {"union", SetUnion, kIntEmptyList, k12, "0+[1,2]"},
      {"union", SetUnion, k135, k236, "0+[1,2,3,5,6]"},
      {"union", SetUnion, k123, k123, "0+[1,2,3]"},
      {"intersection", SetIntersection, kEmptyKind, k12, "2-[]"},
      {"intersection", SetIntersection, k12, kEmptyKind, "2-[]"},
      {"intersection", SetIntersection, kIntNoList, k12, "0-[]"},
      {"intersection", SetIntersection, k12, kIntNoList, "0-[]"},
      {"intersection", SetIntersection, kIntEmptyList, kIntEmptyList, "0-[]"},
      {"intersection", SetIntersection, kIntEmptyList, k12, "0+[]"},
      {"intersection", SetIntersection, k123, k234, "0+[2,3]"},
      {"intersection", SetIntersection, k135, k2, "0+[]"},
      {"difference", SetDifference, k123, k2, "0+[1,3]"},
      {"difference", SetDifference, k123, kEmptyKind, "0+[1,2,3]"},
      {"difference", SetDifference, kEmptyKind, k123, "2-[]"},
      {"difference", SetDifference, kIntNoList, k123, "0-[]"},
      {"difference", SetDifference, k123, kIntNoList, "0+[1,2,3]"},
      {"difference", SetDifference, k123, kIntEmptyList, "0+[1,2,3]"},
      {"difference", SetDifference, k123, k234, "0+[1]"},
      {"difference", SetDifference, k236, k135, "0+[2,6]"},
      {"difference", SetDifference, k2, k123, "0+[]"},
  };
  for (const Case &c : cases) {
    SetInstValue *s = Make(c.s), *t = Make(c.t);
    // Recorded before the operation, both to prove the operands unchanged and to describe them in
    // a failure.
    std::string before_s = Describe(s), before_t = Describe(t);
    SetInstValue *r = c.op(s, t);
    EXPECT_EQ(Describe(r), c.expected)
        << c.name << " of " << before_s << " and " << before_t;
    // The result must be a new set even when it equals an operand, because all three are destroyed
    // at the end of the row.
    EXPECT_NE(r, s);
    EXPECT_NE(r, t);
    EXPECT_EQ(Describe(s), before_s) << c.name;  // operands unchanged
    EXPECT_EQ(Describe(t), before_t) << c.name;
    if (r->elements != nullptr && Cardinality(r) > 0) {
      // A list shared with an operand would be changed or released through either set. The check
      // is confined to results that have members.
      EXPECT_NE(r->elements, s->elements);
      EXPECT_NE(r->elements, t->elements);
      // Looks up the member in the last position, which a search can find only if the result's
      // list is in a state it can work on.
      EXPECT_TRUE(IntMember(FetchIntMember(r, Cardinality(r)), r));  // sorted, searchable
    }
    for (SetInstValue *x : {s, t, r}) DestroySet(x);
  }
}

TEST(SetValues, SymbolAlgebra) {
  SetInstValue *s = Syms({"a", "c", "e"}), *t = Syms({"b", "c"});
  SetInstValue *u = SetUnion(s, t), *i = SetIntersection(s, t), *d = SetDifference(s, t);
  EXPECT_EQ(Describe(u), "1+['a','b','c','e']");
  EXPECT_EQ(Describe(i), "1+['c']");
  EXPECT_EQ(Describe(d), "1+['a','e']");
  EXPECT_TRUE(StrMember(AddSymbol("e"), u));
  for (SetInstValue *x : {s, t, u, i, d}) DestroySet(x);
}

TEST(SetValues, CopyEqualityAndOrdering) {
  SetInstValue *a = Ints({1, 2}), *b = Ints({2, 1}), *c = Ints({1, 3});
  SetInstValue *copy = CopySet(a);
  // The copy has a list of its own, so changing or destroying one set leaves the other alone.
  EXPECT_NE(copy->elements, a->elements);
  EXPECT_TRUE(SetsEqual(a, b));
  EXPECT_TRUE(SetsEqual(a, copy));
  EXPECT_FALSE(SetsEqual(a, c));
  SetInstValue *bare = NoList(integer_set), *cleared = EmptyList(), *e = CreateEmptySet();
  SetInstValue *sym_bare = NoList(string_set);
  EXPECT_TRUE(SetsEqual(bare, cleared));  // a missing list equals an empty one
  // Two sets without members still differ if their kinds differ; only within one kind does the
  // missing list make no difference.
  EXPECT_FALSE(SetsEqual(bare, sym_bare));
  EXPECT_FALSE(SetsEqual(bare, e));
  SetInstValue *ordered = CreateEmptySet();
  AppendIntegerElement(ordered, 2);
  AppendIntegerElement(ordered, 1);
  EXPECT_FALSE(SetsEqual(a, ordered));  // same members, other order
  SetInstValue *bare_copy = CopySet(bare);
  EXPECT_EQ(Describe(bare_copy), "0-[]");

  SetInstValue *minus = Ints({-1}), *one = Ints({1}), *sym = Syms({"a"});
  SetInstValue *syms2 = Syms({"a", "b"}), *symb = Syms({"b"});
  // Expected order of each pair. A null pointer comes before any set, then undetermined kind, then
  // symbols, then integers. Within a kind, a set that continues another comes first: [1,2] before
  // [1], and [1] before a set with no members.
  struct Case {
    const SetInstValue *s, *t;
    int sign;
  } cases[] = {
      {a, a, 0},        {a, b, 0},       {nullptr, a, -1}, {a, nullptr, 1},
      {e, a, -1},       {a, e, 1},       {sym, a, -1},     {a, sym, 1},
      {e, sym, -1},     {a, one, -1},    {one, a, 1},      {bare, one, 1},
      {c, a, -1},       {a, c, 1},       {minus, one, -1}, {one, minus, 1},
      {syms2, sym, -1}, {sym, symb, -1}, {symb, sym, 1},   {bare, cleared, 0},
  };
  for (const Case &k : cases) {
    int got = CmpSetInstVal(k.s, k.t);
    // Reduces the result to -1, 0 or 1, since only its sign is compared and not its size.
    EXPECT_EQ((got > 0) - (got < 0), k.sign) << Text(k.s) << " vs " << Text(k.t);
  }
  for (SetInstValue *x : {a, b, c, copy, bare, cleared, e, sym_bare, ordered, bare_copy,
                          minus, one, sym, syms2, symb}) {
    DestroySet(x);
  }
}

// SetIterate is given a plain function without a context argument, so the sum has to live in a
// global that the test resets before use.
int g_sum = 0;
void SumElement(void *element) {
  // An integer member is held in the element pointer itself, so the pointer's value is converted
  // back and nothing is dereferenced.
  g_sum += static_cast<int>(reinterpret_cast<intptr_t>(element));
}

TEST(SetValues, RangesEmptinessSubsetsAndIteration) {
  SetInstValue *s = CreateEmptySet();
  InsertIntegerRange(s, 3, 1);  // nothing, but the kind is fixed
  EXPECT_EQ(Describe(s), "0+[]");
  InsertIntegerRange(s, 2, 4);
  // The two ranges overlap in 2 and 3. Only 1 is new, so the result is 1 to 4 without repeats.
  InsertIntegerRange(s, 1, 3);
  EXPECT_EQ(Text(s), "[1,2,3,4]");
  SetInstValue *top = CreateEmptySet();
  InsertIntegerRange(top, LONG_MAX - 1, LONG_MAX);  // ends without wrapping
  EXPECT_EQ(Cardinality(top), 2u);

  SetInstValue *e = CreateEmptySet(), *bare = NoList(integer_set), *sub = Ints({2, 4});
  SetInstValue *other = Ints({2, 5}), *sym = Syms({"a"});
  // Being empty depends on the members alone: neither an undetermined kind nor a missing list
  // matters.
  EXPECT_TRUE(NullSet(e));
  EXPECT_TRUE(NullSet(bare));
  EXPECT_FALSE(NullSet(s));
  EXPECT_TRUE(Subset(sub, s));
  EXPECT_FALSE(Subset(other, s));
  EXPECT_FALSE(Subset(s, sub));  // t shorter
  // A set without members is a subset even of a set of another kind. Once it has members the kinds
  // must agree, as the last of these checks shows.
  EXPECT_TRUE(Subset(e, sym));
  EXPECT_TRUE(Subset(bare, s));
  EXPECT_FALSE(Subset(sub, e));
  EXPECT_FALSE(Subset(sym, s));

  g_sum = 0;
  SetIterate(s, SumElement);
  EXPECT_EQ(g_sum, 10);
  SetIterate(bare, SumElement);
  SetIterate(nullptr, SumElement);
  // The sum is still 1+2+3+4, so neither a set without a list nor a null set led to a call of the
  // function.
  EXPECT_EQ(g_sum, 10);
  for (SetInstValue *x : {s, top, e, bare, sub, other, sym}) DestroySet(x);
  DestroySet(nullptr);
}

// The manager is already running when a test begins, so a single further call to InitSetManager is
// enough to be fatal.
TEST(SetValues, ManagerLifeCycle) {
  EXPECT_DEATH(InitSetManager(), "ERROR: InitSetManager called twice.");
  // Searching backwards from position 0 can match only at the start, which makes this a test for
  // the prefix; the rest of the report is left open.
  EXPECT_EQ(
      tlm_test::Capture([](FILE *f) { ReportSetManager(f); }).rfind("SetManager ", 0),
      0u);

  // A set left over is taken back with the pool; a new pool serves again.
  SetInstValue *left = CreateEmptySet();
  static_cast<void>(left);
  // From here on the set left over must not be touched, because its storage went with the pool.
  DestroySetManager();
  EXPECT_DEATH(CreateEmptySet(), "InitSetManager");
  // Needed for the checks below and for tests that run later in the same process, which expect a
  // running manager.
  InitSetManager();
  SetInstValue *s = Ints({1});
  EXPECT_EQ(Text(s), "[1]");
  DestroySet(s);
}

}  // namespace
