/* Instance constructors, the universal table and the simulation list. */
#include "compiler/instance_create.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "compiler/bitlist.h"
#include "compiler/childlist.h"
#include "compiler/instance_copy.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_fields.h"
#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/prototype.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

using namespace instance_fields;

// Builds instance nodes from type descriptions and keeps the registries they are filed in. The
// constructors of atoms, constants, relations, logical relations and WHENs first try
// FromPrototype; failing that, they take a zeroed record from NewNode, fill in what must not be
// zero, lay out any fundamental children behind the record and file the result, so that later
// calls for the type can be served by a copy. Universal atoms, constants and models go into the
// installed universal table instead, so that table must be set before they are made. NewNode also
// feeds the node count, which callers compare with the budget before making more.
gl_list_t g_simulation_list = nullptr;

namespace {

/* The node budget: the cap (0 none) and the count since the last reset. */
unsigned long g_node_budget = 0;
// Runs on even when no budget is set; only the two budget queries compare it with the cap.
unsigned long g_node_count = 0;

/* A zeroed node of size bytes with its kind, or the end of the program. */
template <typename T>
T *NewNode(size_t size, enum InstanceKind kind, const char *who) {
  // Zeroed memory is part of the contract: the constructors leave out each field whose start is 0
  // or NULL, such as empty child slots, unassigned flags and parent pairs. The size may exceed
  // sizeof(T), since child pointers and child records follow the record in the same block.
  void *p = calloc(1, size);
  if (p == nullptr)
    Tlm_Panic(2, who, "Unable to allocate memory for the new instance.\n");
  T *n = static_cast<T *>(p);
  n->t = kind;
  // Counting refuses nothing: a constructor still delivers its node after the budget is spent, so
  // the check has to come before the call.
  CountInstanceNodes(1);
  return n;
}

/* The prototype copy of the type, or NULL when it has none. */
struct Instance *FromPrototype(struct TypeDescription *type) {
  // Prototypes are found by type name, whereas the universal table matches the description's
  // address.
  struct Instance *proto = LookupPrototype(GetName(type));
  return proto != nullptr ? CopyInstance(proto) : nullptr;
}

/* Step 4 of every atom and constant constructor: a universal type's
 * instance is registered; otherwise a copy becomes the type's prototype. */
void FileFirstInstance(struct TypeDescription *type, struct Instance *i) {
  // The table is not searched first, so whoever wants the one instance of a universal type must
  // look it up before calling a constructor; a second call that finds no prototype would register
  // a second pair.
  if (GetUniversalFlag(type)) {
    AddUniversalInstance(GetUniversalTable(), type, i);
  } else {
    // A copy is filed because the node itself goes to the caller, who may change or destroy it,
    // while the prototype must keep the state of a new node. The copy counts as a node too, so the
    // first instance of a type costs two against the budget.
    AddPrototype(CopyInstance(i));
  }
}

/* The fundamental children of an atom, relation or logical relation whose
 * record has recsize bytes. */
void LayOutChildren(struct Instance *node, size_t recsize, struct TypeDescription *type) {
  // The block holds the record, then n child pointers, then the n child records. The caller must
  // have allocated GetByteSize(type) bytes, which has to cover all three parts.
  unsigned long n = ChildListLength(GetChildList(type));
  MakeAtomChildren(n, node, ChildRecordsAfter(node, recsize, n),
                   ChildPtrsAfter(node, recsize), GetChildDesc(type));
}

}  // namespace

/* ---- Fundamental children ---- */

