/* The METHOD statements that do more than steer control flow: SWITCH
 * compares instance values with the constants of its cases, := stores
 * evaluated values into atoms, EXTERNAL calls a registered METHOD
 * procedure with lists of instances. */
#include <cassert>
#include <vector>

#include "compiler/dimen.h"
#include "compiler/evalstate.h"
#include "compiler/evalue.h"
#include "compiler/expr.h"
#include "compiler/extfunc_call.h"
#include "compiler/extfunc_registry.h"
#include "compiler/fortable.h"
#include "compiler/instance_enum.h"
#include "compiler/instance_name.h"
#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/interp_frame.h"
#include "compiler/interp_run.h"
#include "compiler/name.h"
#include "compiler/sets.h"
#include "compiler/statement.h"

namespace {

/* The code of a name that found nothing, by the find status. */
int32_t FindFailureCode(FindErrorCode err) {
  // Each status gets its own code so that SWITCH and EXTERNAL reports can say why a name failed.
  // FIND_FOUND comes here when the lookup reported success and the list still held no instance.
  switch (err) {
    case FIND_NOT_YET_MADE:
      return PROC_NAME_NOT_MADE;
    case FIND_SUBSCRIPT_UNDEFINED:
      return PROC_NAME_UNDEFINED;
    case FIND_IMPOSSIBLE:
      return PROC_NAME_MALFORMED;
    case FIND_FOUND:
      return PROC_UNEXPECTED_OK;
  }
  // Reached only by a status outside the four labels. The switch has no default, so a new
  // FindErrorCode needs its own case here or it is reported as PROC_BAD_NAME.
  return PROC_BAD_NAME;
}

/* The one valued instance a SWITCH variable names, or NULL with the code
 * of why not (PROC_CASE_MATCHED otherwise). */
Instance *SwitchVariable(ProcFrame *frame, const Name *name, int32_t *code) {
  FindErrorCode err = FIND_FOUND;
  gl_list_t found = FindInstances(frame->instance, name, &err);
  Instance *i = nullptr;
  // A missing list and an empty list are the same failure here, and only then is err consulted. A
  // name that denotes two instances gets PROC_CASE_EXTRA_VALUE, since a case value can be compared
  // with one instance only.
  if (found == nullptr || gl_length(found) == 0) {
    *code = FindFailureCode(err);
  } else if (gl_length(found) > 1) {
    *code = PROC_CASE_EXTRA_VALUE;
  } else {
    i = static_cast<Instance *>(gl_fetch(found, 1));
    // An atom that was never given a value has nothing to compare. The code says so, and i goes
    // back to NULL so that the caller skips the comparison.
    if (AtomAssigned(i) == 0) {
      *code = PROC_CASE_UNDEFINED;
      i = nullptr;
    } else {
      *code = PROC_CASE_MATCHED;
    }
  }
  // Only the list is released. The instance returned belongs to the instance tree and stays usable
  // after this.
  if (found != nullptr) gl_destroy(found);
  return i;
}

// The plain, atom and constant forms of a kind count as one, so a SWITCH can test constants as
// well as variables, although := refuses to store into constants.
bool IsKind(Instance *i, InstanceKind fundamental, InstanceKind atom,
            InstanceKind constant) {
  InstanceKind k = InstanceKindOf(i);
  return k == fundamental || k == atom || k == constant;
}
bool IsIntegerInstance(Instance *i) {
  return IsKind(i, INTEGER_INST, INTEGER_ATOM_INST, INTEGER_CONSTANT_INST);
}
bool IsSymbolInstance(Instance *i) {
  return IsKind(i, SYMBOL_INST, SYMBOL_ATOM_INST, SYMBOL_CONSTANT_INST);
}

/* Compares one variable's instance with one case value term. */
int32_t CompareCaseValue(Instance *i, const Expr *term) {
  // The kind of the term decides what the instance must be, and a mismatch yields an error code,
  // not PROC_CASE_UNMATCHED. An integer term 3 against a symbol instance gives PROC_CASE_INTEGER,
  // which ends the SWITCH; against an integer instance holding 4 it gives PROC_CASE_UNMATCHED, and
  // the next case is tried.
  switch (ExprType(term)) {
    case e_int:
      if (!IsIntegerInstance(i)) return PROC_CASE_INTEGER;
      return GetIntegerAtomValue(i) == ExprIValue(term) ? PROC_CASE_MATCHED
                                                        : PROC_CASE_UNMATCHED;
    case e_boolean:
      if (!IsKind(i, BOOLEAN_INST, BOOLEAN_ATOM_INST, BOOLEAN_CONSTANT_INST)) {
        return PROC_CASE_BOOLEAN;
      }
      // Tested before the truth values are compared: 2 is nonzero and would otherwise match only a
      // true instance. The kind check above still applies.
      if (ExprBValue(term) == 2) return PROC_CASE_MATCHED; /* ANY */
      // Both sides are reduced to zero or nonzero first, so different nonzero encodings of true
      // compare equal.
      return (GetBooleanAtomValue(i) != 0) == (ExprBValue(term) != 0)
                 ? PROC_CASE_MATCHED
                 : PROC_CASE_UNMATCHED;
    case e_symbol:
      if (!IsSymbolInstance(i)) return PROC_CASE_SYMBOL;
      // Symbols are compared as pointers, which works because equal texts share one entry of the
      // symbol table.
      return GetSymbolAtomValue(i) == ExprSymValue(term) ? PROC_CASE_MATCHED
                                                         : PROC_CASE_UNMATCHED;
    case e_var: {
      const Name *n = ExprName(term);
      ForVar *fv = nullptr;
      // Only a single plain name can be the index of an enclosing FOR loop. A qualified or
      // subscripted name leaves fv NULL and ends as PROC_CASE_WRONG_INDEX.
      if (n != nullptr && NextName(n) == nullptr && NameId(n)) {
        fv = FindForVar(g_eval_for_table, NameIdPtr(n));
      }
      if (fv == nullptr) return PROC_CASE_WRONG_INDEX;
      // The index is compared by its current value. With a FOR index i at 2, a case value i
      // matches an integer instance holding 2 on this pass and one holding 3 on the next. An index
      // that is neither integer nor symbol is refused.
      if (GetForVarKind(fv) == FOR_INTEGER) {
        if (!IsIntegerInstance(i)) return PROC_CASE_INTEGER;
        return GetIntegerAtomValue(i) == GetForVarIntValue(fv) ? PROC_CASE_MATCHED
                                                               : PROC_CASE_UNMATCHED;
      }
      if (GetForVarKind(fv) == FOR_SYMBOL) {
        if (!IsSymbolInstance(i)) return PROC_CASE_SYMBOL;
        return GetSymbolAtomValue(i) == GetForVarSymValue(fv) ? PROC_CASE_MATCHED
                                                              : PROC_CASE_UNMATCHED;
      }
      return PROC_CASE_WRONG_INDEX;
    }
    default:
      return PROC_CASE_WRONG_VALUE;
  }
}

}  // namespace

