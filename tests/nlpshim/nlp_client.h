// A client of plain functions for the optimiser bridge library, with
// problems of known solution given as callbacks: the problem's rows (the
// objective last), their values and derivatives, and the callbacks that
// record what the library hands back. Shared by the library's tests and its
// benchmark.
#ifndef TLM_TESTS_NLPSHIM_NLP_CLIENT_H
#define TLM_TESTS_NLPSHIM_NLP_CLIENT_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "nlpshim/nlpshim.h"

namespace nlp_client {

// Stands for "no bound" on the client's side. Sizes hands the same number to the library as its
// infinity, so the two cannot drift apart.
constexpr double kBig = 1e20;

/* A problem as the client sees it: rows 1..m, the objective (if any) last. */
struct Problem {
  // The row count m includes the objective row, so a problem with two equations and an objective
  // has m = 3. The vectors lo, up and x0 hold n entries, and pattern holds m.
  int n = 0;
  int m = 0;
  bool objective = false;
  // -1 minimises and 1 maximises; Sizes passes it on unchanged.
  int sense = -1;
  std::vector<double> lo, up, x0;
  // Sizes and Structure count and store the entries as they stand, so a column named twice in one
  // row would become two Jacobian entries. The derivatives callback may write just the columns
  // listed here.
  std::vector<std::vector<int>> pattern; /* columns of each row, 0-based */
  /* value of row r (0-based) at x; false when it cannot be evaluated */
  std::function<bool(int r, const double *x, double *v)> value;
  /* derivatives of row r at x, written at the pattern's columns */
  std::function<void(int r, const double *x, double *d)> derivatives;
};

/* A problem of unbounded columns; its evaluation is set by the caller. */
inline Problem Unbounded(int m, bool objective, std::vector<double> x0,
                         std::vector<std::vector<int>> pattern) {
  Problem p;
  // The column count is taken from x0, which has to happen before x0 is moved into the problem
  // below.
  p.n = static_cast<int>(x0.size());
  p.m = m;
  p.objective = objective;
  p.lo.assign(p.n, -kBig);
  p.up.assign(p.n, kBig);
  p.x0 = std::move(x0);
  p.pattern = std::move(pattern);
  return p;
}

// The inequality "product of the first four at least 25" becomes an equation through a fifth
// column, a slack bounded below by 0. At the start (1, 5, 5, 1, 0) the rows give 0 and 12 and the
// objective 16, so the second equation is violated at first. The pattern has 5 + 4 + 4 = 13
// entries.
inline Problem Hs71() {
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

// The objective is the sole row, so the callbacks ignore the row number. At the start (-1.2, 1)
// the value is 19.36 + 4.84 = 24.2 and the derivatives are -215.6 and -88.
inline Problem Rosenbrock() {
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

// A square system: n equations in n columns and no objective. Row i reads its own column and its
// neighbours, so the first and last rows are one entry shorter and the total is 3n - 2, which is
// 298 for n = 100.
inline Problem Broyden(int n) {
  std::vector<std::vector<int>> pattern;
  for (int i = 0; i < n; ++i) {
    std::vector<int> cols;
    if (i > 0) cols.push_back(i - 1);
    cols.push_back(i);
    if (i + 1 < n) cols.push_back(i + 1);
    pattern.push_back(cols);
  }
  Problem p = Unbounded(n, false, std::vector<double>(n, -1), pattern);
  // n is captured by value because the callbacks outlive this call. With x at -1 throughout, an
  // inner row gives -5 + 1 + 1 + 2 = -1, while for n > 1 the first gives -2 and the last -3, since
  // a missing neighbour counts as 0.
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

// The first row asks for a sum of squares plus 1 to be 0. Its value is at least 1 for real x, so
// no point satisfies it and a run has to end as infeasible.
inline Problem Circle() {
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
inline Problem LogRow(double x0, double target) {
  Problem p = Unbounded(2, true, {x0, 0}, {{0, 1}, {0, 1}});
  p.value = [target](int r, const double *x, double *v) {
    if (r == 0) {
      // Written as a negated comparison so that a NaN is refused along with zero and negative x.
      if (!(x[0] > 0)) return false;
      *v = x[1] - std::log(x[0]);
    } else {
      *v = (x[1] - 1) * (x[1] - 1) + (x[0] - target) * (x[0] - target);
    }
    return true;
  };
  // No domain check is needed before dividing by x[0]: Function evaluates the value first and
  // returns without asking for derivatives when that fails.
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

inline Problem Hs40Max() {
  Problem p =
      Unbounded(4, true, {0.8, 0.8, 0.8, 0.8}, {{0, 1}, {0, 2, 3}, {1, 3}, {0, 1, 2, 3}});
  // Maximises the product in the last row. At the start the three equations give 0.152, -0.288 and
  // -0.16, so the start is not feasible.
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
inline Problem TooMany() {
  // x = 1 satisfies both equations, so the system has a solution; what makes the problem special
  // is the count of two equations against one column.
  Problem p = Unbounded(2, false, {3}, {{0}, {0}});
  p.value = [](int r, const double *x, double *v) {
    *v = r == 0 ? x[0] - 1 : x[0] * x[0] - 1;
    return true;
  };
  p.derivatives = [](int r, const double *x, double *d) { d[0] = r == 0 ? 1 : 2 * x[0]; };
  return p;
}

/* Catalyst mixing on n intervals by the trapezoidal rule: columns x1[0..n],
 * x2[0..n], u[0..n] (x1[0] = 1 and x2[0] = 0 fixed through their bounds,
 * u in [0, 1]), rows e1[i] and e2[i] for each interval, the objective
 * -1 + x1[n] + x2[n] last. */
inline Problem Catmix(int n) {
  const int cols = 3 * (n + 1);
  // These three turn a grid index into a column number. For n = 2 the columns are x1 in 0..2, x2
  // in 3..5 and u in 6..8, nine in total.
  auto x1 = [](int i) { return i; };
  auto x2 = [n](int i) { return n + 1 + i; };
  auto u = [n](int i) { return 2 * (n + 1) + i; };
  std::vector<std::vector<int>> pattern;
  for (int i = 0; i < n; ++i) {
    std::vector<int> row = {x1(i), x1(i + 1), x2(i), x2(i + 1), u(i), u(i + 1)};
    std::sort(row.begin(), row.end());
    // Both equations of an interval read the same six columns, so the row is pushed twice. That
    // puts e1[i] at row 2i and e2[i] at row 2i + 1, the order on which the callbacks rely.
    pattern.push_back(row);
    pattern.push_back(row);
  }
  pattern.push_back({x1(n), x2(n)});
  std::vector<double> x0(cols, 0.0);
  for (int i = 0; i <= n; ++i) x0[x1(i)] = 1;
  Problem p = Unbounded(2 * n + 1, true, x0, pattern);
  // Equal bounds fix the column. This has to come after Unbounded, which opens the bounds of every
  // column, and it agrees with the start set above: x1 at 1 and x2 at 0.
  p.lo[x1(0)] = p.up[x1(0)] = 1;
  p.lo[x2(0)] = p.up[x2(0)] = 0;
  for (int i = 0; i <= n; ++i) {
    p.lo[u(i)] = 0;
    p.up[u(i)] = 1;
  }
  // Half the interval length 1/n, the weight the trapezoidal rule gives to each end of an
  // interval; 0.25 for n = 2.
  const double h2 = 0.5 / n;
  p.value = [=](int r, const double *x, double *v) {
    if (r == 2 * n) {
      *v = -1 + x[x1(n)] + x[x2(n)];
      return true;
    }
    // Undoes the row order of the pattern: row 5 is interval 2 with remainder 1, hence e2[2].
    int i = r / 2;
    double a1 = x[x1(i)], b1 = x[x1(i + 1)], a2 = x[x2(i)], b2 = x[x2(i + 1)];
    double ua = x[u(i)], ub = x[u(i + 1)];
    if (r % 2 == 0) {
      *v = b1 - a1 - h2 * (ua * (10 * a2 - a1) + ub * (10 * b2 - b1));
    } else {
      *v = b2 - a2 -
           h2 * (ua * (a1 - 10 * a2) - (1 - ua) * a2 + ub * (b1 - 10 * b2) -
                 (1 - ub) * b2);
    }
    return true;
  };
  p.derivatives = [=](int r, const double *x, double *d) {
    if (r == 2 * n) {
      d[x1(n)] = 1;
      d[x2(n)] = 1;
      return;
    }
    int i = r / 2;
    double a1 = x[x1(i)], b1 = x[x1(i + 1)], a2 = x[x2(i)], b2 = x[x2(i + 1)];
    double ua = x[u(i)], ub = x[u(i + 1)];
    if (r % 2 == 0) {
      d[x1(i)] = -1 + h2 * ua;
      d[x1(i + 1)] = 1 + h2 * ub;
      d[x2(i)] = -h2 * 10 * ua;
      d[x2(i + 1)] = -h2 * 10 * ub;
      d[u(i)] = -h2 * (10 * a2 - a1);
      d[u(i + 1)] = -h2 * (10 * b2 - b1);
    } else {
      d[x1(i)] = -h2 * ua;
      d[x1(i + 1)] = -h2 * ub;
      // The 9 joins two terms of the row: -10 * ua from the first product and +ua from -(1 - ua),
      // which also leaves the 1. The same sum gives a1 - 9 * a2 in the derivative by u.
      d[x2(i)] = -1 + h2 * (9 * ua + 1);
      d[x2(i + 1)] = 1 + h2 * (9 * ub + 1);
      d[u(i)] = -h2 * (a1 - 9 * a2);
      d[u(i + 1)] = -h2 * (b1 - 9 * b2);
    }
  };
  return p;
}

struct Option {
  // At most eight characters, because Options copies the name whole into a field of that width.
  // Both numbers are handed over; an integer option such as LFITER leaves real at 0.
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
  // Called at the end of Structure with the filled arrays, so a test can spoil one entry; left
  // empty, the arrays go out as built.
  std::function<void(Client &, int *cstart, int *rownum, int *rowtype, double *lo,
                     double *up)>
      mangle;
  int nan_row = -1, nan_col = -1; /* a derivative that is always NaN */
  int stop_at = -1;               /* progress answers 1 at this iteration */
  // The next option to hand out. Neither this nor the recorded counts are reset by StartRun, so a
  // run needs a fresh Client.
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
  int protocol_errors = 0;  /* callbacks handed what the protocol excludes */
  bool check_points = true; /* compare every point with the last new one */
  int value_calls = 0, derivative_calls = 0; /* calls of the function callback */
};

inline Client &C(void *usr) { return *static_cast<Client *>(usr); }

// The first callback's answer. The objective row is given by its 1-based number, which is m
// because it is last, or 0 for none. The entry count must match what Structure fills in: for Hs71
// the first three slots are 5, 3 and 13.
inline int Sizes(void *, int *iv, void *, double *dv, void *usr) {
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

// Hands out one option per call and moves the cursor on. A name left blank tells the library that
// there are no more. The name is padded with blanks and carries no terminating zero.
inline int Options(char *name, double *real, int *integer, void *, void *usr) {
  Client &c = C(usr);
  memset(name, ' ', 8);
  if (c.option_pos >= c.options.size()) return 0;
  const Option &o = c.options[c.option_pos++];
  memcpy(name, o.name.data(), o.name.size());
  *real = o.real;
  *integer = o.integer;
  return 0;
}

inline int Structure(double *lo, double *x0, double *up, int *hint, int *rowtype, void *,
                     double *, void *, int *cstart, int *rownum, double *jac, int *nl,
                     void *, int *rows, int *starts, int *nnz, void *usr) {
  Client &c = C(usr);
  const Problem &p = c.p;
  c.structure_rows = *rows;
  if (*rows != p.m || *starts != p.n + 1) ++c.protocol_errors;
  for (int j = 0; j < p.n; ++j) {
    lo[j] = p.lo[j];
    up[j] = p.up[j];
    x0[j] = p.x0[j];
    hint[j] = 0;
  }
  for (int r = 0; r < p.m; ++r) rowtype[r] = p.objective && r == p.m - 1 ? 3 : 0;
  // The pattern is stored by row but the library wants it by column, so it is turned round here.
  // Rows are visited in ascending order, which leaves the rows of a column ascending too.
  std::vector<std::vector<int>> rows_of(p.n);
  for (int r = 0; r < p.m; ++r)
    for (int col : p.pattern[r]) rows_of[col].push_back(r);
  int k = 0;
  for (int j = 0; j < p.n; ++j) {
    // Starts are 1-based and the extra last one marks the end. In Hs71 columns 1 to 4 have three
    // rows and column 5 has one, so cstart becomes 1, 4, 7, 10, 13, 14.
    cstart[j] = k + 1;
    for (int r : rows_of[j]) {
      // Checked before writing, so a count that disagrees with Sizes ends in an error return and
      // not in a write beyond the arrays.
      if (k >= *nnz) {
        ++c.protocol_errors;
        return 1;
      }
      rownum[k] = r + 1;
      jac[k] = 0;
      nl[k] = 1;
      ++k;
    }
  }
  cstart[p.n] = k + 1;
  if (k != *nnz) ++c.protocol_errors;
  // Comes last so that nothing written above covers up the spoiled entry.
  if (c.mangle) c.mangle(c, cstart, rownum, rowtype, lo, up);
  return 0;
}

inline int Function(double *x, double *value, double *d, int *row, void *, int *mode,
                    int *errors, int *newpt, void *, void *, void *usr) {
  Client &c = C(usr);
  int r = *row - 1;
  if (r < 0 || r >= c.p.m) {
    ++*errors;
    return 0;
  }
  // A point announced as new is copied, and later calls that claim the old point are compared with
  // that copy.
  if (*newpt == 1) c.last_point.assign(x, x + c.p.n);
  /* the flag says truly whether the point is new */
  if (c.check_points && !std::equal(x, x + c.p.n, c.last_point.begin()))
    ++c.protocol_errors;
  double v;
  // The value is computed in derivative mode as well, so a row outside its domain is caught before
  // its derivatives are formed. Failures are reported through the error count; the return value
  // stays 0.
  if (!c.p.value(r, x, &v)) {
    ++*errors;
    return 0;
  }
  if (*mode == 1) {
    *value = v;
    ++c.value_calls;
  }
  if (*mode == 2) {
    ++c.derivative_calls;
    c.p.derivatives(r, x, d);
    // Overwrites one derivative after the true ones are written. Both indices are 0-based, and -1
    // matches no row.
    if (r == c.nan_row) d[c.nan_col] = NAN;
  }
  return 0;
}

inline int Status(int *first, int *second, int *iterations, double *objective,
                  void *usr) {
  Client &c = C(usr);
  ++c.status_calls;
  c.first = *first;
  c.second = *second;
  c.iterations = *iterations;
  c.objective = *objective;
  return 0;
}

inline int Solution(double *x, void *, int *status, void *, void *, void *, void *,
                    void *, int *count, void *, void *usr) {
  Client &c = C(usr);
  ++c.solution_calls;
  c.x.assign(x, x + *count);
  c.basis.assign(status, status + *count);
  return 0;
}

inline int Messages(int *count, void *, int *lengths, char *text, void *usr) {
  for (int i = 0; i < *count; ++i) {
    if (lengths[i] < 0 || lengths[i] > 80) {
      ++C(usr).protocol_errors;
      continue;
    }
    C(usr).messages.emplace_back(text + 80 * i, lengths[i]);
  }
  return 0;
}

inline int PrintLine(char *text, int *len, void *usr) {
  C(usr).lines.emplace_back(text, *len);
  return 0;
}

inline int ErrVariable(int *col, int *len, char *text, void *usr) {
  C(usr).err_cols.push_back(*col);
  C(usr).err_col_texts.emplace_back(text, *len);
  return 0;
}

inline int ErrRow(int *row, int *, char *, void *usr) {
  C(usr).err_rows.push_back(*row);
  return 0;
}

// Stored column first, then row, with the library's 1-based numbers.
inline int ErrElement(int *col, int *row, void *, int *, char *, void *usr) {
  C(usr).err_elements.push_back({*col, *row});
  return 0;
}

inline int Progress(void *, int *iv, void *, double *, void *, void *usr, void *) {
  Client &c = C(usr);
  c.progress_iters.push_back(iv[0]);
  // A result of 1 asks the library to stop. The default stop_at of -1 matches no iteration number,
  // as these count from 0.
  return iv[0] == c.stop_at ? 1 : 0;
}

inline int Infeasible(int *, int *row, double *, double *residual, void *usr) {
  C(usr).infeasible_rows.push_back(*row);
  C(usr).infeasible_residuals.push_back(*residual);
  return 0;
}

// The cast removes the signature, so the compiler cannot notice a callback placed under the wrong
// number. Registration takes no client; the callbacks find theirs through the user pointer given
// to COICSM.
inline void RegisterAll() {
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

/* The number of Jacobian entries of the problem, the objective row's
 * included. */
inline int Nonzeros(const Problem &p) {
  int nz = 0;
  for (auto &r : p.pattern) nz += static_cast<int>(r.size());
  return nz;
}

/* One run with memory_short doubles less than the library's estimate;
 * COICSM's result. */
inline int StartRun(Client &c) {
  RegisterAll();
  int three = 3, sizes[3] = {c.p.n, c.p.m, Nonzeros(c.p)}, word = -1, estimate = 0;
  if (COIMEM(&three, sizes, &word, &estimate) != 0) return -1;
  // The buffer keeps its full size and just the stated size is reduced, so a test of short memory
  // does not itself provoke writes outside the buffer.
  int memsize = estimate - c.memory_short;
  std::vector<double> mem(estimate);
  int start = 1, w1 = 0, w2 = 0;
  return COICSM(&start, &c, &memsize, mem.data(), &w1, &w2);
}

}  // namespace nlp_client

#endif
