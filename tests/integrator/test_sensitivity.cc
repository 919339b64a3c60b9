// The dy/dx matrix of a solved square system: small models whose
// derivatives are worked out here by a dense solve of the linearisation,
// the recount after the fixed flags change, and the refusals.
#include "integrator/sensitivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "solver/linsolqr.h"
#include "solver/mtx.h"
#include "tests/solver/slv3_helpers.h"

namespace {

using slv_test::Slv3Test;
using slv_test::VarAt;

const char kModels[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "MODEL decay;\n"
    "    k, y, ydot IS_A solver_var;\n"
    "    rate: ydot = k * y;\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    k.fixed := TRUE;\n"
    "    y.fixed := TRUE;\n"
    "    y := 2;\n"
    "END default_self;\n"
    "END decay;\n"
    // A z = B x with A = [2 1 0; 1 3 1; 0 1 4] and B = [1 0; 0 2; 1 1];
    // the inputs come first, so the presolve moves them behind the free
    // variables in the solver lists
    "MODEL linear;\n"
    "    x1, x2, z1, z2, z3 IS_A solver_var;\n"
    "    e1: 2 * z1 + z2 = x1;\n"
    "    e2: z1 + 3 * z2 + z3 = 2 * x2;\n"
    "    e3: z2 + 4 * z3 = x1 + x2;\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    x1.fixed := TRUE;\n"
    "    x2.fixed := TRUE;\n"
    "    x1 := 1;\n"
    "    x2 := -2;\n"
    "END default_self;\n"
    "END linear;\n";

// The solution X of the dense system M X = R (n x n, n x m) by Gaussian
// elimination with partial pivoting.
std::vector<std::vector<double>> DenseSolve(std::vector<std::vector<double>> M,
                                            std::vector<std::vector<double>> R) {
  const size_t n = M.size();
  for (size_t c = 0; c < n; c++) {
    size_t p = c;
    for (size_t r = c + 1; r < n; r++)
      if (std::fabs(M[r][c]) > std::fabs(M[p][c])) p = r;
    std::swap(M[c], M[p]);
    std::swap(R[c], R[p]);
    for (size_t r = 0; r < n; r++) {
      if (r == c) continue;
      const double f = M[r][c] / M[c][c];
      for (size_t k = 0; k < n; k++) M[r][k] -= f * M[c][k];
      for (size_t k = 0; k < R[r].size(); k++) R[r][k] -= f * R[c][k];
    }
  }
  for (size_t r = 0; r < n; r++)
    for (double &v : R[r]) v /= M[r][r];
  return R;
}

class SensitivityTest : public Slv3Test {
 protected:
  void SetUp() override {
    Slv3Test::SetUp();
    g_linsolqr_timing = 0;
  }
  void TearDown() override {
    g_linsolqr_timing = 1;
    Slv3Test::TearDown();
  }

  int32_t Index(const std::string &path) { return var_sindex(VarAt(sys_, root_, path)); }

  // The dy/dx matrix of the outputs by the inputs (paths) at the current
  // point, with what the call printed; the test fails unless it succeeds.
  std::vector<std::vector<double>> DyDx(const std::vector<std::string> &in,
                                        const std::vector<std::string> &out) {
    std::vector<int32_t> inputs, outputs;
    for (const std::string &p : in) inputs.push_back(Index(p));
    for (const std::string &p : out) outputs.push_back(Index(p));
    const int32_t n_in = static_cast<int32_t>(in.size());
    const int32_t n_out = static_cast<int32_t>(out.size());
    DyDxMatrix m = Integ_make_matrix(n_out, n_in);
    EXPECT_NE(m, nullptr);
    int result = -1;
    std::string printed = tlm_test::CaptureMessages([&] {
      result = SensitivityDyDx(sys_, m, inputs.data(), n_in, outputs.data(), n_out);
    });
    EXPECT_EQ(result, 0) << printed;
    EXPECT_EQ(printed, "");
    std::vector<std::vector<double>> d(n_out, std::vector<double>(n_in));
    for (int32_t j = 0; j < n_out; j++)
      for (int32_t i = 0; i < n_in; i++) d[j][i] = m[j][i];
    Integ_free_matrix(m, n_out);
    return d;
  }

  static void ExpectNear(const std::vector<std::vector<double>> &got,
                         const std::vector<std::vector<double>> &want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t j = 0; j < got.size(); j++) {
      ASSERT_EQ(got[j].size(), want[j].size());
      for (size_t i = 0; i < got[j].size(); i++)
        EXPECT_NEAR(got[j][i], want[j][i], tol) << "[" << j << "][" << i << "]";
    }
  }
};

TEST_F(SensitivityTest, MakeGivesZeroFilledRowsAndFreeIgnoresNull) {
  for (auto [rows, cols] : {std::pair{3, 4}, std::pair{1, 1}, std::pair{2, 0}}) {
    DyDxMatrix m = Integ_make_matrix(rows, cols);
    ASSERT_NE(m, nullptr);
    for (int32_t j = 0; j < rows; j++) {
      ASSERT_NE(m[j], nullptr);
      for (int32_t i = 0; i < cols; i++) EXPECT_EQ(m[j][i], 0.0);
    }
    Integ_free_matrix(m, rows);
  }
  Integ_free_matrix(nullptr, 5);
}

// ydot = k y with y the input: the one entry is k, whatever its sign.
TEST_F(SensitivityTest, DecayRateIsTheDerivativeOfTheRateByTheState) {
  for (double k : {3.0, -0.5}) {
    SCOPED_TRACE(k);
    ASSERT_NE(Start(kModels, "decay"), nullptr);
    SetValue("k", k);
    Solve();
    EXPECT_NEAR(Value("ydot"), 2.0 * k, 1e-12);
    ExpectNear(DyDx({"y"}, {"ydot"}), {{k}}, 1e-12);
    Drop();
  }
}

// dz/dx = A^-1 B, on a system whose solver indices are not its master
// indices; and a second call after an input and a free variable exchange
// their roles gives the derivatives of the new parametrisation.
TEST_F(SensitivityTest,
       LinearModelGivesInverseTimesInputMatrixAndRecountsAfterRoleChange) {
  ASSERT_NE(Start(kModels, "linear"), nullptr);
  Solve();
  ASSERT_LT(MaxResidual(), 1e-10);
  bool reordered = false;
  for (const char *p : {"x1", "x2", "z1", "z2", "z3"}) {
    slv_var_t *v = VarAt(sys_, root_, p);
    reordered = reordered || var_sindex(v) != var_mindex(v);
  }
  EXPECT_TRUE(reordered);

  const std::vector<std::vector<double>> A = {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}};
  const std::vector<std::vector<double>> B = {{1, 0}, {0, 2}, {1, 1}};
  ExpectNear(DyDx({"x1", "x2"}, {"z1", "z2", "z3"}), DenseSolve(A, B), 1e-12);

