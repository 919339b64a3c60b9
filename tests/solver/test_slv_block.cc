// Structural operations on systems built from model text: the incidence
// matrix, the block partition with its reports, block information and list
// order, sorting the lists, collapsing and marking blocks, the two block
// reorderings, and repairing and checking bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client_helpers.h"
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
    // The ring fed to a relation outside it: in the upper order that
    // relation's block comes first and reaches into the ring's columns.
    "MODEL ring_fed;\n"
    "    R IS_A ring3;\n"
    "    w IS_A solver_var;\n"
    "    pre: w = R.A.v1;\n"
    "END ring_fed;\n"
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
    "END bounds;\n"
    // One cycle of ten relations, nine of them in the root model and one in
    // the part.
    "MODEL link_part;\n"
    "    a, b IS_A solver_var;\n"
    "    k1: a + b = 1;\n"
    "END link_part;\n"
    "MODEL lopsided;\n"
    "    P IS_A link_part;\n"
    "    v1, v2, v3, v4, v5, v6, v7, v8, v9 IS_A solver_var;\n"
    "    P.b, v1 ARE_THE_SAME;\n"
    "    t1: v1 + v2 = 1;\n"
    "    t2: v2 + v3 = 1;\n"
    "    t3: v3 + v4 = 1;\n"
    "    t4: v4 + v5 = 1;\n"
    "    t5: v5 + v6 = 1;\n"
    "    t6: v6 + v7 = 1;\n"
    "    t7: v7 + v8 = 1;\n"
    "    t8: v8 + v9 = 1;\n"
    "    t9: v9 + P.a = 1;\n"
    "END lopsided;\n"
    "MODEL logic;\n"
    "    p, q, t IS_A boolean_var;\n"
    "    l1: p == q;\n"
    "    l2: q == t;\n"
    "    l3: t == p;\n"
    "END logic;\n";

