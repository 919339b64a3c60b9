// The solver system commands through a real interpreter: refusals,
// import and selection, model children, eligibility, running under the
// floating-point trap, the halt flag, objectives, the basis, reanalysis,
// the units commands over the solver lists, and the current system kept
// valid when its simulation goes or changes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compiler/extfunc_call.h"
#include "compiler/extfunc_registry.h"
#include "compiler/instance_enum.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/relation_query.h"
#include "interface/solver_commands.h"
#include "solver/slv_var.h"
#include "tests/interface/solver_fixture.h"

namespace {

using interface_test::Answer;
using interface_test::Err;
using interface_test::Ok;
using interface_test::Printed;

// Adds one check to the solver fixture: a refused command must give its exact answer and error
// text and leave the current system alone. The state is compared as a snapshot taken before and
// after the command.
class SolverCommandsTest : public interface_test::SolverTest {
 protected:
  // The references a refusal must leave as they were.
  struct Kept {
    // The fields are compared by address and number, not by content. They cover the system, the
    // imported instance, its root, the selected client and the client's token, so a refusal that
    // reselected a client or dropped an instance is noticed.
    slv_system_t sys;
    struct Instance *inst, *root;
    int32_t client;
    SlvClientToken token;
    bool operator==(const Kept &o) const {
      return sys == o.sys && inst == o.inst && root == o.root && client == o.client &&
             token == o.token;
    }
  };
  // Without a system there is no client to ask, so -2 and a null token stand in and the solver
  // calls are not made on a null system.
  static Kept Now() {
    return {g_solvsys_cur, g_solvinst_cur, g_solvinst_root,
            g_solvsys_cur ? slv_current_solver_index(g_solvsys_cur) : -2,
            g_solvsys_cur ? slv_get_client_token(g_solvsys_cur) : nullptr};
  }

 public:
  // The type is public because the table kWithoutSystem names it from outside the class.
  struct Case {
    std::string script;
    Answer want;
    std::string err;  // standard error; standard output stays empty
  };

 protected:
  // Runs the rows in order and keeps going after a mismatch, with the script in the failure text.
  // Since no row may change the state, the order of the rows does not matter to the result.
  void ExpectRefusals(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.script);
      const Kept before = Now();
      Printed p = RunPrinted(c.script);
      EXPECT_EQ(p.answer, c.want);
      EXPECT_EQ(p.err, c.err);
      EXPECT_EQ(p.out, "");
      EXPECT_TRUE(Now() == before);
    }
  }
};

// The table shows the order of the checks inside a command: the words come first and the system
// after them. "slv_solve x" is refused for its argument although there is no system either, and
// "slv_iterate 0" for its step count, while "slv_iterate 3" gets as far as the missing system. The
// closing slv_checksys rows are not refusals: they answer 0, even with an extra word.
const std::vector<SolverCommandsTest::Case> kWithoutSystem = {
    {"slv_import_qlfdid", Err("slv_import_qlfdid <qlfdid> [test]"), ""},
    {"slv_import_qlfdid a b c", Err("slv_import_qlfdid <qlfdid> [test]"), ""},
    {"slv_import_qlfdid nosuch",
     Err("slv_import_qlfdid: Tlm_BrowQlfdidSearchCmd: Orphaned nosuch"),
     "slv_import_qlfdid: Tlm_BrowQlfdidSearchCmd error\n"},
    {"slv_checksim", Err("error in call to slv_checksim"),
     "call is: slv_checksim <simname>\n"},
    {"get_model_children", Err("expected get_model_children <qlfdid>"), ""},
    {"get_model_children nosuch",
     Err("get_model_children: QlfdidSearch error: nosuch not found"), ""},
    {"slv_select_solver", Err("1 argument expected for slv_select_solver"),
     "call is: slv_select_solver <N>\n"},
    {"slv_select_solver 0", Err("slv_select_solver called without slv_system"),
     "slv_select_solver called with NULL pointer\n"},
    {"slv_get_solver 0", Err("No args allowed for slv_get_solver"),
     "call is: slv_get_solver <N>\n"},
    {"slv_get_solver", Err("slv_get_solver called without slv_system"),
     "slv_get_solver called with NULL pointer\n"},
    {"slv_eligible_solver", Err("slv_eligible_solver: solver number expected"),
     "call is: slv_eligible_solver <solver number> [all]\n"},
    {"slv_eligible_solver 0 all x", Err("slv_eligible_solver: solver number expected"),
     "call is: slv_eligible_solver <solver number> [all]\n"},
    {"slv_eligible_solver 0", Err("slv_eligible_solver called without slv_system"),
     "slv_eligible_solver called with NULL pointer\n"},
    {"slv_presolve x", Err("no arguments allowed for presolve"),
     "call is: presolve <no args>\n"},
    {"slv_presolve", Err("empty solver context."), "Presolve called with NULL system.\n"},
    {"slv_resolve x", Err("no arguments allowed for resolve"),
     "call is: resolve <no args>\n"},
    {"slv_resolve", Err("empty solver context."), "Resolve called with NULL system.\n"},
    {"slv_solve x", Err("no arguments allowed for slv_solve"),
     "call is: slv_solve <no args>\n"},
    {"slv_solve", Err(" empty solver context."), "slv_solve called with NULL system.\n"},
    {"slv_iterate", Err("need an iteration count for slv_iterate"),
     "call is: slv_iterate <steps> [timelimit]\n"},
    {"slv_iterate 1 2 3", Err("too many arguments to slv_iterate"),
     "call is: slv_iterate <steps> [timelimit]\n"},
    {"slv_iterate 0", Err("slv_iterate called with bad step count."),
     "slv_iterate called with bad step count.\n"},
    {"slv_iterate x", Err("slv_iterate called with bad step count."),
     "slv_iterate called with bad step count.\n"},
    {"slv_iterate 10 0.05", Err("slv_iterate called with bad time limit."),
     "slv_iterate called with bad time limit.\n"},
    {"slv_iterate 10 y", Err("slv_iterate called with bad time limit."),
     "slv_iterate called with bad time limit.\n"},
    {"slv_iterate 3", Err(" empty solver context."),
     "slv_iterate called with NULL system.\n"},
    {"slv_reanalyze x", Err("wong # arguments for slv_reanalyze"),
     "call is: slv_reanalyze <no args>\n"},
    {"slv_reanalyze", Err("empty solver context."),
     "Reanalyze called with NULL system.\n"},
    {"slv_check_and_reanalyze", Err("wong # arguments for slv_check_and_reanalyze"),
     "call is: slv_check_and_reanalyze <instance_name>\n"},
    {"slv_check_and_reanalyze s", Err("empty solver context."),
     "CheckAndReanalyze called with NULL system.\n"},
    {"slv_get_obj_list", Err("slv_get_obj_list wants output device."),
     "call is: slv_get_obj_list <out>\n"},
    {"slv_get_obj_list 2", Err("slv_get_obj_list called without slv_system"),
     "slv_get_obj_list called with NULL pointer\n"},
    {"slv_set_obj_by_num", Err("slv_set_obj_by_num wants objective number."),
     "call is: slv_set_obj_by_num <num>\n"},
    {"slv_set_obj_by_num 0", Err("slv_set_obj_by_num called without slv_system"),
     "slv_set_obj_by_num called with NULL pointer\n"},
    {"slv_get_obj_num", Err("slv_get_obj_num wants output device."),
     "call is: slv_get_obj_num <out>\n"},
    {"slv_get_obj_num 2", Err("slv_get_obj_num called without slv_system"),
     "slv_get_obj_num called with NULL pointer\n"},
    {"slv_set_independent", Err("slv_set_independent wants at least 1 var index"),
     "call is: slv_set_independent <ndx ...>\n"},
    {"slv_set_independent 0", Err("slv_set_independent without slv_system"),
     "slv_set_independent called with NULL pointer\n"},
    {"slv_set_haltflag", Err("wrong # args : Usage slv_set_haltflag"), ""},
    {"slv_set_haltflag 1 2", Err("wrong # args : Usage slv_set_haltflag"), ""},
    {"u_slvgetrelval", Err("{u_slvgetrelval expects solver relation index.}"), ""},
    {"u_slvgetvarval 1 2", Err("{u_slvgetvarval expects solver variable index.}"), ""},
    {"u_slvgetobjval", Err("{u_slvgetobjval expects solver objective index.}"), ""},
    {"u_slvgetrelval 0", Err("{u_slvgetrelval called without slv_system}"),
     "u_slvgetrelval called with NULL pointer\n"},
    {"u_slvgetvarval 0", Err("{u_slvgetvarval called without slv_system}"),
     "u_slvgetvarval called with NULL pointer\n"},
    {"u_slvgetobjval 0", Err("{u_slvgetobjval called without slv_system}"),
     "u_slvgetobjval called with NULL pointer\n"},
    {"slv_checksys", Ok("0"), ""},
    {"slv_checksys extra", Ok("0"), ""},
};

