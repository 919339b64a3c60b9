/* The child table of the type-definition code and the name-type lookup.
 * Entries are plain fixed-size records kept on a doubly linked list in
 * CmpSymbols order; retired entries wait on a recycle list for reuse. */
#include "compiler/childtable.h"

#include <cassert>
#include <cstdlib>
#include <iterator>
#include <map>

#include "compiler/cmpfunc.h"
#include "compiler/fortable.h"
#include "compiler/library.h"
#include "compiler/name.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/typedesc.h"
#include "compiler/typelint.h"
#include "utilities/print.h"

namespace {

int Compare(Symbol a, Symbol b) { return a == b ? 0 : CmpSymbols(a, b); }

/* Names in CmpSymbols order, for the index of a long table. */
struct SymbolLess {
  bool operator()(Symbol a, Symbol b) const { return Compare(a, b) < 0; }
};
using EntryIndex = std::map<Symbol, ChildEntry *, SymbolLess>;

struct Table {
  ChildEntry *first = nullptr;   /* lowest name */
  ChildEntry *last = nullptr;    /* highest name */
  ChildEntry *cursor = nullptr;  /* where the last search stopped */
  unsigned long count = 0;       /* entries in the list */
  ChildEntry *recycle = nullptr; /* retired entries linked through next */
  unsigned long recycled = 0;    /* entries on the recycle list */
  EntryIndex *index = nullptr;   /* every entry by name once the table is long;
                                    owned */
};

Table g_table;

/* Entries from which a search goes through the index: the walk from the
 * cursor costs a comparison per entry passed, which made a long table of
 * names declared out of order quadratic to fill. */
constexpr unsigned long kIndexFrom = 64;

/* The index, made from the list when first needed. */
EntryIndex &TableIndex() {
  if (g_table.index == nullptr) {
    g_table.index = new EntryIndex;
    for (ChildEntry *e = g_table.first; e != nullptr; e = e->next) {
      g_table.index->emplace_hint(g_table.index->end(), e->name, e);
    }
  }
  return *g_table.index;
}

/* SeekChildEntry through the index. */
int SeekIndexed(Symbol name) {
  EntryIndex &index = TableIndex();
  auto at = index.lower_bound(name);
  if (at != index.end() && at->first == name) {
    g_table.cursor = at->second;
    return 0;
  }
  g_table.cursor = at == index.begin() ? nullptr : std::prev(at)->second;
  return 1;
}

void DropIndex() {
  delete g_table.index;
  g_table.index = nullptr;
}

ChildEntry *NewChildEntry() {
  ChildEntry *e = g_table.recycle;
  if (e != nullptr) {
    g_table.recycle = e->next;
    g_table.recycled--;
    return e;
  }
  return static_cast<ChildEntry *>(malloc(sizeof(ChildEntry)));
}

unsigned short OriginOf(const Statement *s, int received) {
  unsigned short code;
  switch (StatementType(s)) {
    case ALIASES:
      code = child_alias;
      break;
    case ALIASES_IS_A:
      code = child_aliasarray;
      break;
    case IS_A:
    case RELATION:
    case LOGIC_RELATION:
    case WHEN:
      code = child_isa;
      break;
    case WILLBE:
      code = child_willbe;
      break;
    default:
      code = child_origin_none;
      break;
  }
  if (received == 1 && code != child_origin_none)
    code = static_cast<unsigned short>(code + 4);
  return code;
}

/* Subscript nodes from the node after start up to (not including) stop. */
int CountSubscripts(const Name *start, const Name *stop) {
  int n = 0;
  for (const Name *p = NextName(start); p != nullptr && p != stop; p = NextName(p)) {
    if (!NameId(p)) n++;
  }
  return n;
}

/* The first identifier node after node, or NULL. */
const Name *NextIdAfter(const Name *node) {
  for (const Name *p = NextName(node); p != nullptr; p = NextName(p)) {
    if (NameId(p)) return p;
  }
  return nullptr;
}

}  // namespace

