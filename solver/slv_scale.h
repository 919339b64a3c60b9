/* Scaling of a block of a solver's Jacobian, shared by the clients that
 * scale as the Newton-type block solver does: column nominals, row weights,
 * the row and column scaling of the matrix, the iterative geometric-mean
 * scaling, the column check, and the relation nominals. The matrix holds
 * W.J.N over the block: row i times weights[i], column j times nominals[j];
 * the vectors are indexed by current positions over the block's ranges, and
 * records are found through the matrix's original numbers. */
#ifndef TLM_SOLVER_SLV_SCALE_H
#define TLM_SOLVER_SLV_SCALE_H

#include <cstdint>
#include <cstdio>

#include "solver/mtx.h"
#include "solver/slv_common.h"
#include "solver/slv_types.h"

/* The scaling options. */
enum slv_scale_option {
  SLV_SCALE_NONE = 0,
  SLV_SCALE_ROW_2NORM = 1,
  SLV_SCALE_RELNOM = 2,
  SLV_SCALE_2NORM_ITERATIVE = 3,
  SLV_SCALE_RELNOM_ITERATIVE = 4,
  SLV_SCALE_ITERATIVE = 5
};
/* The option named by text, or -1 for a text outside the six names. */
int slv_scale_option_of(const char *text);
/* The option's name (static). */
const char *slv_scale_option_name(int option);
/* The option the text in *cell names, or, for a text outside the six
 * names, accepted after "ERROR:  (<tag>) <tag>_set_parameters" and
 * "        Unknown scaleopt <text>; <accepted's name> kept." on the error
 * stream, with a copy of that name written back into *cell. */
int slv_accept_scale_option(char **cell, int accepted, const char *tag);

/* What one scaling operation works on: the caller's matrix, block region,
 * vectors, countdowns and parameter values, filled before each call. */
typedef struct slv_scale_job {
  slv_system_t sys;
  mtx_matrix_t mtx;
  const mtx_region_t *reg; /* the block */
  slv_var_t **vlist;       /* by original column */
  slv_rel_t **rlist;       /* by original row */
  slv_vector_t *nominals;  /* columns */
  slv_vector_t *weights;   /* rows */
  slv_vector_t *residuals; /* rows: its accurate flag is cleared */
  int *update_nominals;    /* countdowns set when recomputed */
  int *update_weights;
  int *update_jacobian;
  uint8_t *jacobian_accurate; /* set by the column check */
  uint8_t *jacobian_singular; /* cleared by the column check */
  int option;                 /* slv_scale_option */
  double toosmall;            /* the nominal that replaces 0 */
  int upnom, upwts, upjac;    /* countdown values */
  int itscalelim;
  double itscaletol;
  int cncols; /* check columns */
  double cnlow, cnhigh;
  FILE *more_important;  /* the nominal messages; NULL discards */
  const char *tag;       /* the client's tag in the nominal messages */
  FILE *column_stream;   /* the column-check lines */
  int *update_iterative; /* countdown of the iterative scaling */
} slv_scale_job_t;

/* Column nominals (skipped when accurate): 1.0 for NONE and ITERATIVE, else
 * the variables' nominals, a zero replaced by toosmall and a negative one by
 * its magnitude (reported, stored back). Sets the nominals countdown. */
void calc_nominals(slv_scale_job_t *job);
/* Row weights (skipped when accurate): 1.0 for NONE and ITERATIVE; the
 * inverse 2-norm of the row within the block (1.0 for a zero row) for the
 * 2-norm options; the inverse relation nominal for the RELNOM options, 1.0
 * for a nominal that is not positive and finite. Sets the weights
 * countdown and clears the residuals' accurate flag. */
void calc_weights(slv_scale_job_t *job);
/* calc_nominals, columns scaled, calc_weights, rows scaled. */
void scale_J(slv_scale_job_t *job);
/* Geometric-mean scaling passes until the column and row ratios stop
 * falling by itscaletol or itscalelim passes were made. */
void scale_iterative(slv_scale_job_t *job);
/* With cncols, "[col %d org %d] %g\n" on the column stream for a column
 * whose 2-norm lies outside [cnlow, cnhigh]; then the Jacobian countdown
 * becomes upjac and the Jacobian is marked accurate and not singular. */
void check_columns(slv_scale_job_t *job);
/* The matrix scaled by the option unless the Jacobian is accurate: NONE
 * and the row and relation-nominal options in one pass, the iterative ones
 * with a full geometric-mean scaling each time their countdown runs out
 * (then reset to min(upwts, upnom)); the column check last. */
void scale_matrix(slv_scale_job_t *job);
/* Every solver variable set to its nominal, every solver relation's
 * nominal recomputed, the values put back exactly. */
void calc_relnoms(slv_system_t sys);

#endif
