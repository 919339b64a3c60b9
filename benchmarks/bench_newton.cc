// Speed of the Newton-type block solver "DIZor" on the nonlinear test
// problems of models/examples/nl_problems.tlm, against a plain stage-by-stage
// Newton written here on arrays.
//
// BM_Solve/<case>: each model is loaded and instantiated once (relations
// not compiled); before each run its starting point is restored outside the
// timing (default_self, then warm_start for a warm case). Timed: the whole
// solve from the simulation, system_build, slv_select_solver of the client
// found by its name, the parameters (feastol 1e-10, iterationlimit 100 and
// the case's own), slv_presolve, slv_solve and system_destroy, one clock
// around each call. Counters: total iterations, blocks, the largest block
// iteration count, function and Jacobian evaluations (sums over the cost
// records), the final ||F||inf over every equation (recomputed outside the
// timing), the status bits, and the build, presolve (selection, parameters
// and presolve), iterate and destroy times in ms. A run that claims
// convergence above 1e-10, stops without a bit that says why or leaves a
// variable not finite is an error; one that does not converge says so in
// its label. The chain rows also give iterate / reference, the ratio to the
// reference row of the same size and start run earlier in this process.
//
// BM_Orderings/<model>/<row>: bratu and broyden under every reordering and
// linear method the parameters allow (and pivot tolerance 0.1), each with
// the fill of the last factorisation (factors and inverse); KLU fills 5.77
// million elements on bratu_300.
//
// BM_ReferenceChain/<ns>/<start>: the chain solved stage by stage in block
// order, plain Newton per stage with full steps, 3 x 3 Gaussian
// elimination with partial pivoting, a stage done at ||F_stage||inf <=
// 1e-10, at most 50 iterations a stage. Compare it with the iterate time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/bench_setup.h"
#include "compiler/instance_create.h"
#include "compiler/instance_query.h"
#include "compiler/instantiate_driver.h"
#include "compiler/interp_run.h"
#include "compiler/name.h"
#include "compiler/symtab.h"
#include "solver/linsolqr.h"
#include "solver/linsolqr_internal.h"
#include "solver/mtx.h"
#include "solver/slv_analyze.h"
#include "solver/slv_client.h"
#include "solver/slv_rel.h"
#include "solver/slv_relman.h"
#include "solver/slv_system.h"
#include "solver/slv_var.h"
#include "utilities/print.h"

#ifdef TLM_HAVE_UMFPACK
#include <suitesparse/umfpack.h>
#endif

#ifndef TLM_MODELS_DIR
#error "TLM_MODELS_DIR must name the project's models folder"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

/* Once per process: the compiler, the search path of models/ and its
 * examples, compilation off, the problems loaded, the clients registered. */
bool Prepare() {
  static const std::string path =
      std::string(TLM_MODELS_DIR) + ";" + std::string(TLM_MODELS_DIR) + "/examples";
  static int registered = 0;
  // two sizes of Bratu between the library's, for the growth of the fill
  if (!tlm_bench::PrepareOnce({"REQUIRE \"nl_problems.tlm\";\n"
                               "MODEL bench_bratu_100 REFINES bratu; n :== 100; "
                               "END bench_bratu_100;\n"
                               "MODEL bench_bratu_200 REFINES bratu; n :== 200; "
                               "END bench_bratu_200;\n",
                               "bench_bratu_200", path.c_str(), true}))
    return false;
  if (registered == 0) registered = slv_register_builtin_clients() > 0 ? 1 : -1;
  g_linsolqr_timing = 0;
  return true;
}

/* ---- the simulation, kept while the same model is asked for ---- */

struct Simulation {
  std::string model;
  struct Instance *sim = nullptr;
};

Simulation &Current() {
  static Simulation s;
  return s;
}

/* Runs a METHOD of the root; false when it failed. */
bool RunMethod(struct Instance *root, const char *method) {
  struct Name *name = CreateIdName(AddSymbol(method), NAME_IS_IDENTIFIER);
  int32_t result = RunProc(root, name, "bench", g_error_stream, 0);
  DestroyName(name);
  return result == -1;
}

/* The root of the model's simulation (made with default_self the first
 * time, the previous model's destroyed), or NULL. */
struct Instance *Root(const char *model) {
  Simulation &s = Current();
  if (s.sim != nullptr && s.model == model) return GetSimulationRoot(s.sim);
  if (s.sim != nullptr) {
    DestroySimulation(s.sim);
    s.sim = nullptr;
    analyze_release_ipbuf();
    slv_release_reused_memory();
  }
  if (!Prepare()) return nullptr;
  s.sim = InstantiateSimulation(AddSymbol(model), AddSymbol("bench"), 0,
                                AddSymbol("default_self"));
  s.model = model;
  return s.sim == nullptr ? nullptr : GetSimulationRoot(s.sim);
}

