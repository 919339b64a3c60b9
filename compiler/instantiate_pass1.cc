/* Phase 1 of instantiation: sweeps over the pending list that execute each
 * model's IS_A, ALIASES, ALIASES/IS_A and constant assignments as soon as
 * they can run, and expand its arrays as their sets become known. Also the
 * state every phase shares. */
#include "compiler/instantiate_pass1.h"

#include <cassert>
#include <cstdlib>
#include <string>

#include "compiler/atomdef.h"
#include "compiler/bitlist.h"
#include "compiler/childlist.h"
#include "compiler/cmpfunc.h"
#include "compiler/dimen.h"
#include "compiler/evalstate.h"
#include "compiler/evaluate.h"
#include "compiler/fortable.h"
#include "compiler/instance_array.h"
#include "compiler/instance_check.h"
#include "compiler/instance_copy.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/instance_visit.h"
#include "compiler/instance_write.h"
#include "compiler/instantiate_array.h"
#include "compiler/instantiate_for.h"
#include "compiler/instantiate_merge.h"
#include "compiler/instantiate_params.h"
#include "compiler/instantiate_pass2.h"
#include "compiler/instantiate_select.h"
#include "compiler/library.h"
#include "compiler/name.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

/* The state the phases share, named where every phase reads it. */
static int g_reln_inst_flags = 7;
unsigned long g_instantiation_changed = 1;
// Rises by one for each sweep in which no statement ran to its end and no expansion reported a
// change. Phase 1 does not reset it between calls, so it keeps growing until ResetFruitlessSweeps.
// It decides when complaints are written: WriteMissingInstances starts above 2 and
// WriteUnexecutedMessage at 4.
int g_fruitless_sweeps = 0;
unsigned long g_unexecuted_phase[4] = {0, 0, 0, 0};
// Counts the looks taken at pending instances in sweeps that began with the node budget already
// spent. Such a look runs nothing and tests only whether the instance is finished.
unsigned long g_pass1_spent_looks = 0;

void SetRelnInstFlags(int value) { g_reln_inst_flags = value; }
int GetRelnInstFlags(void) { return g_reln_inst_flags; }
void ResetFruitlessSweeps(void) { g_fruitless_sweeps = 0; }
// The loop takes each slot by reference; a copy would leave the array as it was.
void ResetUnexecutedSlots(void) {
  for (unsigned long &slot : g_unexecuted_phase) slot = 0;
}

namespace {

/* The most fruitless sweeps phase 1 makes before it gives up. */
constexpr int kMaxFruitlessSweeps = 5;
/* Beyond this many pending instances the listing needs warning level 2. */
constexpr unsigned long kPendingListingLimit = 10;

/* Marks the statement wrong and writes the final warning. */
void MarkWrong(struct Statement *s) {
  // The mark is what makes the Execute functions return 1 at once when they meet this statement
  // again, so the message is not repeated in later sweeps or in other models that share the
  // statement.
  MarkStatContext(s, STAT_WRONG);
  WriteStatementLastWarning(g_error_stream, s);
}

// Copies the C string into a std::string and frees it here, so callers have nothing to release. A
// NULL text becomes an empty string.
std::string NameText(const struct Name *name) {
  char *text = WriteNameString(name);
  std::string out = text != nullptr ? text : "";
  free(text);
  return out;
}

/* The first identifier of a name: the child slot it fills. */
Symbol ChildSymbol(const struct Name *name) {
  // NULL for a missing name or one that begins with a subscript. ChildPosition turns that NULL
  // into position 0, so the two can be chained without a test in between.
  return name != nullptr && NameId(name) ? NameIdPtr(name) : nullptr;
}

/* 1 when the name is an identifier followed by subscripts only. */
int IsSubscriptedChild(const struct Name *name) {
  // Looks at the first two parts only: x[1] gives 1, while x and x.y give 0.
  return name != nullptr && NameId(name) && NextName(name) != nullptr &&
         !NameId(NextName(name));
}

// Positions count from 1, which leaves 0 free to mean that the type has no such child. Callers
// must test for 0 before they use the position as a slot.
unsigned long ChildPosition(struct Instance *parent, Symbol id) {
  if (id == nullptr) return 0;
  return ChildListPos(GetChildList(InstanceTypeDesc(parent)), id);
}

/* 1 when the evaluated subscript set is usable now: not waiting for a
 * name or a value. */
int SubscriptEvaluable(const struct Set *set, struct Instance *model) {
  EvalStateScope guard;
  g_eval_context = model;
  struct EvalValue v = EvaluateSet(set, InstanceEvaluateName);
  // Only these two errors can go away as other statements run. Any other error counts as ready,
  // because waiting would not cure it: the statement then runs and can report it.
  int ready = !(ValueKind(v) == EV_ERROR && (ErrorValue(v) == EVE_NAME_UNFOUND ||
                                             ErrorValue(v) == EVE_UNDEFINED_VALUE));
  DestroyValue(&v);
  return ready;
}

/* Whether every subscript of the name can be used now: evaluated when
 * evaluate is set, else typed from the model. Plain names are ready. */
int NameSubscriptsReady(const struct Name *name, struct Instance *model, int evaluate,
                        const struct Statement *s) {
  if (!IsSubscriptedChild(name)) return 1;
  // Starts at the first subscript and stops at the end of the name or at the next identifier, so
  // for x[i][j] both subscripts are tested and the first one that is not ready ends the search.
  for (const struct Name *n = NextName(name); n != nullptr && !NameId(n);
       n = NextName(n)) {
    // In a FOR the subscript is tried by building its index type and throwing it away; NULL means
    // it cannot be built yet. The last argument is true for the final subscript of a run, which is
    // the one followed by nothing or by an identifier.
    if (evaluate && s != nullptr && StatInFOR(s)) {
      const struct Name *next = NextName(n);
      struct IndexType *ind =
          MakeIndex(model, NameSetPtr(n), s, next == nullptr || NameId(next));
      if (ind == nullptr) return 0;
      DestroyIndexType(ind);
    } else if (evaluate) {
      // Outside a FOR, evaluation is the stricter test: the value itself must be there. The branch
      // below asks only what type of index the set will have, so an array can be made before its
      // set has a value and be expanded in a later sweep.
      if (!SubscriptEvaluable(NameSetPtr(n), model)) return 0;
    } else if (FindSetIndexType(NameSetPtr(n), model) < 0) {
      return 0;
    }
  }
  return 1;
}

/* The types IS_A refuses: relations, logical relations, WHENs, the dummy
 * type of unselected parts and patches. */
int RefusedInIsa(const struct TypeDescription *type) {
  switch (GetBaseType(type)) {
    case relation_type:
    case logrel_type:
    case when_type:
    case dummy_type:
    case patch_type:
      return 1;
    default:
      return 0;
  }
}

void WriteRefusedType(const struct TypeDescription *type) {
  // A dummy or patch type is reported under its own name, the other refused types under the name
  // of their base type.
  Symbol name = GetBaseType(type) == dummy_type || GetBaseType(type) == patch_type
                    ? GetName(type)
                    : BaseTypeName(GetBaseType(type));
  Tlm_FPrintf(g_error_stream, "Type '%s' is not allowed in IS_A.\n", name);
}

}  // namespace

// Gives 1 for a set of integers, 0 for a set of symbols and -1 after a note. No OF type also gives
// 0, so an IS_A of something other than a set passes the caller's test for a negative kind.
int SetKindOfTypeName(Symbol of_type, const struct Statement *s) {
  if (of_type == nullptr) return 0;
  struct TypeDescription *d = FindType(of_type);
  if (d == nullptr) {
    WriteStatementNote(s, "Unable to determine type of set.");
    return -1;
  }
  switch (GetBaseType(d)) {
    case integer_constant_type:
      return 1;
    case symbol_constant_type:
      return 0;
    default:
      WriteStatementNote(s, "Incorrect set type in IS_A");
      return -1;
  }
}

