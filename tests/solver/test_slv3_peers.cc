// The Newton-type block solver on the nonlinear problems of
// models/examples/nl_problems.tlm at their test sizes, each from the
// simulation's starting point with feastol 1e-10 and at most 100
// iterations a block, against known solutions; and every ordering and
// pivoting the parameters allow on the two single-block problems, each
// ending either converged with the known solution or with a bit that says
// why it stopped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "compiler/instance_write.h"
#include "compiler/interp_run.h"
#include "compiler/name.h"
#include "slv3_helpers.h"

namespace {

using slv_test::Slv3Test;
using tlm_test::CaptureMessages;

class Peers : public Slv3Test {
 public:
  void TearDown() override {
    Slv3Test::TearDown();
    tlm_test::SetModelSearchPath();
  }
  // The problem's system with DIZor selected and the peers' settings.
  slv_system_t StartProblem(const char *type, const char *method2 = nullptr) {
    if (!loaded_) {
      EXPECT_EQ(tlm_test::SetModelSearchPath(std::string(TLM_MODELS_DIR) + "/examples"),
                0);
      enum Tlm_LoadResult loaded = LOAD_NOT_OPENED;
      std::string text = CaptureMessages(
          [&] { loaded = Tlm_LoadModelFile("nl_problems.tlm", 1, nullptr, nullptr); });
      EXPECT_EQ(loaded, LOAD_PARSED) << text;
      loaded_ = true;
    }
    root_ = Simulate(type, "default_self");
    if (root_ == nullptr) return nullptr;
    if (method2 != nullptr) {
      Name *name = CreateIdName(AddSymbol(method2), NAME_IS_IDENTIFIER);
      std::string text = CaptureMessages(
          [&] { EXPECT_EQ(RunProc(root_, name, "tst", g_error_stream, 0), -1); });
      DestroyName(name);
    }
    std::string text = CaptureMessages([&] { sys_ = system_build(root_); });
    EXPECT_NE(sys_, nullptr) << text;
    if (sys_ == nullptr) return nullptr;
    EXPECT_EQ(slv_select_solver(sys_, slv_lookup_client("DIZor")), 0);
    slv_parameters_t p;
    slv_get_parameters(sys_, &p);
    p.output_more_important = mif.fp();
    p.output_less_important = lif.fp();
    slv_set_parameters(sys_, &p);
    Set("feastol", "1e-10");
    Set("iterationlimit", "100");
    return sys_;
  }
  // The value of the variable of that name below the root.
  double Var(const std::string &name) {
    if (names_.empty()) {
      for (slv_var_t **v = slv_get_master_var_list(sys_); v != nullptr && *v != nullptr;
           ++v) {
        char *n = WriteInstanceNameString(var_instance(*v), root_);
        names_[n] = *v;
        free(n);
      }
    }
    auto it = names_.find(name);
    EXPECT_NE(it, names_.end()) << name;
    return it == names_.end() ? NAN : var_value(it->second);
  }
  void Drop() {
    names_.clear();
    Slv3Test::Drop();
  }
  // Converged with every equation within 1e-10.
  void ExpectSolved(const std::string &err) {
    uint32_t bits = Bits();
    ASSERT_NE(bits & SLV_STATUS_CONVERGED, 0u) << err << mif.Text();
    EXPECT_NE(bits & SLV_STATUS_OK, 0u);
    EXPECT_LE(MaxResidual(), 1e-10);
  }
  // The outcome rule: converged within feastol, or stopped with a reason.
  bool Outcome(const std::string &label) {
    uint32_t bits = Bits();
    if ((bits & SLV_STATUS_CONVERGED) != 0) {
      EXPECT_LE(MaxResidual(), 1e-10) << label;
      return true;
    }
    EXPECT_EQ(bits & (SLV_STATUS_OK | SLV_STATUS_READY_TO_SOLVE), 0u) << label;
    EXPECT_NE(
        bits & (SLV_STATUS_DIVERGED | SLV_STATUS_INCONSISTENT |
                SLV_STATUS_ITERATION_LIMIT_EXCEEDED | SLV_STATUS_TIME_LIMIT_EXCEEDED),
        0u)
        << label;
    EXPECT_TRUE(AllFinite()) << label;
    return false;
  }

