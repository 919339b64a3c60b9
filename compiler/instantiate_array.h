/* Array construction and expansion for instantiation: the typing of dense
 * subscripts, the index lists of dense array types, the expansion of array
 * levels as their index sets become known, and the report of a failed
 * expansion at the statement that declares the array. Holds the expansion
 * message between a failed expansion and its report. */
#ifndef TLM_COMPILER_INSTANTIATE_ARRAY_H
#define TLM_COMPILER_INSTANTIATE_ARRAY_H

#include "compiler/evalue.h"
#include "compiler/instance_types.h"
#include "utilities/list.h"

struct Name;
struct Set;

/* Expands the unexpanded levels of the array, level by level, as far as
 * their index sets (evaluated from parent) are known; sets *changed when a
 * level was expanded. rhsinst is shared as every element, arginst gives new
 * models their parameters, records ({instance, subscript} array-child
 * records, sorted by subscript) pair the last level's elements with their
 * sources. Returns the number of levels that failed (the expansion message
 * then tells why). */
int TryChildExpansion(struct Instance *array, struct Instance *parent, int *changed,
                      struct Instance *rhsinst, struct Instance *arginst,
                      gl_list_t records);

/* Expands level n of the array over the value (a list value; taken over and
 * released on every path). Returns 0 when expanded or when the value is not
 * defined yet, 1 after storing the expansion message. */
int ExpandArrayLevelFromValue(struct Instance *array, unsigned long n,
                              struct EvalValue value, int *changed,
                              struct Instance *rhsinst, struct Instance *arginst,
                              gl_list_t records);

/* Reports a failed expansion of the model's child in slot pos at its
 * declaring statement (the stored message, the reason and the final
 * warning) and marks the statement wrong; nothing when it already is. */
void WriteArrayExpansionError(struct Instance *model, unsigned long pos);

/* The stored expansion message, NULL when none is waiting. */
const char *ArrayExpansionMessage(void);

/* A new list of IndexTypes (the caller owns it) for the subscripts of a
 * dense array name, typed by FindSetIndexType; NULL when the name has no
 * subscripts or one cannot be typed (nothing is left allocated). */
gl_list_t MakeDenseIndices(const struct Name *name, struct Instance *model);

/* Frees every IndexType of the list and the list; NULL does nothing. */
void DestroyIndexTypeList(gl_list_t list);

/* 1 when a subscript's Set list is integer, 0 symbol, -1 when it cannot be
 * told yet. */
int FindSetIndexType(const struct Set *set, struct Instance *model);

/* ---- Sparse arrays (declared inside FOR loops, and arrays of relations,
 * logical relations and WHENs) ---- */

struct Statement;
struct TypeDescription;
struct IndexType;

/* The index type of one subscript: inside a FOR the subscript's value
 * decides integer or symbol (a set value serves only on the last level of
 * an ALIASES/IS_A, as one of the shared index types); outside a FOR a list
 * gives the shared symbol index type. NULL when it cannot be told yet or
 * after a message. The caller frees the result with DestroyIndexType. */
struct IndexType *MakeIndex(struct Instance *model, const struct Set *set,
                            const struct Statement *s, int last);

/* The child that the name's first identifier names, NULL when that slot is
 * empty or the type has no such child. */
struct Instance *ArrayChildOfName(struct Instance *parent, const struct Name *name);

/* The element the name's subscripts (evaluated from parent) name in the
 * existing array child, adding missing elements level by level; NULL when
 * a subscript cannot be used (after a message for a wrong one). With
 * records, a set-valued last subscript expands that level and gives NULL. */
struct Instance *AddArrayElement(struct Instance *parent, const struct Name *name,
                                 const struct Statement *s, struct Instance *rhsinst,
                                 struct Instance *arginst, gl_list_t records);

/* Makes the array child the name names (its type from the statement's
 * kind: the element type for ALIASES, IS_A and ALIASES/IS_A, the library's
 * relation, logical-relation or WHEN type otherwise), links it and adds
 * the element; returns the element or NULL. */
struct Instance *MakeSparseArray(struct Instance *parent, const struct Name *name,
                                 const struct Statement *s,
                                 struct TypeDescription *elemtype, int intset,
                                 struct Instance *rhsinst, struct Instance *arginst,
                                 gl_list_t records);

/* The WHEN instance a WHEN statement's name names, made and linked; NULL
 * when the name is not a child of the parent's type. */
struct Instance *MakeWhenChild(struct Instance *parent, const struct Name *name,
                               const struct Statement *s);

#endif
