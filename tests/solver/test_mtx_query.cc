// Queries, vector algebra and norms: largest and smallest entries, the
// threshold pivot search, sparse fetches, dot products and vector additions
// against dense references on a permuted matrix, and the norms.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "solver/mtx.h"
#include "solver/mtx_internal.h"
#include "tests/support/mtx_check.h"
#include "tests/support/streams.h"

namespace {

using tlm_test::CaptureMessages;
using tlm_test::DenseCur;
using tlm_test::Entry;
using tlm_test::MakeMtx;
using tlm_test::MtxPtr;

// A single row 0 of order 8 whose list holds the entries in the order given
// (inserted in reverse), columns by current position = original.
MtxPtr RowOf(const std::vector<Entry> &list_order) {
  // A new element goes to the front of its list, so inserting the last one first leaves the list
  // in the order the caller wrote. The search cases depend on that order.
  std::vector<Entry> inserts(list_order.rbegin(), list_order.rend());
  return MakeMtx(8, inserts);
}

// The test reads raw bytes over the whole capacity, so it works for vectors of any element type
// and also finds leftovers beyond the part last used. The in-use mark has to be cleared as well.
bool ScratchIsZero(const mtx_scratch_vector *v) {
  const unsigned char *p = static_cast<const unsigned char *>(v->data);
  for (long k = 0; k < static_cast<long>(v->capacity) * v->elt_size; ++k)
    if (p[k] != 0) return false;
  return v->inuse_line == 0;
}

// Among the entries in range, the search picks the smallest current column whose magnitude reaches
// both ptol times the largest magnitude and the absolute tolerance. It returns the magnitude and
// stores the signed value separately.
TEST(MtxPivot, ThresholdSearchTable) {
  struct Case {
    const char *what;
    std::vector<Entry> row; /* list order */
    // When false, the bounds are ignored and a null range is passed, which stands for all columns.
    bool ranged;
    int32_t low, high;
    int32_t search_row;
    // The two tolerances work together. In the ranged case with ptol 0.5, the 5.0 in column 6 is
    // outside, so the threshold is 0.5 * 1.0 and column 1 with 0.9 wins; had 5.0 counted, the
    // threshold of 2.5 would have ruled out both candidates. With atol -1.0 the limit is 1.0, so
    // 0.5 in column 2 fails and column 3 is taken.
    double ptol, atol;
    int32_t col;
    double result, value; /* value 99 when untouched */
  } cases[] = {
      {"the running threshold and the final one",
       {{0, 1, 0.05}, {0, 4, 1.0}, {0, 3, -0.5}},
       false,
       0,
       0,
       0,
       0.1,
       1e-12,
       3,
       0.5,
       -0.5},
      {"all below the absolute tolerance",
       {{0, 1, 1e-14}, {0, 2, -1e-13}},
       false,
       0,
       0,
       0,
       0.1,
       1e-12,
       -1,
       0.0,
       99},
      {"an empty range", {{0, 1, 1.0}}, true, 3, 2, 0, 0.1, 0.0, -1, 0.0, 99},
      {"a row out of range", {{0, 1, 1.0}}, false, 0, 0, 8, 0.1, 0.0, -1, 0.0, 99},
      {"a negative row", {{0, 1, 1.0}}, false, 0, 0, -1, 0.1, 0.0, -1, 0.0, 99},
      {"the range restricts the candidates",
       {{0, 1, 0.9}, {0, 4, 1.0}, {0, 6, 5.0}},
       true,
       0,
       5,
       0,
       0.5,
       0.0,
       1,
       0.9,
       0.9},
      {"ptol 1 takes the largest",
       {{0, 5, 2.0}, {0, 2, 1.0}},
       false,
       0,
       0,
       0,
       1.0,
       0.0,
       5,
       2.0,
       2.0},
      {"negative atol counts by magnitude",
       {{0, 2, 0.5}, {0, 3, 2.0}},
       false,
       0,
       0,
       0,
       0.0,
       -1.0,
       3,
       2.0,
       2.0},
  };
  // In the first case 0.05 in column 1 passes while nothing larger is known. The 1.0 in column 4
  // then lifts the threshold to 0.1, which -0.5 in column 3 still passes. Column 1 has to be
  // dropped at the end against the final threshold, leaving column 3 as the smallest that
  // qualifies.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MtxPtr m = RowOf(c.row);
    mtx_range_t rng;
    // The column starts at 0, so the -1 expected from a failed search must have been written by
    // the call.
    mtx_coord_t at = {c.search_row, 0};
    double value = 99;
    double got = mtx_get_pivot_col(
        m.get(), &at, c.ranged ? mtx_make_range(&rng, c.low, c.high) : nullptr, &value,
        c.ptol, c.atol);
    EXPECT_EQ(c.col, at.col);
    EXPECT_EQ(c.result, got);
    EXPECT_EQ(c.value, value);
    // The three null vectors are shared and have to read as zero for their next user, so they are
    // checked after each search, including those that were refused or found nothing.
    for (const mtx_scratch_vector *v :
         {mtx_null_mark(), mtx_null_sum(), mtx_null_index()})
      EXPECT_TRUE(ScratchIsZero(v));
  }
}

