/* WHEN, case and boundary records of conditional models. A WHEN record
 * lists the records of its discrete variables and its cases; a case holds
 * the value combination that selects it and the relations, logical
 * relations and nested WHENs it activates; a boundary stands for a
 * conditional relation or logical relation. WHEN and boundary records live
 * in the buffers of their system; case records belong to their WHEN. */
#ifndef TLM_SOLVER_SLV_CONDITIONAL_H
#define TLM_SOLVER_SLV_CONDITIONAL_H

#include <cstdint>

#include "solver/slv_types.h"
#include "utilities/list.h"

struct w_when {
  struct Instance *instance; /* the WHEN_INST */
  gl_list_t dvars;           /* slv_dis_t records of its variables, in order; owned */
  gl_list_t cases;           /* slv_case_t records in statement order; owned */
  int32_t num_leaf_cases;    /* leaf cases below it; -1 until configured */
  int32_t sindex;            /* position in the solver list */
  int32_t mindex;            /* position in the master list */
  int32_t model;             /* 0-based number of the model holding it */
  uint32_t flags;            /* the WHEN_ bits below */
};

/* WHEN flag bits. */
constexpr uint32_t WHEN_NESTED = 0x1;  /* another WHEN refers to it */
constexpr uint32_t WHEN_CREATED = 0x2; /* starting value; the analysis replaces it */
constexpr uint32_t WHEN_VISITED = 0x4; /* mark while current cases are collected */
constexpr uint32_t WHEN_CHANGES_STRUCTURE = 0x8; /* its cases differ in incidence */

/* Case values: slots a case holds at least, and the marks in them. */
constexpr int32_t WHEN_CASE_MIN_VALUES = 20;
constexpr int32_t WHEN_CASE_OTHERWISE = -1; /* slot 0 of an OTHERWISE case */
constexpr int32_t WHEN_CASE_ANY = -2;       /* matches every value */

struct when_case {
  int32_t *values;     /* one per WHEN variable, in variable order; owned */
  int32_t n_values;    /* slots in values: max(20, number of variables) */
  gl_list_t rels;      /* slv_rel_t records of the case; owned list */
  gl_list_t logrels;   /* slv_logrel_t records of the case; owned list */
  gl_list_t whens;     /* slv_when_t records nested in it; owned list */
  int32_t case_number; /* 1-based among the leaf cases; -1 otherwise */
  int32_t num_rels;    /* filled by the configuration; -1 at creation */
  int32_t num_inc_var; /* filled by the configuration; -1 at creation */
  int32_t *ind_inc;    /* master indices of its incident variables; owned */
  uint32_t flags;      /* CASE_CURRENT */
};

constexpr uint32_t CASE_CURRENT = 0x1; /* the current case of its WHEN */

struct bnd_boundary {
  int32_t kind; /* BND_KIND_ below; BND_KIND_UNSET at creation */
  union {
    slv_rel_t *rel;       /* kind real */
    slv_logrel_t *logrel; /* kind logical */
  } condition;
  gl_list_t logrels; /* slv_logrel_t records that refer to the condition, or
                        NULL; owned list */
  double tolerance;  /* 1e-8, or the first SATISFIED term's */
  int32_t mindex;    /* position in the master list */
  int32_t sindex;    /* position in the solver list */
  int32_t model;     /* 0-based model number of the condition */
  uint32_t flags;    /* the BND_ bits below */
};

constexpr int32_t BND_KIND_REAL = 0;
constexpr int32_t BND_KIND_LOGICAL = 1;
constexpr int32_t BND_KIND_UNSET = 2;
constexpr double BND_DEFAULT_TOLERANCE = 1e-8;

/* Boundary flag bits. */
constexpr uint32_t BND_REAL = 0x1;        /* the condition is a real relation */
constexpr uint32_t BND_IN_LOGREL = 0x2;   /* logical relations refer to it */
constexpr uint32_t BND_EQUALITY = 0x4;    /* the condition is an equality */
constexpr uint32_t BND_AT_ZERO = 0x8;     /* residual within tolerance of zero */
constexpr uint32_t BND_CUR_STATUS = 0x10; /* satisfied now */
constexpr uint32_t BND_PRE_STATUS = 0x20; /* satisfied at the previous point */
constexpr uint32_t BND_CROSSED = 0x40;    /* status changed away from zero */
constexpr uint32_t BND_PERTURB = 0x80;    /* perturbation mark */

typedef struct slv_filter when_filter_t;
typedef struct slv_filter when_case_filter_t;
typedef struct slv_filter bnd_filter_t;

