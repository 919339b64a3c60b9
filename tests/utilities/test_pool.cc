// Element pools and element stores: both kinds run the same cases through
// a traits record, with their own texts, growth minimum and reports.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "utilities/mem.h"
#include "utilities/pool.h"
#include "utilities/print.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Runs two store implementations, pool and mem, through one set of typed tests. Each traits record
// forwards static calls to its own C functions and holds the exact texts that they are expected to
// print. The StoreTest fixture makes stores, remembers them and destroys them at tear-down, while
// the tests take and return elements and compare the record's fields, the captured standard error
// and the printed reports. Several tests alter record fields on purpose to provoke a fault. Those
// that touch the integrity mark must set it back before the test ends, because destroy refuses a
// store that is not live.
struct PoolKind {
  using Store = pool_store_t;
  using Stats = pool_statistics;
  static Store create(int l, int w, unsigned e, int dl, int dp) {
    return pool_create_store(l, w, e, dl, dp);
  }
  static void *get(Store s) { return pool_get_element(s); }
  static void put(Store s, void *e) { pool_free_element(s, e); }
  static void clear(Store s) { pool_clear_store(s); }
  static void destroy(Store s) { pool_destroy_store(s); }
  static void print(FILE *f, Store s, unsigned v) { pool_print_store(f, s, v); }
  static void stats(Stats *st, Store s) { pool_get_stats(st, s); }
  static unsigned long size(Store s) { return pool_sizeof_store(s); }
  static int check(Store s) { return check_pool_store(s); }

  // Smallest step by which the array of bar pointers grows. A smaller request is raised to it, so
  // a deltapool of 300 stays 300 here but becomes 1024 for the other kind.
  static constexpr int min_growpool = 256;
  static constexpr const char *bad_input =
      "ERROR: (pool_create_store) : Bad input detected.\n";
  static constexpr const char *get_null =
      "ERROR: (pool_get_element)  Called with NULL store.\n";
  // Two reports in a row: the expansion refuses and says so, then the get that asked for it
  // reports that it has no memory.
  static constexpr const char *premature_no_memory =
      "ERROR: (pool) expand_store called prematurely.\n"
      "               Expansion will be reported as failed.\n"
      "ERROR: (pool_get_element)  Insufficient memory.\n";
  static constexpr const char *freed_too_many =
      "ERROR: (pool_free_element) More elements freed than\n"
      "                           have been handed out. (1)\n";
  // The checker's own message comes first, since clear has the store checked before it refuses.
  static constexpr const char *clear_bad =
      "check_pool_store (pool): NULL pool_store_t!\n"
      "ERROR: (pool_clear_store)  Bad pool_store_t given.\n"
      "                           Not cleared.\n";
  static constexpr const char *imbalance =
      "Warning: pool_clear_store: Element imbalance detected.\n";
  static constexpr const char *destroy_bad =
      "ERROR: (pool_destroy_store)  Bad pool_store_t given.\n"
      "                             Not destroyed.\n";
  static constexpr const char *check_null =
      "check_pool_store (pool): NULL pool_store_t!\n";
  static constexpr const char *check_destroyed =
      "check_pool_store (pool): pool_store_t recently destroyed!\n";
  static constexpr const char *check_corrupted =
      "check_pool_store (pool): pool_store_t corrupted!\n";
  static constexpr const char *check_no_recycle =
      "ERROR: check_pool_store (pool): NULL recycle list!\n";
  static constexpr const char *check_memory =
      "ERROR: check_pool_store (pool): Imbalanced memory.\n";
  static constexpr const char *check_elements =
      "ERROR: check_pool_store (pool): Imbalanced elements.\n";
  // Names bar 1 because the tests that use this text blank out pool[1].
  static constexpr const char *check_hole =
      "ERROR: check_pool_store (pool): Hole found in pool!\n"
      "                                Bar 1 is NULL.\n";
  static constexpr const char *stats_null =
      "ERROR: (pool_get_stats)   Called with NULL struct\n"
      "                          pool_statistics.\n";
  static constexpr const char *stats_bad =
      "check_pool_store (pool): NULL pool_store_t!\n"
      "ERROR: (pool_get_stats)   Bad pool_store_t given.\n"
      "                          Returning 0s.\n";
  static constexpr const char *print_null =
      "ERROR: (pool_print_store) Called with NULL\n"
      "                          FILE or pool_store_t\n";
  static constexpr const char *print_bad =
      "check_pool_store (pool): pool_store_t corrupted!\n"
      "ERROR: (pool_print_store) Called with bad pool_store_t\n";
  static constexpr const char *header = "pool_store_t statistics:\n";
  // These figures describe the store built in ReportsAtEachVerbosity: four gets and two puts on
  // two bars of five elements. A request of 12 bytes is rounded to 16, so a bar takes 5 * 16 = 80
  // bytes. Three elements were carved, of which one waits on the list and two are out. Changing
  // that test's calls means changing these numbers in both kinds.
  static constexpr const char *internal =
      "INTERNAL (integrity OK if = 345676543):\n"
      "integrity                      345676543           \n"
      "active                         4                   \n"
      "returned                       2                   \n"
      "eltsize                        16                  \n"
      "barsize                        80                  \n"
      "pool length                    2                   \n"
      "pool maxlength                 2                   \n"
      "bar width                      5                   \n"
      "pool extension                 256                 \n"
      "pool fill rate                 3                   \n"
      "current bar                    0                   \n"
      "current elt                    3                   \n"
      "total elts                     10                  \n"
      "highwater                      3                   \n"
      "elt on list                    1                   \n"
      "elt in use                     2                   \n";
  // The ratios follow from the same state and the 272 bytes of the store. With recycling, 3 carved
  // * 12 / 272 = 0.132353; at this instant, 2 in use * 12 / 272 = 0.0882353. The sizes are the 12
  // bytes requested, not the rounded 16. The recycle rate is 4 handed out / 3 carved = 1.33333,
  // and 10 - 3 = 7 elements are unused.
  static constexpr const char *summary =
      "SUMMARY:\n"
      "Pointers in pool               2                   \n"
      "Pointers allocated             2                   \n"
      "Elements in pool               10                  \n"
      "Elements in use                2                   \n"
      "Elements waiting recycle       1                   \n"
      "Elements unused                7                   \n"
      "Working deltapool              256                 \n"
      "Working deltalen               3                   \n"
      "Element efficiency             0.75                \n"
      "Memory efficiency (w/recycle)  0.132353            \n"
      "Memory efficiency (instant)    0.0882353           \n"
      "Recycle rate                   1.33333             \n";
};

