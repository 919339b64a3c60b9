/* String hashing: the PJW (ELF) hash of a NUL-terminated text, reduced to a
 * table size. Pure function; used by the symbol and units tables, the named
 * user data of the command layer and the string table. */
#ifndef TLM_UTILITIES_HASHPJW_H
#define TLM_UTILITIES_HASHPJW_H

/* Hashes text (NUL-terminated, not NULL) with a 32-bit PJW hash, taking each
 * character as a signed 8-bit value, and returns the hash modulo size, in
 * 0..size-1. A size of 0 gives 0. The empty text hashes to 0. */
unsigned long hashpjw(const char *text, unsigned long size);

#endif
