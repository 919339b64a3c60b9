/* Two diagnostic reports over an instance tree: the consistency check
 * (statements not yet executed, arrays not yet expanded, missing parts,
 * unassigned constants, broken parent/child links and ARE_ALIKE cliques)
 * and the statistics (instances by kind, type, size, parents, children,
 * cliques, variables, constants, relations and arrays). Both only read the
 * tree; neither is reentrant. */
#ifndef TLM_COMPILER_INSTANCE_CHECK_H
#define TLM_COMPILER_INSTANCE_CHECK_H

#include <cstdio>

#include "compiler/instance_types.h"

/* Writes the check of the tree below i to the stream. The level picks what
 * is reported (0: links, cliques, arrays, constants and missing parts other
 * than relations, logical relations and WHENs; 1 adds the unexecuted
 * statements other than relations, logical relations, WHENs and
 * assignments; 2 adds relations, 3 logical relations, 4 WHENs, 5 and above
 * assignments; a kind whose statements are listed is also reported when
 * its part is missing). A simulation given at the top is checked through
 * its root. An instance reached through several parents is checked once
 * per route. */
void CheckInstanceLevel(FILE *stream, struct Instance *i, int level);

/* Writes the statistics of the tree below i to the stream (a simulation is
 * counted through its root; NULL counts nothing). A node of a kind the
 * statistics do not know ends the program. */
void InstanceStatistics(FILE *stream, struct Instance *i);

/* The instance tree may not include the relation code: the statistics read
 * the sizes of token relations through these (RelationLength and
 * RelationVarCount). NULL until the start-up installs them. */
typedef unsigned long (*StatRelationLengthHook)(const struct Relation *rel, int lhs);
typedef unsigned long (*StatRelationVarCountHook)(const struct Relation *rel);
extern StatRelationLengthHook g_stat_relation_length_hook;
extern StatRelationVarCountHook g_stat_relation_var_count_hook;

#endif
