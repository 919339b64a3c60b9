/* Block partitioning, block reordering, list sorting and bound repair on a
 * solver system, and the partition of its logical relations. Owns the
 * reorder method for small blocks of the model-based tearing. Matrix rows
 * and columns in original numbering are relation and variable solver
 * indices. */
#include "solver/slv_block.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "solver/slv_client.h"
#include "solver/slv_relman.h"
#include "solver/slv_system.h"
#include "utilities/print.h"

/* The reorder method tear_drop_block_callback applies to the blocks below
 * the cutoff (0 means SPK1); set by slv_tear_drop_reorder_block before the
 * recursion. */
static int g_tear_drop_small_method = 0;

namespace {

/* Filters of the partition, as flag masks and values. */
constexpr rel_filter_t kPartitionRels = {0x488, 0x488};
constexpr var_filter_t kPartitionVars = {0x2200a, 0x2000a};
constexpr var_filter_t kIncidentVars = {0x2000a, 0x2000a};
constexpr var_filter_t kSolverVars = {0x8, 0x8};
constexpr rel_filter_t kActiveRels = {0x400, 0x400};
constexpr rel_filter_t kBlockRels = {0x588, 0x588};
constexpr var_filter_t kBlockVars = {0x2600a, 0x2400a};
constexpr logrel_filter_t kLogicalRows = {0x11, 0x11};
constexpr logrel_filter_t kActiveLogrels = {0x10, 0x10};
constexpr dis_filter_t kLogicalCols = {0x55, 0x45};
constexpr dis_filter_t kIncidentDvars = {0x45, 0x45};
constexpr dis_filter_t kBooleanDvars = {0x4, 0x4};

/* A temporary matrix, destroyed when the scope ends. */
struct MtxDeleter {
  void operator()(mtx_header *m) const { mtx_destroy(m); }
};
using MtxScope = std::unique_ptr<mtx_header, MtxDeleter>;

/* A new matrix of the order; empty when memory runs out. */
MtxScope MakeMatrix(int32_t order) {
  MtxScope m(mtx_create());
  if (m == nullptr) return m;
  mtx_set_order(m.get(), order);
  if (mtx_order(m.get()) != order) m.reset();
  return m;
}

/* Empty matrices of small orders kept between block reorderings, so that a
 * system of many small blocks does not create and destroy a matrix (and its
 * element store) for each block. One per order; single-threaded like the
 * rest of the matrix package. */
constexpr int32_t kKeptOrders = 32;
mtx_matrix_t g_kept_matrix[kKeptOrders + 1];

/* A matrix of the order with no elements and identity permutations: a kept
 * one when there is one, else a new one; handed back when the scope ends.
 * Empty when memory runs out. */
class ScratchMatrix {
 public:
  explicit ScratchMatrix(int32_t order) : order_(order) {
    if (order_ > 0 && order_ <= kKeptOrders && g_kept_matrix[order_] != nullptr) {
      mtx_ = g_kept_matrix[order_];
      g_kept_matrix[order_] = nullptr;
      return;
    }
    mtx_ = MakeMatrix(order_).release();
  }
  ~ScratchMatrix() {
    if (mtx_ == nullptr) return;
    if (order_ <= 0 || order_ > kKeptOrders || g_kept_matrix[order_] != nullptr ||
        mtx_order(mtx_) != order_) {
      mtx_destroy(mtx_);
      return;
    }
    mtx_clear_region(mtx_, mtx_ENTIRE_MATRIX);
    for (int32_t k = 0; k < order_; ++k) {
      int32_t row = mtx_row_of_org(mtx_, k);
      if (row != k) mtx_swap_rows(mtx_, k, row);
      int32_t col = mtx_col_of_org(mtx_, k);
      if (col != k) mtx_swap_cols(mtx_, k, col);
    }
    g_kept_matrix[order_] = mtx_;
  }
  ScratchMatrix(const ScratchMatrix &) = delete;
  ScratchMatrix &operator=(const ScratchMatrix &) = delete;
  mtx_matrix_t get() const { return mtx_; }
  bool operator==(std::nullptr_t) const { return mtx_ == nullptr; }

