// The diagnostic table of type definitions and its writers: levels and
// messages, the threshold g_parser_warnings, and the exact text of each
// writer printed and suppressed.
#include "compiler/typelint.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "compiler/statio.h"
#include "statement_helpers.h"

namespace {

using stat_test::Capture;
using stat_test::E;
using stat_test::N;
using stat_test::S;

// Suppression depends on the global g_parser_warnings, which two of these tests raise as far as 5.
// Resetting it here means a raised threshold cannot silence the messages that the next test
// expects.
class TypeLint : public ::testing::Test {
 protected:
  // gtest calls this after a failed assertion too, so a test that stops early still leaves the
  // threshold at 0.
  void TearDown() override { g_parser_warnings = 0; }
};

TEST_F(TypeLint, TableLevelsAndMessages) {
  // operator[] creates a key only for a level that occurs, so the comparison also proves which
  // levels have no code. Level 4 is missing from the expected map, and a single code given that
  // level would add a key and fail the test.
  std::map<int, int> per_level;
  // The expected counts add up to 1 + 2 + 7 + 38 + 1 = 49, so the codes run from 0 to 48. That
  // makes 49, used below, the first code past the end. A new code changes both the count of its
  // level and that boundary.
  for (int code = 0; code < DEF_CODE_COUNT; code++) per_level[TypeLintLevel(code)]++;
  // Only "No error" has level 0 and only the unknown error level 5; the
  // style codes are the := remark and the miscellaneous style.
  EXPECT_EQ(per_level, (std::map<int, int>{{0, 1}, {1, 2}, {2, 7}, {3, 38}, {5, 1}}));
  EXPECT_EQ(TypeLintLevel(DEF_ASGN_IN_BODY), 1);
  EXPECT_EQ(TypeLintLevel(DEF_MISC_STYLE), 1);
  EXPECT_EQ(TypeLintLevel(DEF_MISC_WARNING), 2);
  EXPECT_EQ(TypeLintLevel(DEF_MISC_ERROR), 3);
  EXPECT_STREQ(TypeLintText(DEF_OKAY), "No error");
  EXPECT_STREQ(TypeLintText(DEF_NAME_DUPLICATE),
               "Name of a part has been reused (failure)");
  EXPECT_STREQ(TypeLintText(DEF_RELATION_OPERATORS),
               "Illegal relation -- too many relational operators (<,>,=,<=,>=,<>)");
  EXPECT_STREQ(TypeLintText(DEF_FOR_NOT_EXPECT),
               "Illegal FOR used in parameter definitions must be FOR/EXPECT");
  EXPECT_STREQ(TypeLintText(DEF_UNKNOWN_ERROR), "Unknown error encountered in statement");
  // A code outside the table is the unknown error.
  EXPECT_STREQ(TypeLintText(49), TypeLintText(DEF_UNKNOWN_ERROR));
  // A negative code takes the same fallback as one past the end, so the lookup has to check both
  // bounds.
  EXPECT_STREQ(TypeLintText(-1), TypeLintText(DEF_UNKNOWN_ERROR));
  // The level lookup falls back as the text does: code 1000 gets 5, the level of the unknown
  // error.
  EXPECT_EQ(TypeLintLevel(1000), 5);
}

TEST_F(TypeLint, ErrorAtStatementFollowsTheThreshold) {
  Statement *asgn = NewAssignmentStatement(N("x"), E("1"));
  // The text holds two = operators, which suits the message about too many of them. For this
  // statement the writer prints "(details suppressed)" where the assignment is printed in full.
  Statement *rel = stat_test::Rel(nullptr, "a b = c =");
  const std::string style =
      "Tlm-Style:    Line 1: \n"
      "  := used outside METHOD makes models hard to debug or reuse\n"
      "  x := 1;\n";
  const std::string error =
      "Tlm-Error:    Line 1: \n"
      "  Illegal relation -- too many relational operators (<,>,=,<=,>=,<>)\n"
      "  (details suppressed);\n";
  const std::string bug =
      "Tlm-WSEM-bug: Line 1: \n"
      "  Unknown error encountered in statement\n"
      "  x := 1;\n";
  struct Case {
    int threshold;
    const std::string style, error, bug;
  };
  // The three messages have levels 1, 3 and 5, and each prints while its level is at least the
  // threshold. At threshold 4 the style (1) and the error (3) are empty and only the bug text (5)
  // is left. Thresholds 0 and 1 give the same result because no message here has a level below 1.
  const Case cases[] = {{0, style, error, bug}, {1, style, error, bug},
                        {2, "", error, bug},    {3, "", error, bug},
                        {4, "", "", bug},       {5, "", "", bug}};
  for (const Case &c : cases) {
    g_parser_warnings = c.threshold;
    // The value -1 is not a code used here, so the checks on r pass only if the writer's result
    // was stored.
    int r = -1;
    EXPECT_EQ(Capture([&](FILE *f) { r = TypeLintError(f, asgn, DEF_ASGN_IN_BODY); }),
              c.style)
        << c.threshold;
    // The writer returns the code it was given whether or not it printed. At threshold 2 the
    // captured text is empty and r is still DEF_ASGN_IN_BODY, so the result says nothing about
    // suppression.
    EXPECT_EQ(r, DEF_ASGN_IN_BODY);
    EXPECT_EQ(
        Capture([&](FILE *f) { r = TypeLintError(f, rel, DEF_RELATION_OPERATORS); }),
        c.error)
        << c.threshold;
    EXPECT_EQ(r, DEF_RELATION_OPERATORS);
    EXPECT_EQ(Capture([&](FILE *f) { r = TypeLintError(f, asgn, DEF_UNKNOWN_ERROR); }),
              c.bug)
        << c.threshold;
  }
  // The same two statements serve all six rounds, so they are released only once the loop is done.
  ReleaseStatement(asgn);
  ReleaseStatement(rel);
}

// The writer of the checks' own messages at every threshold: a level prints
// when it is not below g_parser_warnings, after its label; the answer says
// whether it printed. The unfiltered form prints at every threshold.
TEST_F(TypeLint, PrintfWriterAppliesThresholdAndLabel) {
  struct Level {
    int level;
    // Each label is padded to 13 characters, so the message text starts in the same column at
    // every level.
    const char *label;
  } levels[] = {{DEF_LEVEL_STYLE, "Tlm-Style:   "},
                {DEF_LEVEL_WARNING, "Tlm-Warning: "},
                {DEF_LEVEL_ERROR, "Tlm-Error:   "},
                {DEF_LEVEL_FATAL, "Tlm-Fatal:   "}};
  // printed[w][level - 1]: 1 when that level prints at threshold w
  const int printed[6][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 1, 1, 1},
                             {0, 0, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}};
  // Rows are thresholds 0 to 5 and columns are levels 1 to 4, hence the level - 1 below. Row 3 is
  // {0, 0, 1, 1}: style and warning are held back, error and fatal print. In row 5 even a fatal
  // message is suppressed.
  for (int w = 0; w <= 5; w++) {
    g_parser_warnings = w;
    for (const Level &l : levels) {
      // It starts at neither 0 nor 1, so a call that gave no answer could not pass as shown or
      // suppressed.
      int answer = -1;
      std::string out = Capture([&](FILE *f) {
        answer = TypeLintPrintf(f, l.level, "part %s of %d\n", "p", 7);
      });
      bool shown = printed[w][l.level - 1] != 0;
      EXPECT_EQ(answer, shown ? 1 : 0) << "threshold " << w << " level " << l.level;
      EXPECT_EQ(out, shown ? std::string(l.label) + "part p of 7\n" : "")
          << "threshold " << w << " level " << l.level;
      // The query must agree with the answer of the printing call, since both apply the same
      // threshold to the same level.
      EXPECT_EQ(TypeLintShown(l.level), shown ? 1 : 0);
      // Unfiltered means only that the threshold is skipped; the label is still written in front.
      out = Capture([&](FILE *f) { TypeLintPrintfUnfiltered(f, l.level, "always\n"); });
      EXPECT_EQ(out, std::string(l.label) + "always\n");
    }
  }
}

