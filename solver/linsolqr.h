/* The sparse linear solver: a system wraps one caller-owned coefficient
 * matrix and any number of caller-owned right-hand sides, factors a square
 * diagonal block of the matrix with one of the RANKI LU methods, solves
 * normally or transposed, and answers rank, pivot and dependency queries.
 *
 * Not reentrant, not thread-safe: g_linsolqr_timing, the shared elimination
 * data of the fastest method, and the matrix package's cursors and scratch
 * vectors are process-wide, so only one factorisation or solve may run at a
 * time in the whole process.
 *
 * Vector numbering. A normal right-hand side is indexed by original row; a
 * value of the solution is asked for by original column. A transposed one
 * is indexed by original column and its values are asked for by original
 * row. Every right-hand side, and every vector handed to
 * linsolqr_copy_solution, must be at least the system's capacity long: the
 * capacity follows the largest coefficient matrix the system has factored
 * (the matrix's capacity, not its order) and never shrinks. */
#ifndef TLM_SOLVER_LINSOLQR_H
#define TLM_SOLVER_LINSOLQR_H

#include <cstdint>

#include "solver/mtx.h"

typedef struct linsolqr_header *linsolqr_system_t;

/* Factor classes. */
enum linsolqr_factor_class_t {
  linsolqr_class_none = 0,   /* no class (also an unknown method's class) */
  linsolqr_class_ranki = 100 /* the RANKI LU family */
};

/* Factor methods, all of class 100. */
enum linsolqr_factor_method_t {
  linsolqr_fm_none = 0,
  linsolqr_fm_ranki = 1,          /* "SPK1/RANKI" */
  linsolqr_fm_ranki_row = 2,      /* "SPK1/RANKI+ROW" */
  linsolqr_fm_fast_ranki = 3,     /* "Fast-SPK1/RANKI" */
  linsolqr_fm_fast_ranki_row = 4, /* "Fast-SPK1/RANKI+ROW" */
  linsolqr_fm_mr_ranki = 7        /* "Fastest-SPK1/MR-RANKI" */
};

/* Reorder methods. */
enum linsolqr_reorder_method_t {
  linsolqr_rm_none = 0,
  linsolqr_rm_natural = 1000, /* "Natural": sets the active range only */
  linsolqr_rm_spk1 = 2000,    /* "SPK1" on the active block */
  linsolqr_rm_tspk1 = 3000    /* "TSPK1", the column-wise SPK1, on the active block */
};

/* Nonzero (1 at start): methods 3, 4 and 7 print their timing line
 * "A-NNZ: %d Factor time: %f Fill %g\n" after every factorisation. */
extern int g_linsolqr_timing;

/* Names and classes. The strings are static; the caller never frees them. */
const char *linsolqr_factor_method_list(void);
int linsolqr_factor_class_of_method(int method); /* 100 or 0 */
const char *linsolqr_reorder_method_name(int code);
const char *linsolqr_reorder_method_text(int code);
const char *linsolqr_factor_method_name(int code);
const char *linsolqr_factor_method_text(int code);

/* A new, empty system (no matrix, no right-hand sides, not prepared), or
 * NULL when memory runs out. The creator owns it. */
linsolqr_system_t linsolqr_create(void);
/* Frees the system with its factors, inverse, right-hand-side records,
 * solution vectors and LU data. The coefficient matrix and the rhs vectors
 * belong to the caller and are left alone (a matrix still set draws a
 * three-line notice). */
void linsolqr_destroy(linsolqr_system_t sys);
/* Sets (NULL clears) the coefficient matrix; the system does not own it. */
void linsolqr_set_matrix(linsolqr_system_t sys, mtx_matrix_t mtx);
mtx_matrix_t linsolqr_get_matrix(linsolqr_system_t sys);
/* Copies the region to factor (by value); the active block is the square
 * common to its row and column ranges. */
void linsolqr_set_region(linsolqr_system_t sys, mtx_region_t region);
/* Prepares for a factor class: 0 for class 100, 1 (with a message, class
 * reset to 0) for any other class or a bad handle. */
int linsolqr_prep(linsolqr_system_t sys, int fclass);
/* Frees the shared elimination data of the fastest method; a later
 * factorisation allocates it again. Called once at shut-down. */
void linsolqr_release_scratch(void);

/* Right-hand sides. The system keeps a record per rhs but never writes or
 * frees the caller's vector; the vector is the record's key. */
void linsolqr_add_rhs(linsolqr_system_t sys, double *rhs, int transpose);
void linsolqr_remove_rhs(linsolqr_system_t sys, double *rhs);
int linsolqr_number_of_rhs(linsolqr_system_t sys);
/* The rhs added n-th, 0 the oldest; NULL outside 0..count-1. */
double *linsolqr_get_rhs(linsolqr_system_t sys, int n);
void linsolqr_rhs_was_modified(linsolqr_system_t sys, double *rhs);
/* Marks the factors out of date (also clears the dependency results). */
void linsolqr_matrix_was_changed(linsolqr_system_t sys);

