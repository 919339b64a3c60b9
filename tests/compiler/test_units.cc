// Units of measure: unit expressions to factor and dimensions or to error
// code and position, lookups of white-space variants, UNITS definitions and
// their reports, error explanations, SI-name texts and the table dump.
#include "compiler/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiler/dimen.h"
#include "compiler/symtab.h"
#include "tests/support/capture.h"
#include "tests/support/start_up.h"
#include "utilities/list.h"

namespace {

using tlm_test::Capture;

// WriteDimensions only writes to a FILE, so its output is captured and returned as a string. The
// tests then compare dimensions as text, for example "M^1*L^-3" for a density.
std::string Exponents(const Dimensions *d) {
  return Capture([d](FILE *f) { WriteDimensions(f, d); });
}

// The caller owns the text from UnitsStringSI, so it is copied before being freed. A null result
// becomes "<NULL>", because building a std::string from a null pointer is undefined.
std::string SI(const Units *u) {
  char *text = UnitsStringSI(u);
  if (text == nullptr) return "<NULL>";
  std::string out(text);
  free(text);
  return out;
}

// The fixture has no set-up or clean-up of its own, so it does not undo the units a test defines.
// Pick fresh spellings where a lookup must fail first: one test defines kilogram/meter^3, another
// starts by finding mole/meter^3 undefined.
class UnitsTest : public ::testing::Test {};

TEST_F(UnitsTest, ExpressionsGiveFactorAndDimensionsOrAnError) {
  struct Case {
    std::string text;
    int error;              // expected code
    // Positions count from 0 in the text as given, white space included: "2 meter" fails at 2,
    // where meter starts. An unclosed parenthesis is reported at the opening one, so
    // "meter/(second*(kilogram)" gives 6.
    unsigned long pos;      // expected position on error
    double factor;          // expected factor on success
    const char *exponents;  // expected dimensions on success
  };
  const std::string long_name(1025, 'u');
  // One character shorter than long_name, this fixes the limit from both sides: 1024 characters
  // are read as a name and found undefined (error 1), while 1025 are too long (error 5).
  const std::string longest_name(1024, 'u');
  // The same digits give different errors by place: as a factor they are too long (error 5), as an
  // exponent they are an illegal exponent (error 10).
  const std::string long_number(1025, '7');
  // Exponents are reduced fractions of limited size. 2/4 becomes 1/2, and 30000 is accepted while
  // 32768 and 40000 are refused. The limit also holds for combined terms: 30000 - 29999 leaves 1,
  // but 30000 + 30000 is refused at the second term. Likewise 1/200 - 1/201 = 1/40200 has too
  // large a denominator, and the error is placed at 15, where the second "second" starts.
  const Case cases[] = {
      {"kilogram / meter ^ 3", 0, 0, 1.0, "M^1*L^-3"},
      {"kilogram*meter/second^2", 0, 0, 1.0, "M^1*L^1*T^-2"},
      {"2*meter", 0, 0, 2.0, "L^1"},
      {"", 0, 0, 1.0, "dimensionless"},
      {" \t\n ", 0, 0, 1.0, "dimensionless"},
      {"?", 0, 0, 1.0, "*"},
      {"meter^(1/2)", 0, 0, 1.0, "L^(1/2)"},
      {"meter^(2/4)", 0, 0, 1.0, "L^(1/2)"},
      {"meter^-1", 0, 0, 1.0, "L^-1"},
      {"meter^(4/-2)", 0, 0, 1.0, "L^-2"},
      {"meter^ ( -3 )", 0, 0, 1.0, "L^-3"},
      {"(meter)", 0, 0, 1.0, "L^1"},
      {"kilogram/(meter*second)", 0, 0, 1.0, "M^1*L^-1*T^-1"},
      {"4^(1/2)*mole", 0, 0, 2.0, "Q^1"},
      {"10^-2*Kelvin", 0, 0, 0.01, "TMP^1"},
      {".5*ampere*candela", 0, 0, 0.5, "E^1*LUM^1"},
      {"1.5e3*radian/steradian", 0, 0, 1500.0, "P^1*S^-1"},
      {"3E-2*currency", 0, 0, 0.03, "C^1"},
      {"1/second", 0, 0, 1.0, "T^-1"},
      {"meter^30000*meter^-29999", 0, 0, 1.0, "L^1"},
      {"foo", 1, 0, 0, nullptr},
      {"kilogram*foo", 1, 9, 0, nullptr},
      {longest_name, 1, 0, 0, nullptr},
      {"(meter", 2, 0, 0, nullptr},
      {"meter/(second*(kilogram)", 2, 6, 0, nullptr},
      {"meter^(1", 2, 6, 0, nullptr},
      {"meter^(1/2", 2, 6, 0, nullptr},
      {"meter$", 3, 5, 0, nullptr},
      {"meter*#", 3, 6, 0, nullptr},
      {"..5", 4, 0, 0, nullptr},
      {"meter*2.", 4, 6, 0, nullptr},
      {"2e*meter", 4, 0, 0, nullptr},
      {"2e+", 4, 0, 0, nullptr},
      {"1e999*meter", 4, 0, 0, nullptr},
      {"meter/0", 4, 6, 0, nullptr},
      {long_name, 5, 0, 0, nullptr},
      {"meter*" + long_number, 5, 6, 0, nullptr},
      {"2 meter", 6, 2, 0, nullptr},
      {"meter (second)", 6, 6, 0, nullptr},
      {"meter^2^3", 6, 8, 0, nullptr},
      {"meter*", 7, 6, 0, nullptr},
      {"meter* ", 7, 7, 0, nullptr},
      {"(", 7, 1, 0, nullptr},
      {"*meter", 8, 0, 0, nullptr},
      {"meter/^2", 8, 6, 0, nullptr},
      {"meter*)", 9, 6, 0, nullptr},
      {"()", 9, 1, 0, nullptr},
      {"meter)", 9, 5, 0, nullptr},
      {"meter)*kilogram", 9, 5, 0, nullptr},
      {"(meter))", 9, 7, 0, nullptr},
      {"meter^", 10, 6, 0, nullptr},
      {"meter^x", 10, 6, 0, nullptr},
      {"meter^(-1/2)", 10, 6, 0, nullptr},
      {"meter^(1/0)", 10, 6, 0, nullptr},
      {"meter^40000", 10, 6, 0, nullptr},
      {"meter^(1/40000)", 10, 6, 0, nullptr},
      {"meter^(-32768/-1)", 10, 6, 0, nullptr},
      {"meter^" + long_number, 10, 6, 0, nullptr},
      {"meter^30000*meter^30000", 10, 12, 0, nullptr},
      {"second ^ (1/200) ^ 3 / second^(1/201)", 6, 19, 0, nullptr},
      {"second^(1/200)/second^(1/201)", 10, 15, 0, nullptr},
  };
  for (const Case &c : cases) {
    // Both outputs start at 99, a value no case expects, so a call that leaves either one
    // unwritten fails the checks. On success the position must be set to 0 as well.
    unsigned long pos = 99;
    int error = 99;
    const Units *u = FindOrDefineUnits(c.text.c_str(), &pos, &error);
    // Some texts run to over a thousand characters, so failure messages show only the first 40.
    std::string what = c.text.substr(0, 40);
    EXPECT_EQ(error, c.error) << what;
    if (c.error == 0) {
      ASSERT_NE(u, nullptr) << what;
      EXPECT_EQ(pos, 0u) << what;
      EXPECT_DOUBLE_EQ(u->factor, c.factor) << what;
      EXPECT_EQ(Exponents(u->dim), c.exponents) << what;
      // Looking the dimensions up again must give back the same pointer. Other tests here rely on
      // this when they compare dim by address.
      EXPECT_EQ(FindOrAddDimen(u->dim), u->dim) << what << ": dimensions interned";
    } else {
      EXPECT_EQ(u, nullptr) << what;
      EXPECT_EQ(pos, c.pos) << what;
    }
  }
  // Accepted expressions are defined under their white-space-free text.
  const Units *density = LookupUnits("kilogram/meter^3");
  ASSERT_NE(density, nullptr);
  EXPECT_EQ(Exponents(density->dim), "M^1*L^-3");
  // Refused expressions define nothing.
  EXPECT_EQ(LookupUnits("meter)"), nullptr);
  // This is the refused "2 meter" with its space removed, the key it would have had if it had been
  // defined.
  EXPECT_EQ(LookupUnits("2meter"), nullptr);
}

TEST_F(UnitsTest, SpellingsDifferingInWhiteSpaceFindTheSameRecord) {
  unsigned long pos;
  int error;
  // This must come before the definition below. It shows that the spelling is new and that the
  // record found later comes from FindOrDefineUnits.
  EXPECT_EQ(LookupUnits("mole/meter^3"), nullptr);
  const Units *density = FindOrDefineUnits("mole / meter ^ 3", &pos, &error);
  ASSERT_NE(density, nullptr);
  EXPECT_STREQ(density->name, "mole/meter^3");
  // The name is the symbol table's own copy, so looking its text up there returns the same
  // pointer.
  EXPECT_EQ(IsSymbol(density->name), density->name);
  EXPECT_EQ(LookupUnits("mole/meter^3"), density);
  for (const char *spelling : {"mole/meter^3", " mole/ meter^3 ", "mole\t/\nmeter ^3"}) {
    EXPECT_EQ(FindOrDefineUnits(spelling, &pos, &error), density) << spelling;
    EXPECT_EQ(error, 0);
  }
  // Built-in units are found under their names.
  const Units *empty = FindOrDefineUnits("   ", &pos, &error);
  ASSERT_NE(empty, nullptr);
  // Text of white space alone shrinks to the empty name, which belongs to the dimensionless unit.
  EXPECT_STREQ(empty->name, "");
  EXPECT_EQ(empty->dim, Dimensionless());
  const Units *wild = LookupUnits("?");
  ASSERT_NE(wild, nullptr);
  EXPECT_EQ(wild->dim, WildDimension());
  const char *si[] = {"kilogram", "mole",   "second",  "meter",  "Kelvin",
                      "currency", "ampere", "candela", "radian", "steradian"};
  for (const char *name : si) {
    const Units *u = LookupUnits(name);
    ASSERT_NE(u, nullptr) << name;
    EXPECT_EQ(u->factor, 1.0);
    EXPECT_EQ(SI(u), name);
  }
  EXPECT_EQ(LookupUnits("Meter"), nullptr);
  EXPECT_EQ(LookupUnits(nullptr), nullptr);
}

// Parentheses nest up to 200 deep; deeper text is refused (not a stack
// overrun).
TEST_F(UnitsTest, DeeplyNestedParenthesesAreRefused) {
  unsigned long pos = 0;
  int error = 0;
  // Exactly at the limit: 200 open parentheses around one unit still parse and change neither
  // factor nor dimensions.
  std::string ok = std::string(200, '(') + "meter" + std::string(200, ')');
  const Units *u = FindOrDefineUnits(ok.c_str(), &pos, &error);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->factor, 1.0);
  EXPECT_EQ(u->dim, LookupUnits("meter")->dim);
  std::string deep = std::string(100000, '(') + "meter" + std::string(100000, ')');
  EXPECT_EQ(FindOrDefineUnits(deep.c_str(), &pos, &error), nullptr);
  EXPECT_EQ(error, UNITS_UNBALANCED);
  // The parentheses balance, yet the error is UNITS_UNBALANCED. Position 200, counted from 0, is
  // the 201st opening parenthesis, the first one past the limit, so parsing stops there instead of
  // recursing further.
  EXPECT_EQ(pos, 200UL);
}

