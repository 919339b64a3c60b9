// Run-time refinement: constants in place (refused only against a value
// the new type has), atoms rebuilt as new nodes that take over the old
// node's clique, parents and references, models that grow moving with
// every reference re-pointed, refinement to a universal type that has its
// instance merging into it, and the argument children of a refined model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/bitlist.h"
#include "compiler/dimen.h"
#include "compiler/instance_hooks.h"
#include "refine_helpers.h"

namespace {

using instance_test::Sym;
using instance_test::Type;
using refine_test::RefineTest;

class Refining : public RefineTest {};

// Covers constants, atoms and a model. The same node must come back silently, because a rebuilt
// one would leave the caller's pointers stale for no gain.
TEST_F(Refining, RefiningToTheCurrentTypeChangesNothing) {
  for (const char *t : {"length", "ic", "rc", "cell", "label", "flag"}) {
    SCOPED_TRACE(t);
    // The comparison needs a std::string on one side; two plain character pointers would be
    // compared by address. The cell comes from MakeCell, the other types from Make.
    Instance *i = Keep(t == std::string("cell") ? MakeCell() : Make(t));
    std::string msg =
        parser_test::Capture([&] { EXPECT_EQ(RefineInstance(i, Type(t), nullptr), i); });
    EXPECT_EQ(msg, "");
    EXPECT_EQ(InstanceTypeDesc(i), Type(t));
  }
}

TEST_F(Refining, AtomValuesFollowTheAssignmentCounts) {
  // Unassigned: the new type's default (its count is higher).
  Instance *open = Make("solver_var");
  // Keep receives the result and not the atom passed in, since the old node is gone once a new one
  // has replaced it.
  Instance *r = Keep(RefineInstance(open, Type("length"), nullptr));
  EXPECT_NE(r, open);
  EXPECT_EQ(InstanceTypeDesc(r), Type("length"));
  EXPECT_DOUBLE_EQ(RealAtomValue(r), 1.0);
  // Assigned twice: its own value over a default assigned once.
  Instance *set = Make("solver_var");
  // Two assignments give a count of 2 against the single one behind the new type's default, so 8.0
  // must survive. With a lower count than the default's, the atom would take the default, as the
  // unassigned one above does.
  SetRealAtomValue(set, 7.0, 0);
  SetRealAtomValue(set, 8.0, 0);
  r = Keep(RefineInstance(set, Type("long_length"), nullptr));
  EXPECT_DOUBLE_EQ(RealAtomValue(r), 8.0);
  EXPECT_EQ(DepthAssigned(r), 0);
  // Symbols carry over.
  Instance *tag = Make("symbol");
  SetSymbolAtomValue(tag, Sym("blue"));
  r = Keep(RefineInstance(tag, Type("label"), nullptr));
  EXPECT_EQ(GetSymbolAtomValue(r), Sym("blue"));
  // The fundamental children keep the values they were given.
  Instance *x = Make("solver_var");
  Instance *fixed = InstanceChild(x, Slot(x, "fixed"));
  // The child is assigned twice for the same reason: its count must beat what the new type assigns
  // to fixed.
  SetBooleanAtomValue(fixed, 1, 0);
  SetBooleanAtomValue(fixed, 1, 0);
  r = Keep(RefineInstance(x, Type("length"), nullptr));
  EXPECT_EQ(GetBooleanAtomValue(InstanceChild(r, Slot(r, "fixed"))), 1);
}

// The atom carries the dimensions of mass and length asks for others. A refusal returns the very
// instance passed in, with its type and value intact, so a caller detects it by the type and not
// by a null result.
TEST_F(Refining, AnAtomOfOtherDimensionsIsRefused) {
  Instance *x = Keep(Make("anything"));
  SetRealAtomDims(x, GetRealDimens(Type("mass"), "test", 0));
  SetRealAtomValue(x, 3.0, 0);
  Instance *r = nullptr;
  std::string msg =
      parser_test::Capture([&] { r = RefineInstance(x, Type("length"), nullptr); });
  EXPECT_EQ(r, x);
  EXPECT_EQ(msg, "Dimensional conflict in RefineRealAtom.\nUnable to refine instance.\n");
  EXPECT_EQ(InstanceTypeDesc(x), Type("anything"));
  EXPECT_DOUBLE_EQ(RealAtomValue(x), 3.0);
}

// Real values are stored ten times too large so that one integer field serves both kinds: 30
// stands for 3.0, and 20 for the 2.0 that rc_two gives.
struct ConstantCase {
  const char *name;
  const char *from;
  bool assign;  // the constant is assigned before the refinement
  long value;   // its value when assigned (integer constants), or 10x real
  const char *to;
  const char *messages;
  bool refined;  // the type is the new one afterwards
  long expect;   // the value afterwards (integers), or 10x real
};

// A conflict needs two values that differ. An assigned 4 against the 5 of ic_five is refused,
// while an equal 5 passes, and a type that brings no value, such as ic_more, leaves the 4 as it
// is.
TEST_F(Refining, ConstantsAreRefusedOnlyAgainstAValueOfTheNewType) {
  const ConstantCase cases[] = {
      {"assigned integer, new value differs", "ic", true, 4, "ic_five",
       "Value conflict in RefineIntegerConstant.\nUnable to refine instance.\n", false,
       4},
      {"assigned integer, equal value", "ic", true, 5, "ic_five", "", true, 5},
      {"assigned integer, type without value", "ic", true, 4, "ic_more", "", true, 4},
      {"unassigned integer takes the value", "ic", false, 0, "ic_five", "", true, 5},
      {"assigned real, new value differs", "rc", true, 30, "rc_two",
       "Value conflict in RefineRealConstant.\nUnable to refine instance.\n", false, 30},
      {"assigned real, type without value", "rc", true, 30, "rc_more", "", true, 30},
      {"unassigned real takes the value", "rc", false, 0, "rc_two", "", true, 20},
  };
  for (const ConstantCase &c : cases) {
    SCOPED_TRACE(c.name);
    Instance *k = Keep(Make(c.from));
    // The base type decides which pair of accessors is used, since integer and real constants
    // store their values differently.
    bool real = GetBaseType(Type(c.from)) == real_constant_type;
    if (c.assign) {
      if (real) {
        SetRealAtomValue(k, c.value / 10.0, 0);
      } else {
        SetIntegerAtomValue(k, static_cast<int>(c.value), 0);
      }
    }
    Instance *r = nullptr;
    std::string msg =
        parser_test::Capture([&] { r = RefineInstance(k, Type(c.to), nullptr); });
    // The same node comes back on success and on refusal alike, so the result does not tell them
    // apart; the message and the type do.
    EXPECT_EQ(r, k);  // constants stay in place
    EXPECT_EQ(msg, c.messages);
    EXPECT_EQ(InstanceTypeDesc(k), Type(c.refined ? c.to : c.from));
    if (real) {
      EXPECT_DOUBLE_EQ(RealAtomValue(k), c.expect / 10.0);
    } else {
      EXPECT_EQ(GetIntegerAtomValue(k), c.expect);
    }
  }
}

// A plain real_constant has no dimensions fixed yet, so its value of 3.0 does not clash with rc.
// The number is kept and the dimensions come from the type.
TEST_F(Refining, AnAssignedWildConstantTakesTheDimensionsOfTheNewType) {
  Instance *k = Keep(Make("real_constant"));
  SetRealAtomValue(k, 3.0, 0);
  EXPECT_EQ(RefineInstance(k, Type("rc"), nullptr), k);
  EXPECT_EQ(InstanceTypeDesc(k), Type("rc"));
  EXPECT_DOUBLE_EQ(RealAtomValue(k), 3.0);
  EXPECT_EQ(RealAtomDims(k), GetConstDimens(Type("rc"), "test", 0));
}

TEST_F(Refining, AnUnassignedConstantTakesTheValueForItsWholeClique) {
  Instance *k = Keep(Make("rc"));
  Instance *partner = Keep(Make("rc"));
  // Refining through the clique must give type and value to both members, including the one not
  // passed in. Constants stay in place, so the two pointers can still be used in the loop below.
  MakeRing({k, partner});
  EXPECT_EQ(RefineClique(k, Type("rc_two"), nullptr), k);
  for (Instance *m : {k, partner}) {
    EXPECT_EQ(InstanceTypeDesc(m), Type("rc_two"));
    EXPECT_DOUBLE_EQ(RealAtomValue(m), 2.0);
  }
}

// Records what the move hook is told.
std::vector<std::pair<Instance *, Instance *>> *g_moves = nullptr;
// The hook is a plain function pointer and can carry no state, so it writes through g_moves. That
// must point at a vector for as long as the hook is installed.
void RecordMove(InterfacePtr, Instance *old_inst, Instance *new_inst) {
  g_moves->push_back({old_inst, new_inst});
}

TEST_F(Refining, AnAtomInACliqueIsReplacedEverywhere) {
  Instance *cell = Keep(MakeCell());
  Instance *a = Child(cell, "a");
  Instance *b = Child(cell, "b");
  Instance *c = Child(cell, "c");
  Instance *r1 = Child(cell, "r1");
  MakeRing({a, b, c});
  AddRelation(a, r1);
  int token = 0;
  SetInterfacePtr(a, &token);
  std::vector<std::pair<Instance *, Instance *>> moves;
  g_moves = &moves;
  // The hook is global, so the old one is saved and put back straight after the call, before the
  // first ASSERT that could leave the test early.
  InstanceMoveHook saved = g_instance_move_hook;
  g_instance_move_hook = RecordMove;
  Instance *n = RefineInstance(a, Type("long_length"), nullptr);
  g_instance_move_hook = saved;
  g_moves = nullptr;
  // a is gone (ASan would see any later use); n stands in its place
  ASSERT_NE(n, a);
  // The replacement must be announced exactly once. Just the new address is compared, the old node
  // being gone by then.
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].second, n);
  // Whoever attached the interface pointer finds it on the new node, so data kept outside the tree
  // stays connected.
  EXPECT_EQ(GetInterfacePtr(n), &token);
  EXPECT_EQ(Child(cell, "a"), n);
  ASSERT_EQ(NumberParents(n), 1u);
  EXPECT_EQ(InstanceParent(n, 1), cell);
  EXPECT_EQ(Ring(n), (std::set<Instance *>{n, b, c}));
  ASSERT_EQ(RelationsCount(n), 1u);
  EXPECT_EQ(RelationsForAtom(n, 1), r1);
  EXPECT_DOUBLE_EQ(RealAtomValue(n), 5.0);
  // The pointer refers to a local and the relation was linked by hand, so both are undone before
  // the fixture takes the cell down.
  SetInterfacePtr(n, nullptr);
  RemoveRelation(n, r1);
}

