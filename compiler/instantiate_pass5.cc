/* Phase 5 of instantiation: the default assignments of each model's type,
 * with FORs of defaults and the taken cases of SELECTs, applied from the
 * root down so that an outer model's default wins over a part's. */
#include "compiler/instantiate_pass5.h"

#include <cassert>
#include <climits>
#include <cstdint>

#include "compiler/dimen.h"
#include "compiler/evalstate.h"
#include "compiler/evaluate.h"
#include "compiler/evalue.h"
#include "compiler/fortable.h"
#include "compiler/instance_name.h"
#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/instance_visit.h"
#include "compiler/instantiate_for.h"
#include "compiler/instantiate_select.h"
#include "compiler/setinst.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

namespace {

/* The value of an expression with the model as context, declaratively;
 * the caller destroys it. */
struct EvalValue EvaluateInModel(struct Instance *model, const struct Expr *e) {
  EvalStateScope guard;
  g_eval_context = model;
  // Defaults are evaluated in declarative mode whatever mode the caller was in, and names on the
  // right side are looked up from the model that holds the statement, not from the atom being set.
  g_eval_procedural = 0;
  return EvaluateExpr(e, nullptr, InstanceEvaluateName);
}

/* The depths measured during the phase's walk of the tree (which no
 * default changes), so that a model's ancestors are not measured again for
 * each model below them; NULL outside the walk. */
struct DepthMemo *g_pass_depths = nullptr;

/* The model's depth, computed at its first use. */
int ModelDepth(struct Instance *model, unsigned long *depth) {
  // Zero means not computed yet. The caller keeps the variable for all statements of one model, so
  // the ancestors are walked once at most, and not at all for a model whose defaults are only
  // integers and symbols.
  if (*depth == 0) {
    *depth = g_pass_depths != nullptr ? InstanceDepthMemo(model, g_pass_depths)
                                      : InstanceDepth(model);
  }
  // Atoms store the depth as an int. Without the cap a larger depth could turn negative, and
  // AsUnsigned would then rank it as deeper than ordinary models. A depth of 2147483648 is
  // returned as 2147483647.
  return *depth > static_cast<unsigned long>(INT_MAX) ? INT_MAX
                                                      : static_cast<int>(*depth);
}

/* Depths compare as unsigned: -1, never set or set by a type, is deeper
 * than every model. */
unsigned int AsUnsigned(int depth) { return static_cast<unsigned int>(depth); }

void DefaultReal(struct Instance *model, struct Instance *i, struct Statement *s,
                 unsigned long *depth) {
  // For a model at depth 3, an atom last set at depth 2 is left alone, while one set at 3 or
  // holding -1 (4294967295 as unsigned) is written. A second default in the same model therefore
  // replaces the first.
  int d = ModelDepth(model, depth);
  /* set by a shallower model: that default wins */
  if (AsUnsigned(DepthAssigned(i)) < AsUnsigned(d)) return;
  // Evaluated only after the depth test, so a default that loses to an outer model gives no
  // message, even if its right side is bad.
  struct EvalValue v = EvaluateInModel(model, AssignStatRHS(s));
  const struct Dimensions *have = RealAtomDims(i);
  if (ValueKind(v) == EV_REAL) {
    const struct Dimensions *dims = RealValueDimensions(v);
    if (IsWild(have)) {
      SetRealAtomValue(i, RealValue(v), d);
      // A wild value leaves the atom wild, so a later default can still give it dimensions.
      // Otherwise the atom takes the value's dimensions, and later values must agree with them.
      if (!IsWild(dims)) SetRealAtomDims(i, dims);
    } else if (SameDimen(dims, have)) {
      SetRealAtomValue(i, RealValue(v), d);
    } else {
      WriteStatementNote(s, "Default right hand side is dimensionally inconsistent");
    }
  } else if (ValueKind(v) == EV_INTEGER) {
    // An integer counts as a dimensionless real: a default of 3 on a wild atom stores 3.0 and
    // fixes the atom as dimensionless. An atom that already has other dimensions keeps its value
    // and the statement is reported.
    if (IsWild(have)) {
      SetRealAtomValue(i, static_cast<double>(IntegerValue(v)), d);
      SetRealAtomDims(i, Dimensionless());
    } else if (SameDimen(have, Dimensionless())) {
      SetRealAtomValue(i, static_cast<double>(IntegerValue(v)), d);
    } else {
      WriteStatementNote(s, "Default right hand side is dimensionally inconsistent");
    }
  } else {
    WriteStatementNote(s, "Bad real default value");
  }
  DestroyValue(&v);
}

void DefaultBoolean(struct Instance *model, struct Instance *i, struct Statement *s,
                    unsigned long *depth) {
  // Unlike reals, an equal depth also returns. Of two defaults in a model at depth 3, the first
  // finds -1 and stores 3, and the second finds 3 and stops.
  int d = ModelDepth(model, depth);
  /* only over a deeper (or unset) one: between equals the first stays */
  if (AsUnsigned(DepthAssigned(i)) <= AsUnsigned(d)) return;
  struct EvalValue v = EvaluateInModel(model, AssignStatRHS(s));
  if (ValueKind(v) == EV_BOOLEAN) {
    SetBooleanAtomValue(i, BooleanValue(v), d);
  } else {
    WriteStatementNote(s, "Bad boolean default value");
  }
  DestroyValue(&v);
}

// No depth is compared, so each default that runs replaces the value before it, and the caller's
// depth is not needed here.
void DefaultInteger(struct Instance *model, struct Instance *i, struct Statement *s) {
  struct EvalValue v = EvaluateInModel(model, AssignStatRHS(s));
  if (ValueKind(v) == EV_INTEGER) {
    SetIntegerAtomValue(i, IntegerValue(v), 0);
  } else {
    WriteStatementNote(s, "Bad integer default value");
  }
  DestroyValue(&v);
}

void DefaultSymbol(struct Instance *model, struct Instance *i, struct Statement *s) {
  struct EvalValue v = EvaluateInModel(model, AssignStatRHS(s));
  if (ValueKind(v) == EV_SYMBOL) {
    SetSymbolAtomValue(i, SymbolValue(v));
  } else {
    WriteStatementNote(s, "Bad symbol default value");
  }
  DestroyValue(&v);
}

/* A FOR of defaults at the top of a list or a case: in a fresh table. */
void DefaultFORInFreshTable(struct Instance *model, struct Statement *s,
                            unsigned long *depth) {
  ForTableScope table;
  ExecuteDefaultFOR(model, s, depth);
}

// A nested FOR goes straight to ExecuteDefaultFOR without a fresh table, because its set and body
// may use the index of the FOR around it. Statements other than defaults are passed over silently.
void ExecuteDefaultFORBody(struct Instance *model, const struct StatementList *body,
                           unsigned long *depth) {
  unsigned long n = static_cast<unsigned long>(StatementListLength(body));
  for (unsigned long k = 1; k <= n; k++) {
    struct Statement *s = GetStatement(body, k);
    if (StatementType(s) == FOR && ForContainsAssignments(s)) {
      ExecuteDefaultFOR(model, s, depth);
    } else if (StatementType(s) == ASSIGNMENT) {
      ExecuteDefaultAssignment(model, s, depth);
    }
  }
}

/* The statements of a SELECT's taken case. */
void ExecuteCaseDefaults(struct Instance *model, unsigned long *position,
                         const struct StatementList *body, unsigned long *depth) {
  // On entry *position is that of the last statement already covered: the SELECT itself or the end
  // of the case before. It is raised before each statement and so ends on the last one of this
  // case.
  unsigned long n = static_cast<unsigned long>(StatementListLength(body));
  for (unsigned long k = 1; k <= n; k++) {
    struct Statement *s = GetStatement(body, k);
    (*position)++;
    // Positions count from 0 and GetStatement from 1. With the SELECT at position 4, the first
    // statement of its first case is at 5 and is fetched as number 6.
    assert(GetStatement(ModelStatementList(model), *position + 1) == s);
    switch (StatementType(s)) {
      case FOR:
        if (ForContainsAssignments(s)) DefaultFORInFreshTable(model, s, depth);
        break;
      case ASSIGNMENT:
        ExecuteDefaultAssignment(model, s, depth);
        break;
      case SELECT:
        // The nested SELECT moves *position over all of its own cases, so the next increment lands
        // on the statement that follows it in this body.
        ExecuteSELECTDefaults(model, position, s, depth);
        break;
      default:
        break;
    }
  }
}

}  // namespace