TEST_F(UnitsTest, DefineUnitsKeepsTheFirstDefinition) {
  Symbol name = AddSymbol("test_furlong");
  const Dimensions *length = LookupUnits("meter")->dim;
  const Units *u = DefineUnits(name, 201.168, length);
  ASSERT_NE(u, nullptr);
  // Repeating the same factor and dimensions returns the existing record. A change in either one
  // gives null and leaves the first definition in force.
  EXPECT_EQ(DefineUnits(name, 201.168, length), u);
  EXPECT_EQ(DefineUnits(name, 201.0, length), nullptr);
  EXPECT_EQ(DefineUnits(name, 201.168, Dimensionless()), nullptr);
  EXPECT_EQ(LookupUnits("test_furlong"), u);
  EXPECT_EQ(u->factor, 201.168);
}

TEST_F(UnitsTest, UnitsDefinitionsAndTheirReports) {
  UnitDefinition *foot =
      CreateUnitDef(AddSymbol("foot"), "0.3048 * meter", "test.tlm", 12);
  ASSERT_NE(foot, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ProcessUnitDef(foot), 0);
  EXPECT_EQ(ProcessUnitDef(foot), 0);  // the same value again: silent
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The unit outlives the definition record it came from: the lookup after this call still finds
  // foot.
  DestroyUnitDef(foot);
  const Units *u = LookupUnits("foot");
  ASSERT_NE(u, nullptr);
  EXPECT_DOUBLE_EQ(u->factor, 0.3048);
  EXPECT_EQ(Exponents(u->dim), "L^1");
  // The expression itself is not defined as a unit.
  EXPECT_EQ(LookupUnits("0.3048*meter"), nullptr);

  // A definition through a known spelling takes its value.
  UnitDefinition *ft = CreateUnitDef(AddSymbol("ft"), "foot", "test.tlm", 13);
  EXPECT_EQ(ProcessUnitDef(ft), 0);
  DestroyUnitDef(ft);
  EXPECT_DOUBLE_EQ(LookupUnits("ft")->factor, 0.3048);

  UnitDefinition *other = CreateUnitDef(AddSymbol("foot"), "0.3*meter", "test.tlm", 14);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ProcessUnitDef(other), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: redefinition of unit.\n"
            "  foot =\n"
            "  {0.3*meter};\n"
            "  -^\n"
            "  test.tlm:14\n\n");
  DestroyUnitDef(other);
  EXPECT_DOUBLE_EQ(LookupUnits("foot")->factor, 0.3048);

  // foot must already be defined here, or the error would be an undefined unit. The missing term
  // is at position 7, the end of the text, so 1 dash for the brace plus 7 put the caret under the
  // closing brace.
  UnitDefinition *bad = CreateUnitDef(AddSymbol("yard"), "3*foot*", "lib/m.tlm", 15);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ProcessUnitDef(bad), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: term missing after *,/, or (.\n"
            "  yard =\n"
            "  {3*foot*};\n"
            "  --------^\n"
            "  lib/m.tlm:15\n\n");
  DestroyUnitDef(bad);
  EXPECT_EQ(LookupUnits("yard"), nullptr);

  testing::internal::CaptureStderr();
  // A null name, expression or file name is refused with one line on the error stream and no
  // record, hence three identical lines for the three calls.
  EXPECT_EQ(CreateUnitDef(nullptr, "meter", "f", 1), nullptr);
  EXPECT_EQ(CreateUnitDef(AddSymbol("x"), nullptr, "f", 1), nullptr);
  EXPECT_EQ(CreateUnitDef(AddSymbol("x"), "meter", nullptr, 1), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "  CreateUnitDef miscalled.\n  CreateUnitDef miscalled.\n  CreateUnitDef "
            "miscalled.\n");
  DestroyUnitDef(nullptr);
}