// The member names must match those of PoolKind, because the typed tests reach both kinds through
// the same names. Besides the function names and texts, the growth minimum differs, and so does
// the "pool extension" and "Working deltapool" figure that the reports print from it.
struct MemKind {
  using Store = mem_store_t;
  using Stats = mem_statistics;
  static Store create(int l, int w, unsigned e, int dl, int dp) {
    return mem_create_store(l, w, e, dl, dp);
  }
  static void *get(Store s) { return mem_get_element(s); }
  static void put(Store s, void *e) { mem_free_element(s, e); }
  static void clear(Store s) { mem_clear_store(s); }
  static void destroy(Store s) { mem_destroy_store(s); }
  static void print(FILE *f, Store s, unsigned v) { mem_print_store(f, s, v); }
  static void stats(Stats *st, Store s) { mem_get_stats(st, s); }
  static unsigned long size(Store s) { return mem_sizeof_store(s); }
  static int check(Store s) { return check_mem_store(s); }

  static constexpr int min_growpool = 1024;
  static constexpr const char *bad_input =
      "ERROR: (mem_create_store) : Bad input detected.\n";
  static constexpr const char *get_null =
      "ERROR: (mem_get_element)  Called with NULL store.\n";
  static constexpr const char *premature_no_memory =
      "ERROR: (mem) expand_store called prematurely.\n"
      "               Expansion will be reported as failed.\n"
      "ERROR: (mem_get_element)  Insufficient memory.\n";
  static constexpr const char *freed_too_many =
      "ERROR: (mem_free_element) More elements freed than\n"
      "                          have been handed out. (1)\n";
  static constexpr const char *clear_bad =
      "check_mem_store (mem): NULL mem_store_t!\n"
      "ERROR: (mem_clear_store)  Bad mem_store_t given.\n"
      "                          Not cleared.\n";
  static constexpr const char *imbalance =
      "Warning: mem_clear_store: Element imbalance detected.\n";
  static constexpr const char *destroy_bad =
      "ERROR: (mem_destroy_store)  Bad mem_store_t given.\n"
      "                            Not destroyed.\n";
  static constexpr const char *check_null = "check_mem_store (mem): NULL mem_store_t!\n";
  static constexpr const char *check_destroyed =
      "check_mem_store (mem): mem_store_t recently destroyed!\n";
  static constexpr const char *check_corrupted =
      "check_mem_store (mem): mem_store_t corrupted!\n";
  static constexpr const char *check_no_recycle =
      "ERROR: check_mem_store (mem): NULL recycle list!\n";
  static constexpr const char *check_memory =
      "ERROR: check_mem_store (mem): Imbalanced memory.\n";
  static constexpr const char *check_elements =
      "ERROR: check_mem_store (mem): Imbalanced elements.\n";
  static constexpr const char *check_hole =
      "ERROR: check_mem_store (mem): Hole found in pool!\n"
      "                                Bar 1 is NULL.\n";
  static constexpr const char *stats_null =
      "ERROR: (mem_get_stats)   Called with NULL struct\n"
      "                         mem_statistics.\n";
  static constexpr const char *stats_bad =
      "check_mem_store (mem): NULL mem_store_t!\n"
      "ERROR: (mem_get_stats)   Bad mem_store_t given.\n"
      "                         Returning 0s.\n";
  static constexpr const char *print_null =
      "ERROR: (mem_print_store) Called with NULL\n"
      "                         FILE or mem_store_t\n";
  static constexpr const char *print_bad =
      "check_mem_store (mem): mem_store_t corrupted!\n"
      "ERROR: (mem_print_store) Called with bad mem_store_t\n";
  static constexpr const char *header = "mem_store_t statistics:\n";
  // Same store state as in the pool's text; the one figure that differs is the extension of 1024.
  static constexpr const char *internal =
      "INTERNAL (integrity OK if = 345676543):\n"
      "integrity                      345676543           \n"
      "active                         4                   \n"
      "returned                       2                   \n"
      "eltsize                        16                  \n"
      "barsize                        80                  \n"
      "pool length                    2                   \n"
      "pool maxlength                 2                   \n"
      "bar width                      5                   \n"
      "pool extension                 1024                \n"
      "pool fill rate                 3                   \n"
      "current bar                    0                   \n"
      "current elt                    3                   \n"
      "total elts                     10                  \n"
      "highwater                      3                   \n"
      "elt on list                    1                   \n"
      "elt in use                     2                   \n";
  static constexpr const char *summary =
      "SUMMARY:\n"
      "Pointers in pool               2                   \n"
      "Pointers allocated             2                   \n"
      "Elements in pool               10                  \n"
      "Elements in use                2                   \n"
      "Elements waiting recycle       1                   \n"
      "Elements unused                7                   \n"
      "Working deltapool              1024                \n"
      "Working deltalen               3                   \n"
      "Element efficiency             0.75                \n"
      "Memory efficiency (w/recycle)  0.132353            \n"
      "Memory efficiency (instant)    0.0882353           \n"
      "Recycle rate                   1.33333             \n";
};

