// SWITCH, assignment and EXTERNAL statements of METHODS on simulations of
// parsed types: matching and the case errors, the assignment table by
// instance kind, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/dimen.h"
#include "compiler/evalstate.h"
#include "compiler/extfunc_call.h"
#include "compiler/extfunc_registry.h"
#include "compiler/instance_value.h"
#include "compiler/module.h"
#include "compiler/statlist.h"
#include "interp_helpers.h"

namespace {

using interp_test::InterpTest;
using interp_test::Ran;
using interp_test::Sym;
using interp_test::Type;

const char *const kModels = R"(
MODEL sw;
    k IS_A count;
    j IS_A integer;
    on IS_A flag;
    tag IS_A label;
    hits IS_A count;
    x IS_A length;
    w IS_A anything;
    f IS_A fraction;
    c IS_A ic;
    s IS_A set OF integer_constant;
    xs[1..3] IS_A length;
    ws[1..3] IS_A anything;
    d IS_A length;
METHODS
METHOD both;
    hits := 0;
    SWITCH (k)
    CASE 2:
        hits := hits + 1;
    CASE 2:
        hits := hits + 10;
    OTHERWISE:
        hits := 100;
    END SWITCH;
END both;
METHOD first_returns;
    hits := 0;
    SWITCH (k)
    CASE 2:
        hits := 1;
        RETURN;
    CASE 2:
        hits := 10;
    END SWITCH;
    hits := 5;
END first_returns;
METHOD otherwise_only;
    hits := 0;
    SWITCH (k, on)
    CASE 9, TRUE:
        hits := 1;
    OTHERWISE:
        hits := 2;
    END SWITCH;
END otherwise_only;
METHOD any_and_index;
    hits := 0;
    FOR i IN [1..3] DO
        SWITCH (on, k)
        CASE ANY, i:
            hits := hits + i;
        END SWITCH;
    END FOR;
END any_and_index;
METHOD nothing_matches;
    SWITCH (k)
    CASE 9:
        hits := 1;
    END SWITCH;
END nothing_matches;
METHOD bad_otherwise;
    SWITCH (zz)
    OTHERWISE:
        hits := 1;
    END SWITCH;
    hits := 3;
END bad_otherwise;
METHOD not_integer;
    SWITCH (tag)
    CASE 'a':
        hits := 1;
    CASE 3:
        hits := 2;
    END SWITCH;
END not_integer;
METHOD undefined_name;
    SWITCH (xs[j])
    CASE 1:
        hits := 1;
    END SWITCH;
END undefined_name;
METHOD len_int;
    x := 3;
END len_int;
METHOD wild_int;
    w := 3;
    f := 2;
END wild_int;
METHOD to_constant;
    c := 2;
END to_constant;
METHOD to_set;
    s := [1, 2];
END to_set;
METHOD to_array;
    xs := 1 {meter};
END to_array;
METHOD several;
    ws[1..3] := 2 {meter};
END several;
METHOD kinds;
    on := 3;
    k := 2.5;
    tag := 1;
    on := FALSE;
    k := 4;
    tag := 'z';
END kinds;
METHOD unselected;
    d := 1 {meter};
END unselected;
METHOD rhs_error;
    x := zz * 1 {meter};
END rhs_error;
METHOD external;
    EXTERNAL nowhere(SELF, xs);
    hits := 8;
END external;
METHOD ext_args;
    EXTERNAL recorder(SELF, xs[3, 1], k);
END ext_args;
METHOD ext_bad_arg;
    EXTERNAL recorder(zz, xs[j], k, SELF.nothing);
    hits := 8;
END ext_bad_arg;
METHOD ext_fail;
    EXTERNAL failing(SELF);
    hits := 9;
END ext_fail;
METHOD ext_bbox;
    EXTERNAL some_bbox(SELF);
END ext_bbox;
METHOD ext_interrupt;
    EXTERNAL interrupter(SELF);
    hits := 7;
END ext_interrupt;
METHOD ext_nested;
    EXTERNAL nested_run(SELF);
    hits := hits + 1;
    RUN inc;
END ext_nested;
METHOD big_index;
    FOR i IN s DO
        hits := hits + 1;
    END FOR;
END big_index;
METHOD inc;
    hits := hits + 10;
END inc;
END sw;
)";

