// Byte helpers (argument orders, overlap in both directions, non-positive
// counts) and bit arrays over 32-bit words.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "utilities/bitarray.h"
#include "utilities/memops.h"

namespace {

// Runs the byte helpers and the bit arrays on small local buffers and compares the resulting
// memory exactly. Most cases sit in tables, and each row builds its own buffer so that no row sees
// what another wrote. Moves within one buffer give a distinct string for each direction of
// overlap, so a copy made in the wrong order would show.
TEST(TlmMemmove, OverlapBothWaysAndEmptyCounts) {
  struct Case {
    int from, to, count;
    const char *expected;
  } cases[] = {
      {0, 2, 4, "121234"},  // source below destination: copied from the end
      {2, 0, 4, "345656"},  // source above destination
      {1, 1, 3, "123456"}, {0, 2, 0, "123456"}, {0, 2, -3, "123456"},
  };
  for (const Case &c : cases) {
    char buf[] = "123456";
    // The destination is returned even when the count is zero or negative and nothing moves.
    EXPECT_EQ(tlm_memmove(buf + c.to, buf + c.from, c.count), buf + c.to);
    EXPECT_STREQ(buf, c.expected) << c.from << "->" << c.to << " x" << c.count;
  }
}

TEST(MemHelpers, SourceComesFirst) {
  char dst[] = "xxxxxx";
  mem_copy("abc", dst, 3);
  EXPECT_STREQ(dst, "abcxxx");
  char buf[] = "123456";
  // The source is the first argument here, the reverse of tlm_memmove: "1234" lands on offset 2
  // and gives "121234".
  mem_move(buf, buf + 2, 4);
  EXPECT_STREQ(buf, "121234");
  char buf2[] = "123456";
  mem_move(buf2 + 2, buf2, 4);
  EXPECT_STREQ(buf2, "345656");
  mem_move(buf2, buf2 + 1, 0);
  EXPECT_STREQ(buf2, "345656");
}

TEST(MemHelpers, ZeroIgnoresTheMiddleArgument) {
  char buf[] = "abcdef";
  mem_zero(buf + 1, 99, 3);
  // The length 6 is given on both sides because the embedded zero bytes would end a C string
  // comparison after 'a'.
  EXPECT_EQ(std::string(buf, 6), std::string("a\0\0\0ef", 6));
  mem_zero(buf, 0, 0);
  EXPECT_EQ(buf[0], 'a');
}

TEST(Bitarray, SetTouchesOnlyItsBit) {
  struct Case {
    // A bit number splits into word bit / 32 and position bit % 32: bit 33 is word 1, mask 1 << 1
    // = 0x2.
    unsigned bit;
    unsigned word;
    uint32_t mask;
  } cases[] = {{0, 0, 0x1u},
               {31, 0, 0x80000000u},
               {32, 1, 0x1u},
               {33, 1, 0x2u},
               {95, 2, 0x80000000u}};
  for (const Case &c : cases) {
    uint32_t words[3] = {0, 0, 0};
    bitarray_set(words, c.bit, 1);
    for (unsigned w = 0; w < 3; ++w)
      EXPECT_EQ(words[w], w == c.word ? c.mask : 0u) << "bit " << c.bit;
    uint32_t ones[3] = {~0u, ~0u, ~0u};
    bitarray_set(ones, c.bit, 0);
    for (unsigned w = 0; w < 3; ++w)
      EXPECT_EQ(ones[w], w == c.word ? ~c.mask : ~0u) << "bit " << c.bit;
  }
  uint32_t words[1] = {0};
  // The low byte of 256 is zero, so a value cut down to one byte would wrongly clear.
  bitarray_set(words, 4, 256);  // any nonzero value sets
  EXPECT_EQ(words[0], 0x10u);
  bitarray_set(words, 4, 1);  // setting twice keeps it set
  EXPECT_EQ(words[0], 0x10u);
}

TEST(Bitarray, ClearZeroesTheWordsThatHoldNBits) {
  struct Case {
    unsigned bits;
    // The bit count rounds up to whole words: 33 bits zero two words, including the 31 bits past
    // the count.
    int words_zeroed;
  } cases[] = {{0, 0}, {1, 1}, {32, 1}, {33, 2}, {64, 2}, {65, 3}};
  for (const Case &c : cases) {
    uint32_t words[4] = {~0u, ~0u, ~0u, ~0u};
    bitarray_clear(words, c.bits);
    for (int w = 0; w < 4; ++w)
      EXPECT_EQ(words[w], w < c.words_zeroed ? 0u : ~0u) << c.bits << " bits";
  }
}

}  // namespace
