// The METHOD interpreter on simulations of parsed types: nesting and its
// limit, RETURN, FOR, WHILE, IF, RUN over arrays and type-qualified RUN,
// the interrupt flag and the backtrace lines.
#include <gtest/gtest.h>

#include <string>

#include "compiler/instance_value.h"
#include "compiler/module.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "interp_helpers.h"
#include "statement_helpers.h"

namespace {

using interp_test::InterpTest;
using interp_test::Ran;
using interp_test::Sym;
using interp_test::Type;

const char *const kModels = R"(
MODEL rec;
    n IS_A count;
    x IS_A length;
METHODS
METHOD self_call;
    n := n + 1;
    RUN self_call;
END self_call;
METHOD early;
    n := 1;
    RETURN;
    n := 2;
END early;
METHOD loops;
    n := 0;
    FOR i IN [1..5] DO
        n := n + i;
        IF (i = 3) THEN
            BREAK;
        END IF;
    END FOR;
END loops;
METHOD empty_for;
    n := 7;
    FOR i IN [] DO
        n := 0;
    END FOR;
END empty_for;
METHOD twice;
    FOR i IN [1..2] DO
        FOR i IN [1..2] DO
            n := 9;
        END FOR;
    END FOR;
END twice;
METHOD down;
    n := 0;
    FOR i IN [1..3] DECREASING DO
        n := n * 10 + i;
    END FOR;
END down;
METHOD huge;
    FOR i IN [1..2000000000] DO
        n := i;
    END FOR;
    n := 5;
END huge;
METHOD forever;
    WHILE TRUE DO
        n := n + 1;
    END WHILE;
END forever;
METHOD counted;
    n := 0;
    WHILE (n < 4) DO
        n := n + 1;
    END WHILE;
END counted;
METHOD int_while;
    WHILE n DO
        n := n + 1;
    END WHILE;
END int_while;
METHOD int_if;
    IF n THEN
        n := 1;
    END IF;
    n := 3;
END int_if;
METHOD branches;
    IF (n > 2) THEN
        x := 1 {meter};
    ELSE
        x := 2 {meter};
    END IF;
END branches;
METHOD stop_here;
    STOP {enough};
    n := 4;
END stop_here;
METHOD bad_rhs;
    x := 'word';
    n := 6;
END bad_rhs;
METHOD nested_call;
    n := n + 1;
    FOR i IN [1..1] DO
        WHILE (n > 0) DO
            IF (n > 0) THEN
                RUN nested_call;
            END IF;
            BREAK;
        END WHILE;
    END FOR;
END nested_call;
END rec;
)";

class Interp : public InterpTest {
 public:
  // The base fixture is set up before Load. The test framework calls this before each test, so the
  // models are loaded anew for every one.
  void SetUp() override {
    InterpTest::SetUp();
    Load(kModels);
  }
  Instance *Rec() { return Simulate("rec"); }
  static int N_of(Instance *i) { return GetIntegerAtomValue(Child(i, "n")); }
};

// The limit is 20 here. Every level adds 1 to n before it calls the next, and the refused call at
// depth 21 runs none of its statements, so n ends at 20 and counts the levels that ran.
TEST_F(Interp, SelfRecursionStopsAtTheNestingLimit) {
  Instance *r = Rec();
  const std::string overflow =
      "Initialization stack overflow (possible recursion) in call to\n"
      " METHOD self_call (depth 21) in instance tst\n"
      "METHOD call too deeply nested in statement @:8\n"
      "  RUN self_call;\n";
  SetIntegerAtomValue(Child(r, "n"), 0, 0);
  // Without the stop flag a failed RUN is reported and the caller goes on with its next statement.
  // RUN is the last statement of self_call, so the 20 levels end normally, the report appears once
  // and the result is -1, the value of a run that was not cut short.
  Ran plain = Run(r, "self_call", 0);
  EXPECT_EQ(plain.result, -1);
  EXPECT_EQ(N_of(r), 20);  // levels 1 to 20 ran, the 21st did not
  EXPECT_EQ(plain.out, Located(r, overflow));

  // With the stop flag the failure returns through every level, each
  // writing its call line.
  SetIntegerAtomValue(Child(r, "n"), 0, 0);
  // The first run left n at 20, hence the reset above. The call lines come out here although the
  // backtrace flag is not passed, unlike an ordinary statement error under the stop flag alone,
  // which writes its report and nothing more.
  Ran stopped = Run(r, "self_call", PROC_FLAG_STOP);
  EXPECT_EQ(stopped.result, PROC_STACK_EXCEEDED);
  EXPECT_EQ(N_of(r), 20);
  std::string calls;
  // The innermost level writes its line first, so the expected text is built from depth 20 down to
  // 1. Each line says 8 because every level was at the same RUN statement.
  for (int depth = 20; depth >= 1; depth--) {
    calls += "  In call to METHOD self_call (depth " + std::to_string(depth) +
             ") in instance tst\n    Line 8, File: @.\n";
  }
  EXPECT_EQ(stopped.out, Located(r, overflow + calls));
}