TEST_F(Refining, ABooleanAtomKeepsItsWhens) {
  Instance *cell = Keep(MakeCell());
  Instance *on = Child(cell, "on");
  Instance *w = Child(cell, "w1");
  gl_list_t vars = gl_create(1);
  gl_append(vars, on);
  // The link runs both ways: the WHEN lists the atom as a variable, and the atom lists the WHEN.
  // Replacing the atom has to update both, or the WHEN would keep a pointer to a freed node.
  SetWhenVarList(w, vars);
  AddWhen(on, w);
  Instance *n = RefineInstance(on, Type("on_flag"), nullptr);
  ASSERT_NE(n, on);
  EXPECT_EQ(Child(cell, "on"), n);
  ASSERT_EQ(NumberWhenVariables(w), 1u);
  EXPECT_EQ(WhenVariable(w, 1), n);
  ASSERT_EQ(WhensCount(n), 1u);
  EXPECT_EQ(WhensForInstance(n, 1), w);
}

TEST_F(Refining, AModelThatAddsStatementsOnlyStaysAndWaitsOnce) {
  Instance *cell = Keep(MakeCell());
  unsigned long before = BListLength(InstanceBitList(cell));
  // The type busy_cell adds a statement but no child, so the node need not grow and keeps its
  // address. Bits count from 0, so the new statement has the number the old length had, and its
  // set bit marks it as work to do. That work puts the cell on the pending list once.
  EXPECT_EQ(RefineInstance(cell, Type("busy_cell"), nullptr), cell);
  EXPECT_EQ(InstanceTypeDesc(cell), Type("busy_cell"));
  EXPECT_EQ(BListLength(InstanceBitList(cell)), before + 1);
  EXPECT_NE(ReadBit(InstanceBitList(cell), before), 0);
  EXPECT_EQ(NumberPending(), 1u);
  EXPECT_EQ(PendingInstance(TopOfPendingList()), cell);
}

