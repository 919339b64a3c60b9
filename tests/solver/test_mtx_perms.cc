// Permutations and blocks: swaps, parity and diagonal moves, the output
// assignment and the partitions (worked cases, random matrices against
// reference matchings and strongly connected components, deep cases), the
// diagonal check and the block lookups.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "solver/mtx.h"
#include "solver/mtx_internal.h"
#include "tests/support/mtx_check.h"
#include "tests/support/streams.h"

namespace {

using tlm_test::CaptureMessages;
using tlm_test::ColOrgs;
using tlm_test::Entry;
using tlm_test::MakeMtx;
using tlm_test::MtxPtr;
using tlm_test::RowOrgs;

TEST(MtxSwap, ParityOfSwapsAndMoves) {
  MtxPtr m = MakeMtx(6, {{0, 0, 1.0}});
  mtx_matrix_t s = mtx_create_slave(m.get());
  // Swapping a line with itself exchanges nothing, so the parity has to stay 0; a swap that
  // flipped the parity on each call would fail here.
  mtx_swap_rows(m.get(), 2, 2);
  EXPECT_EQ(0, mtx_row_parity(m.get()));
  mtx_swap_rows(s, 1, 4);  // a slave swaps its master's rows
  EXPECT_EQ(1, mtx_row_parity(m.get()));
  EXPECT_EQ(0, mtx_col_parity(m.get()));
  EXPECT_EQ(4, mtx_org_of_row(m.get(), 1));
  EXPECT_EQ(1, mtx_row_of_org(s, 4));
  // The second real exchange of rows brings the parity from 1 back to 0, this time read through
  // the slave, which has to answer for its master's permutation.
  mtx_swap_rows(m.get(), 0, 5);
  EXPECT_EQ(0, mtx_row_parity(s));
  mtx_swap_cols(m.get(), 0, 3);
  EXPECT_EQ(1, mtx_col_parity(m.get()));
  EXPECT_MTX_CONSISTENT(m.get());

  // The cases run in sequence on one matrix, so each expected order starts from the previous one,
  // and changing a case shifts those after it. Moving from position i to j equals |i-j| neighbour
  // swaps of rows and as many of columns. For 1 to 4, the rows 5 4 2 3 1 0 lose the 4 at position
  // 1 and get it back at position 4, giving 5 2 3 1 4 0; three swaps turn the row parity from 0 to
  // 1 and the column parity from 1 to 0.
  struct Move {
    int32_t from, to;
    std::vector<int32_t> rows; /* cur->org of rows afterwards */
    int row_parity, col_parity;
  } moves[] = {
      // rows start 5 4 2 3 1 0, columns 3 1 2 0 4 5
      {1, 4, {5, 2, 3, 1, 4, 0}, 1, 0},  // distance 3 flips both
      {4, 2, {5, 2, 4, 3, 1, 0}, 1, 0},  // distance 2 flips neither
      {0, 5, {2, 4, 3, 1, 0, 5}, 0, 1},
      {3, 3, {2, 4, 3, 1, 0, 5}, 0, 1},
  };
  for (const Move &mv : moves) {
    mtx_move_diagonal(m.get(), mv.from, mv.to);
    EXPECT_EQ(mv.rows, RowOrgs(m.get())) << mv.from << "->" << mv.to;
    EXPECT_EQ(mv.row_parity, mtx_row_parity(m.get()));
    EXPECT_EQ(mv.col_parity, mtx_col_parity(m.get()));
    EXPECT_MTX_CONSISTENT(m.get());
  }
  // The columns moved the same way: 3 1 2 0 4 5 -> 3 2 0 4 1 5 -> 3 2 1 0 4 5
  // -> 2 1 0 4 5 3.
  EXPECT_EQ((std::vector<int32_t>{2, 1, 0, 4, 5, 3}), ColOrgs(m.get()));
}

// Rows 0 and 1 both have their single element in column 0, so just one of them can be assigned and
// the rank is 2. Row 1 is left over and goes to position 2, which brings row 2 up to position 1
// together with its column 2.
TEST(MtxAssign, WorkedThreeByThree) {
  MtxPtr m = MakeMtx(3, {{0, 0, 1.0}, {1, 0, 1.0}, {2, 2, 1.0}});
  EXPECT_FALSE(mtx_output_assigned(m.get()));
  // Before an assignment the rank is -1, which keeps this state apart from a true rank of 0.
  EXPECT_EQ(-1, mtx_assigned_rank(m.get()));
  mtx_output_assign(m.get(), 3, 3);
  EXPECT_MTX_CONSISTENT(m.get());
  EXPECT_TRUE(mtx_output_assigned(m.get()));
  EXPECT_EQ(2, mtx_assigned_rank(m.get()));
  EXPECT_EQ(2, mtx_row_of_org(m.get(), 1));
  EXPECT_EQ(1, mtx_row_of_org(m.get(), 2));
  EXPECT_EQ(1, mtx_col_of_org(m.get(), 2));
  // The assignment alone stores one block that spans the assigned square, here positions 0 to 1;
  // splitting it is left to the partition calls.
  EXPECT_EQ(1, mtx_number_of_blocks(m.get()));
  mtx_region_t reg;
  EXPECT_EQ(0, mtx_get_block(m.get(), 0, &reg));
  EXPECT_EQ(0, reg.row.low);
  EXPECT_EQ(1, reg.row.high);
  EXPECT_EQ(1, reg.col.high);
}

TEST(MtxAssign, EmptyRowAndColumnBeyondTheLimitsGoLast) {
  // Original row 1 and original column 2 are empty.
  MtxPtr m = MakeMtx(4, {{0, 0, 1.0}, {2, 1, 1.0}, {3, 3, 1.0}, {0, 3, 1.0}});
  // Both limits are below the resulting rank of 3, so they do not cap the number of lines that get
  // assigned.
  mtx_output_assign(m.get(), 1, 2);
  EXPECT_MTX_CONSISTENT(m.get());
  EXPECT_EQ(3, mtx_assigned_rank(m.get()));
  EXPECT_EQ(3, mtx_row_of_org(m.get(), 1));
  EXPECT_EQ(3, mtx_col_of_org(m.get(), 2));
  mtx_range_t assigned;
  EXPECT_EQ(0, mtx_full_diagonal(m.get(), mtx_make_range(&assigned, 0, 2), true));
}

// Rows 0 and 1 use each other's columns and form a cycle, so they must stay together in a block of
// two, while row 2 touches just its own column and stands alone.
TEST(MtxPartition, WorkedThreeByThree) {
  MtxPtr m =
      MakeMtx(3, {{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}});
  mtx_output_assign(m.get(), 3, 3);
  ASSERT_EQ(3, mtx_assigned_rank(m.get()));
  mtx_partition(m.get());
  EXPECT_MTX_CONSISTENT(m.get());
  ASSERT_EQ(2, mtx_number_of_blocks(m.get()));
  mtx_region_t reg;
  EXPECT_EQ(0, mtx_get_block(m.get(), 0, &reg));
  EXPECT_EQ((std::vector<int32_t>{0, 1, 0, 1}),
            (std::vector<int32_t>{reg.row.low, reg.row.high, reg.col.low, reg.col.high}));
  EXPECT_EQ(0, mtx_get_block(m.get(), 1, &reg));
  EXPECT_EQ((std::vector<int32_t>{2, 2, 2, 2}),
            (std::vector<int32_t>{reg.row.low, reg.row.high, reg.col.low, reg.col.high}));
  // Rows and columns come out in the same order, so the diagonal holds the original elements
  // (1,1), (0,0) and (2,2). The order inside the block is part of what is checked here.
  EXPECT_EQ((std::vector<int32_t>{1, 0, 2}), RowOrgs(m.get()));
  EXPECT_EQ((std::vector<int32_t>{1, 0, 2}), ColOrgs(m.get()));
  // Past the last block: -1 and the whole matrix.
  EXPECT_EQ(-1, mtx_get_block(m.get(), 2, &reg));
  EXPECT_EQ((std::vector<int32_t>{0, 2, 0, 2}),
            (std::vector<int32_t>{reg.row.low, reg.row.high, reg.col.low, reg.col.high}));
}

TEST(MtxPartition, DiagonalGivesSingleBlocks) {
  MtxPtr m =
      MakeMtx(5, {{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}, {3, 3, 1.0}, {4, 4, 1.0}});
  // The same swap on rows and columns keeps all five elements on the diagonal, though positions no
  // longer equal original numbers.
  mtx_swap_rows(m.get(), 0, 4);
  mtx_swap_cols(m.get(), 0, 4);
  // Limits of 0 still let all five lines be assigned, as the five blocks below show.
  mtx_output_assign(m.get(), 0, 0);
  mtx_partition(m.get());
  EXPECT_EQ(5, mtx_number_of_blocks(m.get()));
  // The upper triangular partition runs on the result of the lower one without a new assignment,
  // so the first partition must leave the matrix marked as assigned.
  mtx_ut_partition(m.get());
  EXPECT_EQ(5, mtx_number_of_blocks(m.get()));
  EXPECT_MTX_CONSISTENT(m.get());
}

TEST(MtxPartition, NotAssigned) {
  MtxPtr m = MakeMtx(3, {{0, 0, 1.0}});
  std::string err = CaptureMessages([&] { mtx_partition(m.get()); });
  EXPECT_EQ("ERROR:  (mtx) mtx_partition\n        Matrix not output assigned.\n", err);
  // After the refused partition the count is 0, and the error is printed again.
  err = CaptureMessages([&] { EXPECT_EQ(0, mtx_number_of_blocks(m.get())); });
  EXPECT_EQ("ERROR:  (mtx) mtx_number_of_blocks\n        Matrix not output assigned.\n",
            err);
  err = CaptureMessages([&] { mtx_ut_partition(m.get()); });
  EXPECT_EQ("ERROR:  (mtx) mtx_ut_partition\n        Matrix not output assigned.\n", err);
  // A matrix on which no partition was tried gives -1 instead of the 0 seen above, so a caller has
  // to treat both values as no blocks.
  MtxPtr fresh = MakeMtx(2, {});
  err = CaptureMessages([&] { EXPECT_EQ(-1, mtx_number_of_blocks(fresh.get())); });
  EXPECT_FALSE(err.empty());
  // The bounds start at 7, a value outside this matrix of order 2, so the high row of 1 checked
  // below must have been written by the calls.
  mtx_region_t reg = {{7, 7}, {7, 7}};
  EXPECT_EQ(0, mtx_block_containing_row(fresh.get(), 1, &reg));
  EXPECT_EQ(0, mtx_block_containing_col(fresh.get(), 1, &reg));
  EXPECT_EQ(-1, mtx_get_block(fresh.get(), 0, &reg));
  EXPECT_EQ(1, reg.row.high);
  // A dead matrix: the check's messages and the not-assigned error, nothing
  // else.
  m->integrity = 99;
  err = CaptureMessages([&] { mtx_partition(m.get()); });
  EXPECT_NE(std::string::npos, err.find("Matrix garbage found in mtx_perms.cc"));
  EXPECT_NE(std::string::npos, err.find("Matrix not output assigned."));
  // The live mark goes back before m leaves its scope, because the value 99 makes the integrity
  // check reject the matrix.
  m->integrity = MTX_LIVE;
}

// ---- random matrices against references ----

// Maximum bipartite matching by augmenting paths on a dense pattern.
int32_t ReferenceMatching(const std::vector<std::vector<bool>> &a) {
  const int32_t n = static_cast<int32_t>(a.size());
  // Holds the row matched to each column, -1 while the column is free.
  std::vector<int32_t> match_col(n, -1);
  int32_t size = 0;
  for (int32_t r = 0; r < n; ++r) {
    // The marks are fresh for each starting row. Within one search a column is tried at most once,
    // which bounds the work and stops the search from running in circles.
    std::vector<bool> seen(n, false);
    // The lambda calls itself, which needs a named std::function. The recursion goes at most n
    // deep, and the random test keeps n at 60 or below.
    std::function<bool(int32_t)> augment = [&](int32_t row) {
      for (int32_t c = 0; c < n; ++c) {
        if (!a[row][c] || seen[c]) continue;
        seen[c] = true;
        // A taken column is given up only if its present row finds another one first, so a failed
        // search leaves the matching as it was. With row 0 on columns 0 and 1 and row 1 on column
        // 0 alone, row 0 first takes column 0; row 1 then pushes it to column 1, and the size
        // becomes 2.
        if (match_col[c] < 0 || augment(match_col[c])) {
          match_col[c] = row;
          return true;
        }
      }
      return false;
    };
    // One try per row is enough: a row without an augmenting path now will not gain one after
    // later augmentations.
    if (augment(r)) ++size;
  }
  return size;
}

// Strongly connected components of the graph i -> j for a[i][j], 0 <= i, j
// < n, by transitive closure.
int32_t ReferenceComponents(const std::vector<std::vector<bool>> &a, int32_t n) {
  // The pattern may be larger than n. Callers pass the assigned rank, so the lines behind it take
  // no part in the graph.
  std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
  for (int32_t i = 0; i < n; ++i) {
    // A vertex reaches itself, so one without edges still counts as a component of its own.
    reach[i][i] = true;
    for (int32_t j = 0; j < n; ++j)
      if (a[i][j]) reach[i][j] = true;
  }
  // The middle vertex k has to be the outermost loop. After pass k, reach covers the paths whose
  // inner vertices are all at most k; with another nesting some longer paths would be missed.
  for (int32_t k = 0; k < n; ++k)
    for (int32_t i = 0; i < n; ++i)
      if (reach[i][k])
        for (int32_t j = 0; j < n; ++j)
          if (reach[k][j]) reach[i][j] = true;
  std::vector<bool> done(n, false);
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (done[i]) continue;
    ++count;
    // Vertices that reach each other in both directions form one component and are ticked off
    // together. For edges 0->1, 1->0 and 1->2, vertex 0 ticks off 0 and 1, vertex 2 is counted
    // alone, and the result is 2.
    for (int32_t j = 0; j < n; ++j)
      if (reach[i][j] && reach[j][i]) done[j] = true;
  }
  return count;
}

