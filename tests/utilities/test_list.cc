// Generic pointer list: recycle bins, growth, the sorted bit, sorting,
// sorted insertion, the searches and the panics.
#include "utilities/list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/pool_report.h"
#include "utilities/print.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// The tests drive the list through its gl_ functions and read the record's own fields where the
// functions do not show enough. Lists store bare pointers, so the helpers build them from the
// addresses of a test's own ints and read them back as values. Whether a destroyed list was kept
// in a bin or freed is told from the head pool's printed report. The fixture gives each test a new
// pool and empties the bins afterwards, so counts of heads start at 0.
std::string contents(FILE *f) { return tlm_test::Contents(f); }

// List heads the head pool has handed out: live lists plus binned ones.
long heads_in_use() {
  // The count is taken from the text of the pool report. A destroyed list that went into a bin
  // still counts, while one that was freed does not, and the bin tests rely on that difference.
  FILE *f = tmpfile();
  gl_report_pool(f);
  std::string text = contents(f);
  fclose(f);
  return tlm_test::ElementsInUse(text);
}

// The list passes the stored pointers themselves, not pointers to its slots as qsort would.
// Subtracting two comparisons gives -1, 0 or 1 and cannot overflow, as x - y could.
int cmp_int(const void *a, const void *b) {
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  return (x > y) - (x < y);
}

// Positions run from 1 to the length, so an empty list gives an empty vector.
std::vector<int> values(gl_list_t list) {
  std::vector<int> v;
  for (unsigned long i = 1; i <= gl_length(list); ++i)
    v.push_back(*static_cast<int *>(gl_fetch(list, i)));
  return v;
}

// The list points into the caller's vector, which must outlive it and must not reallocate
// meanwhile. With two or more items the result is marked unsorted, whatever their order, because
// the second append clears the bit.
gl_list_t list_of(std::vector<int> &items) {
  gl_list_t list = gl_create(items.size());
  for (int &x : items) gl_append(list, &x);
  return list;
}

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gl_init();
    gl_init_pool();
  }
  void TearDown() override {
    // Binned lists still hold heads from the pool, so the bins are emptied before the pool goes.
    gl_empty_bins();
    gl_destroy_pool();
  }
};

TEST_F(ListTest, NewListsHoldAtLeastTwoAndStartSortedAndExpandable) {
  for (unsigned long request : {0UL, 1UL, 2UL, 9UL}) {
    gl_list_t list = gl_create(request);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(gl_capacity(list), std::max(request, 2UL));
    EXPECT_EQ(gl_length(list), 0UL);
    EXPECT_EQ(list->flags, GL_SORTED | GL_EXPANDABLE);
    gl_destroy(list);
  }
  // A null list counts as empty, and destroying one does nothing.
  EXPECT_EQ(gl_length(nullptr), 0UL);
  EXPECT_EQ(gl_capacity(nullptr), 0UL);
  gl_destroy(nullptr);
  gl_free_and_destroy(nullptr);
}

TEST_F(ListTest, EachBinKeepsAtMostItsLimit) {
  struct Row {
    unsigned long capacity, limit;
  };
  // Ascending, so that no bin at or above a row's capacity holds a list yet.
  const Row rows[] = {{2, 40000}, {3, 20000}, {4, 8000}, {5, 2000}, {6, 2000},
                      {7, 5000},  {8, 1000},  {9, 300},  {20, 300}, {21, 25},
                      {22, 25},   {23, 50},   {24, 25},  {500, 25}, {501, 0}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.capacity);
    const long before = heads_in_use();
    std::vector<gl_list_t> lists;
    // One list more than the limit is made, so exactly one must be freed: for capacity 21, 26
    // lists are made and 25 stay in the bin. For 501 the limit is 0 and the single list is freed.
    for (unsigned long i = 0; i <= row.limit; ++i) {
      lists.push_back(gl_create(row.capacity));
      ASSERT_EQ(gl_capacity(lists.back()), row.capacity);
    }
    // The lists are destroyed only after all of them exist; otherwise a later gl_create would take
    // a binned one back and the bin would never fill.
    for (gl_list_t list : lists) gl_destroy(list);
    EXPECT_EQ(heads_in_use() - before, static_cast<long>(row.limit));
  }
  gl_empty_bins();
  EXPECT_EQ(heads_in_use(), 0);
}

