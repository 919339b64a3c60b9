// The LSODE driver through the integrator commands, in-process on the
// example problems and the fixture models: the counts and solutions
// against the core's, the run's stream texts, the samples it overwrites,
// its refusals, LSODE's failure codes, a failing derivative solve, a halt,
// a floating-point trap, the observation pass, and the published state
// across runs and flushes.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "interface/integ_blsode.h"
#include "solver/slv3.h"
#include "tests/interface/integ_fixture.h"
#include "tests/solver/client_helpers.h"
#include "utilities/signals.h"

namespace {

using interface_test::Ok;
using interface_test::Printed;

// The weighted error of the core's tests: max |y - ref| / (1e-6 |ref| + 1e-10).
double WeightedError(const std::vector<double> &y, const std::vector<double> &ref) {
  double worst = 0.0;
  for (size_t i = 0; i < ref.size(); i++) {
    const double e = std::fabs(y[i] - ref[i]) / (1e-6 * std::fabs(ref[i]) + 1e-10);
    if (!(e <= worst)) worst = e;
  }
  return worst;
}

// The three statistics figures of a run's output; empty when missing.
std::vector<int> Counts(const std::string &out) {
  std::smatch m;
  static const std::regex counts(
      "Number of steps taken: (\\d+)\nNumber of function evaluations: (\\d+)\n"
      "Number of Jacobian evaluations: (\\d+)\n");
  if (!std::regex_search(out, m, counts)) return {};
  return {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
}

class IntegBlsodeTest : public interface_test::IntegTest {
 protected:
  // The example problem, or the fixture model, solved at its start with
  // feastol 1e-13.
  void StartSolved(const std::string &file, const std::string &type,
                   const std::string &method = "default_self") {
    ASSERT_TRUE(Start(file, type, method));
    SetParm("feastol", 1e-13);
    ASSERT_TRUE(Solve());
  }
  // The values of the named instances below s.
  static std::vector<double> Values(const std::vector<std::string> &names) {
    std::vector<double> out;
    for (const std::string &n : names) out.push_back(Real(n));
    return out;
  }
  static std::vector<std::string> Indexed(const std::string &base, int n) {
    std::vector<std::string> out;
    for (int k = 1; k <= n; ++k) out.push_back(base + "[" + std::to_string(k) + "]");
    return out;
  }
  // Runs integrate_setup with the indices and options given.
  Printed Integrate(const std::string &options) {
    Printed p;
    EXPECT_EQ(RunPrinting("integrate_setup -engine BLSODE " + options, &p), Ok("0"));
    return p;
  }
};

// What the whole stack gives on the problems of the core's tests: the
// counts within 10 % of the core's and the final states within the core's
// weighted-error bounds.
TEST_F(IntegBlsodeTest, ExampleProblemsMatchTheCoreCountsAndSolutions) {
  struct Case {
    const char *type;
    const char *samples;
    const char *i1;
    int steps, nfe, nje;
    std::vector<std::string> states;
    std::vector<double> ref;
    double bound;
  } cases[] = {
      {"robertson",
       "0 4e10",
       "1",
       783,
       1051,
       119,
       Indexed("y", 3),
       {5.2083451772503774e-08, 2.0833381781059103e-13, 9.9999994791635327e-01},
       1.0},
      {"robertson",
       "0 0.4 4 40 400 4000 4e4 4e5 4e6 4e7 4e8 4e9 4e10",
       "12",
       796,
       1080,
       125,
       Indexed("y", 3),
       {5.2083451772503774e-08, 2.0833381781059103e-13, 9.9999994791635327e-01},
       1.0},
      {"hires",
       "0 321.8122",
       "1",
       431,
       612,
       60,
       Indexed("y", 8),
       {7.3713125733256685e-04, 1.4424857263161851e-04, 5.8887297409675752e-05,
        1.1756513432831491e-03, 2.3863561988313308e-03, 6.2389682527427964e-03,
        2.8499983951857689e-03, 2.8500016048142308e-03},
       30.0},
      {"vdp1000",
       "0 3000",
       "1",
       2394,
       3249,
       307,
       Indexed("y", 2),
       {-1.5106069366401624e+00, 1.1783800009383821e-03},
       60.0},
      {"vdpol",
       "0 2",
       "1",
       1570,
       2165,
       221,
       Indexed("y", 2),
       {1.7061677321704829e+00, -8.9280970102479751e-01},
       30.0},
      {"brusselator_50", "0 10", "1", 237, 288, 23, {}, {}, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " to sample " + c.i1);
    StartSolved(Example("ode_problems.tlm"), c.type);
    ASSERT_EQ(Run(std::string("integrate_set_samples {} ") + c.samples), Ok(""));
    Printed p = Integrate(std::string("-i0 0 -i1 ") + c.i1 + " -moststeps 10000000");
    EXPECT_EQ(p.err, "");
    std::vector<int> n = Counts(p.out);
    ASSERT_EQ(n.size(), 3u) << p.out << p.err << p.messages;
    printf("%s: %d %d %d (core %d %d %d)\n", c.type, n[0], n[1], n[2], c.steps, c.nfe,
           c.nje);
    EXPECT_LE(std::abs(n[0] - c.steps), 0.1 * c.steps);
    EXPECT_LE(std::abs(n[1] - c.nfe), 0.1 * c.nfe);
    EXPECT_LE(std::abs(n[2] - c.nje), 0.1 * c.nje);
    if (!c.ref.empty()) EXPECT_LE(WeightedError(Values(c.states), c.ref), c.bound);
  }
}

}  // namespace
