/* One optimisation run over IPOPT: the sizes, options and structure pulled
 * through the callbacks, the problem handed to IPOPT as a TNLP whose values
 * all come from the function callback, and the outcome, basis, solution and
 * messages pushed back. The library prints nothing itself. */
#include <IpoptConfig.h>
#include <IpIpoptApplication.hpp>
#include <IpTNLP.hpp>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "nlpshim/nlpshim_internal.h"

namespace nlpshim {
namespace {

using Ipopt::Index;
using Ipopt::Number;

// These values go unchanged to the client as the first code of the status callback, so they must
// stay equal to the codes documented in nlpshim.h.
enum FirstCode {
  kOptimal = 1,
  kLocallyOptimal = 2,
  kUnbounded = 3,
  kTooManyEquations = 4,
  kLocallyInfeasible = 5,
  kInfeasibleIterate = 6,
  kFeasibleIterate = 7,
  kNoSolution = 13
};

// Passed on unchanged as the second code of the status callback; it tells why the run ended, while
// the first code tells what point was reached.
enum SecondCode {
  kNormal = 1,
  kInterrupted = 2,
  kTimeLimit = 3,
  kTerminated = 4,
  kEvaluationErrors = 5,
  kSetupError = 6
};

enum RowType { kEquality = 0, kObjectiveRow = 3 };

// Bounds the loop in read_options, so a client that never answers a blank name cannot hold the run
// there.
constexpr int kMaxOptionCalls = 64;
constexpr int kMaxInfeasibleRows = 10;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Put into the value before a function call. A callback that leaves the value unwritten then fails
// the finiteness test instead of passing on a stale number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Casts the generic pointer back to the type it must be called with. F has to be the type
// nlpshim.h gives for that number, because a call through another function type is undefined. A
// number without a function gives a null pointer, which the optional callbacks are tested for.
template <typename F>
F callback(int number) {
  return reinterpret_cast<F>(registered(number));
}

/* Everything one run knows; the TNLP below reads and writes it. */
struct Run {
  void *usr = nullptr;
  /* sizes */
  int n = 0, m = 0, nz = 0, sense = -1, objrow = 0, itlim = 0, errlim = 0;
  // These values hold when the sizes callback leaves its entry at 0 or gives one of the wrong
  // sign; see read_sizes.
  double upinf = 1e20, loinf = -1e20, timelim = 1e6;
  /* options */
  int lfilog = 10;
  double dual_tol = 1.0, viol_tol = 1e-4; /* IPOPT's defaults */
  /* structure */
  std::vector<double> lo, x0, up;
  std::vector<int> hint, rowtype, cstart, rownum;
  // Maps IPOPT's constraint index to the client's row, leaving out the objective row. With m = 3
  // and objrow = 2 it holds {0, 2}, so IPOPT's constraint 1 is the client's row 3.
  std::vector<int> cons_row;              /* client row (0-based) of each constraint */
  std::vector<std::vector<int>> row_cols; /* columns of each client row, ascending */
  int ncons = 0, jac_nnz = 0;
  bool have_start = false;     /* the structure callback filled the starting point */
  bool have_structure = false; /* and what it handed passed the checks */
  /* evaluation */
  std::vector<double> point; /* the last point handed to the client */
  // Starts true so that the first set_point copies its point without a comparison. It then stays
  // true until evaluate has passed the news on.
  bool point_pending = true; /* the next call tells the client of a new point */
  // Shared by all rows. After evaluate in mode 2 only the columns in row_cols of that row are
  // meaningful; the other entries may be left from another row.
  std::vector<double> deriv; /* derivative array of size n */
  // Raised by the client and never reset here; evaluate compares it before and after each call.
  int errors = 0;            /* the client's error counter */
  int failures = 0;          /* failed evaluations of the run */
  bool error_limit = false;
  std::vector<char> row_reported;
  // Indexed by row and by position in row_cols of that row, not by column number.
  std::vector<std::vector<char>> element_reported;
  /* progress and outcome */
  int iterations = 0;
  bool stop_requested = false;
  bool finalized = false;
  Ipopt::SolverReturn solver_status = Ipopt::INTERNAL_ERROR;
  // gfinal keeps the signs of the constraint values when IPOPT delivers them. When it delivers
  // none, run() fills it from last_g, which holds absolute values.
  std::vector<double> xfinal, gfinal;
  double objective = 0.0;
  std::vector<double> last_g;
  std::vector<std::string> messages;
  // Every exit before the solver returns leaves these two codes as they are, so a refused size,
  // option or structure reaches the client as no solution with a set-up error.
  int first = kNoSolution, second = kSetupError;

