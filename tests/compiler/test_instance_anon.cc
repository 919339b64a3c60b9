// Anonymous types: the keys of each kind (constants by value, assigned or
// not; arrays by shape; models by their children's types and their merge
// signatures), the report, flags that survive, and copying by prototype.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "compiler/instance_anon.h"
#include "compiler/instance_anonmerge.h"
#include "compiler/instance_relation.h"
#include "compiler/relation_data.h"
#include "compiler/relation_query.h"
#include "refine_helpers.h"
#include "tests/support/relation_terms.h"

namespace {

using instance_test::Sym;
using instance_test::Type;
using refine_test::RefineTest;

// Only the containers are declared here. The tests link the children in by hand, so each child's
// constant, relation flags and sharing can differ while the formal types stay the same. SetUp
// parses this after the base fixture's SetUp because holdc and cell are not declared in this
// string.
const char *const kAnonModels = R"(
MODEL hold3;
    h1 IS_A holdc;
    h2 IS_A holdc;
    h3 IS_A holdc;
END hold3;
MODEL cells;
    p IS_A cell;
    q IS_A cell;
END cells;
)";

class AnonTypes : public RefineTest {
 public:
  void SetUp() override {
    RefineTest::SetUp();
    parser_test::Parsed p = parser_test::ParseString(kAnonModels);
    ASSERT_EQ(p.result, 0) << p.messages;
  }
  // The list goes before the base class cleans up, since its entries refer to the instances they
  // group. Tests that derive no list arrive here with nullptr.
  void TearDown() override {
    DestroyAnonList(list_);
    RefineTest::TearDown();
  }
  // A holdc with its constant assigned (or not) and its length.
  static Instance *Holdc(bool assigned, int value) {
    // The result belongs to nobody until the caller links it under a root. With assigned false,
    // value is ignored and the constant stays without a value.
    Instance *h = Make("holdc");
    Instance *n = Link(h, "n", Make("ic"));
    if (assigned) SetIntegerAtomValue(n, value, 0);
    Link(h, "x", Make("length"));
    return h;
  }
  // DeriveAnonList leaves each instance's position in the list as its temporary number. The number
  // is good only until other code writes it: Pass2CollectAnonProtoVars, for one, uses the same
  // field for its own numbering.
  static unsigned long Index(Instance *i) {
    return static_cast<unsigned long>(GetTmpNum(i));
  }
  // List positions count from 1, so the index can be passed to gl_fetch unchanged.
  AnonType *At(Instance *i) { return static_cast<AnonType *>(gl_fetch(list_, Index(i))); }
  gl_list_t list_ = nullptr;
};

