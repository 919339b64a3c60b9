/* Type descriptions: constructors, reference counting and release, the
 * shared array descriptions, refinement queries and the equivalence test. */
#include "compiler/typedesc.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compiler/childlist.h"
#include "compiler/methods.h"
#include "compiler/name.h"
#include "compiler/sets.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "compiler/typewrite.h"
#include "utilities/print.h"

namespace {

/* Serial number of the next description; never reset. */
int32_t g_next_parse_id = 1;

/* The shared array descriptions, oldest first (walked from the back, so the
 * newest is met first), and the number of them made since the list was last
 * empty, which names them. */
std::vector<struct TypeDescription *> g_array_descs;
unsigned long g_array_desc_count = 0;

/* The two shared index types without set. */
struct IndexType g_int_index = {nullptr, nullptr, 1};
// Neither shared type has a set text, so IndexTypeListsEqual matches them through its pointer test
// alone. DestroyIndexType recognises them by address and leaves them, so they may stand in many
// index lists at once.
struct IndexType g_sym_index = {nullptr, nullptr, 0};

/* The base-type names, in the order of BaseTypeIndex. */
constexpr int BASE_NAME_COUNT = 17;
// CreateEquationDesc reads this table directly as well, so a kind's position here and its number
// in BaseTypeIndex must change together.
const char *const g_base_texts[BASE_NAME_COUNT] = {"real",
                                                   "integer",
                                                   "boolean",
                                                   "symbol",
                                                   "set",
                                                   "real_constant",
                                                   "integer_constant",
                                                   "boolean_constant",
                                                   "symbol_constant",
                                                   "MODEL",
                                                   "ARRAY",
                                                   "PATCH",
                                                   "relation",
                                                   "logic_relation",
                                                   "when",
                                                   "unSELECTed_part",
                                                   "EXTERNAL_MODEL"};
// Filled by DefineBaseTypeNames; until then every entry is NULL and BaseTypeName returns NULL.
Symbol g_base_names[BASE_NAME_COUNT] = {};

int BaseTypeIndex(uint32_t kind) {
  switch (kind) {
    case real_type:
      return 0;
    case integer_type:
      return 1;
    case boolean_type:
      return 2;
    case symbol_type:
      return 3;
    case set_type:
      return 4;
    case real_constant_type:
      return 5;
    case integer_constant_type:
      return 6;
    case boolean_constant_type:
      return 7;
    case symbol_constant_type:
      return 8;
    case model_type:
      return 9;
    case array_type:
      return 10;
    case patch_type:
      return 11;
    case relation_type:
      return 12;
    case logrel_type:
      return 13;
    case when_type:
      return 14;
    case dummy_type:
      return 15;
    default:
      // A kind without a case of its own lands here and is named "EXTERNAL_MODEL"; no error is
      // reported.
      return 16;
  }
}

// Tells which kinds keep their data in u.constant; the atom kinds keep theirs in u.atom.
bool IsConstantTypeKind(uint32_t t) {
  return t == real_constant_type || t == integer_constant_type ||
         t == boolean_constant_type || t == symbol_constant_type;
}

/* A zeroed description of kind t with count 1 and the next parse id; NULL
 * when memory runs out. */
struct TypeDescription *NewDesc(Symbol name, enum type_kind t) {
  // The zeroing is needed, not just tidy: DeleteTypeDesc releases the parts of every kind and
  // relies on those this kind does not use being NULL.
  struct TypeDescription *d =
      static_cast<struct TypeDescription *>(calloc(1, sizeof(struct TypeDescription)));
  if (d == nullptr) return nullptr;
  d->name = name;
  d->t = t;
  d->ref_count = 1;
  // The id is taken after the allocation has succeeded, so a failed one uses up no number. Ids
  // grow with each description, which lets CmpTypeDescs put an older version of a name before a
  // newer one.
  d->parse_id = g_next_parse_id++;
  return d;
}

/* Gives d its parent: one reference, and the refiners entry when asked. */
void LinkParent(struct TypeDescription *d, struct TypeDescription *parent, bool enter) {
  if (parent == nullptr) return;
  // The child's counted reference keeps the parent alive as long as the child exists. The entry in
  // the parent's refiners is a bare pointer that counts for nothing; counting it too would make a
  // cycle that never reaches 0.
  d->refines = CopyTypeDesc(parent);
  // The refiners list is sorted by name and parse id, so both must already be set in d; NewDesc
  // does that.
  if (enter) AddTypeRefiner(parent, d);
}

// Releases the index types first and the list after them. The two shared index types may be among
// the elements, as DestroyIndexType passes over them.
void DestroyIndexList(gl_list_t list) {
  if (list == nullptr) return;
  unsigned long n = gl_length(list);
  for (unsigned long i = 1; i <= n; i++)
    DestroyIndexType(static_cast<struct IndexType *>(gl_fetch(list, i)));
  gl_destroy(list);
}

// Compares two ints as flags: Truth(1, 4) holds although the numbers differ, Truth(0, 4) does not.
bool Truth(int a, int b) { return (a != 0) == (b != 0); }

/* One level of TypeHasParameterizedParts over a statement list. */
bool ListHasParameterizedParts(const struct StatementList *stats) {
  // A NULL list has length 0, so the loop is skipped and the answer is false.
  unsigned long n = static_cast<unsigned long>(StatementListLength(stats));
  for (unsigned long i = 1; i <= n; i++) {
    const struct Statement *s = GetStatement(stats, i);
    switch (StatementType(s)) {
      case IS_A:
      case IS_REFINED_TO:
      case WILLBE: {
        const struct TypeDescription *d = GetStatTypeDesc(s);
        // The description is NULL for "set" and may be NULL for a name the lookup does not find;
        // such a statement counts as having no parameters.
        if (d != nullptr && TypeHasParameters(d)) return true;
        break;
      }
      case FOR:
        // The FOR's own flags tell whether its body holds a statement that names a type, so a body
        // without one is not walked.
        if ((ForContains(s) &
             (CONTAINS_IS_A | CONTAINS_WILLBE | CONTAINS_IS_REFINED_TO)) != 0 &&
            ListHasParameterizedParts(ForStatStmts(s)))
          return true;
        break;
      case SELECT:
        // Each case has a statement list of its own, and one case with a parameterized type
        // settles the answer for the whole SELECT.
        for (const struct SelectList *c = SelectStatCases(s); c != nullptr;
             c = NextSelectCase(c)) {
          if (ListHasParameterizedParts(SelectStatementList(c))) return true;
        }
        break;
      default:
        break;
    }
  }
  return false;
}

/* The chain from the root down to d. */
std::vector<const struct TypeDescription *> ChainFromRoot(
    const struct TypeDescription *d) {
  // Collected from d upwards and then reversed: for C refining B refining A the walk gives C, B, A
  // and the result is A, B, C. A NULL d gives an empty vector, so a caller that takes front() must
  // rule NULL out first.
  std::vector<const struct TypeDescription *> chain;
  for (; d != nullptr; d = d->refines) chain.push_back(d);
  return std::vector<const struct TypeDescription *>(chain.rbegin(), chain.rend());
}

bool SameLists(const struct StatementList *a, const struct StatementList *b) {
  // OrderStatementLists reports the first differing position here; equality needs just its result.
  int pos;
  return OrderStatementLists(a, b, &pos) == 0;
}

}  // namespace

