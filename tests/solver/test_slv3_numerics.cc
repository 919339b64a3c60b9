// The Newton-type block solver's numerics on small hand-made blocks: the
// nominals and their repair, the row weights of each scaling option, the
// scaled matrix, a zero Jacobian row, the Newton step of a linear block, the
// Jacobian countdown, the column check and the dump files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "slv3_helpers.h"
#include "solver/slv_scale.h"

namespace {

using slv_test::Slv3Test;
using tlm_test::CaptureMessages;

const char kModels[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    // Jacobian rows (3, 4) and (6, -8); solution (1, 1)
    "MODEL linear2;\n"
    "    x, y IS_A solver_var;\n"
    "    r1: 3 * x + 4 * y = 7;\n"
    "    r2: 6 * x - 8 * y = -2;\n"
    "END linear2;\n"
    "MODEL bad_nominals;\n"
    "    x, y IS_A solver_var;\n"
    "    r1: 3 * x + 4 * y = 7;\n"
    "    r2: 6 * x - 8 * y = -2;\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    x.nominal := 0;\n"
    "    y.nominal := -2;\n"
    "END default_self;\n"
    "END bad_nominals;\n"
    "MODEL scaled_x;\n"
    "    x, y IS_A solver_var;\n"
    "    r1: 3 * x + 4 * y = 7;\n"
    "    r2: 6 * x - 8 * y = -2;\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    x.nominal := 2;\n"
    "END default_self;\n"
    "END scaled_x;\n"
    // the second row's gradient vanishes at the start (0.5, 0.5)
    "MODEL zero_row;\n"
    "    x, y IS_A solver_var;\n"
    "    r1: x + 2 * y = 3;\n"
    "    r2: (x - y) * (x - y) = 0;\n"
    "END zero_row;\n"
    "MODEL nonlinear3;\n"
    "    x, y, z IS_A solver_var;\n"
    "    r1: x * x + y + z = 3;\n"
    "    r2: x + y * y + z = 3;\n"
    "    r3: x + y + z * z = 3;\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    x := 3;\n"
    "    y := 0.5;\n"
    "    z := -1;\n"
    "END default_self;\n"
    "END nonlinear3;\n";

class Numerics : public Slv3Test {
 public:
  // Presolve, the positioning call and one major iteration.
  std::string OneMajorIteration() {
    return CaptureMessages([&] {
      slv_presolve(sys_);
      slv_iterate(sys_);
      slv_iterate(sys_);
    });
  }
  // The current row of the relation and column of the variable.
  int32_t Row(const char *rel) {
    return mtx_row_of_org(Token()->J.mtx, rel_sindex(slv_test::RelAt(sys_, root_, rel)));
  }
  int32_t Col(const char *var) {
    return mtx_col_of_org(Token()->J.mtx, var_sindex(slv_test::VarAt(sys_, root_, var)));
  }
  double Weight(const char *rel) { return Token()->weights.vec[Row(rel)]; }
  double Nominal(const char *var) { return Token()->nominals.vec[Col(var)]; }
  double Element(const char *rel, const char *var) {
    mtx_coord_t at = {Row(rel), Col(var)};
    return mtx_value(Token()->J.mtx, &at);
  }
};

TEST_F(Numerics, NominalsRepaired) {
  ASSERT_NE(Start(kModels, "bad_nominals"), nullptr);
  std::string err = OneMajorIteration();
  err += CaptureMessages([&] { slv_iterate(sys_); });
  EXPECT_EQ(var_nominal(slv_test::VarAt(sys_, root_, "x")), 1e-08);
  EXPECT_EQ(var_nominal(slv_test::VarAt(sys_, root_, "y")), 2.0);
  EXPECT_EQ(Nominal("x"), 1e-08);
  std::string more = mif.Text();
  EXPECT_NE(
      more.find("ERROR:  (slv3) calc_nominals\n        Variable x        \nhas nominal "
                "value of zero.\n        Resetting to 1e-08.\n"),
      std::string::npos)
      << more;
  EXPECT_NE(
      more.find("ERROR:  (slv3) calc_nominals\n        Variable y        \nhas negative "
                "nominal value.\n        Resetting to 2.\n"),
      std::string::npos)
      << more;
  std::smatch m;
  int errors = 0;
  for (size_t at = more.find("calc_nominals"); at != std::string::npos;
       at = more.find("calc_nominals", at + 1))
    ++errors;
  EXPECT_EQ(errors, 2);
}

// The weights and the scaled matrix of each option, on the first major
// iteration.
TEST_F(Numerics, ScalingOptions) {
  struct Case {
    const char *model, *scaleopt;
    double w1, w2, nx, e11;
  } cases[] = {
      {"linear2", "NONE", 1.0, 1.0, 1.0, 3.0},
      {"linear2", "ROW_2NORM", 0.2, 0.1, 1.0, 0.6},
      // the 2-norms are those of the column-scaled rows (6, 4) and (12, -8)
      {"scaled_x", "ROW_2NORM", 1.0 / std::sqrt(52.0), 1.0 / std::sqrt(208.0), 2.0,
       6.0 / std::sqrt(52.0)},
      {"scaled_x", "NONE", 1.0, 1.0, 1.0, 3.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.scaleopt);
    ASSERT_NE(Start(kModels, c.model), nullptr);
    Set("scaleopt", c.scaleopt);
    Set("iterationlimit", "1");
    // the matrix is read before the factorisation's row zeroing can act:
    // both rows pivot here
    std::string err = OneMajorIteration();
    EXPECT_DOUBLE_EQ(Weight("r1"), c.w1);
    EXPECT_DOUBLE_EQ(Weight("r2"), c.w2);
    EXPECT_DOUBLE_EQ(Nominal("x"), c.nx);
    EXPECT_DOUBLE_EQ(Element("r1", "x"), c.e11);
    Drop();
  }
}

// RELNOM weights are 1 / the relation's nominal; a nominal of 0 (never
// computed) scales nothing.
TEST_F(Numerics, RelnomWeights) {
  ASSERT_NE(Start(kModels, "linear2"), nullptr);
  Set("scaleopt", "RELNOM");
  Set("relnomscale", "0");
  Set("iterationlimit", "1");
  rel_set_nominal(slv_test::RelAt(sys_, root_, "r1"), 0.0);
  rel_set_nominal(slv_test::RelAt(sys_, root_, "r2"), 4.0);
  std::string err = OneMajorIteration();
  EXPECT_EQ(Weight("r1"), 1.0);
  EXPECT_EQ(Weight("r2"), 0.25);
  EXPECT_TRUE(std::isfinite(Token()->phi));
  EXPECT_TRUE(AllFinite());
}

TEST_F(Numerics, ZeroRowNotPivoted) {
  ASSERT_NE(Start(kModels, "zero_row"), nullptr);
  Set("iterationlimit", "1");
  std::string err = OneMajorIteration();
  slv3_system_t s = Token();
  EXPECT_EQ(s->J.rank, 1);
  EXPECT_EQ(s->J.singular, 1);
  EXPECT_EQ(Weight("r2"), 0.0);
  EXPECT_EQ(s->residuals.vec[Row("r2")], 0.0);
  char line[128];
  snprintf(line, sizeof(line), "%-40s ---> r2\n", "Relation not pivoted");
  EXPECT_NE(lif.Text().find(line), std::string::npos) << lif.Text();
}

TEST_F(Numerics, LinearBlockNewtonStep) {
  for (const char *scaleopt : {"NONE", "ROW_2NORM", "RELNOM", "2NORM+ITERATIVE",
                               "RELNOM+ITERATIVE", "ITERATIVE"}) {
    SCOPED_TRACE(scaleopt);
    ASSERT_NE(Start(kModels, "scaled_x"), nullptr);
    Set("scaleopt", scaleopt);
    std::string err = OneMajorIteration();
    EXPECT_NEAR(Value("x"), 1.0, 1e-13);
    EXPECT_NEAR(Value("y"), 1.0, 1e-13);
    err += CaptureMessages([&] { slv_solve(sys_); });
    EXPECT_NE(Bits() & SLV_STATUS_CONVERGED, 0u) << err;
    Drop();
  }
}

// Iterative scaling, and the countdowns that keep the Jacobian and the
// scaling over accepted steps.
TEST_F(Numerics, CountdownsAndIterativeScaling) {
  // factorisations are counted by the linear solver's timing lines
  struct Case {
    const char *scaleopt;
    const char *upjac;
    int jacs_after_two, factorisations;
  } cases[] = {{"ROW_2NORM", "1", 2, 2},
               {"ROW_2NORM", "2", 1, 1},
               {"2NORM+ITERATIVE", "1", 2, 2},
               {"ITERATIVE", "1", 2, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.scaleopt) + " upjac " + c.upjac);
    ASSERT_NE(Start(kModels, "nonlinear3"), nullptr);
    Set("scaleopt", c.scaleopt);
    Set("upjac", c.upjac);
    Set("lintime", "1");
    std::string err = OneMajorIteration();
    err += CaptureMessages([&] { slv_iterate(sys_); });
    Set("lintime", "0");
    EXPECT_EQ(Status().block_jacs, c.jacs_after_two);
    int factored = 0;
    for (size_t at = err.find("A-NNZ: "); at != std::string::npos;
         at = err.find("A-NNZ: ", at + 1))
      ++factored;
    EXPECT_EQ(factored, c.factorisations) << err;
    EXPECT_EQ(Status().block_iteration, 2);
    err += CaptureMessages([&] { slv_solve(sys_); });
    EXPECT_NE(Bits() & SLV_STATUS_CONVERGED, 0u) << err << mif.Text();
    EXPECT_LE(MaxResidual(), 1e-8);
    Drop();
  }
}

TEST_F(Numerics, ColumnCheck) {
  ASSERT_NE(Start(kModels, "linear2"), nullptr);
  Set("scaleopt", "NONE");
  Set("cncols", "1");
  Set("cnhigh", "7");
  Set("iterationlimit", "1");
  std::string err = OneMajorIteration();
  char line[128];
  snprintf(line, sizeof(line), "[col %d org %d] %g\n", Col("y"),
           var_sindex(slv_test::VarAt(sys_, root_, "y")), std::sqrt(80.0));
  EXPECT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(err.find("[col " + std::to_string(Col("x"))), std::string::npos) << err;
}

std::string FileText(const std::string &name) {
  std::ifstream in(name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(Numerics, DumpFiles) {
  ASSERT_NE(Start(kModels, "linear2"), nullptr);
  Set("savlin", "1");
  Set("iterationlimit", "1");
  char dir[] = "/tmp/slv3_dumpXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  const int first = slv3_dump_counter();
  std::string err = OneMajorIteration();
  EXPECT_EQ(slv3_dump_counter(), first + 2);
  std::string block = FileText("SlvLinsol.dat." + std::to_string(first));
  std::string newton = FileText("SlvLinsol.dat." + std::to_string(first + 1));
  EXPECT_EQ(block.rfind("================= block 0, major itn 1 ============\n", 0), 0u)
      << block;
  EXPECT_EQ(newton.rfind("================= resids (orgrowed) itn 1 =====\n", 0), 0u)
      << newton;
  EXPECT_NE(newton.find("================= vars (orgcoled) ============\n"),
            std::string::npos);
  // two lines of cap values each
  int lines = 0;
  for (char ch : newton) lines += ch == '\n';
  EXPECT_EQ(lines, 2 + 2 * Token()->cap);
  unlink(("SlvLinsol.dat." + std::to_string(first)).c_str());
  unlink(("SlvLinsol.dat." + std::to_string(first + 1)).c_str());
  ASSERT_EQ(chdir(old), 0);
  rmdir(dir);
}

// The geometric-mean passes of iterative scaling, counted through their
// effect: a dense copy of the block scaled pass by pass in the test is the
// reference for how many passes scale_iterative made.
struct DenseScaling {
  double a[3][3];
  double row[3] = {1, 1, 1}, col[3] = {1, 1, 1};
  // the largest and the smallest element of a line at or above 1e-7
  static void Extremes(const double *v, int stride, double *mx, double *mn) {
    *mx = 0.0;
    *mn = 0.0;
    for (int k = 0; k < 3; ++k) {
      double m = std::fabs(v[k * stride]);
      *mx = std::max(*mx, m);
      if (m >= 1e-7 && (*mn == 0.0 || m < *mn)) *mn = m;
    }
  }
  void Pass() {
    for (int r = 0; r < 3; ++r) {
      double mx, mn;
      Extremes(a[r], 1, &mx, &mn);
      double f = mx * mn > 0.0 ? 1.0 / std::sqrt(mx * mn) : 1.0;
      for (int c = 0; c < 3; ++c) a[r][c] *= f;
      row[r] *= f;
    }
    for (int c = 0; c < 3; ++c) {
      double mx, mn;
      Extremes(&a[0][c], 3, &mx, &mn);
      double f = mx * mn > 0.0 ? 1.0 / std::sqrt(mx * mn) : 1.0;
      for (int r = 0; r < 3; ++r) a[r][c] *= f;
      col[c] *= f;
    }
  }
};

TEST(IterativeScaling, StopsAtItsLimitOrWhenTheRatiosStopFalling) {
  const double start[3][3] = {{1e6, 1.0, 1e-3}, {1e2, 1e-2, 1.0}, {1.0, 1e3, 1e-1}};
  struct Case {
    int limit;
    double tol;
    int passes;  // made by the rule: the limit, or the first pass that
                 // does not shrink a ratio by tol
  } cases[] = {{1, 1.0, 1}, {2, 1.0, 2}, {3, 1.0, 3}, {50, 1e-30, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit) + " tol " + std::to_string(c.tol));
    mtx_matrix_t m = mtx_create();
    mtx_set_order(m, 3);
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t k = 0; k < 3; ++k) {
        mtx_coord_t at = {r, k};
        mtx_set_value(m, &at, start[r][k]);
      }
    mtx_region_t reg = {{0, 2}, {0, 2}};
    double nom[3] = {1, 1, 1}, wts[3] = {1, 1, 1}, res[3] = {0, 0, 0};
    mtx_range_t rng = {0, 2};
    slv_vector_t nominals = {0.0, &rng, nom, 0}, weights = {0.0, &rng, wts, 0},
                 residuals = {0.0, &rng, res, 1};
    int upnom = 0, upwts = 0, upjac = 0;
    uint8_t accurate = 0, singular = 1;
    slv_scale_job_t job = {};
    job.mtx = m;
    job.reg = &reg;
    job.nominals = &nominals;
    job.weights = &weights;
    job.residuals = &residuals;
    job.update_nominals = &upnom;
    job.update_weights = &upwts;
    job.update_jacobian = &upjac;
    job.jacobian_accurate = &accurate;
    job.jacobian_singular = &singular;
    job.option = SLV_SCALE_ITERATIVE;
    job.upnom = 7;
    job.upwts = 9;
    job.itscalelim = c.limit;
    job.itscaletol = c.tol;
    scale_iterative(&job);
    DenseScaling d;
    memcpy(d.a, start, sizeof(d.a));
    for (int k = 0; k < c.passes; ++k) d.Pass();
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(wts[k], d.row[k], 1e-12 * d.row[k]) << "row " << k;
      EXPECT_NEAR(nom[k], d.col[k], 1e-12 * d.col[k]) << "col " << k;
    }
    // one pass more would have changed the factors: the count is exact
    DenseScaling more = d;
    more.Pass();
    EXPECT_GT(
        std::fabs(more.row[0] / d.row[0] - 1.0) + std::fabs(more.col[0] / d.col[0] - 1.0),
        1e-6);
    EXPECT_EQ(upnom, 7);
    EXPECT_EQ(upwts, 9);
    EXPECT_EQ(nominals.accurate, 1);
    EXPECT_EQ(weights.accurate, 1);
    EXPECT_EQ(residuals.accurate, 0);
    mtx_destroy(m);
  }
}

}  // namespace
