// The browser's queries through the interpreter on the simulation q:
// predicates, names and counts, values files and their round trips,
// instances of a type, relation operators and freeing variables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/logrel_query.h"
#include "compiler/relation_query.h"
#include "interface/qlfdid.h"
#include "interface/sim_commands.h"
#include "tests/interface/queries_fixture.h"

namespace {

using interface_test::Answer;
using interface_test::Err;
using interface_test::Ok;

// Runs the browser's query commands as interpreter scripts on a loaded simulation and compares
// result code and text with an expected Answer. The tables set the current instance with Cur and
// the search instance with Sea before a row runs, because both outlive a single command. The round
// trip of values files uses three walkers of the instance tree: Snapshot records values through
// ValueText, Disturb changes them, and sourcing the written file must bring the first snapshot
// back. The last two tests load a smaller library to reach the answers given when the types a
// command looks for are undefined.
class BrowserQueryTest : public interface_test::QueriesTest {};

TEST_F(BrowserQueryTest, PredicatesAnswerByKind) {
  struct Case {
    const char *cmd;
    const char *inst; /* the search instance, "" for NULL */
    Answer want;
  } cases[] = {
      {"__brow_isrelation search", "q.eq", Ok("1")},
      {"__brow_isrelation search", "q.ra", Ok("1")},
      {"__brow_isrelation search", "q.a", Ok("0")},
      {"__brow_isrelation search", "", Ok("0")},
      {"__brow_isrelation other", "q.eq", Err("invalid args to \"__brow_isrelation\"")},
      {"__brow_isrelation", "q.eq",
       Err("wrong # args : Usage __brow_isrelation ?cuurent?search?")},
      {"__brow_islogrel search", "q.la[1]", Ok("1")},
      {"__brow_islogrel search", "q.la", Ok("1")},
      {"__brow_islogrel search", "q.eq", Ok("0")},
      {"__brow_islogrel search", "", Ok("0")},
      {"__brow_islogrel x", "q.la", Err("invalid args to \"__brow_islogrel\"")},
      {"__brow_islogrel a b", "q.la",
       Err("wrong # args : Usage __brow_islogrel ?current?search?")},
      {"__brow_iswhen search", "q.outer", Ok("1")},
      {"__brow_iswhen search", "q.wa", Ok("1")},
      {"__brow_iswhen search", "q.flag", Ok("0")},
      {"__brow_iswhen search", "", Ok("0")},
      {"__brow_iswhen x", "q.wa", Err("invalid args to \"__brow_iswhen\"")},
      {"__brow_iswhen", "q.wa",
       Err("wrong # args : Usage __brow_iswhen ?current?search?")},
      {"__brow_isinstanceinwhen search", "q.flag", Ok("1")},
      {"__brow_isinstanceinwhen search", "q.eq", Ok("1")},
      {"__brow_isinstanceinwhen search", "q.a", Ok("0")},
      {"__brow_isinstanceinwhen search", "", Ok("0")},
      {"__brow_isinstanceinwhen x", "q.flag",
       Err("invalid args to \"__brow_isinstanceinwhen\"")},
      {"__brow_isinstanceinwhen", "q.flag",
       Err("wrong # args: Usage __brow_isintanceinwhen ?current?search?")},
      {"__brow_ismodel search", "q.m1", Ok("1")},
      {"__brow_ismodel search", "q.parts", Ok("1")},
      {"__brow_ismodel search", "q.a", Ok("0")},
      {"__brow_ismodel search", "", Ok("0")},
      {"__brow_ismodel x", "q.m1", Err("invalid args to \"__brow_ismodel\"")},
      {"__brow_ismodel", "q.m1",
       Err("wrong # args : Usage __brow_ismodel ?cuurent?search?")},
      {"b_isplottable search", "q.sp", Ok("1")},
      {"b_isplottable search", "q.ip", Ok("1")},
      {"b_isplottable search", "q.spm", Ok("1")},
      {"b_isplottable search", "q.bare", Ok("0")},
      {"b_isplottable search", "", Ok("0")},
      {"b_isplottable x", "q.sp", Err("invalid args to b_isplottable")},
      {"b_isplottable", "q.sp", Err("wrong # args : Usage \"b_isplottable ?cur?search?")},
  };
  // Sea runs before the command in each round, so a row with "" really meets a NULL search
  // instance and not the one left by the row above.
  for (const Case &c : cases) {
    Sea(c.inst);
    EXPECT_EQ(Run(c.cmd), c.want) << c.cmd << " on " << c.inst;
  }
  // The last row left q.sp as the search instance, which is a plot symbol and no relation. The
  // answer 1 can therefore come only from the current instance.
  Cur("q.eq");
  EXPECT_EQ(Run("__brow_isrelation current"), Ok("1"));
}

// The counts can be checked by hand. For q the totals add up: 34 models, 17 arrays, 94 atoms and
// 19 under LRWN make 164 instances. The merged pair q.m1 and q.m2 is one model with two names, so
// MODEL-alii is 35. Its v has three names and two isas entries, which lifts the atoms to 96 alii
// and 95 isas. A new part in the simulation q changes these numbers.
TEST_F(BrowserQueryTest, NamesAndCounts) {
  struct Case {
    const char *cur;
    const char *sea;
    const char *cmd;
    Answer want;
  } cases[] = {
      {"q.m1", "q.a", "__brow_iname", Ok("q.m1")},
      {"q.m1", "q.a", "__brow_iname current", Ok("q.m1")},
      {"q.m1", "q.a", "__brow_iname search", Ok("q.a")},
      {"", "q.a", "__brow_iname", Ok("NULL_INSTANCE")},
      {"q.m1", "q.a", "__brow_iname other", Err("Invalid args to \"__brow_iname\"")},
      {"q.m1", "q.a", "__brow_iname a b",
       Err("wrong # args: Usage \"__brow_iname\" ?current?search?")},
      /* the names of a merged instance come in the order of its parents */
      {"q.a", "q.a", "aliases search", Ok("{q.a} ")},
      {"q.a", "q.a", "isas search", Ok("{q.a} ")},
      {"q.m1", "", "lsort [aliases current]", Ok("q.m1 q.m2")},
      {"q.m1.v", "", "lsort [aliases current]", Ok("q.al q.m1.v q.m2.v")},
      {"q.m1", "", "lsort [isas current]", Ok("q.m1 q.m2")},
      {"q.m1.v", "", "lsort [isas current]", Ok("q.m1.v q.m2.v")},
      {"q.m1", "", "aliases search",
       Err("No instance found or usage error: aliases <current,search>")},
      {"q.m1", "", "aliases other",
       Err("No instance found or usage error: aliases <current,search>")},
      {"q.m1", "", "aliases", Err("wrong # args : Usage \"aliases\" ?current?search?")},
      {"q.m1", "", "isas search",
       Err("No instance found or usage error: isas <current, search>")},
      {"q.m1", "", "isas", Err("wrong # args : Usage \"isas\" <current,search>")},
      {"q.k2", "", "cliques", Ok("{q.k2} {q.k1} {q.k3} ")},
      {"q.k2", "", "cliques anything at all", Ok("{q.k2} {q.k1} {q.k3} ")},
      {"", "", "cliques", Err("NULL_INSTANCE in \"clique\"")},
      {"q.a", "", "count_names current",
       Ok("{INSTANCE-total: 1} {MODEL-total: 0} {MODEL-alii: 0} {MODEL-isas: 0} "
          "{ARRAY-total: 0} {ARRAY-alii: 0} {ARRAY-isas: 0} {ATOM-total: 1} "
          "{ATOM-alii: 1} {ATOM-isas: 1} {LRWN-total: 0} {LRWN-alii: 0} {LRWN-isas: 0} "
          "{NULL-total: 0} {DUMMY-total: 0}")},
      {"q.m1", "", "count_names current",
       Ok("{INSTANCE-total: 2} {MODEL-total: 1} {MODEL-alii: 2} {MODEL-isas: 2} "
          "{ARRAY-total: 0} {ARRAY-alii: 0} {ARRAY-isas: 0} {ATOM-total: 1} "
          "{ATOM-alii: 3} {ATOM-isas: 2} {LRWN-total: 0} {LRWN-alii: 0} {LRWN-isas: 0} "
          "{NULL-total: 0} {DUMMY-total: 0}")},
      {"q", "", "count_names current",
       Ok("{INSTANCE-total: 164} {MODEL-total: 34} {MODEL-alii: 35} {MODEL-isas: 35} "
          "{ARRAY-total: 17} {ARRAY-alii: 17} {ARRAY-isas: 17} {ATOM-total: 94} "
          "{ATOM-alii: 96} {ATOM-isas: 95} {LRWN-total: 19} {LRWN-alii: 19} "
          "{LRWN-isas: 19} {NULL-total: 0} {DUMMY-total: 0}")},
      {"q", "", "count_names search",
       Err("No instance found or usage error: count_names <current, search>")},
      {"q", "", "count_names",
       Err("wrong # args : Usage \"count_names\" <current,search>")},
      {"q.k1", "", "is_type_refined", Ok("1")},
      {"q.m1.v", "", "is_type_refined", Ok("1")},
      {"q.a.fixed", "", "is_type_refined", Ok("0")},
      {"q.sp.curve['hot'].pnt[1]", "", "is_type_refined", Ok("0")},
      {"", "", "is_type_refined", Err("is_type_refined called on null.")},
      {"q.k1", "", "is_type_refined x", Err("wrong # args to \"is_type_refined\"")},
  };
  // Both instances are set for each row, the empty ones too, so that "aliases search" with no
  // search instance fails as expected instead of answering for the row before.
  for (const Case &c : cases) {
    Cur(c.cur);
    Sea(c.sea);
    EXPECT_EQ(Run(c.cmd), c.want) << c.cmd << " on " << c.cur;
  }
}

TEST_F(BrowserQueryTest, WriteValuesModesAndRefusals) {
  // Current and search instance are the same q.m1 that the q rows name, so one expected file
  // serves for the modes c, r, s and q alike.
  Cur("q.m1");
  Sea("q.m1");
  FillBrowser({"q.m1"});
  // The interpreter turns the quoted text into the single word qassgn3 followed by an opening
  // brace. The blanks at both ends keep it apart from the path before it and the mode letter after
  // it.
  const std::string acmd = " \"qassgn3 \\{\" ";
  struct Case {
    const char *mode_and_name;
    Answer want;
  } cases[] = {
      {"c x", Ok("")},
      {"r x", Ok("")},
      {"s x", Ok("")},
      {"q q.m1", Ok("")},
      {"q q.m1 fast", Ok("")},
      {"q q.nothing", Err("bwritevalues given bad instance.")},
      {"z x", Err("bwritevalues given bad instance.")},
  };
  for (const Case &c : cases) {
    const std::string path = File("m1.values");
    // Without the removal, a file left by an earlier mode would satisfy the comparison below even
    // if this mode wrote nothing.
    remove(path.c_str());
    EXPECT_EQ(RunQuiet("bwritevalues " + path + acmd + c.mode_and_name), c.want)
        << c.mode_and_name;
    if (c.want.code == TCL_OK) {
      EXPECT_EQ(Slurp(path), Expected("m1.values")) << c.mode_and_name;
    }
  }
  EXPECT_EQ(Run("bwritevalues " + dir_ + "/no/such/folder/f" + acmd + "c x"),
            Err("bwritevalues: unable to open data file."));
  const Answer usage =
      Err("wrong # args: Usage : \"bwritevalues\" filename  acmd  "
          "current?root?search?qualified dummy_name?qlfdid  <fast_slow>");
  // The command takes four arguments or five with the speed word. These two calls give three and
  // six, one outside the range on either side.
  EXPECT_EQ(Run("bwritevalues f a c"), usage);
  EXPECT_EQ(Run("bwritevalues f a c x y z"), usage);
  // after the simulation goes, nothing is left to write
  FillBrowser({"q"});
  // The search instance is set while q still exists, so destroying the simulation has a live
  // reference to forget. Mode s would otherwise be refused for the plain reason that nothing had
  // been set.
  Sea("q.m1");
  ASSERT_EQ(RunQuiet("sim_destroy q").code, TCL_OK);
  for (const char *mode : {"c", "r", "s"}) {
    EXPECT_EQ(Run("bwritevalues " + File("gone") + acmd + mode + " x"),
              Err("bwritevalues given bad instance."))
        << mode;
  }
  // This is the same answer the command gives for a NULL current instance, so the current instance
  // must be gone together with the simulation.
  EXPECT_EQ(Run("free_all_vars"), Err("Instance not found"));
}

// Every value a values file may carry, read back as text for comparison.
std::string ValueText(struct Instance *i) {
  // The longest number written here is a 64-bit pattern of 16 hex digits, so 64 bytes leave ample
  // room for the terminator.
  char buf[64];
  const unsigned int k = InstanceKindOf(i);
  // Models, arrays, relations and other kinds without a plain value stop here, before AtomAssigned
  // is asked about them. The empty text tells Snapshot to write no line.
  if (!InstKindIsFundamental(k) && !InstKindIsAtom(k)) return "";
  // An unassigned atom gets its own word before the switch, so the getters below run on assigned
  // values alone, and a value that gets lost or appears shows up as a difference.
  if (!AtomAssigned(i)) return "UNDEFINED";
  switch (k) {
    case REAL_INST:
    case REAL_ATOM_INST: {
      const double d = RealAtomValue(i);
      // Comparing the bit pattern catches a change in the last digit and tells 0.0 from -0.0,
      // which a short decimal text would hide. For example, 1.5 reads 3ff8000000000000. The copy
      // through memcpy avoids reading a double through a pointer of another type.
      unsigned long long bits = 0;
      memcpy(&bits, &d, sizeof bits);
      snprintf(buf, sizeof buf, "%llx", bits);
      return buf;
    }
    case INTEGER_INST:
    case INTEGER_ATOM_INST:
      return std::to_string(GetIntegerAtomValue(i));
    case BOOLEAN_INST:
    case BOOLEAN_ATOM_INST:
      return GetBooleanAtomValue(i) ? "TRUE" : "FALSE";
    case SYMBOL_INST:
    case SYMBOL_ATOM_INST:
      // The prefix keeps a symbol whose text is TRUE or UNDEFINED from looking like a boolean or
      // an unassigned value.
      return std::string("sym:") + GetSymbolAtomValue(i);
    default:
      return "";
  }
}

// The values of the tree under i with their paths, in child order.
void Snapshot(struct Instance *i, const std::string &path, std::string *out) {
  // The value of the node comes first, then its children by number, so two snapshots of an
  // unchanged tree are equal as text. Started on an atom with an empty path, the first line begins
  // with the equals sign, as in =3ff8000000000000 for a value of 1.5.
  const std::string v = ValueText(i);
  if (!v.empty()) *out += path + "=" + v + "\n";
  const unsigned long n = NumberChildren(i);
  // Children are numbered from 1 to n inclusive, and a child slot may be NULL. A merged instance
  // is listed once for each path that leads to it.
  for (unsigned long k = 1; k <= n; k++) {
    struct Instance *c = InstanceChild(i, k);
    if (c != nullptr) Snapshot(c, path + "/" + std::to_string(k), out);
  }
}

// Changes every assigned value a values file writes in the tree under i
// (an unassigned one is written UNDEFINED, which assigns nothing).
void Disturb(struct Instance *i) {
  const unsigned int k = InstanceKindOf(i);
  const bool assigned =
      (InstKindIsFundamental(k) || InstKindIsAtom(k)) && AtomAssigned(i);
  // An unassigned node is sent to the default branch through ERROR_INST, so the getters never read
  // a value that is not there.
  switch (assigned ? k : ERROR_INST) {
    case REAL_INST:
    case REAL_ATOM_INST:
      // Tripling and adding 1 moves zero as well: 0 becomes 1 and 1.5 becomes 5.5. Scaling alone
      // would leave a zero unchanged and the round trip unproved for it.
      SetRealAtomValue(i, RealAtomValue(i) * 3 + 1, 0);
      break;
    case INTEGER_INST:
    case INTEGER_ATOM_INST:
      SetIntegerAtomValue(i, GetIntegerAtomValue(i) + 7, 0);
      break;
    case BOOLEAN_INST:
    case BOOLEAN_ATOM_INST:
      SetBooleanAtomValue(i, !GetBooleanAtomValue(i), 0);
      break;
    // Symbols land here and keep their value, because a values file does not write them and
    // sourcing it could not bring them back.
    default:
      break;
  }
  const unsigned long n = NumberChildren(i);
  for (unsigned long k = 1; k <= n; k++) {
    struct Instance *c = InstanceChild(i, k);
    // Relations are not entered, so whatever lies below them stays as it was and is not asked of
    // the file.
    if (c != nullptr && InstanceKindOf(c) != REL_INST) Disturb(c);
  }
}

TEST_F(BrowserQueryTest, ValuesFilesRestoreEveryValueBitForBit) {
  // One subscript under q.odd contains the word sentinel between semicolons and braces. If the
  // written file quoted that name badly, sourcing it would run this procedure, and the variable it
  // sets would give that away at the end.
  ASSERT_EQ(Run("proc sentinel {args} {set ::sentinel_ran 1}").code, TCL_OK);
  struct Case {
    const char *start;
    const char *must_hold; /* a line the file must hold */
  } cases[] = {
      {"q", "qassgn3 odd\\['a\\}b'\\] 1.5 -relative\n"},
      {"q.reals", "qassgn3 {[1]} 0.100000000000000006 -relative\n"},
      {"q.a", "qassgn3 {} 1.5 -relative\n"},
      {"q.odd", "qassgn3 \\['a\\}\\;\\ sentinel\\;\\ \\{'\\].fixed FALSE -relative\n"},
      {"q.odd", "qassgn3 {['a\\b'].fixed} FALSE -relative\n"},
  };
  // The value is assigned first so that the file written for q in the first row has the line that
  // row looks for. The backslashes reach the interpreter and keep the brackets and the lone brace
  // part of the name.
  ASSERT_EQ(RunQuiet("qassgn3 q.odd\\['a\\}b'\\] 1.5"), Ok(""));
  for (const Case &c : cases) {
    struct Instance *start = At(c.start);
    ASSERT_NE(start, nullptr) << c.start;
    Cur(c.start);
    std::string before;
    Snapshot(start, "", &before);
    const std::string path = File("round.values");
    std::string messages;
    ASSERT_EQ(RunQuiet("bwritevalues " + path + " \"qassgn3 \\{\" c x", &messages),
              Ok(""));
    EXPECT_EQ(messages, "") << c.start;
    EXPECT_NE(Slurp(path).find(c.must_hold), std::string::npos) << Slurp(path);
    Disturb(start);
    std::string disturbed;
    Snapshot(start, "", &disturbed);
    // This guards the test itself. If nothing had changed, the comparison after sourcing would
    // pass for a file that restores nothing.
    EXPECT_NE(disturbed, before) << c.start;
    // Sourcing runs the written commands through the interpreter. A real such as 0.1 stands there
    // as 0.100000000000000006, with 18 significant digits, and 17 are enough to get the same
    // double back.
    EXPECT_EQ(RunQuiet("source " + path, &messages), Ok("")) << c.start << messages;
    std::string after;
    Snapshot(start, "", &after);
    EXPECT_EQ(after, before) << c.start;
  }
  EXPECT_EQ(Run("info exists ::sentinel_ran"), Ok("0"));
  // symbols are not written, so they keep what they hold
  EXPECT_EQ(Slurp(File("round.values")).find("word"), std::string::npos);
}

TEST_F(BrowserQueryTest, FindTypeFiltersCandidates) {
  ASSERT_EQ(RunQuiet("qassgn3 q.c.fixed TRUE"), Ok(""));
  // The residuals are written straight into the instances, without solving anything, so the VALUE
  // queries on relations have known numbers to match: 0.125 for eq and 1 for la[1].
  SetRelationResidual(GetInstanceRelationOnly(At("q.eq")), 0.125);
  SetLogRelResidual(GetInstanceLogRelOnly(At("q.la[1]")), 1);
  // Four list elements, each with its trailing blank so the pieces can be joined. Names with
  // braces that do not pair up are escaped with backslashes, since a braced word could not hold
  // them. The others stand in braces.
  const std::string odd3 =
      "{odd['a\\b']} odd\\['a\\}\\;\\ sentinel\\;\\ \\{'\\] odd\\['a\\}b'\\] {odd['x "
      "y']} ";
  const std::string all_vars =
      "{a} {al} {b} {c} {k1.v} {k2.v} {k3.v} " + odd3 + "{parts[1].v} {parts[2].v} ";
  // The rows pin how close a single real must be. 2.50000001e-7 still finds 2.5e-7, a relative
  // difference of 4e-9, while 2.6e-7 is 4 percent off and does not. For the residual 0.125, an
  // offset of 8e-12 matches and one of 8e-4 does not. They also pin that "fixed 1" lists a and c,
  // while "fixed TRUE" lists the other variables.
  struct Case {
    const char *args;
    Answer want;
  } cases[] = {
      {"current qpart", Ok("{k1} {k2} {k3} {m1} {parts[1]} {parts[2]} ")},
      {"current qpart_more", Ok("")},
      {"current plt_plot_symbol", Ok("{sp} {spm} ")},
      {"current solver_var fixed 1", Ok("{a} {c} ")},
      {"current solver_var fixed TRUE",
       Ok("{al} {b} {k1.v} {k2.v} {k3.v} " + odd3 + "{parts[1].v} {parts[2].v} ")},
      {"current qpart w", Ok("{k1} {k2} {k3} {m1} {parts[1]} {parts[2]} ")},
      {"current solver_var fixed", Ok("")},
      {"current solver_var VALUE 0.2 0.3", Ok("{b} ")},
      {"current real VALUE 2.5e-7", Ok("{reals[2]} ")},
      {"current real VALUE 2.50000001e-7", Ok("{reals[2]} ")},
      {"current real VALUE 2.6e-7", Ok("")},
      {"current real VALUE x", Ok("")},
      {"current solver_var lower_bound -1e20", Ok(all_vars)},
      {"current integer VALUE 4", Ok("{n} ")},
      {"current integer VALUE 3 5", Ok("{n} ")},
      {"current symbol VALUE w0", Ok("{word} ")},
      {"current symbol VALUE v z", Ok("{word} ")},
      {"current symbol VALUE x z", Ok("")},
      {"current relation VALUE 0.125000000001", Ok("{eq} ")},
      {"current relation VALUE 0.1251", Ok("")},
      {"current relation VALUE 0.1 0.2", Ok("{eq} ")},
      {"current logic_relation VALUE 1", Ok("{la[1]} ")},
      {"current logic_relation VALUE TRUE", Ok("")},
      {"current logic_relation VALUE 0 1", Ok("")},
      {"current when VALUE 1", Ok("{inner} {outer} {wa[1]} {wa[2]} ")},
      {"current no_such_type", Err("Type given does not exist")},
      {"current", Err("wrong # args: Usage \"__brow_find_type\" <current,search> type "
                      "[attribute [<lowvalue,matchvalue> [highvalue]]]")},
  };
  for (const Case &c : cases) {
    Cur("q");
    EXPECT_EQ(RunQuiet(std::string("__brow_find_type ") + c.args), c.want) << c.args;
  }
  // Answers are named relative to the instance the search starts from, hence plain x and y here.
  // The word UNDEFINED selects reals without a value, and q.reals below has none of those.
  Cur("q.sp.curve['hot'].pnt[1]");
  EXPECT_EQ(RunQuiet("__brow_find_type current real VALUE UNDEFINED"), Ok("{x} {y} "));
  Cur("q.reals");
  EXPECT_EQ(RunQuiet("__brow_find_type current real VALUE UNDEFINED"), Ok(""));
  Sea("");
  std::string messages;
  EXPECT_EQ(RunQuiet("__brow_find_type search qpart", &messages),
            Err("__brow_find_type instance is NULL !"));
  // Before refusing, the command prints its arguments, numbered from 0 with its own name first.
  EXPECT_EQ(
      messages,
      "0 __brow_find_type\n1 search\n2 qpart\n__brow_find_type called incorrectly.\n");
}

// A strict operator and its non-strict partner share one word: lt and le both answer less, gt and
// ge both greater. Code that reads this answer cannot tell them apart.
TEST_F(BrowserQueryTest, RelationOperators) {
  struct Case {
    const char *inst;
    const char *which;
    Answer want;
  } cases[] = {
      {"q.eq", "current", Ok("equal")},
      {"q.lt", "current", Ok("less")},
      {"q.le", "current", Ok("less")},
      {"q.gt", "current", Ok("greater")},
      {"q.ge", "current", Ok("greater")},
      {"q.ne", "current", Ok("notequal")},
      {"q.mx", "current", Ok("maximize")},
      {"q.mn", "current", Ok("minimize")},
      {"q.a", "current", Err("given instance is not a relation")},
      {"", "current", Err("Null relation instance")},
      {"q.eq", "search", Err("Null relation instance")},
      {"q.eq", "anything", Err("Null relation instance")},
  };
  for (const Case &c : cases) {
    Cur(c.inst);
    // With the search instance NULL, a row that names anything but current must fail. That shows
    // how other words are taken: they all mean the search instance, as the x below does for q.ge.
    Sea("");
    EXPECT_EQ(Run(std::string("__brow_reln_relop ") + c.which), c.want) << c.inst;
  }
  Sea("q.ge");
  EXPECT_EQ(Run("__brow_reln_relop x"), Ok("greater"));
  EXPECT_EQ(Run("__brow_reln_relop"),
            Err("wrong #args : Usage __brow_reln_relop ?cur?seach?"));
}

TEST_F(BrowserQueryTest, FreeAllVarsClearsEveryFixedFlag) {
  // The path is looked up again at each call, so the flag is read from the tree as it stands after
  // the command.
  auto fixed = [&](const char *name) { return GetBooleanAtomValue(At(name)); };
  EXPECT_EQ(fixed("q.a.fixed"), 1);
  Cur("q.m1");
  // Without an argument the command works below the current instance. From q.m1 it cannot reach
  // q.a, whose flag stays set until q is named on the next call.
  EXPECT_EQ(Run("free_all_vars"), Ok(""));
  EXPECT_EQ(fixed("q.a.fixed"), 1);
  EXPECT_EQ(Run("free_all_vars q"), Ok(""));
  EXPECT_EQ(fixed("q.a.fixed"), 0);
  Cur("q");
  EXPECT_EQ(RunQuiet("__brow_find_type current solver_var fixed 1"), Ok(""));
  // Setting one flag again gives the last form something to clear: no argument, with q itself as
  // the current instance.
  ASSERT_EQ(RunQuiet("qassgn3 q.m1.v.fixed TRUE"), Ok(""));
  EXPECT_EQ(Run("free_all_vars"), Ok(""));
  EXPECT_EQ(fixed("q.m1.v.fixed"), 0);
  EXPECT_EQ(Run("free_all_vars q.nothing"),
            Err("free_all_vars: Tlm_BrowClearVarsCmd: Could not find instance."));
  EXPECT_EQ(Run("free_all_vars a b"), Err("wrong # args: Usage free_all_vars [qlfdid]"));
  Cur("");
  EXPECT_EQ(Run("free_all_vars"), Err("Instance not found"));
}

// A library of two.tlm alone: no solver_var and no plot type.
class BareLibraryTest : public interface_test::SimulationTest {
 protected:
  // The base set-up has to come first, as loading and instantiating build on it. A failed ASSERT
  // here keeps the test body from running on a missing simulation.
  void SetUp() override {
    SimulationTest::SetUp();
    ASSERT_EQ(Load("two.tlm"), "two.tlm<0>");
    ASSERT_TRUE(MakeSim("b", "t"));
  }
};

TEST_F(BareLibraryTest, NothingIsPlottableWithoutThePlotTypes) {
  for (const char *name : {"t", "t.p"}) {
    // This fixture derives from SimulationTest and not from QueriesTest, so the global is set
    // directly.
    g_search_inst = At(name);
    EXPECT_EQ(Run("b_isplottable search"), Ok("0")) << name;
  }
}

TEST_F(BareLibraryTest, FreeAllVarsNeedsSolverVar) {
  g_curinst = At("t");
  std::string messages;
  // The result carries the short refusal, while the longer explanation goes to the message output.
  // Both texts are pinned.
  EXPECT_EQ(RunQuiet("free_all_vars", &messages),
            Err("ERROR: solver_var undefined. no action taken"));
  EXPECT_EQ(messages,
            "ERROR:  (BrowserQuery) \n        Type solver_var not defined.\n"
            "        definition needed to clear vars.\n");
}

}  // namespace
