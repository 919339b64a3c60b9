/* Generic pointer list: arrays of pointers with 1-based positions, heads
 * from a pool, and per-capacity recycle bins in which destroyed lists wait,
 * array and all, for the next list of their size. */
#include "utilities/list.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "utilities/pool.h"
#include "utilities/print.h"

namespace {

// Flags of a new, reused or reset list. An empty list counts as sorted, so gl_insert_sorted can
// build one up from nothing without a call of gl_sort.
constexpr uint32_t GL_FRESH_FLAGS = GL_SORTED | GL_EXPANDABLE;
constexpr unsigned long BIN_COUNT = GL_MAX_BINNED_CAPACITY + 1;

pool_store_t g_list_head_pool = nullptr; /* heads of every list */

/* Bin c chains destroyed lists of capacity c through the first slot of each
 * one's array; at most g_bin_limit[c] of them. */
gl_list_t g_bin_head[BIN_COUNT];
// Must equal the chain length of the same bin: gl_destroy tests it against the limit, and
// gl_empty_bins asserts that it ends at 0.
unsigned long g_bin_count[BIN_COUNT];
// All zero until gl_init runs, so before that gl_destroy bins nothing and releases each list at
// once.
unsigned long g_bin_limit[BIN_COUNT];

// Takes the newest list off a bin that the caller has found non-empty. The list keeps its array
// and capacity; slot 0 still holds the old chain link, so the length must be set before use.
gl_list_t unchain(unsigned long capacity) {
  gl_list_t list = g_bin_head[capacity];
  g_bin_head[capacity] = static_cast<gl_list_t>(list->data[0]);
  g_bin_count[capacity]--;
  return list;
}

// Ends a list for good: the array goes back to the heap and the head to the pool. A binned list
// has to be unchained first, because its link to the next one lies in the array freed here.
void release(gl_list_t list) {
  free(list->data);
  list->data = nullptr;
  list->length = list->capacity = list->flags = 0;
  pool_free_element(g_list_head_pool, list);
}

/* Reallocates data to capacity + increment slots. 1 on success; 0 when the
 * capacity cannot be represented or memory runs out, the list unchanged. */
int grow(gl_list_t list, unsigned long increment) {
  unsigned long capacity = list->capacity + increment;
  // Capacities are stored in 32 bits, so a larger sum would be cut short by the cast below.
  if (capacity > UINT32_MAX) return 0;
  void **data = static_cast<void **>(realloc(list->data, capacity * sizeof(void *)));
  if (data == nullptr) return 0;
  list->data = data;
  list->capacity = static_cast<uint32_t>(capacity);
  return 1;
}

/* Makes room for one more element, ending the program when the list cannot
 * grow: the element would otherwise have no slot. */
void room_for_one(gl_list_t list, const char *function) {
  if (list->length < list->capacity) return;
  gl_expand_list(list);
  // A failed gl_expand_list only prints a message and leaves the capacity as it was, so this test
  // is what detects the failure.
  if (list->length == list->capacity)
    Tlm_Panic(2, function, "A list of %lu elements cannot grow.\n",
              static_cast<unsigned long>(list->length));
}

/* Median of three, as positions 0-based in data. */
unsigned long pivot_of(void **a, unsigned long lo, unsigned long hi, CmpFunc cmp) {
  // For the values 5, 9, 7 at lo, mid, hi: 9 > 5, 7 is not above 9, but 7 > 5, so hi is returned.
  unsigned long mid = (lo + hi) / 2;
  void *A = a[lo], *M = a[mid], *H = a[hi];
  if (cmp(M, A) > 0) {
    if (cmp(H, M) > 0) return mid;
    if (cmp(H, A) > 0) return hi;
    return lo;
  }
  if (cmp(H, A) > 0) return lo;
  if (cmp(M, H) > 0) return mid;
  return hi;
}

/* Quicksort of a[lo..hi], 0-based. The smaller part is sorted by recursion,
 * the larger by the loop, so the stack stays logarithmic. The scans are
 * bounded, so a comparison that is not a consistent order cannot lead them
 * off the array. */
void quicksort(void **a, long lo, long hi, CmpFunc cmp) {
  while (lo < hi) {
    // The pointer is copied out because the swaps below may move the pivot to another slot.
    void *pivot = a[pivot_of(a, static_cast<unsigned long>(lo),
                             static_cast<unsigned long>(hi), cmp)];
    long i = lo, j = hi;
    do {
      while (i < hi && cmp(pivot, a[i]) > 0) ++i;
      while (j > lo && cmp(a[j], pivot) > 0) --j;
      // Both scans stop at elements equal to the pivot. Swapping even when i equals j moves both
      // indices on, so the loop ends. With 3, 1, 2 the pivot is 2; the first swap gives 2, 1, 3,
      // the scans then cross with i = 2 and j = 1, and 0..1 is left to sort.
      if (i <= j) {
        std::swap(a[i], a[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - lo < hi - i) {
      if (lo < j) quicksort(a, lo, j, cmp);
      lo = i;
    } else {
      if (i < hi) quicksort(a, i, hi, cmp);
      hi = j;
    }
  }
}

/* Binary search of a sorted list: position of an element comparing equal to
 * key, or 0. */
unsigned long binary_search(gl_list_t list, const void *key, CmpFunc cmp) {
  // Signed bounds let hi fall to 0 when the key comes before every element.
  long lo = 1, hi = static_cast<long>(list->length);
  while (lo <= hi) {
    long mid = (lo + hi) / 2;
    // The element is the first argument and the key the second, so the key may be of another type
    // than the elements, as with cmp_entry_key in env.cc.
    int c = cmp(list->data[mid - 1], key);
    // Among equal elements the first one probed wins, not the first in the list: searching 2 in 1,
    // 2, 2, 2, 3 returns 3.
    if (c == 0) return static_cast<unsigned long>(mid);
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return 0;
}

}  // namespace

// Sets how many destroyed lists each bin may keep; chains and counts are left alone. Bins 0 and 1
// get no room because gl_create raises smaller requests to 2.
void gl_init(void) {
  for (unsigned long c = 0; c < BIN_COUNT; ++c) {
    unsigned long limit;
    if (c < 2)
      limit = 0;
    else if (c == 2)
      limit = 40000;
    else if (c == 3)
      limit = 20000;
    else if (c == 4)
      limit = 8000;
    else if (c == 5 || c == 6)
      limit = 2000;
    else if (c == 7)
      limit = 5000;
    else if (c == 8)
      limit = 1000;
    else if (c <= 20)
      limit = 300;
    else if (c == 23)
      limit = 50;
    else
      limit = 25;
    g_bin_limit[c] = limit;
  }
}

// Must run before gl_create needs a new head. A second call ends the program unless
// gl_destroy_pool came between.
void gl_init_pool(void) {
  if (g_list_head_pool != nullptr)
    Tlm_Panic(2, nullptr, "ERROR: gl_init_pool called twice.\n");
  g_list_head_pool = pool_create_store(10, 127, sizeof(struct gl_list), 10, 500);
  if (g_list_head_pool == nullptr)
    Tlm_Panic(2, nullptr, "ERROR: gl_init_pool unable to allocate pool.\n");
}

// Run this before gl_destroy_pool: release gives the heads back to the pool, and the arrays of
// binned lists are freed here and not by the pool.
void gl_empty_bins(void) {
  for (unsigned long c = 0; c < BIN_COUNT; ++c) {
    while (g_bin_head[c] != nullptr) release(unchain(c));
    assert(g_bin_count[c] == 0);
    g_bin_count[c] = 0;
  }
}

void gl_destroy_pool(void) {
  if (g_list_head_pool == nullptr) return;
  pool_clear_store(g_list_head_pool);
  pool_destroy_store(g_list_head_pool);
  g_list_head_pool = nullptr;
}

void gl_report_pool(FILE *stream) {
  if (stream != nullptr) {
    if (g_list_head_pool == nullptr) Tlm_FPrintf(stream, "ListHeadPool is empty\n");
    Tlm_FPrintf(stream, "ListHeadPool ");
  }
  pool_print_store(stream, g_list_head_pool, 0);
}

gl_list_t gl_create(unsigned long capacity) {
  if (capacity < 2) capacity = 2;
  // A slightly larger binned list will do: a request for 6 also takes one of capacity 7 or 8. The
  // capacity may therefore exceed the request, and the slots hold stale pointers beyond the
  // length.
  for (unsigned long c = capacity; c <= capacity + 2 && c <= GL_MAX_BINNED_CAPACITY;
       ++c) {
    if (g_bin_head[c] != nullptr) {
      gl_list_t list = unchain(c);
      list->length = 0;
      list->flags = GL_FRESH_FLAGS;
      return list;
    }
  }
  assert(g_list_head_pool != nullptr);
  gl_list_t list = nullptr;
  void **data = nullptr;
  if (capacity <= UINT32_MAX) {
    list = static_cast<gl_list_t>(pool_get_element(g_list_head_pool));
    if (list != nullptr) {
      data = static_cast<void **>(malloc(capacity * sizeof(void *)));
      // The head is returned when its array cannot be had; data stays NULL and leads to the common
      // failure exit below.
      if (data == nullptr) pool_free_element(g_list_head_pool, list);
    }
  }
  if (data == nullptr) {
    Tlm_Printf("Unable to allocate memory for list\n");
    return nullptr;
  }
  list->data = data;
  list->length = 0;
  list->capacity = static_cast<uint32_t>(capacity);
  list->flags = GL_FRESH_FLAGS;
  return list;
}

// Gives up the list but not its elements. It is filed under its present capacity, not the one it
// was created with: a list created for 2 and grown once has capacity 10 and goes to bin 10.
void gl_destroy(gl_list_t list) {
  if (list == nullptr) return;
  unsigned long c = list->capacity;
  if (c <= GL_MAX_BINNED_CAPACITY && g_bin_count[c] < g_bin_limit[c]) {
    list->data[0] = g_bin_head[c];
    g_bin_head[c] = list;
    g_bin_count[c]++;
    return;
  }
  release(list);
}

void gl_free_and_destroy(gl_list_t list) {
  if (list == nullptr) return;
  // The elements go first because gl_destroy may overwrite slot 0 with the chain link. Each must
  // come from malloc or be NULL, and none may occur twice.
  for (uint32_t i = 0; i < list->length; ++i) free(list->data[i]);
  gl_destroy(list);
}

void gl_store(gl_list_t list, unsigned long pos, void *ptr) {
  assert(list != nullptr && pos >= 1 && pos <= list->length);
  // A list of one element is in order whatever it holds, so its flag can stay.
  if (list->length > 1) list->flags &= ~GL_SORTED;
  list->data[pos - 1] = ptr;
}

void gl_append(gl_list_t list, void *ptr) {
  assert(list != nullptr);
  room_for_one(list, "gl_append");
  if (list->length > 0) list->flags &= ~GL_SORTED;
  list->data[list->length++] = ptr;
}

void gl_append_list(gl_list_t list, gl_list_t other) {
  assert(list != nullptr && other != nullptr);
  const unsigned long n = other->length;
  const unsigned long need = list->length + n;
  if (need > list->capacity) {
    gl_expand_list_by(list, need - list->capacity);
    if (need > list->capacity)
      Tlm_Panic(2, "gl_append_list", "A list of %lu elements cannot grow by %lu.\n",
                static_cast<unsigned long>(list->length), n);
  }
  if (list->length > 0 || n > 0) list->flags &= ~GL_SORTED;
  // The source array is read only after the growth, and n was taken before it, so a list can be
  // appended to itself even if realloc moved the array.
  if (n > 0) memmove(list->data + list->length, other->data, n * sizeof(void *));
  list->length = static_cast<uint32_t>(need);
}

void gl_expand_list(gl_list_t list) {
  assert(list != nullptr);
  // Grows by half, but by at least 8 slots: capacity 4 becomes 12, capacity 20 becomes 30.
  unsigned long increment = static_cast<unsigned long>(list->capacity) * 50 / 100;
  if (increment < 8) increment = 8;
  if (!grow(list, increment)) Tlm_Printf("gl_expand_list: memory allocation failed\n");
}

void gl_expand_list_by(gl_list_t list, unsigned long count) {
  assert(list != nullptr);
  if (count == 0) return;
  if (count < 8) count = 8;
  if (!grow(list, count)) Tlm_Printf("gl_expand_list_by: memory allocation failed\n");
}

unsigned long gl_capacity(gl_list_t list) { return list != nullptr ? list->capacity : 0; }

int gl_sorted(gl_list_t list) {
  assert(list != nullptr);
  return (list->flags & GL_SORTED) ? 1 : 0;
}

// Takes the caller's word without checking. Searches and gl_insert_sorted then use binary search,
// which misses elements if the order does not hold.
void gl_set_sorted(gl_list_t list) {
  assert(list != nullptr);
  list->flags |= GL_SORTED;
}

// Forgets the elements without freeing them and keeps the array at its present capacity.
void gl_reset(gl_list_t list) {
  assert(list != nullptr);
  list->length = 0;
  list->flags = GL_FRESH_FLAGS;
}

void gl_sort(gl_list_t list, CmpFunc cmp) {
  assert(list != nullptr && cmp != nullptr);
  if (list->length > 1)
    quicksort(list->data, 0, static_cast<long>(list->length) - 1, cmp);
  list->flags |= GL_SORTED;
}

void gl_insert_sorted(gl_list_t list, void *ptr, CmpFunc cmp) {
  assert(list != nullptr && cmp != nullptr);
  if (!(list->flags & GL_SORTED)) {
    Tlm_Printf("Warning gl_insert_sorted called on unsorted list.\nSorting list.\n");
    gl_append(list, ptr);
    gl_sort(list, cmp);
    return;
  }
  if (list->length == 0) {
    gl_append(list, ptr);
    list->flags |= GL_SORTED;
    return;
  }
  // Room comes first because the memmove below needs one slot past the last element.
  room_for_one(list, "gl_insert_sorted");
  /* Binary search over the old positions, 1-based. */
  long lo = 1, hi = static_cast<long>(list->length), mid = 1;
  long at = 0; /* 0-based slot that p takes */
  bool found = false;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    int c = cmp(list->data[mid - 1], ptr);
    if (c == 0) {
      // The 1-based position of the equal element is also the 0-based slot after it, so the new
      // element lands right behind the match.
      at = mid;
      found = true;
      break;
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  // The last probe is next to the gap. Inserting 25 into 10, 20, 30 probes 20 and then 30 with mid
  // = 3; 30 is greater, so slot 2 is taken. Inserting 40 ends at the same probe but takes slot 3.
  if (!found) at = cmp(list->data[mid - 1], ptr) > 0 ? mid - 1 : mid;
  memmove(list->data + at + 1, list->data + at,
          (list->length - static_cast<unsigned long>(at)) * sizeof(void *));
  list->data[at] = ptr;
  list->length++;
  list->flags |= GL_SORTED;
}

void gl_iterate(gl_list_t list, IterateFunc fn) {
  assert(list != nullptr && fn != nullptr);
  // The length is read once, so elements that fn appends are not visited.
  const uint32_t n = list->length;
  for (uint32_t i = 0; i < n; ++i) fn(list->data[i]);
}

// On a list flagged sorted, cmp must agree with the order the list was sorted by. An unsorted list
// is scanned from the front and gives the first match.
unsigned long gl_search(gl_list_t list, const void *key, CmpFunc cmp) {
  assert(list != nullptr && cmp != nullptr);
  if (list->flags & GL_SORTED) return binary_search(list, key, cmp);
  for (uint32_t i = 0; i < list->length; ++i)
    if (cmp(list->data[i], key) == 0) return i + 1UL;
  return 0;
}

// Differs from gl_search only on unsorted lists, where it gives the last match.
unsigned long gl_search_reverse(gl_list_t list, const void *key, CmpFunc cmp) {
  assert(list != nullptr && cmp != nullptr);
  if (list->flags & GL_SORTED) return binary_search(list, key, cmp);
  for (unsigned long pos = list->length; pos > 0; --pos)
    if (cmp(list->data[pos - 1], key) == 0) return pos;
  return 0;
}

unsigned long gl_search_ptr(gl_list_t list, const void *ptr, int increasing) {
  assert(list != nullptr);
  if (list->length == 0) return 0;
  // From 7 elements up the flag is taken to mean order by address, in the direction given by
  // increasing. A list sorted by anything else can miss an element that is present.
  if ((list->flags & GL_SORTED) && list->length >= 7) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(ptr);
    long lo = 1, hi = static_cast<long>(list->length);
    while (lo <= hi) {
      long mid = (lo + hi) / 2;
      const uintptr_t here = reinterpret_cast<uintptr_t>(list->data[mid - 1]);
      if (here == key) return static_cast<unsigned long>(mid);
      // Moves right when the probe lies before the key in the given direction. For 70, 60, 50, 40,
      // 30, 20, 10 with increasing 0, key 20 probes 40, goes right, and is found at 6.
      if ((here < key) == (increasing != 0))
        lo = mid + 1;
      else
        hi = mid - 1;
    }
    return 0;
  }
  for (uint32_t i = 0; i < list->length; ++i)
    if (list->data[i] == ptr) return i + 1UL;
  return 0;
}

int gl_unique(gl_list_t list) {
  if (list == nullptr || list->length < 2) return 1;
  // Sorting a copy of the addresses brings duplicates side by side and leaves the list's own order
  // alone.
  std::vector<uintptr_t> addresses(list->length);
  for (uint32_t i = 0; i < list->length; ++i)
    addresses[i] = reinterpret_cast<uintptr_t>(list->data[i]);
  std::sort(addresses.begin(), addresses.end());
  for (size_t i = 1; i < addresses.size(); ++i)
    if (addresses[i] == addresses[i - 1]) return 0;
  return 1;
}

// Position 0 does nothing, so the result of a failed search can be passed straight in. Removal
// keeps the order, hence the sorted flag stays.
void gl_delete(gl_list_t list, unsigned long pos, int dispose) {
  assert(list != nullptr && pos <= list->length);
  if (pos == 0) return;
  if (dispose) free(list->data[pos - 1]);
  memmove(list->data + pos - 1, list->data + pos, (list->length - pos) * sizeof(void *));
  list->length--;
}

// Copies the pointers, not what they point to, so only one of the two lists may free the elements.
// The sorted flag carries over.
gl_list_t gl_copy(gl_list_t list) {
  assert(list != nullptr);
  gl_list_t copy = gl_create(list->length);
  if (copy == nullptr) return nullptr;
  if (list->length > 0) memcpy(copy->data, list->data, list->length * sizeof(void *));
  copy->length = list->length;
  copy->flags = list->flags;
  return copy;
}

gl_list_t gl_concat(gl_list_t list1, gl_list_t list2) {
  assert(list1 != nullptr && list2 != nullptr);
  // Room for both lists is reserved here, so the appends below never have to grow the result.
  gl_list_t result = gl_create(static_cast<unsigned long>(list1->length) + list2->length);
  if (result == nullptr) return nullptr;
  for (uint32_t i = 0; i < list1->length; ++i) gl_append(result, list1->data[i]);
  for (uint32_t i = 0; i < list2->length; ++i) gl_append(result, list2->data[i]);
  return result;
}

// Orders lists by the first differing address; if one is a prefix of the other, the shorter comes
// first.
int gl_compare_ptrs(gl_list_t list1, gl_list_t list2) {
  if (list1 == nullptr || list2 == nullptr)
    Tlm_Panic(2, "gl_compare_ptrs", "Called with NULL input");
  const uint32_t n = list1->length < list2->length ? list1->length : list2->length;
  for (uint32_t i = 0; i < n; ++i) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(list1->data[i]);
    const uintptr_t b = reinterpret_cast<uintptr_t>(list2->data[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  if (list1->length == list2->length) return 0;
  return list1->length < list2->length ? -1 : 1;
}

void gl_dump(FILE *stream, gl_list_t list) {
  if (stream == nullptr) stream = stderr;
  if (list == nullptr) return;
  for (uint32_t i = 0; i < list->length; ++i)
    fprintf(stream, "%lu: 0x%p (%lu)\n", i + 1UL, list->data[i],
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(list->data[i])));
}