// Constants are compared by value, and the difference carries up to the model that holds them.
// With 1 and 2 in h1 and h2, the two holdc fall into separate types although their lengths share
// one. The INT_MAX row makes sure that an unassigned constant is not taken for one holding an
// extreme value.
TEST_F(AnonTypes, ConstantsSplitModelsByValueAndAssignment) {
  struct Case {
    const char *name;
    bool a1;
    int v1;
    bool a2;
    int v2;
    bool same;
  };
  const Case cases[] = {
      {"1 and 2", true, 1, true, 2, false},
      {"equal values", true, 7, true, 7, true},
      {"both unassigned", false, 0, false, 0, true},
      {"unassigned and the largest integer", false, 0, true, INT_MAX, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Instance *root = Make("hold3");
    Link(root, "h1", Holdc(c.a1, c.v1));
    Link(root, "h2", Holdc(c.a2, c.v2));
    Link(root, "h3", Holdc(true, 1));
    list_ = DeriveAnonList(root);
    ASSERT_NE(list_, nullptr);
    Instance *h1 = Child(root, "h1");
    Instance *h2 = Child(root, "h2");
    EXPECT_EQ(Index(h1) == Index(h2), c.same);
    EXPECT_EQ(Index(Child(h1, "x")), Index(Child(h2, "x")));  // lengths alike
    // Each row builds its own root, so list and tree are released inside the loop, the list first.
    // Resetting list_ keeps TearDown from destroying the last one a second time.
    DestroyAnonList(list_);
    list_ = nullptr;
    DestroyInstance(root, nullptr);
  }
}

// Unlike a constant, an atom is classed without its value: k is 5 in p and never set in q, yet
// both atoms, and therefore both cells, share one type. That type lists the two cells with p
// first.
TEST_F(AnonTypes, IntegerAtomsOfOneTypeAreAlikeWhateverTheirValues) {
  Instance *root = Keep(Make("cells"));
  Instance *p = Link(root, "p", MakeCell());
  Instance *q = Link(root, "q", MakeCell());
  SetIntegerAtomValue(Child(p, "k"), 5, 0);
  list_ = DeriveAnonList(root);
  EXPECT_EQ(Index(Child(p, "k")), Index(Child(q, "k")));
  EXPECT_EQ(Index(p), Index(q));
  EXPECT_EQ(gl_length(At(p)->instances), 2u);
  EXPECT_EQ(AnonTypeFirstInstance(At(p)), p);
}

TEST_F(AnonTypes, ArraysOfFiveAndFourElementsDifferAndFiveComesFirst) {
  // A two-dimensional array type lets the two rows be expanded separately: the root gets rows 1
  // and 2, then each row gets its own index set. The sets remain the test's to destroy after
  // expansion.
  Instance *root = Keep(CreateArrayInstance(ArrayType(Type("length"), {1, 1}), 1));
  SetInstValue *two = IntSet({1, 2});
  ExpandArray(root, 1, two, nullptr, nullptr, nullptr);
  DestroySet(two);
  SetInstValue *five = IntSet({1, 2, 3, 4, 5});
  SetInstValue *four = IntSet({1, 2, 3, 4});
  Instance *a4 = InstanceChild(root, 1);
  Instance *a5 = InstanceChild(root, 2);
  ExpandArray(a4, 1, four, nullptr, nullptr, nullptr);
  ExpandArray(a5, 1, five, nullptr, nullptr, nullptr);
  DestroySet(five);
  DestroySet(four);
  list_ = DeriveAnonList(root);
  ASSERT_NE(Index(a4), Index(a5));
  // The four-element row is child 1 and so comes earlier in the tree, but the five-element one
  // heads the chain. The order therefore follows shape, not position. The prev and next links also
  // run across groups, as these two rows are in different ones.
  EXPECT_EQ(At(a5)->prev, nullptr);
  EXPECT_EQ(At(a5)->next, At(a4));
  EXPECT_EQ(At(a4)->prev, At(a5));
  EXPECT_NE(At(a4)->group, At(a5)->group);
}

// All three boxes have children of the same anonymous types, so comparing children alone would put
// them together. Only the merge signature separates p, while q and r stay alike. The common group
// records that the structure is equal and just the merging differs.
TEST_F(AnonTypes, AMergeSplitsModelsOfEqualStructureIntoOneGroup) {
  parser_test::Parsed p = parser_test::ParseString(R"(
MODEL inner; x IS_A length; END inner;
MODEL pairbox; a IS_A inner; b IS_A inner; END pairbox;
MODEL three; p IS_A pairbox; q IS_A pairbox; r IS_A pairbox; END three;
)");
  ASSERT_EQ(p.result, 0) << p.messages;
  Instance *root = Keep(Make("three"));
  std::vector<Instance *> boxes;
  for (const char *slot : {"p", "q", "r"}) {
    Instance *box = Link(root, slot, Make("pairbox"));
    for (const char *part : {"a", "b"}) {
      Instance *in = Link(box, part, Make("inner"));
      Link(in, "x", Make("length"));
    }
    boxes.push_back(box);
  }
  // p.a.x and p.b.x made one
  Instance *pa = Child(boxes[0], "a");
  Instance *pb = Child(boxes[0], "b");
  Instance *x = Child(pa, "x");
  // The old atom is destroyed first, while the slot still leads to it. The shared atom then needs
  // both links, the child pointer in pb and the parent entry in x, or walks down and up the tree
  // would disagree.
  DestroyInstance(Child(pb, "x"), pb);
  StoreChildPtr(pb, Slot(pb, "x"), x);
  AddParent(x, pb);
  list_ = DeriveAnonList(root);
  EXPECT_NE(Index(boxes[0]), Index(boxes[1]));
  EXPECT_EQ(Index(boxes[1]), Index(boxes[2]));
  EXPECT_EQ(At(boxes[0])->group, At(boxes[1])->group);
  // the anonymous flags of the detection stay; the interface pointers are back
  EXPECT_EQ(GetAnonFlags(x), ANON_MARKED);
  EXPECT_EQ(GetInterfacePtr(boxes[0]), nullptr);
}

// The tree yields six anonymous types: two constant values, one length, two holdc and hold3. The
// report covers models only, hence the indexes 3, 5 and 6 and the gaps between them. For holdc,
// tot=2 counts its types and sum=3 their instances, 2 + 1.
TEST_F(AnonTypes, TheReportListsModelFamiliesWithSumsAndNames) {
  Instance *root = Keep(Make("hold3"));
  Link(root, "h1", Holdc(true, 1));
  Link(root, "h2", Holdc(true, 2));
  Link(root, "h3", Holdc(true, 1));
  list_ = DeriveAnonList(root);
  std::string text =
      tlm_test::Capture([&](FILE *f) { WriteAnonList(f, list_, root, 0); });
  // The whole text is compared, trailing blanks included. The hold3 family, with a single
  // instance, prints sum=-1 instead of 1, and its name line is blank because the path from the
  // root to itself is empty.
  EXPECT_EQ(text,
            "\n\nFT: 3072 holdc (indirected = 2147483647) (tot=2, sum=3)   \n"
            "\nAT: k=3072 index=3, count=2 \n"
            "  ALIKE NAMES:\n"
            "      h1\n"
            "      h3\n"
            "\nAT: k=3072 index=5, count=1 \n"
            "  ALIKE NAMES:\n"
            "      h2\n"
            "\n\nFT: 3072 hold3 (indirected = 2147483647) (tot=1, sum=-1)   \n"
            "\nAT: k=3072 index=6, count=1 \n"
            "  ALIKE NAMES:\n"
            "      \n"
            "AT: name 3072 MODEL_INST\n"
            "AT: name 4096 REL_INST\n"
            "AT: name 8192 LREL_INST\n"
            "AT: name 16384 WHEN_INST\n"
            "AT: name 1058 ARRAY_INT_INST\n"
            "AT: name 1064 ARRAY_ENUM_INST\n"
            "AT: name 513 REAL_ATOM_INST\n"
            "AT: name 514 INTEGER_ATOM_INST\n"
            "AT: name 516 BOOLEAN_ATOM_INST\n"
            "AT: name 520 SYMBOL_ATOM_INST\n"
            "AT: name 528 SET_ATOM_INST\n"
            "AT: name 257 REAL_CONSTANT_INST\n"
            "AT: name 258 BOOLEAN_CONSTANT_INST\n"
            "AT: name 260 INTEGER_CONSTANT_INST\n"
            "AT: name 264 SYMBOL_CONSTANT_INST\n"
            "AT: name 65536 DUMMY_INST\n");
}

TEST_F(AnonTypes, RelationAndWhenFlagsSurviveClassification) {
  Instance *root = Keep(Make("cells"));
  Instance *p = Link(root, "p", MakeCell());
  Link(root, "q", MakeCell());
  // Both flags are set before the list is derived and read back afterwards, so classification must
  // not overwrite these bits in its own bookkeeping.
  relinst_set_flagbit(Child(p, "r1"), RELN_IN_WHEN, 1);
  model_set_flagbit(p, MODEL_IN_WHEN, 1);
  list_ = DeriveAnonList(root);
  EXPECT_NE(relinst_flagbit(Child(p, "r1"), RELN_IN_WHEN), 0u);
  EXPECT_NE(model_flagbit(p, MODEL_IN_WHEN), 0u);
}

TEST_F(AnonTypes, ThePrototypeVariablesAreFoundByPath) {
  Instance *cell = Keep(MakeCell());
  Instance *a = Child(cell, "a");
  Instance *b = Child(cell, "b");
  Instance *r1 = Child(cell, "r1");
  // V(1) and V(2) are positions in the variable list {a, b}, so the relation says a = b and
  // mentions exactly two variables.
  reltest::GiveTokenRelation(r1, e_equal, {reltest::V(1)}, {reltest::V(2)}, {a, b});
  gl_list_t paths = Pass2CollectAnonProtoVars(cell);
  ASSERT_EQ(gl_length(paths), 2u);
  for (unsigned long n = 1; n <= 2; n++) {
    // A path is a row of child numbers ended by 0, which cannot clash with a slot because slots
    // count from 1. For a it is the slot of a followed by 0. The variable's temporary number is
    // its place in the list, 1 for a and 2 for b.
    const unsigned long *path = static_cast<const unsigned long *>(gl_fetch(paths, n));
    Instance *var = n == 1 ? a : b;
    EXPECT_EQ(path[0], Slot(cell, n == 1 ? "a" : "b"));
    EXPECT_EQ(path[1], 0u);
    EXPECT_EQ(GetTmpNum(var), static_cast<int>(n));
  }
  Pass2DestroyAnonProtoVars(paths);
  // the relation goes first: its record still names the atoms
  DestroyInstance(r1, cell);
  // without relations the list is empty
  Instance *plain = Keep(MakeCell());
  paths = Pass2CollectAnonProtoVars(plain);
  EXPECT_EQ(gl_length(paths), 0u);
  Pass2DestroyAnonProtoVars(paths);
}

TEST_F(AnonTypes, CopyingByPrototypeFillsOnlyEmptySlots) {
  Instance *proto = Keep(MakeCell());
  Instance *target = Keep(MakeCell());
  Instance *filled = Keep(MakeCell());
  // the targets have not made their relation; one has its WHEN
  for (Instance *t : {target, filled}) DestroyInstance(Child(t, "r1"), t);
  Instance *own_w = Child(filled, "w1");
  DestroyInstance(Child(target, "w1"), target);
  // The bit is cleared on the prototype alone, and both targets are expected to read 0 after the
  // copy, so the bit list has to travel with the relations.
  ClearBit(InstanceBitList(proto), 0);
  InsertPendingEntry(nullptr, target);
  gl_list_t paths = Pass2CollectAnonProtoVars(proto);
  // The counter is global and may already have moved, so only the difference counts: one missing
  // r1 in each of two targets gives 2.
  unsigned long before = g_copied_relation_count;
  Pass2CopyAnonProto(proto, InstanceBitList(proto), paths, target);
  Pass2CopyAnonProto(proto, InstanceBitList(proto), paths, filled);
  // One path list serves every target of the same prototype, so it is released only after the last
  // copy.
  Pass2DestroyAnonProtoVars(paths);
  EXPECT_EQ(g_copied_relation_count, before + 2);
  for (Instance *t : {target, filled}) {
    Instance *r = Child(t, "r1");
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r, Child(proto, "r1"));
    EXPECT_EQ(InstanceParent(r, 1), t);
    EXPECT_EQ(ReadBit(InstanceBitList(t), 0), 0);
  }
  EXPECT_EQ(Child(target, "w1"), nullptr);  // not a kind copied by prototype
  EXPECT_EQ(Child(filled, "w1"), own_w);
  EXPECT_FALSE(InstanceIsPending(target));
}

