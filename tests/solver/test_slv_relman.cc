// The relation manager and the logical relation manager on relations of
// models built into solver systems: residuals stored in the instances,
// failures of guarded and plain evaluation, compiled code, gradients
// against central differences, matrix fills on permuted matrices,
// nominals, the satisfaction tables, direct solves of token and glass-box
// equalities, texts, logical values and their direct solves; and the
// boundary evaluations of conditional models.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "compiler/extfunc_registry.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/relation_bintoken.h"
#include "compiler/relation_eval.h"
#include "solver/mtx.h"
#include "solver/slv_calc.h"
#include "solver/slv_conditional.h"
#include "solver/slv_relman.h"
#include "solver/slv_system.h"
#include "system_helpers.h"

namespace {

using slv_test::DisAt;
using slv_test::LogrelAt;
using slv_test::RelAt;
using slv_test::VarAt;

// These two feed the satisfaction tables with residuals that no ordinary evaluation point of the
// model would give.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Calls of the test's glass-box residual, and its residual x0 * x1 - 6.
int g_glass_calls = 0;
// The counter goes up before the argument check, so a refused call is counted too. A nonzero
// result reports failure, here for any number of inputs but two. At x = 2 and y = 3 the residual
// is 0.
int GlassResidual(int *, int *, int *n, double *x, double *, double *f, double *) {
  ++g_glass_calls;
  if (*n != 2) return 1;
  *f = x[0] * x[1] - 6.0;
  return 0;
}
const ExtGlassBoxFunc kGlassTable[] = {GlassResidual};

// The black box does no work: both functions report success and BoxValue leaves its outputs alone.
// It exists so that the model has a relation of that kind for the direct solver to refuse.
int BoxInit(ExtCallContext *, Instance *, gl_list_t) { return 0; }
int BoxValue(ExtCallContext *, long, long, double *, double *, double *) { return 0; }

// Registered once per program: the glass box and the black box the model
// names.
void RegisterExternals() {
  // A static local is initialised on the first call only, so the SetUp of later tests just checks
  // the remembered result. The second registration is skipped if the first one fails.
  static const bool registered =
      AddUserFunction("rmglass", EXTFUNC_GLASSBOX, nullptr, kGlassTable, kGlassTable, 1,
                      0, 2, 1, nullptr) == 0 &&
      AddUserFunction("rmbox", EXTFUNC_BLACKBOX, BoxInit, BoxValue, nullptr, 0, 0, 1, 1,
                      nullptr) == 0;
  ASSERT_TRUE(registered);
}

// The relations are picked for their behaviour: g has a domain limit at x = 0, q has two roots, k
// has a nominal that follows w alone, and the inequalities share x and y so that one point serves
// them. The external relations are made in a FOR and are looked up by kind instead of by name.
const char kModel[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "MODEL rm;\n"
    "    x, y, z, w IS_A solver_var;\n"
    "    e: x * y - z = 1;\n"
    "    g: ln(x) = z;\n"
    "    q: x^2 = 4;\n"
    "    le: x <= y;\n"
    "    lt: x < y;\n"
    "    ge: x >= y;\n"
    "    k: w = 0;\n"
    "    omax: MAXIMIZE x + y;\n"
    "    omin: MINIMIZE x;\n"
    "    FOR i IN [1..1] CREATE\n"
    "        gb: rmglass(x, y; 0);\n"
    "        bb: rmbox(x : INPUT; w : OUTPUT);\n"
    "    END FOR;\n"
    "END rm;\n";

// SetUp registers the external functions but builds nothing. Tests on this model call Make, and
// the others load a model of their own through the same fixture.
class RelmanTest : public slv_test::SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    RegisterExternals();
  }
  // Builds the model at x = 2, y = 3, z = 4, w = 0.
  void Make() {
    Load(kModel);
    root_ = Simulate("rm");
    ASSERT_NE(root_, nullptr);
    // The start point is set before the system is built. It gives e the residual 2 * 3 - 4 - 1 = 1
    // and makes q and the glass box exactly satisfied.
    Set("x", 2.0);
    Set("y", 3.0);
    Set("z", 4.0);
    Set("w", 0.0);
    std::string err;
    sys_ = Build(root_, &err);
    // A failed ASSERT leaves only this function, not the test that called it. That is why callers
    // wrap Make in ASSERT_NO_FATAL_FAILURE; without it they would go on with a null system.
    ASSERT_NE(sys_, nullptr) << err;
  }
  void Set(const char *path, double v) { SetRealAtomValue(At(root_, path), v, 0); }
  double Value(const char *path) { return RealAtomValue(At(root_, path)); }
  slv_rel_t *Rel(const char *path) { return RelAt(sys_, root_, path); }
  // The one relation of the kind (the external ones, made in a FOR).
  slv_rel_t *OfKind(int32_t kind) {
    // The master list ends with a null pointer. The first relation of the kind is returned, and if
    // there is none a failure is recorded and the result is null.
    slv_rel_t **rels = slv_get_master_rel_list(sys_);
    for (int32_t k = 0; rels[k] != nullptr; ++k)
      if (rels[k]->kind == kind) return rels[k];
    ADD_FAILURE() << "no relation of kind " << kind;
    return nullptr;
  }
  slv_var_t *Var(const char *path) { return VarAt(sys_, root_, path); }