// One run of a METHOD of sw and what it must give. A result of -1 means the run was not cut short,
// which with flags 0 includes runs that reported errors.
struct Row {
  const char *method;
  int flags;
  int32_t result;
  int hits;  // -1: not checked
  const char *out;
};

class Statements : public InterpTest {
 public:
  void SetUp() override {
    InterpTest::SetUp();
    Load(kModels);
  }
  // sw with k = 2, on TRUE, tag 'none', xs and ws over {1, 2, 3}.
  Instance *Sw() {
    Instance *m = Simulate("sw");
    SetIntegerAtomValue(Child(m, "k"), 2, 0);
    SetBooleanAtomValue(Child(m, "on"), 1, 0);
    return m;
  }
  // Runs each row's METHOD on a new sw with hits 0.
  template <size_t n>
  void RunRows(const Row (&rows)[n]) {
    for (const Row &r : rows) {
      SCOPED_TRACE(std::string(r.method) + " flags " + std::to_string(r.flags));
      // A new instance for every row keeps the assignments of one METHOD, such as those to k in
      // kinds, from changing what the next row matches.
      Instance *m = Sw();
      SetIntegerAtomValue(Child(m, "hits"), 0, 0);
      Ran ran = Run(m, r.method, r.flags);
      EXPECT_EQ(ran.result, r.result);
      if (r.hits >= 0) {
        EXPECT_EQ(Hits(m), r.hits);
      }
      EXPECT_EQ(ran.out, Located(r.out));
    }
  }
  static int Hits(Instance *m) { return GetIntegerAtomValue(Child(m, "hits")); }
  // This hides the inherited function of the same name, so the call inside has to be qualified.
  // The models come from one string, hence the module of sw serves for every report.
  static std::string Located(const std::string &text) {
    return InterpTest::Located(Type("sw"), text);
  }
};

// All matching arms run, not just the first, and OTHERWISE is for the case where none matched. An
// argument that cannot be resolved is an error even when OTHERWISE is the sole arm.
TEST_F(Statements, SwitchTable) {
  // With k = 2 both arms of both run: 1 + 10 = 11. In first_returns the RETURN ends the whole
  // METHOD, so hits is 1, not 10 or 5. In otherwise_only 2 differs from 9, so TRUE alone does not
  // match. any_and_index matches just at i = 2 and warns for 1 and 3. In not_integer the first arm
  // compares symbols and merely fails to match; the integer 3 in arm 2 is the error.
  const Row rows[] = {
      {"both", 0, -1, 11, ""},
      {"first_returns", 0, -1, 1, ""},
      {"otherwise_only", 0, -1, 2, ""},
      {"any_and_index", 0, -1, 2,
       "Tlm-Warning:  Line 54: @\n  No case matched in SWITCH statement\n\n"
       "  SWITCH on, k\n  CASE ANY, i :\n      hits := hits i +;\n  END;\n i = 1,\n"
       "Tlm-Warning:  Line 54: @\n  No case matched in SWITCH statement\n\n"
       "  SWITCH on, k\n  CASE ANY, i :\n      hits := hits i +;\n  END;\n i = 3,\n"},
      {"nothing_matches", 0, -1, 0,
       "Tlm-Warning:  Line 61: @\n  No case matched in SWITCH statement\n\n"
       "  SWITCH k\n  CASE 9 :\n      hits := 1;\n  END;\n"},
      {"bad_otherwise", 0, -1, 3,
       "NULL (as yet unmade) instance for SWITCH argument 1  @:67\n"
       "  SWITCH zz\n  OTHERWISE :\n      hits := 1;\n  END;\n"},
      {"bad_otherwise", PROC_FLAG_STOP, PROC_NAME_NOT_MADE, 0,
       "NULL (as yet unmade) instance for SWITCH argument 1  @:67\n"
       "  SWITCH zz\n  OTHERWISE :\n      hits := 1;\n  END;\n"},
      {"not_integer", PROC_FLAG_STOP, PROC_CASE_INTEGER, 0,
       "Noninteger instance for argument 1 in arm 2. @:76\n"
       "  SWITCH tag\n  CASE 'a' :\n      hits := 1;\n  CASE 3 :\n      hits := 2;\n"
       "  END;\n"},
      {"undefined_name", PROC_FLAG_STOP, PROC_NAME_UNDEFINED, 0,
       "Undefined name for SWITCH argument 1  @:82\n"
       "  SWITCH xs[j]\n  CASE 1 :\n      hits := 1;\n  END;\n"},
  };
  RunRows(rows);
}

