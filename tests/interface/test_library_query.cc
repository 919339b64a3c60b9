// libr_query over the fixture library: every option, the modifiers, and
// the life cycle of notes tokens and records.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "compiler/childlist.h"
#include "compiler/module.h"
#include "compiler/notes.h"
#include "tests/interface/interp_helpers.h"
#include "utilities/list.h"

namespace {

using interface_test::Answer;
using interface_test::Err;
using interface_test::Ok;

// Queries a library that SetUp fills from one model file, so each test starts from the same types
// and notes. Most answers are compared as exact text, because scripts take them apart as Tcl
// lists. Queries on notes work in steps: a selection returns a token, a dump with that token
// returns columns of texts and record numbers, and a record number returns the whole note. The
// later tests follow these tokens and numbers through release, awkward note texts and the
// reloading of a changed file.
class LibraryQueryTest : public interface_test::LibraryTest {
 protected:
  // The base class has to prepare the library before a file can be loaded into it. If the load
  // fails, the assertion stops here and the test's body is not run.
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_EQ(Load("lib.tlm"), "lib.tlm<0>");
  }
  // The texts of a list of symbols or strings, last element first.
  static std::string Reversed(gl_list_t list) {
    // Builds the text a Tcl list would have. Elements with a space get braces, so a list of "a"
    // and "b c" becomes "{b c} a". Positions run from the length down to 1, so an empty list skips
    // the loop and gives an empty string.
    std::string out;
    for (unsigned long i = gl_length(list); i >= 1; i--) {
      if (!out.empty()) out += ' ';
      std::string s = static_cast<const char *>(gl_fetch(list, i));
      out += s.find(' ') != std::string::npos ? "{" + s + "}" : s;
    }
    // The list is used up here, which lets callers pass a freshly made one without keeping it. It
    // must not be used after the call.
    gl_destroy(list);
    return out;
  }
  // Starts with a space so that it can be added straight after an option.
  std::string Db() { return " -dbid {Loaded Libraries}"; }
};

