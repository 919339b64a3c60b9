/* The pending list and its pools. The list lives in the three variables
 * below; a separate counter serves NumberPendingInstances while it runs. */
#include "compiler/instance_pending.h"

#include <cassert>

#include "compiler/bitlist.h"
#include "compiler/instance_array.h"
#include "compiler/instance_fields.h"
#include "compiler/instance_query.h"
#include "compiler/instance_visit.h"
#include "compiler/typedesc.h"
#include "utilities/pool.h"
#include "utilities/print.h"

using namespace instance_fields;

namespace {

pool_store_t g_pending_pool = nullptr;   /* PendingEntry records */
pool_store_t g_ppe_pool = nullptr;       /* parpendingentry records */
// Entries form a doubly linked list. g_top and g_bottom are both NULL or both set, and the first
// entry's prev and the last entry's next are NULL. Code that changes the links must keep both ends
// and g_pending_count in step.
struct PendingEntry *g_top = nullptr;    /* first entry, NULL when empty */
struct PendingEntry *g_bottom = nullptr; /* last entry */
unsigned long g_pending_count = 0;       /* entries on the list */
// Held outside the functions because the visiting callback receives just an instance and has
// nowhere else to keep a running total.
unsigned long g_unfinished = 0;          /* NumberPendingInstances' counter */

/* The pending field of a model or array. */
struct PendingEntry **PendingField(struct Instance *i) {
  // Returns the field's address, so callers can clear or set the link from an instance to its
  // entry as well as read it. NULL marks a kind that cannot be pending.
  if (i->t == MODEL_INST) return &As<ModelInstance>(i)->pending;
  if (InstKindIsArray(i->t)) return &As<ArrayInstance>(i)->pending;
  return nullptr;
}

/* Unlinks e, returns it to the pool and counts one fewer. */
void RemovePendingEntry(struct PendingEntry *e) {
  // The instance's own pending field is not touched here, so the caller has to clear it. For a
  // sole entry both neighbours are NULL, and both ends of the list become NULL.
  if (e->prev != nullptr) {
    e->prev->next = e->next;
  } else {
    g_top = e->next;
  }
  if (e->next != nullptr) {
    e->next->prev = e->prev;
  } else {
    g_bottom = e->prev;
  }
  pool_free_element(g_pending_pool, e);
  g_pending_count--;
}

}  // namespace

/* ---- Pools ---- */

void InitPendingPool(void) {
  pool_init_module_store(&g_pending_pool, "InitPendingPool", 2, 84,
                         sizeof(struct PendingEntry), 1, 50);
}

void DestroyPendingPool(void) { pool_destroy_module_store(&g_pending_pool); }

void ReportPendingPool(FILE *stream) {
  if (g_pending_pool == nullptr) {
    Tlm_FPrintf(stream, "PendingPool is empty\n");
    return;
  }
  Tlm_FPrintf(stream, "PendingPool ");
  pool_print_store(stream, g_pending_pool, 0);
}

void ppe_init_pool(void) {
  pool_init_module_store(&g_ppe_pool, "ppe_init_pool", 3, 4,
                         sizeof(struct parpendingentry), 1, 50);
}

int ppe_destroy_pool(void) {
  if (g_ppe_pool == nullptr) return 0;
  pool_clear_store(g_ppe_pool);
  pool_destroy_store(g_ppe_pool);
  g_ppe_pool = nullptr;
  return 0;
}

struct parpendingentry *CreatePPE(void) {
  // A pool that was never initialised is treated like a failed allocation. The record's fields are
  // not set here.
  void *p = g_ppe_pool != nullptr ? pool_get_element(g_ppe_pool) : nullptr;
  if (p == nullptr) Tlm_Panic(2, "CreatePPE", "malloc fail in CreatePPE. Bye!\n");
  return static_cast<struct parpendingentry *>(p);
}

void DestroyPPE(struct parpendingentry *p) {
  if (p != nullptr) pool_free_element(g_ppe_pool, p);
}

void ppe_report_pool(void) {
  pool_report_module_store(g_ppe_pool, "parpendingentrysPool");
}

/* ---- List ---- */

void ClearPendingList(void) {
  struct PendingEntry *e = g_top;
  g_top = nullptr;
  g_bottom = nullptr;
  while (e != nullptr) {
    // The successor is read before the entry goes back to the pool. Each instance's field is
    // cleared too, since it would otherwise point at a recycled record.
    struct PendingEntry *next = e->next;
    if (e->inst != nullptr) {
      if (struct PendingEntry **f = PendingField(e->inst)) *f = nullptr;
    }
    pool_free_element(g_pending_pool, e);
    e = next;
  }
  g_pending_count = 0;
}

unsigned long NumberPending(void) { return g_pending_count; }

struct PendingEntry *InsertPendingEntry(struct PendingEntry *entry, struct Instance *i) {
  // A NULL entry puts i at the front, otherwise i goes right after entry. Appending to an empty
  // list passes a NULL g_bottom and so takes the front case, which sets both ends. The instance
  // must not be pending already, because its field can hold just one entry.
  struct PendingEntry **field = PendingField(i);
  assert(field != nullptr && "only models and arrays can be pending");
  struct PendingEntry *e = static_cast<PendingEntry *>(
      g_pending_pool != nullptr ? pool_get_element(g_pending_pool) : nullptr);
  if (e == nullptr) {
    Tlm_Panic(2, "InsertPendingEntry", "Unable to allocate a pending-list entry.\n");
  }
  e->inst = i;
  if (entry == nullptr) {
    e->prev = nullptr;
    e->next = g_top;
    if (g_top != nullptr) {
      g_top->prev = e;
    } else {
      g_bottom = e;
    }
    g_top = e;
  } else {
    e->prev = entry;
    e->next = entry->next;
    if (entry->next != nullptr) {
      entry->next->prev = e;
    } else {
      g_bottom = e;
    }
    entry->next = e;
  }
  *field = e;
  g_pending_count++;
  return e;
}