// The type grown_cell adds the children bb and e, for which the old node has no room. References
// to c1 are planted in a parent, a clique, a WHEN and the pending list, so that each kind of
// re-pointing can be checked.
TEST_F(Refining, AModelThatGrowsMovesAndKeepsItsChildrenByName) {
  Instance *box = Keep(Make("box"));
  Instance *c1 = Link(box, "c1", MakeCell());
  Instance *c2 = Link(box, "c2", MakeCell());
  MakeRing({c1, c2});
  Instance *w = Keep(MakeWhen(nullptr, {c1}));
  InsertPendingEntry(nullptr, c1);
  std::vector<Instance *> kids;
  std::vector<std::string> names = {"a", "b", "c", "g", "k", "on", "r1", "tag", "w1"};
  std::vector<unsigned long> parents;
  // The number of parents is noted beforehand. It must be the same afterwards, because the new
  // node takes the place of the old one in each list and is not added beside it.
  for (const std::string &n : names) {
    kids.push_back(Child(c1, n.c_str()));
    parents.push_back(NumberParents(kids.back()));
  }
  std::vector<std::pair<Instance *, Instance *>> moves;
  g_moves = &moves;
  InstanceMoveHook saved = g_instance_move_hook;
  g_instance_move_hook = RecordMove;
  Instance *n = RefineInstance(c1, Type("grown_cell"), nullptr);
  g_instance_move_hook = saved;
  g_moves = nullptr;
  ASSERT_NE(n, c1);  // a larger node
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].second, n);
  EXPECT_EQ(InstanceTypeDesc(n), Type("grown_cell"));
  // children by name, the new ones empty, each naming the new node
  for (size_t k = 0; k < names.size(); k++) {
    // Children are compared by name since new ones may shift the slot numbers. The pointers must
    // be identical: the children move over and are not copied.
    EXPECT_EQ(Child(n, names[k].c_str()), kids[k]) << names[k];
    EXPECT_NE(SearchForParent(kids[k], n), 0u) << names[k];
    EXPECT_EQ(SearchForParent(kids[k], c1), 0u) << names[k];
    EXPECT_EQ(NumberParents(kids[k]), parents[k]) << names[k];
  }
  EXPECT_EQ(Child(n, "bb"), nullptr);
  EXPECT_EQ(Child(n, "e"), nullptr);
  // parent, clique, WHEN and pending entry follow
  EXPECT_EQ(Child(box, "c1"), n);
  EXPECT_EQ(Ring(n), (std::set<Instance *>{n, c2}));
  EXPECT_EQ(gl_fetch(CaseRefs(w), 1), n);
  // The entry c1 had before is re-pointed, not joined by a second one, so the model is worked on
  // once.
  EXPECT_EQ(NumberPending(), 1u);
  EXPECT_EQ(PendingInstance(TopOfPendingList()), n);
  EXPECT_TRUE(InstanceIsPending(n));
  // the new statements wait
  EXPECT_EQ(BListLength(InstanceBitList(n)),
            static_cast<unsigned long>(
                StatementListLength(GetStatementList(Type("grown_cell")))));
}

