/* Solver relation records: the solver's view of one relation instance (an
 * equation, inequality, objective or conditional relation), and the
 * external-relation caches that the outputs of one black-box call share.
 * Residual, multiplier and nominal live in the instance's relation and are
 * read and written through this module at each call. */
#ifndef TLM_SOLVER_SLV_REL_H
#define TLM_SOLVER_SLV_REL_H

#include <cstdint>
#include <cstdio>

#include "solver/slv_types.h"
#include "utilities/list.h"

struct ExtFunc;

/* What a black-box relation record knows of its external call. Owned by its
 * record (allocated with malloc, freed by the system). */
struct rel_extnode {
  int32_t subject;       /* position of the output this relation defines among
                            the call's arguments, inputs first (from 1) */
  ext_relcache_t *cache; /* the cache shared with the call's other outputs,
                            or NULL; owned by the system */
};

/* One per external call among the black-box relations of a system; the
 * system owns it. */
struct ext_relcache {
  int32_t nodestamp;     /* the call's node stamp: the key of sharing */
  struct ExtFunc *efunc; /* the call's function (the registry owns it) */
  struct Instance *data; /* the call's data instance, or NULL */
  gl_list_t arglist;     /* the call's argument lists; the call owns them */
  void *user_data;       /* the function's private data, kept between calls */
};

struct rel_relation {
  struct Instance *instance; /* the REL_INST */
  rel_extnode_t *extnode;    /* black boxes with a call record; else NULL */
  slv_var_t **incidences;    /* the relation's variables in its own order, in
                                the system's relation-incidence space */
  int32_t kind;              /* 0 token, 1 glass box, 2 black box */
  int32_t n_incidences;      /* length of incidences */
  int32_t mindex;            /* position in the master list of its kind */
  int32_t sindex;            /* position in the solver list of its kind */
  int32_t model;             /* 0-based number of the model holding it */
  uint32_t flags;            /* the REL_ bits below */
};

/* Relation kinds of a record. */
constexpr int32_t REL_KIND_TOKEN = 0;
constexpr int32_t REL_KIND_GLASSBOX = 1;
constexpr int32_t REL_KIND_BLACKBOX = 2;

/* Relation flag bits. */
constexpr uint32_t REL_TORN = 0x2;       /* torn out of its block */
constexpr uint32_t REL_INCLUDED = 0x8;   /* the child included is TRUE */
constexpr uint32_t REL_MAXIMISE = 0x10;  /* an objective to maximise */
constexpr uint32_t REL_BLACKBOX = 0x20;  /* a black-box relation */
constexpr uint32_t REL_SATISFIED = 0x40; /* residual within tolerance */
constexpr uint32_t REL_EQUALITY = 0x80;  /* the operator is = */
constexpr uint32_t REL_INBLOCK = 0x100;  /* in the block being solved */
constexpr uint32_t REL_INWHEN = 0x200;   /* some WHEN refers to it */
constexpr uint32_t REL_ACTIVE = 0x400;   /* active in the current configuration */
constexpr uint32_t REL_CURRENT_EQUATION =
    0x800;                                   /* active included equality, last recorded */
constexpr uint32_t REL_CONDITIONAL = 0x1000; /* the condition of a boundary */
constexpr uint32_t REL_NEW_EQUATION = 0x2000; /* newly an equation */

typedef struct slv_filter rel_filter_t;

