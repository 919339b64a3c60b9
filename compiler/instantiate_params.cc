/* Phase 1 parameter passing: builds the argument instance of a statement
 * that names a parameterised MODEL, binds each argument to its parameter,
 * runs the absorbed statements of a refining type in it, and checks the
 * arguments and the WHERE list. Every attempt starts from nothing and
 * releases what it made on every exit. */
#include "compiler/instantiate_params.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/childlist.h"
#include "compiler/dimen.h"
#include "compiler/evalstate.h"
#include "compiler/evaluate.h"
#include "compiler/fortable.h"
#include "compiler/instance_array.h"
#include "compiler/instance_copy.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_name.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/instance_write.h"
#include "compiler/instantiate_array.h"
#include "compiler/instantiate_for.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/library.h"
#include "compiler/name.h"
#include "compiler/setinst.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

namespace {

const char *const kParameterErrors[] = {
    "Nothing wrong with parameter",
    "Bad input statement or parent or arginstptr.",
    "Incompatible argument type.",
    "Incomplete assignment of absorbed pass-by-value array.",
    "Error in absorbed assignment RHS.",
    "Mismatch in range of array subscripts.",
    "Insufficient memory - crashing soon",
    "Nonexistent argument. (bad set in array expression, probably)",
    "Too many instances named for 1 parameter slot",
    "Bad expression passed to IS_A",
    "Something rotten in lint",
    "Instance doesn't yet exist",
    "Instance not sufficiently refined",
    "Argument value not assigned",
    "Argument value != required value",
    "Array object given has with too many/too few subscripts.",
    "Incorrect instance named in WILL_BE_THE_SAME.",
    "Nonexistent instance named in WILL_NOT_BE_THE_SAME.",
    "Merged instances found in WILL_NOT_BE_THE_SAME.",
    "Refinement cannot reassign constant value.",
    "Refinement must pass in same objects used in IS_A.",
    "Improper FOR loop in WHERE statements",
    "WHERE condition unsatisfied",
    "WHERE condition incorrect (system exception occurred)",
    "WHERE condition incorrect (nonconstant value)",
    "WHERE condition incorrect (nonboolean value)",
};
constexpr int kParameterErrorCount =
    static_cast<int>(sizeof(kParameterErrors) / sizeof(kParameterErrors[0]));

/* The parameter codes this file produces by name. */
enum ParameterCode : int {
  PC_DONE = 1,
  PC_LATER = 0,
  PC_BAD_INPUT = -1,
  PC_INCOMPATIBLE = -2,
  PC_SUBSCRIPT_MISMATCH = -5,
  PC_NO_MEMORY = -6,
  PC_NONEXISTENT = -7,
  PC_TOO_MANY = -8,
  PC_BAD_EXPRESSION = -9,
  PC_ROTTEN = -10,
  PC_NOT_MADE = -11,
  PC_NOT_REFINED = -12,
  PC_UNASSIGNED = -13,
  PC_WRONG_VALUE = -14,
  PC_SUBSCRIPT_LEVELS = -15,
  PC_NOT_SAME = -16,
  PC_NOT_SAME_MISSING = -17,
  PC_MERGED = -18,
  PC_REASSIGNED = -19,
  PC_OTHER_OBJECT = -20,
  PC_BAD_FOR = -21,
  PC_UNSATISFIED = -22,
  PC_NONCONSTANT = -24,
  PC_NONBOOLEAN = -25
};

/* The states of a record of the check chain. */
enum PendingStatus : int {
  pp_ERR = 0,                  /* failed */
  pp_MAKE_SCALAR = 1,          /* absorbed IS_A of a scalar to execute */
  pp_MAKE_ARRAY = 2,           /* absorbed IS_A of an array to execute */
  pp_CHECK_ARRAY = 3,          /* array argument against its declared subscripts */
  pp_ASSIGN = 4,               /* absorbed constant assignment to execute */
  pp_SET_SCALAR = 5,           /* absorbed scalar waiting for its value */
  pp_CHECK_ARRAY_ASSIGNED = 6, /* absorbed array waiting for all its values */
  pp_VERIFY_VALUE = 7,         /* reference argument against its WITH_VALUE */
  pp_DONE = 8
};

const char *ParameterText(int code) {
  return -code >= 0 && -code < kParameterErrorCount ? kParameterErrors[-code]
                                                    : "Unknown parameter error";
}

/* The value of an expression with context as the place names are found
 * from, the declarative-context flag cleared. The caller destroys it. */
struct EvalValue EvaluateIn(struct Instance *context, const struct Expr *expr) {
  EvalStateScope guard;
  g_eval_context = context;
  g_eval_procedural = 0;
  return EvaluateExpr(expr, nullptr, InstanceEvaluateName);
}

int NotYet(struct EvalValue v) {
  return ValueKind(v) == EV_ERROR &&
         (ErrorValue(v) == EVE_NAME_UNFOUND || ErrorValue(v) == EVE_UNDEFINED_VALUE);
}

/* An argument that is not available yet: its reason, in the last sweep. */
void WriteParameterWaiting(const struct Set *arg, unsigned long argn,
                           const struct Statement *s, int code) {
  if (code >= 0 || g_fruitless_sweeps < 4) return;
  Tlm_FPrintf(g_error_stream, "Parameter list waiting on sufficient type or value of:\n");
  if (arg != nullptr && argn > 0) {
    Tlm_FPrintf(g_error_stream, "  Argument %lu:", argn);
    WriteSet(g_error_stream, arg);
    Tlm_FPrintf(g_error_stream, "\n");
  }
  WriteUnexecutedMessage(g_error_stream, s, ParameterText(code));
}

/* The instances of a name from context, the evaluation context kept. NULL
 * with *err when the name finds nothing. */
gl_list_t FindFrom(struct Instance *context, const struct Name *name,
                   enum FindErrorCode *err) {
  struct Instance *saved = g_eval_context;
  gl_list_t found = FindInstances(context, name, err);
  g_eval_context = saved;
  return found;
}

/* The one instance the name denotes from context, or NULL. */
struct Instance *FindSingleInstance(struct Instance *context, const struct Name *name) {
  enum FindErrorCode err = FIND_FOUND;
  gl_list_t found = FindFrom(context, name, &err);
  if (found == nullptr) return nullptr;
  struct Instance *one = gl_length(found) == 1
                             ? static_cast<struct Instance *>(gl_fetch(found, 1))
                             : nullptr;
  gl_destroy(found);
  return one;
}

/* The instances an argument that is a name denotes from the model; an
 * argument of any other form can never name one (FIND_IMPOSSIBLE). An
 * empty result gives NULL with FIND_FOUND. */
gl_list_t FindArgumentInstances(struct Instance *model, const struct Set *arg,
                                enum FindErrorCode *err) {
  const struct Expr *e =
      arg != nullptr && SetType(arg) == 0 ? GetSingleExpr(arg) : nullptr;
  if (e == nullptr || TermCount(e) != 1 || ExprType(e) != e_var) {
    *err = FIND_IMPOSSIBLE;
    return nullptr;
  }
  gl_list_t found = FindFrom(model, ExprName(e), err);
  if (found != nullptr && gl_length(found) == 0) {
    gl_destroy(found);
    *err = FIND_FOUND;
    return nullptr;
  }
  return found;
}

int IsSubscriptedName(const struct Name *name) {
  return name != nullptr && NameId(name) && NextName(name) != nullptr &&
         !NameId(NextName(name));
}

/* 1 while the instance (or, for an array of constants or sets, one of its
 * constants or sets) has no value. */
int ArgumentValueUnassigned(struct Instance *i) {
  if (i == nullptr) return 1;
  switch (InstanceKindOf(i)) {
    case REAL_CONSTANT_INST:
    case INTEGER_CONSTANT_INST:
    case BOOLEAN_CONSTANT_INST:
    case SYMBOL_CONSTANT_INST:
      return !AtomAssigned(i);
    case SET_ATOM_INST:
      return SetAtomList(i) == nullptr;
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST: {
      const struct TypeDescription *elem = GetArrayBaseType(InstanceTypeDesc(i));
      if (elem == nullptr || (!BaseTypeIsConstant(elem) && GetBaseType(elem) != set_type))
        return 0;
      gl_list_t leaves = CollectArrayLeaves(i, nullptr);
      int unassigned = 0;
      for (unsigned long k = 1; k <= gl_length(leaves) && !unassigned; k++) {
        struct Instance *leaf = static_cast<struct Instance *>(gl_fetch(leaves, k));
        enum InstanceKind kind = InstanceKindOf(leaf);
        if (InstKindIsConstant(kind) || kind == SET_ATOM_INST)
          unassigned = ArgumentValueUnassigned(leaf);
      }
      gl_destroy(leaves);
      return unassigned;
    }
    case REAL_INST:
    case INTEGER_INST:
    case BOOLEAN_INST:
    case SYMBOL_INST:
    case SET_INST:
    case REAL_ATOM_INST:
    case INTEGER_ATOM_INST:
    case BOOLEAN_ATOM_INST:
    case SYMBOL_ATOM_INST:
    case MODEL_INST:
    case REL_INST:
    case LREL_INST:
    case WHEN_INST:
    case SIM_INST:
    case DUMMY_INST:
      return 0;
    default:
      return 1;
  }
}

/* Whether the elements of an array argument fit the parameter type: 1
 * all fit, 0 some are not refined enough yet, -1 some never can. */
int ArrayElementsConform(struct Instance *array, const struct TypeDescription *ptype,
                         Symbol of_type) {
  if (array == nullptr || ptype == nullptr) return -1;
  const struct TypeDescription *elem = GetArrayBaseType(InstanceTypeDesc(array));
  if (elem != nullptr && GetBaseType(elem) != set_type &&
      MoreRefined(elem, ptype) == elem)
    return 1;
  gl_list_t leaves = CollectArrayLeaves(array, nullptr);
  int result = 1;
  for (unsigned long k = 1; k <= gl_length(leaves) && result >= 0; k++) {
    struct Instance *leaf = static_cast<struct Instance *>(gl_fetch(leaves, k));
    const struct TypeDescription *t = InstanceTypeDesc(leaf);
    if (InstanceKindOf(leaf) == SET_ATOM_INST) {
      int fits = t == ptype;
      if (fits && of_type != nullptr && std::string(of_type) == "integer_constant")
        fits = IntegerSetInstance(leaf);
      if (fits && of_type != nullptr && std::string(of_type) == "symbol_constant")
        fits = !IntegerSetInstance(leaf);
      if (!fits) result = -1;
    } else if (t != ptype) {
      const struct TypeDescription *more = MoreRefined(t, ptype);
      if (more == nullptr) {
        result = -1;
      } else if (more == ptype) {
        result = 0;
      }
    }
  }
  gl_destroy(leaves);
  return result;
}

/* The WITH_VALUE check of a reference parameter: 1 agrees (or nothing to
 * check), 0 not decidable yet, PC_WRONG_VALUE disagrees. */
int CheckWithValue(struct Instance *i, struct Instance *arginst,
                   const struct Statement *p) {
  if (StatementType(p) != WILLBE || GetStatCheckValue(p) == nullptr) return 1;
  enum InstanceKind kind = InstanceKindOf(i);
  if (!InstKindIsConstant(kind) && kind != SET_ATOM_INST) return 1;
  if (ArgumentValueUnassigned(i)) return 0;
  /* the expression belongs to the type: a loop index around the statement
   * is not in its scope */
  struct EvalValue v;
  {
    ForTableScope scope;
    v = EvaluateIn(arginst, GetStatCheckValue(p));
  }
  int result = PC_WRONG_VALUE;
  if (ValueKind(v) == EV_ERROR) {
    result = NotYet(v) ? 0 : PC_WRONG_VALUE;
  } else if (!IsConstantValue(v)) {
    Tlm_FPrintf(g_error_stream, "Variable value found where constant required\n");
  } else {
    int equal = 0;
    switch (kind) {
      case SET_ATOM_INST:
        equal = ValueKind(v) == EV_SET && SetsEqual(SetAtomList(i), SetValue(v));
        break;
      case SYMBOL_CONSTANT_INST:
        equal = ValueKind(v) == EV_SYMBOL && SymbolValue(v) == GetSymbolAtomValue(i);
        break;
      case BOOLEAN_CONSTANT_INST:
        equal = ValueKind(v) == EV_BOOLEAN &&
                (BooleanValue(v) != 0) == (GetBooleanAtomValue(i) != 0);
        break;
      case REAL_CONSTANT_INST:
        if (ValueKind(v) == EV_REAL) {
          equal = RealValue(v) == RealAtomValue(i) &&
                  CmpDimen(RealValueDimensions(v), RealAtomDims(i)) == 0;
        } else if (ValueKind(v) == EV_INTEGER) {
          equal = CmpDimen(RealAtomDims(i), Dimensionless()) == 0 &&
                  static_cast<double>(IntegerValue(v)) == RealAtomValue(i);
        }
        break;
      case INTEGER_CONSTANT_INST:
        if (ValueKind(v) == EV_INTEGER) {
          equal = IntegerValue(v) == GetIntegerAtomValue(i);
        } else if (ValueKind(v) == EV_REAL && RealValue(v) == 0.0 &&
                   IsWild(RealValueDimensions(v))) {
          equal = GetIntegerAtomValue(i) == 0;
        }
        break;
      default:
        break;
    }
    result = equal ? 1 : PC_WRONG_VALUE;
  }
  DestroyValue(&v);
  return result;
}

/* Puts the instance in the argument instance's slot of the parameter
 * name; a shared instance gains the argument instance as parent only once.
 * 0 after a message when the slot is filled already. */
int StoreParameterChild(struct Instance *arginst, struct Instance *i,
                        const struct Name *name, const struct Statement *p, int shared) {
  Symbol id = NameId(name) ? NameIdPtr(name) : nullptr;
  unsigned long pos =
      id != nullptr ? ChildListPos(GetChildList(InstanceTypeDesc(arginst)), id) : 0;
  if (pos == 0) {
    WriteStatementNote(p, "Unknown parameter name.  Never should happen");
    Tlm_Panic(2, "StoreParameterChild", "Unknown parameter name.  Never should happen");
  }
  if (InstanceChild(arginst, pos) != nullptr) {
    char *text = WriteNameString(name);
    std::string message =
        std::string("IS_A statement attempting to redefine child ") + (text ? text : "");
    free(text);
    WriteStatementNote(p, message.c_str());
    return 0;
  }
  StoreChildPtr(arginst, pos, i);
  if (!shared || SearchForParent(i, arginst) == 0) AddParent(i, arginst);
  return 1;
}

/* StoreParameterChild for argument argn: PC_DONE, or PC_TOO_MANY after
 * the report, an instance made for the parameter (not shared) destroyed. */
int BindParameterChild(struct Instance *arginst, struct Instance *i,
                       const struct Name *name, const struct Statement *p, int shared,
                       const struct Set *arg, unsigned long argn, struct Statement *s) {
  if (StoreParameterChild(arginst, i, name, p, shared)) return PC_DONE;
  WriteParameterError(arg, argn, s, PC_TOO_MANY);
  if (!shared && NumberParents(i) == 0) DestroyInstance(i, nullptr);
  return PC_TOO_MANY;
}

/* The argument instance under construction and the copies of the
 * statement's arguments; both are released on every exit unless the
 * instance is handed on. */
class Arguments {
 public:
  Arguments(struct Instance *inst, const struct Set *args) : inst_(inst) {
    for (const struct Set *a = args; a != nullptr; a = NextSet(a))
      copies_.push_back(CopySetNode(a));
  }
  ~Arguments() {
    for (struct Set *a : copies_) DestroySetNode(a);
    if (inst_ != nullptr) DestroyInstance(inst_, nullptr);
  }
  Arguments(const Arguments &) = delete;
  Arguments &operator=(const Arguments &) = delete;

