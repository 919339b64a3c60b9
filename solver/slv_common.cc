/* Common solver utilities: vectors and their dot product, the null output
 * file, labels, and the direct solves of one equation for one variable.
 * Built without floating-point contraction: the dot product's order of
 * rounding is part of its contract. */
#include "solver/slv_common.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <memory>

#include "solver/slv_calc.h"
#include "solver/slv_logrel.h"
#include "solver/slv_rel.h"
#include "solver/slv_relman.h"
#include "solver/slv_var.h"
#include "utilities/print.h"
#include "utilities/timer.h"

// Provides arithmetic on ranged vectors, a shared fallback stream, record labels and direct solves
// of one equation. The vector functions work from a start pointer, vec plus the range's low, and a
// length of high - low + 1; inner product and norm both end in slvvec_dot and so share its
// rounding. The two singleton solvers get candidate values from the relation code, then decide
// whether one may be written into the variable's record. Between calls the code keeps just the
// replaceable clock pointer and the null stream that get_output_file opens on demand.
double (*slv_cpu_clock)(void) = tm_cpu_seconds;

/* The null output file: opened at most once, never closed. */
static FILE *g_null_output_file = nullptr;

void slvvec_zero(slv_vector_t *v) {
  // Both bounds are inclusive: low 3 and high 7 clear 5 entries, starting at vec[3].
  mtx_clear_real_vector(v->vec + v->rng->low, v->rng->high - v->rng->low + 1);
}

// The length comes from src alone and dst's high is not consulted: a source range 2..5 writes 4
// entries from dst's low, whatever dst's range says.
void slvvec_copy(const slv_vector_t *src, slv_vector_t *dst) {
  const int32_t n = src->rng->high - src->rng->low + 1;
  if (n <= 0) return;
  const double *from = src->vec + src->rng->low;
  std::copy(from, from + n, dst->vec + dst->rng->low);
}

double slvvec_inner_product(const slv_vector_t *a, const slv_vector_t *b) {
  // b's high is not read either, so b needs at least as many entries from its low as a's range
  // has.
  return slvvec_dot(a->rng->high - a->rng->low + 1, a->vec + a->rng->low,
                    b->vec + b->rng->low);
}

double slvvec_square_norm(slv_vector_t *v) {
  // The accurate flag is left alone; a client that relies on it must set it after this call.
  v->norm2 = slvvec_inner_product(v, v);
  return v->norm2;
}

// The two vec arrays must not overlap where both ranges reach, because y[k] is stored while later
// passes still read x.
void slvvec_matrix_product(mtx_matrix_t mtx, const slv_vector_t *v, slv_vector_t *prod,
                           double scale, int transpose) {
  const double *x = v->vec;
  double *y = prod->vec;
  assert(prod->rng->high < mtx_order(mtx) && v->rng->high < mtx_order(mtx));
  for (int32_t k = prod->rng->low; k <= prod->rng->high; ++k) {
    double sum = 0.0;
    // The fixed coordinate is k and the moving one starts at mtx_NONE, which makes the first call
    // begin the row or column; the same value coming back marks its end. A row or column without
    // elements in v's range leaves the sum at 0.
    mtx_coord_t at{transpose ? mtx_NONE : k, transpose ? k : mtx_NONE};
    if (transpose) {
      for (double value = mtx_next_in_col(mtx, &at, v->rng); at.row != mtx_NONE;
           value = mtx_next_in_col(mtx, &at, v->rng)) {
        sum += value * x[at.row];
      }
    } else {
      for (double value = mtx_next_in_row(mtx, &at, v->rng); at.col != mtx_NONE;
           value = mtx_next_in_row(mtx, &at, v->rng)) {
        sum += value * x[at.col];
      }
    }
    // Scaling is applied once to the finished sum: elements 3 and 4 against x values 1 and 2 give
    // 11, and scale 2 stores 22.
    y[k] = scale * sum;
  }
}

double slvvec_dot(int32_t n, const double *a, const double *b) {
  if (n <= 0) return 0.0;
  double sum = 0.0;
  // The remainder is taken first so that the second loop always has whole groups: n = 6 adds
  // products 0 and 1 singly, then 2 to 5 as one group; n = 4 goes straight to the group.
  const int32_t lead = n % 4;
  int32_t i = 0;
  for (; i < lead; ++i) sum += a[i] * b[i];
  for (; i < n; i += 4) {
    // Floating-point addition is not associative, so regrouping these terms or adding them to sum
    // one by one can change the last bits of each norm built on this.
    const double group =
        ((a[i] * b[i] + a[i + 1] * b[i + 1]) + a[i + 2] * b[i + 2]) + a[i + 3] * b[i + 3];
    sum += group;
  }
  return sum;
}

FILE *get_output_file(FILE *fp) {
  if (fp != nullptr) return fp;
  if (g_null_output_file == nullptr) {
    static const char kNullDevice[] = "/dev/null";
    g_null_output_file = fopen(kNullDevice, "w");
    if (g_null_output_file == nullptr) {
      Tlm_FPrintf(g_error_stream, "ERROR:  (slv) get_output_file\n");
      Tlm_FPrintf(g_error_stream, "        Unable to open %s.\n", kNullDevice);
    }
  }
  // The same stream is handed to every caller that passes NULL, so none of them may close it.
  return g_null_output_file;
}

namespace {

/* The name text (the caller's to free), or the solver index when it begins
 * with "?". */
void PrintLabel(FILE *fp, char *name, int32_t sindex) {
  if (name != nullptr && name[0] != '?') {
    Tlm_FPrintf(fp, "%s", name);
  } else {
    Tlm_FPrintf(fp, "%d", sindex);
  }
  // Reached on both branches, so a name that was rejected for its "?" is released too; free
  // accepts NULL.
  free(name);
}

}  // namespace

