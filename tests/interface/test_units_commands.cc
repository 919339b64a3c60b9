// The units commands through a real interpreter: codes, results and what
// each prints on standard output and standard error, in one sequence that
// carries the display state from step to step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/dimen.h"
#include "compiler/instance_value.h"
#include "compiler/units.h"
#include "tests/interface/plant_test.h"

namespace {

using interface_test::Answer;
using interface_test::Err;
using interface_test::Ok;
using interface_test::Printed;

// Each script goes through the interpreter, and its answer is compared with the wanted code and
// result; the two output streams are compared with exact texts or searched. The first test is one
// long table whose rows run in order, so a display unit, precision or message switch set by one
// row decides what later rows print. The other tests cover what the table leaves out: the symbol
// and number round trip, the browser's instance, and commands that write to standard output. The
// dump test also uses one form of a dump to check another, since the same units must appear in the
// same order.
class UnitsCommandsTest : public interface_test::PlantTest {};

// The names stand in the order of the dimension numbers 0 to 9, so kilogram is 0, meter is 2 and
// steradian is 9. Changing the base unit of length replaces only the third name.
const char *const kSI =
    "kilogram mole meter second Kelvin currency ampere candela radian steradian";
// Two messages in a row: the checker's complaint about the two sides, then the line that names the
// instance. With the switch at 0 both vanish, while the result stays the largest double with wild
// units.
const char *const kInconsistent =
    "ERROR:  Relation has dimensions M on left\n        and dimensions L on right.\n"
    "An inconsistency was found in s.bad\n";
// Expected both from the atom type pr_length and from dimension number 2, which must agree. pr_km
// leads with factor 1000 and pr_cm comes last with 0.01, so a new length unit in the model has to
// be put in its sorted place here.
const char *const kLengths = "pr_km meter pr_yd pr_ft pr_xy pr_foot pr_cm";

// Rows can't be moved freely. After pr_km becomes the base length, s.v changes from 3 meter/second
// to 0.003 pr_km/second and keeps that text even after u_setSIdef, while s.area, first asked for
// after the reset, shows meter^2. Likewise u_get_atoms pr_cm leaves pr_cm as the length unit, so
// s.len, 2 meter, reads 200 pr_cm until u_destroy_units. The u_browgetval search rows succeed only
// once the qlfdid row has found an instance.
TEST_F(UnitsCommandsTest, EveryCommandAndItsRefusals) {
  struct Case {
    std::string script;
    // Code and result text are compared together. A value with units comes back as one braced list
    // element, as in {1.5 kilogram}, while the integer s.k comes back as a bare 3.
    Answer want;
    std::string err;  // standard error; standard output stays empty
  } cases[] = {
      // precision
      {"u_setprec 3", Err("u_setprec: invalid precision specified."),
       "u_setprec: Precision must be in range 4 - 16"},
      {"u_setprec 17", Err("u_setprec: invalid precision specified."),
       "u_setprec: Precision must be in range 4 - 16"},
      {"u_setprec x", Err("u_setprec: invalid precision specified."),
       "u_setprec: Precision must be in range 4 - 16"},
      {"u_setprec 5x", Err("u_setprec: invalid precision specified."),
       "u_setprec: Precision must be in range 4 - 16"},
      {"u_setprec", Err("u_setprec expects a number 4 to 16."),
       "call is: u_setprec <number>\n"},
      {"u_getprec", Ok("6"), ""},
      {"u_setprec 16", Ok(""), ""},
      {"u_getprec", Ok("16"), ""},
      {"u_setprec 4", Ok(""), ""},
      {"u_getprec", Ok("4"), ""},
      {"u_getval s.m", Ok("{1.5 kilogram}"), ""},
      {"u_getprec x", Err("u_getprec expects no arguments."),
       "call is: u_getprec <no args>\n"},
      {"u_setprec 6", Ok(""), ""},
      // base units: a length unit replaces meter, velocities follow at once
      {"u_getbasedef", Ok(kSI), ""},
      {"u_getval s.v", Ok("{3 meter/second}"), ""},
      {"u_change_baseunit nosuch", Err("u_change_baseunit called with unknown unit."),
       ""},
      {"u_change_baseunit meter/second",
       Err("u_change_baseunit called with non-base dimensioned unit"), ""},
      {"u_change_baseunit", Err("u_change_baseunit wants a simple unit arg"),
       "call is: u_change_baseunit <unit>\n"},
      {"u_getbasedef", Ok(kSI), ""},
      {"u_change_baseunit pr_km", Ok(""), ""},
      {"u_getbasedef",
       Ok("kilogram mole pr_km second Kelvin currency ampere candela "
          "radian steradian"),
       ""},
      {"u_getval s.v", Ok("{0.003 pr_km/second}"), ""},
      {"u_setSIdef", Ok(""), ""},
      {"u_getbasedef", Ok(kSI), ""},
      {"u_getval s.v", Ok("{0.003 pr_km/second}"), ""},
      {"u_getval s.area", Ok("{4 meter^2}"), ""},
      // user display units of density
      {"u_get_user pr_density", Ok("default"), ""},
      {"u_get_units pr_density", Ok("kilogram/meter^3"), ""},
      {"u_get_list", Ok(""), ""},
      {"u_set_user pr_gcc", Ok(""), ""},
      {"u_get_user pr_density", Ok("pr_gcc"), ""},
      {"u_get_units pr_density", Ok("pr_gcc"), ""},
      {"u_get_list", Ok("pr_gcc"), ""},
      {"u_getval s.rho", Ok("{1 pr_gcc}"), ""},
      {"u_clear_user pr_density", Ok(""), ""},
      {"u_get_user pr_density", Ok("default"), ""},
      {"u_get_list", Ok(""), ""},
      {"u_getval s.rho", Ok("{1000 kilogram/meter^3}"), ""},
      {"u_set_user kilogram/", Err("u_set_user unable to parse the units given."), ""},
      {"u_set_user", Err("u_set_user wants a units string arg"),
       "call is: u_set_user <unit>\n"},
      {"u_get_user pr_plant", Err("u_get_user called with bad real atom name"), ""},
      {"u_get_user", Err("u_get_user: expects atom type."),
       "call is: u_get_user <atom_typename> \n"},
      {"u_get_user pr_wild", Ok(""), ""},
      {"u_get_units pr_ratio", Ok(""), ""},
      {"u_get_units nosuch", Err("u_get_units called with bad real atom name"), ""},
      {"u_get_units", Err("u_get_units: expects atom type."),
       "call is: u_get_units <atom_typename> \n"},
      {"u_clear_user pr_lconst", Err("u_clear_user called with bad real atom name"), ""},
      {"u_clear_user", Err("u_clear_user: expects atom type."),
       "call is: u_clear_user <atom_typename> \n"},
      {"u_get_list x", Err("u_get_list: expects no arguments."),
       "call is: u_get_list <no args> \n"},
      // types of a units text; they become the user unit of length
      {"u_get_atoms pr_cm", Ok("pr_length pr_lconst"), ""},
      {"u_get_list", Ok("pr_cm"), ""},
      {"u_getval s.len", Ok("{200 pr_cm}"), ""},
      {"u_get_atoms meter/", Err("u_get_atoms unable to parse the units given."), ""},
      {"u_get_list", Ok("pr_cm"), ""},
      {"u_get_atoms", Err("u_get_atoms wants a units string arg"),
       "call is: u_get_atoms <unit>\n"},
      // units of a dimension, larger factor first, ties by length and name
      {"u_fromatomdim pr_length", Ok(kLengths), ""},
      {"u_frombasedim 2", Ok(kLengths), ""},
      {"u_frombasedim 0", Ok("kilogram pr_g"), ""},
      {"u_fromatomdim pr_density", Ok("pr_gcc kilogram/meter^3"), ""},
      {"u_frombasedim 10", Err("u_frombasedim: invalid dim #"),
       "u_frombasedim: arg is in range 0 - 9\n"},
      {"u_frombasedim -1", Err("u_frombasedim: invalid dim #"),
       "u_frombasedim: arg is in range 0 - 9\n"},
      {"u_frombasedim", Err("u_num2dim <arg>"), "call is: u_num2dim <num> \n"},
      {"u_fromatomdim pr_plant", Err("u_fromatomdim called with bad real atom name"), ""},
      {"u_fromatomdim", Err("u_fromatomdim: expects atom type."),
       "call is: u_fromatomdim <atom_typename> \n"},
      // dimensioned types, sorted, with their dimensions
      {"u_getdimatoms",
       Ok("{pr_area L^2} {pr_density M^1*L^-3} {pr_length L^1} "
          "{pr_mass M^1} {pr_velocity L^1*T^-1}"),
       ""},
      {"u_getdimatoms x", Err("u_getdimatoms: unexpected arg found."),
       "call is: u_getdimatoms <no args> \n"},
      // the device words of the dumps
      {"u_dims 3", Err("u_dims: invalid output dev #"),
       "u_dims: first arg is 0,1, or 2\n"},
      {"u_dims", Err("u_dims <arg> expects 0,1,2 for #."),
       "call is: u_dims <device #> \n"},
      {"u_dims 2 x", Err("u_dims <arg> expects 0,1,2 for #."),
       "call is: u_dims <device #> \n"},
      {"u_dump x", Err("u_dump: invalid output dev #"),
       "u_dump: first arg is 0,1, or 2\n"},
      {"u_dump", Err("u_dump <arg> expects 0,1,2 for #."),
       "call is: u_dump <device #> \n"},
      {"u_dump 2 a b", Err("u_dump <arg> expects 0,1,2 for #."),
       "call is: u_dump <device #> \n"},
      // the dimension checker's message switch
      {"u_getval s.bad", Ok("{1.79769e+308 *}"), kInconsistent},
      {"u_dim_setverify 0", Ok(""), ""},
      {"u_getval s.bad", Ok("{1.79769e+308 *}"), ""},
      {"u_dim_setverify 1", Ok(""), ""},
      {"u_getval s.bad", Ok("{1.79769e+308 *}"), kInconsistent},
      {"u_dim_setverify 2", Err("u_dim_setverify: invalid boolean given."),
       "u_dim_setverify: value must be 0 or 1"},
      {"u_dim_setverify", Err("u_dim_setverify expects a number 0 or 1."),
       "call is: u_dim_setverify <0,1>\n"},
      // base dimensions by symbol and number
      {"u_dim2num X", Err("u_dim2num called with unknown base dimension."), ""},
      {"u_dim2num", Err("u_dim2num expects 1 argument"),
       "call is: u_dim2num <M,T,L,C,Q,TMP,P,S,E,LUM> \n"},
      {"u_num2dim 10", Err("u_num2dim: invalid dim #"),
       "u_num2dim: arg is in range 0 - 9\n"},
      {"u_num2dim 1.5", Err("u_num2dim: invalid dim #"),
       "u_num2dim: arg is in range 0 - 9\n"},
      {"u_num2dim", Err("u_num2dim <arg>"), "call is: u_num2dim <num> \n"},
      // values of instances
      {"u_getval s.k", Ok("3"), ""},
      {"u_getval s.e", Ok("{1.79769e+308 kilogram}"), ""},
      {"u_getval s.sym", Err("u_getval called on undimensioned object."), ""},
      {"u_getval s", Err("u_getval called on undimensioned object."), ""},
      {"u_getval s.nosuch", Err("u_getval: QlfdidSearchCmd errors.nosuch not found."),
       ""},
      {"u_getval", Err("u_getval expected <qlfdid>"), ""},
      {"u_browgetval", Err("u_browgetval called with no instance."), ""},
      {"u_browgetval search", Err("u_browgetval called with no instance."), ""},
      {"qlfdid s.len", Ok("s len "), ""},
      {"u_browgetval search", Ok("{200 pr_cm}"), ""},
      {"u_browgetval seaX", Ok("{200 pr_cm}"), ""},
      {"u_browgetval foo", Err("Error: u_browgetval incorrect argumentfoo"), ""},
      {"u_browgetval a b", Err("u_browgetval [search]"), ""},
      {"u_browgetval -h", Ok("u_browgetval:\n\n"), ""},
      // the help of the group
      {"uhelp x", Err("uhelp: argument must begin with s or l"), ""},
      {"uhelp s l", Err("Too many args to uhelp. Want 0 or 1 args"),
       "call is: uhelp [s,l] \n"},
      // the display list goes, user units with it
      {"u_destroy_units x", Err(""), ""},
      {"u_get_list", Ok("pr_cm"), ""},
      {"u_destroy_units", Ok(""), ""},
      {"u_get_list", Ok(""), ""},
      {"u_get_user pr_length", Ok("default"), ""},
      {"u_getval s.len", Ok("{2 meter}"), ""},
  };
  // The checks inside don't stop the loop, so a failed row may make later rows fail through the
  // state it left behind. Look at the first failure first.
  for (const Case &c : cases) {
    // One run gives the answer and both streams. Running the script again for each check would
    // change the state that the next rows depend on.
    Printed p = RunPrinted(c.script);
    EXPECT_EQ(p.answer, c.want) << c.script;
    // The comparison is exact to the last character: the range message of u_setprec has no newline
    // at its end, and several usage lines have a space before theirs.
    EXPECT_EQ(p.err, c.err) << c.script;
    // This holds for refused commands too. A command that writes to standard output, such as
    // u_dims 0 or uhelp s, therefore can't be a row of this table.
    EXPECT_EQ(p.out, "") << c.script;
  }
}

TEST_F(UnitsCommandsTest, BaseDimensionsBySymbolAndNumber) {
  // The position in the array is the dimension number, and the loop below runs to NUM_DIMENS, so
  // the array needs that many symbols in that order.
  const char *const symbols[] = {"M", "Q", "L", "T", "TMP", "C", "E", "LUM", "P", "S"};
  for (int k = 0; k < NUM_DIMENS; k++) {
    // Both directions are checked for the same k: M gives 0 and 0 gives M, up to S and 9. A
    // swapped pair in either command fails at its own number.
    EXPECT_EQ(Run(std::string("u_dim2num ") + symbols[k]), Ok(std::to_string(k)));
    EXPECT_EQ(Run("u_num2dim " + std::to_string(k)), Ok(symbols[k]));
  }
}

TEST_F(UnitsCommandsTest, TheBrowserInstanceValue) {
  // The value read is that of s.m, the last name given, and not that of the model s, which has no
  // dimensions and would be refused.
  FillBrowser({"s", "s.m"});
  EXPECT_EQ(Run("u_browgetval"), Ok("{1.5 kilogram}"));
  FillBrowser({"s", "s.sym"});
  // A symbol atom is found but has no units, so the message differs from the one given when there
  // is no instance at all.
  EXPECT_EQ(Run("u_browgetval"), Err("u_browgetval called on undimensioned object."));
}

TEST_F(UnitsCommandsTest, DumpsOnTheChosenStream) {
  Printed p = RunPrinted("u_dims 0");
  EXPECT_EQ(p.answer, Ok(""));
  // rfind with start 0 can match only at the beginning, so this is a prefix test. Only the heading
  // is fixed, and the lines below it may grow with the model.
  EXPECT_EQ(p.out.rfind("Dimensions dump\n", 0), 0u) << p.out;
  EXPECT_EQ(p.err, "");
  p = RunPrinted("u_dims 1");
  EXPECT_EQ(p.out, "");
  // Device 1 moves the whole dump to standard error. The other stream is checked for being empty,
  // so a dump written to both would fail.
  EXPECT_EQ(p.err.rfind("Dimensions dump\n", 0), 0u) << p.err;
  p = RunPrinted("u_dump 1");
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.err.rfind("Units dump\n", 0), 0u) << p.err;