/* Tolerances. An accepted value marks the system changed (even when it
 * equals the old one); a refused one prints two lines and changes nothing.
 * The pivot zero accepts any value >= 0, the others 0..1. */
void linsolqr_set_pivot_zero(linsolqr_system_t sys, double v);
void linsolqr_set_pivot_tolerance(linsolqr_system_t sys, double v);
void linsolqr_set_condition_tolerance(linsolqr_system_t sys, double v);
void linsolqr_set_drop_tolerance(linsolqr_system_t sys, double v);

/* Reorders the coefficient matrix itself over the region's active block:
 * 0 on success, nonzero (with "Error %d in reordering with %s\n", the
 * stored reorder method then 0) on failure. */
int linsolqr_reorder(linsolqr_system_t sys, mtx_region_t *region, int code);
/* Factors the stored region with the method: 0 on success (at once, without
 * work, when already factored), 1 for a method outside the system's class
 * (silently) or a failed factorisation (with a message). A region holding a
 * NaN or an infinite entry is refused with a message naming its original
 * row and column; the system is then left without factors, so that solves
 * fail until a factorisation succeeds. */
int linsolqr_factor(linsolqr_system_t sys, int method);
int linsolqr_factor_method(linsolqr_system_t sys);  /* 0 when none */
int linsolqr_reorder_method(linsolqr_system_t sys); /* 0 when none */
/* Pivots of the last factorisation; -1 before any. */
int linsolqr_rank(linsolqr_system_t sys);
double linsolqr_smallest_pivot(linsolqr_system_t sys);
/* The factors matrix, owned by the system (valid until the next
 * factorisation or the destruction). */
mtx_matrix_t linsolqr_get_factors(linsolqr_system_t sys);

/* Solves for the rhs: 0 on success (also for an rhs already solved); 1 when
 * no factorisation was ever made or the rhs is not on the list (NULL
 * included), with two lines. */
int linsolqr_solve(linsolqr_system_t sys, double *rhs);
/* One value of a solved rhs: by original column for a normal rhs, by
 * original row for a transposed one; 0.0 with a message on failure. The
 * number must be below the factors matrix's order. */
double linsolqr_var_value(linsolqr_system_t sys, double *rhs, int var);
/* Fills the caller's vector (capacity entries) with every value of a solved
 * rhs: 0 on success, 1 with a message on failure (vector untouched). */
int linsolqr_copy_solution(linsolqr_system_t sys, double *rhs, double *vector);

/* Sets the bits of the original rows and columns of every pivoted position
 * (bit arrays of capacity bits, owned by the caller): 1, or 0 and nothing
 * set when unfactored. */
int linsolqr_mark_pivots(linsolqr_system_t sys, uint32_t *rowbits, uint32_t *colbits);
/* The unpivoted positions low + rank .. high: index = original row (column),
 * value = the pivot-array entry; a new vector the caller frees with
 * mtx_destroy_sparse, NULL when there is none or on failure. */
mtx_sparse_t *linsolqr_unpivoted_rows(linsolqr_system_t sys);
mtx_sparse_t *linsolqr_unpivoted_cols(linsolqr_system_t sys);
/* Express every unpivoted row (column) of the region in terms of the
 * pivoted ones; the coefficients are kept in the factors matrix. */
void linsolqr_calc_row_dependencies(linsolqr_system_t sys);
void linsolqr_calc_col_dependencies(linsolqr_system_t sys);
/* The dependency of an unpivoted original row (column): index = original
 * row (column) of a pivoted one, value = its coefficient. A new vector the
 * caller frees with mtx_destroy_sparse; NULL when unfactored, not computed
 * or the number is not an unpivoted one. */
mtx_sparse_t *linsolqr_row_dependence_sparse(linsolqr_system_t sys, int orgrow);
mtx_sparse_t *linsolqr_col_dependence_sparse(linsolqr_system_t sys, int orgcol);
/* The coefficient of pivoted original column ind in the dependency of
 * original column dep (1.0 or 0.0 when dep is pivoted itself); 0.0 with a
 * message when ind is not pivoted. */
double linsolqr_org_col_dependency(linsolqr_system_t sys, int dep, int ind);

/* Condition estimate of matrix a: the Frobenius norm of a over the region
 * (high bounds exclusive; mtx_ENTIRE_MATRIX for rows and columns 0 up to the
 * assigned rank) times the Frobenius norm of the inverse that sys (holding
 * the factored matrix) gives column by column. Prints its time and its
 * three numbers on the error stream. 1e20 for a null matrix or a system
 * without a matrix. */
double mtx_linsolqr_condition(linsolqr_system_t sys, mtx_matrix_t a,
                              mtx_region_t *region);

#endif
