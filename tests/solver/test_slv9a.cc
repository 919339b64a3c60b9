// The logical-relation solver DAZez on small logical models: creation and
// its refusals, the parameters, the block iteration with its direct
// solves, several and no solutions, structurally singular systems,
// perturbation mode, repeated presolves, resolve and the refused slots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "builtin_clients.h"
#include "compiler/instance_value.h"
#include "refused_models.h"
#include "solver/slv9a_internal.h"
#include "solver/slv_client.h"
#include "solver/slv_common.h"
#include "solver/slv_conditional.h"
#include "solver/slv_logrel.h"
#include "solver/slv_system.h"
#include "system_helpers.h"

namespace {

// Runs DAZez on tiny logical models whose answers can be worked out by hand. Start loads the
// models, builds the system, selects the solver and points its two outputs at mif_ and lif_; a
// test then sets parameters, presolves, and solves or iterates. Results are read from the status
// bits, the discrete variables, the two files and the captured error stream. Start loads the
// library anew, so a test that loops over models calls SystemTest::TearDown before the next one.
const char kModels[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "MODEL chain;\n"
    "    b[1..20] IS_A boolean_var;\n"
    "    first: b[1] == TRUE;\n"
    "    FOR i IN [2..20] CREATE\n"
    "        link[i]: b[i] == b[i-1];\n"
    "    END FOR;\n"
    "END chain;\n"
    "MODEL pair;\n"
    "    p, q IS_A boolean_var;\n"
    "    l1: p == q;\n"
    "    l2: q == p;\n"
    "END pair;\n"
    "MODEL both;\n"
    "    a IS_A boolean_var;\n"
    "    lboth: a OR NOT(a) == TRUE;\n"
    "END both;\n"
    "MODEL none;\n"
    "    a IS_A boolean_var;\n"
    "    lnone: a == NOT(a);\n"
    "END none;\n"
    "MODEL agree;\n"
    "    a IS_A boolean_var;\n"
    "    l1: a == FALSE;\n"
    "    l2: NOT(a) == TRUE;\n"
    "END agree;\n"
    "MODEL disagree;\n"
    "    a IS_A boolean_var;\n"
    "    l1: a == TRUE;\n"
    "    l2: a == FALSE;\n"
    "END disagree;\n"
    "MODEL level;\n"
    "    x IS_A solver_var;\n"
    "    c IS_A boolean_var;\n"
    "    CONDITIONAL\n"
    "        lev: x >= 1;\n"
    "    END CONDITIONAL;\n"
    "    s: c == SATISFIED(lev, 1e-8);\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    x := 2;\n"
    "END default_self;\n"
    "END level;\n"
    "MODEL fixed_first;\n"
    "    a_fixed, a, b IS_A boolean_var;\n"
    "    l1: a == a_fixed;\n"
    "    l2: b == a;\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    a_fixed := TRUE; a_fixed.fixed := TRUE;\n"
    "END default_self;\n"
    "END fixed_first;\n"
    "MODEL excluded_first;\n"
    "    a, b IS_A boolean_var;\n"
    "    l0: a == FALSE;\n"
    "    l1: a == TRUE;\n"
    "    l2: b == a;\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    l0.included := FALSE;\n"
    "END default_self;\n"
    "END excluded_first;\n";

// A temporary file that the solver writes to and the test reads back.
class OutFile {
 public:
  // A tmpfile has no name to clean up and disappears when it is closed.
  OutFile() : fp_(tmpfile()) {}
  ~OutFile() { fclose(fp_); }
  FILE *fp() const { return fp_; }
  // Everything written since the last Take.
  std::string Take() {
    std::string t = tlm_test::Contents(fp_);
    EXPECT_EQ(ftruncate(fileno(fp_), 0), 0);
    // Truncating does not move the stream's position. Without the rewind the next write would land
    // at the old offset and leave a gap of zero bytes in front of it.
    rewind(fp_);
    return t;
  }

 private:
  FILE *fp_;
};

// Short names for the status bits, which the tests combine into masks so that bits outside a
// test's interest cannot fail it.
constexpr uint32_t kReady = SLV_STATUS_READY_TO_SOLVE;
constexpr uint32_t kOk = SLV_STATUS_OK;
constexpr uint32_t kConverged = SLV_STATUS_CONVERGED;
constexpr uint32_t kInconsistent = SLV_STATUS_INCONSISTENT;
constexpr uint32_t kDiverged = SLV_STATUS_DIVERGED;
constexpr uint32_t kSingular = SLV_STATUS_STRUCT_SINGULAR;

// The fixture keeps one system at a time in sys_, and the helpers below work on that one. The
// solver writes to mif_ and lif_ through borrowed pointers, so both files have to outlive the
// token.
class Slv9aTest : public slv_test::SystemTest {
 public:
  void TearDown() override {
    // The solve hook and the halt flag are globals. They are put back here so that a test that
    // returns early from a failed ASSERT does not pass them on.
    g_slv9a_solve_log_singleton = slv_solve_log_singleton;
    g_slv_halt_flag = 0;
    SystemTest::TearDown();
    slv_release_reused_memory();
  }

  // Simulates the type with its default_self (when it has one), builds the
  // system and selects DAZez with both outputs sent to the test's files.
  slv_system_t Start(const char *type, bool has_method = false) {
    Load(std::string(kModels) + slv_test::kRefusedModels);
    root_ = Simulate(type, has_method ? "default_self" : nullptr);
    if (root_ == nullptr) return nullptr;
    sys_ = Build(root_);
    if (sys_ == nullptr) return nullptr;
    // The text is captured to keep it off the test's output; a failed selection shows in the index
    // and in the null token below.
    std::string messages = tlm_test::CaptureMessages(
        [&] { EXPECT_GE(slv_select_solver(sys_, slv_lookup_client("DAZez")), 0); });
    if (Token() == nullptr) return nullptr;
    // Set after the selection because the streams belong to the token's own parameters.
    Token()->p.output_more_important = mif_.fp();
    Token()->p.output_less_important = lif_.fp();
    return sys_;
  }
  // The cast holds while DAZez is the selected solver, which Start sees to.
  slv9a_system_t Token() {
    return static_cast<slv9a_system_t>(slv_get_client_token(sys_));
  }
  // Writes straight into the token's parameter. It suits integer and boolean parameters, which
  // both keep their value in argi.
  void SetParm(int k, int32_t v) { Token()->parm_array[k]->argi = v; }
  uint32_t Bits() {
    slv_status_t st{};
    slv_get_status(sys_, &st);
    return st.bits;
  }
  // Presolve (what the partition reports on the error stream is kept in
  // presolve_err_).
  void Presolve() {
    presolve_err_ = tlm_test::CaptureMessages([&] { slv_presolve(sys_); });
  }
  // Takes one of the solver calls, such as slv_solve, runs it on the current system and returns
  // what it wrote to the error stream.
  std::string Err(void (*slot)(slv_system_t)) {
    return tlm_test::CaptureMessages([&] { slot(sys_); });
  }
  // The record of the discrete variable of that name (NULL, and the test
  // fails, when there is none).
  slv_dis_t *Dis(const std::string &name) {
    // The list ends with a null entry. The name string is compared first and freed before either
    // way out of the loop body.
    slv_dis_t **dv = slv_get_master_dvar_list(sys_);
    for (int32_t k = 0; dv != nullptr && dv[k] != nullptr; ++k) {
      char *n = dis_name_string(sys_, dv[k]);
      const bool same = name == n;
      free(n);
      if (same) return dv[k];
    }
    ADD_FAILURE() << "no discrete variable " << name;
    return nullptr;
  }
  int Value(const std::string &name) {
    slv_dis_t *d = Dis(name);
    // -1 keeps a missing variable apart from the values 0 and 1.
    return d == nullptr ? -1 : dis_value(d);
  }

  Instance *root_ = nullptr;
  slv_system_t sys_ = nullptr;
  OutFile mif_, lif_;
  std::string presolve_err_;
};

int CountOf(const std::string &text, const std::string &what) {
  int n = 0;
  // The search resumes one character after the last hit, so overlapping occurrences count too:
  // "aa" is found twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// Creation: the two refusals with their texts and statuses, eligibility,
// and unassigned values defaulted to 1.
TEST_F(Slv9aTest, CreateRefusalsAndEligibility) {
  slv_client_t c{};
  ASSERT_EQ(slv9a_register(&c), 0);
  EXPECT_STREQ(c.name, "DAZez");
  std::string text =
      tlm_test::CaptureMessages([&] { EXPECT_EQ(slv9a_register(nullptr), 1); });
  EXPECT_EQ(text, "slv9a_register called with NULL pointer\n");
  struct Case {
    const char *type;
    int32_t status;
    const char *text;
    int32_t eligible;
  };
  const Case cases[] = {
      {"nodis", -2, "DAZez called with no discrete variables.\n", 0},
      {"nologrel", -1, "DAZez called with no logical relations.\n", 0},
      {"chain", 0, "", 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.type);
    Load(std::string(kModels) + slv_test::kRefusedModels);
    Instance *root = Simulate(k.type);
    slv_system_t sys = Build(root);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(c.celigible(sys), k.eligible);
    // Any number that is not a valid outcome would do. On entry it stands for the client's index,
    // which create stores in p.whose; on return it holds the status.
    int32_t status = 7;
    SlvClientToken t = nullptr;
    text = tlm_test::CaptureMessages([&] { t = c.ccreate(sys, &status); });
    EXPECT_EQ(status, k.status);
    EXPECT_EQ(text, k.text);
    // The token is null exactly when the status is not zero.
    EXPECT_EQ(t == nullptr, k.status != 0);
    if (t != nullptr) {
      slv9a_system_t s = static_cast<slv9a_system_t>(t);
      EXPECT_EQ(s->p.whose, 7);
      // The model assigns no values, so a 1 in each variable comes from create.
      for (int32_t i = 0; s->dvlist[i] != nullptr; ++i)
        EXPECT_EQ(dis_value(s->dvlist[i]), 1);
      // The ready bit is absent, since a fresh token has not been presolved.
      EXPECT_EQ(s->s.bits, kOk | SLV_STATUS_CALC_OK);
      // The token was made through the record and not by selecting a solver, so the test has to
      // destroy it itself, and does so while the system still exists.
      EXPECT_EQ(c.cdestroy(sys, t), 0);
    }
    SystemTest::TearDown();
  }
}

// The six parameters as the defaults give them.
TEST(Slv9aParameters, Defaults) {
  slv_parameters_t p{};
  ASSERT_EQ(slv_get_default_parameters(slv_lookup_client("DAZez"), &p), 1);
  struct Row {
    const char *name, *label;
    int32_t kind, value, lower, upper, page;
  };
  // The order of the rows is the order of the table. Both kinds used here keep value and bounds in
  // argi, so one set of integer checks serves for all six.
  const Row rows[] = {
      {"showmoreimportant", "showmoreimportant", bool_parm, 1, 0, 1, -1},
      {"showlessimportant", "detailed solving info", bool_parm, 0, 0, 1, 2},
      {"autoresolve", "auto-resolve", bool_parm, 1, 0, 1, 2},
      {"timelimit", "time limit (CPU sec/block)", int_parm, 1500, 1, 20000, 1},
      {"iterationlimit", "max iterations/block", int_parm, 30, 1, 20000, 1},
      {"perturbboundaries", "perturb boundaries", bool_parm, 0, 0, 1, -1},
  };
  ASSERT_EQ(p.num_parms, 6);
  EXPECT_EQ(p.parm_capacity, 6);
  for (int k = 0; k < 6; ++k) {
    const slv_parameter &q = p.parms[k];
    SCOPED_TRACE(rows[k].name);
    EXPECT_STREQ(q.name, rows[k].name);
    EXPECT_STREQ(q.interface_label, rows[k].label);
    // For this solver the label and the description are the same text, so one column checks both.
    EXPECT_STREQ(q.description, rows[k].label);
    EXPECT_EQ(q.type, rows[k].kind);
    EXPECT_EQ(q.info.argi, rows[k].value);
    EXPECT_EQ(q.lower.argi, rows[k].lower);
    EXPECT_EQ(q.upper.argi, rows[k].upper);
    EXPECT_EQ(q.display, rows[k].page);
  }
  slv_destroy_parms(&p);
}

// The chain converges through the solve, one singleton block per relation;
// detailed output names every block and prints no iteration lines.
TEST_F(Slv9aTest, ChainConverges) {
  // The model has one relation per variable: b[1] is set to TRUE and each link copies its
  // predecessor, so the blocks have to be solved in order from b[1] to b[20].
  ASSERT_NE(Start("chain"), nullptr);
  SetParm(SLV9A_SHOW_LESS_IMPORTANT, 1);
  Presolve();
  slv_status_t st{};
  slv_get_status(sys_, &st);
  EXPECT_EQ(st.number_of_blocks, 20);
  // One cost record more than there are blocks: 20 + 1.
  EXPECT_EQ(st.costsize, 21);
  EXPECT_EQ(st.bits & (kReady | kOk), kReady | kOk);
  EXPECT_EQ(Err(slv_solve), "");
  slv_get_status(sys_, &st);
  EXPECT_EQ(st.bits & (kReady | kOk | kConverged), kOk | kConverged);
  // A block of one relation takes a single iteration, so 20 blocks give 20.
  EXPECT_EQ(st.iteration, 20);
  for (int i = 1; i <= 20; ++i) {
    std::string b = "b[" + std::to_string(i) + "]";
    EXPECT_EQ(Value(b), 1) << b;
    // The result must also reach the model's instance and not stay in the solver's record alone.
    EXPECT_EQ(GetBooleanAtomValue(dis_instance(Dis(b))), 1) << b;
  }
  for (int k = 0; k < 20; ++k) EXPECT_EQ(st.cost[k].size, 1);
  std::string out = lif_.Take();
  EXPECT_EQ(CountOf(out, "Current block number"), 20);
  EXPECT_EQ(CountOf(out, "Singleton relation"), 20);
  EXPECT_EQ(CountOf(out, "Directly solved.\n"), 20);
  EXPECT_EQ(CountOf(out, "Iteration"), 0);
  EXPECT_EQ(CountOf(out, "Elapsed time"), 0);
  // The 453 characters are the whole report of block 0 (234) and that of block 1 up to its
  // "Directly solved." line (219). A change to the expected text has to change the length as well.
  EXPECT_EQ(out.substr(0, 453),
            "\nCurrent block number                     ---> 0 in [0..19]\n"
            "Current block size                       ---> 1\n"
            "Singleton relation                       ---> (0)first\n"
            "Singleton variable                       ---> (0)b[1]\n"
            "Directly solved.\n"
            "\nCurrent block number                     ---> 1 in [0..19]\n"
            "Current block size                       ---> 1\n"
            "Singleton relation                       ---> (1)link[2]\n"
            "Singleton variable                       ---> (1)b[2]\n");
  // The important output stays empty when no block gives trouble, even though it is switched on by
  // default.
  EXPECT_EQ(mif_.Take(), "");
}

// One case of a small model solved to its end: the status bits, the value
// and what each output shows.
struct SolveCase {
  const char *type;
  uint32_t bits;  // of ready, ok, converged, inconsistent, diverged, singular
  int value;      // of a, or -1 when not looked at
  const char *mif;
  const char *lif_tail;  // the end of the detailed output
};

// In "both", either value of a satisfies the relation; in "none", neither does. The other two have
// two relations for one variable, so one is left unassigned and is checked afterwards: with a = 0
// from l1, NOT(a) == TRUE holds in "agree", while in "disagree" no value satisfies both.
TEST_F(Slv9aTest, SmallModelsSolved) {
  const SolveCase cases[] = {
      {"both", kInconsistent, -1,
       "Multiple solution exists for the discrete variable:\na\n"
       "when solving the logical relation:\nlboth\n",
       "Directly solved.\n"},
      {"none", kInconsistent, -1,
       "No solution exists for the discrete variable:\na\n"
       "when solving the logical relation:\nlnone\n",
       "---> (0)a\n"},
      {"agree", kConverged | kSingular, 0, "",
       "\nUnassigned logrels ok. You lucked out.\n"
       "------------------------------------------------------------\n"},
      {"disagree", kInconsistent | kSingular, -1, "",
       "\nProblem inconsistent:  Unassigned logrels not satisfied.\n"
       "------------------------------------------------------------\n"},
  };
  for (const SolveCase &k : cases) {
    SCOPED_TRACE(k.type);
    ASSERT_NE(Start(k.type), nullptr);
    SetParm(SLV9A_SHOW_LESS_IMPORTANT, 1);
    Presolve();
    EXPECT_EQ(Err(slv_solve), "");
    const uint32_t shown =
        kReady | kOk | kConverged | kInconsistent | kDiverged | kSingular;
    // The converged case "agree" has no ok bit: a singular structure withholds it even when the
    // leftover relation is satisfied.
    EXPECT_EQ(Bits() & shown, k.bits);
    if (k.value >= 0) {
      EXPECT_EQ(Value("a"), k.value);
    }
    std::string mif = mif_.Take();
    // Compares the end of the output with the expected text. The min keeps the subtraction from
    // wrapping round when the output is shorter, in which case all of it is compared.
    EXPECT_EQ(mif.substr(mif.size() - std::min(mif.size(), strlen(k.mif))), k.mif) << mif;
    std::string lif = lif_.Take();
    EXPECT_EQ(lif.substr(lif.size() - std::min(lif.size(), strlen(k.lif_tail))),
              k.lif_tail)
        << lif;
    // Ends this system here so that the next Start finds an empty library; the fixture's own
    // TearDown runs once, after the loop.
    SystemTest::TearDown();
    slv_release_reused_memory();
  }
}

// A first block of two logical relations stops the solver at once.
TEST_F(Slv9aTest, BlockOfTwoRelationsStops) {
  // Each relation needs the other's variable, so p and q cannot be put in sequence and form one
  // block of size 2, which the direct solve of single relations does not cover.
  ASSERT_NE(Start("pair"), nullptr);
  Presolve();
  EXPECT_EQ(Bits() & kReady, kReady);
  EXPECT_EQ(Err(slv_iterate), "");
  slv_status_t st{};
  slv_get_status(sys_, &st);
  EXPECT_EQ(st.current_block, 0);
  EXPECT_EQ(st.block_current_size, 2);
  // Ready is gone as well as ok, and this is what makes the next iterate refuse.
  EXPECT_EQ(st.bits & (kReady | kOk | kConverged), 0u);
  EXPECT_EQ(Err(slv_iterate),
            "ERROR:  (slv9a) slv9a_iterate\n        Not ready to solve.\n");
  // Unlike iterate, solve on a system that is not ready returns without a message.
  EXPECT_EQ(Err(slv_solve), "");
}

// A direct solve that reports bad input, or a result it never gives: the
// lines of the report, diverged, and the solve loop ends.
TEST_F(Slv9aTest, BadInputAndUnexpectedResultDiverge) {
  // Takes the place of the direct solve of one relation. The lambdas capture nothing, so they
  // convert to this pointer type.
  struct Case {
    int32_t (*solve)(slv_system_t, slv_logrel_t *, slv_dis_t *, FILE *, int, gl_list_t);
    int detailed;
    const char *lif_tail;
  };
  // The first two rows return 0, the answer for bad input, with and without detailed output, which
  // adds one line to the report. The third returns 5, a result the solver does not know.
  const Case cases[] = {
      {[](slv_system_t, slv_logrel_t *, slv_dis_t *, FILE *, int, gl_list_t) {
         return 0;
       },
       1,
       "Unable to directly solve a logical relation.\nBad discrete variable or logrel\n"},
      {[](slv_system_t, slv_logrel_t *, slv_dis_t *, FILE *, int, gl_list_t) {
         return 0;
       },
       0, "Bad discrete variable or logrel\n"},
      {[](slv_system_t, slv_logrel_t *, slv_dis_t *, FILE *, int, gl_list_t) {
         return 5;
       },
       0, ""},
  };
  for (const Case &k : cases) {
    ASSERT_NE(Start("chain"), nullptr);
    SetParm(SLV9A_SHOW_LESS_IMPORTANT, k.detailed);
    g_slv9a_solve_log_singleton = k.solve;
    Presolve();
    EXPECT_EQ(Err(slv_solve), "");
    slv_status_t st{};
    slv_get_status(sys_, &st);
    EXPECT_EQ(st.bits & (kReady | kDiverged | kConverged | kOk), kDiverged);
    // One attempt on block 0 and no more: diverging clears ready, which ends the solve loop.
    EXPECT_EQ(st.iteration, 1);
    EXPECT_EQ(st.current_block, 0);
    std::string lif = lif_.Take();
    EXPECT_EQ(lif.substr(lif.size() - std::min(lif.size(), strlen(k.lif_tail))),
              k.lif_tail);
    // The call below names the base's TearDown and so bypasses the override that would restore the
    // hook.
    g_slv9a_solve_log_singleton = slv_solve_log_singleton;
    SystemTest::TearDown();
    slv_release_reused_memory();
  }
}

// Perturbation mode needs the parameter and a marked boundary.
TEST_F(Slv9aTest, PerturbationMode) {
  // The chain has no CONDITIONAL part and hence no boundary, so asking for perturbation stops the
  // solver at the first iteration.
  ASSERT_NE(Start("chain"), nullptr);
  SetParm(SLV9A_PERTURB_BOUNDARIES, 1);
  Presolve();
  EXPECT_EQ(Err(slv_iterate), "");
  EXPECT_EQ(
      lif_.Take(),
      "No boundaries in the problem. The solver cannot\nwork in perturbation mode \n");
  EXPECT_EQ(Bits() & kReady, 0u);
  SystemTest::TearDown();

  struct Case {
    int perturb;
    bool mark;
    int value;
  };
  // With x = 2 the condition x >= 1 holds and c is 1. The value turns to 0 in the last row alone,
  // where the parameter is on and the boundary is marked.
  const Case cases[] = {{0, false, 1}, {1, false, 1}, {0, true, 1}, {1, true, 0}};
  for (const Case &k : cases) {
    // Packs the row into one number for the trace: perturb 1 with a mark gives 11.
    SCOPED_TRACE(k.perturb * 10 + k.mark);
    ASSERT_NE(Start("level", true), nullptr);
    slv_bnd_t **bnds = slv_get_solvers_bnd_list(sys_);
    ASSERT_NE(bnds, nullptr);
    ASSERT_NE(bnds[0], nullptr);
    // The mark goes on the boundary record itself and has to be there before the solve evaluates
    // SATISFIED.
    bnd_set_flagbit(bnds[0], BND_PERTURB, k.mark);
    SetParm(SLV9A_PERTURB_BOUNDARIES, k.perturb);
    Presolve();
    EXPECT_EQ(Err(slv_solve), "");
    EXPECT_EQ(Bits() & (kConverged | kReady), kConverged);
    EXPECT_EQ(Value("c"), k.value);
    EXPECT_EQ(lif_.Take(), "");
    SystemTest::TearDown();
    slv_release_reused_memory();
  }
}

// A presolve after another without a change in the lists keeps the set-up:
// the reordering marks of the cost records survive. A fixed variable at the
// head of the list is no change.
TEST_F(Slv9aTest, SecondPresolveKeepsTheSetUp) {
  for (const char *type : {"chain", "fixed_first", "excluded_first"}) {
    SCOPED_TRACE(type);
    const bool chain = strcmp(type, "chain") == 0;
    // The chain has no default_self to run; the other two need theirs to fix a_fixed or to exclude
    // l0.
    ASSERT_NE(Start(type, !chain), nullptr);
    if (strcmp(type, "fixed_first") == 0) {
      // the fixed variable stands before a used one
      ASSERT_LT(dis_sindex(Dis("a_fixed")), dis_sindex(Dis("b")));
    }
    if (strcmp(type, "excluded_first") == 0) {
      // the excluded relation stands before a used one
      ASSERT_LT(logrel_sindex(slv_test::LogrelAt(sys_, root_, "l0")),
                logrel_sindex(slv_test::LogrelAt(sys_, root_, "l2")));
    }
    Presolve();
    slv9a_system_t s = Token();
    mtx_matrix_t mtx = s->mtx;
    mtx_region_t *blocks = slv_get_solvers_log_blocks(sys_)->block;
    const int32_t costsize = s->s.costsize;
    // A mark of the test's own. Cost records that were built anew would not carry it, so finding
    // it later shows that they were kept.
    for (int32_t k = 0; k < costsize; ++k) s->s.cost[k].reorder_method = 3;
    // Solving in between gives the second presolve iteration counts and a converged bit to clear.
    EXPECT_EQ(Err(slv_solve), "");
    Presolve();
    // The same matrix and the same block array as before mean that the partition was not done
    // again.
    EXPECT_EQ(s->mtx, mtx);
    EXPECT_EQ(slv_get_solvers_log_blocks(sys_)->block, blocks);
    ASSERT_EQ(s->s.costsize, costsize);
    for (int32_t k = 0; k < costsize; ++k) {
      EXPECT_EQ(s->s.cost[k].reorder_method, 3);
      // The counters start from zero although the records that hold them are kept.
      EXPECT_EQ(s->s.cost[k].iterations, 0);
    }
    EXPECT_EQ(s->s.bits & (kReady | kConverged), kReady);
    EXPECT_EQ(Err(slv_solve), "");
    EXPECT_EQ(Bits() & kConverged, kConverged);
    // The last variable of each model. In "fixed_first" TRUE passes from a_fixed through a to b;
    // in "excluded_first" l0 is out, so a follows l1 and b follows a.
    EXPECT_EQ(Value(chain ? "b[20]" : "b"), 1);
    SystemTest::TearDown();
    slv_release_reused_memory();
  }
}

// Resolve starts again on the kept structure; the halt flag stops the solve
// before it iterates.
TEST_F(Slv9aTest, ResolveAndHalt) {
  ASSERT_NE(Start("chain"), nullptr);
  Presolve();
  EXPECT_EQ(Err(slv_solve), "");
  EXPECT_EQ(Bits() & kConverged, kConverged);
  // No presolve comes between: resolve alone takes a converged system back to ready, with no
  // current block and no iterations.
  EXPECT_EQ(Err(slv_resolve), "");
  slv_status_t st{};
  slv_get_status(sys_, &st);
  EXPECT_EQ(st.bits & (kReady | kConverged), kReady);
  EXPECT_EQ(st.current_block, -1);
  EXPECT_EQ(st.iteration, 0);
  g_slv_halt_flag = 1;
  EXPECT_EQ(Err(slv_solve), "");
  slv_get_status(sys_, &st);
  // The solve returned with the status as resolve left it, so no block had been entered.
  EXPECT_EQ(st.iteration, 0);
  EXPECT_EQ(st.current_block, -1);
  // The flag is not cleared by the solver's return. Once it is down, the same system solves to the
  // end without another presolve.
  g_slv_halt_flag = 0;
  EXPECT_EQ(Err(slv_solve), "");
  EXPECT_EQ(Bits() & kConverged, kConverged);
}

// The slots that refuse, and the token check's three texts.
TEST_F(Slv9aTest, RefusedSlotsAndBadTokens) {
  ASSERT_NE(Start("chain"), nullptr);
  std::string text = tlm_test::CaptureMessages([&] {
    EXPECT_EQ(slv_get_linsol_sys(sys_), nullptr);
    EXPECT_EQ(slv_get_linsolqr_sys(sys_), nullptr);
    // Level 0 asks for nothing and prints nothing, so the expected text holds two messages; level
    // 1 below brings the refusal.
    slv_dump_internals(sys_, 0);
  });
  EXPECT_EQ(
      text,
      "ERROR:  (slv9a) slv9a_get_linsol_sys\n         slv9a has no linsol sys\n"
      "ERROR:  (slv9a) slv9a_get_linsolqr_sys\n         slv9a has no linsolqr sys\n");
  text = tlm_test::CaptureMessages([&] { slv_dump_internals(sys_, 1); });
  EXPECT_EQ(text,
            "ERROR:  (slv9a) slv9a_dump_internals\n"
            "         slv9a does not dump its internals.\n");
  Presolve();
  // Checked after the presolve, which sets up the matrix that the token hands out.
  EXPECT_EQ(slv_get_sys_mtx(sys_), Token()->mtx);

  slv_client_t c{};
  ASSERT_EQ(slv9a_register(&c), 0);
  // A record that no create made. Its integrity field alone decides what the token check answers.
  struct slv9a_system_structure fake {};
  struct Case {
    SlvClientToken token;
    uint32_t integrity;
    const char *line;
  };
  // The null token is caught before the integrity is read, so its 0 does not matter. The last
  // number is neither the live nor the destroyed mark.
  const Case cases[] = {
      {nullptr, 0, "        NULL system handle.\n"},
      {&fake, SLV9A_DESTROYED, "        System was recently destroyed.\n"},
      {&fake, 0x12345678u, "        System reused or never allocated.\n"},
  };
  for (const Case &k : cases) {
    fake.integrity = k.integrity;
    const std::string check = std::string("ERROR:  (slv9a) check_system\n") + k.line;
    slv_status_t st{};
    slv_parameters_t p{};
    text = tlm_test::CaptureMessages([&] { c.getstatus(sys_, k.token, &st); });
    EXPECT_EQ(text, check);
    text = tlm_test::CaptureMessages([&] {
      c.presolve(sys_, k.token);
      c.iterate(sys_, k.token);
      c.resolve(sys_, k.token);
      c.solve(sys_, k.token);
      c.getparam(sys_, k.token, &p);
      c.dumpinternals(sys_, k.token, 1);
      EXPECT_EQ(c.get_sys_mtx(sys_, k.token), nullptr);
    });
    std::string seven;
    for (int i = 0; i < 7; ++i) seven += check;
    EXPECT_EQ(text, seven);
    // A refused getparam leaves the caller's record as it was, here all zero.
    EXPECT_EQ(p.parms, nullptr);
    int32_t r = 0;
    text = tlm_test::CaptureMessages([&] { r = c.cdestroy(sys_, k.token); });
    EXPECT_EQ(r, 1);
    // Destroying a null token is refused without a message, whereas a bad one gets the text of the
    // check; both answer 1.
    EXPECT_EQ(text, k.token == nullptr ? "" : check);
  }
}

}  // namespace
