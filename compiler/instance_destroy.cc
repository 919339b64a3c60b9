/* Destruction of instances. A freed node has its kind word set to 0 just
 * before its memory is released; a fundamental child only gets kind 0. */
#include "compiler/instance_destroy.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/bitlist.h"
#include "compiler/cmpfunc.h"
#include "compiler/instance_array.h"
#include "compiler/instance_create.h"
#include "compiler/instance_extvars.h"
#include "compiler/instance_fields.h"
#include "compiler/instance_hooks.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_relink.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

using namespace instance_fields;

RelationDestroyHook g_relation_destroy_hook = nullptr;
LogRelDestroyHook g_logrel_destroy_hook = nullptr;

namespace {
int Disconnect(struct Instance *i, struct Instance *parent, unsigned long slot);
void DeleteNode(struct Instance *i, struct DestroyWalk &walk);
void FinishNode(struct Instance *i);
unsigned long PrepareHeldChildren(struct Instance *parent);
struct Instance *HeldChild(struct Instance *parent, unsigned long c);

/* The models, arrays and simulations being torn down, innermost last, each
 * with the next of its child slots to destroy: an explicit stack, so that
 * a tree of any depth is destroyed without C recursion. A compound is
 * freed once its last child has been destroyed (depth first, in slot
 * order, as a recursive teardown would). */
struct DestroyWalk {
  struct Frame {
    struct Instance *node;
    unsigned long next; /* the slot to destroy next, 1-based */
    unsigned long n;    /* slots to go through */
  };
  std::vector<Frame> frames;

  void Open(struct Instance *node) {
    frames.push_back({node, 1, PrepareHeldChildren(node)});
  }
  void Run();
};

/* DestroyInstance; slot, when nonzero, is the one slot of parent that
 * holds i (its caller, a parent being freed, knows it). */
void DestroyAt(struct Instance *i, struct Instance *parent, unsigned long slot,
               DestroyWalk &walk) {
  if (i == nullptr) return;
  /* 1. the interface pointer's owner is told on every call */
  if (g_instance_destroy_hook != nullptr) DeleteIPtr(i);
  /* 2. unlink */
  if (!Disconnect(i, parent, slot)) return;
  struct TypeDescription *d = DescOf(i);
  if (i->t == DUMMY_INST) {
    /* 3. the dummy lives while two or more places hold it */
    if (As<DummyInstance>(i)->ref_count >= 2) return;
    if (GetUniversalFlag(d)) RemoveUniversalInstance(GetUniversalTable(), i);
  } else {
    /* 4. out of the universal table, the pending list and the clique */
    if (d != nullptr && GetUniversalFlag(d) && i->t != SIM_INST) {
      RemoveUniversalInstance(GetUniversalTable(), i);
    }
    if (i->t == MODEL_INST || InstKindIsArray(i->t)) {
      if (reinterpret_cast<ModelInstance *>(i)->pending != nullptr) RemoveInstance(i);
    }
    RemoveFromClique(i);
  }
  /* 5. the node itself; a compound's children follow on the walk */
  DeleteNode(i, walk);
}

void DestroyWalk::Run() {
  while (!frames.empty()) {
    Frame &f = frames.back();
    if (f.next <= f.n) {
      struct Instance *parent = f.node;
      unsigned long c = f.next++;
      /* may open a frame for the child: f is not used after this */
      struct Instance *child = HeldChild(parent, c);
      if (child != nullptr) DestroyAt(child, parent, c, *this);
      continue;
    }
    struct Instance *done = f.node;
    frames.pop_back();
    FinishNode(done);
  }
}
}  // namespace

namespace {

/* The clique members' predecessors learned by the ring walks of one
 * destruction (the outermost DestroyInstance), so that a clique destroyed
 * member by member costs one walk of its ring, not one per member. Each
 * removal keeps the entries true; members are freed only after their
 * removal, and nothing else links rings while a tree is destroyed. */
unsigned int g_destroy_depth = 0;
unsigned int g_long_ring_walks = 0;
std::unordered_map<struct Instance *, struct Instance *> g_ring_before;

constexpr unsigned long kLongRingWalk = 16;

}  // namespace

void DestroyInstance(struct Instance *i, struct Instance *parent) {
  g_destroy_depth++;
  DestroyWalk walk;
  DestroyAt(i, parent, 0, walk);
  walk.Run();
  if (--g_destroy_depth == 0) {
    /* released, not cleared: clearing would still sweep every bucket of
     * the last large clique at each small destruction */
    if (!g_ring_before.empty() || g_ring_before.bucket_count() > 64)
      std::unordered_map<struct Instance *, struct Instance *>().swap(g_ring_before);
    g_long_ring_walks = 0;
  }
}

