/* Set expressions: node pool, construction, copies, reference-counted
 * release, ordering and the stream and growable-string writers. */
#include "compiler/sets.h"

#include <cassert>
#include <cstring>

#include "compiler/expr.h"
#include "utilities/pool.h"
#include "utilities/print.h"
#include "utilities/slist.h"

namespace {

// Builds, copies, shares, orders and prints linked lists of set elements whose nodes come from
// this one pool. The pool must exist before a node is made, and nodes must go back to it through
// the functions here. A node owns its expressions, so the destroy and release paths free them
// along with it, except where the caller has taken them over. Sharing is counted on the first node
// alone: CopySetByReference adds a holder and ReleaseSetList drops one, freeing the whole list
// with the last.
pool_store_t g_sets_pool = nullptr;

struct Set *GetNode(int range, struct Expr *value, struct Expr *upper) {
  auto *s = static_cast<struct Set *>(pool_get_element(g_sets_pool));
  if (s == nullptr) {
    Tlm_Panic(2, "CreateSet", "ERROR: no memory for a set node.\n");
  }
  s->next = nullptr;
  s->range = range;
  s->size_reported = 0;
  s->value = value;
  s->upper = upper;
  s->references = 1;
  return s;
}

/* Frees every node of the list and its expressions. */
void FreeList(struct Set *list) {
  while (list != nullptr) {
    // The link is read before the node goes back to the pool, after which its fields must not be
    // touched.
    struct Set *next = list->next;
    DestroySetNode(list);
    list = next;
  }
}

}  // namespace

void sets_init_pool(void) {
  pool_init_module_store(&g_sets_pool, "sets_init_pool", 10, 200, sizeof(struct Set), 3,
                         50);
}

void sets_destroy_pool(void) { pool_destroy_module_store(&g_sets_pool); }

void sets_pool_report(void) { pool_report_module_store(g_sets_pool, "SetsPool"); }

struct Set *CreateSingleSet(struct Expr *expr) {
  return GetNode(0, expr, nullptr);
}

struct Set *CreateRangeSet(struct Expr *lower, struct Expr *upper) {
  return GetNode(1, lower, upper);
}

struct Set *SetElementNext(struct Set *node, struct Set *next) {
  node->next = next;
  return node;
}

struct Set *AppendSetElements(struct Set *a, struct Set *b) {
  return slist_append(a, b);
}

struct Set *ReverseSetElements(struct Set *list) {
  return slist_reverse(list);
}

int SetLength(const struct Set *list) { return slist_length(list); }

// The copy starts afresh through GetNode: its link is NULL, its count 1 and its size_reported 0,
// whatever the source node held.
struct Set *CopySetNode(const struct Set *node) {
  if (node == nullptr) return nullptr;
  if (node->range) {
    return GetNode(1, CopyExprList(node->value), CopyExprList(node->upper));
  }
  return GetNode(0, CopyExprList(node->value), nullptr);
}

struct Set *CopySetList(const struct Set *list) {
  struct Set *head = nullptr;
  // tail points at the link to fill next, first head itself and then the next field of the newest
  // copy. This keeps the order without treating the first node apart.
  struct Set **tail = &head;
  for (; list != nullptr; list = list->next) {
    *tail = CopySetNode(list);
    tail = &(*tail)->next;
  }
  return head;
}

struct Set *CopySetByReference(struct Set *list) {
  // Nodes further down keep their own counts, so a shared list must be released through the same
  // first node.
  if (list != nullptr) list->references++;
  return list;
}

void DestroySetNode(struct Set *node) {
  if (node == nullptr) return;
  DestroyExprList(node->value);
  if (node->range) DestroyExprList(node->upper);
  pool_free_element(g_sets_pool, node);
}

void DestroySetList(struct Set *list) { FreeList(list); }

void FreeSetNodeOnly(struct Set *node) {
  if (node == nullptr) return;
  pool_free_element(g_sets_pool, node);
}

void ReleaseSetList(struct Set *list) {
  assert(list != nullptr);
  // With assertions compiled out, a NULL list is ignored here instead of being dereferenced.
  if (list == nullptr) return;
  assert(list->references > 0);
  // With two holders the count goes from 2 to 1 and the list stays; the next release reaches 0 and
  // frees it.
  if (--list->references == 0) FreeList(list);
}

// Frees this node alone and does not follow its next link, so the caller must already hold the
// rest of the list.
void ReleaseSetNode(struct Set *node) {
  assert(node != nullptr);
  if (node == nullptr) return;
  assert(node->references > 0);
  if (--node->references == 0) DestroySetNode(node);
}

int OrderSets(const struct Set *a, const struct Set *b) {
  if (a == b) return 0;
  // NULL must be settled before the loop. Falling through to the tests at the end would place a
  // NULL list first, as an exhausted prefix, instead of last.
  if (a == nullptr) return 1;
  if (b == nullptr) return -1;
  while (a != nullptr && b != nullptr) {
    if (a->range != b->range) return a->range ? 1 : -1;
    int c = OrderExprs(a->value, b->value);
    // Upper bounds are compared only for ranges whose lower bounds tie, so 1..9 against 2..3 is
    // decided by 1 and 2.
    if (c == 0 && a->range) c = OrderExprs(a->upper, b->upper);
    if (c != 0) return c;
    a = a->next;
    b = b->next;
  }
  // Reached when the nodes compared were all equal and a list ran out; the one with nodes left is
  // the longer and comes after.
  if (a != nullptr) return 1;
  if (b != nullptr) return -1;
  return 0;
}

void WriteSetNode(FILE *stream, const struct Set *node) {
  WriteExpr(stream, node->value);
  if (node->range) {
    Tlm_FPrintf(stream, "..");
    WriteExpr(stream, node->upper);
  }
}

void WriteSet(FILE *stream, const struct Set *list) {
  for (; list != nullptr; list = list->next) {
    WriteSetNode(stream, list);
    if (list->next != nullptr) Tlm_FPrintf(stream, ", ");
  }
}

void AppendSetNodeText(DString *ds, const struct Set *node) {
  WriteExprDS(ds, node->value);
  if (node->range) {
    DStringAppend(ds, "..", -1);
    WriteExprDS(ds, node->upper);
  }
}

void WriteSetDS(DString *ds, const struct Set *list) {
  for (; list != nullptr; list = list->next) {
    AppendSetNodeText(ds, list);
    if (list->next != nullptr) DStringAppend(ds, ",", -1);
  }
}

// Nothing is released here, because the string taken from the local ds passes to the caller.
char *SetToString(const struct Set *list) {
  DString ds;
  DStringInit(&ds);
  WriteSetDS(&ds, list);
  return DStringResult(&ds);
}
