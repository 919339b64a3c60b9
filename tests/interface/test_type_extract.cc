// libr_extract_type over fixture files: what is copied, what ends a
// definition, and the failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "interface/type_extract.h"
#include "tests/interface/interp_helpers.h"
#include "tests/support/text.h"

namespace {

using interface_test::Answer;
using interface_test::Err;
using interface_test::Ok;

// Checks how the source text of one type is cut out of a file, a parsed string or a plain C
// string, and where the copy goes. Most tests run libr_extract_type through the interpreter and
// compare the complete text or error message; the last one calls TypeExtractLex directly with its
// own source and sink. With -s the text becomes the command's result, while a file name in that
// place makes the command append to that file. Since appended text outlives a run, the tests that
// write a destination remove it before they start.
class TypeExtractTest : public interface_test::LibraryTest {};

// The text of b without -c. The line of four spaces is what remains where a comment was dropped,
// and neither the END z inside the braces nor the END first of the method may end the copy.
const char kB[] =
    "MODEL b REFINES a;\n"
    "    \n"
    "    q IS_A real;\n"
    "NOTES\n"
    "    'doc' SELF {b in braces: MODEL z; END z;}\n"
    "END NOTES;\n"
    "METHODS\n"
    "METHOD first;\n"
    "    q := 1;\n"
    "END first;\n"
    "END b;\n";

const char kUsage[] =
    "Wrong number of arguments\nUsage: libr_extract_type[-c] type [source_file] "
    "[-s,destination_file]";

TEST_F(TypeExtractTest, CopiesOneDefinitionFromAFile) {
  std::string b_with_comment = kB;
  // Puts the comment back for the -c case: the first run of four spaces and a newline, 5
  // characters, is the blank line after the MODEL line, and the nested comment must come back
  // whole.
  b_with_comment.replace(b_with_comment.find("    \n"), 5,
                         "    (* a comment (* nested *) inside b *)\n");
  // The rows pin what ends a definition. "END ;" without a name does not close f, so the copy runs
  // on to "END f;", while t reaches the end of its file without a closing END and fails. Keyword
  // and name may stand on different lines, as for e. Too few and too many arguments give the same
  // usage text, and -c does not count as a type.
  struct Case {
    std::string args;
    Answer want;
  } cases[] = {
      {"b @two.tlm -s", Ok(kB)},
      {"-c b @two.tlm -s", Ok(b_with_comment)},
      {"a @two.tlm -s", Ok("MODEL a;\n    p IS_A real;\nEND a;\n")},
      {"U @lib.tlm -s", Ok("UNIVERSAL MODEL U;\n    z IS_A mass;\nEND U;\n")},
      {"count @lib.tlm -s", Ok("CONSTANT count REFINES integer_constant :== 3;\n")},
      {"A @lib.tlm -sresult", Ok("MODEL A;\n    x \"the length of A\" IS_A length;\n    "
                                 "w \"the mass of A\" IS_A "
                                 "mass;\nNOTES\n    'description' SELF {A is the root of "
                                 "the tree.}\n    'units' x {in "
                                 "meters}\nEND NOTES;\nMETHODS\nMETHOD reset;\n    x := "
                                 "2.0 {meter};\nEND reset;\n"
                                 "METHOD check;\nEND check;\nEND A;\n")},
      {"b @hidden.tlm -s", Err("Could not find type 'b'")},
      {"c @hidden.tlm -s", Ok("MODEL c;\nEND c;\n")},
      {"e @linebreak.tlm -s", Ok("MODEL \n  e;\n    v IS_A real;\nEND e;\n")},
      {"f @endsemi.tlm -s", Ok("MODEL f;\nEND ;\nEND f;\n")},
      {"t @truncated.tlm -s", Err("Definition of type 't' is not terminated")},
      {"u @opencomment.tlm -s", Err("Could not find type 'u'")},
      {"k @opencomment.tlm -s", Ok("MODEL k;\nEND k;\n")},
      {"Q @lib.tlm -s", Err("Could not find type 'Q'")},
      // Double-quoted text is copied whole: a brace in it opens nothing.
      {"Z @lib.tlm -s",
       Ok("MODEL Z;\n    open \"a { brace left open\" IS_A mass;\nEND Z;\n")},
      {"q2 @scanner.tlm -s",
       Ok("MODEL q2;\n    y \"the (* and END q2; in a note\" IS_A real;\nEND q2;\n")},
      // A definition starts only at a keyword followed by a name.
      {"zz @scanner.tlm -s", Err("Could not find type 'zz'")},
      // The END of a METHOD named like its model closes the METHOD.
      {"m @scanner.tlm -s",
       Ok("MODEL m;\n    v IS_A real;\nMETHODS\nMETHOD m;\n    v := 1;\nEND m;\n"
          "METHOD other;\nEND other;\nEND m;\n")},
      {"", Err(kUsage)},
      {"-c", Err(kUsage)},
      {"-c a b c d", Err(kUsage)},
      {"a b c d", Err(kUsage)},
      {"-x b @two.tlm -s", Err("Unknown switch -x")},
      {"b @ -s", Err("libr_extract_type: Is a directory")},
      {"b /no/such/source.tlm -s",
       Err("Error opening source file '/no/such/source.tlm'")},
      {"b @two.tlm /no/such/dir/out",
       Err("Error opening destination file '/no/such/dir/out'")},
  };
  for (const Case &c : cases) {
    // Fill puts the fixture directory in place of the @ in each row, so "b @ -s" names the
    // directory itself as the source and gets the directory error.
    std::string script = "libr_extract_type " + tlm_test::Fill(c.args, Model(""));
    EXPECT_EQ(Run(script), c.want) << script;
  }
}

// A NUL byte in the source is copied like any other: the result keeps its
// whole length, and so do a destination file and standard output.
TEST_F(TypeExtractTest, ANulByteIsCopiedAndCutsNothing) {
  const char raw[] = "MODEL n0;\n    x \"a\0b\" IS_A real;\nEND n0;\n";
  // The explicit length keeps the text past the NUL, where a plain C string conversion would stop,
  // and the minus one drops the literal's own terminator. The first line takes 10 characters and
  // the 8 up to the letter a follow, which puts the NUL at index 18 of 41.
  const std::string text(raw, sizeof raw - 1);  // the NUL at 18
  const std::string src = ::testing::TempDir() + "/tlm_extract_nul.tlm";
  const std::string dst = ::testing::TempDir() + "/tlm_extract_nul_out.tlm";
  FILE *f = fopen(src.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  remove(dst.c_str());
  // The length proves that nothing after the NUL was lost, and scanning character 18 with %c gives
  // its code, 0, so the byte was not replaced by another.
  EXPECT_EQ(Run("set r [libr_extract_type n0 " + src +
                " -s]; list [string length $r] [scan [string index $r 18] %c]"),
            Ok("41 0"));
  EXPECT_EQ(Run("libr_extract_type n0 " + src + " " + dst), Ok(""));
  std::string copied;
  ASSERT_TRUE(tlm_test::ReadWholeFile(dst, &copied));
  EXPECT_EQ(copied, text);
  remove(src.c_str());
  remove(dst.c_str());
}

TEST_F(TypeExtractTest, AStringModuleTypeIsTakenFromMemory) {
  ASSERT_EQ(
      RunQuiet(
          "libr_parsestring {MODEL SM;\n  p IS_A real;\nEND SM;\n\nMODEL SN;\nEND SN;}")
          .code,
      TCL_OK);
  // The source argument must still be given but is not opened: a missing file would otherwise give
  // the open error seen in the table above.
  EXPECT_EQ(Run("libr_extract_type SM /no/such/file.tlm -s"),
            Ok("MODEL SM;\n  p IS_A real;\nEND SM;\n"));
  EXPECT_EQ(Run("libr_extract_type SN anything -s"), Ok("MODEL SN;\nEND SN;\n"));
}

TEST_F(TypeExtractTest, ExtractionsInARowReadOnlyTheirOwnSources) {
  EXPECT_EQ(Run("libr_extract_type a " + Model("two.tlm") + " -s"),
            Ok("MODEL a;\n    p IS_A real;\nEND a;\n"));
  EXPECT_EQ(Run("libr_extract_type U " + Model("lib.tlm") + " -s"),
            Ok("UNIVERSAL MODEL U;\n    z IS_A mass;\nEND U;\n"));
  // two.tlm, read two commands earlier, does define b, so a source or buffer left over from that
  // run would turn this error into a success.
  EXPECT_EQ(Run("libr_extract_type b " + Model("lib.tlm") + " -s"),
            Err("Could not find type 'b'"));
  EXPECT_EQ(Run("libr_extract_type b " + Model("two.tlm") + " -s"), Ok(kB));
}

TEST_F(TypeExtractTest, ADestinationFileIsAppendedTo) {
  std::string out = ::testing::TempDir() + "/tlm_extract_out.tlm";
  remove(out.c_str());
  EXPECT_EQ(Run("libr_extract_type a " + Model("two.tlm") + " " + out), Ok(""));
  EXPECT_EQ(Run("libr_extract_type -c b " + Model("two.tlm") + " " + out), Ok(""));
  // This failing run comes last, so the comparison below shows both that the earlier definitions
  // survive and how much of t was written.
  EXPECT_EQ(Run("libr_extract_type t " + Model("truncated.tlm") + " " + out),
            Err("Definition of type 't' is not terminated"));
  std::string text;
  ASSERT_TRUE(tlm_test::ReadWholeFile(out, &text));
  std::string b = kB;
  b.replace(b.find("    \n"), 5, "    (* a comment (* nested *) inside b *)\n");
  // What a failed extraction copied before the end stays in the file.
  EXPECT_EQ(text,
            "MODEL a;\n    p IS_A real;\nEND a;\n" + b + "MODEL t;\n    v IS_A real;\n");
  remove(out.c_str());
}

TEST(TypeExtractLexTest, ScansAStringSourceIntoAResult) {
  // Keywords are matched as whole runs of capitals: MODEL is found in "myMODEL" but not in
  // "XMODEL", and ENDX closes nothing. A constant ends at the first semicolon outside comments and
  // braces, so "(* ; *) {;}" is copied through. A backslash keeps a brace from closing its text,
  // and an unclosed brace hides the model after it.
  struct Case {
    const char *text;
    const char *type;
    // Nonzero keeps comments in the copy, as -c does for the command.
    int keep;
    TypeExtractResult want;
    // The copy stops before the closing semicolon. It stays empty when the type is not found, but
    // holds the part already read when the text runs out; an END still waiting for its name is
    // left out of it.
    const char *copied;
  } cases[] = {
      {"ATOM r REFINES real;\nEND r;", "r", 0, TE_COMPLETE,
       "ATOM r REFINES real;\nEND r"},
      {"DEFINITION relation\nEND relation;", "relation", 0, TE_COMPLETE,
       "DEFINITION relation\nEND relation"},
      {"myMODEL g;\nEND g;", "g", 0, TE_COMPLETE, "MODEL g;\nEND g"},
      {"XMODEL g;\nEND g;", "g", 0, TE_NOT_FOUND, ""},
      {"MODEL g (* x *) ;\nEND g;", "g", 1, TE_COMPLETE, "MODEL g (* x *) ;\nEND g"},
      {"MODEL g {a \\} b} ;\nEND g;", "g", 0, TE_COMPLETE, "MODEL g {a \\} b} ;\nEND g"},
      {"MODEL g;\nENDX g;\nEND g;", "g", 0, TE_COMPLETE, "MODEL g;\nENDX g;\nEND g"},
      {"CONSTANT k REFINES real_constant :== 1 (* ; *) {;};", "k", 1, TE_COMPLETE,
       "CONSTANT k REFINES real_constant :== 1 (* ; *) {;}"},
      {"CONSTANT k", "k", 0, TE_NOT_TERMINATED, "CONSTANT k"},
      {"CONSTANT ", "k", 0, TE_NOT_FOUND, ""},
      {"MODEL g;\nEND ", "g", 0, TE_NOT_TERMINATED, "MODEL g;\n"},
      {"{ MODEL g; END g;", "g", 0, TE_NOT_FOUND, ""},
      {"", "g", 0, TE_NOT_FOUND, ""},
  };
  for (const Case &c : cases) {
    std::string out;
    // A new source and sink for each row keep the reading position and copied text of one case out
    // of the next.
    TypeExtractSource src;
    src.text = c.text;
    TypeExtractSink sink;
    sink.result = &out;
    EXPECT_EQ(TypeExtractLex(&src, &sink, c.type, c.keep), c.want) << c.text;
    EXPECT_EQ(out, c.copied) << c.text;
  }
}

}  // namespace