  struct Instance *Get() const {
    return inst_;
  }
  /* Argument i (1-based), NULL past the end. */
  const struct Set *At(unsigned long i) const {
    return i >= 1 && i <= copies_.size() ? copies_[i - 1] : nullptr;
  }
  struct Instance *Release() {
    struct Instance *i = inst_;
    inst_ = nullptr;
    return i;
  }

 private:
  struct Instance *inst_;
  std::vector<struct Set *> copies_;
};

/* A value parameter with a plain name: the argument's constant value in a
 * new instance of the parameter's type, stored in the argument instance. */
int MakeValueParameter(struct Instance *model, struct Instance *arginst,
                       const struct Set *arg, unsigned long argn, const struct Name *name,
                       struct TypeDescription *ptype, int intset, struct Statement *p,
                       struct Statement *s) {
  /* 1. the value, with the model as context */
  struct EvalValue v = CreateErrorValue(EVE_TYPE_CONFLICT);
  if (arg != nullptr && SetType(arg) == 0 && GetSingleExpr(arg) != nullptr)
    v = EvaluateIn(model, GetSingleExpr(arg));
  if (NotYet(v)) {
    DestroyValue(&v);
    WriteParameterWaiting(arg, argn, s, PC_UNASSIGNED);
    return PC_LATER;
  }
  if (ValueKind(v) == EV_ERROR || !IsConstantValue(v)) {
    DestroyValue(&v);
    WriteParameterError(arg, argn, s, PC_BAD_EXPRESSION);
    return PC_BAD_EXPRESSION;
  }
  /* 2. the instance */
  struct Instance *i = MakeSimpleInstance(ptype, intset, p, nullptr);
  if (i == nullptr) {
    DestroyValue(&v);
    return PC_NO_MEMORY;
  }
  /* 3. its value (a UNIVERSAL constant held elsewhere is never dropped) */
  int assigned = AssignStructuralValue(i, v, s);
  DestroyValue(&v);
  if (!assigned) {
    WriteParameterError(arg, argn, s, PC_INCOMPATIBLE);
    if (NumberParents(i) == 0) DestroyInstance(i, nullptr);
    return PC_INCOMPATIBLE;
  }
  /* 4. into the parameter's slot */
  return BindParameterChild(arginst, i, name, p, 0, arg, argn, s);
}

/* The one instance argument argn names; NULL with *code the result the
 * caller returns (after the report or the held-back reason). */
struct Instance *OneArgumentInstance(struct Instance *model, const struct Set *arg,
                                     unsigned long argn, struct Statement *s, int *code) {
  enum FindErrorCode err = FIND_FOUND;
  gl_list_t found = FindArgumentInstances(model, arg, &err);
  if (found == nullptr) {
    switch (err) {
      case FIND_NOT_YET_MADE:
      case FIND_SUBSCRIPT_UNDEFINED:
        WriteParameterWaiting(arg, argn, s, PC_NOT_MADE);
        *code = PC_LATER;
        break;
      case FIND_IMPOSSIBLE:
        WriteParameterError(arg, argn, s, PC_NONEXISTENT);
        *code = PC_NONEXISTENT;
        break;
      default:
        WriteParameterError(arg, argn, s, PC_ROTTEN);
        *code = PC_ROTTEN;
        break;
    }
    return nullptr;
  }
  struct Instance *one = gl_length(found) == 1
                             ? static_cast<struct Instance *>(gl_fetch(found, 1))
                             : nullptr;
  gl_destroy(found);
  if (one == nullptr) {
    WriteParameterError(arg, argn, s, PC_TOO_MANY);
    *code = PC_TOO_MANY;
  }
  return one;
}

/* The checks an array argument passes, by value or by reference: 1 when
 * it fits, else the result the caller returns. */
int CheckArrayArgument(struct Instance *i, const struct Name *pname,
                       const struct TypeDescription *ptype, Symbol of_type,
                       const struct Set *arg, unsigned long argn, struct Statement *s) {
  if (!InstKindIsArray(InstanceKindOf(i))) {
    WriteParameterError(arg, argn, s, PC_INCOMPATIBLE);
    return PC_INCOMPATIBLE;
  }
  if (!RectangleArrayExpanded(i)) {
    WriteParameterWaiting(arg, argn, s, PC_NOT_MADE);
    return PC_LATER;
  }
  if (NumberofDereferences(i) + 1 != static_cast<unsigned long>(NameLength(pname))) {
    WriteParameterError(arg, argn, s, PC_SUBSCRIPT_LEVELS);
    return PC_INCOMPATIBLE;
  }
  switch (ArrayElementsConform(i, ptype, of_type)) {
    case 0:
      WriteParameterWaiting(arg, argn, s, PC_NOT_REFINED);
      return PC_LATER;
    case -1:
      WriteParameterError(arg, argn, s, PC_INCOMPATIBLE);
      return PC_INCOMPATIBLE;
    default:
      break;
  }
  if (ArgumentValueUnassigned(i)) {
    WriteParameterWaiting(arg, argn, s, PC_UNASSIGNED);
    return PC_LATER;
  }
  return PC_DONE;
}

/* A reference parameter: the argument instance itself, checked against
 * the parameter's type and WITH_VALUE and shared. */
int BindReferenceParameter(struct Instance *model, struct Instance *arginst,
                           const struct Set *arg, unsigned long argn,
                           const struct Name *pname, const struct TypeDescription *ptype,
                           Symbol of_type, int intset, struct Statement *p,
                           struct Statement *s) {
  int code = PC_DONE;
  struct Instance *i = OneArgumentInstance(model, arg, argn, s, &code);
  if (i == nullptr) return code;
  if (IsSubscriptedName(pname)) {
    code = CheckArrayArgument(i, pname, ptype, of_type, arg, argn, s);
    if (code != PC_DONE) return code;
  } else {
    const struct TypeDescription *have = InstanceTypeDesc(i);
    if (have != ptype) {
      const struct TypeDescription *more = MoreRefined(have, ptype);
      if (more == nullptr) {
        WriteParameterError(arg, argn, s, PC_INCOMPATIBLE);
        return PC_INCOMPATIBLE;
      }
      if (more == ptype) {
        /* the argument may still be refined to the parameter's type */
        WriteParameterWaiting(arg, argn, s, PC_NOT_REFINED);
        return PC_LATER;
      }
    } else if (of_type != nullptr && InstanceKindOf(i) == SET_ATOM_INST &&
               (IntegerSetInstance(i) != 0) != (intset != 0)) {
      WriteParameterError(arg, argn, s, PC_INCOMPATIBLE);
      return PC_INCOMPATIBLE;
    }
    if (ArgumentValueUnassigned(i)) {
      WriteParameterWaiting(arg, argn, s, PC_UNASSIGNED);
      return PC_LATER;
    }
    if (CheckWithValue(i, arginst, p) == PC_WRONG_VALUE) {
      WriteParameterError(arg, argn, s, PC_WRONG_VALUE);
      return PC_WRONG_VALUE;
    }
  }
  return BindParameterChild(arginst, i, pname, p, 1, arg, argn, s);
}

/* A value parameter with subscripts: a deep copy of the array argument. */
int CopyArrayParameter(struct Instance *model, struct Instance *arginst,
                       const struct Set *arg, unsigned long argn,
                       const struct Name *pname, const struct TypeDescription *ptype,
                       Symbol of_type, struct Statement *p, struct Statement *s) {
  int code = PC_DONE;
  struct Instance *i = OneArgumentInstance(model, arg, argn, s, &code);
  if (i == nullptr) return code;
  code = CheckArrayArgument(i, pname, ptype, of_type, arg, argn, s);
  if (code != PC_DONE) return code;
  struct Instance *copy = CopyInstance(i);
  if (copy == nullptr) {
    WriteParameterError(arg, argn, s, PC_NO_MEMORY);
    return PC_TOO_MANY;
  }
  return BindParameterChild(arginst, copy, pname, p, 0, arg, argn, s);
}

/* ---- The chain of checks still to make ---- */

/* The records of one digestion, returned to their pool with it. */
class Chain {
 public:
  Chain() = default;
  ~Chain() {
    while (head_ != nullptr) {
      struct parpendingentry *next = head_->next;
      DestroyPPE(head_);
      head_ = next;
    }
  }
  Chain(const Chain &) = delete;
  Chain &operator=(const Chain &) = delete;

