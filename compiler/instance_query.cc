/* Instance queries and parent/child links: each operation switches on the
 * kind word and reaches the field where that kind keeps what is asked. */
#include "compiler/instance_query.h"

#include <climits>
#include <unordered_map>
#include <vector>

#include "compiler/bitlist.h"
#include "compiler/childlist.h"
#include "compiler/cmpfunc.h"
#include "compiler/instance_copy.h"
#include "compiler/instance_fields.h"
#include "compiler/instance_relink.h"
#include "compiler/instance_visit.h"
#include "compiler/library.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "utilities/list.h"
#include "utilities/print.h"

using namespace instance_fields;

namespace {

// The message is passed as an argument to "%s", so a percent sign in it is printed and not read as
// a format. The noreturn mark is what lets the value-returning queries below end with this call
// instead of a return.
[[noreturn]] void Internal(const char *msg) { Tlm_Panic(2, nullptr, "%s", msg); }

Symbol EmptySymbol() { return AddSymbol(""); }

struct InstanceNamePart Identifier(Symbol s) {
  struct InstanceNamePart p;
  p.t = StrName;
  p.u.name = s;
  return p;
}

/* Kinds whose children sit in child pointer slots. */
bool HasChildSlots(unsigned int k) {
  // The kinds accepted here must be the ones for which ChildSlots and the type's child list agree
  // on the positions, since the child queries use the two side by side.
  return k == MODEL_INST || InstKindIsAtom(k) || k == REL_INST || k == LREL_INST;
}

}  // namespace

/* ---- Pointer helpers ---- */

int CmpPtrs(const void *a, const void *b) { return ComparePtrs(a, b); }

void SwapPtrs(void **a, void **b) {
  void *t = *a;
  *a = *b;
  *b = t;
}

// Reads the first word of a node as its link, so it fits any struct whose next pointer is its
// first field, as in PendingEntry. The list has to end in NULL; a circular one would loop forever.
void *LastListNode(void *node) {
  if (node == nullptr) return nullptr;
  void *next;
  while ((next = *static_cast<void **>(node)) != nullptr) node = next;
  return node;
}

/* ---- Kind and type ---- */

enum InstanceKind InstanceKindOf(const struct Instance *i) {
  // NULL and a damaged kind word both give ERROR_INST, so a caller can test an instance here
  // before using the queries that read i->t unchecked.
  if (i == nullptr || InstKindIsBad(i->t)) return ERROR_INST;
  return i->t;
}

// NULL is the regular answer for a fundamental instance and callers must expect it. Another kind
// that yields no description ends the program.
struct TypeDescription *InstanceTypeDesc(struct Instance *i) {
  if (InstKindIsFundamental(i->t)) return nullptr;
  struct TypeDescription *d = DescOf(i);
  if (d == nullptr) Internal("Unknown instance type passed to InstanceTypeDesc.\n");
  return d;
}

// Kinds without a type name of their own are answered first: fundamentals take the name of their
// base type, relations and WHENs that of the library's one type for them, and arrays an empty
// symbol. What remains is named by its own description.
Symbol InstanceType(struct Instance *i) {
  switch (i->t) {
    case REAL_INST:
      return BaseTypeName(real_type);
    case INTEGER_INST:
      return BaseTypeName(integer_type);
    case BOOLEAN_INST:
      return BaseTypeName(boolean_type);
    case SET_INST:
      return BaseTypeName(set_type);
    case SYMBOL_INST:
      return BaseTypeName(symbol_type);
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
      return EmptySymbol();
    case REL_INST:
      return GetName(FindRelationType());
    case LREL_INST:
      return GetName(FindLogRelType());
    case WHEN_INST:
      return GetName(FindWhenType());
    default:
      break;
  }
  struct TypeDescription *d = DescOf(i);
  if (d == nullptr) Internal("InstanceType called on invalid instance.\n");
  return GetName(d);
}

// Models alone carry a bit list, the one of executed statements. Fundamentals and the described
// kinds give NULL, so callers have to check; a simulation ends the program.
struct BitList *InstanceBitList(struct Instance *i) {
  if (i->t == MODEL_INST) return As<ModelInstance>(i)->executed;
  if (i->t == SIM_INST || DescOf(i) == nullptr) {
    if (!InstKindIsFundamental(i->t)) {
      Internal("Unknown instance type passed to InstanceBitList.\n");
    }
  }
  return nullptr;
}

// INT_MAX stands for "not an array", NULL included, so a caller must not do arithmetic on the
// result before ruling that value out.
int InstanceArrayLevel(struct Instance *i) {
  if (i == nullptr || !InstKindIsArray(i->t)) return INT_MAX;
  return As<ArrayInstance>(i)->level;
}

// The two set kinds have different layouts, each with its own int_set field, so the cast has to
// follow the kind.
int IntegerSetInstance(struct Instance *i) {
  if (i->t == SET_INST) return As<SetInstance>(i)->int_set;
  if (i->t == SET_ATOM_INST) return As<SetAtomInstance>(i)->int_set;
  Internal("IntegerSetInstance called with non-set argument.\n");
}

