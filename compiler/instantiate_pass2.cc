/* Phase 2 of instantiation: marking the relation statements, the two
 * sweeps over the pending list, relation statements, FOR and CONDITIONAL,
 * and the sharing of relations among models of one anonymous type. */
#include "compiler/instantiate_pass2.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

#include "compiler/bitlist.h"
#include "compiler/childlist.h"
#include "compiler/compiler.h"
#include "compiler/evalstate.h"
#include "compiler/evaluate.h"
#include "compiler/evalue.h"
#include "compiler/expr.h"
#include "compiler/extfunc_call.h"
#include "compiler/extfunc_registry.h"
#include "compiler/fortable.h"
#include "compiler/instance_anon.h"
#include "compiler/instance_array.h"
#include "compiler/instance_create.h"
#include "compiler/instance_name.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instantiate_array.h"
#include "compiler/instantiate_for.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/instantiate_select.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/name.h"
#include "compiler/relation_bintoken.h"
#include "compiler/relation_build.h"
#include "compiler/relation_query.h"
#include "compiler/setinst.h"
#include "compiler/sets.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

// Raised in ExecuteRel just before the token relation is built, so an attempt that ends in an
// error message counts too. Pass2InstantiateModel zeroes it on the sharing route alone; on the
// plain sweep route it goes on adding up from run to run.
unsigned long g_pass2_unique_relations = 0;
// Counts the tree classifications done by Pass2ExecuteByAnonTypes. A run that finds nothing
// pending, or the node budget already spent, leaves it as it was.
unsigned long g_pass2_classifications = 0;
// Chooses the route of the phase: nonzero runs one prototype per anonymous type and copies its
// relations to the others, 0 runs the statements of each pending model on its own.
int g_use_copy_anon = 1;
// A second name for the same storage, not a copy: zeroing it at the start of a run zeroes
// g_copied_relation_count itself.
unsigned long &g_pass2_copied_relations = g_copied_relation_count;

