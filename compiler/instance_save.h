/* The whole-tree save format: the structure of an instance tree written as
 * text records (types, nodes with their kinds and types, array shapes,
 * logical relations, the parent-to-child graph and the ARE_ALIKE cliques),
 * every cross-reference a node number. Nothing reads the format back. */
#ifndef TLM_COMPILER_INSTANCE_SAVE_H
#define TLM_COMPILER_INSTANCE_SAVE_H

#include <cstdio>

#include "compiler/instance_types.h"

/* Writes the file for the tree below root. The nodes are the models,
 * arrays, atoms, constants, relations, logical relations, WHENs and
 * unselected placeholders reached in postfix order, each once, numbered
 * from 1 (root last); a NULL child is numbered 2147483647. The scratch
 * numbers of the whole tree that root belongs to are cleared first and keep
 * the node numbers afterwards, so a clique member outside the saved tree is
 * left out of its clique's records. flag is not used. NULL root, or a tree
 * without nodes (a simulation, a fundamental child), writes nothing. A node whose kind
 * word is no instance kind ends the program. */
void SaveInstanceTree(FILE *stream, struct Instance *root, int flag);

/* The instance tree may not include the logical-relation code: the
 * $LOGRELATION record of a logical-relation node (its terms and variables
 * by node number) is written through this (SaveLogRelation). While it is
 * NULL no $LOGRELATION record is written. */
typedef void (*SaveLogRelationHook)(FILE *stream, struct Instance *lrel);
extern SaveLogRelationHook g_save_logrelation_hook;

#endif
