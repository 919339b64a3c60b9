/* The command __mtx_norms: norms and a condition estimate of the current
 * solver system's coefficient matrix. */
#ifndef TLM_INTERFACE_INTEG_NORMS_H
#define TLM_INTERFACE_INTEG_NORMS_H

#include <tcl.h>

/* __mtx_norms (no arguments): on the error stream, the largest column and
 * row sums of squares and the Frobenius norm of the selected client's
 * coefficient matrix over rows and columns 0 up to its assigned rank, then
 * the linear solver's condition lines and "A_condition # = %g\n". The
 * result is empty. TCL_ERROR with an argument, without a current system,
 * or when the selected client has no linear system or no matrix in it. */
int Tlm_MtxNormsCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]);

#endif