namespace {

/* The conditional flag of a REL_INST's flag word. */
const unsigned int kRelInstConditional = 0x2;

// clock() gives processor time, not wall time. The product is taken before the division so that
// short spans survive: with 1000000 ticks a second, 2500 ticks give 2500000 / 1000000 = 2 ms,
// where dividing first would give 0.
unsigned long ElapsedMs(clock_t t0, clock_t t1) {
  return static_cast<unsigned long>((t1 - t0) * 1000 / CLOCKS_PER_SEC);
}

void ErrorMessage(const struct Statement *s, const char *text) {
  WriteStatementError(g_error_stream, s, text, STATIO_VERBOSE, STATIO_ERROR);
}

const char *const kUndefinedFor = "Phase 2 FOR has undefined values";

// Declared ahead because the loop and its body call each other when FORs are nested.
void Pass2ExecuteFORLoop(struct Instance *model, struct Statement *s);

/* A FOR has work for this phase when its contains bits have the relation
 * bit or when its body, nested FORs included, holds an external relation:
 * an EXTERNAL statement adds no contains bit, and without this test a FOR
 * of external relations alone would never be run. */
int ForHoldsRelations(const struct Statement *s) {
  if (ForContainsRelations(s)) return 1;
  const struct StatementList *body = ForStatStmts(s);
  int n = StatementListLength(body);
  for (int k = 1; k <= n; k++) {
    const struct Statement *b = GetStatement(body, static_cast<unsigned long>(k));
    // The recursion finds an external relation at any depth, and the first hit ends the search.
    // Statement positions in a list start at 1, not 0.
    if (StatementType(b) == EXTERNAL || (StatementType(b) == FOR && ForHoldsRelations(b)))
      return 1;
  }
  return 0;
}

// Runs the body once for the index values now set. Single statements in a FOR have no bit of their
// own, so what fails here for one index value is reported and passed over, not kept for a later
// sweep.
void Pass2ExecuteFORBody(struct Instance *model, struct StatementList *body) {
  int n = StatementListLength(body);
  for (int k = 1; k <= n; k++) {
    // Tested before each statement, because one FOR can make a great many relations between two
    // looks at the pending list. The return ends this pass through the body; later passes end here
    // at once while the budget stays spent.
    if (InstanceNodeBudgetSpent()) return;
    struct Statement *s = GetStatement(body, static_cast<unsigned long>(k));
    switch (StatementType(s)) {
      case FOR:
        // A nested FOR without relations is passed over, so its index set is neither evaluated nor
        // walked.
        if (ForHoldsRelations(s)) Pass2ExecuteFORLoop(model, s);
        break;
      case RELATION:
        ExecuteRel(model, s);
        break;
      case EXTERNAL:
        // ExecuteExternal gives 0 just when an argument or the data instance is not made yet or
        // has an undefined subscript; its other failures write their own message and give 1. The
        // note here therefore covers the one outcome that would otherwise pass in silence.
        if (!ExecuteExternal(model, s))
          WriteStatementNote(s, "Impossible external relation encountered");
        break;
      case FNAME:
        WriteStatementNote(s,
                           "FNAME statements are only allowed inside a WHEN Statement");
        break;
      case SELECT:
        WriteStatementNote(s, "SELECT statements are not allowed inside a FOR Statement");
        break;
      case CONDITIONAL:
        WriteStatementNote(s, "COND not allowed inside a FOR. Try FOR inside COND");
        break;
      // These kinds may stand beside relations in the same FOR, so they are passed over without a
      // message; this phase does nothing for them.
      case ALIASES:
      case IS_A:
      case ALIASES_IS_A:
      case IS_REFINED_TO:
      case ARE_THE_SAME:
      case ARE_ALIKE:
      case LOGIC_RELATION:
      case ASSIGNMENT:
      case CONSTANT_ASSIGNMENT:
      case WHEN:
      case CALL:
      case REF:
        break;
      default:
        /* a kind the parser never puts in a model's FOR: reported, skipped */
        WriteStatementNote(
            s, "Inappropriate statement type in declarative section relations");
        break;
    }
  }
}

/* The body runs for every index value whatever its statements gave. */
void Pass2ExecuteFORLoop(struct Instance *model, struct Statement *s) {
  RunPhaseFor(model, s, kUndefinedFor, 0, [&] {
    Pass2ExecuteFORBody(model, ForStatStmts(s));
    return 1;
  });
}

/* The one instance the relation statement names, NULL when none or
 * several. */
struct Instance *SingleInstance(struct Instance *model, const struct Name *name) {
  enum FindErrorCode err = FIND_FOUND;
  gl_list_t found = FindInstances(model, name, &err);
  struct Instance *i = nullptr;
  // The list belongs to this function and is destroyed on the spot; the instance taken from it
  // stays in the tree.
  if (found != nullptr) {
    if (gl_length(found) == 1) i = static_cast<struct Instance *>(gl_fetch(found, 1));
    gl_destroy(found);
  }
  return i;
}

// The mark goes in two places, on the instance and on the relation it holds. The instance can
// exist without a relation, when its build failed or relations were switched off, so the second
// mark needs its own test.
void MarkConditional(struct Instance *i) {
  if (i == nullptr || InstanceKindOf(i) != REL_INST) return;
  relinst_set_flagbit(i, kRelInstConditional, 1);
  struct Relation *rel = GetInstanceRelationOnly(i);
  if (rel != nullptr) SetRelationIsCond(rel);
}

void MarkConditionalList(struct Instance *model, struct StatementList *body);

// Run after the statements of the CONDITIONAL have been executed, since it looks up the relation
// instances they made. A name that finds none, or several, marks nothing. FORs are walked again
// with their index values so that each indexed relation is found by its own subscripts.
void MarkConditionalStatement(struct Instance *model, struct Statement *s) {
  switch (StatementType(s)) {
    case RELATION:
      MarkConditional(SingleInstance(model, RelationStatName(s)));
      break;
    case FOR:
      if (ForContainsRelations(s)) {
        RunPhaseFor(model, s, kUndefinedFor, 1, [&] {
          MarkConditionalList(model, ForStatStmts(s));
          return 1;
        });
      }
      break;
    // A CONDITIONAL may hold both relations and logic relations; the latter are no business of
    // this marking and get no message.
    case LOGIC_RELATION:
      break;
    default:
      WriteStatementNote(s, "Inappropriate statement type in CONDITIONAL Statement");
      break;
  }
}

void MarkConditionalList(struct Instance *model, struct StatementList *body) {
  int n = StatementListLength(body);
  for (int k = 1; k <= n; k++)
    MarkConditionalStatement(model, GetStatement(body, static_cast<unsigned long>(k)));
}

// The one test of what belongs to this phase: the marking, the count of undone models and the
// final report all use it, so a kind added here must also be one that Pass2ExecuteStatement can
// finish, or its bit stays set and the model is reported as left.
int Pass2MarksStatement(const struct Statement *s) {
  switch (StatementType(s)) {
    case RELATION:
      return 1;
    case FOR:
      return ForHoldsRelations(s);
    case CONDITIONAL:
      return CondContainsRelations(s);
    default:
      return 0;
  }
}

/* The contains bit of a SELECT whose taken case the pass marks. */
unsigned int SelectBitOfPass(int pass) {
  switch (pass) {
    case 2:
      return CONTAINS_RELATION;
    case 3:
      return CONTAINS_LOGIC_RELATION;
    case 4:
      return CONTAINS_WHEN;
    default:
      // With 0 the test in MarkPhaseStatements fails for whatever the SELECT contains, so the
      // whole SELECT is stepped over.
      return 0;
  }
}

}  // namespace

void WriteStatementLocation(FILE *stream, const struct Statement *s) {
  if (s == nullptr) {
    Tlm_FPrintf(stream, "NULL statement.\n");
    return;
  }
  Tlm_FPrintf(stream, "\nStatement located on line %lu of %s.\n", StatementLineNum(s),
              Tlm_ModuleBestName(StatementModule(s)));
}

// Sets the bit of each statement that the phase has to run and returns how many were set. Bit pos
// stands for statement pos + 1 of the type's list, since bits count from 0 and statements from 1.
// Bits already set are left alone, and instances that are no models, or have no bit list, give 0.
unsigned long MarkPhaseStatements(struct Instance *i, int pass,
                                  PhaseMarksStatement marks) {
  if (i == nullptr || InstanceKindOf(i) != MODEL_INST) return 0;
  struct BitList *bits = InstanceBitList(i);
  if (bits == nullptr) return 0;
  struct StatementList *list = GetStatementList(InstanceTypeDesc(i));
  unsigned long length = BListLength(bits);
  unsigned long marked = 0;
  for (unsigned long pos = 0; pos < length; pos++) {
    struct Statement *s = GetStatement(list, pos + 1);
    if (StatementType(s) == SELECT) {
      /* the statements of the cases follow the SELECT: only the taken
       * case's are marked */
      if ((SelectContains(s) & SelectBitOfPass(pass)) != 0) {
        // The position and the count go by address, because the statements of the cases lie in
        // this same list and the callee works on both.
        MarkSELECTStatements(i, &pos, s, pass, &marked);
      } else {
        // Steps to the last statement inside the SELECT; the loop's own increment then reaches the
        // one behind it. A SELECT at bit 3 holding 4 statements moves pos to 7, and the next round
        // starts at 8.
        pos += static_cast<unsigned long>(SelectStatNumberStats(s));
      }
      continue;
    }
    if (marks(s)) {
      SetBit(bits, pos);
      marked++;
    }
  }
  // The pending test keeps a model from being entered twice, and a model with nothing marked is
  // not queued at all.
  if (marked > 0 && !InstanceIsPending(i)) InsertPendingEntry(nullptr, i);
  return marked;
}

