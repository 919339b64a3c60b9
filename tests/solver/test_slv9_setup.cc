// The conditional-modelling solver's set-up: its parameters, the refusals
// of create in their order, the search for its sub-solvers (missing ones,
// one that refuses the system), the overrides it writes into them, its own
// slots for the sub-solvers of each token, and the bad-token answers. The
// logical sub-solver is the real one; the nonlinear one and the optimiser
// are fake clients of the test's registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "client_helpers.h"
#include "refused_models.h"
#include "solver/slv9.h"
#include "solver/slv9_internal.h"
#include "solver/slv9a.h"
#include "solver/slv_common.h"
#include "system_helpers.h"
#include "utilities/timer.h"

namespace {

// Checks how VADov is created, configured and presolved without running a real numerical solve. A
// test first calls Register to fill the client registry, then Make to simulate and build a system,
// and then either Create, which calls the client record directly, or slv_select_solver, which also
// installs the token. The fakes count their live tokens and log their calls, and the tests read
// these through nonlinear_ and optimizer_. Reset ends the systems between the rows of a table so
// that the next row starts with an empty library.
const char kModels[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "MODEL tank;\n"
    "    F, h, qb, qw IS_A solver_var;\n"
    "    over IS_A boolean_var;\n"
    "    balance: F = qb + qw;\n"
    "    bottom: qb = 0.5 * h;\n"
    "    weir: qw = 2 * (h - 1.5);\n"
    "    dry: qw = 0;\n"
    "    CONDITIONAL\n"
    "        level: h >= 1.5;\n"
    "    END CONDITIONAL;\n"
    "    spill: over == SATISFIED(level, 1e-8);\n"
    "    w: WHEN (over)\n"
    "        CASE TRUE: USE weir;\n"
    "        CASE FALSE: USE dry;\n"
    "    END WHEN;\n"
    "METHODS\n"
    "METHOD default_self;\n"
    "    F := 1; F.fixed := TRUE; over := FALSE;\n"
    "END default_self;\n"
    "END tank;\n"
    "MODEL novars;\n"
    "    a IS_A boolean_var;\n"
    "    l: a == TRUE;\n"
    "END novars;\n"

    "MODEL nobnd;\n"
    "    a IS_A boolean_var;\n"
    "    x IS_A solver_var;\n"
    "    e: x = 1;\n"
    "    l: a == TRUE;\n"
    "    w: WHEN (a)\n"
    "    CASE TRUE:\n"
    "        USE e;\n"
    "    OTHERWISE:\n"
    "    END WHEN;\n"
    "END nobnd;\n";

// The common end of the text when a sub-solver cannot be had. The tests put it after the line that
// names the cause, so its leading newline shows up as a blank line between the two.
const char kNotCreated[] =
    "\nSolver(s) required by VADov were not registered\nSystem cannot be created \n\n";

class Slv9SetupTest : public slv_test::SystemTest {
 public:
  void TearDown() override {
    // Restored here as well as at the end of the timing test, because a failed ASSERT there
    // returns early and would leave the counting clock to later tests.
    slv_cpu_clock = tm_cpu_seconds;
    // The systems end before the fakes are reset, while the clients that made their sub-solver
    // tokens still stand.
    SystemTest::TearDown();
    slv_test::ResetFakes();
    slv_release_reused_memory();
  }
  // The registry of the test: the logical solver, the fakes named as given
  // (a fake named "CONOPT!" refuses every system), and VADov.
  void Register(std::initializer_list<const char *> fakes, bool with_logical = true) {
    slv_test::ResetFakes();
    if (with_logical) {
      ASSERT_EQ(slv_add_client(slv9a_register), 0);
    }
    // A name other than the two CONOPT forms becomes the nonlinear fake. Pointers for fakes that
    // are not named keep their old value.
    for (const char *name : fakes) {
      if (strcmp(name, "CONOPT!") == 0)
        optimizer_ = slv_test::AddFake({.name = "CONOPT", .create_fails = true});
      else if (strcmp(name, "CONOPT") == 0)
        optimizer_ = slv_test::AddFake({.name = "CONOPT"});
      else
        nonlinear_ = slv_test::AddFake({.name = name});
    }
    // This succeeds even when a sub-solver is absent: the lack comes to light when a token is
    // created, not when the client is registered.
    ASSERT_EQ(slv_add_client(slv9_register), 0);
  }
  slv_system_t Make(const char *type, bool method = false) {
    // The models are loaded once until Reset, so a test can build two systems from the same
    // library by calling Make twice.
    if (!loaded_) Load(std::string(kModels) + slv_test::kRefusedModels);
    loaded_ = true;
    Instance *root = Simulate(type, method ? "default_self" : nullptr);
    return root == nullptr ? nullptr : Build(root);
  }
  // Creates a token through the client record; the status and the text.
  SlvClientToken Create(slv_system_t sys, int32_t *status, std::string *text) {
    // Going through a record of its own, rather than slv_select_solver, lets the test see the raw
    // status and the returned token. The status holds VADov's index on entry and the outcome on
    // return.
    slv_client_t c{};
    slv9_register(&c);
    SlvClientToken t = nullptr;
    *status = slv_lookup_client("VADov");
    *text = tlm_test::CaptureMessages([&] { t = c.ccreate(sys, status); });
    return t;
  }
  // Ends the systems and simulations made so far and empties the library.
  void Reset() {
    SystemTest::TearDown();
    // The library is empty now, so the next Make has to load the models again.
    loaded_ = false;
  }
  // Set by Register and cleared by neither Register nor Reset. A loop whose rows name different
  // fakes has to null both pointers itself.
  slv_test::FakeClient *nonlinear_ = nullptr;
  slv_test::FakeClient *optimizer_ = nullptr;
  bool loaded_ = false;
};

// The novars model shows the order: it lacks boundaries as well as variables, yet the answer
// speaks of variables, so that check comes first. The nobnd model has a variable, a discrete
// variable and a logical relation, and so gets as far as the boundary check.
TEST_F(Slv9SetupTest, RefusalsInTheirOrder) {
  struct Case {
    const char *type;
    int32_t status;
    const char *text;
  };
  const Case cases[] = {
      {"novars", -2, "VADov called with no variables.\n"},
      {"nodis", -2, "VADov called with no discrete variables.\n"},
      {"nologrel", -1, "VADov called with no logrelations.\n"},
      {"nobnd", -2, "VADov called with no boundaries.\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.type);
    // All the sub-solvers are present, so a refusal can come from the system alone.
    Register({"DIZor", "CONOPT"});
    slv_system_t sys = Make(k.type);
    ASSERT_NE(sys, nullptr);
    int32_t status = 0;
    std::string text;
    EXPECT_EQ(Create(sys, &status, &text), nullptr);
    EXPECT_EQ(status, k.status);
    EXPECT_EQ(text, k.text);
    slv_client_t c{};
    slv9_register(&c);
    // Eligibility has to agree with create: a system that create refuses is not eligible either.
    EXPECT_EQ(c.celigible(sys), 0);
    Reset();
  }
  std::string text =
      tlm_test::CaptureMessages([&] { EXPECT_EQ(slv9_register(nullptr), 1); });
  EXPECT_EQ(text, "slv9_register called with NULL pointer\n");
}

// Each row has one thing wrong: a sub-solver is left out, or in the last row it is registered but
// refuses the system. That pins the cause named in the text to a single client.
TEST_F(Slv9SetupTest, MissingOrRefusingSubsolvers) {
  struct Case {
    std::initializer_list<const char *> fakes;
    bool logical;
    const char *first;
  };
  const Case cases[] = {
      {{"DIZor"}, true, "\nSolver CONOPT not available\n"},
      {{"CONOPT"}, true, "\nSolver DIZor not available\n"},
      {{"DIZor", "CONOPT"}, false, "\nSolver DAZez not available\n"},
      {{"DIZor", "CONOPT!"},
       true,
       "ERROR: SlvClientCreate failed in slv_switch_solver\n"
       "Solver CONOPT could not be created on this system\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.first);
    Register(k.fakes, k.logical);
    slv_system_t sys = Make("tank", true);
    ASSERT_NE(sys, nullptr);
    int32_t status = 0;
    std::string text;
    EXPECT_EQ(Create(sys, &status, &text), nullptr);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(text, std::string(k.first) + kNotCreated);
    // every sub-solver token made was destroyed again
    if (nonlinear_ != nullptr) {
      // The guard is for the second row, which registers no DIZor and so leaves the pointer null.
      EXPECT_EQ(nonlinear_->live_tokens, 0);
    }
    // A failed create must not leave a sub-solver's token installed in the system.
    EXPECT_EQ(slv_get_client_token(sys), nullptr);
    Reset();
    // Without this the second row, which names CONOPT alone, would still look at the DIZor fake of
    // the first row.
    nonlinear_ = optimizer_ = nullptr;
  }
}

// A token made: VADov's own token and number installed, each token with its
// own sub-solvers, the overrides written, the char override a copy.
TEST_F(Slv9SetupTest, TokensAndOverrides) {
  Register({"DIZor", "CONOPT"});
  slv_system_t one = Make("tank", true);
  slv_system_t two = Make("tank", true);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  const int32_t vadov = slv_lookup_client("VADov");
  std::string text = tlm_test::CaptureMessages([&] {
    EXPECT_EQ(slv_select_solver(one, vadov), vadov);
    EXPECT_EQ(slv_select_solver(two, vadov), vadov);
  });
  slv9_system_t s1 = static_cast<slv9_system_t>(slv_get_client_token(one));
  slv9_system_t s2 = static_cast<slv9_system_t>(slv_get_client_token(two));
  ASSERT_NE(s1, nullptr);
  ASSERT_NE(s2, nullptr);
  // Sub-solver tokens were made along the way, so this checks that VADov ends up as the current
  // solver and not the last sub-solver switched to.
  EXPECT_EQ(slv_current_solver_index(one), vadov);
  // The solver's own slot holds the token itself, so slv9_install can put it back the same way as
  // it installs a sub-solver.
  EXPECT_EQ(s1->tokens[SLV9_SELF], s1);
  EXPECT_EQ(s1->indices[SLV9_LOGICAL], slv_lookup_client("DAZez"));
  EXPECT_EQ(s1->indices[SLV9_NONLINEAR], nonlinear_->index);
  EXPECT_EQ(s1->indices[SLV9_OPTIMIZER], optimizer_->index);
  EXPECT_NE(s1->tokens[SLV9_LOGICAL], s2->tokens[SLV9_LOGICAL]);
  // One token for each of the two systems; shared sub-solvers would give 1.
  EXPECT_EQ(nonlinear_->live_tokens, 2);
  EXPECT_EQ(optimizer_->live_tokens, 2);

  // a char parameter of a sub-solver gets a copy of the new text
  slv_test::FakeToken *nl = slv_test::AsFakeToken(s1->tokens[SLV9_NONLINEAR]);
  // Stands in for the parameter table of the fake. It lives on this test's stack, so the token
  // must let go of it before the test ends.
  struct slv_parameter array[2] = {};
  nl->parms.parms = array;
  nl->parms.parm_capacity = 2;
  nl->parms.num_parms = 0;
  const char *const choices[] = {"A", "B"};
  // The call returns the new number of parameters, here 1 and then 2, so "method" is array[0] and
  // "partition" is array[1].
  ASSERT_EQ(slv_add_parameter(&nl->parms, char_parm, "method", "method", "method",
                              slv_parm_string("A"), slv_parm_strings(choices),
                              slv_parm_int(2), 1),
            1);
  ASSERT_EQ(slv_add_parameter(&nl->parms, int_parm, "partition", "p", "p",
                              slv_parm_int(1), slv_parm_int(0), slv_parm_int(1), 1),
            2);
  std::string fresh = "B";
  slv9_set_subsolver_parameter(s1, SLV9_NONLINEAR, char_parm, "method", fresh.c_str());
  // Changing the source afterwards shows whether the parameter holds its own copy or just the
  // pointer.
  fresh[0] = 'X';
  EXPECT_STREQ(array[0].info.argc, "B");
  const int32_t seven = 7;
  // the kind must agree as well as the name
  slv9_set_subsolver_parameter(s1, SLV9_NONLINEAR, bool_parm, "partition", &seven);
  // Still the starting value: the name matched, but a bool_parm override does not touch an
  // int_parm.
  EXPECT_EQ(array[1].info.argi, 1);
  slv9_set_subsolver_parameter(s1, SLV9_NONLINEAR, int_parm, "partition", &seven);
  // The value is written as given: 7 lands although the parameter was added with 0 and 1 as its
  // bounds.
  EXPECT_EQ(array[1].info.argi, 7);
  // Puts the solver's own token back in place, so that destroying the client below starts from
  // VADov and not from a sub-solver.
  slv9_install(s1, SLV9_SELF);
  slv_destroy_parms(&nl->parms);
  // The text copies are released by now and the array is local, so the token, which is destroyed
  // further down, must not find it.
  nl->parms.parms = nullptr;

  // destroying one system leaves the other's sub-solvers alone
  text = tlm_test::CaptureMessages([&] { slv_destroy_client(one); });
  EXPECT_EQ(nonlinear_->live_tokens, 1);
  EXPECT_EQ(optimizer_->live_tokens, 1);
  EXPECT_EQ(slv9_check_token(s2), 0);
}

// The overrides land in the real logical solver's parameters only for the
// names it has; the bad-token answers of the slots.
TEST_F(Slv9SetupTest, DefaultsAndBadTokens) {
  slv_parameters_t p{};
  Register({"DIZor", "CONOPT"});
  ASSERT_EQ(slv_get_default_parameters(slv_lookup_client("VADov"), &p), 1);
  ASSERT_EQ(p.num_parms, 26);
  EXPECT_EQ(p.parm_capacity, 26);
  struct Row {
    int k;
    const char *name, *label, *description;
    int32_t kind, page;
    double value;
  };
  // A sample of the 26 parameters. The first number is the position in the table, so this also
  // fixes the order in which they are added. Integer and boolean defaults are held as doubles and
  // cast back for the comparison.
  const Row rows[] = {
      {0, "logsolvers", "logical solver", "logical solver", char_parm, 1, 0},
      {3, "timelimit", "time limit (CPU sec/block)", "time limit (CPU sec/block)",
       int_parm, 1, 1500},
      {5, "iterationbislimit", "max iterations in bisection for boundaries",
       "max iterations in bisection for boundaries", int_parm, 1, 50},
      {7, "linearfactor", "initial factor for linear search",
       "initial factor for linear search", real_parm, 1, 0.01},
      {8, "showmoreimportant", "showmoreimportant", "showmoreimportant", bool_parm, -1,
       1},
      {11, "rho", "penalty parameter for optimization", "penalty parameter", real_parm, 3,
       1.0},
      {14, "optiterlimit", "LFITER", "maximum number of iterations for optimizer",
       int_parm, 3, 100},
      {16, "objtol", "RTOBJR", "relative objective tolerance in optimization step",
       real_parm, 3, 1e-13},
      {25, "opttol", "RTREDG", "optimality tolerance in optimization step", real_parm, 3,
       2e-5},
  };
  for (const Row &r : rows) {
    const slv_parameter &q = p.parms[r.k];
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(q.name, r.name);
    EXPECT_STREQ(q.interface_label, r.label);
    EXPECT_STREQ(q.description, r.description);
    EXPECT_EQ(q.type, r.kind);
    EXPECT_EQ(q.display, r.page);
    if (r.kind == real_parm) {
      EXPECT_DOUBLE_EQ(q.info.argr, r.value);
    } else if (r.kind != char_parm) {
      EXPECT_EQ(q.info.argi, static_cast<int32_t>(r.value));
    }
  }
  // The loop above skips the values of char parameters, so two of the sub-solver names are checked
  // here.
  EXPECT_STREQ(p.parms[1].info.argc, "DIZor");
  EXPECT_STREQ(p.parms[2].info.argc, "CONOPT");
  slv_destroy_parms(&p);

  slv_client_t c{};
  slv9_register(&c);
  struct slv9_system_structure fake {};
  // The rest of the record is zero and the system argument is null, so the slots have to stop at
  // the integrity check before they use either.
  fake.integrity = SLV9_DESTROYED;
  const std::string check =
      "ERROR:  (slv9) check_system\n        System was recently destroyed.\n";
  slv_status_t st{};
  slv_parameters_t q{};
  std::string text = tlm_test::CaptureMessages([&] {
    c.presolve(nullptr, &fake);
    c.resolve(nullptr, &fake);
    c.getstatus(nullptr, &fake, &st);
    c.getparam(nullptr, &fake, &q);
    c.setparam(nullptr, &fake, &q);
    c.dumpinternals(nullptr, &fake, 0);
    EXPECT_EQ(c.cdestroy(nullptr, &fake), 1);
  });
  std::string seven;
  // One copy of the message for each of the seven calls above, cdestroy included.
  for (int i = 0; i < 7; ++i) seven += check;
  EXPECT_EQ(text, seven);
  text = tlm_test::CaptureMessages([&] {
    EXPECT_EQ(c.getlinsol(nullptr, &fake), nullptr);
    EXPECT_EQ(c.getlinsys(nullptr, &fake), nullptr);
  });
  // These two slots print their own refusal after the failed check, so each call gives two
  // messages.
  EXPECT_EQ(text, check +
                      "ERROR:  (slv9) slv9_get_linsol sys\n"
                      "         slv9 does not get linsol_sys.\n" +
                      check +
                      "ERROR:  (slv9) slv9_get_linsolqr_sys\n"
                      "         slv9 does not get linsolqr_sys.\n");
}

// Presolve hands the structure to the nonlinear solver and comes back
// installed; the block CPU time adds up over presolves until the time limit
// stops the solver (a clock that advances a second per reading).
TEST_F(Slv9SetupTest, PresolvesAccumulateTime) {
  Register({"DIZor", "CONOPT"});
  slv_system_t sys = Make("tank", true);
  ASSERT_NE(sys, nullptr);
  const int32_t vadov = slv_lookup_client("VADov");
  std::string text =
      tlm_test::CaptureMessages([&] { EXPECT_EQ(slv_select_solver(sys, vadov), vadov); });
  slv9_system_t s = static_cast<slv9_system_t>(slv_get_client_token(sys));
  ASSERT_NE(s, nullptr);
  // Static, because a lambda has to be without captures to convert to the plain function pointer
  // of the clock.
  static double now = 0.0;
  // The initialiser runs once per process, so a repeated run of the test needs this reset.
  now = 0.0;
  slv_cpu_clock = [] { return now += 1.0; };
  s->parm_array[SLV9_TIME_LIMIT]->argi = 3;
  slv_var_t **mv = slv_get_master_var_list(sys);
  // Set by hand so that the check after the loop can show that presolve clears it.
  var_set_flagbit(mv[0], VAR_NONBASIC, 1);
  const uint32_t shown = SLV_STATUS_READY_TO_SOLVE | SLV_STATUS_TIME_LIMIT_EXCEEDED |
                         SLV_STATUS_CONVERGED | SLV_STATUS_CALC_OK;
  // the status is judged before the presolve's own second is added
  const uint32_t ready = SLV_STATUS_READY_TO_SOLVE | SLV_STATUS_CALC_OK;
  // The four presolves judge elapsed times of 0, 1, 2 and 3 against the limit of 3. The last one
  // reaches the limit, so it reports the time limit in place of ready.
  const uint32_t expected[] = {ready, ready, ready,
                               SLV_STATUS_TIME_LIMIT_EXCEEDED | SLV_STATUS_CALC_OK};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    // Emptied in each round so that the log holds the calls of one presolve.
    nonlinear_->calls.clear();
    text = tlm_test::CaptureMessages([&] { slv_presolve(sys); });
    EXPECT_EQ(text, "");
    EXPECT_EQ(nonlinear_->Slots(), (std::vector<std::string>{"presolve", "getstatus"}));
    EXPECT_EQ(slv_get_client_token(sys), s);
    EXPECT_EQ(slv_current_solver_index(sys), vadov);
    EXPECT_EQ(s->s.block_cpu_elapsed, k + 1.0);
    EXPECT_EQ(s->s.iteration, 0);
    EXPECT_EQ(s->s.current_block, -1);
    EXPECT_EQ(s->s.bits & shown, expected[k]);
  }
  EXPECT_EQ(var_flagbit(mv[0], VAR_NONBASIC), 0u);
  // no objective: the continuous steps stay with the nonlinear solver
  EXPECT_EQ(s->degrees_of_freedom, 0);
  s->parm_array[SLV9_TIME_LIMIT]->argi = 1500;
  text = tlm_test::CaptureMessages([&] { slv_resolve(sys); });
  // With the limit raised well above the few seconds counted so far, resolve makes the solver
  // ready again and drops the time-limit bit.
  EXPECT_EQ(s->s.bits & shown, SLV_STATUS_READY_TO_SOLVE | SLV_STATUS_CALC_OK);
  slv_cpu_clock = tm_cpu_seconds;
}

}  // namespace