namespace {

/* 1 + the depths of the parents combined by better (the larger or the
 * smaller one), 1 without parents, 0 for NULL. One walk over the ancestors
 * on an explicit stack, each measured once (a memo by instance), so the
 * cost is linear in the ancestors and their parent links, however many
 * paths lead to the root and however deep the tree is. */
template <typename Better>
unsigned long AncestorDepth(struct Instance *i, Better better,
                            std::unordered_map<struct Instance *, unsigned long> &memo) {
  if (i == nullptr) return 0;
  // One level of what would otherwise be a recursive call: an instance together with how far its
  // parents have been measured.
  struct Frame {
    struct Instance *inst;
    unsigned long next; /* the parent to measure next, 1-based */
    unsigned long best; /* of the parents measured so far */
    bool any;           /* whether one was */
  };
  // The first depth is taken as it is. Without the any flag, Smaller would compare against the
  // initial 0 and keep it whatever the parents' depths are.
  auto take = [&better](Frame &f, unsigned long d) {
    f.best = f.any ? better(f.best, d) : d;
    f.any = true;
  };
  /* memo: the depths found; 0 while the instance is on the stack */
  auto [at, fresh] = memo.try_emplace(i, 0);
  // A finished depth is at least 1, so 0 is free to mark an unfinished one. A hit is possible here
  // when the caller passes a memo already filled by earlier calls.
  if (!fresh && at->second != 0) return at->second;
  std::vector<Frame> stack;
  stack.push_back({i, 1, 0, false});
  for (;;) {
    Frame &f = stack.back();
    // f refers into the vector, and push_back may move its elements. So next is advanced before
    // the push, and the loop fetches f anew on each round.
    if (f.next <= NumberParents(f.inst)) {
      struct Instance *p = InstanceParent(f.inst, f.next++);
      // A missing parent counts as depth 0, the same value a NULL argument gets.
      if (p == nullptr) {
        take(f, 0);
        continue;
      }
      auto [at, fresh] = memo.try_emplace(p, 0);
      if (fresh) {
        stack.push_back({p, 1, 0, false});
      } else {
        // The parent was reached before by another path, so its stored depth is used. Parent links
        // must not form a cycle: a parent still on the stack would be read here as 0.
        take(f, at->second);
      }
      continue;
    }
    // With parents of depth 1 and 3, Larger gives 3 + 1 = 4 and Smaller gives 1 + 1 = 2. An
    // instance without parents gets 0 + 1 = 1.
    unsigned long d = (f.any ? f.best : 0) + 1;
    // Stored by key, because the insertions made since this instance was entered may have rehashed
    // the map and invalidated an older iterator. It has to come before pop_back, which destroys f.
    memo[f.inst] = d;
    stack.pop_back();
    if (stack.empty()) return d;
    // The finished depth is handed to the frame below, which is the child that asked for it.
    take(stack.back(), d);
  }
}

unsigned long Larger(unsigned long a, unsigned long b) { return a > b ? a : b; }
unsigned long Smaller(unsigned long a, unsigned long b) { return a < b ? a : b; }

}  // namespace

// The length of the longest path up to a root, counted in instances. The memo lasts for one call,
// so asking for many instances of one tree repeats the walk; InstanceDepthMemo avoids that.
unsigned long InstanceDepth(struct Instance *i) {
  std::unordered_map<struct Instance *, unsigned long> memo;
  return AncestorDepth(i, Larger, memo);
}

// Depths found stay in memo->known for later calls, so they hold only as long as the parent links
// do not change and no measured instance is destroyed. The memo must exist even when i is NULL.
unsigned long InstanceDepthMemo(struct Instance *i, struct DepthMemo *memo) {
  return AncestorDepth(i, Larger, memo->known);
}

// The shortest path instead of the longest. It needs a memo of its own, since a map with depths
// found by Larger would give wrong answers here.
unsigned long InstanceShortDepth(struct Instance *i) {
  std::unordered_map<struct Instance *, unsigned long> memo;
  return AncestorDepth(i, Smaller, memo);
}

namespace {
// Counts the capacity and not the length, because the unused slots of a list take up memory too. A
// capacity of 8 with 8-byte pointers adds 64 bytes to the header.
unsigned long ListBytes(gl_list_t l) {
  if (l == nullptr) return 0;
  return sizeof(struct gl_list) + gl_capacity(l) * sizeof(void *);
}
}  // namespace

