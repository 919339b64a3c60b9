/* The conditional-modelling solver's internal operations, for the client's
 * files and their tests. */
#ifndef TLM_SOLVER_SLV9_INTERNAL_H
#define TLM_SOLVER_SLV9_INTERNAL_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "solver/mtx.h"
#include "solver/slv9.h"
#include "solver/slv_client.h"
#include "solver/slv_conditional.h"
#include "solver/slv_logrel.h"
#include "solver/slv_rel.h"
#include "solver/slv_system.h"
#include "solver/slv_var.h"
#include "utilities/list.h"

/* The integrity word of a live token and of a destroyed one. */
constexpr uint32_t SLV9_OK = 0x3075D810u;
constexpr uint32_t SLV9_DESTROYED = 0x0628115Eu;

/* Positions of the parameters in the token's array. */
enum slv9_parameter_index {
  SLV9_LOGSOLVERS = 0,
  SLV9_NLSOLVERS,
  SLV9_OPTSOLVERS,
  SLV9_TIME_LIMIT,
  SLV9_ITER_LIMIT,
  SLV9_ITER_BIS_LIMIT,
  SLV9_TOO_SMALL,
  SLV9_LINEAR_FACTOR,
  SLV9_SHOW_MORE_IMPORTANT,
  SLV9_SHOW_LESS_IMPORTANT,
  SLV9_AUTO_RESOLVE,
  SLV9_RHO,
  SLV9_UNDEFINED,
  SLV9_ERRLIM,
  SLV9_OPT_ITER_LIMIT,
  SLV9_INFINITY,
  SLV9_OBJTOL,
  SLV9_MAXJAC,
  SLV9_HESSIAN_UB,
  SLV9_MAXFEASTOL,
  SLV9_MINFEASTOL,
  SLV9_ONED_SEARCH,
  SLV9_STEPMULT,
  SLV9_PIVOTTOL,
  SLV9_PIVTOLREL,
  SLV9_OPTTOL,
  SLV9_PA_SIZE
};

/* The sub-solver slots, in this order. */
enum slv9_slot {
  SLV9_SELF = 0,
  SLV9_LOGICAL,
  SLV9_NONLINEAR,
  SLV9_OPTIMIZER,
  SLV9_SLOTS
};

/* One token per system. Allocated zeroed and never moved: the parameter
 * pointers point into pa. The sub-solver slots are the token's own, so
 * several systems may each have one. */
typedef struct slv9_system_structure {
  slv_system_t system;      /* the system served */
  slv_rel_t *obj;           /* its objective relation, or NULL */
  slv_var_t **vlist;        /* solver variables */
  slv_rel_t **rlist;        /* solver relations */
  slv_dis_t **dvlist;       /* solver discrete variables */
  slv_logrel_t **lrlist;    /* solver logical relations */
  slv_bnd_t **blist;        /* solver boundaries */
  slv_var_t **mvlist;       /* master variables */
  slv_dis_t **mdvlist;      /* master discrete variables */
  double **bnd_gradients;   /* while a boundary step runs: its gradient rows */
  double *bnd_direction;    /* and its direction */
  int32_t bnd_subregions;   /* and the number of subregions */
  mtx_matrix_t bnd_mtx;     /* the boundary multiplier solve's matrix */
  uint32_t integrity;       /* SLV9_OK while live */
  slv_parameters_t p;       /* the parameter record; its array is pa */
  slv_status_t s;           /* the status record */
  int32_t free_vars;        /* free incident active variables at presolve */
  int32_t rank;             /* structural rank of the nonlinear partition */
  int32_t vtot, rtot;       /* lengths of the solver variable and relation lists */
  double clock;             /* CPU time at the start of the presolve or iterate */
  int32_t continuous_steps; /* steps given to the sub-solvers since presolve */
  union parm_arg *parm_array[SLV9_PA_SIZE]; /* the parameters' value cells */
  struct slv_parameter pa[SLV9_PA_SIZE];    /* the parameter array */
  SlvClientToken tokens[SLV9_SLOTS];        /* VADov, logical, nonlinear, optimiser */
  int32_t indices[SLV9_SLOTS];              /* their client numbers */
  int32_t degrees_of_freedom; /* nonzero: continuous steps go to the optimiser */
  /* work done since the token was made, for measurements */
  int64_t logical_solves;   /* presolve and solve of the logical solver */
  int64_t continuous_calls; /* iterations handed to the nonlinear solver or optimiser */
  int64_t crossings;        /* steps that crossed a boundary and came back */
  int64_t boundary_steps;   /* optimisations at a boundary */
} * slv9_system_t;

