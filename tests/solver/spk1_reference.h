// The reorderings in their straightforward form, kept as the reference the
// package's SPK1 and TSPK1 must match position for position: each singleton
// scan starts again at the low end, column counts are taken from the lists
// when needed and the torn lines are sorted by insertion.
#ifndef TLM_TESTS_SOLVER_SPK1_REFERENCE_H
#define TLM_TESTS_SOLVER_SPK1_REFERENCE_H

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "solver/mtx.h"
#include "solver/mtx_internal.h"

namespace tlm_test {

struct ReferenceRecord {
  int32_t first;                /* a position or an original number */
  int32_t count;                /* element count */
  struct ReferenceRecord *next; /* next record, or null */
};

struct ReferenceCtx {
  mtx_matrix_t mtx;                     /* matrix being reordered */
  mtx_region_t active;                  /* the part not yet ordered */
  int32_t high_start;                   /* col high (SPK1) / row high (TSPK1) at start */
  std::vector<ReferenceRecord> records; /* one per column (row) of the square */
  std::vector<int32_t> counts;          /* by position: elements in the active part */
};

class ReferenceSpk1Run {
 public:
  ReferenceSpk1Run(ReferenceCtx *ctx, bool transpose)
      : ctx_(ctx),
        t_(transpose),
        line_(transpose ? ctx->active.col : ctx->active.row),
        cross_(transpose ? ctx->active.row : ctx->active.col),
        base_(line_.low) {}

  void run();

 private:
  int32_t &count(int32_t line) { return ctx_->counts[line - base_]; }

  /* Elements of line in the active cross range. */
  int32_t line_count(int32_t line) {
    return t_ ? mtx_nonzeros_in_col(ctx_->mtx, line, &ctx_->active.row)
              : mtx_nonzeros_in_row(ctx_->mtx, line, &ctx_->active.col);
  }
  /* Elements of cross line x in the active lines. */
  int32_t cross_count(int32_t x) {
    return t_ ? mtx_nonzeros_in_row(ctx_->mtx, x, &ctx_->active.col)
              : mtx_nonzeros_in_col(ctx_->mtx, x, &ctx_->active.row);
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
    if (t_)
      mtx_swap_cols(ctx_->mtx, a, b);
    else
      mtx_swap_rows(ctx_->mtx, a, b);
    std::swap(count(a), count(b));
  }
  void swap_cross(int32_t a, int32_t b) {
    if (t_)
      mtx_swap_rows(ctx_->mtx, a, b);
    else
      mtx_swap_cols(ctx_->mtx, a, b);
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
    walk_cross(x, [&](int32_t line) { --count(line); });
  }

  bool singletons();
  void empty_lines();
  int32_t choose();
  void tear_and_assign(int32_t chosen);

  ReferenceCtx *ctx_;
  bool t_;
  mtx_range_t &line_;
  mtx_range_t &cross_;
  int32_t base_;
};

/* 4. Assigns lines of count 1, scanning from the low end after each. */
inline bool ReferenceSpk1Run::singletons() {
  bool any = false;
  for (int32_t r = line_.low; r <= line_.high;) {
    if (count(r) != 1) {
      ++r;
      continue;
    }
    int32_t c = -1;
    walk_line(r, [&](int32_t x) {
      c = x;
      return false;
    });
    assert(c >= 0);
    uncount_cross(c);
    assign(r, c);
    any = true;
    r = line_.low;
  }
  return any;
}

/* 5. Lines of count 0 take an untorn cross line or leave at the high end. */
inline void ReferenceSpk1Run::empty_lines() {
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
inline int32_t ReferenceSpk1Run::choose() {
  ReferenceRecord *cand = ctx_->records.data();
  int32_t ncand = 0;
  int32_t m = cross_.high - cross_.low + 2;
  for (int32_t r = line_.low; r <= line_.high; ++r) {
    if (count(r) < m) {
      ncand = 0;
      m = count(r);
    }
    if (count(r) == m) cand[ncand++] = {r, m, nullptr};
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
inline void ReferenceSpk1Run::tear_and_assign(int32_t chosen) {
  ReferenceRecord *recs = ctx_->records.data();
  const int32_t capacity = ctx_->high_start - base_ + 1;
  int32_t n = 0;
  ReferenceRecord *head = nullptr;
  walk_line(chosen, [&](int32_t x) {
    /* more elements than cross lines: a line holding one coordinate twice */
    assert(n < capacity);
    if (n >= capacity) return false;
    ReferenceRecord *rec = &recs[n++];
    *rec = {cross_org(x), cross_count(x), nullptr};
    ReferenceRecord **link = &head;
    while (*link != nullptr && (*link)->count > rec->count) link = &(*link)->next;
    rec->next = *link;
    *link = rec;
    return true;
  });
  for (ReferenceRecord *rec = head; rec != nullptr; rec = rec->next) {
    int32_t x = cross_of_org(rec->first);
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

inline void ReferenceSpk1Run::run() {
  /* 2. the counts of the active lines */
  for (int32_t r = line_.low; r <= line_.high; ++r) count(r) = line_count(r);
  while (true) {
    singletons();
    empty_lines();
    /* 6. */
    if (line_.high < line_.low || cross_.high < cross_.low) break;
    tear_and_assign(choose());
  }
}

/* Squares the region and runs SPK1 (TSPK1 when transpose) on it. */
inline void ReferenceReorder(mtx_matrix_t mtx, const mtx_region_t *region,
                             bool transpose) {
  const int32_t low = std::max(region->row.low, region->col.low);
  const int32_t high = std::min(region->row.high, region->col.high);
  if (high < low) return;
  const size_t n = static_cast<size_t>(high - low + 1);
  ReferenceCtx ctx;
  ctx.mtx = mtx;
  mtx_make_region(&ctx.active, low, high, low, high);
  ctx.high_start = high;
  ctx.records.resize(n);
  ctx.counts.assign(n, 0);
  ReferenceSpk1Run(&ctx, transpose).run();
}

}  // namespace tlm_test

#endif