// The bytes of the instance itself and of the lists it holds, but not those of the children,
// parents or relations they point to. Summing over a tree therefore does not count a child again
// through its parent.
unsigned long InstanceSize(struct Instance *i) {
  if (i == nullptr || InstKindIsFundamental(i->t)) return 0;
  switch (i->t) {
    case MODEL_INST: {
      struct ModelInstance *m = As<ModelInstance>(i);
      // sizeof covers the fixed part of a model; its child pointers come on top, one for each
      // entry of the type's child list whether filled or not. Ten children with 8-byte pointers
      // add 80 bytes.
      return sizeof(*m) + ChildListLength(GetChildList(m->desc)) * sizeof(void *) +
             ListBytes(m->parents) + ListBytes(m->whens) + BListSize(m->executed);
    }
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST: {
      struct ArrayInstance *a = As<ArrayInstance>(i);
      // The children list is measured by capacity but the ArrayChild records by length, since a
      // record exists per element and not per free slot of the list.
      return sizeof(*a) + ListBytes(a->parents) + ListBytes(a->children) +
             gl_length(a->children) * sizeof(struct ArrayChild);
    }
    case SIM_INST:
      return sizeof(struct SimInstance);
    case DUMMY_INST:
      return sizeof(struct DummyInstance);
    case REAL_ATOM_INST: {
      struct RealAtomInstance *a = As<RealAtomInstance>(i);
      return GetByteSize(a->desc) + ListBytes(a->parents) + ListBytes(a->relations);
    }
    case INTEGER_ATOM_INST:
    case SYMBOL_ATOM_INST:
    case BOOLEAN_ATOM_INST:
    case SET_ATOM_INST: {
      // Not all of these kinds have a list of WHENs or of logical relations, and the accessors
      // give NULL for a kind without one. The parent list is read without a test, as all of them
      // have it.
      unsigned long s = GetByteSize(DescOf(i)) + ListBytes(*ParentListField(i));
      if (gl_list_t *w = WhensField(i)) s += ListBytes(*w);
      if (gl_list_t *l = LogRelsField(i)) s += ListBytes(*l);
      return s;
    }
    case REAL_CONSTANT_INST:
    case BOOLEAN_CONSTANT_INST:
    case INTEGER_CONSTANT_INST:
    case SYMBOL_CONSTANT_INST: {
      unsigned long s = ConstantByteLength(i->t) + ListBytes(*ParentListField(i));
      if (gl_list_t *w = WhensField(i)) s += ListBytes(*w);
      return s;
    }
    case REL_INST:
    case LREL_INST:
      // Relations and logical relations have both lists, so the fields are read without a test.
      // Their parents sit in two fixed slots and need no list bytes.
      return GetByteSize(DescOf(i)) + ListBytes(*WhensField(i)) +
             ListBytes(*LogRelsField(i));
    case WHEN_INST: {
      struct WhenInstance *w = As<WhenInstance>(i);
      return sizeof(*w) + ListBytes(w->whens) + ListBytes(w->cases) + ListBytes(w->bvar);
    }
    default:
      Internal("Invalid argument to InstanceSize.\n");
  }
}

Symbol GetSimulationName(struct Instance *sim) {
  // A wrong argument is reported and gives NULL here, whereas GetSimulationRoot casts without
  // looking and must be given a simulation.
  if (sim == nullptr || sim->t != SIM_INST) {
    Tlm_FPrintf(g_error_stream, "GetSimulationName called on non-simulation.\n");
    return nullptr;
  }
  return As<SimInstance>(sim)->name;
}

struct Instance *GetSimulationRoot(struct Instance *sim) {
  return As<SimInstance>(sim)->root;
}

/* ---- Cliques, interface pointers, anonymous flags ---- */

struct Instance *NextCliqueMember(struct Instance *i) {
  // A kind without a clique field is a clique of one and answers with itself, so a walk that stops
  // when it is back at its start ends after one step.
  if (struct Instance **c = CliqueField(i)) return *c;
  unsigned int k = i->t;
  if (InstKindIsFundamental(k) || k == SIM_INST || InstKindIsArray(k) || k == REL_INST ||
      k == LREL_INST || k == WHEN_INST || k == DUMMY_INST) {
    return i;
  }
  Internal("Invalid arguments to NextCliqueMember.\n");
}

void SetNextCliqueMember(struct Instance *i, struct Instance *next) {
  // Refuses the kinds for which NextCliqueMember answers with the instance itself: they have no
  // field to store the link in. The tests below only choose the message; each path ends the
  // program.
  if (struct Instance **c = CliqueField(i)) {
    *c = next;
    return;
  }
  unsigned int k = i->t;
  if (k == REL_INST) Internal("Relations can only be ALIKE with themselves.\n");
  if (k == LREL_INST) Internal("Logical Relations can only be ALIKE with themselves.\n");
  if (k == WHEN_INST) Internal("WHEN's can only be ALIKE with themselves.\n");
  if (k == SIM_INST) Internal("Simulations can only be ALIKE with themselves.\n");
  if (InstKindIsArray(k)) Internal("Arrays can only be ALIKE with themselves.\n");
  if (InstKindIsFundamental(k)) Internal("Fundamental reals cannot be made ARE_ALIKE.\n");
  if (k == DUMMY_INST) Internal("UNSELECTED instances cannot be made ARE_ALIKE.\n");
  Internal("Illegal atom passed to SetNextCliqueMember.\n");
}

