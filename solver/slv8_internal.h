/* The CONOPT client's internals shared by its files and its tests: the
 * token, the callback table the bridge forwards to, the user record handed
 * to the optimiser as its user memory, and the bridge's test seam. */
#ifndef TLM_SOLVER_SLV8_INTERNAL_H
#define TLM_SOLVER_SLV8_INTERNAL_H

#include <cstdint>
#include <cstdio>

#include "nlpshim/nlpshim.h"
#include "solver/mtx.h"
#include "solver/slv_client.h"
#include "solver/slv_common.h"
#include "solver/slv_system.h"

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

/* The integrity word of a live token, and the one written just before the
 * token is freed. */
constexpr uint32_t SLV8_OK = 0x3075D810u;
constexpr uint32_t SLV8_DESTROYED = 0x0628115Eu;

/* The objective value after presolve and resolve. */
constexpr double SLV8_OBJECTIVE_START = 8.988465674311578e+304;

/* The parameters, by their position in the parameter array. */
enum slv8_parm_index {
  SLV8_INFINITY = 0,
  SLV8_MAXJAC,
  SLV8_HESSIAN_UB,
  SLV8_MAXFEASTOL,
  SLV8_MINFEASTOL,
  SLV8_ONED_SEARCH,
  SLV8_STEPMULT,
  SLV8_OBJTOL,
  SLV8_PIVOTTOL,
  SLV8_PIVTOLREL,
  SLV8_OPTTOL,
  SLV8_LOG_FREQ,
  SLV8_ITER_LIMIT,
  SLV8_SLOWPROGLIM,
  SLV8_MAXHESSDIM,
  SLV8_SUPBASICLIM,
  SLV8_ERRLIM,
  SLV8_SCALEOPT,
  SLV8_LIFDS,
  SLV8_SAFE_CALC,
  SLV8_TOO_SMALL,
  SLV8_UPDATE_WEIGHTS,
  SLV8_UPDATE_NOMINALS,
  SLV8_DUMPCNORM,
  SLV8_CNLOW,
  SLV8_CNHIGH,
  SLV8_UPDATE_JACOBIAN,
  SLV8_ITSCALELIM,
  SLV8_ITSCALETOL,
  SLV8_REORDER_OPTION,
  SLV8_CUTOFF,
  SLV8_RELNOMSCALE,
  SLV8_TIME_LIMIT,
  SLV8_PA_SIZE /* 33 */
};

/* The countdowns, as the Newton-type block solver keeps them. */
struct slv8_update {
  int jacobian;
  int weights;
  int nominals;
  int relnoms;
  int iterative;
};

/* The token. Allocated zeroed and never moved: the parameter pointers
 * point into pa. Towards the optimiser, row i (1-based) is the relation of
 * solver index i - 1, the objective the last row m; column j the variable
 * of solver index j - 1. */
struct slv8_system_structure {
  slv_system_t system;
  slv_rel_t *obj;       /* the objective, refreshed by presolve and iterate */
  slv_rel_t *setup_obj; /* the objective at the last structural set-up */
  slv_var_t **vlist;
  slv_rel_t **rlist;
  uint32_t integrity;
  int32_t presolved;
  slv_parameters_t p;
  slv_status_t s;
  struct slv8_update update;
  int32_t cap;
  int32_t rank;
  int32_t vused, vtot;
  int32_t rused, rtot;
  double clock;
  union parm_arg *parm_array[SLV8_PA_SIZE];
  struct slv_parameter pa[SLV8_PA_SIZE];
  /* the optimiser's sizes: columns, rows (the objective included),
   * nonzeros, and the largest nonzero count of one row */
  int32_t n, m, nz, maxrow;
  /* what the status callback last reported */
  int32_t code1, code2, iterations;
  double *work;          /* the optimiser's work memory */
  int32_t mem_word;      /* COIMEM's output word (not read) */
  int32_t mem_estimate;  /* its estimate, in doubles */
  int32_t mem_size;      /* the size of work, handed to COICSM */
  int32_t size_block[4]; /* {3, n, m, nz} */
  int32_t start[6];      /* the start word, the run flag, the two words handed
                            to COICSM, the option position, the log line count */
  mtx_matrix_t mtx;      /* order cap; never permuted */
  slv_block_info_t *block_info;
  mtx_region_t reg; /* rows of the relations, columns 0 .. n - 1 */
  uint8_t accurate, singular, partitioned;
  slv_vector_t nominals, weights, variables, residuals;
  double objective;
  int32_t scaleopt;         /* the accepted scaleopt, slv_scale_option */
  int64_t value_calls;      /* function callbacks asking for values, and */
  int64_t derivative_calls; /* for derivatives, since the last presolve */
  double *grad;             /* cap doubles: one row's derivatives */
  int32_t *gindex;          /* and their solver indices */
};

