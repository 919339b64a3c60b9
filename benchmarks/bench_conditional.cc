// Speed of the logical-relation solver DAZez on a chain of N logical
// relations, b[1] == TRUE and b[i] == b[i-1], for N = 10^4 and 10^5: the
// system is built outside the timing (its build time is reported beside),
// then DAZez's presolve and solve are timed. Every run is checked to end
// converged with every value TRUE. Counters: the build's seconds, the CPU
// clock readings per solve (one per block) and their share of the solve,
// measured on the same clock in the same run.
//
// Peer: the same problem as CNF (b1; and for each link the two clauses of
// b[i] <-> b[i-1]) solved by the picosat and minisat programs, run as child
// processes on a file the benchmark writes (their whole run: parse and
// solve), when they are installed; skipped otherwise.
//
// The conditional-modelling solver VADov on the tank cascades of the
// examples (cascade_10, cascade_100, cascade_1000): timed the whole solve
// (build, selection, iterationlimit 20000, presolve, solve, destroy).
// Counters: VADov iterations, boundaries crossed, boundary optimisations,
// logical solves, nonlinear iterations, and the largest |h - h*| against
// the known solution (above 1e-8 the run is an error), and the time per
// VADov iteration (cascade_1000 runs for minutes: it is measured over its
// first 400 iterations only, as N = 100 is beside it). The optimiser is
// not used by these problems; when no client named "CONOPT" is registered
// a stand-in of that name is, since VADov needs one to exist.
//
// Peer (when IPOPT is linked): the complementarity form of the same
// cascade, qw = kw (d + sqrt(d^2 + eps^2)) / 2 with d = h - H and eps =
// 1e-6, solved as a square problem by IPOPT called directly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef TLM_HAVE_IPOPT
#include <IpIpoptApplication.hpp>
#include <IpSolveStatistics.hpp>
#include <IpTNLP.hpp>
#endif

#include <sys/wait.h>

#include "benchmarks/bench_setup.h"
#ifdef TLM_HAVE_IPOPT
#include "benchmarks/ipopt_direct.h"
#endif
#include "compiler/instance_create.h"
#include "compiler/instance_query.h"
#include "compiler/instantiate_driver.h"
#include "compiler/symtab.h"
#include "solver/slv9_internal.h"
#include "solver/slv_analyze.h"
#include "solver/slv_client.h"
#include "solver/slv_common.h"
#include "solver/slv_logrel.h"
#include "solver/slv_system.h"
#include "tests/support/text.h"
#include "utilities/print.h"

#ifndef TLM_MODELS_DIR
#error "TLM_MODELS_DIR must name the project's models folder"
#endif

