/* The RANKI LU family: the set-up every factorisation shares (the factors
 * matrix refilled from the region), methods 1 to 4, the RANKI and fast
 * solves and the two pairs of dependency computations. Method 7's body is
 * in linsolqr_rankiba2.cc. */
#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "solver/linsolqr_internal.h"
#include "solver/mtx.h"
#include "solver/mtx_internal.h"
#include "utilities/print.h"
#include "utilities/timer.h"

namespace {

/* ---- small helpers ---- */

bool spike_in_col(mtx_matrix_t f, int low, int r) {
  if (r <= low) return false;
  mtx_range_t above;
  mtx_make_range(&above, low, r - 1);
  mtx_coord_t nz;
  nz.row = mtx_NONE;
  nz.col = r;
  mtx_next_in_col(f, &nz, &above);
  return nz.row != mtx_NONE;
}

double diag_value(mtx_matrix_t f, int r) {
  mtx_coord_t nz;
  nz.row = r;
  nz.col = r;
  return mtx_value(f, &nz);
}

/* Largest |entry| of row r over columns lo..hi (column and signed value
 * out). */
double row_max(mtx_matrix_t f, int r, int lo, int hi, int *col, double *signed_value) {
  mtx_range_t rng;
  mtx_make_range(&rng, lo, hi);
  mtx_coord_t nz;
  nz.row = r;
  nz.col = mtx_NONE;
  double m = mtx_row_max(f, &nz, &rng, signed_value);
  if (col != nullptr) *col = nz.col;
  return m;
}

/* The pivots array follows mtx_move_diagonal (f, from, to). */
void rotate_pivots(double *pivots, int from, int to) {
  if (from < to)
    std::rotate(pivots + from, pivots + from + 1, pivots + to + 1);
  else if (from > to)
    std::rotate(pivots + to, pivots + from, pivots + from + 1);
}

/* ---- the factors matrix ---- */

/* True when the factors matrix can be refilled in place: same source, same
 * order and capacity, and its permutations can be brought back in line with
 * the source's by restoring the positions the last factorisation moved. */
bool restore_permutations(linsolqr_system_t sys, const mtx_region_t *region) {
  mtx_matrix_t f = sys->factors;
  mtx_matrix_t a = mtx_master(sys->coef);
  const mtx_perm *fp[2] = {&f->perm_row, &f->perm_col};
  const mtx_perm *ap[2] = {&a->perm_row, &a->perm_col};
  int lo = std::max(sys->held.row.low, sys->held.col.low);
  int hi = std::min(sys->held.row.high, sys->held.col.high);
  for (int d = 0; d < 2; ++d) {
    /* the old active block must hold the same originals in both */
    for (int k = lo; k <= hi; ++k) {
      int p = fp[d]->org_to_cur[ap[d]->cur_to_org[k]];
      if (p < lo || p > hi) return false;
    }
  }
  for (int d = 0; d < 2; ++d) {
    mtx_perm *w = d == 0 ? &f->perm_row : &f->perm_col;
    for (int k = lo; k <= hi; ++k) {
      int org = ap[d]->cur_to_org[k];
      w->cur_to_org[k] = org;
      w->org_to_cur[org] = k;
    }
    w->parity = ap[d]->parity;
  }
  /* the new region must see the same originals at every position */
  const mtx_range_t *rr[2] = {&region->row, &region->col};
  for (int d = 0; d < 2; ++d)
    for (int k = rr[d]->low; k <= rr[d]->high; ++k)
      if (fp[d]->cur_to_org[k] != ap[d]->cur_to_org[k]) return false;
  return true;
}

/* Copies every permutation entry of the source into the factors matrix. */
void copy_permutations(linsolqr_system_t sys) {
  mtx_matrix_t f = sys->factors;
  mtx_matrix_t a = mtx_master(sys->coef);
  size_t n = sizeof(int32_t) * (size_t)a->capacity;
  memcpy(f->perm_row.org_to_cur, a->perm_row.org_to_cur, n);
  memcpy(f->perm_row.cur_to_org, a->perm_row.cur_to_org, n);
  memcpy(f->perm_col.org_to_cur, a->perm_col.org_to_cur, n);
  memcpy(f->perm_col.cur_to_org, a->perm_col.cur_to_org, n);
  f->perm_row.parity = a->perm_row.parity;
  f->perm_col.parity = a->perm_col.parity;
}

/* What a refill of the factors matrix ends with. */
enum RefillResult { kRefilled, kRefillNoMemory, kRefillNonFinite };

/* Copies the source's elements in the region into the (empty within the
 * region) factors matrix in the order a fresh copy makes: original rows
 * increasing, each row's list in order, linked at the heads. Stops at the
 * first entry that is NaN or infinite (kRefillNonFinite, its original
 * coordinate in *bad), which no method can pivot on or solve with. */
RefillResult refill_elements(linsolqr_system_t sys, const mtx_region_t *region,
                             mtx_coord_t *bad) {
  mtx_matrix_t a = sys->coef;
  mtx_matrix_t am = mtx_master(a);
  int nrows = region->row.high - region->row.low + 1;
  if (nrows <= 0 || region->col.high < region->col.low) return kRefilled;
  /* the rows of a small block sort on the stack */
  int32_t few[64];
  int32_t *rows =
      nrows <= 64 ? few : static_cast<int32_t *>(malloc(sizeof(int32_t) * nrows));
  if (rows == nullptr) return kRefillNoMemory;
  for (int k = 0; k < nrows; ++k) rows[k] = am->perm_row.cur_to_org[region->row.low + k];
  std::sort(rows, rows + nrows);
  const int32_t *colcur = am->perm_col.org_to_cur;
  RefillResult result = kRefilled;
  mtx_coord_t at;
  for (int k = 0; k < nrows && result == kRefilled; ++k) {
    at.row = rows[k];
    for (mtx_element_t *e = a->hdr_row[rows[k]]; e != nullptr; e = e->next_in_row) {
      int c = colcur[e->col];
      if (c < region->col.low || c > region->col.high) continue;
      at.col = e->col;
      if (!std::isfinite(e->value)) {
        *bad = at;
        result = kRefillNonFinite;
        break;
      }
      mtx_insert_org_value(sys->factors, &at, e->value);
    }
  }
  if (rows != few) free(rows);
  return result;
}

/* Forgets the factors and inverse matrices. */
void drop_factors(linsolqr_system_t sys) {
  if (sys->inverse != nullptr) mtx_destroy(sys->inverse);
  sys->inverse = nullptr;
  if (sys->factors != nullptr) mtx_destroy(sys->factors);
  sys->factors = nullptr;
  sys->copied_from = nullptr;
}

/* Makes the factors matrix hold the coefficient matrix's elements in the
 * region, with its permutations, and the inverse matrix empty (made when
 * want_inverse, dropped otherwise). Work follows the region whenever the
 * factors matrix can be kept. A region holding a non-finite entry leaves
 * no factors matrix at all, so that nothing is solved with a partial one. */
RefillResult prepare_factors(linsolqr_system_t sys, const mtx_region_t *region,
                             bool want_inverse, mtx_coord_t *bad) {
  mtx_matrix_t a = sys->coef;
  /* the source was checked when the factorisation began */
  bool keep = sys->factors != nullptr && sys->copied_from == a &&
              sys->factors->order == a->order && sys->factors->capacity == a->capacity;
  if (keep) {
    /* a region of at least half the matrix is cleared at once (the inverse
     * slave with it); a smaller one element by element */
    if (2 * (sys->held.row.high - sys->held.row.low + 1) >= a->order) {
      mtx_clear_region(sys->factors, mtx_ENTIRE_MATRIX);
    } else {
      mtx_clear_region(sys->factors, &sys->held);
      if (sys->inverse != nullptr) mtx_clear_region(sys->inverse, &sys->held);
    }
    if (!restore_permutations(sys, region)) copy_permutations(sys);
  } else {
    drop_factors(sys);
    /* the permutations and an empty matrix; the elements follow below */
    sys->factors = mtx_copy_with_options(a, false, false, region, 0.0);
    if (sys->factors == nullptr) return kRefillNoMemory;
    sys->copied_from = a;
  }
  RefillResult refill = refill_elements(sys, region, bad);
  if (refill != kRefilled) {
    drop_factors(sys);
    return refill;
  }
  sys->held = *region;
  if (want_inverse && sys->inverse == nullptr) {
    sys->inverse = mtx_create_slave(sys->factors);
    if (sys->inverse == nullptr) return kRefillNoMemory;
  } else if (!want_inverse && sys->inverse != nullptr) {
    mtx_destroy(sys->inverse);
    sys->inverse = nullptr;
  }
  return kRefilled;
}

/* Grows every solution vector to the coefficient matrix's capacity (new
 * entries zero) and raises the system's capacity. 0, or 1 when memory runs
 * out. */
int apply_capacity_rule(linsolqr_system_t sys) {
  int cap = sys->coef->capacity;
  if (sys->capacity >= cap) return 0;
  for (linsolqr_rhs_t *r = sys->rl; r != nullptr; r = r->next) {
    double *s = static_cast<double *>(realloc(r->solution, sizeof(double) * cap));
    if (s == nullptr) return 1;
    int from = r->solution == nullptr ? 0 : sys->capacity;
    memset(s + from, 0, sizeof(double) * (cap - from));
    r->solution = s;
  }
  sys->capacity = cap;
  return 0;
}

bool region_inside(const mtx_region_t *reg, int order) {
  auto ok = [order](const mtx_range_t &r) {
    return r.high < r.low || (r.low >= 0 && r.high < order);
  };
  return ok(reg->row) && ok(reg->col);
}

/* Steps 1 to 7 of every factorisation; 0 when the method may run. */
int factor_setup(linsolqr_system_t sys, const mtx_region_t *region, bool fast) {
  if (sys->coef == nullptr) {
    insure_lu_capacity(sys);
    return 1;
  }
  if (!region_inside(region, mtx_order(sys->coef))) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (linsolqr) linsolqr_factor\n");
    Tlm_FPrintf(g_error_stream, "        Region outside the matrix.\n");
    return 1;
  }
  linsolqr_active_range(sys, region);
  mtx_coord_t bad;
  switch (prepare_factors(sys, region, fast, &bad)) {
    case kRefilled:
      break;
    case kRefillNoMemory:
      Tlm_FPrintf(g_error_stream, "ERROR:  (linsolqr) linsolqr_factor\n");
      Tlm_FPrintf(g_error_stream, "        Insufficient memory.\n");
      return 1;
    case kRefillNonFinite:
      sys->rank = -1;
      Tlm_FPrintf(g_error_stream, "ERROR:  (linsolqr) linsolqr_factor\n");
      Tlm_FPrintf(g_error_stream,
                  "        Non-finite entry at original row %d, column %d.\n",
                  (int)bad.row, (int)bad.col);
      return 1;
  }
  sys->rank = -1;
  sys->smallest_pivot = DBL_MAX;
  for (linsolqr_rhs_t *r = sys->rl; r != nullptr; r = r->next) r->solved = 0;
  if (apply_capacity_rule(sys) != 0 || insure_lu_capacity(sys) != 0) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (linsolqr) linsolqr_factor\n");
    Tlm_FPrintf(g_error_stream, "        Insufficient memory.\n");
    return 1;
  }
  return 0;
}