// Every refusal without a system, then with one (and the selected client,
// the token and the instance references untouched by each).
TEST_F(SolverCommandsTest, RefusalsLeaveTheStateAsItWas) {
  // Nothing has been loaded yet, so names such as s and nosuch are unknown here and the snapshot
  // holds null references.
  ExpectRefusals(kWithoutSystem);
  LoadSolve();
  ASSERT_EQ(Import("three", "s"), Ok("Solver instance created."));
  // After the presolve there is a client token to lose, which makes the comparisons below stricter
  // than they are without a system.
  ASSERT_EQ(RunQuiet("slv_presolve"), Ok(""));
  // The clients are numbered 0 to 2, so 3 is the first number refused. Words that are not numbers
  // fare like bad numbers: "slv_select_solver x" reports -1. Objective 0 is refused because this
  // model has no objectives, and four indices are more than the variable list allows even though
  // one of them is repeated.
  std::vector<Case> with = {
      {"slv_select_solver 3", Err("Solver not available."),
       "unknown solver (3). Not selected!\n"},
      {"slv_select_solver -1", Err("Solver not available."),
       "unknown solver (-1). Not selected!\n"},
      {"slv_select_solver x", Err("Solver not available."),
       "unknown solver (-1). Not selected!\n"},
      {"slv_eligible_solver 3",
       Err("slv_eligible_solver: called with invalid solver number"), ""},
      {"slv_eligible_solver y",
       Err("slv_eligible_solver: called with invalid solver number"), ""},
      {"slv_iterate 10 0.05", Err("slv_iterate called with bad time limit."),
       "slv_iterate called with bad time limit.\n"},
      {"slv_get_obj_list 3", Err("slv_get_obj_list: invalid output dev #"),
       "slv_get_obj_list: first arg is 0,1, or 2\n"},
      {"slv_get_obj_list x", Err("slv_get_obj_list: invalid output dev #"),
       "slv_get_obj_list: first arg is 0,1, or 2\n"},
      {"slv_get_obj_num -1", Err("slv_get_obj_num: invalid output dev #"),
       "slv_get_obj_num: first arg is 0,1, or 2\n"},
      {"slv_set_obj_by_num 0", Err("slv_set_obj_by_num: invalid objective number"),
       "slv_set_obj_by_num: invalid objective number\n"},
      {"slv_set_obj_by_num z", Err("slv_set_obj_by_num: invalid objective number"),
       "slv_set_obj_by_num: invalid objective number\n"},
      {"slv_set_independent 0 1 2 0",
       Err("slv_set_independent called with too many vars"),
       "slv_set_independent called with too many vars\n"},
      {"slv_checksim", Err("error in call to slv_checksim"),
       "call is: slv_checksim <simname>\n"},
      {"u_slvgetvarval x", Err("{u_slvgetvarval: variable requested does not exist}"),
       "u_slvgetvarval: variable index invalid.\n"},
  };
  ExpectRefusals(with);
  // The refusals above must not have cost the system itself.
  EXPECT_EQ(RunQuiet("slv_checksys"), Ok("1"));
}

// The problems of the examples from the commands, to the known solutions.
TEST_F(SolverCommandsTest, TheMainRoadSolvesTheNonlinearProblems) {
  // Each problem goes the whole way through the commands: import, choice of client, parameters,
  // presolve and solve. All of them use the simulation name c, so each is destroyed before the
  // next begins.
  LoadProblems();
  // The names of the values are relative to the simulation, and the tolerance is relative to the
  // expected value. The number of blocks is part of the expectation: the chain splits into 10000
  // blocks, while the other two problems are solved as one.
  struct Problem {
    const char *type;
    int blocks;
    std::vector<std::pair<std::string, double>> values;
    double tol;
  } problems[] = {
      {"chain_10000",
       10000,
       {{"c[10000]", 6.8696650025349124e-02},
        {"T[10000]", 1.0276796486604387e+00},
        {"r[10000]", 9.4908179754525271e-02}},
       1e-9},
      {"bratu_50", 1, {{"u[26][26]", 7.9640631296691933e-01}}, 1e-9},
      {"powell_badly_scaled",
       1,
       {{"x1", 1.0981593296998163e-05}, {"x2", 9.1061467398665332e+00}},
       1e-8},
  };
  for (const Problem &pr : problems) {
    SCOPED_TRACE(pr.type);
    ASSERT_EQ(Import(pr.type, "c"), Ok("Solver instance created."));
    EXPECT_EQ(RunQuiet("slv_select_solver 0"), Ok("0"));
    // The parameters are set after the import because they belong to the current system, and each
    // import here makes a new one.
    SetParm("feastol", 1e-10);
    SetParm("iterationlimit", 100);
    EXPECT_EQ(RunQuiet("slv_presolve"), Ok(""));
    EXPECT_EQ(RunQuiet("slv_solve"), Ok(""));
    const slv_status_t st = Status();
    EXPECT_NE(st.bits & SLV_STATUS_OK, 0u);
    EXPECT_NE(st.bits & SLV_STATUS_CONVERGED, 0u);
    // A finished solve must also take back the ready bit, so that the status does not call for
    // more iterations.
    EXPECT_EQ(st.bits & SLV_STATUS_READY_TO_SOLVE, 0u);
    EXPECT_EQ(st.number_of_blocks, pr.blocks);
    for (const auto &v : pr.values) {
      // The bound scales with the size of the value. For x1, about 1.1e-05 with a tolerance of
      // 1e-8, the allowed error is about 1.1e-13, where a fixed bound of 1e-8 would accept much
      // worse results.
      EXPECT_NEAR(Value("c." + v.first), v.second, pr.tol * std::fabs(v.second))
          << v.first;
    }
    ASSERT_EQ(RunQuiet("sim_destroy c"), Ok("Simulation c deleted"));
    // Destroying the simulation has to drop the system built on it, or the next import would start
    // with a system whose instances are gone.
    EXPECT_EQ(g_solvsys_cur, nullptr);
  }
}