 private:
  int32_t order_;
  mtx_matrix_t mtx_ = nullptr;
};

/* A malloc'ed array freed when the scope ends (no exception on failure). */
struct FreeDeleter {
  void operator()(void *p) const { free(p); }
};
template <typename T>
using Array = std::unique_ptr<T[], FreeDeleter>;
template <typename T>
Array<T> MakeArray(int32_t n) {
  size_t count = n > 0 ? static_cast<size_t>(n) : 1;
  return Array<T>(static_cast<T *>(calloc(count, sizeof(T))));
}

/* Position lo..hi of the list rewritten from the matrix permutation: the
 * record whose index is the original number at current position i goes to
 * i. Index and set_index read and write a record's solver index; org maps a
 * current position to its original number. */
template <typename Rec, typename Index, typename SetIndex, typename Org>
int ReorderList(Rec **list, int32_t n, int32_t lo, int32_t hi, Index index,
                SetIndex set_index, Org org) {
  if (lo > hi) return 0;
  if (list == nullptr || lo < 0 || hi >= n) return 1;
  Array<Rec *> by_index = MakeArray<Rec *>(n);
  if (by_index == nullptr) return 1;
  for (int32_t k = 0; k < n; ++k) {
    int32_t s = index(list[k]);
    if (s < 0 || s >= n) return 1;
    by_index[s] = list[k];
  }
  for (int32_t i = lo; i <= hi; ++i) {
    int32_t o = org(i);
    if (o < 0 || o >= n || by_index[o] == nullptr) return 1;
  }
  for (int32_t i = lo; i <= hi; ++i) {
    Rec *r = by_index[org(i)];
    list[i] = r;
    set_index(r, i);
  }
  return 0;
}

/* The two-ended walk over positions lo..end: a position whose entry is kept
 * advances; any other is swapped with the current end, which moves back. */
template <typename Keep, typename Swap>
void TwoEndedWalk(int32_t lo, int32_t end, Keep keep, Swap swap) {
  int32_t i = lo;
  int32_t e = end;
  while (i < e) {
    if (keep(i)) {
      ++i;
    } else {
      swap(i, e);
      --e;
    }
  }
}

/* The positions of a partition's matrix behind its assigned part. */
struct BehindRank {
  int32_t ncols;   /* columns taking part; the walk starts there */
  int32_t col_end; /* last column position the walk reaches */
  int32_t rank;    /* assigned rank; the row walks start there */
  int32_t na;      /* active rows; the second row walk ends before it */
};

/* Records by solver index (index reads it) in a new array of n; NULL when
 * memory runs out. */
template <typename Rec, typename Index>
Array<Rec *> ByIndex(Rec **list, int32_t n, Index index) {
  Array<Rec *> out = MakeArray<Rec *>(n);
  for (int32_t k = 0; out != nullptr && k < n; ++k) {
    assert(index(list[k]) >= 0 && index(list[k]) < n);
    out[index(list[k])] = list[k];
  }
  return out;
}

/* The two-ended walks behind the assigned part: columns ncols..col_end
 * with keep_col ones first; rows rank..nr-1 with active ones first, then
 * rows rank..na-1 with included ones first. Columns and rows are the
 * records whose solver index is the original number at the position.
 * False when memory runs out (nothing moved). */
template <typename Col, typename Row, typename ColIndex, typename RowIndex,
          typename KeepCol, typename Active, typename Included>
bool OrderBehindRank(mtx_matrix_t mtx, Col **cols, int32_t nv, Row **rows, int32_t nr,
                     const BehindRank &n, ColIndex col_index, RowIndex row_index,
                     KeepCol keep_col, Active active, Included included) {
  Array<Col *> col_of = ByIndex(cols, nv, col_index);
  Array<Row *> row_of = ByIndex(rows, nr, row_index);
  if (col_of == nullptr || row_of == nullptr) return false;
  auto col_at = [&](int32_t c) -> Col * {
    int32_t org = mtx_org_of_col(mtx, c);
    return org >= 0 && org < nv ? col_of[org] : nullptr;
  };
  auto row_at = [&](int32_t r) -> Row * {
    int32_t org = mtx_org_of_row(mtx, r);
    return org >= 0 && org < nr ? row_of[org] : nullptr;
  };
  auto swap_cols = [&](int32_t a, int32_t b) { mtx_swap_cols(mtx, a, b); };
  auto swap_rows = [&](int32_t a, int32_t b) { mtx_swap_rows(mtx, a, b); };
  TwoEndedWalk(
      n.ncols, n.col_end,
      [&](int32_t c) {
        Col *v = col_at(c);
        return v != nullptr && keep_col(v);
      },
      swap_cols);
  TwoEndedWalk(
      n.rank, nr - 1,
      [&](int32_t r) {
        Row *rel = row_at(r);
        return rel != nullptr && active(rel);
      },
      swap_rows);
  TwoEndedWalk(
      n.rank, n.na - 1,
      [&](int32_t r) {
        Row *rel = row_at(r);
        return rel != nullptr && included(rel);
      },
      swap_rows);
  return true;
}

/* The region array of the matrix's stored blocks (malloc'ed), or NULL when
 * memory runs out; *count gets their number. */
mtx_region_t *CopyBlocks(mtx_matrix_t mtx, int32_t *count) {
  int32_t n = mtx_number_of_blocks(mtx);
  *count = n > 0 ? n : 0;
  auto *regions =
      static_cast<mtx_region_t *>(malloc(sizeof(mtx_region_t) * (n > 0 ? n : 1)));
  if (regions == nullptr) return nullptr;
  for (int32_t k = 0; k < n; ++k) mtx_get_block(mtx, k, &regions[k]);
  return regions;
}

void FillBlockInfo(slv_block_info_t *bi, int32_t rank, int32_t rows, int32_t cols,
                   int32_t fixed, int32_t unincluded) {
  bi->rank = rank;
  bi->rows = rows;
  bi->cols = cols;
  bi->fixed = fixed;
  bi->unincluded = unincluded;
  bi->reorder[0] = 1;
  bi->reorder[1] = 0;
  bi->reorder[2] = 0;
}

/* The rank and degrees-of-freedom lines of the real partition. */
void ReportRank(int32_t rank, int32_t nrows, int32_t ncols) {
  if (rank < nrows)
    Tlm_FPrintf(g_error_stream, "System is row rank deficient (%d dependent equations)\n",
                nrows - rank);
  if (rank < ncols) {
    if (nrows == rank)
      Tlm_FPrintf(g_error_stream, "System has %d degrees of freedom.\n", ncols - rank);
    else
      Tlm_FPrintf(g_error_stream,
                  "System is row rank deficient with %d excess columns.\n", ncols - rank);
  }
  if (ncols == nrows) {
    Tlm_FPrintf(g_error_stream, "System is (%d) square", ncols);
    Tlm_FPrintf(g_error_stream, "%s", ncols == rank ? ".\n" : "but rank deficient.\n");
  }
}

/* The rank lines of the logical partition. */
void ReportLogicalRank(int32_t rank, int32_t nrows, int32_t ncols) {
  if (rank < nrows) {
    Tlm_FPrintf(g_error_stream, "rank<nrow in slv_log_block_partition\n");
    Tlm_FPrintf(g_error_stream, "dependent logical relations ? \n");
  }
  if (rank < ncols) {
    if (nrows == rank) {
      Tlm_FPrintf(g_error_stream,
                  "rank<ncol but nrow==rank in slv_log_block_partition.\n");
      Tlm_FPrintf(g_error_stream, "Degrees of freedom ? \n");
    } else {
      Tlm_FPrintf(g_error_stream,
                  "rank<ncol and nrow!=rank in slv_log_block_partition.\n");
      Tlm_FPrintf(g_error_stream, "Excess of columns ? \n");
    }
  }
  if (ncols == nrows) {
    if (ncols == rank) {
      Tlm_FPrintf(g_error_stream, "\n");
      Tlm_FPrintf(g_error_stream,
                  "System of logical relations does not need Logic Inference \n");
      Tlm_FPrintf(g_error_stream, "\n");
    } else {
      Tlm_FPrintf(g_error_stream, "but ncol!=rank.\n");
      Tlm_FPrintf(g_error_stream, "Rank deficient ? \n");
    }
  }
}

/* Whether block b exists and its region lies inside the solver lists;
 * *region gets it. */
bool BlockRegion(slv_system_t sys, int32_t b, mtx_region_t *region) {
  int32_t nr = slv_get_num_solvers_rels(sys);
  int32_t nv = slv_get_num_solvers_vars(sys);
  if (nr == 0 || nv == 0) return false;
  slv_block_info_t *bi = slv_get_solvers_blocks(sys);
  if (bi == nullptr || bi->block == nullptr || b < 0 || b >= bi->nblocks) return false;
  *region = bi->block[b];
  const mtx_region_t &r = *region;
  return r.row.low >= 0 && r.row.low <= r.row.high && r.row.high < nr && r.col.low >= 0 &&
         r.col.low <= r.col.high && r.col.high < nv;
}

/* In-block marks on the region's variables and relations. */
void MarkRegion(slv_system_t sys, const mtx_region_t &r) {
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  slv_rel_t **rels = slv_get_solvers_rel_list(sys);
  for (int32_t c = r.col.low; c <= r.col.high; ++c)
    var_set_flagbit(vars[c], VAR_INBLOCK, 1);
  for (int32_t k = r.row.low; k <= r.row.high; ++k)
    rel_set_flagbit(rels[k], REL_INBLOCK, 1);
}

/* Outcome of the shared start of the two block reorderings. */
enum BlockStart { BLOCK_READY, BLOCK_SMALL, BLOCK_REFUSED, BLOCK_NO_MEMORY };

/* Checks and marks block b; a diagonal block of at most small rows is left
 * there (BLOCK_SMALL). Otherwise builds its incidence matrix in *mtx and
 * checks that every row and column of the block holds an element; the
 * messages name the reordering. */
BlockStart StartBlockReorder(slv_system_t sys, int32_t b, const char *who, int32_t small,
                             mtx_region_t *region, MtxScope *mtx) {
  if (sys == nullptr || !BlockRegion(sys, b, region)) return BLOCK_REFUSED;
  MarkRegion(sys, *region);
  if (region->row.low != region->col.low || region->row.high != region->col.high)
    return BLOCK_REFUSED;
  if (region->row.high - region->row.low + 1 <= small) return BLOCK_SMALL;
  int32_t order = std::max(slv_get_num_solvers_rels(sys), slv_get_num_solvers_vars(sys));
  *mtx = MakeMatrix(order);
  if (*mtx == nullptr) return BLOCK_NO_MEMORY;
  if (slv_std_make_incidence_mtx(sys, mtx->get(), &kBlockVars, &kBlockRels) != 0) {
    Tlm_FPrintf(g_error_stream, "%s: failure in creating incidence matrix.\n", who);
    return BLOCK_REFUSED;
  }
  mtx_range_t rows = region->row;
  mtx_range_t cols = region->col;
  for (int32_t r = rows.low; r <= rows.high; ++r)
    if (mtx_nonzeros_in_row(mtx->get(), r, &cols) == 0) {
      Tlm_FPrintf(g_error_stream, "%s: empty row (%d) found.\n", who, r);
      return BLOCK_REFUSED;
    }
  for (int32_t c = cols.low; c <= cols.high; ++c)
    if (mtx_nonzeros_in_col(mtx->get(), c, &rows) == 0) {
      Tlm_FPrintf(g_error_stream, "%s: empty col (%d) found.\n", who, c);
      return BLOCK_REFUSED;
    }
  return BLOCK_READY;
}

/* Outcome of SPK1 in the block's own numbering. */
enum LocalReorder { LOCAL_DONE, LOCAL_REFUSED, LOCAL_NO_MEMORY, LOCAL_NOT_APPLICABLE };

/* SPK1 (TSPK1) on block b in a matrix of the block's order, original row
 * (column) k standing for list position low + k; the same order, messages
 * and list rewrite as the whole-system incidence gives, at a cost that
 * follows the block. Not applicable (nothing done, nothing printed) unless
 * the block is a valid diagonal block and each of its list positions holds
 * the record of that solver index. */
LocalReorder Spk1InBlockNumbering(slv_system_t sys, int32_t b, int transpose) {
  mtx_region_t region;
  if (sys == nullptr || !BlockRegion(sys, b, &region)) return LOCAL_NOT_APPLICABLE;
  if (region.row.low != region.col.low || region.row.high != region.col.high)
    return LOCAL_NOT_APPLICABLE;
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  slv_rel_t **rels = slv_get_solvers_rel_list(sys);
  const int32_t lo = region.row.low, hi = region.row.high, n = hi - lo + 1;
  for (int32_t k = lo; k <= hi; ++k)
    if (var_sindex(vars[k]) != k || rel_sindex(rels[k]) != k) return LOCAL_NOT_APPLICABLE;
  MarkRegion(sys, region);
  const char *who = "slv_spk1_reorder_block";
  ScratchMatrix mtx(n);
  /* small blocks rewrite the lists through the stack */
  slv_var_t *small_vars[kKeptOrders];
  slv_rel_t *small_rels[kKeptOrders];
  Array<slv_var_t *> heap_vars = n > kKeptOrders ? MakeArray<slv_var_t *>(n) : nullptr;
  Array<slv_rel_t *> heap_rels = n > kKeptOrders ? MakeArray<slv_rel_t *>(n) : nullptr;
  slv_var_t **newvars = n > kKeptOrders ? heap_vars.get() : small_vars;
  slv_rel_t **newrels = n > kKeptOrders ? heap_rels.get() : small_rels;
  if (mtx == nullptr || newvars == nullptr || newrels == nullptr) return LOCAL_NO_MEMORY;
  for (int32_t k = 0; k < n; ++k) {
    slv_rel_t *rel = rels[lo + k];
    if (rel_apply_filter(rel, &kBlockRels) == 0) continue;
    slv_var_t **inc = rel_incidences(rel);
    for (int32_t j = 0; j < rel_n_incidences(rel); ++j) {
      if (var_apply_filter(inc[j], &kBlockVars) == 0) continue;
      int32_t c = var_sindex(inc[j]);
      if (c < lo || c > hi) continue;
      mtx_coord_t at = {k, c - lo};
      mtx_insert_org_value(mtx.get(), &at, 1.0);
    }
  }
  mtx_range_t all;
  mtx_make_range(&all, 0, n - 1);
  for (int32_t k = 0; k < n; ++k)
    if (mtx_nonzeros_in_row(mtx.get(), k, &all) == 0) {
      Tlm_FPrintf(g_error_stream, "%s: empty row (%d) found.\n", who, lo + k);
      return LOCAL_REFUSED;
    }
  for (int32_t k = 0; k < n; ++k)
    if (mtx_nonzeros_in_col(mtx.get(), k, &all) == 0) {
      Tlm_FPrintf(g_error_stream, "%s: empty col (%d) found.\n", who, lo + k);
      return LOCAL_REFUSED;
    }
  mtx_region_t local;
  mtx_make_region(&local, 0, n - 1, 0, n - 1);
  if (mtx_reorder(mtx.get(), &local, transpose ? mtx_TSPK1 : mtx_SPK1) != 0)
    return LOCAL_REFUSED;
  for (int32_t k = 0; k < n; ++k) {
    newvars[k] = vars[lo + mtx_org_of_col(mtx.get(), k)];
    newrels[k] = rels[lo + mtx_org_of_row(mtx.get(), k)];
  }
  for (int32_t k = 0; k < n; ++k) {
    vars[lo + k] = newvars[k];
    var_set_sindex(newvars[k], lo + k);
    rels[lo + k] = newrels[k];
    rel_set_sindex(newrels[k], lo + k);
  }
  slv_get_solvers_blocks(sys)->reorder[2] = 1;
  return LOCAL_DONE;
}

/* Both solver lists rewritten over the region. */
int ReorderRegion(slv_system_t sys, const mtx_region_t &r, mtx_matrix_t mtx) {
  if (slv_reorder_vars_by_cols(sys, r.col.low, r.col.high, mtx) != 0) return 1;
  if (slv_reorder_rels_by_rows(sys, r.row.low, r.row.high, mtx) != 0) return 1;
  return 0;
}

/* Valid bound ranges: an empty range lo = hi + 1 anywhere from 0 to nv;
 * otherwise lo and hi within 0..nv-1 (lo > hi then selects nothing). */
enum BoundRange { RANGE_EMPTY, RANGE_OK, RANGE_BAD };

BoundRange ClassifyRange(int32_t lo, int32_t hi, int32_t nv) {
  if (lo >= 0 && lo <= nv && hi == lo - 1) return RANGE_EMPTY;
  if (lo < 0 || lo >= nv || hi < 0 || hi >= nv) return RANGE_BAD;
  return lo > hi ? RANGE_EMPTY : RANGE_OK;
}

/* The model of the relation at current row position r of the block's
 * matrix. */
int32_t RowModel(const tear_drop_data_t *td, slv_rel_t **rels, int32_t r) {
  int32_t org = mtx_org_of_row(td->mtx, r);
  assert(rel_sindex(rels[org]) == org);
  return rel_model(rels[org]);
}

/* Forgets the model counts, flags and list of the current block. */
void ClearModels(tear_drop_data_t *td) {
  for (int32_t k = 0; k < td->nlisted; ++k) {
    int32_t model = td->data[td->m + k];
    td->data[model] = 0;
    td->met[model] = 0;
  }
  td->nlisted = 0;
}

/* Counts the rows of each model in rows low..high; false when a model
 * number lies outside the record. */
bool CountModels(tear_drop_data_t *td, slv_rel_t **rels, int32_t low, int32_t high) {
  for (int32_t r = low; r <= high; ++r) {
    int32_t model = RowModel(td, rels, r);
    if (model < 0 || model >= td->m) return false;
    ++td->data[model];
    if (!td->met[model]) {
      td->met[model] = 1;
      td->data[td->m + td->nlisted++] = model;
    }
  }
  return true;
}

/* The threshold model: listed models in increasing order are taken while
 * the running row sum is below half; the balanced style drops the last one
 * taken when that comes strictly nearer to half. */
int32_t ThresholdModel(tear_drop_data_t *td, int32_t half, bool balanced) {
  int32_t *list = td->data + td->m;
  std::sort(list, list + td->nlisted);
  int32_t sum = 0;
  int32_t taken = 0;
  while (taken < td->nlisted && sum < half) sum += td->data[list[taken++]];
  if (balanced && taken > 1) {
    int32_t last = td->data[list[taken - 1]];
    if (std::abs(half - (sum - last)) < std::abs(sum - half)) --taken;
  }
  return list[taken - 1];
}

/* Whether column c has elements in rows both at or below and above the
 * threshold model, among rows of the range. */
bool ColumnSpansThreshold(tear_drop_data_t *td, slv_rel_t **rels, int32_t c,
                          const mtx_range_t *rows, int32_t threshold) {
  mtx_coord_t coord = {mtx_NONE, c};
  bool below = false;
  bool above = false;
  while (mtx_next_in_col(td->mtx, &coord, rows), coord.row != mtx_NONE) {
    if (RowModel(td, rels, coord.row) > threshold)
      above = true;
    else
      below = true;
  }
  return below && above;
}

/* The recursion of both tearing styles. */
int TearDrop(tear_drop_data_t *td, mtx_region_t *region, int top,
             tear_drop_callback_t callback, bool balanced) {
  if (td == nullptr || td->sys == nullptr || td->mtx == nullptr || td->data == nullptr ||
      td->met == nullptr || td->m == 0 || td->cutoff <= 9 || callback == nullptr)
    return 1;
  /* the blocks: the region itself at the top, else its partition */
  mtx_block_t single = {1, region};
  mtx_block_t *blocks = &single;
  if (!top) {
    ++td->npartitions;
    blocks = mtx_block_partition(td->mtx, region);
    if (blocks == nullptr || blocks->nblocks < 1) {
      mtx_destroy_block_list(blocks);
      return 1;
    }
  }
  slv_rel_t **rels = slv_get_solvers_rel_list(td->sys);
  int failures = 0;
  for (int32_t k = 0; k < blocks->nblocks; ++k) {
    mtx_region_t *block = &blocks->block[k];
    /* blocks before the region (singletons of the partition) are not ours */
    if (block->row.low < region->row.low) continue;
    int32_t low = block->row.low;
    int32_t high = block->row.high;
    int32_t s = high - low + 1;
    if (s <= 3) continue;
    if (s < td->cutoff) {
      callback(td, block);
      continue;
    }
    if (!CountModels(td, rels, low, high)) {
      ClearModels(td);
      ++failures;
      continue;
    }
    if (td->nlisted == 1) {
      ClearModels(td);
      callback(td, block);
      continue;
    }
    int32_t threshold = ThresholdModel(td, s / 2, balanced);
    /* the tearing pass: columns linking both sides go to the end */
    const int32_t start_high = high;
    int32_t torn = 0;
    for (int32_t c = low; c <= high; ++c) {
      mtx_range_t rows = {low, balanced ? high : start_high};
      if (!ColumnSpansThreshold(td, rels, c, &rows, threshold)) continue;
      ++td->ntears;
      ++torn;
      mtx_swap_cols(td->mtx, c, high);
      mtx_swap_rows(td->mtx, c, high);
      rel_set_flagbit(rels[mtx_org_of_row(td->mtx, high)], REL_TORN, 1);
      --high;
    }
    block->row.high = high;
    block->col.high = high;
    ClearModels(td);
    /* a pass that tore nothing would partition the same block again */
    if (torn == 0) {
      callback(td, block);
      continue;
    }
    if (high < low) continue;
    failures += TearDrop(td, block, 0, callback, balanced);
  }
  if (!top) mtx_destroy_block_list(blocks);
  return failures;
}

}  // namespace

