// Test support: the bytes of heap a program has in use, for tests that
// repeat work and expect the heap to stay flat.
#ifndef TLM_TESTS_SUPPORT_HEAP_H
#define TLM_TESTS_SUPPORT_HEAP_H

#include <malloc.h>

#include <cstddef>

#include "utilities/list.h"

#if defined(__SANITIZE_ADDRESS__)
// From the AddressSanitizer run-time: bytes the program has allocated.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace tlm_test {

// Bytes of heap in use (the sanitizer's count in sanitizer builds), after
// the list recycle bins (a bounded cache of destroyed lists) are emptied.
inline long HeapInUse() {
  gl_empty_bins();
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<long>(mallinfo2().uordblks);
#endif
}

}  // namespace tlm_test

#endif
