// Evaluating external relations: the black-box sequence with its arrays,
// call order, context flags and early stops, the inputs taken from the
// input lists, the glass-box calls with their index refused past the
// tables, and the messages of the dispatch. Relations are built and
// released by hand over the relation records.
#include "compiler/extfunc_eval.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/extfunc_call.h"
#include "compiler/extfunc_registry.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_types.h"
#include "tests/compiler/relation_fixture.h"
#include "tests/support/streams.h"
#include "utilities/list.h"

namespace {

using reltest::RelationTest;

// What one callback saw.
struct Seen {
  std::string what;  // "init", "value", "deriv", "residual", "gradient"
  // BoxInit and Evaluate fill flags. BoxInit alone fills nodestamp and data, so in a "value" or
  // "deriv" record those two keep their defaults and say nothing about the context.
  unsigned int flags = 0;
  int nodestamp = 0;
  Instance *data = nullptr;
  long n_in = 0, n_out = 0;
  // A copy of the values, because the pointer a callback receives belongs to the caller and need
  // not outlive the call.
  std::vector<double> inputs;
  bool arrays_zero = true;  // outputs and Jacobian (f and g) zero on entry
  // The glass-box scalars start at -1, so the zero the tests expect for mode and m can't come from
  // a field nobody filled.
  int mode = -1, m = -1, n = -1;
  bool u_null = false;
};

// One record per callback run, in call order. It is global because the callbacks are plain
// function pointers and can't reach a test object. A test that evaluates several times clears it
// between runs.
std::vector<Seen> g_seen;
// The callback (by its "what") that fails, at its how-manyth call, and the
// result it gives then.
std::string g_fail;
// Counted from 1 among the records of the same name in g_seen, so clearing g_seen also restarts
// the count.
int g_fail_nth = 1;
int g_fail_result = 1;

// The result of the callback just recorded in g_seen.
int Outcome(const char *what) {
  // An empty g_fail matches no callback name, which is how SetUp makes every callback succeed.
  if (g_fail != what) return 0;
  int calls = 0;
  // The running call is already in g_seen, so it is counted too; a callback must push its record
  // before it asks for its outcome. With g_fail "init" and g_fail_nth 2, the opening init counts 1
  // and gives 0, and the closing init counts 2 and gives g_fail_result.
  for (const Seen &s : g_seen) calls += s.what == what ? 1 : 0;
  return calls == g_fail_nth ? g_fail_result : 0;
}

// With n at 0 the loop never reads a, so an array without elements counts as zero. A black box
// without inputs or without outputs has such a Jacobian.
bool Zero(const double *a, long n) {
  for (long c = 0; c < n; ++c) {
    if (a[c] != 0.0) return false;
  }
  return true;
}

int BoxInit(ExtCallContext *ctx, Instance *data, gl_list_t) {
  Seen s;
  s.what = "init";
  // The flags are copied at the moment of the call, since the context does not keep the same flags
  // through a whole sequence.
  s.flags = ctx->flags;
  s.nodestamp = ctx->nodestamp;
  s.data = data;
  g_seen.push_back(s);
  return Outcome("init");
}

// Records what it was given and writes every element of the arrays (the
// sanitizers see an array shorter than its count).
int Evaluate(const char *what, ExtCallContext *ctx, long n_in, long n_out, double *in,
             double *out, double *jac) {
  Seen s;
  s.what = what;
  s.flags = ctx->flags;
  s.n_in = n_in;
  s.n_out = n_out;
  s.inputs.assign(in, in + n_in);
  // Tested before the writes below, so the result tells zeroed arrays from ones an earlier
  // callback has filled. The Jacobian has n_in * n_out elements: 2 inputs and 3 outputs give 6.
  s.arrays_zero = Zero(out, n_out) && Zero(jac, n_in * n_out);
  // The ones also leave a mark: if the next callback is handed the same arrays, its arrays_zero
  // comes out false.
  for (long c = 0; c < n_out; ++c) out[c] = 1.0;
  for (long c = 0; c < n_in * n_out; ++c) jac[c] = 1.0;
  g_seen.push_back(s);
  return Outcome(what);
}

// The two wrappers differ in the label they record, which lets Order() tell a value call from a
// derivative call.
int BoxValue(ExtCallContext *ctx, long n_in, long n_out, double *in, double *out,
             double *jac) {
  return Evaluate("value", ctx, n_in, n_out, in, out, jac);
}
int BoxDeriv(ExtCallContext *ctx, long n_in, long n_out, double *in, double *out,
             double *jac) {
  return Evaluate("deriv", ctx, n_in, n_out, in, out, jac);
}

// The scalars arrive by pointer. The function has a single value in f, while x and g hold one
// element per variable, so *n bounds both loops over them.
int Glass(const char *what, int *mode, int *m, int *n, double *x, double *u, double *f,
          double *g) {
  Seen s;
  s.what = what;
  s.mode = *mode;
  s.m = *m;
  s.n = *n;
  s.inputs.assign(x, x + *n);
  s.u_null = u == nullptr;
  // Must come before f and g are written, or the check would see this call's own ones.
  s.arrays_zero = *f == 0.0 && Zero(g, *n);
  *f = 1.0;
  for (int c = 0; c < *n; ++c) g[c] = 1.0;
  g_seen.push_back(s);
  return Outcome(what);
}
int Residual(int *mode, int *m, int *n, double *x, double *u, double *f, double *g) {
  return Glass("residual", mode, m, n, x, u, f, g);
}
int Gradient(int *mode, int *m, int *n, double *x, double *u, double *f, double *g) {
  return Glass("gradient", mode, m, n, x, u, f, g);
}
// Two entries to match the table length given for "glass" in SetUp: indexes 0 and 1 are good, and
// 2 is the first one outside.
const ExtGlassBoxFunc kResiduals[] = {Residual, Residual};
const ExtGlassBoxFunc kGradients[] = {Gradient, Gradient};

std::vector<std::string> Order() {
  std::vector<std::string> out;
  for (const Seen &s : g_seen) out.push_back(s.what);
  return out;
}

using Names = std::vector<std::string>;

// Fixture that registers one function per situation and builds relation instances naming them. The
// instances that pass through Make are kept in made_ and released at the end of the test.
class ExtEvalTest : public RelationTest {
 protected:
  void SetUp() override {
    RelationTest::SetUp();
    // These globals outlive a test, so they are reset here; otherwise a failure armed by one test
    // would still be armed in the next.
    g_seen.clear();
    g_fail.clear();
    g_fail_nth = 1;
    g_fail_result = 1;
    // Two input lists and one output list; the same with no derivative;
    // without init; without value; a glass box of two functions.
    ASSERT_EQ(AddUserFunction("box", EXTFUNC_BLACKBOX, BoxInit, BoxValue, BoxDeriv, 0, 0,
                              2, 1, nullptr),
              0);
    ASSERT_EQ(AddUserFunction("plain", EXTFUNC_BLACKBOX, BoxInit, BoxValue, nullptr, 0, 0,
                              2, 1, nullptr),
              0);
    ASSERT_EQ(AddUserFunction("noinit", EXTFUNC_BLACKBOX, nullptr, BoxValue, BoxDeriv, 0,
                              0, 2, 1, nullptr),
              0);
    ASSERT_EQ(AddUserFunction("novalue", EXTFUNC_BLACKBOX, BoxInit, nullptr, BoxDeriv, 0,
                              0, 2, 1, nullptr),
              0);
    // The trailing numbers are the table length 2, the user word 0, 3 inputs and 0 outputs.
    ASSERT_EQ(AddUserFunction("glass", EXTFUNC_GLASSBOX, nullptr, kResiduals, kGradients,
                              2, 0, 3, 0, nullptr),
              0);
  }
  void TearDown() override {
    // Release unlinks the relations from their atoms and reads their records, so it has to run
    // before the base class tears its own state down.
    for (Instance *r : made_) Release(r);
    made_.clear();
    RelationTest::TearDown();
  }

