// The linear solver against a dense reference written here: random sparse
// matrices with rows and columns swapped before, every method and every
// reordering, normal and transposed right-hand sides, whole matrices and
// diagonal blocks inside larger ones, nonsingular and with dependent rows
// and columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "solver/linsolqr.h"
#include "solver/linsolqr_internal.h"
#include "solver/mtx.h"
#include "tests/solver/linsolqr_support.h"
#include "tests/support/mtx_check.h"

namespace {

using tlm_test::Entry;
using tlm_test::MakeMtx;
using tlm_test::MtxPtr;
using tlm_test::QuietTiming;
using tlm_test::SysPtr;
using Dense = std::vector<std::vector<double>>;

const int kMethods[] = {1, 2, 3, 4, 7};
const int kReorders[] = {1000, 2000, 3000};

// Solves d x = b by LU with partial pivoting; false when a pivot is below
// 1e-8 of the largest entry (the case is then not used).
bool DenseSolve(Dense d, std::vector<double> b, std::vector<double> *x) {
  int n = static_cast<int>(d.size());
  double big = 0.0;
  for (auto &row : d)
    for (double v : row) big = std::max(big, std::fabs(v));
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(d[i][k]) > std::fabs(d[p][k])) p = i;
    if (std::fabs(d[p][k]) < 1e-8 * big) return false;
    std::swap(d[p], d[k]);
    std::swap(b[p], b[k]);
    for (int i = k + 1; i < n; ++i) {
      double f = d[i][k] / d[k][k];
      if (f == 0.0) continue;
      for (int j = k; j < n; ++j) d[i][j] -= f * d[k][j];
      b[i] -= f * b[k];
    }
  }
  x->assign(n, 0.0);
  for (int i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int j = i + 1; j < n; ++j) s -= d[i][j] * (*x)[j];
    (*x)[i] = s / d[i][i];
  }
  return true;
}

// Rank by Gaussian elimination with full pivoting, relative tolerance 1e-9.
int DenseRank(Dense d) {
  int n = static_cast<int>(d.size());
  double big = 0.0;
  for (auto &row : d)
    for (double v : row) big = std::max(big, std::fabs(v));
  int rank = 0;
  for (int k = 0; k < n; ++k) {
    int pi = -1, pj = -1;
    double best = 0.0;
    for (int i = k; i < n; ++i)
      for (int j = k; j < n; ++j)
        if (std::fabs(d[i][j]) > best) best = std::fabs(d[i][j]), pi = i, pj = j;
    if (pi < 0 || best <= 1e-9 * big) break;
    std::swap(d[pi], d[k]);
    for (auto &row : d) std::swap(row[pj], row[k]);
    for (int i = k + 1; i < n; ++i) {
      double f = d[i][k] / d[k][k];
      for (int j = k; j < n; ++j) d[i][j] -= f * d[k][j];
    }
    ++rank;
  }
  return rank;
}

Dense Transposed(const Dense &d) {
  int n = static_cast<int>(d.size());
  Dense t(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) t[j][i] = d[i][j];
  return t;
}

// A random block of order n: a few entries a row around a full diagonal,
// values of both signs; with deps, some rows and then some columns replaced
// by combinations of others.
Dense RandomBlock(std::mt19937 &rng, int n, bool deps) {
  std::uniform_real_distribution<double> val(-2.0, 2.0);
  std::uniform_int_distribution<int> col(0, n - 1);
  Dense d(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    double v = val(rng);
    d[i][i] = v >= 0 ? v + 0.3 : v - 0.3;
    int extra = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int k = 0; k < extra; ++k) d[i][col(rng)] = val(rng);
  }
  if (deps && n >= 3) {
    int nrows = std::uniform_int_distribution<int>(1, std::max(1, n / 4))(rng);
    for (int k = 0; k < nrows; ++k) {
      int target = col(rng), a = col(rng), b = col(rng);
      if (target == a || target == b) continue;
      for (int j = 0; j < n; ++j) d[target][j] = 0.5 * d[a][j] - 1.5 * d[b][j];
    }
    int ncols = std::uniform_int_distribution<int>(0, std::max(1, n / 6))(rng);
    for (int k = 0; k < ncols; ++k) {
      int target = col(rng), a = col(rng);
      if (target == a) continue;
      for (int i = 0; i < n; ++i) d[i][target] = -2.0 * d[i][a];
    }
  }
  return d;
}

