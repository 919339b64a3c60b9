/* Name resolution over the instance tree. A walk keeps the list of
 * instances reached so far and replaces it node by node of the name; a
 * subscript node is evaluated with the set evaluator, this module's name
 * callback resolving the names inside it from g_eval_context. */
#include "compiler/instance_name.h"

#include "compiler/evalstate.h"
#include "compiler/evaluate.h"
#include "compiler/fortable.h"
#include "compiler/instance_array.h"
#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/instance_write.h"
#include "compiler/name.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

namespace {

constexpr unsigned long kWalkCapacity = 20; /* room of a step's new list */
constexpr unsigned long kSelectRoom = 4096; /* most room a subscript step asks for */

gl_list_t NewList(unsigned long capacity) {
  gl_list_t l = gl_create(capacity);
  if (l == nullptr) Tlm_Panic(2, "FindInstances", "Unable to allocate a list.\n");
  return l;
}

/* The identifier step: the named child of every instance of list. */
gl_list_t IdentifierStep(Symbol id, gl_list_t list, FindErrorCode *err) {
  unsigned long n = gl_length(list);
  gl_list_t result = NewList(kWalkCapacity);
  InstanceNamePart part;
  part.t = StrName;
  part.u.name = id;
  for (unsigned long k = 1; k <= n; k++) {
    auto *i = static_cast<Instance *>(gl_fetch(list, k));
    /* Kinds without children have no child to find; asking ChildSearch
     * would print about WHENs. */
    unsigned long pos = InstKindIsChildless(i->t) ? 0 : ChildSearch(i, &part);
    Instance *child = pos != 0 ? InstanceChild(i, pos) : nullptr;
    if (child == nullptr) {
      *err = FIND_NOT_YET_MADE;
      gl_destroy(result);
      return nullptr;
    }
    gl_append(result, child);
  }
  return result;
}

/* The value of an assigned instance of a kind that has one. */
EvalValue AssignedValue(Instance *i) {
  int constant = InstKindIsConstant(i->t) ? 1 : 0;
  switch (i->t) {
    case REAL_INST:
    case REAL_CONSTANT_INST:
    case REAL_ATOM_INST:
      return CreateRealValue(RealAtomValue(i), RealAtomDims(i), constant);
    case INTEGER_INST:
    case INTEGER_ATOM_INST:
    case INTEGER_CONSTANT_INST:
      return CreateIntegerValue(GetIntegerAtomValue(i), constant);
    case BOOLEAN_INST:
    case BOOLEAN_CONSTANT_INST:
    case BOOLEAN_ATOM_INST:
      return CreateBooleanValue(GetBooleanAtomValue(i), constant);
    case SYMBOL_INST:
    case SYMBOL_CONSTANT_INST:
    case SYMBOL_ATOM_INST:
      return CreateSymbolValue(GetSymbolAtomValue(i), constant);
    case SET_INST:
    case SET_ATOM_INST:
      return CreateSetValue(CopySet(SetAtomList(i)));
    default:
      return CreateErrorValue(EVE_IMPOSSIBLE_NAME);
  }
}

/* The value of one instance for InstanceEvaluateName (exactly one
 * instance denoted). */
EvalValue SingleInstanceValue(Instance *i) {
  if (i == nullptr || InstKindIsBad(i->t)) return CreateErrorValue(EVE_IMPOSSIBLE_NAME);
  unsigned int k = i->t;
  if (!InstKindIsFundamental(k) && !InstKindIsConstant(k) && !InstKindIsAtom(k))
    return CreateErrorValue(EVE_IMPOSSIBLE_NAME);
  if ((k == INTEGER_INST || k == INTEGER_ATOM_INST) && g_eval_set_mode) {
    int check = CheckIndexInteger(i);
    if (check == 1) return CreateErrorValue(EVE_TYPE_CONFLICT);
    if (check == 2) return CreateErrorValue(EVE_IMPOSSIBLE_NAME);
  }
  if ((k == SET_INST || k == SET_ATOM_INST) && g_eval_list_mode) {
    Tlm_FPrintf(g_error_stream, "Sets are not allowed in lists !!\n");
    return CreateErrorValue(EVE_SET_IN_LIST);
  }
  if (!AtomAssigned(i)) return CreateErrorValue(EVE_UNDEFINED_VALUE);
  return AssignedValue(i);
}

/* The value of one member of a name denoting several instances; only the
 * kinds of array elements that have values are taken. */
EvalValue MemberValue(Instance *i) {
  if (i == nullptr) return CreateErrorValue(EVE_IMPOSSIBLE_NAME);
  switch (i->t) {
    case REAL_ATOM_INST:
    case REAL_CONSTANT_INST:
    case INTEGER_ATOM_INST:
    case INTEGER_CONSTANT_INST:
    case SYMBOL_ATOM_INST:
    case SYMBOL_CONSTANT_INST:
    case SET_ATOM_INST:
      break;
    default:
      return CreateErrorValue(EVE_IMPOSSIBLE_NAME);
  }
  if (!AtomAssigned(i)) return CreateErrorValue(EVE_UNDEFINED_VALUE);
  return AssignedValue(i);
}

/* The value of a FOR index. */
EvalValue ForIndexValue(const ForVar *fv) {
  switch (GetForVarKind(fv)) {
    case FOR_INTEGER:
      return CreateIntegerValue(GetForVarIntValue(fv), 1);
    case FOR_SYMBOL:
      return CreateSymbolValue(GetForVarSymValue(fv), 1);
    case FOR_SET:
      return CreateSetValue(CopySet(GetForVarSetValue(fv)));
    default:
      Tlm_FPrintf(g_error_stream, "Untyped for variable.\n");
      return CreateErrorValue(EVE_UNDEFINED_VALUE);
  }
}

/* The evaluator's code for a failed walk. */
EvalErrorCode WalkFailure(FindErrorCode err, const char *who) {
  switch (err) {
    case FIND_NOT_YET_MADE:
      return EVE_NAME_UNFOUND;
    case FIND_SUBSCRIPT_UNDEFINED:
      return EVE_UNDEFINED_VALUE;
    case FIND_IMPOSSIBLE:
      return EVE_IMPOSSIBLE_NAME;
    default:
      Tlm_FPrintf(g_error_stream, "%s returning unexpectedly\n", who);
      return EVE_IMPOSSIBLE_NAME;
  }
}

}  // namespace

