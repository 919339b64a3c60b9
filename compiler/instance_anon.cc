/* Anonymous types and copying by prototype; see instance_anon.h. */
#include "compiler/instance_anon.h"

#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "compiler/bitlist.h"
#include "compiler/cmpfunc.h"
#include "compiler/instance_anonmerge.h"
#include "compiler/instance_array.h"
#include "compiler/instance_copy.h"
#include "compiler/instance_create.h"
#include "compiler/instance_fields.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/instance_visit.h"
#include "compiler/instance_write.h"
#include "compiler/library.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"
#include "utilities/ptrhash.h"

using namespace instance_fields;

// Sorts the instances of a tree into anonymous types, groups alike in formal type, structure and
// merges, and fills in further instances by copying relations from a prototype. For the sorting,
// the merge detection calls back once per instance, children first; each instance's scratch number
// becomes the index of its type, and parents are compared through those numbers. For the copying,
// the paths to a prototype's relation variables are collected first, then followed in each target,
// and destroyed at the end. Both halves use the same scratch numbers, so collecting paths wipes
// the type indices in the prototype's tree.
AnonRelationCopyHook g_anon_relation_copy_hook = nullptr;
// Goes up with each call of CopyAnonRelation, even when the prototype's instance holds no
// relation; nothing here resets it.
unsigned long g_copied_relation_count = 0;