InterfacePtr GetInterfacePtr(struct Instance *i) {
  if (i == nullptr) Internal("NULL instance passed to GetInterfacePtr.\n");
  // Returns the stored pointer as it is, so NULL can mean "never set" as well as "fundamental
  // instance"; the second case also prints a message.
  if (InterfacePtr *p = InterfaceField(i)) return *p;
  if (InstKindIsFundamental(i->t)) {
    Tlm_FPrintf(g_error_stream, "Instance type does not possess an GetInterfacePtr.\n");
    return nullptr;
  }
  Internal("Undefined instance type passed to GetInterfacePtr.\n");
}

void SetInterfacePtr(struct Instance *i, InterfacePtr p) {
  if (InterfacePtr *f = InterfaceField(i)) {
    *f = p;
    return;
  }
  // Fundamentals have no such field, and the pointer is dropped with a message while the program
  // goes on.
  if (InstKindIsFundamental(i->t)) {
    Tlm_FPrintf(g_error_stream, "Instance type does not possess an InterfacePtr.\n");
    return;
  }
  Internal("Undefined instance type passed to InterfacePtr.\n");
}

namespace {
// Returns the address of the field so that GetAnonFlags and SetAnonFlags share one switch. A new
// kind has to be added here or both will end the program for it.
unsigned int *AnonField(struct Instance *i) {
  switch (i->t) {
    case MODEL_INST:
      return &As<ModelInstance>(i)->anon_flags;
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
      return &As<ArrayInstance>(i)->anon_flags;
    case SIM_INST:
      return &As<SimInstance>(i)->anon_flags;
    case DUMMY_INST:
      return &As<DummyInstance>(i)->anon_flags;
    case REAL_ATOM_INST:
    case INTEGER_ATOM_INST:
    case BOOLEAN_ATOM_INST:
    case SYMBOL_ATOM_INST:
    case SET_ATOM_INST:
      // One cast serves all five atom kinds, which works only while anon_flags has the same offset
      // in each of them as in CommonAtomInstance.
      return &As<CommonAtomInstance>(i)->anon_flags;
    case REAL_CONSTANT_INST:
    case BOOLEAN_CONSTANT_INST:
    case INTEGER_CONSTANT_INST:
    case SYMBOL_CONSTANT_INST:
      // The four constant kinds are read through the real one in the same way, so their layouts
      // must agree up to this field.
      return &As<RealConstantInstance>(i)->anon_flags;
    case REL_INST:
      return &As<RelationInstance>(i)->anon_flags;
    case LREL_INST:
      return &As<LogRelInstance>(i)->anon_flags;
    case WHEN_INST:
      return &As<WhenInstance>(i)->anon_flags;
    default:
      return nullptr;
  }
}
}  // namespace

unsigned int GetAnonFlags(struct Instance *i) {
  // Fundamentals have no flags: they read as 0, and SetAnonFlags ignores a write to them.
  if (InstKindIsFundamental(i->t)) return 0;
  unsigned int *f = AnonField(i);
  if (f == nullptr) Internal("Incorrect type in GetAnonFlags\n");
  return *f;
}

void SetAnonFlags(struct Instance *i, unsigned int flags) {
  if (InstKindIsFundamental(i->t)) return;
  unsigned int *f = AnonField(i);
  if (f == nullptr) Internal("Incorrect atom type in SetAnonFlags.\n");
  *f = flags;
}

/* ---- Scratch numbers ---- */

int GetTmpNum(struct Instance *i) {
  // NULL reads as INT_MAX and a fundamental as 0, so neither can be told from a stored number of
  // that value.
  if (i == nullptr) return INT_MAX;
  if (InstKindIsFundamental(i->t)) return 0;
  int *f = TmpNumField(i);
  if (f == nullptr) Internal("Incorrect type in GetTmpNum.\n");
  return *f;
}

void SetTmpNum(struct Instance *i, int n) {
  if (InstKindIsFundamental(i->t)) return;
  int *f = TmpNumField(i);
  if (f == nullptr) Internal("Incorrect type in SetTmpNum.\n");
  *f = n;
}

int IncrementTmpNum(struct Instance *i) {
  if (i == nullptr) return INT_MAX;
  if (InstKindIsFundamental(i->t)) return 0;
  int *f = TmpNumField(i);
  if (f == nullptr) Internal("Incorrect type in IncrementTmpNum.\n");
  // Gives the number after the increment, so the first visit counted from 0 returns 1.
  return ++*f;
}

int DecrementTmpNum(struct Instance *i) {
  if (i == nullptr) return INT_MAX;
  if (InstKindIsFundamental(i->t)) return 0;
  int *f = TmpNumField(i);
  if (f == nullptr) Internal("Incorrect type in DecrementTmpNum.\n");
  // Stops at 0: 1 becomes 0, and a further call leaves 0. Only 0 itself is held; a negative number
  // set by SetTmpNum would go on down.
  if (*f != 0) --*f;
  return *f;
}

