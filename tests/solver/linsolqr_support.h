// Test support for the linear solver: owning handles for systems and
// matrices, a matrix built from dense rows by original coordinate, and the
// standard start of a system (matrix, class, region, right-hand sides).
#ifndef TLM_TESTS_SOLVER_LINSOLQR_SUPPORT_H
#define TLM_TESTS_SOLVER_LINSOLQR_SUPPORT_H

#include <memory>
#include <vector>

#include "solver/linsolqr.h"
#include "solver/linsolqr_internal.h"
#include "solver/mtx.h"
#include "tests/support/mtx_check.h"
#include "tests/support/streams.h"

namespace tlm_test {

// Destroys a system after clearing its matrix, so that no notice is printed.
struct SysDeleter {
  void operator()(linsolqr_header *s) const {
    linsolqr_set_matrix(s, nullptr);
    linsolqr_destroy(s);
  }
};
using SysPtr = std::unique_ptr<linsolqr_header, SysDeleter>;

// A matrix of order n holding the nonzeros of rows (dense, by original row
// and column), inserted row by row with columns increasing.
inline MtxPtr MakeDense(const std::vector<std::vector<double>> &rows) {
  int n = static_cast<int>(rows.size());
  std::vector<Entry> entries;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < static_cast<int>(rows[r].size()); ++c)
      if (rows[r][c] != 0.0) entries.push_back({r, c, rows[r][c]});
  return MakeMtx(n, entries);
}

// A system on mtx prepared for the RANKI class with region rows and columns
// lo..hi, timing silenced.
inline SysPtr MakeSystem(mtx_matrix_t mtx, int lo, int hi) {
  SysPtr sys(linsolqr_create());
  linsolqr_set_matrix(sys.get(), mtx);
  linsolqr_prep(sys.get(), linsolqr_class_ranki);
  mtx_region_t reg;
  mtx_make_region(&reg, lo, hi, lo, hi);
  linsolqr_set_region(sys.get(), reg);
  return sys;
}

// Releases every process-wide scratch area, as each test does at its end.
inline void ReleaseScratch() {
  linsolqr_release_scratch();
  mtx_release_scratch();
}

// Silences the timing line of the fast methods for one scope.
struct QuietTiming {
  int saved = g_linsolqr_timing;
  QuietTiming() { g_linsolqr_timing = 0; }
  ~QuietTiming() { g_linsolqr_timing = saved; }
};

}  // namespace tlm_test

#endif
