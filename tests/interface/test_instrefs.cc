// References into instance trees: forgotten with a destroyed simulation,
// found again by name after a change.
#include <gtest/gtest.h>

#include <string>

#include "interface/instrefs.h"
#include "tests/interface/interp_helpers.h"

namespace {

// Global references to instances are set by path, then a simulation is forgotten, replaced or left
// alone, and the references are checked again. They are the two search instances and the browser's
// stack with its depth, current and root instance. At finds an instance by its path and
// FillBrowser loads the stack. The fixture makes two simulations of one type and two of another
// whose part g is shared between them.
class InstRefsTest : public interface_test::SimulationTest {
 protected:
  void SetUp() override {
    SimulationTest::SetUp();
    ASSERT_EQ(Load("sims.tlm"), "sims.tlm<0>");
    ASSERT_TRUE(MakeSim("flash", "s"));
    ASSERT_TRUE(MakeSim("flash", "t"));
    ASSERT_TRUE(MakeSim("holder", "h1"));
    ASSERT_TRUE(MakeSim("holder", "h2"));
  }
};

// The two search references are judged one by one, but the stack is kept or emptied as a whole.
// Nothing is destroyed inside the loop, so the same paths resolve again in each case. In the
// shared case, forgetting h2 clears references reached through h1, because h1.g also belongs to
// h2's tree.
TEST_F(InstRefsTest, ForgettingATreeClearsOnlyItsReferences) {
  struct Case {
    const char *what;
    const char *search;  // g_search_inst
    const char *saved;   // g_search_inst_saved
    const char *stack;   // the browser's stack, "" for none
    const char *sim;     // forgotten
    bool search_kept, saved_kept, stack_kept;
  } cases[] = {
      {"all in s", "s.u[2].b", "s.x['a.b']", "s", "s", false, false, false},
      {"all in t", "s.u[2].b", "s.x['a.b']", "s", "t", true, true, true},
      {"mixed", "t.m.T[1]", "s.m", "t", "s", true, false, true},
      {"a fundamental child", "s.m.b.fixed", "s.k[1]", "s", "s", false, false, false},
      {"a shared instance", "h1.g.c", "h1.g", "h1", "h2", false, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_search_inst = At(c.search);
    g_search_inst_saved = At(c.saved);
    ASSERT_NE(g_search_inst, nullptr);
    ASSERT_NE(g_search_inst_saved, nullptr);
    // The pointers are kept aside because the call may null the globals they are compared with.
    struct Instance *search = g_search_inst;
    struct Instance *saved = g_search_inst_saved;
    FillBrowser({c.stack, std::string(c.stack) + ".m"});
    struct Instance *top = g_curinst;
    Tlm_RefsForgetTree(Tlm_FindSimulation(AddSymbol(c.sim)));
    EXPECT_EQ(g_search_inst, c.search_kept ? search : nullptr);
    EXPECT_EQ(g_search_inst_saved, c.saved_kept ? saved : nullptr);
    EXPECT_EQ(g_instlist_depth, c.stack_kept ? 2 : 0);
    EXPECT_EQ(g_curinst, c.stack_kept ? top : nullptr);
    EXPECT_EQ(g_rootinst, c.stack_kept ? At(c.stack) : nullptr);
    if (!c.stack_kept) {
      for (struct Instance *slot : g_instlist) EXPECT_EQ(slot, nullptr);
    }
  }
  // The shared instance survives the simulation that gave it up.
  struct Instance *shared = At("h1.g");
  DropSim("h2");
  EXPECT_EQ(At("h1.g"), shared);
  EXPECT_NE(At("h1.g.c"), nullptr);
}

// The names are saved while the old tree still exists and resolved after the new one has been
// made. Expected values are looked up again with At, since the old addresses are no longer valid.
TEST_F(InstRefsTest, NamesFollowAReplacedTreeOrAreCleared) {
  g_search_inst = At("s.u[2].b");
  g_search_inst_saved = At("s.u");
  FillBrowser({"s", "s.u", "s.u[3]"});
  struct Instance *in_t = At("t.m");
  Tlm_RefsSaveNames(nullptr);
  DropSim("s");
  ASSERT_TRUE(MakeSim("flash", "s"));
  Tlm_RefsRestoreNames();
  EXPECT_EQ(g_search_inst, At("s.u[2].b"));
  EXPECT_EQ(g_search_inst_saved, At("s.u"));
  EXPECT_EQ(g_instlist_depth, 3);
  // Stack slots count from 1, so at depth 3 the top is slot 3.
  EXPECT_EQ(g_instlist[3], At("s.u[3]"));
  EXPECT_EQ(g_curinst, At("s.u[3]"));
  EXPECT_EQ(g_rootinst, At("s"));

  // A tree of another type: what no longer resolves is cleared and the
  // stack is cut before the first slot that does not.
  g_search_inst = in_t;
  // A holder has no x, so this reference is cleared, while s.m.T[1] exists in both types and the
  // stack keeps its depth of 3.
  g_search_inst_saved = At("s.x['water']");
  FillBrowser({"s", "s.m", "s.m.T[1]"});
  Tlm_RefsSaveNames(At("s"));
  DropSim("s");
  ASSERT_TRUE(MakeSim("holder", "s"));
  Tlm_RefsRestoreNames();
  EXPECT_EQ(g_search_inst, in_t);
  EXPECT_EQ(g_search_inst_saved, nullptr);
  EXPECT_EQ(g_instlist_depth, 3);
  EXPECT_EQ(g_instlist[2], At("s.m"));
  // A flash has no g, so the stack is cut to depth 1. The current instance, which was s.g.c,
  // becomes null and does not fall back to the remaining slot.
  FillBrowser({"s", "s.g", "s.g.c"});
  Tlm_RefsSaveNames(nullptr);
  DropSim("s");
  ASSERT_TRUE(MakeSim("flash", "s"));
  Tlm_RefsRestoreNames();
  EXPECT_EQ(g_instlist_depth, 1);
  EXPECT_EQ(g_instlist[2], nullptr);
  EXPECT_EQ(g_curinst, nullptr);
  EXPECT_EQ(g_rootinst, At("s"));
}

// Here s is still alive, so the references are emptied by the call itself. The current simulation
// is cleared with them.
TEST_F(InstRefsTest, CommandStateDestroyEmptiesEveryReference) {
  g_search_inst = At("s.m");
  g_search_inst_saved = At("s.m");
  FillBrowser({"s", "s.m"});
  Tlm_SetCurrentSim(Tlm_FindSimulation(AddSymbol("s")));
  Tlm_CommandStateDestroy();
  EXPECT_EQ(g_search_inst, nullptr);
  EXPECT_EQ(g_search_inst_saved, nullptr);
  EXPECT_EQ(g_instlist_depth, 0);
  EXPECT_EQ(g_instlist[1], nullptr);
  EXPECT_EQ(g_curinst, nullptr);
  EXPECT_EQ(g_rootinst, nullptr);
  EXPECT_EQ(Tlm_GetCurrentSim(), nullptr);
}

}  // namespace
