// The browser's child lists, byte for byte, and the dimension and set
// texts they are made of.
#include <gtest/gtest.h>

#include <string>

#include "compiler/childlist.h"
#include "compiler/dimen.h"
#include "compiler/instance_query.h"
#include "compiler/setinst.h"
#include "compiler/statement.h"
#include "compiler/typedesc.h"
#include "interface/browser_children.h"
#include "tests/interface/browser_fixture.h"
#include "tests/support/text.h"

namespace {

using interface_test::Err;
using interface_test::Ok;

// Checks brow_child_list on the instance tree of the simulation s, then the text writers behind
// it. Most checks set g_curinst, run a script through RunQuiet and compare the answer with a
// literal or a file of expected texts; the last two tests call the C++ writers directly. SetUp
// needs the base fixture's tree in place, because it works on the loaded types and on the type of
// s. The display mode is shared state that lasts from one command to the next.
class BrowserChildrenTest : public interface_test::BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    // The atom's child secret and the type shy are not shown; the alias
    // al2 can never be made. The model's f, the argument of its part t,
    // is a passed child.
    ASSERT_EQ(RunQuiet("libr_hide_type gauge secret"), Ok(""));
    ASSERT_EQ(RunQuiet("libr_hide_type shy"), Ok(""));
    // The name al2 gives a position in the child list of the type of s, and the position gives the
    // statement. The mark therefore sits on the type's statement, not on the instance.
    struct ChildList *cl = GetChildList(InstanceTypeDesc(At("s")));
    MarkStatContext(ChildListStatement(cl, ChildListPos(cl, AddSymbol("al2"))),
                    STAT_WRONG);
  }
};

TEST_F(BrowserChildrenTest, ListsMatchTheirExpectedTexts) {
  // The rows depend on their order. A script without TYPE or VALUE takes over the mode of an
  // earlier one: the s.ia row lists values because the s.sa row just above asked for VALUE.
  struct Case {
    const char *title;
    const char *cur;  // "" leaves g_curinst as it is
    const char *script;
  } cases[] = {
      {"atom, types", "s.x", "brow_child_list current all TYPE"},
      {"atom, values", "s.x", "brow_child_list current all VALUE"},
      {"atom, the first child", "s.x", "brow_child_list current 1"},
      {"atom, a hidden child by number", "s.x", "brow_child_list current 3"},
      {"atom, a number above the count", "s.x", "brow_child_list current 9"},
      {"atom, types by number", "s.x", "brow_child_list current 9 TYPE"},
      {"relation, values", "s.r1", "brow_child_list current all VALUE"},
      {"model, types", "s", "brow_child_list current all TYPE"},
      {"model, types with atoms and passed", "s",
       "brow_child_list current all TYPE ATOMS PASSED"},
      {"model, values with atoms", "s", "brow_child_list current all VALUE ATOMS"},
      {"model with a parameter", "s.t", "brow_child_list current all ATOMS"},
      {"model, by number", "s.t", "brow_child_list current 1"},
      {"model, a number above the count", "s.t", "brow_child_list current 5"},
      {"array of models", "s.a", "brow_child_list current all TYPE"},
      {"array of atoms, values", "s.sa", "brow_child_list current all VALUE"},
      {"array of atoms, the mode kept", "s.ia", "brow_child_list current all"},
      {"a shown part of a hidden type", "s.hid", "brow_child_list current all ATOMS"},
      {"WHEN", "s.sw", "brow_child_list current all"},
      {"constant", "s.rc", "brow_child_list current all"},
  };
  std::string got;
  for (const auto &c : cases) {
    if (c.cur[0] != '\0') g_curinst = At(c.cur);
    interface_test::Answer a = RunQuiet(c.script);
    // Each row adds a heading and an answer, so the expected file must hold the same titles and
    // scripts in the same order.
    got += std::string("== ") + c.title + ": " + c.script + "\n";
    got += (a.code == TCL_OK ? "" : "ERROR ") + a.result + "\n";
  }
  std::string want;
  ASSERT_TRUE(tlm_test::ReadWholeFile(
      TLM_INTERFACE_MODELS "/../expected/child_lists.expected", &want));
  EXPECT_EQ(got, want);
}