/* Field access; no checks. */
inline struct Instance *when_instance(const slv_when_t *w) {
  return w == nullptr ? nullptr : w->instance;
}
inline gl_list_t when_dvars(const slv_when_t *w) { return w->dvars; }
inline gl_list_t when_cases(const slv_when_t *w) { return w->cases; }
inline int32_t when_leaf_case_count(const slv_when_t *w) { return w->num_leaf_cases; }
inline void when_set_leaf_case_count(slv_when_t *w, int32_t n) { w->num_leaf_cases = n; }
inline int32_t when_mindex(const slv_when_t *w) { return w->mindex; }
inline void when_set_mindex(slv_when_t *w, int32_t index) { w->mindex = index; }
inline int32_t when_sindex(const slv_when_t *w) { return w->sindex; }
inline void when_set_sindex(slv_when_t *w, int32_t index) { w->sindex = index; }
inline int32_t when_model(const slv_when_t *w) { return w->model; }
inline void when_set_model(slv_when_t *w, int32_t model) { w->model = model; }
inline uint32_t when_flags(const slv_when_t *w) { return w->flags; }
inline void when_set_flags(slv_when_t *w, uint32_t flags) { w->flags = flags; }
inline uint32_t when_flagbit(const slv_when_t *w, uint32_t bits) {
  return w->flags & bits;
}

inline int32_t *when_case_values(const slv_case_t *c) { return c->values; }
inline int32_t when_case_value_count(const slv_case_t *c) { return c->n_values; }
inline gl_list_t when_case_rels(const slv_case_t *c) { return c->rels; }
inline void when_case_set_rels(slv_case_t *c, gl_list_t l) { c->rels = l; }
inline gl_list_t when_case_logrels(const slv_case_t *c) { return c->logrels; }
inline void when_case_set_logrels(slv_case_t *c, gl_list_t l) { c->logrels = l; }
inline gl_list_t when_case_whens(const slv_case_t *c) { return c->whens; }
inline void when_case_set_whens(slv_case_t *c, gl_list_t l) { c->whens = l; }
inline int32_t when_case_number(const slv_case_t *c) { return c->case_number; }
inline void when_case_set_number(slv_case_t *c, int32_t n) { c->case_number = n; }
inline int32_t when_case_rel_count(const slv_case_t *c) { return c->num_rels; }
inline void when_case_set_rel_count(slv_case_t *c, int32_t n) { c->num_rels = n; }
inline int32_t when_case_incident_count(const slv_case_t *c) { return c->num_inc_var; }
inline void when_case_set_incident_count(slv_case_t *c, int32_t n) { c->num_inc_var = n; }
inline int32_t *when_case_incidence(const slv_case_t *c) { return c->ind_inc; }
/* Stores the array; the case owns it from then on (the old one is freed). */
void when_case_set_incidence(slv_case_t *c, int32_t *incidence);
inline uint32_t when_case_flags(const slv_case_t *c) { return c->flags; }
inline void when_case_set_flags(slv_case_t *c, uint32_t flags) { c->flags = flags; }
inline uint32_t when_case_flagbit(const slv_case_t *c, uint32_t bits) {
  return c->flags & bits;
}

inline int32_t bnd_kind(const slv_bnd_t *b) { return b->kind; }
inline void bnd_set_kind(slv_bnd_t *b, int32_t kind) { b->kind = kind; }
/* The condition record: an slv_rel_t for a real boundary, an slv_logrel_t
 * for a logical one. */
inline void *bnd_condition(const slv_bnd_t *b) {
  return b->kind == BND_KIND_LOGICAL ? static_cast<void *>(b->condition.logrel)
                                     : static_cast<void *>(b->condition.rel);
}
inline gl_list_t bnd_logrels(const slv_bnd_t *b) { return b->logrels; }
inline void bnd_set_logrels(slv_bnd_t *b, gl_list_t l) { b->logrels = l; }
inline double bnd_tolerance(const slv_bnd_t *b) { return b->tolerance; }
inline void bnd_set_tolerance(slv_bnd_t *b, double tol) { b->tolerance = tol; }
inline int32_t bnd_mindex(const slv_bnd_t *b) { return b->mindex; }
inline void bnd_set_mindex(slv_bnd_t *b, int32_t index) { b->mindex = index; }
inline int32_t bnd_sindex(const slv_bnd_t *b) { return b->sindex; }
inline void bnd_set_sindex(slv_bnd_t *b, int32_t index) { b->sindex = index; }
inline int32_t bnd_model(const slv_bnd_t *b) { return b->model; }
inline void bnd_set_model(slv_bnd_t *b, int32_t model) { b->model = model; }