TEST_F(Refining, RefiningToAUniversalTypeWithAnInstanceMergesIntoIt) {
  Instance *u = Make("uni_part");  // the holder owns it after the merge
  Instance *holder = Keep(Make("holder"));
  Instance *p = Make("plain_part");
  // The part is placed under the holder by hand in both directions, child slot and parent list,
  // since the merge needs both to find and redirect what refers to p.
  StoreChildPtr(holder, Slot(holder, "s"), p);
  AddParent(p, holder);
  Instance *y = Link(p, "y", Make("length"));
  // A universal type may have one instance, so p is not converted but gives way to u, which takes
  // its slot in the holder and receives its child y. The caller must go on with the result and
  // drop p.
  EXPECT_EQ(RefineInstance(p, Type("uni_part"), nullptr), u);
  EXPECT_EQ(Child(holder, "s"), u);
  EXPECT_EQ(Child(u, "y"), y);
  EXPECT_EQ(LookupUniversalInstance(GetUniversalTable(), Type("uni_part")), u);
}

TEST_F(Refining, RefiningALoneInstanceOfACliqueRefinesItOnly) {
  Instance *x = Make("solver_var");
  Instance *other = Keep(Make("solver_var"));
  // An instance outside a larger clique is a ring of one. The other atom has the same type but is
  // not linked to it, so it must stay a solver_var.
  Instance *r = Keep(RefineClique(x, Type("length"), nullptr));
  EXPECT_EQ(Ring(r), (std::set<Instance *>{r}));
  EXPECT_EQ(InstanceTypeDesc(other), Type("solver_var"));
}

