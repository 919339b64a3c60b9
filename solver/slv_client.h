/* The solver client registry: the clients' records of operations, the
 * selection of a client for a system and the dispatch of every operation to
 * it, and the records through which clients and callers exchange parameters
 * and status. Owns the table of registered clients, filled once per process
 * and never shrunk. Single-threaded. */
#ifndef TLM_SOLVER_SLV_CLIENT_H
#define TLM_SOLVER_SLV_CLIENT_H

#include <cstdint>
#include <cstdio>

#include "solver/linsolqr.h"
#include "solver/mtx.h"
#include "solver/slv_types.h"

/* A client's private state for one system; only the client reads it. */
typedef void *SlvClientToken;

/* The older kind of linear system some clients once kept; no client of
 * this system has one, so the type stays opaque and the slot gives NULL. */
typedef struct slv_linsol_header *slv_linsol_sys_t;

/* Parameter kinds. */
enum slv_parameter_kind {
  int_parm = 0,  /* value and bounds are integers */
  bool_parm = 1, /* value and bounds are integers, 0 or 1 */
  real_parm = 2, /* value and bounds are doubles */
  char_parm = 3  /* a string chosen from a list of strings */
};

/* Value, lower or upper cell of a parameter; the member is given by the
 * parameter's kind. */
union parm_arg {
  char **argv;  /* char: the choice strings (lower) */
  char *argc;   /* char: the value */
  int32_t argi; /* int: value and bounds; char: the number of choices (upper) */
  int32_t argb; /* bool: value and bounds */
  double argr;  /* real: value and bounds */
};

/* One named parameter. The strings (and for a char parameter the value,
 * each choice and the choice array) are malloc'ed and owned by the
 * parameter until slv_destroy_parms. */
struct slv_parameter {
  int32_t type;          /* int_parm, bool_parm, real_parm or char_parm */
  int32_t number;        /* position in its set */
  int32_t display;       /* display page, 1 and up; -1 not shown */
  char *name;            /* the name scripts use */
  char *interface_label; /* the label of the parameter pages */
  char *description;     /* a longer description */
  union parm_arg info;   /* the value */
  union parm_arg lower;  /* lower bound; char: the choices */
  union parm_arg upper;  /* upper bound; char: the number of choices */
};

/* A parameter set. Copied whole (by value) between clients and callers; the
 * parameter array and its strings travel by pointer and belong to the
 * client that made them. */
typedef struct slv_parameters_structure {
  FILE *output_more_important; /* more important messages; NULL discards them */
  FILE *output_less_important; /* detailed messages; NULL discards them */
  double tolerance_drop;       /* the linear solver's drop tolerance */
  double tolerance_pivot;
  double tolerance_singular;
  double tolerance_feasible;
  double tolerance_stationary;
  double tolerance_termination;
  struct slv_parameter *parms; /* the named parameters, or NULL */
  int32_t num_parms;           /* entries of parms in use */
  int32_t dynamic_parms;       /* nonzero: parms was allocated for this set and is
                                  freed with it */
  int32_t *sub_ia;             /* integer sub-parameters, or NULL */
  double *sub_ra;              /* real sub-parameters, or NULL */
  char **sub_ca;               /* string sub-parameters, or NULL */
  int32_t sub_ilen;            /* entries of sub_ia */
  int32_t sub_rlen;            /* entries of sub_ra */
  int32_t sub_clen;            /* entries of sub_ca */
  int32_t whose;               /* index of the client the set belongs to */
  int32_t ignore_bounds;       /* boolean */
  int32_t partition;           /* boolean: solve block by block */
  double time_limit;           /* CPU seconds */
  double rho;                  /* penalty parameter */
  int32_t iteration_limit;
  int32_t factor_option;
  int32_t parm_capacity; /* entries parms holds; set by whoever allocates parms */
} slv_parameters_t;

/* The bits of a status record. */
enum SLV_STATUS_BIT : uint32_t {
  SLV_STATUS_OK = 0x1,
  SLV_STATUS_OVER_DEFINED = 0x2,
  SLV_STATUS_UNDER_DEFINED = 0x4,
  SLV_STATUS_STRUCT_SINGULAR = 0x8,
  SLV_STATUS_READY_TO_SOLVE = 0x10,
  SLV_STATUS_CONVERGED = 0x20,
  SLV_STATUS_DIVERGED = 0x40,
  SLV_STATUS_INCONSISTENT = 0x80,
  SLV_STATUS_CALC_OK = 0x100,
  SLV_STATUS_ITERATION_LIMIT_EXCEEDED = 0x200,
  SLV_STATUS_TIME_LIMIT_EXCEEDED = 0x400
};

