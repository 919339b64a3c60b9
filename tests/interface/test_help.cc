// The help registry and the help command, driven through a real
// interpreter with a small registry of our own.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interface/commands.h"
#include "interface/help.h"
#include "tests/interface/interp_helpers.h"
#include "tests/support/start_up.h"
#include "tests/support/streams.h"

namespace {

using interface_test::Answer;
using interface_test::Err;
using interface_test::Ok;

// A small set of commands is registered in a new Tcl interpreter and help registry, and what the
// help command and the lookup functions answer is compared with exact texts. Echo is the body of
// the test commands: it lets Tlm_HelpCheck deal with a help switch first and answers "echo" only
// when there was none. Registration through Tlm_AddCommand feeds both the interpreter and the
// registry, so a script can call a command and ask for its help. The last tests call
// HelpBuildString directly and need neither.
int Echo(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (Tlm_HelpCheck(nullptr, interp, argc, argv)) return TCL_OK;
  Tcl_SetResult(interp, (char *)"echo", TCL_STATIC);
  return TCL_OK;
}

// The null pointer ends the variable argument list. The joined text is a new heap string that
// belongs to the caller.
char *DemoLong() { return HelpBuildString("long ", "text", (char *)nullptr); }

// Each test gets its own interpreter and registry, so commands added or moved by one test don't
// show up in the lists another test expects.
class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    interp_ = Tcl_CreateInterp();
    // The registry is set up before the first Tlm_AddCommand, since each registration also adds a
    // help record.
    Tlm_HelpInit();
    // The help command comes from the program's own table, so its real texts are tested. It must
    // be the first row; the assertion stops the test if the table is reordered.
    const Tlm_CommandRow &h = g_command_table[0];
    ASSERT_STREQ(h.name, "help");
    Tlm_AddCommand(interp_, h.name, h.proc, nullptr, nullptr, h.group, h.usage,
                   h.shorthelp, h.longhelp);
    // Only demo gets an explanation. The groups other and system come into being through the
    // commands registered in them and so answer with "Explanation: none given yet."
    ASSERT_EQ(Tlm_HelpDefineGroup("demo", "Explanation: commands of the tests"), 0);
    Tlm_AddCommand(interp_, "b_cmd", Echo, nullptr, nullptr, "demo", "b_cmd x", "does b",
                   DemoLong);
    Tlm_AddCommand(interp_, "a_cmd", Echo, nullptr, nullptr, "demo", nullptr, "does a",
                   nullptr);
    // The capital B shows the sort order: lists are ordered by character code, so B comes before
    // a_cmd.
    Tlm_AddCommand(interp_, "B", Echo, nullptr, nullptr, "demo", "B", nullptr, nullptr);
    // With usage, short and long text all null, bare is still listed in its group and under all,
    // but help bare calls it undocumented.
    Tlm_AddCommand(interp_, "bare", Echo, nullptr, nullptr, "other", nullptr, nullptr,
                   nullptr);
  }
  void TearDown() override {
    Tlm_HelpDestroy();
    Tcl_DeleteInterp(interp_);
  }
  Answer Run(const std::string &s) { return interface_test::Eval(interp_, s); }
  // Tlm_HelpCmdLongHelp returns a heap string, so it is copied and freed here.
  std::string HelpLong() {
    char *t = Tlm_HelpCmdLongHelp();
    std::string s = t;
    free(t);
    return s;
  }
  Tcl_Interp *interp_ = nullptr;
};

