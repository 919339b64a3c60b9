/* The evaluators of logical relations. Truth values are ints: 0 false,
 * nonzero true; an e_boolean term gives its stored value (2 for ANY), an
 * e_int term 1 when nonzero. The walks carry a flag that a destroyed
 * variable sets, so that a NULL entry never reaches the atom getters. */
#include "compiler/logrel_eval.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "compiler/evalstate.h"
#include "compiler/instance_name.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/instance_visit.h"
#include "compiler/logrel_data.h"
#include "compiler/logrel_query.h"
#include "compiler/relation_eval.h"
#include "compiler/relation_query.h"
#include "compiler/relation_stack.h"
#include "utilities/print.h"

// Computes whether a logical relation is true, and uses that to find the boolean values that make
// one true, to evaluate SATISFIED expressions and to look up a SATISFIED term's tolerance. The
// three walks read their leaves through LeafValue, which hands a SATISFIED term to
// LogTermSatisfiedValue. That in turn runs the backward postfix walk on a named logical relation,
// so C recursion grows with the nesting of such terms and not with expression length. The value
// search sets the variable's atom, reruns that walk on the instance and puts the old value back.
// This pointer is shared state, set and cleared around the infix walk and both searches.
const struct LogRelation *g_current_logrel = nullptr;

namespace {

using tlm_relation::WalkStack;

/* Whether inst is in list (a NULL list holds nothing). */
bool InList(gl_list_t list, const Instance *inst) {
  // gl lists count from 1, so the last index is gl_length itself. Membership is pointer identity.
  for (unsigned long c = 1; c <= gl_length(list); c++) {
    if (gl_fetch(list, c) == inst) return true;
  }
  return false;
}

/* The value of a leaf term; *missing becomes true for a destroyed
 * variable. */
int LeafValue(const LogRelation *lr, const LogRelTermUnion *t, int perturb,
              gl_list_t instances, bool *missing) {
  // The missing flag is raised here but not reset, so one flag can serve both sides of a relation.
  // The walk carries on with 0 for the lost value, and the caller discards the result once the
  // flag is set.
  switch (t->t) {
    case e_int:
      return LogTermIntegerTruth(t);
    case e_var: {
      Instance *var = LogRelBoolVar(lr, static_cast<unsigned long>(LogTermVarNumber(t)));
      if (var == nullptr) {
        *missing = true;
        return 0;
      }
      return GetBooleanAtomValue(var);
    }
    case e_boolean:
      return LogTermBoolean(t);
    // An unknown kind would also land here and be read as a SATISFIED term, so the walks check the
    // kind before they call.
    default: /* e_satisfied */
      return LogTermSatisfiedValue(lr, t, perturb, instances);
  }
}

// These are the kinds LeafValue can evaluate. A new leaf kind has to be added in both places and
// in the switches of LogRelCalcResidualPostfix2 and FindTolInSatTermOfLogRel.
bool IsLeaf(ExprKind k) {
  return k == e_int || k == e_var || k == e_boolean || k == e_satisfied;
}

/* Value of the subtree of a postfix side whose root is at pos (0-based),
 * both operands of OR and AND always evaluated, right first. */
int EvaluatePostfixBranch(const LogRelation *lr, const LogRelTermUnion *side, long pos,
                          int perturb, gl_list_t instances, bool *missing) {
  /* An entry per operator waiting for its operands: the operator and the
   * values already found. */
  struct Pending {
    ExprKind op;
    int have; /* operands found so far */
    int right;
  };
  // Reading postfix backwards meets an operator before its operands, and the right operand before
  // the left. For the side A B AND the walk parks AND, keeps B as right, then reads A and computes
  // A && B. The caller must start at the root of a complete subtree, because pos is not checked
  // against running below 0.
  WalkStack<Pending> waiting;
  int value = 0;
  for (;;) {
    const LogRelTermUnion *t = side + pos;
    pos--;
    ExprKind k = LogTermKind(t);
    if (k == e_or || k == e_and || k == e_not) {
      waiting.push({k, 0, 0});
      continue;
    }
    if (!IsLeaf(k)) {
      Tlm_Panic(2, "LogRelEvaluatePostfixBranch",
                "Don't know this type of logical relation term\n"
                "in function LogRelEvaluatePostfixBranch\n");
    }
    value = LeafValue(lr, t, perturb, instances, missing);
    /* hand the value up through every operator it completes */
    while (!waiting.empty()) {
      // One leaf can complete several operators. In A B AND NOT the last leaf read, A, finishes
      // AND, and that result goes straight on to NOT, which empties the stack.
      Pending &p = waiting.top();
      if (p.op == e_not) {
        value = !value;
        waiting.pop();
        continue;
      }
      if (p.have == 0) {
        p.right = value;
        p.have = 1;
        break;
      }
      // Both operands have been read by now, so a destroyed variable in either is noticed even
      // where the other one decides. The operators also reduce a stored 2 to 1, while a side that
      // is a single leaf keeps its raw value.
      value = p.op == e_or ? (value || p.right) : (value && p.right);
      waiting.pop();
    }
    if (waiting.empty()) return value;
  }
}

/* Value of an infix tree; OR and AND skip the right operand when the left
 * decides. */
int EvaluateInfixTree(const LogRelation *lr, const LogRelTermUnion *root, int perturb,
                      gl_list_t instances, bool *missing) {
  struct Frame {
    const LogRelTermUnion *t;
    int state; /* 0 enter, 1 left operand done */
  };
  // The variable value carries the result of the subtree popped last, which is how an operand
  // reaches the frame of its operator.
  WalkStack<Frame> stack;
  stack.push({root, 0});
  int value = 0;
  while (!stack.empty()) {
    Frame &f = stack.top();
    ExprKind k = LogTermKind(f.t);
    if (IsLeaf(k)) {
      value = LeafValue(lr, f.t, perturb, instances, missing);
      stack.pop();
    } else if (k == e_not) {
      if (f.state == 0) {
        // The state is written before the push and f is not used after it, so nothing depends on
        // the reference surviving growth of the stack.
        f.state = 1;
        stack.push({LogTermUniOperand(f.t), 0});
        continue;
      }
      value = !value;
      stack.pop();
    } else if (k == e_or || k == e_and) {
      if (f.state == 0) {
        f.state = 1;
        stack.push({LogTermBinLeft(f.t), 0});
        continue;
      }
      if (f.state == 1) {
        // A true left operand decides OR, a false one decides AND. The right subtree is then not
        // visited, so a destroyed variable in it does not raise missing; the backward walk would
        // fail on the same relation.
        if ((k == e_or && value) || (k == e_and && !value)) {
          value = k == e_or ? 1 : 0;
          stack.pop();
          continue;
        }
        // In state 2 the right operand alone gives the result, because the left one was neutral:
        // false for OR, true for AND.
        f.state = 2;
        stack.push({LogTermBinRight(f.t), 0});
        continue;
      }
      // The right operand may be a leaf worth 2, so it is reduced to 0 or 1 here.
      value = value ? 1 : 0;
      stack.pop();
    } else {
      // An unknown kind counts as false and the walk goes on, where the postfix walks panic.
      Tlm_FPrintf(g_error_stream, "error in LogRelBranchEvaluator routine\n");
      Tlm_FPrintf(g_error_stream, "logical relation term type not recognized\n");
      value = 0;
      stack.pop();
    }
  }
  return value;
}

// Called after a walk has ended and not from LeafValue, so several destroyed variables in one
// relation give one message.
void ReportMissing(const char *who) {
  Tlm_FPrintf(g_error_stream,
              "error in %s: a boolean variable of the logical relation was destroyed\n",
              who);
}

/* Whether a relation with operator relop and residual r holds within t;
 * false with *valid false for an objective. */
bool RelationHolds(ExprKind relop, double r, double t, bool *valid) {
  *valid = true;
  // The strict operators need the residual beyond the tolerance, the others accept a margin of it.
  // With t = 1e-8 and r = 0, e_less and e_greater are false while e_equal, e_lesseq and
  // e_greatereq are true; with r = 1e-6 e_greater and e_notequal hold.
  switch (relop) {
    case e_equal:
      return std::fabs(r) < t;
    case e_notequal:
      return std::fabs(r) >= t;
    case e_less:
      return r < -t;
    case e_greater:
      return r > t;
    case e_lesseq:
      return r < t;
    case e_greatereq:
      return r > -t;
    default:
      *valid = false;
      return false;
  }
}

double EffectiveTolerance(double written) {
  // The marker for an unwritten tolerance is compared before fabs is applied, since it stands for
  // the default and is not a magnitude. A written -0.5 counts as 0.5.
  return written == SATISFIED_NO_TOLERANCE ? SATISFIED_DEFAULT_TOLERANCE
                                           : std::fabs(written);
}

/* Whether the relation of relinst holds within tolerance t: 1, 0, or -1
 * after "Something wrong while calculating a residual in Sat Expr\n" when
 * it cannot be evaluated or is an objective. */
int RelationSatisfied(Instance *relinst, double t) {
  double r = 0.0;
  const Relation *rel = GetInstanceRelationOnly(relinst);
  bool valid = false;
  bool holds = false;
  // The flag valid stays false when there is no relation record or the residual fails, and
  // RelationHolds clears it for an objective. The one test below therefore covers all three cases.
  if (rel != nullptr && RelationCalcResidualPostfixSafe(relinst, &r) == 0) {
    holds = RelationHolds(RelationRelop(rel), r, t, &valid);
  }
  if (!valid) {
    Tlm_FPrintf(g_error_stream,
                "Something wrong while calculating a residual in Sat Expr\n");
    return -1;
  }
  return holds ? 1 : 0;
}

/* The residual of lr's sides by the backward walk; false when a variable
 * is missing. */
bool PostfixResidual(const LogRelation *lr, int *residual, int perturb,
                     gl_list_t instances) {
  bool missing = false;
  int left = 0;
  // Postfix order puts the root of a side last, so the backward walk starts at len - 1.
  if (lr->lhs != nullptr && lr->lhs_len > 0) {
    left =
        EvaluatePostfixBranch(lr, lr->lhs, lr->lhs_len - 1, perturb, instances, &missing);
  }
  // A relation without a right side has the value of its left side, and the operator plays no
  // part. With neither side the result is 0.
  if (lr->rhs == nullptr || lr->rhs_len == 0) {
    *residual = left;
    return !missing;
  }
  // The sides are compared as plain ints, so a side that is a lone e_boolean term worth 2 equals
  // another 2 but not a 1.
  int right =
      EvaluatePostfixBranch(lr, lr->rhs, lr->rhs_len - 1, perturb, instances, &missing);
  *residual = lr->relop == e_boolean_eq ? (right == left) : (right != left);
  return !missing;
}

/* 8. the search for values, on a logical relation that has one */
int *FindBoolValues(Instance *lrelinst, const LogRelation *lr, unsigned long varnum,
                    int *status, int *nvalues, int perturb, gl_list_t instances) {
  Instance *var = LogRelBoolVar(lr, varnum);
  // Every variable is checked before anything is changed, so no trial starts on a relation that
  // cannot be evaluated for lack of an atom. It also guarantees that var is not NULL when its
  // value is read below; the caller has already checked the range of varnum.
  for (unsigned long c = 1; c <= LogRelBoolVarCount(lr); c++) {
    if (LogRelBoolVar(lr, c) == nullptr) {
      ReportMissing("LogRelFindBoolValues");
      return nullptr;
    }
  }
  /* the values array: a placeholder at index 0, then the values */
  int *values = static_cast<int *>(calloc(10, sizeof(int)));
  if (values == nullptr) {
    Tlm_FPrintf(g_error_stream, "error in LogRelFindBoolValues: out of memory\n");
    return nullptr;
  }
  // Counting starts at 1 to leave the placeholder at index 0. At most two values follow, well
  // within the ten slots.
  int count = 1;
  // The trials write to the real atom, so the old value must be saved first and restored on each
  // way out from here on.
  int saved = GetBooleanAtomValue(var);
  int residual = 0;
  bool true_holds = false;
  /* 4. TRUE */
  SetBooleanAtomValue(var, 1, 0);
  // If the TRUE trial fails, the caller still gets a block to free, but it holds no values and
  // *nvalues keeps the -1 set by LogRelFindBoolValues.
  if (LogRelCalcResidualPostfix(lrelinst, &residual, perturb, instances) != 0) {
    SetBooleanAtomValue(var, saved, 0);
    *status = 0;
    return values;
  }
  if (residual) {
    true_holds = true;
    *nvalues = 1;
    values[count++] = 1;
  }
  /* 5. FALSE */
  SetBooleanAtomValue(var, 0, 0);
  // When both trials hold, the block reads 0 (placeholder), 1, 0 and *nvalues is 2. When only
  // FALSE holds, the 0 goes to index 1, because count has not moved.
  if (LogRelCalcResidualPostfix(lrelinst, &residual, perturb, instances) == 0 &&
      residual) {
    *nvalues = true_holds ? 2 : 1;
    values[count++] = 0;
  }
  /* 6. the variable's value put back */
  SetBooleanAtomValue(var, saved, 0);
  *status = 1;
  return values;
}

}  // namespace

