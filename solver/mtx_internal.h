/* Inside the sparse matrix package: the matrix and element records, the
 * element primitives and the process-wide state (iterator cursors, add-series
 * state, scratch vectors) shared by the package's source files, the linear
 * solver and the tests. Nothing here checks its arguments. */
#ifndef TLM_SOLVER_MTX_INTERNAL_H
#define TLM_SOLVER_MTX_INTERNAL_H

#include <cstdint>

#include "solver/mtx.h"
#include "utilities/mem.h"

/* Integrity word of a live matrix record and of a destroyed one. */
constexpr uint32_t MTX_LIVE = 0x4D545831u;
constexpr uint32_t MTX_DESTROYED = 0x4D545830u;

/* One nonzero, from the element store. Lists run newest first. */
typedef struct mtx_element {
  double value;                    /* the entry */
  int32_t row;                     /* original row; -1 when disclaimed */
  int32_t col;                     /* original column; -1 when disclaimed */
  struct mtx_element *next_in_col; /* next element of the same column, or null */
  struct mtx_element *next_in_row; /* next element of the same row, or null */
} mtx_element_t;
static_assert(sizeof(mtx_element_t) == 32, "matrix elements are 32 bytes");

/* One permutation. Each array has a leading slot holding -1 just before the
 * pointer kept here, so translating mtx_NONE gives -1; free (array - 1). */
struct mtx_perm {
  int32_t *org_to_cur; /* capacity entries: current position of each original */
  int32_t *cur_to_org; /* capacity entries: original at each current position */
  char parity;         /* 0 or 1: parity of the transpositions applied */
};

/* Block data of a master, shared by its slaves. */
struct mtx_block_data {
  int32_t rank;      /* assigned rank, -1 until output assigned */
  mtx_block_t block; /* the diagonal blocks, tiling 0..rank-1 */
};

/* Arguments of a master's element store: 10 bars of 84 elements at start,
 * growing by 10 bars, the bar-pointer array by 2048 slots. */
constexpr int MTX_STORE_BARS = 10;
constexpr int MTX_STORE_WIDTH = 84;
constexpr int MTX_STORE_GROW = 10;
constexpr int MTX_STORE_POOL_GROW = 2048;

struct mtx_header {
  uint32_t integrity;          /* MTX_LIVE, MTX_DESTROYED just before freeing */
  int32_t order;               /* positions in use */
  int32_t capacity;            /* positions allocated, >= order */
  int32_t nslaves;             /* slaves of a master; 0 in a slave */
  mtx_element_t **hdr_row;     /* capacity row heads by original row; own */
  mtx_element_t **hdr_col;     /* capacity column heads by original column; own */
  mtx_element_t *last_value;   /* element found by the last mtx_value, or null */
  mem_store_t ms;              /* element store: a master's own, the master's */
  struct mtx_perm perm_row;    /* master: owned; slave: the master's arrays */
  struct mtx_perm perm_col;    /* as perm_row (a slave's parities are unused) */
  struct mtx_block_data *data; /* master: owned; slave: the master's pointer */
  mtx_matrix_t master;         /* null in a master */
  mtx_matrix_t *slaves;        /* nslaves slaves of a master (null if none) */
};

/* The record whose permutations and block data count: mtx or its master. */
inline mtx_matrix_t mtx_master(mtx_matrix_t mtx) {
  return mtx->master != nullptr ? mtx->master : mtx;
}

/* True when pos lies in the range; a null range holds everything. */
inline bool mtx_in_range(const mtx_range_t *range, int32_t pos) {
  return range == nullptr || (range->low <= pos && pos <= range->high);
}

/* ---- element primitives ---- */

/* The first element of original row org_row whose original column is
 * org_col, or null. */
mtx_element_t *mtx_find_element(mtx_matrix_t mtx, int32_t org_row, int32_t org_col);

/* A new element from the store with the value at (org_row, org_col), linked
 * at the head of its row list and its column list; null when the store
 * cannot give one (the store reports it). */