// One step a call: the iteration count rises by one per call after the
// first, which only positions on the first block; the block moves forward
// to the end.
TEST_F(SolverCommandsTest, IterateAdvancesOneStepACall) {
  // The chain is used because its many blocks give a long run in which both the iteration count
  // and the block number can be followed.
  LoadProblems();
  ASSERT_EQ(Import("chain_10000", "c"), Ok("Solver instance created."));
  SetParm("feastol", 1e-10);
  ASSERT_EQ(RunQuiet("slv_presolve"), Ok(""));
  EXPECT_EQ(Status().iteration, 0);
  ASSERT_EQ(RunQuiet("slv_iterate 1"), Ok(""));
  // The count is still 0 after the first call, so the loop below starts from 0 and expects 1 after
  // its own first call.
  EXPECT_EQ(Status().iteration, 0);
  int last_iteration = 0, last_block = Status().current_block;
  bool steady = true;
  int calls = 0;
  // The limit on calls turns a solver that makes no progress into a failed test instead of an
  // endless one.
  while ((Bits() & SLV_STATUS_CONVERGED) == 0 && calls < 200000) {
    ASSERT_EQ(Run("slv_iterate 1"), Ok(""));
    calls++;
    const slv_status_t st = Status();
    // One flag gathers the result of all steps, so a break in the sequence gives a single failure
    // and not thousands. A count that goes from 4 to 6, or a block that goes from 7 back to 6,
    // clears it for good.
    steady =
        steady && st.iteration == last_iteration + 1 && st.current_block >= last_block;
    last_iteration = st.iteration;
    last_block = st.current_block;
  }
  EXPECT_TRUE(steady);
  EXPECT_NE(Bits() & SLV_STATUS_CONVERGED, 0u);
  // Blocks count from 0, so the last of 10000 is number 9999. A position past the end is accepted
  // as well.
  EXPECT_GE(last_block, 9999);
  EXPECT_NEAR(Value("c.c[10000]"), 6.8696650025349124e-02, 1e-9);
}

// Importing again keeps the system while nothing was compiled; a new
// instantiation rebuilds it with the same client.
TEST_F(SolverCommandsTest, ImportKeepsOrRebuildsTheSystem) {
  LoadSolve();
  ASSERT_EQ(Import("three", "s"), Ok("Solver instance created."));
  const std::string fake = std::to_string(fake_);
  // The fake client is selected because it is not the default one. If a rebuild forgot the
  // selection, the query after it would answer another number.
  EXPECT_EQ(RunQuiet("slv_select_solver " + fake), Ok(fake));
  const slv_system_t sys = g_solvsys_cur;
  const SlvClientToken token = slv_get_client_token(sys);
  // Nothing was instantiated since the first import, so the same system and the same token must
  // come back.
  EXPECT_EQ(RunQuiet("slv_import_qlfdid s"), Ok("Solver instance created."));
  EXPECT_EQ(g_solvsys_cur, sys);
  EXPECT_EQ(slv_get_client_token(sys), token);
  EXPECT_EQ(g_solvinst_cur, At("s"));
  EXPECT_EQ(g_solvinst_root, At("s"));
  // The new simulation has nothing to do with s, yet it counts as a compilation, and so the next
  // import of s rebuilds the system.
  ASSERT_EQ(RunQuiet("sim_instantiate t bare"), Ok("0"));
  EXPECT_EQ(RunQuiet("slv_import_qlfdid s"), Ok("Solver instance created."));
  // The address is not compared with the old one: an allocator may hand out the same address
  // again, so neither result would prove a rebuild. What is checked is that a system exists and
  // that its client is still the fake one.
  EXPECT_NE(g_solvsys_cur, nullptr);
  EXPECT_EQ(RunQuiet("slv_get_solver"), Ok(fake));
  // selecting the selected client keeps its token, another makes a new one
  const SlvClientToken kept = slv_get_client_token(g_solvsys_cur);
  EXPECT_EQ(RunQuiet("slv_select_solver " + fake), Ok(fake));
  EXPECT_EQ(slv_get_client_token(g_solvsys_cur), kept);
  EXPECT_EQ(RunQuiet("slv_select_solver 0"), Ok("0"));
  EXPECT_EQ(RunQuiet("slv_get_solver"), Ok("0"));
  EXPECT_EQ(RunQuiet("slv_available"), Ok("DIZor DAZez FakeCmd"));
  // the flush empties everything
  EXPECT_EQ(RunQuiet("slv_checksys"), Ok("1"));
  // The flush takes extra words without complaint and answers with an empty string.
  EXPECT_EQ(RunQuiet("slv_flush_solver extra words"), Ok(""));
  EXPECT_EQ(RunQuiet("slv_checksys"), Ok("0"));
  // The references to the instance and its root go together with the system, so nothing is left
  // pointing into the tree.
  EXPECT_EQ(g_solvinst_cur, nullptr);
  EXPECT_EQ(g_solvinst_root, nullptr);
}

