/* Child lists, instance byte sizes and the child-detail writers. A child list
 * is one record holding its entries in name order and a 256-bucket index
 * from name Symbol to position. */
#include "compiler/childlist.h"

#include <cstdint>
#include <cstdlib>

#include "compiler/instance_types.h"
#include "compiler/module.h"
#include "compiler/name.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/typedesc.h"
#include "utilities/dstring.h"
#include "utilities/print.h"
#include "utilities/ptrhash.h"

namespace {

// Turns a caller's list of entries into a compact child table, answers questions about it by
// position or name, and writes its children as text. CreateChildList fixes the order first, so an
// entry's sorted rank is its position everywhere: records hold rank i at slot i - 1, and the index
// maps a name back to i. After creation only ChildListSetFlag changes a record; DestroyChildList
// gives back the type references. The byte-size functions stand apart and work from child
// descriptions, not from a child list. The one state kept between calls is the list of names
// WriteChildMissing has reported.
constexpr unsigned long CHILD_BUCKETS = 256;

/* The list's own copy of one entry. */
struct ChildRecord {
  Symbol name;                  /* child name */
  struct TypeDescription *type; /* guessed type; one reference held */
  struct Statement *statement;  /* declaring statement; not owned */
  unsigned int flags;           /* child_ flag bits */
  short depth;                  /* array depth, never negative */
  unsigned short origin;        /* ChildOrigin, 0..8 */
};

/* One index record: bucket chain link, name, position. */
struct ChildIndex {
  struct ChildIndex *next; /* next in the bucket */
  Symbol name;             /* the child's name */
  unsigned long pos;       /* its position, 1-based */
};

/* Bucket of a name: one of 256 by the pointer-table rule. */
inline unsigned long ChildBucket(Symbol name) { return ptr_bucket_256(name); }

}  // namespace

/* One allocation holds the record, then its entries, then its index
 * records. */
struct ChildList {
  unsigned long length;                      /* number of children */
  struct ChildRecord *records;               /* length records in name order */
  struct ChildIndex *index;                  /* length index records */
  struct ChildIndex *buckets[CHILD_BUCKETS]; /* chains, higher positions first */
};
// CreateChildList finds both arrays by plain byte offsets inside one block, so a field change that
// upset the alignment must stop the build here. With 8-byte pointers and longs, the sizes are
// 2072, 32 and 24, and three children take 2072 + 3 * (32 + 24) = 2240 bytes.
static_assert(sizeof(ChildList) % alignof(ChildRecord) == 0 &&
                  sizeof(ChildRecord) % alignof(ChildIndex) == 0,
              "the entries and the index records follow the record aligned");

// The arguments are the entries themselves, as the list holds them, not pointers to slots as qsort
// would pass.
int CmpChildEntries(const void *a, const void *b) {
  return CmpSymbols(static_cast<const ChildEntry *>(a)->name,
                    static_cast<const ChildEntry *>(b)->name);
}

struct ChildList *CreateChildList(gl_list_t entries) {
  unsigned long n = gl_length(entries);
  // All entries are checked before anything is allocated, sorted or referenced, so a refusal here
  // has nothing to undo. A null entry is refused like one without a type.
  for (unsigned long i = 1; i <= n; i++) {
    const ChildEntry *e = static_cast<const ChildEntry *>(gl_fetch(entries, i));
    if (e == nullptr || e->type == nullptr) return nullptr;
  }
  /* every entry and index record is written below; only the buckets start
   * empty */
  char *block = static_cast<char *>(
      malloc(sizeof(struct ChildList) + n * (sizeof(ChildRecord) + sizeof(ChildIndex))));
  if (block == nullptr) return nullptr;
  struct ChildList *cl = reinterpret_cast<struct ChildList *>(block);
  // Linking below copies the old bucket head into each new record's next, so the heads must be
  // null first or the chains would end in garbage from malloc.
  for (ChildIndex *&b : cl->buckets) b = nullptr;
  cl->records = reinterpret_cast<ChildRecord *>(block + sizeof(struct ChildList));
  cl->index = reinterpret_cast<ChildIndex *>(block + sizeof(struct ChildList) +
                                             n * sizeof(ChildRecord));
  // This must come before the copying loop, because both the record slot and the index position
  // are taken from the entry's place in the list.
  if (n > 1 && !gl_sorted(entries)) gl_sort(entries, CmpChildEntries);
  cl->length = n;
  for (unsigned long i = 1; i <= n; i++) {
    const ChildEntry *e = static_cast<const ChildEntry *>(gl_fetch(entries, i));
    ChildRecord *r = &cl->records[i - 1];
    r->name = e->name;
    // Takes the reference that DestroyChildList later releases, so the child's type outlives the
    // caller's entry.
    r->type = CopyTypeDesc(e->type);
    r->statement = e->statement;
    r->flags = e->flags;
    r->depth = e->depth < 0 ? 0 : e->depth;
    // Keeping the stored origin within 0..8 lets the later tests compare enum values and ranges
    // without checking for stray codes.
    r->origin = (e->origin >= child_alias && e->origin <= child_received_willbe)
                    ? e->origin
                    : static_cast<unsigned short>(child_origin_none);
    ChildIndex *x = &cl->index[i - 1];
    unsigned long b = ChildBucket(e->name);
    x->name = e->name;
    x->pos = i;
    // Each record is pushed at the head of its chain. If a name occurred at positions 2 and 5, the
    // chain would meet 5 first, and ChildListPos would answer 5.
    x->next = cl->buckets[b];
    cl->buckets[b] = x;
  }
  return cl;
}