/* What solving one block cost. */
struct slv_block_cost {
  int32_t size;           /* variables of the block */
  int32_t iterations;     /* iterations spent in it */
  int32_t funcs;          /* function evaluations */
  int32_t jacs;           /* Jacobian evaluations */
  int32_t reorder_method; /* -1 none yet, 1 model-based tearing, 2 SPK1 */
  double time;            /* CPU seconds */
  double resid;           /* residual on leaving the block */
  double functime;        /* CPU seconds in function evaluations */
  double jactime;         /* CPU seconds in Jacobian evaluations */
};

/* A client's status. */
typedef struct slv_status_structure {
  uint32_t bits;               /* SLV_STATUS_BIT values */
  int32_t iteration;           /* iterations so far */
  int32_t costsize;            /* entries of cost */
  double cpu_elapsed;          /* CPU seconds spent */
  struct slv_block_cost *cost; /* one per block plus one; the client's */
  int32_t number_of_blocks;
  int32_t current_block;
  int32_t current_reordered_block;   /* highest reordered block */
  int32_t block_current_size;        /* size of the current block */
  int32_t block_previous_total_size; /* variables and relations of earlier blocks */
  int32_t block_iteration;           /* iterations in the current block */
  int32_t block_funcs;               /* function evaluations in the current block */
  int32_t block_jacs;                /* Jacobian evaluations in the current block */
  double block_cpu_elapsed;
  double block_functime;
  double block_jactime;
  double block_residual;
} slv_status_t;

/* Clears what every presolve and resolve starts again: the iteration count,
 * the elapsed time, the inconsistent, diverged and converged bits and the
 * size of earlier blocks. */
void slv_status_reset_counters(slv_status_t *st);

/* Makes the cost records ready for a presolve: number of blocks + 1 of
 * them. After a structural set-up (fresh), or when there are none or not
 * that many, they are made again zeroed with the reordering used -1;
 * otherwise every field but the reordering used is zeroed. */
void slv_status_prepare_costs(slv_status_t *st, int fresh);

/* Writes the current block's figures (size, iterations, evaluations, times
 * and residual) into its cost record, when there is one; the reordering
 * used is left as it is. */
void slv_status_save_block_cost(slv_status_t *st);

/* The client's operations. Every slot but number and name may be NULL. */
/* Makes a token for the system. *status comes in holding the client's index
 * and goes out 0, or nonzero for a warning; NULL is failure. */
typedef SlvClientToken (*SlvClientCreate)(slv_system_t sys, int32_t *status);
/* Frees the token; 0 when it was freed. */
typedef int32_t (*SlvClientDestroyF)(slv_system_t sys, SlvClientToken token);
/* Nonzero when the client can solve the system. */
typedef int32_t (*SlvSolverEligibleF)(slv_system_t sys);
/* Fills the parameter set with the client's defaults (system and token
 * NULL when called through slv_get_default_parameters). */
typedef int32_t (*SlvGetDefParamsF)(slv_system_t sys, SlvClientToken token,
                                    slv_parameters_t *parameters);
/* Copies the token's parameters out, or the given ones in. */
typedef void (*SlvGetParamsF)(slv_system_t sys, SlvClientToken token,
                              slv_parameters_t *parameters);
typedef void (*SlvSetParamsF)(slv_system_t sys, SlvClientToken token,
                              slv_parameters_t *parameters);
/* Copies the token's status out. */
typedef void (*SlvGetStatusF)(slv_system_t sys, SlvClientToken token,
                              slv_status_t *status);
/* Solve, presolve, iterate, resolve. */
typedef void (*SlvClientFunc)(slv_system_t sys, SlvClientToken token);
typedef slv_linsol_sys_t (*SlvGetLinsolF)(slv_system_t sys, SlvClientToken token);
typedef linsolqr_system_t (*SlvGetLinSysF)(slv_system_t sys, SlvClientToken token);
typedef mtx_matrix_t (*SlvGetSysMtxF)(slv_system_t sys, SlvClientToken token);
typedef void (*SlvDumpInfoF)(slv_system_t sys, SlvClientToken token, int32_t level);

