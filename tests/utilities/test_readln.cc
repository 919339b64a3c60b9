// The console line readers over a real pipe standing in for standard input.
#include "utilities/readln.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Replaces standard input by the read end of a pipe that holds the given
// text and is closed for writing, so that end of input follows the text.
class PipeStdin : public ::testing::Test {
 protected:
  void SetUp() override { saved_stdin_ = dup(0); }
  void TearDown() override {
    while (getchar() != EOF) {
    }
    clearerr(stdin);
    dup2(saved_stdin_, 0);
    close(saved_stdin_);
  }
  void Feed(const std::string &text) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_LT(text.size(), 60000u);  // fits the pipe without a reader
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds[1]);
    ASSERT_GE(dup2(fds[0], 0), 0);
    close(fds[0]);
    clearerr(stdin);
  }
  int saved_stdin_ = -1;
};

TEST_F(PipeStdin, ReadLineCutsLongLinesAndDropsTheirRest) {
  Feed("abcdefgh\nnext\nabcd\nx\n\ntail");
  struct Step {
    int size;
    const char *text;
    int result;
  } steps[] = {
      {5, "abcd", 4},  // cut to size - 1, rest of the line dropped
      {5, "next", 4},  // the following line
      {5, "abcd", 4},  // exactly size - 1 characters: only the newline dropped
      {5, "x", 1},    {5, "", 0},  // an empty line
      {5, "tail", 4},              // last line without a newline
  };
  char buf[16];
  for (const Step &s : steps) {
    ASSERT_EQ(read_line_stdin(buf, s.size), s.result) << s.text;
    EXPECT_STREQ(buf, s.text);
  }
  EXPECT_EQ(read_line_stdin(buf, 5), -1);
  EXPECT_EQ(read_line_stdin(nullptr, 5), -1);
  EXPECT_EQ(read_line_stdin(buf, 0), -1);
}

// A buffer of one byte holds no character: every line is dropped whole, and
// the end of input still gives -1 (fgets alone never reports it there).
TEST_F(PipeStdin, OneByteBufferDropsLinesAndSeesTheEnd) {
  Feed("abc\n\nlast");
  char buf[1] = {'?'};
  EXPECT_EQ(read_line_stdin(buf, 1), 0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(read_line_stdin(buf, 1), 0);  // the empty line
  EXPECT_EQ(read_line_stdin(buf, 1), 0);  // the last line, without a newline
  EXPECT_EQ(read_line_stdin(buf, 1), -1);
  EXPECT_EQ(read_line_stdin(buf, 1), -1);
}

TEST_F(PipeStdin, ReadLongDefaultTable) {
  std::string longline = "12" + std::string(1500, 'x') + "\n";
  Feed("\n12abc\n  -3\nabc\n99999999999999999999999\n+8 9\n" + longline + "5\n");
  const long expected[] = {7, 12, -3, 7, 7, 8, 12, 5, 7 /* end of input */};
  for (long e : expected) EXPECT_EQ(read_long_default(7), e);
}

TEST_F(PipeStdin, ReadDoubleDefaultTable) {
  Feed("2.5e3\nx\n  -0.25 rest\n\n7\n");
  const double expected[] = {2500.0, 1.5, -0.25, 1.5, 7.0, 1.5 /* end of input */};
  for (double e : expected) EXPECT_EQ(read_double_default(1.5), e);
}

}  // namespace