void DestroyChildList(struct ChildList *cl) {
  if (cl == nullptr) return;
  // The types are released while the records can still be read; the single free that follows takes
  // the entries and the index along with the list.
  for (unsigned long i = 0; i < cl->length; i++) DeleteTypeDesc(cl->records[i].type);
  free(cl);
}

unsigned long ChildListLength(const struct ChildList *cl) {
  return cl == nullptr ? 0 : cl->length;
}

// Position 1 is records[0]. A position from ChildListPos must be tested for 0 before it is used
// here or in the other accessors, since 0 - 1 would wrap and index outside the records.
Symbol ChildListName(const struct ChildList *cl, unsigned long i) {
  return cl->records[i - 1].name;
}

// The type is lent without a new reference; a caller that keeps it beyond the life of the list
// needs its own.
struct TypeDescription *ChildListTypeDesc(const struct ChildList *cl, unsigned long i) {
  return cl->records[i - 1].type;
}

struct Statement *ChildListStatement(const struct ChildList *cl, unsigned long i) {
  return cl->records[i - 1].statement;
}

unsigned int ChildListFlags(const struct ChildList *cl, unsigned long i) {
  return cl->records[i - 1].flags;
}

unsigned int ChildListOrigin(const struct ChildList *cl, unsigned long i) {
  return cl->records[i - 1].origin;
}

int ChildListArrayDepth(const struct ChildList *cl, unsigned long i) {
  return cl->records[i - 1].depth;
}

int ChildListIsAlias(const struct ChildList *cl, unsigned long i) {
  unsigned int o = cl->records[i - 1].origin;
  return o == child_alias || o == child_aliasarray || o == child_received_alias ||
         o == child_received_aliasarray;
}

int ChildListIsReceived(const struct ChildList *cl, unsigned long i) {
  unsigned int o = cl->records[i - 1].origin;
  // Relies on the four received origins being consecutive in the enum, so a new origin must not be
  // placed among them.
  return o >= child_received_alias && o <= child_received_willbe;
}

void ChildListSetFlag(struct ChildList *cl, unsigned long i, unsigned int bit,
                      int value) {
  // The bit must equal one flag exactly. A combination such as child_visible | child_supported,
  // which is 3, matches none of the three and changes nothing.
  if (bit != child_visible && bit != child_supported && bit != child_passed) return;
  if (value == 1) {
    cl->records[i - 1].flags |= bit;
  } else {
    cl->records[i - 1].flags &= ~bit;
  }
}

// Both the bucket and the match use the Symbol pointer, not its characters, so equal text at
// another address is not found. Zero can mean absent because positions start at 1.
unsigned long ChildListPos(const struct ChildList *cl, Symbol name) {
  if (cl == nullptr) return 0;
  for (const ChildIndex *x = cl->buckets[ChildBucket(name)]; x != nullptr; x = x->next) {
    if (x->name == name) return x->pos;
  }
  return 0;
}

