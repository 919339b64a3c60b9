/* The child table: the one process-wide, name-ordered table of the children
 * a type definition declares while it is checked, with its cursor, recycle
 * list and sorted snapshots; and the name-type lookup over it that tells
 * which type a written Name denotes. Not reentrant. */
#ifndef TLM_COMPILER_CHILDTABLE_H
#define TLM_COMPILER_CHILDTABLE_H

#include "compiler/childlist.h"
#include "compiler/symtab.h"
#include "utilities/list.h"

struct ForTable;
struct Name;
struct Statement;
struct TypeDescription;
struct VariableList;

/* What a name-type lookup found. */
enum NameTypeStatus : int {
  NAME_TYPE_SCALAR = 0,     /* found, every array level subscripted */
  NAME_TYPE_ARRAY = 1,      /* found, array levels remain */
  NAME_TYPE_IMPOSSIBLE = 2, /* the name can denote no part */
  NAME_TYPE_SUBATOMIC = 3,  /* the name goes on into a part of a non-MODEL */
  NAME_TYPE_NOT_YET = 4,    /* the child exists but its type is not known yet */
  NAME_TYPE_UNKNOWN = 5     /* the type cannot be determined */
};

/* ---- The table ---- */

/* 0 when the name is in the table (the cursor is left on its entry), 1 when
 * it is absent (the cursor is left on the entry after which it belongs, or
 * NULL when it belongs at the head). A search with the cursor unset starts
 * at the first entry. */
int SeekChildEntry(Symbol name);

/* Inserts a new entry in name order: 1 when inserted (the cursor is left on
 * it), 0 when the name is present already (the cursor is left on that
 * entry), -1 when no entry could be allocated. Flags start at child_visible;
 * the origin follows the statement's kind, plus 4 when received is 1 and
 * the origin is not 0. Neither type nor statement is owned by the table. */
int AddChildEntry(Symbol name, struct TypeDescription *type, int depth,
                  struct Statement *statement, int received);

/* Moves every entry to the recycle list and empties the table. */
void ClearChildEntries(void);

/* Frees every entry on the recycle list (type library shut-down). */
void DestroyChildEntryRecycle(void);

/* A new list (the caller destroys the list, never the entries) of the
 * table's entries sorted by name: the entries themselves, so a change
 * through the list is a change of the table. */
gl_list_t ChildEntrySnapshot(void);

/* The number of entries, the first entry and the cursor entry (NULL when
 * none). The entries stay the table's. */
unsigned long ChildEntryCount(void);
struct ChildEntry *FirstChildEntry(void);
struct ChildEntry *ChildEntryCursor(void);
/* Number of entries waiting on the recycle list. */
unsigned long ChildEntryRecycleCount(void);

/* ---- Declaring names ---- */

/* Registers the first identifier of a declared name, with the type and
 * array depth its statement gives (an alias: no type, depth minus the
 * name's length). Returns a diagnostic code (compiler/typelint.h): DEF_OKAY
 * done, DEF_NAME_DUPLICATE the name is declared already (reported),
 * DEF_NAME_INCORRECT the name does not begin with an identifier (reported),
 * DEF_ILLEGAL no memory (reported), DEF_STAT_MISLOCATED a statement kind that
 * declares nothing (silent). */
int AddChildName(struct Name *name, struct TypeDescription *type,
                 struct Statement *statement);

/* AddChildName for every name of the list in order; the first nonzero
 * code, else 0. */
int AddVariableListChildren(struct VariableList *names, struct TypeDescription *type,
                            struct Statement *statement);

/* ---- Name-type lookup ---- */

/* The type a name written in the definition denotes, looked up in a
 * snapshot of the table, or NULL; *status says what was found, *depth the
 * array levels left unsubscripted, *origin the child's origin code (0 when
 * not found). The type is not a new reference. */
struct TypeDescription *FindNameType(const struct Name *name, gl_list_t snapshot,
                                     enum NameTypeStatus *status, int *depth,
                                     int *origin);

/* The type of the part of type that the name, from its identifier node
 * node on, denotes, or NULL; *status and *depth as for FindNameType. */
struct TypeDescription *FindSubpartType(const struct Name *node,
                                        const struct TypeDescription *type,
                                        enum NameTypeStatus *status, int *depth);

/* 1 when the name is a single plain identifier naming a typed FOR index of
 * the table, else 0 ("Untyped FOR variable (%s).\n" for an untyped one). */
int IsForIndexName(const struct ForTable *table, const struct Name *name);

#endif
