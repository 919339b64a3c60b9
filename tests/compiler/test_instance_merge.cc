// Merging: which instance survives, the value rule (the strongest
// assignment wins, an instance never assigned never gives its value),
// refusals that change nothing, conflicts below the top counted while the
// merge goes on, references following the survivor, and the clique clean-up
// once per instance on trees with many shared paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/dimen.h"
#include "compiler/setinst.h"
#include "refine_helpers.h"

namespace {

using instance_test::Sym;
using instance_test::Type;
using refine_test::RefineTest;

class Merging : public RefineTest {};

// One value set: (value, depth).
struct Set {
  // Assignments are replayed in list order, so a later entry overwrites an earlier one on the same
  // instance.
  double value;
  // The smaller number is the stronger assignment: 2 beats 5 in the table below.
  int depth;
};
// One row for MergeValues: the kept sets go to its first argument and the dropped sets to its
// second. An empty list leaves an instance as it was made, either with its type's default or never
// assigned.
struct ValueCase {
  const char *name;
  const char *kept_type;
  std::vector<Set> kept_sets;
  const char *dropped_type;
  std::vector<Set> dropped_sets;
  double expect_value;
  int expect_depth;
};

// Depth is compared first and the number of assignments breaks a tie. With 3.0 set once at depth 1
// against 9.0 and then 4.0 at depth 1, the counts are 1 and 2, so the kept instance ends with 4.0,
// the last value of the more often set one.
TEST_F(Merging, ValuesFollowTheStrongestAssignment) {
  const ValueCase cases[] = {
      {"an assigned value beats a default", "length", {{3.0, 0}}, "length", {}, 3.0, 0},
      {"a default gives way to an assigned value",
       "length",
       {},
       "length",
       {{4.0, 0}},
       4.0,
       0},
      {"an assigned value beats a deeper default",
       "length",
       {{3.0, 2}},
       "length",
       {{4.0, 5}},
       3.0,
       2},
      {"a shallower assignment wins", "length", {{3.0, 5}}, "length", {{4.0, 2}}, 4.0, 2},
      {"at equal depths the more often set wins",
       "solver_var",
       {{3.0, 1}},
       "solver_var",
       {{9.0, 1}, {4.0, 1}},
       4.0,
       1},
      {"at equal depths and counts the kept one stays",
       "solver_var",
       {{3.0, 1}},
       "solver_var",
       {{4.0, 1}},
       3.0,
       1},
      {"an instance never assigned gives nothing", "length", {}, "anything", {}, 1.0, -1},
      {"an instance never assigned takes a default",
       "anything",
       {},
       "length",
       {},
       1.0,
       -1},
  };
  for (const ValueCase &c : cases) {
    SCOPED_TRACE(c.name);
    Instance *kept = Keep(Make(c.kept_type));
    Instance *dropped = Keep(Make(c.dropped_type));
    for (const Set &s : c.kept_sets) SetRealAtomValue(kept, s.value, s.depth);
    for (const Set &s : c.dropped_sets) SetRealAtomValue(dropped, s.value, s.depth);
    // MergeValues settles the value alone and destroys neither instance, which is why both can be
    // handed to Keep beforehand. Differing real values are no conflict, so 0 is expected in every
    // row.
    EXPECT_EQ(MergeValues(kept, dropped), 0);
    EXPECT_DOUBLE_EQ(RealAtomValue(kept), c.expect_value);
    // A winning value brings its depth along, so later merges still compare the right strength. A
    // depth of -1 marks a result that no explicit assignment produced.
    EXPECT_EQ(DepthAssigned(kept), c.expect_depth);
  }
}

TEST_F(Merging, AnUnassignedIntegerChildTakesADefaultedValue) {
  // Integer children start unassigned at depth 0; a value a default set has
  // depth -1, yet the child that was never assigned takes it.
  Instance *b1 = Make("bag");
  Instance *b2 = Make("bag");
  Instance *t1 = InstanceChild(b1, Slot(b1, "tally"));
  Instance *t2 = InstanceChild(b2, Slot(b2, "tally"));
  // The value goes into the bag that will be dropped, the one at the higher address, so the test
  // passes only if the merge carries 7 over to the survivor's child.
  SetIntegerAtomValue(Lower(b1, b2) == b1 ? t2 : t1, 7, -1);
  Instance *kept = Keep(MergeInstances(b1, b2));
  ASSERT_EQ(kept, Lower(b1, b2));
  EXPECT_EQ(GetIntegerAtomValue(InstanceChild(kept, Slot(kept, "tally"))), 7);
}

TEST_F(Merging, SameTypesKeepTheLowerAddressAndRefinedTypesWin) {
  Instance *a = Make("length");
  Instance *b = Make("length");
  // The lower address must be worked out before the merge, because one of the two instances is
  // gone afterwards.
  Instance *low = Lower(a, b);
  EXPECT_EQ(Keep(MergeInstances(a, b)), low);
  // Both argument orders are tried, so neither the position in the call nor a lucky address can
  // explain why the refined instance survives.
  for (bool refined_first : {false, true}) {
    Instance *plain = Make("length");
    Instance *refined = Make("long_length");
    Instance *kept =
        refined_first ? MergeInstances(refined, plain) : MergeInstances(plain, refined);
    EXPECT_EQ(Keep(kept), refined);
    // the survivor's default (count 1, depth -1) stays: the other's is alike
    EXPECT_DOUBLE_EQ(RealAtomValue(kept), 5.0);
  }
  Instance *same = Keep(Make("length"));
  // Merging an instance with itself has to return early; treating it as a pair would destroy the
  // instance being returned.
  EXPECT_EQ(MergeInstances(same, same), same);
}

// Each refusal returns nullptr and leaves two live instances, so both are handed to Keep before
// the call. In the successful merges only the survivor may be.
TEST_F(Merging, RefusedMergesChangeNothing) {
  Instance *len = Keep(Make("length"));
  Instance *cnt = Keep(Make("count"));
  std::string msg =
      parser_test::Capture([&] { EXPECT_EQ(MergeInstances(len, cnt), nullptr); });
  EXPECT_EQ(msg,
            "Attempt to merge very unconformable types.\n"
            "Instance 1 IS_A length(513)\n"
            "Instance 2 IS_A count(514)\n"
            "Both instances remain unchanged.\n");

  Instance *m = Keep(Make("mass"));
  msg = parser_test::Capture([&] { EXPECT_EQ(MergeInstances(len, m), nullptr); });
  // The message contains pointer values that change from run to run, so only its start is
  // compared; rfind with position 0 returns 0 exactly when the text begins with the prefix.
  EXPECT_EQ(
      msg.rfind("Attempt to merge unconformable types.\nInstance 1 IS_A length (ptr=", 0),
      0u)
      << msg;
  EXPECT_TRUE(msg.ends_with("Both instances remain unchanged.\n")) << msg;

  Instance *x = Keep(Make("anything"));
  Instance *y = Keep(Make("anything"));
  const Dimensions *l = GetConstDimens(Type("rc"), "test", 0);
  const Dimensions *mass = GetRealDimens(Type("mass"), "test", 0);
  // Both atoms have the same type, so the type checks pass and the differing dimensions alone stop
  // the merge.
  SetRealAtomDims(x, l);
  SetRealAtomDims(y, mass);
  SetRealAtomValue(x, 1.5, 0);
  msg = parser_test::Capture([&] { EXPECT_EQ(MergeInstances(x, y), nullptr); });
  EXPECT_EQ(msg, "Dimensional mismatch.\n");
  EXPECT_EQ(RealAtomDims(x), l);
  EXPECT_EQ(RealAtomDims(y), mass);
  EXPECT_DOUBLE_EQ(RealAtomValue(x), 1.5);

  Instance *c1 = Keep(Make("ic"));
  Instance *c2 = Keep(Make("ic"));
  // Constants cannot be overruled by a stronger assignment: 1 against 2 refuses the whole merge at
  // the top, while the same clash between children is only counted.
  SetIntegerAtomValue(c1, 1, 0);
  SetIntegerAtomValue(c2, 2, 0);
  msg = parser_test::Capture([&] { EXPECT_EQ(MergeInstances(c1, c2), nullptr); });
  EXPECT_EQ(msg, "Integer constant value mismatch.\n");
  EXPECT_EQ(GetIntegerAtomValue(c1), 1);
  EXPECT_EQ(GetIntegerAtomValue(c2), 2);

  Instance *u1 = Keep(Make("user"));
  Instance *u2 = Keep(Make("user"));
  msg = parser_test::Capture([&] { EXPECT_EQ(MergeInstances(u1, u2), nullptr); });
  EXPECT_EQ(
      msg.rfind("Attempt to merge parameterized types.\nInstance 1 IS_A user (ptr=", 0),
      0u)
      << msg;
  EXPECT_TRUE(msg.ends_with("Both instances remain unchanged.\n")) << msg;
}

TEST_F(Merging, AnUnassignedConstantTakesTheValueForItsWholeClique) {
  Instance *assigned = Make("ic");
  SetIntegerAtomValue(assigned, 2, 0);
  Instance *open = Make("ic_more");  // the more refined type survives
  Instance *partner = Keep(Make("ic_more"));
  // The partner is not an argument of the merge; it can receive the value 2 only through its ring
  // with the surviving constant.
  MakeRing({open, partner});
  Instance *kept = Keep(MergeInstances(assigned, open));
  ASSERT_EQ(kept, open);
  EXPECT_EQ(GetIntegerAtomValue(kept), 2);
  EXPECT_EQ(GetIntegerAtomValue(partner), 2);
  EXPECT_TRUE(AtomAssigned(partner));
  EXPECT_EQ(Ring(kept), (std::set<Instance *>{open, partner}));
}

// The slot n is filled only in the dropped model, so that child moves over as the same instance.
// Both models fill x, so those two children are merged.
TEST_F(Merging, ChildrenMoveOrMergeIntoTheSurvivor) {
  Instance *h = Make("holdc");
  Instance *n = Link(h, "n", Make("ic"));
  Instance *hx = Link(h, "x", Make("length"));
  Instance *hm = Make("holdc_more");  // survives: the more refined type
  Instance *hmx = Link(hm, "x", Make("length"));
  SetRealAtomValue(hx, 8.0, 0);
  Instance *kept = Keep(MergeInstances(h, hm));
  ASSERT_EQ(kept, hm);
  EXPECT_EQ(Child(kept, "n"), n);
  // The child must trade its old parent for the new one; an entry left for the dropped model would
  // point at a destroyed instance.
  ASSERT_EQ(NumberParents(n), 1u);
  EXPECT_EQ(InstanceParent(n, 1), hm);
  Instance *x = Child(kept, "x");
  // Children are judged on their own: the two lengths have one type, so the lower address wins,
  // even if that is the child of the dropped model.
  EXPECT_EQ(x, Lower(hx, hmx));
  ASSERT_EQ(NumberParents(x), 1u);
  EXPECT_EQ(InstanceParent(x, 1), hm);
  EXPECT_DOUBLE_EQ(RealAtomValue(x), 8.0);
}

TEST_F(Merging, AChildConflictIsCountedAndTheSurvivorReturned) {
  Instance *h1 = Make("holdc");
  Instance *h2 = Make("holdc");
  Instance *n1 = Link(h1, "n", Make("ic"));
  Instance *n2 = Link(h2, "n", Make("ic"));
  Link(h1, "x", Make("length"));
  SetIntegerAtomValue(n1, 1, 0);
  SetIntegerAtomValue(n2, 2, 0);
  // The odd starting count shows that the merge writes the result itself and does not add to what
  // the caller passed in.
  unsigned long conflicts = 99;
  Instance *kept = nullptr;
  std::string msg =
      parser_test::Capture([&] { kept = MergeInstances(h1, h2, &conflicts); });
  Keep(kept);
  ASSERT_EQ(kept, Lower(h1, h2));
  EXPECT_EQ(msg, "Integer constant value mismatch.\n");
  EXPECT_EQ(conflicts, 1u);
  // the survivor keeps its own child; the other went with the dropped model
  EXPECT_EQ(Child(kept, "n"), kept == h1 ? n1 : n2);
  EXPECT_EQ(GetIntegerAtomValue(Child(kept, "n")), kept == h1 ? 1 : 2);
  EXPECT_NE(Child(kept, "x"), nullptr);

  Instance *a = Make("holdc");
  Instance *b = Make("holdc");
  // The count still holds 1 from the merge above, so the 0 below proves that it is reset on each
  // call.
  EXPECT_EQ(Keep(MergeInstances(a, b, &conflicts)), Lower(a, b));
  EXPECT_EQ(conflicts, 0u);
}

TEST_F(Merging, ArraysOfDifferentShapeAreRefusedWithAMessage) {
  TypeDescription *t = ArrayType(Type("length"), {1});
  Instance *a1 = Keep(CreateArrayInstance(t, 1));
  // Both arrays are made from the same array type, so the type check passes and the 3 against 2
  // elements cause the refusal.
  Instance *a2 = Keep(CreateArrayInstance(CopyTypeDesc(t), 1));
  SetInstValue *three = IntSet({1, 2, 3});
  SetInstValue *two = IntSet({1, 2});
  ExpandArray(a1, 1, three, nullptr, nullptr, nullptr);
  ExpandArray(a2, 1, two, nullptr, nullptr, nullptr);
  DestroySet(three);
  DestroySet(two);
  std::string msg =
      parser_test::Capture([&] { EXPECT_EQ(MergeInstances(a1, a2), nullptr); });
  EXPECT_EQ(msg, "Arrays have different children.\n");
  EXPECT_EQ(NumberChildren(a1), 3u);
  EXPECT_EQ(NumberChildren(a2), 2u);

  TypeDescription *other = ArrayType(Type("length"), {1});
  Instance *a3 = Keep(CreateArrayInstance(other, 1));
  // This array's type comes from a separate ArrayType call, and the refusal now names the arrays,
  // not their children.
  msg = parser_test::Capture([&] { EXPECT_EQ(RecursiveMergeInstance(a1, a3), nullptr); });
  EXPECT_EQ(msg, "Unconformable arrays.\n");
}

TEST_F(Merging, ArraysOfOneShapeMergeElementByElement) {
  TypeDescription *t = ArrayType(Type("length"), {1});
  Instance *a1 = CreateArrayInstance(t, 1);
  Instance *a2 = CreateArrayInstance(CopyTypeDesc(t), 1);
  SetInstValue *keys = IntSet({1, 2});
  ExpandArray(a1, 1, keys, nullptr, nullptr, nullptr);
  ExpandArray(a2, 1, keys, nullptr, nullptr, nullptr);
  DestroySet(keys);
  // The value sits in the second array only. If the first has the lower address, 6.0 must cross
  // over; otherwise it simply stays.
  SetRealAtomValue(InstanceChild(a2, 2), 6.0, 0);
  Instance *kept = Keep(MergeInstances(a1, a2));
  ASSERT_EQ(kept, Lower(a1, a2));
  ASSERT_EQ(NumberChildren(kept), 2u);
  EXPECT_DOUBLE_EQ(RealAtomValue(InstanceChild(kept, 2)), 6.0);
  for (unsigned long c = 1; c <= 2; c++) {
    ASSERT_EQ(NumberParents(InstanceChild(kept, c)), 1u);
    EXPECT_EQ(InstanceParent(InstanceChild(kept, c), 1), kept);
  }
}

TEST_F(Merging, AWhenFollowsTheSurvivingRelation) {
  Instance *r1 = CreateRelationInstance(FindRelationType(), e_token);
  Instance *r2 = CreateRelationInstance(FindRelationType(), e_token);
  Instance *gone = Higher(r1, r2);
  Instance *stays = Lower(r1, r2);
  Instance *on = Keep(Make("boolean"));
  // The WHEN refers to the relation that is about to be dropped, so its case list must be
  // re-pointed.
  Instance *w = Keep(MakeWhen(on, {gone}));
  Instance *kept = Keep(MergeInstances(r1, r2));
  ASSERT_EQ(kept, stays);
  ASSERT_EQ(gl_length(CaseRefs(w)), 1u);
  EXPECT_EQ(gl_fetch(CaseRefs(w), 1), stays);
  // The link is held at both ends, so the surviving relation must also list the WHEN, and only
  // once.
  ASSERT_EQ(WhensCount(stays), 1u);
  EXPECT_EQ(WhensForInstance(stays, 1), w);
}

TEST_F(Merging, MergedAtomsHandTheirRelationsToTheSurvivor) {
  // Relations and parents of the dropped atom end with the survivor; the
  // survivor's own relation stays first.
  Instance *cell = Keep(MakeCell());
  Instance *a = Child(cell, "a");
  Instance *b = Child(cell, "b");
  Instance *r1 = Child(cell, "r1");
  Instance *r2 = Keep(CreateRelationInstance(FindRelationType(), e_token));
  AddRelation(a, r1);
  AddRelation(b, r2);
  // The survivor is not handed to Keep, since it still belongs to the cell, which already is.
  Instance *kept = MergeInstances(a, b);
  ASSERT_EQ(kept, Lower(a, b));
  EXPECT_EQ(Child(cell, "a"), kept);
  EXPECT_EQ(Child(cell, "b"), kept);
  // The cell was the parent of both atoms, and its two slots now share one parent entry.
  ASSERT_EQ(NumberParents(kept), 1u);
  ASSERT_EQ(RelationsCount(kept), 2u);
  EXPECT_EQ(RelationsForAtom(kept, 1), kept == a ? r1 : r2);
  EXPECT_EQ(RelationsForAtom(kept, 2), kept == a ? r2 : r1);
  // The relations have no records to detach themselves with.
  RemoveRelation(kept, r1);
  RemoveRelation(kept, r2);
}

TEST_F(Merging, CliquesJoinOnceAndPostMergeRefinementBringsMembersUp) {
  Instance *x = Keep(Make("solver_var"));
  Instance *y = Keep(Make("length"));
  Instance *z = Keep(Make("solver_var"));
  MergeCliques(x, y);
  MergeCliques(y, x);  // already one ring: nothing
  EXPECT_EQ(Ring(x), (std::set<Instance *>{x, y}));
  MergeCliques(z, x);
  EXPECT_EQ(Ring(z), (std::set<Instance *>{x, y, z}));
  // Refining x and z to length may replace them with new instances, so the fixture must let go of
  // the old pointers first. The loop below registers whatever the ring then holds.
  Forget(x);
  Forget(z);
  PostMergeRefineCliques(y);
  std::set<Instance *> ring = Ring(y);
  ASSERT_EQ(ring.size(), 3u);
  for (Instance *m : ring) {
    EXPECT_EQ(InstanceTypeDesc(m), Type("length"));
    if (m != y) Keep(m);
  }
}

// Models d0 .. dN where each d(k) holds d(k-1) in both of its two slots:
// 2^N paths to the bottom model.
std::string DiamondModels(int levels) {
  // The bottom model pairs a solver_var with a more refined length, which gives the clique
  // clean-up something to refine.
  std::string text = "MODEL d0;\n x IS_A solver_var;\n y IS_A length;\nEND d0;\n";
  for (int k = 1; k <= levels; k++) {
    text += "MODEL d" + std::to_string(k) + ";\n l IS_A d" + std::to_string(k - 1) +
            ";\n r IS_A d" + std::to_string(k - 1) + ";\nEND d" + std::to_string(k) +
            ";\n";
  }
  return text;
}

TEST_F(Merging, PostMergeRefinementTreatsEachInstanceOnce) {
  const int levels = 40;  // 2^40 paths: once per path would never end
  parser_test::Parsed p = parser_test::ParseString(DiamondModels(levels));
  ASSERT_EQ(p.result, 0) << p.messages;
  Instance *bottom = Make("d0");
  Instance *x = Link(bottom, "x", Make("solver_var"));
  Instance *y = Link(bottom, "y", Make("length"));
  MakeRing({x, y});
  Instance *below = bottom;
  for (int k = 1; k <= levels; k++) {
    Instance *m = Make(("d" + std::to_string(k)).c_str());
    Link(m, "l", below);
    // Storing the pointer directly fills the second slot without adding a second parent entry.
    StoreChildPtr(m, Slot(m, "r"), below);  // the same part twice
    below = m;
  }
  Instance *top = Keep(below);
  PostMergeRefineCliques(top);
  // The child is read again from its slot because refinement may have replaced the instance x
  // points to.
  Instance *nx = Child(bottom, "x");
  EXPECT_NE(nx, nullptr);
  EXPECT_EQ(InstanceTypeDesc(nx), Type("length"));
  EXPECT_EQ(Ring(nx), (std::set<Instance *>{nx, y}));
  ASSERT_EQ(NumberParents(nx), 1u);
  EXPECT_EQ(InstanceParent(nx, 1), bottom);
}

}  // namespace

