/* Compile-time values and their operators. Integer arithmetic is done in 64
 * bits and checked against the 32-bit range, so no step can overflow; a
 * result that does not fit is a type-conflict error. List cells come from
 * one pool that grows a bar at a time. */
#include "compiler/evalue.h"

#include <climits>
#include <cmath>

#include "compiler/cmpfunc.h"
#include "compiler/dimen.h"
#include "compiler/func.h"
#include "utilities/pool.h"
#include "utilities/print.h"

namespace {

// Created by InitValueManager and given back by DestroyValueManager; null outside that span. Only
// the cells that lists point to live here: single values are passed by copy and need no pool.
pool_store_t g_value_pool = nullptr;

// The pool starts with 2 * 42 = 84 cells and then grows by one bar, 42 cells, each time it is
// full.
constexpr int kPoolBars = 2;      /* bars made at the start */
constexpr int kPoolBarWidth = 42; /* cells per bar */
constexpr int kPoolGrowBars = 1;  /* bars added when full */
constexpr int kPoolGrowPointers =
    1; /* bar-pointer slots added (module minimum applies) */

// Both panic texts name AppendToListValue because it is the one caller: a cell is made only when
// an element joins a list, and DestroyList gives it back.
EvalValue *NewCell(void) {
  if (g_value_pool == nullptr) {
    Tlm_Panic(2, "AppendToListValue", "List values requested before InitValueManager.\n");
  }
  auto *cell = static_cast<EvalValue *>(pool_get_element(g_value_pool));
  if (cell == nullptr)
    Tlm_Panic(2, "AppendToListValue", "Unable to allocate a list cell.\n");
  return cell;
}

EvalValue TypeConflict(void) { return CreateErrorValue(EVE_TYPE_CONFLICT); }
EvalValue DimensionConflict(void) { return CreateErrorValue(EVE_DIMENSION_CONFLICT); }

// A result counts as constant only when both operands do, so one non-constant operand marks the
// whole expression above it. Set results bypass this: CreateSetValue marks them constant
// regardless.
int Both(EvalValue a, EvalValue b) {
  return (a.constant != 0 && b.constant != 0) ? 1 : 0;
}

/* An integer result computed in 64 bits; outside 32 bits a type conflict. */
EvalValue CheckedInteger(int64_t r, int constant) {
  // The test is made on the 64-bit value, before the cast could lose bits: 2147483647 + 1 arrives
  // as 2147483648 and gives a type conflict instead of wrapping.
  if (r < INT32_MIN || r > INT32_MAX) return TypeConflict();
  return CreateIntegerValue(static_cast<int32_t>(r), constant);
}

bool IsNumber(EvalValue v) { return v.kind == EV_INTEGER || v.kind == EV_REAL; }

// Reads the real member for every kind but integer, so callers establish IsNumber first. A 32-bit
// integer converts to double exactly.
double AsDouble(EvalValue v) {
  return v.kind == EV_INTEGER ? static_cast<double>(v.u.ivalue) : v.u.r.value;
}

/* The dimensions of the real operand of a mixed pair, as the dimensionless
 * test returns them (a wild real becomes dimensionless), or NULL when the
 * real has dimensions. */
const Dimensions *MixedDimensions(EvalValue left, EvalValue right) {
  // Takes the right operand whenever the left is not real, so it holds only for a pair with
  // exactly one real in it.
  const EvalValue &real = left.kind == EV_REAL ? left : right;
  return CheckDimensionsMatch(Dimensionless(), real.u.r.dimen);
}

/* Either set of undetermined kind, or both of one kind. */
bool SetsCompatible(const SetInstValue *a, const SetInstValue *b) {
  return KindOfSet(a) == empty_set || KindOfSet(b) == empty_set ||
         KindOfSet(a) == KindOfSet(b);
}

/* Interned dimensions from a scratch record the arithmetic filled, or NULL
 * when the arithmetic overflowed. */
const Dimensions *Intern(const Dimensions *scratch) {
  return scratch != nullptr ? FindOrAddDimen(scratch) : nullptr;
}

/* base^n for n >= 0 with every multiplication checked; false on overflow. */
bool IntegerPower(int32_t base, int32_t n, int32_t *result) {
  if (n == 0) {
    *result = 1;
    return true;
  }
  // A negative exponent gives the integer part of the reciprocal: 2^-1 is 0.5 and becomes 0, while
  // -1 keeps its sign by parity. The remainder is compared with 0 and not with 1 because it is
  // negative for a negative n: -3 % 2 is -1.
  if (n < 0) {
    if (base == -1) {
      *result = (n % 2 != 0) ? -1 : 1;
    } else if (base == 1) {
      *result = 1;
    } else {
      *result = 0;
    }
    return true;
  }
  // These bases and -1 never overflow, so the range check could not end the loop below early; with
  // a large n it would run up to two billion times. They are answered directly for that reason.
  if (base == 0 || base == 1) {
    *result = base;
    return true;
  }
  if (base == -1) {
    *result = (n % 2 != 0) ? -1 : 1;
    return true;
  }
  /* |base| >= 2: overflow comes within 32 factors, so the loop is short. */
  int64_t acc = 1;
  for (int32_t i = 0; i < n; i++) {
    acc *= base;
    // Checking after each factor keeps acc within 32 bits, so the next product with a 32-bit base
    // fits in 64. (-2)^31 is exactly INT32_MIN and passes; 2^31 is one past INT32_MAX and fails.
    if (acc < INT32_MIN || acc > INT32_MAX) return false;
  }
  *result = static_cast<int32_t>(acc);
  return true;
}

/* Arithmetic on two reals: the value and the dimensions rule of each
 * operator. */
enum class Arith { kAdd, kSub, kMul, kDiv };

// Tries the pairs in order: two integers, two reals, one of each, two sets. Whatever falls through
// is a type conflict. Operands are only read, so the caller still has to release them. When both
// are errors, the left one is reported.
EvalValue ArithValues(Arith op, EvalValue left, EvalValue right) {
  if (left.kind == EV_ERROR) return left;
  if (right.kind == EV_ERROR) return right;
  int constant = Both(left, right);
  if (left.kind == EV_INTEGER && right.kind == EV_INTEGER) {
    // Widening comes before the operation. The largest product, INT32_MIN squared, is 2^62, so
    // only CheckedInteger has to decide whether the result fits.
    int64_t a = left.u.ivalue, b = right.u.ivalue;
    switch (op) {
      case Arith::kAdd:
        return CheckedInteger(a + b, constant);
      case Arith::kSub:
        return CheckedInteger(a - b, constant);
      case Arith::kMul:
        return CheckedInteger(a * b, constant);
      case Arith::kDiv:
        // Integer division by zero is undefined in C++, so it must be caught before the quotient
        // is formed. The quotient truncates toward zero: -7 / 2 gives -3.
        if (b == 0) return TypeConflict();
        return CheckedInteger(a / b, constant); /* INT32_MIN / -1 does not fit */
    }
  }
  if (left.kind == EV_REAL && right.kind == EV_REAL) {
    double a = left.u.r.value, b = right.u.r.value;
    const Dimensions *da = left.u.r.dimen, *db = right.u.r.dimen;
    Dimensions scratch;
    switch (op) {
      case Arith::kAdd:
      case Arith::kSub: {
        // The matching test also returns the dimensions to use, and the result takes those and not
        // simply the left operand's, since one side may be wild.
        const Dimensions *d = CheckDimensionsMatch(da, db);
        if (d == nullptr) return DimensionConflict();
        return CreateRealValue(op == Arith::kAdd ? a + b : a - b, d, constant);
      }
      case Arith::kMul: {
        // The arithmetic writes into scratch, which dies with this call. Interning it first gives
        // a pointer that may be stored in the returned value.
        const Dimensions *d = Intern(AddDimensions(&scratch, da, db));
        if (d == nullptr) return DimensionConflict();
        return CreateRealValue(a * b, d, constant);
      }
      case Arith::kDiv: {
        const Dimensions *d = Intern(SubDimensions(&scratch, da, db));
        if (d == nullptr) return DimensionConflict();
        // Unlike the integer case, a zero divisor is not an error: with IEEE doubles it yields an
        // infinity or NaN, which the comparisons then have to cope with.
        return CreateRealValue(a / b, d, constant);
      }
    }
  }
  // Two integers and two reals have returned above, so exactly one operand is real here, as
  // MixedDimensions needs.
  if (IsNumber(left) && IsNumber(right)) { /* one integer, one real */
    double a = AsDouble(left), b = AsDouble(right);
    const EvalValue &real = left.kind == EV_REAL ? left : right;
    switch (op) {
      case Arith::kAdd:
      case Arith::kSub: {
        // The integer counts as dimensionless. 3 + 2.5 works when 2.5 is dimensionless or wild,
        // and the sum is dimensionless; when 2.5 carries a length it is a dimension conflict.
        const Dimensions *d = MixedDimensions(left, right);
        if (d == nullptr) return DimensionConflict();
        return CreateRealValue(op == Arith::kAdd ? a + b : a - b, d, constant);
      }
      case Arith::kMul:
        // An integer factor only scales, so the real's dimensions pass through unchanged, wild
        // ones included.
        return CreateRealValue(a * b, real.u.r.dimen, constant);
      case Arith::kDiv: {
        const Dimensions *d = real.u.r.dimen;
        // Only an integer dividend changes the dimensions, by inverting them: 6 over a real of 2
        // with time dimensions is 3 with dimensions of one over time. A real over an integer keeps
        // its own.
        if (left.kind == EV_INTEGER) {
          Dimensions scratch;
          d = Intern(SubDimensions(&scratch, Dimensionless(), real.u.r.dimen));
          if (d == nullptr) return DimensionConflict();
        }
        return CreateRealValue(a / b, d, constant);
      }
    }
  }
  // Sets read + as union, - as difference and * as intersection; division is left to the type
  // conflict below. The kinds are compared before the set routines run, and each result is a new
  // set that the caller owns.
  if (left.kind == EV_SET && right.kind == EV_SET && op != Arith::kDiv) {
    if (!SetsCompatible(left.u.set, right.u.set)) return TypeConflict();
    switch (op) {
      case Arith::kAdd:
        return CreateSetValue(SetUnion(left.u.set, right.u.set));
      case Arith::kSub:
        return CreateSetValue(SetDifference(left.u.set, right.u.set));
      case Arith::kMul:
        return CreateSetValue(SetIntersection(left.u.set, right.u.set));
      case Arith::kDiv:
        break;
    }
  }
  return TypeConflict();
}

/* The six comparisons. */
enum class Cmp { kEq, kNe, kLt, kLe, kGt, kGe };

// Looks only at whether sign is below, at or above zero, so each kind of operand needs to supply
// just a three-way result.
bool Order(Cmp op, int sign) {
  switch (op) {
    case Cmp::kEq:
      return sign == 0;
    case Cmp::kNe:
      return sign != 0;
    case Cmp::kLt:
      return sign < 0;
    case Cmp::kLe:
      return sign <= 0;
    case Cmp::kGt:
      return sign > 0;
    case Cmp::kGe:
      return sign >= 0;
  }
  return false;
}

// NaN makes both tests false and gives 0, which would read as equal. CompareValues therefore deals
// with NaN before it calls this.
int Sign(double a, double b) { return (a > b) - (a < b); }

EvalValue CompareValues(Cmp op, EvalValue left, EvalValue right) {
  if (left.kind == EV_ERROR) return left;
  if (right.kind == EV_ERROR) return right;
  int constant = Both(left, right);
  bool equality = op == Cmp::kEq || op == Cmp::kNe;
  if (left.kind == EV_INTEGER && right.kind == EV_INTEGER) {
    int32_t a = left.u.ivalue, b = right.u.ivalue;
    // Two comparisons are subtracted, not the operands: a - b could overflow for values far apart,
    // such as INT32_MIN and 1.
    return CreateBooleanValue(Order(op, (a > b) - (a < b)), constant);
  }
  if (left.kind == EV_REAL && right.kind == EV_REAL) {
    double a = left.u.r.value, b = right.u.r.value;
    if (equality) {
      /* Reals of different dimensions are never equal, and so always
       * unequal. NaN compares unequal to everything. */
      bool same =
          a == b && CheckDimensionsMatch(left.u.r.dimen, right.u.r.dimen) != nullptr;
      return CreateBooleanValue(op == Cmp::kEq ? same : !same, constant);
    }
    // Equality has returned above, so only the orderings reach this line, and each is false for
    // NaN. Without the test, Sign would give 0 and <= and >= would come out true.
    if (std::isnan(a) || std::isnan(b)) return CreateBooleanValue(0, constant);
    return CreateBooleanValue(Order(op, Sign(a, b)), constant);
  }
  if (IsNumber(left) && IsNumber(right)) {
    // For a mixed pair, dimensions that do not match are an error even for = and <>, where two
    // reals would get a plain truth value.
    if (MixedDimensions(left, right) == nullptr) return DimensionConflict();
    double a = AsDouble(left), b = AsDouble(right);
    // The same rule for NaN, but equality has not been split off here: <> is true and the other
    // five are false.
    if (std::isnan(a) || std::isnan(b))
      return CreateBooleanValue(op == Cmp::kNe, constant);
    return CreateBooleanValue(Order(op, Sign(a, b)), constant);
  }
  if (left.kind == EV_SYMBOL && right.kind == EV_SYMBOL) {
    int sign = CmpSymbols(left.u.sym, right.u.sym);
    return CreateBooleanValue(Order(op, (sign > 0) - (sign < 0)), constant);
  }
  if (equality && left.kind == EV_BOOLEAN && right.kind == EV_BOOLEAN) {
    // The inequality of the two truths serves as the sign: 0 when they agree, 1 when they differ.
    // It says nothing about order, which is why this branch admits only = and <>.
    return CreateBooleanValue(Order(op, left.u.bvalue != right.u.bvalue), constant);
  }
  if (op == Cmp::kEq && left.kind == EV_SET && right.kind == EV_SET) {
    if (!SetsCompatible(left.u.set, right.u.set)) return TypeConflict();
    return CreateBooleanValue(SetsEqual(left.u.set, right.u.set), constant);
  }
  return TypeConflict();
}

/* Releases every cell of a list and the list itself. */
void DestroyList(gl_list_t list) {
  unsigned long n = gl_length(list);
  for (unsigned long i = 1; i <= n; i++) {
    auto *cell = static_cast<EvalValue *>(gl_fetch(list, i));
    // The contents go first: a set held by an element is reachable only through its cell, which
    // returns to the pool on the next line.
    DestroyValue(cell);
    pool_free_element(g_value_pool, cell);
  }
  gl_destroy(list);
}

/* Adds one list element to the set being built: sorted inserts or plain
 * appends. False when the element does not fit the set's kind. */
bool AddToSet(SetInstValue **acc, EvalValue elem, bool ordered) {
  // Read again for every element, so the first member fixes the kind and later ones must agree.
  // With the list 1, 'a' the symbol meets an integer set and is refused.
  SetInstValueKind kind = KindOfSet(*acc);
  switch (elem.kind) {
    case EV_INTEGER:
      if (kind == string_set) return false;
      if (ordered) {
        AppendIntegerElement(*acc, elem.u.ivalue);
      } else {
        InsertInteger(*acc, elem.u.ivalue);
      }
      return true;
    case EV_SYMBOL:
      if (kind == integer_set) return false;
      if (ordered) {
        AppendStringElement(*acc, elem.u.sym);
      } else {
        InsertString(*acc, elem.u.sym);
      }
      return true;
    // A set inside the list contributes its members, not itself: {1,2} followed by 3 gives
    // {1,2,3}. An empty one fits either kind and adds nothing.
    case EV_SET: {
      SetInstValueKind ekind = KindOfSet(elem.u.set);
      if (kind != empty_set && ekind != empty_set && ekind != kind) return false;
      if (ordered) {
        unsigned long n = Cardinality(elem.u.set);
        for (unsigned long i = 1; i <= n; i++) {
          // The else branch is for strings alone: an empty set has no members, so the loop body
          // does not run for it.
          if (ekind == integer_set) {
            AppendIntegerElement(*acc, FetchIntMember(elem.u.set, i));
          } else {
            AppendStringElement(*acc, FetchStrMember(elem.u.set, i));
          }
        }
      } else {
        // The union is built before the old accumulator is destroyed because it reads from it. The
        // caller's pointer is then replaced, which is why acc is passed by address.
        SetInstValue *merged = SetUnion(*acc, elem.u.set);
        DestroySet(*acc);
        *acc = merged;
      }
      return true;
    }
    default:
      return false;
  }
}

// Builds a new set and leaves v with the caller, who must still destroy it. A lone integer or
// symbol is treated as a list of one; an error passes through as it is.
EvalValue SetFromList(EvalValue v, bool ordered) {
  // A sorted set is marked constant and an ordered one is not. The flag is written over the 1 that
  // CreateSetValue puts in.
  int constant = ordered ? 0 : 1;
  EvalValue result;
  switch (v.kind) {
    case EV_ERROR:
      return v;
    case EV_INTEGER:
    case EV_SYMBOL: {
      SetInstValue *s = CreateEmptySet();
      // The answer can be ignored: the set is still empty, and an empty set accepts both integers
      // and symbols.
      AddToSet(&s, v, ordered);
      result = CreateSetValue(s);
      break;
    }
    case EV_SET:
      if (ordered) {
        Tlm_FPrintf(g_error_stream,
                    "Set values are not allowed (2) in LIST processing\n");
        Tlm_FPrintf(g_error_stream, "Please report error in CreateOrderedSetFromList\n");
        return TypeConflict();
      }
      // Copied so that the result and v can each be destroyed without releasing the same set
      // twice.
      result = CreateSetValue(CopySet(v.u.set));
      break;
    case EV_LIST: {
      SetInstValue *s = CreateEmptySet();
      unsigned long n = gl_length(v.u.list);
      for (unsigned long i = 1; i <= n; i++) {
        if (!AddToSet(&s, *static_cast<EvalValue *>(gl_fetch(v.u.list, i)), ordered)) {
          // The partly built set has no other owner yet, so it must be released before the error
          // leaves.
          DestroySet(s);
          result = TypeConflict();
          result.constant = constant;
          return result;
        }
      }
      result = CreateSetValue(s);
      break;
    }
    default:
      return TypeConflict();
  }
  result.constant = constant;
  return result;
}

/* SUM and PROD. */
EvalValue FoldNumbers(EvalValue v, bool product) {
  switch (v.kind) {
    case EV_INTEGER:
    case EV_REAL:
    case EV_ERROR:
      return v;
    case EV_LIST:
      break;
    default:
      return TypeConflict();
  }
  unsigned long n = gl_length(v.u.list);
  // The empty sum is 0 and the empty product 1, both as constant integers, since no element is
  // there to give a type or dimensions.
  if (n == 0) return CreateIntegerValue(product ? 1 : 0, 1);
  // Starting from the first element and not from 0 matters for dimensions: integer 0 plus a real
  // with length dimensions would be a dimension conflict.
  EvalValue acc = *static_cast<EvalValue *>(gl_fetch(v.u.list, 1));
  if (!IsNumber(acc)) return TypeConflict();
  // Stops at the first error, and each partial result must fit. The sum of 2147483647, 1 and -1
  // fails at the second element, although the total would fit.
  for (unsigned long i = 2; i <= n && acc.kind != EV_ERROR; i++) {
    EvalValue cell = *static_cast<EvalValue *>(gl_fetch(v.u.list, i));
    if (!IsNumber(cell)) return TypeConflict();
    acc = product ? MultiplyValues(acc, cell) : AddValues(acc, cell);
  }
  return acc;
}

/* UNION and INTERSECTION: every superseded accumulator is released. */
EvalValue FoldSets(EvalValue v, bool intersect) {
  switch (v.kind) {
    case EV_SET:
      // A single set is its own union and intersection. It is copied so that the result never
      // shares storage with the argument.
      return CreateSetValue(CopySet(v.u.set));
    case EV_ERROR:
      return v;
    case EV_LIST:
      break;
    default:
      return TypeConflict();
  }
  unsigned long n = gl_length(v.u.list);
  if (n == 0) {
    // The union of no sets is the empty set, but an intersection of none has no defined members
    // and gets its own error code.
    return intersect ? CreateErrorValue(EVE_EMPTY_INTERSECTION)
                     : CreateSetValue(CreateEmptySet());
  }
  EvalValue first = *static_cast<EvalValue *>(gl_fetch(v.u.list, 1));
  if (first.kind != EV_SET) return TypeConflict();
  EvalValue acc = CreateSetValue(CopySet(first.u.set));
  for (unsigned long i = 2; i <= n && acc.kind != EV_ERROR; i++) {
    EvalValue cell = *static_cast<EvalValue *>(gl_fetch(v.u.list, i));
    if (cell.kind != EV_SET) {
      DestroyValue(&acc);
      return TypeConflict();
    }
    // The operators return a new set and leave both operands alone, so acc is released only after
    // next is made. If the kinds clash, next is an error, acc is still released, and the loop
    // ends.
    EvalValue next = intersect ? MultiplyValues(acc, cell) : AddValues(acc, cell);
    DestroyValue(&acc);
    acc = next;
  }
  return acc;
}

}  // namespace