  void Append(const struct Set *arg, struct Statement *s, struct Instance *inst,
              int status, int argn) {
    struct parpendingentry *p = CreatePPE();
    p->arg = const_cast<struct Set *>(arg);
    p->s = s;
    p->inst = inst;
    p->next = nullptr;
    p->status = status;
    p->argn = argn;
    *tail_ = p;
    tail_ = &p->next;
  }
  struct parpendingentry **Head() {
    return &head_;
  }
  bool Empty() const { return head_ == nullptr; }
  /* Unlinks the record *link points at and returns it to the pool. */
  void Remove(struct parpendingentry **link) {
    struct parpendingentry *p = *link;
    *link = p->next;
    if (tail_ == &p->next) tail_ = link;
    DestroyPPE(p);
  }

 private:
  struct parpendingentry *head_ = nullptr;
  struct parpendingentry **tail_ = &head_;
};

void CreateParameterPendings(Chain *chain, struct Instance *arginst,
                             const Arguments &args, struct StatementList *params,
                             struct StatementList *absorbed) {
  unsigned long na = static_cast<unsigned long>(StatementListLength(absorbed));
  for (unsigned long n = 1; n <= na; n++) {
    struct Statement *a = GetStatement(absorbed, n);
    int argn = -static_cast<int>(n);
    switch (StatementType(a)) {
      case IS_A: {
        const struct Name *name = NamePointer(GetStatVarList(a));
        chain->Append(nullptr, a, nullptr,
                      IsSubscriptedName(name) ? pp_MAKE_ARRAY : pp_MAKE_SCALAR, argn);
        break;
      }
      case CONSTANT_ASSIGNMENT:
        chain->Append(nullptr, a, nullptr, pp_ASSIGN, argn);
        break;
      default:
        Tlm_Panic(2, "CreateParameterPendings",
                  "Unknown statement type in CreateParameterPendings!\n");
    }
  }
  unsigned long i = 1;
  unsigned long np = static_cast<unsigned long>(StatementListLength(params));
  for (unsigned long j = 1; j <= np; j++) {
    struct Statement *p = GetStatement(params, j);
    if (StatementType(p) != IS_A && StatementType(p) != WILLBE) {
      Tlm_Panic(2, "CreateParameterPendings",
                "Unknown statement type in CreateParameterPendings!\n");
    }
    for (const struct VariableList *vl = GetStatVarList(p); vl != nullptr;
         vl = NextVariableNode(vl), i++) {
      const struct Name *name = NamePointer(vl);
      int argn = static_cast<int>(i);
      if (IsSubscriptedName(name)) {
        chain->Append(args.At(i), p, ArrayChildOfName(arginst, name), pp_CHECK_ARRAY,
                      argn);
      } else if (StatementType(p) == WILLBE && GetStatCheckValue(p) != nullptr) {
        gl_list_t names = EvaluateNamesNeeded(GetStatCheckValue(p), nullptr, nullptr);
        int uses_names = gl_length(names) > 0;
        gl_destroy(names);
        if (uses_names) {
          chain->Append(args.At(i), p, FindSingleInstance(arginst, name), pp_VERIFY_VALUE,
                        argn);
        }
      }
    }
  }
}

const char *UnfinishedText(int status) {
  switch (status) {
    case pp_ERR:
      return "Unexpected pp_ERR pending in parameters";
    case pp_MAKE_SCALAR:
      return "Oddly unable to construct parameter scalar";
    case pp_MAKE_ARRAY:
      return "Unable to construct array parameter. Probably missing subscripts";
    case pp_CHECK_ARRAY:
      return "Unable to check parameter array subscripts.";
    case pp_ASSIGN:
      return "Unable to execute assigment: LHS unmade or RHS not evaluatable";
    case pp_SET_SCALAR:
      return "Unable to set scalar param: RHS not evaluatable or incorrect type";
    case pp_CHECK_ARRAY_ASSIGNED:
      return "Parameters: Not all array elements assigned during refinement";
    default:
      return "Unable to verify parameter value: probably bad WITH_VALUE RHS";
  }
}

/* An absorbed IS_A that did not make its part: written with the type and
 * reported at the IS_A. */
void AbsorbedFailure(struct Instance *arginst, struct Statement *a, int which) {
  Tlm_FPrintf(g_error_stream, "While executing (%d) absorbed statement in %s:\n", which,
              GetName(InstanceTypeDesc(arginst)));
  WriteStatement(g_error_stream, a, 2);
  WriteParameterError(nullptr, 0, a, PC_ROTTEN);
}

/* Executes an absorbed IS_A of a scalar or an array in the argument
 * instance; the part it made then waits for its value(s). 0, or the error
 * code after the report when nothing was made. */
int MakeAbsorbedPart(struct parpendingentry *p, struct Instance *arginst, int array) {
  const struct Name *name = NamePointer(GetStatVarList(p->s));
  int done = ExecuteISA(arginst, p->s);
  struct Instance *made = nullptr;
  if (done) {
    made = array ? ArrayChildOfName(arginst, name) : FindSingleInstance(arginst, name);
  }
  if (made == nullptr) {
    p->status = pp_ERR;
    /* (1) and (3): not executed; (2) and (4): nothing found */
    AbsorbedFailure(arginst, p->s, (array ? 3 : 1) + (done ? 1 : 0));
    return PC_ROTTEN;
  }
  p->inst = made;
  p->status = array ? pp_CHECK_ARRAY_ASSIGNED : pp_SET_SCALAR;
  return 0;
}

/* One record's step; sets *changed when it moved, gives the error code
 * of a record that failed (0 otherwise). */
int DigestRecord(struct parpendingentry *p, struct Instance *arginst, struct Statement *s,
                 int *changed) {
  switch (p->status) {
    case pp_MAKE_SCALAR:
      *changed = 1;
      return MakeAbsorbedPart(p, arginst, 0);
    case pp_MAKE_ARRAY:
      if (!CheckISA(arginst, p->s)) return 0;
      *changed = 1;
      return MakeAbsorbedPart(p, arginst, 1);
    case pp_CHECK_ARRAY: {
      if (p->inst == nullptr) return 0;
      const struct Name *name = NamePointer(GetStatVarList(p->s));
      int match = CheckArrayIndices(arginst, p->inst, NextName(name));
      if (match == -2) return 0;
      *changed = 1;
      if (match == 1) {
        p->status = pp_DONE;
        return 0;
      }
      p->status = pp_ERR;
      WriteInstance(g_error_stream, p->inst);
      WriteInstance(g_error_stream, arginst);
      WriteParameterError(p->arg, static_cast<unsigned long>(p->argn), s,
                          PC_SUBSCRIPT_MISMATCH);
      return PC_SUBSCRIPT_MISMATCH;
    }
    case pp_ASSIGN:
      if (ExecuteConstantAssignment(arginst, p->s)) {
        p->status = pp_DONE;
        *changed = 1;
      }
      return 0;
    case pp_SET_SCALAR:
    case pp_CHECK_ARRAY_ASSIGNED:
      if (!ArgumentValueUnassigned(p->inst)) {
        p->status = pp_DONE;
        *changed = 1;
      }
      return 0;
    case pp_VERIFY_VALUE: {
      int c = p->inst != nullptr ? CheckWithValue(p->inst, arginst, p->s) : 0;
      if (c == 1) {
        p->status = pp_DONE;
        *changed = 1;
      } else if (c == PC_WRONG_VALUE) {
        /* a value that disagrees never will agree: no reason to wait */
        p->status = pp_ERR;
        *changed = 1;
        WriteParameterError(p->arg, static_cast<unsigned long>(p->argn), s,
                            PC_WRONG_VALUE);
        return PC_WRONG_VALUE;
      }
      return 0;
    }
    case pp_DONE:
      Tlm_FPrintf(g_error_stream, "Unexpected pp_DONE in DigestParameters!\n");
      return 0;
    default:
      Tlm_Panic(2, "DigestParameters", "Unexpected status in DigestParameters!\n");
  }
}

/* The absorbed statements and the parameter checks, in passes until none
 * moves: 1 all done, 0 some still wait (their reasons written in the last
 * sweep), or the code of the first failure. */
int DigestParameters(struct Instance *arginst, const Arguments &args,
                     struct StatementList *params, struct StatementList *absorbed,
                     struct Statement *s) {
  /* 1. the chain, and passes over it */
  Chain chain;
  CreateParameterPendings(&chain, arginst, args, params, absorbed);
  int error = 0;
  int changed = 1;
  while (changed && !chain.Empty() && error == 0) {
    changed = 0;
    struct parpendingentry **link = chain.Head();
    while (*link != nullptr && error == 0) {
      error = DigestRecord(*link, arginst, s, &changed);
      if ((*link)->status == pp_DONE) {
        chain.Remove(link); /* *link is now the next record */
      } else {
        link = &(*link)->next;
      }
    }
  }
  if (error != 0) return error;
  /* 2. what could not be done */
  if (!chain.Empty()) {
    for (struct parpendingentry *p = *chain.Head(); p != nullptr; p = p->next)
      WriteUnexecutedMessage(g_error_stream, s, UnfinishedText(p->status));
    return PC_LATER;
  }
  /* 3. the chain goes back to the pool with the Chain */
  return PC_DONE;
}

/* ---- WHERE ---- */

int CheckWhereStatements(struct Instance *arginst, struct StatementList *list);

int CheckWhereCondition(struct Instance *arginst, struct Statement *s) {
  const struct Expr *expr =
      StatementType(s) == RELATION ? RelationStatExpr(s) : LogicalRelStatExpr(s);
  struct EvalValue v = EvaluateIn(arginst, expr);
  int result;
  if (ValueKind(v) == EV_BOOLEAN) {
    if (!IsConstantValue(v)) {
      WriteStatementNote(s, "Requirements cannot be satisfied by variables");
      result = PC_NONCONSTANT;
    } else if (BooleanValue(v)) {
      result = PC_DONE;
    } else {
      WriteStatementNote(s, "Arguments do not conform to requirements");
      result = PC_UNSATISFIED;
    }
  } else if (ValueKind(v) == EV_ERROR) {
    if (ErrorValue(v) == EVE_NAME_UNFOUND) {
      WriteUnexecutedMessage(
          g_error_stream, s,
          "Incomplete expression (name unfound) in argument condition.");
      result = PC_LATER;
    } else if (ErrorValue(v) == EVE_UNDEFINED_VALUE) {
      WriteUnexecutedMessage(
          g_error_stream, s,
          "Incomplete expression (value undefined) in argument condition.");
      result = PC_LATER;
    } else {
      WriteStatementNote(s, "Condition doesn't make sense.");
      result = PC_UNSATISFIED;
    }
  } else {
    WriteStatementNote(s, "Constraint does not evaluate to boolean result.");
    result = PC_NONBOOLEAN;
  }
  DestroyValue(&v);
  return result;
}

int CheckWillBeTheSame(struct Instance *arginst, struct Statement *s) {
  enum FindErrorCode err = FIND_FOUND;
  gl_list_t found = FindStatementInstances(arginst, GetStatVarList(s), &err);
  if (found == nullptr) {
    if (err == FIND_IMPOSSIBLE) {
      WriteMissingInstances(arginst, GetStatVarList(s), 1);
      WriteStatementNote(
          s, "WILL_BE_THE_SAME statement contains an impossible instance name");
      return PC_NOT_SAME;
    }
    WriteMissingInstances(arginst, GetStatVarList(s), 0);
    WriteUnexecutedMessage(g_error_stream, s, "Incomplete instances in WILL_BE_THE_SAME");
    return PC_LATER;
  }
  int result = PC_DONE;
  struct Instance *first =
      gl_length(found) > 0 ? static_cast<struct Instance *>(gl_fetch(found, 1)) : nullptr;
  for (unsigned long k = 2; k <= gl_length(found) && result == PC_DONE; k++) {
    struct Instance *i = static_cast<struct Instance *>(gl_fetch(found, k));
    if (i == first) continue;
    if (!InstKindIsArray(InstanceKindOf(first)) &&
        MoreRefined(InstanceTypeDesc(first), InstanceTypeDesc(i)) == nullptr) {
      WriteStatementNote(s, "WILL_BE_THE_SAME statement contains incompatible instances");
      result = PC_NOT_SAME;
    } else {
      WriteUnexecutedMessage(g_error_stream, s, "Unmerged instances in WILL_BE_THE_SAME");
      result = PC_LATER;
    }
  }
  gl_destroy(found);
  return result;
}

int CheckWillNotBeTheSame(struct Instance *arginst, struct Statement *s) {
  enum FindErrorCode err = FIND_FOUND;
  gl_list_t found = FindStatementInstances(arginst, GetStatVarList(s), &err);
  if (found == nullptr) {
    if (err == FIND_IMPOSSIBLE) {
      WriteMissingInstances(arginst, GetStatVarList(s), 1);
      WriteStatementNote(s,
                         "WILL_NOT_BE_THE_SAME statement contains an impossible instance "
                         "name");
      return PC_NOT_SAME_MISSING;
    }
    WriteMissingInstances(arginst, GetStatVarList(s), 0);
    WriteUnexecutedMessage(g_error_stream, s,
                           "Incomplete instances in WILL_NOT_BE_THE_SAME");
    return PC_LATER;
  }
  int unique = gl_unique(found);
  gl_destroy(found);
  if (!unique) {
    WriteStatementNote(
        s, "WILL_NOT_BE_THE_SAME statement contains identical/merged instances");
    return PC_MERGED;
  }
  return PC_DONE;
}

int CheckWhereStatements(struct Instance *arginst, struct StatementList *list) {
  if (arginst == nullptr) return PC_ROTTEN;
  int result = PC_DONE;
  unsigned long n = static_cast<unsigned long>(StatementListLength(list));
  for (unsigned long k = 1; k <= n && result == PC_DONE; k++) {
    struct Statement *s = GetStatement(list, k);
    switch (StatementType(s)) {
      case FOR:
        result = CheckWhereFOR(arginst, s);
        break;
      case RELATION:
      case LOGIC_RELATION:
        result = CheckWhereCondition(arginst, s);
        break;
      case WILL_BE_THE_SAME:
        result = CheckWillBeTheSame(arginst, s);
        break;
      case WILL_NOT_BE_THE_SAME:
        result = CheckWillNotBeTheSame(arginst, s);
        break;
      default:
        result = PC_ROTTEN;
        break;
    }
  }
  return result;
}

/* ---- The parameter list ---- */

/* Step 4: each parameter statement in order, bound to its arguments. */
int BindParameters(struct Instance *model, struct Statement *s,
                   struct StatementList *params, const Arguments &args) {
  struct Instance *arginst = args.Get();
  unsigned long i = 1;
  unsigned long np = static_cast<unsigned long>(StatementListLength(params));
  for (unsigned long j = 1; j <= np; j++) {
    struct Statement *p = GetStatement(params, j);
    if (StatementType(p) != IS_A && StatementType(p) != WILLBE) {
      Tlm_Panic(2, "MakeParameterInst", "how the hell did typelint let that through?");
    }
    /* a. the OF type */
    Symbol of_type = GetStatSetType(p);
    int intset = SetKindOfTypeName(of_type, p);
    if (intset < 0) {
      WriteParameterError(args.At(i), i, s, PC_INCOMPATIBLE);
      return PC_INCOMPATIBLE;
    }
    struct TypeDescription *ptype = FindType(GetStatType(p));
    if (ptype == nullptr) {
      WriteParameterError(nullptr, 0, s, PC_ROTTEN);
      return PC_ROTTEN;
    }
    for (const struct VariableList *vl = GetStatVarList(p); vl != nullptr;
         vl = NextVariableNode(vl), i++) {
      const struct Name *pname = NamePointer(vl);
      const struct Set *arg = args.At(i);
      if (arg == nullptr) {
        /* fewer arguments than parameters: the lint keeps this out */
        WriteParameterError(nullptr, 0, s, PC_ROTTEN);
        return PC_ROTTEN;
      }
      int code;
      if (StatementType(p) == WILLBE) {
        /* c. shared */
        code = BindReferenceParameter(model, arginst, arg, i, pname, ptype, of_type,
                                      intset, p, s);
      } else if (IsSubscriptedName(pname)) {
        /* b. an array by value */
        code = CopyArrayParameter(model, arginst, arg, i, pname, ptype, of_type, p, s);
      } else {
        /* b. a constant by value */
        code = MakeValueParameter(model, arginst, arg, i, pname, ptype, intset, p, s);
      }
      if (code != PC_DONE) return code;
    }
  }
  return PC_DONE;
}

/* 1 when a value parameter the refined instance holds agrees with the
 * argument's: the same kind, and equal values (arrays element by
 * element). */
int CompareValueChildren(struct Instance *have, struct Instance *want) {
  if (InstanceKindOf(have) != InstanceKindOf(want)) return 0;
  if (InstKindIsArray(InstanceKindOf(have))) return CmpArrayInstances(have, want) == 0;
  if (InstKindIsConstant(InstanceKindOf(have)) || InstanceKindOf(have) == SET_ATOM_INST ||
      InstKindIsAtom(InstanceKindOf(have)))
    return CmpAtomValues(have, want) == 0;
  return have == want;
}

}  // namespace

