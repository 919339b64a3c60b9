/* The LSODE driver: one run integrates the published system from one
 * sample to another, calling LSODE once per sample interval; F re-solves
 * the model with the selected client, JAC takes the sensitivities of the
 * derivatives to the states at the solved point. */
#include "interface/integ_blsode.h"

#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/symtab.h"
#include "integrator/lsode.h"
#include "integrator/sensitivity.h"
#include "interface/integ_samples.h"
#include "interface/integ_system.h"
#include "solver/slv3.h"
#include "solver/slv_system.h"
#include "solver/slv_var.h"
#include "utilities/print.h"
#include "utilities/signals.h"

/* The driver state shared with the callbacks. */
slv_system_t blsode_sys = nullptr;
int blsode_last_call = 0;
int blsode_status = BLSODE_STATUS_OK;

namespace {

/* The arrays and scalars of one run. They live here, not in the driver's
 * frame, so that what a floating-point trap jumps back to still holds them. */
struct BlsodeRun {
  double *y;     /* the states, owned by LSODE between calls */
  double *rtol;  /* relative tolerances */
  double *atol;  /* absolute tolerances */
  double *rwork; /* LSODE's real work array, LRW + 1 */
  int *iwork;    /* LSODE's integer work array, LIW + 1 */
  double *obs;   /* observation values */
  double *ydot;  /* derivatives of the observation pass */
  FILE *ylog;    /* the state log, owned during the run */
  FILE *obslog;  /* the observation log, owned during the run */
  int neq, itol, itask, istate, iopt, lrw, liw, mf;
  double t;        /* the independent variable */
  double tout;     /* the next sample */
  double start;    /* the start of the current interval */
  unsigned long i; /* the current interval's start sample */
  bool failed;     /* an F or JAC evaluation of this interval failed */
};
BlsodeRun g_run;

void blsode_free_mem() {
  free(g_run.y);
  free(g_run.rtol);
  free(g_run.atol);
  free(g_run.rwork);
  free(g_run.iwork);
  free(g_run.obs);
  free(g_run.ydot);
  g_run.y = g_run.rtol = g_run.atol = g_run.rwork = g_run.obs = g_run.ydot = nullptr;
  g_run.iwork = nullptr;
}

void CloseLogs() {
  if (g_run.ylog != nullptr) fclose(g_run.ylog);
  if (g_run.obslog != nullptr) fclose(g_run.obslog);
  g_run.ylog = g_run.obslog = nullptr;
}

/* The end of a run that the driver stopped: the message, then the arrays
 * freed, the callbacks' state reset and the logs closed. */
void CommonExit(const char *message) {
  Tlm_FPrintf(stderr, "%s", message);
  blsode_free_mem();
  blsode_status = BLSODE_STATUS_OK;
  blsode_last_call = 0;
  CloseLogs();
}

/* A refused start: the three lines, nothing integrated. */
void RefuseStart(const char *reason) {
  Tlm_FPrintf(stderr, "\n");
  Tlm_FPrintf(stderr, "Integration will not be performed.\n");
  Tlm_FPrintf(stderr, "%s", reason);
  blsode_status = BLSODE_STATUS_FAILED;
}

/* The tolerance child of each state, 1e-6 with a warning where it is
 * missing or unassigned: the shared body of the two readers. */
double *GetTolerances(Integ_system_t *s, const char *child, const char *who,
                      const char *what) {
  auto *tol =
      static_cast<double *>(malloc((static_cast<size_t>(s->n_y) + 1) * sizeof(double)));
  if (tol == nullptr) {
    Tlm_FPrintf(stderr, "ERROR: (%s) Insufficient memory.\n", who);
    return nullptr;
  }
  Symbol name = AddSymbol(child);
  for (int32_t k = 0; k < s->n_y; ++k) {
    struct Instance *c = ChildByChar(var_instance(s->y[k]), name);
    if (c != nullptr && AtomAssigned(c) != 0) {
      tol[k] = RealAtomValue(c);
    } else {
      tol[k] = 1e-6;
      Tlm_FPrintf(stderr, "WARNING: (%s)  Assuming %s = %3g\n", who, what, 1e-6);
      Tlm_FPrintf(stderr, "for %s child undefined for state variable %ld.\n", child,
                  static_cast<long>(s->y_id[k]));
    }
  }
  tol[s->n_y] = 1e-6;
  return tol;
}

/* Allocates the run's arrays for n states; false (nothing left allocated)
 * when any allocation fails or the work arrays would not fit an int. */
bool AllocateRun(Integ_system_t *s) {
  const int64_t n = s->n_y;
  const int64_t lrw = 22 + 9 * n + n * n;
  const int64_t liw = 20 + n;
  if (lrw >= INT_MAX || liw >= INT_MAX) return false;
  g_run.lrw = static_cast<int>(lrw);
  g_run.liw = static_cast<int>(liw);
  g_run.rwork =
      static_cast<double *>(calloc(static_cast<size_t>(lrw) + 1, sizeof(double)));
  g_run.iwork = static_cast<int *>(calloc(static_cast<size_t>(liw) + 1, sizeof(int)));
  g_run.y = Integ_get_d_y(nullptr);
  g_run.rtol = blsode_get_rtol(s);
  g_run.atol = blsode_get_atol(s);
  g_run.obs = Integ_get_d_obs(nullptr);
  g_run.ydot = static_cast<double *>(calloc(static_cast<size_t>(n) + 1, sizeof(double)));
  if (g_run.rwork == nullptr || g_run.iwork == nullptr || g_run.y == nullptr ||
      g_run.rtol == nullptr || g_run.atol == nullptr || g_run.obs == nullptr ||
      g_run.ydot == nullptr) {
    blsode_free_mem();
    return false;
  }
  return true;
}

/* Restores the caller's trap buffer when the driver returns. */
struct SavedTrap {
  sigjmp_buf env;
};
SavedTrap g_saved_trap;

void RestoreTrap() { memcpy(g_fpe_env, g_saved_trap.env, sizeof(sigjmp_buf)); }

}  // namespace

