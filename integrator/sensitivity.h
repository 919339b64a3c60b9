/* Sensitivities of a solved square system: the derivatives of chosen output
 * variables by chosen input variables at the current point, from the
 * selected client's linearisation (its system matrix and linear system).
 * Owns the dense dy/dx matrix type and the two cached counts of included
 * equalities and free variables.
 *
 * The steps use the matrix package's process-wide cursors and scratch
 * vectors and the linear system of the selected client, so they are
 * single-threaded and not reentrant. */
#ifndef TLM_INTEGRATOR_SENSITIVITY_H
#define TLM_INTEGRATOR_SENSITIVITY_H

#include <cstdint>

#include "solver/linsolqr.h"
#include "solver/mtx.h"
#include "solver/slv_types.h"

/* A dense matrix held as an array of row pointers, each row its own
 * zero-filled block: element [j][i] is the derivative of output j by
 * input i. */
typedef double **DyDxMatrix;

/* A new matrix of rows row pointers, each to cols zero-filled doubles.
 * NULL when memory runs out (what was made is freed) or for a negative
 * count. The caller frees it with Integ_free_matrix and the same rows. */
DyDxMatrix Integ_make_matrix(int32_t rows, int32_t cols);

/* Frees every non-NULL row of the first rows, then the array; a NULL
 * matrix is ignored. */
void Integ_free_matrix(DyDxMatrix matrix, int32_t rows);

/* Forgets both cached counts; the next Sens_count_rels and Sens_count_vars
 * count the system afresh. SensitivityDyDx calls it first. */
void Sens_reset_counts(void);

/* The number of solver relations that are included, equalities and active
 * (filter {0x488, 0x488}); counted on first use after a reset, then
 * cached. */
int32_t Sens_count_rels(slv_system_t sys);

/* The number of solver variables that are incident, solver variables,
 * active and not fixed (filter {0x2200A, 0x2000A}); counted on first use
 * after a reset, then cached. */
int32_t Sens_count_vars(slv_system_t sys);

/* Fills matrix (n_out rows of n_in columns, made by Integ_make_matrix) with
 * the derivatives of the outputs by the inputs, both arrays of variable
 * solver indices, all other inputs held: the negated solution of J s = a_i
 * at each output, J the factored square block of the free variables and a_i
 * the Jacobian column of input i. Resets the counts first. Returns 0; 1 for
 * a NULL system ("The solve system does not exist !\n") or a failed
 * Jacobian ("Early termination due to failure in calc Jacobian\n"), both on
 * the error stream, the matrix then unusable. The selected client must have
 * presolved the system: its coefficient matrix is cleared and refilled and
 * its linear system refactored, so its next presolve or resolve starts its
 * factors afresh. The added right-hand side is removed again. */
int SensitivityDyDx(slv_system_t sys, DyDxMatrix matrix, const int32_t *inputs,
                    int32_t n_in, const int32_t *outputs, int32_t n_out);

/* Clears the client's system matrix and fills, in current row order, the
 * first Sens_count_rels rows with the gradients of their relations over
 * every solver variable (fixed ones included), with the plain evaluator,
 * storing each residual in its relation. Returns 0; 1 when the client has
 * no linear system or matrix, or when calc_ok was cleared during the pass.
 * A relation whose plain gradient fails leaves its row empty. */
int CalcJacobian(slv_system_t sys);

/* Factors the square region 0..size-1 (size the larger of the two counts)
 * of the client's linear system in natural order, with its factor method (3
 * when it has none), the linear solver's timing line switched off
 * meanwhile. Returns 0; factorisation errors are reported by the linear
 * solver. */
int LUFactorJacobian(slv_system_t sys);

/* For each input, solves the factored system for the input's Jacobian
 * column (copied into rhs, which is on the linear system and at least the
 * matrix's capacity long, all zero on entry and again on return) and sets
 * matrix[j][i] to minus the solution at outputs[j]. Returns 0; 1 when the
 * solution vector cannot be had (the matrix untouched). */
int Compute_dy_dx(slv_system_t sys, double *rhs, DyDxMatrix matrix, const int32_t *inputs,
                  int32_t n_in, const int32_t *outputs, int32_t n_out);

/* ---- The bodies of the three steps, which the external sensitivity
 * methods share with different settings ---- */

/* Clears mtx and fills the first Sens_count_rels current rows with the
 * gradients of their relations (the relation at original row
 * mtx_org_of_row) over the variables that pass filter, with the guarded
 * evaluator when safe is nonzero, else the plain one; store_residual
 * nonzero stores each residual in its relation. Marks lqr_sys changed.
 * Returns 0, or 1 when calc_ok was cleared during the pass. */
int Sens_fill_jacobian(slv_system_t sys, linsolqr_system_t lqr_sys, mtx_matrix_t mtx,
                       const struct slv_filter *filter, int safe, int store_residual);

/* Factors rows and columns 0..size-1 of lqr_sys's matrix in natural order
 * with the system's factor method (3 when it has none); quiet nonzero
 * switches the timing line off meanwhile. */
void Sens_factor_block(linsolqr_system_t lqr_sys, int32_t size, int quiet);

/* The solves of Compute_dy_dx on lqr_sys and its matrix mtx; report
 * nonzero prints, after each input's solve, "This is the rhs and solution
 * for rhs #%d orgcol%d\n" and one "%12.8g  %12.8g\n" line per capacity
 * position on the error stream. Returns 0; 1 when the solution vector
 * cannot be had. */
int Sens_solve_columns(linsolqr_system_t lqr_sys, mtx_matrix_t mtx, double *rhs,
                       DyDxMatrix matrix, const int32_t *inputs, int32_t n_in,
                       const int32_t *outputs, int32_t n_out, int report);

#endif
