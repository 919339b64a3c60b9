/* Row and column operations of a matrix: clearing and scaling, moving a row
 * out into a sparse or dense vector and back, the row add series over a dense
 * map of the target's elements, and the matrix copy. */
#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "solver/mtx.h"
#include "solver/mtx_internal.h"
#include "utilities/print.h"

namespace {

// Works on elements kept in linked lists headed by original row and column numbers, while callers
// name rows, columns and ranges by current position, so the operations translate through the
// permutations of the master matrix. The row add series has a fixed order of calls:
// mtx_add_row_series_init grabs a target row, mtx_add_row_series adds source rows to it, and a
// second mtx_add_row_series_init releases it. In between, one shared state record holds the
// matrix, the target and a scratch map from original column to target element.
constexpr char kTag[] = "mtx_rowops.cc";

/* The length of a range, the order for a null one. */
int32_t range_length(mtx_matrix_t mtx, const mtx_range_t *range) {
  // Both ends count, so 3..7 gives 5 and the empty range 0..-1 gives 0.
  return range == nullptr ? mtx->order : range->high - range->low + 1;
}

/* Copies the elements of mtx into copy (rows in increasing original number,
 * each row in list order, so the copy's lists run reversed); false when the
 * store runs out. With a region only the region's rows are visited. */
bool copy_elements(mtx_matrix_t mtx, mtx_matrix_t copy, const mtx_region_t *region,
                   double drop) {
  mtx_matrix_t master = mtx_master(mtx);
  const int32_t *row_cur = master->perm_row.org_to_cur;
  const int32_t *col_cur = master->perm_col.org_to_cur;
  // The sign of drop carries no meaning here: -0.001 and 0.001 both leave out elements of
  // magnitude up to and including 0.001, and 0 keeps even stored zeros.
  drop = std::abs(drop);
  int32_t nrows = 0;
  int32_t *rows = nullptr;
  if (region != mtx_ENTIRE_MATRIX) {
    nrows = std::max(region->row.high - region->row.low + 1, 0);
    // At least one entry is requested, since malloc(0) may return null and an empty region would
    // then look like a lack of memory.
    rows = static_cast<int32_t *>(
        malloc(static_cast<size_t>(std::max(nrows, 1)) * sizeof(int32_t)));
    if (rows == nullptr) return false;
    for (int32_t k = 0; k < nrows; ++k)
      rows[k] = master->perm_row.cur_to_org[region->row.low + k];
    std::sort(rows, rows + nrows);
  }
  /* Without a region: the original rows at current positions 0..order-1, in
   * increasing original number (all of 0..order-1 unless a shrunken order
   * left a larger original number at a position below the order). */
  if (rows == nullptr) nrows = mtx->capacity;
  bool ok = true;
  for (int32_t k = 0; ok && k < nrows; ++k) {
    int32_t r = rows != nullptr ? rows[k] : k;
    // The loop runs to the capacity because, after the order shrinks, a row with a large original
    // number can still sit at a position below it.
    if (rows == nullptr && row_cur[r] >= mtx->order) continue;
    for (mtx_element_t *elt = mtx->hdr_row[r]; elt != nullptr; elt = elt->next_in_row) {
      if (elt->row < 0) continue;
      // The region is in current positions but elements carry original numbers, hence the
      // translation of both coordinates.
      if (region != mtx_ENTIRE_MATRIX &&
          (!mtx_in_range(&region->row, row_cur[elt->row]) ||
           !mtx_in_range(&region->col, col_cur[elt->col])))
        continue;
      if (drop > 0.0 && std::abs(elt->value) <= drop) continue;
      // Coordinates are original numbers, so the elements can be placed before the copy has
      // received its permutations.
      if (mtx_create_element_value(copy, elt->row, elt->col, elt->value) == nullptr) {
        ok = false;
        break;
      }
    }
  }
  free(rows);
  return ok;
}

}  // namespace

void mtx_clear_row(mtx_matrix_t mtx, int32_t row, const mtx_range_t *range) {
  mtx_matrix_t master = mtx_master(mtx);
  const int32_t *col_cur = master->perm_col.org_to_cur;
  // link is the address of the pointer leading to the present element, be it the head or a next
  // field. After a deletion it stays put, because *link is then already the following element; it
  // advances only past elements that are kept.
  mtx_element_t **link = &mtx->hdr_row[master->perm_row.cur_to_org[row]];
  while (*link != nullptr) {
    if (mtx_in_range(range, col_cur[(*link)->col]))
      mtx_delete_element_in_row(mtx, link);
    else
      link = &(*link)->next_in_row;
  }
}