// Turns the named instance into a truth value, whichever of the two kinds of relation it is. All
// three walks come here through LeafValue, and a logical relation leads back into
// LogRelCalcResidualPostfix.
int LogTermSatisfiedValue(const struct LogRelation *lr,
                          const struct LogRelTermUnion *term, int perturb,
                          gl_list_t instances) {
  /* 1. the instance and the two answers */
  Instance *inst = LogRelSatRel(lr, static_cast<unsigned long>(LogTermSatIndex(term)));
  int yes = 1;
  // The variable yes is the answer for a relation that holds. For a listed instance it becomes 0,
  // so a relation that holds gives 0 and one that does not gives !0, that is 1.
  if (perturb && instances != nullptr && inst != nullptr && InList(instances, inst))
    yes = 0;
  // A NULL entry gets kind 0 so that inst->t is not read; it is meant to match neither kind and
  // end at the message below.
  unsigned int k = inst != nullptr ? static_cast<unsigned int>(inst->t) : 0u;
  /* 2. a relation */
  if (k == REL_INST) {
    int holds = RelationSatisfied(inst, EffectiveTolerance(LogTermSatTolerance(term)));
    // Trouble gives 0 before the inversion is applied, so a listed instance that cannot be
    // evaluated also counts as false.
    if (holds < 0) return 0;
    return holds ? yes : !yes;
  }
  /* 3. a logical relation */
  if (k == LREL_INST) {
    int residual = 0;
    // The flag and the list are passed down, so SATISFIED terms inside the nested relation are
    // inverted too, before this term's own inversion is applied to the result.
    if (LogRelCalcResidualPostfix(inst, &residual, perturb, instances) != 0) {
      Tlm_FPrintf(g_error_stream,
                  "Something wrong while calculating a logical residual in Sat Expr\n");
      return 0;
    }
    return yes ? residual : !residual;
  }
  /* 4. any other instance is no satisfied expression */
  Tlm_FPrintf(g_error_stream,
              "Incorrect instance name (No Log/Relation) in Satisfied Expr\n");
  return 0;
}

