/* Evaluation of logical relations: the boolean residual (whether the two
 * sides agree under the operator) from the current values of the boolean
 * variables and the relations named in SATISFIED terms, by three walks (the
 * backward walk over the postfix arrays, the infix trees, a stack machine);
 * the values of one variable that make a logical relation true; the
 * tolerance a SATISFIED term gives a relation; and the evaluator's SATISFIED
 * callback. Every walk keeps its own stack, so chains of any length are
 * evaluated without deep C recursion.
 *
 * The perturb flag and the instance list ask what happens if boundaries
 * flip: with the flag set, a SATISFIED term naming an instance of the list
 * has its truth inverted. A boolean variable whose atom was destroyed (a
 * NULL entry) makes the evaluation that reads it fail, after a message. */
#ifndef TLM_COMPILER_LOGREL_EVAL_H
#define TLM_COMPILER_LOGREL_EVAL_H

#include "compiler/evalue.h"
#include "compiler/logrel_types.h"

struct Instance;
struct Name;

/* The logical relation the infix walk, the tolerance search and the
 * search for boolean values work on; NULL between calls. */
extern const struct LogRelation *g_current_logrel;

/* Default tolerance of a SATISFIED term written without one. */
constexpr double SATISFIED_DEFAULT_TOLERANCE = 1e-8;

/* ---- Residuals: 0 with *residual (1 when the relation holds), or 1 after
 * a message for an instance without a logical relation, a wrong operator
 * or a destroyed variable. ---- */

int LogRelCalcResidualPostfix(struct Instance *lrelinst, int *residual, int perturb,
                              gl_list_t instances);
/* Over the infix trees; OR and AND skip their right operand when the left
 * decides. Sets g_current_logrel for the time of the call. */
int LogRelCalcResidualInfix(struct Instance *lrelinst, int *residual, int perturb,
                            gl_list_t instances);
/* A stack machine whose stack is borrowed from the relation work buffer. */
int LogRelCalcResidualPostfix2(struct Instance *lrelinst, int *residual, int perturb,
                               gl_list_t instances);

/* Truth (0 or 1) of an e_satisfied term of lr. Trouble with the named
 * instance gives 0 after a message. */
int LogTermSatisfiedValue(const struct LogRelation *lr,
                          const struct LogRelTermUnion *term, int perturb,
                          gl_list_t instances);

/* The values of boolean variable varnum (1-based) that make the logical
 * relation of lrelinst true: a new block the caller frees, holding the
 * values at indices 1 .. *nvalues (TRUE before FALSE); *nvalues is -1 when
 * no value does. *status is 1 when both trials ran, 0 when one failed. The
 * variable keeps its value (assignment depth 0). NULL after a message for
 * no logical relation, a number outside the variables, or a destroyed
 * variable. */
int *LogRelFindBoolValues(struct Instance *lrelinst, unsigned long varnum, int *status,
                          int *nvalues, int perturb, gl_list_t instances);

/* The tolerance of the first SATISFIED term of lrelinst naming rel (left
 * side first) in *tolerance, as written (SATISFIED_NO_TOLERANCE for none):
 * 0. 1 when there is none, or after a message for a NULL instance, another
 * kind or no logical relation. */
int FindTolInSatTermOfLogRel(struct Instance *lrelinst, struct Instance *rel,
                             double *tolerance);

/* The largest number of values a stack evaluation of both sides holds. An
 * operator other than == and != ends the program. */
long LogRelStackDepth(const struct LogRelation *lr);

/* A temporary copy of lr with its own term arrays and lr's lists (shared,
 * not owned); DestroyTmpLogRel frees the arrays and the record only. */
struct LogRelation *CopyTmpLogRel(const struct LogRelation *lr);
void DestroyTmpLogRel(struct LogRelation *copy);
/* Copies len terms into target (room for them), links moved: 0, or 1 when
 * there is nothing to copy or no target (after a message). */
int LogRelTmpCopySide(const struct LogRelTermUnion *terms, long len,
                      struct LogRelTermUnion *target);

/* For a logical-relation instance, "VAR NUMBER %d\n" and "SOLUTION = %d\n"
 * lines of LogRelFindBoolValues for each variable on standard error;
 * nothing for other kinds. The tree form visits parents first. */
void PrintLogRelBoolValues(struct Instance *i);
void PrintTreeLogRelBoolValues(struct Instance *root);

/* The evaluator's SATISFIED callback: whether the relation or logical
 * relation that name denotes from g_eval_context holds, within |tolerance|
 * (SATISFIED_DEFAULT_TOLERANCE for SATISFIED_NO_TOLERANCE), as a boolean
 * value; a FOR index gives its value. Names not resolved yet give
 * EVE_NAME_UNFOUND or EVE_UNDEFINED_VALUE, impossible ones and objectives
 * EVE_IMPOSSIBLE_NAME. The caller owns the result. */
struct EvalValue InstanceEvaluateSatisfiedName(const struct Name *name, double tolerance);

#endif
