/* Structural operations on a built solver system: the incidence matrix, the
 * output assignment and block partition with the solver lists rewritten in
 * block order, block reordering (SPK1 or model-based tearing), collapsing
 * and marking blocks, sorting the solver lists by their flags, repairing and
 * checking variable bounds, and the partition of the logical relations.
 * Temporary matrices are made and destroyed inside each call. */
#ifndef TLM_SOLVER_SLV_BLOCK_H
#define TLM_SOLVER_SLV_BLOCK_H

#include <cstdint>
#include <cstdio>

#include "solver/mtx.h"
#include "solver/slv_logrel.h"
#include "solver/slv_rel.h"
#include "solver/slv_types.h"
#include "solver/slv_var.h"

/* Fills mtx with the incidence of the solver relations that pass rfilter,
 * in list order, on the variables that pass vfilter: 1.0 at (relation
 * solver index, variable solver index). 0 ok; 1 for a NULL argument
 * ("make_incidence called with null\n"); 2 when the order is below the
 * larger of the solver relation and variable counts ("make_incidence called
 * with undersized matrix\n"). The matrix stays the caller's. */
int slv_std_make_incidence_mtx(slv_system_t sys, mtx_matrix_t mtx,
                               const var_filter_t *vfilter, const rel_filter_t *rfilter);

/* Output assignment and block partition of the included active equalities
 * on the free incident active solver variables; reports the rank and the
 * degrees of freedom on the error stream, hands the blocks to the system,
 * fills the block information and rewrites the solver variable and relation
 * lists in block order (solver index = position). upper nonzero gives an
 * upper block-triangular order. 0 ok; 1 nothing to partition, no incidence
 * or rank 0; 2 no memory (the block list handed over stays). */
int slv_block_partition(slv_system_t sys, int upper);

/* Rewrite positions lo..hi of the solver variable (relation) list so that
 * position i holds the record whose solver index is the original column
 * (row) at current position i of mtx, and set its solver index to i. 0 ok
 * or lo > hi; 1 when memory runs out or the range or a record is not in
 * the list (nothing changed). */
int slv_reorder_vars_by_cols(slv_system_t sys, int32_t lo, int32_t hi, mtx_matrix_t mtx);
int slv_reorder_rels_by_rows(slv_system_t sys, int32_t lo, int32_t hi, mtx_matrix_t mtx);

/* Sorts the solver relations into partition relations (list order kept),
 * other active and inactive ones, and the variables likewise; renumbers
 * the solver indices. *nrel_front and *nvar_front get the numbers of
 * partition relations and variables; both stay untouched when a list is
 * empty, and are -1 when the work arrays cannot be allocated. */
void slv_sort_solver_lists(slv_system_t sys, int32_t *nrel_front, int32_t *nvar_front);

/* Replaces a block list of two or more blocks by one region, rows
 * 0..rank-1, columns 0..cols-1. 0 ok or nothing to do; 1 NULL system or
 * an empty region; 2 no memory. */
int slv_collapse_blocks(slv_system_t sys);

/* Sets VAR_INBLOCK on the variables of block b's columns and REL_INBLOCK
 * on the relations of its rows. 0 ok; 1 NULL system, empty lists, no block
 * list, a bad block number or a region outside the lists. */
int slv_mark_block(slv_system_t sys, int32_t b);

/* SPK1 (transpose nonzero: TSPK1) on block b alone, the solver lists
 * rewritten over the block and the third reorder setting set to 1. The
 * block is marked first, even when the call is refused. 0 ok; 1 bad
 * input, a region off the diagonal, an incidence failure or an empty row
 * or column; 2 no memory. */
int slv_spk1_reorder_block(slv_system_t sys, int32_t b, int transpose);

/* The working record of model-based tearing. */
typedef struct tear_drop_data {
  slv_system_t sys;    /* the system whose block is torn */
  mtx_matrix_t mtx;    /* the block's incidence matrix (the caller's) */
  int32_t *data;       /* 2m entries: rows per model, then the models met */
  char *met;           /* m flags: model met in the current block */
  int32_t nlisted;     /* models in the second half of data */
  int32_t m;           /* number of models of the system, > 0 */
  int32_t cutoff;      /* blocks of this size or more are torn; default 1000 */
  int32_t ntears;      /* columns torn so far */
  int32_t npartitions; /* block partitions made so far */
} tear_drop_data_t;

