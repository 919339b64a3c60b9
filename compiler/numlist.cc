/* Integer range lists: expandable lists changed in place, and compact
 * read-only copies carved into shared 1024-range blocks. The block table
 * holds one reference on every block that still has room. */
#include "compiler/numlist.h"

#include <cassert>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "utilities/pool.h"
#include "utilities/print.h"

namespace {

/* One block with room for further compact copies. */
struct BlockEntry {
  Numlist_p block; /* record that owns the block's array */
  int capacity;    /* ranges in the block's array */
  int free;        /* ranges not yet carved; the first is at capacity-free */
  int prev;        /* previous entry with the same free count, or -1 */
  int next;        /* next entry with the same free count, or -1 */
};

constexpr int kRoomWords = (NUMPAIR_BLOCK_RANGES + 1 + 63) / 64;

/* The process-wide table of blocks with room, and an index beside it: the
 * entries of each free count 0..NUMPAIR_BLOCK_RANGES are chained, and a bit
 * per free count says whether its chain is non-empty, so the block with the
 * least room that still takes a copy is found in a few word operations
 * instead of a walk over the table. */
struct BlockTable {
  BlockEntry *entries = nullptr;      /* NULL while the table is empty */
  int length = 0;                     /* entries in use */
  int capacity = 0;                   /* entries the array holds */
  int head[NUMPAIR_BLOCK_RANGES + 1]; /* first entry of each free count, or -1 */
  uint64_t nonempty[kRoomWords] = {}; /* bit f: head[f] is an entry */
  constexpr BlockTable() : head() {
    for (int &h : head) h = -1;
  }
};

constexpr int kInitialTableCapacity = 100;
/* Range written in a block in front of each compact copy carved from it. */
constexpr NumpairRange kSentinel = {INT32_MAX, INT32_MAX};
/* The slot word of a record that is not a block; a block in the table keeps
 * its entry's index there. */
constexpr int kNoSlot = -1;
/* The slot word of a block that has left the table (no room left). */
constexpr int kFullBlock = -2;

pool_store_t g_numlist_pool = nullptr;
BlockTable g_blocks;
long g_live_blocks = 0; /* block arrays not yet freed */

Numlist_p NewRecord() {
  if (g_numlist_pool == nullptr) numlist_init_pool();
  Numlist_p rec = static_cast<Numlist_p>(pool_get_element(g_numlist_pool));
  if (rec != nullptr) rec->slot = kNoSlot;
  return rec;
}

void FreeRecord(Numlist_p rec) { pool_free_element(g_numlist_pool, rec); }

NumpairRange *NewRanges(long count) {
  return static_cast<NumpairRange *>(
      malloc(sizeof(NumpairRange) * static_cast<size_t>(count)));
}

/* Puts entry k at the head of the chain of its free count. */
void LinkEntry(int k) {
  BlockEntry &e = g_blocks.entries[k];
  e.prev = -1;
  e.next = g_blocks.head[e.free];
  if (e.next >= 0) g_blocks.entries[e.next].prev = k;
  g_blocks.head[e.free] = k;
  g_blocks.nonempty[e.free / 64] |= uint64_t{1} << (e.free % 64);
}

/* Takes entry k out of the chain of its free count. */
void UnlinkEntry(int k) {
  BlockEntry &e = g_blocks.entries[k];
  if (e.prev >= 0) {
    g_blocks.entries[e.prev].next = e.next;
  } else {
    g_blocks.head[e.free] = e.next;
  }
  if (e.next >= 0) g_blocks.entries[e.next].prev = e.prev;
  if (g_blocks.head[e.free] < 0) {
    g_blocks.nonempty[e.free / 64] &= ~(uint64_t{1} << (e.free % 64));
  }
}

/* The entry with the fewest free ranges, at least need of them; -1 when no
 * block has that much room. */
int FindRoom(int need) {
  if (need > NUMPAIR_BLOCK_RANGES) return -1;
  int w = need / 64;
  uint64_t bits = g_blocks.nonempty[w] & (~uint64_t{0} << (need % 64));
  while (bits == 0) {
    if (++w == kRoomWords) return -1;
    bits = g_blocks.nonempty[w];
  }
  return g_blocks.head[w * 64 + __builtin_ctzll(bits)];
}

/* Adds a block to the table; false when the table cannot grow. */
bool TableAdd(Numlist_p block, int free_ranges) {
  if (g_blocks.length == g_blocks.capacity) {
    int grown = g_blocks.capacity == 0 ? kInitialTableCapacity
                                       : g_blocks.capacity + g_blocks.capacity / 2;
    void *entries =
        realloc(g_blocks.entries, sizeof(BlockEntry) * static_cast<size_t>(grown));
    if (entries == nullptr) return false;
    g_blocks.entries = static_cast<BlockEntry *>(entries);
    g_blocks.capacity = grown;
  }
  const int k = g_blocks.length++;
  g_blocks.entries[k] = {block, NUMPAIR_BLOCK_RANGES, free_ranges, -1, -1};
  block->slot = k;
  LinkEntry(k);
  return true;
}

/* Removes entry k (the last entry takes its place, keeping its place in its
 * chain); frees an empty table. The block's slot word becomes kFullBlock. */
void TableRemove(int k) {
  UnlinkEntry(k);
  g_blocks.entries[k].block->slot = kFullBlock;
  const int last = --g_blocks.length;
  if (k != last) {
    BlockEntry &moved = g_blocks.entries[k];
    moved = g_blocks.entries[last];
    moved.block->slot = k;
    if (moved.prev >= 0) {
      g_blocks.entries[moved.prev].next = k;
    } else {
      g_blocks.head[moved.free] = k;
    }
    if (moved.next >= 0) g_blocks.entries[moved.next].prev = k;
  }
  if (g_blocks.length == 0) {
    free(g_blocks.entries);
    g_blocks.entries = nullptr;
    g_blocks.capacity = 0;
  }
}

/* Drops one reference on a record that owns its array; the last frees it.
 * A block that only the table still holds has no list left in it: it
 * leaves the table and is freed, so that the space of destroyed lists does
 * not stay with the table for ever. */
void ReleaseOwner(Numlist_p owner) {
  assert(owner->block == nullptr && owner->references > 0);
  --owner->references;
  if (owner->references == 1 && owner->slot >= 0) {
    TableRemove(owner->slot);
    --owner->references;
  }
  if (owner->references > 0) return;
  if (owner->slot != kNoSlot) --g_live_blocks;
  free(owner->ranges);
  owner->ranges = nullptr;
  FreeRecord(owner);
}

/* a + b, held to the int range (lengths are never negative). */
int SumLengths(int a, int b) {
  long sum = static_cast<long>(a) + b;
  return sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
}

/* Opens a slot at position pos, moving the later ranges up; room for one
 * more range must exist. */
void InsertRange(Numlist_p list, int pos, int lo, int hi) {
  assert(list->length < list->capacity);
  NumpairRange *r = list->ranges;
  memmove(r + pos + 1, r + pos,
          sizeof(NumpairRange) * static_cast<size_t>(list->length - pos));
  r[pos] = {lo, hi};
  list->length++;
}

void RemoveRange(Numlist_p list, int pos) {
  NumpairRange *r = list->ranges;
  memmove(r + pos, r + pos + 1,
          sizeof(NumpairRange) * static_cast<size_t>(list->length - pos - 1));
  list->length--;
}

/* Appends [lo, hi] (lo not below the last range's lo), merging it into the
 * last range when they overlap or touch. The caller has sized the list. */
void AppendMerging(Numlist_p list, int lo, int hi) {
  if (list->length > 0) {
    NumpairRange &last = list->ranges[list->length - 1];
    if (static_cast<long>(lo) <= static_cast<long>(last.hi) + 1) {
      if (hi > last.hi) last.hi = hi;
      return;
    }
  }
  assert(list->length < list->capacity);
  list->ranges[list->length++] = {lo, hi};
}

/* out = a united with b; out has room for both lengths. */
void UniteInto(Numlist_p a, Numlist_p b, Numlist_p out) {
  int la = NumpairListLength(a), lb = NumpairListLength(b);
  int i = 0, j = 0;
  out->length = 0;
  while (i < la || j < lb) {
    const NumpairRange *take;
    if (j >= lb || (i < la && a->ranges[i].lo <= b->ranges[j].lo)) {
      take = &a->ranges[i++];
    } else {
      take = &b->ranges[j++];
    }
    AppendMerging(out, take->lo, take->hi);
  }
}

/* Index in a..b of the range holding n, or -1. */
int FindRange(const NumpairRange *r, int a, int b, int n) {
  while (a <= b) {
    int m = a + (b - a) / 2;
    if (n < r[m].lo) {
      b = m - 1;
    } else if (n > r[m].hi) {
      a = m + 1;
    } else {
      return m;
    }
  }
  return -1;
}

/* Membership for lists of at most three ranges, by direct comparison. */
int InShortList(const NumpairRange *r, int length, int n) {
  for (int i = 0; i < length; i++) {
    if (n < r[i].lo) return 0;
    if (n <= r[i].hi) return 1;
  }
  return 0;
}

}  // namespace

