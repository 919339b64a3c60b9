// The optimiser bridge library against IPOPT called directly on the same
// problems with the same settings: the protocol's cost (one callback per
// row and per row's derivatives, the quasi-Newton Hessian it implies) is
// the difference between the two. The library runs the problems of the
// test client; the reference evaluates the same rows through Ipopt::TNLP.
//
// BM_Client/<case>/<scaleopt>: the CONOPT client on the same problems as
// models (models/examples/nlp_problems.tlm and nl_problems.tlm, relations
// not compiled), instantiated once; before each run the starting point is
// restored by default_self outside the timing. Timed: system_build,
// slv_select_solver of "CONOPT", the parameters, slv_presolve, slv_solve
// and system_destroy. With scaleopt NONE IPOPT sees the problem of the
// reference; ROW_2NORM is the client's default. Counters: IPOPT
// iterations, function and derivative calls, the objective and the largest
// |residual| at the end. A run that does not converge is an error.
#include <benchmark/benchmark.h>
#include <IpIpoptApplication.hpp>
#include <IpSolveStatistics.hpp>
#include <IpTNLP.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "benchmarks/bench_setup.h"
#include "benchmarks/ipopt_direct.h"
#include "compiler/instance_create.h"
#include "compiler/instance_query.h"
#include "compiler/instantiate_driver.h"
#include "compiler/interp_run.h"
#include "compiler/name.h"
#include "solver/slv8_internal.h"
#include "solver/slv_analyze.h"
#include "solver/slv_client.h"
#include "solver/slv_rel.h"
#include "solver/slv_relman.h"
#include "solver/slv_system.h"
#include "tests/nlpshim/nlp_client.h"

#ifndef TLM_MODELS_DIR
#error "TLM_MODELS_DIR must name the project's models folder"
#endif

