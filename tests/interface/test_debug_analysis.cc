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
#include "solver/linsolqr.h"
#include "solver/slv_calc.h"
#include "solver/slv_rel.h"
#include "solver/slv_var.h"
#include "tests/interface/debug_fixture.h"
#include "utilities/signals.h"

namespace {

using interface_test::Err;
using interface_test::Ok;

// Builds small models, runs the debugger's dbg_ and brow_ commands on them and compares the Tcl
// answer, both output streams and the marks left in the instances. The dbg_ commands work on the
// system in g_solvsys_cur and mostly speak in list indices, so VarIndex and RelIndex turn names
// into indices, while Braced and Lines write the expected text. Device 2 puts a list into the
// answer, 0 prints it on standard output and 1 on standard error. Before a test turns to a second
// solver model it drops the first with Tlm_SolvFlushCurrent, after which the old indices mean
// nothing.
class DebugAnalysisTest : public interface_test::DebuggerTest {
 protected:
  // The symbol child message of the named instance; "" when unset.
  std::string MarkOf(const std::string &name) {
    struct Instance *i = At(name);
    // The bracketed texts tell a missing instance or child apart from an unset mark, which gives
    // "", and from real marks such as "none". They also appear in the failure message of a
    // comparison.
    if (i == nullptr) return "<no instance>";
    struct Instance *m = ChildByChar(i, AddSymbol("message"));
    if (m == nullptr) return "<no message>";
    Symbol s = GetSymbolAtomValue(m);
    return s == nullptr ? "" : s;
  }
  // The solver index of the variable (relation) of that name; -1 if none.
  static int VarIndex(const std::string &name) {
    // The position in the solver's list is the number the commands print. It belongs to the
    // current system only and has to be looked up again after another Build.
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
    // The name comes as an allocated C string that is the caller's to free, so it is copied into
    // the std::string before free.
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
    // Each index is followed by a blank, the last one too: {3, 5} gives "{3 5 }" and an empty list
    // "{}". The answers are compared as text, so that last blank matters.
    std::string out = "{";
    for (int i : indices) out += std::to_string(i) + " ";
    return out + "}";
  }
  static std::string Lines(const std::string &heading, const std::vector<int> &indices) {
    // The heading must bring its own line break; "Set:\n" with {3, 5} gives three lines.
    std::string out = heading;
    for (int i : indices) out += std::to_string(i) + "\n";
    return out;
  }
};

constexpr const char *kNoMessage = "ChildByChar: child message not found.\n";

TEST_F(DebugAnalysisTest, EligibleVariablesAreListedAndMarked) {
  Build("q", "dbg_square");
  // With nothing eligible the variables are still marked, with "none", so the pass writes to those
  // it rejects as well.
  EXPECT_EQ(RunPrinted("dbg_find_eligible 2").answer, Ok("{}"));
  EXPECT_EQ(MarkOf("q.x"), "none");
  EXPECT_EQ(MarkOf("q.y"), "none");
  Tlm_SolvFlushCurrent();

  Build("l", "dbg_loose");
  std::vector<int> xy = {VarIndex("x"), VarIndex("y")};
  // The answer lists indices in ascending order, whichever of x and y the solver's list holds
  // first, so the expected pair is sorted too.
  std::sort(xy.begin(), xy.end());
  interface_test::Printed p = RunPrinted("dbg_find_eligible 2");
  EXPECT_EQ(p.answer, Ok(Braced(xy)));
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(MarkOf("l.x"), "eligible");
  EXPECT_EQ(MarkOf("l.y"), "eligible");
  EXPECT_EQ(MarkOf("l.z"), "none");
  const std::string lines = Lines("Degrees of freedom variable indices (fixable):\n", xy);
  p = RunPrinted("dbg_find_eligible 0");
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_EQ(p.out, lines);
  p = RunPrinted("dbg_find_eligible 1");
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_EQ(p.err, lines);
}

// Over the program's base library nothing has a message child: the marks
// are skipped and the answers stay those of the analysis.
TEST_F(DebugAnalysisTest, MarksThatCannotBeSetChangeNoAnswer) {
  Build("p", "dbg_plain", true, "debug_plain.tlm");
  std::vector<int> xy = {VarIndex("x"), VarIndex("y")};
  std::sort(xy.begin(), xy.end());
  // Collects standard error of all three commands, since the notice may come from any of them, or
  // from none if an earlier test in the same process already caused it.
  std::string messages;
  interface_test::Printed p = RunPrinted("dbg_find_eligible 2");
  messages += p.err;
  EXPECT_EQ(p.answer, Ok(Braced(xy)));
  p = RunPrinted("dbg_find_activerels 2");
  messages += p.err;
  EXPECT_EQ(p.answer, Ok(Braced({0, 1})));
  p = RunPrinted("dbg_consistency_analysis 2");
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
  // This analysis answers with positions in the master variable list, not in the solver's list
  // that VarIndex searches, so the test builds its own map from name to index.
  slv_var_t **master = slv_get_master_var_list(g_solvsys_cur);
  std::map<std::string, int> at;
  for (int32_t k = 0; k < slv_get_num_master_vars(g_solvsys_cur); k++)
    at[Name(master[k])] = k;
  interface_test::Printed p = RunPrinted("dbg_consistency_analysis 2");
  EXPECT_EQ(p.answer, Ok(Braced({at["u"]})));
  EXPECT_EQ(MarkOf("w.u"), "consistent");
  EXPECT_EQ(MarkOf("w.t"), "none");
  p = RunPrinted("dbg_consistency_analysis 0");
  EXPECT_EQ(p.out, Lines("Consistent set of fixable variables:\n", {at["u"]}));
  p = RunPrinted("dbg_global_eligible 2");
  EXPECT_EQ(p.answer, Ok(Braced({at["u"], at["v"]})));
  // The second analysis replaces the marks of the first: u was "consistent" a moment ago. The
  // variable t is "none" after both.
  EXPECT_EQ(MarkOf("w.u"), "g_eligible");
  EXPECT_EQ(MarkOf("w.v"), "g_eligible");
  EXPECT_EQ(MarkOf("w.t"), "none");
  p = RunPrinted("dbg_global_eligible 1");
  EXPECT_EQ(p.err, Lines("Set of globally eligible variables:\n", {at["u"], at["v"]}));
  // The commands only name variables that could be fixed. When they are done, u must still be
  // free.
  EXPECT_EQ(var_fixed(master[at["u"]]), 0);
  Tlm_SolvFlushCurrent();

  Build("q", "dbg_square");
  // With an empty result both commands answer "{}" and print nothing, even on device 0, where a
  // list that is not empty goes to standard output.
  for (const char *cmd : {"dbg_consistency_analysis 2", "dbg_global_eligible 0"}) {
    p = RunPrinted(cmd);
    EXPECT_EQ(p.answer, Ok("{}")) << cmd;
    EXPECT_EQ(p.out, "") << cmd;
    EXPECT_EQ(MarkOf("q.x"), "none");
  }
}

TEST_F(DebugAnalysisTest, ActiveRelationsOnEveryDevice) {
  Build("w", "dbg_when");
  std::vector<int> active = {RelIndex("e1"), RelIndex("e2")};
  std::sort(active.begin(), active.end());
  interface_test::Printed p = RunPrinted("dbg_find_activerels 2");
  EXPECT_EQ(p.answer, Ok(Braced(active)));
  EXPECT_EQ(MarkOf("w.e1"), "active");
  EXPECT_EQ(MarkOf("w.e2"), "active");
  EXPECT_EQ(MarkOf("w.e3"), "none");
  p = RunPrinted("dbg_find_activerels 1");
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_EQ(p.err, Lines("Active relation indices:\n", active));
  // On device 0 this command is expected to leave both streams empty, unlike dbg_find_eligible 0,
  // which prints its list.
  p = RunPrinted("dbg_find_activerels 0");
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.err, "");
}

