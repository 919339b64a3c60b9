// Structural operations on systems built from model text: the incidence
// matrix, the block partition with its reports, block information and list
// order, sorting the lists, collapsing and marking blocks, the two block
// reorderings, and repairing and checking bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "solver/slv_block.h"
#include "solver/slv_system.h"
#include "structure_helpers.h"

namespace {

using Names = std::vector<std::string>;

const char kModels[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "MODEL square5;\n"
    "    a, b, c, d, e IS_A solver_var;\n"
    "    r1: a + b = 3;\n"
    "    r2: a - b = 1;\n"
    "    r3: c = a + b;\n"
    "    r4: d * e = c;\n"
    "    r5: d - e = 1;\n"
    "END square5;\n"
    // r1 and r2 both hold only a: one of them is dependent, and one of the
    // other four variables is left over.
    "MODEL singular5;\n"
    "    a, b, c, d, e IS_A solver_var;\n"
    "    r1: a = 3;\n"
    "    r2: 2 * a = 1;\n"
    "    r3: b + c = 1;\n"
    "    r4: c + d = 2;\n"
    "    r5: d + e = 3;\n"
    "END singular5;\n"
    "MODEL under;\n"
    "    x, y, z IS_A solver_var;\n"
    "    r1: x + y = 1;\n"
    "    r2: z = 2;\n"
    "END under;\n"
    "MODEL objective_only;\n"
    "    x, y IS_A solver_var;\n"
    "    o: MAXIMIZE x + y;\n"
    "END objective_only;\n"
    // Behind the rank: p is fixed and active, r fixed in a relation the WHEN
    // leaves inactive, s free there; g1 is excluded, g2 inactive, h an
    // included inequality.
    "MODEL behind;\n"
    "    b IS_A boolean_var;\n"
    "    x, y, p, r, s IS_A solver_var;\n"
    "    e1: x + y = 3;\n"
    "    e2: x - y = p;\n"
    "    g1: p + x = 2;\n"
    "    g2: r + s = 1;\n"
    "    h: x >= 0;\n"
    "    w: WHEN (b)\n"
    "    CASE TRUE:\n"
    "        USE g2;\n"
    "    OTHERWISE:\n"
    "    END WHEN;\n"
    "METHODS\n"
    "    METHOD setup;\n"
    "        b := FALSE;\n"
    "        p.fixed := TRUE;\n"
    "        r.fixed := TRUE;\n"
    "        g1.included := FALSE;\n"
    "    END setup;\n"
    "END behind;\n"
    "MODEL cycle3;\n"
    "    x, y, z IS_A solver_var;\n"
    "    c1: x + y = 1;\n"
    "    c2: y + z = 2;\n"
    "    c3: z + x = 3;\n"
    "END cycle3;\n"
    // Three models in a ring: each part's four relations form a cycle on
    // its own variables, and each part's input is the last variable of the
    // part before it, so the twelve relations are one block.
    "MODEL ring_part;\n"
    "    v1, v2, v3, v4, in IS_A solver_var;\n"
    "    q1: v1 + v2 = in;\n"
    "    q2: v2 + v3 = 2;\n"
    "    q3: v3 + v4 = 3;\n"
    "    q4: v4 + v1 = 4;\n"
    "END ring_part;\n"
    "MODEL ring3;\n"
    "    A, B, C IS_A ring_part;\n"
    "    A.in, C.v4 ARE_THE_SAME;\n"
    "    B.in, A.v4 ARE_THE_SAME;\n"
    "    C.in, B.v4 ARE_THE_SAME;\n"
    "END ring3;\n"
    "MODEL bounds;\n"
    "    u, v, w IS_A solver_var;\n"
    "    b1: u + v + w = 1;\n"
    "METHODS\n"
    "    METHOD setup;\n"
    "        v.lower_bound := 5;\n"
    "        v.upper_bound := 1;\n"
    "        v := 0;\n"
    "        w.upper_bound := 2;\n"
    "        w := 10;\n"
    "    END setup;\n"
    "END bounds;\n";

class BlockTest : public slv_test::StructureTest {
 public:
  // Every solver index equals its list position.
  static void ExpectIndicesArePositions(slv_system_t sys) {
    slv_var_t **vars = slv_get_solvers_var_list(sys);
    for (int32_t i = 0; i < slv_get_num_solvers_vars(sys); ++i)
      EXPECT_EQ(var_sindex(vars[i]), i);
    slv_rel_t **rels = slv_get_solvers_rel_list(sys);
    for (int32_t i = 0; i < slv_get_num_solvers_rels(sys); ++i)
      EXPECT_EQ(rel_sindex(rels[i]), i);
  }

  // The blocks are diagonal and tile 0..rank-1; every partition variable
  // of a relation of block k that lies in a block lies in one at or before
  // k (at or after k for the upper order).
  static void ExpectBlockOrder(slv_system_t sys, bool upper) {
    const slv_block_info_t *bi = slv_get_solvers_blocks(sys);
    ASSERT_GT(bi->nblocks, 0);
    std::vector<int32_t> block_of(bi->rank, -1);
    int32_t next = 0;
    for (int32_t k = 0; k < bi->nblocks; ++k) {
      const mtx_region_t &r = bi->block[k];
      EXPECT_EQ(r.row.low, next);
      EXPECT_EQ(r.col.low, r.row.low);
      EXPECT_EQ(r.col.high, r.row.high);
      for (int32_t i = r.row.low; i <= r.row.high && i < bi->rank; ++i) block_of[i] = k;
      next = r.row.high + 1;
    }
    EXPECT_EQ(next, bi->rank);
    const var_filter_t partition = {0x2200a, 0x2000a};
    slv_rel_t **rels = slv_get_solvers_rel_list(sys);
    for (int32_t i = 0; i < bi->rank; ++i) {
      slv_rel_t *rel = rels[i];
      for (int32_t k = 0; k < rel_n_incidences(rel); ++k) {
        slv_var_t *v = rel_incidences(rel)[k];
        if (!var_apply_filter(v, &partition) || var_sindex(v) >= bi->rank) continue;
        if (upper)
          EXPECT_GE(block_of[var_sindex(v)], block_of[i]) << Name(sys, v);
        else
          EXPECT_LE(block_of[var_sindex(v)], block_of[i]) << Name(sys, v);
      }
    }
  }

  // The variable and relation sets of rows and columns lo..hi.
  static std::set<std::string> VarSet(slv_system_t sys, int32_t lo, int32_t hi) {
    Names n = VarNames(sys);
    return std::set<std::string>(n.begin() + lo, n.begin() + hi + 1);
  }
  static std::set<std::string> RelSet(slv_system_t sys, int32_t lo, int32_t hi) {
    Names n = RelNames(sys);
    return std::set<std::string>(n.begin() + lo, n.begin() + hi + 1);
  }
};

struct PartitionCase {
  const char *text;
  const char *type;
  const char *report;
  int32_t nblocks, rank, rows, cols;
};

TEST_F(BlockTest, PartitionReportsAndBlockInformation) {
  const PartitionCase cases[] = {
      {kModels, "square5", "System is (5) square.\n", 3, 5, 5, 5},
      {kModels, "singular5",
       "System is row rank deficient (1 dependent equations)\n"
       "System is row rank deficient with 1 excess columns.\n"
       "System is (5) squarebut rank deficient.\n",
       4, 4, 5, 5},
      {kModels, "under", "System has 1 degrees of freedom.\n", 2, 2, 2, 3},
  };
  for (const PartitionCase &c : cases) {
    SCOPED_TRACE(c.type);
    slv_system_t sys = Make(c.text, c.type);
    ASSERT_NE(sys, nullptr);
    for (int upper = 0; upper <= 1; ++upper) {
      int result = -1;
      EXPECT_EQ(Err([&] { result = slv_block_partition(sys, upper); }), c.report);
      EXPECT_EQ(result, 0);
      ExpectIndicesArePositions(sys);
      ExpectBlockOrder(sys, upper != 0);
      const slv_block_info_t *bi = slv_get_solvers_blocks(sys);
      EXPECT_EQ(bi->nblocks, c.nblocks);
      EXPECT_EQ(bi->rank, c.rank);
      EXPECT_EQ(bi->rows, c.rows);
      EXPECT_EQ(bi->cols, c.cols);
      EXPECT_EQ(bi->fixed, 0);
      EXPECT_EQ(bi->unincluded, 0);
      EXPECT_EQ(bi->reorder[0], 1);
      EXPECT_EQ(bi->reorder[1], 0);
      EXPECT_EQ(bi->reorder[2], 0);
    }
  }
}

TEST_F(BlockTest, ObjectivesWithoutRelationsAreNothingToPartition) {
  slv_system_t sys = Make(kModels, "objective_only");
  ASSERT_NE(sys, nullptr);
  int result = -1;
  EXPECT_EQ(Err([&] { result = slv_block_partition(sys, 0); }), "");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(slv_get_solvers_blocks(sys)->nblocks, 0);
}

TEST_F(BlockTest, OrderBehindTheRank) {
  slv_system_t sys = Make(kModels, "behind", "setup");
  ASSERT_NE(sys, nullptr);
  ASSERT_EQ(VarNames(sys), (Names{"p", "r", "s", "x", "y"}));
  ASSERT_EQ(RelNames(sys), (Names{"e1", "e2", "g1", "g2", "h"}));
  int result = -1;
  EXPECT_EQ(Err([&] { result = slv_block_partition(sys, 0); }),
            "System is (2) square.\n");
  EXPECT_EQ(result, 0);
  // Columns: the assignment takes x and y to 0 and 1 (swapping them with p
  // and r: x, y, s, p, r) and moves the empty columns behind them from the
  // end (x, y, p, r, s). The walk over 2..4 keeps p (fixed and active) and
  // swaps r (fixed, inactive) with the end: p, s, r.
  EXPECT_EQ(VarNames(sys), (Names{"x", "y", "p", "s", "r"}));
  // Rows: the empty rows g1, g2, h behind the rank come out g2, h, g1. The
  // walk over 2..4 for active swaps g2 with g1 (g1, h, g2); the walk over
  // 2..3 (the active ones) for included swaps g1 with h: h, g1, g2.
  Names rels = RelNames(sys);
  EXPECT_EQ(RelSet(sys, 0, 1), (std::set<std::string>{"e1", "e2"}));
  EXPECT_EQ(Names(rels.begin() + 2, rels.end()), (Names{"h", "g1", "g2"}));
  ExpectIndicesArePositions(sys);
  const slv_block_info_t *bi = slv_get_solvers_blocks(sys);
  EXPECT_EQ(bi->rank, 2);
  EXPECT_EQ(bi->fixed, 1);
  EXPECT_EQ(bi->unincluded, 2);
}

TEST_F(BlockTest, IncidenceMatrixRefusals) {
  slv_system_t sys = Make(kModels, "square5");
  ASSERT_NE(sys, nullptr);
  const var_filter_t vf = {0x2200a, 0x2000a};
  const rel_filter_t rf = {0x488, 0x488};
  mtx_matrix_t small = mtx_create();
  mtx_set_order(small, 4);
  struct Case {
    slv_system_t sys;
    mtx_matrix_t mtx;
    const var_filter_t *vf;
    const rel_filter_t *rf;
    int result;
    const char *text;
  } cases[] = {
      {nullptr, small, &vf, &rf, 1, "make_incidence called with null\n"},
      {sys, nullptr, &vf, &rf, 1, "make_incidence called with null\n"},
      {sys, small, nullptr, &rf, 1, "make_incidence called with null\n"},
      {sys, small, &vf, nullptr, 1, "make_incidence called with null\n"},
      {sys, small, &vf, &rf, 2, "make_incidence called with undersized matrix\n"},
  };
  for (const Case &c : cases) {
    int result = -1;
    EXPECT_EQ(Err([&] { result = slv_std_make_incidence_mtx(c.sys, c.mtx, c.vf, c.rf); }),
              c.text);
    EXPECT_EQ(result, c.result);
  }
  mtx_region_t all;
  EXPECT_EQ(mtx_nonzeros_in_region(small, mtx_make_region(&all, 0, 3, 0, 3)), 0);
  mtx_set_order(small, 5);
  EXPECT_EQ(slv_std_make_incidence_mtx(sys, small, &vf, &rf), 0);
  EXPECT_EQ(mtx_nonzeros_in_region(small, mtx_make_region(&all, 0, 4, 0, 4)), 12);
  mtx_destroy(small);
}

TEST_F(BlockTest, SortSolverLists) {
  slv_system_t sys = Make(kModels, "behind", "setup");
  ASSERT_NE(sys, nullptr);
  int32_t nrel = 77;
  int32_t nvar = 77;
  slv_sort_solver_lists(sys, &nrel, &nvar);
  // Relations e1, e2, g1, g2, h: the partition relations e1 and e2 to the
  // front, the others from the end (h, g2, g1); among those the inactive
  // g2 is swapped with the last slot: h, g1, g2.
  EXPECT_EQ(nrel, 2);
  EXPECT_EQ(RelNames(sys), (Names{"e1", "e2", "h", "g1", "g2"}));
  // Variables p, r, s, x, y: x and y to the front, then s, r, p; s
  // (inactive) is swapped with p (active, stays), leaving r, s.
  EXPECT_EQ(nvar, 2);
  EXPECT_EQ(VarNames(sys), (Names{"x", "y", "p", "r", "s"}));
  ExpectIndicesArePositions(sys);

  slv_system_t empty = Make(kModels, "objective_only");
  ASSERT_NE(empty, nullptr);
  nrel = nvar = 77;
  Err([&] { slv_sort_solver_lists(empty, &nrel, &nvar); });
  EXPECT_EQ(nrel, 77);
  EXPECT_EQ(nvar, 77);
}

TEST_F(BlockTest, CollapseBlocks) {
  EXPECT_EQ(slv_collapse_blocks(nullptr), 1);
  struct Case {
    const char *type;
    int32_t nblocks_before;
    int32_t rows_high, cols_high;
  } cases[] = {{"under", 2, 1, 2}, {"square5", 3, 4, 4}, {"cycle3", 1, 2, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    slv_system_t sys = Make(kModels, c.type);
    ASSERT_NE(sys, nullptr);
    Err([&] { slv_block_partition(sys, 0); });
    slv_block_info_t *bi = slv_get_solvers_blocks(sys);
    ASSERT_EQ(bi->nblocks, c.nblocks_before);
    EXPECT_EQ(slv_collapse_blocks(sys), 0);
    ASSERT_EQ(bi->nblocks, 1);
    EXPECT_EQ(bi->block[0].row.low, 0);
    EXPECT_EQ(bi->block[0].row.high, c.rows_high);
    EXPECT_EQ(bi->block[0].col.low, 0);
    EXPECT_EQ(bi->block[0].col.high, c.cols_high);
  }
}

TEST_F(BlockTest, MarkBlock) {
  slv_system_t sys = Make(kModels, "square5");
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(slv_mark_block(sys, 0), 1);  // not partitioned yet
  Err([&] { slv_block_partition(sys, 0); });
  for (int32_t b : {-1, 3}) EXPECT_EQ(slv_mark_block(sys, b), 1);
  Err([] { EXPECT_EQ(slv_mark_block(nullptr, 0), 1); });
  const mtx_region_t r = slv_get_solvers_blocks(sys)->block[2];
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  slv_rel_t **rels = slv_get_solvers_rel_list(sys);
  for (int32_t i = 0; i < 5; ++i) rel_set_flagbit(rels[i], REL_INBLOCK, 0);
  EXPECT_EQ(slv_mark_block(sys, 2), 0);
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    bool in_cols = i >= r.col.low && i <= r.col.high;
    bool in_rows = i >= r.row.low && i <= r.row.high;
    EXPECT_EQ(var_flagbit(vars[i], VAR_INBLOCK) != 0, in_cols);
    EXPECT_EQ(rel_flagbit(rels[i], REL_INBLOCK) != 0, in_rows);
  }
}

}  // namespace