gl_list_t FindInstances(struct Instance *context, const struct Name *name,
                        enum FindErrorCode *err) {
  /* 1. no context, no instances */
  *err = FIND_IMPOSSIBLE;
  if (context == nullptr) return nullptr;
  /* 2. the walk, with the context as the evaluation context */
  g_eval_context = context;
  *err = FIND_FOUND;
  gl_list_t result = ResolveNamePath(context, name, err);
  g_eval_context = nullptr;
  return result;
}

gl_list_t ResolveNamePath(struct Instance *start, const struct Name *name,
                          enum FindErrorCode *err) {
  gl_list_t list = NewList(kWalkCapacity);
  gl_append(list, start);
  for (const Name *element = name; element != nullptr; element = NextName(element)) {
    gl_list_t next = FindNextNameElement(element, list, err);
    gl_destroy(list);
    if (next == nullptr) return nullptr;
    list = next;
  }
  return list;
}

gl_list_t FindNextNameElement(const struct Name *element, gl_list_t list,
                              enum FindErrorCode *err) {
  *err = FIND_FOUND;
  if (NameId(element)) return IdentifierStep(NameIdPtr(element), list, err);
  EvalValue v = EvaluateSet(NameSetPtr(element), InstanceEvaluateName);
  if (v.kind == EV_ERROR) {
    *err = v.u.error == EVE_SET_IN_LIST ? FIND_IMPOSSIBLE : FIND_SUBSCRIPT_UNDEFINED;
    DestroyValue(&v);
    return nullptr;
  }
  EvalValue set = v;
  if (v.kind != EV_SET) {
    set = g_eval_list_mode ? CreateOrderedSetFromList(v) : CreateSetFromList(v);
    DestroyValue(&v);
  }
  /* A subscript of reals, booleans or mixed kinds can never name an
   * element. */
  if (set.kind != EV_SET) {
    DestroyValue(&set);
    *err = FIND_IMPOSSIBLE;
    return nullptr;
  }
  gl_list_t result = SelectArrayElements(list, set.u.set, err);
  DestroyValue(&set);
  return result;
}

