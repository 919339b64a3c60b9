// Solver records of every kind over the instances of one fixture model: the
// accessors read and write the instances, missing children are reported
// with the instance's description, flags follow the instances, filters
// select by mask and value, and the symbol list gives codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "compiler/childlist.h"
#include "compiler/instance_value.h"
#include "compiler/instance_write.h"
#include "solver/slv_conditional.h"
#include "solver/slv_logrel.h"
#include "solver/slv_rel.h"
#include "solver/slv_var.h"
#include "system_helpers.h"

namespace {

using tlm_test::CaptureMessages;

// The atom bare_real gives a default value but no children, so w has no nominal, bounds or fixed
// flag of its own; the missing-child tests depend on that. The relations ne to gt take one
// operator apiece over the same two variables, and mx and mn are the objectives. The method
// exclude takes effect just in the tests that pass its name to Simulate, so a plain simulation
// keeps eq and lr included and b free.
const char kFixture[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "ATOM bare_real REFINES real DEFAULT 2.0;\n"
    "END bare_real;\n"
    "MODEL rec_fixture;\n"
    "    x, y IS_A solver_var;\n"
    "    w IS_A bare_real;\n"
    "    b IS_A boolean_var;\n"
    "    q IS_A boolean;\n"
    "    n IS_A integer;\n"
    "    c IS_A boolean_constant;\n"
    "    c :== TRUE;\n"
    "    ne: x <> y;\n"
    "    lt: x < y;\n"
    "    le: x <= y;\n"
    "    eq: x = y;\n"
    "    ge: x >= y;\n"
    "    gt: x > y;\n"
    "    mx: MAXIMIZE x;\n"
    "    mn: MINIMIZE y;\n"
    "    lr: b == q;\n"
    "    wr: w = x;\n"
    "METHODS\n"
    "    METHOD exclude;\n"
    "        eq.included := FALSE;\n"
    "        lr.included := FALSE;\n"
    "        b.fixed := TRUE;\n"
    "        q := FALSE;\n"
    "    END exclude;\n"
    "END rec_fixture;\n";

// Gives a test a fresh simulation of the fixture model in root_. The order in SetUp matters: the
// model text pulls in the library, and the type lookups after it search for type names which that
// library defines.
class RecordsTest : public slv_test::SystemTest {
 public:
  void SetUp() override {
    SystemTest::SetUp();
    Load(kFixture);
    root_ = Simulate("rec_fixture");
    ASSERT_NE(root_, nullptr);
    // The result is the number of types not found, so 0 means that the library supplied what the
    // solver needs. Without this step instance_is_solver_var has no type to compare with.
    ASSERT_EQ(set_solver_types(), 0);
    ASSERT_EQ(set_boolean_types(), 0);
    rel_refresh_symbols();
  }
  // Makes a record by hand around an instance, outside a solver system and with no flag set. A
  // test can therefore tell a flag that an accessor brought in from one that was there at the
  // start.
  slv_var_t Var(const char *name) {
    return slv_var_t{At(root_, name), nullptr, 0, 0, 0, 0};
  }
  // Takes a dotted path below the root, such as "x.nominal", and reads the child directly,
  // bypassing the record accessors under test.
  double Child(const char *path) { return RealAtomValue(At(root_, path)); }

  Instance *root_ = nullptr;
};

// Each accessor writes the instance's child, which reads back through the
// instance and through the record.
TEST_F(RecordsTest, VariableAccessorsReadAndWriteTheInstance) {
  slv_var_t x = Var("x");
  struct Case {
    const char *child;
    void (*set)(slv_var_t *, double);
    double (*get)(slv_var_t *);
  };
  const Case cases[] = {
      {"nominal", var_set_nominal, var_nominal},
      {"lower_bound", var_set_lower_bound, var_lower_bound},
      {"upper_bound", var_set_upper_bound, var_upper_bound},
  };
  // The value grows with the case, 3.0, 4.0 and then 5.0, so an accessor that reached a
  // neighbouring child would not read back the expected number by chance.
  double v = 3.0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.child);
    c.set(&x, v);
    EXPECT_EQ(Child((std::string("x.") + c.child).c_str()), v);
    EXPECT_EQ(c.get(&x), v);
    v += 1.0;
  }
  // The value is the atom itself and not a child. It is written through the record and read from
  // the instance, then the other way round, which shows that the record holds no copy of its own.
  var_set_value(&x, 7.5);
  EXPECT_EQ(RealAtomValue(At(root_, "x")), 7.5);
  SetRealAtomValue(At(root_, "x"), -1.25, 0);
  EXPECT_EQ(var_value(&x), -1.25);
}

