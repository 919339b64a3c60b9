// Integer range lists: appends with merging, intersection, union, compact
// copies in shared blocks, membership and downward iteration.
#include "compiler/numlist.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <utility>
#include <vector>

#include "tests/support/start_up.h"

namespace {

using Ranges = std::vector<std::pair<int, int>>;

// A null list comes out as an empty vector, because NumpairListLength(nullptr) is 0 and the loop
// then never reads list->ranges.
Ranges RangesOf(Numlist_p list) {
  Ranges out;
  for (int i = 0; i < NumpairListLength(list); i++) {
    out.emplace_back(list->ranges[i].lo, list->ranges[i].hi);
  }
  return out;
}

// Starts with room for one range, so most callers also exercise growth inside NumpairAppendList.
// The pointer stays valid meanwhile because growing keeps the list's address. No members gives an
// empty list, not null; the caller destroys the result.
Numlist_p ListOf(const std::vector<int> &members) {
  Numlist_p list = NumpairExpandableList(nullptr, 1);
  for (int n : members) NumpairAppendList(list, n);
  return list;
}

/* A list of count ranges {2k, 2k} for k = 1..count. */
Numlist_p Spaced(int count) {
  // Even numbers leave a gap of one between neighbours, so nothing merges and the list ends with
  // exactly count ranges: 3 gives {2,2}, {4,4}, {6,6}. The count must be at least 1, since a
  // request for zero ranges returns null.
  Numlist_p list = NumpairExpandableList(nullptr, count);
  for (int k = 1; k <= count; k++) NumpairAppendList(list, 2 * k);
  return list;
}

// A real range holding just INT_MAX looks the same, so this test means something only at the slot
// in front of a carved copy, not on a list's own ranges.
bool IsSentinel(const NumpairRange &r) { return r.lo == INT_MAX && r.hi == INT_MAX; }

// Every test starts with no blocks and ends by handing everything back.
class Numlist : public ::testing::Test {
 protected:
  void TearDown() override { NumpairShutdown(); }
};

// Each row gives the values in the order they are appended and the ranges that must remain. In the
// first, 5 makes {5,5}, 3 goes in front as {3,3}, and 4 touches both, so the two ranges collapse
// into {3,5}. The rows at INT_MAX and INT_MIN matter because looking for a neighbour with n + 1 or
// n - 1 would overflow there.
TEST_F(Numlist, AppendMergesNeighboursInEveryPosition) {
  struct Case {
    std::vector<int> appends;
    Ranges expected;
  } cases[] = {
      {{5, 3, 4}, {{3, 5}}},
      {{5, 3, 4, 4}, {{3, 5}}},
      {{5, 3, 4, 7, 6}, {{3, 7}}},
      {{1, 5, 3}, {{1, 1}, {3, 3}, {5, 5}}},
      {{1, 4, 2}, {{1, 2}, {4, 4}}},        // joins the lower range
      {{1, 4, 3}, {{1, 1}, {3, 4}}},        // joins the upper range
      {{1, 3, 10, 2}, {{1, 3}, {10, 10}}},  // closes a gap of one
      {{9, 1, 5, 3, 7}, {{1, 1}, {3, 3}, {5, 5}, {7, 7}, {9, 9}}},
      {{9, 1, 5, 3, 7, 8, 2, 4, 6}, {{1, 9}}},
      {{10, 8}, {{8, 8}, {10, 10}}},  // inserted in front
      {{10, 9}, {{9, 10}}},           // lowers the first lo
      {{INT_MAX, INT_MAX - 1}, {{INT_MAX - 1, INT_MAX}}},
      {{INT_MAX - 2, INT_MAX}, {{INT_MAX - 2, INT_MAX - 2}, {INT_MAX, INT_MAX}}},
      {{INT_MAX - 2, INT_MAX, INT_MAX - 1}, {{INT_MAX - 2, INT_MAX}}},
      {{INT_MAX - 1, INT_MAX}, {{INT_MAX - 1, INT_MAX}}},
      {{INT_MIN, INT_MIN + 1}, {{INT_MIN, INT_MIN + 1}}},
      {{INT_MIN + 1, INT_MIN}, {{INT_MIN, INT_MIN + 1}}},
      {{-3, 0, -1, -2}, {{-3, 0}}},
  };
  for (const Case &c : cases) {
    Numlist_p list = ListOf(c.appends);
    EXPECT_EQ(RangesOf(list), c.expected)
        << "appending " << c.appends.size() << " values";
    NumpairDestroyList(list);
  }
}

TEST_F(Numlist, AppendGrowsGeometrically) {
  Numlist_p list = NumpairExpandableList(nullptr, 1);
  int grows = 0, capacity = list->capacity;
  for (int k = 0; k < 5000; k++) {
    NumpairAppendList(list, 3 * k);  // every value its own range
    if (list->capacity != capacity) {
      grows++;
      capacity = list->capacity;
    }
  }
  EXPECT_EQ(NumpairListLength(list), 5000);
  // Plain doubling from 1 needs 13 steps to pass 5000 (1, 2, 4 ... 8192), so 14 leaves one to
  // spare, while growth by a fixed amount would go far beyond it. The capacity bound below checks
  // the other side, that growth does not overshoot to more than about twice the need.
  EXPECT_LE(grows, 14);
  EXPECT_LT(list->capacity, 2 * 5000 + 2);
  NumpairDestroyList(list);
}

TEST_F(Numlist, ExpandableListCreationAndGrowth) {
  // A request for zero ranges yields null, which differs from an existing list that holds nothing.
  EXPECT_EQ(NumpairExpandableList(nullptr, 0), nullptr);
  Numlist_p list = NumpairExpandableList(nullptr, 4);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->capacity, 4);
  EXPECT_EQ(list->references, 1);
  EXPECT_EQ(list->block, nullptr);
  EXPECT_EQ(NumpairExpandableList(list, 2), list);  // never shrinks
  EXPECT_EQ(list->capacity, 4);
  // The same pointer comes back after growth. ListOf and Spaced depend on this, as they go on
  // using the pointer they passed to NumpairAppendList.
  EXPECT_EQ(NumpairExpandableList(list, 9), list);  // exactly the request
  EXPECT_EQ(list->capacity, 9);
  NumpairAppendList(list, 1);
  NumpairClearList(list);
  EXPECT_EQ(NumpairListLength(list), 0);
  EXPECT_EQ(NumpairListLength(nullptr), 0);
  NumpairDestroyList(list);
  NumpairDestroyList(nullptr);
}

