// Type display commands over the fixture library.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/interface/interp_helpers.h"
#include "tests/support/text.h"

namespace {

using interface_test::Answer;
using interface_test::Err;
using interface_test::Ok;

// Runs the commands that print, list and navigate types against one small library and compares the
// status and result of each answer with the expected ones. The fixture loads lib.tlm before each
// test, so the expectations rest on its refinement tree: B and D refine A, and C refines B. Some
// commands answer through the interpreter's result, while others print text and leave the result
// empty, so the tests capture printed text separately where it matters.
class TypeDisplayTest : public interface_test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // A fatal failure in SetUp makes googletest skip the test body, so a library that did not load
    // is reported here and not as a string of wrong answers.
    ASSERT_EQ(Load("lib.tlm"), "lib.tlm<0>");
  }
};

// The full definition folds in what B inherits: x, w and both methods are written out beside y,
// the one part that kBDifference shows as B's own addition to A.
const char kBDefinition[] =
    "MODEL B REFINES A;\n"
    "    x IS_A length;\n"
    "    w IS_A mass;\n"
    "    y IS_A length;\n"
    "METHODS\n"
    "METHOD check;\n"
    "END check;\n"
    "METHOD reset;\n"
    "    x := 2;\n"
    "END reset;\n"
    "END B;\n\n";
const char kBDifference[] = "MODEL B REFINES A;\n    y IS_A length;\nEND B;\n\n";

TEST_F(TypeDisplayTest, DefineWritesDefinitionsWhereAsked) {
  std::string out;
  EXPECT_EQ(RunQuiet("ddefine B", &out), Ok(""));
  EXPECT_EQ(out, kBDefinition);
  EXPECT_EQ(RunQuiet("ddiffdefine B", &out), Ok(""));
  EXPECT_EQ(out, kBDifference);
  EXPECT_EQ(RunQuiet("ddefine Q", &out), Err("Type doesn't exist"));
  EXPECT_EQ(out, "Internal Error : the type Q does not exist\n");
  EXPECT_EQ(RunQuiet("ddiffdefine Q", &out), Err("Type doesn't exist"));
  EXPECT_EQ(out, "ddiffdefine: the type Q does not exist\n");

  std::string path = ::testing::TempDir() + "/tlm_ddefine.txt";
  std::string content;
  for (int round = 0; round < 2; round++) {
    EXPECT_EQ(RunQuiet("ddefine B " + path, &out), Ok(""));
    EXPECT_EQ(out, "");
    ASSERT_TRUE(tlm_test::ReadWholeFile(path, &content));
    EXPECT_EQ(content, kBDefinition);  // emptied, not appended to
  }
  // The path still holds the full definition from the loop, so reading back just the difference
  // shows that this command replaces old content too.
  EXPECT_EQ(RunQuiet("ddiffdefine B " + path), Ok(""));
  ASSERT_TRUE(tlm_test::ReadWholeFile(path, &content));
  EXPECT_EQ(content, kBDifference);
  remove(path.c_str());
  EXPECT_EQ(RunQuiet("ddefine B /no/such/dir/f"),
            Err("ddefine: unable to open data file."));
  EXPECT_EQ(RunQuiet("ddiffdefine B /no/such/dir/f"),
            Err("ddiffdefine: unable to open data file."));
  // ddefine accepts zero to two arguments, so it takes three to provoke its usage error;
  // ddiffdefine needs a type and therefore also fails with none.
  EXPECT_EQ(Run("ddefine a b c"), Err("ddefine [type [filename]]"));
  EXPECT_EQ(Run("ddiffdefine"), Err("ddiffdefine type [filename]"));
  EXPECT_EQ(Run("ddiffdefine a b c"), Err("ddiffdefine type [filename]"));
}

TEST_F(TypeDisplayTest, DefineWithoutArgumentsListsTypesOnStandardOutput) {
  // The doubled backslashes reach Tcl as escapes inside a quoted string, which puts each catalog
  // name on its own line behind a tab.
  std::string want = "\t" + Run("join [libr_query -catalog] \"\\n\\t\"").result + "\n";
  ::testing::internal::CaptureStdout();
  Answer a = Run("ddefine");
  // Text still in the stdio buffer has to reach the captured stream before it is read back.
  fflush(stdout);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(a, Ok(""));
  EXPECT_EQ(out, want);
  // The comparison with the catalog could also hold for a catalog lacking these types, so this
  // requires the four of them, adjacent and in this order.
  EXPECT_NE(out.find("\tA\n\tB\n\tC\n\tD\n"), std::string::npos);
}

