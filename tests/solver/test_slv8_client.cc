// The optimiser client CONOPT against a scripted optimiser: the scripted
// bridge library hands the registered callbacks to a script written here,
// which plays the optimiser's side of a run. Parameters, refusals and
// eligibility; the sizes, options and structure handed out; function and
// derivative values; the outcome of a run; the starting point of a second
// run; the texts of every callback; presolve, resolve and the small slots.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "slv3_helpers.h"
#include "solver/slv8.h"
#include "solver/slv8_internal.h"
#include "tests/solver/scripted_nlpshim.h"

namespace {

using slv_test::Slv3Test;
using tlm_test::CaptureMessages;

// In "scripted", c4 is excluded, which leaves three relations and the objective: 4 rows over 6
// columns, with 2 + 3 + 2 + 3 = 10 entries. The bounds of 2.0e20 and -1.0e25 and the coefficients
// of 5.0e8 lie beyond the limits so that clipping shows. In "failing", x = -1 makes ln(x)
// undefined in both the relation and the objective.
const char kModels[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    // u lies in an excluded relation only: a column without entries
    "MODEL scripted;\n"
    "    x, y, z, v, w, u IS_A solver_var;\n"
    "    c1: x + 2 * y = 3;\n"
    "    c2: x * y - z = 0;\n"
    "    c3: 5.0e8 * v - 5.0e8 * w = 1;\n"
    "    c4: u = 1;\n"
    "    f: MINIMIZE 3 * x^2 + y + z;\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    x := 1; y := 1; z := 1; v := 0; w := 0; u := 2;\n"
    "    x.nominal := 2; x.upper_bound := 2.0e20;\n"
    "    y.lower_bound := -1.0e25;\n"
    "    c4.included := FALSE;\n"
    "END default_self;\n"
    "END scripted;\n"
    "MODEL no_objective;\n"
    "    x, y IS_A solver_var;\n"
    "    c1: x + y = 1;\n"
    "    c2: x - y = 0;\n"
    "END no_objective;\n"
    "MODEL with_inequality;\n"
    "    x, y IS_A solver_var;\n"
    "    c1: x + y = 1;\n"
    "    g: x <= 4;\n"
    "    f: MINIMIZE x;\n"
    "END with_inequality;\n"
    "MODEL with_excluded_inequality;\n"
    "    x, y IS_A solver_var;\n"
    "    c1: x + y = 1;\n"
    "    g: x <= 4;\n"
    "    f: MINIMIZE x;\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    g.included := FALSE;\n"
    "END default_self;\n"
    "END with_excluded_inequality;\n"
    "MODEL failing;\n"
    "    x, y IS_A solver_var;\n"
    "    c1: y = ln(x);\n"
    "    f: MINIMIZE ln(x) + y;\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    x := -1; y := 0;\n"
    "END default_self;\n"
    "END failing;\n";

// The script the scripted library runs in place of an optimiser.
std::function<int(const nlpshim_fn *, void *)> g_script;
// The library takes a plain function pointer, which a capturing lambda cannot become, so this
// function passes the call on to g_script. With no script set, the run ends at once with 0 and no
// callback is called.
int RunScript(const nlpshim_fn *table, void *usr) {
  return g_script ? g_script(table, usr) : 0;
}

// The optimiser's side of one run: calls of the registered numbers.
struct Optimiser {
  // The table is indexed by registered number, not by position in the registration order, and usr
  // has to be passed back with each call.
  const nlpshim_fn *t;
  void *usr;
  template <typename F>
  F fn(int number) const {
    // The cast is unchecked: the function type named by the caller must be the one that belongs to
    // the number, or the call is undefined.
    return reinterpret_cast<F>(t[number]);
  }
  void Sizes(int *ints, double *doubles) const {
    fn<nlpshim_sizes_fn>(NLPSHIM_SIZES)(nullptr, ints, nullptr, doubles, usr);
  }
  // The sizes: n, m, nz.
  void Sizes(int *n, int *m, int *nz) const {
    // Zeroed first, because the callback does not fill each element of the two arrays.
    int ints[NLPSHIM_SIZE_INTS] = {};
    double doubles[NLPSHIM_SIZE_DOUBLES] = {};
    Sizes(ints, doubles);
    *n = ints[0];
    *m = ints[1];
    *nz = ints[2];
  }
  std::string Option(double *r, int *i) const {
    // The name comes back padded with blanks to its full length and is not relied on to end in a
    // null, so the string is built with an explicit length.
    char name[NLPSHIM_NAME_LENGTH];
    fn<nlpshim_options_fn>(NLPSHIM_OPTIONS)(name, r, i, nullptr, usr);
    return std::string(name, NLPSHIM_NAME_LENGTH);
  }
  // Takes plain values and passes the addresses of its own copies, since the callback expects
  // pointers as the optimiser would give them.
  int Status(int c1, int c2, int it, double obj) const {
    return fn<nlpshim_status_fn>(NLPSHIM_STATUS)(&c1, &c2, &it, &obj, usr);
  }
  // The length told to the callback is that of x, so st must have at least as many elements. Both
  // are copies, because the callback takes pointers it could write through.
  void Solution(std::vector<double> x, std::vector<int> st) const {
    int n = static_cast<int>(x.size());
    fn<nlpshim_solution_fn>(NLPSHIM_SOLUTION)(x.data(), nullptr, st.data(), nullptr,
                                              nullptr, nullptr, nullptr, nullptr, &n,
                                              nullptr, usr);
  }
  // Row numbers start at 1. As the tests use it, mode 1 asks for the value, 2 for the derivatives
  // and 3 for both; a new_point of 1 has x written into the model first. The derivative vector
  // must have one element per column.
  int Function(std::vector<double> &x, int row, int mode, int new_point, double *value,
               std::vector<double> *deriv, int *errors) const {
    return fn<nlpshim_function_fn>(NLPSHIM_FUNCTION)(x.data(), value, deriv->data(), &row,
                                                     nullptr, &mode, errors, &new_point,
                                                     nullptr, nullptr, usr);
  }
};

// What a structure call handed out.
struct Structure {
  std::vector<double> lower, start, upper, row_value, jac;
  std::vector<int> hint, row_type, column_start, row_number, nonlinear;
  int result = -1;
  // The three counts must be those the sizes callback gave in the same run, since they size each
  // array. Integers start at -1, which makes an element that was not written stand out from a
  // genuine 0.
  void Call(const Optimiser &o, int n, int m, int nz) {
    lower.assign(n, 0);
    start.assign(n, 0);
    upper.assign(n, 0);
    hint.assign(n, -1);
    row_type.assign(m, -1);
    row_value.assign(m, 0);
    // One element more than there are columns: the last one marks the end of the last column's
    // entries.
    column_start.assign(n + 1, -1);
    row_number.assign(nz, -1);
    jac.assign(nz, 0);
    nonlinear.assign(nz, -1);
    int rows = m, starts = n + 1, nonzeros = nz;
    result = o.fn<nlpshim_structure_fn>(NLPSHIM_STRUCTURE)(
        lower.data(), start.data(), upper.data(), hint.data(), row_type.data(), nullptr,
        row_value.data(), nullptr, column_start.data(), row_number.data(), jac.data(),
        nonlinear.data(), nullptr, &rows, &starts, &nonzeros, o.usr);
  }
  // The Jacobian value at (row, column), both 1-based; NaN when absent.
  double At(int row, int column) const {
    // The starts count from 1 and the vectors from 0, hence the two subtractions. If column 1
    // starts at 1 and column 2 at 4, column 1 owns the elements 0, 1 and 2. Equal starts mean an
    // empty column and no pass through the loop.
    for (int k = column_start[column - 1] - 1; k < column_start[column] - 1; ++k)
      if (row_number[k] == row) return jac[k];
    // NaN equals nothing, itself included, so a test that expects a value at an absent entry fails
    // instead of reading a zero.
    return std::nan("");
  }
};

// Runs the real client against g_script. A test calls Begin, sets g_script, then presolves and
// iterates; the client starts the library, the library calls RunScript, and the script calls the
// client's callbacks back from inside that iterate.
class Slv8Client : public Slv3Test {
 public:
  static void SetUpTestSuite() {
    // RTLD_NOLOAD gives a handle only when the library is already in the process, so this finds
    // the copy the client is bound to and does not bring in another. If nothing has bound it yet,
    // the suite stops here.
    void *h = dlopen(TLM_SCRIPTED_NLPSHIM, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    set_run_ = reinterpret_cast<scripted_set_run_fn>(dlsym(h, "scripted_set_run"));
    ASSERT_NE(set_run_, nullptr);
    set_run_(RunScript);
    // Gives back just the reference taken above. The library stays loaded through the earlier one,
    // which keeps set_run_ valid.
    dlclose(h);
  }
  static void TearDownTestSuite() {
    if (set_run_ != nullptr) set_run_(nullptr);
  }
  void TearDown() override {
    // The script usually holds references to the test's local variables, which are gone by now, so
    // it is cleared before anything else is torn down.
    g_script = nullptr;
    Slv3Test::TearDown();
  }
  // The model's system with CONOPT selected and both outputs in memory.
  slv_system_t Begin(const char *type) {
    // Dropping the previous system lets a test call Begin again in a loop or for a second model. A
    // null result means that the model could not be started.
    if (sys_ != nullptr) Drop();
    if (Start(kModels, type) == nullptr) return nullptr;
    const int32_t conopt = slv_lookup_client("CONOPT");
    EXPECT_GE(conopt, 0);
    std::string text;
    text = CaptureMessages([&] { EXPECT_EQ(slv_select_solver(sys_, conopt), conopt); });
    slv_parameters_t p;
    slv_get_parameters(sys_, &p);
    // Sends the client's two output streams to memory, where a test reads them with Take. The
    // whole parameter record is fetched first, so that writing it back leaves the other settings
    // as they were.
    p.output_more_important = mif.fp();
    p.output_less_important = lif.fp();
    slv_set_parameters(sys_, &p);
    return sys_;
  }
  // Opens the client's own state to the tests. The token belongs to the system, so it must be
  // fetched again after each Begin.
  slv8_system_t Token8() const {
    return static_cast<slv8_system_t>(slv_get_client_token(sys_));
  }
  // The call on standard output and the error stream.
  template <typename Fn>
  void Run(Fn fn, std::string *out, std::string *err) {
    // Two captures are nested: standard output on the outside and the error stream within, so the
    // tests can check which of the two a text went to.
    testing::internal::CaptureStdout();
    *err = CaptureMessages(fn);
    *out = testing::internal::GetCapturedStdout();
  }
  std::string Presolve() {
    return CaptureMessages([&] { slv_presolve(sys_); });
  }
  static scripted_set_run_fn set_run_;
};
scripted_set_run_fn Slv8Client::set_run_ = nullptr;

// The 33 parameters against their table.
TEST_F(Slv8Client, DefaultParameters) {
  ASSERT_NE(Begin("scripted"), nullptr);
  struct Row {
    const char *name;
    int kind;
    const char *label, *description;
    // One type holds the numbers of each kind; the integer and boolean rows are cast back before
    // they are compared. For the character parameters the last number is the count of choices.
    double value, lower, upper;  // int, bool and real; char: 0, 0, choices
  };
  // The order matters: row k is compared with parms[k], and constants such as SLV8_SCALEOPT index
  // the same array. A null description means that the label serves as the description too.
  const Row rows[] = {
      {"infinity", real_parm, "RTMAXV", "Internal value of infinity", 1e21, 10, 1e301},
      {"maxjac", real_parm, "RTMAXJ", "Maximum Jacobian Element", 2e8, 10, 1e301},
      {"hessian_ub", real_parm, "RTMXJ2", "upper bound on 2nd derivatives", 1e4, 0,
       1e301},
      {"maxfeastol", real_parm, "RTNWMA",
       "max residual considered feasible (may be scaled)", 1e-3, 1e-13, 1e11},
      {"minfeastol", real_parm, "RTNWMI",
       "residuals below this always considered feasible", 4e-10, 1e-20, 1e11},
      {"oneDsearch", real_parm, "RTONED", "accuracy of one dimensional search", 0.2, 0.1,
       0.7},
      {"stepmult", real_parm, "RVSTLM", "steplength multiplier", 4, 0, 1e301},
      {"objtol", real_parm, "RTOBJR", "relative objective tolerance", 3e-13, 0, 1},
      {"pivottol", real_parm, "RTPIVA", "absolute pivot tolerance", 1e-7, 1e-15, 1},
      {"pivtolrel", real_parm, "RTPIVR", "relative pivot tolerance", 0.05, 0, 1},
      {"opttol", real_parm, "RTREDG", "optimality tolerance", 2e-5, 0, 1e301},
      {"log_freq", int_parm, "LFILOG", "Log Frequency", 10, 1, 20000},
      {"iterationlimit", int_parm, "LFITER", "maximum number of iterations", 1000, 1,
       20000},
      {"slowproglim", int_parm, "LFNICR", "limit for slow progress", 5, 1, 20000},
      {"maxhessdim", int_parm, "LFNICR", "maximum Hessian dimension", 500, 1, 20000},
      {"supbasiclim", int_parm, "LFMXNS", "limit on new superbasics", 5, 0, 20000},
      {"errlim", int_parm, "max # func errs", "limit on function evaluation errors", 500,
       0, 20000},
      {"scaleopt", char_parm, "scaling option", "scaling option", 0, 0, 3},
      {"lifds", bool_parm, "show singletons details", nullptr, 0, 0, 1},
      {"safe_calc", bool_parm, "safe calculations", nullptr, 1, 0, 1},
      {"toosmall", real_parm, "default for zero nominal", nullptr, 1e-8, 1e-12, 1},
      {"upwts", int_parm, "Row scaling update frequency", nullptr, 1, 0, 20000},
      {"upnom", int_parm, "Column scaling update frequency", nullptr, 1000, 0, 20000},
      {"cncols", bool_parm, "Check poorly scaled columns", nullptr, 0, 0, 1},
      {"cnlow", real_parm, "smallest allowable column norm", nullptr, 0.01, 0, 1e11},
      {"cnhigh", real_parm, "largest allowable column norm", nullptr, 100, 0, 1e11},
      {"upjac", int_parm, "Jacobian update frequency", nullptr, 1, 0, 20000},
      {"itscalelim", int_parm, "Iteration lim for iterative scale", nullptr, 10, 0,
       20000},
      {"itscaletol", real_parm, "Iterative scaling tolerance", nullptr, 0.99999, 0, 1},
      {"reorder", char_parm, "reorder method", nullptr, 0, 0, 3},
      {"cutoff", int_parm, "block size cutoff (MODEL-based)", nullptr, 200, 0, 20000},
      {"relnomscale", bool_parm, "calc rel nominals", nullptr, 0, 0, 1},
      {"timelimit", int_parm, "time limit (CPU sec/block)", nullptr, 1500, 1, 20000},
  };
  // Display pages by the same index: the eleven real parameters at the front are on page 2, the
  // six integers after them on page 1, and the rest on page 3, except that timelimit, the last, is
  // on page 1.
  const int pages[] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1,
                       3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1};
  slv_parameters_t p;
  slv_get_parameters(sys_, &p);
  ASSERT_EQ(p.num_parms, 33);
  EXPECT_EQ(p.parm_capacity, 33);
  for (int k = 0; k < 33; ++k) {
    const Row &r = rows[k];
    const slv_parameter &q = p.parms[k];
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(q.name, r.name);
    EXPECT_EQ(q.type, r.kind);
    EXPECT_STREQ(q.interface_label, r.label);
    EXPECT_STREQ(q.description, r.description != nullptr ? r.description : r.label);
    EXPECT_EQ(q.display, pages[k]);
    switch (r.kind) {
      case real_parm:
        EXPECT_EQ(q.info.argr, r.value);
        EXPECT_EQ(q.lower.argr, r.lower);
        EXPECT_EQ(q.upper.argr, r.upper);
        break;
      case char_parm:
        // The two character parameters are told apart by index, since the table has no column for
        // a text value.
        EXPECT_STREQ(q.info.argc, k == SLV8_SCALEOPT ? "ROW_2NORM" : "SPK1");
        EXPECT_EQ(q.upper.argi, 3);
        break;
      default:
        EXPECT_EQ(q.info.argi, (int)r.value);
        EXPECT_EQ(q.lower.argi, (int)r.lower);
        EXPECT_EQ(q.upper.argi, (int)r.upper);
        break;
    }
  }
}

// Create refuses systems without variables or without relations and
// objective; an inequality, included or not, makes a system ineligible.
TEST_F(Slv8Client, CreateRefusalsAndEligibility) {
  const int32_t conopt = slv_lookup_client("CONOPT");
  ASSERT_GE(conopt, 0);
  // a system without variables, and one with a variable but neither
  // relations nor objective
  ASSERT_NE(Begin("scripted"), nullptr);
  slv_system_t none = Keep(slv_create());
  slv_system_t lone = Keep(slv_create());
  // Gives the second system one variable in both lists and nothing else, so it passes the check
  // for variables and is refused by the next one. The variable is borrowed from sys_, which
  // therefore has to stay alive while this system is used.
  for (auto set : {slv_set_master_var_list, slv_set_solvers_var_list}) {
    // Room for two, zeroed: the one variable and a null after it.
    slv_var_t **list = static_cast<slv_var_t **>(calloc(2, sizeof(slv_var_t *)));
    list[0] = slv_get_solvers_var_list(sys_)[0];
    set(lone, list, 1);
  }
  const struct {
    slv_system_t sys;
    const char *text;
  } refusals[] = {{none, "CONOPT called with no variables.\n"},
                  {lone, "CONOPT called with no relations or objective.\n"}};
  for (const auto &r : refusals) {
    SCOPED_TRACE(r.text);
    int32_t index = 0;
    testing::internal::CaptureStdout();
    std::string err = CaptureMessages([&] { index = slv_select_solver(r.sys, conopt); });
    std::string out = testing::internal::GetCapturedStdout();
    // A refused create leaves the system without a client: the index is -1 and there is no token.
    // The reason appears on standard output and not on the error stream.
    EXPECT_EQ(index, -1);
    EXPECT_EQ(out, r.text) << err;
    EXPECT_EQ(slv_get_client_token(r.sys), nullptr);
  }
  const struct {
    const char *type;
    int eligible;
  } cases[] = {{"scripted", 1}, {"with_inequality", 0}, {"with_excluded_inequality", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    if (sys_ != nullptr) Drop();
    ASSERT_NE(Start(kModels, c.type), nullptr);
    EXPECT_EQ(slv_eligible_solver(sys_), c.eligible == 1 ? 1 : 0) << c.type;
  }
}

// The sizes arrays, with and without an objective.
TEST_F(Slv8Client, SizesArrays) {
  struct Case {
    const char *type;
    int n, m, nz, sense, objective_row;
  };
  // The scripted model counts the objective as its fourth row, hence 4 rows and objective row 4.
  // Without an objective both the sense and the objective row are 0, and the two relations of two
  // variables give 4 entries.
  const Case cases[] = {{"scripted", 6, 4, 10, -1, 4}, {"no_objective", 2, 2, 4, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_NE(Begin(c.type), nullptr);
    std::vector<int> ints(NLPSHIM_SIZE_INTS, 0);
    std::vector<double> doubles(NLPSHIM_SIZE_DOUBLES, 0.0);
    g_script = [&](const nlpshim_fn *t, void *usr) {
      Optimiser{t, usr}.Sizes(ints.data(), doubles.data());
      return 0;
    };
    Presolve();
    std::string out, err;
    Run([&] { slv_iterate(sys_); }, &out, &err);
    // Whole arrays are compared, so elements not named below must keep the 0 they were given
    // before the call.
    std::vector<int> want(NLPSHIM_SIZE_INTS, 0);
    want[0] = c.n;
    want[1] = c.m;
    want[2] = c.nz;
    want[4] = c.nz;
    want[5] = c.sense;
    want[6] = c.objective_row;
    // Equal to the default of iterationlimit, as 1500.0 further down is to that of timelimit.
    want[7] = 1000;
    want[8] = 500;
    want[9] = 1;
    for (int k = 11; k <= 15; ++k) want[k] = 1;
    want[21] = 1;
    EXPECT_EQ(ints, want);
    std::vector<double> dwant(NLPSHIM_SIZE_DOUBLES, 0.0);
    dwant[0] = 1.0e20;
    dwant[1] = -1.0e20;
    dwant[2] = 1.2e20;
    dwant[6] = 1500.0;
    dwant[7] = 1.0;
    EXPECT_EQ(doubles, dwant);
  }
}

// The options: 16 names with their values, then a blank name; the next run
// starts again at the first.
TEST_F(Slv8Client, OptionSequenceStartsAgainEachRun) {
  ASSERT_NE(Begin("scripted"), nullptr);
  std::vector<std::vector<std::string>> runs;
  g_script = [&](const nlpshim_fn *t, void *usr) {
    Optimiser o{t, usr};
    std::vector<std::string> seen;
    // Two requests more than there are names, to show that the blank name is repeated and that the
    // sequence does not begin again within a run.
    for (int k = 0; k < 18; ++k) {
      double r = -1;
      int i = -1;
      std::string name = o.Option(&r, &i);
      char value[64];
      // The first letter tells which of the two results was filled: R the real one and L the
      // integer. A blank name has neither, so nothing is appended.
      if (name[0] == 'R')
        snprintf(value, sizeof value, "=%g", r);
      else if (name[0] == 'L')
        snprintf(value, sizeof value, "=%d", i);
      else
        value[0] = '\0';
      seen.push_back(name + value);
    }
    runs.push_back(seen);
    // Codes 7 and 2 leave the block ready to solve. Without them the second iterate would have no
    // reason to start the optimiser again.
    o.Status(7, 2, 1, 0.0);  // resumable
    return 0;
  };
  Presolve();
  std::string out, err;
  Run([&] { slv_iterate(sys_); }, &out, &err);
  Run([&] { slv_iterate(sys_); }, &out, &err);
  // The values are the defaults of the first sixteen parameters in table order. Names shorter than
  // eight characters are filled with blanks.
  const std::vector<std::string> want = {
      "RTMAXV  =1e+21", "RTMAXJ  =2e+08", "RTMXJ2  =10000", "RTNWMA  =0.001",
      "RTNWMI  =4e-10", "RTONED  =0.2",   "RVSTLM  =4",     "RTOBJR  =3e-13",
      "RTPIVA  =1e-07", "RTPIVR  =0.05",  "RTREDG  =2e-05", "LFILOG  =10",
      "LFITER  =1000",  "LFNICR  =5",     "LFNICR  =500",   "LFMXNS  =5",
      "        ",       "        "};
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], want);
  EXPECT_EQ(runs[1], want);
}

// The structure: bounds clipped, starting values scaled, basis hints, row
// types, the Jacobian clipped to maxjac, a column without entries, the
// objective's derivatives times the nominal; mismatched sizes refused.
TEST_F(Slv8Client, StructureHandedToTheOptimiser) {
  // The first pass hands values out in the model's own units. The second divides variables by
  // their nominals and multiplies relations by a row weight, so many expected numbers come in
  // pairs.
  for (const char *scale : {"NONE", "ROW_2NORM"}) {
    SCOPED_TRACE(scale);
    ASSERT_NE(Begin("scripted"), nullptr);
    Set("scaleopt", scale);
    // the model library makes every variable non-basic: x is made basic
    var_set_flagbit(slv_test::VarAt(sys_, root_, "z"), VAR_NONBASIC, 1);
    var_set_flagbit(slv_test::VarAt(sys_, root_, "x"), VAR_NONBASIC, 0);
    Structure st;
    int n = 0, m = 0, nz = 0;
    g_script = [&](const nlpshim_fn *t, void *usr) {
      Optimiser o{t, usr};
      o.Sizes(&n, &m, &nz);
      st.Call(o, n, m, nz);
      return 0;
    };
    Presolve();
    std::string out, err;
    Run([&] { slv_iterate(sys_); }, &out, &err);
    // A refused structure would leave the arrays at their filler values, so the test stops before
    // it reads them.
    ASSERT_EQ(st.result, 0) << err;
    ASSERT_EQ(n, 6);
    ASSERT_EQ(m, 4);
    slv8_system_t s = Token8();
    // columns by solver index: find each variable's column
    auto col = [&](const char *name) {
      // The solver index counts from 0 and the optimiser's columns from 1. The lookups further
      // down subtract the 1 again where they index a vector.
      return var_sindex(slv_test::VarAt(sys_, root_, name)) + 1;
    };
    auto row = [&](const char *name) {
      return rel_sindex(slv_test::RelAt(sys_, root_, name)) + 1;
    };
    const bool none = std::string(scale) == "NONE";
    // The model's bound of -1.0e25 is cut to -1.0e20, and the upper bound of 2.0e20 on x to
    // 1.0e20.
    EXPECT_EQ(st.lower[col("y") - 1], -1.0e20);
    EXPECT_EQ(st.upper[col("x") - 1], 1.0e20);
    // With scaling, x = 1 divided by its nominal of 2 gives 0.5.
    EXPECT_EQ(st.start[col("x") - 1], none ? 1.0 : 0.5);
    EXPECT_EQ(st.hint[col("z") - 1], 0);
    EXPECT_EQ(st.hint[col("x") - 1], 1);
    // The three equations have type 0 and the objective, which is the last row, has type 3.
    EXPECT_EQ(st.row_type, (std::vector<int>{0, 0, 0, 3}));
    EXPECT_EQ(st.column_start[0], 1);
    // One past the tenth entry, counted from 1: this is where a seventh column would start.
    EXPECT_EQ(st.column_start[6], 11);
    // u is in no included relation: its column is empty
    EXPECT_EQ(st.column_start[col("u") - 1], st.column_start[col("u")]);
    // the objective's derivative by x: 6 x times x's nominal
    EXPECT_EQ(st.At(4, col("x")), none ? 6.0 : 12.0);
    if (none) {
      // The coefficient of 5.0e8 exceeds maxjac, 2.0e8, and is cut to one below it. The sign
      // survives: w, with -5.0e8, gets 1.0 - 2.0e8.
      EXPECT_EQ(st.At(row("c3"), col("v")), 2.0e8 - 1.0);
      EXPECT_EQ(st.At(row("c3"), col("w")), 1.0 - 2.0e8);
      EXPECT_EQ(st.At(row("c1"), col("y")), 2.0);
    }
    // the same call with a row count that does not match
    int rows = m + 1, starts = n + 1, nonzeros = nz;
    std::string text = CaptureMessages([&] {
      EXPECT_EQ(slv8_structure(st.lower.data(), st.start.data(), st.upper.data(),
                               st.hint.data(), st.row_type.data(), nullptr,
                               st.row_value.data(), nullptr, st.column_start.data(),
                               st.row_number.data(), st.jac.data(), st.nonlinear.data(),
                               nullptr, &rows, &starts, &nonzeros, s),
                1);
    });
    EXPECT_EQ(text,
              "ERROR:  (slv8) slv8_structure\n"
              "        Array sizes do not match the problem.\n");
  }
}

// Values and derivatives of one row: the new point written into the tree,
// the scaling, a failed evaluation counted, a row number out of range.
TEST_F(Slv8Client, FunctionAndDerivativeValues) {
  for (const char *scale : {"NONE", "ROW_2NORM"}) {
    SCOPED_TRACE(scale);
    ASSERT_NE(Begin("scripted"), nullptr);
    Set("scaleopt", scale);
    const bool none = std::string(scale) == "NONE";
    double value = 0, objective = 0;
    std::vector<double> deriv(6, 0.0), oderiv(6, 0.0);
    int errors = 0, bad_errors = 0;
    int cx = 0, cy = 0, rc1 = 0;
    g_script = [&](const nlpshim_fn *t, void *usr) {
      Optimiser o{t, usr};
      int n, m, nz;
      o.Sizes(&n, &m, &nz);
      Structure st;
      st.Call(o, n, m, nz);
      cx = var_sindex(slv_test::VarAt(sys_, root_, "x"));
      cy = var_sindex(slv_test::VarAt(sys_, root_, "y"));
      rc1 = rel_sindex(slv_test::RelAt(sys_, root_, "c1")) + 1;
      // Starts from the values handed out, so that just x moves and y and z stay at 1.
      std::vector<double> x = st.start;
      // In scaled units 1.5 times the nominal of 2 is 3, so both passes evaluate the model at the
      // same point.
      x[cx] = none ? 3.0 : 1.5;  // x = 3 in the model's units
      // This first call passes new_point as 1 and so puts x into the model. The calls after it
      // pass 0 and rely on the point still being there.
      o.Function(x, rc1, 1, 1, &value, &deriv, &errors);
      o.Function(x, rc1, 2, 0, &value, &deriv, &errors);
      o.Function(x, m, 3, 0, &objective, &oderiv, &errors);
      std::vector<double> d(6, 0.0);
      double v = 0;
      // Rows are valid from 1 to m, so 0 and m + 1 lie just outside at either end. Each adds one
      // to the counter, which makes 2.
      o.Function(x, 0, 1, 0, &v, &d, &bad_errors);
      o.Function(x, m + 1, 1, 0, &v, &d, &bad_errors);
      return 0;
    };
    Presolve();
    std::string out, err;
    Run([&] { slv_iterate(sys_); }, &out, &err);
    EXPECT_EQ(Value("x"), 3.0);
    // c1's row weight: the inverse norm of its row (1, 2) scaled by the
    // nominals (2, 1)
    const double w = none ? 1.0 : 1.0 / std::sqrt(8.0);
    const double nx = none ? 1.0 : 2.0;
    EXPECT_NEAR(value, (3.0 + 2.0 - 3.0) * w, 1e-15);  // c1 at x = 3, y = 1
    EXPECT_NEAR(deriv[cx], 1.0 * w * nx, 1e-15);
    EXPECT_NEAR(deriv[cy], 2.0 * w, 1e-15);
    // The objective gets no row weight: 3 * 9 + 1 + 1 = 29 in both passes.
    EXPECT_NEAR(objective, 3 * 9.0 + 1 + 1, 1e-12);
    // The derivative 6 * x is 18 at x = 3. With scaling it is multiplied by the nominal of 2,
    // which gives 36.
    EXPECT_NEAR(oderiv[cx], 18.0 * nx, 1e-12);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(bad_errors, 2);
  }
  // a failing evaluation adds to the counter; a failing objective prints
  // its line and counts nothing
  ASSERT_NE(Begin("failing"), nullptr);
  Set("safe_calc", "0");
  int errors = 0, oerrors = 0;
  g_script = [&](const nlpshim_fn *t, void *usr) {
    Optimiser o{t, usr};
    int n, m, nz;
    o.Sizes(&n, &m, &nz);
    // Each variable is set to -1, which puts x outside the domain of ln in row 1 as well as in the
    // objective, row m.
    std::vector<double> x(n, -1.0), d(n, 0.0);
    double v = 0;
    o.Function(x, 1, 1, 1, &v, &d, &errors);
    o.Function(x, m, 1, 0, &v, &d, &oerrors);
    return 0;
  };
  Presolve();
  std::string out, err;
  Run([&] { slv_iterate(sys_); }, &out, &err);
  EXPECT_EQ(errors, 1);
  // The failed objective leaves the counter alone, so its line in the output is the one sign of
  // the failure that this test can see.
  EXPECT_EQ(oerrors, 0);
  EXPECT_NE(mif.Take().find("slv8_coifde: ERROR IN OBJECTIVE CALCULATION\n"),
            std::string::npos);
}

// The outcome of one run: converged, resumable, stopped by the limit or
// inconsistent; a run that reports no status reads as inconsistent.
TEST_F(Slv8Client, OutcomeOfARun) {
  struct Case {
    int c1, c2, iterations;  // c1 0: no status reported
    uint32_t set, clear;
  };
  const uint32_t C = SLV_STATUS_CONVERGED, I = SLV_STATUS_INCONSISTENT,
                 R = SLV_STATUS_READY_TO_SOLVE, L = SLV_STATUS_ITERATION_LIMIT_EXCEEDED;
  // The pair of codes decides the outcome and neither is enough alone: 7 with 2 can be resumed
  // while 7 with 3 is inconsistent. The fourth case reports 9 iterations to match the limit set
  // below.
  const Case cases[] = {
      {1, 1, 4, C, I | R | L}, {2, 1, 4, C, I | R | L}, {7, 2, 4, R, C | I | L},
      {6, 2, 9, L, C | I | R}, {7, 3, 4, I, C | R},     {5, 4, 4, I, C | R},
      {0, 0, 0, I, C | R},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.c1 << "," << c.c2);
    ASSERT_NE(Begin("scripted"), nullptr);
    Set("iterationlimit", "9");
    // the previous run converged: its codes must not linger
    Token8()->code1 = 1;
    // Together with code1 this looks like a converged run. In the last case the script reports
    // nothing, so if the codes were not cleared before the run, the test would see converged
    // instead of inconsistent.
    Token8()->code2 = 1;
    g_script = [&](const nlpshim_fn *t, void *usr) {
      if (c.c1 != 0) Optimiser{t, usr}.Status(c.c1, c.c2, c.iterations, 0.0);
      return 0;
    };
    Presolve();
    std::string out, err;
    Run([&] { slv_iterate(sys_); }, &out, &err);
    const slv_status_t st = Status();
    // Checks that the wanted bit is there and, on the next line, that the contradicting ones are
    // not. Other bits are left open.
    EXPECT_EQ(st.bits & c.set, c.set);
    EXPECT_EQ(st.bits & c.clear, 0u);
    EXPECT_EQ(st.iteration, c.iterations);
    EXPECT_EQ(st.block_iteration, c.iterations);
  }
}

// A run that stops before the optimum hands the next run of the same block
// its solution as the starting point.
TEST_F(Slv8Client, SecondRunStartsFromTheFirstRunsSolution) {
  ASSERT_NE(Begin("scripted"), nullptr);
  // Without scaling the optimiser's units are the model's, so the solution can be compared
  // directly with the next starting point.
  Set("scaleopt", "NONE");
  std::vector<std::vector<double>> starts;
  g_script = [&](const nlpshim_fn *t, void *usr) {
    Optimiser o{t, usr};
    int n, m, nz;
    o.Sizes(&n, &m, &nz);
    Structure st;
    st.Call(o, n, m, nz);
    starts.push_back(st.start);
    std::vector<double> x(n);
    // Each column gets a different value, so a swapped pair of columns would show.
    for (int k = 0; k < n; ++k) x[k] = 10.0 + k;
    o.Solution(x, std::vector<int>(n, 3));
    // The first run reports codes 7 and 2, which makes slv_solve run the block again. The second
    // reports 1 and 1, which ends the loop; otherwise it would go on.
    o.Status(starts.size() == 1 ? 7 : 1, starts.size() == 1 ? 2 : 1, 3, 0.0);
    return 0;
  };
  std::string out, err;
  Run(
      [&] {
        slv_presolve(sys_);
        slv_solve(sys_);
      },
      &out, &err);
  ASSERT_EQ(starts.size(), 2u);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(starts[1][k], 10.0 + k) << k;
  EXPECT_NE(Bits() & SLV_STATUS_CONVERGED, 0u);
  EXPECT_EQ(Value("x"), 10.0 + var_sindex(slv_test::VarAt(sys_, root_, "x")));
}

// The texts of the callbacks that print.
TEST_F(Slv8Client, CallbackTexts) {
  ASSERT_NE(Begin("scripted"), nullptr);
  // The infeasibility reports further down are expected with lifds switched on.
  Set("lifds", "1");
  Set("scaleopt", "ROW_2NORM");
  int cx = 0, rc1 = 0;
  g_script = [&](const nlpshim_fn *t, void *usr) {
    Optimiser o{t, usr};
    int n, m, nz;
    o.Sizes(&n, &m, &nz);
    Structure st;
    st.Call(o, n, m, nz);
    cx = var_sindex(slv_test::VarAt(sys_, root_, "x")) + 1;
    rc1 = rel_sindex(slv_test::RelAt(sys_, root_, "c1")) + 1;
    // messages: lengths 0, 80 and 95 (taken as 80); a negative count
    std::string text(3 * NLPSHIM_MESSAGE_SLOT, 'b');
    text.replace(NLPSHIM_MESSAGE_SLOT, NLPSHIM_MESSAGE_SLOT, std::string(80, 'a'));
    // The slots have a fixed width, so the second text begins at NLPSHIM_MESSAGE_SLOT whatever the
    // first one's length. The results are an empty line, 80 times a and 80 times b.
    int lengths[3] = {0, 80, 95};
    int count = 3, negative = -1;
    o.fn<nlpshim_messages_fn>(NLPSHIM_MESSAGES)(&count, nullptr, lengths, text.data(),
                                                usr);
    o.fn<nlpshim_messages_fn>(NLPSHIM_MESSAGES)(&negative, nullptr, lengths, text.data(),
                                                usr);
    // error texts, with known and unknown numbers
    char msg[] = "too big";
    // The length of "too big", and a number beyond both the 6 columns and the 4 rows.
    int len = 7, bad = 99;
    o.fn<nlpshim_err_variable_fn>(NLPSHIM_ERR_VARIABLE)(&cx, &len, msg, usr);
    o.fn<nlpshim_err_variable_fn>(NLPSHIM_ERR_VARIABLE)(&bad, &len, msg, usr);
    o.fn<nlpshim_err_row_fn>(NLPSHIM_ERR_ROW)(&rc1, &len, msg, usr);
    o.fn<nlpshim_err_row_fn>(NLPSHIM_ERR_ROW)(&bad, &len, msg, usr);
    // The column is passed before the row here, while the printed text names the relation first.
    o.fn<nlpshim_err_element_fn>(NLPSHIM_ERR_ELEMENT)(&cx, &rc1, nullptr, &len, msg, usr);
    o.fn<nlpshim_err_element_fn>(NLPSHIM_ERR_ELEMENT)(&bad, &bad, nullptr, &len, msg,
                                                      usr);
    // infeasibility: residual divided by the weight, value times the nominal
    double value = 0.25, residual = 1.0, zero = 0.0;
    o.fn<nlpshim_infeasible_fn>(NLPSHIM_INFEASIBLE)(&cx, &rc1, &value, &residual, usr);
    // A residual of zero prints nothing: three calls are made but the expected text holds two
    // reports.
    o.fn<nlpshim_infeasible_fn>(NLPSHIM_INFEASIBLE)(&cx, &rc1, &value, &zero, usr);
    o.fn<nlpshim_infeasible_fn>(NLPSHIM_INFEASIBLE)(&bad, &bad, &value, &residual, usr);
    // a solution longer than the columns sets the columns only
    o.Solution(std::vector<double>(n + 5, 7.0), std::vector<int>(n + 5, 2));
    return 0;
  };
  Presolve();
  std::string out, err;
  Run([&] { slv_iterate(sys_); }, &out, &err);
  // The callbacks write to both streams: the optimiser's own messages go to standard output, and
  // the names of variables and relations to the error stream. The texts for a variable or a
  // relation are indented, those for a Jacobian element are not.
  EXPECT_EQ(out, "\n" + std::string(80, 'a') + "\n" + std::string(80, 'b') + "\n" +
                     "     too big\n     too big\n     too big\n     too big\n"
                     "too big\ntoo big\n");
  EXPECT_EQ(Value("x"), 14.0);  // 7 times x's nominal
  EXPECT_EQ(Value("u"), 7.0);
  char residual[32], value[32];
  // The weight is 1 / sqrt(8), so dividing the residual of 1 by it gives sqrt(8). The value is
  // 0.25 * 2 = 0.5. For the unknown numbers no scale can be looked up, and the raw 1 and 0.25 are
  // printed.
  snprintf(residual, sizeof residual, "%g", 1.0 * std::sqrt(8.0));
  snprintf(value, sizeof value, "%g", 0.25 * 2.0);
  EXPECT_EQ(err, std::string("\nStarting Conopt\n\n") +
                     "ERROR in variable:\n     x\n"
                     "ERROR in variable:\n     (no such column 99)\n"
                     "ERROR in relation:\n     c1\n"
                     "ERROR in relation:\n     (no such row 99)\n"
                     "ERROR in jacobian element:\n     relation: c1\n     variable: x\n"
                     "ERROR in jacobian element:\n     relation: (no such row 99)\n"
                     "     variable: (no such column 99)\n"
                     "ERROR: Infeasible point discovered at:\n"
                     "     relation: c1\n          residual: " +
                     residual + "\n     variable: x\n          value: " + value +
                     "\n"
                     "ERROR: Infeasible point discovered at:\n"
                     "     relation: (no such row 99)\n          residual: 1\n"
                     "     variable: (no such column 99)\n          value: 0.25\n");
}

// The progress header comes before lines 1, 11 and 21 of a run.
TEST_F(Slv8Client, ProgressHeaderEveryTenLines) {
  ASSERT_NE(Begin("scripted"), nullptr);
  // Switches the progress lines on; the last call of the script runs with the setting at 0 to keep
  // its line out.
  Set("lifds", "1");
  int halted = 0;
  g_script = [&](const nlpshim_fn *t, void *usr) {
    // Twenty-one lines are the fewest that bring up the header a third time.
    for (int k = 0; k < 21; ++k) {
      int ints[5] = {k, 0, 1, 0, 2};
      double doubles[3] = {0.5, 1.5, 2.5};
      EXPECT_EQ(reinterpret_cast<nlpshim_progress_fn>(t[NLPSHIM_PROGRESS])(
                    nullptr, ints, nullptr, doubles, nullptr, usr, nullptr),
                0);
    }
    // a halt request asks the optimiser to stop (the line not printed)
    Token8()->parm_array[SLV8_LIFDS]->argi = 0;
    // The flag is global and outlives the run, so it has to be put back to 0 or later tests would
    // be told to stop as well.
    g_slv_halt_flag = 1;
    int ints[5] = {21, 0, 0, 0, 0};
    double doubles[3] = {0, 0, 0};
    halted = reinterpret_cast<nlpshim_progress_fn>(t[NLPSHIM_PROGRESS])(
        nullptr, ints, nullptr, doubles, nullptr, usr, nullptr);
    g_slv_halt_flag = 0;
    return 0;
  };
  Presolve();
  std::string out, err;
  Run([&] { slv_iterate(sys_); }, &out, &err);
  const std::string header =
      "  iter   phase  numinf  numnop   nsuper  "
      "                    suminf                     objval          rgmax\n";
  // The headers go to the error stream and the lines themselves to standard output, so each is
  // checked in its own text.
  EXPECT_EQ(err, "\nStarting Conopt\n\n" + header + header + header);
  char line[256];
  snprintf(line, sizeof line,
           "%6i    %6i      %6i       %6i       %6i      %16e    %16e    %7.2e  \n", 20,
           0, 1, 0, 2, 0.5, 1.5, 2.5);
  ASSERT_GE(out.size(), strlen(line));
  // The last line printed must be that of k = 20. Together with the count of 21 line ends this
  // shows that the halted call left no line.
  EXPECT_EQ(out.substr(out.size() - strlen(line)), line);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 21);
  EXPECT_EQ(halted, 1);
}

