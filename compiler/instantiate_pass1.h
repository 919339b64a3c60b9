/* Phase 1 of instantiation: the state every phase shares (the relation
 * flags, the change counter, the fruitless-sweep count and the per-phase
 * unexecuted slots), the sweeps over the pending list that build the
 * structure of an instance tree, the statement dispatch, IS_A, ALIASES,
 * ALIASES/IS_A, constant assignments and the readiness tests they use.
 * Statements that cannot run yet wait silently for a later sweep; their
 * messages are written once, in the last sweep. */
#ifndef TLM_COMPILER_INSTANTIATE_PASS1_H
#define TLM_COMPILER_INSTANTIATE_PASS1_H

#include <cstdio>

#include "compiler/evalue.h"
#include "compiler/instance_name.h"
#include "compiler/instance_types.h"
#include "compiler/symtab.h"
#include "utilities/list.h"

struct Statement;
struct TypeDescription;
struct VariableList;
struct Name;

/* ---- State shared by the phases ---- */

/* Bit 4 is read by phase 2: relations are built only while it is set.
 * Initially 7; whoever changes it restores the previous value. */
void SetRelnInstFlags(int value);
int GetRelnInstFlags(void);

/* Raised by every instantiation entry point; the solver side zeroes it
 * after building a system from the tree. Initially 1. */
extern unsigned long g_instantiation_changed;
/* Sweeps that changed nothing, over all phases; messages about statements
 * that merely wait are held back until it reaches 4. The driver zeroes it
 * (ResetFruitlessSweeps); phase 1 does not. */
extern int g_fruitless_sweeps;
void ResetFruitlessSweeps(void);

/* The four unexecuted slots, one per phase 1..4 (index 0..3): the number of
 * instances a phase left pending, 0 when it finished. */
extern unsigned long g_unexecuted_phase[4];
void ResetUnexecutedSlots(void);

/* The pending instances looked at by phase 1 sweeps begun with the node
 * budget spent, over all runs: the work a tree cut by the budget costs
 * (about one sweep of its pending instances per run). Only its readers
 * zero it. */
extern unsigned long g_pass1_spent_looks;

/* A visitor: a model whose statement bits are not all clear, or any
 * compound instance with an unexpanded array child, goes to the top of the
 * pending list (unless already there). */
void QueueUnfinishedInstance(struct Instance *i);

/* ---- Phase 1 ---- */

/* Phase 1 over a new model of the type (type given, inst NULL) or over an
 * existing tree (inst given, type NULL). Returns the root, NULL only when
 * no model could be made. When instances stay pending, their number goes
 * to *slot (slot may be NULL), the count and the pending listing are
 * written, and the list is emptied. Both type and inst given ends the
 * program. */
struct Instance *Pass1InstantiateModel(struct TypeDescription *type, unsigned long *slot,
                                       struct Instance *inst);

/* Stores child in the slot of the parent's child named name and adds the
 * parent to the child's parents; 0 (nothing done) when the parent's type
 * has no child of that name, else 1. */
int LinkChildByName(struct Instance *parent, struct Instance *child, Symbol name);

/* Writes text at the statement (level 0, no statement mark) only during
 * the last sweep of phase 1 (g_fruitless_sweeps at least 4). */
void WriteUnexecutedMessage(FILE *stream, const struct Statement *s, const char *text);

/* 1 when every integer or symbol array child of the model is fully
 * expanded; other children do not matter. */
int ArrayChildrenExpanded(struct Instance *model);

/* ---- Statements of phase 1 (1 done, 0 try again later) ---- */

int ExecuteISA(struct Instance *model, struct Statement *s);
int ExecuteALIASES(struct Instance *model, struct Statement *s);
int ExecuteAliasesIsA(struct Instance *model, struct Statement *s);
int ExecuteConstantAssignment(struct Instance *model, struct Statement *s);

/* Readiness: 1 when the statement's left-hand subscripts (and, for the
 * alias statements, the right-hand sides) can be evaluated now. */
int CheckISA(struct Instance *model, struct Statement *s);
int CheckALIASES(struct Instance *model, struct Statement *s);
int CheckAliasesIsA(struct Instance *model, struct Statement *s);

/* The instances of every name of the list, appended in order, in a new
 * list the caller destroys (gl_destroy); NULL with *err as soon as one name
 * finds nothing. */
gl_list_t FindStatementInstances(struct Instance *model, const struct VariableList *vl,
                                 enum FindErrorCode *err);
/* For each name of the list that finds nothing: "Problem finding
 * instance(s): \n", the name and "\n". Nothing unless force is set or
 * g_fruitless_sweeps is above 2. */
void WriteMissingInstances(struct Instance *model, const struct VariableList *vl,
                           int force);

/* Gives the instance the constant value: 1 when assigned (or already
 * equal), 0 after a message at the statement. */
int AssignStructuralValue(struct Instance *i, struct EvalValue value,
                          const struct Statement *s);
/* The message of an evaluation error of an assignment's right-hand side at
 * the statement: 1 when one was written, 0 for the codes that mean not
 * yet (name unfound, value undefined). */
int WriteAssignmentError(const struct Statement *s, struct EvalValue value);

/* The integer-set flag of an OF type: 0 none or symbol, 1 integer, -1
 * after a message at the statement. */
int SetKindOfTypeName(Symbol of_type, const struct Statement *s);

/* The instance an IS_A of the type makes: the universal one when it
 * exists, else a new atom, constant, set or model (models get the
 * argument's parameter children and go to the top of the pending list).
 * The types refused in IS_A give NULL after "Type '%s' is not allowed in
 * IS_A.\n". */
struct Instance *MakeSimpleInstance(struct TypeDescription *type, int intset,
                                    struct Statement *s, struct Instance *arginst);

#endif