namespace {

/* Models the sweeps of the phase in progress took off the pending list
 * with statements of the phase still undone. */
unsigned long g_taken_undone = 0;

}  // namespace

// Looks at the kind behind each set bit, not just at whether bits are set: a model can carry bits
// of other phases, and those must not count as work left by this one.
int HoldsPhaseStatements(struct Instance *i, PhaseMarksStatement marks) {
  if (i == nullptr || InstanceKindOf(i) != MODEL_INST) return 0;
  struct BitList *bits = InstanceBitList(i);
  if (bits == nullptr || BListEmpty(bits)) return 0;
  struct StatementList *list = GetStatementList(InstanceTypeDesc(i));
  unsigned long length = BListLength(bits);
  for (unsigned long pos = FirstNonZeroBit(bits); pos < length; pos++) {
    if (ReadBit(bits, pos) && marks(GetStatement(list, pos + 1))) return 1;
  }
  return 0;
}

// The model leaves the list whether or not its statements are finished; the sweep loop relies on
// this to come to an end. Undone work is not lost: the bits stay set, and the counter keeps the
// model in the total that FinishPhase reports.
void TakeOffPendingList(struct Instance *model, PhaseMarksStatement marks) {
  RemoveInstance(model);
  if (HoldsPhaseStatements(model, marks)) g_taken_undone++;
}

void FinishPhase(PhaseMarksStatement marks, const char *left_line, unsigned long *slot) {
  /* what the sweeps took off undone, and what is still on the list with
   * statements of the phase (not for other phases' statements only) */
  unsigned long left = g_taken_undone;
  // Zeroed as soon as it is read, so that the next phase starts its own count from 0.
  g_taken_undone = 0;
  for (struct PendingEntry *e = TopOfPendingList(); e != nullptr; e = e->next) {
    if (HoldsPhaseStatements(PendingInstance(e), marks)) left++;
  }
  // The slot is written only when something is left, so a caller who wants to read 0 as finished
  // must zero it beforehand. With 2 models taken off undone and 1 still listed, it gets 3.
  if (left > 0) {
    Tlm_FPrintf(g_error_stream, "%s", left_line);
    if (slot != nullptr) *slot = left;
  }
  // The count above walks this list, so the clearing has to come last. It empties the list even of
  // models that wait for other phases.
  ClearPendingList();
}

// Runs the statements whose bits are set, in list order, and clears a bit only when execute
// reports the statement done; one that gives 0 keeps its bit. *changed is set but not cleared
// here, so the caller zeroes it and can gather the result of several models in one flag.
void ExecutePhaseStatements(struct BitList *bits, struct Instance *model, int *changed,
                            PhaseExecutesStatement execute) {
  struct StatementList *list = GetStatementList(InstanceTypeDesc(model));
  unsigned long length = BListLength(bits);
  for (unsigned long i = FirstNonZeroBit(bits); i < length; i++) {
    if (ReadBit(bits, i) && execute(model, GetStatement(list, i + 1))) {
      ClearBit(bits, i);
      *changed = 1;
    }
  }
}

void Pass2MarkStatements(struct Instance *i) {
  MarkPhaseStatements(i, 2, Pass2MarksStatement);
}

// A plain name fills its child slot directly. A subscripted name goes to an array: the first
// element made finds the slot empty and creates the sparse array, later ones are added to it. For
// r[1] and then r[2], the first call takes the last return and the second the one before it. A
// name that does not begin with an identifier, or one the type has no child for, gives NULL and
// makes nothing.
struct Instance *MakeRelationInstance(const struct Name *name,
                                      struct TypeDescription *type,
                                      struct Instance *model, struct Statement *s,
                                      int form) {
  if (name == nullptr || !NameId(name)) return nullptr;
  Symbol id = NameIdPtr(name);
  unsigned long pos = ChildListPos(GetChildList(InstanceTypeDesc(model)), id);
  if (pos == 0) return nullptr;
  if (NextName(name) == nullptr) {
    struct Instance *rel = CreateRelationInstance(type, form);
    LinkToParentByPos(model, rel, pos);
    return rel;
  }
  if (InstanceChild(model, pos) != nullptr)
    return AddArrayElement(model, name, s, nullptr, nullptr, nullptr);
  return MakeSparseArray(model, name, s, type, 0, nullptr, nullptr, nullptr);
}