/* ---- Cell pool ---- */

void InitValueManager(void) {
  // A second pool would orphan the first and every cell in it, so a repeated call is fatal unless
  // DestroyValueManager came between.
  if (g_value_pool != nullptr)
    Tlm_Panic(2, "InitValueManager", "ERROR: InitValueManager called twice.\n");
  g_value_pool = pool_create_store(kPoolBars, kPoolBarWidth, sizeof(EvalValue),
                                   kPoolGrowBars, kPoolGrowPointers);
  if (g_value_pool == nullptr) {
    Tlm_Panic(2, "InitValueManager",
              "ERROR: InitValueManager unable to allocate pool.\n");
  }
}

void DestroyValueManager(void) {
  // Does nothing without a pool. Lists must be destroyed before this call, since DestroyList
  // returns their cells to this pool. Clearing the pointer allows a later InitValueManager.
  if (g_value_pool == nullptr) return;
  pool_destroy_store(g_value_pool);
  g_value_pool = nullptr;
}

unsigned long ValueCellsInUse(void) {
  if (g_value_pool == nullptr) return 0;
  pool_statistics stats;
  pool_get_stats(&stats, g_value_pool);
  // The count is tested before the cast, since a negative one would turn into a huge unsigned
  // number.
  return stats.elt_inuse > 0 ? static_cast<unsigned long>(stats.elt_inuse) : 0;
}

