/* Bit lists: fixed-length arrays of bits, one allocation each (the length
 * word followed by the bytes). The instantiator keeps one per model instance,
 * one bit per statement of its type, to record which statements still wait.
 * Bits at or past the length are always 0. */
#ifndef TLM_COMPILER_BITLIST_H
#define TLM_COMPILER_BITLIST_H

#include <cstdint>

/* Bit i (from 0) is bit (i mod 8) of byte i / 8 of bits. */
struct BitList {
  uint32_t length;      /* number of bits */
  unsigned char bits[]; /* ceil(length / 8) bytes */
};

/* New lists of n bits, all clear or all set; NULL when memory runs out. The
 * caller frees them with DestroyBList. */
struct BitList *CreateBList(unsigned long n);
struct BitList *CreateFBList(unsigned long n);

/* Sets the length to n. New bytes are cleared, and on a shrink every bit at
 * or past n is cleared. Returns the record, which may have moved (NULL when
 * memory runs out; the old record is then unchanged). */
struct BitList *ExpandBList(struct BitList *b, unsigned long n);
/* ExpandBList, then sets the bits from the old length up to n - 1. */
struct BitList *ExpandFBList(struct BitList *b, unsigned long n);

/* Frees the record (its length set to 0 first); NULL does nothing. */
void DestroyBList(struct BitList *b);
/* A new record holding a byte copy of b; NULL when memory runs out. */
struct BitList *CopyBList(const struct BitList *b);
/* Copies src's bits over target's; lengths must be equal (else the program
 * ends: a caller's bug). */
void OverwriteBList(const struct BitList *src, struct BitList *target);

/* Bytes of the record: the length word plus ceil(length / 8); 0 for NULL. */
unsigned long BListSize(const struct BitList *b);
inline unsigned long BListLength(const struct BitList *b) { return b->length; }

/* Bit operations; i must be below the length (asserted in debug builds). */
void SetBit(struct BitList *b, unsigned long i);
void ClearBit(struct BitList *b, unsigned long i);
/* Sets bit i when flag is nonzero, else clears it. */
void AssignBit(struct BitList *b, unsigned long i, int flag);
/* Nonzero (the bit's mask within its byte) when bit i is set, else 0. */
int ReadBit(const struct BitList *b, unsigned long i);

/* ANDs / ORs other's bytes into target's. Lengths must be equal; otherwise
 * "Bad bit list intersection" / "Bad bit list union" on the error stream
 * and nothing changes. */
void IntersectBLists(struct BitList *target, const struct BitList *other);
void UnionBLists(struct BitList *target, const struct BitList *other);

/* 1 when no bit is set, else 0. */
int BListEmpty(const struct BitList *b);
/* Index of the lowest set bit; the length plus 1 when none is set. */
unsigned long FirstNonZeroBit(const struct BitList *b);

#endif