/* ---- Base-type names ---- */

void DefineBaseTypeNames(void) {
  // The names are interned, so callers can compare them by pointer. They point into the string
  // space and become invalid with DestroyStringSpace.
  for (int i = 0; i < BASE_NAME_COUNT; i++) g_base_names[i] = AddSymbol(g_base_texts[i]);
}

Symbol BaseTypeName(uint32_t kind) { return g_base_names[BaseTypeIndex(kind)]; }

/* ---- Constructors ---- */

struct TypeDescription *CreateModelTypeDesc(
    Symbol name, struct TypeDescription *refines, struct Module *mod,
    struct ChildList *children, gl_list_t methods, struct StatementList *stats,
    int universal, struct StatementList *parameters, struct StatementList *reductions,
    struct StatementList *absorbed, struct StatementList *wheres) {
  // The children, methods and statement lists are stored without raising any count: the
  // description takes over the caller's references, and DeleteTypeDesc drops them. When NewDesc
  // fails, nothing has been stored or released.
  struct TypeDescription *d = NewDesc(name, model_type);
  if (d == nullptr) return nullptr;
  d->universal = static_cast<short>(universal);
  d->mod = mod;
  d->children = children;
  d->methods = methods;
  d->stats = stats;
  d->u.modarg.plist = parameters;
  d->u.modarg.rlist = reductions;
  d->u.modarg.absorbed = absorbed;
  d->u.modarg.wlist = wheres;
  d->u.modarg.argcount = CountModelArguments(parameters);
  // Each helper returns its flag bit or 0, so the results can be combined directly. The parameter
  // test looks up the types named in stats, so those types must be findable by now to be counted.
  d->flags = static_cast<unsigned short>(TypeHasDefaultStatements(stats) |
                                         TypeHasParameterizedParts(stats, parameters) |
                                         TYPESHOW);
  LinkParent(d, refines, true);
  // The METHODs were built before the type had an id; they can be marked with their owner only
  // after NewDesc has given one.
  SetProcedureParseIds(d->parse_id, methods);
  return d;
}

