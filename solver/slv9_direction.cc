/* The direction of a step at a boundary: the steepest direction that
 * lowers the merit of every neighbouring subregion at once, found as the
 * point of least norm in the convex hull of the subregions' gradients. */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "solver/slv9_internal.h"

namespace {

/* Rows of norm at most this are rounding noise. */
constexpr double kTinyRowNorm = 1e-14;

/* Solves the affine minimum over the points of set: minimises |sum mu_i
 * g_i|^2 under sum mu_i = 1 through [G_S 1; 1' 0][mu; nu] = [0; 1], by
 * Gaussian elimination with partial pivoting; false when the system is
 * singular. */
bool AffineMinimum(const std::vector<double> &gram, int32_t s,
                   const std::vector<int32_t> &set, std::vector<double> *mu) {
  const size_t k = set.size();
  const size_t m = k + 1;
  std::vector<double> a(m * (m + 1), 0.0);
  auto at = [&](size_t r, size_t c) -> double & { return a[r * (m + 1) + c]; };
  for (size_t r = 0; r < k; ++r) {
    for (size_t c = 0; c < k; ++c)
      at(r, c) = gram[(size_t)set[r] * (size_t)s + (size_t)set[c]];
    at(r, k) = 1.0;
    at(k, r) = 1.0;
    at(r, m) = 0.0;
  }
  at(k, k) = 0.0;
  at(k, m) = 1.0;
  double scale = 0.0;
  for (double v : a) scale = std::max(scale, std::fabs(v));
  const double tiny = 1e-15 * std::max(1.0, scale);
  for (size_t col = 0; col < m; ++col) {
    size_t piv = col;
    for (size_t r = col + 1; r < m; ++r)
      if (std::fabs(at(r, col)) > std::fabs(at(piv, col))) piv = r;
    if (std::fabs(at(piv, col)) <= tiny) return false;
    if (piv != col)
      for (size_t c = 0; c <= m; ++c) std::swap(at(piv, c), at(col, c));
    for (size_t r = col + 1; r < m; ++r) {
      const double f = at(r, col) / at(col, col);
      if (f == 0.0) continue;
      for (size_t c = col; c <= m; ++c) at(r, c) -= f * at(col, c);
    }
  }
  std::vector<double> x(m, 0.0);
  for (size_t r = m; r-- > 0;) {
    double sum = at(r, m);
    for (size_t c = r + 1; c < m; ++c) sum -= at(r, c) * x[c];
    x[r] = sum / at(r, r);
  }
  mu->assign(x.begin(), x.begin() + (std::ptrdiff_t)k);
  return true;
}

int FindDirection(int32_t s, int32_t n, const double *const *rows, double *direction,
                  double *measure) {
  const size_t ss = (size_t)s;
  std::vector<double> gram(ss * ss, 0.0);
  double gmax = 0.0;
  for (int32_t i = 0; i < s; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      double dot = 0.0;
      for (int32_t k = 0; k < n; ++k) dot += rows[i][k] * rows[j][k];
      gram[(size_t)i * ss + (size_t)j] = gram[(size_t)j * ss + (size_t)i] = dot;
      gmax = std::max(gmax, std::fabs(dot));
    }
  const double tol = 1e-12 * std::max(1.0, gmax);
  /* the weights of all points; the set holds those in use */
  std::vector<double> lambda(ss, 0.0);
  std::vector<int32_t> set;
  int32_t first = 0;
  for (int32_t j = 1; j < s; ++j)
    if (gram[(size_t)j * ss + (size_t)j] < gram[(size_t)first * ss + (size_t)first])
      first = j;
  set.push_back(first);
  lambda[(size_t)first] = 1.0;
  /* x'g_j for every j, and x'x, from the weights */
  auto dots = [&](std::vector<double> *xg) {
    xg->assign(ss, 0.0);
    for (int32_t i : set)
      for (int32_t j = 0; j < s; ++j)
        (*xg)[(size_t)j] += lambda[(size_t)i] * gram[(size_t)i * ss + (size_t)j];
    double xx = 0.0;
    for (int32_t i : set) xx += lambda[(size_t)i] * (*xg)[(size_t)i];
    return xx;
  };
  std::vector<double> xg, mu;
  const int32_t limit = 100 + 50 * s;
  for (int32_t cycle = 0; cycle < limit; ++cycle) {
    const double xx = dots(&xg);
    int32_t j = 0;
    for (int32_t k = 1; k < s; ++k)
      if (xg[(size_t)k] < xg[(size_t)j]) j = k;
    if (!(xg[(size_t)j] < xx - tol)) break;
    if (std::find(set.begin(), set.end(), j) != set.end()) break;
    set.push_back(j);
    /* minor cycles: back into the hull, dropping the points whose weight
     * reaches 0 */
    for (;;) {
      if (!AffineMinimum(gram, s, set, &mu)) {
        /* a set that is not affinely independent: keep the last point */
        break;
      }
      bool inside = true;
      for (size_t k = 0; k < set.size(); ++k)
        if (mu[k] <= 0.0) inside = false;
      if (inside) {
        for (size_t k = 0; k < set.size(); ++k) lambda[(size_t)set[k]] = mu[k];
        break;
      }
      double theta = 1.0;
      for (size_t k = 0; k < set.size(); ++k) {
        const double l = lambda[(size_t)set[k]];
        if (mu[k] <= 0.0 && l - mu[k] > 0.0) theta = std::min(theta, l / (l - mu[k]));
      }
      for (size_t k = 0; k < set.size(); ++k) {
        double &l = lambda[(size_t)set[k]];
        l = (1.0 - theta) * l + theta * mu[k];
      }
      std::vector<int32_t> kept;
      for (int32_t i : set) {
        if (lambda[(size_t)i] <= 1e-15)
          lambda[(size_t)i] = 0.0;
        else
          kept.push_back(i);
      }
      if (kept.empty()) {
        kept.push_back(j);
        lambda[(size_t)j] = 1.0;
      }
      set.swap(kept);
    }
  }
  /* renormalise the weights against rounding */
  double total = 0.0;
  for (double l : lambda) total += l;
  if (total > 0.0)
    for (double &l : lambda) l /= total;
  double norm2 = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    double sum = 0.0;
    for (int32_t i : set) sum += lambda[(size_t)i] * rows[i][k];
    direction[k] = -sum;
    norm2 += sum * sum;
  }
  for (int32_t i = 0; i < s; ++i) direction[n + i] = lambda[(size_t)i];
  *measure = norm2;
  return 0;
}

}  // namespace

