/* The relation manager and the logical relation manager: the one place
 * where the solver side turns a relation record into numbers (residual,
 * gradient, incidence pattern, nominal, satisfaction, the values of one
 * variable that zero it, its text) and a logical relation record into its
 * boolean value, incidence and satisfying values. Every evaluation goes
 * through the relation module. Owns the derivative scratch buffer and the
 * glass-box solution cell. Matrix writes address elements by original row
 * (the relation's solver index) and original column (the variable's solver
 * index), so the matrix's permutations do not matter. */
#ifndef TLM_SOLVER_SLV_RELMAN_H
#define TLM_SOLVER_SLV_RELMAN_H

#include <cstdint>

#include "solver/mtx.h"
#include "solver/slv_logrel.h"
#include "solver/slv_rel.h"
#include "solver/slv_types.h"
#include "solver/slv_var.h"

/* Makes the root finder free the memory it keeps, and frees the derivative
 * scratch; both are made again on next use. */
void relman_free_reused_mem(void);

/* Puts 1.0 at (relation's solver index, variable's solver index) for each
 * incident variable passing the filter. Inserts without looking for an
 * element there, so the caller clears the region before refilling it. */
void relman_get_incidence(slv_rel_t *rel, const var_filter_t *filter, mtx_matrix_t mtx);

/* The residual of the relation at the current point. A token relation is
 * tried first by its compiled code. Otherwise safe nonzero evaluates with
 * guarded arithmetic: the residual (the guarded fallback on a domain error)
 * is stored in the relation and returned, and the evaluator prints the
 * warning; safe 0 evaluates plainly, and a failure returns 1.0e8 and stores
 * nothing. A relation the evaluators refuse (a glass-box or black-box form)
 * stores nothing and returns 1.0e8 either way. The outcome goes to *status:
 * 1 success, 0 failure. When status is &calc_ok it is only ever cleared, so
 * a pass ends with 0 when any of its evaluations failed. NULL status is
 * allowed. */
double relman_residual(slv_rel_t *rel, int *status, int safe);

/* +1 for a MAXIMIZE objective, -1 for MINIMIZE, 0 for every other
 * relation. */
int32_t relman_objective_sense(slv_rel_t *rel);

/* Computes the relation's nominal from its sides; an estimate below 1e-7
 * (zero and negative ones too) becomes 1.0. Stores and returns it. */
double relman_update_nominal(slv_rel_t *rel);

/* The derivatives of the residual by the incident variables that pass the
 * filter, in incidence order: deriv[k] and the variable's solver index
 * sindex[k] for k below *count (set to 0 first). Both arrays need room for
 * every incident variable. Returns 1 when computed. On failure: plain
 * (safe 0) leaves the arrays untouched, guarded (safe nonzero) fills the
 * fallback derivatives after printing the warning; a relation the
 * evaluators refuse fills nothing. 0 also when the scratch cannot be had
 * (count 0). */
int relman_gradient(slv_rel_t *rel, const var_filter_t *filter, double *deriv,
                    int32_t *sindex, int32_t *count, int safe);

/* The same with the residual through *resid (not stored in the relation;
 * untouched when nothing was computed) and the kept variables' master
 * indices in mindex beside their solver indices. */
int relman_residual_gradient(slv_rel_t *rel, const var_filter_t *filter, double *deriv,
                             int32_t *mindex, int32_t *sindex, int32_t *count,
                             double *resid, int safe);

/* Residual (through *resid, not stored) and gradient, each kept derivative
 * inserted at (relation's solver index, variable's solver index) in
 * original numbering, without looking for an element there. A plain failure
 * touches neither the matrix nor *resid. Returns 1 when computed. */
int relman_gradient_to_mtx(slv_rel_t *rel, const var_filter_t *filter, mtx_matrix_t mtx,
                           double *resid, int safe);

/* Whether the stored residual satisfies the relation: a residual that is
 * not finite never does; an inequality is judged by the residual's sign
 * alone, an equality within tol, and a zero residual satisfies exactly the
 * operators that allow equality. Sets or clears REL_SATISFIED to match and
 * returns that bit (REL_SATISFIED or 0). */
uint32_t relman_test_satisfied(slv_rel_t *rel, double tol);
/* The same with the tolerance tol times the relation's stored nominal. */
uint32_t relman_test_satisfied_scaled(slv_rel_t *rel, double tol);

/* The values of var that zero the relation, the other variables held.
 * Only an equality that is no black box qualifies, and var must be one of
 * its incident variables; otherwise *able 0, *nsolns 0 and NULL. A token
 * relation gives the root finder's candidates (its array, reused by its next
 * call; *nsolns -1 when it found none), which may lie outside var's bounds.
 * A glass box is searched between var's bounds for one root: *able 1,
 * *nsolns 1 and the address of the one solution cell (overwritten by the
 * next glass-box solve), or *able 0, *nsolns 0 and NULL. No instance value
 * is changed by a glass-box search. */
double *relman_solve_for_var(slv_rel_t *rel, slv_var_t *var, int *able, int *nsolns,
                             double tol);

/* The relation's text in the modelling language, a new string the caller
 * frees: with style nonzero the variables by their names relative to the
 * system's root, with style 0 as "x" followed by their master index. NULL
 * when the relation's form cannot be written. */
char *relman_make_xstring_infix(slv_system_t sys, slv_rel_t *rel, int style);

/* Puts 1.0 at (logical relation's solver index, discrete variable's solver
 * index) for each incident discrete variable passing the filter. */
void logrelman_get_incidence(slv_logrel_t *lrel, const dis_filter_t *filter,
                             mtx_matrix_t mtx);

/* The boolean value (0 or 1) of the logical relation, perturbation off:
 * stored as its boolean residual and returned. *status gets the
 * evaluator's result, 0 for success; a failure gives the value 0. */
int32_t logrelman_eval(slv_logrel_t *lrel, int32_t *status);

/* The values of dis that make the logical relation true (perturb and list
 * as for SATISFIED terms): a new array the caller frees with free(), the
 * values at indices 1 to *nsolns (TRUE before FALSE), *nsolns -1 when no
 * value does (an array may still come back). *able tells whether both
 * trials ran. A dis that is not incident gives *able 0, *nsolns 0 and
 * NULL. */
int32_t *logrelman_solve_for_dis(slv_logrel_t *lrel, slv_dis_t *dis, int *able,
                                 int *nsolns, int perturb, gl_list_t list);

#endif
