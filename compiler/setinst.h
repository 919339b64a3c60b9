/* Set values: the sets of integers or symbols held by set atoms, set
 * children, child descriptions, set constants and evaluator values, with
 * their algebra and text form. Owns the pool the set records come from. */
#ifndef TLM_COMPILER_SETINST_H
#define TLM_COMPILER_SETINST_H

#include <cstdio>

#include "compiler/symtab.h"
#include "utilities/list.h"

/* What a set holds. */
enum SetInstValueKind {
  integer_set = 0, /* integers, stored in the pointer-sized slots */
  string_set = 1,  /* interned Symbols */
  empty_set = 2    /* empty, kind not fixed until the first element */
};

struct SetInstValue {
  enum SetInstValueKind kind; /* what the elements are */
  gl_list_t elements;         /* sorted elements without duplicates (in the
                                 order given for appended sets), or NULL:
                                 an empty set; owned by the set */
};

/* Called with each element of a set: an integer (as a long) in the slot's
 * pointer, or a Symbol. */
typedef void (*SetElementFunc)(void *element);

/* Creates the pool of set records (once, at compiler start-up). A second
 * call, or a pool that cannot be made, ends the program through Tlm_Panic. */
void InitSetManager(void);
/* Destroys the pool and with it every set record still allocated (their
 * element lists are not freed). Sets may be made again after a new
 * InitSetManager. */
void DestroySetManager(void);
/* Writes the pool's statistics, headed "SetManager ", on the stream. */
void ReportSetManager(FILE *stream);

/* A new set of kind empty_set without element list; the caller destroys it
 * with DestroySet. Ends the program when InitSetManager has not run. */
struct SetInstValue *CreateEmptySet(void);
/* Frees the element list and the record; NULL does nothing. */
void DestroySet(struct SetInstValue *s);
/* A new set of s's kind holding a copy of its list (or no list). */
struct SetInstValue *CopySet(const struct SetInstValue *s);

/* Sorted inserts without duplicates. An empty_set takes the element's
 * kind; an element of the other kind ends the program through Tlm_Panic.
 * The list is made (capacity 5) on the first insert. */
void InsertInteger(struct SetInstValue *s, long n);
void InsertString(struct SetInstValue *s, Symbol sym);
/* Inserts every integer from lo to hi (nothing when lo > hi). */
void InsertIntegerRange(struct SetInstValue *s, long lo, long hi);
/* As the inserts, but append at the end without sorting or duplicate test:
 * the caller supplies the elements in the order wanted. */
void AppendIntegerElement(struct SetInstValue *s, long n);
void AppendStringElement(struct SetInstValue *s, Symbol sym);

/* New sets owned by the caller; the operands are not changed. An empty_set
 * operand acts as the empty set. Sets of different fixed kinds that must
 * be merged end the program (the evaluator checks compatibility first). */
struct SetInstValue *SetUnion(const struct SetInstValue *s, const struct SetInstValue *t);
struct SetInstValue *SetIntersection(const struct SetInstValue *s,
                                     const struct SetInstValue *t);
/* The elements of s that are not in t. */
struct SetInstValue *SetDifference(const struct SetInstValue *s,
                                   const struct SetInstValue *t);

/* Membership: 1 when s has a list of the element's kind holding it. */
int IntMember(long n, const struct SetInstValue *s);
int StrMember(Symbol sym, const struct SetInstValue *s);
/* Number of elements; 0 without a list. */
unsigned long Cardinality(const struct SetInstValue *s);
/* Element k (1-based, not range-checked) as an integer or as a Symbol;
 * both read the same slot. */
long FetchIntMember(const struct SetInstValue *s, unsigned long k);
Symbol FetchStrMember(const struct SetInstValue *s, unsigned long k);
enum SetInstValueKind KindOfSet(const struct SetInstValue *s);
/* 1 when s has no element (no list or an empty one), else 0. */
int NullSet(const struct SetInstValue *s);
/* 1 when every element of s is in t (always for an empty_set or empty s;
 * never when t is an empty_set, the kinds differ or t is shorter). */
int Subset(const struct SetInstValue *s, const struct SetInstValue *t);
/* Calls fn on every element in list order. */
void SetIterate(const struct SetInstValue *s, SetElementFunc fn);

/* 1 when both have the same kind and the same elements in the same order;
 * a missing list equals an empty one. */
int SetsEqual(const struct SetInstValue *s, const struct SetInstValue *t);
/* Orders two set values: <0 when s comes first, 0 when equal, >0 after.
 * NULL first; an empty_set first, then symbol sets, then integer sets; a
 * longer set first; then element by element (symbols by CmpSymbols, the
 * larger integer, compared as unsigned, first). */
int CmpSetInstVal(const struct SetInstValue *s, const struct SetInstValue *t);

/* Writes the text form "[1,2]", "['a','b']" or "[]" (no blanks) on the
 * stream. Nothing for a NULL stream or set. */
void WriteInstSet(FILE *stream, const struct SetInstValue *s);

#endif