// The test word builds nothing; without it the kinds that cannot be solved
// are refused with their texts.
TEST_F(SolverCommandsTest, ImportTestsAndRefusesWhatCannotBeSolved) {
  // Three simulations cover the outcomes: three can be solved, pend has a pending statement, and
  // bare passes the checks on its kind and pendings but gives no system.
  LoadSolve();
  ASSERT_EQ(RunQuiet("sim_instantiate s three"), Ok("0"));
  ASSERT_EQ(RunQuiet("sim_instantiate p pend"), Ok("0"));
  ASSERT_EQ(RunQuiet("sim_instantiate b bare"), Ok("0"));
  // With the test word the answer is 0 for an instance that can be solved and 1 for one that
  // cannot. Both are normal results, while the same instances without the word bring a Tcl error.
  Printed p = RunPrinted("slv_import_qlfdid s test");
  EXPECT_EQ(p.answer, Ok("0"));
  EXPECT_EQ(g_solvsys_cur, nullptr);
  EXPECT_EQ(RunPrinted("slv_import_qlfdid s.x test").answer, Ok("1"));
  p = RunPrinted("slv_import_qlfdid p test");
  EXPECT_EQ(p.answer, Ok("1"));
  EXPECT_NE(p.err, "");  // the instance check
  p = RunPrinted("slv_import_qlfdid s.x");
  // A variable inside a model is refused by its kind, before its completeness comes into question.
  EXPECT_EQ(p.answer, Err("Instance kind not MODEL."));
  EXPECT_EQ(p.err, "Instance imported is not a solvable kind.\n");
  p = RunPrinted("slv_import_qlfdid p");
  EXPECT_EQ(p.answer, Err("Instance has pendings: Not imported."));
  EXPECT_EQ(p.err, "Instance imported is incomplete: 1 pendings.\n");
  p = RunPrinted("slv_import_qlfdid b");
  EXPECT_EQ(p.answer, Err("Bad relations found: solve system not created."));
  EXPECT_NE(p.err.find("Models sent to solver"), std::string::npos) << p.err;
  // The report is searched for two separate pieces, so text that the solver prints between them
  // does not matter.
  EXPECT_NE(p.err.find("system_build returned NULL.\n"), std::string::npos) << p.err;
  EXPECT_EQ(g_solvsys_cur, nullptr);
  // The instance stays recorded although no system was built. Code that reads this reference must
  // therefore not conclude from it that a system exists.
  EXPECT_EQ(g_solvinst_cur, At("b"));
  // the simulation check
  p = RunPrinted("slv_checksim s");
  EXPECT_EQ(p.answer, Ok("0"));
  EXPECT_EQ(p.err, "");
  // The check has a lasting effect: it makes the simulation it was given the current root.
  EXPECT_EQ(g_solvinst_root, At("s"));
  p = RunPrinted("slv_checksim p");
  EXPECT_EQ(p.answer, Ok("1"));
  // The count goes to standard error without a line end, and the answer stays a normal result of
  // 1.
  EXPECT_EQ(p.err, "Found 1 pendings.");
  p = RunPrinted("slv_checksim nosuch");
  EXPECT_EQ(p.answer, Err("Simulation specified not found."));
  EXPECT_EQ(p.err, "Solve called with NULL root instance.\n");
  // An unknown name clears the root that the earlier checks had set, so an old simulation is not
  // taken for the one asked about.
  EXPECT_EQ(g_solvinst_root, nullptr);
}

TEST_F(SolverCommandsTest, ModelChildrenOneLevelDeep) {
  LoadSolve();
  ASSERT_EQ(RunQuiet("sim_instantiate s parts"), Ok("0"));
  // The names with brackets stand in braces because the answer is a Tcl list. The arrays arr and
  // sym are not listed themselves: their elements take their place, which makes six entries.
  const std::string want = "a {arr[1]} {arr[2]} b {sym['p']} {sym['q']}";
  EXPECT_EQ(RunQuiet("get_model_children s"), Ok(want));
  EXPECT_EQ(RunQuiet("llength [get_model_children s]"), Ok("6"));
  // Tcl counts from 0: a, arr[1], arr[2] and b are 0 to 3, so 4 is sym['p']. Taking the element
  // out of the list also removes its braces.
  EXPECT_EQ(RunQuiet("lindex [get_model_children s] 4"), Ok("sym['p']"));
  EXPECT_EQ(RunQuiet("get_model_children s.arr"), Ok("[1] [2]"));  // its elements
  // A model without model children is a normal case with an empty answer. The plain variable v
  // below is an error instead.
  EXPECT_EQ(RunQuiet("get_model_children s.a"), Ok(""));
  Printed p = RunPrinted("get_model_children s.v");
  EXPECT_EQ(p.answer, Err("Only MODEL and ARRAY instances may have model children."));
  EXPECT_EQ(p.err, "Instance specified is not a model or array.\n");
}

// Each row of the table asks its own client, and so does the answer.
TEST_F(SolverCommandsTest, EligibilityIsEachClientsOwn) {
  LoadSolve();
  ASSERT_EQ(Import("ineq", "s"), Ok("Solver instance created."));
  // The parameters are changed on a copy and put back, since the table goes to the stream named
  // there. Pointing it at standard error lets the test capture the table.
  slv_parameters_t p;
  slv_get_parameters(g_solvsys_cur, &p);
  p.output_less_important = stderr;
  slv_set_parameters(g_solvsys_cur, &p);
  const int newton = slv_eligible_solver_index(g_solvsys_cur, 0);
  // The expected word for this client is asked from the solver itself, so the test compares the
  // command with the client and does not fix whether that client can take the problem.
  const int dazez = slv_eligible_solver_index(g_solvsys_cur, 1);
  EXPECT_EQ(newton, 0);
  // The answer of the command is about client 0 alone, even when the word all brings the whole
  // table. One client says no and another yes for the same system, so a single shared answer could
  // not pass.
  Printed pr = RunPrinted("slv_eligible_solver 0 all");
  EXPECT_EQ(pr.answer, Ok("0"));
  EXPECT_EQ(pr.err, std::string("Solver   Name       ?Eligible\n"
                                "-----------------------------\n"
                                "*  0     DIZor          NO\n"
                                "   1     DAZez          ") +
                        (dazez ? "YES" : "NO") +
                        "\n"
                        "   2     FakeCmd        YES\n");
  EXPECT_EQ(RunQuiet("slv_eligible_solver 2"), Ok("1"));
  EXPECT_EQ(RunQuiet("slv_eligible_solver 1"), Ok(dazez ? "1" : "0"));
  // without the stream nothing is printed
  p.output_less_important = nullptr;
  slv_set_parameters(g_solvsys_cur, &p);
  pr = RunPrinted("slv_eligible_solver 2 all");
  // The answer does not depend on the stream, so a caller that wants only the number can leave the
  // stream out.
  EXPECT_EQ(pr.answer, Ok("1"));
  EXPECT_EQ(pr.err, "");
}

