// The factorisations' edge cases, as tables over the methods: acceptance
// without elimination, all-zero rows, pivots at the pivot zero, the pivot
// choice, the drop tolerance, zero candidates with a zero pivot zero, wide
// regions, the shared elimination data of method 7 and its failures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "solver/linsolqr.h"
#include "solver/linsolqr_internal.h"
#include "solver/mtx.h"
#include "solver/mtx_internal.h"
#include "tests/solver/linsolqr_support.h"
#include "tests/support/mtx_check.h"
#include "tests/support/streams.h"

namespace {

using tlm_test::CaptureMessages;
using tlm_test::MakeDense;
using tlm_test::MtxPtr;
using tlm_test::QuietTiming;
using tlm_test::SysPtr;
using Dense = std::vector<std::vector<double>>;

const int kAll[] = {1, 2, 3, 4, 7};

bool Fast(int method) { return method >= 3; }

// The element at an original coordinate of m, or null.
const mtx_element_t *At(mtx_matrix_t m, int orow, int ocol) {
  return mtx_find_element(m, orow, ocol);
}

// Factors rows (dense, by original coordinate, rows and columns 0 and last
// swapped first) with the method; region 0..n-1 unless given.
struct Factored {
  MtxPtr mtx;
  SysPtr sys;
  linsolqr_system_t s() const { return sys.get(); }
  mtx_matrix_t f() const { return linsolqr_get_factors(sys.get()); }
};

Factored FactorDense(const Dense &rows, int method, double pz = 1e-12, double ptol = 0.1,
                     double dtol = 1e-16, bool swap = true) {
  Factored out;
  out.mtx = MakeDense(rows);
  int n = static_cast<int>(rows.size());
  if (swap && n > 1) {
    mtx_swap_rows(out.mtx.get(), 0, n - 1);
    mtx_swap_cols(out.mtx.get(), 0, n - 1);
  }
  out.sys = tlm_test::MakeSystem(out.mtx.get(), 0, n - 1);
  linsolqr_set_pivot_zero(out.s(), pz);
  linsolqr_set_pivot_tolerance(out.s(), ptol);
  linsolqr_set_drop_tolerance(out.s(), dtol);
  EXPECT_EQ(0, linsolqr_factor(out.s(), method));
  EXPECT_MTX_CONSISTENT(out.f());
  return out;
}

// Solves the block with b = A (1, ..., 1) and checks x = 1 at every pivoted
// original column (the rank must be full for the block).
void ExpectSolvesOnes(const Dense &rows, Factored &fx, const std::string &what) {
  int n = static_cast<int>(rows.size());
  // vectors are the system's capacity long
  std::vector<double> b(fx.s()->capacity, 0.0), x(fx.s()->capacity, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) b[i] += rows[i][j];
  linsolqr_add_rhs(fx.s(), b.data(), 0);
  ASSERT_EQ(0, linsolqr_solve(fx.s(), b.data()));
  ASSERT_EQ(0, linsolqr_copy_solution(fx.s(), b.data(), x.data()));
  for (int j = 0; j < n; ++j) EXPECT_NEAR(1.0, x[j], 1e-12) << what << " column " << j;
  linsolqr_remove_rhs(fx.s(), b.data());
}

TEST(LinsolqrMethods, LowerTriangularBlock) {
  QuietTiming quiet;
  // row 1 has 20 in column 0: methods 2 and 4 bring it up (0.1 * 20 > 1)
  const Dense rows = {{1, 0, 0}, {20, 5, 0}, {2, 3, 6}};
  for (int method : kAll) {
    std::string what = "method " + std::to_string(method);
    Factored fx = FactorDense(rows, method, 1e-12, 0.1, 1e-16, false);
    EXPECT_EQ(3, linsolqr_rank(fx.s())) << what;
    mtx_matrix_t f = fx.f();
    if (method == 2 || method == 4) {
      // original row 1 pivots on original column 0 with 20
      int p = mtx_row_of_org(f, 1);
      EXPECT_EQ(0, mtx_org_of_col(f, p)) << what;
      EXPECT_EQ(20.0, fx.s()->ludata->pivots[p]) << what;
    } else {
      // no elimination: order, entries and pivots as given
      for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(p, mtx_org_of_row(f, p)) << what;
        EXPECT_EQ(p, mtx_org_of_col(f, p)) << what;
        EXPECT_EQ(rows[p][p], fx.s()->ludata->pivots[p]) << what;
      }
      EXPECT_EQ(6, mtx_nonzeros_in_region(f, mtx_ENTIRE_MATRIX)) << what;
      EXPECT_EQ(1.0, linsolqr_smallest_pivot(fx.s())) << what;
      if (Fast(method)) {
        EXPECT_EQ(0, mtx_nonzeros_in_region(fx.s()->inverse, mtx_ENTIRE_MATRIX)) << what;
        for (int p = 0; p < 3; ++p) {
          ASSERT_NE(nullptr, At(f, p, p)) << what;
          EXPECT_EQ(0.0, At(f, p, p)->value) << what;
        }
      } else {
        EXPECT_EQ(nullptr, fx.s()->inverse);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(rows[p][p], At(f, p, p)->value) << what;
      }
      EXPECT_EQ(20.0, At(f, 1, 0)->value) << what;
    }
    ExpectSolvesOnes(rows, fx, what);
  }
  tlm_test::ReleaseScratch();
}