void DeleteIPtr(struct Instance *i) {
  switch (i->t) {
    case SIM_INST:
    case MODEL_INST:
    case REAL_ATOM_INST:
    case INTEGER_ATOM_INST:
    case BOOLEAN_ATOM_INST:
    case SYMBOL_ATOM_INST:
    case SET_ATOM_INST:
    case BOOLEAN_CONSTANT_INST:
    case INTEGER_CONSTANT_INST:
    case SYMBOL_CONSTANT_INST:
    case REL_INST:
    case LREL_INST:
    case WHEN_INST:
    case DUMMY_INST: {
      InterfacePtr *p = InterfaceField(i);
      assert(g_instance_destroy_hook != nullptr);
      g_instance_destroy_hook(i, *p);
      *p = nullptr;
      return;
    }
    case REAL_INST:
    case INTEGER_INST:
    case BOOLEAN_INST:
    case SYMBOL_INST:
    case SET_INST:
    case REAL_CONSTANT_INST:
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
      return;
    default:
      Tlm_Panic(2, nullptr, "Unknown instance type passed to DeleteIPtr.\n");
  }
}

namespace {
/* Clears every child slot of parent that holds i. */
void ClearSlots(struct Instance *parent, struct Instance *i) {
  unsigned long pos;
  while ((pos = ChildIndex(parent, i)) != 0) StoreChildPtr(parent, pos, nullptr);
}

/* DisconnectInstance; a nonzero slot is the only slot of parent holding i,
 * cleared directly instead of searched for. */
int Disconnect(struct Instance *i, struct Instance *parent, unsigned long slot) {
  if (parent != nullptr) {
    unsigned long pos = SearchForParent(i, parent);
    if (pos != 0 || i->t == DUMMY_INST) DeleteParent(i, pos);
    if (slot != 0) {
      assert(InstanceChild(parent, slot) == i);
      StoreChildPtr(parent, slot, nullptr);
    } else {
      ClearSlots(parent, i);
    }
    return NumberParents(i) == 0;
  }
  if (i->t == DUMMY_INST) {
    Tlm_FPrintf(g_error_stream,
                "The global dummy instance cannot be destroyed w/out parental consent\n");
    Tlm_FPrintf(g_error_stream, "You should not be seeing this message.\n");
    return 0;
  }
  unsigned long n = NumberParents(i);
  for (unsigned long p = 1; p <= n; p++) ClearSlots(InstanceParent(i, p), i);
  return 1;
}

/* The child in slot c of a model or array, or NULL (also for an array
 * record that is missing). */
struct Instance *HeldChild(struct Instance *parent, unsigned long c) {
  if (InstKindIsArray(parent->t)) {
    auto *rec =
        static_cast<ArrayChild *>(gl_fetch(As<ArrayInstance>(parent)->children, c));
    return rec == nullptr ? nullptr : rec->inst;
  }
  return InstanceChild(parent, c);
}

/* Readies the children of a model, array or simulation that is being freed
 * for destruction in slot order, and returns the number of its slots. A
 * child held in several of its slots (merged parts) is destroyed once, at
 * its first slot, as the slot-by-slot search would do: its other slots are
 * emptied here. Each slot is then cleared directly, so a wide array is
 * destroyed in n log n, not in n searches of all its children. */
unsigned long PrepareHeldChildren(struct Instance *parent) {
  unsigned long n = NumberChildren(parent);
  if (n < 2) return n;
  std::vector<std::pair<struct Instance *, unsigned long>> held;
  held.reserve(n);
  for (unsigned long c = 1; c <= n; c++) {
    struct Instance *child = HeldChild(parent, c);
    if (child != nullptr) held.emplace_back(child, c);
  }
  std::sort(held.begin(), held.end());
  for (size_t k = 1; k < held.size(); k++) {
    if (held[k].first == held[k - 1].first)
      StoreChildPtr(parent, held[k].second, nullptr);
  }
  return n;
}
}  // namespace

int DisconnectInstance(struct Instance *i, struct Instance *parent) {
  return Disconnect(i, parent, 0);
}