int SeekChildEntry(Symbol name) {
  if (g_table.first == nullptr) {
    g_table.cursor = nullptr;
    return 1;
  }
  /* A lookup that found the head slot leaves the cursor unset; start such a
   * search from the first entry so the walk below stays correct. */
  if (g_table.cursor == nullptr) g_table.cursor = g_table.first;
  int c = Compare(g_table.cursor->name, name);
  if (c == 0) return 0;
  /* a long table: the walk below only for the next entry (names declared
   * in order), the index for any other place */
  if (g_table.count >= kIndexFrom &&
      (c > 0 || (g_table.cursor->next != nullptr &&
                 Compare(g_table.cursor->next->name, name) < 0))) {
    return SeekIndexed(name);
  }
  if (c > 0) {
    while (c > 0) {
      if (g_table.cursor->prev == nullptr) {
        g_table.cursor = nullptr;
        return 1;
      }
      g_table.cursor = g_table.cursor->prev;
      c = Compare(g_table.cursor->name, name);
    }
    return c == 0 ? 0 : 1;
  }
  while (c < 0) {
    if (g_table.cursor->next == nullptr) return 1;
    g_table.cursor = g_table.cursor->next;
    c = Compare(g_table.cursor->name, name);
  }
  if (c == 0) return 0;
  g_table.cursor = g_table.cursor->prev;
  return 1;
}

int AddChildEntry(Symbol name, TypeDescription *type, int depth, Statement *statement,
                  int received) {
  if (SeekChildEntry(name) == 0) return 0;
  ChildEntry *e = NewChildEntry();
  if (e == nullptr) return -1;
  e->name = name;
  e->type = type;
  e->statement = statement;
  e->depth = static_cast<short>(depth);
  e->flags = child_visible;
  e->origin = OriginOf(statement, received);
  g_table.count++;
  ChildEntry *after = g_table.cursor;
  if (after == nullptr) {
    e->prev = nullptr;
    e->next = g_table.first;
    if (g_table.first != nullptr) g_table.first->prev = e;
    g_table.first = e;
  } else {
    e->prev = after;
    e->next = after->next;
    if (after->next != nullptr) after->next->prev = e;
    after->next = e;
  }
  if (e->next == nullptr) g_table.last = e;
  g_table.cursor = e;
  if (g_table.index != nullptr) g_table.index->emplace(name, e);
  return 1;
}

void ClearChildEntries(void) {
  if (g_table.first != nullptr) {
    g_table.last->next = g_table.recycle;
    g_table.recycle = g_table.first;
    g_table.recycled += g_table.count;
  }
  g_table.first = nullptr;
  g_table.last = nullptr;
  g_table.cursor = nullptr;
  g_table.count = 0;
  DropIndex();
}

void DestroyChildEntryRecycle(void) {
  DropIndex();
  while (g_table.recycle != nullptr) {
    ChildEntry *e = g_table.recycle;
    g_table.recycle = e->next;
    free(e);
  }
  g_table.recycled = 0;
}

gl_list_t ChildEntrySnapshot(void) {
  gl_list_t list = gl_create(g_table.count);
  if (list == nullptr) return nullptr;
  /* The chain is kept in increasing name order, each name once: the
   * entries are appended as they come and the list is sorted. */
  for (ChildEntry *e = g_table.first; e != nullptr; e = e->next) {
    assert(e->prev == nullptr || CmpChildEntries(e->prev, e) < 0);
    gl_append(list, e);
  }
  if (gl_length(list) > 0) gl_set_sorted(list);
  return list;
}

unsigned long ChildEntryCount(void) { return g_table.count; }
ChildEntry *FirstChildEntry(void) { return g_table.first; }
ChildEntry *ChildEntryCursor(void) { return g_table.cursor; }
unsigned long ChildEntryRecycleCount(void) { return g_table.recycled; }

int AddChildName(Name *name, TypeDescription *type, Statement *statement) {
  if (name == nullptr || !NameId(name)) {
    /* printed whatever the threshold, as it always has been */
    TypeLintPrintfUnfiltered(g_error_stream, DEF_LEVEL_ERROR,
                             "Bad name structure found in variable list.\n");
    return DEF_NAME_INCORRECT;
  }
  int depth;
  switch (StatementType(statement)) {
    case IS_A:
    case RELATION:
    case LOGIC_RELATION:
    case WHEN:
    case REF:
    case WILLBE:
    case EXTERNAL: /* a named black-box or glass-box relation */
      depth = NameLength(name) - 1;
      break;
    case ALIASES_IS_A: {
      VariableList *aliases = ArrayStatNewNameList(statement);
      if (aliases != nullptr && NamePointer(aliases) == name) {
        type = nullptr;
        depth = -NameLength(name);
      } else {
        type = FindSetType();
        depth = NameLength(name) - 1;
      }
      break;
    }
    case ALIASES:
      type = nullptr;
      depth = -NameLength(name);
      break;
    default:
      return DEF_STAT_MISLOCATED;
  }
  Symbol id = NameIdPtr(name);
  switch (AddChildEntry(id, type, depth, statement, 0)) {
    case 1:
      return DEF_OKAY;
    case -1:
      /* printed whatever the threshold, as every memory failure is */
      TypeLintPrintfUnfiltered(g_error_stream, DEF_LEVEL_FATAL,
                               "Insufficient memory during parse.\n");
      return DEF_ILLEGAL;
    default: {
      /* printed whatever the threshold, as it always has been */
      TypeLintPrintfUnfiltered(g_error_stream, DEF_LEVEL_ERROR,
                               "Same instance name \"%s\" used twice.", id);
      const Statement *first_seen = g_table.cursor->statement;
      if (first_seen == statement) {
        Tlm_FPrintf(g_error_stream, "\n");
      } else {
        WriteStatementError(g_error_stream, first_seen, "  First seen:", STATIO_VERBOSE,
                            STATIO_PLAIN);
      }
      return DEF_NAME_DUPLICATE;
    }
  }
}