TEST_F(LibraryQueryTest, AnswersEveryOption) {
  std::string lib = Model("lib.tlm");
  // The counts for -childinfo belong together: without a type it gives 16 headings, one child
  // gives 16 fields, and type A with its two children w and x gives 32. A missing -type is an
  // error for most options that need one, but -exists simply answers 0, and -childinfo falls back
  // to its headings.
  struct Case {
    std::string script;
    Answer want;
  } cases[] = {
      {"libr_query", Err("libr_query called without arguments")},
      {"libr_query -nosuch", Err("Unknown option '-nosuch' to libr_query")},
      {"libr_query -catalog -nosuch 1", Err("Unknown option '-nosuch' to libr_query")},
      {"libr_query -ancestors -type C", Ok("B A")},
      {"libr_query -ancestors -type A", Ok("")},
      {"libr_query -basemethods", Ok("")},
      {"lsearch -inline [libr_query -catalog] A", Ok("A")},
      {"lrange [libr_query -catalog] 0 6", Ok("A B C D EXTERNAL_MODEL M U")},
      {"lindex [libr_query -catalog] end", Ok("when")},
      {"libr_query -catalog -type Q", Err("Unknown type 'Q' to libr_query")},
      {"libr_query -childnames -type A", Ok("w x")},
      {"libr_query -childnames -type real", Ok("")},
      {"llength [libr_query -childinfo]", Ok("16")},
      {"libr_query -childinfo -type A -child x",
       Ok("{x} {0} {0} {1} {0} {0} {1} {0} {0} {length} {real} {0} {x} {" + lib +
          "} {20} {}")},
      {"libr_query -childinfo -type A -child nope", Err("child nope not found")},
      {"libr_query -childinfo -type real -child nope", Err("child nope not found")},
      {"libr_query -childinfo -type real", Ok("")},
      {"llength [libr_query -childinfo -type A]", Ok("32")},
      {"libr_query -definition -type A",
       Err("Unimplemented option '-definition' in libr_query")},
      {"libr_query -language -type A",
       Err("Unimplemented option '-language' in libr_query")},
      {"libr_query -exists", Ok("0")},
      {"libr_query -exists -type Q", Ok("0")},
      {"libr_query -exists -type C", Ok("1")},
      {"libr_query -externalfunctions",
       Ok("{{tlm_free_all_variables} {the efficient version of TRELMO III clear}} ")},
      {"libr_query -findtype -type C", Ok("lib.tlm<0>")},
      {"libr_query -findtype -type real",
       Err("libr_query: Type real is a fundamental type")},
      {"libr_query -filetypes", Ok(".tlm .lib .t4c .t4l .t4u")},
      {"lsort [libr_query -fundamentals]",
       Ok("EXTERNAL_MODEL boolean boolean_constant integer integer_constant real "
          "real_constant "
          "set symbol symbol_constant unSELECTed_part when")},
      {"libr_query -methods -type A", Ok("check reset")},
      {"libr_query -methods -type C", Ok("check reset")},
      {"libr_query -methods -type M", Ok("")},
      {"lsort [libr_query -roottypes]",
       Ok("A EXTERNAL_MODEL M U Z boolean boolean_constant integer integer_constant real "
          "real_constant relation set symbol symbol_constant unSELECTed_part when")},
      {"libr_query -ancestors",
       Err("Option '-ancestors' to libr_query needs -type <typename>")},
      {"libr_query -childnames",
       Err("Option '-childnames' to libr_query needs -type <typename>")},
      {"libr_query -findtype",
       Err("Option '-findtype' to libr_query needs -type <typename>")},
      {"libr_query -methods",
       Err("Option '-methods' to libr_query needs -type <typename>")},
      {"libr_query -exists -type", Ok("0")},
      {"libr_query -modulelist -mtype", Ok("lib.tlm<0>")},
      {"libr_query -modulelist -mtype x", Err("expected integer but got \"x\"")},
      {"libr_query -notekinds -dbid nodb", Err("dbid invalid: nodb")},
      {"libr_query -notekinds", Err("dbid invalid: ")},
      {"libr_query -modulelist -mtype 3", Err("module_type given not in [0 .. 2]")},
      {"libr_query -modulelist -mtype -1", Err("module_type given not in [0 .. 2]")},
  };
  for (const Case &c : cases) EXPECT_EQ(Run(c.script), c.want) << c.script;
  // Integer modifiers are expressions; Tcl's own message on failure.
  EXPECT_EQ(Run("libr_query -notes" + Db() + " -record {1 + x}").result,
            Run("expr {1 + x}").result);
  // The comparison above would also hold if both scripts succeeded with the same value, so the
  // error code is checked separately.
  EXPECT_EQ(Run("libr_query -notes" + Db() + " -record {1 + x}").code, TCL_ERROR);
}

TEST_F(LibraryQueryTest, ListsComeOldestFirst) {
  // Adds a module made from a string, so that the lists below have more than one kind of entry to
  // put in order.
  RunQuiet("libr_parsestring {MODEL S3; END S3;}");
  // The answer names the module that holds the global statements. It is the only one of type 2, so
  // the queries below can expect exactly this name.
  Answer g = RunQuiet("libr_parsestring {GLOBAL;\n x := 1;\nEND GLOBAL;}");
  ASSERT_EQ(g.code, TCL_OK);
  // The command gives the entries of the C list from last to first. Comparing with the list itself
  // avoids writing down generated module names.
  EXPECT_EQ(Run("libr_query -modulelist"), Ok(Reversed(Tlm_ModuleList(0))));
  EXPECT_EQ(Run("libr_query -modulelist -mtype 1"), Ok(Reversed(Tlm_ModuleList(1))));
  // For -modulelist, -textwidth 2 picks the same modules as -mtype 2 does on the next line.
  EXPECT_EQ(Run("libr_query -modulelist -textwidth 2"), Ok(g.result));
  EXPECT_EQ(Run("libr_query -modulelist -mtype 2"), Ok(g.result));
  // Each list is checked twice: against the C function for its order, then sorted for its
  // contents, so that a wrong list on both sides would still be noticed.
  EXPECT_EQ(Run("libr_query -notekinds" + Db()),
            Ok(Reversed(GetNoteLanguages(GetNotesLoadedLibrariesId()))));
  EXPECT_EQ(Run("lsort [libr_query -notekinds" + Db() + "]"),
            Ok("description inline units"));
  EXPECT_EQ(Run("libr_query -notesdblist"), Ok(Reversed(ListNotesDatabases())));
  EXPECT_EQ(Run("lsort [libr_query -notesdblist]"),
            Ok("{All Known Files} {Loaded Libraries}"));
}

