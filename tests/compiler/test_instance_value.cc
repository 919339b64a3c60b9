// Atom, constant and child values: cliques of constants set together and
// fixed afterwards, the once-only set values with their refusals, and the
// ordering of values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance_helpers.h"

namespace {

using instance_test::InstanceTest;
using instance_test::Sym;
using instance_test::Type;

// The clique tests each set a different member, c[1], c[0] or c[2], so no position in the ring is
// special. The set tests take their offered values from SymSet, IntSet or CreateEmptySet and
// destroy the refused ones by hand.
class Values : public InstanceTest {
 public:
  // Three constants of the type joined in one clique ring.
  std::vector<Instance *> Clique(const char *type) {
    std::vector<Instance *> c;
    for (int k = 0; k < 3; k++) c.push_back(Keep(Make(type)));
    // Each constant points to its successor and the last one back to the first: 0 to 1, 1 to 2, 2
    // to 0. The ring has to close, because a value set on any member must reach the others from
    // there.
    for (int k = 0; k < 3; k++) SetNextCliqueMember(c[k], c[(k + 1) % 3]);
    return c;
  }
  // The set belongs to the caller until an assignment accepts it; after a refusal the caller still
  // has to destroy it.
  static SetInstValue *SymSet(std::vector<const char *> members) {
    SetInstValue *s = CreateEmptySet();
    for (const char *m : members) InsertString(s, Sym(m));
    return s;
  }
};

TEST_F(Values, ARealConstantCliqueIsSetTogetherOnce) {
  std::vector<Instance *> c = Clique("rc");
  for (Instance *m : c) EXPECT_TRUE(AtomMutable(m));
  // One call on the middle member is enough: all three become assigned and stop being mutable.
  SetRealAtomValue(c[1], 2.5, 0);
  for (Instance *m : c) {
    EXPECT_TRUE(AtomAssigned(m));
    EXPECT_FALSE(AtomMutable(m));
    EXPECT_DOUBLE_EQ(RealAtomValue(m), 2.5);
  }
  // The second attempt goes through c[2], not the member that was set, which shows that the call
  // on c[1] closed the whole ring. The 7.0 is dropped everywhere.
  std::string msg = parser_test::Capture([&] { SetRealAtomValue(c[2], 7.0, 0); });
  EXPECT_EQ(msg, "SetRealAtomValue called on Constant instance.\n");
  for (Instance *m : c) EXPECT_DOUBLE_EQ(RealAtomValue(m), 2.5);
  // Dimensions: a dimensioned constant keeps its own.
  msg = parser_test::Capture([&] { SetRealAtomDims(c[0], Dimensionless()); });
  EXPECT_EQ(msg, "SetRealAtomDims called on dimensioned constant.\n");
}

TEST_F(Values, ASymbolConstantCliqueIsSetTogetherOnce) {
  std::vector<Instance *> c = Clique("sc");
  // Reading an unassigned symbol constant gives null and one warning per call, so three members
  // make three equal lines.
  std::string msg = parser_test::Capture([&] {
    for (Instance *m : c) EXPECT_EQ(GetSymbolAtomValue(m), nullptr);
  });
  EXPECT_EQ(msg,
            "Warning GetSymbolAtomValue called on unassigned constant.\n"
            "Warning GetSymbolAtomValue called on unassigned constant.\n"
            "Warning GetSymbolAtomValue called on unassigned constant.\n");
  SetSymbolAtomValue(c[0], Sym("red"));
  // Every member is assigned with the symbol, so none takes another later.
  for (Instance *m : c) {
    EXPECT_TRUE(AtomAssigned(m));
    // The comparison is by pointer, so it relies on Sym giving the same symbol for the same text.
    EXPECT_EQ(GetSymbolAtomValue(m), Sym("red"));
  }
  // Unlike the real and integer setters, this one also reports which symbol was kept and which was
  // ignored.
  msg = parser_test::Capture([&] { SetSymbolAtomValue(c[2], Sym("blue")); });
  EXPECT_EQ(msg,
            "SetSymbolAtomValue called on Constant instance.\n"
            "Old symbol retained: red.\n"
            "New symbol ignored: blue.\n");
  for (Instance *m : c) EXPECT_EQ(GetSymbolAtomValue(m), Sym("red"));
}

TEST_F(Values, IntegerAndBooleanConstantsAndAtoms) {
  std::vector<Instance *> c = Clique("ic");
  SetIntegerAtomValue(c[2], 12, 0);
  for (Instance *m : c) EXPECT_EQ(GetIntegerAtomValue(m), 12);
  std::string msg = parser_test::Capture([&] { SetIntegerAtomValue(c[0], 1, 0); });
  EXPECT_EQ(msg, "SetIntegerAtomValue called on Constant instance.\n");

  Instance *b = Keep(Make("bool_unset"));
  // An unset boolean constant reads as 0, so only the warning tells it apart from one that was set
  // to false.
  msg = parser_test::Capture([&] { EXPECT_EQ(GetBooleanAtomValue(b), 0); });
  EXPECT_EQ(msg, "Warning GetBooleanAtomValue called on unassigned constant.\n");
  // The value is stored as a truth value, not as given: 5 reads back as 1.
  SetBooleanAtomValue(b, 5, 0);
  EXPECT_EQ(GetBooleanAtomValue(b), 1);

  Instance *flag = Keep(Make("flag"));
  SetBooleanAtomValue(flag, 0, 4);
  EXPECT_EQ(GetBooleanAtomValue(flag), 0);
  // The depth is recorded even when the value assigned is false.
  EXPECT_EQ(DepthAssigned(flag), 4);
  Instance *k = Keep(Make("count"));
  SetIntegerAtomValue(k, 8, 2);
  // An integer atom that is no constant accepts a second value, and its counter of assignments
  // goes up with each call.
  SetIntegerAtomValue(k, 9, 3);
  EXPECT_EQ(GetIntegerAtomValue(k), 9);
  EXPECT_EQ(reinterpret_cast<IntegerAtomInstance *>(k)->assigned, 3u);  // default + 2
  // A model instance has no assignment state: the answer is 0, with a message.
  msg = parser_test::Capture([&] { EXPECT_EQ(AtomAssigned(Keep(Make("box"))), 0); });
  EXPECT_EQ(msg, "AtomAssigned called on non-atomic instance.\n");
}

TEST_F(Values, SetAtomsTakeOneValueAndBenignRepeats) {
  Instance *s = Keep(CreateSetInstance(Type("plain_set"), 1));
  EXPECT_TRUE(AtomMutable(s));
  // A return of 1 means the set was accepted, and one assignment is enough to make the atom
  // immutable.
  EXPECT_EQ(AssignSetAtomList(s, IntSet({1, 2})), 1);
  EXPECT_FALSE(AtomMutable(s));
  std::string msg;
  // The order of insertion does not matter: {2, 1} equals the stored {1, 2}, so the call still
  // returns 1, though it prints the long message.
  msg = parser_test::Capture([&] { EXPECT_EQ(AssignSetAtomList(s, IntSet({2, 1})), 1); });
  EXPECT_EQ(msg,
            "AssignSetAtomList called on fixed set instance.\n"
            "The assignment is benign(assigns the same value), so the program can "
            "continue\nrunning.  Report this message to " TRELMO_CONTACT
            ".\nand or stop writing buggy models.\n");
  // A different value is refused and stays with the caller.
  SetInstValue *other = IntSet({3});
  msg = parser_test::Capture([&] { EXPECT_EQ(AssignSetAtomList(s, other), 0); });
  EXPECT_EQ(msg, "AssignSetAtomList called on fixed set instance.\n");
  // Two members are left, so the atom still holds {1, 2} and not the refused {3}.
  EXPECT_EQ(Cardinality(SetAtomList(s)), 2u);
  DestroySet(other);
}

TEST_F(Values, MismatchedSetsAreRefused) {
  struct Case {
    bool child;   // the set child of a bag, or a set atom
    int int_set;  // the flag of the atom
    bool ints;    // the offered set holds integers
    const char *text;
  };
  // The offered set decides the text in brackets, ['a'] or [4]. A set atom also names the kind it
  // wants, taken from its flag; the set child of a bag ends its message after the set.
  const Case cases[] = {
      {false, 1, false,
       "AssignSetAtomList called with mismatching set:\n['a']for set OF "
       "integer_constant\n"},
      {false, 0, true,
       "AssignSetAtomList called with mismatching set:\n[4]for set OF symbol_constant\n"},
      {true, 1, false, "AssignSetAtomList called with mismatching set:\n['a']\n"},
  };
  for (const Case &c : cases) {
    // The int_set field is used only for set atoms; for the bag's child the flag in the table has
    // no effect.
    Instance *target = c.child ? Child(Keep(Make("bag")), "ids")
                               : Keep(CreateSetInstance(Type("plain_set"), c.int_set));
    SetInstValue *offered = c.ints ? IntSet({4}) : SymSet({"a"});
    std::string msg =
        parser_test::Capture([&] { EXPECT_EQ(AssignSetAtomList(target, offered), 0); });
    EXPECT_EQ(msg, c.text);
    // A refusal leaves the target without a value, so it is not fixed by the failed attempt.
    EXPECT_EQ(SetAtomList(target), nullptr);
    DestroySet(offered);  // still the caller's
  }
  // An empty set fits either kind; a set child owns its value.
  Instance *ids = Child(Keep(Make("bag")), "ids");
  EXPECT_EQ(AssignSetAtomList(ids, CreateEmptySet()), 1);
  // The target's kind is what gets reported here, although the list offered is null as well.
  std::string msg = parser_test::Capture(
      [&] { EXPECT_EQ(AssignSetAtomList(Keep(Make("rc")), nullptr), 0); });
  EXPECT_EQ(msg, "AssignSetAtomList called on non-set instance.\n");
}

TEST_F(Values, CmpAtomValuesOrdersByKindAssignmentAndValue) {
  Instance *r1 = Keep(Make("anything"));
  Instance *r2 = Keep(Make("anything"));
  SetRealAtomValue(r1, 1.0, 0);
  SetRealAtomValue(r2, 2.0, 0);
  Instance *s1 = Keep(Make("label"));
  Instance *s2 = Keep(Make("label"));
  SetSymbolAtomValue(s1, Sym("a"));
  SetSymbolAtomValue(s2, Sym("b"));
  Instance *i1 = Keep(Make("count"));
  Instance *i2 = Keep(Make("count"));
  SetIntegerAtomValue(i2, 5, 0);
  // b1 is left as it was made, while b2 is explicitly set to false.
  Instance *b1 = Keep(Make("flag"));
  Instance *b2 = Keep(Make("flag"));
  SetBooleanAtomValue(b2, 0, 0);
  Instance *u = Keep(Make("rc"));
  Instance *v = Keep(Make("rc"));
  SetRealAtomValue(v, 3.0, 0);
  Instance *is = Keep(CreateSetInstance(Type("plain_set"), 1));
  Instance *ss = Keep(CreateSetInstance(Type("plain_set"), 0));
  struct Case {
    Instance *a, *b;
    int expected;
  };
  // Reals sort in descending order, since 1.0 against 2.0 gives 1, but symbols ascend, since 'a'
  // against 'b' gives -1. An unassigned constant comes before an assigned one, null before an
  // instance, and an integer set before a symbol set even when both are empty of a value. Most
  // pairs appear in both directions to check that the sign flips.
  const Case cases[] = {
      {r1, r2, 1},      {r2, r1, -1}, {r1, r1, 0}, {s1, s2, -1}, {s2, s1, 1},
      {i1, i2, 1},      {b1, b2, -1}, {u, v, -1},  {v, u, 1},    {nullptr, r1, -1},
      {r1, nullptr, 1}, {is, ss, -1}, {ss, is, 1},
  };
  for (const Case &c : cases) EXPECT_EQ(CmpAtomValues(c.a, c.b), c.expected);
  // A real against an integer atom has no meaningful order, so this pair prints a message and
  // stays out of the table, whose cases are compared without capturing output.
  std::string msg = parser_test::Capture([&] { EXPECT_EQ(CmpAtomValues(r1, i1), -1); });
  EXPECT_EQ(msg, "CmpAtomValues called with mismatched ATOM types\n");
  // Unassigned constants compare without the warnings of the getters.
  Instance *x = Keep(Make("sc"));
  Instance *y = Keep(Make("sc"));
  msg = parser_test::Capture([&] { EXPECT_EQ(CmpAtomValues(x, y), 0); });
  EXPECT_EQ(msg, "");
}

}  // namespace
