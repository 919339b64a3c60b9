/* Method 7, the fastest RANKI: the acceptance test and pivot search of the
 * fast method, but rows stay in place while it works. The pivot order is a
 * linked list of columns placed once at the end, and each elimination walks
 * sorted work lists over the row's own entries. Owns g_ba_elimdata, the
 * order and work records shared by every factorisation of the method. */
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "solver/linsolqr_internal.h"
#include "solver/mtx.h"
#include "solver/mtx_internal.h"
#include "utilities/print.h"

struct ba_elimdata g_ba_elimdata = {BA_GUARD_1, nullptr, nullptr, 0, 0, BA_GUARD_2};
int (*g_ba_fail_alloc)(int which) = nullptr;

int ba_reset(int n, mtx_matrix_t mtx, int col_low, int col_high) {
  struct ba_elimdata &g = g_ba_elimdata;
  if (g.guard1 != BA_GUARD_1 || g.guard2 != BA_GUARD_2) {
    Tlm_FPrintf(g_error_stream, "g_ba_elimdata corrupted! Reset may leak memory\n");
    g.order = nullptr;
    g.work = nullptr;
    g.capacity = 0;
    g.count = 0;
    g.guard1 = BA_GUARD_1;
    g.guard2 = BA_GUARD_2;
  }
  if (n <= 0) {
    free(g.order);
    free(g.work);
    g.order = nullptr;
    g.work = nullptr;
    g.capacity = 0;
    g.count = 0;
    return 0;
  }
  if (g.capacity < n) {
    ba_order *o = static_cast<ba_order *>(realloc(g.order, sizeof(ba_order) * n));
    if (o == nullptr) return 1;
    g.order = o;
    ba_work *w = static_cast<ba_work *>(realloc(g.work, sizeof(ba_work) * n));
    if (w == nullptr) return 1;
    g.work = w;
    g.capacity = n;
  }
  g.count = n;
  for (int p = col_low; p <= col_high; ++p) {
    int c = mtx_org_of_col(mtx, p);
    g.order[c].level = BA_NOT_PIVOTED;
    g.work[c].marker = -1;
  }
  return 0;
}

void linsolqr_release_scratch(void) { ba_reset(0, nullptr, 0, -1); }

