// Copying: merged parts stay merged in the copy, cliques become rings of
// the copies only (also when other walks have left scratch numbers set),
// WHENs switch on the copies of their variables and cases, universal
// instances are shared, and the source's scratch numbers are 0 afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "compiler/expr.h"
#include "compiler/instance_whencase.h"
#include "compiler/sets.h"
#include "instance_helpers.h"

namespace {

using instance_test::InstanceTest;
using instance_test::Sym;
using instance_test::Type;
using instance_test::Visited;

// Helpers for comparing a source with its copy: the nodes a walk records, the scratch numbers on
// them, and the members of a clique.
class Copying : public InstanceTest {
 public:
  static std::vector<Instance *> Tree(Instance *root) {
    return Visited(
        [&] { VisitInstanceTree(root, instance_test::Record, VISIT_PREFIX, 0); });
  }
  // CopyInstance must leave 0 in each node that the walk from root reaches. A failure prints the
  // type of the node that kept a number.
  static void ExpectScratchNumbersZero(Instance *root) {
    for (Instance *i : Tree(root)) EXPECT_EQ(GetTmpNum(i), 0) << InstanceType(i);
  }
  // The start is inserted before the first step, so an instance that links to itself gives a set
  // of one. The walk stops at 100 members, so rings under test must be smaller.
  static std::set<Instance *> Ring(Instance *i) {
    std::set<Instance *> members;
    Instance *m = i;
    do {
      members.insert(m);
      m = NextCliqueMember(m);
    } while (m != i && members.size() < 100);
    return members;
  }
};

TEST_F(Copying, AMergedPairCopiesToOneSharedCopy) {
  Instance *box = Keep(Make("box"));
  Instance *c1 = Link(box, "c1", MakeCell());
  // StoreChildPtr only fills the slot and adds no parent link, so c1 sits in two slots of box but
  // lists box once. The copy must show the same: two slots, one cell, one parent.
  StoreChildPtr(box, Slot(box, "c2"), c1);  // c1 and c2 merged
  Link(box, "m", Make("mass"));
  Instance *copy = Keep(CopyInstance(box));
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, box);
  Instance *cc = Child(copy, "c1");
  EXPECT_NE(cc, c1);
  EXPECT_EQ(Child(copy, "c2"), cc);
  EXPECT_EQ(NumberParents(cc), 1u);
  EXPECT_EQ(InstanceParent(cc, 1), copy);
  EXPECT_EQ(NumberParents(copy), 0u);
  // Each part of the copy is a new node under the copy; the universal
  // constant is shared and lists both cells.
  Instance *a = Child(cc, "a");
  EXPECT_NE(a, Child(c1, "a"));
  EXPECT_EQ(InstanceParent(a, 1), cc);
  Instance *g = Child(cc, "g");
  EXPECT_EQ(g, Child(c1, "g"));
  EXPECT_EQ(NumberParents(g), 2u);
  EXPECT_EQ(InstanceParent(Child(cc, "r1"), 1), cc);
  ExpectScratchNumbersZero(box);
  // Equal counts show that no part was lost or added on the way.
  EXPECT_EQ(Tree(copy).size(), Tree(box).size());
}

// The source ring is a, b, outside, c and back to a. Since outside is not part of the cell, the
// copied ring must close over the gap and hold just the copies of a, b and c.
TEST_F(Copying, ACliqueCopiesToARingOfTheCopiesOnly) {
  for (bool stale_numbers : {false, true}) {
    SCOPED_TRACE(stale_numbers ? "with numbers left by another walk" : "clean");
    Instance *cell = Keep(MakeCell());
    Instance *a = Child(cell, "a");
    Instance *b = Child(cell, "b");
    Instance *c = Child(cell, "c");
    Instance *outside = Keep(Make("length"));
    SetNextCliqueMember(a, b);
    SetNextCliqueMember(b, outside);
    SetNextCliqueMember(outside, c);
    SetNextCliqueMember(c, a);
    if (stale_numbers) {
      // Number every node of the cell, and the outside partner too, as a
      // numbering walk would leave them.
      int n = 0;
      for (Instance *i : Tree(cell)) SetTmpNum(i, ++n);
      // The first node of the cell got 1 as well, so a number alone cannot tell whether a clique
      // member belongs to the copied tree.
      SetTmpNum(outside, 1);
    }
    Instance *copy = Keep(CopyInstance(cell));
    std::set<Instance *> ring = Ring(Child(copy, "a"));
    EXPECT_EQ(ring, (std::set<Instance *>{Child(copy, "a"), Child(copy, "b"),
                                          Child(copy, "c")}));
    // The source ring still runs through outside: copying neither cuts it nor links a copy into
    // it.
    EXPECT_EQ(Ring(a), (std::set<Instance *>{a, b, c, outside}));
    ExpectScratchNumbersZero(cell);
  }
}

