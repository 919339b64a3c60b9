// Construction of relations from relation statements parsed from model
// text, over model instances made through the instance tree: the terms of
// each side, simplification on and off, the error codes with no trace left
// behind, and the glass-box and black-box constructors.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/evaluate.h"
#include "compiler/extfunc_call.h"
#include "compiler/extfunc_registry.h"
#include "compiler/fortable.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/relation_build.h"
#include "compiler/relation_eval.h"
#include "compiler/relation_query.h"
#include "compiler/setinst.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "name_helpers.h"
#include "tests/support/pool_report.h"
#include "tests/support/streams.h"

namespace {

using name_test::GridTest;
using name_test::Sym;
using name_test::Type;

// Each labelled relation is one test case, found by its label and converted alone, so a statement
// that must fail does not disturb the others. The range in edge ends at 2147483647, the largest
// 32-bit int, where counting one past the end would overflow. The statement inside the FOR is
// there to be converted with i taken from a FOR table.
const char *const kBoxModels = R"(
MODEL rbox;
    x, y IS_A length;
    a[1..3] IS_A length;
    n IS_A integer_constant;
    w IS_A real_constant;
    tag IS_A label;
    b, c IS_A flag;
    plain: x = 2 + 3;
    sum3: x = SUM[1..3];
    sumname: y = SUM[a[1..3]];
    sumst: y = SUM[a[i] | i IN [1..3]];
    sumnone: x = SUM[];
    prodnone: x = PROD[];
    intconst: x = n;
    wild: x = w;
    symbol: x = tag;
    array: x = a[1..3];
    twice: x + x = y;
    objective: MAXIMIZE x * y;
    huge: x = SUM[1..2000000000];
    suchthat: x = (b | c);
    satisfied: x = SATISFIED(plain);
    card: x = CARD[1..4];
    minus: x - 0 = -y;
    edge: x = SUM[2147483646..2147483647];
    e IS_A set OF integer;
    m[1..40] IS_A length;
    repeats: y = SUM[m[i] | i IN [1..40]] + SUM[m[i] | i IN [1..40]] + x;
    sumempty: x = SUM[a[i] | i IN e];
    prodempty: x = PROD[a[i] | i IN e];
    FOR i IN [1..3] CREATE
        fr[i]: x = i * a[i];
    END FOR;
END rbox;
)";

// Gives each term a short code, so that a whole side can be compared as one string. Variables
// appear by their number in the relation's variable list, not by name: v2 is the second entry.
std::string TermText(const RelationTermUnion *t) {
  switch (TermKind(t)) {
    case e_zero:
      return "z";
    case e_var:
      return "v" + std::to_string(TermVarNumber(t));
    case e_int:
      return "i" + std::to_string(TermInteger(t));
    case e_real: {
      char text[40];
      // %g keeps six significant digits, so 4294967293 prints as r4.29497e+09, and texts that
      // match prove reals equal only to that precision.
      snprintf(text, sizeof text, "r%g", TermReal(t));
      return text;
    }
    case e_uminus:
      return "neg";
    case e_plus:
      return "+";
    case e_minus:
      return "-";
    case e_times:
      return "*";
    case e_divide:
      return "/";
    case e_power:
      return "^";
    case e_ipower:
      return "^i";
    case e_func:
      return "f";
    default:
      return "?";
  }
}

// "lhs terms = rhs terms" (no " = ..." for an objective).
std::string RelationText(const Relation *rel) {
  // Writes the left side first and then the right, with the terms in their stored postfix order:
  // the right side of x = 2 + 3, unsimplified, reads "i2 i3 +".
  std::string out;
  for (int lhs : {1, 0}) {
    if (lhs == 0) {
      // An empty right side ends the loop before the equals sign is written, which is what makes
      // an objective print as "v1 v2 *" alone.
      if (RelationLength(rel, 0) == 0) break;
      out += " =";
    }
    // Term positions count from 1 up to and including the length.
    for (unsigned long c = 1; c <= RelationLength(rel, lhs); ++c) {
      if (!out.empty()) out += ' ';
      out += TermText(RelationTerm(rel, c, lhs));
    }
  }
  return out;
}

