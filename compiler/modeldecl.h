/* MODEL body declarations: turns the declarative body of a MODEL definition
 * into its ChildList. Registers every declared name in the child table,
 * names the unnamed relations, logical relations and WHENs, works out the
 * types of aliases, and then runs the statement checks of bodycheck.h. */
#ifndef TLM_COMPILER_MODELDECL_H
#define TLM_COMPILER_MODELDECL_H

#include "compiler/symtab.h"
#include "utilities/list.h"

struct ChildList;
struct Expr;
struct ForTable;
struct Name;
struct StatementList;

/* Runs the eleven passes over the body (the child table already holds the
 * absorbed children and the parameters) and builds the ChildList from the
 * table. Returns the new list (the caller owns it) or NULL after the
 * failing pass has reported. The child table is empty afterwards. */
struct ChildList *MakeModelChildList(Symbol name, struct StatementList *body);

/* Pass 1: registers the names the body's ALIASES, IS_A, WILL_BE,
 * ALIASES_IS_A and REF statements declare (FOR and CONDITIONAL bodies
 * included). Returns 0 or the code reported. */
int AddBodyChildren(struct StatementList *list);

/* Pass 2: checks the names of relations and logical relations (DEF_INDEXED_RELATION
 * for a user-named one whose subscripts do not match the FOR indices in scope),
 * names the unnamed ones and registers them and the EXTERNAL relations.
 * table holds the FOR indices in scope. Returns 0 or the code reported. */
int NameRelations(Symbol name, struct StatementList *list, struct ForTable *table);

/* Pass 3: names the unnamed WHENs (nested ones included) and registers
 * them. Returns 0 or the code reported. */
int NameWhens(Symbol name, struct StatementList *list, struct ForTable *table);

/* Pass 4: works out the types of ALIASES and ALIASES_IS_A children from
 * their right sides (snapshot: the child-table snapshot). Returns the
 * number of errors reported. */
int ResolveAliasTypes(struct StatementList *body, gl_list_t snapshot);

/* A child name "<name>_<n>" not yet in the child table, with letters added
 * when taken ("t_1a", ..., "t_1z", "t_1za", ...). The table's cursor is not
 * moved. Returns the interned name, or NULL after a level-3 message when no
 * name of at most 1035 characters is free. */
Symbol MakeUniqueChildName(Symbol name, const char *module_name, unsigned long n);

/* 1 when a child of that name is in the child table, else 0; the table's
 * cursor is not moved. */
int ChildNameUsed(const char *name);

/* 1 when the expression (or name) refers to the FOR index, in a variable or
 * in the subscripts and set lists of its terms. */
int ExprUsesIndex(Symbol index, const struct Expr *expr);
int NameUsesIndex(Symbol index, const struct Name *name);

#endif