/* ---- eliminations ---- */

/* RANKI elimination of row r (methods 1 and 2): the row's part left of the
 * diagonal becomes its multipliers. */
void ranki_eliminate(linsolqr_system_t sys, int r) {
  mtx_matrix_t f = sys->factors;
  int low = sys->rng.low, high = sys->rng.high;
  double *w = sys->ludata->work;
  double *pivots = sys->ludata->pivots;
  if (r <= low) return;
  mtx_range_t left, right, inner;
  mtx_make_range(&left, low, r - 1);
  mtx_make_range(&right, r, high);
  /* 1. the row's entries left of the diagonal into w */
  for (int k = low; k < r; ++k) w[k] = 0.0;
  mtx_cur_row_vec(f, r, w, &left);
  mtx_clear_row(f, r, &left);
  /* 2.-4. reduce by the rows above, last first */
  mtx_add_row_series_init(f, r, true);
  for (int k = r - 1; k >= low; --k) {
    if (w[k] == 0.0) continue;
    double x = w[k] / pivots[k];
    w[k] = x;
    if (k > low) {
      mtx_make_range(&inner, low, k - 1);
      mtx_cur_vec_add_row(f, w, k, -x, &inner, false);
    }
    mtx_add_row_series(k, -x, &right);
  }
  mtx_add_row_series_init(f, mtx_NONE, true);
  /* 5. the multipliers */
  mtx_fill_cur_row_vec(f, r, w, &left);
}

