/* References into instance trees: the process-wide instance pointers of the
 * command layer (the search pair and the browser's data) kept valid across
 * the commands that destroy or change trees. Such a command forgets a tree
 * before it goes, or records every reference by name before a change and
 * finds each again afterwards. */
#ifndef TLM_INTERFACE_INSTREFS_H
#define TLM_INTERFACE_INSTREFS_H

#include <string>

struct Instance;
struct InstanceNamePart;

/* Appends one step of a qualified name to path: "." and the identifier,
 * "[k]" or "['sym']". False, with nothing appended, for an empty
 * identifier. */
bool Tlm_RefsAppendStep(std::string *path, const struct InstanceNamePart &part);

/* Clears every reference into the tree of the simulation sim (a SIM_INST
 * about to be destroyed): one whose instance reaches sim through its
 * parents, shared instances included. The browser's stack is emptied (with
 * its current instance and root) when its slot 1 is in the tree; probe
 * entries in the tree become UNCERTAIN (their names kept), saved real values
 * of its instances are dropped and inst_info records forget them, and the
 * browser's saved listings are emptied. References into other trees are
 * kept. Call before DestroySimulation. */
void Tlm_RefsForgetTree(struct Instance *sim);

/* Records every reference by its full qualified name before a command
 * replaces or destroys instances inside a living tree. changed is the
 * instance whose tree the command changes, or NULL when the change may
 * reach more than one simulation. The browser's saved listings are
 * emptied. Pair every call with Tlm_RefsRestoreNames. */
void Tlm_RefsSaveNames(struct Instance *changed);

/* Finds each recorded reference again by its name, or clears it when the
 * name no longer resolves; the browser's stack (with the slots above its
 * depth that are still filled) is cut before its first slot that does
 * not, a probe entry is found by its own name (else UNCERTAIN) and a
 * saved real value whose instance is gone is dropped. The search pair is
 * put back last, as recorded. */
void Tlm_RefsRestoreNames(void);

/* Returns the command layer to its start state: the search pair and the
 * browser's data emptied, the current simulation NULL, the display-unit
 * list freed with its entries, the precision 6, the dimension
 * checker's message switch on, the browser's child lists in type mode
 * for all children, no probe collection and no user data (both user-data
 * counters 0), the saved listings destroyed and the plot format plain.
 * The driver calls it
 * at shut-down before the compiler goes; tests after each test. */
void Tlm_CommandStateDestroy(void);

/* 1 when inst lies in the tree of the simulation sim (a SIM_INST): a walk
 * upward through its parents, any parent, meets sim. 0 for NULL. */
int Tlm_RefsInTree(struct Instance *inst, struct Instance *sim);

/* The steps at which the solver commands' references (the current solver
 * system and its instances) are kept valid. */
enum Tlm_RefsStep {
  TLM_REFS_FORGET_TREE, /* the simulation inst is about to be destroyed */
  TLM_REFS_SAVE_NAMES,  /* instances under inst (NULL: anywhere) are about to
                           be replaced or destroyed */
  TLM_REFS_SHUT_DOWN    /* the command layer returns to its start state */
};
typedef void (*Tlm_RefsSolverHookFn)(enum Tlm_RefsStep step, struct Instance *inst);

/* The solver commands' step, called first in Tlm_RefsForgetTree,
 * Tlm_RefsSaveNames and Tlm_CommandStateDestroy. The solver commands are a
 * later layer than this module, which may not call up into them, so they
 * install their step here when they register; NULL (the start) does
 * nothing. */
extern Tlm_RefsSolverHookFn g_refs_solver_hook;

#endif