/* The case test: leaves PROC_CASE_MATCHED or PROC_CASE_UNMATCHED in the
 * frame's code, or reports the case error with FrameError. values NULL is
 * OTHERWISE. */
void AnalyzeSwitchCase(ProcFrame *frame, VariableList *vars, Set *values,
                       int case_number) {
  /* 1. matched until a variable and its value disagree */
  frame->code = PROC_CASE_MATCHED;
  // The loop step raises arg after each pair, including the one that ends the loop, so arg - 1 is
  // the number of the last variable tested. If the first variable fails, arg is 2 and the report
  // names variable 1.
  int arg = 1;
  if (values != nullptr) {
    /* 2. the variables and values in pairs */
    for (; vars != nullptr && values != nullptr && frame->code == PROC_CASE_MATCHED;
         vars = NextVariableNode(vars), values = NextSet(values), arg++) {
      int32_t code = PROC_CASE_MATCHED;
      Instance *i = SwitchVariable(frame, NamePointer(vars), &code);
      if (i != nullptr) code = CompareCaseValue(i, GetSingleExpr(values));
      // Anything but PROC_CASE_MATCHED stops the loop, so the variables after the first mismatch
      // are not looked up for this case, and a fault in one of them is not reported by it.
      frame->code = code;
    }
    // PROC_CASE_UNMATCHED is an ordinary answer and leaves the state alone. Any other code means
    // that the comparison could not be made.
    if (frame->code != PROC_CASE_MATCHED && frame->code != PROC_CASE_UNMATCHED) {
      ProcWriteCaseError(frame, case_number, arg - 1);
      frame->state = FrameError;
    }
    return;
  }
  /* 3. OTHERWISE: every variable one valued instance */
  for (; vars != nullptr && frame->code == PROC_CASE_MATCHED;
       vars = NextVariableNode(vars), arg++) {
    int32_t code = PROC_CASE_MATCHED;
    (void)SwitchVariable(frame, NamePointer(vars), &code);
    frame->code = code;
  }
  // SwitchVariable never yields PROC_CASE_UNMATCHED, so whatever differs from PROC_CASE_MATCHED
  // here is an error. The case number -1 marks OTHERWISE in the report.
  if (frame->code != PROC_CASE_MATCHED) {
    ProcWriteCaseError(frame, -1, arg - 1);
    frame->state = FrameError;
  }
}