void mtx_clear_col(mtx_matrix_t mtx, int32_t col, const mtx_range_t *range) {
  mtx_matrix_t master = mtx_master(mtx);
  const int32_t *row_cur = master->perm_row.org_to_cur;
  mtx_element_t **link = &mtx->hdr_col[master->perm_col.cur_to_org[col]];
  while (*link != nullptr) {
    if (mtx_in_range(range, row_cur[(*link)->row]))
      mtx_delete_element_in_col(mtx, link);
    else
      link = &(*link)->next_in_col;
  }
}

void mtx_scale_row(mtx_matrix_t mtx, int32_t row, double factor,
                   const mtx_range_t *range) {
  // A zero factor removes the elements instead of storing zeros, so the sparsity pattern shrinks
  // and an infinite value vanishes where multiplying would give NaN.
  if (factor == 0.0) {
    mtx_clear_row(mtx, row, range);
    return;
  }
  if (factor == 1.0) return;
  mtx_each_in_row(mtx, row, range,
                  [&](mtx_element_t *elt, int32_t) { elt->value *= factor; });
}

void mtx_scale_col(mtx_matrix_t mtx, int32_t col, double factor,
                   const mtx_range_t *range) {
  if (factor == 0.0) {
    mtx_clear_col(mtx, col, range);
    return;
  }
  if (factor == 1.0) return;
  mtx_each_in_col(mtx, col, range,
                  [&](mtx_element_t *elt, int32_t) { elt->value *= factor; });
}

// Despite the name, row is a current position; it is the column indices written to sp that are
// original numbers. Returns true on an error and false on success.
bool mtx_steal_org_row_sparse(mtx_matrix_t mtx, int32_t row, mtx_sparse_t *sp,
                              const mtx_range_t *range) {
  if (sp == mtx_CREATE_SPARSE) {
    Tlm_FPrintf(g_error_stream, "ERROR: (mtx)  mtx_steal_org_row_sparse called with\n");
    Tlm_FPrintf(g_error_stream, "                mtx_CREATE_SPARSE. Not supported.\n");
    return true;
  }
  // Checked before the first deletion, so a refused call leaves the matrix as it was and the
  // sparse empty.
  if (sp->cap < range_length(mtx, range)) {
    sp->len = 0;
    Tlm_FPrintf(g_error_stream, "ERROR: (mtx)  mtx_steal_org_row_sparse called with\n");
    Tlm_FPrintf(g_error_stream, "                sparse of insufficient capacity.\n");
    return true;
  }
  mtx_matrix_t master = mtx_master(mtx);
  const int32_t *col_cur = master->perm_col.org_to_cur;
  int32_t k = 0;
  mtx_element_t **link = &mtx->hdr_row[master->perm_row.cur_to_org[row]];
  while (*link != nullptr && (range == nullptr || range->low <= range->high)) {
    mtx_element_t *elt = *link;
    if (!mtx_in_range(range, col_cur[elt->col])) {
      link = &elt->next_in_row;
      continue;
    }
    // With no column held twice, the row has at most one element per position of the range, and
    // that length was checked against cap above.
    assert(k < sp->cap);
    // Value and column must be read before the deletion below, which gives up the element.
    sp->data[k] = elt->value;
    sp->idata[k] = elt->col;
    ++k;
    mtx_delete_element_in_row(mtx, link);
  }
  sp->len = k;
  return false;
}

// vec is indexed by absolute current column, not from the start of the range: with range 5..7 only
// vec[5] to vec[7] can be written. Positions without an element are left alone, so a caller that
// wants zeros there must set them beforehand.
void mtx_steal_cur_row_vec(mtx_matrix_t mtx, int32_t row, double *vec,
                           const mtx_range_t *range) {
  mtx_matrix_t master = mtx_master(mtx);
  const int32_t *col_cur = master->perm_col.org_to_cur;
  mtx_element_t **link = &mtx->hdr_row[master->perm_row.cur_to_org[row]];
  while (*link != nullptr) {
    int32_t c = col_cur[(*link)->col];
    if (mtx_in_range(range, c)) {
      vec[c] = (*link)->value;
      mtx_delete_element_in_row(mtx, link);
    } else {
      link = &(*link)->next_in_row;
    }
  }
}

