/* Copies of relation records for the instance tree's copies, and the
 * redirection of a relation's variables when the tree replaces or removes a
 * variable instance (merging, refinement, destruction). The instance tree
 * reaches these through the hooks that the compiler start-up installs. */
#ifndef TLM_COMPILER_RELATION_COPY_H
#define TLM_COMPILER_RELATION_COPY_H

#include "compiler/relation_types.h"
#include "utilities/list.h"

struct Instance;

/* A new array holding copies of the len terms (operand links are offsets
 * within a side and need no change); NULL for no terms or len 0. A term of
 * a kind outside e_zero .. e_ipower ends the program ("Unknown term type in
 * CopyRelationSide\n"), as does a failed allocation. The caller owns it. */
struct RelationTermUnion *CopyTokenRelation(const struct RelationTermUnion *terms,
                                            long len);

/* A new share with the operator and count of share and copies of both sides
 * (an empty side stays NULL with length 0), its roots at the same positions,
 * no compiled code. Only token shares are copied: another form prints
 * "CopyRelationShare not implemented except for token relations\n" and gives
 * NULL. Memory failure ends the program. The caller owns the result. */
struct RelationShare *CopyRelationShare(const struct RelationShare *share, int form);

/* The data instance of the call of a black-box relation instance; NULL for
 * any other instance, one without a record or a black box without data. */
struct Instance *RelationDataInstance(struct Instance *relinst);

/* A new Relation for newinst with every field of the relation of src and a
 * variable list built from mapped (entry k the copy of variable k; NULL
 * mapped gives an empty list): each entry is appended and lists newinst; a
 * NULL entry stays NULL. Token, glass-box and opcode relations share src's
 * share (its count rises by one); a black box gets a share of its own, with
 * a new call record over the mapped instances (same function and node
 * stamp, data as its data instance, src's when data is NULL) and a copy of
 * the argument index list. NULL when src has no relation. The caller stores
 * the result in newinst. */
struct Relation *CopyRelationByReference(struct Instance *src, struct Instance *newinst,
                                         gl_list_t mapped,
                                         struct Instance *data = nullptr);

/* As CopyRelationByReference, with the variable list taken from src's own:
 * each variable's temporary number n selects entry n of copies (from 1). A
 * black box's data instance is mapped the same way (its number set by the
 * collection of the prototype's variables); one without a number keeps
 * src's. */
struct Relation *CopyAnonRelationByReference(struct Instance *src,
                                             struct Instance *newinst, gl_list_t copies);

/* A new relation for newinst with a share of its own over mapped: a token
 * relation gets a copy of the share (count 1) and src's stored values; a
 * glass box a new share with the same function, index and operator over the
 * mapped variables. A black box ("Blackbox relation copying not yet
 * supported\n"), an opcode relation ("Opcode relation copying not yet
 * supported\n") or another form ("unknown relation type in
 * CopyRelationToModify\n") gives NULL after its message; so does src
 * without a relation. The caller owns the result. */
struct Relation *CopyRelationToModify(struct Instance *src, struct Instance *newinst,
                                      gl_list_t mapped);

/* Token relation rel of relinst: old becomes new_inst in its variables. New
 * NULL: old's entry becomes NULL. New already a variable: the two merge
 * into the earlier number, the later entry goes, the terms are renumbered
 * (on a share of the relation's own when the share had other users) and
 * the share forgets its compiled code, which reads the old numbers. Old
 * not a variable: two warning lines, nothing changes. */
void ModifyTokenRelationPointers(struct Instance *relinst, struct Relation *rel,
                                 struct Instance *old, struct Instance *new_inst);

/* Glass-box rel: old's entry becomes new_inst; when new_inst was already a
 * variable it then stands twice ("Incidence for relation is inaccurate\n").
 * Old not a variable: two warning lines. */
void ModifiyRelationPointers(struct Instance *relinst, struct Relation *rel,
                             struct Instance *old, struct Instance *new_inst);

/* Black-box rel: every occurrence of old in the call's argument lists and
 * old's entry in the variable list become new_inst. Nothing when the call
 * has no argument lists. */
void ModifyBlackBoxRelPointers(struct Instance *relinst, struct Relation *rel,
                               struct Instance *old, struct Instance *new_inst);

#endif
