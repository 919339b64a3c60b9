/* Anonymous types: the classification of every instance of a freshly built
 * tree into sets of instances of one formal type whose structure below them
 * is identical (constants, dimensions, children, merges), so that the
 * relations of one model of each set (its prototype) can be compiled once
 * and copied into the others, re-pointed at their own variables. */
#ifndef TLM_COMPILER_INSTANCE_ANON_H
#define TLM_COMPILER_INSTANCE_ANON_H

#include <cstdio>

#include "compiler/instance_types.h"
#include "utilities/list.h"

struct BitList;

/* One anonymous type. */
struct AnonType {
  gl_list_t instances;   /* its instances, the prototype first; owned list */
  unsigned long index;   /* 1-based position in the result list */
  struct AnonType *prev; /* previous of the same formal type, in key order */
  struct AnonType *next; /* next of the same formal type */
  int group;             /* structural group: equal structure, other merges */
  int reported;          /* scratch flag of WriteAnonList */
};

/* The relation code below the instance tree: the record of a copy by
 * reference over the target's variables (the prototype relation instance,
 * the new relation instance, the target variables by the prototype
 * variables' scratch numbers). The compiler start-up installs it; the
 * variables of a relation record come through g_relation_vars_hook
 * (instance_copy.h). */
typedef struct Relation *(*AnonRelationCopyHook)(struct Instance *proto,
                                                 struct Instance *copy, gl_list_t vars);
extern AnonRelationCopyHook g_anon_relation_copy_hook; /* NULL until start-up */

/* Relations copied by prototype; the instantiator resets and reports it. */
extern unsigned long g_copied_relation_count;

/* Classifies every instance of the tree below and including root (a model
 * or array; fundamentals excluded) and returns the list of anonymous types
 * in order of creation (the caller destroys it with DestroyAnonList).
 * Afterwards each classified instance's scratch number is its anonymous
 * type's index and the anonymous-type flags are those of the merge
 * detection. Runs the merge detection, so no interface pointer of the
 * tree may be read or set by anything else meanwhile. */
gl_list_t DeriveAnonList(struct Instance *root);
/* Frees each anonymous type and the list; NULL is accepted. */
void DestroyAnonList(gl_list_t list);
struct Instance *AnonTypeFirstInstance(const struct AnonType *at);
/* The report of the formal types of models and arrays (of models or
 * arrays) with their anonymous types and instance names relative to root,
 * then the legend of kinds. with_merges writes the merge lists too, which
 * exist only while a merge detection is current (DeriveAnonList has
 * released its own: pass 0 for its result). */
void WriteAnonList(FILE *stream, gl_list_t list, struct Instance *root, int with_merges);

/* The variables of the prototype's relations as index paths from the
 * prototype (each a 0-ended array of 1-based child indices; the list and
 * the arrays are the caller's, freed with Pass2DestroyAnonProtoVars). The
 * scratch number of each variable is left at its position in the list. */
gl_list_t Pass2CollectAnonProtoVars(struct Instance *proto);
void Pass2DestroyAnonProtoVars(gl_list_t paths);
/* Gives target (a model of proto's anonymous type) the prototype's
 * statement bits, takes it off the pending list when the prototype is
 * done, and fills each of its empty slots where the prototype holds a
 * relation, an array of relations or the placeholder with a copy over the
 * target's own variables (found by paths). Filled slots are left alone. */
void Pass2CopyAnonProto(struct Instance *proto, const struct BitList *bits,
                        gl_list_t paths, struct Instance *target);

#endif
