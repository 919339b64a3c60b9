/* The browser's instance stack and its commands: walking a simulation one
 * child at a time (rootinit, root, rootn, oldinst, btransfer), printing and
 * querying the current or search instance (bstatistics, ilist, bprint,
 * inst) and changing the tree at run time (bmerge, brefine, bmakealike).
 * The stack itself (g_instlist and its depth, g_curinst, g_rootinst) is
 * owned by the simulation commands; this module moves it. */
#ifndef TLM_INTERFACE_BROWSER_STACK_H
#define TLM_INTERFACE_BROWSER_STACK_H

#include <tcl.h>

#include <string>

#include "utilities/list.h"

struct Instance;

/* Starts the stack at the root of the simulation named name: 0 when found
 * (the root is slot 1, g_curinst, g_rootinst, and its simulation the
 * current one), 1 when not (everything emptied, the stack cleared a second
 * time) or for NULL (nothing changes). */
int Tlm_BrowRootInit(const char *name);

/* Empties every slot and the depth, then writes "g_instlist initialized\n"
 * on the error stream. */
void Tlm_BrowClearInstList(void);

/* The position (from 1) of the child of i named text, 0 when none: an
 * integer subscript matches text read as a decimal number (no digits read
 * 0), a symbol subscript or identifier the interned text. NULL i or text
 * writes "Null Instance or name in ChildbyNameChar\n" on the error stream
 * and gives 0. */
unsigned long ChildbyNameChar(struct Instance *i, const char *text);

/* Makes the stack the path of a parsed name (a list of QlfdidPart): 0 when
 * done, 1 for an empty list, 1 when the simulation of the first part is not
 * found, 2 when the path is deeper than the stack holds. */
int BrowTransfer(gl_list_t parts);

/* Appends the value text of i to the result: reals, real constants and
 * relations in display units, symbols bare, sets as their elements each
 * followed by a blank, logical relations TRUE or FALSE. Returns 0; a kind
 * that has no value text is an internal error. */
int Tlm_BrowInstAtomValue(Tcl_Interp *interp, struct Instance *i);

/* Merges the two instances and refines the cliques of the survivor; the
 * survivor, or NULL when either is NULL or the merge is refused. */
struct Instance *BrowMergeInstances(struct Instance *i1, struct Instance *i2);

/* Kind tests of the inst command; 0 for NULL. */
int BrowIsAtomChild(struct Instance *i);
int BrowIsAssignable(struct Instance *i);
int BrowIsFixable(struct Instance *i);
int BrowIsMutable(struct Instance *i);
int BrowIsConstant(struct Instance *i);
int BrowIsWhenVar(struct Instance *i);
int BrowIsAtom(struct Instance *i);
/* 0 with the kind's name in *name, or 1 for a kind without one (a
 * simulation), after a message on the error stream. */
int BrowKindName(struct Instance *i, std::string *name);
/* 0 with the count in *n, or 1 when the count is 0. */
int BrowNumChildren(struct Instance *i, unsigned long *n);
int BrowNumParents(struct Instance *i, unsigned long *n);
/* Appends the operands of a relation, logical relation or WHEN as list
 * elements, named relative to its nearest model (full names without one);
 * nothing for other kinds. */
void BrowWriteOperands(Tcl_Interp *interp, struct Instance *i);
/* The first model met following parent 1 upwards from i (i excluded), or
 * NULL. */
struct Instance *BrowNearestModel(struct Instance *i);

/* The Tcl commands. */
int Tlm_BrowRootInitCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                        const char *argv[]);
int Tlm_BrowRootCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowRootNCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowOldInstCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                       const char *argv[]);
int Tlm_BrowTransferCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                        const char *argv[]);
int Tlm_BrowStatisticsCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                          const char *argv[]);
int Tlm_BrowInstListCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                        const char *argv[]);
int Tlm_BrowPrintCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowInstQueryCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                         const char *argv[]);
int Tlm_BrowMergeCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowRefineCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowMakeAlikeCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                         const char *argv[]);

#endif