namespace {
void ZeroTmp(struct Instance *i) {
  if (!InstKindIsFundamental(i->t)) SetTmpNum(i, 0);
}
}  // namespace

void ZeroTmpNums(struct Instance *tree, int order) {
  VisitInstanceTree(tree, ZeroTmp, order, 0);
}

/* ---- Parents ---- */

unsigned long NumberParents(struct Instance *i) {
  // Parents are kept in one of three ways: a sorted list, two fixed slots, or an offset to the
  // owner. The parent operations below all try them in this order.
  if (gl_list_t *p = ParentListField(i)) return gl_length(*p);
  // The slots are filled from the front, so a second parent implies a first. AddParent and
  // DeleteParent keep it that way.
  if (struct Instance **s = ParentSlots(i))
    return s[1] != nullptr ? 2 : (s[0] != nullptr);
  if (InstKindIsFundamental(i->t)) return As<RealInstance>(i)->parent_offset != 0;
  // A dummy instance keeps no parents, just a count of references, so a walk over ancestors ends
  // at it.
  if (i->t == SIM_INST || i->t == DUMMY_INST) return 0;
  Internal("Invalid instance passed to NumberParents.\n");
}

struct Instance *InstanceParent(struct Instance *i, unsigned long n) {
  if (gl_list_t *p = ParentListField(i)) return static_cast<Instance *>(gl_fetch(*p, n));
  // Positions count from 1. A value of n other than 1 reads the second slot, so callers must stay
  // within NumberParents.
  if (struct Instance **s = ParentSlots(i)) return s[n == 1 ? 0 : 1];
  if (InstKindIsFundamental(i->t)) return FundamentalOwner(i);
  Internal("Invalid instance passed to InstanceParent.\n");
}

void AddParent(struct Instance *i, struct Instance *p) {
  if (gl_list_t *l = ParentListField(i)) {
    // The order has to be that of CmpParents, because SearchForParent looks the parent up with the
    // same function.
    gl_insert_sorted(*l, p, CmpParents);
    return;
  }
  if (struct Instance **s = ParentSlots(i)) {
    if (s[0] == nullptr) {
      s[0] = p;
    } else if (s[1] == nullptr) {
      // The slots are kept in pointer order, the lower address first. Adding 0x200 and then 0x100
      // leaves 0x100, 0x200. The same parent given twice fills both slots, so a caller that wants
      // one link must search first.
      if (CmpPtrs(p, s[0]) < 0) {
        s[1] = s[0];
        s[0] = p;
      } else {
        s[1] = p;
      }
    } else if (i->t == REL_INST) {
      Internal("Relations can only have two parents.\n");
    } else if (i->t == LREL_INST) {
      Internal("Logical relations can only have two parents.\n");
    } else {
      Internal("WHENs can only have two parents.\n");
    }
    return;
  }
  if (i->t == DUMMY_INST) {
    // The parent itself is not recorded; the count goes back down in DeleteParent.
    As<DummyInstance>(i)->ref_count++;
    return;
  }
  if (InstKindIsFundamental(i->t)) {
    Internal("It is illegal to call AddParent on a relation or funamental instance.\n");
  }
  Internal("Illegal argument passed as passed as i to AddParent.\n");
}

// Cuts the child's side of the link only. The parent goes on pointing at the child until its slot
// is changed through StoreChildPtr.
void DeleteParent(struct Instance *i, unsigned long n) {
  if (gl_list_t *l = ParentListField(i)) {
    gl_delete(*l, n, 0);
    return;
  }
  if (struct Instance **s = ParentSlots(i)) {
    // Removing the first parent moves the second one down, so that no gap is left in front: from
    // A, B, position 1 leaves B and position 2 leaves A. Positions found before the call may be
    // out of date after it.
    if (n == 1) s[0] = s[1];
    s[1] = nullptr;
    return;
  }
  if (InstKindIsFundamental(i->t)) {
    // An offset of 0 is what NumberParents reads as "no parent".
    As<RealInstance>(i)->parent_offset = 0;
    return;
  }
  if (i->t == DUMMY_INST) {
    As<DummyInstance>(i)->ref_count--;
    return;
  }
  Internal("Invalid instance passed to DeleteParent.\n");
}

// The result is a position from 1 that fits InstanceParent and DeleteParent, or 0 when p is not a
// parent of i.
unsigned long SearchForParent(struct Instance *i, struct Instance *p) {
  if (gl_list_t *l = ParentListField(i)) return gl_search(*l, p, CmpParents);
  if (struct Instance **s = ParentSlots(i)) {
    // Without the NULL test, a NULL p would match an empty slot and be reported as a parent.
    if (p != nullptr && s[0] == p) return 1;
    if (p != nullptr && s[1] == p) return 2;
    return 0;
  }
  if (InstKindIsFundamental(i->t)) return (p != nullptr && FundamentalOwner(i) == p);
  // A dummy cannot tell who refers to it, so the answer is 0 even for a parent that was added.
  if (i->t == DUMMY_INST) return 0;
  Internal("Invalid instance passed to SearchForParent.\n");
}