struct TypeDescription *CreateAtomTypeDesc(
    Symbol name, enum type_kind t, struct TypeDescription *refines, struct Module *mod,
    struct ChildList *children, gl_list_t methods, struct StatementList *stats,
    unsigned int byte_length, struct ChildDesc *childinfo, int defaulted, double rval,
    const Dimensions *dim, int universal, int ival, Symbol sval) {
  // Takes over children, methods, stats and childinfo as CreateModelTypeDesc does its parts. Of
  // rval, ival and sval just the one that fits t is stored.
  struct TypeDescription *d = NewDesc(name, t);
  if (d == nullptr) return nullptr;
  d->universal = static_cast<short>(universal);
  d->mod = mod;
  d->children = children;
  d->methods = methods;
  d->stats = stats;
  d->u.atom.byte_length = byte_length;
  d->u.atom.childinfo = childinfo;
  d->u.atom.defaulted = defaulted != 0;
  switch (t) {
    case real_type:
      d->u.atom.defval.real = rval;
      break;
    case integer_type:
      d->u.atom.defval.integer = ival;
      break;
    case boolean_type:
      // Folded to 0 or 1, so that TypesAreEquivalent, which compares the integers, sees defaults
      // given as 1 and 5 as the same truth value.
      d->u.atom.defval.integer = ival != 0;
      break;
    case symbol_type:
      d->u.atom.defval.symbol = sval;
      break;
    case set_type:
      break;
    default:
      Tlm_FPrintf(g_error_stream,
                  "CreateAtomTypeDesc called with unexpected type for %s\n",
                  name != nullptr ? name : "");
      // The description is still made and returned, but marked as having no default, since no
      // value was stored for it.
      d->u.atom.defaulted = 0;
      break;
  }
  // Stored as the pointer given; TypesAreEquivalent compares dimensions by address, so equal
  // dimensions must be the same object.
  d->u.atom.dimp = dim;
  d->flags = static_cast<unsigned short>(TypeHasDefaultStatements(stats) | TYPESHOW);
  LinkParent(d, refines, true);
  SetProcedureParseIds(d->parse_id, methods);
  return d;
}

struct TypeDescription *CreateConstantTypeDesc(Symbol name, enum type_kind t,
                                               struct TypeDescription *refines,
                                               struct Module *mod,
                                               unsigned int byte_length, int defaulted,
                                               double rval, const Dimensions *dim,
                                               int ival, Symbol sval, int universal) {
  // The kind has to be checked before the switch below, whose default case treats whatever is left
  // as a symbol constant.
  if (!IsConstantTypeKind(t)) Tlm_Panic(2, nullptr, "ERROR 666\n");
  struct TypeDescription *d = NewDesc(name, t);
  if (d == nullptr) return nullptr;
  d->universal = static_cast<short>(universal);
  d->mod = mod;
  // A constant has no statements, but it gets an empty list instead of NULL, as GetListF prints a
  // complaint about a NULL list.
  d->stats = NewEmptyStatementList();
  d->u.constant.byte_length = byte_length;
  d->u.constant.defaulted = defaulted != 0;
  switch (t) {
    case real_constant_type:
      d->u.constant.value.real = rval;
      // Of the constant kinds, real alone stores dim; for the others the argument is ignored.
      d->u.constant.dimp = dim;
      break;
    case integer_constant_type:
      d->u.constant.value.integer = ival;
      break;
    case boolean_constant_type:
      d->u.constant.value.integer = ival != 0;
      break;
    default:
      d->u.constant.value.symbol = sval;
      break;
  }
  d->flags = TYPESHOW;
  LinkParent(d, refines, true);
  return d;
}

namespace {

struct TypeDescription *CreateEquationDesc(enum type_kind t, struct Module *mod,
                                           struct ChildList *children, gl_list_t methods,
                                           struct StatementList *stats,
                                           unsigned int byte_length,
                                           struct ChildDesc *childinfo) {
  // Interns the text itself instead of using g_base_names, so it does not depend on
  // DefineBaseTypeNames having run. Interning makes it the same pointer that BaseTypeName gives
  // afterwards.
  struct TypeDescription *d = NewDesc(AddSymbol(g_base_texts[BaseTypeIndex(t)]), t);
  if (d == nullptr) return nullptr;
  d->mod = mod;
  d->children = children;
  d->methods = methods;
  d->stats = stats;
  d->u.atom.byte_length = byte_length;
  d->u.atom.childinfo = childinfo;
  // There is no parent to link and no default value to store: the zeroed record already says
  // refines NULL and defaulted 0.
  d->flags = static_cast<unsigned short>(TypeHasDefaultStatements(stats) | TYPESHOW);
  return d;
}

}  // namespace

struct TypeDescription *CreateRelationTypeDesc(
    struct Module *mod, struct ChildList *children, gl_list_t methods,
    struct StatementList *stats, unsigned int byte_length, struct ChildDesc *childinfo) {
  return CreateEquationDesc(relation_type, mod, children, methods, stats, byte_length,
                            childinfo);
}

struct TypeDescription *CreateLogRelTypeDesc(
    struct Module *mod, struct ChildList *children, gl_list_t methods,
    struct StatementList *stats, unsigned int byte_length, struct ChildDesc *childinfo) {
  return CreateEquationDesc(logrel_type, mod, children, methods, stats, byte_length,
                            childinfo);
}

struct TypeDescription *CreateWhenTypeDesc(struct Module *mod, gl_list_t methods,
                                           struct StatementList *stats) {
  struct TypeDescription *d = NewDesc(AddSymbol("when"), when_type);
  if (d == nullptr) return nullptr;
  d->mod = mod;
  d->methods = methods;
  d->stats = stats;
  // The statements are not searched for assignments here, so the defaults flag stays off whatever
  // stats holds.
  d->flags = TYPESHOW;
  return d;
}