/* Fast elimination of row r (methods 3 and 4) over columns low..high only:
 * multipliers go to the inverse matrix, reduced entries above the drop
 * tolerance back to the factors matrix. w is zero over low..high before and
 * after. */
void fast_eliminate(linsolqr_system_t sys, int r) {
  mtx_matrix_t f = sys->factors;
  int low = sys->rng.low, high = sys->rng.high;
  double *w = sys->ludata->work;
  double *pivots = sys->ludata->pivots;
  mtx_range_t block;
  mtx_make_range(&block, low, high);
  /* 1. the row taken into the dense work vector */
  mtx_steal_cur_row_vec(f, r, w, &block);
  /* 2. the entries left of the diagonal eliminated against the accepted rows, last first
   */
  for (int k = r - 1; k >= low; --k) {
    if (w[k] == 0.0) continue;
    double x = w[k] / pivots[k];
    mtx_cur_vec_add_row(f, w, k, -x, &block, false);
    w[k] = x;
  }
  /* 3. the multipliers into the inverse matrix */
  mtx_coord_t nz;
  nz.row = r;
  for (int i = low; i < r; ++i) {
    if (w[i] != 0.0) {
      nz.col = i;
      mtx_insert_value(sys->inverse, &nz, w[i]);
    }
    w[i] = 0.0;
  }
  /* 4. the rest of the row written back, small entries dropped */
  for (int j = high; j >= r; --j) {
    if (std::fabs(w[j]) > sys->dtol) {
      nz.col = j;
      mtx_insert_value(f, &nz, w[j]);
    }
    w[j] = 0.0;
  }
}

