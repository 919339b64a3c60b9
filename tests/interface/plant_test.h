// Shared by the tests of the units commands, probes and user data: the
// simulation s of the fixture plant (atoms of several dimensions, constants,
// relations, logical relations and an array of models), with s.k set to 3.
#ifndef TLM_TESTS_INTERFACE_PLANT_TEST_H
#define TLM_TESTS_INTERFACE_PLANT_TEST_H

#include "compiler/instance_value.h"
#include "tests/interface/interp_helpers.h"

namespace interface_test {

class PlantTest : public SimulationTest {
 protected:
  void SetUp() override {
    SimulationTest::SetUp();
    ASSERT_EQ(Load("probes.tlm"), "probes.tlm<0>");
    ASSERT_EQ(RunQuiet("sim_instantiate s pr_plant"), Ok("0"));
    SetIntegerAtomValue(At("s.k"), 3, 0);
  }
};

}  // namespace interface_test

#endif