TEST_F(DebugAnalysisTest, BrowserSideFormsBuildAndDropTheirSystem) {
  Build("l", "dbg_loose", false);
  Build("d", "dbg_plant", false);
  ASSERT_EQ(RunQuiet("sim_instantiate pp dbg_pending").code, TCL_OK);
  ASSERT_EQ(RunQuiet("sim_instantiate e dbg_empty").code, TCL_OK);
  ASSERT_EQ(RunQuiet("sim_instantiate t dbg_tagged").code, TCL_OK);
  // The solver's current system, kept to show that no browser-side command replaces it.
  slv_system_t current = g_solvsys_cur;
  struct Case {
    std::vector<std::string> browser;  // the browser's stack, root first
    const char *script;
    interface_test::Answer answer;
    const char *out;
    // A null pointer here means that standard error is not compared for the case.
    const char *err;
  } cases[] = {
      {{},
       "brow_find_eligible 2",
       Err("focus browser before calling brow_find_eligible"),
       "",
       "brow_find_eligible: called without sim in browser.\n"},
      {{},
       "brow_find_activerels 2",
       Err("focus browser before calling brow_find_activerels"),
       "",
       "brow_find_activerels: called without sim in browser.\n"},
      {{"l", "l.x"},
       "brow_find_eligible 2",
       Err("Instance kind not MODEL."),
       "",
       "Instance examined is not a solvable kind.\n"},
      {{"pp"},
       "brow_find_activerels 2",
       Err("Instance has pendings: Not solvable."),
       "",
       "Instance examined is incomplete: 1 pendings.\n"},
      {{"l"},
       "brow_find_eligible 3",
       Err("brow_find_eligible: invalid output dev #"),
       "",
       "brow_find_eligible: first arg is -1,0,1, or 2\n"},
      {{"l"}, "brow_find_eligible -1", Ok("{}"), "", ""},
      {{"l"}, "brow_find_activerels -1", Ok("{}"), "", ""},
      {{"l"}, "brow_find_eligible 2", Ok("{{x} {y}}"), "", nullptr},
      {{"l"},
       "brow_find_eligible 0",
       Ok(""),
       "Degrees of freedom variables (fixable):\n  x\n  y\n",
       nullptr},
      {{"d"}, "brow_find_eligible 1", Ok(""), "", nullptr},
      {{"d"},
       "brow_find_activerels 2",
       Ok("{{gone} {lim} {r1} {r2} {r3} {r4}}"),
       "",
       nullptr},
      {{"d"},
       "brow_find_activerels 0",
       Ok(""),
       "Active relations :\n  gone\n  lim\n  r1\n  r2\n  r3\n  r4\n",
       nullptr},
      {{"e"},
       "brow_find_eligible 2",
       Err("Bad relations found: DOF system not created."),
       "",
       nullptr},
  };
  for (const Case &c : cases) {
    // Clears the browser's root and current instance, so that a case with an empty stack runs
    // without focus and no case sees the instance of the one before.
    g_rootinst = nullptr;
    g_curinst = nullptr;
    if (!c.browser.empty()) FillBrowser(c.browser);
    interface_test::Printed p = RunPrinted(c.script);
    EXPECT_EQ(p.answer, c.answer) << c.script;
    EXPECT_EQ(p.out, c.out) << c.script;
    if (c.err != nullptr) {
      EXPECT_EQ(p.err, c.err) << c.script;
    }
    // Holds after errors as well as after answers: the system made for the browser's instance is
    // gone, and the solver's own system is the same one as before the loop.
    EXPECT_EQ(g_browsys_cur, nullptr) << c.script;
    EXPECT_EQ(g_solvsys_cur, current) << c.script;
  }
  FillBrowser({"d"});
  interface_test::Printed p = RunPrinted("brow_find_eligible 1");
  // Standard error is searched rather than compared whole, because it may hold other output
  // besides the list. The table above checked only the answer of this command.
  EXPECT_NE(p.err.find("Degrees of freedom variables (fixable):\n  None.\n"),
            std::string::npos)
      << p.err;
  // the plant's marks are untouched by the browser-side forms
  EXPECT_EQ(MarkOf("d.a"), "");
}

