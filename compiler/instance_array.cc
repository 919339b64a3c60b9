/* Array levels: expansion, element creation and queries. */
#include "compiler/instance_array.h"

#include <climits>
#include <vector>

#include "compiler/instance_copy.h"
#include "compiler/instance_create.h"
#include "compiler/instance_fields.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/library.h"
#include "compiler/typedesc.h"
#include "utilities/pool.h"
#include "utilities/print.h"

using namespace instance_fields;

namespace {

// Stays NULL until InitInstanceNanny makes the store. CreateArrayChild draws the records from it
// and DestroyArrayChild gives them back to it, so the pool must outlive the child lists that hold
// its records.
pool_store_t g_nanny = nullptr; /* ArrayChild records */

// Does not return, and the callers count on that: they go on to use a pointer or a kind right
// after the test without a second check. The message is passed as an argument to "%s", so a
// percent sign in it is harmless.
[[noreturn]] void Internal(const char *function, const char *msg) {
  Tlm_Panic(2, function, "%s", msg);
}

// The checked way to the array fields. Several functions call it and drop the result, just to end
// the program early on NULL or on an instance that is no array.
struct ArrayInstance *Level(struct Instance *i, const char *function, const char *msg) {
  if (i == nullptr || !InstKindIsArray(i->t)) Internal(function, msg);
  return As<ArrayInstance>(i);
}

struct ArrayChild *Record(gl_list_t l, unsigned long n) {
  return static_cast<ArrayChild *>(gl_fetch(l, n));
}

// Counts the subscripts of the whole array type, not those left below this level. The levels of
// one array share a type description, so the answer is the same at whichever level it is asked.
unsigned long Depth(struct ArrayInstance *a) {
  return gl_length(GetArrayIndexList(a->desc));
}

/* Makes the record's child, and links it to the level unless the child has
 * the level as parent already: the shared rhs instance, or the one instance
 * of a UNIVERSAL element type, stands in several records of the level, and
 * a parent is listed once however many of its slots hold the child (else
 * destroying the level would leave the child a parent and never free it).
 * A child that could not be made stays NULL, unlinked. */
void FillRecord(struct Instance *array, struct ArrayChild *rec, struct Instance *rhsinst,
                struct Instance *arginst) {
  rec->inst = CreateArrayChildInst(array, rhsinst, arginst);
  if (rec->inst == nullptr) return;
  if (SearchForParent(rec->inst, array) != 0) return;
  AddParent(rec->inst, array);
}

// Integer subscripts arrive as long but are stored in an int, so this test has to come before the
// narrowing cast; otherwise two distinct subscripts could end up as the same key.
bool FitsInKey(long v) { return v >= INT_MIN && v <= INT_MAX; }

/* Expands one level node over the set (steps 3 to 5 of the expansion). */
void ExpandNode(struct Instance *node, struct SetInstValue *set, struct Instance *rhsinst,
                struct Instance *arginst, gl_list_t rhslist) {
  struct ArrayInstance *a =
      Level(node, nullptr, "Incorrect array structure in RecursiveExpand.\n");
  // A NULL list means not expanded, while a list of length 0 means expanded over nothing.
  // Expanding twice would lose the first list with its records and parent links.
  if (a->children != nullptr) {
    Internal(nullptr, "Attempt to expand previously expanded array.\n");
  }
  enum SetInstValueKind kind = KindOfSet(set);
  // Handled before the kind tests because an empty set is neither an integer nor a string set and
  // so suits either kind of level. The empty list marks the level as expanded, and NextToExpand
  // then answers 0 instead of naming this level again.
  if (kind == empty_set) {
    a->children = NewList(0, "ExpandArray");
    return;
  }
  if (kind == integer_set && node->t != ARRAY_INT_INST) {
    Internal(nullptr, "Attempt to expand alias array with incorrect set type.\n");
  }
  if (kind == string_set && node->t != ARRAY_ENUM_INST) {
    Internal(nullptr, "Attempt to expand array with incorrect set type.\n");
  }
  unsigned long k = Cardinality(set);
  a->children = NewList(k, "ExpandArray");
  for (unsigned long e = 1; e <= k; e++) {
    // Serves twice: as the probe for the search in rhslist and as the source of the new record's
    // name.
    struct ArrayChild key = {};
    if (kind == integer_set) {
      long v = FetchIntMember(set, e);
      // A subscript out of range is reported and skipped, so the level can end up with fewer than
      // k children: over {1, 3000000000} it gets the one child with key 1.
      if (!FitsInKey(v)) {
        Tlm_FPrintf(g_error_stream, "Array subscript %ld does not fit in 32 bits.\n", v);
        continue;
      }
      key.name.index = static_cast<int>(v);
    } else {
      key.name.str = FetchStrMember(set, e);
    }
    struct Instance *rhs = rhsinst;
    // With a list given, the element for this key comes from the record with the same key, and
    // rhsinst is not used. When the key is absent, rhs becomes NULL after the message, and
    // CreateArrayChildInst then makes a new child instead of sharing one.
    if (rhslist != nullptr) {
      unsigned long pos =
          gl_search(rhslist, &key, kind == integer_set ? CmpIntIndex : CmpStrIndex);
      if (pos == 0) {
        Tlm_FPrintf(g_error_stream,
                    kind == integer_set
                        ? "ALIASES-IS_A integer child has skipped town.\n"
                        : "ALIASES-IS_A symbol child has skipped town.\n");
        rhs = nullptr;
      } else {
        rhs = Record(rhslist, pos)->inst;
      }
    }
    struct ArrayChild *rec = CreateArrayChild();
    rec->name = key.name;
    FillRecord(node, rec, rhs, arginst);
    gl_append(a->children, rec);
  }
  // The records were appended in the order of the set's members. Sorting them by key is what lets
  // ForOrAdd add later with gl_insert_sorted under the same comparison, and lets CmpStructure pair
  // the records of two levels by position.
  gl_sort(a->children, kind == integer_set ? CmpIntIndex : CmpStrIndex);
}

/* Replaces the nodes of a level by the nodes of the level below them, in
 * list order. Every node must be an expanded array level. */
void LevelBelow(std::vector<struct Instance *> *nodes) {
  // Collected apart because *nodes is still being read, and swapped in at the end. Two nodes with
  // three children each give six nodes, those of the first node first; a node expanded over an
  // empty set adds none. A child that could not be made goes in as NULL.
  std::vector<struct Instance *> below;
  for (struct Instance *node : *nodes) {
    struct ArrayInstance *a =
        Level(node, nullptr, "Incorrect array structure in RecursiveExpand.\n");
    if (a->children == nullptr) {
      Internal(nullptr, "Incorrect call to ExpandArray died in RecursiveExpand.\n");
    }
    for (unsigned long c = 1; c <= gl_length(a->children); c++) {
      below.push_back(Record(a->children, c)->inst);
    }
  }
  nodes->swap(below);
}

/* The element of a level found or added by key. */
struct Instance *ForOrAdd(struct Instance *array, const struct ArrayChild &key,
                          CmpFunc cmp, struct Instance *rhsinst,
                          struct Instance *arginst) {
  struct ArrayInstance *a = As<ArrayInstance>(array);
  // Adding a first key gives the level its list, so from then on it counts as expanded, and
  // ExpandNode would end the program on it.
  if (a->children != nullptr) {
    unsigned long pos = gl_search(a->children, &key, cmp);
    if (pos != 0) return Record(a->children, pos)->inst;
  } else {
    a->children = NewList(7, "ForOrAddChild");
  }
  struct ArrayChild *rec = CreateArrayChild();
  rec->name = key.name;
  FillRecord(array, rec, rhsinst, arginst);
  // The record goes in even when its child could not be made. A later call with the same key then
  // finds it and returns NULL without trying again.
  gl_insert_sorted(a->children, rec, cmp);
  return rec->inst;
}

}  // namespace