struct TypeDescription *CreatePatchTypeDesc(Symbol name, struct TypeDescription *patched,
                                            struct Module *mod, gl_list_t methods,
                                            struct StatementList *stats) {
  struct TypeDescription *d = NewDesc(name, patch_type);
  if (d == nullptr) return nullptr;
  d->mod = mod;
  d->methods = methods;
  d->stats = stats;
  d->u.modarg.argcount = 0;
  d->flags = static_cast<unsigned short>(TypeHasDefaultStatements(stats) | TYPESHOW);
  // The patch holds a reference to the patched type but is not listed among its refiners.
  // DeleteTypeDesc makes the matching exception for patch_type when it unlinks; the two must stay
  // in step.
  LinkParent(d, patched, false);
  return d;
}

struct TypeDescription *CreateDummyTypeDesc(Symbol name) {
  struct TypeDescription *d = NewDesc(name, dummy_type);
  if (d == nullptr) return nullptr;
  d->stats = NewEmptyStatementList();
  d->universal = 1;
  d->flags = TYPESHOW;
  return d;
}

struct TypeDescription *CreateArrayTypeDesc(struct Module *mod,
                                            struct TypeDescription *desc, int isintset,
                                            int isrel, int islog, int iswhen,
                                            gl_list_t indices) {
  // Array descriptions are shared: an equal one is looked for before a new one is made. The
  // function takes over indices on every path, so the caller must not use or free that list
  // afterwards.
  for (auto it = g_array_descs.rbegin(); it != g_array_descs.rend(); ++it) {
    struct TypeDescription *a = *it;
    // The module and element type are compared by address, so two versions of a type with the same
    // name give separate array descriptions. The flags are compared by truth value.
    if (a->mod == mod && a->u.array.desc == desc &&
        Truth(a->u.array.isintset, isintset) && Truth(a->u.array.isrelation, isrel) &&
        Truth(a->u.array.islogrel, islog) && Truth(a->u.array.iswhen, iswhen) &&
        IndexTypeListsEqual(a->u.array.indices, indices)) {
      // Counts the reference that the caller receives, just as a new description starts with a
      // count of 1.
      CopyTypeDesc(a);
      // The description found has an equal index list of its own, so the one passed in is no
      // longer needed.
      DestroyIndexList(indices);
      return a;
    }
  }
  // Room enough: "array_" takes 6 characters, a 64-bit count at most 20 digits and the NUL one
  // more, 27 in all.
  char text[40];
  snprintf(text, sizeof(text), "array_%lu", g_array_desc_count);
  struct TypeDescription *d = NewDesc(AddSymbol(text), array_type);
  if (d == nullptr) {
    DestroyIndexList(indices);
    return nullptr;
  }
  // Raised after the name was made and the allocation succeeded, so the first array is array_0,
  // the next array_1, and a failed attempt leaves no gap.
  g_array_desc_count++;
  d->mod = mod;
  d->flags = TYPESHOW;
  d->u.array.indices = indices;
  d->u.array.desc = CopyTypeDesc(desc);
  d->u.array.isintset = isintset;
  d->u.array.isrelation = isrel;
  d->u.array.islogrel = islog;
  d->u.array.iswhen = iswhen;
  // The entry is not a counted reference. The description goes away with its last user, and
  // DeleteTypeDesc must then take the entry out.
  g_array_descs.push_back(d);
  return d;
}

/* ---- Index types ---- */

struct IndexType *CreateIndexType(struct Set *set, int int_index) {
  struct IndexType *ind =
      static_cast<struct IndexType *>(malloc(sizeof(struct IndexType)));
  if (ind == nullptr) return nullptr;
  // The index type takes over set, which DestroyIndexType releases. When the allocation above
  // fails, set is not released.
  ind->set = set;
  ind->int_index = int_index != 0;
  ind->sptr = nullptr;
  if (set != nullptr) {
    char *text = SetToString(set);
    if (text != nullptr) {
      // The set's text is interned so that IndexTypeListsEqual can compare two sets by one pointer
      // comparison; the buffer itself is then freed. If no text could be made, sptr stays NULL and
      // the index type equals nothing but itself.
      ind->sptr = AddSymbol(text);
      free(text);
    }
  }
  return ind;
}

struct IndexType *DummyIndexType(int int_index) {
  // Hands out a static object, not an allocation; repeated calls with the same truth value give
  // the same pointer.
  return int_index ? &g_int_index : &g_sym_index;
}

void DestroyIndexType(struct IndexType *ind) {
  if (ind == nullptr || ind == &g_int_index || ind == &g_sym_index) return;
  DestroySetList(ind->set);
  free(ind);
}

int IndexTypeListsEqual(gl_list_t a, gl_list_t b) {
  unsigned long n = gl_length(a);
  if (n != gl_length(b)) return 0;
  for (unsigned long i = 1; i <= n; i++) {
    const struct IndexType *x = static_cast<const struct IndexType *>(gl_fetch(a, i));
    const struct IndexType *y = static_cast<const struct IndexType *>(gl_fetch(b, i));
    // This test must come first: the shared index types have a NULL sptr and would be found
    // different from themselves by the test further down.
    if (x == y) continue;
    if (x == nullptr || y == nullptr) return 0;
    // Sets are equal when their interned texts are the same pointer. A NULL text counts as
    // different, so a description is not shared on a guess.
    if (x->int_index != y->int_index || x->sptr == nullptr || x->sptr != y->sptr)
      return 0;
  }
  return 1;
}