void RunSwitchStatement(ProcFrame *frame, Statement *s) {
  /* 1. the state on entry and the case counter */
  FrameState entry = frame->state;
  int case_number = 1;
  // Counts the cases that ran. A match does not end the loop: when its body finishes normally the
  // later cases are tested too, so two cases that both match both run, and OTHERWISE is left out.
  int matched = 0;
  for (SwitchList *c = SwitchStatCases(s); c != nullptr; c = c->next, case_number++) {
    if (c->values != nullptr) {
      /* 2. a case with values */
      AnalyzeSwitchCase(frame, SwitchStatVL(s), c->values, case_number);
      if (frame->code == PROC_CASE_UNMATCHED) continue;
      if (frame->code != PROC_CASE_MATCHED) {
        frame->state = FrameError;
        return;
      }
      // The test left PROC_CASE_MATCHED in the code. It is cleared so that it cannot be taken for
      // an outcome of the body.
      frame->code = PROC_NO_CODE;
      frame->state = FrameLoop;
      RunStatementList(frame, c->statements);
      matched++;
      if (frame->state == FrameOK || frame->state == FrameLoop) {
        // The body ran under FrameLoop. The state on entry is put back so that the statements
        // after the SWITCH, and a loop around it, see the state they had before.
        frame->state = entry;
      } else if ((frame->state == FrameContinue && entry == FrameLoop) ||
                 frame->state == FrameReturn) {
        return;
      }
    } else if (matched == 0) {
      /* 3. OTHERWISE when nothing matched before */
      AnalyzeSwitchCase(frame, SwitchStatVL(s), nullptr, -1);
      // AnalyzeSwitchCase has already reported the fault and set FrameError, so leaving is enough.
      if (frame->code != PROC_CASE_MATCHED) return;
      frame->code = PROC_NO_CODE;
      RunStatementList(frame, c->statements);
      matched = 1;
      // A code other than PROC_NO_CODE can only come from the body, since it was cleared just
      // before.
      if (frame->code != PROC_NO_CODE) {
        ProcWriteStatementReport(frame, "Error in execution of SWITCH statements\n");
        return;
      }
    }
  }
  /* 4. a SWITCH that matched no case warns */
  if (matched == 0)
    ProcWriteStatementWarning(frame, "No case matched in SWITCH statement\n");
}

/* Stores value into one instance; false after the refusal was set and
 * reported. */