// Walks both lists in step and lets the first differing field decide, in the order name, type,
// flags, origin, depth. The declaring statements are not compared, so lists that differ only there
// count as equal.
int CompareChildLists(const struct ChildList *a, const struct ChildList *b,
                      unsigned long *first_diff) {
  if (a == b) return 0;
  unsigned long dummy;
  if (first_diff == nullptr) first_diff = &dummy;
  *first_diff = 0;
  unsigned long la = ChildListLength(a);
  unsigned long lb = ChildListLength(b);
  unsigned long n = la < lb ? la : lb;
  for (unsigned long i = 1; i <= n; i++) {
    const ChildRecord *ra = &a->records[i - 1];
    const ChildRecord *rb = &b->records[i - 1];
    int result = 0;
    if (ra->name != rb->name) {
      result = CmpSymbols(ra->name, rb->name) < 0 ? -1 : 1;
    } else if (ra->type != rb->type) {
      result = GetParseId(ra->type) <= GetParseId(rb->type) ? -1 : 1;
    } else if (ra->flags != rb->flags) {
      result = ra->flags > rb->flags ? 1 : -1;
    } else if (ra->origin != rb->origin) {
      result = ra->origin <= rb->origin ? -1 : 1;
    } else if (ra->depth != rb->depth) {
      result = ra->depth <= rb->depth ? -1 : 1;
    }
    if (result != 0) {
      *first_diff = i;
      return result;
    }
  }
  if (la == lb) return 0;
  // When all shared positions agree, the longer list orders first: lengths 3 and 2 give -1 with
  // *first_diff 3. If one list is empty, *first_diff stays 0 although the result is not 0, so
  // equality must be read from the return value.
  if (n > 0) *first_diff = n + 1;
  return la > lb ? -1 : 1;
}

/* ---- Instance byte sizes ---- */

unsigned long ChildMemory(unsigned long n, const struct ChildDesc *descs) {
  // Slots are counted by AtomChildPtrSlots, not by n, because the block holds an even number of
  // them; an odd n needs more slots than children.
  unsigned long size = AtomChildPtrSlots(n) * sizeof(struct Instance *);
  for (unsigned long i = 0; i < n; i++) {
    // Boolean children are sized as integer records and symbol children as set records. A new
    // fundamental kind needs a case here, or it ends in the panic.
    switch (descs[i].kind) {
      case real_child:
        size += sizeof(struct RealInstance);
        break;
      case integer_child:
      case boolean_child:
        size += sizeof(struct IntegerInstance);
        break;
      case set_child:
      case symbol_child:
        size += sizeof(struct SetInstance);
        break;
      default:
        Tlm_Panic(2, "ChildMemory", "Bad ChildDesc struct passed to ChildMemory.\n");
    }
  }
  return size;
}

// This and the six functions below differ only in the leading record; the slots and child records
// are sized alike by ChildMemory.
unsigned long RealAtomByteLength(unsigned long n, const struct ChildDesc *descs) {
  return sizeof(struct RealAtomInstance) + ChildMemory(n, descs);
}
unsigned long IntegerAtomByteLength(unsigned long n, const struct ChildDesc *descs) {
  return sizeof(struct IntegerAtomInstance) + ChildMemory(n, descs);
}
unsigned long BooleanAtomByteLength(unsigned long n, const struct ChildDesc *descs) {
  return sizeof(struct BooleanAtomInstance) + ChildMemory(n, descs);
}
unsigned long SymbolAtomByteLength(unsigned long n, const struct ChildDesc *descs) {
  return sizeof(struct SymbolAtomInstance) + ChildMemory(n, descs);
}
unsigned long SetAtomByteLength(unsigned long n, const struct ChildDesc *descs) {
  return sizeof(struct SetAtomInstance) + ChildMemory(n, descs);
}
unsigned long RelationByteLength(unsigned long n, const struct ChildDesc *descs) {
  return sizeof(struct RelationInstance) + ChildMemory(n, descs);
}
unsigned long LogRelByteLength(unsigned long n, const struct ChildDesc *descs) {
  return sizeof(struct LogRelInstance) + ChildMemory(n, descs);
}