// A variable without the child: the two lines, the instance's description,
// the failure value, nothing changed.
TEST_F(RecordsTest, MissingChildIsReportedWithTheInstance) {
  slv_var_t w = Var("w");
  // The description is taken from WriteInstance at run time instead of being spelled out, so the
  // expected text follows the instance printer when its layout changes.
  std::string description =
      tlm_test::Capture([&](FILE *f) { WriteInstance(f, At(root_, "w")); });
  struct Case {
    const char *op;
    const char *child;
    double (*get)(slv_var_t *);
    double fail;
  };
  // The fallback for a nominal is 1.0 while the others fall back to 0. var_fixed returns an
  // integer, so a lambda without captures widens it to double and fits the same function pointer
  // type.
  const Case cases[] = {
      {"var_nominal", "nominal", var_nominal, 1.0},
      {"var_lower_bound", "lower_bound", var_lower_bound, 0.0},
      {"var_upper_bound", "upper_bound", var_upper_bound, 0.0},
      {"var_fixed", "fixed", [](slv_var_t *v) { return double(var_fixed(v)); }, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.op);
    WriteChildMissing(nullptr, nullptr, nullptr);
    // 99.0 is none of the expected fallbacks, so the check below can pass only if the getter ran
    // and gave its failure value.
    double got = 99.0;
    std::string out = CaptureMessages([&] { got = c.get(&w); });
    EXPECT_EQ(got, c.fail);
    EXPECT_EQ(out, std::string("ChildByChar: child ") + c.child + " not found.\n" +
                       "ERROR:  (var) " + c.op + "\n        No '" + c.child +
                       "' field in variable.\n" + description);
  }
  WriteChildMissing(nullptr, nullptr, nullptr);
  std::string out = CaptureMessages([&] { var_set_fixed(&w, 1); });
  EXPECT_EQ(out,
            "ChildByChar: child fixed not found.\nERROR:  (var) var_set_fixed\n"
            "        No 'fixed' field in variable.\n" +
                description);
  // The setter must not raise the fixed flag when there was no child to write; otherwise record
  // and instance would disagree.
  EXPECT_EQ(w.flags, 0u);
}

TEST_F(RecordsTest, BadVariableRecordsGiveFailureValues) {
  // A record without an instance and a null record pointer both count as bad. The calls below mix
  // the two, and the text has one line for each call in the order made.
  slv_var_t none{nullptr, nullptr, 0, 0, 0, 0};
  std::string out = CaptureMessages([&] {
    EXPECT_EQ(var_value(&none), 0.0);
    EXPECT_EQ(var_nominal(&none), 1.0);
    EXPECT_EQ(var_fixed(nullptr), 0);
    var_set_flagbit(&none, VAR_FIXED, 1);
  });
  EXPECT_EQ(out,
            "var_value called on bad var\nvar_nominal called on bad var\n"
            "var_fixed called on bad var\nERROR: var_set_flagbit called with bad var.\n");
  // The refused var_set_flagbit must leave the flags as they were, even though the record itself
  // is readable memory.
  EXPECT_EQ(none.flags, 0u);
}

// var_fixed and var_set_fixed bring the fixed flag in line with the child.
TEST_F(RecordsTest, FixedFlagFollowsTheChild) {
  slv_var_t x = Var("x");
  // The child is changed behind the record's back, so the record's flag is still clear here. The
  // var_fixed call that follows is what copies the state into VAR_FIXED; reading the flags before
  // it would give the stale 0.
  SetBooleanAtomValue(At(root_, "x.fixed"), 1, 0);
  EXPECT_EQ(var_fixed(&x), 1);
  EXPECT_EQ(var_flags(&x), VAR_FIXED);
  EXPECT_EQ(var_fixed(&x), 1);  // already set: stays set
  EXPECT_EQ(var_flags(&x), VAR_FIXED);
  // Unlike the direct write above, this one call has to change both the child and the flag, in
  // both directions.
  var_set_fixed(&x, 0);
  EXPECT_EQ(GetBooleanAtomValue(At(root_, "x.fixed")), 0);
  EXPECT_EQ(var_flags(&x), 0u);
  var_set_fixed(&x, 1);
  EXPECT_EQ(GetBooleanAtomValue(At(root_, "x.fixed")), 1);
  EXPECT_EQ(var_flags(&x), VAR_FIXED);
}