  // one braced item per interned dimension record, wild and none included
  p = RunPrinted("u_dims 2");
  ASSERT_EQ(p.answer.code, TCL_OK);
  // Each item is written with a space in front, so the result begins with one before its first
  // brace.
  EXPECT_EQ(p.answer.result.rfind(" {", 0), 0u) << p.answer.result;
  std::vector<std::string> dims = Words(p.answer.result);
  // The model and the library decide how many records exist, so the count is taken from the live
  // list and not written as a number.
  EXPECT_EQ(dims.size(), gl_length(DimensionsList()));
  // The star is the wild record and the empty string the dimensionless one. A count of exactly 1
  // also shows that equal dimensions share a record: however many atoms have M^1*L^-3, it is
  // listed once.
  for (const char *want : {"*", "", "M^1*L^-3", "L^1*T^-1", "P^1"}) {
    EXPECT_EQ(std::count(dims.begin(), dims.end(), want), 1) << want;
  }

  // u_dump 2: one item per unit in the order of the dump on standard output
  p = RunPrinted("u_dump 0");
  std::vector<std::string> dumped;
  std::istringstream lines(p.out);
  std::string line;
  // The heading is taken off first, so the loop below meets only unit lines and the positions in
  // dumped match those of the list items.
  std::getline(lines, line);
  EXPECT_EQ(line, "Units dump");
  while (std::getline(lines, line)) {
    // Reading by word skips the padding in front of the name, whatever its width.
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    /* the dimensionless unit has an empty name: its line starts with the factor */
    dumped.push_back(line.substr(0, 35).find_first_not_of(' ') == std::string::npos
                         ? std::string()
                         : name);
  }
  // A second argument selects the short item, name and factor, without the address, base units and
  // dimensions of the full form.
  Answer brief = Run("u_dump 2 names");
  ASSERT_EQ(brief.code, TCL_OK);
  std::vector<std::string> items = Words(brief.result);
  // The loop indexes both vectors with the same k, so unequal lengths must end the test here.
  ASSERT_EQ(items.size(), dumped.size());
  for (size_t k = 0; k < items.size(); k++) {
    std::istringstream fields(items[k]);
    std::string name;
    fields >> name;
    // For the dimensionless unit the first word of the item is its factor, not a name, so there is
    // nothing to compare.
    if (!dumped[k].empty()) {
      EXPECT_EQ(name, dumped[k]) << k;
    }
  }
  // The whole item is matched, padding and trailing space included, which fixes the column layout
  // that the word by word checks ignore.
  EXPECT_NE(
      std::find(items.begin(), items.end(), "               pr_km                 1000 "),
      items.end());