namespace {

int Sign(long d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }
// Orders by address, not by content: two equal texts stored at different addresses count as
// different, and the order can change from run to run.
int CmpAddr(const void *a, const void *b) { return CmpPtrs(a, b); }

// Called for real, integer and boolean constants alike, so it depends on vflag lying at the same
// place in all three structs.
bool ConstAssigned(struct Instance *i) {
  return (As<RealConstantInstance>(i)->vflag & CONST_ASSIGNED) != 0;
}

/* Structure order of two arrays of one formal type, increasing; the
 * classification lists them in the reverse of it. */
int CmpArrayStructure(struct Instance *a, struct Instance *b) {
  unsigned long na = NumberChildren(a);
  unsigned long nb = NumberChildren(b);
  if (na != nb) return na < nb ? -1 : 1;
  gl_list_t la = As<ArrayInstance>(a)->children;
  gl_list_t lb = As<ArrayInstance>(b)->children;
  // Runs from the last child to the first, so the highest position that differs decides. Integer
  // arrays indexed 1,2,3 and 1,2,4 are told apart at the first step.
  for (unsigned long n = na; n >= 1; n--) {
    struct ArrayChild *ca = static_cast<ArrayChild *>(gl_fetch(la, n));
    struct ArrayChild *cb = static_cast<ArrayChild *>(gl_fetch(lb, n));
    // The left index is widened to long first, so that the difference of two distant int indices
    // does not overflow.
    int c = a->t == ARRAY_INT_INST
                ? Sign(static_cast<long>(ca->name.index) - cb->name.index)
                : CmpAddr(ca->name.str, cb->name.str);
    if (c != 0) return c;
    // Children have been classified before their array, so this number is the index of the child's
    // anonymous type; 0 is left for an empty slot.
    int ta = ca->inst != nullptr ? GetTmpNum(ca->inst) : 0;
    int tb = cb->inst != nullptr ? GetTmpNum(cb->inst) : 0;
    if (ta != tb) return ta < tb ? -1 : 1;
  }
  return 0;
}

// The child count is taken from a alone, which holds because both models come from one bucket and
// so share a formal type. The first position whose children differ in anonymous type decides, and
// an empty slot counts as 0.
int CmpModelStructure(struct Instance *a, struct Instance *b) {
  unsigned long n = NumberChildren(a);
  for (unsigned long c = 1; c <= n; c++) {
    struct Instance *ca = InstanceChild(a, c);
    struct Instance *cb = InstanceChild(b, c);
    int ta = ca != nullptr ? GetTmpNum(ca) : 0;
    int tb = cb != nullptr ? GetTmpNum(cb) : 0;
    if (ta != tb) return ta < tb ? -1 : 1;
  }
  return 0;
}

/* The structure order of two instances of one formal type (0: the same
 * anonymous type apart from merges). */
int CmpStructure(struct Instance *a, struct Instance *b,
                 const std::vector<int> &bool_order) {
  // Only the kind of a is examined; b has the same kind, since instances are compared within one
  // formal type.
  switch (a->t) {
    case REAL_ATOM_INST:
      return CmpAddr(RealAtomDims(a), RealAtomDims(b));
    case REAL_CONSTANT_INST: {
      struct RealConstantInstance *x = As<RealConstantInstance>(a);
      struct RealConstantInstance *y = As<RealConstantInstance>(b);
      if (int c = CmpAddr(x->dimen, y->dimen)) return c;
      // Unassigned constants sort before assigned ones, and two unassigned ones are equal whatever
      // their value fields hold.
      if (ConstAssigned(a) != ConstAssigned(b)) return ConstAssigned(a) ? 1 : -1;
      if (!ConstAssigned(a) || x->value == y->value) return 0;
      // Larger values come first, so 5 sorts before 3.
      return x->value > y->value ? -1 : 1;
    }
    case INTEGER_CONSTANT_INST: {
      if (ConstAssigned(a) != ConstAssigned(b)) return ConstAssigned(a) ? 1 : -1;
      if (!ConstAssigned(a)) return 0;
      int x = As<IntegerConstantInstance>(a)->value;
      int y = As<IntegerConstantInstance>(b)->value;
      // Compared rather than subtracted, because the difference of two ints can overflow.
      return x == y ? 0 : (x > y ? -1 : 1);
    }
    case SYMBOL_CONSTANT_INST:
      return CmpAddr(As<SymbolConstantInstance>(a)->value,
                     As<SymbolConstantInstance>(b)->value);
    case BOOLEAN_CONSTANT_INST: {
      // Keys are 0 for unassigned, 1 for the value met first and 2 for the other. If true comes
      // first the list is {1}; a later false makes it {1, 0} and gets key 2. Values are only
      // appended, so the keys of instances already in the map stay as they were.
      auto key = [&](struct Instance *i) {
        if (!ConstAssigned(i)) return 0;
        int v = (As<BooleanConstantInstance>(i)->vflag & CONST_BOOL_VALUE) != 0;
        for (size_t k = 0; k < bool_order.size(); k++) {
          if (bool_order[k] == v) return static_cast<int>(k) + 1;
        }
        // A value not listed yet. DeriveAnonType lists the value before it searches, so its
        // lookups get 1 or 2.
        return 3;
      };
      return Sign(key(a) - key(b));
    }
    case SET_ATOM_INST:
      return CmpAtomValues(a, b);
    case REL_INST:
      // Only the presence of a relation counts, not its content; instances that have one sort
      // before those that have none.
      return Sign((GetInstanceRelationOnly(a) == nullptr) -
                  (GetInstanceRelationOnly(b) == nullptr));
    case LREL_INST:
      return Sign((GetInstanceLogRel(a) == nullptr) - (GetInstanceLogRel(b) == nullptr));
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
      // The sign is turned because the array comparison is written in increasing order.
      return -CmpArrayStructure(a, b);
    case MODEL_INST:
      return CmpModelStructure(a, b);
    // These kinds have no structure to tell them apart, so all instances of one such formal type
    // fall into a single anonymous type, whatever their values.
    case INTEGER_ATOM_INST:
    case BOOLEAN_ATOM_INST:
    case SYMBOL_ATOM_INST:
    case WHEN_INST:
    case DUMMY_INST:
      return 0;
    case SIM_INST:
      Tlm_Panic(2, "NearestAnonType", "Called with SIM_INST kind");
    default:
      // No return follows the panics, so this part relies on Tlm_Panic not coming back.
      if (InstKindIsFundamental(a->t)) {
        Tlm_Panic(2, "NearestAnonType", "Called with subatomic instance");
      }
      Tlm_Panic(2, "NearestAnonType", "Called with unknown instance kind");
  }
}

/* The merge-signature order within a structural group. */
int CmpMerges(struct Instance *a, struct Instance *b) {
  // Merges are compared for models and arrays only; for other kinds equal structure already means
  // the same type.
  if (a->t != MODEL_INST && !InstKindIsArray(a->t)) return 0;
  int c = Tlm_AnonMergeCmpInstances(a, b);
  // A result of 2 is treated as no difference, so that it is not read as "greater" by the map's
  // order.
  return c == 2 ? 0 : c;
}

// Declared ahead because the comparator points to the bucket while the bucket's map contains the
// comparator.
struct AnonBucket;

/* The order of a formal type's anonymous types, by their prototypes. */
struct ByKey {
  // The owning bucket, needed for its order of boolean values.
  const AnonBucket *bucket;
  bool operator()(struct Instance *a, struct Instance *b) const;
};

// One bucket serves one formal type and, for arrays, one level. Its comparator keeps the bucket's
// own address, so a bucket must not be copied or moved; the chains therefore hold pointers.
struct AnonBucket {
  struct TypeDescription *type; /* the formal type */
  int level;                    /* array level, INT_MAX for other kinds */
  std::vector<int> bool_order;  /* boolean constants: values by first occurrence */
  // Keyed by the first instance of each type. The comparator reads the instances afresh each time,
  // so the children's scratch numbers must not change while the map is in use.
  std::map<struct Instance *, AnonType *, ByKey> types{ByKey{this}};
  AnonBucket *next; /* next of the hash chain */
  AnonBucket(struct TypeDescription *t, int l, AnonBucket *n)
      : type(t), level(l), next(n) {}
};

// Structure comes before merges, which keeps types of equal structure next to each other; the
// search for a structural group looks only at the two neighbours and depends on this.
bool ByKey::operator()(struct Instance *a, struct Instance *b) const {
  int c = CmpStructure(a, b, bucket->bool_order);
  if (c == 0) c = CmpMerges(a, b);
  return c < 0;
}

struct Classification {
  // The size must match the range of ptr_bucket_1024, which indexes this vector unchecked.
  std::vector<AnonBucket *> chains = std::vector<AnonBucket *>(1024, nullptr);
  gl_list_t result = nullptr;
  struct Instance *root = nullptr;
  // The last group number given out; it is raised before use, so groups count from 1.
  int groups = 0;
};

int LevelKey(struct Instance *i) {
  return InstKindIsArray(i->t) ? InstanceArrayLevel(i) : INT_MAX;
}

// Finds the bucket of an instance or makes one at the head of its hash chain. The hash uses the
// type's name, while the match is on the descriptor itself, so types that collide stay apart.
AnonBucket *FindBucket(Classification *cl, struct Instance *i) {
  struct TypeDescription *type = InstanceTypeDesc(i);
  int level = LevelKey(i);
  unsigned long b = ptr_bucket_1024(GetName(type));
  for (AnonBucket *f = cl->chains[b]; f != nullptr; f = f->next) {
    // Arrays must agree in level as well, so one descriptor used at two levels gets two buckets.
    if (f->type == type && (level == INT_MAX || f->level == level)) return f;
  }
  cl->chains[b] = new AnonBucket(type, level, cl->chains[b]);
  return cl->chains[b];
}

void DeriveAnonType(struct Instance *i, void *data) {
  Classification *cl = static_cast<Classification *>(data);
  if (i == nullptr) Tlm_Panic(2, "DeriveAnonType", "Function called with NULL instance");
  // A nonzero number means the instance already has a type. Going on would enter it in a list
  // twice, so it is reported and left with its first index.
  if (GetTmpNum(i) != 0) {
    Tlm_FPrintf(g_error_stream, "Deriving already visited instance!\n");
    WriteInstanceName(g_error_stream, i, cl->root);
    Tlm_FPrintf(g_error_stream, "\n");
    return;
  }
  AnonBucket *f = FindBucket(cl, i);
  // The value has to be listed before the search below, since the comparator takes the boolean's
  // key from this list.
  if (i->t == BOOLEAN_CONSTANT_INST && ConstAssigned(i)) {
    int v = (As<BooleanConstantInstance>(i)->vflag & CONST_BOOL_VALUE) != 0;
    bool seen = false;
    for (int o : f->bool_order) seen = seen || o == v;
    if (!seen) f->bool_order.push_back(v);
  }
  auto it = f->types.find(i);
  AnonType *at = nullptr;
  if (it != f->types.end()) {
    at = it->second;
    gl_append(at->instances, i);
  } else {
    // The index is the position the record is about to take in the result list, counted from 1, so
    // 0 can go on meaning "not classified".
    at = new AnonType{gl_create(2), gl_length(cl->result) + 1, nullptr, nullptr, 0, 0};
    if (at->instances == nullptr) Tlm_Panic(2, "ExpandAnonResult", "Insufficient memory");
    gl_append(at->instances, i);
    gl_append(cl->result, at);
    // Inserting first makes the neighbours in sorted order available. Existing entries are not
    // moved by an insertion in a std::map, so the iterator holds.
    auto pos = f->types.emplace(i, at).first;
    /* the structural group of a neighbour with equal structure */
    AnonType *prev = pos != f->types.begin() ? std::prev(pos)->second : nullptr;
    auto after = std::next(pos);
    AnonType *next = after != f->types.end() ? after->second : nullptr;
    // Types of equal structure are adjacent, so if the group exists already, at least one
    // neighbour belongs to it; a new number is given only when neither does.
    if (prev != nullptr &&
        CmpStructure(AnonTypeFirstInstance(prev), i, f->bool_order) == 0) {
      at->group = prev->group;
    } else if (next != nullptr &&
               CmpStructure(AnonTypeFirstInstance(next), i, f->bool_order) == 0) {
      at->group = next->group;
    } else {
      at->group = ++cl->groups;
    }
    // Splices the record into a linked list that follows the map's order. With types 1 and 2
    // linked and type 3 sorting between them, the list becomes 1, 3, 2 while the result list stays
    // in order of discovery.
    at->prev = prev;
    at->next = next;
    if (prev != nullptr) prev->next = at;
    if (next != nullptr) next->prev = at;
  }
  // Set last, once the type is known; the parents visited later compare their children by this
  // number.
  SetTmpNum(i, static_cast<int>(at->index));
}

}  // namespace