int GlassBoxIndexOfStatement(const struct Statement *s) {
  const struct Name *n = ExternalStatData(s);
  if (n == nullptr || !NameId(n) || NextName(n) != nullptr) return -1;
  const char *text = NameIdPtr(n);
  // strtol signals overflow through errno and does not clear it on success, so an old ERANGE would
  // refuse a good index. The INT limits matter where long is wider than int. A name of 3 gives 3;
  // one of -2 gives -2, which the caller refuses like -1.
  errno = 0;
  char *end = nullptr;
  long v = strtol(text, &end, 10);
  if (errno == ERANGE || v > INT_MAX || v < INT_MIN) return -1;
  return static_cast<int>(v);
}

namespace {

/* The flat argument list of a glass box: FIND_FOUND, else the status of
 * the first name that does not resolve (FIND_IMPOSSIBLE for no list) or 3
 * for an argument that is no real atom. */
gl_list_t MakeGlassBoxArgList(struct Instance *model, const struct VariableList *vl,
                              int *status) {
  if (vl == nullptr) {
    *status = FIND_IMPOSSIBLE;
    return nullptr;
  }
  // The ordering switch is global, so its former value is put back on each way out of the loop.
  // The order matters because a glass box takes its arguments by position.
  int saved = g_ordered_subscripts;
  g_ordered_subscripts = 1;
  gl_list_t args = gl_create(10);
  *status = FIND_FOUND;
  for (; vl != nullptr && *status == FIND_FOUND; vl = NextVariableNode(vl)) {
    enum FindErrorCode err = FIND_FOUND;
    gl_list_t found = FindInstances(model, NamePointer(vl), &err);
    if (found == nullptr) {
      *status = err;
      break;
    }
    for (unsigned long k = 1; k <= gl_length(found); k++) {
      struct Instance *i = static_cast<struct Instance *>(gl_fetch(found, k));
      if (InstanceKindOf(i) != REAL_ATOM_INST) {
        *status = FIND_FOUND + 1;
        // Leaves the inner loop alone: the found list is still destroyed below, and the status
        // then stops the outer loop.
        break;
      }
      gl_append(args, i);
    }
    gl_destroy(found);
  }
  g_ordered_subscripts = saved;
  if (*status != FIND_FOUND) {
    gl_destroy(args);
    return nullptr;
  }
  return args;
}

void WriteAtStatement(const struct Statement *s, const char *text) {
  WriteStatementLocation(g_error_stream, s);
  Tlm_FPrintf(g_error_stream, "%s", text);
}

}  // namespace

// Gives 0 in one case, when an argument is not made yet or has an undefined subscript; every other
// failure is reported and counts as done. The relation instance is made before the arguments are
// looked up, so after a 0 it stays in the tree without a relation. A later try finds it by name
// and fills it, since step 5 asks for the relation and not for the instance.
int ExecuteGlassEXT(struct Instance *model, struct Statement *s) {
  /* 1. the function, of the right kind */
  const char *fname = ExternalStatFuncName(s);
  struct ExtFunc *efunc = LookupExtFunc(fname);
  if (efunc == nullptr) {
    Tlm_FPrintf(g_error_stream, "External function %s was not loaded\n", fname);
    return 1;
  }
  if (ExtFuncKindOf(efunc) != EXTFUNC_GLASSBOX) {
    WriteStatementLocation(g_error_stream, s);
    Tlm_FPrintf(g_error_stream, "External function %s is not a glass box\n", fname);
    return 1;
  }
  /* 2. the index, which the function's table must hold: refused before
   * anything is made */
  int index = GlassBoxIndexOfStatement(s);
  if (index < 0) {
    Tlm_FPrintf(g_error_stream, "Invalid index in external relation statement\n");
    return 1;
  }
  // The negative case is gone by now, so the cast cannot wrap. A table of length 4 takes the
  // indices 0 to 3; 4 itself is refused.
  if (static_cast<unsigned long>(index) >= ExtFuncTableLength(efunc)) {
    WriteStatementLocation(g_error_stream, s);
    Tlm_FPrintf(g_error_stream, "Index %d is beyond the table of external function %s\n",
                index, fname);
    return 1;
  }
  /* 3. the relation instance */
  enum FindErrorCode ferr = FIND_FOUND;
  gl_list_t found = FindInstances(model, ExternalStatRelName(s), &ferr);
  struct Instance *rel = nullptr;
  if (found != nullptr) {
    unsigned long n = gl_length(found);
    if (n == 1) rel = static_cast<struct Instance *>(gl_fetch(found, 1));
    gl_destroy(found);
    if (n != 1) {
      WriteStatementNote(s, "Expression name refers to more than one object");
      return 1;
    }
  } else if (ferr != FIND_NOT_YET_MADE) {
    // FIND_NOT_YET_MADE is the normal answer the first time and leads to the creation below; any
    // other code means that the name cannot be resolved, and waiting is not tried.
    WriteStatementNote(s, "Unable to execute expression");
    return 1;
  } else {
    rel = MakeRelationInstance(ExternalStatRelName(s), FindRelationType(), model, s,
                               e_glassbox);
    if (rel == nullptr) {
      WriteStatementNote(s, "Unable to create expression structure");
      return 1;
    }
  }
  if (InstanceKindOf(rel) != REL_INST) {
    WriteStatementNote(s, "Unable to execute expression");
    return 1;
  }
  /* 4. the arguments */
  int status = FIND_FOUND;
  gl_list_t args = MakeGlassBoxArgList(model, ExternalStatVarList(s), &status);
  if (args == nullptr) {
    if (status == FIND_NOT_YET_MADE || status == FIND_SUBSCRIPT_UNDEFINED) return 0;
    WriteAtStatement(s, status == FIND_IMPOSSIBLE
                            ? "Statement contains impossible instance\n"
                            : "Something really wrong in ExecuteGlassEXT routine\n");
    return 1;
  }
  /* 5. the relation */
  if (GetInstanceRelationOnly(rel) == nullptr) {
    struct Relation *r = CreateGlassBoxRelation(rel, efunc, args, index, e_equal);
    if (r != nullptr) SetInstanceRelation(rel, r, e_glassbox);
  }
  gl_destroy(args);
  return 1;
}