void numlist_init_pool(void) {
  pool_init_module_store(&g_numlist_pool, "numlist_init_pool", 10, 201,
                         sizeof(struct numpair_list), 10, 10);
}

Numlist_p NumpairExpandableList(Numlist_p list, int capacity) {
  if (list == nullptr) {
    if (capacity < 1) return nullptr;
    Numlist_p rec = NewRecord();
    if (rec == nullptr) return nullptr;
    rec->ranges = NewRanges(capacity);
    if (rec->ranges == nullptr) {
      FreeRecord(rec);
      return nullptr;
    }
    rec->block = nullptr;
    rec->length = 0;
    rec->capacity = capacity;
    rec->references = 1;
    return rec;
  }
  if (list->block != nullptr || list->references != 1 ||
      list->capacity == NUMPAIR_COMPACT) {
    Tlm_Panic(2, "NumpairExpandableList", "Numlist_p to be expanded is not expandable");
  }
  if (list->capacity < capacity) {
    void *grown =
        realloc(list->ranges, sizeof(NumpairRange) * static_cast<size_t>(capacity));
    if (grown == nullptr) return nullptr;
    list->ranges = static_cast<NumpairRange *>(grown);
    list->capacity = capacity;
  }
  return list;
}

Numlist_p NumpairCopyList(Numlist_p list) {
  if (list == nullptr) return nullptr;
  const int len = list->length;
  const size_t bytes = sizeof(NumpairRange) * static_cast<size_t>(len);

  if (len > NUMPAIR_BLOCK_RANGES - 2) {
    Numlist_p rec = NewRecord();
    if (rec == nullptr) return nullptr;
    rec->ranges = NewRanges(len);
    if (rec->ranges == nullptr) {
      FreeRecord(rec);
      return nullptr;
    }
    memcpy(rec->ranges, list->ranges, bytes);
    rec->block = nullptr;
    rec->length = len;
    rec->capacity = NUMPAIR_COMPACT;
    rec->references = 1;
    return rec;
  }

  const int k = FindRoom(len + 1);
  if (k >= 0) {
    Numlist_p rec = NewRecord();
    if (rec == nullptr) return nullptr;
    BlockEntry &entry = g_blocks.entries[k];
    Numlist_p block = entry.block;
    NumpairRange *at = block->ranges + (entry.capacity - entry.free);
    at[0] = kSentinel;
    if (len > 0) memcpy(at + 1, list->ranges, bytes);
    rec->block = block;
    rec->ranges = at + 1;
    rec->length = len;
    rec->capacity = NUMPAIR_COMPACT;
    rec->references = 1;
    /* The copy's hold is taken before the table may let go of the block,
     * so a block held by nothing else is not freed under the copy. */
    block->references++;
    UnlinkEntry(k);
    entry.free -= len + 1;
    LinkEntry(k);
    if (entry.free < 1) {
      TableRemove(k);
      ReleaseOwner(block);
    }
    return rec;
  }

  Numlist_p rec = NewRecord();
  if (rec == nullptr) return nullptr;
  rec->ranges = NewRanges(NUMPAIR_BLOCK_RANGES);
  if (rec->ranges == nullptr) {
    FreeRecord(rec);
    return nullptr;
  }
  if (len > 0) memcpy(rec->ranges, list->ranges, bytes);
  rec->block = nullptr;
  rec->length = len;
  rec->capacity = NUMPAIR_COMPACT;
  rec->references = 1;
  /* A table that cannot grow leaves the copy as a plain compact list. */
  if (TableAdd(rec, NUMPAIR_BLOCK_RANGES - len)) {
    rec->references++;
    ++g_live_blocks;
  }
  return rec;
}