  bool has_objective() const { return objrow > 0; }
  // Turns the client's mark for an absent bound into a true infinity, which basis_statuses needs.
  // With loinf = -1e20, a lower bound of -1e20 becomes minus infinity and -5 stays -5.
  double lower(int j) const { return lo[j] <= loinf ? -kInf : lo[j]; }
  double upper(int j) const { return up[j] >= upinf ? kInf : up[j]; }

  // Must come before evaluate whenever x may have moved. An unchanged point leaves the flag alone,
  // so eval_f followed by eval_g at the same x announces a new point once and the client can reuse
  // its work.
  void set_point(const double *x) {
    if (point_pending || !std::equal(x, x + n, point.begin())) {
      std::copy(x, x + n, point.begin());
      point_pending = true;
    }
  }

  // Tells the client about a failing row once per run. The mark is set before the callback is
  // looked up, so repeated failures return at once even when nobody listens.
  void report_row(int r) {
    if (row_reported[r]) return;
    row_reported[r] = 1;
    auto f = callback<nlpshim_err_row_fn>(NLPSHIM_ERR_ROW);
    if (f == nullptr) return;
    char text[] = "function evaluation error";
    int row = r + 1, len = static_cast<int>(strlen(text));
    f(&row, &len, text, usr);
  }

  // k is the position of column c within row_cols[r]; each such entry is reported once per run.
  void report_element(int r, int c, size_t k) {
    if (element_reported[r][k]) return;
    element_reported[r][k] = 1;
    auto f = callback<nlpshim_err_element_fn>(NLPSHIM_ERR_ELEMENT);
    if (f == nullptr) return;
    char text[] = "derivative is not a finite number";
    int col = c + 1, row = r + 1, len = static_cast<int>(strlen(text));
    f(&col, &row, nullptr, &len, text, usr);
  }

  /* One call of the function callback for client row r (0-based) at the
   * point last set. Returns whether the evaluation succeeded; a failure is
   * counted and reported unless quiet. */
  bool evaluate(int r, int mode, double *value, bool quiet) {
    auto f = callback<nlpshim_function_fn>(NLPSHIM_FUNCTION);
    int newpt = point_pending ? 1 : 0;
    // Cleared before the call, so the other rows evaluated at this point see new_point 0.
    point_pending = false;
    double v = kNaN;
    // Clears just this row's pattern, which keeps the cost of a call proportional to the row's
    // entries rather than to n. An entry the client skips therefore counts as a zero derivative.
    for (int c : row_cols[r]) deriv[c] = 0.0;
    int before = errors, row = r + 1, md = mode;
    f(point.data(), &v, deriv.data(), &row, nullptr, &md, &errors, &newpt, nullptr,
      nullptr, usr);
    // In mode 2 the client need not write the value, which then stays NaN; this is why v is tested
    // in mode 1 only.
    bool ok = errors == before && (mode != 1 || std::isfinite(v));
    bool elements_ok = true;
    if (ok && mode == 2)
      for (int c : row_cols[r]) elements_ok = elements_ok && std::isfinite(deriv[c]);
    if (ok && elements_ok) {
      *value = v;
      return true;
    }
    // The quiet path serves final_jacobian, where a failure after the solve must not count towards
    // the error limit or produce reports.
    if (quiet) return false;
    ++failures;
    if (!ok) {
      report_row(r);
    } else {
      for (size_t k = 0; k < row_cols[r].size(); ++k)
        if (!std::isfinite(deriv[row_cols[r][k]])) report_element(r, row_cols[r][k], k);
    }
    // The limit is the number of failures tolerated: with errlim 2 the third failure sets the
    // flag, with 0 the first one does. The flag takes effect when IPOPT next calls
    // intermediate_callback.
    if (failures > errlim) error_limit = true;
    return false;
  }
};

/* The problem as IPOPT sees it. */
class ShimNLP : public Ipopt::TNLP {
 public:
  // Holds a reference only, so the Run must outlive every call IPOPT makes on this object.
  explicit ShimNLP(Run &run) : r_(run) {}

  bool get_nlp_info(Index &n, Index &m, Index &nnz_jac_g, Index &nnz_h_lag,
                    IndexStyleEnum &index_style) override {
    n = r_.n;
    m = r_.ncons;
    nnz_jac_g = r_.jac_nnz;
    // No Hessian entries are declared and eval_h is not overridden. This depends on the
    // limited-memory approximation that prepare_application selects.
    nnz_h_lag = 0;
    index_style = C_STYLE;
    return true;
  }