int slv_std_make_incidence_mtx(slv_system_t sys, mtx_matrix_t mtx,
                               const var_filter_t *vfilter, const rel_filter_t *rfilter) {
  if (sys == nullptr || mtx == nullptr || vfilter == nullptr || rfilter == nullptr) {
    Tlm_FPrintf(g_error_stream, "make_incidence called with null\n");
    return 1;
  }
  int32_t nr = slv_get_num_solvers_rels(sys);
  int32_t nv = slv_get_num_solvers_vars(sys);
  if (mtx_order(mtx) < std::max(nr, nv)) {
    Tlm_FPrintf(g_error_stream, "make_incidence called with undersized matrix\n");
    return 2;
  }
  slv_rel_t **rels = nr > 0 ? slv_get_solvers_rel_list(sys) : nullptr;
  for (int32_t k = 0; k < nr; ++k)
    if (rel_apply_filter(rels[k], rfilter)) relman_get_incidence(rels[k], vfilter, mtx);
  return 0;
}

int make_log_incidence(slv_system_t sys, mtx_matrix_t mtx, const dis_filter_t *dfilter,
                       const logrel_filter_t *lfilter) {
  if (sys == nullptr || mtx == nullptr || dfilter == nullptr || lfilter == nullptr) {
    Tlm_FPrintf(g_error_stream, "make_log_incidence called with null\n");
    return 1;
  }
  int32_t nr = slv_get_num_solvers_logrels(sys);
  int32_t nv = slv_get_num_solvers_dvars(sys);
  if (mtx_order(mtx) < std::max(nr, nv)) {
    Tlm_FPrintf(g_error_stream, "make_incidence called with undersized matrix\n");
    return 2;
  }
  slv_logrel_t **lrels = nr > 0 ? slv_get_solvers_logrel_list(sys) : nullptr;
  for (int32_t k = 0; k < nr; ++k)
    if (logrel_apply_filter(lrels[k], lfilter))
      logrelman_get_incidence(lrels[k], dfilter, mtx);
  return 0;
}