// The code supplies the level, and the last argument decides whether that level's label is
// written: 1 adds it, 0 leaves the text bare.
TEST_F(TypeLint, MessagesAtACodesLevel) {
  EXPECT_EQ(Capture([](FILE *f) { TypeLintMessage(f, "In m:\n", DEF_MISC_ERROR, 1); }),
            "Tlm-Error:   In m:\n");
  EXPECT_EQ(Capture([](FILE *f) { TypeLintMessage(f, "In m:\n", DEF_MISC_WARNING, 1); }),
            "Tlm-Warning: In m:\n");
  EXPECT_EQ(
      Capture([](FILE *f) { TypeLintMessage(f, "  plain\n", DEF_ASGN_IN_BODY, 0); }),
      "  plain\n");
  // Text with conversions is printed as it stands.
  EXPECT_EQ(Capture([](FILE *f) { TypeLintMessage(f, "100%s %d\n", DEF_MISC_STYLE, 0); }),
            "100%s %d\n");
  // Leaving out the label does not get a message past the threshold. At 2 the unlabelled style
  // text (level 1) is dropped, while the warning (level 2) equals the threshold and prints.
  g_parser_warnings = 2;
  EXPECT_EQ(
      Capture([](FILE *f) { TypeLintMessage(f, "  plain\n", DEF_ASGN_IN_BODY, 0); }), "");
  EXPECT_EQ(Capture([](FILE *f) { TypeLintMessage(f, "In m:\n", DEF_MISC_WARNING, 1); }),
            "Tlm-Warning: In m:\n");
}

