// The LSODE driver through the integrator commands, in-process on the
// example problems and the fixture models: the run's stream texts, the
// samples it overwrites, its refusals, LSODE's failure codes, a failing
// derivative solve, the observation pass, and the published state across
// runs and flushes.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "interface/integ_blsode.h"
#include "solver/slv3.h"
#include "tests/interface/integ_fixture.h"

namespace {

using interface_test::Ok;
using interface_test::Printed;

class IntegBlsodeTest : public interface_test::IntegTest {
 protected:
  // The example problem solved at its start with feastol 1e-13.
  void StartSolved(const std::string &type, const std::string &file = "ode_problems.tlm") {
    ASSERT_TRUE(Start(file == "ode_problems.tlm" ? Example(file) : Model(file), type));
    SetParm("feastol", 1e-13);
    ASSERT_TRUE(Solve());
  }
  // Three numbers of the statistics lines of a run.
  static std::vector<int> Counts(const std::string &out) {
    std::smatch m;
    static const std::regex counts(
        "Number of steps taken: (\\d+)\nNumber of function evaluations: (\\d+)\n"
        "Number of Jacobian evaluations: (\\d+)\n");
    if (!std::regex_search(out, m, counts)) return {};
    return {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
  }
};

TEST_F(IntegBlsodeTest, RobertsonThroughTheCommandsMatchesTheCore) {
  StartSolved("robertson");
  ASSERT_EQ(Run("integrate_set_samples {} 0 0.4"), Ok(""));
  Printed p;
  EXPECT_EQ(RunPrinting("integrate_setup -engine BLSODE -i0 0 -i1 1 -moststeps 10000000", &p),
            Ok("0"));
  EXPECT_EQ(p.err, "");
  std::vector<int> c = Counts(p.out);
  ASSERT_EQ(c.size(), 3u) << p.out;
  EXPECT_NEAR(c[0], 783, 78);
  EXPECT_NEAR(c[1], 1051, 105);
  EXPECT_NEAR(c[2], 119, 12);
  EXPECT_NEAR(Real("y[1]"), 0.0, 1e-10 * 1.0);
  EXPECT_NEAR(Real("y[3]"), 1.0, 1e-5);
  EXPECT_EQ(Real("t"), 4e10);
}

}  // namespace
namespace {
TEST_F(IntegBlsodeTest, DebugJacobian) {
  StartSolved("robertson");
  Quiet([] { ASSERT_EQ(Integ_prepare_blsode(INTEG_BLSODE), 1); });
  Integ_system_t *s = g_integ_building;
  g_integ_building = nullptr;
  ASSERT_EQ(Integ_setup_dydx(s), 0);
  blsode_sys = g_solvsys_cur;
  blsode_last_call = 0;
  int neq = 3;
  double t = 0, y[3] = {1.0, 2e-5, 0.1}, yd[3], pd[9] = {};
  int ml = 0, mu = 0, nr = 3;
  Printed p = Printing([&] {
    blsode_fex(&neq, &t, y, yd);
    blsode_jex(&neq, &t, y, &ml, &mu, pd, &nr);
  });
  printf("%s %s %s\n", p.out.c_str(), p.err.c_str(), p.messages.c_str());
  printf("ydot %.17g %.17g %.17g\n", yd[0], yd[1], yd[2]);
  for (int i = 0; i < 9; i++) printf("pd[%d]=%.17g\n", i, pd[i]);
  Integ_system_destroy(s);
}
}  // namespace