std::vector<std::vector<bool>> Pattern(mtx_matrix_t m) {
  const int32_t n = mtx_order(m);
  std::vector<std::vector<bool>> a(n, std::vector<bool>(n, false));
  // Rows and columns are current positions, so the pattern has to be taken again after any call
  // that permutes the matrix. An element counts whatever its value.
  for (const Entry &e : tlm_test::CurEntries(m)) a[e.row][e.col] = true;
  return a;
}

// Checks the stored blocks: square, tiling 0..rank-1 in order, and block
// lower (upper) triangular; returns the block of each position.
std::vector<int32_t> CheckBlocks(mtx_matrix_t m, int32_t rank, bool upper) {
  const int32_t nb = mtx_number_of_blocks(m);
  std::vector<int32_t> block_of(rank, -1);
  // The position where the next block has to start. Checking it at each block and against the rank
  // at the end rules out gaps and overlaps.
  int32_t next = 0;
  for (int32_t b = 0; b < nb; ++b) {
    mtx_region_t reg;
    EXPECT_EQ(0, mtx_get_block(m, b, &reg));
    EXPECT_EQ(reg.row.low, reg.col.low);
    EXPECT_EQ(reg.row.high, reg.col.high);
    EXPECT_EQ(next, reg.row.low);
    for (int32_t k = reg.row.low; k <= reg.row.high; ++k) block_of[k] = b;
    next = reg.row.high + 1;
  }
  EXPECT_EQ(rank, next);
  for (const Entry &e : tlm_test::CurEntries(m)) {
    // Elements in lines behind the rank belong to no block and are free of the triangular rule.
    if (e.row >= rank || e.col >= rank) continue;
    if (upper)
      EXPECT_GE(block_of[e.col], block_of[e.row]) << e.row << "," << e.col;
    else
      EXPECT_LE(block_of[e.col], block_of[e.row]) << e.row << "," << e.col;
  }
  return block_of;
}