TEST_F(ListTest, FortyThousandAndOneListsOfTwo) {
  std::vector<gl_list_t> lists;
  for (int i = 0; i < 40001; ++i) lists.push_back(gl_create(2));
  // Index 39999 is chosen because this list will be the last one to fit in the bin and so the
  // first to come out again. Its length and flags are checked after the reuse.
  gl_append(lists[39999], lists[0]);  // what a binned list held is forgotten
  for (gl_list_t list : lists) gl_destroy(list);
  EXPECT_EQ(heads_in_use(), 40000);  // the last one was freed
  // The bin serves the lists destroyed last, capacity 1 raised to 2 too.
  gl_list_t a = gl_create(2);
  gl_list_t b = gl_create(1);
  // The bin works last in, first out. The lists go in from index 0 upwards and index 40000 finds
  // the bin full, so 39999 lies on top with 39998 below it.
  EXPECT_EQ(a, lists[39999]);
  EXPECT_EQ(b, lists[39998]);
  EXPECT_EQ(gl_length(a), 0UL);
  EXPECT_EQ(a->flags, GL_SORTED | GL_EXPANDABLE);
  // Reuse turns a binned list into a live one, so the number of heads in use stays the same.
  EXPECT_EQ(heads_in_use(), 40000);
  gl_destroy(a);
  gl_destroy(b);
}

TEST_F(ListTest, ARequestIsServedFromItsOwnBinOrTheNextTwo) {
  struct Row {
    unsigned long binned, request;
    bool served;
  };
  // A request for 5 looks in the bins 5, 6 and 7, so a parked 8 is not found. A request for 0 is
  // first raised to 2 and looks in 2, 3 and 4, which is why a parked 3 serves it.
  const Row rows[] = {{5, 5, true},      {6, 5, true},  {7, 5, true},
                      {8, 5, false},     {4, 5, false}, {500, 498, true},
                      {500, 497, false}, {3, 0, true},  {4, 1, true}};
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << row.binned << " for " << row.request);
    gl_list_t parked = gl_create(row.binned);
    gl_destroy(parked);
    gl_list_t got = gl_create(row.request);
    // Comparing addresses is enough: a parked list that was not taken still occupies its head in
    // the bin, so a new list cannot have the same address.
    EXPECT_EQ(got == parked, row.served);
    EXPECT_EQ(gl_capacity(got), row.served ? row.binned : std::max(row.request, 2UL));
    gl_destroy(got);
    // Without this, lists left by one row could serve the next.
    gl_empty_bins();
  }
}

TEST_F(ListTest, AListAbove500IsNeverBinned) {
  gl_list_t big = gl_create(501);
  gl_destroy(big);
  EXPECT_EQ(heads_in_use(), 0);
  // The search for 499 would reach as far as 501, so a wrongly binned list would turn up here with
  // capacity 501.
  gl_list_t next = gl_create(499);
  EXPECT_EQ(gl_capacity(next), 499UL);  // a fresh array, maybe the same head
  gl_destroy(next);
  EXPECT_EQ(heads_in_use(), 1);  // 499 is binned
}