/* One registered client. The name is the client's (static) string. */
typedef struct slv_client_interface {
  int32_t number;               /* set by the registry to the client's index */
  const char *name;             /* shown to users */
  SlvClientCreate ccreate;      /* create */
  SlvClientDestroyF cdestroy;   /* destroy */
  SlvSolverEligibleF celigible; /* eligible */
  SlvGetDefParamsF getdefparam; /* get default parameters */
  SlvGetParamsF getparam;       /* get parameters */
  SlvSetParamsF setparam;       /* set parameters */
  SlvGetStatusF getstatus;      /* get status */
  SlvClientFunc solve;          /* solve to completion */
  SlvClientFunc presolve;       /* prepare to solve */
  SlvClientFunc iterate;        /* one iteration */
  SlvClientFunc resolve;        /* prepare again, structure kept */
  SlvGetLinsolF getlinsol;      /* get linsol system */
  SlvGetLinSysF getlinsys;      /* get linsolqr system */
  SlvGetSysMtxF get_sys_mtx;    /* get system matrix */
  SlvDumpInfoF dumpinternals;   /* dump internals */
} slv_client_t;

/* Fills the client record it is given; 0 on success. */
typedef int32_t SlvRegistration(slv_client_t *client);

/* The most clients the registry holds. */
constexpr int32_t SLV_MAX_CLIENTS = 100;

/* ---- registry ---- */

/* Calls reg with the next free (zeroed) record. On 0 the record's number
 * becomes its index and the client is registered; otherwise "Client %d
 * registration failure (%d)!\n" is printed and nothing is registered. With
 * the table full reg is not called: the message is printed with -1 and -1
 * returned. Returns reg's result. */
int32_t slv_add_client(SlvRegistration *reg);
/* Registers the built-in clients in their order; each failure prints
 * "Unable to register %s.\n" and the next is tried. Returns the number
 * registered. */
int32_t slv_register_builtin_clients(void);
/* The number of registered clients. */
int32_t slv_number_of_solvers(void);
/* The index of the registered client of that name, or -1. Callers find
 * clients this way: an index depends on which clients registered. */
int32_t slv_lookup_client(const char *name);
/* The client's name (static), or "ErrorSolver" after a message for an
 * unregistered index or a nameless client. */
const char *slv_solver_name(int32_t index);

/* ---- selection and tokens ---- */

/* Selects the client for the system, destroying the token of another
 * client and creating one of the new client. Reselecting the selected
 * client keeps its token. Returns the system's client index afterwards, or
 * -1 (a NULL system, an unregistered index, a failed create). */
int32_t slv_select_solver(slv_system_t sys, int32_t index);
/* Creates a token of the client for the system and makes it the system's,
 * without destroying or returning the token it replaces (whoever switches
 * keeps that one). Returns the system's client index afterwards, or -1. */
int32_t slv_switch_solver(slv_system_t sys, int32_t index);
/* The system's client index; -1 for a NULL system or none selected. */
int32_t slv_current_solver_index(slv_system_t sys);
/* The system's token (NULL when none, or after a message for a NULL
 * system), and its replacement; the system does not free a token that is
 * replaced this way. */
SlvClientToken slv_get_client_token(slv_system_t sys);
void slv_set_client_token(slv_system_t sys, SlvClientToken token);
/* Stores the client index and changes nothing else. */
void slv_set_solver_index(slv_system_t sys, int32_t index);
/* Destroys the system's token through its client; the token becomes NULL
 * when the client freed it. A NULL token is left alone. ("SlvClientToken
 * 0x%p not freed in slv_destroy_client" for a bad client or no destroy
 * slot, "TRELMO solver: SlvClientToken not freed" for a refusal.)
 * system_destroy destroys the token the same way before it frees anything
 * else, and frees nothing when the client refuses. */
void slv_destroy_client(slv_system_t sys);

/* ---- dispatch to the selected client ---- */

/* Nonzero when the selected client can solve the system; 0 after a warning
 * when there is no valid client or slot. */
int32_t slv_eligible_solver(slv_system_t sys);
/* Nonzero when the client at index (selected or not) can solve the
 * system: its eligible slot called with the system; 0 for an unregistered
 * index, a client without the slot or a NULL system. */
