// METHOD and assignment commands: the values they assign read back, their
// refusals, the METHOD runs with their options and streams, and the
// METHOD text written to a file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "compiler/instance_query.h"
#include "interface/browser_method.h"
#include "tests/interface/browser_fixture.h"
#include "tests/support/text.h"

namespace {

using interface_test::Answer;
using interface_test::Err;
using interface_test::Ok;

// Drives the commands that assign values, run METHODs and write out a METHOD's text, and reads the
// outcome back from the tree or from disk. The tables run row by row against one simulation: a row
// issues its command, compares the answer and then checks a value through Value, or a file. The
// tree is not rebuilt between rows, so what one row assigns is where the next one starts, and the
// order of rows is part of the test. File names come from Scratch, which notes them for removal in
// TearDown.
class BrowserMethodTest : public interface_test::BrowserTest {
 protected:
  // The value text of the instance the name gives, as inst shows it.
  std::string Value(const std::string &name) {
    // inst reads g_curinst, so it is borrowed and put back; without that, reading a value would
    // change the instance the caller has chosen.
    struct Instance *keep = g_curinst;
    g_curinst = At(name);
    std::string v = RunQuiet("inst atomvalue").result;
    g_curinst = keep;
    return v;
  }
  // A file name of this process in the test's scratch folder; the file is
  // removed after the test.
  std::string Scratch(const std::string &name) {
    // The process number keeps test programs running side by side off each other's files.
    std::string path =
        ::testing::TempDir() + "/tlm_browser_" + std::to_string(getpid()) + "_" + name;
    // Noted before anything is written, so the file goes away even when a check ends the test
    // early.
    made_.push_back(path);
    return path;
  }
  void TearDown() override {
    // Some noted names are deliberately impossible to create, so the result of remove is ignored.
    for (const std::string &p : made_) remove(p.c_str());
    BrowserTest::TearDown();
  }
  std::vector<std::string> made_;
};

TEST_F(BrowserMethodTest, AssignmentsReadBack) {
  // Much longer than the accepted words and beginning like yes; it must get the same refusal as
  // any other wrong word.
  const std::string long_text(300, 'y');
  // The rows build on each other. The first sets s.x to 4 kilogram, and the refusals after it
  // expect that same 4, so moving or dropping a row changes what later ones must read.
  struct Case {
    const char *cur, *search;  // "" for NULL
    // qlfdid also sets the starting point for qassgn3 with -relative: after qlfdid s.p1 the name v
    // means s.p1.v, while without the option v is not found. {} names the starting point itself,
    // and after qlfdid s.ia the name {[2]} means s.ia[2]. Once value and units are given, the
    // further word need not be -relative, as the row with anything shows.
    std::string script;
    // A successful answer does not imply a changed value: UNDEFINED leaves s.flag at FALSE, the
    // set s.abc keeps 1 2 3, and s.scs keeps fixed. The integer s.n does change when given abc,
    // from 7 to 0.
    Answer want;
    const char *read, *value;  // the instance read back and its value text
  } cases[] = {
      {"", "", "qassgn2 s.x 4 kilogram", Ok(""), "s.x", "4 kilogram"},
      {"", "", "qassgn2 s.x 2 meter",
       Err("Dimensionally incompatible units - Not assigned."), "s.x", "4 kilogram"},
      {"", "", "qassgn2 s.x 2 {kilogram)}",
       Err("Unparseable units given - Not assigned."), "s.x", "4 kilogram"},
      {"", "", "qassgn2 s.x abc", Err("Unparseable value given - Not assigned."), "s.x",
       "4 kilogram"},
      {"", "", "qassgn2 s.nosuch 1", Err(" : Error -- Name not found"), "s.x",
       "4 kilogram"},
      {"", "", "qassgn2 s.x UNDEFINED", Ok(""), "s.x", "4 kilogram"},
      {"", "", "qassgn2 s.x",
       Err("wrong # args: Usage: \"qassgn2\" qlfdid value [units]"), "s.x", "4 kilogram"},
      {"", "", "qassgn2 s.rho 1000", Ok(""), "s.rho", "1000 kilogram/meter^3"},
      {"", "", "qlfdid s.p1", Ok("s p1 "), "s.p1.v", "2 kilogram"},
      {"", "", "qassgn3 v 3", Err(" : Error -- Name not found"), "s.p1.v", "2 kilogram"},
      {"", "", "qassgn3 v 3 -relative", Ok(""), "s.p1.v", "3 kilogram"},
      {"", "", "qassgn3 v 5 kilogram -relative", Ok(""), "s.p1.v", "5 kilogram"},
      {"", "", "qassgn3 v 6 kilogram anything", Ok(""), "s.p1.v", "6 kilogram"},
      {"", "", "qassgn3 v 6 meter -relative",
       Err("Dimensionally incompatible units - Not assigned."), "s.p1.v", "6 kilogram"},
      {"", "", "qassgn3 s.p2.v 7 kilogram", Ok(""), "s.p2.v", "7 kilogram"},
      {"", "", "qassgn3 s.p2.v UNDEFINED -relative", Err(" : Error -- Name not found"),
       "s.p2.v", "7 kilogram"},
      {"", "", "qlfdid s.p1.v; qassgn3 {} 8 -relative", Ok(""), "s.p1.v", "8 kilogram"},
      {"", "", "qlfdid s.ia; qassgn3 {[2]} 9 -relative", Ok(""), "s.ia[2]", "9 kilogram"},
      {"", "", "qassgn3 s.x",
       Err("wrong # args: Usage: \"qassgn3\" qlfdid value [units] "
           "[-relative]"),
       "s.x", "4 kilogram"},
      {"s.flag", "", "brow_assign TRUE", Ok(""), "s.flag", "TRUE"},
      {"s.flag", "", "brow_assign no", Ok(""), "s.flag", "FALSE"},
      {"s.flag", "", "brow_assign Yes", Ok(""), "s.flag", "TRUE"},
      {"s.flag", "", "brow_assign FALSE", Ok(""), "s.flag", "FALSE"},
      {"s.flag", "", "brow_assign 1", Ok(""), "s.flag", "TRUE"},
      {"s.flag", "", "brow_assign 0", Ok(""), "s.flag", "FALSE"},
      {"s.flag", "", "brow_assign maybe", Err("Incorrect boolean value"), "s.flag",
       "FALSE"},
      {"s.flag", "", "brow_assign " + long_text, Err("Incorrect boolean value"), "s.flag",
       "FALSE"},
      {"s.flag", "", "brow_assign UNDEFINED", Ok(""), "s.flag", "FALSE"},
      {"s.n", "", "brow_assign 7", Ok(""), "s.n", "7"},
      {"s.n", "", "brow_assign abc", Ok(""), "s.n", "0"},
      {"s.ic", "", "brow_assign 5", Err("Attempting to assign to an immutable integer"),
       "s.ic", "4"},
      {"s.free_n", "", "brow_assign 2", Ok(""), "s.free_n", "2"},
      {"s.sym", "", "brow_assign abc", Ok(""), "s.sym", "abc"},
      {"s.scs", "", "brow_assign other", Ok(""), "s.scs", "fixed"},
      {"s.free_sc", "", "brow_assign first", Ok(""), "s.free_sc", "first"},
      {"s.abc", "", "brow_assign 7", Ok(""), "s.abc", "1 2 3 "},
      {"s.p1", "", "brow_assign 7", Err("The argument to assign is not a atom"), "s.x",
       "4 kilogram"},
      {"s.p1", "s.x", "brow_assign -search 3000 {kilogram/1000}", Ok(""), "s.x",
       "3 kilogram"},
      {"s.p1", "s.x", "brow_assign -se 5", Ok(""), "s.x", "5 kilogram"},
      {"s.x", "", "brow_assign 6 kilogram", Ok(""), "s.x", "6 kilogram"},
      {"s.x", "", "brow_assign 7 kilogram extra",
       Err("Unparseable units given - Not assigned."), "s.x", "6 kilogram"},
      {"s.p1", "s.x", "brow_assign -x 5",
       Err("Error: brow_assign Unknown option -x want \"-search\""), "s.x", "6 kilogram"},
      {"s.p1", "s.x", "brow_assign -search",
       Err("Usage: \"brow_assign\" [-search] value [units]"), "s.x", "6 kilogram"},
      {"s.p1", "s.x", "brow_assign",
       Err("Usage: \"brow_assign\" [-search] value [units]"), "s.x", "6 kilogram"},
      {"s.p1", "", "brow_assign -search 5", Err("Given instance is NULL"), "s.x",
       "6 kilogram"},
      {"", "", "brow_assign 5", Err("Given instance is NULL"), "s.x", "6 kilogram"},
  };
  // Values read back in the base unit whatever unit was given: 3000 with kilogram/1000 becomes 3
  // kilogram, since 3000 / 1000 = 3. A number without units is taken in that base unit, so 5 reads
  // as 5 kilogram.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    // Both pointers are set anew, so no row sees the choice of the one before. The starting point
    // left by qlfdid is separate and lasts across rows.
    g_curinst = c.cur[0] != '\0' ? At(c.cur) : nullptr;
    g_search_inst = c.search[0] != '\0' ? At(c.search) : nullptr;
    EXPECT_EQ(RunQuiet(c.script), c.want);
    // Refused rows are read back too, because a refusal must leave the old value in place.
    EXPECT_EQ(Value(c.read), c.value);
  }
}