TEST_F(Statements, AssignmentTable) {
  // A plain 3 is refused for a length but accepted by a wild or a dimensionless atom. kinds runs
  // with flags 0, so its three wrong assignments are reported in turn and the three valid ones
  // after them still run. Units are not printed in the reports: "1 {meter}" appears as 1. An
  // EXTERNAL that is not loaded follows the same flag rule, giving hits = 8 without the stop flag
  // and 0 with it.
  const Row rows[] = {
      {"len_int", PROC_FLAG_STOP, PROC_ASGN_DIMENSION, -1,
       "Dimensionally inconsistent assignment @:85\n  x := 3;\n"},
      {"wild_int", PROC_FLAG_STOP, -1, -1, ""},
      {"to_constant", PROC_FLAG_STOP, PROC_ASGN_CONSTANT, -1,
       "Assignment to a set or constant instance @:92\n  c := 2;\n"},
      {"to_set", PROC_FLAG_STOP, PROC_ASGN_CONSTANT, -1,
       "Assignment to a set or constant instance @:95\n  s := [1, 2];\n"},
      {"to_array", PROC_FLAG_STOP, PROC_ASGN_COMPOUND, -1,
       "Assignment to a non-atomic instance @:98\n  xs := 1;\n"},
      {"kinds", 0, -1, -1,
       "Right hand side of assignment is not a boolean @:104\n  on := 3;\n"
       "Right hand side of assignment is not an integer @:105\n  k := 2.5;\n"
       "Right hand side of assignment is not a symbol @:106\n  tag := 1;\n"},
      {"rhs_error", PROC_FLAG_STOP, PROC_ASGN_RHS_ERROR, -1,
       "Error evaluating assignment right hand side @:115\n  x := zz 1 *;\n"},
      {"external", 0, -1, 8,
       "External function has not been loaded @:118\n   EXTERNAL nowhere(SELF, xs)\n"},
      {"external", PROC_FLAG_STOP, PROC_UNEXPECTED_OK, 0,
       "External function has not been loaded @:118\n   EXTERNAL nowhere(SELF, xs)\n"},
  };
  RunRows(rows);
}

TEST_F(Statements, AssignedValuesAndDimensions) {
  Instance *m = Sw();
  // The integer 3 into a wild atom is 3.0 and makes it dimensionless; into a
  // dimensionless one it is 3.0 as well.
  ASSERT_EQ(Run(m, "wild_int", PROC_FLAG_STOP).result, -1);
  EXPECT_DOUBLE_EQ(RealAtomValue(Child(m, "w")), 3.0);
  EXPECT_EQ(RealAtomDims(Child(m, "w")), Dimensionless());
  EXPECT_DOUBLE_EQ(RealAtomValue(Child(m, "f")), 2.0);
  // The assignments after the refusals of "kinds" ran.
  (void)Run(m, "kinds", 0);
  EXPECT_EQ(GetBooleanAtomValue(Child(m, "on")), 0);
  EXPECT_EQ(GetIntegerAtomValue(Child(m, "k")), 4);
  EXPECT_EQ(GetSymbolAtomValue(Child(m, "tag")), Sym("z"));
}

