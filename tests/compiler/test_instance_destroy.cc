// Destruction: shared children survive one parent, every slot of a parent
// is cleared, references from WHENs become empty entries, universal and
// pending instances leave their tables, cliques close around the gap, and
// whole simulations tear down (LeakSanitizer checks the memory).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/instance_hooks.h"
#include "instance_helpers.h"
#include "tests/support/hooks.h"

namespace {

using instance_test::InstanceTest;
using instance_test::Sym;
using instance_test::Type;

std::vector<std::pair<Instance *, InterfacePtr>> g_told;
void RecordDestroy(Instance *i, InterfacePtr p) { g_told.emplace_back(i, p); }

class Destruction : public InstanceTest {
 public:
  void SetUp() override {
    InstanceTest::SetUp();
    g_told.clear();
  }
};

TEST_F(Destruction, ASharedChildSurvivesOneParent) {
  tlm_test::ScopedHook hook(g_instance_destroy_hook, RecordDestroy);
  Instance *h1 = Keep(Make("holder"));
  Instance *h2 = Keep(Make("holder"));
  Instance *z = Link(h1, "z", Make("length"));
  Link(h2, "z", z);
  int tag = 0;
  SetInterfacePtr(z, &tag);
  DestroyInstance(z, h1);
  ASSERT_EQ(g_told.size(), 1u);
  EXPECT_EQ(g_told[0].first, z);
  EXPECT_EQ(g_told[0].second, &tag);
  EXPECT_EQ(GetInterfacePtr(z), nullptr);
  EXPECT_EQ(Child(h1, "z"), nullptr);
  EXPECT_EQ(Child(h2, "z"), z);
  EXPECT_EQ(NumberParents(z), 1u);
  EXPECT_EQ(InstanceParent(z, 1), h2);
}

TEST_F(Destruction, OneCallClearsEverySlotThatHoldsTheChild) {
  Instance *cell = Keep(Make("cell"));
  Instance *a = Link(cell, "a", Make("length"));
  StoreChildPtr(cell, Slot(cell, "b"), a);  // merged: one parent entry
  DestroyInstance(a, cell);
  EXPECT_EQ(Child(cell, "a"), nullptr);
  EXPECT_EQ(Child(cell, "b"), nullptr);
}

TEST_F(Destruction, AParentFreesAChildItHoldsInTwoSlotsOnce) {
  tlm_test::ScopedHook hook(g_instance_destroy_hook, RecordDestroy);
  Instance *cell = Make("cell");
  Instance *a = Link(cell, "a", Make("length"));
  StoreChildPtr(cell, Slot(cell, "c"), a);  // merged: one parent entry
  DestroyInstance(cell, nullptr);           // ASan: a is freed exactly once
  EXPECT_EQ(std::count_if(g_told.begin(), g_told.end(),
                          [a](const auto &t) { return t.first == a; }),
            1);
}

TEST_F(Destruction, AnAtomAWhenSwitchesOnLeavesAnEmptyEntry) {
  Instance *cell = Keep(MakeCell());
  Instance *w = Child(cell, "w1");
  Instance *on = Child(cell, "on");
  Instance *k = Child(cell, "k");
  gl_list_t vars = gl_create(2);
  gl_append(vars, on);
  gl_append(vars, k);
  SetWhenVarList(w, CopyWhenBVarList(w, vars));
  gl_destroy(vars);
  DestroyInstance(on, cell);
  ASSERT_EQ(NumberWhenVariables(w), 2u);
  EXPECT_EQ(WhenVariable(w, 1), nullptr);
  EXPECT_EQ(WhenVariable(w, 2), k);
  // The WHEN goes next; the remaining variable forgets it.
  DestroyInstance(w, cell);
  EXPECT_EQ(WhensCount(k), 0u);
}

TEST_F(Destruction, AUniversalInstanceLeavesTheTable) {
  Instance *h = Make("holder");
  Instance *s = Link(h, "s", Make("shared_part"));
  Link(s, "y", Make("length"));
  TypeDescription *st = Type("shared_part");
  EXPECT_EQ(ShortCutMakeUniversalInstance(st), s);
  DestroyInstance(h, nullptr);
  EXPECT_EQ(ShortCutMakeUniversalInstance(st), nullptr);
  Instance *again = Keep(Make("shared_part"));
  EXPECT_EQ(ShortCutMakeUniversalInstance(st), again);
}

TEST_F(Destruction, PendingModelsLeaveTheListAndCliquesClose) {
  Instance *m = Make("box");
  InsertPendingEntry(nullptr, m);
  unsigned long before = NumberPending();
  DestroyInstance(m, nullptr);
  EXPECT_EQ(NumberPending(), before - 1);

  Instance *a = Keep(Make("length"));
  Instance *b = Make("length");
  Instance *c = Keep(Make("length"));
  SetNextCliqueMember(a, b);
  SetNextCliqueMember(b, c);
  SetNextCliqueMember(c, a);
  DestroyInstance(b, nullptr);
  EXPECT_EQ(NextCliqueMember(a), c);
  EXPECT_EQ(NextCliqueMember(c), a);
}

TEST_F(Destruction, AWholeSimulationTearsDown) {
  tlm_test::ScopedHook hook(g_instance_destroy_hook, RecordDestroy);
  Instance *sim = CreateSimulationInstance(Type("box"), Sym("whole"));
  Instance *root = Make("box");
  LinkToParentByPos(sim, root, 1);
  Instance *c1 = Link(root, "c1", MakeCell());
  Instance *c2 = Link(root, "c2", MakeCell());
  Link(root, "m", Make("mass"));
  // c2 shares c1's a.
  Instance *old = Child(c2, "a");
  DestroyInstance(old, c2);
  Link(c2, "a", Child(c1, "a"));
  Instance *bag = Make("bag");
  AssignSetAtomList(Child(bag, "ids"), IntSet({1, 2}));
  DestroyInstance(Child(c1, "c"), c1);
  Link(c1, "c", bag);  // a set child's value goes with its atom
  Instance *arr = CreateArrayInstance(ArrayType(Type("cell"), {1}), 1);
  SetInstValue *keys = IntSet({1, 2, 3});
  ExpandArray(arr, 1, keys, nullptr, nullptr, nullptr);
  DestroySet(keys);
  EXPECT_EQ(NumberPending(), 3u);
  DestroyInstance(arr, nullptr);  // its cells leave the pending list
  EXPECT_EQ(NumberPending(), 0u);
  g_told.clear();
  DestroySimulation(sim);
  EXPECT_FALSE(g_told.empty());
  EXPECT_EQ(g_told.front().first, sim);
}

TEST_F(Destruction, ShutDownDestroysTheSimulationsStillOpen) {
  // Left on the list for the compiler's shut-down at the end of the
  // program, which destroys it before any type or symbol goes
  // (LeakSanitizer checks that nothing is left).
  Instance *sim = CreateSimulationInstance(Type("box"), Sym("left_open"));
  Instance *root = Make("box");
  LinkToParentByPos(sim, root, 1);
  Link(root, "c1", MakeCell());
  ASSERT_NE(g_simulation_list, nullptr);
  gl_append(g_simulation_list, sim);
  EXPECT_EQ(GetSimulationRoot(sim), root);
}

}  // namespace
