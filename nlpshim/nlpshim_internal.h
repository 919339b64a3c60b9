/* What the library's files share: the registration table, one run over
 * IPOPT and the basis statuses made at the final point. Nothing here is
 * exported. */
#ifndef TLM_NLPSHIM_NLPSHIM_INTERNAL_H
#define TLM_NLPSHIM_NLPSHIM_INTERNAL_H

#include <cstdint>
#include <vector>

#include "nlpshim/nlpshim.h"

namespace nlpshim {

/* The function registered for number, or nullptr (number 0..27). */
nlpshim_fn registered(int number);

/* The work memory, in doubles, a run of these sizes needs. */
int64_t memory_estimate(int64_t n, int64_t m, int64_t nz);

/* One run, as COICSM documents it; the required callbacks are there. */
void run(void *usermem, int memsize);

/* The constraint rows' Jacobian at the final point, column by column
 * (rows numbered 0 .. rows - 1 among the constraint rows only). */
struct SparseColumns {
  int rows = 0;
  std::vector<int> start; /* n + 1 positions into row and value */
  std::vector<int> row;   /* constraint row of each entry */
  std::vector<double> value;
};

/* Basis statuses (0 lower, 1 upper, 2 basic, 3 superbasic) of the n columns
 * at x with bounds lo, up (absent bounds as infinities) and hints (1 first
 * among the candidates), as many basic columns as the constraint rows allow
 * with a nonsingular Jacobian. */
std::vector<int> basis_statuses(const std::vector<double> &x,
                                const std::vector<double> &lo,
                                const std::vector<double> &up,
                                const std::vector<int> &hint, const SparseColumns &jac);

}  // namespace nlpshim

#endif
