/* Symbol table and string space. Texts are found through an index that
 * grows with the table; the report lists the symbols by their hashpjw
 * bucket of 1021, each bucket in increasing strcmp order. Texts are packed
 * into 2048-byte blocks (length, text, NUL, 0xFF padding to a multiple of
 * 4), and a text too long for an empty block gets an allocation of its
 * own. */
#include "compiler/symtab.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utilities/hashpjw.h"
#include "utilities/print.h"

namespace {

/* One block of the string space. */
struct StringBlock {
  StringBlock *next;                       /* next older block, NULL for the oldest */
  unsigned long fill;                      /* bytes of data used, 0..SYMTAB_BLOCK_SIZE */
  alignas(4) char data[SYMTAB_BLOCK_SIZE]; /* entries: int32 length, text, NUL, padding */
};

/* Bytes an entry takes besides its text: the length integer and the NUL. */
constexpr unsigned long ENTRY_OVERHEAD = sizeof(int32_t) + 1;

/* The index of the symbols: a linear-hashing table, which grows by one
 * bucket at a time (splitting one older bucket), so that lookups stay
 * constant-time however many symbols there are and the memory grows
 * smoothly. Chains link entry numbers; the deques grow in small chunks. */
struct IndexEntry {
  Symbol symbol; /* the symbol */
  uint32_t hash; /* its index hash */
  int32_t next;  /* next entry of the same chain, or -1 */
};
struct SymbolIndex {
  std::deque<IndexEntry> entries; /* every symbol, numbered from 0 in the order entered */
  std::deque<int32_t> heads;      /* first entry of each bucket, or -1 */
  unsigned level = 0;             /* 2^level <= heads.size() < 2^(level+1) */
};

constexpr unsigned kFirstLevel = 10; /* 1024 buckets to start */
constexpr size_t kMaxLoad = 2;       /* symbols per bucket before a split */

SymbolIndex g_index;

/* The symbols found or entered last, one per slot chosen by the low bits
 * of the index hash: a name is mostly met again soon after, and a slot
 * answers it without the index's two scattered reads. */
struct RecentSymbol {
  uint32_t hash; /* index hash of the symbol */
  Symbol symbol; /* NULL for an empty slot */
};
constexpr size_t kRecentSlots = 1024;
RecentSymbol g_recent[kRecentSlots];
unsigned long g_bucket_sizes[SYMTAB_BUCKETS]; /* symbols of each hashpjw bucket */
unsigned long g_entries = 0;                  /* symbols entered */
unsigned long g_collisions = 0; /* symbols entered into a non-empty bucket */

StringBlock *g_blocks = nullptr; /* newest block first */
unsigned long g_block_count = 0; /* blocks in g_blocks */

/* The blocks in the order made, with a max-tree over their free bytes, so
 * that the newest block with room for a text is found by one descent
 * instead of a walk over every older block. */
struct RoomTree {
  std::vector<StringBlock *> blocks; /* oldest first */
  std::vector<uint16_t> room;        /* node x: the most free bytes below it;
                                        leaf i at leaves + i */
  size_t leaves = 0;                 /* a power of two, at least blocks.size() */
};
RoomTree g_room;
/* Own allocations of long texts, oldest first. The list is never destroyed,
 * so that the texts stay reachable (not reported as leaked) after the
 * program's static objects are gone at exit. */
std::vector<char *> &g_oversized = *new std::vector<char *>;

/* Writes length, text and NUL at dest and returns the text's address. */
Symbol StoreEntry(char *dest, std::string_view key) {
  int32_t len = static_cast<int32_t>(key.size());
  std::memcpy(dest, &len, sizeof len);
  char *text = dest + sizeof len;
  std::memcpy(text, key.data(), key.size());
  text[key.size()] = '\0';
  return text;
}

/* Stores the entry at the block's fill count and pads to a multiple of 4. */
Symbol StoreInBlock(StringBlock *b, std::string_view key) {
  Symbol s = StoreEntry(b->data + b->fill, key);
  b->fill += key.size() + ENTRY_OVERHEAD;
  while ((b->fill % 4) != 0 && b->fill < SYMTAB_BLOCK_SIZE) {
    b->data[b->fill++] = static_cast<char>(0xFF);
  }
  return s;
}

/* The index hash of a key: FNV-1a over its bytes, then a final mix so that
 * the low bits the buckets and the recent slots take depend on every byte.
 * Keys are mostly short names, for which this costs less than a call of a
 * general string hash. */
uint32_t KeyHash(std::string_view key) {
  uint32_t h = 2166136261u;
  for (const char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  return h;
}

/* The index bucket of a hash. */
size_t IndexBucket(uint32_t h) {
  const size_t low = size_t{1} << g_index.level;
  size_t b = h & (2 * low - 1);
  return b < g_index.heads.size() ? b : b - low;
}

/* The symbol of the key, or NULL. */
Symbol IndexFind(std::string_view key, uint32_t h) {
  if (g_index.heads.empty()) return nullptr;
  for (int32_t k = g_index.heads[IndexBucket(h)]; k >= 0;) {
    const IndexEntry &e = g_index.entries[k];
    if (e.hash == h && static_cast<size_t>(SymbolLength(e.symbol)) == key.size() &&
        std::memcmp(e.symbol, key.data(), key.size()) == 0) {
      return e.symbol;
    }
    k = e.next;
  }
  return nullptr;
}

/* Adds one bucket: the chain of the bucket it splits from is shared out
 * between the two. */
void IndexSplit() {
  const size_t low = size_t{1} << g_index.level;
  const size_t from = g_index.heads.size() - low;
  g_index.heads.push_back(-1);
  if (g_index.heads.size() == 2 * low) ++g_index.level;
  int32_t k = g_index.heads[from];
  g_index.heads[from] = -1;
  while (k >= 0) {
    IndexEntry &e = g_index.entries[k];
    const int32_t after = e.next;
    const size_t b = IndexBucket(e.hash);
    e.next = g_index.heads[b];
    g_index.heads[b] = k;
    k = after;
  }
}

/* Enters a new symbol whose key hashes to h. */
void IndexAdd(Symbol s, uint32_t h) {
  if (g_index.heads.empty()) {
    g_index.heads.assign(size_t{1} << kFirstLevel, -1);
    g_index.level = kFirstLevel;
  }
  const int32_t k = static_cast<int32_t>(g_index.entries.size());
  const size_t b = IndexBucket(h);
  g_index.entries.push_back({s, h, g_index.heads[b]});
  g_index.heads[b] = k;
  if (g_index.entries.size() > kMaxLoad * g_index.heads.size()) IndexSplit();
}

/* Empties the index and gives its memory back. */
void IndexClear() {
  std::deque<IndexEntry>().swap(g_index.entries);
  std::deque<int32_t>().swap(g_index.heads);
  g_index.level = 0;
  for (RecentSymbol &r : g_recent) r = RecentSymbol{0, nullptr};
}

/* Records the free bytes of block i after a store. */
void RoomUpdate(size_t i) {
  size_t x = g_room.leaves + i;
  g_room.room[x] = static_cast<uint16_t>(SYMTAB_BLOCK_SIZE - g_room.blocks[i]->fill);
  for (x /= 2; x >= 1; x /= 2) {
    g_room.room[x] = std::max(g_room.room[2 * x], g_room.room[2 * x + 1]);
  }
}

/* Adds a new block as the newest; returns its number. */
size_t RoomAdd(StringBlock *b) {
  g_room.blocks.push_back(b);
  const size_t n = g_room.blocks.size();
  if (n > g_room.leaves) {
    g_room.leaves = std::max<size_t>(64, 2 * g_room.leaves);
    g_room.room.assign(2 * g_room.leaves, 0);
    for (size_t i = 0; i < n; i++) {
      g_room.room[g_room.leaves + i] =
          static_cast<uint16_t>(SYMTAB_BLOCK_SIZE - g_room.blocks[i]->fill);
    }
    for (size_t x = g_room.leaves - 1; x >= 1; x--) {
      g_room.room[x] = std::max(g_room.room[2 * x], g_room.room[2 * x + 1]);
    }
  }
  RoomUpdate(n - 1);
  return n - 1;
}

/* The number of the newest block whose fill count f has f + need < 2048,
 * or SIZE_MAX when none has. */
size_t RoomFind(unsigned long need) {
  if (g_room.leaves == 0 || g_room.room[1] <= need) return SIZE_MAX;
  size_t x = 1;
  while (x < g_room.leaves) x = g_room.room[2 * x + 1] > need ? 2 * x + 1 : 2 * x;
  return x - g_room.leaves;
}

/* A new copy of the key in the string space. */
Symbol CopyText(std::string_view key) {
  unsigned long need = key.size() + ENTRY_OVERHEAD;
  if (need > SYMTAB_BLOCK_SIZE) {
    char *own = static_cast<char *>(std::malloc(need));
    if (own == nullptr) {
      Tlm_Panic(2, "AddSymbol", "Unable to allocate string space.\n");
    }
    g_oversized.push_back(own);
    return StoreEntry(own, key);
  }
  const size_t fit = RoomFind(need);
  if (fit != SIZE_MAX) {
    Symbol s = StoreInBlock(g_room.blocks[fit], key);
    RoomUpdate(fit);
    return s;
  }
  StringBlock *b = static_cast<StringBlock *>(std::malloc(sizeof(StringBlock)));
  if (b == nullptr) {
    Tlm_Panic(2, "AddSymbol", "Unable to allocate string space.\n");
  }
  b->next = g_blocks;
  b->fill = 0;
  g_blocks = b;
  ++g_block_count;
  Symbol s = StoreInBlock(b, key);
  RoomAdd(b);
  return s;
}

/* A new symbol for a key (no NUL in it) that is not in the table, h its
 * index hash. Its hashpjw bucket is taken from the stored copy, which ends
 * in a NUL as hashpjw needs. */
Symbol Enter(std::string_view key, uint32_t h) {
  Symbol s = CopyText(key);
  if (g_bucket_sizes[hashpjw(s, SYMTAB_BUCKETS)]++ != 0) ++g_collisions;
  ++g_entries;
  IndexAdd(s, h);
  return s;
}

/* The stored text starts with the key: names are mostly a few characters,
 * compared in place; longer ones through memcmp. */
inline bool SameText(Symbol stored, std::string_view key) {
  if (key.size() > 16) return std::memcmp(stored, key.data(), key.size()) == 0;
  for (size_t i = 0; i < key.size(); i++) {
    if (stored[i] != key[i]) return false;
  }
  return true;
}

/* The symbol of a key that holds no NUL, entered when new. */
Symbol Intern(std::string_view key) {
  const uint32_t h = KeyHash(key);
  RecentSymbol &recent = g_recent[h % kRecentSlots];
  if (recent.symbol != nullptr && recent.hash == h &&
      static_cast<size_t>(SymbolLength(recent.symbol)) == key.size() &&
      SameText(recent.symbol, key)) {
    return recent.symbol;
  }
  Symbol found = IndexFind(key, h);
  if (found == nullptr) found = Enter(key, h);
  recent = RecentSymbol{h, found};
  return found;
}

/* Every symbol with its hashpjw bucket, by bucket and, within a bucket, in
 * increasing strcmp order. */
std::vector<std::pair<unsigned long, Symbol>> SymbolsByBucket() {
  std::vector<std::pair<unsigned long, Symbol>> all;
  all.reserve(g_index.entries.size());
  for (const IndexEntry &e : g_index.entries) {
    all.emplace_back(hashpjw(e.symbol, SYMTAB_BUCKETS), e.symbol);
  }
  std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) {
    if (a.first != b.first) return a.first < b.first;
    return std::strcmp(a.second, b.second) < 0;
  });
  return all;
}

}  // namespace

