// Reordering: SPK1 and TSPK1 on hand-worked cases with their exact final
// permutations, the refusals, and random matrices (elements unchanged, rows
// and columns outside the region in place).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "solver/mtx.h"
#include "solver/mtx_internal.h"
#include "tests/solver/spk1_reference.h"
#include "tests/support/mtx_check.h"
#include "tests/support/streams.h"

namespace {

using tlm_test::CaptureMessages;
using tlm_test::ColOrgs;
using tlm_test::Entry;
using tlm_test::MakeMtx;
using tlm_test::MtxPtr;
using tlm_test::OrgEntries;
using tlm_test::RowOrgs;

using Perm = std::vector<int32_t>;

// Sets the entries at current coordinates, in the order given.
void SetCur(mtx_matrix_t m, const std::vector<Entry> &cur) {
  for (const Entry &e : cur) {
    mtx_coord_t at = {e.row, e.col};
    mtx_set_value(m, &at, e.value);
  }
}

TEST(MtxReorder, TriangularWithFullDiagonalIsUnchanged) {
  // SPK1 keeps a lower triangular region with a full diagonal; TSPK1 the
  // transpose, an upper triangular one. Every step is a singleton
  // assignment in position order.
  const std::vector<Entry> lower = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {2, 2, 1},
                                    {3, 1, 1}, {3, 3, 1}, {4, 0, 1}, {4, 2, 1},
                                    {4, 4, 1}, {3, 2, 1}};
  for (mtx_reorder_method_t method : {mtx_SPK1, mtx_TSPK1}) {
    SCOPED_TRACE(method);
    MtxPtr m = MakeMtx(5, {});
    mtx_swap_rows(m.get(), 0, 2);
    mtx_swap_cols(m.get(), 1, 3);
    mtx_swap_cols(m.get(), 0, 4);
    for (const Entry &e : lower) {
      mtx_coord_t at =
          method == mtx_SPK1 ? mtx_coord_t{e.row, e.col} : mtx_coord_t{e.col, e.row};
      mtx_set_value(m.get(), &at, e.value);
    }
    const Perm rows = RowOrgs(m.get()), cols = ColOrgs(m.get());
    mtx_region_t reg;
    EXPECT_EQ(0, mtx_reorder(m.get(), mtx_make_region(&reg, 0, 4, 0, 4), method));
    EXPECT_EQ(rows, RowOrgs(m.get()));
    EXPECT_EQ(cols, ColOrgs(m.get()));
    EXPECT_MTX_CONSISTENT(m.get());
  }
}

// The cycle in current positions 1..3 of a 5x5 matrix (rows and columns
// already permuted), set in this order:
//   row 1: columns 1, 2    row 2: columns 2, 3    row 3: columns 1, 3
// plus elements outside the region, which the run must ignore.
const std::vector<Entry> kCycle = {{1, 1, 1}, {1, 2, 1}, {2, 2, 1},
                                   {2, 3, 1}, {3, 1, 1}, {3, 3, 1}};
const std::vector<Entry> kOutside = {{0, 1, 1}, {4, 2, 1}, {2, 4, 1}, {1, 0, 1}};

MtxPtr Permuted5() {
  MtxPtr m = MakeMtx(5, {});
  mtx_swap_rows(m.get(), 1, 3);
  mtx_swap_cols(m.get(), 2, 3);
  mtx_swap_rows(m.get(), 0, 4);
  mtx_swap_cols(m.get(), 0, 4);
  // rows cur->org 4 3 2 1 0, columns 4 1 3 2 0
  return m;
}