/* ---- parameters by name ---- */

struct Setting {
  const char *name;
  double real;         // int, bool and real parameters
  const char *choice;  // char parameters
};

/* Sets the named parameters in the client's record and hands it back;
 * false when one is not there. */
bool SetParameters(slv_system_t sys, const std::vector<Setting> &settings) {
  slv_parameters_t p;
  memset(&p, 0, sizeof p);
  slv_get_parameters(sys, &p);
  p.output_more_important = nullptr;
  p.output_less_important = nullptr;
  for (const Setting &s : settings) {
    struct slv_parameter *found = nullptr;
    for (int32_t k = 0; k < p.num_parms && found == nullptr; ++k)
      if (p.parms[k].name != nullptr && strcmp(p.parms[k].name, s.name) == 0)
        found = &p.parms[k];
    if (found == nullptr) return false;
    switch (found->type) {
      case int_parm:
        found->info.argi = static_cast<int32_t>(s.real);
        break;
      case bool_parm:
        found->info.argb = s.real != 0.0;
        break;
      case real_parm:
        found->info.argr = s.real;
        break;
      case char_parm:
        slv_replace_char_value(&found->info.argc, s.choice);
        break;
      default:
        return false;
    }
  }
  slv_set_parameters(sys, &p);
  return true;
}

/* ---- one solve ---- */

struct Outcome {
  uint32_t bits = 0;
  int32_t iterations = 0;
  int32_t blocks = 0;
  int32_t largest_block_iterations = 0;
  double funcs = 0, jacs = 0;
  double build = 0, presolve = 0, iterate = 0, destroy = 0;  // seconds
  double residual = 0;                                       // ||F||inf
  double fill = -1;  // elements of the last factors and inverse, -1 unknown
  bool finite = true;
  const char *error = nullptr;  // why the run could not be made
};

constexpr uint32_t kStopReasons = SLV_STATUS_DIVERGED | SLV_STATUS_INCONSISTENT |
                                  SLV_STATUS_ITERATION_LIMIT_EXCEEDED |
                                  SLV_STATUS_TIME_LIMIT_EXCEEDED;

/* ||F||inf over every relation of the system at the current point
 * (infinity when one does not evaluate or is not finite), and whether every
 * variable is finite. */
void Measure(slv_system_t sys, Outcome *o) {
  double worst = 0.0;
  for (slv_rel_t **r = slv_get_master_rel_list(sys); r != nullptr && *r != nullptr; ++r) {
    int status = 1;
    double f = relman_residual(*r, &status, 1);
    if (status == 0 || !std::isfinite(f)) {
      worst = HUGE_VAL;
      break;
    }
    worst = std::max(worst, std::fabs(f));
  }
  o->residual = worst;
  for (slv_var_t **v = slv_get_master_var_list(sys); v != nullptr && *v != nullptr; ++v)
    if (!std::isfinite(var_value(*v))) o->finite = false;
}

/* The whole solve of the simulation's root by the client; the outcome's
 * times are those of each call. */
Outcome SolveOnce(struct Instance *root, int32_t client,
                  const std::vector<Setting> &settings) {
  Outcome o;
  Clock::time_point t = Clock::now();
  slv_system_t sys = system_build(root);
  o.build = Seconds(t);
  if (sys == nullptr) {
    o.error = "no system";
    return o;
  }
  t = Clock::now();
  bool selected = slv_select_solver(sys, client) == client;
  bool set = selected && SetParameters(sys, settings);
  if (set) slv_presolve(sys);
  o.presolve = Seconds(t);
  if (!selected || !set) {
    o.error = selected ? "a parameter is missing" : "the client cannot take the system";
    system_destroy(sys);
    return o;
  }
  t = Clock::now();
  slv_solve(sys);
  o.iterate = Seconds(t);

  slv_status_t st;
  memset(&st, 0, sizeof st);
  slv_get_status(sys, &st);
  o.bits = st.bits;
  o.iterations = st.iteration;
  o.blocks = st.number_of_blocks;
  for (int32_t b = 0; st.cost != nullptr && b < st.number_of_blocks && b < st.costsize;
       ++b) {
    o.funcs += st.cost[b].funcs;
    o.jacs += st.cost[b].jacs;
    o.largest_block_iterations =
        std::max(o.largest_block_iterations, st.cost[b].iterations);
  }
  linsolqr_system_t ls = slv_get_linsolqr_sys(sys);
  if (ls != nullptr && ls->factors != nullptr) {
    o.fill = static_cast<double>(mtx_nonzeros_in_region(ls->factors, mtx_ENTIRE_MATRIX));
    if (ls->inverse != nullptr)
      o.fill +=
          static_cast<double>(mtx_nonzeros_in_region(ls->inverse, mtx_ENTIRE_MATRIX));
  }
  Measure(sys, &o);

  t = Clock::now();
  system_destroy(sys);
  o.destroy = Seconds(t);
  return o;
}