  // A black-box relation instance over argument lists of the atoms, its
  // variables the distinct arguments.
  Instance *BlackBox(const char *fname, const std::vector<std::vector<Instance *>> &lists,
                     Instance *output) {
    // The outer list gets one inner list per argument. The call record takes them over, and
    // Release destroys them through ExtCallDestroyArgLists. The extra 1 keeps the requested
    // capacity above zero.
    gl_list_t args = gl_create(lists.size() + 1);
    gl_list_t vars = gl_create(8);
    for (const auto &l : lists) {
      gl_list_t inner = gl_create(l.size() + 1);
      for (Instance *i : l) {
        gl_append(inner, i);
        // gl_search_ptr gives 0 for an absent pointer, as list positions start at 1. An atom used
        // as input and output is therefore listed once: {v0}, {v1}, {v1} makes three argument
        // lists but two variables.
        if (gl_search_ptr(vars, i, 0) == 0) gl_append(vars, i);
      }
      gl_append(args, inner);
    }
    return Make(e_blackbox, vars, [&](RelationShare *share) {
      // The kind of the function found is not checked here, which lets a test put a glass box or a
      // METHOD procedure into a black-box record and watch the evaluation refuse it.
      share->s.bbox.ext = CreateExtCall(LookupExtFunc(fname), args, output, nullptr);
    });
  }