TEST(MtxReorder, Spk1HandWorkedTear) {
  MtxPtr m = Permuted5();
  SetCur(m.get(), kCycle);
  SetCur(m.get(), kOutside);
  auto before = OrgEntries(m.get());
  // SPK1 on rows/columns 1..3, positions written relative to 1:
  // counts 2 2 2, no singleton, no empty row. Choice: m = 4, all three rows
  // are candidates with count 2; the column sums are 4, 4, 4: row 0 wins.
  // Tear: row 0's list is column 1 (count 2) then column 0 (count 2); column 0
  // goes in front of the records of count <= 2: order 0, 1. Tearing column 0
  // leaves counts 1 2 1 and swaps it to position 2 (columns now 2 1 0);
  // tearing column 1 (still at 1) leaves counts 0 1 1, col high 0. Untear
  // column 1 (the old column 1) for row 0: columns 1 2 0. Then row 1 is a
  // singleton on column 1 (old column 2) and row 2, now empty, takes the
  // untorn old column 0. Rows stay; columns 1..3 take the old columns at 2,
  // 3, 1.
  mtx_region_t reg;
  EXPECT_EQ(0, mtx_reorder(m.get(), mtx_make_region(&reg, 1, 3, 1, 3), mtx_SPK1));
  EXPECT_EQ((Perm{4, 3, 2, 1, 0}), RowOrgs(m.get()));
  EXPECT_EQ((Perm{4, 3, 2, 1, 0}), ColOrgs(m.get()));
  EXPECT_MTX_CONSISTENT(m.get());
  EXPECT_EQ(before, OrgEntries(m.get()));
  // Lower triangular but for the one spike, column 3 in row 1.
  auto d = tlm_test::DenseCur(m.get());
  EXPECT_EQ(1.0, d[1][1]);
  EXPECT_EQ(1.0, d[1][3]);
  EXPECT_EQ(0.0, d[1][2]);
  EXPECT_EQ(0.0, d[2][3]);
}

TEST(MtxReorder, Spk1OnATridiagonalPutsTheUpperBandOnTheDiagonal) {
  // 5x5 tridiagonal, identity permutations: counts 2 3 3 3 2. Rows 0 and 4
  // tie on count 2 and on column sums (5), so row 0 is chosen; its columns
  // are torn largest count first (1, then 0), and column 0 is untorn for it.
  // Tearing column 1 took row 1's own diagonal, so rows 1, 2 and 3 become
  // singletons on columns 2, 3 and 4, and row 4, left empty, takes the
  // untorn column 1: the order pivots on the upper band with one spike
  // column at the end, whatever the values.
  MtxPtr m = MakeMtx(5, {});
  for (int32_t i = 0; i < 5; ++i) {
    if (i > 0) SetCur(m.get(), {{i, i - 1, -1}});
    SetCur(m.get(), {{i, i, 7}});
    if (i < 4) SetCur(m.get(), {{i, i + 1, -2}});
  }
  auto before = OrgEntries(m.get());
  mtx_region_t reg;
  EXPECT_EQ(0, mtx_reorder(m.get(), mtx_make_region(&reg, 0, 4, 0, 4), mtx_SPK1));
  EXPECT_EQ((Perm{0, 1, 2, 3, 4}), RowOrgs(m.get()));
  EXPECT_EQ((Perm{0, 2, 3, 4, 1}), ColOrgs(m.get()));
  EXPECT_MTX_CONSISTENT(m.get());
  EXPECT_EQ(before, OrgEntries(m.get()));
  auto d = tlm_test::DenseCur(m.get());
  EXPECT_EQ(7.0, d[0][0]);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(-2.0, d[i][i]);
  EXPECT_EQ(0.0, d[4][4]);
}

TEST(MtxReorder, Tspk1IsTheTransposeTwin) {
  MtxPtr m = Permuted5();
  std::vector<Entry> cycle_t, outside_t;
  for (const Entry &e : kCycle) cycle_t.push_back({e.col, e.row, e.value});
  for (const Entry &e : kOutside) outside_t.push_back({e.col, e.row, e.value});
  SetCur(m.get(), cycle_t);
  SetCur(m.get(), outside_t);
  // The same steps with rows and columns exchanged: columns stay, rows 1..3
  // take the old rows at 2, 3, 1 (original rows 2, 1, 3).
  mtx_region_t reg;
  EXPECT_EQ(0, mtx_reorder(m.get(), mtx_make_region(&reg, 1, 3, 1, 3), mtx_TSPK1));
  EXPECT_EQ((Perm{4, 2, 1, 3, 0}), RowOrgs(m.get()));
  EXPECT_EQ((Perm{4, 1, 3, 2, 0}), ColOrgs(m.get()));
  EXPECT_MTX_CONSISTENT(m.get());
  auto d = tlm_test::DenseCur(m.get());
  EXPECT_EQ(1.0, d[1][1]);
  EXPECT_EQ(1.0, d[3][1]);  // the spike row, transposed
  EXPECT_EQ(0.0, d[2][1]);
  EXPECT_EQ(0.0, d[3][2]);
}

