// Detection of merged parts: shared instances found through non-alias
// slots only, merge lists with one path per independent route, routes that
// join inside one child left to that child, signatures compared, and every
// interface pointer given back at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/instance_anonmerge.h"
#include "refine_helpers.h"

namespace {

using instance_test::Sym;
using instance_test::Type;
using refine_test::RefineTest;

// The repeated slots matter: an instance that is alone in its type compares equal to anything, so
// comparisons need at least two pairboxes or aliasboxes under one top.
const char *const kMergeModels = R"(
MODEL inner;
    x IS_A length;
END inner;
MODEL pairbox;
    a IS_A inner;
    b IS_A inner;
END pairbox;
MODEL three;
    p IS_A pairbox;
    q IS_A pairbox;
    r IS_A pairbox;
END three;
MODEL aliasbox;
    a IS_A inner;
    b IS_A inner;
    y ALIASES a.x;
END aliasbox;
MODEL twoalias;
    s IS_A aliasbox;
    t IS_A aliasbox;
END twoalias;
)";

class MergeDetection : public RefineTest {
 public:
  void SetUp() override {
    RefineTest::SetUp();
    parser_test::Parsed p = parser_test::ParseString(kMergeModels);
    ASSERT_EQ(p.result, 0) << p.messages;
  }
  static Instance *Inner() {
    Instance *in = Make("inner");
    Link(in, "x", Make("length"));
    return in;
  }
  // When merged, a.x and b.x are one atom with two parents, which is the smallest case of a shared
  // part. The caller must link the box under a root to give it an owner.
  static Instance *Pairbox(bool merged) {
    Instance *p = Make("pairbox");
    Instance *a = Link(p, "a", Inner());
    Instance *b = Link(p, "b", Inner());
    if (merged) {
      Instance *x = Child(a, "x");
      // The old atom is remembered before its slot is overwritten, since Child(b, "x") would
      // afterwards return the shared one.
      Instance *old = Child(b, "x");
      StoreChildPtr(b, Slot(b, "x"), x);
      AddParent(x, b);
      DestroyInstance(old, b);
    }
    return p;
  }
  static std::string List(Instance *i) {
    return tlm_test::Capture([&](FILE *f) { Tlm_AnonMergeWriteList(f, i); });
  }
};

TEST_F(MergeDetection, AMergedPairGivesTwoPathsAtTheModelWhereTheyPart) {
  Instance *top = Keep(Make("three"));
  Instance *p = Link(top, "p", Pairbox(true));
  Instance *q = Link(top, "q", Pairbox(false));
  Instance *r = Link(top, "r", Pairbox(false));
  // A pointer set beforehand stands for a client's own data. Detection borrows the interface
  // pointers, and this address must come back after the unmark call.
  int token = 0;
  SetInterfacePtr(p, &token);
  AnonMergeData *md = Tlm_AnonMergeMarkIP(top);
  EXPECT_EQ(List(p), "2 ALTERNATE PATHS to a.x //\na.x\nb.x\n");
  EXPECT_EQ(List(q), "");
  EXPECT_EQ(List(top), "");  // both routes run inside p
  EXPECT_EQ(List(Child(Child(p, "a"), "x")), "NONE\n");
  // Lists and comparisons are read between marking and unmarking, while the merge data is in
  // place. Swapping the arguments must flip the sign, as sorting by this comparison requires.
  EXPECT_NE(Tlm_AnonMergeCmpInstances(p, q), 0);
  EXPECT_EQ(Tlm_AnonMergeCmpInstances(p, q), -Tlm_AnonMergeCmpInstances(q, p));
  EXPECT_EQ(Tlm_AnonMergeCmpInstances(q, r), 0);
  // the only instance of its type compares equal to anything
  EXPECT_EQ(GetAnonFlags(top), ANON_MARKED | ANON_SINGLE);
  EXPECT_EQ(Tlm_AnonMergeCmpInstances(top, p), 0);
  // the shared atom is marked; the others of its type are not
  EXPECT_EQ(GetAnonFlags(Child(Child(p, "a"), "x")), ANON_MARKED);
  EXPECT_EQ(GetAnonFlags(Child(Child(q, "a"), "x")), 0u);
  Tlm_AnonMergeUnmarkIP(md);
  EXPECT_EQ(GetInterfacePtr(p), &token);
  EXPECT_EQ(GetInterfacePtr(q), nullptr);
  EXPECT_EQ(GetTmpNum(Child(Child(p, "a"), "x")), 0);
  // The token is a local variable, so the pointer is cleared before the fixture destroys p later.
  SetInterfacePtr(p, nullptr);
}

