/* Sparse matrices: square master matrices and their slaves over one element
 * store, addressed in current numbering through row and column permutations,
 * with block data, element access, row and column operations, queries and
 * norms, reorderings and matrix files. Matrix operations are not reentrant and
 * not thread-safe (they share iterator cursors and scratch vectors). */
#ifndef TLM_SOLVER_MTX_H
#define TLM_SOLVER_MTX_H

#include <cstdint>
#include <cstdio>

/* One coordinate: current positions unless the operation's name has "org". */
typedef struct mtx_coord {
  int32_t row; /* row position or number */
  int32_t col; /* column position or number */
} mtx_coord_t;

/* Inclusive range low..high; high < low is empty and selects nothing. A null
 * range pointer means the whole row or column (0..order-1). */
typedef struct mtx_range {
  int32_t low;  /* first position */
  int32_t high; /* last position, inclusive */
} mtx_range_t;

/* Inclusive rectangle; the null region pointer is mtx_ENTIRE_MATRIX. */
typedef struct mtx_region {
  mtx_range_t row; /* rows of the rectangle */
  mtx_range_t col; /* columns of the rectangle */
} mtx_region_t;

/* A sparse vector: entries 0..len-1 are in use. Whether an index is an
 * original or a current number is fixed by the operation that fills it. */
typedef struct mtx_sparse {
  double *data;   /* cap values; owned by the record */
  int32_t *idata; /* cap indices; owned by the record */
  int32_t cap;    /* entries allocated */
  int32_t len;    /* entries in use, 0..cap */
} mtx_sparse_t;

/* A list of diagonal blocks in block order. */
typedef struct mtx_block {
  int32_t nblocks;     /* number of blocks, -1 when never partitioned */
  mtx_region_t *block; /* nblocks regions (null when nblocks < 1); owned */
} mtx_block_t;

/* A matrix handle, master or slave. The record is the package's own. */
typedef struct mtx_header *mtx_matrix_t;

/* No row or column: start and end marker of the iterators. */
constexpr int32_t mtx_NONE = -1;
/* The region that means the whole matrix, 0..order-1 both ways. */
constexpr mtx_region_t *mtx_ENTIRE_MATRIX = nullptr;
/* The sparse argument that asks for a new sparse vector (refused by the
 * operations that need one given). */
constexpr mtx_sparse_t *mtx_CREATE_SPARSE = nullptr;
/* Flag of the sparse fetches: skip elements whose value is 0.0. */
constexpr int mtx_IGNORE_ZEROES = 1;

/* ---- core ---- */

/* Operations that say so run the integrity check and return their failure
 * value after its messages; all others trust their arguments: a live
 * matrix, positions inside 0..order-1, ranges and regions inside the matrix
 * (or empty). */

/* True when mtx is a live matrix and, for a slave, its master is live too.
 * Otherwise prints "ERROR:  (mtx) check_matrix\n" and the NULL, deceased or
 * garbage line naming file and line (the caller's source tag and line), and
 * returns false. */
bool check_matrix(mtx_matrix_t mtx, const char *file, int line);

/* A new empty master: order and capacity 0, identity (empty) permutations of
 * parity 0, block data {rank -1, blocks -1}, no slaves, a new element store.
 * Null when memory runs out. The caller destroys it with mtx_destroy. */
mtx_matrix_t mtx_create(void);

/* A new slave of master sharing its permutations, block data and store but
 * keeping its own elements. Null for a slave given as master (silently), a
 * failed check, a master of capacity 0 or no memory (the last two print
 * "mtx_create_slave: Insufficient memory.\n"). The master owns the slave;
 * destroying the master destroys it. */
mtx_matrix_t mtx_create_slave(mtx_matrix_t master);

/* Destroys a master with all its slaves, or detaches and destroys one slave
 * (its elements go back to the shared store). Does nothing after the check's
 * messages when mtx fails the integrity check. */
void mtx_destroy(mtx_matrix_t mtx);

/* The order (positions in use) and the capacity (positions allocated); -1
 * when the check fails. */
int32_t mtx_order(mtx_matrix_t mtx);
int32_t mtx_capacity(mtx_matrix_t mtx);

/* Sets the order of the master (a slave stands for its master) and of all its
 * slaves. Shrinking removes every element at or beyond the new order from
 * the master and every slave; growing past the capacity grows it to exactly
 * order, keeping every element, with the identity at the new positions. A
 * negative order is refused with "ERROR:  (mtx) mtx_set_order\n" and
 * "        Invalid order %d.\n" and changes nothing. */