namespace {

bool not_pivoted(int level) { return level == BA_NOT_PIVOTED || level == BA_DEPENDENT; }

/* One run of the method: the system, the block and the two lists. */
struct ba_run {
  linsolqr_system_t sys;
  mtx_matrix_t f, inv;
  int low, high, last;
  double *w;      /* LU work vector, by original column */
  double *pivots; /* by original column until the end */
  ba_order *ord;
  ba_work *wk;
  mtx_sparse_t *q;
  mtx_range_t block; /* low..high: the columns an elimination touches */
  int e_end, a_end;  /* the two ends of the order list (columns), -1: empty */
  int deps;          /* newest dependent column, -1: none */
  /* work lists of one elimination. S, the pivoted columns, is a max-heap by
   * key in heap[0..heap_n-1]; the columns taken off it are kept, largest
   * key last, in heap[popped..ncols-1], so that they are read back in
   * increasing key order. U, the others, is a stack through next. */
  int *heap;
  int ncols, heap_n, popped, u_top;
};

/* Puts column d with its key on S. */
void s_push(ba_run &b, int d, int key) {
  assert(b.heap_n < b.popped);
  b.wk[d].key = key;
  int i = b.heap_n++;
  while (i > 0) {
    int parent = (i - 1) / 2;
    if (b.wk[b.heap[parent]].key >= key) break;
    b.heap[i] = b.heap[parent];
    i = parent;
  }
  b.heap[i] = d;
}

/* Takes the column of largest key off S (S must not be empty). */
int s_pop(ba_run &b) {
  int top = b.heap[0];
  int moved = b.heap[--b.heap_n];
  int key = b.wk[moved].key;
  int i = 0;
  for (;;) {
    int child = 2 * i + 1;
    if (child >= b.heap_n) break;
    if (child + 1 < b.heap_n && b.wk[b.heap[child + 1]].key > b.wk[b.heap[child]].key)
      ++child;
    if (b.wk[b.heap[child]].key <= key) break;
    b.heap[i] = b.heap[child];
    i = child;
  }
  if (b.heap_n > 0) b.heap[i] = moved;
  b.heap[--b.popped] = top;
  return top;
}

/* Enters column d of the row being eliminated into U or S. */
void enter(ba_run &b, int d, int elevel) {
  b.wk[d].marker = d;
  int level = b.ord[d].level;
  if (not_pivoted(level)) {
    b.wk[d].next = b.u_top;
    b.u_top = d;
  } else {
    s_push(b, d, b.low + elevel - level);
  }
}

/* Writes U's entries above the drop tolerance back into the factors
 * matrix and forgets U. */
void flush_u(ba_run &b, int orgrow) {
  mtx_coord_t at;
  at.row = orgrow;
  for (int d = b.u_top; d >= 0; d = b.wk[d].next) {
    if (std::fabs(b.w[d]) > b.sys->dtol) {
      at.col = d;
      mtx_insert_org_value(b.f, &at, b.w[d]);
    }
    b.wk[d].marker = -1;
  }
  b.u_top = -1;
}

/* The elimination of row r by the rows already pivoted. */
void eliminate(ba_run &b, int r) {
  int orgrow = mtx_org_of_row(b.f, r);
  int elevel = b.ord[b.e_end].level;
  double *w = b.w;
  b.heap_n = 0;
  b.popped = b.ncols;
  b.u_top = -1;
  /* 1. the row's entries into w and the two lists */
  mtx_steal_org_row_sparse(b.f, r, b.q, &b.block);
  for (int k = 0; k < b.q->len; ++k) {
    int d = b.q->idata[k];
    w[d] = b.q->data[k];
    enter(b, d, elevel);
  }
  /* 2. nothing pivoted in the row */
  if (b.heap_n == 0) {
    flush_u(b, orgrow);
    return;
  }
  /* 3. reduce by the pivot rows, the last in the final order first */
  while (b.heap_n > 0) {
    int c = s_pop(b);
    if (w[c] == 0.0) continue;
    int g = b.ord[c].row;
    double x = w[c] / b.pivots[c];
    mtx_org_row_sparse(b.f, mtx_row_of_org(b.f, g), b.q, &b.block, mtx_IGNORE_ZEROES);
    for (int k = 0; k < b.q->len; ++k) {
      int d = b.q->idata[k];
      double v = b.q->data[k];
      if (b.wk[d].marker < 0) {
        w[d] = -x * v;
        enter(b, d, elevel);
      } else {
        w[d] -= x * v;
      }
    }
    w[c] = x;
  }
  /* 4. the multipliers, smallest key first */
  mtx_coord_t at;
  at.row = orgrow;
  for (int i = b.popped; i < b.ncols; ++i) {
    int c = b.heap[i];
    if (w[c] != 0.0) {
      at.col = c;
      mtx_insert_org_value(b.inv, &at, w[c]);
    }
    b.wk[c].marker = -1;
  }
  /* 5. the reduced entries */
  flush_u(b, orgrow);
}

void append_accepted(ba_run &b, int c, int orgrow) {
  b.ord[c].row = orgrow;
  b.ord[c].to_a = -1;
  if (b.a_end < 0) {
    b.ord[c].level = 0;
    b.ord[c].to_e = -1;
    b.e_end = c;
  } else {
    b.ord[c].level = b.ord[b.a_end].level - 1;
    b.ord[c].to_e = b.a_end;
    b.ord[b.a_end].to_a = c;
  }
  b.a_end = c;
}

void append_eliminated(ba_run &b, int c, int orgrow) {
  b.ord[c].row = orgrow;
  b.ord[c].to_e = -1;
  if (b.e_end < 0) {
    b.ord[c].level = 0;
    b.ord[c].to_a = -1;
    b.a_end = c;
  } else {
    b.ord[c].level = b.ord[b.e_end].level + 1;
    b.ord[c].to_a = b.e_end;
    b.ord[b.e_end].to_e = c;
  }
  b.e_end = c;
}

/* A column of a dependent row is about to be pivoted at position r: the
 * column now at r takes its place beside the dependent row, with the row
 * and the pivot value the row found. */
void hand_over_dependent(ba_run &b, int c, int r) {
  int c_new = mtx_org_of_col(b.f, r);
  b.ord[c_new] = b.ord[c];
  b.ord[c_new].level = BA_DEPENDENT;
  b.pivots[c_new] = b.pivots[c];
  if (b.deps == c) {
    b.deps = c_new;
    return;
  }
  for (int d = b.deps; d >= 0; d = b.ord[d].to_e)
    if (b.ord[d].to_e == c) {
      b.ord[d].to_e = c_new;
      return;
    }
  assert(false && "dependent column not on the dependent list");
}

}  // namespace