// The operator is checked before any term is read, so even a relation without a right side needs
// == or != here. On failure *residual is left untouched.
int LogRelCalcResidualPostfix(struct Instance *lrelinst, int *residual, int perturb,
                              gl_list_t instances) {
  const LogRelation *lr = GetInstanceLogRel(lrelinst);
  if (lr == nullptr) {
    Tlm_FPrintf(g_error_stream, "error in LogRelCalcResidualPostfix: null logrelation\n");
    return 1;
  }
  if (lr->relop != e_boolean_eq && lr->relop != e_boolean_neq) {
    Tlm_FPrintf(g_error_stream, "error in RelationCalcResidualPostfix:\n");
    Tlm_FPrintf(g_error_stream, "wrong logical relation operator \n");
    return 1;
  }
  int value = 0;
  if (!PostfixResidual(lr, &value, perturb, instances)) {
    ReportMissing("LogRelCalcResidualPostfix");
    return 1;
  }
  *residual = value;
  return 0;
}

int LogRelCalcResidualInfix(struct Instance *lrelinst, int *residual, int perturb,
                            gl_list_t instances) {
  const LogRelation *lr = GetInstanceLogRel(lrelinst);
  if (lr == nullptr) {
    Tlm_FPrintf(g_error_stream, "error in LogRelCalcResidualInfix: null logrelation\n");
    return 1;
  }
  // Published for the length of the walk and cleared on the way out. Nested logical relations are
  // evaluated by LogRelCalcResidualPostfix, which does not change it.
  g_current_logrel = lr;
  bool missing = false;
  int left = 0;
  if (lr->lhs_root != nullptr) {
    left = EvaluateInfixTree(lr, lr->lhs_root, perturb, instances, &missing);
  }
  int value = left;
  int result = 0;
  // The operator is looked at only when there is a right side; otherwise the left value is the
  // result.
  if (lr->rhs_root != nullptr) {
    int right = EvaluateInfixTree(lr, lr->rhs_root, perturb, instances, &missing);
    if (lr->relop == e_boolean_eq) {
      value = right == left;
    } else if (lr->relop == e_boolean_neq) {
      value = right != left;
    } else {
      Tlm_FPrintf(g_error_stream, "error in LogRelCalcResidualInfix:\n");
      Tlm_FPrintf(g_error_stream, "wrong logical relation operator \n");
      result = 1;
    }
  }
  g_current_logrel = nullptr;
  // The destroyed variable is reported only if the operator was accepted, so one failure gives one
  // message.
  if (result == 0 && missing) {
    ReportMissing("LogRelCalcResidualInfix");
    result = 1;
  }
  if (result == 0) *residual = value;
  return result;
}

