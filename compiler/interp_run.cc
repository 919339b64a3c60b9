/* The METHOD interpreter's entry points, METHOD calls (RUN, T::m) and the
 * control statements (flow, FOR, IF, WHILE). SWITCH, assignment and
 * EXTERNAL are in interp_statements.cc. */
#include "compiler/interp_run.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>

#include "compiler/cmpfunc.h"
#include "compiler/evalstate.h"
#include "compiler/evaluate.h"
#include "compiler/evalue.h"
#include "compiler/fortable.h"
#include "compiler/instance_array.h"
#include "compiler/instance_name.h"
#include "compiler/instance_query.h"
#include "compiler/instance_write.h"
#include "compiler/interp_frame.h"
#include "compiler/library.h"
#include "compiler/name.h"
#include "compiler/setinst.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

/* The nesting limit and the number of METHOD bodies running now. */
static unsigned long g_proc_stack_limit = 20;
// Counts only bodies past the limit check, so top frames add nothing. RunTop restarts it at 0 for
// each run and puts it back afterwards. Outside RunTop a nonzero value means that a METHOD is
// running, which both RunTop and SetProcStackLimit rely on.
static unsigned long g_proc_depth = 0;

/* Passes a WHILE may take before it is called endless. */
static constexpr long kWhileBudget = 100000;