struct InstanceNamePart ParentsName(struct Instance *parent, struct Instance *child) {
  unsigned int k = parent->t;
  if (k == SIM_INST) return Identifier(As<SimInstance>(parent)->name);
  if (HasChildSlots(k)) {
    unsigned long n;
    struct Instance **slots = ChildSlots(parent, &n);
    for (unsigned long j = 0; j < n; j++) {
      // Slots count from 0 and the child list from 1, so slots[2] has the name at position 3. A
      // child held in several slots is named after the first of them.
      if (slots[j] == child)
        return Identifier(ChildListName(GetChildList(DescOf(parent)), j + 1));
    }
    return Identifier(EmptySymbol());
  }
  if (InstKindIsArray(k)) {
    gl_list_t kids = As<ArrayInstance>(parent)->children;
    // Goes from the end down to 1, so an element held at several positions gets the name of the
    // last one. ChildIndex searches arrays in the same direction, which keeps the two in
    // agreement.
    for (unsigned long j = gl_length(kids); j >= 1; j--) {
      struct ArrayChild *rec = static_cast<ArrayChild *>(gl_fetch(kids, j));
      if (rec->inst != child) continue;
      struct InstanceNamePart p;
      if (k == ARRAY_INT_INST) {
        p.t = IntArrayIndex;
        p.u.index = rec->name.index;
      } else {
        p.t = StrArrayIndex;
        p.u.name = rec->name.str;
      }
      return p;
    }
    return Identifier(EmptySymbol());
  }
  if (k == WHEN_INST) Internal("ParentsName cannot be called on a WHEN instance.\n");
  if (InstKindIsFundamental(k) || InstKindIsConstant(k) || k == DUMMY_INST) {
    Internal("ParentsName cannot be called on a fundamental or constant.\n");
  }
  Internal("Invalid instance passed as parent to ParentsName.\n");
}

/* ---- Children ---- */

unsigned long NumberChildren(struct Instance *i) {
  unsigned int k = i->t;
  if (InstKindIsChildless(k)) return 0;
  // The number comes from the type and not from the filled slots, so InstanceChild may give NULL
  // for a position within range.
  if (HasChildSlots(k)) return ChildListLength(GetChildList(DescOf(i)));
  // The root slot counts as a child even while it is empty.
  if (k == SIM_INST) return 1;
  if (InstKindIsArray(k)) return gl_length(As<ArrayInstance>(i)->children);
  Internal("Invalid argument to NumberChildren.\n");
}

struct Instance *InstanceChild(struct Instance *i, unsigned long n) {
  unsigned int k = i->t;
  if (HasChildSlots(k)) {
    unsigned long count;
    // n starts at 1 and is not checked; 0 would read in front of the slots.
    return ChildSlots(i, &count)[n - 1];
  }
  if (k == SIM_INST) return As<SimInstance>(i)->root;
  if (InstKindIsArray(k)) {
    gl_list_t kids = As<ArrayInstance>(i)->children;
    // An array whose elements have not been created yet may have no list at all.
    if (kids == nullptr) return nullptr;
    return static_cast<ArrayChild *>(gl_fetch(kids, n))->inst;
  }
  return nullptr;
}

struct InstanceNamePart ChildName(struct Instance *i, unsigned long n) {
  unsigned int k = i->t;
  if (HasChildSlots(k)) return Identifier(ChildListName(GetChildList(DescOf(i)), n));
  if (k == SIM_INST) return Identifier(As<SimInstance>(i)->name);
  if (InstKindIsArray(k)) {
    struct ArrayChild *rec =
        static_cast<ArrayChild *>(gl_fetch(As<ArrayInstance>(i)->children, n));
    struct InstanceNamePart p;
    if (k == ARRAY_INT_INST) {
      p.t = IntArrayIndex;
      p.u.index = rec->name.index;
    } else {
      p.t = StrArrayIndex;
      p.u.name = rec->name.str;
    }
    return p;
  }
  if (k == WHEN_INST) Internal("ChildName shouldn't be called on WHEN instances\n");
  if (InstKindIsFundamental(k) || InstKindIsConstant(k) || k == DUMMY_INST) {
    Internal("ChildName should not be called on fundamentaa/const instances.\n");
  }
  Internal("Invalid argument passed to ChildName.\n");
}

