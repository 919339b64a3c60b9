/* Making and destroying the Relation record of a relation instance and its
 * RelationShare; this module owns the life of the records (their copies
 * are made in compiler/relation_copy.h). */
#ifndef TLM_COMPILER_RELATION_DATA_H
#define TLM_COMPILER_RELATION_DATA_H

#include "compiler/relation_types.h"

/* A new Relation: residual and multiplier DBL_MAX, nominal 1.0, not
 * conditional, no variable list, wild dimensions. With with_share nonzero it
 * also gets a new RelationShare with the operator relop, count 0 (the caller
 * sets 1) and every form field 0; otherwise share is NULL. The caller owns
 * the result (DestroyRelation). Ends through Tlm_Panic when memory cannot be
 * had. */
struct Relation *CreateRelationStructure(enum ExprKind relop, int with_share);

/* A new array of n terms of a token side (n > 0), uninitialised; the share
 * that takes it owns it and DestroyRelation frees it. Ends through Tlm_Panic
 * when memory cannot be had. */
struct RelationTermUnion *CreateRelationTerms(long n);

/* Releases rel, which relinst (a REL_INST) holds: the share loses one count
 * and is freed with what it owns when none is left; relinst is removed from
 * the relation list of each variable (NULL entries skipped); the variable
 * list and the record are freed. Nothing for a NULL rel. The form is read
 * from relinst. A black box's call record first takes relinst out of the
 * relation lists of its arguments and is then destroyed; a glass box frees
 * its argument index list. */
void DestroyRelation(struct Relation *rel, struct Instance *relinst);

#endif