int LogRelCalcResidualPostfix2(struct Instance *lrelinst, int *residual, int perturb,
                               gl_list_t instances) {
  const LogRelation *lr = GetInstanceLogRel(lrelinst);
  if (lr == nullptr) {
    Tlm_FPrintf(g_error_stream,
                "error in LogRelCalcResidualPostfix2: null logrelation\n");
    return 1;
  }
  /* LogRelEvaluateResidualPostfix: both sides onto one stack */
  long llen = lr->lhs != nullptr ? lr->lhs_len : 0;
  long rlen = lr->rhs != nullptr ? lr->rhs_len : 0;
  if (llen == 0 && rlen == 0) {
    *residual = 0;
    return 0;
  }
  // One slot more than the longer side is enough, because the left side has shrunk to a single
  // value when the right side begins. With 3 and 5 terms there are 6 slots: that value and at most
  // 5 pushes.
  long room = (llen > rlen ? llen : rlen) + 1;
  int *stack =
      static_cast<int *>(RelationWorkBuffer(room * static_cast<long>(sizeof(int))));
  if (stack == nullptr) {
    *residual = 0;
    return 0;
  }
  long top = 0;
  bool missing = false;
  // The left side goes first, so its result ends in stack[0] and that of the right side in
  // stack[1].
  for (int side = 1; side >= 0; side--) {
    const LogRelTermUnion *terms = side ? lr->lhs : lr->rhs;
    long len = side ? llen : rlen;
    for (long c = 0; c < len; c++) {
      const LogRelTermUnion *t = terms + c;
      switch (LogTermKind(t)) {
        case e_int:
        case e_var:
        case e_boolean:
        case e_satisfied:
          /* a SATISFIED relation is evaluated with a stack of its own, so
           * the work buffer under this one stays as it is */
          stack[top++] = LeafValue(lr, t, perturb, instances, &missing);
          break;
        case e_not:
          stack[top - 1] = !stack[top - 1];
          break;
        case e_or:
          top--;
          // After the decrement, stack[top] is the right operand and stack[top - 1] the left,
          // which the result replaces. For values 0 and 1 on the stack, top drops from 2 to 1 and
          // stack[0] becomes 1.
          stack[top - 1] = stack[top - 1] || stack[top];
          break;
        case e_and:
          top--;
          stack[top - 1] = stack[top - 1] && stack[top];
          break;
        default:
          Tlm_Panic(2, "LogRelEvaluateResidualPostfix",
                    "Don't know this type of logical relation term\n"
                    "in function LogRelEvaluateResidualPostfix\n");
      }
    }
  }
  if (missing) {
    ReportMissing("LogRelCalcResidualPostfix2");
    return 1;
  }
  // With one side absent there is only one value on the stack, so the comparison is skipped and
  // the result is 0. The backward and infix walks return the left value when the right side is
  // absent.
  if (llen == 0 || rlen == 0) {
    *residual = 0;
    return 0;
  }
  if (lr->relop == e_boolean_eq) {
    *residual = stack[0] == stack[1];
  } else if (lr->relop == e_boolean_neq) {
    *residual = stack[0] != stack[1];
  } else {
    Tlm_FPrintf(g_error_stream, "error in LogRelEvaluateResidualPostfix:\n");
    Tlm_FPrintf(g_error_stream, "wrong logical relation operator \n");
    *residual = 0;
  }
  return 0;
}

