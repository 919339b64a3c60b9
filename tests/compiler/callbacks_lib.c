/* Stands in for a generated relation library: it defines none of the
 * elementary routines and calls every one the program exports for such
 * libraries, so that dlopen(RTLD_NOW) fails unless the program (or, for
 * cbrt, the C library) provides each of them. */
#include <stddef.h>

/* What the generated code's prolog declares. */
extern double sqr(double), cube(double), cbrt(double), lnm(double), hold(double);
extern double arcsinh(double), arccosh(double), arctanh(double);
extern double tlm_ipow(double, int), tlm_d1ipow(double, int), tlm_d2ipow(double, int);
extern int tlmnintF(double);
extern double dln(double), dln2(double), dlog(double), dlog2(double);
extern double dcos(double), dcos2(double), dtan(double), dtan2(double);
extern double dsqr(double), dsqr2(double), dsqrt(double), dsqrt2(double);
extern double dasin(double), dasin2(double), dacos(double), dacos2(double);
extern double datan(double), datan2(double), dlnm(double), dlnm2(double);
extern double dtanh(double), dtanh2(double), darcsinh(double), darcsinh2(double);
extern double darccosh(double), darccosh2(double), darctanh(double), darctanh2(double);
extern double dcube(double), dcube2(double), dcbrt(double), dcbrt2(double);
extern double dfabs(double), dfabs2(double), dhold(double);

struct callback {
  const char *name; /* the routine's name */
  void *address;    /* the routine as this library was bound to it */
};

#define CB(f) \
  { #f, (void *)f }

static const struct callback callbacks[] = {
    CB(sqr),        CB(cube),     CB(cbrt),      CB(lnm),      CB(hold),
    CB(arcsinh),    CB(arccosh),  CB(arctanh),   CB(tlm_ipow), CB(tlm_d1ipow),
    CB(tlm_d2ipow), CB(tlmnintF), CB(dln),       CB(dln2),     CB(dlog),
    CB(dlog2),      CB(dcos),     CB(dcos2),     CB(dtan),     CB(dtan2),
    CB(dsqr),       CB(dsqr2),    CB(dsqrt),     CB(dsqrt2),   CB(dasin),
    CB(dasin2),     CB(dacos),    CB(dacos2),    CB(datan),    CB(datan2),
    CB(dlnm),       CB(dlnm2),    CB(dtanh),     CB(dtanh2),   CB(darcsinh),
    CB(darcsinh2),  CB(darccosh), CB(darccosh2), CB(darctanh), CB(darctanh2),
    CB(dcube),      CB(dcube2),   CB(dcbrt),     CB(dcbrt2),   CB(dfabs),
    CB(dfabs2),     CB(dhold),
};

int tlm_callbacks_count(void) { return (int)(sizeof callbacks / sizeof callbacks[0]); }

const char *tlm_callbacks_name(int i) {
  return i >= 0 && i < tlm_callbacks_count() ? callbacks[i].name : NULL;
}

void *tlm_callbacks_address(int i) {
  return i >= 0 && i < tlm_callbacks_count() ? callbacks[i].address : NULL;
}

/* Every routine at a sample argument, in the order of the table above;
 * out must have room for tlm_callbacks_count() values. */
void tlm_callbacks_values(double *out) {
  int k = 0;
  out[k++] = sqr(3.0);
  out[k++] = cube(-2.0);
  out[k++] = cbrt(-8.0);
  out[k++] = lnm(0.0);
  out[k++] = hold(4.5);
  out[k++] = arcsinh(1.0);
  out[k++] = arccosh(2.0);
  out[k++] = arctanh(0.5);
  out[k++] = tlm_ipow(2.0, -3);
  out[k++] = tlm_d1ipow(0.0, 1);
  out[k++] = tlm_d2ipow(0.0, 2);
  out[k++] = tlmnintF(-2.5);
  out[k++] = dln(4.0);
  out[k++] = dln2(2.0);
  out[k++] = dlog(2.0);
  out[k++] = dlog2(2.0);
  out[k++] = dcos(0.5);
  out[k++] = dcos2(0.5);
  out[k++] = dtan(0.5);
  out[k++] = dtan2(0.5);
  out[k++] = dsqr(3.0);
  out[k++] = dsqr2(3.0);
  out[k++] = dsqrt(4.0);
  out[k++] = dsqrt2(4.0);
  out[k++] = dasin(0.5);
  out[k++] = dasin2(0.5);
  out[k++] = dacos(0.5);
  out[k++] = dacos2(0.5);
  out[k++] = datan(1.0);
  out[k++] = datan2(1.0);
  out[k++] = dlnm(0.0);
  out[k++] = dlnm2(2.0);
  out[k++] = dtanh(0.5);
  out[k++] = dtanh2(0.5);
  out[k++] = darcsinh(1.0);
  out[k++] = darcsinh2(1.0);
  out[k++] = darccosh(2.0);
  out[k++] = darccosh2(2.0);
  out[k++] = darctanh(0.5);
  out[k++] = darctanh2(0.5);
  out[k++] = dcube(2.0);
  out[k++] = dcube2(2.0);
  out[k++] = dcbrt(-8.0);
  out[k++] = dcbrt2(-8.0);
  out[k++] = dfabs(-3.0);
  out[k++] = dfabs2(1.0);
  out[k++] = dhold(7.0);
}