void NumpairDestroyList(Numlist_p list) {
  if (list == nullptr) return;
  Numlist_p block = list->block;
  if (block == nullptr) {
    ReleaseOwner(list);
    return;
  }
  list->block = nullptr;
  list->ranges = nullptr;
  FreeRecord(list);
  ReleaseOwner(block);
}

void NumpairClearList(Numlist_p list) {
  if (list != nullptr) list->length = 0;
}

int NumpairListLength(Numlist_p list) { return list == nullptr ? 0 : list->length; }

void NumpairAppendList(Numlist_p list, int n) {
  assert(list != nullptr);
  if (list == nullptr) return;
  /* Grow by doubling, so that building a list of k ranges costs O(log k)
   * reallocations; NumpairExpandableList also refuses compact lists. */
  int want = list->capacity;
  if (list->length >= list->capacity) {
    long doubled = 2L * (list->capacity > 0 ? list->capacity : 2);
    want = doubled > INT_MAX ? INT_MAX : static_cast<int>(doubled);
  }
  if (list->length == INT_MAX || NumpairExpandableList(list, want) == nullptr) {
    Tlm_Panic(2, "NumpairAppendList", "Numlist_p to be appended. Insufficient memory.");
  }

  NumpairRange *r = list->ranges;
  const int len = list->length;
  if (len == 0) {
    r[0] = {n, n};
    list->length = 1;
    return;
  }
  /* Every "+ 1" below is taken on a value known to lie below another int,
   * so it cannot overflow at INT_MAX. */
  if (n < r[0].lo) {
    if (n + 1 == r[0].lo) {
      r[0].lo = n;
    } else {
      InsertRange(list, 0, n, n);
    }
    return;
  }
  if (n > r[len - 1].hi) {
    if (n == r[len - 1].hi + 1) {
      r[len - 1].hi = n;
    } else {
      r[len] = {n, n};
      list->length = len + 1;
    }
    return;
  }
  /* r[0].lo <= n <= r[len-1].hi: bisect to a range holding n or to the gap
   * between ranges lower (below n) and upper (above n). */
  int a = 0, b = len - 1;
  while (a <= b) {
    int m = a + (b - a) / 2;
    if (n < r[m].lo) {
      b = m - 1;
    } else if (n > r[m].hi) {
      a = m + 1;
    } else {
      return; /* already a member */
    }
  }
  const int lower = b, upper = a;
  assert(lower >= 0 && upper == lower + 1 && upper < len);
  const bool joins_lower = n == r[lower].hi + 1;
  const bool joins_upper = n + 1 == r[upper].lo;
  if (joins_lower && joins_upper) {
    r[lower].hi = r[upper].hi;
    RemoveRange(list, upper);
  } else if (joins_lower) {
    r[lower].hi = n;
  } else if (joins_upper) {
    r[upper].lo = n;
  } else {
    InsertRange(list, upper, n, n);
  }
}

