/* Element stores of the sparse matrices: the same design as the stores of
 * utilities/pool.h (one shared body), with their own texts, a bar-pointer
 * array that grows by at least 1024 slots, and diagnostics on the process's
 * standard error. A store belongs to the module that created it. */
#ifndef TLM_UTILITIES_MEM_H
#define TLM_UTILITIES_MEM_H

#include <cstdio>

#include "utilities/element_store.h"

struct mem_store : element_store {};
typedef struct mem_store *mem_store_t;

struct mem_statistics : element_store_statistics {};

/* A new store of length bars (at least 2) of width elements (at least 5) of
 * eltsize bytes (rounded up to a multiple of 8, at least a pointer), growing
 * by at least deltalen bars and its bar-pointer array by at least
 * max(deltapool, 1024) slots. NULL, with a message, for a length, width or
 * deltalen below 1, for sizes too large to count, or when memory runs out.
 * The caller destroys it with mem_destroy_store. */
mem_store_t mem_create_store(int length, int width, unsigned eltsize, int deltalen,
                             int deltapool);

/* One element, uninitialised: the last one freed if any, else the next one
 * of the current bar, expanding the store when every bar is carved. NULL with
 * a message for a NULL store or when the store cannot grow (the store stays
 * usable). The element belongs to the store; give it back with
 * mem_free_element. */
void *mem_get_element(mem_store_t store);

/* Gives an element of this store back (NULL does nothing); its first word is
 * overwritten. Freeing more than was handed out is reported. */
void mem_free_element(mem_store_t store, void *element);

/* Takes back every element at once; the bars stay and are carved again from
 * the start, so elements handed out before are invalid. An unusable store is
 * refused with a message; count imbalances are reported. */
void mem_clear_store(mem_store_t store);

/* Frees the bars, the bar-pointer array and the record of a live store; any
 * other record (NULL included) is refused with a message. */
void mem_destroy_store(mem_store_t store);

/* Statistics report on stream: verbosity 0 the summary, 1 the internal
 * fields, 2 and above both; always the bytes held. A NULL stream or store, or
 * an unusable store, gets a message on standard error instead. */
void mem_print_store(FILE *stream, mem_store_t store, unsigned verbosity);

/* Fills *stats from the store; an unusable store gives zeros and a message,
 * a NULL stats a message. */
void mem_get_stats(struct mem_statistics *stats, mem_store_t store);

/* Bytes the store holds: its record, its bars and its bar-pointer array;
 * 0 for an unusable store. */
unsigned long mem_sizeof_store(mem_store_t store);

/* 0 for a sound store, 1 for inconsistent counts, 2 for an unusable record
 * (NULL, destroyed, corrupted or with a missing bar); every fault found is
 * reported. */
int check_mem_store(mem_store_t store);

#endif
