/* LSODE for stiff problems: the driver (input checks, error weights, the
 * first step size, output by interpolation), the step routine STODE
 * (prediction, chord corrector, local error test, step and order
 * selection), PREPJ and SOLSY (the iteration matrix I - h*l0*J, full or
 * banded), the BDF coefficients, error weights and the weighted norm. Owns
 * the process-wide record of the problem being integrated. */
#include "integrator/lsode.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "integrator/linpack.h"

namespace {

using Index = std::ptrdiff_t;

constexpr int kMaxOrder = 5;        /* largest BDF order */
constexpr int kDefaultMxstep = 500; /* steps in one call when IWORK(6) is 0 */
constexpr int kDefaultMxhnil = 10;  /* "t + h = t" warnings when IWORK(7) is 0 */
constexpr int kYh = 21;             /* RWORK index where the history array starts */

/* The state of the problem being integrated, kept from call to call. The
 * coefficient tables are indexed by order - 1: elco[q-1][i-1] is l(i) of
 * order q, tesco[q-1][k-1] the error constants of order q (k = 1 for order
 * q-1, 2 for q, 3 for q+1). */
struct Common {
  /* step routine */
  double conit;                     /* convergence constant 0.5/(nq+2) */
  double crate;                     /* estimated corrector convergence rate */
  double el[13];                    /* l(1..nq+1) of the current order */
  double elco[12][13];              /* l of each order */
  double hold;                      /* step size at the end of the last call of STODE */
  double rmax;                      /* largest step ratio of the next change */
  double tesco[12][3];              /* error test constants of each order */
  double ccmax;                     /* relative change of h*l0 that forces a new matrix */
  double el0;                       /* l(1) the iteration matrix was formed with */
  double h;                         /* step size */
  double hmin;                      /* smallest step size */
  double hmxi;                      /* 1/largest step size, 0 for none */
  double hu;                        /* last step size taken */
  double rc;                        /* ratio of h*l0 to that of the iteration matrix */
  double tn;                        /* current internal t */
  double uround;                    /* unit of relative machine precision */
  int illin;                        /* illegal-input returns in a row */
  int ntrep;                        /* first calls in a row with tout = t */
  int init;                         /* 1 once a problem has been started */
  int lyh, lwm, lewt, lsavf, lacor; /* RWORK indices of YH, WM, EWT, SAVF, ACOR */
  int mxstep;                       /* most steps in one call */
  int mxhnil;                       /* most "t + h = t" warnings */
  int nhnil;                        /* "t + h = t" warnings so far */
  int nslast;                       /* steps at the start of this call */
  int nyh;                          /* leading dimension of YH: NEQ of the first call */
  int ialth;                        /* steps still to take before h may change */
  int ipup;                         /* nonzero: form a new iteration matrix */
  int lmax;                         /* maxord + 1 */
  int nqnyh;                        /* nq * nyh */
  int nslp;                         /* step count when the matrix was last formed */
  int icf;           /* 1 after a convergence failure with a stale matrix */
  int ierpj;         /* 1 when the iteration matrix is singular */
  int iersl;         /* nonzero when the solve failed (never here) */
  int jcur;          /* 1 while the Jacobian is current */
  int jstart;        /* 0 first step, 1 continuing, -1 changed inputs */
  int kflag;         /* step outcome: 0, or -1 error test, -2 corrector */
  int l;             /* nq + 1 */
  int miter;         /* 1 full Jacobian, 4 banded */
  int ml, mu;        /* band widths of the banded Jacobian */
  int maxord;        /* largest order */
  int maxcor;        /* most corrector iterations */
  int msbp;          /* most steps between matrix evaluations */
  int mxncf;         /* most convergence failures in one step */
  int n;             /* number of equations */
  int nq;            /* current order */
  int nst, nfe, nje; /* steps, f calls, Jacobian evaluations */
  int nqu;           /* order of the last step */
};

Common g_ls;

/* Copies that keep a failed step from losing the history. Undoing a
 * prediction by subtraction, as the published integrator does, gives the
 * history back only to within rounding, and not at all after a NaN or a
 * step so large that the values drown in it. Both are sized when a problem
 * starts or its inputs change. */
std::vector<double> g_saved_history; /* the columns a prediction changes, before it */
std::vector<double> g_accepted_y;    /* YH(*,1) of the last accepted step */

/* --- messages --- */

void say(const char *text, int nerr, int level, int ni = 0, int i1 = 0, int i2 = 0,
         int nr = 0, double r1 = 0.0, double r2 = 0.0) {
  int nmes = static_cast<int>(std::strlen(text));
  xtlmwv(text, &nmes, &nerr, &level, &ni, &i1, &i2, &nr, &r1, &r2);
}

/* The exit of every illegal input: ISTATE -3. The sixth such call in a row
 * (and every one after it until a successful return) also says that the
 * caller seems to be looping. */
void illegal_input(int *istate) {
  *istate = -3;
  if (g_ls.illin == 5) {
    say("lsode--  repeated occurrences of illegal input    ", 302, 1);
    say("lsode--  run aborted.. apparent infinite loop     ", 303, 2);
    return;
  }
  g_ls.illin++;
}

/* --- vectors --- */

/* Weighted root-mean-square norm of v with the weights w. */
double VNORM(int n, const double *v, const double *w) {
  double sum = 0.0;
  for (int i = 0; i < n; i++) sum += (v[i] * w[i]) * (v[i] * w[i]);
  return std::sqrt(sum / n);
}

/* Error weights rtol*|y| + atol, rtol and atol scalar or one per
 * component as itol says. */
void EWSET(int n, int itol, const double *rtol, const double *atol, const double *ycur,
           double *ewt) {
  for (int i = 0; i < n; i++) {
    const double rtoli = itol >= 3 ? rtol[i] : rtol[0];
    const double atoli = (itol == 2 || itol == 4) ? atol[i] : atol[0];
    ewt[i] = rtoli * std::fabs(ycur[i]) + atoli;
  }
}

/* Coefficients of the BDF formulas of orders 1 to 5: l(i) are those of
 * (x+1)(x+2)...(x+q) scaled so that l(2) = 1; the error constants are
 * 1/(q-1)!, (q+1)/l(1) and (q+2)/l(1). */
void CFODE(double elco[12][13], double tesco[12][3]) {
  double pc[13];
  pc[0] = 1.0;
  double rq1fac = 1.0;
  for (int nq = 1; nq <= kMaxOrder; nq++) {
    const double fnq = nq;
    pc[nq] = 0.0;
    for (int i = nq + 1; i >= 2; i--) pc[i - 1] = pc[i - 2] + fnq * pc[i - 1];
    pc[0] = fnq * pc[0];
    for (int i = 0; i <= nq; i++) elco[nq - 1][i] = pc[i] / pc[1];
    elco[nq - 1][1] = 1.0;
    tesco[nq - 1][0] = rq1fac;
    tesco[nq - 1][1] = (nq + 1) / elco[nq - 1][0];
    tesco[nq - 1][2] = (nq + 2) / elco[nq - 1][0];
    rq1fac = rq1fac / fnq;
  }
}

/* --- the iteration matrix --- */

/* Evaluates the Jacobian at the predicted y and factors P = I - h*l0*J in
 * WM(3...). ierpj is 1 when P is singular. */
void PREPJ(int *neq, double *y, double *wm, int *iwm, LsodeJac jac) {
  Common &c = g_ls;
  c.nje++;
  c.ierpj = 0;
  c.jcur = 1;
  const double con = -c.h * c.el0;
  double tn = c.tn;
  int n = c.n;
  int info = 0;
  double *p = wm + 2;
  if (c.miter == 1) {
    const Index lenp = static_cast<Index>(n) * n;
    std::fill(p, p + lenp, 0.0);
    int ml = 0;
    int mu = 0;
    int nrowpd = n;
    jac(neq, &tn, y, &ml, &mu, p, &nrowpd);
    for (Index i = 0; i < lenp; i++) p[i] *= con;
    for (Index j = 0; j < n; j++) p[j * (n + 1)] += 1.0;
    DGEFA(p, &n, &n, iwm + 20, &info);
  } else {
    int ml = c.ml;
    int mu = c.mu;
    int meband = 2 * ml + mu + 1;
    const Index lenp = static_cast<Index>(meband) * n;
    std::fill(p, p + lenp, 0.0);
    int jml = ml;
    int jmu = mu;
    int nrowpd = meband;
    jac(neq, &tn, y, &jml, &jmu, p + ml, &nrowpd);
    for (Index i = 0; i < lenp; i++) p[i] *= con;
    /* the diagonal is row ml+mu+1 of the band array */
    for (Index j = 0; j < n; j++) p[ml + mu + j * meband] += 1.0;
    DGBFA(p, &meband, &n, &ml, &mu, iwm + 20, &info);
  }
  if (info != 0) c.ierpj = 1;
}

/* Solves P*x = b with the factors of PREPJ; x holds b on entry. */
void SOLSY(double *wm, int *iwm, double *x) {
  Common &c = g_ls;
  c.iersl = 0;
  int n = c.n;
  int job = 0;
  if (c.miter == 1) {
    DGESL(wm + 2, &n, &n, iwm + 20, x, &job);
  } else {
    int ml = c.ml;
    int mu = c.mu;
    int meband = 2 * ml + mu + 1;
    DGBSL(wm + 2, &meband, &n, &ml, &mu, iwm + 20, x, &job);
  }
}

/* --- one step --- */

/* l(i) of order nq, and what follows from them. */
void set_order_coefficients() {
  Common &c = g_ls;
  for (int i = 0; i < c.l; i++) c.el[i] = c.elco[c.nq - 1][i];
  c.nqnyh = c.nq * c.nyh;
  c.rc = c.rc * c.el[0] / c.el0;
  c.el0 = c.el[0];
  c.conit = 0.5 / (c.nq + 2);
}

/* The prediction: YH times the Pascal triangle matrix, after saving the
 * columns it changes. */
void predict(double *yh) {
  Common &c = g_ls;
  const Index nqnyh = c.nqnyh;
  const Index nyh = c.nyh;
  assert(static_cast<size_t>(nqnyh) <= g_saved_history.size());
  std::copy(yh, yh + nqnyh, g_saved_history.begin());
  Index i1 = nqnyh;
  for (int jb = 1; jb <= c.nq; jb++) {
    i1 -= nyh;
    for (Index i = i1; i < nqnyh; i++) yh[i] += yh[i + nyh];
  }
}

/* Undoes the prediction: YH back to the values of the last step. By
 * subtraction, as published, while that is off by less than a thousandth
 * of an error weight everywhere; else (a NaN, a huge step) from the copy
 * saved before the prediction. ewt holds the inverse weights. */
void retract(double *yh, const double *ewt) {
  Common &c = g_ls;
  const Index nqnyh = c.nqnyh;
  const Index nyh = c.nyh;
  Index i1 = nqnyh;
  for (int jb = 1; jb <= c.nq; jb++) {
    i1 -= nyh;
    for (Index i = i1; i < nqnyh; i++) yh[i] -= yh[i + nyh];
  }
  for (Index i = 0; i < nqnyh; i++) {
    const Index k = i % nyh;
    if (k >= c.n) continue; /* rows beyond NEQ take no part */
    if (!(std::fabs(yh[i] - g_saved_history[i]) * ewt[k] <= 1e-3)) {
      std::copy(g_saved_history.begin(), g_saved_history.begin() + nqnyh, yh);
      return;
    }
  }
}

/* How STODE continues after a step attempt or a change of inputs. */
enum class Next {
  kPredict,     /* take the step with h as it is */
  kRescaleHmin, /* change h by rh, kept at or above hmin, then go on */
  kRescale      /* change h by rh (already checked against hmin) */
};

/* Takes one step of size h (or smaller) from tn. kflag is 0 on success, -1
 * after repeated error test failures or one with |h| = hmin, -2 after
 * repeated corrector failures or one with |h| = hmin. On success the
 * history array is updated, h and nq may have changed for the next step,
 * and acor holds the local error estimate. y is work space. */
void STODE(int *neq, double *y, double *yh, double *ewt, double *savf, double *acor,
           double *wm, int *iwm, LsodeF f, LsodeJac jac) {
  Common &c = g_ls;
  const int n = c.n;
  const Index nyh = c.nyh;
  auto col = [&](int j) { return yh + (j - 1) * nyh; }; /* column j of YH, from 1 */
  /* a failed step: h is kept for the caller, who may change it, and the
   * history starts from the last accepted values, exactly */
  auto give_up = [&](int kflag) {
    std::copy(g_accepted_y.begin(), g_accepted_y.begin() + n, yh);
    c.kflag = kflag;
    c.hold = c.h;
    c.jstart = 1;
  };
  c.kflag = 0;
  const double told = c.tn;
  int ncf = 0;
  c.ierpj = 0;
  c.iersl = 0;
  c.jcur = 0;
  c.icf = 0;
  double delp = 0.0;
  double rh = 0.0;
  int iredo = 0;
  Next next = Next::kPredict;

  /* 1. a new problem starts at order 1 with room for a large step growth;
   * changed inputs may lower the order or rescale the history */
  if (c.jstart == 0) {
    c.lmax = c.maxord + 1;
    c.nq = 1;
    c.l = 2;
    c.ialth = 2;
    c.rmax = 10000.0;
    c.rc = 0.0;
    c.el0 = 1.0;
    c.crate = 0.7;
    c.hold = c.h;
    c.nslp = 0;
    c.ipup = c.miter;
    CFODE(c.elco, c.tesco);
    set_order_coefficients();
  } else if (c.jstart == -1) {
    c.ipup = c.miter;
    c.lmax = c.maxord + 1;
    if (c.ialth == 1) c.ialth = 2;
    if (c.nq <= c.maxord) {
      if (c.h != c.hold) {
        rh = c.h / c.hold;
        c.h = c.hold;
        iredo = 3;
        next = Next::kRescale;
      }
    } else {
      /* the order drops to the new largest one; savf holds the column
       * of the old order that LSODE saved */
      c.nq = c.maxord;
      c.l = c.lmax;
      set_order_coefficients();
      const double ddn = VNORM(n, savf, ewt) / c.tesco[c.l - 1][0];
      const double exdn = 1.0 / c.l;
      const double rhdn = 1.0 / (1.3 * std::pow(ddn, exdn) + 0.0000013);
      rh = std::min(rhdn, 1.0);
      iredo = 3;
      if (c.h == c.hold) {
        next = Next::kRescaleHmin;
      } else {
        rh = std::min(rh, std::fabs(c.h / c.hold));
        c.h = c.hold;
        next = Next::kRescale;
      }
    }
  }

  for (;;) {
    /* 2. a change of h: rescale the history by powers of rh */
    if (next != Next::kPredict) {
      if (next == Next::kRescaleHmin) rh = std::max(rh, c.hmin / std::fabs(c.h));
      rh = std::min(rh, c.rmax);
      rh = rh / std::max(1.0, std::fabs(c.h) * c.hmxi * rh);
      double r = 1.0;
      for (int j = 2; j <= c.l; j++) {
        r *= rh;
        double *yj = col(j);
        for (int i = 0; i < n; i++) yj[i] *= r;
      }
      c.h *= rh;
      c.rc *= rh;
      c.ialth = c.l;
      if (iredo == 0) {
        c.rmax = 10.0;
        break;
      }
    }

    /* 3. prediction: multiply YH by the Pascal triangle matrix; a new
     * iteration matrix is due when h*l0 has changed much or after msbp
     * steps */
    if (std::fabs(c.rc - 1.0) > c.ccmax) c.ipup = c.miter;
    if (c.nst >= c.nslp + c.msbp) c.ipup = c.miter;
    c.tn += c.h;
    predict(yh);

    /* 4. the chord iteration: at most maxcor corrections, summed in acor;
     * a stale matrix is formed again once before the step counts as a
     * convergence failure */
    [[maybe_unused]] bool converged = false;
    bool failed = false;
    double del = 0.0;
    int m = 0;
    for (;;) {
      m = 0;
      std::copy(yh, yh + n, y);
      double tn = c.tn;
      f(neq, &tn, y, savf);
      c.nfe++;
      if (c.ipup > 0) {
        PREPJ(neq, y, wm, iwm, jac);
        c.ipup = 0;
        c.rc = 1.0;
        c.nslp = c.nst;
        c.crate = 0.7;
        if (c.ierpj != 0) {
          failed = true;
          break;
        }
      }
      std::fill(acor, acor + n, 0.0);
      const double *yh2 = col(2);
      bool retry = false;
      for (;;) {
        for (int i = 0; i < n; i++) y[i] = c.h * savf[i] - (yh2[i] + acor[i]);
        SOLSY(wm, iwm, y);
        if (c.iersl < 0) {
          failed = true;
          break;
        }
        if (c.iersl > 0) {
          retry = true;
          break;
        }
        del = VNORM(n, y, ewt);
        for (int i = 0; i < n; i++) {
          acor[i] += y[i];
          y[i] = yh[i] + c.el[0] * acor[i];
        }
        /* the convergence test; a NaN never passes it */
        if (m != 0) c.crate = std::max(0.2 * c.crate, del / delp);
        const double dcon =
            del * std::min(1.0, 1.5 * c.crate) / (c.tesco[c.nq - 1][1] * c.conit);
        if (dcon <= 1.0) {
          converged = true;
          break;
        }
        m++;
        if (m == c.maxcor || (m >= 2 && del > 2.0 * delp)) {
          retry = true;
          break;
        }
        delp = del;
        f(neq, &tn, y, savf);
        c.nfe++;
      }
      if (!retry) break;
      if (c.jcur == 1) {
        failed = true;
        break;
      }
      c.icf = 1;
      c.ipup = c.miter;
    }

    if (failed) {
      /* 5. convergence failure: retract, and retry with h/4 unless h is
       * at hmin or mxncf failures have happened in this step */
      c.icf = 2;
      ncf++;
      c.rmax = 2.0;
      c.tn = told;
      retract(yh, ewt);
      if (c.ierpj < 0 || c.iersl < 0) {
        give_up(-3);
        return;
      }
      if (std::fabs(c.h) <= c.hmin * 1.00001 || ncf == c.mxncf) {
        give_up(-2);
        return;
      }
      rh = 0.25;
      c.ipup = c.miter;
      iredo = 1;
      next = Next::kRescaleHmin;
      continue;
    }
    assert(converged);

    /* 6. the local error test; a NaN fails it */
    c.jcur = 0;
    const double dsm = (m == 0 ? del : VNORM(n, acor, ewt)) / c.tesco[c.nq - 1][1];
    double rhup = 0.0;
    if (dsm <= 1.0) {
      /* 7. success: correct the history; h and the order may change only
       * after l steps at one h */
      c.kflag = 0;
      iredo = 0;
      c.nst++;
      c.hu = c.h;
      c.nqu = c.nq;
      for (int j = 1; j <= c.l; j++) {
        double *yj = col(j);
        const double e = c.el[j - 1];
        for (int i = 0; i < n; i++) yj[i] += e * acor[i];
      }
      std::copy(yh, yh + n, g_accepted_y.begin());
      c.ialth--;
      if (c.ialth != 0) {
        if (c.ialth == 1 && c.l != c.lmax) std::copy(acor, acor + n, col(c.lmax));
        break;
      }
      /* the factor for order nq+1, from the change of acor */
      if (c.l != c.lmax) {
        const double *ylmax = col(c.lmax);
        for (int i = 0; i < n; i++) savf[i] = acor[i] - ylmax[i];
        const double dup = VNORM(n, savf, ewt) / c.tesco[c.nq - 1][2];
        const double exup = 1.0 / (c.l + 1);
        rhup = 1.0 / (1.4 * std::pow(dup, exup) + 0.0000014);
      }
    } else {
      /* 8. error test failure: retract and retry smaller; after the
       * third, restart at order 1 from a fresh f with h/10 */
      c.kflag--;
      c.tn = told;
      retract(yh, ewt);
      c.rmax = 2.0;
      if (std::fabs(c.h) <= c.hmin * 1.00001) {
        give_up(-1);
        return;
      }
      if (c.kflag <= -3) {
        if (c.kflag == -10) {
          give_up(-1);
          return;
        }
        rh = std::max(c.hmin / std::fabs(c.h), 0.1);
        c.h *= rh;
        std::copy(yh, yh + n, y);
        double tn = c.tn;
        f(neq, &tn, y, savf);
        c.nfe++;
        double *yh2 = col(2);
        for (int i = 0; i < n; i++) yh2[i] = c.h * savf[i];
        c.ipup = c.miter;
        c.ialth = 5;
        if (c.nq != 1) {
          c.nq = 1;
          c.l = 2;
          set_order_coefficients();
        }
        next = Next::kPredict;
        continue;
      }
      iredo = 2;
    }

    /* 9. the step ratios for orders nq-1, nq and nq+1, each biased, and
     * the largest of them picks the new order */
    const double exsm = 1.0 / c.l;
    const double rhsm = 1.0 / (1.2 * std::pow(dsm, exsm) + 0.0000012);
    double rhdn = 0.0;
    if (c.nq != 1) {
      const double ddn = VNORM(n, col(c.l), ewt) / c.tesco[c.nq - 1][0];
      const double exdn = 1.0 / c.nq;
      rhdn = 1.0 / (1.3 * std::pow(ddn, exdn) + 0.0000013);
    }
    int newq;
    if (rhsm >= rhup ? rhsm < rhdn : !(rhup > rhdn)) {
      newq = c.nq - 1;
      rh = rhdn;
      if (c.kflag < 0 && rh > 1.0) rh = 1.0;
    } else if (rhsm >= rhup) {
      newq = c.nq;
      rh = rhsm;
    } else {
      newq = c.l;
      rh = rhup;
      if (rh < 1.1) {
        c.ialth = 3;
        break;
      }
      /* the new column of order nq+1 */
      const double r = c.el[c.l - 1] / c.l;
      double *ynew = col(newq + 1);
      for (int i = 0; i < n; i++) ynew[i] = acor[i] * r;
    }
    if (newq != c.l) {
      /* no change below a factor 1.1 after a success; at most 0.2 after
       * two failures */
      if (c.kflag == 0 && rh < 1.1) {
        c.ialth = 3;
        break;
      }
      if (c.kflag <= -2) rh = std::min(rh, 0.2);
    }
    if (newq != c.nq) {
      c.nq = newq;
      c.l = c.nq + 1;
      set_order_coefficients();
    }
    next = Next::kRescaleHmin;
  }

  /* 10. a successful step: acor scaled to the local error estimate */
  const double r = 1.0 / c.tesco[c.nqu - 1][1];
  for (int i = 0; i < n; i++) acor[i] *= r;
  c.hold = c.h;
  c.jstart = 1;
}

/* --- the driver --- */

/* Everything a call with ISTATE 1 or 3 reads from its inputs, checked
 * before any of it enters the problem record. */
struct Inputs {
  int n, meth, miter, ml, mu, maxord, mxstep, mxhnil;
  double h0, hmxi, hmin;
  int nyh, lwm, lewt, lsavf, lacor;
};

/* Checks the inputs of a call with ISTATE 1 or 3 and works out the layout
 * of RWORK. false after the message of the first fault found. */
bool check_inputs(const int *neq, const double *t, const double *tout, int itol,
                  const double *rtol, const double *atol, int istate, int iopt,
                  const double *rwork, int lrw, int *iwork, int liw, int mf, Inputs *in) {
  Common &c = g_ls;
  if (*neq <= 0) {
    say("lsode--  neq (=i1) .lt. 1     ", 4, 1, 1, *neq);
    return false;
  }
  if (istate == 3 && *neq > c.n) {
    say("lsode--  istate = 3 and neq increased (i1 to i2)  ", 5, 1, 2, c.n, *neq);
    return false;
  }
  const int n = *neq;
  in->n = n;
  if (itol < 1 || itol > 4) {
    say("lsode--  itol (=i1) illegal   ", 6, 1, 1, itol);
    return false;
  }
  if (iopt < 0 || iopt > 1) {
    say("lsode--  iopt (=i1) illegal   ", 7, 1, 1, iopt);
    return false;
  }
  /* BDF with a full (21) or banded (24) Jacobian from JAC */
  if (mf != 21 && mf != 24) {
    say("lsode--  mf (=i1) illegal     ", 8, 1, 1, mf);
    return false;
  }
  in->meth = mf / 10;
  in->miter = mf - 10 * in->meth;

  /* Nothing is read beyond LIW and LRW: IWORK's length needs only NEQ and
   * is checked before any of IWORK is read; RWORK's needs the largest
   * order and the band widths from IWORK and is checked before any of
   * RWORK is read. */
  const std::int64_t n64 = n;
  const std::int64_t leniw = 20 + n64;
  const int leniw_int = static_cast<int>(std::min<std::int64_t>(leniw, INT_MAX));
  if (liw >= 18) iwork[17] = leniw_int;
  if (leniw > liw) {
    say("lsode--  iwork length needed, leniw (=i1), exceeds liw (=i2)", 18, 1, 2,
        leniw_int, liw);
    return false;
  }

  in->ml = 0;
  in->mu = 0;
  if (in->miter == 4) {
    in->ml = iwork[0];
    in->mu = iwork[1];
    if (in->ml < 0 || in->ml >= n) {
      say("lsode--  ml (=i1) illegal.. .lt.0 or .ge.neq (=i2)", 9, 1, 2, in->ml, n);
      return false;
    }
    if (in->mu < 0 || in->mu >= n) {
      say("lsode--  mu (=i1) illegal.. .lt.0 or .ge.neq (=i2)", 10, 1, 2, in->mu, n);
      return false;
    }
  }

  /* optional inputs; zero selects the default */
  in->h0 = 0.0;
  in->hmxi = 0.0;
  in->hmin = 0.0;
  if (iopt == 0) {
    in->maxord = kMaxOrder;
    in->mxstep = kDefaultMxstep;
    in->mxhnil = kDefaultMxhnil;
  } else {
    in->maxord = iwork[4];
    if (in->maxord < 0) {
      say("lsode--  maxord (=i1) .lt. 0  ", 11, 1, 1, in->maxord);
      return false;
    }
    if (in->maxord == 0) in->maxord = 100;
    in->maxord = std::min(in->maxord, kMaxOrder);
    in->mxstep = iwork[5];
    if (in->mxstep < 0) {
      say("lsode--  mxstep (=i1) .lt. 0  ", 12, 1, 1, in->mxstep);
      return false;
    }
    if (in->mxstep == 0) in->mxstep = kDefaultMxstep;
    in->mxhnil = iwork[6];
    if (in->mxhnil < 0) {
      say("lsode--  mxhnil (=i1) .lt. 0  ", 13, 1, 1, in->mxhnil);
      return false;
    }
    if (in->mxhnil == 0) in->mxhnil = kDefaultMxhnil;
  }

  /* layout of RWORK: YH, WM, EWT, SAVF, ACOR; lengths in 64 bits, so that
   * a need beyond the int range is refused rather than wrapped */
  in->nyh = istate == 1 ? n : c.nyh;
  const std::int64_t nyh = in->nyh;
  const std::int64_t lwm = kYh + (in->maxord + 1) * nyh;
  const std::int64_t lenwm =
      in->miter == 1 ? n64 * n64 + 2 : (2 * in->ml + in->mu + 1) * n64 + 2;
  const std::int64_t lewt = lwm + lenwm;
  const std::int64_t lenrw = lewt + 3 * n64 - 1;
  const int lenrw_int = static_cast<int>(std::min<std::int64_t>(lenrw, INT_MAX));
  if (liw >= 18) iwork[16] = lenrw_int;
  if (lenrw > lrw) {
    say("lsode--  rwork length needed, lenrw (=i1), exceeds lrw (=i2)", 17, 1, 2,
        lenrw_int, lrw);
    return false;
  }
  in->lwm = static_cast<int>(lwm);
  in->lewt = static_cast<int>(lewt);
  in->lsavf = in->lewt + n;
  in->lacor = in->lsavf + n;

  if (iopt == 1) {
    if (istate == 1) {
      in->h0 = rwork[4];
      /* a NaN or infinite first step is refused like a NaN HMAX */
      if (!std::isfinite(in->h0)) {
        say("lsode--  h0 (=r1) not finite  ", 23, 1, 0, 0, 0, 1, in->h0);
        return false;
      }
      if ((*tout - *t) * in->h0 < 0.0) {
        say("lsode--  tout (=r1) behind t (=r2)      ", 14, 1, 0, 0, 0, 2, *tout, *t);
        say("      integration direction is given by h0 (=r1)  ", 14, 1, 0, 0, 0, 1,
            in->h0);
        return false;
      }
    }
    const double hmax = rwork[5];
    if (!(hmax >= 0.0)) {
      say("lsode--  hmax (=r1) .lt. 0.0  ", 15, 1, 0, 0, 0, 1, hmax);
      return false;
    }
    in->hmxi = hmax > 0.0 ? 1.0 / hmax : 0.0;
    in->hmin = rwork[6];
    if (!(in->hmin >= 0.0)) {
      say("lsode--  hmin (=r1) .lt. 0.0  ", 16, 1, 0, 0, 0, 1, in->hmin);
      return false;
    }
  }

  /* the tolerances; a NaN is refused like a negative value */
  for (int i = 1; i <= n; i++) {
    const double rtoli = itol >= 3 ? rtol[i - 1] : rtol[0];
    const double atoli = (itol == 2 || itol == 4) ? atol[i - 1] : atol[0];
    if (!(rtoli >= 0.0)) {
      say("lsode--  rtol(i1) is r1 .lt. 0.0        ", 19, 1, 1, i, 0, 1, rtoli);
      return false;
    }
    if (!(atoli >= 0.0)) {
      say("lsode--  atol(i1) is r1 .lt. 0.0        ", 20, 1, 1, i, 0, 1, atoli);
      return false;
    }
  }
  return true;
}

/* Error weights at the current YH(*,1), inverted in place. 0 when they
 * are all positive, else the first component (from 1) whose weight is not;
 * ewt then holds the weights up to it, not inverted. */
int set_inverse_weights(int itol, const double *rtol, const double *atol, double *rwork) {
  Common &c = g_ls;
  double *ewt = rwork + (c.lewt - 1);
  EWSET(c.n, itol, rtol, atol, rwork + (c.lyh - 1), ewt);
  for (int i = 0; i < c.n; i++) {
    if (!(ewt[i] > 0.0)) return i + 1;
    ewt[i] = 1.0 / ewt[i];
  }
  return 0;
}

/* The outputs every return with a problem under way gives. */
void write_outputs(double *rwork, int *iwork) {
  const Common &c = g_ls;
  rwork[10] = c.hu;
  rwork[11] = c.h;
  rwork[12] = c.tn;
  iwork[10] = c.nst;
  iwork[11] = c.nfe;
  iwork[12] = c.nje;
  iwork[13] = c.nqu;
  iwork[14] = c.nq;
}

/* A failed return: y and t from the last step taken. */
void fail_return(double *y, double *t, double *rwork, int *iwork) {
  const Common &c = g_ls;
  std::copy(rwork + (c.lyh - 1), rwork + (c.lyh - 1) + c.n, y);
  *t = c.tn;
  write_outputs(rwork, iwork);
}

/* The component of largest weighted local error, into IWORK(16). */
void note_largest_error(const double *rwork, int *iwork) {
  const Common &c = g_ls;
  const double *acor = rwork + (c.lacor - 1);
  const double *ewt = rwork + (c.lewt - 1);
  double big = 0.0;
  int imxer = 1;
  for (int i = 0; i < c.n; i++) {
    const double size = std::fabs(acor[i] * ewt[i]);
    if (big < size) {
      big = size;
      imxer = i + 1;
    }
  }
  iwork[15] = imxer;
}

/* The successful return: ISTATE 2, and the run of illegal inputs ends. */
void success_return(int *istate, double *rwork, int *iwork) {
  *istate = 2;
  g_ls.illin = 0;
  write_outputs(rwork, iwork);
}

/* The first step size: from the tolerances, the size of f(t0, y0) and
 * the length of the interval (t, tout), unless the caller gave one, and
 * never above hmax. false after a message when tout is too close to t. */
bool first_step_size(const double *y, double t, double tout, int itol, const double *rtol,
                     const double *atol, double h0, const double *f0, const double *ewt,
                     double *h) {
  const Common &c = g_ls;
  const int n = c.n;
  if (h0 == 0.0) {
    const double tdist = std::fabs(tout - t);
    const double w0 = std::max(std::fabs(t), std::fabs(tout));
    if (!(tdist >= 2.0 * c.uround * w0)) {
      say("lsode--  tout (=r1) too close to t(=r2) to start integration", 22, 1, 0, 0, 0,
          2, tout, t);
      return false;
    }
    double tol = rtol[0];
    if (itol > 2) {
      for (int i = 0; i < n; i++) tol = std::max(tol, rtol[i]);
    }
    if (!(tol > 0.0)) {
      for (int i = 0; i < n; i++) {
        const double atoli = (itol == 2 || itol == 4) ? atol[i] : atol[0];
        const double ayi = std::fabs(y[i]);
        if (ayi != 0.0) tol = std::max(tol, atoli / ayi);
      }
    }
    tol = std::max(tol, 100.0 * c.uround);
    tol = std::min(tol, 0.001);
    const double fnorm = VNORM(n, f0, ewt);
    const double sum = 1.0 / (tol * w0 * w0) + tol * fnorm * fnorm;
    h0 = 1.0 / std::sqrt(sum);
    if (!(h0 > 0.0)) {
      /* sum overflowed (w0 so small that w0*w0 is 0, or f so large): the
       * same estimate, as w0*sqrt(tol) / sqrt(1 + (tol*w0*fnorm)^2) */
      h0 = w0 * std::sqrt(tol) / std::hypot(1.0, tol * w0 * fnorm);
    }
    h0 = std::min(h0, tdist);
    if (!(h0 > 0.0)) {
      say("lsode--  tout (=r1) too close to t(=r2) to start integration", 22, 1, 0, 0, 0,
          2, tout, t);
      return false;
    }
    h0 = std::copysign(h0, tout - t);
  }
  const double rh = std::fabs(h0) * c.hmxi;
  if (rh > 1.0) h0 /= rh;
  *h = h0;
  return true;
}

}  // namespace