// Simulates the stack machine without evaluating anything: a leaf adds a value, OR and AND turn
// two into one, and NOT changes nothing.
long LogRelStackDepth(const struct LogRelation *lr) {
  if (lr->relop != e_boolean_eq && lr->relop != e_boolean_neq) {
    Tlm_Panic(2, "LogRelStackDepth", "Unknown logical relation type.\n");
  }
  long depth = 0;
  long most = 0;
  for (int side = 1; side >= 0; side--) {
    const LogRelTermUnion *terms = side ? lr->lhs : lr->rhs;
    long len = terms != nullptr ? (side ? lr->lhs_len : lr->rhs_len) : 0;
    // The depth is not reset between the sides, because the left result stays on the stack while
    // the right side runs. For A B AND == C it goes 1, 2, 1 and then 2, so the answer is 2.
    for (long c = 0; c < len; c++) {
      ExprKind k = LogTermKind(terms + c);
      if (IsLeaf(k)) {
        depth++;
      } else if (k == e_or || k == e_and) {
        depth--;
      } else if (k != e_not) {
        Tlm_Panic(2, "LogCalcDepth",
                  "Don't know this type of logical relation type.\nin function "
                  "LogCalcDepth\n");
      }
      if (depth > most) most = depth;
    }
  }
  return most;
}