TEST_F(Numlist, IntersectionWalksBothLists) {
  struct Case {
    std::vector<int> a, b;
    Ranges expected;
  } cases[] = {
      {{1, 2, 3, 4, 5, 8, 9, 10}, {4, 5, 6, 7, 8, 9}, {{4, 5}, {8, 9}}},
      {{1, 2, 3}, {7, 8}, {}},
      {{7, 8}, {1, 2, 3}, {}},
      {{}, {1}, {}},
      {{1, 3, 5, 7}, {1, 2, 3, 4, 5, 6, 7}, {{1, 1}, {3, 3}, {5, 5}, {7, 7}}},
      {{1, 2, 3, 4, 5, 6}, {2, 3, 5}, {{2, 3}, {5, 5}}},
      {{INT_MAX - 1, INT_MAX}, {INT_MAX}, {{INT_MAX, INT_MAX}}},
  };
  // One result list serves all the cases, so each call has to replace what the case before left in
  // it and grow it from a single range when needed.
  Numlist_p result = NumpairExpandableList(nullptr, 1);
  for (const Case &c : cases) {
    Numlist_p a = ListOf(c.a), b = ListOf(c.b);
    // No input contains -100, so if the old contents survived they would show up as an extra
    // {-100,-100} in front.
    NumpairAppendList(result, -100);  // stale contents must go
    NumpairCalcIntersection(a, b, result);
    EXPECT_EQ(RangesOf(result), c.expected);
    NumpairDestroyList(a);
    NumpairDestroyList(b);
  }
  NumpairDestroyList(result);
}