TEST_F(RecordsTest, FiltersCompareTheMaskedBits) {
  struct Case {
    uint32_t flags, mask, value;
    int passes;
  };
  // A record passes when flags and value agree in the bits of the mask, with both sides masked. A
  // zero mask therefore passes everything, and value bits outside the mask are ignored: flags 0x8,
  // mask 0x2000, value 0x8 compares 0 with 0 and passes. With flags 0x2400A and mask 0x2200A the
  // bit 0x4000 drops out, leaving 0x2000A, equal to the value; widening the mask to 0x2600A brings
  // that bit back into the comparison.
  const Case cases[] = {
      {0x0, 0x0, 0x0, 1},
      {0xFFFFFFFF, 0x0, 0x2000, 1},
      {0x2000, 0x2000, 0x2000, 1},
      {0x2008, 0x2000, 0x2000, 1},
      {0x0, 0x2000, 0x2000, 0},
      {0x2000, 0x2000, 0, 0},
      {0x8, 0x2000, 0x8, 1},
      {0x2000A, 0x2200A, 0x2000A, 1},
      {0x2200A, 0x2200A, 0x2000A, 0},
      {0x2400A, 0x2200A, 0x2000A, 1},
      {0x2400A, 0x2600A, 0x2400A, 1},
      {0x2000A, 0x2600A, 0x2400A, 0},
  };
  slv_var_t x = Var("x");
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << c.flags << " " << c.mask << " " << c.value);
    // The members are filled in the order mask, value. The same filter goes to the seven kinds of
    // record, so one table holds them to one rule.
    const struct slv_filter f { c.mask, c.value };
    x.flags = c.flags;
    EXPECT_EQ(var_apply_filter(&x, &f), c.passes);
    slv_rel_t r{};
    r.flags = c.flags;
    EXPECT_EQ(rel_apply_filter(&r, &f), c.passes);
    slv_logrel_t l{};
    l.flags = c.flags;
    EXPECT_EQ(logrel_apply_filter(&l, &f), c.passes);
    slv_dis_t d{};
    // Of the records made in this loop, just the discrete one also gets an instance; the others
    // are zeroed apart from their flags.
    d.instance = At(root_, "b");
    d.flags = c.flags;
    EXPECT_EQ(dis_apply_filter(&d, &f), c.passes);
    slv_when_t w{};
    w.flags = c.flags;
    EXPECT_EQ(when_apply_filter(&w, &f), c.passes);
    slv_case_t k{};
    k.flags = c.flags;
    EXPECT_EQ(when_case_apply_filter(&k, &f), c.passes);
    slv_bnd_t b{};
    b.flags = c.flags;
    EXPECT_EQ(bnd_apply_filter(&b, &f), c.passes);
  }
}

TEST_F(RecordsTest, NullFiltersAreReported) {
  slv_var_t x = Var("x");
  slv_rel_t r{};
  slv_logrel_t l{};
  slv_dis_t d{};
  d.instance = At(root_, "b");
  slv_when_t w{};
  slv_case_t k{};
  slv_bnd_t b{};
  // A null filter rejects the record, giving 0, and does not act as a filter that passes
  // everything. The records are usable here, so the messages can come from the filter alone.
  std::string out = CaptureMessages([&] {
    EXPECT_EQ(var_apply_filter(&x, nullptr), 0);
    EXPECT_EQ(rel_apply_filter(&r, nullptr), 0);
    EXPECT_EQ(logrel_apply_filter(&l, nullptr), 0);
    EXPECT_EQ(dis_apply_filter(&d, nullptr), 0);
    EXPECT_EQ(when_apply_filter(&w, nullptr), 0);
    EXPECT_EQ(when_case_apply_filter(&k, nullptr), 0);
    EXPECT_EQ(bnd_apply_filter(&b, nullptr), 0);
  });
  EXPECT_EQ(out,
            "var_apply_filter miscalled with NULL\n"
            "rel_apply_filter miscalled with NULL\n"
            "logrel_apply_filter miscalled with NULL\n"
            "dis_apply_filter miscalled with NULL\n"
            "when_apply_filter miscalled with NULL\n"
            "when_case_apply_filter miscalled with NULL\n"
            "bnd_apply_filter miscalled with NULL\n");
}