// Returns the types in order of discovery, or NULL when the list cannot be created. The caller
// owns the result and releases it with DestroyAnonList.
gl_list_t DeriveAnonList(struct Instance *root) {
  /* 1. the scratch numbers start at 0: the merge detection's first walk
   * zeroes each before anything reads it */
  /* 2. the classification record and its result list */
  Classification cl;
  cl.root = root;
  cl.result = gl_create(200);
  if (cl.result == nullptr) {
    ZeroTmpNums(root, VISIT_PREFIX);
    return nullptr;
  }
  /* 3.-4. the merge detection, classifying each instance in its last walk
   * once the instance's merge list is made (postfix, as the classification
   * needs: the children first) */
  struct AnonMergeData *md = Tlm_AnonMergeMarkIP(root, DeriveAnonType, &cl);
  /* 5. the marks of the merge detection released, then the buckets */
  Tlm_AnonMergeUnmarkIP(md);
  // The head is a reference, so each chain is unlinked as it is deleted. The AnonType records
  // belong to the result list and survive, with their links to one another.
  for (AnonBucket *&head : cl.chains) {
    while (head != nullptr) {
      AnonBucket *f = head;
      head = f->next;
      delete f;
    }
  }
  return cl.result;
}

// Releases the lists and the records but not the instances, which belong to the tree. NULL is
// accepted.
void DestroyAnonList(gl_list_t list) {
  if (list == nullptr) return;
  for (unsigned long n = 1; n <= gl_length(list); n++) {
    AnonType *at = static_cast<AnonType *>(gl_fetch(list, n));
    gl_destroy(at->instances);
    delete at;
  }
  gl_destroy(list);
}

