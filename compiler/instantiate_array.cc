/* Array construction and expansion for instantiation: dense subscripts are
 * typed from the model, array levels are expanded over their evaluated
 * index sets, and failures are reported once at the declaring statement. */
#include "compiler/instantiate_array.h"

#include <cassert>
#include <climits>
#include <vector>

#include "compiler/childlist.h"
#include "compiler/evalstate.h"
#include "compiler/evaluate.h"
#include "compiler/expr.h"
#include "compiler/fortable.h"
#include "compiler/instance_array.h"
#include "compiler/instance_create.h"
#include "compiler/instance_name.h"
#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/library.h"
#include "compiler/name.h"
#include "compiler/sets.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

/* The message of the last failed expansion, until it is written. */
static const char *g_expansion_message = nullptr;

// NULL means no reason is pending. ExpandLevelFromValue stores a string literal here and a later
// failure replaces an unwritten one; WriteArrayExpansionError writes it and resets it to NULL.
// Callers must not free the result.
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
  // Only the node at e is examined, the rest of the expression is not walked. The answer -1 lets
  // FindSetIndexType go on to the next term of the subscript.
  if (e == nullptr) return -1;
  switch (ExprType(e)) {
    case e_int:
      return 1;
    case e_symbol:
      return 0;
    case e_set:
      // Recursion by way of FindSetIndexType: a nested set has the type of its own first decisive
      // member.
      return FindSetIndexType(ExprSValue(e), model);
    case e_var: {
      enum FindErrorCode err = FIND_FOUND;
      gl_list_t found = FindInstances(model, ExprName(e), &err);
      if (found != nullptr && gl_length(found) > 0) {
        // The first instance found decides for all of them. It is fetched before the list is
        // destroyed and stays valid afterwards, since the list does not own its instances.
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
            // An instance of another kind is taken as integer with a notice, not left undecided,
            // so the search over the terms stops here.
            Tlm_FPrintf(g_error_stream,
                        "Incorrect index type; guessing integer index.\n");
            return 1;
        }
      }
      // An empty list is still allocated and must be destroyed. Only now is the name tried as a
      // FOR variable, so an instance in the model takes precedence over a loop variable of the
      // same name.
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
      // The node kinds not handled above are undecided. The notices wait until more than 3 sweeps
      // were fruitless, so earlier sweeps fail quietly.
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

/* 1 when level n (from this node) is keyed like the set's elements. */
static int LevelTakesSet(struct Instance *array, unsigned long n,
                         const struct SetInstValue *set) {
  // The level n is counted from the node given, while the index list belongs to the whole array,
  // so the node's own level is added first: with an array level of 1 and n = 2 the third index
  // type is consulted.
  enum SetInstValueKind kind = KindOfSet(set);
  gl_list_t indices = GetArrayIndexList(InstanceTypeDesc(array));
  unsigned long level = static_cast<unsigned long>(InstanceArrayLevel(array)) + n;
  // The length test must come before gl_fetch. A level beyond the list counts as not integer, so
  // it refuses integer sets and accepts string sets.
  int int_level = indices != nullptr && level <= gl_length(indices) &&
                  GetIndexType(static_cast<struct IndexType *>(gl_fetch(indices, level)));
  // Only a definite mismatch is refused. A set whose kind is neither integer nor string fits a
  // level of either key kind.
  return !((kind == integer_set && !int_level) || (kind == string_set && int_level));
}

// Gives 1 for integer, 0 for symbol and -1 when no term decides. Two passes are made so that a
// range settles the type before any name is looked up: [x, 1..3] is integer even while x cannot be
// found.
int FindSetIndexType(const struct Set *set, struct Instance *model) {
  for (const struct Set *s = set; s != nullptr; s = NextSet(s)) {
    if (SetType(s)) return 1;
  }
  // With no range present the first decided term wins and undecided ones are skipped: in [x, 'a']
  // with x unknown the result is 0. Later terms are not compared with it.
  for (const struct Set *s = set; s != nullptr; s = NextSet(s)) {
    int t = FindExprType(GetSingleExpr(s), model);
    if (t == 0 || t == 1) return t;
  }
  return -1;
}

// Frees the index types and then the list, because gl_destroy leaves the members alone. NULL is
// accepted.
void DestroyIndexTypeList(gl_list_t list) {
  if (list == nullptr) return;
  for (unsigned long k = 1; k <= gl_length(list); k++) {
    DestroyIndexType(static_cast<struct IndexType *>(gl_fetch(list, k)));
  }
  gl_destroy(list);
}

// Expects an identifier followed directly by a subscript, and gives NULL for a plain name or for
// "a.b". Subscripts are taken up to the next identifier, so "a[1][2].b" yields two index types.
// The caller owns the list.
gl_list_t MakeDenseIndices(const struct Name *name, struct Instance *model) {
  if (name == nullptr || !NameId(name) || NextName(name) == nullptr ||
      NameId(NextName(name))) {
    return nullptr;
  }
  gl_list_t list = gl_create(2);
  for (const struct Name *n = NextName(name); n != nullptr && !NameId(n);
       n = NextName(n)) {
    int t = FindSetIndexType(NameSetPtr(n), model);
    // All or nothing: one undecided subscript discards the types already made, so a caller does
    // not receive a list shorter than the name's subscripts.
    if (t < 0) {
      DestroyIndexTypeList(list);
      return nullptr;
    }
    // The index type gets its own copy of the set, since the name still belongs to the statement.
    gl_append(list, CreateIndexType(CopySetList(NameSetPtr(n)), t));
  }
  return list;
}

namespace {

/* Expands level n of the array over the value, as ExpandArrayLevelFromValue
 * does; nodes, when given, are that level's nodes (else found from the
 * top). */
int ExpandLevelFromValue(struct Instance *array, unsigned long n,
                         const std::vector<struct Instance *> *nodes,
                         struct EvalValue value, int *changed, struct Instance *rhsinst,
                         struct Instance *arginst, gl_list_t records) {
  /* 1. only a list can index a level */
  if (ValueKind(value) != EV_LIST) {
    // Returns 1 for a failure with g_expansion_message set, and 0 both for an expanded level and
    // for a postponed one; only *changed tells these two apart. The value is consumed on every
    // path, so the caller must neither read nor destroy it afterwards.
    int failed = 1;
    if (ValueKind(value) == EV_ERROR) {
      // A name not found or a value not yet assigned may be there in a later attempt, so this is
      // no failure: no message is set and *changed stays as it was.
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
  // The conversion gives a second value that needs its own DestroyValue. The message is chosen
  // before that, because it depends on the kind of the failed result.
  if (ValueKind(set) != EV_SET) {
    g_expansion_message = SetConversionMessage(set);
    DestroyValue(&set);
    DestroyValue(&value);
    return 1;
  }
  /* a set of the other key kind than the level cannot be expanded */
  if (!LevelTakesSet(array, n, SetValue(set))) {
    // Tested before anything is made, so a mismatch leaves the level without new elements.
    g_expansion_message = "Array instance has incorrect index value type.";
    DestroyValue(&set);
    DestroyValue(&value);
    return 1;
  }
  /* 3. expand, unless the level needs more nodes than the budget has left
   * (members under each of its nodes): then it stays unexpanded (not done) */
  std::vector<struct Instance *> found;
  // The vector is declared outside this block because nodes points to it until the expansion is
  // done.
  if (nodes == nullptr) {
    found = ArrayLevelNodes(array, n);
    nodes = &found;
  }
  unsigned long members = Cardinality(SetValue(set));
  // Each node of the level receives every member: 4 nodes and 5 members need 20 new nodes. A
  // product too large for unsigned long becomes ULONG_MAX instead of wrapping to a small number
  // that the budget might allow. The test for 0 members guards the division.
  unsigned long made = members != 0 && nodes->size() > ULONG_MAX / members
                           ? ULONG_MAX
                           : members * nodes->size();
  // Not a failure: the level is left whole and unexpanded, without a message and without touching
  // *changed.
  if (!InstanceNodeBudgetAllows(made)) {
    DestroyValue(&set);
    DestroyValue(&value);
    return 0;
  }
  ExpandArrayLevel(*nodes, SetValue(set), rhsinst, arginst, records);
  *changed = 1;
  DestroyValue(&set);
  DestroyValue(&value);
  return 0;
}

}  // namespace

// For callers without a node list: the NULL makes the level's nodes be collected from the top of
// the array. The value is consumed here too.
int ExpandArrayLevelFromValue(struct Instance *array, unsigned long n,
                              struct EvalValue value, int *changed,
                              struct Instance *rhsinst, struct Instance *arginst,
                              gl_list_t records) {
  return ExpandLevelFromValue(array, n, nullptr, value, changed, rhsinst, arginst,
                              records);
}

/* Goes down the array level by level keeping the nodes of the level at
 * hand, so that each level costs what it makes, not a walk from the top. */
int TryChildExpansion(struct Instance *array, struct Instance *parent, int *changed,
                      struct Instance *rhsinst, struct Instance *arginst,
                      gl_list_t records) {
  // The result counts the failures, so 0 may also mean that nothing was left to expand, that the
  // budget was spent or that an index is still undefined.
  int failures = 0;
  if (InstanceNodeBudgetSpent()) return 0;
  unsigned long n = NextToExpand(array);
  if (n == 0) return 0;
  std::vector<struct Instance *> nodes = ArrayLevelNodes(array, n);
  do {
    // The context must be empty on entry, since it is set below and then cleared to NULL, not
    // restored. A context already in use counts as a failure.
    if (g_eval_context != nullptr) {
      Tlm_FPrintf(g_error_stream, "TryChildExpansion with mixed instance\n");
      failures++;
      break;
    }
    struct Set *index = IndexSet(array, n);
    // Names in the index set are resolved from the parent, not from the array. The context is
    // cleared right after the evaluation, so the expansion below runs without one.
    g_eval_context = parent;
    struct EvalValue value = EvaluateSet(index, InstanceEvaluateName);
    g_eval_context = nullptr;
    // Must be worked out before the call below, which destroys the value.
    int undefined =
        ValueKind(value) == EV_ERROR && (ErrorValue(value) == EVE_NAME_UNFOUND ||
                                         ErrorValue(value) == EVE_UNDEFINED_VALUE);
    if (ExpandLevelFromValue(array, n, &nodes, value, changed, rhsinst, arginst,
                             records)) {
      failures++;
    }
    // An undefined index leaves this level without elements, so there are no nodes to carry down
    // to the next one. It was not counted as a failure.
    if (undefined) break;
  } while (NextLevelToExpand(&nodes, &n));
  return failures;
}

// pos is the child's position in the model's type, through which the declaring statement is found.
void WriteArrayExpansionError(struct Instance *model, unsigned long pos) {
  struct Statement *s = ChildListStatement(GetChildList(InstanceTypeDesc(model)), pos);
  // A statement already marked wrong is not reported again, which gives one report per statement
  // however many instances fail. The pending message is then left in place.
  if (s == nullptr || StatWrong(s)) return;
  if (g_expansion_message != nullptr) {
    Tlm_FPrintf(g_error_stream, "%s\n", g_expansion_message);
    // Cleared once written, so that it does not appear again under another statement.
    g_expansion_message = nullptr;
  }
  // This mark is what the test at the top looks for on the next call.
  MarkStatContext(s, STAT_WRONG);
  WriteStatementError(g_error_stream, s,
                      StatInFOR(s) ? "Add another FOR index. In FOR loops, all array "
                                     "subscripts must be scalar values, not sets."
                                   : "Subscripts of conflicting or incorrect types in "
                                     "rectangular array.",
                      STATIO_VERBOSE, STATIO_PLAIN);
  WriteStatementLastWarning(g_error_stream, s);
}

/* ---- Sparse arrays ---- */

namespace {

/* 1 when the subscript is one expression, not a range or a list. */
int SingleSubscript(const struct Set *set) {
  // [i] passes; [1..3], [1, 2] and a NULL set do not. An expression such as a set's name also
  // passes, although its value may turn out to be a set.
  return set != nullptr && NextSet(set) == nullptr && !SetType(set);
}

// Selects the statements for which an undefined subscript is worth a message; for others it is
// passed over quietly.
int IsRelationStatement(const struct Statement *s) {
  return StatementType(s) == RELATION || StatementType(s) == LOGIC_RELATION;
}

/* The value of a single subscript expression seen from the context. */
struct EvalValue EvaluateSubscript(const struct Set *set, struct Instance *context) {
  // Unlike TryChildExpansion, this puts the earlier context back, so it may be called while
  // another evaluation has one set. The set must hold a single expression, and the caller destroys
  // the value.
  struct Instance *saved = g_eval_context;
  g_eval_context = context;
  struct EvalValue v = EvaluateExpr(GetSingleExpr(set), nullptr, InstanceEvaluateName);
  g_eval_context = saved;
  return v;
}

/* One IndexType per subscript of the name; NULL when one cannot be made. */
gl_list_t MakeSparseIndices(struct Instance *parent, const struct Name *name,
                            const struct Statement *s) {
  gl_list_t list = gl_create(2);
  for (const struct Name *n = NextName(name); n != nullptr && !NameId(n);
       n = NextName(n)) {
    const struct Name *next = NextName(n);
    // The last subscript is the one before the end of the name or before the next identifier.
    // MakeIndex accepts a set value only there.
    int last = next == nullptr || NameId(next);
    struct IndexType *ind = MakeIndex(parent, NameSetPtr(n), s, last);
    if (ind == nullptr) {
      DestroyIndexTypeList(list);
      return nullptr;
    }
    gl_append(list, ind);
  }
  return list;
}

/* The slot of the child that the name's first identifier names, 0 when
 * the parent's type has none. */
unsigned long NamedChildSlot(struct Instance *parent, const struct Name *name) {
  // Child positions start at 1, which leaves 0 free to mean that there is no slot.
  if (name == nullptr || !NameId(name)) return 0;
  return ChildListPos(GetChildList(InstanceTypeDesc(parent)), NameIdPtr(name));
}

/* The element one subscript names in the array level, made when absent.
 * A set-valued last subscript with records expands the level instead and
 * gives NULL. */
struct Instance *FindOrAddElement(struct Instance *parent, struct Instance *array,
                                  const struct Set *sub, const struct Statement *s,
                                  struct Instance *rhsinst, struct Instance *arginst,
                                  gl_list_t records, int last_with_records) {
  // A range or a list is turned away before evaluation and without a message. A set-valued
  // subscript gets past this point only as one expression.
  if (!SingleSubscript(sub)) return nullptr;
  struct EvalValue v = EvaluateSubscript(sub, parent);
  struct Instance *element = nullptr;
  switch (ValueKind(v)) {
    case EV_INTEGER:
      element = ForOrAddIntChild(array, IntegerValue(v), rhsinst, arginst);
      break;
    case EV_SYMBOL:
      element = ForOrAddStrChild(array, SymbolValue(v), rhsinst, arginst);
      break;
    case EV_ERROR:
      // Each error gives NULL, but not each is reported: an undefined value only for relations, an
      // unfound name not at all, anything else for every statement.
      if (ErrorValue(v) == EVE_UNDEFINED_VALUE) {
        if (IsRelationStatement(s)) {
          WriteStatementError(g_error_stream, s,
                              "Undefined relation array indirect indices", STATIO_VERBOSE,
                              STATIO_ERROR);
        }
      } else if (ErrorValue(v) != EVE_NAME_UNFOUND) {
        WriteStatementError(g_error_stream, s, "Error in array indices", STATIO_VERBOSE,
                            STATIO_PLAIN);
      }
      break;
    case EV_SET:
    case EV_REAL:
    case EV_BOOLEAN:
    case EV_LIST:
      // Expansion needs the last subscript, a record list and a level not expanded before;
      // otherwise a value of these kinds is reported as a wrong index.
      if (last_with_records && !ArrayLevelExpanded(array)) {
        struct EvalValue set = CreateSetFromList(v);
        // The node at hand is the one to expand, hence level 1 counted from it. The element stays
        // NULL even after a successful expansion, so NULL alone does not tell a caller that
        // something failed.
        if (ValueKind(set) == EV_SET && LevelTakesSet(array, 1, SetValue(set))) {
          ExpandArray(array, 1, SetValue(set), nullptr, arginst, records);
        } else {
          WriteStatementError(g_error_stream, s, "Index to array is of an incorrect type",
                              STATIO_VERBOSE, STATIO_PLAIN);
        }
        DestroyValue(&set);
        break;
      }
      WriteStatementError(g_error_stream, s, "Index to array is of an incorrect type",
                          STATIO_VERBOSE, STATIO_PLAIN);
      break;
    default:
      Tlm_Panic(2, "FindOrAddElement", "Unknown result value type.\n");
  }
  DestroyValue(&v);
  return element;
}

}  // namespace

// Gives a new index type for one subscript, or NULL when none can be made. NULL without a message
// means an unfound name or an undefined value, except that relations in a FOR do report the
// latter.
struct IndexType *MakeIndex(struct Instance *model, const struct Set *set,
                            const struct Statement *s, int last) {
  // Outside a FOR the evaluation only checks that the subscript has a list value. The dummy type
  // made from it holds neither the subscript's set nor a key kind taken from the value.
  if (!StatInFOR(s)) {
    struct Instance *saved = g_eval_context;
    g_eval_context = model;
    struct EvalValue v = EvaluateSet(set, InstanceEvaluateName);
    g_eval_context = saved;
    struct IndexType *ind = nullptr;
    if (ValueKind(v) == EV_LIST) {
      ind = DummyIndexType(0);
    } else if (ValueKind(v) == EV_ERROR) {
      if (ErrorValue(v) != EVE_NAME_UNFOUND && ErrorValue(v) != EVE_UNDEFINED_VALUE) {
        WriteStatementError(g_error_stream, s, "Error evaluating index to dense array",
                            STATIO_VERBOSE, STATIO_ERROR);
      }
    } else {
      WriteStatementError(g_error_stream, s, "Bad index to dense alias array",
                          STATIO_VERBOSE, STATIO_PLAIN);
      Tlm_Panic(2, "MakeIndex", "Bad index to dense alias array");
    }
    DestroyValue(&v);
    return ind;
  }
  // Inside a FOR each pass names one element, so a range or a list cannot serve as a subscript.
  if (!SingleSubscript(set)) {
    WriteUnexecutedMessage(
        g_error_stream, s,
        "Next subscript in FOR loop IS_A must be a scalar value, not a set "
        "value.");
    return nullptr;
  }
  struct EvalValue v = EvaluateSubscript(set, model);
  struct IndexType *ind = nullptr;
  switch (ValueKind(v)) {
    case EV_INTEGER:
      // The value decides only the key kind, while the expression itself is what gets stored: a
      // subscript i that is 3 in this pass gives type 1 with the set [i].
      ind = CreateIndexType(CopySetList(set), 1);
      break;
    case EV_SYMBOL:
      ind = CreateIndexType(CopySetList(set), 0);
      break;
    case EV_ERROR:
      if (ErrorValue(v) == EVE_UNDEFINED_VALUE) {
        if (IsRelationStatement(s)) {
          WriteStatementError(g_error_stream, s,
                              "Undefined relation array indirect indices", STATIO_VERBOSE,
                              STATIO_ERROR);
        }
      } else if (ErrorValue(v) != EVE_NAME_UNFOUND) {
        WriteStatementError(g_error_stream, s, "Error in sparse array indices",
                            STATIO_VERBOSE, STATIO_ERROR);
      }
      break;
    case EV_SET:
    case EV_REAL:
    case EV_BOOLEAN:
    case EV_LIST:
      // Only the last subscript of an ALIASES_IS_A may be set-valued. Its dummy type takes its key
      // kind from the set: 1 for an integer set, 0 for any other.
      if (last && StatementType(s) == ALIASES_IS_A) {
        struct EvalValue set_value = CreateSetFromList(v);
        if (ValueKind(set_value) == EV_SET) {
          ind = DummyIndexType(KindOfSet(SetValue(set_value)) == integer_set);
        }
        DestroyValue(&set_value);
      }
      // Still NULL either because a set is not allowed here or because the value did not convert;
      // both get the same message.
      if (ind == nullptr) {
        WriteStatementError(g_error_stream, s,
                            "Index to sparse array is of an incorrect type",
                            STATIO_VERBOSE, STATIO_PLAIN);
      }
      break;
    default:
      WriteStatementError(g_error_stream, s, "Unknown result value type in MakeIndex.\n",
                          STATIO_VERBOSE, STATIO_PLAIN);
      Tlm_Panic(2, "MakeIndex", "Unknown result value type in MakeIndex.\n");
  }
  DestroyValue(&v);
  return ind;
}

// NULL stands both for a name the parent's type lacks and for a slot that holds no child yet.
struct Instance *ArrayChildOfName(struct Instance *parent, const struct Name *name) {
  unsigned long pos = NamedChildSlot(parent, name);
  return pos != 0 ? InstanceChild(parent, pos) : nullptr;
}

// The array must already hang in the parent's slot. For "a[1][2].b" the walk finds or makes a[1],
// then [2] below it, and stops at "b". If a later subscript fails, the elements made for earlier
// ones remain.
struct Instance *AddArrayElement(struct Instance *parent, const struct Name *name,
                                 const struct Statement *s, struct Instance *rhsinst,
                                 struct Instance *arginst, gl_list_t records) {
  struct Instance *node = ArrayChildOfName(parent, name);
  if (node == nullptr || !InstKindIsArray(InstanceKindOf(node))) return nullptr;
  for (const struct Name *n = NextName(name); n != nullptr && !NameId(n);
       n = NextName(n)) {
    const struct Name *next = NextName(n);
    int last = next == nullptr || NameId(next);
    // Subscripts are evaluated from the parent at every depth, while node moves down one level per
    // turn.
    node = FindOrAddElement(parent, node, NameSetPtr(n), s, rhsinst, arginst, records,
                            last && records != nullptr);
    if (node == nullptr) return nullptr;
  }
  return node;
}

// Makes the array and its first element together; further elements go through AddArrayElement.
// NULL may come back although the array was linked, when the element failed or a set-valued last
// subscript was expanded into records.
struct Instance *MakeSparseArray(struct Instance *parent, const struct Name *name,
                                 const struct Statement *s,
                                 struct TypeDescription *elemtype, int intset,
                                 struct Instance *rhsinst, struct Instance *arginst,
                                 gl_list_t records) {
  unsigned long pos = NamedChildSlot(parent, name);
  if (pos == 0) return nullptr;
  // Done before any instance exists, so a subscript that cannot be typed yet leaves the parent
  // unchanged and the call can be repeated.
  gl_list_t indices = MakeSparseIndices(parent, name, s);
  if (indices == nullptr) return nullptr;
  struct TypeDescription *atype = nullptr;
  // The statement kind picks the element type and which of the relation, logical relation and WHEN
  // flags is set. elemtype and intset count only for the alias and IS_A kinds.
  switch (StatementType(s)) {
    case ALIASES:
    case IS_A:
    case ALIASES_IS_A:
      atype = CreateArrayTypeDesc(StatementModule(s), elemtype, intset, 0, 0, 0, indices);
      break;
    case RELATION:
    case EXTERNAL: /* glass-box relations named in a FOR */
      atype = CreateArrayTypeDesc(StatementModule(s), FindRelationType(), 0, 1, 0, 0,
                                  indices);
      break;
    case LOGIC_RELATION:
      atype =
          CreateArrayTypeDesc(StatementModule(s), FindLogRelType(), 0, 0, 1, 0, indices);
      break;
    case WHEN:
      atype =
          CreateArrayTypeDesc(StatementModule(s), FindWhenType(), 0, 0, 0, 1, indices);
      break;
    default:
      // No array type has taken the list in this case, so it is released here.
      DestroyIndexTypeList(indices);
      WriteStatementError(g_error_stream, s, "Utter screw-up in MakeSparseArray",
                          STATIO_VERBOSE, STATIO_PLAIN);
      Tlm_Panic(2, "MakeSparseArray", "Utter screw-up in MakeSparseArray");
  }
  struct Instance *array = CreateArrayInstance(atype, 1);
  // The link must come first: AddArrayElement looks the array up through the parent's slot and
  // would give NULL without it.
  LinkChildByName(parent, array, NameIdPtr(name));
  return AddArrayElement(parent, name, s, rhsinst, arginst, records);
}

struct Instance *MakeWhenChild(struct Instance *parent, const struct Name *name,
                               const struct Statement *s) {
  unsigned long pos = NamedChildSlot(parent, name);
  if (pos == 0) return nullptr;
  // A plain name is a single WHEN, which goes straight into the slot without an array.
  if (NextName(name) == nullptr) {
    struct Instance *when = CreateWhenInstance(FindWhenType());
    LinkToParentByPos(parent, when, pos);
    return when;
  }
  // The first subscripted WHEN of a FOR creates the array below, and later ones add to it here.
  // Without records a set-valued subscript is an error, not an expansion.
  if (InstanceChild(parent, pos) != nullptr) {
    return AddArrayElement(parent, name, s, nullptr, nullptr, nullptr);
  }
  // The element type may be NULL because MakeSparseArray uses the WHEN type for a WHEN statement.
  return MakeSparseArray(parent, name, s, nullptr, 0, nullptr, nullptr, nullptr);
}