// A case: a matrix of order total holding the block at original rows orow
// and columns ocol (block index i at orow[i], ocol[j]), garbage in the
// block's rows outside its columns and in other rows, then rows and columns
// swapped at random; the block ends at current positions lo..lo+n-1.
struct Case {
  Dense block;
  int total = 0, lo = 0;
  std::vector<int> orow, ocol;
  MtxPtr mtx;
};

Case MakeCase(std::mt19937 &rng, const Dense &block, int outside) {
  Case c;
  c.block = block;
  int n = static_cast<int>(block.size());
  c.total = n + outside;
  std::vector<int> rows(c.total), cols(c.total);
  for (int k = 0; k < c.total; ++k) rows[k] = cols[k] = k;
  std::shuffle(rows.begin(), rows.end(), rng);
  std::shuffle(cols.begin(), cols.end(), rng);
  c.orow.assign(rows.begin(), rows.begin() + n);
  c.ocol.assign(cols.begin(), cols.begin() + n);
  std::uniform_real_distribution<double> val(-3.0, 3.0);
  std::vector<Entry> entries;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (block[i][j] != 0.0) entries.push_back({c.orow[i], c.ocol[j], block[i][j]});
  // garbage: rows of the block in other columns, other rows everywhere
  std::uniform_int_distribution<int> any(0, c.total - 1);
  for (int k = 0; k < 3 * outside; ++k) {
    int r = any(rng), col = any(rng);
    bool r_in = std::find(c.orow.begin(), c.orow.end(), r) != c.orow.end();
    bool c_in = std::find(c.ocol.begin(), c.ocol.end(), col) != c.ocol.end();
    if (r_in && c_in) continue;
    entries.push_back({r, col, val(rng)});
  }
  std::shuffle(entries.begin(), entries.end(), rng);
  // remove duplicate coordinates, keeping the first
  std::set<std::pair<int, int>> seen;
  std::vector<Entry> unique;
  for (const Entry &e : entries)
    if (seen.insert({e.row, e.col}).second) unique.push_back(e);
  c.mtx = MakeMtx(c.total, unique);
  // place the block's rows and columns at positions lo..lo+n-1
  c.lo = outside / 2;
  for (int i = 0; i < n; ++i) {
    mtx_swap_rows(c.mtx.get(), c.lo + i, mtx_row_of_org(c.mtx.get(), c.orow[i]));
    mtx_swap_cols(c.mtx.get(), c.lo + i, mtx_col_of_org(c.mtx.get(), c.ocol[i]));
  }
  // and shuffle within the block as well
  for (int k = 0; k < n; ++k) {
    std::uniform_int_distribution<int> in(c.lo, c.lo + n - 1);
    mtx_swap_rows(c.mtx.get(), in(rng), in(rng));
    mtx_swap_cols(c.mtx.get(), in(rng), in(rng));
  }
  return c;
}