class BlockTest : public slv_test::StructureTest {
 public:
  // The registry is emptied after the systems (with their fake tokens) are
  // gone.
  void TearDown() override {
    StructureTest::TearDown();
    slv_test::ResetFakes();
  }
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
  // the logical twin, with its own null text
  slv_system_t logic = Make(kModels, "logic");
  ASSERT_NE(logic, nullptr);
  const dis_filter_t df = {0x55, 0x45};
  const logrel_filter_t lf = {0x11, 0x11};
  mtx_matrix_t tiny = mtx_create();
  mtx_set_order(tiny, 2);
  int result = -1;
  EXPECT_EQ(Err([&] { result = make_log_incidence(logic, tiny, nullptr, &lf); }),
            "make_log_incidence called with null\n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Err([&] { result = make_log_incidence(logic, tiny, &df, &lf); }),
            "make_incidence called with undersized matrix\n");
  EXPECT_EQ(result, 2);
  mtx_set_order(tiny, 3);
  EXPECT_EQ(make_log_incidence(logic, tiny, &df, &lf), 0);
  mtx_region_t all;
  EXPECT_EQ(mtx_nonzeros_in_region(tiny, mtx_make_region(&all, 0, 2, 0, 2)), 6);
  mtx_destroy(tiny);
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

// The flags of every solver variable and relation, in list order.
std::vector<uint32_t> Flags(slv_system_t sys) {
  std::vector<uint32_t> out;
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  for (int32_t i = 0; i < slv_get_num_solvers_vars(sys); ++i)
    out.push_back(var_flags(vars[i]));
  slv_rel_t **rels = slv_get_solvers_rel_list(sys);
  for (int32_t i = 0; i < slv_get_num_solvers_rels(sys); ++i)
    out.push_back(rel_flags(rels[i]));
  return out;
}

TEST_F(BlockTest, Spk1OrderOfACycleWorkedByHand) {
  slv_system_t sys = Make(kModels, "cycle3");
  ASSERT_NE(sys, nullptr);
  Err([&] { slv_block_partition(sys, 0); });
  // The partition leaves columns z, y, x and rows c3 (z, x), c2 (y, z),
  // c1 (x, y); each row lists its elements newest first: c3 x, z.
  ASSERT_EQ(VarNames(sys), (Names{"z", "y", "x"}));
  ASSERT_EQ(RelNames(sys), (Names{"c3", "c2", "c1"}));
  ASSERT_EQ(slv_get_solvers_blocks(sys)->nblocks, 1);
  // SPK1: every row counts 2 and every column sum is 4, so c3 is chosen.
  // Its records sort z before x (equal counts, the later element first);
  // z is torn to position 2, then x to position 1, and x, torn last, is
  // untorn as c3's column: columns x, y, z. c2 and c1 then count 1 on y;
  // c2 takes y as a singleton, which empties c1, and c1 takes the untorn z.
  int result = -1;
  EXPECT_EQ(Err([&] { result = slv_spk1_reorder_block(sys, 0, 0); }), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(VarNames(sys), (Names{"x", "y", "z"}));
  EXPECT_EQ(RelNames(sys), (Names{"c3", "c2", "c1"}));
  ExpectIndicesArePositions(sys);
  EXPECT_EQ(slv_get_solvers_blocks(sys)->reorder[2], 1);
}

TEST_F(BlockTest, Spk1KeepsTheBlockAsSets) {
  for (int transpose = 0; transpose <= 1; ++transpose) {
    SCOPED_TRACE(transpose);
    slv_system_t sys = Make(kModels, "ring3");
    ASSERT_NE(sys, nullptr);
    Err([&] { slv_block_partition(sys, 0); });
    ASSERT_EQ(slv_get_solvers_blocks(sys)->nblocks, 1);
    std::set<std::string> vars = VarSet(sys, 0, 11);
    std::set<std::string> rels = RelSet(sys, 0, 11);
    EXPECT_EQ(slv_spk1_reorder_block(sys, 0, transpose), 0);
    EXPECT_EQ(VarSet(sys, 0, 11), vars);
    EXPECT_EQ(RelSet(sys, 0, 11), rels);
    ExpectIndicesArePositions(sys);
    EXPECT_EQ(slv_get_solvers_blocks(sys)->reorder[2], 1);
  }
}

TEST_F(BlockTest, Spk1Refusals) {
  slv_system_t sys = Make(kModels, "cycle3");
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(slv_spk1_reorder_block(sys, 0, 0), 1);  // no blocks yet
  Err([&] { slv_block_partition(sys, 0); });
  for (int32_t b : {-1, 1}) EXPECT_EQ(slv_spk1_reorder_block(sys, b, 0), 1);
  Err([] { EXPECT_EQ(slv_spk1_reorder_block(nullptr, 0, 0), 1); });
  // x (column 2) fixed after the partition leaves its column empty
  var_set_fixed(Var(sys, "x"), 1);
  Names before = VarNames(sys);
  int result = -1;
  EXPECT_EQ(Err([&] { result = slv_spk1_reorder_block(sys, 0, 0); }),
            "slv_spk1_reorder_block: empty col (2) found.\n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(VarNames(sys), before);
  // a region off the diagonal is refused after the block is marked
  auto *off = static_cast<mtx_region_t *>(malloc(sizeof(mtx_region_t)));
  slv_set_solvers_blocks(sys, 1, mtx_make_region(off, 0, 1, 1, 2));
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  for (int32_t i = 0; i < 3; ++i) var_set_flagbit(vars[i], VAR_INBLOCK, 0);
  EXPECT_EQ(slv_spk1_reorder_block(sys, 0, 0), 1);
  EXPECT_EQ(var_flagbit(vars[0], VAR_INBLOCK), 0u);
  EXPECT_NE(var_flagbit(vars[1], VAR_INBLOCK), 0u);
  EXPECT_NE(var_flagbit(vars[2], VAR_INBLOCK), 0u);
  EXPECT_EQ(VarNames(sys), before);
}

TEST_F(BlockTest, Spk1GivesTheSameOrderAfterEarlierBlocksOfItsSize) {
  // Reorderings of equal-sized blocks run one after another, a refused one
  // (which stops with the block's incidence loaded) among them; each must
  // order as the first one does.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    slv_system_t sys = Make(kModels, "cycle3");
    ASSERT_NE(sys, nullptr);
    Err([&] { slv_block_partition(sys, 0); });
    if (round == 1) {
      var_set_fixed(Var(sys, "x"), 1);
      EXPECT_EQ(Err([&] { EXPECT_EQ(slv_spk1_reorder_block(sys, 0, 0), 1); }),
                "slv_spk1_reorder_block: empty col (2) found.\n");
      continue;
    }
    EXPECT_EQ(slv_spk1_reorder_block(sys, 0, 0), 0);
    EXPECT_EQ(VarNames(sys), (Names{"x", "y", "z"}));
    EXPECT_EQ(RelNames(sys), (Names{"c3", "c2", "c1"}));
    ExpectIndicesArePositions(sys);
  }
}

TEST_F(BlockTest, TearDropLeavesSmallBlocksAndLowCutoffs) {
  // a block of 3 rows: 0, and only the in-block marks change
  slv_system_t small = Make(kModels, "cycle3");
  ASSERT_NE(small, nullptr);
  Err([&] { slv_block_partition(small, 0); });
  Names vars = VarNames(small);
  Names rels = RelNames(small);
  std::vector<uint32_t> flags = Flags(small);
  int result = -1;
  EXPECT_EQ(Err([&] { result = slv_tear_drop_reorder_block(small, 0, 10, 0, 0); }), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(VarNames(small), vars);
  EXPECT_EQ(RelNames(small), rels);
  std::vector<uint32_t> after = Flags(small);
  for (size_t i = 0; i < flags.size(); ++i) {
    uint32_t mark = i < 3 ? VAR_INBLOCK : REL_INBLOCK;
    EXPECT_EQ(after[i] & ~mark, flags[i] & ~mark) << i;
    EXPECT_NE(after[i] & mark, 0u) << i;
  }
  EXPECT_EQ(slv_get_solvers_blocks(small)->reorder[2], 0);

  // cutoff 9: the recursion refuses, the report still comes, nothing moves
  slv_system_t ring = Make(kModels, "ring3");
  ASSERT_NE(ring, nullptr);
  Err([&] { slv_block_partition(ring, 0); });
  vars = VarNames(ring);
  rels = RelNames(ring);
  EXPECT_EQ(Err([&] { result = slv_tear_drop_reorder_block(ring, 0, 9, 1, 0); }),
            "Model-based reordering: (tear-style = 1)\n"
            "Min. tearable size:\t9\n"
            "Tears:\t\t0\n"
            "Partitionings:\t0\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(VarNames(ring), vars);
  EXPECT_EQ(RelNames(ring), rels);
  for (int32_t i = 0; i < 12; ++i)
    EXPECT_EQ(rel_flagbit(slv_get_solvers_rel_list(ring)[i], REL_TORN), 0u);
}

// The variable names of the ring with each shared variable under the name
// of the part it belongs to (the shortest name may be either).
Names RingNames(slv_system_t sys) {
  Names out = slv_test::StructureTest::VarNames(sys);
  for (std::string &n : out) {
    if (n == "B.in") n = "A.v4";
    if (n == "C.in") n = "B.v4";
    if (n == "A.in") n = "C.v4";
  }
  return out;
}

TEST_F(BlockTest, TearDropOverThreeModelsWorkedByHand) {
  for (int style = 0; style <= 1; ++style) {
    SCOPED_TRACE(style);
    slv_system_t sys = Make(kModels, "ring3");
    ASSERT_NE(sys, nullptr);
    Err([&] { slv_block_partition(sys, 0); });
    // The partition gives one block of 12: rows A.q4, C.q4, B.q4, A.q2,
    // A.q3, B.q1, B.q2, B.q3, C.q1, C.q2, C.q3, A.q1 over columns A.v1,
    // C.v1, B.v1, A.v3, A.v4 (= B.in), B.v2, B.v3, B.v4 (= C.in), C.v2,
    // C.v3, C.v4 (= A.in), A.v2. The parts A, B, C are models 0, 1, 2.
    ASSERT_EQ(RelNames(sys), (Names{"A.q4", "C.q4", "B.q4", "A.q2", "A.q3", "B.q1",
                                    "B.q2", "B.q3", "C.q1", "C.q2", "C.q3", "A.q1"}));
    ASSERT_EQ(RingNames(sys), (Names{"A.v1", "C.v1", "B.v1", "A.v3", "A.v4", "B.v2",
                                     "B.v3", "B.v4", "C.v2", "C.v3", "C.v4", "A.v2"}));
    ASSERT_EQ(rel_model(Rel(sys, "A.q1")), 0);
    ASSERT_EQ(rel_model(Rel(sys, "B.q1")), 1);
    ASSERT_EQ(rel_model(Rel(sys, "C.q1")), 2);
    Names ring = RingNames(sys);
    std::set<std::string> all_vars(ring.begin(), ring.end());
    std::set<std::string> all_rels = RelSet(sys, 0, 11);
    // 4 rows per model, half 6: models 0 and 1 are taken (4, then 8), and
    // dropping 1 comes no nearer (|6-4| = |8-6|), so 1 is the threshold and
    // C is the far side. Column B.v4 (7) has B.q4, B.q3 and C.q1: torn,
    // with B.q3 from row 7 to row 11 and A.q1 from 11 to 7. Column C.v4
    // (10) has C.q4, C.q3 and A.q1 (now row 7, still scanned): torn in
    // place with C.q3. No other column links the sides. What is left
    // (rows 0..9) is partitioned once: A's four rows form a block below
    // the cutoff (reordered by SPK1) and B's and C's rows fall apart into
    // single rows. Both styles agree: the torn row leaving the scan of the
    // balanced style holds neither C.v2, C.v3 nor C.v4.
    int result = -1;
    std::string out =
        Err([&] { result = slv_tear_drop_reorder_block(sys, 0, 10, style, 0); });
    EXPECT_EQ(out, "Model-based reordering: (tear-style = " + std::to_string(style) +
                       ")\n"
                       "Min. tearable size:\t10\n"
                       "Tears:\t\t2\n"
                       "Partitionings:\t1\n");
    EXPECT_EQ(result, 0);
    Names rels = RelNames(sys);
    EXPECT_EQ(Names(rels.begin() + 10, rels.end()), (Names{"C.q3", "B.q3"}));
    for (int32_t i = 0; i < 12; ++i)
      EXPECT_EQ(rel_flagbit(slv_get_solvers_rel_list(sys)[i], REL_TORN) != 0, i >= 10)
          << i;
    Names vars = RingNames(sys);
    EXPECT_EQ(Names(vars.begin() + 10, vars.end()), (Names{"C.v4", "B.v4"}));
    EXPECT_EQ(std::set<std::string>(vars.begin(), vars.end()), all_vars);
    EXPECT_EQ(RelSet(sys, 0, 11), all_rels);
    ExpectIndicesArePositions(sys);
    EXPECT_EQ(slv_get_solvers_blocks(sys)->reorder[2], 2);
  }
}

// The upper order puts pre's block first, and pre has an element in the
// ring's column A.v1: the partitions of the recursion see the ring alone,
// so the lists keep every record once.
TEST_F(BlockTest, TearDropOfALaterBlockInTheUpperOrder) {
  slv_system_t sys = Make(kModels, "ring_fed");
  ASSERT_NE(sys, nullptr);
  Err([&] { slv_block_partition(sys, 1); });
  ASSERT_EQ(slv_get_solvers_blocks(sys)->nblocks, 2);
  ASSERT_EQ(RelNames(sys)[0], "pre");
  std::set<std::string> vars = VarSet(sys, 1, 12);
  std::set<std::string> rels = RelSet(sys, 1, 12);
  int result = -1;
  std::string out = Err([&] { result = slv_tear_drop_reorder_block(sys, 1, 10, 0, 0); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out,
            "Model-based reordering: (tear-style = 0)\n"
            "Min. tearable size:\t10\n"
            "Tears:\t\t2\n"
            "Partitionings:\t1\n");
  EXPECT_EQ(RelNames(sys)[0], "pre");
  EXPECT_EQ(VarNames(sys)[0], "w");
  EXPECT_EQ(VarSet(sys, 1, 12), vars);
  EXPECT_EQ(RelSet(sys, 1, 12), rels);
  ExpectIndicesArePositions(sys);
}

// With the part's single row below half and the root's nine rows taken
// last, the simple style's threshold is the highest model: no column links
// two sides, so the block is reordered as it stands instead of being
// partitioned again and again.
TEST_F(BlockTest, TearDropWithNothingToTearReordersTheBlock) {
  slv_system_t sys = Make(kModels, "lopsided");
  ASSERT_NE(sys, nullptr);
  Err([&] { slv_block_partition(sys, 0); });
  ASSERT_EQ(slv_get_solvers_blocks(sys)->nblocks, 1);
  ASSERT_LT(rel_model(Rel(sys, "P.k1")), rel_model(Rel(sys, "t1")));
  std::set<std::string> vars = VarSet(sys, 0, 9);
  std::set<std::string> rels = RelSet(sys, 0, 9);
  int result = -1;
  EXPECT_EQ(Err([&] { result = slv_tear_drop_reorder_block(sys, 0, 10, 1, 0); }),
            "Model-based reordering: (tear-style = 1)\n"
            "Min. tearable size:\t10\n"
            "Tears:\t\t0\n"
            "Partitionings:\t0\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(VarSet(sys, 0, 9), vars);
  EXPECT_EQ(RelSet(sys, 0, 9), rels);
  ExpectIndicesArePositions(sys);
  for (int32_t i = 0; i < 10; ++i)
    EXPECT_EQ(rel_flagbit(slv_get_solvers_rel_list(sys)[i], REL_TORN), 0u);
}

TEST_F(BlockTest, RepairBounds) {
  slv_system_t sys = Make(kModels, "bounds", "setup");
  ASSERT_NE(sys, nullptr);
  ASSERT_EQ(VarNames(sys), (Names{"u", "v", "w"}));
  slv_var_t *v = Var(sys, "v");
  slv_var_t *w = Var(sys, "w");
  // out of the list: refused, nothing changed
  for (auto [lo, hi] : {std::pair{0, 3}, std::pair{-1, 1}, std::pair{3, 3}}) {
    int result = -1;
    EXPECT_EQ(Err([&] { result = slv_repair_bounds(sys, lo, hi, stderr); }),
              "slv_repair_bounds miscalled\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(var_lower_bound(v), 5.0);
    EXPECT_EQ(var_value(w), 10.0);
  }
  EXPECT_EQ(slv_repair_bounds(sys, 3, 2, stderr), 0);  // empty
  EXPECT_EQ(slv_repair_bounds(nullptr, 0, 2, stderr), -1);
  std::string report = tlm_test::Capture([&](FILE *fp) {
    EXPECT_EQ(Err([&] { EXPECT_EQ(slv_repair_bounds(sys, 0, 2, fp), 0); }), "");
  });
  EXPECT_EQ(report,
            "Bounds for variable v are inconsistent [5,1].\n"
            "Bounds will be swapped.\n"
            "Variable v was initialized below its lower bound.\n"
            "It will be moved to its lower bound.\n"
            "Variable w was initialized above its upper bound.\n"
            "It will be moved to its upper bound.\n");
  EXPECT_EQ(var_lower_bound(v), 1.0);
  EXPECT_EQ(var_upper_bound(v), 5.0);
  EXPECT_EQ(var_value(v), 1.0);
  EXPECT_EQ(var_value(w), 2.0);
  EXPECT_EQ(var_value(Var(sys, "u")), 0.5);
}

TEST_F(BlockTest, CheckBounds) {
  slv_system_t sys = Make(kModels, "bounds", "setup");
  ASSERT_NE(sys, nullptr);
  struct Case {
    int32_t lo, hi;
    const char *label;
    const char *report;
    const char *err;
  } cases[] = {
      {0, 2, "Solver",
       "Bounds for Solver variable v\nare inconsistent [5,1].\n"
       "Solver variable v\nwas initialized below its lower bound.\n"
       "Solver variable w was initialized above its upper bound.\n",
       ""},
      {1, 1, nullptr,
       "Bounds for  variable v\nare inconsistent [5,1].\n"
       " variable v\nwas initialized below its lower bound.\n",
       ""},
      {0, 3, "Solver", "", "slv_check_bounds miscalled\n"},
      {-1, 0, "Solver", "", "slv_check_bounds miscalled\n"},
      // empty ranges at either end check nothing and say nothing
      {3, 2, "Solver", "", ""},
      {0, -1, "Solver", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lo);
    std::string err;
    std::string report = tlm_test::Capture([&](FILE *fp) {
      err = Err([&] { slv_check_bounds(sys, c.lo, c.hi, fp, c.label); });
    });
    EXPECT_EQ(report, c.report);
    EXPECT_EQ(err, c.err);
  }
  EXPECT_EQ(var_lower_bound(Var(sys, "v")), 5.0);
  EXPECT_EQ(var_value(Var(sys, "w")), 10.0);
  EXPECT_EQ(Err([&] { slv_check_bounds(nullptr, 0, 2, stderr, "x"); }), "");
  EXPECT_EQ(Err([&] { slv_check_bounds(sys, 0, 2, nullptr, "x"); }), "");
}

// Without a client matrix, and on a fake client's matrix: the logical
// partition reports, fills the logical block information, sets the
// matrix's order and leaves the logical lists alone.
TEST_F(BlockTest, LogicalPartitionOnTheClientMatrix) {
  slv_test::ResetFakes();
  slv_system_t sys = Make(kModels, "logic");
  ASSERT_NE(sys, nullptr);
  ASSERT_EQ(slv_get_num_solvers_logrels(sys), 3);
  ASSERT_EQ(slv_get_num_solvers_dvars(sys), 3);
  slv_test::FakeClient *fake = slv_test::AddFake({.name = "Logic"});
  ASSERT_NE(fake, nullptr);
  ASSERT_EQ(slv_select_solver(sys, fake->index), fake->index);
  slv_logrel_t **lrels = slv_get_solvers_logrel_list(sys);
  slv_dis_t **dvars = slv_get_solvers_dvar_list(sys);
  std::vector<slv_logrel_t *> lrels_before(lrels, lrels + 3);
  std::vector<slv_dis_t *> dvars_before(dvars, dvars + 3);

  int result = -1;
  std::string err = Err([&] { result = slv_log_block_partition(sys); });
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(std::regex_match(
      err, std::regex("ERROR:  \\(mtx\\) check_matrix\n"
                      "        NULL matrix in mtx_core\\.cc line [0-9]+\\.\n"
                      "make_log_incidence called with null\n")))
      << err;

  mtx_matrix_t mtx = mtx_create();
  fake->matrix = mtx;
  EXPECT_EQ(Err([&] { result = slv_log_block_partition(sys); }),
            "\nSystem of logical relations does not need Logic Inference \n\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(slv_get_sys_mtx(sys), mtx);
  EXPECT_EQ(mtx_order(mtx), 3);
  EXPECT_EQ(mtx_assigned_rank(mtx), 3);
  const slv_block_info_t *bi = slv_get_solvers_log_blocks(sys);
  EXPECT_EQ(bi->nblocks, 1);
  EXPECT_EQ(bi->rank, 3);
  EXPECT_EQ(bi->rows, 3);
  EXPECT_EQ(bi->cols, 3);
  EXPECT_EQ(bi->fixed, 0);
  EXPECT_EQ(bi->unincluded, 0);
  EXPECT_EQ(bi->reorder[0], 1);
  EXPECT_EQ(bi->reorder[1], 0);
  EXPECT_EQ(bi->reorder[2], 0);
  EXPECT_EQ(std::vector<slv_logrel_t *>(lrels, lrels + 3), lrels_before);
  EXPECT_EQ(std::vector<slv_dis_t *>(dvars, dvars + 3), dvars_before);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(logrel_sindex(lrels[i]), i);
    EXPECT_EQ(dis_sindex(dvars[i]), i);
  }
  EXPECT_EQ(slv_get_solvers_blocks(sys)->nblocks, 0);  // the real blocks untouched
  mtx_destroy(mtx);  // the fake never frees it; the system goes at TearDown
}

}  // namespace
