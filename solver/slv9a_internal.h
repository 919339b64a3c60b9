/* The logical-relation solver's token, its parameter positions and the
 * seam through which tests replace the direct solve; for the client's file
 * and its tests. */
#ifndef TLM_SOLVER_SLV9A_INTERNAL_H
#define TLM_SOLVER_SLV9A_INTERNAL_H

#include <cstdint>
#include <cstdio>

#include "solver/mtx.h"
#include "solver/slv9a.h"
#include "solver/slv_client.h"
#include "solver/slv_conditional.h"
#include "solver/slv_logrel.h"
#include "solver/slv_system.h"
#include "utilities/list.h"

/* The integrity word of a live token and of a destroyed one. */
constexpr uint32_t SLV9A_OK = 0x3075D810u;
constexpr uint32_t SLV9A_DESTROYED = 0x0628115Eu;

/* Positions of the parameters in the token's array. */
enum slv9a_parameter_index {
  SLV9A_SHOW_MORE_IMPORTANT = 0,
  SLV9A_SHOW_LESS_IMPORTANT,
  SLV9A_AUTO_RESOLVE,
  SLV9A_TIME_LIMIT,
  SLV9A_ITER_LIMIT,
  SLV9A_PERTURB_BOUNDARIES,
  SLV9A_PA_SIZE
};

/* One token per system. Allocated zeroed and never moved: the parameter
 * pointers point into pa. */
typedef struct slv9a_system_structure {
  slv_system_t system;   /* the system served */
  slv_dis_t **dvlist;    /* solver discrete variables, NULL-terminated */
  slv_logrel_t **lrlist; /* solver logical relations, NULL-terminated */
  slv_bnd_t **bndlist;   /* solver boundaries, NULL-terminated, or NULL */
  uint32_t integrity;    /* SLV9A_OK while live */
  int32_t presolved;     /* 0 until the first structural set-up */
  slv_parameters_t p;    /* the parameter record; its array is pa */
  slv_status_t s;        /* the status record */
  int32_t cap;           /* order of mtx */
  int32_t rank;          /* structural rank of the logical partition */
  int32_t dvused, dvtot; /* discrete variables used, and all of them */
  int32_t lrused, lrtot; /* logical relations used, and all of them */
  double clock;          /* CPU time at the start of the current iteration */
  union parm_arg *parm_array[SLV9A_PA_SIZE]; /* the parameters' value cells */
  struct slv_parameter pa[SLV9A_PA_SIZE];    /* the parameter array */
  mtx_matrix_t mtx;                          /* maps block positions to list positions */
  slv_block_info_t *log_block_info;          /* the system's logical block record */
  mtx_region_t reg;                          /* region of the current block */
  /* what each record was at the last set-up: 1 used, 0 not; dvtot and
   * lrtot entries */
  unsigned char *dv_was_used;
  unsigned char *lr_was_used;
  int32_t clock_running;    /* nonzero inside slv9a_solve: clock is current */
  int32_t singleton_solved; /* the current iteration solved a singleton */
  int32_t perturb;          /* the current call works in perturbation mode */
  gl_list_t perturb_list;   /* its perturbed conditions, or NULL */
  int32_t perturb_held;     /* nonzero inside slv9a_solve, which set the mode up
                               once for all of its iterations */
} * slv9a_system_t;

/* The value of an int or bool parameter of the token. */
inline int32_t slv9a_int_parm(slv9a_system_t s, int k) { return s->parm_array[k]->argi; }

/* The direct solve of a singleton block; tests put their own in its place
 * to see how the solver takes each result. */
extern int32_t (*g_slv9a_solve_log_singleton)(slv_system_t sys, slv_logrel_t *lrel,
                                              slv_dis_t *dis, FILE *fp, int perturb,
                                              gl_list_t list);

#endif