unsigned long ChildSearch(struct Instance *i, const struct InstanceNamePart *name) {
  unsigned int k = i->t;
  if (HasChildSlots(k)) {
    // The sort of name must fit the kind of parent: a plain name for slots and simulations, a
    // subscript of the matching sort for arrays. Anything else is "not found" and not an error.
    if (name->t != StrName) return 0;
    return ChildListPos(GetChildList(DescOf(i)), name->u.name);
  }
  if (k == SIM_INST) {
    return name->t == StrName && name->u.name == As<SimInstance>(i)->name;
  }
  if (InstKindIsArray(k)) {
    gl_list_t kids = As<ArrayInstance>(i)->children;
    if (kids == nullptr) return 0;
    // The search compares ArrayChild records, so the subscript is wrapped in a temporary one of
    // which only the name is filled in.
    struct ArrayChild key = {};
    if (k == ARRAY_INT_INST) {
      if (name->t != IntArrayIndex) return 0;
      /* Array keys are 32 bits; a wider subscript names no element. */
      if (name->u.index < INT_MIN || name->u.index > INT_MAX) return 0;
      // The range test above makes this cast lossless. Without it, subscript 4294967297 would turn
      // into 1 and find the wrong element.
      key.name.index = static_cast<int>(name->u.index);
      return gl_search(kids, &key, CmpIntIndex);
    }
    if (name->t != StrArrayIndex) return 0;
    key.name.str = name->u.name;
    return gl_search(kids, &key, CmpStrIndex);
  }
  if (k == WHEN_INST) {
    // A message and 0, whereas ChildName and ParentsName end the program for a WHEN.
    Tlm_FPrintf(g_error_stream, "ChildSearch shouldn't be called on WHEN instances\n");
    return 0;
  }
  if (InstKindIsFundamental(k) || InstKindIsConstant(k) || k == DUMMY_INST) return 0;
  Internal("Invalid argument passed to ChildSearch.\n");
}

// Compares pointers, not names. On a kind with slots, NULL gives the position of the first empty
// slot, or 0 when all are filled.
unsigned long ChildIndex(struct Instance *i, const struct Instance *child) {
  unsigned int k = i->t;
  if (HasChildSlots(k)) {
    unsigned long n;
    struct Instance **slots = ChildSlots(i, &n);
    for (unsigned long j = 0; j < n; j++) {
      if (slots[j] == child) return j + 1;
    }
    return 0;
  }
  if (k == SIM_INST) return As<SimInstance>(i)->root == child;
  if (InstKindIsArray(k)) {
    gl_list_t kids = As<ArrayInstance>(i)->children;
    for (unsigned long j = gl_length(kids); j >= 1; j--) {
      if (static_cast<ArrayChild *>(gl_fetch(kids, j))->inst == child) return j;
    }
    return 0;
  }
  if (InstKindIsChildless(k)) return 0;
  Internal("Invalid argument to ChildIndex.\n");
}

struct Instance *ChildByChar(struct Instance *i, Symbol name) {
  if (i == nullptr || name == nullptr) return nullptr;
  // The name is passed as a plain identifier, so on an array this finds nothing and prints the
  // message, even if an element has that symbol as its subscript.
  struct InstanceNamePart p = Identifier(name);
  unsigned long pos = ChildSearch(i, &p);
  if (pos == 0) {
    WriteChildMissing(g_error_stream, "ChildByChar", name);
    return nullptr;
  }
  // This can still be NULL, without a message, when the name exists but its slot is empty.
  return InstanceChild(i, pos);
}

// Writes the parent's side of the link only. The old child keeps its link to i, and the new one
// gets none until AddParent is called.
void StoreChildPtr(struct Instance *i, unsigned long n, struct Instance *child) {
  unsigned int k = i->t;
  if (HasChildSlots(k)) {
    unsigned long count;
    ChildSlots(i, &count)[n - 1] = child;
    return;
  }
  if (k == SIM_INST) {
    As<SimInstance>(i)->root = child;
    return;
  }
  if (InstKindIsArray(k)) {
    // Array elements are the one case that makes this call before the write; other code that
    // replaces an element's inst directly would skip it.
    ArraySlotsChanged(i);
    static_cast<ArrayChild *>(gl_fetch(As<ArrayInstance>(i)->children, n))->inst = child;
    return;
  }
  if (k == WHEN_INST) {
    Tlm_Panic(2, "StoreChildPtr",
              "StoreChildPtr shouldn't be called on WHEN instances\n");
  }
  if (InstKindIsFundamental(k) || InstKindIsConstant(k) || k == DUMMY_INST) {
    Internal("StoreChildPtr shouldn't be called on fundamental/constant atoms.\n");
  }
  Internal("Invalid argument to StoreChildPtr.\n");
}

struct Statement *ChildDeclaration(struct Instance *i, unsigned long n) {
  // The position is checked against NumberChildren before the child list is read, so a bad n gives
  // NULL. The slot itself may be empty: the answer comes from the type.
  if (i == nullptr || n == 0 || n > NumberChildren(i)) return nullptr;
  struct TypeDescription *d = InstanceTypeDesc(i);
  if (d == nullptr || GetChildList(d) == nullptr) return nullptr;
  return ChildListStatement(GetChildList(d), n);
}