TEST_F(Statements, SeveralAtomsStopAtTheFirstRefusal) {
  Instance *m = Sw();
  Instance *ws = Child(m, "ws");
  // Element 2 is a mass now: element 1 takes the length, 2 refuses, 3 is
  // not reached.
  const Dimensions *length = RealAtomDims(Child(m, "x"));
  // The elements of ws are wild until given dimensions, so a single statement can meet both a wild
  // atom that takes on the dimensions of the value and one whose dimensions conflict with it.
  SetRealAtomDims(InstanceChild(ws, 2), RealAtomDims(Keep(Make("mass"))));
  Ran ran = Run(m, "several", PROC_FLAG_STOP);
  EXPECT_EQ(ran.result, PROC_ASGN_DIMENSION);
  EXPECT_EQ(ran.out,
            Located("Dimensionally inconsistent assignment @:101\n  ws[1..3] := 2;\n"));
  // The assignment is not undone as a whole: element 1 keeps its value and its new dimensions
  // after element 2 has refused. Element 3 is still wild and unassigned, which shows that the run
  // stopped at 2.
  EXPECT_DOUBLE_EQ(RealAtomValue(InstanceChild(ws, 1)), 2.0);
  EXPECT_EQ(RealAtomDims(InstanceChild(ws, 1)), length);
  EXPECT_EQ(AtomAssigned(InstanceChild(ws, 2)), 0);
  EXPECT_EQ(AtomAssigned(InstanceChild(ws, 3)), 0);
  EXPECT_TRUE(IsWild(RealAtomDims(InstanceChild(ws, 3))));
}

TEST_F(Statements, AnUnselectedPartOnlyWarns) {
  Instance *m = Sw();
  // d stands in for an unselected part: its atom gives way to the dummy.
  unsigned long pos = Slot(m, "d");
  Instance *atom = InstanceChild(m, pos);
  // The slot is emptied before the atom is destroyed, so the model does not keep a pointer to a
  // destroyed instance, and the dummy is then linked into the free slot.
  StoreChildPtr(m, pos, nullptr);
  DestroyInstance(atom, m);
  Link(m, "d", CreateDummyInstance(FinddummyType()));
  // Even with the stop flag the result is -1: the ignored assignment is a warning and does not
  // count as a failure.
  Ran ran = Run(m, "unselected", PROC_FLAG_STOP);
  EXPECT_EQ(ran.result, -1);
  EXPECT_EQ(ran.out,
            Located("Tlm-Warning:  Line 112: @\n"
                    "  Assignment to an unSELECTed_part ignored.SELECT should be "
                    "shadowed by SWITCH in METHODS\n"
                    "  d := 1;\n"));
}

// What the recording procedure was given.
std::vector<std::vector<Instance *>> g_recorded;
// These globals outlive a single test, so a test that checks the call count sets it to 0 first.
Instance *g_recorded_self = nullptr;
int g_record_calls = 0;

// arglist is a list of lists: one entry for each written argument, holding the instances which
// that argument names. Positions in both count from 1. Only the most recent call is kept, because
// g_recorded is cleared on entry, while g_record_calls counts them all.
int Recorder(ExtCallContext *context, Instance *self, gl_list_t arglist) {
  EXPECT_EQ(context->status, 5);
  g_record_calls++;
  g_recorded_self = self;
  g_recorded.clear();
  for (unsigned long k = 1; k <= gl_length(arglist); k++) {
    gl_list_t inner = static_cast<gl_list_t>(gl_fetch(arglist, k));
    std::vector<Instance *> v;
    for (unsigned long j = 1; j <= gl_length(inner); j++)
      v.push_back(static_cast<Instance *>(gl_fetch(inner, j)));
    g_recorded.push_back(v);
  }
  return 0;
}
// A nonzero return is how an external METHOD signals failure; the interpreter then reports an
// error in evaluating the function.
int Failing(ExtCallContext *, Instance *, gl_list_t) { return 3; }
int Interrupter(ExtCallContext *, Instance *, gl_list_t) {
  // The flag is raised while the EXTERNAL statement is still running, and the function itself
  // reports success, so the end of the run can come from the interrupt alone.
  SetProcUserInterrupt(1);
  return 0;
}
// Runs the METHOD "inc" of self from inside a running METHOD, and tries to
// change the nesting limit before and after (refused both times: the outer
// run is still going).
std::string g_nested_out;
int NestedRun(ExtCallContext *, Instance *self, gl_list_t) {
  const Name *inc = name_test::GridTest::N("inc");
  g_nested_out = tlm_test::Capture([&](FILE *f) {
    // The refusals of SetProcStackLimit go to the error stream and not to a file passed in.
    // Sending both streams to f collects them in g_nested_out together with anything the inner run
    // writes.
    tlm_test::WithStreams(f, f, [&] {
      SetProcStackLimit(30);
      EXPECT_EQ(RunProc(self, inc, "inner", f, PROC_FLAG_STOP), -1);
      SetProcStackLimit(30);
    });
  });
  return 0;
}
// It is registered as a black box and not as a METHOD, so an EXTERNAL statement that names it
// finds the function but nothing it can run.
int BoxValue(ExtCallContext *, long, long, double *, double *, double *) { return 0; }