/* ---- The record pool ---- */

void InitInstanceNanny(void) {
  pool_init_module_store(&g_nanny, "InitInstanceNanny", 2, 255, sizeof(struct ArrayChild),
                         1, 200);
}

void DestroyInstanceNanny(void) { pool_destroy_module_store(&g_nanny); }

void ReportInstanceNanny(void) { pool_report_module_store(g_nanny, "InstanceNanny"); }

struct ArrayChild *CreateArrayChild(void) {
  // Without a pool there is nothing to draw from, and that case ends the program just as an
  // exhausted pool does; InitInstanceNanny must therefore come before the first array is expanded.
  void *p = g_nanny != nullptr ? pool_get_element(g_nanny) : nullptr;
  if (p == nullptr)
    Tlm_Panic(2, "CreateArrayChild", "Unable to allocate an array child.\n");
  struct ArrayChild *c = static_cast<ArrayChild *>(p);
  // Cleared because FillRecord leaves inst alone when no child can be made, and readers of the
  // lists take NULL as an empty slot.
  c->inst = nullptr;
  c->name.str = nullptr;
  return c;
}

// Returns just the record. The instance it points to is neither destroyed nor unlinked from its
// parent; that is left to the caller.
void DestroyArrayChild(struct ArrayChild *c) {
  if (c != nullptr) pool_free_element(g_nanny, c);
}