int slv_reorder_vars_by_cols(slv_system_t sys, int32_t lo, int32_t hi, mtx_matrix_t mtx) {
  if (lo > hi) return 0;
  if (sys == nullptr || mtx == nullptr) return 1;
  return ReorderList(
      slv_get_solvers_var_list(sys), slv_get_num_solvers_vars(sys), lo, hi,
      [](slv_var_t *v) { return var_sindex(v); },
      [](slv_var_t *v, int32_t i) { var_set_sindex(v, i); },
      [mtx](int32_t i) { return mtx_org_of_col(mtx, i); });
}

int slv_reorder_rels_by_rows(slv_system_t sys, int32_t lo, int32_t hi, mtx_matrix_t mtx) {
  if (lo > hi) return 0;
  if (sys == nullptr || mtx == nullptr) return 1;
  return ReorderList(
      slv_get_solvers_rel_list(sys), slv_get_num_solvers_rels(sys), lo, hi,
      [](slv_rel_t *r) { return rel_sindex(r); },
      [](slv_rel_t *r, int32_t i) { rel_set_sindex(r, i); },
      [mtx](int32_t i) { return mtx_org_of_row(mtx, i); });
}

int slv_block_partition(slv_system_t sys, int upper) {
  /* the sizes: nothing to do without relations or variables */
  int32_t nr = slv_get_num_solvers_rels(sys);
  int32_t nv = slv_get_num_solvers_vars(sys);
  if (nr == 0 || nv == 0) return 1;
  /* the counts the block information and the orderings need */
  const int32_t na = slv_count_solvers_rels(sys, &kActiveRels);
  const int32_t ni = slv_count_solvers_vars(sys, &kIncidentVars);
  const int32_t ns = slv_count_solvers_vars(sys, &kSolverVars);
  const int32_t nrows = slv_count_solvers_rels(sys, &kPartitionRels);
  const int32_t ncols = slv_count_solvers_vars(sys, &kPartitionVars);
  /* the incidence matrix, destroyed on every exit */
  MtxScope scope = MakeMatrix(std::max(nr, nv));
  if (scope == nullptr) return 2;
  mtx_matrix_t mtx = scope.get();
  if (slv_std_make_incidence_mtx(sys, mtx, &kPartitionVars, &kPartitionRels) != 0) {
    Tlm_FPrintf(g_error_stream,
                "slv_block_partition: failure in creating incidence matrix.\n");
    return 1;
  }
  /* the output assignment and its rank */
  mtx_output_assign(mtx, nr, nv);
  const int32_t rank = mtx_assigned_rank(mtx);
  if (rank <= 0) return 1;
  ReportRank(rank, nrows, ncols);
  /* the blocks go to the system, which owns their regions */
  if (upper)
    mtx_ut_partition(mtx);
  else
    mtx_partition(mtx);
  int32_t nblocks = 0;
  mtx_region_t *regions = CopyBlocks(mtx, &nblocks);
  if (regions == nullptr) return 2;
  slv_set_solvers_blocks(sys, nblocks, regions);
  FillBlockInfo(slv_get_solvers_blocks(sys), rank, nrows, ncols, ni - ncols, na - nrows);
  /* behind the assigned part: fixed active variables after the partition
   * variables, active relations after the rank and included ones first
   * among those */
  const BehindRank counts = {ncols, ns - 1, rank, na};
  if (!OrderBehindRank(
          mtx, slv_get_solvers_var_list(sys), nv, slv_get_solvers_rel_list(sys), nr,
          counts, [](const slv_var_t *v) { return var_sindex(v); },
          [](const slv_rel_t *r) { return rel_sindex(r); },
          [](slv_var_t *v) {
            return var_flagbit(v, VAR_FIXED) && var_flagbit(v, VAR_ACTIVE);
          },
          [](slv_rel_t *r) { return rel_flagbit(r, REL_ACTIVE) != 0; },
          [](slv_rel_t *r) { return rel_included(r) != 0; }))
    return 2;
  /* the solver lists in matrix order */
  if (slv_reorder_vars_by_cols(sys, 0, nv - 1, mtx) != 0) return 2;
  if (slv_reorder_rels_by_rows(sys, 0, nr - 1, mtx) != 0) return 2;
  return 0;
}