/* ---- References ---- */

struct TypeDescription *CopyTypeDesc(struct TypeDescription *d) {
  // NULL passes through, which lets constructors copy an optional parent or element type without a
  // test.
  if (d != nullptr) d->ref_count++;
  return d;
}

void DeleteTypeDesc(struct TypeDescription *d) {
  if (d == nullptr) return;
  // Tested before the decrement, since a count already at 0 means that a reference is being
  // dropped that nobody holds.
  if (d->ref_count == 0)
    Tlm_Panic(2, "DeleteTypeDesc", "Type description %s released once too often.\n",
              d->name != nullptr ? d->name : "");
  // With other holders left nothing but the count changes. From here on d is being taken apart,
  // and the order of the steps matters.
  if (--d->ref_count > 0) return;
  /* Every kind's parts are released; those a kind does not use are empty. */
  DestroyChildDescArray(d->u.atom.childinfo, ChildListLength(d->children));
  // The child descriptions are released before the child list is destroyed further down, because
  // their number is taken from that list.
  d->u.atom.childinfo = nullptr;
  DestroyStatementList(d->u.modarg.plist);
  DestroyStatementList(d->u.modarg.absorbed);
  DestroyStatementList(d->u.modarg.rlist);
  DestroyStatementList(d->u.modarg.wlist);
  // Drops the reference CreateArrayTypeDesc took on the element type. This may release that type
  // in turn, and so on through nested arrays.
  DeleteTypeDesc(d->u.array.desc);
  DestroyIndexList(d->u.array.indices);
  // The shared list holds bare pointers, so d must leave it before it is freed; otherwise the next
  // CreateArrayTypeDesc would compare against freed memory.
  if (d->t == array_type) {
    for (auto it = g_array_descs.begin(); it != g_array_descs.end(); ++it) {
      if (*it == d) {
        g_array_descs.erase(it);
        break;
      }
    }
    if (g_array_descs.empty()) {
      // Numbering starts again at array_0 only when no array description is left, so two that
      // exist together cannot get the same generated name.
      g_array_desc_count = 0;
      g_array_descs.shrink_to_fit();
    }
  }
  if (d->refines != nullptr) {
    // Must come before the parent's reference is dropped, which may free the parent and its
    // refiners list, and before the parse id is negated, since the search in that list compares
    // names and parse ids.
    if (d->t != patch_type) RemoveTypeRefiner(d->refines, d);
    DeleteTypeDesc(d->refines);
    d->refines = nullptr;
  }
  // Listed refiners hold a reference to d, so by the time the count is 0 they have removed
  // themselves, and just the list remains to be destroyed.
  gl_destroy(d->refiners);
  DestroyChildList(d->children);
  DestroyStatementList(d->stats);
  FreeProcedureList(d->methods);
  d->t = static_cast<enum type_kind>(TYPEDESC_RELEASED);
  d->parse_id = -d->parse_id;
  free(d);
}

void DeleteNewTypeDesc(struct TypeDescription *d) {
  if (d == nullptr) return;
  // A higher count is reported but not forced down: with a count of 2, one reference is dropped
  // and the description lives on with the other holder.
  if (d->ref_count != 1)
    Tlm_FPrintf(g_error_stream,
                "New type definition %s with unexpectedly high ref_count\n",
                d->name != nullptr ? d->name : "");
  DeleteTypeDesc(d);
}

/* ---- Refiners ---- */

int CmpTypeDescs(const void *a, const void *b) {
  const struct TypeDescription *x = static_cast<const struct TypeDescription *>(a);
  const struct TypeDescription *y = static_cast<const struct TypeDescription *>(b);
  if (x == y) return 0;
  // Sorted by name first, then by parse id, so versions of a redefined type stand next to each
  // other, the oldest first.
  int c = CmpSymbols(x->name, y->name);
  if (c != 0) return c;
  // Two different descriptions never compare as equal, so gl_search in RemoveTypeRefiner finds
  // that very child and not another version with the same name.
  return x->parse_id <= y->parse_id ? -1 : 1;
}

void AddTypeRefiner(struct TypeDescription *parent, struct TypeDescription *child) {
  if (parent == nullptr || child == nullptr)
    Tlm_Panic(2, nullptr,
              "Attempt to link bad types- old (%p) new (%p)\nExtreme error. Please "
              "notify \n\t%s\n",
              static_cast<void *>(parent), static_cast<void *>(child), TRELMO_CONTACT);
  if (parent->refiners == nullptr) {
    // The list is made for the first refiner, so a type that nothing refines keeps a NULL
    // refiners.
    parent->refiners = gl_create(2);
    if (parent->refiners == nullptr) return;
  }
  // Adds a bare pointer; the child is expected to take itself out through RemoveTypeRefiner before
  // it is freed.
  gl_insert_sorted(parent->refiners, child, CmpTypeDescs);
}