namespace {

using Clock = std::chrono::steady_clock;

std::string ChainName(long n) { return "logic_chain_" + std::to_string(n); }

std::string ChainModel(long n) {
  return "MODEL " + ChainName(n) + ";\n    b[1.." + std::to_string(n) +
         "] IS_A boolean_var;\n    first: b[1] == TRUE;\n    FOR i IN [2.." +
         std::to_string(n) +
         "] CREATE\n        link[i]: b[i] == b[i-1];\n    END FOR;\n" + "END " +
         ChainName(n) + ";\n";
}

bool Prepare() {
  static bool registered = false;
  if (!tlm_bench::PrepareOnce(
          {"REQUIRE \"trelmo_base.tlm\";\n", nullptr, TLM_MODELS_DIR, true}))
    return false;
  if (!registered) {
    registered = true;
    slv_register_builtin_clients();
  }
  return true;
}

double Seconds(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

/* Output that nobody reads. */
FILE *Discard() {
  static FILE *f = fopen("/dev/null", "w");
  return f;
}

void BM_LogicalChain(benchmark::State &state) {
  const long n = state.range(0);
  const std::string name = ChainName(n);
  if (!Prepare() || !tlm_bench::EnsureType(name, [&] { return ChainModel(n); })) {
    state.SkipWithError("the chain does not load");
    return;
  }
  struct Instance *sim =
      InstantiateSimulation(AddSymbol(name.c_str()), AddSymbol("bench"), 0, nullptr);
  if (sim == nullptr) {
    state.SkipWithError("the chain does not instantiate");
    return;
  }
  struct Instance *root = GetSimulationRoot(sim);
  const int32_t dazez = slv_lookup_client("DAZez");
  FILE *old_err = g_error_stream;
  double build = 0.0, solve = 0.0;
  bool right = true;
  for (auto _ : state) {
    g_error_stream = Discard();
    Clock::time_point t0 = Clock::now();
    slv_system_t sys = system_build(root);
    build += Seconds(t0);
    if (sys == nullptr || slv_select_solver(sys, dazez) < 0) {
      g_error_stream = old_err;
      if (sys != nullptr) system_destroy(sys);
      right = false;
      break;
    }
    slv_parameters_t p;
    slv_get_parameters(sys, &p);
    p.output_more_important = Discard();
    p.output_less_important = Discard();
    slv_set_parameters(sys, &p);
    t0 = Clock::now();
    slv_presolve(sys);
    slv_solve(sys);
    const double s = Seconds(t0);
    solve += s;
    state.SetIterationTime(s);
    g_error_stream = old_err;
    slv_status_t st{};
    slv_get_status(sys, &st);
    if ((st.bits & SLV_STATUS_CONVERGED) == 0) right = false;
    slv_dis_t **dv = slv_get_solvers_dvar_list(sys);
    for (int32_t k = 0; dv != nullptr && dv[k] != nullptr; ++k)
      if (dis_value(dv[k]) != 1) right = false;
    system_destroy(sys);
    if (!right) break;
  }
  g_error_stream = old_err;
  DestroySimulation(sim);
  analyze_release_ipbuf();
  slv_release_reused_memory();
  if (!right) {
    state.SkipWithError("DAZez does not solve the chain");
    return;
  }
  /* what one reading of the CPU clock costs, on the same clock */
  constexpr int kReadings = 200000;
  Clock::time_point t0 = Clock::now();
  double sink = 0.0;
  for (int k = 0; k < kReadings; ++k) sink += slv_cpu_clock();
  benchmark::DoNotOptimize(sink);
  const double per_reading = Seconds(t0) / kReadings;
  const double iterations = static_cast<double>(state.iterations());
  state.counters["build_s"] = build / iterations;
  state.counters["clock_readings"] = static_cast<double>(n);
  state.counters["clock_share"] =
      per_reading * static_cast<double>(n) / (solve / iterations);
}

/* The chain as CNF in DIMACS form, written to a temporary file; its path,
 * or "" when it cannot be written. */
std::string WriteCnf(long n) {
  char path[] = "/tmp/tlm_chain_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  FILE *f = fdopen(fd, "w");
  if (f == nullptr) return "";
  fprintf(f, "p cnf %ld %ld\n1 0\n", n, 2 * (n - 1) + 1);
  for (long i = 2; i <= n; ++i)
    fprintf(f, "-%ld %ld 0\n%ld -%ld 0\n", i, i - 1, i, i - 1);
  fclose(f);
  return path;
}

bool Installed(const char *program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

void BM_SatPeer(benchmark::State &state, const char *program) {
  const long n = state.range(0);
  if (!Installed(program)) {
    state.SkipWithError((std::string(program) + " is not installed").c_str());
    return;
  }
  const std::string cnf = WriteCnf(n);
  if (cnf.empty()) {
    state.SkipWithError("the CNF file cannot be written");
    return;
  }
  /* both programs exit with 10 for a satisfiable problem */
  const std::string cmd = std::string(program) + " " + cnf + " >/dev/null 2>&1";
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    int rc = system(cmd.c_str());
    state.SetIterationTime(Seconds(t0));
    if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 10) {
      state.SkipWithError("the peer does not find the chain satisfiable");
      break;
    }
  }
  remove(cnf.c_str());
}

/* The stand-in optimiser: a token, empty parameters, nothing else. */
struct StandIn {
  slv_parameters_t p;
  slv_status_t s;
};
SlvClientToken StandInCreate(slv_system_t, int32_t *status) {
  *status = 0;
  return calloc(1, sizeof(StandIn));
}
int32_t StandInDestroy(slv_system_t, SlvClientToken t) {
  free(t);
  return 0;
}
void StandInGetParam(slv_system_t, SlvClientToken t, slv_parameters_t *p) {
  *p = static_cast<StandIn *>(t)->p;
}
void StandInGetStatus(slv_system_t, SlvClientToken t, slv_status_t *s) {
  *s = static_cast<StandIn *>(t)->s;
}
int32_t StandInRegister(slv_client_t *c) {
  c->name = "CONOPT";
  c->ccreate = StandInCreate;
  c->cdestroy = StandInDestroy;
  c->getparam = StandInGetParam;
  c->getstatus = StandInGetStatus;
  return 0;
}

bool PrepareCascades() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  if (!Prepare()) return false;
  if (slv_lookup_client("CONOPT") < 0 && slv_add_client(StandInRegister) != 0)
    return false;
  std::string text;
  if (tlm_test::ReadWholeFile(
          std::string(TLM_MODELS_DIR) + "/examples/conditional_problems.tlm", &text) !=
          1 ||
      !tlm_bench::EnsureType("cascade_1000", [&] { return text; }))
    return false;
  ready = 1;
  return true;
}