void slv_sort_solver_lists(slv_system_t sys, int32_t *nrel_front, int32_t *nvar_front) {
  int32_t nr = slv_get_num_solvers_rels(sys);
  int32_t nv = slv_get_num_solvers_vars(sys);
  if (nr == 0 || nv == 0 || nrel_front == nullptr || nvar_front == nullptr) return;
  *nrel_front = -1;
  *nvar_front = -1;
  Array<slv_rel_t *> rtmp = MakeArray<slv_rel_t *>(nr);
  Array<slv_var_t *> vtmp = MakeArray<slv_var_t *>(nv);
  if (rtmp == nullptr || vtmp == nullptr) return;
  slv_rel_t **rels = slv_get_solvers_rel_list(sys);
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  /* front from the start, back from the end; then the back part sorted by
   * active with a moving last slot */
  auto sort = [](auto **list, auto **tmp, int32_t n, auto front_of, auto active) {
    int32_t front = 0;
    int32_t back = n - 1;
    for (int32_t k = 0; k < n; ++k) {
      if (front_of(list[k]))
        tmp[front++] = list[k];
      else
        tmp[back--] = list[k];
    }
    int32_t i = front;
    int32_t last = n - 1;
    while (i < last) {
      if (active(tmp[i])) {
        ++i;
      } else {
        std::swap(tmp[i], tmp[last]);
        --last;
      }
    }
    return front;
  };
  int32_t rfront = sort(
      rels, rtmp.get(), nr,
      [](slv_rel_t *r) { return rel_apply_filter(r, &kPartitionRels) != 0; },
      [](slv_rel_t *r) { return rel_flagbit(r, REL_ACTIVE) != 0; });
  int32_t vfront = sort(
      vars, vtmp.get(), nv,
      [](slv_var_t *v) { return var_apply_filter(v, &kPartitionVars) != 0; },
      [](slv_var_t *v) { return var_flagbit(v, VAR_ACTIVE) != 0; });
  for (int32_t k = 0; k < nr; ++k) {
    rels[k] = rtmp[k];
    rel_set_sindex(rels[k], k);
  }
  for (int32_t k = 0; k < nv; ++k) {
    vars[k] = vtmp[k];
    var_set_sindex(vars[k], k);
  }
  *nrel_front = rfront;
  *nvar_front = vfront;
}