// Holds one rbox instance whose children are linked by hand. Tests call Convert with a statement's
// label and examine the relation, the error codes and the captured messages. Relation instances
// made on the way are kept in rels_ and destroyed in TearDown.
class BuildTest : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    parser_test::Parsed own = parser_test::ParseString(kBoxModels);
    ASSERT_EQ(own.result, 0) << own.messages;
    box_ = Keep(Make("rbox"));
    // Only the parts the relations refer to are made. The arrays a and m are linked separately
    // below because they need index values.
    for (const char *c : {"x", "y", "n", "w", "tag", "b", "c", "e"}) {
      Link(box_, c, Make(ChildTypeName(box_, c)));
    }
    Link(box_, "a", IntArray(Type("length"), {1, 2, 3}));
    std::vector<long> forty;
    for (long k = 1; k <= 40; k++) forty.push_back(k);
    Link(box_, "m", IntArray(Type("length"), forty));
    // The set must have a value, even an empty one, for sumempty and prodempty to run over no
    // members rather than over an undefined set.
    AssignSetAtomList(Part("e"), CreateEmptySet());
    // Tests overwrite this global, so its value is kept here and put back in TearDown; otherwise
    // one test's setting would carry over into the next.
    saved_simplify_ = g_simplify_relations;
  }
  void TearDown() override {
    // Relation instances go before the base fixture cleans up, because the variables list them
    // among their relations until they are destroyed.
    for (Instance *r : rels_) DestroyInstance(r, nullptr);
    rels_.clear();
    g_simplify_relations = saved_simplify_;
    GridTest::TearDown();
  }

  // The expression of the named relation statement of rbox.
  const Expr *StatementExpr(const char *label) {
    const Expr *found = Find(GetStatementList(Type("rbox")), Sym(label));
    // EXPECT is used since the ASSERT macros need a function returning void. With a wrong label
    // the test is marked failed, but the null pointer is still returned.
    EXPECT_NE(found, nullptr) << label;
    return found;
  }
  // The expression of the relation statement of that label in sl or the
  // bodies of its FOR statements.
  static const Expr *Find(StatementList *sl, Symbol label) {
    // Statement lists count from 1.
    for (unsigned long k = 1; k <= static_cast<unsigned long>(StatementListLength(sl));
         ++k) {
      struct Statement *s = GetStatement(sl, k);
      if (StatementType(s) == FOR) {
        // Searches the FOR body recursively, and returns only on a match so that the statements
        // after the loop are still looked at.
        if (const Expr *e = Find(ForStatStmts(s), label)) return e;
      }
      // Only the leading identifier of the name is compared, so "fr" finds fr[i]. Symbols are
      // compared by pointer, which is why callers pass one obtained from Sym.
      if (StatementType(s) == RELATION && NameId(RelationStatName(s)) &&
          NameIdPtr(RelationStatName(s)) == label)
        return RelationStatExpr(s);
    }
    return nullptr;
  }

  // The error fields start at their success values, so a failure code found in them was written by
  // the conversion.
  struct Made {
    Instance *relinst = nullptr;
    Relation *rel = nullptr;
    RelErrorCode err = okay;
    FindErrorCode ferr = FIND_FOUND;
    std::string messages;
  };
  // Converts the statement for a new relation instance, which keeps the
  // relation (destroyed after the test).
  Made Convert(const char *label) {
    Made m;
    m.relinst = CreateRelationInstance(FindRelationType(), e_token);
    // Registered before the conversion, so that the instance is destroyed in TearDown even when no
    // relation results.
    rels_.push_back(m.relinst);
    const Expr *ex = StatementExpr(label);
    m.messages = tlm_test::CaptureMessages(
        [&] { m.rel = CreateTokenRelation(box_, m.relinst, ex, &m.err, &m.ferr); });
    // From here the relation belongs to its instance and goes with it. After a failure the
    // instance stays without a relation.
    if (m.rel != nullptr) SetInstanceRelation(m.relinst, m.rel, e_token);
    // Checked after success and failure alike: terms taken from the pool during a conversion must
    // all be back when it returns.
    EXPECT_EQ(TermsInPool(), 0) << label;
    return m;
  }
  static long TermsInPool() {
    // The count is read out of the text that the pool report prints, so the report has to be
    // captured as a message first.
    const std::string report =
        tlm_test::CaptureMessages([] { RelInstantiatorPoolReport(); });
    return tlm_test::ElementsInUse(report);
  }
  Instance *Part(const char *name) { return Child(box_, name); }

  Instance *box_ = nullptr;

 private:
  std::vector<Instance *> rels_;
  int saved_simplify_ = 1;
};