void NumpairCalcIntersection(Numlist_p l1, Numlist_p l2, Numlist_p result) {
  assert(result != nullptr && result != l1 && result != l2);
  NumpairClearList(result);
  const int len1 = NumpairListLength(l1), len2 = NumpairListLength(l2);
  if (len1 == 0 || len2 == 0) return;
  const NumpairRange *r1 = l1->ranges, *r2 = l2->ranges;
  if (r1[len1 - 1].hi < r2[0].lo || r2[len2 - 1].hi < r1[0].lo) return;
  if (NumpairExpandableList(result, SumLengths(len1, len2)) == nullptr) {
    Tlm_Panic(2, "NumpairCalcIntersection",
              "Numlist_p enlp3 to be expanded. Insufficient memory.");
  }
  int i = 0, j = 0;
  while (i < len1 && j < len2) {
    if (r1[i].hi < r2[j].lo) {
      i++;
      continue;
    }
    if (r2[j].hi < r1[i].lo) {
      j++;
      continue;
    }
    int lo = r1[i].lo > r2[j].lo ? r1[i].lo : r2[j].lo;
    int hi = r1[i].hi < r2[j].hi ? r1[i].hi : r2[j].hi;
    AppendMerging(result, lo, hi);
    if (r1[i].hi < r2[j].hi) {
      i++;
    } else if (r2[j].hi < r1[i].hi) {
      j++;
    } else {
      i++;
      j++;
    }
  }
}

