// The optimiser bridge library alone: a client of plain functions registered
// by callback number hands problems over as callbacks, and the codes,
// points, basis statuses and messages that come back are checked against
// the problems' known solutions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "nlpshim/nlpshim.h"

namespace {

constexpr double kBig = 1e20;

/* A problem as the client sees it: rows 1..m, the objective (if any) last. */
struct Problem {
  int n = 0;
  int m = 0;
  bool objective = false;
  int sense = -1;
  std::vector<double> lo, up, x0;
  std::vector<std::vector<int>> pattern; /* columns of each row, 0-based */
  /* value of row r (0-based) at x; false when it cannot be evaluated */
  std::function<bool(int r, const double *x, double *v)> value;
  /* derivatives of row r at x, written at the pattern's columns */
  std::function<void(int r, const double *x, double *d)> derivatives;
};

/* A problem of unbounded columns; its evaluation is set by the caller. */
Problem Unbounded(int m, bool objective, std::vector<double> x0,
                  std::vector<std::vector<int>> pattern) {
  Problem p;
  p.n = static_cast<int>(x0.size());
  p.m = m;
  p.objective = objective;
  p.lo.assign(p.n, -kBig);
  p.up.assign(p.n, kBig);
  p.x0 = std::move(x0);
  p.pattern = std::move(pattern);
  return p;
}

Problem Hs71() {
  Problem p;
  p.n = 5;
  p.m = 3;
  p.objective = true;
  p.lo = {1, 1, 1, 1, 0};
  p.up = {5, 5, 5, 5, kBig};
  p.x0 = {1, 5, 5, 1, 0};
  p.pattern = {{0, 1, 2, 3, 4}, {0, 1, 2, 3}, {0, 1, 2, 3}};
  p.value = [](int r, const double *x, double *v) {
    if (r == 0) *v = x[0] * x[1] * x[2] * x[3] - x[4] - 25;
    if (r == 1) *v = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] - 40;
    if (r == 2) *v = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
    return true;
  };
  p.derivatives = [](int r, const double *x, double *d) {
    if (r == 0) {
      d[0] = x[1] * x[2] * x[3];
      d[1] = x[0] * x[2] * x[3];
      d[2] = x[0] * x[1] * x[3];
      d[3] = x[0] * x[1] * x[2];
      d[4] = -1;
    } else if (r == 1) {
      for (int j = 0; j < 4; ++j) d[j] = 2 * x[j];
    } else {
      d[0] = x[3] * (2 * x[0] + x[1] + x[2]);
      d[1] = x[0] * x[3];
      d[2] = x[0] * x[3] + 1;
      d[3] = x[0] * (x[0] + x[1] + x[2]);
    }
  };
  return p;
}

Problem Rosenbrock() {
  Problem p = Unbounded(1, true, {-1.2, 1}, {{0, 1}});
  p.value = [](int, const double *x, double *v) {
    *v = 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2);
    return true;
  };
  p.derivatives = [](int, const double *x, double *d) {
    d[0] = -400 * x[0] * (x[1] - x[0] * x[0]) - 2 * (1 - x[0]);
    d[1] = 200 * (x[1] - x[0] * x[0]);
  };
  return p;
}

Problem Broyden(int n) {
  std::vector<std::vector<int>> pattern;
  for (int i = 0; i < n; ++i) {
    std::vector<int> cols;
    if (i > 0) cols.push_back(i - 1);
    cols.push_back(i);
    if (i + 1 < n) cols.push_back(i + 1);
    pattern.push_back(cols);
  }
  Problem p = Unbounded(n, false, std::vector<double>(n, -1), pattern);
  p.value = [n](int i, const double *x, double *v) {
    *v = (3 - 2 * x[i]) * x[i] + 1 - (i > 0 ? x[i - 1] : 0) -
         (i + 1 < n ? 2 * x[i + 1] : 0);
    return true;
  };
  p.derivatives = [n](int i, const double *x, double *d) {
    if (i > 0) d[i - 1] = -1;
    d[i] = 3 - 4 * x[i];
    if (i + 1 < n) d[i + 1] = -2;
  };
  return p;
}