TEST_F(ListTest, GrowthByHalfAtLeastEight) {
  struct Row {
    unsigned long capacity, appended, grown;
  };
  // The step is half the capacity but at least 8: 10 grows by 8 to 18, and 20 grows by 10 to 30.
  // The last row fills a list exactly, which shows that growth waits for the append that finds no
  // room.
  const Row rows[] = {
      {2, 3, 10}, {10, 11, 18}, {20, 21, 30}, {100, 101, 150}, {100, 100, 100}};
  std::vector<int> items(200);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.capacity);
    gl_list_t list = gl_create(row.capacity);
    ASSERT_EQ(gl_capacity(list), row.capacity);
    for (unsigned long i = 0; i < row.appended; ++i) gl_append(list, &items[i]);
    EXPECT_EQ(gl_capacity(list), row.grown);
    // The elements must keep their positions when the array grows.
    for (unsigned long i = 0; i < row.appended; ++i)
      EXPECT_EQ(gl_fetch(list, i + 1), &items[i]);
    gl_destroy(list);
    gl_empty_bins();
  }

  gl_list_t list = gl_create(10);
  // Growth by a given number also adds at least 8, except that 0 adds nothing: 10 + 8 is 18, then
  // 18 + 20 is 38. The plain growth after that adds half, 38 + 19, giving 57.
  gl_expand_list_by(list, 0);
  EXPECT_EQ(gl_capacity(list), 10UL);
  gl_expand_list_by(list, 3);
  EXPECT_EQ(gl_capacity(list), 18UL);
  gl_expand_list_by(list, 20);
  EXPECT_EQ(gl_capacity(list), 38UL);
  gl_expand_list(list);
  EXPECT_EQ(gl_capacity(list), 57UL);
  gl_destroy(list);
}