void MakeAtomChildren(unsigned long n, struct Instance *owner, char *records,
                      struct Instance **ptrs, const struct ChildDesc *descs) {
  // Child records differ in size by kind and are packed in description order, so a record's place
  // depends on the kinds before it. Each case must therefore advance by exactly the size of the
  // record it wrote.
  char *at = records;
  for (unsigned long c = 0; c < n; c++) {
    const struct ChildDesc *d = &descs[c];
    struct Instance *child = reinterpret_cast<struct Instance *>(at);
    ptrs[c] = child;
    // The child keeps its distance from the owner rather than a pointer, so the value stays true
    // when the whole node is copied byte for byte to another address.
    int offset = static_cast<int>(at - reinterpret_cast<char *>(owner));
    switch (ChildDescType(d)) {
      case real_child: {
        struct RealInstance *r = As<RealInstance>(child);
        *r =
            RealInstance{REAL_INST, 0, offset, WildDimension(), 0.0, -1, INSTANCE_FILLER};
        // Without a default the child keeps the wild dimension and depth -1 from the initialiser;
        // the description's dimensions are taken over only together with a value.
        if (ValueAssigned(d)) {
          SetRealAtomValue(child, RealDefaultValue(d), -1);
          SetRealAtomDims(child, RealDimensions(d));
        }
        at += sizeof(struct RealInstance);
        break;
      }
      case integer_child: {
        /* Integers start at depth 0, reals and booleans at -1. */
        *As<IntegerInstance>(child) =
            IntegerInstance{INTEGER_INST, 0, offset, 0, 0, INSTANCE_FILLER};
        if (ValueAssigned(d)) SetIntegerAtomValue(child, IntegerDefault(d), -1);
        at += sizeof(struct IntegerInstance);
        break;
      }
      case boolean_child: {
        *As<BooleanInstance>(child) =
            BooleanInstance{BOOLEAN_INST, 0, offset, 0, -1, INSTANCE_FILLER};
        if (ValueAssigned(d)) SetBooleanAtomValue(child, BooleanDefault(d), -1);
        at += sizeof(struct BooleanInstance);
        break;
      }
      case set_child: {
        *As<SetInstance>(child) =
            SetInstance{SET_INST, SetIsIntegerSet(d) != 0, offset, nullptr};
        // A description can be marked as assigned and still carry a NULL set, so both are tested.
        // The child gets its own copy because destroying the instance destroys this list; a shared
        // one would take the type's default with it.
        if (ValueAssigned(d) && SetDefault(d) != nullptr) {
          As<SetInstance>(child)->list = CopySet(SetDefault(d));
        }
        at += sizeof(struct SetInstance);
        break;
      }
      case symbol_child: {
        *As<SymbolInstance>(child) = SymbolInstance{SYMBOL_INST, 0, offset, nullptr};
        if (ValueAssigned(d)) SetSymbolAtomValue(child, SymbolDefault(d));
        at += sizeof(struct SymbolInstance);
        break;
      }
      default:
        // An unknown kind has no record size, so the place of the next child could not be worked
        // out either.
        Tlm_Panic(2, "MakeAtomChildren", "MakeAtomChildren called with bad_child\n");
    }
  }
}

/* ---- Node budget ---- */

void SetInstanceNodeBudget(unsigned long nodes) { g_node_budget = nodes; }

unsigned long GetInstanceNodeBudget(void) { return g_node_budget; }

void ResetInstanceNodeCount(void) { g_node_count = 0; }

unsigned long InstanceNodeCount(void) { return g_node_count; }

void CountInstanceNodes(unsigned long n) {
  // The sum saturates instead of wrapping. With the count at ULONG_MAX - 3, adding 5 gives
  // ULONG_MAX; a wrapped sum would be 1 and a spent budget would look almost untouched.
  g_node_count = n > ULONG_MAX - g_node_count ? ULONG_MAX : g_node_count + n;
}

int InstanceNodeBudgetSpent(void) {
  // Reaching the cap exactly is already spent: with a budget of 100, a count of 99 gives 0 and a
  // count of 100 gives 1.
  return g_node_budget != 0 && g_node_count >= g_node_budget;
}

int InstanceNodeBudgetAllows(unsigned long n) {
  // The room left is compared with n, since count plus n could overflow; the test before it keeps
  // the subtraction from going below zero. With a budget of 100 and a count of 90, 10 more nodes
  // fit and 11 do not.
  if (g_node_budget == 0 ||
      (g_node_count <= g_node_budget && n <= g_node_budget - g_node_count)) {
    return 1;
  }
  // A refusal raises the count to the cap, in that example from 90 to 100, so a later request for
  // even one node fails as well. The count is then no longer the number of nodes made. A count
  // already past the cap is left alone.
  if (g_node_count < g_node_budget) g_node_count = g_node_budget;
  return 0;
}

/* ---- Constructors ---- */