// The counterpart of mtx_steal_cur_row_vec, with the same indexing of vec. Zeros create no
// element, and no search is made here for one already present, so the row should be empty within
// the range, as it is after the steal.
void mtx_fill_cur_row_vec(mtx_matrix_t mtx, int32_t row, const double *vec,
                          const mtx_range_t *range) {
  mtx_matrix_t master = mtx_master(mtx);
  const int32_t org_row = master->perm_row.cur_to_org[row];
  const int32_t low = range == nullptr ? 0 : range->low;
  const int32_t high = range == nullptr ? mtx->order - 1 : range->high;
  for (int32_t c = low; c <= high; ++c)
    if (vec[c] != 0.0)
      mtx_create_element_value(mtx, org_row, master->perm_col.cur_to_org[c], vec[c]);
}

// Whether a call grabs or releases depends on the shared state, not on the arguments: with no
// series open it grabs, otherwise it must be a release with row equal to mtx_NONE and the same
// matrix. A second grab during an open series is therefore refused, and the series stays open.
void mtx_add_row_series_init(mtx_matrix_t mtx, int32_t row, bool clean_by_row) {
  struct mtx_add_series_state *s = mtx_add_series_state();
  if (s->mtx == nullptr) {
    /* 1. grab */
    if (mtx == nullptr || row < 0 || row >= mtx->order) {
      Tlm_FPrintf(g_error_stream, "ERROR:     mtx_add_row_series_init called\n");
      Tlm_FPrintf(g_error_stream, "           for grab with invalid column or mtx.\n");
      Tlm_FPrintf(g_error_stream, "           col number %d.\n", row);
      return;
    }
    /* by original column: original numbers reach up to the capacity */
    void *map = mtx_grab_scratch_vector(mtx->capacity, __LINE__, kTag,
                                        mtx_null_row_vector(), "null_row_vector");
    // The state is still unset here, so later mtx_add_row_series calls report the missing grab and
    // change nothing.
    if (map == nullptr) return;
    mtx_matrix_t master = mtx_master(mtx);
    s->mtx = mtx;
    s->tocur = master->perm_col.org_to_cur;
    // The target is held by original number, so swapping rows during the series does not change
    // which row is meant.
    s->org_row = master->perm_row.cur_to_org[row];
    s->map = static_cast<mtx_element_t **>(map);
    for (mtx_element_t *elt = mtx->hdr_row[s->org_row]; elt != nullptr;
         elt = elt->next_in_row)
      s->map[elt->col] = elt;
    return;
  }
  /* 2. release */
  if (row != mtx_NONE) {
    Tlm_FPrintf(g_error_stream, "ERROR:     mtx_add_row_series_init called for\n");
    Tlm_FPrintf(g_error_stream, "           release without mtx_NONE.\n");
    return;
  }
  if (mtx != s->mtx) {
    Tlm_FPrintf(g_error_stream, "ERROR:     mtx_add_row_series_init called for\n");
    Tlm_FPrintf(g_error_stream, "           release with ungrabbed matrix.\n");
    return;
  }
  // The map must go back all null, because the next grab fills in only its own row's columns and
  // reads null as no element. Cleaning by row goes by the target's present elements, so it suits a
  // series in which none of them was deleted; the full clean does not depend on that.
  if (clean_by_row) {
    mtx_renull_using_row(mtx, s->org_row, s->map);
  } else {
    mtx_renull_all(mtx, s->map);
    /* entries beyond the order are used after a shrink of the order */
    for (int32_t k = mtx->order; k < mtx->capacity; ++k) s->map[k] = nullptr;
  }
  mtx_release_scratch_vector(__LINE__, kTag, mtx_null_row_vector(), "null_row_vector");
  s->mtx = nullptr;
  s->tocur = nullptr;
  s->org_row = -1;
  s->map = nullptr;
}