struct StatementList *ModelStatementList(struct Instance *i) {
  if (i == nullptr) return nullptr;
  struct TypeDescription *d = InstanceTypeDesc(i);
  return d != nullptr ? GetStatementList(d) : nullptr;
}

void Pass5InstantiateModel(struct Instance *root) {
  if (root == nullptr) return;
  EvalStateScope guard;
  struct DepthMemo depths;
  struct DepthMemo *saved = g_pass_depths;
  // The memo lives on this stack frame, so the global must be put back before returning or it
  // would point at a dead object. Restoring the saved pointer also keeps an enclosing walk's memo
  // in use.
  g_pass_depths = &depths;
  VisitInstanceTree(root, ExecuteModelDefaults, 0, 0);
  g_pass_depths = saved;
}

void ExecuteModelDefaults(struct Instance *i) {
  if (i == nullptr || InstanceKindOf(i) != MODEL_INST) return;
  struct StatementList *list = ModelStatementList(i);
  /* a FOR of defaults is not a top-level default: its bits count too */
  if (!TypeHasDefaults(InstanceTypeDesc(i)) &&
      (ListContainsBits(list) & CONTAINS_ASSIGNMENT) == 0) {
    return;
  }
  // Starts at 0 for each model and is shared by its FORs and SELECTs through the pointer. A value
  // carried over from another model would give the wrong precedence.
  unsigned long depth = 0;
  ExecuteDefaultStatements(i, list, &depth);
}

