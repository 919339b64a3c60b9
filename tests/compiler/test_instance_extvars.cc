// The external relation variable table: slots given once per instance and
// never moved however many there are, replacements re-pointing the slots of
// the current table and of every simulation's, the table moving into its
// simulation and dying with it, and a simulation's table lent for a
// re-instantiation.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/instance_extvars.h"
#include "instance_helpers.h"

namespace {

using instance_test::InstanceTest;
using instance_test::Sym;
using instance_test::Type;

class ExtVars : public InstanceTest {
 public:
  void SetUp() override {
    InstanceTest::SetUp();
    ClearCurrentExtVarTable();
  }
  void TearDown() override {
    for (Instance *sim : sims_) {
      unsigned long pos = gl_search(g_simulation_list, sim, CmpPtrs);
      if (pos != 0) gl_delete(g_simulation_list, pos, 0);
      DestroySimulation(sim);
    }
    sims_.clear();
    ClearCurrentExtVarTable();
    InstanceTest::TearDown();
  }
  // A simulation of a box, on the simulation list; destroyed at the end.
  Instance *Simulation(const char *name) {
    Instance *sim = CreateSimulationInstance(Type("box"), Sym(name));
    LinkToParentByPos(sim, Make("box"), 1);
    gl_insert_sorted(g_simulation_list, sim, CmpPtrs);
    sims_.push_back(sim);
    return sim;
  }
  // Destroys a simulation of Simulation() before the end of the test.
  void DropSimulation(Instance *sim) {
    gl_delete(g_simulation_list, gl_search(g_simulation_list, sim, CmpPtrs), 0);
    std::erase(sims_, sim);
    DestroySimulation(sim);
  }

