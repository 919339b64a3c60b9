/* Relation, logical-relation and WHEN access, back-reference lists, the
 * redirection of references and the WHEN variable and case lists. */
#include "compiler/instance_relation.h"

#include <cassert>

#include "compiler/cmpfunc.h"
#include "compiler/expr.h"
#include "compiler/instance_fields.h"
#include "compiler/instance_query.h"
#include "compiler/instance_whencase.h"
#include "utilities/print.h"

using namespace instance_fields;

// Reads and edits the records of relations, logical relations and WHENs, and the links between
// them and the instances they use. Links run both ways: a relation or WHEN holds forward
// references, and the instances it uses carry lists that point back. The Add and Remove functions
// edit the backward lists; the Change functions edit the forward ones when an instance is replaced
// or goes away. Relation and logical-relation contents are reached through hooks, which must be
// set before such a change. WHEN lists are copied with back-references added and torn down with
// them removed.
LogRelListHook g_logrel_bvars_hook = nullptr;
LogRelListHook g_logrel_satrels_hook = nullptr;
LogRelModifyHook g_logrel_modify_hook = nullptr;

namespace {

[[noreturn]] void Internal(const char *msg) { Tlm_Panic(2, nullptr, "%s", msg); }

struct RelationInstance *Rel(struct Instance *i, const char *msg) {
  if (i == nullptr || i->t != REL_INST) Internal(msg);
  return As<RelationInstance>(i);
}
struct LogRelInstance *LRel(struct Instance *i, const char *msg) {
  if (i == nullptr || i->t != LREL_INST) Internal(msg);
  return As<LogRelInstance>(i);
}
struct WhenInstance *When(struct Instance *i, const char *msg) {
  if (i == nullptr || i->t != WHEN_INST) Internal(msg);
  return As<WhenInstance>(i);
}

/* Adds e to *list unless present, making the list on the first addition. */
void AddOnce(gl_list_t *list, void *e, unsigned long capacity, CmpFunc cmp,
             const char *who) {
  // The caller passes the address of its list field, so an instance that nothing refers to can
  // carry NULL instead of an empty list. Searching before appending means that a relation using an
  // atom twice is recorded once.
  if (*list == nullptr) *list = NewList(capacity, who);
  if (gl_search(*list, e, cmp) == 0) gl_append(*list, e);
}

void RemoveFrom(gl_list_t list, void *e, CmpFunc cmp) {
  if (list == nullptr) return;
  unsigned long pos = gl_search(list, e, cmp);
  // Only the entry goes; the list stays allocated even when it becomes empty. If e is absent
  // nothing happens, so a repeated removal changes nothing.
  if (pos != 0) gl_delete(list, pos, 0);
}

// No kind accepted here is also accepted by IsCaseReferenceKind. ChangeWhenPointers relies on that
// to tell from the kind alone whether to edit the variable list or the cases.
bool IsWhenVariableKind(unsigned int k) {
  return k == BOOLEAN_CONSTANT_INST || k == INTEGER_CONSTANT_INST ||
         k == SYMBOL_CONSTANT_INST || k == INTEGER_ATOM_INST || k == BOOLEAN_ATOM_INST ||
         k == SYMBOL_ATOM_INST;
}

bool IsCaseReferenceKind(unsigned int k) {
  return k == MODEL_INST || k == REL_INST || k == LREL_INST || k == WHEN_INST;
}

}  // namespace

/* ---- Relation and logical-relation records ---- */

int GetInstanceRelationType(struct Instance *rel) {
  return Rel(rel, "Incorrect type passed to GetInstanceRelationType.\n")->form;
}

struct Relation *GetInstanceRelationOnly(struct Instance *rel) {
  return Rel(rel, "Incorrect type passed to GetInstanceRelationOnly.\n")->ptr;
}

struct Relation *GetInstanceRelation(struct Instance *rel, int *form) {
  struct RelationInstance *r =
      Rel(rel, "Incorrect type passed to GetInstanceRelation.\n");
  *form = r->form;
  return r->ptr;
}

