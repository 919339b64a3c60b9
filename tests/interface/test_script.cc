// Script utilities: stringcompact, tlm_clock, script_eval and its interrupt
// link, fastraise in the text shell, and the built-in bitmap patterns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/bitmaps.h"
#include "interface/script.h"
#include "tests/interface/interp_helpers.h"

namespace {

using interface_test::Err;
using interface_test::Ok;

class ScriptTest : public interface_test::InterpTest {};

// Outside braces a run of blanks shrinks to one space, and blanks at either end go. Inside braces
// the count is kept but a tab becomes a space, so blank, tab, blank turns into three spaces. A
// newline stays, as does the blank after it. An unclosed brace protects trailing blanks, while a
// stray closing brace changes nothing.
TEST_F(ScriptTest, StringCompactFollowsTheBraceAndBlankRules) {
  struct Case {
    const char *script;
    interface_test::Answer want;
  } cases[] = {
      {"stringcompact {  a   b}", Ok("a b")},
      {"stringcompact \"a\\tb\"", Ok("a b")},
      {"stringcompact \"a\\t\\t  b\"", Ok("a b")},
      {"stringcompact {{a  b}}", Ok("{a  b}")},
      {"stringcompact \"x {a \\t b} y\"", Ok("x {a   b} y")},
      {"stringcompact \"a\\n b\"", Ok("a\n b")},
      {"stringcompact {a b   }", Ok("a b")},
      {"stringcompact \"\\{a b   \"", Ok("{a b   ")},
      {"stringcompact \"a} b  \"", Ok("a} b")},
      {"stringcompact {}", Ok("")},
      {"stringcompact {   }", Ok("")},
      {"stringcompact", Err("wrong args: stringcompact string")},
      {"stringcompact a b", Err("wrong args: stringcompact string")},
  };
  for (const auto &c : cases) EXPECT_EQ(Run(c.script), c.want) << c.script;
}

// The rows share one interpreter and depend on their order. The failing script raises n to 1 and
// stops, so reading n afterwards shows that the other four runs were dropped. The catch row
// expects 3, Tcl's break code, passed on unchanged instead of being turned into an error.
TEST_F(ScriptTest, ClockRefusesBadCountsAndPassesOnAFailure) {
  struct Case {
    const char *script;
    interface_test::Answer want;
  } cases[] = {
      {"tlm_clock {set x 1} 0", Err("tlm_clock: called with bad number of iterations.")},
      {"tlm_clock {set x 1} -2", Err("tlm_clock: called with bad number of iterations.")},
      {"tlm_clock {set x 1} x", Err("tlm_clock: called with bad number of iterations.")},
      {"tlm_clock", Err("call is: tlm_clock {TCL script} iterations")},
      {"tlm_clock a 1 2", Err("call is: tlm_clock {TCL script} iterations")},
      {"set n 0; tlm_clock {incr n; error boom} 5", Err("boom")},
      {"set n", Ok("1")},
      {"catch {tlm_clock break 2}", Ok("3")},
  };
  for (const auto &c : cases) EXPECT_EQ(Run(c.script), c.want) << c.script;
}

// Timings vary from run to run, so only the run count, the list's shape and relations between its
// numbers are checked. The script increments n once per run, giving 7, and the inner loop of 2000
// steps gives the clock some work to measure.
TEST_F(ScriptTest, ClockAnswersSixNumbers) {
  ASSERT_EQ(
      Run("set n 0; set r [tlm_clock {incr n; for {set i 0} {$i < 2000} {incr i} {}} 7]")
          .code,
      TCL_OK);
  EXPECT_EQ(Run("set n"), Ok("7"));
  EXPECT_EQ(Run("llength $r"), Ok("6"));
  EXPECT_EQ(Run("lindex $r 5"), Ok("1000"));
  EXPECT_EQ(Run("expr {[lindex $r 4] <= [lindex $r 3]}"), Ok("1"));
  EXPECT_EQ(Run("expr {[lindex $r 0] >= 0 && [lindex $r 1] >= 0 && [lindex $r 2] >= 0}"),
            Ok("1"));
  EXPECT_EQ(Run("string is integer [lindex $r 2]"), Ok("1"));
}

// Row order matters. With menubreak at 1, script_eval refuses without running its script, so y
// stays 1, and resets the flag to 0 so that the next call runs. Only the value 1 interrupts: with
// 2 the script still sets y to 4.
TEST_F(ScriptTest, ScriptEvalHonoursTheInterruptOnce) {
  ASSERT_EQ(Tlm_ScriptConfigureInterrupt(1, interp_), 0);
  struct Case {
    const char *script;
    interface_test::Answer want;
  } cases[] = {
      {"script_eval {set y 1}", Ok("1")},
      {"set tlmScripVect(menubreak) 1", Ok("1")},
      {"script_eval {set y 2}", Err("Solver or Script interrupted by user")},
      {"set y", Ok("1")},
      {"set tlmScripVect(menubreak)", Ok("0")},
      {"script_eval {set y 3}", Ok("3")},
      {"set tlmScripVect(menubreak) 2", Ok("2")},
      {"script_eval {set y 4}", Ok("4")},
      {"script_eval {error bad}", Err("bad")},
      {"script_eval", Err("Error in running ScriptEval")},
      {"script_eval a b", Err("Error in running ScriptEval")},
  };
  for (const auto &c : cases) EXPECT_EQ(Run(c.script), c.want) << c.script;
  // The link works both ways: a write from C++ is seen when Tcl next reads the variable.
  g_script_interrupt = 1;
  EXPECT_EQ(Run("set tlmScripVect(menubreak)"), Ok("1"));
  EXPECT_EQ(Tlm_ScriptConfigureInterrupt(0, interp_), 0);
}

// The configure call returns 0 on success and 1 when asked to stop a link that is not there.
// Starting twice does not nest, so one stop ends it.
TEST_F(ScriptTest, InterruptLinkStartsOnceAndStopsOnce) {
  EXPECT_EQ(Tlm_ScriptConfigureInterrupt(0, interp_), 1);
  EXPECT_EQ(Tlm_ScriptConfigureInterrupt(1, interp_), 0);
  EXPECT_EQ(Run("set tlmScripVect(menubreak) 1"), Ok("1"));
  EXPECT_EQ(g_script_interrupt, 1);
  EXPECT_EQ(Tlm_ScriptConfigureInterrupt(1, interp_), 0);
  EXPECT_EQ(g_script_interrupt, 1);
  EXPECT_EQ(Tlm_ScriptConfigureInterrupt(0, interp_), 0);
  // With the link gone, Tcl's write changes only its own variable and the C++ flag keeps 1.
  EXPECT_EQ(Run("set tlmScripVect(menubreak) 0"), Ok("0"));
  EXPECT_EQ(g_script_interrupt, 1);
  EXPECT_EQ(Tlm_ScriptConfigureInterrupt(0, interp_), 1);
  // The flag is a global that outlives the interpreter, so it is cleared for whatever test runs
  // next.
  g_script_interrupt = 0;
}

// The argument count is checked before the lack of windows is reported, so the bare command gets
// the usage error.
TEST_F(ScriptTest, FastraiseHasNoWindowsInTheTextShell) {
  EXPECT_EQ(Run("fastraise .t"), Err("fastraise: no windows in the text shell"));
  EXPECT_EQ(Run("fastraise"), Err("wrong # args to tlm_raise"));
}

// An unknown name yields the single byte 0xee, which matches no expected pattern, so the
// comparison fails instead of dereferencing NULL.
std::vector<unsigned char> Bits(const char *name) {
  const Tlm_Bitmap *b = Tlm_FindBitmapPattern(name);
  return b ? b->bits : std::vector<unsigned char>{0xee};
}

// Each row of pixels starts on a new byte, with the first eight pixels in the first byte. For
// tlm_sq_h9, nine pixels need two bytes, so the full edge is 0xff, 0x01 and an inner row is 0x01,
// 0x01, leaving just its two ends set. The x kind draws a border plus the inner diagonals, which
// is why sizes 3 and 4 come out solid and 5 is the first with holes.
TEST(BitmapTest, SquaresFollowTheirRule) {
  using V = std::vector<unsigned char>;
  struct Case {
    const char *name;
    V want;
  } cases[] = {
      {"tlm_sq_x5", V{0x1f, 0x1b, 0x15, 0x1b, 0x1f}},
      {"tlm_sq_c1", V{0x01}},
      {"tlm_sq_1", V{0x01}},
      {"tlm_sq_h1", V{0x01}},
      {"tlm_sq_x1", V{0x01}},
      {"tlm_sq_2", V{0x03, 0x03}},
      {"tlm_sq_h2", V{0x03, 0x03}},
      {"tlm_sq_x2", V{0x03, 0x03}},
      {"tlm_sq_c2", V{0x03, 0x03}},
      {"tlm_sq_3", V{0x07, 0x07, 0x07}},
      {"tlm_sq_h3", V{0x07, 0x05, 0x07}},
      {"tlm_sq_x3", V{0x07, 0x07, 0x07}},
      {"tlm_sq_c3", V{0x05, 0x02, 0x05}},
      {"tlm_sq_4", V{0x0f, 0x0f, 0x0f, 0x0f}},
      {"tlm_sq_h4", V{0x0f, 0x09, 0x09, 0x0f}},
      {"tlm_sq_x4", V{0x0f, 0x0f, 0x0f, 0x0f}},
      {"tlm_sq_c4", V{0x09, 0x06, 0x06, 0x09}},
      {"tlm_sq_h9", V{0xff, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
                      0x01, 0x01, 0x01, 0x01, 0x01, 0xff, 0x01}},
  };
  for (const Case &c : cases) EXPECT_EQ(Bits(c.name), c.want) << c.name;
}

// Fourteen sizes of four kinds fill indexes 0 to 55, then come five pictures and grablock, making
// 62. Order within a size is not uniform: x precedes h from size 3, but follows it at sizes 1 and
// 2.
TEST(BitmapTest, AllAreDefinedInOrderWithTheirSizes) {
  const std::vector<Tlm_Bitmap> &all = Tlm_BitmapPatterns();
  ASSERT_EQ(all.size(), 62u);
  const char *first[] = {"tlm_sq_1", "tlm_sq_h1", "tlm_sq_x1", "tlm_sq_c1",
                         "tlm_sq_2", "tlm_sq_h2", "tlm_sq_x2", "tlm_sq_c2",
                         "tlm_sq_3", "tlm_sq_x3", "tlm_sq_h3", "tlm_sq_c3"};
  for (size_t i = 0; i < 12; i++) EXPECT_EQ(all[i].name, first[i]);
  EXPECT_EQ(all[55].name, "tlm_sq_c14");
  const char *pictures[] = {"toolAttributes", "stop", "feet", "wfeet", "hourglass"};
  for (size_t i = 0; i < 5; i++) {
    EXPECT_EQ(all[56 + i].name, pictures[i]);
    EXPECT_EQ(all[56 + i].width, 16);
    EXPECT_EQ(all[56 + i].height, 16);
    // Sixteen pixels take two bytes a row, so 16 rows give 32.
    EXPECT_EQ(all[56 + i].bits.size(), 32u);
  }
  EXPECT_EQ(all[61].name, "grablock");
  EXPECT_EQ(all[61].width, 33);
  EXPECT_EQ(all[61].height, 27);
  // A width of 33 spills one pixel into a fifth byte, so each of the 27 rows takes five bytes, 135
  // in all.
  EXPECT_EQ(all[61].bits.size(), 5u * 27u);
  EXPECT_EQ(Tlm_FindBitmapPattern("nosuch"), nullptr);
}

}  // namespace