namespace {

/* The relation array of a black box: the child the name's first identifier
 * names, made over the single index 1 when empty. NULL when the type has
 * no such child or the slot holds something else. */
struct Instance *MakeExternalRelArray(struct Instance *model, struct Statement *s) {
  // Only the first identifier of the name counts, whatever subscripts follow. The array starts
  // with an index set of just 1; ExecuteEXT adds the elements for the outputs one by one.
  const struct Name *name = ExternalStatRelName(s);
  if (name == nullptr || !NameId(name)) return nullptr;
  unsigned long pos =
      ChildListPos(GetChildList(InstanceTypeDesc(model)), NameIdPtr(name));
  if (pos == 0) return nullptr;
  struct Instance *arr = InstanceChild(model, pos);
  if (arr == nullptr) {
    gl_list_t indices = gl_create(1);
    gl_append(indices, CreateIndexType(CreateSingleSet(CreateIntExpr(1)), 1));
    struct TypeDescription *atype =
        CreateArrayTypeDesc(StatementModule(s), FindRelationType(), 0, 1, 0, 0, indices);
    arr = CreateArrayInstance(atype, 1);
    LinkToParentByPos(model, arr, pos);
  }
  // Also checks an array found in the slot, which another statement may have made with a different
  // base type.
  if (!InstKindIsArray(InstanceKindOf(arr)) ||
      !GetArrayBaseIsRelation(InstanceTypeDesc(arr)))
    return nullptr;
  return arr;
}

/* The argument lists of a black box, one per name in the order written;
 * NULL with *status the find status of the first name that resolves to
 * nothing. */
gl_list_t MakeExternalArgLists(struct Instance *model, const struct VariableList *vl,
                               enum FindErrorCode *status) {
  int saved = g_ordered_subscripts;
  g_ordered_subscripts = 1;
  // The lists stay nested, one inner list for each name, because ExecuteEXT compares their number
  // with the inputs and outputs of the function and splits them by position. Hence
  // DestroyExtArgList on failure, where the flat list of a glass box needs just gl_destroy.
  gl_list_t lists = gl_create(10);
  *status = FIND_FOUND;
  for (; vl != nullptr; vl = NextVariableNode(vl)) {
    gl_list_t found = FindInstances(model, NamePointer(vl), status);
    if (found == nullptr) {
      DestroyExtArgList(lists);
      lists = nullptr;
      break;
    }
    gl_append(lists, found);
  }
  g_ordered_subscripts = saved;
  return lists;
}

// An empty inner list holds nothing of a wrong kind and so passes.
int CheckRealAtomArgs(gl_list_t lists) {
  for (unsigned long k = 1; k <= gl_length(lists); k++) {
    gl_list_t inner = static_cast<gl_list_t>(gl_fetch(lists, k));
    for (unsigned long j = 1; j <= gl_length(inner); j++) {
      if (InstanceKindOf(static_cast<struct Instance *>(gl_fetch(inner, j))) !=
          REAL_ATOM_INST)
        return 0;
    }
  }
  return 1;
}

}  // namespace

