// Dense and banded LU factorisation and solution, and the level-1 vector
// routines: zero pivots, pivoting, transposed solves, band storage against
// full storage, and strides.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "integrator/linpack.h"

namespace {

// Column-major n by n matrix with leading dimension ld, from rows.
std::vector<double> FromRows(const std::vector<std::vector<double>> &rows, int ld) {
  const int n = static_cast<int>(rows.size());
  std::vector<double> a(static_cast<size_t>(ld) * n, -999.0);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) a[i + static_cast<size_t>(j) * ld] = rows[i][j];
  }
  return a;
}

// b = A*x (job 0) or transpose(A)*x (job 1) for rows.
std::vector<double> Multiply(const std::vector<std::vector<double>> &rows,
                             const std::vector<double> &x, int job) {
  const size_t n = rows.size();
  std::vector<double> b(n, 0.0);
  for (size_t i = 0; i < n; i++) {
    for (size_t j = 0; j < n; j++) b[i] += (job == 0 ? rows[i][j] : rows[j][i]) * x[j];
  }
  return b;
}

void ExpectClose(const std::vector<double> &got, const std::vector<double> &want,
                 double rel) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_NEAR(got[i], want[i], rel * std::fabs(want[i])) << "component " << i + 1;
  }
}

TEST(Idamax, FirstOfEqualMagnitudesAndEmptyOrBadStride) {
  double v[] = {1.0, -3.0, 3.0};
  struct Case {
    int n, inc, want;
  } cases[] = {{3, 1, 2},  {0, 1, 0}, {-1, 1, 0}, {3, 0, 0},
               {3, -1, 0}, {1, 1, 1}, {2, 2, 2},  {1, 5, 1}};
  for (const Case &c : cases) {
    EXPECT_EQ(IDAMAX(&c.n, v, &c.inc), c.want) << "n " << c.n << " incx " << c.inc;
  }
}

TEST(Dscal, StrideAndNonPositiveStride) {
  struct Case {
    int n, inc;
    std::vector<double> want;
  } cases[] = {{3, 1, {2, 4, 6, 4}},
               {2, 2, {2, 2, 6, 4}},
               {3, 0, {1, 2, 3, 4}},
               {3, -1, {1, 2, 3, 4}},
               {0, 1, {1, 2, 3, 4}}};
  const double da = 2.0;
  for (const Case &c : cases) {
    std::vector<double> x = {1, 2, 3, 4};
    DSCAL(&c.n, &da, x.data(), &c.inc);
    EXPECT_EQ(x, c.want) << "n " << c.n << " incx " << c.inc;
  }
}

// DAXPY and DDOT with every pair of the strides 1, 2 and -1 against a plain
// loop that walks the published index sequence.
TEST(DaxpyDdot, StridesAgreeWithPlainLoop) {
  const int strides[] = {1, 2, -1};
  const int n = 4;
  const double da = 0.5;
  for (int incx : strides) {
    for (int incy : strides) {
      std::vector<double> x(9), y(9);
      for (int i = 0; i < 9; i++) {
        x[i] = 1.0 + i;
        y[i] = 10.0 - 2.0 * i;
      }
      std::vector<double> want = y;
      double dot = 0.0;
      int ix = incx < 0 ? (1 - n) * incx : 0;
      int iy = incy < 0 ? (1 - n) * incy : 0;
      for (int k = 0; k < n; k++, ix += incx, iy += incy) {
        dot += x[ix] * y[iy];
        want[iy] += da * x[ix];
      }
      EXPECT_EQ(DDOT(&n, x.data(), &incx, y.data(), &incy), dot)
          << "incx " << incx << " incy " << incy;
      DAXPY(&n, &da, x.data(), &incx, y.data(), &incy);
      EXPECT_EQ(y, want) << "incx " << incx << " incy " << incy;
    }
  }
  // nothing for n below 1 (and a zero dot product); nothing for da 0
  const int zero = 0;
  const int one = 1;
  const double dz = 0.0;
  std::vector<double> x = {1, 2}, y = {3, 4};
  EXPECT_EQ(DDOT(&zero, x.data(), &one, y.data(), &one), 0.0);
  DAXPY(&zero, &da, x.data(), &one, y.data(), &one);
  DAXPY(&one, &dz, x.data(), &one, y.data(), &one);
  EXPECT_EQ(y, (std::vector<double>{3, 4}));
}

// INFO is the last column whose pivot is exactly zero; the factorisation
// still goes on past a zero column.
TEST(Dgefa, ZeroPivots) {
  {
    // [[0, 1], [0, 2]]: column 1 is zero, column 2 stays as it is
    int n = 2, lda = 2, info = -1;
    std::vector<double> a = FromRows({{0, 1}, {0, 2}}, lda);
    int ipvt[2];
    DGEFA(a.data(), &lda, &n, ipvt, &info);
    EXPECT_EQ(info, 1);
    EXPECT_EQ(a, (std::vector<double>{0, 0, 1, 2}));
    EXPECT_EQ(ipvt[0], 1);
    EXPECT_EQ(ipvt[1], 2);
  }
  struct Case {
    std::vector<std::vector<double>> rows;
    int want;
  } cases[] = {
      {{{0, 1, 2}, {0, 3, 6}, {0, 0, 0}}, 3},                         // 1 and 3 (last)
      {{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}, 3},  // 1 and 3
      {{{4, 1}, {2, 3}}, 0},
      {{{0}}, 1},
  };
  for (const Case &c : cases) {
    int n = static_cast<int>(c.rows.size());
    int lda = n;
    int info = -1;
    std::vector<double> a = FromRows(c.rows, lda);
    std::vector<int> ipvt(n);
    DGEFA(a.data(), &lda, &n, ipvt.data(), &info);
    EXPECT_EQ(info, c.want) << "order " << n;
  }
}