TEST_F(ListTest, AppendListGrowsOnceByTheMissingSlots) {
  std::vector<int> a = {1, 2, 3}, b = {4, 5, 6, 7, 8};
  gl_list_t first = gl_create(4);
  for (int &x : a) gl_append(first, &x);
  gl_list_t second = list_of(b);
  // The length is 3 and 5 more are needed, so 8 slots are wanted where 4 exist. The 4 missing ones
  // are raised to the least step of 8, giving 12.
  gl_append_list(first, second);
  EXPECT_EQ(gl_capacity(first), 12UL);  // 4 missing, grown by 8
  EXPECT_EQ(values(first), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  // The number of elements to copy has to be fixed before the copying starts, since the source
  // grows along with the target. Here 8 + 8 needs 16 slots, 4 more than the 12 present.
  gl_append_list(first, first);  // a list may be appended to itself
  EXPECT_EQ(values(first),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(gl_capacity(first), 20UL);  // 4 missing again
  std::vector<int> c = {9, 9, 9, 9};
  gl_list_t third = list_of(c);
  gl_append_list(first, third);  // exactly enough room: no growth
  EXPECT_EQ(gl_capacity(first), 20UL);
  EXPECT_EQ(gl_length(first), 20UL);
  EXPECT_EQ(gl_fetch(first, 20), &c[3]);
  gl_destroy(first);
  gl_destroy(second);
  gl_destroy(third);
}

TEST_F(ListTest, SortedBitRules) {
  std::vector<int> v = {3, 1, 2};
  gl_list_t list = gl_create(4);
  gl_append(list, &v[0]);
  EXPECT_EQ(gl_sorted(list), 1);  // the first append keeps it
  gl_store(list, 1, &v[1]);
  EXPECT_EQ(gl_sorted(list), 1);  // a store into one element too
  // The list now holds 1, 2 and is in order, yet the bit is cleared: append compares nothing and
  // gives up the claim from the second element on.
  gl_append(list, &v[2]);
  EXPECT_EQ(gl_sorted(list), 0);
  // Setting the bit is a bare claim by the caller; it is made here so that the next store has
  // something to clear.
  gl_set_sorted(list);
  gl_store(list, 2, &v[0]);
  EXPECT_EQ(gl_sorted(list), 0);  // a store into two elements clears it
  gl_delete(list, 1, 0);
  EXPECT_EQ(gl_sorted(list), 0);  // delete keeps the bit as it was
  gl_sort(list, cmp_int);
  EXPECT_EQ(gl_sorted(list), 1);
  gl_append(list, &v[1]);
  gl_sort(list, cmp_int);
  gl_delete(list, 1, 0);
  EXPECT_EQ(gl_sorted(list), 1);
  gl_delete(list, 0, 0);  // position 0 does nothing
  EXPECT_EQ(gl_length(list), 1UL);

  gl_list_t copy = gl_copy(list);
  EXPECT_EQ(copy->flags, list->flags);
  gl_list_t empty = gl_create(2);
  // Even appending an empty list clears the bit when the target holds an element.
  gl_append_list(copy, empty);
  EXPECT_EQ(gl_sorted(copy), 0);  // cleared unless both are empty
  gl_reset(copy);
  EXPECT_EQ(copy->flags, GL_SORTED | GL_EXPANDABLE);
  EXPECT_EQ(gl_length(copy), 0UL);
  gl_append_list(copy, empty);
  EXPECT_EQ(gl_sorted(copy), 1);

  // Concatenation is less strict than gl_append_list: with an empty second list the result keeps
  // the bit.
  gl_list_t one = gl_concat(list, empty);
  gl_list_t two = gl_concat(list, list);
  EXPECT_EQ(gl_sorted(one), 1);
  EXPECT_EQ(gl_sorted(two), 0);
  EXPECT_EQ(gl_length(two), 2UL);
  EXPECT_EQ(gl_fetch(two, 2), gl_fetch(list, 1));
  for (gl_list_t l : {list, copy, empty, one, two}) gl_destroy(l);
}

TEST_F(ListTest, InsertSortedFindsThePlace) {
  struct Row {
    int value;
    std::vector<int> result;
  };
  const Row rows[] = {{25, {10, 20, 25, 30}},
                      {5, {5, 10, 20, 30}},
                      {40, {10, 20, 30, 40}},
                      {15, {10, 15, 20, 30}}};
  for (const Row &row : rows) {
    std::vector<int> items = {10, 20, 30};
    int value = row.value;
    gl_list_t list = gl_create(3);  // full: the insertion grows it
    for (int &x : items) gl_append(list, &x);
    // The appends have cleared the bit, and without it the insertion would print its warning and
    // sort first.
    gl_set_sorted(list);
    gl_insert_sorted(list, &value, cmp_int);
    EXPECT_EQ(values(list), row.result);
    EXPECT_EQ(gl_sorted(list), 1);
    gl_destroy(list);
    gl_empty_bins();
  }

  // Among equals, right after the first one the binary search meets.
  std::vector<int> items = {1, 2, 2, 2, 3};
  int two = 2;
  gl_list_t list = list_of(items);
  gl_set_sorted(list);
  gl_insert_sorted(list, &two, cmp_int);
  // The middle of positions 1 to 5 is 3, where the search meets the second of the three 2s at
  // once. The new element therefore goes to position 4, not to either end of the run of equals.
  EXPECT_EQ(gl_fetch(list, 3), &items[2]);
  EXPECT_EQ(gl_fetch(list, 4), &two);
  EXPECT_EQ(gl_fetch(list, 5), &items[3]);
  gl_destroy(list);

  // An empty list just takes it; an unsorted one is reported and sorted.
  list = gl_create(2);
  gl_insert_sorted(list, &two, cmp_int);
  EXPECT_EQ(values(list), std::vector<int>{2});
  EXPECT_EQ(gl_sorted(list), 1);
  std::vector<int> more = {9, 4};
  // This second append clears the bit although 2, 9 is in order. The warning below depends on the
  // bit alone, not on the contents.
  gl_append(list, &more[0]);
  CaptureStdout();
  gl_insert_sorted(list, &more[1], cmp_int);
  EXPECT_EQ(GetCapturedStdout(),
            "Warning gl_insert_sorted called on unsorted list.\nSorting list.\n");
  EXPECT_EQ(values(list), (std::vector<int>{2, 4, 9}));
  EXPECT_EQ(gl_sorted(list), 1);
  gl_destroy(list);
}

// Keys of a different shape from the elements: a comparison called with
// the arguments the wrong way round reads the marker and gives wrong answers.
struct Key {
  int marker;
  int value;
};
int cmp_item_key(const void *item, const void *key) {
  int x = *static_cast<const int *>(item);
  int y = static_cast<const Key *>(key)->value;
  return (x > y) - (x < y);
}

TEST_F(ListTest, SearchesByComparison) {
  std::vector<int> items = {5, 7, 5, 9};
  gl_list_t list = list_of(items);  // unsorted
  const Key five = {-1000, 5}, nine = {-1000, 9}, six = {-1000, 6};
  // The value 5 stands at positions 1 and 3, so the forward search gives 1 and the reverse search
  // 3. Positions start at 1, which leaves 0 free to mean "not found".
  EXPECT_EQ(gl_search(list, &five, cmp_item_key), 1UL);
  EXPECT_EQ(gl_search_reverse(list, &five, cmp_item_key), 3UL);
  EXPECT_EQ(gl_search(list, &nine, cmp_item_key), 4UL);
  EXPECT_EQ(gl_search(list, &six, cmp_item_key), 0UL);
  EXPECT_EQ(gl_search_reverse(list, &six, cmp_item_key), 0UL);
  gl_destroy(list);

  std::vector<int> sorted(101);
  // Only even values are stored, so each odd key falls between two neighbours or, for 201, after
  // the last. This tries the binary search at every position and in every gap.
  for (int i = 0; i <= 100; ++i) sorted[i] = 2 * i;
  list = list_of(sorted);
  gl_set_sorted(list);
  for (int i = 0; i <= 100; ++i) {
    const Key hit = {-1000, 2 * i}, miss = {-1000, 2 * i + 1};
    EXPECT_EQ(gl_search(list, &hit, cmp_item_key), i + 1UL);
    EXPECT_EQ(gl_search_reverse(list, &hit, cmp_item_key), i + 1UL);
    EXPECT_EQ(gl_search(list, &miss, cmp_item_key), 0UL);
  }
  const Key below = {-1000, -1};
  EXPECT_EQ(gl_search(list, &below, cmp_item_key), 0UL);
  gl_destroy(list);

  list = gl_create(2);
  EXPECT_EQ(gl_search(list, &five, cmp_item_key), 0UL);
  EXPECT_EQ(gl_search_reverse(list, &five, cmp_item_key), 0UL);
  gl_reset(list);
  gl_append(list, &items[0]);
  gl_append(list, &items[0]);
  list->flags &= ~GL_SORTED;
  // The same address is stored twice, and the reverse search returns the later position.
  EXPECT_EQ(gl_search_reverse(list, &five, cmp_item_key), 2UL);
  gl_destroy(list);
}

TEST_F(ListTest, SearchPtrUsesAddressOrderFromSevenElements) {
  int cells[8];
  // The lengths lie on both sides of the change of method. With 6 elements the list is scanned and
  // the direction does not matter; from 7 on the search trusts the sorted bit and the direction
  // passed in, so a wrong direction misses an element that is there.
  for (unsigned long n : {6UL, 7UL, 8UL}) {
    SCOPED_TRACE(n);
    gl_list_t up = gl_create(n), down = gl_create(n);
    for (unsigned long i = 0; i < n; ++i) {
      gl_append(up, &cells[i]);
      gl_append(down, &cells[n - 1 - i]);
    }
    gl_set_sorted(up);
    gl_set_sorted(down);
    for (unsigned long i = 0; i < n; ++i) {
      EXPECT_EQ(gl_search_ptr(up, &cells[i], 1), i + 1);
      // In the descending list cells[i] stands at position n - i: with 8 elements, cells[0] is at
      // 8.
      EXPECT_EQ(gl_search_ptr(down, &cells[i], 0), n - i);
    }
    int outside;
    // The variable is not part of the array, so the answer is 0 wherever the stack puts it.
    EXPECT_EQ(gl_search_ptr(up, &outside, 1), 0UL);
    // Below the first element.
    EXPECT_EQ(
        gl_search_ptr(
            up, reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(&cells[0]) - 1), 1),
        0UL);
    // Searched the wrong way round, only a scan still finds the first one.
    EXPECT_EQ(gl_search_ptr(up, &cells[0], 0), n < 7 ? 1UL : 0UL);
    // An unsorted list is scanned whatever its length.
    up->flags &= ~GL_SORTED;
    EXPECT_EQ(gl_search_ptr(up, &cells[0], 0), 1UL);
    gl_destroy(up);
    gl_destroy(down);
  }
  gl_list_t empty = gl_create(2);
  EXPECT_EQ(gl_search_ptr(empty, &cells[0], 1), 0UL);
  gl_destroy(empty);
}

TEST_F(ListTest, ComparePtrsAndUnique) {
  int cells[3];
  // Both addresses lie in one array, so p is certain to be below q.
  void *p = &cells[0], *q = &cells[1];
  gl_list_t a = gl_create(2), b = gl_create(2), c = gl_create(2);
  gl_append(a, p);
  gl_append(b, p);
  gl_append(b, q);
  gl_append(c, q);
  // Where one list is the beginning of the other, the shorter one comes first. The length counts
  // only then: c is shorter than b below and still compares greater.
  EXPECT_EQ(gl_compare_ptrs(a, b), -1);
  EXPECT_EQ(gl_compare_ptrs(b, a), 1);
  EXPECT_EQ(gl_compare_ptrs(b, b), 0);
  EXPECT_EQ(gl_compare_ptrs(a, c), -1);  // lower address first
  EXPECT_EQ(gl_compare_ptrs(c, b), 1);   // the first difference decides

  EXPECT_EQ(gl_unique(nullptr), 1);
  EXPECT_EQ(gl_unique(a), 1);
  EXPECT_EQ(gl_unique(b), 1);
  gl_append(b, &cells[2]);
  // The repeated pointer stands at positions 1 and 4, so comparing neighbours alone would not find
  // it.
  gl_append(b, p);
  EXPECT_EQ(gl_unique(b), 0);
  gl_reset(c);
  EXPECT_EQ(gl_unique(c), 1);
  for (gl_list_t l : {a, b, c}) gl_destroy(l);
}

TEST_F(ListTest, SortAgreesWithStdSort) {
  // The fixed seed gives the same inputs on each run with the same library, so a failure can be
  // repeated.
  std::mt19937 rng(20240611);
  std::vector<std::vector<int>> inputs;
  for (int round = 0; round < 300; ++round) {
    std::uniform_int_distribution<int> size(0, 400);
    // Every third round draws from 0 to 5 only, which fills the longer lists with equal values.
    // Sizes start at 0, so empty lists may occur too.
    std::uniform_int_distribution<int> value(0, round % 3 == 0 ? 5 : 1000000);
    std::vector<int> v(size(rng));
    for (int &x : v) x = value(rng);
    inputs.push_back(v);
  }
  // Orders that trouble simple quicksorts.
  std::vector<int> ascending(1000), descending(1000), equal(1000, 7), organ(1001);
  for (int i = 0; i < 1000; ++i) ascending[i] = i, descending[i] = 1000 - i;
  for (int i = 0; i <= 1000; ++i) organ[i] = i <= 500 ? i : 1000 - i;
  for (auto &v : {ascending, descending, equal, organ}) inputs.push_back(v);

  for (std::vector<int> &items : inputs) {
    gl_list_t list = list_of(items);
    gl_sort(list, cmp_int);
    // Sorting the list moves only its pointers, so items still has its original order here.
    std::vector<int> expected = items;
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(values(list), expected);
    EXPECT_EQ(gl_sorted(list), 1);
    // The same pointers, each once.
    std::vector<void *> got(list->data, list->data + list->length), want;
    // Values alone would not show a sort that lost one of two equal elements and kept the other
    // twice, so the stored addresses are compared as well.
    for (int &x : items) want.push_back(&x);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    ASSERT_EQ(got, want);
    gl_destroy(list);
  }
}

// The callback receives nothing but the element, so the list and the counter have to be globals.
gl_list_t g_grown = nullptr;
int g_visits = 0;
void visit_and_append(void *element) {
  ++g_visits;
  gl_append(g_grown, element);
}

TEST_F(ListTest, IterateVisitsTheLengthReadAtTheStart) {
  std::vector<int> items = {1, 2, 3};
  g_grown = list_of(items);
  g_visits = 0;
  // A loop that read the length afresh each time would never end, since each visit adds an
  // element. The list is also full at 3, so the first append grows it in the middle of the walk.
  gl_iterate(g_grown, visit_and_append);
  EXPECT_EQ(g_visits, 3);
  EXPECT_EQ(values(g_grown), (std::vector<int>{1, 2, 3, 1, 2, 3}));
  gl_destroy(g_grown);
  g_grown = nullptr;
}

TEST_F(ListTest, DeleteAndDestroyFreeElementsWhenAsked) {
  gl_list_t list = gl_create(4);
  for (int i = 0; i < 4; ++i) {
    int *x = static_cast<int *>(malloc(sizeof(int)));
    *x = i;
    gl_append(list, x);
  }
  // The pointer is fetched before the delete, because a delete with 0 leaves the element to the
  // caller. Position 2 holds 1; after its removal position 1 still holds 0, which the next delete
  // frees, and 2, 3 remain.
  int *kept = static_cast<int *>(gl_fetch(list, 2));
  gl_delete(list, 2, 0);
  gl_delete(list, 1, 1);  // freed; the sanitizers would see a double free
  EXPECT_EQ(values(list), (std::vector<int>{2, 3}));
  free(kept);
  gl_free_and_destroy(list);  // the leak checker would see a missed one
}

TEST_F(ListTest, DumpPrintsPositionPointerAndNumber) {
  int cells[2];
  gl_list_t list = gl_create(2);
  gl_append(list, &cells[0]);
  gl_append(list, &cells[1]);
  FILE *f = tmpfile();
  gl_dump(f, list);
  std::string expected;
  // Addresses change from run to run, so the expected lines are built with snprintf. The literal
  // 0x is printed in front of whatever form %p takes on the platform.
  for (int i = 0; i < 2; ++i) {
    char line[100];
    snprintf(line, sizeof line, "%d: 0x%p (%lu)\n", i + 1, static_cast<void *>(&cells[i]),
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&cells[i])));
    expected += line;
  }
  EXPECT_EQ(contents(f), expected);
  fclose(f);
  gl_destroy(list);
}