  std::vector<Instance *> sims_;
};

TEST_F(ExtVars, OneSlotPerInstanceAndSlotsThatNeverMove) {
  EXPECT_EQ(GetCurrentExtVarTable(), nullptr);
  std::vector<Instance *> data;
  std::vector<Instance **> slots;
  for (int k = 0; k < 25; k++) {
    data.push_back(Keep(Make("cell")));
    int added = -1;
    slots.push_back(AddVarToTable(data.back(), &added));
    EXPECT_EQ(added, 1);
    ASSERT_NE(GetCurrentExtVarTable(), nullptr);
  }
  for (int k = 0; k < 25; k++) {
    EXPECT_EQ(*slots[k], data[k]);
    int added = -1;
    EXPECT_EQ(AddVarToTable(data[k], &added), slots[k]);  // the same slot again
    EXPECT_EQ(added, 0);
  }
  EXPECT_EQ(GetCurrentExtVarTable()->slots.size(), 25u);
  int added = -1;
  EXPECT_EQ(AddVarToTable(nullptr, &added), nullptr);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(GetCurrentExtVarTable()->slots.size(), 25u);
  gl_list_t found = FindExtVarSlots(data[21]);
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(gl_length(found), 1u);
  EXPECT_EQ(gl_fetch(found, 1), slots[21]);
  gl_destroy(found);
  EXPECT_EQ(FindExtVarSlots(nullptr), nullptr);
  Instance *other = Keep(Make("cell"));
  EXPECT_EQ(FindExtVarSlots(other), nullptr);

  // Replacements: the same instance, an instance in no slot, a real one.
  FixExternalVars(data[3], data[3]);
  FixExternalVars(other, data[0]);
  for (int k = 0; k < 25; k++) EXPECT_EQ(*slots[k], data[k]);
  FixExternalVars(data[3], other);
  EXPECT_EQ(*slots[3], other);
  EXPECT_EQ(FindExtVarSlots(data[3]), nullptr);
}

TEST_F(ExtVars, ANullReplacementEndsTheProgram) {
  Instance *a = Keep(Make("cell"));
  int added;
  AddVarToTable(a, &added);
  EXPECT_DEATH(FixExternalVars(a, nullptr), "Cannot handle NULL instances");
}

TEST_F(ExtVars, TheTableMovesIntoItsSimulationAndFollowsReplacements) {
  Instance *sim = Simulation("s1");
  Instance *a = Keep(Make("cell"));
  Instance *b = Keep(Make("cell"));
  int added;
  Instance **slot = AddVarToTable(a, &added);
  ExtVarTable *table = GetCurrentExtVarTable();
  // The end of the instantiation hands the table to the simulation.
  SetSimulationExtVars(sim, TakeCurrentExtVarTable());
  EXPECT_EQ(GetCurrentExtVarTable(), nullptr);
  EXPECT_EQ(GetSimulationExtVars(sim), table);
  // A refinement after instantiation still re-points the slot.
  FixExternalVars(a, b);
  EXPECT_EQ(*slot, b);
  // The next instantiation starts with a fresh table.
  Instance **fresh = AddVarToTable(a, &added);
  EXPECT_EQ(added, 1);
  EXPECT_NE(GetCurrentExtVarTable(), table);
  EXPECT_NE(fresh, slot);
  // Clearing before an instantiation frees a table nobody took, and leaves
  // the simulation's alone.
  ClearCurrentExtVarTable();
  EXPECT_EQ(GetCurrentExtVarTable(), nullptr);
  EXPECT_EQ(GetSimulationExtVars(sim), table);
  EXPECT_EQ(*slot, b);
  // Destroying the simulation frees its table (the leak checker watches).
  DropSimulation(sim);
}

TEST_F(ExtVars, AUniversalDataInstanceInTwoSimulations) {
  Instance *s1 = Simulation("s1");
  Instance *s2 = Simulation("s2");
  Instance *a = Keep(Make("cell"));
  Instance *b = Keep(Make("cell"));
  int added;
  Instance **slot1 = AddVarToTable(a, &added);
  SetSimulationExtVars(s1, TakeCurrentExtVarTable());
  Instance **slot2 = AddVarToTable(a, &added);
  SetSimulationExtVars(s2, TakeCurrentExtVarTable());
  FixExternalVars(a, b);
  EXPECT_EQ(*slot1, b);
  EXPECT_EQ(*slot2, b);
  // A new table given to a simulation replaces (and frees) its old one.
  AddVarToTable(b, &added);
  SetSimulationExtVars(s2, TakeCurrentExtVarTable());
  EXPECT_EQ(*GetSimulationExtVars(s2)->slots.begin(), b);
  SetSimulationExtVars(s2, nullptr);
  EXPECT_EQ(GetSimulationExtVars(s2), nullptr);
}

TEST_F(ExtVars, AReInstantiationUsesTheSimulationsTable) {
  Instance *with = Simulation("with");
  Instance *without = Simulation("without");
  Instance *a = Keep(Make("cell"));
  Instance *b = Keep(Make("cell"));
  int added;
  Instance **slot_a = AddVarToTable(a, &added);
  ExtVarTable *table = TakeCurrentExtVarTable();
  SetSimulationExtVars(with, table);

  ExtVarTable *previous = PushSimulationExtVars(with);
  EXPECT_EQ(previous, nullptr);
  EXPECT_EQ(GetCurrentExtVarTable(), table);
  EXPECT_EQ(AddVarToTable(a, &added), slot_a);
  EXPECT_EQ(added, 0);
  AddVarToTable(b, &added);  // a black box the re-instantiation adds
  EXPECT_EQ(added, 1);
  PopSimulationExtVars(with, previous);
  EXPECT_EQ(GetCurrentExtVarTable(), nullptr);
  EXPECT_EQ(GetSimulationExtVars(with), table);
  EXPECT_EQ(table->slots.size(), 2u);

  // A simulation without a table gets the one its new black boxes make.
  previous = PushSimulationExtVars(without);
  EXPECT_EQ(GetCurrentExtVarTable(), nullptr);
  Instance **slot_b = AddVarToTable(b, &added);
  PopSimulationExtVars(without, previous);
  ASSERT_NE(GetSimulationExtVars(without), nullptr);
  EXPECT_NE(GetSimulationExtVars(without), table);
  EXPECT_EQ(GetCurrentExtVarTable(), nullptr);
  FixExternalVars(b, a);
  EXPECT_EQ(*slot_b, a);
}

}  // namespace
