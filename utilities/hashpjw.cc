/* The PJW (ELF) string hash. */
#include "utilities/hashpjw.h"

#include <cassert>
#include <cstdint>

unsigned long hashpjw(const char *text, unsigned long size) {
  assert(text != nullptr);
  uint32_t h = 0;
  for (const char *p = text; *p != '\0'; ++p) {
    /* Characters from 128 up count as negative (c - 256), added modulo 2^32. */
    int32_t c = static_cast<signed char>(*p);
    h = (h << 4) + static_cast<uint32_t>(c);
    uint32_t g = h & 0xf0000000u;
    if (g != 0) {
      h ^= g >> 24;
      h ^= g; /* clears the top four bits */
    }
  }
  if (size == 0) return 0;
  return static_cast<unsigned long>(h) % size;
}
