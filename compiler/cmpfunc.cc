/* Comparison callbacks for sorted lists of symbols, pointers and array
 * children. */
#include "compiler/cmpfunc.h"

#include <cassert>
#include <cstdint>
#include <cstring>

// The address test comes before the assert, so two null pointers compare equal while a single null
// stops at the assert.
int CmpSymbols(const void *a, const void *b) {
  if (a == b) return 0;
  assert(a != nullptr && b != nullptr);
  return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

// The addresses are compared as integers because the language does not fix the order of unrelated
// pointers under <.
int ComparePtrs(const void *a, const void *b) {
  uintptr_t x = reinterpret_cast<uintptr_t>(a);
  uintptr_t y = reinterpret_cast<uintptr_t>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int CmpParents(const void *a, const void *b) { return ComparePtrs(a, b); }
int CmpRelations(const void *a, const void *b) { return ComparePtrs(a, b); }
int CmpLogRelations(const void *a, const void *b) { return ComparePtrs(a, b); }
int CmpWhens(const void *a, const void *b) { return ComparePtrs(a, b); }

int CmpIntIndex(const void *a, const void *b) {
  assert(a != nullptr && b != nullptr);
  int x = static_cast<const ArrayChild *>(a)->name.index;
  int y = static_cast<const ArrayChild *>(b)->name.index;
  // Comparing instead of subtracting keeps the sign right at the extremes: -2147483648 minus 1
  // would not fit an int.
  return x == y ? 0 : (x < y ? -1 : 1);
}

int CmpStrIndex(const void *a, const void *b) {
  assert(a != nullptr && b != nullptr);
  // Both records must come from a level of symbol subscripts, since str shares its storage with
  // index.
  return CmpSymbols(static_cast<const ArrayChild *>(a)->name.str,
                    static_cast<const ArrayChild *>(b)->name.str);
}