namespace {

// Declared ahead because the control statements and RunStatementList call each other recursively:
// an IF runs a list, which runs statements, which may be IFs again.
void RunStatement(ProcFrame *frame, Statement *s);

/* Puts g_eval_procedural back on every way out of a METHOD call. */
struct ProceduralScope {
  // The member initializer runs before the constructor body, so it captures the old value before
  // the body writes 1. Nested RUNs therefore unwind to whatever their caller had.
  int saved = g_eval_procedural;
  ProceduralScope() { g_eval_procedural = 1; }
  ~ProceduralScope() { g_eval_procedural = saved; }
};

/* Takes over the outcome of a finished child frame; returns true when the
 * caller must stop calling further instances. */
bool TakeChildOutcome(ProcFrame *frame, ProcFrame *child, const Name *type_name,
                      const Name *method, bool always_take_error) {
  // RunStatementList turns an error into FrameReturn or drops it, so a child that started in
  // FrameOK ends in FrameError only when RunMethodBody refused to run it.
  if (child->state == FrameError) {
    bool stop = always_take_error || (frame->flags & PROC_FLAG_STOP) != 0 ||
                child->code == PROC_STACK_OVERFLOW;
    if (stop) {
      // The code is translated on the way up: the child holds PROC_STACK_OVERFLOW (11), while the
      // caller gets PROC_STACK_EXCEEDED (10), meaning that the METHOD it called did not run.
      frame->state = FrameError;
      frame->code =
          child->code == PROC_STACK_OVERFLOW ? int32_t{PROC_STACK_EXCEEDED} : child->code;
    }
    ProcWriteBacktrace(child, type_name, method);
    return stop;
  }
  // A plain RETURN carries PROC_RETURN and ends only the child, so the caller's frame stays
  // untouched. With another code, such as PROC_USER_INTERRUPT (45), the child was cut short, and
  // the caller takes FrameReturn with that code so that its own list stops too.
  if (child->state == FrameReturn && child->code != PROC_RETURN) {
    frame->state = FrameReturn;
    frame->code = child->code;
    ProcWriteBacktrace(child, type_name, method);
  }
  return false;
}

// The error goes on the child frame passed in; TakeChildOutcome then passes it to the caller. With
// the default limit of 20, the 21st nested body raises the count to 21, is refused, and the count
// drops back to 20 so that the callers' own decrements still balance.
void RunMethodBody(ProcFrame *frame, Procedure *proc) {
  /* 1. the nesting limit */
  if (++g_proc_depth > g_proc_stack_limit) {
    --g_proc_depth;
    ProcSetError(frame, PROC_STACK_OVERFLOW);
    return;
  }
  /* 2. a fresh FOR table for the body */
  ForTable *saved = g_eval_for_table;
  // The body cannot see its caller's FOR indices, and may use the same index name without
  // PROC_FOR_DUPLICATE. The caller's table must come back afterwards, since its loops are still
  // running on it.
  g_eval_for_table = CreateForTable();
  RunStatementList(frame, ProcStatementList(proc));
  DestroyForTable(g_eval_for_table);
  g_eval_for_table = saved;
  --g_proc_depth;
}

bool IsArray(Instance *i) {
  InstanceKind k = InstanceKindOf(i);
  return k == ARRAY_INT_INST || k == ARRAY_ENUM_INST;
}

void AppendElements(gl_list_t out, Instance *i) {
  if (!IsArray(i)) {
    gl_append(out, i);
  } else {
    // Leaves are collected rather than direct children, so no array is left in the list to be
    // looked up for a METHOD.
    CollectArrayLeaves(i, out);
  }
}

/* The list with every array replaced by its elements (of every level) in
 * order; the list given is destroyed when a new one is made. */
gl_list_t ArrayElements(gl_list_t list) {
  unsigned long n = gl_length(list);
  bool any = false;
  for (unsigned long k = 1; k <= n && !any; k++) {
    any = IsArray(static_cast<Instance *>(gl_fetch(list, k)));
  }
  // Without arrays the given list itself comes back. In both cases the caller ends up owning
  // exactly one list and must use the returned pointer, not the one it passed.
  if (!any) return list;
  gl_list_t out = gl_create(n + 8);
  for (unsigned long k = 1; k <= n; k++) {
    AppendElements(out, static_cast<Instance *>(gl_fetch(list, k)));
  }
  gl_destroy(list);
  return out;
}

// Runs the METHOD named by the last element on every instance the preceding elements find. For
// a.b.m the prefix is a.b and the METHOD is m; for a plain m the prefix stays NULL.
void RunNamedMethod(ProcFrame *frame, const Name *name) {
  /* 1. METHOD context */
  ProceduralScope context;
  /* 2. the METHOD name is the last element, the prefix the rest */
  const Name *last = name;
  while (last != nullptr && NextName(last) != nullptr) last = NextName(last);
  // Covers a NULL name as well as one ending in a subscript, neither of which gives a METHOD
  // identifier.
  if (last == nullptr || !NameId(last)) {
    ProcSetError(frame, PROC_BAD_NAME);
    return;
  }
  Symbol method = NameIdPtr(last);
  Name *prefix = nullptr;
  if (last != name) {
    // The cut is made on a copy because the name belongs to the statement and is used again on
    // later runs and in the backtrace. For a.b.m the walk stops at b, m is destroyed and b's link
    // is cleared. Two elements at least are certain here, as last differs from name, so
    // NextName(end) is not NULL at the start.
    prefix = CopyName(name);
    Name *end = prefix;
    while (NextName(NextName(end)) != nullptr) end = NextName(end);
    DestroyName(NextName(end));
    LinkNames(end, nullptr);
  }
  /* 3. the instances of the prefix */
  FindErrorCode err = FIND_FOUND;
  gl_list_t instances = FindInstances(frame->instance, prefix, &err);
  DestroyName(prefix);
  // The reason left in err is not consulted: every failed lookup is given the same code.
  if (instances == nullptr) {
    ProcSetError(frame, PROC_NAME_NOT_MADE);
    return;
  }
  /* 4. the METHOD on each instance in its own frame; an array stands for
   * its elements */
  instances = ArrayElements(instances);
  unsigned long len = gl_length(instances);
  for (unsigned long k = 1; k <= len; k++) {
    Instance *i = static_cast<Instance *>(gl_fetch(instances, k));
    // The lookup is repeated for each instance because the elements may be of different types,
    // each with its own METHOD of that name.
    Procedure *proc = LookupProc(i, method);
    if (proc == nullptr) {
      // A missing METHOD does not keep the remaining instances from running. The error stays on
      // the frame when later children finish normally, so RunRun still reports it.
      ProcSetError(frame, PROC_METHOD_NOT_FOUND);
      continue;
    }
    char *part =
        i == frame->instance ? nullptr : WriteInstanceNameString(i, frame->instance);
    // Kind 0 takes over the parent's kind. The child builds its own name from part, which is why
    // part can be freed straight after.
    ProcFrame *child = CreateProcFrame(frame, i, part, proc, 0);
    free(part);
    RunMethodBody(child, proc);
    // With always_take_error false, a child's error reaches this frame only under PROC_FLAG_STOP
    // or on stack overflow. The child must outlive this call, which reads its state and writes the
    // backtrace from it.
    bool stop = TakeChildOutcome(frame, child, nullptr, name, false);
    DestroyProcFrame(child);
    if (stop) break;
  }
  /* 5. the instance list released */
  gl_destroy(instances);
}

/* The one identifier of a plain name, or NULL. */
Symbol PlainId(const Name *n) {
  if (n == nullptr || NextName(n) != nullptr || !NameId(n)) return nullptr;
  return NameIdPtr(n);
}

// Runs the METHOD as the named type defines it, on the frame's own instance, even if the
// instance's type has another METHOD of that name. The checks go from type to METHOD, and the
// first that fails sets the code before a child frame exists, so there is nothing to release.
void RunQualifiedMethod(ProcFrame *frame, const Name *type_name, const Name *method) {
  /* 1. METHOD context */
  ProceduralScope context;
  /* 2. the type, its relation to the instance's type, the METHOD */
  Symbol tname = PlainId(type_name);
  if (tname == nullptr) return ProcSetError(frame, PROC_NAME_MALFORMED);
  TypeDescription *type = FindType(tname);
  if (type == nullptr) return ProcSetError(frame, PROC_TYPE_NOT_FOUND);
  // A NULL result means that neither type refines the other, so the METHOD could name parts this
  // instance does not have.
  if (MoreRefined(InstanceTypeDesc(frame->instance), type) == nullptr) {
    return ProcSetError(frame, PROC_TYPE_UNCONFORMABLE);
  }
  // A type without a METHOD list ends here; the universal METHODS are tried only for a type that
  // has a list.
  if (GetInitializationList(type) == nullptr)
    return ProcSetError(frame, PROC_METHOD_NOT_FOUND);
  Symbol mname = PlainId(method);
  if (mname == nullptr) return ProcSetError(frame, PROC_NAME_MALFORMED);
  Procedure *proc = LookupProcInList(GetInitializationList(type), mname);
  if (proc == nullptr) proc = LookupProcInList(GetUniversalProcedures(), mname);
  if (proc == nullptr) return ProcSetError(frame, PROC_METHOD_NOT_FOUND);
  /* 3. the METHOD on the frame's own instance */
  ProcFrame *child = CreateProcFrame(frame, frame->instance, nullptr, proc, 0);
  RunMethodBody(child, proc);
  // There is one call and no further instance, so the child's error is always taken and the
  // returned stop flag is not needed.
  TakeChildOutcome(frame, child, type_name, method, true);
  DestroyProcFrame(child);
}

/* The code of a condition value that is not a boolean. */
int32_t ConditionCode(const EvalValue &v) {
  // Numbers are not read as truth values: a condition that evaluates to the integer 1 gives
  // PROC_IF_INTEGER, not TRUE.
  switch (ValueKind(v)) {
    case EV_REAL:
      return PROC_IF_REAL;
    case EV_INTEGER:
      return PROC_IF_INTEGER;
    case EV_SYMBOL:
      return PROC_IF_SYMBOL;
    case EV_LIST:
    case EV_SET:
      return PROC_IF_SET;
    case EV_ERROR:
      switch (ErrorValue(v)) {
        case EVE_TYPE_CONFLICT:
          return PROC_IF_TYPE_CONFLICT;
        case EVE_NAME_UNFOUND:
          return PROC_IF_NAME_UNFOUND;
        case EVE_IMPOSSIBLE_NAME:
          return PROC_IF_IMPOSSIBLE_NAME;
        case EVE_UNDEFINED_VALUE:
          return PROC_IF_UNDEFINED_VALUE;
        case EVE_DIMENSION_CONFLICT:
          return PROC_IF_DIMENSION_CONFLICT;
        case EVE_EMPTY_CHOICE:
          return PROC_IF_EMPTY_CHOICE;
        case EVE_EMPTY_INTERSECTION:
          return PROC_IF_EMPTY_INTERSECTION;
        default:
          return PROC_IF_OTHER_ERROR;
      }
    default:
      return PROC_IF_NOT_BOOLEAN;
  }
}

/* Evaluates a condition: 1 TRUE, 0 FALSE, -1 after setting the error. */
int Condition(ProcFrame *frame, const Expr *test) {
  // The value is owned here and released on both paths, after its error code has been read.
  // Writing the report is left to the caller, which knows whether the word is IF or WHILE.
  EvalValue v = ProcEvaluate(frame, test);
  int truth = -1;
  if (ValueKind(v) == EV_BOOLEAN) {
    truth = BooleanValue(v) != 0 ? 1 : 0;
  } else {
    ProcSetError(frame, ConditionCode(v));
  }
  DestroyValue(&v);
  return truth;
}

// The branch runs in the same frame and inherits its state. Inside a loop that state is FrameLoop,
// so a BREAK in the branch stops the branch's list, then the list around the IF, and so reaches
// the loop.
void RunIf(ProcFrame *frame, Statement *s) {
  int truth = Condition(frame, IfStatExpr(s));
  if (truth < 0) {
    ProcWriteExprError(frame, "IF");
  } else if (truth == 1) {
    RunStatementList(frame, IfStatThen(s));
  } else if (IfStatElse(s) != nullptr) {
    RunStatementList(frame, IfStatElse(s));
  }
}

void RunWhile(ProcFrame *frame, Statement *s) {
  /* 1. the state on entry, and the iteration budget */
  FrameState entry = frame->state;
  // FrameLoop tells RunStatementList that BREAK and CONTINUE have a loop to go to; with any other
  // entry state it would not let them through.
  frame->state = FrameLoop;
  long budget = kWhileBudget;
  /* 2. the passes */
  for (;;) {
    // On a bad condition the state stays FrameError past the restore at the end, and the enclosing
    // RunStatementList decides whether the METHOD goes on.
    int truth = Condition(frame, WhileStatExpr(s));
    budget--;
    if (truth < 0) {
      ProcWriteExprError(frame, "WHILE");
      break;
    }
    if (truth == 0) break;
    RunStatementList(frame, WhileStatBlock(s));
    bool done = false;
    switch (frame->state) {
      case FrameOK:
      // A CONTINUE has already cut the list short; resetting to FrameLoop makes the next pass
      // start in loop state.
      case FrameContinue:
        frame->state = FrameLoop;
        break;
      case FrameLoop:
        break;
      // These states end the loop. Only FrameBreak is absorbed below; FrameFallthru and
      // FrameReturn are left for the enclosing list.
      case FrameBreak:
      case FrameFallthru:
      case FrameReturn:
        done = true;
        break;
      default:
        frame->state = FrameReturn;
        done = true;
        break;
    }
    if (done) break;
    /* 3. one pass more than the budget */
    if (budget < 0) {
      ProcSetError(frame, PROC_INFINITE_LOOP);
      ProcWriteExprError(frame, "WHILE");
      break;
    }
  }
  /* 4. the state on entry back after a BREAK or the loop's end */
  if (frame->state == FrameBreak || frame->state == FrameLoop) frame->state = entry;
}

void RunFor(ProcFrame *frame, Statement *s) {
  Symbol index = ForStatIndex(s);
  /* 1. the index name must be free */
  if (FindForVar(g_eval_for_table, index) != nullptr) {
    ProcSetError(frame, PROC_FOR_DUPLICATE);
    ProcWriteForError(frame);
    return;
  }
  /* 2. the index set */
  EvalValue v = ProcEvaluate(frame, ForStatExpr(s));
  if (ValueKind(v) != EV_SET) {
    ProcSetError(frame, ValueKind(v) == EV_ERROR ? PROC_FOR_SET_ERROR : PROC_FOR_NOT_SET);
    ProcWriteForError(frame);
    DestroyValue(&v);
    return;
  }
  // The value v must live until after the loop, because members are fetched from set on every
  // pass.
  const SetInstValue *set = SetValue(v);
  /* 4. an empty set of undetermined kind runs nothing */
  if (KindOfSet(set) == integer_set || KindOfSet(set) == string_set) {
    /* 3. the body once per element */
    bool integers = KindOfSet(set) == integer_set;
    ForVar *fv = CreateForVar(index);
    SetForVarKind(fv, integers ? FOR_INTEGER : FOR_SYMBOL);
    // The index is in the table only while the loop runs. Every way out of the loop below leads to
    // RemoveForVar, so the name is free again for a later FOR.
    AddForVar(g_eval_for_table, fv);
    unsigned long n = Cardinality(set);
    bool down = ForLoopOrder(s) == FOR_DECREASING;
    FrameState entry = frame->state;
    frame->state = FrameLoop;
    // The number of passes is fixed before the first one. Set positions count from 1: with n = 3
    // the positions are 1, 2, 3 going up and 3, 2, 1 going down.
    for (unsigned long k = 0; k < n; k++) {
      if (frame->state == FrameBreak || frame->state == FrameReturn) break;
      unsigned long pos = down ? n - k : k + 1;
      if (integers) {
        long member = FetchIntMember(set, pos);
        // The member 2147483648 is one above the range and is reported instead of becoming a
        // negative index. FrameError then survives the restore below and goes to the enclosing
        // list.
        if (member < INT32_MIN || member > INT32_MAX) {
          /* a FOR index is a 32-bit integer: never wrapped */
          ProcSetError(frame, PROC_FOR_SET_ERROR);
          ProcWriteForError(frame);
          break;
        }
        SetForVarIntValue(fv, static_cast<int32_t>(member));
      } else {
        SetForVarSymValue(fv, FetchStrMember(set, pos));
      }
      RunStatementList(frame, ForStatStmts(s));
      switch (frame->state) {
        case FrameOK:
        case FrameContinue:
          frame->state = FrameLoop;
          break;
        case FrameBreak:
        case FrameFallthru:
        case FrameReturn:
        case FrameLoop:
          break;
        default:
          frame->state = FrameReturn;
          break;
      }
    }
    if (frame->state == FrameBreak || frame->state == FrameLoop) frame->state = entry;
    RemoveForVar(g_eval_for_table);
  }
  /* 5. the value released */
  DestroyValue(&v);
}

void RunRun(ProcFrame *frame, Statement *s) {
  if (RunStatAccess(s) != nullptr) {
    RunQualifiedMethod(frame, RunStatAccess(s), RunStatName(s));
  } else {
    RunNamedMethod(frame, RunStatName(s));
  }
  // Only FrameError is reported here. When a child was cut short by an error in one of its own
  // statements, this frame holds FrameReturn and the report was already written at that statement.
  if (frame->state == FrameError) ProcWriteRunError(frame);
}

// The state steers the lists and loops around the statement, while the code tells callers why a
// body ended.
void RunFlow(ProcFrame *frame, Statement *s) {
  switch (FlowStatControl(s)) {
    case FLOW_BREAK:
      frame->code = PROC_BREAK;
      frame->state = FrameBreak;
      break;
    case FLOW_CONTINUE:
      frame->code = PROC_CONTINUE;
      frame->state = FrameContinue;
      break;
    case FLOW_FALL_THROUGH:
      frame->code = PROC_FALLTHRU;
      frame->state = FrameFallthru;
      break;
    case FLOW_RETURN:
      frame->code = PROC_RETURN;
      frame->state = FrameReturn;
      break;
    default: /* FLOW_STOP */
      // STOP takes the path of an error, so it ends the body only when PROC_FLAG_STOP is set.
      ProcSetError(frame, PROC_STOP);
      ProcWriteExprError(frame, "STOP");
      break;
  }
}

// Each branch leaves its outcome in frame->state and writes its own report; RunStatementList then
// decides from the state alone whether to go on.
void RunStatement(ProcFrame *frame, Statement *s) {
  switch (StatementType(s)) {
    case FLOW_CONTROL:
      RunFlow(frame, s);
      break;
    case FOR:
      RunFor(frame, s);
      break;
    case CONSTANT_ASSIGNMENT:
      ProcSetError(frame, PROC_ASGN_CONSTANT);
      ProcWriteStatementReport(frame,
                               "Incorrect statement type (constant assigned) in "
                               "initialization section");
      break;
    case RUN:
      RunRun(frame, s);
      break;
    case IF:
      RunIf(frame, s);
      break;
    case WHILE:
      RunWhile(frame, s);
      break;
    case CALL:
      break;
    case SWITCH:
      RunSwitchStatement(frame, s);
      break;
    case ASSIGNMENT:
      RunAssignmentStatement(frame, s);
      break;
    case EXTERNAL:
      RunExternalStatement(frame, s);
      break;
    default:
      ProcSetError(frame, PROC_BAD_STATEMENT);
      ProcWriteStatementReport(frame,
                               "Unexpected statement type in initialization section");
      break;
  }
}

/* A top frame run by fn, with the process-wide depth and interrupt reset
 * for the run and put back afterwards (a METHOD may start a nested run). */
template <typename Fn>
int32_t RunTop(Instance *instance, const char *name, FILE *err, int flags, Fn fn) {
  // The nested run gets the full nesting limit for itself, whatever depth the outer run has
  // reached.
  unsigned long saved_depth = g_proc_depth;
  sig_atomic_t saved_interrupt = g_proc_user_interrupt;
  g_proc_depth = 0;
  // An interrupt left over from before this run must not stop it at its first statement.
  g_proc_user_interrupt = 0;
  ProcFrame top;
  InitProcFrame(&top, instance, name, err, flags);
  // fn is called without going through RunRun, so a failure to find the METHOD itself is not
  // reported and shows only in the returned code.
  fn(&top);
  // Read before DestroyProcFrame, which overwrites and clears the frame.
  int32_t result = FrameResultCode(&top);
  DestroyProcFrame(&top);
  g_proc_depth = saved_depth;
  // Only a nested run puts the flag back, so that a request waiting for the outer run is not lost.
  if (saved_depth != 0) g_proc_user_interrupt = saved_interrupt;
  return result;
}

}  // namespace