namespace {

/* ---- Making children ---- */

namespace {

/* The slot of the parent that a child named without subscripts by an IS_A
 * or ALIASES statement (statement names it in the message) fills, or 0
 * after the statement's message: such a name in a FOR is refused once, and
 * a slot filled already is not filled again. A name that is not a child of
 * the parent cannot come from a checked type (caller names the panic). */
unsigned long OpenChildSlot(const struct Name *name, struct Instance *parent,
                            struct Statement *s, const char *statement,
                            const char *caller) {
  // A plain name has one slot, which each further pass of the loop would try to fill again.
  // Marking the statement wrong on the first refusal keeps the remaining passes silent.
  if (StatInFOR(s)) {
    if (!StatWrong(s)) {
      WriteStatementNote(s, "Unindexed statement in FOR loop not allowed.");
      MarkWrong(s);
    }
    return 0;
  }
  // A name of more than one part, such as a.b, gets position 0 here just like an unknown child,
  // because only direct children of the parent can be made.
  const unsigned long pos =
      NameLength(name) == 1 ? ChildPosition(parent, ChildSymbol(name)) : 0;
  if (pos == 0) {
    WriteStatementNote(s, "Unknown child name.  Never should happen");
    Tlm_Panic(2, caller, "Unknown child name.  Never should happen");
  }
  // The child already in the slot stays, and the statement is not marked wrong. The 0 returned
  // tells the caller to leave the parent alone.
  if (InstanceChild(parent, pos) != nullptr) {
    WriteStatementNote(s, std::string(statement) +
                              " statement attempting to redefine child " +
                              NameText(name));
    return 0;
  }
  return pos;
}

/* The element of a sparse array that one pass of a FOR makes: added to the
 * array of the name, or the array made with it. type and intset describe
 * the element, rhs an ALIASES' target, arginst an IS_A's arguments and
 * records an ALIASES' subscripts; caller names the panic of a name that is
 * not a child of the parent. */
void AddSparseElement(const struct Name *name, struct Instance *parent,
                      struct Statement *s, struct TypeDescription *type, int intset,
                      struct Instance *rhs, struct Instance *arginst, gl_list_t records,
                      const char *caller) {
  if (ChildPosition(parent, ChildSymbol(name)) == 0) {
    WriteStatementNote(s, "Unknown array child name. Never should happen");
    Tlm_Panic(2, caller, "Unknown array child name. Never should happen");
  }
  // The first pass to arrive makes the array and later passes find it. With x[i] and i running
  // over 1, 2, 3, the pass for 1 goes to MakeSparseArray, and those for 2 and 3 add their element
  // to the array it linked under x.
  if (ArrayChildOfName(parent, name) != nullptr) {
    AddArrayElement(parent, name, s, rhs, arginst, records);
  } else {
    MakeSparseArray(parent, name, s, type, intset, rhs, arginst, records);
  }
}

}  // namespace

// Fills one child of the parent in one of three ways: a plain name gets a single instance, a
// subscripted name in a FOR gets one element of a sparse array, and a subscripted name elsewhere
// gets a whole array, expanded as far as its sets allow. Nothing is returned, so a caller that
// needs the child must look it up afterwards, as ExecuteAliasesIsA does. The argument instance is
// only read here and stays the caller's.
void MakeIsaChild(const struct Name *name, struct TypeDescription *type, int intset,
                  struct Instance *parent, struct Statement *s,
                  struct Instance *arginst) {
  Symbol id = ChildSymbol(name);
  if (!IsSubscriptedChild(name)) {
    const unsigned long pos = OpenChildSlot(name, parent, s, "IS_A", "MakeIsaChild");
    if (pos == 0) return;
    struct Instance *child = MakeSimpleInstance(type, intset, s, arginst);
    // A refused type gives no instance; the slot then stays empty.
    if (child == nullptr) return;
    /* the instance of a UNIVERSAL type may have this parent already: a
     * parent is listed once however many of its slots hold the child */
    StoreChildPtr(parent, pos, child);
    if (SearchForParent(child, parent) == 0) AddParent(child, parent);
    return;
  }
  // Built before the FOR test so that a bad name is refused in both cases. The list belongs to
  // this function until CreateArrayTypeDesc receives it, so each earlier way out has to destroy
  // it.
  gl_list_t indices = MakeDenseIndices(name, parent);
  if (indices == nullptr) {
    WriteStatementNote(s, "Bad IS_A child name.");
    return;
  }
  if (StatInFOR(s)) {
    DestroyIndexTypeList(indices);
    AddSparseElement(name, parent, s, type, intset, nullptr, arginst, nullptr,
                     "MakeIsaChild");
    return;
  }
  unsigned long pos = ChildPosition(parent, id);
  if (pos == 0) {
    DestroyIndexTypeList(indices);
    WriteStatementNote(s, "Unknown array child name. Never should happen");
    Tlm_Panic(2, "MakeIsaChild", "Unknown array child name. Never should happen");
  }
  if (InstanceChild(parent, pos) != nullptr) {
    DestroyIndexTypeList(indices);
    WriteStatementNote(s,
                       "IS_A statement attempting to redefine child " + NameText(name));
    return;
  }
  struct TypeDescription *atype =
      CreateArrayTypeDesc(StatementModule(s), type, intset, 0, 0, 0, indices);
  struct Instance *array = CreateArrayInstance(atype, 1);
  if (array == nullptr) Tlm_Panic(2, "MakeIsaChild", "Unable to create array instance");
  int changed = 0;
  // The first expansion is the only one that gets the argument instance: Pass1ExpandArrayChildren
  // passes none, and ExecuteISA destroys it once its names are done. The parent is passed
  // explicitly because the array is not linked to it yet.
  int failures = TryChildExpansion(array, parent, &changed, nullptr, arginst, nullptr);
  LinkToParentByPos(parent, array, pos);
  // Must come after the link, since the error is written from the parent and the position, where
  // the array has to be found.
  if (failures != 0) WriteArrayExpansionError(parent, pos);
}

// Makes a child that refers to instances that exist already. ExecuteALIASES passes one rhs and no
// records, so the whole left side stands for that instance. ExecuteAliasesIsA passes no rhs but
// records that pair each source with a subscript, and elemtype then supplies the element type.
void MakeAliasChild(const struct Name *name, struct TypeDescription *elemtype,
                    struct Instance *rhs, gl_list_t records, int intset,
                    struct Instance *parent, struct Statement *s) {
  Symbol id = ChildSymbol(name);
  if (!IsSubscriptedChild(name)) {
    const unsigned long pos = OpenChildSlot(name, parent, s, "ALIASES", "MakeAliasChild");
    if (pos == 0) return;
    StoreChildPtr(parent, pos, rhs);
    // The aliased instance is shared, not copied, so it gains this parent beside those it has. The
    // search keeps a parent from being listed twice when two of its slots hold the same instance.
    if (SearchForParent(rhs, parent) == 0) AddParent(rhs, parent);
    return;
  }
  gl_list_t indices = MakeDenseIndices(name, parent);
  if (indices == nullptr) {
    WriteStatementNote(s, "Bad ALIASES child name.");
    return;
  }
  struct TypeDescription *etype = rhs != nullptr ? InstanceTypeDesc(rhs) : elemtype;
  if (StatInFOR(s)) {
    DestroyIndexTypeList(indices);
    AddSparseElement(name, parent, s, etype, intset, rhs, nullptr, records,
                     "MakeAliasChild");
    return;
  }
  unsigned long pos = ChildPosition(parent, id);
  // Both refusals are tested together so that the index list is destroyed before either message.
  // Only an unknown name panics; a filled slot leaves the existing child in place.
  if (pos == 0 || InstanceChild(parent, pos) != nullptr) {
    DestroyIndexTypeList(indices);
    if (pos == 0) {
      WriteStatementNote(s, "Unknown array child name. Never should happen");
      Tlm_Panic(2, "MakeAliasChild", "Unknown array child name. Never should happen");
    }
    WriteStatementNote(
        s, "ALIASES statement attempting to redefine child " + NameText(name));
    return;
  }
  struct TypeDescription *atype =
      CreateArrayTypeDesc(StatementModule(s), etype, intset, 0, 0, 0, indices);
  struct Instance *array = CreateArrayInstance(atype, 1);
  if (array == nullptr) {
    Tlm_Panic(2, "MakeAliasChild", "Unable to create alias array instance");
  }
  int changed = 0;
  // This is the only expansion that knows the target or the records, as later sweeps pass neither.
  // That is why the readiness checks for both alias statements want the subscripts evaluated
  // before the statement runs.
  int failures = TryChildExpansion(array, parent, &changed, rhs, nullptr, records);
  LinkToParentByPos(parent, array, pos);
  if (failures != 0) WriteArrayExpansionError(parent, pos);
}

/* ---- The sweeps ---- */

void Pass1ExpandArrayChildren(struct Instance *model, int *changed) {
  unsigned long n = NumberChildren(model);
  for (unsigned long c = 1; c <= n; c++) {
    struct Instance *child = InstanceChild(model, c);
    if (child == nullptr || !InstKindIsArray(InstanceKindOf(child))) continue;
    struct TypeDescription *atype = InstanceTypeDesc(child);
    if (GetArrayBaseIsRelation(atype) || GetArrayBaseIsLogRel(atype)) continue;
    if (RectangleArrayExpanded(child)) continue;
    if (TryChildExpansion(child, model, changed, nullptr, nullptr, nullptr) != 0) {
      WriteArrayExpansionError(model, c);
    }
  }
}

/* 1 done, 0 try again later. */
int Pass1ExecuteStatement(struct Instance *model, unsigned long *position,
                          struct Statement *s) {
  // Giving 0 keeps the statement's bit set, so it remains among the unexecuted ones instead of
  // passing for done.
  if (InstanceNodeBudgetSpent()) return 0;
  switch (StatementType(s)) {
    case ALIASES:
      return ExecuteALIASES(model, s);
    case IS_A:
      return ExecuteISA(model, s);
    case ALIASES_IS_A:
      return ExecuteAliasesIsA(model, s);
    case CONSTANT_ASSIGNMENT:
      return ExecuteConstantAssignment(model, s);
    case IS_REFINED_TO:
      return ExecuteIsRefinedTo(model, s);
    case ARE_THE_SAME:
      return ExecuteAreTheSame(model, s);
    case ARE_ALIKE:
      return ExecuteAreAlike(model, s);
    case SELECT:
      // The position goes along because a SELECT covers several entries of the statement list and
      // may move the caller's index over its cases.
      return ExecuteSELECT(model, position, s);
    case FOR:
      return ExecuteFOR(model, s);
    case EXTERNAL:
      /* one of a taken SELECT case, tried again; others are made by patches */
      return StatInSELECT(s) ? ExecuteExternal(model, s) : 1;
    // Nothing is done for these in this phase. The 1 clears their bit, since otherwise a model
    // with a single relation would stay pending until the sweeps gave up.
    case REF:
    case RELATION:
    case LOGIC_RELATION:
    case ASSIGNMENT:
    case WHEN:
    case CALL:
    case CONDITIONAL:
      return 1;
    case FNAME:
      WriteStatementError(g_error_stream, s,
                          "FNAME are allowed only inside a WHEN statement",
                          STATIO_VERBOSE, STATIO_PLAIN);
      return 0;
    default:
      WriteStatementError(g_error_stream, s,
                          "Inappropriate statement type in declarative section",
                          STATIO_VERBOSE, STATIO_PLAIN);
      Tlm_Panic(2, "Pass1ExecuteStatement",
                "Inappropriate statement type in declarative section");
  }
}

// Tries each statement whose bit is set, in list order, and clears the bits of those that are
// done. A statement that needs the result of a later one fails now and gets its chance in the next
// sweep. Bits count from 0 and statements from 1, so bit 0 belongs to statement 1.
void Pass1ExecuteStatements(struct BitList *bits, struct Instance *model, int *changed) {
  struct StatementList *list = GetStatementList(InstanceTypeDesc(model));
  unsigned long length = BListLength(bits);
  for (unsigned long i = FirstNonZeroBit(bits); i < length; i++) {
    if (!ReadBit(bits, i)) continue;
    struct Statement *s = GetStatement(list, i + 1);
    /* a SELECT moves i over its cases; the bit done is the statement's own */
    unsigned long at = i;
    if (Pass1ExecuteStatement(model, &i, s)) {
      ClearBit(bits, at);
      *changed = 1;
    }
  }
}

/* Whether the pending instance has nothing left to do in phase 1. */
int Pass1Finished(struct Instance *inst) {
  // Only a model has a statement bit list. Any other kind, such as an array, is judged by its
  // array children alone, and a NULL list counts as having nothing left.
  struct BitList *bits =
      InstanceKindOf(inst) == MODEL_INST ? InstanceBitList(inst) : nullptr;
  return (bits == nullptr || BListEmpty(bits)) && ArrayChildrenExpanded(inst);
}

// Works the list as a queue: a finished instance is taken off, an unfinished one goes to the
// bottom and adds a step, and the sweep ends when the steps reach the number still pending. With
// A, B and C pending and only B finishing, A makes steps 1, B shortens the list to 2, and C makes
// steps 2, which ends the sweep. Fruitless sweeps are added up over the whole call; a useful sweep
// in between does not set the count back to 0.
void Pass1ProcessPendingInstances(void) {
  int fruitless = 0;
  while (fruitless < kMaxFruitlessSweeps && NumberPending() > 0) {
    int changed = 0;
    /* With the node budget spent no statement runs and no array expands,
     * so an instance is only looked at for whether it is finished. */
    const int spent = InstanceNodeBudgetSpent();
    const unsigned long before = NumberPending();
    for (unsigned long steps = 0; steps < NumberPending();) {
      struct PendingEntry *top = TopOfPendingList();
      struct Instance *inst = PendingInstance(top);
      int finished;
      struct BitList *bits =
          InstanceKindOf(inst) == MODEL_INST ? InstanceBitList(inst) : nullptr;
      if (spent) g_pass1_spent_looks++;
      // Asked again for each instance because the budget can run out in the middle of a sweep,
      // while spent records only how the sweep began.
      if (InstanceNodeBudgetSpent()) {
        finished = Pass1Finished(inst);
      } else if (bits != nullptr && !BListEmpty(bits)) {
        Pass1ExecuteStatements(bits, inst, &changed);
        Pass1ExpandArrayChildren(inst, &changed);
        finished = BListEmpty(bits) && ArrayChildrenExpanded(inst);
      } else {
        // Reached by arrays, and by models whose statements are all done but which still have
        // arrays waiting for a set.
        Pass1ExpandArrayChildren(inst, &changed);
        finished = ArrayChildrenExpanded(inst);
      }
      if (finished) {
        RemoveInstance(inst);
      } else {
        // Running the statements can put new models on the list. The entry is moved only while it
        // is still the top one, because MovePendingToBottom would otherwise not be acting on the
        // head of the queue. The step counts either way.
        if (TopOfPendingList() == top) MovePendingToBottom(top);
        steps++;
      }
    }
    if (!changed) {
      fruitless++;
      g_fruitless_sweeps++;
    }
    /* A sweep begun with the budget spent that took nothing off the list
     * left everything as it was, and so would each sweep after it: they
     * are counted as the fruitless sweeps they would be, not made (each
     * would look at every pending instance again). */
    if (spent && NumberPending() == before && before > 0) {
      // The sweep just made is already in both counts. If it was the first fruitless one, 5 - 1 =
      // 4 more are added, and the shared counter ends where five real sweeps would have left it,
      // so the messages that depend on it behave the same.
      g_fruitless_sweeps += kMaxFruitlessSweeps - fruitless;
      break;
    }
  }
}

void WritePendingListing(struct Instance *root, unsigned long left) {
  // A short list is announced at any warning level, a long one only from level 2. With 10 left at
  // level 1 the heading is printed, with 11 just the notice that the level is too low.
  if (g_compiler_warnings >= 2 || left <= kPendingListingLimit) {
    Tlm_FPrintf(g_warning_stream, "---- Pass 1 pending: -------------\n");
    // The check of the whole tree under the root is kept for level 2 and above, however short the
    // list is.
    if (g_compiler_warnings <= 1) {
      Tlm_FPrintf(g_warning_stream, "(Total object check suppressed.)\n");
    } else {
      CheckInstanceLevel(g_warning_stream, root, 1);
    }
    Tlm_FPrintf(g_warning_stream, "---- End pass 1 pending-----------\n");
  } else {
    Tlm_FPrintf(g_warning_stream, "More than 10 pending statements and warning %s",
                "level too low to allow printing.\n");
  }
}

}  // namespace