/* ---- Constructors ---- */

EvalValue CreateRealValue(double value, const Dimensions *dimen, int constant) {
  EvalValue v{};
  v.kind = EV_REAL;
  v.constant = constant != 0 ? 1 : 0;
  v.u.r.value = value;
  // Only the pointer is kept, so the dimensions must outlive the value. Scratch records are
  // interned first for this reason.
  v.u.r.dimen = dimen;
  return v;
}

EvalValue CreateIntegerValue(int32_t value, int constant) {
  EvalValue v{};
  v.kind = EV_INTEGER;
  v.constant = constant != 0 ? 1 : 0;
  v.u.ivalue = value;
  return v;
}

EvalValue CreateSymbolValue(Symbol sym, int constant) {
  EvalValue v{};
  v.kind = EV_SYMBOL;
  v.constant = constant != 0 ? 1 : 0;
  v.u.sym = sym;
  return v;
}

EvalValue CreateBooleanValue(int truth, int constant) {
  EvalValue v{};
  v.kind = EV_BOOLEAN;
  v.constant = constant != 0 ? 1 : 0;
  v.u.bvalue = truth != 0 ? 1 : 0;
  return v;
}

EvalValue CreateSetValue(SetInstValue *set) {
  EvalValue v{};
  v.kind = EV_SET;
  // The value takes over the set, and DestroyValue will release it. A caller that needs to keep
  // its own set passes a copy.
  v.constant = 1;
  v.u.set = set;
  return v;
}