/* What makes an outcome unacceptable, or NULL. */
const char *Fault(const Outcome &o) {
  if (o.error != nullptr) return o.error;
  if (!o.finite) return "a variable is not finite after the solve";
  if ((o.bits & SLV_STATUS_CONVERGED) != 0 && !(o.residual <= 1e-10))
    return "converged with ||F||inf above 1e-10";
  if ((o.bits & SLV_STATUS_CONVERGED) == 0 && (o.bits & kStopReasons) == 0)
    return "stopped without converging and with no bit that says why";
  return nullptr;
}

std::string StatusText(uint32_t bits) {
  struct Bit {
    uint32_t bit;
    const char *name;
  };
  static const Bit names[] = {{SLV_STATUS_CONVERGED, "converged"},
                              {SLV_STATUS_DIVERGED, "diverged"},
                              {SLV_STATUS_INCONSISTENT, "inconsistent"},
                              {SLV_STATUS_ITERATION_LIMIT_EXCEEDED, "iteration limit"},
                              {SLV_STATUS_TIME_LIMIT_EXCEEDED, "time limit"}};
  std::string text;
  for (const Bit &b : names)
    if ((bits & b.bit) != 0) text += (text.empty() ? "" : "+") + std::string(b.name);
  char hex[32];
  snprintf(hex, sizeof hex, "%s0x%x", text.empty() ? "" : " ",
           static_cast<unsigned>(bits));
  return text + hex;
}

/* ---- the reference: the chain stage by stage ---- */

struct ChainRun {
  long steps = 0;              // Newton steps over every stage
  int most_steps = 0;          // in one stage
  bool converged = true;       // every stage within 50 steps
  double last[3] = {0, 0, 0};  // c, T, r of the last stage
  double mean_t = 0;           // the mean of T over the stages
};

/* Solves the chain of ns stages from the cold (1, 1, 0) or warm
 * (0.1, 1.05, 0.1) start of every stage; values[3k..3k+2] get stage k+1. */
ChainRun ReferenceChain(int ns, bool warm, std::vector<double> *values) {
  ChainRun run;
  double cp = 1.0, tp = 1.0, sum_t = 0.0;
  for (int k = 1; k <= ns; ++k) {
    double x[3] = {warm ? 0.1 : 1.0, warm ? 1.05 : 1.0, warm ? 0.1 : 0.0};
    const double tc = 1 + 0.05 * std::sin(6.283185307179586 * k / 100.0);
    int steps = 0;
    for (;;) {
      const double e = std::exp(12 * (1 - 1 / x[1]));
      double f[3] = {0.9 * cp + 0.1 - x[0] - x[2],
                     0.9 * tp + 0.1 - x[1] + 0.2 * x[2] - 0.5 * (x[1] - tc),
                     x[2] - e * x[0]};
      if (std::max({std::fabs(f[0]), std::fabs(f[1]), std::fabs(f[2])}) <= 1e-10) break;
      if (steps == 50) {
        run.converged = false;
        break;
      }
      double a[3][4] = {{-1, 0, -1, -f[0]},
                        {0, -1.5, 0.2, -f[1]},
                        {-e, -e * x[0] * 12 / (x[1] * x[1]), 1, -f[2]}};
      for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 3; ++row)
          if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
        if (pivot != col)
          for (int j = 0; j < 4; ++j) std::swap(a[col][j], a[pivot][j]);
        for (int row = col + 1; row < 3; ++row) {
          const double m = a[row][col] / a[col][col];
          for (int j = col; j < 4; ++j) a[row][j] -= m * a[col][j];
        }
      }
      double d[3];
      for (int row = 2; row >= 0; --row) {
        double s = a[row][3];
        for (int j = row + 1; j < 3; ++j) s -= a[row][j] * d[j];
        d[row] = s / a[row][row];
      }
      for (int j = 0; j < 3; ++j) x[j] += d[j];
      ++steps;
    }
    run.steps += steps;
    run.most_steps = std::max(run.most_steps, steps);
    (*values)[3 * (k - 1)] = x[0];
    (*values)[3 * (k - 1) + 1] = x[1];
    (*values)[3 * (k - 1) + 2] = x[2];
    sum_t += x[1];
    cp = x[0];
    tp = x[1];
  }
  run.last[0] = cp;
  run.last[1] = tp;
  run.last[2] = values->empty() ? 0.0 : values->back();
  run.mean_t = sum_t / ns;
  return run;
}