// The checks run before any element is made, so an array with children means that the statement
// has already been executed, and step 3 stops there. The array itself is made early: when a data
// instance or an argument is not ready and the result is 0, it stays empty in its slot, and the
// next try picks it up again.
int ExecuteEXT(struct Instance *model, struct Statement *s) {
  /* 1. the function, a black box: refused before anything is made */
  const char *fname = ExternalStatFuncName(s);
  struct ExtFunc *efunc = LookupExtFunc(fname);
  if (efunc == nullptr) {
    Tlm_FPrintf(g_error_stream, "External function %s was not loaded\n", fname);
    return 1;
  }
  if (ExtFuncKindOf(efunc) != EXTFUNC_BLACKBOX) {
    WriteStatementLocation(g_error_stream, s);
    Tlm_FPrintf(g_error_stream, "External function %s is not a black box\n", fname);
    return 1;
  }
  /* 2. the relation array */
  struct Instance *arr = MakeExternalRelArray(model, s);
  if (arr == nullptr) {
    WriteAtStatement(s, "Unable to create external expression structure.\n");
    return 1;
  }
  /* 3. made already */
  if (NumberChildren(arr) > 0) return 1;
  /* 4. the data instance */
  struct Instance *data = nullptr;
  if (ExternalStatData(s) != nullptr) {
    enum FindErrorCode err = FIND_FOUND;
    gl_list_t found = FindInstances(model, ExternalStatData(s), &err);
    if (found == nullptr) {
      if (err == FIND_NOT_YET_MADE || err == FIND_SUBSCRIPT_UNDEFINED) return 0;
      WriteAtStatement(s, err == FIND_IMPOSSIBLE
                              ? "Statement contains impossible DATA instance\n"
                              : "Something really wrong in ExecuteEXT routine\n");
      return 1;
    }
    if (gl_length(found) == 1) data = static_cast<struct Instance *>(gl_fetch(found, 1));
    gl_destroy(found);
    // A name that finds several instances leaves data NULL, so this one test refuses both that
    // case and a single instance that is not a model.
    if (data == nullptr || InstanceKindOf(data) != MODEL_INST) {
      WriteAtStatement(s, "Statement contains impossible DATA instance\n");
      return 1;
    }
  }
  /* 5. the argument lists */
  enum FindErrorCode status = FIND_FOUND;
  gl_list_t lists = MakeExternalArgLists(model, ExternalStatVarList(s), &status);
  if (lists == nullptr) {
    if (status == FIND_NOT_YET_MADE || status == FIND_SUBSCRIPT_UNDEFINED) return 0;
    WriteAtStatement(s, status == FIND_IMPOSSIBLE
                            ? "Statement contains impossible instance\n"
                            : "Something really wrong in ExecuteEXT routine\n");
    return 1;
  }
  int done = 0;
  // Names are counted, not atoms: a function with 2 inputs and 1 output needs 3 names, however
  // many atoms an array among them stands for.
  if (gl_length(lists) != ExtFuncNumInputs(efunc) + ExtFuncNumOutputs(efunc)) {
    /* 6. the number of argument lists */
    WriteAtStatement(s, "Incorrect number of arguements for statement\n");
  } else if (!CheckRealAtomArgs(lists)) {
    /* 7. the arguments must be real atoms */
    WriteAtStatement(s, "Wrong type of args to external statement\n");
  } else {
    done = 1;
  }
  if (!done) {
    DestroyExtArgList(lists);
    return 1;
  }
  /* 8. one relation per output atom */
  unsigned long nin = ExtFuncNumInputs(efunc);
  // The first nin lists are the inputs and the rest the outputs, each group flattened to its
  // atoms. With nin 2 and 3 lists, the outputs come from list 3; if that names 4 atoms, the loop
  // below makes elements 1 to 4.
  gl_list_t inputs = ExtCallLinearArgs(lists, 1, nin);
  gl_list_t outputs = ExtCallLinearArgs(lists, nin + 1, gl_length(lists));
  // Raised once for the statement and not for each output, so it holds one value while all
  // relations of this call are built.
  g_external_node_stamp++;
  int failed = inputs == nullptr || outputs == nullptr;
  for (unsigned long k = 1; !failed && k <= gl_length(outputs); k++) {
    struct Instance *el = ForOrAddIntChild(arr, static_cast<long>(k), nullptr, nullptr);
    if (el == nullptr) {
      failed = 1;
      break;
    }
    struct Relation *r = CreateBlackBoxRelation(
        el, efunc, lists, static_cast<struct Instance *>(gl_fetch(outputs, k)), inputs,
        data);
    if (r == nullptr) {
      failed = 1;
      break;
    }
    SetInstanceRelation(el, r, e_blackbox);
  }
  if (failed) WriteAtStatement(s, "Unable to execute external expression.\n");
  if (inputs != nullptr) gl_destroy(inputs);
  if (outputs != nullptr) gl_destroy(outputs);
  /* 9. the argument lists released */
  DestroyExtArgList(lists);
  return 1;
}

// An unknown mode is reported and counts as done, so the message is not repeated by a further try.
int ExecuteExternal(struct Instance *model, struct Statement *s) {
  switch (ExternalStatMode(s)) {
    case EXTERNAL_GLASS_BOX:
      return ExecuteGlassEXT(model, s);
    case EXTERNAL_BLACK_BOX:
      return ExecuteEXT(model, s);
    default:
      WriteAtStatement(s, "Invalid external statement in declarative section. \n");
      return 1;
  }
}