  Instance *root_ = nullptr;
  slv_system_t sys_ = nullptr;
};

// What fn printed on the message streams, then what it printed on standard
// error (where the guarded math writes).
template <typename Fn>
std::string Printed(Fn fn) {
  // The capture of standard error encloses the message capture, and the stream is flushed before
  // its text is fetched. The two texts are joined one after the other, so the result does not show
  // how their lines were interleaved in time.
  testing::internal::CaptureStderr();
  std::string messages = tlm_test::CaptureMessages(fn);
  fflush(stderr);
  return messages + testing::internal::GetCapturedStderr();
}

// A filter is a mask and a value, compared in the masked bits. The zero mask keeps every variable.
const var_filter_t kAllVars = {0, 0};
// Keeps the variables whose VAR_FIXED bit is clear.
const var_filter_t kFreeVars = {VAR_FIXED, 0};
// Asks for the top flag bit to be set, which is not so for the variables of these tests, and so
// keeps none.
const var_filter_t kNoVars = {0x80000000u, 0x80000000u};

TEST_F(RelmanTest, ResidualsOfTokenRelationsAreStoredInTheInstances) {
  ASSERT_NO_FATAL_FAILURE(Make());
  struct Case {
    const char *rel;
    double residual;  // at x = 2, y = 3, z = 4, worked by hand
  };
  // A residual is the left side minus the right, whatever the operator: e gives 6 - 4 - 1 = 1, q
  // gives 4 - 4 = 0, and le and ge both give 2 - 3 = -1. An objective gives the value of its
  // expression, 2 + 3 = 5.
  const Case cases[] = {
      {"e", 1.0}, {"q", 0.0}, {"le", -1.0}, {"ge", -1.0}, {"omax", 5.0}};
  for (const Case &c : cases) {
    for (int safe : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.rel << " safe " << safe);
      slv_rel_t *rel = Rel(c.rel);
      // The 42.0 is overwritten by a working evaluation, so the last check proves that the result
      // was stored and not just returned. The -7 does the same for the status, whose real values
      // here are 0 and 1.
      rel_set_residual(rel, 42.0);
      int status = -7;
      double r = 0.0;
      std::string out = Printed([&] { r = relman_residual(rel, &status, safe); });
      EXPECT_EQ(out, "");
      EXPECT_EQ(status, 1);
      EXPECT_DOUBLE_EQ(r, c.residual);
      EXPECT_DOUBLE_EQ(rel_residual(rel), c.residual);
    }
  }
}

