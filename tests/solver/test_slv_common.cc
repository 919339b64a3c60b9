// The clients' common utilities: the dot product's fixed rounding order
// (compared bit for bit), vector norms and matrix products on a permuted
// matrix, the null output file, the labels of records, the direct solves
// of one equation and of one logical relation, and the release of the
// solver side's reused memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/instance_value.h"
#include "solver/mtx.h"
#include "solver/slv_common.h"
#include "solver/slv_relman.h"
#include "solver/slv_system.h"
#include "system_helpers.h"
#include "tests/support/capture.h"

namespace {

using slv_test::DisAt;
using slv_test::LogrelAt;
using slv_test::RelAt;
using slv_test::VarAt;

// The order the dot product promises, written out: the leading n mod 4
// products one at a time, then groups of four summed inside first.
double DotInPromisedOrder(int n, const double *a, const double *b) {
  double s = 0.0;
  int i = 0;
  for (; i < n % 4; ++i) s = s + a[i] * b[i];
  for (; i + 3 < n; i += 4) {
    double t = a[i] * b[i] + a[i + 1] * b[i + 1];
    t = t + a[i + 2] * b[i + 2];
    t = t + a[i + 3] * b[i + 3];
    s = s + t;
  }
  return s;
}

// Left to right, one product at a time: another order.
double DotLeftToRight(int n, const double *a, const double *b) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s = s + a[i] * b[i];
  return s;
}

bool SameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

TEST(SlvVec, DotFollowsItsRoundingOrderBitForBit) {
  // products 1, 1, 1, 1e17, -1e17, 1, 1, 1: which ones meet first decides
  // what is lost to rounding
  const double a[] = {1.0, 1.0, 1.0, 1e17, -1e17, 2.0, 1.0, 1.0};
  const double b[] = {1.0, 1.0, 1.0, 1.0, 1.0, 0.5, 1.0, 1.0};
  struct Case {
    int n;
    bool orders_differ;  // the values tell the orders apart
  };
  for (const Case &c : {Case{0, false}, Case{3, false}, Case{5, true}, Case{8, true}}) {
    SCOPED_TRACE(c.n);
    const double want = DotInPromisedOrder(c.n, a, b);
    EXPECT_TRUE(SameBits(slvvec_dot(c.n, a, b), want)) << slvvec_dot(c.n, a, b);
    EXPECT_EQ(!SameBits(DotLeftToRight(c.n, a, b), want), c.orders_differ);
    // the same array twice sums squares in the same order
    EXPECT_TRUE(SameBits(slvvec_dot(c.n, a, a), DotInPromisedOrder(c.n, a, a)));
  }
  EXPECT_EQ(slvvec_dot(0, a, b), 0.0);
  EXPECT_EQ(slvvec_dot(-3, a, b), 0.0);
}

TEST(SlvVec, NormsCopiesAndZeroesStayInTheirRanges) {
  double values[] = {9.0, 9.0, 3.0, 4.0, 0.0, 9.0};
  mtx_range_t range{2, 4};
  slv_vector_t v{-1.0, &range, values, 0};
  EXPECT_EQ(slvvec_square_norm(&v), 25.0);
  EXPECT_EQ(v.norm2, 25.0);

  // the copy's length is the source's; the target starts at its own low
  double target[] = {7.0, 7.0, 7.0, 7.0, 7.0, 7.0};
  mtx_range_t target_range{1, 1};
  slv_vector_t t{0.0, &target_range, target, 0};
  slvvec_copy(&v, &t);
  EXPECT_EQ(std::vector<double>(target, target + 6),
            (std::vector<double>{7.0, 3.0, 4.0, 0.0, 7.0, 7.0}));
  target_range = {1, 3};
  EXPECT_EQ(slvvec_inner_product(&v, &t), 25.0);
  slvvec_zero(&t);
  EXPECT_EQ(std::vector<double>(target, target + 6),
            (std::vector<double>{7.0, 0.0, 0.0, 0.0, 7.0, 7.0}));
  EXPECT_EQ(values[1], 9.0);
  EXPECT_EQ(values[5], 9.0);
}

