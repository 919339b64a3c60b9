// Message routing to a real Tcl interpreter's channels, the panic routine,
// and the line-wrapping printer.
#include "utilities/print.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <tcl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/capture.h"

namespace {

// A file that can't be opened gives an empty string, just as an empty file does, so a comparison
// with "" also holds when nothing was ever created.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The process id keeps test programs running side by side apart. Within one process the same tag
// gives the same path again, so tests remove their file when done.
std::string temp_path(const char *tag) {
  return std::string(::testing::TempDir()) + "tlm_print_" + tag + "_" +
         std::to_string(getpid());
}

// Reads back what a FILE* received.
std::string contents(FILE *f) { return tlm_test::Contents(f); }

// A Tcl interpreter whose standard channels are files, so that what the
// routing writes to them can be read back.
class TclChannels : public ::testing::Test {
 protected:
  // Gives the two file channels the places of Tcl's standard output and error. It doesn't call
  // Tlm_PrintInit: each test does that itself, so the state before routing can be tested too.
  void SetUp() override {
    interp_ = Tcl_CreateInterp();
    out_path_ = temp_path("out");
    err_path_ = temp_path("err");
    out_ = Tcl_OpenFileChannel(interp_, out_path_.c_str(), "w", 0644);
    err_ = Tcl_OpenFileChannel(interp_, err_path_.c_str(), "w", 0644);
    ASSERT_NE(out_, nullptr);
    ASSERT_NE(err_, nullptr);
    // Registering with a null interpreter takes a reference for the C code itself. TearDown gives
    // it back, and that closes the channel.
    Tcl_RegisterChannel(nullptr, out_);
    Tcl_RegisterChannel(nullptr, err_);
    Tcl_SetStdChannel(out_, TCL_STDOUT);
    Tcl_SetStdChannel(err_, TCL_STDERR);
  }
  void TearDown() override {
    // Undoes the routing while the channels still exist. The state outlives a single test, and
    // FileStreamUntouchedBeforeInit needs it to be off whatever ran before.
    Tlm_PrintReset();
    Tcl_SetStdChannel(nullptr, TCL_STDOUT);
    Tcl_SetStdChannel(nullptr, TCL_STDERR);
    // The pointers are null when the open failed or when a test has already unregistered the
    // channel; a second unregister would act on a freed channel.
    if (out_) Tcl_UnregisterChannel(nullptr, out_);
    if (err_) Tcl_UnregisterChannel(nullptr, err_);
    Tcl_DeleteInterp(interp_);
    unlink(out_path_.c_str());
    unlink(err_path_.c_str());
  }
  std::string out_text() {
    // Tcl buffers channel output, so without the flush the file could still lack the latest text.
    // The channel must be open here; tests that closed it call read_file directly.
    Tcl_Flush(out_);
    return read_file(out_path_);
  }
  std::string err_text() {
    Tcl_Flush(err_);
    return read_file(err_path_);
  }
  Tcl_Interp *interp_ = nullptr;
  Tcl_Channel out_ = nullptr, err_ = nullptr;
  std::string out_path_, err_path_;
};

TEST_F(TclChannels, StreamsLandOnInterpreterChannelsAfterInit) {
  FILE *file = tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Tlm_PrintInit(), 0);
  Tlm_Printf("out %d\n", 1);
  Tlm_FPrintf(g_error_stream, "err %s\n", "two");
  Tlm_FPrintf(g_warning_stream, "warn\n");
  // The single characters share the output channel with Tlm_Printf, in call order: "out 1\n", then
  // x, then y. The error and warning streams likewise share the error channel.
  Tlm_FPutc('x', stdout);
  Tlm_Putchar('y');
  // A stream other than stdout and stderr keeps going to its own FILE even while routing is on.
  Tlm_FPrintf(file, "file %d\n", 3);
  EXPECT_EQ(Tlm_FFlush(stdout), 0);
  EXPECT_EQ(Tlm_FFlush(stderr), 0);
  EXPECT_EQ(out_text(), "out 1\nxy");
  EXPECT_EQ(err_text(), "err two\nwarn\n");
  EXPECT_EQ(contents(file), "file 3\n");
  fclose(file);
}