// Switches are matched by how they begin: -help and -hidden act like -h, while -H asks for the
// long text and -x reaches the command itself. A text that was not given shows as an empty field,
// as in "Usage: " for a_cmd, as long as the command has at least one text.
TEST_F(HelpTest, AnswersEachFormOfTheHelpCommand) {
  const std::string lh = HelpLong();
  const std::string usage = "help [commandname] OR help help";
  const std::string shorth =
      "returns information on C functions TRELMO defines as Tcl commands";
  struct Case {
    const char *script;
    Answer want;
  } cases[] = {
      {"help", Ok(lh)},
      {"help -h", Ok("help:\n" + shorth + "\n" + usage)},
      {"help -help", Ok("help:\n" + shorth + "\n" + usage)},
      {"help -H", Ok("help:\n" + lh)},
      {"help help", Ok("Usage: " + usage + "\nSummary: " + shorth + "\nDetails:\n" + lh)},
      {"help demo", Ok("{Explanation: commands of the tests} B a_cmd b_cmd")},
      {"help other", Ok("{Explanation: none given yet.} bare")},
      {"help b_cmd", Ok("Usage: b_cmd x\nSummary: does b\nDetails:\nlong text")},
      {"help a_cmd", Ok("Usage: \nSummary: does a\nDetails:\n")},
      {"help bare", Err("Unknown or undocumented command: bare")},
      {"help bwritevalues", Err("Unknown or undocumented command: bwritevalues")},
      {"help all", Ok("B a_cmd b_cmd bare help")},
      {"help groups", Ok("demo other system")},
      {"help commands",
       Ok(" {GROUP demo:} B a_cmd b_cmd {GROUP other:} bare {GROUP system:} help")},
      {"help a b", Err("Too many arguments to help. Try help -h")},
      {"b_cmd -h", Ok("b_cmd:\ndoes b\nb_cmd x")},
      {"b_cmd -H", Ok("b_cmd:\nlong text")},
      {"b_cmd -hidden", Ok("b_cmd:\ndoes b\nb_cmd x")},
      {"bare -h", Ok("bare:\n\n")},
      {"b_cmd -x", Ok("echo")},
  };
  for (const Case &c : cases) EXPECT_EQ(Run(c.script), c.want) << c.script;
  // The answer must be a well-formed Tcl list: three group headings, each a single braced element,
  // plus five command names make 8.
  EXPECT_EQ(Run("llength [help commands]"), Ok("8"));
}

// The word after help is looked up as a group first. The group grp hides the command grp, and once
// a group is named all, help all shows that group instead of every command.
TEST_F(HelpTest, AGroupNameWinsOverACommandAndOverTheKeywords) {
  Tlm_AddCommand(interp_, "grp", Echo, nullptr, nullptr, "grp", "u", "s", nullptr);
  Tlm_AddCommand(interp_, "x1", Echo, nullptr, nullptr, "all", nullptr, "s", nullptr);
  EXPECT_EQ(Run("help grp"), Ok("{Explanation: none given yet.} grp"));
  EXPECT_EQ(Run("help all"), Ok("{Explanation: none given yet.} x1"));
}

// A second registration replaces the whole record instead of merging with it. The null short text
// wipes out "does a", the command leaves demo for other, and it appears just once under all.
TEST_F(HelpTest, ASecondRegistrationMovesTheCommandToItsNewGroup) {
  Tlm_AddCommand(interp_, "a_cmd", Echo, nullptr, nullptr, "other", "new usage", nullptr,
                 nullptr);
  EXPECT_EQ(Run("help demo"), Ok("{Explanation: commands of the tests} B b_cmd"));
  EXPECT_EQ(Run("help other"), Ok("{Explanation: none given yet.} a_cmd bare"));
  EXPECT_EQ(Run("help a_cmd"), Ok("Usage: new usage\nSummary: \nDetails:\n"));
  EXPECT_EQ(Run("help all"), Ok("B a_cmd b_cmd bare help"));
}

// An explanation must start with the eleven letters of "Explanation"; "Explanatio!" is long enough
// but fails on the last one. The colon is not required, as "Explanation!" is accepted.
TEST_F(HelpTest, DefineGroupRefusesBadExplanationsAndReplacesOldOnes) {
  struct Case {
    const char *explanation;
    int want;
  } cases[] = {
      {nullptr, 1},
      {"Explanatio", 1},
      {"Explanatio!", 1},
      {"Short", 1},
      {"Not an Explanation at all", 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Tlm_HelpDefineGroup("demo", c.explanation), c.want)
        << (c.explanation ? c.explanation : "NULL");
    // A refusal must not create the group either, so fresh is still missing from the list of
    // groups after the loop.
    EXPECT_EQ(Tlm_HelpDefineGroup("fresh", c.explanation), c.want);
  }
  EXPECT_EQ(Run("help demo"), Ok("{Explanation: commands of the tests} B a_cmd b_cmd"));
  EXPECT_EQ(Run("help groups"), Ok("demo other system"));
  EXPECT_EQ(Tlm_HelpDefineGroup("demo", "Explanation: replaced"), 0);
  EXPECT_EQ(Run("help demo"), Ok("{Explanation: replaced} B a_cmd b_cmd"));
  EXPECT_EQ(Tlm_HelpDefineGroup("fresh", "Explanation!"), 0);
  // The group has no commands, so the list holds only the explanation, which has no space and
  // therefore no braces.
  EXPECT_EQ(Run("help fresh"), Ok("Explanation!"));
}