int AddVariableListChildren(VariableList *names, TypeDescription *type,
                            Statement *statement) {
  for (VariableList *v = names; v != nullptr; v = NextVariableNode(v)) {
    int code = AddChildName(NamePointer(v), type, statement);
    if (code != DEF_OKAY) return code;
  }
  return DEF_OKAY;
}

TypeDescription *FindNameType(const Name *name, gl_list_t snapshot,
                              NameTypeStatus *status, int *depth, int *origin) {
  *origin = 0;
  if (name == nullptr || !NameId(name)) {
    *status = NAME_TYPE_IMPOSSIBLE;
    return nullptr;
  }
  ChildEntry key{};
  key.name = NameIdPtr(name);
  unsigned long pos = gl_search(snapshot, &key, CmpChildEntries);
  if (pos == 0) {
    *status = NAME_TYPE_IMPOSSIBLE;
    return nullptr;
  }
  const ChildEntry *e = static_cast<const ChildEntry *>(gl_fetch(snapshot, pos));
  if (e->type == nullptr || e->depth < 0) {
    *status = NAME_TYPE_NOT_YET;
    return nullptr;
  }
  *origin = e->origin;
  int d = e->depth;
  *depth = d;
  if (NextName(name) == nullptr) {
    *status = d != 0 ? NAME_TYPE_ARRAY : NAME_TYPE_SCALAR;
    return e->type;
  }
  const Name *next = NextIdAfter(name);
  d -= CountSubscripts(name, next);
  *depth = d;
  if (d >= 0) {
    if (next == nullptr) {
      *status = d > 0 ? NAME_TYPE_ARRAY : NAME_TYPE_SCALAR;
      return e->type;
    }
    if (d == 0) return FindSubpartType(next, e->type, status, depth);
  }
  *status = NAME_TYPE_IMPOSSIBLE;
  return nullptr;
}

TypeDescription *FindSubpartType(const Name *node, const TypeDescription *type,
                                 NameTypeStatus *status, int *depth) {
  if (GetBaseType(type) == patch_type) {
    type = GetRefinement(type);
    if (type == nullptr) {
      *status = NAME_TYPE_UNKNOWN;
      return nullptr;
    }
  }
  if (GetBaseType(type) != model_type) {
    *status = NAME_TYPE_SUBATOMIC;
    return nullptr;
  }
  const ChildList *cl = GetChildList(type);
  unsigned long pos = cl != nullptr ? ChildListPos(cl, NameIdPtr(node)) : 0;
  if (pos == 0) {
    *status = NAME_TYPE_IMPOSSIBLE;
    return nullptr;
  }
  TypeDescription *child = ChildListTypeDesc(cl, pos);
  if (child == nullptr) {
    *status = NAME_TYPE_UNKNOWN;
    return nullptr;
  }
  int b = ChildListArrayDepth(cl, pos);
  const Name *next = NextIdAfter(node);
  int count = CountSubscripts(node, next);
  if (next == nullptr) {
    if (b - count < 0) {
      *status = NAME_TYPE_IMPOSSIBLE;
      *depth = 0;
      return nullptr;
    }
    *depth = b - count;
    *status = b != count ? NAME_TYPE_ARRAY : NAME_TYPE_SCALAR;
    return child;
  }
  if (count == b) return FindSubpartType(next, child, status, depth);
  *depth = 0;
  *status = NAME_TYPE_IMPOSSIBLE;
  return nullptr;
}

int IsForIndexName(const ForTable *table, const Name *name) {
  if (table == nullptr || name == nullptr) return 0;
  Symbol id = SimpleNameIdPtr(name);
  if (id == nullptr) return 0;
  const ForVar *fv = FindForVar(table, id);
  if (fv == nullptr) return 0;
  int kind = static_cast<int>(GetForVarKind(fv));
  if (kind >= 0 && kind <= 3) return 1;
  Tlm_FPrintf(g_error_stream, "Untyped FOR variable (%s).\n", id);
  return 0;
}