TEST(MtxReorder, EmptyRowGoesToTheBottom) {
  // Row 0 empty; row 1 has columns 1, 0 in list order; row 2 column 2.
  // Singleton row 2 takes column 2 (rows 2 1 0, columns 2 1 0); the empty
  // row, now at 2, finds no torn column and leaves at the bottom; row 1 is
  // chosen, tears columns 1 (count 1, in front) and 0, and gets column 0.
  MtxPtr m = MakeMtx(3, {{1, 1, 1}, {2, 2, 1}, {1, 0, 1}});
  mtx_region_t reg;
  EXPECT_EQ(0, mtx_reorder(m.get(), mtx_make_region(&reg, 0, 2, 0, 2), mtx_SPK1));
  EXPECT_EQ((Perm{2, 1, 0}), RowOrgs(m.get()));
  EXPECT_EQ((Perm{2, 0, 1}), ColOrgs(m.get()));
  EXPECT_EQ(2, mtx_row_of_org(m.get(), 0));
  EXPECT_MTX_CONSISTENT(m.get());
}

TEST(MtxReorder, EmptyColumnGoesToTheRightEnd) {
  // The transpose of the empty-row case under TSPK1: the permutations swap
  // roles.
  MtxPtr m = MakeMtx(3, {{1, 1, 1}, {2, 2, 1}, {0, 1, 1}});
  mtx_region_t reg;
  EXPECT_EQ(0, mtx_reorder(m.get(), mtx_make_region(&reg, 0, 2, 0, 2), mtx_TSPK1));
  EXPECT_EQ((Perm{2, 0, 1}), RowOrgs(m.get()));
  EXPECT_EQ((Perm{2, 1, 0}), ColOrgs(m.get()));
  EXPECT_EQ(2, mtx_col_of_org(m.get(), 0));
  EXPECT_MTX_CONSISTENT(m.get());
}

TEST(MtxReorder, RectangularRegionIsSquaredFirst) {
  // Rows 0..3 by columns 1..4 squares to 1..3: row 0 and column 4 stay.
  MtxPtr m =
      MakeMtx(5, {{0, 3, 1}, {1, 3, 1}, {2, 1, 1}, {3, 2, 1}, {3, 4, 1}, {4, 0, 1}});
  mtx_swap_rows(m.get(), 0, 4);
  mtx_region_t reg;
  EXPECT_EQ(0, mtx_reorder(m.get(), mtx_make_region(&reg, 0, 3, 1, 4), mtx_SPK1));
  EXPECT_EQ(4, mtx_org_of_row(m.get(), 0));
  EXPECT_EQ(0, mtx_org_of_row(m.get(), 4));
  EXPECT_EQ(0, mtx_org_of_col(m.get(), 0));
  EXPECT_EQ(4, mtx_org_of_col(m.get(), 4));
  // Inside: row 1 is a singleton on column 3, then rows 2 and 3 are on the
  // columns that arrive: the diagonal 1..3 is full.
  mtx_range_t diag;
  EXPECT_EQ(0, mtx_full_diagonal(m.get(), mtx_make_range(&diag, 1, 3), false));
  EXPECT_MTX_CONSISTENT(m.get());
}