Problem Circle() {
  Problem p = Unbounded(2, true, {1, 1}, {{0, 1}, {0, 1}});
  p.value = [](int r, const double *x, double *v) {
    *v = r == 0 ? x[0] * x[0] + x[1] * x[1] + 1 : x[0] + x[1];
    return true;
  };
  p.derivatives = [](int r, const double *x, double *d) {
    d[0] = r == 0 ? 2 * x[0] : 1;
    d[1] = r == 0 ? 2 * x[1] : 1;
  };
  return p;
}

/* y = ln(x) from x = -1, minimising (y - 1)^2 + x^2; with the start moved
 * inside the domain and the objective pulling x out of it, the failures come
 * during the iteration. */
Problem LogRow(double x0, double target) {
  Problem p = Unbounded(2, true, {x0, 0}, {{0, 1}, {0, 1}});
  p.value = [target](int r, const double *x, double *v) {
    if (r == 0) {
      if (!(x[0] > 0)) return false;
      *v = x[1] - std::log(x[0]);
    } else {
      *v = (x[1] - 1) * (x[1] - 1) + (x[0] - target) * (x[0] - target);
    }
    return true;
  };
  p.derivatives = [target](int r, const double *x, double *d) {
    if (r == 0) {
      d[0] = -1 / x[0];
      d[1] = 1;
    } else {
      d[0] = 2 * (x[0] - target);
      d[1] = 2 * (x[1] - 1);
    }
  };
  return p;
}

Problem Hs40Max() {
  Problem p =
      Unbounded(4, true, {0.8, 0.8, 0.8, 0.8}, {{0, 1}, {0, 2, 3}, {1, 3}, {0, 1, 2, 3}});
  p.sense = 1;
  p.value = [](int r, const double *x, double *v) {
    if (r == 0) *v = x[0] * x[0] * x[0] + x[1] * x[1] - 1;
    if (r == 1) *v = x[0] * x[0] * x[3] - x[2];
    if (r == 2) *v = x[3] * x[3] - x[1];
    if (r == 3) *v = x[0] * x[1] * x[2] * x[3];
    return true;
  };
  p.derivatives = [](int r, const double *x, double *d) {
    if (r == 0) {
      d[0] = 3 * x[0] * x[0];
      d[1] = 2 * x[1];
    } else if (r == 1) {
      d[0] = 2 * x[0] * x[3];
      d[2] = -1;
      d[3] = x[0] * x[0];
    } else if (r == 2) {
      d[1] = -1;
      d[3] = 2 * x[3];
    } else {
      d[0] = x[1] * x[2] * x[3];
      d[1] = x[0] * x[2] * x[3];
      d[2] = x[0] * x[1] * x[3];
      d[3] = x[0] * x[1] * x[2];
    }
  };
  return p;
}

/* Two equations in one column: more equations than columns. */
Problem TooMany() {
  Problem p = Unbounded(2, false, {3}, {{0}, {0}});
  p.value = [](int r, const double *x, double *v) {
    *v = r == 0 ? x[0] - 1 : x[0] * x[0] - 1;
    return true;
  };
  p.derivatives = [](int r, const double *x, double *d) { d[0] = r == 0 ? 1 : 2 * x[0]; };
  return p;
}

struct Option {
  std::string name;
  double real;
  int integer;
};

/* The test client: the user memory of every callback. */
struct Client {
  Problem p;
  std::vector<Option> options;
  int errlim = 10;
  int memory_short = 0; /* doubles less than the estimate */
  std::function<void(Client &, int *cstart, int *rownum, int *rowtype, double *lo,
                     double *up)>
      mangle;
  int nan_row = -1, nan_col = -1; /* a derivative that is always NaN */
  int stop_at = -1;               /* progress answers 1 at this iteration */
  size_t option_pos = 0;
  /* recorded */
  int status_calls = 0, solution_calls = 0, first = -1, second = -1, iterations = -1;
  double objective = NAN;
  std::vector<double> x;
  std::vector<int> basis;
  std::vector<std::string> messages, lines;
  std::vector<int> err_rows, err_cols, progress_iters;
  std::vector<std::pair<int, int>> err_elements;
  std::vector<std::string> err_col_texts;
  std::vector<int> infeasible_rows;
  std::vector<double> infeasible_residuals;
  int structure_rows = 0;
  std::vector<double> last_point;
};

Client &C(void *usr) { return *static_cast<Client *>(usr); }

