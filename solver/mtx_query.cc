/* Read-only side of a matrix: largest and smallest entries, the threshold
 * pivot search, element counts, dense and sparse fetches, sums of squares,
 * dot products, vector additions and norms. Every query walks only the lists
 * it needs, in list order. */
#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstring>

#include "solver/mtx.h"
#include "solver/mtx_internal.h"
#include "utilities/print.h"

namespace {

// Passed with __LINE__ to every scratch vector grab and release below, so each of those calls
// carries its place in this file.
constexpr char kTag[] = "mtx_query.cc";

/* The largest magnitude along a row or column: ties to the smaller position.
 * Once an entry is taken, a NaN passes none of the comparisons and is
 * neither skipped nor taken. */
template <typename Walk>
double largest(Walk walk, int32_t *pos, double *value) {
  double max = 0.0;
  const mtx_element_t *taken = nullptr;
  int32_t taken_pos = INT32_MAX;
  walk([&](const mtx_element_t *elt, int32_t p) {
    double a = std::fabs(elt->value);
    if (a < max) return;
    // The null test lets a first element of value 0.0 be taken, so position -1 means the walk met
    // no element, not that the entries were zero. With -5 at position 7 and then 5 at position 3,
    // the magnitudes tie, the smaller position wins, and the result is 5 at 3.
    if (taken == nullptr || a > max || (a == max && p < taken_pos)) {
      taken = elt;
      taken_pos = p;
      max = a;
    }
  });
  *pos = taken != nullptr ? taken_pos : -1;
  // The signed value goes out here, while the return value is its magnitude; value may be null
  // when the caller needs only the latter.
  if (value != nullptr) *value = taken != nullptr ? taken->value : 0.0;
  return max;
}

/* The smallest magnitude strictly above minimum: ties to the smaller
 * position; 1.0 with position -1 when there is none. */
template <typename Walk>
double smallest(Walk walk, int32_t *pos, double *value, double minimum) {
  // This start value is also a ceiling: an element of larger magnitude returns early and is not
  // taken.
  double min = 1e50;
  const mtx_element_t *taken = nullptr;
  int32_t taken_pos = INT32_MAX;
  walk([&](const mtx_element_t *elt, int32_t p) {
    double a = std::fabs(elt->value);
    if (a > min) return;
    // The test against minimum is strict, so a minimum of 0.0 passes over stored zeros. With 0 at
    // position 2, -2 at 4 and 2 at 1, the zero is dropped, -2 is taken, and then 2 replaces it on
    // the smaller position.
    if ((a < min || (a == min && p < taken_pos)) && a > minimum) {
      taken = elt;
      taken_pos = p;
      min = a;
    }
  });
  // The returned 1.0 is no magnitude from the matrix; callers have to look at the position to tell
  // it from a real entry of size 1.
  if (taken == nullptr) {
    *pos = -1;
    if (value != nullptr) *value = 0.0;
    return 1.0;
  }
  *pos = taken_pos;
  if (value != nullptr) *value = taken->value;
  return min;
}

/* The sparse fetches: stores (value, index(elt, position)) of the elements
 * inside range, skipping zeros when asked. The walk goes on past the
 * capacity; only an element that should be stored and does not fit makes
 * the fetch incomplete (null, len at cap). */
template <typename Walk, typename Index>
mtx_sparse_t *fetch_sparse(Walk walk, mtx_sparse_t *sp, int flag, Index index) {
  int32_t k = 0;
  bool overflow = false;
  walk([&](const mtx_element_t *elt, int32_t p) {
    if (overflow) return;
    // Zeros are dropped before the capacity test, so with mtx_IGNORE_ZEROES a stored zero met
    // after the last slot is filled doesn't make the fetch incomplete. Exactly cap stored elements
    // still count as a complete fetch.
    if (flag == mtx_IGNORE_ZEROES && elt->value == 0.0) return;
    if (k >= sp->cap) {
      overflow = true;
      return;
    }
    sp->data[k] = elt->value;
    sp->idata[k] = index(elt, p);
    ++k;
  });
  // The length is set on overflow too, so after a null return the caller's own sp still holds the
  // first cap elements.
  sp->len = k;
  return overflow ? nullptr : sp;
}

// Common entry check of the sparse fetches. They fill a vector supplied by the caller and do not
// create one, so the mtx_CREATE_SPARSE value is refused here, before fetch_sparse dereferences sp.
bool sparse_args_ok(mtx_matrix_t mtx, int32_t pos, const mtx_sparse_t *sp,
                    const char *name, const char *what) {
  if (pos < 0 || pos >= mtx->order) {
    Tlm_FPrintf(g_error_stream, "ERROR: (%s) %s out of range.\n", name, what);
    return false;
  }
  if (sp == mtx_CREATE_SPARSE) {
    Tlm_FPrintf(g_error_stream, "ERROR: (%s) called with mtx_CREATE_SPARSE.\n", name);
    return false;
  }
  return true;
}

/* Calls fn(sum of squares) for each column (by_cols) or row of a norm
 * region, whose high bounds are exclusive (the whole matrix for null). */
template <typename Fn>
void each_sqr_sum(mtx_matrix_t mtx, const mtx_region_t *region, bool by_cols, Fn fn) {
  mtx_region_t r;
  if (region == mtx_ENTIRE_MATRIX)
    mtx_make_region(&r, 0, mtx->order, 0, mtx->order);
  else
    r = *region;
  const mtx_range_t &lines = by_cols ? r.col : r.row;
  mtx_range_t other = by_cols ? r.row : r.col;
  --other.high;
  for (int32_t k = lines.low; k < lines.high; ++k)
    fn(by_cols ? mtx_sum_sqrs_in_col(mtx, k, &other)
               : mtx_sum_sqrs_in_row(mtx, k, &other));
}

}  // namespace

