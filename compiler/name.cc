/* Names (chains of identifier and subscript nodes from one element pool)
 * and variable lists (nodes from another), with their copies, orderings and text
 * writers. Subscripts are Set lists, handled through the set module. */
#include "compiler/name.h"

#include <cassert>
#include <cstdlib>

#include "utilities/pool.h"
#include "utilities/print.h"
#include "utilities/slist.h"

namespace {

// Both pool pointers stay NULL until name_init_pool runs, and the node makers below test for that
// before taking an element.
pool_store_t g_name_pool = nullptr;    /* nodes of every Name */
pool_store_t g_varlist_pool = nullptr; /* nodes of every VariableList */

/* Pool parameters: bars to start with, nodes per bar, least growth. */
constexpr int NAME_POOL_LENGTH = 10;
// Both pools use the same figures: 10 bars of 336 nodes make room for 3360 nodes at the start.
constexpr int NAME_POOL_WIDTH = 336;
constexpr int NAME_POOL_DELTALEN = 10;
constexpr int NAME_POOL_DELTAPOOL = 500;

// Returns a node whose fields are not filled in here, so each caller must set bits, next and the
// matching member of val before the node is linked anywhere.
struct Name *NewNode(void) {
  if (g_name_pool == nullptr) {
    Tlm_Panic(2, "CreateIdName", "Name made before name_init_pool.\n");
  }
  return static_cast<struct Name *>(pool_get_element(g_name_pool));
}

void FreeNode(struct Name *n) { pool_free_element(g_name_pool, n); }

/* A copy of one node, next NULL. */
struct Name *CopyNode(const struct Name *n) {
  struct Name *c = NewNode();
  c->bits = n->bits;
  c->next = nullptr;
  // The identifier bit decides which member of the union is valid. An interned symbol can be
  // shared by both nodes, but a subscript's Set list has to be copied, because DestroyName frees
  // the list of each node and a shared one would be freed twice.
  if (NameId(n)) {
    c->val.id = n->val.id;
  } else {
    c->val.s = CopySetList(n->val.s);
  }
  return c;
}

}  // namespace

/* ---- Pool ---- */

void name_init_pool(void) {
  // Two pools are needed because the element size is fixed per pool and the two structs are
  // separate types.
  pool_init_module_store(&g_name_pool, "name_init_pool", NAME_POOL_LENGTH,
                         NAME_POOL_WIDTH, sizeof(struct Name), NAME_POOL_DELTALEN,
                         NAME_POOL_DELTAPOOL);
  pool_init_module_store(&g_varlist_pool, "name_init_pool", NAME_POOL_LENGTH,
                         NAME_POOL_WIDTH, sizeof(struct VariableList), NAME_POOL_DELTALEN,
                         NAME_POOL_DELTAPOOL);
}

void name_destroy_pool(void) {
  pool_destroy_module_store(&g_varlist_pool);
  pool_destroy_module_store(&g_name_pool);
}

void name_pool_report(void) { pool_report_module_store(g_name_pool, "ListHeadPool"); }

/* ---- Construction and linking ---- */

struct Name *CreateIdName(Symbol id, unsigned int bits) {
  struct Name *n = NewNode();
  // The mask keeps the low four bits, so 0x19 is stored as 0x9, a generated identifier. The caller
  // must include NAME_IS_IDENTIFIER, since without it every reader here would take val for a Set
  // list.
  n->bits = bits & NAME_BITS_MASK;
  n->next = nullptr;
  n->val.id = id;
  return n;
}

struct Name *CreateSetName(struct Set *list) {
  struct Name *n = NewNode();
  // The clear identifier bit is what makes CopyNode, DestroyName and the writers treat val as a
  // Set list.
  n->bits = 0;
  n->next = nullptr;
  n->val.s = list;
  return n;
}

void LinkNames(struct Name *node, struct Name *next) {
  assert(node != nullptr);
  node->next = next;
}

struct Name *AppendName(struct Name *a, struct Name *b) {
  return slist_append(a, b);
}

struct Name *ReverseNameNodes(struct Name *name) {
  return slist_reverse(name);
}

/* ---- Queries ---- */

int NameLength(const struct Name *name) { return slist_length(name); }

Symbol SimpleNameIdPtr(const struct Name *name) {
  // The name a gives its symbol. Both a.b and a[1] give NULL because a second node follows, and a
  // lone subscript gives NULL because it has no identifier.
  if (name == nullptr || !NameId(name) || name->next != nullptr) return nullptr;
  return name->val.id;
}

struct Name *NextIdentifierNode(const struct Name *name) {
  if (name == nullptr) return nullptr;
  // The search starts behind the first node, so that node is not returned even when it is an
  // identifier.
  for (struct Name *n = name->next; n != nullptr; n = n->next) {
    if (NameId(n)) return n;
  }
  return nullptr;
}

int NameHasDot(const struct Name *name) {
  // a[1].b gives 1, while a[1][2] gives 0 because only subscripts follow the first node.
  return NextIdentifierNode(name) != nullptr ? 1 : 0;
}

/* ---- Copy and destruction ---- */

struct Name *CopyName(const struct Name *name) {
  struct Name *head = nullptr;
  // tail holds the address of the link to fill next, first head and then each copy's next. The
  // order is kept without a special case for the first node, and an empty name leaves head NULL.
  struct Name **tail = &head;
  for (; name != nullptr; name = name->next) {
    *tail = CopyNode(name);
    tail = &(*tail)->next;
  }
  return head;
}

void DestroyName(struct Name *name) {
  while (name != nullptr) {
    // The next pointer has to be read before the node goes back to the pool.
    struct Name *next = name->next;
    if (!NameId(name)) DestroySetList(name->val.s);
    FreeNode(name);
    name = next;
  }
}