int Sizes(void *, int *iv, void *, double *dv, void *usr) {
  Client &c = C(usr);
  int nz = 0;
  for (auto &r : c.p.pattern) nz += static_cast<int>(r.size());
  iv[0] = c.p.n;
  iv[1] = c.p.m;
  iv[2] = nz;
  iv[5] = c.p.sense;
  iv[6] = c.p.objective ? c.p.m : 0;
  iv[7] = 1000;
  iv[8] = c.errlim;
  dv[0] = kBig;
  dv[1] = -kBig;
  dv[6] = 1500;
  return 0;
}

int Options(char *name, double *real, int *integer, void *, void *usr) {
  Client &c = C(usr);
  memset(name, ' ', 8);
  if (c.option_pos >= c.options.size()) return 0;
  const Option &o = c.options[c.option_pos++];
  memcpy(name, o.name.data(), o.name.size());
  *real = o.real;
  *integer = o.integer;
  return 0;
}

int Structure(double *lo, double *x0, double *up, int *hint, int *rowtype, void *,
              double *, void *, int *cstart, int *rownum, double *jac, int *nl, void *,
              int *rows, int *starts, int *nnz, void *usr) {
  Client &c = C(usr);
  const Problem &p = c.p;
  c.structure_rows = *rows;
  EXPECT_EQ(*rows, p.m);
  EXPECT_EQ(*starts, p.n + 1);
  for (int j = 0; j < p.n; ++j) {
    lo[j] = p.lo[j];
    up[j] = p.up[j];
    x0[j] = p.x0[j];
    hint[j] = 0;
  }
  for (int r = 0; r < p.m; ++r) rowtype[r] = p.objective && r == p.m - 1 ? 3 : 0;
  int k = 0;
  for (int j = 0; j < p.n; ++j) {
    cstart[j] = k + 1;
    for (int r = 0; r < p.m; ++r)
      for (int col : p.pattern[r])
        if (col == j) {
          rownum[k] = r + 1;
          jac[k] = 0;
          nl[k] = 1;
          ++k;
        }
  }
  cstart[p.n] = k + 1;
  EXPECT_EQ(k, *nnz);
  if (c.mangle) c.mangle(c, cstart, rownum, rowtype, lo, up);
  return 0;
}

int Function(double *x, double *value, double *d, int *row, void *, int *mode,
             int *errors, int *newpt, void *, void *, void *usr) {
  Client &c = C(usr);
  int r = *row - 1;
  if (r < 0 || r >= c.p.m) {
    ++*errors;
    return 0;
  }
  if (*newpt == 1) c.last_point.assign(x, x + c.p.n);
  /* the flag says truly whether the point is new */
  EXPECT_TRUE(std::equal(x, x + c.p.n, c.last_point.begin()));
  double v;
  if (!c.p.value(r, x, &v)) {
    ++*errors;
    return 0;
  }
  if (*mode == 1) *value = v;
  if (*mode == 2) {
    c.p.derivatives(r, x, d);
    if (r == c.nan_row) d[c.nan_col] = NAN;
  }
  return 0;
}

int Status(int *first, int *second, int *iterations, double *objective, void *usr) {
  Client &c = C(usr);
  ++c.status_calls;
  c.first = *first;
  c.second = *second;
  c.iterations = *iterations;
  c.objective = *objective;
  return 0;
}

int Solution(double *x, void *, int *status, void *, void *, void *, void *, void *,
             int *count, void *, void *usr) {
  Client &c = C(usr);
  ++c.solution_calls;
  c.x.assign(x, x + *count);
  c.basis.assign(status, status + *count);
  return 0;
}

int Messages(int *count, void *, int *lengths, char *text, void *usr) {
  for (int i = 0; i < *count; ++i) {
    EXPECT_GE(lengths[i], 0);
    EXPECT_LE(lengths[i], 80);
    C(usr).messages.emplace_back(text + 80 * i, lengths[i]);
  }
  return 0;
}

int PrintLine(char *text, int *len, void *usr) {
  C(usr).lines.emplace_back(text, *len);
  return 0;
}

int ErrVariable(int *col, int *len, char *text, void *usr) {
  C(usr).err_cols.push_back(*col);
  C(usr).err_col_texts.emplace_back(text, *len);
  return 0;
}