double *blsode_get_rtol(struct Integ_system_t *s) {
  return GetTolerances(s, "ode_rtol", "blsode_get_rtol", "rtol");
}

double *blsode_get_atol(struct Integ_system_t *s) {
  return GetTolerances(s, "ode_atol", "blsode_get_atol", "atol");
}

int Tlm_IntegCheckStatus(const slv_status_t *status) {
  const uint32_t bits = status->bits;
  if ((bits & SLV_STATUS_CONVERGED) != 0) return 1;
  if ((bits & SLV_STATUS_DIVERGED) != 0) {
    Tlm_FPrintf(stderr, "The derivative system did not converge.\n");
    Tlm_FPrintf(stderr, "Integration will be terminated ");
    Tlm_FPrintf(stderr, "at the end of the current step.\n");
  } else if ((bits & SLV_STATUS_INCONSISTENT) != 0) {
    Tlm_FPrintf(stderr, "A numerical inconsistency was discovered ");
    Tlm_FPrintf(stderr, "while calculating derivatives.");
    Tlm_FPrintf(stderr, "Integration will be terminated at the end of ");
    Tlm_FPrintf(stderr, "the current step.\n");
  } else if ((bits & (SLV_STATUS_TIME_LIMIT_EXCEEDED |
                      SLV_STATUS_ITERATION_LIMIT_EXCEEDED)) != 0) {
    Tlm_FPrintf(stderr, (bits & SLV_STATUS_TIME_LIMIT_EXCEEDED) != 0
                            ? "The time limit was "
                            : "The iteration limit was ");
    Tlm_FPrintf(stderr, "exceeded while calculating derivatives.\n");
    Tlm_FPrintf(stderr, "Integration will be terminated at ");
    Tlm_FPrintf(stderr, "the end of the current step.\n");
  }
  return 0;
}