// Constants are sized by their record alone, with no ChildMemory added. The default case returns
// no value because Tlm_Panic does not come back.
unsigned long ConstantByteLength(enum InstanceKind kind) {
  switch (kind) {
    case REAL_CONSTANT_INST:
      return sizeof(struct RealConstantInstance);
    case BOOLEAN_CONSTANT_INST:
      return sizeof(struct BooleanConstantInstance);
    case INTEGER_CONSTANT_INST:
      return sizeof(struct IntegerConstantInstance);
    case SYMBOL_CONSTANT_INST:
      return sizeof(struct SymbolConstantInstance);
    default:
      Tlm_Panic(2, nullptr, "Bytelength of unknown constant type requested.");
  }
}

/* ---- Child details ---- */

const char *GetChildDetailsHeader(void) {
  // The order of these descriptions must match the order in which WriteChildDetails appends its
  // fields. The text is static and must not be freed, unlike the text of that function.
  static const char *const header =
      "{localname-string-{link name without subscripts}} "
      "{alias-boolean-{is child simply aliasing}} "
      "{aliasarray-boolean-{is child array defined by ALIASES/IS_A}} "
      "{isa-boolean-{is child defined by IS_A}} "
      "{willbe-boolean-{is child defined by WILL_BE}} "
      "{received-boolean-{is the child originating somehow via parameter list}} "
      "{visible-boolean-{is child being unfiltered currently}} "
      "{supported-boolean-{is child a supported attribute}} "
      "{passed-boolean-{approximately is child passed}} "
      "{guesstype-string-{approximate type of child}} "
      "{basetype-string-{base class e.g. MODEL real integer_constant}} "
      "{arraydepth-integer-{number of subscript to reach an object of guesstype}} "
      "{fullname-string-{name as defined with subscripts possibly}} "
      "{module-string-{name of defining module}} "
      "{line-integer-{line in defining module}} "
      "{statement-string-{not implemented}}";
  return header;
}

namespace {

/* The first Name of the list whose first identifier is name, or NULL. */
const struct Name *FindNameInList(const struct VariableList *vl, Symbol name) {
  // Only the leading identifier is compared, so a name written with subscripts still matches its
  // plain child name, and the Name returned keeps those subscripts. Names that start with a
  // subscript are passed over.
  for (; vl != nullptr; vl = NextVariableNode(vl)) {
    const struct Name *n = NamePointer(vl);
    if (n != nullptr && NameId(n) && NameIdPtr(n) == name) return n;
  }
  return nullptr;
}

void AppendField(DString *ds, const char *text, bool first) {
  if (!first) DStringAppend(ds, " ", 1);
  DStringAppend(ds, "{", 1);
  DStringAppend(ds, text, -1);
  DStringAppend(ds, "}", 1);
}

}  // namespace

const struct Name *FindChildNameInStatement(const struct Statement *s, Symbol name,
                                            const struct TypeDescription *type) {
  if (s == nullptr) return nullptr;
  // A relation, logical relation or WHEN carries its name in the statement itself, so the name
  // argument is not consulted. Type and statement kind must agree: a relation child declared
  // through ALIASES falls through to the list search below.
  if (type != nullptr) {
    enum type_kind k = GetBaseType(type);
    if (k == relation_type && StatementType(s) == RELATION) return RelationStatName(s);
    if (k == logrel_type && StatementType(s) == LOGIC_RELATION)
      return LogicalRelStatName(s);
    if (k == when_type && StatementType(s) == WHEN) return WhenStatName(s);
  }
  const struct Name *n = FindNameInList(GetStatVarList(s), name);
  // ALIASES/IS_A keeps its array names and set names in two further lists, tried in that order
  // after the ordinary variable list has no match.
  if (n == nullptr && StatementType(s) == ALIASES_IS_A) {
    n = FindNameInList(ArrayStatNewNameList(s), name);
    if (n == nullptr) n = FindNameInList(ArrayStatSetNameList(s), name);
  }
  return n;
}