// A relation with a record is copied by reference onto the target's own
// variables: one share, the variables found by their paths.
TEST_F(AnonTypes, CopyingByPrototypeGivesTheRecordOverTheTargetsVariables) {
  Instance *proto = Keep(MakeCell());
  Instance *target = Keep(MakeCell());
  Instance *r1 = Child(proto, "r1");
  reltest::GiveTokenRelation(r1, e_equal, {reltest::V(1)}, {reltest::V(2)},
                             {Child(proto, "a"), Child(proto, "b")});
  DestroyInstance(Child(target, "r1"), target);
  // The paths are collected after r1 has its record, because a cell without relations gives an
  // empty list and no variables to map. Followed from target, the path to the prototype's a ends
  // at the target's own a.
  gl_list_t paths = Pass2CollectAnonProtoVars(proto);
  Pass2CopyAnonProto(proto, InstanceBitList(proto), paths, target);
  Pass2DestroyAnonProtoVars(paths);
  Instance *copy = Child(target, "r1");
  ASSERT_NE(copy, nullptr);
  int form = 0;
  struct Relation *rec = GetInstanceRelation(copy, &form);
  ASSERT_NE(rec, nullptr);
  // Equal share pointers show that the relation's common part is not duplicated; only the variable
  // list is the copy's own, in the prototype's order.
  EXPECT_EQ(rec->share, GetInstanceRelation(r1, &form)->share);
  gl_list_t vars = RelationVarList(rec);
  ASSERT_EQ(gl_length(vars), 2u);
  EXPECT_EQ(gl_fetch(vars, 1), Child(target, "a"));
  EXPECT_EQ(gl_fetch(vars, 2), Child(target, "b"));
  // the relations go first: their records still name the atoms
  DestroyInstance(copy, target);
  DestroyInstance(r1, proto);
}

}  // namespace
