// Degrees of freedom and consistency analysis on systems built from model
// text: the status table, eligible variables, structural singularities,
// the working record's check, and the conditional analyses over WHEN
// alternatives with everything they change put back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "solver/slv_dof.h"
#include "solver/slv_system.h"
#include "structure_helpers.h"

namespace {

using Names = std::vector<std::string>;

const char kModels[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "MODEL square;\n"
    "    x, y IS_A solver_var;\n"
    "    r1: x + y = 3;\n"
    "    r2: x - y = 1;\n"
    "END square;\n"
    "MODEL under;\n"
    "    x, y, z IS_A solver_var;\n"
    "    r1: x + y = 1;\n"
    "    r2: z = 2;\n"
    "END under;\n"
    "MODEL over;\n"
    "    x, y IS_A solver_var;\n"
    "    r1: x + y = 1;\n"
    "    r2: x - y = 2;\n"
    "    r3: x + 2 * y = 3;\n"
    "END over;\n"
    // r1 and r2 hold only a (r1 also the fixed f): one of them is left
    // without a column.
    "MODEL dependent;\n"
    "    a, b, c, f IS_A solver_var;\n"
    "    r1: a + f = 1;\n"
    "    r2: 2 * a = 3;\n"
    "    r3: b + c = a;\n"
    "METHODS\n"
    "    METHOD setup;\n"
    "        f.fixed := TRUE;\n"
    "    END setup;\n"
    "END dependent;\n"
    "MODEL same_structure;\n"
    "    b IS_A boolean_var;\n"
    "    x, y IS_A solver_var;\n"
    "    c1: x + y = 3;\n"
    "    r1: y = 2 * x;\n"
    "    r2: y = 3 * x;\n"
    "    w: WHEN (b)\n"
    "    CASE TRUE:\n"
    "        USE r1;\n"
    "    OTHERWISE:\n"
    "        USE r2;\n"
    "    END WHEN;\n"
    "END same_structure;\n"
    // Both alternatives leave one degree of freedom; z is determined when
    // b is FALSE, so only x and y are eligible in both, and fixing x (the
    // first free one) makes both square. a is fixed throughout.
    "MODEL alternatives;\n"
    "    b IS_A boolean_var;\n"
    "    a, x, y, z IS_A solver_var;\n"
    "    c1: x + y + z = a;\n"
    "    r1: z = 2 * y;\n"
    "    r2: z = 1;\n"
    "    w: WHEN (b)\n"
    "    CASE TRUE:\n"
    "        USE r1;\n"
    "    OTHERWISE:\n"
    "        USE r2;\n"
    "    END WHEN;\n"
    "METHODS\n"
    "    METHOD setup;\n"
    "        a.fixed := TRUE;\n"
    "        b := FALSE;\n"
    "        b := TRUE;\n"
    "    END setup;\n"
    "END alternatives;\n"
    // The same alternatives chosen by an integer: the boolean list is
    // empty although the cases differ in structure.
    "MODEL int_switch;\n"
    "    n IS_A integer;\n"
    "    x, y, z IS_A solver_var;\n"
    "    c1: x + y + z = 6;\n"
    "    r1: z = 2 * y;\n"
    "    r2: z = 1;\n"
    "    w: WHEN (n)\n"
    "    CASE 1:\n"
    "        USE r1;\n"
    "    OTHERWISE:\n"
    "        USE r2;\n"
    "    END WHEN;\n"
    "METHODS\n"
    "    METHOD setup;\n"
    "        n := 1;\n"
    "    END setup;\n"
    "END int_switch;\n";

class DofTest : public slv_test::StructureTest {
 public:
  // The names of the records of an index array ended by -1 (which the test
  // frees) in a list of records: solver variables or relations by solver
  // index, master variables by master position.
  template <typename Rec>
  static Names NamesOf(slv_system_t sys, Rec **records, int32_t *list) {
    Names out;
    for (int32_t k = 0; list != nullptr && list[k] != -1; ++k)
      out.push_back(Name(sys, records[list[k]]));
    free(list);
    return out;
  }
  static Names VarsOf(slv_system_t sys, int32_t *list) {
    return NamesOf(sys, slv_get_solvers_var_list(sys), list);
  }
  static Names RelsOf(slv_system_t sys, int32_t *list) {
    return NamesOf(sys, slv_get_solvers_rel_list(sys), list);
  }
  static Names MasterVarsOf(slv_system_t sys, int32_t *list) {
    return NamesOf(sys, slv_get_master_var_list(sys), list);
  }
  // Everything the conditional analyses may change and must put back.
  struct State {
    std::vector<uint32_t> var_flags, rel_flags, dis_flags;
    std::vector<int32_t> values, previous;
    bool operator==(const State &) const = default;
  };
  static State Snapshot(slv_system_t sys) {
    State s;
    slv_var_t **vars = slv_get_master_var_list(sys);
    for (int32_t i = 0; vars[i] != nullptr; ++i)
      s.var_flags.push_back(var_flags(vars[i]));
    slv_rel_t **rels = slv_get_master_rel_list(sys);
    for (int32_t i = 0; rels[i] != nullptr; ++i)
      s.rel_flags.push_back(rel_flags(rels[i]));
    slv_dis_t **dvars = slv_get_master_dvar_list(sys);
    for (int32_t i = 0; dvars[i] != nullptr; ++i) {
      s.dis_flags.push_back(dis_flags(dvars[i]));
      s.values.push_back(dis_value(dvars[i]));
      s.previous.push_back(dis_previous_value(dvars[i]));
    }
    return s;
  }
};

TEST_F(DofTest, StatusTable) {
  struct Case {
    const char *type;
    const char *method;
    int32_t status, dof;
  } cases[] = {
      {"square", nullptr, 2, 0},
      {"under", nullptr, 1, 1},
      {"over", nullptr, 4, 0},
      {"dependent", "setup", 3, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    slv_system_t sys = Make(kModels, c.type, c.method);
    ASSERT_NE(sys, nullptr);
    int32_t status = -1;
    int32_t dof = -1;
    int result = -1;
    EXPECT_EQ(Err([&] { result = slvDOF_status(sys, &status, &dof); }), "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(dof, c.dof);
  }
  int32_t status = -1;
  int32_t dof = -1;
  int result = -1;
  EXPECT_EQ(Err([&] { result = slvDOF_status(nullptr, &status, &dof); }),
            "slvDOF_status called with NULL.\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(status, 5);
}

TEST_F(DofTest, EligibleVariables) {
  slv_system_t sys = Make(kModels, "under");
  ASSERT_NE(sys, nullptr);
  int32_t *list = nullptr;
  EXPECT_EQ(slvDOF_eligible(sys, &list), 1);
  EXPECT_EQ(VarsOf(sys, list), (Names{"x", "y"}));
  EXPECT_EQ(Err([] { EXPECT_EQ(slvDOF_eligible(nullptr, nullptr), 0); }),
            "slvDOF_eligible called with NULL.\n");
}

TEST_F(DofTest, StructuralSingularity) {
  int32_t *rels = nullptr;
  int32_t *vars = nullptr;
  int32_t *fixed = nullptr;
  slv_system_t square = Make(kModels, "square");
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(slvDOF_structsing(square, -1, &rels, &vars, &fixed), 0);
  EXPECT_EQ(rels, nullptr);
  EXPECT_EQ(vars, nullptr);
  EXPECT_EQ(fixed, nullptr);

  slv_system_t sys = Make(kModels, "dependent", "setup");
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(slvDOF_structsing(sys, -1, &rels, &vars, &fixed), 1);
  EXPECT_EQ(RelsOf(sys, rels), (Names{"r1", "r2"}));
  EXPECT_EQ(VarsOf(sys, vars), (Names{"a"}));
  EXPECT_EQ(VarsOf(sys, fixed), (Names{"f"}));
  // r3 takes b or c in the assignment: no singularity starts there
  EXPECT_EQ(slvDOF_structsing(sys, rel_sindex(Rel(sys, "r3")), &rels, &vars, &fixed), 1);
  for (int32_t *list : {rels, vars, fixed}) {
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], -1);
    free(list);
  }
  EXPECT_EQ(
      Err([&] { EXPECT_EQ(slvDOF_structsing(sys, -1, nullptr, &vars, &fixed), 0); }),
      "slvDOF_structsing called with NULL.\n");
}

TEST_F(DofTest, WorkingRecordCheck) {
  slvDOF_system_t destroyed = {};
  destroyed.integrity = SLVDOF_DESTROYED;
  slvDOF_system_t garbage = {};
  garbage.integrity = 12345;
  slvDOF_system_t *live = slvDOF_create();
  ASSERT_NE(live, nullptr);
  struct Case {
    const slvDOF_system_t *rec;
    int code;
    const char *text;
  } cases[] = {
      {nullptr, 1, "ERROR:  (slvDOF) check_system\n        NULL system handle.\n"},
      {&destroyed, 2,
       "ERROR:  (slvDOF) check_system\n        System was recently destroyed.\n"},
      {&garbage, 3,
       "ERROR:  (slvDOF) check_system\n        System reused or never allocated.\n"},
      {live, 0, ""},
  };
  for (const Case &c : cases) {
    int code = -1;
    EXPECT_EQ(Err([&] { code = slvDOF_check_system(c.rec); }), c.text);
    EXPECT_EQ(code, c.code);
  }
  // destruction leaves a failing record alone
  EXPECT_EQ(Err([&] { slvDOF_destroy(&garbage); }),
            "ERROR:  (slvDOF) check_system\n        System reused or never allocated.\n");
  slvDOF_destroy(live);
}

TEST_F(DofTest, AlternativesOfOneStructureNeedNoAnalysis) {
  slv_system_t sys = Make(kModels, "same_structure");
  ASSERT_NE(sys, nullptr);
  ASSERT_EQ(slv_need_consistency(sys), 0);
  int32_t untouched = 0;
  int32_t *list = &untouched;
  int result = -1;
  EXPECT_EQ(Err([&] { result = get_globally_consistent_eligible(sys, &list); }),
            "Global analysis is not required\n"
            "All the alternatives have the same structure \n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(list, &untouched);
  EXPECT_EQ(Err([&] { result = consistency_analysis(sys, &list); }),
            "Consistency analysis is not required\n"
            "All the alternatives have the same structure \n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(list, &untouched);
}

TEST_F(DofTest, ConsistencyAnalysisFixesTheSharedVariable) {
  slv_system_t sys = Make(kModels, "alternatives", "setup");
  ASSERT_NE(sys, nullptr);
  ASSERT_EQ(slv_need_consistency(sys), 1);
  State before = Snapshot(sys);
  int32_t *list = nullptr;
  int result = -1;
  EXPECT_EQ(Err([&] { result = consistency_analysis(sys, &list); }), "");
  EXPECT_EQ(result, 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], var_mindex(Var(sys, "x")));
  EXPECT_EQ(MasterVarsOf(sys, list), (Names{"x"}));
  EXPECT_EQ(var_fixed(Var(sys, "x")), 0);
  EXPECT_EQ(Snapshot(sys), before);
}

TEST_F(DofTest, GloballyEligibleVariables) {
  slv_system_t sys = Make(kModels, "alternatives", "setup");
  ASSERT_NE(sys, nullptr);
  State before = Snapshot(sys);
  int32_t *list = nullptr;
  int result = -1;
  EXPECT_EQ(Err([&] { result = get_globally_consistent_eligible(sys, &list); }), "");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(MasterVarsOf(sys, list), (Names{"x", "y"}));
  // the eligible-in-all mark stays; nothing else changed
  State after = Snapshot(sys);
  for (uint32_t &f : after.var_flags) f &= ~VAR_CONSISTENCY_MARK1;
  EXPECT_EQ(after, before);
}

// A WHEN on an integer whose cases differ: no boolean to search over, so
// both operations refuse, and nothing is changed.
TEST_F(DofTest, EmptyBooleanListIsRefused) {
  slv_system_t sys = Make(kModels, "int_switch", "setup");
  ASSERT_NE(sys, nullptr);
  ASSERT_EQ(slv_need_consistency(sys), 1);
  State before = Snapshot(sys);
  int32_t *list = nullptr;
  int result = -1;
  EXPECT_EQ(Err([&] { result = get_globally_consistent_eligible(sys, &list); }),
            "ERROR:  get_globally_consistent_eligible \n"
            "        List of boolean vars could not be found\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(Snapshot(sys), before);
  EXPECT_EQ(Err([&] { result = consistency_analysis(sys, &list); }),
            "ERROR:  consistency_analysis\n"
            "        List of boolean vars could not be found\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(Snapshot(sys), before);
}

TEST_F(DofTest, ConditionalRefusalsOfNull) {
  int32_t *list = nullptr;
  EXPECT_EQ(Err([&] { EXPECT_EQ(get_globally_consistent_eligible(nullptr, &list), 0); }),
            " get_globally_consistent_eligible called with NULL.\n");
  EXPECT_EQ(Err([&] { EXPECT_EQ(consistency_analysis(nullptr, &list), 0); }),
            "consistency_analysis called with NULL.\n");
}

}  // namespace