// Gives 0 and changes nothing when the parent's type has no child of that name, and 1 after
// linking. It does not test whether the slot is filled already.
int LinkChildByName(struct Instance *parent, struct Instance *child, Symbol name) {
  unsigned long pos = ChildPosition(parent, name);
  if (pos == 0) return 0;
  LinkToParentByPos(parent, child, pos);
  return 1;
}

void WriteUnexecutedMessage(FILE *stream, const struct Statement *s, const char *text) {
  // Waiting is normal in early sweeps, so the text is held back until four fruitless sweeps are
  // counted. Starting from 0, sweeps one to four stay silent and the fifth, the last that phase 1
  // makes, writes the reason.
  if (g_fruitless_sweeps >= 4)
    WriteStatementError(stream, s, text, STATIO_BRIEF, STATIO_PLAIN);
}

// Only direct children are examined. An empty slot does not count as unexpanded, so a model whose
// child has not been made yet can still give 1; the statement bit of that child is what keeps the
// model pending.
int ArrayChildrenExpanded(struct Instance *model) {
  unsigned long n = NumberChildren(model);
  for (unsigned long c = 1; c <= n; c++) {
    struct Instance *child = InstanceChild(model, c);
    if (child != nullptr && InstKindIsArray(InstanceKindOf(child)) &&
        !RectangleArrayExpanded(child)) {
      return 0;
    }
  }
  return 1;
}

