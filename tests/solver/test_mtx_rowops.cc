// Row and column operations: clearing, scaling, steals and fills, the row add
// series against a dense reference, and the matrix copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "solver/mtx.h"
#include "solver/mtx_internal.h"
#include "tests/support/mtx_check.h"
#include "tests/support/streams.h"

namespace {

using tlm_test::CaptureMessages;
using tlm_test::CurEntries;
using tlm_test::DenseCur;
using tlm_test::Entry;
using tlm_test::MakeMtx;
using tlm_test::MtxPtr;
using tlm_test::OrgEntries;
using tlm_test::RowListCols;

// A 4x4 matrix with rows 0,2 and columns 1,3 swapped.
MtxPtr Permuted4() {
  // After the swaps the current rows are original 2 1 0 3 and the current columns original 0 3 2
  // 1. By current position the matrix reads 5 7 6 0 / 0 0 0 4 / 1 3 0 2 / 0 9 0 8; the tests below
  // rely on this layout.
  MtxPtr m = MakeMtx(4, {{0, 0, 1},
                         {0, 1, 2},
                         {0, 3, 3},
                         {1, 1, 4},
                         {2, 0, 5},
                         {2, 2, 6},
                         {2, 3, 7},
                         {3, 1, 8},
                         {3, 3, 9}});
  mtx_swap_rows(m.get(), 0, 2);
  mtx_swap_cols(m.get(), 1, 3);
  return m;
}

TEST(MtxScale, ZeroOneAndMinusOne) {
  struct Case {
    double factor;
    bool by_col;
    bool ranged; /* positions 1..2 only */
  } cases[] = {{0.0, false, false}, {0.0, true, true},   {1.0, false, false},
               {1.0, true, false},  {-1.0, false, true}, {-1.0, true, false},
               {2.5, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.factor << (c.by_col ? " col" : " row")
                                    << (c.ranged ? " ranged" : ""));
    MtxPtr m = Permuted4();
    auto before = DenseCur(m.get());
    mtx_range_t rng;
    // rng has to outlive the scale call, because r points into it. A null r means the whole row or
    // column.
    const mtx_range_t *r = c.ranged ? mtx_make_range(&rng, 1, 2) : nullptr;
    const int32_t pos = 0; /* current row (column) 0 */
    if (c.by_col)
      mtx_scale_col(m.get(), pos, c.factor, r);
    else
      mtx_scale_row(m.get(), pos, c.factor, r);
    EXPECT_MTX_CONSISTENT(m.get());
    auto after = DenseCur(m.get());
    int expected_count = 0;
    for (int32_t i = 0; i < 4; ++i)
      for (int32_t j = 0; j < 4; ++j) {
        const int32_t line = c.by_col ? j : i;
        const int32_t other = c.by_col ? i : j;
        double want = before[i][j];
        // The factor applies on the scaled line and, when ranged, at positions 1 and 2 of it.
        // Column 0 holds 5, 0, 1, 0, so the ranged 0.0 case removes just the 1 and leaves 8
        // elements.
        if (line == pos && (!c.ranged || (other >= 1 && other <= 2))) want *= c.factor;
        EXPECT_EQ(want, after[i][j]) << i << "," << j;
        // Counting nonzero values equals counting elements here because the source matrix stores
        // no 0.0.
        if (before[i][j] != 0.0 && want != 0.0) ++expected_count;
      }
    // Factor 0.0 removes the elements; no other factor does.
    EXPECT_EQ(expected_count, mtx_nonzeros_in_region(m.get(), mtx_ENTIRE_MATRIX));
  }
}

TEST(MtxClear, RowAndColumnWithRange) {
  MtxPtr m = Permuted4();
  mtx_range_t rng;
  // Current row 0 is original row 2: columns 0, 2, 3 hold its elements at
  // current columns 0, 2, 1.
  mtx_clear_row(m.get(), 0, mtx_make_range(&rng, 1, 2));
  EXPECT_MTX_CONSISTENT(m.get());
  // RowListCols takes an original row and gives original columns. The 7 and 6 at current columns 1
  // and 2 are gone, and the 5 in column 0 stays.
  EXPECT_EQ((std::vector<int32_t>{0}), RowListCols(m.get(), 2));
  mtx_clear_col(m.get(), 1, nullptr);  // original column 3
  EXPECT_MTX_CONSISTENT(m.get());
  EXPECT_EQ(0, mtx_nonzeros_in_col(m.get(), 1, nullptr));
  // Of the 9 elements the row clear took 2. The column clear then found 3 and 9, its 7 having gone
  // already, which leaves 5.
  EXPECT_EQ(5, mtx_nonzeros_in_region(m.get(), mtx_ENTIRE_MATRIX));
}

TEST(MtxSteal, SparseRefusalsAndSuccess) {
  MtxPtr m = Permuted4();
  mtx_range_t rng;
  // The steal returns true for a refusal and false for success.
  std::string err = CaptureMessages([&] {
    EXPECT_TRUE(mtx_steal_org_row_sparse(m.get(), 0, mtx_CREATE_SPARSE, nullptr));
  });
  EXPECT_EQ(
      "ERROR: (mtx)  mtx_steal_org_row_sparse called with\n"
      "                mtx_CREATE_SPARSE. Not supported.\n",
      err);
  mtx_sparse_t *sp = mtx_create_sparse(3);
  // A nonzero length is planted so that the check below can tell that a refusal resets it to 0.
  sp->len = 2;
  // Current row 1 (original 1) has one element in current columns 0..3.
  err = CaptureMessages([&] {
    // The refusal goes by the width of the range, 4 positions against a capacity of 3, although
    // the single element of the row would fit.
    EXPECT_TRUE(mtx_steal_org_row_sparse(m.get(), 1, sp, mtx_make_range(&rng, 0, 3)));
  });
  EXPECT_EQ(
      "ERROR: (mtx)  mtx_steal_org_row_sparse called with\n"
      "                sparse of insufficient capacity.\n",
      err);
  EXPECT_EQ(0, sp->len);
  EXPECT_EQ(1, mtx_nonzeros_in_row(m.get(), 1, nullptr));
  // Without a range the width is the whole order, 4, so the same sparse is refused again.
  err = CaptureMessages(
      [&] { EXPECT_TRUE(mtx_steal_org_row_sparse(m.get(), 1, sp, nullptr)); });
  EXPECT_FALSE(err.empty());
  // Current row 2 is original row 0: list (3,3) (0,1) (0,0) newest first,
  // at current columns 1, 3, 0; columns 0..2 give values 3 and 1.
  EXPECT_FALSE(mtx_steal_org_row_sparse(m.get(), 2, sp, mtx_make_range(&rng, 0, 2)));
  EXPECT_MTX_CONSISTENT(m.get());
  ASSERT_EQ(2, sp->len);
  EXPECT_EQ(3.0, sp->data[0]);
  // The index is the original column: the 3.0 sits at current column 1, which is original 3.
  EXPECT_EQ(3, sp->idata[0]);
  EXPECT_EQ(1.0, sp->data[1]);
  EXPECT_EQ(0, sp->idata[1]);
  // The element 2.0 at current column 3 is outside the range and stays in the row.
  EXPECT_EQ((std::vector<int32_t>{1}), RowListCols(m.get(), 0));
  // An empty range steals nothing.
  EXPECT_FALSE(mtx_steal_org_row_sparse(m.get(), 2, sp, mtx_make_range(&rng, 2, 1)));
  EXPECT_EQ(0, sp->len);
  mtx_destroy_sparse(sp);
}

TEST(MtxSteal, DenseStealAndFillRoundTrip) {
  MtxPtr m = Permuted4();
  auto before = CurEntries(m.get());
  // The vector must start at zero: the steal writes just the positions that have an element, and a
  // stale value elsewhere would turn into a new element in the fill.
  std::vector<double> vec(4, 0.0);
  mtx_steal_cur_row_vec(m.get(), 3, vec.data(), nullptr);
  EXPECT_MTX_CONSISTENT(m.get());
  EXPECT_EQ(0, mtx_nonzeros_in_row(m.get(), 3, nullptr));
  // Current row 3 is original 3: (3,1)=8 at current column 3, (3,3)=9 at 1.
  EXPECT_EQ((std::vector<double>{0, 9, 0, 8}), vec);
  mtx_fill_cur_row_vec(m.get(), 3, vec.data(), nullptr);
  EXPECT_MTX_CONSISTENT(m.get());
  EXPECT_EQ(before, CurEntries(m.get()));
  mtx_range_t rng;
  // The -1.0 marks show which positions are written. Position 2 is in the range but has no
  // element, so its mark survives along with those at 0 and 1.
  std::vector<double> part(4, -1.0);
  mtx_steal_cur_row_vec(m.get(), 3, part.data(), mtx_make_range(&rng, 2, 3));
  EXPECT_EQ((std::vector<double>{-1, -1, -1, 8}), part);
  EXPECT_EQ(1, mtx_nonzeros_in_row(m.get(), 3, nullptr));
  std::vector<double> fill = {7, 0, 5, 0};
  mtx_fill_cur_row_vec(m.get(), 3, fill.data(), mtx_make_range(&rng, 2, 3));
  // One element, the 9 at column 1, was left by the ranged steal. The fill adds the 5 at column 2;
  // the 7 is outside the range and the 0 at column 3 creates nothing.
  EXPECT_EQ(2, mtx_nonzeros_in_row(m.get(), 3, nullptr));
  EXPECT_MTX_CONSISTENT(m.get());
}

TEST(MtxAddSeries, RandomRowsAgainstDenseReference) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    // Orders run from 3 to 22. Values are whole numbers from -4 to 4 and factors from -2 to 2, so
    // all sums are exact and the final comparison needs no tolerance.
    const int32_t n = 3 + static_cast<int32_t>(rng() % 20);
    std::vector<Entry> entries;
    for (int32_t r = 0; r < n; ++r)
      for (int32_t c = 0; c < n; ++c)
        if (rng() % 3 == 0)
          entries.push_back({r, c, static_cast<double>(rng() % 9) - 4.0});
    MtxPtr m = MakeMtx(n, entries);
    tlm_test::ShuffleMtx(m.get(), rng, n);
    auto dense = DenseCur(m.get());
    const int32_t target = static_cast<int32_t>(rng() % n);
    // The target is a current row. Odd and even trials take the two settings of the flag, here
    // with the same one for grab and release.
    mtx_add_row_series_init(m.get(), target, trial % 2 == 0);
    for (int s = 0; s < 4; ++s) {
      int32_t source = static_cast<int32_t>(rng() % n);
      if (source == target) continue;
      double factor = static_cast<double>(rng() % 5) - 2.0;
      mtx_range_t rg;
      const mtx_range_t *range = nullptr;
      // Cuts a quarter off each end: order 8 gives columns 2..5, and order 3 gives 0..2, the whole
      // row.
      if (s % 2 == 1) range = mtx_make_range(&rg, n / 4, n - 1 - n / 4);
      mtx_add_row_series(source, factor, range);
      for (int32_t c = 0; c < n; ++c)
        if (range == nullptr || (c >= range->low && c <= range->high))
          dense[target][c] += factor * dense[source][c];
    }
    mtx_add_row_series_init(m.get(), mtx_NONE, trial % 2 == 0);
    EXPECT_MTX_CONSISTENT(m.get());
    EXPECT_EQ(dense, DenseCur(m.get()));
    // The map is clean again, whichever way it was released.
    const mtx_scratch_vector *v = mtx_null_row_vector();
    EXPECT_EQ(0, v->inuse_line);
    auto **map = static_cast<mtx_element_t **>(v->data);
    // Checks the whole capacity, not just the order. An entry left behind would be taken by the
    // next series for an element of its own target row.
    for (int32_t k = 0; k < v->capacity; ++k) EXPECT_EQ(nullptr, map[k]);
  }
}

