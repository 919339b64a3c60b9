// The example plant solved by the README's script, in-process: the values
// against the flash's closed form.
//
// With the feed fixed at F = 100 kmol/hour, z = (0.6 water, 0.4 methanol),
// 300 K and 150 kPa, the preheater's outlet at 330 K, the drum at 350 K and
// 120 kPa and K = (0.45, 1.9), the vapour fraction V solves
//   0.6 (0.45 - 1) / (1 + V (0.45 - 1)) + 0.4 (1.9 - 1) / (1 + V (1.9 - 1)) = 0,
// that is 0.36 (1 - 0.55 V) = 0.33 (1 + 0.9 V), so V = 0.03 / 0.495 = 2/33.
// The liquid is x = z / (1 + V (K - 1)): water 0.6 * 33 / 31.9 = 18/29,
// methanol 0.4 * 33 / 34.8 = 11/29; the vapour y = K x: 8.1/29 and 20.9/29.
// Flows: vapour 200/33 kmol/hour, liquid 3100/33; the vapour's water flow
// (8.1/29)(200/33) = 1620/957 and its methanol flow 4180/957 kmol/hour.
// Duties (cp = 80 kJ/kmol/K, dh_vap = 38000 kJ/kmol): the preheater
// 80 * 100 * 30 kJ/hour = 200/3 kW; the drum 80 * 100 * 20 + 38000 * 200/33
// kJ/hour = 12880000/118800 kW.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/interface/solver_fixture.h"
#include "tests/support/text.h"

namespace {

class SolverExampleTest : public interface_test::SolverTest {};

TEST_F(SolverExampleTest, TheReadmeScriptSolvesThePlantToItsClosedForm) {
  ASSERT_EQ(tlm_test::SetModelSearchPath(TLM_MODELS_DIR "/examples"), 0);
  std::string script;
  ASSERT_TRUE(
      tlm_test::ReadWholeFile(TLM_SOURCE_DIR "/examples/flash_plant.tcl", &script));
  // everything but the last line, which destroys the simulation
  const size_t last = script.rfind("sim_destroy");
  ASSERT_NE(last, std::string::npos);
  ASSERT_EQ(RunQuiet(script.substr(0, last)).code, TCL_OK);
  ASSERT_NE(g_solvsys_cur, nullptr);
  const uint32_t bits = Bits();
  EXPECT_NE(bits & SLV_STATUS_OK, 0u);
  EXPECT_NE(bits & SLV_STATUS_CONVERGED, 0u);
  const double kmol_h = 1000.0 / 3600.0;  // mole/second
  const double kW = 1000.0;               // watt
  struct Want {
    const char *name;
    double value;  // SI
  } wants[] = {
      {"s.drum.vapour.F", 200.0 / 33.0 * kmol_h},
      {"s.drum.liquid.F", 3100.0 / 33.0 * kmol_h},
      {"s.drum.liquid.y['water']", 18.0 / 29.0},
      {"s.drum.liquid.y['methanol']", 11.0 / 29.0},
      {"s.drum.vapour.y['water']", 8.1 / 29.0},
      {"s.drum.vapour.y['methanol']", 20.9 / 29.0},
      {"s.drum.vapour.f['water']", 1620.0 / 957.0 * kmol_h},
      {"s.drum.vapour.f['methanol']", 4180.0 / 957.0 * kmol_h},
      {"s.drum.liquid.f['water']", 55800.0 / 957.0 * kmol_h},
      {"s.drum.liquid.f['methanol']", 34100.0 / 957.0 * kmol_h},
      {"s.preheater.Q", 200.0 / 3.0 * kW},
      {"s.drum.Q", 12880000.0 / 118800.0 * kW},
      {"s.drum.feed.F", 100.0 * kmol_h},
      {"s.feed.y['methanol']", 0.4},
      {"s.drum.vapour.P", 120000.0},
      {"s.drum.feed.P", 150000.0},
  };
  for (const Want &w : wants) {
    EXPECT_NEAR(Value(w.name), w.value, 1e-9 * std::max(1.0, std::fabs(w.value)))
        << w.name;
  }
}

}  // namespace
