/* What only the analysis, the system build and their tests see: the one
 * allocation function through which they take their memory, which can
 * count allocations and fail a chosen one. */
#ifndef TLM_SOLVER_SLV_ANALYZE_INTERNAL_H
#define TLM_SOLVER_SLV_ANALYZE_INTERNAL_H

#include <cstddef>

/* Allocations made through analyze_alloc since the count was last reset. */
extern unsigned long g_analyze_alloc_count;
/* When nonzero, the allocation that makes the count reach this value fails
 * (gives NULL). */
extern unsigned long g_analyze_fail_alloc;

/* n bytes (zeroed when zero is nonzero) with malloc/calloc; NULL when
 * memory runs out or the chosen allocation is to fail. n == 0 gives NULL
 * without counting: an empty buffer is none. */
void *analyze_alloc(size_t n, int zero);

#endif
