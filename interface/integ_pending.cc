/* Stand-ins for the sensitivity matrix routines until they arrive. */
#include "interface/integ_pending.h"

#include <cstdlib>

// Each row is a separate zeroed block, reached as m[row][col]; the one spare element keeps every
// request above zero bytes when rows or cols is 0.
double **Integ_make_matrix(int32_t rows, int32_t cols) {
  auto **m =
      static_cast<double **>(calloc(static_cast<size_t>(rows) + 1, sizeof(double *)));
  if (m == nullptr) return nullptr;
  for (int32_t r = 0; r < rows; ++r)
    m[r] = static_cast<double *>(calloc(static_cast<size_t>(cols) + 1, sizeof(double)));
  return m;
}

// rows must match the count given to Integ_make_matrix, because each row is freed separately.
void Integ_free_matrix(double **matrix, int32_t rows) {
  if (matrix == nullptr) return;
  for (int32_t r = 0; r < rows; ++r) free(matrix[r]);
  free(matrix);
}

int SensitivityDyDx(slv_system_t, double **, int32_t *, int32_t, int32_t *, int32_t) {
  return 1;
}