/* ---- Levels ---- */

unsigned long NumberofDereferences(struct Instance *array) {
  struct ArrayInstance *a =
      Level(array, "NumberofDereferences",
            "Incorrect instance type passed to NumberofDereferences.\n");
  // level counts from 0, so with three subscripts the top level gives 3 - 0 = 3 and the innermost
  // gives 3 - 2 = 1.
  return Depth(a) - static_cast<unsigned long>(a->level);
}

// The index list belongs to the type, so n counts from the array's first subscript even when a
// lower level is passed.
struct Set *IndexSet(struct Instance *array, unsigned long n) {
  struct ArrayInstance *a =
      Level(array, nullptr, "Incorrect instance type passed to IndexSet.\n");
  return GetIndexSet(static_cast<IndexType *>(gl_fetch(GetArrayIndexList(a->desc), n)));
}

// Looks at first children alone, which suffices when whole levels are expanded at a time, as
// ExpandArray does. With the top level expanded over {1,2} and the next one not, the walk goes to
// child 1 with count 2, finds no list there and returns 2. Reaching an element, or an empty slot,
// gives 0.
unsigned long NextToExpand(struct Instance *array) {
  Level(array, nullptr, "Incorrect instance type passed to NextToExpand.\n");
  unsigned long count = 1;
  struct Instance *node = array;
  while (node != nullptr && InstKindIsArray(node->t)) {
    gl_list_t kids = As<ArrayInstance>(node)->children;
    if (kids == nullptr) return count;
    if (gl_length(kids) == 0) return 0;
    node = Record(kids, 1)->inst;
    count++;
  }
  return 0;
}

int RectangleArrayExpandedMemo(struct Instance *array, struct RectangleMemo *memo) {
  Level(array, nullptr, "Incorrect instance type passed to RectangleArrayExpanded.\n");
  std::vector<struct Instance *> path;
  bool expanded = true;
  for (struct Instance *node = array; node != nullptr && InstKindIsArray(node->t);) {
    // A remembered level already holds the answer for the rest of its first-child path, so the
    // walk can stop here and pass that answer up to the levels gathered in path. Arrays that share
    // lower levels thus do not walk them again.
    auto known = memo->known.find(node);
    if (known != memo->known.end()) {
      expanded = known->second;
      break;
    }
    path.push_back(node);
    gl_list_t kids = As<ArrayInstance>(node)->children;
    if (kids == nullptr) {
      expanded = false;
      break;
    }
    if (gl_length(kids) == 0) break;
    node = Record(kids, 1)->inst;
  }
  /* every level of the path has the answer of the path's end */
  for (struct Instance *node : path) memo->known.emplace(node, expanded);
  return expanded;
}

int ArrayLevelExpanded(struct Instance *array) {
  return Level(array, nullptr, "Incorrect instance type passed to ArrayLevelExpanded.\n")
             ->children != nullptr;
}

int RectangleArrayExpanded(struct Instance *array) {
  Level(array, nullptr, "Incorrect instance type passed to RectangleArrayExpanded.\n");
  return NextToExpand(array) == 0;
}

std::vector<struct Instance *> ArrayLevelNodes(struct Instance *array, unsigned long n) {
  std::vector<struct Instance *> nodes{array};
  // For n = 1 the loop does not run and the array itself is the answer; for n = 3 it goes down
  // twice. LevelBelow ends the program if a level on the way is not expanded.
  for (unsigned long level = 1; level < n; level++) LevelBelow(&nodes);
  return nodes;
}

void ExpandArrayLevel(const std::vector<struct Instance *> &nodes,
                      struct SetInstValue *set, struct Instance *rhsinst,
                      struct Instance *arginst, gl_list_t rhslist) {
  // The nodes get records of their own, but at the last subscript they share the elements:
  // rhsinst, or the matching entry of rhslist, is the same instance under each node. The set is
  // read again for each node, so it must stay unchanged until the loop ends.
  for (struct Instance *node : nodes) ExpandNode(node, set, rhsinst, arginst, rhslist);
}