// Each lookup returns the text and also appends it to the interpreter's result without a
// separator, hence the reset at the start. Lookups that find nothing return null and append
// nothing.
TEST_F(HelpTest, TextLookupsAppendAndReturnTheRegisteredText) {
  Tcl_ResetResult(interp_);
  EXPECT_STREQ(Tlm_HelpUsage(interp_, "b_cmd"), "b_cmd x");
  EXPECT_STREQ(Tlm_HelpShort(interp_, "b_cmd"), "does b");
  EXPECT_STREQ(Tlm_HelpLong(interp_, "b_cmd"), "long text");
  EXPECT_EQ(Tlm_HelpUsage(interp_, "a_cmd"), nullptr);
  EXPECT_EQ(Tlm_HelpLong(interp_, "nosuch"), nullptr);
  EXPECT_STREQ(Tcl_GetStringResult(interp_), "b_cmd xdoes blong text");
}

// A command whose name the registrant frees when Tcl deletes it: the help
// record keeps its own copy.
void FreeName(ClientData cdata) { free(cdata); }

TEST_F(HelpTest, ADeletedCommandWithAHeapNameStaysListed) {
  char *name = strdup("slvmon7");
  // The same pointer serves as the command's name and as its client data. Renaming the command to
  // {} deletes it, Tcl then calls FreeName, and name must not be read from there on.
  Tlm_AddCommand(interp_, name, Echo, name, FreeName, "solver-monitor", "slvmon7 destroy",
                 nullptr, nullptr);
  EXPECT_EQ(Run("slvmon7"), Ok("echo"));
  EXPECT_EQ(Run("rename slvmon7 {}"), Ok(""));
  EXPECT_EQ(Run("info commands slvmon7"), Ok(""));
  EXPECT_EQ(Run("help all"), Ok("B a_cmd b_cmd bare help slvmon7"));
  EXPECT_EQ(Run("help solver-monitor"), Ok("{Explanation: none given yet.} slvmon7"));
  EXPECT_EQ(Run("help slvmon7"), Ok("Usage: slvmon7 destroy\nSummary: \nDetails:\n"));
}

// Pieces beyond the hundredth are ignored without failing the call: of "0," to "149,", the result
// ends with "99,".
TEST(HelpBuildStringTest, JoinsTheFirstHundredTexts) {
  std::vector<std::string> texts;
  for (int i = 0; i < 150; i++) texts.push_back(std::to_string(i) + ",");
  std::string want;
  for (int i = 0; i < 100; i++) want += texts[static_cast<size_t>(i)];
  const char *p[151];
  for (int i = 0; i < 150; i++) p[i] = texts[static_cast<size_t>(i)].c_str();
  p[150] = nullptr;
  // 150 texts handed over as separate arguments.
#define P10(b)                                                                          \
  p[b], p[b + 1], p[b + 2], p[b + 3], p[b + 4], p[b + 5], p[b + 6], p[b + 7], p[b + 8], \
      p[b + 9]
  // Each P10 expands to ten arguments, so fifteen of them pass all 150 texts in one call.
  char *s = HelpBuildString(P10(0), P10(10), P10(20), P10(30), P10(40), P10(50), P10(60),
                            P10(70), P10(80), P10(90), P10(100), P10(110), P10(120),
                            P10(130), P10(140), (char *)nullptr);
#undef P10
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s), want);
  free(s);
}

TEST(HelpBuildStringTest, AnEmptyPieceGivesNullAndAMessage) {
  // The non-null start value proves that the null comes from HelpBuildString and not from the
  // initialisation.
  char *s = reinterpret_cast<char *>(1);
  // An empty piece makes the whole call fail. The message quotes the piece before it, "second", to
  // help find the place, and "third" plays no part.
  std::string err = tlm_test::CaptureMessages(
      [&] { s = HelpBuildString("first", "second", "", "third", (char *)nullptr); });
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(err,
            "Empty string passed to HelpBuildString.\n\nPrevious string was:\nsecond\n"
            "Expect core.\n");
}

// The length limit only warns: 509 characters bring a message with the length and the text, yet
// the piece is joined as usual.
TEST(HelpBuildStringTest, ALongPieceIsReportedAndUsed) {
  std::string long_piece(509, 'x');
  char *s = nullptr;
  std::string err = tlm_test::CaptureMessages(
      [&] { s = HelpBuildString("a", long_piece.c_str(), (char *)nullptr); });
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s), "a" + long_piece);
  free(s);
  EXPECT_EQ(err, "String 509 long passed to HelpBuildString.\n>>" + long_piece +
                     "\n<<This is non-portable\n");
  // One character less, 508, is the longest piece that passes without a message.
  std::string shorter(508, 'y');
  err = tlm_test::CaptureMessages(
      [&] { s = HelpBuildString("a", shorter.c_str(), (char *)nullptr); });
  EXPECT_EQ(err, "");
  free(s);
}

}  // namespace