/* The known level of tank i of n. */
double CascadeWeir(long i, long n) {
  return 1.0 + 2.0 * static_cast<double>(i) / (n + 1);
}
double CascadeLevel(long i, long n) {
  const double H = CascadeWeir(i, n);
  return H < 2.0 ? (1.0 + 2.0 * H) / 2.5 : 2.0;
}

void BM_Cascade(benchmark::State &state) {
  const long n = state.range(0);
  /* nonzero: the solve stops after that many VADov iterations, and only
   * the time per iteration is reported */
  const long cap = state.range(1);
  const std::string name = "cascade_" + std::to_string(n);
  if (!PrepareCascades()) {
    state.SkipWithError("the cascades do not load");
    return;
  }
  const int32_t vadov = slv_lookup_client("VADov");
  FILE *old_err = g_error_stream;
  slv9_system_structure counts{};
  double worst = 0.0, solve_s = 0.0;
  bool right = true;
  for (auto _ : state) {
    state.PauseTiming();
    /* every run from the same start: a simulation of its own */
    struct Instance *sim = InstantiateSimulation(
        AddSymbol(name.c_str()), AddSymbol("bench"), 0, AddSymbol("default_self"));
    if (sim == nullptr) {
      right = false;
      break;
    }
    struct Instance *root = GetSimulationRoot(sim);
    state.ResumeTiming();
    g_error_stream = Discard();
    slv_system_t sys = system_build(root);
    if (sys == nullptr || slv_select_solver(sys, vadov) != vadov) {
      g_error_stream = old_err;
      if (sys != nullptr) system_destroy(sys);
      DestroySimulation(sim);
      right = false;
      break;
    }
    slv9_system_t s = static_cast<slv9_system_t>(slv_get_client_token(sys));
    slv_parameters_t p;
    slv_get_parameters(sys, &p);
    p.output_more_important = Discard();
    p.output_less_important = Discard();
    slv_set_parameters(sys, &p);
    s->parm_array[SLV9_ITER_LIMIT]->argi = cap > 0 ? static_cast<int32_t>(cap) : 20000;
    Clock::time_point t0 = Clock::now();
    slv_presolve(sys);
    slv_solve(sys);
    solve_s = Seconds(t0);
    g_error_stream = old_err;
    state.PauseTiming();
    slv_status_t st{};
    slv_get_status(sys, &st);
    if (cap == 0 && (st.bits & SLV_STATUS_CONVERGED) == 0) right = false;
    counts.logical_solves = s->logical_solves;
    counts.continuous_calls = s->continuous_calls;
    counts.crossings = s->crossings;
    counts.boundary_steps = s->boundary_steps;
    counts.s.iteration = st.iteration;
    worst = 0.0;
    slv_var_t **vars = slv_get_master_var_list(sys);
    for (int32_t k = 0; vars[k] != nullptr; ++k) {
      char *vname = var_name_string(sys, vars[k]);
      long i = 0;
      if (vname != nullptr && sscanf(vname, "h[%ld]", &i) == 1)
        worst = std::max(worst, std::fabs(var_value(vars[k]) - CascadeLevel(i, n)));
      free(vname);
    }
    state.ResumeTiming();
    system_destroy(sys);
    state.PauseTiming();
    DestroySimulation(sim);
    state.ResumeTiming();
    if (!right) break;
  }
  g_error_stream = old_err;
  analyze_release_ipbuf();
  slv_release_reused_memory();
  if (!right) {
    state.SkipWithError("VADov does not solve the cascade");
    return;
  }
  state.counters["vadov_iterations"] = counts.s.iteration;
  state.counters["crossed"] = static_cast<double>(counts.crossings);
  state.counters["boundary_steps"] = static_cast<double>(counts.boundary_steps);
  state.counters["logical_solves"] = static_cast<double>(counts.logical_solves);
  state.counters["nonlinear_iterations"] = static_cast<double>(counts.continuous_calls);
  state.counters["ms_per_iteration"] = 1e3 * solve_s / counts.s.iteration;
  if (cap > 0) return;
  state.counters["max_h_error"] = worst;
  if (worst > 1e-8)
    state.SkipWithError("a level is off the known solution by more than 1e-8");
}