struct Instance *CreateModelInstance(struct TypeDescription *type) {
  // Nothing below files a new model as a prototype, unlike the atoms: its child slots are still
  // empty here, so a copy taken now would be a model without parts.
  if (struct Instance *copy = FromPrototype(type)) return copy;
  unsigned long n = ChildListLength(GetChildList(type));
  // One pointer slot per child of the type follows the record. The children are separate nodes,
  // linked in later, so no child records are laid out.
  struct ModelInstance *m =
      NewNode<ModelInstance>(sizeof(ModelInstance) + n * sizeof(struct Instance *),
                             MODEL_INST, "CreateModelInstance");
  m->parents = NewList(2, "CreateModelInstance");
  m->desc = CopyTypeDesc(type);
  // Cliques are rings linked through this field, and a node pointing at itself is a ring of one.
  // RemoveFromClique relies on that to see that there is nothing to unlink; a NULL here would
  // break its walk.
  m->alike_ptr = reinterpret_cast<Instance *>(m);
  // The bit list is sized by the type's statements and belongs to the node, which frees it on
  // destruction.
  m->executed = CreateFBList(
      static_cast<unsigned long>(StatementListLength(GetStatementList(type))));
  if (m->executed == nullptr) {
    Tlm_Panic(2, "CreateModelInstance",
              "Unable to allocate memory for the new instance.\n");
  }
  struct Instance *i = reinterpret_cast<Instance *>(m);
  if (GetUniversalFlag(type)) AddUniversalInstance(GetUniversalTable(), type, i);
  return i;
}

struct Instance *CreateDummyInstance(struct TypeDescription *type) {
  struct DummyInstance *d =
      NewNode<DummyInstance>(sizeof(DummyInstance), DUMMY_INST, "CreateDummyInstance");
  d->desc = CopyTypeDesc(type);
  // The dummy is shared by many parents and counts its holders instead of listing them; DestroyAt
  // frees it only when the count is below 2.
  d->ref_count = 1;
  struct Instance *i = reinterpret_cast<Instance *>(d);
  AddUniversalInstance(GetUniversalTable(), type, i);
  return i;
}

struct Instance *CreateSimulationInstance(struct TypeDescription *type, Symbol name) {
  struct SimInstance *s =
      NewNode<SimInstance>(sizeof(SimInstance), SIM_INST, "CreateSimulationInstance");
  s->desc = CopyTypeDesc(type);
  // The name is borrowed: destruction only clears the pointer.
  s->name = name;
  return reinterpret_cast<Instance *>(s);
}

struct Instance *CreateRealInstance(struct TypeDescription *type) {
  if (struct Instance *copy = FromPrototype(type)) return copy;
  const char *who = "CreateRealInstance";
  struct Instance *i;
  // The base type picks the record: a constant has a fixed size and no children, an atom has
  // GetByteSize(type) bytes with its children behind the record.
  if (GetBaseType(type) == real_constant_type) {
    auto *c = NewNode<RealConstantInstance>(sizeof(RealConstantInstance),
                                            REAL_CONSTANT_INST, who);
    c->parents = NewList(2, who);
    c->alike_ptr = reinterpret_cast<Instance *>(c);
    c->desc = CopyTypeDesc(type);
    // Dimensions are set whether or not there is a default value.
    c->dimen = GetConstDimens(type, "instance_create", __LINE__);
    if (ConstantDefaulted(type)) {
      c->value = GetConstantDefReal(type);
      c->vflag = CONST_ASSIGNED;
    }
    i = reinterpret_cast<Instance *>(c);
  } else {
    auto *a = NewNode<RealAtomInstance>(GetByteSize(type), REAL_ATOM_INST, who);
    a->parents = NewList(2, who);
    a->alike_ptr = reinterpret_cast<Instance *>(a);
    a->desc = CopyTypeDesc(type);
    a->dimen = GetRealDimens(type, "instance_create", __LINE__);
    if (AtomDefaulted(type)) {
      a->value = GetRealDefault(type, "instance_create", __LINE__);
      a->assigned = 1;
    }
    a->depth = -1;
    i = reinterpret_cast<Instance *>(a);
    LayOutChildren(i, sizeof(RealAtomInstance), type);
  }
  // Filing comes last because the prototype is a snapshot: a field set after this line would be
  // missing from every later copy.
  FileFirstInstance(type, i);
  return i;
}