void InitSymbolTable(void) {
  IndexClear();
  for (unsigned long &n : g_bucket_sizes) n = 0;
  for (char *own : g_oversized) std::free(own);
  g_oversized.clear();
  g_entries = 0;
  g_collisions = 0;
}

Symbol AddSymbol(const char *text) { return AddSymbolL(text, 0); }

Symbol AddSymbolL(const char *text, int n) {
  assert(text != nullptr);
  size_t len = n <= 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(n));
  return Intern(std::string_view(text, len));
}

Symbol AddSymbolText(const char *text, unsigned long length) {
  assert(text != nullptr);
  return Intern(std::string_view(text, length));
}

Symbol IsSymbol(const char *text) {
  if (text == nullptr) return nullptr;
  std::string_view key(text);
  return IndexFind(key, KeyHash(key)) == text ? text : nullptr;
}

void WriteSymbolTableStats(FILE *stream, int verbose) {
  Tlm_FPrintf(stream, "Symbol table contains %lu entries with %lu collisions.\n",
              g_entries, g_collisions);
  if (verbose != 0) {
    for (const auto &[b, s] : SymbolsByBucket()) {
      Tlm_FPrintf(stream, "%lu %s (%d)\n", b, s, SymbolLength(s));
    }
    if (!g_oversized.empty()) {
      Tlm_FPrintf(stream, "Oversized string information\n");
      for (char *own : g_oversized) {
        Symbol s = own + sizeof(int32_t);
        Tlm_FPrintf(stream, "%d %s (%d)\n", 1, s, SymbolLength(s));
      }
    }
    Tlm_FPrintf(stream, "Distribution information\n");
    for (unsigned long b = 0; b < SYMTAB_BUCKETS; ++b) {
      Tlm_FPrintf(stream, "%lu\t%lu\n", b, g_bucket_sizes[b]);
    }
  }
  unsigned long used = 0;
  for (StringBlock *b = g_blocks; b != nullptr; b = b->next) used += b->fill;
  unsigned long total = g_block_count * sizeof(StringBlock);
  Tlm_FPrintf(stream, "Oversized string : %d\n", static_cast<int>(g_oversized.size()));
  Tlm_FPrintf(stream, "Number of blocks : %lu\n", g_block_count);
  Tlm_FPrintf(stream, "Total Memory use : %lu\n", total);
  Tlm_FPrintf(stream, "String memory use: %lu\n",
              g_block_count * static_cast<unsigned long>(SYMTAB_BLOCK_SIZE));
  Tlm_FPrintf(stream, "Actual usage     : %lu\n", used);
  /* No blocks yet: nothing is filled (avoids 0/0). */
  Tlm_FPrintf(stream, "Fraction filled  : %f\n",
              total == 0 ? 0.0 : static_cast<double>(used) / static_cast<double>(total));
}

void PrintSymbolTableStats(int verbose) { WriteSymbolTableStats(stdout, verbose); }

void DestroySymbolTable(void) {
  IndexClear();
  for (unsigned long &n : g_bucket_sizes) n = 0;
}

void DestroyStringSpace(void) {
  while (g_blocks != nullptr) {
    StringBlock *next = g_blocks->next;
    std::free(g_blocks);
    g_blocks = next;
  }
  g_block_count = 0;
  g_room = RoomTree();
  for (char *own : g_oversized) std::free(own);
  g_oversized.clear();
}