int FindTolInSatTermOfLogRel(struct Instance *lrelinst, struct Instance *rel,
                             double *tolerance) {
  g_current_logrel = nullptr;
  if (lrelinst == nullptr) {
    Tlm_FPrintf(g_error_stream, "error in FindTolInSatTermOfLogRel: null instance\n");
    return 1;
  }
  if (lrelinst->t != LREL_INST) {
    Tlm_FPrintf(g_error_stream, "error in FindTolInSatTermOfLogRel: not logrelation\n");
    return 1;
  }
  const LogRelation *lr = GetInstanceLogRel(lrelinst);
  if (lr == nullptr) {
    Tlm_FPrintf(g_error_stream, "error in FindTolInSatTermOfLogRel: null logrelation\n");
    return 1;
  }
  g_current_logrel = lr;
  WalkStack<const LogRelTermUnion *> stack;
  // The stack is last in, first out, so the right root goes in first and the left side is searched
  // first.
  if (lr->rhs_root != nullptr) stack.push(lr->rhs_root);
  if (lr->lhs_root != nullptr) stack.push(lr->lhs_root);
  int found = 1;
  while (!stack.empty() && found != 0) {
    const LogRelTermUnion *t = stack.pop();
    switch (LogTermKind(t)) {
      case e_or:
      case e_and:
        // Right is pushed before left for the same reason, which keeps the search in written order
        // and makes the first match the leftmost.
        stack.push(LogTermBinRight(t));
        stack.push(LogTermBinLeft(t));
        break;
      case e_not:
        stack.push(LogTermUniOperand(t));
        break;
      case e_satisfied:
        // Matching is by instance pointer through the term's index in satrels. Until a match is
        // found *tolerance is not written.
        if (LogRelSatRel(lr, static_cast<unsigned long>(LogTermSatIndex(t))) == rel) {
          *tolerance = LogTermSatTolerance(t);
          found = 0;
        }
        break;
      case e_int:
      case e_var:
      case e_boolean:
        break;
      default:
        Tlm_FPrintf(g_error_stream, "error in FindTolInLogRelBranch routine\n");
        Tlm_FPrintf(g_error_stream, "logical relation term type not recognized\n");
        break;
    }
  }
  g_current_logrel = nullptr;
  return found;
}