TEST_F(RecordsTest, SolverVariableTypeIsRecognised) {
  EXPECT_EQ(instance_is_solver_var(At(root_, "x")), 1);
  // w is a real atom and q below is a boolean atom, but neither descends from the solver type.
  // Having the right basic kind is not enough.
  EXPECT_EQ(instance_is_solver_var(At(root_, "w")), 0);
  EXPECT_EQ(instance_is_boolean_var(At(root_, "b")), 1);
  EXPECT_EQ(instance_is_boolean_var(At(root_, "q")), 0);
}

// The operators and objectives against the three "allows" tests.
TEST_F(RecordsTest, AllowsTableFollowsTheOperator) {
  struct Case {
    const char *rel;
    int less, equal, greater;
  };
  // The columns tell whether the left side may be less than, equal to or greater than the right.
  // "ne" admits both sides but not equality, "le" combines "lt" and "eq", and an objective
  // compares nothing, so it gives 0 three times.
  const Case cases[] = {
      {"ne", 1, 0, 1}, {"lt", 1, 0, 0}, {"le", 1, 1, 0}, {"eq", 0, 1, 0},
      {"ge", 0, 1, 1}, {"gt", 0, 0, 1}, {"mx", 0, 0, 0}, {"mn", 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rel);
    // The record is left uninitialised on purpose: rel_create has to fill the fields checked
    // below, and it returns the pointer it was handed.
    slv_rel_t r;
    ASSERT_EQ(rel_create(At(root_, c.rel), &r), &r);
    EXPECT_EQ(r.kind, REL_KIND_TOKEN);
    EXPECT_EQ(r.flags, REL_INCLUDED);
    EXPECT_EQ(r.mindex, -1);
    EXPECT_EQ(r.extnode, nullptr);
    EXPECT_EQ(rel_allows_less(&r), c.less);
    EXPECT_EQ(rel_allows_equal(&r), c.equal);
    EXPECT_EQ(rel_allows_greater(&r), c.greater);
  }
}

TEST_F(RecordsTest, RelationValuesLiveInTheRelation) {
  // With a null second argument rel_create allocates the record, and the caller releases it with
  // free, as at the end of this test.
  slv_rel_t *r = rel_create(At(root_, "eq"), nullptr);
  ASSERT_NE(r, nullptr);
  rel_set_residual(r, 0.25);
  EXPECT_EQ(rel_residual(r), 0.25);
  rel_set_nominal(r, 4.0);
  // A nominal of zero is ignored, so the 4.0 from the line before stays. A negative one is stored
  // as its absolute value, so -5.0 reads back as 5.0.
  rel_set_nominal(r, 0.0);
  EXPECT_EQ(rel_nominal(r), 4.0);
  rel_set_nominal(r, -5.0);
  EXPECT_EQ(rel_nominal(r), 5.0);
  free(r);
}

// Names relative to a system's root, and full names without a system.
TEST_F(RecordsTest, NamesAreRelativeToTheSystemRoot) {
  slv_system_t sys = Keep(slv_create());
  ASSERT_NE(sys, nullptr);
  // Names are cut off at the instance set here. Without this call the system has no root to make
  // them relative to.
  slv_set_instance(sys, root_);
  slv_var_t x = Var("x");
  slv_rel_t eq;
  rel_create(At(root_, "eq"), &eq);
  slv_logrel_t lr;
  logrel_create(At(root_, "lr"), &lr);
  slv_dis_t b;
  dis_create(At(root_, "b"), &b);
  std::string full = tlm_test::Capture([&](FILE *f) { var_print_name(nullptr, &x, f); });
  EXPECT_EQ(full, "tst.x");
  // The names go to one stream without separators, x, eq, lr and b joined as "xeqlrb". The two
  // calls with a null record have to add nothing.
  std::string rel = tlm_test::Capture([&](FILE *f) {
    var_print_name(sys, &x, f);
    rel_print_name(sys, &eq, f);
    logrel_print_name(sys, &lr, f);
    dis_print_name(sys, &b, f);
    var_print_name(sys, nullptr, f);
    rel_print_name(sys, nullptr, f);
  });
  EXPECT_EQ(rel, "xeqlrb");
  struct Case {
    char *name;
    const char *want;
  };
  // The name strings belong to the caller and are freed in the loop after the comparison. The last
  // case passes no system and gets the full name.
  const Case cases[] = {
      {var_name_string(sys, &x), "x"},         {rel_name_string(sys, &eq), "eq"},
      {logrel_name_string(sys, &lr), "lr"},    {dis_name_string(sys, &b), "b"},
      {var_name_string(nullptr, &x), "tst.x"},
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(c.name, c.want);
    free(c.name);
  }
}