// The acceptance test of methods 1, 3 and 7 sees the whole row of the
// block: row 1's diagonal 5 is below 0.1 times its left entry 60, so the row
// is eliminated (its multiplier 60 goes to the inverse matrix of the fast
// methods) even though the block is lower triangular.
TEST(LinsolqrMethods, LowerTriangularWithDominantLeftEntryIsEliminated) {
  QuietTiming quiet;
  const Dense rows = {{1, 0, 0}, {60, 5, 0}, {2, 3, 6}};
  for (int method : {1, 3, 7}) {
    std::string what = "method " + std::to_string(method);
    Factored fx = FactorDense(rows, method, 1e-12, 0.1, 1e-16, false);
    EXPECT_EQ(3, linsolqr_rank(fx.s())) << what;
    mtx_matrix_t f = fx.f();
    if (Fast(method)) {
      const mtx_element_t *mult = At(fx.s()->inverse, 1, 0);
      ASSERT_NE(nullptr, mult) << what;
      EXPECT_EQ(60.0, mult->value) << what;
      EXPECT_EQ(nullptr, At(f, 1, 0)) << what;
    } else {
      // the multiplier stands left of the diagonal in the factors matrix
      ASSERT_NE(nullptr, At(f, 1, 0)) << what;
      EXPECT_EQ(60.0, At(f, 1, 0)->value) << what;
    }
    // the row reduced by row 0 keeps its diagonal 5 as the pivot
    EXPECT_EQ(5.0, fx.s()->ludata->pivots[mtx_row_of_org(f, 1)]) << what;
    ExpectSolvesOnes(rows, fx, what);
  }
  tlm_test::ReleaseScratch();
}