TEST_F(Numlist, CombineUnitesIntoACompactList) {
  // a ends at 2 and b starts at 3: they share no member but are adjacent, so the union must join
  // them into {1,4}.
  Numlist_p a = ListOf({1, 2}), b = ListOf({3, 4}), c = ListOf({10});
  Numlist_p s1 = NumpairExpandableList(nullptr, 1),
            s2 = NumpairExpandableList(nullptr, 1);
  gl_list_t lists = gl_create(3);
  gl_append(lists, a);
  gl_append(lists, b);
  gl_append(lists, c);

  Numlist_p all = NumpairCombineLists(lists, s1, s2);
  EXPECT_EQ(RangesOf(all), (Ranges{{1, 4}, {10, 10}}));
  EXPECT_EQ(all->capacity, NUMPAIR_COMPACT);
  NumpairDestroyList(all);

  // Overlapping lists given in any order, and a fourth one on top.
  Numlist_p d = ListOf({-5, 0, 4, 5, 6, 11});
  gl_append(lists, d);
  all = NumpairCombineLists(lists, s1, s2);
  EXPECT_EQ(RangesOf(all), (Ranges{{-5, -5}, {0, 6}, {10, 11}}));
  NumpairDestroyList(all);

  // Scratch lists may be left to the routine.
  all = NumpairCombineLists(lists, nullptr, nullptr);
  EXPECT_EQ(RangesOf(all), (Ranges{{-5, -5}, {0, 6}, {10, 11}}));
  NumpairDestroyList(all);

  gl_list_t one = gl_create(1);
  gl_append(one, b);
  // Even a single input is copied, never handed back, so the caller can destroy the result and
  // still own b.
  all = NumpairCombineLists(one, s1, s2);
  EXPECT_EQ(RangesOf(all), (Ranges{{3, 4}}));
  EXPECT_EQ(all->capacity, NUMPAIR_COMPACT);
  EXPECT_NE(all, b);
  NumpairDestroyList(all);

  gl_list_t none = gl_create(1);
  // With no input lists the result is null rather than an empty list.
  EXPECT_EQ(NumpairCombineLists(none, s1, s2), nullptr);

  // b sits in both gl lists, so the number lists are destroyed from here, once each, and the gl
  // lists are destroyed separately.
  for (Numlist_p l : {a, b, c, d, s1, s2}) NumpairDestroyList(l);
  gl_destroy(lists);
  gl_destroy(one);
  gl_destroy(none);
}

TEST_F(Numlist, SmallCopiesShareABlockBehindSentinels) {
  Numlist_p a = ListOf({1, 2, 5}), b = ListOf({7}), c = ListOf({9, 11, 13});

  Numlist_p ca = NumpairCopyList(a);  // first copy: becomes the block
  // A null block does not mean the list can be expanded: the copy that starts a block has one too.
  // The capacity NUMPAIR_COMPACT is what tells a compact list from an expandable one.
  EXPECT_EQ(ca->block, nullptr);
  EXPECT_EQ(ca->capacity, NUMPAIR_COMPACT);
  EXPECT_EQ(ca->references, 2);  // itself and the block table
  EXPECT_EQ(RangesOf(ca), RangesOf(a));

  Numlist_p cb = NumpairCopyList(b);
  Numlist_p cc = NumpairCopyList(c);
  for (Numlist_p copy : {cb, cc}) {
    EXPECT_EQ(copy->block, ca);
    EXPECT_EQ(copy->capacity, NUMPAIR_COMPACT);
    // Only carved copies have a slot in front of their ranges. ca's ranges start the block's
    // array, so index -1 must not be read for it.
    EXPECT_TRUE(IsSentinel(copy->ranges[-1]));
  }
  // a merges to two ranges, {1,2} and {5,5}, at indexes 0 and 1. The sentinel takes index 2 and cb
  // starts at 3; with cb's one range and another sentinel, cc starts at 5.
  EXPECT_EQ(cb->ranges, ca->ranges + 2 + 1);  // ca's 2 ranges, a sentinel
  EXPECT_EQ(cc->ranges, cb->ranges + 1 + 1);
  // The four are ca itself, the block table, cb and cc: every carved copy holds a reference on its
  // block.
  EXPECT_EQ(ca->references, 4);
  EXPECT_EQ(RangesOf(cb), RangesOf(b));
  EXPECT_EQ(RangesOf(cc), RangesOf(c));

  // The block outlives its first list while copies carved from it live.
  NumpairDestroyList(ca);
  EXPECT_EQ(RangesOf(cb), (Ranges{{7, 7}}));
  NumpairDestroyList(cb);
  EXPECT_EQ(RangesOf(cc), (Ranges{{9, 9}, {11, 11}, {13, 13}}));
  NumpairDestroyList(cc);
  for (Numlist_p l : {a, b, c}) NumpairDestroyList(l);
}