int slv_collapse_blocks(slv_system_t sys) {
  if (sys == nullptr) return 1;
  slv_block_info_t *bi = slv_get_solvers_blocks(sys);
  if (bi->rank == 0 || bi->nblocks <= 1) return 0;
  if (bi->rank - 1 < 0 || bi->cols - 1 < 0) return 1;
  auto *region = static_cast<mtx_region_t *>(malloc(sizeof(mtx_region_t)));
  if (region == nullptr) return 2;
  mtx_make_region(region, 0, bi->rank - 1, 0, bi->cols - 1);
  slv_set_solvers_blocks(sys, 1, region);
  return 0;
}

int slv_mark_block(slv_system_t sys, int32_t b) {
  mtx_region_t region;
  if (sys == nullptr || !BlockRegion(sys, b, &region)) return 1;
  MarkRegion(sys, region);
  return 0;
}

int slv_spk1_reorder_block(slv_system_t sys, int32_t b, int transpose) {
  /* a block whose list positions are its solver indices is reordered in
   * its own numbering, so that the work follows the block */
  switch (Spk1InBlockNumbering(sys, b, transpose)) {
    case LOCAL_DONE:
      return 0;
    case LOCAL_REFUSED:
      return 1;
    case LOCAL_NO_MEMORY:
      return 2;
    case LOCAL_NOT_APPLICABLE:
      break;
  }
  mtx_region_t region;
  MtxScope mtx;
  switch (StartBlockReorder(sys, b, "slv_spk1_reorder_block", 0, &region, &mtx)) {
    case BLOCK_READY:
      break;
    case BLOCK_SMALL:
    case BLOCK_REFUSED:
      return 1;
    case BLOCK_NO_MEMORY:
      return 2;
  }
  if (mtx_reorder(mtx.get(), &region, transpose ? mtx_TSPK1 : mtx_SPK1) != 0) return 1;
  if (ReorderRegion(sys, region, mtx.get()) != 0) return 2;
  slv_get_solvers_blocks(sys)->reorder[2] = 1;
  return 0;
}

