// The consistency check and the statistics over trees made from parsed
// types through the instance-tree API: unexecuted statements and missing
// parts by level, constants listed once, broken links, clique errors, a
// simulation at the top, and the statistics reports (expected texts in
// instance_check/ beside this file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/instance_check.h"
#include "compiler/instance_write.h"
#include "compiler/relation_data.h"
#include "instance_helpers.h"
#include "tests/support/capture.h"
#include "tests/support/relation_terms.h"
#include "tests/support/text.h"

#ifndef TLM_CHECK_TEXTS
#error "TLM_CHECK_TEXTS must name the folder of the expected texts"
#endif

namespace {

using instance_test::Sym;
using instance_test::Type;

const char *const kCheckModels = R"(
MODEL fresh;
    x IS_A length;
    on IS_A boolean;
    arr[1..2] IS_A length;
    eq: x = arr[1];
    FOR i IN [1..2] CREATE
        rows[i]: x = arr[i];
    END FOR;
    logic: on == TRUE;
    sw: WHEN (on)
    CASE TRUE:
        USE eq;
    END WHEN;
    x := 2 {meter};
    on := TRUE;
END fresh;

CONSTANT loose REFINES real_constant;

MODEL consts;
    k IS_A ic;
    s IS_A sc;
    b IS_A bool_unset;
    r IS_A rc;
    w IS_A loose;
    set_k IS_A ic;
END consts;

MODEL pair;
    left IS_A consts;
    right IS_A consts;
END pair;

MODEL empty;
END empty;
)";

class Check : public instance_test::InstanceTest {
 public:
  void SetUp() override {
    InstanceTest::SetUp();
    parser_test::Parsed own = parser_test::ParseString(kCheckModels);
    ASSERT_EQ(own.result, 0) << own.messages;
  }
  static std::string Checked(Instance *i, int level) {
    return tlm_test::Capture([&](FILE *f) { CheckInstanceLevel(f, i, level); });
  }
  static std::string Stats(Instance *i) {
    return tlm_test::Capture([&](FILE *f) { InstanceStatistics(f, i); });
  }
  // The parsed models' module names (a count of string modules) as
  // "MODULE".
  static std::string Modules(std::string text) {
    std::string out;
    for (size_t k = 0; k < text.size();) {
      if (text.compare(k, 9, "t_global_") == 0) {
        size_t end = text.find('>', k);
        out += "MODULE";
        k = end + 1;
      } else {
        out += text[k++];
      }
    }
    return out;
  }
  // The "TOTAL BYTES" figure, which follows the node records' sizes, as
  // "<bytes>".
  static std::string Bytes(std::string text) {
    const std::string key = "TOTAL BYTES (neglecting shared internals): ";
    size_t k = text.find(key);
    if (k == std::string::npos) return text;
    size_t end = text.find('\n', k);
    return text.replace(k + key.size(), end - k - key.size(), "<bytes>");
  }
  // A consts model with every constant made (none assigned).
  static Instance *FullConsts() {
    Instance *c = Make("consts");
    for (const char *n : {"k", "s", "b", "r", "w", "set_k"})
      Link(c, n, Make(ChildTypeName(c, n)));
    return c;
  }
  static std::string Expected(const char *file) {
    std::string text;
    EXPECT_TRUE(tlm_test::ReadWholeFile(std::string(TLM_CHECK_TEXTS) + "/" + file, &text))
        << file;
    return text;
  }
};