void mtx_set_order(mtx_matrix_t mtx, int32_t order);

/* Removes every element whose current row and column lie in region. The
 * whole matrix of a master clears the shared store at once, so its slaves
 * lose their elements too; of a slave, only the slave's own elements. */
void mtx_clear_region(mtx_matrix_t mtx, const mtx_region_t *region);

/* Value at the current coordinate, 0.0 when there is no element; remembers
 * the element found (or none) for a following mtx_set_value. */
double mtx_value(mtx_matrix_t mtx, const mtx_coord_t *coord);

/* Sets the value at the current coordinate. An existing element takes the
 * value, even 0.0 (zero never removes an element); where there is none, a
 * nonzero value creates one and 0.0 does nothing. */
void mtx_set_value(mtx_matrix_t mtx, const mtx_coord_t *coord, double value);

/* Links a new element at the current (original) coordinate without looking
 * for an existing one: the caller guarantees the position is empty. */
void mtx_insert_value(mtx_matrix_t mtx, const mtx_coord_t *coord, double value);
void mtx_insert_org_value(mtx_matrix_t mtx, const mtx_coord_t *coord, double value);

/* Iterates the elements of current row coord->row whose current column lies
 * in range, newest first. Start with coord->col == mtx_NONE (a row outside
 * 0..order-1 returns 0.0 with col -1); any other col continues after the
 * element returned last, whatever row coord now names. Sets coord->col to the
 * element's current column and returns its value; at the end col -1 and 0.0.
 * One process-wide cursor: never nest two row iterations, and do not remove
 * the element returned last before the next call. */
double mtx_next_in_row(mtx_matrix_t mtx, mtx_coord_t *coord, const mtx_range_t *range);
/* The column twin, over current column coord->col, setting coord->row. */
double mtx_next_in_col(mtx_matrix_t mtx, mtx_coord_t *coord, const mtx_range_t *range);

/* Fill the record and return it. */
mtx_range_t *mtx_make_range(mtx_range_t *range, int32_t low, int32_t high);
mtx_region_t *mtx_make_region(mtx_region_t *region, int32_t row_low, int32_t row_high,
                              int32_t col_low, int32_t col_high);

/* Set the first len entries to 0; the real one accepts a null array. */
void mtx_clear_int_vector(int32_t *vec, int32_t len);
void mtx_clear_real_vector(double *vec, int32_t len);

/* A new sparse vector of capacity cap and length 0, or null with
 * "ERROR: (mtx_create_sparse) Insufficient memory.\n". The caller frees it
 * with mtx_destroy_sparse. */
mtx_sparse_t *mtx_create_sparse(int32_t cap);
/* Frees both arrays and the record; null is allowed. */
void mtx_destroy_sparse(mtx_sparse_t *sp);
/* Frees the region array (when the count is positive) and the record; null
 * is allowed. */
void mtx_destroy_block_list(mtx_block_t *bl);
/* Frees the scratch vectors "null_mark" and "null_row_vector" (shut-down);
 * a later use allocates them again. */
void mtx_release_scratch(void);

/* ---- permutations and blocks (a slave stands for its master) ---- */

/* Original number at a current position, and current position of an
 * original number; mtx_NONE translates to -1. Not checked. */
int32_t mtx_org_of_row(mtx_matrix_t mtx, int32_t cur);
int32_t mtx_org_of_col(mtx_matrix_t mtx, int32_t cur);
int32_t mtx_row_of_org(mtx_matrix_t mtx, int32_t org);
int32_t mtx_col_of_org(mtx_matrix_t mtx, int32_t org);

/* Parity (0 or 1) of the transpositions applied to rows (columns). */
int mtx_row_parity(mtx_matrix_t mtx);
int mtx_col_parity(mtx_matrix_t mtx);

/* Exchange the rows (columns) at positions a and b; a != b flips parity. */
void mtx_swap_rows(mtx_matrix_t mtx, int32_t a, int32_t b);
void mtx_swap_cols(mtx_matrix_t mtx, int32_t a, int32_t b);

/* Moves the row and column at diagonal position from to position to, those
 * in between shifting one place towards from; an odd distance flips both
 * parities. */
void mtx_move_diagonal(mtx_matrix_t mtx, int32_t from, int32_t to);

