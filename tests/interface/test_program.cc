// The program tlmopt4 as a process in text mode: the shell, the
// environment defaults, the rc file, the options, Ctrl-C and the install
// tree.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/interface/program_helpers.h"
#include "tests/support/text.h"

namespace {

using program_test::FromFirstPrompt;
using program_test::Options;
using program_test::RunProgram;

const char kNotice[] = "No display: running as a text shell on standard input.\n";

std::string Real(const std::string &path) {
  char *r = realpath(path.c_str(), nullptr);
  std::string out = r != nullptr ? r : path;
  free(r);
  return out;
}

void WriteFile(const std::string &path, const std::string &text) {
  FILE *f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  fputs(text.c_str(), f);
  fclose(f);
}

// Runs the script in the text shell, which must end by itself with status 0.
program_test::Run Shell(const std::string &script) {
  Options o;
  o.script = script;
  program_test::Run r = RunProgram(o);
  EXPECT_FALSE(r.timed_out) << script;
  EXPECT_EQ(r.status, 0) << script << r.err;
  return r;
}

TEST(ProgramTest, ShellPrintsResultsAndPromptsAndEndsWithItsInput) {
  struct Case {
    const char *script;
    const char *want;  // standard output from the first prompt on
  } cases[] = {
      {"set a 1\nset b {x y}\n", "TrelmoIV% 1\nTrelmoIV% x y\nTrelmoIV% "},
      {"set c {}\nset c\n", "TrelmoIV% TrelmoIV% TrelmoIV% "},
      {"set x {a\nb}\nset y 2\n", "TrelmoIV% more? a\nb\nTrelmoIV% 2\nTrelmoIV% "},
      {"set q 1\nset q {2\nset q 3\n}\n",
       "TrelmoIV% 1\nTrelmoIV% more? more? 2\nset q 3\n\n"
       "TrelmoIV% "},
      {"libr_query\nset a ok\n",
       "TrelmoIV% libr_query called without arguments\nTrelmoIV% ok\n"
       "TrelmoIV% "},
      {"set tcl_prompt1 {puts -nonewline {my> }}\nset a 1\n",
       "TrelmoIV% puts -nonewline {my> }\nmy> 1\nmy> "},
      {"set tcl_prompt2 {puts -nonewline {...> }}\nset a {\n}\n",
       "TrelmoIV% puts -nonewline {...> }\nTrelmoIV% ...> \n\nTrelmoIV% "},
      {"puts hello\nset a 2\n", "TrelmoIV% hello\nTrelmoIV% 2\nTrelmoIV% "},
      {"libr_extract_type b\nMODEL b;\nEND b;\nset after 1\n",
       "TrelmoIV% MODEL b;\nEND b;\nTrelmoIV% TrelmoIV% 1\nTrelmoIV% "},
      {"", "TrelmoIV% "},
  };
  for (const Case &c : cases) {
    program_test::Run r = Shell(c.script);
    EXPECT_EQ(FromFirstPrompt(r.out), c.want) << c.script;
    EXPECT_EQ(r.err.rfind(kNotice, 0), 0u) << r.err;
    EXPECT_EQ(r.out.rfind("TRELMO VERSION IV\nCompiler Implemention Version: 2.0\n", 0),
              0u)
        << r.out;
  }
}

// A batch run whose last command never completes did not run its script:
// it says so and fails.
TEST(ProgramTest, ACommandLeftIncompleteAtTheEndFailsTheRun) {
  Options o;
  o.script = "set a 1\nputs stdout {never\n";
  program_test::Run r = RunProgram(o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(FromFirstPrompt(r.out), "TrelmoIV% 1\nTrelmoIV% more? ");
  EXPECT_EQ(program_test::WithoutSelfTest(r.err),
            std::string(kNotice) +
                "incomplete command at end of input\nDestroying simulations\n");
}

// A script may close the standard channels: a closed stdout drops the
// results, a closed stderr the messages, and a closed stdin ends the shell
// as the end of its input does.
TEST(ProgramTest, ClosingAStandardChannelNeverCrashes) {
  const std::string broken = TLM_SOURCE_DIR "/tests/interface/models/broken.tlm";
  struct Case {
    std::string script;
    std::string out;  // standard output from the first prompt on
    std::string err;  // standard error after the notice, the self-test cut
  } cases[] = {
      {"close stdout\nset a 1\nputs x\nlibr_query\n", "TrelmoIV% ",
       "Destroying simulations\n"},
      {"close stderr\nddefine nosuch\nlibrread " + broken + "\nset a 1\n",
       "TrelmoIV% TrelmoIV% Type doesn't exist\nTrelmoIV% broken.tlm<0>\nTrelmoIV% 1\n"
       "TrelmoIV% ",
       ""},
      {"close stdin\nset a 1\n", "TrelmoIV% ", "Destroying simulations\n"},
      // an extraction from standard input after it was closed
      {"close stdin; after 10 {set done 1; catch {libr_extract_type x} m; puts $m}; "
       "vwait done\nset a 1\n",
       "TrelmoIV% Error opening standard input: the channel is closed\n",
       "Destroying simulations\n"},
  };
  for (const Case &c : cases) {
    program_test::Run r = Shell(c.script);
    EXPECT_EQ(FromFirstPrompt(r.out), c.out) << c.script;
    EXPECT_EQ(program_test::WithoutSelfTest(r.err), kNotice + c.err) << c.script;
  }
}

TEST(ProgramTest, AFailingPromptScriptFallsBackToTheDefault) {
  Options o;
  o.script = "set tcl_prompt1 {error boom}\nset a 1\n";
  program_test::Run r = RunProgram(o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(FromFirstPrompt(r.out), "TrelmoIV% error boom\nTrelmoIV% 1\nTrelmoIV% ");
  EXPECT_EQ(program_test::WithoutSelfTest(r.err),
            std::string(kNotice) + "boom\nboom\nDestroying simulations\n");
}

TEST(ProgramTest, EnvironmentDefaultsComeFromTheDistribution) {
  std::string dist = Real(program_test::Distribution());
  Options o;
  o.args = {"one", "", "two words", "hel", "-x", "--"};
  o.script =
      "tlm_env get TRELMOLIBRARY\nllength [tlm_env list TRELMOLIBRARY]\ntlm_env get "
      "TRELMODIST\n"
      "set env(TRELMOTK)\nset env(TRELMOBITMAPS)\nset tcl_rcFileName\n"
      "info exists env(TCL_LIBRARY)\nset argc\nset argv\nset argv0\nset "
      "tcl_interactive\n";
  program_test::Run r = RunProgram(o);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string program = Real(TLM_PROGRAM);
  EXPECT_EQ(
      FromFirstPrompt(r.out),
      tlm_test::Fill("TrelmoIV% .;@/models;@/models/examples;@/models/libraries\n"
                     "TrelmoIV% 4\nTrelmoIV% @\nTrelmoIV% @/TK\nTrelmoIV% @/TK/bitmaps\n"
                     "TrelmoIV% @/TK/TrelmoRC\nTrelmoIV% 0\nTrelmoIV% 5\n"
                     "TrelmoIV% one {two words} hel -x --\n",
                     dist) +
          "TrelmoIV% " + program + "\nTrelmoIV% 1\nTrelmoIV% ");
}

TEST(ProgramTest, TheHomeRcFileWinsButTheDefaultMustExist) {
  std::string home = program_test::FreshDir("rc_home");
  WriteFile(home + "/.trelmorc", "set from_rc dot\n");
  Options o;
  o.env["HOME"] = home;
  o.script = "set from_rc\nset tcl_rcFileName\n";
  program_test::Run r = RunProgram(o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(FromFirstPrompt(r.out),
            "TrelmoIV% dot\nTrelmoIV% " + home + "/.trelmorc\nTrelmoIV% ");

  std::string home2 = program_test::FreshDir("rc_home2");
  WriteFile(home2 + "/_trelmorc", "set from_rc underscore\n");
  o.env["HOME"] = home2;
  r = RunProgram(o);
  EXPECT_EQ(FromFirstPrompt(r.out),
            "TrelmoIV% underscore\nTrelmoIV% " + home2 + "/_trelmorc\nTrelmoIV% ");

  std::string notk = program_test::FreshDir("no_tk");
  std::string dist = Real(program_test::Distribution());
  for (const std::string &h : {home, program_test::FreshDir("rc_empty")}) {
    o.env["HOME"] = h;
    o.env["TRELMOTK"] = notk;
    r = RunProgram(o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.find("TrelmoIV% "), std::string::npos);
    std::string text =
        "TRELMO PANIC!!  in function \"TlmCheckEnvironVars\"\n"
        "ERROR: Cannot find the file \"TrelmoRC\" in the subdirectory \"TK\"\n"
        "under the directory \"" +
        dist +
        "\"\nPlease check the value of the environment variables TRELMODIST "
        "and\nand TRELMOTK and start TRELMO again.\n\n";
    EXPECT_NE(r.err.find(text + "Fatal Error in TRELMO\n" + text), std::string::npos)
        << r.err;
  }
}

// A directory named like an rc file is no rc file: a home one is passed
// over, and a default one stops the program as a missing one does.
TEST(ProgramTest, ADirectoryIsNoRcFile) {
  std::string d = program_test::FreshDir("dist_rc");
  ASSERT_EQ(mkdir((d + "/TK").c_str(), 0755), 0);
  WriteFile(d + "/TK/TrelmoRC", "set from_rc default\n");
  std::string home = program_test::FreshDir("rc_dir_home");
  ASSERT_EQ(mkdir((home + "/.trelmorc").c_str(), 0755), 0);
  std::string home2 = program_test::FreshDir("rc_dir_home2");
  ASSERT_EQ(mkdir((home2 + "/.trelmorc").c_str(), 0755), 0);
  WriteFile(home2 + "/_trelmorc", "set from_rc underscore\n");
  for (auto [h, want] :
       {std::pair<std::string, std::string>{home, "default"}, {home2, "underscore"}}) {
    Options o;
    o.env["TRELMODIST"] = d;
    o.env["HOME"] = h;
    o.script = "set from_rc\n";
    program_test::Run r = RunProgram(o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FromFirstPrompt(r.out), "TrelmoIV% " + want + "\nTrelmoIV% ") << h;
  }

  std::string tk = program_test::FreshDir("tk_rc_dir");
  ASSERT_EQ(mkdir((tk + "/TrelmoRC").c_str(), 0755), 0);
  Options o;
  o.env["TRELMODIST"] = d;
  o.env["TRELMOTK"] = tk;
  o.script = "set a 1\n";
  program_test::Run r = RunProgram(o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.find("TrelmoIV% "), std::string::npos);
  EXPECT_NE(r.err.find("TRELMO PANIC!!  in function \"TlmCheckEnvironVars\"\n"
                       "ERROR: Cannot find the file \"TrelmoRC\" in the subdirectory "
                       "\"TK\"\nunder the directory \"" +
                       d + "\"\n"),
            std::string::npos)
      << r.err;
}

TEST(ProgramTest, AGivenDistributionIsUsedForTheOtherFolders) {
  std::string d = program_test::FreshDir("dist");
  ASSERT_EQ(mkdir((d + "/TK").c_str(), 0755), 0);
  WriteFile(d + "/TK/TrelmoRC", "set from_dist_rc 1\n");
  Options o;
  o.env["TRELMODIST"] = d;
  o.script =
      "tlm_env get TRELMOLIBRARY\nset env(TRELMOTK)\nset env(TRELMOBITMAPS)\n"
      "set from_dist_rc\nset env(TRELMODIST)\n";
  program_test::Run r = RunProgram(o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      FromFirstPrompt(r.out),
      tlm_test::Fill("TrelmoIV% .;@/models;@/models/examples;@/models/libraries\n"
                     "TrelmoIV% @/TK\nTrelmoIV% @/TK/bitmaps\nTrelmoIV% 1\nTrelmoIV% @\n"
                     "TrelmoIV% ",
                     d));
}

TEST(ProgramTest, OptionsAndExitCodes) {
  std::string program = Real(TLM_PROGRAM);
  Options o;
  o.args = {"-h"};
  program_test::Run r = RunProgram(o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "usage: " + program +
                       " [options]\n\nwhere options include [default value]:\n"
                       "    -h      print this message\n"
                       "    -/+d    turn on/off yacc debugging  [off]\n"
                       "    -/+s    turn on/off compiler optimizations [on]\n"
                       "    -/+t    turn on/off timing of compiler operations  [off]\n");
  EXPECT_EQ(r.err, "");

  o.args = {"-c"};
  o.script = "set a 1\n";
  r = RunProgram(o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("WARNING! Obsolete TRELMO option \"-c\"\n", 0), 0u) << r.err;
  EXPECT_EQ(FromFirstPrompt(r.out), "TrelmoIV% 1\nTrelmoIV% ");

  o.script = "tlm_compiler_option -simplifyRelations\n";
  for (auto [arg, want] :
       {std::pair<const char *, const char *>{"+s", "0"}, {"-s", "1"}}) {
    o.args = {arg};
    r = RunProgram(o);
    EXPECT_EQ(FromFirstPrompt(r.out), std::string("TrelmoIV% ") + want + "\nTrelmoIV% ")
        << arg;
  }
}

// What the extraction scanner finds, through the shell: a brace in a
// double-quoted note, a keyword with no name after it, a METHOD named like
// its model, and a NUL byte in the source.
TEST(ProgramTest, ExtractionsGiveTheWholeDefinition) {
  const std::string scanner = TLM_SOURCE_DIR "/tests/interface/models/scanner.tlm";
  const std::string nul = program_test::FreshDir("nul") + "/nul.tlm";
  const char raw[] = "MODEL n0;\n    x \"a\0b\" IS_A real;\nEND n0;\n";
  FILE *f = fopen(nul.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(raw, 1, sizeof raw - 1, f);
  fclose(f);
  Options o;
  o.script = "libr_extract_type q2 " + scanner + " -s\nlibr_extract_type zz " + scanner +
             " -s\nlibr_extract_type m " + scanner + " -s\nset r [libr_extract_type n0 " +
             nul +
             " -s]; list [string length $r] [scan [string index $r 18] %c]\n"
             "libr_extract_type n0 " +
             nul + "\n";
  program_test::Run r = RunProgram(o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FromFirstPrompt(r.out),
            "TrelmoIV% MODEL q2;\n    y \"the (* and END q2; in a note\" IS_A real;\n"
            "END q2;\n\nTrelmoIV% Could not find type 'zz'\n"
            "TrelmoIV% MODEL m;\n    v IS_A real;\nMETHODS\nMETHOD m;\n    v := 1;\n"
            "END m;\nMETHOD other;\nEND other;\nEND m;\n\nTrelmoIV% 41 0\nTrelmoIV% " +
                std::string(raw, sizeof raw - 1) + "TrelmoIV% ");
}

// An extraction onto its own source is refused before anything is written
// (it would read its own output until the disk is full: the file-size limit
// ends such a run).
TEST(ProgramTest, AnExtractionOntoItsOwnSourceIsRefused) {
  std::string dir = program_test::FreshDir("self");
  std::string self = dir + "/self.tlm";
  std::string text = "MODEL b;\n";
  while (text.size() < 64 * 1024) text += "    x IS_A real;\n";  // no END
  WriteFile(self, text);
  ASSERT_EQ(link(self.c_str(), (dir + "/other.tlm").c_str()), 0);
  Options o;
  o.file_size_limit = 1 << 20;
  o.script = "libr_extract_type b " + self + " " + self + "\nlibr_extract_type b " +
             self + " " + dir + "/other.tlm\n";
  program_test::Run r = RunProgram(o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FromFirstPrompt(r.out), "TrelmoIV% Destination file '" + self +
                                        "' is the source file\nTrelmoIV% "
                                        "Destination file '" +
                                        dir +
                                        "/other.tlm' is the source file\nTrelmoIV% ");
  std::string after;
  ASSERT_TRUE(tlm_test::ReadWholeFile(self, &after));
  EXPECT_EQ(after, text);
}

// Memory follows the definition, not the file: a long run of text that can
// start nothing is skipped as it is read.
TEST(ProgramTest, AnExtractionDoesNotHoldTheFile) {
  std::string dir = program_test::FreshDir("big");
  std::string small = dir + "/small.tlm", big = dir + "/big.tlm";
  WriteFile(small, "no model here\n");
  const size_t size = 32u << 20;
  std::string line = "lower case text without a definition in it\n";
  FILE *f = fopen(big.c_str(), "w");
  ASSERT_NE(f, nullptr);
  for (size_t n = 0; n < size; n += line.size()) fputs(line.c_str(), f);
  fclose(f);
  long rss[2];
  for (int i = 0; i < 2; i++) {
    Options o;
    o.script = "libr_extract_type x " + (i == 0 ? small : big) + " -s\n";
    program_test::Run r = RunProgram(o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FromFirstPrompt(r.out), "TrelmoIV% Could not find type 'x'\nTrelmoIV% ");
    rss[i] = r.max_rss_kb;
  }
  remove(big.c_str());
  EXPECT_LT(rss[1] - rss[0], 8 * 1024) << "KiB for a file of " << (size >> 10) << " KiB";
}

TEST(ProgramTest, TkIsNotThereInTheTextShell) {
  Options o;
  o.script = "catch {package require Tk} m\nset m\nfastraise .\n";
  program_test::Run r = RunProgram(o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      FromFirstPrompt(r.out),
      "TrelmoIV% 1\nTrelmoIV% no display name and no $DISPLAY environment variable\n"
      "TrelmoIV% fastraise: no windows in the text shell\nTrelmoIV% ");
}

TEST(ProgramTest, ADisplayThatCannotBeOpenedIsFatal) {
  Options o;
  o.env["DISPLAY"] = ":4242";
  o.script = "set a 1\n";
  program_test::Run r = RunProgram(o);
  EXPECT_EQ(r.status, 2);
  const std::string text =
      "TRELMO PANIC!!  in function \"Tlm_Driver\"\nTk initialization failed:\n"
      "couldn't connect to display \":4242\"\n";
  EXPECT_EQ(r.err, text + "Fatal Error in TRELMO\n" + text);
  EXPECT_EQ(r.out, "");
}

TEST(ProgramTest, CtrlCEndsTheProgramWithTheSignalNumber) {
  Options o;
  o.interrupt_after_prompt = true;
  program_test::Run r = RunProgram(o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(FromFirstPrompt(r.out), "TrelmoIV% \n");
  const std::string text = "TRELMO PANIC!!  in function \"TlmTrap\"\nCaught Signal: 2\n";
  EXPECT_EQ(program_test::WithoutSelfTest(r.err),
            std::string(kNotice) + text + "Fatal Error in TRELMO\n" + text);
}

// A file the way the program writes compiled relation code: one residual
// over the program's routines and the entry point that hands over the table.
const char kGeneratedCode[] =
    "#include \"btprolog.h\"\n"
    "static void r_1(double *x, double *residual) {\n"
    "  *residual = sqr(x[0]) - tlm_ipow(x[1], 3) + cube(lnm(x[0]));\n"
    "}\n"
    "int EXPORT BinTokenArch_1_1(void) {\n"
    "  static struct TableC table[2] = {{NULL, NULL}, {r_1, NULL}};\n"
    "  return ExportBinTokenCTable(table, 2);\n"
    "}\n";

// The header of a distribution builds generated code on its own.
void ExpectHeaderBuildsGeneratedCode(const std::string &include_dir) {
  std::string dir = program_test::FreshDir("generated");
  WriteFile(dir + "/bt.c", kGeneratedCode);
  std::string cmd = "cd \"" + dir +
                    "\" && cc -std=gnu17 -Wall -Werror -shared -fPIC -I\"" + include_dir +
                    "\" -o bt.so bt.c";
  EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
}

// The four folders of a distribution, with the files the program needs.
void ExpectDistribution(const std::string &dist) {
  struct stat st;
  for (const char *dir : {"/bin", "/models", "/TK", "/include"}) {
    ASSERT_EQ(stat((dist + dir).c_str(), &st), 0) << dist << dir;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << dist << dir;
  }
  for (const char *file : {"/bin/tlmopt4", "/TK/TrelmoRC", "/models/trelmo_base.tlm",
                           "/models/examples/flash_plant.tlm", "/include/btprolog.h"}) {
    EXPECT_EQ(stat((dist + file).c_str(), &st), 0) << dist << file;
  }
  std::string copy, source;
  ASSERT_TRUE(tlm_test::ReadWholeFile(dist + "/include/btprolog.h", &copy));
  ASSERT_TRUE(tlm_test::ReadWholeFile(TLM_SOURCE_DIR "/compiler/btprolog.h", &source));
  EXPECT_EQ(copy, source);
  ExpectHeaderBuildsGeneratedCode(dist + "/include");
}

TEST(ProgramTest, TheBuildTreeIsADistribution) {
  ExpectDistribution(Real(program_test::Distribution()));
}

// The example model, found by its base name on the default search path,
// and the base library it requires, each from the distribution's models.
const char kExampleLoad[] =
    "librread flash_plant.tlm\nfile_by_type flash_plant\n"
    "file_by_type solver_var\n";
const char kExampleLoaded[] =
    "TrelmoIV% REQUIREing file \"trelmo_base.tlm\"\nflash_plant.tlm<0>\n"
    "TrelmoIV% @/models/examples/flash_plant.tlm\nTrelmoIV% @/models/trelmo_base.tlm\n"
    "TrelmoIV% ";

TEST(ProgramTest, TheInstallTreeIsADistribution) {
  std::string prefix = Real(program_test::FreshDir("prefix"));
  std::string cmd = std::string("\"") + TLM_CMAKE + "\" --install \"" + TLM_BUILD_DIR +
                    "\" --prefix \"" + prefix + "\" > /dev/null";
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  ExpectDistribution(prefix);
  Options o;
  o.program = prefix + "/bin/tlmopt4";
  o.script = std::string("tlm_env get TRELMODIST\nset tcl_rcFileName\n") + kExampleLoad;
  program_test::Run r = RunProgram(o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FromFirstPrompt(r.out), "TrelmoIV% " + prefix + "\nTrelmoIV% " + prefix +
                                        "/TK/TrelmoRC\n" +
                                        tlm_test::Fill(kExampleLoaded, prefix));
}

TEST(ProgramTest, TheBuildTreeFindsTheExampleModel) {
  Options o;
  o.script = kExampleLoad;
  program_test::Run r = RunProgram(o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FromFirstPrompt(r.out),
            tlm_test::Fill(kExampleLoaded, Real(program_test::Distribution())));
}

// The README's first command: the first line of its first code block.
std::string ReadmeFirstCommand() {
  std::string readme;
  if (!tlm_test::ReadWholeFile(TLM_SOURCE_DIR "/README.md", &readme))
    return "<no README>";
  const std::string fence = "```sh\n";
  size_t start = readme.find(fence);
  if (start == std::string::npos) return "<no code block in the README>";
  start += fence.size();
  return readme.substr(start, readme.find('\n', start) - start);
}

// The README's job: the example script fed to the text shell from the
// project root. The listing is the vapour's children with the solved
// values, in the display units: the vapour flow 200/33 kmol/hour (1.6835
// mole/second; the flash's closed form is worked out in
// test_solver_example.cc), the pressure and temperature specify fixed, and
// the closure's residual as the solve computed it.
TEST(ProgramTest, TheReadmeJobShowsTheExampleModel) {
  const std::string job = "&& DISPLAY= build/bin/tlmopt4 < examples/flash_plant.tcl";
  const std::string first = ReadmeFirstCommand();
  ASSERT_GE(first.size(), job.size()) << first;
  EXPECT_EQ(first.substr(first.size() - job.size()), job) << first;
  Options o;
  ASSERT_TRUE(
      tlm_test::ReadWholeFile(TLM_SOURCE_DIR "/examples/flash_plant.tcl", &o.script));
  o.dir = TLM_SOURCE_DIR;
  program_test::Run r = RunProgram(o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string want;
  ASSERT_TRUE(tlm_test::ReadWholeFile(
      TLM_SOURCE_DIR "/tests/examples/flash_plant_session.expected", &want));
  EXPECT_EQ(FromFirstPrompt(r.out), want);
  EXPECT_EQ(r.err.rfind(kNotice, 0), 0u) << r.err;
  EXPECT_EQ(r.err.find("Tlm-"), std::string::npos) << r.err;
}

// A simulation made, named, listed and destroyed from the shell; the type
// library cannot go while a simulation stands on it.
TEST(ProgramTest, ASimulationFromTheShell) {
  const std::string sims = TLM_SOURCE_DIR "/tests/interface/models/sims.tlm";
  for (const char *flag : {"", "-t"}) {
    SCOPED_TRACE(flag);
    Options o;
    if (flag[0] != '\0') o.args = {flag};
    o.script = "librread " + sims +
               "\nsim_instantiate s cell\nqlfdid s.b\nsims getcurrent\n"
               "libr_destroy_types\nsim_destroy s\nslist\nlibr_destroy_types\n";
    program_test::Run r = RunProgram(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FromFirstPrompt(r.out),
              "TrelmoIV% REQUIREing file \"trelmo_base.tlm\"\nsims.tlm<0>\n"
              "TrelmoIV% 0\nTrelmoIV% s b \nTrelmoIV% 1\n"
              "TrelmoIV% libr_destroy_types: destroy the simulations first (1 exist)\n"
              "TrelmoIV% Simulation s deleted\nTrelmoIV% TrelmoIV% TrelmoIV% ");
    EXPECT_EQ(r.err.find("Instantiation CPU time = ") != std::string::npos,
              flag[0] != '\0')
        << r.err;
  }
}

}  // namespace