// Returns 1 on every path: a relation is either built, found present, switched off, or reported
// and given up. Unlike the external statements, one that names unmade instances does not wait for
// another sweep, so what it refers to must exist before this phase.
int ExecuteRel(struct Instance *model, struct Statement *s) {
  /* 1. the relation instance */
  enum FindErrorCode ferr = FIND_FOUND;
  gl_list_t found = FindInstances(model, RelationStatName(s), &ferr);
  struct Instance *rel = nullptr;
  if (found != nullptr) {
    unsigned long n = gl_length(found);
    if (n == 1) rel = static_cast<struct Instance *>(gl_fetch(found, 1));
    gl_destroy(found);
    if (n > 1) {
      WriteStatementNote(s, "Expression name refers to more than one object");
      return 1;
    }
    // Kept apart from the case of several, because rel is still NULL here and the kind test below
    // needs an instance.
    if (n == 0) {
      ErrorMessage(s, "Unable to execute relation label");
      return 1;
    }
    if (InstanceKindOf(rel) == DUMMY_INST) return 1;
  } else if (ferr != FIND_NOT_YET_MADE) {
    ErrorMessage(s, "Unable to execute relation label");
    return 1;
  } else {
    rel =
        MakeRelationInstance(RelationStatName(s), FindRelationType(), model, s, e_token);
    if (rel == nullptr) {
      WriteStatementNote(s, "Unable to create expression structure");
      return 1;
    }
  }
  if (InstanceKindOf(rel) != REL_INST) {
    ErrorMessage(s, "Unable to execute relation label");
    return 1;
  }
  /* 2. already made, or relations switched off */
  if (GetInstanceRelationOnly(rel) != nullptr || (GetRelnInstFlags() & 4) == 0) return 1;
  /* 3. the token relation */
  g_pass2_unique_relations++;
  enum RelErrorCode err = okay;
  enum FindErrorCode nerr = FIND_FOUND;
  struct Relation *r = CreateTokenRelation(model, rel, RelationStatExpr(s), &err, &nerr);
  /* 4. the relation set on its instance; its terms count against the node
   * budget, since a relation such as a SUM over a set costs as much as the
   * nodes it names, many times over when it stands in a FOR */
  SetInstanceRelation(rel, r, e_token);
  if (r != nullptr) {
    // This feeds the budget that Pass2ExecuteFORBody and Pass2ExecuteStatement ask about. A FOR
    // over 100 values with 50 terms in each relation adds 5000, both sides of the relation
    // together.
    CountInstanceNodes(RelationLength(r, 1) + RelationLength(r, 0));
    return 1;
  }
  /* 5. why not */
  switch (err) {
    case find_error:
      // nerr says something only under find_error; the other codes are judged by err alone.
      if (nerr == FIND_NOT_YET_MADE || nerr == FIND_SUBSCRIPT_UNDEFINED) {
        ErrorMessage(s, "Unmade or Undefined instances in relation");
      } else if (nerr == FIND_IMPOSSIBLE) {
        ErrorMessage(s, "Relation contains an impossible instance");
      } else {
        ErrorMessage(s, "Unable to execute relation label");
      }
      break;
    case incorrect_structure:
      ErrorMessage(s, "Bad relation expression in ExecuteRel");
      break;
    case incorrect_inst_type:
      ErrorMessage(s, "Incorrect instance types in relation");
      break;
    case incorrect_real_inst_type:
      ErrorMessage(s, "Incorrect real child of atom instance in relation");
      break;
    case incorrect_boolean_inst_type:
      ErrorMessage(s, "Incorrect boolean instance in relation");
      break;
    case incorrect_integer_inst_type:
      ErrorMessage(s, "Incorrect integer instance in relation");
      break;
    case incorrect_symbol_inst_type:
      ErrorMessage(s, "Incorrect symbol instance in relation");
      break;
    case integer_value_undefined:
    case real_value_undefined:
    case real_value_wild:
      /* the statement is given up: said now, not held back */
      WriteStatementError(g_error_stream, s,
                          "Unassigned constants or wild dimensioned real constant in "
                          "relation",
                          STATIO_BRIEF, STATIO_PLAIN);
      break;
    default:
      ErrorMessage(s, "Unable to execute relation label");
      break;
  }
  return 1;
}

int Pass2ExecuteFOR(struct Instance *model, struct Statement *s) {
  // The scope covers the whole run of the outermost FOR. Nested ones go through
  // Pass2ExecuteFORLoop, which opens no scope of its own and works within this one.
  ForTableScope table;
  return RunPhaseFor(model, s, kUndefinedFor, 0, [&] {
    Pass2ExecuteFORBody(model, ForStatStmts(s));
    return 1;
  });
}

int ExecutePhaseConditional(struct Instance *model, struct Statement *s,
                            const struct PhaseConditional &phase) {
  // The phase hands in its own statement kind, the kind it leaves to others, and the functions to
  // run and mark them. Execution stops at the first statement that is not done, and the whole
  // CONDITIONAL then counts as undone. Running it again does no harm in phase 2, since ExecuteRel
  // passes over relations already made. An empty body gives 1.
  struct StatementList *body = CondStatList(s);
  int n = StatementListLength(body);
  int done = 1;
  for (int k = 1; k <= n && done; k++) {
    struct Statement *b = GetStatement(body, static_cast<unsigned long>(k));
    const enum StatementKind kind = StatementType(b);
    if (kind == FOR) {
      // A FOR with nothing for this phase must count as done, or the CONDITIONAL could not finish.
      done = phase.for_holds(b) ? phase.execute_for(model, b) : 1;
    } else if (kind == phase.own) {
      done = phase.execute_own(model, b);
    } else if (kind != phase.other) {
      WriteStatementNote(b, "Inappropriate statement type in CONDITIONAL Statement");
      done = 0;
    }
  }
  // Opened only now, because execute_for sets up its own scope in phase 2 while the FORs walked by
  // the marking expect one to be open. The marking follows the execution, whose instances it looks
  // up, and runs even when done is 0, so that what was made so far is flagged.
  ForTableScope table;
  phase.mark(model, body);
  return done;
}

int Pass2ExecuteCOND(struct Instance *model, struct Statement *s) {
  static const PhaseConditional kPhase2 = {RELATION,          LOGIC_RELATION,
                                           ForHoldsRelations, Pass2ExecuteFOR,
                                           ExecuteRel,        MarkConditionalList};
  return ExecutePhaseConditional(model, s, kPhase2);
}

int Pass2ExecuteStatement(struct Instance *model, struct Statement *s) {
  // Giving 0 keeps the bit set, so statements cut off by the budget are counted as left by
  // FinishPhase instead of vanishing.
  if (InstanceNodeBudgetSpent()) return 0;
  switch (StatementType(s)) {
    case FOR:
      return Pass2ExecuteFOR(model, s);
    case RELATION:
      return ExecuteRel(model, s);
    case LOGIC_RELATION:
    case WHEN:
      return 1;
    case FNAME:
      WriteStatementNote(s, "FNAME are allowed only inside a WHEN statement");
      return 0;
    case CONDITIONAL:
      return Pass2ExecuteCOND(model, s);
    default:
      // Bits of kinds that this phase does not run stay set.
      return 0;
  }
}