TEST(MtxPartition, RandomMatricesAgainstReferences) {
  // The seed is fixed and the trial number is traced, so a failing trial can be found again.
  std::mt19937 rng(20261227);
  int singular = 0;
  int blocked = 0; /* trials with more than one block and a block of 2 or more */
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const int32_t n = 1 + static_cast<int32_t>(rng() % 60);
    // The density puts between 0.5 and 2 elements in a row on average. For n = 1 it can reach 4 /
    // 2 = 2, no valid probability, hence the cap at 1 below.
    const double density = (rng() % 4 + 1) / (2.0 * n);
    std::bernoulli_distribution take(std::min(1.0, density));
    std::vector<Entry> entries;
    // A third of the matrices lose a few whole rows or columns of their
    // diagonal part, so that some are structurally singular.
    const bool thin = trial % 3 == 0;
    // Outside the thin trials, a diagonal place that the first draw missed still gets an element
    // with even odds, which raises the rank. The values start at 1.0, so none is zero.
    for (int32_t r = 0; r < n; ++r)
      for (int32_t c = 0; c < n; ++c)
        if (take(rng) || (!thin && r == c && rng() % 2 == 0))
          entries.push_back({r, c, 1.0 + r + c});
    // The order of insertion is shuffled too, so the results cannot lean on sorted element lists.
    std::shuffle(entries.begin(), entries.end(), rng);
    MtxPtr m = MakeMtx(n, entries);
    tlm_test::ShuffleMtx(m.get(), rng, n);
    // The size of a maximum matching does not change when rows or columns are permuted, so this
    // one number serves both passes below.
    const int32_t expect_rank = ReferenceMatching(Pattern(m.get()));
    if (expect_rank < n) ++singular;
    for (bool upper : {false, true}) {
      // The second pass assigns again, starting from the permutation that the first pass left
      // behind.
      mtx_output_assign(m.get(), n, n);
      EXPECT_MTX_CONSISTENT(m.get());
      const int32_t rank = mtx_assigned_rank(m.get());
      // A wrong rank ends the test here, since the ranges and block tables below are all sized by
      // it.
      ASSERT_EQ(expect_rank, rank);
      mtx_range_t diag;
      if (rank > 0) {
        EXPECT_EQ(0,
                  mtx_full_diagonal(m.get(), mtx_make_range(&diag, 0, rank - 1), false));
      }
      // Behind the rank: rows (columns) with elements before empty ones.
      bool empty_seen = false;
      for (int32_t k = rank; k < n; ++k) {
        mtx_range_t all;
        bool empty = mtx_nonzeros_in_row(m.get(), k, mtx_make_range(&all, 0, n - 1)) == 0;
        // The flag stays set after the first empty row, so an empty row followed by one with
        // elements fails.
        EXPECT_FALSE(empty_seen && !empty) << "row " << k;
        empty_seen = empty_seen || empty;
      }
      if (upper)
        mtx_ut_partition(m.get());
      else
        mtx_partition(m.get());
      EXPECT_MTX_CONSISTENT(m.get());
      // Partitioning may reorder the assigned lines among themselves, but must keep their number
      // and leave the diagonal full.
      EXPECT_EQ(rank, mtx_assigned_rank(m.get()));
      if (rank > 0) {
        EXPECT_EQ(0,
                  mtx_full_diagonal(m.get(), mtx_make_range(&diag, 0, rank - 1), false));
      }
      std::vector<int32_t> block_of = CheckBlocks(m.get(), rank, upper);
      // With more than one block but fewer blocks than positions, some block holds at least two: 3
      // blocks over rank 5, for example. Counting in the lower pass alone keeps a trial from being
      // counted twice.
      if (!upper && mtx_number_of_blocks(m.get()) > 1 &&
          mtx_number_of_blocks(m.get()) < rank)
        ++blocked;
      // For a singular matrix the choice of assigned lines is the solver's, so the reference graph
      // is built from the matrix as it now stands and cut off at the rank.
      EXPECT_EQ(ReferenceComponents(Pattern(m.get()), rank),
                mtx_number_of_blocks(m.get()));
      // The lookups agree with the tiling.
      for (int32_t k = 0; k < rank; ++k) {
        mtx_region_t reg;
        EXPECT_EQ(block_of[k], mtx_block_containing_row(m.get(), k, &reg));
        EXPECT_EQ(block_of[k], mtx_block_containing_col(m.get(), k, &reg));
        EXPECT_TRUE(reg.row.low <= k && k <= reg.row.high);
      }
      for (int32_t k = rank; k < n; ++k) {
        mtx_region_t reg;
        // Positions behind the rank lie in no block, and the lookup answers -1 for them.
        EXPECT_EQ(-1, mtx_block_containing_row(m.get(), k, &reg));
      }
    }
  }
  // The sample covers singular matrices and nontrivial partitions.
  EXPECT_GT(singular, 50);
  // Both bounds keep the test from passing emptily if a change to the generator made such matrices
  // rare.
  EXPECT_GT(blocked, 50);
}

