// The solver parameter, status and report commands through a real
// interpreter, on small systems of tests/interface/models/solver_reports.tlm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/func.h"
#include "compiler/instance_value.h"
#include "interface/solver_state.h"
#include "solver/slv_client.h"
#include "solver/slv_system.h"
#include "tests/interface/solver_fixture.h"
#include "tests/solver/builtin_clients.h"
#include "tests/support/text.h"

namespace {

using interface_test::Answer;
using interface_test::Err;
using interface_test::Ok;

// The helpers build on one another: Sim makes an instance, ImportNewton turns it into the system
// in g_solvsys_cur with client 0 selected, and Solve and Parm work on that system, so they need
// the import first. The model file is loaded anew for each test by SetUp.
class SolverParamsTest : public interface_test::SolverTest {
 protected:
  // The base fixture is set up first because Load needs its interpreter. A fatal failure here
  // makes gtest skip the test body.
  void SetUp() override {
    SolverTest::SetUp();
    ASSERT_EQ(Load("solver_reports.tlm"), "solver_reports.tlm<0>");
  }
  // Leaves the command layer without a current system, which the refusal cases need. As in the
  // other void helpers, a failing ASSERT returns from the helper alone, and the calling test goes
  // on.
  void Flush() { ASSERT_EQ(RunQuiet("slv_flush_solver"), Ok("")); }
  // Presolves and solves the current system.
  void Solve() {
    // The order matters: the presolve makes the system ready, which the status page shows in its
    // fifth field, and the solve then works through the blocks.
    ASSERT_EQ(RunQuiet("slv_presolve"), Ok(""));
    ASSERT_EQ(RunQuiet("slv_solve"), Ok(""));
  }
  // Instantiates the type as the simulation.
  void Sim(const std::string &name, const std::string &type) {
    ASSERT_EQ(RunQuiet("sim_instantiate " + name + " " + type).code, TCL_OK);
  }
  // Builds the current system for the qualified name with the Newton
  // client selected.
  void ImportNewton(const std::string &qlfdid) {
    ASSERT_EQ(RunQuiet("slv_import_qlfdid " + qlfdid), Ok("Solver instance created."));
    // The command answers the number it was given when the selection succeeds, so "0" also proves
    // that client 0 accepted the system.
    ASSERT_EQ(RunQuiet("slv_select_solver 0"), Ok("0"));
  }
  // The selected client's named parameter (in the client's own array),
  // NULL when it has none.
  static const struct slv_parameter *Parm(const char *name) {
    // p is only a local header. Its parms member points at storage outside this function, so the
    // pointer returned stays usable after p is gone, and a later set command shows through a new
    // call.
    slv_parameters_t p{};
    slv_get_parameters(g_solvsys_cur, &p);
    for (int32_t k = 0; k < p.num_parms; k++)
      if (strcmp(p.parms[k].name, name) == 0) return &p.parms[k];
    return nullptr;
  }
  // set_slv_parmsnew 0 with the Newton client's default values, those
  // named in changes replaced.
  std::string NewtonWords(const std::map<std::string, std::string> &changes) {
    // The records hold the defaults and not what was last set, so each command built here also
    // puts every parameter not named in changes back to its default. The array test relies on this
    // when rho returns from 42.5 to 100.
    std::vector<std::string> rec = Words(Run("slv_get_parmsnew 0").result);
    std::vector<std::string> words = {"set_slv_parmsnew", "0"};
    for (size_t k = 0; k < rec.size(); k++) {
      // Counted from the marker, the name is two words on and the value four: in "New_Parm
      // bool_parm ignorebounds {ignore bounds?} 0 ..." these are ignorebounds and 0. Words keeps a
      // braced label as one word, so the offsets hold for labels with spaces. Any word that is not
      // a marker is passed over.
      if (rec[k] != "New_Parm") continue;
      auto it = changes.find(rec[k + 2]);
      words.push_back(it != changes.end() ? it->second : rec[k + 4]);
    }
    // With 43 records the command carries 44 arguments, the solver number and 43 values in record
    // order, which is the count the command asks for. A name in changes that matches no record is
    // silently ignored.
    return Cmd(words);
  }
  // Whether the text is the number it holds written with the format.
  static bool InFormat(const std::string &text, const char *format) {
    // The text is parsed, printed again and compared. With "%.8g", "0.1" passes, but "0.10" fails
    // because it prints as "0.1". Text that is no number parses as 0 and prints as "0", so it
    // fails too, as does an empty string.
    char buf[81];
    snprintf(buf, sizeof buf, format, std::strtod(text.c_str(), nullptr));
    return text == buf;
  }
  static std::string Expected(const std::string &name) {
    std::string want;
    // EXPECT and not ASSERT, because gtest allows a fatal assertion only in a function returning
    // void. If the read fails, the test is marked failed and the comparison with the returned text
    // still runs.
    EXPECT_TRUE(
        tlm_test::ReadWholeFile(TLM_INTERFACE_MODELS "/../expected/" + name, &want))
        << name;
    return want;
  }
};

// The command layer's state that a refusal must leave alone.
struct State {
  // The pointers are compared as addresses, so a system or token that was rebuilt elsewhere counts
  // as a change, while a change inside the same object does not. Parameter values are not part of
  // the state; the parameter tests read those back themselves.
  slv_system_t sys;
  struct Instance *inst;
  struct Instance *root;
  int32_t client;
  SlvClientToken token;
  double lnm;
  bool operator==(const State &o) const {
    return sys == o.sys && inst == o.inst && root == o.root && client == o.client &&
           token == o.token && lnm == o.lnm;
  }
};

// Works with and without a current system: without one the client index is -1 and the token NULL.
// A system with no client selected also has index -1, as after a failed selection, but then sys
// still tells the two apart.
State Now() {
  return {g_solvsys_cur,
          g_solvinst_cur,
          g_solvinst_root,
          g_solvsys_cur != nullptr ? slv_current_solver_index(g_solvsys_cur) : -1,
          g_solvsys_cur != nullptr ? slv_get_client_token(g_solvsys_cur) : nullptr,
          g_lnm_epsilon};
}

// One table covers the wrong argument counts, bad values and absent systems of these commands.
// Arguments are numbered from 1 after the command word, the solver number being the first: in
// "set_slv_parms 0 1 1 1 x ..." the x is argument 5.
TEST_F(SolverParamsTest, RefusalsAnswerTheirTextsAndChangeNothing) {
  Sim("s", "three_blocks");
  const std::string usage = Expected("set_slv_parms_usage.expected");
  // Solver numbers run from 0, so the count itself is the first number past the end, and the cases
  // with it test the upper edge of the range as -1 tests the lower.
  const std::string n = std::to_string(slv_number_of_solvers());
  struct Case {
    bool system;  // run with the current system (else without one)
    std::string script;
    // The interpreter's result, expected together with an error code.
    std::string result;
    // The whole text of the error stream, empty where the result alone reports the refusal. The
    // two set commands count differently: set_slv_parms includes its own name, so 15 arguments are
    // reported as 16, while set_slv_parmsnew leaves it out and reports 3 for "0 1 2".
    std::string message;
  } cases[] = {
      {true, "slv_get_parms", "error in call to slv_get_parms",
       "call is: slv_get_parms <solver number>\n"},
      {true, "slv_get_parms 0 1", "error in call to slv_get_parms",
       "call is: slv_get_parms <solver number>\n"},
      {false, "slv_get_parms 0", "slv_get_parms called without slv_system",
       "slv_get_parms called with NULL pointer\n"},
      {true, "slv_get_parms x", "slv_get_parms: solver number unknown",
       "slv_get_parms: solver unknown!\n"},
      {true, "slv_get_parms -1", "slv_get_parms: solver number unknown",
       "slv_get_parms: solver unknown!\n"},
      {true, "slv_get_parms " + n, "slv_get_parms: solver number unknown",
       "slv_get_parms: solver unknown!\n"},
      {false, "set_slv_parms 0", "set_slv_parms called without slv_system",
       "set_slv_parms called with NULL pointer\n"},
      {true, "set_slv_parms", "in set_slv_parms call", usage},
      {true, "set_slv_parms 0 1 1 1 1 1 1 1 1 0 0 0 0", "in set_slv_parms call", usage},
      {true, "set_slv_parms x 1 1 1 1 1 1 1 1 0 0 0 0 0",
       "set_slv_parms: arg 1 invalid type", ""},
      {true, "set_slv_parms " + n + " 1 1 1 1 1 1 1 1 0 0 0 0 0",
       "set_slv_parms: arg 1 invalid type", ""},
      {true, "set_slv_parms 0 1 1 1 1 1 1 1 1 0 0 0 0 0 9",
       "set_slv_parms called with wrong number of args.",
       "set_slv_parms expected 14 args for DIZor\nactual argument count: 16\n"
       "expected argument count: 15\nbasic: 14\ninteger: 0\ndouble: 0\nstring: 0\n"},
      {true, "set_slv_parms 0 1 1 1 x 1 1 1 1 0 0 0 0 0",
       "set_slv_parms: arg 5 invalid type", ""},
      {true, "set_slv_parms 0 1 2.5 1 1 1 1 1 1 0 0 0 0 0",
       "set_slv_parms: arg 3 invalid type", ""},
      {true, "set_slv_parms 0 1 1 1 1 1 1 1 1 maybe 0 0 0 0",
       "set_slv_parms: arg 10 invalid type", ""},
      {true, "set_slv_parms 0 1 1 1 1 1 1 1 1 0 0 0 0 1e3",
       "set_slv_parms: arg 14 invalid type", ""},
      {false, "slv_get_parmsnew", "error in call to slv_get_parmsnew",
       "call is: slv_get_parmsnew <solver number>\n"},
      {false, "slv_get_parmsnew x", "slv_get_parmsnew: solver number unknown",
       "slv_get_parmsnew: solver unknown!\n"},
      {false, "slv_get_parmsnew " + n, "slv_get_parmsnew: solver number unknown",
       "slv_get_parmsnew: solver unknown!\n"},
      {false, "set_slv_parmsnew 0", "set_slv_parms called without slv_system",
       "set_slv_parms called with NULL pointer\n"},
      {true, "set_slv_parmsnew", "set_slv_parms called with wrong number of args.",
       usage},
      {true, "set_slv_parmsnew x", "set_slv_parms: arg 1 invalid type", ""},
      {true, "set_slv_parmsnew " + n, "set_slv_parms: arg 1 invalid type", ""},
      {true, "set_slv_parmsnew 0 1 2", "set_slv_parms called with wrong number of args.",
       "set_slv_parms expected 44 args for DIZor\nactual argument count: 3\n"
       "expected argument count: 44\n"},
      {true, "slv_get_stat_page 1", "error in call to slv_get_stat_page",
       "call is: slv_get_stat_page <no args>\n"},
      {false, "slv_get_stat_page", "slv_get_stat_page called without slv_system",
       "slv_get_stat_page called with NULL pointer\n"},
      {true, "slv_get_cost_page 1", "error in call to slv_get_cost_page",
       "call is: slv_get_cost_page <no args>\n"},
      {false, "slv_get_cost_page", "slv_get_cost_page called without slv_system",
       "slv_get_cost_page called with NULL pointer\n"},
      {true, "slv_get_objval 1", "error in call to slv_get_objval",
       "call is: slv_get_objval <no args>\n"},
      {false, "slv_get_objval", "slv_get_objval called without slv_system",
       "slv_get_objval called with NULL pointer\n"},
      {true, "slv_get_insttype 1", "error in call to slv_get_insttype",
       "call is: slv_get_insttype <no args>\n"},
      {false, "slv_get_insttype", "slv_get_insttype called without slv_system", ""},
      {true, "slv_get_instname 1", "slv_get_instname wants 0 args",
       "call is: slv_get_instname\n"},
      {true, "slv_get_pathname 1", "slv_get_pathname wants 0 args",
       "call is: slv_get_pathname\n"},
      {true, "slv_get_vr", "call is: solve_get_vr <solver number>",
       "call is: solve_get_vr <solver number> \n"},
      {true, "slv_get_vr 0 0", "call is: solve_get_vr <solver number>",
       "call is: solve_get_vr <solver number> \n"},
      {false, "slv_get_vr 0", "solve_get_vr: called with NULL system.",
       "solve_get_vr called with NULL system.\n"},
      {true, "slv_get_vr x", "solve_get_vr called with bad solver number.",
       "solve_get_vr called with bad solver number.\n"},
      {true, "slv_get_vr " + n, "Solver not available.",
       "unknown solver (" + n + "). Not selected!\n"},
      {true, "slv_get_vr -1", "Solver not available.",
       "unknown solver (-1). Not selected!\n"},
      {true, "slvdump", "Specify a level to slvdump.", "call is: slvdump <level>\n"},
      {false, "slvdump 1", "Empty solver context.", "slvdump called with NULL system.\n"},
      {true, "slvdump 1.5", "slvdump called with non-integer level.",
       "slvdump called with non-integer level.\n"},
      {true, "slv_lnmget 1", "slv_lnmget takes no argument.", ""},
      {true, "slv_lnmset", "slv_lnmset takes 1 positive # argument.", ""},
      {true, "slv_lnmset 0.1 0.2", "slv_lnmset takes 1 positive # argument.", ""},
      {true, "slv_lnmset x", "slv_lnmset: arg 1 not real number", ""},
      {true, "slv_near_bounds 0.001", "slv_near_bounds wants epsilon and output device.",
       "call is: slv_near_bounds epsilon <out>\n"},
      {false, "slv_near_bounds 0.001 2", "slv_near_bounds called without slv_system",
       "slv_near_bounds called with NULL pointer\n"},
      {true, "slv_near_bounds x 2", "slv_near_bounds: invalid output dev #",
       "slv_near_bounds: first arg is 0,1, or 2\n"},
      {true, "slv_near_bounds 0.001 3", "slv_near_bounds: invalid output dev #",
       "slv_near_bounds: first arg is 0,1, or 2\n"},
      {true, "slv_near_bounds 0.001 x", "slv_near_bounds: invalid output dev #",
       "slv_near_bounds: first arg is 0,1, or 2\n"},
      {true, "slv_far_from_nominals 1 2 3",
       "slv_far_from_nominals wants bignum and output device.",
       "call is: slv_far_from_nom <bignum> <out>\n"},
      {false, "slv_far_from_nominals 1 2",
       "slv_far_from_nominals called without slv_system",
       "slv_far_from_nominals called with NULL pointer\n"},
      {true, "slv_far_from_nominals big 2", "slv_far_from_nominals: invalid output dev #",
       "slv_far_from_nominals: first arg is 0,1, or 2\n"},
      {true, "slv_far_from_nominals 1 -1", "slv_far_from_nominals: invalid output dev #",
       "slv_far_from_nominals: first arg is 0,1, or 2\n"},
      {true, "slvhelp s l", "Too many args to slvhelp. Want 0 or 1 args",
       "call is: slvhelp [s,l] \n"},
  };
  for (const Case &c : cases) {
    if (c.system) {
      // A refusal must not lose the system, so it is built again only after a case that flushed
      // it. Neighbouring cases with a system share the same one.
      if (g_solvsys_cur == nullptr) ImportNewton("s");
    } else {
      Flush();
    }
    // Taken after the import or flush, so that only the refused command itself can make a
    // difference.
    const State before = Now();
    std::string err;
    EXPECT_EQ(RunQuiet(c.script, &err), Err(c.result)) << c.script;
    EXPECT_EQ(err, c.message) << c.script;
    EXPECT_TRUE(Now() == before) << c.script;
  }
}

// The fixed form is the solver number followed by 13 values in a set order; slv_get_parms gives
// them back in the same order, 14 words in all.
TEST_F(SolverParamsTest, FixedParametersAreStoredAsGivenAndReadBack) {
  Sim("s", "three_blocks");
  ImportNewton("s");
  EXPECT_EQ(Run("slv_get_parms 0"), Ok("0 0 0 0 0 0 0 0 0 0 0 1 1 0"));
  /* negative numbers are stored as their absolute values; the booleans are
   * expressions */
  EXPECT_EQ(RunQuiet("set_slv_parms 0 -7.5 -20 1e-9 2e-8 0.25 0.0625 3e-6 -50 {1 > 0} "
                     "yes 0 true -3"),
            Ok(""));
  EXPECT_EQ(Run("slv_get_parms 0"),
            Ok("0 7.5 20 1e-09 2e-08 0.25 0.0625 3e-06 50 1 1 0 1 3"));
  // The smallest 32-bit integer has no positive counterpart in 32 bits, so its absolute value is
  // held at 2147483647 instead of overflowing.
  EXPECT_EQ(RunQuiet("set_slv_parms 0 1 -2147483648 0 0 0 0 0 0 0 0 1 1 0"), Ok(""));
  EXPECT_EQ(Run("slv_get_parms 0"), Ok("0 1 2147483647 0 0 0 0 0 0 0 0 1 1 0"));
}

// The fake has one integer, one real and one string sub-parameter, which follow the fixed fields
// in that order. The full command is thus 18 words: its name, the solver number, 13 fixed values
// and 3 sub-parameters. The first case gives 15 and is refused for the count.
TEST_F(SolverParamsTest, SubParametersOfAClientAreSetInPlace) {
  Sim("s", "three_blocks");
  ImportNewton("s");
  const std::string fake = std::to_string(fake_);
  // These values differ from the defaults below in several fields. After a refused sub-parameter
  // the fixed fields still read as the defaults, so a refusal leaves them unstored even though
  // they stand first on the command line.
  const std::string fixed = " 10 20 1e-9 2e-8 0.25 0.0625 3e-6 50 1 0 0 1 3";
  const std::string defaults = fake + " 1500 100 1e-12 1e-08 0.1 1e-12 1e-08 1 1 0 0 0 0";
  struct Case {
    std::string tail;     // the words after N and the fixed fields
    Answer answer;        // of set_slv_parms
    std::string message;  // on the error stream
    std::string parms;    // slv_get_parms of the fake afterwards
  } cases[] = {
      {"", Err("set_slv_parms called with wrong number of args."),
       "set_slv_parms expected 17 args for FakeCmd\nactual argument count: 15\n"
       "expected argument count: 18\nbasic: 14\ninteger: 1\ndouble: 1\nstring: 1\n",
       defaults + " 7 2.5 fake"},
      {" abc 1.5 s", Err("set_slv_parms: integer array arg of invalid type"),
       "int sub-parameter 1 (abc) invalid\n", defaults + " 7 2.5 fake"},
      /* the integer is already stored when the real is refused */
      {" 4 x s", Err("set_slv_parms: real array arg of invalid type"),
       "real sub-parameter 1 (x) invalid\n", defaults + " 4 2.5 fake"},
      {" 9 0.5 {a new text}", Ok(""), "",
       fake + " 10 20 1e-09 2e-08 0.25 0.0625 3e-06 50 1 0 0 1 3 9 0.5 {a new text}"},
  };
  for (const Case &c : cases) {
    std::string err;
    EXPECT_EQ(RunQuiet("set_slv_parms " + fake + fixed + c.tail, &err), c.answer)
        << c.tail;
    EXPECT_EQ(err, c.message) << c.tail;
    /* setting a client's parameters selects it, refused or not */
    EXPECT_EQ(slv_current_solver_index(g_solvsys_cur), fake_) << c.tail;
    // The fake is now the selected client, so this reads its own values and not those of a fresh
    // token. That is how the stored 4 of the half-refused command can be seen.
    EXPECT_EQ(Run("slv_get_parms " + fake), Ok(c.parms)) << c.tail;
  }
}

// A number in range can still be refused. Both commands select the client before they look at the
// values, so the bare "set_slv_parmsnew 1" fails on argument 1 and not on its missing values.
TEST_F(SolverParamsTest, SettingAClientThatCannotTakeTheSystemIsRefused) {
  Sim("s", "three_blocks");
  /* the logical-relation client finds no discrete variables; the selection
   * destroyed the Newton client's token, so none is selected afterwards */
  for (const char *script :
       {"set_slv_parms 1 1 1 1 1 1 1 1 1 0 0 0 0 0", "set_slv_parmsnew 1"}) {
    // Imported again for each script, since the failed selection of the one before leaves the
    // system without a client.
    ImportNewton("s");
    std::string err;
    EXPECT_EQ(RunQuiet(script, &err), Err("set_slv_parms: arg 1 invalid type")) << script;
    EXPECT_NE(err.find("ERROR: SlvClientCreate failed in slv_select_solver\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(slv_current_solver_index(g_solvsys_cur), -1) << script;
  }
}

// Reading the parameters of a client that is not selected must not disturb the selected one: its
// token, status page and parameter values are all compared before and after.
TEST_F(SolverParamsTest, ParametersOfAnotherClientLeaveTheSelectedOneAsItWas) {
  Sim("s", "root_two");
  ImportNewton("s");
  ASSERT_EQ(RunQuiet(NewtonWords({{"feastol", "1e-10"}})), Ok(""));
  Solve();
  const std::string status = Run("slv_get_stat_page").result;
  // Taken after the solve, so that a replaced token would show up here and a lost solution in the
  // status text.
  const State before = Now();
  /* a fresh token of the other client answers, and is freed again */
  EXPECT_EQ(
      Run("slv_get_parms " + std::to_string(fake_)),
      Ok(std::to_string(fake_) + " 1500 100 1e-12 1e-08 0.1 1e-12 1e-08 1 1 0 0 0 0 "
                                 "7 2.5 fake"));
  // A count above 0 would mean that the temporary token made for the answer was leaked.
  EXPECT_EQ(slv_test::g_command_fake.live_tokens, 0);
  /* a client that cannot make a token for this system is refused */
  std::string err;
  EXPECT_EQ(RunQuiet("slv_get_parms 1", &err),
            Err("slv_get_parms: solver number unknown"));
  EXPECT_NE(err.find("slv_get_parms: solver unknown!\n"), std::string::npos) << err;
  EXPECT_TRUE(Now() == before);
  EXPECT_EQ(Run("slv_get_stat_page"), Ok(status));
  ASSERT_NE(Parm("feastol"), nullptr);
  // An exact comparison is right here: the command's text and this literal denote the same double,
  // and no arithmetic is done on it in between.
  EXPECT_EQ(Parm("feastol")->info.argr, 1e-10);
}

// No simulation or import is made here, so the records have to come from the client's defaults
// alone.
TEST_F(SolverParamsTest, NamedParameterRecordsNeedNoSystem) {
  std::vector<std::string> w = Words(Run("slv_get_parmsnew 0").result);
  // Returns up to n words from the marker of the named record, cut off at the end of the list. If
  // the name is not found the result is empty, so the comparison fails with a readable difference.
  auto record = [&](const std::string &name, size_t n) {
    for (size_t k = 0; k + 2 < w.size(); k++)
      if (w[k] == "New_Parm" && w[k + 2] == name)
        return std::vector<std::string>(w.begin() + k,
                                        w.begin() + std::min(w.size(), k + n));
    return std::vector<std::string>();
  };
  // One record for each value that set_slv_parmsnew takes; with the solver number this gives the
  // 44 arguments its count message names.
  EXPECT_EQ(std::count(w.begin(), w.end(), "New_Parm"), 43);
  using V = std::vector<std::string>;
  EXPECT_EQ(record("ignorebounds", 9),
            (V{"New_Parm", "bool_parm", "ignorebounds", "ignore bounds?", "0", "1", "0",
               "-1", "ignore bounds?"}));
  EXPECT_EQ(record("rho", 9),
            (V{"New_Parm", "real_parm", "rho", "penalty parameter", "1.000000e+02",
               "1.000000e+101", "0.000000e+00", "1", "penalty parameter"}));
  EXPECT_EQ(record("iterationlimit", 9),
            (V{"New_Parm", "int_parm", "iterationlimit", "max iterations/block", "30",
               "20000", "1", "1", "max iterations/block"}));
  // A text parameter's record has no fixed length: after the value come the number of choices and
  // the choices themselves. That makes 8 words plus the choices, 10 for the 2 here and 15 for the
  // 7 of bppivoting.
  EXPECT_EQ(record("convopt", 10),
            (V{"New_Parm", "char_parm", "convopt", "convergence test", "ABSOLUTE", "2",
               "ABSOLUTE", "RELNOM_SCALE", "1", "convergence test"}));
  EXPECT_EQ(
      record("bppivoting", 15),
      (V{"New_Parm", "char_parm", "bppivoting", "linear method", "Fastest-SPK1/MR-RANKI",
         "7", "SPK1/RANKI", "SPK1/RANKI+ROW", "Fast-SPK1/RANKI", "Fast-SPK1/RANKI+ROW",
         "Fastest-SPK1/MR-RANKI", "CondQR", "CPQR", "1", "linear method choice"}));
  EXPECT_EQ(record("lifds", 9).back(),
            "If lifds != 0 and showlessimportant is TRUE, show direct solve details");
  /* a client without named parameters has no records */
  EXPECT_EQ(Run("slv_get_parmsnew " + std::to_string(fake_)), Ok(""));
}

TEST_F(SolverParamsTest, NamedParametersAreSetInTheClientsArray) {
  Sim("s", "three_blocks");
  ImportNewton("s");
  // Covers the integer, real, text and boolean types, so that each branch of the check below is
  // taken.
  const std::map<std::string, std::string> changes = {
      {"ignorebounds", "1"},     {"rho", "42.5"},     {"iterationlimit", "100"},
      {"feastol", "1e-10"},      {"convopt", "NONE"}, {"bppivoting", "CondQR"},
      {"showlessimportant", "0"}};
  std::string err;
  ASSERT_EQ(RunQuiet(NewtonWords(changes), &err), Ok(""));
  EXPECT_EQ(err, "");
  for (const auto &[name, value] : changes) {
    const struct slv_parameter *q = Parm(name.c_str());
    ASSERT_NE(q, nullptr) << name;
    // The type decides which member of info holds the value; booleans and integers share argi and
    // fall to the last branch. Reals are compared exactly, since both sides are parsed from the
    // same text.
    if (q->type == real_parm) {
      EXPECT_EQ(q->info.argr, std::stod(value)) << name;
    } else if (q->type == char_parm) {
      EXPECT_STREQ(q->info.argc, value.c_str()) << name;
    } else {
      EXPECT_EQ(q->info.argi, std::stoi(value)) << name;
    }
  }
  /* the Newton client refuses an unknown scaling and keeps its own; the
   * command still succeeds */
  EXPECT_EQ(RunQuiet(NewtonWords({{"scaleopt", "BOGUS"}}), &err), Ok(""));
  EXPECT_EQ(err,
            "ERROR:  (slv3) slv3_set_parameters\n"
            "        Unknown scaleopt BOGUS; ROW_2NORM kept.\n");
  EXPECT_STREQ(Parm("scaleopt")->info.argc, "ROW_2NORM");
  /* a value that does not parse: the values before it are already stored */
  std::string words =
      NewtonWords({{"ignorebounds", "1"}, {"showmoreimportant", "0"}, {"rho", "lots"}});
  // Puts everything back to the defaults first, so that the 1 found in ignorebounds afterwards can
  // only come from the refused command. It also sets rho to the 100 that must survive.
  EXPECT_EQ(RunQuiet(NewtonWords({}), &err), Ok(""));
  EXPECT_EQ(RunQuiet(words, &err), Err("set_slv_parms called with invalid type"));
  EXPECT_EQ(err, "set_slv_parms: arg 4 of invalid type");
  EXPECT_EQ(Parm("ignorebounds")->info.argi, 1);
  EXPECT_EQ(Parm("showmoreimportant")->info.argi, 0);
  // The value that failed to parse is not stored: rho keeps its default.
  EXPECT_EQ(Parm("rho")->info.argr, 100.0);
}

TEST_F(SolverParamsTest, AFeasibleToleranceSetByNameRulesTheNextSolve) {
  Sim("s", "root_two");
  ImportNewton("s");
  // Splits at single spaces: "1 0" gives "1" and "0", and a trailing space adds nothing. Two
  // spaces in a row would give an empty word, so the check for 20 words also notices a doubled
  // separator.
  auto words = [](const std::string &s) {
    std::vector<std::string> out;
    size_t k = 0;
    while (k < s.size()) {
      size_t e = s.find(' ', k);
      out.push_back(s.substr(k, e - k));
      k = e == std::string::npos ? s.size() : e + 1;
    }
    return out;
  };
  /* with a loose tolerance the start is already good enough */
  ASSERT_EQ(RunQuiet(NewtonWords({{"feastol", "10"}})), Ok(""));
  Solve();
  std::vector<std::string> loose = words(Run("slv_get_stat_page").result);
  // Fatal, because the fields are indexed next. Field 5 is the converged flag, field 11 the number
  // of iterations and field 19 the residual.
  ASSERT_EQ(loose.size(), 20u);
  EXPECT_EQ(loose[5], "1");
  EXPECT_EQ(loose[11], "0");
  ASSERT_EQ(RunQuiet(NewtonWords({{"feastol", "1e-10"}})), Ok(""));
  Solve();
  std::vector<std::string> tight = words(Run("slv_get_stat_page").result);
  ASSERT_EQ(tight.size(), 20u);
  EXPECT_EQ(tight[5], "1");
  // The loose solve converged with 0 iterations; the same system now has to take at least one,
  // which shows that the new tolerance reached the solver.
  EXPECT_GT(std::stoi(tight[11]), 0);
  EXPECT_LE(std::fabs(std::stod(tight[19])), 1e-10);
  EXPECT_NEAR(Value("s.y"), std::sqrt(2.0), 1e-9);
}

// The main road through the parameter and status commands: the chain of
// reactors with the tolerances set by name, to its known solution.
TEST_F(SolverParamsTest, TheMainRoadSetsParametersByNameAndReadsTheStatus) {
  // The chain's type is not in the model file SetUp loads, so the problem library has to be loaded
  // before Sim.
  LoadProblems();
  Sim("c", "chain_10000");
  ImportNewton("c");
  ASSERT_EQ(RunQuiet(NewtonWords({{"feastol", "1e-10"}, {"iterationlimit", "100"}})),
            Ok(""));
  Solve();
  std::vector<std::string> st = Words(Run("slv_get_stat_page").result);
  ASSERT_EQ(st.size(), 20u);
  EXPECT_EQ(st[0], "1");       // ok
  EXPECT_EQ(st[4], "0");       // ready to solve
  EXPECT_EQ(st[5], "1");       // converged
  EXPECT_EQ(st[13], "10000");  // blocks
  EXPECT_LE(std::fabs(std::stod(st[19])), 1e-10);
  const std::pair<const char *, double> known[] = {
      {"c.c[10000]", 6.8696650025349124e-02},
      {"c.T[10000]", 1.0276796486604387e+00},
      {"c.r[10000]", 9.4908179754525271e-02}};
  for (const auto &[name, value] : known)
    EXPECT_NEAR(Value(name), value, 1e-9 * value) << name;
}

// Follows one system from import through presolve to solve. The cost page is empty before the
// presolve, and the status page is checked at both later stages.
TEST_F(SolverParamsTest, StatusAndCostPagesFollowTheSolve) {
  Sim("s", "three_blocks");
  ImportNewton("s");
  EXPECT_EQ(Run("slv_get_cost_page"), Ok(""));
  // Compares the page word by word with a pattern. A word that is itself a format stands for a
  // number that varies from run to run, and only its way of being written is checked. Words splits
  // the pattern as a list, so the double spaces merely group the fields.
  auto check = [&](const std::string &want) {
    std::vector<std::string> got = Words(Run("slv_get_stat_page").result);
    std::vector<std::string> expect = Words(want);
    ASSERT_EQ(got.size(), expect.size()) << want;
    for (size_t k = 0; k < got.size(); k++) {
      if (expect[k] == "%.16g" || expect[k] == "%.10g")
        EXPECT_TRUE(InFormat(got[k], expect[k].c_str())) << k << " " << got[k];
      else
        EXPECT_EQ(got[k], expect[k]) << k;
    }
  };
  ASSERT_EQ(RunQuiet("slv_presolve"), Ok(""));
  /* ok, ready and calc ok; three blocks, none entered yet */
  check("1 0 0 0 1 0 0 0 1 0 0  0 %.16g  3 -1 0 0 0 %.10g 0");
  ASSERT_EQ(RunQuiet("slv_solve"), Ok(""));
  /* converged after one step per block */
  check("1 0 0 0 0 1 0 0 1 0 0  3 %.16g  3 3 1 3 1 %.10g 0");
  std::vector<std::string> cost = Words(Run("slv_get_cost_page").result);
  // Three blocks give four rows: one for each block and a last one whose leading counts are all 0.
  ASSERT_EQ(cost.size(), 4u);
  const char *want[4] = {"1 1 2 0", "1 1 2 0", "1 1 2 0", "0 0 0 0"};
  for (int b = 0; b < 4; b++) {
    std::vector<std::string> r = Words(cost[b]);
    ASSERT_EQ(r.size(), 8u) << cost[b];
    EXPECT_EQ(r[0] + " " + r[1] + " " + r[2] + " " + r[3], want[b]) << b;
    EXPECT_EQ(r[5], "0") << b;
    // Columns 4, 6 and 7 vary between runs, so only their format is checked; the other five are
    // fixed and compared as text.
    for (int t : {4, 6, 7}) EXPECT_TRUE(InFormat(r[t], "%.8g")) << b << " " << r[t];
  }
  EXPECT_EQ(Value("s.z"), 7.0);
}

TEST_F(SolverParamsTest, CountsOfTheSolverLists) {
  struct Case {
    const char *type;
    const char *counts;
  } cases[] = {
      {"three_blocks", "3 3 3 3 3 3 3 3 0 0 0 0 0 0 0 0 0"},
      /* e1, e2, low, gone (unincluded) and on (inactive through the WHEN);
       * c fixed, w only in the inactive relation, u in none */
      {"vr_counts", "5 4 4 5 4 3 3 2 1 1 1 0 1 1 1 0 0"},
  };
  for (const Case &c : cases) {
    Sim("v", c.type);
    ImportNewton("v");
    EXPECT_EQ(Run("slv_get_vr 0"), Ok(c.counts)) << c.type;
    // The counts describe the system's lists and not a client, so asking for another registered
    // client must give the same 17 numbers.
    EXPECT_EQ(Run("slv_get_vr " + std::to_string(fake_)), Ok(c.counts)) << c.type;
    // The next case instantiates under the same name, so the old simulation is removed first.
    ASSERT_EQ(RunQuiet("sim_destroy v").code, TCL_OK);
  }
}

// The three simulations exist side by side, and each import makes another instance the current
// one. The name is relative to the simulation: "&" for the simulation itself and "p1" for its
// part, while the path is written in full.
TEST_F(SolverParamsTest, NamesTypeAndObjectiveOfTheSolvedInstance) {
  Sim("s", "three_blocks");
  Sim("t", "two_parts");
  Sim("o", "with_objective");
  struct Case {
    const char *qlfdid;
    const char *name;
    const char *path;
    const char *type;
    const char *objective;
  } cases[] = {
      {"s", "&", "s", "three_blocks", "none"},
      {"t.p1", "p1", "t.p1", "three_blocks", "none"},
      /* the objective 2 * len as the solve left it, in its units */
      {"o", "&", "o", "with_objective", "6 meter"},
  };
  for (const Case &c : cases) {
    ImportNewton(c.qlfdid);
    Solve();
    EXPECT_EQ(Run("slv_get_instname"), Ok(c.name)) << c.qlfdid;
    EXPECT_EQ(Run("slv_get_pathname"), Ok(c.path)) << c.qlfdid;
    EXPECT_EQ(Run("slv_get_insttype"), Ok(c.type)) << c.qlfdid;
    EXPECT_EQ(Run("slv_get_objval"), Ok(c.objective)) << c.qlfdid;
  }
  // Without a system these two commands answer "none" and succeed, unlike slv_get_insttype and
  // slv_get_objval, which the refusal table shows failing.
  Flush();
  EXPECT_EQ(Run("slv_get_instname"), Ok("none"));
  EXPECT_EQ(Run("slv_get_pathname"), Ok("none"));
}

// The dump reports through the error stream and still succeeds; level 0 prints nothing.
// slv_linsol_names ignores any arguments.
TEST_F(SolverParamsTest, DumpLinearMethodsAndTheLogarithmsEpsilon) {
  Sim("s", "three_blocks");
  ImportNewton("s");
  std::string err;
  EXPECT_EQ(RunQuiet("slvdump 1", &err), Ok(""));
  EXPECT_EQ(err,
            "ERROR:  (slv3) slv3_dump_internals\n"
            "        slv3 does not dump its internals.\n");
  EXPECT_EQ(RunQuiet("slvdump 0", &err), Ok(""));
  EXPECT_EQ(err, "");
  const std::string methods =
      "SPK1/RANKI,SPK1/RANKI+ROW,Fast-SPK1/RANKI,Fast-SPK1/RANKI+ROW,"
      "Fastest-SPK1/MR-RANKI,CondQR,CPQR";
  EXPECT_EQ(Run("slv_linsol_names"), Ok(methods));
  EXPECT_EQ(Run("slv_linsol_names any words"), Ok(methods));
  // The epsilon is a global of the process and outlives the fixture, so it is saved here and put
  // back at the end. The checks in between are non-fatal, so the restoring line is reached even
  // when one fails.
  const double kept = g_lnm_epsilon;
  struct Case {
    const char *script;
    const char *message;
    const char *epsilon;  // slv_lnmget afterwards
  } cases[] = {
      {"slv_lnmset 0.1", "", "0.1"},
      {"slv_lnmset 0.5", "Modified log epsilon > 0.5 not allowed. Eps = 0.5.\n", "0.1"},
      {"slv_lnmset 7", "Modified log epsilon > 0.5 not allowed. Eps = 7.\n", "0.1"},
      {"slv_lnmset 0", "bad lnm eps", "0.1"},
      {"slv_lnmset -1e-3", "bad lnm eps", "0.1"},
      {"slv_lnmset 2.5e-7", "", "2.5e-07"},
  };
  EXPECT_EQ(Run("slv_lnmget"), Ok("1e-08"));
  // The order counts: 0.1 is stored first and must survive the four values out of range, of which
  // 0.5 is the edge and already refused. Such values only print a message and succeed; a word that
  // is not a number is an error, as the refusal table shows.
  for (const Case &c : cases) {
    EXPECT_EQ(RunQuiet(c.script, &err), Ok("")) << c.script;
    EXPECT_EQ(err, c.message) << c.script;
    EXPECT_EQ(Run("slv_lnmget"), Ok(c.epsilon)) << c.script;
  }
  g_lnm_epsilon = kept;
}

// The last argument picks the output: 0 is standard output, 1 the error stream and 2 the result.
// When no variable is found the result is "{}" for each of them and nothing is printed, not even
// the heading.
TEST_F(SolverParamsTest, VariablesNearBoundsAndFarFromNominals) {
  Sim("b", "bounded");
  Sim("s", "three_blocks");
  const std::string heading = "Objective indices:\n";
  struct Case {
    const char *qlfdid;
    const char *script;
    // For slv_near_bounds the list starts with the two counts, so "1 1 0 1" is one variable near
    // its lower bound, one near its upper, then the indices 0 and 1. slv_far_from_nominals gives
    // indices only: "2" is r.
    Answer answer;
    std::string out;  // standard output
    std::string err;  // error stream
  } cases[] = {
      /* p near its lower bound, q near its upper: the two counts, then p, q */
      {"b", "slv_near_bounds 0.001 2", Ok("{1 1 0 1 }"), "", ""},
      {"b", "slv_near_bounds 0.001 0", Ok(""), heading + "1\n1\n0\n1\n", ""},
      {"b", "slv_near_bounds 0.001 1", Ok(""), "", heading + "1\n1\n0\n1\n"},
      {"b", "slv_near_bounds 1e-9 2", Ok("{}"), "", ""},
      {"b", "slv_near_bounds 1e-9 0", Ok("{}"), "", ""},
      {"s", "slv_near_bounds 0.001 2", Ok("{}"), "", ""},
      /* r = 1e6 is a million nominals away */
      {"b", "slv_far_from_nominals 1000 2", Ok("{2 }"), "", ""},
      {"b", "slv_far_from_nominals 1000 1", Ok(""), "", heading + "2\n"},
      {"b", "slv_far_from_nominals 1e9 2", Ok("{}"), "", ""},
      {"b", "slv_far_from_nominals 1e9 1", Ok("{}"), "", ""},
  };
  // The cases switch between two simulations, so each one imports its own. Both streams are
  // compared, which also proves that nothing went to the device not asked for.
  for (const Case &c : cases) {
    ImportNewton(c.qlfdid);
    interface_test::Printed p = RunPrinted(c.script);
    EXPECT_EQ(p.answer, c.answer) << c.script;
    EXPECT_EQ(p.out, c.out) << c.script;
    EXPECT_EQ(p.err, c.err) << c.script;
  }
}

// The two help texts are printed on standard output and leave the result empty; without an
// argument it is the other way round. The word "long" is accepted like "l".
TEST_F(SolverParamsTest, SolverHelpListsThePrimitives) {
  struct Case {
    const char *script;
    std::string out;
  } cases[] = {
      {"slvhelp s", Expected("slvhelp_short.expected")},
      {"slvhelp l", Expected("slvhelp_long.expected")},
      {"slvhelp long", Expected("slvhelp_long.expected")},
  };
  for (const Case &c : cases) {
    interface_test::Printed p = RunPrinted(c.script);
    EXPECT_EQ(p.answer, Ok("")) << c.script;
    EXPECT_EQ(p.out, c.out) << c.script;
  }
  /* without an argument: the names, three of which name no command */
  interface_test::Printed p = RunPrinted("slvhelp");
  EXPECT_EQ(p.answer,
            Ok("slv_checksys slv_trapfp slv_untrapfp slv_checksim slv_get_parm "
               "set_slv_parm slv_get_insttype slv_get_cost_page slv_get_stat_page "
               "slv_get_objval slv_get_instname slv_get_pathname slvdump slv_reanalyze "
               "slv_check_and_reanalyze slv_get_vr slv_presolve slv_resolve slv_solve "
               "slv_iterate slv_available slv_linsol_names slv_eligible_solver "
               "slv_select_solver slv_get_solver slv_flush_solver slv_set_independent "
               "slv_import_qlfdid slv_import_sim slv_lnmget slv_lnmset integrate_able "
               "integrate_setup integrate_cleanup slvhelp"));
  EXPECT_EQ(p.out, "");
  // The interpreter itself counts the elements, which shows that the answer is a well-formed list
  // of 35 names and not just matching text.
  EXPECT_EQ(Run("llength [slvhelp]"), Ok("35"));
}

}  // namespace