tear_drop_data_t *tear_drop_data_create(slv_system_t sys, mtx_matrix_t mtx, int32_t m) {
  if (sys == nullptr || mtx == nullptr || m <= 0) return nullptr;
  auto *td = static_cast<tear_drop_data_t *>(calloc(1, sizeof(tear_drop_data_t)));
  if (td == nullptr) return nullptr;
  td->data = static_cast<int32_t *>(calloc(2 * static_cast<size_t>(m), sizeof(int32_t)));
  td->met = static_cast<char *>(calloc(static_cast<size_t>(m), 1));
  if (td->data == nullptr || td->met == nullptr) {
    tear_drop_data_destroy(td);
    return nullptr;
  }
  td->sys = sys;
  td->mtx = mtx;
  td->m = m;
  td->cutoff = 1000;
  return td;
}

void tear_drop_data_destroy(tear_drop_data_t *td) {
  if (td == nullptr) return;
  free(td->data);
  free(td->met);
  free(td);
}

int tear_drop_reorder_balanced(tear_drop_data_t *td, mtx_region_t *region, int top,
                               tear_drop_callback_t callback) {
  if (region == nullptr) return 1;
  return TearDrop(td, region, top, callback, true);
}

int tear_drop_reorder_simple(tear_drop_data_t *td, mtx_region_t *region, int top,
                             tear_drop_callback_t callback) {
  if (region == nullptr) return 1;
  return TearDrop(td, region, top, callback, false);
}

int tear_drop_block_callback(tear_drop_data_t *td, mtx_region_t *region) {
  if (td == nullptr || region == nullptr) return 1;
  int method = g_tear_drop_small_method == 0 ? static_cast<int>(mtx_SPK1)
                                             : g_tear_drop_small_method;
  return mtx_reorder(td->mtx, region, static_cast<mtx_reorder_method_t>(method));
}

int slv_tear_drop_reorder_block(slv_system_t sys, int32_t b, int32_t cutoff, int style,
                                int method) {
  static const char kWho[] = "slv_tear_drop_reorder_block";
  mtx_region_t region;
  MtxScope mtx;
  switch (StartBlockReorder(sys, b, kWho, 3, &region, &mtx)) {
    case BLOCK_READY:
      break;
    case BLOCK_SMALL:
      return 0;
    case BLOCK_REFUSED:
      return 1;
    case BLOCK_NO_MEMORY:
      return 2;
  }
  /* rows before the block may reach into its columns (in an upper block
   * order they do): the partitions of the recursion must see the block
   * alone, or they move its rows out of it */
  if (region.row.low > 0) {
    mtx_region_t before;
    mtx_clear_region(mtx.get(), mtx_make_region(&before, 0, region.row.low - 1,
                                                region.col.low, region.col.high));
  }
  /* the working record, destroyed on every exit */
  std::unique_ptr<tear_drop_data_t, void (*)(tear_drop_data_t *)> td(
      tear_drop_data_create(sys, mtx.get(), slv_get_num_models(sys)),
      tear_drop_data_destroy);
  if (td == nullptr) return 1;
  td->cutoff = cutoff;
  g_tear_drop_small_method = method;
  /* the recursion from the block's own region; its failures are not ours */
  mtx_region_t top = region;
  if (style == 1)
    tear_drop_reorder_simple(td.get(), &top, 1, tear_drop_block_callback);
  else
    tear_drop_reorder_balanced(td.get(), &top, 1, tear_drop_block_callback);
  Tlm_FPrintf(g_error_stream, "Model-based reordering: (tear-style = %d)\n", style);
  Tlm_FPrintf(g_error_stream, "Min. tearable size:\t%d\n", cutoff);
  Tlm_FPrintf(g_error_stream, "Tears:\t\t%d\n", td->ntears);
  Tlm_FPrintf(g_error_stream, "Partitionings:\t%d\n", td->npartitions);
  /* the lists over the block as the block list holds it */
  slv_block_info_t *bi = slv_get_solvers_blocks(sys);
  if (ReorderRegion(sys, bi->block[b], mtx.get()) != 0) return 2;
  bi->reorder[2] = 2;
  return 0;
}