/* Output assignment: permutes a maximal matching of rows to columns onto the
 * diagonal 0..rank-1, sets the rank and one block 0..rank-1, then places
 * nonempty unassigned rows (columns) and after them empty ones, those of
 * original number below row_limit (col_limit) first. Runs without recursion.
 * When memory runs out it prints "ERROR:  (mtx) mtx_output_assign\n" and
 * "        Insufficient memory.\n" and leaves permutations and block data as
 * they were. */
void mtx_output_assign(mtx_matrix_t mtx, int32_t row_limit, int32_t col_limit);

/* True when mtx passes the check and has been output assigned (rank >= 0). */
bool mtx_output_assigned(mtx_matrix_t mtx);

/* The assigned rank; -1 when not assigned or when the check fails (after its
 * messages). */
int32_t mtx_assigned_rank(mtx_matrix_t mtx);

/* Number of positions k of range without an element at (k, k) (each printed
 * as a hole when noisy); 0 at once for a range inside the assigned part. -1
 * with a message for a null matrix or range, a bad matrix or a range outside
 * 0..order-1. */
int32_t mtx_full_diagonal(mtx_matrix_t mtx, const mtx_range_t *range, bool noisy);

/* Diagonal blocks in block lower triangular order tiling positions 0 through
 * region->row.high, with region's row range as the column range (a
 * diagonal-hole warning first when not output assigned); null when there are
 * none or on failure, a row range beyond the matrix getting "ERROR:  (mtx)
 * mtx_block_partition\n" and "        Region outside the matrix.\n". The
 * caller frees the result with mtx_destroy_block_list. */
mtx_block_t *mtx_block_partition(mtx_matrix_t mtx, const mtx_region_t *region);

/* Partition the assigned part 0..rank-1 into diagonal blocks in block lower
 * (upper) triangular order and store them as the block data. A matrix not
 * output assigned gets a message and zero blocks. Runs without recursion. */
void mtx_partition(mtx_matrix_t mtx);
void mtx_ut_partition(mtx_matrix_t mtx);

/* Stored number of blocks (-1 when never partitioned); a matrix not output
 * assigned also gets a message. */
int32_t mtx_number_of_blocks(mtx_matrix_t mtx);

/* Copies block index's region into *region and returns 0; outside
 * 0..blocks-1 or when not assigned, the whole matrix region and -1. */
int32_t mtx_get_block(mtx_matrix_t mtx, int32_t index, mtx_region_t *region);

/* Index of the block holding current row (column) with its region copied
 * out; -1 when none holds it; 0 (region untouched) when not output
 * assigned. */
int32_t mtx_block_containing_row(mtx_matrix_t mtx, int32_t row, mtx_region_t *region);
int32_t mtx_block_containing_col(mtx_matrix_t mtx, int32_t col, mtx_region_t *region);

/* ---- row and column operations ---- */

/* Remove the elements of a row (column) inside the range. */
void mtx_clear_row(mtx_matrix_t mtx, int32_t row, const mtx_range_t *range);
void mtx_clear_col(mtx_matrix_t mtx, int32_t col, const mtx_range_t *range);

/* Multiply the values inside the range by factor; 0.0 removes them, 1.0
 * changes nothing. */
void mtx_scale_row(mtx_matrix_t mtx, int32_t row, double factor,
                   const mtx_range_t *range);
void mtx_scale_col(mtx_matrix_t mtx, int32_t col, double factor,
                   const mtx_range_t *range);

/* Moves the row's elements inside the range into sp (values, original
 * columns, in list order) and removes them. False on success; true, with a
 * message and nothing moved, for mtx_CREATE_SPARSE or a capacity below the
 * range's length (the order for a null range; length set to 0). */
bool mtx_steal_org_row_sparse(mtx_matrix_t mtx, int32_t row, mtx_sparse_t *sp,
                              const mtx_range_t *range);

/* Stores each element value inside the range at vec[current column]
 * (overwriting) and removes the element. */
void mtx_steal_cur_row_vec(mtx_matrix_t mtx, int32_t row, double *vec,
                           const mtx_range_t *range);

/* Creates an element at each current column of the range whose vec entry is
 * nonzero, without looking for existing ones (the caller has emptied them). */
void mtx_fill_cur_row_vec(mtx_matrix_t mtx, int32_t row, const double *vec,
                          const mtx_range_t *range);