// coord->row is the input and coord->col the output, set to -1 when no element lies in range. The
// walk finishes before the column is written.
double mtx_row_max(mtx_matrix_t mtx, mtx_coord_t *coord, const mtx_range_t *range,
                   double *value) {
  auto walk = [&](auto fn) { mtx_each_in_row(mtx, coord->row, range, fn); };
  return largest(walk, &coord->col, value);
}

// Mirror of mtx_row_max: coord->col selects the column and coord->row receives the position found.
double mtx_col_max(mtx_matrix_t mtx, mtx_coord_t *coord, const mtx_range_t *range,
                   double *value) {
  auto walk = [&](auto fn) { mtx_each_in_col(mtx, coord->col, range, fn); };
  return largest(walk, &coord->row, value);
}

// Reads coord->row and writes coord->col; a column of -1 marks the case where no element qualifies
// and 1.0 comes back.
double mtx_row_min(mtx_matrix_t mtx, mtx_coord_t *coord, const mtx_range_t *range,
                   double *value, double minimum) {
  auto walk = [&](auto fn) { mtx_each_in_row(mtx, coord->row, range, fn); };
  return smallest(walk, &coord->col, value, minimum);
}

// Reads coord->col and writes coord->row, with the same -1 and 1.0 convention as mtx_row_min.
double mtx_col_min(mtx_matrix_t mtx, mtx_coord_t *coord, const mtx_range_t *range,
                   double *value, double minimum) {
  auto walk = [&](auto fn) { mtx_each_in_col(mtx, coord->col, range, fn); };
  return smallest(walk, &coord->row, value, minimum);
}