// The copy that starts a block uses only its own ranges, while each later one needs one more for
// its sentinel. Of 1024 ranges, 1000 go to first, and two copies of ten take 11 each, leaving 2.
TEST_F(Numlist, CopiesFillABlockAndThenStartAnother) {
  Numlist_p big = Spaced(1000), small = Spaced(10);
  Numlist_p first = NumpairCopyList(big);   // block with 24 free ranges
  Numlist_p fill = NumpairCopyList(small);  // 11 used, 13 left
  EXPECT_EQ(fill->block, first);
  Numlist_p fill2 = NumpairCopyList(small);  // 11 used, 2 left
  EXPECT_EQ(fill2->block, first);
  Numlist_p elsewhere = NumpairCopyList(small);  // needs 11: a new block
  EXPECT_EQ(elsewhere->block, nullptr);
  Numlist_p one = Spaced(1);
  Numlist_p last = NumpairCopyList(one);  // 2 ranges: fits exactly
  EXPECT_EQ(last->block, first);
  // The copy has one range, so its end meeting the end of the block's array shows that no slot was
  // left over.
  EXPECT_EQ(last->ranges + 1, first->ranges + NUMPAIR_BLOCK_RANGES);
  // The four are first, fill, fill2 and last.
  EXPECT_EQ(first->references, 4);           // the table let go of the full block
  Numlist_p after = NumpairCopyList(small);  // the full block is skipped
  EXPECT_EQ(after->block, elsewhere);

  for (Numlist_p l : {first, fill, fill2, elsewhere, last, after, big, small, one}) {
    NumpairDestroyList(l);
  }
}

// A list of 1023 ranges would leave one slot free, but the smallest carved copy needs two, a range
// and its sentinel. Such a block could never be shared, so it is not entered in the table. With
// 1022 ranges exactly two slots remain.
TEST_F(Numlist, ListOf1023RangesGetsItsOwnArray) {
  Numlist_p big = Spaced(1023);
  Numlist_p copy = NumpairCopyList(big);
  EXPECT_EQ(copy->block, nullptr);
  EXPECT_EQ(copy->capacity, NUMPAIR_COMPACT);
  EXPECT_EQ(copy->references, 1);  // not a block: the table holds nothing
  EXPECT_EQ(RangesOf(copy), RangesOf(big));
  // The next small copy does not land behind it.
  Numlist_p two = Spaced(2);
  Numlist_p small = NumpairCopyList(two);
  EXPECT_EQ(small->block, nullptr);
  EXPECT_EQ(small->references, 2);
  NumpairDestroyList(copy);
  NumpairDestroyList(small);
  NumpairDestroyList(two);
  NumpairDestroyList(big);

  Numlist_p edge = Spaced(1022);  // the largest list that is packed
  Numlist_p packed = NumpairCopyList(edge);
  EXPECT_EQ(packed->references, 2);
  NumpairDestroyList(packed);
  NumpairDestroyList(edge);
}

