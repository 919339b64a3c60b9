/* The sensitivity METHOD procedures: do_solve (solve a model once),
 * do_finite_difference (dy/dx by perturbing each input and solving again),
 * do_sensitivity (dy/dx from the linearised model, written into the
 * model's partials) and do_sensitivity_all (dy/dx of every solver variable,
 * scaled, written to "sensitivity.out"), with PackSolve_Init, which
 * registers them.
 *
 * Each call builds a solver system of its own from the model instance it is
 * given, with the Newton-type client "DIZor" selected, and destroys it
 * before returning; its solver work runs under a SIGFPE trap of its own, so
 * a trap ends only that call (result 1, "Floating point exception in
 * %s.\n"). The steps use the matrix package's process-wide cursors and
 * scratch vectors, the client's linear system and the cached counts of
 * integrator/sensitivity.h: single-threaded and not reentrant.
 *
 * The arguments are the METHOD's argument lists (a gl_list_t of gl_list_t
 * of instances). Four-argument methods: 1 the model (its first item a
 * model instance), 2 the inputs x, 3 the outputs y, 4 the n_y * n_x real
 * partials, item k * n_x + l + 1 receiving d y_k / d x_l. Every item of x,
 * y and the partials must be a real atom or real child. Each returns 0 on
 * success and 1 when refused or failed, with its message. */
#ifndef TLM_INTEGRATOR_PACKSOLVE_H
#define TLM_INTEGRATOR_PACKSOLVE_H

#include "utilities/list.h"

struct ExtCallContext;
struct Instance;

/* Registers "do_solve" (2 arguments), "do_finite_difference",
 * "do_sensitivity" and "do_sensitivity_all" (4 each) as METHOD
 * procedures. Returns the number of failed registrations. */
int PackSolve_Init(void);

/* Solves the model of argument 1 once: 0 whatever the solver's outcome; 1
 * unless there are exactly 2 arguments ("Wrong number of args to
 * do_solve_eval\n") or when no system can be built ("Something radically
 * wrong in creating solver\n"), both on standard output. */
int do_solve_eval(struct ExtCallContext *context, struct Instance *self,
                  gl_list_t arglist);

/* Solves, then perturbs each input by an absolute 1e-6 and solves again,
 * storing (y_new - y_old) / 1e-6 in the partials; each input is set back
 * and the model solved once more at the original inputs. Prints the
 * "y_old = ... y_new = ..." lines and the table on standard output. */
int do_finite_difference(struct ExtCallContext *context, struct Instance *self,
                         gl_list_t arglist);

/* dy/dx at the model's current values (it is not solved) from the
 * linearisation, written into the partials and printed on the error
 * stream. Needs a square system. */
int do_sensitivity(struct ExtCallContext *context, struct Instance *self,
                   gl_list_t arglist);

/* dy/dx of every solver variable by the inputs, scaled by the nominals and
 * written to "sensitivity.out" in the current directory (replaced at each
 * call). Argument 4 is not written. */
int do_sensitivity_all(struct ExtCallContext *context, struct Instance *self,
                       gl_list_t arglist);

#endif
