/* Statement lists, METHOD records, METHOD inheritance and the universal
 * METHOD list. */
#include "compiler/statlist.h"

#include <cstdlib>

#include "compiler/cmpfunc.h"
#include "utilities/pool.h"
#include "utilities/print.h"

namespace {

// Keeps reference-counted statement lists and the METHOD records that hold them, with comparison,
// inheritance and one program-wide METHOD list. List records come from a pool that must exist
// before the first list is made and outlive the last one destroyed. A list holds a share of each
// statement added to it here, and the last DestroyStatementList gives those shares back. A METHOD
// record owns one reference to its list, which FreeProcedure drops; cloning adds a reference,
// while duplicating copies the statements.
gl_list_t g_universal_procedures = nullptr; /* sorted by name; NULL when none */

pool_store_t g_statlist_pool = nullptr; /* every StatementList record */

/* Pool parameters: bars to start with, lists per bar, least growth. */
constexpr int STATLIST_POOL_LENGTH = 10;
constexpr int STATLIST_POOL_WIDTH = 256;
constexpr int STATLIST_POOL_DELTALEN = 10;
constexpr int STATLIST_POOL_DELTAPOOL = 200;

// Takes over list, which may be null, and starts with one reference that belongs to the caller. A
// missing or exhausted pool ends in Tlm_Panic, so callers use the result untested.
StatementList *WrapList(gl_list_t list) {
  if (g_statlist_pool == nullptr) {
    Tlm_Panic(2, "NewStatementList", "Statement list made before statlist_init_pool.\n");
  }
  StatementList *sl = static_cast<StatementList *>(pool_get_element(g_statlist_pool));
  if (sl == nullptr)
    Tlm_Panic(2, "NewStatementList", "Out of memory making a statement list.\n");
  sl->ref_count = 1;
  sl->list = list;
  return sl;
}

// Takes over the caller's reference to list without adding one; CloneProcedure therefore shares
// the list first, and DuplicateProcedure passes a fresh copy.
Procedure *NewProc(Symbol name, StatementList *list, int parse_id) {
  Procedure *p = static_cast<Procedure *>(malloc(sizeof(Procedure)));
  if (p == nullptr) Tlm_Panic(2, "CreateProcedure", "Out of memory making a METHOD.\n");
  p->name = name;
  p->slist = list;
  p->parse_id = parse_id;
  return p;
}

// The first unequal pair decides; when one list is the beginning of the other, the longer sorts
// first. Lengths 3 and 5 with three equal pairs give position 4 and result 1, so b comes before a.
// Equal lists leave position at 0.
template <int (*Cmp)(const Statement *, const Statement *)>
int OrderLists(const StatementList *a, const StatementList *b, int *position) {
  *position = 0;
  if (a == b) return 0;
  int la = StatementListLength(a);
  int lb = StatementListLength(b);
  int n = la < lb ? la : lb;
  if (n == 0) {
    if (la == 0 && lb == 0) return 0;
    *position = 1;
    return la > 0 ? -1 : 1;
  }
  for (int i = 1; i <= n; i++) {
    int r = Cmp(GetStatement(a, static_cast<unsigned long>(i)),
                GetStatement(b, static_cast<unsigned long>(i)));
    if (r != 0) {
      *position = i;
      return r;
    }
  }
  if (la == lb) return 0;
  *position = n + 1;
  return la > lb ? -1 : 1;
}

}  // namespace

/* ---- Statement lists ---- */

void statlist_init_pool(void) {
  pool_init_module_store(&g_statlist_pool, "statlist_init_pool", STATLIST_POOL_LENGTH,
                         STATLIST_POOL_WIDTH, sizeof(StatementList),
                         STATLIST_POOL_DELTALEN, STATLIST_POOL_DELTAPOOL);
}

void statlist_destroy_pool(void) { pool_destroy_module_store(&g_statlist_pool); }

StatementList *NewStatementList(gl_list_t list) { return WrapList(list); }