/* ---- Ordering ---- */

int CompareNames(const struct Name *a, const struct Name *b) {
  // Covers one name compared with itself and also two NULL names, without walking any nodes.
  if (a == b) return 0;
  while (a != nullptr && b != nullptr) {
    int ida = NameId(a);
    int idb = NameId(b);
    int c;
    if (ida != idb) {
      // Comparing a.b with a[1] ties on the first node and gives 1 on the second, where an
      // identifier meets a subscript.
      c = ida ? 1 : -1;
    } else if (!ida) {
      c = OrderSets(a->val.s, b->val.s);
    } else if (a->val.id == b->val.id) {
      // Symbols are interned, so equal pointers mean equal identifiers and CmpSymbols is needed
      // only for different ones.
      c = 0;
    } else {
      c = CmpSymbols(a->val.id, b->val.id);
    }
    // Reduces whatever size of result the helpers give to -1 or 1.
    if (c != 0) return c < 0 ? -1 : 1;
    a = a->next;
    b = b->next;
  }
  // All shared nodes were equal, so the longer name sorts later: a.b against a gives 1.
  if (a != nullptr) return 1;
  if (b != nullptr) return -1;
  return 0;
}

/* ---- Variable lists ---- */

struct VariableList *NewVariableListNode(struct Name *name) {
  if (g_varlist_pool == nullptr) {
    Tlm_Panic(2, "NewVariableListNode", "Variable list made before name_init_pool.\n");
  }
  struct VariableList *node =
      static_cast<struct VariableList *>(pool_get_element(g_varlist_pool));
  if (node == nullptr) {
    Tlm_Panic(2, "NewVariableListNode", "Unable to allocate a variable list node.\n");
  }
  node->next = nullptr;
  // The list node now owns the name, and FreeVariableList destroys it together with the node.
  node->name = name;
  return node;
}

struct VariableList *SetVariableListNext(struct VariableList *node,
                                         struct VariableList *next) {
  assert(node != nullptr);
  node->next = next;
  return node;
}

struct VariableList *AppendVariableList(struct VariableList *a, struct VariableList *b) {
  return slist_append(a, b);
}

struct VariableList *ReverseVariableListNodes(struct VariableList *list) {
  return slist_reverse(list);
}

int VariableListLength(const struct VariableList *list) { return slist_length(list); }

struct VariableList *DuplicateVariableList(const struct VariableList *list) {
  struct VariableList *head = nullptr;
  struct VariableList **tail = &head;
  for (; list != nullptr; list = list->next) {
    *tail = NewVariableListNode(CopyName(list->name));
    // Each name was copied in depth, so the old and the new list can be freed independently.
    tail = &(*tail)->next;
  }
  return head;
}

void FreeVariableList(struct VariableList *list) {
  while (list != nullptr) {
    struct VariableList *next = list->next;
    DestroyName(list->name);
    pool_free_element(g_varlist_pool, list);
    list = next;
  }
}

int OrderVariableLists(const struct VariableList *a, const struct VariableList *b) {
  if (a == b) return 0;
  // The NULL tests must come before the loop. The length rule at the end would otherwise put an
  // empty list first, the opposite of the order wanted here.
  if (b == nullptr) return -1;
  if (a == nullptr) return 1;
  while (a != nullptr && b != nullptr) {
    int c = CompareNames(a->name, b->name);
    if (c != 0) return c;
    a = a->next;
    b = b->next;
  }
  // With equal names so far, the list with nodes left sorts later: (a, b, c) against (a, b) gives
  // 1.
  if (a != nullptr) return 1;
  if (b != nullptr) return -1;
  return 0;
}

/* ---- Writers ---- */

void PrintNameNode(FILE *stream, const struct Name *node) {
  if (node == nullptr) return;
  if (NameId(node)) {
    Tlm_FPrintf(stream, "%s", node->val.id);
  } else {
    Tlm_FPrintf(stream, "[");
    WriteSet(stream, node->val.s);
    Tlm_FPrintf(stream, "]");
  }
}

void WriteName(FILE *stream, const struct Name *name) {
  for (; name != nullptr; name = name->next) {
    PrintNameNode(stream, name);
    // The dot depends on the node that follows, not on the one just written. For a[1].b nothing
    // goes between a and [1], and a dot goes between [1] and b.
    if (name->next != nullptr && NameId(name->next)) Tlm_FPrintf(stream, ".");
  }
}

void AppendNameNodeText(DString *ds, const struct Name *node) {
  if (node == nullptr) return;
  if (NameId(node)) {
    DStringAppend(ds, node->val.id, -1);
  } else {
    DStringAppend(ds, "[", 1);
    WriteSetDS(ds, node->val.s);
    DStringAppend(ds, "]", 1);
  }
}

void AppendNameText(DString *ds, const struct Name *name) {
  for (; name != nullptr; name = name->next) {
    AppendNameNodeText(ds, name);
    // Same dot rule as WriteName, so the two forms differ only in how the Set list is written.
    if (name->next != nullptr && NameId(name->next)) DStringAppend(ds, ".", 1);
  }
}

char *WriteNameString(const struct Name *name) {
  DString ds;
  DStringInit(&ds);
  AppendNameText(&ds, name);
  return DStringResult(&ds);
}

void PrintVariableListNode(FILE *stream, const struct VariableList *node) {
  if (node == nullptr) return;
  WriteName(stream, node->name);
}

void PrintVariableList(FILE *stream, const struct VariableList *list) {
  for (; list != nullptr; list = list->next) {
    PrintVariableListNode(stream, list);
    // The separator is written only when another node follows, so the text does not end in a
    // comma.
    if (list->next != nullptr) Tlm_FPrintf(stream, ", ");
  }
}