// The instance that founded the type, which is also its key in the bucket's map. A record is given
// this instance as soon as it is made, so the list is not empty.
struct Instance *AnonTypeFirstInstance(const struct AnonType *at) {
  return static_cast<struct Instance *>(gl_fetch(at->instances, 1));
}

namespace {

struct KindName {
  unsigned int kind;
  const char *name;
};
const KindName kLegend[] = {
    {MODEL_INST, "MODEL_INST"},
    {REL_INST, "REL_INST"},
    {LREL_INST, "LREL_INST"},
    {WHEN_INST, "WHEN_INST"},
    {ARRAY_INT_INST, "ARRAY_INT_INST"},
    {ARRAY_ENUM_INST, "ARRAY_ENUM_INST"},
    {REAL_ATOM_INST, "REAL_ATOM_INST"},
    {INTEGER_ATOM_INST, "INTEGER_ATOM_INST"},
    {BOOLEAN_ATOM_INST, "BOOLEAN_ATOM_INST"},
    {SYMBOL_ATOM_INST, "SYMBOL_ATOM_INST"},
    {SET_ATOM_INST, "SET_ATOM_INST"},
    {REAL_CONSTANT_INST, "REAL_CONSTANT_INST"},
    {BOOLEAN_CONSTANT_INST, "BOOLEAN_CONSTANT_INST"},
    {INTEGER_CONSTANT_INST, "INTEGER_CONSTANT_INST"},
    {SYMBOL_CONSTANT_INST, "SYMBOL_CONSTANT_INST"},
    {DUMMY_INST, "DUMMY_INST"},
};

}  // namespace