/* What the tearing calls for a block it does not tear further. */
typedef int (*tear_drop_callback_t)(tear_drop_data_t *td, mtx_region_t *region);

/* A new record with zeroed counts and cutoff 1000; NULL for a NULL system
 * or matrix, m <= 0 or no memory. Freed with tear_drop_data_destroy (NULL
 * accepted). */
tear_drop_data_t *tear_drop_data_create(slv_system_t sys, mtx_matrix_t mtx, int32_t m);
void tear_drop_data_destroy(tear_drop_data_t *td);

/* Recursive tearing of region by the models of its rows: blocks below the
 * cutoff go to callback, larger ones have the columns that link rows of
 * models on both sides of a threshold torn to the end of the block, and
 * what is left is partitioned again (top nonzero: region is taken as one
 * block without partitioning). The balanced style picks the threshold
 * nearest to half the rows and shrinks the scanned rows as it tears; the
 * simple style keeps them. 1 refused (missing parts, cutoff 9 or less, no
 * callback); otherwise the number of nested failures. */
int tear_drop_reorder_balanced(tear_drop_data_t *td, mtx_region_t *region, int top,
                               tear_drop_callback_t callback);
int tear_drop_reorder_simple(tear_drop_data_t *td, mtx_region_t *region, int top,
                             tear_drop_callback_t callback);
/* mtx_reorder of the region with the method slv_tear_drop_reorder_block
 * set (SPK1 when that is 0); mtx_reorder's result. */
int tear_drop_block_callback(tear_drop_data_t *td, mtx_region_t *region);

/* Model-based tearing of block b (style 1 simple, otherwise balanced),
 * blocks below cutoff reordered by method (0 SPK1); prints the four report
 * lines, rewrites the solver lists over the block and sets the third
 * reorder setting to 2. 0 ok, or a block of 3 rows or fewer (left alone);
 * 1 failure; 2 no memory. */
int slv_tear_drop_reorder_block(slv_system_t sys, int32_t b, int32_t cutoff, int style,
                                int method);

/* Solver variables at positions lo..hi: bounds lower > upper are swapped,
 * then a value outside them is moved to the nearer bound, each reported on
 * fp when fp is given. -1 for a NULL system or no variable list; 1 after
 * "slv_repair_bounds miscalled\n" (error stream) for a range outside the
 * list, nothing changed; 0 otherwise (an empty range does nothing). */
int slv_repair_bounds(slv_system_t sys, int32_t lo, int32_t hi, FILE *fp);

/* Reports on fp, with the label (empty when NULL), the solver variables at
 * lo..hi whose bounds are inconsistent or whose value lies outside them;
 * changes nothing. Nothing for a NULL system or file or no list; an empty
 * range (lo = hi + 1, 0 <= lo <= nv) checks nothing; any other range
 * outside the list prints "slv_check_bounds miscalled\n" on the error
 * stream. */
void slv_check_bounds(slv_system_t sys, int32_t lo, int32_t hi, FILE *fp,
                      const char *label);

/* As slv_std_make_incidence_mtx for the solver logical relations passing
 * lfilter on the discrete variables passing dfilter; "make_log_incidence
 * called with null\n" for a NULL argument. */
int make_log_incidence(slv_system_t sys, mtx_matrix_t mtx, const dis_filter_t *dfilter,
                       const logrel_filter_t *lfilter);

/* The logical twin of slv_block_partition, on the client's system matrix
 * (which it neither destroys nor replaces): reports, the logical blocks and
 * block information; the logical solver lists are not rewritten, the client
 * reads the order from its matrix. 0 ok; 1 nothing to partition, incidence
 * failure or rank 0; 2 no memory. */
int slv_log_block_partition(slv_system_t sys);

#endif