/* ---- the row loops of methods 1 to 4 ---- */

/* Methods 1 and 3: diagonal first, without row interchanges. */
void factor_diagonal_first(linsolqr_system_t sys, bool fast) {
  mtx_matrix_t f = sys->factors;
  int low = sys->rng.low, high = sys->rng.high;
  double *pivots = sys->ludata->pivots;
  double pz = sys->pivot_zero, ptol = sys->ptol;
  int last = high;
  int r = low;
  while (r <= last) {
    /* 1.-2. the diagonal must pass the threshold against the whole row of
     * the block: the forward pass uses the row's entries left of it too */
    pivots[r] = diag_value(f, r);
    double a = std::fabs(pivots[r]);
    bool eliminate = a <= pz || a == 0.0 ||
                     ptol * row_max(f, r, low, high, nullptr, nullptr) > a ||
                     spike_in_col(f, low, r);
    if (!eliminate) {
      /* 3. the diagonal accepted */
      if (a < sys->smallest_pivot) sys->smallest_pivot = a;
      ++r;
      continue;
    }
    /* 4. the row eliminated */
    double m;
    int col;
    if (fast) {
      fast_eliminate(sys, r);
      mtx_range_t rng;
      mtx_make_range(&rng, r, high);
      mtx_coord_t nz;
      nz.row = r;
      nz.col = mtx_NONE;
      m = mtx_get_pivot_col(f, &nz, &rng, &pivots[r], ptol, pz);
      col = nz.col;
    } else {
      ranki_eliminate(sys, r);
      m = row_max(f, r, r, high, &col, &pivots[r]);
    }
    /* a candidate of magnitude 0.0 or none at all is never a pivot */
    bool dependent = col < 0 || m == 0.0 || (fast ? m < pz : m <= pz);
    if (dependent) {
      mtx_move_diagonal(f, r, last);
      rotate_pivots(pivots, r, last);
      --last;
    } else {
      mtx_swap_cols(f, r, col);
      mtx_move_diagonal(f, r, low);
      rotate_pivots(pivots, r, low);
      if (m < sys->smallest_pivot) sys->smallest_pivot = m;
      ++r;
    }
  }
  sys->rank = last - low + 1;
}

