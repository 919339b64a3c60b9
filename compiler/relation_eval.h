/* Residuals and derivatives of token relations at the current values of
 * their variables. The residual is left side minus right side (an absent
 * side counts 0); an objective's residual is its one side. Each evaluation
 * has a plain form (run-time library arithmetic and the plain function
 * routines) and a guarded form (the guarded math, reporting a safe_err_t
 * status). Four evaluators give the same residual for a well-defined
 * relation: the infix walk over the operand trees, the backward walk over
 * the postfix arrays, the stack machine over the postfix arrays, and
 * compiled code. The walks keep their own stacks, so a side of any length
 * and nesting is evaluated without deep C recursion; the stack machines
 * borrow the relation work buffer and allocate nothing else.
 *
 * Plain entry points return 0 for success and 1 for failure; guarded ones
 * the status (0 ok, 1 to 5) and -1 when the relation itself fails. A failure
 * is a NULL instance or relation, a form other than e_token, an unusable
 * work buffer, or a variable-list entry that is NULL (its atom was
 * destroyed); the outputs are then not written. */
#ifndef TLM_COMPILER_RELATION_EVAL_H
#define TLM_COMPILER_RELATION_EVAL_H

#include <cmath>

#include "compiler/relation_types.h"
#include "compiler/safe.h"

struct Instance;

/* The infix walk's arithmetic of a binary operator on its operands' values
 * (run-time library arithmetic; e_power and e_ipower both the real power).
 * The root finder folds subtrees with it, so that a folded constant is the
 * value the infix walk gives. */
inline double RelationInfixBinary(enum ExprKind k, double l, double r) {
  switch (k) {
    case e_plus:
      return l + r;
    case e_minus:
      return l - r;
    case e_times:
      return l * r;
    case e_divide:
      return l / r;
    default: /* e_power, e_ipower: the real power */
      return std::pow(l, r);
  }
}

/* ---- Residuals ---- */

/* Infix evaluator over the operand trees; sets g_relation_current for the
 * time of the call. */
int RelationCalcResidualInfix(struct Instance *relinst, double *residual);
/* Backward walk over the postfix arrays, plain. */
int RelationCalcResidualPostfix(struct Instance *relinst, double *residual);
/* The same, guarded; calls safe_print_error with the status before
 * returning it. */
int RelationCalcResidualPostfixSafe(struct Instance *relinst, double *residual);
/* Stack machine over the postfix arrays, plain. */
int RelationCalcResidualPostfix2(struct Instance *relinst, double *residual);

/* Residual of rel by its compiled code (its share's btable and bindex),
 * over the variable values in the relation work buffer: 0 with *residual
 * written; 1 when rel or residual is NULL, it has no variables or a NULL
 * one, there is no compiled code, it trapped, or the value is not finite
 * or set the error number to a domain or range error. The error number is
 * restored when the call left it 0. */
int RelationCalcResidualBinary(const struct Relation *rel, double *residual);

/* RelationCalcResidualBinary of rels[0 .. n-1] in one pass that holds the
 * floating-point trap once, without a jump point of each call's own:
 * status[k] gets relation k's result and residuals[k] its residual when
 * that is 0 (else it is left as it was). A relation whose code traps fails
 * alone, after the trap's message; the pass goes on with the next. Either
 * array may be NULL (nothing is kept there). For a solver's pass over the
 * relations of a system, where the set-up of a trap per relation would cost
 * as much as the compiled code. */
void RelationCalcResidualsBinary(const struct Relation *const *rels, unsigned long n,
                                 double *residuals, int *status);

/* ---- Gradients and derivatives ---- */

/* Residual and gradient in one forward pass; gradient has one double per
 * variable, entry i-1 for variable i. */
int RelationCalcResidGrad(struct Instance *relinst, double *residual, double *gradient);
int RelationCalcResidGradSafe(struct Instance *relinst, double *residual,
                              double *gradient);
/* The same with the residual dropped. */
int RelationCalcGradient(struct Instance *relinst, double *gradient);
int RelationCalcGradientSafe(struct Instance *relinst, double *gradient);
/* Derivative of the residual by variable varnum (1-based). A number of 0 or
 * above RelationVarCount prints "error in RelationCalcDerivative: index out
 * of bounds\n" (the guarded form names itself) and fails. */
