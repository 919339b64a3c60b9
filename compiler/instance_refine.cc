/* Run-time refinement; see instance_refine.h. */
#include "compiler/instance_refine.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "compiler/bitlist.h"
#include "compiler/childlist.h"
#include "compiler/dimen.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_extvars.h"
#include "compiler/instance_fields.h"
#include "compiler/instance_hooks.h"
#include "compiler/instance_merge.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relink.h"
#include "compiler/instance_value.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

using namespace instance_fields;

namespace {

// Gives an existing instance a more refined type and returns the node that stands for it
// afterwards. RefineInstance first looks for an existing instance of a UNIVERSAL type and merges
// into it; otherwise it goes by kind: constants are changed in place, atoms are rebuilt as a new
// node, and models keep their node unless the child array must grow. When a node is replaced,
// links such as parent slots, cliques and the universal table are moved before the old node is
// released. RefineClique repeats this round a clique ring, following the links of the returned
// nodes.
void Report(const char *msg) { Tlm_FPrintf(g_error_stream, "%s", msg); }

/* The type field of constants and atoms. */
struct TypeDescription **TypeField(struct Instance *i) {
  switch (i->t) {
    case REAL_CONSTANT_INST:
      return &As<RealConstantInstance>(i)->desc;
    case BOOLEAN_CONSTANT_INST:
      return &As<BooleanConstantInstance>(i)->desc;
    case INTEGER_CONSTANT_INST:
      return &As<IntegerConstantInstance>(i)->desc;
    case SYMBOL_CONSTANT_INST:
      return &As<SymbolConstantInstance>(i)->desc;
    case MODEL_INST:
      return &As<ModelInstance>(i)->desc;
    default:
      return &As<CommonAtomInstance>(i)->desc;
  }
}

/* The type of a node kept in place becomes type: the universal table
 * learns a newly universal instance, and the references move. */
void ReplaceType(struct Instance *i, struct TypeDescription *type) {
  struct TypeDescription **f = TypeField(i);
  if (GetUniversalFlag(type) && !GetUniversalFlag(*f)) {
    AddUniversalInstance(GetUniversalTable(), type, i);
  }
  // The new reference is taken before the old one is given up, so a description that is both old
  // and new stays referenced throughout.
  struct TypeDescription *old = *f;
  *f = CopyTypeDesc(type);
  DeleteTypeDesc(old);
}

bool ConstAssigned(struct Instance *i) {
  // Boolean and integer constants are read through the real-constant layout too, so these
  // structures must keep vflag at the same place.
  return (As<RealConstantInstance>(i)->vflag & CONST_ASSIGNED) != 0;
}

void Refused(const char *msg) {
  Report(msg);
  Report("Unable to refine instance.\n");
}

// Value and dimensions are first compared and the findings only noted in flags; i is written to
// after both have passed. A conflict in either therefore leaves value, dimensions and type as they
// were, and two conflicts are both reported.
struct Instance *RefineRealConstant(struct Instance *i, struct TypeDescription *type) {
  struct RealConstantInstance *c = As<RealConstantInstance>(i);
  bool set_value = false;
  bool value_conflict = false;
  // With a default of 2.5, an unassigned constant becomes 2.5, one holding 2.5 passes and one
  // holding 3.0 is refused. A type without a default leaves the value alone.
  if (ConstantDefaulted(type)) {
    if (!ConstAssigned(i)) {
      set_value = true;
    } else if (c->value != GetConstantDefReal(type)) {
      value_conflict = true;
    }
  }
  const Dimensions *td = GetConstDimens(type, "RefineRealConstant", 0);
  bool take_dims = false;
  bool dims_conflict = false;
  if (!IsWild(td)) {
    if (IsWild(c->dimen)) {
      take_dims = true;
    } else if (CheckDimensionsMatch(c->dimen, td) == nullptr) {
      dims_conflict = true;
    }
  } else if (!IsWild(c->dimen)) {
    dims_conflict = true;
  }
  if (value_conflict || dims_conflict) {
    if (value_conflict) Report("Value conflict in RefineRealConstant.\n");
    if (dims_conflict) Report("Dimensional conflict in RefineRealConstant.\n");
    Report("Unable to refine instance.\n");
    return i;
  }
  if (set_value) SetRealAtomValue(i, GetConstantDefReal(type), 0);
  if (take_dims) SetRealAtomDims(i, td);
  ReplaceType(i, type);
  return i;
}

/* Boolean, integer and symbol constants: refused only when the type has a
 * value and an assigned constant holds another. */
struct Instance *RefineOtherConstant(struct Instance *i, struct TypeDescription *type) {
  bool has = ConstantDefaulted(type) != 0;
  switch (i->t) {
    case BOOLEAN_CONSTANT_INST: {
      int tv = GetConstantDefBoolean(type) != 0;
      if (ConstAssigned(i)) {
        if (has && GetBooleanAtomValue(i) != tv) {
          Refused("Value conflict in RefineBooleanConstant.\n");
          return i;
        }
      } else if (has) {
        SetBooleanAtomValue(i, tv, 0);
      }
      break;
    }
    case INTEGER_CONSTANT_INST: {
      long tv = GetConstantDefInteger(type);
      if (ConstAssigned(i)) {
        if (has && GetIntegerAtomValue(i) != tv) {
          Refused("Value conflict in RefineIntegerConstant.\n");
          return i;
        }
      } else if (has) {
        SetIntegerAtomValue(i, static_cast<int>(tv), 0);
      }
      break;
    }
    default: {
      Symbol tv = GetConstantDefSymbol(type);
      Symbol v = As<SymbolConstantInstance>(i)->value;
      // For symbols a NULL value, not the flag word, means unassigned. Two symbols agree when
      // their pointers are equal; the text is not compared.
      if (v != nullptr) {
        if (has && v != tv) {
          Refused("Value conflict in RefineSymbolConstant.\n");
          return i;
        }
      } else if (has && tv != nullptr) {
        SetSymbolAtomValue(i, tv);
      }
      break;
    }
  }
  ReplaceType(i, type);
  return i;
}

/* The value rules of the fundamental children of a refined atom. */
void CheckChild(struct Instance *old, struct Instance *nw) {
  switch (old->t) {
    case REAL_INST: {
      struct RealInstance *o = As<RealInstance>(old);
      struct RealInstance *n = As<RealInstance>(nw);
      const Dimensions *d = CheckDimensionsMatch(o->dimen, n->dimen);
      if (d == nullptr) {
        // A mismatch in a child is reported but does not stop the refinement. RefineAtom has by
        // now moved the parents and the clique to the new node, so it can no longer back out.
        Report("Dimensional mismatch in CheckChild.\n");
        n->dimen = o->dimen;
      } else {
        n->dimen = d;
      }
      // The higher assignment count wins, and on a tie the new child keeps what it has. With
      // counts 2 and 1 the old value is copied, with 1 and 1 it is not.
      if (o->assigned > n->assigned) CopyAssignedValue(nw, old, true, true);
      return;
    }
    case INTEGER_INST:
      if (As<IntegerInstance>(old)->assigned != 0 &&
          As<IntegerInstance>(nw)->assigned == 0) {
        CopyAssignedValue(nw, old, true, false);
      }
      return;
    case BOOLEAN_INST:
      if (As<BooleanInstance>(old)->assigned > As<BooleanInstance>(nw)->assigned) {
        CopyAssignedValue(nw, old, true, true);
      }
      return;
    case SYMBOL_INST: {
      Symbol *o = SymbolField(old);
      Symbol *n = SymbolField(nw);
      if (*o != nullptr && *n == nullptr) *n = *o;
      return;
    }
    case SET_INST: {
      struct SetInstValue **o = SetField(old);
      struct SetInstValue **n = SetField(nw);
      // The set is moved, not shared. Clearing the old field leaves one owner, so the set does not
      // go when the old atom is destroyed.
      if (*o != nullptr && *n == nullptr) {
        *n = *o;
        *o = nullptr;
      }
      return;
    }
    default:
      Tlm_Panic(2, nullptr, "Incorrect type passed to CheckChild.\n");
  }
}

/* Pairs the children of the two atoms (in order when their numbers agree,
 * else by name) and applies CheckChild to each pair. */
void CheckChildren(struct Instance *old, struct Instance *nw) {
  unsigned long no = NumberChildren(old);
  unsigned long nn = NumberChildren(nw);
  for (unsigned long c = 1; c <= no; c++) {
    unsigned long pos = c;
    // With equal counts position c serves both atoms and names are not compared. Otherwise the
    // name decides: for old children x, y and new children x, w, y, old child 2 pairs with new
    // child 3. An old child without a namesake is skipped.
    if (no != nn) {
      struct InstanceNamePart name = ChildName(old, c);
      pos = ChildSearch(nw, &name);
      if (pos == 0) continue;
    }
    struct Instance *oc = InstanceChild(old, c);
    struct Instance *nc = InstanceChild(nw, pos);
    if (oc != nullptr && nc != nullptr && oc->t == nc->t) CheckChild(oc, nc);
  }
}

struct Instance *NewAtom(struct Instance *old, struct TypeDescription *type) {
  switch (old->t) {
    case REAL_ATOM_INST:
      return CreateRealInstance(type);
    case INTEGER_ATOM_INST:
      return CreateIntegerInstance(type);
    case BOOLEAN_ATOM_INST:
      return CreateBooleanInstance(type);
    case SYMBOL_ATOM_INST:
      return CreateSymbolInstance(type);
    default:
      return CreateSetInstance(type, As<SetAtomInstance>(old)->int_set);
  }
}

// The order of the steps matters. Up to the dimension test a real atom's value has been copied,
// not moved, so a conflict can discard nw and return old intact. From step 4 on, links are taken
// away from old and there is no way back.
struct Instance *RefineAtom(struct Instance *old, struct TypeDescription *type) {
  /* 1. the new node */
  struct Instance *nw = NewAtom(old, type);
  if (nw == nullptr) return old;
  /* 2. the value */
  AssignmentFields of{}, nf{};
  if (GetAssignmentFields(old, &of)) {
    GetAssignmentFields(nw, &nf);
    if (*nf.count < *of.count) CopyAssignedValue(nw, old, true, true);
  } else if (old->t == SYMBOL_ATOM_INST) {
    if (*SymbolField(old) != nullptr) *SymbolField(nw) = *SymbolField(old);
  } else if (*SetField(old) != nullptr) {
    struct SetInstValue **ns = SetField(nw);
    // A set that nw received at creation is destroyed first, because its pointer is about to be
    // overwritten by the one taken from old.
    if (*ns != nullptr) DestroySet(*ns);
    *ns = *SetField(old);
    *SetField(old) = nullptr;
  }
  /* 3. dimensions */
  if (old->t == REAL_ATOM_INST) {
    const Dimensions *d = CheckDimensionsMatch(*RealDimsField(old), *RealDimsField(nw));
    if (d == nullptr) {
      Refused("Dimensional conflict in RefineRealAtom.\n");
      DestroyInstance(nw, nullptr);
      return old;
    }
    *RealDimsField(nw) = d;
  }
  struct CommonAtomInstance *o = As<CommonAtomInstance>(old);
  struct CommonAtomInstance *n = As<CommonAtomInstance>(nw);
  /* 4. the interface pointer */
  n->interface_ptr = o->interface_ptr;
  o->interface_ptr = nullptr;
  if (g_instance_move_hook != nullptr) g_instance_move_hook(n->interface_ptr, old, nw);
  /* 5. the clique */
  n->alike_ptr = o->alike_ptr;
  o->alike_ptr = old;
  // For a ring old -> A -> old, nw already links to A and old to itself. This call makes A name
  // nw, which closes the ring as nw -> A -> nw.
  FixCliqueLink(old, nw);
  /* 6. the parents */
  gl_list_t parents = n->parents;
  n->parents = o->parents;
  o->parents = parents;
  /* 7. references */
  switch (old->t) {
    case REAL_ATOM_INST:
      FixRelations(old, nw);
      break;
    case BOOLEAN_ATOM_INST:
      FixLogRelations(old, nw);
      FixWhens(old, nw);
      break;
    case INTEGER_ATOM_INST:
    case SYMBOL_ATOM_INST:
      FixWhens(old, nw);
      break;
    default:
      break;
  }
  /* 8. the children's values */
  CheckChildren(old, nw);
  /* 9. the parents' slots */
  FixParentsChildSlots(old, nw);
  /* 10. the universal table */
  if (GetUniversalFlag(o->desc)) ReplaceUniversalInstance(GetUniversalTable(), old, nw);
  /* 11. the old instance destroyed */
  DestroyInstance(old, nullptr);
  return nw;
}

// The statement bits are extended before any move, so a larger node is copied with the new list in
// it, and a pending entry made here is carried over by MovePendingInstance like an earlier one.
struct Instance *RefineModel(struct Instance *i, struct TypeDescription *type,
                             struct Instance *arginst) {
  struct ModelInstance *m = As<ModelInstance>(i);
  struct TypeDescription *old_type = m->desc;
  /* 1. new statements wait on the pending list */
  unsigned long nstats =
      static_cast<unsigned long>(StatementListLength(GetStatementList(type)));
  if (m->executed != nullptr && BListLength(m->executed) < nstats) {
    struct BitList *b = ExpandFBList(m->executed, nstats);
    if (b == nullptr) {
      Tlm_Panic(2, "RefineModel", "Unable to allocate memory for the statement list.\n");
    }
    m->executed = b;
    if (!InstanceIsPending(i)) InsertPendingEntry(nullptr, i);
  }
  const struct ChildList *ocl = GetChildList(old_type);
  const struct ChildList *ncl = GetChildList(type);
  unsigned long a = ChildListLength(ocl);
  unsigned long b = ChildListLength(ncl);
  if (b > a) {
    /* 2. the children array grows: the model moves to a larger node, and
     * everything that points at it is re-pointed before the old one goes */
    size_t oldsize = sizeof(ModelInstance) + a * sizeof(struct Instance *);
    void *p = malloc(sizeof(ModelInstance) + b * sizeof(struct Instance *));
    if (p == nullptr) {
      Tlm_Panic(2, "RefineModel", "Unable to allocate memory for the new instance.\n");
    }
    // Copies the header and the first a slots; slots a to b-1 stay undefined until they are
    // cleared below. The node keeps its old type during the re-pointing calls, so its type still
    // describes just the a valid children.
    memcpy(p, m, oldsize);
    struct Instance *nw = static_cast<struct Instance *>(p);
    MovePendingInstance(i, nw);
    if (g_instance_move_hook != nullptr) {
      g_instance_move_hook(As<ModelInstance>(nw)->interface_ptr, i, nw);
    }
    FixExternalVars(i, nw);
    FixWhensForRefinement(i, nw);
    FixParentsChildSlots(i, nw);
    FixChildrensParents(i, nw);
    FixCliqueLink(i, nw);
    if (GetUniversalFlag(old_type)) ReplaceUniversalInstance(GetUniversalTable(), i, nw);
    // The copy was shallow, so the lists now belong to the new node. The old block is therefore
    // released with plain free and not with DestroyInstance, after its kind has been set to
    // ERROR_INST.
    i->t = ERROR_INST;
    free(i);
    i = nw;
    m = As<ModelInstance>(nw);
    struct Instance **ptrs = ModelChildPtrs(m);
    // The added slots must be NULL before the reorder. For old names x, z and new names x, y, z,
    // the slots go from X, Z, NULL to X, NULL, Z, and MergeArgInstChildren fills only slots that
    // are empty.
    for (unsigned long c = a; c < b; c++) ptrs[c] = nullptr;
    ReorderChildPointers(ptrs, ocl, ncl, a, b);
    // This follows the reorder because ocl belongs to the old type, whose reference is given up
    // here. It precedes MergeArgInstChildren because that call finds the model's slots by name in
    // the new type.
    ReplaceType(i, type);
    MergeArgInstChildren(i, arginst);
  } else {
    /* 3. the same number of children: only the type changes */
    ReplaceType(i, type);
  }
  return i;
}

}  // namespace