int ErrRow(int *row, int *, char *, void *usr) {
  C(usr).err_rows.push_back(*row);
  return 0;
}

int ErrElement(int *col, int *row, void *, int *, char *, void *usr) {
  C(usr).err_elements.push_back({*col, *row});
  return 0;
}

int Progress(void *, int *iv, void *, double *, void *, void *usr, void *) {
  Client &c = C(usr);
  c.progress_iters.push_back(iv[0]);
  return iv[0] == c.stop_at ? 1 : 0;
}

int Infeasible(int *, int *row, double *, double *residual, void *usr) {
  C(usr).infeasible_rows.push_back(*row);
  C(usr).infeasible_residuals.push_back(*residual);
  return 0;
}

void RegisterAll() {
  register_conopt_function(0, reinterpret_cast<nlpshim_fn>(&Sizes));
  register_conopt_function(1, reinterpret_cast<nlpshim_fn>(&Structure));
  register_conopt_function(7, reinterpret_cast<nlpshim_fn>(&Function));
  register_conopt_function(9, reinterpret_cast<nlpshim_fn>(&Status));
  register_conopt_function(10, reinterpret_cast<nlpshim_fn>(&Solution));
  register_conopt_function(17, reinterpret_cast<nlpshim_fn>(&ErrVariable));
  register_conopt_function(18, reinterpret_cast<nlpshim_fn>(&ErrRow));
  register_conopt_function(19, reinterpret_cast<nlpshim_fn>(&ErrElement));
  register_conopt_function(20, reinterpret_cast<nlpshim_fn>(&Messages));
  register_conopt_function(21, reinterpret_cast<nlpshim_fn>(&Progress));
  register_conopt_function(23, reinterpret_cast<nlpshim_fn>(&Infeasible));
  register_conopt_function(25, reinterpret_cast<nlpshim_fn>(&PrintLine));
  register_conopt_function(27, reinterpret_cast<nlpshim_fn>(&Options));
}

/* One run with the library's own estimate of the work memory, checking what
 * holds for every run: status and solution once, the start line and the
 * closing messages, and nothing written by the library itself. */
void RunClient(Client &c, bool expect_ipopt_messages = true) {
  RegisterAll();
  int nz = 0;
  for (auto &r : c.p.pattern) nz += static_cast<int>(r.size());
  int three = 3, sizes[3] = {c.p.n, c.p.m, nz}, word = -1, estimate = 0;
  ASSERT_EQ(COIMEM(&three, sizes, &word, &estimate), 0);
  EXPECT_EQ(estimate, 64 + 4 * (c.p.n + c.p.m + nz));
  EXPECT_EQ(word, 0);
  int memsize = estimate - c.memory_short;
  std::vector<double> mem(estimate);
  int start = 1, w1 = 0, w2 = 0;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int result = COICSM(&start, &c, &memsize, mem.data(), &w1, &w2);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_EQ(c.status_calls, 1);
  EXPECT_EQ(c.solution_calls, 1);
  ASSERT_FALSE(c.lines.empty());
  EXPECT_EQ(c.lines[0], "nlpshim: " + std::to_string(c.p.n) + " columns, " +
                            std::to_string(c.p.m) + " rows, " + std::to_string(nz) +
                            " nonzeros, quasi-Newton Hessian");
  ASSERT_FALSE(c.messages.empty());
  if (expect_ipopt_messages) {
    ASSERT_GE(c.messages.size(), 2u);
    EXPECT_EQ(c.messages[c.messages.size() - 2].rfind("IPOPT 3.11.9: ", 0), 0u);
    EXPECT_EQ(c.messages.back().rfind("iterations ", 0), 0u);
  }
}

void ExpectPoint(const Client &c, const std::vector<double> &x, double tol) {
  ASSERT_EQ(c.x.size(), x.size());
  for (size_t j = 0; j < x.size(); ++j)
    EXPECT_NEAR(c.x[j], x[j], tol) << "column " << j + 1;
}

std::vector<Option> Lfiter(int n) { return {{"LFITER", 0, n}}; }

struct SolvedCase {
  const char *name;
  std::function<Problem()> make;
  std::vector<Option> options;
  int first, second;
  double objective; /* NAN: not checked */
  std::vector<double> x;
  std::vector<int> basis;
};