/* The positions of the start block. */
enum {
  SLV8_START_WORD = 0,
  SLV8_RUN_FLAG,
  SLV8_WORD1,
  SLV8_WORD2,
  SLV8_OPTION_POS,
  SLV8_LOG_LINES
};

inline int32_t slv8_int_parm(slv8_system_t s, int k) { return s->parm_array[k]->argi; }
inline double slv8_real_parm(slv8_system_t s, int k) { return s->parm_array[k]->argr; }
inline const char *slv8_char_parm(slv8_system_t s, int k) {
  return s->parm_array[k]->argc;
}

/* ---- set-up (slv8_setup.cc) ---- */
/* 0 for a good token; else check_system's lines and 1. */
int slv8_check_token(slv8_system_t s);
/* The less- and more-important outputs (NULL discards). */
FILE *slv8_mif(slv8_system_t s);
FILE *slv8_lif(slv8_system_t s);
/* The status rule. */
void slv8_update_status(slv8_system_t s);
/* Evaluations over the token's region. Each gives the calc-ok flag. */
int slv8_calc_objective(slv8_system_t s);
int slv8_calc_residuals(slv8_system_t s);
int slv8_calc_J(slv8_system_t s);
/* The scaling of the region, the scaled variables and residuals. */
void slv8_scale_system(slv8_system_t s);
/* The callback table of one run (every slot the client has). */
void slv8_fill_callbacks(slv8_callbacks_t *table);

/* ---- the callbacks (slv8_callbacks.cc) ---- */
int slv8_structure(double *lower, double *start, double *upper, int *hint, int *row_type,
                   void *, double *row_value, void *, int *column_start, int *row_number,
                   double *jacobian, int *nonlinear, void *, int *rows, int *starts,
                   int *nonzeros, slv8_system_t s);
int slv8_coifde(double *x, double *value, double *derivatives, int *row, void *,
                int *mode, int *errors, int *new_point, void *, void *, slv8_system_t s);
int slv8_status(int *first, int *second, int *iterations, double *objective,
                slv8_system_t s);
int slv8_solution(double *x, void *, int *status, void *, void *, void *, void *, void *,
                  int *count, void *, slv8_system_t s);
int slv8_options(char *name, double *real, int *integer, void *, slv8_system_t s);
int slv8_sizes(void *, int *ints, void *, double *doubles, slv8_system_t s);
int slv8_messages(int *count, void *, int *lengths, char *text, slv8_system_t s);
int slv8_print_line(char *text, int *length, slv8_system_t s);
int slv8_error_in_variable(int *column, int *length, char *text, slv8_system_t s);
int slv8_error_in_relation(int *row, int *length, char *text, slv8_system_t s);
int slv8_error_in_jacobian(int *column, int *row, void *, int *length, char *text,
                           slv8_system_t s);
int slv8_progress(void *, int *ints, void *, double *doubles, void *, slv8_system_t s,
                  void *);
int slv8_infeasibility(int *column, int *row, double *value, double *residual,
                       slv8_system_t s);

#endif