void RemoveTypeRefiner(struct TypeDescription *parent, struct TypeDescription *child) {
  // List positions count from 1, so 0 stands both for "not found" and for a missing parent, child
  // or list; all of them end in the message below.
  unsigned long pos = 0;
  if (parent != nullptr && child != nullptr && parent->refiners != nullptr)
    pos = gl_search(parent->refiners, child, CmpTypeDescs);
  if (pos == 0) {
    Tlm_FPrintf(g_error_stream, "Attempt to unlink corrupted type descriptions");
    return;
  }
  // The entry goes but the child stays: DeleteTypeDesc still works on it after this call.
  gl_delete(parent->refiners, pos, 0);
}

/* ---- Queries ---- */

const struct TypeDescription *MoreRefined(const struct TypeDescription *a,
                                          const struct TypeDescription *b) {
  if (a == nullptr || b == nullptr || a->t != b->t) return nullptr;
  const struct TypeDescription *wa = a;
  const struct TypeDescription *wb = b;
  // Both chains are climbed one step per round. With C refining B refining A, MoreRefined(C, A)
  // sees wa go from C to B to A, which equals b, and returns C; wb has run out as NULL meanwhile.
  // When both run out without a meeting, neither type refines the other and the result is NULL.
  for (;;) {
    if (wa == b) return a;
    if (wb == a) return b;
    if (wa == nullptr && wb == nullptr) return nullptr;
    if (wa != nullptr) wa = wa->refines;
    if (wb != nullptr) wb = wb->refines;
  }
}

const struct TypeDescription *GreatestCommonAncestor(const struct TypeDescription *a,
                                                     const struct TypeDescription *b) {
  // Two NULLs count as the same and give NULL. After the next test both chains have at least one
  // element, as front() below requires.
  if (a == b) return a;
  if (a == nullptr || b == nullptr || a->t != b->t) return nullptr;
  std::vector<const struct TypeDescription *> ca = ChainFromRoot(a);
  std::vector<const struct TypeDescription *> cb = ChainFromRoot(b);
  // Each chain starts at its root, so different roots mean that nothing is shared.
  if (ca.front() != cb.front()) return nullptr;
  // i is the last position at which the chains agree. For A, B, C and A, B, D it moves from 0 to
  // 1, stops as C differs from D, and B is returned. When one chain is the start of the other, the
  // shorter one's last type is the answer.
  size_t i = 0;
  while (i + 1 < ca.size() && i + 1 < cb.size() && ca[i + 1] == cb[i + 1]) i++;
  return ca[i];
}

gl_list_t GetAncestorNames(const struct TypeDescription *d) {
  gl_list_t names = gl_create(4);
  if (names == nullptr) return nullptr;
  // The names go from the direct parent up to the root, without d's own. They are interned symbols
  // that the list does not own, so they must not be changed or freed through it. A NULL d gives an
  // empty list.
  for (const struct TypeDescription *p = d != nullptr ? d->refines : nullptr;
       p != nullptr; p = p->refines)
    gl_append(names, const_cast<char *>(p->name));
  return names;
}

int TypesAreEquivalent(const struct TypeDescription *a, const struct TypeDescription *b) {
  if (a == b) return 1;
  if (a == nullptr || b == nullptr) return 0;
  // Cheap tests come first. Names are interned, so comparing pointers suffices; comparing refines
  // by address means that both types must refine the same version of the parent, not just one with
  // the same name.
  if (a->t != b->t || a->name != b->name || a->universal != b->universal ||
      a->refines != b->refines)
    return 0;
  switch (a->t) {
    case real_type:
      if (a->u.atom.defaulted != b->u.atom.defaulted) return 0;
      // The flags are known to be equal here, so testing one side is enough. Without a default the
      // stored value means nothing and is not compared.
      if (a->u.atom.defaulted && a->u.atom.defval.real != b->u.atom.defval.real) return 0;
      if (a->u.atom.dimp != b->u.atom.dimp) return 0;
      break;
    case integer_type:
    case boolean_type:
      if (a->u.atom.defaulted != b->u.atom.defaulted) return 0;
      if (a->u.atom.defaulted && a->u.atom.defval.integer != b->u.atom.defval.integer)
        return 0;
      break;
    case symbol_type:
      if (a->u.atom.defaulted != b->u.atom.defaulted) return 0;
      if (a->u.atom.defaulted && a->u.atom.defval.symbol != b->u.atom.defval.symbol)
        return 0;
      break;
    case set_type:
    case relation_type:
    case logrel_type:
      // These kinds have nothing of their own to compare; their statements and METHODs are checked
      // after the switch.
      break;
    case real_constant_type:
      if (a->u.constant.defaulted != b->u.constant.defaulted) return 0;
      if (a->u.constant.defaulted && a->u.constant.value.real != b->u.constant.value.real)
        return 0;
      if (a->u.constant.dimp != b->u.constant.dimp) return 0;
      break;
    case integer_constant_type:
    case boolean_constant_type:
      if (a->u.constant.defaulted != b->u.constant.defaulted) return 0;
      if (a->u.constant.defaulted &&
          a->u.constant.value.integer != b->u.constant.value.integer)
        return 0;
      break;
    case symbol_constant_type:
      if (a->u.constant.defaulted != b->u.constant.defaulted) return 0;
      if (a->u.constant.defaulted &&
          a->u.constant.value.symbol != b->u.constant.value.symbol)
        return 0;
      break;
    case model_type: {
      // A model's interface counts as well as its body: all four parameter lists must match before
      // the children are looked at.
      if (!SameLists(a->u.modarg.plist, b->u.modarg.plist) ||
          !SameLists(a->u.modarg.absorbed, b->u.modarg.absorbed) ||
          !SameLists(a->u.modarg.rlist, b->u.modarg.rlist) ||
          !SameLists(a->u.modarg.wlist, b->u.modarg.wlist))
        return 0;
      unsigned long diff;
      if (CompareChildLists(a->children, b->children, &diff) != 0) return 0;
      break;
    }
    default:
      // Arrays, patches, WHENs and dummies end here, so they are equivalent only when they are the
      // same description.
      return 0;
  }
  int pos;
  // The statement and METHOD comparison is common to all kinds that get this far, and comes last
  // because it walks whole lists.
  if (!SameLists(a->stats, b->stats)) return 0;
  if (ProcedureListsDiffer(a->methods, b->methods, &pos) != 0) return 0;
  return 1;
}