void ExecuteDefaultStatements(struct Instance *model, const struct StatementList *list,
                              unsigned long *depth) {
  unsigned long n = static_cast<unsigned long>(StatementListLength(list));
  // The flattened list holds the statements of a SELECT's cases right after it, so a SELECT must
  // move pos over them or they would run again as top-level defaults. A SELECT at 2 covering 3
  // statements leaves pos at 5, and the loop goes on at 6.
  for (unsigned long pos = 0; pos < n; pos++) {
    struct Statement *s = GetStatement(list, pos + 1);
    switch (StatementType(s)) {
      case FOR:
        if (ForContainsAssignments(s)) DefaultFORInFreshTable(model, s, depth);
        break;
      case ASSIGNMENT:
        ExecuteDefaultAssignment(model, s, depth);
        break;
      case SELECT:
        if (SelectContainsAssignments(s)) {
          ExecuteSELECTDefaults(model, &pos, s, depth);
        } else {
          pos += static_cast<unsigned long>(SelectStatNumberStats(s));
        }
        break;
      default:
        break;
    }
  }
}

void ExecuteDefaultAssignment(struct Instance *model, struct Statement *s,
                              unsigned long *depth) {
  /* 1. the left side */
  struct Instance *context = g_eval_context;
  enum FindErrorCode err = FIND_FOUND;
  gl_list_t lhs = FindInstances(model, AssignStatVar(s), &err);
  // The lookup may leave another context behind, so the caller's is put back before anything else
  // runs, including on the path where nothing was found.
  g_eval_context = context;
  if (lhs == nullptr) {
    WriteStatementNote(s, "Nonexistent LHS variable in default statement.");
    return;
  }
  /* 2. each instance it denotes, by kind */
  for (unsigned long k = 1; k <= gl_length(lhs); k++) {
    // The right side is evaluated afresh for each instance, so a wrong value is reported once per
    // instance that gets as far as evaluating it.
    struct Instance *i = static_cast<struct Instance *>(gl_fetch(lhs, k));
    switch (InstanceKindOf(i)) {
      case REAL_INST:
      case REAL_ATOM_INST:
        DefaultReal(model, i, s, depth);
        break;
      case INTEGER_INST:
      case INTEGER_ATOM_INST:
        DefaultInteger(model, i, s);
        break;
      case BOOLEAN_INST:
      case BOOLEAN_ATOM_INST:
        DefaultBoolean(model, i, s, depth);
        break;
      case SYMBOL_INST:
      case SYMBOL_ATOM_INST:
        DefaultSymbol(model, i, s);
        break;
      default:
        break; /* constants, sets, models and unselected parts */
    }
  }
  // Releases only the list; the instances belong to the tree.
  gl_destroy(lhs);
}