#ifdef TLM_HAVE_IPOPT
/* The smoothed cascade: per tank h, qb, qw, q (q[0] = 1 is a constant);
 * rows q[i-1] - q, q - qb - qw, qb - kb h, qw - kw (d + sqrt(d^2 + e^2)) / 2. */
class SmoothCascade : public Ipopt::TNLP {
 public:
  explicit SmoothCascade(long n) : n_(n) {}
  std::vector<double> x;

  bool get_nlp_info(Ipopt::Index &n, Ipopt::Index &m, Ipopt::Index &nnz_jac,
                    Ipopt::Index &nnz_h, IndexStyleEnum &style) override {
    n = m = static_cast<Ipopt::Index>(4 * n_);
    nnz_jac = static_cast<Ipopt::Index>(9 * n_ - 1);
    nnz_h = 0;
    style = C_STYLE;
    return true;
  }
  bool get_bounds_info(Ipopt::Index n, Ipopt::Number *xl, Ipopt::Number *xu,
                       Ipopt::Index m, Ipopt::Number *gl, Ipopt::Number *gu) override {
    for (Ipopt::Index k = 0; k < n; ++k) {
      xl[k] = -1e19;
      xu[k] = 1e19;
    }
    for (Ipopt::Index k = 0; k < m; ++k) gl[k] = gu[k] = 0.0;
    return true;
  }
  bool get_starting_point(Ipopt::Index n, bool, Ipopt::Number *x0, bool, Ipopt::Number *,
                          Ipopt::Number *, Ipopt::Index, bool, Ipopt::Number *) override {
    for (Ipopt::Index k = 0; k < n; ++k) x0[k] = 0.0;
    return true;
  }
  bool eval_f(Ipopt::Index, const Ipopt::Number *, bool, Ipopt::Number &f) override {
    f = 0.0;
    return true;
  }
  bool eval_grad_f(Ipopt::Index n, const Ipopt::Number *, bool,
                   Ipopt::Number *g) override {
    for (Ipopt::Index k = 0; k < n; ++k) g[k] = 0.0;
    return true;
  }
  bool eval_g(Ipopt::Index, const Ipopt::Number *v, bool, Ipopt::Index,
              Ipopt::Number *g) override {
    for (long i = 0; i < n_; ++i) {
      const double h = v[H(i)], qb = v[QB(i)], qw = v[QW(i)], q = v[Q(i)];
      const double before = i == 0 ? 1.0 : v[Q(i - 1)];
      const double d = h - CascadeWeir(i + 1, n_);
      g[4 * i] = before - q;
      g[4 * i + 1] = q - qb - qw;
      g[4 * i + 2] = qb - kKb * h;
      g[4 * i + 3] = qw - kKw * (d + std::sqrt(d * d + kEps * kEps)) / 2.0;
    }
    return true;
  }
  bool eval_jac_g(Ipopt::Index, const Ipopt::Number *v, bool, Ipopt::Index, Ipopt::Index,
                  Ipopt::Index *row, Ipopt::Index *col, Ipopt::Number *val) override {
    Ipopt::Index e = 0;
    for (long i = 0; i < n_; ++i) {
      auto put = [&](long r, long c, double value) {
        if (val == nullptr) {
          row[e] = static_cast<Ipopt::Index>(r);
          col[e] = static_cast<Ipopt::Index>(c);
        } else {
          val[e] = value;
        }
        ++e;
      };
      double dq = 0.0;
      if (v != nullptr) {
        const double d = v[H(i)] - CascadeWeir(i + 1, n_);
        dq = kKw * (1.0 + d / std::sqrt(d * d + kEps * kEps)) / 2.0;
      }
      if (i > 0) put(4 * i, Q(i - 1), 1.0);
      put(4 * i, Q(i), -1.0);
      put(4 * i + 1, Q(i), 1.0);
      put(4 * i + 1, QB(i), -1.0);
      put(4 * i + 1, QW(i), -1.0);
      put(4 * i + 2, QB(i), 1.0);
      put(4 * i + 2, H(i), -kKb);
      put(4 * i + 3, QW(i), 1.0);
      put(4 * i + 3, H(i), -dq);
    }
    return true;
  }
  void finalize_solution(Ipopt::SolverReturn, Ipopt::Index n, const Ipopt::Number *v,
                         const Ipopt::Number *, const Ipopt::Number *, Ipopt::Index,
                         const Ipopt::Number *, const Ipopt::Number *, Ipopt::Number,
                         const Ipopt::IpoptData *,
                         Ipopt::IpoptCalculatedQuantities *) override {
    x.assign(v, v + n);
  }
  static long H(long i) { return 4 * i; }
  static long QB(long i) { return 4 * i + 1; }
  static long QW(long i) { return 4 * i + 2; }
  static long Q(long i) { return 4 * i + 3; }

