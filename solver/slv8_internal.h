/* The CONOPT client's internals shared by its files and its tests: the
 * token, the callback table the bridge forwards to, the user record handed
 * to the optimiser as its user memory, and the bridge's test seam. */
#ifndef TLM_SOLVER_SLV8_INTERNAL_H
#define TLM_SOLVER_SLV8_INTERNAL_H

#include "nlpshim/nlpshim.h"

/* The client's token; every callback receives it in place of the user
 * memory. */
typedef struct slv8_system_structure *slv8_system_t;

/* The client's callbacks, one type per slot; the optimiser's arguments as
 * nlpshim/nlpshim.h gives them, the token last (for the progress callback
 * sixth, before the one argument that follows). */
typedef int (*slv8_structure_fn)(double *, double *, double *, int *, int *, void *,
                                 double *, void *, int *, int *, double *, int *, void *,
                                 int *, int *, int *, slv8_system_t);
typedef int (*slv8_coifde_fn)(double *, double *, double *, int *, void *, int *, int *,
                              int *, void *, void *, slv8_system_t);
typedef int (*slv8_status_fn)(int *, int *, int *, double *, slv8_system_t);
typedef int (*slv8_solution_fn)(double *, void *, int *, void *, void *, void *, void *,
                                void *, int *, void *, slv8_system_t);
typedef int (*slv8_options_fn)(char *, double *, int *, void *, slv8_system_t);
typedef int (*slv8_sizes_fn)(void *, int *, void *, double *, slv8_system_t);
typedef int (*slv8_messages_fn)(int *, void *, int *, char *, slv8_system_t);
typedef int (*slv8_print_line_fn)(char *, int *, slv8_system_t);
typedef int (*slv8_err_variable_fn)(int *, int *, char *, slv8_system_t);
typedef int (*slv8_err_relation_fn)(int *, int *, char *, slv8_system_t);
typedef int (*slv8_err_jacobian_fn)(int *, int *, void *, int *, char *, slv8_system_t);
typedef int (*slv8_progress_fn)(void *, int *, void *, double *, void *, slv8_system_t,
                                void *);
typedef int (*slv8_infeasibility_fn)(int *, int *, double *, double *, slv8_system_t);

/* The callback table: 15 slots in this order; a null slot is empty. */
typedef struct slv8_callbacks {
  slv8_structure_fn structure;            /* slot 0, number 1 */
  nlpshim_fn second_derivatives;          /* slot 1, number 8: always empty */
  slv8_coifde_fn coifde;                  /* slot 2, number 7 */
  slv8_status_fn status;                  /* slot 3, number 9 */
  slv8_solution_fn solution;              /* slot 4, number 10 */
  nlpshim_fn directional;                 /* slot 5, number 11: always empty */
  slv8_options_fn options;                /* slot 6, number 27 */
  slv8_sizes_fn sizes;                    /* slot 7, number 0 */
  slv8_messages_fn messages;              /* slot 8, number 20 */
  slv8_print_line_fn print_line;          /* slot 9: never registered */
  slv8_err_variable_fn error_in_variable; /* slot 10, number 17 */
  slv8_err_relation_fn error_in_relation; /* slot 11, number 18 */
  slv8_err_jacobian_fn error_in_jacobian; /* slot 12, number 19 */
  slv8_progress_fn progress;              /* slot 13, number 21 */
  slv8_infeasibility_fn infeasibility;    /* slot 14, number 23 */
} slv8_callbacks_t;

/* The user record the optimiser hands back to every callback; made for one
 * run and freed after it. Neither pointer is owned. */
typedef struct slv8_user {
  slv8_callbacks_t *table; /* the run's callbacks */
  slv8_system_t token;     /* handed to each callback */
} slv8_user_t;

/* For tests only: forgets the binding (the bound flag and the five entry
 * points) so that a later conopt_bind binds again. Loaded libraries stay
 * loaded. */
void conopt_bind_reset_for_tests(void);

#endif