struct Relation *GetInstanceRelToModify(struct Instance *rel, int *form) {
  struct RelationInstance *r =
      Rel(rel, "Incorrect type passed to GetInstanceRelToModify.\n");
  *form = r->form;
  return r->ptr;
}

void SetInstanceRelation(struct Instance *rel, struct Relation *r, int form) {
  struct RelationInstance *ri =
      Rel(rel, "Incorrect type passed to SetInstanceRelation.\n");
  // A relation that already has a record ends the program before anything is written. The form is
  // stored along with the pointer because ChangeRelationPointers later picks its hook by it.
  if (ri->ptr != nullptr) Internal("Attempt to reassign RelationPointer.\n");
  ri->ptr = r;
  ri->form = form;
}

struct LogRelation *GetInstanceLogRel(struct Instance *lrel) {
  return LRel(lrel, "Incorrect type passed to GetInstanceLogRel.\n")->ptr;
}

struct LogRelation *GetInstanceLogRelToModify(struct Instance *lrel) {
  return LRel(lrel, "Incorrect type passed to GetInstanceLogRelToModify.\n")->ptr;
}

struct LogRelation *GetInstanceLogRelOnly(struct Instance *lrel) {
  return LRel(lrel, "Incorrect type passed to GetInstanceLogRelOnly.\n")->ptr;
}

void SetInstanceLogRel(struct Instance *lrel, struct LogRelation *lr) {
  struct LogRelInstance *l = LRel(lrel, "Incorrect type passed to SetInstanceLogRel.\n");
  if (l->ptr != nullptr) Internal("Attempt to reassign Logical Relation Pointer.\n");
  l->ptr = lr;
}

/* ---- WHEN records ---- */

gl_list_t GetInstanceWhenVars(struct Instance *when) {
  return When(when, "Incorrect type passed to GetInstanceWhenVars.\n")->bvar;
}

gl_list_t GetInstanceWhenCases(struct Instance *when) {
  return When(when, "Incorrect type passed to GetInstanceWhenCases.\n")->cases;
}

void SetWhenVarList(struct Instance *when, gl_list_t list) {
  // Overwrites the field without testing or freeing the list that was there, unlike
  // SetInstanceRelation, which refuses a second record. A caller that replaces a list has to deal
  // with the old one first.
  When(when, "Incorrect type passed to SetWhenVarList.\n")->bvar = list;
}

void SetWhenCases(struct Instance *when, gl_list_t list) {
  When(when, "Incorrect type passed to SetWhenCases.\n")->cases = list;
}

/* ---- Back-references ---- */

unsigned long RelationsCount(struct Instance *atom) {
  if (atom->t != REAL_ATOM_INST)
    Internal("RelationsCount called with inappropriate argument.\n");
  return gl_length(As<RealAtomInstance>(atom)->relations);
}

struct Instance *RelationsForAtom(struct Instance *atom, unsigned long n) {
  if (atom->t != REAL_ATOM_INST) {
    Internal("RelationsForAtom called with inappropriate argument.\n");
  }
  gl_list_t l = As<RealAtomInstance>(atom)->relations;
  // A NULL list means that no relation has been added to this atom yet, so no position n can be
  // valid.
  if (l == nullptr) Internal("c out of bounds in RelationsForAtom.\n");
  return static_cast<Instance *>(gl_fetch(l, n));
}

void AddRelation(struct Instance *atom, struct Instance *rel) {
  if (atom->t != REAL_ATOM_INST)
    Internal("AddRelation called with inappropriate argument.\n");
  AddOnce(&As<RealAtomInstance>(atom)->relations, rel, 7, CmpRelations, "AddRelation");
}

void RemoveRelation(struct Instance *atom, struct Instance *rel) {
  if (atom->t != REAL_ATOM_INST) Internal("Bad argument to RemoveRelation.\n");
  RemoveFrom(As<RealAtomInstance>(atom)->relations, rel, CmpRelations);
}

unsigned long LogRelationsCount(struct Instance *i) {
  gl_list_t *l = LogRelsField(i);
  if (l == nullptr) {
    Tlm_Panic(2, "LogRelationsCount",
              "LogRelationsCount called with inappropriate argument.\n");
  }
  return gl_length(*l);
}