void WriteAnonList(FILE *stream, gl_list_t list, struct Instance *root, int with_merges) {
  // The marks of an earlier report are cleared, so the same list can be written more than once.
  for (unsigned long n = 1; n <= gl_length(list); n++) {
    static_cast<AnonType *>(gl_fetch(list, n))->reported = 0;
  }
  for (unsigned long n = 1; n <= gl_length(list); n++) {
    AnonType *at = static_cast<AnonType *>(gl_fetch(list, n));
    // The first record met of a formal type prints the whole linked chain, and the marks then keep
    // the other records from printing it again.
    if (at->reported) continue;
    AnonType *first = at;
    while (first->prev != nullptr) first = first->prev;
    int tot = 0;
    long sum = 0;
    for (AnonType *a = first; a != nullptr; a = a->next) {
      tot++;
      sum += static_cast<long>(gl_length(a->instances));
      a->reported = 1;
    }
    struct Instance *i = AnonTypeFirstInstance(first);
    unsigned int k = i->t;
    // Atoms, constants and relations are left out of the report; their chain has been marked
    // already, so it is not walked again.
    if (!(k == SIM_INST || k == MODEL_INST || InstKindIsArray(k))) continue;
    struct TypeDescription *d = InstanceTypeDesc(i);
    const char *relarray = "";
    const char *element = "";
    if (InstKindIsArray(k)) {
      struct TypeDescription *e = GetArrayBaseType(d);
      enum type_kind ek = GetBaseType(e);
      // Of the arrays, only those whose base type is of kind model or array are written.
      if (ek != model_type && ek != array_type) continue;
      if ((ek & TK_EQN) != 0) relarray = "relarray";
      element = GetName(e);
    }
    // As no type is empty, sum equals tot just when each type has a single instance, and then -1
    // is written: 3 types with 3 instances give sum=-1, with 7 instances sum=7. For a kind other
    // than an array the level shown is INT_MAX.
    Tlm_FPrintf(stream, "\n\nFT: %d %s (indirected = %lu) (tot=%d, sum=%ld) %s %s %s\n",
                static_cast<int>(k), InstanceType(i),
                static_cast<unsigned long>(static_cast<unsigned int>(LevelKey(i))), tot,
                sum == tot ? -1L : sum, relarray, element, "");
    for (AnonType *a = first; a != nullptr; a = a->next) {
      Tlm_FPrintf(stream, "\nAT: k=%d index=%lu, count=%lu %s\n", static_cast<int>(k),
                  a->index, gl_length(a->instances), "");
      if (with_merges) {
        Tlm_FPrintf(stream, "  MERGES:\n");
        Tlm_AnonMergeWriteList(stream, AnonTypeFirstInstance(a));
      }
      Tlm_FPrintf(stream, "  ALIKE NAMES:\n");
      for (unsigned long m = 1; m <= gl_length(a->instances); m++) {
        Tlm_FPrintf(stream, "      ");
        /* the root's name relative to itself is empty */
        struct Instance *member = static_cast<Instance *>(gl_fetch(a->instances, m));
        if (member != root) WriteInstanceName(stream, member, root);
        Tlm_FPrintf(stream, "\n");
      }
    }
  }
  for (const KindName &kn : kLegend) {
    Tlm_FPrintf(stream, "AT: name %d %s\n", static_cast<int>(kn.kind), kn.name);
  }
}

