/* Logical relation and discrete variable records: the solver's view of one
 * logical relation instance, and of one boolean atom or of a boolean,
 * integer or symbol atom or constant that a WHEN refers to; and the symbol
 * list that gives symbol values their integer codes. Records live in the
 * buffers of their system. */
#ifndef TLM_SOLVER_SLV_LOGREL_H
#define TLM_SOLVER_SLV_LOGREL_H

#include <cstdint>
#include <cstdio>

#include "solver/slv_types.h"
#include "utilities/list.h"

struct logrel_relation {
  struct Instance *instance; /* the LREL_INST */
  slv_dis_t **incidences;    /* its boolean variables in its own order, in the
                                system's logical incidence space */
  int32_t n_incidences;      /* length of incidences */
  int32_t mindex;            /* position in the master list of its kind */
  int32_t sindex;            /* position in the solver list of its kind */
  int32_t model;             /* 0-based number of the model holding it */
  uint32_t flags;            /* the LOGREL_ bits below */
};

/* Logical relation flag bits. */
constexpr uint32_t LOGREL_INCLUDED = 0x1;     /* the child included is TRUE */
constexpr uint32_t LOGREL_SATISFIED = 0x2;    /* holds for the current values */
constexpr uint32_t LOGREL_EQUALITY = 0x4;     /* the operator is == */
constexpr uint32_t LOGREL_INWHEN = 0x8;       /* some WHEN refers to it */
constexpr uint32_t LOGREL_ACTIVE = 0x10;      /* active in the current configuration */
constexpr uint32_t LOGREL_CONDITIONAL = 0x20; /* the condition of a logical boundary */

struct dis_discrete {
  int32_t kind;              /* DIS_KIND_ below; DIS_KIND_UNSET until analysed */
  struct Instance *instance; /* the atom or constant */
  gl_list_t whens;           /* WHEN records whose variable lists hold it, in
                                build order; NULL until the first; owned */
  int32_t value;             /* 0/1, the integer, or the symbol's code */
  int32_t previous_value;    /* the value before the last change */
  int32_t sindex;            /* position in the solver list of its kind */
  int32_t mindex;            /* position in the master list of its kind */
  uint32_t flags;            /* the DIS_ bits below */
};

constexpr int32_t DIS_KIND_BOOLEAN = 0;
constexpr int32_t DIS_KIND_INTEGER = 1;
constexpr int32_t DIS_KIND_SYMBOL = 2;
constexpr int32_t DIS_KIND_UNSET = 3;

/* Discrete variable flag bits. */
constexpr uint32_t DIS_INCIDENT = 0x1;       /* occurs in a logical relation */
constexpr uint32_t DIS_INWHEN = 0x2;         /* some WHEN refers to it */
constexpr uint32_t DIS_BVAR = 0x4;           /* the type is boolean_var or refines it */
constexpr uint32_t DIS_CONST = 0x8;          /* a constant */
constexpr uint32_t DIS_FIXED = 0x10;         /* fixed */
constexpr uint32_t DIS_ACTIVE = 0x40;        /* in a logical relation active now */
constexpr uint32_t DIS_BOOLEAN = 0x80;       /* kind boolean */
constexpr uint32_t DIS_VAL_MODIFIED = 0x100; /* value changed at a boundary */
constexpr uint32_t DIS_CONSISTENCY_MARK = 0x200; /* consistency search mark */

typedef struct slv_filter logrel_filter_t;
typedef struct slv_filter dis_filter_t;

/* One entry of a system's symbol list. */
struct dis_symbol {
  char *text;   /* owned copy of the symbol's text */
  int32_t code; /* 1, 2, ... in order of first appearance */
};

/* Field access; no checks. */
inline struct Instance *logrel_instance(const slv_logrel_t *l) {
  return l == nullptr ? nullptr : l->instance;
}
inline int32_t logrel_mindex(const slv_logrel_t *l) { return l->mindex; }
inline void logrel_set_mindex(slv_logrel_t *l, int32_t index) { l->mindex = index; }
inline int32_t logrel_sindex(const slv_logrel_t *l) { return l->sindex; }
inline void logrel_set_sindex(slv_logrel_t *l, int32_t index) { l->sindex = index; }
inline int32_t logrel_model(const slv_logrel_t *l) { return l->model; }
inline void logrel_set_model(slv_logrel_t *l, int32_t model) { l->model = model; }
inline uint32_t logrel_flags(const slv_logrel_t *l) { return l->flags; }
inline void logrel_set_flags(slv_logrel_t *l, uint32_t flags) { l->flags = flags; }
inline uint32_t logrel_flagbit(const slv_logrel_t *l, uint32_t bits) {
  return l->flags & bits;
}
inline int32_t logrel_n_incidences(const slv_logrel_t *l) { return l->n_incidences; }
inline slv_dis_t **logrel_incidences(const slv_logrel_t *l) {
  return l == nullptr ? nullptr : l->incidences;
}