// The record's 96 bytes, two bars of 80 and two 8-byte bar pointers: 96 + 160 + 16 = 272. Both
// kinds share it because the larger growth step has not been used yet at this point.
constexpr const char *kTotalBytes =
    "Total bytes in store           272                 \n";

// What a stream received.
std::string contents(FILE *f) { return tlm_test::Contents(f); }

template <class K>
class StoreTest : public ::testing::Test {
 protected:
  using Store = typename K::Store;
  // Runs after a failed fatal assertion too, so stores are released on early exits. A store whose
  // integrity mark is still altered here would be refused and reported instead of destroyed.
  void TearDown() override {
    for (Store s : stores_) K::destroy(s);
  }
  // A store destroyed at the end of the test.
  Store make(int l, int w, unsigned e, int dl, int dp) {
    Store s = K::create(l, w, e, dl, dp);
    // A refused creation returns null and is not remembered, since destroying null is itself an
    // error that gets reported.
    if (s != nullptr) stores_.push_back(s);
    return s;
  }
  std::vector<Store> stores_;
};

using Kinds = ::testing::Types<PoolKind, MemKind>;
// Gives the typed suites readable suffixes, "pool" and "mem", in place of plain indices.
// GoogleTest calls GetName with the type's index, which is not needed here.
class KindNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, PoolKind> ? "pool" : "mem";
  }
};
TYPED_TEST_SUITE(StoreTest, Kinds, KindNames);

TYPED_TEST(StoreTest, CreationClampsSizesAndRoundsElementsToEight) {
  struct Case {
    // The first five members are the arguments of create, the rest the fields expected in the
    // record. For {1, 1, 3, ...} the length rises to 2 and the width to 5, 3 bytes round up to 8,
    // and a bar takes 5 * 8 = 40 bytes. An element size of 0 also becomes 8, and 17 becomes 24.
    int length, width;
    unsigned eltsize;
    int deltalen, deltapool;
    int len, wid;
    unsigned size, barsize;
    int growpool; /* 0: the kind's minimum */
  };
  const Case cases[] = {
      {1, 1, 3, 1, 0, 2, 5, 8, 40, 0},          {2, 5, 8, 1, 300, 2, 5, 8, 40, 300},
      {3, 7, 12, 2, 5000, 3, 7, 16, 112, 5000}, {4, 10, 0, 1, -3, 4, 10, 8, 80, 0},
      {2, 6, 17, 1, 0, 2, 6, 24, 144, 0},       {2, 5, 24, 9, 0, 2, 5, 24, 120, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << " width " << c.width
                                    << " eltsize " << c.eltsize);
    auto s = this->make(c.length, c.width, c.eltsize, c.deltalen, c.deltapool);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->len, c.len);
    EXPECT_EQ(s->maxlen, c.len);
    EXPECT_EQ(s->wid, c.wid);
    EXPECT_EQ(s->eltsize, c.size);
    // The size asked for is kept beside the rounded one; the memory efficiency figures are
    // computed from it.
    EXPECT_EQ(s->eltsize_req, c.eltsize);
    EXPECT_EQ(s->barsize, c.barsize);
    EXPECT_EQ(s->total, c.len * c.wid);
    EXPECT_EQ(s->expand, c.deltalen);
    int growpool = c.growpool;
    // Expected values below the kind's minimum are raised here, so one table serves both kinds:
    // the 300 row expects 300 for the pool and 1024 for mem.
    if (growpool < TypeParam::min_growpool) growpool = TypeParam::min_growpool;
    EXPECT_EQ(s->growpool, growpool);
    EXPECT_EQ(TypeParam::check(s), 0);
  }
}