struct Instance *LogRelationsForInstance(struct Instance *i, unsigned long n) {
  gl_list_t *l = LogRelsField(i);
  if (l == nullptr)
    Internal("LogRelationsForInstance called with inappropriate argument.\n");
  if (*l == nullptr) Internal("c out of bounds in LogRelationsForInstance.\n");
  return static_cast<Instance *>(gl_fetch(*l, n));
}

void AddLogRel(struct Instance *i, struct Instance *lrel) {
  // Two kinds of NULL are told apart: l is NULL when the kind of i has no such list, which ends
  // the program, while *l is NULL when the list has not been made yet, which AddOnce takes care
  // of.
  gl_list_t *l = LogRelsField(i);
  if (l == nullptr) Internal("AddLogRel called with inappropriate argument.\n");
  AddOnce(l, lrel, 7, CmpLogRelations, "AddLogRel");
}

void RemoveLogRel(struct Instance *i, struct Instance *lrel) {
  gl_list_t *l = LogRelsField(i);
  if (l == nullptr) Internal("Bad argument to RemoveLogRel.\n");
  RemoveFrom(*l, lrel, CmpLogRelations);
}

unsigned long WhensCount(struct Instance *i) {
  gl_list_t *l = WhensField(i);
  if (l == nullptr) Internal("WhensCount called with inappropriate argument.\n");
  return gl_length(*l);
}

struct Instance *WhensForInstance(struct Instance *i, unsigned long n) {
  gl_list_t *l = WhensField(i);
  if (l == nullptr) {
    Tlm_Panic(2, "WhensForInstance",
              "WhensForInstance called with inappropriate argument.\n");
  }
  if (*l == nullptr) Internal("c out of bounds in WhensForInstance.\n");
  return static_cast<Instance *>(gl_fetch(*l, n));
}

gl_list_t GetInstanceWhens(struct Instance *i) {
  gl_list_t *l = WhensField(i);
  if (l == nullptr) Internal("Incorrect type passed to GetInstanceWhens.\n");
  // Hands out the list itself, not a copy, so edits to it change the back-references of i. The
  // result is NULL as long as no list has been made.
  return *l;
}

void AddWhen(struct Instance *i, struct Instance *when) {
  gl_list_t *l = WhensField(i);
  if (l == nullptr) Internal("AddWhen called with inappropriate argument.\n");
  AddOnce(l, when, 2, CmpWhens, "AddWhen");
}

void RemoveWhen(struct Instance *i, struct Instance *when) {
  gl_list_t *l = WhensField(i);
  if (l == nullptr) Internal("Bad argument to RemoveWhen.\n");
  RemoveFrom(*l, when, CmpWhens);
}

/* ---- Redirection ---- */

RelationPointersHook g_token_pointers_hook = nullptr;
RelationPointersHook g_glassbox_pointers_hook = nullptr;
RelationPointersHook g_blackbox_pointers_hook = nullptr;

void ChangeRelationPointers(struct Instance *rel, struct Instance *old,
                            struct Instance *new_inst) {
  int form = 0;
  struct Relation *r = GetInstanceRelation(rel, &form);
  // A relation without a record has nothing to redirect, so it leaves before the form is looked
  // at.
  if (r == nullptr) return;
  RelationPointersHook hook = nullptr;
  switch (form) {
    case e_glassbox:
      hook = g_glassbox_pointers_hook;
      break;
    case e_blackbox:
      hook = g_blackbox_pointers_hook;
      break;
    case e_token:
      hook = g_token_pointers_hook;
      break;
    default:
      Tlm_Panic(2, "ChangeRelationPointers",
                "Unknown relation type in ChangeRelationPointers\n");
  }
  assert(hook != nullptr);
  if (hook != nullptr) hook(rel, r, old, new_inst);
}