inline int32_t dis_kind(const slv_dis_t *d) { return d->kind; }
inline void dis_set_kind(slv_dis_t *d, int32_t kind) { d->kind = kind; }
inline struct Instance *dis_instance(const slv_dis_t *d) { return d->instance; }
inline int32_t dis_mindex(const slv_dis_t *d) { return d->mindex; }
inline void dis_set_mindex(slv_dis_t *d, int32_t index) { d->mindex = index; }
inline int32_t dis_sindex(const slv_dis_t *d) { return d->sindex; }
inline void dis_set_sindex(slv_dis_t *d, int32_t index) { d->sindex = index; }
inline uint32_t dis_flags(const slv_dis_t *d) { return d->flags; }
inline void dis_set_flags(slv_dis_t *d, uint32_t flags) { d->flags = flags; }
inline uint32_t dis_flagbit(const slv_dis_t *d, uint32_t bits) { return d->flags & bits; }
inline gl_list_t dis_whens(const slv_dis_t *d) { return d->whens; }
inline void dis_set_whens(slv_dis_t *d, gl_list_t whens) { d->whens = whens; }

/* Fills rec (or a new record the caller frees; NULL when memory runs out)
 * from the starting values {indices -1, flags LOGREL_INCLUDED} and sets the
 * instance. */
slv_logrel_t *logrel_create(struct Instance *inst, slv_logrel_t *rec);
inline void logrel_set_flagbit(slv_logrel_t *l, uint32_t bits, int on) {
  if (on)
    l->flags |= bits;
  else
    l->flags &= ~bits;
}
/* 1 when it passes; NULL logrel or filter: "logrel_apply_filter miscalled
 * with NULL\n", 0. */
int logrel_apply_filter(const slv_logrel_t *l, const logrel_filter_t *filter);
/* The child included; sets or clears LOGREL_INCLUDED to match. Without the
 * child: the two-line notice, the instance's description, 0. */
int logrel_included(slv_logrel_t *l);
/* The boolean residual stored in the instance's logical relation. */
int logrel_residual(const slv_logrel_t *l);
void logrel_set_residual(slv_logrel_t *l, int residual);
/* Name relative to the system's root (the full name for a NULL system); a
 * new heap string the caller frees. */
char *logrel_name_string(slv_system_t sys, const slv_logrel_t *l);
/* Writes the name (full name for a NULL system); nothing for a NULL logrel
 * or file. */
void logrel_print_name(slv_system_t sys, const slv_logrel_t *l, FILE *file);

/* Fills rec (or a new record the caller frees; NULL when memory runs out):
 * kind DIS_KIND_UNSET, no whens, values and indices -1, flags 0, and the
 * instance. */
slv_dis_t *dis_create(struct Instance *inst, slv_dis_t *rec);
/* Forgets the instance and destroys the whens list (the record's storage
 * belongs to its buffer); nothing for NULL. */
void dis_destroy(slv_dis_t *dis);

/* A bad dis (NULL or without instance) prints "<operation> called on bad
 * dis\n" on the error stream; the getters then give 0. */
int32_t dis_value(const slv_dis_t *dis);
/* The value moves to the previous value, then value is stored. */
void dis_set_value(slv_dis_t *dis, int32_t value);
int32_t dis_previous_value(const slv_dis_t *dis);
void dis_set_previous_value(slv_dis_t *dis, int32_t value);
/* Writes the value into a boolean or integer atom and reads it back into
 * the record (the old value becoming the previous one); constants and
 * symbols are left alone. */
void dis_set_inst_and_field_value(slv_dis_t *dis, int32_t value);
/* Reads the record's value from the instance (symbols through their codes
 * in symbols); constants are left alone. */
void dis_set_value_from_inst(slv_dis_t *dis, gl_list_t symbols);
/* A boolean_var: its child fixed, with DIS_FIXED set to match (0 after the
 * notice when the child is missing). Other boolean atoms: 1. Constants:
 * "dis_fixed called on a dis constant\n", 1. Others: "dis_fixed called on a
 * bad dis var\n", 0. */
int32_t dis_fixed(slv_dis_t *dis);
/* Sets or clears the bits; a bad dis prints "ERROR: dis_set_flagbit called
 * with bad dvar.\n". */
void dis_set_flagbit(slv_dis_t *dis, uint32_t bits, int on);
/* 1 when it passes; a bad dis or NULL filter prints "dis_apply_filter
 * miscalled with NULL\n" and gives 0. */
int dis_apply_filter(const slv_dis_t *dis, const dis_filter_t *filter);
char *dis_name_string(slv_system_t sys, const slv_dis_t *dis);
void dis_print_name(slv_system_t sys, const slv_dis_t *dis, FILE *file);

/* Looks up boolean_var and interns "fixed"; 1 after two lines when the type
 * is missing, else 0. Called at the start of every system build. */
int set_boolean_types(void);
/* 1 when boolean_var was found and the instance's type is it or refines it. */
int instance_is_boolean_var(struct Instance *i);

/* The code of the text in the list (a gl_list_t of struct dis_symbol),
 * appending {copy of the text, length + 1} when it is new; -1 when memory
 * runs out. */
int32_t dis_symbol_code(const char *text, gl_list_t symbols);
/* Frees every entry, its text and the list; nothing for NULL. */
void dis_destroy_symbol_list(gl_list_t symbols);
/* 1 when the instance is in the variable list of the WHEN's instance. */
int dis_var_in_when(struct Instance *i, const slv_when_t *when);
/* 1 when some solver WHEN of the system has the instance among its
 * variables, else 0. */
int dis_var_in_some_when(slv_system_t sys, struct Instance *i);

#endif
