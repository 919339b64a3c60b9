// Console mode under a virtual X server (xvfb-run): Tk's console, the
// bitmaps, fastraise, the shell's channels closed by a script, and the end
// of the program when "." is destroyed.
#include <gtest/gtest.h>

#include <string>

#include "tests/interface/program_helpers.h"

namespace {

using program_test::UnderX;

TEST(ConsoleTest, RunsWithTkConsoleBitmapsAndWindows) {
  program_test::Options o = UnderX(
      "console eval {winfo exists .console}\n"
      "info exists env(TK_LIBRARY)\n"
      "label .l -bitmap tlm_sq_x5 -bd 0 -padx 0 -pady 0 -highlightthickness 0\n"
      "list [winfo reqwidth .l] [winfo reqheight .l]\n"
      "label .g -bitmap grablock -bd 0 -padx 0 -pady 0 -highlightthickness 0\n"
      "list [winfo reqwidth .g] [winfo reqheight .g]\n"
      "fastraise .nowin\n"
      "toplevel .t\n"
      "fastraise .t\n"
      "set done 1\n"
      "destroy .\n");
  program_test::Run r = program_test::RunProgram(o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\n1\n.l\n5 5\n.g\n33 27\nbad window path name \".nowin\"\n.t\n1\n")
      << r.err;
}

// The shell's own channels on the process's standard output and input
// ("file1" and "file0") may be closed by a script: results are then
// dropped, and the shell stops reading while the windows go on.
TEST(ConsoleTest, ClosingTheShellsChannelsNeverCrashes) {
  program_test::Options o = UnderX(
      "set a 1\n"
      "close file1\n"
      "set b 2\n"
      "close file0; after 100 {destroy .}\n"
      "set c 3\n");
  program_test::Run r = program_test::RunProgram(o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\n") << r.err;
}

}  // namespace