namespace {

using nlp_client::Problem;

/* The settings the library derives from the client's defaults. */
constexpr double kDualTol = 2e-5;
constexpr double kViolTol = 1e-3;
constexpr int kMaxIter = 1000;
// BM_Direct alone sets this limit; the options BM_Library passes carry the two tolerances and the
// iteration limit but no time.
constexpr double kMaxCpu = 1500;

// The name serves twice: as the last part of the benchmark's label and, in BM_Client, as the model
// type ModelRoot instantiates. A new case therefore needs a model of the same name in the loaded
// model files.
struct Case {
  const char *name;
  std::function<Problem()> make;
};

// The registered benchmarks keep pointers to these elements, so the vector must live to the end of
// the program and never grow after it is built. Being local to the function, it is built on the
// first call, which comes from RegisterAll before main.
const std::vector<Case> &Cases() {
  static const std::vector<Case> cases = {
      {"hs071", nlp_client::Hs71},
      {"catmix_100", [] { return nlp_client::Catmix(100); }},
      {"catmix_1000", [] { return nlp_client::Catmix(1000); }},
      {"broyden_1000", [] { return nlp_client::Broyden(1000); }},
      {"broyden_100000", [] { return nlp_client::Broyden(100000); }},
  };
  return cases;
}

/* The problem as a TNLP written directly over its rows. */
class DirectNLP : public Ipopt::TNLP {
 public:
  // The problem is held by reference and must outlive this object. When there is an objective it
  // is the last row, and cons_ maps IPOPT's constraint numbers to the remaining rows: with m = 3
  // and an objective, cons_ is {0, 1} and row 2 is the objective; without one, cons_ is {0, 1, 2}.
  explicit DirectNLP(const Problem &p) : p_(p), d_(p.n, 0.0) {
    for (int r = 0; r < p.m; ++r)
      if (!(p.objective && r == p.m - 1)) cons_.push_back(r);
  }
  bool get_nlp_info(Ipopt::Index &n, Ipopt::Index &m, Ipopt::Index &nnz_jac,
                    Ipopt::Index &nnz_h, IndexStyleEnum &style) override {
    n = p_.n;
    m = static_cast<Ipopt::Index>(cons_.size());
    // This count must equal the number of entries eval_jac_g writes, so both take it from the same
    // patterns over cons_.
    nnz_jac = 0;
    for (int r : cons_) nnz_jac += static_cast<Ipopt::Index>(p_.pattern[r].size());
    // No eval_h is overridden, so the solve works only with IPOPT's Hessian approximation switched
    // on.
    nnz_h = 0;
    style = C_STYLE;
    return true;
  }
  bool get_bounds_info(Ipopt::Index n, Ipopt::Number *xl, Ipopt::Number *xu,
                       Ipopt::Index m, Ipopt::Number *gl, Ipopt::Number *gu) override {
    std::copy(p_.lo.begin(), p_.lo.begin() + n, xl);
    std::copy(p_.up.begin(), p_.up.begin() + n, xu);
    // Equal bounds of zero make each constraint row an equation, value = 0.
    std::fill(gl, gl + m, 0.0);
    std::fill(gu, gu + m, 0.0);
    return true;
  }
  // The multiplier arrays are left untouched, which suits a cold start, where IPOPT asks for x
  // alone.
  bool get_starting_point(Ipopt::Index n, bool, Ipopt::Number *x, bool, Ipopt::Number *,
                          Ipopt::Number *, Ipopt::Index, bool, Ipopt::Number *) override {
    std::copy(p_.x0.begin(), p_.x0.begin() + n, x);
    return true;
  }
  bool eval_f(Ipopt::Index, const Ipopt::Number *x, bool, Ipopt::Number &f) override {
    // Without an objective the function is constantly zero and IPOPT just looks for a point that
    // satisfies the rows. A false result from value reports a failed evaluation at x.
    f = 0.0;
    return !p_.objective || p_.value(p_.m - 1, x, &f);
  }
  bool eval_grad_f(Ipopt::Index n, const Ipopt::Number *x, bool,
                   Ipopt::Number *g) override {
    // The gradient is dense, so columns the objective's derivatives do not write must already be
    // zero.
    std::fill(g, g + n, 0.0);
    if (p_.objective) p_.derivatives(p_.m - 1, x, g);
    return true;
  }
  bool eval_g(Ipopt::Index, const Ipopt::Number *x, bool, Ipopt::Index m,
              Ipopt::Number *g) override {
    for (Ipopt::Index k = 0; k < m; ++k)
      if (!p_.value(cons_[k], x, &g[k])) return false;
    return true;
  }
  bool eval_jac_g(Ipopt::Index, const Ipopt::Number *x, bool, Ipopt::Index m,
                  Ipopt::Index, Ipopt::Index *iRow, Ipopt::Index *jCol,
                  Ipopt::Number *values) override {
    // e runs on across the rows, and both kinds of call walk them in the same order, so values[e]
    // belongs to the place iRow[e], jCol[e]. With patterns {0, 2} and {1}, the entries are (0,0),
    // (0,2) and (1,1) for e = 0, 1 and 2.
    Ipopt::Index e = 0;
    for (Ipopt::Index k = 0; k < m; ++k) {
      const std::vector<int> &cols = p_.pattern[cons_[k]];
      // IPOPT asks for the structure with values null, when x must not be read, and later for the
      // numbers, when iRow and jCol are null.
      if (values == nullptr) {
        for (int c : cols) {
          iRow[e] = k;
          jCol[e++] = c;
        }
        continue;
      }
      // d_ is indexed by column and is not cleared between rows. Picking out just this row's
      // pattern keeps leftovers of earlier rows from reaching values.
      p_.derivatives(cons_[k], x, d_.data());
      for (int c : cols) values[e++] = d_[c];
    }
    return true;
  }
  void finalize_solution(Ipopt::SolverReturn, Ipopt::Index, const Ipopt::Number *,
                         const Ipopt::Number *, const Ipopt::Number *, Ipopt::Index,
                         const Ipopt::Number *, const Ipopt::Number *, Ipopt::Number f,
                         const Ipopt::IpoptData *,
                         Ipopt::IpoptCalculatedQuantities *) override {
    objective = f;
  }
  // Set by finalize_solution before OptimizeTNLP returns; BM_Direct reads it afterwards.
  double objective = 0.0;

