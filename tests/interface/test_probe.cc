// The probe through a real interpreter: the subcommands with the
// collections after each step, the entry texts of every kind, and entries
// (with a snapshot of values) kept valid while trees are merged, destroyed
// and built again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/instance_merge.h"
#include "compiler/instance_value.h"
#include "interface/instrefs.h"
#include "tests/interface/plant_test.h"

namespace {

using interface_test::Answer;
using interface_test::Err;
using interface_test::Ok;

// Drives the __probe command through the interpreter and checks both its answers and the
// collections it leaves behind. An entry is a name plus the instance it resolves to, if there is
// one, and "get" renders it with the current value or as UNCERTAIN. The tests add entries, then
// merge, destroy, rebuild or refine the trees under them and read the same entries again. Expand
// must come before the first add, since it creates the collection and answers with its number, and
// the first answer of 0 shows that a test starts with no collections. An entry that has lost its
// instance, or never had one, resolves after an update once the name exists.
class ProbeTest : public interface_test::PlantTest {
 protected:
  // The collections: their count, then the text of each, joined by "|".
  std::string State() {
    // With no further argument, size answers with the number of collections, which also bounds the
    // loop. An answer that is not a number makes stoi throw, which fails the test.
    const int n = std::stoi(Run("__probe size").result);
    std::string s = std::to_string(n) + ":";
    for (int k = 0; k < n; k++) {
      if (k > 0) s += "|";
      // Without an index, get gives the whole collection and an empty one gives an empty string.
      // Two empty collections therefore read "2:|", and none at all reads "0:".
      s += Run("__probe get " + std::to_string(k)).result;
    }
    return s;
  }
};

// Sixteen filter words with only the reals on, and fifteen.
const std::string kReals = " 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0";
// One word short of the filter list, to show that add refuses it instead of taking the missing
// word as off.
const std::string kFifteen = " 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0";

// The trailing space belongs to the text: get ends every element with one, so the expected text of
// a collection is plain concatenation, M + U + K for three entries.
const std::string M = "{s.m = 1.5 kilogram} ";
// A name that resolves to nothing is still stored and shows as UNCERTAIN.
const std::string U = "{s.nosuch = UNCERTAIN} ";
const std::string K = "{s.k = 3} ";
// Kept apart from the whole tree because it is expected twice: adding s.cells after s appends
// these four entries again, so a filtered add does not drop duplicates.
const std::string kCells =
    "{s.cells[1].m = 1.5 kilogram} {s.cells[1].x = 2 meter} "
    "{s.cells[2].m = 1.5 kilogram} {s.cells[2].x = 2 meter} ";
// The walk lists names in sorted order, with the cells between area and len. The integer s.k and
// the boolean s.on are absent because the filter has just the reals on, while s.w shows that a
// real without a value is collected too.
const std::string kTreeReals = "{s.area = 4 meter^2} " + kCells +
                               "{s.len = 2 meter} {s.m = 1.5 kilogram} {s.r = 0.5} "
                               "{s.rho = 1000 kilogram/meter^3} {s.sv = 0.5 *} "
                               "{s.v = 3 meter/second} "
                               "{s.w = UNDEFINED *} ";
// Contents of collection 1 in the invalidate and update steps, next to LVU, the same two entries
// after invalidate. An "update 1" turns LVU back into LV while collection 0 still shows MU, so a
// numbered update leaves the other collection alone.
const std::string LV = "{s.len = 2 meter} {s.v = 3 meter/second} ";
const std::string LVU = "{s.len = UNCERTAIN} {s.v = UNCERTAIN} ";
const std::string MU = "{s.m = UNCERTAIN} ";

// The cases form one session: each starts from the collections the previous one left, so a case
// cannot be moved, added or dropped without adjusting the states after it. A refused command
// repeats the state before it. For example, "clear 0 0 5" removes nothing although index 0 is
// valid, whereas "clear 0 0 2" takes M and K out of M, U, K and leaves U. The plain trash later
// drops U, so s.m moves from index 1 to index 0.
TEST_F(ProbeTest, SubcommandsWithTheCollectionsAfterEachStep) {
  struct Case {
    std::string script;
    Answer want;
    std::string state;
  } cases[] = {
      {"__probe size", Ok("0"), "0:"},
      {"__probe get 0", Err("\nProbe collection number out of range __probe get 0"),
       "0:"},
      {"__probe expand", Ok("0"), "1:"},
      {"__probe expand", Ok("1"), "2:|"},
      {"__probe expand x", Err("Too many arguments to __probe expand"), "2:|"},
      {"__probe size 0", Ok("0"), "2:|"},
      // adding names, found or not
      {"__probe add 0 s.m", Ok(""), "2:" + M + "|"},
      {"__probe add 0 s.nosuch", Ok(""), "2:" + M + U + "|"},
      {"__probe add 0 s.k", Ok(""), "2:" + M + U + K + "|"},
      {"__probe add 1 s" + kReals, Ok(""), "2:" + M + U + K + "|" + kTreeReals},
      {"__probe add 1 s.cells" + kReals, Ok(""),
       "2:" + M + U + K + "|" + kTreeReals + kCells},
      {"__probe add 1 s" + kFifteen,
       Err("Not enough arguments to __probe add 1 s [filter-list]: filter-list needs 16 "
           "boolean values."),
       "2:" + M + U + K + "|" + kTreeReals + kCells},
      {"__probe add 1 s.nosuch" + kReals,
       Err("__probe add 1 s.nosuch: unable to locate s.nosuch for search"),
       "2:" + M + U + K + "|" + kTreeReals + kCells},
      {"__probe add 0",
       Err("Not enough arguments to __probe add: need also <number> <instance> "
           "[filter-list]"),
       "2:" + M + U + K + "|" + kTreeReals + kCells},
      {"__probe add 2 s.m", Err("\nProbe collection number out of range __probe add 2"),
       "2:" + M + U + K + "|" + kTreeReals + kCells},
      {"__probe add x s.m", Err("\nError in probe collection number __probe add x"),
       "2:" + M + U + K + "|" + kTreeReals + kCells},
      {"__probe add -1 s.m", Err("\nProbe collection number out of range __probe add -1"),
       "2:" + M + U + K + "|" + kTreeReals + kCells},
      // reading entries
      {"__probe get", Err("\nProbe collection number missing __probe get"),
       "2:" + M + U + K + "|" + kTreeReals + kCells},
      {"__probe get 0 2 0", Ok(K + M), "2:" + M + U + K + "|" + kTreeReals + kCells},
      {"__probe get 0 1", Ok(U), "2:" + M + U + K + "|" + kTreeReals + kCells},
      {"__probe get 0 3", Err("__probe get 0 3 : index out of list range."),
       "2:" + M + U + K + "|" + kTreeReals + kCells},
      {"__probe get 0 x", Err("\nError in collection index: __probe get 0 x"),
       "2:" + M + U + K + "|" + kTreeReals + kCells},
      {"__probe name 0 1", Ok("s.nosuch"), "2:" + M + U + K + "|" + kTreeReals + kCells},
      {"__probe name 0", Err("__probe name <number> <index>"),
       "2:" + M + U + K + "|" + kTreeReals + kCells},
      {"__probe name 0 9", Err("__probe name 0 9 : index out of list range."),
       "2:" + M + U + K + "|" + kTreeReals + kCells},
      {"__probe qlfdid 0 1 2", Err("__probe qlfdid <number> <index>"),
       "2:" + M + U + K + "|" + kTreeReals + kCells},
      {"__probe qlfdid 0 -1", Err("__probe qlfdid 0 -1 : index out of list range."),
       "2:" + M + U + K + "|" + kTreeReals + kCells},
      // clearing: the order checked first, nothing changed on an error
      {"__probe clear 0 2 1", Err("__probe clear 0 : index out of order 1"),
       "2:" + M + U + K + "|" + kTreeReals + kCells},
      {"__probe clear 0 0 0", Err("__probe clear 0 : index out of order 0"),
       "2:" + M + U + K + "|" + kTreeReals + kCells},
      {"__probe clear 0 0 5", Err("__probe clear 0 5 : index out of list range."),
       "2:" + M + U + K + "|" + kTreeReals + kCells},
      {"__probe clear 0 0 y", Err("\nError in collection index: __probe clear 0 y"),
       "2:" + M + U + K + "|" + kTreeReals + kCells},
      {"__probe clear 0 0 2", Ok(""), "2:" + U + "|" + kTreeReals + kCells},
      {"__probe clear 1", Ok(""), "2:" + U + "|"},
      {"__probe clear", Err("\nProbe collection number missing __probe clear"),
       "2:" + U + "|"},
      // names made UNCERTAIN and found again
      {"__probe add 0 s.m", Ok(""), "2:" + U + M + "|"},
      {"__probe add 1 s.len", Ok(""), "2:" + U + M + "|{s.len = 2 meter} "},
      {"__probe add 1 s.v", Ok(""), "2:" + U + M + "|" + LV},
      {"__probe invalidate extra", Ok(""), "2:" + U + MU + "|" + LVU},
      {"__probe update 1", Ok(""), "2:" + U + MU + "|" + LV},
      {"__probe update", Ok(""), "2:" + U + M + "|" + LV},
      {"__probe update 0 1", Err("Too many arguments to __probe update"),
       "2:" + U + M + "|" + LV},
      {"__probe update 5", Err("\nProbe collection number out of range __probe update 5"),
       "2:" + U + M + "|" + LV},
      // UNCERTAIN entries dropped, the rest numbered again
      {"__probe trash 0 1", Err("Too many arguments to __probe trash"),
       "2:" + U + M + "|" + LV},
      {"__probe trash 1", Ok(""), "2:" + U + M + "|" + LV},
      {"__probe trash", Ok(""), "2:" + M + "|" + LV},
      {"__probe name 0 0", Ok("s.m"), "2:" + M + "|" + LV},
      {"__probe size", Ok("2"), "2:" + M + "|" + LV},
      {"__probe size 1", Ok("2"), "2:" + M + "|" + LV},
      {"__probe size x", Err("\nError in probe collection number __probe size x"),
       "2:" + M + "|" + LV},
      // the usage for no subcommand and an unknown letter
      {"__probe",
       Err("__probe option args\noption is one of: add, clear, destroy, expand, "
           "filters, get,\tqlfdid, name, size, trash, update."),
       "2:" + M + "|" + LV},
      {"__probe zap",
       Err("__probe option args\noption is one of: add, clear, destroy, "
           "expand, filters, get,\tqlfdid, name, size, trash, update."),
       "2:" + M + "|" + LV},
      {"__probe destroy all of it", Ok(""), "0:"},
      {"__probe size", Ok("0"), "0:"},
  };
  for (const Case &c : cases) {
    // EXPECT rather than ASSERT lets the session run on after a mismatch, so one wrong step can
    // also show up in the states of later cases.
    EXPECT_EQ(RunQuiet(c.script), c.want) << c.script;
    EXPECT_EQ(State(), c.state) << c.script;
  }
}

TEST_F(ProbeTest, QlfdidSetsBothSearchInstances) {
  ASSERT_EQ(Run("__probe expand"), Ok("0"));
  ASSERT_EQ(Run("__probe add 0 s.len"), Ok(""));
  // Adding a missing name succeeds with an empty answer; that it did not resolve shows in the 0
  // from qlfdid below.
  ASSERT_EQ(Run("__probe add 0 s.gone"), Ok(""));
  EXPECT_EQ(Run("__probe qlfdid 0 0"), Ok("1"));
  EXPECT_EQ(g_search_inst, At("s.len"));
  EXPECT_EQ(g_search_inst_saved, At("s.len"));
  // An unresolved entry is no error: the answer is 0 and both search instances are cleared, so the
  // s.len set just before does not linger.
  EXPECT_EQ(Run("__probe qlfdid 0 1"), Ok("0"));
  EXPECT_EQ(g_search_inst, nullptr);
  EXPECT_EQ(g_search_inst_saved, nullptr);
}

TEST_F(ProbeTest, FiltersAndHelp) {
  // The extra words x and y are ignored. Each label contains a space, so the answer has to be
  // split as a Tcl list and not at blanks.
  std::vector<std::string> f = Words(Run("__probe filters x y").result);
  ASSERT_EQ(f.size(), 16u);
  // A label's position is the position of its switch in the filter list of add: label 4 is the one
  // kReals turns on, and label 9 is the one used for the children of s.sv in
  // EntryTextsOfEveryKind.
  EXPECT_EQ(f[0], "VisitRelations/Collect relations");
  EXPECT_EQ(f[4], "VisitReals/Collect reals");
  EXPECT_EQ(f[9], "VisitSAReals/Collect subatomic reals");
  EXPECT_EQ(f[15], "VisitSymbolConstants/Collect symbol constants");

  const std::string head =
      "__probe:\nThe probe is a set of instance name collections. Each collection is "
      "indicated by a number >= 0 contains 0 or more names.\n";
  EXPECT_EQ(Run("__probe -h"),
            Ok(head + "__probe option args\noption is one of: add, clear, destroy, "
                      "expand, filters, get,\tqlfdid, name, size, trash, update."));
  Answer long_help = Run("__probe -H");
  ASSERT_EQ(long_help.code, TCL_OK);
  // An rfind limited to position 0 is a test for the prefix. The loop below relies on it, as it
  // starts right after this heading.
  ASSERT_EQ(long_help.result.rfind("__probe:\n", 0), 0u);
  // one line per subcommand, in the order of the subcommands
  std::vector<std::string> subs;
  size_t at = std::string("__probe:\n").size();
  while (at < long_help.result.size()) {
    size_t end = long_help.result.find('\n', at);
    // The last line may lack a newline; its end is then the end of the text, and the step past it
    // ends the loop.
    if (end == std::string::npos) end = long_help.result.size();
    const std::string line = long_help.result.substr(at, end - at);
    // "__probe " is 8 characters long, so the subcommand starts at 8 and runs to the next space or
    // colon. In "__probe add ..." that space is at 11, which gives 3 characters, "add". With
    // neither found, the huge length is cut to the rest of the line.
    subs.push_back(line.substr(8, line.find_first_of(" :", 8) - 8));
    at = end + 1;
  }
  EXPECT_EQ(subs, (std::vector<std::string>{"add", "clear", "destroy", "expand",
                                            "filters", "get", "invalidate", "name",
                                            "qlfdid", "size", "trash", "update"}));
}

TEST_F(ProbeTest, EntryTextsOfEveryKind) {
  // The boolean and the symbol get their values here, before the entries are read, so that their
  // texts have a value to show.
  SetBooleanAtomValue(At("s.on"), 1, 0);
  SetSymbolAtomValue(At("s.sym"), AddSymbol("abc"));
  ASSERT_EQ(RunQuiet("sim_instantiate b pr_braced"), Ok("0"));
  ASSERT_EQ(Run("__probe expand"), Ok("0"));
  struct Case {
    const char *name;
    std::string item;  // the element get gives
  } cases[] = {
      {"s.k", "s.k = 3"},
      {"s.on", "s.on = TRUE"},
      {"s.sym", "s.sym = 'abc'"},
      {"s.lr", "s.lr = FALSE"},
      {"s.set1", "s.set1"},
      {"s.e", "s.e = 1.79769e+308 kilogram"},
      {"s.c", "s.c = 2.5"},
      {"s.ic", "s.ic = 7"},
      {"s.w", "s.w = UNDEFINED *"},
      {"s.len.nosuch", "s.len.nosuch = UNCERTAIN"},
      {"s.cells", "s.cells"},
      {"s", "s"},
      {"b.tagged['x{y']", "b.tagged['x{y'] = 1.5 kilogram"},
  };
  for (const Case &c : cases) {
    // Emptying the collection first keeps the new entry alone in it, so get 0 gives exactly one
    // element.
    ASSERT_EQ(Run("__probe clear 0"), Ok(""));
    // The command is built from separate words because a name such as b.tagged['x{y'] has brackets
    // and an open brace, which Tcl would interpret in a plain script.
    ASSERT_EQ(Run(Cmd({"__probe", "add", "0", c.name})), Ok("")) << c.name;
    Answer a = RunQuiet("__probe get 0");
    ASSERT_EQ(a.code, TCL_OK) << c.name;
    EXPECT_EQ(Words(a.result), std::vector<std::string>{c.item}) << c.name;
    // An element with an unbalanced brace cannot be quoted by enclosing it in braces, so for the
    // b.tagged name the raw text differs and just the element parsed from the list is compared.
    if (c.item.find('{') == std::string::npos) {
      EXPECT_EQ(a.result, "{" + c.item + "} ") << c.name;
    }
  }
  // a filtered add under the braced subscript names every entry from it
  ASSERT_EQ(Run("__probe clear 0"), Ok(""));
  ASSERT_EQ(Run("__probe add 0 b.tagged" + kReals), Ok(""));
  EXPECT_EQ(Run("__probe name 0 0"), Ok("b.tagged['x{y']"));
  EXPECT_EQ(Words(Run("__probe get 0").result),
            std::vector<std::string>{"b.tagged['x{y'] = 1.5 kilogram"});

  // fundamental children are visited too: the real children of a solver_var
  ASSERT_EQ(Run("__probe clear 0"), Ok(""));
  // The switch at position 9, subatomic reals, is the one turned on. The reals switch at position
  // 4 is off, so s.sv itself is not listed, just its real children.
  ASSERT_EQ(Run("__probe add 0 s.sv 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0"), Ok(""));
  EXPECT_EQ(Run("__probe get 0"), Ok("{s.sv.lower_bound = -1e+20 *} {s.sv.nominal = 1 *} "
                                     "{s.sv.ode_atol = 1e-06 *} {s.sv.ode_rtol = 1e-06} "
                                     "{s.sv.upper_bound = 1e+20 *} "));
}

TEST_F(ProbeTest, EntriesFollowMergesAndDestroyedTrees) {
  ASSERT_EQ(Run("__probe expand"), Ok("0"));
  for (const char *n : {"s.cells[1].x", "s.cells[2].x", "s.m"}) {
    ASSERT_EQ(Run(Cmd({"__probe", "add", "0", n})), Ok(""));
  }
  FillBrowser({"s"});
  // The snapshot is taken before the merge, while both x values are 2, so the restore further down
  // has to work on instances that were merged in between.
  ASSERT_EQ(Run("__userdata_save current snap"), Ok(""));
  // the merge of the scripting command, which runs between the reference steps
  ASSERT_EQ(RunQuiet("smerge {s.cells[1]} {s.cells[2]}"), Ok(""));
  // Both names must now lead to one instance; otherwise the equal values below would prove nothing
  // about the merge.
  ASSERT_EQ(At("s.cells[1]"), At("s.cells[2]"));
  // Written through cells[1] alone, yet read back as 9 under both entries, since the second entry
  // now refers to the merged instance as well.
  SetRealAtomValue(At("s.cells[1].x"), 9, 0);
  EXPECT_EQ(Run("__probe get 0"), Ok("{s.cells[1].x = 9 meter} {s.cells[2].x = 9 meter} "
                                     "{s.m = 1.5 kilogram} "));
  EXPECT_EQ(Run("__probe qlfdid 0 1"), Ok("1"));
  EXPECT_EQ(g_search_inst, At("s.cells[1].x"));
  EXPECT_EQ(Run("__userdata_restore snap"), Ok(""));
  // The 9 written after the snapshot is replaced by the saved 2, read here through the other name
  // of the merged atom.
  EXPECT_DOUBLE_EQ(RealAtomValue(At("s.cells[2].x")), 2);

  // the tree goes: every entry UNCERTAIN, names kept
  ASSERT_EQ(RunQuiet("sim_destroy s"), Ok("Simulation s deleted"));
  EXPECT_EQ(Run("__probe get 0"),
            Ok("{s.cells[1].x = UNCERTAIN} {s.cells[2].x = UNCERTAIN} "
               "{s.m = UNCERTAIN} "));
  EXPECT_EQ(Run("__probe qlfdid 0 2"), Ok("0"));
  // With the tree gone, the snapshot has no real atoms left to write to, so the restore reports an
  // error.
  EXPECT_EQ(Run("__userdata_restore snap"), Err("cannot restore non real_info"));
  // A filtered add needs an existing instance to start its walk from, so it fails here, while a
  // plain add of the same missing name would store an UNCERTAIN entry.
  ASSERT_EQ(Run("__probe add 0 s.len" + kReals),
            Err("__probe add 0 s.len: unable to locate s.len for search"));

  // a new simulation of that name: the names resolve again
  ASSERT_EQ(RunQuiet("sim_instantiate s pr_plant"), Ok("0"));
  // Update looks the kept names up again. The values read next are those of the new simulation: x
  // is 2, with no trace of the 9.
  EXPECT_EQ(Run("__probe update 0"), Ok(""));
  EXPECT_EQ(Run("__probe get 0"), Ok("{s.cells[1].x = 2 meter} {s.cells[2].x = 2 meter} "
                                     "{s.m = 1.5 kilogram} "));
}

TEST_F(ProbeTest, EntriesFollowARefinement) {
  ASSERT_EQ(RunQuiet("sim_instantiate g pr_grow"), Ok("0"));
  ASSERT_EQ(Run("__probe expand"), Ok("0"));
  ASSERT_EQ(Run("__probe add 0 g.p"), Ok(""));
  ASSERT_EQ(Run("__probe add 0 g.p.b"), Ok(""));
  // This name does not exist before the refinement, so the entry starts out unresolved.
  ASSERT_EQ(Run("__probe add 0 g.p.c"), Ok(""));
  // Kept for the pointer comparison below and not to be dereferenced after the reinstantiation,
  // which puts another node in its place.
  struct Instance *before = At("g.p");
  // Setting g.n to 1 before the reinstantiation is what lets g.p gain its part c.
  SetIntegerAtomValue(At("g.n"), 1, 0);
  ASSERT_EQ(RunQuiet("sim_reinstantiate g"), Ok("0"));
  // Shows that the name resolves by now, so the UNCERTAIN for g.p.c below comes from the entry and
  // not from a missing instance: resolved entries follow the refinement by themselves, unresolved
  // ones wait for an update.
  ASSERT_NE(At("g.p.c"), nullptr);
  EXPECT_EQ(Run("__probe get 0"),
            Ok("{g.p} {g.p.b = 1.5 kilogram} {g.p.c = UNCERTAIN} "));
  EXPECT_EQ(Run("__probe qlfdid 0 0"), Ok("1"));
  EXPECT_EQ(g_search_inst, At("g.p"));
  EXPECT_NE(g_search_inst, before);  // the refined part is a new node
  EXPECT_EQ(Run("__probe update 0"), Ok(""));
  // Index 2 is g.p.c, the third name added; after the update it has its instance and shows a
  // value.
  EXPECT_EQ(Run("__probe get 0 2"), Ok("{g.p.c = 1.5 kilogram} "));
}

}  // namespace
