// The debugger's analysis commands through a real interpreter: degrees of
// freedom with their marks, active relations, the browser-side forms,
// numeric and structural singularity, values and nominals, relation checks
// and relation nominals, with a real SIGFPE for the trapped passes.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/relation_query.h"
#include "compiler/symtab.h"
#include "interface/sim_commands.h"
#include "solver/slv_rel.h"
#include "solver/slv_var.h"
#include "tests/interface/debug_fixture.h"
#include "utilities/signals.h"

namespace {

using interface_test::Err;
using interface_test::Ok;

class DebugAnalysisTest : public interface_test::DebuggerTest {
 protected:
  // The symbol child message of the named instance; "" when unset.
  std::string MarkOf(const std::string &name) {
    struct Instance *i = At(name);
    if (i == nullptr) return "<no instance>";
    struct Instance *m = ChildByChar(i, AddSymbol("message"));
    if (m == nullptr) return "<no message>";
    Symbol s = GetSymbolAtomValue(m);
    return s == nullptr ? "" : s;
  }
  // The solver index of the variable (relation) of that name; -1 if none.
  static int VarIndex(const std::string &name) {
    slv_var_t **vars = slv_get_solvers_var_list(g_solvsys_cur);
    for (int32_t k = 0; k < slv_get_num_solvers_vars(g_solvsys_cur); k++)
      if (Name(vars[k]) == name) return k;
    return -1;
  }
  static int RelIndex(const std::string &name) {
    slv_rel_t **rels = slv_get_solvers_rel_list(g_solvsys_cur);
    for (int32_t k = 0; k < slv_get_num_solvers_rels(g_solvsys_cur); k++)
      if (Name(rels[k]) == name) return k;
    return -1;
  }
  static std::string Name(const slv_var_t *v) {
    char *s = var_name_string(g_solvsys_cur, v);
    std::string out = s;
    free(s);
    return out;
  }
  static std::string Name(const slv_rel_t *r) {
    char *s = rel_name_string(g_solvsys_cur, r);
    std::string out = s;
    free(s);
    return out;
  }
  // The device-2 list of the indices, in order.
  static std::string Braced(const std::vector<int> &indices) {
    std::string out = "{";
    for (int i : indices) out += std::to_string(i) + " ";
    return out + "}";
  }
  static std::string Lines(const std::string &heading, const std::vector<int> &indices) {
    std::string out = heading;
    for (int i : indices) out += std::to_string(i) + "\n";
    return out;
  }
};

constexpr const char *kNoMessage = "ChildByChar: child message not found.\n";

TEST_F(DebugAnalysisTest, EligibleVariablesAreListedAndMarked) {
  Build("q", "dbg_square");
  EXPECT_EQ(Capture("dbg_find_eligible 2").answer, Ok("{}"));
  EXPECT_EQ(MarkOf("q.x"), "none");
  EXPECT_EQ(MarkOf("q.y"), "none");
  Tlm_SolvFlushCurrent();

  Build("l", "dbg_loose");
  std::vector<int> xy = {VarIndex("x"), VarIndex("y")};
  std::sort(xy.begin(), xy.end());
  interface_test::Printed p = Capture("dbg_find_eligible 2");
  EXPECT_EQ(p.answer, Ok(Braced(xy)));
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(MarkOf("l.x"), "eligible");
  EXPECT_EQ(MarkOf("l.y"), "eligible");
  EXPECT_EQ(MarkOf("l.z"), "none");
  const std::string lines = Lines("Degrees of freedom variable indices (fixable):\n", xy);
  p = Capture("dbg_find_eligible 0");
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_EQ(p.out, lines);
  p = Capture("dbg_find_eligible 1");
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_EQ(p.err, lines);
}

// Over the program's base library nothing has a message child: the marks
// are skipped and the answers stay those of the analysis.
TEST_F(DebugAnalysisTest, MarksThatCannotBeSetChangeNoAnswer) {
  Build("p", "dbg_plain", true, "debug_plain.tlm");
  std::vector<int> xy = {VarIndex("x"), VarIndex("y")};
  std::sort(xy.begin(), xy.end());
  std::string messages;
  interface_test::Printed p = Capture("dbg_find_eligible 2");
  messages += p.err;
  EXPECT_EQ(p.answer, Ok(Braced(xy)));
  p = Capture("dbg_find_activerels 2");
  messages += p.err;
  EXPECT_EQ(p.answer, Ok(Braced({0, 1})));
  p = Capture("dbg_consistency_analysis 2");
  EXPECT_EQ(p.answer, Ok("{}"));
  messages += p.err;
  // the lookup's line comes once per process at most
  size_t count = 0;
  for (size_t at = messages.find(kNoMessage); at != std::string::npos;
       at = messages.find(kNoMessage, at + 1))
    count++;
  EXPECT_LE(count, 1u) << messages;
}

TEST_F(DebugAnalysisTest, ConsistencyOverTheAlternatives) {
  Build("w", "dbg_switch", true, "debug.tlm", "setup");
  slv_var_t **master = slv_get_master_var_list(g_solvsys_cur);
  std::map<std::string, int> at;
  for (int32_t k = 0; k < slv_get_num_master_vars(g_solvsys_cur); k++)
    at[Name(master[k])] = k;
  interface_test::Printed p = Capture("dbg_consistency_analysis 2");
  EXPECT_EQ(p.answer, Ok(Braced({at["u"]})));
  EXPECT_EQ(MarkOf("w.u"), "consistent");
  EXPECT_EQ(MarkOf("w.t"), "none");
  p = Capture("dbg_consistency_analysis 0");
  EXPECT_EQ(p.out, Lines("Consistent set of fixable variables:\n", {at["u"]}));
  p = Capture("dbg_global_eligible 2");
  EXPECT_EQ(p.answer, Ok(Braced({at["u"], at["v"]})));
  EXPECT_EQ(MarkOf("w.u"), "g_eligible");
  EXPECT_EQ(MarkOf("w.v"), "g_eligible");
  EXPECT_EQ(MarkOf("w.t"), "none");
  p = Capture("dbg_global_eligible 1");
  EXPECT_EQ(p.err, Lines("Set of globally eligible variables:\n", {at["u"], at["v"]}));
  EXPECT_EQ(var_fixed(master[at["u"]]), 0);
  Tlm_SolvFlushCurrent();

  Build("q", "dbg_square");
  for (const char *cmd : {"dbg_consistency_analysis 2", "dbg_global_eligible 0"}) {
    p = Capture(cmd);
    EXPECT_EQ(p.answer, Ok("{}")) << cmd;
    EXPECT_EQ(p.out, "") << cmd;
    EXPECT_EQ(MarkOf("q.x"), "none");
  }
}

TEST_F(DebugAnalysisTest, ActiveRelationsOnEveryDevice) {
  Build("w", "dbg_when");
  std::vector<int> active = {RelIndex("e1"), RelIndex("e2")};
  std::sort(active.begin(), active.end());
  interface_test::Printed p = Capture("dbg_find_activerels 2");
  EXPECT_EQ(p.answer, Ok(Braced(active)));
  EXPECT_EQ(MarkOf("w.e1"), "active");
  EXPECT_EQ(MarkOf("w.e2"), "active");
  EXPECT_EQ(MarkOf("w.e3"), "none");
  p = Capture("dbg_find_activerels 1");
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_EQ(p.err, Lines("Active relation indices:\n", active));
  p = Capture("dbg_find_activerels 0");
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.err, "");
}