  // A glass-box relation instance of function fname at index over vars.
  Instance *GlassBox(const char *fname, int index, const std::vector<Instance *> &vars) {
    gl_list_t list = gl_create(vars.size() + 1);
    for (Instance *v : vars) gl_append(list, v);
    return Make(e_glassbox, list, [&](RelationShare *share) {
      // The lookup gives null for an unregistered name and the index is stored unchecked, so the
      // refusal tests can build records that evaluation must reject.
      share->s.gbox.efunc = LookupExtFunc(fname);
      share->s.gbox.index = index;
      share->s.gbox.nargs = static_cast<int>(vars.size());
    });
  }

  // Shared by both forms: it creates the instance and a record with its share, lets fill complete
  // the part of the share that depends on the form, then links the variables. The list vars passes
  // to the record. Since fill runs before Make returns, it may capture the caller's locals by
  // reference.
  template <typename Fill>
  Instance *Make(ExprKind form, gl_list_t vars, Fill fill) {
    Instance *relinst = CreateRelationInstance(rel_type_, form);
    Relation *rel = CreateRelationStructure(e_equal, 1);
    rel->share->count = 1;
    fill(rel->share);
    rel->vars = vars;
    // Links the relation into each variable; Release undoes exactly these links. List positions
    // run from 1 to the length inclusive.
    for (unsigned long c = 1; c <= gl_length(vars); ++c) {
      AddRelation(static_cast<Instance *>(gl_fetch(vars, c)), relinst);
    }
    SetInstanceRelation(relinst, rel, form);
    made_.push_back(relinst);
    return relinst;
  }

  // Releases the relation record by hand (argument lists and call record,
  // then the record, detached from the instance), then the instance.
  static void Release(Instance *relinst) {
    int form = 0;
    Relation *rel = GetInstanceRelation(relinst, &form);
    // Only the black-box form has a call record of its own. A glass-box share merely points at the
    // function's record in the registry, which must not be freed here.
    if (form == e_blackbox) {
      ExtCall *call = RelationBlackBoxCall(rel);
      // The argument lists are reached through the call record, so they go first.
      ExtCallDestroyArgLists(call, relinst);
      DestroyExtCall(call);
    }
    // The unlinking reads rel->vars, so it has to precede the destruction of that list.
    for (unsigned long c = 1; c <= gl_length(rel->vars); ++c) {
      RemoveRelation(static_cast<Instance *>(gl_fetch(rel->vars, c)), relinst);
    }
    gl_destroy(rel->vars);
    free(rel->share);
    free(rel);
    // The record is already freed; clearing the pointer keeps DestroyInstance from finding it.
    reinterpret_cast<RelationInstance *>(relinst)->ptr = nullptr;
    DestroyInstance(relinst, nullptr);
  }

