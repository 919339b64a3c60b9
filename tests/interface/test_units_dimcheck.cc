// The relation dimension checker on relations parsed from model text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "compiler/dimen.h"
#include "compiler/extfunc_registry.h"
#include "compiler/instance_relation.h"
#include "compiler/relation_query.h"
#include "interface/units_dimcheck.h"
#include "tests/interface/interp_helpers.h"

namespace {

using interface_test::Ok;

// Relations from a loaded model are run through the dimension checker twice over, with its
// messages on and off, and the codes, dimensions and printed text are compared. Each relation is
// first checked directly and then through Unit_FindRelDimen, which adds the instance's name to the
// complaint and answers wild for an inconsistent relation. A glass-box relation, which the checker
// doesn't support, has its own test. The last test needs no model: it covers the conversion of
// exponents to fractions, the operand counts of relation terms and the text of dimensions, which
// the other tests also use to compare results.
std::string Dim(const Dimensions *d) {
  char *s = DimenString(d);
  // The text is copied before the buffer is released, since DimenString hands its buffer to the
  // caller.
  std::string out = s;
  free(s);
  return out;
}

// Loads the model file and builds the instance s, so a test reaches a relation as s. plus its
// name. A failed assertion in SetUp keeps the test body from running.
class DimCheckTest : public interface_test::SimulationTest {
 protected:
  void SetUp() override {
    SimulationTest::SetUp();
    ASSERT_EQ(Load("dims.tlm"), "dims.tlm<0>");
    ASSERT_EQ(RunQuiet("sim_instantiate s dims_m"), Ok("0"));
  }
};

// The relation instance's relation.
const struct Relation *RelationOfInst(struct Instance *r) {
  int form = 0;
  return GetInstanceRelation(r, &form);
}

TEST_F(DimCheckTest, EachConsistencyClassWithTheSwitchOnAndOff) {
  const std::string wild_sides = "ERROR:  Relation has wild dimensions\n";
  // The left side prints as an empty text, hence the two spaces. A refused power leaves the left
  // side dimensionless, and comparing it with a length then gives this second message.
  const std::string len_to_none =
      "ERROR:  Relation has dimensions  on left\n        and dimensions L on right.\n";
  struct Case {
    const char *name;
    // 1 means consistent and 0 inconsistent. The answer 2, for a stored result, isn't in the table
    // because it appears only on the repeated check.
    int want;             // CheckRelationDimensions
    // This can differ from the next field when the relation is inconsistent: for mixed the checker
    // still gives L, while Unit_FindRelDimen gives the wild star.
    const char *checked;  // the dimensions it gives
    const char *found;    // Unit_FindRelDimen
    std::string printed;  // by the check, with the switch on
  } cases[] = {
      {"twice", 1, "L", "L", ""},
      {"plus_zero", 1, "L", "L", ""},
      {"mixed", 0, "L", "*",
       "ERROR:  Addition has dimensions L on left\n        and dimensions M on right.\n"},
      {"wild_left", 0, "*", "*", wild_sides + "        on left hand side.\n"},
      {"wild_right", 0, "L", "*", wild_sides + "        on right hand side.\n"},
      {"half_power", 1, "L", "L", ""},
      {"var_power", 0, "", "*",
       "ERROR:  Dimensions L are\n        raised to a non-constant power.\n" +
           len_to_none},
      {"big_power", 0, "", "*",
       "ERROR:  Dimensions L are\n        raised to a power too large.\n" + len_to_none},
      {"big_int_power", 0, "", "*",
       "ERROR:  Dimensions L are\n        raised to a power too large.\n" + len_to_none},
      {"sin_len", 0, "", "*",
       "ERROR:  Function sin called with\n        dimensions L.\n"},
      {"exp_len", 0, "", "*",
       "ERROR:  Function exp called\n        with dimensions L.\n"},
      {"sin_angle", 1, "", "", ""},
      {"arcsin_ratio", 1, "P", "P", ""},
      {"root", 1, "L", "L", ""},
      {"cubed", 1, "L^3", "L^3", ""},
      {"cube_root", 1, "L", "L", ""},
      {"objective", 0, "*", "*", "ERROR:  Objective has wild dimensions.\n"},
  };
  // The switch may change only what is printed. Codes and dimensions are compared with the same
  // table in both passes.
  for (int on : {1, 0}) {
    // A fresh simulation: nothing stored by the pass before.
    ASSERT_EQ(RunQuiet("sim_destroy s"), Ok("Simulation s deleted"));
    // Without a new instance, the consistent relations would answer 2 from the first pass, where
    // the table wants 1.
    ASSERT_EQ(RunQuiet("sim_instantiate s dims_m"), Ok("0"));
    Unit_SetDimVerify(on);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (on ? " on" : " off"));
      struct Instance *r = At(std::string("s.") + c.name);
      ASSERT_NE(r, nullptr);
      const struct Relation *rel = RelationOfInst(r);
      Dimensions d;
      // -1 is no answer of the checker, so a call that never assigned got can't pass by chance.
      int got = -1;
      EXPECT_EQ(Quiet([&] { got = CheckRelationDimensions(rel, &d); }),
                on ? c.printed : "");
      EXPECT_EQ(got, c.want);
      EXPECT_EQ(Dim(&d), c.checked);
      const Dimensions *found = nullptr;
      const std::string inconsistent =
          c.want == 0 ? "An inconsistency was found in s." + std::string(c.name) + "\n"
                      : "";
      // The check runs again inside this call, so an inconsistent relation prints its message a
      // second time, now followed by the instance line.
      EXPECT_EQ(Quiet([&] { found = Unit_FindRelDimen(r); }),
                on ? c.printed + inconsistent : "");
      EXPECT_EQ(Dim(found), c.found);
      // A consistent answer is stored: the next check returns it at once.
      EXPECT_EQ(CheckRelationDimensions(rel, &d), c.want == 1 ? 2 : 0);
    }
  }
}