TEST(NlpshimRun, SolvesKnownProblems) {
  const std::vector<SolvedCase> cases = {
      {"hs071 slack form",
       Hs71,
       {},
       1,
       1,
       17.0140173,
       {1, 4.74299963, 3.82114998, 1.37940829, 0},
       {0, 3, 2, 2, 0}},
      {"rosenbrock", Rosenbrock, {}, 1, 1, 0, {1, 1}, {3, 3}},
      {"hs040 maximised",
       Hs40Max,
       {},
       1,
       1,
       0.25,
       {0.79370053, 0.70710678, 0.52973155, 0.84089642},
       {}},
  };
  for (const SolvedCase &k : cases) {
    SCOPED_TRACE(k.name);
    Client c;
    c.p = k.make();
    c.options = k.options;
    RunClient(c);
    EXPECT_EQ(c.first, k.first);
    EXPECT_EQ(c.second, k.second);
    EXPECT_NEAR(c.objective, k.objective, 1e-6);
    ExpectPoint(c, k.x, 1e-6);
    if (!k.basis.empty()) {
      EXPECT_EQ(c.basis, k.basis);
    }
  }
}

TEST(NlpshimRun, SquareSystemWithoutObjectiveHasEveryColumnBasic) {
  Client c;
  c.p = Broyden(100);
  RunClient(c);
  EXPECT_EQ(c.first, 1);
  EXPECT_EQ(c.second, 1);
  EXPECT_EQ(c.objective, 0.0);
  EXPECT_EQ(c.basis, std::vector<int>(100, 2));
  for (int i = 0; i < 100; ++i) {
    double v;
    c.p.value(i, c.x.data(), &v);
    EXPECT_NEAR(v, 0.0, 1e-6) << "row " << i + 1;
  }
}

TEST(NlpshimRun, InfeasibleRowIsReportedWithItsResidual) {
  Client c;
  c.p = Circle();
  RunClient(c);
  EXPECT_EQ(c.first, 5);
  EXPECT_EQ(c.second, 4);
  ASSERT_EQ(c.infeasible_rows, std::vector<int>{1});
  double v;
  c.p.value(0, c.x.data(), &v);
  EXPECT_DOUBLE_EQ(c.infeasible_residuals[0], v);
}

TEST(NlpshimRun, InterruptedRunsReportWhereTheyStopped) {
  struct Case {
    const char *name;
    std::vector<Option> options;
    int stop_at;
    int iterations;
  };
  const std::vector<Case> cases = {
      {"iteration limit 3", Lfiter(3), -1, 3},
      {"progress stops at iteration 3", {{"LFILOG", 0, 1}}, 3, 3},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Client c;
    c.p = Hs71();
    c.options = k.options;
    c.stop_at = k.stop_at;
    RunClient(c);
    EXPECT_TRUE(c.first == 6 || c.first == 7) << c.first;
    EXPECT_EQ(c.second, 2);
    EXPECT_EQ(c.iterations, 3);
    if (k.stop_at >= 0) {
      ASSERT_FALSE(c.progress_iters.empty());
      EXPECT_EQ(c.progress_iters.back(), k.stop_at);
    }
  }
}

TEST(NlpshimRun, ProgressEveryLogInterval) {
  Client c;
  c.p = Hs71();
  c.options = {{"LFILOG", 0, 5}, {"RTREDG", 1e-12, 0}};
  RunClient(c);
  EXPECT_EQ(c.first, 1);
  ASSERT_GE(c.progress_iters.size(), 2u);
  for (size_t i = 0; i < c.progress_iters.size(); ++i)
    EXPECT_EQ(c.progress_iters[i], static_cast<int>(5 * i));
}

TEST(NlpshimRun, EvaluationFailures) {
  {
    SCOPED_TRACE("a row that fails at the starting point");
    Client c;
    c.p = LogRow(-1, 0);
    RunClient(c);
    EXPECT_EQ(c.err_rows, std::vector<int>{1});
    EXPECT_TRUE(c.first == 6 || c.first == 7) << c.first;
    EXPECT_EQ(c.second, 4);
    ExpectPoint(c, {-1, 0}, 0);
  }
  {
    SCOPED_TRACE("failures beyond the error limit");
    Client c;
    c.p = LogRow(1, -5);
    c.errlim = 0;
    RunClient(c);
    EXPECT_EQ(c.err_rows, std::vector<int>{1});
    EXPECT_EQ(c.second, 5);
  }
  {
    SCOPED_TRACE("a derivative that is not a number");
    Client c;
    c.p = Hs71();
    c.nan_row = 1;
    c.nan_col = 2;
    RunClient(c);
    EXPECT_EQ(c.err_elements, (std::vector<std::pair<int, int>>{{3, 2}}));
    EXPECT_NE(c.second, 1);
  }
}

