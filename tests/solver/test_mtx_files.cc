// Matrix files against exact expected text, the refusal of a region outside
// the matrix, and round trips: a reader written here rebuilds a matrix from
// its region file, and CSR and SMMS files parse back to the same elements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "solver/mtx.h"
#include "solver/mtx_internal.h"
#include "tests/support/capture.h"
#include "tests/support/mtx_check.h"
#include "tests/support/streams.h"

namespace {

using tlm_test::Capture;
using tlm_test::CaptureStreams;
using tlm_test::CurEntries;
using tlm_test::Entry;
using tlm_test::MakeMtx;
using tlm_test::MtxPtr;
using tlm_test::OrgEntries;

// What a writer put on its stream and on the error stream.
struct Written {
  std::string file;
  std::string err;
  int result;
};

// Two captures are nested: the inner Capture collects what fn writes to the FILE it is handed, the
// outer CaptureStreams collects what goes to the error stream meanwhile. The result is set inside
// the inner lambda, so all three fields are filled once w is returned.
template <typename Fn>
Written Write(Fn fn) {
  Written w;
  w.err =
      CaptureStreams([&] { w.file = Capture([&](FILE *f) { w.result = fn(f); }); }).err;
  return w;
}

// The expected text shows the layout that ReadRegionFile relies on: title, order, four region
// bounds, four permutation lists, the block section, then the elements as row, column, value.
TEST(MtxFiles, RegionFileOfTheIdentity) {
  MtxPtr m = MakeMtx(2, {{0, 0, 1.0}, {1, 1, 1.0}});
  mtx_output_assign(m.get(), 2, 2);
  Written w =
      Write([&](FILE *f) { return mtx_write_region(f, m.get(), mtx_ENTIRE_MATRIX); });
  EXPECT_EQ(0, w.result);
  EXPECT_EQ("", w.err);
  EXPECT_EQ(
      "mtx_matrix_data.\n2\n0\n1\n0\n1\n"
      "0\n1\n0\n1\n0\n1\n0\n1\n"
      "#endperm_beginblock\n1\n2\n0\n1\n0\n1\n#endblock\n"
      "0 0 1\n1 1 1\n",
      w.file);
  // The 24 lines are 6 for title, order and bounds, 4 * 2 for the permutations, 8 for the block
  // section (two markers, block count, rank, four bounds) and 2 elements.
  int lines = 0;
  for (char c : w.file) lines += c == '\n';
  EXPECT_EQ(24, lines);
  // These bounds cover the same elements as mtx_ENTIRE_MATRIX, yet the file has a plain #endperm
  // and no block section. Passing mtx_ENTIRE_MATRIX itself is what brings the blocks into the
  // file.
  mtx_region_t reg;
  w = Write([&](FILE *f) {
    return mtx_write_region(f, m.get(), mtx_make_region(&reg, 0, 1, 0, 1));
  });
  EXPECT_EQ(
      "mtx_matrix_data.\n2\n0\n1\n0\n1\n"
      "0\n1\n0\n1\n0\n1\n0\n1\n"
      "#endperm\n"
      "0 0 1\n1 1 1\n",
      w.file);
}

TEST(MtxFiles, RegionFileOfANeverAssignedPermutedMatrix) {
  // Rows swapped; values need all their digits; a region of row 1 only, and
  // the whole matrix with its block section of -1, -1.
  MtxPtr m = MakeMtx(3, {{0, 2, 0.1}, {2, 0, -2.5}, {2, 1, 1e-300}});
  // Region bounds count current positions while element lines carry original numbers. After this
  // swap current row 0 is original row 2, so the region 0..0 yields the two elements written with
  // row 2. The row lists read 2 1 0 and the column lists stay 0 1 2.
  mtx_swap_rows(m.get(), 0, 2);
  mtx_region_t reg;
  Written w = Write([&](FILE *f) {
    return mtx_write_region(f, m.get(), mtx_make_region(&reg, 0, 0, 0, 2));
  });
  EXPECT_EQ(
      "mtx_matrix_data.\n3\n0\n0\n0\n2\n"
      "2\n1\n0\n2\n1\n0\n0\n1\n2\n0\n1\n2\n"
      "#endperm\n"
      "2 1 1.0000000000000000251e-300\n2 0 -2.5\n",
      w.file);
  // The first -1 stands where the block count goes and the second where the rank goes. The search
  // below covers only the tail of the file, from the block section to the last element.
  w = Write([&](FILE *f) { return mtx_write_region(f, m.get(), mtx_ENTIRE_MATRIX); });
  EXPECT_NE(std::string::npos,
            w.file.find(
                "#endperm_beginblock\n-1\n-1\n#endblock\n2 1 1.0000000000000000251e-300\n"
                "2 0 -2.5\n0 2 0.10000000000000000555\n"));
}

TEST(MtxFiles, PlotFile) {
  MtxPtr m = MakeMtx(3, {{0, 0, 1.0}, {0, 2, 2.0}, {2, 1, 3.0}});
  // Original row 2 moves to current row 1, so its element in column 1 is plotted as "1  -1": the
  // column comes first, then the current row negated, which puts row 0 at the top of the plot.
  mtx_swap_rows(m.get(), 1, 2);
  Written w = Write(
      [&](FILE *f) { return mtx_write_region_plot(f, m.get(), mtx_ENTIRE_MATRIX); });
  EXPECT_EQ(0, w.result);
  EXPECT_EQ("Generating plot file with 3 rows, 3 nonzeros\n", w.err);
  EXPECT_EQ(
      "TitleText:   Structural Analysis\nXUnitText:   Variables\nYUnitText:   "
      "Relations\n\n"
      "\"incidence\"\n"
      "2  0\n0  0\n1  -1\n",
      w.file);
  w = Write(
      [&](FILE *f) { return mtx_write_region_plot(f, nullptr, mtx_ENTIRE_MATRIX); });
  EXPECT_EQ(1, w.result);
  EXPECT_EQ("", w.file);
  // The text is matched only up to "line ", so that edits which move the check inside the writer
  // do not break this test.
  EXPECT_NE(std::string::npos, w.err.find("NULL matrix in mtx_files.cc line "));
}

TEST(MtxFiles, CsrWithAnEmptyRowAndLineBreaks) {
  // Original row 0 gets columns 0..4 (values 1..5), row 2 columns 1, 3, 0
  // (6, 7, 8), row 3 columns 2, 4 (9, 10), row 4 (outside) column 0. Columns 0
  // and 4 are swapped, so the lists visit row 0 at current columns 0 3 2 1 4.
  MtxPtr m = MakeMtx(5, {{0, 0, 1},
                         {0, 1, 2},
                         {0, 2, 3},
                         {0, 3, 4},
                         {0, 4, 5},
                         {2, 1, 6},
                         {2, 3, 7},
                         {2, 0, 8},
                         {3, 2, 9},
                         {3, 4, 10},
                         {4, 0, 11}});
  // Elements come out in list order, not sorted by column, and the column numbers are current ones
  // plus the offset 1. Row 0 holds the values 5 4 3 2 1 at current columns 0 3 2 1 4, written as 1
  // 4 3 2 5.
  mtx_swap_cols(m.get(), 0, 4);
  mtx_region_t reg;
  Written w = Write([&](FILE *f) {
    return mtx_write_region_csr(f, m.get(), mtx_make_region(&reg, 0, 3, 0, 4), 1);
  });
  EXPECT_EQ(0, w.result);
  EXPECT_EQ(
      "Generating csr file with 4 rows, 10 nonzeros\n"
      "Warning: Empty row found at incidence 5, row 1\n",
      w.err);
  // The last group holds one pointer more than there are rows, starting at the offset. With 5, 0,
  // 3 and 2 elements it runs 1, 6, 6, 9, 11; the repeated 6 is the empty row 1, and the warning's
  // incidence 5 is the count of elements before it. Column numbers break after eight on a line.
  EXPECT_EQ(
      "4 10\n"
      "      5.00000000e+00\n"
      "      4.00000000e+00\n"
      "      3.00000000e+00\n"
      "      2.00000000e+00\n"
      "      1.00000000e+00\n"
      "      8.00000000e+00\n"
      "      7.00000000e+00\n"
      "      6.00000000e+00\n"
      "      1.00000000e+01\n"
      "      9.00000000e+00\n"
      "\n\n"
      "       1        4        3        2        5        5        4        2 \n"
      "       1        3 "
      "\n\n"
      "       1        6        6        9       11 "
      "\n\n",
      w.file);
}

TEST(MtxFiles, SmmsOfARegionAndOfAnEmptyRegion) {
  MtxPtr m = MakeMtx(3, {{0, 0, 1.5}, {1, 2, -2.0}, {2, 1, 3.0}});
  // Current row 0 is now original row 1, whose -2.0 sits in column 2. Relative to the corner (0,
  // 1) that is (0, 1), and the offset 1 makes it "1 2". The 1.5 in column 0 falls outside the
  // region. The line "0 0 0.0" ends the list.
  mtx_swap_rows(m.get(), 0, 1);
  mtx_region_t reg;
  Written w = Write([&](FILE *f) {
    return mtx_write_region_smms(f, m.get(), mtx_make_region(&reg, 0, 1, 1, 2), 1);
  });
  EXPECT_EQ("Generating smms file with 2 rows, 1 nonzeros\n", w.err);
  EXPECT_EQ("2 2\n1 2      -2.00000000e+00\n0 0 0.0\n", w.file);
  // Rows 2..1 are empty because low exceeds high, but the two columns still count in the size
  // line, and the end line is still written.
  w = Write([&](FILE *f) {
    return mtx_write_region_smms(f, m.get(), mtx_make_region(&reg, 2, 1, 0, 1), 1);
  });
  EXPECT_EQ(0, w.result);
  EXPECT_EQ("Generating smms file with 0 rows, 0 nonzeros\n", w.err);
  EXPECT_EQ("0 2\n0 0 0.0\n", w.file);
}

// The matrix has order 3, so valid indices are 0..2. The four regions break one bound each, in
// turn row high, row low, column high and column low.
TEST(MtxFiles, RegionOutsideTheMatrixIsRefused) {
  MtxPtr m = MakeMtx(3, {{0, 0, 1.0}});
  struct Region {
    int32_t rl, rh, cl, ch;
  } bad[] = {{0, 3, 0, 2}, {-1, 1, 0, 2}, {0, 2, 1, 5}, {0, 2, -2, 0}};
  // The order must match the cases of the switch below, since names[k] is the writer expected in
  // the message.
  const char *names[] = {"mtx_write_region", "mtx_write_region_plot",
                         "mtx_write_region_csr", "mtx_write_region_smms"};
  for (const Region &b : bad) {
    mtx_region_t reg;
    mtx_make_region(&reg, b.rl, b.rh, b.cl, b.ch);
    for (int k = 0; k < 4; ++k) {
      Written w = Write([&](FILE *f) {
        switch (k) {
          case 0:
            return mtx_write_region(f, m.get(), &reg);
          case 1:
            return mtx_write_region_plot(f, m.get(), &reg);
          case 2:
            return mtx_write_region_csr(f, m.get(), &reg, 1);
          default:
            return mtx_write_region_smms(f, m.get(), &reg, 1);
        }
      });
      EXPECT_EQ(1, w.result);
      EXPECT_EQ("", w.file);
      EXPECT_EQ(std::string("ERROR:  (mtx) ") + names[k] +
                    "\n        Region outside the matrix.\n",
                w.err);
    }
  }
  // An empty region with any bounds is allowed and writes no element.
  mtx_region_t empty;
  // Rows 9..7 lie beyond the order 3 but hold nothing, so the region is accepted and counts as 0
  // rows. The lone pointer is the offset, here 0.
  Written w = Write([&](FILE *f) {
    return mtx_write_region_csr(f, m.get(), mtx_make_region(&empty, 9, 7, 0, 2), 0);
  });
  EXPECT_EQ(0, w.result);
  EXPECT_EQ("0 0\n\n\n\n\n       0 \n\n", w.file);
}

// ---- round trips ----

// Reads a region file of the whole matrix back into a new matrix: the
// permutations by swaps, the block data directly, the elements by original
// coordinate. Fails the test on any format error.
MtxPtr ReadRegionFile(const std::string &text) {
  std::istringstream in(text);
  std::string line;
  // The checks in this reader are EXPECT, since ASSERT returns without a value and cannot be used
  // in a function that returns one.
  auto next = [&]() {
    EXPECT_TRUE(static_cast<bool>(std::getline(in, line)));
    return line;
  };
  auto next_int = [&]() { return static_cast<int32_t>(std::stol(next())); };
  EXPECT_EQ("mtx_matrix_data.", next());
  const int32_t n = next_int();
  // The region bounds are skipped, as the reader handles only whole-matrix files.
  for (int k = 0; k < 4; ++k) next_int();
  std::vector<int32_t> perm[4];
  // The lists are, in file order, rows current to original, rows original to current, then the
  // same pair for columns.
  for (auto &p : perm)
    for (int32_t k = 0; k < n; ++k) p.push_back(next_int());
  MtxPtr m = MakeMtx(n, {});
  // Step k brings the wanted original row to position k and never disturbs positions already
  // settled. For the list 2 0 1, swapping 0 and 2 gives 2 1 0, swapping 1 and 2 gives 2 0 1, and
  // the last step changes nothing.
  for (int32_t k = 0; k < n; ++k) {
    mtx_swap_rows(m.get(), k, mtx_row_of_org(m.get(), perm[0][k]));
    mtx_swap_cols(m.get(), k, mtx_col_of_org(m.get(), perm[2][k]));
  }
  // The second and fourth lists were not used for the swaps, so they serve as an independent check
  // that the file's lists are inverses of each other.
  for (int32_t k = 0; k < n; ++k) {
    EXPECT_EQ(perm[1][k], mtx_row_of_org(m.get(), k));
    EXPECT_EQ(perm[3][k], mtx_col_of_org(m.get(), k));
  }
  EXPECT_EQ("#endperm_beginblock", next());
  const int32_t nblocks = next_int();
  m->data->rank = next_int();
  m->data->block.nblocks = nblocks;
  // A count of -1, as written for an unassigned matrix, is kept as it is and no array is
  // allocated.
  if (nblocks > 0) {
    m->data->block.block = static_cast<mtx_region_t *>(
        malloc(static_cast<size_t>(nblocks) * sizeof(mtx_region_t)));
    for (int32_t b = 0; b < nblocks; ++b) {
      int32_t v[4];
      for (int32_t &x : v) x = next_int();
      mtx_make_region(&m->data->block.block[b], v[0], v[1], v[2], v[3]);
    }
  }
  EXPECT_EQ("#endblock", next());
  while (std::getline(in, line)) {
    std::istringstream el(line);
    int32_t r, c;
    std::string value;
    el >> r >> c >> value;
    mtx_coord_t at = {r, c};
    // Insertion by original coordinate makes the element lines independent of the permutation set
    // up above.
    mtx_insert_org_value(m.get(), &at, std::strtod(value.c_str(), nullptr));
  }
  return m;
}

// Nearly lower triangular (a few elements above the diagonal), so that the
// partition finds blocks of several sizes; rows and columns shuffled.
MtxPtr RandomMatrix(std::mt19937 &rng, int32_t n) {
  // Every diagonal element is present, so an assignment of full rank exists. Below the diagonal
  // about one place in 6 is filled, above it one in 60. Dividing by 7 gives values that rarely
  // have a short decimal form, which puts the written digits to the test.
  std::uniform_real_distribution<double> val(-1e3, 1e3);
  std::vector<Entry> entries;
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c < n; ++c)
      if (r == c || (r > c && rng() % 6 == 0) || (r < c && rng() % 60 == 0))
        entries.push_back({r, c, val(rng) / 7.0});
  MtxPtr m = MakeMtx(n, entries);
  tlm_test::ShuffleMtx(m.get(), rng, n);
  return m;
}