// The context instance is set for this one evaluation and cleared, not restored, afterwards. The
// caller owns the returned value and must destroy it.
EvalValue ProcEvaluate(ProcFrame *frame, const Expr *expr) {
  g_eval_context = frame->instance;
  EvalValue v = EvaluateExpr(expr, nullptr, InstanceEvaluateName);
  g_eval_context = nullptr;
  return v;
}

// Runs the statements in order and settles the state after each one. The entry state is what the
// frame returns to between statements, so a body started in FrameLoop stays in it until something
// ends the list.
void RunStatementList(ProcFrame *frame, StatementList *list) {
  FrameState entry = frame->state;
  Statement *outer = frame->statement; /* the statement that runs the list */
  bool stop_flag = (frame->flags & PROC_FLAG_STOP) != 0;
  unsigned long len = static_cast<unsigned long>(StatementListLength(list));
  for (unsigned long k = 1; k <= len; k++) {
    /* 1. the next statement */
    frame->statement = GetStatement(list, k);
    RunStatement(frame, frame->statement);
    /* 2. by the state the statement left */
    bool stop = false;
    switch (frame->state) {
      // With the stop flag the error becomes FrameReturn and keeps its code, so all enclosing
      // lists of the METHOD stop and TakeChildOutcome sees a code other than PROC_RETURN. Without
      // it the state is reset and the next statement runs.
      case FrameError:
        if (stop_flag) {
          frame->state = FrameReturn;
          stop = true;
        } else {
          frame->state = entry;
        }
        break;
      case FrameOK:
      case FrameLoop:
        frame->state = entry;
        break;
      case FrameBreak:
      case FrameContinue:
      case FrameFallthru:
        // In a loop the state is left as it is for the loop to read. Outside one, a BREAK under
        // the stop flag ends the METHOD with FrameReturn and code PROC_BREAK (5), which the caller
        // takes over as a failure; without the flag it is passed over.
        if (entry == FrameLoop) {
          stop = true;
        } else if (stop_flag) {
          frame->state = FrameReturn;
          stop = true;
        } else {
          frame->state = entry;
        }
        break;
      case FrameReturn:
        stop = true;
        break;
    }
    /* 3. the user's interrupt */
    if (g_proc_user_interrupt != 0) {
      g_proc_user_interrupt = 0;
      frame->code = PROC_USER_INTERRUPT;
      ProcWriteStatementReport(frame, "USER interrupted METHOD execution");
      frame->state = FrameReturn;
      stop = true;
    }
    if (stop) break;
  }
  // After a nested list the frame points at its IF or loop again, so a WHILE condition that fails
  // on a later pass is reported at the WHILE. For a body's outermost list there is nothing to
  // restore, and the last statement run stays in the frame for the backtrace.
  if (outer != nullptr) frame->statement = outer;
}