/* With nothing grabbed: grabs current row of mtx as the target of a series
 * of mtx_add_row_series. With a row grabbed: row mtx_NONE and the same mtx
 * release it, cleaning the map by the target's elements (clean_by_row) or
 * all of it. Misuse prints a message and changes nothing. While a row is
 * grabbed no element of it may be removed. */
void mtx_add_row_series_init(mtx_matrix_t mtx, int32_t row, bool clean_by_row);

/* target += factor * row source (current) of the grabbed matrix, for source
 * elements whose current column lies in range; creates elements even for a
 * 0.0 product and keeps sums that become 0.0. source must not be the
 * target. */
void mtx_add_row_series(int32_t source, double factor, const mtx_range_t *range);

/* A new master copy of mtx: same order, capacity, permutations and parities;
 * with copy_elements the elements whose current coordinate lies in region
 * (all for mtx_ENTIRE_MATRIX) and whose magnitude exceeds |drop| (when drop
 * is nonzero), each row's list reversed; with copy_blocks the rank and
 * blocks, without them rank 0 and no blocks. Null when the check fails or
 * memory runs out. The caller destroys the copy. */
mtx_matrix_t mtx_copy_with_options(mtx_matrix_t mtx, bool copy_blocks, bool copy_elements,
                                   const mtx_region_t *region, double drop);

/* ---- queries, vector algebra and norms ---- */

/* Largest |value| of the row (column) within range; ties go to the smaller
 * current column (row). Sets coord->col (coord->row) to it or -1, stores the
 * signed value (or 0.0) in *value when value is not null, returns the
 * magnitude (0.0 for none). A NaN met after an element was taken is passed
 * over; one met first is taken and stays the result. */
double mtx_row_max(mtx_matrix_t mtx, mtx_coord_t *coord, const mtx_range_t *range,
                   double *value);
double mtx_col_max(mtx_matrix_t mtx, mtx_coord_t *coord, const mtx_range_t *range,
                   double *value);

/* Smallest |value| strictly above minimum within range, ties to the smaller
 * position; with none, -1, 0.0 and result 1.0. */
double mtx_row_min(mtx_matrix_t mtx, mtx_coord_t *coord, const mtx_range_t *range,
                   double *value, double minimum);
double mtx_col_min(mtx_matrix_t mtx, mtx_coord_t *coord, const mtx_range_t *range,
                   double *value, double minimum);

/* Threshold pivot of row coord->row within range: among the entries that
 * pass max(ptol * largest, |atol|), the one of smallest current column.
 * Sets coord->col (-1 when none), its signed value in *value (when given and
 * found) and returns its magnitude (0.0 when none). */
double mtx_get_pivot_col(mtx_matrix_t mtx, mtx_coord_t *coord, const mtx_range_t *range,
                         double *value, double ptol, double atol);

/* Number of elements inside the range (region); mtx_ENTIRE_MATRIX counts
 * every element; 0 for an empty range or region. */
int32_t mtx_nonzeros_in_row(mtx_matrix_t mtx, int32_t row, const mtx_range_t *range);
int32_t mtx_nonzeros_in_col(mtx_matrix_t mtx, int32_t col, const mtx_range_t *range);
int32_t mtx_nonzeros_in_region(mtx_matrix_t mtx, const mtx_region_t *region);

/* Write the values of the elements inside the range into a caller's dense
 * vector at their original column (row) or current column; other entries
 * are untouched. */
void mtx_org_row_vec(mtx_matrix_t mtx, int32_t row, double *vec,
                     const mtx_range_t *range);
void mtx_org_col_vec(mtx_matrix_t mtx, int32_t col, double *vec,
                     const mtx_range_t *range);
void mtx_cur_row_vec(mtx_matrix_t mtx, int32_t row, double *vec,
                     const mtx_range_t *range);
/* Sets vec to 0.0 at the original rows of the column's elements in range. */
void mtx_zero_org_col_vec(mtx_matrix_t mtx, int32_t col, double *vec,
                          const mtx_range_t *range);

/* Copy the row (column) elements inside the range into the caller's sp
 * (values and original column / current column / current row), skipping
 * zeros with mtx_IGNORE_ZEROES. Returns sp; null when an element that would
 * be stored does not fit (len stays cap), and null with "ERROR:
 * (mtx_..._sparse) Row out of range.\n" ("Col" for the column) for a
 * position outside 0..order-1. */