int NextLevelToExpand(std::vector<struct Instance *> *nodes, unsigned long *n) {
  for (;;) {
    /* the first node decides, as on the first-child path: an expanded
     * level with children leads on */
    if (nodes->empty()) return 0;
    struct Instance *first = (*nodes)[0];
    if (first == nullptr || !InstKindIsArray(first->t)) return 0;
    gl_list_t kids = As<ArrayInstance>(first)->children;
    if (kids == nullptr || gl_length(kids) == 0) return 0;
    // Moves all branches down together, though just the first was looked at, so a sibling that is
    // not expanded ends the program here. Starting at level 1 with level 2 expanded and level 3
    // not, *n goes to 2, the loop runs again, *n goes to 3 and the answer is 1.
    LevelBelow(nodes);
    ++*n;
    first = (*nodes)[0];
    if (first == nullptr || !InstKindIsArray(first->t)) return 0;
    if (As<ArrayInstance>(first)->children == nullptr) return 1;
  }
}

void ExpandArray(struct Instance *array, unsigned long n, struct SetInstValue *set,
                 struct Instance *rhsinst, struct Instance *arginst, gl_list_t rhslist) {
  Level(array, nullptr, "Incorrect instance type passed to ExpandArray.\n");
  ExpandArrayLevel(ArrayLevelNodes(array, n), set, rhsinst, arginst, rhslist);
}

struct Instance *ForOrAddIntChild(struct Instance *array, long key,
                                  struct Instance *rhsinst, struct Instance *arginst) {
  if (array == nullptr || !InstKindIsArray(array->t)) {
    Internal(nullptr, "Wrong type passed to ForOrAddIntChild.\n");
  }
  // A level keyed by symbols answers NULL without a message, whereas a key out of range is
  // reported below. In both cases no record is added.
  if (array->t != ARRAY_INT_INST) return nullptr;
  if (!FitsInKey(key)) {
    Tlm_FPrintf(g_error_stream, "Array subscript %ld does not fit in 32 bits.\n", key);
    return nullptr;
  }
  struct ArrayChild k = {};
  k.name.index = static_cast<int>(key);
  return ForOrAdd(array, k, CmpIntIndex, rhsinst, arginst);
}

struct Instance *ForOrAddStrChild(struct Instance *array, Symbol key,
                                  struct Instance *rhsinst, struct Instance *arginst) {
  if (array == nullptr || !InstKindIsArray(array->t)) {
    Internal(nullptr, "Wrong type passed to ForOrAddStrChild.\n");
  }
  if (array->t != ARRAY_ENUM_INST) return nullptr;
  struct ArrayChild k = {};
  k.name.str = key;
  return ForOrAdd(array, k, CmpStrIndex, rhsinst, arginst);
}

// Decides in a fixed order what the child is, and does not link it to the level: FillRecord adds
// the parent afterwards. array must be an array level, as the cast is not checked here.
struct Instance *CreateArrayChildInst(struct Instance *array, struct Instance *rhsinst,
                                      struct Instance *arginst) {
  struct ArrayInstance *a = As<ArrayInstance>(array);
  struct TypeDescription *atype = a->desc;
  /* 1. more subscripts follow: the next level */
  if (static_cast<unsigned long>(a->level) + 1 < Depth(a)) {
    // This case comes before the shared element, so rhsinst is used at the last subscript alone.
    // With three subscripts, level 0 passes 0 + 1 < 3 and asks for level number 2, which counts
    // from 1 while the field counts from 0; at level 2 the test 3 < 3 fails and an element is
    // made.
    CopyTypeDesc(atype);
    return CreateArrayInstance(atype, a->level + 2);
  }
  /* 2. a shared element */
  if (rhsinst != nullptr) return rhsinst;
  /* 3. a new element of the element type */
  struct TypeDescription *et = GetArrayBaseType(atype);
  // Relations, logical relations and WHENs are told by the array type's own flags, ahead of the
  // NULL test on et, because their arrays may name no element type; the general type then stands
  // in.
  if (GetArrayBaseIsRelation(atype)) {
    return CreateRelationInstance(et != nullptr ? et : FindRelationType(), 1);
  }
  if (GetArrayBaseIsLogRel(atype)) {
    return CreateLogRelInstance(et != nullptr ? et : FindLogRelType());
  }
  if (GetArrayBaseIsWhen(atype)) {
    return CreateWhenInstance(et != nullptr ? et : FindWhenType());
  }
  if (et == nullptr) {
    Tlm_FPrintf(g_error_stream, "Uggggh! CreateArrayChildInst.\n");
    return nullptr;
  }
  // Must come before the switch, or a universal type that already has its instance would get a
  // second one.
  if (struct Instance *u = ShortCutMakeUniversalInstance(et)) return u;
  switch (GetBaseType(et)) {
    case real_type:
    case real_constant_type:
      return CreateRealInstance(et);
    case integer_type:
    case integer_constant_type:
      return CreateIntegerInstance(et);
    case boolean_type:
    case boolean_constant_type:
      return CreateBooleanInstance(et);
    case symbol_type:
    case symbol_constant_type:
      return CreateSymbolInstance(et);
    case set_type:
      // The array type, not the element type, tells whether the new set is to hold integers or
      // symbols.
      return CreateSetInstance(et, GetArrayBaseIsInt(atype));
    case model_type: {
      // A copy of the type's prototype is preferred, and a model is built from its type when the
      // copy gives NULL.
      struct Instance *m = CopyFromPrototype(et);
      if (m == nullptr) m = CreateModelInstance(et);
      // A universal model can come back already waiting in the pending list. It then keeps the
      // arguments it has and is not queued a second time.
      if (!(GetUniversalFlag(et) && InstanceIsPending(m))) {
        CopyArgInstChildren(m, arginst);
        InsertPendingEntry(nullptr, m);
      }
      return m;
    }
    default:
      Tlm_FPrintf(g_error_stream, "Uggggh! CreateArrayChildInst.\n");
      return nullptr;
  }
}