const std::vector<std::vector<double>> kFive = {
    {1.0, 2.0, -1.0, 0.5, 3.0},  {4.0, -2.0, 1.0, 1.0, 0.0}, {0.5, 6.0, 2.0, -3.0, 1.0},
    {-2.0, 1.0, 8.0, 1.5, -1.0}, {3.0, 0.0, 1.0, 2.0, 7.0},
};

TEST(Dgesl, SolvesAndTransposedSolvesWithLeadingDimension) {
  const std::vector<double> x = {1.0, -2.0, 3.5, 0.25, -1.5};
  for (int job : {0, 1}) {
    int n = 5, lda = 7, info = -1;
    std::vector<double> a = FromRows(kFive, lda);
    int ipvt[5];
    DGEFA(a.data(), &lda, &n, ipvt, &info);
    ASSERT_EQ(info, 0);
    EXPECT_NE(ipvt[0], 1);  // the first pivot is a row interchange
    std::vector<double> b = Multiply(kFive, x, job);
    DGESL(a.data(), &lda, &n, ipvt, b.data(), &job);
    ExpectClose(b, x, 1e-14);
    // the rows beyond n in each column are not touched
    for (int j = 0; j < n; j++) {
      EXPECT_EQ(a[5 + 7 * j], -999.0);
      EXPECT_EQ(a[6 + 7 * j], -999.0);
    }
  }
}

// A 6 by 6 matrix with 2 sub- and 1 super-diagonal whose large subdiagonal
// forces row interchanges, so the fill-in rows of the band storage are used.
TEST(Dgbfa, BandAgreesWithFullStorage) {
  const int ml = 2, mu = 1;
  std::vector<std::vector<double>> rows(6, std::vector<double>(6, 0.0));
  for (int i = 0; i < 6; i++) {
    rows[i][i] = 1.0 + 0.5 * i;
    if (i + 1 < 6) rows[i][i + 1] = -0.75 + 0.1 * i;
    if (i >= 1) rows[i][i - 1] = 3.0 - 0.2 * i;
    if (i >= 2) rows[i][i - 2] = 0.5 + 0.3 * i;
  }
  const std::vector<double> x = {2.0, -1.0, 0.5, 3.0, -0.25, 1.25};
  for (int job : {0, 1}) {
    int n = 6, lda = 2 * ml + mu + 1, info = -1;
    int lml = ml, lmu = mu;
    std::vector<double> abd(static_cast<size_t>(lda) * n, 777.0);  // fill rows: garbage
    for (int j = 1; j <= n; j++) {
      for (int i = std::max(1, j - mu); i <= std::min(n, j + ml); i++) {
        abd[(i - j + ml + mu) + (j - 1) * lda] = rows[i - 1][j - 1];
      }
    }
    std::vector<int> bpvt(n);
    DGBFA(abd.data(), &lda, &n, &lml, &lmu, bpvt.data(), &info);
    ASSERT_EQ(info, 0);
    int swaps = 0;
    for (int k = 0; k < n; k++) swaps += bpvt[k] != k + 1;
    EXPECT_GT(swaps, 0);

    int fn = 6, flda = 6, finfo = -1;
    std::vector<double> a = FromRows(rows, flda);
    std::vector<int> fpvt(n);
    DGEFA(a.data(), &flda, &fn, fpvt.data(), &finfo);
    ASSERT_EQ(finfo, 0);
    EXPECT_EQ(bpvt, fpvt);

    std::vector<double> b = Multiply(rows, x, job);
    std::vector<double> fb = b;
    DGBSL(abd.data(), &lda, &n, &lml, &lmu, bpvt.data(), b.data(), &job);
    DGESL(a.data(), &flda, &fn, fpvt.data(), fb.data(), &job);
    ExpectClose(b, fb, 1e-14);
    ExpectClose(b, x, 1e-13);
  }
}

TEST(Dgbfa, ZeroPivotAndDiagonalBand) {
  // ML = MU = 0: a diagonal matrix with a zero in position 2
  int n = 3, lda = 1, ml = 0, mu = 0, info = -1;
  std::vector<double> abd = {2.0, 0.0, 4.0};
  int ipvt[3];
  DGBFA(abd.data(), &lda, &n, &ml, &mu, ipvt, &info);
  EXPECT_EQ(info, 2);
  abd = {2.0, 5.0, 4.0};
  DGBFA(abd.data(), &lda, &n, &ml, &mu, ipvt, &info);
  ASSERT_EQ(info, 0);
  std::vector<double> b = {1.0, 10.0, 2.0};
  for (int job : {0, 1}) {
    std::vector<double> x = b;
    DGBSL(abd.data(), &lda, &n, &ml, &mu, ipvt, x.data(), &job);
    EXPECT_EQ(x, (std::vector<double>{0.5, 2.0, 0.5}));
  }
}

}  // namespace