// Adds factor times the source row, within the range, to the grabbed target. With factor -2,
// target {a: 2} and source {a: 3, b: 5}, a becomes 2 - 6 = -4 and b is created as -10. An exact
// cancellation leaves a stored zero.
void mtx_add_row_series(int32_t source, double factor, const mtx_range_t *range) {
  struct mtx_add_series_state *s = mtx_add_series_state();
  if (s->mtx == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:     mtx_add_row_series called for\n");
    Tlm_FPrintf(g_error_stream, "           without grabbing target row first.\n");
    return;
  }
  mtx_matrix_t mtx = s->mtx;
  const int32_t org_source = mtx_master(mtx)->perm_row.cur_to_org[source];
  // The source must differ from the target, whose list may gain elements while the source's list
  // is walked.
  assert(org_source != s->org_row);
  for (mtx_element_t *elt = mtx_next_row_elt(mtx->hdr_row[org_source], range, s->tocur);
       elt != nullptr; elt = mtx_next_row_elt(elt->next_in_row, range, s->tocur)) {
    // A created element is entered in the map too, so a later source row with the same column adds
    // to it and does not create a duplicate.
    const int32_t j = elt->col;
    if (s->map[j] != nullptr)
      s->map[j]->value += factor * elt->value;
    else
      s->map[j] = mtx_create_element_value(mtx, s->org_row, j, factor * elt->value);
  }
}

// The copy gets permutations of its own, taken from the master. A failure at any step destroys the
// partial copy and returns null.
mtx_matrix_t mtx_copy_with_options(mtx_matrix_t mtx, bool copy_blocks, bool copy_elems,
                                   const mtx_region_t *region, double drop) {
  if (!check_matrix(mtx, kTag, __LINE__)) return nullptr;
  mtx_matrix_t master = mtx_master(mtx);
  mtx_matrix_t copy = mtx_create();
  if (copy == nullptr) return nullptr;
  /* 1. order, capacity and empty heads */
  mtx_set_order(copy, mtx->capacity);
  // A failed mtx_set_order shows as a capacity that was not reached. Capacity, not order, is
  // requested because original numbers may exceed the order; the order is set back afterwards.
  if (copy->capacity != mtx->capacity) {
    mtx_destroy(copy);
    return nullptr;
  }
  copy->order = mtx->order;
  /* 2. the elements, in a store sized after the source's */
  if (copy_elems) {
    struct mem_statistics stats;
    mem_get_stats(&stats, mtx->ms);
    int grow = MTX_STORE_POOL_GROW;
    // For example, 5000 elements in bars of 250 give 5000 / 250 - 10 = 10, used only if larger
    // than the default.
    if (stats.bar_width > 0)
      grow = std::max(grow, stats.elt_total / stats.bar_width - 10);
    mem_store_t store = mem_create_store(MTX_STORE_BARS, MTX_STORE_WIDTH,
                                         sizeof(mtx_element_t), MTX_STORE_GROW, grow);
    if (store == nullptr) {
      mtx_destroy(copy);
      return nullptr;
    }
    // The old store goes only once its replacement exists, so a failed creation leaves the copy
    // whole for mtx_destroy. It holds no elements yet.
    mem_destroy_store(copy->ms);
    copy->ms = store;
    if (!copy_elements(mtx, copy, region, drop)) {
      mtx_destroy(copy);
      return nullptr;
    }
  }
  /* 3. permutations and parities */
  size_t bytes = static_cast<size_t>(mtx->capacity) * sizeof(int32_t);
  // The whole capacity is copied, since positions beyond the order are part of the permutations
  // too.
  if (bytes > 0) {
    memcpy(copy->perm_row.org_to_cur, master->perm_row.org_to_cur, bytes);
    memcpy(copy->perm_row.cur_to_org, master->perm_row.cur_to_org, bytes);
    memcpy(copy->perm_col.org_to_cur, master->perm_col.org_to_cur, bytes);
    memcpy(copy->perm_col.cur_to_org, master->perm_col.cur_to_org, bytes);
  }
  copy->perm_row.parity = master->perm_row.parity;
  copy->perm_col.parity = master->perm_col.parity;
  /* 4. block data */
  copy->data->rank = 0;
  copy->data->block.nblocks = 0;
  if (copy_blocks) {
    const struct mtx_block_data *src = master->data;
    if (src->block.nblocks > 0) {
      size_t n = static_cast<size_t>(src->block.nblocks);
      copy->data->block.block =
          static_cast<mtx_region_t *>(malloc(n * sizeof(mtx_region_t)));
      if (copy->data->block.block == nullptr) {
        mtx_destroy(copy);
        return nullptr;
      }
      memcpy(copy->data->block.block, src->block.block, n * sizeof(mtx_region_t));
    }
    copy->data->rank = src->rank;
    // Set only after the array is filled, so on the failure path above the count is still 0 beside
    // a null array.
    copy->data->block.nblocks = src->block.nblocks;
  }
  return copy;
}
