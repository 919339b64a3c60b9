/* Symbol table and string space. Each bucket keeps its symbols in
 * increasing strcmp order; texts are packed into 2048-byte blocks (length,
 * text, NUL, 0xFF padding to a multiple of 4), and a text too long for an
 * empty block gets an allocation of its own. */
#include "compiler/symtab.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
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

std::vector<Symbol> g_buckets[SYMTAB_BUCKETS]; /* each in increasing strcmp order */
unsigned long g_entries = 0;                   /* symbols entered */
unsigned long g_collisions = 0; /* symbols entered into a non-empty bucket */

StringBlock *g_blocks = nullptr; /* newest block first */
unsigned long g_block_count = 0; /* blocks in g_blocks */
/* Own allocations of long texts, oldest first. The list is never destroyed,
 * so that the texts stay reachable (not reported as leaked) after the
 * program's static objects are gone at exit. */
std::vector<char *> &g_oversized = *new std::vector<char *>;

/* strcmp order of a symbol against a key without embedded NULs. */
int CompareToKey(Symbol s, std::string_view key) {
  size_t slen = static_cast<size_t>(SymbolLength(s));
  size_t common = slen < key.size() ? slen : key.size();
  int c = std::memcmp(s, key.data(), common);
  if (c != 0) return c;
  if (slen == key.size()) return 0;
  return slen < key.size() ? -1 : 1;
}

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
  for (StringBlock *b = g_blocks; b != nullptr; b = b->next) {
    if (b->fill + need < SYMTAB_BLOCK_SIZE) return StoreInBlock(b, key);
  }
  StringBlock *b = static_cast<StringBlock *>(std::malloc(sizeof(StringBlock)));
  if (b == nullptr) {
    Tlm_Panic(2, "AddSymbol", "Unable to allocate string space.\n");
  }
  b->next = g_blocks;
  b->fill = 0;
  g_blocks = b;
  ++g_block_count;
  return StoreInBlock(b, key);
}

/* The symbol for a key without embedded NULs whose bucket is given. */
Symbol Intern(std::string_view key, unsigned long bucket) {
  std::vector<Symbol> &chain = g_buckets[bucket];
  size_t pos = 0;
  while (pos < chain.size()) {
    int c = CompareToKey(chain[pos], key);
    if (c == 0) return chain[pos];
    if (c > 0) break;
    ++pos;
  }
  if (!chain.empty()) ++g_collisions;
  ++g_entries;
  Symbol s = CopyText(key);
  chain.insert(chain.begin() + static_cast<std::ptrdiff_t>(pos), s);
  return s;
}

}  // namespace

void InitSymbolTable(void) {
  for (auto &chain : g_buckets) chain.clear();
  for (char *own : g_oversized) std::free(own);
  g_oversized.clear();
  g_entries = 0;
  g_collisions = 0;
}

Symbol AddSymbol(const char *text) { return AddSymbolL(text, 0); }

Symbol AddSymbolL(const char *text, int n) {
  assert(text != nullptr);
  size_t len = n <= 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(n));
  std::string_view key(text, len);
  unsigned long bucket;
  /* text[len] may only be read when the count stopped at a NUL. */
  if (n <= 0 || len < static_cast<size_t>(n)) {
    bucket = hashpjw(text, SYMTAB_BUCKETS);
  } else {
    std::string copy(key); /* hashpjw reads up to a NUL */
    bucket = hashpjw(copy.c_str(), SYMTAB_BUCKETS);
  }
  return Intern(key, bucket);
}

Symbol IsSymbol(const char *text) {
  if (text == nullptr) return nullptr;
  for (Symbol s : g_buckets[hashpjw(text, SYMTAB_BUCKETS)]) {
    if (s == text) return s;
  }
  return nullptr;
}

int SymbolLength(Symbol s) {
  assert(s != nullptr);
  int32_t len;
  std::memcpy(&len, s - sizeof len, sizeof len);
  return len;
}

void WriteSymbolTableStats(FILE *stream, int verbose) {
  Tlm_FPrintf(stream, "Symbol table contains %lu entries with %lu collisions.\n",
              g_entries, g_collisions);
  if (verbose != 0) {
    for (unsigned long b = 0; b < SYMTAB_BUCKETS; ++b) {
      for (Symbol s : g_buckets[b]) {
        Tlm_FPrintf(stream, "%lu %s (%d)\n", b, s, SymbolLength(s));
      }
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
      Tlm_FPrintf(stream, "%lu\t%lu\n", b,
                  static_cast<unsigned long>(g_buckets[b].size()));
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
  for (auto &chain : g_buckets) {
    chain.clear();
    chain.shrink_to_fit();
  }
}

void DestroyStringSpace(void) {
  while (g_blocks != nullptr) {
    StringBlock *next = g_blocks->next;
    std::free(g_blocks);
    g_blocks = next;
  }
  g_block_count = 0;
  for (char *own : g_oversized) std::free(own);
  g_oversized.clear();
}
