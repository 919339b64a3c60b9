/* The conditional-modelling solver's internal operations, for the client's
 * files and their tests. */
#ifndef TLM_SOLVER_SLV9_INTERNAL_H
#define TLM_SOLVER_SLV9_INTERNAL_H

#include <cstdint>

/* Divides the first n entries of row by their 2-norm. A row whose norm is
 * not finite or at most 1e-14 carries no direction and is set to zero
 * instead (its last entry, row[n], is left alone). */
void slv9_normalize_gradient_row(int32_t n, double *row);

/* The common descent direction of s merit functions whose gradients over n
 * variables are the first n entries of rows[0..s-1]: the negative of the
 * point of least norm in the convex hull of the gradients (Wolfe's
 * nearest-point algorithm on their Gram matrix). direction (n + s
 * entries) gets the direction d in 0..n-1 and the weights of the gradients
 * in n..n+s-1; *measure gets |d|^2, 0 when some convex combination of the
 * gradients vanishes. Every gradient g then has g.d <= -|d|^2 (to
 * rounding). 0 done; 1 for s < 1, n < 0, a NULL argument or no memory
 * (direction and measure zeroed when given). */
int slv9_find_direction(int32_t s, int32_t n, const double *const *rows,
                        double *direction, double *measure);

#endif