/* The reference's time of a size and start, in seconds, once its row has
 * run in this process (0 before). */
double &ReferenceSeconds(int ns, bool warm) {
  static double seconds[2][2] = {{0, 0}, {0, 0}};
  return seconds[ns == 100000 ? 1 : 0][warm ? 1 : 0];
}

/* The time of a Newton-with-UMFPACK row that converged in this process, in
 * seconds (0 before it ran, and always without UMFPACK). */
double &UmfpackSeconds(int which) {
  static double seconds[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  return seconds[which];
}

// args: stages, warm (1) or cold (0)
void BM_ReferenceChain(benchmark::State &state) {
  const int ns = static_cast<int>(state.range(0));
  const bool warm = state.range(1) != 0;
  std::vector<double> values(3 * static_cast<size_t>(ns));
  ChainRun run;
  double total = 0.0;
  for (auto _ : state) {
    Clock::time_point t = Clock::now();
    run = ReferenceChain(ns, warm, &values);
    double s = Seconds(t);
    state.SetIterationTime(s);
    total += s;
    benchmark::DoNotOptimize(values.data());
  }
  if (!run.converged) {
    state.SkipWithError("a stage did not converge in 50 iterations");
    return;
  }
  // the known solution of the 10,000-stage chain, either start
  if (ns == 10000) {
    const double known[4] = {6.8696650025349124e-02, 1.0276796486604387e+00,
                             9.4908179754525271e-02, 1.0310625950354018e+00};
    const double got[4] = {run.last[0], run.last[1], run.last[2], run.mean_t};
    for (int j = 0; j < 4; ++j)
      if (!(std::fabs(got[j] - known[j]) <= 1e-9)) {
        state.SkipWithError("the reference does not reach the known solution");
        return;
      }
  }
  ReferenceSeconds(ns, warm) = total / static_cast<double>(state.iterations());
  state.counters["iterations"] = static_cast<double>(run.steps);
  state.counters["largest_block_iterations"] = run.most_steps;
  state.counters["blocks"] = ns;
  state.SetLabel(warm ? "warm" : "cold");
}

/* ---- the reference: Newton on the whole system with UMFPACK ---- */
#ifdef TLM_HAVE_UMFPACK

/* A problem in plain C++: its size, its starting point, its residuals and
 * its Jacobian as triplets whose pattern and order never change. */
struct ArrayProblem {
  int n = 0;
  std::vector<double> start;
  std::vector<int> rows, cols;  // the Jacobian's pattern
  virtual void Residual(const double *x, double *f) const = 0;
  virtual void Jacobian(const double *x, double *values) const = 0;
  virtual ~ArrayProblem() = default;
  void Entry(int row, int col) {
    rows.push_back(row);
    cols.push_back(col);
  }
};

/* Bratu, lambda 6, on the m x m interior grid, scaled by h^2; zero
 * boundary. Unknown (i, j) is (i-1)*m + (j-1). */
struct BratuArrays : ArrayProblem {
  int m;
  double lh2;
  explicit BratuArrays(int grid) : m(grid), lh2(6.0 / ((grid + 1.0) * (grid + 1.0))) {
    n = m * m;
    start.assign(n, 0.0);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) {
        int k = i * m + j;
        Entry(k, k);
        if (i > 0) Entry(k, k - m);
        if (i < m - 1) Entry(k, k + m);
        if (j > 0) Entry(k, k - 1);
        if (j < m - 1) Entry(k, k + 1);
      }
  }
  void Residual(const double *x, double *f) const override {
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) {
        int k = i * m + j;
        double s = 4 * x[k];
        if (i > 0) s -= x[k - m];
        if (i < m - 1) s -= x[k + m];
        if (j > 0) s -= x[k - 1];
        if (j < m - 1) s -= x[k + 1];
        f[k] = s - lh2 * std::exp(x[k]);
      }
  }
  void Jacobian(const double *x, double *v) const override {
    size_t e = 0;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) {
        v[e++] = 4 - lh2 * std::exp(x[i * m + j]);
        for (int nb = (i > 0) + (i < m - 1) + (j > 0) + (j < m - 1); nb > 0; --nb)
          v[e++] = -1;
      }
  }
};