void ChangeLogRelPointers(struct Instance *lrel, struct Instance *old,
                          struct Instance *new_inst) {
  // A NULL new_inst means that old goes away without a replacement. The kind is then read from
  // old, so old must still be a readable node when this is called.
  struct Instance *by = new_inst != nullptr ? new_inst : old;
  unsigned int k = by->t;
  if (k != BOOLEAN_ATOM_INST && k != REL_INST && k != LREL_INST) {
    Tlm_Panic(2, "ChangeLogRelPointers",
              "Wrong instance type passed to ChangeLogRelPointers\n");
  }
  struct LogRelation *lr = GetInstanceLogRelOnly(lrel);
  if (lr == nullptr) return;
  assert(g_logrel_bvars_hook != nullptr && g_logrel_satrels_hook != nullptr &&
         g_logrel_modify_hook != nullptr);
  // Boolean atoms are looked for in the list of the bvars hook, relations and logical relations
  // both in that of the satrels hook. One modify call then edits the chosen list.
  gl_list_t list =
      k == BOOLEAN_ATOM_INST ? g_logrel_bvars_hook(lr) : g_logrel_satrels_hook(lr);
  g_logrel_modify_hook(list, lr, old, new_inst);
}

void ModifiyWhenPointers(gl_list_t list, struct Instance *old,
                         struct Instance *new_inst) {
  // Without this exit both searches below would find the same position, and the entry would be
  // stored and then deleted.
  if (old == new_inst) return;
  unsigned long pos = gl_search(list, old, CmpPtrs);
  if (new_inst == nullptr) {
    // The slot is emptied and not deleted, so later entries keep their positions. Code that walks
    // these lists must expect NULL entries, as CopyWhenList and DetachWhenVariables do.
    if (pos != 0) gl_store(list, pos, nullptr);
    return;
  }
  if (pos == 0) {
    Tlm_FPrintf(g_error_stream, "Warning ModifiyWhenPointers not found.\n");
    Tlm_FPrintf(g_error_stream, "This shouldn't effect your usage at all.\n");
    return;
  }
  unsigned long other = gl_search(list, new_inst, CmpPtrs);
  if (other == 0) {
    gl_store(list, pos, new_inst);
    return;
  }
  /* new_inst stands once, at the earlier of the two positions. */
  unsigned long first = pos < other ? pos : other;
  // For the list A, B, C with old C and new_inst A, pos is 3 and other is 1: A is stored at 1 and
  // entry 3 is deleted, leaving A, B. With old A and new_inst C the result is C, B.
  unsigned long last = pos < other ? other : pos;
  gl_store(list, first, new_inst);
  gl_delete(list, last, 0);
}

void ChangeWhenPointers(struct Instance *when, struct Instance *old,
                        struct Instance *new_inst) {
  struct WhenInstance *w = As<WhenInstance>(when);
  // As in ChangeLogRelPointers, old supplies the kind when there is no replacement. When there is
  // one, its kind alone chooses the list, so it must belong to the same group as old.
  struct Instance *by = new_inst != nullptr ? new_inst : old;
  unsigned int k = by->t;
  if (IsWhenVariableKind(k)) {
    if (w->bvar != nullptr) ModifiyWhenPointers(w->bvar, old, new_inst);
    return;
  }
  if (IsCaseReferenceKind(k)) {
    for (unsigned long c = 1; c <= gl_length(w->cases); c++) {
      struct WhenCase *wc = static_cast<WhenCase *>(gl_fetch(w->cases, c));
      gl_list_t refs = WhenCaseReferences(wc);
      // The search comes first so that a case that does not mention old is passed over quietly;
      // ModifiyWhenPointers would print its not-found warning for it. The loop goes on after a hit
      // because several cases may refer to the same instance.
      if (refs != nullptr && gl_search(refs, old, CmpPtrs) != 0) {
        ModifiyWhenPointers(refs, old, new_inst);
      }
    }
    return;
  }
  Internal("ChangeWhenPointers receives wrong instance.\n");
}

/* ---- WHEN lists ---- */

unsigned long NumberWhenVariables(struct Instance *when) {
  return gl_length(As<WhenInstance>(when)->bvar);
}

struct Instance *WhenVariable(struct Instance *when, unsigned long n) {
  return static_cast<Instance *>(gl_fetch(As<WhenInstance>(when)->bvar, n));
}