// The threshold is 0.5 * 3.0 = 1.5, which rules out 0.1. Of the other two, original column 4 now
// sits at position 0 and wins, though in original numbers column 0 is the smaller; the choice goes
// by current position.
TEST(MtxPivot, PermutedRowReportsCurrentColumns) {
  MtxPtr m = MakeMtx(5, {{2, 0, 3.0}, {2, 4, -3.0}, {2, 1, 0.1}});
  mtx_swap_rows(m.get(), 0, 2);
  mtx_swap_cols(m.get(), 0, 4);
  mtx_coord_t at = {0, 0};
  double value = 0;
  // Original columns 0 and 4 pass; at current columns 4 and 0.
  EXPECT_EQ(3.0, mtx_get_pivot_col(m.get(), &at, nullptr, &value, 0.5, 0.0));
  EXPECT_EQ(0, at.col);
  EXPECT_EQ(-3.0, value);
}

TEST(MtxMaxMin, TiesAndMinimum) {
  // The magnitudes in columns 5 and 2 are equal, and column 2 wins as the smaller position
  // although column 5 comes first in the list.
  MtxPtr m = RowOf({{0, 5, -3.0}, {0, 2, 3.0}, {0, 7, 1.0}, {0, 1, 0.0}});
  mtx_coord_t at = {0, mtx_NONE};
  double value = 0;
  EXPECT_EQ(3.0, mtx_row_max(m.get(), &at, nullptr, &value));
  EXPECT_EQ(2, at.col);
  EXPECT_EQ(3.0, value);
  mtx_range_t rng;
  EXPECT_EQ(3.0, mtx_row_max(m.get(), &at, mtx_make_range(&rng, 3, 7), &value));
  EXPECT_EQ(5, at.col);
  EXPECT_EQ(-3.0, value);
  // No element lies in columns 3 to 4, so the result is 0.0 with column -1; the column is what
  // tells this apart from a line of stored zeros.
  EXPECT_EQ(0.0, mtx_row_max(m.get(), &at, mtx_make_range(&rng, 3, 4), &value));
  EXPECT_EQ(-1, at.col);
  EXPECT_EQ(0.0, value);
  // The pointer for the value may be null when the caller needs just the position and the
  // magnitude.
  EXPECT_EQ(0.0, mtx_row_max(m.get(), &at, mtx_make_range(&rng, 0, 1), nullptr));
  EXPECT_EQ(1, at.col);  // an all-zero row gives its element
  // Minimum 0.0 skips the 0.0 entry.
  EXPECT_EQ(1.0, mtx_row_min(m.get(), &at, nullptr, &value, 0.0));
  EXPECT_EQ(7, at.col);
  EXPECT_EQ(1.0, value);
  // The bound is exclusive, so 1.0 itself no longer counts and the tie at 3.0 goes to column 2
  // again.
  EXPECT_EQ(3.0, mtx_row_min(m.get(), &at, nullptr, &value, 1.0));
  EXPECT_EQ(2, at.col);
  // Nothing above the minimum: 1.0 with column -1.
  EXPECT_EQ(1.0, mtx_row_min(m.get(), &at, nullptr, &value, 3.0));
  EXPECT_EQ(-1, at.col);
  EXPECT_EQ(0.0, value);
  // The column twins on the transpose.
  MtxPtr t = MakeMtx(8, {{1, 0, 0.0}, {7, 0, 1.0}, {2, 0, 3.0}, {5, 0, -3.0}});
  // For columns the roles of the coordinate are reversed: col names the line to search and row
  // receives the position.
  mtx_coord_t c = {mtx_NONE, 0};
  EXPECT_EQ(3.0, mtx_col_max(t.get(), &c, nullptr, &value));
  EXPECT_EQ(2, c.row);
  EXPECT_EQ(1.0, mtx_col_min(t.get(), &c, nullptr, &value, 0.0));
  EXPECT_EQ(7, c.row);
}