double MaxAbs(const std::vector<double> &v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

// Factors the case's block with the method after the reordering and checks
// both solves against the reference.
void CheckSolves(const Case &c, linsolqr_system_t sys, int method, int reorder,
                 const std::string &what) {
  int n = static_cast<int>(c.block.size());
  mtx_region_t reg;
  mtx_make_region(&reg, c.lo, c.lo + n - 1, c.lo, c.lo + n - 1);
  linsolqr_set_region(sys, reg);
  std::vector<double> b(c.total, 0.0), t(c.total, 0.0);
  std::vector<double> bref(n), tref(n);
  for (int i = 0; i < n; ++i) {
    bref[i] = std::sin(1.0 + i) + 0.5;
    tref[i] = std::cos(2.0 + 3 * i);
  }
  // entries outside the block's rows (columns) are set too: they must not
  // matter
  for (int k = 0; k < c.total; ++k) b[k] = t[k] = 100.0 + k;
  for (int i = 0; i < n; ++i) {
    b[c.orow[i]] = bref[i];
    t[c.ocol[i]] = tref[i];
  }
  linsolqr_add_rhs(sys, b.data(), 0);
  linsolqr_add_rhs(sys, t.data(), 1);
  ASSERT_EQ(0, linsolqr_reorder(sys, &reg, reorder)) << what;
  linsolqr_matrix_was_changed(sys);
  ASSERT_EQ(0, linsolqr_factor(sys, method)) << what;
  EXPECT_MTX_CONSISTENT(linsolqr_get_factors(sys));
  ASSERT_EQ(n, linsolqr_rank(sys)) << what;
  ASSERT_EQ(0, linsolqr_solve(sys, b.data())) << what;
  ASSERT_EQ(0, linsolqr_solve(sys, t.data())) << what;
  std::vector<double> x, y;
  ASSERT_TRUE(DenseSolve(c.block, bref, &x));
  ASSERT_TRUE(DenseSolve(Transposed(c.block), tref, &y));
  double xs = std::max(1.0, MaxAbs(x)), ys = std::max(1.0, MaxAbs(y));
  std::vector<double> xv(c.total, -1.0), yv(c.total, -1.0);
  ASSERT_EQ(0, linsolqr_copy_solution(sys, b.data(), xv.data()));
  ASSERT_EQ(0, linsolqr_copy_solution(sys, t.data(), yv.data()));
  std::vector<double> xexp(c.total, 0.0), yexp(c.total, 0.0);
  for (int j = 0; j < n; ++j) xexp[c.ocol[j]] = x[j];
  for (int i = 0; i < n; ++i) yexp[c.orow[i]] = y[i];
  for (int k = 0; k < c.total; ++k) {
    EXPECT_NEAR(xexp[k], xv[k], 1e-9 * xs) << what << " normal, original column " << k;
    EXPECT_NEAR(yexp[k], yv[k], 1e-9 * ys) << what << " transposed, original row " << k;
    EXPECT_EQ(xv[k], linsolqr_var_value(sys, b.data(), k)) << what;
    EXPECT_EQ(yv[k], linsolqr_var_value(sys, t.data(), k)) << what;
    if (xexp[k] == 0.0) {
      EXPECT_EQ(0.0, xv[k]) << what;
    }
    if (yexp[k] == 0.0) {
      EXPECT_EQ(0.0, yv[k]) << what;
    }
  }
  linsolqr_remove_rhs(sys, b.data());
  linsolqr_remove_rhs(sys, t.data());
}

TEST(LinsolqrRandom, NonsingularAgainstDenseReference) {
  QuietTiming quiet;
  std::mt19937 rng(20261227);
  int used = 0;
  for (int trial = 0; trial < 240; ++trial) {
    int n = 1 + trial % 60;
    Dense block = RandomBlock(rng, n, false);
    std::vector<double> x;
    if (!DenseSolve(block, std::vector<double>(n, 1.0), &x) ||
        !DenseSolve(Transposed(block), std::vector<double>(n, 1.0), &x) ||
        MaxAbs(x) > 1e4)
      continue;
    ++used;
    int outside = trial % 2 == 0 ? 0 : 1 + trial % 7;
    Case c = MakeCase(rng, block, outside);
    for (int method : kMethods)
      for (int reorder : kReorders) {
        SysPtr sys = tlm_test::MakeSystem(c.mtx.get(), c.lo, c.lo + n - 1);
        std::string what = "trial " + std::to_string(trial) + " n " + std::to_string(n) +
                           " method " + std::to_string(method) + " reorder " +
                           std::to_string(reorder);
        CheckSolves(c, sys.get(), method, reorder, what);
        if (HasFailure()) return;
        EXPECT_MTX_CONSISTENT(c.mtx.get());
      }
  }
  EXPECT_GT(used, 150);
  tlm_test::ReleaseScratch();
}

// Two blocks of one matrix factored in turn by one system: the factors
// matrix is refilled, never copied whole, and each result is the block's.
TEST(LinsolqrRandom, BlocksInTurnInOneSystem) {
  QuietTiming quiet;
  std::mt19937 rng(77);
  int ran = 0;
  for (int trial = 0; trial < 40; ++trial) {
    int n1 = 1 + trial % 13, n2 = 2 + trial % 9;
    Dense b1 = RandomBlock(rng, n1, false), b2 = RandomBlock(rng, n2, false);
    std::vector<double> x;
    if (!DenseSolve(b1, std::vector<double>(n1, 1.0), &x) ||
        !DenseSolve(b2, std::vector<double>(n2, 1.0), &x) ||
        !DenseSolve(Transposed(b1), std::vector<double>(n1, 1.0), &x) ||
        !DenseSolve(Transposed(b2), std::vector<double>(n2, 1.0), &x))
      continue;
    // one matrix: block 1 at positions 0..n1-1, block 2 behind it
    Dense whole(n1 + n2, std::vector<double>(n1 + n2, 0.0));
    for (int i = 0; i < n1; ++i)
      for (int j = 0; j < n1; ++j) whole[i][j] = b1[i][j];
    for (int i = 0; i < n2; ++i) {
      for (int j = 0; j < n2; ++j) whole[n1 + i][n1 + j] = b2[i][j];
      whole[n1 + i][i % n1] = 0.25 * (i + 1);  // below-block coupling
    }
    Case c1 = MakeCase(rng, whole, 0);
    // the case's block is the whole matrix; read the two blocks off it
    Case part1, part2;
    part1.block = b1;
    part2.block = b2;
    for (Case *p : {&part1, &part2}) p->total = n1 + n2;
    // block positions after MakeCase's shuffle: rows and columns of the
    // whole matrix were permuted within 0..n1+n2-1; bring each block's
    // rows and columns to consecutive positions
    mtx_matrix_t m = c1.mtx.get();
    for (int i = 0; i < n1 + n2; ++i) {
      mtx_swap_rows(m, i, mtx_row_of_org(m, c1.orow[i]));
      mtx_swap_cols(m, i, mtx_col_of_org(m, c1.ocol[i]));
    }
    part1.lo = 0;
    part2.lo = n1;
    part1.orow.assign(c1.orow.begin(), c1.orow.begin() + n1);
    part1.ocol.assign(c1.ocol.begin(), c1.ocol.begin() + n1);
    part2.orow.assign(c1.orow.begin() + n1, c1.orow.end());
    part2.ocol.assign(c1.ocol.begin() + n1, c1.ocol.end());
    int method = kMethods[trial % 5];
    SysPtr sys = tlm_test::MakeSystem(m, 0, n1 - 1);
    std::string what =
        "trial " + std::to_string(trial) + " method " + std::to_string(method);
    CheckSolves(part1, sys.get(), method, 1000, what + " block 1");
    CheckSolves(part2, sys.get(), method, 2000, what + " block 2");
    CheckSolves(part1, sys.get(), method, 3000, what + " block 1 again");
    // new values in block 1, same structure: the refilled factors see them
    for (int i = 0; i < n1; ++i)
      for (int j = 0; j < n1; ++j) {
        if (part1.block[i][j] == 0.0) continue;
        part1.block[i][j] *= -2.0;
        mtx_coord_t at = {mtx_row_of_org(m, part1.orow[i]),
                          mtx_col_of_org(m, part1.ocol[j])};
        mtx_set_value(m, &at, part1.block[i][j]);
      }
    CheckSolves(part1, sys.get(), method, 1000, what + " block 1 with new values");
    if (HasFailure()) return;
    ++ran;
  }
  EXPECT_GT(ran, 25);
  tlm_test::ReleaseScratch();
}

// A block of order n shaped like a flowsheet's recycle: a cycle through
// every unknown (row i holds columns i and i + 1, the last row wrapping to
// column 0) and one or two more entries a row; magnitudes log-uniform over
// 1e-2..1e2 with random signs, so no diagonal dominates its row.
Dense RecycleBlock(std::mt19937 &rng, int n) {
  std::uniform_real_distribution<double> exponent(-2.0, 2.0);
  std::bernoulli_distribution negative(0.5);
  std::uniform_int_distribution<int> col(0, n - 1), extra(1, 2);
  auto value = [&] {
    double v = std::pow(10.0, exponent(rng));
    return negative(rng) ? -v : v;
  };
  Dense d(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    d[i][i] = value();
    d[i][(i + 1) % n] = value();
    for (int k = extra(rng); k > 0; --k) d[i][col(rng)] = value();
  }
  return d;
}

// Forward error of x against the known solution, relative to its largest
// entry.
double ForwardError(const std::vector<double> &x, const std::vector<double> &known) {
  double err = 0.0;
  for (size_t k = 0; k < known.size(); ++k)
    err = std::max(err, std::fabs(x[k] - known[k]));
  return err / MaxAbs(known);
}

// Recycle-shaped blocks factored one at a time in one system, as the
// nonlinear solvers do (SPK1 on each block, pivot tolerance 0.5): the
// methods that accept a diagonal without row interchanges reach the
// accuracy of dense LU with partial pivoting on the same blocks, give or
// take 3 blocks of 100.
TEST(LinsolqrRandom, RecycleBlocksAsAccurateAsPartialPivoting) {
  QuietTiming quiet;
  const int kBlocks = 100;
  for (int n : {20, 30, 50}) {
    std::mt19937 rng(1000 + n);
    std::vector<Dense> blocks;
    std::vector<Entry> entries;
    for (int k = 0; k < kBlocks; ++k) {
      blocks.push_back(RecycleBlock(rng, n));
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          if (blocks[k][i][j] != 0.0)
            entries.push_back({k * n + i, k * n + j, blocks[k][i][j]});
    }
    MtxPtr m = MakeMtx(kBlocks * n, entries);
    // the known solution, and b = A x by original row
    // right-hand sides are the capacity long
    std::vector<double> known(kBlocks * n), b(mtx_capacity(m.get()), 0.0);
    for (int j = 0; j < kBlocks * n; ++j) known[j] = 1.0 + 0.5 * std::sin(0.7 * j);
    for (const Entry &e : entries) b[e.row] += e.value * known[e.col];
    int dense_off = 0;
    for (int k = 0; k < kBlocks; ++k) {
      std::vector<double> x, kb(b.begin() + k * n, b.begin() + (k + 1) * n),
          kx(known.begin() + k * n, known.begin() + (k + 1) * n);
      if (!DenseSolve(blocks[k], kb, &x) || ForwardError(x, kx) > 1e-10) ++dense_off;
    }
    for (int method : {1, 3, 7}) {
      std::string what =
          "order " + std::to_string(n) + " method " + std::to_string(method);
      SysPtr sys = tlm_test::MakeSystem(m.get(), 0, n - 1);
      linsolqr_set_pivot_tolerance(sys.get(), 0.5);
      linsolqr_add_rhs(sys.get(), b.data(), 0);
      std::vector<double> x(b.size());
      int off = 0;
      for (int k = 0; k < kBlocks; ++k) {
        mtx_region_t reg;
        mtx_make_region(&reg, k * n, (k + 1) * n - 1, k * n, (k + 1) * n - 1);
        linsolqr_set_region(sys.get(), reg);
        ASSERT_EQ(0, linsolqr_reorder(sys.get(), &reg, linsolqr_rm_spk1)) << what;
        linsolqr_matrix_was_changed(sys.get());
        linsolqr_rhs_was_modified(sys.get(), b.data());
        ASSERT_EQ(0, linsolqr_factor(sys.get(), method)) << what;
        ASSERT_EQ(0, linsolqr_solve(sys.get(), b.data())) << what;
        ASSERT_EQ(0, linsolqr_copy_solution(sys.get(), b.data(), x.data())) << what;
        std::vector<double> kx(x.begin() + k * n, x.begin() + (k + 1) * n),
            kk(known.begin() + k * n, known.begin() + (k + 1) * n);
        if (linsolqr_rank(sys.get()) < n || ForwardError(kx, kk) > 1e-10) ++off;
      }
      EXPECT_LE(off, dense_off + 3) << what << ", dense LU " << dense_off;
      linsolqr_remove_rhs(sys.get(), b.data());
    }
  }
  tlm_test::ReleaseScratch();
}

// Norm of row (column) k of d in the original numbering of the case.
double RowNorm(const std::vector<double> &r) {
  double s = 0.0;
  for (double v : r) s += v * v;
  return std::sqrt(s);
}

TEST(LinsolqrRandom, DependentRowsAndColumns) {
  QuietTiming quiet;
  std::mt19937 rng(4242);
  int deficient = 0;
  for (int trial = 0; trial < 200; ++trial) {
    int n = 3 + trial % 40;
    Dense block = RandomBlock(rng, n, true);
    int ref_rank = DenseRank(block);
    int outside = trial % 3 == 0 ? 0 : 1 + trial % 5;
    Case c = MakeCase(rng, block, outside);
    if (ref_rank < n) ++deficient;
    for (int method : kMethods)
      for (int reorder : kReorders) {
        std::string what = "trial " + std::to_string(trial) + " n " + std::to_string(n) +
                           " method " + std::to_string(method) + " reorder " +
                           std::to_string(reorder);
        SysPtr sys = tlm_test::MakeSystem(c.mtx.get(), c.lo, c.lo + n - 1);
        linsolqr_system_t s = sys.get();
        mtx_region_t reg;
        mtx_make_region(&reg, c.lo, c.lo + n - 1, c.lo, c.lo + n - 1);
        ASSERT_EQ(0, linsolqr_reorder(s, &reg, reorder));
        ASSERT_EQ(0, linsolqr_factor(s, method));
        ASSERT_EQ(ref_rank, linsolqr_rank(s)) << what;
        mtx_matrix_t f = linsolqr_get_factors(s);
        EXPECT_MTX_CONSISTENT(f);
        // the unpivoted lists are exactly the positions behind the rank
        int low = c.lo, rank = ref_rank;
        std::set<int> up_rows, up_cols, exp_rows, exp_cols;
        for (int p = low + rank; p < low + n; ++p) {
          exp_rows.insert(mtx_org_of_row(f, p));
          exp_cols.insert(mtx_org_of_col(f, p));
        }
        mtx_sparse_t *ur = linsolqr_unpivoted_rows(s);
        mtx_sparse_t *uc = linsolqr_unpivoted_cols(s);
        if (rank == n) {
          EXPECT_EQ(nullptr, ur);
          EXPECT_EQ(nullptr, uc);
        } else {
          ASSERT_NE(nullptr, ur);
          ASSERT_NE(nullptr, uc);
          ASSERT_EQ(n - rank, ur->len);
          ASSERT_EQ(n - rank, uc->len);
          for (int k = 0; k < ur->len; ++k) {
            EXPECT_EQ(mtx_org_of_row(f, low + rank + k), ur->idata[k]) << what;
            EXPECT_EQ(mtx_org_of_col(f, low + rank + k), uc->idata[k]) << what;
            up_rows.insert(ur->idata[k]);
            up_cols.insert(uc->idata[k]);
          }
          EXPECT_EQ(exp_rows, up_rows);
          EXPECT_EQ(exp_cols, up_cols);
        }
        // every block row and column is pivoted or unpivoted, never both
        std::vector<uint32_t> rowbits((c.total + 31) / 32, 0),
            colbits((c.total + 31) / 32, 0);
        EXPECT_EQ(1, linsolqr_mark_pivots(s, rowbits.data(), colbits.data()));
        for (int i = 0; i < n; ++i) {
          bool rp = rowbits[c.orow[i] / 32] >> (c.orow[i] % 32) & 1;
          bool cp = colbits[c.ocol[i] / 32] >> (c.ocol[i] % 32) & 1;
          EXPECT_NE(rp, up_rows.count(c.orow[i]) == 1) << what;
          EXPECT_NE(cp, up_cols.count(c.ocol[i]) == 1) << what;
        }
        // the dependencies rebuild each unpivoted row and column
        linsolqr_calc_row_dependencies(s);
        linsolqr_calc_col_dependencies(s);
        EXPECT_MTX_CONSISTENT(f);
        auto block_index = [](const std::vector<int> &orgs, int org) {
          return static_cast<int>(std::find(orgs.begin(), orgs.end(), org) -
                                  orgs.begin());
        };
        for (int dep : up_rows) {
          mtx_sparse_t *sp = linsolqr_row_dependence_sparse(s, dep);
          ASSERT_NE(nullptr, sp) << what;
          std::vector<double> rebuilt(n, 0.0);
          for (int k = 0; k < sp->len; ++k) {
            int i = block_index(c.orow, sp->idata[k]);
            ASSERT_LT(i, n);
            EXPECT_EQ(0u, up_rows.count(sp->idata[k]));
            for (int j = 0; j < n; ++j) rebuilt[j] += sp->data[k] * block[i][j];
          }
          const std::vector<double> &orig = block[block_index(c.orow, dep)];
          double scale = std::max(1.0, RowNorm(orig));
          for (int j = 0; j < n; ++j)
            EXPECT_NEAR(orig[j], rebuilt[j], 1e-9 * scale) << what << " row " << dep;
          mtx_destroy_sparse(sp);
        }
        for (int dep : up_cols) {
          mtx_sparse_t *sp = linsolqr_col_dependence_sparse(s, dep);
          ASSERT_NE(nullptr, sp) << what;
          std::vector<double> rebuilt(n, 0.0), orig(n);
          int dj = block_index(c.ocol, dep);
          for (int i = 0; i < n; ++i) orig[i] = block[i][dj];
          for (int k = 0; k < sp->len; ++k) {
            int j = block_index(c.ocol, sp->idata[k]);
            ASSERT_LT(j, n);
            EXPECT_EQ(0u, up_cols.count(sp->idata[k]));
            for (int i = 0; i < n; ++i) rebuilt[i] += sp->data[k] * block[i][j];
            EXPECT_DOUBLE_EQ(sp->data[k],
                             linsolqr_org_col_dependency(s, dep, sp->idata[k]));
          }
          double scale = std::max(1.0, RowNorm(orig));
          for (int i = 0; i < n; ++i)
            EXPECT_NEAR(orig[i], rebuilt[i], 1e-9 * scale) << what << " column " << dep;
          mtx_destroy_sparse(sp);
        }
        mtx_destroy_sparse(ur);
        mtx_destroy_sparse(uc);
        if (HasFailure()) return;
      }
  }
  EXPECT_GT(deficient, 100);
  tlm_test::ReleaseScratch();
}

}  // namespace
