/* The Newton-type block solver's own record and operations, for the
 * client's files and its tests: the token with its Jacobian record, vectors
 * and countdowns, the parameter indices, the iteration's operations and the
 * evaluation, factorisation and Newton solve. The scaling it shares with
 * other clients is in solver/slv_scale.h. */
#ifndef TLM_SOLVER_SLV3_INTERNAL_H
#define TLM_SOLVER_SLV3_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "solver/linsolqr.h"
#include "solver/mtx.h"
#include "solver/slv_client.h"
#include "solver/slv_common.h"
#include "solver/slv_scale.h"
#include "solver/slv_system.h"

/* The integrity word of a live token, and the one written just before the
 * token is freed. */
constexpr uint32_t SLV3_OK = 0x3075D810u;
constexpr uint32_t SLV3_DESTROYED = 0x0628115Eu;

/* The parameters, by their position in the parameter array. */
enum slv3_parm_index {
  SLV3_IGNORE_BOUNDS = 0,
  SLV3_SHOW_MORE_IMPORTANT,
  SLV3_RHO,
  SLV3_PARTITION,
  SLV3_SHOW_LESS_IMPORTANT,
  SLV3_AUTO_RESOLVE,
  SLV3_TIME_LIMIT,
  SLV3_ITER_LIMIT,
  SLV3_STAT_TOL,
  SLV3_TERM_TOL,
  SLV3_SING_TOL,
  SLV3_PIVOT_TOL,
  SLV3_FEAS_TOL,
  SLV3_LIFDS,
  SLV3_SAVLIN,
  SLV3_SAFE_CALC,
  SLV3_RELNOMSCALE,
  SLV3_CUTOFF,
  SLV3_UPDATE_JACOBIAN,
  SLV3_UPDATE_WEIGHTS,
  SLV3_UPDATE_NOMINALS,
  SLV3_UPDATE_RELNOMS,
  SLV3_ITSCALELIM,
  SLV3_CONVOPT,
  SLV3_SCALEOPT,
  SLV3_REDUCE,
  SLV3_EXACT_LINE_SEARCH,
  SLV3_DUMPCNORM,
  SLV3_LINTIME,
  SLV3_TRUNCATE,
  SLV3_REORDER_OPTION,
  SLV3_TOO_SMALL,
  SLV3_CNLOW,
  SLV3_CNHIGH,
  SLV3_TOWARD_BOUNDS,
  SLV3_POSITIVE_DEFINITE,
  SLV3_DETZERO,
  SLV3_STEPSIZEERR_MAX,
  SLV3_PARMRNG_MIN,
  SLV3_MIN_COEF,
  SLV3_MAX_COEF,
  SLV3_ITSCALETOL,
  SLV3_FACTOR_OPTION,
  SLV3_PA_SIZE /* 43 */
};

/* The Jacobian and its linear system. */
struct slv3_jacobian {
  linsolqr_system_t sys;
  mtx_matrix_t mtx;    /* order cap */
  double *rhs;         /* the right-hand side in use: the last added */
  uint32_t *relpivots; /* cap bits */
  uint32_t *varpivots; /* cap bits */
  slv_block_info_t *block_info;
  mtx_region_t reg; /* the current block */
  int rank;         /* numeric rank of the last factorisation */
  int fm;           /* factor method */
  uint8_t accurate;
  uint8_t singular;
  uint8_t partitioned; /* partition as at the last structural set-up */
};

/* The countdowns. */
struct slv3_update {
  int jacobian;
  int weights;
  int nominals;
  int relnoms;
  int iterative;
};

/* What the linear-method step last gave the linear system, so that a
 * kept Jacobian is not refactored for nothing; forgotten at every presolve
 * and resolve. */
struct slv3_linear_state {
  int valid;
  int fm;
  int order;
  double pivot_zero, drop, pivot, condition;
};