TEST_F(BrowserMethodTest, AssignedConstantsKeepTheirValues) {
  // The tree's setters refuse and say so; the command still succeeds.
  g_curinst = At("s.bc");
  std::string messages;
  EXPECT_EQ(RunQuiet("brow_assign FALSE", &messages), Ok(""));
  // The answer is an empty success, so the messages and the unchanged value are the only signs of
  // the refusal.
  EXPECT_NE(messages, "");
  EXPECT_EQ(Value("s.bc"), "TRUE");
  g_curinst = At("s.rc");
  EXPECT_EQ(RunQuiet("brow_assign 5 kilogram", &messages), Ok(""));
  EXPECT_EQ(Value("s.rc"), "3 kilogram");
}

TEST_F(BrowserMethodTest, SetAtomAttributeByKind) {
  // The value travels as an untyped pointer, so its C type must fit the kind: double for
  // REAL_INST, long for INTEGER_INST, int for BOOLEAN_INST. For SYMBOL_INST the text itself is
  // passed, not the address of a pointer to it.
  const double real = 0.5;
  const long integer = 9;
  const int boolean = 1;
  const char *text = "eligible";
  struct Case {
    const char *inst, *child;
    // The refusals differ by cause: a NULL instance, name or value is bad input, SET_ATOM_INST is
    // refused as a child type, and a kind that differs from the child's, such as REAL_INST for the
    // symbol tag, is a mismatch.
    unsigned int kind;
    const void *value;
    int want;
    const char *result, *read, *value_text;
  } cases[] = {
      {"s.x", "lower_bound", REAL_INST, &real, 0, "", "s.x.lower_bound", "0.5 kilogram"},
      {"s.x", "steps", INTEGER_INST, &integer, 0, "", "s.x.steps", "9"},
      {"s.x", "fixed", BOOLEAN_INST, &boolean, 0, "", "s.x.fixed", "TRUE"},
      {"s.x", "tag", SYMBOL_INST, text, 0, "", "s.x.tag", "eligible"},
      {"s.x", "tag", REAL_INST, &real, 1,
       "Mismatched input to C Tlm_BrowSetAtomAttribute", "s.x.tag", "eligible"},
      {"s", "abc", SET_ATOM_INST, &integer, 1,
       "Incorrect child type to C Tlm_BrowSetAtomAttribute", "s.abc", "1 2 3 "},
      {"", "fixed", BOOLEAN_INST, &boolean, 1, "Bad input to C Tlm_BrowSetAtomAttribute",
       "s.x.fixed", "TRUE"},
      {"s.x", nullptr, BOOLEAN_INST, &boolean, 1,
       "Bad input to C Tlm_BrowSetAtomAttribute", "s.x.fixed", "TRUE"},
      {"s.x", "fixed", BOOLEAN_INST, nullptr, 1,
       "Bad input to C Tlm_BrowSetAtomAttribute", "s.x.fixed", "TRUE"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.inst) + " " + (c.child != nullptr ? c.child : "NULL"));
    // A marker: success must leave the interpreter's result alone, so this text is still there
    // afterwards, while a refusal replaces it.
    Tcl_SetResult(interp_, (char *)"before", TCL_STATIC);
    struct Instance *i = c.inst[0] != '\0' ? At(c.inst) : nullptr;
    Symbol name = c.child != nullptr ? AddSymbol(c.child) : nullptr;
    EXPECT_EQ(Tlm_BrowSetAtomAttribute(interp_, i, name, c.kind, c.value), c.want);
    EXPECT_EQ(std::string(Tcl_GetStringResult(interp_)),
              c.want == 0 ? "before" : c.result);
    EXPECT_EQ(Value(c.read), c.value_text);
  }
  // A missing child is reported once by the look-up, then refused.
  std::string messages = Quiet([&] {
    EXPECT_EQ(Tlm_BrowSetAtomAttribute(interp_, At("s.x"), AddSymbol("nosuch"), REAL_INST,
                                       &real),
              1);
  });
  EXPECT_EQ(messages, "ChildByChar: child nosuch not found.\n");
  EXPECT_EQ(std::string(Tcl_GetStringResult(interp_)),
            "Mismatched input to C Tlm_BrowSetAtomAttribute");
  // The same child, kind and value succeed in the table above, so the NULL interpreter alone
  // causes the 1.
  EXPECT_EQ(Tlm_BrowSetAtomAttribute(nullptr, At("s.x"), AddSymbol("fixed"), BOOLEAN_INST,
                                     &boolean),
            1);
}