TEST_F(BrowserChildrenTest, ArgumentsAndSpecialInstances) {
  g_curinst = At("s.x");
  // Numbers count from one: 0 is refused just as x is, and 2 gives lower_bound, the second child
  // of s.x.
  struct Case {
    const char *script;
    interface_test::Answer want;
  } cases[] = {
      {"brow_child_list current",
       Err("Usage : <current,search> <all,N> [\"TYPE\",\"VALUE\"] "
           "[\"ATOMS\"] [\"PASSED\"]")},
      {"brow_child_list current all TYPE ATOMS PASSED x",
       Err("Usage : <current,search> <all,N> [\"TYPE\",\"VALUE\"] [\"ATOMS\"] "
           "[\"PASSED\"]")},
      {"brow_child_list other all",
       Err("Invalid args : should be \"current\" or \"search\" ")},
      {"brow_child_list current 0",
       Err("Invalid args : should be \"all\" or an integer")},
      {"brow_child_list current x",
       Err("Invalid args : should be \"all\" or an integer")},
      {"brow_child_list search all", Ok("")},
      {"brow_child_list current 2 TYPE", Ok("{lower_bound  IS_A real } ")},
      {"brow_child_list -h",
       Ok("brow_child_list:\nreturns formatted info for the Browser\n<current,search> "
          "<all,N> [\"TYPE\",\"VALUE\"] [\"ATOMS\"] [\"PASSED\"]")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(RunQuiet(c.script), c.want);
  }
  // This is the simulation instance itself, not the model that At gives for s. The command has no
  // listing for it and says so in an answer whose code is still TCL_OK.
  g_curinst = Tlm_FindSimulation(AddSymbol("s"));
  EXPECT_EQ(RunQuiet("brow_child_list current all"),
            Ok("Unrecognized type in BrowWriteInstance"));
  // A symbol subscript holding a brace is still one element.
  g_curinst = At("s.odd");
  // llength and lindex parse the answer as a Tcl list, which goes wrong if the lone brace in a{b
  // is not quoted.
  EXPECT_EQ(RunQuiet("llength [brow_child_list current all VALUE]"), Ok("1"));
  EXPECT_EQ(RunQuiet("lindex [brow_child_list current all VALUE] 0"),
            Ok("['a{b'] = 2 kilogram"));
  // The display mode and the number are start values again after the test.
  EXPECT_EQ(g_brow_show_value, 1);
  Tlm_CommandStateDestroy();
  EXPECT_EQ(g_brow_show_value, 0);
  EXPECT_EQ(g_brow_child_limit, 0);
}

// NULL and s.rho give the same 1, so the return value alone does not tell a missing instance from
// one with nothing to list.
TEST_F(BrowserChildrenTest, AtomChildrenOfNothing) {
  EXPECT_EQ(BrowWriteAtomChildren(interp_, nullptr), 1);
  EXPECT_EQ(BrowWriteAtomChildren(interp_, At("s.rho")), 1);
  EXPECT_EQ(BrowWriteAtomChildren(interp_, At("s.x")), 0);
}

// Clears first, so a base that exps does not name has exponent zero and an empty list gives a
// dimensionless value. Each pair is a base and a fraction: {D_LENGTH, {-3, 1}} is length to the
// power -3.
Dimensions Dims(std::initializer_list<std::pair<int, Fraction>> exps) {
  Dimensions d;
  ClearDimensions(&d);
  for (const auto &e : exps) SetDimFraction(&d, e.first, e.second);
  return d;
}

TEST_F(BrowserChildrenTest, DimensionAndSetTexts) {
  Dimensions wild;
  ClearDimensions(&wild);
  SetWild(&wild);
  // BrowWriteDimensions appends, so the label must survive in front, and a dimensionless value
  // adds nothing to it. A whole exponent is written plainly, {-3, 1} as L^-3, and a fraction in
  // parentheses, {1, 2} as L^(1/2).
  struct DimCase {
    const char *label;
    Dimensions d;
    const char *want;
  } dims[] = {
      {"", wild, "*"},
      {"", Dims({}), ""},
      {"label ", Dims({}), ""},
      {"", Dims({{D_MASS, {1, 1}}, {D_LENGTH, {-3, 1}}}), "M^1*L^-3"},
      {"", Dims({{D_LENGTH, {1, 2}}}), "L^(1/2)"},
      {"dims: ", Dims({{D_TIME, {-2, 1}}, {D_SOLID_ANGLE, {3, 1}}}), "dims: T^-2*S^3"},
  };
  for (const DimCase &c : dims) {
    SCOPED_TRACE(c.want);
    std::string buf = c.label;
    BrowWriteDimensions(&buf, &c.d);
    EXPECT_EQ(buf, c.want);
  }
  // The long row pins where the text is cut: of 25 numbers it keeps the first 21, breaks off
  // between whole numbers and still closes the bracket after the dots.
  struct SetCase {
    std::vector<long> ints;
    std::vector<const char *> syms;
    const char *want;
  } sets[] = {
      {{}, {}, "[]"},
      {{1, 2, 3}, {}, "[1,2,3]"},
      {{}, {"a", "b"}, "['a','b']"},
      {{1000000,  2000000,  3000000,  4000000,  5000000,  6000000,  7000000,
        8000000,  9000000,  10000000, 11000000, 12000000, 13000000, 14000000,
        15000000, 16000000, 17000000, 18000000, 19000000, 20000000, 21000000,
        22000000, 23000000, 24000000, 25000000},
       {},
       "[1000000,2000000,3000000,4000000,5000000,6000000,7000000,8000000,9000000,"
       "10000000,"
       "11000000,12000000,13000000,14000000,15000000,16000000,17000000,18000000,19000000,"
       "20000000,21000000...]"},
  };
  for (const SetCase &c : sets) {
    SCOPED_TRACE(c.want);
    struct SetInstValue *set = CreateEmptySet();
    for (long v : c.ints) InsertInteger(set, v);
    for (const char *s : c.syms) InsertString(set, AddSymbol(s));
    std::string buf;
    EXPECT_EQ(BrowWriteSet(&buf, set), 0);
    EXPECT_EQ(buf, c.want);
    DestroySet(set);
  }
  // No set at all must read like an empty one, with the same return value.
  std::string none;
  EXPECT_EQ(BrowWriteSet(&none, nullptr), 0);
  EXPECT_EQ(none, "[]");
}

}  // namespace