TYPED_TEST(StoreTest, BadInputIsRefused) {
  // Each row is length, width and deltalen. Zero and negative values are refused, unlike a length
  // of 1 or a width of 1, which are merely raised to the minimum.
  const int cases[][3] = {{0, 5, 1}, {2, 0, 1}, {2, 5, 0}, {-1, 5, 1}, {2, -7, 1}};
  for (const auto &c : cases) {
    CaptureStderr();
    // Calls create directly, not through make, as there should be no store to destroy afterwards.
    EXPECT_EQ(TypeParam::create(c[0], c[1], 8, c[2], 0), nullptr);
    EXPECT_EQ(GetCapturedStderr(), TypeParam::bad_input);
  }
  // Bars whose size does not fit the record's counters are refused too.
  CaptureStderr();
  // INT_MAX elements of 8 bytes in one bar, then INT_MAX bars of 5 elements: neither product fits
  // in 32 bits, so the sizes must be tested before they are multiplied into the counters.
  EXPECT_EQ(TypeParam::create(2, INT_MAX, 8, 1, 0), nullptr);
  EXPECT_EQ(TypeParam::create(INT_MAX, 5, 8, 1, 0), nullptr);
  EXPECT_EQ(GetCapturedStderr(),
            std::string(TypeParam::bad_input) + TypeParam::bad_input);
}

TYPED_TEST(StoreTest, TenElementsFromTheFirstBarsThenTheEleventhExpands) {
  auto s = this->make(2, 5, 8, 3, 0);
  ASSERT_NE(s, nullptr);
  // The capture spans both the ten plain gets and the expansion, so the empty text expected below
  // shows that ordinary growth is silent.
  CaptureStderr();
  std::vector<char *> got;
  for (int i = 0; i < 10; ++i) got.push_back(static_cast<char *>(TypeParam::get(s)));
  // Five consecutive elements in each of the two bars.
  for (int i = 0; i < 10; ++i) {
    ASSERT_NE(got[i], nullptr);
    // Carving fills one bar before moving to the next: element 7 is at pool[1] + 2 * 8.
    EXPECT_EQ(got[i], s->pool[i / 5] + (i % 5) * 8);
  }
  // Using up the last element does not expand yet; the store grows on the next get that finds no
  // room.
  EXPECT_EQ(s->len, 2);
  EXPECT_EQ(s->maxlen, 2);
  char *eleventh = static_cast<char *>(TypeParam::get(s));
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(s->len, 5);  // deltalen bars at once
  EXPECT_EQ(s->total, 25);
  // The pointer array was full at 2, so it grows by one whole step, to 258 or 1026 slots, although
  // just 3 new bars are added.
  EXPECT_EQ(s->maxlen, 2 + TypeParam::min_growpool);
  EXPECT_EQ(eleventh, s->pool[2]);
  EXPECT_EQ(s->curbar, 2);
  // curelt counts the elements already carved from the current bar, so it is also the index of the
  // next one.
  EXPECT_EQ(s->curelt, 1);
  EXPECT_EQ(s->highwater, 11);
  EXPECT_EQ(s->inuse, 11);
  EXPECT_EQ(s->active, 11);
  EXPECT_EQ(TypeParam::check(s), 0);
  // Elements are writable over their whole size and never overlap.
  got.push_back(eleventh);
  // All elements are filled before any is read back. Had two overlapped, the later fill would have
  // overwritten the last byte of the earlier one.
  for (size_t i = 0; i < got.size(); ++i) memset(got[i], static_cast<int>(i), 8);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i][7], static_cast<char>(i));
}

TYPED_TEST(StoreTest, FailedExpansionLeavesTheStoreWhereItWas) {
  auto s = this->make(2, 5, 8, 1, 0);
  ASSERT_NE(s, nullptr);
  for (int i = 0; i < 10; ++i) ASSERT_NE(TypeParam::get(s), nullptr);
  // Counts that make expand refuse: it then fails as an allocation would.
  s->inuse = 9;
  s->highwater = 9;
  // The second attempt shows that the first left nothing half done. Had curbar advanced to 2
  // before the failure, the next get would have looked in a bar that does not exist.
  for (int attempt = 0; attempt < 2; ++attempt) {
    CaptureStderr();
    EXPECT_EQ(TypeParam::get(s), nullptr);
    EXPECT_EQ(GetCapturedStderr(), TypeParam::premature_no_memory);
    EXPECT_EQ(s->len, 2);
    EXPECT_EQ(s->curbar, 1);
    EXPECT_EQ(s->curelt, 5);
  }
  // With the true counts back, the same get succeeds and carves from the start of the new bar, so
  // the failure was not lasting.
  s->inuse = 10;
  s->highwater = 10;
  char *next = static_cast<char *>(TypeParam::get(s));
  EXPECT_EQ(s->len, 3);
  EXPECT_EQ(next, s->pool[2]);
  EXPECT_EQ(TypeParam::check(s), 0);
}