/* Methods 2 and 4: with row interchanges on the column's largest entry. */
void factor_with_row_pivoting(linsolqr_system_t sys, bool fast) {
  mtx_matrix_t f = sys->factors;
  int low = sys->rng.low, high = sys->rng.high;
  double *pivots = sys->ludata->pivots;
  double pz = sys->pivot_zero, ptol = sys->ptol;
  int last = high;
  int r = low;
  while (r <= last) {
    pivots[r] = diag_value(f, r);
    double a = std::fabs(pivots[r]);
    /* 2. the largest entry of column r over rows r..last */
    mtx_range_t down;
    mtx_make_range(&down, r, last);
    mtx_coord_t nz;
    nz.col = r;
    nz.row = mtx_NONE;
    double c;
    double cabs = mtx_col_max(f, &nz, &down, &c);
    int k = nz.row;
    bool eliminate = spike_in_col(f, low, r) || cabs < pz || cabs == 0.0 || k < 0;
    if (!eliminate) {
      /* 3. a row interchange when the column's largest entry beats the diagonal */
      if (a < pz || a == 0.0 || ptol * cabs > a) {
        mtx_swap_rows(f, r, k);
        pivots[r] = c;
        a = cabs;
      }
      if (a < sys->smallest_pivot) sys->smallest_pivot = a;
      ++r;
      continue;
    }
    /* 4. no pivot in the column: the row eliminated */
    if (fast)
      fast_eliminate(sys, r);
    else
      ranki_eliminate(sys, r);
    int col;
    double m = row_max(f, r, r, high, &col, &pivots[r]);
    if (col < 0 || m == 0.0 || m < pz) {
      mtx_move_diagonal(f, r, last);
      rotate_pivots(pivots, r, last);
      --last;
    } else {
      mtx_swap_cols(f, r, col);
      mtx_move_diagonal(f, r, low);
      rotate_pivots(pivots, r, low);
      if (m < sys->smallest_pivot) sys->smallest_pivot = m;
      ++r;
    }
  }
  sys->rank = last - low + 1;
}

/* The fast methods keep the pivots only in the pivots array. */
void zero_diagonal(linsolqr_system_t sys) {
  mtx_coord_t nz;
  for (int p = sys->rng.low; p <= sys->rng.high; ++p) {
    nz.row = nz.col = p;
    mtx_set_value(sys->factors, &nz, 0.0);
  }
}

bool method_is(linsolqr_system_t sys, int a, int b, int c = -1) {
  return sys->fmethod == a || sys->fmethod == b || sys->fmethod == c;
}

/* ---- solves ---- */

/* The copy of the rhs and the zero pass together: the entries the previous
 * solve left nonzero are cleared, then the rhs entries of the pivoted block
 * are copied in. Every other entry stays 0.0, which is what the full copy
 * followed by the zero pass leaves the passes to read. 0, or 1 when memory
 * runs out. */
int load_rhs(linsolqr_system_t sys, linsolqr_rhs_t *rec) {
  double *v = rec->solution;
  int rank = sys->rank > 0 ? sys->rank : 0;
  if (rank > rec->touched_cap) {
    int *t = static_cast<int *>(realloc(rec->touched, sizeof(int) * rank));
    if (t == nullptr) return 1;
    rec->touched = t;
    rec->touched_cap = rank;
  }
  mtx_matrix_t fm = mtx_master(sys->factors);
  const int32_t *orgs =
      (rec->transpose ? fm->perm_col.cur_to_org : fm->perm_row.cur_to_org) + sys->rng.low;
  int *touched = rec->touched;
  /* A solve after another one of the same factorization touches the same
   * entries, which the copy below overwrites: only a different list needs
   * its old entries cleared. */
  bool same = rec->ntouched == rank;
  for (int t = 0; same && t < rank; ++t) same = touched[t] == orgs[t];
  if (!same) {
    for (int t = 0; t < rec->ntouched; ++t) v[touched[t]] = 0.0;
    for (int t = 0; t < rank; ++t) touched[t] = orgs[t];
    rec->ntouched = rank;
  }
  const double *rhs = rec->rhs;
  for (int t = 0; t < rank; ++t) v[orgs[t]] = rhs[orgs[t]];
  return 0;
}

