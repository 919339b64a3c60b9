/* Set expressions: lists of set elements, each a single expression or a
 * range of two, as held by subscripts, set constructors, the set operators,
 * type arguments and CASE values. Owns the Set node pool and, through the
 * nodes, their expressions; case lists share lists by reference count. */
#ifndef TLM_COMPILER_SETS_H
#define TLM_COMPILER_SETS_H

#include <cstdio>

#include "utilities/dstring.h"

struct Expr;

/* One element of a set expression. */
struct Set {
  struct Set *next;   /* next element, NULL after the last */
  int range;          /* 0: a single element; 1: a range */
  int size_reported;  /* 1 once the evaluator has reported the range as too
                         large (one message per node, however many retries) */
  struct Expr *value; /* the element, or the range's lower bound; owned */
  struct Expr *upper; /* the range's upper bound (owned); NULL for a single */
  int references;     /* reference count, 1 when made; only the first node's
                         count of a shared list is used */
};

/* ---- Pool ---- */

/* Creates the node pool. A second call while it exists, or a pool that
 * cannot be made, ends the program through Tlm_Panic (status 2). */
void sets_init_pool(void);
/* Takes back every node, destroys the pool and forgets it; nothing when
 * there is no pool. */
void sets_destroy_pool(void);
/* On g_error_stream: "SetsPool is empty\n" without a pool, else "SetsPool "
 * and the pool's summary statistics. */
void sets_pool_report(void);

/* ---- Nodes and lists ---- */

/* One node (references 1, next NULL) holding expr, or the range
 * lower..upper; the node takes the expressions over. A node that cannot be
 * had ends the program through Tlm_Panic. */
struct Set *CreateSingleSet(struct Expr *expr);
struct Set *CreateRangeSet(struct Expr *lower, struct Expr *upper);

/* Sets node's next pointer (the old next is dropped); returns node. */
struct Set *SetElementNext(struct Set *node, struct Set *next);
/* Links b behind the last node of a; returns a, or b when a is NULL. */
struct Set *AppendSetElements(struct Set *a, struct Set *b);
/* Reverses the list in place; returns the new head (NULL for NULL). */
struct Set *ReverseSetElements(struct Set *list);
/* Number of nodes; 0 for NULL. */
int SetLength(const struct Set *list);

/* Field accessors. */
inline struct Set *NextSet(const struct Set *s) { return s->next; }
inline int SetType(const struct Set *s) { return s->range; }
inline struct Expr *GetSingleExpr(const struct Set *s) { return s->value; }
inline struct Expr *GetLowerExpr(const struct Set *s) { return s->value; }
inline struct Expr *GetUpperExpr(const struct Set *s) { return s->upper; }

/* A new node (references 1, next NULL) with the same range flag and deep
 * copies of the node's expressions; NULL gives NULL. The caller owns it. */
struct Set *CopySetNode(const struct Set *node);
/* A deep copy of every node of the list, in order (each with reference
 * count 1); NULL gives NULL. The caller owns the copy. */
struct Set *CopySetList(const struct Set *list);
/* The same list with its first node's count increased; NULL gives NULL.
 * The new holder releases it with ReleaseSetList. */
struct Set *CopySetByReference(struct Set *list);

/* Frees the node and its expressions, whatever its count; NULL is allowed. */
void DestroySetNode(struct Set *node);
/* Frees every node of the list and its expressions, whatever the reference
 * count. NULL is allowed. */
void DestroySetList(struct Set *list);
/* Returns the node to the pool without touching its expressions, which the
 * caller has taken over; NULL is allowed. */
void FreeSetNodeOnly(struct Set *node);
/* Drops one reference of the list (its first node's count); the last one
 * frees every node and its expressions. The list must not be NULL. */
void ReleaseSetList(struct Set *list);
/* Drops one reference of the node; the last one frees the node and its
 * expressions. The node must not be NULL. */
void ReleaseSetNode(struct Set *node);

/* -1, 0 or 1 ordering two set lists: NULL after any list; node by node a
 * range after a single element, else the expressions by OrderExprs (lower
 * bounds, then upper bounds); a longer list after its prefix. */
int OrderSets(const struct Set *a, const struct Set *b);

/* ---- Writers ---- */

/* Writes one element: its expression, or lower..upper. */
void WriteSetNode(FILE *stream, const struct Set *node);
/* Writes the list on the stream, elements separated by ", ", ranges as
 * lower..upper. */
void WriteSet(FILE *stream, const struct Set *list);
/* The same texts appended to the growable string, elements separated by ","
 * with no blank. */
void AppendSetNodeText(DString *ds, const struct Set *node);
void WriteSetDS(DString *ds, const struct Set *list);
/* The list's text as WriteSetDS gives it, in a new string that the caller
 * frees with free(). */
char *SetToString(const struct Set *list);

#endif
