/* Instance creation: the constructors that make one node (with its
 * fundamental children) from a type description, copying the type's
 * prototype when there is one and filing the first instance of a type as
 * its prototype; the universal table that holds the one instance of each
 * UNIVERSAL type; and the destruction of simulations. Constructors never
 * link the node to a parent. A node that cannot be allocated ends the
 * program with a message naming the constructor. */
#ifndef TLM_COMPILER_INSTANCE_CREATE_H
#define TLM_COMPILER_INSTANCE_CREATE_H

#include "compiler/childdesc.h"
#include "compiler/instance_types.h"
#include "compiler/symtab.h"
#include "utilities/list.h"

struct TypeDescription;

/* ---- Constructors ----
 * Each takes the type of the new node and (except CreateArrayInstance) adds
 * one reference to it when it builds a node; the caller owns the result. */

struct Instance *CreateModelInstance(struct TypeDescription *type);
/* A new DUMMY_INST with reference count 1, registered in the universal
 * table. */
struct Instance *CreateDummyInstance(struct TypeDescription *type);
/* A new SIM_INST of the root's type, without root. */
struct Instance *CreateSimulationInstance(struct TypeDescription *type, Symbol name);
/* Atoms or constants of the matching kind. */
struct Instance *CreateRealInstance(struct TypeDescription *type);
struct Instance *CreateIntegerInstance(struct TypeDescription *type);
struct Instance *CreateBooleanInstance(struct TypeDescription *type);
struct Instance *CreateSymbolInstance(struct TypeDescription *type);
/* A SET_ATOM_INST with the integer-set flag (normalised to 0/1); a set
 * constant type prints "set_constants not yet instantiable\n" and gives
 * NULL. */
struct Instance *CreateSetInstance(struct TypeDescription *type, int intset);
/* A REL_INST of the given form (an ExprKind value). */
struct Instance *CreateRelationInstance(struct TypeDescription *type, int form);
struct Instance *CreateLogRelInstance(struct TypeDescription *type);
struct Instance *CreateWhenInstance(struct TypeDescription *type);
/* An unexpanded array level; level is the 1-based subscript position. The
 * node takes over a reference to the array type that the caller holds. */
struct Instance *CreateArrayInstance(struct TypeDescription *type, int level);
/* Lays out n fundamental children described by descs: child pointer i (at
 * ptrs) points at record i (from records on), each initialised by kind and
 * given its default. */
void MakeAtomChildren(unsigned long n, struct Instance *owner, char *records,
                      struct Instance **ptrs, const struct ChildDesc *descs);

/* ---- Universal table ----
 * Pairs {type, instance} in creation order; the table owns the pairs, not
 * the instances. Every operation accepts a NULL table (nothing done,
 * lookups NULL). */

struct UniversalTable;

/* A new empty table (capacity 15); the caller destroys it. */
struct UniversalTable *CreateUniversalTable(void);
/* Frees the pairs and the table, not the instances. */
void DestroyUniversalTable(struct UniversalTable *t);
/* Installs t (or NULL) process-wide. */
void SetUniversalTable(struct UniversalTable *t);
struct UniversalTable *GetUniversalTable(void);
/* The instance registered for the type, searching from the newest pair. */
struct Instance *LookupUniversalInstance(struct UniversalTable *t,
                                         struct TypeDescription *type);
void AddUniversalInstance(struct UniversalTable *t, struct TypeDescription *type,
                          struct Instance *i);
/* Deletes the newest pair holding i. */
void RemoveUniversalInstance(struct UniversalTable *t, struct Instance *i);
/* Every pair holding old now holds new_inst. */
void ReplaceUniversalInstance(struct UniversalTable *t, struct Instance *old,
                              struct Instance *new_inst);
unsigned long NumberUniversalInstances(struct UniversalTable *t);
struct TypeDescription *GetUniversalType(struct UniversalTable *t, unsigned long n);
struct Instance *GetUniversalInstance(struct UniversalTable *t, unsigned long n);

/* ---- Node budget ----
 * A cap on the instance nodes one instantiation may make, for a program
 * that instantiates models it cannot trust to be small (the fuzz driver).
 * Every constructor and every node copy counts one node, and every term of
 * a token relation made counts one; the instantiator counts each FOR pass
 * too (a pass costs time even when it makes nothing).
 * Once the budget is spent the statements that would make nodes report not
 * done, so the simulation comes back incomplete. Process-wide; 0, the
 * default, is no budget. */

void SetInstanceNodeBudget(unsigned long nodes);
unsigned long GetInstanceNodeBudget(void);
/* Starts the count of a new instantiation at 0 (the instantiation entry
 * points call it). */
void ResetInstanceNodeCount(void);
/* What has been counted since the last reset. */
unsigned long InstanceNodeCount(void);
/* Counts n against the budget. */
void CountInstanceNodes(unsigned long n);
/* 1 when a budget is set and the count has reached it, else 0. */
int InstanceNodeBudgetSpent(void);
/* 1 when n more nodes fit in the budget (always without one); else 0, and
 * the budget counts as spent from then on, since what did not fit cannot be
 * made in this instantiation. */
int InstanceNodeBudgetAllows(unsigned long n);

/* ---- Simulations ---- */

/* The simulations that exist (SIM_INST pointers; the list owns them).
 * The compiler start-up creates it and the shut-down destroys it with
 * DestroySimulations. */
extern gl_list_t g_simulation_list;

/* Destroys one simulation as a top instance; NULL does nothing. The caller
 * removes it from any list. */
void DestroySimulation(struct Instance *sim);
/* Prints "Destroying simulations\n", destroys every simulation of
 * g_simulation_list in order, then the list (g_simulation_list becomes
 * NULL). */
void DestroySimulations(void);

#endif
