/* Evaluating the external function of a black-box or glass-box relation
 * once, through the callback protocols of its kind. The outputs of an
 * evaluation are handed to the callbacks only; nothing is stored back. */
#ifndef TLM_COMPILER_EXTFUNC_EVAL_H
#define TLM_COMPILER_EXTFUNC_EVAL_H

#include "compiler/extfunc_call.h"
#include "compiler/relation_types.h"

/* Evaluates the external function of the relation instance once (glass box
 * or black box by its form). Returns the evaluation's result (0 success);
 * 1 after a message on the error stream for a NULL instance, one that is
 * not a relation, one without a relation record, or another form. */
int CallExternalProc(struct Instance *relinst);

/* The black-box protocol over rel, the record of relinst: init (first
 * call, check arguments), value, derivative when there is one, init again
 * (last call), over zeroed arrays of the input values (filled from the
 * input lists), the output values and the Jacobian (inputs x outputs).
 * A nonzero callback result ends the sequence without the last init.
 * Returns 0, or 1 when a callback failed; 1 after a message on the error
 * stream, with nothing called, when the call has no black-box function with
 * init and value, or when memory for the arrays cannot be had. */
int CallBlackBoxProc(struct Instance *relinst, struct Relation *rel);

/* The glass-box protocol over rel, the record of relinst: the residual and
 * then the gradient function of the relation's index, over the values of
 * its variables, mode 0 and relation number 0. Returns the sum of the two
 * results; 0 without a call (after a message) when the relation has no
 * variables; 1 without a call (after a message) when the function is no
 * glass box or holds no functions at that index. */
int CallGlassBoxProc(struct Instance *relinst, struct Relation *rel);

/* Sets inputs[0..n_inputs-1] from the real instances of the first
 * n_input_lists inner lists of arglist, flattened, when they hold exactly
 * n_inputs instances; otherwise inputs is left as it is. An instance that
 * is not a real leaves its input as it is. */
void FillBlackBoxInputs(gl_list_t arglist, double *inputs, unsigned long n_inputs,
                        unsigned long n_input_lists);

#endif