void LSODE(LsodeF f, int *neq, double *y, double *t, double *tout, int *itol,
           double *rtol, double *atol, int *itask, int *istate, int *iopt, double *rwork,
           int *lrw, int *iwork, int *liw, LsodeJac jac, int *mf) {
  Common &c = g_ls;

  /* 1. the kind of call */
  if (*istate < 1 || *istate > 3) {
    say("lsode--  istate (=i1) illegal ", 1, 1, 1, *istate);
    if (*istate < 0) {
      /* called again after a failure without resetting ISTATE */
      say("lsode--  run aborted.. apparent infinite loop     ", 303, 2);
      *istate = -3;
      return;
    }
    illegal_input(istate);
    return;
  }
  if (*itask != 1) {
    say("lsode--  itask (=i1) illegal  ", 2, 1, 1, *itask);
    illegal_input(istate);
    return;
  }
  /* (every test of the interval would be false for a NaN TOUT) */
  if (std::isnan(*tout)) {
    say("lsode--  tout (=r1) is not a number     ", 24, 1, 0, 0, 0, 1, *tout);
    illegal_input(istate);
    return;
  }
  if (*istate == 1) {
    c.init = 0;
    if (*tout == *t) {
      c.ntrep++;
      if (c.ntrep < 5) return;
      say("lsode--  repeated calls with istate = 1 and tout = t (=r1)  ", 301, 1, 0, 0, 0,
          1, *t);
      illegal_input(istate);
      return;
    }
    c.ntrep = 0;
  } else if (c.init == 0) {
    say("lsode--  istate .gt. 1 but lsode not initialized  ", 3, 1);
    illegal_input(istate);
    return;
  }

  bool first_pass = false; /* a new problem: the step loop starts at once */
  if (*istate != 2) {
    /* 2. inputs of a new problem or changed inputs */
    Inputs in;
    if (!check_inputs(neq, t, tout, *itol, rtol, atol, *istate, *iopt, rwork, *lrw, iwork,
                      *liw, *mf, &in)) {
      illegal_input(istate);
      return;
    }
    c.n = in.n;
    c.miter = in.miter;
    c.ml = in.ml;
    c.mu = in.mu;
    c.maxord = in.maxord;
    c.mxstep = in.mxstep;
    c.mxhnil = in.mxhnil;
    c.hmxi = in.hmxi;
    c.hmin = in.hmin;
    c.nyh = in.nyh;
    c.lyh = kYh;
    c.lwm = in.lwm;
    c.lewt = in.lewt;
    c.lsavf = in.lsavf;
    c.lacor = in.lacor;
    const int n = c.n;
    double *yh = rwork + (c.lyh - 1);
    try {
      g_saved_history.resize(static_cast<size_t>(c.maxord) * c.nyh);
      g_accepted_y.resize(static_cast<size_t>(c.nyh));
    } catch (const std::bad_alloc &) {
      say("lsode--  no memory for a copy of the history array", 25, 1);
      illegal_input(istate);
      return;
    }

    if (*istate == 3) {
      /* 3. changed inputs: the step routine adapts at its next call */
      c.jstart = -1;
      if (c.nq > c.maxord) {
        /* the column of the old order, for the order reduction */
        std::copy(rwork + (c.lwm - 1), rwork + (c.lwm - 1) + n, rwork + (c.lsavf - 1));
      }
      rwork[c.lwm - 1] = std::sqrt(c.uround);
      if (n != c.nyh) {
        const Index i1 = c.lyh + static_cast<Index>(c.l) * c.nyh;
        const Index i2 = c.lyh + static_cast<Index>(c.maxord + 1) * c.nyh - 1;
        for (Index i = i1; i <= i2; i++) rwork[i - 1] = 0.0;
      }
    } else {
      /* 4. a new problem: counters, the first f, the error weights and
       * the first step size */
      int machine_precision = 4;
      c.uround = D1MACH(&machine_precision);
      c.tn = *t;
      c.jstart = 0;
      rwork[c.lwm - 1] = std::sqrt(c.uround);
      c.nhnil = 0;
      c.nst = 0;
      c.nje = 0;
      c.nslast = 0;
      c.hu = 0.0;
      c.nqu = 0;
      c.ccmax = 0.3;
      c.maxcor = 3;
      c.msbp = 20;
      c.mxncf = 10;
      /* a non-finite y or f at the start is named as such, rather than
       * showing as a failure of the first step */
      for (int i = 0; i < n; i++) {
        if (!std::isfinite(y[i])) {
          say("lsode--  at t (=r1), y(i1) is r2, not finite      ", 26, 1, 1, i + 1, 0, 2,
              *t, y[i]);
          illegal_input(istate);
          return;
        }
      }
      double *f0 = yh + c.nyh;
      f(neq, t, y, f0);
      c.nfe = 1;
      for (int i = 0; i < n; i++) {
        if (!std::isfinite(f0[i])) {
          say("lsode--  at t (=r1), f(i1) is r2, not finite      ", 27, 1, 1, i + 1, 0, 2,
              *t, f0[i]);
          illegal_input(istate);
          return;
        }
      }
      std::copy(y, y + n, yh);
      std::copy(y, y + n, g_accepted_y.begin());
      c.nq = 1;
      c.h = 1.0;
      const int bad = set_inverse_weights(*itol, rtol, atol, rwork);
      if (bad != 0) {
        say("lsode--  ewt(i1) is r1 .le. 0.0         ", 21, 1, 1, bad, 0, 1,
            rwork[c.lewt - 1 + bad - 1]);
        illegal_input(istate);
        return;
      }
      if (!first_step_size(y, *t, *tout, *itol, rtol, atol, in.h0, f0,
                           rwork + (c.lewt - 1), &c.h)) {
        illegal_input(istate);
        return;
      }
      for (int i = 0; i < n; i++) f0[i] *= c.h;
      first_pass = true;
    }
  }

  double *yh = rwork + (c.lyh - 1);
  double *ewt = rwork + (c.lewt - 1);
  if (!first_pass) {
    /* 5. a continuation: tout may already lie within the last step */
    c.nslast = c.nst;
    if ((c.tn - *tout) * c.h >= 0.0) {
      int k = 0;
      int iflag = 0;
      INTDY(tout, &k, yh, &c.nyh, y, &iflag);
      if (iflag != 0) {
        say("lsode--  trouble from intdy. itask = i1, tout = r1", 27, 1, 1, *itask, 0, 1,
            *tout);
        illegal_input(istate);
        return;
      }
      *t = *tout;
      success_return(istate, rwork, iwork);
      return;
    }
  }

  /* 6. the step loop, until tout is passed or a step fails */
  for (;;) {
    if (!first_pass) {
      if (c.nst - c.nslast >= c.mxstep) {
        say("lsode--  at current t (=r1), mxstep (=i1) steps   ", 201, 1);
        say("      taken on this call before reaching tout     ", 201, 1, 1, c.mxstep, 0,
            1, c.tn);
        *istate = -1;
        fail_return(y, t, rwork, iwork);
        return;
      }
      const int bad = set_inverse_weights(*itol, rtol, atol, rwork);
      if (bad != 0) {
        say("lsode--  at t (=r1), ewt(i1) has become r2 .le. 0.", 202, 1, 1, bad, 0, 2,
            c.tn, ewt[bad - 1]);
        *istate = -6;
        fail_return(y, t, rwork, iwork);
        return;
      }
    }
    first_pass = false;
    double tolsf = c.uround * VNORM(c.n, yh, ewt);
    if (!(tolsf <= 1.0)) {
      tolsf *= 2.0;
      rwork[13] = tolsf;
      if (c.nst == 0) {
        say("lsode--  at start of problem, too much accuracy   ", 26, 1);
        say("      requested for precision of machine..  see tolsf (=r1) ", 26, 1, 0, 0,
            0, 1, tolsf);
        illegal_input(istate);
        return;
      }
      say("lsode--  at t (=r1), too much accuracy requested  ", 203, 1);
      say("      for precision of machine..  see tolsf (=r2) ", 203, 1, 0, 0, 0, 2, c.tn,
          tolsf);
      *istate = -2;
      fail_return(y, t, rwork, iwork);
      return;
    }
    if (c.tn + c.h == c.tn) {
      c.nhnil++;
      if (c.nhnil <= c.mxhnil) {
        say("lsode--  warning..internal t (=r1) and h (=r2) are", 101, 0);
        say("      such that in the machine, t + h = t on the next step  ", 101, 0);
        say("      (h = step size). solver will continue anyway", 101, 0, 0, 0, 0, 2,
            c.tn, c.h);
        if (c.nhnil == c.mxhnil) {
          say("lsode--  above warning has been issued i1 times.  ", 102, 0);
          say("      it will not be issued again for this problem", 102, 0, 1, c.mxhnil);
        }
      }
    }

    STODE(neq, y, yh, ewt, rwork + (c.lsavf - 1), rwork + (c.lacor - 1),
          rwork + (c.lwm - 1), iwork, f, jac);

    if (c.kflag == -1) {
      say("lsode--  at t(=r1) and step size h(=r2), the error", 204, 1);
      say("      test failed repeatedly or with abs(h) = hmin", 204, 1, 0, 0, 0, 2, c.tn,
          c.h);
      *istate = -4;
      note_largest_error(rwork, iwork);
      fail_return(y, t, rwork, iwork);
      return;
    }
    if (c.kflag != 0) {
      say("lsode--  at t (=r1) and step size h (=r2), the    ", 205, 1);
      say("      corrector convergence failed repeatedly     ", 205, 1);
      say("      or with abs(h) = hmin   ", 205, 1, 0, 0, 0, 2, c.tn, c.h);
      *istate = -5;
      note_largest_error(rwork, iwork);
      fail_return(y, t, rwork, iwork);
      return;
    }

    /* 7. a step was taken: return by interpolation once tout is passed */
    c.init = 1;
    if ((c.tn - *tout) * c.h < 0.0) continue;
    int k = 0;
    int iflag = 0;
    INTDY(tout, &k, yh, &c.nyh, y, &iflag);
    *t = *tout;
    success_return(istate, rwork, iwork);
    return;
  }
}