const struct TypeDescription *GetStatTypeDesc(const struct Statement *s) {
  if (s == nullptr) return nullptr;
  int kind = StatementType(s);
  switch (kind) {
    case IS_A:
    case IS_REFINED_TO:
    case WILLBE: {
      Symbol t = GetStatType(s);
      // "set" is answered here without asking the lookup hook, so callers get NULL for it as they
      // do for a statement that names no type.
      if (t == nullptr || strcmp(t, "set") == 0) return nullptr;
      assert(g_stat_find_type_hook != nullptr); /* installed by the start-up */
      return g_stat_find_type_hook(t);
    }
    case FLOW_CONTROL:
    case SWITCH:
    case WHILE:
      break;
    default:
      // Relies on the numeric order of the statement kinds: those up to WILLBE without a case
      // above quietly have no type, while larger ones go on to the error message. A new kind's
      // number therefore decides how it is treated here.
      if (kind <= WILLBE) return nullptr;
      break;
  }
  Tlm_FPrintf(g_error_stream, "GetStatTypeDesc called with unknown stat type\n");
  return nullptr;
}

unsigned short TypeHasDefaultStatements(const struct StatementList *stats) {
  unsigned long n = static_cast<unsigned long>(StatementListLength(stats));
  for (unsigned long i = 1; i <= n; i++) {
    // Looks at the top level alone; an assignment inside a FOR or SELECT does not set the flag.
    // The bit itself is returned, so the constructors can combine it into flags.
    if (StatementType(GetStatement(stats, i)) == ASSIGNMENT) return TYPEHASDEFAULTS;
  }
  return 0;
}

unsigned short TypeHasParameterizedParts(const struct StatementList *stats,
                                         const struct StatementList *parameters) {
  // Parameters of the type's own settle the question without a walk through its statements.
  if (StatementListLength(parameters) > 0) return TYPEHASPARAMETERS;
  return ListHasParameterizedParts(stats) ? TYPEHASPARAMETERS : 0;
}

int CountModelArguments(const struct StatementList *parameters) {
  int n = StatementListLength(parameters);
  // Starts with one argument per statement; a WILLBE that declares several variables then adds the
  // rest. With two statements, one a WILLBE over a, b and c, the count is 2 + (3 - 1) = 4.
  int count = n;
  for (int i = 1; i <= n; i++) {
    const struct Statement *s = GetStatement(parameters, static_cast<unsigned long>(i));
    if (StatementType(s) == WILLBE) count += VariableListLength(GetStatVarList(s)) - 1;
  }
  return count;
}

void SetTypeShowBit(struct TypeDescription *d, int on) {
  if (on) {
    d->flags |= TYPESHOW;
  } else {
    // The complement is computed as an int, so it is cut back to the width of flags; every other
    // bit is kept.
    d->flags &= static_cast<unsigned short>(~TYPESHOW);
  }
}

void WriteTypeVersionConflict(const struct TypeDescription *a,
                              const struct TypeDescription *b) {
  // Says nothing for types of different kinds. For the rest it looks at names alone, so the caller
  // must already know that the two types do not conform.
  if (a == nullptr || b == nullptr || a->t != b->t) return;
  bool written = false;
  for (const struct TypeDescription *p = a; p != nullptr; p = p->refines) {
    // The walk starts at a itself. A symbol shared with b shows that a, or a type it refines, has
    // b's name.
    if (p->name == b->name) {
      Tlm_FPrintf(g_error_stream, "%s and %s are conformable by name;", a->name, b->name);
      Tlm_FPrintf(g_error_stream, "but they are unconformable because of different");
      Tlm_FPrintf(g_error_stream, "different type versions.\n");
      written = true;
    }
  }
  for (const struct TypeDescription *p = b; p != nullptr; p = p->refines) {
    if (p->name == a->name) {
      Tlm_FPrintf(g_error_stream, "%s and %s are conformable by name;", a->name, b->name);
      Tlm_FPrintf(g_error_stream, "but they are unconformable because of different");
      Tlm_FPrintf(g_error_stream, "type versions.\n");
      written = true;
    }
  }
  // The advice is given once, after either walk has found a shared name; without one nothing at
  // all is printed.
  if (written) {
    Tlm_FPrintf(g_error_stream, "Different versions caused by previous redefinition\n");
    Tlm_FPrintf(g_error_stream,
                "Try writing values, deleting all types, and recompiling\n");
  }
}

