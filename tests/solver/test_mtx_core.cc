// Sparse matrix core: values, order, clearing, slaves, the integrity check,
// the iterators and the scratch vectors. Every mutating step is followed by
// the consistency checker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "solver/mtx.h"
#include "solver/mtx_internal.h"
#include "tests/support/mtx_check.h"
#include "tests/support/streams.h"

namespace {

using tlm_test::CaptureMessages;
using tlm_test::CurEntries;
using tlm_test::Entry;
using tlm_test::MakeMtx;
using tlm_test::MtxPtr;
using tlm_test::OrgEntries;

// Selects which of three calls a ValueCase exercises. In the table both insert calls go to
// positions that hold no element yet, while kSet is also used on elements that already exist.
enum class Op { kSet, kInsert, kInsertOrg };

// One step of a table whose rows depend on each other: all steps share one matrix, so count is a
// running total and moving or removing a row changes what later rows must expect.
struct ValueCase {
  const char *what;
  Op op;
  int32_t row, col; /* current, or original for kInsertOrg */
  double value;
  // The read-back position is separate from row and col because kInsertOrg writes by original
  // index while mtx_value reads by current index; for the other two ops both pairs are the same.
  int32_t read_row, read_col; /* current coordinate read back */
  double expect;
  // A stored 0.0 counts as an element, which is how "keeps it" (count 1) differs from "creates
  // nothing" (count 0) although both read back 0.0.
  int32_t count; /* elements afterwards */
};

// One matrix, rows 0 and 2 and columns 0 and 1 swapped first, the steps run
// in order.
TEST(MtxValue, SetAndInsertByCurrentPosition) {
  MtxPtr m = MakeMtx(3, {});
  // After the two swaps current rows 0, 1, 2 are original 2, 1, 0 and current columns 0, 1, 2 are
  // original 1, 0, 2. Mixing up the two numberings in any call then shows as a wrong position.
  mtx_swap_rows(m.get(), 0, 2);
  mtx_swap_cols(m.get(), 0, 1);
  const ValueCase cases[] = {
      {"0.0 on an empty position creates nothing", Op::kSet, 0, 0, 0.0, 0, 0, 0.0, 0},
      {"a value creates an element", Op::kSet, 0, 0, 2.5, 0, 0, 2.5, 1},
      {"a new value replaces it", Op::kSet, 0, 0, -1.5, 0, 0, -1.5, 1},
      {"0.0 on an element keeps it", Op::kSet, 0, 0, 0.0, 0, 0, 0.0, 1},
      {"insert at a current position", Op::kInsert, 1, 2, 4.0, 1, 2, 4.0, 2},
      {"insert at original (0,0) shows at current (2,1)", Op::kInsertOrg, 0, 0, 7.0, 2, 1,
       7.0, 3},
      {"set on the inserted element", Op::kSet, 2, 1, 8.0, 2, 1, 8.0, 3},
  };
  for (const ValueCase &c : cases) {
    SCOPED_TRACE(c.what);
    mtx_coord_t at = {c.row, c.col};
    if (c.op == Op::kSet) mtx_set_value(m.get(), &at, c.value);
    if (c.op == Op::kInsert) mtx_insert_value(m.get(), &at, c.value);
    if (c.op == Op::kInsertOrg) mtx_insert_org_value(m.get(), &at, c.value);
    EXPECT_MTX_CONSISTENT(m.get());
    mtx_coord_t rd = {c.read_row, c.read_col};
    EXPECT_EQ(c.expect, mtx_value(m.get(), &rd));
    EXPECT_EQ(c.count, mtx_nonzeros_in_region(m.get(), mtx_ENTIRE_MATRIX));
    // The second check follows the read and the count, which must leave the structure as it was.
    EXPECT_MTX_CONSISTENT(m.get());
  }
  // The current (0,0) is original (2,1): elements are stored by original.
  std::vector<Entry> org = OrgEntries(m.get());
  // Listed by original row, then column. The insert at original (0,0) was later set to 8.0 through
  // current (2,1), and the 0.0 at (2,1) is the element kept by the fourth step.
  std::vector<Entry> expect = {{0, 0, 8.0}, {1, 2, 4.0}, {2, 1, 0.0}};
  EXPECT_EQ(expect, org);
  mtx_coord_t empty = {1, 1};
  EXPECT_EQ(0.0, mtx_value(m.get(), &empty));
}

// The translation of mtx_NONE has to hold before an order is set, and again after growth beyond
// the capacity, when larger permutation arrays must still answer for index -1.
TEST(MtxPermutation, NoneTranslatesToMinusOne) {
  MtxPtr m(mtx_create());
  EXPECT_EQ(-1, mtx_org_of_row(m.get(), mtx_NONE));
  EXPECT_EQ(-1, mtx_col_of_org(m.get(), mtx_NONE));
  mtx_set_order(m.get(), 4);
  // The swap makes the permutation differ from identity, so growing from 4 to 9 has something to
  // carry over.
  mtx_swap_rows(m.get(), 0, 3);
  mtx_set_order(m.get(), 9);
  EXPECT_EQ(-1, mtx_org_of_row(m.get(), mtx_NONE));
  EXPECT_EQ(-1, mtx_org_of_col(m.get(), mtx_NONE));
  EXPECT_EQ(-1, mtx_row_of_org(m.get(), mtx_NONE));
  EXPECT_EQ(-1, mtx_col_of_org(m.get(), mtx_NONE));
  EXPECT_MTX_CONSISTENT(m.get());
}

// Grows through the slave to show that master and slave share one order, one capacity and one
// permutation, while each keeps its own elements.
TEST(MtxOrder, GrowingKeepsElementsAndGivesIdentity) {
  MtxPtr m = MakeMtx(3, {{0, 1, 1.0}, {2, 2, 2.0}, {1, 0, 3.0}});
  mtx_swap_rows(m.get(), 0, 2);
  mtx_swap_cols(m.get(), 1, 2);
  mtx_matrix_t s = mtx_create_slave(m.get());
  mtx_coord_t at = {2, 1};
  mtx_set_value(s, &at, 9.0);
  mtx_set_order(s, 6);
  EXPECT_MTX_CONSISTENT(m.get());  // the slave took the new arrays
  EXPECT_EQ(6, mtx_capacity(s));
  EXPECT_EQ(9.0, mtx_value(s, &at));
  // Position (5,5) exists only since the growth; writing there shows that the slave's new headers
  // are usable.
  at = {5, 5};
  mtx_set_value(s, &at, 1.0);
  EXPECT_EQ(5, mtx_org_of_row(s, 5));
  EXPECT_EQ(6, mtx_order(m.get()));
  EXPECT_EQ(6, mtx_capacity(m.get()));
  // Rows 0 and 2 stay swapped, as do columns 1 and 2; the added indices 3 to 5 map to themselves.
  EXPECT_EQ((std::vector<int32_t>{2, 1, 0, 3, 4, 5}), tlm_test::RowOrgs(m.get()));
  EXPECT_EQ((std::vector<int32_t>{0, 2, 1, 3, 4, 5}), tlm_test::ColOrgs(m.get()));
  std::vector<Entry> expect = {{0, 1, 1.0}, {1, 0, 3.0}, {2, 2, 2.0}};
  EXPECT_EQ(expect, OrgEntries(m.get()));
  // Shrinking keeps the capacity; growing within it only sets the order.
  mtx_set_order(m.get(), 4);
  EXPECT_EQ(6, mtx_capacity(m.get()));
  mtx_set_order(m.get(), 5);
  EXPECT_EQ(5, mtx_order(m.get()));
  EXPECT_EQ(6, mtx_capacity(m.get()));
  EXPECT_MTX_CONSISTENT(m.get());
}

// Shrinking cuts by current position, not by original index, so the swaps decide which elements
// survive.
TEST(MtxOrder, ShrinkingRemovesFromMasterAndSlaves) {
  // 4x4 with rows 1,3 and columns 0,3 swapped: current positions 2 and 3
  // hold original rows 2, 1 and original columns 2, 0.
  MtxPtr m = MakeMtx(4, {{0, 0, 1.0},
                         {1, 1, 2.0},
                         {2, 3, 3.0},
                         {3, 2, 4.0},
                         {0, 3, 5.0},
                         {3, 3, 6.0},
                         {1, 0, 7.0}});
  mtx_swap_rows(m.get(), 1, 3);
  mtx_swap_cols(m.get(), 0, 3);
  mtx_matrix_t s1 = mtx_create_slave(m.get());
  mtx_matrix_t s2 = mtx_create_slave(m.get());
  ASSERT_NE(nullptr, s1);
  ASSERT_NE(nullptr, s2);
  for (mtx_matrix_t s : {s1, s2}) {
    for (int32_t r = 0; r < 4; ++r)
      for (int32_t c = 0; c < 4; ++c) {
        mtx_coord_t at = {r, c};
        // The checkerboard fills 8 of the 16 positions in each slave. With order 2 only (0,0) = 1
        // and (1,1) = 10 + 1 + 1 = 12 lie inside the kept corner.
        if ((r + c) % 2 == 0) mtx_set_value(s, &at, 10.0 * r + c + 1);
      }
  }
  EXPECT_MTX_CONSISTENT(m.get());
  mtx_set_order(s1, 2);  // a slave stands for its master
  EXPECT_MTX_CONSISTENT(m.get());
  EXPECT_EQ(2, mtx_order(m.get()));
  EXPECT_EQ(2, mtx_order(s2));
  // Left: current rows 0,1 (original 0,3) by current columns 0,1 (original 3,1).
  std::vector<Entry> expect = {{0, 3, 5.0}, {3, 3, 6.0}};
  EXPECT_EQ(expect, OrgEntries(m.get()));
  std::vector<Entry> slave_expect = {{0, 0, 1.0}, {1, 1, 12.0}};
  EXPECT_EQ(slave_expect, CurEntries(s1));
  EXPECT_EQ(slave_expect, CurEntries(s2));
  // Order 0 leaves no position at all, so the master and both slaves must end up empty.
  mtx_set_order(m.get(), 0);
  EXPECT_MTX_CONSISTENT(m.get());
  EXPECT_TRUE(OrgEntries(s2).empty());
}

// A refused order must change nothing: the message is compared in full, then the order and the
// single element are checked to be as before.
TEST(MtxOrder, NegativeOrderIsRefused) {
  MtxPtr m = MakeMtx(3, {{1, 2, 1.0}});
  std::string err = CaptureMessages([&] { mtx_set_order(m.get(), -2); });
  EXPECT_EQ("ERROR:  (mtx) mtx_set_order\n        Invalid order -2.\n", err);
  EXPECT_EQ(3, mtx_order(m.get()));
  EXPECT_EQ(1u, OrgEntries(m.get()).size());
  EXPECT_MTX_CONSISTENT(m.get());
}

// Clearing a sub-region touches just the matrix it is called on. Clearing the whole matrix stays
// local on a slave but reaches the slaves when called on the master.
TEST(MtxClear, RegionEntireMasterAndEntireSlave) {
  // Writes 1.0 to 16.0 over the 4 by 4 positions, so a full matrix counts 16 elements. It can run
  // again on a partly filled matrix because mtx_set_value replaces existing elements.
  auto fill = [](mtx_matrix_t m) {
    for (int32_t r = 0; r < 4; ++r)
      for (int32_t c = 0; c < 4; ++c) {
        mtx_coord_t at = {r, c};
        mtx_set_value(m, &at, 1.0 + r * 4 + c);
      }
  };
  MtxPtr m = MakeMtx(4, {});
  mtx_swap_rows(m.get(), 0, 3);
  mtx_swap_cols(m.get(), 1, 2);
  mtx_matrix_t s = mtx_create_slave(m.get());
  fill(m.get());
  fill(s);
  // A sub-region: current rows 1..2 by columns 0..1.
  mtx_region_t reg;
  mtx_clear_region(m.get(), mtx_make_region(&reg, 1, 2, 0, 1));
  EXPECT_MTX_CONSISTENT(m.get());
  // The region covers 2 rows by 2 columns, so 16 - 4 = 12 elements remain; the slave keeps its 16.
  EXPECT_EQ(12, mtx_nonzeros_in_region(m.get(), mtx_ENTIRE_MATRIX));
  for (const Entry &e : CurEntries(m.get()))
    EXPECT_FALSE(e.row >= 1 && e.row <= 2 && e.col <= 1) << e.row << "," << e.col;
  EXPECT_EQ(16, mtx_nonzeros_in_region(s, mtx_ENTIRE_MATRIX));
  // The slave's whole matrix: the master keeps its elements.
  mtx_clear_region(s, mtx_ENTIRE_MATRIX);
  EXPECT_MTX_CONSISTENT(m.get());
  EXPECT_EQ(0, mtx_nonzeros_in_region(s, mtx_ENTIRE_MATRIX));
  EXPECT_EQ(12, mtx_nonzeros_in_region(m.get(), mtx_ENTIRE_MATRIX));
  // The master's whole matrix empties the slave too.
  fill(s);
  mtx_clear_region(m.get(), mtx_ENTIRE_MATRIX);
  EXPECT_MTX_CONSISTENT(m.get());
  EXPECT_EQ(0, mtx_nonzeros_in_region(m.get(), mtx_ENTIRE_MATRIX));
  EXPECT_EQ(0, mtx_nonzeros_in_region(s, mtx_ENTIRE_MATRIX));
  // Both are usable afterwards.
  fill(s);
  EXPECT_MTX_CONSISTENT(m.get());
  EXPECT_EQ(16, mtx_nonzeros_in_region(s, mtx_ENTIRE_MATRIX));
  // A master of capacity 0 has nothing to clear.
  MtxPtr empty(mtx_create());
  EXPECT_EQ("",
            CaptureMessages([&] { mtx_clear_region(empty.get(), mtx_ENTIRE_MATRIX); }));
}

// Removing a slave closes the gap in the master's array and keeps the order: the third slave moves
// from index 2 to index 1. The pointer s[1] must not be used after its destruction.
TEST(MtxSlave, DestroyingTheMiddleOfThree) {
  MtxPtr m = MakeMtx(3, {{0, 0, 1.0}});
  mtx_matrix_t s[3];
  for (mtx_matrix_t &x : s) {
    x = mtx_create_slave(m.get());
    ASSERT_NE(nullptr, x);
    mtx_coord_t at = {1, 2};
    mtx_set_value(x, &at, 3.0);
  }
  EXPECT_EQ(3, m->nslaves);
  EXPECT_EQ("", CaptureMessages([&] { mtx_destroy(s[1]); }));
  ASSERT_EQ(2, m->nslaves);
  EXPECT_EQ(s[0], m->slaves[0]);
  EXPECT_EQ(s[2], m->slaves[1]);
  EXPECT_MTX_CONSISTENT(m.get());
  // Destroying the master takes the two remaining slaves with it (the
  // sanitizer build finds a leak or a double free otherwise).
  EXPECT_EQ("", CaptureMessages([&] { m.reset(); }));
}

// Three refusals that all return null but differ in their messages: a slave of a slave is silent,
// a master of capacity 0 reports insufficient memory, and a null master is caught by check_matrix.
TEST(MtxSlave, RefusedSlaves) {
  MtxPtr m = MakeMtx(2, {});
  mtx_matrix_t s = mtx_create_slave(m.get());
  ASSERT_NE(nullptr, s);
  EXPECT_EQ("", CaptureMessages([&] { EXPECT_EQ(nullptr, mtx_create_slave(s)); }));
  MtxPtr zero(mtx_create());
  EXPECT_EQ("mtx_create_slave: Insufficient memory.\n",
            CaptureMessages([&] { EXPECT_EQ(nullptr, mtx_create_slave(zero.get())); }));
  EXPECT_EQ(0, zero->nslaves);
  EXPECT_EQ("", CaptureMessages([&] { zero.reset(); }));
  std::string err =
      CaptureMessages([&] { EXPECT_EQ(nullptr, mtx_create_slave(nullptr)); });
  // rfind with position 0 tests that the text starts with this prefix; the line number behind it
  // is left out because it moves with edits to mtx_core.cc.
  EXPECT_EQ(
      0u, err.rfind(
              "ERROR:  (mtx) check_matrix\n        NULL matrix in mtx_core.cc line ", 0))
      << err;
}

// Damages slave fields by hand to reach the two error paths of mtx_destroy, so the repairs and
// frees below are part of keeping the test free of leaks.
TEST(MtxSlave, CorruptAndMismatchedSlaves) {
  MtxPtr m = MakeMtx(2, {{0, 0, 1.0}});
  MtxPtr other = MakeMtx(2, {});
  mtx_matrix_t a = mtx_create_slave(m.get());
  mtx_matrix_t b = mtx_create_slave(m.get());
  mtx_coord_t at = {1, 1};
  mtx_set_value(b, &at, 2.0);
  // A slave that claims another master is not in that master's array.
  b->master = other.get();
  EXPECT_EQ("destroy_slave(mtx) called with mismatched slave/master pair\n",
            CaptureMessages([&] { mtx_destroy(b); }));
  // The refused destroy left b alive and in the array of m. Its true master must be restored
  // before the consistency check and before m is destroyed.
  b->master = m.get();
  EXPECT_EQ(2, m->nslaves);
  EXPECT_MTX_CONSISTENT(m.get());
  // A corrupt slave is abandoned when its master goes; the other one is
  // destroyed with it.
  a->integrity = 4711;
  EXPECT_EQ(
      "mtx_destroy: Corrupt slave found while destroying master.\n"
      "             Slave 0 being abandoned.\n",
      CaptureMessages([&] { m.reset(); }));
  free(a->hdr_row);  // the test owns what was abandoned
  free(a->hdr_col);
  free(a);
}

// The integrity word selects the message: a null pointer, the destroyed mark and an unknown value
// each have their own. The file name and line passed in are echoed in the text.
TEST(MtxCheck, NullDeceasedAndGarbage) {
  EXPECT_EQ(
      "ERROR:  (mtx) check_matrix\n        NULL matrix in caller.cc line 7.\n",
      CaptureMessages([&] { EXPECT_FALSE(check_matrix(nullptr, "caller.cc", 7)); }));
  MtxPtr m = MakeMtx(2, {});
  mtx_matrix_t s = mtx_create_slave(m.get());
  EXPECT_TRUE(check_matrix(s, "caller.cc", 8));
  struct Case {
    uint32_t word;
    const char *text;
  } cases[] = {
      {MTX_DESTROYED,
       "ERROR:  (mtx) check_matrix\n        Matrix deceased found in x.cc line 9.\n"},
      {12345u,
       "ERROR:  (mtx) check_matrix\n        Matrix garbage found in x.cc line 9.\n"},
  };
  for (const Case &c : cases) {
    m->integrity = c.word;
    EXPECT_EQ(c.text,
              CaptureMessages([&] { EXPECT_FALSE(check_matrix(m.get(), "x.cc", 9)); }));
    // A slave is checked through its master.
    EXPECT_EQ(c.text, CaptureMessages([&] { EXPECT_FALSE(check_matrix(s, "x.cc", 9)); }));
    // With a bad word the queries return -1 and mtx_set_order does nothing. The order is still 2
    // at the end of the test, not 5.
    std::string err = CaptureMessages([&] {
      EXPECT_EQ(-1, mtx_order(m.get()));
      EXPECT_EQ(-1, mtx_capacity(s));
      mtx_set_order(m.get(), 5);
    });
    EXPECT_NE(std::string::npos, err.find("mtx_core.cc line "));
    // The live word must be back before the next use and before the MtxPtr destroys the matrix.
    m->integrity = MTX_LIVE;
  }
  EXPECT_EQ(2, mtx_order(m.get()));
}

// Collects the current columns of one row in the order the iterator yields them. The coordinate
// carries the position between calls: mtx_NONE in col starts the walk, and the same value coming
// back ends it. A null range means no limit on columns.
std::vector<int32_t> RowWalk(mtx_matrix_t m, int32_t row, const mtx_range_t *rng) {
  std::vector<int32_t> cols;
  mtx_coord_t at = {row, mtx_NONE};
  while (true) {
    mtx_next_in_row(m, &at, rng);
    if (at.col == mtx_NONE) break;
    cols.push_back(at.col);
  }
  return cols;
}

// Elements come in list order, newest first, not sorted by column; the swap of columns 0 and 4 is
// what makes this walk look ascending.
TEST(MtxIterator, NewestFirstRangeAndEmpty) {
  // Original row 1 gets columns 0, 3, 1, 4 in this order; the list runs 4, 1,
  // 3, 0. Columns 0 and 4 are swapped, so current columns run 0, 1, 3, 4.
  MtxPtr m =
      MakeMtx(5, {{1, 0, 1.0}, {1, 3, 2.0}, {1, 1, 3.0}, {1, 4, 4.0}, {2, 2, 5.0}});
  mtx_swap_cols(m.get(), 0, 4);
  mtx_swap_rows(m.get(), 1, 3);  // original row 1 is at current 3
  EXPECT_EQ((std::vector<int32_t>{0, 1, 3, 4}), RowWalk(m.get(), 3, nullptr));
  mtx_range_t rng;
  EXPECT_EQ((std::vector<int32_t>{1, 3}),
            RowWalk(m.get(), 3, mtx_make_range(&rng, 1, 3)));
  // A range whose low end exceeds its high end selects nothing. Current row 1 below is original
  // row 3, which has no elements.
  EXPECT_TRUE(RowWalk(m.get(), 3, mtx_make_range(&rng, 3, 2)).empty());
  EXPECT_TRUE(RowWalk(m.get(), 1, nullptr).empty());
  // Rows outside 0..4 give 0.0 and mtx_NONE instead of an element.
  for (int32_t row : {-3, 5, 7}) {
    mtx_coord_t at = {row, mtx_NONE};
    EXPECT_EQ(0.0, mtx_next_in_row(m.get(), &at, nullptr));
    EXPECT_EQ(-1, at.col);
  }
  // Values come with the columns; a continuation ignores the row it is given.
  mtx_coord_t at = {3, mtx_NONE};
  EXPECT_EQ(4.0, mtx_next_in_row(m.get(), &at, nullptr));
  // Current row 2 has an element of its own, 5.0 in column 2. Getting 3.0 at column 1 proves that
  // the walk went on in the row it started in.
  at.row = 2;
  EXPECT_EQ(3.0, mtx_next_in_row(m.get(), &at, nullptr));
  EXPECT_EQ(1, at.col);
  // The column twin: current column 4 (original 0) holds original row 1, at
  // current row 3.
  mtx_coord_t c = {mtx_NONE, 4};
  EXPECT_EQ(1.0, mtx_next_in_col(m.get(), &c, nullptr));
  EXPECT_EQ(3, c.row);
  EXPECT_EQ(0.0, mtx_next_in_col(m.get(), &c, nullptr));
  EXPECT_EQ(-1, c.row);
  // The column's one element sits at current row 3, outside 0..2, so the ranged walk ends at once.
  c = {mtx_NONE, 4};
  EXPECT_EQ(0.0, mtx_next_in_col(m.get(), &c, mtx_make_range(&rng, 0, 2)));
  EXPECT_EQ(-1, c.row);
}

// The line number passed to a grab doubles as the in-use mark: it is stored in inuse_line, quoted
// in the warning about a second grab, and set back to 0 on release.
TEST(MtxScratch, GrabTwiceReleaseFreeAndSizeZero) {
  mtx_scratch_vector v = {nullptr, 0, sizeof(double), 0};
  double *d =
      static_cast<double *>(mtx_grab_scratch_vector(4, 10, "t.cc", &v, "test_vec"));
  ASSERT_NE(nullptr, d);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(0.0, d[k]);
  d[2] = 5.0;
  std::string err = CaptureMessages(
      [&] { EXPECT_EQ(d, mtx_grab_scratch_vector(3, 20, "t.cc", &v, "test_vec")); });
  EXPECT_EQ(
      "Warning: (t.cc) mtx_test_vec called while data in use\n"
      "         Last called line: 10, this call line 20\n",
      err);
  EXPECT_EQ(0.0, d[2]);  // zeroed under its first user
  EXPECT_EQ(20, v.inuse_line);
  mtx_release_scratch_vector(30, "t.cc", &v, "test_vec");
  EXPECT_EQ(0, v.inuse_line);
  EXPECT_EQ(
      "Warning:  (t.cc) mtx_test_vec_release called (line 31) on vector not in use\n",
      CaptureMessages([&] { mtx_release_scratch_vector(31, "t.cc", &v, "test_vec"); }));
  // A larger grab reallocates; size 0 frees.
  void *big = mtx_grab_scratch_vector(100, 40, "t.cc", &v, "test_vec");
  ASSERT_NE(nullptr, big);
  EXPECT_EQ(100, v.capacity);
  mtx_release_scratch_vector(41, "t.cc", &v, "test_vec");
  // Besides checking the size 0 case, this call frees the 100 entries that v still holds, as
  // nothing else in the test does.
  EXPECT_EQ(nullptr, mtx_grab_scratch_vector(0, 42, "t.cc", &v, "test_vec"));
  EXPECT_EQ(nullptr, v.data);
  EXPECT_EQ(0, v.capacity);
  EXPECT_EQ(0, v.inuse_line);
}

// Opening a row series allocates scratch storage, and the call with mtx_NONE closes the series but
// keeps the storage for reuse. It goes away with mtx_release_scratch, called here while no series
// is open.
TEST(MtxScratch, ReleaseScratchFreesTwoVectors) {
  MtxPtr m = MakeMtx(3, {{0, 0, 2.0}, {1, 0, 1.0}});
  mtx_add_row_series_init(m.get(), 0, true);
  mtx_add_row_series_init(m.get(), mtx_NONE, true);
  EXPECT_NE(nullptr, mtx_null_row_vector()->data);
  mtx_release_scratch();
  EXPECT_EQ(nullptr, mtx_null_row_vector()->data);
  EXPECT_EQ(nullptr, mtx_null_mark()->data);
  EXPECT_EQ(0, mtx_null_row_vector()->capacity);
  // A later grab allocates again.
  mtx_add_row_series_init(m.get(), 1, false);
  // Adds 1.0 times row 0 to the open row 1, so the element at (1,0) goes from 1.0 to 1.0 + 2.0 =
  // 3.0.
  mtx_add_row_series(0, 1.0, nullptr);
  mtx_add_row_series_init(m.get(), mtx_NONE, false);
  mtx_coord_t at = {1, 0};
  EXPECT_EQ(3.0, mtx_value(m.get(), &at));
  EXPECT_MTX_CONSISTENT(m.get());
}

// A new sparse vector has room for cap entries but len 0. The destroy calls and
// mtx_clear_real_vector must also accept null, the latter even with a nonzero length.
TEST(MtxSparse, CreateAndDestroy) {
  mtx_sparse_t *sp = mtx_create_sparse(5);
  ASSERT_NE(nullptr, sp);
  EXPECT_EQ(5, sp->cap);
  EXPECT_EQ(0, sp->len);
  mtx_destroy_sparse(sp);
  mtx_destroy_sparse(nullptr);
  mtx_destroy_block_list(nullptr);
  double v[3] = {1, 2, 3};
  mtx_clear_real_vector(v, 3);
  mtx_clear_real_vector(nullptr, 3);
  EXPECT_EQ(0.0, v[0] + v[1] + v[2]);
  int32_t iv[2] = {4, 5};
  mtx_clear_int_vector(iv, 2);
  EXPECT_EQ(0, iv[0] + iv[1]);
}

}  // namespace