TEST_F(UnitsTest, ExplainError) {
  const UnitsExplanation *e = UnitsExplainError("kg*foo", 1, 3);
  EXPECT_STREQ(e->message, "undefined unit in expression");
  EXPECT_STREQ(e->expression, "kg*foo");
  // The caret text has one dash for each position before the error, so position 3 puts the caret
  // under the f of foo.
  EXPECT_STREQ(e->caret, "---^");
  e = UnitsExplainError("meter*", 7, 6);  // the end of the text
  EXPECT_STREQ(e->message, "term missing after *,/, or (");
  EXPECT_STREQ(e->caret, "------^");
  e = UnitsExplainError("meter", 0, 0);
  EXPECT_STREQ(e->message, "unit ok");
  EXPECT_STREQ(e->caret, "^");
  e = UnitsExplainError("meter", 11, 0);
  EXPECT_STREQ(e->message, "redefinition of unit");
  const char *messages[] = {"unit ok",
                            "undefined unit in expression",
                            "unbalanced ( or () in denominator",
                            "illegal character",
                            "illegal real value",
                            "unit name too long",
                            "operator ( * or / ) missing",
                            "term missing after *,/, or (",
                            "term missing before * or /",
                            "too many )",
                            "illegal fractional exponent",
                            "redefinition of unit"};
  // The array is indexed by error code, so the order of its messages must follow the codes 0 to
  // 11. Position 1 is valid for "m" because the end of the text is allowed.
  for (int code = 0; code <= 11; ++code) {
    EXPECT_STREQ(UnitsExplainError("m", code, 1)->message, messages[code]);
  }
  struct Misuse {
    const char *text;
    int code, pos;
  };
  // Each entry breaks one rule: a position past the end (7 for 6 characters), a code above 11, a
  // negative code, a negative position, and a null text. The three fields then hold the same error
  // text, so none of them is null.
  const Misuse misuses[] = {{"kg*foo", 1, 7},
                            {"kg*foo", 12, 0},
                            {"kg*foo", -1, 0},
                            {"kg*foo", 1, -1},
                            {nullptr, 1, 0}};
  for (const Misuse &m : misuses) {
    e = UnitsExplainError(m.text, m.code, m.pos);
    EXPECT_STREQ(e->message, "error in call to UnitsExplainError");
    EXPECT_STREQ(e->expression, "error in call to UnitsExplainError");
    EXPECT_STREQ(e->caret, "error in call to UnitsExplainError");
  }
}

