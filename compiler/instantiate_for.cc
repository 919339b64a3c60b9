/* Phase 1 FOR loops: readiness of a body for every index value, and the
 * loop that then runs all passes at once. */
#include "compiler/instantiate_for.h"

#include <cstdint>

#include "compiler/evalstate.h"
#include "compiler/evaluate.h"
#include "compiler/fortable.h"
#include "compiler/instance_create.h"
#include "compiler/instance_name.h"
#include "compiler/instantiate_merge.h"
#include "compiler/instantiate_params.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/instantiate_select.h"
#include "compiler/library.h"
#include "compiler/setinst.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "utilities/print.h"

namespace {

/* The value of a FOR set expression, evaluated with the model as context;
 * the evaluation context is put back. The caller destroys the value. */
struct EvalValue EvaluateForSet(struct Instance *model, const struct Statement *s) {
  struct Instance *context = g_eval_context;
  int procedural = g_eval_procedural;
  g_eval_context = model;
  // The set is evaluated declaratively even when the caller is in procedural mode. Both globals
  // are saved first and put back before the value is returned, so a nested evaluation leaves the
  // caller's state as it was.
  g_eval_procedural = 0;
  struct EvalValue v = EvaluateExpr(ForStatExpr(s), nullptr, InstanceEvaluateName);
  g_eval_context = context;
  g_eval_procedural = procedural;
  return v;
}

// Tells "not yet" from "wrong": an unfound name or an undefined value may still be settled by
// later statements, so those two errors mean wait. Other errors, such as a type conflict, do not
// count here; the readiness tests let them through and leave the message to the run.
int Undefined(struct EvalValue v) {
  return ValueKind(v) == EV_ERROR &&
         (ErrorValue(v) == EVE_NAME_UNFOUND || ErrorValue(v) == EVE_UNDEFINED_VALUE);
}

/* The names of the list all found, or one of them impossible. */
int NamesFoundOrImpossible(struct Instance *model, const struct VariableList *vl) {
  enum FindErrorCode err = FIND_FOUND;
  gl_list_t found = FindStatementInstances(model, vl, &err);
  // An impossible name gives 1 because waiting cannot make it possible; any other failed search
  // gives 0, so the statement is tried again later.
  if (found == nullptr) return err == FIND_IMPOSSIBLE;
  gl_destroy(found);
  return 1;
}

// Ready when the left side is found and the right side evaluates to something other than an
// undefined value. Nothing is assigned here: the found list and the value are both released, and
// only the answer is kept.
int CheckConstantAssignment(struct Instance *model, struct Statement *s) {
  enum FindErrorCode err = FIND_FOUND;
  gl_list_t lhs = FindInstances(model, AssignStatVar(s), &err);
  if (lhs == nullptr) return err == FIND_IMPOSSIBLE;
  gl_destroy(lhs);
  struct Instance *context = g_eval_context;
  int procedural = g_eval_procedural;
  g_eval_context = model;
  g_eval_procedural = 0;
  struct EvalValue v = EvaluateExpr(AssignStatRHS(s), nullptr, InstanceEvaluateName);
  g_eval_context = context;
  g_eval_procedural = procedural;
  int ready = !Undefined(v);
  DestroyValue(&v);
  return ready;
}

// Stops at the first statement that is not ready, so later ones are not looked at in that pass. An
// empty body is ready.
int CheckForBody(struct Instance *model, struct StatementList *body) {
  unsigned long n = StatementListLength(body);
  for (unsigned long k = 1; k <= n; k++) {
    if (!CheckStatement(model, GetStatement(body, k))) return 0;
  }
  return 1;
}

/* A body statement that the readiness test let through but that could not
 * be done: written with the index values in scope. */
void ReportNotDone(const struct Statement *s) {
  WriteStatementError(g_error_stream, s,
                      "Statement in FOR loop could not be executed for these index "
                      "values",
                      STATIO_VERBOSE, STATIO_PLAIN);
}

}  // namespace