TEST(NlpshimRun, SetUpErrorsEndTheRunWithoutSolving) {
  using Mangle = std::function<void(Client &, int *, int *, int *, double *, double *)>;
  struct Case {
    const char *name;
    Mangle mangle;
    int memory_short;
    const char *message; /* start of the message line */
  };
  const std::vector<Case> cases = {
      {"row number 0",
       [](Client &, int *, int *rn, int *, double *, double *) { rn[0] = 0; }, 0,
       "nlpshim: row number 0"},
      {"decreasing column starts",
       [](Client &, int *cs, int *, int *, double *, double *) { cs[2] = cs[1] - 1; }, 0,
       "nlpshim: column starts decrease"},
      {"objective row not of type 3",
       [](Client &, int *, int *, int *rt, double *, double *) { rt[2] = 0; }, 0,
       "nlpshim: row 3 has type 0, not 3"},
      {"lower bound above upper bound",
       [](Client &, int *, int *, int *, double *lo, double *up) {
         lo[1] = 4;
         up[1] = 2;
       },
       0, "nlpshim: column 2: lower bound above upper bound"},
      {"work memory one double short", nullptr, 1, "nlpshim: work memory of"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Client c;
    c.p = Hs71();
    c.mangle = k.mangle;
    c.memory_short = k.memory_short;
    RunClient(c, false);
    EXPECT_EQ(c.first, 13);
    EXPECT_EQ(c.second, 6);
    ASSERT_EQ(c.messages.size(), 1u);
    EXPECT_EQ(c.messages[0].rfind(k.message, 0), 0u) << c.messages[0];
    /* the starting point comes back once the structure was handed */
    if (k.memory_short == 0) {
      ExpectPoint(c, c.p.x0, 0);
    } else {
      EXPECT_TRUE(c.x.empty());
    }
    if (std::string(k.name) == "lower bound above upper bound") {
      EXPECT_EQ(c.err_cols, std::vector<int>{2});
      EXPECT_EQ(c.err_col_texts,
                std::vector<std::string>{"lower bound above upper bound"});
    }
  }
}

TEST(NlpshimRun, TooManyEquationsReportsTheStartingPoint) {
  Client c;
  c.p = TooMany();
  RunClient(c);
  EXPECT_EQ(c.first, 4);
  EXPECT_EQ(c.second, 6);
  ExpectPoint(c, {3}, 0);
}

TEST(NlpshimEntryPoints, RegistrationMemoryAndMissingCallbacks) {
  EXPECT_EQ(COICRM(), 1);
  int three = 3, sizes[3] = {5, 3, 13}, word = 7, estimate = 0;
  EXPECT_EQ(COIMEM(&three, sizes, &word, &estimate), 0);
  EXPECT_EQ(estimate, 64 + 4 * (5 + 3 + 13));
  EXPECT_EQ(word, 0);
  for (int bad : {-1, 28, 1000}) {
    EXPECT_EQ(register_conopt_function(bad, reinterpret_cast<nlpshim_fn>(&Sizes)), 1);
    EXPECT_EQ(unregister_conopt_function(bad), 1);
  }
  /* a required number cleared: nothing is called */
  RegisterAll();
  EXPECT_EQ(unregister_conopt_function(9), 0);
  Client c;
  c.p = Hs71();
  int start = 1, memsize = 1000, w1 = 0, w2 = 0;
  std::vector<double> mem(1000);
  EXPECT_EQ(COICSM(&start, &c, &memsize, mem.data(), &w1, &w2), 2);
  EXPECT_TRUE(c.lines.empty());
  EXPECT_EQ(c.solution_calls, 0);
  EXPECT_EQ(COICSM(&start, nullptr, &memsize, mem.data(), &w1, &w2), 2);
}

}  // namespace
