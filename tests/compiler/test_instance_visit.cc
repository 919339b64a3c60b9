// Visitors: shared instances once per pass, the order of atoms and their
// fundamental children, the indexed visitor on a deep chain, ancestors,
// and clearing the fixed flags of a tree through the two routines the
// program exports (found with dlsym, as a loaded library finds them).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "instance_helpers.h"

namespace {

using instance_test::InstanceTest;
using instance_test::Sym;
using instance_test::Type;
using instance_test::Visited;

using Visits = InstanceTest;

TEST_F(Visits, ASharedChildIsVisitedOnceAtItsFirstPosition) {
  Instance *box = Keep(Make("box"));
  Instance *c1 = Link(box, "c1", MakeCell());
  Instance *c2 = Link(box, "c2", Make("cell"));
  Instance *shared = Child(c1, "a");
  // The same instance now hangs below two parents, so a walk that kept no marks would record it
  // twice.
  Link(c2, "a", shared);  // merged: both cells hold it
  Instance *m = Link(box, "m", Make("mass"));
  std::vector<Instance *> seen =
      Visited([&] { VisitInstanceTree(box, instance_test::Record, VISIT_PREFIX, 0); });
  std::vector<Instance *> expected = {box};
  // Children in slot order: c1's subtree, c2 (its a already seen), m.
  expected.push_back(c1);
  for (unsigned long s = 1; s <= NumberChildren(c1); s++) {
    Instance *ch = InstanceChild(c1, s);
    // The list is built by the visitor's own rule: a child of c1 that is already listed is
    // skipped, so the expectation holds even if two slots of the cell share an instance.
    if (std::find(expected.begin(), expected.end(), ch) == expected.end()) {
      expected.push_back(ch);
    }
  }
  expected.push_back(c2);
  expected.push_back(m);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), shared), 1);
  // A new pass reaches everything again.
  EXPECT_EQ(
      Visited([&] { VisitInstanceTree(box, instance_test::Record, VISIT_PREFIX, 0); }),
      expected);
}

TEST_F(Visits, RevisitsOfSharedInstancesAndSilentPasses) {
  Instance *box = Keep(Make("box"));
  Instance *c1 = Link(box, "c1", Make("cell"));
  // The box is already c1's parent, so filling the second slot is enough to make the cell
  // reachable twice.
  StoreChildPtr(box, Slot(box, "c2"), c1);
  // The revisit callback is a lambda without captures, passed as a plain function, so it can reach
  // this list only because the list is static. It must be cleared, since it outlives one run of
  // the test.
  static std::vector<std::pair<Instance *, int>> revisits;
  revisits.clear();
  std::vector<Instance *> seen = Visited([&] {
    // The number 41 is handed to the revisit callback, and what the callback returns becomes the
    // running value. With one revisit, of c1 through slot c2, the result is 41 + 1 = 42.
    int r = VisitInstanceTreeWithRevisit(
        box, instance_test::Record,
        [](Instance *i, int user) {
          revisits.emplace_back(i, user);
          return user + 1;
        },
        VISIT_PREFIX, 0, 41);
    EXPECT_EQ(r, 42);
  });
  EXPECT_EQ(seen, (std::vector<Instance *>{box, c1}));
  EXPECT_EQ(revisits, (std::vector<std::pair<Instance *, int>>{{c1, 41}}));
  std::string msg = parser_test::Capture([&] {
    // The callback's 7 replaces the starting 0. The cell's empty slots are reported on the first
    // visit only, as a revisit does not descend again: 9 + 1 lines, not 19.
    EXPECT_EQ(VisitInstanceTreeWithRevisitChecked(
                  box, [](Instance *) {}, [](Instance *, int) { return 7; },
                  VISIT_POSTFIX, 0, 0),
              7);
  });
  // The cell's nine empty slots and the box's empty m.
  std::string ten;
  for (int k = 0; k < 10; k++) ten += "Null instance in tree at ????\n";
  EXPECT_EQ(msg, ten);
  // A silent pass marks everything; a checked visitor opens a new pass.
  SilentVisitInstanceTree(box);
  EXPECT_EQ(reinterpret_cast<ModelInstance *>(c1)->visit,
            static_cast<int>(g_visit_counter));
  // If the stamps of the silent pass still counted, c1 would pass for seen and its nine lines
  // would be missing.
  msg = parser_test::Capture([&] {
    CheckedVisitInstanceTree(
        box, [](Instance *) {}, VISIT_PREFIX, 0);
  });
  EXPECT_EQ(msg, ten);
}