  Answer full = Run("u_dump 2");
  ASSERT_EQ(full.code, TCL_OK);
  items = Words(full.result);
  ASSERT_EQ(items.size(), dumped.size());
  // Counts the units whose details were compared. Without it the loop would pass even if neither
  // pr_km nor pr_gcc were listed.
  int checked = 0;
  for (const std::string &item : items) {
    std::vector<std::string> f;
    std::istringstream fields(item);
    for (std::string w; fields >> w;) f.push_back(w);
    // Guards the reads of f[0] and f[1] and the ranges that start at the third field.
    ASSERT_GE(f.size(), 3u) << item;
    EXPECT_EQ(f[0].rfind("0x", 0), 0u) << item;
    if (f[1] == "pr_km") {
      EXPECT_EQ(std::vector<std::string>(f.begin() + 2, f.end()),
                (std::vector<std::string>{"1000", "meter", "L"}));
      checked++;
    }
    if (f[1] == "pr_gcc") {
      // After address and name come factor, base units and dimensions. The factor 1000 agrees with
      // the table above, where 1000 kilogram/meter^3 is shown as 1 pr_gcc. The dimensions are
      // written M/L^3 here, but M^1*L^-3 by u_dims.
      EXPECT_EQ(std::vector<std::string>(f.begin() + 2, f.end()),
                (std::vector<std::string>{"1000", "kilogram/meter^3", "M/L^3"}));
      checked++;
    }
  }
  EXPECT_EQ(checked, 2);
}

