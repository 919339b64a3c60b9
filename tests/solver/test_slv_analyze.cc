// Building solver systems from model text: the lists, records, flag words
// and incidences the analysis makes, the outcomes of trees it cannot use
// with their exact texts, interface pointers restored on every path, and
// the allocation seam.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "solver/slv_analyze.h"
#include "solver/slv_analyze_internal.h"
#include "solver/slv_system.h"
#include "system_helpers.h"

namespace {

using slv_test::Expected;

// One model covers the cases the flag test needs. u is used by no relation, and w appears in e2
// but is a bare real instead of a solver_var. The setup method then changes single attributes, so
// that otherwise similar records differ in a traceable way, for example by fixing y but not x, or
// by excluding e3 and o2.
const char kFlags[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "ATOM bare_real REFINES real DEFAULT 2.0;\n"
    "END bare_real;\n"
    "MODEL flags_fixture;\n"
    "    x, y, z, u IS_A solver_var;\n"
    "    w IS_A bare_real;\n"
    "    e1: x + y = z;\n"
    "    e2: x >= w;\n"
    "    e3: x = y;\n"
    "    o1: MAXIMIZE x;\n"
    "    o2: MINIMIZE y;\n"
    "METHODS\n"
    "    METHOD setup;\n"
    "        y.fixed := TRUE;\n"
    "        z.basis := TRUE;\n"
    "        e3.included := FALSE;\n"
    "        o2.included := FALSE;\n"
    "    END setup;\n"
    "END flags_fixture;\n";

class AnalyzeTest : public slv_test::SystemTest {};

// The list comes in as void pointers so that one helper serves both variable and relation lists;
// the callback casts each record back. The caller must pass an n no larger than the list, since
// nothing here looks for its end.
std::vector<std::string> Names(slv_system_t sys, void **list, int32_t n,
                               char *(*name)(slv_system_t, const void *)) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < n; ++i) {
    char *s = name(sys, list[i]);
    // The string is copied into the vector before its buffer is freed. The name functions hand
    // over a heap string that the caller has to release.
    out.push_back(s);
    free(s);
  }
  return out;
}

// Adapters that give the typed name functions the single signature Names expects. Pairing one with
// a list of the other record type would compile, because the casts hide the mismatch.
char *VarName(slv_system_t s, const void *r) {
  return var_name_string(s, static_cast<const slv_var_t *>(r));
}
char *RelName(slv_system_t s, const void *r) {
  return rel_name_string(s, static_cast<const slv_rel_t *>(r));
}