/* The Broyden tridiagonal system, zero ends, start -1. */
struct BroydenArrays : ArrayProblem {
  explicit BroydenArrays(int size) {
    n = size;
    start.assign(n, -1.0);
    for (int i = 0; i < n; ++i) {
      Entry(i, i);
      if (i > 0) Entry(i, i - 1);
      if (i < n - 1) Entry(i, i + 1);
    }
  }
  void Residual(const double *x, double *f) const override {
    for (int i = 0; i < n; ++i)
      f[i] = (3 - 2 * x[i]) * x[i] - (i > 0 ? x[i - 1] : 0.0) -
             2 * (i < n - 1 ? x[i + 1] : 0.0) + 1;
  }
  void Jacobian(const double *x, double *v) const override {
    size_t e = 0;
    for (int i = 0; i < n; ++i) {
      v[e++] = 3 - 4 * x[i];
      if (i > 0) v[e++] = -1;
      if (i < n - 1) v[e++] = -2;
    }
  }
};

/* The reactor chain as one system: unknowns c, T, r of stage k at 3(k-1). */
struct ChainArrays : ArrayProblem {
  int ns;
  std::vector<double> tc;
  ChainArrays(int stages, bool warm) : ns(stages) {
    n = 3 * ns;
    for (int k = 1; k <= ns; ++k) {
      tc.push_back(1 + 0.05 * std::sin(6.283185307179586 * k / 100.0));
      start.insert(start.end(), {warm ? 0.1 : 1.0, warm ? 1.05 : 1.0, warm ? 0.1 : 0.0});
    }
    for (int k = 0; k < ns; ++k) {
      int b = 3 * k;
      Entry(b, b);
      Entry(b, b + 2);
      if (k > 0) Entry(b, b - 3);
      Entry(b + 1, b + 1);
      Entry(b + 1, b + 2);
      if (k > 0) Entry(b + 1, b - 2);
      Entry(b + 2, b);
      Entry(b + 2, b + 1);
      Entry(b + 2, b + 2);
    }
  }
  void Residual(const double *x, double *f) const override {
    for (int k = 0; k < ns; ++k) {
      const double *s = x + 3 * k;
      double cp = k > 0 ? s[-3] : 1.0, tp = k > 0 ? s[-2] : 1.0;
      f[3 * k] = 0.9 * cp + 0.1 - s[0] - s[2];
      f[3 * k + 1] = 0.9 * tp + 0.1 - s[1] + 0.2 * s[2] - 0.5 * (s[1] - tc[k]);
      f[3 * k + 2] = s[2] - std::exp(12 * (1 - 1 / s[1])) * s[0];
    }
  }
  void Jacobian(const double *x, double *v) const override {
    size_t e = 0;
    for (int k = 0; k < ns; ++k) {
      const double *s = x + 3 * k;
      const double ex = std::exp(12 * (1 - 1 / s[1]));
      v[e++] = -1;
      v[e++] = -1;
      if (k > 0) v[e++] = 0.9;
      v[e++] = -1.5;
      v[e++] = 0.2;
      if (k > 0) v[e++] = 0.9;
      v[e++] = -ex;
      v[e++] = -ex * s[0] * 12 / (s[1] * s[1]);
      v[e++] = 1;
    }
  }
};

/* Powell's badly scaled problem from (0, 1). */
struct PowellArrays : ArrayProblem {
  PowellArrays() {
    n = 2;
    start = {0.0, 1.0};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) Entry(i, j);
  }
  void Residual(const double *x, double *f) const override {
    f[0] = 10000 * x[0] * x[1] - 1;
    f[1] = std::exp(-x[0]) + std::exp(-x[1]) - 1.0001;
  }
  void Jacobian(const double *x, double *v) const override {
    v[0] = 10000 * x[1];
    v[1] = 10000 * x[0];
    v[2] = -std::exp(-x[0]);
    v[3] = -std::exp(-x[1]);
  }
};

/* Brown's almost-linear problem from 0.5. */
struct BrownArrays : ArrayProblem {
  explicit BrownArrays(int size) {
    n = size;
    start.assign(n, 0.5);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) Entry(i, j);
  }
  void Residual(const double *x, double *f) const override {
    double sum = 0, prod = 1;
    for (int j = 0; j < n; ++j) {
      sum += x[j];
      prod *= x[j];
    }
    for (int i = 0; i < n - 1; ++i) f[i] = x[i] + sum - (n + 1);
    f[n - 1] = prod - 1;
  }
  void Jacobian(const double *x, double *v) const override {
    size_t e = 0;
    for (int i = 0; i < n - 1; ++i)
      for (int j = 0; j < n; ++j) v[e++] = i == j ? 2.0 : 1.0;
    for (int j = 0; j < n; ++j) {
      double others = 1;
      for (int l = 0; l < n; ++l)
        if (l != j) others *= x[l];
      v[e++] = others;
    }
  }
};

