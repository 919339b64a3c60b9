// The step direction at a boundary as a function of the gradient rows: the
// negative of the point of least norm in their convex hull, its weights and
// its squared norm, and the rows that carry no direction.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "solver/slv9_internal.h"

namespace {

struct DirectionCase {
  const char *what;
  int32_t n;
  std::vector<std::vector<double>> rows;  // n entries each, then 1.0
  std::vector<double> direction;          // the n entries of d
  std::vector<double> weights;            // empty: not compared
  double measure;
};

TEST(Slv9Direction, NearestPointOfTheGradients) {
  const DirectionCase cases[] = {
      {"one row", 2, {{0.6, 0.8}}, {-0.6, -0.8}, {1.0}, 1.0},
      {"two equal rows", 2, {{0.0, 1.0}, {0.0, 1.0}}, {0.0, -1.0}, {}, 1.0},
      {"two orthogonal rows", 2, {{1.0, 0.0}, {0.0, 1.0}}, {-0.5, -0.5}, {0.5, 0.5}, 0.5},
      {"two opposite rows", 2, {{1.0, 0.0}, {-1.0, 0.0}}, {0.0, 0.0}, {0.5, 0.5}, 0.0},
      {"three rows, the third unused",
       2,
       {{1.0, 0.0}, {0.0, 1.0}, {0.6, 0.8}},
       {-0.5, -0.5},
       {0.5, 0.5, 0.0},
       0.5},
      {"a zero row", 2, {{1.0, 0.0}, {0.0, 0.0}}, {0.0, 0.0}, {0.0, 1.0}, 0.0},
      {"one variable, both signs", 1, {{1.0}, {-1.0}}, {0.0}, {0.5, 0.5}, 0.0},
      {"three rows around a point",
       3,
       {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}},
       {-1.0 / 3, -1.0 / 3, -1.0 / 3},
       {1.0 / 3, 1.0 / 3, 1.0 / 3},
       1.0 / 3},
  };
  for (const DirectionCase &c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t s = static_cast<int32_t>(c.rows.size());
    std::vector<std::vector<double>> rows;
    std::vector<const double *> ptrs;
    for (const std::vector<double> &r : c.rows) {
      rows.push_back(r);
      rows.back().push_back(1.0);
    }
    for (const std::vector<double> &r : rows) ptrs.push_back(r.data());
    std::vector<double> dir(static_cast<size_t>(c.n + s), 99.0);
    double measure = -1.0;
    ASSERT_EQ(slv9_find_direction(s, c.n, ptrs.data(), dir.data(), &measure), 0);
    EXPECT_NEAR(measure, c.measure, 1e-12);
    for (int32_t k = 0; k < c.n; ++k) EXPECT_NEAR(dir[k], c.direction[k], 1e-12) << k;
    double total = 0.0;
    for (int32_t i = 0; i < s; ++i) {
      const double w = dir[static_cast<size_t>(c.n + i)];
      EXPECT_GE(w, 0.0);
      total += w;
      if (!c.weights.empty()) {
        EXPECT_NEAR(w, c.weights[i], 1e-12) << i;
      }
    }
    EXPECT_NEAR(total, 1.0, 1e-12);
    // every merit falls along d at least at the rate |d|^2
    for (int32_t i = 0; i < s; ++i) {
      double gd = 0.0;
      for (int32_t k = 0; k < c.n; ++k) gd += rows[i][k] * dir[k];
      EXPECT_LE(gd, -measure + 1e-12) << i;
    }
  }
}

// Many random unit rows: the answer stays a common descent direction.
TEST(Slv9Direction, ManyRowsStayDescent) {
  const int32_t n = 5, s = 40;
  std::vector<std::vector<double>> rows(s, std::vector<double>(n + 1, 1.0));
  unsigned seed = 12345u;
  for (auto &r : rows) {
    for (int32_t k = 0; k < n; ++k) {
      seed = seed * 1103515245u + 12345u;
      // all in one half-space, so a common descent direction exists
      r[k] = (k == 0 ? 1.0 : 0.0) + ((seed >> 8) % 1000) / 1000.0 - 0.5;
    }
    slv9_normalize_gradient_row(n, r.data());
  }
  std::vector<const double *> ptrs;
  for (auto &r : rows) ptrs.push_back(r.data());
  std::vector<double> dir(n + s);
  double measure = 0.0;
  ASSERT_EQ(slv9_find_direction(s, n, ptrs.data(), dir.data(), &measure), 0);
  EXPECT_GT(measure, 0.0);
  for (int32_t i = 0; i < s; ++i) {
    double gd = 0.0;
    for (int32_t k = 0; k < n; ++k) gd += rows[i][k] * dir[k];
    EXPECT_LE(gd, -measure + 1e-10) << i;
  }
}

// Rows divided by their norm; rows of no direction become zero; bad calls.
TEST(Slv9Direction, RowsAndRefusals) {
  struct Row {
    std::vector<double> in, out;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Row rows[] = {
      {{3.0, 4.0, 1.0}, {0.6, 0.8, 1.0}},
      {{1e-15, 0.0, 1.0}, {0.0, 0.0, 1.0}},
      {{inf, 1.0, 1.0}, {0.0, 0.0, 1.0}},
      {{std::nan(""), 1.0, 0.0}, {0.0, 0.0, 0.0}},
  };
  for (const Row &r : rows) {
    std::vector<double> v = r.in;
    slv9_normalize_gradient_row(2, v.data());
    for (size_t k = 0; k < v.size(); ++k) EXPECT_DOUBLE_EQ(v[k], r.out[k]) << k;
  }
  double dir[3] = {7.0, 7.0, 7.0};
  double measure = 5.0;
  const double row[] = {1.0, 1.0};
  const double *ptrs[] = {row, nullptr};
  EXPECT_EQ(slv9_find_direction(0, 1, ptrs, dir, &measure), 1);
  EXPECT_EQ(measure, 0.0);
  EXPECT_EQ(slv9_find_direction(2, 1, ptrs, dir, &measure), 1);
  EXPECT_EQ(dir[0], 0.0);
  EXPECT_EQ(slv9_find_direction(1, 1, nullptr, dir, &measure), 1);
}

}  // namespace