// The Jacobian rows (relations) and columns (variables) of the dependent
// block, by name; e3 = e1 + e2 and z = 1.5 x - 0.5 y.
const std::map<std::string, std::map<std::string, double>> kDependent = {
    {"e1", {{"x", 1}, {"y", 1}, {"z", 1}}},
    {"e2", {{"x", 1}, {"y", -1}, {"z", 2}}},
    {"e3", {{"x", 2}, {"y", 0}, {"z", 3}}},
};

// One unpivoted row or column with its combination of pivoted ones.
struct Dependency {
  // Index into the solver's relation list for a row pass, into its variable list for a column
  // pass.
  int unpivoted;
  // Pairs of index and coefficient; indices count in the same list as unpivoted.
  std::vector<std::pair<int, double>> terms;
};

TEST_F(DebugAnalysisTest, NumericDependenciesOfABlock) {
  Build("n", "dbg_dependent");
  // The expected messages below start from the text of method 0, so the system must still be
  // without a chosen method here.
  ASSERT_EQ(linsolqr_factor_method(slv_get_linsolqr_sys(g_solvsys_cur)), 0);
  const std::string methods =
      std::string("factorization method = ") + linsolqr_factor_method_text(0) +
      "\nSetting factorization method = " + linsolqr_factor_method_text(4) +
      "\nReorder method = " + linsolqr_reorder_method_text(0) +
      "\nSetting reorder method = " + linsolqr_reorder_method_text(2000) + "\n";
  // Looks up a coefficient by solver indices, going through the names, so the test holds in
  // whatever order the solver lists relations and variables. A name that is not in kDependent
  // makes at() throw.
  auto entry = [&](int rel, int var) {
    return kDependent.at(Name(slv_get_solvers_rel_list(g_solvsys_cur)[rel]))
        .at(Name(slv_get_solvers_var_list(g_solvsys_cur)[var]));
  };
  for (const bool rows : {true, false}) {
    const std::string which = rows ? "row" : "col";
    interface_test::Printed p = RunPrinted("dbg_num_block_singular 2 0 " + which);
    // The first pass sets both methods and reports it. They stay with the linear system, so the
    // column pass that follows prints nothing.
    ASSERT_EQ(p.answer.code, TCL_OK) << p.answer.result;
    // the linear system had no methods before the first pass
    EXPECT_EQ(p.err, rows ? methods : "");
    std::vector<Dependency> deps;
    // The answer is a nested list, taken apart level by level. With e1, e2, e3 at 0, 1, 2 and e3
    // left unpivoted, one element reads {2 {0 1} {1 1}}: row 2 is once row 0 plus once row 1.
    for (const std::string &d : Words(p.answer.result)) {
      std::vector<std::string> parts = Words(d);
      ASSERT_GE(parts.size(), 2u) << d;
      Dependency dep{std::stoi(parts[0]), {}};
      for (size_t k = 1; k < parts.size(); k++) {
        std::vector<std::string> term = Words(parts[k]);
        ASSERT_EQ(term.size(), 2u);
        dep.terms.push_back({std::stoi(term[0]), std::stod(term[1])});
      }
      deps.push_back(dep);
    }
    // The 3 by 3 block has rank 2, since e3 is e1 + e2 and no two rows are multiples of each
    // other. So exactly one line stays unpivoted.
    ASSERT_EQ(deps.size(), 1u) << p.answer.result;
    // the unpivoted line is the combination of the others, exactly
    for (int k = 0; k < 3; k++) {
      double sum = 0;
      // For rows, k runs over the columns; for columns, over the rows. If e3 is unpivoted, column
      // x gives 1*1 + 1*1 = 2, its entry in e3. If the solver leaves e1 instead, e1 = e3 - e2
      // gives 2 - 1 = 1, so the check does not depend on the choice of pivots.
      for (const auto &[other, coef] : deps[0].terms)
        sum += coef * (rows ? entry(other, k) : entry(k, other));
      const double want =
          rows ? entry(deps[0].unpivoted, k) : entry(k, deps[0].unpivoted);
      EXPECT_NEAR(sum, want, 1e-12) << which << " " << k;
    }
    // devices 0 and 1 print the same dependency
    p = RunPrinted("dbg_num_block_singular 0 0 " + which);
    EXPECT_EQ(p.answer, Ok(""));
    const std::string head = rows ? "Checking block 0 for numeric row dependency.\n"
                                  : "Checking block 0 for numeric column dependency.\n";
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(p.out.rfind(head, 0), 0u) << p.out;
    char line[120];
    snprintf(line, sizeof line,
             rows ? "Unpivoted row %d sum of:\n" : "Unpivoted column %d sum of:\n",
             deps[0].unpivoted);
    EXPECT_NE(p.out.find(line), std::string::npos) << p.out;
    for (const auto &[other, coef] : deps[0].terms) {
      // The coefficients were read from the answer on device 2, so printing them again with 16
      // digits ties the two outputs to each other.
      snprintf(line, sizeof line, rows ? "Row(%d) * %.16g\n" : "Column(%d) * %.16g\n",
               other, coef);
      EXPECT_NE(p.out.find(line), std::string::npos) << p.out;
    }
    const std::string tail = rows ? "\nAll rows checked.\n" : "\nAll columns checked.\n";
    EXPECT_EQ(p.out.substr(p.out.size() - tail.size()), tail);
  }
  Tlm_SolvFlushCurrent();

  Build("q", "dbg_square");
  EXPECT_EQ(RunPrinted("dbg_num_block_singular 2 0 col").answer, Ok(""));
  // "r" is enough to ask for rows. With no dependency, the closing line follows the heading
  // directly.
  interface_test::Printed p = RunPrinted("dbg_num_block_singular 1 0 r");
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_NE(
      p.err.find("Checking block 0 for numeric row dependency.\nAll rows checked.\n"),
      std::string::npos)
      << p.err;
}