EvalValue CreateErrorValue(EvalErrorCode code) {
  EvalValue v{};
  v.kind = EV_ERROR;
  v.constant = 0;
  v.u.error = code;
  return v;
}

EvalValue CreateEmptyListValueSized(unsigned long capacity) {
  EvalValue v{};
  v.kind = EV_LIST;
  v.constant = 0;
  v.u.list = gl_create(capacity);
  if (v.u.list == nullptr)
    Tlm_Panic(2, "CreateEmptyListValue", "Unable to allocate a list.\n");
  return v;
}

EvalValue CreateEmptyListValue(void) { return CreateEmptyListValueSized(7); }

/* ---- Lists and release ---- */

void AppendToListValue(EvalValue *list, EvalValue elem) {
  // A list given as an element is spliced in: its cells move over without copying and only its
  // shell is destroyed. Lists therefore never nest, and the caller must not use or destroy elem
  // afterwards.
  if (elem.kind == EV_LIST) {
    gl_append_list(list->u.list, elem.u.list);
    gl_destroy(elem.u.list);
    return;
  }
  // The cell holds a plain copy of elem, so a set pointer inside it now belongs to the list, and
  // DestroyList will free that set.
  EvalValue *cell = NewCell();
  *cell = elem;
  gl_append(list->u.list, cell);
}