/* The trigonometric problem from 1/n. */
struct TrigArrays : ArrayProblem {
  explicit TrigArrays(int size) {
    n = size;
    start.assign(n, 1.0 / n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) Entry(i, j);
  }
  void Residual(const double *x, double *f) const override {
    double sum = 0;
    for (int j = 0; j < n; ++j) sum += std::cos(x[j]);
    for (int i = 0; i < n; ++i)
      f[i] = n - sum + (i + 1) * (1 - std::cos(x[i])) - std::sin(x[i]);
  }
  void Jacobian(const double *x, double *v) const override {
    size_t e = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        v[e++] =
            std::sin(x[j]) + (i == j ? (i + 1) * std::sin(x[i]) - std::cos(x[i]) : 0.0);
  }
};

struct NewtonRun {
  int iterations = 0;
  bool converged = false;
  double residual = HUGE_VAL;  // ||F||inf at the end
  double analysis = 0;         // seconds in the symbolic analysis
};

double InfNorm(const std::vector<double> &f) {
  double worst = 0;
  for (double v : f) {
    if (!std::isfinite(v)) return HUGE_VAL;
    worst = std::max(worst, std::fabs(v));
  }
  return worst;
}

/* Plain Newton with full steps from the problem's start, one symbolic
 * analysis (timed apart) and one numeric factorisation an iteration; done
 * at ||F||inf <= 1e-10, at most 100 iterations, given up when a
 * factorisation fails or a value is not finite. */
NewtonRun NewtonUmfpack(const ArrayProblem &p, std::vector<double> *x) {
  NewtonRun run;
  const int nz = static_cast<int>(p.rows.size());
  std::vector<double> tx(nz), f(p.n), d(p.n), ax(nz);
  std::vector<int> ap(p.n + 1), ai(nz), map(nz);
  *x = p.start;
  Clock::time_point t = Clock::now();
  p.Jacobian(x->data(), tx.data());
  void *symbolic = nullptr;
  double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
  umfpack_di_defaults(control);
  if (umfpack_di_triplet_to_col(p.n, p.n, nz, p.rows.data(), p.cols.data(), tx.data(),
                                ap.data(), ai.data(), ax.data(),
                                map.data()) != UMFPACK_OK ||
      umfpack_di_symbolic(p.n, p.n, ap.data(), ai.data(), ax.data(), &symbolic, control,
                          info) != UMFPACK_OK)
    return run;
  run.analysis = Seconds(t);
  for (;;) {
    p.Residual(x->data(), f.data());
    run.residual = InfNorm(f);
    if (run.residual <= 1e-10) {
      run.converged = true;
      break;
    }
    if (run.iterations == 100 || !std::isfinite(run.residual)) break;
    p.Jacobian(x->data(), tx.data());
    std::fill(ax.begin(), ax.end(), 0.0);
    for (int k = 0; k < nz; ++k) ax[map[k]] += tx[k];
    void *numeric = nullptr;
    int status = umfpack_di_numeric(ap.data(), ai.data(), ax.data(), symbolic, &numeric,
                                    control, info);
    if (status == UMFPACK_OK) {
      for (double &v : f) v = -v;
      status = umfpack_di_solve(UMFPACK_A, ap.data(), ai.data(), ax.data(), d.data(),
                                f.data(), numeric, control, info);
    }
    umfpack_di_free_numeric(&numeric);
    if (status != UMFPACK_OK) break;
    for (int j = 0; j < p.n; ++j) (*x)[j] += d[j];
    ++run.iterations;
  }
  umfpack_di_free_symbolic(&symbolic);
  return run;
}

/* The problem of a row: 0 bratu_300, 1 broyden_100000, 2 chain_100000 cold,
 * 3 warm, 4 powell, 5 brown_10, 6 trig_10. */
std::unique_ptr<ArrayProblem> MakeArrayProblem(int which) {
  switch (which) {
    case 0:
      return std::make_unique<BratuArrays>(300);
    case 1:
      return std::make_unique<BroydenArrays>(100000);
    case 2:
      return std::make_unique<ChainArrays>(100000, false);
    case 3:
      return std::make_unique<ChainArrays>(100000, true);
    case 4:
      return std::make_unique<PowellArrays>();
    case 5:
      return std::make_unique<BrownArrays>(10);
    default:
      return std::make_unique<TrigArrays>(10);
  }
}