TEST(MtxAddSeries, ZeroProductsAndSumsKeepElements) {
  // Target row 0 has (0,1)=2; source row 1 has (1,0)=5 and (1,1)=4.
  MtxPtr m = MakeMtx(2, {{0, 1, 2.0}, {1, 0, 5.0}, {1, 1, 4.0}});
  mtx_add_row_series_init(m.get(), 0, true);
  mtx_add_row_series(1, 0.0, nullptr);   // (0,0) created with 0.0
  mtx_add_row_series(1, -0.5, nullptr);  // (0,1) becomes 0.0 and stays
  mtx_add_row_series_init(m.get(), mtx_NONE, true);
  EXPECT_MTX_CONSISTENT(m.get());
  // The first add gives (0,0) = 0*5 = 0 and leaves (0,1) at 2. The second gives (0,0) = -0.5*5 =
  // -2.5 and (0,1) = 2 - 0.5*4 = 0.
  std::vector<Entry> expect = {{0, 0, -2.5}, {0, 1, 0.0}, {1, 0, 5.0}, {1, 1, 4.0}};
  EXPECT_EQ(expect, OrgEntries(m.get()));
}

TEST(MtxAddSeries, MisuseMessages) {
  MtxPtr m = MakeMtx(3, {{0, 0, 1.0}, {1, 0, 2.0}});
  MtxPtr other = MakeMtx(3, {});
  std::string err;
  // No series is active at this point, so the call has no target row and just reports the error.
  err = CaptureMessages([&] { mtx_add_row_series(1, 1.0, nullptr); });
  EXPECT_EQ(
      "ERROR:     mtx_add_row_series called for\n"
      "           without grabbing target row first.\n",
      err);
  // The valid rows are 0 to 2, so these values lie just outside either end.
  for (int32_t bad : {-1, 3}) {
    err = CaptureMessages([&] { mtx_add_row_series_init(m.get(), bad, true); });
    EXPECT_EQ(
        "ERROR:     mtx_add_row_series_init called\n"
        "           for grab with invalid column or mtx.\n"
        "           col number " +
            std::to_string(bad) + ".\n",
        err);
  }
  err = CaptureMessages([&] { mtx_add_row_series_init(nullptr, 0, true); });
  EXPECT_NE(std::string::npos, err.find("col number 0.\n"));
  // A refused grab leaves no matrix recorded, so the next grab starts from the released state.
  EXPECT_EQ(nullptr, mtx_add_series_state()->mtx);

  mtx_add_row_series_init(m.get(), 0, true);
  // While a row is grabbed, a call that is not mtx_NONE is treated as a bad release, which is why
  // a second grab gets the release message.
  err = CaptureMessages([&] { mtx_add_row_series_init(m.get(), 1, true); });
  EXPECT_EQ(
      "ERROR:     mtx_add_row_series_init called for\n"
      "           release without mtx_NONE.\n",
      err);
  err = CaptureMessages([&] { mtx_add_row_series_init(other.get(), mtx_NONE, true); });
  EXPECT_EQ(
      "ERROR:     mtx_add_row_series_init called for\n"
      "           release with ungrabbed matrix.\n",
      err);
  // Still grabbed: the series works and the correct release follows.
  EXPECT_EQ(m.get(), mtx_add_series_state()->mtx);
  mtx_add_row_series(1, 3.0, nullptr);
  EXPECT_EQ("",
            CaptureMessages([&] { mtx_add_row_series_init(m.get(), mtx_NONE, true); }));
  EXPECT_EQ(nullptr, mtx_add_series_state()->mtx);
  EXPECT_EQ(-1, mtx_add_series_state()->org_row);
  mtx_coord_t at = {0, 0};
  // (0,0) started at 1 and gained 3*2 from row 1. The two refused calls in between did not disturb
  // the series.
  EXPECT_EQ(7.0, mtx_value(m.get(), &at));
  EXPECT_MTX_CONSISTENT(m.get());
}

