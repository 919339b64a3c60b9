/* Logical relations: their construction from the expression of a logical
 * relation statement over a model instance, their copies for instance
 * copying, the re-pointing of their operands when instances are merged,
 * refined or destroyed, and their destruction. Owns the scratch state of
 * construction (a term pool and a token buffer), made at compiler start-up. */
#ifndef TLM_COMPILER_LOGREL_DATA_H
#define TLM_COMPILER_LOGREL_DATA_H

#include "compiler/instance_name.h"
#include "compiler/logrel_types.h"

struct Expr;
struct Instance;

/* Makes the term pool and the token buffer. A second call ends the program
 * with "ERROR: InitLogRelInstantiator called twice.\n"; memory that cannot be
 * had ends it with "ERROR: InitLogRelInstantiator unable to allocate pool.\n"
 * or "... unable to allocate memory.\n". */
void InitLogRelInstantiator(void);
/* Frees them (compiler shut-down); nothing when they do not exist. */
void DestroyLogRelInstantiator(void);
/* On g_error_stream: "LogRelTermPool is empty\n" without a pool, else
 * "LogRelTermPool " and the pool's summary (the terms in use). */
void LogRelTermPoolReport(void);

/* A new logical relation for lrelinst from the postfix expression ex (its
 * last term == or !=), names resolved from model. NULL on failure, with
 * *err telling why and *ferr the find code of a name that did not resolve;
 * a failure leaves no back-reference behind. On success each boolean atom
 * and each instance named in SATISFIED lists lrelinst; the caller stores the
 * result in lrelinst (SetInstanceLogRel). The term pool and the token
 * buffer are empty afterwards, whatever the outcome. The SATISFIED terms
 * keep pointers to the names of ex, which must outlive the result. */
struct LogRelation *CreateLogRelation(struct Instance *model, struct Instance *lrelinst,
                                      const struct Expr *ex, enum LogRelErrorCode *err,
                                      enum FindErrorCode *ferr);

/* Releases lr, which lrelinst holds: the term arrays when no other copy
 * uses them, lrelinst's entry in the back-reference list of every boolean
 * atom and named relation (NULL entries skipped), both lists and the
 * record. Nothing for NULL. */
void DestroyLogRelation(struct LogRelation *lr, struct Instance *lrelinst);

/* In list (lr's bvars or its satrels), old becomes new_inst. With new_inst
 * NULL old's entry becomes NULL. An old not in the list (new_inst not NULL)
 * gives "Warning ModifiyLogRelPointers not found.\n" and "This shouldn't
 * effect your usage at all.\n". When new_inst was in the list already the
 * two entries become one and the terms are renumbered (after lr has taken
 * private copies of shared term arrays). */
void ModifiyLogRelPointers(gl_list_t list, struct LogRelation *lr, struct Instance *old,
                           struct Instance *new_inst);

/* A new logical relation for dest sharing the term arrays of src's; bvars
 * and satrels are the instances that stand, in dest's tree, for the
 * entries of src's lists, in the same order (NULL entries allowed). NULL
 * when src has no logical relation. Every instance of the new lists lists
 * dest. The caller owns the result and the lists it passed. */
struct LogRelation *CopyLogRelByReference(struct Instance *src, struct Instance *dest,
                                          gl_list_t bvars, gl_list_t satrels);
/* The same with private copies of both term arrays. */
struct LogRelation *CopyLogRelToModify(struct Instance *src, struct Instance *dest,
                                       gl_list_t bvars, gl_list_t satrels);
/* A new list of the instances of mapped (an empty one, capacity 1, for
 * NULL), each given dest in its back-reference list. A NULL entry stays NULL
 * in place; an instance present twice ends the program. */
gl_list_t CopyLogRelation(struct Instance *dest, gl_list_t mapped);
/* A new array with the terms of a side, operand links moved into it; NULL
 * for no terms. Memory that cannot be had gives "Copy Logical Relation:
 * Insufficient memory :-(.\n" and NULL. */
struct LogRelTermUnion *CopyLogRelSide(const struct LogRelTermUnion *terms, long len);
/* Copies len terms into copy (room for them) and moves the operand links
 * into it: 0, or 1 when a term has a kind no side holds (the copy is then
 * unusable). The one body of every copy of a side. */
int CopyLogSideTerms(const struct LogRelTermUnion *terms, long len,
                     struct LogRelTermUnion *copy);

#endif