const char *const kArrayNames[] = {"bratu_300",
                                   "broyden_100000",
                                   "chain_100000 cold",
                                   "chain_100000 warm",
                                   "powell_badly_scaled",
                                   "brown_10",
                                   "trig_10"};

// args: the problem (MakeArrayProblem)
void BM_NewtonUmfpack(benchmark::State &state) {
  const int which = static_cast<int>(state.range(0));
  std::unique_ptr<ArrayProblem> p = MakeArrayProblem(which);
  std::vector<double> x;
  NewtonRun run;
  double analysis = 0, total = 0;
  for (auto _ : state) {
    Clock::time_point t = Clock::now();
    run = NewtonUmfpack(*p, &x);
    double seconds = Seconds(t);
    state.SetIterationTime(seconds);
    total += seconds;
    analysis += run.analysis;
  }
  state.counters["iterations"] = run.iterations;
  state.counters["Finf"] = run.residual;
  state.counters["analysis_ms"] =
      1e3 * analysis / static_cast<double>(state.iterations());
  if (run.converged)
    UmfpackSeconds(which) = total / static_cast<double>(state.iterations());
  state.SetLabel(std::string(kArrayNames[which]) +
                 (run.converged ? "" : ", NOT CONVERGED"));
}

#endif

/* ---- the client's cases ---- */

struct Case {
  const char *name;               // row name
  const char *model;              // type in nl_problems.tlm
  bool warm;                      // warm_start after default_self
  int reference;                  // stages of the reference row to compare with, or 0
  int umfpack;                    // the Newton-with-UMFPACK row to compare with, or -1
  std::vector<Setting> settings;  // beyond feastol and iterationlimit
};

std::vector<Setting> WithDefaults(const std::vector<Setting> &own) {
  std::vector<Setting> all = {{"feastol", 1e-10, nullptr},
                              {"iterationlimit", 100, nullptr}};
  all.insert(all.end(), own.begin(), own.end());
  return all;
}

/* The elements KLU's factors of the bratu_300 Jacobian hold. */
constexpr double kKluFill = 5.77e6;