struct SetInstValue *ExtractIndices(struct Instance *array) {
  if (array == nullptr || !InstKindIsArray(array->t)) return nullptr;
  gl_list_t kids = As<ArrayInstance>(array)->children;
  // A level not yet expanded gives NULL, while one expanded over nothing gives an empty set, so
  // the caller can tell the two apart.
  if (kids == nullptr) return nullptr;
  struct SetInstValue *s = CreateEmptySet();
  for (unsigned long c = 1; c <= gl_length(kids); c++) {
    struct ArrayChild *rec = Record(kids, c);
    // One record without an instance spoils the whole answer: the keys gathered so far are
    // destroyed, so that a partial set is not taken for the full one.
    if (rec == nullptr || rec->inst == nullptr) {
      Tlm_FPrintf(g_error_stream, "Illegal array data structure in ExtractIndices.\n");
      DestroySet(s);
      return nullptr;
    }
    if (array->t == ARRAY_INT_INST) {
      InsertInteger(s, rec->name.index);
    } else {
      InsertString(s, rec->name.str);
    }
  }
  return s;
}

int ForEachArrayElement(struct Instance *array, int (*fn)(struct Instance *, void *),
                        void *data) {
  struct Frame {
    gl_list_t kids;
    unsigned long next; /* the record to take next, 1-based */
  };
  std::vector<Frame> frames{{As<ArrayInstance>(array)->children, 1}};
  while (!frames.empty()) {
    Frame &f = frames.back();
    if (f.next > gl_length(f.kids)) {
      frames.pop_back();
      continue;
    }
    // The position is advanced before anything is pushed, because push_back may move the frames
    // and leave f dangling. When the child level is done, its parent resumes at the following
    // record.
    struct Instance *child = Record(f.kids, f.next++)->inst;
    if (child != nullptr && InstKindIsArray(child->t)) {
      frames.push_back({As<ArrayInstance>(child)->children, 1});
    } else if (!fn(child, data)) {
      return 0;
    }
  }
  return 1;
}

// Goes down by a count of levels and not by the kind of what it meets. With two subscripts the top
// frame has levels 2, its children are pushed with levels 1, and their children are handed to fn.
void ArrayVisitLocalLeaves(struct Instance *array, void (*fn)(struct Instance *)) {
  if (array == nullptr || !InstKindIsArray(array->t)) {
    Internal("ArrayVisitLocalLeaves", "Incorrect instance type (nonarray) given.\n");
  }
  /* the levels below array, each with its depth below it */
  struct Frame {
    struct Instance *node;
    unsigned long levels; /* levels below node to the instances wanted */
    unsigned long next;   /* the record to take next, 1-based */
  };
  std::vector<Frame> frames{{array, NumberofDereferences(array), 1}};
  if (frames.back().levels == 0) {
    fn(array);
    return;
  }
  while (!frames.empty()) {
    Frame &f = frames.back();
    gl_list_t kids = As<ArrayInstance>(f.node)->children;
    if (f.next > gl_length(kids)) {
      frames.pop_back();
      continue;
    }
    struct Instance *child = Record(kids, f.next++)->inst;
    // Empty slots are passed over here, whereas ForEachArrayElement hands them to its function as
    // NULL.
    if (child == nullptr) continue;
    if (f.levels == 1) {
      fn(child);
    } else {
      frames.push_back({child, f.levels - 1, 1});
    }
  }
}

