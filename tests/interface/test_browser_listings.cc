// The listings of relations, logical relations and WHENs through the
// interpreter on the simulation q: the texts against an expected file,
// every refusal, and the lists kept with "save" across tree changes.
#include <gtest/gtest.h>

#include <string>

#include "compiler/extfunc_registry.h"
#include "interface/browser_listings.h"
#include "tests/interface/queries_fixture.h"

namespace {

using interface_test::Answer;
using interface_test::Err;
using interface_test::Ok;

// Runs the commands that list relations, logical relations and WHENs and checks their Tcl answers.
// Cur or Sea picks the instance, the script refers to it as current or search, and the answer is
// compared with a literal, a count of list elements or a file. Calls with save leave their entries
// in global lists that later calls build on, so the order of calls inside a test matters. Changes
// to an instance tree must empty these lists. The glass-box case builds its own simulation.
class BrowserListingsTest : public interface_test::QueriesTest {};

// The residual x * y - 6 of the glass box the model glass.tlm names.
int GlassResidual(int *, int *, int *, double *x, double *, double *f, double *) {
  *f = x[0] * x[1] - 6.0;
  return 0;
}
const ExtGlassBoxFunc kGlassTable[] = {GlassResidual};

// Starts from SimulationTest because it loads its own model and needs neither q nor the scratch
// folder.
class GlassListingTest : public interface_test::SimulationTest {};

// A glass-box relation has no postfix form: the postfix listing skips it
// with a note and lists the token relation.
TEST_F(GlassListingTest, PostfixListingSkipsAGlassBox) {
  // glass.tlm names lsglass, so the function is registered before the file is loaded.
  Quiet([] {
    AddUserFunction("lsglass", EXTFUNC_GLASSBOX, nullptr, kGlassTable, kGlassTable, 1, 0,
                    2, 1, nullptr);
  });
  ASSERT_EQ(Load("glass.tlm"), "glass.tlm<0>");
  ASSERT_TRUE(MakeSim("glassy", "g"));
  g_curinst = At("g");
  std::string messages;
  const Answer a = RunQuiet("bgetrelspf current", &messages);
  // The text g.x g.y + 5 = is the postfix form of g.x + g.y = 5. The skipped relation shows only
  // in the message; the answer's code stays TCL_OK.
  EXPECT_EQ(a, Ok("{g.x g.y + 5 =} "));
  EXPECT_EQ(messages, "relation type not yet supported\n");
  // Cleared so that no pointer into g outlives the simulation.
  g_curinst = nullptr;
}

TEST_F(BrowserListingsTest, ListingTexts) {
  struct Case {
    const char *cur;
    const char *script;
  } cases[] = {
      {"q", "bgetrels current"},
      {"q.a", "bgetrels current"},
      {"q", "bgetcondrels current"},
      {"q.m1", "bgetcondrels current"},
      {"q", "bgetrelspf current"},
      {"q", "bgetlogrels current"},
      {"q.la", "bgetlogrels current"},
      {"q", "bgetcondlogrels current"},
      {"q.parts", "bgetcondlogrels current"},
      {"q", "bgetlogrelspf current"},
      {"q", "bgetwhens current"},
      {"q.inner", "bgetwhens current"},
      {"q.wa", "bgetwhens current"},
      {"q.a", "bgetwhens current"},
      {"q.flag", "__brow_whensforinstance current"},
      {"q.n", "__brow_whensforinstance current"},
      {"q", "__brow_whensforinstance current"},
      {"q.c", "__brow_relsforatom current"},
      {"q.n", "__brow_relsforatom current"},
      {"q.flag", "__brow_logrelsforatom current"},
      {"q.a", "__brow_logrelsforatom current"},
  };
  std::string got;
  for (const Case &c : cases) {
    Cur(c.cur);
    Answer a = RunQuiet(c.script);
    got += std::string("== ") + c.cur + ": " + c.script + "\n";
    got += (a.code == TCL_OK ? "" : "ERROR ") + a.result + "\n";
  }
  EXPECT_EQ(got, Expected("listings.expected"));
  // the listings keep nothing without "save"
  EXPECT_EQ(g_brow_rel_lists[0], nullptr);
  EXPECT_EQ(g_brow_logrel_lists[1], nullptr);
  // a refused bgetwhens leaves its list in place even without "save": the
  // saved entries are in its answer and in the next call's
  Cur("q.wa");
  // Three elements: the heading and the two WHENs of q.wa, which stay saved.
  EXPECT_EQ(Run("llength [bgetwhens current save]"), Ok("3"));
  Cur("q.a");
  const Answer refused = Run("bgetwhens current");
  EXPECT_EQ(refused.code, TCL_ERROR);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(refused.result.rfind("{WHENs in this Instance: } {NAME :q.wa[1]", 0), 0u);
  const std::string tail = "} Inappropriate instance calledin BrowWriteWhenList";
  // Guards the subtraction below, where a shorter answer would wrap the unsigned position around.
  ASSERT_GT(refused.result.size(), tail.size());
  EXPECT_EQ(refused.result.substr(refused.result.size() - tail.size()), tail);
  EXPECT_EQ(gl_length(g_brow_when_list), 2u);
  Cur("q.wa");
  // The heading, the two saved entries and the same two collected again make 5. Without save the
  // list is then let go and its pointer is NULL.
  EXPECT_EQ(Run("llength [bgetwhens current]"), Ok("5"));
  EXPECT_EQ(g_brow_when_list, nullptr);
}

TEST_F(BrowserListingsTest, RefusalsAndCounts) {
  struct Case {
    const char *cmd;
    const char *usage;
    const char *invalid;
    // A command that takes save allows two arguments, so it needs three to have too many; the
    // others are over the limit with two.
    bool takes_save;
  } cases[] = {
      {"bgetrels", "Usage \"bgetrels\" ?cur?search? save",
       "invalid args to  \"bgetrels\"", true},
      {"bgetcondrels", "Usage \"bgetcondrels\" ?cur?search? save",
       "invalid args to  \"bgetcondrels\"", true},
      {"bgetrelspf", "Usage \"bmake_rels\" ?cur?search? save",
       "invalid args to  \"bmake_rels\"", true},
      {"__brow_relsforatom", "Usage :__brow_relsforatom ?cur?search?",
       "invalid args to \"__brow_relsforatom\"", false},
      {"bgetlogrels", "Usage \"bgetlogrels\" ?cur?search? save",
       "invalid args to  \"bgetlogrels\"", true},
      {"bgetcondlogrels", "Usage \"bgetcondlogrels\" ?cur?search? save",
       "invalid args to \"bgetcondlogrels\"", true},
      {"bgetlogrelspf", "Usage \"bgetlogrelspf\" ?cur?search? save",
       "invalid args to \"bgetlogrelspf\"", true},
      {"__brow_logrelsforatom", "Usage :__brow_lrelsforatom ?cur?search?",
       "invalid args to \"__brow_lrelsforatom\"", false},
      {"bgetwhens", "Usage \"bgetwhens\" ?cur?search? save",
       "invalid args to \"bgetwhens\"", true},
      {"__brow_whensforinstance", "Usage :__brow_whensforinstance ?cur?search?",
       "invalid args to \"__brow_whensforinstance\"", false},
  };
  Cur("q.c");
  // With no search instance the word search is valid but leads nowhere, which gives an error with
  // an empty message.
  Sea("");
  for (const Case &c : cases) {
    const std::string cmd = c.cmd;
    const Answer usage = Err(std::string("wrong # args : ") + c.usage);
    EXPECT_EQ(Run(cmd), usage);
    EXPECT_EQ(Run(cmd + (c.takes_save ? " current save x" : " current save")), usage);
    EXPECT_EQ(Run(cmd + " other"), Err(c.invalid));
    EXPECT_EQ(Run(cmd + " search"), Err("")) << cmd;
  }
  EXPECT_EQ(gl_length(g_brow_rel_lists[0]), 0u);
}

TEST_F(BrowserListingsTest, OddSubscriptStaysOneElement) {
  // The subscript a}b would end a braced list element early, so the count of 1 shows that the
  // element is quoted. The relation is reached in two ways: from the instance that holds it and
  // from the atom that occurs in it.
  Sea("q.oddr");
  EXPECT_EQ(Run("llength [bgetrels search]"), Ok("1"));
  EXPECT_EQ(Run("lindex [bgetrels search] 0"), Ok("q.odd['a}b'] = 1"));
  Sea("q.odd['a}b']");
  EXPECT_EQ(Run("lindex [__brow_relsforatom search] 0"), Ok("q.odd['a}b'] = 1"));
}

TEST_F(BrowserListingsTest, SavedListsRepeatAndAreForgottenWithTheirTree) {
  const std::string once = "{q.c = 1 * q.a} {q.c = 2 * q.a} ";
  Cur("q.ra");
  EXPECT_EQ(Run("bgetrels current save"), Ok(once));
  // A call with save appends to what is kept instead of replacing it, so the two relations of q.ra
  // come back twice here and three times in the next call.
  EXPECT_EQ(Run("bgetrels current save"), Ok(once + once));
  // without "save" the call adds its own and then lets the lists go
  EXPECT_EQ(Run("bgetrels current"), Ok(once + once + once));
  EXPECT_EQ(g_brow_rel_lists[0], nullptr);
  EXPECT_EQ(Run("bgetrels current"), Ok(once));
  // the destruction of another simulation empties the saved lists too
  ASSERT_TRUE(MakeSim("queries", "r"));
  EXPECT_EQ(Run("bgetrels current save"), Ok(once));
  ASSERT_EQ(RunQuiet("sim_destroy r").code, TCL_OK);
  // The entries came from q, yet destroying r drops them. The list itself stays in place with
  // length 0, whereas a call without save leaves a NULL pointer.
  EXPECT_EQ(gl_length(g_brow_rel_lists[0]), 0u);
  EXPECT_EQ(Run("bgetrels current"), Ok(once));
  // and so does the destruction of its own
  EXPECT_EQ(Run("bgetlogrels current save"), Ok(""));
  Cur("q");
  EXPECT_EQ(Run("llength [bgetlogrels current save]"), Ok("4"));
  EXPECT_EQ(Run("llength [bgetwhens current save]"), Ok("5"));
  ASSERT_EQ(RunQuiet("sim_destroy q").code, TCL_OK);
  EXPECT_EQ(gl_length(g_brow_logrel_lists[0]), 0u);
  EXPECT_EQ(gl_length(g_brow_logrel_lists[1]), 0u);
  EXPECT_EQ(gl_length(g_brow_when_list), 0u);
  ASSERT_TRUE(MakeSim("queries", "s"));
  Sea("s.la");
  // Only names of s appear, so nothing saved from q has survived.
  EXPECT_EQ(Run("bgetlogrels search"), Ok("{s.flag == s.go} {s.flag == s.go} "));
  Sea("s.wa");
  EXPECT_EQ(Run("llength [bgetwhens search]"), Ok("3"));
}

TEST_F(BrowserListingsTest, MergeAndRefinementForgetSavedLists) {
  Cur("q.ra");
  ASSERT_EQ(Run("bgetrels current save").code, TCL_OK);
  // bmerge works on the current and the search instance together, so both are set.
  Cur("q.parts[1]");
  Sea("q.parts[2]");
  ASSERT_EQ(RunQuiet("bmerge").code, TCL_OK);
  EXPECT_EQ(gl_length(g_brow_rel_lists[0]), 0u);
  // Filled again, since the merge has emptied the list and the check after brefine would otherwise
  // prove nothing.
  Cur("q.ra");
  ASSERT_EQ(Run("bgetrels current save").code, TCL_OK);
  Cur("q.k1");
  ASSERT_EQ(RunQuiet("brefine qpart_more current").code, TCL_OK);
  EXPECT_EQ(gl_length(g_brow_rel_lists[0]), 0u);
}

}  // namespace