// A block holding a NaN or an infinity is refused by every method with the
// position of the entry, and nothing is solved as a success afterwards, also
// when an earlier factorisation of the system exists.
TEST(LinsolqrMethods, NonFiniteEntryIsRefused) {
  QuietTiming quiet;
  const double nan = std::nan(""), inf = HUGE_VAL;
  struct Case {
    const char *what;
    Dense rows;
    int row, col; /* original coordinate of the entry reported */
    bool factored_before;
  } cases[] = {
      {"NaN on the diagonal", {{nan, 0, 0}, {0, 2, 0}, {0, 0, 3}}, 0, 0, false},
      {"infinity off the diagonal", {{2, inf, 0}, {0, 3, 0}, {1, 0, 4}}, 0, 1, false},
      {"minus infinity below", {{2, 1, 0}, {0, 3, 0}, {1, -inf, 4}}, 2, 1, false},
      {"NaN after a good factorisation", {{2, 1, 0}, {0, nan, 0}, {1, 0, 4}}, 1, 1, true},
  };
  for (const Case &c : cases)
    for (int method : kAll) {
      std::string what = std::string(c.what) + " method " + std::to_string(method);
      Dense start = c.rows;
      if (c.factored_before) start[c.row][c.col] = 1.0;
      MtxPtr m = MakeDense(start);
      SysPtr sys = tlm_test::MakeSystem(m.get(), 0, 2);
      std::vector<double> b(3, 1.0), x(3, 0.0);
      linsolqr_add_rhs(sys.get(), b.data(), 0);
      if (c.factored_before) {
        ASSERT_EQ(0, linsolqr_factor(sys.get(), method)) << what;
        ASSERT_EQ(0, linsolqr_solve(sys.get(), b.data())) << what;
        mtx_coord_t at = {c.row, c.col};
        mtx_set_value(m.get(), &at, c.rows[c.row][c.col]);
        linsolqr_matrix_was_changed(sys.get());
        linsolqr_rhs_was_modified(sys.get(), b.data());
      }
      std::string err =
          CaptureMessages([&] { EXPECT_EQ(1, linsolqr_factor(sys.get(), method)); });
      EXPECT_EQ(
          "ERROR:  (linsolqr) linsolqr_factor\n        Non-finite entry at "
          "original row " +
              std::to_string(c.row) + ", column " + std::to_string(c.col) +
              ".\nError 1 in factoring with " + linsolqr_factor_method_name(method) +
              "\n",
          err)
          << what;
      EXPECT_FALSE(sys->factored) << what;
      err = CaptureMessages([&] { EXPECT_EQ(1, linsolqr_solve(sys.get(), b.data())); });
      EXPECT_EQ("ERROR:  (linsolqr) linsolqr_solve\n        System not factored yet.\n",
                err)
          << what;
      err = CaptureMessages(
          [&] { EXPECT_EQ(1, linsolqr_copy_solution(sys.get(), b.data(), x.data())); });
      EXPECT_NE(std::string::npos, err.find("System not factored yet.")) << what;
      // mended values factor again
      mtx_coord_t at = {c.row, c.col};
      mtx_set_value(m.get(), &at, 1.0);
      ASSERT_EQ(0, linsolqr_factor(sys.get(), method)) << what;
      ASSERT_EQ(0, linsolqr_solve(sys.get(), b.data())) << what;
      linsolqr_remove_rhs(sys.get(), b.data());
    }
  tlm_test::ReleaseScratch();
}

TEST(LinsolqrMethods, AllZeroRowGoesToHigh) {
  QuietTiming quiet;
  const Dense rows = {{2, 1, 0, 0}, {0, 0, 0, 0}, {1, 0, 3, 0}, {0, 1, 0, 5}};
  for (int method : kAll) {
    std::string what = "method " + std::to_string(method);
    Factored fx = FactorDense(rows, method);
    EXPECT_EQ(3, linsolqr_rank(fx.s())) << what;
    EXPECT_EQ(1, mtx_org_of_row(fx.f(), 3)) << what;
    mtx_sparse_t *up = linsolqr_unpivoted_rows(fx.s());
    ASSERT_NE(nullptr, up) << what;
    ASSERT_EQ(1, up->len);
    EXPECT_EQ(1, up->idata[0]);
    EXPECT_EQ(0.0, up->data[0]) << what;
    mtx_destroy_sparse(up);
    // the pivoted equations hold, with the unknown of the dropped column 0
    std::vector<double> b = {3, 0, 4, 6}, x(4, -1.0);
    linsolqr_add_rhs(fx.s(), b.data(), 0);
    ASSERT_EQ(0, linsolqr_solve(fx.s(), b.data()));
    ASSERT_EQ(0, linsolqr_copy_solution(fx.s(), b.data(), x.data()));
    EXPECT_EQ(0.0, x[mtx_org_of_col(fx.f(), 3)]) << what;
    for (int i : {0, 2, 3}) {
      double lhs = 0.0;
      for (int j = 0; j < 4; ++j) lhs += rows[i][j] * x[j];
      EXPECT_NEAR(b[i], lhs, 1e-12) << what << " row " << i;
    }
    linsolqr_remove_rhs(fx.s(), b.data());
  }
  tlm_test::ReleaseScratch();
}

// Pivots equal to the pivot zero (0.5): method 1 refuses them always,
// methods 2 and 4 accept them (even after an elimination), methods 3 and 7
// eliminate the row and then find nothing strictly above the pivot zero.
TEST(LinsolqrMethods, PivotEqualToThePivotZero) {
  QuietTiming quiet;
  struct Case {
    const char *what;
    Dense rows;
    int rank[8]; /* by method */
  };
  const Case cases[] = {
      {"1x1 diagonal at the pivot zero", {{0.5}}, {0, 0, 1, 0, 1, 0, 0, 0}},
      {"diagonal at the pivot zero, no spike",
       {{0.5, 0}, {0, 1}},
       {0, 1, 2, 1, 2, 0, 0, 1}},
      {"reduced to the pivot zero by elimination",
       {{1, 1}, {1, 1.5}},
       {0, 1, 2, 1, 2, 0, 0, 1}},
  };
  for (const Case &c : cases)
    for (int method : kAll) {
      Factored fx = FactorDense(c.rows, method, 0.5, 0.1, 1e-16, false);
      EXPECT_EQ(c.rank[method], linsolqr_rank(fx.s())) << c.what << " method " << method;
    }
  tlm_test::ReleaseScratch();
}