// Each record's list, position and flag word after the build.
TEST_F(AnalyzeTest, FlagWordsOfVariablesAndRelations) {
  Load(kFlags);
  Instance *root = Simulate("flags_fixture", "setup");
  ASSERT_NE(root, nullptr);
  std::string err, warn;
  slv_system_t sys = Build(root, &err, &warn);
  ASSERT_NE(sys, nullptr) << err;
  // A successful build also writes to the error stream, so success has to be judged by the
  // returned system and not by an empty err.
  EXPECT_EQ(err, "Time to build system = T\n");
  EXPECT_EQ(warn, "");
  struct Case {
    const char *list;
    int32_t pos;
    const char *name;
    uint32_t flags;
  };
  // Reading pairs of rows shows what a bit depends on. x and y differ by 0x2000, and setup's only
  // change to either of them is y.fixed. e1 and e2 differ by 0x80, and one is an equality while
  // the other is an inequality. The excluded objective o2 has an entirely empty word but still
  // keeps its place in the list.
  const Case cases[] = {
      {"vars", 0, "x", 0x6000A},       {"vars", 1, "y", 0x6200A},
      {"vars", 2, "z", 0x2000A},       {"unattached", 0, "u", 0x20008},
      {"unattached", 1, "w", 0x22002}, {"rels", 0, "e1", 0xD88},
      {"rels", 1, "e2", 0xD08},        {"rels", 2, "e3", 0xC80},
      {"objs", 0, "o1", 0x518},        {"objs", 1, "o2", 0x0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string list = c.list;
    uint32_t flags = 0;
    char *name = nullptr;
    if (list == "vars" || list == "unattached") {
      slv_var_t **l = list == "vars" ? slv_get_solvers_var_list(sys)
                                     : slv_get_solvers_unattached_list(sys);
      // Positions start again at 0 in each list: u has index 0 among the unattached just as x has
      // among the variables. An index therefore identifies a record only together with its list.
      EXPECT_EQ(var_sindex(l[c.pos]), c.pos);
      EXPECT_EQ(var_mindex(l[c.pos]), c.pos);
      flags = var_flags(l[c.pos]);
      name = var_name_string(sys, l[c.pos]);
    } else {
      slv_rel_t **l =
          list == "rels" ? slv_get_solvers_rel_list(sys) : slv_get_solvers_obj_list(sys);
      // Objectives are numbered apart from the relations, so o1 and e1 both expect index 0.
      EXPECT_EQ(rel_sindex(l[c.pos]), c.pos);
      EXPECT_EQ(rel_model(l[c.pos]), 0);
      flags = rel_flags(l[c.pos]);
      name = rel_name_string(sys, l[c.pos]);
    }
    EXPECT_STREQ(name, c.name);
    free(name);
    EXPECT_EQ(flags, c.flags) << std::hex << flags;
  }
  // The five reals split into 3 and 2. w counts as unattached although e2 uses it, because it is
  // not a solver_var.
  EXPECT_EQ(slv_get_num_solvers_vars(sys), 3);
  EXPECT_EQ(slv_get_num_solvers_unattached(sys), 2);
  EXPECT_EQ(slv_get_num_solvers_rels(sys), 3);
  EXPECT_EQ(slv_get_num_master_objs(sys), 2);
  EXPECT_EQ(slv_get_num_models(sys), 1);
  EXPECT_EQ(slv_get_obj_relation(sys), slv_get_solvers_obj_list(sys)[0]);
  // The slot after the three variables holds null, so the list can also be walked without its
  // count.
  EXPECT_EQ(slv_get_solvers_var_list(sys)[3], nullptr);

  // relation incidences in the relation's variable order
  slv_rel_t *e1 = slv_get_solvers_rel_list(sys)[0];
  ASSERT_EQ(rel_n_incidences(e1), 3);
  EXPECT_EQ(Names(sys, reinterpret_cast<void **>(rel_incidences(e1)), 3, VarName),
            (std::vector<std::string>{"x", "y", "z"}));
  slv_rel_t *e2 = slv_get_solvers_rel_list(sys)[1];
  // w is among e2's incidences although it is missing from the solver's variable list. Code that
  // follows incidences must not assume that each variable it reaches is on that list.
  EXPECT_EQ(Names(sys, reinterpret_cast<void **>(rel_incidences(e2)), 2, VarName),
            (std::vector<std::string>{"x", "w"}));
  // a variable's relations, objectives included
  slv_var_t *x = slv_get_solvers_var_list(sys)[0];
  // e3 is listed even though setup excluded it, and o1 even though it is not in the relation list.
  // Excluding a relation changes its flags, not the incidences.
  EXPECT_EQ(Names(sys, reinterpret_cast<void **>(var_incidences(x)), var_n_incidences(x),
                  RelName),
            (std::vector<std::string>{"e1", "e2", "e3", "o1"}));
}

TEST_F(AnalyzeTest, TwoBuildsGiveTheSameRecordsInTheSameOrder) {
  Load(kFlags);
  Instance *root = Simulate("flags_fixture", "setup");
  slv_system_t a = Build(root);
  slv_system_t b = Build(root);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The two builds must directly follow each other here, since another build in between would take
  // a number too.
  EXPECT_EQ(slv_system_id(b), slv_system_id(a) + 1);
  for (int32_t i = 0; i < 3; ++i) {
    // Both systems are built from the same root, so equal instances at equal positions show that
    // the order is repeatable.
    EXPECT_EQ(var_instance(slv_get_master_var_list(a)[i]),
              var_instance(slv_get_master_var_list(b)[i]));
    EXPECT_EQ(rel_instance(slv_get_master_rel_list(a)[i]),
              rel_instance(slv_get_master_rel_list(b)[i]));
  }
}

// A tree with nothing to solve, missing types, reals that are no solver
// variables: the texts in order, and no system.
TEST_F(AnalyzeTest, TreesWithNothingToSolve) {
  Load(
      "REQUIRE \"trelmo_base.tlm\";\n"
      "ATOM bare_real REFINES real DEFAULT 2.0;\n"
      "END bare_real;\n"
      "MODEL lonely;\n"
      "    u IS_A solver_var;\n"
      "END lonely;\n"
      "MODEL plain;\n"
      "    a, b IS_A bare_real;\n"
      "    e: a = b;\n"
      "END plain;\n");
  std::string err, warn;
  // lonely has a solver_var but no relation, while plain has a relation but no solver_var, so each
  // is refused for a different reason.
  EXPECT_EQ(Build(Simulate("lonely"), &err, &warn), nullptr);
  EXPECT_EQ(err, Expected("nothing_to_solve.expected"));
  EXPECT_EQ(Build(Simulate("plain"), &err, &warn), nullptr);
  EXPECT_EQ(err, Expected("no_solver_variables.expected"));
}

TEST_F(AnalyzeTest, MissingTypesRefuseTheBuild) {
  // The base library is deliberately not required. Only the three types written out here exist,
  // which leaves the others that the analysis looks for undefined.
  Load(
      "ATOM solver_var REFINES real;\nEND solver_var;\n"
      "ATOM solver_int REFINES solver_var;\nEND solver_int;\n"
      "ATOM solver_binary REFINES solver_int;\nEND solver_binary;\n"
      "MODEL m;\n    x IS_A solver_var;\nEND m;\n");
  std::string err;
  EXPECT_EQ(Build(Simulate("m"), &err), nullptr);
  EXPECT_EQ(err, Expected("missing_types.expected"));
}

// A library without solver_var: every solver type is missing.
TEST_F(AnalyzeTest, LibraryWithoutSolverVar) {
  Load(
      "ATOM boolean_var REFINES boolean;\nEND boolean_var;\n"
      "MODEL m;\n    x IS_A real;\nEND m;\n");
  std::string err;
  EXPECT_EQ(Build(Simulate("m"), &err), nullptr);
  EXPECT_EQ(err, Expected("library_without_solver_var.expected"));
}

// A failed build uses up a serial number too.
TEST_F(AnalyzeTest, SerialNumbersRunOverAFailedBuild) {
  Load(kFlags);
  // This load adds to the types already there: flags_fixture is still simulated afterwards.
  Load("MODEL empty;\nEND empty;\n");
  slv_system_t a = Build(Simulate("flags_fixture", "setup"));
  EXPECT_EQ(Build(Simulate("empty")), nullptr);
  slv_system_t c = Build(Simulate("flags_fixture", "setup"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(c, nullptr);
  // If a has number n, the refused build takes n + 1 and c gets n + 2.
  EXPECT_EQ(slv_system_id(c), slv_system_id(a) + 2);
}

// An included relation whose variables are all fixed is reported on the
// warning stream, and the build goes on.
TEST_F(AnalyzeTest, AllFixedRelationIsWarnedAbout) {
  // Once fix has run, neither e nor f has a free variable left, so both meet the condition for the
  // warning.
  Load(
      "REQUIRE \"trelmo_base.tlm\";\n"
      "MODEL m;\n    x, y IS_A solver_var;\n    e: x = y;\n    f: x + y = 1 {?};\n"
      "METHODS\n    METHOD fix;\n        x.fixed := TRUE;\n        y.fixed := TRUE;\n"
      "    END fix;\nEND m;\n");
  std::string err, warn;
  EXPECT_NE(Build(Simulate("m", "fix"), &err, &warn), nullptr) << err;
  // each name without a newline after it
  EXPECT_EQ(warn, Expected("all_fixed.expected"));
}

// A logical problem without real relations is built (no relation
// incidences at all).
TEST_F(AnalyzeTest, PurelyLogicalProblemIsBuilt) {
  Load(
      "REQUIRE \"trelmo_base.tlm\";\n"
      "MODEL m;\n    p, q IS_A boolean_var;\n    l: p == q;\nEND m;\n");
  std::string err;
  slv_system_t sys = Build(Simulate("m"), &err);
  ASSERT_NE(sys, nullptr) << err;
  EXPECT_EQ(slv_get_num_solvers_logrels(sys), 1);
  EXPECT_EQ(slv_get_num_solvers_dvars(sys), 2);
  slv_logrel_t *l = slv_get_solvers_logrel_list(sys)[0];
  // The whole word is compared, so an unexpected extra bit fails the test as surely as a missing
  // one.
  EXPECT_EQ(logrel_flags(l), LOGREL_ACTIVE | LOGREL_INCLUDED | LOGREL_EQUALITY);
  ASSERT_EQ(logrel_n_incidences(l), 2);
  slv_dis_t *p = logrel_incidences(l)[0];
  EXPECT_EQ(dis_flags(p), DIS_INCIDENT | DIS_BVAR | DIS_BOOLEAN | DIS_ACTIVE);
  // No method runs and the model assigns nothing, so 1 is the value p starts with.
  EXPECT_EQ(dis_value(p), 1);
}

// m can be built and plain cannot, for want of a solver_var. Both name their relation e, which
// lets one loop address the same parts in either model.
const char kSentinels[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "ATOM bare_real REFINES real DEFAULT 2.0;\n"
    "END bare_real;\n"
    "MODEL m;\n    x, y IS_A solver_var;\n    e: x = y;\n    o: MINIMIZE x;\nEND m;\n"
    "MODEL plain;\n    a, b IS_A bare_real;\n    e: a = b;\nEND plain;\n";

// Sentinels set on a few instances are back after a successful build and
// after a failed one.
TEST_F(AnalyzeTest, InterfacePointersAreRestored) {
  Load(kSentinels);
  // Three separate addresses, so that pointers restored to the wrong instance are noticed as well
  // as lost ones.
  int marks[3];
  for (const char *type : {"m", "plain"}) {
    SCOPED_TRACE(type);
    Instance *root = Simulate(type);
    Instance *some[] = {root, At(root, "e"),
                        At(root, std::string(type) == "m" ? "x" : "a")};
    for (int k = 0; k < 3; ++k) SetInterfacePtr(some[k], &marks[k]);
    std::string err;
    // The result is ignored on purpose: it is a system for m and null for plain, and the pointers
    // must come back either way.
    Build(root, &err);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(GetInterfacePtr(some[k]), &marks[k]);
    // The marks are cleared first so that the next loop can expect null on every child. That also
    // covers children that never had a mark, such as y or b, where a leftover pointer of the
    // analysis would show.
    for (int k = 0; k < 3; ++k) SetInterfacePtr(some[k], nullptr);
    for (unsigned long k = 1; k <= NumberChildren(root); ++k)
      EXPECT_EQ(GetInterfacePtr(InstanceChild(root, k)), nullptr);
  }
}

// Failing each allocation of a build in turn: no system, one of the
// analysis' memory texts, pointers restored, nothing leaked.
TEST_F(AnalyzeTest, EveryFailedAllocationIsCleanedUp) {
  Load(kSentinels);
  Instance *root = Simulate("m");
  // The interface pointer buffer outlives a build. Releasing it makes the counted build allocate
  // it again, as each failing build below must.
  analyze_release_ipbuf();
  g_analyze_alloc_count = 0;
  ASSERT_NE(Build(root), nullptr);
  unsigned long total = g_analyze_alloc_count;
  // Guards the loop below: if the seam stopped counting, the loop would run few or no times and
  // still pass.
  ASSERT_GT(total, 5u);
  int mark = 0;
  for (unsigned long k = 1; k <= total; ++k) {
    SCOPED_TRACE(k);
    analyze_release_ipbuf();
    SetInterfacePtr(At(root, "x"), &mark);
    g_analyze_alloc_count = 0;
    // Allocations are counted from 1, and 0 switches the failure off. It is switched off right
    // after the build so that the checks that follow run normally.
    g_analyze_fail_alloc = k;
    std::string err;
    slv_system_t sys = Build(root, &err);
    g_analyze_fail_alloc = 0;
    EXPECT_EQ(sys, nullptr);
    EXPECT_EQ(GetInterfacePtr(At(root, "x")), &mark);
    // A failure of the very first allocation is exempt from the text check; from the second on,
    // one of the two endings must appear.
    bool known = k == 1 ||
                 err.find("Insufficient master memory.\n") != std::string::npos ||
                 err.find("Insufficient solver memory.\n") != std::string::npos;
    EXPECT_TRUE(known) << err;
    // The second allocation is the pointer buffer, which holds only because the buffer was
    // released before this build.
    if (k == 2) {
      EXPECT_NE(err.find("ERROR:(resize_ipbuf 1st call) Insufficient memory.\n"
                         "Error: (analyze_make_master) Insufficient memory.\n"),
                std::string::npos)
          << err;
    }
  }
  // mark is a local variable, so the instance must not keep its address after the test returns.
  SetInterfacePtr(At(root, "x"), nullptr);
}

// Chain(3) declares x[1..3] and y and creates e[1] to e[3], giving n relations over n + 1
// variables. The size is part of the model's name, so two sizes can be loaded side by side.
std::string Chain(int n) {
  return "REQUIRE \"trelmo_base.tlm\";\n"
         "MODEL chain" +
         std::to_string(n) +
         ";\n"
         "    x[1.." +
         std::to_string(n) +
         "] IS_A solver_var;\n"
         "    y IS_A solver_var;\n"
         "    FOR i IN [1.." +
         std::to_string(n) +
         "] CREATE\n"
         "        e[i]: x[i] = y;\n"
         "    END FOR;\n"
         "END chain" +
         std::to_string(n) + ";\n";
}

// The number of allocations does not grow with the model.
TEST_F(AnalyzeTest, AllocationsDoNotGrowWithTheModel) {
  std::vector<unsigned long> counts;
  for (int n : {10, 10000}) {
    Load(Chain(n));
    Instance *root = Simulate(("chain" + std::to_string(n)).c_str());
    // Both sizes have to start without the buffer, or the second build could reuse the first one's
    // and the counts would not be comparable.
    analyze_release_ipbuf();
    g_analyze_alloc_count = 0;
    slv_system_t sys = Build(root);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(slv_get_num_solvers_rels(sys), n);
    // an array of relations gets its model's number, in element order
    slv_rel_t **rels = slv_get_solvers_rel_list(sys);
    EXPECT_EQ(rel_model(rels[0]), 0);
    // List positions start at 0 and children at 1: for n = 10, rels[9] is child 10 of e.
    EXPECT_EQ(rel_instance(rels[n - 1]), InstanceChild(At(root, "e"), n));
    counts.push_back(g_analyze_alloc_count);
  }
  // A single allocation per relation would already make the second count larger by 9990.
  EXPECT_EQ(counts[0], counts[1]);
}

// Built from a part: the part's variable lists only the part's relations;
// a variable only the parent's relations use is unattached.
TEST_F(AnalyzeTest, PartOfALargerModel) {
  // s reaches a and t reaches d from outside the part, while r is the only relation inside it.
  Load(
      "REQUIRE \"trelmo_base.tlm\";\n"
      "MODEL part;\n    a, b, d IS_A solver_var;\n    r: a = b;\nEND part;\n"
      "MODEL whole;\n    p IS_A part;\n    c IS_A solver_var;\n    s: p.a = c;\n"
      "    t: p.d = c;\nEND whole;\n");
  Instance *root = Simulate("whole");
  Instance *part = At(root, "p");
  std::string err;
  slv_system_t sys = Build(part, &err);
  ASSERT_NE(sys, nullptr) << err;
  EXPECT_EQ(slv_get_num_solvers_rels(sys), 1);
  slv_var_t *a = slv_get_solvers_var_list(sys)[0];
  // a is also used by s, but s belongs to the parent and must not leak into a system built from
  // the part.
  EXPECT_EQ(Names(sys, reinterpret_cast<void **>(var_incidences(a)), var_n_incidences(a),
                  RelName),
            (std::vector<std::string>{"r"}));
  EXPECT_EQ(slv_get_num_solvers_vars(sys), 2);
  ASSERT_EQ(slv_get_num_solvers_unattached(sys), 1);
  char *d = var_name_string(sys, slv_get_solvers_unattached_list(sys)[0]);
  EXPECT_STREQ(d, "d");
  free(d);
  EXPECT_EQ(var_flags(slv_get_solvers_unattached_list(sys)[0]), VAR_SVAR | VAR_ACTIVE);
  // Builds from the whole tree while the part's system still exists, so the two share the part's
  // instances.
  slv_system_t whole = Build(root, &err);
  ASSERT_NE(whole, nullptr);
  // the parent's model comes last; the part's relation is listed under it
  EXPECT_EQ(slv_get_num_models(whole), 2);
  EXPECT_EQ(rel_model(slv_get_solvers_rel_list(whole)[0]), 0);
  EXPECT_EQ(rel_model(slv_get_solvers_rel_list(whole)[1]), 1);
}

}  // namespace