 private:
  static constexpr double kKb = 0.5, kKw = 2.0, kEps = 1e-6;
  long n_;
};

void BM_CascadeIpopt(benchmark::State &state) {
  const long n = state.range(0);
  int iterations = 0;
  double worst = 0.0;
  for (auto _ : state) {
    Ipopt::SmartPtr<Ipopt::IpoptApplication> app = tlm_bench::QuietIpopt();
    auto o = app->Options();
    o->SetNumericValue("tol", 1e-12);
    o->SetNumericValue("constr_viol_tol", 1e-12);
    o->SetIntegerValue("max_iter", 3000);
    SmoothCascade *nlp = new SmoothCascade(n);
    Ipopt::SmartPtr<Ipopt::TNLP> keep = nlp;
    Ipopt::ApplicationReturnStatus s = app->OptimizeTNLP(keep);
    if (s != Ipopt::Solve_Succeeded && s != Ipopt::Solved_To_Acceptable_Level) {
      state.SkipWithError("IPOPT did not converge");
      return;
    }
    iterations = app->Statistics()->IterationCount();
    worst = 0.0;
    for (long i = 0; i < n; ++i)
      worst = std::max(worst,
                       std::fabs(nlp->x[SmoothCascade::H(i)] - CascadeLevel(i + 1, n)));
  }
  state.counters["iterations"] = iterations;
  state.counters["max_h_error"] = worst;
}
#endif

}  // namespace

/* cascade_1000 to the end takes several minutes: its time per iteration is
 * measured over the first 400 iterations, and N = 100 likewise beside it */
BENCHMARK(BM_Cascade)
    ->Args({10, 0})
    ->Args({100, 0})
    ->Args({100, 400})
    ->Args({1000, 400})
    ->Unit(benchmark::kMillisecond);
#ifdef TLM_HAVE_IPOPT
BENCHMARK(BM_CascadeIpopt)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_LogicalChain)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SatPeer, picosat, "picosat")
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SatPeer, minisat, "minisat")
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