TEST_F(Visits, TheAllKindsFlagEntersAtomsInBothOrders) {
  Instance *h = Keep(Make("holder"));
  Instance *z = Link(h, "z", Make("length"));
  std::vector<Instance *> kids;
  // Child positions start at 1 and run up to and including NumberChildren.
  for (unsigned long c = 1; c <= NumberChildren(z); c++)
    kids.push_back(InstanceChild(z, c));
  std::vector<Instance *> prefix = {h, z};
  prefix.insert(prefix.end(), kids.begin(), kids.end());
  // In postfix order the children keep their slot order among themselves; only their parents move
  // behind them.
  std::vector<Instance *> postfix = kids;
  postfix.push_back(z);
  postfix.push_back(h);
  EXPECT_EQ(
      Visited([&] { VisitInstanceTree(h, instance_test::Record, VISIT_PREFIX, 1); }),
      prefix);
  EXPECT_EQ(
      Visited([&] { VisitInstanceTree(h, instance_test::Record, VISIT_POSTFIX, 1); }),
      postfix);
  // Without the flag the atom itself is still visited, but its children are not.
  EXPECT_EQ(
      Visited([&] { VisitInstanceTree(h, instance_test::Record, VISIT_PREFIX, 0); }),
      (std::vector<Instance *>{h, z}));
}

TEST_F(Visits, ASimulationIsNeverProcessedAndNullChildrenAreReported) {
  Instance *sim = CreateSimulationInstance(Type("box"), Sym("s"));
  Instance *root = Make("box");
  LinkToParentByPos(sim, root, 1);
  // The walk starts at the simulation, yet nothing is recorded, neither the simulation nor the box
  // below it.
  EXPECT_TRUE(Visited([&] {
                VisitInstanceTree(sim, instance_test::Record, VISIT_PREFIX, 0);
              }).empty());
  // Starting at the root does work: a new box has the three empty slots c1, c2 and m, one line for
  // each.
  std::string msg = parser_test::Capture([&] {
    VisitInstanceTreeWithDataChecked(
        root, [](Instance *, void *) {}, VISIT_PREFIX, 0, nullptr);
  });
  EXPECT_EQ(msg,
            "Null instance in tree at ????\nNull instance in tree at ????\n"
            "Null instance in tree at ????\n");
  DestroySimulation(sim);
}

struct Deepest {
  // Starting at -1 lets even a visit at depth 0 be recorded.
  int depth = -1;
  std::vector<unsigned long> path;
};

TEST_F(Visits, TheIndexedVisitorGrowsThePathPastTwentyLevels) {
  // An array of 25 subscripts, each level expanded over {1}: the element
  // lies 25 levels below the top.
  Instance *top =
      Keep(CreateArrayInstance(ArrayType(Type("length"), std::vector<int>(25, 1)), 1));
  SetInstValue *one = IntSet({1});
  // Subscript n is expanded after the ones before it, each over the same one-element set. The set
  // is only lent to the calls, so it is destroyed once, after the loop.
  for (unsigned long n = 1; n <= 25; n++)
    ExpandArray(top, n, one, nullptr, nullptr, nullptr);
  DestroySet(one);
  // The visitor allocates the path itself, starting from null and a capacity of 0, and hands both
  // back through the pointers. The buffer is the caller's to free.
  unsigned long *path = nullptr;
  unsigned long capacity = 0;
  Deepest deepest;
  IndexedVisitInstanceTree(
      top,
      [](Instance *, unsigned long *p, int depth, void *data) {
        Deepest *d = static_cast<Deepest *>(data);
        if (depth > d->depth) {
          d->depth = depth;
          // The path is copied, because its buffer belongs to the walk and may move when it grows.
          d->path.assign(p, p + depth);
        }
      },
      VISIT_PREFIX, 0, &path, &capacity, &deepest);
  EXPECT_EQ(deepest.depth, 25);
  EXPECT_EQ(deepest.path, std::vector<unsigned long>(25, 1));
  // The capacity grows in steps and not to the exact need: 25 levels end with room for 40.
  EXPECT_EQ(capacity, 40u);
  free(path);
}