void Pass2ExecuteMarkedStatements(struct BitList *bits, struct Instance *model,
                                  int *changed) {
  ExecutePhaseStatements(bits, model, changed, Pass2ExecuteStatement);
}

void Pass2ExecuteByAnonTypes(struct Instance *root) {
  // Returns without touching the fruitless count: having nothing to do is not a failed sweep.
  if (NumberPending() == 0) return;
  clock_t t0 = clock();
  /* With the node budget spent no statement of the phase can run, so the
   * classification (a walk of the whole tree, the costliest part of a
   * re-instantiation of a tree cut by the budget) would find nothing to
   * do: the pending instances stay on the list and are counted as left
   * undone, as the prototypes taken off it would be. */
  gl_list_t anon = nullptr;
  if (!InstanceNodeBudgetSpent()) {
    anon = DeriveAnonList(root);
    g_pass2_classifications++;
  }
  clock_t t1 = clock();
  Tlm_FPrintf(g_error_stream, "Classification \t\t%lu (for relation sharing)\n",
              ElapsedMs(t0, t1));
  int made = 0;
  unsigned long n = anon != nullptr ? gl_length(anon) : 0;
  for (unsigned long k = 1; k <= n; k++) {
    struct AnonType *at = static_cast<struct AnonType *>(gl_fetch(anon, k));
    // Only the first instance of each type has its statements run. When it is not pending, its
    // whole group is passed over, and members still on the list are left for the count in
    // FinishPhase.
    struct Instance *proto = AnonTypeFirstInstance(at);
    if (proto == nullptr || InstanceKindOf(proto) != MODEL_INST ||
        !InstanceIsPending(proto))
      continue;
    int changed = 0;
    struct BitList *bits = InstanceBitList(proto);
    if (bits != nullptr && !BListEmpty(bits)) {
      Pass2ExecuteMarkedStatements(bits, proto, &changed);
      TakeOffPendingList(proto, Pass2MarksStatement);
      // changed is 0 or 1 for a type, so made counts the types in which something was done, not
      // the relations.
      made += changed;
    }
    unsigned long count = gl_length(at->instances);
    // Without a change in the prototype there is nothing to copy, and the other members stay
    // pending. With 5 members, the statements run once and the loop copies 4 times, starting at 2
    // because member 1 is the prototype. The variables are collected once and serve all the
    // copies.
    if (count > 1 && changed) {
      gl_list_t vars = Pass2CollectAnonProtoVars(proto);
      for (unsigned long c = 2; c <= count; c++) {
        struct Instance *other =
            static_cast<struct Instance *>(gl_fetch(at->instances, c));
        Pass2CopyAnonProto(proto, bits, vars, other);
        /* the copy takes it off the list with the prototype's bits */
        if (!InstanceIsPending(other) && HoldsPhaseStatements(other, Pass2MarksStatement))
          g_taken_undone++;
      }
      Pass2DestroyAnonProtoVars(vars);
    }
  }
  DestroyAnonList(anon);
  // Nothing new was built, so the token step, which works from the root, is skipped as well.
  if (made == 0) {
    g_fruitless_sweeps++;
    return;
  }
  clock_t t2 = clock();
  Tlm_FPrintf(g_error_stream, "Making tokens \t\t%lu (for relations)\n",
              ElapsedMs(t1, t2));
  BinaryTokensCreate(root, 1);
  clock_t t3 = clock();
  Tlm_FPrintf(g_error_stream, "build/link \t\t%lu (for bintokens)\n", ElapsedMs(t2, t3));
}

// The inner loop empties the list, as each model is taken off after one try. Models queued by the
// statements meanwhile are met in the same loop. A sweep that changed something therefore leaves
// nothing pending and ends the outer loop too; one that changed nothing raises the fruitless count
// first.
void Pass2SweepPendingList(void) {
  int fruitless = 0;
  while (fruitless < 1 && NumberPending() > 0) {
    int changed = 0;
    while (NumberPending() > 0) {
      // The top is fetched afresh each round, because executing statements may put new models on
      // the list.
      struct Instance *inst = PendingInstance(TopOfPendingList());
      struct BitList *bits = InstanceBitList(inst);
      if (bits != nullptr && !BListEmpty(bits))
        Pass2ExecuteMarkedStatements(bits, inst, &changed);
      TakeOffPendingList(inst, Pass2MarksStatement);
    }
    if (!changed) {
      fruitless++;
      g_fruitless_sweeps++;
    }
  }
}

// Works on the list that the marking filled beforehand; no statement is marked here. A NULL root
// returns at once, with slot and list untouched. Both routes end in FinishPhase, which reports
// what is left and empties the list for the next phase.
struct Instance *Pass2InstantiateModel(struct Instance *root, unsigned long *slot) {
  if (root == nullptr) return nullptr;
  if (g_use_copy_anon) {
    g_pass2_unique_relations = 0;
    g_pass2_copied_relations = 0;
    Pass2ExecuteByAnonTypes(root);
    Tlm_FPrintf(g_error_stream, "Relations in the instance U %d + C %d = T %d.\n",
                static_cast<int>(g_pass2_unique_relations),
                static_cast<int>(g_pass2_copied_relations),
                static_cast<int>(g_pass2_unique_relations + g_pass2_copied_relations));
  } else {
    Pass2SweepPendingList();
  }
  FinishPhase(Pass2MarksStatement,
              "There are unexecuted Phase 2 (relations) in the instance.\n", slot);
  return root;
}