namespace {
void QueueUnfinished(struct Instance *i, struct RectangleMemo *memo) {
  // An instance already on the list is left alone, so a shared one reached through several parents
  // is entered once.
  if (i == nullptr || InstanceIsPending(i)) return;
  int unfinished = 0;
  if (InstanceKindOf(i) == MODEL_INST) {
    struct BitList *bits = InstanceBitList(i);
    unfinished = bits != nullptr && !BListEmpty(bits);
  }
  // The array test is made only when the statements have not settled the question and the kind has
  // the ICHILD bit. A NULL memo is accepted on this path, as QueueUnfinishedInstance passes one.
  if (!unfinished && (InstanceKindOf(i) & ICHILD) != 0)
    unfinished = HasUnexpandedArrays(i, memo);
  if (unfinished) InsertPendingEntry(nullptr, i);
}

/* The visitor of a whole tree: one memo for the array levels over the
 * walk (which changes no array). */
void QueueUnfinishedWithMemo(struct Instance *i, void *memo) {
  QueueUnfinished(i, static_cast<struct RectangleMemo *>(memo));
}
}  // namespace

void QueueUnfinishedInstance(struct Instance *i) { QueueUnfinished(i, nullptr); }

// Runs the phase for a new root made from type, or again for an existing tree given as inst;
// giving both panics, and giving neither returns NULL. Unfinished work does not make it fail: the
// root is returned all the same and the number of pending instances goes to *slot. That slot is
// written only when something is left, so the caller has to set it to 0 beforehand.
struct Instance *Pass1InstantiateModel(struct TypeDescription *type, unsigned long *slot,
                                       struct Instance *inst) {
  if (type != nullptr && inst != nullptr) {
    Tlm_Panic(2, "Pass1InstantiateModel",
              "Pass1InstantiateModel called with both type and instance.");
  }
  /* 1. a fresh FOR table for the phase, and no context between statements */
  EvalStateScope guard;
  g_eval_context = nullptr;
  // The caller's table is put aside by hand and restored in step 6, so FOR indices of an outer
  // evaluation are not visible to the statements run here.
  struct ForTable *saved = g_eval_for_table;
  g_eval_for_table = CreateForTable();
  /* 2. the root */
  struct Instance *root = inst;
  assert(type == nullptr || GetBaseType(type) == model_type);
  if (type != nullptr) {
    // A UNIVERSAL type may have its single instance already; that one becomes the root, and a new
    // model is created only when there is none.
    root = ShortCutMakeUniversalInstance(type);
    if (root == nullptr) root = CreateModelInstance(type);
  }
  if (root != nullptr) {
    /* 3. seed the pending list */
    ClearPendingList();
    if (type != nullptr) {
      if (!InstanceIsPending(root)) InsertPendingEntry(nullptr, root);
    } else {
      struct RectangleMemo memo;
      // An existing tree can have unfinished parts at any depth, so the whole of it is visited,
      // whereas a new root is simply queued and its parts join the list as they are made.
      VisitInstanceTreeWithData(root, QueueUnfinishedWithMemo, 1, 0, &memo);
    }
    /* 4. the sweeps */
    Pass1ProcessPendingInstances();
    /* 5. what is left */
    unsigned long left = NumberPending();
    if (left > 0) {
      if (slot != nullptr) *slot = left;
      Tlm_FPrintf(g_error_stream,
                  "There are %lu unexecuted Phase 1 statements in the instance.\n", left);
      WritePendingListing(root, left);
      // Emptied after the listing, which still needs the entries, so that nothing from this run is
      // left for the next user of the list.
      ClearPendingList();
    }
  }
  /* 6. the caller's FOR table again */
  DestroyForTable(g_eval_for_table);
  g_eval_for_table = saved;
  return root;
}

// Collects the instances of all the names, in the order of the names, into one list. It is all or
// nothing: the first name that cannot be found drops the list and returns NULL, with *err telling
// whether to wait or give up. The caller destroys the list but not the instances in it.
gl_list_t FindStatementInstances(struct Instance *model, const struct VariableList *vl,
                                 enum FindErrorCode *err) {
  gl_list_t all = gl_create(VariableListLength(vl) + 1);
  for (const struct VariableList *n = vl; n != nullptr; n = NextVariableNode(n)) {
    // The evaluation context is saved and put back around the search, so a change made during it
    // does not reach the next name or the caller.
    struct Instance *context = g_eval_context;
    gl_list_t found = FindInstances(model, NamePointer(n), err);
    g_eval_context = context;
    if (found == nullptr) {
      gl_destroy(all);
      return nullptr;
    }
    for (unsigned long k = 1; k <= gl_length(found); k++)
      gl_append(all, gl_fetch(found, k));
    gl_destroy(found);
  }
  *err = FIND_FOUND;
  return all;
}

void WriteMissingInstances(struct Instance *model, const struct VariableList *vl,
                           int force) {
  // Without force the names are written only after three fruitless sweeps. Force is for a source
  // that can never be found, where there is no reason to wait.
  if (!force && g_fruitless_sweeps <= 2) return;
  for (const struct VariableList *n = vl; n != nullptr; n = NextVariableNode(n)) {
    struct Instance *context = g_eval_context;
    enum FindErrorCode err = FIND_FOUND;
    gl_list_t found = FindInstances(model, NamePointer(n), &err);
    g_eval_context = context;
    // Each name is searched again so that only the missing ones are listed; the list that was
    // found serves no other purpose and is destroyed at once.
    if (found != nullptr) {
      gl_destroy(found);
      continue;
    }
    Tlm_FPrintf(g_error_stream, "Problem finding instance(s): \n");
    WriteName(g_error_stream, NamePointer(n));
    Tlm_FPrintf(g_error_stream, "\n");
  }
}

// Creates one unsubscripted instance, or hands back the existing one of a UNIVERSAL type. In that
// second case the arguments are not used, because the shared instance is returned as it stands.
// NULL comes back for the types IS_A refuses, after the message.
struct Instance *MakeSimpleInstance(struct TypeDescription *type, int intset,
                                    struct Statement *s, struct Instance *arginst) {
  if (struct Instance *u = ShortCutMakeUniversalInstance(type)) return u;
  switch (GetBaseType(type)) {
    case real_type:
    case real_constant_type:
      return CreateRealInstance(type);
    case integer_type:
    case integer_constant_type:
      return CreateIntegerInstance(type);
    case boolean_type:
    case boolean_constant_type:
      return CreateBooleanInstance(type);
    case symbol_type:
    case symbol_constant_type:
      return CreateSymbolInstance(type);
    case set_type:
      return CreateSetInstance(type, intset);
    case model_type: {
      struct Instance *m = CreateModelInstance(type);
      // The parameters go in before the model is queued, so its own statements find them when a
      // sweep runs them.
      CopyArgInstChildren(m, arginst);
      if (!InstanceIsPending(m)) InsertPendingEntry(nullptr, m);
      return m;
    }
    case relation_type:
    case logrel_type:
    case when_type:
    case dummy_type:
    case patch_type:
      WriteRefusedType(type);
      return nullptr;
    default:
      WriteStatementError(g_error_stream, s,
                          "MakeSimpleInstance error. PATCH/ARRAY found.\n",
                          STATIO_VERBOSE, STATIO_PLAIN);
      Tlm_Panic(2, "MakeSimpleInstance",
                "MakeSimpleInstance error. PATCH/ARRAY found.\n");
  }
}

/* ---- Readiness ---- */