// A freshly made model under a simulation, passed at the top: every
// statement is unexecuted and every slot empty; relation, logical-relation
// and WHEN statements and parts appear from the levels the table gives.
TEST_F(Check, AFreshModelListsWhatTheLevelAsksFor) {
  Instance *sim = Keep(CreateSimulationInstance(Type("fresh"), Sym("sim")));
  LinkToParentByPos(sim, Make("fresh"), 1);
  const struct {
    int level;
    const char *file;
  } cases[] = {{0, "fresh0.expected"}, {1, "fresh1.expected"}, {2, "fresh2.expected"},
               {3, "fresh3.expected"}, {4, "fresh4.expected"}, {5, "fresh5.expected"},
               {9, "fresh5.expected"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(Modules(Checked(sim, c.level)), Expected(c.file));
  }
}

// An array not yet expanded is listed under its parent; an array of
// relations is left for the relations.
TEST_F(Check, IncompleteArraysAreListedButNotArraysOfRelations) {
  Instance *sim = Keep(CreateSimulationInstance(Type("fresh"), Sym("s")));
  Instance *m = Make("fresh");
  LinkToParentByPos(sim, m, 1);
  Link(m, "arr", CreateArrayInstance(ArrayType(Type("length"), {1}), 1));
  Link(m, "rows", CreateArrayInstance(ArrayType(nullptr, {1}, 1), 1));
  EXPECT_EQ(Checked(sim, 0),
            "s has the following incomplete arrays.\n"
            "s.arr[UNDEFINED]\n"
            "Instance s is missing part `x'\n"
            "Instance s is missing part `on'\n");
}

// Constants of a part that two parents hold are listed once, reals first
// (wild dimensions and unassigned values named), then booleans, integers
// and symbols; assigned constants are not listed.
TEST_F(Check, AConstantHeldByTwoParentsIsListedOnce) {
  Instance *p = Keep(Make("pair"));
  Instance *left = Link(p, "left", FullConsts());
  StoreChildPtr(p, Slot(p, "right"), left);  // the parent is listed once
  SetIntegerAtomValue(Child(left, "set_k"), 4, 0);
  EXPECT_EQ(Checked(p, 0),
            "Unassigned real constant left.r\n"
            "Undimensioned Unassigned real constant left.w\n"
            "Unassigned constant left.b\n"
            "Unassigned constant left.k\n"
            "Unassigned constant left.s\n");
}

// Each member of a two-member clique of different types reports the other.
TEST_F(Check, ACliqueOfTwoTypesIsReportedByEachMember) {
  Instance *box = Keep(Make("box"));
  Instance *m = Link(box, "m", Make("mass"));
  Instance *c1 = Link(box, "c1", instance_test::InstanceTest::MakeCell());
  Link(box, "c2", instance_test::InstanceTest::MakeCell());
  Instance *a = Child(c1, "a");
  SetNextCliqueMember(a, m);
  SetNextCliqueMember(m, a);
  std::string out = Checked(box, 0);
  SetNextCliqueMember(a, a);
  SetNextCliqueMember(m, m);
  EXPECT_EQ(out,
            "CLIQUE ERROR\n"
            "m is of type mass and c1.a is of type length.\n"
            "CLIQUE ERROR\n"
            "c1.a is of type length and m is of type mass.\n");
}

// A ring of more than 10000 members is flagged at each 10000 met, and the
// end of the walk says it was properly terminated. The other members are
// outside the checked tree, so only one member walks the ring.
TEST_F(Check, AVeryLargeCliqueIsFlaggedAndSaidToEnd) {
  Instance *two = Keep(Make("box"));
  Instance *m = Link(two, "m", Make("mass"));
  std::vector<Instance *> others;
  Instance *prev = m;
  for (int k = 0; k < 10001; k++) {
    others.push_back(Make("mass"));
    SetNextCliqueMember(prev, others.back());
    prev = others.back();
  }
  SetNextCliqueMember(prev, m);
  std::string out = Checked(two, 0);
  SetNextCliqueMember(m, m);
  for (Instance *o : others) {
    SetNextCliqueMember(o, o);
    DestroyInstance(o, nullptr);
  }
  EXPECT_EQ(out,
            "POSSIBLE ERROR\n"
            "m is in a clique with 10000 or more instances.\n"
            "This is very large, so it may indicate an improper clique link.\n"
            "Please ignore the clique warnings.  The clique was properly terminated.\n"
            "Instance  is missing part `c2'\n"
            "Instance  is missing part `c1'\n");
}

// A child that does not list its parent, and a parent that does not hold
// its child, are each reported from both sides that see it.
TEST_F(Check, BrokenLinksAreReported) {
  Instance *sim = Keep(CreateSimulationInstance(Type("box"), Sym("s")));
  Instance *box = Make("box");
  LinkToParentByPos(sim, box, 1);
  Instance *c1 = Link(box, "c1", MakeCell());
  Instance *c2 = MakeCell();
  StoreChildPtr(box, Slot(box, "c2"), c2);  // c2 does not know box
  Instance *m = Link(box, "m", Make("mass"));
  AddParent(m, c1);  // c1 does not hold m
  std::string out = Checked(sim, 0);
  DeleteParent(m, SearchForParent(m, c1));
  AddParent(c2, box);
  EXPECT_EQ(out,
            "s.m thinks that s.c1 is one of its parents.\n"
            "But s.c1 doesn't think that s.m is one of its children.\n"
            "s thinks that it is a parent of \n"  // c2 has no parent to be named by
            "but  doesn't have it in its parent list.\n");
}

// A top that is no instance is reported without a parent's name.
TEST_F(Check, ATopThatIsNoInstanceNamesNoParent) {
  EXPECT_EQ(Checked(nullptr, 5),
            "The instance to check is an incorrect data type.\n"
            "This is the most serious type of error.\n"
            "Please report this to " TRELMO_CONTACT "\n");
  Instance *sim = Keep(CreateSimulationInstance(Type("fresh"), Sym("bare")));
  EXPECT_EQ(Checked(sim, 5), Checked(nullptr, 5));  // a simulation without root
}

// Statistics of the shared pair of constant models: no cliques (0, 0 and
// an average of 1), no reals (the untouched minimum), no relations.
TEST_F(Check, StatisticsOfATreeWithoutCliques) {
  Instance *p = Keep(Make("pair"));
  Instance *left = Link(p, "left", FullConsts());
  StoreChildPtr(p, Slot(p, "right"), left);  // the parent is listed once
  EXPECT_EQ(Bytes(Stats(p)), Expected("stats_pair.expected"));
}

// One model without child slots: one model of our model record's size,
// one instance, no children.
TEST_F(Check, StatisticsOfOneModelWithoutSlots) {
  Instance *e = Keep(Make("empty"));
  std::string out = Stats(e);
  std::string bytes = std::to_string(sizeof(ModelInstance));
  std::string total = std::to_string(InstanceSize(e));
  EXPECT_EQ(Bytes(out), tlm_test::Fill(Expected("stats_empty.expected"), bytes));
  EXPECT_NE(out.find("TOTAL BYTES (neglecting shared internals): " + total + "\n"),
            std::string::npos);
}

// Statistics of a cell with a two-member clique, its relation head counted
// once, atoms, children, fundamentals and a universal constant; a
// simulation at the top counts its root.
TEST_F(Check, StatisticsOfACellWithACliqueAndARelation) {
  Instance *sim = Keep(CreateSimulationInstance(Type("cell"), Sym("s")));
  Instance *cell = MakeCell();
  LinkToParentByPos(sim, cell, 1);
  Instance *a = Child(cell, "a");
  Instance *b = Child(cell, "b");
  SetNextCliqueMember(a, b);
  SetNextCliqueMember(b, a);
  std::string out = Stats(sim);
  EXPECT_EQ(out, Stats(cell));
  SetNextCliqueMember(a, a);
  SetNextCliqueMember(b, b);
  EXPECT_EQ(Bytes(out), Expected("stats_cell.expected"));
}

// A part held by two models counts once, with one extra parent; the
// universal constant that every cell shares does not count as an instance
// with more than one parent.
TEST_F(Check, StatisticsCountSharedPartsOnce) {
  Instance *box = Keep(Make("box"));
  Instance *c1 = Link(box, "c1", MakeCell());
  Instance *c2 = Link(box, "c2", MakeCell());
  Link(box, "m", Make("mass"));
  DestroyInstance(Child(c2, "a"), c2);
  Link(c2, "a", Child(c1, "a"));
  std::string out = Stats(box);
  EXPECT_NE(out.find("Number of atoms: 12 ("), std::string::npos) << out;
  EXPECT_NE(out.find("Maximum number of parents: 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Instances with nP > 1: 1\nTotal extra parents: 1\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Number of relation heads: 2 ("), std::string::npos) << out;
}

// A fundamental child at the top (a qualified name can reach one) is
// checked and counted as what it is.
TEST_F(Check, AFundamentalAtTheTop) {
  Instance *x = Keep(Make("length"));
  Instance *fixed = Child(x, "fixed");
  EXPECT_EQ(Checked(fixed, 5), "");
  std::string out = Stats(fixed);
  EXPECT_NE(out.find("Number of atom children instances: 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("TOTAL INSTANCES: 1\n"), std::string::npos) << out;
}

// A token relation a = b + c*2: its terms and variables are counted
// through the relation code, and each real counts the relations that use
// it.
TEST_F(Check, StatisticsCountTheTermsAndVariablesOfTokenRelations) {
  using reltest::I;
  using reltest::kPlus;
  using reltest::kTimes;
  using reltest::V;
  Instance *cell = Keep(MakeCell());
  Instance *a = Child(cell, "a");
  Instance *b = Child(cell, "b");
  Instance *c = Child(cell, "c");
  reltest::GiveTokenRelation(Child(cell, "r1"), e_equal, {V(1)},
                             {V(2), V(3), I(2), kTimes, kPlus}, {a, b, c});
  std::string out = Stats(cell);
  // the relation goes before its variables
  DestroyInstance(Child(cell, "r1"), cell);
  EXPECT_NE(out.find("Number of complex reals: 3\n"
                     "Minimum number of relations per real: 1\n"
                     "Maximum number of relations per real: 1\n"
                     "Average number of relations per real: 1\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Total number of relation terms:    6\n"
                     "Total number of reals in relation: 3\n"),
            std::string::npos)
      << out;
}

}  // namespace