struct Instance *CreateIntegerInstance(struct TypeDescription *type) {
  if (struct Instance *copy = FromPrototype(type)) return copy;
  const char *who = "CreateIntegerInstance";
  struct Instance *i;
  if (GetBaseType(type) == integer_constant_type) {
    auto *c = NewNode<IntegerConstantInstance>(sizeof(IntegerConstantInstance),
                                               INTEGER_CONSTANT_INST, who);
    // The first argument is only a starting capacity; the parent list can grow past it.
    c->parents = NewList(20, who);
    c->alike_ptr = reinterpret_cast<Instance *>(c);
    c->desc = CopyTypeDesc(type);
    if (ConstantDefaulted(type)) {
      c->value = static_cast<int>(GetConstantDefInteger(type));
      c->vflag = CONST_ASSIGNED;
    }
    i = reinterpret_cast<Instance *>(c);
  } else {
    auto *a = NewNode<IntegerAtomInstance>(GetByteSize(type), INTEGER_ATOM_INST, who);
    a->parents = NewList(2, who);
    a->alike_ptr = reinterpret_cast<Instance *>(a);
    a->desc = CopyTypeDesc(type);
    if (AtomDefaulted(type)) {
      a->value = static_cast<int>(GetIntDefault(type));
      a->assigned = 1;
    }
    a->depth = -1;
    i = reinterpret_cast<Instance *>(a);
    LayOutChildren(i, sizeof(IntegerAtomInstance), type);
  }
  FileFirstInstance(type, i);
  return i;
}

struct Instance *CreateBooleanInstance(struct TypeDescription *type) {
  if (struct Instance *copy = FromPrototype(type)) return copy;
  const char *who = "CreateBooleanInstance";
  struct Instance *i;
  if (GetBaseType(type) == boolean_constant_type) {
    auto *c = NewNode<BooleanConstantInstance>(sizeof(BooleanConstantInstance),
                                               BOOLEAN_CONSTANT_INST, who);
    c->parents = NewList(20, who);
    c->alike_ptr = reinterpret_cast<Instance *>(c);
    c->desc = CopyTypeDesc(type);
    if (ConstantDefaulted(type)) {
      // A boolean constant keeps both facts in one word: no default leaves 0, a false default
      // gives CONST_ASSIGNED alone, and a true one adds CONST_BOOL_VALUE.
      c->vflag = CONST_ASSIGNED | (GetConstantDefBoolean(type) ? CONST_BOOL_VALUE : 0u);
    }
    i = reinterpret_cast<Instance *>(c);
  } else {
    auto *a = NewNode<BooleanAtomInstance>(GetByteSize(type), BOOLEAN_ATOM_INST, who);
    a->parents = NewList(2, who);
    a->alike_ptr = reinterpret_cast<Instance *>(a);
    a->desc = CopyTypeDesc(type);
    if (AtomDefaulted(type)) {
      a->value = GetBoolDefault(type, "instance_create", __LINE__) != 0;
      a->assigned = 1;
    }
    a->depth = -1;
    a->padding = INSTANCE_FILLER;
    i = reinterpret_cast<Instance *>(a);
    LayOutChildren(i, sizeof(BooleanAtomInstance), type);
  }
  FileFirstInstance(type, i);
  return i;
}

struct Instance *CreateSymbolInstance(struct TypeDescription *type) {
  if (struct Instance *copy = FromPrototype(type)) return copy;
  const char *who = "CreateSymbolInstance";
  struct Instance *i;
  if (GetBaseType(type) == symbol_constant_type) {
    auto *c = NewNode<SymbolConstantInstance>(sizeof(SymbolConstantInstance),
                                              SYMBOL_CONSTANT_INST, who);
    c->parents = NewList(20, who);
    c->alike_ptr = reinterpret_cast<Instance *>(c);
    c->desc = CopyTypeDesc(type);
    if (ConstantDefaulted(type)) {
      c->value = GetConstantDefSymbol(type);
      c->vflag = CONST_ASSIGNED;
    }
    i = reinterpret_cast<Instance *>(c);
  } else {
    auto *a = NewNode<SymbolAtomInstance>(GetByteSize(type), SYMBOL_ATOM_INST, who);
    a->parents = NewList(2, who);
    a->alike_ptr = reinterpret_cast<Instance *>(a);
    a->desc = CopyTypeDesc(type);
    // No assigned mark goes with the value here, unlike the real, integer and boolean atoms.
    if (AtomDefaulted(type)) a->value = GetSymDefault(type);
    i = reinterpret_cast<Instance *>(a);
    LayOutChildren(i, sizeof(SymbolAtomInstance), type);
  }
  FileFirstInstance(type, i);
  return i;
}