/* ---- Copying by prototype ---- */

namespace {

bool IsRelationArray(struct Instance *i) {
  return InstKindIsArray(i->t) &&
         GetArrayBaseType(InstanceTypeDesc(i)) == FindRelationType();
}

void MarkRelationVars(struct Instance *rel) {
  if (rel->t != REL_INST) return;
  struct Relation *r = GetInstanceRelationOnly(rel);
  // A relation instance can exist without its relation; it then has no variables to mark.
  if (r == nullptr) return;
  // The hook must be installed before any prototype with relations is handled; the check
  // disappears in builds that define NDEBUG.
  assert(g_relation_vars_hook != nullptr);
  gl_list_t vars = g_relation_vars_hook(r);
  for (unsigned long v = 1; v <= gl_length(vars); v++) {
    struct Instance *var = static_cast<Instance *>(gl_fetch(vars, v));
    // A variable shared by several relations is simply marked again, so it does not gain extra
    // weight.
    if (var != nullptr) SetTmpNum(var, 1);
  }
  /* a black box's data part too: each copy names its own model's */
  struct Instance *data =
      g_relation_data_hook != nullptr ? g_relation_data_hook(rel) : nullptr;
  if (data != nullptr) SetTmpNum(data, 1);
}

void MarkArrayRelationVars(struct Instance *i) { MarkRelationVars(i); }

struct Collect {
  gl_list_t paths;
};

// Visitor for the walk over the prototype: it ignores unmarked instances and records the path of
// child positions that leads to a marked one. On a failed allocation the variable is reported and
// left out of the list.
void AddAnonProtoVar(struct Instance *i, unsigned long *path, int depth, void *data) {
  if (GetTmpNum(i) == 0) return;
  Collect *c = static_cast<Collect *>(data);
  // One element more than the depth, for the closing 0. Child positions count from 1, so 0 cannot
  // be mistaken for a step.
  unsigned long *copy = static_cast<unsigned long *>(
      malloc((static_cast<size_t>(depth) + 1) * sizeof(*copy)));
  if (copy == nullptr) {
    Tlm_FPrintf(g_error_stream, "Pass2AddAnonProtoVar: Insufficient memory.");
    return;
  }
  if (depth > 0) memcpy(copy, path, static_cast<size_t>(depth) * sizeof(*copy));
  copy[depth] = 0;
  gl_append(c->paths, copy);
  // The mark gives way to the variable's position in the list, counted from 1. The target's
  // variable list is built in the same order, so position 3 means the matching variable in both.
  SetTmpNum(i, static_cast<int>(gl_length(c->paths)));
}

// Copies a relation instance for a target, with vars holding the target's variables in the
// prototype's order. The copy has no parent yet; the caller links it.
struct Instance *CopyAnonRelation(struct Instance *proto, gl_list_t vars) {
  g_copied_relation_count++;
  struct Instance *copy = CopyInstance(proto);
  /* the node copy clears the flags; the target's CONDITIONAL statements,
   * which would mark its relations, are never run */
  relinst_set_flagbit(copy, RELN_IN_CONDITIONAL,
                      relinst_flagbit(proto, RELN_IN_CONDITIONAL) != 0);
  int form = 0;
  struct Relation *r = GetInstanceRelation(proto, &form);
  if (r != nullptr) {
    // The hook is required only when there is a relation to copy, so instances without one are
    // copied even when it is not set.
    if (g_anon_relation_copy_hook == nullptr) {
      Tlm_Panic(2, "CopyAnonRelation", "Relations cannot be copied by reference yet.");
    }
    SetInstanceRelation(copy, g_anon_relation_copy_hook(proto, copy, vars), form);
  }
  return copy;
}

// Declared ahead because arrays can be nested: the element copier calls this for each inner array,
// and this calls the element copier.
struct Instance *CopyAnonArray(struct Instance *proto, gl_list_t vars);

/* The elements of a prototype array of relations, copied for a target. */
gl_list_t CopyAnonArrayChildPtrs(struct Instance *array, gl_list_t children,
                                 gl_list_t vars) {
  // Keeps a NULL child list distinct from an empty one in the copy.
  if (children == nullptr) return nullptr;
  gl_list_t out = NewList(gl_length(children) > 0 ? gl_length(children) : 1,
                          "CopyAnonArrayChildPtrs");
  for (unsigned long n = 1; n <= gl_length(children); n++) {
    struct ArrayChild *src = static_cast<ArrayChild *>(gl_fetch(children, n));
    // The struct assignment below also copies the pointer to the prototype's element, so inst has
    // to be replaced for each non-NULL element, or the target would share it.
    struct ArrayChild *dst = CreateArrayChild();
    *dst = *src;
    if (src->inst != nullptr) {
      if (InstKindIsArray(src->inst->t)) {
        dst->inst = CopyAnonArray(src->inst, vars);
      } else if (src->inst->t == REL_INST) {
        dst->inst = CopyAnonRelation(src->inst, vars);
      } else {
        // Only arrays that lead to relations can be copied this way; any other element ends in a
        // panic.
        Tlm_Panic(2, "CopyAnonArrayChildPtrs", "Non-relation array child!");
      }
      AddParent(dst->inst, array);
    }
    gl_append(out, dst);
  }
  // The elements were appended in the prototype's order, so the list is marked as sorted without
  // sorting it again; this holds as long as the prototype's list is sorted.
  gl_set_sorted(out);
  return out;
}

// Copies an array and, through the element copier, everything below it. The new array is returned
// without a parent: an inner one is linked by the element copier, the outermost by
// Pass2CopyAnonProto.
struct Instance *CopyAnonArray(struct Instance *proto, gl_list_t vars) {
  struct ArrayInstance *p = As<ArrayInstance>(proto);
  struct Instance *a = CreateArrayInstance(CopyTypeDesc(p->desc), p->level + 1);
  As<ArrayInstance>(a)->children = CopyAnonArrayChildPtrs(a, p->children, vars);
  return a;
}

}  // namespace