TYPED_TEST(StoreTest, RecycledElementsComeBackLastFreedFirst) {
  auto s = this->make(2, 5, 16, 1, 0);
  void *a = TypeParam::get(s), *b = TypeParam::get(s), *c = TypeParam::get(s);
  TypeParam::put(s, a);
  TypeParam::put(s, b);
  TypeParam::put(s, c);
  // The null is not counted either: returned stays at 3 below.
  TypeParam::put(s, nullptr);  // ignored
  EXPECT_EQ(s->onlist, 3);
  EXPECT_EQ(s->inuse, 0);
  EXPECT_EQ(s->returned, 3);
  // The list is a stack: freed a, b, c, handed out c, b, a. Recycled elements are taken before any
  // new one is carved, which is why highwater stays at 3.
  EXPECT_EQ(TypeParam::get(s), c);
  EXPECT_EQ(TypeParam::get(s), b);
  EXPECT_EQ(TypeParam::get(s), a);
  EXPECT_EQ(s->onlist, 0);
  EXPECT_EQ(s->highwater, 3);
  // active counts handouts over the store's life, not elements now out: three carved plus three
  // recycled.
  EXPECT_EQ(s->active, 6);
  EXPECT_EQ(TypeParam::check(s), 0);
}

TYPED_TEST(StoreTest, ClearTakesEverythingBackAndCarvesAgainFromTheStart) {
  auto s = this->make(2, 5, 8, 2, 0);
  void *first = TypeParam::get(s);
  // Thirteen elements are out in total. The first two bars hold ten, so the eleventh get adds two
  // more bars.
  for (int i = 0; i < 12; ++i) TypeParam::get(s);  // into the expansion
  TypeParam::put(s, first);
  const int len = s->len;
  CaptureStderr();
  TypeParam::clear(s);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(s->inuse, 0);
  EXPECT_EQ(s->onlist, 0);
  EXPECT_EQ(s->highwater, 0);
  EXPECT_EQ(s->recycle, nullptr);
  EXPECT_EQ(s->active, 13);
  // Clear counts the twelve elements still out as returned, on top of the one put back, so
  // returned catches up with active at 13. These two totals outlive the clear, while inuse, onlist
  // and highwater restart from zero.
  EXPECT_EQ(s->returned, 13);
  EXPECT_EQ(s->len, len);  // the bars stay
  EXPECT_EQ(TypeParam::get(s), first);
  EXPECT_EQ(TypeParam::check(s), 0);

  // Counts that disagree are reported, and the store is cleared anyway.
  s->curelt = 3;
  CaptureStderr();
  TypeParam::clear(s);
  EXPECT_EQ(GetCapturedStderr(), TypeParam::imbalance);
  EXPECT_EQ(s->curelt, 0);
  EXPECT_EQ(TypeParam::get(s), first);

  CaptureStderr();
  TypeParam::clear(nullptr);
  EXPECT_EQ(GetCapturedStderr(), TypeParam::clear_bad);
}

TYPED_TEST(StoreTest, FreeingMoreThanWasHandedOutIsReported) {
  auto s = this->make(2, 5, 8, 1, 0);
  void *a = TypeParam::get(s);
  TypeParam::put(s, a);
  // Has the size and alignment of one of the store's elements but does not belong to it. Put
  // detects the excess by its counts, not by the address.
  alignas(8) char foreign[8];
  CaptureStderr();
  TypeParam::put(s, foreign);
  EXPECT_EQ(GetCapturedStderr(), TypeParam::freed_too_many);
  // The free is still booked after the report, taking inuse from 0 to -1. Two returns now stand
  // against one handout, which the check rates as imbalanced memory.
  EXPECT_EQ(s->inuse, -1);
  CaptureStderr();
  EXPECT_EQ(TypeParam::check(s), 1);
  EXPECT_EQ(GetCapturedStderr(), TypeParam::check_memory);
}