TEST_F(DebugAnalysisTest, StructuralSingularity) {
  Build("s", "dbg_struct");
  const std::string e1 = std::to_string(RelIndex("e1")),
                    e2 = std::to_string(RelIndex("e2"));
  const std::string first = std::min(e1, e2), second = std::max(e1, e2);
  // Three lists: the relations, the variables in the singularity, and the variables that would
  // reduce it if freed. Each index is followed by a blank, as in "{0 1 } {0 } {2 }".
  const std::string whole = "{" + first + " " + second + " } {" +
                            std::to_string(VarIndex("x")) + " } {" +
                            std::to_string(VarIndex("f")) + " }";
  // A negative index asks about the whole system; -5 and -1 give the same answer.
  EXPECT_EQ(RunPrinted("dbg_struct_singular 2 -5").answer, Ok(whole));
  EXPECT_EQ(RunPrinted("dbg_struct_singular 2 -1").answer, Ok(whole));
  // Starting from e2 alone still reports e1, because the singular part is followed through the
  // variable x that both relations need.
  interface_test::Printed p = RunPrinted("dbg_struct_singular 0 " + e2);
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_EQ(p.out,
            "Relations in structural singularity:\n  e1\n  e2\n"
            "Variables in structural singularity:\n  x\n"
            "Variables reducing structural singularity if freed:\n  f\n");
  // e3 takes y alone: nothing singular starts there
  p = RunPrinted("dbg_struct_singular 0 " + std::to_string(RelIndex("e3")));
  EXPECT_EQ(p.out,
            "Relations in structural singularity:\n  None.\n"
            "Variables in structural singularity:\n  None.\n"
            "Variables reducing structural singularity if freed:\n  None.\n");
  EXPECT_EQ(RunPrinted("dbg_struct_singular 2 " + std::to_string(RelIndex("e3"))).answer,
            Ok("{} {} {}"));
  Tlm_SolvFlushCurrent();
  Build("q", "dbg_square");
  EXPECT_EQ(RunPrinted("dbg_struct_singular 2 -1").answer, Ok("{} {} {}"));
}

