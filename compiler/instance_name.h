/* Name resolution: the instances a Name denotes seen from a context
 * instance, the evaluator's name callback over the instance tree, and the
 * check of an array's index sets against the subscripts of a name. Reads the
 * evaluation state of compiler/evalstate.h; FindInstances sets
 * g_eval_context for the length of one walk and leaves it NULL. */
#ifndef TLM_COMPILER_INSTANCE_NAME_H
#define TLM_COMPILER_INSTANCE_NAME_H

#include "compiler/evalue.h"
#include "compiler/instance_types.h"
#include "utilities/list.h"

struct Name;

/* Outcome of a name walk. */
enum FindErrorCode {
  FIND_NOT_YET_MADE = 0,        /* a child, element or array level does not exist
                                   yet, or a key is missing from an array of
                                   relations or logical relations */
  FIND_SUBSCRIPT_UNDEFINED = 1, /* a subscript cannot be evaluated yet */
  FIND_IMPOSSIBLE = 2,          /* the name can never denote an instance */
  FIND_FOUND = 3                /* resolved; the list may be empty */
};

/* The instances name denotes from context, in a new list the caller
 * destroys with gl_destroy (the instances are not the caller's), with *err
 * FIND_FOUND; a NULL name gives a list holding the context. NULL on failure
 * with *err telling why (FIND_IMPOSSIBLE for a NULL context). Sets
 * g_eval_context to context during the walk and to NULL afterwards,
 * whatever it was before. Nothing is printed; partial lists are freed. */
gl_list_t FindInstances(struct Instance *context, const struct Name *name,
                        enum FindErrorCode *err);

/* The value of a name under the current evaluation state: a FOR index, or
 * the instance(s) the name denotes from g_eval_context. The evaluator's name
 * callback (EvalNameFunc); the caller owns the result. A name that cannot be
 * resolved yet gives EVE_NAME_UNFOUND or EVE_UNDEFINED_VALUE, one that never
 * can EVE_IMPOSSIBLE_NAME; a set named while g_eval_list_mode is set gives
 * EVE_SET_IN_LIST after "Sets are not allowed in lists !!\n". A name
 * denoting several instances gives a list value. */
struct EvalValue InstanceEvaluateName(const struct Name *name);

/* The first steps of the evaluator's name callbacks: a FOR index (a plain
 * identifier found in g_eval_for_table) gives NULL with its value in *value;
 * no g_eval_context gives NULL with EVE_IMPOSSIBLE_NAME; a failed walk from
 * g_eval_context gives NULL with the error the find code maps to
 * (EVE_NAME_UNFOUND, EVE_UNDEFINED_VALUE, EVE_IMPOSSIBLE_NAME; an unexpected
 * code prints "<who> returning unexpectedly\n"). Otherwise the instances
 * the name denotes, in a new list the caller destroys, *value untouched. */
gl_list_t EvaluateNameInstances(const struct Name *name, const char *who,
                                struct EvalValue *value);

/* The steps of a walk: the instances the name denotes from start (NULL
 * with *err on failure; a NULL name gives a list holding start). */
gl_list_t ResolveNamePath(struct Instance *start, const struct Name *name,
                          enum FindErrorCode *err);
/* One step: the instances one name node denotes from each instance of list,
 * in a new list, or NULL with *err. The list given is not changed. */
gl_list_t FindNextNameElement(const struct Name *element, gl_list_t list,
                              enum FindErrorCode *err);
/* The elements of each array of list keyed by the members of set, array
 * by array and within one array in set order; NULL with *err when one is
 * not an array of the set's key kind (FIND_IMPOSSIBLE), is not expanded
 * (FIND_NOT_YET_MADE) or lacks a member. */
gl_list_t SelectArrayElements(gl_list_t list, const struct SetInstValue *set,
                              enum FindErrorCode *err);
/* Whether an integer may serve as a subscript: 2 for NULL; 1 for a value
 * that may still change while a MODEL compiles (after "Error: variable
 * integer used as set index\n", the instance's name and "\n" on the error
 * stream); else 0. */
int CheckIndexInteger(struct Instance *i);

/* Compares the key sets of an existing array with the subscripts of a name
 * (subscripts: the first subscript node of the chain), evaluating each
 * subscript from context: 1 when every level matches and the levels and
 * subscripts run out together; 0 when a level's keys differ; -2 when a
 * subscript cannot be evaluated yet (try again later); -1 for any other
 * mismatch, after a message for a subscript of the wrong type. Sets
 * g_eval_context to context for each evaluation and back afterwards. */
int CheckArrayIndices(struct Instance *context, struct Instance *array,
                      const struct Name *subscripts);

#endif