TEST_F(Visits, AncestorsUpToTheSimulation) {
  Instance *sim = CreateSimulationInstance(Type("box"), Sym("s"));
  Instance *root = Make("box");
  LinkToParentByPos(sim, root, 1);
  Instance *c1 = Link(root, "c1", Make("cell"));
  Instance *a = Link(c1, "a", Make("length"));
  // The inner call attaches a second cell to the root and returns it; the outer one merges a into
  // that cell.
  Link(Link(root, "c2", Make("cell")), "a", a);
  std::vector<Instance *> seen;
  VisitInstanceAncestors(
      a,
      [](Instance *i, void *d) {
        static_cast<std::vector<Instance *> *>(d)->push_back(i);
      },
      VISIT_PREFIX, &seen);
  // The simulation above the root is not passed to the callback, or there would be five.
  EXPECT_EQ(seen.size(), 4u);  // a, both cells, the root once
  EXPECT_EQ(seen.front(), a);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), root), 1);
  DestroySimulation(sim);
}

TEST_F(Visits, AVisitMapRecordsEveryDescentAndLeave) {
  Instance *h1 = Keep(Make("holder"));
  // This gives z a parent outside the tree being mapped. The map must still name c1 as its parent,
  // because it follows the path walked down from the box.
  Instance *z = Link(h1, "z", Make("length"));
  Instance *box = Keep(Make("box"));
  Instance *c1 = Link(box, "c1", Make("cell"));
  StoreChildPtr(box, Slot(box, "c2"), c1);  // reached twice
  Link(c1, "a", z);
  unsigned long count = 0;
  VisitMapEntry *map = MakeVisitMap(box, &count);
  ASSERT_NE(map, nullptr);
  // Descents: box->c1, c1->a, box->c2; leaves: a, c1, c1 again, box.
  ASSERT_EQ(count, 7u);
  // The array has one entry more than count says, an end mark with step -1.
  EXPECT_EQ(map[count].step, -1);
  EXPECT_EQ(map[count].link, INT_MAX);
  struct Row {
    Instance *parent, *context;
    int step;
    unsigned long child;
  };
  // Step 0 is a descent, with context the instance being left behind and child the slot entered.
  // Step 1 is a leave, with child the slot in the parent that led here, or 0 for the top. Reaching
  // c1 through c2 adds a descent and a leave but no second walk into a, and empty slots add no
  // rows.
  const Row rows[] = {{nullptr, box, 0, Slot(box, "c1")},
                      {box, c1, 0, Slot(c1, "a")},
                      {c1, z, 1, Slot(c1, "a")},
                      {box, c1, 1, Slot(box, "c1")},
                      {nullptr, box, 0, Slot(box, "c2")},
                      {box, c1, 1, Slot(box, "c2")},
                      {nullptr, box, 1, 0}};
  for (unsigned long k = 0; k < count; k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(map[k].parent, rows[k].parent);
    EXPECT_EQ(map[k].context, rows[k].context);
    EXPECT_EQ(map[k].step, rows[k].step);
    EXPECT_EQ(map[k].child, rows[k].child);
  }
  // INT_MAX in link means that the instance has no earlier leave.
  EXPECT_EQ(map[2].link, INT_MAX);  // a's first leave
  EXPECT_EQ(map[5].link, 3);        // c1's second leave links its first
  // The instance keeps the index of its latest leave, 5 for c1, which is how a later leave finds
  // the one before it. These numbers stay on the instances until ZeroTmpNums resets them.
  EXPECT_EQ(GetTmpNum(c1), 5);
  free(map);
  ZeroTmpNums(box, VISIT_PREFIX);
}

