// Residuals of logical relations by the three walks, SATISFIED terms with
// and without tolerance and the perturb flag, the values that make a
// logical relation true, the tolerance search, and the evaluator's
// SATISFIED callback over parsed terms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "compiler/evalstate.h"
#include "compiler/evaluate.h"
#include "compiler/logrel_eval.h"
#include "compiler/name.h"
#include "tests/compiler/logrel_fixture.h"

namespace {

using logrel_test::LogRelTest;

// The fixture evaluates built logical relations under chosen atom values. Its residual is a truth
// value, 1 when the relation holds and 0 when it does not, and Residual takes it from three
// separate walks that have to agree in status and value. A test first builds the relations it
// needs, then sets the atoms, then evaluates, and can do so again with other values on the same
// record. The perturb flag and a list of instances together invert the SATISFIED terms that name a
// listed relation.
class LogRelEval : public LogRelTest {
 protected:
  // The residual by all three walks, which must agree; -1 when they fail.
  static int Residual(Instance *lrel, int perturb = 0, gl_list_t list = nullptr) {
    // The start value is neither a residual nor the failure value, so walks that report success
    // without writing a result cannot pass for a real answer.
    int post = -7, infix = -7, post2 = -7;
    int f1 = LogRelCalcResidualPostfix(lrel, &post, perturb, list);
    int f2 = LogRelCalcResidualInfix(lrel, &infix, perturb, list);
    int f3 = LogRelCalcResidualPostfix2(lrel, &post2, perturb, list);
    EXPECT_EQ(f1, f2);
    EXPECT_EQ(f1, f3);
    // The walks work through this global, so each has to leave it null, on failure too.
    EXPECT_EQ(g_current_logrel, nullptr);
    if (f1 != 0) return -1;
    EXPECT_EQ(post, infix);
    EXPECT_EQ(post, post2);
    return post;
  }
  static void SetB(Instance *m, const char *part, int v) {
    SetBooleanAtomValue(Child(m, part), v, 0);
  }
  static void SetR(Instance *m, const char *part, double v) {
    SetRealAtomValue(Child(m, part), v, 0);
  }
};

TEST_F(LogRelEval, ResidualsOfTheEdgeCases) {
  struct Case {
    const char *lrel;
    int a, b;          // values of a and b
    double x_minus_y;  // residual of cr and cle
    int perturb;       // 1: cr and cle in the list
    int residual;
  };
  // Without a tolerance, a difference of 5e-9 satisfies the equality cr and 2e-8 does not. The
  // inequality cle also holds for any difference well below zero, such as -3. For l_nest with a
  // and b 1 and c 0, the left side is 1 AND (1 OR 0) = 1 and the right is (NOT 1 OR 0) AND 1 = 0,
  // so the residual is 0.
  const Case cases[] = {
      {"l_not", 1, 0, 0, 0, 1},      {"l_not", 1, 1, 0, 0, 0},
      {"l_ab", 0, 0, 0, 0, 1},       {"l_neq", 0, 1, 0, 0, 1},
      {"l_ff", 0, 0, 0, 0, 0},       {"l_any", 0, 0, 0, 0, 0},  // ANY is 2
      {"l_satc", 0, 0, 5e-9, 0, 1},  {"l_satc", 0, 0, 2e-8, 0, 0},
      {"l_satc", 0, 0, -5e-9, 0, 1}, {"l_sat01", 0, 0, 0.05, 0, 1},
      {"l_sat01", 0, 0, 0.2, 0, 0},  {"l_satle", 0, 0, 0.05, 0, 1},
      {"l_satle", 0, 0, -3, 0, 1},   {"l_satle", 0, 0, 0.2, 0, 0},
      {"l_satc", 0, 0, 5e-9, 1, 0},  {"l_satc", 0, 0, 2e-8, 1, 1},
      {"l_satle", 0, 0, 0.05, 1, 0}, {"l_nest", 1, 1, 0, 0, 0},
      {"l_nest", 0, 1, 0, 0, 1},
  };
  Instance *m = MakeLogic();
  for (const char *l : {"l_not", "l_ab", "l_neq", "l_ff", "l_any", "l_satc", "l_sat01",
                        "l_satle", "l_nest"}) {
    ASSERT_NE(Make(m, l), nullptr) << l;
  }
  // The list is passed in every case. With perturb 0 it must have no effect, which the rows with
  // that flag check.
  gl_list_t flipped = gl_create(2);
  gl_append(flipped, Child(m, "cr"));
  gl_append(flipped, Child(m, "cle"));
  SetB(m, "c", 0);
  for (const Case &c : cases) {
    SetB(m, "a", c.a);
    SetB(m, "b", c.b);
    // With y at 1, the difference x - y is the wanted residual up to rounding; no row lies close
    // enough to its limit for that to matter.
    SetR(m, "x", 1.0 + c.x_minus_y);
    SetR(m, "y", 1.0);
    EXPECT_EQ(Residual(Child(m, c.lrel), c.perturb, flipped), c.residual)
        << c.lrel << " a=" << c.a << " b=" << c.b << " r=" << c.x_minus_y
        << " perturb=" << c.perturb;
  }
  gl_destroy(flipped);
}

TEST_F(LogRelEval, SatisfiedOfALogicalRelation) {
  Instance *m = MakeLogic();
  SetLogRelIsCond(Make(m, "cl"));
  ASSERT_NE(Make(m, "l_satl"), nullptr);  // SATISFIED(cl) == a
  for (int a : {0, 1}) {
    for (int b : {0, 1}) {
      SetB(m, "a", a);
      SetB(m, "b", b);
      // cl holds when a equals b, and l_satl compares that truth with a. For a = 0 and b = 1, cl
      // is false and so is a, so l_satl holds and the residual is 1.
      EXPECT_EQ(Residual(Child(m, "l_satl")), (a == b) == (a != 0) ? 1 : 0)
          << a << " " << b;
      // with cl in the list and the flag set, its truth is inverted
      gl_list_t flipped = gl_create(1);
      gl_append(flipped, Child(m, "cl"));
      EXPECT_EQ(Residual(Child(m, "l_satl"), 1, flipped), (a != b) == (a != 0) ? 1 : 0)
          << a << " " << b;
      // The list alone inverts nothing; the flag has to be set too.
      EXPECT_EQ(Residual(Child(m, "l_satl"), 0, flipped), (a == b) == (a != 0) ? 1 : 0);
      gl_destroy(flipped);
    }
  }
}

TEST_F(LogRelEval, BoolValuesOneTwoOrNone) {
  struct Case {
    const char *lrel;
    int b;
    int nvalues;
    std::vector<int> values;
  };
  // With a as the unknown, l_ab is true only for a equal to b, which gives one value. l_aa is true
  // for both, listed as 1 and then 0, and l_naa for neither, which is reported as -1 and not as 0.
  const Case cases[] = {{"l_ab", 1, 1, {1}},
                        {"l_ab", 0, 1, {0}},
                        {"l_aa", 0, 2, {1, 0}},
                        {"l_naa", 0, -1, {}}};
  Instance *m = MakeLogic();
  for (const char *l : {"l_ab", "l_aa", "l_naa"}) ASSERT_NE(Make(m, l), nullptr);
  for (const Case &c : cases) {
    SetB(m, "a", 1);
    SetB(m, "b", c.b);
    int status = -1, n = 0;
    int *values = LogRelFindBoolValues(Child(m, c.lrel), 1, &status, &n, 0, nullptr);
    // The array is returned even when no value fits, so the caller frees it in that case as well.
    ASSERT_NE(values, nullptr) << c.lrel;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(n, c.nvalues) << c.lrel;
    for (size_t k = 0; k < c.values.size(); k++) {
      // Values are stored from index 1.
      EXPECT_EQ(values[k + 1], c.values[k]) << c.lrel << " " << k;
    }
    free(values);
    // The search tries values in the atom itself. For l_ab with b at 0 the answer is 0 while a
    // holds 1, so a missing restore would show here.
    EXPECT_EQ(GetBooleanAtomValue(Child(m, "a")), 1) << "the value is restored";
    EXPECT_EQ(g_current_logrel, nullptr);
  }
  // Variables are numbered from 1 and l_ab has two, so 0 and 3 lie just outside the range. The
  // result is then null and there is nothing to free.
  for (unsigned long bad : {0ul, 3ul}) {
    int status = -1, n = 0;
    int *values = nullptr;
    std::string msg = parser_test::Capture([&] {
      values = LogRelFindBoolValues(Child(m, "l_ab"), bad, &status, &n, 0, nullptr);
    });
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(msg, "Error in LogRelFindBoolValues: dvar not found\n");
    EXPECT_EQ(n, -1);
    EXPECT_EQ(GetBooleanAtomValue(Child(m, "a")), 1);
  }
}

TEST_F(LogRelEval, ToleranceSearch) {
  Instance *m = MakeLogic();
  for (const char *l : {"l_satc", "l_satt", "l_ab"}) ASSERT_NE(Make(m, l), nullptr);
  double tol = 0;
  // The return value is 0 when a SATISFIED term naming the relation is found and 1 otherwise. A
  // found term without a tolerance gives the marker value, so the caller must handle it before
  // using tol as a number.
  EXPECT_EQ(FindTolInSatTermOfLogRel(Child(m, "l_satc"), Child(m, "cr"), &tol), 0);
  EXPECT_EQ(tol, SATISFIED_NO_TOLERANCE);
  EXPECT_EQ(FindTolInSatTermOfLogRel(Child(m, "l_satt"), Child(m, "cr"), &tol), 0);
  EXPECT_EQ(tol, 1e-10);
  EXPECT_EQ(FindTolInSatTermOfLogRel(Child(m, "l_ab"), Child(m, "cr"), &tol), 1);
  std::string msg = parser_test::Capture([&] {
    EXPECT_EQ(FindTolInSatTermOfLogRel(Child(m, "a"), Child(m, "cr"), &tol), 1);
  });
  EXPECT_EQ(msg, "error in FindTolInSatTermOfLogRel: not logrelation\n");
  msg = parser_test::Capture([&] {
    // l_u has not been built in this test, so its instance has no record.
    EXPECT_EQ(FindTolInSatTermOfLogRel(Child(m, "l_u"), Child(m, "cr"), &tol), 1);
  });
  EXPECT_EQ(msg, "error in FindTolInSatTermOfLogRel: null logrelation\n");
  EXPECT_EQ(g_current_logrel, nullptr);
}

TEST_F(LogRelEval, DepthAndTemporaryCopy) {
  Instance *m = MakeLogic();
  LogRelation *lr = Make(m, "l_nest");
  // The left side pushes three operands before its first operator. The right side never holds more
  // than two, since NOT replaces b and OR joins it with c before a is pushed. The depth is the
  // larger of the two.
  EXPECT_EQ(LogRelStackDepth(lr), 3);  // a b c on the left
  LogRelation *tmp = CopyTmpLogRel(lr);
  EXPECT_NE(tmp->lhs, lr->lhs);
  // Only the term arrays are duplicated. The variable list is the one lr uses, so destroying the
  // temporary must leave it alone.
  EXPECT_EQ(tmp->bvars, lr->bvars);
  // The right side has six terms with the root last, so the copied root is at offset 5 of the new
  // array.
  EXPECT_EQ(tmp->rhs_root, tmp->rhs + 5);
  EXPECT_EQ(LogTermBinLeft(tmp->lhs_root), tmp->lhs);
  DestroyTmpLogRel(tmp);
  LogRelTermUnion target;
  std::string msg =
      parser_test::Capture([&] { EXPECT_EQ(LogRelTmpCopySide(lr->lhs, 5, nullptr), 1); });
  EXPECT_EQ(msg, "LogRelTmpCopySide: null LogRelTermUnion :-(.\n");
  EXPECT_EQ(LogRelTmpCopySide(nullptr, 0, &target), 1);
}

TEST_F(LogRelEval, DestroyedVariableIsAnError) {
  Instance *m = MakeLogic();
  Make(m, "l_ab");
  Make(m, "l_satc");
  // The value of b is set before a is destroyed, so the check after the failed search can show
  // that b was left as it was.
  SetB(m, "b", 0);
  DestroyInstance(Child(m, "a"), m);
  std::string msg =
      parser_test::Capture([&] { EXPECT_EQ(Residual(Child(m, "l_ab")), -1); });
  EXPECT_NE(msg.find("a boolean variable of the logical relation was destroyed"),
            std::string::npos)
      << msg;
  int status = -1, n = 0;
  int *values = nullptr;
  msg = parser_test::Capture([&] {
    // The search is for b, which still exists, but it fails because evaluating the relation also
    // needs a.
    values = LogRelFindBoolValues(Child(m, "l_ab"), 2, &status, &n, 0, nullptr);
  });
  EXPECT_EQ(values, nullptr);
  EXPECT_EQ(GetBooleanAtomValue(Child(m, "b")), 0);
  // the SATISFIED relation's own atoms are not boolean variables
  SetR(m, "x", 1.0);
  SetR(m, "y", 1.0);
  // With x and y equal cr holds, and l_satc does not depend on the destroyed a.
  EXPECT_EQ(Residual(Child(m, "l_satc")), 1);
}

TEST_F(LogRelEval, LongChainsNeedNoDeepRecursion) {
  std::string text = "MODEL chain;\n a, b IS_A flag;\n l: a";
  // The chain has 5001 operands and 5000 operators on the left, alternating AND a with OR b, and
  // is linked as a tree that is thousands of levels deep on one branch.
  for (int k = 0; k < 5000; k++) text += k % 2 ? " OR b" : " AND a";
  text += " == b;\nEND chain;\n";
  parser_test::Parsed p = parser_test::ParseString(text);
  ASSERT_EQ(p.result, 0) << p.messages;
  Instance *m = Keep(InstanceTest::Make("chain"));
  Link(m, "a", InstanceTest::Make("flag"));
  Link(m, "b", InstanceTest::Make("flag"));
  Link(m, "l", CreateLogRelInstance(FindLogRelType()));
  Built b = Build(m, "l", "chain");
  ASSERT_NE(b.lr, nullptr) << b.messages;
  SetB(m, "a", 1);
  SetB(m, "b", 1);
  // With both atoms at 1 every step of the chain gives 1, which equals b on the right.
  EXPECT_EQ(Residual(Child(m, "l")), 1);
  double tol;
  // No SATISFIED term exists, so the search has to pass over the whole chain before it returns 1.
  EXPECT_EQ(FindTolInSatTermOfLogRel(Child(m, "l"), Child(m, "a"), &tol), 1);
  // At any time the stack holds at most the result so far and the next operand, so the depth does
  // not grow with the length of the chain.
  EXPECT_EQ(LogRelStackDepth(b.lr), 2);
}

// The evaluator's callback, from parsed SATISFIED terms.
class SatisfiedName : public LogRelEval {
 protected:
  // The value of the first term of the named statement (a SATISFIED term)
  // evaluated from model m.
  static EvalValue Value(Instance *m, const char *type, const char *stat) {
    const Expr *e = Statement(type, stat);
    Instance *saved = g_eval_context;
    g_eval_context = m;
    // The second term is the stop mark, so the rest of the statement, its comparison included, is
    // not evaluated.
    EvalValue v = EvaluateExpr(e, NextExpr(e), InstanceEvaluateName);
    // The callback looks names up from this global, and it is put back so that a later evaluation
    // does not run against m.
    g_eval_context = saved;
    return v;
  }
  // "TRUE", "FALSE" or "error N".
  static std::string Text(EvalValue v) {
    std::string s = v.kind == EV_BOOLEAN ? (v.u.bvalue ? "TRUE" : "FALSE")
                    : v.kind == EV_ERROR ? "error " + std::to_string(v.u.error)
                                         : "other";
    // The text is built before the value is released, since it reads the value's fields.
    DestroyValue(&v);
    return s;
  }
};

TEST_F(SatisfiedName, ToleranceOfAnEquality) {
  // The evaluator reaches SATISFIED terms through this hook, so the rest of the test means
  // something only if it points at the function under test.
  ASSERT_EQ(g_eval_satisfied_func, InstanceEvaluateSatisfiedName);
  Instance *m = MakeLogic();
  SetR(m, "x", 1.0 + 1e-9);
  SetR(m, "y", 1.0);
  // The difference of 1e-9 lies between the two limits: within the default tolerance but outside
  // the 1e-10 of l_satt.
  EXPECT_EQ(Text(Value(m, "logic", "l_satc")), "TRUE");
  EXPECT_EQ(Text(Value(m, "logic", "l_satt")), "FALSE");
  // a negative tolerance acts as its absolute value
  Expr *neg = NewSatisfiedTerm(CopyName(SatisfiedExprName(Statement("logic", "l_satt"))),
                               -1e-10, nullptr);
  g_eval_context = m;
  EXPECT_EQ(Text(EvaluateExpr(neg, nullptr, InstanceEvaluateName)), "FALSE");
  // The difference is now 1e-11, below 1e-10. If the sign were kept, no difference could lie
  // within the tolerance and this would be FALSE.
  SetR(m, "x", 1.0 + 1e-11);
  EXPECT_EQ(Text(EvaluateExpr(neg, nullptr, InstanceEvaluateName)), "TRUE");
  g_eval_context = nullptr;
  DestroyExprList(neg);
  // no context: impossible
  const Expr *e = Statement("logic", "l_satc");
  EXPECT_EQ(Text(EvaluateExpr(e, NextExpr(e), InstanceEvaluateName)),
            "error " + std::to_string(EVE_IMPOSSIBLE_NAME));
}

TEST_F(SatisfiedName, EveryOperator) {
  struct Case {
    ExprKind relop;
    double r;               // x - y
    const char *with_half;  // SATISFIED(r, 0.5)
    const char *with_default;
  };
  const std::string impossible = "error " + std::to_string(EVE_IMPOSSIBLE_NAME);
  // Limits are strict for an equality: 0.25 is within 0.5 but 0.5 itself is not, and e_notequal
  // gives the opposite. For e_less and e_greater the tolerance is a margin to be exceeded, so
  // -0.25 fails with 0.5 while -0.75 passes. For e_lesseq and e_greatereq it is slack, so 0.25 on
  // the wrong side still passes. The fractions are exact in binary, which makes the rows at 0.5
  // reliable.
  const Case cases[] = {
      {e_equal, 0.25, "TRUE", "FALSE"},      {e_equal, 0.5, "FALSE", "FALSE"},
      {e_notequal, 0.25, "FALSE", "TRUE"},   {e_notequal, 0.5, "TRUE", "TRUE"},
      {e_less, -0.75, "TRUE", "TRUE"},       {e_less, -0.25, "FALSE", "TRUE"},
      {e_greater, 0.75, "TRUE", "TRUE"},     {e_greater, 0.25, "FALSE", "TRUE"},
      {e_lesseq, 0.25, "TRUE", "FALSE"},     {e_lesseq, 0.5, "FALSE", "FALSE"},
      {e_greatereq, -0.25, "TRUE", "FALSE"}, {e_greatereq, -0.5, "FALSE", "FALSE"},
      {e_maximize, 0.25, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    Instance *m = Keep(InstanceTest::Make("ops"));
    Instance *x = Link(m, "x", InstanceTest::Make("solver_var"));
    Instance *y = Link(m, "y", InstanceTest::Make("solver_var"));
    Instance *r = Link(m, "r", CreateRelationInstance(FindRelationType(), e_token));
    using reltest::V;
    if (c.relop == e_maximize) {
      // An objective has one side only, so x - y is given as postfix tokens on the left and the
      // right stays empty.
      reltest::GiveTokenRelation(r, c.relop, {V(1), V(2), reltest::kMinus}, {}, {x, y});
    } else {
      reltest::GiveTokenRelation(r, c.relop, {V(1)}, {V(2)}, {x, y});
    }
    SetRealAtomValue(x, 2.0 + c.r, 0);
    SetRealAtomValue(y, 2.0, 0);
    std::string msgs;
    std::string half, dflt;
    msgs = parser_test::Capture([&] {
      half = Text(Value(m, "ops", "s"));
      dflt = Text(Value(m, "ops", "s0"));
    });
    // Null marks the operator for which no truth can be given. Both evaluations then fail, and the
    // message appears once for each.
    if (c.with_half == nullptr) {
      EXPECT_EQ(half, impossible);
      EXPECT_EQ(dflt, impossible);
      EXPECT_EQ(msgs,
                "Something wrong while calculating a residual in Sat Expr\n"
                "Something wrong while calculating a residual in Sat Expr\n");
    } else {
      EXPECT_EQ(half, c.with_half) << c.relop << " " << c.r;
      EXPECT_EQ(dflt, c.with_default) << c.relop << " " << c.r;
      EXPECT_EQ(msgs, "");
    }
  }
}

TEST_F(SatisfiedName, ALogicalRelationAndOtherKinds) {
  Instance *m = MakeLogic();
  // cl is not marked conditional here. The flag matters when a logical relation is built that
  // names cl, but the callback evaluates its record without it.
  Make(m, "cl");  // a == b
  SetB(m, "a", 1);
  SetB(m, "b", 1);
  // SATISFIED(cl) is the first term of l_satl
  EXPECT_EQ(Text(Value(m, "logic", "l_satl")), "TRUE");
  SetB(m, "b", 0);
  EXPECT_EQ(Text(Value(m, "logic", "l_satl")), "FALSE");
  // a logical relation without a record, and an unknown name
  Instance *saved = Child(m, "cl");
  (void)saved;
  const Expr *missing = Statement("logic", "l_missing");  // a == nothing
  // The parsed statement supplies the name nothing, and the new term gets a copy of it, so
  // destroying the term leaves the statement intact.
  Expr *term = NewSatisfiedTerm(CopyName(ExprName(NextExpr(missing))),
                                SATISFIED_NO_TOLERANCE, nullptr);
  g_eval_context = m;
  EXPECT_EQ(Text(EvaluateExpr(term, nullptr, InstanceEvaluateName)),
            "error " + std::to_string(EVE_NAME_UNFOUND));
  DestroyExprList(term);
  Expr *atom =
      NewSatisfiedTerm(CopyName(ExprName(missing)), SATISFIED_NO_TOLERANCE, nullptr);
  // The name a is found, but an atom is neither kind of relation, so the error differs from that
  // of an unknown name.
  EXPECT_EQ(Text(EvaluateExpr(atom, nullptr, InstanceEvaluateName)),
            "error " + std::to_string(EVE_IMPOSSIBLE_NAME));
  DestroyExprList(atom);
  g_eval_context = nullptr;
}

}  // namespace

namespace {

TEST_F(LogRelEval, PrintsTheValuesOfEveryVariable) {
  Instance *m = MakeLogic(false);
  Make(m, "l_ab");
  Make(m, "l_naa");
  SetBooleanAtomValue(Child(m, "a"), 1, 0);
  SetBooleanAtomValue(Child(m, "b"), 0, 0);
  // The values are printed to stderr, so that stream is captured.
  testing::internal::CaptureStderr();
  PrintTreeLogRelBoolValues(m);
  std::string out = testing::internal::GetCapturedStderr();
  // For l_ab, a must be 0 to match b and b must be 1 to match a. Each variable is solved with the
  // other at its current value. l_naa has no value that makes it true and adds nothing to the
  // output.
  EXPECT_EQ(out,
            "VAR NUMBER 1\nSOLUTION = 0\n"
            "VAR NUMBER 2\nSOLUTION = 1\n");
}

}  // namespace