StatementList *NewEmptyStatementList(void) { return WrapList(gl_create(0)); }

gl_list_t GetListF(const StatementList *list, const char *file, int line) {
  if (list == nullptr) {
    Tlm_FPrintf(g_error_stream, "GetListF called with NULL StatementList (%s:%d)\n", file,
                line);
    return nullptr;
  }
  if (list->ref_count == 0) {
    Tlm_FPrintf(g_error_stream, "GetListF called with bad StatementList (%s:%d)\n", file,
                line);
  }
  return list->list;
}

// Matches by pointer, not by content; positions start at 1, so 0 is free to mean not found.
int StatementPosition(const StatementList *list, const Statement *s) {
  if (list == nullptr || s == nullptr) return 0;
  int n = StatementListLength(list);
  for (int i = 1; i <= n; i++) {
    if (GetStatement(list, static_cast<unsigned long>(i)) == s) return i;
  }
  return 0;
}

// Callers must keep the returned pointer, since a null list is replaced by a new one. The
// statement gains a reference and the caller still holds its own.
StatementList *AddStatementToList(StatementList *list, Statement *s) {
  if (list == nullptr) list = NewEmptyStatementList();
  if (list->list == nullptr) list->list = gl_create(0);
  gl_append(list->list, ShareStatement(s));
  return list;
}

// Consumes one reference to second but leaves first with its owner. The result takes its own
// shares before second is destroyed; in the other order, statements held only by second would be
// gone before they were appended.
StatementList *ConcatStatementLists(StatementList *first, StatementList *second) {
  assert(first != nullptr && second != nullptr);
  unsigned long n1 = static_cast<unsigned long>(StatementListLength(first));
  unsigned long n2 = static_cast<unsigned long>(StatementListLength(second));
  StatementList *result = WrapList(gl_create(n1 + n2));
  for (unsigned long i = 1; i <= n1; i++)
    gl_append(result->list, ShareStatement(GetStatement(first, i)));
  for (unsigned long i = 1; i <= n2; i++)
    gl_append(result->list, ShareStatement(GetStatement(second, i)));
  DestroyStatementList(second);
  return result;
}

StatementList *ShareStatementList(StatementList *list) {
  assert(list != nullptr && list->ref_count > 0);
  list->ref_count++;
  return list;
}

StatementList *DuplicateStatementList(const StatementList *list) {
  assert(list != nullptr);
  unsigned long n = static_cast<unsigned long>(StatementListLength(list));
  StatementList *copy = WrapList(gl_create(n));
  for (unsigned long i = 1; i <= n; i++)
    gl_append(copy->list, DuplicateStatement(GetStatement(list, i)));
  return copy;
}

void DestroyStatementList(StatementList *list) {
  if (list == nullptr) return;
  assert(list->ref_count > 0);
  // Only the last holder goes on to release the contents. Statements shared with another list
  // survive, because just this list's reference to them is dropped.
  if (--list->ref_count > 0) return;
  unsigned long n = static_cast<unsigned long>(StatementListLength(list));
  for (unsigned long i = 1; i <= n; i++) ReleaseStatement(GetStatement(list, i));
  gl_destroy(list->list);
  pool_free_element(g_statlist_pool, list);
}

void DestroyModuleStatementList(void *list) {
  DestroyStatementList(static_cast<StatementList *>(list));
}

int OrderStatementLists(const StatementList *a, const StatementList *b, int *position) {
  return OrderLists<CompareStatements>(a, b, position);
}

int OrderISStatementLists(const StatementList *a, const StatementList *b, int *position) {
  return OrderLists<CompareISStatements>(a, b, position);
}

/* ---- Procedures ---- */

Procedure *CreateProcedure(Symbol name, StatementList *list) {
  Procedure *p = NewProc(name, list, 0);
  if (list != nullptr) AddContext(list, STAT_IN_METHOD);
  return p;
}