using ClearFn = int (*)(Instance *);
using FreeFn = int (*)(ExtCallContext *, Instance *, gl_list_t);

template <typename Fn>
Fn Exported(const char *name) {
  // The lookup sees only symbols that the program exports dynamically, and gives null otherwise,
  // so callers check the result first. The cast is unchecked: Fn must match the real signature.
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

TEST_F(Visits, ClearingTheFixedFlagsOfSolverVariables) {
  ClearFn clear = Exported<ClearFn>("Tlm_ClearVarsInTree");
  FreeFn free_all = Exported<FreeFn>("Tlm_FreeAllVars");
  ASSERT_NE(clear, nullptr);
  ASSERT_NE(free_all, nullptr);
  Instance *box = Keep(Make("box"));
  Instance *cell = Link(box, "c1", MakeCell());
  Instance *mass = Link(box, "m", Make("mass"));
  Instance *other = Keep(MakeCell());
  // The first three lie inside the box and the last one outside, so each call can be checked for
  // what it must leave alone.
  std::vector<Instance *> vars = {Child(cell, "a"), Child(cell, "b"), mass,
                                  Child(other, "a")};
  for (Instance *v : vars) SetBooleanAtomValue(Child(v, "fixed"), 1, 3);
  // A null instance is an error and gives 1; success is 0.
  EXPECT_EQ(clear(nullptr), 1);
  EXPECT_EQ(clear(cell), 0);
  EXPECT_EQ(GetBooleanAtomValue(Child(vars[0], "fixed")), 0);
  // Clearing also takes the depth back from 3 to 0, not just the value.
  EXPECT_EQ(DepthAssigned(Child(vars[0], "fixed")), 0);
  EXPECT_EQ(GetBooleanAtomValue(Child(mass, "fixed")), 1);  // outside cell
  // The METHOD form clears the tree of its one argument, else its context.
  gl_list_t arg = gl_create(1);
  gl_append(arg, box);
  // The argument list is a list of lists: one inner list per argument, holding that argument's
  // instances.
  gl_list_t args = gl_create(1);
  gl_append(args, arg);
  // The context is given too, but the argument goes first: the box is cleared while the flag in
  // other stays set.
  EXPECT_EQ(free_all(nullptr, other, args), 0);
  EXPECT_EQ(GetBooleanAtomValue(Child(mass, "fixed")), 0);
  EXPECT_EQ(GetBooleanAtomValue(Child(vars[3], "fixed")), 1);
  // Without arguments the context is what gets cleared.
  EXPECT_EQ(free_all(nullptr, other, nullptr), 0);
  EXPECT_EQ(GetBooleanAtomValue(Child(vars[3], "fixed")), 0);
  gl_destroy(arg);
  gl_destroy(args);
}

TEST_F(Visits, WithoutSolverVarNothingIsCleared) {
  Instance *cell = Keep(MakeCell());
  SetBooleanAtomValue(Child(Child(cell, "a"), "fixed"), 1, 3);
  // The same tree under a library without solver_var.
  ResetTypeLibrary();
  ClearFn clear = Exported<ClearFn>("Tlm_ClearVarsInTree");
  ASSERT_NE(clear, nullptr);
  // The routine cannot tell which atoms are solver variables without that type, so it reports 1
  // and leaves the flag set.
  EXPECT_EQ(clear(cell), 1);
  EXPECT_EQ(GetBooleanAtomValue(Child(Child(cell, "a"), "fixed")), 1);
}

}  // namespace