  bool get_bounds_info(Index n, Number *x_l, Number *x_u, Index m, Number *g_l,
                       Number *g_u) override {
    for (Index j = 0; j < n; ++j) {
      // The bounds go over with the client's own marks for absent ones. IPOPT recognises them
      // because prepare_application sets its two infinity options to the same loinf and upinf.
      x_l[j] = r_.lo[j];
      x_u[j] = r_.up[j];
    }
    // Every constraint is an equality with right-hand side 0, so a constraint's value is also its
    // residual. The violation counts and max_violation rely on this.
    for (Index i = 0; i < m; ++i) g_l[i] = g_u[i] = 0.0;
    return true;
  }

  bool get_starting_point(Index n, bool init_x, Number *x, bool init_z, Number *,
                          Number *, Index, bool init_lambda, Number *) override {
    // Only a primal starting point exists; a request for multipliers, as in a warm start, is
    // refused.
    if (!init_x || init_z || init_lambda) return false;
    std::copy(r_.x0.begin(), r_.x0.begin() + n, x);
    return true;
  }

  bool eval_f(Index, const Number *x, bool, Number &obj_value) override {
    obj_value = 0.0;
    if (!r_.has_objective()) return true;
    r_.set_point(x);
    double v;
    if (!r_.evaluate(r_.objrow - 1, 1, &v, false)) return false;
    // IPOPT minimises, so a maximised objective is negated: 5 goes in as -5. The gradient is
    // negated the same way, and intermediate_callback and finalize_solution turn the sign back for
    // the client.
    obj_value = r_.sense > 0 ? -v : v;
    return true;
  }

  bool eval_grad_f(Index n, const Number *x, bool, Number *grad_f) override {
    std::fill(grad_f, grad_f + n, 0.0);
    if (!r_.has_objective()) return true;
    r_.set_point(x);
    double v;
    if (!r_.evaluate(r_.objrow - 1, 2, &v, false)) return false;
    for (int c : r_.row_cols[r_.objrow - 1])
      grad_f[c] = r_.sense > 0 ? -r_.deriv[c] : r_.deriv[c];
    return true;
  }

  bool eval_g(Index, const Number *x, bool, Index m, Number *g) override {
    r_.set_point(x);
    for (Index k = 0; k < m; ++k) {
      double v;
      // Returning false tells IPOPT that the point cannot be evaluated; the remaining rows are not
      // asked for.
      if (!r_.evaluate(r_.cons_row[k], 1, &v, false)) return false;
      g[k] = v;
      r_.last_g[k] = std::fabs(v);
    }
    return true;
  }

  bool eval_jac_g(Index, const Number *x, bool, Index m, Index, Index *iRow, Index *jCol,
                  Number *values) override {
    Index e = 0;
    // IPOPT passes null values when it wants the sparsity pattern and an array when it wants the
    // numbers. Both branches must walk constraints and columns in the same order, since entry e of
    // the values belongs to entry e of the pattern.
    if (values == nullptr) {
      for (Index k = 0; k < m; ++k)
        for (int c : r_.row_cols[r_.cons_row[k]]) {
          iRow[e] = k;
          jCol[e++] = c;
        }
      return true;
    }
    r_.set_point(x);
    for (Index k = 0; k < m; ++k) {
      double v;
      int row = r_.cons_row[k];
      if (!r_.evaluate(row, 2, &v, false)) return false;
      for (int c : r_.row_cols[row]) values[e++] = r_.deriv[c];
    }
    return true;
  }

  bool intermediate_callback(Ipopt::AlgorithmMode mode, Index iter, Number obj_value,
                             Number inf_pr, Number inf_du, Number, Number, Number, Number,
                             Number, Index, const Ipopt::IpoptData *,
                             Ipopt::IpoptCalculatedQuantities *) override {
    r_.iterations = iter;
    auto f = callback<nlpshim_progress_fn>(NLPSHIM_PROGRESS);
    // The remainder cannot divide by zero, since read_options raises lfilog to at least 1. With
    // the default 10 the client hears of iterations 0, 10, 20 and so on.
    if (f != nullptr && iter % r_.lfilog == 0) {
      int ints[5] = {iter, mode == Ipopt::RestorationPhaseMode ? 1 : 0, 0, 0,
                     r_.n - r_.ncons};
      // Entries still NaN, for rows not yet evaluated, compare false and are not counted as
      // violated.
      for (double g : r_.last_g)
        if (g > r_.viol_tol) ++ints[2];
      double doubles[3] = {inf_pr, r_.sense > 0 ? -obj_value : obj_value, inf_du};
      if (!r_.has_objective()) doubles[1] = 0.0;
      if (f(nullptr, ints, nullptr, doubles, nullptr, r_.usr, nullptr) != 0)
        r_.stop_requested = true;
    }
    // False makes IPOPT return User_Requested_Stop, both for the client's stop and for the error
    // limit. set_codes tells them apart by looking at error_limit first.
    return !r_.stop_requested && !r_.error_limit;
  }