// Picks from row coord->row the entry of smallest column position among those large enough: at
// least ptol times the biggest recorded magnitude and at least |atol|. Returns its magnitude and
// sets coord->col; otherwise returns 0.0 with column -1 and leaves *value untouched.
double mtx_get_pivot_col(mtx_matrix_t mtx, mtx_coord_t *coord, const mtx_range_t *range,
                         double *value, double ptol, double atol) {
  /* 1. the range length */
  const int32_t n = range == nullptr ? mtx->order : range->high - range->low + 1;
  if (n <= 0 || coord->row < 0 || coord->row >= mtx->order) {
    coord->col = -1;
    return 0.0;
  }
  /* 2. the three scratch vectors */
  char *mark = static_cast<char *>(
      mtx_grab_scratch_vector(n, __LINE__, kTag, mtx_null_mark(), "null_mark"));
  double *sum = nullptr;
  int32_t *index = nullptr;
  if (mark != nullptr)
    sum = static_cast<double *>(
        mtx_grab_scratch_vector(n, __LINE__, kTag, mtx_null_sum(), "null_sum"));
  if (sum != nullptr)
    index = static_cast<int32_t *>(
        mtx_grab_scratch_vector(n, __LINE__, kTag, mtx_null_index(), "null_index"));
  // Each grab is tried only if the one before succeeded, so a null index covers a failure of any
  // of the three. Only the vectors actually obtained are released.
  if (index == nullptr) {
    Tlm_FPrintf(g_error_stream, "Error: (mtx) mtx_get_pivot_col. Insufficient memory.\n");
    if (mark != nullptr)
      mtx_release_scratch_vector(__LINE__, kTag, mtx_null_mark(), "null_mark");
    if (sum != nullptr)
      mtx_release_scratch_vector(__LINE__, kTag, mtx_null_sum(), "null_sum");
    coord->col = -1;
    return 0.0;
  }
  /* 3. one pass: record the entries that pass the running threshold */
  const double e = std::fabs(atol);
  double threshold = e;
  double biggest = 0.0;
  int32_t k = 0;
  bool stored = false; /* sum[k] holds the magnitude of an entry not recorded */
  mtx_each_in_row(mtx, coord->row, range, [&](const mtx_element_t *elt, int32_t c) {
    /* more entries than the range is long: a row holding one coordinate twice */
    assert(k < n);
    if (k >= n) return;
    double a = std::fabs(elt->value);
    // The magnitude is written before the test, so a rejected entry leaves it in slot k, where the
    // next entry overwrites it.
    sum[k] = a;
    stored = true;
    // The test is strict, so with atol 0 a stored zero is not recorded.
    if (a > threshold) {
      mark[k] = elt->value < 0.0 ? 1 : 0;
      index[k] = c;
      if (a > biggest) {
        biggest = a;
        // Since biggest only grows, the threshold never falls. With ptol 0.1, atol 0 and entries
        // 0.5, 10, 0.8, 2 in list order, it goes from 0 to 0.05 to 1; 0.8 is rejected and the
        // other three are recorded.
        threshold = ptol * a > e ? ptol * a : e;
      }
      ++k;
      stored = false;
    }
  });
  /* 5. the passing entry of smallest column */
  int32_t best = -1;
  // Entries recorded while the threshold was still low must be tested again against its final
  // value. If 0.5, 10 and 2 were recorded at columns 6, 8 and 3 with a final threshold of 1, then
  // 0.5 drops out and 2 wins with column 3.
  for (int32_t j = 0; j < k; ++j)
    if (sum[j] >= threshold && (best < 0 || index[j] < index[best])) best = j;
  double result = 0.0;
  if (best >= 0) {
    coord->col = index[best];
    result = sum[best];
    // sum holds magnitudes only, so the sign comes back from mark.
    if (value != nullptr) *value = mark[best] ? -sum[best] : sum[best];
  } else {
    coord->col = -1;
  }
  /* 4. hand the vectors back zeroed, the last unrecorded magnitude too */
  int32_t used = (stored && k < n) ? k + 1 : k;
  // mark and index were written only below k, but sum may have one more dirty slot. If two entries
  // were recorded and the last one met was rejected, k is 2 and three sums are cleared.
  memset(mark, 0, static_cast<size_t>(k));
  memset(sum, 0, static_cast<size_t>(used) * sizeof(double));
  memset(index, 0, static_cast<size_t>(k) * sizeof(int32_t));
  mtx_release_scratch_vector(__LINE__, kTag, mtx_null_mark(), "null_mark");
  mtx_release_scratch_vector(__LINE__, kTag, mtx_null_sum(), "null_sum");
  mtx_release_scratch_vector(__LINE__, kTag, mtx_null_index(), "null_index");
  return result;
}