TEST(MtxFiles, RegionFileRoundTrip) {
  std::mt19937 rng(4040);
  MtxPtr m = RandomMatrix(rng, 40);
  mtx_output_assign(m.get(), 40, 40);
  mtx_partition(m.get());
  // With a single block, or with 40 blocks of one row, comparing the bounds below would prove
  // little.
  ASSERT_GT(mtx_number_of_blocks(m.get()), 1);
  ASSERT_LT(mtx_number_of_blocks(m.get()), 40);  // some block holds several rows
  Written w =
      Write([&](FILE *f) { return mtx_write_region(f, m.get(), mtx_ENTIRE_MATRIX); });
  MtxPtr back = ReadRegionFile(w.file);
  EXPECT_MTX_CONSISTENT(back.get());
  EXPECT_EQ(tlm_test::RowOrgs(m.get()), tlm_test::RowOrgs(back.get()));
  EXPECT_EQ(tlm_test::ColOrgs(m.get()), tlm_test::ColOrgs(back.get()));
  EXPECT_EQ(mtx_assigned_rank(m.get()), mtx_assigned_rank(back.get()));
  ASSERT_EQ(mtx_number_of_blocks(m.get()), mtx_number_of_blocks(back.get()));
  for (int32_t b = 0; b < mtx_number_of_blocks(m.get()); ++b) {
    mtx_region_t x, y;
    mtx_get_block(m.get(), b, &x);
    mtx_get_block(back.get(), b, &y);
    EXPECT_EQ((std::vector<int32_t>{x.row.low, x.row.high, x.col.low, x.col.high}),
              (std::vector<int32_t>{y.row.low, y.row.high, y.col.low, y.col.high}));
  }
  EXPECT_EQ(OrgEntries(m.get()), OrgEntries(back.get()));  // values bit for bit
}