TEST(LinsolqrMethods, ThresholdPivotChoice) {
  QuietTiming quiet;
  // row 1 reduces by row 0 to 0.05, 0.5, 1.0 in columns 1, 2, 3
  const Dense rows = {{1, 1, 0, 0}, {1, 1.05, 0.5, 1.0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (int method : kAll) {
    std::string what = "method " + std::to_string(method);
    Factored fx = FactorDense(rows, method, 1e-12, 0.1, 1e-16, false);
    ASSERT_EQ(4, linsolqr_rank(fx.s())) << what;
    // original row 1 ends with its pivot column and value
    mtx_matrix_t f = fx.f();
    int p = mtx_row_of_org(f, 1);
    bool threshold = method == 3 || method == 7;
    EXPECT_EQ(threshold ? 2 : 3, mtx_org_of_col(f, p)) << what;
    EXPECT_NEAR(threshold ? 0.5 : 1.0, fx.s()->ludata->pivots[p], 1e-15) << what;
    ExpectSolvesOnes(rows, fx, what);
  }
  tlm_test::ReleaseScratch();
}

TEST(LinsolqrMethods, DropTolerance) {
  QuietTiming quiet;
  // row 1 reduces by row 0 to 2 - 1e-12 at column 1 and 5e-11 at column 2;
  // its multiplier is 1e-12
  const Dense rows = {{1, 1, 1}, {1e-12, 2, 1e-12 + 5e-11}, {0, 0, 1}};
  for (int method : kAll) {
    std::string what = "method " + std::to_string(method);
    Factored fx = FactorDense(rows, method, 1e-13, 0.1, 1e-9, false);
    ASSERT_EQ(3, linsolqr_rank(fx.s())) << what;
    mtx_matrix_t f = fx.f();
    const mtx_element_t *reduced = At(f, 1, 2);
    if (Fast(method)) {
      EXPECT_EQ(nullptr, reduced) << what;
      const mtx_element_t *mult = At(fx.s()->inverse, 1, 0);
      ASSERT_NE(nullptr, mult) << what;
      EXPECT_NEAR(1e-12, mult->value, 1e-24) << what;
    } else {
      ASSERT_NE(nullptr, reduced) << what;
      EXPECT_NEAR(5e-11, reduced->value, 1e-20) << what;
      const mtx_element_t *mult = At(f, 1, 0);
      ASSERT_NE(nullptr, mult) << what;
      EXPECT_NEAR(1e-12, mult->value, 1e-24) << what;
    }
  }
  tlm_test::ReleaseScratch();
}

// Mended: with a pivot zero of 0 a candidate of magnitude 0.0 (or none) is
// never a pivot: no swap with column -1, no division by zero.
TEST(LinsolqrMethods, ZeroCandidatesWithZeroPivotZero) {
  QuietTiming quiet;
  struct Case {
    const char *what;
    std::vector<tlm_test::Entry> entries; /* explicit zeros allowed */
    int n;
    int rank;
  };
  const Case cases[] = {
      {"zero row", {{0, 0, 1.0}}, 2, 1},
      {"row reduced to an exact zero",
       {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}},
       2,
       1},
      {"zero first column", {{0, 1, 1}, {1, 1, 1}}, 2, 1},
      {"explicit zero diagonal", {{0, 0, 0.0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0.0}}, 2, 2},
      {"explicit zeros only", {{0, 0, 0.0}, {1, 1, 0.0}, {1, 0, 0.0}}, 2, 0},
  };
  for (const Case &c : cases)
    for (int method : kAll) {
      std::string what = std::string(c.what) + " method " + std::to_string(method);
      MtxPtr m = tlm_test::MakeMtx(c.n, c.entries);
      SysPtr sys = tlm_test::MakeSystem(m.get(), 0, c.n - 1);
      linsolqr_set_pivot_zero(sys.get(), 0.0);
      linsolqr_set_pivot_tolerance(sys.get(), 0.0);
      linsolqr_set_drop_tolerance(sys.get(), 0.0);
      ASSERT_EQ(0, linsolqr_factor(sys.get(), method)) << what;
      EXPECT_MTX_CONSISTENT(linsolqr_get_factors(sys.get()));
      EXPECT_EQ(c.rank, linsolqr_rank(sys.get())) << what;
      std::vector<double> b(c.n, 1.0), x(c.n, 0.0);
      linsolqr_add_rhs(sys.get(), b.data(), 0);
      ASSERT_EQ(0, linsolqr_solve(sys.get(), b.data()));
      ASSERT_EQ(0, linsolqr_copy_solution(sys.get(), b.data(), x.data()));
      for (double v : x) EXPECT_TRUE(std::isfinite(v)) << what;
      for (int p = 0; p < c.rank; ++p)
        EXPECT_NE(0.0, sys->ludata->pivots[p]) << what << " position " << p;
      linsolqr_remove_rhs(sys.get(), b.data());
    }
  tlm_test::ReleaseScratch();
}

// Mended for the fast methods (and kept by all): a region wider than its
// active square keeps the elements of the columns beyond the square.
TEST(LinsolqrMethods, WideRegionKeepsItsOuterColumn) {
  QuietTiming quiet;
  const Dense rows = {{2, 1, 0, 5}, {1, 3, 1, 6}, {0, 1, 4, 7}, {0, 0, 0, 1}};
  const Dense block = {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}};
  for (int method : kAll) {
    std::string what = "method " + std::to_string(method);
    MtxPtr m = MakeDense(rows);
    SysPtr sys = tlm_test::MakeSystem(m.get(), 0, 2);
    mtx_region_t reg;
    linsolqr_set_region(sys.get(), *mtx_make_region(&reg, 0, 2, 0, 3));
    ASSERT_EQ(0, linsolqr_factor(sys.get(), method)) << what;
    mtx_matrix_t f = linsolqr_get_factors(sys.get());
    EXPECT_MTX_CONSISTENT(f);
    EXPECT_EQ(3, linsolqr_rank(sys.get())) << what;
    for (int r = 0; r < 3; ++r) {
      ASSERT_NE(nullptr, At(f, r, 3)) << what;
      EXPECT_EQ(rows[r][3], At(f, r, 3)->value) << what;
    }
    EXPECT_EQ(nullptr, At(f, 3, 3)) << what;
    // the outer column in terms of the block's columns: solve B c = (5, 6, 7)
    linsolqr_calc_col_dependencies(sys.get());
    EXPECT_MTX_CONSISTENT(f);
    const double coef[3] = {19.0 / 9.0, 7.0 / 9.0, 14.0 / 9.0};
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(coef[j], linsolqr_org_col_dependency(sys.get(), 3, j), 1e-13) << what;
    Factored fx;
    fx.sys = std::move(sys);
    ExpectSolvesOnes(block, fx, what);
  }
  tlm_test::ReleaseScratch();
}

