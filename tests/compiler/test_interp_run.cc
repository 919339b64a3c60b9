// The METHOD interpreter on trees made from parsed types: nesting and its
// limit, RETURN, FOR, WHILE, IF, RUN over arrays and type-qualified RUN,
// the interrupt flag and the backtrace lines.
#include <gtest/gtest.h>

#include <string>

#include "compiler/instance_value.h"
#include "compiler/module.h"
#include "interp_helpers.h"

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
        n := 1;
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
END rec;
)";

class Interp : public InterpTest {
 public:
  void SetUp() override {
    InterpTest::SetUp();
    Load(kModels);
  }
  Instance *Rec() { return Keep(Tree("rec")); }
  static int N_of(Instance *i) { return GetIntegerAtomValue(Child(i, "n")); }
};

// The module name of the models' statements, where expected texts hold "@".
std::string Located(Instance *i, std::string text) {
  gl_list_t procs = GetInitializationList(InstanceTypeDesc(i));
  Statement *first =
      GetStatement(ProcStatementList(static_cast<Procedure *>(gl_fetch(procs, 1))), 1);
  std::string module = Tlm_ModuleBestName(StatementModule(first));
  for (size_t at = text.find('@'); at != std::string::npos;
       at = text.find('@', at + module.size()))
    text.replace(at, 1, module);
  return text;
}

TEST_F(Interp, SelfRecursionStopsAtTheNestingLimit) {
  Instance *r = Rec();
  const std::string overflow =
      "Initialization stack overflow (possible recursion) in call to\n"
      " METHOD self_call (depth 21) in instance tst\n"
      "METHOD call too deeply nested in statement @:8\n"
      "  RUN self_call;\n";
  SetIntegerAtomValue(Child(r, "n"), 0, 0);
  Ran plain = Run(r, "self_call", 0);
  EXPECT_EQ(plain.result, -1);
  EXPECT_EQ(N_of(r), 20);  // levels 1 to 20 ran, the 21st did not
  EXPECT_EQ(plain.out, Located(r, overflow));

  // With the stop flag the failure returns through every level, each
  // writing its call line.
  SetIntegerAtomValue(Child(r, "n"), 0, 0);
  Ran stopped = Run(r, "self_call", PROC_FLAG_STOP);
  EXPECT_EQ(stopped.result, PROC_STACK_EXCEEDED);
  EXPECT_EQ(N_of(r), 20);
  std::string calls;
  for (int depth = 20; depth >= 1; depth--) {
    calls += "  In call to METHOD self_call (depth " + std::to_string(depth) +
             ") in instance tst\n    Line 8, File: @.\n";
  }
  EXPECT_EQ(stopped.out, Located(r, overflow + calls));
}

TEST_F(Interp, StackLimitRefusals) {
  EXPECT_EQ(GetProcStackLimit(), 20u);
  tlm_test::Output out = tlm_test::CaptureStreams([] {
    SetProcStackLimit(2);
    SetProcStackLimit(0);
  });
  EXPECT_EQ(out.err,
            "SetProcStackLimit called with limit too small (2). Ignored.\n"
            "SetProcStackLimit called with limit too small (0). Ignored.\n");
  EXPECT_EQ(GetProcStackLimit(), 20u);
  // A smaller limit nests less deep.
  Instance *r = Rec();
  SetProcStackLimit(5);
  SetIntegerAtomValue(Child(r, "n"), 0, 0);
  EXPECT_EQ(Run(r, "self_call", PROC_FLAG_STOP).result, PROC_STACK_EXCEEDED);
  EXPECT_EQ(N_of(r), 5);
  SetProcStackLimit(20);
}

struct FlowCase {
  const char *method;
  int flags;
  int32_t result;
  int n;            // the value of n afterwards
  const char *out;  // the report ("@" the module name)
};

TEST_F(Interp, ControlFlowTable) {
  const FlowCase rows[] = {
      {"early", 0, -1, 1, ""},
      {"early", PROC_FLAG_STOP, -1, 1, ""},
      {"loops", 0, -1, 6, ""},
      {"empty_for", 0, -1, 7, ""},
      {"down", 0, -1, 321, ""},
      {"counted", 0, -1, 4, ""},
      {"forever", PROC_FLAG_STOP, PROC_INFINITE_LOOP, 1,
       "WHILE (expression) : looping infinitely? @:52\n"
       "  WHILE (TRUE) DO\n"
       "      n := 1;\n"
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
    Instance *r = Rec();
    SetIntegerAtomValue(Child(r, "n"), 0, 0);
    Ran ran = Run(r, c.method, c.flags);
    EXPECT_EQ(ran.result, c.result);
    EXPECT_EQ(N_of(r), c.n);
    EXPECT_EQ(ran.out, Located(r, c.out));
  }
  // The evaluator's refusal of the huge set ends the METHOD at once with the
  // stop flag (it reports the limit itself, which is checked above).
  Instance *r = Rec();
  SetIntegerAtomValue(Child(r, "n"), 0, 0);
  Ran ran = Run(r, "huge", PROC_FLAG_STOP);
  EXPECT_EQ(ran.result, PROC_FOR_SET_ERROR);
  EXPECT_EQ(N_of(r), 0);
  EXPECT_NE(ran.out.find("Error evaluating FOR/DO index set"), std::string::npos)
      << ran.out;
}

}  // namespace
