/* Fractions and physical dimensions: exact rational exponents over ten base
 * dimensions, and the one sorted list of interned dimension records, so that
 * interned records compare equal exactly when their pointers are equal.
 * Owns the interned list and every record in it. */
#ifndef TLM_COMPILER_DIMEN_H
#define TLM_COMPILER_DIMEN_H

#include <cstdio>

#include "utilities/list.h"

/* A rational number in one 32-bit word: numerator in the low 16 bits,
 * denominator in the high 16 bits. Every fraction made here is reduced: the
 * denominator is positive, numerator and denominator share no divisor
 * above 1, and zero is 0/1. */
struct Fraction {
  short num; /* numerator, signed 16 bits */
  short den; /* denominator, signed 16 bits; positive once reduced */
};
static_assert(sizeof(Fraction) == 4, "a Fraction is one 32-bit word");

/* Number of base dimensions and their indices. */
constexpr int NUM_DIMENS = 10;
enum DimIndex : int {
  D_MASS = 0,        /* M, kilogram */
  D_QUANTITY = 1,    /* Q, mole */
  D_LENGTH = 2,      /* L, meter */
  D_TIME = 3,        /* T, second */
  D_TEMPERATURE = 4, /* TMP, Kelvin */
  D_CURRENCY = 5,    /* C, currency */
  D_E_CURRENT = 6,   /* E, ampere */
  D_LUMINOUS = 7,    /* LUM, candela */
  D_PLANE_ANGLE = 8, /* P, radian */
  D_SOLID_ANGLE = 9  /* S, steradian */
};

/* Ten exponents and a wild flag. A wild record's exponents are all 0/1. */
struct Dimensions {
  Fraction f[NUM_DIMENS]; /* exponent of each base dimension, by DimIndex */
  unsigned int wild;      /* bit 0 set: wild (not yet known, matches anything) */
};

/* ---- Fractions ----
 * Arithmetic is exact or fails: where a status pointer is given, a result
 * that does not fit signed 16 bits (or a zero denominator) sets *status to
 * 1 and gives 0/1; *status is left alone on success, so one status can
 * collect several operations. */

/* The reduced fraction n/d. */
Fraction CreateFraction(long n, long d, int *status = nullptr);
/* f reduced: a negative denominator flips both signs, then both parts are
 * divided by their greatest common divisor. */
Fraction SimplifyF(Fraction f, int *status = nullptr);
/* Reduced sum, difference, product. */
Fraction AddF(Fraction a, Fraction b, int *status = nullptr);
Fraction SubF(Fraction a, Fraction b, int *status = nullptr);
Fraction MultF(Fraction a, Fraction b, int *status = nullptr);
/* The numerator negated (-32768 cannot be negated: status). */
Fraction NegateF(Fraction f, int *status = nullptr);
/* -1, 0 or 1 comparing a.num*b.den with a.den*b.num (exact in 32 bits);
 * both denominators must be positive. */
int CmpF(Fraction a, Fraction b);
inline int Numerator(Fraction f) { return f.num; }
inline int Denominator(Fraction f) { return f.den; }

/* ---- The interned list ---- */

/* Creates the list with the records Dimensionless, WildDimension and
 * TrigDimension. Called once by the compiler start-up; a second call ends
 * the program. */
void InitDimenList(void);
/* Frees every interned record and the list (shut-down). */
void DestroyDimenList(void);

/* The standing interned records: all exponents 0 and not wild; wild; plane
 * angle to the first power (what sin, cos and tan require). */
const Dimensions *Dimensionless(void);
const Dimensions *WildDimension(void);
const Dimensions *TrigDimension(void);

/* The interned record equal (CmpDimen) to d, inserting a copy in sorted
 * place when there is none. d may be any record; NULL gives NULL. The list
 * owns the result. */
const Dimensions *FindOrAddDimen(const Dimensions *d);

/* The interned list itself (read-only; elements are const Dimensions *),
 * for reports such as the units display. */
gl_list_t DimensionsList(void);

/* ---- Records ---- */

