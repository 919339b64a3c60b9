/* Phase 4 of instantiation: the WHEN statements. Each WHEN is checked
 * (its variables, its case values and the statements of its cases) and
 * then made or refilled as a WHEN_INST in one sweep over the models. */
#ifndef TLM_COMPILER_INSTANTIATE_PASS4_H
#define TLM_COMPILER_INSTANTIATE_PASS4_H

#include "utilities/list.h"

struct BitList;
struct Instance;
struct Statement;
struct StatementList;
struct WhenCase;
struct WhenList;
struct VariableList;

/* A visitor: marks the phase-4 statements of a model and queues it. */
void Pass4MarkStatements(struct Instance *i);
/* The sweep; the number of models left pending goes to *slot (may be
 * NULL) after the line about them; the pending list is emptied. NULL root:
 * NULL, nothing touched. */
struct Instance *Pass4InstantiateModel(struct Instance *root, unsigned long *slot);
/* The one sweep over the pending list; g_fruitless_sweeps grows by 1. */
void Pass4SweepPendingList(void);
void Pass4ExecuteMarkedStatements(struct BitList *bits, struct Instance *model,
                                  int *changed);
/* 1 done, 0 not done. */
int Pass4ExecuteStatement(struct Instance *model, struct Statement *s);

/* A WHEN statement of the model: 1 made (or named by a part of an
 * unselected case, so nothing to make), 0 not done: the check failed after
 * its messages, or the instance could not be made. */
int CheckAndExecuteWHEN(struct Instance *model, struct Statement *s);
/* 1 when the WHEN can be made now; 0 after writing why not (nothing for a
 * name whose subscripts are not defined yet). Changes nothing in the tree. */
int CheckWHENStatement(struct Instance *model, struct Statement *s);
/* 1 when every statement of a case body may stand there and names what
 * it should (a FOR, a nested WHEN or a USE); 0 after a message. */
int CheckWHENCaseStatements(struct Instance *model, struct StatementList *body);
/* A FOR in a case body: its body checked for every index value, in the
 * FOR table installed now (so outer indices are seen). */
int CheckWHENCaseFOR(struct Instance *model, struct Statement *s);

/* How a WHEN statement's name stands. */
enum WhenNameStatus {
  WHEN_NAME_FREE = 0,   /* no instance yet: it will be made */
  WHEN_NAME_WHEN = 1,   /* exactly one WHEN_INST: it will be filled */
  WHEN_NAME_DUMMY = 2,  /* a part of an unselected case: nothing to do */
  WHEN_NAME_WAIT = 3,   /* a subscript is not defined yet (no message) */
  WHEN_NAME_REFUSED = 4 /* several instances, an impossible name or an
                           instance that is no WHEN, after a message */
};
enum WhenNameStatus CheckWHENName(struct Instance *model, struct Statement *s);

/* Finds or makes the WHEN_INST and fills it with its variable list and
 * one case record per case; a WHEN filled before (re-instantiation) is
 * emptied first. 1 done, 0 after a message when the instance or a part of
 * it could not be made (the instance is then left empty). Expects a
 * statement that passed CheckWHENStatement. */
int ExecuteWHEN(struct Instance *model, struct Statement *s);
/* A new list of the instances the WHEN's variables name, each told that
 * the WHEN uses it; NULL after a message when a name does not give one
 * boolean, integer or symbol instance (nothing is left told). The caller
 * owns the list. */
gl_list_t MakeWhenVarList(struct Instance *model, struct Instance *when,
                          const struct VariableList *vars);
/* A new case record: the case's values (by reference), and the instances
 * its body uses, each told that the WHEN uses it and flagged as used by a
 * WHEN; nested WHENs and FORs of the body are made first. NULL after a
 * message when something could not be made or named. */
struct WhenCase *MakeWhenCase(struct Instance *model, struct Instance *when,
                              const struct WhenList *c);
/* A marked FOR holding WHENs, in a fresh FOR table: 1 done, 0 not done. */
int Pass4ExecuteFOR(struct Instance *model, struct Statement *s);

#endif
