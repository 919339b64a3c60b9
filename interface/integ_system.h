/* The integration system: the independent variable, the states, their
 * derivatives and the observations of the current solver system, found by
 * their ode_type, ode_id and obs_id children; the process-wide integrator
 * state the LSODE callbacks read; and the commands integrate_able,
 * integrate_setup and integrate_cleanup. One integration at a time. */
#ifndef TLM_INTERFACE_INTEG_SYSTEM_H
#define TLM_INTERFACE_INTEG_SYSTEM_H

#include <tcl.h>

#include <cstdint>

#include "solver/slv_types.h"
#include "utilities/list.h"

struct Instance;

/* The engine code passed between the steps of a run. */
enum IntegratorType {
  INTEG_BLSODE = 0, /* the LSODE engine, the only one there is */
  INTEG_UNKNOWN = 1 /* any other engine name */
};

/* One entry of the build lists; allocated one by one, freed with the lists. */
struct Integ_var_t {
  int32_t index;  /* ode_id of a dynamic entry, obs_id of an observation */
  int32_t type;   /* ode_type (0 for an observation entry) */
  slv_var_t *var; /* the solver variable */
};

/* One integration system. The arrays y, ydot and obs are shared with the
 * published integrator state through their in-use counts: the system frees
 * one only while its count is 0. */
struct Integ_system_t {
  gl_list_t indepvars; /* build list: candidates with ode_type -1 */
  gl_list_t dynvars;   /* build list: entries with ode_type above 0 */
  gl_list_t obsvars;   /* build list: observation entries */
  gl_list_t states;    /* build list: state entries of the pairs, not owned */
  gl_list_t derivs;    /* build list: derivative variables of the pairs */
  slv_var_t *x;        /* the independent variable */
  slv_var_t **y;       /* n_y states, increasing ode_id */
  slv_var_t **ydot;    /* ydot[i] is the derivative of y[i] */
  slv_var_t **obs;     /* n_obs observations, increasing obs_id */
  int32_t *y_id;       /* ode_id of each state */
  int32_t *obs_id;     /* renumbered obs_id of each observation (1..n_obs) */
  int32_t n_y;         /* number of states (= number of derivatives) */
  int32_t n_obs;       /* number of observations */
  int32_t ycount;      /* in-use count of y */
  int32_t ydotcount;   /* in-use count of ydot */
  int32_t obscount;    /* in-use count of obs */
  int32_t moststeps;   /* most internal steps per sample interval (0: default) */
  double dt0;          /* initial step length (0: chosen by the integrator) */
  double dtmin;        /* minimum step length (0: none) */
  double dtmax;        /* maximum step length (0: unlimited) */
};

/* The integrator state published by the last integrate_setup: the system
 * being integrated (a copy of the current solver system, NULL after
 * cleanup), the counts and arrays of the last built system, the solver
 * indices of the states and derivatives (the Jacobian's input and output
 * columns) and the Jacobian matrix of g_integ_dydx_rows rows. */
extern slv_system_t g_intgsys_cur;
extern int32_t g_integ_n_y;
extern int32_t g_integ_n_obs;
extern slv_var_t *g_integ_x;
extern slv_var_t **g_integ_y;
extern slv_var_t **g_integ_ydot;
extern slv_var_t **g_integ_obs;
extern int32_t *g_integ_y_index;
extern int32_t *g_integ_ydot_index;
extern double **g_integ_dydx;
extern int32_t g_integ_dydx_rows;
/* The system under construction, handed over to Integ_setup_and_run. */
extern struct Integ_system_t *g_integ_building;
/* Entries with ode_type 1 and 2 seen during the current build. */
extern int32_t g_integ_nstates;
extern int32_t g_integ_nderivs;

/* Builds the integration system of sys: classifies the master variables,
 * parameters and unattached variables, checks there is one independent
 * variable and that the states and derivatives pair up, orders them and
 * renumbers the observations 1..n (written back into the model). The new
 * system (also left in g_integ_building), or NULL for a NULL system or a
 * failure (reported on g_error_stream, g_integ_building NULL, nothing
 * left allocated). The caller destroys it. */
struct Integ_system_t *Integ_system_build(slv_system_t sys);

/* Frees the build lists with their entries, the arrays whose in-use count
 * is 0, y_id, obs_id and the record. NULL is ignored. */
void Integ_system_destroy(struct Integ_system_t *sys);

/* Checks the current solver system for the engine (it exists, its instance
 * can be integrated, DIZor is selected), builds it and publishes its counts
 * and arrays: 1 ready, 0 refused (reported on the streams). */
int Integ_prepare_blsode(enum IntegratorType engine);

/* Fills g_integ_y_index and g_integ_ydot_index with the solver indices of
 * the states and derivatives and makes g_integ_dydx (n_y by n_y). 0 done, 1
 * out of memory (reported). */
int Integ_setup_dydx(struct Integ_system_t *sys);

/* One integration: prepares and builds, checks (or asks for) the sample
 * indices i0 and i1 against the sample list, runs the engine, destroys the
 * system. Releases what an earlier run published first. Always 0. */
int Integ_setup_and_run(enum IntegratorType engine, long i0, long i1, double dt0,
                        double dtmin, double dtmax, int moststeps);

/* Runs the engine from sample i0 to sample i1 on the system. */
void Tlm_IntegRun(enum IntegratorType engine, unsigned long i0, unsigned long i1,
                  struct Integ_system_t *sys);

/* 1 when the instance can be integrated by the engine (not NULL, engine
 * INTEG_BLSODE); 0 otherwise (INTEG_UNKNOWN prints its refusal on standard
 * error). */
int Tlm_IntegAble(struct Instance *inst, enum IntegratorType engine);

/* Releases the published integrator state: the arrays, the solver indices
 * and the Jacobian matrix (by the row count it was made with); every
 * pointer and count cleared. Safe to call at any time. Always 0. */
int Tlm_IntegCleanup(void);

/* Value of the independent variable / sets it. */
double Integ_get_d_x(void);
void Integ_set_d_x(double value);
/* Copies the g_integ_n_y state values into buf (a new array of n_y + 1
 * zeroed doubles, owned by the caller, when buf is NULL; NULL when that
 * allocation fails) and returns it / sets the states from values. */
double *Integ_get_d_y(double *buf);
void Integ_set_d_y(const double *values);
/* The same for the derivatives and the g_integ_n_obs observations. */
double *Integ_get_d_ydot(double *buf);
double *Integ_get_d_obs(double *buf);

/* Plain field reads. */
int32_t Integ_get_moststeps(const struct Integ_system_t *sys);
double Integ_get_dt0(const struct Integ_system_t *sys);
double Integ_get_dtmin(const struct Integ_system_t *sys);
double Integ_get_dtmax(const struct Integ_system_t *sys);

/* The commands. */
int Tlm_IntegAbleCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_IntegSetupCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_IntegCleanupCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);

#endif