/* Field access; no checks. */
inline struct Instance *rel_instance(const slv_rel_t *rel) {
  return rel == nullptr ? nullptr : rel->instance;
}
inline int32_t rel_mindex(const slv_rel_t *rel) { return rel->mindex; }
inline void rel_set_mindex(slv_rel_t *rel, int32_t index) { rel->mindex = index; }
inline int32_t rel_sindex(const slv_rel_t *rel) { return rel->sindex; }
inline void rel_set_sindex(slv_rel_t *rel, int32_t index) { rel->sindex = index; }
inline int32_t rel_model(const slv_rel_t *rel) { return rel->model; }
inline void rel_set_model(slv_rel_t *rel, int32_t model) { rel->model = model; }
inline uint32_t rel_flags(const slv_rel_t *rel) { return rel->flags; }
inline void rel_set_flags(slv_rel_t *rel, uint32_t flags) { rel->flags = flags; }
inline uint32_t rel_flagbit(const slv_rel_t *rel, uint32_t bits) {
  return rel->flags & bits;
}
inline int32_t rel_n_incidences(const slv_rel_t *rel) { return rel->n_incidences; }
inline slv_var_t **rel_incidences(const slv_rel_t *rel) {
  return rel == nullptr ? nullptr : rel->incidences;
}
inline rel_extnode_t *rel_external_node(const slv_rel_t *rel) { return rel->extnode; }
/* Stores the cache in the record's external node (which must exist). */
inline void rel_set_external_cache(slv_rel_t *rel, ext_relcache_t *cache) {
  rel->extnode->cache = cache;
}

/* Fills rec (or a new record the caller frees, NULL when memory runs out)
 * from the starting values {kind 1, indices -1, flags REL_INCLUDED}, the
 * instance and the kind of its relation's form. A black box with a call
 * record gets a new external node (owned by the record) with the call's
 * subject index; NULL and the record untouched when that allocation fails.
 * An unknown form prints "Unknown relation type in rel_create\n" and keeps
 * kind 1. */
slv_rel_t *rel_create(struct Instance *inst, slv_rel_t *rec);
inline void rel_set_flagbit(slv_rel_t *rel, uint32_t bits, int on) {
  if (on)
    rel->flags |= bits;
  else
    rel->flags &= ~bits;
}
/* 1 when it passes; a NULL rel or filter prints "rel_apply_filter miscalled
 * with NULL\n" and gives 0. */
int rel_apply_filter(const slv_rel_t *rel, const rel_filter_t *filter);

/* Whether a negative, zero or positive residual can satisfy the operator;
 * FALSE for objectives. */
int rel_allows_less(const slv_rel_t *rel);
int rel_allows_equal(const slv_rel_t *rel);
int rel_allows_greater(const slv_rel_t *rel);

double rel_residual(const slv_rel_t *rel);
void rel_set_residual(slv_rel_t *rel, double residual);
void rel_set_multiplier(slv_rel_t *rel, double multiplier);
double rel_nominal(const slv_rel_t *rel);
/* Stores |nominal|; 0 keeps the old nominal. */
void rel_set_nominal(slv_rel_t *rel, double nominal);
/* The child included; sets or clears REL_INCLUDED to match. Without the
 * child: the two-line notice, the instance's description, 0 and the flags
 * unchanged. */
int rel_included(slv_rel_t *rel);

/* Name relative to the system's root (the full name for a NULL system); a
 * new heap string the caller frees. */
char *rel_name_string(slv_system_t sys, const slv_rel_t *rel);
/* Writes the name (full name for a NULL system); nothing for a NULL rel or
 * file. */
void rel_print_name(slv_system_t sys, const slv_rel_t *rel, FILE *file);

/* A new cache (the caller owns it; free with ExtRel_free_cache) for the
 * black-box relation's external call; NULL with "Invalid relation type in
 * (CreateCacheFromInstance)\n" when the relation is no black box, NULL when
 * memory runs out. */
ext_relcache_t *CreateCacheFromInstance(struct Instance *relinst);
/* The last call of the cache's function's init routine (phase bits: last
 * call only); 0 ok, 1 when the routine refused or the cache is NULL. */
int ExtRel_last_call(ext_relcache_t *cache);
/* Frees the cache; nothing for NULL. */
void ExtRel_free_cache(ext_relcache_t *cache);

/* Interns "included" again; the system build calls it first, since symbols
 * of an earlier compiler life are gone. */
void rel_refresh_symbols(void);

#endif