TYPED_TEST(StoreTest, CheckRatesEachFault) {
  using Store = typename TypeParam::Store;
  // One row damages a single aspect of the store, states the rating and message expected, and
  // undoes the damage. Rating 1 goes to counts that disagree, and 2 to a store that is null, not
  // live or missing a bar.
  struct Case {
    const char *what;
    void (*spoil)(Store);
    // Must undo spoil exactly, because one store serves the whole table and a leftover fault would
    // change the result of the following rows.
    void (*mend)(Store);
    int rating;
    const char *message;
  };
  // Static because the lambdas in the table must convert to plain function pointers, which rules
  // out captures.
  static char *saved_bar;
  const Case cases[] = {
      {"sound", [](Store) {}, [](Store) {}, 0, ""},
      {"destroyed", [](Store s) { s->integrity = ESTORE_DESTROYED; },
       [](Store s) { s->integrity = ESTORE_LIVE; }, 2, TypeParam::check_destroyed},
      {"corrupted", [](Store s) { s->integrity = 12345; },
       [](Store s) { s->integrity = ESTORE_LIVE; }, 2, TypeParam::check_corrupted},
      {"recycle lost", [](Store s) { s->onlist = 1; }, [](Store s) { s->onlist = 0; }, 1,
       TypeParam::check_no_recycle},
      {"returned above active", [](Store s) { s->returned = s->active + 1; },
       [](Store s) { s->returned = 0; }, 1, TypeParam::check_memory},
      {"elements lost", [](Store s) { s->inuse++; }, [](Store s) { s->inuse--; }, 1,
       TypeParam::check_elements},
      {"hole", [](Store s) { saved_bar = s->pool[1], s->pool[1] = nullptr; },
       [](Store s) { s->pool[1] = saved_bar; }, 2, TypeParam::check_hole},
  };
  auto s = this->make(2, 5, 8, 1, 0);
  // Leaves active, inuse and highwater at 1 and returned at 0. The rows rely on this: returned
  // becomes 2 against 1 active, is mended back to 0, and inuse becomes 2 against a highwater of 1.
  TypeParam::get(s);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.spoil(s);
    CaptureStderr();
    EXPECT_EQ(TypeParam::check(s), c.rating);
    EXPECT_EQ(GetCapturedStderr(), c.message);
    c.mend(s);
  }
  CaptureStderr();
  EXPECT_EQ(TypeParam::check(nullptr), 2);
  EXPECT_EQ(GetCapturedStderr(), TypeParam::check_null);
}

// Expansion reads only the record, so its cost does not grow with the bars
// already held; the hole walk is the explicit check's.
TYPED_TEST(StoreTest, ExpansionChecksTheRecordAndLeavesTheBarWalkToTheCheck) {
  auto s = this->make(2, 5, 8, 1, 0);
  // Ten gets use up both bars, so the next one has to expand.
  for (int i = 0; i < 10; ++i) ASSERT_NE(TypeParam::get(s), nullptr);
  // The pointer must be put back before tear-down, since it is the store's own reference to that
  // bar.
  char *saved = s->pool[1];
  s->pool[1] = nullptr;
  CaptureStderr();
  // The new element comes from pool[2], so the blanked bar is never needed and the get succeeds
  // without a message.
  EXPECT_NE(TypeParam::get(s), nullptr);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(s->len, 3);
  CaptureStderr();
  EXPECT_EQ(TypeParam::check(s), 2);
  EXPECT_EQ(GetCapturedStderr(), TypeParam::check_hole);
  s->pool[1] = saved;
  EXPECT_EQ(TypeParam::check(s), 0);
}

TYPED_TEST(StoreTest, DestroyRefusesAnythingButALiveStore) {
  auto s = this->make(2, 5, 8, 1, 0);
  CaptureStderr();
  TypeParam::destroy(nullptr);
  // The mark is changed by hand instead of destroying the store, so the record is still valid
  // memory when the second call reads it.
  s->integrity = ESTORE_DESTROYED;
  TypeParam::destroy(s);
  // Just destroy's own text appears, once for each call, without the checker's message that clear
  // prints ahead of its own.
  EXPECT_EQ(GetCapturedStderr(),
            std::string(TypeParam::destroy_bad) + TypeParam::destroy_bad);
  s->integrity = ESTORE_LIVE;  // the tear-down destroys it
}

TYPED_TEST(StoreTest, StatisticsRecordAndSize) {
  auto s = this->make(2, 5, 12, 3, 0);
  void *a = TypeParam::get(s);
  TypeParam::get(s);
  TypeParam::get(s);
  TypeParam::put(s, a);
  typename TypeParam::Stats st;
  TypeParam::stats(&st, s);
  // The record, two bars of 5 * 16 bytes and one pointer for each of the two slots in the pointer
  // array.
  const unsigned long bytes = sizeof(element_store) + 2 * 80 + 2 * sizeof(char *);
  EXPECT_EQ(TypeParam::size(s), bytes);
  // Two elements in use at the 12 bytes requested: 24 / 272 with a 96-byte record and 8-byte
  // pointers.
  EXPECT_DOUBLE_EQ(st.mem_efficiency, 2.0 * 12 / bytes);
  // Three handouts over three carved elements; putting one back does not change the rate.
  EXPECT_DOUBLE_EQ(st.recycle_rate, 1.0);
  EXPECT_EQ(st.elt_total, 10);
  EXPECT_EQ(st.elt_carved, 3);
  EXPECT_EQ(st.elt_inuse, 2);
  EXPECT_EQ(st.elt_onlist, 1);
  EXPECT_EQ(st.elt_size, 16);
  EXPECT_EQ(st.bars, 2);
  EXPECT_EQ(st.bar_width, 5);

  TypeParam::clear(s);
  TypeParam::stats(&st, s);
  EXPECT_EQ(st.recycle_rate, 0.0);  // nothing carved since the clear

  // A value that cannot come from this store, so the zero expected below proves that the failed
  // call wrote to the record.
  st.elt_total = 99;
  CaptureStderr();
  TypeParam::stats(nullptr, s);
  TypeParam::stats(&st, nullptr);
  EXPECT_EQ(TypeParam::size(nullptr), 0UL);
  // The texts follow the order of the three calls. The last one comes from asking for the size of
  // a null store, which prints the checker's message alone and returns 0.
  EXPECT_EQ(GetCapturedStderr(), std::string(TypeParam::stats_null) +
                                     TypeParam::stats_bad + TypeParam::check_null);
  EXPECT_EQ(st.elt_total, 0);
  EXPECT_EQ(st.mem_efficiency, 0.0);
}