void DestroyValue(EvalValue *v) {
  // Other kinds own no storage. Overwriting the value with an error afterwards means a second call
  // on the same variable frees nothing, but another copy of the struct would still hold the dead
  // pointer.
  if (v->kind == EV_LIST) {
    DestroyList(v->u.list);
  } else if (v->kind == EV_SET) {
    DestroySet(v->u.set);
  }
  *v = CreateErrorValue(EVE_TYPE_CONFLICT);
}

/* ---- Conversions ---- */

EvalValue CreateSetFromList(EvalValue v) { return SetFromList(v, false); }

EvalValue CreateOrderedSetFromList(EvalValue v) { return SetFromList(v, true); }

/* ---- Arithmetic ---- */

EvalValue AddValues(EvalValue left, EvalValue right) {
  return ArithValues(Arith::kAdd, left, right);
}

EvalValue SubtractValues(EvalValue left, EvalValue right) {
  return ArithValues(Arith::kSub, left, right);
}

EvalValue MultiplyValues(EvalValue left, EvalValue right) {
  return ArithValues(Arith::kMul, left, right);
}

EvalValue DivideValues(EvalValue left, EvalValue right) {
  return ArithValues(Arith::kDiv, left, right);
}

// An integer power stays integer only when both operands are integers. With a real exponent both
// sides must be dimensionless; only an integer exponent may be applied to a base that has
// dimensions.
EvalValue PowerValues(EvalValue left, EvalValue right) {
  if (left.kind == EV_ERROR) return left;
  if (right.kind == EV_ERROR) return right;
  int constant = Both(left, right);
  if (left.kind == EV_INTEGER && right.kind == EV_INTEGER) {
    int32_t r;
    if (!IntegerPower(left.u.ivalue, right.u.ivalue, &r)) return TypeConflict();
    return CreateIntegerValue(r, constant);
  }
  if (right.kind == EV_REAL && IsNumber(left)) { /* real exponent: all dimensionless */
    if (CheckDimensionsMatch(Dimensionless(), right.u.r.dimen) == nullptr)
      return DimensionConflict();
    if (left.kind == EV_REAL &&
        CheckDimensionsMatch(Dimensionless(), left.u.r.dimen) == nullptr) {
      return DimensionConflict();
    }
    return CreateRealValue(std::pow(AsDouble(left), right.u.r.value), Dimensionless(),
                           constant);
  }
  if (left.kind == EV_REAL && right.kind == EV_INTEGER) {
    int32_t n = right.u.ivalue;
    const Dimensions *base = left.u.r.dimen;
    const Dimensions *d = base;
    // Wild and dimensionless bases are unchanged by any power, so they skip the scaling and also
    // the exponent limit below. The pointer comparison relies on dimensions being interned.
    if (!IsWild(base) && base != Dimensionless()) {
      /* Exponents are 16-bit fractions: a larger power cannot be written. */
      if (n > 32767 || n < -32767) return DimensionConflict();
      Dimensions scratch;
      // Each exponent of the base is multiplied by n, so a length squared has length exponent 2.
      // Overflow there comes back from Intern as NULL.
      d = Intern(ScaleDimensions(&scratch, base, CreateFraction(n, 1)));
      if (d == nullptr) return DimensionConflict();
    }
    return CreateRealValue(std::pow(left.u.r.value, static_cast<double>(n)), d, constant);
  }
  return TypeConflict();
}

