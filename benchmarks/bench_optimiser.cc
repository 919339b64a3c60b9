// The optimiser bridge library against IPOPT called directly on the same
// problems with the same settings: the protocol's cost (one callback per
// row and per row's derivatives, the quasi-Newton Hessian it implies) is
// the difference between the two. The library runs the problems of the
// test client; the reference evaluates the same rows through Ipopt::TNLP.
#include <benchmark/benchmark.h>
#include <IpIpoptApplication.hpp>
#include <IpSolveStatistics.hpp>
#include <IpTNLP.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "benchmarks/ipopt_direct.h"
#include "tests/nlpshim/nlp_client.h"

namespace {

using nlp_client::Problem;

/* The settings the library derives from the client's defaults. */
constexpr double kDualTol = 2e-5;
constexpr double kViolTol = 1e-3;
constexpr int kMaxIter = 1000;
constexpr double kMaxCpu = 1500;

struct Case {
  const char *name;
  std::function<Problem()> make;
};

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
  explicit DirectNLP(const Problem &p) : p_(p), d_(p.n, 0.0) {
    for (int r = 0; r < p.m; ++r)
      if (!(p.objective && r == p.m - 1)) cons_.push_back(r);
  }
  bool get_nlp_info(Ipopt::Index &n, Ipopt::Index &m, Ipopt::Index &nnz_jac,
                    Ipopt::Index &nnz_h, IndexStyleEnum &style) override {
    n = p_.n;
    m = static_cast<Ipopt::Index>(cons_.size());
    nnz_jac = 0;
    for (int r : cons_) nnz_jac += static_cast<Ipopt::Index>(p_.pattern[r].size());
    nnz_h = 0;
    style = C_STYLE;
    return true;
  }
  bool get_bounds_info(Ipopt::Index n, Ipopt::Number *xl, Ipopt::Number *xu,
                       Ipopt::Index m, Ipopt::Number *gl, Ipopt::Number *gu) override {
    std::copy(p_.lo.begin(), p_.lo.begin() + n, xl);
    std::copy(p_.up.begin(), p_.up.begin() + n, xu);
    std::fill(gl, gl + m, 0.0);
    std::fill(gu, gu + m, 0.0);
    return true;
  }
  bool get_starting_point(Ipopt::Index n, bool, Ipopt::Number *x, bool, Ipopt::Number *,
                          Ipopt::Number *, Ipopt::Index, bool, Ipopt::Number *) override {
    std::copy(p_.x0.begin(), p_.x0.begin() + n, x);
    return true;
  }
  bool eval_f(Ipopt::Index, const Ipopt::Number *x, bool, Ipopt::Number &f) override {
    f = 0.0;
    return !p_.objective || p_.value(p_.m - 1, x, &f);
  }
  bool eval_grad_f(Ipopt::Index n, const Ipopt::Number *x, bool,
                   Ipopt::Number *g) override {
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
    Ipopt::Index e = 0;
    for (Ipopt::Index k = 0; k < m; ++k) {
      const std::vector<int> &cols = p_.pattern[cons_[k]];
      if (values == nullptr) {
        for (int c : cols) {
          iRow[e] = k;
          jCol[e++] = c;
        }
        continue;
      }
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
  double objective = 0.0;

 private:
  const Problem &p_;
  std::vector<int> cons_;
  std::vector<double> d_;
};

void BM_Direct(benchmark::State &state, const Case *c) {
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
    Ipopt::SmartPtr<Ipopt::TNLP> keep = nlp;
    Ipopt::ApplicationReturnStatus s = app->OptimizeTNLP(keep);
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
  nlp_client::Client last;
  for (auto _ : state) {
    nlp_client::Client client;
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

int RegisterAll() {
  for (const Case &c : Cases()) {
    benchmark::RegisterBenchmark((std::string("BM_Direct/") + c.name).c_str(), BM_Direct,
                                 &c)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_Library/") + c.name).c_str(),
                                 BM_Library, &c)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}

const int registered = RegisterAll();

}  // namespace

BENCHMARK_MAIN();