TEST_F(LibraryQueryTest, NotesTokensLiveUntilReleased) {
  std::string lib = Model("lib.tlm");
  Answer t = Run("libr_query -notes" + Db() + " -type A -child x");
  ASSERT_EQ(t.code, TCL_OK);
  // The dump is a list of columns, not of notes. Each entry is a pair of a value and the note's
  // position, so the entries numbered 1 in every column describe the same note.
  std::string dump =
      Run("libr_query -notesdump" + Db() + " -notestoken " + t.result).result;
  EXPECT_EQ(Run("lindex {" + dump + "} 0"), Ok("{{A} 0} {{A} 1} "));
  EXPECT_EQ(Run("lindex {" + dump + "} 2"), Ok("{{x} 0} {{x} 1} "));
  // "the length of A" is cut to its first twelve characters plus three dots, while "in meters" is
  // short enough to stay whole.
  EXPECT_EQ(Run("lindex {" + dump + "} 4"), Ok("{{the length o...} 0} {{in meters} 1} "));
  EXPECT_EQ(Run("lindex {" + dump + "} 5"),
            Ok("{{" + lib + ":20} 0} {{" + lib + ":24} 1} "));
  // This runs the dump a second time with the same token. The "~" stands where the note has no
  // value; the full record below has an empty field in that place.
  EXPECT_EQ(
      Run("lindex [libr_query -notesdump" + Db() + " -notestoken " + t.result + "] 3"),
      Ok("{{~} 0} {{~} 1} "));
  // The token stays valid after the dump, and its records give the notes.
  std::string rec = Run("lindex [lindex {" + dump + "} 6] 1 0").result;
  EXPECT_EQ(Run("libr_query -notes" + Db() + " -record " + rec),
            Ok("{{A} {units} {x} {} {in meters} {" + lib + "} {24}} "));
  EXPECT_EQ(Run("libr_query -notes" + Db() + " -destroytoken " + t.result), Ok(""));
  EXPECT_EQ(Run("libr_query -notesdump" + Db() + " -notestoken " + t.result),
            Err("NOTES database token given not valid"));
  // A match limited to a released token is refused in the same way as a dump.
  EXPECT_EQ(
      Run("libr_query -notesmatch" + Db() + " -pattern meter -notestoken " + t.result),
      Err("NOTES database token given not valid"));
  // Releasing a token a second time is accepted without an error.
  EXPECT_EQ(Run("libr_query -notes" + Db() + " -destroytoken " + t.result), Ok(""));
  EXPECT_EQ(Run("libr_query -notes" + Db() + " -record 999999"),
            Err("note not found in Loaded Libraries"));
  // Numbers are never reused; 1 releases every token of the database.
  Answer t2 = Run("libr_query -notes" + Db() + " -type A");
  Answer t3 = Run("libr_query -notesmatch" + Db() + " -pattern root");
  // The first token was released before these two were made, yet they continue from it with the
  // next two numbers. A script holding an old number therefore cannot reach someone else's
  // selection.
  EXPECT_EQ(std::stol(t2.result), std::stol(t.result) + 1);
  EXPECT_EQ(std::stol(t3.result), std::stol(t.result) + 2);
  // The first column has one entry for each selected note, so its length shows that the pattern
  // found exactly one.
  EXPECT_EQ(Run("llength [lindex [libr_query -notesdump" + Db() + " -notestoken " +
                t3.result + "] 0]"),
            Ok("1"));
  // Both later tokens must be refused after this single call, though neither was named in it.
  EXPECT_EQ(Run("libr_query -notes" + Db() + " -destroytoken 1"), Ok(""));
  EXPECT_EQ(Run("libr_query -notesdump" + Db() + " -notestoken " + t2.result),
            Err("NOTES database token given not valid"));
  EXPECT_EQ(Run("libr_query -notesdump" + Db() + " -notestoken " + t3.result),
            Err("NOTES database token given not valid"));
  // An unknown database is no error for -notes: the answer is 0, the same as for a match that
  // finds nothing. The next check shows that 0 is not accepted as a token.
  EXPECT_EQ(Run("libr_query -notes -dbid nodb -type A"), Ok("0"));
  EXPECT_EQ(Run("libr_query -notesdump" + Db() + " -notestoken 0"),
            Err("NOTES database token given not valid"));
  EXPECT_EQ(Run("libr_query -notesdump -dbid nodb"), Ok(""));
}

