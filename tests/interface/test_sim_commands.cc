// The simulation commands through a real interpreter: creating, listing,
// re-instantiating and destroying simulations, the pending reports, the
// compiled-relation options and the testing group.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/atomdef.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/library.h"
#include "compiler/relation_bintoken.h"
#include "compiler/relation_eval.h"
#include "compiler/relation_types.h"
#include "compiler/statlist.h"
#include "interface/driver.h"
#include "tests/interface/interp_helpers.h"

namespace {

using interface_test::Answer;
using interface_test::Err;
using interface_test::Ok;

// Reads the file at once through its stream buffer. A file that cannot be opened gives "", the
// same answer as an empty one, so a test that must tell whether something was written compares
// against "".
std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test starts with sims.tlm loaded, and the types used below (flash, cell, pend, holder,
// refiner, methods_m) are instantiated from there. The helpers add what a model file does not
// give: a patch type made by code, and the standard output of a script kept apart from the
// messages that RunQuiet collects.
class SimCommandsTest : public interface_test::SimulationTest {
 protected:
  void SetUp() override {
    SimulationTest::SetUp();
    // A fatal failure here makes gtest skip the test body, so a broken model file shows up as one
    // load failure and not as a string of unknown types.
    ASSERT_EQ(Load("sims.tlm"), "sims.tlm<0>");
  }
  // A PATCH of the type, with no statements (a patch is made by code).
  static void MakePatch(const char *name, const char *patched) {
    // Builds the patch directly from the compiler's calls: the new name, the type it patches and
    // an empty statement list. The patched type must already be loaded. A fatal assertion in here
    // leaves only this helper, so the calling test goes on and fails later where it uses the
    // patch.
    struct TypeDescription *patch =
        CreatePatchTypeDef(AddSymbol(name), AddSymbol(patched), nullptr,
                           NewEmptyStatementList(), nullptr, 0);
    ASSERT_NE(patch, nullptr);
    ASSERT_EQ(AddType(patch), 1);
  }
  // Runs the script; what it printed on standard output.
  std::string Stdout(const std::string &script, Answer *a,
                     std::string *messages = nullptr) {
    ::testing::internal::CaptureStdout();
    *a = RunQuiet(script, messages);
    // Text still waiting in the stdio buffer has to reach the captured file before the capture
    // ends, or it would be missing from the returned string.
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }
};

// The rows share one interpreter and run in order, so later ones lean on earlier ones: the name s
// is refused as a duplicate because the "-m" row has just created it. A refused row must leave no
// simulation behind, which the slist after the loop checks.
TEST_F(SimCommandsTest, InstantiateChecksItsWordsAndBuildsInItsMode) {
  // The patch has to exist before the last two rows, which differ only in the order of the flags.
  // With "-r -p" the patch is built and with "-p -r" it is refused, so the later flag decides the
  // mode.
  MakePatch("methods_patch", "methods_m");
  // This is the longest name accepted. The next row adds one more letter, 71 in all, and is
  // refused.
  const std::string n70(70, 'n');
  struct Case {
    std::string script;
    Answer want;
  } cases[] = {
      {"sim_instantiate " + n70 + " flash", Ok("0")},
      {"sim_instantiate " + n70 + "n flash", Err("Simulation name too long (> 70)")},
      {"sim_instantiate {} flash", Err("Simulation name too long (> 70)")},
      {"sim_instantiate 9x flash", Err("Instance names cannot begin with a digit")},
      {"sim_instantiate s nosuch", Err("CreateInstance called with unknown type")},
      {"sim_instantiate s flash -q", Err("Unknown compilation flag")},
      {"sim_instantiate s flash -m", Ok("0")},
      {"sim_instantiate s flash", Err("A simulation of the name s already exists")},
      {"sim_instantiate s", Err("wrong # args:Usage sim_create <instance_name> "
                                "<instance_type>[-m defaultMethod] [-p,-r]")},
      {"sim_instantiate a b -m c -p -r", Err("wrong # args:Usage sim_create "
                                             "<instance_name> <instance_type>[-m "
                                             "defaultMethod] [-p,-r]")},
      {"sim_instantiate pnd pend", Ok("0")},
      {"sim_instantiate pt methods_patch -r -p", Ok("0")},
      {"sim_instantiate bad methods_patch -p -r",
       Err("Simulation of type methods_patch with name bad cannot be instantiated.")},
  };
  for (const Case &c : cases) EXPECT_EQ(RunQuiet(c.script), c.want) << c.script;
  // Just the four names answered with "0" are listed, in sorted order: the one of 70 letters, pnd,
  // pt and s. The simulation pnd is among them although its type leaves statements pending, so
  // pending statements do not make the command fail.
  EXPECT_EQ(Run("slist"), Ok(n70 + " pnd pt s"));
  // A simulation built from a patch reports the type that was patched, not the name of the patch.
  EXPECT_EQ(Run("simtype pt"), Ok("methods_m"));
}

TEST_F(SimCommandsTest, TheDefaultMethodRunsUnlessToldOtherwise) {
  // The numbers tell which method ran. With no option the default method leaves a at 3, and a bare
  // "-m" or an unknown method name leaves a and d at 1. Naming init sets d to 4 and leaves a at 1,
  // so a named method replaces the default one. The rows with "-r" last build no relation, yet
  // their methods still run.
  struct Case {
    const char *options;
    double a, d;     // values after the build
    bool relations;  // the relation was built
  } cases[] = {
      {"", 3, 1, true},        {"-m", 1, 1, true},        {"-m init -r", 1, 4, false},
      {"-m init", 1, 4, true}, {"-m nosuch", 1, 1, true}, {"-p -r", 3, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(RunQuiet(std::string("sim_instantiate s methods_m ") + c.options), Ok("0"));
    EXPECT_DOUBLE_EQ(RealAtomValue(At("s.a")), c.a);
    EXPECT_DOUBLE_EQ(RealAtomValue(At("s.d")), c.d);
    int form = 0;
    // A null relation is how an instance shows that its relation was not built. The call also
    // needs somewhere to store the form, which this test does not look at.
    EXPECT_EQ(GetInstanceRelation(At("s.r"), &form) != nullptr, c.relations);
    // The next row uses the name s again and would be refused as a duplicate if this one stayed.
    ASSERT_EQ(RunQuiet("sim_destroy s"), Ok("Simulation s deleted"));
  }
}

TEST_F(SimCommandsTest, ListingAndTheCurrentSimulation) {
  // The names are created out of alphabetical order, so the sorted answer of slist cannot come
  // from the order of creation.
  for (const char *n : {"b2", "a1", "c3"}) {
    ASSERT_EQ(RunQuiet(std::string("sim_instantiate ") + n + " cell"), Ok("0"));
  }
  // The rows tell one story and cannot be reordered. "sims getcurrent" answers 1 while no
  // simulation is current, and again after the current one, b2, is destroyed. Setting an unknown
  // name answers 1 without a Tcl error and leaves b2 in place. For sim_unique, 0 means that the
  // name is taken and 1 that it is free.
  struct Case {
    const char *script;
    Answer want;
  } cases[] = {
      {"slist", Ok("a1 b2 c3")},
      {"slist x", Err("wrong # args to \"slist\"")},
      {"simtype b2", Ok("cell")},
      {"simtype zz", Err("Simulation name not found")},
      {"simtype", Err("wrong # args: Usage \"simtype\" simname")},
      {"sims getcurrent", Ok("1")},
      {"sims getc", Ok("1")},
      {"sims setcurrent b2", Ok("0")},
      {"sims getcurrent", Ok("b2")},
      {"sims setcurrent zz", Ok("1")},
      {"sims getcurrent", Ok("b2")},
      {"sims", Err("Invalid args: Usage sims <setcurrent,getcurrent>")},
      {"sims getcurrent x", Err("Invalid args: Usage sims <setcurrent,getcurrent>")},
      {"sims other", Err("Invalid args: Usage sims <setcurrent,getcurrent>")},
      {"sim_unique b2", Ok("0")},
      {"sim_unique zz", Ok("1")},
      {"sim_unique", Err("call is: unique \"name\"")},
      {"sim_destroy b2", Ok("Simulation b2 deleted")},
      {"sims getcurrent", Ok("1")},
      {"sim_destroy b2", Err("Simulation b2 not found")},
      {"sim_destroy", Err("wrong # args: Usage: sim_destroy <simname>")},
      {"slist", Ok("a1 c3")},
  };
  for (const Case &c : cases) EXPECT_EQ(RunQuiet(c.script), c.want) << c.script;
}

TEST_F(SimCommandsTest, PendingStatementsAndReinstantiation) {
  ASSERT_EQ(RunQuiet("sim_instantiate p pend"), Ok("0"));
  ASSERT_EQ(RunQuiet("sim_instantiate f flash"), Ok("0"));
  // The count has three kinds of answer: a number when statements are pending, an empty string
  // when none are, and 10000 when there is nothing to count, as for an unknown simulation, an
  // unknown kind or a browser reference that is not set. Callers must therefore not take the empty
  // answer for an error.
  struct Case {
    const char *script;
    Answer want;
  } cases[] = {
      {"bnumpendings simulation p", Ok("2")},
      {"bnumpendings sim f", Ok("")},
      {"bnumpendings simulation zz", Ok("10000")},
      {"bnumpendings instance current", Ok("10000")},
      {"bnumpendings instance search", Ok("10000")},
      {"bnumpendings other p", Ok("10000")},
      {"bnumpendings p", Err("wrong # args: Usage: \"bnumpendings\" "
                             "?sim?inst ?simname?current?search?")},
      {"sim_reinstantiate x", Err("Instance xnot found")},
      {"sim_reinstantiate", Err("call is: sresume <instancename> ")},
      {"bwritependings zz", Err("given simulation nonexistent !")},
      {"bwritependings", Err("wrong # args : Usage \"bwritependings\" simname")},
      {"simlistpending zz", Err("simlistpending: given simulation not found!")},
      {"simlistpending",
       Err("simlistpending: simlistpending simname [optional filename]")},
      {"simlistpending p /nonexistent/dir/file",
       Err("simlistpending: given bad filename")},
  };
  for (const Case &c : cases) EXPECT_EQ(RunQuiet(c.script), c.want) << c.script;
  // The search sets the browser's search instance, so the same command that answered 10000 above
  // now counts what is pending in p.y.
  ASSERT_EQ(Run("qlfdid p.y").code, TCL_OK);
  EXPECT_EQ(Run("bnumpendings instance search"), Ok("1"));

  Answer a;
  std::string messages;
  EXPECT_EQ(Stdout("bwritependings p", &a, &messages),
            "    FOR i IN [1..n] CREATE\n\tz[i] IS_A length;\n    END;\n");
  EXPECT_EQ(a, Ok(""));
  // The heading goes to the message stream and the statements to standard output, which lets a
  // caller keep one without the other.
  EXPECT_EQ(messages, "PENDING STATEMENTS\n");
  // With nothing pending the heading is left out too, so both streams stay empty.
  EXPECT_EQ(Stdout("bwritependings f", &a, &messages), "");
  EXPECT_EQ(messages, "");

  std::string listed = Stdout("simlistpending p", &a);
  EXPECT_EQ(a, Ok(""));
  // A match of rfind at position 0 means that the text starts with this heading. The statements
  // after it are not compared here.
  EXPECT_EQ(listed.rfind("\n-------------------------------------\n"
                         " Pendings statements for simulation p\n\n",
                         0),
            0u)
      << listed;
  const std::string file = ::testing::TempDir() + "/simlistpending.txt";
  EXPECT_EQ(RunQuiet("simlistpending p " + file), Ok(""));
  // With a file name the command writes the same text to the file that it prints without one.
  EXPECT_EQ(ReadFile(file), listed);
  unlink(file.c_str());
  // standard output is still open
  EXPECT_EQ(Stdout("puts -nonewline x; flush stdout", &a), "x");

  // The constant set, the array is made and nothing is pending.
  SetIntegerAtomValue(At("p.n"), 3, 0);
  // Reinstantiation runs the pending statements again. Now that n is 3, the loop over [1..n] can
  // run and the element y[3] can exist.
  EXPECT_EQ(RunQuiet("sim_reinstantiate p"), Ok("0"));
  EXPECT_EQ(Run("bnumpendings simulation p"), Ok(""));
  EXPECT_NE(At("p.y[3]"), nullptr);
  // The braces stop Tcl from running [3] as a command. The answer gives the path as separate words
  // with a blank after the last one.
  EXPECT_EQ(Run("qlfdid {p.y[3]}"), Ok("p y [3] "));
  EXPECT_EQ(RunQuiet("bwritependings p", &messages), Ok(""));
  EXPECT_EQ(messages, "");
}

// Takes the browser's references through three cases: their own simulation is destroyed, another
// one is destroyed, and an instance they point at outlives the simulation through which it was
// reached.
TEST_F(SimCommandsTest, DestroyingASimulationForgetsItsReferences) {
  ASSERT_EQ(RunQuiet("sim_instantiate s flash"), Ok("0"));
  ASSERT_EQ(RunQuiet("sim_instantiate t flash"), Ok("0"));
  ASSERT_EQ(RunQuiet("sim_instantiate h1 holder"), Ok("0"));
  ASSERT_EQ(RunQuiet("sim_instantiate h2 holder"), Ok("0"));
  ASSERT_EQ(Run("sims setcurrent s"), Ok("0"));
  ASSERT_EQ(Run("qlfdid {s.u[2].b}"), Ok("s u [2] b "));
  // The browser's list becomes two deep with s.m as the current instance, so there is something to
  // clear in each global that is checked below.
  FillBrowser({"s", "s.m"});
  EXPECT_EQ(RunQuiet("sim_destroy s"), Ok("Simulation s deleted"));
  EXPECT_EQ(Run("sims getcurrent"), Ok("1"));
  EXPECT_EQ(g_search_inst, nullptr);
  EXPECT_EQ(g_search_inst_saved, nullptr);
  EXPECT_EQ(g_instlist_depth, 0);
  EXPECT_EQ(g_curinst, nullptr);
  EXPECT_EQ(g_rootinst, nullptr);
  // The path was found a moment ago, so this refusal shows that the name s itself is gone and not
  // only the references to it.
  EXPECT_EQ(Run("qlfdid {s.u[2].b}"), Err("Orphaned s"));
  EXPECT_EQ(Run("bnumpendings instance search"), Ok("10000"));
  EXPECT_EQ(Run("bnumpendings instance current"), Ok("10000"));

  // Another simulation's references stay.
  ASSERT_EQ(Run("qlfdid t.m"), Ok("t m "));
  FillBrowser({"t", "t.u"});
  // The address is kept to be compared after h1 has gone, which shows that the reference was
  // neither cleared nor moved.
  struct Instance *search = g_search_inst;
  EXPECT_EQ(RunQuiet("sim_destroy h1"), Ok("Simulation h1 deleted"));
  EXPECT_EQ(g_search_inst, search);
  EXPECT_EQ(g_instlist_depth, 2);
  EXPECT_EQ(g_curinst, At("t.u"));

  // A shared instance: the reference goes, the instance stays.
  struct Instance *shared = At("h2.g");
  // This third holder must exist before h2 is destroyed: it gives the shared part g another
  // parent, and that is what keeps g alive.
  ASSERT_EQ(RunQuiet("sim_instantiate h3 holder"), Ok("0"));
  ASSERT_EQ(Run("qlfdid h2.g.c"), Ok("h2 g c "));
  EXPECT_EQ(RunQuiet("sim_destroy h2"), Ok("Simulation h2 deleted"));
  // The search reference is dropped although its instance still exists below h3, because it was
  // reached through h2.
  EXPECT_EQ(g_search_inst, nullptr);
  // The same address means that the part survived and was not built anew for h3.
  EXPECT_EQ(At("h3.g"), shared);
  EXPECT_EQ(Run("qlfdid h3.g.c"), Ok("h3 g c "));
}

// Raising n lets a pending refinement of s.p go through, which adds the part c. The search, saved,
// list and current references all point into the refined part at that moment and must still be
// valid afterwards.
TEST_F(SimCommandsTest, ReinstantiationThatRefinesAPartMovesTheReferences) {
  ASSERT_EQ(RunQuiet("sim_instantiate s refiner"), Ok("0"));
  ASSERT_EQ(Run("qlfdid s.p.b"), Ok("s p b "));
  ASSERT_EQ(Run("qlfdid s.p"), Ok("s p "));
  // The saved reference is set by hand, so that it points at a child of the refined part while the
  // search reference points at the part itself.
  g_search_inst_saved = At("s.p.b");
  FillBrowser({"s", "s.p", "s.p.b"});
  // At gives null for a path that does not exist, so this fixes the state before the refinement.
  EXPECT_EQ(At("s.p.c"), nullptr);
  SetIntegerAtomValue(At("s.n"), 1, 0);
  EXPECT_EQ(RunQuiet("sim_reinstantiate s"), Ok("0"));
  ASSERT_NE(At("s.p.c"), nullptr);  // refined
  // The expected addresses are looked up by name after the reinstantiation. The comparison thus
  // holds whether or not refining moved the instance, while a reference left at an old address
  // would fail it.
  EXPECT_EQ(g_search_inst, At("s.p"));
  EXPECT_EQ(g_search_inst_saved, At("s.p.b"));
  EXPECT_EQ(g_instlist_depth, 3);
  // The list counts from 1: entry 1 is s, entry 2 is s.p and entry 3 is s.p.b.
  EXPECT_EQ(g_instlist[2], At("s.p"));
  EXPECT_EQ(g_curinst, At("s.p.b"));
  EXPECT_EQ(Run("bnumpendings instance search"), Ok(""));
}

TEST_F(SimCommandsTest, BinTokenOptionsAreCheckedAndHelped) {
  // The command takes eight words, and a missing one brings the usage text. The limit on relations
  // is evaluated as an expression, so 2*500 passes, while the unfinished "1 +", the negative -1
  // and the word x in place of a number are conversion errors. Braces keep a build command with
  // options, such as "cc -shared", in one word.
  struct Case {
    const char *script;
    Answer want;
  } cases[] = {
      {"sim_BinTokenSetOptions a.c a.o a.so {cc -shared} {rm -f} 1000 0 1", Ok("")},
      {"sim_BinTokenSetOptions a.c a.o a.so cc rm 2*500 1 0", Ok("")},
      {"sim_BinTokenSetOptions a.c a.o a.so cc rm 0 x 1",
       Err("sim_BinTokenSetOptions: Error converting input")},
      {"sim_BinTokenSetOptions a.c a.o a.so cc rm {1 +} 0 1",
       Err("sim_BinTokenSetOptions: Error converting input")},
      {"sim_BinTokenSetOptions a.c a.o a.so cc rm -1 0 1",
       Err("sim_BinTokenSetOptions: Error converting input")},
      {"sim_BinTokenSetOptions a.c a.o a.so cc rm 0 0",
       Err("sim_BinTokenSetOptions <src obj lib build delete maxrels verbose "
           "housekeep>")},
      {"sim_BinTokenSetOptions a.c a.o a.so cc rm 0 0 1", Ok("")},
  };
  for (const Case &c : cases) EXPECT_EQ(Run(c.script), c.want) << c.script;
  // The help needs none of the eight words. It is compared to the letter, so any change of its
  // wording has to be made here as well.
  EXPECT_EQ(
      Run("sim_BinTokenSetOptions -H"),
      Ok("sim_BinTokenSetOptions:\n"
         " *  Specifies full path names for source, object, and shared object files\n"
         " *  to be used in the next compilation of binary token relations.\n"
         " *  Names must be consistent and the name of the shared object must\n"
         " *  be unique, e.g. where N is a number changing between instantiations:\n"
         " *  /tmp/fooN.c /tmp/fooN.o /tmp/fooN.so <build command> /bin/rm 0 1 1000.\n"
         " *  verbose is a code generation option 1 makes more readable code which\n"
         " *  may be slower for cc to digest. housekeep if 1 causes intermediate\n"
         " *  files to be aggressively deleted. maxrels is the most equations to\n"
         " *  be allowed in one generated file. If more are needed, binary will not\n"
         " *  be generated. If maxrels = 0, we ignore C generation completely.\n"
         " *  Note: these options take no arguments for languages other than C.\n"
         " *  sim_instantiate calls this command through the Tcl procedure\n"
         " *  Sims_SetupBinTokenCC before every instantiation, so that the file\n"
         " *  names and options are always fresh. Change the options in that\n"
         " *  procedure of the rc file, not by calling this command directly.\n"));
}

TEST_F(SimCommandsTest, TheTestingGroupRefusesAndTimes) {
  // The two patches serve opposite rows: cell_patch fits s.m, while flash_patch is a valid patch
  // of another type and must be refused as inconsistent.
  MakePatch("cell_patch", "cell");
  MakePatch("flash_patch", "flash");
  ASSERT_EQ(RunQuiet("sim_instantiate s flash"), Ok("0"));
  ASSERT_EQ(RunQuiet("sim_instantiate t flash"), Ok("0"));
  const std::string saved = ::testing::TempDir() + "/saveinst.txt";
  // The refusals come first and change nothing for the rows after them. Prototyping s.m has to
  // come before {s.u[1]}, whose answer is that a prototype already exists.
  struct Case {
    std::string script;
    Answer want;
    std::string printed;  // the start of what the streams received
  } cases[] = {
      {"__sims_update s.m", Err("call is: __sims_update qlfdid type"), ""},
      {"__sims_copy", Err("call is: __sims_copy qlfdid"), ""},
      {"__sims_proto", Err("call is: __sims_proto qlfdid"), ""},
      {"__sims_saveinst s", Err("call is: __sims_saveinst qlfdid file"), ""},
      {"__sims_copy s.zz", Err("target instance not found"), ""},
      {"__sims_proto zz", Err("target instance not found"), ""},
      {"__sims_saveinst zz " + saved, Err("target instance not found"), ""},
      {"__sims_update s.zz cell_patch", Err("target instance not found"), ""},
      {"__sims_update s.m nosuch", Err("Cannot find patch type"), ""},
      {"__sims_update s.m cell", Err("Cannot find patch type"), ""},
      {"__sims_update s.m flash_patch", Err("Inconsistent types in patch"), ""},
      {"__sims_update s.m cell_patch",
       Err("__sims_update: set the browser root to the instance's simulation first"), ""},
      {"__sims_copy s.m", Ok(""), "Time to copy instance = "},
      {"__sims_proto s.u", Err("Cannot prototype this type of instance"), ""},
      {"__sims_proto s.m.b.fixed", Err("Cannot prototype this type of instance"), ""},
      {"__sims_proto s.m", Ok(""), "Time to prototype instance = "},
      {"__sims_proto {s.u[1]}", Ok("a prototype already exists"), ""},
      {"__sims_saveinst s.m " + saved, Ok(""), "Time to save instance = "},
      {"__sims_saveinst s.m /nonexistent/dir/file", Err("error in opening file"), ""},
  };
  for (const Case &c : cases) {
    std::string printed;
    EXPECT_EQ(RunQuiet(c.script, &printed), c.want) << c.script;
    // Only the start is compared, because a measured time follows it and differs from run to run.
    // An empty start matches whatever was printed.
    EXPECT_EQ(printed.substr(0, c.printed.size()), c.printed) << c.script << printed;
  }
  EXPECT_NE(ReadFile(saved), "");
  unlink(saved.c_str());

  // With the browser root on another simulation, then on the instance's own.
  FillBrowser({"t"});
  // A browser root on t is refused with the same words as no root at all, so the command wants the
  // root of the very simulation that holds the instance.
  EXPECT_EQ(
      RunQuiet("__sims_update s.m cell_patch"),
      Err("__sims_update: set the browser root to the instance's simulation first"));
  FillBrowser({"s", "s.m"});
  ASSERT_EQ(Run("qlfdid s.m.b"), Ok("s m b "));
  // This is the search instance before the update. The update must push it into the saved
  // reference and leave the search on the patched instance.
  struct Instance *b = g_search_inst;
  EXPECT_EQ(RunQuiet("__sims_update s.m cell_patch"), Ok(""));
  EXPECT_EQ(g_search_inst, At("s.m"));
  EXPECT_EQ(g_search_inst_saved, b);
  EXPECT_EQ(g_curinst, At("s.m"));
}

TEST_F(SimCommandsTest, TimingLinesGoToTheirStreams) {
  // The flag is a global of the compiler that outlives the test, so it is set back to 0 at the end
  // to keep timing lines out of the tests that follow.
  g_compiler_timing = 1;
  std::string messages;
  Answer a;
  EXPECT_EQ(Stdout("sim_instantiate s cell", &a, &messages), "");
  EXPECT_EQ(a, Ok("0"));
  // The two commands report to different places: instantiation among the messages, with nothing on
  // standard output, and reinstantiation on standard output.
  EXPECT_NE(messages.find("Instantiation CPU time = "), std::string::npos) << messages;
  std::string out = Stdout("sim_reinstantiate s", &a, &messages);
  EXPECT_EQ(out.rfind("Reinstantiation CPU time = ", 0), 0u) << out;
  g_compiler_timing = 0;
}

// The libraries of compiled relations loaded so far.
std::vector<std::string> Libraries() {
  std::vector<std::string> out;
  // The scan does not stop at the first empty index, since unloading a library can leave a gap.
  // The result is ordered by index, so its last entry is the library with the highest one.
  for (int k = 1; k < 1000; k++) {
    if (const char *p = BinTokenLibraryPath(k)) out.push_back(p);
  }
  return out;
}

// Entries of a folder, "." and ".." left out.
int Entries(const std::string &dir) {
  DIR *d = opendir(dir.c_str());
  // A folder that cannot be opened gives -1, so it is not mistaken for an empty one when the
  // caller expects 0.
  if (d == nullptr) return -1;
  int n = 0;
  while (struct dirent *e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) n++;
  }
  closedir(d);
  return n;
}

TEST_F(SimCommandsTest, RelationsAreCompiledOnlyWhenTheRcVariableAsks) {
  const std::string tmp = ::testing::TempDir() + "/bintoken_XXXXXX";
  // mkdtemp replaces the X letters in place, so it needs a writable buffer that ends in a null
  // character.
  std::vector<char> buf(tmp.begin(), tmp.end());
  buf.push_back('\0');
  ASSERT_NE(mkdtemp(buf.data()), nullptr);
  const std::string dir = buf.data();
  const char *old = getenv("TMPDIR");
  // The value is copied before setenv, because the pointer from getenv may no longer hold it once
  // the variable has changed.
  const std::string old_tmpdir = old != nullptr ? old : "";
  // Sending temporary files to a fresh private folder lets the test check where a library was
  // built and count what is left over.
  setenv("TMPDIR", dir.c_str(), 1);
  const char *warning = "BinaryTokensCreate found 0 or too many unique relations";
  // The limit of 1 separates the types: methods_m fits and is compiled, while flash exceeds it and
  // brings the warning. At 1000 flash is compiled too. The residuals follow from the values: 3 and
  // 1 differ from the 0 of the uncompiled rows, and T[2] - 2 * T[1] gives -1 when both
  // temperatures are 1.
  struct Case {
    const char *maxrels;  // "" leaves the variable unset
    const char *type;
    bool compiled;
    bool warned;
    const char *relation;  // read through its compiled code
    double residual;       // at the values instantiation leaves
  } cases[] = {
      {"", "methods_m", false, false, "r", 0.0},
      {"1", "methods_m", true, false, "r", 1.0},  // a = 3 by default_self, d = 1
      {"1", "flash", false, true, "m.e1", 0.0},
      {"1000", "flash", true, false, "m.e1", -1.0},  // T[2] - 2 * T[1]
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.maxrels) + " " + c.type);
    if (c.maxrels[0] != '\0') {
      ASSERT_EQ(Run(std::string("set tlmBinTokenMaxRels ") + c.maxrels).code, TCL_OK);
    } else {
      // The variable lives on in the interpreter from row to row, so the row without a value has
      // to unset it.
      Run("unset -nocomplain tlmBinTokenMaxRels");
    }
    const size_t before = Libraries().size();
    std::string messages;
    ASSERT_EQ(RunQuiet(std::string("sim_instantiate s ") + c.type, &messages), Ok("0"));
    EXPECT_EQ(Libraries().size(), before + (c.compiled ? 1 : 0)) << messages;
    if (c.compiled) {
      // The path of the new library begins with the private folder, which shows that TMPDIR was
      // followed.
      EXPECT_EQ(Libraries().back().rfind(dir, 0), 0u) << Libraries().back();
      int form = 0;
      const struct Relation *rel =
          GetInstanceRelation(At(std::string("s.") + c.relation), &form);
      ASSERT_NE(rel, nullptr);
      // The shared token part of the relation holds the index of its library. Looking that index
      // up must lead back to the library just loaded, so the residual below really comes from the
      // new code.
      const struct TokenShare &t = rel->share->s.token;
      const char *library = BinTokenLibraryPath(t.btable);
      ASSERT_NE(library, nullptr) << t.btable;
      EXPECT_EQ(std::string(library), Libraries().back());
      double residual = 0.0;
      EXPECT_EQ(RelationCalcResidualBinary(rel, &residual), 0);
      EXPECT_DOUBLE_EQ(residual, c.residual);
    }
    EXPECT_EQ(messages.find(warning) != std::string::npos, c.warned) << messages;
    if (c.maxrels[0] == '\0') {
      // With the variable unset the compiling step must not even be tried, so its name may not
      // appear in the messages.
      EXPECT_EQ(messages.find("BinaryTokensCreate"), std::string::npos) << messages;
    }
    ASSERT_EQ(RunQuiet("sim_destroy s"), Ok("Simulation s deleted"));
    // Destroying the simulation unloads its library, which brings the count back to where this row
    // began.
    EXPECT_EQ(Libraries().size(), before);
    // Source, object and library files must all be gone by now, and the rmdir at the end relies on
    // it, since it removes empty folders only.
    EXPECT_EQ(Entries(dir), 0);
  }
  Run("unset -nocomplain tlmBinTokenMaxRels");
  // An unset variable and an empty one are different things to the programs that read it, so the
  // old state is restored as it was found.
  if (old != nullptr) {
    setenv("TMPDIR", old_tmpdir.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  rmdir(dir.c_str());
}

}  // namespace