TEST(MtxPartition, BlockLookupsByBinarySearch) {
  // Blocks {0}, {1,2}, {3}, {4,5,6}: cycles 1<->2 and 4->5->6->4.
  MtxPtr m = MakeMtx(7, {{0, 0, 1},
                         {1, 1, 1},
                         {2, 2, 1},
                         {1, 2, 1},
                         {2, 1, 1},
                         {3, 3, 1},
                         {4, 4, 1},
                         {5, 5, 1},
                         {6, 6, 1},
                         {4, 5, 1},
                         {5, 6, 1},
                         {6, 4, 1},
                         {3, 0, 1},
                         {6, 1, 1}});
  // The elements (3,0) and (6,1) tie blocks together in one direction only. They restrict the
  // order of the blocks but close no cycle, so the count stays at 4.
  mtx_output_assign(m.get(), 7, 7);
  mtx_partition(m.get());
  ASSERT_EQ(4, mtx_number_of_blocks(m.get()));
  // Several block orders satisfy the triangular form, so the cases name original rows and compare
  // block sizes instead of block numbers.
  struct Lookup {
    int32_t org_row;
    int32_t size; /* rows of its block */
  } lookups[] = {{0, 1}, {1, 2}, {3, 1}, {4, 3}, {6, 3}};
  for (const Lookup &l : lookups) {
    mtx_region_t reg;
    int32_t b =
        mtx_block_containing_row(m.get(), mtx_row_of_org(m.get(), l.org_row), &reg);
    ASSERT_GE(b, 0);
    EXPECT_EQ(l.size, reg.row.high - reg.row.low + 1) << l.org_row;
    mtx_region_t again;
    // Fetching the block by the number just found has to give the same bounds as the lookup did.
    EXPECT_EQ(0, mtx_get_block(m.get(), b, &again));
    EXPECT_EQ(reg.row.low, again.row.low);
  }
  // The first block, a middle one and the last by column too.
  mtx_region_t reg;
  EXPECT_EQ(0, mtx_block_containing_col(m.get(), 0, &reg));
  EXPECT_EQ(3, mtx_block_containing_col(m.get(), 6, &reg));
  EXPECT_EQ(6, reg.col.high);
  CheckBlocks(m.get(), 7, false);
}