// The code field counts only in FrameError and FrameReturn, because an absorbed BREAK or an error
// passed over leaves its old code behind. A run that ends in FrameOK gives PROC_NO_CODE (-1), even
// if errors were reported on the way.
int32_t FrameResultCode(const ProcFrame *frame) {
  switch (frame->state) {
    case FrameError:
    case FrameReturn:
      return frame->code;
    case FrameBreak:
      return PROC_BREAK;
    case FrameContinue:
    case FrameLoop:
      return PROC_CONTINUE;
    case FrameFallthru:
      return PROC_FALLTHRU;
    default:
      return PROC_NO_CODE;
  }
}

int32_t RunProc(Instance *instance, const Name *method, const char *name, FILE *err,
                int flags) {
  return RunTop(instance, name, err, flags,
                [&](ProcFrame *top) { RunNamedMethod(top, method); });
}

int32_t RunTypeProc(Instance *instance, const Name *type_name, const Name *method,
                    const char *name, FILE *err, int flags) {
  return RunTop(instance, name, err, flags,
                [&](ProcFrame *top) { RunQualifiedMethod(top, type_name, method); });
}

// A binary search, so the list must be sorted by METHOD name in CmpSymbols order. Positions start
// at 1: an empty list gives hi = 0 and returns NULL at once, and since mid is at least 1, mid - 1
// cannot wrap around.
Procedure *LookupProcInList(gl_list_t list, Symbol name) {
  unsigned long lo = 1, hi = gl_length(list);
  while (lo <= hi) {
    unsigned long mid = lo + (hi - lo) / 2;
    Procedure *p = static_cast<Procedure *>(gl_fetch(list, mid));
    int c = CmpSymbols(ProcName(p), name);
    if (c == 0) return p;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return nullptr;
}

// The type's own list comes first, so a METHOD defined there hides a universal one of the same
// name.
Procedure *LookupProc(Instance *instance, Symbol name) {
  TypeDescription *type = InstanceTypeDesc(instance);
  Procedure *p =
      type != nullptr ? LookupProcInList(GetInitializationList(type), name) : nullptr;
  if (p == nullptr) p = LookupProcInList(GetUniversalProcedures(), name);
  return p;
}

unsigned long GetProcStackLimit(void) { return g_proc_stack_limit; }

void SetProcStackLimit(unsigned long limit) {
  // The smallest limit accepted is 3. A refused value leaves the old limit in force.
  if (limit <= 2) {
    Tlm_FPrintf(g_error_stream,
                "SetProcStackLimit called with limit too small (%lu). Ignored.\n", limit);
    return;
  }
  if (limit > kProcStackLimitMax) {
    Tlm_FPrintf(g_error_stream,
                "SetProcStackLimit called with limit too large (%lu, at most %lu). "
                "Ignored.\n",
                limit, kProcStackLimitMax);
    return;
  }
  // The limit cannot move while bodies are being counted against it.
  if (g_proc_depth != 0) {
    Tlm_FPrintf(g_error_stream, "SetProcStackLimit called during evaluation. Ignored.\n");
    return;
  }
  g_proc_stack_limit = limit;
}

// Does nothing, without a message, for a missing root or METHOD or a root that is not a model. The
// result of the run is dropped: errors in the METHOD's statements show on g_error_stream, and a
// model without such a METHOD passes silently.
void RunDefaultMethod(Instance *root, Symbol sim_name, Symbol method) {
  if (root == nullptr || method == nullptr || InstanceKindOf(root) != MODEL_INST) return;
  Name *name = CreateIdName(method, NAME_IS_IDENTIFIER);
  (void)RunProc(root, name, sim_name != nullptr ? sim_name : "", g_error_stream,
                PROC_FLAG_STOP | PROC_FLAG_BACKTRACE);
  DestroyName(name);
}