TEST_F(UnitsTest, StringSI) {
  unsigned long pos;
  int error;
  struct Case {
    const char *text;
    const char *si;
  };
  // Only whole exponents are written. meter^(1/2) leaves nothing and gives "1", and
  // meter^(3/2)*second keeps just second. With negative exponents alone, a 1 stands before the
  // slash, as in "1/second".
  const Case cases[] = {
      {"", "1"},
      {"?", "*"},
      {"meter^(1/2)", "1"},
      {"meter^(3/2)*second", "second"},
      {"kilogram*meter/second^2", "kilogram*meter/second^2"},
      {"1/second", "1/second"},
      {"meter^2/ampere^3", "meter^2/ampere^3"},
      {"mole^2*Kelvin*currency*candela*radian*steradian",
       "mole^2*Kelvin*currency*candela*radian*steradian"},
  };
  for (const Case &c : cases) {
    const Units *u = FindOrDefineUnits(c.text, &pos, &error);
    ASSERT_NE(u, nullptr) << c.text;
    EXPECT_EQ(SI(u), c.si) << c.text;
  }
  EXPECT_EQ(SI(nullptr), "<NULL>");
}

TEST_F(UnitsTest, DumpWritesEveryUnit) {
  std::string dump = Capture([](FILE *f) { DumpUnits(f); });
  // rfind with start 0 can match only at the beginning, so this checks that the dump opens with
  // its heading.
  ASSERT_EQ(dump.rfind("Units dump\n", 0), 0u);
  // Names are right-aligned in 35 columns: 30 spaces and the 5 letters of meter, 34 and "?", or 35
  // for the empty name. The factor and dimensions follow, so the dimensionless unit's line ends in
  // "1 1".
  EXPECT_NE(
      dump.find("\n" + std::string(30, ' ') + "meter" + std::string(13, ' ') + " 1 L\n"),
      std::string::npos);
  EXPECT_NE(
      dump.find("\n" + std::string(34, ' ') + "?" + std::string(13, ' ') + " 1 *\n"),
      std::string::npos);
  EXPECT_NE(dump.find("\n" + std::string(35, ' ') + std::string(13, ' ') + " 1 1\n"),
            std::string::npos);
}

}  // namespace
