/* Bit arrays over 32-bit words. */
#include "utilities/bitarray.h"

#include <cstring>

void bitarray_set(uint32_t *words, unsigned n, int value) {
  const uint32_t mask = UINT32_C(1) << (n % 32);
  if (value)
    words[n / 32] |= mask;
  else
    words[n / 32] &= ~mask;
}

void bitarray_clear(uint32_t *words, unsigned n) {
  /* n / 32 rounded up, without the overflow of n + 31 */
  const size_t count = n / 32 + (n % 32 != 0 ? 1 : 0);
  if (count > 0) memset(words, 0, count * sizeof(uint32_t));
}