TEST_F(Copying, AWhenCopiesWithItsVariablesAndCases) {
  Instance *cell = Keep(MakeCell());
  Instance *w = Child(cell, "w1");
  Instance *on = Child(cell, "on");
  Instance *k = Child(cell, "k");
  Instance *r = Child(cell, "r1");
  Instance *outside = Keep(Make("count"));
  gl_list_t vars = gl_create(4);
  for (Instance *v : {on, k, outside}) gl_append(vars, v);
  // The WHEN gets a list of its own, so the local one can be destroyed at once.
  SetWhenVarList(w, CopyWhenBVarList(w, vars));
  gl_destroy(vars);
  // A variable destroyed earlier left an empty entry in place.
  DestroyInstance(k, cell);
  Set *values = CreateSingleSet(CreateIntExpr(1));
  gl_list_t refs = gl_create(2);
  gl_append(refs, r);
  // A case may hold an empty reference. The copy keeps it in place, so the case still has two
  // references and the second is null.
  gl_append(refs, nullptr);
  gl_list_t cases = gl_create(2);
  gl_append(cases, CreateWhenCase(values, CopyWhenCaseRefList(w, refs)));
  gl_append(cases, CreateWhenCase(nullptr, nullptr));  // OTHERWISE
  gl_destroy(refs);
  SetWhenCases(w, cases);

  Instance *copy = Keep(CopyInstance(cell));
  Instance *cw = Child(copy, "w1");
  ASSERT_NE(cw, w);
  // Positions are kept: variable 1 becomes the copy's own, the empty entry 2 stays empty, and 3 is
  // still the outside instance.
  ASSERT_EQ(NumberWhenVariables(cw), 3u);
  EXPECT_EQ(WhenVariable(cw, 1), Child(copy, "on"));
  EXPECT_EQ(WhenVariable(cw, 2), nullptr);
  EXPECT_EQ(WhenVariable(cw, 3), outside);  // outside the tree: the same
  EXPECT_EQ(WhensForInstance(Child(copy, "on"), 1), cw);
  // The outside variable is now used by both w and its copy, so it lists two WHENs.
  EXPECT_EQ(WhensCount(outside), 2u);
  ASSERT_EQ(NumberWhenCases(cw), 2u);
  WhenCase *c1 = WhenCaseAt(cw, 1);
  EXPECT_EQ(WhenCaseValues(c1), values);
  // The value set is shared and not duplicated: one reference for the case in w and one for the
  // case in the copy.
  EXPECT_EQ(values->references, 2);
  ASSERT_EQ(WhenCaseReferenceCount(c1), 2u);
  EXPECT_EQ(WhenCaseReference(c1, 1), Child(copy, "r1"));
  EXPECT_EQ(WhenCaseReference(c1, 2), nullptr);
  EXPECT_EQ(WhensForInstance(Child(copy, "r1"), 1), cw);
  EXPECT_EQ(WhenCaseValues(WhenCaseAt(cw, 2)), nullptr);
  ExpectScratchNumbersZero(cell);
  // Destroying the copy releases its reference only.
  Forget(copy);
  DestroyInstance(copy, nullptr);
  // Both counts fall from 2 to 1: the set stays alive for w, and outside lists w alone again.
  EXPECT_EQ(values->references, 1);
  EXPECT_EQ(WhensCount(outside), 1u);
}

TEST_F(Copying, UniversalRootsSimulationsAndArrays) {
  Instance *s = Keep(Make("shared_part"));
  // Copying a universal instance returns the instance itself, so the result is not a second object
  // to clean up.
  EXPECT_EQ(CopyInstance(s), s);
  Instance *sim = CreateSimulationInstance(Type("box"), Sym("s"));
  LinkToParentByPos(sim, Make("box"), 1);
  // A simulation is not copied: the result is null, and the simulation with its root stays for the
  // caller to destroy.
  EXPECT_EQ(CopyInstance(sim), nullptr);
  DestroySimulation(sim);

  Instance *arr = Keep(CreateArrayInstance(ArrayType(Type("length"), {1, 0}), 1));
  SetInstValue *keys = IntSet({2, 5});
  ExpandArray(arr, 1, keys, nullptr, nullptr, nullptr);
  DestroySet(keys);
  Instance *copy = Keep(CopyInstance(arr));
  ASSERT_EQ(NumberChildren(copy), 2u);
  // The sorted keys are 2 and 5, so position 2 carries key 5 in the copy as in the source.
  EXPECT_EQ(ChildName(copy, 2).u.index, 5);
  Instance *row = InstanceChild(copy, 2);
  EXPECT_NE(row, InstanceChild(arr, 2));
  EXPECT_EQ(InstanceParent(row, 1), copy);
  // A partly expanded array copies as it stands: level 1 has new rows, and level 2 is still open
  // for expansion in the copy.
  EXPECT_EQ(NextToExpand(copy), 2u);  // the rows are not expanded
  ExpectScratchNumbersZero(arr);
}

// The source has a parent and a relation. The copy takes over its value, dimensions and children,
// but neither of those links, and forms a clique of its own.
TEST_F(Copying, SingleNodesCopyWithoutLinks) {
  Instance *h = Keep(Make("holder"));
  Instance *z = Link(h, "z", Make("length"));
  SetRealAtomValue(z, 3.5, 2);
  Instance *r = Keep(CreateRelationInstance(FindRelationType(), e_token));
  AddRelation(z, r);
  Instance *copy = Keep(CopyInstance(z));
  EXPECT_EQ(NumberParents(copy), 0u);
  EXPECT_EQ(RelationsCount(copy), 0u);
  EXPECT_EQ(NextCliqueMember(copy), copy);
  EXPECT_DOUBLE_EQ(RealAtomValue(copy), 3.5);
  EXPECT_EQ(RealAtomDims(copy), RealAtomDims(z));
  // The copy's child belongs to the copy and not to z.
  EXPECT_EQ(FundamentalOwner(Child(copy, "fixed")), copy);
  Instance *bag = Keep(Make("bag"));
  // The new set is handed over to the atom; nothing here destroys it.
  AssignSetAtomList(Child(bag, "ids"), IntSet({9}));
  Instance *bag2 = Keep(CopyInstance(bag));
  // The copy holds a different set with equal members, so changing or freeing one leaves the other
  // intact.
  EXPECT_NE(SetAtomList(Child(bag2, "ids")), SetAtomList(Child(bag, "ids")));
  EXPECT_TRUE(SetsEqual(SetAtomList(Child(bag2, "ids")), SetAtomList(Child(bag, "ids"))));
  // The link was added by hand, so it is taken back by hand before the kept instances go.
  RemoveRelation(z, r);
}

}  // namespace
