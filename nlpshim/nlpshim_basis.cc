/* Basis statuses at the final point. An interior-point optimiser has no
 * basis, so one is made: columns at a bound are non-basic there, and of the
 * others as many become basic as there are constraint rows, chosen by a
 * left-looking sparse LU with partial pivoting so that the basic columns'
 * Jacobian is nonsingular whenever the candidates allow it. */
#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "nlpshim/nlpshim_internal.h"

namespace nlpshim {
namespace {

enum { kAtLower = 0, kAtUpper = 1, kBasic = 2, kSuperbasic = 3 };

constexpr double kAtBoundTolerance = 1e-7; /* relative to max(1, |bound|) */
constexpr double kPivotTolerance = 1e-9;   /* relative to the column's largest entry */

bool at_bound(double x, double bound) {
  return std::isfinite(bound) &&
         std::fabs(x - bound) <= kAtBoundTolerance * std::max(1.0, std::fabs(bound));
}

/* The factor built so far: for each basic column in the order taken, its
 * pivot row and the multipliers below the pivot (rows not pivoted then). */
struct LeftLookingLU {
  explicit LeftLookingLU(int rows)
      : step_of_row(rows, -1), work(rows, 0.0), stamp(rows, 0), visited(rows, 0) {}

  std::vector<int> step_of_row; /* pivot step of a row, -1 when not pivoted */
  std::vector<std::vector<std::pair<int, double>>>
      lower;                       /* per step: (row, multiplier) */
  std::vector<double> work;        /* dense accumulator, zero between columns */
  std::vector<int> stamp, visited; /* markers, compared with the column's mark */
  int mark = 0;

  /* Eliminates one column (rows and values) with the steps so far and makes
   * it the next step when its largest remaining entry in a row not yet
   * pivoted is large enough. Returns whether it did. */
  bool take(const int *rows, const double *values, int count) {
    ++mark;
    std::vector<int> pattern; /* every row touched */
    double amax = 0.0;
    for (int i = 0; i < count; ++i) {
      int r = rows[i];
      assert(r >= 0 && r < static_cast<int>(work.size()));
      if (stamp[r] != mark) {
        stamp[r] = mark;
        pattern.push_back(r);
      }
      work[r] += values[i];
      amax = std::max(amax, std::fabs(values[i]));
    }
    bool taken = false;
    if (amax > 0.0 && std::isfinite(amax)) {
      /* the reach through the factor, depth first, in topological order */
      std::vector<int> topo;
      std::vector<std::pair<int, size_t>> stack;
      for (size_t s = 0; s < pattern.size(); ++s) {
        int start = pattern[s];
        if (step_of_row[start] < 0 || visited[start] == mark) continue;
        visited[start] = mark;
        stack.push_back({start, 0});
        while (!stack.empty()) {
          auto &[row, next] = stack.back();
          const auto &col = lower[step_of_row[row]];
          if (next < col.size()) {
            int r = col[next++].first;
            if (stamp[r] != mark) {
              stamp[r] = mark;
              pattern.push_back(r);
            }
            if (step_of_row[r] >= 0 && visited[r] != mark) {
              visited[r] = mark;
              stack.push_back({r, 0});
            }
          } else {
            topo.push_back(row);
            stack.pop_back();
          }
        }
      }
      for (auto it = topo.rbegin(); it != topo.rend(); ++it) {
        double xp = work[*it];
        if (xp == 0.0) continue;
        for (const auto &[r, l] : lower[step_of_row[*it]]) work[r] -= l * xp;
      }
      int pivot = -1;
      double best = 0.0;
      for (int r : pattern)
        if (step_of_row[r] < 0 && std::fabs(work[r]) > best) {
          best = std::fabs(work[r]);
          pivot = r;
        }
      if (pivot >= 0 && best >= kPivotTolerance * amax) {
        std::vector<std::pair<int, double>> col;
        for (int r : pattern)
          if (r != pivot && step_of_row[r] < 0 && work[r] != 0.0)
            col.push_back({r, work[r] / work[pivot]});
        step_of_row[pivot] = static_cast<int>(lower.size());
        lower.push_back(std::move(col));
        taken = true;
      }
    }
    for (int r : pattern) work[r] = 0.0;
    return taken;
  }
};

}  // namespace

std::vector<int> basis_statuses(const std::vector<double> &x,
                                const std::vector<double> &lo,
                                const std::vector<double> &up,
                                const std::vector<int> &hint, const SparseColumns &jac) {
  const int n = static_cast<int>(x.size());
  std::vector<int> status(n, kSuperbasic);
  /* columns at a bound, then the candidates in their order */
  std::vector<int> candidates;
  std::vector<double> distance(n, std::numeric_limits<double>::infinity());
  for (int j = 0; j < n; ++j) {
    if (at_bound(x[j], lo[j])) {
      status[j] = kAtLower;
    } else if (at_bound(x[j], up[j])) {
      status[j] = kAtUpper;
    } else {
      if (std::isfinite(lo[j])) distance[j] = x[j] - lo[j];
      if (std::isfinite(up[j])) distance[j] = std::min(distance[j], up[j] - x[j]);
      candidates.push_back(j);
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
    bool ha = hint[a] == 1, hb = hint[b] == 1;
    if (ha != hb) return ha;
    return distance[a] > distance[b];
  });
  if (static_cast<int>(candidates.size()) <= jac.rows) {
    for (int j : candidates) status[j] = kBasic;
    return status;
  }
  LeftLookingLU lu(jac.rows);
  int basic = 0;
  for (int j : candidates) {
    if (basic == jac.rows) break;
    int first = jac.start[j];
    if (lu.take(jac.row.data() + first, jac.value.data() + first,
                jac.start[j + 1] - first)) {
      status[j] = kBasic;
      ++basic;
    }
  }
  return status;
}

}  // namespace nlpshim
