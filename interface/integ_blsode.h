/* The LSODE driver of the integrator: integrates the states of an
 * integration system over a stretch of the sample list, re-solving the
 * model with the selected client at every derivative evaluation and
 * linearising it for every Jacobian. The callbacks reach the run through
 * the module's state, so one run at a time. */
#ifndef TLM_INTERFACE_INTEG_BLSODE_H
#define TLM_INTERFACE_INTEG_BLSODE_H

#include "solver/slv_client.h"
#include "solver/slv_types.h"

struct Integ_system_t;

/* Integrates s (built from sys) from sample i0 to sample i1, writing the
 * values back into the model and the logs after every interval. Outcomes
 * are reported on the streams and in the logs; the samples reached
 * overwrite the sample list. */
void Tlm_BLsodeIntegrate(slv_system_t sys, unsigned long i0, unsigned long i1,
                         struct Integ_system_t *s);

/* LSODE's F and JAC over the published integrator state. */
void blsode_fex(int *neq, double *t, double *y, double *ydot) noexcept;
void blsode_jex(int *neq, double *t, double *y, int *ml, int *mu, double *pd,
                int *nrowpd) noexcept;

/* New arrays of n_y + 1 doubles with each state's relative (absolute)
 * tolerance, 1e-6 with a warning where the state has none; NULL when memory
 * runs out (reported). The caller frees them. */
double *blsode_get_rtol(struct Integ_system_t *s);
double *blsode_get_atol(struct Integ_system_t *s);

/* 1 when the client's status says converged; 0 otherwise, with the reason
 * on standard error. */
int Tlm_IntegCheckStatus(const slv_status_t *status);

/* Prints the meaning of a negative ISTATE on standard error. */
void blsode_write_istate(int istate);

/* The driver's outcome codes of the last evaluation. */
constexpr int BLSODE_STATUS_OK = 6;
constexpr int BLSODE_STATUS_FAILED = 7;
/* The system being integrated, set at the start of a run. */
extern slv_system_t blsode_sys;
/* Which callback ran last: 0 none, 1 F, 2 JAC. */
extern int blsode_last_call;
/* Outcome of the last F or JAC evaluation or of a refused start. */
extern int blsode_status;

#endif