void WriteParameterError(const struct Set *arg, unsigned long argn, struct Statement *s,
                         int code) {
  if (code >= 0) return;
  Tlm_FPrintf(g_error_stream, "Parameter passing error: %s\n", ParameterText(code));
  if (arg != nullptr && argn > 0) {
    Tlm_FPrintf(g_error_stream, "  Argument %lu:", argn);
    WriteSet(g_error_stream, arg);
    Tlm_FPrintf(g_error_stream, "\n");
  }
  WriteStatementError(g_error_stream, s, "Error in executing statement:", STATIO_VERBOSE,
                      STATIO_PLAIN);
  MarkStatContext(s, STAT_WRONG);
  WriteStatementLastWarning(g_error_stream, s);
}

namespace {

/* CheckWhereFOR in the FOR table installed now. */
int WhereForLoop(struct Instance *arginst, struct Statement *s) {
  Symbol index = ForStatIndex(s);
  if (FindForVar(g_eval_for_table, index) != nullptr) {
    WriteStatementNote(s, "FOR construct uses duplicate index variable");
    return PC_BAD_FOR;
  }
  struct EvalValue v = EvaluateIn(arginst, ForStatExpr(s));
  if (ValueKind(v) != EV_SET) {
    if (NotYet(v)) {
      WriteStatementNote(s, "FOR has undefined values");
    } else if (ValueKind(v) == EV_ERROR) {
      ReportForEvalError(s, v);
    } else {
      WriteStatementNote(s, "FOR expression returns the wrong type.\n");
    }
    DestroyValue(&v);
    return PC_BAD_FOR;
  }
  const struct SetInstValue *set = SetValue(v);
  unsigned long n = Cardinality(set);
  int integers = KindOfSet(set) == integer_set;
  if (n == 0) {
    DestroyValue(&v);
    return PC_DONE;
  }
  struct ForVar *fv = CreateForVar(index);
  SetForVarKind(fv, integers ? FOR_INTEGER : FOR_SYMBOL);
  AddForVar(g_eval_for_table, fv);
  int result = PC_DONE;
  for (unsigned long k = 1; k <= n && result == PC_DONE; k++) {
    if (!SetForVarMember(fv, set, k)) {
      ReportForEvalError(s, CreateErrorValue(EVE_TYPE_CONFLICT));
      result = PC_BAD_FOR;
      break;
    }
    result = CheckWhereStatements(arginst, ForStatStmts(s));
  }
  RemoveForVar(g_eval_for_table);
  DestroyValue(&v);
  return result;
}

}  // namespace