TEST_F(TclChannels, FileStreamUntouchedBeforeInit) {
  FILE *file = tmpfile();
  ASSERT_NE(file, nullptr);
  testing::internal::CaptureStdout();
  Tlm_Printf("to the process\n");
  Tlm_FPrintf(file, "only the file\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to the process\n");
  EXPECT_EQ(contents(file), "only the file\n");
  // The Tcl channels are already in place here, yet stay empty: it is Tlm_PrintInit that starts
  // the routing, not the presence of the channels.
  EXPECT_EQ(out_text(), "");
  fclose(file);
}

TEST_F(TclChannels, MissingErrorChannelRoutesOutputOnly) {
  Tcl_SetStdChannel(nullptr, TCL_STDERR);
  // The result 1 tells of the missing error channel, but output is routed all the same.
  EXPECT_EQ(Tlm_PrintInit(), 1);
  Tlm_Printf("routed\n");
  testing::internal::CaptureStderr();
  Tlm_FPrintf(stderr, "not routed\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "not routed\n");
  EXPECT_EQ(out_text(), "routed\n");
  EXPECT_EQ(err_text(), "");
}

// A script may close a standard channel after the routing began (Tcl then
// frees it): the text for it is dropped, and a channel that takes its
// place receives what follows.
TEST_F(TclChannels, AClosedChannelDropsItsTextAndAReplacementGetsIt) {
  ASSERT_EQ(Tlm_PrintInit(), 0);
  Tlm_Printf("before\n");
  EXPECT_EQ(out_text(), "before\n");
  for (Tcl_Channel *chan : {&out_, &err_}) {
    // This drops the last reference, so Tcl closes the channel. The member is then cleared to keep
    // TearDown from unregistering it again.
    ASSERT_EQ(Tcl_UnregisterChannel(nullptr, *chan), TCL_OK);
    *chan = nullptr;
  }
  EXPECT_EQ(Tcl_GetStdChannel(TCL_STDOUT), nullptr);
  // Dropped text gives 0, and so does flushing a channel that is gone; neither counts as a
  // failure.
  EXPECT_EQ(Tlm_Printf("dropped %d\n", 1), 0);
  EXPECT_EQ(Tlm_FPrintf(stderr, "dropped %d\n", 2), 0);
  EXPECT_EQ(Tlm_FPutc('x', stdout), 0);
  EXPECT_EQ(Tlm_FFlush(stdout), 0);
  EXPECT_EQ(Tlm_FFlush(stderr), 0);
  EXPECT_EQ(read_file(out_path_), "before\n");
  EXPECT_EQ(read_file(err_path_), "");

  // Mode "w" truncates the file, so "before" disappears and only "after" is expected below. No
  // second Tlm_PrintInit is needed for the new channel to be used.
  out_ = Tcl_OpenFileChannel(interp_, out_path_.c_str(), "w", 0644);
  ASSERT_NE(out_, nullptr);
  Tcl_RegisterChannel(nullptr, out_);
  Tcl_SetStdChannel(out_, TCL_STDOUT);
  Tlm_Printf("after\n");
  EXPECT_EQ(out_text(), "after\n");
}

TEST_F(TclChannels, TextLongerThanFormatBufferIsNotCut) {
  ASSERT_EQ(Tlm_PrintInit(), 0);
  // More than two whole buffers, with an odd remainder; the angle brackets show that both the
  // start and the end arrive.
  std::string big(TLM_FORMAT_BUFFER_SIZE * 2 + 17, 'q');
  Tlm_Printf("<%s>", big.c_str());
  Tlm_FFlush(stdout);
  EXPECT_EQ(out_text(), "<" + big + ">");
}

TEST(Print, UserTextIsNeverAFormat) {
  FILE *file = tmpfile();
  ASSERT_NE(file, nullptr);
  // Taken as a format, %s and %n would read arguments that were never passed, and %n would even
  // write through one.
  const char *user = "100% %s %n";
  Tlm_FPrintf(file, "%s", user);
  EXPECT_EQ(contents(file), user);
  fclose(file);
}

using PanicDeathTest = ::testing::Test;

TEST(PanicDeathTest, NamedFunctionExitsWithStatusAndExactText) {
  Tlm_PanicSetOutfile(nullptr);
  // The panic ends the process, so it runs in a child whose exit status and standard error are
  // checked. The doubled percent sign comes out as one.
  EXPECT_EXIT(Tlm_Panic(2, "gl_fetch", "index %d out of 50%% range", 7),
              ::testing::ExitedWithCode(2),
              "^TRELMO PANIC!!  in function \"gl_fetch\"\nindex 7 out of 50% range\n");
}

TEST(PanicDeathTest, WithoutFunctionNameAndPercentInMessage) {
  Tlm_PanicSetOutfile(nullptr);
  EXPECT_EXIT(Tlm_Panic(3, nullptr, "%s", "100% sure"), ::testing::ExitedWithCode(3),
              "^TRELMO PANIC!!\n100% sure\n");
}

TEST(PanicDeathTest, PanicFileHoldsTextAndStreamNamesIt) {
  std::string path = temp_path("panic");
  unlink(path.c_str());
  ASSERT_EQ(Tlm_PanicSetOutfile(path.c_str()), 0);
  std::string expect_note = "TRELMO PANIC: Error message stored in " + path + "\n";
  EXPECT_EXIT(Tlm_Panic(2, "f", "boom"), ::testing::ExitedWithCode(2),
              "TRELMO PANIC!!  in function \"f\"\nboom\n" + expect_note);
  // The child wrote the file and the parent reads it. The note naming the file goes to the stream
  // only.
  EXPECT_EQ(read_file(path), "TRELMO PANIC!!  in function \"f\"\nboom\n");
  unlink(path.c_str());
  Tlm_PanicSetOutfile(nullptr);
}

TEST(PanicDeathTest, LongPanicMessageIsPrintedWhole) {
  Tlm_PanicSetOutfile(nullptr);
  std::string msg(5000, 'z');
  // The line breaks on both sides pin the count to exactly 5000 characters.
  EXPECT_EXIT(Tlm_Panic(2, nullptr, "%s", msg.c_str()), ::testing::ExitedWithCode(2),
              "^TRELMO PANIC!!\nz{5000}\n");
}

// A header longer than the panic buffer moves to the heap with the message
// and stays whole (it was once copied from the cut buffer, reading past it).
TEST(PanicDeathTest, LongFunctionNameIsPrintedWhole) {
  Tlm_PanicSetOutfile(nullptr);
  std::string name(3000, 'f');
  EXPECT_EXIT(Tlm_Panic(2, name.c_str(), "body %d", 1), ::testing::ExitedWithCode(2),
              "^TRELMO PANIC!!  in function \"f{3000}\"\nbody 1\n");
}

TEST(Print, PanicFileNameTooLongIsRefusedAndOldKept) {
  testing::internal::CaptureStderr();
  std::string name(TLM_PANIC_FILENAME_MAX + 1, 'a');
  EXPECT_EQ(Tlm_PanicSetOutfile(name.c_str()), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("too long"), std::string::npos);
  // The limit counts characters without the terminator: a name of exactly the maximum is accepted,
  // one more is refused with 1.
  std::string ok(TLM_PANIC_FILENAME_MAX, 'b');
  EXPECT_EQ(Tlm_PanicSetOutfile(ok.c_str()), 0);
  EXPECT_EQ(Tlm_PanicSetOutfile(nullptr), 0);
}

struct WrapCase {
  const char *text;
  int width;
  int indent;
  const char *expect;
};

// GoogleTest finds this by argument lookup and uses it to show the parameter of a failing case.
void PrintTo(const WrapCase &c, std::ostream *os) {
  *os << '"' << c.text << "\" w" << c.width << " i" << c.indent;
}

class WrapTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapTest, BreaksAtWhiteSpace) {
  const WrapCase &c = GetParam();
  FILE *file = tmpfile();
  ASSERT_NE(file, nullptr);
  print_wrapped_text(file, c.text, c.width, c.indent);
  EXPECT_EQ(contents(file), c.expect) << "text \"" << c.text << "\"";
  fclose(file);
}