mtx_sparse_t *mtx_org_row_sparse(mtx_matrix_t mtx, int32_t row, mtx_sparse_t *sp,
                                 const mtx_range_t *range, int flag);
mtx_sparse_t *mtx_cur_row_sparse(mtx_matrix_t mtx, int32_t row, mtx_sparse_t *sp,
                                 const mtx_range_t *range, int flag);
mtx_sparse_t *mtx_cur_col_sparse(mtx_matrix_t mtx, int32_t col, mtx_sparse_t *sp,
                                 const mtx_range_t *range, int flag);

/* Sum of the squared values inside the range, in list order. */
double mtx_sum_sqrs_in_row(mtx_matrix_t mtx, int32_t row, const mtx_range_t *range);
double mtx_sum_sqrs_in_col(mtx_matrix_t mtx, int32_t col, const mtx_range_t *range);

/* Sum of value * vec[j] over the row's elements in range: j the original
 * column, or with transpose the original row at the element's current column
 * position. The column twin: j the original row, or with transpose the
 * original column at the element's current row position. */
double mtx_row_dot_full_org_vec(mtx_matrix_t mtx, int32_t row, const double *vec,
                                const mtx_range_t *range, bool transpose);
double mtx_col_dot_full_org_vec(mtx_matrix_t mtx, int32_t col, const double *vec,
                                const mtx_range_t *range, bool transpose);

/* vec[current column] += factor * value for the row's elements in range;
 * transpose true prints a message and changes nothing. */
void mtx_cur_vec_add_row(mtx_matrix_t mtx, double *vec, int32_t row, double factor,
                         const mtx_range_t *range, bool transpose);

/* Norms over a region whose high bounds are EXCLUSIVE (rows row.low ..
 * row.high-1, columns col.low .. col.high-1; mtx_ENTIRE_MATRIX the whole
 * matrix): the largest column (row) sum of squares, and the Frobenius norm.
 * 1e20 for a null matrix. */
double mtx_max_col_sqr_sum(mtx_matrix_t mtx, const mtx_region_t *region);
double mtx_max_row_sqr_sum(mtx_matrix_t mtx, const mtx_region_t *region);
double mtx_frobenius_norm(mtx_matrix_t mtx, const mtx_region_t *region);

/* ---- reordering ---- */

enum mtx_reorder_method_t : int {
  mtx_SPK1 = 1,   /* row-oriented spike ordering */
  mtx_TSPK1 = 2,  /* the same on the transpose */
  mtx_NATURAL = 3 /* no change */
};

/* Reorders the square part of region (rows and columns max(lows) ..
 * min(highs)) by method, through swaps only. 0 on success (nothing to do for
 * an empty square part or mtx_NATURAL); 1 with a message for a bad matrix,
 * mtx_ENTIRE_MATRIX, a region outside 0..order-1 or an unknown method. */
int mtx_reorder(mtx_matrix_t mtx, const mtx_region_t *region,
                mtx_reorder_method_t method);

/* The two runs, for a region already checked to lie inside the matrix;
 * return 0. */
int spk1_reorder(mtx_matrix_t mtx, const mtx_region_t *region);
int tspk1_reorder(mtx_matrix_t mtx, const mtx_region_t *region);

/* ---- matrix files (the caller opens and closes fp) ---- */

/* Each writer returns 0 when it wrote, 1 when it refused and wrote nothing
 * to fp: a matrix that fails the check (after the check's messages), or a
 * region not inside 0..order-1 (high < low is allowed and writes no
 * element), which prints "ERROR:  (mtx) <writer>\n" and
 * "        Region outside the matrix.\n". */

/* The region file: order, region, the four permutation arrays, block data
 * (whole matrix only) and one "%d %d %.20g" line per element by original
 * coordinate. */
int mtx_write_region(FILE *fp, mtx_matrix_t mtx, const mtx_region_t *region);
/* The incidence plot: "column  -row" per element; its progress line goes to
 * the error stream. */
int mtx_write_region_plot(FILE *fp, mtx_matrix_t mtx, const mtx_region_t *region);
/* CSR and SMMS forms with index offset; progress and empty-row warnings go to
 * the error stream. */
int mtx_write_region_csr(FILE *fp, mtx_matrix_t mtx, const mtx_region_t *region,
                         int offset);
int mtx_write_region_smms(FILE *fp, mtx_matrix_t mtx, const mtx_region_t *region,
                          int offset);

#endif