// A region taller than its square: the row below the block is expressed in
// the block's rows (its coefficients stand in its pivoted columns).
TEST(LinsolqrMethods, TallRegionRowDependencies) {
  QuietTiming quiet;
  // row 3 = 1 * row 0 + 2 * row 1 over columns 0..2
  const Dense rows = {{2, 1, 0, 0}, {1, 3, 1, 0}, {0, 1, 4, 0}, {4, 7, 2, 9}};
  for (int method : kAll) {
    std::string what = "method " + std::to_string(method);
    MtxPtr m = MakeDense(rows);
    SysPtr sys = tlm_test::MakeSystem(m.get(), 0, 2);
    mtx_region_t reg;
    linsolqr_set_region(sys.get(), *mtx_make_region(&reg, 0, 3, 0, 2));
    ASSERT_EQ(0, linsolqr_factor(sys.get(), method)) << what;
    ASSERT_EQ(3, linsolqr_rank(sys.get())) << what;
    linsolqr_calc_row_dependencies(sys.get());
    mtx_matrix_t f = linsolqr_get_factors(sys.get());
    EXPECT_MTX_CONSISTENT(f);
    ASSERT_EQ(3, mtx_row_of_org(f, 3)) << what;
    double coef[3] = {0, 0, 0};
    for (int s = 0; s < 3; ++s) {
      mtx_coord_t at = {3, s};
      coef[mtx_org_of_row(f, s)] = mtx_value(f, &at);
    }
    EXPECT_NEAR(1.0, coef[0], 1e-13) << what;
    EXPECT_NEAR(2.0, coef[1], 1e-13) << what;
    EXPECT_NEAR(0.0, coef[2], 1e-13) << what;
    // a row outside the factored block has no dependence vector
    EXPECT_EQ(nullptr, linsolqr_row_dependence_sparse(sys.get(), 3)) << what;
  }
  tlm_test::ReleaseScratch();
}