// Counts stored elements without looking at their values, so an element holding 0.0 counts too.
int32_t mtx_nonzeros_in_row(mtx_matrix_t mtx, int32_t row, const mtx_range_t *range) {
  int32_t count = 0;
  mtx_each_in_row(mtx, row, range, [&](const mtx_element_t *, int32_t) { ++count; });
  return count;
}

int32_t mtx_nonzeros_in_col(mtx_matrix_t mtx, int32_t col, const mtx_range_t *range) {
  int32_t count = 0;
  mtx_each_in_col(mtx, col, range, [&](const mtx_element_t *, int32_t) { ++count; });
  return count;
}

int32_t mtx_nonzeros_in_region(mtx_matrix_t mtx, const mtx_region_t *region) {
  int32_t count = 0;
  // The whole matrix needs no column test, so the row lists are walked directly. The list heads
  // come from mtx itself, while the row order comes from its master.
  if (region == mtx_ENTIRE_MATRIX) {
    /* every row at a current position below the order */
    const int32_t *row_org = mtx_master(mtx)->perm_row.cur_to_org;
    for (int32_t r = 0; r < mtx->order; ++r)
      for (mtx_element_t *elt = mtx->hdr_row[row_org[r]]; elt != nullptr;
           elt = elt->next_in_row)
        ++count;
    return count;
  }
  // Both bounds are inclusive here, unlike those of the norm regions; a region with low above high
  // counts 0.
  for (int32_t r = region->row.low; r <= region->row.high; ++r)
    count += mtx_nonzeros_in_row(mtx, r, &region->col);
  return count;
}

// Scatters the row into vec by original column number. Only slots of elements met are written, so
// the caller must clear vec beforehand if the other slots matter.
void mtx_org_row_vec(mtx_matrix_t mtx, int32_t row, double *vec,
                     const mtx_range_t *range) {
  mtx_each_in_row(mtx, row, range,
                  [&](const mtx_element_t *elt, int32_t) { vec[elt->col] = elt->value; });
}

void mtx_org_col_vec(mtx_matrix_t mtx, int32_t col, double *vec,
                     const mtx_range_t *range) {
  mtx_each_in_col(mtx, col, range,
                  [&](const mtx_element_t *elt, int32_t) { vec[elt->row] = elt->value; });
}

// Indexed by current column position, so the contents no longer match the matrix positions once
// columns are swapped.
void mtx_cur_row_vec(mtx_matrix_t mtx, int32_t row, double *vec,
                     const mtx_range_t *range) {
  mtx_each_in_row(mtx, row, range,
                  [&](const mtx_element_t *elt, int32_t c) { vec[c] = elt->value; });
}

// Undoes mtx_org_col_vec without touching the whole vector: it zeroes the slots that call filled,
// provided column, range, elements and permutation are the same as then.
void mtx_zero_org_col_vec(mtx_matrix_t mtx, int32_t col, double *vec,
                          const mtx_range_t *range) {
  mtx_each_in_col(mtx, col, range,
                  [&](const mtx_element_t *elt, int32_t) { vec[elt->row] = 0.0; });
}

// idata receives original column numbers, which stay valid when the matrix is permuted later; the
// two fetches below store current positions instead.
mtx_sparse_t *mtx_org_row_sparse(mtx_matrix_t mtx, int32_t row, mtx_sparse_t *sp,
                                 const mtx_range_t *range, int flag) {
  if (!sparse_args_ok(mtx, row, sp, "mtx_org_row_sparse", "Row")) return nullptr;
  auto walk = [&](auto fn) { mtx_each_in_row(mtx, row, range, fn); };
  return fetch_sparse(walk, sp, flag,
                      [](const mtx_element_t *elt, int32_t) { return elt->col; });
}

mtx_sparse_t *mtx_cur_row_sparse(mtx_matrix_t mtx, int32_t row, mtx_sparse_t *sp,
                                 const mtx_range_t *range, int flag) {
  if (!sparse_args_ok(mtx, row, sp, "mtx_cur_row_sparse", "Row")) return nullptr;
  auto walk = [&](auto fn) { mtx_each_in_row(mtx, row, range, fn); };
  return fetch_sparse(walk, sp, flag, [](const mtx_element_t *, int32_t c) { return c; });
}