TEST(MtxCopy, DropRegionAndBlocks) {
  MtxPtr m = MakeMtx(4, {{0, 0, 1.0},
                         {0, 2, 1e-3},
                         {1, 1, -2e-3},
                         {1, 3, 2.0},
                         {2, 2, -1e-3},
                         {2, 0, 3.0},
                         {3, 3, 4.0},
                         {3, 1, 5e-4},
                         {0, 3, 6.0}});
  mtx_swap_rows(m.get(), 0, 3);
  mtx_swap_cols(m.get(), 1, 2);
  // Assignment and partition give the source a rank and blocks to copy. They may permute it
  // further, so the expectations below are worked out from its positions at that time instead of
  // being written as constants.
  mtx_output_assign(m.get(), 4, 4);
  mtx_partition(m.get());
  const int32_t nblocks = mtx_number_of_blocks(m.get());
  struct Case {
    const char *what;
    bool blocks;
    bool region;
    double drop;
  } cases[] = {
      {"everything", true, false, 0.0},
      {"drop 1e-3", false, false, 1e-3},
      {"drop -1e-3 counts by magnitude", false, false, -1e-3},
      {"a region, with blocks", true, true, 0.0},
      {"no elements", false, false, 0.0},
  };
  mtx_region_t reg;
  mtx_make_region(&reg, 1, 3, 0, 2);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The label of the last case switches the element copy off, so renaming that case changes what
    // is tested.
    const bool elements = std::string(c.what) != "no elements";
    MtxPtr copy(mtx_copy_with_options(m.get(), c.blocks, elements,
                                      c.region ? &reg : mtx_ENTIRE_MATRIX, c.drop));
    ASSERT_NE(nullptr, copy);
    EXPECT_MTX_CONSISTENT(copy.get());
    EXPECT_EQ(nullptr, copy->master);
    EXPECT_EQ(0, copy->nslaves);
    EXPECT_EQ(mtx_order(m.get()), mtx_order(copy.get()));
    EXPECT_EQ(mtx_capacity(m.get()), mtx_capacity(copy.get()));
    EXPECT_EQ(tlm_test::RowOrgs(m.get()), tlm_test::RowOrgs(copy.get()));
    EXPECT_EQ(tlm_test::ColOrgs(m.get()), tlm_test::ColOrgs(copy.get()));
    // RowOrgs and ColOrgs cover the current-to-original direction; this covers the inverse maps,
    // which have to agree with them.
    for (int32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(mtx_row_of_org(m.get(), k), mtx_row_of_org(copy.get(), k));
      EXPECT_EQ(mtx_col_of_org(m.get(), k), mtx_col_of_org(copy.get(), k));
    }
    EXPECT_EQ(mtx_row_parity(m.get()), mtx_row_parity(copy.get()));
    EXPECT_EQ(mtx_col_parity(m.get()), mtx_col_parity(copy.get()));
    if (c.blocks) {
      EXPECT_EQ(mtx_assigned_rank(m.get()), mtx_assigned_rank(copy.get()));
      EXPECT_EQ(nblocks, mtx_number_of_blocks(copy.get()));
      for (int32_t b = 0; b < nblocks; ++b) {
        mtx_region_t x, y;
        mtx_get_block(m.get(), b, &x);
        mtx_get_block(copy.get(), b, &y);
        EXPECT_EQ(x.row.low, y.row.low);
        EXPECT_EQ(x.row.high, y.row.high);
      }
    } else {
      // Without blocks the copy has rank 0 but still counts as output assigned.
      EXPECT_EQ(0, mtx_assigned_rank(copy.get()));
      EXPECT_TRUE(mtx_output_assigned(copy.get()));
      EXPECT_EQ(0, copy->data->block.nblocks);
    }
    // The expected elements, from the source by the case's rule.
    std::vector<Entry> expect;
    for (const Entry &e : OrgEntries(m.get())) {
      if (!elements) continue;
      // The limit is inclusive and ignores signs: with 1e-3 the elements 1e-3, -1e-3 and 5e-4 go,
      // while -2e-3 stays, so 6 of 9 remain. A drop of 0.0 turns the rule off.
      if (c.drop != 0.0 && std::abs(e.value) <= std::abs(c.drop)) continue;
      if (c.region) {
        // The region is in current positions while the entries carry original numbers, so each is
        // mapped first. Its columns start at 0, which leaves just the upper bound to test.
        int32_t r = mtx_row_of_org(m.get(), e.row), cc = mtx_col_of_org(m.get(), e.col);
        if (r < 1 || r > 3 || cc > 2) continue;
      }
      expect.push_back(e);
    }
    EXPECT_EQ(expect, OrgEntries(copy.get()));
    // Each row's list runs in the reverse order of the source's.
    for (int32_t r = 0; r < 4; ++r) {
      // Takes the source's list order, leaves out the columns that were not copied, and reverses
      // the rest: a source list 3, 1, 0 without column 1 must appear as 0, 3.
      std::vector<int32_t> src;
      for (int32_t col : RowListCols(m.get(), r))
        for (const Entry &e : expect)
          if (e.row == r && e.col == col) src.push_back(col);
      std::reverse(src.begin(), src.end());
      EXPECT_EQ(src, RowListCols(copy.get(), r)) << "row " << r;
    }
  }
  std::string err = CaptureMessages([&] {
    EXPECT_EQ(nullptr, mtx_copy_with_options(nullptr, true, true, nullptr, 0.0));
  });
  // The message contains a source line number, so just the text before it is matched.
  EXPECT_NE(std::string::npos, err.find("NULL matrix in mtx_rowops.cc line "));
}

}  // namespace