// The readiness test of one body statement: 0 means that it must wait, 1 that the run may take it.
// The second covers statements that can never succeed, since holding them back would hold back the
// whole loop as well.
int CheckStatement(struct Instance *model, struct Statement *s) {
  switch (StatementType(s)) {
    case ALIASES:
      return CheckALIASES(model, s);
    case IS_A:
      if (!CheckISA(model, s)) return 0;
      // Tested only after CheckISA has passed. Any nonzero result counts as ready, whatever its
      // sign; only 0 makes the statement wait.
      return MakeParameterInst(model, s, nullptr, 0) != 0;
    case ALIASES_IS_A:
      return CheckAliasesIsA(model, s);
    case IS_REFINED_TO:
      // A type missing from the library does not make the loop wait, so the names are not even
      // looked up.
      if (FindType(GetStatType(s)) == nullptr) return 1;
      if (!NamesFoundOrImpossible(model, GetStatVarList(s))) return 0;
      return MakeParameterInst(model, s, nullptr, 0) != 0;
    case ARE_THE_SAME:
    case ARE_ALIKE:
      return NamesFoundOrImpossible(model, GetStatVarList(s));
    case FOR:
      // A nested loop is checked while the outer index is still in g_eval_for_table, so its set
      // may depend on the current outer value.
      return CheckFOR(model, s);
    case CONSTANT_ASSIGNMENT:
      return CheckConstantAssignment(model, s);
    case SELECT:
      /* ready once decidable; the run then reports it */
      return CheckSELECTStatement(model, s);
    case FNAME:
      Tlm_FPrintf(g_error_stream, "FNAME are only allowed inside a WHEN Statement\n");
      return 0;
    case REF:
    case RELATION:
    case LOGIC_RELATION:
    case ASSIGNMENT:
    case WHEN:
    case CONDITIONAL:
    case EXTERNAL:
    case CALL:
      // Phase 1 does not execute these kinds, so they must not delay the loop; ExecuteForBody
      // passes over them too.
      return 1;
    default:
      Tlm_FPrintf(g_error_stream, "Inappropriate statement type in CheckStatement.\n");
      return 1;
  }
}

// A trial pass over the loop: the index is bound to each element in turn and the body is tested,
// not run. With the set {1, 2, 3} and a body not ready for 2, the result is 0, 3 is never tried,
// and ExecuteFOR does not start the loop even for 1.
int CheckFOR(struct Instance *model, struct Statement *s) {
  Symbol index = ForStatIndex(s);
  /* 1. a duplicate index is reported by the run */
  if (FindForVar(g_eval_for_table, index) != nullptr) return 1;
  /* 2. the set */
  struct EvalValue v = EvaluateForSet(model, s);
  if (ValueKind(v) != EV_SET) {
    // Only an undefined set waits. A value of another kind, or any other error, counts as ready so
    // that RunForLoop can report it.
    int ready = !Undefined(v);
    DestroyValue(&v);
    return ready;
  }
  const struct SetInstValue *set = SetValue(v);
  unsigned long n = Cardinality(set);
  int integers = KindOfSet(set) == integer_set;
  // An empty set has no pass to wait for, and MemberLoop makes the same test and runs nothing.
  if (n == 0 || (!integers && KindOfSet(set) != string_set)) {
    DestroyValue(&v);
    return 1;
  }
  /* 3. the body for each element in order */
  struct ForVar *fv = CreateForVar(index);
  SetForVarKind(fv, integers ? FOR_INTEGER : FOR_SYMBOL);
  // The variable must be in the table before the body is tested, since names in the body may use
  // the index. Every exit from the loop below is a break, never a return, so that the one
  // RemoveForVar after it matches this call.
  AddForVar(g_eval_for_table, fv);
  int ready = 1;
  for (unsigned long k = 1; k <= n && ready; k++) {
    // Each pass is charged to the node budget even if its body makes nothing, which bounds large
    // nested loops. Checking 1000 outer by 1000 inner elements charges 1000 + 1000000 passes.
    CountInstanceNodes(1);
    if (InstanceNodeBudgetSpent()) {
      ready = 0;
      break;
    }
    // ready is still 1 here, so the run goes ahead and stops at the same member.
    if (!SetForVarMember(fv, set, k)) break; /* the run reports it */
    ready = CheckForBody(model, ForStatStmts(s));
  }
  RemoveForVar(g_eval_for_table);
  // The value is kept until now because set was taken from it and is read in every pass.
  DestroyValue(&v);
  return ready;
}

void ReportForEvalError(const struct Statement *s, struct EvalValue value) {
  const char *text = "Unexpected error in FOR expression";
  // A value that is not an error maps to -1 and so gets the general text. The value itself is not
  // released here; that stays with the caller.
  switch (ValueKind(value) == EV_ERROR ? static_cast<int>(ErrorValue(value)) : -1) {
    case EVE_TYPE_CONFLICT:
      text = "Type conflict in FOR expression";
      break;
    case EVE_IMPOSSIBLE_NAME:
      text = "Impossible instance in FOR expression";
      break;
    case EVE_TEMP_REUSED:
      text = "Temporary variable reused in FOR expression";
      break;
    case EVE_DIMENSION_CONFLICT:
      text = "Dimension conflict in FOR expression";
      break;
    case EVE_BAD_SUCH_THAT:
      text = "Incorrect such that expression in FOR expression";
      break;
    case EVE_EMPTY_CHOICE:
      text = "CHOICE is called on an empty set in FOR expression";
      break;
    case EVE_EMPTY_INTERSECTION:
      text = "Empty INTERSECTION() in FOR expression";
      break;
    default:
      break;
  }
  WriteStatementError(g_error_stream, s, text, STATIO_VERBOSE, STATIO_PLAIN);
}