// Refused values leave the limit as it was and write one message each to the error stream. The
// four calls cover a value just past the maximum (2000 + 1 = 2001), one far past it, zero and a
// small positive number.
TEST_F(Interp, StackLimitRefusals) {
  EXPECT_EQ(GetProcStackLimit(), 20u);
  tlm_test::Output out = tlm_test::CaptureStreams([] {
    SetProcStackLimit(2);
    SetProcStackLimit(0);
    SetProcStackLimit(kProcStackLimitMax + 1);
    SetProcStackLimit(1000000);
  });
  EXPECT_EQ(out.err,
            "SetProcStackLimit called with limit too small (2). Ignored.\n"
            "SetProcStackLimit called with limit too small (0). Ignored.\n"
            "SetProcStackLimit called with limit too large (2001, at most 2000). "
            "Ignored.\n"
            "SetProcStackLimit called with limit too large (1000000, at most 2000). "
            "Ignored.\n");
  EXPECT_EQ(GetProcStackLimit(), 20u);
  // A smaller limit nests less deep.
  Instance *r = Rec();
  // With a limit of 5, levels 1 to 5 each add 1 to n and the sixth call is refused, so n ends at
  // 5.
  SetProcStackLimit(5);
  SetIntegerAtomValue(Child(r, "n"), 0, 0);
  EXPECT_EQ(Run(r, "self_call", PROC_FLAG_STOP).result, PROC_STACK_EXCEEDED);
  EXPECT_EQ(N_of(r), 5);
  // The limit is shared by the whole process and is not part of the instance. Other tests count on
  // 20, for instance in the "depth 21" text, so a test that changes it has to put it back.
  SetProcStackLimit(20);
}

// Under the largest limit a self-recursive METHOD, its RUN inside a FOR, a
// WHILE and an IF, nests that deep and stops with the overflow report: the
// C stack holds it in every build.
TEST_F(Interp, SelfRecursionUnderTheLargestLimitStopsCleanly) {
  Instance *r = Rec();
  SetProcStackLimit(kProcStackLimitMax);
  // The test ends here if the largest value was not accepted, since the counts below would then
  // describe a different limit.
  ASSERT_EQ(GetProcStackLimit(), kProcStackLimitMax);
  SetIntegerAtomValue(Child(r, "n"), 0, 0);
  // The BREAK after the IF in nested_call matters when the flags are 0: the failed RUN lets every
  // caller continue, and without BREAK the WHILE, whose condition n > 0 stays true, would call
  // again at each level on the way back.
  Ran ran = Run(r, "nested_call", 0);
  SetProcStackLimit(20);
  EXPECT_EQ(ran.result, -1);
  // n reaches 2000 only if the FOR of every level was accepted. All of them use the index i while
  // the FOR of the caller is still running, so an index clashes inside one METHOD, as in twice,
  // but not across a RUN.
  EXPECT_EQ(N_of(r), static_cast<int>(kProcStackLimitMax));
  // Just the overflow lines are searched for, and a failure prints no more than the first 2000
  // characters of the output.
  EXPECT_NE(ran.out.find("Initialization stack overflow (possible recursion) in call to\n"
                         " METHOD nested_call (depth 2001) in instance tst\n"),
            std::string::npos)
      << ran.out.substr(0, 2000);
}

// A row gives a METHOD of rec, the flags to run it with and what must hold afterwards. n starts at
// 0, so an n of 0 in a row with an error means that no assignment to n took effect.
struct FlowCase {
  const char *method;
  int flags;
  int32_t result;
  int n;            // the value of n afterwards
  const char *out;  // the report ("@" the module name)
};