struct Instance *CreateSetInstance(struct TypeDescription *type, int intset) {
  if (GetBaseType(type) != set_type) {
    Tlm_FPrintf(g_error_stream, "set_constants not yet instantiable\n");
    return nullptr;
  }
  if (struct Instance *copy = FromPrototype(type)) {
    // The prototype carries the flag of the first instance of the type, so each copy has it set
    // again. If the first set was made with intset 1 and this call passes 0, the copy arrives with
    // 1 and leaves with 0.
    As<SetAtomInstance>(copy)->int_set = intset != 0;
    return copy;
  }
  const char *who = "CreateSetInstance";
  auto *a = NewNode<SetAtomInstance>(GetByteSize(type), SET_ATOM_INST, who);
  a->parents = NewList(2, who);
  a->alike_ptr = reinterpret_cast<Instance *>(a);
  a->desc = CopyTypeDesc(type);
  a->int_set = intset != 0;
  struct Instance *i = reinterpret_cast<Instance *>(a);
  LayOutChildren(i, sizeof(SetAtomInstance), type);
  FileFirstInstance(type, i);
  return i;
}

struct Instance *CreateRelationInstance(struct TypeDescription *type, int form) {
  if (struct Instance *copy = FromPrototype(type)) {
    // As with sets, the copy arrives with the form of the type's first relation and must be given
    // its own.
    As<RelationInstance>(copy)->form = form;
    return copy;
  }
  // No parent list is made: relations, logical relations and WHENs hold at most two parents in a
  // pair inside the record, which starts out NULL.
  auto *r =
      NewNode<RelationInstance>(GetByteSize(type), REL_INST, "CreateRelationInstance");
  r->desc = CopyTypeDesc(type);
  r->form = form;
  struct Instance *i = reinterpret_cast<Instance *>(r);
  LayOutChildren(i, sizeof(RelationInstance), type);
  // Filed directly, without the universal test that atoms go through.
  AddPrototype(CopyInstance(i));
  return i;
}

struct Instance *CreateLogRelInstance(struct TypeDescription *type) {
  if (struct Instance *copy = FromPrototype(type)) return copy;
  auto *r = NewNode<LogRelInstance>(GetByteSize(type), LREL_INST, "CreateLogRelInstance");
  r->desc = CopyTypeDesc(type);
  r->padding = INSTANCE_FILLER;
  struct Instance *i = reinterpret_cast<Instance *>(r);
  LayOutChildren(i, sizeof(LogRelInstance), type);
  AddPrototype(CopyInstance(i));
  return i;
}

struct Instance *CreateWhenInstance(struct TypeDescription *type) {
  if (struct Instance *copy = FromPrototype(type)) return copy;
  // A WHEN has no fundamental children, so the plain record size is enough.
  auto *w = NewNode<WhenInstance>(sizeof(WhenInstance), WHEN_INST, "CreateWhenInstance");
  w->desc = CopyTypeDesc(type);
  struct Instance *i = reinterpret_cast<Instance *>(w);
  AddPrototype(CopyInstance(i));
  return i;
}

struct Instance *CreateArrayInstance(struct TypeDescription *type, int level) {
  gl_list_t indices = GetArrayIndexList(type);
  if (gl_length(indices) == 0) {
    Tlm_Panic(2, "CreateArrayInstance", "An array without any indicies!\n");
  }
  // The level must lie between 1 and the number of subscripts; it is not checked here.
  const struct IndexType *ind = static_cast<const IndexType *>(
      gl_fetch(indices, static_cast<unsigned long>(level)));
  auto *a = NewNode<ArrayInstance>(sizeof(ArrayInstance),
                                   GetIndexType(ind) ? ARRAY_INT_INST : ARRAY_ENUM_INST,
                                   "CreateArrayInstance");
  a->desc = type; /* takes over the caller's reference */
  a->parents = NewList(2, "CreateArrayInstance");
  // The node stores the position counted from 0. For an array with two subscripts, level 1 reads
  // the first index and stores 0, and level 2 reads the second and stores 1.
  a->level = level - 1;
  return reinterpret_cast<Instance *>(a);
}

/* ---- Universal table ---- */

struct UniversalTable {
  gl_list_t pairs; /* UniversalPair records in creation order; owned */
};

namespace {
struct UniversalPair {
  struct TypeDescription *type; /* no reference held */
  struct Instance *inst;        /* not owned */
};
// While this is NULL, registering does nothing and reports nothing, so instances made before a
// table is installed are not found in it later.
struct UniversalTable *g_universal_table = nullptr;

// Positions run from 1 to the list length, as in the list library.
UniversalPair *PairAt(struct UniversalTable *t, unsigned long n) {
  return static_cast<UniversalPair *>(gl_fetch(t->pairs, n));
}
}  // namespace