int CheckISA(struct Instance *model, struct Statement *s) {
  if (StatWrong(s)) return 1;
  // An IS_A with type arguments must have its subscripts evaluated, not just typed. The argument
  // instance lives only while the statement runs, so an array expanded in a later sweep could not
  // receive it. Without arguments, a known index type is enough outside a FOR or a parameter list.
  int evaluate = StatInFOR(s) || (GetStatContext(s) & STAT_IN_PARAMETERS) != 0 ||
                 GetStatTypeArgs(s) != nullptr;
  for (const struct VariableList *n = GetStatVarList(s); n != nullptr;
       n = NextVariableNode(n)) {
    if (!NameSubscriptsReady(NamePointer(n), model, evaluate, s)) return 0;
  }
  return 1;
}

int CheckALIASES(struct Instance *model, struct Statement *s) {
  for (const struct VariableList *n = GetStatVarList(s); n != nullptr;
       n = NextVariableNode(n)) {
    // Evaluation is asked for even outside a FOR, since the target of the alias is known only
    // during the statement and no later expansion gets it.
    if (!NameSubscriptsReady(NamePointer(n), model, 1, s)) return 0;
  }
  struct Instance *context = g_eval_context;
  enum FindErrorCode err = FIND_FOUND;
  gl_list_t rhs = FindInstances(model, AliasStatName(s), &err);
  g_eval_context = context;
  // A NULL list and an empty one mean the same here, but only the second has to be destroyed.
  if (rhs == nullptr || gl_length(rhs) == 0) {
    if (rhs != nullptr) gl_destroy(rhs);
    WriteUnexecutedMessage(g_error_stream, s,
                           "Possibly undefined right hand side in ALIASES statement.");
    return 0;
  }
  /* More than one instance on the right is reported by the statement. */
  gl_destroy(rhs);
  return 1;
}

namespace {

/* Whether a subscript of an ALIASES/IS_A can be evaluated now: every name
 * it uses is the statement's set name, a FOR index in scope, or finds
 * instances that hold what a subscript needs. */
int AliasSubscriptReady(const struct Set *set, struct Instance *model,
                        const struct Statement *s, Symbol set_name) {
  gl_list_t names = SetNamesNeeded(set);
  int ready = 1;
  int settled = 0;
  for (unsigned long k = 1; ready && !settled && k <= gl_length(names); k++) {
    const struct Name *n = static_cast<const struct Name *>(gl_fetch(names, k));
    Symbol id = SimpleNameIdPtr(n);
    // The statement creates this set itself, so it does not exist yet. Waiting for it would keep
    // the statement from ever running.
    if (id != nullptr && id == set_name) continue;
    // The index of an enclosing FOR is found in the FOR table, not among the model's instances, so
    // it is not searched for there.
    if (id != nullptr && StatInFOR(s) && FindForVar(g_eval_for_table, id) != nullptr) {
      continue;
    }
    struct Instance *context = g_eval_context;
    enum FindErrorCode err = FIND_FOUND;
    gl_list_t found = FindInstances(model, n, &err);
    g_eval_context = context;
    if (found == nullptr || gl_length(found) == 0) {
      ready = 0;
    } else {
      for (unsigned long f = 1; f <= gl_length(found); f++) {
        struct Instance *i = static_cast<struct Instance *>(gl_fetch(found, f));
        enum InstanceKind kind = InstanceKindOf(i);
        // Finding the instance is not enough: a constant must have its value, and a set must have
        // its list, where NULL means not assigned yet. Arrays and models neither hold the
        // statement back nor end the check.
        if (InstKindIsConstant(kind)) {
          if (!AtomAssigned(i)) ready = 0;
        } else if (kind == SET_ATOM_INST || kind == SET_INST) {
          if (SetAtomList(i) == nullptr) ready = 0;
        } else if (!InstKindIsArray(kind) && kind != MODEL_INST) {
          settled = 1; /* anything else: the run reports it */
        }
        if (!ready || settled) break;
      }
    }
    if (found != nullptr) gl_destroy(found);
  }
  gl_destroy(names);
  return ready;
}

}  // namespace

// Tests in turn the set name's subscripts, the subscripts on the left, the sources and the
// WITH_VALUE list, and gives 0 at the first that may still become known. Things that can never
// work count as ready, so that ExecuteAliasesIsA runs and refuses them once.
int CheckAliasesIsA(struct Instance *model, struct Statement *s) {
  struct VariableList *set_vl = ArrayStatSetNameList(s);
  Symbol set_name = set_vl != nullptr ? ChildSymbol(NamePointer(set_vl)) : nullptr;
  /* the set name and the names on the left */
  if (set_vl != nullptr && !NameSubscriptsReady(NamePointer(set_vl), model, 1, s))
    return 0;
  for (const struct VariableList *n = ArrayStatNewNameList(s); n != nullptr;
       n = NextVariableNode(n)) {
    const struct Name *name = NamePointer(n);
    if (!IsSubscriptedChild(name)) continue;
    for (const struct Name *sub = NextName(name); sub != nullptr && !NameId(sub);
         sub = NextName(sub)) {
      if (!AliasSubscriptReady(NameSetPtr(sub), model, s, set_name)) return 0;
    }
  }
  /* the sources, found or impossible */
  enum FindErrorCode err = FIND_FOUND;
  gl_list_t sources = FindStatementInstances(model, ArrayStatAliasedList(s), &err);
  // An impossible source passes as ready. Returning 0 for it would make the statement wait through
  // all the sweeps for something that cannot appear.
  if (sources == nullptr && err != FIND_IMPOSSIBLE) return 0;
  if (sources != nullptr) gl_destroy(sources);
  /* the WITH_VALUE list */
  if (ArrayStatSetValues(s) == nullptr) return 1;
  EvalStateScope guard;
  g_eval_context = model;
  struct EvalValue v = EvaluateSet(ArrayStatSetValues(s), InstanceEvaluateName);
  g_eval_context = nullptr;
  int ready = 1;
  if (ValueKind(v) == EV_ERROR) {
    if (ErrorValue(v) == EVE_NAME_UNFOUND || ErrorValue(v) == EVE_UNDEFINED_VALUE) {
      ready = 0;
    } else {
      // The result stays ready after this message. MakeAliasSubscripts evaluates the same list
      // again, and there the error marks the statement wrong.
      Tlm_FPrintf(g_error_stream, "Compound alias instance has incorrect index type.\n");
    }
  } else if (ValueKind(v) != EV_LIST) {
    Tlm_FPrintf(g_error_stream,
                "Compound alias instance has incorrect index value type.\n");
  }
  DestroyValue(&v);
  return ready;
}

/* ---- Statements ---- */

int ExecuteISA(struct Instance *model, struct Statement *s) {
  /* 1. a statement found wrong once stays done */
  if (StatWrong(s)) return 1;
  /* 2. the type */
  struct TypeDescription *type = FindType(GetStatType(s));
  // An unknown type ends the statement with 1, as do the refusals below: the sweeps would not
  // change the outcome, so the bit may be cleared.
  if (type == nullptr) {
    WriteStatementNote(
        s, std::string("IS_A statement refers to undefined type ") + GetStatType(s));
    return 1;
  }
  if (RefusedInIsa(type)) {
    WriteRefusedType(type);
    return 1;
  }
  /* 3. OF goes with sets only */
  Symbol of_type = GetStatSetType(s);
  if (GetBaseType(type) == set_type && of_type == nullptr) {
    WriteStatementNote(s, "No set type specified in IS_A statement");
    return 1;
  }
  if (GetBaseType(type) != set_type && of_type != nullptr) {
    WriteStatementNote(s, "Set type specified for a non-set type");
    return 1;
  }
  /* 4. subscripts */
  if (!CheckISA(model, s)) {
    WriteUnexecutedMessage(g_error_stream, s,
                           "Possibly undefined indices in IS_A statement.");
    return 0;
  }
  /* 5. arguments */
  struct Instance *arginst = nullptr;
  // Make mode, so from here on this function owns the argument instance and has to destroy it on
  // each way out that follows success.
  int pcode = MakeParameterInst(model, s, &arginst, 1);
  if (pcode == 0) {
    WriteUnexecutedMessage(g_error_stream, s,
                           "Possibly undefined arguments in IS_A statement.");
    return 0;
  }
  if (pcode != 1) {
    // A negative code normally arrives with the statement already marked by WriteParameterError;
    // the test avoids a second final warning.
    if (!StatWrong(s)) MarkWrong(s);
    return 1;
  }
  /* 6. the kind of a set */
  int intset = SetKindOfTypeName(of_type, s);
  if (intset < 0) {
    WriteStatementNote(s, "Illegal set type encountered.");
    MarkWrong(s);
    if (arginst != nullptr) DestroyInstance(arginst, nullptr);
    return 1;
  }
  /* 7. the parts */
  for (const struct VariableList *n = GetStatVarList(s); n != nullptr;
       n = NextVariableNode(n)) {
    // One argument instance serves all the names, as in a, b IS_A with the same arguments. It can
    // be destroyed only after the last of them has taken its parameters.
    MakeIsaChild(NamePointer(n), type, intset, model, s, arginst);
  }
  if (arginst != nullptr) DestroyInstance(arginst, nullptr);
  return 1;
}

