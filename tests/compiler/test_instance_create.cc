// Instance creation from parsed types: prototypes, the initial values of
// each kind, the layout of fundamental children, the universal table, and
// the prototypes and dumped instances a changed type drops.
#include <gtest/gtest.h>

#include "compiler/expr.h"
#include "compiler/instance_copy.h"
#include "compiler/instance_fields.h"
#include "compiler/prototype.h"
#include "instance_helpers.h"

namespace {

using instance_test::InstanceTest;
using instance_test::Sym;
using instance_test::Type;

using Creation = InstanceTest;

TEST_F(Creation, LaterInstancesAreCopiesOfThePrototypeNotOfTheFirst) {
  EXPECT_EQ(LookupPrototype(Sym("length")), nullptr);
  Instance *first = Keep(Make("length"));
  Instance *proto = LookupPrototype(Sym("length"));
  ASSERT_NE(proto, nullptr);
  EXPECT_NE(proto, first);
  SetRealAtomValue(first, 42.0, 3);
  SetRealAtomValue(Child(first, "lower_bound"), -5.0, 3);
  Instance *second = Keep(Make("length"));
  EXPECT_NE(second, first);
  EXPECT_NE(second, proto);
  EXPECT_DOUBLE_EQ(RealAtomValue(second), 1.0);  // the type's default
  EXPECT_EQ(DepthAssigned(second), -1);
  EXPECT_DOUBLE_EQ(RealAtomValue(Child(second, "lower_bound")), -1e20);
  // The copy's children are its own records.
  EXPECT_EQ(FundamentalOwner(Child(second, "lower_bound")), second);
  EXPECT_EQ(NumberParents(second), 0u);
  EXPECT_EQ(NextCliqueMember(second), second);
}

TEST_F(Creation, ARelationFromThePrototypeTakesTheFormOfTheCall) {
  Instance *r1 = Keep(CreateRelationInstance(FindRelationType(), e_token));
  Instance *r2 = Keep(CreateRelationInstance(FindRelationType(), e_glassbox));
  EXPECT_EQ(GetInstanceRelationType(r1), e_token);
  EXPECT_EQ(GetInstanceRelationType(r2), e_glassbox);
  EXPECT_EQ(GetInstanceRelationType(LookupPrototype(Sym("relation"))), e_token);
  EXPECT_EQ(GetBooleanAtomValue(Child(r2, "included")), 1);
  EXPECT_EQ(InstanceType(r2), Sym("relation"));
}

TEST_F(Creation, BooleanConstantFlagsFollowTheTypesValue) {
  struct Case {
    const char *type;
    unsigned int flags;
  };
  for (Case c :
       {Case{"bool_true", 0x3}, Case{"bool_false", 0x1}, Case{"bool_unset", 0}}) {
    Instance *b = Keep(Make(c.type));
    EXPECT_EQ(reinterpret_cast<BooleanConstantInstance *>(b)->vflag, c.flags) << c.type;
    EXPECT_EQ(AtomAssigned(b), c.flags != 0) << c.type;
  }
}

TEST_F(Creation, InitialValuesByKind) {
  Instance *k = Keep(Make("count"));
  EXPECT_EQ(GetIntegerAtomValue(k), -3);
  EXPECT_TRUE(AtomAssigned(k));
  Instance *tag = Keep(Make("label"));
  EXPECT_EQ(GetSymbolAtomValue(tag), Sym("none"));
  Instance *rc = Keep(Make("rc"));
  EXPECT_FALSE(AtomAssigned(rc));
  EXPECT_TRUE(AtomMutable(rc));
  Instance *m = Keep(Make("cell"));
  EXPECT_EQ(NumberChildren(m), 9u);
  for (unsigned long c = 1; c <= NumberChildren(m); c++)
    EXPECT_EQ(InstanceChild(m, c), nullptr);
  EXPECT_FALSE(BListEmpty(InstanceBitList(m)));
  // Integer children start at depth 0, real and boolean ones at -1.
  Instance *rel = Keep(CreateRelationInstance(FindRelationType(), e_token));
  EXPECT_EQ(DepthAssigned(Child(rel, "included")), -1);
  EXPECT_EQ(DepthAssigned(Child(Keep(Make("length")), "upper_bound")), -1);
  Instance *bag = Keep(Make("bag"));
  Instance *tally = Child(bag, "tally");
  EXPECT_EQ(InstanceKindOf(tally), INTEGER_INST);
  EXPECT_EQ(reinterpret_cast<IntegerInstance *>(tally)->depth, 0);
  EXPECT_FALSE(AtomAssigned(tally));
  EXPECT_EQ(GetSymbolAtomValue(Child(bag, "note")), nullptr);
  EXPECT_EQ(SetAtomList(Child(bag, "ids")), nullptr);
  EXPECT_EQ(GetSetAtomKind(Child(bag, "ids")), 1);
}

// bag: the ten children of solver_var and three of its own.
TEST_F(Creation, AnAtomWithThirteenChildrenHasItsFirstRecordAfterFourteenSlots) {
  Instance *v = Keep(Make("bag"));
  ASSERT_EQ(NumberChildren(v), 13u);
  char *base = reinterpret_cast<char *>(v);
  EXPECT_EQ(reinterpret_cast<char *>(InstanceChild(v, 1)),
            base + sizeof(RealAtomInstance) + 14 * sizeof(Instance *));
  for (unsigned long c = 1; c <= 13; c++) {
    EXPECT_EQ(FundamentalOwner(InstanceChild(v, c)), v);
    EXPECT_EQ(InstanceParent(InstanceChild(v, c), 7), v);
  }
}

TEST_F(Creation, AUniversalTypeHasOneInstanceAndRemovalTakesTheNewestPair) {
  UniversalTable *table = GetUniversalTable();
  unsigned long before = NumberUniversalInstances(table);
  Instance *g = Keep(Make("gravity"));
  EXPECT_EQ(NumberUniversalInstances(table), before + 1);
  EXPECT_EQ(Make("gravity"), g);
  EXPECT_EQ(LookupPrototype(Sym("gravity")), nullptr);
  EXPECT_DOUBLE_EQ(RealAtomValue(g), 9.81);

  // A second pair for the same instance under another type; removal takes
  // only the newest pair holding it.
  TypeDescription *other = Type("three");
  AddUniversalInstance(table, other, g);
  RemoveUniversalInstance(table, g);
  EXPECT_EQ(LookupUniversalInstance(table, Type("gravity")), g);
  EXPECT_EQ(LookupUniversalInstance(table, other), nullptr);
  EXPECT_EQ(NumberUniversalInstances(table), before + 1);
  RemoveUniversalInstance(nullptr, g);  // a missing table is ignored
  EXPECT_EQ(LookupUniversalInstance(nullptr, Type("gravity")), nullptr);
}

TEST_F(Creation, SetInstances) {
  std::string msg;
  msg =
      parser_test::Capture([&] { EXPECT_EQ(CreateSetInstance(Type("ic"), 1), nullptr); });
  EXPECT_EQ(msg, "set_constants not yet instantiable\n");
  Instance *ints = Keep(CreateSetInstance(Type("plain_set"), 7));
  Instance *syms = Keep(CreateSetInstance(Type("plain_set"), 0));
  EXPECT_EQ(GetSetAtomKind(ints), 1);
  EXPECT_EQ(GetSetAtomKind(syms), 0);  // the flag of the call, copy or not
  EXPECT_EQ(SetAtomList(ints), nullptr);
}

TEST_F(Creation, AChangedTypeDropsItsPrototypeAndDumpedInstances) {
  ASSERT_EQ(parser_test::ParseString("ATOM temp REFINES solver_var DEFAULT 3.0;\n"
                                     "END temp;\n")
                .result,
            0);
  Instance *t = Keep(Make("temp"));
  AddInstanceToDump(CopyInstance(t));
  AddInstanceToDump(CopyInstance(t));
  unsigned long protos = PrototypeCount();
  EXPECT_EQ(InstanceDumpCount(), 2u);
  ASSERT_NE(LookupPrototype(Sym("temp")), nullptr);
  parser_test::Parsed p = parser_test::ParseString(
      "ATOM temp REFINES solver_var DEFAULT 4.0;\n"
      "END temp;\n");
  ASSERT_EQ(p.result, 0) << p.messages;
  EXPECT_EQ(PrototypeCount(), protos - 1);
  EXPECT_EQ(LookupPrototype(Sym("temp")), nullptr);
  EXPECT_EQ(InstanceDumpCount(), 0u);
  // The kept instance still holds the old type; a new one has the new one.
  Instance *t2 = Keep(Make("temp"));
  EXPECT_DOUBLE_EQ(RealAtomValue(t2), 4.0);
  EXPECT_DOUBLE_EQ(RealAtomValue(t), 3.0);
}

TEST_F(Creation, ArraysSimulationsAndTheDummy) {
  TypeDescription *at = ArrayType(Type("length"), {1, 0});
  Instance *a = Keep(CreateArrayInstance(at, 1));
  EXPECT_EQ(InstanceKindOf(a), ARRAY_INT_INST);
  EXPECT_EQ(InstanceArrayLevel(a), 0);
  CopyTypeDesc(at);
  Instance *b = Keep(CreateArrayInstance(at, 2));
  EXPECT_EQ(InstanceKindOf(b), ARRAY_ENUM_INST);
  EXPECT_EQ(InstanceArrayLevel(b), 1);
  EXPECT_EQ(InstanceType(a), Sym(""));

  Instance *sim = CreateSimulationInstance(Type("box"), Sym("sim1"));
  EXPECT_EQ(GetSimulationName(sim), Sym("sim1"));
  EXPECT_EQ(InstanceTypeDesc(sim), Type("box"));
  DestroySimulation(sim);

  TypeDescription *dt = FinddummyType();
  Instance *d = CreateDummyInstance(dt);
  EXPECT_EQ(LookupUniversalInstance(GetUniversalTable(), dt), d);
  EXPECT_EQ(NumberParents(d), 0u);
  Instance *m1 = Keep(Make("box"));
  Instance *m2 = Keep(Make("box"));
  LinkToParentByPos(m1, d, Slot(m1, "m"));  // each holder adds to the count
  LinkToParentByPos(m2, d, Slot(m2, "m"));
  EXPECT_EQ(reinterpret_cast<DummyInstance *>(d)->ref_count, 3);
  std::string msg = parser_test::Capture([&] { DestroyInstance(d, nullptr); });
  EXPECT_EQ(msg,
            "The global dummy instance cannot be destroyed w/out parental consent\n"
            "You should not be seeing this message.\n");
  DestroyInstance(d, m1);  // one holder fewer: it stays
  EXPECT_EQ(Child(m1, "m"), nullptr);
  EXPECT_EQ(LookupUniversalInstance(GetUniversalTable(), dt), d);
  DestroyInstance(d, m2);  // the last holder: it goes, and leaves the table
  EXPECT_EQ(Child(m2, "m"), nullptr);
  EXPECT_EQ(LookupUniversalInstance(GetUniversalTable(), dt), nullptr);
}

TEST_F(Creation, DestroyingSimulationsEmptiesTheList) {
  gl_list_t saved = g_simulation_list;
  g_simulation_list = gl_create(10);
  for (const char *name : {"s1", "s2"}) {
    Instance *sim = CreateSimulationInstance(Type("box"), Sym(name));
    Instance *root = Make("box");
    LinkToParentByPos(sim, root, 1);
    Link(root, "m", Make("mass"));
    gl_append(g_simulation_list, sim);
  }
  ::testing::internal::CaptureStderr();
  DestroySimulations();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Destroying simulations\n");
  EXPECT_EQ(g_simulation_list, nullptr);
  g_simulation_list = saved;
}

// The node budget: every constructor counts one node, so does every node of
// a copy (a prototype's copy of a new atom type's first instance included);
// a request that does not fit spends the budget.
TEST_F(Creation, TheNodeBudgetCountsConstructorsAndCopies) {
  ResetInstanceNodeCount();
  Instance *first = Keep(Make("length"));  // the node and its prototype copy
  EXPECT_EQ(InstanceNodeCount(), 2UL);
  Keep(Make("length"));  // a copy of the prototype
  EXPECT_EQ(InstanceNodeCount(), 3UL);
  Keep(CopyInstance(first));
  EXPECT_EQ(InstanceNodeCount(), 4UL);
  // No budget: nothing is ever spent.
  EXPECT_EQ(GetInstanceNodeBudget(), 0UL);
  EXPECT_EQ(InstanceNodeBudgetSpent(), 0);
  EXPECT_EQ(InstanceNodeBudgetAllows(1000000000UL), 1);
  // A budget of 10: 6 more fit, 7 do not, and then it is spent.
  SetInstanceNodeBudget(10);
  EXPECT_EQ(InstanceNodeBudgetSpent(), 0);
  EXPECT_EQ(InstanceNodeBudgetAllows(6), 1);
  EXPECT_EQ(InstanceNodeBudgetSpent(), 0);
  EXPECT_EQ(InstanceNodeBudgetAllows(7), 0);
  EXPECT_EQ(InstanceNodeBudgetSpent(), 1);
  EXPECT_EQ(InstanceNodeBudgetAllows(1), 0);
  ResetInstanceNodeCount();
  EXPECT_EQ(InstanceNodeBudgetSpent(), 0);
  CountInstanceNodes(10);
  EXPECT_EQ(InstanceNodeBudgetSpent(), 1);
  SetInstanceNodeBudget(0);
  ResetInstanceNodeCount();
}

}  // namespace
