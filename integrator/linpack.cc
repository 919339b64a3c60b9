/* Dense and banded LU factorisation and solution, and the level-1 vector
 * routines under them. Index arithmetic is done in std::ptrdiff_t, so a
 * matrix of more than 2^31 elements is addressed correctly. */
#include "integrator/linpack.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

using Index = std::ptrdiff_t;

/* Offset of element (i,j), both from 1, of a column-major matrix. */
inline Index at(Index i, Index j, Index lda) { return (i - 1) + (j - 1) * lda; }

/* Unit-stride kernels; the factorisations call these directly. */
inline void axpy1(Index n, double da, const double *dx, double *dy) {
  if (n <= 0 || da == 0.0) return;
  for (Index i = 0; i < n; i++) dy[i] += da * dx[i];
}

inline double dot1(Index n, const double *dx, const double *dy) {
  double sum = 0.0;
  for (Index i = 0; i < n; i++) sum += dx[i] * dy[i];
  return sum;
}

inline Index amax1(Index n, const double *dx) {
  if (n < 1) return 0;
  Index best = 1;
  double big = std::fabs(dx[0]);
  for (Index i = 1; i < n; i++) {
    if (std::fabs(dx[i]) > big) {
      best = i + 1;
      big = std::fabs(dx[i]);
    }
  }
  return best;
}

inline void scal1(Index n, double da, double *dx) {
  for (Index i = 0; i < n; i++) dx[i] *= da;
}

/* Offset of the first element a stride visits: a negative stride starts
 * at element (1-n)*inc+1. */
inline Index first(Index n, Index inc) { return inc < 0 ? (1 - n) * inc : 0; }

}  // namespace

void DGEFA(double *a, const int *lda, const int *n, int *ipvt, int *info) {
  const Index ld = *lda;
  const Index nn = *n;
  *info = 0;
  for (Index k = 1; k <= nn - 1; k++) {
    /* 1. the pivot row l of column k */
    const Index l = amax1(nn - k + 1, &a[at(k, k, ld)]) + k - 1;
    ipvt[k - 1] = static_cast<int>(l);
    /* a zero pivot means the column is already triangular */
    if (a[at(l, k, ld)] == 0.0) {
      *info = static_cast<int>(k);
      continue;
    }
    /* 2. interchange, and the multipliers below the pivot */
    if (l != k) std::swap(a[at(l, k, ld)], a[at(k, k, ld)]);
    scal1(nn - k, -1.0 / a[at(k, k, ld)], &a[at(k + 1, k, ld)]);
    /* 3. row elimination, column by column */
    for (Index j = k + 1; j <= nn; j++) {
      const double t = a[at(l, j, ld)];
      if (l != k) {
        a[at(l, j, ld)] = a[at(k, j, ld)];
        a[at(k, j, ld)] = t;
      }
      axpy1(nn - k, t, &a[at(k + 1, k, ld)], &a[at(k + 1, j, ld)]);
    }
  }
  if (nn < 1) return;
  ipvt[nn - 1] = static_cast<int>(nn);
  if (a[at(nn, nn, ld)] == 0.0) *info = static_cast<int>(nn);
}

void DGESL(const double *a, const int *lda, const int *n, const int *ipvt, double *b,
           const int *job) {
  const Index ld = *lda;
  const Index nn = *n;
  if (*job == 0) {
    /* A*x = b: first L*y = b, then U*x = y */
    for (Index k = 1; k <= nn - 1; k++) {
      const Index l = ipvt[k - 1];
      const double t = b[l - 1];
      if (l != k) {
        b[l - 1] = b[k - 1];
        b[k - 1] = t;
      }
      axpy1(nn - k, t, &a[at(k + 1, k, ld)], &b[k]);
    }
    for (Index k = nn; k >= 1; k--) {
      b[k - 1] /= a[at(k, k, ld)];
      axpy1(k - 1, -b[k - 1], &a[at(1, k, ld)], b);
    }
    return;
  }
  /* transpose(A)*x = b: first transpose(U)*y = b, then transpose(L)*x = y */
  for (Index k = 1; k <= nn; k++) {
    const double t = dot1(k - 1, &a[at(1, k, ld)], b);
    b[k - 1] = (b[k - 1] - t) / a[at(k, k, ld)];
  }
  for (Index k = nn - 1; k >= 1; k--) {
    b[k - 1] += dot1(nn - k, &a[at(k + 1, k, ld)], &b[k]);
    const Index l = ipvt[k - 1];
    if (l != k) std::swap(b[l - 1], b[k - 1]);
  }
}