void RemoveFromClique(struct Instance *i) {
  struct Instance **link = CliqueField(i);
  if (link == nullptr || *link == i) return;
  bool learning = g_destroy_depth > 0;
  struct Instance *before = nullptr;
  if (learning) {
    auto known = g_ring_before.find(i);
    if (known != g_ring_before.end() && *CliqueField(known->second) == i)
      before = known->second;
  }
  if (before == nullptr) {
    /* the walk learns the ring once a second long one shows that a large
     * clique is going member by member */
    bool learn = learning && g_long_ring_walks > 0;
    unsigned long steps = 0;
    struct Instance *prev = i;
    struct Instance *m = *link;
    for (;;) {
      struct Instance **ml = CliqueField(m);
      if (ml == nullptr) {
        Tlm_Panic(2, "RemoveFromClique",
                  "Invalid instance in clique found in RemoveFromClique.\n");
      }
      if (learn) g_ring_before[m] = prev;
      if (*ml == i) break;
      prev = m;
      m = *ml;
      steps++;
    }
    if (learning && steps >= kLongRingWalk) g_long_ring_walks++;
    before = m;
  }
  struct Instance *after = *link;
  *CliqueField(before) = after;
  if (learning && !g_ring_before.empty()) {
    g_ring_before.erase(i);
    if (after != before) g_ring_before[after] = before;
  }
  *link = i;
}

namespace {

void Free(struct Instance *i) {
  i->t = ERROR_INST;
  free(i);
}

void ReleaseType(struct Instance *i) { DeleteTypeDesc(DescOf(i)); }

void DestroyParents(struct Instance *i) {
  gl_list_t *p = ParentListField(i);
  gl_destroy(*p);
  *p = nullptr;
}

/* Each WHEN of the list forgets i, then the list goes. */
void DetachWhens(struct Instance *i) {
  gl_list_t *l = WhensField(i);
  gl_list_t list = *l;
  *l = nullptr;
  for (unsigned long n = 1; n <= gl_length(list); n++) {
    ChangeWhenPointers(static_cast<Instance *>(gl_fetch(list, n)), i, nullptr);
  }
  gl_destroy(list);
}

void DetachRelations(struct Instance *i) {
  struct RealAtomInstance *a = As<RealAtomInstance>(i);
  gl_list_t list = a->relations;
  a->relations = nullptr;
  for (unsigned long n = 1; n <= gl_length(list); n++) {
    ChangeRelationPointers(static_cast<Instance *>(gl_fetch(list, n)), i, nullptr);
  }
  gl_destroy(list);
}

void DetachLogRels(struct Instance *i) {
  gl_list_t *l = LogRelsField(i);
  gl_list_t list = *l;
  *l = nullptr;
  for (unsigned long n = 1; n <= gl_length(list); n++) {
    ChangeLogRelPointers(static_cast<Instance *>(gl_fetch(list, n)), i, nullptr);
  }
  gl_destroy(list);
}

/* Destroys the value of every set child. */
void ClearSetChildren(struct Instance *i) {
  unsigned long n;
  struct Instance **slots = ChildSlots(i, &n);
  for (unsigned long c = 0; c < n; c++) {
    if (slots[c] != nullptr && slots[c]->t == SET_INST) {
      struct SetInstance *s = As<SetInstance>(slots[c]);
      DestroySet(s->list);
      s->list = nullptr;
    }
  }
}

void ClearClique(struct Instance *i) { *CliqueField(i) = nullptr; }

}  // namespace

void DeleteInstance(struct Instance *i) {
  DestroyWalk walk;
  DeleteNode(i, walk);
  walk.Run();
}