 private:
  const Problem &p_;
  std::vector<int> cons_;
  std::vector<double> d_;
};

void BM_Direct(benchmark::State &state, const Case *c) {
  // Making the problem stays outside the timing, while the application, its options and the
  // DirectNLP are made anew in each timed iteration.
  Problem p = c->make();
  int iterations = 0;
  double objective = 0.0;
  for (auto _ : state) {
    Ipopt::SmartPtr<Ipopt::IpoptApplication> app = tlm_bench::QuietIpopt();
    auto o = app->Options();
    o->SetNumericValue("dual_inf_tol", kDualTol);
    o->SetNumericValue("constr_viol_tol", kViolTol);
    o->SetIntegerValue("max_iter", kMaxIter);
    o->SetNumericValue("max_cpu_time", kMaxCpu);
    DirectNLP *nlp = new DirectNLP(p);
    // The smart pointer owns the object and frees it at the end of the iteration. The raw pointer
    // is kept to read the objective and must not be deleted.
    Ipopt::SmartPtr<Ipopt::TNLP> keep = nlp;
    Ipopt::ApplicationReturnStatus s = app->OptimizeTNLP(keep);
    // Stopping at IPOPT's acceptable level counts as converged too. After SkipWithError the loop
    // has to be left explicitly.
    if (s != Ipopt::Solve_Succeeded && s != Ipopt::Solved_To_Acceptable_Level) {
      state.SkipWithError("IPOPT did not converge");
      return;
    }
    iterations = app->Statistics()->IterationCount();
    objective = nlp->objective;
  }
  state.counters["iterations"] = iterations;
  state.counters["objective"] = objective;
}

void BM_Library(benchmark::State &state, const Case *c) {
  Problem p = c->make();
  // Keeps the client of the latest iteration, so the counters after the loop describe that run and
  // not a sum.
  nlp_client::Client last;
  for (auto _ : state) {
    nlp_client::Client client;
    // The copy of the problem is made inside the timed loop and counts towards the library's time.
    client.p = p;
    client.errlim = 500;
    client.check_points = false;
    client.options = {
        {"RTREDG", kDualTol, 0}, {"RTNWMA", kViolTol, 0}, {"LFITER", 0, kMaxIter}};
    nlp_client::StartRun(client);
    if (client.second != 1) {
      state.SkipWithError("the library's run did not converge");
      return;
    }
    last = std::move(client);
  }
  state.counters["iterations"] = last.iterations;
  state.counters["objective"] = last.objective;
  state.counters["value_calls"] = last.value_calls;
  state.counters["derivative_calls"] = last.derivative_calls;
}

/* ---- the CONOPT client on the problems as models ---- */

/* The root of the model's simulation, made once per model. */
struct Instance *ModelRoot(const char *model) {
  // Two folders separated by a semicolon: the models folder and its examples.
  static const std::string path =
      std::string(TLM_MODELS_DIR) + ";" + std::string(TLM_MODELS_DIR) + "/examples";
  static std::vector<std::pair<std::string, struct Instance *>> sims;
  static int registered = 0;
  if (!tlm_bench::PrepareOnce({"REQUIRE \"nlp_problems.tlm\";\n"
                               "REQUIRE \"nl_problems.tlm\";\n",
                               "catmix_1000", path.c_str(), true}))
    return nullptr;
  // 0 means not tried yet, 1 registered, -1 that nothing was registered. A failure does not stop
  // the function; BM_Client meets it when the lookup of CONOPT gives a negative index.
  if (registered == 0) registered = slv_register_builtin_clients() > 0 ? 1 : -1;
  for (const auto &s : sims)
    if (s.first == model) return GetSimulationRoot(s.second);
  struct Instance *sim = InstantiateSimulation(AddSymbol(model), AddSymbol("bench"), 0,
                                               AddSymbol("default_self"));
  if (sim == nullptr) return nullptr;
  sims.emplace_back(model, sim);
  return GetSimulationRoot(sim);
}

/* The client's parameters: scaleopt and no outputs. */
void SetScaling(slv_system_t sys, const char *scaleopt) {
  // The parameters are read, changed and written back as a whole, so the others keep their values.
  // If none is called scaleopt, the scaling silently stays as it was.
  slv_parameters_t p{};
  slv_get_parameters(sys, &p);
  p.output_more_important = nullptr;
  p.output_less_important = nullptr;
  for (int32_t k = 0; k < p.num_parms; ++k)
    if (strcmp(p.parms[k].name, "scaleopt") == 0)
      slv_replace_char_value(&p.parms[k].info.argc, scaleopt);
  slv_set_parameters(sys, &p);
}

void BM_Client(benchmark::State &state, const Case *c, const char *scaleopt) {
  struct Instance *root = ModelRoot(c->name);
  if (root == nullptr) {
    state.SkipWithError("the model does not instantiate");
    return;
  }
  int32_t iterations = 0;
  int64_t values = 0, derivatives = 0;
  double objective = 0.0, residual = 0.0;
  for (auto _ : state) {
    // The solve leaves its result in the instance, which all runs of a model share, both scalings
    // included. Without the reset a later run would start from the earlier solution.
    state.PauseTiming();
    struct Name *name = CreateIdName(AddSymbol("default_self"), NAME_IS_IDENTIFIER);
    RunProc(root, name, "bench", g_error_stream, 0);
    DestroyName(name);
    state.ResumeTiming();
    slv_system_t sys = system_build(root);
    const int32_t conopt = slv_lookup_client("CONOPT");
    // The tests run in order, so a null system or a negative index never reaches
    // slv_select_solver, which returns the index it selected.
    if (sys == nullptr || conopt < 0 || slv_select_solver(sys, conopt) != conopt) {
      if (sys != nullptr) system_destroy(sys);
      state.SkipWithError("no system, or CONOPT is not registered");
      return;
    }
    SetScaling(sys, scaleopt);
    slv_presolve(sys);
    slv_solve(sys);
    // The results must be read before system_destroy, since the token and the relations are
    // reached through sys.
    state.PauseTiming();
    slv_status_t st{};
    slv_get_status(sys, &st);
    const bool converged = (st.bits & SLV_STATUS_CONVERGED) != 0;
    iterations = st.iteration;
    auto *token = static_cast<slv8_system_t>(slv_get_client_token(sys));
    values = token->value_calls;
    derivatives = token->derivative_calls;
    int ok = 1;
    slv_rel_t *obj = slv_get_obj_relation(sys);
    objective = obj != nullptr ? relman_residual(obj, &ok, 1) : 0.0;
    // The largest absolute value over the null-terminated list: residuals of 1e-9 and -3e-6 give
    // 3e-6.
    residual = 0.0;
    for (slv_rel_t **r = slv_get_solvers_rel_list(sys); r != nullptr && *r != nullptr;
         ++r)
      residual = std::max(residual, std::fabs(relman_residual(*r, &ok, 1)));
    state.ResumeTiming();
    system_destroy(sys);
    // Tested after system_destroy, so a failed run releases its system as well.
    if (!converged) {
      state.SkipWithError("the client did not converge");
      return;
    }
  }
  state.counters["iterations"] = iterations;
  state.counters["value_calls"] = static_cast<double>(values);
  state.counters["derivative_calls"] = static_cast<double>(derivatives);
  state.counters["objective"] = objective;
  state.counters["max_residual"] = residual;
}

// Each case gives four benchmarks, one direct, one through the library and two of the client, so
// five cases make twenty.
int RegisterAll() {
  for (const Case &c : Cases()) {
    benchmark::RegisterBenchmark((std::string("BM_Direct/") + c.name).c_str(), BM_Direct,
                                 &c)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_Library/") + c.name).c_str(),
                                 BM_Library, &c)
        ->Unit(benchmark::kMillisecond);
    for (const char *scaleopt : {"NONE", "ROW_2NORM"})
      benchmark::RegisterBenchmark(
          (std::string("BM_Client/") + c.name + "/" + scaleopt).c_str(), BM_Client, &c,
          scaleopt)
          ->Unit(benchmark::kMillisecond);
  }
  return 0;
}

// Initialising this constant runs the registration before main, which then finds the benchmarks in
// place; the value itself carries nothing.
const int registered = RegisterAll();

}  // namespace

BENCHMARK_MAIN();