// Several METHODS appear twice, with flags 0 and with the stop flag. With 0 an error is reported,
// the statements after it run and the result is -1; with the stop flag the run ends at the first
// error and returns its code. RETURN in early is no error, so both of its rows give -1.
TEST_F(Interp, ControlFlowTable) {
  // loops adds 1 + 2 + 3 and breaks at i = 3, giving 6. down visits 3, 2, 1 and builds 3, 32, 321.
  // forever has made 100001 passes when it is judged infinite. In twice the outer FOR survives the
  // refusal of the inner one, so flags 0 give two reports, ending in the outer index values 1 and
  // 2, and the stop flag gives one. Reports print arithmetic in postfix, so n + 1 appears as "n 1
  // +".
  const FlowCase rows[] = {
      {"early", 0, -1, 1, ""},
      {"early", PROC_FLAG_STOP, -1, 1, ""},
      {"loops", 0, -1, 6, ""},
      {"empty_for", 0, -1, 7, ""},
      {"down", 0, -1, 321, ""},
      {"counted", 0, -1, 4, ""},
      {"forever", PROC_FLAG_STOP, PROC_INFINITE_LOOP, 100001,
       "WHILE (expression) : looping infinitely? @:52\n"
       "  WHILE (TRUE) DO\n"
       "      n := n 1 +;\n"
       "  END WHILE;\n"},
      {"int_while", 0, -1, 0,
       "WHILE (expression) : integer valued expression illegal @:63\n"
       "  WHILE (n) DO\n"
       "      n := n 1 +;\n"
       "  END WHILE;\n"},
      {"int_while", PROC_FLAG_STOP, PROC_IF_INTEGER, 0,
       "WHILE (expression) : integer valued expression illegal @:63\n"
       "  WHILE (n) DO\n"
       "      n := n 1 +;\n"
       "  END WHILE;\n"},
      {"twice", 0, -1, 0,
       "FOR/DO uses duplicate index variable @:34\n"
       "  FOR i IN [1..2] INCREASING DO\n"
       "      n := 9;\n"
       "  END;\n"
       " i = 1,\n"
       "FOR/DO uses duplicate index variable @:34\n"
       "  FOR i IN [1..2] INCREASING DO\n"
       "      n := 9;\n"
       "  END;\n"
       " i = 2,\n"},
      {"twice", PROC_FLAG_STOP, PROC_FOR_DUPLICATE, 0,
       "FOR/DO uses duplicate index variable @:34\n"
       "  FOR i IN [1..2] INCREASING DO\n"
       "      n := 9;\n"
       "  END;\n"
       " i = 1,\n"},
      {"huge", 0, -1, 5,
       "Tlm-Error: Set too large: the range 1..2000000000 (1 to 2000000000) would make a "
       "set of 2000000000 members, more than the limit of 10000000.\n"
       "Error evaluating FOR/DO index set @:46\n"
       "  FOR i IN [1..2000000000] INCREASING DO\n"
       "      n := i;\n"
       "  END;\n"},
      {"int_if", 0, -1, 3,
       "IF (expression) : integer valued expression illegal @:68\n"
       "  IF (n) THEN\n"
       "      n := 1;\n"
       "  END IF;\n"},
      {"stop_here", 0, -1, 4, "Found STOP statement in METHOD @:79\n  STOP {enough};\n"},
      {"stop_here", PROC_FLAG_STOP, PROC_STOP, 0,
       "Found STOP statement in METHOD @:79\n  STOP {enough};\n"},
      {"bad_rhs", 0, -1, 6,
       "Right hand side of assignment is not a real expression @:83\n"
       "  x := 'word';\n"},
      {"bad_rhs", PROC_FLAG_STOP, PROC_ASGN_NOT_REAL, 0,
       "Right hand side of assignment is not a real expression @:83\n"
       "  x := 'word';\n"},
  };
  for (const FlowCase &c : rows) {
    SCOPED_TRACE(std::string(c.method) + " flags " + std::to_string(c.flags));
    // Every row gets its own simulation, so nothing that one METHOD assigned can reach the next
    // row.
    Instance *r = Rec();
    SetIntegerAtomValue(Child(r, "n"), 0, 0);
    Ran ran = Run(r, c.method, c.flags);
    EXPECT_EQ(ran.result, c.result);
    EXPECT_EQ(N_of(r), c.n);
    EXPECT_EQ(ran.out, Located(r, c.out));
    // The run puts the evaluation state back.
    EXPECT_EQ(g_eval_procedural, 0);
    EXPECT_EQ(g_eval_for_table, nullptr);
    EXPECT_EQ(g_eval_context, nullptr);
  }
  // The evaluator's refusal of the huge set ends the METHOD at once with the
  // stop flag (it reports the limit itself, which is checked above).
  Instance *r = Rec();
  SetIntegerAtomValue(Child(r, "n"), 0, 0);
  // With flags 0 the table expects n = 5 from the statement after the loop. Here n stays 0, which
  // shows both that this statement was not reached and that the loop body did not run for any
  // member of the refused range.
  Ran ran = Run(r, "huge", PROC_FLAG_STOP);
  EXPECT_EQ(ran.result, PROC_FOR_SET_ERROR);
  EXPECT_EQ(N_of(r), 0);
  EXPECT_NE(ran.out.find("Error evaluating FOR/DO index set"), std::string::npos)
      << ran.out;
}

