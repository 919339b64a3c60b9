// WHENs in solver systems built from model text: case values, the records
// a case refers to, the first configuration, reconfiguration after values
// change, the structure decision and the activation of chosen cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/instance_value.h"
#include "solver/slv_system.h"
#include "solver/slv_whencfg.h"
#include "system_helpers.h"

namespace {

// The setup values TRUE, 2 and 'closed' select a different situation in each WHEN: w1 matches its
// first case, w2 matches none because it wants 3 and has no OTHERWISE, and w3 matches a case that
// uses nothing. Changing n to 3 and s to 'open' moves all three.
const char kWhens[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "MODEL inner;\n"
    "    v IS_A solver_var;\n"
    "    q: v = 3 {?};\n"
    "END inner;\n"
    "MODEL sw;\n"
    "    b IS_A boolean_var;\n"
    "    n IS_A integer;\n"
    "    s IS_A symbol;\n"
    "    x, y IS_A solver_var;\n"
    "    in IS_A inner;\n"
    "    r1: x = y;\n"
    "    r2: x = 2 * y;\n"
    "    r3: x + y = 1 {?};\n"
    "    w1: WHEN (b, n)\n"
    "    CASE TRUE, 2:\n"
    "        USE r1;\n"
    "    OTHERWISE:\n"
    "        USE r2;\n"
    "    END WHEN;\n"
    "    w2: WHEN (b, n)\n"
    "    CASE ANY, 3:\n"
    "        USE in;\n"
    "    END WHEN;\n"
    "    w3: WHEN (s)\n"
    "    CASE 'open':\n"
    "        USE r3;\n"
    "    CASE 'closed':\n"
    "    END WHEN;\n"
    "METHODS\n"
    "    METHOD setup;\n"
    "        b := TRUE;\n"
    "        n := 2;\n"
    "        s := 'closed';\n"
    "    END setup;\n"
    "END sw;\n";

class WhenTest : public slv_test::SystemTest {
 public:
  void SetUp() override {
    SystemTest::SetUp();
    Load(kWhens);
    root_ = Simulate("sw", "setup");
    ASSERT_NE(root_, nullptr);
    // Build fills err_ with the messages of the build even when it succeeds, so a test can compare
    // them afterwards.
    sys_ = Build(root_, &err_);
    ASSERT_NE(sys_, nullptr) << err_;
  }
  slv_when_t *When(int k) { return slv_get_master_when_list(sys_)[k]; }
  // The two indices count differently: w is a zero-based position in the master list, while c is
  // passed to gl_fetch and starts at 1. Case(0, 2) is thus the OTHERWISE case of w1.
  slv_case_t *Case(int w, unsigned long c) {
    return static_cast<slv_case_t *>(gl_fetch(when_cases(When(w)), c));
  }
  // The lookup goes by instance, not by position, so tests don't depend on the order of the
  // relations. It relies on the list's NULL terminator to stop, and an unknown name is recorded as
  // a test failure.
  slv_rel_t *Rel(const char *name) {
    slv_rel_t **rels = slv_get_master_rel_list(sys_);
    for (int32_t i = 0; rels[i] != nullptr; ++i)
      if (rel_instance(rels[i]) == At(root_, name)) return rels[i];
    ADD_FAILURE() << name;
    return nullptr;
  }
  // Copies the first n values of a case into a vector, so that a comparison prints readable
  // contents on failure.
  std::vector<int32_t> Values(int w, unsigned long c, int n) {
    return std::vector<int32_t>(when_case_values(Case(w, c)),
                                when_case_values(Case(w, c)) + n);
  }

  Instance *root_ = nullptr;
  slv_system_t sys_ = nullptr;
  std::string err_;
};

TEST_F(WhenTest, CaseValuesAndReferences) {
  // The first line of the text comes from w2, which has no case for n = 2. That is only a message:
  // the build still succeeds.
  EXPECT_EQ(err_, "No case matched in when\nTime to build system = T\n");
  ASSERT_EQ(slv_get_num_master_whens(sys_), 3);
  EXPECT_EQ(gl_length(when_dvars(When(0))), 2u);
  // Two variables give two values, TRUE as 1 and the integer 2; the third slot, asked for on
  // purpose, is unused and reads 0. OTHERWISE is recorded as -1 in the first slot, and ANY in w2
  // as -2.
  EXPECT_EQ(Values(0, 1, 3), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(Values(0, 2, 3), (std::vector<int32_t>{-1, 0, 0}));
  EXPECT_EQ(Values(1, 1, 2), (std::vector<int32_t>{-2, 3}));
  // symbol values take the system's codes, from 1 in order of appearance
  gl_list_t symbols = slv_get_symbol_list(sys_);
  int32_t open = Values(2, 1, 1)[0], closed = Values(2, 2, 1)[0];
  EXPECT_EQ(open, dis_symbol_code("open", symbols));
  EXPECT_EQ(closed, dis_symbol_code("closed", symbols));
  EXPECT_NE(open, closed);
  // The codes are checked only to be distinct and within 1 to 2, so the test does not fix which
  // symbol was entered first. The length of 2 below shows that the lookups above added nothing.
  EXPECT_GE(open, 1);
  EXPECT_LE(open, 2);
  EXPECT_EQ(gl_length(symbols), 2u);
  // a relation reached through a model in a case
  gl_list_t rels = when_case_rels(Case(1, 1));
  // The case names the model in, not a relation, and its relation in.q ends up in the case's list.
  ASSERT_EQ(gl_length(rels), 1u);
  EXPECT_EQ(rel_instance(static_cast<slv_rel_t *>(gl_fetch(rels, 1))), At(root_, "in.q"));
  EXPECT_EQ(rel_flagbit(Rel("r1"), REL_INWHEN), REL_INWHEN);
  // r3 belongs to the 'open' case, which is not current, so this bit records membership in a WHEN
  // and not activity. The flag functions return the masked bits, hence the comparison with the
  // mask itself.
  EXPECT_EQ(rel_flagbit(Rel("r3"), REL_INWHEN), REL_INWHEN);
}

// The first configuration, then the values change and the configuration
// follows; a case of two alike cases clears 0x8, a single case sets it.
TEST_F(WhenTest, ConfigurationFollowsTheValues) {
  EXPECT_EQ(when_case_flags(Case(0, 1)), CASE_CURRENT);
  EXPECT_EQ(when_case_flags(Case(0, 2)), 0u);
  EXPECT_EQ(rel_flagbit(Rel("r1"), REL_ACTIVE), REL_ACTIVE);
  EXPECT_EQ(rel_flagbit(Rel("r2"), REL_ACTIVE), 0u);
  EXPECT_EQ(rel_flagbit(Rel("in.q"), REL_ACTIVE), 0u);
  EXPECT_EQ(rel_flagbit(Rel("r3"), REL_ACTIVE), 0u);
  EXPECT_EQ(when_flagbit(When(0), WHEN_CHANGES_STRUCTURE), 0u);
  EXPECT_EQ(when_flagbit(When(1), WHEN_CHANGES_STRUCTURE), WHEN_CHANGES_STRUCTURE);
  // One WHEN whose cases change the structure, here w2, is enough to make the whole system need
  // the consistency analysis.
  EXPECT_EQ(slv_need_consistency(sys_), 1);
  EXPECT_EQ(when_case_number(Case(0, 1)), 1);
  EXPECT_EQ(when_case_number(Case(0, 2)), 2);
  // Case numbers run on across the WHENs: w1 takes 1 and 2, w2 continues with 3, and w3 gets 4 and
  // 5. Leaf case lists use these numbers.
  EXPECT_EQ(when_case_number(Case(1, 1)), 3);

  // With b still TRUE and n now 3, w1 falls through to OTHERWISE and w2 matches ANY, 3. The new
  // symbol moves w3 to 'open'.
  SetIntegerAtomValue(At(root_, "n"), 3, 0);
  SetSymbolAtomValue(At(root_, "s"), AddSymbol("open"));
  std::string out = tlm_test::CaptureMessages([&] { whencfg_reconfigure(sys_); });
  // Each of the three WHENs now has a matching case, so the message seen during the build is
  // absent.
  EXPECT_EQ(out, "");
  EXPECT_EQ(when_case_flags(Case(0, 1)), 0u);
  EXPECT_EQ(when_case_flags(Case(0, 2)), CASE_CURRENT);
  EXPECT_EQ(rel_flagbit(Rel("r1"), REL_ACTIVE), 0u);
  EXPECT_EQ(rel_flagbit(Rel("r2"), REL_ACTIVE), REL_ACTIVE);
  EXPECT_EQ(rel_flagbit(Rel("in.q"), REL_ACTIVE), REL_ACTIVE);  // ANY matched
  EXPECT_EQ(rel_flagbit(Rel("r3"), REL_ACTIVE), REL_ACTIVE);

  // the current leaf cases, each WHEN once although both variables list it
  int32_t count = -1;
  int32_t *cases = whencfg_get_current_cases(slv_get_solvers_dvar_list(sys_), &count);
  ASSERT_NE(cases, nullptr);
  // The count leaves out entry 0, so count + 1 elements are copied. Here three cases are current:
  // 2 from w1, 3 from w2 and 4 from w3.
  std::vector<int32_t> got(cases, cases + count + 1);
  free(cases);
  EXPECT_EQ(got, (std::vector<int32_t>{0, 2, 3, 4}));
}

TEST_F(WhenTest, ReanalyzeOnlyForWhenVariables) {
  SetIntegerAtomValue(At(root_, "n"), 3, 0);
  // The value of n has already changed, but x selects no case, so the call returns 0 and leaves
  // the old configuration in place. Only the call for n returns 1 and switches r1 off.
  EXPECT_EQ(whencfg_reanalyze(sys_, At(root_, "x")), 0);
  EXPECT_EQ(rel_flagbit(Rel("r1"), REL_ACTIVE), REL_ACTIVE);
  EXPECT_EQ(whencfg_reanalyze(sys_, At(root_, "n")), 1);
  EXPECT_EQ(rel_flagbit(Rel("r1"), REL_ACTIVE), 0u);
}

// All alternatives on, then off; reconfigure gives the current one back.
TEST_F(WhenTest, AlternativesAndListedCases) {
  slv_dis_t **dvars = slv_get_solvers_dvar_list(sys_);
  // Activating all alternatives ignores the current values: r1 and r2 belong to competing cases of
  // w1 and are active together.
  whencfg_activate_all_alternatives(sys_, dvars);
  for (const char *r : {"r1", "r2", "r3", "in.q"})
    EXPECT_EQ(rel_flagbit(Rel(r), REL_ACTIVE), REL_ACTIVE) << r;
  slv_var_t **vars = slv_get_solvers_var_list(sys_);
  for (int32_t i = 0; vars[i] != nullptr; ++i)
    EXPECT_EQ(var_flagbit(vars[i], VAR_ACTIVE_IN_ALTERNATIVE), VAR_ACTIVE_IN_ALTERNATIVE);
  whencfg_deactivate_alternatives(sys_, dvars);
  // The mask combines two bits, so a result of 0 means that both are clear. The relation of the
  // current case, r1, is switched off too.
  for (const char *r : {"r1", "r2", "r3", "in.q"})
    EXPECT_EQ(rel_flagbit(Rel(r), REL_ACTIVE | REL_CURRENT_EQUATION), 0u) << r;
  // Number 2 is the OTHERWISE case of w1, so r2 becomes active although the values of b and n
  // still select r1.
  const int32_t listed[] = {2};
  whencfg_activate_cases(sys_, listed, 1, dvars);
  EXPECT_EQ(rel_flagbit(Rel("r2"), REL_ACTIVE), REL_ACTIVE);
  EXPECT_EQ(rel_flagbit(Rel("r1"), REL_ACTIVE), 0u);
  // The values never changed, so reconfiguring returns to r1. The messages are captured only to
  // keep them out of the test output and are not compared.
  std::string out = tlm_test::CaptureMessages([&] { whencfg_reconfigure(sys_); });
  EXPECT_EQ(rel_flagbit(Rel("r1"), REL_ACTIVE), REL_ACTIVE);
  EXPECT_EQ(rel_flagbit(Rel("r2"), REL_ACTIVE), 0u);
}

// A WHEN over 21 variables keeps a value for each and selects on the last.
// Discrete variables and logical relations: each record's list, position
// and flag word after the build, first configuration included.
TEST_F(WhenTest, DiscreteFlagWords) {
  // This model is loaded on top of the fixture's own, and the test builds a second system from it.
  // The members root_ and sys_ still refer to the first model and are not used here.
  Load(
      "REQUIRE \"trelmo_base.tlm\";\n"
      "MODEL dis;\n"
      "    d1_p IS_A boolean_var;\n"
      "    d2_q IS_A boolean;\n"
      "    d3_n IS_A integer;\n"
      "    d4_sc IS_A symbol_constant;\n"
      "    d4_sc :== 'a';\n"
      "    d5_bc IS_A boolean_constant;\n"
      "    d5_bc :== TRUE;\n"
      "    d6_u IS_A boolean;\n"
      "    x, y IS_A solver_var;\n"
      "    l1: d1_p == d2_q;\n"
      "    l2: d1_p != d2_q;\n"
      "    r1: x = y;\n"
      "    r2: x = 2 * y;\n"
      "    w: WHEN (d3_n, d4_sc, d5_bc)\n"
      "    CASE 1, 'a', TRUE:\n        USE r1;\n"
      "    OTHERWISE:\n        USE r2;\n    END WHEN;\n"
      "METHODS\n    METHOD setup;\n        d3_n := 1;\n        l2.included := FALSE;\n"
      "    END setup;\nEND dis;\n");
  Instance *root = Simulate("dis", "setup");
  std::string err;
  slv_system_t sys = Build(root, &err);
  ASSERT_NE(sys, nullptr) << err;
  struct Case {
    const char *name;
    bool unattached;
    int32_t pos;
    int32_t kind;
    int32_t value;
    uint32_t flags;
  };
  // Positions count within the list that the unattached column selects. The atom d6_u occurs in no
  // relation and no WHEN, so it is entry 0 of the unattached list, with an unset kind and the
  // value -1.
  const Case cases[] = {
      {"d1_p", false, 0, DIS_KIND_BOOLEAN, 1, 0xC5},
      {"d2_q", false, 1, DIS_KIND_BOOLEAN, 0, 0xD1},
      {"d3_n", false, 2, DIS_KIND_INTEGER, 1, 0x2},
      {"d4_sc", false, 3, DIS_KIND_SYMBOL, 1, 0x1A},
      {"d5_bc", false, 4, DIS_KIND_BOOLEAN, 1, 0x9A},
      {"d6_u", true, 0, DIS_KIND_UNSET, -1, 0x10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    slv_dis_t *d = (c.unattached ? slv_get_solvers_disunatt_list(sys)
                                 : slv_get_solvers_dvar_list(sys))[c.pos];
    EXPECT_EQ(dis_instance(d), At(root, c.name));
    EXPECT_EQ(dis_kind(d), c.kind);
    EXPECT_EQ(d->value, c.value);
    EXPECT_EQ(dis_flags(d), c.flags) << std::hex << dis_flags(d);
  }
  slv_logrel_t **l = slv_get_solvers_logrel_list(sys);
  // The setup excludes l2 and leaves l1 included, so the two words show how an included logical
  // relation differs from an excluded one.
  EXPECT_EQ(logrel_flags(l[0]), 0x15u);
  EXPECT_EQ(logrel_flags(l[1]), 0x10u);
  EXPECT_EQ(when_case_flags(static_cast<slv_case_t *>(
                gl_fetch(when_cases(slv_get_master_when_list(sys)[0]), 1))),
            CASE_CURRENT);
}

// The new-equation marks and the active variables follow whatever relations
// are active, here the first configuration and then the OTHERWISE case
// alone; every mark starts set, so the clearing shows too.
TEST_F(WhenTest, MarksFollowTheActiveRelations) {
  // Each relation covers one reason for a mark to be present or absent: out lies outside the WHEN,
  // e1 and e2 are equations of different cases, g is an inequality, and ex is not included.
  Load(
      "REQUIRE \"trelmo_base.tlm\";\n"
      "MODEL marks;\n"
      "    p IS_A boolean_var;\n"
      "    x, y, z, u, v IS_A solver_var;\n"
      "    out: x = 1 {?};\n"
      "    e1: y = 2 {?};\n"
      "    e2: z = 3 {?};\n"
      "    g: u <= 4 {?};\n"
      "    ex: v = 5 {?};\n"
      "    w: WHEN (p)\n    CASE TRUE:\n"
      "        USE e1;\n        USE g;\n        USE ex;\n"
      "    OTHERWISE:\n        USE e2;\n    END WHEN;\n"
      "METHODS\n    METHOD setup;\n        p := TRUE;\n        ex.included := FALSE;\n"
      "    END setup;\nEND marks;\n");
  Instance *root = Simulate("marks", "setup");
  std::string err;
  slv_system_t sys = Build(root, &err);
  ASSERT_NE(sys, nullptr) << err;
  struct Case {
    const char *what;
    std::vector<int32_t> leaves;  // activated when not empty
    std::vector<const char *> new_equations;
    std::vector<const char *> active_vars;
  };
  // In the first row only e1 gets the new-equation mark: g is no equation, ex is excluded and out
  // is in no case. Their variables u, v and x are active all the same. The rows must keep this
  // order, because the second one changes the configuration.
  const Case cases[] = {
      {"first configuration", {}, {"e1"}, {"x", "y", "u", "v"}},
      {"OTHERWISE alone", {2}, {"e2"}, {"x", "z"}},
  };
  auto listed = [](const std::vector<const char *> &names, Instance *i, Instance *r) {
    for (const char *n : names)
      if (At(r, n) == i) return true;
    return false;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // An empty list keeps what the build configured. Otherwise only the listed cases remain
    // active, so e1, g and ex are switched off and y, u and v lose their mark.
    if (!c.leaves.empty())
      whencfg_activate_cases(sys, c.leaves.data(), int32_t(c.leaves.size()),
                             slv_get_solvers_dvar_list(sys));
    slv_rel_t **rels = slv_get_solvers_rel_list(sys);
    slv_var_t **vars = slv_get_solvers_var_list(sys);
    // Setting each mark beforehand means that a marking function which only sets bits, and never
    // clears them, would fail.
    for (int32_t h = 0; rels[h] != nullptr; ++h)
      rel_set_flagbit(rels[h], REL_NEW_EQUATION, 1);
    for (int32_t i = 0; vars[i] != nullptr; ++i) var_set_flagbit(vars[i], VAR_ACTIVE, 1);
    whencfg_mark_subregion_rels(sys);
    whencfg_mark_active_vars(sys);
    // Inactive relations stay in the solver list, so the count is 5 under both configurations and
    // the loop below also checks the relations that must not be marked.
    ASSERT_EQ(slv_get_num_solvers_rels(sys), 5);
    for (int32_t h = 0; rels[h] != nullptr; ++h)
      EXPECT_EQ(rel_flagbit(rels[h], REL_NEW_EQUATION) != 0,
                listed(c.new_equations, rel_instance(rels[h]), root))
          << h;
    ASSERT_EQ(slv_get_num_solvers_vars(sys), 5);
    for (int32_t i = 0; vars[i] != nullptr; ++i)
      EXPECT_EQ(var_flagbit(vars[i], VAR_ACTIVE) != 0,
                listed(c.active_vars, var_instance(vars[i]), root))
          << i;
  }
}

// No model is shared here; each test loads and builds its own.
class WideWhenTest : public slv_test::SystemTest {};

// An unassigned integer of a WHEN defaults to 1; ANY in the second position
// matches either value of the second variable.
TEST_F(WideWhenTest, UnassignedDiscreteVariablesDefaultToOne) {
  Load(
      "REQUIRE \"trelmo_base.tlm\";\n"
      "MODEL dflt;\n    k IS_A integer;\n    b IS_A boolean_var;\n"
      "    x, y IS_A solver_var;\n    r1: x = y;\n    r2: x = 2 * y;\n"
      "    w: WHEN (k, b)\n    CASE 1, ANY:\n        USE r1;\n"
      "    OTHERWISE:\n        USE r2;\n    END WHEN;\nEND dflt;\n");
  Instance *root = Simulate("dflt");
  // k must have no value before the build, or the 1 expected later could come from somewhere other
  // than the defaulting.
  ASSERT_EQ(AtomAssigned(At(root, "k")), 0);
  std::string err;
  slv_system_t sys = Build(root, &err);
  ASSERT_NE(sys, nullptr) << err;
  slv_default_unassigned_dvars(sys);
  EXPECT_EQ(GetIntegerAtomValue(At(root, "k")), 1);
  slv_when_t *w = slv_get_master_when_list(sys)[0];
  auto *first = static_cast<slv_case_t *>(gl_fetch(when_cases(w), 1));
  EXPECT_EQ(when_case_values(first)[1], WHEN_CASE_ANY);
  // With k at 1, both values of b have to select the first case. If ANY were compared like an
  // ordinary value, at least one of the two rounds would end in OTHERWISE.
  for (int b : {1, 0}) {
    SetBooleanAtomValue(At(root, "b"), b, 0);
    whencfg_reconfigure(sys);
    EXPECT_EQ(when_case_flags(first), CASE_CURRENT) << b;
  }
}

TEST_F(WideWhenTest, WhenOverTwentyOneVariables) {
  // The loop writes the variable list "b[1], b[2], ..." and a matching value list of twenty TRUE
  // and one FALSE, so the first case can be told from its neighbours only by the last position.
  std::string vars, values;
  for (int k = 1; k <= 21; ++k) {
    vars += (k > 1 ? ", b[" : "b[") + std::to_string(k) + "]";
    values += k < 21 ? "TRUE, " : "FALSE";
  }
  Load(
      "REQUIRE \"trelmo_base.tlm\";\n"
      "MODEL wide;\n    b[1..21] IS_A boolean_var;\n    x, y IS_A solver_var;\n"
      "    r1: x = y;\n    r2: x = 2 * y;\n"
      "    w: WHEN (" +
      vars + ")\n    CASE " + values +
      ":\n        USE r1;\n    OTHERWISE:\n        USE r2;\n    END WHEN;\n"
      "METHODS\n    METHOD setup;\n        b[21] := FALSE;\n    END setup;\nEND wide;\n");
  Instance *root = Simulate("wide", "setup");
  std::string err;
  slv_system_t sys = Build(root, &err);
  ASSERT_NE(sys, nullptr) << err;
  slv_when_t *w = slv_get_master_when_list(sys)[0];
  auto *first = static_cast<slv_case_t *>(gl_fetch(when_cases(w), 1));
  ASSERT_EQ(when_case_value_count(first), 21);
  // The values are zero-based while the model counts from 1: entry 19 belongs to b[20] and is
  // TRUE, entry 20 belongs to b[21] and is FALSE.
  EXPECT_EQ(when_case_values(first)[19], 1);
  EXPECT_EQ(when_case_values(first)[20], 0);
  EXPECT_EQ(when_case_flags(first), CASE_CURRENT);
  // two cases over the same variables are alike: no consistency analysis
  EXPECT_EQ(when_flagbit(w, WHEN_CHANGES_STRUCTURE), 0u);
  EXPECT_EQ(slv_need_consistency(sys), 0);
  // Only b[21] changes, from FALSE to TRUE. The other twenty still agree with the first case, so
  // the switch to OTHERWISE proves that the last variable takes part in the matching.
  SetBooleanAtomValue(InstanceChild(At(root, "b"), 21), 1, 0);
  whencfg_reconfigure(sys);
  EXPECT_EQ(when_case_flags(first), 0u);
  EXPECT_EQ(when_case_flags(static_cast<slv_case_t *>(gl_fetch(when_cases(w), 2))),
            CASE_CURRENT);
}

}  // namespace