/* All exponents 0/1, wild flag cleared. */
void ClearDimensions(Dimensions *d);
/* Copies the whole record. */
void CopyDimensions(const Dimensions *src, Dimensions *dest);
/* The exponent of base dimension index i (0..9). */
inline Fraction GetDimFraction(const Dimensions *d, int i) { return d->f[i]; }
inline void SetDimFraction(Dimensions *d, int i, Fraction f) { d->f[i] = f; }
/* Marks d wild, all exponents 0/1. */
void SetWild(Dimensions *d);

/* The wild bit; NULL counts as wild and prints
 * "IsWild called on NULL dimension pointer\n" on g_error_stream. */
int IsWild(const Dimensions *d);
/* 0 only when every exponent is an even integer (NULL or wild give 1). */
int OddDimension(const Dimensions *d);
/* 0 only when every exponent is an integer multiple of 3 (NULL or wild: 1). */
int NonCubicDimension(const Dimensions *d);
/* 0 only when every exponent is an integer (NULL or wild give 1). */
int NonIntegerDimension(const Dimensions *d);

/* 1 for the same pointer or both wild; 0 when exactly one is wild;
 * otherwise 1 when all ten exponents are identical. */
int SameDimen(const Dimensions *a, const Dimensions *b);
/* -1, 0 or 1: NULL before every record (two NULLs equal, nothing printed),
 * then wild before non-wild, then the exponents in index order by CmpF. */
int CmpDimen(const Dimensions *a, const Dimensions *b);
/* a wild: b; b wild, a == b or CmpDimen 0: a; else NULL. */
const Dimensions *CheckDimensionsMatch(const Dimensions *a, const Dimensions *b);

/* Exponent sums, differences (a - b) or every exponent times f, written into
 * dest (which may be a or b); a wild operand makes dest wild (a wild record
 * is scaled to itself). Return dest, or NULL with dest unchanged when an
 * exponent does not fit 16 bits. */
Dimensions *AddDimensions(Dimensions *dest, const Dimensions *a, const Dimensions *b);
Dimensions *SubDimensions(Dimensions *dest, const Dimensions *a, const Dimensions *b);
Dimensions *ScaleDimensions(Dimensions *dest, const Dimensions *d, Fraction f);

/* Interned a + b, a - b. With check set, an operand that is NULL, wild or
 * fractional gives NULL; otherwise a wild operand gives WildDimension. An
 * exponent overflow gives NULL whatever check says. */
const Dimensions *SumDimensions(const Dimensions *a, const Dimensions *b, int check);
const Dimensions *DiffDimensions(const Dimensions *a, const Dimensions *b, int check);
/* Interned d times 2, 3, 1/2 or 1/3. NULL gives NULL, wild gives
 * WildDimension; with check set a d that is not integer (square, cube),
 * even (half) or a multiple of 3 (third) gives NULL; overflow gives NULL. */
const Dimensions *SquareDimension(const Dimensions *d, int check);
const Dimensions *CubeDimension(const Dimensions *d, int check);
const Dimensions *HalfDimension(const Dimensions *d, int check);
const Dimensions *ThirdDimension(const Dimensions *d, int check);
/* Interned d times n. NULL, a wild d and Dimensionless() come back as they
 * are; with check set a fractional d gives NULL; NULL when |n| times the
 * largest exponent numerator exceeds 32767. */
const Dimensions *PowDimension(int n, const Dimensions *d, int check);

/* Clears dest and sets exponent 1 for the base dimension of that name
 * ("M", "Q", "L", "T", "TMP", "C", "E", "LUM", "P", "S"); an unknown name
 * leaves it cleared and prints "Dimension %s unknown.\n". */
void ParseDim(Dimensions *dest, const char *name);
/* The base name of index 0..9 (a constant text), NULL outside. */
const char *DimName(int index);

/* Writes "Dimensions dump\n" and one line per interned record. */
void DumpDimens(FILE *stream);
/* Exponent form: "*" when wild, else terms like M^1*L^1*T^-2 and
 * L^(1/2), or "dimensionless" when every exponent is 0. */
void WriteDimensions(FILE *stream, const Dimensions *d);
/* Base-name form, integer exponents only: M*L/T^2, 1/T, 1; "*" when wild;
 * NULL for NULL. The caller frees the text with free(). */
char *WriteDimensionString(const Dimensions *d);

#endif