TEST(MtxPartition, BlockPartitionOfARegion) {
  // Blocks {0}, {1,2}, {3,4} after partitioning; a region naming the last
  // block gives every block from position 0 through its high row.
  MtxPtr m = MakeMtx(5, {{0, 0, 1},
                         {1, 1, 1},
                         {2, 2, 1},
                         {1, 2, 1},
                         {2, 1, 1},
                         {3, 3, 1},
                         {4, 4, 1},
                         {3, 4, 1},
                         {4, 3, 1},
                         {3, 0, 1}});
  mtx_output_assign(m.get(), 5, 5);
  mtx_partition(m.get());
  ASSERT_EQ(3, mtx_number_of_blocks(m.get()));
  mtx_region_t last;
  mtx_get_block(m.get(), 2, &last);
  mtx_block_t *bl = mtx_block_partition(m.get(), &last);
  ASSERT_NE(nullptr, bl);
  // The element (3,0) puts block {0} before {3,4}, so the last block is one of the two pairs and
  // covers positions 3 to 4. The list then has 3 single positions and the pair, 4 in all.
  EXPECT_EQ(last.row.low + 1, bl->nblocks);  // single positions before, then the block
  EXPECT_EQ(last.row.low, bl->block[bl->nblocks - 1].row.low);
  EXPECT_EQ(last.row.high, bl->block[bl->nblocks - 1].row.high);
  // The list belongs to the caller, who has to release it separately from the matrix.
  mtx_destroy_block_list(bl);
  EXPECT_MTX_CONSISTENT(m.get());
  // Not assigned and with a hole: the warning, and the partition goes on.
  MtxPtr h = MakeMtx(2, {{0, 1, 1}, {1, 0, 1}});
  mtx_region_t whole;
  std::string err = CaptureMessages(
      [&] { bl = mtx_block_partition(h.get(), mtx_make_region(&whole, 0, 1, 0, 1)); });
  EXPECT_EQ(
      "mtx: mtx_full_diagonal found hole at 0.\nmtx: mtx_full_diagonal found hole at 1.\n"
      "WARNING:  (mtx) mtx_block_partition\n"
      "          Assignment bad. partitioning may be bad..\n",
      err);
  ASSERT_NE(nullptr, bl);
  // Rows 0 and 1 use each other's columns, so even without a diagonal they form one block of two.
  EXPECT_EQ(1, bl->nblocks);
  mtx_destroy_block_list(bl);
  // A region beyond the matrix is refused.
  err = CaptureMessages([&] {
    // Region bounds are inclusive here, so 5 is one past the last position of a matrix of order 5.
    EXPECT_EQ(nullptr, mtx_block_partition(m.get(), mtx_make_region(&whole, 3, 5, 3, 5)));
  });
  EXPECT_EQ("ERROR:  (mtx) mtx_block_partition\n        Region outside the matrix.\n",
            err);
}