int LogRelTmpCopySide(const struct LogRelTermUnion *terms, long len,
                      struct LogRelTermUnion *target) {
  // An empty side returns 1 without a message; CopyTmpLogRel relies on this to leave the side
  // empty.
  if (terms == nullptr || len <= 0) return 1;
  if (target == nullptr) {
    Tlm_FPrintf(g_error_stream, "LogRelTmpCopySide: null LogRelTermUnion :-(.\n");
    return 1;
  }
  if (CopyLogSideTerms(terms, len, target) != 0) {
    Tlm_Panic(2, "LogRelTmpCopySide", "Unknown term type in LogRelTmpCopySide\n");
  }
  return 0;
}

struct LogRelation *CopyTmpLogRel(const struct LogRelation *lr) {
  // Zeroed memory means that a field not assigned below starts as 0 or NULL.
  auto *copy = static_cast<LogRelation *>(calloc(1, sizeof(LogRelation)));
  if (copy == nullptr) Tlm_Panic(2, "CopyTmpLogRel", "Insufficient memory.\n");
  copy->relop = lr->relop;
  copy->residual = lr->residual;
  copy->nominal = lr->nominal;
  copy->iscond = lr->iscond;
  // The lists are shared with lr, so they must outlive the copy and must not be freed through it.
  copy->bvars = lr->bvars;
  copy->satrels = lr->satrels;
  for (int side = 1; side >= 0; side--) {
    const LogRelTermUnion *from = side ? lr->lhs : lr->rhs;
    long len = from != nullptr ? (side ? lr->lhs_len : lr->rhs_len) : 0;
    const LogRelTermUnion *root = side ? lr->lhs_root : lr->rhs_root;
    LogRelTermUnion *to = nullptr;
    if (len > 0) {
      to = static_cast<LogRelTermUnion *>(
          malloc(static_cast<size_t>(len) * sizeof(LogRelTermUnion)));
      if (to == nullptr) Tlm_Panic(2, "CopyTmpLogRel", "Insufficient memory.\n");
    }
    bool copied = LogRelTmpCopySide(from, len, to) == 0;
    // The root is a pointer into the term array, so it is moved by its offset: a root at from + 4
    // becomes to + 4. This needs the root to lie within the side's own array.
    LogRelTermUnion *new_root = copied && root != nullptr ? to + (root - from) : nullptr;
    if (side) {
      copy->lhs = to;
      copy->lhs_len = copied ? static_cast<int32_t>(len) : 0;
      copy->lhs_root = new_root;
    } else {
      copy->rhs = to;
      copy->rhs_len = copied ? static_cast<int32_t>(len) : 0;
      copy->rhs_root = new_root;
    }
  }
  return copy;
}

void DestroyTmpLogRel(struct LogRelation *copy) {
  if (copy == nullptr) return;
  // free accepts NULL, so a side without terms needs no test.
  free(copy->lhs);
  free(copy->rhs);
  free(copy);
}

int *LogRelFindBoolValues(struct Instance *lrelinst, unsigned long varnum, int *status,
                          int *nvalues, int perturb, gl_list_t instances) {
  /* 1. nothing found yet */
  *status = 0;
  *nvalues = -1;
  g_current_logrel = nullptr;
  /* 2. the logical relation of the instance */
  const LogRelation *lr = GetInstanceLogRel(lrelinst);
  // Returning here is possible without cleanup because the copy has not been made yet.
  if (lr == nullptr) {
    Tlm_FPrintf(g_error_stream, "error in LogRelFindBoolValues: null logrelation\n");
    return nullptr;
  }
  /* 3. a temporary copy to search on */
  LogRelation *copy = CopyTmpLogRel(lr);
  g_current_logrel = copy;
  int *values = nullptr;
  // Variable numbers start at 1. An index outside the list must be refused before FindBoolValues
  // fetches the entry and changes its value.
  if (varnum < 1 || varnum > LogRelBoolVarCount(lr)) {
    Tlm_FPrintf(g_error_stream, "Error in LogRelFindBoolValues: dvar not found\n");
  } else {
    /* 4.-6. */
    values = FindBoolValues(lrelinst, lr, varnum, status, nvalues, perturb, instances);
  }
  // Cleared before the copy is freed, so the global does not point at released memory.
  g_current_logrel = nullptr;
  DestroyTmpLogRel(copy);
  return values;
}