bool AssignAtomValue(Instance *i, const EvalValue &value, ProcFrame *frame) {
  int32_t refusal = PROC_NO_CODE;
  switch (InstanceKindOf(i)) {
    case REAL_INST:
    case REAL_ATOM_INST: {
      // The dimension check answers with the dimensions the atom is to have, or NULL when the two
      // sides disagree. An integer is checked as dimensionless and then widened, so 3 can be
      // stored in a real atom only if the atom's dimensions accept that.
      const Dimensions *have = RealAtomDims(i);
      const Dimensions *d = nullptr;
      double x = 0.0;
      if (ValueKind(value) == EV_REAL) {
        d = CheckDimensionsMatch(RealValueDimensions(value), have);
        x = RealValue(value);
      } else if (ValueKind(value) == EV_INTEGER) {
        d = CheckDimensionsMatch(Dimensionless(), have);
        x = static_cast<double>(IntegerValue(value));
      } else {
        refusal = PROC_ASGN_NOT_REAL;
        break;
      }
      if (d == nullptr) {
        refusal = PROC_ASGN_DIMENSION;
        break;
      }
      // Dimensions are written only when the check gave others than the atom has, and before the
      // value, so that the value is never stored under the old ones.
      if (d != have) SetRealAtomDims(i, d);
      SetRealAtomValue(i, x, 0);
      break;
    }
    case INTEGER_INST:
    case INTEGER_ATOM_INST:
      // There is no narrowing: a real 2.0 is refused for an integer atom, although an integer is
      // accepted for a real one.
      if (ValueKind(value) != EV_INTEGER) {
        refusal = PROC_ASGN_NOT_INTEGER;
      } else {
        SetIntegerAtomValue(i, IntegerValue(value), 0);
      }
      break;
    case BOOLEAN_INST:
    case BOOLEAN_ATOM_INST:
      if (ValueKind(value) != EV_BOOLEAN) {
        refusal = PROC_ASGN_NOT_BOOLEAN;
      } else {
        SetBooleanAtomValue(i, BooleanValue(value), 0);
      }
      break;
    case SYMBOL_INST:
    case SYMBOL_ATOM_INST:
      if (ValueKind(value) != EV_SYMBOL) {
        refusal = PROC_ASGN_NOT_SYMBOL;
      } else {
        SetSymbolAtomValue(i, SymbolValue(value));
      }
      break;
    case SET_INST:
    case SET_ATOM_INST:
    case REAL_CONSTANT_INST:
    case BOOLEAN_CONSTANT_INST:
    case INTEGER_CONSTANT_INST:
    case SYMBOL_CONSTANT_INST:
      refusal = PROC_ASGN_CONSTANT;
      break;
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
    case MODEL_INST:
    case REL_INST:
      refusal = PROC_ASGN_COMPOUND;
      break;
    case DUMMY_INST:
      // Only a warning: refusal stays PROC_NO_CODE, so the function returns true and the caller
      // goes on with the remaining instances.
      ProcWriteStatementWarning(
          frame,
          "Assignment to an unSELECTed_part ignored.SELECT should be "
          "shadowed by SWITCH in METHODS");
      break;
    default:
      refusal = PROC_ASGN_BOGUS;
      break;
  }
  if (refusal == PROC_NO_CODE) return true;
  ProcSetError(frame, refusal);
  ProcWriteAssignmentError(frame);
  return false;
}

void RunAssignmentStatement(ProcFrame *frame, Statement *s) {
  /* 1. the left side */
  FindErrorCode err = FIND_FOUND;
  // The left side may name many instances. It is resolved before the right side is evaluated, so a
  // left side that finds nothing costs no evaluation.
  gl_list_t targets = FindInstances(frame->instance, AssignStatVar(s), &err);
  if (targets == nullptr || gl_length(targets) == 0) {
    if (targets != nullptr) gl_destroy(targets);
    ProcSetError(frame, PROC_ASGN_NO_LHS);
    ProcWriteAssignmentError(frame);
    return;
  }
  /* 2. the right side */
  EvalValue v = ProcEvaluate(frame, AssignStatRHS(s));
  if (ValueKind(v) == EV_ERROR) {
    ProcSetError(frame, PROC_ASGN_RHS_ERROR);
    ProcWriteAssignmentError(frame);
  } else {
    /* 3. each instance until the first refusal */
    unsigned long n = gl_length(targets);
    for (unsigned long k = 1; k <= n; k++) {
      // Nothing is rolled back. If the second of three instances refuses the value, the first
      // keeps its new value and the third is untouched. The refusal is already set and reported by
      // AssignAtomValue.
      if (!AssignAtomValue(static_cast<Instance *>(gl_fetch(targets, k)), v, frame))
        break;
    }
  }
  // Reached after success, refusal and evaluation error alike, since the value returned by
  // ProcEvaluate belongs to this function in each case.
  DestroyValue(&v);
  gl_destroy(targets);
}