TEST(SlvVec, MatrixProductsInCurrentNumbering) {
  mtx_matrix_t m = mtx_create();
  mtx_set_order(m, 4);
  // by original row and column
  struct Element {
    int32_t row, col;
    double value;
  };
  const Element elements[] = {{0, 0, 2.0}, {0, 1, 1.0},  {1, 1, 3.0},
                              {2, 3, 5.0}, {3, 0, -1.0}, {3, 2, 4.0}};
  for (const Element &e : elements) {
    const mtx_coord_t at{e.row, e.col};
    mtx_insert_org_value(m, &at, e.value);
  }
  mtx_swap_rows(m, 0, 2);
  mtx_swap_cols(m, 1, 3);
  // v covers current positions 0..2 only
  double x[] = {1.0, 10.0, 100.0, 1000.0};
  mtx_range_t vr{0, 2};
  slv_vector_t v{0.0, &vr, x, 0};
  double y[] = {7.0, 7.0, 7.0, 7.0, 7.0};
  mtx_range_t pr{0, 3};
  slv_vector_t prod{0.0, &pr, y, 0};
  for (int transpose : {0, 1}) {
    SCOPED_TRACE(transpose);
    // expected: by current positions, elements in v's range only
    std::vector<double> want(5, 7.0);
    for (int32_t k = 0; k <= 3; ++k) {
      double sum = 0.0;
      for (const Element &e : elements) {
        const int32_t r = mtx_row_of_org(m, e.row), c = mtx_col_of_org(m, e.col);
        const int32_t own = transpose ? c : r, other = transpose ? r : c;
        if (own == k && other >= vr.low && other <= vr.high) sum += e.value * x[other];
      }
      want[k] = -sum;
    }
    slvvec_matrix_product(m, &v, &prod, -1.0, transpose);
    EXPECT_EQ(std::vector<double>(y, y + 5), want);
  }
  // current row 0 is original row 2, whose one element lies at current
  // column 1 (original column 3), inside the range; current row 3's
  // elements are at current columns 0 and 2
  mtx_range_t narrow{1, 1};
  slv_vector_t vn{0.0, &narrow, x, 0};
  slvvec_matrix_product(m, &vn, &prod, -1.0, 0);
  EXPECT_EQ(y[0], -50.0);
  EXPECT_EQ(y[3], 0.0);  // a row without elements in v's range
  mtx_destroy(m);
}

