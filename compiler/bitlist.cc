/* Bit lists. The record is allocated at exactly its size, so that a shrink
 * followed by a grow never brings back bytes that held old bits. */
#include "compiler/bitlist.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "utilities/print.h"

namespace {

// Rounds up to whole bytes: 0 bits need 0 bytes, 8 bits need 1, and 9 bits need (9 + 7) / 8 = 2.
unsigned long ByteCount(unsigned long bits) { return (bits + 7) / 8; }

// The flexible array adds nothing to sizeof, so a list of 10 bits takes the 4-byte length word
// plus 2 bytes.
size_t RecordSize(unsigned long bits) { return sizeof(struct BitList) + ByteCount(bits); }

/* Clears the bits at or past b->length in its last byte. */
void ClearTail(struct BitList *b) {
  // For length 10, rem is 2 and byte 1 is masked with 0x03. When rem is 0 the last byte has no
  // spare bits, and bits[length / 8] would lie past the record.
  unsigned long rem = b->length % 8;
  if (rem != 0) b->bits[b->length / 8] &= static_cast<unsigned char>((1u << rem) - 1u);
}

struct BitList *NewBList(unsigned long n, unsigned char fill) {
  // The length is kept in 32 bits; a larger n would be cut by the cast below and no longer match
  // the bytes allocated.
  if (n > UINT32_MAX) return nullptr;
  struct BitList *b = static_cast<struct BitList *>(malloc(RecordSize(n)));
  if (b == nullptr) return nullptr;
  b->length = static_cast<uint32_t>(n);
  memset(b->bits, fill, ByteCount(n));
  // A fill of 0xFF also sets the spare bits of the last byte. BListEmpty and FirstNonZeroBit read
  // whole bytes and would take them for members.
  ClearTail(b);
  return b;
}

}  // namespace

struct BitList *CreateBList(unsigned long n) {
  return NewBList(n, 0);
}

struct BitList *CreateFBList(unsigned long n) {
  return NewBList(n, 0xFF);
}

struct BitList *ExpandBList(struct BitList *b, unsigned long n) {
  if (b == nullptr || n > UINT32_MAX) return nullptr;
  unsigned long oldbytes = ByteCount(b->length);
  unsigned long newbytes = ByteCount(n);
  // Going from 9 to 14 bits stays within 2 bytes, so the record is kept; the bits gained are
  // already 0 because the tail was.
  if (newbytes != oldbytes) {
    struct BitList *nb = static_cast<struct BitList *>(realloc(b, RecordSize(n)));
    if (nb == nullptr) return nullptr;
    b = nb;
    if (newbytes > oldbytes) memset(b->bits + oldbytes, 0, newbytes - oldbytes);
  }
  // ClearTail masks by b->length, so the new length must be in place first.
  b->length = static_cast<uint32_t>(n);
  ClearTail(b);
  return b;
}

struct BitList *ExpandFBList(struct BitList *b, unsigned long n) {
  if (b == nullptr) return nullptr;
  // Read before the call, since ExpandBList may free the old record. On a shrink the loop below
  // does not run.
  unsigned long old = b->length;
  b = ExpandBList(b, n);
  if (b == nullptr) return nullptr;
  for (unsigned long i = old; i < n; i++) SetBit(b, i);
  return b;
}

void DestroyBList(struct BitList *b) {
  if (b == nullptr) return;
  b->length = 0;
  free(b);
}

struct BitList *CopyBList(const struct BitList *b) {
  if (b == nullptr) return nullptr;
  size_t size = RecordSize(b->length);
  struct BitList *c = static_cast<struct BitList *>(malloc(size));
  if (c != nullptr) memcpy(c, b, size);
  return c;
}

void OverwriteBList(const struct BitList *src, struct BitList *target) {
  if (src->length != target->length)
    Tlm_Panic(2, "OverwriteBList", "src and target bitlists of uneven size");
  memcpy(target->bits, src->bits, ByteCount(src->length));
}

unsigned long BListSize(const struct BitList *b) {
  if (b == nullptr) return 0;
  return sizeof(b->length) + ByteCount(b->length);
}

void SetBit(struct BitList *b, unsigned long i) {
  assert(i < b->length);
  b->bits[i / 8] |= static_cast<unsigned char>(1u << (i % 8));
}

void ClearBit(struct BitList *b, unsigned long i) {
  assert(i < b->length);
  b->bits[i / 8] &= static_cast<unsigned char>(~(1u << (i % 8)));
}

void AssignBit(struct BitList *b, unsigned long i, int flag) {
  if (flag) {
    SetBit(b, i);
  } else {
    ClearBit(b, i);
  }
}

int ReadBit(const struct BitList *b, unsigned long i) {
  assert(i < b->length);
  // The result is the mask itself, so bit 5 gives 32: test it against 0, not 1.
  return b->bits[i / 8] & (1u << (i % 8));
}

void IntersectBLists(struct BitList *target, const struct BitList *other) {
  if (target->length != other->length) {
    Tlm_FPrintf(g_error_stream, "Bad bit list intersection\n");
    return;
  }
  unsigned long n = ByteCount(target->length);
  // Whole bytes can be combined because both tails are 0 and stay 0.
  for (unsigned long k = 0; k < n; k++) target->bits[k] &= other->bits[k];
}

void UnionBLists(struct BitList *target, const struct BitList *other) {
  if (target->length != other->length) {
    Tlm_FPrintf(g_error_stream, "Bad bit list union\n");
    return;
  }
  unsigned long n = ByteCount(target->length);
  for (unsigned long k = 0; k < n; k++) target->bits[k] |= other->bits[k];
}

int BListEmpty(const struct BitList *b) {
  unsigned long n = ByteCount(b->length);
  for (unsigned long k = 0; k < n; k++) {
    if (b->bits[k] != 0) return 0;
  }
  return 1;
}

unsigned long FirstNonZeroBit(const struct BitList *b) {
  unsigned long n = ByteCount(b->length);
  for (unsigned long k = 0; k < n; k++) {
    unsigned int byte = b->bits[k];
    // The zero test is needed as __builtin_ctz is undefined for 0. With bit 11 lowest, byte 1 has
    // 3 trailing zeros, giving 8 + 3 = 11.
    if (byte != 0) return 8 * k + static_cast<unsigned long>(__builtin_ctz(byte));
  }
  return static_cast<unsigned long>(b->length) + 1;
}
