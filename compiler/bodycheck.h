/* MODEL body statement checks: the passes that run over a MODEL body once
 * its children are collected (FOR loops, ALIASES right sides, merges,
 * refinements, arguments of parameterised parts, assignments, relations).
 * Each resolves names through a child-table snapshot and reports what it
 * cannot accept; two passes also change the children (refined types, the
 * passed flag). */
#ifndef TLM_COMPILER_BODYCHECK_H
#define TLM_COMPILER_BODYCHECK_H

#include "compiler/symtab.h"
#include "utilities/list.h"

struct ForTable;
struct StatementList;

/* Every pass returns 0 to go on or the nonzero code that ends the
 * definition (already reported). snapshot is the sorted child-table
 * snapshot; table an empty FOR table the pass fills and empties as it walks
 * FOR bodies (the caller destroys it); name the definition's name. */

/* FOR indices that shadow an outer index or a child (22), index sets that
 * are not scalar constants or atoms (29). */
int CheckForStatements(struct StatementList *list, gl_list_t snapshot,
                       struct ForTable *table, Symbol name);
/* ALIASES of missing parts (3) or of relations (5). */
int CheckAliasesRhsKinds(struct StatementList *list, gl_list_t snapshot);
/* Names of IS_REFINED_TO, ARE_THE_SAME and ARE_ALIKE (3, 17, 23 to 25, 36). */
int CheckMergeStatements(struct StatementList *list, gl_list_t snapshot);
/* IS_REFINED_TO targets (21); narrows the children's types. forinfo is an
 * empty list of capacity 4 the pass fills and empties (the caller destroys
 * the list); body is the whole body. */
int CheckRefinements(struct StatementList *list, gl_list_t snapshot, gl_list_t forinfo,
                     struct StatementList *body);
/* Arguments passed to parameterised types (16); marks the passed children. */
int CheckArgumentLists(struct StatementList *list, gl_list_t snapshot,
                       struct ForTable *table);
/* := and :== statements (17 to 20, 14; 3, 18, 19 as warnings that go on). */
int CheckAssignments(Symbol name, struct StatementList *list, gl_list_t snapshot,
                     struct ForTable *table);
/* Names relations use (13, as a warning that goes on). */
int CheckRelations(Symbol name, struct StatementList *list, gl_list_t snapshot,
                   struct ForTable *table);

/* Deletes and frees every record of a FOR-information list (the list
 * itself stays). */
void ClearForInfo(gl_list_t forinfo);

#endif
