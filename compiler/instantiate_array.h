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

/* 1 when a subscript's Set list is integer, 0 symbol, -1 when it cannot be
 * told yet. */
int FindSetIndexType(const struct Set *set, struct Instance *model);

#endif