int32_t slv_eligible_solver_index(slv_system_t sys, int32_t index);
/* Fills *parameters from the client's token. */
void slv_get_parameters(slv_system_t sys, slv_parameters_t *parameters);
/* Hands *parameters to the client; a set owned by another client is
 * refused with a message. */
void slv_set_parameters(slv_system_t sys, slv_parameters_t *parameters);
/* Fills *status from the client's token. */
void slv_get_status(slv_system_t sys, slv_status_t *status);
void slv_presolve(slv_system_t sys);
void slv_resolve(slv_system_t sys);
void slv_iterate(slv_system_t sys);
void slv_solve(slv_system_t sys);
/* The client's linear systems and matrix (the client's; never freed by the
 * caller), or NULL. */
slv_linsol_sys_t slv_get_linsol_sys(slv_system_t sys);
linsolqr_system_t slv_get_linsolqr_sys(slv_system_t sys);
mtx_matrix_t slv_get_sys_mtx(slv_system_t sys);
void slv_dump_internals(slv_system_t sys, int32_t level);
/* Fills *parameters with the defaults of the client at index (its slot is
 * called with NULL system and token): 1, or 0 after a message when the
 * index is not registered or the client has no such slot. */
int32_t slv_get_default_parameters(int32_t index, slv_parameters_t *parameters);
/* Asks that variable var leave the basis, the columns from first_nonbasic
 * on being the non-basic ones. No client changes a basis, so the answer is
 * always 0 (the variable cannot be removed). */
int32_t slv_change_basis(slv_system_t sys, int32_t var, int32_t first_nonbasic);

/* ---- parameter sets ---- */

/* A value, lower or upper argument of slv_add_parameter: the member is the
 * one the tag names. */
struct slv_parm_value {
  enum slv_parm_value_tag { SLV_PV_INT, SLV_PV_REAL, SLV_PV_STRING, SLV_PV_STRINGS } tag;
  union {
    int32_t i;             /* SLV_PV_INT */
    double r;              /* SLV_PV_REAL */
    const char *s;         /* SLV_PV_STRING */
    const char *const *sv; /* SLV_PV_STRINGS */
  } u;
};
inline slv_parm_value slv_parm_int(int32_t i) {
  slv_parm_value v{slv_parm_value::SLV_PV_INT, {}};
  v.u.i = i;
  return v;
}
inline slv_parm_value slv_parm_real(double r) {
  slv_parm_value v{slv_parm_value::SLV_PV_REAL, {}};
  v.u.r = r;
  return v;
}
inline slv_parm_value slv_parm_string(const char *s) {
  slv_parm_value v{slv_parm_value::SLV_PV_STRING, {}};
  v.u.s = s;
  return v;
}
inline slv_parm_value slv_parm_strings(const char *const *sv) {
  slv_parm_value v{slv_parm_value::SLV_PV_STRINGS, {}};
  v.u.sv = sv;
  return v;
}

/* Starts a client's default parameters: a set without an array gets one of
 * capacity entries that it owns; the count becomes 0. Returns 0, or -1 when
 * the array cannot be allocated (the set is then unchanged). */
int32_t slv_begin_parameters(slv_parameters_t *set, int32_t capacity);
/* Appends one parameter at the set's count, in the array the set already
 * has: int and bool take integer value, lower and upper; real takes doubles
 * (integers are converted); char takes a string value, an array of choice
 * strings as lower and their number n as upper, and copies the value and
 * the first n choices. Name, label and description are copied. Returns the
 * new count, or -1 with nothing added: a NULL set, a kind outside 0..3, a
 * value of the wrong shape for the kind (message), or a full array
 * ("ERROR: slv_add_parameter: no room for parameter %s.\n"). */
int32_t slv_add_parameter(slv_parameters_t *set, int32_t kind, const char *name,
                          const char *label, const char *description,
                          slv_parm_value value, slv_parm_value lower,
                          slv_parm_value upper, int32_t display);
/* Frees every parameter's strings (a parameter of unknown kind is skipped
 * with a message), then the array when the set owns it. The count becomes
 * 0; an owned array is forgotten. Only the set's owner calls it. */
void slv_destroy_parms(slv_parameters_t *set);
/* Frees *value and stores a copy of the new string there. */
void slv_replace_char_value(char **value, const char *new_value);

#endif
