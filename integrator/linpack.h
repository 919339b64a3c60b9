/* Dense and banded linear algebra of the integrator: LU factorisation and
 * solution of general and band matrices, and the four level-1 vector
 * routines they rest on. The routines keep the classic Fortran calling
 * convention: every argument is passed by pointer, an array argument points
 * at its element 1, and matrices are column-major with a leading dimension,
 * so A(i,j) is a[(i-1) + (j-1)*lda]. The caller owns every array; nothing
 * is allocated. */
#ifndef TLM_INTEGRATOR_LINPACK_H
#define TLM_INTEGRATOR_LINPACK_H

/* LU factorisation of the n by n matrix a (leading dimension lda) by
 * Gaussian elimination with partial pivoting. a is overwritten by the
 * multipliers and U; ipvt[k-1] receives the pivot row of step k. *info is
 * 0, or the last k whose pivot U(k,k) is exactly zero (the factorisation
 * still runs to the end; DGESL must not be called then). */
void DGEFA(double *a, const int *lda, const int *n, int *ipvt, int *info);

/* Solves A*x = b (*job 0) or transpose(A)*x = b (*job nonzero) with the
 * factors of DGEFA; b is overwritten by x. No test for zero pivots. */
void DGESL(const double *a, const int *lda, const int *n, const int *ipvt, double *b,
           const int *job);

/* As DGEFA for a band matrix with ml sub- and mu super-diagonals in band
 * storage: A(i,j) is at row i-j+ml+mu+1 of column j of abd, whose leading
 * dimension lda is at least 2*ml+mu+1; rows 1..ml of abd are work space for
 * the fill-in of the row interchanges. */
void DGBFA(double *abd, const int *lda, const int *n, const int *ml, const int *mu,
           int *ipvt, int *info);

/* As DGESL with the band factors of DGBFA. */
void DGBSL(const double *abd, const int *lda, const int *n, const int *ml, const int *mu,
           const int *ipvt, double *b, const int *job);

/* dy := da*dx + dy over n elements with strides incx and incy; a negative
 * stride walks the vector backwards from element (1-n)*inc+1. Nothing is
 * done for n below 1 or da zero. */
void DAXPY(const int *n, const double *da, const double *dx, const int *incx, double *dy,
           const int *incy);

/* Dot product of dx and dy over n elements with the strides of DAXPY;
 * 0 for n below 1. */
double DDOT(const int *n, const double *dx, const int *incx, const double *dy,
            const int *incy);

/* Position (from 1) of the first element of largest absolute value among n
 * elements of dx taken with stride incx; 0 when n is below 1 or incx is not
 * positive. */
int IDAMAX(const int *n, const double *dx, const int *incx);

/* dx := da*dx over n elements with stride incx; nothing is done when n is
 * below 1 or incx is not positive. */
void DSCAL(const int *n, const double *da, double *dx, const int *incx);

#endif