const char *const kCallModels = R"(
MODEL inner;
    v IS_A length;
METHODS
METHOD m;
    v := 3 {meter};
END m;
METHOD fail;
    v := 'x';
END fail;
END inner;

MODEL inner2 REFINES inner;
METHODS
METHOD m;
    v := 4 {meter};
END m;
METHOD up;
    RUN inner::m;
END up;
METHOD wrong;
    RUN rec::loops;
END wrong;
METHOD notype;
    RUN nosuch::m;
END notype;
END inner2;

MODEL mid;
    b[1..2] IS_A inner;
END mid;

MODEL outer;
    a IS_A mid;
    own IS_A inner;
METHODS
METHOD all;
    RUN a.b.m;
END all;
METHOD fails;
    RUN a.b[2].fail;
END fails;
METHOD missing;
    RUN a.b.nothing;
END missing;
METHOD nobody;
    RUN zz.m;
END nobody;
END outer;
)";

class Calls : public Interp {
 public:
  void SetUp() override {
    // This loads kModels first, so rec is a known type when the METHOD wrong runs. Without it,
    // "RUN rec::loops" could not reach the conformity check and would fail as an unknown type,
    // like nosuch in notype.
    Interp::SetUp();
    Load(kCallModels);
  }
  // outer with a.b over {1, 2}.
  Instance *Outer() { return Simulate("outer"); }
  static double V(Instance *i) { return RealAtomValue(Child(i, "v")); }
};

// a.b is an array, so the one statement "RUN a.b.m" runs m on both elements. The elements are
// fetched by child position, which counts from 1.
TEST_F(Calls, RunOverAnArrayRunsEachElementInItsOwnFrame) {
  Instance *o = Outer();
  Instance *b = Child(Child(o, "a"), "b");
  Ran ran = Run(o, "all", 0);
  EXPECT_EQ(ran.result, -1);
  EXPECT_EQ(ran.out, "");
  EXPECT_DOUBLE_EQ(V(InstanceChild(b, 1)), 3.0);
  EXPECT_DOUBLE_EQ(V(InstanceChild(b, 2)), 3.0);
  // Messages inside the called METHOD name the element under the top name;
  // with the backtrace flag the call line follows.
  Ran failed = Run(o, "fails", PROC_FLAG_STOP | PROC_FLAG_BACKTRACE);
  EXPECT_EQ(failed.result, PROC_ASGN_NOT_REAL);
  Instance *inner = InstanceChild(b, 2);
  EXPECT_EQ(failed.out,
            Located(inner,
                    "Right hand side of assignment is not a real expression @:9\n"
                    "  v := 'x';\n"
                    "  In call to METHOD a.b[2].fail (depth 2) in instance tst.a.b[2]\n"
                    "    Line 9, File: @.\n"
                    "  In call to METHOD fails (depth 1) in instance tst\n"
                    "    Line 41, File: @.\n"));
  // Without the backtrace flag only the report.
  Ran quiet = Run(o, "fails", PROC_FLAG_STOP);
  EXPECT_EQ(quiet.out,
            Located(inner,
                    "Right hand side of assignment is not a real expression @:9\n"
                    "  v := 'x';\n"));
}

