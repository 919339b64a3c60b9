/* Solver variable records: the solver's view of one real atom of a solver
 * system. A record holds structure only (instance, list positions,
 * incidences, flags); every value, bound and nominal is read from and
 * written to the instance at each call. Records live in the buffers of
 * their system. */
#ifndef TLM_SOLVER_SLV_VAR_H
#define TLM_SOLVER_SLV_VAR_H

#include <cstdint>
#include <cstdio>

#include "solver/slv_types.h"

struct var_variable {
  struct Instance *instance; /* the REAL_ATOM_INST this record stands for */
  slv_rel_t **incidences;    /* relations holding the variable, in the
                                system's variable-incidence space; or NULL */
  int32_t n_incidences;      /* length of incidences (0 when NULL) */
  int32_t sindex;            /* position in the solver list of its kind */
  int32_t mindex;            /* position in the master list of its kind */
  uint32_t flags;            /* the VAR_ bits below */
};

/* Variable flag bits. */
constexpr uint32_t VAR_INCIDENT = 0x2;     /* occurs in a relation of the problem */
constexpr uint32_t VAR_SVAR = 0x8;         /* the type is solver_var or refines it */
constexpr uint32_t VAR_FIXED = 0x2000;     /* the child fixed is TRUE */
constexpr uint32_t VAR_INBLOCK = 0x4000;   /* in the block being solved */
constexpr uint32_t VAR_ACTIVE = 0x20000;   /* in a relation active now */
constexpr uint32_t VAR_NONBASIC = 0x40000; /* not in an optimisation's basis */
constexpr uint32_t VAR_ACTIVE_IN_ALTERNATIVE = 0x80000; /* active in some alternative */
constexpr uint32_t VAR_CONSISTENCY_MARK1 = 0x100000;    /* consistency search marks */
constexpr uint32_t VAR_CONSISTENCY_MARK2 = 0x200000;
constexpr uint32_t VAR_CONSISTENCY_MARK3 = 0x400000;
constexpr uint32_t VAR_INCASE_MARK = 0x800000; /* mark while a case is collected */

typedef struct slv_filter var_filter_t;

/* Field access; no checks. */
inline struct Instance *var_instance(const slv_var_t *var) { return var->instance; }
inline void var_set_instance(slv_var_t *var, struct Instance *i) { var->instance = i; }
inline int32_t var_sindex(const slv_var_t *var) { return var->sindex; }
inline void var_set_sindex(slv_var_t *var, int32_t index) { var->sindex = index; }
inline int32_t var_mindex(const slv_var_t *var) { return var->mindex; }
inline void var_set_mindex(slv_var_t *var, int32_t index) { var->mindex = index; }
inline uint32_t var_flags(const slv_var_t *var) { return var->flags; }
inline void var_set_flags(slv_var_t *var, uint32_t flags) { var->flags = flags; }
inline uint32_t var_flagbit(const slv_var_t *var, uint32_t bits) {
  return var->flags & bits;
}
inline int32_t var_n_incidences(const slv_var_t *var) { return var->n_incidences; }
/* The incidence array (owned by the system); NULL for a NULL var. */
inline slv_rel_t **var_incidences(const slv_var_t *var) {
  return var == nullptr ? nullptr : var->incidences;
}

/* Sets (on != 0) or clears the bits. A NULL var or one without instance
 * prints "ERROR: var_set_flagbit called with bad var.\n" and changes
 * nothing. */
void var_set_flagbit(slv_var_t *var, uint32_t bits, int on);
/* 1 when the var passes the filter, else 0; a NULL var or filter prints
 * "var_apply_filter miscalled with NULL\n" and gives 0. */
int var_apply_filter(const slv_var_t *var, const var_filter_t *filter);

/* The instance's shortest name relative to the system's root; a new heap
 * string the caller frees. */
char *var_name_string(slv_system_t sys, const slv_var_t *var);
/* Writes that name to file (the full name when sys is NULL); nothing when
 * var or file is NULL. */
void var_print_name(slv_system_t sys, const slv_var_t *var, FILE *file);

/* Value, nominal and bounds of the instance and its children. A bad var
 * (NULL or without instance) prints "<operation> called on bad var\n" on the
 * error stream; a missing child prints the two-line notice and the
 * instance's description. Failure values: 0.0 for value and bounds, 1.0 for
 * the nominal. Setters write at depth 0. */
double var_value(const slv_var_t *var);
void var_set_value(slv_var_t *var, double value);
double var_nominal(slv_var_t *var);
void var_set_nominal(slv_var_t *var, double nominal);
double var_lower_bound(slv_var_t *var);
void var_set_lower_bound(slv_var_t *var, double lower);
double var_upper_bound(slv_var_t *var);
void var_set_upper_bound(slv_var_t *var, double upper);
/* The child fixed (0 on failure); sets or clears VAR_FIXED to match. */
int32_t var_fixed(slv_var_t *var);
/* Sets the child fixed, then VAR_FIXED to match. */
void var_set_fixed(slv_var_t *var, int32_t fixed);

/* Looks up solver_var, solver_int, solver_binary and solver_semi in the type
 * library and interns the child names the accessors use; a missing type
 * prints three lines naming it. Returns the number of missing types (0 to
 * 4). Called at the start of every system build. */
int set_solver_types(void);
/* 1 when solver_var was found and the instance's type is it or refines it. */
int instance_is_solver_var(struct Instance *i);

#endif
