/* The external relation variable table: the slots through which the call
 * records of black-box relations reach their data instances, so that a
 * refinement or merge that replaces a data instance re-points one slot for
 * every record. An instantiation fills the current table; the simulation it
 * makes then holds the table. Every call record with a slot holds the table
 * of its slot too, so a table lives as long as anything that reads through
 * it: a copy of a model, made by no instantiation, keeps the table its
 * black boxes filled, and a simulation destroyed before the copies of its
 * parts leaves their slots in place. */
#ifndef TLM_COMPILER_INSTANCE_EXTVARS_H
#define TLM_COMPILER_INSTANCE_EXTVARS_H

#include <deque>

#include "compiler/instance_types.h"
#include "utilities/list.h"

/* Slots fill from the first and are never emptied; an instance holds at
 * most one slot. The table grows without limit, and a slot's address stays
 * valid as long as the table lives (call records keep it). */
struct ExtVarTable {
  std::deque<struct Instance *> slots; /* filled slots in order; growth at the
                                          end never moves a slot */
  unsigned long holders = 0;           /* the current-table role, the
                                          simulation or caller given the
                                          table, and each call record with a
                                          slot here; freed at 0 */
  struct ExtVarTable *prev = nullptr;  /* the list of every live table */
  struct ExtVarTable *next = nullptr;
};

/* The slot of i in the current table, creating the table when there is
 * none: the slot that holds i already (*added 0) or a new one (*added 1).
 * The slot belongs to the table. A NULL i gets no slot: NULL, *added 0. */
struct Instance **AddVarToTable(struct Instance *i, int *added);

/* Every slot holding old, in every live table (the current one, the
 * simulations', the copies'), is given new_inst. Nothing when the two are
 * the same; a NULL instance ends the program. */
void FixExternalVars(struct Instance *old, struct Instance *new_inst);

/* A new list of the addresses of the current table's slots that hold i
 * (the caller destroys the list, not the slots); NULL when none does, i is
 * NULL or there is no current table. */
gl_list_t FindExtVarSlots(struct Instance *i);

/* Creates the current table (empty) unless one exists. */
void CreateExtVarTable(void);
/* The current table, or NULL. */
struct ExtVarTable *GetCurrentExtVarTable(void);
/* Hands the current table, with the hold of the current-table role, over
 * to the caller (who gives it to a simulation) and leaves no current table;
 * NULL when there was none. */
struct ExtVarTable *TakeCurrentExtVarTable(void);
/* Leaves no current table before an instantiation: the current-table role
 * lets go of its table, which is freed unless a simulation or a call record
 * still holds it. */
void ClearCurrentExtVarTable(void);

/* One more holder of table (a call record that keeps a slot of it); NULL
 * does nothing. */
void HoldExtVarTable(struct ExtVarTable *table);

/* The simulation takes table over with the caller's hold (letting go of a
 * different table it held before); NULL leaves it without one. */
void SetSimulationExtVars(struct Instance *sim, struct ExtVarTable *table);
/* The table a simulation owns, or NULL. */
struct ExtVarTable *GetSimulationExtVars(struct Instance *sim);

/* For a re-instantiation of sim: its table becomes the current one, so that
 * black boxes made meanwhile get their slots there. Returns the table that
 * was current before, which PopSimulationExtVars takes back. */
struct ExtVarTable *PushSimulationExtVars(struct Instance *sim);
/* Ends it: a table created meanwhile for a simulation that had none goes
 * to the simulation, and previous is current again. */
void PopSimulationExtVars(struct Instance *sim, struct ExtVarTable *previous);

/* One holder (a simulation being destroyed, a call record, whoever took the
 * current table) lets go of table; the table is freed (not the instances)
 * when nothing holds it any more. NULL does nothing. */
void DestroyExtVarTable(struct ExtVarTable *table);

#endif