// One statement with the text expected when g_simplify_relations is 1 and when it is 0.
struct TextCase {
  const char *label;
  const char *simplified;
  const char *plain;
};

TEST_F(BuildTest, SidesWithSimplificationOnAndOff) {
  // Simplifying folds constants: sum3 turns 1 + 2 + 3 into i6, and minus drops the "- 0". Sums
  // over variables read the same both ways. In edge the total 4294967293 does not fit an int, so
  // the folded term is a real. An empty SUM gives the zero term and an empty PROD the real 1, in
  // both modes.
  const TextCase cases[] = {
      {"plain", "v1 = i5", "v1 = i2 i3 +"},
      {"sum3", "v1 = i6", "v1 = i1 i2 + i3 +"},
      {"sumname", "v1 = v2 v3 + v4 +", "v1 = v2 v3 + v4 +"},
      {"sumst", "v1 = v2 v3 + v4 +", "v1 = v2 v3 + v4 +"},
      {"sumnone", "v1 = z", "v1 = z"},
      {"prodnone", "v1 = r1", "v1 = r1"},
      {"card", "v1 = i4", "v1 = i4"},
      {"twice", "v1 v1 + = v2", "v1 v1 + = v2"},
      {"objective", "v1 v2 *", "v1 v2 *"},
      {"minus", "v1 = v2 neg", "v1 i0 - = v2 neg"},
      {"sumempty", "v1 = z", "v1 = z"},
      {"edge", "v1 = r4.29497e+09", "v1 = i2147483646 i2147483647 +"},
      {"prodempty", "v1 = r1", "v1 = r1"},
  };
  for (int simplify : {1, 0}) {
    g_simplify_relations = simplify;
    for (const TextCase &c : cases) {
      Made m = Convert(c.label);
      ASSERT_NE(m.rel, nullptr) << c.label << ": " << m.messages;
      EXPECT_EQ(RelationText(m.rel), simplify ? c.simplified : c.plain) << c.label;
      EXPECT_EQ(m.err, okay) << c.label;
      // A relation just built is the sole user of its share.
      EXPECT_EQ(m.rel->share->count, 1);
    }
  }
}

TEST_F(BuildTest, VariablesAreNumberedOnceAndListTheRelation) {
  Made m = Convert("twice");
  ASSERT_NE(m.rel, nullptr);
  // x stands twice in x + x = y but takes one entry; both terms refer to number 1.
  ASSERT_EQ(RelationVarCount(m.rel), 2u);
  EXPECT_EQ(RelationVar(m.rel, 1), Part("x"));
  EXPECT_EQ(RelationVar(m.rel, 2), Part("y"));
  EXPECT_EQ(RelationRelop(m.rel), e_equal);
  // The back-reference is also single: x lists the relation once, however often it occurs in the
  // terms.
  ASSERT_EQ(RelationsCount(Part("x")), 1u);
  EXPECT_EQ(RelationsForAtom(Part("x"), 1), m.relinst);
  Made o = Convert("objective");
  ASSERT_NE(o.rel, nullptr);
  EXPECT_EQ(RelationRelop(o.rel), e_maximize);
  EXPECT_EQ(RelationRhsRoot(o.rel), nullptr);
  SetRealAtomValue(Part("x"), 3.0, 0);
  SetRealAtomValue(Part("y"), 4.0, 0);
  double r = 0;
  EXPECT_EQ(RelationCalcResidualPostfix(o.relinst, &r), 0);
  // With no right side to subtract, the residual is the value of the objective itself: 3 * 4 = 12.
  EXPECT_EQ(r, 12.0);
}

