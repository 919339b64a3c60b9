// Sparse matrix kernels on large Jacobian-like patterns: copying one block
// of a large matrix (the work should follow the block, not the order), the
// output assignment with the partition, SPK1 and TSPK1 on blocks of several
// shapes, and the pivot search with the row add series that an elimination
// runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "solver/mtx.h"

namespace {

// A block lower triangular pattern of order n: diagonal blocks of size b,
// each with a full diagonal and a few couplings inside the block, plus a
// few elements into the previous block; rows and columns shuffled when
// asked.
mtx_matrix_t Jacobian(int32_t n, int32_t b, uint32_t seed, bool shuffle) {
  std::mt19937 rng(seed);
  mtx_matrix_t m = mtx_create();
  mtx_set_order(m, n);
  for (int32_t r = 0; r < n; ++r) {
    const int32_t start = r - r % b;
    mtx_coord_t at = {r, r};
    mtx_set_value(m, &at, 4.0);
    for (int k = 0; k < 3; ++k) {
      at.col = start + static_cast<int32_t>(rng() % b);
      mtx_set_value(m, &at, -1.0);
    }
    if (start > 0) {
      at.col = start - 1 - static_cast<int32_t>(rng() % b);
      mtx_set_value(m, &at, 0.5);
    }
  }
  for (int32_t k = 0; shuffle && k < n; ++k) {
    mtx_swap_rows(m, k, static_cast<int32_t>(rng() % n));
    mtx_swap_cols(m, k, static_cast<int32_t>(rng() % n));
  }
  return m;
}

void BM_CopyOneBlock(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int32_t b = 1000;
  mtx_matrix_t m = Jacobian(n, b, 1, false);
  mtx_output_assign(m, n, n);
  mtx_partition(m);
  /* the largest block */
  mtx_region_t reg, blk;
  mtx_get_block(m, 0, &reg);
  for (int32_t k = 1; k < mtx_number_of_blocks(m); ++k) {
    mtx_get_block(m, k, &blk);
    if (blk.row.high - blk.row.low > reg.row.high - reg.row.low) reg = blk;
  }
  for (auto _ : state) {
    mtx_matrix_t copy = mtx_copy_with_options(m, false, true, &reg, 0.0);
    benchmark::DoNotOptimize(copy);
    mtx_destroy(copy);
  }
  state.counters["block_rows"] = reg.row.high - reg.row.low + 1;
  mtx_destroy(m);
}
BENCHMARK(BM_CopyOneBlock)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

// The first assignment of a matrix in its natural order (range(1) 0) or with
// rows and columns shuffled (1): every iteration starts from the same
// permutations.
void BM_AssignAndPartition(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    mtx_matrix_t m = Jacobian(n, 50, 2, state.range(1) != 0);
    state.ResumeTiming();
    mtx_output_assign(m, n, n);
    mtx_partition(m);
    state.PauseTiming();
    state.counters["blocks"] = mtx_number_of_blocks(m);
    mtx_destroy(m);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AssignAndPartition)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// Patterns for the reorderings, in identity order: an arrow (full diagonal,
// last row and last column full), an upper bidiagonal block and a cycle
// (diagonal and one entry to the left, the first row wrapping round).
enum Shape { kJacobianBlock, kArrow, kUpperBidiagonal, kCycle };

mtx_matrix_t ShapeMatrix(Shape shape, int32_t n) {
  if (shape == kJacobianBlock) return Jacobian(n, n, 3, true);
  mtx_matrix_t m = mtx_create();
  mtx_set_order(m, n);
  for (int32_t r = 0; r < n; ++r) {
    mtx_coord_t at = {r, r};
    mtx_set_value(m, &at, 4.0);
    if (shape == kArrow && r + 1 < n) {
      at = {r, n - 1};
      mtx_set_value(m, &at, -1.0);
      at = {n - 1, r};
      mtx_set_value(m, &at, -1.0);
    } else if (shape == kUpperBidiagonal && r + 1 < n) {
      at = {r, r + 1};
      mtx_set_value(m, &at, -1.0);
    } else if (shape == kCycle) {
      at = {r, (r + n - 1) % n};
      mtx_set_value(m, &at, -1.0);
    }
  }
  return m;
}

const char *kShapeNames[] = {"jacobian block", "arrow", "upper bidiagonal", "cycle"};

// Times the method on a fresh matrix of the shape (args: order, shape) at
// every iteration, ordered by SPK1 first (untimed) when presort.
void TimeReorder(benchmark::State &state, Shape shape, mtx_reorder_method_t method,
                 bool presort) {
  const int32_t b = static_cast<int32_t>(state.range(0));
  mtx_region_t reg;
  mtx_make_region(&reg, 0, b - 1, 0, b - 1);
  for (auto _ : state) {
    state.PauseTiming();
    mtx_matrix_t m = ShapeMatrix(shape, b);
    if (presort) mtx_reorder(m, &reg, mtx_SPK1);
    state.ResumeTiming();
    mtx_reorder(m, &reg, method);
    state.PauseTiming();
    mtx_destroy(m);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * b);
  state.SetLabel(kShapeNames[shape]);
}

// args: order, shape
void BM_Spk1Block(benchmark::State &state) {
  TimeReorder(state, static_cast<Shape>(state.range(1)), mtx_SPK1, false);
}
BENCHMARK(BM_Spk1Block)
    ->Args({1000, kJacobianBlock})
    ->Args({4000, kJacobianBlock})
    ->Args({10000, kArrow})
    ->Args({100000, kUpperBidiagonal})
    ->Args({200000, kUpperBidiagonal})
    ->Unit(benchmark::kMillisecond);

// TSPK1 on a cycle that SPK1 has already ordered (args: order).
void BM_Tspk1Cycle(benchmark::State &state) {
  TimeReorder(state, kCycle, mtx_TSPK1, true);
}
BENCHMARK(BM_Tspk1Cycle)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);

// One sweep of elimination-like work: for each row a pivot search, then a
// multiple of the next row added into it through the add series (each row
// is a target once and a source before it is changed, so fill stays
// bounded).
void BM_PivotAndAddSeries(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  mtx_matrix_t m = Jacobian(n, 20, 4, true);
  for (auto _ : state) {
    state.PauseTiming();
    mtx_matrix_t work = mtx_copy_with_options(m, false, true, mtx_ENTIRE_MATRIX, 0.0);
    state.ResumeTiming();
    for (int32_t r = 0; r + 1 < n; ++r) {
      mtx_coord_t at = {r, 0};
      double value = 0.0;
      double piv = mtx_get_pivot_col(work, &at, nullptr, &value, 0.1, 1e-12);
      if (piv == 0.0) continue;
      mtx_add_row_series_init(work, r, true);
      mtx_add_row_series(r + 1, -0.01 / value, nullptr);
      mtx_add_row_series_init(work, mtx_NONE, true);
    }
    state.PauseTiming();
    mtx_destroy(work);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  mtx_destroy(m);
}
BENCHMARK(BM_PivotAndAddSeries)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