// Gives 0 while the subscripts or the right side may still turn up, and 1 once the aliases are
// made or the statement is refused. The left side is not touched until exactly one permitted
// target is known.
int ExecuteALIASES(struct Instance *model, struct Statement *s) {
  if (StatWrong(s)) return 1;
  if (!CheckALIASES(model, s)) {
    WriteUnexecutedMessage(g_error_stream, s,
                           "Possibly undefined sets/ranges in ALIASES statement.");
    return 0;
  }
  struct Instance *context = g_eval_context;
  enum FindErrorCode err = FIND_FOUND;
  // Searched again because CheckALIASES keeps only the answer and destroys the list it found.
  gl_list_t rhslist = FindInstances(model, AliasStatName(s), &err);
  g_eval_context = context;
  if (rhslist == nullptr || gl_length(rhslist) == 0) {
    if (rhslist != nullptr) gl_destroy(rhslist);
    WriteUnexecutedMessage(g_error_stream, s,
                           "Possibly undefined right hand side in ALIASES statement.");
    return 0;
  }
  if (gl_length(rhslist) > 1) {
    gl_destroy(rhslist);
    WriteStatementNote(s, "ALIASES needs exactly 1 RHS");
    return 1;
  }
  struct Instance *rhs = static_cast<struct Instance *>(gl_fetch(rhslist, 1));
  // Destroys only the list; the instance fetched from it belongs to the model tree and remains
  // valid.
  gl_destroy(rhslist);
  if (InstanceKindOf(rhs) == REL_INST || InstanceKindOf(rhs) == LREL_INST) {
    WriteStatementNote(s, "Direct ALIASES of relations are not permitted");
    MarkWrong(s);
    return 1;
  }
  // Only a set has an element kind to hand on to the array type; for other targets the flag is 0.
  int intset = InstanceKindOf(rhs) == SET_ATOM_INST && IntegerSetInstance(rhs);
  for (const struct VariableList *n = GetStatVarList(s); n != nullptr;
       n = NextVariableNode(n)) {
    MakeAliasChild(NamePointer(n), nullptr, rhs, nullptr, intset, model, s);
  }
  return 1;
}

namespace {

/* The longest generated subscript kept whole, and the two ends kept of a
 * longer one. */
constexpr size_t kAliasNameLimit = 40;
// Head, dots and tail add up to the limit: 17 + 3 + 20 = 40. Change one of the three constants and
// the others must follow.
constexpr size_t kAliasNameHead = 17;
constexpr size_t kAliasNameTail = 20;
/* The most letters appended to make a generated subscript unique. */
constexpr int kAliasSuffixLetters = 11;

/* A name longer than the limit becomes its head, "..." and its tail; every
 * apostrophe becomes an underscore. */
std::string ShortenAliasName(std::string name) {
  // A name of 40 characters is kept whole. One of 50 keeps characters 1 to 17 and 31 to 50 around
  // the dots. Two long names can become equal this way, which is why the result still goes through
  // UniqueAliasSymbol.
  if (name.size() > kAliasNameLimit) {
    name = name.substr(0, kAliasNameHead) + "..." +
           name.substr(name.size() - kAliasNameTail);
  }
  for (char &c : name) {
    if (c == '\'') c = '_';
  }
  return name;
}

/* The name as a symbol that is not yet an element of the set: the name
 * itself, or with letters appended ('z' kept when a whole round is taken).
 * NULL when every candidate is taken. */
Symbol UniqueAliasSymbol(const struct SetInstValue *set, const std::string &name) {
  // If "a" is taken, "aa" to "az" are tried, then "aza" to "azz", and so on. With 11 rounds of 26
  // letters that makes 286 candidates after the name itself.
  Symbol sym = AddSymbol(name.c_str());
  if (!StrMember(sym, set)) return sym;
  std::string base = name;
  for (int letters = 1; letters <= kAliasSuffixLetters; letters++) {
    for (char c = 'a'; c <= 'z'; c++) {
      Symbol candidate = AddSymbol((base + c).c_str());
      if (!StrMember(candidate, set)) return candidate;
    }
    base += 'z';
  }
  return nullptr;
}

/* A record pairing a source with its subscript. */
void AddRecord(gl_list_t records, struct Instance *source, int intset, long index,
               Symbol str) {
  struct ArrayChild *rec = CreateArrayChild();
  rec->inst = source;
  // Only one member of name is filled, and the record does not say which. Whoever sorts or reads
  // the records must use the same intset.
  if (intset) {
    rec->name.index = static_cast<int>(index);
  } else {
    rec->name.str = str;
  }
  gl_append(records, rec);
}

void DestroyRecords(gl_list_t records) {
  if (records == nullptr) return;
  for (unsigned long k = 1; k <= gl_length(records); k++) {
    DestroyArrayChild(static_cast<struct ArrayChild *>(gl_fetch(records, k)));
  }
  gl_destroy(records);
}

/* The subscripts made from the sources: 1..n, or their names. */
struct EvalValue GenerateAliasSubscriptSet(struct Instance *model, struct Statement *s,
                                           gl_list_t sources, gl_list_t records) {
  // With three sources, an integer set becomes 1, 2, 3 in the order of the sources. Otherwise each
  // source is named relative to the model, and the name is shortened and made unique among those
  // already in the set.
  int intset = ArrayStatIntSet(s);
  struct SetInstValue *set = CreateEmptySet();
  unsigned long n = gl_length(sources);
  for (unsigned long k = 1; k <= n; k++) {
    struct Instance *src = static_cast<struct Instance *>(gl_fetch(sources, k));
    if (intset) {
      InsertInteger(set, static_cast<long>(k));
      AddRecord(records, src, 1, static_cast<long>(k), nullptr);
      continue;
    }
    char *text = WriteInstanceNameString(src, model);
    Symbol sym = UniqueAliasSymbol(set, ShortenAliasName(text != nullptr ? text : ""));
    free(text);
    if (sym == nullptr) {
      // Only the set is released here. The records made so far stay in the caller's list, which
      // ExecuteAliasesIsA destroys when it sees the error value.
      DestroySet(set);
      WriteStatementNote(s, "Unable to generate unique compound alias subscript.");
      MarkWrong(s);
      return CreateErrorValue(EVE_TYPE_CONFLICT);
    }
    InsertString(set, sym);
    AddRecord(records, src, 0, 0, sym);
  }
  return CreateSetValue(set);
}

/* The subscript set of an ALIASES/IS_A and its records {source i,
 * subscript i}. An error value: code 4 to try again later, any other after
 * its message. */
struct EvalValue MakeAliasSubscripts(struct Instance *model, struct Statement *s,
                                     gl_list_t sources, gl_list_t records) {
  // On success both ways leave one record for each source in records and return a set value that
  // the caller must destroy.
  if (ArrayStatSetValues(s) == nullptr) {
    return GenerateAliasSubscriptSet(model, s, sources, records);
  }
  struct EvalValue list;
  {
    EvalStateScope guard;
    g_eval_context = model;
    list = EvaluateSet(ArrayStatSetValues(s), InstanceEvaluateName);
  }
  if (ValueKind(list) == EV_ERROR) {
    // This error is passed on as EVE_UNDEFINED_VALUE, the one code the caller takes as a reason to
    // try again. The other failures return EVE_TYPE_CONFLICT and mark the statement wrong.
    if (ErrorValue(list) == EVE_NAME_UNFOUND || ErrorValue(list) == EVE_UNDEFINED_VALUE) {
      WriteUnexecutedMessage(g_error_stream, s, "Undefined values in WITH_VALUE () list");
      return CreateErrorValue(EVE_UNDEFINED_VALUE);
    }
    Tlm_FPrintf(g_error_stream, "Bad result in evaluating WITH_VALUE list\n");
    WriteStatementError(g_error_stream, s, nullptr, STATIO_VERBOSE, STATIO_PLAIN);
    MarkWrong(s);
    return CreateErrorValue(EVE_TYPE_CONFLICT);
  }
  // Two sets are built from one list: the first becomes the value of the set instance, while the
  // second keeps the order written, which is needed to pair the values with the sources.
  struct EvalValue set = CreateSetFromList(list);
  struct EvalValue ordered = CreateOrderedSetFromList(list);
  DestroyValue(&list);
  const char *refusal = nullptr;
  unsigned long n = gl_length(sources);
  if (ValueKind(set) != EV_SET || ValueKind(ordered) != EV_SET ||
      Cardinality(SetValue(set)) != Cardinality(SetValue(ordered))) {
    refusal = "WITH_VALUE list does not form a proper subscript set.\n";
  } else if (!NullSet(SetValue(set)) &&
             (KindOfSet(SetValue(set)) == integer_set) != (ArrayStatIntSet(s) != 0)) {
    refusal = "Unable to construct set. Values and set type mismatched\n";
  } else if (Cardinality(SetValue(set)) != n) {
    WriteStatementError(g_error_stream, s, "In: ", STATIO_VERBOSE, STATIO_PLAIN);
    Tlm_FPrintf(g_error_stream,
                "WITH_VALUE list length (%lu) != number of instances given (%lu)\n",
                Cardinality(SetValue(set)), n);
    // The counts are printed already, but refusal has to be something other than NULL for the
    // common clean-up below to run.
    refusal = "";
  }
  if (refusal != nullptr) {
    Tlm_FPrintf(g_error_stream, "%s", refusal);
    MarkWrong(s);
    DestroyValue(&set);
    DestroyValue(&ordered);
    return CreateErrorValue(EVE_TYPE_CONFLICT);
  }
  int intset = KindOfSet(SetValue(ordered)) == integer_set;
  // The k-th value goes with the k-th source: sources x, y with values 'b', 'a' give the records x
  // with 'b' and y with 'a'. The length test above guarantees that member k exists.
  for (unsigned long k = 1; k <= n; k++) {
    struct Instance *src = static_cast<struct Instance *>(gl_fetch(sources, k));
    if (intset) {
      AddRecord(records, src, 1, FetchIntMember(SetValue(ordered), k), nullptr);
    } else {
      AddRecord(records, src, 0, 0, FetchStrMember(SetValue(ordered), k));
    }
  }
  DestroyValue(&ordered);
  return set;
}

}  // namespace