// In missing the target a.b exists but its type has no such METHOD, while in nobody the name zz
// leads to no instance. The message for zz is the one also used for an unknown type, so the result
// code is what tells the two cases apart.
TEST_F(Calls, RunFailures) {
  Instance *o = Outer();
  struct Row {
    const char *method;
    int32_t result;
    const char *out;
  } rows[] = {
      {"missing", PROC_METHOD_NOT_FOUND,
       "Method not found in RUN statement\n @:44\n  RUN a.b.nothing;\n"},
      {"nobody", PROC_NAME_NOT_MADE,
       "Type name not found in RUN statement\n @:47\n  RUN zz.m;\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.method);
    Ran ran = Run(o, r.method, PROC_FLAG_STOP);
    EXPECT_EQ(ran.result, r.result);
    EXPECT_EQ(ran.out, Located(Child(o, "own"), r.out));
    // The same failure without the stop flag does not end the run, so the result is -1.
    EXPECT_EQ(Run(o, r.method, 0).result, -1);
  }
}

TEST_F(Calls, TypeQualifiedRun) {
  Instance *i2 = Simulate("inner2");
  // inner::m on an inner2 runs the ancestor's METHOD.
  Ran up = Run(i2, "up", PROC_FLAG_STOP);
  EXPECT_EQ(up.result, -1);
  EXPECT_EQ(up.out, "");
  EXPECT_DOUBLE_EQ(V(i2), 3.0);
  // The order matters: up leaves v at 3 through the ancestor's m, and then the m that inner2
  // declares itself sets it to 4. Starting from 4, the last check of the test can show that
  // RunTypeProc really ran the ancestor's METHOD and brought v back to 3.
  EXPECT_EQ(Run(i2, "m", PROC_FLAG_STOP).result, -1);
  EXPECT_DOUBLE_EQ(V(i2), 4.0);
  struct Row {
    const char *method;
    int32_t result;
    const char *out;
  } rows[] = {
      {"wrong", PROC_TYPE_UNCONFORMABLE,
       "Unconformable types in RUN statement\n @:22\n  RUN rec::loops;\n"},
      {"notype", PROC_TYPE_NOT_FOUND,
       "Type name not found in RUN statement\n @:25\n  RUN nosuch::m;\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.method);
    Ran ran = Run(i2, r.method, PROC_FLAG_STOP);
    EXPECT_EQ(ran.result, r.result);
    EXPECT_EQ(ran.out, Located(i2, r.out));
  }
  // RunTypeProc on an instance of the refinement and of an unrelated type.
  const Name *tname = N("inner");
  const Name *mname = N("m");
  std::string out = tlm_test::Capture([&](FILE *f) {
    EXPECT_EQ(RunTypeProc(i2, tname, mname, "tst", f, 1), -1);
    // rec does not refine inner, so its METHOD is refused through the return code alone. Nothing
    // is written to f, whereas the RUN statement in wrong reports the same mismatch.
    EXPECT_EQ(RunTypeProc(Simulate("rec"), tname, mname, "tst", f, 1),
              PROC_TYPE_UNCONFORMABLE);
  });
  EXPECT_EQ(out, "");
  EXPECT_DOUBLE_EQ(V(i2), 3.0);
}

TEST_F(Calls, InterruptStopsAfterTheCurrentStatement) {
  Instance *r = Rec();
  // The METHOD is looked up in the list of the type so that its statements can be run on a
  // hand-made frame. An unknown name and a null list both give a null result, and LookupProc on
  // the instance finds the same Procedure.
  gl_list_t procs = GetInitializationList(InstanceTypeDesc(r));
  Procedure *loops = LookupProcInList(procs, Sym("loops"));
  ASSERT_NE(loops, nullptr);
  EXPECT_EQ(LookupProcInList(procs, Sym("absent")), nullptr);
  EXPECT_EQ(LookupProcInList(nullptr, Sym("loops")), nullptr);
  EXPECT_EQ(LookupProc(r, Sym("loops")), loops);
  // Starting from 5 makes the first statement visible: n = 0 afterwards proves that "n := 0" was
  // carried out before the interrupt took effect.
  SetIntegerAtomValue(Child(r, "n"), 5, 0);
  ProcFrame top;
  std::string out = tlm_test::Capture([&](FILE *f) {
    InitProcFrame(&top, r, "tst", f, PROC_FLAG_STOP);
    // The flag is raised before the list starts, yet one statement still runs because the flag is
    // looked at after a statement. The interpreter clears it when it acts on it, so a later run is
    // not cut short by the same interrupt.
    SetProcUserInterrupt(1);
    RunStatementList(&top, ProcStatementList(loops));
  });
  EXPECT_EQ(top.state, FrameReturn);
  EXPECT_EQ(top.code, PROC_USER_INTERRUPT);
  EXPECT_EQ(FrameResultCode(&top), PROC_USER_INTERRUPT);
  EXPECT_EQ(g_proc_user_interrupt, 0);
  EXPECT_EQ(N_of(r), 0);  // n := 0 ran, the FOR did not
  EXPECT_EQ(out, Located(r, "USER interrupted METHOD execution @:16\n  n := 0;\n"));
  DestroyProcFrame(&top);
  // The frame lives on the stack of the test, so destroying it releases what it holds and marks
  // it, but the struct itself can still be read.
  EXPECT_EQ(top.kind, PROC_FRAME_DESTROYED);
}

TEST_F(Calls, FramesAndTheirNames) {
  // Entry 7 is one past the last real state, so it and the negative value both give the name for
  // an unknown state.
  const char *names[] = {"FrameOK",       "FrameError",      "FrameBreak",
                         "FrameContinue", "FrameFallthru",   "FrameReturn",
                         "FrameLoop",     "FrameUnknownEnum"};
  for (int k = 0; k < 8; k++) EXPECT_STREQ(FrameStateName(k), names[k]);
  EXPECT_STREQ(FrameStateName(-1), "FrameUnknownEnum");
  Instance *o = Outer();
  Instance *own = Child(o, "own");
  // The top frame keeps its own copy of the name.
  std::string name = "tst";
  ProcFrame top;
  // An ordinary top frame does not keep all the bits it is given: of 0xff it keeps 0xa5, so the
  // bits of 0x5a are dropped.
  InitProcFrame(&top, o, name.c_str(), stderr, 0xff);
  name = "changed";
  EXPECT_STREQ(top.name, "tst");
  EXPECT_EQ(top.flags, 0xa5);
  EXPECT_EQ(top.kind, PROC_FRAME_TOP);
  // The name of a child is the parent's name, a dot and its own part, and its depth is one more
  // than the parent's. With an empty part, as in the next frame, the parent's name is used
  // unchanged, without a trailing dot.
  ProcFrame *child = CreateProcFrame(&top, own, "own", nullptr, 0);
  EXPECT_STREQ(child->name, "tst.own");
  EXPECT_EQ(child->depth, 1);
  ProcFrame *same = CreateProcFrame(child, own, "", nullptr, 0);
  EXPECT_STREQ(same->name, "tst.own");
  EXPECT_EQ(same->depth, 2);
  // Frames are destroyed in the reverse order of their creation, so no frame outlives its parent.
  DestroyProcFrame(same);
  DestroyProcFrame(child);
  DestroyProcFrame(&top);
  int record = 0;
  // The destroyed frame is initialized again for a new use. A debug frame keeps more flag bits,
  // 0xffd of 0xffff, stores the pointer to the caller's record as given and turns a null name into
  // an empty string.
  InitDebugProcFrame(&top, o, nullptr, stderr, 0xffff, &record);
  EXPECT_EQ(top.flags, 0xffd);
  EXPECT_EQ(top.kind, PROC_FRAME_DEBUG);
  EXPECT_EQ(top.debug, &record);
  EXPECT_STREQ(top.name, "");
  DestroyProcFrame(&top);
}

// Statements the lint keeps out of model text, run from lists built with the
// statement constructors on a top frame.
TEST_F(Interp, StatementsOutsideTheirConstructs) {
  Instance *r = Rec();
  // The second statement, "n := 4", tells whether the list went on: n is 4 if it did and 0 if not.
  // A stray BREAK, CONTINUE or FALL_THROUGH leaves its code in the frame either way, but changes
  // the state to FrameReturn only under the stop flag. The CALL statement has no effect at all,
  // even with that flag.
  struct Row {
    Statement *first;  // run before "n := 4"
    int flags;
    FrameState state;  // the frame's state afterwards
    int32_t code;
    int n;
    const char *out;
  } rows[] = {
      {CreateFlow(FLOW_BREAK, nullptr), 0, FrameOK, PROC_BREAK, 4, ""},
      {CreateFlow(FLOW_CONTINUE, nullptr), 0, FrameOK, PROC_CONTINUE, 4, ""},
      {CreateFlow(FLOW_FALL_THROUGH, nullptr), 0, FrameOK, PROC_FALLTHRU, 4, ""},
      {CreateFlow(FLOW_BREAK, nullptr), PROC_FLAG_STOP, FrameReturn, PROC_BREAK, 0, ""},
      {CreateFlow(FLOW_CONTINUE, nullptr), PROC_FLAG_STOP, FrameReturn, PROC_CONTINUE, 0,
       ""},
      {CreateFlow(FLOW_FALL_THROUGH, nullptr), PROC_FLAG_STOP, FrameReturn, PROC_FALLTHRU,
       0, ""},
      {NewCallStatement(Sym("anything"), nullptr), PROC_FLAG_STOP, FrameOK, PROC_NO_CODE,
       4, ""},
      {NewConstantAssignmentStatement(stat_test::N("n"), stat_test::E("1")),
       PROC_FLAG_STOP, FrameReturn, PROC_ASGN_CONSTANT, 0,
       "Incorrect statement type (constant assigned) in initialization section "
       ":#\n"
       "  n :== 1;\n"},
      {NewUseStatement(stat_test::N("n")), 0, FrameOK, PROC_BAD_STATEMENT, 4,
       "Unexpected statement type in initialization section :#\n  USE n;\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(StatementTypeString(row.first));
    // One instance serves all the rows, so n has to be set back before each.
    SetIntegerAtomValue(Child(r, "n"), 0, 0);
    StatementList *list = stat_test::L(
        {row.first, NewAssignmentStatement(stat_test::N("n"), stat_test::E("4"))});
    ProcFrame top;
    std::string out = tlm_test::Capture([&](FILE *f) {
      InitProcFrame(&top, r, "tst", f, row.flags);
      RunStatementList(&top, list);
    });
    EXPECT_EQ(top.state, row.state);
    EXPECT_EQ(top.code, row.code);
    EXPECT_EQ(N_of(r), row.n);
    // Statements made outside a parse carry no module, and the line the
    // lexer was at ("#").
    std::string expected = row.out;
    // Rows with an empty report have no "#" and are compared as they are. The line number is read
    // from the statement while its list still exists, since the list is destroyed at the end of
    // the pass.
    if (size_t at = expected.find('#'); at != std::string::npos)
      expected.replace(at, 1, std::to_string(StatementLineNum(row.first)));
    EXPECT_EQ(out, expected);
    DestroyProcFrame(&top);
    DestroyStatementList(list);
  }
}

TEST_F(Interp, DefaultMethodRunsOnlyForAModelWithAName) {
  Instance *r = Rec();
  SetIntegerAtomValue(Child(r, "n"), 0, 0);
  // Neither call runs anything or writes a message: the first has no METHOD name, and the second
  // has the name of a real METHOD but an integer atom in place of a model.
  tlm_test::Output out = tlm_test::CaptureStreams([&] {
    RunDefaultMethod(r, Sym("tst"), nullptr);
    RunDefaultMethod(Child(r, "n"), Sym("tst"), Sym("early"));
  });
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(N_of(r), 0);
  out = tlm_test::CaptureStreams([&] { RunDefaultMethod(r, Sym("tst"), Sym("early")); });
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(N_of(r), 1);
  // A failing default METHOD reports with the stop and backtrace flags and
  // leaves the tree as it is.
  out =
      tlm_test::CaptureStreams([&] { RunDefaultMethod(r, Sym("tst"), Sym("bad_rhs")); });
  EXPECT_EQ(out.err,
            Located(r,
                    "Right hand side of assignment is not a real expression @:83\n"
                    "  x := 'word';\n"
                    "  In call to METHOD bad_rhs (depth 1) in instance tst\n"
                    "    Line 83, File: @.\n"));
  // bad_rhs would set n to 6 after its failing assignment. n still has the 1 from early, so the
  // run stopped at the error.
  EXPECT_EQ(N_of(r), 1);
  // For a name the type does not have, the checks are that n keeps its value and that the instance
  // is still a model.
  out = tlm_test::CaptureStreams([&] { RunDefaultMethod(r, Sym("tst"), Sym("absent")); });
  EXPECT_EQ(N_of(r), 1);
  EXPECT_EQ(InstanceKindOf(r), MODEL_INST);
}

}  // namespace
