/* METHOD and assignment commands: running a METHOD on an instance
 * (brow_runmethod), assigning values typed by the user with units for
 * reals (qassgn2, qassgn3, brow_assign), writing a METHOD's text to a file
 * (bgetproc), and the solver side's setter of one fundamental child of an
 * atom. The values files of the browser are scripts of qassgn3. */
#ifndef TLM_INTERFACE_BROWSER_METHOD_H
#define TLM_INTERFACE_BROWSER_METHOD_H

#include <tcl.h>

#include "compiler/symtab.h"

struct Instance;

/* Assigns the value text (with the units text, or NULL, for reals) to i
 * by its kind: 0 when assigned or when the kind takes no assignment (sets),
 * 1 when refused, with the refusal's text as the result. An integer reads
 * the leading decimal digits (none reads 0); a boolean takes true, 1, yes,
 * false, 0 or no in any case; an assigned symbol constant stays as it is. */
int Tlm_BrowAssignValue(Tcl_Interp *interp, struct Instance *i, const char *value,
                        const char *units);

/* Turns the capital letters A to Z of text into small letters, in place. */
void BrowLowerCase(char *text);

/* Sets the fundamental child name of the atom i, when it is of the kind
 * (REAL_INST, INTEGER_INST, BOOLEAN_INST or SYMBOL_INST), from value: a
 * double, a long, an int (nonzero TRUE) or a text (interned). 0 when set
 * (the result untouched); 1 when refused, with "Bad input to C
 * Tlm_BrowSetAtomAttribute" (a NULL argument), "Mismatched input to C
 * Tlm_BrowSetAtomAttribute" (no such child, or of another kind) or
 * "Incorrect child type to C Tlm_BrowSetAtomAttribute" as the result; a
 * NULL interpreter gives 1 without a message. */
int Tlm_BrowSetAtomAttribute(Tcl_Interp *interp, struct Instance *i, Symbol name,
                             unsigned int kind, const void *value);

/* The Tcl commands, and the long help of brow_runmethod (a new heap
 * text). */
int Tlm_BrowRunMethodCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                         const char *argv[]);
char *BrowRunMethodHelp(void);
int Tlm_QuickAssignCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                       const char *argv[]);
int Tlm_QuickRelAssignCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                          const char *argv[]);
int Tlm_BrowAssignCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_BrowGetProcCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                       const char *argv[]);

#endif
