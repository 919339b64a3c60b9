/* References into instance trees: the process-wide instance pointers of the
 * command layer (the search pair and the browser's data) kept valid across
 * the commands that destroy or change trees. Such a command forgets a tree
 * before it goes, or records every reference by name before a change and
 * finds each again afterwards. */
#ifndef TLM_INTERFACE_INSTREFS_H
#define TLM_INTERFACE_INSTREFS_H

struct Instance;

/* Clears every reference into the tree of the simulation sim (a SIM_INST
 * about to be destroyed): one whose instance reaches sim through its
 * parents, shared instances included. The browser's stack is emptied (with
 * its current instance and root) when its slot 1 is in the tree. References
 * into other trees are kept; the browser's saved listings are emptied.
 * Call before DestroySimulation. */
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
 * not. The search pair is put back last, as recorded. */
void Tlm_RefsRestoreNames(void);

/* Returns the command layer to its start state: the search pair and the
 * browser's data emptied, the current simulation NULL, the display-unit
 * list freed with its entries, the precision 6, the dimension
 * checker's message switch on and the browser's child lists in type mode
 * for all children, the saved listings destroyed and the plot format
 * plain. The driver calls it
 * at shut-down before the compiler goes; tests after each test. */
void Tlm_CommandStateDestroy(void);

#endif