/* ---- Comparisons ---- */

EvalValue EqualValues(EvalValue left, EvalValue right) {
  return CompareValues(Cmp::kEq, left, right);
}

EvalValue NotEqualValues(EvalValue left, EvalValue right) {
  return CompareValues(Cmp::kNe, left, right);
}

EvalValue LessValues(EvalValue left, EvalValue right) {
  return CompareValues(Cmp::kLt, left, right);
}

EvalValue LessEqualValues(EvalValue left, EvalValue right) {
  return CompareValues(Cmp::kLe, left, right);
}

EvalValue GreaterValues(EvalValue left, EvalValue right) {
  return CompareValues(Cmp::kGt, left, right);
}

EvalValue GreaterEqualValues(EvalValue left, EvalValue right) {
  return CompareValues(Cmp::kGe, left, right);
}

/* ---- Logic and membership ---- */

EvalValue OrValues(EvalValue left, EvalValue right) {
  if (left.kind == EV_ERROR) return left;
  // Both sides are already evaluated, so there is no short cut: TRUE OR an error is still the
  // error. AndValues treats FALSE the same way.
  if (right.kind == EV_ERROR) return right;
  if (left.kind != EV_BOOLEAN || right.kind != EV_BOOLEAN) return TypeConflict();
  return CreateBooleanValue(left.u.bvalue || right.u.bvalue, Both(left, right));
}