// check_system's three texts; the small slots; an unknown scaleopt kept
// out.
TEST_F(Slv8Client, TokenChecksAndSmallSlots) {
  // A token made of zeros is enough here, because the check is decided by the pointer and its
  // integrity field.
  struct slv8_system_structure fake {};
  struct Case {
    slv8_system_t token;
    uint32_t integrity;
    const char *text;
  };
  const Case cases[] = {
      {nullptr, 0, "        NULL system handle.\n"},
      {&fake, SLV8_DESTROYED, "        System was recently destroyed.\n"},
      {&fake, 0x12345678u, "        System reused or never allocated.\n"},
  };
  for (const Case &c : cases) {
    fake.integrity = c.integrity;
    std::string text;
    text = CaptureMessages([&] { EXPECT_EQ(slv8_check_token(c.token), 1); });
    EXPECT_EQ(text, std::string("ERROR:  (slv8) check_system\n") + c.text);
  }
  std::string refused = CaptureMessages([&] { EXPECT_EQ(slv8_register(nullptr), 1); });
  EXPECT_EQ(refused, "slv8_register called with NULL pointer\n");
  // Starts out empty, so a slot found filled afterwards was filled by the registration.
  slv_client_t record{};
  EXPECT_EQ(slv8_register(&record), 0);
  EXPECT_STREQ(record.name, "CONOPT");
  for (bool filled :
       {record.ccreate != nullptr, record.cdestroy != nullptr,
        record.celigible != nullptr, record.getdefparam != nullptr,
        record.getparam != nullptr, record.setparam != nullptr,
        record.getstatus != nullptr, record.solve != nullptr, record.presolve != nullptr,
        record.iterate != nullptr, record.resolve != nullptr, record.getlinsol != nullptr,
        record.getlinsys != nullptr, record.get_sys_mtx != nullptr,
        record.dumpinternals != nullptr})
    EXPECT_TRUE(filled);
  ASSERT_NE(Begin("scripted"), nullptr);
  Presolve();
  EXPECT_EQ(slv_get_linsol_sys(sys_), nullptr);
  EXPECT_EQ(slv_get_linsolqr_sys(sys_), nullptr);
  EXPECT_EQ(slv_get_sys_mtx(sys_), Token8()->mtx);
  EXPECT_NE(Token8()->mtx, nullptr);
  // Empties the stream, so that the texts below come from the dump calls alone.
  mif.Take();
  slv_dump_internals(sys_, 0);
  EXPECT_EQ(mif.Take(), "");
  slv_dump_internals(sys_, 1);
  EXPECT_EQ(mif.Take(),
            "ERROR:  (slv8) slv8_dump_internals\n"
            "        slv8 does not dump its internals.\n");
  // The refused name must not replace the setting, and the message says which value was kept; the
  // last line of the test reads it back.
  std::string text = CaptureMessages([&] { Set("scaleopt", "FANCY"); });
  EXPECT_EQ(text,
            "ERROR:  (slv8) slv8_set_parameters\n"
            "        Unknown scaleopt FANCY; ROW_2NORM kept.\n");
  slv_parameters_t p;
  slv_get_parameters(sys_, &p);
  EXPECT_STREQ(p.parms[SLV8_SCALEOPT].info.argc, "ROW_2NORM");
}