// Runs the loop without a readiness test of its own: ExecuteFOR calls CheckFOR first, and for a
// nested loop the check of the outermost one has already gone through it.
void RunForLoop(struct Instance *model, struct Statement *s) {
  Symbol index = ForStatIndex(s);
  /* 1. the index name must be free */
  if (FindForVar(g_eval_for_table, index) != nullptr) {
    WriteStatementError(g_error_stream, s, "FOR construct uses duplicate index variable",
                        STATIO_VERBOSE, STATIO_PLAIN);
    return;
  }
  /* 2. the set: an undefined or wrong one is reported and skipped */
  struct EvalValue v = EvaluateForSet(model, s);
  if (ValueKind(v) != EV_SET) {
    if (Undefined(v)) {
      WriteStatementError(g_error_stream, s, "FOR has undefined values", STATIO_VERBOSE,
                          STATIO_PLAIN);
    } else if (ValueKind(v) == EV_ERROR) {
      ReportForEvalError(s, v);
    } else {
      WriteStatementError(g_error_stream, s, "FOR expression returns the wrong type.\n",
                          STATIO_VERBOSE, STATIO_PLAIN);
    }
    DestroyValue(&v);
    return;
  }
  /* 3. one pass of the body per element, in order */
  struct Pass {
    // The lambda below captures nothing, so that it can be passed as a plain function pointer; the
    // model and body reach it through this local struct, which outlives the call.
    struct Instance *model;
    struct StatementList *body;
  } pass = {model, ForStatStmts(s)};
  ForEachSetMember(
      s, SetValue(v),
      [](void *data) {
        struct Pass *p = static_cast<struct Pass *>(data);
        ExecuteForBody(p->model, p->body);
      },
      &pass);
  DestroyValue(&v);
}

namespace {

/* The members of the set bound in turn to the FOR's index, body(data)
 * run for each until it gives 0: 1 when every member ran (none for an
 * empty set or one of another kind), 0 when the body or a member beyond 32
 * bits (reported unless quiet) stopped the loop. */
int MemberLoop(const struct Statement *s, const struct SetInstValue *set, int quiet,
               int (*body)(void *data), void *data) {
  unsigned long n = Cardinality(set);
  int integers = KindOfSet(set) == integer_set;
  if (n == 0 || (!integers && KindOfSet(set) != string_set)) return 1;
  struct ForVar *fv = CreateForVar(ForStatIndex(s));
  SetForVarKind(fv, integers ? FOR_INTEGER : FOR_SYMBOL);
  AddForVar(g_eval_for_table, fv);
  int done = 1;
  for (unsigned long k = 1; k <= n && done; k++) {
    /* a pass the node budget does not allow is not done */
    CountInstanceNodes(1);
    if (InstanceNodeBudgetSpent()) {
      done = 0;
      break;
    }
    if (!SetForVarMember(fv, set, k)) {
      /* a FOR index is a 32-bit integer: never wrapped */
      if (!quiet) ReportForEvalError(s, CreateErrorValue(EVE_TYPE_CONFLICT));
      // Passes already run for earlier members are not undone.
      done = 0;
      break;
    }
    done = body(data) != 0;
  }
  RemoveForVar(g_eval_for_table);
  return done;
}

}  // namespace

// Adapts a body without a result to MemberLoop by always answering 1, so only the node budget or a
// member that does not fit can end the loop early. That outcome is not returned; ExecuteFOR tests
// the budget itself afterwards.
void ForEachSetMember(const struct Statement *s, const struct SetInstValue *set,
                      void (*body)(void *data), void *data) {
  struct Call {
    void (*body)(void *data);
    void *data;
  } call = {body, data};
  MemberLoop(
      s, set, 0,
      [](void *c) -> int {
        struct Call *p = static_cast<struct Call *>(c);
        p->body(p->data);
        return 1;
      },
      &call);
}

