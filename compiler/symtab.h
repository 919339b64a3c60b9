/* Symbol table: interns every name of the modelling language once, so that
 * equal names are the same pointer. Owns the index that finds a text, the
 * 1021 hash buckets of the report and the string space (2048-byte blocks
 * and oversized allocations) that holds the texts until shut-down. */
#ifndef TLM_COMPILER_SYMTAB_H
#define TLM_COMPILER_SYMTAB_H

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>

/* An interned, read-only, NUL-terminated text. Its length lies as a 32-bit
 * integer just in front of the text. Never changed or freed before
 * DestroyStringSpace. */
typedef const char *Symbol;

/* Number of hashpjw buckets the statistics report lists the symbols by. */
constexpr unsigned long SYMTAB_BUCKETS = 1021;
/* Bytes of text storage in one string-space block. */
constexpr int SYMTAB_BLOCK_SIZE = 2048;

/* Empties every bucket and the oversized-string list and zeroes the
 * counters. Called once by the compiler start-up, before the first
 * AddSymbol. */
void InitSymbolTable(void);

/* The unique symbol for the NUL-terminated text (not NULL). */
Symbol AddSymbol(const char *text);

/* The unique symbol for the first n characters of text (fewer when text
 * ends sooner); n <= 0 means the text's own length. The text need not be
 * NUL-terminated after n characters. The symbol table owns the result. */
Symbol AddSymbolL(const char *text, int n);

/* The unique symbol for exactly the first length characters of text, none
 * of which is a NUL (the lexer's words): AddSymbolL without the search for
 * a NUL. The symbol table owns the result. */
Symbol AddSymbolText(const char *text, unsigned long length);

/* The pointer itself when it is an interned symbol, else NULL: a different
 * pointer to an equal text is not a symbol. NULL gives NULL. */
Symbol IsSymbol(const char *text);

/* The stored length of a symbol, read in constant time: the 32-bit count
 * the string space keeps just before the text. */
inline int SymbolLength(Symbol s) {
  assert(s != nullptr);
  int32_t len;
  std::memcpy(&len, s - sizeof len, sizeof len);
  return len;
}

/* Writes the statistics report of the table and the string space on the
 * stream; with verbose nonzero it also lists every symbol by bucket, the
 * oversized strings and the bucket distribution. */
void WriteSymbolTableStats(FILE *stream, int verbose);

/* WriteSymbolTableStats on standard output. */
void PrintSymbolTableStats(int verbose);

/* Frees every bucket node and empties the buckets; the texts stay valid. */
void DestroySymbolTable(void);

/* Frees every string-space block and oversized string: every symbol becomes
 * invalid. Called at shut-down after DestroySymbolTable. */
void DestroyStringSpace(void);

#endif
