/* Byte-moving and zeroing helpers with this system's own argument orders
 * (the mem_ family takes the source first). No state. */
#ifndef TLM_UTILITIES_MEMOPS_H
#define TLM_UTILITIES_MEMOPS_H

#include <cstddef>

/* Moves count bytes from src to dest, correct when the areas overlap (as if
 * copied backwards when src lies below dest, else forwards). A count of 0 or
 * less does nothing. Returns dest. */
void *tlm_memmove(void *dest, const void *src, int count);

/* Copies count bytes from src to dest. The areas should not overlap; an
 * overlap is still handled as by mem_move. */
void mem_copy(const void *src, void *dest, size_t count);

/* Moves count bytes from src to dest; the areas may overlap. */
void mem_move(const void *src, void *dest, size_t count);

/* Sets count bytes at addr to 0. The middle argument is ignored (callers
 * pass 0). */
void mem_zero(void *addr, int unused, size_t count);

#endif