// Only free incident variables move: f is fixed and spare unattached.
TEST_F(DebugAnalysisTest, ValuesAndNominals) {
  Build("d", "dbg_plant");
  ASSERT_EQ(RunQuiet("qassgn3 d.a 7"), Ok(""));
  ASSERT_EQ(RunQuiet("qassgn3 d.a.nominal 3"), Ok(""));
  ASSERT_EQ(RunQuiet("qassgn3 d.f.nominal 5"), Ok(""));
  ASSERT_EQ(RunQuiet("qassgn3 d.spare.nominal 9 {meter}"), Ok(""));
  auto value = [&](const std::string &n) { return RealAtomValue(At(n)); };
  EXPECT_EQ(Run("var_free2nom"), Ok(""));
  // The free variable a goes from 7 to its nominal 3. The fixed f keeps 1 although its nominal is
  // 5, and spare keeps 1 although its nominal is 9.
  EXPECT_EQ(value("d.a"), 3);
  EXPECT_EQ(value("d.b"), 1);
  EXPECT_EQ(value("d.f"), 1);
  EXPECT_EQ(value("d.spare"), 1);
  ASSERT_EQ(RunQuiet("qassgn3 d.c 4"), Ok(""));
  ASSERT_EQ(RunQuiet("qassgn3 d.f 6"), Ok(""));
  EXPECT_EQ(Run("var_nom2free"), Ok(""));
  // The other direction: c passes its 4 on to its nominal. The nominal of f stays 5 although its
  // value is now 6, and that of spare stays 9 although its value is 1.
  EXPECT_EQ(value("d.c.nominal"), 4);
  EXPECT_EQ(value("d.a.nominal"), 3);
  EXPECT_EQ(value("d.f.nominal"), 5);
  EXPECT_EQ(value("d.spare.nominal"), 9);
}