// A trapped floating-point signal in a run ends that command only.
TEST_F(SolverCommandsTest, AFloatingPointTrapEndsOnlyTheCommand) {
  LoadSolve();
  ASSERT_EQ(Import("three", "s"), Ok("Solver instance created."));
  // The trap has to be in force before the client raises the signal. Under the default action
  // SIGFPE ends the process, and the whole test program with it.
  ASSERT_EQ(RunQuiet("slv_trapfp"), Ok(""));
  ASSERT_EQ(RunQuiet("slv_select_solver " + std::to_string(fake_)),
            Ok(std::to_string(fake_)));
  ASSERT_EQ(RunQuiet("slv_presolve"), Ok(""));
  // The flag makes the fake client raise the signal inside its own calls. It is a global shared by
  // all uses of the fake, so the test clears it again before the end.
  slv_test::g_command_fake.raise_fpe = true;
  // This local type hides the fixture's method Run for the rest of the test, which is why the
  // commands below go through RunQuiet and RunPrinted. Each row points at the counter of the
  // client call that its command should reach.
  struct Run {
    const char *cmd, *name;
    int32_t *count;
  } runs[] = {{"slv_solve", "slv_solve", &slv_test::g_command_fake.solves},
              {"slv_presolve", "slv_presolve", &slv_test::g_command_fake.presolves},
              {"slv_resolve", "slv_resolve", &slv_test::g_command_fake.resolves}};
  for (const Run &r : runs) {
    SCOPED_TRACE(r.cmd);
    const int32_t before = *r.count;
    Printed p = RunPrinted(r.cmd);
    EXPECT_EQ(p.answer,
              Err(std::string(" Floating point exception in ") + r.name + ". Help!"));
    EXPECT_NE(p.err.find(std::string("Floating point exception in ") + r.name + "!!\n"),
              std::string::npos)
        << p.err;
    // One more call shows that the client was really entered, so the error came from the signal
    // inside it and not from an earlier refusal.
    EXPECT_EQ(*r.count, before + 1);
    EXPECT_EQ(RunQuiet("slv_get_solver"),
              Ok(std::to_string(fake_)));  // the shell goes on
  }
  // The trapped calls did not finish, so a clean presolve comes first to make the system ready.
  // Otherwise slv_iterate would run no step and no signal would be raised.
  slv_test::g_command_fake.raise_fpe = false;
  ASSERT_EQ(RunQuiet("slv_presolve"), Ok(""));
  slv_test::g_command_fake.raise_fpe = true;
  const int32_t iterates = slv_test::g_command_fake.iterates;
  Printed p = RunPrinted("slv_iterate 3");
  EXPECT_EQ(p.answer, Err(" Floating point exception in slv_iterate. Help!"));
  EXPECT_NE(p.err.find("Floating point exception in slv_iterate!!\n"), std::string::npos);
  // Three steps were asked for, but the count rises by one: the first step trapped and the other
  // two were not tried.
  EXPECT_EQ(slv_test::g_command_fake.iterates, iterates + 1);  // the loop ended there
  slv_test::g_command_fake.raise_fpe = false;
  // The same system can still be solved to the end, so the trap left nothing behind that blocks
  // later runs.
  EXPECT_EQ(RunQuiet("slv_solve"), Ok(""));
  EXPECT_NE(Bits() & SLV_STATUS_CONVERGED, 0u);
}

// Many traps push one interrupt handler; the release pops only the
// floating-point trap.
TEST_F(SolverCommandsTest, TrapsDoNotFillTheInterruptStack) {
  // Repeating the pair shows a leak clearly: if every slv_trapfp pushed another interrupt handler,
  // the stack would be 45 deeper at the end and not 1. The loop also requires that no round prints
  // a complaint.
  for (int k = 0; k < 45; k++) {
    Printed p = RunPrinted("slv_trapfp; slv_untrapfp");
    ASSERT_EQ(p.answer, Ok("")) << k;
    ASSERT_EQ(p.err, "") << k;
  }
  EXPECT_EQ(Tlm_SignalStackDepth(SIGINT), int_depth_ + 1);
  EXPECT_EQ(Tlm_SignalHandlerTop(SIGINT), Tlm_SolvInterruptHandler);
  // Each release took back what its trap had pushed, so this stack is at its starting depth.
  EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), fpe_depth_);
  // A single trap after the loop shows which handler is on top while it is in force.
  ASSERT_EQ(RunQuiet("slv_trapfp"), Ok(""));
  EXPECT_EQ(Tlm_SignalHandlerTop(SIGFPE), Tlm_SignalTrap);
  EXPECT_EQ(RunQuiet("slv_untrapfp"), Ok(""));
  EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), fpe_depth_);
  EXPECT_EQ(Tlm_SignalStackDepth(SIGINT), int_depth_ + 1);
  EXPECT_EQ(Run("slv_trapfp -h").code, TCL_OK);  // the help check
  // Asking for help must not install anything, so the depth is the same as before.
  EXPECT_EQ(Tlm_SignalStackDepth(SIGFPE), fpe_depth_);
}

// The interrupt handler raises the flags at once; its report comes when Tcl
// next reaches a safe point.
TEST_F(SolverCommandsTest, TheInterruptRaisesTheFlagsAndReportsLater) {
  // This command puts the interrupt handler in force. Without it the signal raised below would not
  // reach Tlm_SolvInterruptHandler.
  ASSERT_EQ(RunQuiet("slv_trapfp"), Ok(""));
  ASSERT_EQ(Run("set tlmSolvStatVect(menubreak)"), Ok("0"));
  ::testing::internal::CaptureStdout();
  // A signal raised in its own thread is handled before raise returns, so the flags can be read in
  // the lines that follow without waiting.
  raise(SIGINT);
  const std::string at_once = ::testing::internal::GetCapturedStdout();
  // The handler may run in the middle of other work, so it only sets flags and prints nothing.
  EXPECT_EQ(at_once, "");
  EXPECT_EQ(g_slv_halt_flag, 1);
  EXPECT_EQ(g_script_interrupt, 1);
  EXPECT_EQ(g_proc_user_interrupt, 1);
  // Evaluating a script gives Tcl its safe point. The command still gives its own answer, 1, with
  // the report printed beside it.
  Printed p = RunPrinted("set a 1");
  EXPECT_EQ(p.answer, Ok("1"));
  EXPECT_EQ(p.out,
            "\ntrelmo4: SIGINT caught.\nCtrl-D or click Toolbox/exit/Confirm to quit.\n");
  // The Tcl variable changes together with the report, not in the handler. It was 0 before the
  // signal and can be read as 1 only after a script has run.
  EXPECT_EQ(Run("set tlmSolvStatVect(menubreak)"), Ok("1"));
  EXPECT_EQ(Tlm_SignalHandlerTop(SIGINT), Tlm_SolvInterruptHandler);  // still in force
}

// A raised halt flag stops every iteration until it is cleared.
TEST_F(SolverCommandsTest, TheHaltFlagStopsSolvingUntilCleared) {
  LoadSolve();
  ASSERT_EQ(Import("three", "s"), Ok("Solver instance created."));
  ASSERT_EQ(RunQuiet("slv_presolve"), Ok(""));
  // The flag is raised after the presolve, so the system is ready and nothing but the flag keeps
  // it from iterating.
  EXPECT_EQ(RunQuiet("slv_set_haltflag 1"), Ok(""));
  EXPECT_EQ(g_slv_halt_flag, 1);
  // A halted solve is not an error. The command answers as usual, and only the status shows that
  // no iteration was made and nothing converged.
  EXPECT_EQ(RunQuiet("slv_solve"), Ok(""));
  EXPECT_EQ(Status().iteration, 0);
  EXPECT_EQ(Bits() & SLV_STATUS_CONVERGED, 0u);
  EXPECT_EQ(RunQuiet("slv_iterate 3"), Ok(""));
  EXPECT_EQ(Status().iteration, 0);
  EXPECT_EQ(RunQuiet("slv_set_haltflag nonsense"), Ok(""));  // no number: 0
  EXPECT_EQ(g_slv_halt_flag, 0);
  // Clearing the flag is enough: the same system solves without another presolve, since the halted
  // calls did not use up its readiness.
  EXPECT_EQ(RunQuiet("slv_solve"), Ok(""));
  EXPECT_NE(Bits() & SLV_STATUS_CONVERGED, 0u);
  EXPECT_DOUBLE_EQ(Value("s.z"), 9.0);
}