void DGBFA(double *abd, const int *lda, const int *n, const int *ml, const int *mu,
           int *ipvt, int *info) {
  const Index ld = *lda;
  const Index nn = *n;
  const Index lo = *ml;
  const Index up = *mu;
  const Index m = lo + up + 1; /* row of the diagonal */
  *info = 0;
  /* 1. zero the fill-in rows of the first columns */
  const Index j0 = up + 2;
  const Index j1 = std::min(nn, m) - 1;
  for (Index jz = j0; jz <= j1; jz++) {
    for (Index i = m + 1 - jz; i <= lo; i++) abd[at(i, jz, ld)] = 0.0;
  }
  Index jz = j1;
  Index ju = 0;
  /* 2. Gaussian elimination with partial pivoting */
  for (Index k = 1; k <= nn - 1; k++) {
    /* the next fill-in column */
    jz++;
    if (jz <= nn) {
      for (Index i = 1; i <= lo; i++) abd[at(i, jz, ld)] = 0.0;
    }
    /* the pivot row l (in band rows) */
    const Index lm = std::min(lo, nn - k);
    Index l = amax1(lm + 1, &abd[at(m, k, ld)]) + m - 1;
    ipvt[k - 1] = static_cast<int>(l + k - m);
    if (abd[at(l, k, ld)] == 0.0) {
      *info = static_cast<int>(k);
      continue;
    }
    if (l != m) std::swap(abd[at(l, k, ld)], abd[at(m, k, ld)]);
    scal1(lm, -1.0 / abd[at(m, k, ld)], &abd[at(m + 1, k, ld)]);
    /* row elimination over the columns the pivot row reaches */
    ju = std::min(std::max(ju, up + ipvt[k - 1]), nn);
    Index mm = m;
    for (Index j = k + 1; j <= ju; j++) {
      l--;
      mm--;
      const double t = abd[at(l, j, ld)];
      if (l != mm) {
        abd[at(l, j, ld)] = abd[at(mm, j, ld)];
        abd[at(mm, j, ld)] = t;
      }
      axpy1(lm, t, &abd[at(m + 1, k, ld)], &abd[at(mm + 1, j, ld)]);
    }
  }
  if (nn < 1) return;
  ipvt[nn - 1] = static_cast<int>(nn);
  if (abd[at(m, nn, ld)] == 0.0) *info = static_cast<int>(nn);
}

void DGBSL(const double *abd, const int *lda, const int *n, const int *ml, const int *mu,
           const int *ipvt, double *b, const int *job) {
  const Index ld = *lda;
  const Index nn = *n;
  const Index lo = *ml;
  const Index m = *mu + lo + 1;
  if (*job == 0) {
    /* A*x = b: first L*y = b */
    if (lo != 0) {
      for (Index k = 1; k <= nn - 1; k++) {
        const Index lm = std::min(lo, nn - k);
        const Index l = ipvt[k - 1];
        const double t = b[l - 1];
        if (l != k) {
          b[l - 1] = b[k - 1];
          b[k - 1] = t;
        }
        axpy1(lm, t, &abd[at(m + 1, k, ld)], &b[k]);
      }
    }
    /* then U*x = y */
    for (Index k = nn; k >= 1; k--) {
      b[k - 1] /= abd[at(m, k, ld)];
      const Index lm = std::min(k, m) - 1;
      axpy1(lm, -b[k - 1], &abd[at(m - lm, k, ld)], &b[k - lm - 1]);
    }
    return;
  }
  /* transpose(A)*x = b: first transpose(U)*y = b */
  for (Index k = 1; k <= nn; k++) {
    const Index lm = std::min(k, m) - 1;
    const double t = dot1(lm, &abd[at(m - lm, k, ld)], &b[k - lm - 1]);
    b[k - 1] = (b[k - 1] - t) / abd[at(m, k, ld)];
  }
  /* then transpose(L)*x = y */
  if (lo == 0) return;
  for (Index k = nn - 1; k >= 1; k--) {
    const Index lm = std::min(lo, nn - k);
    b[k - 1] += dot1(lm, &abd[at(m + 1, k, ld)], &b[k]);
    const Index l = ipvt[k - 1];
    if (l != k) std::swap(b[l - 1], b[k - 1]);
  }
}

void DAXPY(const int *n, const double *da, const double *dx, const int *incx, double *dy,
           const int *incy) {
  const Index nn = *n;
  if (nn <= 0 || *da == 0.0) return;
  if (*incx == 1 && *incy == 1) {
    axpy1(nn, *da, dx, dy);
    return;
  }
  const Index sx = *incx;
  const Index sy = *incy;
  Index ix = first(nn, sx);
  Index iy = first(nn, sy);
  for (Index i = 0; i < nn; i++, ix += sx, iy += sy) dy[iy] += *da * dx[ix];
}

double DDOT(const int *n, const double *dx, const int *incx, const double *dy,
            const int *incy) {
  const Index nn = *n;
  if (nn <= 0) return 0.0;
  if (*incx == 1 && *incy == 1) return dot1(nn, dx, dy);
  const Index sx = *incx;
  const Index sy = *incy;
  Index ix = first(nn, sx);
  Index iy = first(nn, sy);
  double sum = 0.0;
  for (Index i = 0; i < nn; i++, ix += sx, iy += sy) sum += dx[ix] * dy[iy];
  return sum;
}

int IDAMAX(const int *n, const double *dx, const int *incx) {
  const Index nn = *n;
  const Index s = *incx;
  if (nn < 1 || s <= 0) return 0;
  if (s == 1) return static_cast<int>(amax1(nn, dx));
  Index best = 1;
  double big = std::fabs(dx[0]);
  for (Index i = 1, ix = s; i < nn; i++, ix += s) {
    if (std::fabs(dx[ix]) > big) {
      best = i + 1;
      big = std::fabs(dx[ix]);
    }
  }
  return static_cast<int>(best);
}

void DSCAL(const int *n, const double *da, double *dx, const int *incx) {
  const Index nn = *n;
  const Index s = *incx;
  if (nn < 1 || s <= 0) return;
  if (s == 1) {
    scal1(nn, *da, dx);
    return;
  }
  for (Index i = 0, ix = 0; i < nn; i++, ix += s) dx[ix] *= *da;
}
