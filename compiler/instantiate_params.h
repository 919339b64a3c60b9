/* Phase 1 parameter passing: the argument instance of an IS_A or
 * IS_REFINED_TO that names a MODEL with parameters (its value parameters
 * copied from the arguments, its reference parameters shared with them),
 * the absorbed statements of a refining type executed in it, and the checks
 * of the arguments and the WHERE list. Nothing survives a call but the
 * argument instance handed back in make mode. */
#ifndef TLM_COMPILER_INSTANTIATE_PARAMS_H
#define TLM_COMPILER_INSTANTIATE_PARAMS_H

#include "compiler/instance_types.h"
#include "compiler/sets.h"
#include "compiler/statement.h"

/* The argument instance of the statement's type. Returns 1 when done: in
 * make mode (mode 1) *arginst holds the argument instance, NULL when the
 * type takes no parameters, and the caller destroys it (DestroyInstance
 * with no parent) after copying its parameter children; in check mode
 * (mode 0, arginst may be NULL) it is destroyed here. 0 when an argument
 * is not defined or refined enough yet (the reason is written in the last
 * sweep only). A negative parameter code when an argument can never fit:
 * reported with WriteParameterError, the statement marked wrong. Mode 1
 * without arginst writes " *** MakeParameterInst miscalled *** \n" and
 * gives 0. A STAT_WRONG statement gives 1 at once. */
int MakeParameterInst(struct Instance *model, struct Statement *s,
                      struct Instance **arginst, int mode);

/* "Parameter passing error: %s\n" with the code's text, the argument (when
 * arg is given and argn is not 0), the statement; marks it wrong with the
 * final warning. Nothing for codes of 0 or more. */
void WriteParameterError(const struct Set *arg, unsigned long argn, struct Statement *s,
                         int code);

/* Checks the parameters an instance refined by IS_REFINED_TO already
 * holds against the argument instance: value parameters must agree in
 * value ("Incompatible constants: ", code -19), reference parameters must
 * be the same instance ("Different object passed for: ", code -20). A code
 * is reported with WriteParameterError (the statement marked wrong) and
 * returned; otherwise 1. The tree is not changed. */
int CheckRefinementArguments(struct Instance *model, struct Instance *inst,
                             struct Instance *arginst, struct Statement *s);

/* One FOR of a WHERE list, over the argument instance, in the FOR table
 * installed now: 1 when the body's checks hold for every index value, 0
 * when one cannot be decided yet, a negative parameter code after the
 * message at the statement (-21 for a duplicate index, an undefined or
 * wrong set). The table is left as it was. */
int CheckWhereFOR(struct Instance *arginst, struct Statement *s);

#endif