  // z1 fixed, x1 free: the unknowns (x1, z2, z3) by the inputs (z1, x2).
  // F = A z - B x: dF/d(x1, z2, z3) = [-1 1 0; 0 3 1; -1 1 4],
  // dF/d(z1, x2) = [2 0; 1 -2; 0 -1], and d(x1, z2, z3)/d(z1, x2) =
  // -dF/du^-1 dF/dp.
  var_set_fixed(VarAt(sys_, root_, "x1"), 0);
  var_set_fixed(VarAt(sys_, root_, "z1"), 1);
  Solve();
  ASSERT_LT(MaxResidual(), 1e-10);
  std::vector<std::vector<double>> minus_fp = {{-2, 0}, {-1, 2}, {0, 1}};
  ExpectNear(DyDx({"z1", "x2"}, {"x1", "z2", "z3"}),
             DenseSolve({{-1, 1, 0}, {0, 3, 1}, {-1, 1, 4}}, minus_fp), 1e-12);
  EXPECT_EQ(Sens_count_vars(sys_), 3);
  EXPECT_EQ(Sens_count_rels(sys_), 3);
}

TEST_F(SensitivityTest, RefusesNullSystemAndSystemNeverPresolved) {
  DyDxMatrix m = Integ_make_matrix(1, 1);
  const int32_t in = 0, out = 1;
  int result = -1;
  std::string printed = tlm_test::CaptureMessages(
      [&] { result = SensitivityDyDx(nullptr, m, &in, 1, &out, 1); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(printed, "The solve system does not exist !\n");

  ASSERT_NE(Start(kModels, "decay"), nullptr);
  printed = tlm_test::CaptureMessages(
      [&] { result = SensitivityDyDx(sys_, m, &in, 1, &out, 1); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(printed, "Early termination due to failure in calc Jacobian\n");
  EXPECT_EQ(m[0][0], 0.0);
  Integ_free_matrix(m, 1);
}

}  // namespace
