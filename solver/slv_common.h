/* What the solver clients share: a vector over an index range with its few
 * operations and the dot-product kernel that fixes the rounding of every
 * norm, the fallback output file, the labels of records, and the direct
 * solution of one equation (real or logical) for one variable. Owns the
 * null output file. */
#ifndef TLM_SOLVER_SLV_COMMON_H
#define TLM_SOLVER_SLV_COMMON_H

#include <cstdint>
#include <cstdio>

#include "solver/mtx.h"
#include "solver/slv_types.h"
#include "utilities/list.h"

/* A vector over the inclusive range rng of the index array vec. It owns
 * neither; the client allocates and frees both. */
typedef struct slv_vector {
  double norm2;     /* last value computed by slvvec_square_norm */
  mtx_range_t *rng; /* the indices low..high the vector covers */
  double *vec;      /* values, indexed as the range is; entries outside the
                       range are never touched here */
  int accurate;     /* set by the clients when norm2 is up to date */
} slv_vector_t;

/* Entries low..high set to 0. */
void slvvec_zero(slv_vector_t *v);
/* Copies the source's high-low+1 entries from its low onwards to the
 * target's low onwards; the target must have room. */
void slvvec_copy(const slv_vector_t *src, slv_vector_t *dst);
/* slvvec_dot over a's range length, from a's low in a and b's low in b. */
double slvvec_inner_product(const slv_vector_t *a, const slv_vector_t *b);
/* The inner product of v with itself, stored in v->norm2 and returned. */
double slvvec_square_norm(slv_vector_t *v);
/* prod = scale * (mtx v), or scale * (transposed mtx v) when transpose is
 * nonzero, over prod's range, counting only elements whose column (row)
 * lies in v's range; in the matrix's current numbering. Ranges must lie
 * within the matrix order. */
void slvvec_matrix_product(mtx_matrix_t mtx, const slv_vector_t *v, slv_vector_t *prod,
                           double scale, int transpose);
/* The sum of a[i] * b[i] for i below n (0 for n <= 0), in one fixed order:
 * the first n mod 4 products one at a time, then each group of four summed
 * as ((p0 + p1) + p2) + p3 before it is added. */
double slvvec_dot(int32_t n, const double *a, const double *b);

/* fp itself; for NULL the null output file ("/dev/null", opened on first
 * need and never closed). NULL when it cannot be opened, after
 * "ERROR:  (slv) get_output_file\n" and "        Unable to open %s.\n"; the
 * next call tries again. */
FILE *get_output_file(FILE *fp);

/* The record's name relative to the system's root, or its solver index
 * when that name begins with "?" (the record lies outside the root).
 * Nothing when an argument is NULL. */
void slv_print_var_label(FILE *fp, slv_system_t sys, const slv_var_t *var);
void slv_print_rel_label(FILE *fp, slv_system_t sys, const slv_rel_t *rel);
void slv_print_dis_label(FILE *fp, slv_system_t sys, const slv_dis_t *dis);
void slv_print_logrel_label(FILE *fp, slv_system_t sys, const slv_logrel_t *lrel);

/* Solves the equality rel for var directly. The candidates are tried from
 * the last to the first: with ignore_bounds the first tried is set without
 * evaluating; one within var's bounds is set and the residual evaluated
 * (plain arithmetic); one outside is clamped to the bound crossed, the
 * residual evaluated, and accepted when the relation is then satisfied
 * within tol (relative to its nominal when scaled), else the old value is
 * put back. Returns 1 solved, 0 when rel cannot be solved for var
 * directly, -1 when no candidate was accepted; then, when there was a
 * candidate and fp is given, the rejected candidates are reported on fp. */
int32_t slv_solve_singleton(slv_system_t sys, slv_rel_t *rel, slv_var_t *var, FILE *fp,
                            double tol, int ignore_bounds, int scaled);
/* Solves the logical relation for dis directly (perturb and list as for
 * SATISFIED terms). One satisfying value: it is set into dis and its
 * instance, the logical relation's residual becomes TRUE, 1. Several: they
 * are reported on fp (nothing for a NULL fp), nothing changes, 2. None: -1.
 * 0 when the relation cannot be solved for dis. */
/* The solver clients' CPU clock in seconds, tm_cpu_seconds; a test may put
 * a fake clock in its place. */
extern double (*slv_cpu_clock)(void);

int32_t slv_solve_log_singleton(slv_system_t sys, slv_logrel_t *lrel, slv_dis_t *dis,
                                FILE *fp, int perturb, gl_list_t list);

#endif
