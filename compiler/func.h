/* The built-in functions of one real argument: one static table of 22
 * records with the modelling-language name, the name generated C code calls,
 * the identifier and the plain and guarded value and derivative routines.
 * Also the elementary routines that generated relation libraries call back
 * by name (C linkage, exported from the program), and the lnm cut-off. */
#ifndef TLM_COMPILER_FUNC_H
#define TLM_COMPILER_FUNC_H

#include "compiler/safe.h"

struct Dimensions;

/* Identifier of a built-in function; 11 belongs to no function. */
enum FuncId : int {
  F_LOG10 = 0,
  F_LN = 1,
  F_EXP = 2,
  F_SIN = 3,
  F_COS = 4,
  F_TAN = 5,
  F_ARCSIN = 6,
  F_ARCCOS = 7,
  F_ARCTAN = 8,
  F_SQR = 9,
  F_SQRT = 10,
  F_LNM = 12,
  F_SINH = 13,
  F_COSH = 14,
  F_TANH = 15,
  F_ARCSINH = 16,
  F_ARCCOSH = 17,
  F_ARCTANH = 18,
  F_CUBE = 19,
  F_CBRT = 20,
  F_ABS = 21,
  F_HOLD = 22
};

/* One built-in function. The records are static and never freed. */
struct Func {
  const char *name;                                 /* modelling-language name */
  const char *cname;                                /* routine generated C code calls */
  enum FuncId id;                                   /* identifier */
  double (*value)(double);                          /* f(x) */
  double (*deriv1)(double);                         /* f'(x) */
  double (*deriv2)(double);                         /* f''(x) */
  double (*safe_value)(double, enum safe_err_t *);  /* guarded f */
  double (*safe_deriv1)(double, enum safe_err_t *); /* guarded f' */
  double (*safe_deriv2)(double, enum safe_err_t *); /* guarded f'' */
};

/* Cut-off of the modified logarithm lnm: below or at it, lnm is the tangent
 * of ln at the cut-off. Initially 1e-8; the solver commands read and set it,
 * and the guarded lnm routines use the same value. */
extern double g_lnm_epsilon;

/* The first record whose name equals name, in table order, or NULL (also
 * for a NULL name). The record is static. */
const struct Func *LookupFunc(const char *name);

/* The first record with that identifier, or NULL. */
const struct Func *LookupFuncById(enum FuncId id);

/* The fields of a record; the texts are static. */
const char *FuncName(const struct Func *func);
const char *FuncCName(const struct Func *func);
enum FuncId FuncId(const struct Func *func);

/* The dimensions the argument must have: the angle dimension for sin, cos
 * and tan; wild (anything) for sqr, sqrt, cube, cbrt, abs and hold;
 * dimensionless for the others and for a NULL func. The record is the
 * interned one of the dimension list, which must exist. */
const struct Dimensions *FuncDimens(const struct Func *func);

/* Value and derivatives through the record's plain routines. */
double FuncEval(const struct Func *func, double x);
double FuncDeriv(const struct Func *func, double x);
double FuncDeriv2(const struct Func *func, double x);

/* The same through the guarded routines; status is written only on
 * failure. */
double FuncEvalSafe(const struct Func *func, double x, enum safe_err_t *status);
double FuncDerivSafe(const struct Func *func, double x, enum safe_err_t *status);
double FuncDeriv2Safe(const struct Func *func, double x, enum safe_err_t *status);

/* Routines that generated relation libraries call back by name. They have C
 * linkage and default visibility; compiler/CMakeLists.txt keeps their object
 * in every program that loads such libraries. None tests its argument: the
 * math library's results apply. The cube root these libraries call is the C
 * library's cbrt, which keeps the sign; the program defines no cbrt. */