TEST(MtxReorder, Refusals) {
  MtxPtr m = MakeMtx(4, {{0, 0, 1}, {1, 2, 1}, {2, 1, 1}});
  mtx_swap_rows(m.get(), 0, 3);
  const Perm rows = RowOrgs(m.get()), cols = ColOrgs(m.get());
  mtx_region_t reg;
  mtx_make_region(&reg, 0, 3, 0, 3);
  struct Case {
    const char *what;
    const mtx_region_t *region;
    int method;
    int result;
    std::string text;
  } cases[] = {
      {"natural", &reg, 3, 0, ""},
      {"method 4", &reg, 4, 1, "mtx_reorder called with unknown reorder method\n"},
      {"method 0", &reg, 0, 1, "mtx_reorder called with unknown reorder method\n"},
      {"entire matrix", mtx_ENTIRE_MATRIX, 1, 1,
       "mtx_reorder called with mtx_ENTIRE_MATRIX\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string err = CaptureMessages([&] {
      EXPECT_EQ(c.result, mtx_reorder(m.get(), c.region,
                                      static_cast<mtx_reorder_method_t>(c.method)));
    });
    EXPECT_EQ(c.text, err);
    EXPECT_EQ(rows, RowOrgs(m.get()));
    EXPECT_EQ(cols, ColOrgs(m.get()));
  }
  struct RegionCase {
    int32_t rl, rh, cl, ch;
    int result;
    std::string text;
  } regions[] = {
      {2, 1, 0, 3, 0, ""},                                       // empty rows
      {0, 3, 3, 2, 0, ""},                                       // empty columns
      {0, 2, 3, 3, 0, ""},                                       // squares to nothing
      {0, 4, 0, 3, 1, "mtx_reorder called with bad region\n"},   // row high = order
      {-1, 3, 0, 3, 1, "mtx_reorder called with bad region\n"},  // negative
      {0, 3, 1, 7, 1, "mtx_reorder called with bad region\n"},   // column beyond
  };
  for (const RegionCase &c : regions) {
    for (mtx_reorder_method_t method : {mtx_SPK1, mtx_TSPK1}) {
      mtx_region_t r;
      std::string err = CaptureMessages([&] {
        EXPECT_EQ(
            c.result,
            mtx_reorder(m.get(), mtx_make_region(&r, c.rl, c.rh, c.cl, c.ch), method));
      });
      EXPECT_EQ(c.text, err) << c.rl << " " << c.rh << " " << c.cl << " " << c.ch;
      EXPECT_EQ(rows, RowOrgs(m.get()));
      EXPECT_EQ(cols, ColOrgs(m.get()));
    }
  }
  std::string err =
      CaptureMessages([&] { EXPECT_EQ(1, mtx_reorder(nullptr, &reg, mtx_SPK1)); });
  EXPECT_NE(std::string::npos, err.find("NULL matrix in mtx_reorder.cc line "));
  EXPECT_NE(std::string::npos, err.find("mtx_reorder called with bad matrix\n"));
  m->integrity = MTX_DESTROYED;
  err = CaptureMessages([&] { EXPECT_EQ(1, mtx_reorder(m.get(), &reg, mtx_SPK1)); });
  EXPECT_EQ(0u,
            err.rfind("ERROR:  (mtx) check_matrix\n        Matrix deceased found in", 0));
  EXPECT_NE(std::string::npos, err.find("mtx_reorder called with bad matrix\n"));
  m->integrity = MTX_LIVE;
}

TEST(MtxReorder, RandomMatricesKeepElementsAndTheOutside) {
  std::mt19937 rng(31337);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const int32_t n = 2 + static_cast<int32_t>(rng() % 30);
    std::vector<Entry> entries;
    for (int32_t r = 0; r < n; ++r)
      for (int32_t c = 0; c < n; ++c)
        if (rng() % 4 == 0 || (r == c && rng() % 2 == 0))
          entries.push_back({r, c, 1.0 + static_cast<double>(rng() % 7)});
    MtxPtr m = MakeMtx(n, entries);
    tlm_test::ShuffleMtx(m.get(), rng, n);
    const auto before = OrgEntries(m.get());
    int32_t a = static_cast<int32_t>(rng() % n), b = static_cast<int32_t>(rng() % n);
    int32_t c = static_cast<int32_t>(rng() % n), d = static_cast<int32_t>(rng() % n);
    mtx_region_t reg;
    mtx_make_region(&reg, std::min(a, b), std::max(a, b), std::min(c, d), std::max(c, d));
    const int32_t low = std::max(reg.row.low, reg.col.low);
    const int32_t high = std::min(reg.row.high, reg.col.high);
    const Perm rows = RowOrgs(m.get()), cols = ColOrgs(m.get());
    mtx_reorder_method_t method = trial % 2 == 0 ? mtx_SPK1 : mtx_TSPK1;
    EXPECT_EQ(0, mtx_reorder(m.get(), &reg, method));
    EXPECT_MTX_CONSISTENT(m.get());
    EXPECT_EQ(before, OrgEntries(m.get()));
    const Perm rows_after = RowOrgs(m.get()), cols_after = ColOrgs(m.get());
    for (int32_t k = 0; k < n; ++k) {
      if (k >= low && k <= high) continue;
      EXPECT_EQ(rows[k], rows_after[k]) << "row " << k;
      EXPECT_EQ(cols[k], cols_after[k]) << "col " << k;
    }
  }
}

