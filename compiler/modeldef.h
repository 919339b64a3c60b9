/* MODEL definitions: checks a parsed MODEL definition (lint, parent,
 * parameters against the parent's, UNIVERSAL rule, WHERE list, body) and
 * builds its TypeDescription. Owns the running relation counter used to
 * number the unnamed relations, logical relations and WHENs of a body. */
#ifndef TLM_COMPILER_MODELDEF_H
#define TLM_COMPILER_MODELDEF_H

#include "compiler/symtab.h"
#include "utilities/list.h"

struct Module;
struct Name;
struct Statement;
struct StatementList;
struct TypeDescription;
struct ChildEntry;

/* Running number of the relations, logical relations and WHENs met while a
 * body is checked; CreateModelTypeDef sets it to 0 first. */
extern int g_relation_counter;

/* Checks a whole MODEL definition and builds its type description. The call
 * takes ownership of every list given (body, methods: a gl_list_t of
 * Procedure pointers, parameters, reductions, where; any but body may be
 * NULL): on success they belong to the new TypeDescription (the caller then
 * adds it to the library), on failure they are released. errors is the
 * parser's count of syntax errors in the definition. Returns NULL after
 * printing the reasons on the error stream; the child table is empty on
 * both ways out. */
struct TypeDescription *CreateModelTypeDef(Symbol name, Symbol refines,
                                           struct Module *module, int universal,
                                           struct StatementList *body, gl_list_t methods,
                                           struct StatementList *parameters,
                                           struct StatementList *reductions,
                                           struct StatementList *where, int errors);

/* Releases the pieces of a refused definition: every statement list given
 * (any may be NULL) and the METHOD list with its procedures. */
void DestroyDefinitionParts(struct StatementList *body, gl_list_t methods,
                            struct StatementList *parameters,
                            struct StatementList *reductions,
                            struct StatementList *absorbed, struct StatementList *where);

/* Registers in the child table the names declared by a parameter-like list
 * (IS_A and WILL_BE statements; :== statements are skipped); received is 1
 * for the type's own parameters. Returns 0 or the code reported (the child
 * table is emptied on a failure); DEF_STAT_MISLOCATED for a statement of any
 * other kind. */
int AddParameterChildren(Symbol name, struct StatementList *list, int received);

/* Checks that the WHERE statements name only children registered so far
 * (snapshot: a child-table snapshot list). Returns 0 or the code reported. */
int CheckWhereNames(Symbol name, struct StatementList *where, gl_list_t snapshot);

/* Compare the parent's remaining parameters (or WHERE list) with the new
 * definition's; 0 when they agree, else DEF_ILLEGAL_PARAM after printing the mismatch. */
int CompareParameterLists(Symbol name, Symbol refines, struct StatementList *remaining,
                          struct StatementList *parameters);
int CompareWhereLists(Symbol name, Symbol refines, struct StatementList *old_where,
                      struct StatementList *new_where);

/* Appends every statement of the SELECT's cases to target, in order, each
 * nested SELECT followed by its own flattened cases; each appended
 * statement gains one reference. */
void FlattenSelectCases(struct StatementList *target, struct Statement *select);

#endif
