/* Solving one token equality for one of its variables, the others held at
 * their values: symbolic inversion when the variable occurs once, else a
 * bracketing search (Brent's method). Owns the candidate-root list and the
 * reusable working copy of the relation; both live from the first
 * RelationFindRoot to its release call. */
#ifndef TLM_COMPILER_RELATION_ROOTS_H
#define TLM_COMPILER_RELATION_ROOTS_H

#include "compiler/relation_types.h"

struct Instance;

/* The residual routine zbrent searches with: writes f[*m] for the point
 * x[*n]; 0 for success, anything else fails the search. The same
 * signature as a glass-box residual. */
typedef int (*ZbrentFunc)(int *mode, int *m, int *n, double *x, double *u, double *f,
                          double *g);

/* Roots of the token equality relinst in its variable *varnum (1-based).
 * Returns the candidate list (the module owns it; valid until the next
 * call), *able 1 and *nsolns its number of valid entries when a candidate
 * was found, else *able 0 and *nsolns -1. Inversion candidates may lie
 * outside [lower, upper], which with tol only the bracketing search uses;
 * nominal is not used. A missing or non-token relation, or a variable
 * number outside 1 .. the variable count, gives NULL after a message on the
 * error stream; an inequality gives the list with *able 0. A bracketing
 * search leaves the variable at its last trial value when it succeeds and
 * at its value from before the search when it fails; inversion changes no
 * instance. With relinst, varnum, able and nsolns all NULL the storage is
 * released and the result is NULL. */
double *RelationFindRoot(struct Instance *relinst, double lower, double upper,
                         double nominal, double tol, int *varnum, int *able, int *nsolns);

/* Brent's root search of func over [*lower, *upper]: trial points go into
 * x[*n], residuals are read from f[*m]; mode, u and g are passed through.
 * The root, with *status 0 (x[*n] then holds it); on failure (no sign
 * change, "root must be bracketed in zbrent\n"; a failing func; more than
 * 100 iterations, "Maximum number of iterations exceeded in zbrent\n", both
 * on standard error) *status -1 and 1.0e8. */
double zbrent(ZbrentFunc func, double *lower, double *upper, int *mode, int *m, int *n,
              double *x, double *u, double *f, double *g, double *tolerance, int *status);

/* The zbrent routine for token equalities over g_relation_current: sets
 * variable *n to x[*n] and stores the residual (left minus right side) in
 * f[*m]; 0, or 1 for a relation that is no equality ("CalcResidGivenValue
 * called with non-equality" on the error stream), without a current
 * relation, or for a variable number outside the list or whose entry is
 * NULL. */
int CalcResidGivenValue(int *mode, int *m, int *n, double *x, double *u, double *f,
                        double *g);

/* For every variable of the token relation relinst, "VAR NUMBER %d\n" and
 * then "SOLUTION = %g\n" for each root found in [-100, 100] (last first), on
 * the error stream. Nothing for other relations and instances. */
void PrintRelationRoots(struct Instance *relinst);
/* PrintRelationRoots over the tree under root; then the root finder's
 * storage is released. */
void PrintTreeRelationRoots(struct Instance *root);

#endif