int rankiba2_factor(linsolqr_system_t sys) {
  ba_run b;
  b.sys = sys;
  b.f = sys->factors;
  b.inv = sys->inverse;
  b.low = sys->rng.low;
  b.high = sys->rng.high;
  b.w = sys->ludata->work;
  b.pivots = sys->ludata->pivots;
  mtx_make_range(&b.block, b.low, b.high);
  int ncols = b.high - b.low + 1;
  b.ncols = ncols > 0 ? ncols : 1;
  /* 1. the sparse row and the heap of S, both as long as the block, kept by
   * the system for the next factorisation */
  if (sys->ba_cap < b.ncols) {
    bool fail = g_ba_fail_alloc != nullptr && g_ba_fail_alloc(1);
    mtx_sparse_t *q = fail ? nullptr : mtx_create_sparse(b.ncols);
    int *heap = fail ? nullptr : static_cast<int *>(malloc(sizeof(int) * b.ncols));
    if (q == nullptr || heap == nullptr) {
      mtx_destroy_sparse(q);
      free(heap);
      Tlm_FPrintf(g_error_stream, "rankiba2_factor: (%s) Insufficient memory (1)\n",
                  "rankiba2");
      return 1;
    }
    mtx_destroy_sparse(sys->ba_row);
    free(sys->ba_heap);
    sys->ba_row = q;
    sys->ba_heap = heap;
    sys->ba_cap = b.ncols;
  }
  b.q = sys->ba_row;
  b.heap = sys->ba_heap;
  /* 2. no pivot yet */
  sys->smallest_pivot = DBL_MAX;
  b.last = b.high;
  /* 3. the work arrays for the region's columns */
  if ((g_ba_fail_alloc != nullptr && g_ba_fail_alloc(2)) ||
      ba_reset(sys->capacity, b.f, sys->reg.col.low, sys->reg.col.high) != 0) {
    Tlm_FPrintf(g_error_stream, "rankiba2_factor: (%s) Insufficient memory (2)\n",
                "rankiba2");
    return 1;
  }
  b.ord = g_ba_elimdata.order;
  b.wk = g_ba_elimdata.work;
  b.e_end = b.a_end = b.deps = -1;
  double pz = sys->pivot_zero, ptol = sys->ptol;
  /* 4. the rows of the block in turn */
  int r = b.low;
  while (r <= b.last) {
    mtx_coord_t nz;
    nz.row = nz.col = r;
    double d = mtx_value(b.f, &nz);
    double a = std::fabs(d);
    mtx_range_t right;
    mtx_make_range(&right, r, b.high);
    nz.col = mtx_NONE;
    /* a. the threshold against the whole row of the block, as in method 3 */
    bool eliminate_row =
        a <= pz || a == 0.0 || ptol * mtx_row_max(b.f, &nz, &b.block, nullptr) > a;
    if (!eliminate_row && r > b.low) {
      mtx_range_t above;
      mtx_make_range(&above, b.low, r - 1);
      nz.row = mtx_NONE;
      nz.col = r;
      mtx_next_in_col(b.f, &nz, &above);
      eliminate_row = nz.row != mtx_NONE;
    }
    if (!eliminate_row) {
      /* b. the diagonal accepted */
      if (a < sys->smallest_pivot) sys->smallest_pivot = a;
      int c = mtx_org_of_col(b.f, r);
      append_accepted(b, c, mtx_org_of_row(b.f, r));
      b.pivots[c] = d;
      ++r;
      continue;
    }
    /* c. the row eliminated against the accepted rows, then a pivot searched right of the
     * diagonal */
    if (b.e_end >= 0) eliminate(b, r);
    double s = d;
    nz.row = r;
    nz.col = mtx_NONE;
    double piv = mtx_get_pivot_col(b.f, &nz, &right, &s, ptol, pz);
    int pc = nz.col;
    if (pc >= 0 && piv > 0.0 && piv >= pz) {
      if (b.ord[mtx_org_of_col(b.f, pc)].level == BA_DEPENDENT)
        hand_over_dependent(b, mtx_org_of_col(b.f, pc), r);
      mtx_swap_cols(b.f, r, pc);
      int c = mtx_org_of_col(b.f, r);
      append_eliminated(b, c, mtx_org_of_row(b.f, r));
      if (piv < sys->smallest_pivot) sys->smallest_pivot = piv;
      b.pivots[c] = s;
      ++r;
    } else {
      mtx_move_diagonal(b.f, r, b.last);
      int c = mtx_org_of_col(b.f, b.last);
      b.ord[c].row = mtx_org_of_row(b.f, b.last);
      b.ord[c].level = BA_DEPENDENT;
      b.ord[c].to_e = b.deps;
      b.deps = c;
      b.pivots[c] = s;
      --b.last;
    }
  }
  /* 5. final placement, from the eliminated end */
  int i = b.low;
  for (int c = b.e_end; c >= 0; c = b.ord[c].to_a, ++i) {
    int orgrow = b.ord[c].row;
    if (mtx_org_of_row(b.f, i) != orgrow)
      mtx_swap_rows(b.f, i, mtx_row_of_org(b.f, orgrow));
    if (mtx_org_of_col(b.f, i) != c) mtx_swap_cols(b.f, i, mtx_col_of_org(b.f, c));
  }
  assert(i == b.last + 1);
  /* 6. pivots by position */
  for (int c = b.e_end; c >= 0; c = b.ord[c].to_a)
    b.w[mtx_row_of_org(b.f, b.ord[c].row)] = b.pivots[c];
  for (int c = b.deps; c >= 0; c = b.ord[c].to_e)
    b.w[mtx_row_of_org(b.f, b.ord[c].row)] = b.pivots[c];
  for (int p = b.low; p <= b.high; ++p) b.pivots[p] = b.w[p];
  /* 7. the pivots stored on the diagonal */
  mtx_coord_t nz;
  for (int p = b.low; p <= b.high; ++p) {
    nz.row = nz.col = p;
    mtx_set_value(b.f, &nz, 0.0);
  }
  sys->rank = b.last - b.low + 1;
  return 0;
}