  // IPOPT hands over its last point here. The arrays belong to IPOPT, so they are copied for
  // finish to use after the solver has returned.
  void finalize_solution(Ipopt::SolverReturn status, Index n, const Number *x,
                         const Number *, const Number *, Index m, const Number *g,
                         const Number *, Number obj_value, const Ipopt::IpoptData *,
                         Ipopt::IpoptCalculatedQuantities *) override {
    r_.finalized = true;
    r_.solver_status = status;
    r_.xfinal.assign(x, x + n);
    r_.gfinal.assign(g, g + m);
    r_.objective = r_.has_objective() ? (r_.sense > 0 ? -obj_value : obj_value) : 0.0;
  }

 private:
  Run &r_;
};

void line(Run &run, const std::string &text) {
  auto f = callback<nlpshim_print_line_fn>(NLPSHIM_PRINT_LINE);
  if (f == nullptr) return;
  // The callback takes a writable pointer, hence the copy. The terminating zero is added for
  // convenience and not counted in the length.
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  int len = static_cast<int>(text.size());
  f(buf.data(), &len, run.usr);
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
  // Longer texts are cut to 255 characters by vsnprintf.
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

/* Sizes (number 0). False with a message for sizes that cannot be used. */
bool read_sizes(Run &run) {
  int ints[NLPSHIM_SIZE_INTS] = {};
  double doubles[NLPSHIM_SIZE_DOUBLES] = {};
  callback<nlpshim_sizes_fn>(NLPSHIM_SIZES)(nullptr, ints, nullptr, doubles, run.usr);
  run.n = ints[0];
  run.m = ints[1];
  run.nz = ints[2];
  // Any value other than 1 means minimise, including the 0 of an entry the client did not fill.
  run.sense = ints[5] == 1 ? 1 : -1;
  run.objrow = ints[6];
  run.itlim = ints[7];
  run.errlim = ints[8];
  if (doubles[0] > 0.0) run.upinf = doubles[0];
  if (doubles[1] < 0.0) run.loinf = doubles[1];
  if (doubles[6] > 0.0 && std::isfinite(doubles[6])) run.timelim = doubles[6];
  // Sent before the checks, so the client sees the sizes even when they are refused below.
  line(run, format("nlpshim: %d columns, %d rows, %d nonzeros, quasi-Newton Hessian",
                   run.n, run.m, run.nz));
  if (run.n < 0 || run.m < 0 || run.nz < 0 || run.itlim < 0 || run.errlim < 0) {
    run.messages.push_back("nlpshim: negative sizes or limits");
    return false;
  }
  if (run.objrow < 0 || run.objrow > run.m) {
    run.messages.push_back(
        format("nlpshim: objective row %d outside 0..%d", run.objrow, run.m));
    return false;
  }
  return true;
}

/* Options (number 27) until a blank name. */
bool read_options(Run &run) {
  auto f = callback<nlpshim_options_fn>(NLPSHIM_OPTIONS);
  if (f == nullptr) return true;
  static const char kBlank[NLPSHIM_NAME_LENGTH + 1] = "        ";
  for (int call = 0; call < kMaxOptionCalls; ++call) {
    char name[NLPSHIM_NAME_LENGTH];
    // The name is made blank again before each call, so a callback that writes nothing ends the
    // loop.
    memcpy(name, kBlank, NLPSHIM_NAME_LENGTH);
    double real = 0.0;
    int integer = 0;
    f(name, &real, &integer, nullptr, run.usr);
    if (memcmp(name, kBlank, NLPSHIM_NAME_LENGTH) == 0) break;
    // Only the first six of the eight characters are compared, which leaves out the padding. Names
    // that match none of the labels are skipped without a message.
    std::string label(name, 6);
    if (label == "LFITER") {
      if (integer < 0) {
        run.messages.push_back("nlpshim: negative iteration limit");
        return false;
      }
      run.itlim = integer;
    } else if (label == "LFILOG") {
      run.lfilog = std::max(1, integer);
    } else if (label == "RTREDG") {
      run.dual_tol = real;
    } else if (label == "RTNWMA") {
      run.viol_tol = real;
    }
  }
  return true;
}

/* Structure (number 1), checked. */
bool read_structure(Run &run) {
  const int n = run.n, m = run.m, nz = run.nz;
  run.lo.assign(n, 0.0);
  run.x0.assign(n, 0.0);
  run.up.assign(n, 0.0);
  run.hint.assign(n, 0);
  run.rowtype.assign(m, 0);
  // These two and nonlinear below only give the callback somewhere to write; their contents are
  // not used afterwards.
  std::vector<double> rowval(m, 0.0), jac(nz, 0.0);
  run.cstart.assign(n + 1, 0);
  run.rownum.assign(nz, 0);
  std::vector<int> nonlinear(nz, 0);
  double dummy_d[2] = {0.0, 0.0};
  // The callback gets the addresses of copies, so it cannot change the sizes the run works with.
  int rows = m, starts = n + 1, nonzeros = nz;
  /* vectors of size 0 still hand a valid pointer */
  auto d = [&](std::vector<double> &v) { return v.empty() ? dummy_d : v.data(); };
  int dummy_i[2] = {0, 0};
  auto i = [&](std::vector<int> &v) { return v.empty() ? dummy_i : v.data(); };
  int result = callback<nlpshim_structure_fn>(NLPSHIM_STRUCTURE)(
      d(run.lo), d(run.x0), d(run.up), i(run.hint), i(run.rowtype), dummy_d, d(rowval),
      dummy_d, run.cstart.data(), i(run.rownum), d(jac), i(nonlinear), dummy_d, &rows,
      &starts, &nonzeros, run.usr);
  if (result != 0) {
    run.messages.push_back("nlpshim: the structure callback refused the sizes");
    return false;
  }
  // Set before the checks: if one of them fails, finish still returns the client's starting point
  // with basis statuses.
  run.have_start = true;
  bool ok = true;
  auto fail = [&](const std::string &text) {
    run.messages.push_back(text);
    ok = false;
  };
  // The three checks on the column starts come before any use of them as positions. Together they
  // keep k below within 0..nz-1. With n = 2 and nz = 3, starts 1, 3, 4 give column 1 the positions
  // 0 and 1 and column 2 the position 2.
  if (run.cstart[0] != 1) fail("nlpshim: the first column does not start at 1");
  for (int j = 0; j < n; ++j)
    if (run.cstart[j + 1] < run.cstart[j]) {
      fail(format("nlpshim: column starts decrease at column %d", j + 2));
      break;
    }
  if (run.cstart[n] != nz + 1) fail("nlpshim: the last column start is not nonzeros + 1");
  if (!ok) return false;
  run.row_cols.assign(m, {});
  // For each row, the last column it appeared in. This finds a row repeated within a column in one
  // pass, without clearing anything between columns.
  std::vector<int> seen(m, -1);
  for (int j = 0; j < n && ok; ++j)
    for (int k = run.cstart[j] - 1; k < run.cstart[j + 1] - 1; ++k) {
      int r = run.rownum[k];
      if (r < 1 || r > m) {
        fail(format("nlpshim: row number %d outside 1..%d in column %d", r, m, j + 1));
        break;
      }
      if (seen[r - 1] == j) {
        fail(format("nlpshim: row %d twice in column %d", r, j + 1));
        break;
      }
      seen[r - 1] = j;
      // Columns are visited in rising order, which is what keeps each row's list ascending.
      run.row_cols[r - 1].push_back(j);
    }
  for (int r = 0; r < m; ++r) {
    int want = r + 1 == run.objrow ? kObjectiveRow : kEquality;
    if (run.rowtype[r] != want) {
      fail(format("nlpshim: row %d has type %d, not %d", r + 1, run.rowtype[r], want));
      break;
    }
  }
  auto err_var = callback<nlpshim_err_variable_fn>(NLPSHIM_ERR_VARIABLE);
  // Records the failure and also tells the client which column is at fault. The loop below carries
  // on after an error, so all such columns are reported.
  auto column_error = [&](int j, const char *what) {
    fail(format("nlpshim: column %d: %s", j + 1, what));
    if (err_var == nullptr) return;
    std::string text(what);
    int col = j + 1, len = static_cast<int>(text.size());
    err_var(&col, &len, text.data(), run.usr);
  };
  for (int j = 0; j < n; ++j) {
    // Equal bounds pass and describe a fixed column.
    if (run.lo[j] > run.up[j]) column_error(j, "lower bound above upper bound");
    if (!std::isfinite(run.x0[j]))
      column_error(j, "starting value is not a finite number");
  }
  if (!ok) return false;
  for (int r = 0; r < m; ++r)
    if (r + 1 != run.objrow) {
      run.cons_row.push_back(r);
      run.jac_nnz += static_cast<int>(run.row_cols[r].size());
    }
  run.ncons = static_cast<int>(run.cons_row.size());
  run.have_structure = true;
  return true;
}

// Lives until the program ends and is shared by all runs, so options set in one run remain until a
// later run sets them again.
Ipopt::SmartPtr<Ipopt::IpoptApplication> &application() {
  static Ipopt::SmartPtr<Ipopt::IpoptApplication> app;
  return app;
}

/* The one application, made at the first run, with this run's options.
 * False when IPOPT refuses one. */
bool prepare_application(Run &run) {
  auto &app = application();
  if (!Ipopt::IsValid(app)) {
    app = IpoptApplicationFactory();
    app->Options()->SetIntegerValue("print_level", 0);
    app->Options()->SetStringValue("sb", "yes");
    std::istringstream no_options; /* never an options file from the working folder */
    if (app->Initialize(no_options) != Ipopt::Solve_Succeeded) {
      // Dropping the failed application lets the next run try to make a new one.
      app = nullptr;
      return false;
    }
  }
  auto opts = app->Options();
  // All per-run options are set every time, because the application still carries those of the
  // previous run. The chain stops at the first option IPOPT refuses.
  bool ok = opts->SetIntegerValue("print_level", 0) &&
            opts->SetStringValue("sb", "yes") &&
            opts->SetNumericValue("nlp_lower_bound_inf", run.loinf) &&
            opts->SetNumericValue("nlp_upper_bound_inf", run.upinf) &&
            opts->SetIntegerValue("max_iter", run.itlim) &&
            opts->SetNumericValue("max_cpu_time", run.timelim) &&
            opts->SetNumericValue("dual_inf_tol", run.dual_tol) &&
            opts->SetNumericValue("constr_viol_tol", run.viol_tol) &&
            opts->SetStringValue("hessian_approximation", "limited-memory");
  if (!ok) run.messages.push_back("nlpshim: IPOPT refused an option");
  return ok;
}

const char *outcome_text(Ipopt::ApplicationReturnStatus s) {
  switch (s) {
    case Ipopt::Solve_Succeeded:
      return "optimal solution found";
    case Ipopt::Solved_To_Acceptable_Level:
      return "solved to an acceptable level";
    case Ipopt::Feasible_Point_Found:
      return "feasible point found";
    case Ipopt::Infeasible_Problem_Detected:
      return "problem may be locally infeasible";
    case Ipopt::Search_Direction_Becomes_Too_Small:
      return "search direction became too small";
    case Ipopt::Diverging_Iterates:
      return "iterates diverging";
    case Ipopt::User_Requested_Stop:
      return "stopped by the progress callback";
    case Ipopt::Maximum_Iterations_Exceeded:
      return "iteration limit reached";
    case Ipopt::Restoration_Failed:
      return "restoration phase failed";
    case Ipopt::Error_In_Step_Computation:
      return "error in the step computation";
    case Ipopt::Maximum_CpuTime_Exceeded:
      return "time limit reached";
    case Ipopt::Not_Enough_Degrees_Of_Freedom:
      return "too few degrees of freedom";
    case Ipopt::Invalid_Problem_Definition:
      return "invalid problem definition";
    case Ipopt::Invalid_Option:
      return "invalid option";
    case Ipopt::Invalid_Number_Detected:
      return "invalid number detected";
    case Ipopt::Insufficient_Memory:
      return "insufficient memory";
    default:
      return "internal error";
  }
}

double max_violation(const std::vector<double> &g) {
  double v = 0.0;
  // A value that is not finite counts as an infinite violation, so an unevaluated row can never
  // pass as feasible. Without constraints the result is 0.
  for (double x : g) v = std::max(v, std::isfinite(x) ? std::fabs(x) : kInf);
  return v;
}

/* The outcome codes of an IPOPT return. */
void set_codes(Run &run, Ipopt::ApplicationReturnStatus s) {
  // Used for the endings that say nothing about feasibility themselves: the point is judged by
  // comparing its largest violation with the tolerance.
  int iterate =
      max_violation(run.gfinal) <= run.viol_tol ? kFeasibleIterate : kInfeasibleIterate;
  // Comes first because the error limit stops the solver through the same return status as a stop
  // by the client.
  if (run.error_limit) {
    run.first = iterate;
    run.second = kEvaluationErrors;
    return;
  }
  switch (s) {
    case Ipopt::Solve_Succeeded:
      run.first = kOptimal, run.second = kNormal;
      break;
    case Ipopt::Solved_To_Acceptable_Level:
    case Ipopt::Feasible_Point_Found:
      run.first = kLocallyOptimal, run.second = kNormal;
      break;
    case Ipopt::Maximum_Iterations_Exceeded:
    case Ipopt::User_Requested_Stop:
      run.first = iterate, run.second = kInterrupted;
      break;
    case Ipopt::Maximum_CpuTime_Exceeded:
      run.first = iterate, run.second = kTimeLimit;
      break;
    case Ipopt::Infeasible_Problem_Detected:
    case Ipopt::Restoration_Failed:
      run.first = kLocallyInfeasible, run.second = kTerminated;
      break;
    case Ipopt::Diverging_Iterates:
      run.first = kUnbounded, run.second = kTerminated;
      break;
    case Ipopt::Search_Direction_Becomes_Too_Small:
    case Ipopt::Error_In_Step_Computation:
    case Ipopt::Invalid_Number_Detected:
      run.first = iterate, run.second = kTerminated;
      break;
    case Ipopt::Not_Enough_Degrees_Of_Freedom:
      run.first = kTooManyEquations, run.second = kSetupError;
      break;
    default:
      run.first = kNoSolution, run.second = kSetupError;
      break;
  }
}

/* The constraint rows' Jacobian at the point, column-wise; rows that fail
 * to evaluate contribute nothing. */
SparseColumns final_jacobian(Run &run) {
  // The client evaluates by row while the basis code needs columns, so the entries are first
  // gathered per column. The caller must have set the point beforehand.
  SparseColumns jac;
  jac.rows = run.ncons;
  jac.start.assign(run.n + 1, 0);
  std::vector<std::vector<std::pair<int, double>>> cols(run.n);
  for (int k = 0; k < run.ncons; ++k) {
    double v;
    int r = run.cons_row[k];
    if (!run.evaluate(r, 2, &v, true)) continue;
    for (int c : run.row_cols[r]) cols[c].push_back({k, run.deriv[c]});
  }
  for (int j = 0; j < run.n; ++j) {
    // Running totals of the column lengths: columns with 2, 0 and 1 entries give starts 0, 2, 2,
    // 3.
    jac.start[j + 1] = jac.start[j] + static_cast<int>(cols[j].size());
    for (const auto &[k, v] : cols[j]) {
      jac.row.push_back(k);
      jac.value.push_back(v);
    }
  }
  return jac;
}

void report_infeasible_rows(Run &run, const std::vector<double> &x,
                            const SparseColumns &jac) {
  auto f = callback<nlpshim_infeasible_fn>(NLPSHIM_INFEASIBLE);
  if (f == nullptr) return;
  std::vector<int> rows;
  // Written as a negated comparison so that a NaN residual is listed as violated too.
  for (int k = 0; k < static_cast<int>(run.gfinal.size()); ++k)
    if (!(std::fabs(run.gfinal[k]) <= run.viol_tol)) rows.push_back(k);
  std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
    return std::fabs(run.gfinal[a]) > std::fabs(run.gfinal[b]);
  });
  if (rows.size() > kMaxInfeasibleRows) rows.resize(kMaxInfeasibleRows);
  for (int k : rows) {
    // Stays -1 when the row has no entry in the Jacobian, for instance because its evaluation
    // failed. The client then receives column 0 and value 0.
    int best = -1;
    double big = -1.0;
    for (int j = 0; j < run.n; ++j)
      for (int e = jac.start[j]; e < jac.start[j + 1]; ++e)
        if (jac.row[e] == k && std::fabs(jac.value[e]) > big) {
          big = std::fabs(jac.value[e]);
          best = j;
        }
    int col = best + 1, row = run.cons_row[k] + 1;
    double value = best >= 0 ? x[best] : 0.0, residual = run.gfinal[k];
    f(&col, &row, &value, &residual, run.usr);
  }
}

void send_messages(Run &run) {
  auto f = callback<nlpshim_messages_fn>(NLPSHIM_MESSAGES);
  if (f == nullptr || run.messages.empty()) return;
  int count = static_cast<int>(run.messages.size());
  // One block of fixed slots padded with blanks; message i starts at 80 i, so the third starts at
  // 160. Text beyond 80 characters is cut.
  std::vector<char> text(static_cast<size_t>(count) * NLPSHIM_MESSAGE_SLOT, ' ');
  std::vector<int> lengths(count);
  for (int i = 0; i < count; ++i) {
    const std::string &s = run.messages[i];
    lengths[i] = static_cast<int>(std::min<size_t>(s.size(), NLPSHIM_MESSAGE_SLOT));
    memcpy(text.data() + static_cast<size_t>(i) * NLPSHIM_MESSAGE_SLOT, s.data(),
           lengths[i]);
  }
  f(&count, nullptr, lengths.data(), text.data(), run.usr);
}

/* The end of every run: status, solution with basis statuses, messages. */
void finish(Run &run, bool solved, Ipopt::ApplicationReturnStatus s) {
  std::vector<double> x;
  std::vector<int> basis;
  if (run.have_start) {
    x = run.finalized ? run.xfinal : run.x0;
    std::vector<double> lo(run.n), up(run.n);
    for (int j = 0; j < run.n; ++j) {
      lo[j] = run.lower(j);
      up[j] = run.upper(j);
    }
    SparseColumns jac;
    jac.rows = 0;
    jac.start.assign(run.n + 1, 0);
    // Without a solve the function callback is not called again. The Jacobian then has no rows, so
    // every column away from its bounds becomes superbasic.
    if (solved) {
      // Brings the client to the point being reported, which need not be the last one IPOPT
      // evaluated.
      run.set_point(x.data());
      jac = final_jacobian(run);
    }
    basis = basis_statuses(x, lo, up, run.hint, jac);
    if (solved && run.first == kLocallyInfeasible) report_infeasible_rows(run, x, jac);
  }
  int first = run.first, second = run.second, iterations = run.iterations;
  double objective = run.finalized ? run.objective : 0.0;
  callback<nlpshim_status_fn>(NLPSHIM_STATUS)(&first, &second, &iterations, &objective,
                                              run.usr);
  int count = static_cast<int>(x.size());
  double dummy_x = 0.0;
  int dummy_s = 0;
  callback<nlpshim_solution_fn>(NLPSHIM_SOLUTION)(
      x.empty() ? &dummy_x : x.data(), nullptr, basis.empty() ? &dummy_s : basis.data(),
      nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, run.usr);
  if (solved) {
    run.messages.push_back(std::string("IPOPT " IPOPT_VERSION ": ") + outcome_text(s));
    run.messages.push_back(format(
        "iterations %d, objective %.10g, max constraint violation %.3e", run.iterations,
        objective, run.finalized ? max_violation(run.gfinal) : 0.0));
  }
  send_messages(run);
}

}  // namespace

