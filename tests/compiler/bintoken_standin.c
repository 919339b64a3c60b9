/* A stand-in for a generated relation library: row 1 raises SIGFPE, row 2
 * is empty, row 3 computes x[0] - 2. */
#include <signal.h>

#include "btprolog.h"

static void r_trap(double *x, double *residual) {
  (void)x;
  raise(SIGFPE);
  *residual = 0.0;
}

static void r_minus_two(double *x, double *residual) { *residual = x[0] - 2.0; }

static struct TableC g_table[4] = {
    {NULL, NULL}, {r_trap, NULL}, {NULL, NULL}, {r_minus_two, NULL}};

int EXPORT StandInEntry(void) { return ExportBinTokenCTable(g_table, 4); }

/* gives 0 without exporting a table */
int EXPORT StandInSilent(void) { return 0; }