namespace {

/* DeleteInstance of one node. A simulation, model or array is opened on
 * the walk instead of destroying its children here; FinishNode frees it
 * after them. */
void DeleteNode(struct Instance *i, DestroyWalk &walk) {
  switch (i->t) {
    case REAL_INST:
    case INTEGER_INST:
    case BOOLEAN_INST:
    case SYMBOL_INST:
      i->t = ERROR_INST;
      return;
    case SET_INST:
      DestroySet(As<SetInstance>(i)->list);
      As<SetInstance>(i)->list = nullptr;
      i->t = ERROR_INST;
      return;
    case REAL_CONSTANT_INST:
      DestroyParents(i);
      ReleaseType(i);
      ClearClique(i);
      Free(i);
      return;
    case BOOLEAN_CONSTANT_INST:
    case INTEGER_CONSTANT_INST:
    case SYMBOL_CONSTANT_INST:
      DestroyParents(i);
      ReleaseType(i);
      ClearClique(i);
      if (i->t == SYMBOL_CONSTANT_INST) As<SymbolConstantInstance>(i)->value = nullptr;
      DetachWhens(i);
      Free(i);
      return;
    case REAL_ATOM_INST:
      ClearSetChildren(i);
      DestroyParents(i);
      ReleaseType(i);
      ClearClique(i);
      DetachRelations(i);
      Free(i);
      return;
    case INTEGER_ATOM_INST:
      ClearSetChildren(i);
      DestroyParents(i);
      ReleaseType(i);
      ClearClique(i);
      DetachWhens(i);
      Free(i);
      return;
    case BOOLEAN_ATOM_INST:
      ClearSetChildren(i);
      DestroyParents(i);
      ReleaseType(i);
      ClearClique(i);
      DetachLogRels(i);
      DetachWhens(i);
      Free(i);
      return;
    case SYMBOL_ATOM_INST:
      ClearSetChildren(i);
      DestroyParents(i);
      ReleaseType(i);
      ClearClique(i);
      DetachWhens(i);
      As<SymbolAtomInstance>(i)->value = nullptr;
      Free(i);
      return;
    case SET_ATOM_INST:
      ClearSetChildren(i);
      DestroyParents(i);
      ReleaseType(i);
      ClearClique(i);
      DestroySet(As<SetAtomInstance>(i)->list);
      Free(i);
      return;
    case SIM_INST:
    case MODEL_INST:
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
      if (i->t == MODEL_INST) {
        struct ModelInstance *m = As<ModelInstance>(i);
        DestroyParents(i);
        ClearClique(i);
        DetachWhens(i);
        DestroyBList(m->executed);
        m->executed = nullptr;
      } else if (i->t != SIM_INST) {
        ReleaseType(i);
        DestroyParents(i);
        ArraySlotsChanged(i);
      }
      walk.Open(i);
      return;
    case REL_INST: {
      struct RelationInstance *r = As<RelationInstance>(i);
      ClearSetChildren(i);
      ReleaseType(i);
      r->parent[0] = r->parent[1] = nullptr;
      DetachLogRels(i);
      DetachWhens(i);
      if (r->ptr != nullptr) {
        assert(g_relation_destroy_hook != nullptr);
        if (g_relation_destroy_hook != nullptr) g_relation_destroy_hook(r->ptr, i);
        r->ptr = nullptr;
      }
      Free(i);
      return;
    }
    case LREL_INST: {
      struct LogRelInstance *l = As<LogRelInstance>(i);
      ClearSetChildren(i);
      ReleaseType(i);
      l->parent[0] = l->parent[1] = nullptr;
      DetachLogRels(i);
      DetachWhens(i);
      if (l->ptr != nullptr) {
        assert(g_logrel_destroy_hook != nullptr);
        if (g_logrel_destroy_hook != nullptr) g_logrel_destroy_hook(l->ptr, i);
        l->ptr = nullptr;
      }
      Free(i);
      return;
    }
    case WHEN_INST: {
      struct WhenInstance *w = As<WhenInstance>(i);
      ReleaseType(i);
      w->parent[0] = w->parent[1] = nullptr;
      DetachWhens(i);
      if (w->bvar != nullptr) DetachWhenVariables(w->bvar, i);
      w->bvar = nullptr;
      if (w->cases != nullptr) DestroyWhenCaseList(w->cases, i);
      w->cases = nullptr;
      Free(i);
      return;
    }
    case DUMMY_INST:
      ReleaseType(i);
      Free(i);
      return;
    default:
      Tlm_Panic(2, "DeleteInstance",
                "Unknown type of instance passed to DeleteInstance.\n");
  }
}

/* The rest of DeleteInstance of a simulation, model or array, once its
 * children are destroyed. */
void FinishNode(struct Instance *i) {
  switch (i->t) {
    case SIM_INST: {
      struct SimInstance *s = As<SimInstance>(i);
      s->name = nullptr;
      DestroyExtVarTable(s->extvars);
      s->extvars = nullptr;
      ReleaseType(i);
      break;
    }
    case MODEL_INST:
      ReleaseType(i);
      break;
    default: {
      struct ArrayInstance *a = As<ArrayInstance>(i);
      gl_list_t kids = a->children;
      for (unsigned long c = 1; c <= gl_length(kids); c++) {
        struct ArrayChild *rec = static_cast<ArrayChild *>(gl_fetch(kids, c));
        if (rec != nullptr) DestroyArrayChild(rec);
      }
      gl_destroy(kids);
      a->children = nullptr;
      break;
    }
  }
  Free(i);
}

}  // namespace