// Both records use the same statements, so a change to them shows in both; parse_id is carried
// over, whereas DuplicateProcedure resets it to 0.
Procedure *CloneProcedure(const Procedure *p) {
  assert(p != nullptr && p->slist != nullptr);
  return NewProc(p->name, ShareStatementList(p->slist), p->parse_id);
}

Procedure *DuplicateProcedure(const Procedure *p) {
  assert(p != nullptr && p->slist != nullptr);
  return NewProc(p->name, DuplicateStatementList(p->slist), 0);
}

void FreeProcedure(Procedure *p) {
  if (p == nullptr) return;
  DestroyStatementList(p->slist);
  free(p);
}

void FreeProcedureList(gl_list_t list) {
  if (list == nullptr) return;
  unsigned long n = gl_length(list);
  for (unsigned long i = 1; i <= n; i++)
    FreeProcedure(static_cast<Procedure *>(gl_fetch(list, i)));
  gl_destroy(list);
}

Procedure *SetProcedureParseId(Procedure *p, int id) {
  p->parse_id = id;
  return p;
}

int CmpProcedureNames(const void *a, const void *b) {
  return CmpSymbols(static_cast<const Procedure *>(a)->name,
                    static_cast<const Procedure *>(b)->name);
}

// An own METHOD overrides the parent's of the same name. With parent a, b and own b, c, the result
// takes own b and c, then a clone of a, and is sorted to a, b, c. The own list is destroyed after
// its records have moved over; the parent keeps its records. A null parent returns own itself,
// unsorted.
gl_list_t InheritProcedures(gl_list_t parent, gl_list_t own) {
  if (parent == nullptr) return own;
  unsigned long np = gl_length(parent);
  unsigned long no = gl_length(own);
  gl_list_t result = gl_create(np + no);
  for (unsigned long i = 1; i <= no; i++) gl_append(result, gl_fetch(own, i));
  for (unsigned long i = 1; i <= np; i++) {
    const Procedure *p = static_cast<const Procedure *>(gl_fetch(parent, i));
    bool found = false;
    for (unsigned long j = 1; j <= no && !found; j++) {
      found = CmpProcedureNames(gl_fetch(own, j), p) == 0;
    }
    if (!found) gl_append(result, CloneProcedure(p));
  }
  if (own != nullptr) gl_destroy(own);
  gl_sort(result, CmpProcedureNames);
  return result;
}

// Records are matched by index, so both lists must be in the same order. Lengths 2 and 4 with two
// equal pairs give position 3; when no difference is found, position is not written.
int ProcedureListsDiffer(gl_list_t a, gl_list_t b, int *position) {
  if (a == b) return 0;
  if (a == nullptr || b == nullptr) {
    *position = 1;
    return 1;
  }
  unsigned long la = gl_length(a);
  unsigned long lb = gl_length(b);
  unsigned long n = la < lb ? la : lb;
  for (unsigned long i = 1; i <= n; i++) {
    const Procedure *pa = static_cast<const Procedure *>(gl_fetch(a, i));
    const Procedure *pb = static_cast<const Procedure *>(gl_fetch(b, i));
    int pos;
    if (CmpProcedureNames(pa, pb) != 0 ||
        OrderStatementLists(pa->slist, pb->slist, &pos) != 0) {
      *position = static_cast<int>(i);
      return 1;
    }
  }
  if (la == lb) return 0;
  *position = static_cast<int>(n + 1);
  return 1;
}

/* ---- Universal METHODs ---- */

gl_list_t GetUniversalProcedures(void) { return g_universal_procedures; }

void SetUniversalProcedures(gl_list_t list) {
  // Passing the list already installed must not free it; it is only sorted again. A different list
  // is taken over, and the old one is freed with its records.
  if (list != g_universal_procedures) {
    FreeProcedureList(g_universal_procedures);
    g_universal_procedures = list;
  }
  if (g_universal_procedures != nullptr)
    gl_sort(g_universal_procedures, CmpProcedureNames);
}