int InstanceInWhenVarList(struct Instance *i, struct Instance *when) {
  gl_list_t l = As<WhenInstance>(when)->bvar;
  for (unsigned long n = 1; n <= gl_length(l); n++) {
    if (gl_fetch(l, n) == i) return 1;
  }
  return 0;
}

unsigned long NumberWhenCases(struct Instance *when) {
  return gl_length(As<WhenInstance>(when)->cases);
}

struct WhenCase *WhenCaseAt(struct Instance *when, unsigned long n) {
  return static_cast<WhenCase *>(gl_fetch(As<WhenInstance>(when)->cases, n));
}

namespace {

/* The shared body of the two list copies: entries kept in order, NULL
 * entries kept as they are (an instance destroyed earlier), each instance
 * of an accepted kind told about the WHEN. */
gl_list_t CopyWhenList(struct Instance *when, gl_list_t list,
                       bool (*accepted)(unsigned int), const char *corrupted,
                       const char *incorrect, const char *who) {
  // A NULL source gives an empty list and not NULL, so the result can be walked and appended to
  // like any other copy.
  if (list == nullptr) return NewList(1, who);
  gl_list_t out = NewList(gl_capacity(list), who);
  for (unsigned long n = 1; n <= gl_length(list); n++) {
    struct Instance *v = static_cast<Instance *>(gl_fetch(list, n));
    if (v == nullptr) {
      gl_append(out, nullptr);
      continue;
    }
    // NULL entries have been handled above and may repeat, but the same instance twice ends the
    // program. ModifiyWhenPointers avoids creating such a repeat by folding the two entries into
    // one.
    if (gl_search(out, v, CmpPtrs) != 0) Tlm_Panic(2, who, "%s", corrupted);
    gl_append(out, v);
    // The kind decides only about the back-reference. An instance of another kind is reported and
    // still stays in the copy, but it is not told about the WHEN.
    if (accepted(v->t)) {
      AddWhen(v, when);
    } else {
      Tlm_FPrintf(g_error_stream, "%s", incorrect);
    }
  }
  return out;
}

}  // namespace

gl_list_t CopyWhenBVarList(struct Instance *when, gl_list_t list) {
  return CopyWhenList(when, list, IsWhenVariableKind,
                      "Corrupted variable list in CopyWhenBVarList\n",
                      "Incorrect instance in When Variable list\n", "CopyWhenBVarList");
}

gl_list_t CopyWhenCaseRefList(struct Instance *when, gl_list_t list) {
  return CopyWhenList(when, list, IsCaseReferenceKind,
                      "Corrupted reference list in CopyWhenCaseRefList\n",
                      "Incorrect instance in Case Reference list\n",
                      "CopyWhenCaseRefList");
}

void DetachWhenVariables(gl_list_t list, struct Instance *when) {
  // Reverses the back-references that CopyWhenBVarList made. The unsigned n ends the loop on
  // reaching 0, and an empty list does not enter it. The list itself is destroyed at the end, so
  // the caller must not use it again.
  for (unsigned long n = gl_length(list); n >= 1; n--) {
    struct Instance *v = static_cast<Instance *>(gl_fetch(list, n));
    if (v == nullptr) continue;
    if (IsWhenVariableKind(v->t)) {
      RemoveWhen(v, when);
    } else {
      Tlm_FPrintf(g_error_stream, "Incorrect instance in When Variable list\n");
    }
  }
  gl_destroy(list);
}

void DestroyWhenCases(struct WhenCase *c, struct Instance *when) {
  // The back-references are removed before DestroyWhenCase, while the case and its list can still
  // be read. An instance named in two cases of one WHEN has a single back-reference: the first
  // case removes it and the second finds nothing to remove.
  gl_list_t refs = WhenCaseReferences(c);
  for (unsigned long n = gl_length(refs); n >= 1; n--) {
    struct Instance *r = static_cast<Instance *>(gl_fetch(refs, n));
    if (r == nullptr) continue;
    if (IsCaseReferenceKind(r->t)) {
      RemoveWhen(r, when);
    } else {
      Tlm_FPrintf(g_error_stream, "Incorrect instance in DestroyWhenCases\n");
    }
  }
  DestroyWhenCase(c);
}

