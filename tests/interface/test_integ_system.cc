// The integration system built from models through the parser: the
// classification of the marks, the order of the states, derivatives and
// observations, the renumbered observations written back, and the refusals
// with their texts; the integrator commands' refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/interface/integ_fixture.h"

namespace {

using interface_test::Answer;
using interface_test::Err;
using interface_test::Ok;
using Strings = std::vector<std::string>;

// Checks how a model's marks turn into an integration system, and how the integrator commands
// answer good and bad requests. The first test calls the builder directly on a freshly started
// model, inspects the arrays it returns and destroys the result itself. The others go through the
// interpreter and separate three channels: the Tcl answer, standard error and the message streams.
// The separation matters because several failures still come back as a normal Tcl answer and are
// told only on one of the other channels.
class IntegSystemTest : public interface_test::IntegTest {};

TEST_F(IntegSystemTest, BuildOrdersClassifiesAndRefusesWithItsTexts) {
  // States and derivatives are paired by position: y[0] is b and ydot[0] is db. Rows that are not
  // built leave these fields empty, because for them only the messages and the null result are
  // compared.
  struct Case {
    const char *method;
    bool built;
    const char *x;
    Strings y, ydot;
    std::vector<int32_t> y_id;
    Strings obs;  // in obs_id order; the two with the same old obs_id in either order
    std::string messages;
  } cases[] = {
      {"default_self",
       true,
       "t",
       {"b", "c", "a"},
       {"db", "dc", "da"},
       {1, 3, 5},
       {"b", "c", "a", "w"},
       ""},
      {"no_obs", true, "t", {"b", "c", "a"}, {"db", "dc", "da"}, {1, 3, 5}, {}, ""},
      {"two_indep",
       false,
       "",
       {},
       {},
       {},
       {},
       "ERROR: (Integ_system_build) Excess 2 independent variables found:\n"
       "\tw\n\tt\n"
       "Set the ode_type on all but one of these to ode_type >= 0.\n"},
      {"misindexed",
       false,
       "",
       {},
       {},
       {},
       {},
       "ERROR: (Integ_system_build) Mistyped or misindexed\n"
       "\tdynamic variables: (ode_type = 1,ode_id = 1),(ode_type = 2,ode_id = 2).\n"},
      {"type3_odd",
       false,
       "",
       {},
       {},
       {},
       {},
       "ERROR: (Integ_system_build) n_y != n_ydot\n"
       "\tor no dynamic vars found. Fix your indexing.\n"},
      {"type3_even",
       false,
       "",
       {},
       {},
       {},
       {},
       "ERROR: (Integ_system_build) Mistyped or misindexed\n"
       "\tdynamic variables: (ode_type = 3,ode_id = 2),(ode_type = 3,ode_id = 2).\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    // Each row starts the model again with its own method. A successful build writes new obs_id
    // values into the instance, and these must not reach the next row.
    ASSERT_TRUE(Start(Model("integ.tlm"), "three", c.method));
    Integ_system_t *s = nullptr;
    std::string messages = Quiet([&] { s = Integ_system_build(g_solvsys_cur); });
    EXPECT_EQ(messages, c.messages);
    // The builder leaves its result in the global as well: the new system when it succeeds, and
    // null when it refuses.
    EXPECT_EQ(g_integ_building, s);
    if (!c.built) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    // Cleared before the system is destroyed below, so that the global does not keep pointing at
    // freed memory.
    g_integ_building = nullptr;
    EXPECT_EQ(Name(s->x), c.x);
    EXPECT_EQ(Names(s->y, s->n_y), c.y);
    EXPECT_EQ(Names(s->ydot, s->n_y), c.ydot);
    // The state numbers keep their gaps, 1, 3 and 5, unlike the observation numbers, which are
    // closed up to 1 to 4.
    EXPECT_EQ(std::vector<int32_t>(s->y_id, s->y_id + s->n_y), c.y_id);
    Strings obs = Names(s->obs, s->n_obs);
    // Stops the test on a wrong count, before the code below indexes the list.
    ASSERT_EQ(obs.size(), c.obs.size());
    // The no_obs row builds a system with no observations and skips this block.
    if (obs.size() == 4) {
      // b and c both had obs_id 2: either order, then a (7) and w (9)
      if (obs[0] == "c") std::swap(obs[0], obs[1]);
      EXPECT_EQ(obs, c.obs);
      // The old numbers 2, 2, 7 and 9 become 1, 2, 3 and 4: the order is kept, while the duplicate
      // and the gaps disappear.
      EXPECT_EQ(std::vector<int32_t>(s->obs_id, s->obs_id + 4),
                (std::vector<int32_t>{1, 2, 3, 4}));
      // the new numbers written back into the model
      EXPECT_EQ(Int("a.obs_id"), 3);
      EXPECT_EQ(Int("w.obs_id"), 4);
      // b and c hold 1 and 2 in one order or the other, so only their sum, 3, is fixed.
      EXPECT_EQ(Int("b.obs_id") + Int("c.obs_id"), 3);
    }
    // The three lists of variables serve the build alone; a finished system must not carry them
    // any more.
    EXPECT_EQ(s->indepvars, nullptr);
    EXPECT_EQ(s->dynvars, nullptr);
    EXPECT_EQ(s->obsvars, nullptr);
    Integ_system_destroy(s);
  }
}

TEST_F(IntegSystemTest, IntegrateAbleAnswersForTheInstanceAndTheEngine) {
  // The two kinds of failure use different channels. A missing instance is told on the message
  // streams, an unsupported engine on standard error, and both still answer Ok("0"). Only a bad
  // first word or a wrong number of words is a Tcl error.
  struct Case {
    const char *script;
    bool with_system;
    Answer want;
    const char *err;       // standard error
    const char *messages;  // the message streams
  } cases[] = {
      {"integrate_able solver blsode", true, Ok("1"), "", ""},
      {"integrate_able solver blsode", false, Ok("0"), "",
       "NULL instance sent to integrate_able.\n"},
      {"integrate_able current blsode", false, Ok("0"), "",
       "NULL instance sent to integrate_able.\n"},
      {"integrate_able search blsode", false, Ok("0"), "",
       "NULL instance sent to integrate_able.\n"},
      {"integrate_able search blsode", true, Ok("1"), "", ""},
      {"integrate_able current bls", true, Ok("1"), "", ""},
      {"integrate_able solver lsode", true, Ok("0"),
       "UNKNOWN integrator is not supported.\n", ""},
      {"integrate_able solver ivp", true, Ok("0"),
       "UNKNOWN integrator is not supported.\n", ""},
      {"integrate_able solver BLSODE", true, Ok("0"),
       "UNKNOWN integrator is not supported.\n", ""},
      {"integrate_able bogus blsode", true,
       Err("integrate_able: arg 1 is current, search, or solver"), "", ""},
      {"integrate_able solver", true,
       Err("integrate_able <solver,current,search> <lsode>"), "", ""},
      {"integrate_able solver blsode x", true,
       Err("integrate_able <solver,current,search> <lsode>"), "", ""},
  };
  // One start serves all the rows, because the command only asks a question and the loop sets the
  // pointers it needs for each row.
  ASSERT_TRUE(Start(Model("integ.tlm"), "three"));
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.script) + (c.with_system ? " (with)" : " (without)"));
    // The words solver, search and current each name a different pointer. All three are set or
    // cleared together, so that a row without a system finds null whichever word it uses.
    g_solvinst_cur = c.with_system ? root_ : nullptr;
    g_search_inst = c.with_system ? root_ : nullptr;
    g_curinst = c.with_system ? root_ : nullptr;
    interface_test::IntegPrinted p;
    // The engine name may be shortened to "bls" but must be in lower case here, while
    // integrate_setup below accepts "BLSODE" and refuses "blsode".
    EXPECT_EQ(RunPrinting(c.script, &p), c.want);
    EXPECT_EQ(p.err, c.err);
    EXPECT_EQ(p.messages, c.messages);
  }
  // Puts the solver's pointer back to the started instance after the last row, and drops the other
  // two so that they do not outlive this test's model.
  g_solvinst_cur = root_;
  g_search_inst = nullptr;
  g_curinst = nullptr;
}