TEST_F(Refining, ArgumentChildrenFillOnlyEmptySlots) {
  Instance *arg = Keep(Make("user"));
  Instance *v = Link(arg, "v", Make("length"));
  Instance *an = Link(arg, "n", Make("integer_constant"));
  Instance *m = Keep(Make("user"));
  Instance *mn = Link(m, "n", Make("integer_constant"));
  // The slot v is empty in m and takes the argument's own instance, which gains m as a parent. The
  // slot n is filled, so it keeps its child, and the argument's n still has a single parent.
  MergeArgInstChildren(m, arg);
  EXPECT_EQ(Child(m, "v"), v);  // received WILL_BE: the argument's own child
  EXPECT_NE(SearchForParent(v, m), 0u);
  EXPECT_EQ(Child(m, "n"), mn);  // already filled: left alone
  EXPECT_EQ(NumberParents(an), 1u);
}

}  // namespace

namespace {

class RefiningCliques : public refine_test::RefineTest {};

TEST_F(RefiningCliques, EveryAtomOfACliqueIsReplacedAndTheRingKept) {
  Instance *cell = Keep(MakeCell());
  std::vector<Instance *> old;
  for (const char *c : {"a", "b", "c"}) {
    Instance *x = Make("solver_var");
    Instance *was = Child(cell, c);
    // The new atom is linked in both directions first, and then the old one is destroyed with the
    // cell named as the parent letting go, which leaves an atom shared with another parent alive.
    StoreChildPtr(cell, Slot(cell, c), x);
    AddParent(x, cell);
    DestroyInstance(was, cell);
    old.push_back(x);
  }
  MakeRing(old);
  // The addresses in old are stale after this call; the ring is read from the result, which is the
  // replacement of the atom passed in.
  Instance *first = RefineClique(old[0], instance_test::Type("length"), nullptr);
  std::set<Instance *> ring = Ring(first);
  ASSERT_EQ(ring.size(), 3u);
  std::set<Instance *> children;
  for (const char *c : {"a", "b", "c"}) {
    Instance *x = Child(cell, c);
    EXPECT_EQ(InstanceTypeDesc(x), instance_test::Type("length")) << c;
    children.insert(x);
  }
  // Ring and children must be the same three nodes. An atom replaced in the cell but not in the
  // ring, or the other way round, would make the two sets differ.
  EXPECT_EQ(ring, children);
  EXPECT_EQ(Child(cell, "a"), first);
}

}  // namespace
