// The units display on instantiated atoms: value texts, unit texts,
// conversions and assignment from a number and a units text.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "compiler/dimen.h"
#include "compiler/instance_value.h"
#include "compiler/units.h"
#include "interface/units_display.h"
#include "tests/interface/interp_helpers.h"

namespace {

using interface_test::Ok;

// NULL as "(null)", any other text as it is.
std::string Text(const char *s) { return s != nullptr ? s : "(null)"; }

// Works on the instance s of display_m, calling the display functions directly with no command in
// between. Set stores a number in SI units whatever the display unit is, so a test can assign once
// and then compare the displayed and SI texts.
class UnitsDisplayTest : public interface_test::SimulationTest {
 protected:
  void SetUp() override {
    SimulationTest::SetUp();
    ASSERT_EQ(Load("units.tlm"), "units.tlm<0>");
    ASSERT_EQ(RunQuiet("sim_instantiate s display_m"), Ok("0"));
  }
  static void Set(const char *name, double v) { SetRealAtomValue(At(name), v, 0); }
};

TEST_F(UnitsDisplayTest, ValueAndUnitTexts) {
  // Values are given only to some atoms. The others, such as s.m and s.k, stay unassigned and must
  // read UNDEFINED.
  Set("s.len", 2.5);
  Set("s.rho", 1000);
  Set("s.v", 3);
  Set("s.f", 50);
  Set("s.h", 2);
  Set("s.area", 4);
  struct Case {
    const char *name;
    // A unit text follows the value after one space, so a dimensionless real ends in that space.
    // The unassigned integer s.k has the space even in its unitless text, and loses it once it has
    // a value.
    std::string value, unitless, units, si_units;
  } cases[] = {
      {"s.m", "UNDEFINED kilogram", "UNDEFINED", "kilogram", "kilogram"},
      {"s.r", "UNDEFINED ", "UNDEFINED", "", ""},
      {"s.w", "UNDEFINED *", "UNDEFINED", "*", "*"},
      {"s.k", "UNDEFINED ", "UNDEFINED ", "", ""},
      {"s.len", "2.5 meter", "2.5", "meter", "meter"},
      {"s.rho", "1000 kilogram/meter^3", "1000", "kilogram/meter^3", "kilogram/meter^3"},
      {"s.v", "3 meter/second", "3", "meter/second", "meter/second"},
      {"s.f", "50 1/second", "50", "1/second", "1/second"},
      {"s.h", "2 meter^(1/2)", "2", "meter^(1/2)", "meter^(1/2)"},
      {"s.area", "4 meter^2", "4", "meter^2", "meter^2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    struct Instance *i = At(c.name);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(Text(Tlm_UnitValue(i)), c.value);
    EXPECT_EQ(Text(Tlm_UnitlessValue(i, 0)), c.unitless);
    EXPECT_EQ(Text(Tlm_UnitString(i, 0)), c.units);
    // The last argument asks for SI units instead of display units. The two agree here because no
    // user unit has been chosen.
    EXPECT_EQ(Text(Tlm_UnitString(i, 1)), c.si_units);
  }
  // Assigning a number alone leaves the atom wild, so the star stays. Only an assignment with
  // units can give it dimensions.
  SetRealAtomValue(At("s.w"), 3, 0);
  EXPECT_EQ(Text(Tlm_UnitValue(At("s.w"))), "3 *");
  SetIntegerAtomValue(At("s.k"), 7, 0);
  EXPECT_EQ(Text(Tlm_UnitValue(At("s.k"))), "7");
  EXPECT_EQ(Text(Tlm_UnitlessValue(At("s.k"), 0)), "7");

  // Precision.
  Set("s.m", 1234.5678);
  EXPECT_EQ(Text(Tlm_UnitValue(At("s.m"))), "1234.57 kilogram");
  EXPECT_EQ(Tlm_UnitSetPrecision(4), 0);
  EXPECT_EQ(Text(Tlm_UnitValue(At("s.m"))), "1235 kilogram");
  // A refused precision returns 1 and changes nothing: the 4 set before is still there after both
  // refusals, 3 and 17 lying just outside the range.
  EXPECT_EQ(Tlm_UnitSetPrecision(3), 1);
  EXPECT_EQ(Tlm_UnitSetPrecision(17), 1);
  EXPECT_EQ(Tlm_UnitGetPrecision(), 4);

  // A symbol has no value text and no units.
  std::string printed;
  // Starts as a text that isn't null, so the null found afterwards must have come from the call.
  const char *units = "";
  printed = Quiet([&] { units = Tlm_UnitString(At("s.sym"), 0); });
  EXPECT_EQ(units, nullptr);
  EXPECT_EQ(printed, "WARNING: (Tlm_UnitString) Called on undimensional instance\n");
  EXPECT_EQ(Tlm_UnitValue(At("s.sym")), nullptr);
  EXPECT_EQ(Tlm_UnitValue(nullptr), nullptr);
  EXPECT_EQ(Tlm_UnitDimString(nullptr, 0), nullptr);
}

TEST_F(UnitsDisplayTest, RelationInstancesShowTheirResidual) {
  // Built with -r, the relation instance reads as zero with wild units. In s, built without it,
  // the same relation has kilogram as its units.
  ASSERT_EQ(RunQuiet("sim_instantiate t display_m -r"), Ok("0"));
  EXPECT_EQ(Text(Tlm_UnitValue(At("t.e"))), "0 *");
  EXPECT_EQ(Text(Tlm_UnitlessValue(At("t.e"), 0)), "0");
  EXPECT_EQ(Text(Tlm_UnitString(At("t.e"), 0)), "*");
  // Never evaluated: the largest double.
  char largest[64];
  // Six significant digits are the precision in force, so the largest double is expected as
  // 1.79769e+308.
  snprintf(largest, sizeof largest, "%.6g", DBL_MAX);
  EXPECT_EQ(Text(Tlm_UnitlessValue(At("s.e"), 1)), largest);
  EXPECT_EQ(Text(Tlm_UnitValue(At("s.e"))), std::string(largest) + " kilogram");
  EXPECT_EQ(Text(Tlm_UnitString(At("s.e"), 0)), "kilogram");
}

TEST_F(UnitsDisplayTest, DimensionabilityByKind) {
  struct Case {
    const char *name;
    int want;
  } cases[] = {{"s.m", 1},
               {"s.k", 1},
               {"s.e", 1},
               {"s.sym", 0},
               {"s", 0},
               {"s.sv.fixed", 0},
               {"s.sv.lower_bound", 1}};
  for (const Case &c : cases) {
    struct Instance *i = At(c.name);
    // A missing instance would also answer 0 below, so a misspelt name in a row that wants 0 would
    // pass without this check.
    ASSERT_NE(i, nullptr) << c.name;
    EXPECT_EQ(Unit_IsDimensionable(i), c.want) << c.name;
  }
  EXPECT_EQ(Unit_IsDimensionable(nullptr), 0);
}

TEST_F(UnitsDisplayTest, AUserDisplayUnitAndItsFallback) {
  Set("s.rho", 1000);
  Set("s.m", 1e10);
  // The entry belongs to the dimensions and not to the atom, so the unit set on it applies to
  // anything displayed with the dimensions of density.
  UnitDisplayEntry *rho = Unit_FindDisplayEntry(RealAtomDims(At("s.rho")));
  ASSERT_NE(rho, nullptr);
  unsigned long pos = 0;
  int error = 0;
  // Assigning the user unit is enough: the next text uses it, turning 1000 kilogram/meter^3 into 1
  // g/cm^3. Calls that ask for SI ignore it.
  rho->user = FindOrDefineUnits("g/cm^3", &pos, &error);
  ASSERT_NE(rho->user, nullptr);
  EXPECT_EQ(Text(Tlm_UnitValue(At("s.rho"))), "1 g/cm^3");
  EXPECT_EQ(Text(Tlm_UnitString(At("s.rho"), 0)), "g/cm^3");
  EXPECT_EQ(Text(Tlm_UnitString(At("s.rho"), 1)), "kilogram/meter^3");
  EXPECT_EQ(Text(Tlm_UnitlessValue(At("s.rho"), 0)), "1");
  EXPECT_EQ(Text(Tlm_UnitlessValue(At("s.rho"), 1)), "1000");

  // The user unit's factor makes the conversion overflow.
  rho->user = LookupUnits("tiny_density");
  // Dividing 1e300 by the very small factor passes the largest double. The text then falls back to
  // the SI value and unit, with a message, instead of showing an infinite number.
  Set("s.rho", 1e300);
  std::string value;
  std::string printed = Quiet([&] { value = Text(Tlm_UnitValue(At("s.rho"))); });
  EXPECT_EQ(value, "1e+300 kilogram/meter^3");
  EXPECT_EQ(printed, "Float error in converting SI value to display units.\n");

  const struct Units *g = LookupUnits("g");
  ASSERT_NE(g, nullptr);
  double out = 0;
  // With 1 as the last argument the value goes from SI to the unit, so 2.5 kilogram gives 2500 g.
  // With 0 it goes back.
  EXPECT_EQ(Tlm_UnitConvertValue(g, 2.5, &out, 1), 0);
  EXPECT_DOUBLE_EQ(out, 2500);
  EXPECT_EQ(Tlm_UnitConvertValue(g, 2500, &out, 0), 0);
  EXPECT_DOUBLE_EQ(out, 2.5);
  EXPECT_NE(Tlm_UnitConvertValue(nullptr, 1, &out, 1), 0);
  EXPECT_NE(Tlm_UnitConvertValue(g, 1, nullptr, 1), 0);
  Quiet([&] {
    // Overflow can happen in this direction too, where the value is multiplied by the factor. The
    // call reports it by its code, and its message is caught by Quiet.
    EXPECT_NE(Tlm_UnitConvertValue(LookupUnits("huge_mass"), 1e300, &out, 0), 0);
  });
}

TEST_F(UnitsDisplayTest, SetRealValueCodes) {
  struct Case {
    const char *name;
    const char *value;
    const char *units;
    int want;
    // Always the SI value: 2.5 with g is stored as 0.0025. Empty, null or star units mean the
    // number is already SI, and 1.5abc is read up to its first letter.
    double si;  // the value afterwards, when assigned
  } cases[] = {
      {"s.m", "2.5", "kilogram", UNIT_SET_OK, 2.5},
      {"s.m", "2.5", "", UNIT_SET_OK, 2.5},
      {"s.m", "3.5", "*", UNIT_SET_OK, 3.5},
      {"s.m", "4", nullptr, UNIT_SET_OK, 4},
      {"s.m", "2.5", "g", UNIT_SET_OK, 0.0025},
      {"s.m", "1.5abc", "kilogram", UNIT_SET_OK, 1.5},
      {"s.m", "2.5", "meter", UNIT_SET_WRONG_DIMS, 0},
      {"s.m", "2.5", "kilogram)", UNIT_SET_BAD_UNITS, 0},
      {"s.m", "abc", "kilogram", UNIT_SET_NO_NUMBER, 0},
      {"s.m", nullptr, "kilogram", UNIT_SET_NO_NUMBER, 0},
      {"s.m", "1e10", "huge_mass", UNIT_SET_OVERFLOW, 0},
      {"s.k", "2", "", UNIT_SET_NOT_REAL, 0},
      {"s.w", "2", "g", UNIT_SET_OK, 0.002},
  };
  for (const Case &c : cases) {
    // The null texts of the table are replaced here, because a null pointer can't be appended to a
    // std::string.
    SCOPED_TRACE(std::string(c.name) + " " + (c.value ? c.value : "NULL") + " " +
                 (c.units ? c.units : "NULL"));
    // A known value before each row, so that a refused assignment can be shown to have left the
    // atom alone.
    SetRealAtomValue(At("s.m"), -1, 0);
    std::string printed;
    int got = -1;
    printed = Quiet([&] { got = Tlm_UnitSetRealValue(At(c.name), c.value, c.units, 0); });
    EXPECT_EQ(got, c.want);
    // Refusals are reported by code only, so the caller has to word any message itself.
    EXPECT_EQ(printed, "");
    if (c.want == UNIT_SET_OK) {
      // Reads the atom named in the row, which is s.w and not s.m in the last one. There 2 g is
      // stored as 0.002.
      EXPECT_DOUBLE_EQ(RealAtomValue(At(c.name)), c.si);
    } else if (c.want != UNIT_SET_NOT_REAL) {
      EXPECT_DOUBLE_EQ(RealAtomValue(At("s.m")), -1);
    }
  }
  EXPECT_EQ(Tlm_UnitSetRealValue(nullptr, "1", "", 0), UNIT_SET_NOT_REAL);
  // The wild atom took the dimensions of mass.
  EXPECT_EQ(Text(Tlm_UnitString(At("s.w"), 0)), "kilogram");
}

}  // namespace