// After a METHOD set included FALSE, rel_included and logrel_included give 0
// and clear their included flags; others stay included.
TEST_F(RecordsTest, IncludedFollowsAMethod) {
  // This is a second simulation, on which exclude has been run. root_ is not used in this test.
  Instance *root = Simulate("rec_fixture", "exclude");
  ASSERT_NE(root, nullptr);
  slv_rel_t eq, ge;
  rel_create(At(root, "eq"), &eq);
  rel_create(At(root, "ge"), &ge);
  // The order of the two checks matters: a new record starts with REL_INCLUDED set, and
  // rel_included is the call that reads the child and clears the flag.
  EXPECT_EQ(rel_included(&eq), 0);
  EXPECT_EQ(rel_flagbit(&eq, REL_INCLUDED), 0u);
  EXPECT_EQ(rel_included(&ge), 1);
  EXPECT_EQ(rel_flagbit(&ge, REL_INCLUDED), REL_INCLUDED);
  slv_logrel_t lr;
  ASSERT_EQ(logrel_create(At(root, "lr"), &lr), &lr);
  // Creation sets the flag without looking at the instance, which already says FALSE. The two
  // agree only after logrel_included has been called.
  EXPECT_EQ(lr.flags, LOGREL_INCLUDED);
  EXPECT_EQ(logrel_included(&lr), 0);
  EXPECT_EQ(logrel_flags(&lr), 0u);
}

TEST_F(RecordsTest, DiscreteValuesMoveToPrevious) {
  slv_dis_t d;
  ASSERT_EQ(dis_create(At(root_, "b"), &d), &d);
  EXPECT_EQ(d.kind, DIS_KIND_UNSET);
  EXPECT_EQ(dis_value(&d), -1);
  // One step of history is kept. The value goes from -1 to 1 to 0, so the previous value ends as 1
  // and the -1 is lost.
  dis_set_value(&d, 1);
  dis_set_value(&d, 0);
  EXPECT_EQ(dis_value(&d), 0);
  EXPECT_EQ(dis_previous_value(&d), 1);

  // a constant is left alone, record and instance
  slv_dis_t c;
  dis_create(At(root_, "c"), &c);
  dis_set_kind(&c, DIS_KIND_BOOLEAN);
  // DIS_CONST stops dis_set_inst_and_field_value but not dis_set_value: the record still takes the
  // 1 on the next line, and the later attempt to store 0 changes neither side.
  dis_set_flags(&c, DIS_CONST | DIS_BOOLEAN);
  dis_set_value(&c, 1);
  dis_set_inst_and_field_value(&c, 0);
  EXPECT_EQ(dis_value(&c), 1);
  EXPECT_EQ(GetBooleanAtomValue(At(root_, "c")), 1);

  // a boolean atom: written, read back, the old value kept
  slv_dis_t q;
  dis_create(At(root_, "q"), &q);
  dis_set_kind(&q, DIS_KIND_BOOLEAN);
  dis_set_value(&q, 0);
  // Instance and record are written together here, whereas dis_set_value touches the record alone.
  dis_set_inst_and_field_value(&q, 1);
  EXPECT_EQ(GetBooleanAtomValue(At(root_, "q")), 1);
  EXPECT_EQ(dis_value(&q), 1);
  EXPECT_EQ(dis_previous_value(&q), 0);

  // an integer atom both ways
  slv_dis_t n;
  dis_create(At(root_, "n"), &n);
  dis_set_kind(&n, DIS_KIND_INTEGER);
  dis_set_inst_and_field_value(&n, 42);
  EXPECT_EQ(GetIntegerAtomValue(At(root_, "n")), 42);
  SetIntegerAtomValue(At(root_, "n"), -7, 0);
  // Reading from the instance shifts the history as a write does: 42 becomes the previous value
  // and -7 the current one.
  dis_set_value_from_inst(&n, nullptr);
  EXPECT_EQ(dis_value(&n), -7);
  EXPECT_EQ(dis_previous_value(&n), 42);

  std::string out = CaptureMessages([] {
    EXPECT_EQ(dis_value(nullptr), 0);
    dis_set_value(nullptr, 1);
    dis_set_flagbit(nullptr, DIS_FIXED, 1);
  });
  EXPECT_EQ(out,
            "dis_value called on bad dis\ndis_set_value called on bad dis\n"
            "ERROR: dis_set_flagbit called with bad dvar.\n");
}