struct UniversalTable *CreateUniversalTable(void) {
  UniversalTable *t = new UniversalTable;
  t->pairs = NewList(15, "CreateUniversalTable");
  return t;
}

void DestroyUniversalTable(struct UniversalTable *t) {
  if (t == nullptr) return;
  // The pairs come from new, so they are deleted one by one here and the list is left to free only
  // itself. A table that is still installed must be uninstalled by the caller, since the
  // process-wide pointer is not touched.
  for (unsigned long n = 1; n <= gl_length(t->pairs); n++) delete PairAt(t, n);
  gl_destroy(t->pairs);
  delete t;
}

void SetUniversalTable(struct UniversalTable *t) { g_universal_table = t; }
struct UniversalTable *GetUniversalTable(void) {
  return g_universal_table;
}

struct Instance *LookupUniversalInstance(struct UniversalTable *t,
                                         struct TypeDescription *type) {
  if (t == nullptr) return nullptr;
  // Going backwards lets the latest registration win when a type has several pairs. An empty list
  // starts n at 0, so the loop body is skipped.
  for (unsigned long n = gl_length(t->pairs); n >= 1; n--) {
    if (PairAt(t, n)->type == type) return PairAt(t, n)->inst;
  }
  return nullptr;
}

void AddUniversalInstance(struct UniversalTable *t, struct TypeDescription *type,
                          struct Instance *i) {
  if (t == nullptr) return;
  // Duplicates are not refused; an older pair of the same type stays hidden behind the new one and
  // is found again once that is removed.
  gl_append(t->pairs, new UniversalPair{type, i});
}

void RemoveUniversalInstance(struct UniversalTable *t, struct Instance *i) {
  if (t == nullptr) return;
  for (unsigned long n = gl_length(t->pairs); n >= 1; n--) {
    if (PairAt(t, n)->inst == i) {
      // The pair is deleted while its position still leads to it; the 0 in the next call tells the
      // list not to free the element itself. Returning at once matters too, as the later positions
      // have moved down by one.
      delete PairAt(t, n);
      gl_delete(t->pairs, n, 0);
      return;
    }
  }
}

void ReplaceUniversalInstance(struct UniversalTable *t, struct Instance *old,
                              struct Instance *new_inst) {
  if (t == nullptr) return;
  for (unsigned long n = 1; n <= gl_length(t->pairs); n++) {
    // The search goes on after a match, since several pairs may hold the same instance. The type
    // of each pair stays as it was.
    if (PairAt(t, n)->inst == old) PairAt(t, n)->inst = new_inst;
  }
}

unsigned long NumberUniversalInstances(struct UniversalTable *t) {
  return t == nullptr ? 0 : gl_length(t->pairs);
}
struct TypeDescription *GetUniversalType(struct UniversalTable *t, unsigned long n) {
  // The position must be between 1 and NumberUniversalInstances. A removal shifts the pairs behind
  // it, so a position must not be kept across one.
  return t == nullptr ? nullptr : PairAt(t, n)->type;
}
struct Instance *GetUniversalInstance(struct UniversalTable *t, unsigned long n) {
  return t == nullptr ? nullptr : PairAt(t, n)->inst;
}

/* ---- Simulations ---- */

void DestroySimulation(struct Instance *sim) {
  // A NULL parent makes this a forced teardown: the node goes without asking whether some parent
  // still holds it.
  if (sim != nullptr) DestroyInstance(sim, nullptr);
}

void DestroySimulations(void) {
  // Printed before the list is tested, so the message appears even when there is nothing to
  // destroy.
  Tlm_FPrintf(stderr, "Destroying simulations\n");
  if (g_simulation_list == nullptr) return;
  for (unsigned long n = 1; n <= gl_length(g_simulation_list); n++) {
    // The entry stays in the list after its simulation is freed, so nothing may follow the list's
    // pointers until the loop is over and the list is gone.
    DestroySimulation(static_cast<Instance *>(gl_fetch(g_simulation_list, n)));
  }
  gl_destroy(g_simulation_list);
  // Cleared so that a second call stops at the NULL test instead of walking a freed list.
  g_simulation_list = nullptr;
}