inline int32_t slv9_int_parm(slv9_system_t s, int k) { return s->parm_array[k]->argi; }
inline double slv9_real_parm(slv9_system_t s, int k) { return s->parm_array[k]->argr; }
inline const char *slv9_char_parm(slv9_system_t s, int k) {
  return s->parm_array[k]->argc;
}

/* 0 for a live token; otherwise check_system's two lines and 1. */
int slv9_check_token(slv9_system_t s);
/* Installs the slot's token and number on the system (they stay
 * installed) and stores the value in every parameter of its set with that
 * kind and name: an int32_t for int and bool, a double for real, a copy of
 * the text for char (the old text freed). */
void slv9_set_subsolver_parameter(slv9_system_t s, int slot, int32_t kind,
                                  const char *name, const void *value);
/* The status rule. */
void slv9_update_status(slv9_system_t s);
/* After a sub-solver's step: the limit bits set whatever converged says;
 * 1 when the sub-solver diverged or is inconsistent or a limit is
 * reached. */
int slv9_must_stop(slv9_system_t s, const slv_status_t *sub);
/* The iteration clock. */
void slv9_iteration_begins(slv9_system_t s);
void slv9_iteration_ends(slv9_system_t s);
/* Installs the slot's token and number on the system. */
void slv9_install(slv9_system_t s, int slot);

/* Divides the first n entries of row by their 2-norm. A row whose norm is
 * not finite or at most 1e-14 carries no direction and is set to zero
 * instead (its last entry, row[n], is left alone). */
void slv9_normalize_gradient_row(int32_t n, double *row);

/* The common descent direction of s merit functions whose gradients over n
 * variables are the first n entries of rows[0..s-1]: the negative of the
 * point of least norm in the convex hull of the gradients (Wolfe's
 * nearest-point algorithm on their Gram matrix). direction (n + s
 * entries) gets the direction d in 0..n-1 and the weights of the gradients
 * in n..n+s-1; *measure gets |d|^2, 0 when some convex combination of the
 * gradients vanishes. Every gradient g then has g.d <= -|d|^2 (to
 * rounding). 0 done; 1 for s < 1, n < 0, a NULL argument or no memory
 * (direction and measure zeroed when given). */
int slv9_find_direction(int32_t s, int32_t n, const double *const *rows,
                        double *direction, double *measure);

/* ---- the iteration across boundaries ---- */

/* At most this many boundaries at zero, and this many discrete variables
 * changing there, are enumerated at one point: 2 to that power logical
 * solves, and as many case lists. */
constexpr int32_t SLV9_ENUMERATION_LIMIT = 10;

/* The variable filters of a step: free variables (incident, solver
 * variables, active, not fixed) and the variables of the alternatives
 * (incident, solver variables, not fixed, active in some alternative). */
constexpr var_filter_t SLV9_FREE_VARS = {0x2200A, 0x2000A};
constexpr var_filter_t SLV9_ALTERNATIVE_VARS = {0x8200A, 0x8000A};

/* The values of the master variables, in master-list order, at the start
 * and at the end of a step. */
struct slv9_values_t {
  std::vector<double> before;
  std::vector<double> after;
};

/* One neighbouring subregion: the leaf cases active for one assignment of
 * the changing discrete variables, in increasing order. */
struct slv9_subregion_t {
  std::vector<int32_t> cases;
  int32_t count = 0;
  int32_t valid = 0;
};

/* The iterate slot: one step of the conditional solution path. */
void slv9_iterate(slv_system_t server, SlvClientToken asys);

/* 1 when a solver boundary in a logical relation is at zero, respectively
 * crossed; 1 when a boolean discrete variable of a WHEN differs from its
 * previous value. 0 (after a message) when the list is missing. */
int some_boundaries_at_zero(slv9_system_t s);
int some_boundaries_crossed(slv9_system_t s);
int some_dis_vars_changed(slv9_system_t s);
/* Recomputes the status, crossed and at-zero flags of every boundary. */
void update_boundaries(slv9_system_t s);
/* 1 when the point lies on boundaries with at least two distinct
 * neighbouring subregions: they go to *subregions (their number to *count)
 * and the position of the current configuration among them to *start (-1
 * when it is not among them); the discrete variables that change there are
 * appended to changing. 0 otherwise, also beyond the enumeration limit or
 * when a halt is requested. The discrete variables, their previous values
 * and the cases marked current are as at entry on every path. */
