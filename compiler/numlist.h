/* Integer range lists: sets of integers kept as sorted, disjoint,
 * non-adjacent inclusive ranges {lo, hi}. Expandable lists are built and
 * changed in place; compact lists are read-only copies packed side by side
 * into shared blocks of 1024 ranges. Owns the record pool and the table of
 * blocks that still have room. */
#ifndef TLM_COMPILER_NUMLIST_H
#define TLM_COMPILER_NUMLIST_H

#include <cstdint>

#include "utilities/list.h"

/* One inclusive range of members, lo <= hi. */
struct NumpairRange {
  int32_t lo; /* smallest member of the range */
  int32_t hi; /* largest member of the range */
};

struct numpair_list {
  struct numpair_list *block; /* record whose array holds our ranges (a
                                 compact list carved from a shared block),
                                 or NULL when this record owns its array */
  NumpairRange *ranges;       /* first range; increasing, with gaps */
  int length;                 /* number of ranges in use */
  int capacity;               /* ranges the array holds; -1 when compact */
  int references;             /* a block counts itself, the block table's
                                 hold and every list carved from it */
  int slot;                   /* a block's entry in the block table; -1
                                 when the record is no block, -2 for a
                                 block that has left the table */
};
typedef struct numpair_list *Numlist_p;

/* Capacity word of a compact (read-only) list. */
constexpr int NUMPAIR_COMPACT = -1;
/* Ranges in one shared block. */
constexpr int NUMPAIR_BLOCK_RANGES = 1024;

/* Called with each member of a list and the caller's data. */
typedef void (*NumpairIterateFunc)(int member, void *userdata);

/* Creates the record pool (10 bars of 201 records, growing by 10 bars).
 * Done on the first request for a record; a second call, or a pool that
 * cannot be made, ends the program through Tlm_Panic. */
void numlist_init_pool(void);

/* With list NULL: a new, empty expandable list with room for capacity
 * ranges, or NULL when capacity is below 1 or memory is short. With a list:
 * it must be expandable (own array, one reference, not compact), else the
 * program ends through Tlm_Panic; its array is reallocated to exactly
 * capacity ranges when it holds fewer. Returns the list, or NULL when the
 * reallocation fails (the list is then unchanged). The caller destroys the
 * list with NumpairDestroyList. */
Numlist_p NumpairExpandableList(Numlist_p list, int capacity);

/* A compact, read-only copy of the list, carved into a shared block when it
 * has at most 1022 ranges (the block with the least room that takes it, or
 * a new one), else with an array of its own. NULL for a NULL list or when
 * memory is short. The caller destroys the copy. */
Numlist_p NumpairCopyList(Numlist_p list);

/* Releases the caller's reference: a list carved from a block drops its
 * hold on the block and its record; a list with its own array is freed
 * when no reference is left. A block left with no list in it is freed, even
 * while it still has room. NULL does nothing. */
void NumpairDestroyList(Numlist_p list);

/* Empties the list (length 0); the array stays. */
void NumpairClearList(Numlist_p list);

/* Number of ranges; 0 for an empty or NULL list. */
int NumpairListLength(Numlist_p list);

/* Adds n to an expandable list, merging it into neighbouring ranges. The
 * array grows geometrically when full; a list that cannot grow ends the
 * program through Tlm_Panic. */
void NumpairAppendList(Numlist_p list, int n);

/* Makes the expandable result the intersection of l1 and l2 (neither is
 * changed). A result that cannot grow ends the program. */
void NumpairCalcIntersection(Numlist_p l1, Numlist_p l2, Numlist_p result);

/* The union of every Numlist_p in lists as a new compact list that the
 * caller destroys; a compact copy of the only list when there is one; NULL
 * for a NULL or empty list of lists. s1 and s2 are expandable scratch lists
 * that stay with the caller (their contents are overwritten). A scratch
 * list that cannot grow ends the program. */
Numlist_p NumpairCombineLists(gl_list_t lists, Numlist_p s1, Numlist_p s2);

/* 1 when n is a member of the list, else 0. */
int NumpairNumberInList(Numlist_p list, int n);

/* As NumpairNumberInList, but for lists of more than three ranges the
 * search starts from *hint (the last range when it is negative) and moves
 * only downwards; *hint is left on the range examined. Suited to queries in
 * decreasing order. */
int NumpairNumberInListHinted(Numlist_p list, int n, int *hint);

/* For iterating downwards over positive members: with n <= 0 the largest
 * member (and *hint on the last range); otherwise the member just below n,
 * where n must be a member. 0 when there is none (or n is not a member),
 * with *hint -1. */
int NumpairPrevNumber(Numlist_p list, int n, int *hint);

/* Calls fn(member, userdata) for every member in increasing order. A NULL
 * list or function does nothing. */
void NumpairListIterate(Numlist_p list, NumpairIterateFunc fn, void *userdata);

/* Number of shared blocks whose arrays are allocated: in the block table
 * or held by the lists carved from them. For diagnosis and tests. */
long NumpairBlocksInUse(void);

/* Compiler shut-down: releases the block table's hold on every block, frees
 * the table, takes every record back and destroys the record pool. Lists
 * still held elsewhere become invalid. */
void NumpairShutdown(void);

#endif