// Presolve sets the structure up again only when it changed; resolve keeps
// the run flag; after a resolve the next iterate still runs the optimiser.
TEST_F(Slv8Client, PresolveAndResolve) {
  ASSERT_NE(Begin("scripted"), nullptr);
  int runs = 0;
  g_script = [&](const nlpshim_fn *t, void *usr) {
    ++runs;
    Optimiser{t, usr}.Status(1, 1, 2, 0.0);
    return 0;
  };
  Presolve();
  mtx_matrix_t first = Token8()->mtx;
  // A marker: setting up the structure writes -1 into this field, as the end of the test shows, so
  // a 2 that survives the second presolve means that nothing was rebuilt.
  Token8()->s.cost[0].reorder_method = 2;
  Presolve();
  EXPECT_EQ(Token8()->mtx, first);  // no new set-up
  EXPECT_EQ(Token8()->s.cost[0].reorder_method, 2);
  // Even without a new set-up, presolve puts the run back to before the first block.
  EXPECT_EQ(Token8()->s.current_block, -1);
  Set("scaleopt", "NONE");
  std::string out, err;
  Run([&] { slv_solve(sys_); }, &out, &err);
  EXPECT_EQ(runs, 1);
  EXPECT_NE(Bits() & SLV_STATUS_CONVERGED, 0u);
  // After a converged solve, resolve has to make the system ready again, or the iterate below
  // would not reach the script a second time.
  slv_resolve(sys_);
  EXPECT_EQ(Token8()->start[SLV8_RUN_FLAG], 1);
  EXPECT_EQ(Token8()->objective, SLV8_OBJECTIVE_START);
  EXPECT_EQ(Status().current_block, -1);
  Run([&] { slv_iterate(sys_); }, &out, &err);
  EXPECT_EQ(runs, 2);
  EXPECT_NE(Bits() & SLV_STATUS_CONVERGED, 0u);
  // a fixed variable changes the structure: a new set-up
  var_set_fixed(slv_test::VarAt(sys_, root_, "z"), 1);
  Presolve();
  // The fixed z is no longer a column, which takes the count from 6 to 5.
  EXPECT_EQ(Token8()->n, 5);
  EXPECT_EQ(Token8()->s.cost[0].reorder_method, -1);
}

}  // namespace
