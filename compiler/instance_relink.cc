/* Re-linking of replaced and moved instances; see instance_relink.h. */
#include "compiler/instance_relink.h"

#include <cassert>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/childlist.h"
#include "compiler/cmpfunc.h"
#include "compiler/instance_fields.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "utilities/print.h"

using namespace instance_fields;

namespace {

typedef void (*Redirect)(struct Instance *referrer, struct Instance *old,
                         struct Instance *new_inst);
typedef void (*AddReferrer)(struct Instance *i, struct Instance *referrer);

/* The common pattern of the three hand-overs, for the list fields of old
 * and new_inst that hold one kind of back-reference. */
void HandOver(gl_list_t *old_list, gl_list_t *new_list, struct Instance *old,
              struct Instance *new_inst, Redirect redirect, AddReferrer add) {
  if (*new_list != nullptr && *new_list != *old_list) {
    gl_list_t l = *old_list;
    *old_list = nullptr;
    for (unsigned long n = 1; n <= gl_length(l); n++) {
      struct Instance *e = static_cast<Instance *>(gl_fetch(l, n));
      redirect(e, old, new_inst);
      add(new_inst, e);
    }
    if (l != nullptr) gl_destroy(l);
    return;
  }
  *new_list = *old_list;
  *old_list = nullptr;
  for (unsigned long n = 1; n <= gl_length(*new_list); n++) {
    redirect(static_cast<Instance *>(gl_fetch(*new_list, n)), old, new_inst);
  }
}

}  // namespace

void FixRelations(struct Instance *old, struct Instance *new_inst) {
  if (old->t != REAL_ATOM_INST || new_inst->t != REAL_ATOM_INST) {
    Tlm_Panic(2, "FixRelations", "FixRelations called with inappropriate argument.\n");
  }
  HandOver(&As<RealAtomInstance>(old)->relations,
           &As<RealAtomInstance>(new_inst)->relations, old, new_inst,
           ChangeRelationPointers, AddRelation);
}

void FixLogRelations(struct Instance *old, struct Instance *new_inst) {
  unsigned int k = old->t;
  gl_list_t *ol = LogRelsField(old);
  gl_list_t *nl = LogRelsField(new_inst);
  if ((k != BOOLEAN_ATOM_INST && k != REL_INST && k != LREL_INST) || nl == nullptr) {
    Tlm_Panic(2, "FixLogRelationss",
              "FixLogRelations called with inappropriate argument.\n");
  }
  HandOver(ol, nl, old, new_inst, ChangeLogRelPointers, AddLogRel);
}

void FixWhens(struct Instance *old, struct Instance *new_inst) {
  gl_list_t *ol = WhensField(old);
  gl_list_t *nl = WhensField(new_inst);
  if (ol == nullptr || nl == nullptr) {
    Tlm_Panic(2, "FixWhens", "FixWhens called with inappropriate instance type.\n");
  }
  HandOver(ol, nl, old, new_inst, ChangeWhenPointers, AddWhen);
}

void FixWhensForRefinement(struct Instance *old, struct Instance *new_inst) {
  gl_list_t *nl = WhensField(new_inst);
  if (nl == nullptr) {
    Tlm_Panic(2, "FixWhensForRefinement",
              "FixWhensForRefinement called with inappropriate instance type.\n");
  }
  for (unsigned long n = 1; n <= gl_length(*nl); n++) {
    ChangeWhenPointers(static_cast<Instance *>(gl_fetch(*nl, n)), old, new_inst);
  }
}