TEST(MtxFullDiagonal, MessagesAndHoles) {
  // The element at (1,3) lies off the diagonal and fills neither hole, which leaves positions 1
  // and 3 without one.
  MtxPtr m = MakeMtx(4, {{0, 0, 1}, {2, 2, 1}, {1, 3, 1}});
  mtx_range_t rng;
  std::string err;
  err = CaptureMessages([&] { EXPECT_EQ(-1, mtx_full_diagonal(nullptr, &rng, false)); });
  EXPECT_EQ("ERROR:  (mtx) mtx_full_diagonal sent NULL.\n", err);
  err =
      CaptureMessages([&] { EXPECT_EQ(-1, mtx_full_diagonal(m.get(), nullptr, false)); });
  EXPECT_EQ("ERROR:  (mtx) mtx_full_diagonal sent NULL.\n", err);
  err = CaptureMessages([&] {
    // The high bound is inclusive, so 4 is already outside a matrix of order 4.
    EXPECT_EQ(-1, mtx_full_diagonal(m.get(), mtx_make_range(&rng, 0, 4), false));
  });
  EXPECT_EQ("ERROR:  (mtx) mtx_full_diagonal sent bad rng.\n", err);
  err = CaptureMessages([&] {
    EXPECT_EQ(2, mtx_full_diagonal(m.get(), mtx_make_range(&rng, 0, 3), true));
  });
  EXPECT_EQ(
      "mtx: mtx_full_diagonal found hole at 1.\nmtx: mtx_full_diagonal found hole at "
      "3.\n",
      err);
  err = CaptureMessages([&] {
    // The last argument controls just the printing; the number of holes comes back as 2 either
    // way.
    EXPECT_EQ(2, mtx_full_diagonal(m.get(), mtx_make_range(&rng, 0, 3), false));
  });
  EXPECT_EQ("", err);
  m->integrity = 5;
  err = CaptureMessages([&] {
    EXPECT_EQ(-1, mtx_full_diagonal(m.get(), mtx_make_range(&rng, 0, 3), false));
  });
  EXPECT_NE(std::string::npos, err.find("Matrix garbage found"));
  EXPECT_NE(std::string::npos,
            err.find("ERROR:  (mtx) mtx_full_diagonal sent bad mtx.\n"));
  m->integrity = MTX_LIVE;
  // Inside the assigned part the answer is 0 without looking: remove a
  // diagonal element after the assignment.
  MtxPtr a = MakeMtx(3, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}});
  mtx_output_assign(a.get(), 3, 3);
  // Current row 1 loses its diagonal element while the stored assignment stays in place. A scan of
  // the diagonal would find one hole and return 1 instead of the 0 expected below.
  mtx_clear_row(a.get(), 1, nullptr);
  EXPECT_EQ(0, mtx_full_diagonal(a.get(), mtx_make_range(&rng, 0, 2), true));
  EXPECT_MTX_CONSISTENT(a.get());
}

