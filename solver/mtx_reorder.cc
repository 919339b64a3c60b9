/* Reordering of a square region towards lower triangular form with a few
 * spike columns: SPK1 on the rows and TSPK1, the same run on the transpose.
 * Only permutations change; one body serves both, with the roles of rows and
 * columns chosen by a flag. The singleton scan takes the first line of
 * count 1 from a heap of positions, and the cross lines' counts are kept
 * by position, so a run costs about its elements unless it tears often. */
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>

#include "solver/mtx.h"
#include "solver/mtx_internal.h"
#include "utilities/print.h"

namespace {

constexpr char kTag[] = "mtx_reorder.cc";

/* One run. "Lines" are rows for SPK1 and columns for TSPK1; "cross lines"
 * are the others. The active region's line range and cross range shrink as
 * lines are assigned to cross lines. */
class Spk1Run {
 public:
  Spk1Run(spk1_ctx *ctx, bool transpose)
      : ctx_(ctx),
        t_(transpose),
        line_(transpose ? ctx->active.col : ctx->active.row),
        cross_(transpose ? ctx->active.row : ctx->active.col),
        base_(line_.low) {}

  void run();

 private:
  int32_t &count(int32_t line) { return ctx_->counts[line - base_]; }
  /* Elements of active cross line x in the active lines. A line leaves the
   * active region only when it has no element in the active cross lines
   * but the one it is assigned to, so these counts never change: they are
   * taken once and follow their cross lines through the swaps. */
  int32_t &cross_count(int32_t x) { return ctx_->cross_counts[x - base_]; }

  /* Remembers a position that holds a line of count 1. The heap holds a
   * position at most once; it may hold positions whose line has changed
   * since, which are passed over when they come to the top. */
  void note_single(int32_t line) {
    if (count(line) != 1 || ctx_->in_singles[line - base_]) return;
    ctx_->in_singles[line - base_] = 1;
    int32_t *heap = ctx_->singles;
    int32_t i = ctx_->nsingles++;
    while (i > 0 && heap[(i - 1) / 2] > line) {
      heap[i] = heap[(i - 1) / 2];
      i = (i - 1) / 2;
    }
    heap[i] = line;
  }
  void pop_single() {
    int32_t *heap = ctx_->singles;
    ctx_->in_singles[heap[0] - base_] = 0;
    int32_t moved = heap[--ctx_->nsingles];
    int32_t n = ctx_->nsingles, i = 0;
    for (;;) {
      int32_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && heap[child + 1] < heap[child]) ++child;
      if (heap[child] >= moved) break;
      heap[i] = heap[child];
      i = child;
    }
    if (n > 0) heap[i] = moved;
  }
  /* The first active line of count 1, or -1. */
  int32_t first_single() {
    while (ctx_->nsingles > 0) {
      int32_t top = ctx_->singles[0];
      if (top >= line_.low && top <= line_.high && count(top) == 1) return top;
      pop_single();
    }
    return -1;
  }
  /* Calls fn(cross position) for the elements of line in the active cross
   * range, in list order. */
  template <typename Fn>
  void walk_line(int32_t line, Fn fn) {
    mtx_coord_t at;
    if (t_) {
      at = {mtx_NONE, line};
      for (mtx_next_in_col(ctx_->mtx, &at, &ctx_->active.row); at.row != mtx_NONE;
           mtx_next_in_col(ctx_->mtx, &at, &ctx_->active.row))
        if (!fn(at.row)) return;
    } else {
      at = {line, mtx_NONE};
      for (mtx_next_in_row(ctx_->mtx, &at, &ctx_->active.col); at.col != mtx_NONE;
           mtx_next_in_row(ctx_->mtx, &at, &ctx_->active.col))
        if (!fn(at.col)) return;
    }
  }
  /* Calls fn(line position) for the elements of cross line x in the active
   * lines. */
  template <typename Fn>
  void walk_cross(int32_t x, Fn fn) {
    mtx_coord_t at;
    if (t_) {
      at = {x, mtx_NONE};
      for (mtx_next_in_row(ctx_->mtx, &at, &ctx_->active.col); at.col != mtx_NONE;
           mtx_next_in_row(ctx_->mtx, &at, &ctx_->active.col))
        fn(at.col);
    } else {
      at = {mtx_NONE, x};
      for (mtx_next_in_col(ctx_->mtx, &at, &ctx_->active.row); at.row != mtx_NONE;
           mtx_next_in_col(ctx_->mtx, &at, &ctx_->active.row))
        fn(at.row);
    }
  }
  void swap_lines(int32_t a, int32_t b) {
    if (a == b) return;
    if (t_)
      mtx_swap_cols(ctx_->mtx, a, b);
    else
      mtx_swap_rows(ctx_->mtx, a, b);
    std::swap(count(a), count(b));
    note_single(a);
    note_single(b);
  }
  void swap_cross(int32_t a, int32_t b) {
    if (t_)
      mtx_swap_rows(ctx_->mtx, a, b);
    else
      mtx_swap_cols(ctx_->mtx, a, b);
    std::swap(cross_count(a), cross_count(b));
  }
  int32_t cross_org(int32_t pos) {
    return t_ ? mtx_org_of_row(ctx_->mtx, pos) : mtx_org_of_col(ctx_->mtx, pos);
  }
  int32_t cross_of_org(int32_t org) {
    return t_ ? mtx_row_of_org(ctx_->mtx, org) : mtx_col_of_org(ctx_->mtx, org);
  }