TEST_F(UnitsCommandsTest, HelpListsTheGroupsNames) {
  Answer names = Run("uhelp");
  ASSERT_EQ(names.code, TCL_OK);
  std::vector<std::string> words = Words(names.result);
  // A command added to the group or taken from it changes this count, and may shift the name
  // expected at index 22.
  ASSERT_EQ(words.size(), 26u);
  EXPECT_EQ(words.front(), "u_destroy_list");
  EXPECT_EQ(words[22], "u_slvgetrelval");
  EXPECT_EQ(words.back(), "uhelp");

  Printed s = RunPrinted("uhelp s");
  EXPECT_EQ(s.answer, Ok(""));
  std::string want;
  // Each name is padded to 22 columns. A name longer than that would make the unsigned subtraction
  // wrap round and the string constructor throw.
  for (const std::string &w : words) want += w + std::string(22 - w.size(), ' ') + "\n";
  EXPECT_EQ(s.out, want + "\n");

  Printed l = RunPrinted("uhelp l");
  EXPECT_EQ(l.answer, Ok(""));
  EXPECT_EQ(l.out.rfind("u_destroy_list        deallocate display units list\n"
                        "u_setSIdef            set SI mks as display base units\n",
                        0),
            0u)
      << l.out;
  EXPECT_NE(l.out.find("\nuhelp                 uhelp s(=names only) l(=this list).\n\n"),
            std::string::npos);
  // The distance from the last help line to the end of the output must equal that line plus one
  // blank line, so nothing may follow it. The 1 taken off is the newline that the search pattern
  // starts with.
  EXPECT_EQ(l.out.size() - l.out.find("\nuhelp ") - 1,
            std::string("uhelp                 uhelp s(=names only) l(=this list).\n\n")
                .size());
}

}  // namespace