class Externals : public Statements {
 public:
  void SetUp() override {
    // The models are loaded before the early return below, so a test that finds the functions
    // already registered still has its types.
    Statements::SetUp();
    // The registry lives as long as the compiler: the first test registers.
    if (LookupExtFunc("recorder") != nullptr) return;
    ASSERT_EQ(AddUserFunction("recorder", EXTFUNC_METHOD, nullptr, ExtMethodRun(Recorder),
                              nullptr, 0, 0, 0, 0, nullptr),
              0);
    ASSERT_EQ(AddUserFunction("failing", EXTFUNC_METHOD, nullptr, ExtMethodRun(Failing),
                              nullptr, 0, 0, 0, 0, nullptr),
              0);
    ASSERT_EQ(AddUserFunction("interrupter", EXTFUNC_METHOD, nullptr,
                              ExtMethodRun(Interrupter), nullptr, 0, 0, 0, 0, nullptr),
              0);
    ASSERT_EQ(AddUserFunction("nested_run", EXTFUNC_METHOD, nullptr,
                              ExtMethodRun(NestedRun), nullptr, 0, 0, 0, 0, nullptr),
              0);
    ASSERT_EQ(AddUserFunction("some_bbox", EXTFUNC_BLACKBOX, nullptr,
                              ExtBBoxFunc(BoxValue), nullptr, 0, 0, 1, 1, nullptr),
              0);
  }
};

TEST_F(Externals, ArgumentsInWrittenOrderWithSelf) {
  Instance *m = Sw();
  Instance *xs = Child(m, "xs");
  g_record_calls = 0;
  // xs[3, 1] has to arrive as element 3 followed by element 1, in the order written and not
  // sorted. SELF reaches the function twice: as the separate self parameter and as the one
  // instance of the first argument.
  Ran ran = Run(m, "ext_args", PROC_FLAG_STOP);
  EXPECT_EQ(ran.result, -1);
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(g_record_calls, 1);
  EXPECT_EQ(g_recorded_self, m);
  // The test ends here if the count is wrong, since the lines below index the three entries.
  ASSERT_EQ(g_recorded.size(), 3u);
  EXPECT_EQ(g_recorded[0], std::vector<Instance *>{m});
  EXPECT_EQ(g_recorded[1],
            (std::vector<Instance *>{InstanceChild(xs, 3), InstanceChild(xs, 1)}));
  EXPECT_EQ(g_recorded[2], std::vector<Instance *>{Child(m, "k")});
  // The evaluator's setting for ordered subscripts must be off again after the call, or it would
  // carry over into later evaluations.
  EXPECT_EQ(g_ordered_subscripts, 0);
}