TEST_F(DebugAnalysisTest, RelationChecksAndNominals) {
  Build("g", "dbg_faults");
  // Only the relation "bad" is listed, by its solver index and four numbers; "good" from the same
  // model does not appear.
  EXPECT_EQ(RunPrinted("dbg_check_rels").answer,
            Ok("{" + std::to_string(RelIndex("bad")) + " 1 0 0 0}"));
  Tlm_SolvFlushCurrent();
  Build("q", "dbg_square");
  EXPECT_EQ(RunPrinted("dbg_check_rels").answer, Ok(""));
  // the nominals CalcRelationNominal gives are stored
  ASSERT_EQ(RunQuiet("qassgn3 q.x 40"), Ok(""));
  for (const char *r : {"q.e1", "q.e2"}) {
    struct Relation *rel = GetInstanceRelationOnly(At(r));
    // A start value that the command has to replace. The expected nominal of e1 is checked to be
    // above 1, so a command that stored nothing could not pass.
    SetRelationNominal(rel, 0.25);
  }
  const double want = CalcRelationNominal(At("q.e1"));
  ASSERT_GT(want, 1);
  EXPECT_EQ(RunPrinted("dbg_calc_relnoms").answer, Ok(""));
  EXPECT_EQ(RelationNominal(GetInstanceRelationOnly(At("q.e1"))), want);
  EXPECT_EQ(RelationNominal(GetInstanceRelationOnly(At("q.e2"))),
            CalcRelationNominal(At("q.e2")));
  EXPECT_EQ(Run("dbg_calc_jacobian 5"), Ok(""));
  EXPECT_EQ(Run("dbg_calc_jacobian 05"), Ok(""));
}

