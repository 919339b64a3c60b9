/* Relation, logical-relation and WHEN instances: their records, the
 * back-reference lists that variables keep of the relations, logical
 * relations and WHENs using them (each entry once, in order of addition),
 * the redirection of references when an instance goes away, the variable
 * and case lists of WHENs, and the flag words of models, relations and
 * logical relations. Kind errors are internal errors (Tlm_Panic, status 2). */
#ifndef TLM_COMPILER_INSTANCE_RELATION_H
#define TLM_COMPILER_INSTANCE_RELATION_H

#include "compiler/instance_types.h"
#include "utilities/list.h"

struct WhenCase;

/* ---- Relation and logical-relation records ---- */

int GetInstanceRelationType(struct Instance *rel);
struct Relation *GetInstanceRelationOnly(struct Instance *rel);
/* The record, and its form through *form. */
struct Relation *GetInstanceRelation(struct Instance *rel, int *form);
struct Relation *GetInstanceRelToModify(struct Instance *rel, int *form);
/* Stores both; a record already present is an internal error. */
void SetInstanceRelation(struct Instance *rel, struct Relation *r, int form);
struct LogRelation *GetInstanceLogRel(struct Instance *lrel);
struct LogRelation *GetInstanceLogRelToModify(struct Instance *lrel);
struct LogRelation *GetInstanceLogRelOnly(struct Instance *lrel);
void SetInstanceLogRel(struct Instance *lrel, struct LogRelation *lr);

/* ---- WHEN records ---- */

gl_list_t GetInstanceWhenVars(struct Instance *when);
gl_list_t GetInstanceWhenCases(struct Instance *when);
/* Store the list (an earlier one is replaced, not freed). */
void SetWhenVarList(struct Instance *when, gl_list_t list);
void SetWhenCases(struct Instance *when, gl_list_t list);

/* ---- Back-references ---- */

unsigned long RelationsCount(struct Instance *atom);
struct Instance *RelationsForAtom(struct Instance *atom, unsigned long n);
void AddRelation(struct Instance *atom, struct Instance *rel);
void RemoveRelation(struct Instance *atom, struct Instance *rel);
unsigned long LogRelationsCount(struct Instance *i);
struct Instance *LogRelationsForInstance(struct Instance *i, unsigned long n);
void AddLogRel(struct Instance *i, struct Instance *lrel);
void RemoveLogRel(struct Instance *i, struct Instance *lrel);
unsigned long WhensCount(struct Instance *i);
struct Instance *WhensForInstance(struct Instance *i, unsigned long n);
gl_list_t GetInstanceWhens(struct Instance *i);
void AddWhen(struct Instance *i, struct Instance *when);
void RemoveWhen(struct Instance *i, struct Instance *when);

/* ---- The logical-relation code the tree reaches through hooks ----
 * The instance tree may not include the logical-relation code; the
 * compiler start-up installs LogRelBoolVarList, LogRelSatRelList and
 * ModifiyLogRelPointers here, and the shut-down clears them. */

typedef gl_list_t (*LogRelListHook)(const struct LogRelation *lr);
typedef void (*LogRelModifyHook)(gl_list_t list, struct LogRelation *lr,
                                 struct Instance *old, struct Instance *new_inst);
extern LogRelListHook g_logrel_bvars_hook;    /* the boolean variables */
extern LogRelListHook g_logrel_satrels_hook;  /* the SATISFIED relations */
extern LogRelModifyHook g_logrel_modify_hook; /* old becomes new in one list */

/* ---- Redirection of references held by one referrer ---- */

/* The instance tree may not include the relation code: the redirection of
 * a relation record's variables, one routine per relation form, is reached
 * through these, which the compiler start-up installs. */
typedef void (*RelationPointersHook)(struct Instance *relinst, struct Relation *rel,
                                     struct Instance *old, struct Instance *new_inst);
extern RelationPointersHook g_token_pointers_hook;    /* NULL until start-up */
extern RelationPointersHook g_glassbox_pointers_hook; /* NULL until start-up */
extern RelationPointersHook g_blackbox_pointers_hook; /* NULL until start-up */

/* In the relation's variables old becomes new_inst (which may be NULL), by
 * the relation's form. Nothing while the relation has no record; a form
 * other than token, glass box or black box ends the program. */
void ChangeRelationPointers(struct Instance *rel, struct Instance *old,
                            struct Instance *new_inst);
/* The same for a logical relation's boolean variables (old or new_inst a
 * boolean atom) or SATISFIED relations (a relation or logical relation);
 * other kinds end the program. */
void ChangeLogRelPointers(struct Instance *lrel, struct Instance *old,
                          struct Instance *new_inst);
/* In the WHEN's variable list or case reference lists old becomes new_inst;
 * with new_inst NULL old's entry stays, empty. */
void ChangeWhenPointers(struct Instance *when, struct Instance *old,
                        struct Instance *new_inst);
/* Replaces old by new_inst in one list (see ChangeWhenPointers); a missing
 * old is reported and nothing changes. */
void ModifiyWhenPointers(gl_list_t list, struct Instance *old, struct Instance *new_inst);

/* ---- WHEN lists ---- */

unsigned long NumberWhenVariables(struct Instance *when);
struct Instance *WhenVariable(struct Instance *when, unsigned long n);
int InstanceInWhenVarList(struct Instance *i, struct Instance *when);
unsigned long NumberWhenCases(struct Instance *when);
struct WhenCase *WhenCaseAt(struct Instance *when, unsigned long n);
/* A new list of the same instances for when (each variable gets when in
 * its WHEN list). A NULL list gives an empty one. A NULL entry stays a NULL
 * entry in its place; a variable present twice ends the program. */
gl_list_t CopyWhenBVarList(struct Instance *when, gl_list_t list);
/* The same for a case's reference list. */
gl_list_t CopyWhenCaseRefList(struct Instance *when, gl_list_t list);
/* Takes when out of the WHEN list of every variable, then destroys the
 * list. */
void DetachWhenVariables(gl_list_t list, struct Instance *when);
/* DestroyWhenCases for each case from last to first, then destroys the
 * list. */
void DestroyWhenCaseList(gl_list_t list, struct Instance *when);
/* Takes when out of the WHEN list of every reference of the case, then
 * destroys the case. */
void DestroyWhenCases(struct WhenCase *c, struct Instance *when);

/* ---- Flag words ---- */

unsigned int model_flags(struct Instance *m);
void model_set_flags(struct Instance *m, unsigned int flags);
unsigned int model_flagbit(struct Instance *m, unsigned int mask);
void model_set_flagbit(struct Instance *m, unsigned int mask, int set);
unsigned int relinst_flags(struct Instance *r);
void relinst_set_flags(struct Instance *r, unsigned int flags);
unsigned int relinst_flagbit(struct Instance *r, unsigned int mask);
void relinst_set_flagbit(struct Instance *r, unsigned int mask, int set);
unsigned int logrelinst_flags(struct Instance *l);
void logrelinst_set_flags(struct Instance *l, unsigned int flags);
unsigned int logrelinst_flagbit(struct Instance *l, unsigned int mask);
void logrelinst_set_flagbit(struct Instance *l, unsigned int mask, int set);
/* Flags a model, relation or logical relation as referred to by a WHEN
 * (MODEL_IN_WHEN, RELN_IN_WHEN, LRELN_IN_WHEN); other kinds and NULL are
 * left alone. */
void MarkWhenReference(struct Instance *i);

#endif