  /* Puts line at the low end of the lines and cross line x at the low end of
   * the cross lines, both leaving the active region. */
  void assign(int32_t line, int32_t x) {
    swap_lines(line, line_.low);
    swap_cross(x, cross_.low);
    ++line_.low;
    ++cross_.low;
  }
  /* The line leaves the active region at the high end. */
  void drop(int32_t line) {
    swap_lines(line, line_.high);
    --line_.high;
  }
  /* The last torn cross line, back into the active region; -1 for none. */
  int32_t untear() {
    if (cross_.high >= ctx_->high_start) return -1;
    return ++cross_.high;
  }
  /* Removes cross line x from the counts of the active lines. */
  void uncount_cross(int32_t x) {
    walk_cross(x, [&](int32_t line) {
      --count(line);
      note_single(line);
    });
  }

  bool singletons();
  void empty_lines();
  int32_t choose();
  void tear_and_assign(int32_t chosen);

  spk1_ctx *ctx_;
  bool t_;
  mtx_range_t &line_;
  mtx_range_t &cross_;
  int32_t base_;
};

/* 4. Assigns lines of count 1, the first from the low end each time. */
bool Spk1Run::singletons() {
  bool any = false;
  for (int32_t r = first_single(); r >= 0; r = first_single()) {
    pop_single();
    int32_t c = -1;
    walk_line(r, [&](int32_t x) {
      c = x;
      return false;
    });
    assert(c >= 0);
    uncount_cross(c);
    assign(r, c);
    any = true;
  }
  return any;
}

/* 5. Lines of count 0 take an untorn cross line or leave at the high end. */
void Spk1Run::empty_lines() {
  for (int32_t r = line_.low; r <= line_.high; ++r) {
    if (count(r) != 0) continue;
    int32_t c = untear();
    if (c >= 0)
      assign(r, c);
    else
      drop(r);
  }
}

/* 7. Among the lines of smallest count, the first with the largest sum of
 * its cross lines' counts. */
int32_t Spk1Run::choose() {
  spk1_record *cand = ctx_->records;
  int32_t ncand = 0;
  int32_t m = cross_.high - cross_.low + 2;
  for (int32_t r = line_.low; r <= line_.high; ++r) {
    if (count(r) < m) {
      ncand = 0;
      m = count(r);
    }
    if (count(r) == m) cand[ncand++] = {r, m, 0};
  }
  int32_t best = -1;
  long best_sum = -1;
  for (int32_t k = 0; k < ncand; ++k) {
    long sum = 0;
    walk_line(cand[k].first, [&](int32_t x) {
      sum += cross_count(x);
      return true;
    });
    if (sum > best_sum) {
      best_sum = sum;
      best = cand[k].first;
    }
  }
  return best;
}

/* 8, 9. Tears the chosen line's cross lines out of the active region, the
 * largest counts furthest out, then untears the last one torn for it. */
void Spk1Run::tear_and_assign(int32_t chosen) {
  spk1_record *recs = ctx_->records;
  const int32_t capacity = ctx_->high_start - base_ + 1;
  int32_t n = 0;
  walk_line(chosen, [&](int32_t x) {
    /* more elements than cross lines: a line holding one coordinate twice */
    assert(n < capacity);
    if (n >= capacity) return false;
    recs[n] = {cross_org(x), cross_count(x), n};
    ++n;
    return true;
  });
  /* largest count first; among equal counts the later element first, as
   * inserting each in front of the records of no larger count would give
   * (a sort that needs no memory) */
  std::sort(recs, recs + n, [](const spk1_record &a, const spk1_record &b) {
    return a.count != b.count ? a.count > b.count : a.seq > b.seq;
  });
  for (int32_t k = 0; k < n; ++k) {
    int32_t x = cross_of_org(recs[k].first);
    uncount_cross(x);
    swap_cross(x, cross_.high);
    --cross_.high;
  }
  int32_t c = untear();
  if (c >= 0)
    assign(chosen, c);
  else
    drop(chosen);
}