void slv_print_var_label(FILE *fp, slv_system_t sys, const slv_var_t *var) {
  if (fp == nullptr || sys == nullptr || var == nullptr) return;
  PrintLabel(fp, var_name_string(sys, var), var_sindex(var));
}

void slv_print_rel_label(FILE *fp, slv_system_t sys, const slv_rel_t *rel) {
  if (fp == nullptr || sys == nullptr || rel == nullptr) return;
  PrintLabel(fp, rel_name_string(sys, rel), rel_sindex(rel));
}

void slv_print_dis_label(FILE *fp, slv_system_t sys, const slv_dis_t *dis) {
  if (fp == nullptr || sys == nullptr || dis == nullptr) return;
  PrintLabel(fp, dis_name_string(sys, dis), dis_sindex(dis));
}

void slv_print_logrel_label(FILE *fp, slv_system_t sys, const slv_logrel_t *lrel) {
  if (fp == nullptr || sys == nullptr || lrel == nullptr) return;
  PrintLabel(fp, logrel_name_string(sys, lrel), logrel_sindex(lrel));
}

namespace {

/* The residual of rel evaluated plainly into a local flag, SIGFPE held
 * ignored when the relation's kind needs it. */
void Reevaluate(slv_rel_t *rel) {
  int ok = 1;
  // The value returned by the push has to go to the matching pop, which must follow the evaluation
  // on every path.
  const int pushed = calc_fpe_ignore_push(calc_kind_bit(rel->kind));
  relman_residual(rel, &ok, 0);
  calc_fpe_ignore_pop(pushed);
}

/* Whether candidate c of var is accepted for rel (see slv_solve_singleton). */
bool TryCandidate(slv_rel_t *rel, slv_var_t *var, double c, double tol, int ignore_bounds,
                  int scaled) {
  if (ignore_bounds) {
    var_set_value(var, c);
    return true;
  }
  const double lower = var_lower_bound(var);
  const double upper = var_upper_bound(var);
  // The bounds themselves count as inside, so a candidate equal to one is accepted without a
  // satisfaction test.
  if (lower <= c && c <= upper) {
    var_set_value(var, c);
    Reevaluate(rel);
    return true;
  }
  /* clamped to the bound it crosses, kept when the relation holds there */
  const double old = var_value(var);
  // With bounds 0 and 10, candidate 12 is tried as 10 and candidate -3 as 0. The value must be set
  // before the residual is evaluated, since the test below judges the relation at that point.
  var_set_value(var, c < lower ? lower : upper);
  Reevaluate(rel);
  const uint32_t satisfied =
      scaled ? relman_test_satisfied_scaled(rel, tol) : relman_test_satisfied(rel, tol);
  if (satisfied) return true;
  var_set_value(var, old);
  return false;
}

}  // namespace

int32_t slv_solve_singleton(slv_system_t sys, slv_rel_t *rel, slv_var_t *var, FILE *fp,
                            double tol, int ignore_bounds, int scaled) {
  int able = 0;
  int count = 0;
  const double *candidates = relman_solve_for_var(rel, var, &able, &count, tol);
  // Checked before the candidates so that "cannot be solved directly" (0) stays distinct from
  // "solvable, but no value" (-1).
  if (!able) return 0;
  /* a count of -1 means none */
  if (candidates == nullptr || count <= 0) return -1;
  // The first accepted candidate ends the search, so with several acceptable roots the one latest
  // in the array wins.
  for (int k = count - 1; k >= 0; --k) {
    if (TryCandidate(rel, var, candidates[k], tol, ignore_bounds, scaled)) return 1;
  }
  if (fp != nullptr) {
    Tlm_FPrintf(fp, "Ignoring potential solutions for variable\n");
    var_print_name(sys, var, fp);
    Tlm_FPrintf(fp, "\nin equation\n");
    rel_print_name(sys, rel, fp);
    Tlm_FPrintf(fp, "\n");
    for (int k = count - 1; k >= 0; --k) {
      Tlm_FPrintf(fp, "Rejected solution: %.18g\n", candidates[k]);
    }
  }
  return -1;
}

int32_t slv_solve_log_singleton(slv_system_t sys, slv_logrel_t *lrel, slv_dis_t *dis,
                                FILE *fp, int perturb, gl_list_t list) {
  int able = 0;
  int count = 0;
  /* the caller owns the values on every path */
  std::unique_ptr<int32_t[], void (*)(void *)> values(
      logrelman_solve_for_dis(lrel, dis, &able, &count, perturb, list), free);
  // Returning here still frees the array, through the unique_ptr's deleter.
  if (!able) return 0;
  if (values == nullptr || count <= 0) return -1;
  if (count == 1) {
    // The values occupy slots 1 to count, not 0 to count - 1, so a single solution sits in slot 1.
    dis_set_inst_and_field_value(dis, values[1]);
    logrel_set_residual(lrel, 1);
    return 1;
  }
  if (fp != nullptr) {
    Tlm_FPrintf(fp, "Ignoring potential solutions for discrete variable\n");
    dis_print_name(sys, dis, fp);
    Tlm_FPrintf(fp, "\nin equation\n");
    logrel_print_name(sys, lrel, fp);
    Tlm_FPrintf(fp, "\n");
    // Runs down to slot 1 inclusive: with count 3 it prints slots 3, 2 and 1.
    for (int k = count; k >= 1; --k)
      Tlm_FPrintf(fp, "Rejected solution: %d \n", values[k]);
  }
  return 2;
}