TYPED_TEST(StoreTest, ReportsAtEachVerbosity) {
  // The literal 272 in the expected text depends on this size; adding a field to the record stops
  // the build here.
  static_assert(sizeof(element_store) == 96, "the report's byte count assumes 96");
  auto s = this->make(2, 5, 12, 3, 0);
  void *a = TypeParam::get(s), *b = TypeParam::get(s);
  TypeParam::get(s);
  TypeParam::put(s, a);
  // Reuses the freed element instead of carving a fourth, which makes active 4 while highwater
  // stays 3. Freeing b then leaves one element on the list and two in use.
  EXPECT_EQ(TypeParam::get(s), a);
  TypeParam::put(s, b);
  const std::string head = TypeParam::header;
  // Indexed by verbosity: 0 prints the summary, 1 the internal part, 2 and 3 both. The header and
  // the byte total are printed at each level.
  const std::string expected[] = {
      head + TypeParam::summary + kTotalBytes,
      head + TypeParam::internal + kTotalBytes,
      head + TypeParam::internal + TypeParam::summary + kTotalBytes,
      head + TypeParam::internal + TypeParam::summary + kTotalBytes,
  };
  for (unsigned verbosity = 0; verbosity < 4; ++verbosity) {
    SCOPED_TRACE(verbosity);
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    TypeParam::print(f, s, verbosity);
    EXPECT_EQ(contents(f), expected[verbosity]);
    fclose(f);
  }

  FILE *f = tmpfile();
  CaptureStderr();
  TypeParam::print(nullptr, s, 0);
  TypeParam::print(f, nullptr, 0);
  // Any mark other than the live one will do; the checker reports it as corrupted, and print then
  // adds its own refusal.
  s->integrity = 7;
  TypeParam::print(f, s, 2);
  s->integrity = ESTORE_LIVE;
  EXPECT_EQ(GetCapturedStderr(), std::string(TypeParam::print_null) +
                                     TypeParam::print_null + TypeParam::print_bad);
  // Refused reports must not leave even a header in the output file.
  EXPECT_EQ(contents(f), "");
  fclose(f);
}

TYPED_TEST(StoreTest, HandsOutNothingForANullStore) {
  CaptureStderr();
  EXPECT_EQ(TypeParam::get(nullptr), nullptr);
  EXPECT_EQ(GetCapturedStderr(), TypeParam::get_null);
}

TYPED_TEST(StoreTest, ManyElementsStayDistinctAcrossExpansions) {
  // With deltalen 1 each expansion adds a single bar of five elements, so 3000 elements force 598
  // expansions.
  auto s = this->make(2, 5, 40, 1, 0);
  std::set<void *> seen;
  for (int i = 0; i < 3000; ++i) {
    void *e = TypeParam::get(s);
    ASSERT_NE(e, nullptr);
    // insert reports false for an address already in the set, so an element handed out twice stops
    // the test at once.
    ASSERT_TRUE(seen.insert(e).second);
    // Writes the full 40 bytes while the store keeps growing, so bars shorter than they should be
    // could damage neighbouring memory, the store's own included.
    memset(e, 0xab, 40);
  }
  EXPECT_EQ(s->len, 600);
  // For the pool this runs 2, 258, 514, 770; for mem a single step to 1026 is enough.
  int maxlen = 2;  // grows by the least growth each time it is full
  while (maxlen < 600) maxlen += TypeParam::min_growpool;
  EXPECT_EQ(s->maxlen, maxlen);
  EXPECT_EQ(TypeParam::check(s), 0);
}