namespace {

/* Where the elements of a wide array sit among its records, so that the
 * slots of one element are found without reading all of them: a chain of
 * merges over the elements of one array would otherwise cost the square
 * of its width. An index belongs to a children list and its length when
 * built: records are only ever added to a list (which the length shows),
 * their order may change (the index holds the records, not positions),
 * and every other write of a slot goes through StoreChildPtr, which drops
 * the index. A list is indexed the second time in a row it is searched,
 * so one search of a wide array costs no more than the scan. */
struct SlotIndex {
  gl_list_t list;
  unsigned long length;
  std::unordered_multimap<struct Instance *, struct ArrayChild *> records;
};

constexpr unsigned long kIndexedWidth = 64;
constexpr size_t kIndexesKept = 4;

/* The indexes, the latest last; and the list searched last by a scan. */
std::vector<std::unique_ptr<SlotIndex>> g_slot_indexes;
gl_list_t g_scanned_list = nullptr;
unsigned long g_scanned_length = 0;

SlotIndex *FindSlotIndex(gl_list_t list) {
  for (size_t k = 0; k < g_slot_indexes.size(); k++) {
    if (g_slot_indexes[k]->list != list) continue;
    if (g_slot_indexes[k]->length == gl_length(list)) return g_slot_indexes[k].get();
    g_slot_indexes.erase(g_slot_indexes.begin() + static_cast<long>(k));
    return nullptr;
  }
  return nullptr;
}

SlotIndex *BuildSlotIndex(gl_list_t list) {
  if (g_slot_indexes.size() >= kIndexesKept) g_slot_indexes.erase(g_slot_indexes.begin());
  auto index = std::make_unique<SlotIndex>();
  index->list = list;
  index->length = gl_length(list);
  index->records.reserve(index->length);
  for (unsigned long n = 1; n <= index->length; n++) {
    struct ArrayChild *rec = static_cast<ArrayChild *>(gl_fetch(list, n));
    if (rec != nullptr && rec->inst != nullptr) index->records.emplace(rec->inst, rec);
  }
  g_slot_indexes.push_back(std::move(index));
  return g_slot_indexes.back().get();
}

/* ReplaceChildSlots over a wide array's records through its index; false
 * when the list is searched by the scan this time. */
bool ReplaceIndexedSlots(gl_list_t list, struct Instance *old,
                         struct Instance *new_inst) {
  if (list == nullptr || gl_length(list) < kIndexedWidth) return false;
  SlotIndex *index = FindSlotIndex(list);
  if (index == nullptr) {
    if (g_scanned_list != list || g_scanned_length != gl_length(list)) {
      g_scanned_list = list;
      g_scanned_length = gl_length(list);
      return false;
    }
    index = BuildSlotIndex(list);
  }
  auto range = index->records.equal_range(old);
  std::vector<struct ArrayChild *> held;
  for (auto it = range.first; it != range.second; ++it) held.push_back(it->second);
  index->records.erase(range.first, range.second);
  for (struct ArrayChild *rec : held) {
    rec->inst = new_inst;
    if (new_inst != nullptr) index->records.emplace(new_inst, rec);
  }
  return true;
}

}  // namespace

void ArraySlotsChanged(struct Instance *array) {
  gl_list_t list = As<ArrayInstance>(array)->children;
  if (list == nullptr) return;
  if (g_scanned_list == list) g_scanned_list = nullptr;
  for (size_t k = 0; k < g_slot_indexes.size(); k++) {
    if (g_slot_indexes[k]->list == list) {
      g_slot_indexes.erase(g_slot_indexes.begin() + static_cast<long>(k));
      return;
    }
  }
}

void ReplaceChildSlots(struct Instance *parent, struct Instance *old,
                       struct Instance *new_inst) {
  if (InstKindIsArray(parent->t)) {
    gl_list_t list = As<ArrayInstance>(parent)->children;
    if (ReplaceIndexedSlots(list, old, new_inst)) return;
    /* the records written directly: this is no change the index misses */
    for (unsigned long n = 1; n <= gl_length(list); n++) {
      struct ArrayChild *rec = static_cast<ArrayChild *>(gl_fetch(list, n));
      if (rec != nullptr && rec->inst == old) rec->inst = new_inst;
    }
    return;
  }
  unsigned long n = NumberChildren(parent);
  for (unsigned long c = 1; c <= n; c++) {
    if (InstanceChild(parent, c) == old) StoreChildPtr(parent, c, new_inst);
  }
}

void FixParentsChildSlots(struct Instance *old, struct Instance *new_inst) {
  unsigned long n = NumberParents(new_inst);
  for (unsigned long p = 1; p <= n; p++) {
    ReplaceChildSlots(InstanceParent(new_inst, p), old, new_inst);
  }
}

void FixChildrensParents(struct Instance *old, struct Instance *new_inst) {
  unsigned long n = NumberChildren(new_inst);
  for (unsigned long c = 1; c <= n; c++) {
    struct Instance *child = InstanceChild(new_inst, c);
    if (child == nullptr || InstKindIsFundamental(child->t)) continue;
    unsigned long pos = SearchForParent(child, old);
    if (pos == 0) continue;
    DeleteParent(child, pos);
    if (SearchForParent(child, new_inst) == 0) AddParent(child, new_inst);
  }
}

void FixCliqueLink(struct Instance *old, struct Instance *new_inst) {
  struct Instance **link = CliqueField(new_inst);
  if (link == nullptr) {
    Tlm_Panic(2, "FixCliqueLink", "FixCliqueLink called with a kind without cliques.\n");
  }
  if (*link == old || *link == new_inst) {
    *link = new_inst;
    return;
  }
  struct Instance *m = *link;
  for (;;) {
    struct Instance **ml = CliqueField(m);
    if (ml == nullptr) {
      Tlm_Panic(2, "FixCliqueLink",
                "Invalid instance in clique found in FixCliqueLink.\n");
    }
    if (*ml == old) {
      *ml = new_inst;
      return;
    }
    m = *ml;
  }
}

void ReorderChildPointers(struct Instance **ptrs, const struct ChildList *old_list,
                          const struct ChildList *new_list, unsigned long a,
                          unsigned long b) {
  assert(a <= b);
  unsigned long i = a;
  unsigned long j = b;
  while (i > 0 && j > i) {
    if (ChildListName(old_list, i) == ChildListName(new_list, j)) {
      ptrs[j - 1] = ptrs[i - 1];
      ptrs[i - 1] = nullptr;
      i--;
    }
    j--;
  }
}