void DestroyWhenCaseList(gl_list_t list, struct Instance *when) {
  for (unsigned long n = gl_length(list); n >= 1; n--) {
    DestroyWhenCases(static_cast<WhenCase *>(gl_fetch(list, n)), when);
  }
  gl_destroy(list);
}

/* ---- Flag words ---- */

namespace {
// The node's own kind selects the word, whichever of the three accessor families below is used.
// Other kinds have no word here, so SetBits and ReadBits must be given a model, relation or
// logical relation.
unsigned int *FlagWord(struct Instance *i) {
  switch (i->t) {
    case MODEL_INST:
      return &As<ModelInstance>(i)->flags;
    case REL_INST:
      return &As<RelationInstance>(i)->flags;
    case LREL_INST:
      return &As<LogRelInstance>(i)->flags;
    default:
      return nullptr;
  }
}
void SetBits(struct Instance *i, unsigned int mask, int set) {
  unsigned int *w = FlagWord(i);
  // Bits outside the mask keep their values: for a word of 0x5 and mask 0x4, clearing gives 0x1
  // and setting leaves 0x5.
  if (set) {
    *w |= mask;
  } else {
    *w &= ~mask;
  }
}
unsigned int ReadBits(struct Instance *i, unsigned int mask, const char *bad) {
  if (i == nullptr) {
    fprintf(stderr, "%s", bad);
    return 0;
  }
  // The bits come back in place and are not reduced to 1: a word of 0x6 read with mask 0x4 gives
  // 0x4. Callers should compare the result with 0, not with 1.
  return *FlagWord(i) & mask;
}
}  // namespace

unsigned int model_flags(struct Instance *m) { return *FlagWord(m); }
// Replaces the whole word, including the MODEL_IN_WHEN bit that MarkWhenReference sets. To change
// single bits and keep the rest, model_set_flagbit is the one to use.
void model_set_flags(struct Instance *m, unsigned int flags) { *FlagWord(m) = flags; }
unsigned int model_flagbit(struct Instance *m, unsigned int mask) {
  return ReadBits(m, mask, "ERROR: model_flagbit called with bad model.\n");
}
void model_set_flagbit(struct Instance *m, unsigned int mask, int set) {
  SetBits(m, mask, set);
}
unsigned int relinst_flags(struct Instance *r) { return *FlagWord(r); }
void relinst_set_flags(struct Instance *r, unsigned int flags) { *FlagWord(r) = flags; }
unsigned int relinst_flagbit(struct Instance *r, unsigned int mask) {
  return ReadBits(r, mask, "ERROR: relinst_flagbit called with bad relation.\n");
}
void relinst_set_flagbit(struct Instance *r, unsigned int mask, int set) {
  SetBits(r, mask, set);
}
unsigned int logrelinst_flags(struct Instance *l) { return *FlagWord(l); }
void logrelinst_set_flags(struct Instance *l, unsigned int flags) {
  *FlagWord(l) = flags;
}
unsigned int logrelinst_flagbit(struct Instance *l, unsigned int mask) {
  return ReadBits(l, mask, "ERROR: logrelinst_flagbit called with bad logrelation.\n");
}
void logrelinst_set_flagbit(struct Instance *l, unsigned int mask, int set) {
  SetBits(l, mask, set);
}

void MarkWhenReference(struct Instance *i) {
  // NULL and kinds without a flag word are ignored, so entries of a WHEN list can be passed
  // without a test, emptied slots included. The bit is only ever set here, so marking an instance
  // again changes nothing.
  if (i == nullptr) return;
  switch (i->t) {
    case MODEL_INST:
      model_set_flagbit(i, MODEL_IN_WHEN, 1);
      break;
    case REL_INST:
      relinst_set_flagbit(i, RELN_IN_WHEN, 1);
      break;
    case LREL_INST:
      logrelinst_set_flagbit(i, LRELN_IN_WHEN, 1);
      break;
    default:
      break;
  }
}
