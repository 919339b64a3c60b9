/* The conditional-modelling solver's internal operations, for the client's
 * files and their tests. */
#ifndef TLM_SOLVER_SLV9_INTERNAL_H
#define TLM_SOLVER_SLV9_INTERNAL_H

#include <cstdint>
#include <cstdio>

#include "solver/mtx.h"
#include "solver/slv9.h"
#include "solver/slv_client.h"
#include "solver/slv_conditional.h"
#include "solver/slv_logrel.h"
#include "solver/slv_rel.h"
#include "solver/slv_system.h"
#include "solver/slv_var.h"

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

#endif
