/* Byte helpers on top of the run-time's memmove and memset, which give the
 * overlap-safe results the contracts ask for. */
#include "utilities/memops.h"

#include <cstring>

void *tlm_memmove(void *dest, const void *src, int count) {
  if (count > 0) memmove(dest, src, static_cast<size_t>(count));
  return dest;
}

void mem_copy(const void *src, void *dest, size_t count) {
  if (count > 0) memmove(dest, src, count);
}

void mem_move(const void *src, void *dest, size_t count) {
  if (count > 0) memmove(dest, src, count);
}

void mem_zero(void *addr, int /*unused*/, size_t count) {
  if (count > 0) memset(addr, 0, count);
}
