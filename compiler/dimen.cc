/* Fractions, dimension records and the sorted list of interned records.
 * Fraction arithmetic runs in 64 bits and is reduced before the result is
 * checked against 16 bits, so it is exact or reports failure. */
#include "compiler/dimen.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "utilities/dstring.h"
#include "utilities/print.h"

namespace {

// The range of a signed 16-bit part. A numerator may reach -32768, while a denominator is kept
// positive and so stops at 32767.
constexpr int64_t FRACTION_MAX = 32767;
constexpr int64_t FRACTION_MIN = -32768;
constexpr Fraction FRACTION_ZERO = {0, 1};
constexpr Fraction FRACTION_ONE = {1, 1};

const char *const g_dim_names[NUM_DIMENS] = {"M", "Q", "L",   "T", "TMP",
                                             "C", "E", "LUM", "P", "S"};

// The three pointers below refer to records held in this list, so they are set after it is created
// and cleared when it is destroyed.
gl_list_t g_dimen_list = nullptr; /* interned records, sorted by CmpDimen */
const Dimensions *g_dimensionless = nullptr;
const Dimensions *g_wild = nullptr;
const Dimensions *g_trig = nullptr;

// Euclid's algorithm on magnitudes, so the result is not negative: Gcd(-6, 4) goes through (6, 4),
// (4, 2), (2, 0) and returns 2.
int64_t Gcd(int64_t a, int64_t b) {
  if (a < 0) a = -a;
  if (b < 0) b = -b;
  while (b != 0) {
    int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

/* Reduces num/den into *out; false when den is 0 or the reduced parts do
 * not fit 16 bits. The operands are at most about 2^31 in magnitude. */
bool Reduce(int64_t num, int64_t den, Fraction *out) {
  if (den == 0) return false;
  // The sign moves to the numerator. CmpF relies on this, since its cross products keep their
  // order only for positive denominators.
  if (den < 0) {
    num = -num;
    den = -den;
  }
  int64_t g = Gcd(num, den); /* gcd(0, den) = den gives 0/1 */
  // Dividing before the range check lets large intermediate values through when the fraction
  // itself is small: 40000/80000 has g = 40000 and becomes 1/2.
  if (g > 1) {
    num /= g;
    den /= g;
  }
  if (num < FRACTION_MIN || num > FRACTION_MAX || den > FRACTION_MAX) return false;
  out->num = static_cast<short>(num);
  out->den = static_cast<short>(den);
  return true;
}

// Failure sets *status to 1 and success leaves it alone, so a caller can start from 0, run several
// operations and test once at the end. The 0/1 returned on failure looks like a real zero; only
// status tells them apart.
Fraction Checked(int64_t num, int64_t den, int *status) {
  Fraction r;
  if (Reduce(num, den, &r)) return r;
  if (status != nullptr) *status = 1;
  return FRACTION_ZERO;
}

// Gives the same answer as IsWild, null included, but without the message on the error stream.
bool IsWildQuiet(const Dimensions *d) { return d == nullptr || (d->wild & 1u) != 0; }

int CmpDimenVoid(const void *a, const void *b) {
  return CmpDimen(static_cast<const Dimensions *>(a), static_cast<const Dimensions *>(b));
}

// Stores a copy, so d may be a local record of the caller. There is no search for an equal record
// here: FindOrAddDimen does that first, and InitDimenList adds three records that differ.
const Dimensions *NewInterned(const Dimensions *d) {
  Dimensions *copy = static_cast<Dimensions *>(std::malloc(sizeof(Dimensions)));
  if (copy == nullptr) {
    Tlm_Panic(2, "FindOrAddDimen", "Unable to allocate a dimensions record.\n");
  }
  CopyDimensions(d, copy);
  gl_insert_sorted(g_dimen_list, copy, CmpDimenVoid);
  return copy;
}

/* dest = a (+ or -) b exponent by exponent; false on overflow (dest
 * unchanged). Neither operand is wild. */
bool CombineExponents(Dimensions *dest, const Dimensions *a, const Dimensions *b,
                      bool subtract) {
  // The result is built aside and stored only when every exponent fits. That keeps dest unchanged
  // on overflow and lets dest be the same record as a or b.
  Dimensions r;
  int status = 0;
  for (int i = 0; i < NUM_DIMENS; ++i) {
    r.f[i] = subtract ? SubF(a->f[i], b->f[i], &status) : AddF(a->f[i], b->f[i], &status);
  }
  if (status != 0) return false;
  r.wild = 0;
  *dest = r;
  return true;
}

/* Interned a +/- b for SumDimensions and DiffDimensions. */
const Dimensions *InternCombination(const Dimensions *a, const Dimensions *b, int check,
                                    bool subtract) {
  // NonIntegerDimension counts wild and null as non-integer, so with check set such an operand
  // ends here with nullptr; the wild result below is for calls with check 0.
  if (check != 0 && (NonIntegerDimension(a) != 0 || NonIntegerDimension(b) != 0))
    return nullptr;
  if (IsWild(a) != 0 || IsWild(b) != 0) return WildDimension();
  Dimensions r;
  if (!CombineExponents(&r, a, b, subtract)) return nullptr;
  // The sum lives in a local record; what the caller gets is the shared record of equal value.
  return FindOrAddDimen(&r);
}

/* Interned d scaled by f; NULL on overflow. d is not wild. */
const Dimensions *InternScaled(const Dimensions *d, Fraction f) {
  Dimensions r;
  if (ScaleDimensions(&r, d, f) == nullptr) return nullptr;
  return FindOrAddDimen(&r);
}

}  // namespace

/* ---- Fractions ---- */

Fraction CreateFraction(long n, long d, int *status) { return Checked(n, d, status); }

Fraction SimplifyF(Fraction f, int *status) { return Checked(f.num, f.den, status); }

Fraction AddF(Fraction a, Fraction b, int *status) {
  // Equal denominators need no cross multiplication: 1/4 + 1/4 gives 2/4, reduced to 1/2.
  // Otherwise 1/2 + 1/3 gives (1*3 + 1*2)/(2*3) = 5/6. The casts to 64 bits keep the sum of
  // products from overflowing.
  if (a.den == b.den) return Checked(int64_t{a.num} + b.num, a.den, status);
  return Checked(int64_t{a.num} * b.den + int64_t{b.num} * a.den, int64_t{a.den} * b.den,
                 status);
}

Fraction SubF(Fraction a, Fraction b, int *status) {
  if (a.den == b.den) return Checked(int64_t{a.num} - b.num, a.den, status);
  // 1/2 - 1/3 gives (1*3 - 1*2)/(2*3) = 1/6.
  return Checked(int64_t{a.num} * b.den - int64_t{b.num} * a.den, int64_t{a.den} * b.den,
                 status);
}

Fraction MultF(Fraction a, Fraction b, int *status) {
  return Checked(int64_t{a.num} * b.num, int64_t{a.den} * b.den, status);
}

Fraction NegateF(Fraction f, int *status) {
  // The one numerator whose negative, 32768, does not fit 16 bits. Any other negation keeps a
  // reduced fraction reduced, so Checked is not needed.
  if (f.num == FRACTION_MIN) {
    if (status != nullptr) *status = 1;
    return FRACTION_ZERO;
  }
  f.num = static_cast<short>(-f.num);
  return f;
}

// Compares by cross multiplication, exact and without division: for 1/2 and 2/3, left is 1*3 = 3
// and right is 2*2 = 4, giving -1. Products of two 16-bit parts fit 32 bits. Both denominators
// must be positive.
int CmpF(Fraction a, Fraction b) {
  int32_t left = int32_t{a.num} * b.den;
  int32_t right = int32_t{a.den} * b.num;
  return left < right ? -1 : (left > right ? 1 : 0);
}

/* ---- The interned list ---- */

void InitDimenList(void) {
  // A non-null list marks the service as started; DestroyDimenList resets it, so a new start is
  // possible after that.
  if (g_dimen_list != nullptr) {
    Tlm_Panic(2, "InitDimenList", "ERROR: InitDimenList called twice.\n");
  }
  g_dimen_list = gl_create(200);
  if (g_dimen_list == nullptr) {
    Tlm_Panic(2, "InitDimenList", "Unable to allocate the dimensions list.\n");
  }
  Dimensions d;
  ClearDimensions(&d);
  g_dimensionless = NewInterned(&d);
  // One local record can serve for all three because NewInterned copies it each time.
  SetWild(&d);
  g_wild = NewInterned(&d);
  ClearDimensions(&d);
  d.f[D_PLANE_ANGLE] = FRACTION_ONE;
  g_trig = NewInterned(&d);
}

// Does nothing when the list is not there, so a second call is harmless. Pointers got from
// FindOrAddDimen or the standing records must not be used after this.
void DestroyDimenList(void) {
  if (g_dimen_list == nullptr) return;
  gl_free_and_destroy(g_dimen_list);
  g_dimen_list = nullptr;
  g_dimensionless = g_wild = g_trig = nullptr;
}

const Dimensions *Dimensionless(void) { return g_dimensionless; }
const Dimensions *WildDimension(void) { return g_wild; }
const Dimensions *TrigDimension(void) { return g_trig; }

gl_list_t DimensionsList(void) { return g_dimen_list; }

// Equal dimensions share one record, so callers can often compare addresses, as PowDimension does
// with Dimensionless(). The argument stays the caller's and is copied only when no equal record
// exists.
const Dimensions *FindOrAddDimen(const Dimensions *d) {
  if (d == nullptr) return nullptr;
  if (g_dimen_list == nullptr) {
    Tlm_Panic(2, "FindOrAddDimen", "Dimensions list used before InitDimenList.\n");
  }
  // Positions in the list start at 1, which leaves 0 to mean not found. The search must use the
  // same comparison as the insertion in NewInterned.
  unsigned long pos = gl_search(g_dimen_list, d, CmpDimenVoid);
  if (pos != 0) return static_cast<const Dimensions *>(gl_fetch(g_dimen_list, pos));
  return NewInterned(d);
}

/* ---- Records ---- */

void ClearDimensions(Dimensions *d) {
  // Zero is stored as 0/1, not as zero bytes: a denominator of 0 would fail the integer tests and
  // make CmpF's products meaningless.
  for (Fraction &f : d->f) f = FRACTION_ZERO;
  d->wild = 0;
}

void CopyDimensions(const Dimensions *src, Dimensions *dest) { *dest = *src; }

void SetWild(Dimensions *d) {
  // Clearing the exponents first gives wild records one uniform content, although comparisons
  // ignore their exponents.
  ClearDimensions(d);
  d->wild = 1;
}

int IsWild(const Dimensions *d) {
  // Null counts as wild after a message, so callers that test IsWild first need no null check of
  // their own before reading exponents.
  if (d == nullptr) {
    Tlm_FPrintf(g_error_stream, "IsWild called on NULL dimension pointer\n");
    return 1;
  }
  return (d->wild & 1u) != 0 ? 1 : 0;
}

// Tells whether halving would leave a fraction: 4 and 0 pass, 3 and 1/2 do not. The remainder is
// tested against 0 because -3 % 2 is -1.
int OddDimension(const Dimensions *d) {
  if (IsWildQuiet(d)) return 1;
  for (const Fraction &f : d->f) {
    if (f.den != 1 || (f.num % 2) != 0) return 1;
  }
  return 0;
}

// The same test for division by three: 3, 0 and -6 pass, 2 and 1/3 do not.
int NonCubicDimension(const Dimensions *d) {
  if (IsWildQuiet(d)) return 1;
  for (const Fraction &f : d->f) {
    if (f.den != 1 || (f.num % 3) != 0) return 1;
  }
  return 0;
}

int NonIntegerDimension(const Dimensions *d) {
  if (IsWildQuiet(d)) return 1;
  for (const Fraction &f : d->f) {
    if (f.den != 1) return 1;
  }
  return 0;
}

int SameDimen(const Dimensions *a, const Dimensions *b) {
  // Also covers two null pointers, which therefore produce no message from IsWild.
  if (a == b) return 1;
  int wa = IsWild(a);
  int wb = IsWild(b);
  if (wa != 0 && wb != 0) return 1;
  if (wa != 0 || wb != 0) return 0;
  for (int i = 0; i < NUM_DIMENS; ++i) {
    // Comparing the parts is enough only for reduced fractions; 2/4 would differ from 1/2 here,
    // though CmpF calls them equal.
    if (a->f[i].num != b->f[i].num || a->f[i].den != b->f[i].den) return 0;
  }
  return 1;
}

// Defines the order of the interned list: null, then wild, then by the first exponent that
// differs, in index order. Changing it while records are in the list would make gl_search miss
// them.
int CmpDimen(const Dimensions *a, const Dimensions *b) {
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  bool wa = (a->wild & 1u) != 0;
  bool wb = (b->wild & 1u) != 0;
  // Wild records are equal whatever their exponents hold, so the list keeps a single wild record.
  if (wa && wb) return 0;
  if (wa) return -1;
  if (wb) return 1;
  for (int i = 0; i < NUM_DIMENS; ++i) {
    int c = CmpF(a->f[i], b->f[i]);
    if (c != 0) return c;
  }
  return 0;
}

// A wild operand matches anything, and the other operand is returned as the more specific one. Two
// known dimensions must be equal; otherwise the result is nullptr.
const Dimensions *CheckDimensionsMatch(const Dimensions *a, const Dimensions *b) {
  if (IsWild(a) != 0) return b;
  if (IsWild(b) != 0 || a == b || CmpDimen(a, b) == 0) return a;
  return nullptr;
}

Dimensions *AddDimensions(Dimensions *dest, const Dimensions *a, const Dimensions *b) {
  if (IsWild(a) != 0 || IsWild(b) != 0) {
    SetWild(dest);
    return dest;
  }
  // A nullptr result means an exponent overflowed, and dest then keeps its old content.
  return CombineExponents(dest, a, b, false) ? dest : nullptr;
}

Dimensions *SubDimensions(Dimensions *dest, const Dimensions *a, const Dimensions *b) {
  if (IsWild(a) != 0 || IsWild(b) != 0) {
    SetWild(dest);
    return dest;
  }
  return CombineExponents(dest, a, b, true) ? dest : nullptr;
}

Dimensions *ScaleDimensions(Dimensions *dest, const Dimensions *d, Fraction f) {
  if (IsWild(d) != 0) {
    // A null d counts as wild but offers nothing to copy, so the wild record is built in place.
    if (d == nullptr) {
      SetWild(dest);
    } else {
      CopyDimensions(d, dest);
    }
    return dest;
  }
  // Scaling into a local record allows dest and d to be the same and leaves dest untouched when an
  // exponent overflows.
  Dimensions r;
  int status = 0;
  for (int i = 0; i < NUM_DIMENS; ++i) r.f[i] = MultF(d->f[i], f, &status);
  if (status != 0) return nullptr;
  r.wild = 0;
  *dest = r;
  return dest;
}

const Dimensions *SumDimensions(const Dimensions *a, const Dimensions *b, int check) {
  return InternCombination(a, b, check, false);
}

const Dimensions *DiffDimensions(const Dimensions *a, const Dimensions *b, int check) {
  return InternCombination(a, b, check, true);
}

const Dimensions *SquareDimension(const Dimensions *d, int check) {
  // Null is answered before IsWild can print its message. Wild is answered before the integer
  // check, which would otherwise refuse it.
  if (d == nullptr) return nullptr;
  if (IsWild(d) != 0) return WildDimension();
  if (check != 0 && NonIntegerDimension(d) != 0) return nullptr;
  return InternScaled(d, Fraction{2, 1});
}

const Dimensions *CubeDimension(const Dimensions *d, int check) {
  if (d == nullptr) return nullptr;
  if (IsWild(d) != 0) return WildDimension();
  if (check != 0 && NonIntegerDimension(d) != 0) return nullptr;
  return InternScaled(d, Fraction{3, 1});
}

const Dimensions *HalfDimension(const Dimensions *d, int check) {
  if (d == nullptr) return nullptr;
  if (IsWild(d) != 0) return WildDimension();
  // With check set, an exponent of 3 is refused; with check 0 it becomes 3/2. An exponent of 4
  // gives 2 either way.
  if (check != 0 && OddDimension(d) != 0) return nullptr;
  return InternScaled(d, Fraction{1, 2});
}

const Dimensions *ThirdDimension(const Dimensions *d, int check) {
  if (d == nullptr) return nullptr;
  if (IsWild(d) != 0) return WildDimension();
  // With check set, only exponents divisible by three go on: 6 becomes 2, while 2 is refused
  // instead of becoming 2/3.
  if (check != 0 && NonCubicDimension(d) != 0) return nullptr;
  return InternScaled(d, Fraction{1, 3});
}

const Dimensions *PowDimension(int n, const Dimensions *d, int check) {
  // These come back as the same pointer, since no power changes them. The dimensionless test is by
  // address, so another all-zero record takes the full path to the same interned result.
  if (d == nullptr || IsWild(d) != 0 || d == Dimensionless()) return d;
  if (check != 0 && NonIntegerDimension(d) != 0) return nullptr;
  int64_t largest = 0;
  for (const Fraction &f : d->f) {
    // Widening before the negation matters: -32768 and the lowest int have no positive counterpart
    // in their own types.
    int64_t a = f.num < 0 ? -int64_t{f.num} : int64_t{f.num};
    if (a > largest) largest = a;
  }
  int64_t an = n < 0 ? -int64_t{n} : int64_t{n};
  // The largest numerator bounds all the products at once: n = 20000 with an exponent of 2 gives
  // 40000 and is refused.
  if (an * largest > FRACTION_MAX) return nullptr;
  Dimensions r;
  for (int i = 0; i < NUM_DIMENS; ++i) {
    /* Fits: |n * num| <= 32767 and the denominator only shrinks. */
    if (!Reduce(int64_t{n} * d->f[i].num, d->f[i].den, &r.f[i])) return nullptr;
  }
  r.wild = 0;
  return FindOrAddDimen(&r);
}

// Needs an exact, case-sensitive match. An unknown or null name leaves dest dimensionless and is
// reported only on the error stream, so the caller gets no failure code.
void ParseDim(Dimensions *dest, const char *name) {
  ClearDimensions(dest);
  for (int i = 0; i < NUM_DIMENS; ++i) {
    if (name != nullptr && std::strcmp(name, g_dim_names[i]) == 0) {
      dest->f[i] = FRACTION_ONE;
      return;
    }
  }
  Tlm_FPrintf(g_error_stream, "Dimension %s unknown.\n",
              name != nullptr ? name : "(null)");
}

const char *DimName(int index) {
  if (index < 0 || index >= NUM_DIMENS) return nullptr;
  return g_dim_names[index];
}

/* ---- Writers ---- */

void DumpDimens(FILE *stream) {
  Tlm_FPrintf(stream, "Dimensions dump\n");
  unsigned long len = gl_length(g_dimen_list);
  // List positions run from 1 to the length, inclusive.
  for (unsigned long pos = 1; pos <= len; ++pos) {
    const Dimensions *d = static_cast<const Dimensions *>(gl_fetch(g_dimen_list, pos));
    if ((d->wild & 1u) != 0) {
      Tlm_FPrintf(stream, "wild");
    } else {
      bool any = false;
      for (int i = 0; i < NUM_DIMENS; ++i) {
        // Zero exponents are skipped; a length per time record prints as "1/1L -1/1T ".
        if (d->f[i].num != 0) {
          Tlm_FPrintf(stream, "%d/%d%s ", Numerator(d->f[i]), Denominator(d->f[i]),
                      g_dim_names[i]);
          any = true;
        }
      }
      if (!any) Tlm_FPrintf(stream, "dimensionless");
    }
    Tlm_FPutc('\n', stream);
  }
}

void WriteDimensions(FILE *stream, const Dimensions *d) {
  if (IsWild(d) != 0) {
    Tlm_FPrintf(stream, "*");
    return;
  }
  bool any = false;
  for (int i = 0; i < NUM_DIMENS; ++i) {
    Fraction f = d->f[i];
    if (f.num == 0) continue;
    // The separator goes before every factor but the first, giving for instance L^1*T^-2.
    if (any) Tlm_FPrintf(stream, "*");
    if (f.den == 1) {
      Tlm_FPrintf(stream, "%s^%d", g_dim_names[i], Numerator(f));
    } else {
      Tlm_FPrintf(stream, "%s^(%d/%d)", g_dim_names[i], Numerator(f), Denominator(f));
    }
    any = true;
  }
  if (!any) Tlm_FPrintf(stream, "dimensionless");
}

// Writes in two passes, positive exponents joined by * and then negative ones each after a slash:
// M 1, L 1, T -2 becomes M*L/T^2.
char *WriteDimensionString(const Dimensions *d) {
  if (d == nullptr) return nullptr;
  DString ds;
  DStringInit(&ds);
  if ((d->wild & 1u) != 0) {
    DStringAppend(&ds, "*", -1);
    return DStringResult(&ds);
  }
  // Room enough for the caret, the digits of a 16-bit exponent and the terminator.
  char power[32];
  bool any = false;
  for (int i = 0; i < NUM_DIMENS; ++i) {
    Fraction f = d->f[i];
    if (f.den != 1 || f.num <= 0) continue;
    if (any) DStringAppend(&ds, "*", -1);
    DStringAppend(&ds, g_dim_names[i], -1);
    if (f.num > 1) {
      std::snprintf(power, sizeof power, "^%d", Numerator(f));
      DStringAppend(&ds, power, -1);
    }
    any = true;
  }
  // With no factor above the line, a 1 stands in, so T -1 reads 1/T and a dimensionless record
  // reads 1.
  if (!any) DStringAppend(&ds, "1", -1);
  for (int i = 0; i < NUM_DIMENS; ++i) {
    Fraction f = d->f[i];
    if (f.den != 1 || f.num >= 0) continue;
    DStringAppend(&ds, "/", -1);
    DStringAppend(&ds, g_dim_names[i], -1);
    // The slash already carries the sign, so the exponent is written positive, and -1 needs no
    // power: -2 gives /T^2, -1 gives /T.
    if (f.num < -1) {
      std::snprintf(power, sizeof power, "^%d", -Numerator(f));
      DStringAppend(&ds, power, -1);
    }
  }
  return DStringResult(&ds);
}