char *WriteChildDetails(const struct ChildList *cl, unsigned long i) {
  if (cl == nullptr || cl->length == 0 || i == 0 || i > cl->length) return nullptr;
  const ChildRecord *r = &cl->records[i - 1];
  unsigned int o = r->origin;
  DString ds;
  DStringInit(&ds);
  AppendField(&ds, r->name, true);
  AppendField(&ds, ChildListIsAlias(cl, i) ? "1" : "0", false);
  // An array alias also counts as an alias in the field before. Origin 6, for example, writes
  // alias 1, aliasarray 1, isa 0, willbe 0 and received 1.
  AppendField(&ds, (o == child_aliasarray || o == child_received_aliasarray) ? "1" : "0",
              false);
  AppendField(&ds, (o == child_isa || o == child_received_isa) ? "1" : "0", false);
  AppendField(&ds, (o == child_willbe || o == child_received_willbe) ? "1" : "0", false);
  AppendField(&ds, ChildListIsReceived(cl, i) ? "1" : "0", false);
  AppendField(&ds, (r->flags & child_visible) ? "1" : "0", false);
  AppendField(&ds, (r->flags & child_supported) ? "1" : "0", false);
  AppendField(&ds, (r->flags & child_passed) ? "1" : "0", false);
  Symbol base = r->type != nullptr ? BaseTypeName(GetBaseType(r->type)) : nullptr;
  AppendField(&ds, r->type != nullptr ? GetName(r->type) : "UNKNOWN", false);
  AppendField(&ds, base != nullptr ? base : "UNKNOWN", false);
  char number[32];
  snprintf(number, sizeof(number), "%d", static_cast<int>(r->depth));
  AppendField(&ds, number, false);
  /* The full name: as the declaring statement writes it, or the plain name
   * when the statement does not hold it. */
  const struct Name *full = FindChildNameInStatement(r->statement, r->name, r->type);
  // The braces are written by hand here because AppendNameText adds to the string directly,
  // whereas AppendField needs finished text.
  DStringAppend(&ds, " {", 2);
  if (full != nullptr) {
    AppendNameText(&ds, full);
  } else {
    DStringAppend(&ds, r->name, -1);
  }
  DStringAppend(&ds, "}", 1);
  struct Module *mod = r->statement != nullptr ? StatementModule(r->statement) : nullptr;
  AppendField(&ds, Tlm_ModuleBestName(mod), false);
  snprintf(number, sizeof(number), "%lu",
           r->statement != nullptr ? StatementLineNum(r->statement) : 0UL);
  AppendField(&ds, number, false);
  // Keeps the sixteenth field in place, for the entry that the header text marks as not
  // implemented.
  AppendField(&ds, "", false);
  return DStringResult(&ds);
}

namespace {
// Shared by all streams and prefixes: a name reported under one prefix is not reported again under
// another until a reset call.
gl_list_t g_missing_children = nullptr; /* child names already reported missing */
}  // namespace

void WriteChildMissing(FILE *stream, const char *prefix, Symbol child_name) {
  if (stream == nullptr || prefix == nullptr || child_name == nullptr) {
    gl_destroy(g_missing_children);
    g_missing_children = nullptr;
    return;
  }
  if (g_missing_children == nullptr) {
    g_missing_children = gl_create(5);
    // Without the list repeats could not be suppressed, so the message is dropped as well.
    if (g_missing_children == nullptr) return;
  }
  unsigned long n = gl_length(g_missing_children);
  for (unsigned long i = 1; i <= n; i++) {
    // Names are matched by pointer in a linear scan, so each call costs time in proportion to the
    // names already reported.
    if (gl_fetch(g_missing_children, i) == child_name) return;
  }
  gl_append(g_missing_children, const_cast<char *>(child_name));
  Tlm_FPrintf(stream, "%s: child %s not found.\n", prefix, child_name);
}

void WriteChildList(FILE *stream, const struct ChildList *cl) {
  unsigned long n = ChildListLength(cl);
  if (n == 0) {
    Tlm_FPrintf(stream, "Child list is empty\n");
    return;
  }
  Tlm_FPrintf(stream, "Child list is %lu long.\n", n);
  for (unsigned long i = 1; i <= n; i++) {
    const ChildRecord *r = &cl->records[i - 1];
    // Skipped before the line below would hand a null name to %s; the numbering still counts the
    // item.
    if (r->name == nullptr) {
      Tlm_FPrintf(stream, "Child list item %lu is empty!\n", i);
      continue;
    }
    // The flags appear as one sum, so a child both visible and passed shows bits=5, from 1 + 4.
    Tlm_FPrintf(stream, "%lu name=\"%s\" type=\"%s\" ARRAY=%d origin=%d bits=%u\n", i,
                r->name, r->type != nullptr ? GetName(r->type) : "UNKNOWN",
                static_cast<int>(r->depth), static_cast<int>(r->origin), r->flags);
    WriteStatementError(stream, r->statement, "  Declared at ", STATIO_BRIEF,
                        STATIO_PLAIN);
  }
}
