/* Visitors: depth-first walks of an instance tree that reach every shared
 * instance once per pass. Each public visitor opens a new pass by raising
 * g_visit_counter; an instance is processed when its visit number is older
 * than the pass. Owns the pass counter. */
#ifndef TLM_COMPILER_INSTANCE_VISIT_H
#define TLM_COMPILER_INSTANCE_VISIT_H

#include "compiler/instance_types.h"
#include "utilities/list.h"

struct ExtCallContext;

typedef void (*VisitInstanceProc)(struct Instance *i);
typedef void (*VisitInstanceDataProc)(struct Instance *i, void *data);
/* Callback of the indexed visitor: the instance, the caller's array of
 * child indices (entries 0 .. depth-1 lead from the root to it), its depth
 * and the caller's pointer. */
typedef void (*IndexedVisitProc)(struct Instance *i, unsigned long *path, int depth,
                                 void *data);

/* Order of the callback relative to the children. */
constexpr int VISIT_PREFIX = 0;
constexpr int VISIT_POSTFIX = 1;

/* The pass number; only grows. Visit numbers are compared with it as
 * unsigned numbers. */
extern unsigned int g_visit_counter;

/* Whether i is processed in the current pass (and marks it when so):
 * fundamentals always, a simulation never, a kind word of 0x20000 or more
 * never (after a message); any other word that is no kind ends the
 * program. */
int CheckVisitNumber(struct Instance *i);

/* The common visitor. order 0 prefix, 1 postfix; with all_kinds 0 only
 * models, arrays and simulations are entered, with 1 every kind. NULL
 * children are skipped. */
void VisitInstanceTree(struct Instance *root, VisitInstanceProc proc, int order,
                       int all_kinds);
/* As VisitInstanceTree, reporting each NULL child with "Null instance in
 * tree at ????\n". */
void CheckedVisitInstanceTree(struct Instance *root, VisitInstanceProc proc, int order,
                              int all_kinds);
/* As VisitInstanceTree, counting NULL children: after the children of an
 * instance with any NULL child, "Found %u NULL children of ", its name and
 * ".\n" go to the error stream. A NULL root prints "SlowVisitInstanceTree
 * called with NULL." and visits nothing. */
void SlowVisitInstanceTree(struct Instance *root, VisitInstanceProc proc, int order,
                           int all_kinds);
/* With the caller's pointer handed to each call. */
void VisitInstanceTreeWithData(struct Instance *root, VisitInstanceDataProc proc,
                               int order, int all_kinds, void *data);
/* The same, reporting each NULL child with "Null instance in tree at
 * ????\n". */
void VisitInstanceTreeWithDataChecked(struct Instance *root, VisitInstanceDataProc proc,
                                      int order, int all_kinds, void *data);
/* Marks every instance reachable through compound kinds as visited in a
 * new pass, without a callback. */
void SilentVisitInstanceTree(struct Instance *root);
/* Called for an instance a walk reaches again in the same pass, with the
 * caller's integer. */
typedef int (*RevisitInstanceProc)(struct Instance *i, int user);
/* As VisitInstanceTree, calling revisit for every instance whose visit
 * number is already current when it is reached again (the subtree below it
 * is not entered again). Returns the result of the last revisit call, 0
 * when there was none. The checked form reports each NULL child with "Null
 * instance in tree at ????\n". */
int VisitInstanceTreeWithRevisit(struct Instance *root, VisitInstanceProc proc,
                                 RevisitInstanceProc revisit, int order, int all_kinds,
                                 int user);
int VisitInstanceTreeWithRevisitChecked(struct Instance *root, VisitInstanceProc proc,
                                        RevisitInstanceProc revisit, int order,
                                        int all_kinds, int user);
/* Keeps the path of child indices in the caller's array *path of *capacity
 * entries (both may start NULL and 0; the array stays the caller's to
 * free). It is made to hold at least 20 entries before the walk and at
 * least depth + 1 before descending from depth; growth adds 20 entries.
 * Out of memory ends the program. */
void IndexedVisitInstanceTree(struct Instance *root, IndexedVisitProc proc, int order,
                              int all_kinds, unsigned long **path,
                              unsigned long *capacity, void *data);
/* Walks upward: the instance, then each parent in parent order,
 * recursively, each ancestor once per pass. */
void VisitInstanceAncestors(struct Instance *i, VisitInstanceDataProc proc, int order,
                            void *data);

/* One step of a visit map: descending into a child (step 0), leaving an
 * instance (step 1), or the end marker (step -1). */
struct VisitMapEntry {
  struct Instance *parent;  /* the parent of the context instance, or NULL */
  struct Instance *context; /* the instance descended from or left */
  int step;                 /* 0 descend, 1 leave, -1 end */
  int link;                 /* leave: the context's scratch number before the
                               entry (the position of its previous leave
                               entry, INT_MAX for none); descend: -1 */
  unsigned long child;      /* descend: the child's index; leave: the index of
                               the context in its parent */
};

/* A depth-first map of the tree in one new array (the caller frees it with
 * free()), *count entries followed by the end marker; NULL when memory
 * runs out. Leaves every reached instance's scratch number at the position
 * of its last leave entry. */
struct VisitMapEntry *MakeVisitMap(struct Instance *root, unsigned long *count);

/* Exported for loaded libraries (C linkage, default visibility). */
extern "C" {
/* Sets the "fixed" child of every solver_var (or refinement) in the tree
 * to FALSE. 1 when there is no solver_var type or root is NULL (nothing
 * changed), else 0. */
__attribute__((visibility("default"))) int Tlm_ClearVarsInTree(struct Instance *root);
/* The external METHOD tlm_free_all_variables: clears the tree of the
 * single instance of the first argument when there is one, else of the
 * context instance. The call context is ignored. arglist is a list of
 * argument lists of instances, or NULL. */
__attribute__((visibility("default"))) int Tlm_FreeAllVars(struct ExtCallContext *context,
                                                           struct Instance *i,
                                                           gl_list_t arglist);
}

#endif