// Works in a fixed order: sources, subscripts, the set child, then the arrays. The set must be
// made and assigned before the arrays, because their subscripts may name it and their only
// expansion with the records happens right here.
int ExecuteAliasesIsA(struct Instance *model, struct Statement *s) {
  /* 1. readiness */
  if (StatWrong(s)) return 1;
  if (!CheckAliasesIsA(model, s)) {
    WriteUnexecutedMessage(
        g_error_stream, s,
        "Possibly undefined instances/sets/ranges in ALIASES-IS_A statement.");
    return 0;
  }
  /* 2. the sources in the order named */
  enum FindErrorCode err = FIND_FOUND;
  gl_list_t sources = FindStatementInstances(model, ArrayStatAliasedList(s), &err);
  if (sources == nullptr && err == FIND_IMPOSSIBLE) {
    /* a source that can never be found: reported once, not waited for */
    WriteMissingInstances(model, ArrayStatAliasedList(s), 1);
    WriteStatementNote(s,
                       "Incompletely defined source instance list in ALIASES-IS_A "
                       "statement.");
    MarkWrong(s);
    return 1;
  }
  if (sources == nullptr) {
    WriteMissingInstances(model, ArrayStatAliasedList(s), 0);
    WriteUnexecutedMessage(g_error_stream, s,
                           "Incompletely defined source instance list in ALIASES-IS_A "
                           "statement.");
    return 0;
  }
  /* 3. the subscripts */
  gl_list_t records = gl_create(gl_length(sources) + 1);
  struct EvalValue subscripts = MakeAliasSubscripts(model, s, sources, records);
  if (ValueKind(subscripts) == EV_ERROR) {
    // Read before the clean-up to tell waiting from refusal: 0 brings the statement back in the
    // next sweep, 1 ends it.
    int later = ErrorValue(subscripts) == EVE_UNDEFINED_VALUE;
    DestroyRecords(records);
    gl_destroy(sources);
    return later ? 0 : 1;
  }
  int intset = ArrayStatIntSet(s);
  // Sorting comes after the pairing, so each source keeps its subscript as the records move. The
  // comparison has to match the member that AddRecord filled.
  gl_sort(records, intset ? CmpIntIndex : CmpStrIndex);
  /* 4. the set */
  const struct Name *set_name = NamePointer(ArrayStatSetNameList(s));
  MakeIsaChild(set_name, FindSetType(), intset, model, s, nullptr);
  // MakeIsaChild returns nothing, so the set it made is fetched by name. If that failed, no single
  // instance is found and assigned stays 0.
  struct Instance *context = g_eval_context;
  gl_list_t found = FindInstances(model, set_name, &err);
  g_eval_context = context;
  int assigned = 0;
  if (found != nullptr && gl_length(found) == 1) {
    struct Instance *set_inst = static_cast<struct Instance *>(gl_fetch(found, 1));
    struct SetInstValue *copy = CopySet(SetValue(subscripts));
    // A set that already holds the same elements is accepted as it is. In the other branches the
    // copy goes to the instance when AssignSetAtomList succeeds and is destroyed here when it does
    // not.
    if (SetAtomList(set_inst) != nullptr && SetsEqual(SetAtomList(set_inst), copy)) {
      DestroySet(copy);
      assigned = 1;
    } else if (AssignSetAtomList(set_inst, copy)) {
      assigned = 1;
    } else {
      DestroySet(copy);
    }
  }
  if (found != nullptr) gl_destroy(found);
  DestroyValue(&subscripts);
  if (!assigned) {
    Tlm_FPrintf(g_error_stream, "Unable to construct set.\n");
    Tlm_FPrintf(g_error_stream, "Bizarre error in ALIASES-IS_A. Please report it to:\n%s",
                TRELMO_CONTACT);
    MarkWrong(s);
    DestroyRecords(records);
    gl_destroy(sources);
    return 1;
  }
  /* 5. the alias arrays */
  const struct VariableList *lhs = ArrayStatNewNameList(s);
  struct ChildList *cl = GetChildList(InstanceTypeDesc(model));
  unsigned long pos = ChildListPos(cl, ChildSymbol(NamePointer(lhs)));
  // The records name many sources and no single target, so the element type is taken from what the
  // model's type declares for the first name on the left.
  struct TypeDescription *elemtype = pos != 0 ? ChildListTypeDesc(cl, pos) : nullptr;
  struct Instance *first = gl_length(sources) > 0
                               ? static_cast<struct Instance *>(gl_fetch(sources, 1))
                               : nullptr;
  int elem_intset = InstanceKindOf(first) == SET_ATOM_INST && IntegerSetInstance(first);
  for (const struct VariableList *n = lhs; n != nullptr; n = NextVariableNode(n)) {
    // All the arrays on the left are built from the same records, which must live until the last
    // one has been made.
    MakeAliasChild(NamePointer(n), elemtype, nullptr, records, elem_intset, model, s);
  }
  DestroyRecords(records);
  gl_destroy(sources);
  return 1;
}

/* ---- Constant assignments ---- */

int WriteAssignmentError(const struct Statement *s, struct EvalValue value) {
  const char *text;
  switch (ErrorValue(value)) {
    case EVE_NAME_UNFOUND:
    case EVE_UNDEFINED_VALUE:
      return 0;
    case EVE_TYPE_CONFLICT:
      text = "Assignment right hand side contains a type conflict";
      break;
    case EVE_IMPOSSIBLE_NAME:
      text = "Assignment right hand side contains non-existent instance";
      break;
    case EVE_TEMP_REUSED:
      text = "Assignment re-used temporary variable";
      break;
    case EVE_DIMENSION_CONFLICT:
      text = "Assignment right hand side is dimensionally inconsistent";
      break;
    case EVE_BAD_SUCH_THAT:
      text = "Assignment uses incorrect such that expression";
      break;
    case EVE_EMPTY_CHOICE:
      text = "Assignment has CHOICE of an empty set";
      break;
    case EVE_EMPTY_INTERSECTION:
      text = "Assignment has an empty INTERSECTION() construct which is undefined";
      break;
    default:
      text = "Assignment contains strange error";
      break;
  }
  WriteStatementNote(s, text);
  return 1;
}

