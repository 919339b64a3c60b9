/* Copying: single nodes (atoms, constants, relations, logical relations,
 * WHENs) byte for byte without links, and whole trees below a model or
 * array with every internal cross-reference redirected into the copy and
 * UNIVERSAL instances shared. A tree copy indexes its node lists by the
 * nodes' scratch numbers, so it is linear in the size of the tree. */
#ifndef TLM_COMPILER_INSTANCE_COPY_H
#define TLM_COMPILER_INSTANCE_COPY_H

#include "compiler/instance_types.h"
#include "utilities/list.h"

struct TypeDescription;
struct Relation;

/* The instance tree may not include the relation code: the tree copy reads
 * a relation record's variable list and the data instance of a black-box
 * relation instance (NULL for any other), and has the copy's record made by
 * reference over the copies of those variables and of that data instance
 * through these, which the compiler start-up installs. The anonymous-type
 * copying reads data instances through the same hook. */
typedef gl_list_t (*RelationVarListHook)(const struct Relation *rel);
typedef struct Instance *(*RelationDataHook)(struct Instance *relinst);
typedef struct Relation *(*RelationCopyHook)(struct Instance *src, struct Instance *copy,
                                             gl_list_t mapped, struct Instance *data);
extern RelationVarListHook g_relation_vars_hook; /* NULL until start-up */
extern RelationDataHook g_relation_data_hook;    /* NULL until start-up */
extern RelationCopyHook g_relation_copy_hook;    /* NULL until start-up */

/* Makes the logical relation of a logical-relation copy over the copies of
 * the source's operands (mapped lists, in the source's order); the tree copy
 * may not include the logical-relation code, so the compiler start-up
 * installs CopyLogRelByReference here. */
typedef struct LogRelation *(*LogRelCopyHook)(struct Instance *src, struct Instance *dest,
                                              gl_list_t bvars, gl_list_t satrels);
extern LogRelCopyHook g_logrel_copy_hook; /* NULL until start-up */

/* The copy, owned by the caller (it has no parents). A universal root is
 * its own copy; a simulation gives NULL. Fundamentals and unknown kinds
 * end the program. */
struct Instance *CopyInstance(struct Instance *i);
/* The registered instance of a UNIVERSAL type, or NULL. */
struct Instance *ShortCutMakeUniversalInstance(struct TypeDescription *type);
/* A copy of the type's prototype, or NULL when it has none. */
struct Instance *CopyFromPrototype(struct TypeDescription *type);

#endif