/* Backward or forward pass p over the pivoted block, skipping positions
 * while every entry met so far is zero. step(p, idx) updates the entry. */
template <typename Step>
void pass(int from, int to, const int32_t *org, double *v, Step step) {
  int dir = from <= to ? 1 : -1;
  bool seen = false;
  for (int p = from; p != to + dir; p += dir) {
    int i = org[p];
    if (!seen && v[i] == 0.0) continue;
    seen = true;
    step(p, i);
  }
}

/* The entry index at each position: original rows (normal) or columns
 * (transposed) of the factors matrix. */
const int32_t *position_index(linsolqr_system_t sys, bool transpose) {
  mtx_matrix_t fm = mtx_master(sys->factors);
  return transpose ? fm->perm_col.cur_to_org : fm->perm_row.cur_to_org;
}

/* The two RANKI passes on v (by position through idx), normal or
 * transposed; first and second select the passes to run. */
void ranki_passes(linsolqr_system_t sys, double *v, bool transpose, bool first,
                  bool second) {
  mtx_matrix_t f = sys->factors;
  const double *pivots = sys->ludata->pivots;
  int low = sys->rng.low, end = sys->rng.low + sys->rank - 1;
  if (end < low) return;
  const int32_t *idx = position_index(sys, transpose);
  mtx_range_t rng;
  if (!transpose) {
    if (first)
      pass(end, low, idx, v, [&](int p, int i) {
        if (p == end) return;
        mtx_make_range(&rng, p + 1, end);
        v[i] -= mtx_row_dot_full_org_vec(f, p, v, &rng, true);
      });
    if (second)
      pass(low, end, idx, v, [&](int p, int i) {
        mtx_make_range(&rng, low, p - 1);
        v[i] = (v[i] - mtx_row_dot_full_org_vec(f, p, v, &rng, true)) / pivots[p];
      });
  } else {
    if (first)
      pass(end, low, idx, v, [&](int p, int i) {
        mtx_make_range(&rng, p + 1, end);
        v[i] = (v[i] - mtx_col_dot_full_org_vec(f, p, v, &rng, true)) / pivots[p];
      });
    if (second)
      pass(low, end, idx, v, [&](int p, int i) {
        if (p == low) return;
        mtx_make_range(&rng, low, p - 1);
        v[i] -= mtx_col_dot_full_org_vec(f, p, v, &rng, true);
      });
  }
}

/* The two fast passes (whole rows and columns), normal or transposed. */
void fast_passes(linsolqr_system_t sys, double *v, bool transpose, bool first,
                 bool second) {
  mtx_matrix_t f = sys->factors, inv = sys->inverse;
  const double *pivots = sys->ludata->pivots;
  int low = sys->rng.low, end = sys->rng.low + sys->rank - 1;
  if (end < low) return;
  const int32_t *idx = position_index(sys, transpose);
  if (!transpose) {
    if (first)
      pass(end, low, idx, v,
           [&](int p, int i) { v[i] -= mtx_row_dot_org<true>(inv, p, v, nullptr); });
    if (second)
      pass(low, end, idx, v, [&](int p, int i) {
        v[i] = (v[i] - mtx_row_dot_org<true>(f, p, v, nullptr)) / pivots[p];
      });
  } else {
    if (first)
      pass(end, low, idx, v, [&](int p, int i) {
        v[i] = (v[i] - mtx_col_dot_org<true>(f, p, v, nullptr)) / pivots[p];
      });
    if (second)
      pass(low, end, idx, v,
           [&](int p, int i) { v[i] -= mtx_col_dot_org<true>(inv, p, v, nullptr); });
  }
}

/* ---- dependencies ---- */

/* Zeroes the work vector at every index the dependency passes may read:
 * the originals (columns when by_col, else rows) at positions spanning the
 * region both ways. */
