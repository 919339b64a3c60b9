// The program tlmopt4 as a process in text mode: the shell, the
// environment defaults, the rc file, the options, Ctrl-C and the install
// tree.
#include <gtest/gtest.h>

#include <sys/stat.h>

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
      {"set a 1\nputs stdout {never\n", "TrelmoIV% 1\nTrelmoIV% more? "},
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
    Options o;
    o.script = c.script;
    program_test::Run r = RunProgram(o);
    EXPECT_FALSE(r.timed_out) << c.script;
    EXPECT_EQ(r.status, 0) << c.script << r.err;
    EXPECT_EQ(FromFirstPrompt(r.out), c.want) << c.script;
    EXPECT_EQ(r.err.rfind(kNotice, 0), 0u) << r.err;
    EXPECT_EQ(r.out.rfind("TRELMO VERSION IV\nCompiler Implemention Version: 2.0\n", 0),
              0u)
        << r.out;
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

// The script that the README's first command pipes into the text shell:
// the text between "printf '" and "' | DISPLAY= build/bin/tlmopt4", with
// its "\n" read as printf reads it.
std::string ReadmeScript() {
  std::string readme;
  if (!tlm_test::ReadWholeFile(TLM_SOURCE_DIR "/README.md", &readme))
    return "<no README>";
  const std::string tail = "' | DISPLAY= build/bin/tlmopt4";
  size_t end = readme.find(tail);
  if (end == std::string::npos) return "<no shell run in the README>";
  size_t start = readme.rfind("printf '", end);
  if (start == std::string::npos) return "<no printf before the shell run>";
  std::string quoted = readme.substr(start + 8, end - start - 8);
  std::string script;
  for (size_t i = 0; i < quoted.size(); i++) {
    if (quoted[i] == '\\' && i + 1 < quoted.size() && quoted[i + 1] == 'n') {
      script += '\n';
      i++;
    } else {
      script += quoted[i];
    }
  }
  return script;
}

TEST(ProgramTest, TheReadmeJobShowsTheExampleModel) {
  Options o;
  o.script = ReadmeScript();
  ASSERT_EQ(o.script, "librread flash_plant.tlm\nddefine flash_plant\n");
  o.dir = TLM_SOURCE_DIR;
  program_test::Run r = RunProgram(o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FromFirstPrompt(r.out),
            "TrelmoIV% REQUIREing file \"trelmo_base.tlm\"\nflash_plant.tlm<0>\n"
            "TrelmoIV% TrelmoIV% ");
  // The definition is written on the error stream, and nothing else is.
  std::string err = program_test::WithoutSelfTest(r.err);
  const std::string end = "END flash_plant;\n\nDestroying simulations\n";
  ASSERT_EQ(err.rfind(kNotice, 0), 0u) << err;
  err.erase(0, strlen(kNotice));
  EXPECT_EQ(err.rfind("MODEL flash_plant", 0), 0u) << err;
  ASSERT_GE(err.size(), end.size()) << err;
  EXPECT_EQ(err.substr(err.size() - end.size()), end) << err;
  EXPECT_EQ(err.find("Tlm-"), std::string::npos) << err;
}

}  // namespace