// In the first case "aaa bbb ccc" is 11 characters, over the width of 10, so the line ends at the
// blank after bbb. A blank at a break is consumed: of the five in "abc     def", the first ends
// abc, three fill a line of width 3 and the fifth ends that line. A newline in the text doesn't
// restart the count: the first 9 characters of the last case reach the t of three, so the break
// falls after two, although "two three" alone would fit.
INSTANTIATE_TEST_SUITE_P(
    Rules, WrapTest,
    ::testing::Values(
        WrapCase{"aaa bbb ccc ddd", 10, 2, "  aaa bbb\n  ccc ddd\n"},
        // a word longer than the width stands whole on its own line
        WrapCase{"ab averyverylongword cd", 5, 0, "ab\naveryverylongword\ncd\n"},
        WrapCase{"averyverylongword", 5, 1, " averyverylongword\n"},
        // a blank right at the break gives no empty last line
        WrapCase{"aaaa bbbb ", 4, 0, "aaaa\nbbbb\n"},
        WrapCase{"short", 60, 8, "        short\n"}, WrapCase{"", 10, 2, ""},
        // width below 3 or a negative indent: unchanged, no newline
        WrapCase{"a b c", 2, 0, "a b c"}, WrapCase{"a b c", 10, -1, "a b c"},
        // consecutive blanks may give a line of blanks only
        WrapCase{"abc     def", 3, 0, "abc\n   \ndef\n"},
        WrapCase{"one\ntwo three", 9, 0, "one\ntwo\nthree\n"}));