void PrintLogRelBoolValues(struct Instance *i) {
  if (i == nullptr || i->t != LREL_INST) return;
  const LogRelation *lr = GetInstanceLogRel(i);
  if (lr == nullptr) return;
  for (unsigned long v = 1; v <= LogRelBoolVarCount(lr); v++) {
    int status = 0;
    int n = -1;
    int *values = LogRelFindBoolValues(i, v, &status, &n, 0, nullptr);
    // NULL means there is no block to free. A block without values comes back with n = -1 and is
    // freed below with nothing printed.
    if (values == nullptr) continue;
    if (n > 0) {
      Tlm_FPrintf(stderr, "VAR NUMBER %d\n", static_cast<int>(v));
      for (int k = 1; k <= n; k++) Tlm_FPrintf(stderr, "SOLUTION = %d\n", values[k]);
    }
    free(values);
  }
}

void PrintTreeLogRelBoolValues(struct Instance *root) {
  // PrintLogRelBoolValues ignores other kinds of instance itself, so the visitor needs no filter.
  VisitInstanceTree(root, PrintLogRelBoolValues, VISIT_PREFIX, 0);
}

struct EvalValue InstanceEvaluateSatisfiedName(const struct Name *name,
                                               double tolerance) {
  /* 1., 2. a FOR index, the context, the walk */
  EvalValue failed;
  // A NULL list means the answer is already in failed, which despite its name can also be the
  // value of a FOR index.
  gl_list_t list = EvaluateNameInstances(name, "InstanceEvaluateSatisfiedName", &failed);
  if (list == nullptr) return failed;
  /* 3. exactly one instance */
  if (gl_length(list) != 1) {
    Tlm_FPrintf(g_error_stream, "InstanceEvaluateSatisfiedName returning unexpectedly\n");
    gl_destroy(list);
    return CreateErrorValue(EVE_UNDEFINED_VALUE);
  }
  // The instance is fetched before the list is destroyed, since the list cannot be read
  // afterwards.
  auto *inst = static_cast<Instance *>(gl_fetch(list, 1));
  gl_destroy(list);
  unsigned int k = inst != nullptr ? static_cast<unsigned int>(inst->t) : 0u;
  /* 4. a relation */
  if (k == REL_INST) {
    double r = 0.0;
    if (GetInstanceRelationOnly(inst) == nullptr ||
        RelationCalcResidualPostfixSafe(inst, &r) != 0) {
      Tlm_FPrintf(g_error_stream,
                  "Something wrong while calculating a residual in Sat Expr\n");
      return CreateErrorValue(EVE_UNDEFINED_VALUE);
    }
    bool valid = false;
    bool holds = RelationHolds(RelationRelop(GetInstanceRelationOnly(inst)), r,
                               EffectiveTolerance(tolerance), &valid);
    // An objective has a residual but no truth value, so it is reported as an impossible name,
    // whereas a failed residual is an undefined value.
    if (!valid) {
      Tlm_FPrintf(g_error_stream,
                  "Something wrong while calculating a residual in Sat Expr\n");
      return CreateErrorValue(EVE_IMPOSSIBLE_NAME);
    }
    return CreateBooleanValue(holds ? 1 : 0, 0);
  }
  /* 5. a logical relation */
  if (k == LREL_INST) {
    int residual = 0;
    // The flag is 0 and the list NULL, so SATISFIED terms inside the relation are evaluated
    // without inversion.
    if (GetInstanceLogRel(inst) == nullptr ||
        LogRelCalcResidualPostfix(inst, &residual, 0, nullptr) != 0) {
      Tlm_FPrintf(g_error_stream,
                  "Something wrong while calculating a log residual in Sat Expr\n");
      return CreateErrorValue(EVE_UNDEFINED_VALUE);
    }
    return CreateBooleanValue(residual ? 1 : 0, 0);
  }
  /* 6. any other instance is no satisfied expression */
  return CreateErrorValue(EVE_IMPOSSIBLE_NAME);
}