Numlist_p NumpairCombineLists(gl_list_t lists, Numlist_p s1, Numlist_p s2) {
  const unsigned long count = gl_length(lists);
  if (count == 0) return nullptr;
  if (count == 1) return NumpairCopyList(static_cast<Numlist_p>(gl_fetch(lists, 1)));

  Numlist_p first = static_cast<Numlist_p>(gl_fetch(lists, 1));
  Numlist_p second = static_cast<Numlist_p>(gl_fetch(lists, 2));
  /* Scratch lists the caller did not give are made here and freed below. */
  Numlist_p own1 = s1 == nullptr ? NumpairExpandableList(nullptr, 8) : nullptr;
  Numlist_p own2 = s2 == nullptr ? NumpairExpandableList(nullptr, 8) : nullptr;
  if (own1 != nullptr) s1 = own1;
  if (own2 != nullptr) s2 = own2;
  if (s1 == nullptr ||
      NumpairExpandableList(s1, SumLengths(NumpairListLength(first),
                                           NumpairListLength(second))) == nullptr) {
    Tlm_Panic(2, "NumpairCombineLists",
              "Numlist_p s1 to be expanded. Insufficient memory.");
  }
  UniteInto(first, second, s1);

  Numlist_p current = s1, other = s2;
  for (unsigned long k = 3; k <= count; k++) {
    Numlist_p next = static_cast<Numlist_p>(gl_fetch(lists, k));
    if (other == nullptr ||
        NumpairExpandableList(
            other, SumLengths(current->length, NumpairListLength(next))) == nullptr) {
      Tlm_Panic(2, "NumpairCombineLists",
                "Numlist_p t2 to be expanded. Insufficient memory.");
    }
    UniteInto(current, next, other);
    Numlist_p swap = current;
    current = other;
    other = swap;
  }
  Numlist_p result = NumpairCopyList(current);
  NumpairDestroyList(own1);
  NumpairDestroyList(own2);
  return result;
}

int NumpairNumberInList(Numlist_p list, int n) {
  const int len = NumpairListLength(list);
  if (len <= 3) return len == 0 ? 0 : InShortList(list->ranges, len, n);
  return FindRange(list->ranges, 0, len - 1, n) >= 0;
}

int NumpairNumberInListHinted(Numlist_p list, int n, int *hint) {
  const int len = NumpairListLength(list);
  if (len <= 3) return len == 0 ? 0 : InShortList(list->ranges, len, n);
  const NumpairRange *r = list->ranges;
  int i = hint == nullptr ? -1 : *hint;
  /* A hint past the end is treated as no hint rather than read beyond. */
  if (i < 0 || i >= len) i = len - 1;
  while (i > 0 && n < r[i].lo) i--;
  if (hint != nullptr) *hint = i;
  return n >= r[i].lo && n <= r[i].hi;
}

int NumpairPrevNumber(Numlist_p list, int n, int *hint) {
  int scratch = -1;
  if (hint == nullptr) hint = &scratch;
  const int len = NumpairListLength(list);
  if (len == 0) {
    *hint = -1;
    return 0;
  }
  const NumpairRange *r = list->ranges;
  if (n <= 0) {
    *hint = len - 1;
    return r[len - 1].hi;
  }
  int h = *hint;
  if (h < 0 || h >= len) h = len - 1;
  if (n > r[h].hi) {
    h = FindRange(r, h + 1, len - 1, n);
  } else if (n < r[h].lo) {
    h = FindRange(r, 0, h - 1, n);
  }
  if (h < 0) {
    *hint = -1;
    return 0;
  }
  if (n > r[h].lo) {
    *hint = h;
    return n - 1;
  }
  if (h == 0) {
    *hint = -1;
    return 0;
  }
  *hint = h - 1;
  return r[h - 1].hi;
}

void NumpairListIterate(Numlist_p list, NumpairIterateFunc fn, void *userdata) {
  if (list == nullptr || fn == nullptr) return;
  for (int i = 0; i < list->length; i++) {
    const int hi = list->ranges[i].hi;
    /* Stop on hi itself, so a range ending at INT_MAX does not wrap. */
    for (int v = list->ranges[i].lo;; v++) {
      fn(v, userdata);
      if (v == hi) break;
    }
  }
}

long NumpairBlocksInUse(void) { return g_live_blocks; }

void NumpairShutdown(void) {
  while (g_blocks.length > 0) {
    Numlist_p block = g_blocks.entries[g_blocks.length - 1].block;
    TableRemove(g_blocks.length - 1);
    ReleaseOwner(block);
  }
  if (g_numlist_pool != nullptr) {
    pool_clear_store(g_numlist_pool);
    pool_destroy_store(g_numlist_pool);
    g_numlist_pool = nullptr;
  }
  /* Lists still held elsewhere are invalid now, and so are their blocks. */
  g_live_blocks = 0;
}