TEST_F(BuildTest, ManyVariablesKeepTheOrderOfFirstAppearance) {
  // Simplification is off so that the terms stay as the statement wrote them.
  g_simplify_relations = 0;
  Made m = Convert("repeats");
  ASSERT_NE(m.rel, nullptr) << m.messages;
  // y, then m[1..40] in order, then x; the second SUM finds each m[i] again.
  ASSERT_EQ(RelationVarCount(m.rel), 42u);
  EXPECT_EQ(RelationVar(m.rel, 1), Part("y"));
  Instance *array = Part("m");
  for (unsigned long k = 1; k <= 40; k++) {
    // y holds number 1, so m[k] has number k + 1, running from 2 to 41.
    EXPECT_EQ(RelationVar(m.rel, k + 1), InstanceChild(array, k)) << k;
    EXPECT_EQ(RelationsCount(InstanceChild(array, k)), 1u) << k;
  }
  EXPECT_EQ(RelationVar(m.rel, 42), Part("x"));
  // Collects the variable number of each variable term, left side first. The expected sequence is
  // 1, then 2 to 41 twice, then 42, which makes 82 numbers for 42 distinct variables.
  std::vector<long> numbers, expected;
  for (int lhs : {1, 0}) {
    for (unsigned long c = 1; c <= RelationLength(m.rel, lhs); ++c) {
      const RelationTermUnion *t = RelationTerm(m.rel, c, lhs);
      if (TermKind(t) == e_var) numbers.push_back(TermVarNumber(t));
    }
  }
  expected.push_back(1);
  for (int twice = 0; twice < 2; twice++) {
    for (long k = 2; k <= 41; k++) expected.push_back(k);
  }
  expected.push_back(42);
  EXPECT_EQ(numbers, expected);
}

// A statement that must not convert, with its error code and the exact text it prints; an empty
// string means it fails silently.
struct ErrorCase {
  const char *label;
  RelErrorCode err;
  const char *messages;
};

TEST_F(BuildTest, FailuresLeaveNoTrace) {
  // w has a value here, so wild fails with real_value_wild although the constant is assigned.
  SetRealAtomValue(Part("w"), 2.0, 0);
  const ErrorCase cases[] = {
      {"intconst", integer_value_undefined, ""},
      {"wild", real_value_wild, ""},
      {"symbol", incorrect_symbol_inst_type, ""},
      {"array", incorrect_structure, "incorrect_structure in ConvertExpr 1\n"},
      {"huge", incorrect_structure,
       "The range 1..2000000000 in a relation has 2000000000 members, more than the "
       "limit of 10000000.\n"},
      {"suchthat", incorrect_structure, "Such that expressions are not allowed.\n"},
      {"satisfied", incorrect_structure, "Unknown expression node type.\n"},
  };
  for (const ErrorCase &c : cases) {
    Made m = Convert(c.label);
    EXPECT_EQ(m.rel, nullptr) << c.label;
    EXPECT_EQ(m.err, c.err) << c.label;
    EXPECT_EQ(m.messages, c.messages) << c.label;
    // x or y occurs in these statements, yet neither may list a relation that was not made, or it
    // would point at an instance holding no such record.
    for (const char *v : {"x", "y"}) EXPECT_EQ(RelationsCount(Part(v)), 0u) << c.label;
  }
  // the integer constant assigned: converted again, it gives its value
  SetIntegerAtomValue(Part("n"), 7, 0);
  Made m = Convert("intconst");
  ASSERT_NE(m.rel, nullptr);
  EXPECT_EQ(RelationText(m.rel), "v1 = i7");
}

