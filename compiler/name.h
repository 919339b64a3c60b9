/* Names and variable lists: the parsed form of references such as
 * a.b[1..3].c[i] (a chain of identifier and subscript nodes) and lists of
 * names, with copies, orderings and the two text writers. Owns the pool of
 * name nodes; a Name owns its nodes and their subscript Set lists. */
#ifndef TLM_COMPILER_NAME_H
#define TLM_COMPILER_NAME_H

#include <cstdio>

#include "compiler/cmpfunc.h"
#include "compiler/sets.h"
#include "compiler/symtab.h"
#include "utilities/dstring.h"

/* Bits of a name node. */
constexpr unsigned int NAME_IS_IDENTIFIER = 0x1; /* set: identifier; clear: subscript */
constexpr unsigned int NAME_IS_GENERATED = 0x8;  /* identifier made by the compiler */
constexpr unsigned int NAME_BITS_MASK = 0xF;     /* only the low 4 bits are stored */

/* One node of a name; the first node stands for the whole name. */
struct Name {
  unsigned int bits; /* NAME_IS_IDENTIFIER, NAME_IS_GENERATED */
  struct Name *next; /* following node, NULL at the end */
  union {
    Symbol id;     /* identifier node: interned identifier, not owned */
    struct Set *s; /* subscript node: the subscript's Set list, owned */
  } val;
};

/* A list of names, as on the left of a, b, c IS_A real; NULL is empty. */
struct VariableList {
  struct VariableList *next; /* following node, NULL at the end */
  struct Name *name;         /* owned */
};

/* ---- Pool ---- */

/* Creates the pools of name nodes and of variable list nodes. A second
 * call while they exist, or a pool that cannot be made, ends the program
 * (status 2). */
void name_init_pool(void);
/* Takes back every node, destroys the pools and forgets them (if they
 * exist). */
void name_destroy_pool(void);
/* Writes the pool's statistics on the error stream. */
void name_pool_report(void);

/* ---- Construction and linking ---- */

/* One identifier node with the low 4 bits of bits and no next node. The
 * symbol is not owned. The caller owns the name (DestroyName). */
struct Name *CreateIdName(Symbol id, unsigned int bits);
/* One subscript node (bits 0) that takes over the Set list. */
struct Name *CreateSetName(struct Set *list);
/* Sets node's next pointer; the previous next node is dropped, not freed. */
void LinkNames(struct Name *node, struct Name *next);
/* Links b behind the last node of a and returns a; b when a is NULL. */
struct Name *AppendName(struct Name *a, struct Name *b);
/* Reverses the node order in place; returns the new first node. */
struct Name *ReverseNameNodes(struct Name *name);

/* ---- Queries ---- */

inline struct Name *NextName(const struct Name *n) { return n->next; }
/* 1 for an identifier node, 0 for a subscript node. */
inline int NameId(const struct Name *n) { return (n->bits & NAME_IS_IDENTIFIER) != 0; }
/* 1 for an identifier the compiler made. */
inline int NameAuto(const struct Name *n) { return (n->bits & NAME_IS_GENERATED) != 0; }
inline unsigned int NameBits(const struct Name *n) { return n->bits; }
/* The symbol of an identifier node. */
inline Symbol NameIdPtr(const struct Name *n) { return n->val.id; }
/* The Set list of a subscript node (still owned by the node). */
inline struct Set *NameSetPtr(const struct Name *n) { return n->val.s; }

/* Number of nodes; 0 for NULL. */
int NameLength(const struct Name *name);
/* The identifier when the name is exactly one identifier node, else NULL. */
Symbol SimpleNameIdPtr(const struct Name *name);
/* The first identifier node after the first node (skipping subscripts), or
 * NULL. From a[i].b.c it gives the node b. */
struct Name *NextIdentifierNode(const struct Name *name);
/* 1 when some node other than the first is an identifier (the name has a
 * dot), else 0. */
int NameHasDot(const struct Name *name);

/* ---- Copy and destruction ---- */

/* Deep copy, subscript Set lists included; NULL gives NULL. The caller owns
 * the copy. */
struct Name *CopyName(const struct Name *name);
/* Frees every node and the subscripts' Set lists (whatever their reference
 * count). NULL is allowed. */
void DestroyName(struct Name *name);

/* ---- Ordering ----
 * -1, 0 or 1: node by node, a subscript before an identifier, subscripts
 * by OrderSets, identifiers by CmpSymbols; a name that runs out first (NULL
 * included) sorts first. */
int CompareNames(const struct Name *a, const struct Name *b);

/* ---- Variable lists ---- */

/* One node holding the name (taken over), next NULL. */
struct VariableList *NewVariableListNode(struct Name *name);
/* Sets the node's next pointer and returns the node. */
struct VariableList *SetVariableListNext(struct VariableList *node,
                                         struct VariableList *next);
/* Links b behind the last node of a; returns a, or b when a is NULL. */
struct VariableList *AppendVariableList(struct VariableList *a, struct VariableList *b);
/* Reverses in place; returns the new head. */
struct VariableList *ReverseVariableListNodes(struct VariableList *list);
/* Number of nodes; 0 for NULL. */
int VariableListLength(const struct VariableList *list);
/* Deep copy (each name with CopyName); NULL gives NULL. */
struct VariableList *DuplicateVariableList(const struct VariableList *list);
/* Frees every node and its name. NULL is allowed. */
void FreeVariableList(struct VariableList *list);
/* -1, 0 or 1: a NULL list sorts after any list; names by CompareNames;
 * the shorter list first. */
int OrderVariableLists(const struct VariableList *a, const struct VariableList *b);
inline struct VariableList *NextVariableNode(const struct VariableList *n) {
  return n->next;
}
inline struct Name *NamePointer(const struct VariableList *n) { return n->name; }

/* ---- Writers ----
 * Identifiers are written as they are, subscripts as "[", the Set list,
 * "]", and a "." before every identifier node after the first node. The
 * stream form writes subscript elements separated by ", ", the
 * growable-string form by ",". */

void PrintNameNode(FILE *stream, const struct Name *node);
void WriteName(FILE *stream, const struct Name *name);
void AppendNameNodeText(DString *ds, const struct Name *node);
void AppendNameText(DString *ds, const struct Name *name);
/* The text of AppendNameText in a new heap string the caller frees. */
char *WriteNameString(const struct Name *name);
/* The node's name; nothing for a NULL node. */
void PrintVariableListNode(FILE *stream, const struct VariableList *node);
/* Every node's name, separated by ", ". */
void PrintVariableList(FILE *stream, const struct VariableList *list);

#endif