// ---- deep cases: the searches do not recurse ----

constexpr int32_t kDeep = 500000;

// Row i uses column i+1, so a depth-first search can follow one chain through all the rows, and a
// call per step would need a very deep stack. No path leads back, hence the single blocks.
TEST(MtxDeep, UpperBidiagonalPartitionsIntoSingleBlocks) {
  std::vector<Entry> entries;
  entries.reserve(2 * kDeep);
  for (int32_t i = 0; i < kDeep; ++i) {
    entries.push_back({i, i, 2.0});
    if (i + 1 < kDeep) entries.push_back({i, i + 1, 1.0});
  }
  MtxPtr m = MakeMtx(kDeep, entries);
  mtx_output_assign(m.get(), kDeep, kDeep);
  ASSERT_EQ(kDeep, mtx_assigned_rank(m.get()));
  mtx_partition(m.get());
  ASSERT_EQ(kDeep, mtx_number_of_blocks(m.get()));
  // Block lower triangular: the chain comes out last column first.
  EXPECT_EQ(kDeep - 1, mtx_org_of_row(m.get(), 0));
  // Row i may stand only after row i+1, whose column it uses, which reverses the order: three rows
  // would come out as 2 1 0.
  EXPECT_EQ(0, mtx_org_of_row(m.get(), kDeep - 1));
  mtx_range_t diag;
  EXPECT_EQ(0, mtx_full_diagonal(m.get(), mtx_make_range(&diag, 0, kDeep - 1), false));
}

