// Library commands: compiler options, loading files and strings, module
// lists and descriptions, hiding types and parts, and emptying the library.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "compiler/compiler.h"
#include "compiler/instance_create.h"
#include "compiler/instance_query.h"
#include "compiler/instantiate_driver.h"
#include "compiler/instantiate_pass2.h"
#include "compiler/library.h"
#include "compiler/symtab.h"
#include "tests/interface/interp_helpers.h"

namespace {

using interface_test::Answer;
using interface_test::Err;
using interface_test::Ok;

// Exercises the commands that fill, describe, alter and empty the type library, mostly by
// comparing the exact Tcl answer. Tables of scripts run in order within one library, so an option
// or a hidden type set by one row is what the next row sees. Names of modules made from strings
// are not known beforehand; the tests take them from the answer and build the following scripts
// with them. The last two tests cover emptying the library: what disappears and what stays, and
// that nothing at all changes while a simulation still uses the types.
class LibraryCmdsTest : public interface_test::LibraryTest {};

TEST_F(LibraryCmdsTest, CompilerOptionsAreReadAndSet) {
  // The rows share the options' state. parserWarnings is set to 5, then 6 and -1 are refused, and
  // the full listing further down must still show 5. compilerWarnings has no such small limit and
  // takes 2147483647, the largest 32-bit signed integer. For a value that is no number, Tcl's own
  // message and the command's text are joined with nothing between them.
  struct Case {
    const char *script;
    Answer want;
  } cases[] = {
      {"tlm_compiler_option", Ok("{-compilerWarnings 1} {-parserWarnings 0} "
                                 "{-simplifyRelations 1} {-useCopyAnon 1}")},
      {"tlm_compiler_option -compilerWarnings", Ok("1")},
      {"tlm_compiler_option -parserWarnings", Ok("0")},
      {"tlm_compiler_option -simplifyRelations", Ok("1")},
      {"tlm_compiler_option -useCopyAnon", Ok("1")},
      {"tlm_compiler_option -parserWarnings 5", Ok("")},
      {"tlm_compiler_option -parserWarnings", Ok("5")},
      {"tlm_compiler_option -parserWarnings 6",
       Err("tlm_compiler_option: Value 6 out of range [0 - 5] for -parserWarnings")},
      {"tlm_compiler_option -parserWarnings -1",
       Err("tlm_compiler_option: Value -1 out of range [0 - 5] for -parserWarnings")},
      {"tlm_compiler_option -compilerWarnings 2147483647", Ok("")},
      {"tlm_compiler_option -useCopyAnon 0", Ok("")},
      {"tlm_compiler_option",
       Ok("{-compilerWarnings 2147483647} {-parserWarnings 5} {-simplifyRelations 1} "
          "{-useCopyAnon 0}")},
      {"tlm_compiler_option parserWarnings",
       Err("Unknown option 'parserWarnings' to tlm_compiler_option")},
      {"tlm_compiler_option parserWarnings 1",
       Err("Unknown option 'parserWarnings' to tlm_compiler_option")},
      {"tlm_compiler_option -parserWarnings x",
       Err("expected integer but got \"x\"Non-integer value (x) given for "
           "tlm_compiler_option "
           "-parserWarnings")},
      {"tlm_compiler_option -parserWarnings 1 2",
       Err("Too many arguments (4) to tlm_compiler_option")},
      {"tlm_compiler_option -H",
       Ok("tlm_compiler_option:\n * If given no arguments, returns list of current "
          "options.\n"
          " * Given an option and value, sets the option accordingly.\n"
          " * Given just the option name, returns the value.\n"
          " * Processes specific options one at a time only.\n * Options are:\n"
          " *   parserWarnings: values > 1 suppress increasingly bad parser messages\n"
          " *   compilerWarnings: 0 (do not), >0 (do) issue instantiation warnings\n"
          " *   simplifyRelations: 0 (do not), 1 (do) do trivial simplifications\n"
          " *   useCopyAnon: 0 (do not), 1 (do) share relations automatically\n")},
  };
  for (const Case &c : cases) EXPECT_EQ(Run(c.script), c.want) << c.script;
  // The option has to reach the variable itself, not just the command's listing.
  EXPECT_EQ(g_use_copy_anon, 0);
}

TEST_F(LibraryCmdsTest, ReadLoadsFilesAndReportsWhatItCannotOpen) {
  std::string messages;
  // The answer is the file's name without its folder, followed by a version number in angle
  // brackets that starts at 0.
  EXPECT_EQ(RunQuiet("librread " + Model("lib.tlm")), Ok("lib.tlm<0>"));
  EXPECT_EQ(Run("libr_query -exists -type C"), Ok("1"));
  EXPECT_EQ(RunQuiet("librread /no/such/file.tlm"),
            Err("librread: Error in opening file /no/such/file.tlm"));
  // A file with a syntax error is still a successful read for Tcl and gets a module name. The
  // failure shows only in the messages and in the missing type, checked on the next lines.
  EXPECT_EQ(RunQuiet("librread " + Model("broken.tlm"), &messages), Ok("broken.tlm<0>"));
  EXPECT_NE(messages.find("syntax error"), std::string::npos) << messages;
  EXPECT_EQ(Run("libr_query -exists -type broken"), Ok("0"));
  // With this and the next check, no words and three words are refused; one or two are accepted,
  // the second being the switch for relations.
  EXPECT_EQ(Run("librread"),
            Err("wrong # args: Usage: librread <filename> [parse_relations]"));
  EXPECT_EQ(Run("librread a 1 2"),
            Err("wrong # args: Usage: librread <filename> [parse_relations]"));
}

TEST_F(LibraryCmdsTest, ReadWithoutRelationsSwitchesBackAfterwards) {
  std::string with_rel;
  std::string without;
  // The trailing 0 reads the file without its relations.
  EXPECT_EQ(RunQuiet("librread " + Model("lib.tlm") + " 0"), Ok("lib.tlm<0>"));
  // ddefine prints the definition and answers with nothing, so the text has to be caught by Quiet
  // around the call.
  without = Quiet([&] { EXPECT_EQ(Run("ddefine M"), Ok("")); });
  EXPECT_EQ(without.find("same"), std::string::npos) << without;
  // Reads a model with a relation without giving any switch. The braces pass the whole model text
  // as one word.
  EXPECT_EQ(
      RunQuiet("libr_parsestring {MODEL R; p IS_A real; q IS_A real; rel: p = q; END R;}")
          .code,
      TCL_OK);
  with_rel = Quiet([&] { EXPECT_EQ(Run("ddefine R"), Ok("")); });
  // The relation is there, so the 0 given above counted for that one read and did not stay in
  // force.
  EXPECT_NE(with_rel.find("rel"), std::string::npos) << with_rel;
}

TEST_F(LibraryCmdsTest, ParseStringAndTypesInModule) {
  Load("lib.tlm");
  Answer s = RunQuiet("libr_parsestring {MODEL S1; END S1;}");
  ASSERT_EQ(s.code, TCL_OK);
  // A result of 0 means that the name begins with the prefix; finding it further on would not do.
  // What follows the prefix is left open.
  EXPECT_EQ(s.result.find("_global_"), 0u) << s.result;
  // The list is sorted here and below because its order is not part of what is tested.
  EXPECT_EQ(Run("lsort [libr_types_in_module " + s.result + "]"), Ok("S1"));
  // A string with nothing but a comment still makes a module. Asking for its types gives an empty
  // list, while an unknown module name is an error.
  Answer empty = RunQuiet("libr_parsestring {(* nothing here *)}");
  ASSERT_EQ(empty.code, TCL_OK);
  struct Case {
    std::string script;
    Answer want;
  } cases[] = {
      {"lsort [libr_types_in_module lib.tlm<0>]",
       Ok("A B C D M U Z count length mass relation")},
      {"libr_types_in_module " + empty.result, Ok("")},
      {"libr_types_in_module nope.tlm<0>",
       Err("libr_types_in_module: Cannot find a module having the name nope.tlm<0>")},
      {"libr_types_in_module", Err("wrong # args: Usage: libr_types_in_module <module>")},
      {"libr_parsestring", Err("wrong # args: Usage: libr_parsestring <trelmo code>")},
      {"libr_parsestring a b",
       Err("wrong # args: Usage: libr_parsestring <trelmo code>")},
  };
  for (const Case &c : cases) EXPECT_EQ(RunQuiet(c.script), c.want) << c.script;
}

TEST_F(LibraryCmdsTest, ModuleInfoDescribesFileAndStringModules) {
  Load("lib.tlm");
  struct stat st;
  // The file's own modification time is the expected value, so the test does not depend on when
  // the model was written.
  ASSERT_EQ(stat(Model("lib.tlm").c_str(), &st), 0);
  char when[64];
  strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y\n", localtime(&st.st_mtime));
  // Three letters, three letters, two for the day, eight for the time and four for the year, with
  // four spaces between them, make 24, and the newline makes 25. %e pads the day with a space,
  // which keeps the length the same on every day.
  EXPECT_EQ(strlen(when), 25u);
  // A known file module gives three elements: name, path and time. An unknown one adds a single
  // empty element and does not stop the command, so the two together make the 4 counted on the
  // next lines.
  EXPECT_EQ(Run("libr_moduleinfo lib.tlm<0> nope.tlm<0>"),
            Ok("lib.tlm<0> " + Model("lib.tlm") + " {" + when + "} {}"));
  EXPECT_EQ(Run("llength [libr_moduleinfo lib.tlm<0> nope.tlm<0>]"), Ok("4"));
  Answer s = RunQuiet("libr_parsestring {MODEL S2; END S2;}");
  // A module made from a string has no path, so its own name stands in that place. Its third
  // element is an integer where a file has its time, and a fourth holds the text that was parsed.
  EXPECT_EQ(Run("lrange [libr_moduleinfo " + s.result + "] 0 1"),
            Ok(s.result + " " + s.result));
  EXPECT_EQ(Run("lindex [libr_moduleinfo " + s.result + "] 3"), Ok("MODEL S2; END S2;"));
  EXPECT_EQ(Run("string is integer [lindex [libr_moduleinfo " + s.result + "] 2]"),
            Ok("1"));
  EXPECT_EQ(Run("libr_moduleinfo"),
            Err("wrong # args: Usage: libr_moduleinfo <module> [<module>...]"));
  // An unknown module on its own gives an empty answer, not an error.
  EXPECT_EQ(RunQuiet("libr_moduleinfo nope.tlm<0>"), Ok(""));
}

TEST_F(LibraryCmdsTest, HideAndShowTypesAndParts) {
  Load("lib.tlm");
  // The rows run in sequence, each hide followed by its unhide, so that A ends up shown. A shown
  // type answers 256, not 1, and a hidden one 0. The part must be a plain child name: x.y and x[1]
  // are refused, though x alone is accepted. The doubled backslashes reach Tcl as \[ and \], which
  // stops it from running the 1 in the brackets as a command.
  struct Case {
    const char *script;
    Answer want;
  } cases[] = {
      {"libr_type_is_shown A", Ok("256")},
      {"libr_hide_type A", Ok("")},
      {"libr_type_is_shown A", Ok("0")},
      {"libr_unhide_type A", Ok("")},
      {"libr_type_is_shown A", Ok("256")},
      {"libr_hide_type A x", Ok("")},
      {"libr_unhide_type A x", Ok("")},
      {"libr_type_is_shown A", Ok("256")},
      {"libr_hide_type A x.y", Err("libr_hide_type called with unknown type part")},
      {"libr_hide_type A x\\[1\\]", Err("libr_hide_type called with unknown type part")},
      {"libr_unhide_type A nope", Err("libr_unhide_type called with unknown type part")},
      {"libr_hide_type real x", Err("libr_hide_type called with unknown type part")},
      {"libr_hide_type Q", Err("libr_hide_type called with unknown type: Q")},
      {"libr_unhide_type Q", Err("libr_unhide_type called with unknown type: Q")},
      {"libr_type_is_shown Q", Err("libr_type_is_shown called with unknown typeQ")},
      {"libr_hide_type", Err("wrong # args: Usage: libr_hide_type <type> [part]")},
      {"libr_unhide_type a b c",
       Err("wrong # args: Usage: libr_unhide_type <type> [part]")},
      {"libr_type_is_shown", Err("wrong # args: Usage: libr_type_is_shown <type>")},
      {"libr_hide_type -hidden",
       Ok("libr_hide_type:\nCauses the instances of type not to be shown when browsing\n"
          "libr_hide_type <type> [part]")},
      {"gnutext w", Ok("See the \"License\" buffer in the Script\nfor information on the "
                       "GNU License and "
                       "Warranty\n")},
  };
  for (const Case &c : cases) EXPECT_EQ(Run(c.script), c.want) << c.script;
}

TEST_F(LibraryCmdsTest, DestroyTypesEmptiesTheLibraryAndKeepsTheOptions) {
  // Taken before the file is loaded, so it lists just the types that are always present; the
  // emptied library must match it exactly.
  std::string fundamentals = Run("libr_query -catalog").result;
  Load("lib.tlm");
  // A notes token is taken while the types exist, to show below that it becomes invalid together
  // with them.
  Answer token = Run("libr_query -notes -dbid {Loaded Libraries} -type A");
  ASSERT_EQ(token.code, TCL_OK);
  EXPECT_EQ(Run("tlm_compiler_option -parserWarnings 3"), Ok(""));
  EXPECT_EQ(RunQuiet("libr_destroy_types"), Ok(""));
  EXPECT_EQ(Run("libr_query -catalog"), Ok(fundamentals));
  EXPECT_EQ(Run("libr_query -modulelist"), Ok(""));
  // A token from before the emptying must be refused, since the notes it selected are gone.
  EXPECT_EQ(
      Run("libr_query -notesdump -dbid {Loaded Libraries} -notestoken " + token.result),
      Err("NOTES database token given not valid"));
  // The options are not part of the library and keep the value set above.
  EXPECT_EQ(Run("tlm_compiler_option -parserWarnings"), Ok("3"));
  // The same file gets version 0 again and not 1, so no trace of the earlier module is left to
  // count from.
  EXPECT_EQ(RunQuiet("librread " + Model("lib.tlm")), Ok("lib.tlm<0>"));
  EXPECT_EQ(Run("libr_query -exists -type D"), Ok("1"));
  // Words after the command are ignored; the missing type below shows that it still did its work.
  EXPECT_EQ(RunQuiet("libr_destroy_types extra words"), Ok(""));
  EXPECT_EQ(Run("libr_query -exists -type D"), Ok("0"));
}

TEST_F(LibraryCmdsTest, DestroyTypesIsRefusedWhileSimulationsExist) {
  Load("lib.tlm");
  // The modules, the catalog and a dump of notes are recorded first, so that each refusal can be
  // compared with the state before it.
  std::string modules = Run("libr_query -modulelist").result;
  std::string catalog = Run("libr_query -catalog").result;
  Answer token = Run("libr_query -notes -dbid {Loaded Libraries} -type A");
  ASSERT_EQ(token.code, TCL_OK);
  // Kept as a script because the same token is dumped again after each refusal.
  std::string dump =
      "libr_query -notesdump -dbid {Loaded Libraries} -notestoken " + token.result;
  std::string notes = Run(dump).result;
  struct Instance *sim = nullptr;
  Quiet(
      [&] { sim = InstantiateSimulation(AddSymbol("M"), AddSymbol("m1"), 0, nullptr); });
  ASSERT_NE(sim, nullptr);
  // The simulation is made by a direct call into the compiler, so the test enters it in the list
  // itself. This entry is the one counted in "(1 exist)".
  gl_append(g_simulation_list, sim);
  struct Instance *root = GetSimulationRoot(sim);
  ASSERT_NE(root, nullptr);
  // The pointer is kept as well as the name: the instance refers to this very description, so a
  // library emptied and filled again with an equal type would not do.
  struct TypeDescription *type = InstanceTypeDesc(root);
  // The second round shows that a refusal changes nothing that would alter the next one.
  for (int round = 0; round < 2; round++) {
    std::string messages;
    EXPECT_EQ(RunQuiet("libr_destroy_types", &messages),
              Err("libr_destroy_types: destroy the simulations first (1 exist)"));
    // The reason comes back in the Tcl error alone; nothing is printed beside it.
    EXPECT_EQ(messages, "");
    EXPECT_EQ(Run("libr_query -modulelist"), Ok(modules));
    EXPECT_EQ(Run("libr_query -catalog"), Ok(catalog));
    EXPECT_EQ(FindType(AddSymbol("M")), type);
    EXPECT_EQ(InstanceTypeDesc(root), type);
    EXPECT_EQ(Run(dump), Ok(notes));
  }
  // The simulation still reads its parts after the refusals.
  EXPECT_EQ(NumberChildren(root), 4ul);
  // Positions in these lists start at 1, so the length is the position of the last entry, the one
  // appended above. It leaves the list before the simulation is destroyed, so that the list does
  // not hold a pointer to a dead instance.
  gl_delete(g_simulation_list, gl_length(g_simulation_list), 0);
  DestroySimulation(sim);
  // The same command now succeeds, with the simulation gone and nothing else changed.
  EXPECT_EQ(RunQuiet("libr_destroy_types"), Ok(""));
  EXPECT_EQ(Run("libr_query -exists -type M"), Ok("0"));
}

}  // namespace
