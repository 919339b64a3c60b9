// Compile-time values: one table of operator cases (mixed integers and
// reals with and without dimensions, integer division and powers with their
// overflow checks, dimensioned powers and roots, comparisons, membership,
// the folds, list-to-set conversions, error precedence), checked for
// leaked cells and sets after every case.
#include "compiler/evalue.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "compiler/dimen.h"
#include "compiler/func.h"
#include "compiler/setinst.h"
#include "compiler/symtab.h"
#include "tests/support/capture.h"
#include "tests/support/pool_report.h"
#include "tests/support/start_up.h"
#include "utilities/list.h"

namespace {

/* Set records the set pool has handed out and not taken back. */
long SetsInUse() {
  // The count is read out of the pool's printed report, which is captured as text, so this depends
  // on ReportSetManager writing a form that ElementsInUse can parse.
  return tlm_test::ElementsInUse(tlm_test::Capture([](FILE *f) { ReportSetManager(f); }));
}

// Builds an interned dimension from whole-number exponents: Dim(1) is L, Dim(2) is L^2, Dim(0, 1)
// is T. Equal exponents give the same pointer, which lets tests compare dimensions with plain
// pointer equality.
const Dimensions *Dim(int length, int time = 0) {
  Dimensions d;
  // Clearing first sets the exponents not named here; d is a local with no initial value, and
  // leftover bits would make the lookup miss.
  ClearDimensions(&d);
  SetDimFraction(&d, D_LENGTH, CreateFraction(length, 1));
  SetDimFraction(&d, D_TIME, CreateFraction(time, 1));
  return FindOrAddDimen(&d);
}

// Indexed directly by the numeric error code in Describe, with no bounds check. The order must
// follow the EvalErrorCode values, and a new code needs its name added in the matching place.
const char *const kErrorNames[] = {
    "TYPE_CONFLICT",      "NAME_UNFOUND",       "IMPOSSIBLE_NAME", "TEMP_REUSED",
    "UNDEFINED_VALUE",    "DIMENSION_CONFLICT", "BAD_SUCH_THAT",   "EMPTY_CHOICE",
    "EMPTY_INTERSECTION", "SET_IN_LIST"};

std::string SetText(const SetInstValue *s) {
  return tlm_test::Capture([&](FILE *f) { WriteInstSet(f, s); });
}

/* "int 5", "real 2.5 L/T", "bool TRUE", "sym a", "set [1,2]",
 * "list(int 1,sym a)", "error DIMENSION_CONFLICT"; " var" when not
 * constant. */
std::string Describe(EvalValue v) {
  std::string out;
  char num[64];
  switch (v.kind) {
    case EV_INTEGER:
      out = "int " + std::to_string(v.u.ivalue);
      break;
    case EV_REAL: {
      // %g keeps six significant digits, so results match after rounding: arcsin(0.5) =
      // 0.5235987... is expected as 0.523599, and 3.0 prints as plain 3.
      snprintf(num, sizeof num, "%g", v.u.r.value);
      char *d = WriteDimensionString(v.u.r.dimen);
      out = std::string("real ") + num + " " + (d != nullptr ? d : "NULL");
      // The dimension string is heap memory handed to the caller. It has already been copied into
      // out, and free accepts the null case.
      free(d);
      break;
    }
    case EV_BOOLEAN:
      out = v.u.bvalue ? "bool TRUE" : "bool FALSE";
      break;
    case EV_SYMBOL:
      out = std::string("sym ") + v.u.sym;
      break;
    case EV_SET:
      out = "set " + SetText(v.u.set);
      break;
    case EV_LIST: {
      out = "list(";
      // gl lists count from 1, so the last element is at gl_length itself. An empty list skips the
      // loop and prints as "list()".
      for (unsigned long i = 1; i <= gl_length(v.u.list); i++) {
        if (i > 1) out += ",";
        // Each element adds its own " var" if it is not constant, separately from the suffix that
        // the enclosing list gets at the end.
        out += Describe(*static_cast<EvalValue *>(gl_fetch(v.u.list, i)));
      }
      out += ")";
      break;
    }
    case EV_ERROR:
      // Returns early so that errors carry no " var" suffix; their constant flag plays no part in
      // the expected text.
      return std::string("error ") + kErrorNames[v.u.error];
  }
  if (v.constant == 0) out += " var";
  return out;
}

// The short builders mark their values constant, so a " var" in a result comes from the operation
// itself or from an operand deliberately built with flag 0, as in 2 + 3 giving "int 5 var".
EvalValue I(int32_t n) { return CreateIntegerValue(n, 1); }
EvalValue R(double x, const Dimensions *d) { return CreateRealValue(x, d, 1); }
EvalValue R(double x) { return CreateRealValue(x, Dimensionless(), 1); }
EvalValue S(const char *s) { return CreateSymbolValue(AddSymbol(s), 1); }
EvalValue B(int t) { return CreateBooleanValue(t, 1); }
// Giving the two operands different codes shows which error wins: addition reports the left one,
// while IN reports the one on its right-hand, set side.
EvalValue E(EvalErrorCode c) { return CreateErrorValue(c); }
// Members may be given in any order, since the set sorts them: Ints({2, 1}) prints as [1,2]. The
// returned value holds the set, and DestroyValue gives it back to the pool.
EvalValue Ints(std::initializer_list<long> members) {
  SetInstValue *s = CreateEmptySet();
  for (long n : members) InsertInteger(s, n);
  return CreateSetValue(s);
}
EvalValue Syms(std::initializer_list<const char *> members) {
  SetInstValue *s = CreateEmptySet();
  for (const char *m : members) InsertString(s, AddSymbol(m));
  return CreateSetValue(s);
}
// An empty set has no member kind yet, so it combines with integers and symbols alike: {} + {'a'}
// is ['a'], and 3 IN {} is FALSE rather than a type conflict.
EvalValue Empty() { return CreateSetValue(CreateEmptySet()); }
EvalValue List(std::initializer_list<EvalValue> elements) {
  EvalValue list = CreateEmptyListValue();
  // Appending hands each element to the list, so destroying the list also releases sets inside it.
  // A list element would be spliced in rather than nested, so this cannot build a list within a
  // list.
  for (EvalValue e : elements) AppendToListValue(&list, e);
  return list;
}

using Binary = EvalValue (*)(EvalValue, EvalValue);
using Unary = EvalValue (*)(EvalValue);

/* Applies op and releases the operands, as the evaluator does. */
EvalValue Op(Binary op, EvalValue a, EvalValue b) {
  // The operator only borrows its operands. Its result must not share their storage, because they
  // are destroyed before the caller looks at r; UNION {5} therefore has to return a copy of the
  // set, not the operand itself.
  EvalValue r = op(a, b);
  DestroyValue(&a);
  DestroyValue(&b);
  return r;
}
EvalValue Op(Unary op, EvalValue a) {
  EvalValue r = op(a);
  DestroyValue(&a);
  return r;
}
// Function counterpart of Op: finds the function record by name, applies it, then releases the
// argument, which FuncValue leaves to the caller.
EvalValue Fn(const char *name, EvalValue a) {
  EvalValue r = FuncValue(LookupFunc(name), a);
  DestroyValue(&a);
  return r;
}

// One table row. The operation is stored as a callable, not as a finished value, so that operands
// are created only when the loop reaches the row and cannot blur the leak counts of other rows.
struct Case {
  const char *label;
  std::function<EvalValue()> run;
  const char *expect;
};

TEST(EvalValue, OperatorTable) {
  // An integer operand counts as dimensionless: 2 + 3.0 gives "real 5 1", while 2 + 3.0 L is a
  // dimension conflict.
  const Dimensions *one = Dimensionless();
  // Wild matches whatever it meets: L + wild is L from either side, and beside an integer it
  // becomes dimensionless. On its own it survives sqrt and prints as "*", but wild ^ 2.0 comes out
  // dimensionless.
  const Dimensions *wild = WildDimension();
  // area exists mainly to give even exponents: sqrt halves L^2 to L, whereas sqrt(L) is a
  // conflict. It also reaches the exponent limit sooner, as area ^ 20000 needs L^40000 and fails
  // while L ^ 20000 passes.
  const Dimensions *len = Dim(1), *area = Dim(2), *tim = Dim(0, 1);
  const Dimensions *angle = TrigDimension();
  // The lambdas capture the dimension pointers above by reference, so they must run inside this
  // test. Integer rows work at the 32-bit edges: -7 / 2 truncates to -3, 2 ^ 31 = 2147483648 does
  // not fit and is an error, yet (-2) ^ 31 = -2147483648 fits exactly.
  const Case cases[] = {
      // Mixed integers and reals.
      {"2 + 3.0", [&] { return Op(AddValues, I(2), R(3.0, one)); }, "real 5 1"},
      {"2 + 3.0 wild", [&] { return Op(AddValues, I(2), R(3.0, wild)); }, "real 5 1"},
      {"2 + 3.0 L", [&] { return Op(AddValues, I(2), R(3.0, len)); },
       "error DIMENSION_CONFLICT"},
      {"3.0 L - 2", [&] { return Op(SubtractValues, R(3.0, len), I(2)); },
       "error DIMENSION_CONFLICT"},
      {"L + wild", [&] { return Op(AddValues, R(1, len), R(2, wild)); }, "real 3 L"},
      {"wild + L", [&] { return Op(AddValues, R(1, wild), R(2, len)); }, "real 3 L"},
      {"L + T", [&] { return Op(AddValues, R(1, len), R(2, tim)); },
       "error DIMENSION_CONFLICT"},
      {"L * L", [&] { return Op(MultiplyValues, R(2, len), R(3, len)); }, "real 6 L^2"},
      {"L * 3", [&] { return Op(MultiplyValues, R(2, len), I(3)); }, "real 6 L"},
      {"L / T", [&] { return Op(DivideValues, R(6, len), R(2, tim)); }, "real 3 L/T"},
      {"1 / 2.0 T", [&] { return Op(DivideValues, I(1), R(2, tim)); }, "real 0.5 1/T"},
      {"7.0 L / 2", [&] { return Op(DivideValues, R(7, len), I(2)); }, "real 3.5 L"},
      {"constant flags", [&] { return Op(AddValues, I(2), CreateIntegerValue(3, 0)); },
       "int 5 var"},
      // Integer division and overflow.
      {"7 / 2", [&] { return Op(DivideValues, I(7), I(2)); }, "int 3"},
      {"-7 / 2", [&] { return Op(DivideValues, I(-7), I(2)); }, "int -3"},
      {"5 / 0", [&] { return Op(DivideValues, I(5), I(0)); }, "error TYPE_CONFLICT"},
      {"INT_MIN / -1", [&] { return Op(DivideValues, I(INT32_MIN), I(-1)); },
       "error TYPE_CONFLICT"},
      {"INT_MAX + 1", [&] { return Op(AddValues, I(INT32_MAX), I(1)); },
       "error TYPE_CONFLICT"},
      {"INT_MIN - 1", [&] { return Op(SubtractValues, I(INT32_MIN), I(1)); },
       "error TYPE_CONFLICT"},
      {"INT_MIN + 0", [&] { return Op(AddValues, I(INT32_MIN), I(0)); },
       "int -2147483648"},
      {"65536 * 65536", [&] { return Op(MultiplyValues, I(65536), I(65536)); },
       "error TYPE_CONFLICT"},
      {"-(INT_MIN)", [&] { return Op(NegateValue, I(INT32_MIN)); },
       "error TYPE_CONFLICT"},
      {"-(5)", [&] { return Op(NegateValue, I(5)); }, "int -5"},
      {"-(2.0 L)", [&] { return Op(NegateValue, R(2, len)); }, "real -2 L"},
      {"-'a'", [&] { return Op(NegateValue, S("a")); }, "error TYPE_CONFLICT"},
      // Integer powers.
      {"2 ^ -1", [&] { return Op(PowerValues, I(2), I(-1)); }, "int 0"},
      {"-1 ^ -3", [&] { return Op(PowerValues, I(-1), I(-3)); }, "int -1"},
      {"-1 ^ -2", [&] { return Op(PowerValues, I(-1), I(-2)); }, "int 1"},
      {"1 ^ -5", [&] { return Op(PowerValues, I(1), I(-5)); }, "int 1"},
      {"0 ^ 0", [&] { return Op(PowerValues, I(0), I(0)); }, "int 1"},
      {"0 ^ -1", [&] { return Op(PowerValues, I(0), I(-1)); }, "int 0"},
      {"2 ^ 30", [&] { return Op(PowerValues, I(2), I(30)); }, "int 1073741824"},
      {"2 ^ 31", [&] { return Op(PowerValues, I(2), I(31)); }, "error TYPE_CONFLICT"},
      {"-2 ^ 31", [&] { return Op(PowerValues, I(-2), I(31)); }, "int -2147483648"},
      {"-1 ^ INT_MAX", [&] { return Op(PowerValues, I(-1), I(INT32_MAX)); }, "int -1"},
      {"3 ^ INT_MAX", [&] { return Op(PowerValues, I(3), I(INT32_MAX)); },
       "error TYPE_CONFLICT"},
      // Dimensioned powers and roots.
      {"L ^ 3", [&] { return Op(PowerValues, R(2, len), I(3)); }, "real 8 L^3"},
      {"L ^ -1", [&] { return Op(PowerValues, R(2, len), I(-1)); }, "real 0.5 1/L"},
      {"L ^ 2.0", [&] { return Op(PowerValues, R(2, len), R(2.0)); },
       "error DIMENSION_CONFLICT"},
      {"2.0 ^ 2.0 L", [&] { return Op(PowerValues, R(2), R(2, len)); },
       "error DIMENSION_CONFLICT"},
      {"4 ^ 0.5", [&] { return Op(PowerValues, I(4), R(0.5)); }, "real 2 1"},
      {"wild ^ 2.0", [&] { return Op(PowerValues, R(3, wild), R(2, wild)); }, "real 9 1"},
      {"L ^ 40000", [&] { return Op(PowerValues, R(1, len), I(40000)); },
       "error DIMENSION_CONFLICT"},
      {"L ^ 20000", [&] { return Op(PowerValues, R(1, len), I(20000)); },
       "real 1 L^20000"},
      {"area ^ 20000", [&] { return Op(PowerValues, R(1, area), I(20000)); },
       "error DIMENSION_CONFLICT"},
      {"1.0 ^ 40000", [&] { return Op(PowerValues, R(1), I(40000)); }, "real 1 1"},
      {"wild ^ -40000", [&] { return Op(PowerValues, R(1, wild), I(-40000)); },
       "real 1 *"},
      {"sqrt(area)", [&] { return Fn("sqrt", R(9, area)); }, "real 3 L"},
      {"sqrt(L)", [&] { return Fn("sqrt", R(9, len)); }, "error DIMENSION_CONFLICT"},
      {"sqrt(4)", [&] { return Fn("sqrt", I(4)); }, "real 2 1"},
      {"sqrt(wild)", [&] { return Fn("sqrt", R(4, wild)); }, "real 2 *"},
      {"cube(L)", [&] { return Fn("cube", R(2, len)); }, "real 8 L^3"},
      {"sqr(L)", [&] { return Fn("sqr", R(3, len)); }, "real 9 L^2"},
      {"cbrt(L^3)", [&] { return Fn("cbrt", R(8, Dim(3))); }, "real 2 L"},
      {"cbrt(area)", [&] { return Fn("cbrt", R(8, area)); }, "error DIMENSION_CONFLICT"},
      {"arcsin(0.5)", [&] { return Fn("arcsin", R(0.5)); }, "real 0.523599 P"},
      {"sin(angle)", [&] { return Fn("sin", R(0, angle)); }, "real 0 1"},
      {"sin(L)", [&] { return Fn("sin", R(0, len)); }, "error DIMENSION_CONFLICT"},
      {"abs(-L)", [&] { return Fn("abs", R(-2, len)); }, "real 2 L"},
      {"exp('a')", [&] { return Fn("exp", S("a")); }, "error TYPE_CONFLICT"},
      // Equalities and comparisons.
      {"L = T", [&] { return Op(EqualValues, R(2, len), R(2, tim)); }, "bool FALSE"},
      {"L <> T", [&] { return Op(NotEqualValues, R(2, len), R(2, tim)); }, "bool TRUE"},
      {"L = L", [&] { return Op(EqualValues, R(2, len), R(2, len)); }, "bool TRUE"},
      {"L <> L", [&] { return Op(NotEqualValues, R(2, len), R(2, len)); }, "bool FALSE"},
      {"L < T", [&] { return Op(LessValues, R(1, len), R(2, tim)); }, "bool TRUE"},
      {"2 = 2.0", [&] { return Op(EqualValues, I(2), R(2.0)); }, "bool TRUE"},
      {"2 < 3.0 L", [&] { return Op(LessValues, I(2), R(3, len)); },
       "error DIMENSION_CONFLICT"},
      {"3 >= 3", [&] { return Op(GreaterEqualValues, I(3), I(3)); }, "bool TRUE"},
      {"3 > 3", [&] { return Op(GreaterValues, I(3), I(3)); }, "bool FALSE"},
      {"2 <= 1", [&] { return Op(LessEqualValues, I(2), I(1)); }, "bool FALSE"},
      {"TRUE <> FALSE", [&] { return Op(NotEqualValues, B(1), B(0)); }, "bool TRUE"},
      {"TRUE = TRUE", [&] { return Op(EqualValues, B(1), B(1)); }, "bool TRUE"},
      {"TRUE < FALSE", [&] { return Op(LessValues, B(1), B(0)); }, "error TYPE_CONFLICT"},
      {"'a' < 'b'", [&] { return Op(LessValues, S("a"), S("b")); }, "bool TRUE"},
      {"'a' = 'a'", [&] { return Op(EqualValues, S("a"), S("a")); }, "bool TRUE"},
      {"'a' = 1", [&] { return Op(EqualValues, S("a"), I(1)); }, "error TYPE_CONFLICT"},
      {"{1,2} = {2,1}",
       [&] {
         // Same members inserted in opposite order; both sides are sorted on insertion, so
         // equality must not depend on how a set was built.
         return Op(EqualValues, Ints({1, 2}), Ints({2, 1}));
       },
       "bool TRUE"},
      {"{1} = {}", [&] { return Op(EqualValues, Ints({1}), Empty()); }, "bool FALSE"},
      {"{1} = {'a'}", [&] { return Op(EqualValues, Ints({1}), Syms({"a"})); },
       "error TYPE_CONFLICT"},
      {"{1} <> {1}", [&] { return Op(NotEqualValues, Ints({1}), Ints({1})); },
       "error TYPE_CONFLICT"},
      {"list = list", [&] { return Op(EqualValues, List({I(1)}), List({I(1)})); },
       "error TYPE_CONFLICT"},
      // Logic.
      {"TRUE AND FALSE", [&] { return Op(AndValues, B(1), B(0)); }, "bool FALSE"},
      {"FALSE OR TRUE", [&] { return Op(OrValues, B(0), B(1)); }, "bool TRUE"},
      {"1 OR TRUE", [&] { return Op(OrValues, I(1), B(1)); }, "error TYPE_CONFLICT"},
      {"NOT TRUE", [&] { return Op(NotValue, B(1)); }, "bool FALSE"},
      {"NOT 1", [&] { return Op(NotValue, I(1)); }, "error TYPE_CONFLICT"},
      // Sets with the set operators and membership.
      {"{1,2} + {3}",
       [&] {
         // For sets, + is union, - is difference and * is intersection. Division has no set
         // meaning and gives a type conflict.
         return Op(AddValues, Ints({1, 2}), Ints({3}));
       },
       "set [1,2,3]"},
      {"{1,2} - {2}",
       [&] {
         return Op(SubtractValues, Ints({1, 2}), Ints({2}));
       },
       "set [1]"},
      {"{1,2} * {2,3}",
       [&] {
         return Op(MultiplyValues, Ints({1, 2}), Ints({2, 3}));
       },
       "set [2]"},
      {"{} + {'a'}", [&] { return Op(AddValues, Empty(), Syms({"a"})); }, "set ['a']"},
      {"{1} + {'a'}", [&] { return Op(AddValues, Ints({1}), Syms({"a"})); },
       "error TYPE_CONFLICT"},
      {"{1} / {1}", [&] { return Op(DivideValues, Ints({1}), Ints({1})); },
       "error TYPE_CONFLICT"},
      {"3 IN {'a'}", [&] { return Op(InValues, I(3), Syms({"a"})); },
       "error TYPE_CONFLICT"},
      {"3 IN {}", [&] { return Op(InValues, I(3), Empty()); }, "bool FALSE"},
      {"'a' IN {}", [&] { return Op(InValues, S("a"), Empty()); }, "bool FALSE"},
      {"3 IN {1,3}",
       [&] {
         // The member's kind must agree with that of a non-empty set: 3 IN {'a'} is a type
         // conflict, not FALSE.
         return Op(InValues, I(3), Ints({1, 3}));
       },
       "bool TRUE"},
      {"'b' IN {1}", [&] { return Op(InValues, S("b"), Ints({1})); },
       "error TYPE_CONFLICT"},
      {"'b' IN {'a','b'}",
       [&] {
         return Op(InValues, S("b"), Syms({"a", "b"}));
       },
       "bool TRUE"},
      {"3 IN 3", [&] { return Op(InValues, I(3), I(3)); }, "error TYPE_CONFLICT"},
      // Error precedence.
      {"err + err",
       [&] { return Op(AddValues, E(EVE_NAME_UNFOUND), E(EVE_UNDEFINED_VALUE)); },
       "error NAME_UNFOUND"},
      {"1 + err", [&] { return Op(AddValues, I(1), E(EVE_UNDEFINED_VALUE)); },
       "error UNDEFINED_VALUE"},
      {"err = 'a'", [&] { return Op(EqualValues, E(EVE_IMPOSSIBLE_NAME), S("a")); },
       "error IMPOSSIBLE_NAME"},
      {"err IN err",
       [&] { return Op(InValues, E(EVE_NAME_UNFOUND), E(EVE_UNDEFINED_VALUE)); },
       "error UNDEFINED_VALUE"},
      {"err IN {1}", [&] { return Op(InValues, E(EVE_NAME_UNFOUND), Ints({1})); },
       "error NAME_UNFOUND"},
      {"'a' IN err", [&] { return Op(InValues, S("a"), E(EVE_UNDEFINED_VALUE)); },
       "error UNDEFINED_VALUE"},
      {"err ^ 2", [&] { return Op(PowerValues, E(EVE_NAME_UNFOUND), I(2)); },
       "error NAME_UNFOUND"},
      {"sqrt(err)", [&] { return Fn("sqrt", E(EVE_UNDEFINED_VALUE)); },
       "error UNDEFINED_VALUE"},
      // Folds.
      {"SUM []", [&] { return Op(SumValues, List({})); }, "int 0"},
      {"PROD []", [&] { return Op(ProdValues, List({})); }, "int 1"},
      {"UNION []", [&] { return Op(UnionValues, List({})); }, "set []"},
      {"INTERSECTION []", [&] { return Op(IntersectValues, List({})); },
       "error EMPTY_INTERSECTION"},
      {"CHOICE {}", [&] { return Op(ChoiceValue, Empty()); }, "error EMPTY_CHOICE"},
      {"SUM [1,2,3]",
       [&] {
         // Integers stay integers through the fold, 1 + 2 + 3 = 6, starting from the same int 0
         // that an empty list yields.
         return Op(SumValues, List({I(1), I(2), I(3)}));
       },
       "int 6"},
      {"SUM [1,2.5]",
       [&] {
         // The sum turns real when the first real arrives: 1 + 2.5 = 3.5, dimensionless because
         // the integer is.
         return Op(SumValues, List({I(1), R(2.5)}));
       },
       "real 3.5 1"},
      {"SUM [1,'a']",
       [&] {
         return Op(SumValues, List({I(1), S("a")}));
       },
       "error TYPE_CONFLICT"},
      {"SUM ['a']", [&] { return Op(SumValues, List({S("a")})); }, "error TYPE_CONFLICT"},
      {"SUM [L, T]",
       [&] {
         return Op(SumValues, List({R(1, len), R(1, tim)}));
       },
       "error DIMENSION_CONFLICT"},
      {"SUM 5", [&] { return Op(SumValues, I(5)); }, "int 5"},
      {"PROD [2, 3.0 L]",
       [&] {
         // Products combine dimensions instead of requiring them to match, so 2 * 3.0 L = 6 L,
         // where the same pair in SUM would conflict.
         return Op(ProdValues, List({I(2), R(3, len)}));
       },
       "real 6 L"},
      {"PROD [INT_MAX, 2]",
       [&] {
         // Overflow is checked inside folds too: 2147483647 * 2 = 4294967294 is beyond 32 bits.
         return Op(ProdValues, List({I(INT32_MAX), I(2)}));
       },
       "error TYPE_CONFLICT"},
      {"UNION [{1},{2,3}]",
       [&] {
         return Op(UnionValues, List({Ints({1}), Ints({2, 3})}));
       },
       "set [1,2,3]"},
      {"UNION {5}", [&] { return Op(UnionValues, Ints({5})); }, "set [5]"},
      {"UNION [{1},{'a'}]",
       [&] {
         return Op(UnionValues, List({Ints({1}), Syms({"a"})}));
       },
       "error TYPE_CONFLICT"},
      {"UNION [{1},3]",
       [&] {
         // Elements of a UNION list must be sets; the 3 is not promoted to {3}, unlike in
         // CreateSetFromList.
         return Op(UnionValues, List({Ints({1}), I(3)}));
       },
       "error TYPE_CONFLICT"},
      {"UNION [3]", [&] { return Op(UnionValues, List({I(3)})); }, "error TYPE_CONFLICT"},
      {"INTERSECTION [{1,2},{2,3},{2}]",
       [&] {
         // Folds pairwise: {1,2} with {2,3} leaves {2}, and with {2} still {2}. An empty list has
         // no starting set to offer, hence its own error code.
         return Op(IntersectValues, List({Ints({1, 2}), Ints({2, 3}), Ints({2})}));
       },
       "set [2]"},
      {"CARD {1,2,3}",
       [&] {
         return Op(CardValue, Ints({1, 2, 3}));
       },
       "int 3"},
      {"CARD {}", [&] { return Op(CardValue, Empty()); }, "int 0"},
      {"CARD 3", [&] { return Op(CardValue, I(3)); }, "error TYPE_CONFLICT"},
      {"CHOICE {3,1}",
       [&] {
         // CHOICE takes the first member in sorted order, not insertion order, so the result is
         // repeatable: 1 here although 3 was inserted first.
         return Op(ChoiceValue, Ints({3, 1}));
       },
       "int 1"},
      {"CHOICE {'b','a'}",
       [&] {
         return Op(ChoiceValue, Syms({"b", "a"}));
       },
       "sym a"},
      // List-to-set conversions.
      {"set [1,'a']",
       [&] {
         // Mixed kinds are tried in both orders, because the first element settles the kind and
         // the check must catch a later mismatch either way.
         return Op(CreateSetFromList, List({I(1), S("a")}));
       },
       "error TYPE_CONFLICT"},
      {"set ['a',1]",
       [&] {
         return Op(CreateSetFromList, List({S("a"), I(1)}));
       },
       "error TYPE_CONFLICT"},
      {"set [3,1,3]",
       [&] {
         // The plain conversion sorts and drops duplicates: 3, 1, 3 becomes [1,3].
         return Op(CreateSetFromList, List({I(3), I(1), I(3)}));
       },
       "set [1,3]"},
      {"ordered [3,1,3]",
       [&] {
         // The ordered conversion keeps both the sequence and the duplicates, and its result is
         // marked not constant.
         return Op(CreateOrderedSetFromList, List({I(3), I(1), I(3)}));
       },
       "set [3,1,3] var"},
      {"set [{1},2]",
       [&] {
         // A set inside the list contributes its members one level up: {1} and 2 merge to [1,2].
         return Op(CreateSetFromList, List({Ints({1}), I(2)}));
       },
       "set [1,2]"},
      {"set [{},'a']",
       [&] {
         // The empty set adds nothing and leaves the kind open, so a symbol may still follow it.
         return Op(CreateSetFromList, List({Empty(), S("a")}));
       },
       "set ['a']"},
      {"set [{'a'},2]",
       [&] {
         return Op(CreateSetFromList, List({Syms({"a"}), I(2)}));
       },
       "error TYPE_CONFLICT"},
      {"set [2,{'a'}]",
       [&] {
         return Op(CreateSetFromList, List({I(2), Syms({"a"})}));
       },
       "error TYPE_CONFLICT"},
      {"ordered [2,{3,1},2]",
       [&] {
         // The inner set is spliced in at its position in its own sorted order: 2, then 1 and 3,
         // then 2 again, giving [2,1,3,2].
         return Op(CreateOrderedSetFromList, List({I(2), Ints({3, 1}), I(2)}));
       },
       "set [2,1,3,2] var"},
      {"set [1.0]", [&] { return Op(CreateSetFromList, List({R(1.0)})); },
       "error TYPE_CONFLICT"},
      {"set []", [&] { return Op(CreateSetFromList, List({})); }, "set []"},
      {"set 3", [&] { return Op(CreateSetFromList, I(3)); }, "set [3]"},
      {"set 'a'", [&] { return Op(CreateSetFromList, S("a")); }, "set ['a']"},
      {"set {2,1}",
       [&] {
         return Op(CreateSetFromList, Ints({2, 1}));
       },
       "set [1,2]"},
      {"set err", [&] { return Op(CreateSetFromList, E(EVE_NAME_UNFOUND)); },
       "error NAME_UNFOUND"},
      {"set TRUE", [&] { return Op(CreateSetFromList, B(1)); }, "error TYPE_CONFLICT"},
  };
  // Sets are compared with a starting count instead of zero, so records already held before the
  // loop are not reported as leaks. The table holds only callables at this point, hence no operand
  // sets are included.
  long sets_before = SetsInUse();
  // A negative count is no usable baseline: if it came back unchanged after each case, the leak
  // comparisons would pass without checking anything, so the test stops here.
  ASSERT_GE(sets_before, 0);
  for (const Case &c : cases) {
    EvalValue r = c.run();
    // Must come before DestroyValue, since Describe follows the value's set or list pointer.
    EXPECT_EQ(Describe(r), c.expect) << c.label;
    DestroyValue(&r);
    // A leaked cell stays counted, so later cases fail as well; the first label reported is the
    // one to look at.
    EXPECT_EQ(ValueCellsInUse(), 0u) << c.label << ": list cells leaked";
    EXPECT_EQ(SetsInUse(), sets_before) << c.label << ": sets leaked";
  }
}

// Compares dimension pointers, which the printed form cannot do: a separate copy with equal
// exponents would print the same. Operands and results are numbers without lists or sets, so
// nothing is destroyed.
TEST(EvalValue, RealResultsCarryInternedDimensions) {
  const Dimensions *len = Dim(1);
  EvalValue r = AddValues(R(1, len), R(2, WildDimension()));
  EXPECT_EQ(r.u.r.dimen, len);
  // The integer side decides: wild gives way to dimensionless, so the result must not keep the
  // wild pointer.
  r = AddValues(I(1), R(2, WildDimension()));
  EXPECT_EQ(r.u.r.dimen, Dimensionless());
  r = PowerValues(R(2, len), I(2));
  EXPECT_EQ(r.u.r.dimen, Dim(2));
  r = FuncValue(LookupFunc("arcsin"), R(0.5));
  EXPECT_EQ(r.u.r.dimen, TrigDimension());
}

TEST(EvalValue, AppendFlattensOneLevel) {
  EvalValue one = List({I(1)});
  EvalValue two = List({I(2), S("b")});
  // The elements of two move into one, and two is used up: it is not destroyed here, yet the cell
  // count at the end must be zero.
  AppendToListValue(&one, two);
  ASSERT_EQ(gl_length(one.u.list), 3u);
  EXPECT_EQ(Describe(one), "list(int 1,int 2,sym b) var");
  // Only lists are flattened. The set goes in whole as the fourth element and from then on belongs
  // to the list.
  AppendToListValue(&one, Ints({4}));  // a set stays one element
  EXPECT_EQ(Describe(one), "list(int 1,int 2,sym b,set [4]) var");
  DestroyValue(&one);
  // Destroying a value also resets its kind, so the stale list pointer is no longer taken for a
  // live list.
  EXPECT_EQ(one.kind, EV_ERROR);
  EXPECT_EQ(ValueCellsInUse(), 0u);
}

TEST(EvalValue, ConstructorsNormalise) {
  EXPECT_EQ(Describe(CreateBooleanValue(7, 9)), "bool TRUE");
  EXPECT_EQ(Describe(CreateRealValue(1.5, Dimensionless(), 0)), "real 1.5 1 var");
  // Read from the field directly because Describe only tells zero from non-zero; the stored flag
  // must be exactly 1, not the 3 passed in.
  EXPECT_EQ(CreateIntegerValue(4, 3).constant, 1);
  // Uses the last entry of kErrorNames, so a shift between that table and the error codes shows up
  // here.
  EXPECT_EQ(Describe(CreateErrorValue(EVE_SET_IN_LIST)), "error SET_IN_LIST");
  EvalValue l = CreateEmptyListValue();
  // Lists start out not constant, which is why every list text in the append test ends in " var".
  EXPECT_EQ(l.constant, 0);
  EXPECT_GE(gl_capacity(l.u.list), 7u);
  DestroyValue(&l);
}

// The plain conversion accepts a direct set and returns its members; the ordered one treats it as
// an internal error, reporting on stderr and returning a type conflict without ending the program.
TEST(EvalValue, OrderedConversionRefusesADirectSet) {
  EvalValue s = Ints({1});
  // Capture has to begin before the call and lasts until GetCapturedStderr, which returns the text
  // and restores stderr.
  testing::internal::CaptureStderr();
  EvalValue r = CreateOrderedSetFromList(s);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Set values are not allowed (2) in LIST processing\n"
            "Please report error in CreateOrderedSetFromList\n");
  EXPECT_EQ(Describe(r), "error TYPE_CONFLICT");
  // A refused operand still belongs to the caller. The result is an error value and holds no
  // storage to release.
  DestroyValue(&s);
}

TEST(EvalValueDeathTest, SecondInitIsFatal) {
  // The threadsafe style runs the test program afresh in a child process, so the start-up work is
  // repeated there before the statement is reached.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Relies on the value manager having been initialised already, which makes this call the second.
  // The exit with status 2 happens in the child, leaving this process and its pools untouched.
  EXPECT_EXIT(InitValueManager(), testing::ExitedWithCode(2),
              "ERROR: InitValueManager called twice");
}

}  // namespace