// The elements of region by current coordinate relative to its corner.
std::vector<Entry> RegionEntries(mtx_matrix_t m, const mtx_region_t &reg) {
  std::vector<Entry> out;
  for (const Entry &e : CurEntries(m))
    if (e.row >= reg.row.low && e.row <= reg.row.high && e.col >= reg.col.low &&
        e.col <= reg.col.high)
      out.push_back({e.row - reg.row.low, e.col - reg.col.low, e.value});
  return out;
}

// Both lists are taken by value, so sorting leaves the caller's untouched. Sorting is needed
// because the writers follow list order.
void ExpectSameWithinPrecision(std::vector<Entry> want, std::vector<Entry> got) {
  std::sort(got.begin(), got.end(), [](const Entry &a, const Entry &b) {
    return std::tie(a.row, a.col) < std::tie(b.row, b.col);
  });
  std::sort(want.begin(), want.end(), [](const Entry &a, const Entry &b) {
    return std::tie(a.row, a.col) < std::tie(b.row, b.col);
  });
  ASSERT_EQ(want.size(), got.size());
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(want[k].row, got[k].row);
    EXPECT_EQ(want[k].col, got[k].col);
    // The files carry nine significant digits, so rounding shifts a value by at most 5e-9 of its
    // size; the tolerance is twice that.
    EXPECT_NEAR(want[k].value, got[k].value, 1e-8 * std::abs(want[k].value));
  }
}

