/* Generic pointer list: the one growable list of untyped pointers that every
 * subsystem uses, addressed by 1-based positions. Owns the pool of list heads
 * and the per-capacity recycle bins of destroyed lists. */
#ifndef TLM_UTILITIES_LIST_H
#define TLM_UTILITIES_LIST_H

#include <cassert>
#include <cstdint>
#include <cstdio>

/* Flag bits of a list. */
constexpr uint32_t GL_SORTED = 0x1;
constexpr uint32_t GL_EXPANDABLE = 0x2;

/* Largest capacity whose destroyed lists are kept in a recycle bin. */
constexpr unsigned long GL_MAX_BINNED_CAPACITY = 500;

struct gl_list {
  void **data;       /* slot k holds the element at position k+1; owned */
  uint32_t length;   /* number of elements, positions 1..length */
  uint32_t capacity; /* slots in data; at least 2 for a list from gl_create */
  uint32_t flags;    /* GL_SORTED | GL_EXPANDABLE */
};
typedef struct gl_list *gl_list_t;

/* A comparison returns <0, 0 or >0 like strcmp; its first argument is the
 * list's element, the second the other element or the key. */
typedef int (*CmpFunc)(const void *, const void *);
typedef void (*DestroyFunc)(void *);
typedef void (*IterateFunc)(void *);

/* Module life cycle: gl_init sets the bin limits (may run again), then
 * gl_init_pool creates the head pool (a second call panics). At shut-down
 * gl_empty_bins and then gl_destroy_pool. */
void gl_init(void);
void gl_init_pool(void);
void gl_empty_bins(void);
void gl_destroy_pool(void);
/* Writes "ListHeadPool " and the head pool's statistics (verbosity 0) on
 * the stream, after "ListHeadPool is empty" when there is no pool. */
void gl_report_pool(FILE *stream);

/* A new empty list with room for at least capacity elements (raised to 2),
 * served from a recycle bin of capacity, capacity+1 or capacity+2 when one
 * holds a list (a binned list keeps its larger capacity). NULL, with
 * "Unable to allocate memory for list" on standard output, when no head or
 * array can be had or the capacity exceeds 32 bits. The caller destroys it. */
gl_list_t gl_create(unsigned long capacity);
/* Parks the list in its bin or frees it; the elements are not freed.
 * NULL is allowed. The caller must not touch the list again. */
void gl_destroy(gl_list_t list);
/* Frees every element with free(), then as gl_destroy. */
void gl_free_and_destroy(gl_list_t list);

/* The element at a position 1..length. Positions are not checked, except by
 * an assertion in debug builds. Inline: it is the most called routine of
 * the compiler. */
inline void *gl_fetch(gl_list_t list, unsigned long pos) {
  assert(list != nullptr && pos >= 1 && pos <= list->length);
  return list->data[pos - 1];
}
/* Replaces the element at a position 1..length (asserted in debug builds);
 * clears the sorted bit when the list has more than one element. */
void gl_store(gl_list_t list, unsigned long pos, void *ptr);
/* Adds at the end, growing when full; a list that cannot grow ends the
 * program through Tlm_Panic. Clears the sorted bit unless the list was
 * empty. */
void gl_append(gl_list_t list, void *ptr);
/* Appends every element of other (which may be list itself), in order,
 * growing once by the missing slots (at least 8); ends the program through
 * Tlm_Panic when the list cannot grow. Clears the sorted bit unless both
 * lists are empty. */
void gl_append_list(gl_list_t list, gl_list_t other);
/* Grows by capacity*50/100 slots, at least 8. On failure (out of memory, or
 * a capacity the record cannot count) prints a message on standard output
 * and keeps the old array. */
void gl_expand_list(gl_list_t list);
/* Grows by max(count, 8) slots; count 0 does nothing. Fails as
 * gl_expand_list does. */
void gl_expand_list_by(gl_list_t list, unsigned long count);

/* 0 for NULL */
inline unsigned long gl_length(gl_list_t list) {
  return list != nullptr ? list->length : 0;
}
unsigned long gl_capacity(gl_list_t list); /* 0 for NULL */
int gl_sorted(gl_list_t list);
void gl_set_sorted(gl_list_t list);
/* Length 0 and flags sorted|expandable; elements not freed. */
void gl_reset(gl_list_t list);

/* Quicksort (median of three), then marks the list sorted. Not stable. */
void gl_sort(gl_list_t list, CmpFunc cmp);
/* Inserts at the element's place in a sorted list, after the first equal
 * element the binary search meets (an unsorted list is reported on standard
 * output, appended to and sorted). Ends the program through Tlm_Panic when
 * the list cannot grow. */
void gl_insert_sorted(gl_list_t list, void *ptr, CmpFunc cmp);
/* Calls fn on each element, positions 1 to the length read at the start. */
void gl_iterate(gl_list_t list, IterateFunc fn);

/* Position of an element comparing equal to key, or 0: binary search on a
 * sorted list, else the first (gl_search) or last (gl_search_reverse) match
 * of a scan. cmp is called as cmp(element, key). */
unsigned long gl_search(gl_list_t list, const void *key, CmpFunc cmp);
unsigned long gl_search_reverse(gl_list_t list, const void *key, CmpFunc cmp);
/* Position of the pointer, or 0: binary search by address on a sorted list
 * of 7 or more elements (increasing or decreasing address order), else a
 * scan from the front. */
unsigned long gl_search_ptr(gl_list_t list, const void *ptr, int increasing);
/* 1 if no pointer occurs twice (NULL and short lists included), else 0. */
int gl_unique(gl_list_t list);
/* Removes the element at pos (1..length, asserted in debug builds), freeing
 * it first with free() when dispose is nonzero; later elements move up and
 * the sorted bit stays. Position 0 does nothing. */
void gl_delete(gl_list_t list, unsigned long pos, int dispose);

/* New lists that the caller destroys: a copy with the source's flags, and
 * the elements of both lists in order. */
gl_list_t gl_copy(gl_list_t list);
gl_list_t gl_concat(gl_list_t list1, gl_list_t list2);
/* -1, 0 or 1 comparing elements as unsigned addresses, then lengths. Both
 * lists must exist (NULL panics). */
int gl_compare_ptrs(gl_list_t list1, gl_list_t list2);
/* One line "%lu: 0x%p (%lu)\n" per element, with fprintf; NULL stream means
 * standard error. */
void gl_dump(FILE *stream, gl_list_t list);

#endif