/* Fills rec (or a new record the caller frees; NULL when memory runs out)
 * from the starting values {no lists, counts and indices -1, flags
 * WHEN_CREATED} and sets the instance. */
slv_when_t *when_create(struct Instance *inst, slv_when_t *rec);
/* Destroys the dvars list and the cases (each with its lists and incidence)
 * and the case list; the record's storage belongs to its buffer. */
void when_destroy(slv_when_t *w);
inline void when_set_flagbit(slv_when_t *w, uint32_t bits, int on) {
  if (on)
    w->flags |= bits;
  else
    w->flags &= ~bits;
}
/* 1 when it passes; NULL WHEN or filter: "when_apply_filter miscalled with
 * NULL\n", 0. */
int when_apply_filter(const slv_when_t *w, const when_filter_t *filter);

/* A new case (malloc'ed, owned by the caller until appended to a WHEN),
 * filled from the starting values with 20 value slots; rec, when given, is
 * filled instead. NULL when memory runs out. */
slv_case_t *when_case_create(slv_case_t *rec);
/* Grows the values to at least n slots (new slots 0); 0 ok, 1 when memory
 * runs out (the case unchanged). */
int when_case_reserve_values(slv_case_t *c, int32_t n);
/* Destroys its three lists, frees its values, incidence and the record. */
void when_case_destroy(slv_case_t *c);
inline void when_case_set_flagbit(slv_case_t *c, uint32_t bits, int on) {
  if (on)
    c->flags |= bits;
  else
    c->flags &= ~bits;
}
/* 1 when it passes; NULL case or filter: "when_case_apply_filter miscalled
 * with NULL\n", 0. */
int when_case_apply_filter(const slv_case_t *c, const when_case_filter_t *filter);

/* Fills rec (or a new record the caller frees) with kind BND_KIND_UNSET, no
 * condition or list, tolerance 1e-8, indices -1 and flags BND_IN_LOGREL. */
slv_bnd_t *bnd_create(slv_bnd_t *rec);
/* Destroys its logrels list. */
void bnd_destroy(slv_bnd_t *b);
/* The flag word; NULL prints "bnd_flags called with NULL boundary\n" and
 * gives 0. */
uint32_t bnd_flags(const slv_bnd_t *b);
/* NULL prints "bnd_set_flags called with NULL boundary\n". */
void bnd_set_flags(slv_bnd_t *b, uint32_t flags);
inline void bnd_set_flagbit(slv_bnd_t *b, uint32_t bits, int on) {
  if (on)
    b->flags |= bits;
  else
    b->flags &= ~bits;
}
/* 1 when it passes; NULL boundary or filter: "bnd_apply_filter miscalled
 * with NULL\n", 0. */
int bnd_apply_filter(const slv_bnd_t *b, const bnd_filter_t *filter);
/* 1 when BND_CUR_STATUS (BND_PRE_STATUS) is set; NULL prints two lines and
 * gives 0. */
int bnd_status_cur(const slv_bnd_t *b);
int bnd_status_pre(const slv_bnd_t *b);
/* The incident variables of a real boundary's condition and their number; a
 * logical boundary prints its message and gives NULL (0). */
slv_var_t **bnd_real_incidence(const slv_bnd_t *b);
int32_t bnd_n_real_incidences(const slv_bnd_t *b);

/* Boundary evaluations. A boundary of the wrong kind prints "Incorrect bnd
 * passed to <operation>.\n" on the error stream and gives the neutral value
 * (0.0 or 0). */
/* A real boundary's condition residual, evaluated with guarded arithmetic
 * (stored in the relation; whether the evaluation failed is not looked
 * at). */
double bnd_real_eval(slv_bnd_t *b);
/* A logical boundary's condition value (0 or 1), stored as its residual. */
int32_t bnd_log_eval(slv_bnd_t *b);
/* 1 when the condition holds now: a real one evaluated and tested within
 * the boundary's tolerance (setting its REL_SATISFIED), a logical one
 * evaluated; else 0. */
int32_t bnd_calc_satisfied(slv_bnd_t *b);
/* A real boundary: 1 when the evaluated residual is smaller in magnitude
 * than the tolerance (strictly), else 0. */
int32_t bnd_calc_at_zero(slv_bnd_t *b);
/* For every solver boundary of sys in list order: BND_CUR_STATUS and
 * BND_PRE_STATUS set to whether it holds now, BND_CROSSED cleared, and
 * BND_AT_ZERO set by bnd_calc_at_zero for a real boundary, cleared for a
 * logical one. */
void slv_init_boundary_status(slv_system_t sys);

#endif