TEST(MtxFiles, CsrAndSmmsRoundTrip) {
  std::mt19937 rng(99);
  MtxPtr m = RandomMatrix(rng, 30);
  mtx_region_t reg;
  mtx_make_region(&reg, 4, 25, 2, 27);
  const std::vector<Entry> want = RegionEntries(m.get(), reg);
  ASSERT_GT(want.size(), 20u);
  const int offset = 1;

  Written csr =
      Write([&](FILE *f) { return mtx_write_region_csr(f, m.get(), &reg, offset); });
  std::istringstream in(csr.file);
  int32_t rows, nz;
  in >> rows >> nz;
  // Rows 4..25 make 22. The check comes before the vectors are sized from the numbers read.
  ASSERT_EQ(22, rows);
  std::vector<double> values(nz);
  std::vector<int32_t> cols(nz), ptrs(rows + 1);
  for (double &v : values) in >> v;
  for (int32_t &c : cols) in >> c;
  for (int32_t &p : ptrs) in >> p;
  ASSERT_FALSE(in.fail());
  std::vector<Entry> got;
  // Row i owns the places from ptrs[i] up to but not including ptrs[i + 1]. Pointers and columns
  // both carry the offset, so both are reduced by it; equal pointers give an empty row.
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t k = ptrs[i] - offset; k < ptrs[i + 1] - offset; ++k)
      got.push_back({i, cols[k] - offset, values[k]});
  ExpectSameWithinPrecision(want, got);

  Written smms =
      Write([&](FILE *f) { return mtx_write_region_smms(f, m.get(), &reg, offset); });
  std::istringstream sin(smms.file);
  int32_t srows, scols;
  sin >> srows >> scols;
  EXPECT_EQ(22, srows);
  EXPECT_EQ(26, scols);
  // ExpectSameWithinPrecision worked on a copy, so got still holds the CSR elements.
  got.clear();
  while (true) {
    int32_t r, c;
    double v;
    sin >> r >> c >> v;
    // This also ends the loop if the end line is absent.
    ASSERT_FALSE(sin.fail());
    // With offset 1 no element can be written at 0 0, so the end line cannot be mistaken for one.
    // With offset 0 the corner element would look the same here.
    if (r == 0 && c == 0) break;
    got.push_back({r - offset, c - offset, v});
  }
  ExpectSameWithinPrecision(want, got);
}

}  // namespace
