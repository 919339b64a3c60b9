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

/* FOR indices that shadow an outer index or a child (DEF_FOR_SHADOW), index
 * sets that are not scalar constants or atoms (DEF_FOR_SET_UNVERIFIABLE). */
int CheckForStatements(struct StatementList *list, gl_list_t snapshot,
                       struct ForTable *table, Symbol name);
/* ALIASES of missing parts (DEF_NAME_MISSING) or of relations
 * (DEF_ILLEGAL_RHS). */
int CheckAliasesRhsKinds(struct StatementList *list, gl_list_t snapshot);
/* Names of IS_REFINED_TO, ARE_THE_SAME and ARE_ALIKE (DEF_NAME_MISSING,
 * DEF_PARAM_MODIFIED, DEF_AA_UNVERIFIABLE, DEF_AA_PARAMETERIZED,
 * DEF_AA_ARRAY_SET, DEF_ATS_ILLEGAL). */
int CheckMergeStatements(struct StatementList *list, gl_list_t snapshot);
/* IS_REFINED_TO targets (DEF_REFINE_INCOMPATIBLE); narrows the children's types. forinfo
 * is an empty list of capacity 4 the pass fills and empties (the caller destroys the
 * list); body is the whole body. */
int CheckRefinements(struct StatementList *list, gl_list_t snapshot, gl_list_t forinfo,
                     struct StatementList *body);
/* Arguments passed to parameterised types (DEF_ARGS_INCORRECT); marks the
 * passed children. */
int CheckArgumentLists(struct StatementList *list, gl_list_t snapshot,
                       struct ForTable *table);
/* := and :== statements (DEF_PARAM_MODIFIED, DEF_CASGN_UNVERIFIABLE_LHS,
 * DEF_ASGN_UNVERIFIABLE_LHS, DEF_ASGN_INCORRECT_RHS,
 * DEF_CASGN_UNVERIFIABLE_RHS; DEF_NAME_MISSING, DEF_CASGN_UNVERIFIABLE_LHS
 * and DEF_ASGN_UNVERIFIABLE_LHS also as warnings that go on). */
int CheckAssignments(Symbol name, struct StatementList *list, gl_list_t snapshot,
                     struct ForTable *table);
/* Names relations use (DEF_RELATION_UNVERIFIABLE, as a warning that goes
 * on). */
int CheckRelations(Symbol name, struct StatementList *list, gl_list_t snapshot,
                   struct ForTable *table);

/* Deletes and frees every record of a FOR-information list (the list
 * itself stays). */
void ClearForInfo(gl_list_t forinfo);

#endif