void ExecuteDefaultFOR(struct Instance *model, struct Statement *s,
                       unsigned long *depth) {
  Symbol index = ForStatIndex(s);
  /* 1. the index name must be free */
  if (FindForVar(g_eval_for_table, index) != nullptr) {
    Tlm_FPrintf(g_error_stream, "Error during default stage.\n");
    WriteStatementNote(s, "FOR construct uses duplicate index variable");
    // Nothing has been evaluated yet, so there is no value to release on this path.
    return;
  }
  /* 2. the set */
  struct EvalValue v = EvaluateInModel(model, ForStatExpr(s));
  // The value must outlive the iteration, which reads its set, so it is destroyed only after all
  // the branches. An empty set runs the body zero times without a message.
  if (ValueKind(v) == EV_SET) {
    // The callback is a lambda without captures, so that it can be passed as a plain function;
    // what the body needs travels through the data pointer. The struct stays valid because it is
    // used only during the call.
    struct Pass {
      struct Instance *model;
      const struct StatementList *body;
      unsigned long *depth;
    } pass = {model, ForStatStmts(s), depth};
    ForEachSetMember(
        s, SetValue(v),
        [](void *data) {
          struct Pass *p = static_cast<struct Pass *>(data);
          ExecuteDefaultFORBody(p->model, p->body, p->depth);
        },
        &pass);
  } else if (ValueKind(v) == EV_ERROR && (ErrorValue(v) == EVE_NAME_UNFOUND ||
                                          ErrorValue(v) == EVE_UNDEFINED_VALUE)) {
    /* 3. what cannot be used */
    Tlm_FPrintf(g_error_stream, "Error in default stage.\n");
    WriteStatementNote(s, "FOR has undefined values");
  } else if (ValueKind(v) == EV_ERROR) {
    ReportForEvalError(s, v);
  } else {
    Tlm_FPrintf(g_error_stream, "Error during default stage.\n");
    WriteStatementNote(s, "FOR expression returns the wrong type");
  }
  /* 4. the value released */
  DestroyValue(&v);
}

void ExecuteSELECTDefaults(struct Instance *model, unsigned long *position,
                           struct Statement *s, unsigned long *depth) {
  assert(StatementType(s) == SELECT);
  // An undecided SELECT is passed over without a message, but its statements must still be counted
  // so that the caller resumes after them.
  if (!CheckSELECTStatement(model, s)) {
    *position += static_cast<unsigned long>(SelectStatNumberStats(s));
    return;
  }
  // This is NULL when no case matches. The loop then never finds an equal case and skips them all.
  const struct SelectList *taken = SelectedCase(model, s);
  // The walk goes on past the taken case, since each case has to add its share to *position.
  for (const struct SelectList *c = SelectStatCases(s); c != nullptr;
       c = NextSelectCase(c)) {
    if (c == taken) {
      ExecuteCaseDefaults(model, position, SelectStatementList(c), depth);
    } else {
      // Counts nested SELECTs too: a case of two statements, one of them a SELECT covering 3 more,
      // moves *position by 5.
      SkipCaseStatements(position, SelectStatementList(c));
    }
  }
}