// A system that is not ready runs no iteration.
TEST_F(SolverCommandsTest, IterateOnASystemNotReadyRunsNothing) {
  LoadSolve();
  ASSERT_EQ(Import("three", "s"), Ok("Solver instance created."));
  // The client is selected but not presolved, which is what leaves the system not ready.
  ASSERT_EQ(RunQuiet("slv_select_solver " + std::to_string(fake_)),
            Ok(std::to_string(fake_)));
  // The command succeeds although nothing ran, so the test has to look at the client's counter to
  // see the difference.
  EXPECT_EQ(RunQuiet("slv_iterate 3"), Ok(""));
  EXPECT_EQ(slv_test::g_command_fake.iterates, 0);
  ASSERT_EQ(RunQuiet("slv_presolve"), Ok(""));
  // The second word is a time limit. The three steps finish within it, so the counter reaches
  // exactly 3.
  EXPECT_EQ(RunQuiet("slv_iterate 3 1"), Ok(""));
  EXPECT_EQ(slv_test::g_command_fake.iterates, 3);
}

// The device number decides where the answer goes: 0 prints to standard output, 1 prints to
// standard error, and 2 returns it as the Tcl result. The printed forms carry a heading, while the
// returned form is meant for scripts.
TEST_F(SolverCommandsTest, ObjectivesByDeviceAndNumber) {
  LoadSolve();
  ASSERT_EQ(Import("objs", "s"), Ok("Solver instance created."));
  EXPECT_EQ(RunQuiet("slv_get_obj_list 2"), Ok("{0 1 }"));
  Printed p = RunPrinted("slv_get_obj_list 0");
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_EQ(p.out, "Objective indices:\n0\n1\n");
  p = RunPrinted("slv_get_obj_list 1");
  EXPECT_EQ(p.err, "Objective indices:\n0\n1\n");
  EXPECT_EQ(RunQuiet("slv_get_obj_num 2"), Ok("0 "));  // the first, from the build
  EXPECT_EQ(RunQuiet("slv_set_obj_by_num 1"), Ok(""));
  EXPECT_EQ(RunQuiet("slv_get_obj_num 2"), Ok("1 "));
  p = RunPrinted("slv_get_obj_num 0");
  EXPECT_EQ(p.out, "Objective index: 1\n");
  p = RunPrinted("slv_get_obj_num 1");
  EXPECT_EQ(p.err, "Objective index: 1\n");
  // The model has objectives 0 and 1, so 2 is the first number out of range. The refusal must
  // leave objective 1 selected, which the next line checks.
  EXPECT_EQ(RunQuiet("slv_set_obj_by_num 2"),
            Err("slv_set_obj_by_num: invalid objective number"));
  EXPECT_EQ(RunQuiet("slv_get_obj_num 2"), Ok("1 "));
  // The number -1 is accepted and leaves no objective selected. Other numbers outside the list are
  // refused.
  EXPECT_EQ(RunQuiet("slv_set_obj_by_num -1"), Ok(""));
  EXPECT_EQ(RunQuiet("slv_get_obj_num 2"), Ok("-1 "));
  EXPECT_EQ(Run("slv_get_obj_num -h").code, TCL_OK);
  // a system without objectives
  ASSERT_EQ(Import("three", "t"), Ok("Solver instance created."));
  // A system without objectives returns an empty list and not an error, so a script can loop over
  // the answer without a special case.
  EXPECT_EQ(RunQuiet("slv_get_obj_list 2"), Ok("{}"));
  p = RunPrinted("slv_get_obj_list 0");
  EXPECT_EQ(p.out, "Objective indices:\n");
}

// The basis change removes no variable: every valid index is listed.
TEST_F(SolverCommandsTest, IndependentVariablesTheBasisKeeps) {
  LoadSolve();
  ASSERT_EQ(Import("loose", "s"), Ok("Solver instance created."));
  ASSERT_EQ(RunQuiet("slv_presolve"), Ok(""));
  // no output assignment: both columns are non-basic
  Printed p = RunPrinted("slv_set_independent 1 0");
  // The answer lists the indices that could not be made independent, in the order in which they
  // were given.
  EXPECT_EQ(p.answer, Ok("1 0"));
  std::string names[2];
  for (int k = 0; k < 2; k++) {
    // var_name_string returns a string that the caller must free, so the name is copied into names
    // first. The index k is the position in the solver's variable list, the same numbering that
    // the command uses.
    char *name =
        var_name_string(g_solvsys_cur, slv_get_solvers_var_list(g_solvsys_cur)[k]);
    names[k] = name;
    free(name);
  }
  // The messages follow the order of the arguments, so the name of variable 1 comes before that of
  // variable 0.
  EXPECT_EQ(p.err, "Unable to remove " + names[1] +
                       " from the basis.\nUnable to remove " + names[0] +
                       " from the basis.\n");
  p = RunPrinted("slv_set_independent 0 1 0");
  // The number of arguments is checked against the two variables. All three indices are valid on
  // their own, but together they are too many.
  EXPECT_EQ(p.answer, Err("slv_set_independent called with too many vars"));
  p = RunPrinted("slv_set_independent 2");
  EXPECT_EQ(p.answer, Err("slv_set_independent: invalid variable number"));
  // Indices count from 0, so with two variables 1 is the last valid one and 2 is refused by name
  // in the message.
  EXPECT_EQ(p.err, "slv_set_independent: 2 is not number in variable list\n");
}

