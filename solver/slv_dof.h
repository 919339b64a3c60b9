/* Degrees of freedom and consistency analysis of a solver system: the
 * status of the structure, the free variables eligible for fixing, the
 * relations and variables of a structural singularity, and for conditional
 * models the variables eligible in every alternative and a set of fixed
 * variables that makes every alternative square. Each call makes its own
 * working record and destroys it before it returns; the consistency
 * operations change discrete values and the configuration only while they
 * run. */
#ifndef TLM_SOLVER_SLV_DOF_H
#define TLM_SOLVER_SLV_DOF_H

#include <cstdint>

#include "solver/mtx.h"
#include "solver/slv_types.h"

/* Integrity words of the working record. */
constexpr uint32_t SLVDOF_LIVE = 0x5d0f11feu;
constexpr uint32_t SLVDOF_DESTROYED = 0xdeadd0f5u;

/* The working record of one analysis. */
typedef struct slvDOF_system {
  uint32_t integrity; /* SLVDOF_LIVE while in use, SLVDOF_DESTROYED after */
  slv_var_t **vlist;  /* the system's solver variable list (not owned) */
  slv_rel_t **rlist;  /* the system's solver relation list (not owned) */
  int32_t nv;         /* solver variables */
  int32_t nr;         /* solver relations */
  int32_t capacity;   /* max(nv, nr): the matrix order */
  int32_t nrows;      /* included active equalities */
  int32_t ncols;      /* free incident active solver variables */
  mtx_matrix_t mtx;   /* output-assigned incidence matrix; owned */
  int32_t rank;       /* its assigned rank */
  char *rowmark;      /* capacity marks by row position; owned */
  char *colmark;      /* capacity marks by column position; owned */
  int32_t *rowlist;   /* nr row positions of the search; owned */
  int32_t *collist;   /* nv column positions of the search; owned */
} slvDOF_system_t;

/* 0 for a live record; otherwise prints "ERROR:  (slvDOF) check_system\n"
 * and the line for a NULL record (1), a destroyed one (2) or one reused or
 * never allocated (3). */
int slvDOF_check_system(const slvDOF_system_t *rec);
/* A new live record holding nothing; NULL when memory runs out. */
slvDOF_system_t *slvDOF_create(void);
/* Frees what the record holds and the record; a record that fails the
 * check is left alone. */
void slvDOF_destroy(slvDOF_system_t *rec);
/* Fills the record from the system: lists, counts, the incidence matrix
 * of the included active equalities on the free incident active solver
 * variables, output assigned, and zeroed marks and lists. 0 ok; 1 when a
 * list is missing (after its message) or memory runs out. An incidence
 * matrix that cannot be built ends the program (only memory can cause
 * it). */
int slvDOF_presolve(slvDOF_system_t *rec, slv_system_t sys);

/* 1 and in *vars a new array (the caller frees it) of the solver indices of
 * the free variables whose fixing removes one degree of freedom, ended by
 * -1; 0 on failure (*vars NULL). */
int slvDOF_eligible(slv_system_t sys, int32_t **vars);
/* For a structurally singular system: 1 and three new arrays ended by -1:
 * the relations of the singularity (of relation rel only, when rel >= 0),
 * the free variables linking them and the fixed variables incident in
 * them. 0 with the three NULL when there is no singularity or on failure. */
int slvDOF_structsing(slv_system_t sys, int32_t rel, int32_t **rels, int32_t **vars,
                      int32_t **fixed);
/* 1 with *status 1 under-specified (*dof its degrees of freedom), 2
 * square, 3 structurally singular, 4 over-specified; 0 with status 5 on
 * failure. */
int slvDOF_status(slv_system_t sys, int32_t *status, int32_t *dof);

/* For a conditional model: 1 when no analysis is needed (*eligible
 * untouched) or when some variable is eligible in every alternative (in
 * *eligible a new array of master-list positions ended by -1, the caller
 * frees it); 0 otherwise. Discrete values and configuration are restored;
 * the eligible-in-all mark stays on the variables. */
int get_globally_consistent_eligible(slv_system_t sys, int32_t **eligible);
/* For a conditional model: 1 when no analysis is needed (*fixed untouched)
 * or when fixing the variables listed in *fixed (a new array of
 * master-list positions ended by -1, the caller frees it) makes every
 * alternative square; 0 otherwise. Nothing the search fixed stays fixed;
 * discrete values and configuration are restored. */
int consistency_analysis(slv_system_t sys, int32_t **fixed);

#endif
