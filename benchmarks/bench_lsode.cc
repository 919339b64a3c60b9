// Speed of the LSODE integrator on stiff problems, each integrated in one
// call from 0 to its end time with RTOL 1e-6 and ATOL 1e-10: Robertson to
// 4e10, HIRES, two Van der Pol oscillators and the Brusselator with
// diffusion (banded Jacobian on 8000 and 500 points, full on 500). The
// steps, f and Jacobian evaluations of the last run are reported as
// counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "integrator/lsode.h"
#include "tests/integrator/stiff_problems.h"

namespace {

void Integrate(benchmark::State &state, const std::function<stiff::Problem()> &make) {
  const stiff::Problem p = make();
  const int points = stiff::g_bruss_points;  // the problem set it, if it is one
  int neq = static_cast<int>(p.y0.size());
  stiff::Work w(neq, p.mf, p.ml, p.mu);
  std::vector<double> y(p.y0.size());
  int lrw = w.lrw(), liw = w.liw();
  int nst = 0, nfe = 0, nje = 0;
  for (auto _ : state) {
    stiff::g_bruss_points = points;
    std::copy(p.y0.begin(), p.y0.end(), y.begin());
    std::fill(w.rwork.begin(), w.rwork.end(), 0.0);
    std::fill(w.iwork.begin() + 2, w.iwork.end(), 0);
    w.iwork[5] = 10000000;  // MXSTEP
    int itol = 4, itask = 1, istate = 1, iopt = 1, mf = p.mf;
    double t = 0.0, tout = p.tend;
    LSODE(p.f, &neq, y.data(), &t, &tout, &itol, w.rtol.data(), w.atol.data(), &itask,
          &istate, &iopt, w.rwork.data(), &lrw, w.iwork.data(), &liw, p.jac, &mf);
    if (istate != 2) {
      state.SkipWithError("the integration failed");
      break;
    }
    benchmark::DoNotOptimize(y.data());
    nst = w.iwork[10];
    nfe = w.iwork[11];
    nje = w.iwork[12];
  }
  state.counters["steps"] = nst;
  state.counters["f"] = nfe;
  state.counters["J"] = nje;
}

BENCHMARK_CAPTURE(Integrate, Robertson, stiff::Robertson)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Integrate, HIRES, stiff::Hires)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Integrate, vdp1000, stiff::Vdp1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Integrate, vdpol, stiff::Vdpol)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Integrate, Brusselator8000Band, [] {
  return stiff::Brusselator(8000, 24);
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Integrate, Brusselator500Band, [] {
  return stiff::Brusselator(500, 24);
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Integrate, Brusselator500Full, [] {
  return stiff::Brusselator(500, 21);
})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