// Returns a list of zero-ended paths, to be released with Pass2DestroyAnonProtoVars; it is empty
// for a prototype without children and can be NULL when memory runs out. Afterwards each listed
// variable's scratch number is its position in the list.
gl_list_t Pass2CollectAnonProtoVars(struct Instance *proto) {
  /* 1. the list of paths and a first path buffer */
  gl_list_t paths = gl_create(100);
  unsigned long *path = static_cast<unsigned long *>(malloc(40 * sizeof(unsigned long)));
  if (paths == nullptr || path == nullptr) {
    Tlm_FPrintf(g_error_stream, "Pass2CollectAnonProtoVars: Insufficient memory\n");
    // Either allocation may have failed, and free accepts NULL.
    free(path);
    return paths;
  }
  /* 2. a prototype without children has no variables */
  unsigned long n = NumberChildren(proto);
  if (n == 0) {
    free(path);
    return paths;
  }
  /* 3. the variables of the relations, marked */
  ZeroTmpNums(proto, VISIT_PREFIX);
  // Only relations and relation arrays directly below the prototype are examined; those inside its
  // parts are not part of this copy.
  for (unsigned long c = 1; c <= n; c++) {
    struct Instance *child = InstanceChild(proto, c);
    if (child == nullptr) continue;
    if (child->t == REL_INST) MarkRelationVars(child);
    if (IsRelationArray(child)) ArrayVisitLocalLeaves(child, MarkArrayRelationVars);
  }
  /* 4. one path per real variable, in visiting order */
  unsigned long capacity = 40;
  // Must equal the element count allocated for path. Both are passed by address, so the walk can
  // replace the buffer by a larger one, and the pointer freed afterwards is the current one.
  Collect c{paths};
  IndexedVisitInstanceTree(proto, AddAnonProtoVar, VISIT_PREFIX, 0, &path, &capacity, &c);
  /* 5. the path buffer released */
  free(path);
  return paths;
}

