// Array levels: expansion in key order, empty levels, the level to expand
// next, elements added one at a time, shared (aliased) elements, elements
// that cannot be made, and the queries over the levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance_helpers.h"

namespace {

using instance_test::InstanceTest;
using instance_test::Sym;
using instance_test::Type;

using Arrays = InstanceTest;

// Keys go in as 3, 1, 2 but the children come out as 1, 2, 3, so a child's position follows key
// order and not insertion order. Each element lists the array as its one parent.
TEST_F(Arrays, ExpansionOrdersKeysAndLinksEveryElement) {
  // The braces hold one flag per level: 1 for integer keys, 0 for symbol keys. A new array has no
  // level expanded, so level 1 is next and there are no indices to extract yet.
  Instance *a = Keep(CreateArrayInstance(ArrayType(Type("length"), {1}), 1));
  EXPECT_EQ(NextToExpand(a), 1u);
  EXPECT_EQ(ExtractIndices(a), nullptr);
  SetInstValue *keys = CreateEmptySet();
  for (long k : {3L, 1L, 2L}) AppendIntegerElement(keys, k);  // in this order
  ExpandArray(a, 1, keys, nullptr, nullptr, nullptr);
  // The key set stays the caller's. It can go right after the expansion, because the child names
  // read below hold the keys themselves.
  DestroySet(keys);
  ASSERT_EQ(NumberChildren(a), 3u);
  for (unsigned long c = 1; c <= 3; c++) {
    EXPECT_EQ(ChildName(a, c).t, IntArrayIndex);
    EXPECT_EQ(ChildName(a, c).u.index, static_cast<long>(c));
    Instance *e = InstanceChild(a, c);
    EXPECT_EQ(InstanceKindOf(e), REAL_ATOM_INST);
    EXPECT_EQ(NumberParents(e), 1u);
    EXPECT_EQ(InstanceParent(e, 1), a);
  }
  EXPECT_EQ(RectangleArrayExpanded(a), 1);
  EXPECT_EQ(NumberofDereferences(a), 1u);
  SetInstValue *back = ExtractIndices(a);
  ASSERT_EQ(Cardinality(back), 3u);
  for (unsigned long k = 1; k <= 3; k++)
    EXPECT_EQ(FetchIntMember(back, k), static_cast<long>(k));
  // ExtractIndices builds a set for its caller, who must destroy it. The same holds for the list
  // that CollectArrayLeaves returns when it is passed none.
  DestroySet(back);
  gl_list_t l = CollectArrayLeaves(a, nullptr);
  EXPECT_EQ(gl_length(l), 3u);
  gl_destroy(l);
}

// Expanding over no keys still counts as expanding. The later checks separate "expanded but empty"
// from "not expanded".
TEST_F(Arrays, AnEmptySetGivesAnExpandedLevelWithoutChildren) {
  Instance *a = Keep(CreateArrayInstance(ArrayType(Type("length"), {1, 1}), 1));
  SetInstValue *none = CreateEmptySet();
  ExpandArray(a, 1, none, nullptr, nullptr, nullptr);
  EXPECT_EQ(NumberChildren(a), 0u);
  EXPECT_EQ(RectangleArrayExpanded(a), 1);
  // The type has a second level, but level 1 made no rows that could hold it, so nothing is left
  // to expand and the answer is 0, not 2.
  EXPECT_EQ(NextToExpand(a), 0u);
  SetInstValue *keys = ExtractIndices(a);
  // An expanded level without children gives an empty set, while an unexpanded one gives null.
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(KindOfSet(keys), empty_set);
  DestroySet(keys);
  DestroySet(none);
}

TEST_F(Arrays, NextToExpandWalksTwoLevels) {
  Instance *a = Keep(CreateArrayInstance(ArrayType(Type("length"), {1, 0}), 1));
  EXPECT_EQ(NextToExpand(a), 1u);
  SetInstValue *first = IntSet({1, 2});
  ExpandArray(a, 1, first, nullptr, nullptr, nullptr);
  // Rows 1 and 2 exist but have no children yet, so level 2 is next and the array as a whole is
  // not expanded.
  EXPECT_EQ(NextToExpand(a), 2u);
  EXPECT_EQ(RectangleArrayExpanded(a), 0);
  Instance *row = InstanceChild(a, 1);
  EXPECT_EQ(InstanceKindOf(row), ARRAY_ENUM_INST);
  // InstanceArrayLevel counts from 0 at the top, while ExpandArray and NextToExpand count from 1:
  // this row has level 1 but is expanded by the call for level 2.
  EXPECT_EQ(InstanceArrayLevel(row), 1);
  EXPECT_EQ(NumberofDereferences(a), 2u);
  SetInstValue *second = CreateEmptySet();
  InsertString(second, Sym("x"));
  InsertString(second, Sym("w"));
  // One call on the top array fills level 2 in both rows: 2 rows times 2 symbols gives the 4
  // leaves counted below. "x" is inserted before "w", yet "w" becomes child 1.
  ExpandArray(a, 2, second, nullptr, nullptr, nullptr);
  EXPECT_EQ(NextToExpand(a), 0u);
  EXPECT_EQ(ChildName(row, 1).u.name, Sym("w"));
  int leaves = 0;
  // The lambda captures nothing, so it can serve as a plain function pointer. It reaches the local
  // counter through this static pointer, which must be set before the walk.
  static int *count;
  count = &leaves;
  ArrayVisitLocalLeaves(a, [](Instance *) { ++*count; });
  EXPECT_EQ(leaves, 4);
  EXPECT_EQ(CmpArrayInstances(a, a), 0);
  DestroySet(first);
  DestroySet(second);
}

TEST_F(Arrays, ElementsAddedOneAtATime) {
  Instance *a = Keep(CreateArrayInstance(ArrayType(Type("length"), {1}), 1));
  Instance *e = ForOrAddIntChild(a, 7, nullptr, nullptr);
  ASSERT_NE(e, nullptr);
  // Asking again for key 7 returns the element made before and adds no child.
  EXPECT_EQ(ForOrAddIntChild(a, 7, nullptr, nullptr), e);
  EXPECT_EQ(NumberChildren(a), 1u);
  ForOrAddIntChild(a, -2, nullptr, nullptr);
  // Key -2 is added after 7 but takes position 1, so 7 moves to position 2. A position is not a
  // stable handle while elements are still being added.
  EXPECT_EQ(ChildName(a, 1).u.index, -2);  // sorted by key
  // A symbol key on an integer level gives null without a message. An integer key that is too
  // large gives null too, but with a message.
  std::string msg = parser_test::Capture(
      [&] { EXPECT_EQ(ForOrAddStrChild(a, Sym("k"), nullptr, nullptr), nullptr); });
  EXPECT_EQ(msg, "");
  msg = parser_test::Capture(
      [&] { EXPECT_EQ(ForOrAddIntChild(a, 1L << 40, nullptr, nullptr), nullptr); });
  EXPECT_EQ(msg, "Array subscript 1099511627776 does not fit in 32 bits.\n");
  Instance *s = Keep(CreateArrayInstance(ArrayType(Type("length"), {0}), 1));
  EXPECT_EQ(ForOrAddIntChild(s, 1, nullptr, nullptr), nullptr);
  EXPECT_NE(ForOrAddStrChild(s, Sym("k"), nullptr, nullptr), nullptr);
}

TEST_F(Arrays, AnAliasArrayGetsNoSecondParentLink) {
  // The elements of one array, shared key by key by an alias array that
  // they already list as a parent.
  Instance *base = Keep(CreateArrayInstance(ArrayType(Type("length"), {1}), 1));
  SetInstValue *keys = IntSet({1, 2});
  ExpandArray(base, 1, keys, nullptr, nullptr, nullptr);
  Instance *alias = Keep(CreateArrayInstance(ArrayType(Type("length"), {1}), 1));
  for (unsigned long c = 1; c <= 2; c++) AddParent(InstanceChild(base, c), alias);
  // Keys 1 and 2 have partners among the children of base and are shared. Key 5 has none, which
  // gives one message and a new element.
  SetInstValue *more = IntSet({1, 2, 5});
  std::string msg = parser_test::Capture([&] {
    ExpandArray(alias, 1, more, nullptr, nullptr,
                reinterpret_cast<ArrayInstance *>(base)->children);
  });
  EXPECT_EQ(msg, "ALIASES-IS_A integer child has skipped town.\n");
  for (unsigned long c = 1; c <= 2; c++) {
    EXPECT_EQ(InstanceChild(alias, c), InstanceChild(base, c));
    // Still two parents, base and alias. The link to alias was added before the expansion, which
    // must not add it a second time.
    EXPECT_EQ(NumberParents(InstanceChild(base, c)), 2u);
  }
  // The key without a partner got an element of its own.
  EXPECT_EQ(NumberParents(InstanceChild(alias, 3)), 1u);
  // A shared element given directly.
  Instance *one = Make("length");  // destroyed with its parent
  Instance *third = Keep(CreateArrayInstance(ArrayType(Type("length"), {1}), 1));
  AddParent(one, third);
  // The given element is returned as the child itself. Its parent count stays at 1 because third
  // was already its parent.
  EXPECT_EQ(ForOrAddIntChild(third, 4, one, nullptr), one);
  EXPECT_EQ(NumberParents(one), 1u);
  DestroySet(keys);
  DestroySet(more);
}

TEST_F(Arrays, AnElementThatCannotBeMadeLeavesAnEmptyRecord) {
  // WHEN elements without the array type's WHEN flag: not a kind the
  // array can make.
  Instance *a = Keep(CreateArrayInstance(ArrayType(FindWhenType(), {1}), 1));
  SetInstValue *keys = IntSet({1, 2});
  std::string msg =
      parser_test::Capture([&] { ExpandArray(a, 1, keys, nullptr, nullptr, nullptr); });
  EXPECT_EQ(msg, "Uggggh! CreateArrayChildInst.\nUggggh! CreateArrayChildInst.\n");
  // Each failed key prints one message but keeps its child record, with a null instance. Code that
  // walks the children of an array must therefore expect null.
  EXPECT_EQ(NumberChildren(a), 2u);
  EXPECT_EQ(InstanceChild(a, 1), nullptr);
  msg = parser_test::Capture(
      [&] { EXPECT_EQ(ForOrAddIntChild(a, 9, nullptr, nullptr), nullptr); });
  EXPECT_EQ(msg, "Uggggh! CreateArrayChildInst.\n");
  EXPECT_EQ(NumberChildren(a), 3u);
  // Null from ExtractIndices does not always mean an unexpanded level: here the records without an
  // element make it give up with a message.
  msg = parser_test::Capture([&] { EXPECT_EQ(ExtractIndices(a), nullptr); });
  EXPECT_EQ(msg, "Illegal array data structure in ExtractIndices.\n");
  DestroySet(keys);
}

TEST_F(Arrays, ModelElementsArePutOnThePendingList) {
  Instance *a = Keep(CreateArrayInstance(ArrayType(Type("box"), {1}), 1));
  SetInstValue *keys = IntSet({1, 2});
  // The list may already hold entries, so the test compares against the count before the
  // expansion: two keys add two.
  unsigned long before = NumberPending();
  ExpandArray(a, 1, keys, nullptr, nullptr, nullptr);
  EXPECT_EQ(NumberPending(), before + 2);
  EXPECT_TRUE(InstanceIsPending(InstanceChild(a, 2)));
  // Element 2 is on top of the list, ahead of element 1.
  EXPECT_EQ(PendingInstance(TopOfPendingList()), InstanceChild(a, 2));
  // Relation elements by the array type's flag.
  Instance *r = Keep(CreateArrayInstance(ArrayType(FindRelationType(), {1}, 1), 1));
  ExpandArray(r, 1, keys, nullptr, nullptr, nullptr);
  EXPECT_EQ(InstanceKindOf(InstanceChild(r, 1)), REL_INST);
  EXPECT_EQ(InstanceParent(InstanceChild(r, 1), 1), r);
  DestroySet(keys);
}

}  // namespace