void blsode_write_istate(int istate) {
  Tlm_FPrintf(stderr, "lsode integrator:");
  switch (istate) {
    case -1:
      Tlm_FPrintf(stderr, "Excess steps taken on this call (perhaps wrong MF).\n");
      break;
    case -2:
      Tlm_FPrintf(stderr, "Excess accuracy requested (tolerances too small).\n");
      break;
    case -3:
      Tlm_FPrintf(stderr, "Illegal input detected.\n");
      break;
    case -4:
      Tlm_FPrintf(stderr, "Repeated error test failures.\n");
      break;
    case -5:
      Tlm_FPrintf(stderr, "Repeated convergence failures.\n");
      break;
    case -6:
      Tlm_FPrintf(stderr, "Error weight became zero during problem.\n");
      break;
    case -7:
      Tlm_FPrintf(stderr, "User patience became zero during problem.\n");
      break;
    default:
      Tlm_FPrintf(stderr, "Unknown error code %d\n", istate);
      break;
  }
}

void blsode_fex(int *neq, double *t, double *y, double *ydot) noexcept {
  /* the point into the model, then the model solved there */
  Integ_set_d_x(*t);
  Integ_set_d_y(y);
  if (blsode_last_call == 1)
    slv_resolve(blsode_sys);
  else
    slv_presolve(blsode_sys);
  /* every block takes a step, so no derivative keeps a stale value */
  slv3_force_iteration(blsode_sys, 1);
  slv_solve(blsode_sys);
  slv_status_t status;
  slv_get_status(blsode_sys, &status);
  if (Tlm_IntegCheckStatus(&status) != 0) {
    blsode_status = BLSODE_STATUS_OK;
  } else {
    Tlm_FPrintf(stderr, "Unable to compute the vector of derivatives with the\n");
    Tlm_FPrintf(stderr, "following values for the state variables:\n");
    for (int k = 0; k < *neq; ++k) Tlm_FPrintf(stderr, "y[%4d] = %f\n", k, y[k]);
    Tlm_FPrintf(stderr, "\n");
    blsode_status = BLSODE_STATUS_FAILED;
    g_run.failed = true;
  }
  Integ_get_d_ydot(ydot);
  blsode_last_call = 1;
}

void blsode_jex(int *neq, double *, double *, int *, int *, double *pd,
                int *nrowpd) noexcept {
  /* a presolve since the last call may have renumbered the variables */
  for (int32_t k = 0; k < g_integ_n_y; ++k) {
    g_integ_y_index[k] = var_sindex(g_integ_y[k]);
    g_integ_ydot_index[k] = var_sindex(g_integ_ydot[k]);
  }
  if (SensitivityDyDx(blsode_sys, g_integ_dydx, g_integ_y_index, *neq, g_integ_ydot_index,
                      *nrowpd) != 0) {
    Tlm_FPrintf(stderr, "Error in computing the derivatives for the system\n");
    Tlm_FPrintf(stderr, "Failing...\n");
    blsode_status = BLSODE_STATUS_FAILED;
    g_run.failed = true;
    blsode_last_call = 2;
    return;
  }
  blsode_status = BLSODE_STATUS_OK;
  blsode_last_call = 2;
  for (int i = 0; i < *neq; ++i)
    for (int j = 0; j < *nrowpd; ++j)
      pd[j + static_cast<size_t>(i) * static_cast<size_t>(*nrowpd)] = g_integ_dydx[j][i];
}

