/* The instantiation driver: turns a library type into a simulation by
 * running the five phases over a new root, re-runs them over an existing
 * tree after run-time changes, and instantiates PATCH types. The state the
 * phases share (relation flags, change counter, fruitless sweeps, the
 * unexecuted slots) lives with phase 1 (instantiate_pass1.h). */
#ifndef TLM_COMPILER_INSTANTIATE_DRIVER_H
#define TLM_COMPILER_INSTANTIATE_DRIVER_H

#include "compiler/symtab.h"

struct Instance;
struct StatementList;
struct TypeDescription;

/* A new simulation named sim_name of the library type type_name (both
 * interned), its root made and instantiated in phases, the external
 * variable table of its black boxes handed to it, and the default METHOD
 * method (NULL: none) run on a MODEL root. intset matters only for a set
 * atom root (1 integer set, 0 symbol set). Returns the SIM_INST, which the
 * caller owns (it is not put on g_simulation_list), or NULL after a message
 * when the type is missing or cannot stand alone, or the root could not be
 * made (nothing is left behind then). Adds 1 to g_instantiation_changed. */
struct Instance *InstantiateSimulation(Symbol type_name, Symbol sim_name, int intset,
                                       Symbol method);

/* Re-runs the phases over the compound instance i (a simulation means its
 * root), finishing statements left undone, with the external variable table
 * of the simulation that owns i current meanwhile; writes the timing block.
 * Anything else only adds 1 to g_instantiation_changed, as every call does. */
void ReinstantiateInstance(struct Instance *i);

/* A simulation of the type that the PATCH patch_name patches, built
 * without relations (the relation flags are 3 meanwhile and restored), with
 * the patch's EXTERNAL statements then run over its root. NULL after a
 * message when the patch is missing, is not a patch, or its type could not
 * be instantiated. Adds 1 to g_instantiation_changed. */
struct Instance *InstantiatePatch(Symbol patch_name, Symbol sim_name, int intset);

/* 0 when an instance of the type may be the root of a simulation; 1 for a
 * NULL type, and after the refusal's lines on the error stream for arrays,
 * relations, logical relations, WHENs, parameterised models, PATCHes and
 * kinds the driver does not know. */
int CheckInstantiable(struct TypeDescription *type);

/* The root of a new simulation of the type: the existing instance of a
 * UNIVERSAL type, a new atom, constant, set atom (with intset) or dummy, or
 * a model instantiated in phases. NULL after a message for the kinds that
 * cannot be roots (or when the model could not be made). */
struct Instance *CreateRootInstance(struct TypeDescription *type, int intset);

/* The five phases over a new model of the type, each timed on the error
 * stream, phase 5 only when the first four left nothing undone (else the
 * two warning lines and the summary block). Returns the root MODEL_INST,
 * NULL when it could not be made. Zeroes the unexecuted slots first. */
struct Instance *InstantiateModelInPhases(struct TypeDescription *type);

/* Runs the EXTERNAL statements of list in order, each in its scope: the one
 * instance its scope name denotes from root, root itself when it names
 * none (after a message), skipped when it names several (after a message);
 * statements without a scope run in inst. Other statements are skipped. */
void ExecutePatchExternals(struct Instance *inst, struct Instance *root,
                           struct StatementList *list);

#endif