TEST_F(RelmanTest, FailedEvaluationsGiveFailureAndTheirFallbacks) {
  ASSERT_NO_FATAL_FAILURE(Make());
  // guarded ln(-1): failure, the fallback stored, the warning once
  Set("x", -1.0);
  slv_rel_t *g = Rel("g");
  rel_set_residual(g, 42.0);
  int status = -7;
  double r = 0.0;
  std::string out = Printed([&] { r = relman_residual(g, &status, 1); });
  EXPECT_EQ(status, 0);
  // The test does not fix the size of the fallback. It asks that the value returned is the one
  // stored and that the old 42.0 is gone.
  EXPECT_EQ(rel_residual(g), r);
  EXPECT_NE(r, 42.0);
  // Equal first and last positions mean that the text occurs at most once. They would also be
  // equal if it were absent, which the second check rules out.
  EXPECT_EQ(out.find("WARNING: Function Range Error\n"),
            out.rfind("WARNING: Function Range Error\n"))
      << out;
  EXPECT_NE(out.find("WARNING: Function Range Error\n"), std::string::npos) << out;

  // a glass box reaches the postfix evaluators, which refuse it: failure,
  // 1.0e8 and nothing stored, in both modes
  slv_rel_t *gb = OfKind(REL_KIND_GLASSBOX);
  ASSERT_EQ(gb->kind, REL_KIND_GLASSBOX);
  for (int safe : {0, 1}) {
    SCOPED_TRACE(safe);
    rel_set_residual(gb, 42.0);
    status = -7;
    out = Printed([&] { r = relman_residual(gb, &status, safe); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(r, 1.0e8);
    EXPECT_EQ(rel_residual(gb), 42.0);
    EXPECT_NE(out.find("reltype not implemented yet\n"), std::string::npos) << out;
  }
  EXPECT_EQ(g_glass_calls, 0);
}

TEST_F(RelmanTest, GradientsMatchCentralDifferences) {
  ASSERT_NO_FATAL_FAILURE(Make());
  slv_rel_t *e = Rel("e");
  // With y fixed, kFreeVars drops the middle one of e's three variables. The result must then
  // close the gap and give x and z at positions 0 and 1.
  var_set_fixed(Var("y"), 1);
  // central differences of e's residual by x and by z
  auto difference = [&](const char *path) {
    const double v = Value(path);
    // The step grows with the size of the value, 2e-5 for x = 2 and 4e-5 for z = 4, and does not
    // fall below 1e-5 for small values.
    const double h = 1e-5 * std::max(1.0, std::fabs(v));
    int s = 0;
    Set(path, v + h);
    const double up = relman_residual(e, &s, 0);
    Set(path, v - h);
    const double down = relman_residual(e, &s, 0);
    // The variable goes back to its old value, but the residual stored in e stays that of the last
    // shifted point. The calls below compute their own and do not rely on it.
    Set(path, v);
    return (up - down) / (2 * h);
  };
  // By hand the derivative of x * y - z - 1 by x is y = 3, and the one by z is -1. Both must be
  // taken before the loop, while no gradient call has run yet.
  const double dx = difference("x");
  const double dz = difference("z");
  for (int safe : {0, 1}) {
    SCOPED_TRACE(safe);
    // Four places are enough for the three variables of e, whatever the filter keeps. The -1
    // entries cannot be mistaken for solver or master indices.
    double deriv[4] = {0, 0, 0, 0};
    int32_t sindex[4] = {-1, -1, -1, -1};
    int32_t mindex[4] = {-1, -1, -1, -1};
    int32_t count = -1;
    ASSERT_EQ(relman_gradient(e, &kFreeVars, deriv, sindex, &count, safe), 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(sindex[0], var_sindex(Var("x")));
    EXPECT_EQ(sindex[1], var_sindex(Var("z")));
    // The tolerance is relative, about 3e-6 for x and 1e-6 for z, which leaves room for the
    // rounding in the difference quotient.
    EXPECT_NEAR(deriv[0], dx, 1e-6 * std::fabs(dx));
    EXPECT_NEAR(deriv[1], dz, 1e-6 * std::fabs(dz));

    double resid = 0.0;
    count = -1;
    // This variant takes the master indices before the solver indices, and also gives the residual
    // at the unshifted point.
    ASSERT_EQ(relman_residual_gradient(e, &kFreeVars, deriv, mindex, sindex, &count,
                                       &resid, safe),
              1);
    ASSERT_EQ(count, 2);
    EXPECT_DOUBLE_EQ(resid, 1.0);
    EXPECT_EQ(mindex[0], var_mindex(Var("x")));
    EXPECT_EQ(mindex[1], var_mindex(Var("z")));
    EXPECT_EQ(sindex[1], var_sindex(Var("z")));
    EXPECT_NEAR(deriv[0], dx, 1e-6 * std::fabs(dx));

    // a filter keeping nothing: computed, count 0
    count = -1;
    // Success and count are separate results: the call returns 1 although there is nothing to hand
    // out.
    EXPECT_EQ(relman_gradient(e, &kNoVars, deriv, sindex, &count, safe), 1);
    EXPECT_EQ(count, 0);
  }
  // a plain failure leaves the outputs untouched and the count 0
  double deriv[2] = {7.0, 7.0};
  int32_t sindex[2] = {7, 7};
  int32_t count = -1;
  std::string out = tlm_test::CaptureMessages([&] {
    EXPECT_EQ(
        relman_gradient(OfKind(REL_KIND_GLASSBOX), &kAllVars, deriv, sindex, &count, 0),
        0);
  });
  // The count is the one output that a failed call writes. Callers can therefore loop up to it
  // without first looking at the result.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(deriv[0], 7.0);
  EXPECT_EQ(sindex[0], 7);
}

// The elements of a matrix as (original row, original column, value).
std::vector<std::tuple<int32_t, int32_t, double>> Elements(mtx_matrix_t m) {
  std::vector<std::tuple<int32_t, int32_t, double>> out;
  const int32_t order = mtx_order(m);
  for (int32_t r = 0; r < order; ++r) {
    // Starting at column mtx_NONE asks for the first element of the row, and the same value comes
    // back when the row is used up. The coordinate holds current positions, so each element is
    // translated to original numbers before it is stored.
    mtx_coord_t at{r, mtx_NONE};
    for (double v = mtx_next_in_row(m, &at, nullptr); at.col != mtx_NONE;
         v = mtx_next_in_row(m, &at, nullptr))
      out.emplace_back(mtx_org_of_row(m, r), mtx_org_of_col(m, at.col), v);
  }
  // Sorting makes the comparison independent of the order in which a row is walked and of the
  // permutation of the rows.
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(RelmanTest, MatrixFillsAddressOriginalRowsAndColumns) {
  ASSERT_NO_FATAL_FAILURE(Make());
  mtx_matrix_t m = mtx_create();
  // Order 16 leaves room for the solver indices of the model's eleven relations and four
  // variables.
  mtx_set_order(m, 16);
  // After these swaps current and original positions differ. A fill that used an original index as
  // a current position would put its elements in another row or column, and the comparison below
  // would fail.
  mtx_swap_rows(m, 0, 5);
  mtx_swap_cols(m, 0, 3);
  mtx_swap_cols(m, 1, 2);
  slv_rel_t *e = Rel("e");
  const int32_t row = rel_sindex(e);
  const int32_t cx = var_sindex(Var("x")), cy = var_sindex(Var("y")),
                cz = var_sindex(Var("z"));
  double resid = 0.0;
  ASSERT_EQ(relman_gradient_to_mtx(e, &kAllVars, m, &resid, 0), 1);
  EXPECT_DOUBLE_EQ(resid, 1.0);
  using E = std::tuple<int32_t, int32_t, double>;
  // The derivatives of x * y - z - 1 at the start point are y = 3 by x, x = 2 by y, and -1 by z.
  // They are small whole numbers, so an exact comparison is fair.
  std::vector<E> want = {E{row, cx, 3.0}, E{row, cy, 2.0}, E{row, cz, -1.0}};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Elements(m), want);
  // a plain failure touches neither the matrix nor the residual
  resid = 7.0;
  std::string out = tlm_test::CaptureMessages([&] {
    EXPECT_EQ(relman_gradient_to_mtx(OfKind(REL_KIND_GLASSBOX), &kAllVars, m, &resid, 0),
              0);
  });
  EXPECT_EQ(resid, 7.0);
  EXPECT_EQ(Elements(m), want);

  // the incidence pattern of the real and the logical manager
  mtx_clear_region(m, mtx_ENTIRE_MATRIX);
  // The matrix was cleared just before, so the derivatives from the gradient fill cannot pass for
  // the pattern. Incidence stores 1.0 for each variable whatever its derivative, and y is not
  // fixed in this test, so the filter keeps it.
  relman_get_incidence(e, &kFreeVars, m);
  want = {E{row, cx, 1.0}, E{row, cy, 1.0}, E{row, cz, 1.0}};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Elements(m), want);
  mtx_destroy(m);
}

TEST_F(RelmanTest, NominalsBelowTheThresholdBecomeOne) {
  ASSERT_NO_FATAL_FAILURE(Make());
  slv_rel_t *k = Rel("k");
  struct Case {
    double w, nominal;
  };
  // Relation k is w = 0, so its nominal is the size of w. 5e-8 is too small and becomes 1, 1e-7 is
  // just large enough to be kept, and the sign of -3.0 is dropped. The result is both returned and
  // stored in the relation.
  for (const Case &c :
       {Case{5e-8, 1.0}, Case{1e-7, 1e-7}, Case{-3.0, 3.0}, Case{0.0, 1.0}}) {
    SCOPED_TRACE(c.w);
    Set("w", c.w);
    EXPECT_EQ(relman_update_nominal(k), c.nominal);
    EXPECT_EQ(rel_nominal(k), c.nominal);
  }
}

TEST_F(RelmanTest, SatisfactionTables) {
  ASSERT_NO_FATAL_FAILURE(Make());
  struct Case {
    const char *rel;
    double residual, tol, nominal;
    uint32_t plain, scaled;  // the two tests' results
  };
  // For an equality the plain test compares the size of the residual with the tolerance and the
  // scaled one with tolerance times nominal. 1.5e-3 is over 1e-3, but with nominal 2.0 the limit
  // is 2e-3 and it passes; with nominal 0.5 the limit is 5e-4 and it fails. The limit counts as
  // satisfied, as the row with tolerance 0 shows. The infinite rows have the sign that would
  // satisfy their inequality and are still refused.
  const Case cases[] = {
      {"le", 1e-6, 1e-3, 1.0, 0, 0},  // an inequality by its sign alone
      {"le", -5.0, 1e-3, 1.0, REL_SATISFIED, REL_SATISFIED},
      {"le", 0.0, 1e-3, 1.0, REL_SATISFIED, REL_SATISFIED},
      {"lt", 0.0, 1e-3, 1.0, 0, 0},
      {"ge", -1e-6, 1e-3, 1.0, 0, 0},
      {"ge", 1e-6, 1e-3, 1.0, REL_SATISFIED, REL_SATISFIED},
      {"e", 1e-6, 1e-3, 1.0, REL_SATISFIED, REL_SATISFIED},
      {"e", -1e-6, 1e-3, 1.0, REL_SATISFIED, REL_SATISFIED},
      {"e", 0.0, 0.0, 1.0, REL_SATISFIED, REL_SATISFIED},
      // the scaled test multiplies the tolerance by the nominal
      {"e", 1.5e-3, 1e-3, 2.0, 0, REL_SATISFIED},
      {"e", -1.5e-3, 1e-3, 2.0, 0, REL_SATISFIED},
      {"e", 1.5e-3, 1e-3, 0.5, 0, 0},
      // a residual that is not finite satisfies nothing, in both tests
      {"le", kNaN, 1e-3, 1.0, 0, 0},
      {"lt", kNaN, 1e-3, 1.0, 0, 0},
      {"e", kNaN, 1e-3, 1.0, 0, 0},
      {"le", -kInf, 1e-3, 1.0, 0, 0},
      {"ge", kInf, 1e-3, 1.0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.rel << " r " << c.residual << " nominal " << c.nominal);
    slv_rel_t *rel = Rel(c.rel);
    rel_set_nominal(rel, c.nominal);
    // The residual is put in by hand because the satisfaction tests judge the stored value and do
    // not evaluate the relation.
    rel_set_residual(rel, c.residual);
    // The flag is first set to the opposite of the expected result, so a test that returned the
    // right answer but forgot to update the flag would be caught. The same is done again before
    // the scaled test.
    rel_set_flagbit(rel, REL_SATISFIED, c.plain == 0);
    EXPECT_EQ(relman_test_satisfied(rel, c.tol), c.plain);
    EXPECT_EQ(rel_flagbit(rel, REL_SATISFIED), c.plain);
    rel_set_flagbit(rel, REL_SATISFIED, c.scaled == 0);
    EXPECT_EQ(relman_test_satisfied_scaled(rel, c.tol), c.scaled);
    EXPECT_EQ(rel_flagbit(rel, REL_SATISFIED), c.scaled);
  }
}

TEST_F(RelmanTest, ObjectiveSense) {
  ASSERT_NO_FATAL_FAILURE(Make());
  // The sign tells the direction, 1 for maximising and -1 for minimising, and 0 marks a relation
  // that is not an objective.
  EXPECT_EQ(relman_objective_sense(Rel("omax")), 1);
  EXPECT_EQ(relman_objective_sense(Rel("omin")), -1);
  EXPECT_EQ(relman_objective_sense(Rel("e")), 0);
}

TEST_F(RelmanTest, SolveForVariable) {
  ASSERT_NO_FATAL_FAILURE(Make());
  int able = -1, n = -1;
  // x^2 = 4 in x: both roots
  double *roots = relman_solve_for_var(Rel("q"), Var("x"), &able, &n, 1e-8);
  ASSERT_NE(roots, nullptr);
  EXPECT_EQ(able, 1);
  ASSERT_EQ(n, 2);
  std::vector<double> got(roots, roots + 2);
  // The roots are compared in sorted order, so the test does not depend on which one the solver
  // lists first.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<double>{-2.0, 2.0}));
  EXPECT_EQ(Value("x"), 2.0);

  // not solvable directly: an inequality, a black box, a variable that is
  // not in the relation
  struct Refused {
    slv_rel_t *rel;
    const char *var;
  };
  const Refused refused[] = {
      {Rel("le"), "x"}, {OfKind(REL_KIND_BLACKBOX), "w"}, {Rel("e"), "w"}};
  for (const Refused &c : refused) {
    SCOPED_TRACE(c.var);
    // Both outputs are reset for each case, so a zero below was written by this call and is not
    // left from the one before.
    able = n = -1;
    std::string out = tlm_test::CaptureMessages([&] {
      EXPECT_EQ(relman_solve_for_var(c.rel, Var(c.var), &able, &n, 1e-8), nullptr);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(able, 0);
    EXPECT_EQ(n, 0);
  }
}

TEST_F(RelmanTest, GlassBoxSolveFindsItsRootBetweenTheBounds) {
  ASSERT_NO_FATAL_FAILURE(Make());
  // The bounds are where the search runs. With y = 3 the residual goes from -6 at x = 0 to 24 at x
  // = 10, so its sign changes between them.
  Set("x.lower_bound", 0.0);
  Set("x.upper_bound", 10.0);
  slv_rel_t *gb = OfKind(REL_KIND_GLASSBOX);
  // The counter is global to the program and has to be reset before it can say anything about one
  // solve.
  g_glass_calls = 0;
  int able = -1, n = -1;
  double *root = relman_solve_for_var(gb, Var("x"), &able, &n, 1e-12);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(able, 1);
  EXPECT_EQ(n, 1);
  EXPECT_NEAR(*root, 2.0, 1e-9);  // x * 3 = 6
  // More than one call shows that the root was searched for by evaluating the residual, not read
  // off from the current value of x.
  EXPECT_GT(g_glass_calls, 1);
  EXPECT_EQ(Value("x"), 2.0);  // no instance changed

  // the variable in the other place of the list: y = 6 / 2
  Set("y.lower_bound", 0.0);
  // With x = 2 the residual runs from -6 to 14 between these bounds, so there is a sign change
  // here as well.
  Set("y.upper_bound", 10.0);
  root = relman_solve_for_var(gb, Var("y"), &able, &n, 1e-12);
  ASSERT_NE(root, nullptr);
  EXPECT_NEAR(*root, 3.0, 1e-9);

  // a variable that is not in the list: refused before any call
  g_glass_calls = 0;
  able = n = -1;
  EXPECT_EQ(relman_solve_for_var(gb, Var("z"), &able, &n, 1e-12), nullptr);
  EXPECT_EQ(able, 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(g_glass_calls, 0);
}

// Relations compiled with the machine's cc in a private directory below a
// directory of this test's own, removed again at the end.
class CompiledTest : public RelmanTest {
 protected:
  // Make must come after this function: the build directory and the compile commands have to be in
  // place before a model is instantiated, since that is when the relations are compiled.
  void SetUp() override {
    RelmanTest::SetUp();
    const char *tmp = getenv("TMPDIR");
    // An unset TMPDIR and an empty one are told apart here so that TearDown can restore exactly
    // what was found. For the pattern below both mean /tmp.
    had_tmpdir_ = tmp != nullptr;
    if (had_tmpdir_) old_tmpdir_ = tmp;
    std::string pattern = (tmp != nullptr && *tmp) ? tmp : "/tmp";
    pattern += "/tlm_relman_XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer that ends
    // in a null character.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    tmpdir_ = buf.data();
    setenv("TMPDIR", tmpdir_.c_str(), 1);
    // The compile command puts the include directory in single quotes, so a path with spaces stays
    // one argument in the shell.
    BinTokenSetOptions(
        strdup("bt.c"), strdup("bt.o"), strdup("bt.so"),
        strdup("cc -std=gnu17 -shared -fPIC -I'" TLM_BTPROLOG_DIR "' -o bt.so bt.c"),
        strdup("rm -f"), 1000, 0, 0);
  }
  void TearDown() override {
    RelmanTest::TearDown();  // the libraries go with their relations
    // rmdir removes an empty directory only, so this one call both cleans up and checks that the
    // builds deleted their files.
    EXPECT_EQ(rmdir(tmpdir_.c_str()), 0) << "a build directory was left behind";
    if (had_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  std::string tmpdir_, old_tmpdir_;
  bool had_tmpdir_ = false;
};

TEST_F(CompiledTest, CompiledCodeGivesTheResidualAndLeavesDomainErrorsToThePostfix) {
  // the instantiation compiles the relations
  ASSERT_NO_FATAL_FAILURE(Make());
  std::string out;
  slv_rel_t *g = Rel("g");
  // At x = e and z = 0.25 the residual is ln(e) - 0.25 = 0.75.
  Set("x", std::exp(1.0));
  Set("z", 0.25);
  double compiled = 0.0;
  // The compiled code is called directly first, so the test fails if it is missing instead of
  // passing through the postfix evaluator. Here 0 means success and 1 a refusal, the reverse of
  // the status that relman_residual gives.
  ASSERT_EQ(
      RelationCalcResidualBinary(GetInstanceRelationOnly(rel_instance(g)), &compiled), 0);
  EXPECT_DOUBLE_EQ(compiled, 0.75);
  for (int safe : {0, 1}) {
    int status = -7;
    double r = 0.0;
    out = Printed([&] { r = relman_residual(g, &status, safe); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(status, 1);
    // An exact comparison is right here: the manager should hand on the number from the compiled
    // code, in both modes, and not compute one of its own.
    EXPECT_EQ(r, compiled);
    EXPECT_EQ(rel_residual(g), compiled);
  }
  // ln(-1): the compiled code refuses, the guarded postfix evaluator decides
  Set("x", -1.0);
  ASSERT_EQ(
      RelationCalcResidualBinary(GetInstanceRelationOnly(rel_instance(g)), &compiled), 1);
  int status = -7;
  out = Printed([&] { relman_residual(g, &status, 1); });
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("WARNING: Function Range Error\n"), std::string::npos) << out;
}

// The relation all brings in eight variables, so e, h and a get master indices that differ from
// their places in r. A text that numbered the variables by place in the relation would then be
// wrong.
const char kTexts[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "MODEL texts;\n"
    "    a, b, c, d, e, f, g, h IS_A solver_var;\n"
    "    all: a + b + c + d + e + f + g + h = 0;\n"
    "    r: e + 2 * h = a;\n"
    "END texts;\n";

TEST_F(RelmanTest, InfixTextsByNameAndByMasterIndex) {
  Load(kTexts);
  Instance *root = Simulate("texts");
  slv_system_t sys = Build(root);
  ASSERT_NE(sys, nullptr);
  // The expected texts below contain these indices, so the numbering is checked first and a change
  // in it shows up here.
  ASSERT_EQ(var_mindex(VarAt(sys, root, "e")), 4);
  ASSERT_EQ(var_mindex(VarAt(sys, root, "h")), 7);
  slv_rel_t *r = RelAt(sys, root, "r");
  // The last argument selects the form: 0 writes x followed by the master index, 1 writes the
  // names. The caller frees both strings.
  char *x = relman_make_xstring_infix(sys, r, 0);
  char *names = relman_make_xstring_infix(sys, r, 1);
  ASSERT_NE(x, nullptr);
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(x, "x4 + 2 * x7 = x0");
  EXPECT_STREQ(names, "e + 2 * h = a");
  free(x);
  free(names);
}

// The relations are chosen by how many values of a satisfy them: lone has one, lboth holds for
// both, and lnone for neither.
const char kLogic[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "MODEL logic;\n"
    "    x IS_A solver_var;\n"
    "    ex: x = 1;\n"
    "    a, b IS_A boolean_var;\n"
    "    same: a == b;\n"
    "    lone: a == TRUE;\n"
    "    lboth: a OR NOT(a) == TRUE;\n"
    "    lnone: a == NOT(a);\n"
    "END logic;\n";

TEST_F(RelmanTest, LogicalValuesAndTheirDirectSolves) {
  Load(kLogic);
  Instance *root = Simulate("logic");
  slv_system_t sys = Build(root);
  ASSERT_NE(sys, nullptr);
  SetBooleanAtomValue(At(root, "a"), 1, 0);
  SetBooleanAtomValue(At(root, "b"), 0, 0);
  slv_logrel_t *same = LogrelAt(sys, root, "same");
  int32_t status = -1;
  EXPECT_EQ(logrelman_eval(same, &status), 0);
  EXPECT_EQ(status, 0);
  // A logical residual is the truth value itself, so 1 means that the relation holds and 0 that it
  // does not. For a real relation 0 is the satisfied case.
  EXPECT_EQ(logrel_residual(same), 0);
  SetBooleanAtomValue(At(root, "b"), 1, 0);
  EXPECT_EQ(logrelman_eval(same, &status), 1);
  EXPECT_EQ(logrel_residual(same), 1);

  slv_dis_t *a = DisAt(sys, root, "a");
  struct Case {
    const char *lrel;
    int nsolns;
    std::vector<int> values;  // at 1 .. nsolns
  };
  // The number of solutions is -1 when the relation can be treated but no value satisfies it, so
  // lnone still reports able as 1. For lboth the value 1 comes before 0.
  const Case cases[] = {{"lone", 1, {1}}, {"lboth", 2, {1, 0}}, {"lnone", -1, {}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lrel);
    int able = -1, n = 0;
    int32_t *v =
        logrelman_solve_for_dis(LogrelAt(sys, root, c.lrel), a, &able, &n, 0, nullptr);
    EXPECT_EQ(able, 1);
    EXPECT_EQ(n, c.nsolns);
    std::vector<int> got;
    // The values start at index 1. The loop does not run for a null list or for the count of -1,
    // and freeing a null list is harmless.
    for (int k = 1; v != nullptr && k <= n; ++k) got.push_back(v[k]);
    EXPECT_EQ(got, c.values);
    free(v);
  }
  // b is not in lone: no candidates
  int able = -1, n = -1;
  EXPECT_EQ(logrelman_solve_for_dis(LogrelAt(sys, root, "lone"), DisAt(sys, root, "b"),
                                    &able, &n, 0, nullptr),
            nullptr);
  // A variable outside the relation gives able 0 and count 0, which sets it apart from the
  // unsatisfiable lnone with 1 and -1.
  EXPECT_EQ(able, 0);
  EXPECT_EQ(n, 0);

  // the logical incidence at (solver index, solver index) by original number
  mtx_matrix_t m = mtx_create();
  mtx_set_order(m, 4);
  // As in the real case, the swaps make original and current positions differ, so the elements
  // have to be placed by original number.
  mtx_swap_rows(m, 0, 3);
  mtx_swap_cols(m, 0, 2);
  const dis_filter_t all = {0, 0};
  slv_logrel_t *lsame = LogrelAt(sys, root, "same");
  logrelman_get_incidence(lsame, &all, m);
  using E = std::tuple<int32_t, int32_t, double>;
  std::vector<E> want = {E{logrel_sindex(lsame), dis_sindex(a), 1.0},
                         E{logrel_sindex(lsame), dis_sindex(DisAt(sys, root, "b")), 1.0}};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Elements(m), want);
  mtx_destroy(m);
}

// The two relations inside CONDITIONAL become boundaries, ci of the real kind and lc of the
// logical kind, and l1 and l2 refer to them through SATISFIED.
const char kBoundaries[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "MODEL bparts;\n"
    "    x, y IS_A solver_var;\n"
    "    e: x = y + 1;\n"
    "    a, b IS_A boolean_var;\n"
    "    CONDITIONAL\n"
    "        ci: x <= y;\n"
    "        lc: a == b;\n"
    "    END CONDITIONAL;\n"
    "    l1: SATISFIED(ci) == a;\n"
    "    l2: SATISFIED(lc) == TRUE;\n"
    "END bparts;\n";

// Adds a conditional model to the relation fixture. It fills the same root_ and sys_, so the
// helpers Set and Value work on it, and it is an alternative to Make, not an addition.
class BoundaryTest : public RelmanTest {
 protected:
  void MakeBoundaries() {
    Load(kBoundaries);
    root_ = Simulate("bparts");
    ASSERT_NE(root_, nullptr);
    sys_ = Build(root_);
    ASSERT_NE(sys_, nullptr);
    ASSERT_EQ(slv_get_num_solvers_bnds(sys_), 2);
    slv_bnd_t **bnds = slv_get_solvers_bnd_list(sys_);
    // The list is expected to hold the real boundary first. The kind checks below guard that,
    // since the tests would otherwise run on the wrong one.
    real_ = bnds[0];
    logical_ = bnds[1];
    ASSERT_EQ(bnd_kind(real_), BND_KIND_REAL);
    ASSERT_EQ(bnd_kind(logical_), BND_KIND_LOGICAL);
    // The cases of the next test lie on both sides of this tolerance and would lose their meaning
    // if the default changed.
    ASSERT_EQ(bnd_tolerance(real_), 1e-8);
  }
  slv_bnd_t *real_ = nullptr;
  slv_bnd_t *logical_ = nullptr;
};

TEST_F(BoundaryTest, AtZeroAndSatisfied) {
  ASSERT_NO_FATAL_FAILURE(MakeBoundaries());
  struct Case {
    double x, y;
    int32_t at_zero, satisfied;  // ci: x <= y within 1e-8
  };
  // At zero means that x - y lies within the tolerance, on either side: 5e-9 does and 2e-8 does
  // not. Satisfied goes by the sign alone, so 5e-9 is at zero and yet not satisfied, while -5e-9
  // is both.
  const Case cases[] = {
      {5e-9, 0.0, 1, 0}, {2e-8, 0.0, 0, 0}, {-5e-9, 0.0, 1, 1}, {0.0, 1.0, 0, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x);
    Set("x", c.x);
    Set("y", c.y);
    EXPECT_EQ(bnd_real_eval(real_), c.x - c.y);
    EXPECT_EQ(bnd_calc_at_zero(real_), c.at_zero);
    EXPECT_EQ(bnd_calc_satisfied(real_), c.satisfied);
  }
  for (int b : {0, 1}) {
    SetBooleanAtomValue(At(root_, "b"), b, 0);
    SetBooleanAtomValue(At(root_, "a"), 1, 0);
    // With a at 1 the relation a == b has the same truth value as b, so b serves as the expected
    // result.
    EXPECT_EQ(bnd_log_eval(logical_), b);
    EXPECT_EQ(bnd_calc_satisfied(logical_), b);
  }
}

TEST_F(BoundaryTest, InitialStatusOfBothKinds) {
  ASSERT_NO_FATAL_FAILURE(MakeBoundaries());
  Set("x", 5e-9);
  Set("y", 0.0);
  SetBooleanAtomValue(At(root_, "a"), 1, 0);
  SetBooleanAtomValue(At(root_, "b"), 1, 0);
  // These bits describe what the boundary is, not where it stands. They are saved first because
  // the initialisation has to leave them alone.
  const uint32_t kept = bnd_flags(real_) & (BND_REAL | BND_IN_LOGREL | BND_EQUALITY);
  // The flags are filled with wrong states beforehand, so the checks fail if the initialisation
  // merely sets bits and does not clear the old ones.
  bnd_set_flagbit(real_, BND_CUR_STATUS | BND_PRE_STATUS | BND_CROSSED, 1);
  bnd_set_flagbit(logical_, BND_AT_ZERO | BND_CROSSED, 1);
  // Current and previous status both start from the same evaluation, so no boundary looks crossed
  // at the beginning. For the real one the whole flag word is compared, for the logical one just
  // the four state bits.
  slv_init_boundary_status(sys_);
  // ci at 5e-9: not satisfied, at zero
  EXPECT_EQ(bnd_flags(real_), kept | BND_AT_ZERO);
  // lc holds; at-zero cleared on the logical one
  EXPECT_EQ(
      bnd_flags(logical_) & (BND_AT_ZERO | BND_CROSSED | BND_CUR_STATUS | BND_PRE_STATUS),
      BND_CUR_STATUS | BND_PRE_STATUS);
}

TEST_F(BoundaryTest, WrongKindTexts) {
  ASSERT_NO_FATAL_FAILURE(MakeBoundaries());
  // A new boundary has no kind yet, which makes it wrong for bnd_calc_satisfied, a function that
  // accepts both of the other two.
  slv_bnd_t *unset = bnd_create(nullptr);
  struct Case {
    // The functions return double or integer values; std::function converts them to double, so one
    // table can hold them.
    std::function<double()> call;
    const char *text;
  };
  const Case cases[] = {
      {[&] { return bnd_real_eval(logical_); },
       "Incorrect bnd passed to bnd_real_eval.\n"},
      {[&] { return bnd_log_eval(real_); }, "Incorrect bnd passed to bnd_log_eval.\n"},
      {[&] { return bnd_calc_satisfied(unset); },
       "Incorrect bnd passed to bnd_calc_satisfied.\n"},
      {[&] { return bnd_calc_at_zero(logical_); },
       "Incorrect bnd passed to bnd_calc_at_zero.\n"},
  };
  for (const Case &c : cases) {
    // A refused call returns 0, so the start value has to be something else.
    double got = -1.0;
    std::string out = tlm_test::CaptureMessages([&] { got = c.call(); });
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(got, 0.0);
  }
  // bnd_destroy does not free the record itself. One allocated by bnd_create needs the free that
  // follows, in this order.
  bnd_destroy(unset);
  free(unset);
}

}  // namespace