// A large store whose every element came back in a scattered order hands
// them out again in carving order (bar by bar, address order within a bar),
// each exactly once, with its counts as they were; one element still out
// leaves the list last freed first, as does a small store.
TYPED_TEST(StoreTest, AnEmptiedLargeStoreHandsOutInCarvingOrder) {
  constexpr int kWidth = 100;
  struct Case {
    int elements;  // carved, then all given back but `kept`
    int kept;
    bool ordered;
  };
  // The three rows separate the two conditions for reordering: large and fully returned, large
  // with one element still out, and fully returned but small. Only the first expects carving
  // order.
  for (const Case c : {Case{3000, 0, true}, Case{3000, 1, false}, Case{600, 0, false}}) {
    SCOPED_TRACE(testing::Message() << c.elements << " elements, " << c.kept << " kept");
    auto s = this->make(2, kWidth, 24, 1, 0);
    std::vector<void *> carved;
    for (int i = 0; i < c.elements; ++i) carved.push_back(TypeParam::get(s));
    // given back in a scattered order: every seventh, then the rest
    std::vector<void *> order;
    // Builds the sequence 0, 7, 14, ... then 1, 8, 15, ... and so on, visiting each index once.
    for (int r = 0; r < 7; ++r) {
      for (int i = r; i < c.elements; i += 7) order.push_back(carved[i]);
    }
    // Starting at kept leaves order[0], which is carved[0], out in the second row.
    for (int i = c.kept; i < c.elements; ++i) TypeParam::put(s, order[i]);
    EXPECT_EQ(s->onlist, c.elements - c.kept);
    // Emptying a large store does not reset highwater, unlike clear: the elements are still on the
    // list, not uncarved.
    EXPECT_EQ(s->highwater, c.elements);
    EXPECT_EQ(s->returned, c.elements - c.kept);
    std::set<void *> again;
    for (int i = 0; i < c.elements - c.kept; ++i) {
      void *e = TypeParam::get(s);
      ASSERT_TRUE(again.insert(e).second);
      // In the unordered rows the last one freed comes first: i = 0 gives order[elements - 1], and
      // with one kept the final i = 2998 gives order[1].
      EXPECT_EQ(e, c.ordered ? carved[i] : order[c.elements - 1 - i]) << i;
    }
    EXPECT_EQ(s->onlist, 0);
    // An unchanged highwater shows that the handouts came from the list and nothing new was
    // carved.
    EXPECT_EQ(s->highwater, c.elements);
    EXPECT_EQ(TypeParam::check(s), 0);
  }
}

// The pool reports through g_error_stream; the matrix stores always on the
// process's standard error.
TEST(StoreStreams, PoolFollowsTheErrorStreamAndMemUsesStandardError) {
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  // g_error_stream is a global, so it is put back before the results are compared and before the
  // temporary file is closed.
  FILE *saved = g_error_stream;
  g_error_stream = f;
  CaptureStderr();
  // A length of 0 is used because it makes both kinds report without creating a store.
  EXPECT_EQ(pool_create_store(0, 5, 8, 1, 0), nullptr);
  EXPECT_EQ(mem_create_store(0, 5, 8, 1, 0), nullptr);
  std::string on_stderr = GetCapturedStderr();
  g_error_stream = saved;
  EXPECT_EQ(contents(f), PoolKind::bad_input);
  // An exact match also shows that the pool's message did not reach standard error as well.
  EXPECT_EQ(on_stderr, MemKind::bad_input);
  fclose(f);
}

}  // namespace

namespace {

// The pool a module keeps for its own records: made once, reported under
// its title, destroyed and made again.
TEST(ModuleStore, LifeCycleAndReport) {
  pool_store_t store = nullptr;
  CaptureStderr();
  // A null store is a valid state here, meaning not yet made; it is reported as empty, not as an
  // error.
  pool_report_module_store(store, "ThingPool");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ThingPool is empty\n");
  pool_init_module_store(&store, "thing_init_pool", 2, 5, 16, 1, 0);
  ASSERT_NE(store, nullptr);
  EXPECT_NE(pool_get_element(store), nullptr);
  // GoogleTest runs this statement in a child process, so the exit with code 2 does not end the
  // test and the store here stays as it was.
  EXPECT_EXIT(pool_init_module_store(&store, "thing_init_pool", 2, 5, 16, 1, 0),
              ::testing::ExitedWithCode(2), "ERROR: thing_init_pool called twice.\n");
  CaptureStderr();
  pool_report_module_store(store, "ThingPool");
  // rfind with position 0 can match only at the start, so this tests the prefix: the title goes
  // directly before the usual header. The figures after it are not compared.
  EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind(
                "ThingPool pool_store_t statistics:\n", 0),
            0u);
  // Takes the address of the pointer so that it can be set to null, which is what allows a later
  // init and makes a second destroy harmless.
  pool_destroy_module_store(&store);
  EXPECT_EQ(store, nullptr);
  pool_destroy_module_store(&store);  // nothing to do
  // The pointer must be null by now, otherwise init would stop with "called twice" first. The
  // length of 0 makes the creation fail, and init turns that into an exit with code 2.
  EXPECT_EXIT(pool_init_module_store(&store, "thing_init_pool", 0, 5, 16, 1, 0),
              ::testing::ExitedWithCode(2),
              "ERROR: thing_init_pool unable to allocate pool.\n");
}

}  // namespace
