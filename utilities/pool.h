/* Element pools of the compiler side and the list module: fixed-size
 * elements handed out from bars, freed ones recycled, all taken back at once
 * by a clear, with checks and a statistics report. A pool belongs to the
 * module that created it. Diagnostics go to g_error_stream. */
#ifndef TLM_UTILITIES_POOL_H
#define TLM_UTILITIES_POOL_H

#include <cstdio>

#include "utilities/element_store.h"

struct pool_store : element_store {};
typedef struct pool_store *pool_store_t;

struct pool_statistics : element_store_statistics {};

/* A new pool of length bars (at least 2) of width elements (at least 5) of
 * eltsize bytes (rounded up to a multiple of 8, at least a pointer), growing
 * by at least deltalen bars and its bar-pointer array by at least
 * max(deltapool, 256) slots. NULL, with a message, for a length, width or
 * deltalen below 1, for sizes too large to count, or when memory runs out.
 * The caller destroys it with pool_destroy_store. */
pool_store_t pool_create_store(int length, int width, unsigned eltsize, int deltalen,
                               int deltapool);

/* One element, uninitialised: the last one freed if any, else the next one
 * of the current bar, expanding the pool when every bar is carved. NULL with
 * a message for a NULL pool or when the pool cannot grow (the pool stays
 * usable). The element belongs to the pool; give it back with
 * pool_free_element. */
void *pool_get_element(pool_store_t store);

/* Gives an element of this pool back (NULL does nothing); its first word is
 * overwritten. Freeing more than was handed out is reported. */
void pool_free_element(pool_store_t store, void *element);

/* Takes back every element at once; the bars stay and are carved again from
 * the start, so elements handed out before are invalid. An unusable pool is
 * refused with a message; count imbalances are reported. */
void pool_clear_store(pool_store_t store);

/* Frees the bars, the bar-pointer array and the record of a live pool; any
 * other record (NULL included) is refused with a message. */
void pool_destroy_store(pool_store_t store);

/* Statistics report on stream: verbosity 0 the summary, 1 the internal
 * fields, 2 and above both; always the bytes held. A NULL stream or pool, or
 * an unusable pool, gets a message on g_error_stream instead. */
void pool_print_store(FILE *stream, pool_store_t store, unsigned verbosity);

/* Fills *stats from the pool; an unusable pool gives zeros and a message,
 * a NULL stats a message. */
void pool_get_stats(struct pool_statistics *stats, pool_store_t store);

/* Bytes the pool holds: its record, its bars and its bar-pointer array;
 * 0 for an unusable pool. */
unsigned long pool_sizeof_store(pool_store_t store);

/* 0 for a sound pool, 1 for inconsistent counts, 2 for an unusable record
 * (NULL, destroyed, corrupted or with a missing bar); every fault found is
 * reported. */
int check_pool_store(pool_store_t store);

/* The pool a module keeps for its own records (names, terms, set nodes...).
 * pool_init_module_store creates it in *store with pool_create_store's
 * arguments; a pool that already exists, or one that cannot be made, ends
 * the program with "ERROR: <owner> called twice.\n" or "ERROR: <owner>
 * unable to allocate pool.\n" (owner: the module's init routine).
 * pool_destroy_module_store takes back every element, destroys the pool and
 * clears *store; nothing happens without a pool. pool_report_module_store
 * writes "<title> is empty\n" without a pool, else "<title> " and the
 * summary report, on g_error_stream. */
void pool_init_module_store(pool_store_t *store, const char *owner, int length, int width,
                            unsigned eltsize, int deltalen, int deltapool);
void pool_destroy_module_store(pool_store_t *store);
void pool_report_module_store(pool_store_t store, const char *title);

#endif