gl_list_t SelectArrayElements(gl_list_t list, const struct SetInstValue *set,
                              enum FindErrorCode *err) {
  enum SetInstValueKind kind = KindOfSet(set);
  if (kind == empty_set) return NewList(1);
  unsigned long n = gl_length(list);
  unsigned long card = Cardinality(set);
  enum InstanceKind wanted = kind == integer_set ? ARRAY_INT_INST : ARRAY_ENUM_INST;
  /* Room for every element, up to a bound: the list grows past it as
   * needed, and a walk that fails at its first missing key asks for no
   * more memory than it uses. */
  unsigned long room = n * card;
  gl_list_t result = NewList(room == 0 ? 1 : room < kSelectRoom ? room : kSelectRoom);
  for (unsigned long k = 1; k <= n; k++) {
    auto *array = static_cast<Instance *>(gl_fetch(list, k));
    /* 1. an array of the set's key kind */
    if (array == nullptr || array->t != wanted) {
      gl_destroy(result);
      *err = FIND_IMPOSSIBLE;
      return nullptr;
    }
    /* 2. its own level expanded */
    if (!ArrayLevelExpanded(array)) {
      gl_destroy(result);
      *err = FIND_NOT_YET_MADE;
      return nullptr;
    }
    /* 3. the element of each member */
    for (unsigned long m = 1; m <= card; m++) {
      InstanceNamePart part;
      if (kind == integer_set) {
        part.t = IntArrayIndex;
        part.u.index = FetchIntMember(set, m);
      } else {
        part.t = StrArrayIndex;
        part.u.name = FetchStrMember(set, m);
      }
      unsigned long pos = ChildSearch(array, &part);
      if (pos == 0) {
        TypeDescription *d = InstanceTypeDesc(array);
        /* Elements of arrays of relations, logical relations and WHENs
         * may still be made: the later phases add them one by one. */
        int later =
            GetArrayBaseIsRelation(d) || GetArrayBaseIsLogRel(d) || GetArrayBaseIsWhen(d);
        gl_destroy(result);
        *err = later ? FIND_NOT_YET_MADE : FIND_IMPOSSIBLE;
        return nullptr;
      }
      Instance *element = InstanceChild(array, pos);
      if (element == nullptr) {
        gl_destroy(result);
        *err = FIND_NOT_YET_MADE;
        return nullptr;
      }
      gl_append(result, element);
    }
  }
  return result;
}

int CheckIndexInteger(struct Instance *i) {
  if (i == nullptr) return 2;
  if (AtomMutable(i) && g_eval_procedural == 0) {
    Tlm_FPrintf(g_error_stream, "Error: variable integer used as set index\n");
    WriteInstanceName(g_error_stream, i, nullptr);
    Tlm_FPrintf(g_error_stream, "\n");
    return 1;
  }
  return 0;
}

gl_list_t EvaluateNameInstances(const struct Name *name, const char *who,
                                struct EvalValue *value) {
  /* 1. a FOR index */
  if (g_eval_for_table != nullptr) {
    Symbol id = SimpleNameIdPtr(name);
    if (id != nullptr) {
      if (const ForVar *fv = FindForVar(g_eval_for_table, id)) {
        *value = ForIndexValue(fv);
        return nullptr;
      }
    }
  }
  /* 2. no context to look in */
  if (g_eval_context == nullptr) {
    *value = CreateErrorValue(EVE_IMPOSSIBLE_NAME);
    return nullptr;
  }
  /* 3. the walk */
  FindErrorCode err = FIND_FOUND;
  gl_list_t list = ResolveNamePath(g_eval_context, name, &err);
  if (list == nullptr) *value = CreateErrorValue(WalkFailure(err, who));
  return list;
}