typedef struct slv3_system_structure {
  slv_system_t system;
  slv_rel_t *obj;
  slv_var_t **vlist;
  slv_rel_t **rlist;
  uint32_t integrity;
  int presolved;
  slv_parameters_t p;
  slv_status_t s;
  struct slv3_update update;
  int cap;
  int rank;
  int vused, vtot;
  int rused, rtot;
  double clock;
  union parm_arg *parm_array[SLV3_PA_SIZE];
  struct slv_parameter pa[SLV3_PA_SIZE];
  struct slv3_jacobian J;
  int opt_dof;
  slv_vector_t nominals;
  slv_vector_t weights;
  slv_vector_t variables;
  slv_vector_t residuals;
  slv_vector_t gamma;
  slv_vector_t Jgamma;
  slv_vector_t newton;
  slv_vector_t varstep1;
  slv_vector_t varstep2;
  slv_vector_t varstep;
  double objective;
  double phi;
  double maxstep;
  double progress;

  /* the client's own bookkeeping */
  double *rhs_list[3];  /* the three right-hand sides in order added */
  int32_t *rhs_touched; /* original rows the last Newton fill wrote */
  int32_t n_touched;
  double *trial_values; /* cap doubles: a step's new values */
  int scaleopt;         /* the accepted scaleopt, slv_scale_option */
  int block_fpe;        /* the current block's passes push SIG_IGN */
  int timed_passes;     /* the current block is large enough to time */
  int clock_running;    /* inside slv3_solve: an iteration's end
                           reading starts the next one */
  struct slv3_linear_state lin;
  int force_iteration; /* every block takes a step before its convergence
                          test may end it; cleared by presolve and resolve */
} * slv3_system_t;

/* Tests only: when set, called before each allocation of the structural
 * set-up with its number from 0; a nonzero result makes it fail. */
extern int (*g_slv3_fail_alloc)(int which);

/* Tests only: the number of dump files written so far (the counter in the
 * next "SlvLinsol.dat." name). */
int slv3_dump_counter(void);

/* The parameter values, read through the parameter pointers. */
inline int SLV3_I(slv3_system_t s, int k) { return s->parm_array[k]->argi; }
inline double SLV3_R(slv3_system_t s, int k) { return s->parm_array[k]->argr; }
inline const char *SLV3_C(slv3_system_t s, int k) { return s->parm_array[k]->argc; }

/* The two outputs of the parameter record (NULL discards). */
FILE *slv3_mif(slv3_system_t s);
FILE *slv3_lif(slv3_system_t s);

/* ---- set-up (slv3_setup.cc) ---- */
void slv3_update_status(slv3_system_t s);
/* The linear-method step: method, order, matrix and tolerances given to
 * the linear system only where they differ from what it was given last. */
void slv3_linear_method(slv3_system_t s);

/* ---- iteration (slv3_iterate.cc) ---- */
void slv3_iterate(slv_system_t server, SlvClientToken asys);
void iteration_begins(slv3_system_t s);
void iteration_ends(slv3_system_t s);
int block_converged(slv3_system_t s);
void find_next_unconverged_block(slv3_system_t s);
void move_to_next_block(slv3_system_t s);
void reorder_new_block(slv3_system_t s);
int check_inequalities(slv3_system_t s);
/* 0 for a good token; else check_system's lines and 1. */
int slv3_check_token(slv3_system_t s);
void restore_variables(slv3_system_t s);
double truncation_coefficient(slv3_system_t s);

/* ---- numerics (slv3_numerics.cc) ---- */
/* A scaling job on the token's matrix, block, vectors and parameters. */
void slv3_scale_job(slv3_system_t s, slv_scale_job_t *job);
int calc_objective(slv3_system_t s);
int calc_residuals(slv3_system_t s);
int calc_J(slv3_system_t s);
void scale_system(slv3_system_t s);
void calc_variables(slv3_system_t s);
void calc_scaled_residuals(slv3_system_t s);
/* The rank deficiency; -1 when the factorisation failed (reported). */
int calc_pivots(slv3_system_t s);
void calc_newton(slv3_system_t s);
/* The block dump after the factorisation. */
void slv3_write_block_dump(slv3_system_t s);

#endif