// Filling the block makes the table drop its reference while the copy is being made. The new copy
// must hold its own reference, or destroying owner would free the array that copy still reads.
TEST_F(Numlist, CopyFillingABlockKeepsItAliveAfterItsFirstList) {
  Numlist_p one = Spaced(1), rest = Spaced(1022);
  Numlist_p owner = NumpairCopyList(one);  // block, 1023 free
  Numlist_p copy = NumpairCopyList(rest);  // takes the last 1023 ranges
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->block, owner);
  NumpairDestroyList(owner);  // the table let go when the block filled up
  EXPECT_EQ(copy->block->references, 1);
  EXPECT_EQ(NumpairBlocksInUse(), 1);
  EXPECT_EQ(RangesOf(copy), RangesOf(rest));  // ASan: the block is alive
  NumpairDestroyList(copy);                   // frees the block
  EXPECT_EQ(NumpairBlocksInUse(), 0);
  NumpairDestroyList(one);
  NumpairDestroyList(rest);
}

// Once the lists are gone, the table's reference alone must not keep a block alive. Both orders of
// destruction are tried, as the last list to go may be the block's own or a carved one.
TEST_F(Numlist, ABlockWithNoListLeftIsFreedThoughItHasRoom) {
  Numlist_p a = ListOf({1, 2, 5}), b = ListOf({7});
  struct Case {
    const char *order;  // which copy is destroyed first
    bool first_owner;
  } cases[] = {{"the block's own list first", true}, {"the carved list first", false}};
  for (const Case &c : cases) {
    Numlist_p owner = NumpairCopyList(a);
    Numlist_p carved = NumpairCopyList(b);
    EXPECT_EQ(carved->block, owner) << c.order;
    EXPECT_EQ(NumpairBlocksInUse(), 1) << c.order;
    NumpairDestroyList(c.first_owner ? owner : carved);
    EXPECT_EQ(NumpairBlocksInUse(), 1) << c.order;
    EXPECT_EQ(RangesOf(c.first_owner ? carved : owner),
              c.first_owner ? (Ranges{{7, 7}}) : (Ranges{{1, 2}, {5, 5}}))
        << c.order;
    NumpairDestroyList(c.first_owner ? carved : owner);
    EXPECT_EQ(NumpairBlocksInUse(), 0) << c.order;
  }
  // Many rounds of copies made and destroyed leave nothing behind.
  for (int round = 0; round < 200; round++) {
    std::vector<Numlist_p> copies;
    // 234 copies of a take 3 slots each and 466 of b take 2, about 1634 in all, so every round
    // spills from one block of 1024 into a second.
    for (int k = 0; k < 700; k++) copies.push_back(NumpairCopyList(k % 3 == 0 ? a : b));
    for (Numlist_p copy : copies) NumpairDestroyList(copy);
    ASSERT_EQ(NumpairBlocksInUse(), 0) << "round " << round;
  }
  NumpairDestroyList(a);
  NumpairDestroyList(b);
}

// The 1000-range list would need 1001 slots in medium's block, which has 124, so tight starts a
// second block. The cases run in order and each depends on the room left by those before it.
TEST_F(Numlist, ACopyGoesToTheBlockWithTheLeastRoomThatTakesIt) {
  Numlist_p wide = Spaced(1000), middle = Spaced(900), one = Spaced(1), ten = Spaced(10);
  Numlist_p medium = NumpairCopyList(middle);  // a block with 124 free
  Numlist_p tight = NumpairCopyList(wide);     // does not fit: 24 free
  struct Case {
    Numlist_p list;
    Numlist_p block;  // expected block of the copy
  } cases[] = {
      {ten, tight},     // 24 -> 13
      {ten, tight},     // 13 -> 2
      {ten, medium},    // tight cannot take 11: 124 -> 113
      {one, tight},     // 2 -> 0: tight leaves the table
      {one, medium},    // 113 -> 111
      {wide, nullptr},  // needs 1001: a block of its own
  };
  std::vector<Numlist_p> copies;
  for (const Case &c : cases) {
    Numlist_p copy = NumpairCopyList(c.list);
    EXPECT_EQ(copy->block, c.block) << copies.size();
    EXPECT_EQ(RangesOf(copy), RangesOf(c.list)) << copies.size();
    copies.push_back(copy);
  }
  // The blocks are medium's, tight's and the one started by the last copy of wide. tight's is full
  // and out of the table but still counts, since lists live in it.
  EXPECT_EQ(NumpairBlocksInUse(), 3);
  for (Numlist_p l : copies) NumpairDestroyList(l);
  for (Numlist_p l : {tight, medium}) NumpairDestroyList(l);
  EXPECT_EQ(NumpairBlocksInUse(), 0);
  for (Numlist_p l : {wide, middle, one, ten}) NumpairDestroyList(l);
}

