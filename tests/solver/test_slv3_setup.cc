// The Newton-type block solver's client record, parameters, creation,
// eligibility, presolve with its structural set-up, resolve and the small
// slots, on small models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "slv3_helpers.h"
#include "solver/slv3.h"
#include "solver/slv_block.h"
#include "solver/slv_client_internal.h"

namespace {

using slv_test::Slv3Test;
using tlm_test::CaptureMessages;

// The tests drive one solver system through selection, presolve, solve and resolve, and read the
// results from the status, the cost records and the token's fields. In three_blocks r1 gives a =
// 2, then r2 and r3 must be solved together: y = x + 1 turns x * x + y = 5 into x * x + x - 4 = 0,
// so x = (-1 + sqrt(17)) / 2, about 1.5616. After that r4 gives b, about 4.1231. The expected
// block counts, cost sizes and reorderings below all depend on this 1, 2, 1 split, so a change to
// a relation here changes them too.
const char kModels[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    // a singleton, a 2 x 2 nonlinear block, a singleton
    "MODEL three_blocks;\n"
    "    a, x, y, b IS_A solver_var;\n"
    "    r1: a = 2;\n"
    "    r2: x * x + y = a + 3;\n"
    "    r3: x - y = -1;\n"
    "    r4: b = x + y;\n"
    "END three_blocks;\n"
    // u is free and in no relation
    "MODEL with_unused;\n"
    "    a, x, y, b, u IS_A solver_var;\n"
    "    r1: a = 2;\n"
    "    r2: x * x + y = a + 3;\n"
    "    r3: x - y = -1;\n"
    "    r4: b = x + y;\n"
    "END with_unused;\n"
    "MODEL with_inequality;\n"
    "    x, y IS_A solver_var;\n"
    "    r1: x + y = 3;\n"
    "    r2: x - y = 0;\n"
    "    g: x <= 4;\n"
    "END with_inequality;\n"
    "MODEL with_excluded_inequality;\n"
    "    x, y IS_A solver_var;\n"
    "    r1: x + y = 1;\n"
    "    r2: x - y = 0;\n"
    "    g: x <= 4;\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    g.included := FALSE;\n"
    "END default_self;\n"
    "END with_excluded_inequality;\n"
    "MODEL only_var;\n"
    "    x IS_A solver_var;\n"
    "END only_var;\n";

// The 43 parameters: name, kind, label, default and bounds as text, page.
struct ParmRow {
  const char *name;
  int kind;
  const char *label;
  // The meaning of these three depends on the kind. For a number or a flag they are the default
  // and its two bounds. For a char_parm they are the default choice, the comma-joined list of
  // choices in order, and the number of choices.
  const char *value, *lower, *upper;
  int page;
};
// The order matters: row k is compared with entry k of the solver's record, and the refusal
// messages of a short record are expected in this order from row 10 on. A parameter added to the
// solver needs its row at the same index, and the literal counts of 43 in this file have to
// follow.
const ParmRow kParms[] = {
    {"ignorebounds", bool_parm, "ignore bounds?", "0", "0", "1", -1},
    {"showmoreimportant", bool_parm, "showmoreimportant", "1", "0", "1", -1},
    {"rho", real_parm, "penalty parameter", "100", "0", "1e+101", 1},
    {"partition", bool_parm, "partitioning enabled", "1", "0", "1", 2},
    {"showlessimportant", bool_parm, "detailed solving info", "0", "0", "1", 2},
    {"autoresolve", bool_parm, "auto-resolve", "1", "0", "1", 2},
    {"timelimit", int_parm, "time limit (CPU sec/block)", "1500", "1", "20000", 1},
    {"iterationlimit", int_parm, "max iterations/block", "30", "1", "20000", 1},
    {"stattol", real_parm, "stattol", "1e-06", "0", "1", -1},
    {"termtol", real_parm, "termtol", "1e-12", "0", "1", -1},
    {"singtol", real_parm, "epsilon (min pivot)", "1e-12", "1e-12", "1", 1},
    {"pivottol", real_parm, "condition tolerance", "0.5", "0", "1", 1},
    {"feastol", real_parm, "max residual (absolute)", "1e-08", "1e-13", "100000.5", 1},
    {"lifds", bool_parm, "show singletons details", "0", "0", "1", 2},
    {"savlin", bool_parm, "write to file SlvLinsol.dat", "0", "0", "1", 2},
    {"safe_calc", bool_parm, "safe calculations", "1", "0", "1", 2},
    {"relnomscale", bool_parm, "calc rel nominals", "1", "0", "1", 2},
    {"cutoff", int_parm, "block size cutoff (MODEL-based)", "500", "0", "20000", 2},
    {"upjac", int_parm, "Jacobian update frequency", "1", "0", "20000", 3},
    {"upwts", int_parm, "Row scaling update frequency", "1", "0", "20000", 3},
    {"upnom", int_parm, "Column scaling update frequency", "1000", "0", "20000", 3},
    {"uprelnom", int_parm, "Relation nominal update frequency", "5", "0", "20000", 3},
    {"itscalelim", int_parm, "Iteration lim for iterative scale", "10", "0", "20000", 3},
    {"convopt", char_parm, "convergence test", "ABSOLUTE", "ABSOLUTE,RELNOM_SCALE", "2",
     1},
    {"scaleopt", char_parm, "jacobian scaling option", "ROW_2NORM",
     "NONE,ROW_2NORM,RELNOM", "3", 1},
    {"reduce", bool_parm, "step reduction on?", "0", "0", "1", 2},
    {"exact", bool_parm, "exact line search", "0", "0", "1", 2},
    {"cncols", bool_parm, "Check poorly scaled columns", "0", "0", "1", 2},
    {"lintime", bool_parm, "Enable linsolqr timing", "0", "0", "1", 2},
    {"btrunc", bool_parm, "truncate whole step vector", "0", "0", "1", 2},
    {"reorder", char_parm, "reorder method", "SPK1", "SPK1,TEAR_DROP,OVER_TEAR", "3", 1},
    {"toosmall", real_parm, "default for zero nominal", "1e-08", "1e-12", "1.5", 3},
    {"cnlow", real_parm, "smallest allowable column norm", "0.01", "0", "100000000.5", 3},
    {"cnhigh", real_parm, "largest allowable column norm", "100", "0", "100000000.5", 3},
    {"tobnds", real_parm, "fraction move to bounds", "0.95", "0", "1", 3},
    {"posdef", real_parm, "Positive Definite Hessian Check", "0.01", "0", "1", 3},
    {"detzero", real_parm, "Min newt/grad determinant ||", "1e-08", "0", "1", 3},
    {"steperrmax", real_parm, "Step size precision", "0.0001", "1e-10", "1", 3},
    {"prngmin", real_parm, "Parameter range tolerance (in-loop)", "1e-12", "1e-12", "1",
     3},
    {"mincoef", real_parm, "'Largest' drop in maxstep allowed", "0.05", "1e-05", "1", 3},
    {"maxcoef", real_parm, "'Smallest' drop in maxstep allowed", "0.99999", "0", "1", 3},
    {"itscaletol", real_parm, "Iterative scaling tolerance", "0.99999", "0", "1", 3},
    {"bppivoting", char_parm, "linear method", "Fastest-SPK1/MR-RANKI",
     "SPK1/RANKI,SPK1/RANKI+ROW,Fast-SPK1/RANKI,Fast-SPK1/RANKI+ROW,Fastest-SPK1/"
     "MR-RANKI,"
     "CondQR,CPQR",
     "7", 1},
};

// Flags and integers are both read through argi, so a flag's text is 0 or 1.
std::string Text(const union parm_arg &a, int kind) {
  char buf[64];
  if (kind == real_parm) {
    snprintf(buf, sizeof(buf), "%.17g", a.argr);
    return std::string(buf);
  }
  return std::to_string(a.argi);
}

// The parameter rows against the record's entries.
void ExpectDefaults(const slv_parameters_t &p) {
  // The fatal check leaves only this helper, not the test that called it, but it keeps the loop
  // below from indexing past the entries of a record that is too short.
  ASSERT_EQ(p.num_parms, 43);
  for (int k = 0; k < 43; ++k) {
    const ParmRow &row = kParms[k];
    const slv_parameter &q = p.parms[k];
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(q.name, row.name);
    EXPECT_EQ(q.type, row.kind);
    EXPECT_STREQ(q.interface_label, row.label);
    EXPECT_EQ(q.display, row.page);
    if (row.kind == char_parm) {
      EXPECT_STREQ(q.info.argc, row.value);
      std::string choices;
      // For a char_parm the upper bound holds the number of choices and the lower bound the array
      // of their names. convopt, for example, has upper 2 and joins to ABSOLUTE,RELNOM_SCALE.
      for (int c = 0; c < q.upper.argi; ++c)
        choices += (c ? "," : "") + std::string(q.lower.argv[c]);
      EXPECT_EQ(choices, row.lower);
      EXPECT_EQ(std::to_string(q.upper.argi), row.upper);
    } else if (row.kind == real_parm) {
      // The reals are compared exactly, without a tolerance. This works because the decimal text
      // in the row is parsed to the nearest double, so the text has to denote the very constant
      // the solver uses.
      EXPECT_EQ(q.info.argr, strtod(row.value, nullptr));
      EXPECT_EQ(q.lower.argr, strtod(row.lower, nullptr));
      EXPECT_EQ(q.upper.argr, strtod(row.upper, nullptr));
    } else {
      EXPECT_EQ(Text(q.info, row.kind), row.value);
      EXPECT_EQ(Text(q.lower, row.kind), row.lower);
      EXPECT_EQ(Text(q.upper, row.kind), row.upper);
    }
  }
}

TEST_F(Slv3Test, RegisterAndDefaults) {
  std::string text = CaptureMessages([] { EXPECT_EQ(slv3_register(nullptr), 1); });
  EXPECT_EQ(text, "slv3_register called with NULL pointer\n");
  // The client has to sit at index 0, because the tests below select it and fetch its record by
  // the literal 0.
  EXPECT_EQ(slv_lookup_client("DIZor"), 0);

  // into a record without an array: 43 entries allocated and owned
  slv_parameters_t p = {};
  EXPECT_EQ(slv_get_default_parameters(0, &p), 1);
  EXPECT_EQ(p.parm_capacity, 43);
  EXPECT_NE(p.dynamic_parms, 0);
  ExpectDefaults(p);
  slv_destroy_parms(&p);

  // a record with ten entries: the registry refuses the other 33
  slv_parameter ten[10] = {};
  slv_parameters_t q = {};
  q.parms = ten;
  q.parm_capacity = 10;
  int32_t result = 0;
  text = CaptureMessages([&] { result = slv_get_default_parameters(0, &q); });
  // Running out of room is reported parameter by parameter but does not change the return value,
  // so a caller learns of it only from num_parms and the messages.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(q.num_parms, 10);
  std::string expected;
  // One line is expected for each of the entries 10 to 42, which makes 33, starting with termtol
  // and ending with bppivoting.
  for (int k = 10; k < 43; ++k)
    expected += std::string("ERROR: slv_add_parameter: no room for parameter ") +
                kParms[k].name + ".\n";
  EXPECT_EQ(text, expected);
  slv_destroy_parms(&q);
}

TEST_F(Slv3Test, CreateStatusAndParameters) {
  ASSERT_NE(Start(kModels, "three_blocks"), nullptr);
  slv3_system_t s = Token();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->integrity, SLV3_OK);
  EXPECT_EQ(s->p.parm_capacity, 43);
  // The record points at the token's own pa, so setting up the solver's parameters needs no
  // separate array, unlike the empty record in the test above.
  EXPECT_EQ(s->p.parms, s->pa);
  slv_parameters_t p;
  slv_get_parameters(sys_, &p);
  ExpectDefaults(p);
  // READY_TO_SOLVE is in the mask but not in the expected value, so the check also demands that
  // the bit is clear: a system that has just been created must be presolved before it can iterate.
  EXPECT_EQ(Bits() & (SLV_STATUS_OK | SLV_STATUS_CALC_OK | SLV_STATUS_READY_TO_SOLVE),
            SLV_STATUS_OK | SLV_STATUS_CALC_OK);
  EXPECT_EQ(slv_eligible_solver(sys_), 1);
  EXPECT_EQ(slv_get_linsol_sys(sys_), nullptr);

  // the dump slot at level 0 and 1
  std::string text = CaptureMessages([&] { slv_dump_internals(sys_, 0); });
  EXPECT_EQ(text, "");
  text = CaptureMessages([&] { slv_dump_internals(sys_, 1); });
  EXPECT_EQ(
      text,
      "ERROR:  (slv3) slv3_dump_internals\n        slv3 does not dump its internals.\n");
}

TEST_F(Slv3Test, Refusals) {
  // no variable list: no token, status -2
  slv_system_t empty = Keep(slv_create());
  ASSERT_NE(empty, nullptr);
  int32_t index = 0;
  std::string text = CaptureMessages([&] { index = slv_select_solver(empty, 0); });
  EXPECT_EQ(index, -1);
  EXPECT_NE(text.find("DIZor called with no variables.\n"), std::string::npos) << text;
  EXPECT_EQ(slv_get_client_token(empty), nullptr);

  // a variable list but neither relations nor objective: no token, -1
  slv_system_t bare = Keep(slv_create());
  ASSERT_NE(bare, nullptr);
  auto empty_list = [] {
    // One zeroed slot is a list that holds only its terminating null. Every call allocates anew,
    // so the master list and the solver's list given to the system are never the same block, and
    // the test itself frees neither.
    slv_var_t **list = static_cast<slv_var_t **>(calloc(1, sizeof(slv_var_t *)));
    return list;
  };
  slv_set_master_var_list(bare, empty_list(), 0);
  slv_set_solvers_var_list(bare, empty_list(), 0);
  text = CaptureMessages([&] { index = slv_select_solver(bare, 0); });
  EXPECT_EQ(index, -1);
  EXPECT_NE(text.find("DIZor called with no relations or objective.\n"),
            std::string::npos)
      << text;
  // An empty list still counts as a list of variables. The refusal must therefore come from the
  // second check, not from the one the first half of this test triggers.
  EXPECT_EQ(text.find("no variables"), std::string::npos) << text;
  EXPECT_EQ(slv_get_client_token(bare), nullptr);
}

TEST_F(Slv3Test, EligibilityWithInequalities) {
  struct Case {
    const char *type;
    int eligible;
  } cases[] = {
      {"three_blocks", 1}, {"with_inequality", 0}, {"with_excluded_inequality", 0}};
  Load(kModels);
  for (const Case &c : cases) {
    Instance *root = Simulate(c.type, "default_self");
    slv_system_t sys = Build(root);
    ASSERT_NE(sys, nullptr);
    // Selecting the solver succeeds for all three models; whether it is eligible is a separate
    // question. The third row shows that an inequality makes the system ineligible even after
    // default_self has set its included flag to FALSE.
    EXPECT_EQ(slv_select_solver(sys, 0), 0);
    EXPECT_EQ(slv_eligible_solver(sys), c.eligible) << c.type;
  }
}

TEST_F(Slv3Test, CheckSystemTexts) {
  ASSERT_NE(Start(kModels, "three_blocks"), nullptr);
  slv3_system_t s = Token();
  const slv_client_t *client = slv_registered_client(0);
  struct Case {
    uint32_t integrity;
    bool null;
    const char *text;
  } cases[] = {
      {0, true, "        NULL system handle.\n"},
      {SLV3_DESTROYED, false, "        System was recently destroyed.\n"},
      {0x12345678u, false, "        System reused or never allocated.\n"},
  };
  for (const Case &c : cases) {
    // The tag is altered only around the one call and put back before the expectation, so that the
    // later use and the destruction of this system find a valid token.
    uint32_t saved = s->integrity;
    s->integrity = c.integrity;
    slv_status_t st;
    std::string text = CaptureMessages([&] {
      // The slot is called straight from the client record because the test has to choose the
      // token itself, including a null one, for which the integrity in the row plays no part.
      client->getstatus(sys_, c.null ? nullptr : static_cast<SlvClientToken>(s), &st);
    });
    s->integrity = saved;
    EXPECT_EQ(text, std::string("ERROR:  (slv3) check_system\n") + c.text);
  }
}

TEST_F(Slv3Test, PresolveCostsAndReorderings) {
  ASSERT_NE(Start(kModels, "three_blocks"), nullptr);
  std::string text = CaptureMessages([&] { slv_presolve(sys_); });
  slv_status_t st = Status();
  EXPECT_EQ(st.number_of_blocks, 3);
  // There is one cost record more than there are blocks: 3 blocks give 4 records, and the single
  // block further down gives 2. The extra last one carries the elapsed time of the presolve.
  EXPECT_EQ(st.costsize, 4);
  EXPECT_EQ(st.cost[3].time, st.cpu_elapsed);
  EXPECT_NE(st.bits & SLV_STATUS_READY_TO_SOLVE, 0u);
  // No block is current yet; -1 stands until an iteration positions the solver on a block.
  EXPECT_EQ(st.current_block, -1);
  text += CaptureMessages([&] { slv_solve(sys_); });
  st = Status();
  ASSERT_NE(st.bits & SLV_STATUS_CONVERGED, 0u) << text;
  // The values are copied out because cost in the status is a pointer, so an older status copy
  // would show whatever the next presolve writes to the same records.
  std::vector<int> used;
  for (int k = 0; k < 3; ++k) used.push_back(st.cost[k].reorder_method);
  EXPECT_EQ(used, (std::vector<int>{2, 2, 2}));
  slv_block_info_t *bi = slv_get_solvers_blocks(sys_);
  std::vector<int> lows;
  for (int k = 0; k < bi->nblocks; ++k) lows.push_back(bi->block[k].row.low);

  // a second presolve keeps the structure and each record's reordering
  text = CaptureMessages([&] { slv_presolve(sys_); });
  st = Status();
  EXPECT_EQ(st.number_of_blocks, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(st.cost[k].reorder_method, used[k]);
    // The counts of the last solve are cleared although the reorderings stay, which is how a
    // repeated presolve differs from a resolve.
    EXPECT_EQ(st.cost[k].iterations, 0);
  }
  EXPECT_EQ(st.current_reordered_block, 2);

  // resolve keeps structure and costs
  text = CaptureMessages([&] { slv_solve(sys_); });
  slv_status_t before = Status();
  text = CaptureMessages([&] { slv_resolve(sys_); });
  st = Status();
  // Equal pointers show that resolve went on with the same array of cost records instead of
  // building a new one.
  EXPECT_EQ(st.cost, before.cost);
  EXPECT_EQ(st.cost[1].iterations, before.cost[1].iterations);
  EXPECT_EQ(st.current_block, -1);
  EXPECT_NE(st.bits & SLV_STATUS_READY_TO_SOLVE, 0u);

  // partition off: one block, a new set-up
  Set("partition", "0");
  text = CaptureMessages([&] { slv_presolve(sys_); });
  st = Status();
  EXPECT_EQ(st.number_of_blocks, 1);
  EXPECT_EQ(st.costsize, 2);
  // A new set-up starts its records at -1, meaning not reordered yet. This is what tells a rebuilt
  // structure from a kept one, where the 2 of the earlier solve would still stand.
  EXPECT_EQ(st.cost[0].reorder_method, -1);
  text = CaptureMessages([&] { slv_solve(sys_); });
  EXPECT_NE(Bits() & SLV_STATUS_CONVERGED, 0u) << text;
  EXPECT_NEAR(Value("a"), 2.0, 1e-10);
  // The positive root of x * x + x - 4 = 0, the same solution the partitioned system has; solving
  // everything as one block must not change it.
  EXPECT_NEAR(Value("x"), (-1.0 + std::sqrt(17.0)) / 2.0, 1e-8);
  EXPECT_NEAR(Value("b"), 2.0 * Value("x") + 1.0, 1e-8);
  // and back on: partitioned again
  Set("partition", "1");
  text = CaptureMessages([&] { slv_presolve(sys_); });
  EXPECT_EQ(Status().number_of_blocks, 3);
}

// Entries that the set-up's filters leave out of the used part (a free
// variable in no relation, an included inequality) are no structural
// change: a second presolve keeps the cost records and the reorderings.
TEST_F(Slv3Test, UnusedEntriesAreNoChange) {
  for (const char *type : {"with_unused", "with_inequality"}) {
    SCOPED_TRACE(type);
    // The first pass has no system yet. On the second the solved one has to go before Start builds
    // the next model's.
    if (sys_ != nullptr) {
      Drop();
    }
    if (loaded_) {
      root_ = nullptr;
    }
    ASSERT_NE(Start(kModels, type), nullptr);
    std::string text = Solve();
    ASSERT_NE(Bits() & SLV_STATUS_CONVERGED, 0u) << text;
    slv_status_t st = Status();
    struct slv_block_cost *cost = st.cost;
    text = CaptureMessages([&] { slv_presolve(sys_); });
    st = Status();
    EXPECT_EQ(st.cost, cost);  // not reallocated
    EXPECT_EQ(st.current_reordered_block, st.number_of_blocks - 1);
    // Had the leftover entries been taken for a change, the new set-up would have put these back
    // to -1. In with_inequality the solution x = y = 1.5 also satisfies g, so the solve before
    // this converges normally.
    for (int k = 0; k < st.number_of_blocks; ++k) EXPECT_EQ(st.cost[k].reorder_method, 2);
  }
}

// The linear method of each bppivoting choice.
TEST_F(Slv3Test, FactorMethods) {
  ASSERT_NE(Start(kModels, "three_blocks"), nullptr);
  struct Case {
    const char *choice;
    int fm;
  } cases[] = {{"SPK1/RANKI", 1},
               {"SPK1/RANKI+ROW", 2},
               {"Fast-SPK1/RANKI", 3},
               {"Fast-SPK1/RANKI+ROW", 4},
               {"Fastest-SPK1/MR-RANKI", 7},
               {"CondQR", 7},
               {"CPQR", 7}};
  for (const Case &c : cases) {
    Set("bppivoting", c.choice);
    // The same system is presolved again for each choice, so after the first pass the structure is
    // already there and the method still has to follow the parameter. The last three choices share
    // the value 7, so fm alone does not tell them apart.
    std::string text = CaptureMessages([&] { slv_presolve(sys_); });
    EXPECT_EQ(Token()->J.fm, c.fm) << c.choice;
  }
}

// An unknown scaleopt is refused, the old value written back.
TEST_F(Slv3Test, UnknownScaleoptRefused) {
  ASSERT_NE(Start(kModels, "three_blocks"), nullptr);
  // RELNOM is set first because it is not the default. Finding it afterwards shows that the
  // previous value was kept, not that the option fell back to ROW_2NORM.
  Set("scaleopt", "RELNOM");
  std::string text = tlm_test::CaptureMessages([&] { Set("scaleopt", "BOGUS"); });
  EXPECT_EQ(text,
            "ERROR:  (slv3) slv3_set_parameters\n"
            "        Unknown scaleopt BOGUS; RELNOM kept.\n");
  // The option is held twice, as the parameter's text and as the decoded scaleopt. Both must still
  // say RELNOM, or the solver would scale differently from what its parameters report.
  EXPECT_STREQ(Token()->parm_array[SLV3_SCALEOPT]->argc, "RELNOM");
  EXPECT_EQ(Token()->scaleopt, SLV_SCALE_RELNOM);
  text = Solve();
  EXPECT_NE(Bits() & SLV_STATUS_CONVERGED, 0u) << text;
}

// A structural set-up that runs out of memory frees what it made and ends
// the presolve diverged; the next presolve tries again.
TEST_F(Slv3Test, SetupOutOfMemory) {
  ASSERT_NE(Start(kModels, "three_blocks"), nullptr);
  for (int which : {0, 4, 8}) {
    // The hook is a lambda without captures, so the number reaches it through a static. It is
    // assigned on a line of its own because a static's initialiser runs only once, which would
    // leave it at 0 for the passes with 4 and 8.
    static int fail_at;
    fail_at = which;
    g_slv3_fail_alloc = [](int k) { return k == fail_at ? 1 : 0; };
    std::string text = CaptureMessages([&] { slv_presolve(sys_); });
    // The hook is global, so it is removed right after the presolve; left in place it would also
    // make the allocations of later solves and tests fail.
    g_slv3_fail_alloc = nullptr;
    EXPECT_EQ(text, "ERROR:  (slv3) slv3_presolve\n        Insufficient memory.\n");
    uint32_t bits = Bits();
    EXPECT_NE(bits & SLV_STATUS_DIVERGED, 0u);
    EXPECT_EQ(bits & SLV_STATUS_READY_TO_SOLVE, 0u);
    EXPECT_EQ(Token()->presolved, 0);
    // With the presolve failed, an iteration must refuse to run on the structure that was never
    // finished.
    text = CaptureMessages([&] { slv_iterate(sys_); });
    EXPECT_NE(text.find("Not ready to solve."), std::string::npos);
  }
  // The same system, after three failed set-ups in a row, must still solve without being created
  // anew.
  std::string text = Solve();
  EXPECT_NE(Bits() & SLV_STATUS_CONVERGED, 0u) << text;
}

}  // namespace