struct Instance *RefineInstance(struct Instance *i, struct TypeDescription *type,
                                struct Instance *arginst) {
  /* 1. a UNIVERSAL type that has its instance already: merge into it */
  if (GetUniversalFlag(type)) {
    struct Instance *u = LookupUniversalInstance(GetUniversalTable(), type);
    // When u is i itself there is nothing to merge, and the tests by kind below return i at once
    // because its type is already the requested one.
    if (u != nullptr && u != i) {
      struct TypeDescription *cur = InstanceTypeDesc(i);
      // If i is registered under a universal type of its own, that entry is pointed at u before
      // the merge, since i need not survive it.
      if (cur != nullptr && GetUniversalFlag(cur)) {
        ReplaceUniversalInstance(GetUniversalTable(), i, u);
      }
      struct Instance *r = MergeInstances(i, u);
      PostMergeRefineCliques(r);
      return r;
    }
  }
  /* 2. by kind */
  switch (i->t) {
    case REAL_CONSTANT_INST:
      if (InstanceTypeDesc(i) == type) return i;
      return RefineRealConstant(i, type);
    case BOOLEAN_CONSTANT_INST:
    case INTEGER_CONSTANT_INST:
    case SYMBOL_CONSTANT_INST:
      if (InstanceTypeDesc(i) == type) return i;
      return RefineOtherConstant(i, type);
    case REAL_ATOM_INST:
    case INTEGER_ATOM_INST:
    case BOOLEAN_ATOM_INST:
    case SYMBOL_ATOM_INST:
    case SET_ATOM_INST:
      if (InstanceTypeDesc(i) == type) return i;
      return RefineAtom(i, type);
    case MODEL_INST:
      if (InstanceTypeDesc(i) == type) return i;
      return RefineModel(i, type, arginst);
    case SIM_INST:
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
    case REL_INST:
    case LREL_INST:
    case WHEN_INST:
      Tlm_Panic(2, nullptr,
                "At the current time these refining an array,when or relation is "
                "undefined");
    case REAL_INST:
    case INTEGER_INST:
    case BOOLEAN_INST:
    case SYMBOL_INST:
    case SET_INST:
    case DUMMY_INST:
      Tlm_Panic(2, nullptr,
                "It is illegal to call RefineInstance on a fundamental atom.");
    default:
      Tlm_Panic(2, nullptr, "RefineInstance called on unknown instance type.\n");
  }
}

struct Instance *RefineClique(struct Instance *i, struct TypeDescription *type,
                              struct Instance *arginst) {
  struct Instance *first = RefineInstance(i, type, arginst);
  if (first == nullptr) return nullptr;
  struct Instance **link = CliqueField(first);
  // Kinds without a clique link have no ring to walk, so the one result is the whole answer.
  if (link == nullptr) return first;
  struct Instance *m = *link;
  while (m != first && m != nullptr) {
    // The call may replace m, so the next link is read from r and not from m. For a ring of first,
    // B and C, the walk refines B, then C, whose link leads back to first and ends the loop. A
    // refused merge stops it early, and members already refined stay so.
    struct Instance *r = RefineInstance(m, type, arginst);
    if (r == nullptr) break;
    m = *CliqueField(r);
  }
  return first;
}
