/* Bit arrays over unsigned 32-bit words: bit n lives in word n / 32 at bit
 * position n % 32 (bit 0 the least significant). The owner allocates
 * (n + 31) / 32 words for n bits; the module keeps no state. */
#ifndef TLM_UTILITIES_BITARRAY_H
#define TLM_UTILITIES_BITARRAY_H

#include <cstdint>

/* Sets bit n when value is nonzero, clears it otherwise; no other bit
 * changes. */
void bitarray_set(uint32_t *words, unsigned n, int value);

/* Zeroes the (n + 31) / 32 words that hold n bits; n = 0 touches nothing. */
void bitarray_clear(uint32_t *words, unsigned n);

#endif
