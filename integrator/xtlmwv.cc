/* The integrator's message routine: the text, then the integers and reals
 * it refers to, on standard error. */
#include "integrator/lsode.h"
#include "utilities/print.h"

void xtlmwv(const char *msg, int *nmes, int * /*nerr*/, int * /*level*/, int *ni, int *i1,
            int *i2, int *nr, double *r1, double *r2) {
  Tlm_FPrintf(stderr, "%.*s\n", *nmes > 0 ? *nmes : 0, msg);
  if (*ni == 1) {
    Tlm_FPrintf(stderr, "      in above message, i1 = %d\n", *i1);
  } else if (*ni == 2) {
    Tlm_FPrintf(stderr, "      in above message, i1 = %d   i2 = %d\n", *i1, *i2);
  }
  if (*nr == 1) {
    Tlm_FPrintf(stderr, "      in above message, r1 = %21.13g\n", *r1);
  } else if (*nr == 2) {
    Tlm_FPrintf(stderr, "      above, r1 = %21.13g   r2 = %21.13g\n", *r1, *r2);
  }
}
