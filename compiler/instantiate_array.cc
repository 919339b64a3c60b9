/* Array construction and expansion for instantiation: dense subscripts are
 * typed from the model, array levels are expanded over their evaluated
 * index sets, and failures are reported once at the declaring statement. */
#include "compiler/instantiate_array.h"

#include <cassert>

#include "compiler/childlist.h"
#include "compiler/evalstate.h"
#include "compiler/evaluate.h"
#include "compiler/expr.h"
#include "compiler/fortable.h"
#include "compiler/instance_array.h"
#include "compiler/instance_name.h"
#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/name.h"
#include "compiler/sets.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

/* The message of the last failed expansion, until it is written. */
static const char *g_expansion_message = nullptr;

const char *ArrayExpansionMessage(void) { return g_expansion_message; }

namespace {

/* The reason a list value did not convert into a set. */
const char *SetConversionMessage(const struct EvalValue &v) {
  switch (ValueKind(v)) {
    case EV_REAL:
      return "Incorrect real-valued array subscript.";
    case EV_INTEGER:
      return "Incorrectly integer-valued array range.";
    case EV_SYMBOL:
      return "Incorrect symbol-valued array range.";
    case EV_BOOLEAN:
      return "Incorrect boolean-valued array subscript.";
    case EV_LIST:
      return "Incorrect list-valued array subscript.";
    case EV_ERROR:
      return ErrorValue(v) == EVE_TYPE_CONFLICT
                 ? "Set expression type conflict in array subscript."
                 : "Generic error 1 in array subscript.";
    default:
      return "Generic error 2 in array subscript.";
  }
}

/* 1 integer, 0 symbol, -1 undecided: the first term of an expression. */
int FindExprType(const struct Expr *e, struct Instance *model) {
  if (e == nullptr) return -1;
  switch (ExprType(e)) {
    case e_int:
      return 1;
    case e_symbol:
      return 0;
    case e_set:
      return FindSetIndexType(ExprSValue(e), model);
    case e_var: {
      enum FindErrorCode err = FIND_FOUND;
      gl_list_t found = FindInstances(model, ExprName(e), &err);
      if (found != nullptr && gl_length(found) > 0) {
        struct Instance *i = static_cast<struct Instance *>(gl_fetch(found, 1));
        gl_destroy(found);
        switch (InstanceKindOf(i)) {
          case INTEGER_INST:
          case INTEGER_ATOM_INST:
          case INTEGER_CONSTANT_INST:
            return 1;
          case SYMBOL_INST:
          case SYMBOL_ATOM_INST:
          case SYMBOL_CONSTANT_INST:
            return 0;
          case SET_INST:
          case SET_ATOM_INST:
            return IntegerSetInstance(i) ? 1 : 0;
          default:
            Tlm_FPrintf(g_error_stream,
                        "Incorrect index type; guessing integer index.\n");
            return 1;
        }
      }
      if (found != nullptr) gl_destroy(found);
      Symbol id = SimpleNameIdPtr(ExprName(e));
      struct ForVar *fv = id != nullptr ? FindForVar(g_eval_for_table, id) : nullptr;
      if (fv == nullptr) return -1;
      switch (GetForVarKind(fv)) {
        case FOR_INTEGER:
          return 1;
        case FOR_SYMBOL:
          return 0;
        default:
          Tlm_FPrintf(g_error_stream, "Undefined FOR or indigestible variable.\n");
          return -1;
      }
    }
    default:
      if (g_fruitless_sweeps > 3) {
        Tlm_FPrintf(g_error_stream,
                    "Heuristic FindExprType failed. Check your indices.\n");
        Tlm_FPrintf(g_error_stream, "Report this failure to %s if no apparent error.\n",
                    TRELMO_CONTACT);
        Tlm_FPrintf(g_error_stream, "Assuming integer array index.\n");
      }
      return -1;
  }
}

}  // namespace

int FindSetIndexType(const struct Set *set, struct Instance *model) {
  for (const struct Set *s = set; s != nullptr; s = NextSet(s)) {
    if (SetType(s)) return 1;
  }
  for (const struct Set *s = set; s != nullptr; s = NextSet(s)) {
    int t = FindExprType(GetSingleExpr(s), model);
    if (t == 0 || t == 1) return t;
  }
  return -1;
}