// A NaN met after an entry is taken is neither skipped nor taken: the
// comparison that takes an entry of the same magnitude at a smaller
// position is an equality, which a NaN never passes.
TEST(MtxMaxMin, NaNInTheLine) {
  const double nan = std::nan("");
  struct Case {
    const char *what;
    // Later entries go to the front of the list, so the search meets them in the reverse of this
    // order.
    std::vector<std::pair<int32_t, double>> set; /* position, value, in order */
    int32_t pos;
    double max; /* NaN: the result is NaN */
  } cases[] = {
      {"1, NaN, 3 set in that order", {{0, 1.0}, {1, nan}, {2, 3.0}}, 2, 3.0},
      {"3, NaN, 1 set in that order", {{2, 3.0}, {1, nan}, {0, 1.0}}, 2, 3.0},
      {"NaN between equal magnitudes", {{4, -2.0}, {1, nan}, {3, 2.0}}, 3, 2.0},
      {"NaN met first is taken", {{0, 1.0}, {2, 3.0}, {1, nan}}, 1, nan},
  };
  // In the first case the list reads 3, NaN, 1: the 3 is taken and the NaN compares false against
  // it. In the last case the list starts with the NaN, which is taken, and neither 3 nor 1 can
  // compare greater than it afterwards.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Entry> row, col;
    // The same sequence fills a row and its transpose, so the row and column searches walk equal
    // lists and have to agree.
    for (const auto &[p, v] : c.set) {
      row.push_back({0, p, v});
      col.push_back({p, 0, v});
    }
    MtxPtr r = MakeMtx(8, row), t = MakeMtx(8, col);
    mtx_coord_t at = {0, mtx_NONE}, ct = {mtx_NONE, 0};
    double rv = 0.0, cv = 0.0;
    double rmax = mtx_row_max(r.get(), &at, nullptr, &rv);
    double cmax = mtx_col_max(t.get(), &ct, nullptr, &cv);
    EXPECT_EQ(c.pos, at.col);
    EXPECT_EQ(c.pos, ct.row);
    // A NaN is not equal even to itself, so this case needs isnan in place of an equality check.
    if (std::isnan(c.max)) {
      EXPECT_TRUE(std::isnan(rmax) && std::isnan(rv) && std::isnan(cmax) &&
                  std::isnan(cv));
    } else {
      EXPECT_EQ(c.max, rmax);
      EXPECT_EQ(c.max, cmax);
      EXPECT_EQ(c.max, rv);
      EXPECT_EQ(c.max, cv);
    }
  }
}