// Reanalysis picks up a switched WHEN; without one it changes nothing.
TEST_F(SolverCommandsTest, ReanalysisFollowsTheWhen) {
  // The value of y shows which branch of the WHEN was solved: 2 with the starting choice and 3
  // after the method other. The methods change the choice in the model, and the solver's system
  // follows only once it is reanalyzed.
  LoadSolve();
  ASSERT_EQ(Import("switched", "s"), Ok("Solver instance created."));
  ASSERT_EQ(RunQuiet("slv_presolve; slv_solve"), Ok(""));
  EXPECT_DOUBLE_EQ(Value("s.y"), 2.0);
  ASSERT_EQ(RunQuiet("brow_runmethod -method other -qlfdid s"), Ok(""));
  EXPECT_EQ(RunQuiet("slv_reanalyze"), Ok(""));
  // Reanalysis changes which relations take part, so the system is presolved again before it is
  // solved.
  ASSERT_EQ(RunQuiet("slv_presolve; slv_solve"), Ok(""));
  EXPECT_DOUBLE_EQ(Value("s.y"), 3.0);
  ASSERT_EQ(RunQuiet("brow_runmethod -method default_self -qlfdid s"), Ok(""));
  // This form takes the name of the instance. Going back to the first choice with it must give 2
  // again, the same result as the first solve.
  EXPECT_EQ(RunQuiet("slv_check_and_reanalyze s"), Ok(""));
  ASSERT_EQ(RunQuiet("slv_presolve; slv_solve"), Ok(""));
  EXPECT_DOUBLE_EQ(Value("s.y"), 2.0);
  // The second model has no WHEN. Both forms of the command must accept it and leave a system that
  // still solves to its usual value.
  ASSERT_EQ(Import("three", "t"), Ok("Solver instance created."));
  EXPECT_EQ(RunQuiet("slv_reanalyze"), Ok(""));
  EXPECT_EQ(RunQuiet("slv_check_and_reanalyze t"), Ok(""));
  ASSERT_EQ(RunQuiet("slv_presolve; slv_solve"), Ok(""));
  EXPECT_DOUBLE_EQ(Value("t.z"), 9.0);
}

// The values of the solver lists' records, with their units.
TEST_F(SolverCommandsTest, UnitsValuesOfTheSolverLists) {
  LoadSolve();
  ASSERT_EQ(Import("metric", "s"), Ok("Solver instance created."));
  ASSERT_EQ(RunQuiet("slv_presolve; slv_solve"), Ok(""));
  // the Newton client leaves the objective's residual as the build left it
  char objective[32];
  // The expected text is made from the residual stored in the instance, so the test does not
  // assume its number, only that the command shows it in the same format with its unit.
  snprintf(objective, sizeof objective, "%g",
           RelationResidual(GetInstanceRelationOnly(At("s.o"))));
  // The rows cover both ends of each list. The variables 0 and 1 have values and 2 and -1 are
  // refused, and a word that is not a number is refused like a bad index. The values 2 and 6 are
  // those reached by the solve above.
  struct Case {
    std::string script;
    Answer want;
    std::string err;
  } cases[] = {
      {"u_slvgetvarval 0", Ok("{2 meter}"), ""},
      {"u_slvgetvarval 1", Ok("{6 meter}"), ""},
      {"u_slvgetrelval 0", Ok("{0 meter}"), ""},
      {"u_slvgetobjval 0", Ok(std::string("{") + objective + " meter}"), ""},
      {"u_slvgetvarval 2", Err("{u_slvgetvarval: variable requested does not exist}"),
       "u_slvgetvarval: variable index invalid.\n"},
      {"u_slvgetvarval -1", Err("{u_slvgetvarval: variable requested does not exist}"),
       "u_slvgetvarval: variable index invalid.\n"},
      {"u_slvgetrelval 2", Err("{u_slvgetrelval: equation requested does not exist}"),
       "u_slvgetrelval: relation index invalid.\n"},
      {"u_slvgetrelval x", Err("{u_slvgetrelval: equation requested does not exist}"),
       "u_slvgetrelval: relation index invalid.\n"},
      {"u_slvgetobjval 1", Err("{u_slvgetobjval: objective requested does not exist}"),
       "u_slvgetobjval: objective index invalid.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    Printed p = RunPrinted(c.script);
    EXPECT_EQ(p.answer, c.want);
    EXPECT_EQ(p.err, c.err);
  }
  // a system without objectives has an empty objective list, not a missing one
  ASSERT_EQ(Import("three", "t"), Ok("Solver instance created."));
  // With the list present but empty, the refusal below has to come from the range check on index 0
  // and not from a null list.
  ASSERT_NE(slv_get_solvers_obj_list(g_solvsys_cur), nullptr);
  Printed p = RunPrinted("u_slvgetobjval 0");
  EXPECT_EQ(p.answer, Err("{u_slvgetobjval: objective requested does not exist}"));
  EXPECT_EQ(p.err, "u_slvgetobjval: objective index invalid.\n");
  // The import of t made its system the current one, so s is imported again before its variable
  // list is changed.
  ASSERT_EQ(RunQuiet("slv_import_qlfdid s"), Ok("Solver instance created."));
  // a record pointed at a symbol atom has no value to show
  slv_var_t *v = slv_get_solvers_var_list(g_solvsys_cur)[0];
  // The record belongs to the system, and later use of the system would read whatever it points
  // at. The real instance is kept here and put back once the refusal has been seen.
  struct Instance *keep = var_instance(v);
  var_set_instance(v, At("s.s"));
  EXPECT_EQ(RunQuiet("u_slvgetvarval 0"),
            Err("{u_slvgetrelval called on wierd object.}"));
  var_set_instance(v, keep);
}

}  // namespace

