// Name resolution over trees made from parsed types: the outcomes of a walk,
// list mode, instance-major order, integers and sets used as subscripts,
// subscripts of the wrong kind, sets over the size limit, the evaluator's
// name callback and the check of array index sets.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "compiler/evaluate.h"
#include "compiler/fortable.h"
#include "name_helpers.h"
#include "tests/support/streams.h"

namespace {

using name_test::GridTest;
using name_test::Sym;
using name_test::Type;

using NameResolution = GridTest;

// A null context is an error, while a null name is not: it denotes the context itself, so the walk
// returns a list of one that holds the grid. The caller gets a list of its own and frees it with
// gl_destroy, which leaves the instances in it alone.
TEST_F(NameResolution, ANullContextOrANullName) {
  Instance *grid = MakeGrid();
  FindErrorCode err = FIND_FOUND;
  EXPECT_EQ(FindInstances(nullptr, N("x[1]"), &err), nullptr);
  EXPECT_EQ(err, FIND_IMPOSSIBLE);
  // Set by hand before the walk so that the null check at the end shows the walk clearing the
  // context; had it been null all along, the check would prove nothing.
  g_eval_context = grid;
  gl_list_t l = FindInstances(grid, nullptr, &err);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(err, FIND_FOUND);
  ASSERT_EQ(gl_length(l), 1u);
  EXPECT_EQ(gl_fetch(l, 1), grid);
  gl_destroy(l);
  // The walk leaves no context behind, whatever there was.
  EXPECT_EQ(g_eval_context, nullptr);
}

// One walk and its result. An empty found together with FIND_FOUND stands for a list with no
// members, which is a success and differs from the null list that goes with the other codes.
struct WalkCase {
  const char *name;
  FindErrorCode err;
  const char *found;  // the names found, relative to the grid (for FIND_FOUND)
};

TEST_F(NameResolution, EveryOutcomeOfAWalk) {
  Instance *grid = MakeGrid();
  const WalkCase cases[] = {
      {"x[2]", FIND_FOUND, "x[2]"},
      {"y['b']", FIND_FOUND, "y['b']"},
      {"rows[2].v[1]", FIND_FOUND, "rows[2].v[1]"},
      {"m[2].a", FIND_NOT_YET_MADE, ""},  // a part not made yet
      {"t.fixed", FIND_FOUND, "t.fixed"},
      {"x[e]", FIND_FOUND, ""},       // an empty set
      {"m[e].a", FIND_FOUND, ""},     // and a name continuing from it
      {"x[3..1]", FIND_FOUND, ""},    // an empty range
      {"t[1]", FIND_IMPOSSIBLE, ""},  // a subscript on an atom
      {"y[1]", FIND_IMPOSSIBLE, ""},  // an integer key on a symbol-keyed array
      {"x['a']", FIND_IMPOSSIBLE, ""},
      {"rel[5]", FIND_NOT_YET_MADE, ""},  // a relation that may still be made
      {"sw[5]", FIND_NOT_YET_MADE, ""},   // and a WHEN
      {"m[5]", FIND_IMPOSSIBLE, ""},      // a model that never will
      {"z[1]", FIND_NOT_YET_MADE, ""},    // a level not expanded
      {"nothere", FIND_NOT_YET_MADE, ""},
      {"t.nothere", FIND_NOT_YET_MADE, ""},
      {"x[q]", FIND_SUBSCRIPT_UNDEFINED, ""},  // the subscript names nothing yet
      {"x[u]", FIND_SUBSCRIPT_UNDEFINED, ""},  // an unassigned constant
      {"x[1.5]", FIND_IMPOSSIBLE, ""},         // a real subscript
      {"x[TRUE]", FIND_IMPOSSIBLE, ""},        // a boolean subscript
      {"x[1, 'a']", FIND_IMPOSSIBLE, ""},      // mixed kinds
  };
  // The names are handed to the parser in one batch and come back in the same order, so names[k]
  // belongs to cases[k]. The size check guards that pairing: one name dropped by the parser would
  // shift the rows after it.
  std::vector<std::string> texts;
  for (const WalkCase &c : cases) texts.push_back(c.name);
  std::vector<const Name *> names = Names(texts);
  ASSERT_EQ(names.size(), texts.size());
  for (size_t k = 0; k < names.size(); k++) {
    SCOPED_TRACE(cases[k].name);
    FindErrorCode err = FIND_FOUND;
    gl_list_t l = nullptr;
    // The walk is run under capture because these outcomes must be silent. A code such as
    // FIND_NOT_YET_MADE is an ordinary answer while a tree is still being built, so printing it
    // would flood the output.
    std::string messages =
        tlm_test::CaptureMessages([&] { l = FindInstances(grid, names[k], &err); });
    EXPECT_EQ(messages, "");
    EXPECT_EQ(err, cases[k].err);
    if (cases[k].err == FIND_FOUND) {
      // Success gives a list even when it is empty, as for x[3..1], and that list has to be
      // destroyed. After a failure there is nothing to free, because the result is null.
      ASSERT_NE(l, nullptr);
      EXPECT_EQ(NamesOf(l, grid), cases[k].found);
      gl_destroy(l);
    } else {
      EXPECT_EQ(l, nullptr);
    }
  }
}

TEST_F(NameResolution, ListModeKeepsTheOrderWritten) {
  Instance *grid = MakeGrid();
  const Name *name = N("x[3,1,2]");
  FindErrorCode err;
  // The same parsed name is walked twice and just this flag changes. In list mode the subscripts
  // 3, 1, 2 stay as written; with the flag off they form a set, which hands its members out in
  // ascending order.
  g_eval_list_mode = 1;
  gl_list_t l = FindInstances(grid, name, &err);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(NamesOf(l, grid), "x[3] x[1] x[2]");
  gl_destroy(l);
  g_eval_list_mode = 0;
  l = FindInstances(grid, name, &err);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(NamesOf(l, grid), "x[1] x[2] x[3]");
  gl_destroy(l);
}

TEST_F(NameResolution, TwoArraysAndTwoMembersGiveFourInstancesInstanceMajor) {
  Instance *grid = MakeGrid();
  FindErrorCode err;
  // Both subscripts are written backwards, yet each set is read in ascending order. The outer
  // array varies slowest: rows[1] gives v[1] and v[2] before rows[2] is entered, so 2 x 2 = 4
  // instances come out grouped by row.
  gl_list_t l = FindInstances(grid, N("rows[2,1].v[2,1]"), &err);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(err, FIND_FOUND);
  EXPECT_EQ(NamesOf(l, grid), "rows[1].v[1] rows[1].v[2] rows[2].v[1] rows[2].v[2]");
  gl_destroy(l);
}

// The atom n holds 2 but may change later. While compiling, an array shape must not depend on such
// a value, so x[n] is refused with a message. In a method the current value is read and x[n] is
// x[2].
TEST_F(NameResolution, AnIntegerAtomAsSubscriptWhileCompilingAndInAMethod) {
  Instance *grid = MakeGrid();
  const Name *name = N("x[n]");
  FindErrorCode err;
  gl_list_t l = nullptr;
  g_eval_procedural = 0;
  std::string messages =
      tlm_test::CaptureMessages([&] { l = FindInstances(grid, name, &err); });
  EXPECT_EQ(l, nullptr);
  EXPECT_EQ(err, FIND_SUBSCRIPT_UNDEFINED);
  EXPECT_EQ(messages, "Error: variable integer used as set index\nn\n");
  // The callback itself gives a type conflict.
  g_eval_context = grid;
  // Calling the callback directly bypasses the walk, so the test supplies the context and the set
  // mode itself. The two levels report one cause under different codes: the callback says
  // EVE_TYPE_CONFLICT where the walk above said FIND_SUBSCRIPT_UNDEFINED.
  g_eval_set_mode = 1;
  EvalValue v;
  messages = tlm_test::CaptureMessages([&] { v = InstanceEvaluateName(N("n")); });
  EXPECT_EQ(messages, "Error: variable integer used as set index\nn\n");
  ASSERT_EQ(v.kind, EV_ERROR);
  EXPECT_EQ(v.u.error, EVE_TYPE_CONFLICT);
  g_eval_set_mode = 0;

  g_eval_procedural = 1;
  messages = tlm_test::CaptureMessages([&] { l = FindInstances(grid, name, &err); });
  EXPECT_EQ(messages, "");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(NamesOf(l, grid), "x[2]");
  gl_destroy(l);
}

TEST_F(NameResolution, ASetAtomAsSubscriptInAndOutOfListMode) {
  Instance *grid = MakeGrid();
  const Name *name = N("x[s]");
  FindErrorCode err;
  gl_list_t l = nullptr;
  // The set s holds 1 and 3. In list mode a set is no valid element, because it has no written
  // order to keep, so the walk ends with FIND_IMPOSSIBLE. With the flag off its members become the
  // subscripts, giving x[1] and x[3].
  g_eval_list_mode = 1;
  std::string messages =
      tlm_test::CaptureMessages([&] { l = FindInstances(grid, name, &err); });
  EXPECT_EQ(l, nullptr);
  EXPECT_EQ(err, FIND_IMPOSSIBLE);
  EXPECT_EQ(messages, "Sets are not allowed in lists !!\n");
  g_eval_list_mode = 0;
  l = FindInstances(grid, name, &err);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(NamesOf(l, grid), "x[1] x[3]");
  gl_destroy(l);
}

TEST_F(NameResolution, AHugeRangeIsRefusedAtOnceWithEveryCellGivenBack) {
  Instance *grid = MakeGrid();
  const Name *name = N("x[1..2000000000]");
  // The baseline is read after the grid and the name exist, so the later comparisons measure just
  // what evaluation took and did not return.
  unsigned long cells = ValueCellsInUse();
  FindErrorCode err;
  gl_list_t l = nullptr;
  auto start = std::chrono::steady_clock::now();
  std::string messages =
      tlm_test::CaptureMessages([&] { l = FindInstances(grid, name, &err); });
  auto took = std::chrono::steady_clock::now() - start;
  // The time bound is part of the contract: the size must be worked out from the two ends of the
  // range. Building two billion members first and counting them afterwards would overrun one
  // second by far. The steady clock is used because changes to the system time do not affect it.
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_EQ(l, nullptr);
  EXPECT_EQ(err, FIND_SUBSCRIPT_UNDEFINED);
  EXPECT_EQ(messages,
            "Tlm-Error: Set too large: the range 1..2000000000 (1 to 2000000000) would "
            "make a set of 2000000000 members, more than the limit of 10000000.\n");
  EXPECT_EQ(ValueCellsInUse(), cells);
  // Retrying the same statement reports nothing more.
  messages = tlm_test::CaptureMessages([&] { l = FindInstances(grid, name, &err); });
  EXPECT_EQ(l, nullptr);
  EXPECT_EQ(err, FIND_SUBSCRIPT_UNDEFINED);
  EXPECT_EQ(messages, "");
  // One member over the default limit is refused before any is made.
  messages = tlm_test::CaptureMessages(
      [&] { l = FindInstances(grid, N("x[1..10000001]"), &err); });
  // A newly parsed name does get its message, although the retry above was silent, so the silence
  // belongs to the repeated statement and does not switch the report off for others.
  EXPECT_EQ(l, nullptr);
  EXPECT_EQ(err, FIND_SUBSCRIPT_UNDEFINED);
  EXPECT_NE(messages.find("would make a set of 10000001 members"), std::string::npos)
      << messages;
  EXPECT_EQ(ValueCellsInUse(), cells);
}

TEST_F(NameResolution, TheLimitCountsEveryElementOfTheSet) {
  Instance *grid = MakeGrid();
  // Lowering the limit makes its edge cheap to reach. A set of exactly 1000 members is allowed,
  // and 1001 is the first size refused.
  g_eval_set_limit = 1000;
  FindErrorCode err;
  gl_list_t l = FindInstances(grid, N("big[1..1000]"), &err);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(err, FIND_FOUND);
  EXPECT_EQ(gl_length(l), 1000u);
  gl_destroy(l);
  // The count runs over the whole subscript. In the second row 600 members are there already and
  // 601..1001 adds 401, which makes 1001. In the third row 7 lies inside 1..1000 and still counts,
  // 1000 + 1 = 1001, so the check adds up elements as written and does not look for duplicates
  // first.
  struct Over {
    const char *name;
    const char *message;
  } over[] = {
      {"big[1..1001]",
       "Tlm-Error: Set too large: the range 1..1001 (1 to 1001) would make "
       "a set of 1001 members, more than the limit of 1000.\n"},
      {"big[1..600, 601..1001]",
       "Tlm-Error: Set too large: the range 601..1001 (601 to "
       "1001) would make a set of 1001 members, more than the "
       "limit of 1000.\n"},
      {"big[1..1000, 7]",
       "Tlm-Error: Set too large: the element 7 would make a set of 1001 "
       "members, more than the limit of 1000.\n"},
  };
  unsigned long cells = ValueCellsInUse();
  for (const Over &o : over) {
    SCOPED_TRACE(o.name);
    const Name *name = N(o.name);
    std::string messages =
        tlm_test::CaptureMessages([&] { l = FindInstances(grid, name, &err); });
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(err, FIND_SUBSCRIPT_UNDEFINED);
    EXPECT_EQ(messages, o.message);
    // A refusal can come after part of the set was made, as with 1..600 in the second row. The
    // cell count must return to the baseline there too.
    EXPECT_EQ(ValueCellsInUse(), cells);
  }
}

// The value InstanceEvaluateName gives, as text.
std::string Describe(EvalValue v) {
  char buf[128];
  // The value is read and not consumed, so a caller still has to call DestroyValue for a set or a
  // list afterwards. A constant gets the suffix " constant", which lets the tables below tell k
  // from n by text alone.
  switch (v.kind) {
    case EV_REAL:
      snprintf(buf, sizeof buf, "real %g%s", v.u.r.value, v.constant ? " constant" : "");
      return buf;
    case EV_INTEGER:
      snprintf(buf, sizeof buf, "integer %d%s", v.u.ivalue,
               v.constant ? " constant" : "");
      return buf;
    case EV_BOOLEAN:
      return std::string("boolean ") + (v.u.bvalue ? "TRUE" : "FALSE") +
             (v.constant ? " constant" : "");
    case EV_SYMBOL:
      return std::string("symbol ") + v.u.sym + (v.constant ? " constant" : "");
    case EV_SET:
      return "set " + tlm_test::Capture([&](FILE *f) { WriteInstSet(f, v.u.set); });
    case EV_LIST: {
      std::string out = "list(";
      // These lists are numbered from 1 and hold pointers to values, which are described by
      // recursion. An empty list gives "list()".
      for (unsigned long k = 1; k <= gl_length(v.u.list); k++)
        out += (k > 1 ? ", " : "") +
               Describe(*static_cast<EvalValue *>(gl_fetch(v.u.list, k)));
      return out + ")";
    }
    case EV_ERROR:
      // Errors are shown by their number in the enumeration, so reordering those constants would
      // change the texts expected in the tables below.
      snprintf(buf, sizeof buf, "error %d", static_cast<int>(v.u.error));
      return buf;
  }
  return "?";
}

TEST_F(NameResolution, TheValueOfEveryKindOfInstance) {
  Instance *grid = MakeGrid();
  SetBooleanAtomValue(Child(grid, "on"), 0, 0);
  SetSymbolAtomValue(Child(grid, "tag"), Sym("blue"));
  // The error rows follow the outcome of the walk: nothere is not made yet and gives 1, x[1.5] can
  // name nothing and gives 2, x[q] waits for its subscript and gives 4. A name that is found but
  // has no value, such as the model m[1], also gives 2.
  struct ValueCase {
    const char *name;
    const char *value;
  } cases[] = {
      {"t", "real 2.5"},
      {"g", "real 9.81 constant"},
      {"t.lower_bound", "real -1e+20"},
      {"n", "integer 2"},
      {"k", "integer 3 constant"},
      {"on", "boolean FALSE"},
      {"yes_c", "boolean TRUE constant"},
      {"t.fixed", "boolean FALSE"},
      {"tag", "symbol blue"},
      {"red", "symbol red constant"},
      {"s", "set [1,3]"},
      {"u", "error 4"},        // an unassigned constant
      {"ids", "error 4"},      // an unassigned set
      {"m[1]", "error 2"},     // a model has no value
      {"x", "error 2"},        // nor has an array
      {"nothere", "error 1"},  // not made yet
      {"x[q]", "error 4"},     // a subscript not known yet
      {"x[1.5]", "error 2"},   // a subscript that never names anything
      {"x[e]", "list()"},      // no instance
      {"x[1,2]", "list(real 10, real 20)"},
      {"m[1,2]", "error 2"},  // several instances without values
  };
  std::vector<std::string> texts;
  for (const ValueCase &c : cases) texts.push_back(c.name);
  std::vector<const Name *> names = Names(texts);
  ASSERT_EQ(names.size(), texts.size());
  g_eval_procedural = 1;  // no notice for several instances here
  for (size_t k = 0; k < names.size(); k++) {
    SCOPED_TRACE(cases[k].name);
    // The context is set again for each name, because a walk leaves it null behind it, as the
    // first test checks.
    g_eval_context = grid;
    EvalValue v = InstanceEvaluateName(names[k]);
    EXPECT_EQ(Describe(v), cases[k].value);
    DestroyValue(&v);
  }
}

TEST_F(NameResolution, SeveralInstancesWhileCompilingAskForAReport) {
  Instance *grid = MakeGrid();
  g_eval_context = grid;
  // In a method several instances are quietly turned into a list. While compiling the same list is
  // returned, but with a notice, since one value was expected there. The name is written back from
  // its parsed form, hence the space in x[2, 3].
  g_eval_procedural = 0;
  EvalValue v;
  std::string messages =
      tlm_test::CaptureMessages([&] { v = InstanceEvaluateName(N("x[2,3]")); });
  EXPECT_EQ(Describe(v), "list(real 20, real 30)");
  DestroyValue(&v);
  EXPECT_EQ(messages,
            "InstanceEvaluateName: a name denotes 2 instances. Please report this "
            "to " TRELMO_CONTACT
            " with the model it came from:\nx[2, 3]\nin compiling what MODEL.\n");
}

TEST_F(NameResolution, ForIndicesComeFirstAndNoContextIsImpossible) {
  Instance *grid = MakeGrid();
  ForTable *table = CreateForTable();
  // The grid has a real atom t with the value 2.5, so an answer of 7 shows that the FOR table is
  // searched before the children.
  ForVar *i = CreateForVar(Sym("t"));  // shadows the child t
  i->kind = FOR_INTEGER;
  i->value.ivalue = 7;
  AddForVar(table, i);
  ForVar *w = CreateForVar(Sym("w"));
  AddForVar(table, w);  // no value yet
  ForVar *set = CreateForVar(Sym("sv"));
  set->kind = FOR_SET;
  set->value.set = IntSet({4, 5});
  AddForVar(table, set);
  g_eval_for_table = table;
  g_eval_context = grid;
  EvalValue v = InstanceEvaluateName(N("t"));
  // A FOR index reads as a constant, unlike the atom n, which reads as a plain integer.
  EXPECT_EQ(Describe(v), "integer 7 constant");
  v = InstanceEvaluateName(N("sv"));
  EXPECT_EQ(Describe(v), "set [4,5]");
  DestroyValue(&v);
  std::string messages =
      tlm_test::CaptureMessages([&] { v = InstanceEvaluateName(N("w")); });
  EXPECT_EQ(messages, "Untyped for variable.\n");
  EXPECT_EQ(Describe(v), "error 4");
  // A dotted name is never a FOR index.
  v = InstanceEvaluateName(N("t.fixed"));
  EXPECT_EQ(Describe(v), "boolean FALSE");
  // Without a context a name that is no FOR index cannot be looked up at all, which gives the same
  // error as an impossible name.
  g_eval_context = nullptr;
  v = InstanceEvaluateName(N("n"));
  EXPECT_EQ(Describe(v), "error 2");
  // The global is cleared before the table is destroyed, so that no later evaluation reaches a
  // freed table.
  g_eval_for_table = nullptr;
  DestroyForTable(table);
}

TEST_F(NameResolution, ArrayIndicesAgainstTheSubscriptsOfAName) {
  Instance *grid = MakeGrid();
  Instance *rows = Child(grid, "rows");
  Instance *x = Child(grid, "x");
  // This array has two levels, the first keyed by integers and the second by symbols, as the flags
  // 1 and 0 say. Level 1 is expanded before level 2, and the key set of each call is destroyed
  // right after it.
  Instance *two = Keep(CreateArrayInstance(ArrayType(Type("length"), {1, 0}), 1));
  SetInstValue *first = IntSet({1, 2});
  ExpandArray(two, 1, first, nullptr, nullptr, nullptr);
  DestroySet(first);
  SetInstValue *second = CreateEmptySet();
  InsertString(second, Sym("a"));
  ExpandArray(two, 2, second, nullptr, nullptr, nullptr);
  DestroySet(second);
  Instance *empty = Keep(IntArray(Type("length"), {}));
  // The answer is 1 when the index sets agree, 0 when they are well formed but differ, -1 when the
  // levels or the kind of subscript do not fit, and -2 when a subscript is not known yet. Order
  // does not matter: with k equal to 3, a[1..2, k] is the set 1, 2, 3 and matches x.
  struct IndexCase {
    Instance *array;
    const char *subscripts;  // written after an identifier
    int answer;
  } cases[] = {
      {x, "a[1..3]", 1},        {x, "a[3,2,1]", 1},
      {x, "a[1..2, k]", 1},     {rows, "a[1, 2]", 1},
      {two, "a[1..2]['a']", 1}, {empty, "a[e]", 1},
      {x, "a[1..4]", 0},        {two, "a[1..2]['b']", 0},
      {x, "a[1..3][1]", -1},   // subscripts left over
      {two, "a[1..2]", -1},    // levels left over
      {empty, "a[e][1]", -1},  // an empty level with subscripts left
      {x, "a[1.5]", -1},       // not a set of integers or symbols
      {x, "a[1..q]", -2},      // not known yet
      {x, "a[u]", -2},
  };
  for (const IndexCase &c : cases) {
    SCOPED_TRACE(c.subscripts);
    // The leading identifier is there just to make the text a valid name. NextName steps over it,
    // so the check receives the subscripts alone.
    const Name *name = N(c.subscripts);
    ASSERT_NE(name, nullptr);
    g_eval_context = nullptr;
    // A start value outside the possible answers, so a call that failed to assign would show up.
    int answer = 99;
    std::string messages = tlm_test::CaptureMessages(
        [&] { answer = CheckArrayIndices(grid, c.array, NextName(name)); });
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(g_eval_context, nullptr);
  }
  // A subscript of the wrong type says so.
  std::string messages = tlm_test::CaptureMessages(
      [&] { EXPECT_EQ(CheckArrayIndices(grid, x, NextName(N("a[m[1]]"))), -1); });
  EXPECT_EQ(messages, "Array index definition has incorrect type:\n");
}

}  // namespace
