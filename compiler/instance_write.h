/* Instance writers: the qualified names of instances (the shortest one, or
 * every name of a merged instance), atom values, the long description of one
 * instance, and two services of the solver analysis: saving and restoring
 * the interface pointers of a whole tree, and the array-shape tests. Names
 * that cannot be built are written "?????" after "Cannot print name.\n" on
 * the error stream. */
#ifndef TLM_COMPILER_INSTANCE_WRITE_H
#define TLM_COMPILER_INSTANCE_WRITE_H

#include <cstdio>

#include "compiler/instance_types.h"
#include "utilities/dstring.h"
#include "utilities/list.h"

struct Statement;

/* ---- Names ----
 * A name is spelled from the parts by which each parent names the next
 * instance: identifiers joined by ".", integer subscripts "[3]", symbol
 * subscripts "['a']". The top instance contributes no part. */

/* The shortest name of i relative to ref (relative to a root when ref is
 * NULL); of names of equal length, the one through the parent listed last.
 * With i and ref the same instance the name is empty, after a notice on
 * the error stream. */
void WriteInstanceName(FILE *stream, struct Instance *i, struct Instance *ref);
/* The same name appended to the string. */
void WriteInstanceNameDS(DString *ds, struct Instance *i, struct Instance *ref);
/* The same name in a new string the caller frees with free(). */
char *WriteInstanceNameString(struct Instance *i, struct Instance *ref);
/* The name along first parents up to a root. */
void WriteAnyInstanceName(FILE *stream, struct Instance *i);
/* The name of an upward path (a list of instances, the named one first and
 * the top last) in a new string the caller frees. */
char *NamePathString(gl_list_t upward_path);

/* The number of downward paths from roots to i, and of those that pass
 * only through IS_A children. */
unsigned long CountAliases(struct Instance *i);
unsigned long CountISAs(struct Instance *i);
/* A new list of new strings, one name per path (all paths, or the IS_A
 * ones); the caller frees the strings and destroys the list. */
gl_list_t WriteAliases(struct Instance *i);
gl_list_t WriteISAs(struct Instance *i);
/* "Number of names: %lu\n", then every name (every IS_A name), one per
 * line. */
void WriteAllNames(FILE *stream, struct Instance *i);
void WriteISANames(FILE *stream, struct Instance *i);
/* WriteAllNames for every member of i's clique, starting with i. */
void WriteCliqueNames(FILE *stream, struct Instance *i);
/* The root-relative name of each instance of list on standard output, each
 * followed by "\n". */
void WriteInstanceList(gl_list_t list);

/* ---- Names of a whole tree ----
 * For writers of many names at once (every atom of a simulation, listings
 * of a tree): the shortest name of every instance of a tree relative to its
 * root, found in one walk. Finding the table costs time and memory linear in
 * the tree (an instance reached by several names of one length adds the
 * parts where those names differ); writing a name costs its length. Only
 * paths within the tree count: names from other roots are not seen. */
struct TreeNames;
/* A new table of the instances of root's tree (root first, then each
 * instance once, in the order of a prefix visit, children in index order;
 * models, arrays and simulations are entered, atoms and relations not),
 * each with its shortest name relative to root: the fewest bytes, and of
 * names of equal length the first in byte order, so the choice does not
 * depend on where the parts lie in memory. The root's name is empty. NULL
 * for a NULL root. The caller destroys the table; the tree is not changed
 * and must not change while the table is used. */
struct TreeNames *FindTreeNames(struct Instance *root);
void DestroyTreeNames(struct TreeNames *names);
/* The number of instances of the table (0 for NULL). */
unsigned long TreeNamesCount(const struct TreeNames *names);
/* Instance n of the table (1-based, visit order); NULL outside 1..count. */
struct Instance *TreeNamesInstance(const struct TreeNames *names, unsigned long n);
/* The index of i in the table, 0 when it is not in the tree. */
unsigned long TreeNamesIndex(const struct TreeNames *names, struct Instance *i);
/* Writes (appends) the name of instance n of the table; "?????" after
 * "Cannot print name.\n" when n is outside the table or the instance has no
 * name from the root (a tree holding a cycle). */