int RelationCalcDerivative(struct Instance *relinst, long varnum, double *derivative);
int RelationCalcDerivativeSafe(struct Instance *relinst, long varnum, double *derivative);

/* Exception scan of a token relation by the infix evaluator: 0x1 when the
 * left side is not finite or set the error number to a domain or range
 * error, plus 0x40 for a NaN or else 0x10 for an infinity; 0x2 when the
 * right side is not finite, plus 0x80 for a NaN or else 0x10. 0 when both
 * sides are finite; -1 on failure. */
int RelationCalcExceptionsInfix(struct Instance *relinst);

/* ---- The evaluators the entry points use ---- */

/* Infix value of the operand tree under term, reading variables through
 * g_relation_current (which must be set). A NULL variable entry (or no
 * current relation) stops the walk: the result is NaN and *missing, when
 * given, becomes 1. An unknown
 * term kind prints "error in RelationBranchEvaluator routine\n" and
 * "relation term type not recognized\n" and counts 0. */
double RelationBranchEvaluator(const struct RelationTermUnion *term,
                               int *missing = nullptr);

/* The value of variable num (counted from 1) of rel as the evaluators read
 * it; NaN for a NULL rel, a number outside its variable list or a NULL
 * entry. */
double RelationVarValue(const struct Relation *rel, long num);

/* Value of the subtree of side lhs (nonzero: left) of rel whose root is at
 * *pos (0-based); *pos is left on the subtree's first term. The right
 * operand is evaluated before the left one. The guarded form updates
 * *status. A NULL variable entry stops the walk: NaN, and *missing becomes
 * 1 when given. */
double RelationEvaluatePostfixBranch(const struct Relation *rel, long *pos, int lhs,
                                     int *missing = nullptr);
double RelationEvaluatePostfixBranchSafe(const struct Relation *rel, long *pos, int lhs,
                                         enum safe_err_t *status, int *missing = nullptr);

/* Stack-machine residual into *residual: 0, or 1 when the work buffer
 * cannot be had or a variable entry is NULL. */
int RelationEvaluateResidualPostfix(const struct Relation *rel, double *residual);
/* Forward-mode residual and gradient: 0, or 1 on failure. The guarded form
 * updates *status. */
int RelationEvaluateResidualGradient(const struct Relation *rel, double *residual,
                                     double *gradient);
int RelationEvaluateResidualGradientSafe(const struct Relation *rel, double *residual,
                                         double *gradient, enum safe_err_t *status);
/* Derivative by variable varnum (1-based, not checked here): 0, or 1 on
 * failure. */
int RelationEvaluateDerivative(const struct Relation *rel, long varnum,
                               double *derivative);
int RelationEvaluateDerivativeSafe(const struct Relation *rel, long varnum,
                                   double *derivative, enum safe_err_t *status);

/* ---- Diagnostics (standard output) ---- */

/* For a REL_INST, every derivative, the gradient and residual, the three
 * plain residuals and the guarded derivative, gradient and residual, one
 * line each. Nothing for other kinds. */
void PrintRelationEvaluations(struct Instance *i);
/* PrintRelationEvaluations over the tree under root. */
void PrintTreeRelationEvaluations(struct Instance *root);

/* For a REL_INST, the compiled residual beside the guarded postfix one and,
 * when both are had, the plain postfix and infix ones, on standard output,
 * with an error line when the compiled and guarded ones differ; values not
 * computed show the marker 3.141590271828. */
void CompareBinaryResidual(struct Instance *i);
/* CompareBinaryResidual over the tree under root. */
void CompareTreeBinaryResiduals(struct Instance *root);

/* Evaluates every relation instance of the list once and keeps nothing:
 * method 0 compiled code (as RelationCalcResidualsBinary: one trap for the
 * whole list; a fault in one relation's code still only fails that one), 1
 * guarded postfix, 2 plain postfix, 3 infix; any other method does nothing. */
void EvaluateRelationList(gl_list_t relinsts, int method);

#endif