mtx_sparse_t *mtx_cur_col_sparse(mtx_matrix_t mtx, int32_t col, mtx_sparse_t *sp,
                                 const mtx_range_t *range, int flag) {
  if (!sparse_args_ok(mtx, col, sp, "mtx_cur_col_sparse", "Col")) return nullptr;
  auto walk = [&](auto fn) { mtx_each_in_col(mtx, col, range, fn); };
  return fetch_sparse(walk, sp, flag, [](const mtx_element_t *, int32_t r) { return r; });
}

// Gives 0.0 when the range holds no element. each_sqr_sum builds the norms on this and on the
// column form.
double mtx_sum_sqrs_in_row(mtx_matrix_t mtx, int32_t row, const mtx_range_t *range) {
  double sum = 0.0;
  mtx_each_in_row(mtx, row, range, [&](const mtx_element_t *elt, int32_t) {
    sum += elt->value * elt->value;
  });
  return sum;
}

double mtx_sum_sqrs_in_col(mtx_matrix_t mtx, int32_t col, const mtx_range_t *range) {
  double sum = 0.0;
  mtx_each_in_col(mtx, col, range, [&](const mtx_element_t *elt, int32_t) {
    sum += elt->value * elt->value;
  });
  return sum;
}

double mtx_row_dot_full_org_vec(mtx_matrix_t mtx, int32_t row, const double *vec,
                                const mtx_range_t *range, bool transpose) {
  // A template argument must be a compile-time constant, so the run-time flag selects between two
  // instantiations here.
  return transpose ? mtx_row_dot_org<true>(mtx, row, vec, range)
                   : mtx_row_dot_org<false>(mtx, row, vec, range);
}

double mtx_col_dot_full_org_vec(mtx_matrix_t mtx, int32_t col, const double *vec,
                                const mtx_range_t *range, bool transpose) {
  return transpose ? mtx_col_dot_org<true>(mtx, col, vec, range)
                   : mtx_col_dot_org<false>(mtx, col, vec, range);
}

void mtx_cur_vec_add_row(mtx_matrix_t mtx, double *vec, int32_t row, double factor,
                         const mtx_range_t *range, bool transpose) {
  // The transposed form is refused with a message and vec stays unchanged; there is no return
  // value to tell the caller.
  if (transpose) {
    Tlm_FPrintf(g_error_stream,
                "(mtx) mtx_cur_vec_add_row:   transpose==TRUE not done\n");
    return;
  }
  // Adds onto what vec already holds, at current column positions; slots without an element in the
  // row keep their value.
  mtx_each_in_row(mtx, row, range, [&](const mtx_element_t *elt, int32_t c) {
    vec[c] += factor * elt->value;
  });
}

// Returns the largest column sum itself, with no square root taken. An empty region gives 0.0,
// while a null matrix gives the huge 1e20.
double mtx_max_col_sqr_sum(mtx_matrix_t mtx, const mtx_region_t *region) {
  if (mtx == nullptr) return 1e20;
  double max = 0.0;
  each_sqr_sum(mtx, region, true, [&](double s) { max = std::max(max, s); });
  return max;
}

double mtx_max_row_sqr_sum(mtx_matrix_t mtx, const mtx_region_t *region) {
  if (mtx == nullptr) return 1e20;
  double max = 0.0;
  each_sqr_sum(mtx, region, false, [&](double s) { max = std::max(max, s); });
  return max;
}

// Adds the row sums of squares and takes the root once at the end: a single row holding 3 and 4
// gives 25 and then 5. Going by rows or columns covers the same elements.
double mtx_frobenius_norm(mtx_matrix_t mtx, const mtx_region_t *region) {
  if (mtx == nullptr) return 1e20;
  double sum = 0.0;
  each_sqr_sum(mtx, region, false, [&](double s) { sum += s; });
  return std::sqrt(sum);
}