TEST_F(IntegSystemTest, IntegrateSetupChecksItsOptionsInOrder) {
  // Rows with two bad values fix the order of the checks, since only the first problem is
  // reported: a bad i0 comes before a bad dt0, a bad i1 before a bad dtmin, and a bad dt0 before a
  // bad dtmin. Limits are also checked against each other: i1 of 1 is invalid when i0 is 2, and
  // dtmax of 0.5 when dtmin is 1.
  struct Case {
    const char *script;
    Answer want;
  } cases[] = {
      {"integrate_setup -dt0 1 -bogus 2 -engine x",
       Err("integrate_setup: unrecognized option -bogus.")},
      {"integrate_setup -dt0 x -engine BLSODE -i0 0",
       Err("integrate_setup: initial step length invalid (x)")},
      {"integrate_setup -i0 0 -i1 1", Err("Unsupported integrator ")},
      {"integrate_setup -engine blsode", Err("Unsupported integrator blsode")},
      {"integrate_setup -dt0 x -i0 -1 -i1 1 -engine BLSODE",
       Err("integrate_setup: index i0 invalid")},
      {"integrate_setup -engine BLSODE -i0 {1 +} -i1 1",
       Err("integrate_setup: index i0 invalid")},
      {"integrate_setup -dtmin -1 -engine BLSODE -i0 2 -i1 1",
       Err("integrate_setup: index i1 invalid")},
      {"integrate_setup -dtmin -1 -dt0 x -engine BLSODE",
       Err("integrate_setup: initial step length invalid (x)")},
      {"integrate_setup -moststeps -1 -dtmin -1 -engine BLSODE",
       Err("integrate_setup: minimum step length invalid (-1)")},
      {"integrate_setup -moststeps -1 -dtmax 0.5 -dtmin 1 -engine BLSODE",
       Err("integrate_setup: maximum step length invalid (0.5)")},
      {"integrate_setup -dtmax -0.5 -engine BLSODE",
       Err("integrate_setup: maximum step length invalid (-0.5)")},
      {"integrate_setup -moststeps 1.5 -engine BLSODE",
       Err("integrate_setup: maximum internal steps bad (1.5)")},
      {"integrate_setup -moststeps -2 -engine BLSODE",
       Err("integrate_setup: maximum internal steps bad (-2)")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    // A missing engine gives the same error as an unknown one, with nothing after the text, so the
    // trailing space in that row is part of the answer.
    EXPECT_EQ(RunQuiet(c.script), c.want);
  }
}

TEST_F(IntegSystemTest, AcceptedSetupsAnswerZeroWhateverTheRunDid) {
  // no current system: every accepted call answers "0" after the refusal
  struct Case {
    // The rows also mark what counts as acceptable: a negative initial step, zero for the step
    // count and the maximum step, and an -i0 with no value after it. None of these is refused, so
    // the call gets as far as the missing system.
    const char *script;
    const char *err;
  } cases[] = {
      {"integrate_setup -engine BLSODE -i0 0 -i1 1",
       "g_intgsys_cur not correctly assigned.\n"},
      {"integrate_setup -engine BLSODE -dtmin 1e-3",
       "g_intgsys_cur not correctly assigned.\n"},
      {"integrate_setup -engine BLSODE -i0 1 -i1 2 -dt0 -4 -moststeps 0 -dtmax 0",
       "g_intgsys_cur not correctly assigned.\n"},
      {"integrate_setup -engine BLSODE -i0", "g_intgsys_cur not correctly assigned.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    interface_test::IntegPrinted p;
    // A caller cannot tell from "0" whether anything was integrated; here only the line on
    // standard error shows that nothing was.
    EXPECT_EQ(RunPrinting(c.script, &p), Ok("0"));
    EXPECT_EQ(p.err, c.err);
  }
  // Cleaning up is accepted even though no system was ever set up in this test.
  EXPECT_EQ(Run("integrate_cleanup"), Ok(""));
  EXPECT_EQ(Run("integrate_cleanup now"), Err("integrate_cleanup takes no arguments"));
}

}  // namespace
