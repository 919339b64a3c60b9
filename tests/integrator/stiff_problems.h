// Stiff test problems for the integrator (Robertson, HIRES, two Van der Pol
// oscillators, the Brusselator with diffusion), each with its right-hand
// side and analytic Jacobian, and a runner that integrates one from 0 to its
// end time in one call. The callbacks count their calls in process-wide
// counters, since LSODE's callbacks carry no user data.
#ifndef TLM_TESTS_INTEGRATOR_STIFF_PROBLEMS_H
#define TLM_TESTS_INTEGRATOR_STIFF_PROBLEMS_H

#include <cmath>
#include <functional>
#include <vector>

#include "integrator/lsode.h"

namespace stiff {

// Calls of F and JAC since the last Reset.
struct Calls {
  int f = 0;
  int jac = 0;
};
inline Calls g_calls;
inline void Reset() { g_calls = Calls{}; }

// Element (i,j), both from 1, of a full Jacobian.
inline double &Full(double *pd, int nrowpd, int i, int j) {
  return pd[(i - 1) + (j - 1) * nrowpd];
}

// --- Robertson's chemical kinetics ---

inline void RobertsonF(int *, double *, double *y, double *ydot) noexcept {
  g_calls.f++;
  ydot[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
  ydot[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1];
  ydot[2] = 3e7 * y[1] * y[1];
}

inline void RobertsonJ(int *, double *, double *y, int *, int *, double *pd,
                       int *nrowpd) noexcept {
  g_calls.jac++;
  const int ld = *nrowpd;
  Full(pd, ld, 1, 1) = -0.04;
  Full(pd, ld, 1, 2) = 1e4 * y[2];
  Full(pd, ld, 1, 3) = 1e4 * y[1];
  Full(pd, ld, 2, 1) = 0.04;
  Full(pd, ld, 2, 2) = -1e4 * y[2] - 6e7 * y[1];
  Full(pd, ld, 2, 3) = -1e4 * y[1];
  Full(pd, ld, 3, 2) = 6e7 * y[1];
}

// --- HIRES: plant physiology, 8 equations ---

inline void HiresF(int *, double *, double *y, double *ydot) noexcept {
  g_calls.f++;
  ydot[0] = -1.71 * y[0] + 0.43 * y[1] + 8.32 * y[2] + 0.0007;
  ydot[1] = 1.71 * y[0] - 8.75 * y[1];
  ydot[2] = -10.03 * y[2] + 0.43 * y[3] + 0.035 * y[4];
  ydot[3] = 8.32 * y[1] + 1.71 * y[2] - 1.12 * y[3];
  ydot[4] = -1.745 * y[4] + 0.43 * y[5] + 0.43 * y[6];
  ydot[5] = -280.0 * y[5] * y[7] + 0.69 * y[3] + 1.71 * y[4] - 0.43 * y[5] + 0.69 * y[6];
  ydot[6] = 280.0 * y[5] * y[7] - 1.81 * y[6];
  ydot[7] = -280.0 * y[5] * y[7] + 1.81 * y[6];
}

inline void HiresJ(int *, double *, double *y, int *, int *, double *pd,
                   int *nrowpd) noexcept {
  g_calls.jac++;
  const int ld = *nrowpd;
  Full(pd, ld, 1, 1) = -1.71;
  Full(pd, ld, 1, 2) = 0.43;
  Full(pd, ld, 1, 3) = 8.32;
  Full(pd, ld, 2, 1) = 1.71;
  Full(pd, ld, 2, 2) = -8.75;
  Full(pd, ld, 3, 3) = -10.03;
  Full(pd, ld, 3, 4) = 0.43;
  Full(pd, ld, 3, 5) = 0.035;
  Full(pd, ld, 4, 2) = 8.32;
  Full(pd, ld, 4, 3) = 1.71;
  Full(pd, ld, 4, 4) = -1.12;
  Full(pd, ld, 5, 5) = -1.745;
  Full(pd, ld, 5, 6) = 0.43;
  Full(pd, ld, 5, 7) = 0.43;
  Full(pd, ld, 6, 4) = 0.69;
  Full(pd, ld, 6, 5) = 1.71;
  Full(pd, ld, 6, 6) = -280.0 * y[7] - 0.43;
  Full(pd, ld, 6, 7) = 0.69;
  Full(pd, ld, 6, 8) = -280.0 * y[5];
  Full(pd, ld, 7, 6) = 280.0 * y[7];
  Full(pd, ld, 7, 7) = -1.81;
  Full(pd, ld, 7, 8) = 280.0 * y[5];
  Full(pd, ld, 8, 6) = -280.0 * y[7];
  Full(pd, ld, 8, 7) = 1.81;
  Full(pd, ld, 8, 8) = -280.0 * y[5];
}

// --- Van der Pol, mu = 1000 ---

inline void Vdp1000F(int *, double *, double *y, double *ydot) noexcept {
  g_calls.f++;
  ydot[0] = y[1];
  ydot[1] = 1000.0 * (1.0 - y[0] * y[0]) * y[1] - y[0];
}

inline void Vdp1000J(int *, double *, double *y, int *, int *, double *pd,
                     int *nrowpd) noexcept {
  g_calls.jac++;
  const int ld = *nrowpd;
  Full(pd, ld, 1, 2) = 1.0;
  Full(pd, ld, 2, 1) = -2000.0 * y[0] * y[1] - 1.0;
  Full(pd, ld, 2, 2) = 1000.0 * (1.0 - y[0] * y[0]);
}

// --- Van der Pol in the scaled form, eps = 1e-6 ---

inline void VdpolF(int *, double *, double *y, double *ydot) noexcept {
  g_calls.f++;
  ydot[0] = y[1];
  ydot[1] = ((1.0 - y[0] * y[0]) * y[1] - y[0]) / 1e-6;
}

inline void VdpolJ(int *, double *, double *y, int *, int *, double *pd,
                   int *nrowpd) noexcept {
  g_calls.jac++;
  const int ld = *nrowpd;
  Full(pd, ld, 1, 2) = 1.0;
  Full(pd, ld, 2, 1) = (-2.0 * y[0] * y[1] - 1.0) / 1e-6;
  Full(pd, ld, 2, 2) = (1.0 - y[0] * y[0]) / 1e-6;
}

// --- the Brusselator with diffusion on g_bruss_points grid points,
// unknowns interleaved (u1, v1, ..., uN, vN) ---

inline int g_bruss_points = 50;

inline double BrussDiffusion() {
  const double np1 = g_bruss_points + 1;
  return np1 * np1 / 50.0;
}

inline void BrussF(int *, double *, double *y, double *ydot) noexcept {
  g_calls.f++;
  const int np = g_bruss_points;
  const double c = BrussDiffusion();
  for (int i = 0; i < np; i++) {
    const double u = y[2 * i];
    const double v = y[2 * i + 1];
    const double ul = i > 0 ? y[2 * i - 2] : 1.0;
    const double vl = i > 0 ? y[2 * i - 1] : 3.0;
    const double ur = i < np - 1 ? y[2 * i + 2] : 1.0;
    const double vr = i < np - 1 ? y[2 * i + 3] : 3.0;
    ydot[2 * i] = 1.0 + u * u * v - 4.0 * u + c * (ul - 2.0 * u + ur);
    ydot[2 * i + 1] = 3.0 * u - u * u * v + c * (vl - 2.0 * v + vr);
  }
}

// Stores the Jacobian through set(i, j, value), rows and columns from 1.
template <typename Set>
void BrussJacobian(const double *y, Set set) {
  const int np = g_bruss_points;
  const double c = BrussDiffusion();
  for (int k = 1; k <= np; k++) {
    const int iu = 2 * k - 1;
    const int iv = 2 * k;
    const double u = y[iu - 1];
    const double v = y[iv - 1];
    set(iu, iu, 2.0 * u * v - 4.0 - 2.0 * c);
    set(iu, iv, u * u);
    set(iv, iu, 3.0 - 2.0 * u * v);
    set(iv, iv, -u * u - 2.0 * c);
    if (k > 1) {
      set(iu, iu - 2, c);
      set(iv, iv - 2, c);
    }
    if (k < np) {
      set(iu, iu + 2, c);
      set(iv, iv + 2, c);
    }
  }
}

inline void BrussFullJ(int *, double *, double *y, int *, int *, double *pd,
                       int *nrowpd) noexcept {
  g_calls.jac++;
  const int ld = *nrowpd;
  BrussJacobian(y, [&](int i, int j, double v) { Full(pd, ld, i, j) = v; });
}

inline void BrussBandJ(int *, double *, double *y, int *, int *mu, double *pd,
                       int *nrowpd) noexcept {
  g_calls.jac++;
  const int ld = *nrowpd;
  const int up = *mu;
  BrussJacobian(y, [&](int i, int j, double v) { pd[(i - j + up) + (j - 1) * ld] = v; });
}

inline std::vector<double> BrussStart() {
  const int np = g_bruss_points;
  std::vector<double> y(2 * np);
  const double pi = std::acos(-1.0);
  for (int i = 1; i <= np; i++) {
    y[2 * i - 2] = 1.0 + std::sin(2.0 * pi * i / (np + 1));
    y[2 * i - 1] = 3.0;
  }
  return y;
}

// --- the runner ---

// A problem as the tests and the benchmark run it.
struct Problem {
  const char *name;
  LsodeF f;
  LsodeJac jac;
  std::vector<double> y0;
  double tend;
  int mf = 21;
  int ml = 0;  // band widths for MF 24
  int mu = 0;
};

// What one integration gave.
struct Outcome {
  int istate = 0;
  double t = 0.0;
  std::vector<double> y;
  int steps = 0;    // IWORK(11)
  int nfe = 0;      // IWORK(12)
  int nje = 0;      // IWORK(13)
  Calls calls;      // the callbacks' own counts
  double hu = 0.0;  // RWORK(11), the last step
};

// Work arrays of a problem, sized as LSODE asks (MAXORD 5).
struct Work {
  std::vector<double> rwork;
  std::vector<int> iwork;
  std::vector<double> rtol, atol;

  Work(int n, int mf, int ml, int mu, double rt = 1e-6, double at = 1e-10)
      : rwork(mf == 21 ? 22 + 9 * size_t(n) + size_t(n) * n
                       : 22 + 10 * size_t(n) + size_t(2 * ml + mu) * n,
              0.0),
        iwork(20 + n, 0),
        rtol(n, rt),
        atol(n, at) {
    iwork[0] = ml;
    iwork[1] = mu;
    iwork[5] = 10000000;  // MXSTEP
  }
  int lrw() const { return static_cast<int>(rwork.size()); }
  int liw() const { return static_cast<int>(iwork.size()); }
};

// How a run departs from the usual one: RTOL 1e-6 and ATOL 1e-10 for
// every component (ITOL 4), IOPT 1 with only MXSTEP set.
struct Options {
  int itol = 4;
  int iopt = 1;
  std::function<void(Work &)> set;  // changes the work arrays first
};

// Integrates the problem from 0 through the output times (the last one is
// the end), carrying ISTATE from call to call.
inline Outcome Integrate(const Problem &p, const std::vector<double> &touts,
                         const Options &o = {}) {
  Reset();
  Outcome r;
  r.y = p.y0;
  int neq = static_cast<int>(p.y0.size());
  Work w(neq, p.mf, p.ml, p.mu);
  if (o.set) o.set(w);
  int itol = o.itol, itask = 1, istate = 1, iopt = o.iopt, mf = p.mf;
  int lrw = w.lrw(), liw = w.liw();
  double t = 0.0;
  for (double tout : touts) {
    LSODE(p.f, &neq, r.y.data(), &t, &tout, &itol, w.rtol.data(), w.atol.data(), &itask,
          &istate, &iopt, w.rwork.data(), &lrw, w.iwork.data(), &liw, p.jac, &mf);
    if (istate < 0) break;
  }
  r.istate = istate;
  r.t = t;
  r.steps = w.iwork[10];
  r.nfe = w.iwork[11];
  r.nje = w.iwork[12];
  r.hu = w.rwork[10];
  r.calls = g_calls;
  return r;
}

inline Outcome Integrate(const Problem &p) { return Integrate(p, {p.tend}); }

inline Problem Robertson() {
  return {"Robertson", RobertsonF, RobertsonJ, {1.0, 0.0, 0.0}, 4e10};
}
inline Problem Hires() {
  return {"HIRES", HiresF, HiresJ, {1.0, 0, 0, 0, 0, 0, 0, 0.0057}, 321.8122};
}
inline Problem Vdp1000() { return {"vdp1000", Vdp1000F, Vdp1000J, {2.0, 0.0}, 3000.0}; }
inline Problem Vdpol() { return {"vdpol", VdpolF, VdpolJ, {2.0, 0.0}, 2.0}; }
// The Brusselator on the given number of points, full (MF 21) or banded
// (MF 24) Jacobian.
inline Problem Brusselator(int points, int mf) {
  g_bruss_points = points;
  if (mf == 21) return {"Brusselator", BrussF, BrussFullJ, BrussStart(), 10.0, 21};
  return {"Brusselator", BrussF, BrussBandJ, BrussStart(), 10.0, 24, 2, 2};
}

}  // namespace stiff

#endif