TEST(MtxSparseFetch, CapacityAndTheCompleteFullFetch) {
  // Column 0 and row 0 share the layout: in list order (row/col 3, 1.0),
  // (1, 2.0), (5, 0.0).
  MtxPtr m = MakeMtx(
      6, {{0, 5, 0.0}, {0, 1, 2.0}, {0, 3, 1.0}, {5, 0, 0.0}, {1, 0, 2.0}, {3, 0, 1.0}});
  // The capacity of 2 is one less than the number of elements in the line, which makes the
  // overflow case reachable.
  mtx_sparse_t *sp = mtx_create_sparse(2);
  mtx_range_t rng;
  // A column of 3 elements in range with capacity 2: null with length 2.
  EXPECT_EQ(nullptr, mtx_cur_col_sparse(m.get(), 0, sp, nullptr, 0));
  // A null result means that the fetch was cut short, while the vector still holds as many
  // elements as fit.
  EXPECT_EQ(2, sp->len);
  // Two in range and the third outside it: complete.
  EXPECT_EQ(sp, mtx_cur_col_sparse(m.get(), 0, sp, mtx_make_range(&rng, 0, 4), 0));
  EXPECT_EQ(2, sp->len);
  // The elements come in list order, not sorted by position: row 3 stands before row 1.
  EXPECT_EQ(3, sp->idata[0]);
  EXPECT_EQ(1.0, sp->data[0]);
  EXPECT_EQ(1, sp->idata[1]);
  // The third is 0.0 and skipped: complete too.
  EXPECT_EQ(sp, mtx_org_row_sparse(m.get(), 0, sp, nullptr, mtx_IGNORE_ZEROES));
  EXPECT_EQ(2, sp->len);
  // Without the flag the stored 0.0 is an element like the others, so the same line no longer
  // fits.
  EXPECT_EQ(nullptr, mtx_cur_row_sparse(m.get(), 0, sp, nullptr, 0));
  EXPECT_EQ(2, sp->len);
  // Exactly at the capacity, and an empty range.
  EXPECT_EQ(sp, mtx_cur_row_sparse(m.get(), 0, sp, mtx_make_range(&rng, 1, 3), 0));
  EXPECT_EQ(2, sp->len);
  // A range whose low bound exceeds its high one is no error: the vector comes back with length 0.
  EXPECT_EQ(sp, mtx_cur_row_sparse(m.get(), 0, sp, mtx_make_range(&rng, 3, 1), 0));
  EXPECT_EQ(0, sp->len);
  // The field which selects the function, 0 for rows by original number, 1 for current rows and 2
  // for current columns, because each one names itself in its message.
  struct Bad {
    int which;
    int32_t pos;
    const char *text;
  } bad[] = {{0, 6, "ERROR: (mtx_org_row_sparse) Row out of range.\n"},
             {1, -1, "ERROR: (mtx_cur_row_sparse) Row out of range.\n"},
             {2, 6, "ERROR: (mtx_cur_col_sparse) Col out of range.\n"}};
  for (const Bad &b : bad) {
    std::string err = CaptureMessages([&] {
      mtx_sparse_t *r = b.which == 0 ? mtx_org_row_sparse(m.get(), b.pos, sp, nullptr, 0)
                        : b.which == 1
                            ? mtx_cur_row_sparse(m.get(), b.pos, sp, nullptr, 0)
                            : mtx_cur_col_sparse(m.get(), b.pos, sp, nullptr, 0);
      EXPECT_EQ(nullptr, r);
    });
    EXPECT_EQ(b.text, err);
  }
  std::string err = CaptureMessages(
      [&] { EXPECT_EQ(nullptr, mtx_org_row_sparse(m.get(), 0, nullptr, nullptr, 0)); });
  EXPECT_FALSE(err.empty());
  // This vector is held by a plain pointer and has to be released by hand.
  mtx_destroy_sparse(sp);
}