TEST_F(ListTest, ReportOfTheHeadPool) {
  FILE *f = tmpfile();
  gl_report_pool(f);
  // These figures hold only for a pool that has handed out no list yet, so nothing may be created
  // before the report.
  EXPECT_EQ(contents(f),
            "ListHeadPool pool_store_t statistics:\n"
            "SUMMARY:\n"
            "Pointers in pool               10                  \n"
            "Pointers allocated             10                  \n"
            "Elements in pool               1270                \n"
            "Elements in use                0                   \n"
            "Elements waiting recycle       0                   \n"
            "Elements unused                1270                \n"
            "Working deltapool              500                 \n"
            "Working deltalen               10                  \n"
            "Element efficiency             1                   \n"
            "Memory efficiency (w/recycle)  0                   \n"
            "Memory efficiency (instant)    0                   \n"
            "Recycle rate                   0                   \n"
            "Total bytes in store           30656               \n");
  fclose(f);

  gl_destroy_pool();
  gl_destroy_pool();  // without a pool it does nothing
  f = tmpfile();
  CaptureStderr();
  gl_report_pool(f);
  // Without a pool the report is split: the error goes to standard error, while the given file
  // receives only the two short pieces checked next.
  EXPECT_EQ(GetCapturedStderr(),
            "ERROR: (pool_print_store) Called with NULL\n"
            "                          FILE or pool_store_t\n");
  EXPECT_EQ(contents(f), "ListHeadPool is empty\nListHeadPool ");
  fclose(f);
  gl_init_pool();  // for the tear-down
}