void WriteTreeName(FILE *stream, const struct TreeNames *names, unsigned long n);
void WriteTreeNameDS(DString *ds, const struct TreeNames *names, unsigned long n);
/* For every atom of root's tree other than root, in table order, one line
 * "name = value": its name from the table, its value as WriteAtomValue
 * writes it. */
void WriteAtomValues(FILE *stream, struct Instance *root);

/* ---- Values and descriptions ---- */

/* The instance tree may not include the logical-relation writers; the
 * compiler start-up installs them here for WriteInstance and the shut-down
 * clears them. The first writes a logical-relation instance's text and its
 * nominal, residual and conditional lines and returns 1 when the instance
 * has a logical relation; the second writes a WHEN's block. */
typedef int (*LogRelDescribeHook)(FILE *stream, struct Instance *lrel);
typedef void (*WhenWriteHook)(FILE *stream, struct Instance *when, struct Instance *ref);
extern LogRelDescribeHook g_logrel_describe_hook; /* NULL: the header only */
extern WhenWriteHook g_when_write_hook;           /* NULL: the header only */

/* The value of an atom, constant or fundamental: "UNDEFINED" while
 * unassigned, reals "%.18g", integers, TRUE/FALSE, symbols quoted, sets as
 * WriteInstSet writes them; nothing for other kinds. */
void WriteAtomValue(FILE *stream, struct Instance *i);
/* The long description of one instance (kind, type, value, children,
 * pending statements, array elements). A NULL instance writes a notice on
 * the error stream. A word that is no instance kind ends the program. */
void WriteInstance(FILE *stream, struct Instance *i);
/* Calls fn for each statement of the model's type whose bit is still set,
 * in list order; the statements a SELECT holds are written with it and not
 * visited on their own. Nothing for a model with no bit set. */
void ForEachPendingStatement(struct Instance *model,
                             void (*fn)(struct Statement *s, void *data), void *data);
/* The relation part of a relation instance's description, written by the
 * relation code, which the instance tree may not include: the relation's
 * text and, when the instance holds a relation, its residual, multiplier,
 * nominal and conditional lines; 1 then, else 0. Start-up installs it;
 * NULL until then. */
typedef int (*RelationDescriptionHook)(FILE *stream, struct Instance *relinst);
extern RelationDescriptionHook g_relation_description_hook;
/* The value of an atom or constant, "ARRAY OF <type> REFINEMENTS" for an
 * array, else the type name; "NULL_INSTANCE" for NULL. */
void WriteTypeOrValue(FILE *stream, struct Instance *i);

/* ---- Interface pointers ---- */

/* Gives the interface pointer an instance is to hold for the length of a
 * borrowing, or NULL to leave the instance alone. */
typedef InterfacePtr (*IPFunc)(struct Instance *i, void *user);
/* Told, when a borrowing ends, of the pointer the instance holds. */
typedef void (*IPDeleteFunc)(struct Instance *i, InterfacePtr ip, void *user);

/* Visits the tree from root (models and arrays entered, in the order
 * given) and, for each instance fn gives a pointer for, saves the instance
 * with its current pointer and stores the new one. Returns the saved list
 * (for PopInterfacePtrs), or NULL after "Error in PushInterfacePtrs
 * call.\n" for a NULL fn. expected is a hint of the number saved. */
gl_list_t PushInterfacePtrs(struct Instance *root, IPFunc fn, unsigned long expected,
                            int order, void *user);
/* For each saved instance in order: calls fn (when given) with the pointer
 * the instance holds, then stores the saved pointer back. Destroys the
 * list; nothing for NULL. */
void PopInterfacePtrs(gl_list_t saved, IPDeleteFunc fn, void *user);

/* ---- Array shapes ----
 * 1 when the first element reached down the first-child path of an array
 * is a relation (logical relation, WHEN, model), else 0; 0 for NULL and for
 * an empty array. */
int ArrayIsRelation(struct Instance *i);
int ArrayIsLogRel(struct Instance *i);
int ArrayIsWhen(struct Instance *i);
int ArrayIsModel(struct Instance *i);

#endif
