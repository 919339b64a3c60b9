// The driver's pure parts in-process: splitting a command line, reading
// the options, the usage text, and tlmloadwin.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "interface/driver.h"
#include "tests/interface/interp_helpers.h"
#include "tests/support/text.h"

namespace {

using interface_test::Err;
using interface_test::Ok;
using Args = std::vector<std::string>;

// Command lines are split into argv arrays, program options are filtered into Tcl variables and
// global flags, the usage text is caught from a child process, and tlmloadwin is evaluated. Split
// copies every word into a string before it frees the array, so its callers compare plain values
// and own nothing. The option tests go through ArgsOf, which hands TlmProcessArgs an argv and then
// reads back what the interpreter was given. The flags are process-wide, so the fixture puts them
// back after each test.
Args Split(const char *line) {
  int argc = -1;
  char **argv = nullptr;
  EXPECT_EQ(TlmSplitCommandLine(line, &argc, &argv), 0);
  Args out;
  for (int i = 0; i < argc; i++) out.push_back(argv[i]);
  // A null pointer follows the last word, so for a blank line, where argc is 0, argv[0] itself
  // must be null.
  EXPECT_EQ(argv[argc], nullptr);
  free(argv);
  return out;
}

// Backslashes count only in front of a quote: a pair gives one backslash, and an odd one left over
// makes the quote literal. So a\\"b c" becomes a\b c with the quotes grouping, while a\\\"b
// becomes a\"b. Elsewhere they stay as written, even doubled or at the end of the line. A doubled
// quote inside quotes gives one quote.
TEST(SplitCommandLineTest, FollowsTheRunTimeRules) {
  struct Case {
    const char *line;
    Args want;
  } cases[] = {
      {"prog", {"prog"}},
      {"prog \"\"", {"prog", ""}},
      {"prog \" \"", {"prog", " "}},
      {"prog \"a b\" c", {"prog", "a b", "c"}},
      {"prog a\\\"b", {"prog", "a\"b"}},
      {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},
      {"prog \"a\"\"b\"", {"prog", "a\"b"}},
      {"prog a\\b", {"prog", "a\\b"}},
      {"prog a\\\\b", {"prog", "a\\\\b"}},
      {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},
      {"prog a\\", {"prog", "a\\"}},
      {"prog a\\\\", {"prog", "a\\\\"}},
      {"  prog   a \t  b  ", {"prog", "a", "b"}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(Split(c.line), c.want) << c.line;
}

class ProcessArgsTest : public interface_test::InterpTest {
 protected:
  // The options write these two globals, so without the reset a +s or -t in one test would still
  // hold in the next.
  void TearDown() override {
    g_simplify_option = 1;
    g_compiler_timing = 0;
    InterpTest::TearDown();
  }
  // The arguments come by value because argv needs writable strings. The result is the Tcl list of
  // argc, argv and argv0, where argc leaves out the program name: {"p", "hel"} reads back as "1
  // hel p".
  std::string ArgsOf(Args args, std::string *messages = nullptr) {
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string m = tlm_test::CaptureMessages(
        [&] { TlmProcessArgs(interp_, static_cast<int>(args.size()), argv.data()); });
    if (messages != nullptr) *messages = m;
    return Run("list $argc $argv $argv0").result;
  }
};

// Options match as whole words, so -d is consumed but -dd is passed on. An obsolete option is
// dropped with a warning, yet the word after it stays: -c x leaves x. Empty arguments vanish
// without ending the scan, which is why "a b", "", "c" counts as 2.
TEST_F(ProcessArgsTest, PassesOnWhatItDoesNotConsume) {
  struct Case {
    Args args;
    const char *want;
    const char *messages;
  } cases[] = {
      {{"/bin/prog"}, "0 {} /bin/prog", ""},
      {{"p", "hel"}, "1 hel p", ""},
      {{"p", "-x"}, "1 -x p", ""},
      {{"p", "--"}, "1 -- p", ""},
      {{"p", ""}, "0 {} p", ""},
      {{"p", "a b", "", "c"}, "2 {{a b} c} p", ""},
      {{"p", "-c", "x"}, "1 x p", "WARNING! Obsolete TRELMO option \"-c\"\n"},
      {{"p", "+g"}, "0 {} p", "WARNING! Obsolete TRELMO option \"+g\"\n"},
      {{"p", "+c", "-g"},
       "0 {} p",
       "WARNING! Obsolete TRELMO option \"+c\"\nWARNING! Obsolete TRELMO option "
       "\"-g\"\n"},
      {{"p", "-d"}, "0 {} p", "Sorry, p wasn't compiled with ZZ_DEBUG defined.\n"},
      {{"p", "+d"}, "0 {} p", ""},
      {{"p", "-dd"}, "1 -dd p", ""},
  };
  for (const Case &c : cases) {
    std::string messages;
    EXPECT_EQ(ArgsOf(c.args, &messages), c.want) << c.args.size();
    EXPECT_EQ(messages, c.messages);
  }
}

// Minus turns a flag on and plus turns it off, and arguments apply from left to right, so the last
// one wins: -t +t ends at 0.
TEST_F(ProcessArgsTest, SetsTheSimplifyAndTimingFlags) {
  ArgsOf({"p", "-t"});
  EXPECT_EQ(g_compiler_timing, 1);
  ArgsOf({"p", "-t", "+t"});
  EXPECT_EQ(g_compiler_timing, 0);
  ArgsOf({"p", "+s"});
  EXPECT_EQ(g_simplify_option, 0);
  ArgsOf({"p", "+s", "-s"});
  EXPECT_EQ(g_simplify_option, 1);
  EXPECT_EQ(ArgsOf({"p", "-s", "-t", "+d"}), "0 {} p");
}

// The @ is the place where Fill puts the program name before the comparison.
const char kUsage[] =
    "usage: @ [options]\n\nwhere options include [default value]:\n"
    "    -h      print this message\n"
    "    -/+d    turn on/off yacc debugging  [off]\n"
    "    -/+s    turn on/off compiler optimizations [on]\n"
    "    -/+t    turn on/off timing of compiler operations  [off]\n";

// TlmProcessArgs ends the process on a help request, so each call runs in the child that
// EXPECT_EXIT starts. That macro matches only stderr, so the child sends stdout to a file which
// the parent reads afterwards. Exit code 9 means the file could not be opened and 8 that
// TlmProcessArgs returned; only 0 passes.
TEST_F(ProcessArgsTest, HelpRequestsPrintTheUsageAndExit) {
  std::string file = ::testing::TempDir() + "/tlm_usage.txt";
  for (const char *arg : {"-h", "-H", "-help", "help", "helpme", "-Hx"}) {
    // Removing the file first keeps the output of the previous argument from passing for this
    // one's.
    remove(file.c_str());
    std::string a = arg;
    std::string prog = "/some/tlmopt4";
    auto usage = [&] {
      if (freopen(file.c_str(), "w", stdout) == nullptr) _exit(9);
      char *argv[] = {prog.data(), a.data(), nullptr};
      TlmProcessArgs(interp_, 2, argv);
      _exit(8);
    };
    EXPECT_EXIT(usage(), ::testing::ExitedWithCode(0), "") << arg;
    std::string out;
    ASSERT_TRUE(tlm_test::ReadWholeFile(file, &out));
    EXPECT_EQ(out, tlm_test::Fill(kUsage, prog)) << arg;
  }
  remove(file.c_str());
}

class LoadWinTest : public interface_test::InterpTest {};

TEST_F(LoadWinTest, AnswersOneAndRefusesArguments) {
  EXPECT_EQ(Run("tlmloadwin"), Ok("1"));
  // The complaint goes to stderr while the Tcl result stays empty, so stderr is pointed at the
  // capture stream for this one call.
  std::string m = tlm_test::Capture([&](FILE *f) {
    FILE *old = stderr;
    stderr = f;
    EXPECT_EQ(Run("tlmloadwin x"), Err(""));
    stderr = old;
  });
  EXPECT_EQ(m, "call is: tlmloadwin <no args> \n");
}

}  // namespace