TEST_F(TypeLint, NameWriters) {
  // The name has the parts a, b and the set [1], so a writer of the whole name can be told from
  // one that stops at the first part.
  Name *name = AppendName(N("a.b"), CreateSetName(S({"1"})));
  EXPECT_EQ(Capture([&](FILE *f) { TypeLintName(f, name, "Bad name: ", 3); }),
            "Tlm-Error:    Bad name: a.b[1]\n");
  EXPECT_EQ(Capture([&](FILE *f) { TypeLintName(f, name, "Odd: ", 2); }),
            "Tlm-Warning:  Odd: a.b[1]\n");
  EXPECT_EQ(Capture([&](FILE *f) { TypeLintNamePlain(f, name, "Plain: "); }),
            " Plain: a.b[1]\n");
  // The head writers print only the first part, a. Their spacing differs from that of the
  // whole-name writers: two spaces after the padded label instead of one, and none in the plain
  // form, where TypeLintNamePlain starts with a space.
  EXPECT_EQ(Capture([&](FILE *f) { TypeLintNameHead(f, name, "Head: ", 1); }),
            "Tlm-Style:     Head: a\n");
  EXPECT_EQ(Capture([&](FILE *f) { TypeLintNameHeadPlain(f, name, "Head: "); }),
            "Head: a\n");
  // At 3 the calls with levels 2 and 1 go silent, and the one with level 3 still prints.
  g_parser_warnings = 3;
  EXPECT_EQ(Capture([&](FILE *f) { TypeLintName(f, name, "Odd: ", 2); }), "");
  EXPECT_EQ(Capture([&](FILE *f) { TypeLintNameHead(f, name, "Head: ", 1); }), "");
  EXPECT_EQ(Capture([&](FILE *f) { TypeLintName(f, name, "Bad name: ", 3); }),
            "Tlm-Error:    Bad name: a.b[1]\n");
  // Level 0 is never suppressed.
  g_parser_warnings = 5;
  EXPECT_EQ(Capture([&](FILE *f) { TypeLintNamePlain(f, name, "Plain: "); }),
            " Plain: a.b[1]\n");
  EXPECT_EQ(Capture([&](FILE *f) { TypeLintNameHeadPlain(f, name, "Head: "); }),
            "Head: a\n");
  DestroyName(name);
}

}  // namespace