int CheckWhereFOR(struct Instance *arginst, struct Statement *s) {
  /* without a table in place the loop gets one of its own */
  struct ForTable *own = nullptr;
  if (g_eval_for_table == nullptr) g_eval_for_table = own = CreateForTable();
  int result = WhereForLoop(arginst, s);
  if (own != nullptr) {
    DestroyForTable(own);
    g_eval_for_table = nullptr;
  }
  return result;
}

int MakeParameterInst(struct Instance *model, struct Statement *s,
                      struct Instance **arginst, int mode) {
  if (mode == 1 && arginst == nullptr) {
    Tlm_FPrintf(g_error_stream, " *** MakeParameterInst miscalled *** \n");
    return 0;
  }
  /* 1. the statement and its type */
  if (StatWrong(s)) return PC_DONE;
  struct TypeDescription *type = FindType(GetStatType(s));
  if (type == nullptr) {
    WriteParameterError(nullptr, 0, s, PC_BAD_INPUT);
    return PC_BAD_INPUT;
  }
  if (mode == 1) *arginst = nullptr;
  /* 2. a type without parameters needs no argument instance */
  if (GetBaseType(type) != model_type) return PC_DONE;
  struct StatementList *params = GetModelParameterList(type);
  struct StatementList *absorbed = GetModelAbsorbedParameters(type);
  if (StatementListLength(params) == 0 && StatementListLength(absorbed) == 0)
    return PC_DONE;
  /* the one instance of a UNIVERSAL type has its parameters already */
  if (GetUniversalFlag(type) && ShortCutMakeUniversalInstance(type) != nullptr)
    return PC_DONE;
  /* 3. the argument instance and the arguments */
  struct Instance *made = CreateModelInstance(type);
  if (made == nullptr) {
    WriteParameterError(nullptr, 0, s, PC_BAD_INPUT);
    return PC_NO_MEMORY;
  }
  /* never the UNIVERSAL instance itself: the caller makes that */
  if (GetUniversalFlag(type)) RemoveUniversalInstance(GetUniversalTable(), made);
  Arguments args(made, GetStatTypeArgs(s));
  /* 4. each parameter bound to its argument */
  int code = BindParameters(model, s, params, args);
  if (code != PC_DONE) return code;
  /* 5. absorbed statements and the checks that wait for them, and 6. the
   * WHERE list: statements of the type, in a FOR table of their own, so
   * that no index of a loop around the statement is in their scope */
  ForTableScope scope;
  code = DigestParameters(made, args, params, absorbed, s);
  if (code == PC_LATER) return PC_LATER;
  if (code != PC_DONE) return PC_BAD_INPUT;
  code = CheckWhereStatements(made, GetModelParameterWheres(type));
  if (code == PC_LATER) return PC_LATER;
  if (code < 0) {
    WriteParameterError(nullptr, 0, s, code);
    return code;
  }
  if (mode == 1) *arginst = args.Release();
  return PC_DONE;
}