int slv_log_block_partition(slv_system_t sys) {
  /* the sizes: nothing to do without logical relations or discrete
   * variables */
  int32_t nr = slv_get_num_solvers_logrels(sys);
  int32_t nv = slv_get_num_solvers_dvars(sys);
  if (nr == 0 || nv == 0) return 1;
  const int32_t na = slv_count_solvers_logrels(sys, &kActiveLogrels);
  const int32_t ni = slv_count_solvers_dvars(sys, &kIncidentDvars);
  const int32_t nb = slv_count_solvers_dvars(sys, &kBooleanDvars);
  const int32_t nrows = slv_count_solvers_logrels(sys, &kLogicalRows);
  const int32_t ncols = slv_count_solvers_dvars(sys, &kLogicalCols);
  /* the client's matrix, which stays the client's */
  mtx_matrix_t mtx = slv_get_sys_mtx(sys);
  mtx_set_order(mtx, std::max(nr, nv));
  if (make_log_incidence(sys, mtx, &kLogicalCols, &kLogicalRows) != 0) return 1;
  mtx_output_assign(mtx, nr, nv);
  const int32_t rank = mtx_assigned_rank(mtx);
  if (rank <= 0) return 1;
  ReportLogicalRank(rank, nrows, ncols);
  mtx_partition(mtx);
  int32_t nblocks = 0;
  mtx_region_t *regions = CopyBlocks(mtx, &nblocks);
  if (regions == nullptr) return 2;
  slv_set_solvers_log_blocks(sys, nblocks, regions);
  FillBlockInfo(slv_get_solvers_log_blocks(sys), rank, nrows, ncols, ni - ncols,
                na - nrows);
  /* behind the assigned part: fixed active discrete variables after the
   * logical columns, active logical relations after the rank and included
   * ones first among those */
  const BehindRank counts = {ncols, nb - 1, rank, na};
  if (!OrderBehindRank(
          mtx, slv_get_solvers_dvar_list(sys), nv, slv_get_solvers_logrel_list(sys), nr,
          counts, [](const slv_dis_t *d) { return dis_sindex(d); },
          [](const slv_logrel_t *l) { return logrel_sindex(l); },
          [](slv_dis_t *d) {
            return dis_flagbit(d, DIS_FIXED) && dis_flagbit(d, DIS_ACTIVE);
          },
          [](slv_logrel_t *l) { return logrel_flagbit(l, LOGREL_ACTIVE) != 0; },
          [](slv_logrel_t *l) { return logrel_included(l) != 0; }))
    return 2;
  return 0;
}

int slv_repair_bounds(slv_system_t sys, int32_t lo, int32_t hi, FILE *fp) {
  if (sys == nullptr) return -1;
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  if (vars == nullptr) return -1;
  switch (ClassifyRange(lo, hi, slv_get_num_solvers_vars(sys))) {
    case RANGE_EMPTY:
      return 0;
    case RANGE_BAD:
      Tlm_FPrintf(g_error_stream, "slv_repair_bounds miscalled\n");
      return 1;
    case RANGE_OK:
      break;
  }
  for (int32_t k = lo; k <= hi; ++k) {
    slv_var_t *v = vars[k];
    double low = var_lower_bound(v);
    double up = var_upper_bound(v);
    if (low > up) {
      if (fp != nullptr) {
        Tlm_FPrintf(fp, "Bounds for variable ");
        var_print_name(sys, v, fp);
        Tlm_FPrintf(fp, " are inconsistent [%g,%g].\n", low, up);
        Tlm_FPrintf(fp, "Bounds will be swapped.\n");
      }
      var_set_lower_bound(v, up);
      var_set_upper_bound(v, low);
      std::swap(low, up);
    }
    double value = var_value(v);
    if (low > value) {
      if (fp != nullptr) {
        Tlm_FPrintf(fp, "Variable ");
        var_print_name(sys, v, fp);
        Tlm_FPrintf(fp, " was initialized below its lower bound.\n");
        Tlm_FPrintf(fp, "It will be moved to its lower bound.\n");
      }
      var_set_value(v, low);
    } else if (value > up) {
      if (fp != nullptr) {
        Tlm_FPrintf(fp, "Variable ");
        var_print_name(sys, v, fp);
        Tlm_FPrintf(fp, " was initialized above its upper bound.\n");
        Tlm_FPrintf(fp, "It will be moved to its upper bound.\n");
      }
      var_set_value(v, up);
    }
  }
  return 0;
}

void slv_check_bounds(slv_system_t sys, int32_t lo, int32_t hi, FILE *fp,
                      const char *label) {
  if (sys == nullptr || fp == nullptr) return;
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  if (vars == nullptr) return;
  switch (ClassifyRange(lo, hi, slv_get_num_solvers_vars(sys))) {
    case RANGE_EMPTY:
      return;
    case RANGE_BAD:
      Tlm_FPrintf(g_error_stream, "slv_check_bounds miscalled\n");
      return;
    case RANGE_OK:
      break;
  }
  const char *text = label == nullptr ? "" : label;
  for (int32_t k = lo; k <= hi; ++k) {
    slv_var_t *v = vars[k];
    double low = var_lower_bound(v);
    double up = var_upper_bound(v);
    double value = var_value(v);
    if (low > up) {
      Tlm_FPrintf(fp, "Bounds for %s variable ", text);
      var_print_name(sys, v, fp);
      Tlm_FPrintf(fp, "\nare inconsistent [%g,%g].\n", low, up);
    }
    if (low > value) {
      Tlm_FPrintf(fp, "%s variable ", text);
      var_print_name(sys, v, fp);
      Tlm_FPrintf(fp, "\nwas initialized below its lower bound.\n");
    } else if (up < value) {
      Tlm_FPrintf(fp, "%s variable ", text);
      var_print_name(sys, v, fp);
      Tlm_FPrintf(fp, " was initialized above its upper bound.\n");
    }
  }
}