TEST_F(Numlist, MoreThan150BlocksWithRoomCoexist) {
  Numlist_p wide = Spaced(1022), narrow = Spaced(1);
  std::vector<Numlist_p> blocks, copies;
  // A further wide copy would need 1023 slots, so none fits behind another and every copy starts
  // its own block.
  for (int k = 0; k < 200; k++) blocks.push_back(NumpairCopyList(wide));  // 2 free each
  std::set<Numlist_p> used;
  for (int k = 0; k < 200; k++) {
    Numlist_p copy = NumpairCopyList(narrow);
    ASSERT_NE(copy->block, nullptr) << "copy " << k;
    used.insert(copy->block);
    copies.push_back(copy);
  }
  // Each block has room for just one narrow copy, so 200 copies must reach 200 different blocks; a
  // block lost from the table would be missing from the set.
  EXPECT_EQ(used, std::set<Numlist_p>(blocks.begin(), blocks.end()));
  Numlist_p fresh = NumpairCopyList(narrow);  // every block is full now
  EXPECT_EQ(fresh->block, nullptr);
  copies.push_back(fresh);
  for (Numlist_p l : copies) NumpairDestroyList(l);
  for (Numlist_p l : blocks) NumpairDestroyList(l);
  NumpairDestroyList(wide);
  NumpairDestroyList(narrow);
}

TEST_F(Numlist, ShutdownReleasesBlocksAndTheModuleStartsAgain) {
  Numlist_p a = ListOf({1, 2, 3});
  Numlist_p copy = NumpairCopyList(a);
  NumpairDestroyList(copy);  // no list left in the block: it is freed
  EXPECT_EQ(NumpairBlocksInUse(), 0);
  NumpairDestroyList(a);
  // TearDown calls this once more after the list below has come and gone, so repeated shutdowns
  // are exercised too.
  NumpairShutdown();  // frees the table (LeakSanitizer would tell)
  Numlist_p again = ListOf({4});
  EXPECT_EQ(RangesOf(again), (Ranges{{4, 4}}));
  NumpairDestroyList(again);
}

TEST_F(Numlist, MembershipPlainAndHinted) {
  const std::vector<std::vector<int>> lists = {
      {},
      {3},
      {3, 4, 5},
      {1, 4, 5, 9},
      {1, 4, 5, 9, 10, 11, 20},
      {-8, -7, 0, 2, 4, 6, 7, 8, 30, INT_MAX},
  };
  for (const auto &members : lists) {
    Numlist_p list = ListOf(members);
    Numlist_p compact = NumpairCopyList(list);
    // The set is the independent answer that the plain, compact and hinted lookups are all
    // compared with.
    std::set<int> want(members.begin(), members.end());
    int hint = -1;
    // The span from 40 to -10 covers every member listed and the gaps around them except INT_MAX,
    // which is checked separately below.
    for (int n = 40; n >= -10; n--) {  // decreasing, as hints expect
      bool in = want.count(n) != 0;
      EXPECT_EQ(NumpairNumberInList(list, n), in) << n;
      EXPECT_EQ(NumpairNumberInList(compact, n), in) << n;
      EXPECT_EQ(NumpairNumberInListHinted(list, n, &hint), in) << n;
    }
    EXPECT_EQ(NumpairNumberInList(list, INT_MAX), want.count(INT_MAX) != 0);
    EXPECT_EQ(NumpairNumberInList(list, INT_MIN), 0);
    int bad = 1000;  // a hint past the end is read as no hint
    EXPECT_EQ(NumpairNumberInListHinted(list, 1, &bad), want.count(1) != 0);
    NumpairDestroyList(compact);
    NumpairDestroyList(list);
  }
}