TEST(MtxVectors, DotProductsAndAdditionsAgainstDense) {
  std::mt19937 rng(5);
  const int32_t n = 9;
  std::vector<Entry> entries;
  // The values run from -8 to 8 and include 0, so some stored elements are numerically zero. That
  // separates the calls that count elements from those that add up values.
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c < n; ++c)
      if (rng() % 3 == 0)
        entries.push_back({r, c, static_cast<double>(rng() % 17) - 8.0});
  MtxPtr m = MakeMtx(n, entries);
  tlm_test::ShuffleMtx(m.get(), rng, 2 * n);
  // The dense copy is indexed by current positions, while the vectors for the dot products are
  // indexed by original numbers. The reference sums below have to translate between the two.
  auto d = DenseCur(m.get());
  std::vector<double> v(n);
  // The entries are multiples of 0.5, which doubles hold exactly, so rounding plays no part at
  // these sizes.
  for (int32_t k = 0; k < n; ++k) v[k] = 0.5 * k - 1.0;
  mtx_range_t rg;
  for (int32_t p = 0; p < n; ++p) {
    for (bool ranged : {false, true}) {
      const mtx_range_t *range = ranged ? mtx_make_range(&rg, 2, 6) : nullptr;
      auto in = [&](int32_t k) { return !ranged || (k >= 2 && k <= 6); };
      double row_dot = 0, row_dot_t = 0, col_dot = 0, col_dot_t = 0, row_sq = 0,
             col_sq = 0;
      int32_t row_nz = 0, col_nz = 0;
      for (int32_t k = 0; k < n; ++k) {
        if (!in(k)) continue;
        // Column k of the dense copy belongs to the original column at that position. The
        // transposed form in the next line uses the row permutation instead, with the same matrix
        // elements.
        row_dot += d[p][k] * v[mtx_org_of_col(m.get(), k)];
        row_dot_t += d[p][k] * v[mtx_org_of_row(m.get(), k)];
        col_dot += d[k][p] * v[mtx_org_of_row(m.get(), k)];
        col_dot_t += d[k][p] * v[mtx_org_of_col(m.get(), k)];
        row_sq += d[p][k] * d[p][k];
        col_sq += d[k][p] * d[k][p];
        // The counts come from the element list because the dense copy cannot tell a stored 0.0
        // from an absent element.
        for (const Entry &e : tlm_test::CurEntries(m.get())) {
          if (e.row == p && e.col == k) ++row_nz;
          if (e.col == p && e.row == k) ++col_nz;
        }
      }
      EXPECT_DOUBLE_EQ(row_dot,
                       mtx_row_dot_full_org_vec(m.get(), p, v.data(), range, false));
      EXPECT_DOUBLE_EQ(row_dot_t,
                       mtx_row_dot_full_org_vec(m.get(), p, v.data(), range, true));
      EXPECT_DOUBLE_EQ(col_dot,
                       mtx_col_dot_full_org_vec(m.get(), p, v.data(), range, false));
      EXPECT_DOUBLE_EQ(col_dot_t,
                       mtx_col_dot_full_org_vec(m.get(), p, v.data(), range, true));
      EXPECT_DOUBLE_EQ(row_sq, mtx_sum_sqrs_in_row(m.get(), p, range));
      EXPECT_DOUBLE_EQ(col_sq, mtx_sum_sqrs_in_col(m.get(), p, range));
      EXPECT_EQ(row_nz, mtx_nonzeros_in_row(m.get(), p, range));
      EXPECT_EQ(col_nz, mtx_nonzeros_in_col(m.get(), p, range));
      // Dense fetches by original and current numbering, and the addition.
      std::vector<double> org_row(n, 7.0), org_col(n, 7.0), cur_row(n, 7.0), acc(v),
          zero(n, 1.0);
      // The vectors start at 7.0 or 1.0, so that places the calls should leave alone can be told
      // from places they wrote.
      mtx_org_row_vec(m.get(), p, org_row.data(), range);
      mtx_org_col_vec(m.get(), p, org_col.data(), range);
      mtx_cur_row_vec(m.get(), p, cur_row.data(), range);
      mtx_zero_org_col_vec(m.get(), p, zero.data(), range);
      mtx_cur_vec_add_row(m.get(), acc.data(), p, -2.0, range, false);
      for (int32_t k = 0; k < n; ++k) {
        bool row_elt = false, col_elt = false;
        for (const Entry &e : tlm_test::CurEntries(m.get())) {
          row_elt = row_elt || (e.row == p && e.col == k);
          col_elt = col_elt || (e.col == p && e.row == k);
        }
        const int32_t oc = mtx_org_of_col(m.get(), k), orr = mtx_org_of_row(m.get(), k);
        // A stored zero must overwrite the 7.0 with 0.0, whereas a position without an element
        // keeps its 7.0.
        EXPECT_EQ(row_elt && in(k) ? d[p][k] : 7.0, org_row[oc]);
        EXPECT_EQ(col_elt && in(k) ? d[k][p] : 7.0, org_col[orr]);
        EXPECT_EQ(row_elt && in(k) ? d[p][k] : 7.0, cur_row[k]);
        EXPECT_EQ(col_elt && in(k) ? 0.0 : 1.0, zero[orr]);
        // Here the vector is indexed by current columns, unlike in the dot products. For k = 4 it
        // starts at 1.0, and an element of 3.0 in range would bring it to 1.0 - 6.0 = -5.0.
        EXPECT_DOUBLE_EQ(v[k] + (in(k) ? -2.0 * d[p][k] : 0.0), acc[k]);
      }
    }
  }
  std::vector<double> acc(v);
  std::string err = CaptureMessages(
      [&] { mtx_cur_vec_add_row(m.get(), acc.data(), 0, 1.0, nullptr, true); });
  EXPECT_EQ("(mtx) mtx_cur_vec_add_row:   transpose==TRUE not done\n", err);
  // The refused call has to leave the vector as it was, which an exact comparison can show.
  EXPECT_EQ(v, acc);
}