namespace {

// Returns 0 so that the assign functions can report and refuse in a single return.
int Reassign(const struct Statement *s, const char *base) {
  WriteStatementNote(s, std::string("Attempt to reassign constant ") + base + " value.");
  return 0;
}

int AssignRealConstant(struct Instance *i, struct EvalValue value,
                       const struct Statement *s) {
  double v;
  const struct Dimensions *dims;
  if (ValueKind(value) == EV_REAL) {
    v = RealValue(value);
    dims = RealValueDimensions(value);
  } else if (ValueKind(value) == EV_INTEGER) {
    // An integer is taken as a dimensionless real, so 3 is stored as 3.0. It does not fit a
    // constant that already has other dimensions.
    v = IntegerValue(value);
    dims = Dimensionless();
  } else {
    WriteStatementNote(s, "Attempt to assign non-real value to a real instance");
    return 0;
  }
  const struct Dimensions *have = RealAtomDims(i);
  if (AtomAssigned(i)) {
    // Assigning the same value again is accepted, so two statements that agree do no harm. The
    // comparison is exact and covers the dimensions too.
    if (RealAtomValue(i) == v && CmpDimen(have, dims) == 0) return 1;
    return Reassign(s, "real_constant");
  }
  if (!IsWild(have) && CmpDimen(have, dims) != 0) {
    WriteStatementNote(s, "Dimensionally inconsistent assignment");
    return 0;
  }
  // A constant with wild dimensions takes on those of the value. One with fixed dimensions has
  // been checked against them just above.
  if (IsWild(have)) SetRealAtomDims(i, dims);
  SetRealAtomValue(i, v, 0);
  return 1;
}

int AssignIntegerConstant(struct Instance *i, struct EvalValue value,
                          const struct Statement *s) {
  long v;
  if (ValueKind(value) == EV_INTEGER) {
    v = IntegerValue(value);
  } else if (ValueKind(value) == EV_REAL && RealValue(value) == 0.0 &&
             IsWild(RealValueDimensions(value))) {
    v = 0;
  } else {
    WriteStatementNote(s, "Attempt to assign a non-integer value to an integer instance");
    return 0;
  }
  if (AtomAssigned(i)) {
    if (GetIntegerAtomValue(i) == v) return 1;
    return Reassign(s, "integer_constant");
  }
  SetIntegerAtomValue(i, static_cast<int>(v), 0);
  return 1;
}

int AssignBooleanConstant(struct Instance *i, struct EvalValue value,
                          const struct Statement *s) {
  if (ValueKind(value) != EV_BOOLEAN) {
    WriteStatementNote(s, "Attempt to assign a non-boolean value to a boolean instance");
    return 0;
  }
  if (AtomAssigned(i)) {
    // Both sides are reduced to zero or not zero first, so different nonzero codes for true
    // compare as equal.
    if ((GetBooleanAtomValue(i) != 0) == (BooleanValue(value) != 0)) return 1;
    return Reassign(s, "boolean_constant");
  }
  SetBooleanAtomValue(i, BooleanValue(value), 0);
  return 1;
}

int AssignSymbolConstant(struct Instance *i, struct EvalValue value,
                         const struct Statement *s) {
  if (ValueKind(value) != EV_SYMBOL) {
    WriteStatementNote(s, "Attempt to assign a non-symbol value to a symbol instance");
    return 0;
  }
  if (AtomAssigned(i)) {
    // Compares the symbols themselves, not their characters, which relies on equal texts sharing
    // one entry in the symbol table.
    if (GetSymbolAtomValue(i) == SymbolValue(value)) return 1;
    return Reassign(s, "symbol_constant");
  }
  SetSymbolAtomValue(i, SymbolValue(value));
  return 1;
}

int AssignSet(struct Instance *i, struct EvalValue value, const struct Statement *s) {
  if (ValueKind(value) != EV_SET) {
    WriteStatementNote(s, "Attempt to assign a non-set value to a set instance");
    return 0;
  }
  // NULL means that no value was given yet; an empty set that was assigned has a list of its own.
  if (SetAtomList(i) != nullptr) {
    if (SetsEqual(SetAtomList(i), SetValue(value))) return 1;
    return Reassign(s, "set");
  }
  // The instance gets its own copy because the caller still uses the value for other instances and
  // destroys it afterwards. A copy that is not accepted is released here.
  struct SetInstValue *copy = CopySet(SetValue(value));
  if (!AssignSetAtomList(i, copy)) {
    DestroySet(copy);
    return 0;
  }
  return 1;
}

}  // namespace

// Chooses the assignment by the kind of the instance and gives 1 when it holds the value
// afterwards, whether newly set or equal before. A 0 means refused. The value is only read, so one
// value can serve a whole list of instances.
int AssignStructuralValue(struct Instance *i, struct EvalValue value,
                          const struct Statement *s) {
  switch (InstanceKindOf(i)) {
    case REAL_CONSTANT_INST:
      return AssignRealConstant(i, value, s);
    case INTEGER_CONSTANT_INST:
      return AssignIntegerConstant(i, value, s);
    case BOOLEAN_CONSTANT_INST:
      return AssignBooleanConstant(i, value, s);
    case SYMBOL_CONSTANT_INST:
      return AssignSymbolConstant(i, value, s);
    case SET_ATOM_INST:
    case SET_INST:
      return AssignSet(i, value, s);
    case REAL_ATOM_INST:
    case INTEGER_ATOM_INST:
    case BOOLEAN_ATOM_INST:
    case SYMBOL_ATOM_INST:
    case REAL_INST:
    case INTEGER_INST:
    case BOOLEAN_INST:
    case SYMBOL_INST:
      WriteStatementNote(s, "Assignment to non-constant LHS ignored");
      return 0;
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
    case MODEL_INST:
    case REL_INST:
    case LREL_INST:
      WriteStatementNote(s, "Arg!  Attempt to assign to a non-scalar");
      return 0;
    default:
      WriteStatementNote(s, "Error.  Unknown value type");
      return 0;
  }
}

int ExecuteConstantAssignment(struct Instance *model, struct Statement *s) {
  /* 1. a statement found wrong once stays done */
  if (StatWrong(s)) return 1;
  EvalStateScope guard;
  g_eval_procedural = 0;
  /* 2. the left-hand side */
  enum FindErrorCode err = FIND_FOUND;
  gl_list_t lhs = FindInstances(model, AssignStatVar(s), &err);
  // A left side that cannot exist ends the statement after a note. One that is merely not there
  // yet gives 0 without a message, since the IS_A that makes it may still be pending.
  if (lhs == nullptr) {
    if (err == FIND_IMPOSSIBLE) {
      WriteStatementNote(s,
                         "Left hand side of assignment statement contains an impossible "
                         "instance");
      return 1;
    }
    return 0;
  }
  /* 3. the right-hand side */
  g_eval_context = model;
  struct EvalValue value = EvaluateExpr(AssignStatRHS(s), nullptr, InstanceEvaluateName);
  g_eval_context = nullptr;
  if (ValueKind(value) == EV_ERROR) {
    gl_destroy(lhs);
    // The result decides between the two ends: a lasting error marks the statement wrong, while an
    // undefined name or value leaves it for a later sweep.
    if (WriteAssignmentError(s, value)) {
      MarkWrong(s);
      return 1;
    }
    return 0;
  }
  if (!IsConstantValue(value)) {
    gl_destroy(lhs);
    DestroyValue(&value);
    WriteStatementNote(s, "Structural assignment right hand side is not constant");
    WriteStatementNote(s, "Assignment is impossible");
    MarkWrong(s);
    return 1;
  }
  /* 4. each instance on the left */
  int refused = 0;
  // A refusal does not stop the loop: the other instances still receive the value, and the
  // statement is marked wrong once at the end. The result is 1 even then, because trying again
  // would meet the same refusal.
  for (unsigned long k = 1; k <= gl_length(lhs); k++) {
    struct Instance *i = static_cast<struct Instance *>(gl_fetch(lhs, k));
    if (!AssignStructuralValue(i, value, s)) {
      WriteStatementNote(s, "Assignment is impossible (wrong set type)");
      refused = 1;
    }
  }
  gl_destroy(lhs);
  DestroyValue(&value);
  if (refused) MarkWrong(s);
  return 1;
}