  static Relation *Record(Instance *relinst) { return Rel(relinst); }

  template <typename Fn>
  static std::string Errors(Fn fn) {
    return tlm_test::CaptureStreams(fn).err;
  }

  // call gives 1 after printing message, and no callback ran.
  template <typename Fn>
  static void ExpectRefused(Fn call, const char *message) {
    // Starts at 0 so that the 1 expected below can only come from the call.
    int result = 0;
    EXPECT_EQ(Errors([&] { result = call(); }), message);
    EXPECT_EQ(result, 1);
    // Holds only if g_seen was empty before the call, so a test that has already evaluated
    // something must clear it first.
    EXPECT_TRUE(g_seen.empty());
  }

 private:
  // Instances created without Make, such as bare and token in the dispatch test, are not in here
  // and need their own release.
  std::vector<Instance *> made_;
};

TEST_F(ExtEvalTest, TwoInputsAndThreeOutputsGetZeroedArraysOfThreeAndSix) {
  std::vector<Instance *> v = Atoms({2.5, -4.0, 0, 0, 0});
  // "box" has two input lists and one output list. The first two lists give 1 value each, so n_in
  // is 2; the third gives n_out 3, and the Jacobian has 2 * 3 = 6 elements.
  Instance *r = BlackBox("box", {{v[0]}, {v[1]}, {v[2], v[3], v[4]}}, v[3]);
  EXPECT_EQ(CallBlackBoxProc(r, Record(r)), 0);
  ASSERT_EQ(Order(), (Names{"init", "value", "deriv", "init"}));
  for (int k : {1, 2}) {
    SCOPED_TRACE(g_seen[k].what);
    EXPECT_EQ(g_seen[k].n_in, 2);
    EXPECT_EQ(g_seen[k].n_out, 3);
    EXPECT_EQ(g_seen[k].inputs, (std::vector<double>{2.5, -4.0}));
  }
  EXPECT_TRUE(g_seen[1].arrays_zero);
  EXPECT_FALSE(g_seen[2].arrays_zero);  // the value call wrote them
  // Nothing is written back to the outputs.
  EXPECT_EQ(Value(v[2]), 0.0);
  // The callbacks wrote 1.0 into the output array, so a copy back to the atoms would show here as
  // 1.
  EXPECT_EQ(Value(v[3]), 0.0);
}

TEST_F(ExtEvalTest, ABlackBoxMayHaveNoInputsOrNoOutputs) {
  ASSERT_EQ(AddUserFunction("source", EXTFUNC_BLACKBOX, BoxInit, BoxValue, nullptr, 0, 0,
                            0, 1, nullptr),
            0);
  ASSERT_EQ(AddUserFunction("sink", EXTFUNC_BLACKBOX, BoxInit, BoxValue, nullptr, 0, 0, 2,
                            0, nullptr),
            0);
  std::vector<Instance *> v = Atoms({1, 2});
  // With zero input lists, the single list is already the output list: n_in is 0 and n_out is 2.
  Instance *source = BlackBox("source", {{v[0], v[1]}}, v[1]);
  Instance *sink = BlackBox("sink", {{v[0]}, {v[1]}}, nullptr);
  EXPECT_EQ(CallBlackBoxProc(source, Record(source)), 0);
  EXPECT_EQ(CallBlackBoxProc(sink, Record(sink)), 0);
  ASSERT_EQ(Order(), (Names{"init", "value", "init", "init", "value", "init"}));
  EXPECT_EQ(g_seen[1].n_in, 0);
  EXPECT_EQ(g_seen[1].n_out, 2);
  // Each function runs three callbacks, having no derivative, so the sink's value call is record 3
  // + 1 = 4.
  EXPECT_EQ(g_seen[4].n_in, 2);
  EXPECT_EQ(g_seen[4].n_out, 0);
  EXPECT_EQ(g_seen[4].inputs, (std::vector<double>{1, 2}));
}

// The first init sees first call and check arguments; the last one sees
// last call and check arguments; every call gets the node stamp.
TEST_F(ExtEvalTest, CallOrderAndTheFlagsOfTheTwoInits) {
  std::vector<Instance *> v = Atoms({1, 2, 3});
  struct Case {
    const char *fname;
    Names order;
  };
  const Case cases[] = {{"plain", {"init", "value", "init"}},
                        {"box", {"init", "value", "deriv", "init"}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fname);
    g_seen.clear();
    Instance *r = BlackBox(c.fname, {{v[0]}, {v[1]}, {v[2]}}, v[2]);
    // A value other than 0, the default in Seen, so a stamp that was never passed on would be
    // noticed.
    ExtCallSetNodeStamp(RelationBlackBoxCall(Record(r)), 41);
    EXPECT_EQ(CallBlackBoxProc(r, Record(r)), 0);
    ASSERT_EQ(Order(), c.order);
    const Seen &first = g_seen.front();
    const Seen &last = g_seen.back();
    EXPECT_EQ(first.flags, EXTCALL_FIRST_CALL | EXTCALL_CHECK_ARGS);
    EXPECT_EQ(last.flags, EXTCALL_LAST_CALL | EXTCALL_CHECK_ARGS);
    EXPECT_EQ(first.nodestamp, 41);
    EXPECT_EQ(last.nodestamp, 41);
    EXPECT_EQ(first.data, nullptr);
    // Visits the calls between the two inits. Writing the bound as k + 1 < size() avoids
    // subtracting from an unsigned size. These calls still carry the flags of the opening init.
    for (size_t k = 1; k + 1 < g_seen.size(); ++k) {
      EXPECT_EQ(g_seen[k].flags, EXTCALL_FIRST_CALL | EXTCALL_CHECK_ARGS);
    }
  }
}

// A failing callback ends the sequence at once: no last-call init, and the
// arrays are still freed (the leak checker sees them).
TEST_F(ExtEvalTest, ANonzeroCallbackStopsTheSequence) {
  std::vector<Instance *> v = Atoms({1, 2, 3});
  Instance *r = BlackBox("box", {{v[0]}, {v[1]}, {v[2]}}, v[2]);
  struct Case {
    const char *fails;
    int result;
    Names order;
  };
  const Case cases[] = {
      {"init", 3, {"init"}},
      {"value", -2, {"init", "value"}},
      {"deriv", 1, {"init", "value", "deriv"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fails);
    g_seen.clear();
    g_fail = c.fails;
    g_fail_result = c.result;
    // The callback's own result is not passed on: 3, -2 and 1 all come out as 1.
    EXPECT_EQ(CallBlackBoxProc(r, Record(r)), 1);
    EXPECT_EQ(Order(), c.order);
  }
  // The last init failing: every call was made, and the result is 1.
  g_seen.clear();
  g_fail = "init";
  // The opening init counts as call 1 and succeeds, so the failure falls on the closing one.
  g_fail_nth = 2;
  g_fail_result = 7;
  EXPECT_EQ(CallBlackBoxProc(r, Record(r)), 1);
  EXPECT_EQ(Order(), (Names{"init", "value", "deriv", "init"}));
}

TEST_F(ExtEvalTest, AMissingInitOrValueIsReportedAndNothingIsCalled) {
  std::vector<Instance *> v = Atoms({1, 2, 3});
  // Registration accepts a black box lacking either callback; it is the evaluation that insists on
  // both. The missing value callback is noticed before init runs, as no record appears.
  for (const char *fname : {"noinit", "novalue"}) {
    SCOPED_TRACE(fname);
    Instance *r = BlackBox(fname, {{v[0]}, {v[1]}, {v[2]}}, v[2]);
    ExpectRefused([&] { return CallBlackBoxProc(r, Record(r)); },
                  "External function not loaded\n");
  }
}

TEST_F(ExtEvalTest, ABlackBoxRecordNamingAnotherKindIsRefused) {
  std::vector<Instance *> v = Atoms({1, 2});
  Instance *r = BlackBox("glass", {{v[0]}, {v[1]}}, v[1]);
  ExpectRefused([&] { return CallBlackBoxProc(r, Record(r)); },
                "External function glass is not a black box\n");
  // This one goes through CallExternalProc, which picks the black-box path by the form of the
  // relation and not by the kind of the function.
  Instance *m = BlackBox("tlm_free_all_variables", {{v[0]}}, nullptr);
  ExpectRefused([&] { return CallExternalProc(m); },
                "External function tlm_free_all_variables is not a black box\n");
}

TEST_F(ExtEvalTest, InputsComeFromInputListsOfTheCountedLength) {
  std::vector<Instance *> v = Atoms({1.5, 2.5, 3.5});
  // The lists hold {1.5, 2.5} and {3.5}. No relation is involved: FillBlackBoxInputs is called
  // directly with its two counts.
  gl_list_t args = gl_create(3);
  for (const std::vector<Instance *> &l :
       std::vector<std::vector<Instance *>>{{v[0], v[1]}, {v[2]}}) {
    gl_list_t inner = gl_create(3);
    for (Instance *i : l) gl_append(inner, i);
    gl_append(args, inner);
  }
  struct Case {
    unsigned long n_inputs, lists;
    std::vector<double> expect;
  };
  const Case cases[] = {
      {3, 2, {1.5, 2.5, 3.5}}, {2, 1, {1.5, 2.5, 0}},
      {2, 2, {0, 0, 0}},  // three values for two inputs
      {3, 1, {0, 0, 0}},  // two values for three inputs
      {3, 3, {0, 0, 0}},  // a missing input list
      {0, 0, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.n_inputs) + " from " + std::to_string(c.lists));
    // Zeroed anew for each case, so an element left untouched shows as 0. When the counted values
    // and n_inputs disagree nothing at all is written, not even the values that would fit.
    std::vector<double> in(3, 0.0);
    FillBlackBoxInputs(args, in.data(), c.n_inputs, c.lists);
    EXPECT_EQ(in, c.expect);
  }
  DestroyExtArgList(args);
}

TEST_F(ExtEvalTest, AGlassBoxCallsResidualThenGradientAndAddsTheirResults) {
  std::vector<Instance *> v = Atoms({0.5, 1.5, 2.5});
  Instance *r = GlassBox("glass", 1, v);
  g_fail = "gradient";
  g_fail_result = 3;
  // The sum is 0 from the residual plus 3 from the gradient.
  EXPECT_EQ(CallGlassBoxProc(r, Record(r)), 3);
  ASSERT_EQ(Order(), (Names{"residual", "gradient"}));
  const Seen &res = g_seen[0];
  EXPECT_EQ(res.mode, 0);
  EXPECT_EQ(res.m, 0);
  EXPECT_EQ(res.n, 3);
  EXPECT_TRUE(res.u_null);
  EXPECT_TRUE(res.arrays_zero);
  EXPECT_EQ(res.inputs, (std::vector<double>{0.5, 1.5, 2.5}));
  EXPECT_EQ(g_seen[1].inputs, res.inputs);
  EXPECT_FALSE(g_seen[1].arrays_zero);  // the residual wrote f and g
  // Only the residual fails: the sum is its result.
  g_seen.clear();
  Instance *both = GlassBox("glass", 0, {v[0]});
  g_fail = "residual";
  g_fail_result = 4;
  // 4 from the residual plus 0 from the gradient. Unlike a black box, a failing residual does not
  // keep the gradient from being called.
  EXPECT_EQ(CallExternalProc(both), 4);
  EXPECT_EQ(Order(), (Names{"residual", "gradient"}));
}

TEST_F(ExtEvalTest, AGlassBoxWithoutVariablesGivesZeroWithoutACall) {
  Instance *r = GlassBox("glass", 0, {});
  // Starts at 1 because the expected result is 0. ExpectRefused does not fit here, as it demands a
  // result of 1.
  int result = 1;
  EXPECT_EQ(Errors([&] { result = CallGlassBoxProc(r, Record(r)); }),
            "Incidence list is empty -- nothing to evaluate\n");
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(ExtEvalTest, AGlassBoxIndexOutsideTheTablesIsRefusedBeforeAnyCall) {
  std::vector<Instance *> v = Atoms({1});
  struct Case {
    const char *fname;
    int index;
    const char *message;
  };
  const Case cases[] = {
      {"glass", 2, "Index 2 is outside the 2 functions of glass box glass\n"},
      {"glass", 1000, "Index 1000 is outside the 2 functions of glass box glass\n"},
      {"glass", -1, "Index -1 is outside the 2 functions of glass box glass\n"},
      {"box", 0, "External function box is not a glass box\n"},
      {"tlm_free_all_variables", 0,
       "External function tlm_free_all_variables is not a glass box\n"},
      {"no such function", 0, "External function not loaded\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.fname) + " " + std::to_string(c.index));
    // Index 2 is the first one past the tables and -1 lies before them. For "box" the index 0
    // plays no part, as the kind is refused, and the unknown name leaves a null function in the
    // record.
    Instance *r = GlassBox(c.fname, c.index, v);
    ExpectRefused([&] { return CallExternalProc(r); }, c.message);
  }
}

TEST_F(ExtEvalTest, AGlassBoxTableWithAHoleIsRefusedAtThatIndex) {
  // Static because the registry keeps the pointer to the table and does not copy it, so the table
  // must outlive the test body.
  static const ExtGlassBoxFunc holes[] = {Residual, nullptr};
  ASSERT_EQ(AddUserFunction("holed", EXTFUNC_GLASSBOX, nullptr, kResiduals, holes, 2, 0,
                            1, 0, nullptr),
            0);
  std::vector<Instance *> v = Atoms({1});
  // The residual at index 1 exists and only the gradient is absent. Even so the residual is not
  // called: both entries are checked first.
  Instance *r = GlassBox("holed", 1, v);
  ExpectRefused([&] { return CallGlassBoxProc(r, Record(r)); },
                "Glass box holed has no function at index 1\n");
}

TEST_F(ExtEvalTest, TheDispatchReportsWhatItCannotEvaluate) {
  std::vector<Instance *> v = Atoms({1, 2});
  // An instance that never gets a relation record. It stays out of made_, since Release would read
  // through the null record.
  Instance *bare = CreateRelationInstance(rel_type_, e_blackbox);
  Instance *token = RelInst();
  Give(token, e_equal, {reltest::V(1)}, {reltest::V(2)}, v);
  struct Case {
    Instance *inst;
    const char *message;
  };
  const Case cases[] = {
      {nullptr, "Instance does not exist for callprocs\n"},
      {v[0], "Instance is not a relation\n"},
      {bare, "Relation structure is NULL\n"},
      {token, "Invalid relation type in CallExternalProc\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    ExpectRefused([&] { return CallExternalProc(c.inst); }, c.message);
  }
  DestroyInstance(bare, nullptr);
  // Both external forms are evaluated through it.
  Instance *box = BlackBox("plain", {{v[0]}, {v[1]}, {v[1]}}, v[1]);
  EXPECT_EQ(CallExternalProc(box), 0);
  Instance *glass = GlassBox("glass", 0, v);
  EXPECT_EQ(CallExternalProc(glass), 0);
  // The refusals above recorded nothing, so the list holds just the two evaluations, one after the
  // other.
  EXPECT_EQ(Order(), (Names{"init", "value", "init", "residual", "gradient"}));
}

}  // namespace
