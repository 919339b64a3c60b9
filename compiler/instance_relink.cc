/* Re-linking of replaced and moved instances; see instance_relink.h. */
#include "compiler/instance_relink.h"

#include <cassert>

#include "compiler/childlist.h"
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

void ReplaceChildSlots(struct Instance *parent, struct Instance *old,
                       struct Instance *new_inst) {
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