TEST_F(TypeDisplayTest, ListsTreesPartsAndChildren) {
  std::string catalog = Run("libr_query -catalog").result;
  // For dchild, 0 asks for the number of children, 3 for B, and a word that is not a number acts
  // like 0; 4 and -1 are out of range and both give the last child, y. The filters of dgetparts
  // may be shortened to one letter, so "dgetparts B B" means BOTH parts of type B. An unknown type
  // mostly gives an empty result, but dgetparts and disroot_type fail on it.
  struct Case {
    const char *script;
    Answer want;
  } cases[] = {
      {"disp define", Ok(catalog)},
      {"disp definitions", Ok(catalog)},
      {"hier C", Ok("B A")},
      {"hier A", Ok("")},
      {"hier Q", Ok("")},
      {"lsort [drefines_me A]", Ok("B D")},
      {"drefines_me B", Ok("C")},
      {"lsort [drefines_meall A]", Ok("B C D")},
      {"drefines_me C", Ok("")},
      {"drefines_meall Q", Ok("")},
      {"drefinement_tree A", Ok("{A {{B {{C {}} }} {D {}} }} ")},
      {"drefinement_tree C", Ok("{C {}} ")},
      {"drefinement_tree Q", Ok("")},
      {"dgetparts BOTH M", Ok("A length")},
      {"dgetparts MODEL M", Ok("A")},
      {"dgetparts ATOM M", Ok("length")},
      {"dgetparts B B", Ok("length mass")},
      {"dgetparts M A", Ok("")},
      {"dgetparts X M", Err("bad filter: dgetparts <ATOM,MODEL,BOTH> <type>")},
      {"dgetparts B Q", Err("dgetparts called with nonexistent type")},
      {"dchild B 0", Ok("3")},
      {"dchild B 1", Ok("w")},
      {"dchild B 3", Ok("y")},
      {"dchild B 4", Ok("y")},
      {"dchild B -1", Ok("y")},
      {"dchild B x", Ok("3")},
      {"dchild C 0", Ok("3")},
      {"dchild real 1", Ok("")},
      {"dchild Q 1", Ok("")},
      {"file_by_type A", Ok(Model("lib.tlm").c_str())},
      {"file_by_type real", Ok("")},
      {"file_by_type Q", Ok("")},
      {"disroot_type real", Ok("1")},
      {"disroot_type integer_constant", Ok("1")},
      {"disroot_type A", Ok("1")},
      {"disroot_type B", Ok("0")},
      {"disroot_type Q", Err("0")},
      {"hier", Err("wrong # args : Usage \"hierarchy type\"")},
      {"file_by_type", Err("wrong # args : Usage \"file_by_type type\"")},
      {"dchild B", Err("wrong # args to \"dchild name num\" ")},
      {"drefines_me", Err("wrong # args to \"drefines_me type\"")},
      {"drefines_meall a b", Err("wrong # args to \"drefines_meall type\"")},
      {"drefinement_tree", Err("call is: drefinement_tree <type>")},
      {"disroot_type", Err("wrong # args to \"disroot_type\"")},
      {"dgetparts M", Err("wrong args: dgetparts <ATOM,MODEL,BOTH> <type>")},
      {"disp a b c", Err("wrong # args to \"disp\" : try define")},
  };
  for (const Case &c : cases) EXPECT_EQ(RunQuiet(c.script), c.want) << c.script;
}

TEST_F(TypeDisplayTest, DispAnswersNotYetSupportedOtherwise) {
  // The abbreviation "de" is not accepted, and a word after define gets the same printed answer;
  // with three arguments disp fails instead.
  for (const char *script : {"disp", "disp display", "disp de", "disp define x"}) {
    std::string out;
    EXPECT_EQ(RunQuiet(script, &out), Ok("")) << script;
    EXPECT_EQ(out, "Not yet supported\n") << script;
  }
}

}  // namespace