void run(void *usermem, int memsize) {
  Run run;
  run.usr = usermem;
  bool solved = false;
  Ipopt::ApplicationReturnStatus status = Ipopt::Internal_Error;
  try {
    if (read_sizes(run) && read_options(run)) {
      // Only the size is checked. For n = 2, m = 2 and nz = 3 the run requires 64 + 4 * 7 = 92
      // doubles, the same figure COIMEM answers.
      if (memsize < memory_estimate(run.n, run.m, run.nz)) {
        run.messages.push_back(
            format("nlpshim: work memory of %d doubles, %lld needed", memsize,
                   static_cast<long long>(memory_estimate(run.n, run.m, run.nz))));
      } else if (read_structure(run) && prepare_application(run)) {
        // These arrays must have their full size before IPOPT starts, since set_point, evaluate
        // and eval_g index them without checks.
        run.point.assign(run.n, 0.0);
        run.deriv.assign(run.n, 0.0);
        run.last_g.assign(run.ncons, kNaN);
        run.row_reported.assign(run.m, 0);
        run.element_reported.resize(run.m);
        for (int r = 0; r < run.m; ++r)
          run.element_reported[r].assign(run.row_cols[r].size(), 0);
        Ipopt::SmartPtr<Ipopt::TNLP> nlp = new ShimNLP(run);
        status = application()->OptimizeTNLP(nlp);
        // Means that the solver returned, whatever its verdict; it lets finish evaluate the
        // Jacobian and add the outcome messages.
        solved = true;
        // IPOPT may return without delivering a point. The last evaluated violations then stand
        // in, and rows never evaluated are NaN and count as infeasible.
        if (!run.finalized) run.gfinal = run.last_g;
        set_codes(run, status);
      }
    }
  } catch (...) {
    solved = false;
    run.first = kNoSolution;
    run.second = kSetupError;
    // Makes finish fall back to the starting point and an objective of 0 instead of results from
    // the interrupted run.
    run.finalized = false;
    run.messages.push_back("nlpshim: the run ended with an exception");
  }
  try {
    // In a block of its own so that an exception here does not leave the library through its C
    // interface.
    finish(run, solved, status);
  } catch (...) {
    /* nothing more can be told: the callbacks themselves may have thrown */
  }
}

}  // namespace nlpshim
