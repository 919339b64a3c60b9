// Shared by the integrator's tests through the stack: what the LSODE core's
// own tests give on the example problems (its step, F and Jacobian counts
// and the high-accuracy final states with their weighted-error bounds).
#ifndef TLM_TESTS_INTERFACE_INTEG_REFERENCES_H
#define TLM_TESTS_INTERFACE_INTEG_REFERENCES_H

#include <cmath>
#include <string>
#include <vector>

namespace integ_test {

// The weighted error of the core's tests: max |y - ref| / (1e-6 |ref| + 1e-10)
// (a NaN wins).
inline double WeightedError(const std::vector<double> &y,
                            const std::vector<double> &ref) {
  double worst = 0.0;
  for (size_t i = 0; i < ref.size(); i++) {
    const double e = std::fabs(y[i] - ref[i]) / (1e-6 * std::fabs(ref[i]) + 1e-10);
    if (!(e <= worst)) worst = e;
  }
  return worst;
}

// One example problem as the core integrates it.
struct CoreProblem {
  const char *type;         // the model of models/examples/ode_problems.tlm
  const char *samples;      // the sample values after the unit {}
  int i1;                   // the last sample index
  int steps, nfe, nje;      // the core's counts
  int states;               // number of states
  std::vector<double> ref;  // the final states (empty: not checked)
  double bound;             // largest weighted error allowed
};

inline std::vector<CoreProblem> CoreProblems() {
  const std::vector<double> robertson = {5.2083451772503774e-08, 2.0833381781059103e-13,
                                         9.9999994791635327e-01};
  return {
      {"robertson", "0 4e10", 1, 783, 1051, 119, 3, robertson, 1.0},
      {"robertson", "0 0.4 4 40 400 4000 4e4 4e5 4e6 4e7 4e8 4e9 4e10", 12, 796, 1080,
       125, 3, robertson, 1.0},
      {"hires",
       "0 321.8122",
       1,
       431,
       612,
       60,
       8,
       {7.3713125733256685e-04, 1.4424857263161851e-04, 5.8887297409675752e-05,
        1.1756513432831491e-03, 2.3863561988313308e-03, 6.2389682527427964e-03,
        2.8499983951857689e-03, 2.8500016048142308e-03},
       30.0},
      {"vdp1000",
       "0 3000",
       1,
       2394,
       3249,
       307,
       2,
       {-1.5106069366401624e+00, 1.1783800009383821e-03},
       60.0},
      {"vdpol",
       "0 2",
       1,
       1570,
       2165,
       221,
       2,
       {1.7061677321704829e+00, -8.9280970102479751e-01},
       30.0},
      {"brusselator_50", "0 10", 1, 237, 288, 23, 100, {}, 0.0},
  };
}

}  // namespace integ_test

#endif