struct EvalValue InstanceEvaluateName(const struct Name *name) {
  /* 1.-3. a FOR index, the context, the walk */
  EvalValue failed;
  gl_list_t list = EvaluateNameInstances(name, "InstanceEvaluateName", &failed);
  if (list == nullptr) return failed;
  /* 4. exactly one instance */
  unsigned long n = gl_length(list);
  if (n == 1) {
    auto *i = static_cast<Instance *>(gl_fetch(list, 1));
    gl_destroy(list);
    return SingleInstanceValue(i);
  }
  /* 5. none or several: a list of their values */
  if (g_eval_procedural == 0) {
    Tlm_FPrintf(g_error_stream,
                "InstanceEvaluateName: a name denotes %lu instances. Please report this "
                "to %s with the model it came from:\n",
                n, TRELMO_CONTACT);
    WriteName(g_error_stream, name);
    Tlm_FPrintf(g_error_stream, "\nin compiling what MODEL.\n");
  }
  EvalValue values = CreateEmptyListValueSized(n > 0 ? n : 1);
  for (unsigned long k = 1; k <= n; k++) {
    EvalValue v = MemberValue(static_cast<Instance *>(gl_fetch(list, k)));
    if (v.kind == EV_ERROR) {
      DestroyValue(&values);
      gl_destroy(list);
      return v;
    }
    AppendToListValue(&values, v);
  }
  gl_destroy(list);
  return values;
}

int CheckArrayIndices(struct Instance *context, struct Instance *array,
                      const struct Name *subscripts) {
  Instance *node = array;
  const Name *part = subscripts != nullptr && !NameId(subscripts) ? subscripts : nullptr;
  bool ended_at_empty_level = false;
  while (node != nullptr && part != nullptr) {
    /* 1. the node must be an array level */
    if (!InstKindIsArray(node->t)) {
      node = nullptr;
      break;
    }
    /* 2. the subscript's set, evaluated from the context */
    Instance *saved = g_eval_context;
    g_eval_context = context;
    EvalValue v = EvaluateSet(NameSetPtr(part), InstanceEvaluateName);
    g_eval_context = saved;
    if (v.kind == EV_LIST) {
      EvalValue s = CreateSetFromList(v);
      DestroyValue(&v);
      if (s.kind != EV_SET) {
        DestroyValue(&s);
        return -1;
      }
      v = s;
    } else if (v.kind == EV_ERROR) {
      EvalErrorCode code = v.u.error;
      if (code == EVE_NAME_UNFOUND || code == EVE_UNDEFINED_VALUE) return -2;
      Tlm_FPrintf(g_error_stream, "Array index definition has incorrect type:\n");
      return -1;
    } else if (v.kind != EV_SET) {
      Tlm_FPrintf(g_error_stream, "Array instance has incorrect index value type.\n");
      DestroyValue(&v);
      return -1;
    }
    /* 3. the level's keys against the subscript's members */
    SetInstValue *keys = ExtractIndices(node);
    if (keys == nullptr) {
      DestroyValue(&v);
      return -1;
    }
    EvalValue key_value = CreateSetValue(keys);
    EvalValue same = EqualValues(v, key_value);
    DestroyValue(&key_value);
    DestroyValue(&v);
    if (same.kind != EV_BOOLEAN) {
      DestroyValue(&same);
      return -1;
    }
    if (!same.u.bvalue) return 0;
    /* 4. the next subscript and the next level */
    part = NextName(part);
    if (part != nullptr && NameId(part)) part = nullptr;
    if (NumberChildren(node) == 0) {
      if (part != nullptr) return -1;
      ended_at_empty_level = true;
      break;
    }
    node = InstanceChild(node, 1);
  }
  /* 5. levels and subscripts must run out together */
  if (ended_at_empty_level) return 1;
  if (part == nullptr && node != nullptr && !InstKindIsArray(node->t)) return 1;
  return -1;
}