void Spk1Run::run() {
  /* 2. the counts of the active lines, and those of the cross lines */
  for (int32_t r = line_.low; r <= line_.high; ++r) {
    walk_line(r, [&](int32_t x) {
      ++count(r);
      ++cross_count(x);
      return true;
    });
    note_single(r);
  }
  while (true) {
    singletons();
    empty_lines();
    /* 6. nothing left to assign */
    if (line_.high < line_.low || cross_.high < cross_.low) break;
    tear_and_assign(choose());
  }
}

/* 1. Squares the region and runs; 10. frees the work arrays. */
int run_reorder(mtx_matrix_t mtx, const mtx_region_t *region, bool transpose) {
  const int32_t low = std::max(region->row.low, region->col.low);
  const int32_t high = std::min(region->row.high, region->col.high);
  if (high < low) return 0;
  const size_t n = static_cast<size_t>(high - low + 1);
  spk1_ctx ctx;
  ctx.mtx = mtx;
  mtx_make_region(&ctx.active, low, high, low, high);
  ctx.high_start = high;
  /* a small region works on the stack: a system of many small blocks
   * reorders each without touching the heap */
  constexpr size_t kSmall = 32;
  spk1_record small_records[kSmall];
  int32_t small_counts[2 * kSmall];
  int32_t small_singles[kSmall];
  uint8_t small_in_singles[kSmall];
  const bool small = n <= kSmall;
  if (small) {
    ctx.records = small_records;
    ctx.counts = small_counts;
    ctx.singles = small_singles;
    ctx.in_singles = small_in_singles;
    std::fill(small_counts, small_counts + 2 * n, 0);
    std::fill(small_in_singles, small_in_singles + n, uint8_t{0});
  } else {
    ctx.records = static_cast<spk1_record *>(malloc(n * sizeof(spk1_record)));
    /* the counts of both kinds, and the heap of positions of count 1 */
    ctx.counts = static_cast<int32_t *>(calloc(2 * n, sizeof(int32_t)));
    ctx.singles = static_cast<int32_t *>(malloc(n * sizeof(int32_t)));
    ctx.in_singles = static_cast<uint8_t *>(calloc(n, 1));
  }
  ctx.cross_counts = ctx.counts != nullptr ? ctx.counts + n : nullptr;
  ctx.nsingles = 0;
  auto release = [&ctx, small] {
    if (small) return;
    free(ctx.records);
    free(ctx.counts);
    free(ctx.singles);
    free(ctx.in_singles);
  };
  if (ctx.records == nullptr || ctx.counts == nullptr || ctx.singles == nullptr ||
      ctx.in_singles == nullptr) {
    release();
    Tlm_FPrintf(g_error_stream, "ERROR:  (mtx) %s\n",
                transpose ? "tspk1_reorder" : "spk1_reorder");
    Tlm_FPrintf(g_error_stream, "        Insufficient memory.\n");
    return 1;
  }
  Spk1Run(&ctx, transpose).run();
  release();
  return 0;
}

}  // namespace

int spk1_reorder(mtx_matrix_t mtx, const mtx_region_t *region) {
  return run_reorder(mtx, region, false);
}

int tspk1_reorder(mtx_matrix_t mtx, const mtx_region_t *region) {
  return run_reorder(mtx, region, true);
}

int mtx_reorder(mtx_matrix_t mtx, const mtx_region_t *region,
                mtx_reorder_method_t method) {
  if (!check_matrix(mtx, kTag, __LINE__)) {
    Tlm_FPrintf(g_error_stream, "mtx_reorder called with bad matrix\n");
    return 1;
  }
  if (region == mtx_ENTIRE_MATRIX) {
    Tlm_FPrintf(g_error_stream, "mtx_reorder called with mtx_ENTIRE_MATRIX\n");
    return 1;
  }
  if (method != mtx_SPK1 && method != mtx_TSPK1 && method != mtx_NATURAL) {
    Tlm_FPrintf(g_error_stream, "mtx_reorder called with unknown reorder method\n");
    return 1;
  }
  /* An empty square part has nothing to reorder. */
  if (std::min(region->row.high, region->col.high) <
      std::max(region->row.low, region->col.low))
    return 0;
  const int32_t order = mtx->order;
  auto inside = [order](const mtx_range_t &r) {
    return r.low >= 0 && r.high < order && r.low <= r.high;
  };
  if (!inside(region->row) || !inside(region->col)) {
    Tlm_FPrintf(g_error_stream, "mtx_reorder called with bad region\n");
    return 1;
  }
  if (method == mtx_NATURAL) return 0;
  return run_reorder(mtx, region, method == mtx_TSPK1);
}