mtx_element_t *mtx_create_element_value(mtx_matrix_t mtx, int32_t org_row,
                                        int32_t org_col, double value);

/* From elt on (elt itself included), the first element of the same row
 * (column) whose current column (row), read through tocur (the column
 * (row) org->cur array), lies in range; null at the end or for an empty
 * range. Continue with elt->next_in_row (next_in_col). */
inline mtx_element_t *mtx_next_row_elt(mtx_element_t *elt, const mtx_range_t *range,
                                       const int32_t *tocur) {
  if (range == nullptr) return elt;
  if (range->high < range->low) return nullptr;
  while (elt != nullptr && !mtx_in_range(range, tocur[elt->col])) elt = elt->next_in_row;
  return elt;
}
inline mtx_element_t *mtx_next_col_elt(mtx_element_t *elt, const mtx_range_t *range,
                                       const int32_t *tocur) {
  if (range == nullptr) return elt;
  if (range->high < range->low) return nullptr;
  while (elt != nullptr && !mtx_in_range(range, tocur[elt->row])) elt = elt->next_in_col;
  return elt;
}

/* Calls fn(element, its current column) for the elements of current row row
 * whose current column lies in range, in list order; fn must not remove the
 * element it is given. */
template <typename Fn>
void mtx_each_in_row(mtx_matrix_t mtx, int32_t row, const mtx_range_t *range, Fn fn) {
  mtx_matrix_t master = mtx_master(mtx);
  const int32_t *col_cur = master->perm_col.org_to_cur;
  for (mtx_element_t *elt = mtx_next_row_elt(
           mtx->hdr_row[master->perm_row.cur_to_org[row]], range, col_cur);
       elt != nullptr; elt = mtx_next_row_elt(elt->next_in_row, range, col_cur))
    fn(elt, col_cur[elt->col]);
}

/* The column twin: fn(element, its current row). */
template <typename Fn>
void mtx_each_in_col(mtx_matrix_t mtx, int32_t col, const mtx_range_t *range, Fn fn) {
  mtx_matrix_t master = mtx_master(mtx);
  const int32_t *row_cur = master->perm_row.org_to_cur;
  for (mtx_element_t *elt = mtx_next_col_elt(
           mtx->hdr_col[master->perm_col.cur_to_org[col]], range, row_cur);
       elt != nullptr; elt = mtx_next_col_elt(elt->next_in_col, range, row_cur))
    fn(elt, row_cur[elt->row]);
}

/* The dot products of mtx_row_dot_full_org_vec and mtx_col_dot_full_org_vec,
 * inline for the linear solver's passes, which take one per position of
 * every solve: the elements of current row (column) in range against vec
 * read by the original row (column) at each element's position when
 * Transposed, else by the element's own original column (row). */
template <bool Transposed>
[[gnu::always_inline]] inline double mtx_row_dot_org(mtx_matrix_t mtx, int32_t row,
                                                     const double *vec,
                                                     const mtx_range_t *range) {
  const int32_t *row_org = mtx_master(mtx)->perm_row.cur_to_org;
  double sum = 0.0;
  mtx_each_in_row(mtx, row, range, [&](const mtx_element_t *elt, int32_t c) {
    sum += elt->value * vec[Transposed ? row_org[c] : elt->col];
  });
  return sum;
}
template <bool Transposed>
[[gnu::always_inline]] inline double mtx_col_dot_org(mtx_matrix_t mtx, int32_t col,
                                                     const double *vec,
                                                     const mtx_range_t *range) {
  const int32_t *col_org = mtx_master(mtx)->perm_col.cur_to_org;
  double sum = 0.0;
  mtx_each_in_col(mtx, col, range, [&](const mtx_element_t *elt, int32_t r) {
    sum += elt->value * vec[Transposed ? col_org[r] : elt->row];
  });
  return sum;
}

/* Removes elt from both of its lists (it is found in the column list by
 * search) and returns it to the store; clears last_value. */
void mtx_delete_element_in_row(mtx_matrix_t mtx, mtx_element_t **link);
/* As above with the roles of rows and columns exchanged: *link is the
 * pointer in the column list that holds the element. */