gl_list_t CollectArrayLeaves(struct Instance *array, gl_list_t list) {
  if (list == nullptr) list = NewList(10, "CollectArrayLeaves");
  ForEachArrayElement(
      array,
      [](struct Instance *leaf, void *out) {
        // An instance held by several slots is appended once for each slot, so the list can hold
        // duplicates. The constant answer 1 keeps the walk going to the end.
        if (leaf != nullptr) gl_append(static_cast<gl_list_t>(out), leaf);
        return 1;
      },
      list);
  return list;
}

namespace {

/* The child lists of two array levels being compared record by record. */
struct CmpFrame {
  gl_list_t ka;
  gl_list_t kb;
  unsigned long n;    /* records in each */
  unsigned long next; /* the record to compare next, 1-based */
  CmpFunc keys;
};

/* What OpenLevels answers when the two levels are to be compared record
 * by record (a frame was pushed). */
constexpr int kOpened = 2;

// Settles what the two levels show by themselves and pushes a frame when their records must
// decide. It does not test b for NULL; CmpArrayInstances and CmpChildren do that first.
int OpenLevels(struct Instance *a, struct Instance *b, std::vector<CmpFrame> *frames) {
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (a->t != b->t) return 1;
  gl_list_t ka = As<ArrayInstance>(a)->children;
  gl_list_t kb = As<ArrayInstance>(b)->children;
  unsigned long na = gl_length(ka);
  unsigned long nb = gl_length(kb);
  // The level with more children comes first: 3 against 2 gives -1. Past this line the lengths are
  // equal, so a frame needs a single count for both lists.
  if (na != nb) return na > nb ? -1 : 1;
  frames->push_back({ka, kb, na, 1, a->t == ARRAY_INT_INST ? CmpIntIndex : CmpStrIndex});
  return kOpened;
}

int CmpChildren(struct Instance *a, struct Instance *b, std::vector<CmpFrame> *frames) {
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  if (a->t != b->t) return 1;
  if (InstKindIsArray(a->t)) return OpenLevels(a, b, frames);
  if (InstKindIsConstant(a->t)) return CmpAtomValues(a, b);
  if (a->t == MODEL_INST || InstKindIsAtom(a->t)) {
    // Compares the addresses of the type descriptions: two models or atoms count as equal when
    // they share one description, whatever values or parts they hold.
    return DescOf(a) == DescOf(b) ? 0 : 1;
  }
  // The kinds left, relations among them, are equal once their kinds agree; their contents are not
  // looked at.
  return 0;
}

/* The structures compared level by level, the levels being compared on a
 * stack of the comparison's own. */
int CmpStructure(struct Instance *a, struct Instance *b) {
  std::vector<CmpFrame> frames;
  int r = OpenLevels(a, b, &frames);
  if (r != kOpened) return r;
  while (!frames.empty()) {
    CmpFrame &f = frames.back();
    if (f.next > f.n) {
      /* equal so far: the level above goes on */
      frames.pop_back();
      continue;
    }
    struct ArrayChild *ra = Record(f.ka, f.next);
    struct ArrayChild *rb = Record(f.kb, f.next);
    // Advanced before CmpChildren, which may push a frame and so invalidate f. The keys are
    // compared first: for {1,2} against {1,3} the sizes match, key 1 matches with its child, and
    // then keys 2 and 3 decide, without a look at the second children.
    f.next++;
    r = f.keys(ra, rb);
    if (r != 0) return r;
    r = CmpChildren(ra->inst, rb->inst, &frames);
    // kOpened is no verdict: it means a frame for the child levels now lies on top, and the next
    // turn of the loop compares those before the rest of this level.
    if (r != 0 && r != kOpened) return r;
  }
  return 0;
}

}  // namespace

int CmpArrayInstances(struct Instance *a, struct Instance *b) {
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  // The element type is compared once, at the top, since the levels below carry the same type
  // description. The index sets are not compared as types; the keys present in the levels stand
  // for them in CmpStructure.
  if (GetArrayBaseType(DescOf(a)) != GetArrayBaseType(DescOf(b))) return 1;
  return CmpStructure(a, b);
}
