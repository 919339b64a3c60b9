// Qualified names through the qlfdid command and the relative search, on
// simulations of a fixture model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "compiler/instance_query.h"
#include "compiler/instance_write.h"
#include "interface/qlfdid.h"
#include "tests/interface/interp_helpers.h"

namespace {

using interface_test::Answer;
using interface_test::Err;
using interface_test::Ok;

// The full name of an instance as the compiler writes it; "-" for NULL.
std::string NameOf(struct Instance *i) {
  // The dash cannot be mistaken for an instance whose written name is empty, which comes back as
  // an empty string.
  if (i == nullptr) return "-";
  // The written name is a heap string that belongs to the caller, so it is copied into the result
  // before being freed.
  char *s = WriteInstanceNameString(i, nullptr);
  std::string out = s != nullptr ? s : "";
  free(s);
  return out;
}

// Both simulations are built from the same model, so a name that resolves under one must be told
// apart from the other by its first step alone.
class QlfdidTest : public interface_test::SimulationTest {
 protected:
  // The base set-up has to run first because Load and MakeSim rely on it. A failed ASSERT here
  // ends the set-up early, and googletest then skips the test body.
  void SetUp() override {
    SimulationTest::SetUp();
    ASSERT_EQ(Load("sims.tlm"), "sims.tlm<0>");
    ASSERT_TRUE(MakeSim("flash", "flash"));
    ASSERT_TRUE(MakeSim("flash", "s"));
  }
};

TEST_F(QlfdidTest, CommandAnswersThePartsAndSetsTheSearchPair) {
  // An unmatched step must come back whole in the error, even at 300 characters. The %s%n row
  // likewise expects its text back literally, never treated as a format.
  const std::string long_step(300, 'q');
  const char *mismatch_m = "Mismatch in qlfdid (s.m[1].b) and simulation.\n";
  // Among the rows, 4294967296 is 2^32, which would wrap to 0 in 32 bits and wrongly find s.k[0].
  // The empty subscript and [x] do land on s.k[0], while the answer keeps them as typed.
  struct Case {
    std::string name;
    Answer want;
    std::string inst;     // g_search_inst afterwards, by name
    std::string printed;  // the message streams
  } cases[] = {
      {"s", Ok("s "), "s", ""},
      {"flash.feed.stream['water'].T[3]", Ok("flash feed stream ['water'] T [3] "),
       "flash.feed.stream['water'].T[3]", ""},
      {"s.m.", Ok("s m "), "s.m", ""},
      {"s.x['a.b']", Ok("s x ['a.b'] "), "s.x['a.b']", ""},
      {"s.x[a.b]", Err("Orphaned a"), "-", ""},
      {"s.x['x y']", Ok("s x {['x y']} "), "s.x['x y']", ""},
      {"s.k[0]", Ok("s k [0] "), "s.k[0]", ""},
      {"s.k[]", Ok("s k [] "), "s.k[0]", ""},
      {"s.k[x]", Ok("s k [x] "), "s.k[0]", ""},
      {"s.k[4294967296]", Err("Orphaned 4294967296"), "-", ""},
      {"s.u[2].T[1]", Ok("s u [2] T [1] "), "s.u[2].T[1]", ""},
      {"s.m[1].b", Ok("s m b "), "s.m.b", mismatch_m},
      {"s.m[1]", Err("Orphaned 1"), "-", "Mismatch in qlfdid (s.m[1]) and simulation.\n"},
      {"nosuch.m", Err("Orphaned nosuch"), "-", ""},
      {"s.nosuch", Err("Orphaned nosuch"), "-", ""},
      {"s.u[7]", Err("Orphaned 7"), "-", ""},
      {"s.x['steam']", Err("Orphaned steam"), "-", ""},
      {"s.m.b.c", Err("Orphaned c"), "-", ""},
      {"", Err("Orphaned "), "-", ""},
      {"''", Err("Orphaned "), "-", ""},
      {"]x", Err("Orphaned x"), "-", "Mismatch in qlfdid (]x) and simulation.\n"},
      {"[1]", Err("Orphaned "), "-", ""},
      {"s." + long_step, Err("Orphaned " + long_step), "-", ""},
      {"%s%n.x", Err("Orphaned %s%n"), "-", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string printed;
    // Braces around the name stop Tcl from running the square brackets as a command substitution.
    EXPECT_EQ(RunQuiet("qlfdid {" + c.name + "}", &printed), c.want);
    EXPECT_EQ(NameOf(g_search_inst), c.inst);
    // This holds for failures too: both pointers must then be NULL, so no stale instance is left
    // for a later relative search.
    EXPECT_EQ(g_search_inst_saved, g_search_inst);
    EXPECT_EQ(printed, c.printed);
  }
  // The answer is a proper Tcl list, so a subscript containing a blank counts as one element and
  // loses its protecting braces when fetched.
  EXPECT_EQ(Run("llength [qlfdid {s.x['x y']}]"), Ok("3"));
  EXPECT_EQ(Run("lindex [qlfdid {s.x['x y']}] 2"), Ok("['x y']"));
  EXPECT_EQ(Run("qlfdid"), Err("wrong # args : Usage is qlfdid \"name\""));
  EXPECT_EQ(Run("qlfdid s t"), Err("wrong # args : Usage is qlfdid \"name\""));
}

// A relative search reads g_search_inst_saved but writes only g_search_inst. With nothing saved it
// falls back to an absolute search, so s.u[2] is still found while a bare [2] is not.
TEST_F(QlfdidTest, RelativeSearchStartsAtTheSavedInstance) {
  struct Case {
    const char *saved;  // qlfdid run first; NULL leaves no saved instance
    const char *name;
    int want;
    std::string inst;
    std::string printed;
  } cases[] = {
      {"s.m", "b", 0, "s.m.b", ""},
      {"s.m", "T[2]", 0, "s.m.T[2]", ""},
      {"s.m", "", 0, "s.m", ""},
      {"s.u", "[2]", 0, "s.u[2]", ""},
      {"s.u", "[2].b", 0, "s.u[2].b", ""},
      {"s.x", "['a.b']", 0, "s.x['a.b']", ""},
      {"s.m", "[2]", 1, "-", "Mismatch in values file ([2]) and simulation.\n"},
      {"s.u", "]2", 1, "-", "Mismatch in values file (]2) and simulation.\n"},
      {"s.m", "nosuch", 1, "-", ""},
      {nullptr, "[2]", 1, "-", ""},
      {nullptr, "s.u[2]", 0, "s.u[2]", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.saved != nullptr ? c.saved : "(none)") + " " + c.name);
    if (c.saved != nullptr) {
      ASSERT_EQ(Run(std::string("qlfdid {") + c.saved + "}").code, TCL_OK);
    } else {
      g_search_inst_saved = nullptr;
    }
    struct Instance *saved = g_search_inst_saved;
    // Neither result the search is expected to give is -1, so a call that never ran would show up.
    int got = -1;
    std::string printed = Quiet([&] { got = Tlm_QlfdidSearch(c.name, 1); });
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(NameOf(g_search_inst), c.inst);
    EXPECT_EQ(g_search_inst_saved, saved);
    EXPECT_EQ(printed, c.printed);
  }
  // Any flag but 1 searches absolutely.
  ASSERT_EQ(Run("qlfdid s.u").code, TCL_OK);
  // The saved instance is s.u, from which [2] would be found relatively; failing here proves the
  // flag was obeyed.
  EXPECT_EQ(Tlm_QlfdidSearch("[2]", 0), 1);
  EXPECT_EQ(Tlm_QlfdidSearch("s.u[2]", 2), 0);
  // The previous call left g_search_inst on s.u[2], so the NULL check below shows that a NULL name
  // clears it.
  EXPECT_EQ(Tlm_QlfdidSearch(nullptr, 1), 1);
  EXPECT_EQ(g_search_inst, nullptr);
}

TEST_F(QlfdidTest, ParseAndCheckAgreeWithTheCommand) {
  std::string piece;
  gl_list_t parts = Tlm_QlfdidParse("s.u[3].b", &piece);
  ASSERT_NE(parts, nullptr);
  ASSERT_EQ(gl_length(parts), 4u);
  const char *want[] = {"s", "u", "[3]", "b"};
  // gl_list positions count from 1, hence the i - 1 into the C array.
  for (unsigned long i = 1; i <= 4; i++) {
    auto *part = static_cast<struct QlfdidPart *>(gl_fetch(parts, i));
    EXPECT_STREQ(QlfdidPartName(part), want[i - 1]);
  }
  EXPECT_EQ(QlfdidPartInstance(static_cast<struct QlfdidPart *>(gl_fetch(parts, 4))),
            g_search_inst);
  EXPECT_EQ(NameOf(g_search_inst), "s.u[3].b");
  // The parts are released only after the last of them has been read; the instances they point to
  // belong to the simulation.
  QlfdidPartListDestroy(parts);
  // On failure no list is returned, and the second argument receives the step that did not match.
  EXPECT_EQ(Tlm_QlfdidParse("s.u[3].c", &piece), nullptr);
  EXPECT_EQ(piece, "c");
  EXPECT_EQ(Tlm_QlfdidParse(nullptr, &piece), nullptr);
  EXPECT_EQ(Tlm_QlfdidCheck("flash.x['water']"), 0);
  EXPECT_EQ(NameOf(g_search_inst), "flash.x['water']");
  EXPECT_EQ(Tlm_QlfdidCheck("flash.y"), 1);
  EXPECT_EQ(g_search_inst, nullptr);
  QlfdidPartListDestroy(nullptr);
  QlfdidPartDestroy(nullptr);
}

// Names are passed through AddSymbol because the look-ups compare symbol pointers rather than
// text. A missing simulation gives NULL, and uniqueness is 1 only while the name is untaken.
TEST_F(QlfdidTest, SimulationLookUpsCompareInternedNames) {
  struct Instance *sim = Tlm_FindSimulation(AddSymbol("s"));
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(Tlm_FindSimulationRoot(AddSymbol("s")), GetSimulationRoot(sim));
  EXPECT_EQ(Tlm_FindSimulationName(GetSimulationRoot(sim)), AddSymbol("s"));
  EXPECT_EQ(Tlm_FindSimulationName(nullptr), nullptr);
  EXPECT_EQ(Tlm_FindSimulation(AddSymbol("t")), nullptr);
  EXPECT_EQ(Tlm_FindSimulationRoot(AddSymbol("t")), nullptr);
  EXPECT_EQ(Tlm_SimNameIsUnique(AddSymbol("s")), 0);
  EXPECT_EQ(Tlm_SimNameIsUnique(AddSymbol("t")), 1);
  // Only the sign of the comparison matters: flash sorts before s.
  EXPECT_LT(Tlm_SimCmpNames(Tlm_FindSimulation(AddSymbol("flash")), sim), 0);
  EXPECT_EQ(Tlm_SimCmpNames(sim, sim), 0);
}

// A length of zero or less is replaced by 40 with a message, and the caller still gets an empty
// string that it must free.
TEST(QlfdidStringTest, InitStringMendsABadLength) {
  struct Case {
    int length;
    std::string printed;
  } cases[] = {{10, ""},
               {0, "Setting length to 40 due to invalid length given\n"},
               {-3, "Setting length to 40 due to invalid length given\n"}};
  for (const Case &c : cases) {
    char *s = nullptr;
    EXPECT_EQ(tlm_test::CaptureMessages([&] { s = Tlm_MakeInitString(c.length); }),
              c.printed);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    free(s);
  }
  char buf[] = "text";
  Tlm_ResetString(buf);
  EXPECT_STREQ(buf, "");
  Tlm_ResetString(nullptr);
}

}  // namespace