// Zero does double duty: passed in, it asks for the largest member, and returned, it means there
// is none left. These loops therefore work only for lists without 0 as a member. Here the walk is
// 0, 6, 3, 2, 0, and the hint ends at -1.
TEST_F(Numlist, PrevNumberIteratesDownwards) {
  Numlist_p list = ListOf({2, 3, 6});
  int hint = -1;
  std::vector<int> seen;
  for (int n = NumpairPrevNumber(list, 0, &hint); n != 0;
       n = NumpairPrevNumber(list, n, &hint)) {
    seen.push_back(n);
  }
  EXPECT_EQ(seen, (std::vector<int>{6, 3, 2}));
  EXPECT_EQ(hint, -1);

  // A long list, a stale hint, a number that is not a member, an empty list.
  Numlist_p longer = ListOf({1, 2, 3, 5, 8, 9, 10, 14, 20, 21});
  hint = -1;
  seen.clear();
  for (int n = NumpairPrevNumber(longer, 0, &hint); n != 0;
       n = NumpairPrevNumber(longer, n, &hint)) {
    seen.push_back(n);
  }
  EXPECT_EQ(seen, (std::vector<int>{21, 20, 14, 10, 9, 8, 5, 3, 2, 1}));
  hint = 0;
  // The ranges are {1,3}, {5,5}, {8,10}, {14,14} and {20,21}. The number before 14 is 10, in the
  // range at index 2, so the hint moves there although it started at 0.
  EXPECT_EQ(NumpairPrevNumber(longer, 14, &hint), 10);
  EXPECT_EQ(hint, 2);
  hint = 7;
  EXPECT_EQ(NumpairPrevNumber(longer, 3, &hint), 2);
  hint = 99;
  EXPECT_EQ(NumpairPrevNumber(longer, 9, &hint), 8);
  // 12 falls in the gap between 10 and 14. A number that is not a member gives 0 and resets the
  // hint; it does not fall back to the nearest lower member, 10.
  EXPECT_EQ(NumpairPrevNumber(longer, 12, &hint), 0);
  EXPECT_EQ(hint, -1);
  Numlist_p empty = NumpairExpandableList(nullptr, 2);
  EXPECT_EQ(NumpairPrevNumber(empty, 0, &hint), 0);
  EXPECT_EQ(hint, -1);
  for (Numlist_p l : {list, longer, empty}) NumpairDestroyList(l);
}

// The userdata pointer must be the address of a std::vector<int>, as the cast is unchecked.
void Collect(int member, void *userdata) {
  static_cast<std::vector<int> *>(userdata)->push_back(member);
}

TEST_F(Numlist, IterateVisitsMembersInIncreasingOrder) {
  // The top range is {INT_MAX - 1, INT_MAX}, where a loop that counts up until it passes hi would
  // overflow instead of ending.
  Numlist_p list = ListOf({INT_MAX, 5, -1, 0, 1, INT_MAX - 1});
  std::vector<int> seen;
  NumpairListIterate(list, Collect, &seen);
  EXPECT_EQ(seen, (std::vector<int>{-1, 0, 1, 5, INT_MAX - 1, INT_MAX}));
  // A null list or a null callback visits nothing, so the count below stays at the six members of
  // the first walk.
  NumpairListIterate(nullptr, Collect, &seen);
  NumpairListIterate(list, nullptr, &seen);
  EXPECT_EQ(seen.size(), 6u);
  NumpairDestroyList(list);
}

TEST_F(Numlist, ExpandingACompactListIsFatal) {
  Numlist_p list = ListOf({1});
  Numlist_p copy = NumpairCopyList(list);
  // EXPECT_DEATH runs its statement in a child process, so copy is untouched here and can serve
  // the second check and then be destroyed normally.
  EXPECT_DEATH(NumpairExpandableList(copy, 5),
               "Numlist_p to be expanded is not expandable");
  // The append needs room for a new range and ends in the same fatal message, so compact lists are
  // refused on this path as well.
  EXPECT_DEATH(NumpairAppendList(copy, 9), "Numlist_p to be expanded is not expandable");
  NumpairDestroyList(copy);
  NumpairDestroyList(list);
}

}  // namespace