void INTDY(double *t, int *k, double *yh, int *nyh, double *dky, int *iflag) {
  const Common &c = g_ls;
  *iflag = 0;
  /* (an order below 1: no problem has been started) */
  if (*k < 0 || *k > c.nq || c.nq < 1) {
    say("intdy--  k (=i1) illegal      ", 51, 1, 1, *k);
    *iflag = -1;
    return;
  }
  const double tp =
      c.tn - c.hu -
      100.0 * c.uround * std::copysign(std::fabs(c.tn) + std::fabs(c.hu), c.hu);
  /* (a NaN t is outside every interval) */
  if (!((*t - tp) * (*t - c.tn) <= 0.0)) {
    say("intdy--  t (=r1) illegal      ", 52, 1, 0, 0, 0, 1, *t);
    say("      t not in interval tcur - hu (= r1) to tcur (=r2)      ", 52, 1, 0, 0, 0, 2,
        tp, c.tn);
    *iflag = -2;
    return;
  }
  const int n = c.n;
  const Index ld = *nyh;
  auto col = [&](int j) { return yh + (j - 1) * ld; };
  const double s = (*t - c.tn) / c.h;
  /* the factor j(j-1)...(j-k+1) of the k-th derivative of s^j */
  auto falling = [&](int j) {
    int ic = 1;
    for (int jj = j - *k + 1; jj <= j; jj++) ic *= jj;
    return static_cast<double>(ic);
  };
  double cc = falling(c.nq);
  const double *ylast = col(c.l);
  for (int i = 0; i < n; i++) dky[i] = cc * ylast[i];
  for (int j = c.nq - 1; j >= *k; j--) {
    cc = falling(j);
    const double *yj = col(j + 1);
    for (int i = 0; i < n; i++) dky[i] = cc * yj[i] + s * dky[i];
  }
  if (*k == 0) return;
  double hk = 1.0;
  for (int j = 0; j < *k; j++) hk *= c.h;
  const double r = 1.0 / hk;
  for (int i = 0; i < n; i++) dky[i] *= r;
}

double D1MACH(int *i) {
  switch (*i) {
    case 1:
      return DBL_MIN;
    case 2:
      return DBL_MAX;
    case 3:
      return DBL_EPSILON / 2.0;
    case 4:
      return DBL_EPSILON;
    case 5:
      return std::log10(2.0);
    default:
      say("d1mach--  i (=i1) out of bounds", 1, 1, 1, *i);
      return 0.0;
  }
}