void Tlm_BLsodeIntegrate(slv_system_t sys, unsigned long i0, unsigned long i1,
                         struct Integ_system_t *s) {
  memcpy(g_saved_trap.env, g_fpe_env, sizeof(sigjmp_buf));
  /* the start checks */
  blsode_sys = sys;
  slv_status_t status;
  slv_get_status(sys, &status);
  if ((status.bits & SLV_STATUS_STRUCT_SINGULAR) != 0) {
    RefuseStart("The system is structurally singular.\n");
    RestoreTrap();
    return;
  }
  if (Tlm_IntegGetNSamples() < 2) {
    RefuseStart("The system has no end sample time defined.\n");
    RestoreTrap();
    return;
  }
  /* the run's arrays, the logs and LSODE's arguments */
  g_run = BlsodeRun{};
  g_run.t = Integ_get_d_x();
  if (!AllocateRun(s)) {
    Tlm_FPrintf(stderr, "Insufficient memory for blsode.\n");
    blsode_status = BLSODE_STATUS_FAILED;
    RestoreTrap();
    return;
  }
  g_run.ylog = Tlm_IntegOpenYFile();
  g_run.obslog = Tlm_IntegOpenObsFile();
  Tlm_IntegReleaseYFile();
  Tlm_IntegReleaseObsFile();
  g_run.neq = s->n_y;
  g_run.itol = 4;
  g_run.itask = 1;
  g_run.istate = 1;
  g_run.iopt = 1;
  g_run.rwork[4] = s->dt0;
  g_run.rwork[5] = s->dtmax;
  g_run.rwork[6] = s->dtmin;
  g_run.iwork[5] = s->moststeps;
  g_run.mf = 21;
  /* the start point and the first lines of the logs */
  Tlm_IntegSetXSamplei(static_cast<long>(i0), g_run.t);
  Tlm_IntegPrintYHeader(g_run.ylog, s);
  Tlm_IntegPrintYLine(g_run.ylog, s);
  Tlm_IntegPrintObsHeader(g_run.obslog, s);
  Tlm_IntegPrintObsLine(g_run.obslog, s);
  /* one LSODE call per sample interval */
  for (g_run.i = i0; g_run.i < i1; g_run.i++) {
    g_run.tout = Tlm_IntegGetXSamplei(static_cast<long>(g_run.i + 1));
    g_run.start = g_run.t;
    g_run.failed = false;
    if (TLM_TRAP_POINT(g_fpe_env) != 0) {
      CommonExit("Integration terminated due to float error in LSODE call.\n");
      RestoreTrap();
      return;
    }
    LSODE(blsode_fex, &g_run.neq, g_run.y, &g_run.t, &g_run.tout, &g_run.itol, g_run.rtol,
          g_run.atol, &g_run.itask, &g_run.istate, &g_run.iopt, g_run.rwork, &g_run.lrw,
          g_run.iwork, &g_run.liw, blsode_jex, &g_run.mf);
    if (slv_halt_requested() != 0 && g_run.istate >= 0) g_run.istate = -7;
    if (g_run.istate < 0) {
      Tlm_FPrintf(stderr, "!! Tlm_BLsodeIntegrate: ");
      Tlm_FPrintf(stderr, "index = %lu ", g_run.i);
      Tlm_FPrintf(stderr, "istate = %d ", g_run.istate);
      Tlm_FPrintf(stderr, "farthest point reached: x = %g\n", g_run.t);
      blsode_write_istate(g_run.istate);
      blsode_free_mem();
      CloseLogs();
      RestoreTrap();
      return;
    }
    /* a failed evaluation ends the run even when a later one of the same
       interval succeeded: LSODE went on with values that were not solved */
    if (blsode_status == BLSODE_STATUS_FAILED || g_run.failed) {
      CommonExit("Integration terminated due to an error in derivative computations.\n");
      RestoreTrap();
      return;
    }
    /* the sample reached, into the model and the state log */
    Tlm_IntegSetXSamplei(static_cast<long>(g_run.i + 1), g_run.t);
    Integ_set_d_x(g_run.t);
    Integ_set_d_y(g_run.y);
    Tlm_IntegPrintYLine(g_run.ylog, s);
    /* the whole model solved at the sample point for the observations */
    if (s->n_obs > 0) {
      if (TLM_TRAP_POINT(g_fpe_env) != 0) {
        CommonExit("Integration terminated due to float error in LSODE FEX call.\n");
        RestoreTrap();
        return;
      }
      blsode_fex(&g_run.neq, &g_run.t, g_run.y, g_run.ydot);
      Integ_get_d_obs(g_run.obs);
      Tlm_IntegPrintObsLine(g_run.obslog, s);
    }
    Tlm_Printf("Integration completed from ");
    Tlm_Printf("%3g to %3g\n", g_run.start, g_run.t);
  }
  /* the statistics and the end of the run */
  Tlm_Printf("\n");
  Tlm_Printf("Number of steps taken: %1d\n", g_run.iwork[10]);
  Tlm_Printf("Number of function evaluations: %1d\n", g_run.iwork[11]);
  Tlm_Printf("Number of Jacobian evaluations: %1d\n", g_run.iwork[12]);
  Tlm_Printf("\n");
  blsode_free_mem();
  blsode_status = BLSODE_STATUS_OK;
  blsode_last_call = 0;
  CloseLogs();
  Tlm_Printf("blsode done.\n");
  RestoreTrap();
}
