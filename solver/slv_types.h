/* The solver framework's record kinds, named once so that every framework
 * header can refer to the others: the solver system and its records of
 * variables, relations, logical relations, discrete variables, WHENs, cases
 * and boundaries. The framework is single-threaded. */
#ifndef TLM_SOLVER_SLV_TYPES_H
#define TLM_SOLVER_SLV_TYPES_H

#include <cstdint>

struct Instance;

typedef struct slv_system_structure *slv_system_t;
typedef struct var_variable slv_var_t;
typedef struct rel_relation slv_rel_t;
typedef struct logrel_relation slv_logrel_t;
typedef struct dis_discrete slv_dis_t;
typedef struct w_when slv_when_t;
typedef struct when_case slv_case_t;
typedef struct bnd_boundary slv_bnd_t;
typedef struct rel_extnode rel_extnode_t;
typedef struct ext_relcache ext_relcache_t;

/* A filter of any record kind: a record passes when
 * (flags AND mask) == (value AND mask). */
struct slv_filter {
  uint32_t mask;  /* the bits that are looked at */
  uint32_t value; /* what those bits must be */
};

/* 1 when the flag word passes the filter. */
inline int slv_filter_passes(uint32_t flags, const struct slv_filter *f) {
  return (flags & f->mask) == (f->value & f->mask);
}

#endif
