/* Comparison callbacks shared by the front end and the instance tree, for
 * the sorted-list operations gl_sort, gl_insert_sorted and gl_search:
 * symbols by text, pointers by address, array-child records by key. Also
 * the array-child record those keys live in. */
#ifndef TLM_COMPILER_CMPFUNC_H
#define TLM_COMPILER_CMPFUNC_H

#include "compiler/symtab.h"

struct Instance;

/* One child of an array level: the child instance and its subscript. A
 * level of integer subscripts uses index, a level of symbol subscripts str. */
struct ArrayChild {
  struct Instance *inst; /* the next level's node or an element; not owned */
  union {
    int index;  /* integer subscript */
    Symbol str; /* symbol subscript */
  } name;
};

/* All of them take const void * so that they serve directly as CmpFunc
 * arguments of the list operations; direct calls pass the symbols, pointers
 * or ArrayChild pointers themselves. */

/* 0 when a and b are the same symbol, else the byte-wise (strcmp) order of
 * their texts. Identifiers are ordered with it everywhere. */
int CmpSymbols(const void *a, const void *b);

/* Address order of two pointers: -1 when a is the lower address, 1 when
 * the higher, 0 when equal. One operation under five names, one for each
 * kind of list it keeps sorted (general pointer lists, parent lists of
 * instances, relation lists, logical-relation lists, WHEN lists). */
int ComparePtrs(const void *a, const void *b);
int CmpParents(const void *a, const void *b);
int CmpRelations(const void *a, const void *b);
int CmpLogRelations(const void *a, const void *b);
int CmpWhens(const void *a, const void *b);

/* Two ArrayChild records by integer subscript (signed): -1, 0 or 1. */
int CmpIntIndex(const void *a, const void *b);
/* Two ArrayChild records by symbol subscript, with CmpSymbols. */
int CmpStrIndex(const void *a, const void *b);

#endif