void Pass2DestroyAnonProtoVars(gl_list_t paths) {
  if (paths == nullptr) return;
  // The paths were allocated one by one by the visitor, so they are freed before the list that
  // holds them.
  for (unsigned long n = 1; n <= gl_length(paths); n++) free(gl_fetch(paths, n));
  gl_destroy(paths);
}

void Pass2CopyAnonProto(struct Instance *proto, const struct BitList *bits,
                        gl_list_t paths, struct Instance *target) {
  /* 1. the statement bits of the prototype */
  OverwriteBList(bits, InstanceBitList(target));
  /* 2. off the pending list when the prototype is done */
  if (!InstanceIsPending(proto) && InstanceIsPending(target)) RemoveInstance(target);
  /* 3. the target's variables, in the prototype's order */
  gl_list_t vars = gl_create(gl_length(paths) > 0 ? gl_length(paths) : 1);
  // Follows each path down from the target: the path 2, 5, 0 leads to child 5 of the target's
  // child 2. An empty path gives the target itself.
  for (unsigned long n = 1; n <= gl_length(paths); n++) {
    const unsigned long *path = static_cast<const unsigned long *>(gl_fetch(paths, n));
    struct Instance *at = target;
    for (const unsigned long *s = path; *s != 0 && at != nullptr; s++) {
      at = InstanceChild(at, *s);
    }
    // Appended even when a step found no child and at is NULL, because skipping it would shift the
    // later variables away from their positions in the prototype.
    gl_append(vars, at);
  }
  /* 4. the children the target still lacks */
  unsigned long n = NumberChildren(proto);
  for (unsigned long c = 1; c <= n; c++) {
    struct Instance *pc = InstanceChild(proto, c);
    // Children the target already has are kept, so only empty slots that the prototype has filled
    // are considered.
    if (pc == nullptr || InstanceChild(target, c) != nullptr) continue;
    // Stays NULL for child kinds not handled below, and the target's slot is then left empty.
    struct Instance *copy = nullptr;
    if (InstKindIsArray(pc->t)) {
      copy = CopyAnonArray(pc, vars);
    } else if (pc->t == REL_INST) {
      copy = CopyAnonRelation(pc, vars);
    } else if (pc->t == DUMMY_INST) {
      // An existing universal instance of the type is preferred; a new dummy is made only when
      // there is none.
      copy = ShortCutMakeUniversalInstance(InstanceTypeDesc(pc));
      if (copy == nullptr) copy = CreateDummyInstance(InstanceTypeDesc(pc));
    }
    // The copy goes into the same position as in the prototype, since the paths and the structure
    // comparison both address children by position.
    if (copy != nullptr) LinkToParentByPos(target, copy, c);
  }
  /* 5. the variable list released */
  gl_destroy(vars);
}