TEST_F(LibraryQueryTest, NotesDumpAbbreviatesAndMatchSelects) {
  // Without a token, the dump covers every note of the database.
  std::string dump = Run("libr_query -notesdump" + Db() + " -textwidth 3").result;
  // A width of 3 still leaves two characters before the dots, so the entries stay distinguishable
  // by their beginnings and a cut text is longer than the width given.
  EXPECT_EQ(Run("lindex {" + dump + "} 4"),
            Ok("{{th...} 0} {{th...} 1} {{A ...} 2} {{in...} 3} {{a ...} 4} "));
  EXPECT_EQ(Run("llength [lindex [libr_query -notesdump" + Db() + "] 4]"), Ok("5"));
  // The text has 15 characters, so a width of 40 leaves it whole and without dots.
  EXPECT_EQ(
      Run("lindex [lindex [libr_query -notesdump" + Db() + " -textwidth 40] 4] 0 0"),
      Ok("the length of A"));
  // No match gives the token 0, while a missing pattern is an error, and so is one that cannot be
  // compiled, with Tcl's own message passed on.
  struct Case {
    std::string script;
    Answer want;
  } cases[] = {
      {"libr_query -notesmatch" + Db() + " -pattern zzz", Ok("0")},
      {"libr_query -notesmatch" + Db() + " -pattern (",
       Err("couldn't compile regular expression pattern: parentheses () not balanced")},
      {"libr_query -notesmatch" + Db(), Err("NOTES match needs pattern string to match")},
      {"libr_query -notesmatch" + Db() + " -pattern",
       Err("NOTES match needs pattern string to match")},
  };
  for (const Case &c : cases) EXPECT_EQ(Run(c.script), c.want) << c.script;
  // Selects notes that begin with "the " or "in ". The anchor and the space keep out the two that
  // begin with "A " and "a ".
  Answer m = Run("libr_query -notesmatch" + Db() + " -pattern {^(the|in) }");
  ASSERT_EQ(m.code, TCL_OK);
  // The selection comes in the opposite order to the full dump, where "the length of A" is first,
  // and its positions are counted again from 0.
  EXPECT_EQ(Run("lindex [libr_query -notesdump" + Db() + " -textwidth 40 -notestoken " +
                m.result + "] 4"),
            Ok("{{in meters} 0} {{the mass of A} 1} {{the length of A} 2} "));
}