int at_a_boundary(slv9_system_t s, int32_t *count,
                  std::vector<slv9_subregion_t> *subregions, int32_t *start,
                  gl_list_t changing);
/* The 0-based increasing array of the case numbers that
 * whencfg_get_current_cases gives at positions 1..count. */
std::vector<int32_t> slv9_sort_cases(const int32_t *cases, int32_t count);
/* Marks invalid every subregion without cases or equal to an earlier one. */
void slv9_drop_repeated_subregions(std::vector<slv9_subregion_t> *subregions);
/* The factor in (0, 1] of the step from values->before to values->after
 * that brings the crossed boundaries back to the first crossing; 1.0 when
 * nothing was crossed. */
double return_to_first_boundary(slv9_system_t s, const slv9_values_t *values,
                                const var_filter_t *filter);
/* Presolves and solves the logical sub-solver, which stays installed. */
void slv9_logical_solve(slv9_system_t s);
/* The values of the master variables. */
void slv9_save_values(slv9_system_t s, std::vector<double> *values);
/* Sets every master variable passing the filter to before + (after -
 * before) * factor and empties both arrays. */
void slv9_apply_factor(slv9_system_t s, slv9_values_t *values, const var_filter_t *filter,
                       double factor);
/* Evaluates the included equalities so that their stored residuals match
 * the point. */
void slv9_update_residuals(slv9_system_t s);

/* ---- the optimisation at a boundary ---- */

/* Its work arrays, for n alternative variables (d = n + 1) and s
 * subregions. */
struct slv9_boundary_work_t {
  int32_t d = 0, s = 0, m = 0;
  std::vector<std::vector<double>> rows;        /* s rows of d */
  std::vector<double> direction;                /* d + s - 1 */
  std::vector<double> invariant, variant;       /* least squares: d each */
  std::vector<double> reduced;                  /* optimiser mode: d */
  std::vector<std::vector<double>> multipliers; /* optimiser mode: s rows of m */
};
void slv9_alloc_boundary_work(slv9_boundary_work_t *w, int32_t d, int32_t s,
                              bool optimizer);
void slv9_free_boundary_work(slv9_boundary_work_t *w);

/* One step across the boundary from values->before, over the subregions
 * (consumed); start is the position of the current configuration (-1: the
 * configuration of the current discrete values of changing). 1 when an
 * accepted step was taken. The configuration and the solver indices are as
 * at entry afterwards. */
int optimize_at_boundary(slv9_system_t s, std::vector<slv9_subregion_t> subregions,
                         int32_t start, gl_list_t changing, slv9_values_t *values);
/* Least squares: sum over the invariant (variant) relations of residual
 * times its gradient over the alternative variables, in master-list order,
 * followed by 1.0 (0.0); d entries. */
void slv9_invariant_gradient(slv9_system_t s, int32_t d, double *out);
void slv9_variant_gradient(slv9_system_t s, int32_t d, double *out);
double slv9_invariant_sum_sqrs(slv9_system_t s);
double slv9_variant_sum_sqrs(slv9_system_t s);
/* Optimiser mode: subregion i's gradient of the augmented merit (d
 * entries) and its multipliers in multipliers[i]; 0 when the basic
 * variables and the active equalities are not equally many (after the
 * three lines; nothing built), else 1. */
int slv9_reduced_gradient(slv9_system_t s, int32_t i, int32_t d, double *out,
                          std::vector<std::vector<double>> *multipliers);
/* Solves the boundary matrix (order m) times lambda = rhs into lambda;
 * lambda stays zero when the factorisation fails. */
void slv9_solve_multipliers(slv9_system_t s, int32_t m, double *rhs, double *lambda);
double slv9_augmented_merit(slv9_system_t s, const double *lambda);
/* row := the reduced gradient or invariant + variant, normalised. */
void slv9_combine_gradients(slv9_system_t s, int32_t d, double *row,
                            const slv9_boundary_work_t *w);
/* Moves the alternative variables from values->before along the first n
 * entries of direction, normalised, times step, onto their bounds. */
void slv9_boundary_step(slv9_system_t s, const double *direction, double step,
                        const slv9_values_t *values);

#endif
