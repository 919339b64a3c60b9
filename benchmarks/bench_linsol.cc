// The sparse linear solver on three Jacobians built here: the five-point
// Bratu grid, the Broyden tridiagonal matrix and a chain of small reactors.
// Each case fills a fresh matrix row by row (columns increasing), solves
// A x = A (1, ..., 1) and checks max |x_i - 1| <= 1e-8 after every run. The
// cases run at pivot tolerance 0.5, the nonlinear solvers' default; two rows
// at 0.1, linsolqr's creation default, show where that is not enough. With
// Debian's KLU installed the same cases run through KLU as a reference.
// Run: <build>/benchmarks/bench_linsol
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "solver/linsolqr.h"
#include "solver/linsolqr_internal.h"
#include "solver/mtx.h"

#ifdef TLM_HAVE_KLU
#include <suitesparse/klu.h>
#endif

namespace {

struct Triplet {
  int row, col;
  double value;
};

// The entries of a matrix by row, columns increasing within each row.
struct Jacobian {
  int n = 0;
  std::vector<Triplet> entries;
};

// -laplace(u) = 6 exp(u) on the unit square at u = 0, m x m interior grid.
Jacobian Bratu(int m) {
  Jacobian j;
  j.n = m * m;
  double h = 1.0 / (m + 1);
  double diag = 4.0 - 6.0 * h * h;
  for (int jj = 1; jj <= m; ++jj)
    for (int ii = 1; ii <= m; ++ii) {
      int p = (ii - 1) + m * (jj - 1);
      if (jj > 1) j.entries.push_back({p, p - m, -1.0});
      if (ii > 1) j.entries.push_back({p, p - 1, -1.0});
      j.entries.push_back({p, p, diag});
      if (ii < m) j.entries.push_back({p, p + 1, -1.0});
      if (jj < m) j.entries.push_back({p, p + m, -1.0});
    }
  return j;
}

// The Broyden tridiagonal Jacobian at x = -1.
Jacobian Broyden(int n) {
  Jacobian j;
  j.n = n;
  for (int i = 0; i < n; ++i) {
    if (i > 0) j.entries.push_back({i, i - 1, -1.0});
    j.entries.push_back({i, i, 7.0});
    if (i + 1 < n) j.entries.push_back({i, i + 1, -2.0});
  }
  return j;
}

// A chain of stages (c, T, r) with mass, energy and rate equations at
// (0.1, 1.05, 0.1): block lower bidiagonal with irreducible 3x3 blocks.
Jacobian Chain(int stages) {
  Jacobian j;
  j.n = 3 * stages;
  double e = std::exp(12.0 * (1.0 - 1.0 / 1.05));
  for (int s = 0; s < stages; ++s) {
    int c = 3 * s, t = c + 1, r = c + 2;
    if (s > 0) j.entries.push_back({c, c - 3, 0.9});
    j.entries.push_back({c, c, -1.0});
    j.entries.push_back({c, r, -1.0});
    if (s > 0) j.entries.push_back({t, t - 3, 0.9});
    j.entries.push_back({t, t, -1.5});
    j.entries.push_back({t, r, 0.2});
    j.entries.push_back({r, c, -e});
    j.entries.push_back({r, t, -e * 0.1 * 12.0 / (1.05 * 1.05)});
    j.entries.push_back({r, r, 1.0});
  }
  return j;
}

const Jacobian &Matrix(int which, int size) {
  static Jacobian cache[4];
  static int cached[4] = {-1, -1, -1, -1};
  if (cached[which] != size) {
    cache[which] = which == 0 ? Bratu(size) : which == 1 ? Broyden(size) : Chain(size);
    cached[which] = size;
  }
  return cache[which];
}

mtx_matrix_t Fill(const Jacobian &j) {
  mtx_matrix_t m = mtx_create();
  mtx_set_order(m, j.n);
  mtx_coord_t at;
  for (const Triplet &t : j.entries) {
    at.row = t.row;
    at.col = t.col;
    mtx_insert_org_value(m, &at, t.value);
  }
  return m;
}

// A (1, ..., 1) by original row.
std::vector<double> RowSums(const Jacobian &j) {
  std::vector<double> b(j.n, 0.0);
  for (const Triplet &t : j.entries) b[t.row] += t.value;
  return b;
}

double MaxError(const std::vector<double> &x) {
  double err = 0.0;
  for (double v : x) err = std::max(err, std::fabs(v - 1.0));
  return err;
}

// False, with the run marked failed, when the solution is off.
bool Check(benchmark::State &state, const std::vector<double> &x) {
  double err = MaxError(x);
  if (err <= 1e-8) return true;
  char text[80];
  snprintf(text, sizeof text, "max |x - 1| = %g", err);
  state.SkipWithError(text);
  return false;
}

// Output assignment, partition, and SPK1 on every block larger than 1x1
// (unless spk1 is false).
void Order(mtx_matrix_t m, int n, bool spk1 = true) {
  mtx_output_assign(m, n, n);
  mtx_partition(m);
  int blocks = mtx_number_of_blocks(m);
  mtx_region_t reg;
  for (int k = 0; k < blocks; ++k) {
    mtx_get_block(m, k, &reg);
    if (spk1 && reg.row.high > reg.row.low) mtx_reorder(m, &reg, mtx_SPK1);
  }
}

linsolqr_system_t MakeSystem(mtx_matrix_t m, double *rhs, double ptol) {
  linsolqr_system_t sys = linsolqr_create();
  linsolqr_set_matrix(sys, m);
  linsolqr_prep(sys, linsolqr_factor_class_of_method(linsolqr_fm_mr_ranki));
  linsolqr_set_pivot_zero(sys, 1e-12);
  linsolqr_set_pivot_tolerance(sys, ptol);
  linsolqr_set_condition_tolerance(sys, 0.1);
  linsolqr_set_drop_tolerance(sys, 1e-16);
  linsolqr_add_rhs(sys, rhs, 0);
  int rank = mtx_assigned_rank(m);
  mtx_region_t reg;
  linsolqr_set_region(sys, *mtx_make_region(&reg, 0, rank - 1, 0, rank - 1));
  return sys;
}

void DestroySystem(linsolqr_system_t sys, double *rhs) {
  linsolqr_remove_rhs(sys, rhs);
  linsolqr_set_matrix(sys, nullptr);
  linsolqr_destroy(sys);
}

// Elements of the factors and the inverse matrices beside A's.
void ReportFill(benchmark::State &state, linsolqr_system_t sys, const Jacobian &j) {
  state.counters["nnz(A)"] = static_cast<double>(j.entries.size());
  state.counters["fill"] = mtx_nonzeros_in_region(sys->factors, mtx_ENTIRE_MATRIX) +
                           mtx_nonzeros_in_region(sys->inverse, mtx_ENTIRE_MATRIX);
}

const char *kNames[] = {"bratu", "broyden", "chain"};

// The pivot tolerance of a case: its fourth argument, in tenths.
double PivotTolerance(const benchmark::State &state) {
  return static_cast<double>(state.range(3)) / 10.0;
}

void Label(benchmark::State &state) {
  char ptol[32];
  snprintf(ptol, sizeof ptol, ", ptol %g", PivotTolerance(state));
  state.SetLabel(std::string(kNames[state.range(0)]) +
                 (state.range(2) ? "" : ", natural order") + ptol);
}

// args: matrix (0 bratu, 1 broyden, 2 chain), size, SPK1 (1) or not (0),
// pivot tolerance in tenths
void BM_OrderFactorSolve(benchmark::State &state) {
  g_linsolqr_timing = 0;
  const Jacobian &j =
      Matrix(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<double> b = RowSums(j), x(j.n);
  for (auto _ : state) {
    state.PauseTiming();
    mtx_matrix_t m = Fill(j);
    state.ResumeTiming();
    Order(m, j.n, state.range(2) != 0);
    linsolqr_system_t sys = MakeSystem(m, b.data(), PivotTolerance(state));
    linsolqr_factor(sys, linsolqr_fm_mr_ranki);
    linsolqr_solve(sys, b.data());
    state.PauseTiming();
    linsolqr_copy_solution(sys, b.data(), x.data());
    bool ok = Check(state, x);
    DestroySystem(sys, b.data());
    mtx_destroy(m);
    if (!ok) break;
    state.ResumeTiming();
  }
  Label(state);
}

void BM_FactorSolve(benchmark::State &state) {
  g_linsolqr_timing = 0;
  const Jacobian &j =
      Matrix(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<double> b = RowSums(j), x(j.n);
  mtx_matrix_t m = Fill(j);
  Order(m, j.n, state.range(2) != 0);
  linsolqr_system_t sys = MakeSystem(m, b.data(), PivotTolerance(state));
  for (auto _ : state) {
    linsolqr_matrix_was_changed(sys);
    linsolqr_factor(sys, linsolqr_fm_mr_ranki);
    linsolqr_rhs_was_modified(sys, b.data());
    linsolqr_solve(sys, b.data());
    state.PauseTiming();
    linsolqr_copy_solution(sys, b.data(), x.data());
    if (!Check(state, x)) break;
    state.ResumeTiming();
  }
  ReportFill(state, sys, j);
  DestroySystem(sys, b.data());
  mtx_destroy(m);
  Label(state);
}

// The chain solved one diagonal block at a time in one system on the whole
// matrix, each block's solution carried into the right-hand side below it,
// at pivot tolerance 0.5.
void BM_BlockByBlock(benchmark::State &state) {
  g_linsolqr_timing = 0;
  const Jacobian &j = Matrix(2, static_cast<int>(state.range(0)));
  std::vector<double> b0 = RowSums(j), b(j.n), x(j.n);
  mtx_matrix_t m = Fill(j);
  Order(m, j.n);
  linsolqr_system_t sys = MakeSystem(m, b.data(), 0.5);
  int blocks = mtx_number_of_blocks(m);
  for (auto _ : state) {
    state.PauseTiming();
    b = b0;
    state.ResumeTiming();
    mtx_region_t reg;
    mtx_range_t below;
    for (int k = 0; k < blocks; ++k) {
      mtx_get_block(m, k, &reg);
      linsolqr_set_region(sys, reg);
      linsolqr_matrix_was_changed(sys);
      linsolqr_factor(sys, linsolqr_fm_mr_ranki);
      linsolqr_solve(sys, b.data());
      mtx_make_range(&below, reg.row.high + 1, j.n - 1);
      for (int p = reg.col.low; p <= reg.col.high; ++p) {
        int org = mtx_org_of_col(m, p);
        double v = linsolqr_var_value(sys, b.data(), org);
        x[org] = v;
        mtx_coord_t nz;
        nz.col = p;
        nz.row = mtx_NONE;
        for (double a = mtx_next_in_col(m, &nz, &below); nz.row != mtx_NONE;
             a = mtx_next_in_col(m, &nz, &below))
          b[mtx_org_of_row(m, nz.row)] -= a * v;
      }
    }
    state.PauseTiming();
    if (!Check(state, x)) break;
    state.ResumeTiming();
  }
  DestroySystem(sys, b.data());
  mtx_destroy(m);
  state.SetLabel("chain, ptol 0.5");
}

#ifdef TLM_HAVE_KLU
// Compressed columns of the matrix.
struct Csc {
  std::vector<int> ap, ai;
  std::vector<double> ax;
};

Csc ToCsc(const Jacobian &j) {
  Csc c;
  c.ap.assign(j.n + 1, 0);
  for (const Triplet &t : j.entries) ++c.ap[t.col + 1];
  for (int k = 0; k < j.n; ++k) c.ap[k + 1] += c.ap[k];
  c.ai.resize(j.entries.size());
  c.ax.resize(j.entries.size());
  std::vector<int> next(c.ap.begin(), c.ap.end() - 1);
  for (const Triplet &t : j.entries) {
    int at = next[t.col]++;
    c.ai[at] = t.row;
    c.ax[at] = t.value;
  }
  return c;
}

void BM_KluAnalyseFactorSolve(benchmark::State &state) {
  const Jacobian &j =
      Matrix(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Csc c = ToCsc(j);
  std::vector<double> b0 = RowSums(j), x;
  klu_common common;
  klu_defaults(&common);
  double lu = 0.0;
  for (auto _ : state) {
    x = b0;
    klu_symbolic *sym = klu_analyze(j.n, c.ap.data(), c.ai.data(), &common);
    klu_numeric *num = klu_factor(c.ap.data(), c.ai.data(), c.ax.data(), sym, &common);
    klu_solve(sym, num, j.n, 1, x.data(), &common);
    state.PauseTiming();
    lu = num->lnz + num->unz;
    bool ok = Check(state, x);
    klu_free_numeric(&num, &common);
    klu_free_symbolic(&sym, &common);
    if (!ok) break;
    state.ResumeTiming();
  }
  state.counters["nnz(L+U)"] = lu;
  state.SetLabel(kNames[state.range(0)]);
}

void BM_KluFactorSolve(benchmark::State &state) {
  const Jacobian &j =
      Matrix(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Csc c = ToCsc(j);
  std::vector<double> b0 = RowSums(j), x;
  klu_common common;
  klu_defaults(&common);
  klu_symbolic *sym = klu_analyze(j.n, c.ap.data(), c.ai.data(), &common);
  for (auto _ : state) {
    x = b0;
    klu_numeric *num = klu_factor(c.ap.data(), c.ai.data(), c.ax.data(), sym, &common);
    klu_solve(sym, num, j.n, 1, x.data(), &common);
    state.PauseTiming();
    bool ok = Check(state, x);
    klu_free_numeric(&num, &common);
    if (!ok) break;
    state.ResumeTiming();
  }
  klu_free_symbolic(&sym, &common);
  state.SetLabel(kNames[state.range(0)]);
}
#endif

// Five repetitions, reported by their mean, median, spread and fastest: on a
// shared machine the fastest is the figure least disturbed by the others'
// work, and the one to compare with KLU's fastest.
void Repeated(benchmark::internal::Benchmark *b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
  b->ComputeStatistics("min", [](const std::vector<double> &v) {
    return *std::min_element(v.begin(), v.end());
  });
}

// The chain is also run whole at 2,000 and 4,000 stages: as one region its
// eliminated rows reach back through every earlier stage, so the work grows
// with the square of the length (the block-by-block case is the way to
// solve it). The Bratu grid runs once: its factorisation takes seconds.
// Broyden and Bratu also run at pivot tolerance 0.1: SPK1's tears take the
// diagonal columns away from the torn rows' neighbours, which then pivot on
// the -1 (-2) bands with the dominant entry beside them; at 0.1 the
// threshold test accepts those pivots, the error grows along the chain of
// such rows and the check fails (reported as an error, not a time). At 0.5
// the test sends those rows to elimination. The natural order keeps the
// dominant diagonal.
void Cases(benchmark::internal::Benchmark *b) {
  b->Args({1, 100000, 1, 5})->Args({1, 100000, 0, 5})->Args({2, 2000, 1, 5});
  b->Args({2, 4000, 1, 5})->Args({1, 100000, 1, 1});
  Repeated(b);
}

void BratuCase(benchmark::internal::Benchmark *b) {
  b->Args({0, 300, 1, 5})->Args({0, 300, 1, 1});
  b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
}

#ifdef TLM_HAVE_KLU
void KluCases(benchmark::internal::Benchmark *b) {
  b->Args({0, 300})->Args({1, 100000})->Args({2, 100000})->Args({2, 4000});
  Repeated(b);
}
#endif

BENCHMARK(BM_OrderFactorSolve)->Apply(Cases)->Name("linsolqr/order+factor+solve");
BENCHMARK(BM_FactorSolve)->Apply(Cases)->Name("linsolqr/factor+solve");
BENCHMARK(BM_OrderFactorSolve)->Apply(BratuCase)->Name("linsolqr/order+factor+solve");
BENCHMARK(BM_FactorSolve)->Apply(BratuCase)->Name("linsolqr/factor+solve");
BENCHMARK(BM_BlockByBlock)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Apply(Repeated)
    ->Name("linsolqr/block-by-block");
#ifdef TLM_HAVE_KLU
BENCHMARK(BM_KluAnalyseFactorSolve)->Apply(KluCases)->Name("klu/analyse+factor+solve");
BENCHMARK(BM_KluFactorSolve)->Apply(KluCases)->Name("klu/factor+solve");
#endif

}  // namespace

BENCHMARK_MAIN();
