// Fractions and dimensions: exact reduced arithmetic with overflow reported,
// interning by numeric equality, the checked and unchecked dimension
// operations, the ordering with NULL and wild records, and both writers.
#include "compiler/dimen.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/start_up.h"
#include "utilities/list.h"

namespace {

using tlm_test::Capture;

// WriteDimensions prints to a FILE, so its output is captured and handed back as a string. The
// result shows fractional and wild exponents exactly, which makes it the main way these tests look
// inside a record.
std::string Exponents(const Dimensions *d) {
  return Capture([d](FILE *f) { WriteDimensions(f, d); });
}

// WriteDimensionString returns malloc'd text that the caller must free, so it is copied before the
// release. A null result becomes "<NULL>" because building a std::string from a null pointer is
// undefined.
std::string BaseNames(const Dimensions *d) {
  char *text = WriteDimensionString(d);
  if (text == nullptr) return "<NULL>";
  std::string out(text);
  free(text);
  return out;
}

// Fills the struct directly and does not reduce, so tests can make forms such as 3/3, 4/-8 or 3/0.
// Both arguments must fit in a short, since the casts would change a larger value without a word.
Fraction F(int num, int den) {
  return Fraction{static_cast<short>(num), static_cast<short>(den)};
}

// A dimensions record with the given exponents (index, numerator,
// denominator), not interned.
Dimensions Dims(std::initializer_list<std::tuple<int, int, int>> exps) {
  Dimensions d;
  ClearDimensions(&d);
  // Each tuple is index, numerator, denominator. Exponents that are not listed keep the value
  // ClearDimensions gave them, and listed ones stay unreduced if they were given that way.
  for (auto [i, n, q] : exps) d.f[i] = F(n, q);
  return d;
}

// The local record dies on return, so only the pointer from FindOrAddDimen may leave. Equal
// exponents give the same pointer, which lets the tests compare dimensions with plain pointer
// equality.
const Dimensions *Interned(std::initializer_list<std::tuple<int, int, int>> exps) {
  Dimensions d = Dims(exps);
  return FindOrAddDimen(&d);
}

// The fixture resets nothing, so records interned by one test may still be listed when the next
// one runs. Tests must not assume a fixed number of records or a fresh list.
class DimensionsTest : public ::testing::Test {};

// The argument what names the operation in the failure text, as both checks sit on the same two
// lines for all callers.
void ExpectFraction(Fraction f, int num, int den, const char *what) {
  EXPECT_EQ(Numerator(f), num) << what;
  EXPECT_EQ(Denominator(f), den) << what;
}

// Reduction divides out common factors and moves the sign to the numerator: 2/-4 becomes -1/2,
// -3/-6 becomes 1/2, and zero over any of the denominators tried becomes 0/1.
TEST(Fractions, CreateAndSimplifyReduce) {
  struct Case {
    // The inputs are long because CreateFraction accepts values wider than the stored short.
    // 65536/131072 fits neither field as given, yet it reduces to 1/2 and must succeed.
    long n, d;
    int num, den;
  };
  const Case cases[] = {
      {2, -4, -1, 2},         {0, 5, 0, 1},          {0, -7, 0, 1},
      {6, 4, 3, 2},           {-3, -6, 1, 2},        {32767, 1, 32767, 1},
      {-32768, 1, -32768, 1}, {65536, 131072, 1, 2}, {-32768, -2, 16384, 1}};
  for (const Case &c : cases) {
    int status = 0;
    ExpectFraction(CreateFraction(c.n, c.d, &status), c.num, c.den, "CreateFraction");
    EXPECT_EQ(status, 0) << c.n << "/" << c.d;
  }
  int status = 0;
  ExpectFraction(SimplifyF(F(4, -8), &status), -1, 2, "SimplifyF");
  // Flipping the signs first would need 32768, which does not fit in a short, but the reduced
  // answer 1/1 does. Range therefore has to be judged on the reduced result, not on intermediate
  // values.
  ExpectFraction(SimplifyF(F(-32768, -32768), &status), 1, 1, "SimplifyF");
  EXPECT_EQ(status, 0);
}

// Each failing operation must set the status to 1 and return 0/1, so a caller that reads the
// result anyway still has a well-formed fraction.
TEST(Fractions, ResultsOutsideSixteenBitsAreReported) {
  struct Case {
    const char *what;
    // A plain function pointer is enough because none of the lambdas captures anything. Each one
    // receives the status pointer and passes it on to the operation it tests.
    Fraction (*op)(int *);
  };
  // Either field may be the one that does not fit. 200*200 gives numerator 40000, while
  // 1/200-1/201 gives 1/40200, whose numerator is fine and whose denominator exceeds 32767. For
  // -32768 over -1 the answer is 32768, one above the largest short.
  const Case cases[] = {
      {"CreateFraction(-32768,-1)", [](int *s) { return CreateFraction(-32768, -1, s); }},
      {"CreateFraction(1,0)", [](int *s) { return CreateFraction(1, 0, s); }},
      {"CreateFraction(40000,1)", [](int *s) { return CreateFraction(40000, 1, s); }},
      {"SimplifyF(-32768/-1)", [](int *s) { return SimplifyF(F(-32768, -1), s); }},
      {"SimplifyF(3/0)", [](int *s) { return SimplifyF(F(3, 0), s); }},
      {"AddF(32767,1)", [](int *s) { return AddF(F(32767, 1), F(1, 1), s); }},
      {"AddF(1/32767,1/32766)", [](int *s) { return AddF(F(1, 32767), F(1, 32766), s); }},
      {"SubF(-32768,1)", [](int *s) { return SubF(F(-32768, 1), F(1, 1), s); }},
      {"SubF(1/200,1/201)", [](int *s) { return SubF(F(1, 200), F(1, 201), s); }},
      {"MultF(200,200)", [](int *s) { return MultF(F(200, 1), F(200, 1), s); }},
      {"MultF(1/200,1/200)", [](int *s) { return MultF(F(1, 200), F(1, 200), s); }},
      {"MultF(-32768,-1)", [](int *s) { return MultF(F(-32768, 1), F(-1, 1), s); }},
      {"NegateF(-32768)", [](int *s) { return NegateF(F(-32768, 1), s); }},
  };
  for (const Case &c : cases) {
    // The status starts at 0 for every case, because operations leave an earlier 1 in place and a
    // shared variable would hide a case that reports nothing.
    int status = 0;
    Fraction r = c.op(&status);
    EXPECT_EQ(status, 1) << c.what;
    ExpectFraction(r, 0, 1, c.what);
  }
  // The status is sticky: a later success leaves it set.
  int status = 0;
  AddF(F(32767, 1), F(1, 1), &status);
  ExpectFraction(AddF(F(1, 2), F(1, 2), &status), 1, 1, "AddF(1/2,1/2)");
  EXPECT_EQ(status, 1);
}

// One status variable serves all the sums, so the single check at the end proves that none of them
// reported overflow.
TEST(Fractions, ArithmeticIsExact) {
  int status = 0;
  ExpectFraction(AddF(F(1, 2), F(1, 2), &status), 1, 1, "1/2+1/2");
  ExpectFraction(AddF(F(1, 2), F(1, 3), &status), 5, 6, "1/2+1/3");
  ExpectFraction(SubF(F(1, 2), F(1, 3), &status), 1, 6, "1/2-1/3");
  ExpectFraction(SubF(F(1, 3), F(1, 3), &status), 0, 1, "1/3-1/3");
  ExpectFraction(MultF(F(2, 3), F(-3, 4), &status), -1, 2, "2/3*-3/4");
  ExpectFraction(NegateF(F(5, 7), &status), -5, 7, "-5/7");
  // 32767 is the largest numerator a short can hold, so this sum must succeed while 32767+1 in the
  // test above must fail.
  ExpectFraction(AddF(F(32766, 1), F(1, 1), &status), 32767, 1, "32766+1");
  // Multiplying the denominators gives 362/32761, which reduces by 181 to 2/181. The result must
  // come back in lowest terms even when both denominators are already equal.
  ExpectFraction(AddF(F(1, 181), F(1, 181), &status), 2, 181, "1/181+1/181");
  EXPECT_EQ(status, 0);
}

TEST(Fractions, CmpFIsExactForLargeProducts) {
  // Cross products above 16 bits: 30000*7 and 30001*7.
  EXPECT_EQ(CmpF(F(30000, 7), F(30001, 7)), -1);
  EXPECT_EQ(CmpF(F(30001, 7), F(30000, 7)), 1);
  EXPECT_EQ(CmpF(F(30000, 7), F(30000, 7)), 0);
  // The difference of these two values is -65535, outside 16 bits, so a comparison that subtracted
  // in short would get the sign wrong.
  EXPECT_EQ(CmpF(F(-32768, 1), F(32767, 1)), -1);
  EXPECT_EQ(CmpF(F(1, 32767), F(1, 32766)), -1);
  // The cross products 32767*32765 and 32766*32766 differ by exactly 1 out of more than a billion.
  // Single-precision arithmetic could not tell them apart, so the comparison has to use exact
  // integers.
  EXPECT_EQ(CmpF(F(32767, 32766), F(32766, 32765)), -1);
  // Numeric, so unreduced forms compare equal.
  EXPECT_EQ(CmpF(F(2, 2), F(1, 1)), 0);
  EXPECT_EQ(CmpF(F(0, 1), F(0, 9)), 0);
}

// The dimensionless, wild and plane angle records are reachable through their own functions.
// Interning a local record with the same content must return those very pointers, not a second
// copy.
TEST_F(DimensionsTest, StandingRecords) {
  const Dimensions *none = Dimensionless();
  const Dimensions *wild = WildDimension();
  const Dimensions *trig = TrigDimension();
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(IsWild(none), 0);
  EXPECT_EQ(IsWild(wild), 1);
  EXPECT_EQ(Exponents(trig), "P^1");
  Dimensions d = Dims({});
  EXPECT_EQ(FindOrAddDimen(&d), none);
  // The same local record is reused: it is dimensionless up to here and wild from here on, and the
  // lookup must follow the change.
  SetWild(&d);
  EXPECT_EQ(FindOrAddDimen(&d), wild);
  d = Dims({{D_PLANE_ANGLE, 1, 1}});
  EXPECT_EQ(FindOrAddDimen(&d), trig);
  EXPECT_EQ(FindOrAddDimen(nullptr), nullptr);
}

TEST_F(DimensionsTest, EqualExponentsInternToOneRecord) {
  int status = 0;
  Dimensions half_sum = Dims({});
  // The exponent comes from 1/2+1/2 instead of a literal 1, showing that a computed value finds
  // the record made from a written one.
  half_sum.f[D_LENGTH] = AddF(F(1, 2), F(1, 2), &status);
  const Dimensions *length = Interned({{D_LENGTH, 1, 1}});
  EXPECT_EQ(FindOrAddDimen(&half_sum), length);
  // An unreduced local record finds the same record too.
  Dimensions unreduced = Dims({{D_LENGTH, 3, 3}});
  EXPECT_EQ(FindOrAddDimen(&unreduced), length);
  EXPECT_NE(Interned({{D_LENGTH, 1, 2}}), length);
}

TEST_F(DimensionsTest, HalfAndSquare) {
  const Dimensions *length = Interned({{D_LENGTH, 1, 1}});
  // The second argument is the check flag. With 1, halving L^1 is refused because 1 is not even;
  // with 0 the same call gives L^(1/2).
  EXPECT_EQ(HalfDimension(length, 1), nullptr);
  const Dimensions *root = HalfDimension(length, 0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root, Interned({{D_LENGTH, 1, 2}}));
  EXPECT_EQ(Exponents(root), "L^(1/2)");
  // The check looks at the operand, not only at the result: squaring L^(1/2) would give the whole
  // exponent 1, and it is still refused when the flag is 1.
  EXPECT_EQ(SquareDimension(root, 1), nullptr);
  EXPECT_EQ(SquareDimension(root, 0), length);
  // Every exponent has to pass the check. Here 2 and -4 are both even, so the checked call
  // succeeds with 1 and -2.
  EXPECT_EQ(HalfDimension(Interned({{D_LENGTH, 2, 1}, {D_TIME, -4, 1}}), 1),
            Interned({{D_LENGTH, 1, 1}, {D_TIME, -2, 1}}));
  EXPECT_EQ(CubeDimension(length, 1), Interned({{D_LENGTH, 3, 1}}));
  EXPECT_EQ(ThirdDimension(Interned({{D_LENGTH, 3, 1}}), 1), length);
  EXPECT_EQ(ThirdDimension(length, 1), nullptr);
  EXPECT_EQ(ThirdDimension(length, 0), Interned({{D_LENGTH, 1, 3}}));
  // The four operations share one signature, so a single loop covers them. Null stays null even
  // unchecked, and wild stays wild even checked.
  for (auto op : {SquareDimension, CubeDimension, HalfDimension, ThirdDimension}) {
    EXPECT_EQ(op(nullptr, 0), nullptr);
    EXPECT_EQ(op(WildDimension(), 1), WildDimension());
  }
}

// Sums and differences act on exponents, so they stand for multiplying and dividing quantities: M
// plus L*T^-2 is a force, and taking the acceleration away again gives the mass.
TEST_F(DimensionsTest, SumsAndDifferences) {
  const Dimensions *mass = Interned({{D_MASS, 1, 1}});
  const Dimensions *accel = Interned({{D_LENGTH, 1, 1}, {D_TIME, -2, 1}});
  const Dimensions *force = Interned({{D_MASS, 1, 1}, {D_LENGTH, 1, 1}, {D_TIME, -2, 1}});
  EXPECT_EQ(SumDimensions(mass, accel, 1), force);
  EXPECT_EQ(DiffDimensions(force, accel, 1), mass);
  EXPECT_EQ(DiffDimensions(force, force, 1), Dimensionless());
  EXPECT_EQ(SumDimensions(WildDimension(), Dimensionless(), 0), WildDimension());
  // The check flag decides what a wild operand means: unchecked, wild carries through to the
  // result; checked, the operation is refused with null.
  EXPECT_EQ(SumDimensions(WildDimension(), Dimensionless(), 1), nullptr);
  EXPECT_EQ(DiffDimensions(Dimensionless(), WildDimension(), 0), WildDimension());
  EXPECT_EQ(SumDimensions(Interned({{D_LENGTH, 1, 2}}), mass, 1), nullptr);
  // Unchecked, fractional operands are added exactly, and 1/2+1/2 lands on the same interned
  // record as a plain L^1.
  EXPECT_EQ(SumDimensions(Interned({{D_LENGTH, 1, 2}}), Interned({{D_LENGTH, 1, 2}}), 0),
            Interned({{D_LENGTH, 1, 1}}));
  // IsWild prints a message when it is given null, so the empty capture shows that SumDimensions
  // handles a null operand without producing that message.
  testing::internal::CaptureStderr();
  EXPECT_EQ(SumDimensions(nullptr, mass, 1), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(DimensionsTest, PowDimensionLimits) {
  const Dimensions *inv_sq = Interned({{D_LENGTH, -2, 1}});
  EXPECT_EQ(PowDimension(3, inv_sq, 1), Interned({{D_LENGTH, -6, 1}}));
  // The power is the first argument. 20000 times the exponent 2 is 40000, above 32767, so the
  // result is null even with the check off.
  EXPECT_EQ(PowDimension(20000, Interned({{D_LENGTH, 2, 1}}), 0), nullptr);
  EXPECT_EQ(PowDimension(5, Dimensionless(), 1), Dimensionless());
  EXPECT_EQ(PowDimension(5, WildDimension(), 1), WildDimension());
  EXPECT_EQ(PowDimension(5, nullptr, 1), nullptr);
  const Dimensions *length = Interned({{D_LENGTH, 1, 1}});
  EXPECT_EQ(PowDimension(0, length, 1), Dimensionless());
  EXPECT_EQ(PowDimension(32767, length, 1), Interned({{D_LENGTH, 32767, 1}}));
  EXPECT_EQ(PowDimension(-32767, length, 1), Interned({{D_LENGTH, -32767, 1}}));
  // The power itself has to fit in 16 bits. Cutting INT_MIN down to a short would leave 0 and
  // INT_MAX would leave -1, which would give plausible but wrong dimensions instead of null.
  EXPECT_EQ(PowDimension(32768, length, 0), nullptr);
  EXPECT_EQ(PowDimension(INT_MIN, length, 0), nullptr);
  EXPECT_EQ(PowDimension(INT_MAX, length, 0), nullptr);
  // Power and exponent are both in range here, but their product is 32768, one more than a short
  // can hold.
  EXPECT_EQ(PowDimension(-1, Interned({{D_LENGTH, -32768, 1}}), 0), nullptr);
  const Dimensions *root = Interned({{D_LENGTH, 1, 2}});
  // As with squaring, a checked power refuses a fractional operand even when the product, 2*1/2,
  // would be whole. The two unchecked calls below give L^1 and L^(3/2).
  EXPECT_EQ(PowDimension(2, root, 1), nullptr);
  EXPECT_EQ(PowDimension(2, root, 0), length);
  EXPECT_EQ(PowDimension(3, root, 0), Interned({{D_LENGTH, 3, 2}}));
}

TEST_F(DimensionsTest, OverflowGivesNullWhateverTheCheck) {
  const Dimensions *big = Interned({{D_LENGTH, 30000, 1}});
  const Dimensions *neg = Interned({{D_LENGTH, -30000, 1}});
  // Unlike the check for fractions and wild operands, overflow cannot be switched off. The results
  // would need 60000, -60000, 40000 and 33000, so both flag values must give null.
  for (int check : {0, 1}) {
    EXPECT_EQ(SumDimensions(big, big, check), nullptr);
    EXPECT_EQ(DiffDimensions(neg, big, check), nullptr);
    EXPECT_EQ(SquareDimension(Interned({{D_MASS, 20000, 1}}), check), nullptr);
    EXPECT_EQ(CubeDimension(Interned({{D_MASS, 11000, 1}}), check), nullptr);
  }
  // Here the denominator overflows: half of 1/20000 is 1/40000, and a third of 1/11000 is 1/33000.
  EXPECT_EQ(HalfDimension(Interned({{D_TIME, 1, 20000}}), 0), nullptr);
  EXPECT_EQ(ThirdDimension(Interned({{D_TIME, 1, 11000}}), 0), nullptr);

  // Destination forms report failure and leave the destination alone.
  Dimensions dest = Dims({{D_MASS, 7, 1}});
  EXPECT_EQ(AddDimensions(&dest, big, big), nullptr);
  EXPECT_EQ(SubDimensions(&dest, neg, big), nullptr);
  EXPECT_EQ(ScaleDimensions(&dest, Interned({{D_MASS, 200, 1}}), F(200, 1)), nullptr);
  EXPECT_EQ(ScaleDimensions(&dest, Interned({{D_MASS, 1, 200}}), F(1, 200)), nullptr);
  EXPECT_EQ(Exponents(&dest), "M^7");
  // The same destination is used again after four failures. 30000 and -30000 cancel, so a success
  // overwrites the M^7 that the failures had to leave in place.
  EXPECT_EQ(AddDimensions(&dest, big, neg), &dest);
  EXPECT_EQ(Exponents(&dest), "dimensionless");
}

TEST_F(DimensionsTest, DestinationForms) {
  // The shared L exponents of 1/2 are chosen to add up to 1 and to cancel on subtraction. T exists
  // only in b as -1, so the difference has to flip it to +1.
  Dimensions a = Dims({{D_MASS, 1, 1}, {D_LENGTH, 1, 2}});
  Dimensions b = Dims({{D_LENGTH, 1, 2}, {D_TIME, -1, 1}});
  Dimensions dest;
  EXPECT_EQ(AddDimensions(&dest, &a, &b), &dest);
  EXPECT_EQ(Exponents(&dest), "M^1*L^1*T^-1");
  EXPECT_EQ(SubDimensions(&dest, &a, &b), &dest);
  EXPECT_EQ(Exponents(&dest), "M^1*T^1");
  // The destination may be an operand.
  EXPECT_EQ(AddDimensions(&a, &a, &a), &a);
  EXPECT_EQ(Exponents(&a), "M^2*L^1");
  // Scaling multiplies every exponent: 2*-3/2 is -3 and 1*-3/2 stays the fraction -3/2.
  EXPECT_EQ(ScaleDimensions(&dest, &a, F(-3, 2)), &dest);
  EXPECT_EQ(Exponents(&dest), "M^-3*L^(-3/2)");
  // Wild takes over: adding a to it leaves no trace of a's exponents, and the writer prints only a
  // star. Scaling wild leaves it wild as well.
  EXPECT_EQ(AddDimensions(&dest, WildDimension(), &a), &dest);
  EXPECT_EQ(IsWild(&dest), 1);
  EXPECT_EQ(Exponents(&dest), "*");
  EXPECT_EQ(ScaleDimensions(&dest, WildDimension(), F(2, 1)), &dest);
  EXPECT_EQ(IsWild(&dest), 1);
}

// The match returns the more specific of two compatible records, null when they conflict, and wild
// only when both are wild.
TEST_F(DimensionsTest, CheckDimensionsMatch) {
  const Dimensions *length = Interned({{D_LENGTH, 1, 1}});
  const Dimensions *time = Interned({{D_TIME, 1, 1}});
  Dimensions local = Dims({{D_LENGTH, 2, 2}});
  EXPECT_EQ(CheckDimensionsMatch(WildDimension(), length), length);
  EXPECT_EQ(CheckDimensionsMatch(length, WildDimension()), length);
  EXPECT_EQ(CheckDimensionsMatch(length, length), length);
  // The local 2/2 equals 1/1 in value, so the two match, and the result is the interned first
  // argument instead of the pointer to the local.
  EXPECT_EQ(CheckDimensionsMatch(length, &local), length);
  EXPECT_EQ(CheckDimensionsMatch(length, time), nullptr);
  EXPECT_EQ(CheckDimensionsMatch(WildDimension(), WildDimension()), WildDimension());
}

TEST_F(DimensionsTest, OrderingPutsNullThenWildFirst) {
  const Dimensions *length = Interned({{D_LENGTH, 1, 1}});
  // The capture covers only the comparisons with null, to show that they are settled before
  // anything could print the null message of IsWild.
  testing::internal::CaptureStderr();
  EXPECT_EQ(CmpDimen(nullptr, nullptr), 0);
  EXPECT_EQ(CmpDimen(nullptr, WildDimension()), -1);
  EXPECT_EQ(CmpDimen(WildDimension(), nullptr), 1);
  EXPECT_EQ(CmpDimen(nullptr, length), -1);
  EXPECT_EQ(CmpDimen(length, nullptr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(CmpDimen(WildDimension(), length), -1);
  EXPECT_EQ(CmpDimen(length, WildDimension()), 1);
  EXPECT_EQ(CmpDimen(Dimensionless(), length), -1);
  EXPECT_EQ(CmpDimen(Interned({{D_LENGTH, -1, 1}}), Dimensionless()), -1);
  // Exponents are compared in index order and mass comes before length. M^1 against M^0 already
  // decides, so mass sorts after length although its L exponent is smaller.
  EXPECT_EQ(CmpDimen(Interned({{D_MASS, 1, 1}}), length), 1);
  Dimensions unreduced = Dims({{D_LENGTH, 4, 4}});
  EXPECT_EQ(CmpDimen(&unreduced, length), 0);
  // CmpDimen compares values and treats 4/4 as 1/1, while SameDimen compares the stored numbers
  // and does not. The two are therefore not interchangeable for records that were never reduced.
  EXPECT_EQ(SameDimen(&unreduced, length), 0);  // identical exponents only
  EXPECT_EQ(SameDimen(length, length), 1);
  EXPECT_EQ(SameDimen(WildDimension(), WildDimension()), 1);
  EXPECT_EQ(SameDimen(WildDimension(), length), 0);
  Dimensions copy;
  // CopyDimensions takes the source first and the destination second, the reverse of AddDimensions
  // and its relatives.
  CopyDimensions(length, &copy);
  EXPECT_EQ(SameDimen(&copy, length), 1);
}

TEST_F(DimensionsTest, PredicatesOnExponents) {
  struct Case {
    const Dimensions *d;
    // Each flag is 1 as soon as one exponent breaks the rule: not an even whole number, not a
    // multiple of three, not whole. L^2 gives 0, 1, 0, and M^2*T^-1 is odd because of T alone.
    // Wild and null count as breaking all three.
    int odd, noncubic, noninteger;
  };
  const Case cases[] = {
      {Dimensionless(), 0, 0, 0},
      {WildDimension(), 1, 1, 1},
      {nullptr, 1, 1, 1},
      {Interned({{D_LENGTH, 2, 1}}), 0, 1, 0},
      {Interned({{D_LENGTH, 3, 1}}), 1, 0, 0},
      {Interned({{D_LENGTH, -6, 1}}), 0, 0, 0},
      {Interned({{D_LENGTH, 1, 2}}), 1, 1, 1},
      {Interned({{D_MASS, 2, 1}, {D_TIME, -1, 1}}), 1, 1, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(OddDimension(c.d), c.odd) << Exponents(c.d);
    EXPECT_EQ(NonCubicDimension(c.d), c.noncubic) << Exponents(c.d);
    EXPECT_EQ(NonIntegerDimension(c.d), c.noninteger) << Exponents(c.d);
  }
  testing::internal::CaptureStderr();
  // Null is treated as wild here, but unlike in the comparisons the call also prints a message, so
  // callers should test for null first.
  EXPECT_EQ(IsWild(nullptr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "IsWild called on NULL dimension pointer\n");
}

TEST_F(DimensionsTest, ParseDimAndDimName) {
  // The record starts as M^5 so that the results below show ParseDim clearing old exponents before
  // it sets the named one to 1.
  Dimensions d = Dims({{D_MASS, 5, 1}});
  ParseDim(&d, "TMP");
  EXPECT_EQ(Exponents(&d), "TMP^1");
  EXPECT_EQ(Numerator(d.f[4]), 1);
  // The order must follow the exponent indices, because the loop uses i both as the position in
  // this table and as the index into f.
  const char *names[] = {"M", "Q", "L", "T", "TMP", "C", "E", "LUM", "P", "S"};
  for (int i = 0; i < NUM_DIMENS; ++i) {
    EXPECT_STREQ(DimName(i), names[i]);
    ParseDim(&d, names[i]);
    EXPECT_EQ(Numerator(d.f[i]), 1);
    EXPECT_EQ(Exponents(&d), std::string(names[i]) + "^1");
  }
  EXPECT_EQ(DimName(-1), nullptr);
  EXPECT_EQ(DimName(10), nullptr);
  testing::internal::CaptureStderr();
  // An unknown name is reported, and the record is still cleared: it held S^1 from the last round
  // of the loop and ends up dimensionless.
  ParseDim(&d, "Kelvin");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Dimension Kelvin unknown.\n");
  EXPECT_EQ(Exponents(&d), "dimensionless");
}

TEST_F(DimensionsTest, WritersExactTexts) {
  struct Case {
    Dimensions d;
    const char *exponents;
    // The two writers differ on fractions. WriteDimensions prints them in parentheses, while
    // WriteDimensionString leaves them out, so L^(1/2) becomes "1" and M^2*Q^(1/2)*S^-3 becomes
    // "M^2/S^3". It also moves negative powers below the slash and drops an exponent of 1.
    const char *names;
  };
  Dimensions wild;
  SetWild(&wild);
  const Case cases[] = {
      {Dims({}), "dimensionless", "1"},
      {wild, "*", "*"},
      {Dims({{D_MASS, 1, 1}, {D_LENGTH, 1, 1}, {D_TIME, -2, 1}}), "M^1*L^1*T^-2",
       "M*L/T^2"},
      {Dims({{D_TIME, -1, 1}}), "T^-1", "1/T"},
      {Dims({{D_LENGTH, 1, 2}}), "L^(1/2)", "1"},
      {Dims({{D_MASS, 2, 1}, {D_QUANTITY, 1, 2}, {D_SOLID_ANGLE, -3, 1}}),
       "M^2*Q^(1/2)*S^-3", "M^2/S^3"},
      {Dims({{D_TEMPERATURE, -3, 2},
             {D_CURRENCY, 1, 1},
             {D_E_CURRENT, -1, 1},
             {D_LUMINOUS, 4, 1},
             {D_PLANE_ANGLE, 1, 1}}),
       "TMP^(-3/2)*C^1*E^-1*LUM^4*P^1", "C*LUM^4*P/E"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Exponents(&c.d), c.exponents);
    EXPECT_EQ(BaseNames(&c.d), c.names);
  }
  EXPECT_EQ(BaseNames(nullptr), "<NULL>");
}

TEST_F(DimensionsTest, DumpListsEveryRecordInOrder) {
  // The records the test searches for are interned here, so it works alone as well as after other
  // tests. The returned pointers are not needed.
  Interned({{D_MASS, -1, 1}});
  Interned({{D_LENGTH, 1, 2}, {D_TIME, -2, 1}});
  std::string dump = Capture([](FILE *f) { DumpDimens(f); });
  // Searching backwards from position 0 can match only at the start, so this checks the prefix:
  // the header line, then wild, which sorts before all other records.
  ASSERT_EQ(dump.rfind("Dimensions dump\nwild\n", 0), 0u) << dump;
  // The leading newline ties each search to a whole line. Without it, the text for P^1 could also
  // match the tail of a longer record that ends in P.
  size_t m = dump.find("\n-1/1M \n");
  size_t none = dump.find("\ndimensionless\n");
  size_t lt = dump.find("\n1/2L -2/1T \n");
  size_t p = dump.find("\n1/1P \n");
  EXPECT_NE(m, std::string::npos);
  EXPECT_LT(m, none);
  EXPECT_LT(none, p);  // P^1 has L^0, which sorts before L^(1/2)
  EXPECT_LT(p, lt);
  // One line per record after the header.
  size_t lines = 0;
  for (char c : dump) lines += c == '\n';
  // Other tests may have added records, so the expected count comes from the list itself, plus one
  // for the header.
  EXPECT_EQ(lines, gl_length(DimensionsList()) + 1);
}

TEST_F(DimensionsTest, InterningStressKeepsPointersUniqueAndListSorted) {
  // The fixed seed makes each run draw the same records, so a failure can be repeated.
  std::mt19937 rng(20240611);
  // The narrow ranges make equal records likely, which exercises finding; the wide ones span all
  // 16-bit values, which exercises inserting and ordering.
  std::uniform_int_distribution<int> small(-6, 6);
  std::uniform_int_distribution<int> den(1, 3);
  std::uniform_int_distribution<int> wide(-32768, 32767);
  std::uniform_int_distribution<int> wide_den(1, 32767);
  std::uniform_int_distribution<int> pick(0, 9);
  std::map<std::vector<int>, const Dimensions *> seen;
  for (int round = 0; round < 4000; ++round) {
    Dimensions d;
    ClearDimensions(&d);
    std::vector<int> key;
    // Rounds 0, 97, 194 and so on use a wild record, so wild is looked up again and again among
    // ordinary ones.
    bool wild = round % 97 == 0;
    if (wild) {
      SetWild(&d);
    } else {
      for (int i = 0; i < NUM_DIMENS; ++i) {
        if (pick(rng) < 6) continue;  // mostly zero exponents
        int status = 0;
        d.f[i] = round % 3 == 0 ? CreateFraction(wide(rng), wide_den(rng), &status)
                                : CreateFraction(small(rng), den(rng), &status);
        ASSERT_EQ(status, 0);
      }
    }
    // The key repeats the record's content independently of the interner. The leading flag keeps
    // wild apart from ordinary records, and since CreateFraction reduces, equal values give equal
    // keys.
    key.push_back(wild ? 1 : 0);
    for (int i = 0; i < NUM_DIMENS; ++i) {
      key.push_back(Numerator(d.f[i]));
      key.push_back(Denominator(d.f[i]));
    }
    const Dimensions *first = FindOrAddDimen(&d);
    // The interner must return its own record; storing the address of this loop-local variable
    // would leave a dangling pointer in the list.
    ASSERT_NE(first, &d);
    EXPECT_EQ(FindOrAddDimen(&d), first);
    EXPECT_EQ(FindOrAddDimen(first), first);
    // When the key is already present, emplace keeps the old entry, so it->second is the pointer
    // from the first time this content was seen.
    auto [it, fresh] = seen.emplace(key, first);
    EXPECT_EQ(it->second, first) << "equal records interned apart";
    if (fresh) {
      // A new key must have a pointer that no other key has. The scan covers all earlier entries,
      // but it runs only for content seen for the first time.
      for (auto &[other_key, other] : seen) {
        if (other_key != key) {
          ASSERT_NE(other, first);
        }
      }
    }
  }
  gl_list_t list = DimensionsList();
  ASSERT_TRUE(gl_sorted(list));
  // List positions start at 1, so the loop begins at 2 and compares each record with the one
  // before it.
  for (unsigned long pos = 2; pos <= gl_length(list); ++pos) {
    const Dimensions *a = static_cast<const Dimensions *>(gl_fetch(list, pos - 1));
    const Dimensions *b = static_cast<const Dimensions *>(gl_fetch(list, pos));
    // The comparison is strict because two neighbours that compare equal would be one dimension
    // interned twice.
    ASSERT_LT(CmpDimen(a, b), 0) << "positions " << pos - 1 << " and " << pos;
  }
}

}  // namespace