// The caller's call rides on the last walk: every instance once, children
// before their parents, each with its merge list already made.
TEST_F(MergeDetection, TheCallersCallSeesEachInstanceAfterItsMergeList) {
  Instance *top = Keep(Make("three"));
  Instance *p = Link(top, "p", Pairbox(true));
  Link(top, "q", Pairbox(false));
  Link(top, "r", Pairbox(false));
  // A lambda without captures can be passed as a plain function pointer, so everything the call
  // needs travels through this struct. Taking p's list during the walk, not after it, is what
  // shows that the list exists by the time p is visited.
  struct Seen {
    std::vector<Instance *> order;
    std::string p_list;
    Instance *p;
  } seen{{}, "", p};
  AnonMergeData *md = Tlm_AnonMergeMarkIP(
      top,
      [](Instance *i, void *data) {
        Seen *s = static_cast<Seen *>(data);
        s->order.push_back(i);
        if (i == s->p) s->p_list = List(i);
      },
      &seen);
  EXPECT_EQ(seen.p_list, "2 ALTERNATE PATHS to a.x //\na.x\nb.x\n");
  ASSERT_FALSE(seen.order.empty());
  EXPECT_EQ(seen.order.back(), top);
  // Sorting brings equal pointers together, so adjacent_find reports any repeat. The shared x is
  // the likely one, being reachable through both a and b.
  std::vector<Instance *> sorted = seen.order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  // An instance that was not visited gets the position one past the end, so a missing child fails
  // the comparisons below too.
  auto at = [&](Instance *i) {
    return std::find(seen.order.begin(), seen.order.end(), i) - seen.order.begin();
  };
  Instance *a = Child(p, "a");
  Instance *x = Child(a, "x");
  EXPECT_LT(at(x), at(a));
  EXPECT_LT(at(a), at(p));
  EXPECT_LT(at(Child(p, "b")), at(p));
  EXPECT_LT(at(p), at(top));
  Tlm_AnonMergeUnmarkIP(md);
}

// The atom has two parents here, its inner and the box, just as a merged one would. Because y is
// an alias slot, that second route is not counted: no flag, no list, and both boxes compare equal.
TEST_F(MergeDetection, AnAliasSlotDoesNotMakeAPartShared) {
  Instance *top = Keep(Make("twoalias"));
  for (const char *slot : {"s", "t"}) {
    Instance *box = Link(top, slot, Make("aliasbox"));
    Instance *a = Link(box, "a", Inner());
    Link(box, "b", Inner());
    Instance *x = Child(a, "x");
    StoreChildPtr(box, Slot(box, "y"), x);
    AddParent(x, box);
  }
  AnonMergeData *md = Tlm_AnonMergeMarkIP(top);
  Instance *s = Child(top, "s");
  EXPECT_EQ(List(s), "");
  EXPECT_EQ(GetAnonFlags(Child(s, "y")), 0u);
  EXPECT_EQ(Tlm_AnonMergeCmpInstances(s, Child(top, "t")), 0);
  Tlm_AnonMergeUnmarkIP(md);
}

// The second parent of each atom is now an array, itself reached only through the alias slot.
// Detection must therefore skip everything below an alias, not just its direct child.
TEST_F(MergeDetection, AnAliasedArrayDoesNotMakeItsElementsShared) {
  Instance *top = Keep(Make("twoalias"));
  for (const char *slot : {"s", "t"}) {
    Instance *box = Link(top, slot, Make("aliasbox"));
    Instance *a = Link(box, "a", Inner());
    Instance *b = Link(box, "b", Inner());
    // y holds an array made over a.x and b.x, as ALIASES makes one
    Instance *arr = CreateArrayInstance(ArrayType(Type("length"), {1}), 1);
    SetInstValue *keys = IntSet({1, 2});
    ExpandArray(arr, 1, keys, nullptr, nullptr, nullptr);
    DestroySet(keys);
    unsigned long k = 1;
    for (Instance *part : {a, b}) {
      // Expansion has already filled the array with elements of its own. Each is destroyed before
      // its place is taken, key 1 by a.x and key 2 by b.x.
      DestroyInstance(InstanceChild(arr, k), arr);
      Instance *x = Child(part, "x");
      StoreChildPtr(arr, k++, x);
      AddParent(x, arr);
    }
    StoreChildPtr(box, Slot(box, "y"), arr);
    AddParent(arr, box);
  }
  AnonMergeData *md = Tlm_AnonMergeMarkIP(top);
  Instance *s = Child(top, "s");
  EXPECT_EQ(GetAnonFlags(Child(Child(s, "a"), "x")), 0u);
  EXPECT_EQ(List(s), "");
  Tlm_AnonMergeUnmarkIP(md);
}

TEST_F(MergeDetection, IgnorableKinds) {
  Instance *cell = Keep(MakeCell());
  EXPECT_EQ(IsIgnorableInstance(Child(cell, "r1")), 1);
  EXPECT_EQ(IsIgnorableInstance(Child(cell, "w1")), 1);
  EXPECT_EQ(IsIgnorableInstance(Child(cell, "g")), 1);
  EXPECT_EQ(IsIgnorableInstance(Child(cell, "a")), 0);
  EXPECT_EQ(IsIgnorableInstance(cell), 0);
  // Neither array is expanded, so the answer comes from the element type and not from any element:
  // relations are ignorable, lengths are not.
  Instance *rels = Keep(CreateArrayInstance(ArrayType(FindRelationType(), {1}, 1), 1));
  Instance *lens = Keep(CreateArrayInstance(ArrayType(Type("length"), {1}), 1));
  EXPECT_EQ(IsIgnorableInstance(rels), 1);
  EXPECT_EQ(IsIgnorableInstance(lens), 0);
}

}  // namespace