struct TypeDescription *ChildGuessedType(struct Instance *i, unsigned long n) {
  // Has the same guards as ChildDeclaration, so both give NULL for the same arguments.
  if (i == nullptr || n == 0 || n > NumberChildren(i)) return nullptr;
  struct TypeDescription *d = InstanceTypeDesc(i);
  if (d == nullptr || GetChildList(d) == nullptr) return nullptr;
  return ChildListTypeDesc(GetChildList(d), n);
}

void LinkToParentByPos(struct Instance *parent, struct Instance *child,
                       unsigned long pos) {
  // Sets both sides of the link. The child must not be NULL, and it gets the parent added without
  // a search, so this is meant for a child not yet linked to that parent; StoreArgChild handles
  // the other case.
  StoreChildPtr(parent, pos, child);
  AddParent(child, parent);
}

namespace {

/* What a model's slot receives from the argument instance's child of the
 * given origin (a copy for IS_A, the child itself for WILL_BE), or NULL;
 * an origin that never comes from an argument ends the program. */
struct Instance *ArgChildFor(const struct TypeDescription *argtype, unsigned long c,
                             struct Instance *argchild, const char *who) {
  unsigned int origin = ChildListOrigin(GetChildList(argtype), c);
  // An absorbed parameter has the plain IS_A origin, so the origin alone does not show that its
  // value came with the arguments; the statement has to be looked up as well. Both cases copy,
  // which leaves the argument instance's own child untouched.
  if (origin == child_received_isa ||
      (argchild != nullptr && ChildIsAbsorbedParameter(argtype, c))) {
    return argchild != nullptr ? CopyInstance(argchild) : nullptr;
  }
  // The child is shared and not copied, so after StoreArgChild it has the model as a further
  // parent.
  if (origin == child_received_willbe) return argchild;
  // A range test on the enum: an origin added between these two values would silently be treated
  // as an alias.
  if (origin >= child_alias && origin <= child_received_aliasarray) {
    if (argchild != nullptr)
      Tlm_Panic(2, who, "arginst caught with illegitimate child. Bye!");
    return nullptr;
  }
  Tlm_Panic(2, who, "arginst caught with alien child. Bye!");
}

void StoreArgChild(struct Instance *model, unsigned long c, struct Instance *child) {
  StoreChildPtr(model, c, child);
  // The child may already have the model as a parent, for instance when it was stored in another
  // slot first. The search keeps it from being added twice.
  if (SearchForParent(child, model) == 0) AddParent(child, model);
}

}  // namespace

int ChildIsAbsorbedParameter(const struct TypeDescription *type, unsigned long c) {
  struct ChildList *cl = GetChildList(type);
  // The base type is tested first, so the child list is not read for a type that is not a model.
  // Position 0 or one past the end counts as "no".
  if (GetBaseType(type) != model_type || c == 0 || c > ChildListLength(cl)) return 0;
  if (ChildListOrigin(cl, c) != child_isa) return 0;
  // Compares by statement: the child is absorbed when the statement declaring it is found in the
  // type's list of absorbed parameters.
  return StatementPosition(GetModelAbsorbedParameters(type), ChildListStatement(cl, c)) !=
         0;
}

void CopyArgInstChildren(struct Instance *model, struct Instance *arginst) {
  if (arginst == nullptr) return;
  struct ChildList *cl = GetChildList(InstanceTypeDesc(model));
  unsigned long n = ChildListLength(cl);
  for (unsigned long c = 1; c <= n; c++) {
    // Position c is used for both instances and origins are read from the model's type, so arginst
    // must have the same child list as the model. Slots already filled are overwritten, unlike in
    // MergeArgInstChildren.
    struct Instance *child = ArgChildFor(
        InstanceTypeDesc(model), c, InstanceChild(arginst, c), "CopyArgInstChildren");
    if (child != nullptr) StoreArgChild(model, c, child);
  }
}

void MergeArgInstChildren(struct Instance *model, struct Instance *arginst) {
  if (arginst == nullptr) return;
  struct ChildList *acl = GetChildList(InstanceTypeDesc(arginst));
  struct ChildList *mcl = GetChildList(InstanceTypeDesc(model));
  unsigned long n = ChildListLength(acl);
  for (unsigned long c = 1; c <= n; c++) {
    // The two types may differ here. With a shared child list the positions agree; otherwise the
    // name decides, so a child at 2 in the argument's type goes to 5 if the model lists that name
    // there.
    unsigned long pos = acl == mcl ? c : ChildListPos(mcl, ChildListName(acl, c));
    // Names the model lacks are skipped and filled slots are kept. Testing this before ArgChildFor
    // avoids making a copy that nothing would own.
    if (pos == 0 || InstanceChild(model, pos) != nullptr) continue;
    // Origins are read from the argument's type at its own position c, while the store below uses
    // the model's position.
    struct Instance *child = ArgChildFor(
        InstanceTypeDesc(arginst), c, InstanceChild(arginst, c), "MergeArgInstChildren");
    if (child != nullptr) StoreArgChild(model, pos, child);
  }
}