void WriteArrayTypeDescs(FILE *stream) {
  // This counts descriptions made since the shared list was last empty, while the last line counts
  // those still present: after three were made and one was released, the report says 3 and 2.
  Tlm_FPrintf(stream, "Number of descriptions made: %lu\n", g_array_desc_count);
  unsigned long listed = 0;
  if (!g_array_descs.empty()) {
    Tlm_FPrintf(stream, "Descriptions:\n");
    for (auto it = g_array_descs.rbegin(); it != g_array_descs.rend(); ++it) {
      listed++;
      if (*it == nullptr) {
        Tlm_FPrintf(stream, " *** NULL Description! ***\n");
      } else {
        WriteDefinition(stream, *it);
      }
    }
  }
  Tlm_FPrintf(stream, "Number of descriptions current: %lu\n", listed);
}

/* ---- Kind-specific accessors ---- */

struct StatementList *GetModelParameterList(const struct TypeDescription *d) {
  // The kind is tested first, so a caller may ask about any type and gets NULL for one that is not
  // a model. The list stays owned by the description; d must not be NULL.
  return d->t == model_type ? d->u.modarg.plist : nullptr;
}

struct StatementList *GetModelAbsorbedParameters(const struct TypeDescription *d) {
  return d->t == model_type ? d->u.modarg.absorbed : nullptr;
}

struct StatementList *GetModelParameterReductions(const struct TypeDescription *d) {
  return d->t == model_type ? d->u.modarg.rlist : nullptr;
}

struct StatementList *GetModelParameterWheres(const struct TypeDescription *d) {
  return d->t == model_type ? d->u.modarg.wlist : nullptr;
}

int GetModelParameterCount(const struct TypeDescription *d) {
  // Unlike the list accessors above, this one accepts NULL and answers 0.
  return d != nullptr && d->t == model_type ? d->u.modarg.argcount : 0;
}

unsigned int GetByteSize(const struct TypeDescription *d) {
  // Relations and logical relations are tested by name beside the TK_ATOM bit, since
  // CreateEquationDesc keeps their size and child descriptions in u.atom as well.
  if ((d->t & TK_ATOM) != 0 || d->t == relation_type || d->t == logrel_type)
    return d->u.atom.byte_length;
  if (IsConstantTypeKind(d->t)) return d->u.constant.byte_length;
  // Models, arrays, patches, WHENs and dummies have no size recorded here, so 0 means "not known
  // from the type", not an empty instance.
  return 0;
}

struct ChildDesc *GetChildDesc(const struct TypeDescription *d) {
  if ((d->t & TK_ATOM) != 0 || d->t == relation_type || d->t == logrel_type)
    return d->u.atom.childinfo;
  return nullptr;
}

double GetRealDefault(const struct TypeDescription *d, const char *file, int line) {
  // file and line are the caller's and serve just the message. A real type without a default also
  // gives 0.0, from the zeroed record, so the result does not tell whether a default was declared.
  if (d->t != real_type) {
    Tlm_FPrintf(g_error_stream,
                "Programmer Error: GetRealDefault called without real_type %s:%d\n", file,
                line);
    return 0.0;
  }
  return d->u.atom.defval.real;
}

int GetBoolDefault(const struct TypeDescription *d, const char *file, int line) {
  if (d->t != boolean_type) {
    Tlm_FPrintf(g_error_stream,
                "Programmer Error: GetBoolDefault called without boolean_type %s:%d\n",
                file, line);
    return 0;
  }
  // The value is 0 or 1, as CreateAtomTypeDesc folds it; 0 can also mean that no default was
  // declared.
  return d->u.atom.defval.integer;
}

const Dimensions *GetRealDimens(const struct TypeDescription *d, const char *file,
                                int line) {
  // Accepts every atom kind, not just real_type, because CreateAtomTypeDesc stores the dimension
  // for all of them.
  if ((d->t & TK_ATOM) == 0) {
    Tlm_FPrintf(g_error_stream,
                "Programmer Error: GetRealDimens called nonatomic type %s:%d\n", file,
                line);
    return WildDimension();
  }
  return d->u.atom.dimp;
}

const Dimensions *GetConstDimens(const struct TypeDescription *d, const char *file,
                                 int line) {
  // Any constant kind passes, though just real constants have a dimension stored by
  // CreateConstantTypeDesc. Other types get the message and the wild dimension instead of NULL.
  if (!IsConstantTypeKind(d->t)) {
    Tlm_FPrintf(g_error_stream,
                "Programmer Error: GetConstDimens called without constant type %s:%d\n",
                file, line);
    return WildDimension();
  }
  return d->u.constant.dimp;
}