// Runs a FOR with a body supplied by the caller and returns whether every member was done. Unlike
// ExecuteFOR it makes no trial pass and no new table: g_eval_for_table must already be set, and
// the indices in it stay visible to the set expression.
int RunPhaseFor(struct Instance *model, struct Statement *s, const char *undefined_text,
                int quiet, int (*body)(void *arg), void *arg) {
  Symbol index = ForStatIndex(s);
  if (FindForVar(g_eval_for_table, index) != nullptr) {
    if (!quiet)
      WriteStatementError(g_error_stream, s,
                          "FOR construct uses duplicate index variable", STATIO_VERBOSE,
                          STATIO_PLAIN);
    return 0;
  }
  struct EvalValue v = EvaluateForSet(model, s);
  if (ValueKind(v) != EV_SET) {
    // quiet suppresses only the messages; the value is still released and the result is still 0.
    if (!quiet) {
      if (Undefined(v)) {
        WriteStatementError(g_error_stream, s, undefined_text, STATIO_VERBOSE,
                            STATIO_PLAIN);
      } else if (ValueKind(v) == EV_ERROR) {
        ReportForEvalError(s, v);
      } else {
        WriteStatement(g_error_stream, s, 0);
        Tlm_FPrintf(g_error_stream, "FOR expression returns the wrong type.\n");
      }
    }
    DestroyValue(&v);
    return 0;
  }
  int done = MemberLoop(s, SetValue(v), quiet, body, arg);
  DestroyValue(&v);
  return done;
}

// A statement that fails is reported and the next one is still tried, so one failure costs neither
// the rest of the body nor the later index values.
void ExecuteForBody(struct Instance *model, struct StatementList *body) {
  unsigned long n = StatementListLength(body);
  for (unsigned long k = 1; k <= n; k++) {
    // Once the budget is spent the remaining statements are skipped without a message each;
    // ExecuteFOR then returns 0 for the loop.
    if (InstanceNodeBudgetSpent()) return;
    struct Statement *s = GetStatement(body, k);
    // Stays 1 for the cases that write their own message or belong to later phases, which keeps
    // ReportNotDone from adding a second one.
    int done = 1;
    switch (StatementType(s)) {
      case ALIASES:
        done = ExecuteALIASES(model, s);
        break;
      case IS_A:
        done = ExecuteISA(model, s);
        break;
      case ALIASES_IS_A:
        done = ExecuteAliasesIsA(model, s);
        break;
      case CONSTANT_ASSIGNMENT:
        done = ExecuteConstantAssignment(model, s);
        break;
      case IS_REFINED_TO:
        done = ExecuteIsRefinedTo(model, s);
        break;
      case ARE_THE_SAME:
        done = ExecuteAreTheSame(model, s);
        break;
      case ARE_ALIKE:
        done = ExecuteAreAlike(model, s);
        break;
      case FOR:
        // Called directly rather than through ExecuteFOR, whose new table would hide the outer
        // indices from the inner loop.
        RunForLoop(model, s);
        break;
      case REF:
      case RELATION:
      case LOGIC_RELATION:
      case ASSIGNMENT:
      case WHEN:
      case EXTERNAL:
      case CALL:
      case CONDITIONAL:
        break; /* later phases */
      case FNAME:
        WriteStatementError(g_error_stream, s,
                            "FNAME statements are only allowed inside a WHEN Statement",
                            STATIO_VERBOSE, STATIO_PLAIN);
        break;
      case SELECT:
        WriteStatementError(g_error_stream, s,
                            "SELECT statements are not allowed inside a FOR Statement",
                            STATIO_VERBOSE, STATIO_PLAIN);
        break;
      default:
        WriteStatementError(g_error_stream, s,
                            "Inappropriate statement type in declarative section",
                            STATIO_VERBOSE, STATIO_PLAIN);
        Tlm_Panic(2, "ExecuteForBody",
                  "Inappropriate statement type in declarative section");
    }
    if (!done) ReportNotDone(s);
  }
}

// Entry for an outermost FOR: check everything, then run all passes at once. The new table keeps
// indices of whatever was being evaluated before from clashing with this loop's. CheckFOR takes
// its index out again before returning, so RunForLoop finds the name free.
int ExecuteFOR(struct Instance *model, struct Statement *s) {
  struct ForTable *saved = g_eval_for_table;
  g_eval_for_table = CreateForTable();
  int done = CheckFOR(model, s);
  if (done) RunForLoop(model, s);
  /* passes the node budget cut short are not done */
  if (InstanceNodeBudgetSpent()) done = 0;
  DestroyForTable(g_eval_for_table);
  g_eval_for_table = saved;
  return done;
}