void slv9_normalize_gradient_row(int32_t n, double *row) {
  if (row == nullptr || n <= 0) return;
  double norm2 = 0.0;
  for (int32_t k = 0; k < n; ++k) norm2 += row[k] * row[k];
  const double norm = std::sqrt(norm2);
  if (!std::isfinite(norm) || norm <= kTinyRowNorm) {
    for (int32_t k = 0; k < n; ++k) row[k] = 0.0;
    return;
  }
  for (int32_t k = 0; k < n; ++k) row[k] /= norm;
}

int slv9_find_direction(int32_t s, int32_t n, const double *const *rows,
                        double *direction, double *measure) {
  if (measure != nullptr) *measure = 0.0;
  if (direction != nullptr && s >= 1 && n >= 0)
    for (int32_t k = 0; k < n + s; ++k) direction[k] = 0.0;
  if (s < 1 || n < 0 || rows == nullptr || direction == nullptr || measure == nullptr)
    return 1;
  for (int32_t i = 0; i < s; ++i)
    if (rows[i] == nullptr) return 1;
  try {
    return FindDirection(s, n, rows, direction, measure);
  } catch (const std::bad_alloc &) {
    for (int32_t k = 0; k < n + s; ++k) direction[k] = 0.0;
    *measure = 0.0;
    return 1;
  }
}