#define TLM_EXPORT __attribute__((visibility("default")))
extern "C" {
TLM_EXPORT double sqr(double x);     /* x^2 */
TLM_EXPORT double cube(double x);    /* x^3 */
TLM_EXPORT double lnm(double x);     /* ln x above g_lnm_epsilon, its tangent below */
TLM_EXPORT double hold(double x);    /* x, with zero derivatives */
TLM_EXPORT double arcsinh(double x); /* ln(x + sqrt(x^2 + 1)) */
TLM_EXPORT double arccosh(double x); /* ln(x + sqrt(x^2 - 1)), x >= 1 */
TLM_EXPORT double arctanh(double x); /* ln((1 + x) / (1 - x)) / 2 */

/* x to the integer power n: 1 when n is 0 (also for x = 0), 0 when x is 0
 * and n is not, the reciprocal for n < 0. */
TLM_EXPORT double tlm_ipow(double x, int n);
/* n x^(n-1); at x = 0 with n < 0 (undefined) writes three lines on
 * standard error and gives 0. */
TLM_EXPORT double tlm_d1ipow(double x, int n);
/* n (n-1) x^(n-2); at x = 0 with n < 0 writes three lines and gives 0. */
TLM_EXPORT double tlm_d2ipow(double x, int n);
/* The nearest integer, halves away from zero; values beyond the int range
 * give INT_MAX or INT_MIN, NaN gives 0. */
TLM_EXPORT int tlmnintF(double x);

TLM_EXPORT double dln(double x);       /* 1/x */
TLM_EXPORT double dln2(double x);      /* -1/x^2 */
TLM_EXPORT double dlog(double x);      /* 0.4342944819032518/x */
TLM_EXPORT double dlog2(double x);     /* -0.4342944819032518/x^2 */
TLM_EXPORT double dcos(double x);      /* -sin x */
TLM_EXPORT double dcos2(double x);     /* -cos x */
TLM_EXPORT double dtan(double x);      /* 1/cos^2 x */
TLM_EXPORT double dtan2(double x);     /* 2 tan x / cos^2 x */
TLM_EXPORT double dsqr(double x);      /* 2x */
TLM_EXPORT double dsqr2(double x);     /* 2 */
TLM_EXPORT double dsqrt(double x);     /* 1/(2 sqrt x) */
TLM_EXPORT double dsqrt2(double x);    /* -1/(4 x sqrt x) */
TLM_EXPORT double dasin(double x);     /* 1/sqrt(1 - x^2) */
TLM_EXPORT double dasin2(double x);    /* x/((1 - x^2) sqrt(1 - x^2)) */
TLM_EXPORT double dacos(double x);     /* -1/sqrt(1 - x^2) */
TLM_EXPORT double dacos2(double x);    /* -x/((1 - x^2) sqrt(1 - x^2)) */
TLM_EXPORT double datan(double x);     /* 1/(1 + x^2) */
TLM_EXPORT double datan2(double x);    /* -2x/(1 + x^2)^2 */
TLM_EXPORT double dlnm(double x);      /* 1/x above g_lnm_epsilon, else 1/epsilon */
TLM_EXPORT double dlnm2(double x);     /* -1/x^2 above g_lnm_epsilon, else 0 */
TLM_EXPORT double dtanh(double x);     /* 1/cosh^2 x */
TLM_EXPORT double dtanh2(double x);    /* -2 tanh x / cosh^2 x */
TLM_EXPORT double darcsinh(double x);  /* 1/sqrt(x^2 + 1) */
TLM_EXPORT double darcsinh2(double x); /* -x/sqrt((x^2 + 1)^3) */
TLM_EXPORT double darccosh(double x);  /* 1/sqrt(x^2 - 1) */
TLM_EXPORT double darccosh2(double x); /* -x/sqrt((x^2 - 1)^3) */
TLM_EXPORT double darctanh(double x);  /* 1/(1 - x^2) */
TLM_EXPORT double darctanh2(double x); /* 2x/(1 - x^2)^2 */
TLM_EXPORT double dcube(double x);     /* 3x^2 */
TLM_EXPORT double dcube2(double x);    /* 6x */
TLM_EXPORT double dcbrt(double x);     /* (1/3)/cbrt(x)^2, any sign of x */
TLM_EXPORT double dcbrt2(double x);    /* -(2/9)/cbrt(x)^5, any sign of x */
TLM_EXPORT double dfabs(double x);     /* 1 above 0, -1 below, 0 at 0 */
TLM_EXPORT double dfabs2(double x);    /* 0 */
TLM_EXPORT double dhold(double x);     /* 0 */
}

#endif