// The passes with a jump point, under a real SIGFPE: the program keeps the
// exceptions masked, so the division by zero and the invalid operation are
// unmasked around the one command only.
class DebugTrapTest : public DebugAnalysisTest {
 protected:
  interface_test::Printed Unmasked(const std::string &script) {
    // Flags left by earlier arithmetic are cleared before unmasking, because the x87 unit raises a
    // pending exception at its next instruction once it is unmasked. Afterwards the order is
    // reversed: mask first, then clear, so the flags the script raised do not reach later code.
    // RunPrinted must return normally for the mask to be put back.
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_DIVBYZERO | FE_INVALID);
    interface_test::Printed p = RunPrinted(script);
    fedisableexcept(FE_DIVBYZERO | FE_INVALID);
    feclearexcept(FE_ALL_EXCEPT);
    return p;
  }
};

TEST_F(DebugTrapTest, TrappedPassesReportOrGoOnAndRestoreTheJumpPoint) {
  Build("v", "dbg_divide");
  // Comes before the first unmasked pass, since a SIGFPE without a handler ends the process.
  ASSERT_EQ(RunQuiet("slv_trapfp"), Ok(""));
  interface_test::Printed p = Unmasked("dbg_num_block_singular 2 0 r");
  // The blanks at both ends belong to the message.
  EXPECT_EQ(p.answer, Err(" Float error in dbg_num_block_singular. "));
  EXPECT_NE(p.err.find("Floating point exception in dbg_num_block_singular.\n"),
            std::string::npos)
      << p.err;
  // Must read 1 even though the pass was left by the error and not by its normal end.
  EXPECT_EQ(g_linsolqr_timing, 1);
  Tlm_SolvFlushCurrent();

  Build("g", "dbg_faults");
  // 0.25 is neither nominal the test expects to be computed: the wanted one for "good" is 7. It
  // therefore shows which relation the command has written.
  for (const char *r : {"g.bad", "g.good"})
    SetRelationNominal(GetInstanceRelationOnly(At(r)), 0.25);
  ASSERT_EQ(RunQuiet("qassgn3 g.z 7"), Ok(""));
  const double good = CalcRelationNominal(At("g.good"));
  ASSERT_EQ(good, 7);
  p = Unmasked("dbg_calc_relnoms");
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_NE(p.err.find("SIGFPE"), std::string::npos) << p.err;
  // The trap costs only the relation that raised it: "bad" keeps its 0.25, while "good" still gets
  // 7 and the command as a whole succeeds.
  EXPECT_EQ(RelationNominal(GetInstanceRelationOnly(At("g.bad"))), 0.25);
  EXPECT_EQ(RelationNominal(GetInstanceRelationOnly(At("g.good"))), good);
  EXPECT_EQ(calc_ok, 1);

  // masked again, a trap in a solver command returns to that command
  ASSERT_EQ(RunQuiet("slv_select_solver " + std::to_string(fake_)).code, TCL_OK);
  // The fake is a global object, so the flag is taken back right after the one command that needs
  // it.
  slv_test::g_command_fake.raise_fpe = true;
  p = RunPrinted("slv_solve");
  slv_test::g_command_fake.raise_fpe = false;
  // The message is that of slv_solve, so the jump went to its own jump point. One left over from
  // the earlier passes would lead into a function that has already returned, which is undefined.
  EXPECT_EQ(p.answer, Err(" Floating point exception in slv_solve. Help!"));
  EXPECT_NE(p.err.find("Floating point exception in slv_solve!!\n"), std::string::npos);
}

}  // namespace