TEST(OutputFile, NullGivesOneNullDeviceOpenedOnce) {
  EXPECT_EQ(get_output_file(stdout), stdout);
  FILE *first = get_output_file(nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(get_output_file(nullptr), first);
  EXPECT_EQ(fprintf(first, "discarded\n"), 10);
}

const char kSingles[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "MODEL single;\n"
    "    x, y IS_A solver_var;\n"
    "    a, b IS_A boolean_var;\n"
    "    two: (-2 * x - 1)^2 = 25;\n"
    "    one: x = y + 12;\n"
    "    ineq: x <= y;\n"
    "    lone: a == TRUE;\n"
    "    lboth: a OR NOT(a) == TRUE;\n"
    "    lnone: a == NOT(a);\n"
    "    lb: b == TRUE;\n"
    "END single;\n"
    "MODEL two_singles;\n"
    "    s, t IS_A single;\n"
    "END two_singles;\n";

class CommonTest : public slv_test::SystemTest {
 protected:
  void Make() {
    Load(kSingles);
    top_ = Simulate("two_singles");
    ASSERT_NE(top_, nullptr);
    root_ = At(top_, "s");
    sys_ = Build(root_);
    ASSERT_NE(sys_, nullptr);
    Set("x.lower_bound", 0.0);
    Set("x.upper_bound", 10.0);
    Set("y", 0.0);
  }
  void Set(const char *path, double v) { SetRealAtomValue(At(root_, path), v, 0); }
  double Value(const char *path) { return RealAtomValue(At(root_, path)); }
  slv_rel_t *Rel(const char *path) { return RelAt(sys_, root_, path); }
  slv_var_t *Var(const char *path) { return VarAt(sys_, root_, path); }

  Instance *top_ = nullptr;
  Instance *root_ = nullptr;
  slv_system_t sys_ = nullptr;
};

TEST_F(CommonTest, LabelsAreNamesOrSolverIndices) {
  ASSERT_NO_FATAL_FAILURE(Make());
  std::string text = tlm_test::Capture([&](FILE *f) {
    slv_print_var_label(f, sys_, Var("x"));
    fputc('|', f);
    slv_print_rel_label(f, sys_, Rel("one"));
    fputc('|', f);
    slv_print_dis_label(f, sys_, DisAt(sys_, root_, "a"));
    fputc('|', f);
    slv_print_logrel_label(f, sys_, LogrelAt(sys_, root_, "lone"));
    fputc('|', f);
    // a record of an instance outside the system's root: its solver index
    slv_var_t outside = *Var("y");
    outside.instance = At(top_, "t.y");
    outside.sindex = 17;
    const std::string notice =
        tlm_test::CaptureMessages([&] { slv_print_var_label(f, sys_, &outside); });
    EXPECT_EQ(notice, "Cannot print name.\n");
    fputc('|', f);
    // nothing for a NULL argument
    slv_print_var_label(f, sys_, nullptr);
    slv_print_dis_label(f, nullptr, DisAt(sys_, root_, "a"));
  });
  EXPECT_EQ(text, "x|one|a|lone|17|");
  slv_print_var_label(nullptr, sys_, Var("x"));
}

TEST_F(CommonTest, SingletonSolvesTryTheLastCandidateFirst) {
  ASSERT_NO_FATAL_FAILURE(Make());
  struct Case {
    const char *rel;
    double y;           // y's value; x starts at 5
    int ignore_bounds;  // set without evaluating
    int scaled;         // the test at a bound relative to the nominal (2)
    double tol;
    int32_t result;
    double x_after, residual_after;  // the residual 42 when not evaluated
    const char *report;              // written on the file given
  };
  const Case cases[] = {
      // candidates {-3, 2}: 2 is taken, and -3 never tried, although it
      // would hold at its bound 0 within the tolerance 100
      {"two", 0.0, 0, 0, 100.0, 1, 2.0, 0.0, ""},
      // the single candidate 12 is clamped to 10, where one holds within 3
      {"one", 0.0, 0, 0, 3.0, 1, 10.0, -2.0, ""},
      {"one", 0.0, 0, 1, 1.0, 1, 10.0, -2.0, ""},
      // ... or does not: the old value back, the report
      {"one", 0.0, 0, 0, 1e-8, -1, 5.0, -2.0,
       "Ignoring potential solutions for variable\nx\nin equation\none\n"
       "Rejected solution: 12\n"},
      {"one", 0.5, 0, 0, 1e-8, -1, 5.0, -2.5,
       "Ignoring potential solutions for variable\nx\nin equation\none\n"
       "Rejected solution: 12.5\n"},
      // ignore-bounds: set as it is
      {"one", 0.0, 1, 0, 1e-8, 1, 12.0, 42.0, ""},
      // an inequality is not solved directly
      {"ineq", 0.0, 0, 0, 1e-8, 0, 5.0, 42.0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.rel << " tol " << c.tol << " scaled " << c.scaled);
    Set("x", 5.0);
    Set("y", c.y);
    slv_rel_t *rel = Rel(c.rel);
    rel_set_nominal(rel, 2.0);
    rel_set_residual(rel, 42.0);
    int32_t result = 99;
    std::string report = tlm_test::Capture([&](FILE *f) {
      result =
          slv_solve_singleton(sys_, rel, Var("x"), f, c.tol, c.ignore_bounds, c.scaled);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_NEAR(Value("x"), c.x_after, 1e-12);
    EXPECT_NEAR(rel_residual(rel), c.residual_after, 1e-12);
    EXPECT_EQ(report, c.report);
  }
  // without a file nothing is written
  Set("x", 5.0);
  EXPECT_EQ(slv_solve_singleton(sys_, Rel("one"), Var("x"), nullptr, 1e-8, 0, 0), -1);
  EXPECT_EQ(Value("x"), 5.0);
}

TEST_F(CommonTest, LogicalSingletonSolves) {
  ASSERT_NO_FATAL_FAILURE(Make());
  slv_dis_t *a = DisAt(sys_, root_, "a");
  struct Case {
    const char *lrel;
    int start;  // a's value before
    int32_t result;
    int after;
    const char *report;
  };
  const Case cases[] = {
      {"lone", 0, 1, 1, ""},
      {"lboth", 0, 2, 0,
       "Ignoring potential solutions for discrete variable\na\nin equation\nlboth\n"
       "Rejected solution: 0 \nRejected solution: 1 \n"},
      {"lnone", 1, -1, 1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lrel);
    SetBooleanAtomValue(At(root_, "a"), c.start, 0);
    dis_set_value(a, c.start);
    slv_logrel_t *l = LogrelAt(sys_, root_, c.lrel);
    logrel_set_residual(l, 0);
    int32_t result = 99;
    std::string report = tlm_test::Capture(
        [&](FILE *f) { result = slv_solve_log_singleton(sys_, l, a, f, 0, nullptr); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(GetBooleanAtomValue(At(root_, "a")), c.after);
    EXPECT_EQ(dis_value(a), c.after);
    EXPECT_EQ(logrel_residual(l), c.result == 1 ? 1 : 0);
    EXPECT_EQ(report, c.report);
  }
  // several values and no file: no report, nothing changed
  EXPECT_EQ(slv_solve_log_singleton(sys_, LogrelAt(sys_, root_, "lboth"), a, nullptr, 0,
                                    nullptr),
            2);
  // a variable that is not in the logical relation
  slv_dis_t *b = DisAt(sys_, root_, "b");
  EXPECT_EQ(slv_solve_log_singleton(sys_, LogrelAt(sys_, root_, "lone"), b, nullptr, 0,
                                    nullptr),
            0);
}

// After the release every buffer is made again: a new build, a direct solve
// and a gradient work, twice over.
TEST_F(CommonTest, ReleasedMemoryIsMadeAgainOnNextUse) {
  ASSERT_NO_FATAL_FAILURE(Make());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    slv_release_reused_memory();
    slv_release_reused_memory();
    slv_system_t again = Build(root_);
    ASSERT_NE(again, nullptr);
    slv_rel_t *two = RelAt(again, root_, "two");
    slv_var_t *x = VarAt(again, root_, "x");
    Set("x", 5.0);
    EXPECT_EQ(slv_solve_singleton(again, two, x, nullptr, 1e-8, 0, 0), 1);
    EXPECT_DOUBLE_EQ(Value("x"), 2.0);
    const var_filter_t all = {0, 0};
    double deriv[2] = {0.0, 0.0};
    int32_t sindex[2] = {-1, -1};
    int32_t count = -1;
    ASSERT_EQ(relman_gradient(two, &all, deriv, sindex, &count, 1), 1);
    ASSERT_EQ(count, 1);
    EXPECT_DOUBLE_EQ(deriv[0], 4 * (2 * 2.0 + 1));  // d/dx (-2x - 1)^2 = 4 (2x + 1)
  }
  slv_release_reused_memory();
}

}  // namespace