using ListDeathTest = ListTest;

TEST_F(ListDeathTest, SecondPoolInitPanics) {
  // The fixture has already made the pool, so a single further call is the second one. It runs in
  // a child process, which leaves the pool of this process as it was.
  EXPECT_EXIT(gl_init_pool(), ::testing::ExitedWithCode(2),
              "TRELMO PANIC!!\nERROR: gl_init_pool called twice.\n");
}

TEST_F(ListDeathTest, ComparePtrsWithNullPanics) {
  gl_list_t list = gl_create(2);
  EXPECT_EXIT(gl_compare_ptrs(list, nullptr), ::testing::ExitedWithCode(2),
              "TRELMO PANIC!!  in function \"gl_compare_ptrs\"\nCalled with NULL input");
  EXPECT_EXIT(gl_compare_ptrs(nullptr, list), ::testing::ExitedWithCode(2),
              "Called with NULL input");
  gl_destroy(list);
}

// A list at the largest capacity the record can count cannot grow; its
// array is never touched, so two real slots stand for it.
TEST_F(ListDeathTest, AListThatCannotGrowEndsTheProgram) {
  void *slots[2] = {nullptr, nullptr};
  int x = 0;
  // The length equals the capacity, so the next append needs growth at once. The record is a local
  // variable that did not come from gl_create, so it is not handed to gl_destroy.
  struct gl_list full = {slots, UINT32_MAX, UINT32_MAX, GL_SORTED | GL_EXPANDABLE};
  EXPECT_EXIT(gl_append(&full, &x), ::testing::ExitedWithCode(2),
              "in function \"gl_append\"\nA list of 4294967295 elements cannot grow");
  EXPECT_EXIT(gl_insert_sorted(&full, &x, cmp_int), ::testing::ExitedWithCode(2),
              "in function \"gl_insert_sorted\"");
  gl_list_t list = gl_create(2);
  gl_append(list, &x);
  // One element plus 4294967295 does not fit in the 32-bit count, so this fails although the
  // target itself is small.
  EXPECT_EXIT(gl_append_list(list, &full), ::testing::ExitedWithCode(2),
              "in function \"gl_append_list\"");
  gl_destroy(list);
  // The growth itself only reports and keeps the list.
  CaptureStdout();
  gl_expand_list(&full);
  gl_expand_list_by(&full, 1);
  EXPECT_EQ(GetCapturedStdout(),
            "gl_expand_list: memory allocation failed\n"
            "gl_expand_list_by: memory allocation failed\n");
  // A failed growth must leave the old array and capacity in place, so that the list stays usable.
  EXPECT_EQ(full.data, slots);
  EXPECT_EQ(full.capacity, UINT32_MAX);
}

#ifndef NDEBUG
TEST_F(ListDeathTest, PositionsOutsideTheListAreAsserted) {
  int x = 0;
  gl_list_t list = gl_create(4);
  gl_append(list, &x);
  EXPECT_DEATH(gl_fetch(list, 0), "");
  // The capacity is 4 but the length is 1: the limit is the length, so position 2 is refused
  // although its slot exists.
  EXPECT_DEATH(gl_fetch(list, 2), "");
  EXPECT_DEATH(gl_store(list, 2, &x), "");
  EXPECT_DEATH(gl_delete(list, 2, 0), "");
  // Unlike fetch, delete accepts position 0, and even with the request to free it leaves the
  // element alone.
  gl_delete(list, 0, 1);  // valid, does nothing
  EXPECT_EQ(gl_fetch(list, 1), &x);
  gl_destroy(list);
}
#endif

}  // namespace