int CheckRefinementArguments(struct Instance *model, struct Instance *inst,
                             struct Instance *arginst, struct Statement *s) {
  (void)model;
  struct ChildList *acl = GetChildList(InstanceTypeDesc(arginst));
  struct ChildList *icl = GetChildList(InstanceTypeDesc(inst));
  unsigned long n = ChildListLength(acl);
  int same_shape = ChildListLength(icl) == n;
  for (unsigned long c = 1; c <= n; c++) {
    unsigned int origin = ChildListOrigin(acl, c);
    struct Instance *want = InstanceChild(arginst, c);
    int value =
        origin == child_received_isa ||
        (want != nullptr && ChildIsAbsorbedParameter(InstanceTypeDesc(arginst), c));
    if (!value && origin != child_received_willbe) {
      if (origin < child_alias || origin > child_received_willbe) {
        Tlm_Panic(2, "CheckRefinementArguments", "arginst caught with alien child. Bye!");
      }
      if (want != nullptr) {
        Tlm_Panic(2, "CheckRefinementArguments",
                  "arginst caught with illegitimate child. Bye!");
      }
      continue;
    }
    unsigned long pos = same_shape ? c : ChildListPos(icl, ChildListName(acl, c));
    struct Instance *have = pos != 0 ? InstanceChild(inst, pos) : nullptr;
    if (have == nullptr || want == nullptr) continue;
    if (value && !CompareValueChildren(have, want)) {
      Tlm_FPrintf(g_error_stream, "Incompatible constants: %s\n", ChildListName(acl, c));
      WriteParameterError(nullptr, 0, s, PC_REASSIGNED);
      return PC_REASSIGNED;
    }
    if (!value && have != want) {
      Tlm_FPrintf(g_error_stream, "Different object passed for: %s\n",
                  ChildListName(acl, c));
      WriteParameterError(nullptr, 0, s, PC_OTHER_OBJECT);
      return PC_OTHER_OBJECT;
    }
  }
  return PC_DONE;
}