void clear_work(linsolqr_system_t sys, bool by_col) {
  mtx_matrix_t fm = mtx_master(sys->factors);
  const int32_t *org = by_col ? fm->perm_col.cur_to_org : fm->perm_row.cur_to_org;
  int lo = std::min(sys->reg.row.low, sys->reg.col.low);
  int hi = std::max(sys->reg.row.high, sys->reg.col.high);
  for (int p = lo; p <= hi; ++p) sys->ludata->work[org[p]] = 0.0;
}

/* w[original column] += value for every element of row q. */
void add_row_by_org_col(mtx_matrix_t m, int q, double *w) {
  mtx_coord_t nz;
  nz.row = q;
  nz.col = mtx_NONE;
  for (double v = mtx_next_in_row(m, &nz, nullptr); nz.col != mtx_NONE;
       v = mtx_next_in_row(m, &nz, nullptr))
    w[mtx_org_of_col(m, nz.col)] += v;
}

/* Row dependencies: for each unpivoted row q of the region, its
 * coefficients on the pivoted rows, stored in row q at the pivoted columns.
 * With fast the multipliers of an eliminated row are in the inverse matrix
 * and join after the first pass, which they do not belong to. */
void row_dependencies(linsolqr_system_t sys, bool fast) {
  sys->rowdeps = 1;
  int low = sys->rng.low, high = sys->rng.high, rank = sys->rank;
  const mtx_region_t &reg = sys->reg;
  if (rank <= 0 || (reg.row.low == low && low + rank == reg.row.high + 1)) return;
  mtx_matrix_t f = sys->factors;
  double *w = sys->ludata->work;
  mtx_range_t piv;
  mtx_make_range(&piv, low, low + rank - 1);
  mtx_matrix_t fm = mtx_master(f);
  const int32_t *ocol = fm->perm_col.cur_to_org;
  for (int q = reg.row.low; q <= reg.row.high; ++q) {
    if (q == low) {
      q = low + rank - 1;
      continue;
    }
    clear_work(sys, true);
    mtx_org_row_vec(f, q, w, &piv);
    bool outside = q < low + rank || q > high;
    if (fast) {
      fast_passes(sys, w, true, true, false);
      if (!outside) add_row_by_org_col(sys->inverse, q, w);
      fast_passes(sys, w, true, false, true);
    } else {
      ranki_passes(sys, w, true, outside, true);
    }
    mtx_clear_row(f, q, &piv);
    mtx_coord_t nz;
    nz.row = q;
    for (int s = low; s < low + rank; ++s) {
      double x = w[ocol[s]];
      if (x != 0.0) {
        nz.col = s;
        mtx_insert_value(f, &nz, x);
      }
    }
  }
  clear_work(sys, true);
}

/* Column dependencies, the twin over columns: the coefficients of column q
 * on the pivoted columns, stored in column q at the pivoted rows. */
void col_dependencies(linsolqr_system_t sys, bool fast) {
  sys->coldeps = 1;
  int low = sys->rng.low, high = sys->rng.high, rank = sys->rank;
  const mtx_region_t &reg = sys->reg;
  if (rank <= 0 || (reg.col.low == low && low + rank == reg.col.high + 1)) return;
  mtx_matrix_t f = sys->factors;
  double *w = sys->ludata->work;
  mtx_range_t piv;
  mtx_make_range(&piv, low, low + rank - 1);
  mtx_matrix_t fm = mtx_master(f);
  const int32_t *orow = fm->perm_row.cur_to_org;
  for (int q = reg.col.low; q <= reg.col.high; ++q) {
    if (q == low) {
      q = low + rank - 1;
      continue;
    }
    clear_work(sys, false);
    mtx_org_col_vec(f, q, w, &piv);
    bool outside = q < low + rank || q > high;
    if (fast)
      fast_passes(sys, w, false, outside, true);
    else
      ranki_passes(sys, w, false, outside, true);
    mtx_clear_col(f, q, &piv);
    mtx_coord_t nz;
    nz.col = q;
    for (int s = low; s < low + rank; ++s) {
      double x = w[orow[s]];
      if (x != 0.0) {
        nz.row = s;
        mtx_insert_value(f, &nz, x);
      }
    }
  }
  clear_work(sys, false);
}

}  // namespace