TEST(MtxNorms, ExclusiveHighBounds) {
  MtxPtr m = MakeMtx(2, {{0, 0, 1.0}, {0, 1, 2.0}, {1, 0, 3.0}, {1, 1, 4.0}});
  // After the swap the current rows are 3 4 and 1 2. The column sums of squares are 9 + 1 = 10 and
  // 16 + 4 = 20, the row sums 25 and 5, which gives the maxima expected below.
  mtx_swap_rows(m.get(), 0, 1);
  mtx_region_t reg;
  EXPECT_DOUBLE_EQ(std::sqrt(30.0),
                   mtx_frobenius_norm(m.get(), mtx_make_region(&reg, 0, 2, 0, 2)));
  EXPECT_DOUBLE_EQ(std::sqrt(30.0), mtx_frobenius_norm(m.get(), mtx_ENTIRE_MATRIX));
  EXPECT_DOUBLE_EQ(20.0, mtx_max_col_sqr_sum(m.get(), mtx_make_region(&reg, 0, 2, 0, 2)));
  EXPECT_DOUBLE_EQ(25.0, mtx_max_row_sqr_sum(m.get(), mtx_make_region(&reg, 0, 2, 0, 2)));
  // Rows 0..0 and columns 0..0 only: current (0,0) is original (1,0), 3.0.
  EXPECT_DOUBLE_EQ(3.0, mtx_frobenius_norm(m.get(), mtx_make_region(&reg, 0, 1, 0, 1)));
  // The region filled for the norm just above is used again, so these lines depend on that call
  // having come first.
  EXPECT_DOUBLE_EQ(9.0, mtx_max_col_sqr_sum(m.get(), &reg));
  EXPECT_DOUBLE_EQ(9.0, mtx_max_row_sqr_sum(m.get(), &reg));
  // With an exclusive high bound, rows 1 to 1 hold nothing and the norm is 0.
  EXPECT_DOUBLE_EQ(0.0, mtx_frobenius_norm(m.get(), mtx_make_region(&reg, 1, 1, 0, 2)));
  // A null matrix gives 1e20, a huge value that cannot pass for a small norm.
  EXPECT_EQ(1e20, mtx_frobenius_norm(nullptr, mtx_ENTIRE_MATRIX));
  EXPECT_EQ(1e20, mtx_max_col_sqr_sum(nullptr, mtx_ENTIRE_MATRIX));
  EXPECT_EQ(1e20, mtx_max_row_sqr_sum(nullptr, mtx_ENTIRE_MATRIX));
  EXPECT_EQ(0, mtx_nonzeros_in_region(m.get(), mtx_make_region(&reg, 1, 0, 0, 1)));
  EXPECT_EQ(4, mtx_nonzeros_in_region(m.get(), mtx_ENTIRE_MATRIX));
  // Unlike the norms, this count takes its high bounds as inclusive: rows 0 to 1 of column 1 hold
  // two elements, where an exclusive bound would give 0.
  EXPECT_EQ(2, mtx_nonzeros_in_region(m.get(), mtx_make_region(&reg, 0, 1, 1, 1)));
}

}  // namespace