TEST_F(DebugAnalysisTest, BrowserSideFormsBuildAndDropTheirSystem) {
  Build("l", "dbg_loose", false);
  Build("d", "dbg_plant", false);
  ASSERT_EQ(RunQuiet("sim_instantiate pp dbg_pending").code, TCL_OK);
  ASSERT_EQ(RunQuiet("sim_instantiate e dbg_empty").code, TCL_OK);
  slv_system_t current = g_solvsys_cur;
  struct Case {
    std::vector<std::string> browser;  // the browser's stack, root first
    const char *script;
    interface_test::Answer answer;
    const char *out;
    const char *err;
  } cases[] = {
      {{}, "brow_find_eligible 2", Err("focus browser before calling brow_find_eligible"), "",
       "brow_find_eligible: called without sim in browser.\n"},
      {{}, "brow_find_activerels 2", Err("focus browser before calling brow_find_activerels"),
       "", "brow_find_activerels: called without sim in browser.\n"},
      {{"l", "l.x"}, "brow_find_eligible 2", Err("Instance kind not MODEL."), "",
       "Instance examined is not a solvable kind.\n"},
      {{"pp"}, "brow_find_activerels 2", Err("Instance has pendings: Not solvable."), "",
       "Instance examined is incomplete: 1 pendings.\n"},
      {{"l"}, "brow_find_eligible 3", Err("brow_find_eligible: invalid output dev #"), "",
       "brow_find_eligible: first arg is -1,0,1, or 2\n"},
      {{"l"}, "brow_find_eligible -1", Ok("{}"), "", ""},
      {{"l"}, "brow_find_activerels -1", Ok("{}"), "", ""},
      {{"l"}, "brow_find_eligible 2", Ok("{{x} {y}}"), "", nullptr},
      {{"l"}, "brow_find_eligible 0", Ok(""),
       "Degrees of freedom variables (fixable):\n  x\n  y\n", nullptr},
      {{"d"}, "brow_find_eligible 1", Ok(""), "", nullptr},
      {{"d"}, "brow_find_activerels 2",
       Ok("{{gone} {lim} {r1} {r2} {r3} {r4}}"), "", nullptr},
      {{"d"}, "brow_find_activerels 0", Ok(""),
       "Active relations :\n  gone\n  lim\n  r1\n  r2\n  r3\n  r4\n", nullptr},
      {{"e"}, "brow_find_eligible 2", Err("Bad relations found: DOF system not created."), "",
       nullptr},
  };
  for (const Case &c : cases) {
    g_rootinst = nullptr;
    g_curinst = nullptr;
    if (!c.browser.empty()) FillBrowser(c.browser);
    interface_test::Printed p = Capture(c.script);
    EXPECT_EQ(p.answer, c.answer) << c.script;
    EXPECT_EQ(p.out, c.out) << c.script;
    if (c.err != nullptr) EXPECT_EQ(p.err, c.err) << c.script;
    EXPECT_EQ(g_browsys_cur, nullptr) << c.script;
    EXPECT_EQ(g_solvsys_cur, current) << c.script;
  }
  FillBrowser({"d"});
  interface_test::Printed p = Capture("brow_find_eligible 1");
  EXPECT_NE(p.err.find("Degrees of freedom variables (fixable):\n  None.\n"),
            std::string::npos)
      << p.err;
  // the plant's marks are untouched by the browser-side forms
  EXPECT_EQ(MarkOf("d.a"), "");
}

}  // namespace
