/* Phase 2 of instantiation: the relations. The relation statements of each
 * model (also those inside FOR and CONDITIONAL) are marked, and each is
 * made: its REL_INST child with a token relation. Models of one anonymous
 * type are worked once and the others get copies of the relations; the
 * unique token relations are then compiled. */
#ifndef TLM_COMPILER_INSTANTIATE_PASS2_H
#define TLM_COMPILER_INSTANTIATE_PASS2_H

#include <cstdio>

#include "compiler/statement.h"

struct BitList;
struct Instance;
struct Name;
struct Statement;
struct TypeDescription;

/* Counts of one phase-2 run, zeroed at its start: the token relations
 * tried, and (the same counter as g_copied_relation_count) those copied
 * from a prototype. */
extern unsigned long g_pass2_unique_relations;

/* The trees phase 2 classified for relation sharing, over all runs; only
 * its readers zero it. */
extern unsigned long g_pass2_classifications;

/* The relation-sharing option: 1 (initially) when relations are shared
 * automatically between structurally identical models (the anonymous-type
 * sweep of phase 2), 0 when not. The library options set it. */
extern int g_use_copy_anon;
extern unsigned long &g_pass2_copied_relations;

/* ---- Statement bits, the pattern every later phase follows ---- */

/* Which statements a phase marks: nonzero for one of its kinds. */
typedef int (*PhaseMarksStatement)(const struct Statement *s);
/* A phase's action on one marked statement: 1 done, 0 not done. */
typedef int (*PhaseExecutesStatement)(struct Instance *model, struct Statement *s);

/* For a MODEL_INST with a bit list: sets the bit of every position of the
 * flattened statement list that marks selects; of a SELECT holding work
 * for the pass (2 relations, 3 logical relations, 4 WHENs) only the taken
 * case is marked (MarkSELECTStatements), of any other the cases are
 * passed over. Puts the model at the top of the pending list when one was
 * set (unless it is there). Returns the number of statements marked;
 * other instances give 0. */
unsigned long MarkPhaseStatements(struct Instance *i, int pass,
                                  PhaseMarksStatement marks);
/* Runs execute on every statement whose bit is set, from the first set
 * bit on (the statement at position i is element i+1 of the type's list),
 * clearing the bit of each one done and then setting *changed. */
void ExecutePhaseStatements(struct BitList *bits, struct Instance *model, int *changed,
                            PhaseExecutesStatement execute);
/* What a phase makes of a CONDITIONAL's body: its own kind of statement
 * (RELATION or LOGIC_RELATION) with execute_own, FORs that hold it
 * (for_holds) with execute_for; the other phase's kind is left to that
 * phase; mark flags what the body made as conditional afterwards. */
struct PhaseConditional {
  enum StatementKind own;
  enum StatementKind other;
  PhaseMarksStatement for_holds;
  PhaseExecutesStatement execute_for;
  PhaseExecutesStatement execute_own;
  void (*mark)(struct Instance *model, struct StatementList *body);
};
/* Runs the body of the CONDITIONAL s of model for a phase, in order, until
 * a statement is not done: 1 when all were done, 0 otherwise (any other
 * kind of statement is reported and not done). Then marks what the body
 * made, in a fresh FOR table. */
int ExecutePhaseConditional(struct Instance *model, struct Statement *s,
                            const struct PhaseConditional &phase);
/* 1 when the model still holds the bit of a statement that marks selects. */
int HoldsPhaseStatements(struct Instance *i, PhaseMarksStatement marks);
/* Takes the model off the pending list; when it still holds statements of
 * the phase, FinishPhase counts it as left. */
void TakeOffPendingList(struct Instance *model, PhaseMarksStatement marks);
/* The end of phases 2 to 4: when models still hold statements of the phase
 * (those on the pending list, and those TakeOffPendingList took off
 * undone), writes left_line and stores their number in *slot (may be
 * NULL); then empties the pending list. */
void FinishPhase(PhaseMarksStatement marks, const char *left_line, unsigned long *slot);

/* A visitor: marks the phase-2 statements of a model and, when one was
 * marked, puts the model at the top of the pending list. */
void Pass2MarkStatements(struct Instance *i);

/* Phase 2 over the marked tree: the anonymous-type sweep (with the count
 * line) or the single sweep, by g_use_copy_anon. The number of models left
 * pending goes to *slot (may be NULL) after the line about them; the
 * pending list is emptied. NULL root: NULL, nothing touched. */
struct Instance *Pass2InstantiateModel(struct Instance *root, unsigned long *slot);

void Pass2ExecuteByAnonTypes(struct Instance *root);
void Pass2SweepPendingList(void);
void Pass2ExecuteMarkedStatements(struct BitList *bits, struct Instance *model,
                                  int *changed);
/* 1 done, 0 not done. */
int Pass2ExecuteStatement(struct Instance *model, struct Statement *s);

/* Always 1: the statement is given up whatever happened, after a message
 * when it failed. */
int ExecuteRel(struct Instance *model, struct Statement *s);

/* The REL_INST (or logical relation, WHEN) the name names in the model,
 * made and linked; a subscripted name adds the element to the array child,
 * making the array when missing. NULL when the model's type has no child
 * of the name's first identifier. */
struct Instance *MakeRelationInstance(const struct Name *name,
                                      struct TypeDescription *type,
                                      struct Instance *model, struct Statement *s,
                                      int form);

/* EXTERNAL statements: 1 done (made, or given up after a message), 0
 * retry later (an argument or the data instance not made yet). */
int ExecuteExternal(struct Instance *model, struct Statement *s);
/* A black box: one relation per output atom, elements 1.. of the relation
 * array, in the flattened order of the output lists. A function that is
 * missing or no black box is refused before anything is made. */
int ExecuteEXT(struct Instance *model, struct Statement *s);
/* A glass box: the relation instance and its record. A function that is
 * missing or no glass box, or an index its table does not hold, is refused
 * before anything is made. */
int ExecuteGlassEXT(struct Instance *model, struct Statement *s);
/* The index of a glass-box statement: its last name, one plain identifier
 * read as a decimal integer; -1 for none, a subscripted one or one out of
 * range. */
int GlassBoxIndexOfStatement(const struct Statement *s);

/* "\nStatement located on line %lu of %s.\n", or "NULL statement.\n". */
void WriteStatementLocation(FILE *stream, const struct Statement *s);

/* 1 when every statement inside was done; the relations inside are marked
 * conditional whatever the outcome. */
int Pass2ExecuteCOND(struct Instance *model, struct Statement *s);
/* 1 done, 0 not done (set not yet defined, or wrong). */
int Pass2ExecuteFOR(struct Instance *model, struct Statement *s);

#endif