// The last row can use column 0 alone. If each earlier row first takes its own column, placing the
// last one pushes row 0 to column 1, row 1 to column 2 and so on through the whole matrix. For
// three rows the only full assignment is 0 to 1, 1 to 2 and 2 to 0.
TEST(MtxDeep, LongAugmentingPath) {
  std::vector<Entry> entries;
  entries.reserve(2 * kDeep);
  for (int32_t i = 0; i + 1 < kDeep; ++i) {
    entries.push_back({i, i, 2.0});
    entries.push_back({i, i + 1, 1.0});
  }
  entries.push_back({kDeep - 1, 0, 1.0});
  MtxPtr m = MakeMtx(kDeep, entries);
  mtx_output_assign(m.get(), kDeep, kDeep);
  ASSERT_EQ(kDeep, mtx_assigned_rank(m.get()));
  mtx_range_t diag;
  EXPECT_EQ(0, mtx_full_diagonal(m.get(), mtx_make_range(&diag, 0, kDeep - 1), false));
  // Every row took its second element: row i sits on column i+1.
  EXPECT_EQ(1, mtx_org_of_col(m.get(), 0));
  // Column 0 ends up in the last position because the last row has no other element.
  EXPECT_EQ(0, mtx_org_of_col(m.get(), kDeep - 1));
}

}  // namespace