namespace {

// After shrinking the order, a position below the order can hold an original
// number at or beyond it; the copy and the count still see its elements.
TEST(MtxCopy, ShrunkenOrderWithLargeOriginalNumbers) {
  MtxPtr m = MakeMtx(10, {});
  mtx_swap_rows(m.get(), 2, 7);
  mtx_swap_cols(m.get(), 3, 8);
  // The swaps ran at order 10, so position 2 still holds original row 7 and position 3 original
  // column 8, both beyond the new order of 5.
  mtx_set_order(m.get(), 5);
  mtx_coord_t at = {2, 3};
  mtx_set_value(m.get(), &at, 4.0);
  at = {0, 0};
  mtx_set_value(m.get(), &at, 1.0);
  EXPECT_MTX_CONSISTENT(m.get());
  EXPECT_EQ(2, mtx_nonzeros_in_region(m.get(), mtx_ENTIRE_MATRIX));
  // Current (2,3) is original (7,8), so that is where the 4.0 appears.
  std::vector<Entry> expect = {{0, 0, 1.0}, {7, 8, 4.0}};
  MtxPtr copy(mtx_copy_with_options(m.get(), false, true, mtx_ENTIRE_MATRIX, 0.0));
  EXPECT_MTX_CONSISTENT(copy.get());
  EXPECT_EQ(expect, OrgEntries(copy.get()));
  mtx_region_t reg;
  // Rows 1..4 leave out the element at (0,0). The other is at current row 2 and is kept, even
  // though its original row 7 is above the region's bounds.
  MtxPtr part(mtx_copy_with_options(m.get(), false, true,
                                    mtx_make_region(&reg, 1, 4, 0, 4), 0.0));
  EXPECT_EQ((std::vector<Entry>{{7, 8, 4.0}}), OrgEntries(part.get()));
  // The add series maps the target by original column, here up to 8.
  for (bool by_row : {true, false}) {
    mtx_add_row_series_init(m.get(), 0, by_row);
    mtx_add_row_series(2, 0.5, nullptr);
    mtx_add_row_series_init(m.get(), mtx_NONE, by_row);
    const mtx_scratch_vector *v = mtx_null_row_vector();
    auto **map = static_cast<mtx_element_t **>(v->data);
    // The scan must reach index 8, the original column of the mapped element; stopping at the
    // order, 5, would miss a leftover there.
    for (int32_t k = 0; k < v->capacity; ++k) EXPECT_EQ(nullptr, map[k]);
  }
  at = {0, 3};
  // Each of the two passes adds 0.5*4 = 2: the first creates the element and the second raises it
  // to 4.
  EXPECT_EQ(4.0, mtx_value(m.get(), &at));
  EXPECT_MTX_CONSISTENT(m.get());
}

}  // namespace