 private:
  std::map<std::string, slv_var_t *> names_;
};

void ExpectBratu(Peers *t) {
  double mx = -1.0;
  for (int i = 1; i <= 50; ++i)
    for (int j = 1; j <= 50; ++j)
      mx =
          std::max(mx, t->Var("u[" + std::to_string(i) + "][" + std::to_string(j) + "]"));
  EXPECT_NEAR(mx, 7.9640631296691955e-01, 1e-9);
  EXPECT_NEAR(t->Var("u[26][26]"), 7.9640631296691933e-01, 1e-9);
}

void ExpectBroyden(Peers *t) {
  EXPECT_NEAR(t->Var("x[1]"), -5.7076119297475125e-01, 1e-9);
  EXPECT_NEAR(t->Var("x[501]"), -7.0710678118654757e-01, 1e-9);
  EXPECT_NEAR(t->Var("x[1000]"), -4.1641230116684158e-01, 1e-9);
}

TEST_F(Peers, Bratu50) {
  ASSERT_NE(StartProblem("bratu_50"), nullptr);
  ExpectSolved(Solve());
  EXPECT_EQ(Status().number_of_blocks, 1);
  ExpectBratu(this);
}

TEST_F(Peers, Broyden1000) {
  ASSERT_NE(StartProblem("broyden_1000"), nullptr);
  ExpectSolved(Solve());
  ExpectBroyden(this);
}

TEST_F(Peers, Chain10000ColdAndWarm) {
  for (const char *start : {static_cast<const char *>(nullptr), "warm_start"}) {
    SCOPED_TRACE(start == nullptr ? "cold" : start);
    ASSERT_NE(StartProblem("chain_10000", start), nullptr);
    ExpectSolved(Solve());
    slv_status_t st = Status();
    EXPECT_EQ(st.number_of_blocks, 10000);
    bool all3 = true;
    for (int k = 0; k < st.number_of_blocks; ++k) all3 = all3 && st.cost[k].size == 3;
    EXPECT_TRUE(all3);
    EXPECT_NEAR(Var("c[10000]"), 6.8696650025349124e-02, 1e-9);
    EXPECT_NEAR(Var("T[10000]"), 1.0276796486604387e+00, 1e-9);
    EXPECT_NEAR(Var("r[10000]"), 9.4908179754525271e-02, 1e-9);
    double sum = 0.0;
    for (int k = 1; k <= 10000; ++k) sum += Var("T[" + std::to_string(k) + "]");
    EXPECT_NEAR(sum / 10000.0, 1.0310625950354018e+00, 1e-9);
    Drop();
  }
}

// A stream whose 50th write raises the halt flag.
struct HaltAfter50 {
  int writes = 0;
  static ssize_t Write(void *cookie, const char *, size_t size) {
    HaltAfter50 *h = static_cast<HaltAfter50 *>(cookie);
    if (++h->writes == 50) g_slv_halt_flag = 1;
    return static_cast<ssize_t>(size);
  }
};

// A halt raised inside the solve stops it, ready to go on; once the flag is
// cleared the solve goes on to the same solution.
TEST_F(Peers, HaltedChainGoesOn) {
  ASSERT_NE(StartProblem("chain_10000"), nullptr);
  HaltAfter50 halt;
  cookie_io_functions_t io = {nullptr, HaltAfter50::Write, nullptr, nullptr};
  FILE *fp = fopencookie(&halt, "w", io);
  ASSERT_NE(fp, nullptr);
  setvbuf(fp, nullptr, _IONBF, 0);
  slv_parameters_t p;
  slv_get_parameters(sys_, &p);
  p.output_less_important = fp;
  slv_set_parameters(sys_, &p);
  Set("showlessimportant", "1");
  std::string err = Solve();
  EXPECT_EQ(g_slv_halt_flag, 1);
  EXPECT_EQ(Bits() & SLV_STATUS_CONVERGED, 0u);
  EXPECT_NE(Bits() & SLV_STATUS_READY_TO_SOLVE, 0u);
  EXPECT_LT(Status().current_block, 10);
  g_slv_halt_flag = 0;
  Set("showlessimportant", "0");
  err = CaptureMessages([&] { slv_solve(sys_); });
  slv_get_parameters(sys_, &p);
  p.output_less_important = lif.fp();
  slv_set_parameters(sys_, &p);
  fclose(fp);
  ExpectSolved(err);
  EXPECT_NEAR(Var("c[10000]"), 6.8696650025349124e-02, 1e-9);
  EXPECT_NEAR(Var("T[10000]"), 1.0276796486604387e+00, 1e-9);
  EXPECT_NEAR(Var("r[10000]"), 9.4908179754525271e-02, 1e-9);
}

TEST_F(Peers, SmallMinpackProblems) {
  ASSERT_NE(StartProblem("powell_badly_scaled"), nullptr);
  ExpectSolved(Solve());
  EXPECT_NEAR(Var("x1"), 1.0981593296998163e-05, 1e-8 * 1.0981593296998163e-05);
  EXPECT_NEAR(Var("x2"), 9.1061467398665332e+00, 1e-8 * 9.1061467398665332e+00);
  Drop();

  ASSERT_NE(StartProblem("brown_10"), nullptr);
  ExpectSolved(Solve());
  for (int j = 1; j <= 10; ++j)
    EXPECT_NEAR(Var("x[" + std::to_string(j) + "]"), 1.0, 1e-9);
  Drop();

  ASSERT_NE(StartProblem("trig_10"), nullptr);
  ExpectSolved(Solve());
}

// Every ordering and pivoting the parameters allow, on the two problems
// that are one block each: converged with the known solution, or stopped
// with a bit that says why; the expected outcome of each row is written as
// the runs give it (the tolerance 0.1 rows stop: Bratu at the iteration
// limit, Broyden diverged on its first iteration).
struct OrderingRow {
  const char *parm, *value;
  bool bratu_converges, broyden_converges;
};
const OrderingRow kReorderRows[] = {
    {"reorder", "SPK1", true, true},
    {"reorder", "TEAR_DROP", true, true},
    {"reorder", "OVER_TEAR", true, true},
};
const OrderingRow kLowPivotToleranceRows[] = {
    {"pivottol", "0.1", false, false},
};
const OrderingRow kMethodRows[] = {
    {"bppivoting", "SPK1/RANKI", true, true},
    {"bppivoting", "SPK1/RANKI+ROW", true, true},
    {"bppivoting", "Fast-SPK1/RANKI", true, true},
    {"bppivoting", "Fast-SPK1/RANKI+ROW", true, true},
    {"bppivoting", "Fastest-SPK1/MR-RANKI", true, true},
    {"bppivoting", "CondQR", true, true},
    {"bppivoting", "CPQR", true, true},
};

template <size_t N>
void RunOrderings(Peers *t, const char *model, const OrderingRow (&rows)[N]) {
  const bool bratu = std::string(model) == "bratu_50";
  for (const OrderingRow &row : rows) {
    const std::string label = std::string(model) + " " + row.parm + " " + row.value;
    SCOPED_TRACE(label);
    ASSERT_NE(t->StartProblem(model), nullptr);
    t->Set(row.parm, row.value);
    std::string err = t->Solve();
    const bool converged = t->Outcome(label);
    EXPECT_EQ(converged, bratu ? row.bratu_converges : row.broyden_converges);
    if (converged && bratu) ExpectBratu(t);
    if (converged && !bratu) ExpectBroyden(t);
    t->Drop();
  }
}

TEST_F(Peers, BratuOrderings) { RunOrderings(this, "bratu_50", kReorderRows); }
TEST_F(Peers, BratuLinearMethods) { RunOrderings(this, "bratu_50", kMethodRows); }
TEST_F(Peers, BratuLowPivotTolerance) {
  RunOrderings(this, "bratu_50", kLowPivotToleranceRows);
}
TEST_F(Peers, BroydenOrderingsAndLinearMethods) {
  RunOrderings(this, "broyden_1000", kReorderRows);
  RunOrderings(this, "broyden_1000", kMethodRows);
  RunOrderings(this, "broyden_1000", kLowPivotToleranceRows);
}

}  // namespace
