/* The bucket rule that the pointer-keyed tables share (type library, child
 * lists, prototypes, instance tables): the low 32 bits of the key's address
 * times 1103515245, modulo 2^32; bits 20 to 29 give one of 1024 buckets,
 * bits 22 to 29 one of 256. */
#ifndef TLM_UTILITIES_PTRHASH_H
#define TLM_UTILITIES_PTRHASH_H

#include <cstdint>

inline uint32_t ptr_hash_mix(const void *key) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)) * 1103515245u;
}

/* Bucket 0..1023 of a key. */
inline unsigned long ptr_bucket_1024(const void *key) {
  return (ptr_hash_mix(key) >> 20) & 0x3ffu;
}

/* Bucket 0..255 of a key. */
inline unsigned long ptr_bucket_256(const void *key) {
  return (ptr_hash_mix(key) >> 22) & 0xffu;
}

#endif