TEST(Print, WrapIgnoresNullStreamAndText) {
  print_wrapped_text(nullptr, "x", 10, 0);
  FILE *file = tmpfile();
  print_wrapped_text(file, nullptr, 10, 0);
  EXPECT_EQ(contents(file), "");
  fclose(file);
}

}  // namespace

namespace {

// What a panic routine wrote on descriptor 2, run in a child.
std::string PanicBytes(const std::string &tag, void (*panic)()) {
  std::string path = temp_path(tag.c_str());
  unlink(path.c_str());
  // Descriptor 2 is pointed at a file, so the bytes can be compared exactly rather than by
  // pattern. Status 9 keeps a failed redirection apart from the panic's own 2.
  auto run = [&] {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 2) < 0) _exit(9);
    panic();
  };
  // The pattern is empty because the panic text goes to the file, not to the stream GoogleTest
  // watches.
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(2), "");
  std::string bytes = read_file(path);
  unlink(path.c_str());
  return bytes;
}

TEST(PanicDeathTest, SignalSafeFormWritesTheSameBytes) {
  // Each pair must give identical bytes. The values cover a negative number too wide for 32 bits
  // and zero, which must still print a digit.
  struct Case {
    const char *tag;
    void (*usual)();
    void (*safe)();
  } cases[] = {
      {"named", [] { Tlm_Panic(2, "TlmTrap", "Caught Signal: %d", 2); },
       [] { Tlm_PanicSignalSafe(2, "TlmTrap", "Caught Signal: ", 2); }},
      {"unnamed", [] { Tlm_Panic(2, nullptr, "n=%ld", -1234567890123L); },
       [] { Tlm_PanicSignalSafe(2, nullptr, "n=", -1234567890123L); }},
      {"zero", [] { Tlm_Panic(2, "f", "%d", 0); },
       [] { Tlm_PanicSignalSafe(2, "f", "", 0); }},
  };
  for (const Case &c : cases) {
    Tlm_PanicSetOutfile(nullptr);
    std::string usual = PanicBytes(std::string(c.tag) + "_usual", c.usual);
    // Makes sure the comparison below isn't between two empty texts.
    EXPECT_NE(usual.find("Fatal Error in TRELMO\n"), std::string::npos) << usual;
    EXPECT_EQ(PanicBytes(std::string(c.tag) + "_safe", c.safe), usual) << c.tag;
    // With a panic file, both copy the text there and name it.
    std::string file = temp_path((std::string(c.tag) + "_file").c_str());
    ASSERT_EQ(Tlm_PanicSetOutfile(file.c_str()), 0);
    // Removed before each form runs, so the text read back comes from that run alone.
    unlink(file.c_str());
    usual = PanicBytes(std::string(c.tag) + "_usual_f", c.usual);
    std::string usual_file = read_file(file);
    unlink(file.c_str());
    EXPECT_NE(usual.find("Error message stored in " + file), std::string::npos) << usual;
    EXPECT_EQ(PanicBytes(std::string(c.tag) + "_safe_f", c.safe), usual) << c.tag;
    EXPECT_EQ(read_file(file), usual_file);
    unlink(file.c_str());
    Tlm_PanicSetOutfile(nullptr);
  }
}

}  // namespace
