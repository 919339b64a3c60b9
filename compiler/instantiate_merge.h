/* Phase 1 statements that join existing parts: ARE_THE_SAME merges them
 * into one instance, ARE_ALIKE ties them into one clique refined together,
 * and IS_REFINED_TO refines them (with their cliques) to a more refined
 * type. */
#ifndef TLM_COMPILER_INSTANTIATE_MERGE_H
#define TLM_COMPILER_INSTANTIATE_MERGE_H

#include "compiler/instance_types.h"
#include "compiler/statement.h"

/* 1 when done (also after a message; a statement that can never succeed is
 * reported once), 0 when a named part does not exist yet. A refused merge
 * leaves the survivor so far, reports the statement and marks it wrong. */
int ExecuteAreTheSame(struct Instance *model, struct Statement *s);

/* 1 when done (also after a message), 0 when a named part does not exist
 * yet. Refines every named part to the most refined of their types and
 * joins their cliques. */
int ExecuteAreAlike(struct Instance *model, struct Statement *s);

/* 1 when done (also after a message), 0 when a named part or an argument
 * is not there yet. Refines each named part and its clique to the type. */
int ExecuteIsRefinedTo(struct Instance *model, struct Statement *s);

#endif