/* ---- entry points ---- */

int insure_lu_capacity(linsolqr_system_t sys) {
  if (sys == nullptr || sys->coef == nullptr || sys->ludata == nullptr) {
    Tlm_FPrintf(g_error_stream, "linsolqr: insure_lu_capacity called with NULL pointer");
    return 1;
  }
  linsolqr_lu_data_t *lu = sys->ludata;
  int cap = mtx_capacity(sys->coef);
  if (lu->capacity >= cap) return 0;
  double *p = static_cast<double *>(realloc(lu->pivots, sizeof(double) * cap));
  if (p == nullptr) return 1;
  lu->pivots = p;
  double *w = static_cast<double *>(realloc(lu->work, sizeof(double) * cap));
  if (w == nullptr) return 1;
  lu->work = w;
  lu->capacity = cap;
  return 0;
}

int ranki_factor(linsolqr_system_t sys, mtx_region_t *region) {
  if (sys->factored) return 0;
  if (!method_is(sys, linsolqr_fm_ranki, linsolqr_fm_ranki_row) || sys->ludata == nullptr)
    return 1;
  if (factor_setup(sys, region, false) != 0) return 1;
  if (sys->fmethod == linsolqr_fm_ranki)
    factor_diagonal_first(sys, false);
  else
    factor_with_row_pivoting(sys, false);
  sys->factored = 1;
  sys->ever_factored = 1;
  return 0;
}

int fast_ranki_factor(linsolqr_system_t sys, mtx_region_t *region) {
  if (sys->factored) return 0;
  if (!method_is(sys, linsolqr_fm_fast_ranki, linsolqr_fm_fast_ranki_row,
                 linsolqr_fm_mr_ranki) ||
      sys->ludata == nullptr)
    return 1;
  if (factor_setup(sys, region, true) != 0) return 1;
  /* the clock is read only for the timing line: a read costs about as much
   * as factoring a small block */
  double start = g_linsolqr_timing ? tm_cpu_seconds() : 0.0;
  if (sys->fmethod == linsolqr_fm_mr_ranki) {
    if (rankiba2_factor(sys) != 0) return 1;
  } else {
    /* the elimination expects a zero work vector over the block */
    for (int p = sys->rng.low; p <= sys->rng.high; ++p) sys->ludata->work[p] = 0.0;
    if (sys->fmethod == linsolqr_fm_fast_ranki)
      factor_diagonal_first(sys, true);
    else
      factor_with_row_pivoting(sys, true);
    zero_diagonal(sys);
  }
  sys->factored = 1;
  sys->ever_factored = 1;
  if (g_linsolqr_timing) {
    int n = mtx_nonzeros_in_region(sys->coef, region);
    /* the inverse matrix holds elements only inside the active block */
    int fill = mtx_nonzeros_in_region(sys->factors, region) +
               mtx_nonzeros_in_region(sys->inverse, region);
    Tlm_FPrintf(g_error_stream, "A-NNZ: %d Factor time: %f Fill %g\n", n,
                tm_cpu_seconds() - start, n > 0 ? (double)fill / n : 0.0);
  }
  return 0;
}

int ranki_solve(linsolqr_system_t sys, linsolqr_rhs_t *rec) {
  if (load_rhs(sys, rec) != 0) return 1;
  ranki_passes(sys, rec->solution, rec->transpose, true, true);
  return 0;
}

int fast_ranki_solve(linsolqr_system_t sys, linsolqr_rhs_t *rec) {
  if (load_rhs(sys, rec) != 0) return 1;
  fast_passes(sys, rec->solution, rec->transpose, true, true);
  return 0;
}

void ranki_calc_row_dependencies(linsolqr_system_t sys) { row_dependencies(sys, false); }
void ranki_calc_col_dependencies(linsolqr_system_t sys) { col_dependencies(sys, false); }
void fast_ranki_calc_row_dependencies(linsolqr_system_t sys) {
  row_dependencies(sys, true);
}
void fast_ranki_calc_col_dependencies(linsolqr_system_t sys) {
  col_dependencies(sys, true);
}