namespace {

// What a tree change does to the current system.
enum Outcome { kFlushed, kKept };

// Adds a second simulation beside the one being solved, so that a change can hit either tree.
// Start remembers the system and its token, and Expect later tells whether both are still there or
// everything was flushed.
class StaleSystemTest : public SolverCommandsTest {
 protected:
  // Imports what into the simulation s of type, with another simulation t
  // of type other beside it, and presolves.
  void Start(const std::string &type, const std::string &what, const std::string &other) {
    // Both simulations are instantiated before the import. An instantiation counts as a
    // compilation, so doing it afterwards would make the next import rebuild the system.
    LoadSolve();
    ASSERT_EQ(RunQuiet("sim_instantiate s " + type), Ok("0"));
    ASSERT_EQ(RunQuiet("sim_instantiate t " + other), Ok("0"));
    ASSERT_EQ(RunQuiet("slv_import_qlfdid " + what), Ok("Solver instance created."));
    ASSERT_EQ(RunQuiet("slv_presolve"), Ok(""));
    sys_ = g_solvsys_cur;
    token_ = slv_get_client_token(sys_);
  }
  void Expect(Outcome o) {
    if (o == kKept) {
      EXPECT_EQ(g_solvsys_cur, sys_);
      // The token is compared as well as the address, since a system can stay in place while its
      // client is set up anew.
      EXPECT_EQ(slv_get_client_token(g_solvsys_cur), token_);
      EXPECT_EQ(RunQuiet("slv_checksys"), Ok("1"));
      return;
    }
    EXPECT_EQ(g_solvsys_cur, nullptr);
    EXPECT_EQ(g_solvinst_cur, nullptr);
    EXPECT_EQ(RunQuiet("slv_checksys"), Ok("0"));
    // Clearing the pointer is not enough: commands that solve, list objectives and read variables
    // must each answer as they do when no system was ever built.
    EXPECT_EQ(RunQuiet("slv_solve"), Err(" empty solver context."));
    EXPECT_EQ(RunQuiet("slv_get_obj_list 2"),
              Err("slv_get_obj_list called without slv_system"));
    EXPECT_EQ(RunQuiet("u_slvgetvarval 0"),
              Err("{u_slvgetvarval called without slv_system}"));
  }
  slv_system_t sys_ = nullptr;
  SlvClientToken token_ = nullptr;
};

// Each command that destroys or changes a tree, in the system's simulation
// or in another one.
TEST_F(StaleSystemTest, TreeChangesFlushOnlyTheSystemTheyReach) {
  // The refinement rows try both directions. With the system on s, refining its part s.a flushes
  // it, and with the system on s.a, refining the parent s does too. Refining t.a leaves it alone.
  // The merge row stands apart: its instances are in t and the system is on s, yet a flush is
  // expected.
  struct Case {
    const char *type, *what, *other;  // the simulations and the import
    const char *cur, *search;         // the browser's current and search instances
    const char *script;
    Outcome want;
  } cases[] = {
      {"three", "s", "three", "", "", "sim_destroy s", kFlushed},
      {"three", "s", "three", "", "", "sim_destroy t", kKept},
      {"parts", "s", "parts", "s.a", "", "brefine three_more current", kFlushed},
      {"parts", "s.a", "parts", "s", "", "brefine parts_more current", kFlushed},
      {"parts", "s.a", "parts", "t.a", "", "brefine three_more current", kKept},
      {"three", "s", "three", "", "", "sim_reinstantiate s", kFlushed},
      {"three", "s", "three", "", "", "sim_reinstantiate t", kKept},
      {"three", "s", "pair", "t.p", "t.q", "bmerge", kFlushed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script + std::string(" with ") + c.what);
    Start(c.type, c.what, c.other);
    // The browser references are set directly, and only after Start, because At needs the
    // simulations to exist. An empty name leaves the reference as the fixture set it up.
    if (c.cur[0] != '\0') g_curinst = At(c.cur);
    if (c.search[0] != '\0') g_search_inst = At(c.search);
    Answer a = RunQuiet(c.script);
    // A command that failed would change nothing and could pass a row that expects the system to
    // be kept, so its success is checked first.
    EXPECT_EQ(a.code, TCL_OK) << a.result;
    Expect(c.want);
    // Each row gets a fresh fixture, because it uses the names s and t again and may leave changed
    // types or references behind. The flush comes first, so that no system is left on trees that
    // the teardown removes. The last SetUp is matched by the TearDown that gtest runs after the
    // test.
    RunQuiet("slv_flush_solver");
    TearDown();
    SetUp();
  }
}

// The instance references clear with their tree even without a system.
TEST_F(StaleSystemTest, TheRootOfAnotherSimulationIsForgottenWithIt) {
  Start("three", "s", "three");
  // The check moves the root to t while the system and its instance stay on s. From here the two
  // references belong to different simulations.
  EXPECT_EQ(RunQuiet("slv_checksim t"), Ok("0"));
  EXPECT_EQ(g_solvinst_root, At("t"));
  EXPECT_EQ(RunQuiet("sim_destroy t"), Ok("Simulation t deleted"));
  // Only the root pointed into t, so only the root is cleared, and the system built on s stays.
  EXPECT_EQ(g_solvinst_root, nullptr);
  EXPECT_EQ(g_solvsys_cur, sys_);
  EXPECT_EQ(g_solvinst_cur, At("s"));
  // a failed import keeps its instance, without a system
  ASSERT_EQ(RunQuiet("sim_instantiate b bare"), Ok("0"));
  EXPECT_EQ(RunQuiet("slv_import_qlfdid b"),
            Err("Bad relations found: solve system not created."));
  // There is no system now, so clearing this reference when b is destroyed cannot depend on a
  // system being flushed.
  EXPECT_EQ(g_solvinst_cur, At("b"));
  EXPECT_EQ(RunQuiet("sim_destroy b"), Ok("Simulation b deleted"));
  EXPECT_EQ(g_solvinst_cur, nullptr);
  EXPECT_EQ(g_solvinst_root, nullptr);
}

// The final calls of the system's black boxes see whole instances.
int g_box_last_calls = 0;
// The function is called to set up the box and once more at the end, and it only examines the
// final call. The arguments come as a list of lists, both counted from 1. Each instance in them
// must still be a real atom, which would not hold if the tree had been destroyed before the call
// was made.
int BoxInit(ExtCallContext *ctx, Instance *, gl_list_t args) {
  if ((ctx->flags & EXTCALL_LAST_CALL) == 0) return 0;
  g_box_last_calls++;
  for (unsigned long k = 1; k <= gl_length(args); k++) {
    gl_list_t arg = static_cast<gl_list_t>(gl_fetch(args, k));
    for (unsigned long j = 1; j <= gl_length(arg); j++) {
      EXPECT_EQ(InstanceKindOf(static_cast<Instance *>(gl_fetch(arg, j))),
                REAL_ATOM_INST);
    }
  }
  return 0;
}
// Nothing is solved in this test, so the box reports success and leaves its outputs as they are.
int BoxValue(ExtCallContext *, long, long, double *, double *, double *) { return 0; }

TEST_F(StaleSystemTest, ABlackBoxMakesItsFinalCallBeforeItsTreeGoes) {
  // The static variable registers the function once in the process, so repeating the test does not
  // register the name a second time. The box is declared with two inputs and one output, as the
  // model below uses it.
  static const bool registered =
      AddUserFunction("cmdbox", EXTFUNC_BLACKBOX, BoxInit, BoxValue, nullptr, 0, 0, 2, 1,
                      nullptr) == 0;
  ASSERT_TRUE(registered);
  LoadSolve();
  // The outer braces keep Tcl from running [1..1] as a command, so the model text reaches the
  // parser unchanged.
  ASSERT_EQ(RunQuiet("libr_parsestring {MODEL boxed; a, b, w IS_A sv; "
                     "e1: a = 1; e2: b = 2; FOR i IN [1..1] CREATE "
                     "bb: cmdbox(a, b : INPUT; w : OUTPUT); END FOR; "
                     "END boxed;}")
                .code,
            TCL_OK);
  ASSERT_EQ(Import("boxed", "x"), Ok("Solver instance created."));
  // The loop runs over a single index, so there is one external relation and one final call to
  // expect.
  ASSERT_EQ(slv_get_num_extrels(g_solvsys_cur), 1);
  // The counter is reset after the import, so that only the calls made while the simulation is
  // destroyed are counted.
  g_box_last_calls = 0;
  EXPECT_EQ(RunQuiet("sim_destroy x"), Ok("Simulation x deleted"));
  // Exactly one call is required: 0 would mean that the box was dropped without notice, and 2 that
  // it was closed twice.
  EXPECT_EQ(g_box_last_calls, 1);
  EXPECT_EQ(g_solvsys_cur, nullptr);
}

}  // namespace
