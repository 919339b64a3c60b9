/* Included by every C file the program generates for compiled relation
 * residuals, and built by the machine's C compiler (plain C): the record of
 * the residual table a generated library hands the program, the attribute
 * that exports its entry point, and the program's routines that the
 * generated texts call. The prototypes are those of compiler/func.h. */
#ifndef TLM_BTPROLOG_H
#define TLM_BTPROLOG_H

#include <math.h>
#include <stddef.h>

/* Exports the entry point from the shared library. */
#define EXPORT __attribute__((visibility("default")))

/* One row of the exported table: the residual function, called with the
 * relation's variable values (x[i-1] for variable i) and writing the
 * residual through its second argument, and a gradient function that
 * generated code leaves empty. Row 0 is always empty. */
struct TableC {
  void (*F)(double *x, double *residual);
  void (*G)(double *x, double *gradient);
};

/* Hands the program the table (size rows, row 0 included) while the
 * library is being loaded; 0 when taken, 1 when refused. */
extern int ExportBinTokenCTable(struct TableC *table, int size);

/* The program's elementary functions; the others come from <math.h>. */
extern double sqr(double x);
extern double cube(double x);
extern double lnm(double x);
extern double hold(double x);
extern double arcsinh(double x);
extern double arccosh(double x);
extern double arctanh(double x);
extern double tlm_ipow(double x, int n);

#endif