/* Runs the case as a benchmark row. */
void RunCase(benchmark::State &state, const Case &c, bool report_fill) {
  const int32_t client = Prepare() ? slv_lookup_client("DIZor") : -1;
  if (client < 0) {
    state.SkipWithError("no client DIZor");
    return;
  }
  struct Instance *root = Root(c.model);
  if (root == nullptr) {
    state.SkipWithError("the model does not instantiate");
    return;
  }
  const std::vector<Setting> settings = WithDefaults(c.settings);
  Outcome last, sum;
  for (auto _ : state) {
    state.PauseTiming();
    bool started =
        RunMethod(root, "default_self") && (!c.warm || RunMethod(root, "warm_start"));
    state.ResumeTiming();
    if (!started) {
      state.SkipWithError("the starting point cannot be set");
      return;
    }
    last = SolveOnce(root, client, settings);
    state.SetIterationTime(last.build + last.presolve + last.iterate + last.destroy);
    sum.build += last.build;
    sum.presolve += last.presolve;
    sum.iterate += last.iterate;
    sum.destroy += last.destroy;
    if (const char *why = Fault(last)) {
      state.SkipWithError(why);
      return;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["iterations"] = last.iterations;
  state.counters["blocks"] = last.blocks;
  state.counters["largest_block_iterations"] = last.largest_block_iterations;
  state.counters["funcs"] = last.funcs;
  state.counters["jacs"] = last.jacs;
  state.counters["Finf"] = last.residual;
  state.counters["status"] = last.bits;
  state.counters["build_ms"] = 1e3 * sum.build / n;
  state.counters["presolve_ms"] = 1e3 * sum.presolve / n;
  state.counters["iterate_ms"] = 1e3 * sum.iterate / n;
  state.counters["destroy_ms"] = 1e3 * sum.destroy / n;
  if (report_fill && last.fill >= 0) {
    state.counters["fill"] = last.fill;
    if (strcmp(c.model, "bratu_300") == 0)
      state.counters["fill/KLU"] = last.fill / kKluFill;
  }
  if (c.reference != 0 && ReferenceSeconds(c.reference, c.warm) > 0)
    state.counters["iterate/reference"] =
        sum.iterate / n / ReferenceSeconds(c.reference, c.warm);
  if (c.umfpack >= 0 && UmfpackSeconds(c.umfpack) > 0)
    state.counters["solve/umfpack"] =
        (sum.presolve + sum.iterate) / n / UmfpackSeconds(c.umfpack);
  std::string label = StatusText(last.bits);
  if ((last.bits & SLV_STATUS_CONVERGED) == 0) label = "NOT CONVERGED: " + label;
  state.SetLabel(label);
}

const std::vector<Case> &Cases() {
  static const std::vector<Case> cases = {
      {"bratu_300", "bratu_300", false, 0, 0, {}},
      {"broyden_100000", "broyden_100000", false, 0, 1, {}},
      {"chain_100000_cold", "chain_100000", false, 100000, 2, {}},
      {"chain_100000_warm", "chain_100000", true, 100000, 3, {}},
      {"chain_10000_cold", "chain_10000", false, 10000, -1, {}},
      {"powell_badly_scaled", "powell_badly_scaled", false, 0, 4, {}},
      {"brown_10", "brown_10", false, 0, 5, {}},
      {"trig_10", "trig_10", false, 0, 6, {}},
  };
  return cases;
}

/* The ordering rows: each reordering with the default linear method, each
 * linear method with the default reordering, pivot tolerance 0.1. */
struct Ordering {
  const char *name;
  Setting setting;
};
const std::vector<Ordering> &Orderings() {
  static const std::vector<Ordering> rows = {
      {"reorder_SPK1", {"reorder", 0, "SPK1"}},
      {"reorder_TEAR_DROP", {"reorder", 0, "TEAR_DROP"}},
      {"reorder_OVER_TEAR", {"reorder", 0, "OVER_TEAR"}},
      {"linear_SPK1/RANKI", {"bppivoting", 0, "SPK1/RANKI"}},
      {"linear_SPK1/RANKI+ROW", {"bppivoting", 0, "SPK1/RANKI+ROW"}},
      {"linear_Fast-SPK1/RANKI", {"bppivoting", 0, "Fast-SPK1/RANKI"}},
      {"linear_Fast-SPK1/RANKI+ROW", {"bppivoting", 0, "Fast-SPK1/RANKI+ROW"}},
      {"linear_Fastest-SPK1/MR-RANKI", {"bppivoting", 0, "Fastest-SPK1/MR-RANKI"}},
      {"linear_CondQR", {"bppivoting", 0, "CondQR"}},
      {"linear_CPQR", {"bppivoting", 0, "CPQR"}},
      {"pivottol_0.1", {"pivottol", 0.1, nullptr}},
  };
  return rows;
}

/* Registers every row: the references first, so that the chain rows can
 * give their ratio to the reference of the same run. */
int RegisterRows() {
  benchmark::RegisterBenchmark("BM_ReferenceChain", BM_ReferenceChain)
      ->ArgNames({"stages", "warm"})
      ->Args({100000, 0})
      ->Args({100000, 1})
      ->Args({10000, 0})
      ->Args({10000, 1})
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
#ifdef TLM_HAVE_UMFPACK
  benchmark::RegisterBenchmark("BM_NewtonUmfpack", BM_NewtonUmfpack)
      ->ArgName("problem")
      ->DenseRange(0, 6)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
#endif
  for (const Case &c : Cases()) {
    const bool big = strcmp(c.model, "bratu_300") == 0;
    auto *b = benchmark::RegisterBenchmark(
        ("BM_Solve/" + std::string(c.name)).c_str(),
        [&c](benchmark::State &state) { RunCase(state, c, true); });
    b->UseManualTime()->Unit(benchmark::kMillisecond);
    // one factorisation of the big Bratu block takes tens of seconds
    if (big) b->Iterations(1);
  }
  static std::vector<Case> rows;
  struct Sized {
    const char *model;
    int umfpack;
  };
  for (const Sized &m :
       {Sized{"bratu_50", -1}, Sized{"bench_bratu_100", -1}, Sized{"bench_bratu_200", -1},
        Sized{"bratu_300", 0}, Sized{"broyden_100000", 1}})
    for (const Ordering &row : Orderings())
      rows.push_back({row.name, m.model, false, 0, m.umfpack, {row.setting}});
  for (const Case &c : rows)
    benchmark::RegisterBenchmark(
        ("BM_Orderings/" + std::string(c.model) + "/" + c.name).c_str(),
        [&c](benchmark::State &state) { RunCase(state, c, true); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  return 0;
}

const int g_registered = RegisterRows();

}  // namespace

BENCHMARK_MAIN();