// dis_fixed: a boolean_var by its child, a plain boolean atom fixed without
// a message, an integer atom free with one, a constant fixed with one.
TEST_F(RecordsTest, DiscreteFixedByKind) {
  Instance *fixed_root = Simulate("rec_fixture", "exclude");
  ASSERT_NE(fixed_root, nullptr);
  struct Case {
    Instance *inst;
    int32_t fixed;
    uint32_t flags;
    const char *out;
  };
  // b appears twice, from the two simulations, so one instance type is seen both free and fixed.
  // DIS_FIXED is raised for the fixed boolean_var alone; q and c answer 1 and leave the flags at
  // 0.
  const Case cases[] = {
      {At(root_, "b"), 0, 0, ""},
      {At(fixed_root, "b"), 1, DIS_FIXED, ""},
      {At(root_, "q"), 1, 0, ""},
      {At(root_, "n"), 0, 0, "dis_fixed called on a bad dis var\n"},
      {At(root_, "c"), 1, 0, "dis_fixed called on a dis constant\n"},
  };
  for (const Case &c : cases) {
    slv_dis_t d;
    // The kind is left unset and no DIS_CONST flag is given, so dis_fixed has to judge by the
    // instance and not by what the record says about itself.
    dis_create(c.inst, &d);
    int32_t got = -1;
    std::string out = CaptureMessages([&] { got = dis_fixed(&d); });
    EXPECT_EQ(got, c.fixed) << c.out;
    EXPECT_EQ(d.flags, c.flags) << c.out;
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(RecordsTest, SymbolCodesInOrderOfFirstAppearance) {
  gl_list_t symbols = gl_create(2);
  // Codes start at 1. Asking again for "open" returns its old code and adds nothing, so three
  // calls leave a list of length 2.
  EXPECT_EQ(dis_symbol_code("open", symbols), 1);
  EXPECT_EQ(dis_symbol_code("closed", symbols), 2);
  EXPECT_EQ(dis_symbol_code("open", symbols), 1);
  EXPECT_EQ(gl_length(symbols), 2u);
  dis_destroy_symbol_list(symbols);
  // Destroying a null list is allowed and does nothing.
  dis_destroy_symbol_list(nullptr);
}

TEST_F(RecordsTest, CaseAndBoundaryRecordsStartAsGiven) {
  slv_case_t *c = when_case_create(nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(when_case_value_count(c), WHEN_CASE_MIN_VALUES);
  // The initial values are zero, while the case number and the two counts below start at -1, which
  // sets "not yet given" apart from a real 0.
  for (int32_t k = 0; k < WHEN_CASE_MIN_VALUES; ++k) EXPECT_EQ(when_case_values(c)[k], 0);
  EXPECT_EQ(when_case_number(c), -1);
  EXPECT_EQ(when_case_rel_count(c), -1);
  EXPECT_EQ(when_case_incident_count(c), -1);
  when_case_values(c)[19] = 5;
  // Growing returns 0 on success, keeps what was stored and zeroes the new place: index 19 still
  // holds 5 and index 20 reads 0. The array is fetched anew after the call instead of being kept
  // in a pointer across it.
  ASSERT_EQ(when_case_reserve_values(c, 21), 0);
  EXPECT_EQ(when_case_value_count(c), 21);
  EXPECT_EQ(when_case_values(c)[19], 5);
  EXPECT_EQ(when_case_values(c)[20], 0);
  when_case_destroy(c);

  slv_bnd_t b;
  bnd_create(&b);
  EXPECT_EQ(bnd_kind(&b), BND_KIND_UNSET);
  EXPECT_EQ(bnd_tolerance(&b), 1e-8);
  EXPECT_EQ(bnd_flags(&b), BND_IN_LOGREL);
  // A null boundary gives 0 in the getters and is ignored by the setter. The two status getters
  // print a second line, "returning 0", which the other two do not.
  std::string out = CaptureMessages([] {
    EXPECT_EQ(bnd_flags(nullptr), 0u);
    bnd_set_flags(nullptr, 1);
    EXPECT_EQ(bnd_status_cur(nullptr), 0);
    EXPECT_EQ(bnd_status_pre(nullptr), 0);
  });
  EXPECT_EQ(
      out,
      "bnd_flags called with NULL boundary\nbnd_set_flags called with NULL boundary\n"
      "bnd_status_cur called with NULL boundary\nreturning 0\n"
      "bnd_status_pre called with NULL boundary\nreturning 0\n");
  // Current and previous status are separate bits, so raising the current one must not show up in
  // the previous one.
  bnd_set_flagbit(&b, BND_CUR_STATUS, 1);
  EXPECT_EQ(bnd_status_cur(&b), 1);
  EXPECT_EQ(bnd_status_pre(&b), 0);
  // The real incidences exist for a real boundary only. After this change of kind both questions
  // are refused, with null and 0 and a message apiece.
  bnd_set_kind(&b, BND_KIND_LOGICAL);
  out = CaptureMessages([&] {
    EXPECT_EQ(bnd_real_incidence(&b), nullptr);
    EXPECT_EQ(bnd_n_real_incidences(&b), 0);
  });
  EXPECT_EQ(out,
            "bnd_real_incidence called with incorrect boundary\n"
            "bnd_n_real_incidences called with incorrect boundary\n");
  // The record lies on the stack, so bnd_destroy may release what the record holds but not the
  // record itself.
  bnd_destroy(&b);
}

// set_solver_types over reduced base libraries of the test's own, each
// loaded into a compiler started afresh: the number of missing types and
// the three lines naming each one missing.
using TypeLibraryTest = slv_test::SystemTest;

// Uses the plain system fixture, not RecordsTest, whose SetUp loads the full library and would
// define the very types that have to be missing here.
TEST_F(TypeLibraryTest, SolverTypesMissingFromTheLibrary) {
  const char kVar[] = "ATOM solver_var REFINES real;\nEND solver_var;\n";
  const char kIntOfVar[] =
      "ATOM solver_int REFINES solver_var;\nEND solver_int;\n"
      "ATOM solver_binary REFINES solver_int;\nEND solver_binary;\n";
  // A variant for the library without solver_var: the integer types must refine real there, since
  // a type cannot refine one that is not defined.
  const char kIntOfReal[] =
      "ATOM solver_int REFINES real;\nEND solver_int;\n"
      "ATOM solver_binary REFINES solver_int;\nEND solver_binary;\n";
  const char kSemiOfVar[] = "ATOM solver_semi REFINES solver_var;\nEND solver_semi;\n";
  const char kSemiOfReal[] = "ATOM solver_semi REFINES real;\nEND solver_semi;\n";
  struct Case {
    const char *what;
    std::string library;
    int missing;
    const char *text;
  };
  const Case cases[] = {
      {"all four", std::string(kVar) + kIntOfVar + kSemiOfVar, 0, ""},
      {"without solver_semi", std::string(kVar) + kIntOfVar, 1,
       "ERROR:  (var) set_solver_types\n"
       "        Type solver_semi not defined.\n"
       "        MPS will not work.\n"},
      {"without solver_var", std::string(kIntOfReal) + kSemiOfReal, 1,
       "ERROR:  (var) set_solver_types\n"
       "        Type solver_var not defined.\n"
       "        Solvers will not work.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The order is strict. The fixture's objects are released while their compiler still exists,
    // then the compiler is replaced, and SetUp runs on the new one. The last SetUp of the loop is
    // matched by the TearDown that the test framework calls at the end.
    TearDown();
    Tlm_CompilerDestroy();
    ASSERT_EQ(Tlm_CompilerInit(0), 0);
    ASSERT_EQ(tlm_test::SetModelSearchPath(), 0);
    SetUp();
    // The library text is loaded together with the model and without a REQUIRE, so the solver
    // types known are just those of the case.
    Load(c.library + "MODEL m;\n    x IS_A real;\nEND m;\n");
    Instance *x = At(Simulate("m"), "x");
    // -1 cannot be a count of missing types, so a call that did not happen would be noticed.
    int missing = -1;
    std::string text = CaptureMessages([&] { missing = set_solver_types(); });
    EXPECT_EQ(missing, c.missing);
    EXPECT_EQ(text, c.text);
    // a plain real is a solver variable only when solver_var exists and it
    // refines it; it never does here
    EXPECT_EQ(instance_is_solver_var(x), 0);
  }
}

}  // namespace