// The time limit separates refusing the range by its bounds from failing after two billion members
// have been visited. The steady clock is used because changes to the system time do not affect it.
TEST_F(BuildTest, AHugeRangeIsRefusedAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  Made m = Convert("huge");
  EXPECT_EQ(m.rel, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// Glass-box residuals of the test: none called.
int g_calls = 0;
// Counts its calls, so that the tests can show that building a relation does not evaluate it.
int Residual(int *, int *, int *, double *, double *, double *, double *) {
  ++g_calls;
  return 0;
}
// Two entries, so the tests can use index 1 as an accepted index and 2 as one beyond the table.
const ExtGlassBoxFunc kTable[] = {Residual, Residual};
int Value(ExtCallContext *, long, long, double *, double *, double *) {
  ++g_calls;
  return 0;
}

// Adds one registered glass box and one black box to the rbox fixture. The base SetUp runs first.
class ExternalTest : public BuildTest {
 protected:
  void SetUp() override {
    BuildTest::SetUp();
    ASSERT_EQ(AddUserFunction("test_gbox", EXTFUNC_GLASSBOX, nullptr, kTable, kTable, 2,
                              0, 2, 1, "glass box"),
              0);
    ASSERT_EQ(AddUserFunction("test_bbox", EXTFUNC_BLACKBOX, nullptr, Value, nullptr, 0,
                              0, 1, 1, "black box"),
              0);
  }
};

TEST_F(ExternalTest, GlassAndBlackBoxes) {
  Instance *ri = CreateRelationInstance(FindRelationType(), e_glassbox);
  ExtFunc *gbox = LookupExtFunc("test_gbox");
  ASSERT_NE(gbox, nullptr);
  // no arguments: no variable list, no index list
  Relation *rel = CreateGlassBoxRelation(ri, gbox, nullptr, 1, e_equal);
  ASSERT_NE(rel, nullptr);
  // With a null argument list both lists stay null instead of becoming empty ones, so code that
  // walks them has to allow for null.
  EXPECT_EQ(rel->vars, nullptr);
  EXPECT_EQ(rel->share->s.gbox.args, nullptr);
  // Attaching hands the relation over, and destroying the instance then disposes of both.
  SetInstanceRelation(ri, rel, e_glassbox);
  DestroyInstance(ri, nullptr);
  // an index past its table, and a black box naming a glass box: refused
  ri = CreateRelationInstance(FindRelationType(), e_blackbox);
  gl_list_t args = gl_create(2);
  gl_append(args, Part("x"));
  std::string msgs = tlm_test::CaptureMessages([&] {
    EXPECT_EQ(CreateGlassBoxRelation(ri, gbox, args, 2, e_equal), nullptr);
    // The wrong kind of function is refused with a message and a null result, before any relation
    // is attached to ri.
    EXPECT_EQ(CreateBlackBoxRelation(ri, gbox, nullptr, Part("x"), args, nullptr),
              nullptr);
  });
  EXPECT_EQ(msgs,
            "CreateGlassBoxRelation: index 2 is beyond the 2 functions of test_gbox.\n"
            "CreateBlackBoxRelation: the function is not a black box.\n");
  // Neither refusal may leave x listing ri.
  EXPECT_EQ(RelationsCount(Part("x")), 0u);
  EXPECT_EQ(g_calls, 0);
  DestroyInstance(ri, nullptr);
  // The refused calls did not take the argument list over; it is still the caller's to destroy.
  gl_destroy(args);
}

TEST_F(ExternalTest, ABlackBoxWhoseOutputIsAlsoAnInput) {
  Instance *ri = CreateRelationInstance(FindRelationType(), e_blackbox);
  Instance *x = Part("x");
  gl_list_t inputs = gl_create(2);
  gl_append(inputs, x);
  gl_list_t inner = gl_create(2);
  gl_append(inner, x);
  // The argument list has one inner list per argument: the first is the input, the second the
  // output, and both hold x.
  gl_list_t arglist = gl_create(3);
  gl_append(arglist, inner);
  // A copy, so that each argument owns its inner list and DestroyExtArgList does not meet the same
  // list twice.
  gl_append(arglist, gl_copy(inner));
  // An arbitrary value that the new call record has to pick up, as checked through
  // ExtCallNodeStamp below.
  g_external_node_stamp = 9;
  Relation *rel = nullptr;
  const std::string msgs = tlm_test::CaptureMessages([&] {
    rel = CreateBlackBoxRelation(ri, LookupExtFunc("test_bbox"), arglist, x, inputs,
                                 nullptr);
  });
  ASSERT_NE(rel, nullptr);
  EXPECT_EQ(msgs, "An input and output variable are the same !!\n");
  // x is both input and output but counts as one variable, so both argument indices are 1 and a 0
  // ends the array: {1, 1, 0}.
  EXPECT_EQ(RelationVarCount(rel), 1u);
  EXPECT_EQ(rel->share->s.bbox.args[0], 1);
  EXPECT_EQ(rel->share->s.bbox.args[1], 1);
  EXPECT_EQ(rel->share->s.bbox.args[2], 0);
  ExtCall *call = rel->share->s.bbox.ext;
  EXPECT_EQ(ExtCallNodeStamp(call), 9);
  EXPECT_NE(ExtCallArgs(call), arglist);  // a deep copy
  EXPECT_EQ(ExtCallSubject(call), x);
  EXPECT_EQ(RelationsCount(x), 1u);
  SetInstanceRelation(ri, rel, e_blackbox);
  DestroyInstance(ri, nullptr);
  // Destroying the relation instance also takes it off x's list.
  EXPECT_EQ(RelationsCount(x), 0u);
  EXPECT_EQ(g_calls, 0);
  // The relation works with its own copy, so the caller still frees the list it passed in.
  DestroyExtArgList(arglist);
  gl_destroy(inputs);
}

// Conversion reads i from the global FOR table. With i = 2, the right side i * a[i] becomes the
// integer 2 times variable 2, which is a[2].
TEST_F(BuildTest, AForIndexIsItsIntegerAndTheContextIsKept) {
  ForTable *table = CreateForTable();
  ForVar *index = CreateForVar(Sym("i"));
  SetForVarKind(index, FOR_INTEGER);
  SetForVarIntValue(index, 2);
  AddForVar(table, index);
  g_eval_for_table = table;
  g_eval_context = Part("y");  // whatever a caller had set stays set
  Made m = Convert("fr");
  ASSERT_NE(m.rel, nullptr) << m.messages;
  EXPECT_EQ(RelationText(m.rel), "v1 = i2 v2 *");
  EXPECT_EQ(RelationVar(m.rel, 2), InstanceChild(Part("a"), 2));
  // These conversions evaluate sets and ranges of their own, and the context set above must still
  // be in place after all of them.
  Made card = Convert("card");
  ASSERT_NE(card.rel, nullptr);
  Made range = Convert("sum3");
  ASSERT_NE(range.rel, nullptr);
  Made st = Convert("sumst");
  ASSERT_NE(st.rel, nullptr);
  EXPECT_EQ(g_eval_context, Part("y"));
  // a FOR index that is not an integer
  SetForVarKind(index, FOR_SYMBOL);
  SetForVarSymValue(index, Sym("a"));
  // The same statement now finds a symbol where it needs a number, and fails with
  // incorrect_inst_type.
  Made bad = Convert("fr");
  EXPECT_EQ(bad.rel, nullptr);
  EXPECT_EQ(bad.err, incorrect_inst_type);
  // The global is cleared before the table is destroyed, so that it does not point at freed
  // memory.
  g_eval_for_table = nullptr;
  DestroyForTable(table);
}

TEST_F(BuildTest, ANameNotMadeYetIsAFindError) {
  // Replaces the fixture's box for this test only; the one from SetUp was already handed to Keep.
  box_ = Keep(Make("rbox"));  // no children linked
  Made m = Convert("plain");
  EXPECT_EQ(m.rel, nullptr);
  // err says only that a name lookup failed; the reason is in ferr, and nothing is printed.
  EXPECT_EQ(m.err, find_error);
  EXPECT_EQ(m.ferr, FIND_NOT_YET_MADE);
  EXPECT_EQ(m.messages, "");
}

}  // namespace