gl_list_t BuildExternalArgs(Instance *context, const VariableList *args,
                            std::vector<ExtArgFailure> *failures) {
  /* subscripts that name several values keep the order written, for the
   * lookups of the arguments only */
  g_ordered_subscripts = 1;
  // One slot more than the arguments, so the capacity is at least 1 even for a call without
  // arguments.
  gl_list_t arglist = gl_create(static_cast<unsigned long>(VariableListLength(args)) + 1);
  unsigned arg = 1;
  for (const VariableList *v = args; v != nullptr; v = NextVariableNode(v), arg++) {
    const Name *name = NamePointer(v);
    FindErrorCode err = FIND_FOUND;
    gl_list_t found = FindInstances(context, name, &err);
    if (found == nullptr) {
      found = gl_create(1);
      // SELF is tried only after the ordinary lookup gave no list, so a part that is really called
      // SELF takes precedence over the context.
      if (name != nullptr && NextName(name) == nullptr && NameId(name) &&
          NameIdPtr(name) == AddSymbol("SELF")) {
        gl_append(found, context);
      } else {
        failures->push_back(ExtArgFailure{arg, err});
      }
    }
    // A failed argument still adds its empty list, which keeps position k of arglist equal to
    // argument k. From here on arglist owns found.
    gl_append(arglist, found);
  }
  // The flag is process-wide, so it must be cleared on the way out or later lookups elsewhere
  // would run in written order too. A new early return above would have to clear it as well.
  g_ordered_subscripts = 0;
  return arglist;
}

void RunExternalStatement(ProcFrame *frame, Statement *s) {
  /* 1. the METHOD procedure */
  const char *func = ExternalStatFuncName(s);
  ExtFuncLookup why = EXTFUNC_MISSING;
  ExtFunc *efunc = LookupExtFuncOfKind(func, EXTFUNC_METHOD, &why);
  // A function registered under another kind is let through with efunc NULL, and the next test
  // reports it as having no evaluation. Both early returns come before the argument lists exist,
  // so they have nothing to release.
  if (efunc == nullptr && why != EXTFUNC_WRONG_KIND) {
    ProcSetError(frame, PROC_UNEXPECTED_OK);
    ProcWriteStatementReport(frame, "External function has not been loaded");
    return;
  }
  ExtMethodRun run = efunc != nullptr ? GetExtFuncRun(efunc) : nullptr;
  if (run == nullptr) {
    ProcSetError(frame, PROC_UNEXPECTED_OK);
    ProcWriteStatementReport(frame,
                             "Nonexistent Evaluation for old-style external function");
    return;
  }
  /* 2. the argument lists */
  std::vector<ExtArgFailure> failures;
  gl_list_t arglist =
      BuildExternalArgs(frame->instance, ExternalStatVarList(s), &failures);
  if (!failures.empty()) {
    /* 3. every failed argument reported; nothing is called */
    frame->state = FrameError;
    ProcWriteStatementReport(frame,
                             "Incorrect arguments to old-style external function.");
    for (const ExtArgFailure &f : failures) {
      // The loop goes through all failures, so one run shows the user every bad argument.
      ProcWriteExtArgError(frame, func, FindFailureCode(f.status), f.arg);
    }
    // Set after the reports, so that the frame ends with the same code as the other failures of
    // this statement.
    frame->code = PROC_UNEXPECTED_OK;
  } else {
    /* 4. the call; a failure ends with code 1 like every other */
    ExtCallContext context;
    InitExtCallContext(&context);
    if (run(&context, frame->instance, arglist) != 0) {
      ProcSetError(frame, PROC_UNEXPECTED_OK);
      ProcWriteStatementReport(frame, "Error in evaluating external function.");
    } else {
      frame->state = FrameOK;
    }
  }
  /* 5. the argument list released */
  DestroyExtArgList(arglist);
}