// Patterns of order n for the comparison with the reference, by name.
std::vector<Entry> Pattern(const std::string &shape, int32_t n, std::mt19937 &rng) {
  std::vector<Entry> e;
  auto value = [&] { return 1.0 + static_cast<double>(rng() % 7); };
  for (int32_t r = 0; r < n; ++r) {
    if (shape == "random") {
      for (int32_t c = 0; c < n; ++c)
        if (rng() % 4 == 0 || (r == c && rng() % 2 == 0)) e.push_back({r, c, value()});
    } else if (shape == "sparse random") {
      for (int k = static_cast<int>(rng() % 4); k > 0; --k)
        e.push_back({r, static_cast<int32_t>(rng() % n), value()});
    } else {
      e.push_back({r, r, value()});
      if (shape == "tridiagonal" || shape == "lower bidiagonal")
        if (r > 0) e.push_back({r, r - 1, value()});
      if (shape == "tridiagonal" || shape == "upper bidiagonal")
        if (r + 1 < n) e.push_back({r, r + 1, value()});
      if (shape == "cycle" && n > 1) e.push_back({r, (r + 1) % n, value()});
      if (shape == "arrow" && r + 1 < n) {
        e.push_back({r, n - 1, value()});
        e.push_back({n - 1, r, value()});
      }
      if (shape == "reversed arrow" && r > 0) {
        e.push_back({r, 0, value()});
        e.push_back({0, r, value()});
      }
      if (shape == "lower triangular")
        for (int32_t c = 0; c < r; ++c)
          if (rng() % 3 == 0) e.push_back({r, c, value()});
      if (shape == "jacobian blocks") {
        const int32_t start = r - r % 5;
        for (int k = 0; k < 2; ++k)
          e.push_back(
              {r, start + static_cast<int32_t>(rng() % 5) % (n - start), value()});
        if (start > 0) e.push_back({r, static_cast<int32_t>(rng() % start), value()});
      }
    }
  }
  /* one element per coordinate, the first kept */
  std::vector<Entry> unique;
  std::vector<std::pair<int32_t, int32_t>> seen;
  for (const Entry &x : e) {
    std::pair<int32_t, int32_t> at{x.row, x.col};
    if (std::find(seen.begin(), seen.end(), at) != seen.end()) continue;
    seen.push_back(at);
    unique.push_back(x);
  }
  return unique;
}

// SPK1 and TSPK1 give the reference's order on matrices of every shape the
// tests use, whole, in regions of larger matrices and rectangular, in
// natural order and shuffled.
TEST(MtxReorder, SameOrderAsTheStraightforwardForm) {
  const char *shapes[] = {
      "random", "sparse random", "tridiagonal",    "lower bidiagonal", "upper bidiagonal",
      "cycle",  "arrow",         "reversed arrow", "lower triangular", "jacobian blocks"};
  // the reference is quadratic: the unoptimised sanitizer build takes fewer
  // of the large orders
#if defined(__SANITIZE_ADDRESS__)
  const int trials = 53;
#else
  const int trials = 60;
#endif
  std::mt19937 rng(8105);
  for (const char *shape : shapes)
    for (int trial = 0; trial < trials; ++trial) {
      const int32_t n = trial < 50 ? 1 + trial % 25 : 100 + 40 * (trial - 50);
      const std::vector<Entry> entries = Pattern(shape, n, rng);
      const bool shuffle = trial % 3 != 0, whole = trial % 2 == 0;
      const uint32_t seed = static_cast<uint32_t>(rng());
      mtx_region_t reg;
      if (whole) {
        mtx_make_region(&reg, 0, n - 1, 0, n - 1);
      } else {
        int32_t a = static_cast<int32_t>(rng() % n), b = static_cast<int32_t>(rng() % n);
        int32_t c = static_cast<int32_t>(rng() % n), d = static_cast<int32_t>(rng() % n);
        mtx_make_region(&reg, std::min(a, b), std::max(a, b), std::min(c, d),
                        std::max(c, d));
      }
      for (bool transpose : {false, true}) {
        SCOPED_TRACE(std::string(shape) + " order " + std::to_string(n) + " trial " +
                     std::to_string(trial) + (transpose ? " TSPK1" : " SPK1"));
        MtxPtr ref = MakeMtx(n, entries), got = MakeMtx(n, entries);
        if (shuffle) {
          std::mt19937 r1(seed), r2(seed);
          tlm_test::ShuffleMtx(ref.get(), r1, n);
          tlm_test::ShuffleMtx(got.get(), r2, n);
        }
        tlm_test::ReferenceReorder(ref.get(), &reg, transpose);
        ASSERT_EQ(0, mtx_reorder(got.get(), &reg, transpose ? mtx_TSPK1 : mtx_SPK1));
        ASSERT_EQ(RowOrgs(ref.get()), RowOrgs(got.get()));
        ASSERT_EQ(ColOrgs(ref.get()), ColOrgs(got.get()));
      }
    }
}

}  // namespace