EvalValue AndValues(EvalValue left, EvalValue right) {
  if (left.kind == EV_ERROR) return left;
  if (right.kind == EV_ERROR) return right;
  if (left.kind != EV_BOOLEAN || right.kind != EV_BOOLEAN) return TypeConflict();
  return CreateBooleanValue(left.u.bvalue && right.u.bvalue, Both(left, right));
}

EvalValue InValues(EvalValue element, EvalValue set) {
  // The set is examined before the element, so when both are errors the set's is returned, the
  // reverse of the other binary operators.
  if (set.kind == EV_ERROR) return set;
  if (set.kind != EV_SET) return TypeConflict();
  int constant = Both(element, set);
  switch (element.kind) {
    case EV_INTEGER:
      // Asking for an integer in a set of strings is a type conflict, not FALSE. An empty set of
      // undetermined kind passes and simply answers FALSE.
      if (KindOfSet(set.u.set) == string_set) return TypeConflict();
      return CreateBooleanValue(IntMember(element.u.ivalue, set.u.set), constant);
    case EV_SYMBOL:
      if (KindOfSet(set.u.set) == integer_set) return TypeConflict();
      return CreateBooleanValue(StrMember(element.u.sym, set.u.set), constant);
    case EV_ERROR:
      return element;
    default:
      return TypeConflict();
  }
}

EvalValue NegateValue(EvalValue v) {
  switch (v.kind) {
    case EV_REAL:
      return CreateRealValue(-v.u.r.value, v.u.r.dimen, v.constant);
    case EV_INTEGER:
      // Widened before negating, because -INT32_MIN is 2147483648, which does not fit and has to
      // reach the range check intact.
      return CheckedInteger(-static_cast<int64_t>(v.u.ivalue), v.constant);
    case EV_ERROR:
      return v;
    default:
      return TypeConflict();
  }
}

EvalValue NotValue(EvalValue v) {
  if (v.kind == EV_ERROR) return v;
  if (v.kind != EV_BOOLEAN) return TypeConflict();
  return CreateBooleanValue(!v.u.bvalue, v.constant);
}

/* ---- Built-in functions ---- */