TEST(LinsolqrMethods, SharedEliminationDataReusedAndReleased) {
  QuietTiming quiet;
  const Dense rows = {{1, 1, 0}, {1, 3, 1}, {0, 1, 4}};
  MtxPtr m = MakeDense(rows);
  SysPtr sys = tlm_test::MakeSystem(m.get(), 0, 2);
  tlm_test::ReleaseScratch();
  EXPECT_EQ(0, g_ba_elimdata.capacity);
  ASSERT_EQ(0, linsolqr_factor(sys.get(), 7));
  EXPECT_EQ(3, g_ba_elimdata.capacity);
  ba_order *order = g_ba_elimdata.order;
  ba_work *work = g_ba_elimdata.work;
  linsolqr_matrix_was_changed(sys.get());
  ASSERT_EQ(0, linsolqr_factor(sys.get(), 7));
  EXPECT_EQ(order, g_ba_elimdata.order);
  EXPECT_EQ(work, g_ba_elimdata.work);
  linsolqr_release_scratch();
  EXPECT_EQ(nullptr, g_ba_elimdata.order);
  EXPECT_EQ(0, g_ba_elimdata.capacity);
  linsolqr_matrix_was_changed(sys.get());
  ASSERT_EQ(0, linsolqr_factor(sys.get(), 7));
  EXPECT_NE(nullptr, g_ba_elimdata.order);
  EXPECT_EQ(3, g_ba_elimdata.capacity);
  // an overwritten guard word: the arrays are forgotten (this test frees
  // them) and the factorisation goes on
  order = g_ba_elimdata.order;
  work = g_ba_elimdata.work;
  g_ba_elimdata.guard2 = 0;
  linsolqr_matrix_was_changed(sys.get());
  std::string err = CaptureMessages([&] { EXPECT_EQ(0, linsolqr_factor(sys.get(), 7)); });
  EXPECT_EQ("g_ba_elimdata corrupted! Reset may leak memory\n", err);
  EXPECT_EQ(BA_GUARD_2, g_ba_elimdata.guard2);
  EXPECT_NE(order, g_ba_elimdata.order);
  free(order);
  free(work);
  Factored fx;
  fx.sys = std::move(sys);
  ExpectSolvesOnes(rows, fx, "after the reset");
  tlm_test::ReleaseScratch();
}

int g_fail_which = 0;
int FailAt(int which) { return which == g_fail_which; }

// Mended: out of memory, method 7 fails and leaves the system unfactored.
TEST(LinsolqrMethods, FastestMethodOutOfMemory) {
  QuietTiming quiet;
  const Dense rows = {{1, 1}, {1, 3}};
  MtxPtr m = MakeDense(rows);
  for (int which : {1, 2}) {
    SysPtr sys = tlm_test::MakeSystem(m.get(), 0, 1);
    g_fail_which = which;
    g_ba_fail_alloc = FailAt;
    std::string err =
        CaptureMessages([&] { EXPECT_EQ(1, linsolqr_factor(sys.get(), 7)); });
    g_ba_fail_alloc = nullptr;
    EXPECT_EQ("rankiba2_factor: (rankiba2) Insufficient memory (" +
                  std::to_string(which) +
                  ")\nError 1 in factoring with Fastest-SPK1/MR-RANKI\n",
              err);
    EXPECT_FALSE(sys->factored);
    err = CaptureMessages([&] { EXPECT_EQ(-1, linsolqr_rank(sys.get())); });
    EXPECT_EQ("ERROR:  (linsolqr) linsolqr_rank\n        System not factored yet.\n",
              err);
    // the next try, with memory, works
    EXPECT_EQ(0, linsolqr_factor(sys.get(), 7));
    EXPECT_EQ(2, linsolqr_rank(sys.get()));
  }
  tlm_test::ReleaseScratch();
}

}  // namespace