namespace {

using refine_test::RefineTest;

class MergingMore : public RefineTest {};

TEST_F(MergingMore, ChildValueConflictsOfSetsAndSymbolsPassSilentlyButCount) {
  Instance *b1 = Make("bag");
  Instance *b2 = Make("bag");
  // The atom owns the set once it is assigned, so the test does not destroy it.
  ASSERT_EQ(AssignSetAtomList(InstanceChild(b1, Slot(b1, "ids")), IntSet({1, 2})), 1);
  ASSERT_EQ(AssignSetAtomList(InstanceChild(b2, Slot(b2, "ids")), IntSet({3})), 1);
  SetSymbolAtomValue(InstanceChild(b1, Slot(b1, "note")), instance_test::Sym("red"));
  SetSymbolAtomValue(InstanceChild(b2, Slot(b2, "note")), instance_test::Sym("blue"));
  unsigned long conflicts = 0;
  Instance *kept = nullptr;
  std::string msg =
      parser_test::Capture([&] { kept = MergeInstances(b1, b2, &conflicts); });
  Keep(kept);
  EXPECT_EQ(kept, Lower(b1, b2));
  EXPECT_EQ(msg, "");
  // One conflict comes from ids and one from note; the survivor keeps its own value in note.
  EXPECT_EQ(conflicts, 2u);
  EXPECT_EQ(GetSymbolAtomValue(InstanceChild(kept, Slot(kept, "note"))),
            instance_test::Sym(kept == b1 ? "red" : "blue"));
}

TEST_F(MergingMore, StatementsDoneInEitherModelAreDoneInTheSurvivor) {
  Instance *c1 = MakeCell();
  Instance *c2 = MakeCell();
  Instance *gone = Higher(c1, c2);
  // A cleared bit means the statement is done. The survivor's bits are ANDed with the dropped
  // model's: bit 0 is 1 and 0, giving 0, while bit 1 is set in both and stays set.
  ClearBit(InstanceBitList(gone), 0);
  Instance *kept = Keep(MergeInstances(c1, c2));
  ASSERT_EQ(kept, Lower(c1, c2));
  EXPECT_EQ(ReadBit(InstanceBitList(kept), 0), 0);
  EXPECT_NE(ReadBit(InstanceBitList(kept), 1), 0);
}

}  // namespace