gl_list_t MakeDenseIndices(const struct Name *name, struct Instance *model) {
  if (name == nullptr || !NameId(name) || NextName(name) == nullptr ||
      NameId(NextName(name))) {
    return nullptr;
  }
  gl_list_t list = gl_create(2);
  for (const struct Name *n = NextName(name); n != nullptr && !NameId(n);
       n = NextName(n)) {
    int t = FindSetIndexType(NameSetPtr(n), model);
    if (t < 0) {
      for (unsigned long k = 1; k <= gl_length(list); k++) {
        DestroyIndexType(static_cast<struct IndexType *>(gl_fetch(list, k)));
      }
      gl_destroy(list);
      return nullptr;
    }
    gl_append(list, CreateIndexType(CopySetList(NameSetPtr(n)), t));
  }
  return list;
}

int ExpandArrayLevelFromValue(struct Instance *array, unsigned long n,
                              struct EvalValue value, int *changed,
                              struct Instance *rhsinst, struct Instance *arginst,
                              gl_list_t records) {
  /* 1. only a list can index a level */
  if (ValueKind(value) != EV_LIST) {
    int failed = 1;
    if (ValueKind(value) == EV_ERROR) {
      if (ErrorValue(value) == EVE_NAME_UNFOUND ||
          ErrorValue(value) == EVE_UNDEFINED_VALUE) {
        failed = 0;
      } else {
        g_expansion_message = "Array instance has incorrect index type.";
      }
    } else {
      g_expansion_message = "Array instance has incorrect index value type.";
    }
    DestroyValue(&value);
    return failed;
  }
  /* 2. the list as a set */
  struct EvalValue set = CreateSetFromList(value);
  if (ValueKind(set) != EV_SET) {
    g_expansion_message = SetConversionMessage(set);
    DestroyValue(&set);
    DestroyValue(&value);
    return 1;
  }
  /* a set of the other key kind than the level cannot be expanded */
  enum SetInstValueKind kind = KindOfSet(SetValue(set));
  gl_list_t indices = GetArrayIndexList(InstanceTypeDesc(array));
  unsigned long level = static_cast<unsigned long>(InstanceArrayLevel(array)) + n;
  int int_level = indices != nullptr && level <= gl_length(indices) &&
                  GetIndexType(static_cast<struct IndexType *>(gl_fetch(indices, level)));
  if ((kind == integer_set && !int_level) || (kind == string_set && int_level)) {
    g_expansion_message = "Array instance has incorrect index value type.";
    DestroyValue(&set);
    DestroyValue(&value);
    return 1;
  }
  /* 3. expand */
  ExpandArray(array, n, SetValue(set), rhsinst, arginst, records);
  *changed = 1;
  DestroyValue(&set);
  DestroyValue(&value);
  return 0;
}

int TryChildExpansion(struct Instance *array, struct Instance *parent, int *changed,
                      struct Instance *rhsinst, struct Instance *arginst,
                      gl_list_t records) {
  int failures = 0;
  unsigned long last = 0;
  for (;;) {
    unsigned long n = NextToExpand(array);
    if (n == 0 || n <= last) break;
    last = n;
    if (g_eval_context != nullptr) {
      Tlm_FPrintf(g_error_stream, "TryChildExpansion with mixed instance\n");
      failures++;
      continue;
    }
    struct Set *index = IndexSet(array, n);
    g_eval_context = parent;
    struct EvalValue value = EvaluateSet(index, InstanceEvaluateName);
    g_eval_context = nullptr;
    int undefined =
        ValueKind(value) == EV_ERROR && (ErrorValue(value) == EVE_NAME_UNFOUND ||
                                         ErrorValue(value) == EVE_UNDEFINED_VALUE);
    if (ExpandArrayLevelFromValue(array, n, value, changed, rhsinst, arginst, records)) {
      failures++;
    }
    if (undefined) break;
  }
  return failures;
}

void WriteArrayExpansionError(struct Instance *model, unsigned long pos) {
  struct Statement *s = ChildListStatement(GetChildList(InstanceTypeDesc(model)), pos);
  if (s == nullptr || StatWrong(s)) return;
  if (g_expansion_message != nullptr) {
    Tlm_FPrintf(g_error_stream, "%s\n", g_expansion_message);
    g_expansion_message = nullptr;
  }
  MarkStatContext(s, STAT_WRONG);
  WriteStatementError(g_error_stream, s,
                      StatInFOR(s) ? "Add another FOR index. In FOR loops, all array "
                                     "subscripts must be scalar values, not sets."
                                   : "Subscripts of conflicting or incorrect types in "
                                     "rectangular array.",
                      1, 0);
  WriteStatementLastWarning(g_error_stream, s);
}