void AppendPendingInstance(struct Instance *i) { InsertPendingEntry(g_bottom, i); }

void MovePendingInstance(struct Instance *old, struct Instance *new_inst) {
  if (g_top == nullptr) return;
  // The entry is found through new_inst, so the pending field must have been carried over from old
  // before this call. Just the entry's instance changes; its place in the list stays.
  struct PendingEntry **field = PendingField(new_inst);
  if (field == nullptr || *field == nullptr) return;
  if ((*field)->inst == old) {
    (*field)->inst = new_inst;
  } else {
    Tlm_FPrintf(g_error_stream, "Bogus ChangeInstance call to pendings.c\n");
  }
}

void RemoveInstance(struct Instance *i) {
  if (g_top == nullptr) {
    Tlm_FPrintf(g_error_stream,
                "ERROR: No pendings in call to RemoveInstance in pending.c\n");
    return;
  }
  struct PendingEntry **field = PendingField(i);
  // The link must agree in both directions: a field copied from another instance leads to an entry
  // whose inst is not i, and that entry is left alone.
  if (field == nullptr || *field == nullptr || (*field)->inst != i) {
    Tlm_FPrintf(g_error_stream, "ERROR: Bogus instance to RemoveInstance in pending.c\n");
    return;
  }
  RemovePendingEntry(*field);
  *field = nullptr;
}

int InstanceIsPending(struct Instance *i) {
  struct PendingEntry **field = PendingField(i);
  if (field == nullptr || *field == nullptr) return 0;
  if ((*field)->inst == i) return 1;
  Tlm_FPrintf(g_error_stream, "ERROR: Incorrect handshake in pending.c\n");
  return 0;
}

struct PendingEntry *TopOfPendingList(void) {
  return g_top;
}
struct PendingEntry *BottomOfPendingList(void) {
  return g_bottom;
}
struct Instance *PendingInstance(const struct PendingEntry *e) {
  return e->inst;
}

struct PendingEntry *PendingEntryAt(unsigned long n) {
  // Positions count from 1 at the top; n = 3 follows next twice. The range test keeps the walk
  // from running off the end, which relies on g_pending_count being exact.
  if (n == 0 || n > g_pending_count) return nullptr;
  struct PendingEntry *e = g_top;
  while (--n > 0) e = e->next;
  return e;
}

void MovePendingToBottom(struct PendingEntry *e) {
  // The entry is relinked rather than freed and inserted again, so the instance's pending field
  // and the count stay valid. With A, B, C, moving A gives B, C, A.
  if (e == g_bottom) return;
  /* Unlink (e is not the bottom, so it has a successor). */
  if (e->prev != nullptr) {
    e->prev->next = e->next;
  } else {
    g_top = e->next;
  }
  e->next->prev = e->prev;
  e->prev = g_bottom;
  e->next = nullptr;
  g_bottom->next = e;
  g_bottom = e;
}

/* ---- Unfinished work ---- */

namespace {

/* Arrays of relations and of logical relations are made in later phases
 * and never count as unfinished here. */
bool CountsAsArray(struct Instance *a) {
  struct TypeDescription *d = As<ArrayInstance>(a)->desc;
  return !GetArrayBaseIsRelation(d) && !GetArrayBaseIsLogRel(d);
}

/* Counts a model with a statement still to execute, and the top level of
 * an array that is not fully expanded. */
void CheckForUnresolved(struct Instance *i) {
  if (i == nullptr) {
    Tlm_FPrintf(g_error_stream, "null child pointer in CheckForUnresolved\n");
    return;
  }
  if (i->t == MODEL_INST) {
    struct BitList *b = As<ModelInstance>(i)->executed;
    // A bit still set in executed stands for a statement yet to run, so an empty list means the
    // model is done. A model without a list is not counted.
    if (b != nullptr && !BListEmpty(b)) g_unfinished++;
  } else if (InstKindIsArray(i->t)) {
    // Deeper levels of the same array are visited as well; testing for level 0 makes an array with
    // several subscripts add one at most.
    if (InstanceArrayLevel(i) == 0 && CountsAsArray(i) && !RectangleArrayExpanded(i)) {
      g_unfinished++;
    }
  }
}

}  // namespace

unsigned long NumberPendingInstances(struct Instance *i) {
  if (i == nullptr) {
    Tlm_FPrintf(g_error_stream, "null pointer given to NumberPendingInstances\n");
    // Nonzero, so a NULL instance does not read as finished.
    return 1;
  }
  // The counter is shared, so a second count must not start while this visit is running.
  g_unfinished = 0;
  VisitInstanceTree(i, CheckForUnresolved, VISIT_POSTFIX, 0);
  unsigned long n = g_unfinished;
  g_unfinished = 0;
  return n;
}

int HasUnexpandedArrays(struct Instance *i, struct RectangleMemo *memo) {
  unsigned long n = NumberChildren(i);
  // Looks at direct children alone and stops at the first unexpanded array. NULL children are
  // skipped silently, and a memo, when given, is passed on to the expansion test.
  for (unsigned long c = 1; c <= n; c++) {
    struct Instance *child = InstanceChild(i, c);
    if (child == nullptr || !InstKindIsArray(child->t) || !CountsAsArray(child)) continue;
    int expanded = memo != nullptr ? RectangleArrayExpandedMemo(child, memo)
                                   : RectangleArrayExpanded(child);
    if (!expanded) return 1;
  }
  return 0;
}