// Stands in for a real residual function, so that the glass-box relation can be built. It reports
// a zero residual and success without reading its inputs.
int GlassResidual(int *, int *, int *, double *, double *, double *f, double *) {
  *f = 0.0;
  return 0;
}
// Static storage keeps the table valid after the test that registers it has returned.
const ExtGlassBoxFunc kGlassTable[1] = {GlassResidual};

// A glass-box relation has no dimensions to check: the answer is wild,
// nothing is stored, and the explanation follows the switch.
TEST_F(DimCheckTest, AGlassBoxRelationIsNotCheckedAndIsWild) {
  // Registration comes before instantiation, because the relation in the model refers to this
  // function.
  ASSERT_EQ(AddUserFunction("dims_gbox", EXTFUNC_GLASSBOX, nullptr, kGlassTable,
                            kGlassTable, 1, 0, 2, 0, nullptr),
            0);
  ASSERT_EQ(RunQuiet("sim_instantiate g dims_glass"), Ok("0"));
  struct Instance *g = At("g.g[1]");
  ASSERT_NE(g, nullptr);
  int form = 0;
  const struct Relation *rel = GetInstanceRelation(g, &form);
  ASSERT_NE(rel, nullptr);
  // Makes sure the relation really is a glass box. A token relation would take the ordinary
  // checking path, and the wild answer would prove nothing.
  ASSERT_EQ(form, e_glassbox);
  // The third pass turns the switch on again: the explanation must come back, which it would not
  // if an earlier pass had stored an answer.
  for (int on : {1, 0, 1}) {
    SCOPED_TRACE(on);
    Unit_SetDimVerify(on);
    const Dimensions *found = nullptr;
    EXPECT_EQ(Quiet([&] { found = Unit_FindRelDimen(g); }),
              on ? "Dimensionality checking not supported for these relns\n" : "");
    EXPECT_EQ(Dim(found), "*");
    EXPECT_EQ(Dim(RelationDim(rel)), "*");
  }
}

TEST(DimCheckFractionTest, RealToFractionAndDimenString) {
  struct FractionCase {
    double x;
    // A status other than 0 means that no fraction was found, as for 1e6, and num and den are then
    // not compared. 3.14159 is accepted as 3927/1250, which is 3.1416, so the result may be an
    // approximation.
    int num, den, status;
  } fractions[] = {{0.5, 1, 2, 0},    {2.5, 5, 2, 0},           {4.0, 4, 1, 0},
                   {-0.25, -1, 4, 0}, {3.14159, 3927, 1250, 0}, {1e6, 0, 1, 1}};
  for (const FractionCase &c : fractions) {
    int status = 0;
    Fraction f = RealToFraction(c.x, &status);
    SCOPED_TRACE(c.x);
    EXPECT_EQ(status != 0, c.status != 0);
    if (c.status == 0) {
      EXPECT_EQ(CmpF(f, CreateFraction(c.num, c.den)), 0)
          << Numerator(f) << "/" << Denominator(f);
    }
  }
  struct PopCase {
    enum ExprKind kind;
    // The number of operands a term takes off the stack: none for a leaf, one for a unary term or
    // function, two for a binary one. A kind that isn't a term gives 0 and a message.
    int pops;
    const char *printed;
  } pops[] = {{e_zero, 0, ""},
              {e_var, 0, ""},
              {e_uminus, 1, ""},
              {e_func, 1, ""},
              {e_times, 2, ""},
              {e_ipower, 2, ""},
              {e_equal, 0, "Unknown relation term type.\n"}};
  for (const PopCase &c : pops) {
    int got = -1;
    EXPECT_EQ(tlm_test::CaptureMessages([&] { got = DimTermPops(c.kind); }), c.printed);
    EXPECT_EQ(got, c.pops) << c.kind;
  }
  Dimensions d;
  ClearDimensions(&d);
  EXPECT_EQ(Dim(WildDimension()), "*");
  EXPECT_EQ(Dim(Dimensionless()), "");
  SetDimFraction(&d, D_MASS, CreateFraction(1, 1));
  SetDimFraction(&d, D_LENGTH, CreateFraction(-3, 1));
  EXPECT_EQ(Dim(&d), "M * L^-3");
  // Setting a fraction changes one dimension only, so without this the mass from above would stay
  // in the next text.
  ClearDimensions(&d);
  SetDimFraction(&d, D_LENGTH, CreateFraction(1, 2));
  // An exponent of 1 is left out and a whole one stands bare, as in M * L^-3, but a fraction needs
  // parentheses.
  EXPECT_EQ(Dim(&d), "L^(1/2)");
  // Gives each dimension a different exponent, from -1/11 on. 11 is prime and larger than the
  // numerators, so none of them reduces and the longest form of the text is tested.
  for (int k = 0; k < NUM_DIMENS; k++) SetDimFraction(&d, k, CreateFraction(-k - 1, 11));
  std::string all;
  for (int k = 0; k < NUM_DIMENS; k++) {
    if (k > 0) all += " * ";
    all += std::string(DimName(k)) + "^(" + std::to_string(-k - 1) + "/11)";
  }
  EXPECT_EQ(Dim(&d), all);
}

}  // namespace