TEST_F(LibraryQueryTest, UnbalancedNotesStillGiveLists) {
  // The width is larger than any note, so the open brace is tested in a text that has not been
  // cut.
  std::string dump = Run("libr_query -notesdump" + Db() + " -textwidth 100").result;
  // The dump is pasted between braces here. A brace from a note that was not escaped would
  // unbalance the whole command, so seven columns show that the texts are properly quoted.
  EXPECT_EQ(Run("llength {" + dump + "}"), Ok("7"));
  EXPECT_EQ(Run("lindex {" + dump + "} 4 4 0"), Ok("a { brace left open"));
  std::string rec = Run("lindex {" + dump + "} 6 4 0").result;
  Answer note = Run("libr_query -notes" + Db() + " -record " + rec);
  EXPECT_EQ(note.code, TCL_OK);
  // The record query has to quote the text in the same way. Its answer is a list with one record,
  // and that record must still have seven fields.
  EXPECT_EQ(Run("llength [lindex {" + note.result + "} 0]"), Ok("7"));
  EXPECT_EQ(Run("lindex {" + note.result + "} 0 4"), Ok("a { brace left open"));
  // Cut at the width, the text loses its closing side but stays one field.
  dump = Run("libr_query -notesdump" + Db() + " -textwidth 6").result;
  // Three characters and three dots fill the width of 6, and the cut falls right after the open
  // brace.
  EXPECT_EQ(Run("lindex {" + dump + "} 4 4 0"), Ok("a {..."));
}

TEST_F(LibraryQueryTest, RecordsOfReloadedTypesAreGone) {
  std::string path = ::testing::TempDir() + "/tlm_relib.tlm";
  // Writes a small model with v and its note on the second line, which is the line number expected
  // in the record below. The assertion only leaves this lambda, which keeps fprintf from being
  // called on a null file.
  auto write = [&](const char *note, const char *more) {
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "MODEL RA;\n    v \"%s\" IS_A real;\n%sEND RA;\n", note, more);
    fclose(f);
  };
  write("first text", "");
  ASSERT_EQ(RunQuiet("librread " + path), Ok("tlm_relib.tlm<0>"));
  Answer t = Run("libr_query -notes" + Db() + " -type RA");
  std::string dump =
      Run("libr_query -notesdump" + Db() + " -notestoken " + t.result).result;
  // Column 6, entry 0, first word: the record number of the only note.
  std::string rec = Run("lindex {" + dump + "} 6 0 0").result;
  EXPECT_EQ(Run("libr_query -notes" + Db() + " -record " + rec),
            Ok("{{RA} {inline} {v} {} {first text} {" + path + "} {2}} "));
  // A later modification time makes the file a new version of the module.
  write("second text", "    u IS_A real;\n");
  // The access time is left alone, and the modification time is put ten seconds ahead of now. Both
  // writes may fall within the same second, and then the file's own time might not show the
  // change.
  struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + 10, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  // The version number goes up because the earlier module of this name is still known, unlike
  // after the library has been emptied.
  EXPECT_EQ(RunQuiet("librread " + path), Ok("tlm_relib.tlm<1>"));
  // The old number must not lead to the new note, although type, name and line are the same.
  EXPECT_EQ(Run("libr_query -notes" + Db() + " -record " + rec),
            Err("note not found in Loaded Libraries"));
  Answer t2 = Run("libr_query -notes" + Db() + " -type RA");
  // A new selection finds one note with the new text; the note of the replaced type is not listed
  // beside it.
  EXPECT_EQ(Run("lindex [libr_query -notesdump" + Db() + " -textwidth 40 -notestoken " +
                t2.result + "] 4"),
            Ok("{{second text} 0} "));
  // The first token can still be released, even though the note it selected no longer exists.
  EXPECT_EQ(Run("libr_query -notes" + Db() + " -destroytoken " + t.result), Ok(""));
  remove(path.c_str());
}

}  // namespace