TEST_F(Externals, Refusals) {
  // ext_bad_arg reports every bad argument in one run, numbers 1, 2 and 4; k, the third, is fine.
  // The failing rows show the usual effect of the flags, but ext_interrupt ends with
  // PROC_USER_INTERRUPT and hits = 0 even with flags 0: an interrupt does not depend on the stop
  // flag.
  const Row rows[] = {
      {"ext_bad_arg", 0, -1, 8,
       "Incorrect arguments to old-style external function. @:125\n"
       "   EXTERNAL recorder(zz, xs[j], k, SELF.nothing)\n"
       "Tlm-Error:    Line 125: @\n"
       "  EXTERNAL recorder: NULL (as yet unmade) instance for argument 1\n"
       "   EXTERNAL recorder(zz, xs[j], k, SELF.nothing)\n"
       "Tlm-Error:    Line 125: @\n"
       "  EXTERNAL recorder: Undefined name for argument 2\n"
       "   EXTERNAL recorder(zz, xs[j], k, SELF.nothing)\n"
       "Tlm-Error:    Line 125: @\n"
       "  EXTERNAL recorder: NULL (as yet unmade) instance for argument 4\n"
       "   EXTERNAL recorder(zz, xs[j], k, SELF.nothing)\n"},
      {"ext_fail", 0, -1, 9,
       "Error in evaluating external function. @:129\n   EXTERNAL failing(SELF)\n"},
      {"ext_fail", PROC_FLAG_STOP, PROC_UNEXPECTED_OK, 0,
       "Error in evaluating external function. @:129\n   EXTERNAL failing(SELF)\n"},
      {"ext_bbox", PROC_FLAG_STOP, PROC_UNEXPECTED_OK, 0,
       "Nonexistent Evaluation for old-style external function @:133\n"
       "   EXTERNAL some_bbox(SELF)\n"},
      {"ext_interrupt", 0, PROC_USER_INTERRUPT, 0,
       "USER interrupted METHOD execution @:136\n   EXTERNAL interrupter(SELF)\n"},
  };
  g_record_calls = 0;
  RunRows(rows);
  // recorder is named in ext_bad_arg but must not be called when any of its arguments failed.
  EXPECT_EQ(g_record_calls, 0);
}

TEST_F(Externals, ANestedRunKeepsTheOuterDepth) {
  Instance *m = Sw();
  SetIntegerAtomValue(Child(m, "hits"), 0, 0);
  Ran ran = Run(m, "ext_nested", PROC_FLAG_STOP);
  EXPECT_EQ(ran.result, -1);
  EXPECT_EQ(ran.out, "");
  // The nested run of inc adds 10, the statement after EXTERNAL adds 1 and the RUN of inc in the
  // outer METHOD adds 10 again: 10 + 1 + 10 = 21.
  EXPECT_EQ(Hits(m), 21);
  // The second message is the telling one. It comes after the inner run has ended and shows that
  // the outer run still counts as going on; if the inner run had cleared the depth, the limit
  // would have changed to 30.
  EXPECT_EQ(g_nested_out,
            "SetProcStackLimit called during evaluation. Ignored.\n"
            "SetProcStackLimit called during evaluation. Ignored.\n");
  EXPECT_EQ(GetProcStackLimit(), 20u);
}

TEST_F(Statements, AForIndexBeyond32BitsIsRefused) {
  Instance *m = Sw();
  // The set is filled directly because a METHOD may not assign to a set, as to_set shows.
  // 3000000000 is above 2147483647, the largest signed 32-bit integer.
  AssignSetAtomList(Child(m, "s"), IntSet({1, 3000000000L}));
  SetIntegerAtomValue(Child(m, "hits"), 0, 0);
  Ran ran = Run(m, "big_index", PROC_FLAG_STOP);
  EXPECT_EQ(ran.result, PROC_FOR_SET_ERROR);
  // The index is checked as the loop reaches it and not for the whole set beforehand, so the pass
  // for 1 is complete when 3000000000 is refused. The report therefore still shows "i = 1".
  EXPECT_EQ(Hits(m), 1);  // the element 1 ran
  EXPECT_EQ(ran.out,
            Located("Error evaluating FOR/DO index set @:147\n"
                    "  FOR i IN s INCREASING DO\n      hits := hits 1 +;\n  END;\n"
                    " i = 1,\n"));
}

}  // namespace