TEST_F(BrowserMethodTest, RunMethodOptionsAndStreams) {
  // setx puts 7 in s.x, and some rows first assign 1 so that the 7 cannot be left over. Of two
  // -method options the last counts: broken followed by setx gives 7. broken alone reaches 9 with
  // -stopOnErr 0, because it goes on after the failing statement, and leaves the 1 with -stopOnErr
  // 1, because it stops there.
  struct Case {
    const char *script;
    // A flag of 2 is a valid integer, so only the command's own message appears. The x already
    // fails as an integer, so Tcl's message stands in front, joined without a blank.
    Answer want;
    const char *read, *value;
  } cases[] = {
      {"brow_runmethod",
       Err("wrong # args: Usage: brow_runmethod-method name -qlfdid instance_name "
           "options"),
       "s.x", "2 kilogram"},
      {"brow_runmethod -method setx -qlfdid s", Ok(""), "s.x", "7 kilogram"},
      {"qassgn2 s.x 1; brow_runmethod -qlfdid s -stopOnErr 1 -method setx -backtrace 0",
       Ok(""), "s.x", "7 kilogram"},
      {"qassgn2 s.x 1; brow_runmethod -method broken -qlfdid s -method setx", Ok(""),
       "s.x", "7 kilogram"},
      {"brow_runmethod -method setx -qlfdid s -backtrace 2",
       Err("Non-boolean value (2) given for brow_runmethod -backtrace"), "s.x",
       "7 kilogram"},
      {"brow_runmethod -method setx -qlfdid s -stopOnErr x",
       Err("expected integer but got \"x\"Non-boolean value (x) given for brow_runmethod "
           "-stopOnErr"),
       "s.x", "7 kilogram"},
      {"brow_runmethod -qlfdid s", Err("brow_runmethod-method <method name> not given"),
       "s.x", "7 kilogram"},
      {"brow_runmethod -method setx -x 1 -qlfdid s",
       Err("Unknown option '-x' to brow_runmethod"), "s.x", "7 kilogram"},
      {"brow_runmethod -method setx", Err("brow_runmethodCould not find instance "),
       "s.x", "7 kilogram"},
      {"brow_runmethod -method setx -qlfdid",
       Err("brow_runmethodCould not find instance "), "s.x", "7 kilogram"},
      {"brow_runmethod -method setx -qlfdid s.nosuch",
       Err("brow_runmethodCould not find instance s.nosuch"), "s.x", "7 kilogram"},
      {"brow_runmethod -method nosuch -qlfdid s",
       Err("Error executing method nosuch in s"), "s.x", "7 kilogram"},
      {"brow_runmethod -method broken -qlfdid s -stopOnErr 0", Ok(""), "s.x",
       "9 kilogram"},
      {"qassgn2 s.x 1; brow_runmethod -method broken -qlfdid s -stopOnErr 1",
       Err("Error executing method broken in s"), "s.x", "1 kilogram"},
      {"brow_runmethod -method tidy_all -qlfdid s", Ok(""), "s.x", "7 kilogram"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(RunQuiet(c.script), c.want);
    EXPECT_EQ(Value(c.read), c.value);
  }
  // The failing METHOD's messages go to the error stream; with -backtrace
  // the METHOD stack follows.
  const std::string failed = "Undefined or NULL instance in left hand side of :=.";
  std::string messages;
  // With -stopOnErr 0 the run counts as a success although the failure is reported, and no METHOD
  // stack is printed.
  EXPECT_EQ(RunQuiet("brow_runmethod -method deep1 -qlfdid s -stopOnErr 0", &messages),
            Ok(""));
  EXPECT_NE(messages.find(failed), std::string::npos) << messages;
  EXPECT_EQ(messages.find("In call to METHOD"), std::string::npos) << messages;
  EXPECT_EQ(RunQuiet("brow_runmethod -method deep1 -qlfdid s -stopOnErr 1 -backtrace 1",
                     &messages),
            Err("Error executing method deep1 in s"));
  // Depth counts from the METHOD named in the command: deep1 is 1 and broken, the innermost, is 4.
  // Each line may stand anywhere in the messages.
  for (const char *line : {"In call to METHOD broken (depth 4) in instance s",
                           "In call to METHOD deep3 (depth 3) in instance s",
                           "In call to METHOD deep1 (depth 1) in instance s"}) {
    EXPECT_NE(messages.find(line), std::string::npos) << messages;
  }
  // -output sends them to a file instead.
  const std::string file = Scratch("run.txt");
  // The braces keep the path one Tcl word even if it holds blanks. Without -stopOnErr the failing
  // METHOD still answers with success, as with 0.
  EXPECT_EQ(RunQuiet("brow_runmethod -method broken -qlfdid s -output {" + file + "}",
                     &messages),
            Ok(""));
  EXPECT_EQ(messages, "");
  std::string written;
  ASSERT_TRUE(tlm_test::ReadWholeFile(file, &written));
  EXPECT_NE(written.find(failed), std::string::npos) << written;
  // The slashes in the name lead through folders that do not exist, so the file cannot be opened.
  const std::string bad = Scratch("no/such/folder/run.txt");
  EXPECT_EQ(RunQuiet("brow_runmethod -method setx -qlfdid s -output {" + bad + "}"),
            Err("brow_runmethod-output " + bad + " cannot open/write"));
  EXPECT_EQ(RunQuiet("brow_runmethod -H"),
            Ok("brow_runmethod:\n"
               " * Runs a method with control of where output goes, what kind of error \n"
               " * handling, and so forth according to the options:\n"
               " *   -stopOnErr 1\t\tcauses error to be reported immediately.\n"
               " *   -stopOnErr 0\t\tignores errors (message, but continue).\n"
               " *   -backtrace 0\t\ton stopping, offer only local message.\n"
               " *   -backtrace 1\t\ton stopping, print method stack unwind.\n"
               " *   -output file\t\tsend output to file. If not set, to TLMERR.\n"));
}

TEST_F(BrowserMethodTest, GetProcWritesTheMethodText) {
  const std::string file = Scratch("m.txt");
  struct Case {
    const char *cur, *search;
    // The word search picks g_search_inst with no fallback: the second row finds the METHOD
    // through s although s.x is current, and with a NULL search instance the command refuses even
    // though s is current.
    std::string script;
    Answer want;
    const char *text;  // the file's text, NULL: not written
  } cases[] = {
      {"s", "", "bgetproc setx {" + file + "}", Ok(""),
       "METHOD setx;\n    x := 7;\nEND setx;\n"},
      {"s.x", "s", "bgetproc tidy_all {" + file + "} search", Ok(""),
       "METHOD tidy_all;\n    RUN setx;\nEND tidy_all;\n"},
      {"s", "", "bgetproc nosuch {" + file + "}", Err("method named not found"), nullptr},
      {"s", "", "bgetproc setx {" + Scratch("no/such/m.txt") + "}",
       Err("unable to open scratch file."), nullptr},
      {"", "", "bgetproc setx {" + file + "}", Err("no instance sent to bgetproc"),
       nullptr},
      {"s", "", "bgetproc setx {" + file + "} search",
       Err("no instance sent to bgetproc"), nullptr},
      {"s", "", "bgetproc setx",
       Err("Usage bgetproc <methodname> <filepathname> [search]"), nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    // The rows share this name; text left by an earlier row would make a refusing row look as if
    // it had written.
    remove(file.c_str());
    g_curinst = c.cur[0] != '\0' ? At(c.cur) : nullptr;
    g_search_inst = c.search[0] != '\0' ? At(c.search) : nullptr;
    EXPECT_EQ(RunQuiet(c.script), c.want);
    std::string written;
    // The file must be readable exactly when the row expects text, so a refused command must not
    // write it.
    EXPECT_EQ(tlm_test::ReadWholeFile(file, &written) != 0, c.text != nullptr);
    if (c.text != nullptr) {
      EXPECT_EQ(written, c.text);
    }
  }
}

}  // namespace
