// The bucket rule of the pointer-keyed tables, against values worked out by
// hand: only the low 32 bits of the address count.
#include "utilities/ptrhash.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(PtrHash, BucketsOfKnownAddresses) {
  struct Case {
    uintptr_t address;
    unsigned long b1024, b256;
  } cases[] = {
      {0x0, 0, 0}, {0x1000, 590, 147}, {0x7f12345678, 183, 45}, {0xdeadbeef, 448, 112}};
  for (const Case &c : cases) {
    const void *key = reinterpret_cast<const void *>(c.address);
    EXPECT_EQ(ptr_bucket_1024(key), c.b1024) << std::hex << c.address;
    EXPECT_EQ(ptr_bucket_256(key), c.b256) << std::hex << c.address;
  }
  // The high half of a 64-bit address does not change the bucket.
  EXPECT_EQ(ptr_bucket_1024(reinterpret_cast<const void *>(uintptr_t{0x12345678})),
            ptr_bucket_1024(reinterpret_cast<const void *>(uintptr_t{0x7f0012345678})));
}

}  // namespace