void mtx_delete_element_in_col(mtx_matrix_t mtx, mtx_element_t **link);

/* Unlinks every disclaimed element of original column org_col (row org_row)
 * and returns it to the store: the sweep after rows (columns) were unlinked
 * with disclaiming. Clears last_value. */
void mtx_sweep_col(mtx_matrix_t mtx, int32_t org_col);
void mtx_sweep_row(mtx_matrix_t mtx, int32_t org_row);

/* ---- dense maps of element pointers by original column ---- */

/* Sets back to null the entries of vec at the original columns of original
 * row org_row's elements. */
void mtx_renull_using_row(mtx_matrix_t mtx, int32_t org_row, mtx_element_t **vec);
/* Sets the first order entries of vec to null. */
void mtx_renull_all(mtx_matrix_t mtx, mtx_element_t **vec);

/* ---- scratch vectors ---- */

/* A process-wide scratch vector, zero (or null) whenever free. */
struct mtx_scratch_vector {
  void *data;         /* capacity elements; owned by the package */
  int32_t capacity;   /* elements allocated */
  int32_t elt_size;   /* bytes per element */
  int32_t inuse_line; /* source line of the grab holding it; 0 when free */
};

/* The four scratch vectors: "null_mark" (bytes), "null_sum" (doubles),
 * "null_index" (int32_t) for the pivot search and "null_row_vector"
 * (element pointers) for the row add series. */
struct mtx_scratch_vector *mtx_null_mark(void);
struct mtx_scratch_vector *mtx_null_sum(void);
struct mtx_scratch_vector *mtx_null_index(void);
struct mtx_scratch_vector *mtx_null_row_vector(void);

/* Grabs vec for n elements: a vector in use prints "Warning: (file)
 * mtx_name called while data in use\n" and both lines (and is zeroed); n ==
 * 0 frees it and returns null; a capacity below n is reallocated zeroed
 * (null and "ERROR: memory allocation failed in mtx_name.\n" on failure).
 * Marks it in use at line and returns the data. */
void *mtx_grab_scratch_vector(int32_t n, int line, const char *file,
                              struct mtx_scratch_vector *vec, const char *name);
/* Marks vec free (a free vector gets a warning). The user has put back zeros
 * for every entry it set. */
void mtx_release_scratch_vector(int line, const char *file,
                                struct mtx_scratch_vector *vec, const char *name);

/* ---- process-wide iteration and add-series state ---- */

/* The iterators' cursors: the element to look at next (or null). */
mtx_element_t **mtx_row_cursor(void);
mtx_element_t **mtx_col_cursor(void);

/* State of the row add series, between a grab and its release. */
struct mtx_add_series_state {
  mtx_matrix_t mtx;     /* grabbed matrix, or null */
  const int32_t *tocur; /* its column org->cur array */
  int32_t org_row;      /* target original row, -1 when none */
  mtx_element_t **map;  /* "null_row_vector": target elements by org column */
};
struct mtx_add_series_state *mtx_add_series_state(void);

/* ---- reordering ---- */

/* One record of the SPK1 candidate and torn lists. */
struct spk1_record {
  int32_t first; /* a position or an original number */
  int32_t count; /* element count */
  int32_t seq;   /* place of a torn line's element in the chosen line's list */
};

/* Working record of one SPK1 or TSPK1 run, local to the call. */
struct spk1_ctx {
  mtx_matrix_t mtx;            /* matrix being reordered */
  mtx_region_t active;         /* the part not yet ordered */
  int32_t high_start;          /* col high (SPK1) / row high (TSPK1) at start */
  struct spk1_record *records; /* one per column (row) of the square region */
  int32_t *counts;             /* by position: elements in the active part */
  int32_t *cross_counts;       /* by column (row) position: elements in the
                                  active rows (columns); owned with counts */
  int32_t *singles;            /* min-heap of positions whose count was 1 */
  uint8_t *in_singles;         /* by position: 1 while it is on the heap */
  int32_t nsingles;            /* positions on the heap, at most the square's */
};

#endif