EvalValue FuncValue(const Func *func, EvalValue v) {
  if (v.kind == EV_ERROR) return v;
  if (v.kind != EV_INTEGER && v.kind != EV_REAL) return TypeConflict();
  if (func == nullptr) return TypeConflict();
  // The enum keyword is needed because the function FuncId hides the type of the same name.
  enum FuncId id = FuncId(func);
  // This first switch only admits the functions known here; the one further down picks the
  // result's dimensions. A new function must be listed in this one, and in the second too unless
  // its result is dimensionless.
  switch (id) {
    case F_LOG10:
    case F_LN:
    case F_EXP:
    case F_SIN:
    case F_COS:
    case F_TAN:
    case F_ARCSIN:
    case F_ARCCOS:
    case F_ARCTAN:
    case F_SQR:
    case F_SQRT:
    case F_LNM:
    case F_SINH:
    case F_COSH:
    case F_TANH:
    case F_ARCSINH:
    case F_ARCCOSH:
    case F_ARCTANH:
    case F_CUBE:
    case F_CBRT:
    case F_ABS:
    case F_HOLD:
      break;
    default:
      return TypeConflict();
  }
  // An integer argument is taken as dimensionless and always gives a real, even where the result
  // is whole: F_ABS of -3 is 3.0.
  if (v.kind == EV_INTEGER) {
    return CreateRealValue(FuncEval(func, static_cast<double>(v.u.ivalue)),
                           Dimensionless(), v.constant);
  }
  // The argument is matched against what the function expects, and d is the outcome of that match.
  // The result's dimensions are derived from d, not from the raw argument.
  const Dimensions *d = CheckDimensionsMatch(FuncDimens(func), v.u.r.dimen);
  if (d == nullptr) return DimensionConflict();
  // Stays NULL when no valid result exists, and the single test after the switch turns that into a
  // dimension conflict.
  const Dimensions *result = nullptr;
  switch (id) {
    case F_ARCSIN:
    case F_ARCCOS:
    case F_ARCTAN:
      result = TrigDimension();
      break;
    case F_SQR:
      result = SquareDimension(d, 0);
      break;
    case F_CUBE:
      result = CubeDimension(d, 0);
      break;
    // Halving needs even exponents: an area, length exponent 2, gives a length, while a plain
    // length is refused. F_CBRT below does the same with thirds.
    case F_SQRT:
      /* A wild argument stays wild: it has no exponents to halve. */
      if (IsWild(d)) {
        result = WildDimension();
      } else if (!OddDimension(d)) {
        result = HalfDimension(d, 0);
      }
      break;
    case F_CBRT:
      if (IsWild(d)) {
        result = WildDimension();
      } else if (!NonCubicDimension(d)) {
        result = ThirdDimension(d, 0);
      }
      break;
    case F_ABS:
    case F_HOLD:
      result = d;
      break;
    // The remaining functions, such as the logarithms, F_EXP, F_SIN and F_TANH, give pure numbers.
    default:
      result = Dimensionless();
      break;
  }
  if (result == nullptr) return DimensionConflict();
  return CreateRealValue(FuncEval(func, v.u.r.value), result, v.constant);
}

/* ---- Folds ---- */

EvalValue SumValues(EvalValue v) { return FoldNumbers(v, false); }

EvalValue ProdValues(EvalValue v) { return FoldNumbers(v, true); }

EvalValue UnionValues(EvalValue v) { return FoldSets(v, false); }

EvalValue IntersectValues(EvalValue v) { return FoldSets(v, true); }

EvalValue CardValue(EvalValue v) {
  if (v.kind == EV_ERROR) return v;
  if (v.kind != EV_SET) return TypeConflict();
  unsigned long n = Cardinality(v.u.set);
  // The cardinality is an unsigned long and may exceed what an integer value can hold, so it is
  // checked before the cast.
  if (n > static_cast<unsigned long>(INT32_MAX)) return TypeConflict();
  return CreateIntegerValue(static_cast<int32_t>(n), 1);
}

EvalValue ChoiceValue(EvalValue v) {
  if (v.kind == EV_ERROR) return v;
  if (v.kind != EV_SET) return TypeConflict();
  if (Cardinality(v.u.set) == 0) return CreateErrorValue(EVE_EMPTY_CHOICE);
  if (KindOfSet(v.u.set) == integer_set) {
    // The choice is the first member, so the same set gives the same answer each time. The member
    // is fetched as a long and must be shown to fit in 32 bits before it is narrowed.
    long n = FetchIntMember(v.u.set, 1);
    if (n < INT32_MIN || n > INT32_MAX) return TypeConflict();
    return CreateIntegerValue(static_cast<int32_t>(n), 1);
  }
  // Emptiness and integers are dealt with above, so the set holds strings here.
  return CreateSymbolValue(FetchStrMember(v.u.set, 1), 1);
}
