/* Constant folding of relation sides in the token buffer. The index stack
 * records the buffer positions of the terms kept so far; it is not an
 * operand stack, so the left operand of a binary operator is read at the
 * position below the right one only when the right operand is one leaf. */
#include "compiler/relation_simplify.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "compiler/dimen.h"
#include "compiler/func.h"
#include "compiler/relation_query.h"
#include "utilities/print.h"

namespace {

/* The index stack, kept between calls: grown to the buffer length, freed
 * when simplification is called while switched off. */
int32_t *g_index_stack = nullptr;
// Entries allocated in g_index_stack, 0 while that pointer is NULL; the two change together.
int32_t g_index_cap = 0;

/* Largest magnitude (exclusive) of a real that becomes an integer. */
constexpr double kIntLimit = 100000.0;
/* Just below ln(DBL_MAX): larger exponents of e overflow. */
constexpr double kExpLimit = 709.78;

const char *const kDimPlus =
    "Can't simplify dimensionally inconsistent arguments to +.\n";
const char *const kDimMinus =
    "Can't simplify dimensionally inconsistent arguments to -.\n";
const char *const kDimMult =
    "Mult. by wild or fractional dimension constant not folded.\n";
const char *const kDimDiv = "Div. by wild or fractional dimension constant not folded.\n";

void Say(const char *text) { Tlm_FPrintf(g_error_stream, "%s", text); }

// Relies on the leaf kinds lying side by side in ExprKind from e_zero to e_var; a kind inserted
// between them would count as a leaf here.
bool IsLeafKind(enum ExprKind k) { return k >= e_zero && k <= e_var; }
bool IsConstantTermKind(enum ExprKind k) {
  return k == e_zero || k == e_real || k == e_int;
}
// NULL counts as not constant, so the result of Pass::Left can be tested without a check of its
// own.
bool IsConstant(const RelationTermUnion *t) {
  return t != nullptr && IsConstantTermKind(t->t);
}
// Zero comes in three forms: the generic e_zero, an e_real 0.0 of whatever dimension, and an e_int
// 0.
bool IsZeroTerm(const RelationTermUnion *t) {
  if (t == nullptr) return false;
  switch (t->t) {
    case e_zero:
      return true;
    case e_real:
      return t->u.value == 0.0;
    case e_int:
      return t->i == 0;
    default:
      return false;
  }
}
bool IsIntegral(double v) { return std::isfinite(v) && std::floor(v) == std::ceil(v); }
bool DimensionlessOrWild(const Dimensions *d) {
  return IsWild(d) || SameDimen(d, Dimensionless());
}
bool AngleOrWild(const Dimensions *d) {
  return IsWild(d) || SameDimen(d, TrigDimension());
}
// Any kind other than e_int and e_real yields 0.0, a variable included, so callers establish first
// that the term is constant.
double ConstValue(const RelationTermUnion *t) {
  if (t->t == e_int) return static_cast<double>(t->i);
  return t->t == e_real ? t->u.value : 0.0;
}

// The wild dimension makes this a generic zero that is not tied to any one unit.
void SetZero(RelationTermUnion *t) {
  t->t = e_zero;
  t->u.value = 0.0;
  t->p.dims = WildDimension();
}
// Leaves p as it was, so p.dims of an e_int must not be read as its dimension; the folding code
// looks at the kind first.
void SetInt(RelationTermUnion *t, int32_t v) {
  t->t = e_int;
  t->i = v;
}
void SetReal(RelationTermUnion *t, double v, const Dimensions *dims) {
  t->t = e_real;
  t->u.value = v;
  t->p.dims = dims;
}
/* An integer computed in 64 bits: an e_int when it fits 32 bits, else a
 * dimensionless real. */
void SetWideInt(RelationTermUnion *t, int64_t v) {
  // 2147483647 + 1 arrives as 2147483648, does not fit, and is stored as a real instead of
  // wrapping round.
  if (v >= INT32_MIN && v <= INT32_MAX) {
    SetInt(t, static_cast<int32_t>(v));
  } else {
    SetReal(t, static_cast<double>(v), Dimensionless());
  }
}
/* A real result: an integer when it is integral, dimensionless and small. */
void SetRealOrInt(RelationTermUnion *t, double v, const Dimensions *dims) {
  // A dimensionless 4.0 becomes e_int 4, while 100000.0 stays real because the limit is exclusive.
  // A value with a dimension must stay real, as an e_int has no place to record it.
  if (IsIntegral(v) && SameDimen(dims, Dimensionless()) && std::fabs(v) < kIntLimit) {
    SetInt(t, static_cast<int32_t>(v));
  } else {
    SetReal(t, v, dims);
  }
}

/* The state of one pass over a buffer. */
struct Pass {
  RelationTermUnion **buf;
  // Buffer positions of the kept terms in ascending order; every slot listed here holds a non-NULL
  // term.
  int32_t *st;
  int32_t top;

  // Has no bounds check: a slot is pushed at most once, so a stack of len entries, as
  // SimplifyTermBuf obtains, is enough.
  void Push(int32_t d) { st[top++] = d; }
  /* The last kept term: the right operand, or the operand of a unary term. */
  RelationTermUnion *Right() const { return top >= 1 ? buf[st[top - 1]] : nullptr; }
  /* The root of the left operand, known only when the right operand is a
   * single leaf; NULL otherwise. */
  RelationTermUnion *Left() const {
    const RelationTermUnion *r = Right();
    // In "a b c * +" the right operand of + is the product, and the entry below it is c, part of
    // that same product. In "a b * 3 +" the right operand is the leaf 3, so the entry below it is
    // the root of a * b.
    if (top < 2 || r == nullptr || !IsLeafKind(r->t)) return nullptr;
    return buf[st[top - 2]];
  }
  /* The term at d was rewritten into the result: both operands go. */
  void Fold(int32_t d) {
    // Fits only operands that are one term each: slots 0 and 1 under an operator in slot 2 are
    // cleared and the stack becomes just 2. The caller writes the result into the term at d, and
    // must do so while the operands can still be read.
    buf[st[top - 1]] = nullptr;
    buf[st[top - 2]] = nullptr;
    top -= 2;
    Push(d);
  }
  /* Slot d takes the left (left true) or the right operand's term. */
  void Replace(int32_t d, bool left) {
    // The kept pointer is fetched before both slots are cleared. Keeping the left operand works
    // even when it is compound: in "x y * 0 +" the product term moves to the slot of +, while x
    // and y stay below it on the stack. Keeping the right one requires a left operand of a single
    // term, or the rest of the left operand would be orphaned.
    RelationTermUnion *keep = buf[st[left ? top - 2 : top - 1]];
    buf[st[top - 1]] = nullptr;
    buf[st[top - 2]] = nullptr;
    top -= 2;
    buf[d] = keep;
    Push(d);
  }
  /* Removes both operands of the operator at d, whatever they hold, and
   * pushes d (to be rewritten by the caller). False, nothing changed, when
   * the operands cannot be delimited. */
  bool RemoveOperands(int32_t d, enum ExprKind kind) {
    const int32_t k = SimplifyTermBuf_SubExpr(st, buf, top - 1, kind);
    // -1 is a valid answer, meaning that the operands reach down to the bottom of the stack; only
    // -2 reports failure.
    if (k < -1) return false;
    for (int32_t s = top - 1; s > k; --s) buf[st[s]] = nullptr;
    // For "x y * 0 *" k is -1, so stack entries 3 to 0 are cleared and the outer operator becomes
    // the sole entry, at position 0.
    st[k + 1] = d;
    top = k + 2;
    return true;
  }
};

enum Step { kGoOn, kStop };

Step UnaryMinus(Pass &p, int32_t d) {
  RelationTermUnion *r = p.Right();
  // A constant operand is negated in place and moved into the operator's slot; e_zero needs no
  // change of value. A minus over anything else, another minus included, is kept.
  if (IsConstant(r)) {
    if (r->t == e_real) {
      r->u.value = -r->u.value;
    } else if (r->t == e_int) {
      // Widened before negation because -(-2147483648) does not fit 32 bits; SetWideInt then
      // stores it as a real.
      SetWideInt(r, -static_cast<int64_t>(r->i));
    }
    p.buf[d] = r;  // slot d takes the operand
    p.buf[p.st[p.top - 1]] = nullptr;
    p.st[p.top - 1] = d;
    return kGoOn;
  }
  p.Push(d);
  return kGoOn;
}

Step Function(Pass &p, int32_t d) {
  RelationTermUnion *r = p.Right();
  if (IsConstant(r)) {
    // On 0 the term at d already holds the constant, so the argument leaves both buffer and stack
    // before d is pushed. On 1 or -1 the call is kept with its argument and the walk goes on; only
    // -1 prints a message.
    const int res = SimplifyFuncTerm(r, p.buf[d]);
    if (res == 0) {
      p.buf[p.st[p.top - 1]] = nullptr;
      --p.top;
    } else if (res < 0) {
      Say("Can't simplify inconsistent argument to unary function.\n");
    }
  }
  p.Push(d);
  return kGoOn;
}

/* L + R (sign 1) or L - R (sign -1), where R is a leaf. */
Step PlusMinus(Pass &p, int32_t d, int sign) {
  RelationTermUnion *l = p.Left();
  if (l == nullptr) {  // the right operand is not a leaf
    p.Push(d);
    return kGoOn;
  }
  RelationTermUnion *r = p.Right();
  RelationTermUnion *t = p.buf[d];
  const char *dimmsg = sign > 0 ? kDimPlus : kDimMinus;
  // The left operand may be compound here: its root moves into slot d and its other terms stay
  // where they are.
  if (IsZeroTerm(r)) {
    p.Replace(d, true);
    return kGoOn;
  }
  // The right operand is a nonzero real from here on. The result goes into the right term and is
  // moved to slot d, except for two reals, whose sum is written into the operator's own term: a
  // dimensionless 2.5 + 1.5 gives e_int 4.
  if (r->t == e_real && IsConstant(l)) {
    const Dimensions *dims = CheckDimensionsMatch(TermDimensions(r), TermDimensions(l));
    if (dims == nullptr) {
      Say(dimmsg);
      p.Push(d);
    } else if (l->t == e_zero) {
      // 0 - 5.0 becomes -5.0: the right term is kept, so it has to take over the sign.
      if (sign < 0) r->u.value = -r->u.value;
      p.Replace(d, false);
    } else if (l->t == e_int) {
      SetReal(r, static_cast<double>(l->i) + sign * r->u.value, dims);
      p.Replace(d, false);
    } else {
      SetRealOrInt(t, l->u.value + sign * r->u.value, dims);
      p.Fold(d);
    }
    return kGoOn;
  }
  if (r->t == e_int && IsConstant(l)) {
    if (l->t == e_zero) {
      if (sign < 0) SetWideInt(r, -static_cast<int64_t>(r->i));
      p.Replace(d, false);
    } else if (l->t == e_int) {
      // The sum is formed in 64 bits: 2000000000 + 2000000000 gives the real 4000000000.
      SetWideInt(r, static_cast<int64_t>(l->i) + sign * static_cast<int64_t>(r->i));
      p.Replace(d, false);
    } else {  // L e_real
      // An integer is dimensionless, so a real on its left must be so too; a wild 0.0 is also
      // accepted, but a wild nonzero value is refused.
      const bool allowed = SameDimen(l->p.dims, Dimensionless()) ||
                           (IsWild(l->p.dims) && l->u.value == 0.0);
      if (!allowed) {
        Say(dimmsg);
        p.Push(d);
      } else if (!IsIntegral(l->u.value) || std::fabs(l->u.value) >= kIntLimit) {
        SetReal(t, l->u.value + sign * static_cast<double>(r->i), Dimensionless());
        p.Fold(d);
      } else {
        // 7.0 - 3 becomes e_int 4. The limit tested just before keeps the conversion in range, and
        // floor changes nothing because the value is integral; 2.5 + 3 took the branch above and
        // gave the real 5.5.
        SetWideInt(r, static_cast<int64_t>(std::floor(l->u.value)) +
                          sign * static_cast<int64_t>(r->i));
        p.Replace(d, false);
      }
    }
    return kGoOn;
  }
  if (r->t == e_var && IsZeroTerm(l)) {
    if (sign > 0) {
      p.Replace(d, false);
    } else {  // 0 - x becomes -x
      // Slots "0 x -" become "NULL x uminus". The operator's own term is reused, and the stack
      // shrinks from two operands to x with d written above it, so top does not change and nothing
      // is pushed.
      p.buf[p.st[p.top - 2]] = nullptr;
      p.st[p.top - 2] = p.st[p.top - 1];
      p.st[p.top - 1] = d;
      t->t = e_uminus;
    }
    return kGoOn;
  }
  p.Push(d);
  return kGoOn;
}

/* The whole operation at d is removed; the term at d becomes the result. */
void RemoveAll(Pass &p, int32_t d, enum ExprKind kind, bool one) {
  RelationTermUnion *t = p.buf[d];
  // If the operands cannot be delimited the operator is pushed unchanged, so the walk can continue
  // with the expression intact.
  if (!p.RemoveOperands(d, kind)) {
    p.Push(d);
    return;
  }
  if (one) {
    SetInt(t, 1);
  } else {
    SetZero(t);
  }
}

Step Times(Pass &p, int32_t d) {
  RelationTermUnion *r = p.Right();
  RelationTermUnion *l = p.Left();
  RelationTermUnion *t = p.buf[d];
  // Left gives NULL when the right operand is compound, so that case leaves here as well.
  if (!IsConstant(l) && !IsConstant(r)) {
    p.Push(d);
    return kGoOn;
  }
  // Only the generic e_zero removes a whole product, compound left operand included. An e_int 0 or
  // e_real 0.0 beside a variable leaves the product standing.
  if ((l != nullptr && l->t == e_zero) || r->t == e_zero) {
    RemoveAll(p, d, e_times, false);
    return kGoOn;
  }
  if (!IsConstant(l)) {
    p.Push(d);
    return kGoOn;
  }
  if (r->t == e_real && l->t == e_real) {
    // Two reals fold only when the dimension of the product is known; a wild or failed sum of
    // dimensions keeps the operator and both operands.
    const Dimensions *dims = SumDimensions(l->p.dims, r->p.dims, 1);
    if (dims == nullptr || IsWild(dims)) {
      Say(kDimMult);
      p.Push(d);
      return kGoOn;
    }
    SetReal(t, l->u.value * r->u.value, dims);
    p.Fold(d);
  } else if (r->t == e_real && l->t == e_int) {
    SetReal(t, l->i * r->u.value, r->p.dims);
    p.Fold(d);
  } else if (r->t == e_int && l->t == e_real) {
    SetReal(t, l->u.value * r->i, l->p.dims);
    p.Fold(d);
  } else if (r->t == e_int && l->t == e_int) {
    // Formed in double first so that the 32-bit product is computed only when it fits: 30000 *
    // 30000 gives e_int 900000000, while 40000 * 40000 passes the bound and is stored as the real
    // 1.6e9.
    const double prod = static_cast<double>(l->i) * static_cast<double>(r->i);
    if (std::fabs(prod) >= 1073741823.0) {
      SetReal(t, prod, Dimensionless());
    } else {
      SetInt(t, l->i * r->i);
    }
    p.Fold(d);
  } else {
    p.Push(d);
  }
  return kGoOn;
}

Step Divide(Pass &p, int32_t d) {
  RelationTermUnion *r = p.Right();
  RelationTermUnion *l = p.Left();
  RelationTermUnion *t = p.buf[d];
  if (!IsConstant(l) && !IsConstant(r)) {
    p.Push(d);
    return kGoOn;
  }
  if (l != nullptr && l->t == e_zero && r->t != e_zero) {
    RemoveAll(p, d, e_divide, false);
    return kGoOn;
  }
  // Stopping leaves the operator and its operands in their slots; the final compaction in
  // SimplifyTermBuf keeps them, as it keeps every non-NULL pointer.
  if (IsZeroTerm(r)) {
    Say("Division by constant 0 not simplified.\n");
    return kStop;
  }
  // Division of a non-constant by a constant turns into a product: x / 4 becomes x * 0.25.
  // Operator and divisor are rewritten in place, so the number of terms stays the same and a
  // compound left operand is not touched. A real divisor also needs its dimension inverted, and
  // without that the division stays.
  if (!IsConstant(l)) {
    if (r->t == e_real) {
      const Dimensions *rec = DiffDimensions(Dimensionless(), r->p.dims, 0);
      if (rec == nullptr) {
        Say(kDimDiv);
      } else {
        t->t = e_times;
        r->u.value = 1.0 / r->u.value;
        r->p.dims = rec;
      }
    } else if (r->t == e_int) {
      t->t = e_times;
      SetReal(r, 1.0 / static_cast<double>(r->i), Dimensionless());
    }
    p.Push(d);
    return kGoOn;
  }
  if (l->t == e_real && r->t == e_real) {
    const Dimensions *dims = DiffDimensions(l->p.dims, r->p.dims, 1);
    if (dims == nullptr || IsWild(dims)) {
      Say(kDimDiv);
      p.Push(d);
      return kGoOn;
    }
    SetReal(t, l->u.value / r->u.value, dims);
  } else if (l->t == e_int && r->t == e_real) {
    const Dimensions *rec = DiffDimensions(Dimensionless(), r->p.dims, 0);
    if (rec == nullptr) {
      Say(kDimDiv);
      p.Push(d);
      return kGoOn;
    }
    SetReal(t, l->i / r->u.value, rec);
  } else if (l->t == e_real && r->t == e_int) {
    SetReal(t, l->u.value / r->i, l->p.dims);
  } else if (l->t == e_int && r->t == e_int) {
    // Integer division is done in double and the quotient stays real even when it is integral: 7 /
    // 2 gives 3.5 and 6 / 3 gives 2.0.
    SetReal(t, static_cast<double>(l->i) / static_cast<double>(r->i), Dimensionless());
  } else {
    p.Push(d);
    return kGoOn;
  }
  p.Fold(d);
  return kGoOn;
}

/* L ^ n with an integer (or zero) exponent R. */
Step IntegerPower(Pass &p, int32_t d) {
  RelationTermUnion *r = p.Right();
  RelationTermUnion *l = p.Left();
  RelationTermUnion *t = p.buf[d];
  if (l == nullptr || (r->t != e_int && r->t != e_zero)) {
    p.Push(d);
    return kGoOn;
  }
  // Anything but a zero to the power 0 becomes e_int 1, with a compound base removed whole.
  if (IsZeroTerm(r)) {
    if (IsZeroTerm(l)) {
      Say("0 raised to 0 power is undefined.\n");
      return kStop;
    }
    RemoveAll(p, d, e_ipower, true);
    return kGoOn;
  }
  // The exponent is a nonzero e_int here, since e_zero and e_int 0 were dealt with above.
  const int32_t n = r->i;
  if (l->t == e_real) {
    // Tests the logarithm of the result, so an overflow is noticed before the power is computed:
    // 10.0 ^ 400 gives about 921, above the limit, and stays unfolded. A base of 0.0 gives minus
    // infinity for a positive exponent, which passes, and plus infinity for a negative one, which
    // does not.
    if (std::log(std::fabs(l->u.value)) * n <= kExpLimit) {
      const Dimensions *dims = PowDimension(n, l->p.dims, 1);
      if (dims == nullptr) {
        Say("Dimensional overflow in exponentiation of constant.\n");
        p.Push(d);
        return kGoOn;
      }
      SetReal(t, tlm_ipow(l->u.value, n), dims);
      p.Fold(d);
      return kGoOn;
    }
  } else if (l->t == e_int || l->t == e_zero) {
    const double base = ConstValue(l);
    if (std::log(std::fabs(base)) * n <= kExpLimit &&
        std::llabs(static_cast<long long>(n)) < 2147483647LL) {
      const double v = tlm_ipow(base, n);
      // 2 ^ 10 gives e_int 1024 and 2 ^ -1 the real 0.5. Unlike in SetRealOrInt the limit is
      // inclusive, so 10 ^ 5 is still an integer.
      if (std::fabs(v) > kIntLimit || !IsIntegral(v)) {
        SetReal(t, v, Dimensionless());
      } else {
        SetInt(t, static_cast<int32_t>(v));
      }
      p.Fold(d);
      return kGoOn;
    }
  }
  p.Push(d);
  return kGoOn;
}

/* L ^ R with a real exponent. */
Step Power(Pass &p, int32_t d) {
  RelationTermUnion *r = p.Right();
  RelationTermUnion *l = p.Left();
  RelationTermUnion *t = p.buf[d];
  if (r == nullptr) {
    p.Push(d);
    return kGoOn;
  }
  /* 1. an integral exponent makes an integer power */
  if (r->t == e_zero || r->t == e_int ||
      (r->t == e_real && DimensionlessOrWild(r->p.dims) && IsIntegral(r->u.value) &&
       std::fabs(r->u.value) < kIntLimit)) {
    // Done without looking at the base, so x ^ 2.0 also becomes an integer power with e_int 2. The
    // magnitude test in the condition keeps the conversion to 32 bits in range.
    if (r->t == e_real) SetInt(r, static_cast<int32_t>(r->u.value));
    t->t = e_ipower;
    return IntegerPower(p, d);
  }
  /* 2. only constants fold */
  if (!IsConstant(l) || !IsConstant(r)) {
    p.Push(d);
    return kGoOn;
  }
  /* 3. the exponent */
  if (!DimensionlessOrWild(TermDimensions(r))) {
    Say("Illegal dimensioned exponent found in power.\n");
    return kStop;
  }
  const double e = ConstValue(r);
  /* 4.-6. the base */
  if (l->t == e_zero) {
    SetInt(t, 0);
    p.Fold(d);
    return kGoOn;
  }
  if (l->t == e_real && !DimensionlessOrWild(l->p.dims)) {
    Say("Illegal dimensioned base raised to nonintegral power.\n");
    return kStop;
  }
  const double b = ConstValue(l);
  // std::pow has no real result for a negative base with a fractional exponent. Integral real
  // exponents of 100000 and more also arrive here and are refused in the same way.
  if (b < 0.0) {
    Say("Illegal negative base raised to nonintegral power.\n");
    return kStop;
  }
  if (b == 0.0) {
    SetInt(t, 0);
    p.Fold(d);
    return kGoOn;
  }
  // The same overflow test as for integer powers: 4 ^ 0.5 gives about 0.69, passes, and is stored
  // as the real 2.0.
  if (std::log(b) * e <= kExpLimit) {
    SetReal(t, std::pow(b, e), Dimensionless());
    p.Fold(d);
    return kGoOn;
  }
  p.Push(d);
  return kGoOn;
}

/* Grows the index stack to at least n entries. */
bool GrowIndexStack(int32_t n) {
  if (g_index_cap >= n) return true;
  // The result goes into a separate pointer because a failed realloc leaves the old block
  // allocated; g_index_stack must go on owning it.
  auto *bigger = static_cast<int32_t *>(std::realloc(g_index_stack, sizeof(int32_t) * n));
  if (bigger == nullptr) return false;
  g_index_stack = bigger;
  g_index_cap = n;
  return true;
}

void FreeIndexStack() {
  std::free(g_index_stack);
  g_index_stack = nullptr;
  // Cleared together with the pointer; otherwise the next GrowIndexStack would report room in a
  // block that is gone.
  g_index_cap = 0;
}

}  // namespace

int ArgsForToken(enum ExprKind kind) {
  if (kind >= e_nop && kind <= e_var) return 0;
  switch (kind) {
    case e_uminus:
    case e_func:
    case e_maximize:
    case e_minimize:
      return 1;
    case e_plus:
    case e_minus:
    case e_times:
    case e_divide:
    case e_power:
    case e_ipower:
    case e_notequal:
    case e_equal:
    case e_less:
    case e_greater:
    case e_lesseq:
    case e_greatereq:
      return 2;
    default:
      Say("ArgsForToken called with illegal token type.\n");
      return -1;
  }
}

int32_t SimplifyTermBuf_SubExpr(const int32_t *stack,
                                struct RelationTermUnion *const *buf, int32_t start,
                                enum ExprKind kind) {
  if (start < 0) {
    Say("SimplifyTermBuf_SubExpr given malformed subexpression.\n");
    return -2;
  }
  int need = ArgsForToken(kind);
  if (need <= 0) return start;
  // Walks back through the postfix terms counting operands still owed: a leaf supplies one, a
  // binary operator supplies one but asks for two, and a unary one changes nothing. For "x y * 3"
  // under +, the count runs 2, 1, 2, 1, 0 and the walk ends at x.
  for (int32_t s = start; s >= 0; --s) {
    const enum ExprKind k = buf[stack[s]]->t;
    if (k >= e_zero && k <= e_var) {
      --need;
    } else if (k >= e_plus && k <= e_ipower) {
      ++need;
    } else if (k != e_uminus && k != e_func) {
      Tlm_FPrintf(g_error_stream,
                  "SimplifyTermBuf_SubExpr found illegal argument type (%d).\n",
                  static_cast<int>(k));
      return -2;
    }
    if (need == 0) return s - 1;
  }
  Say("SimplifyTermBuf_SubExpr given malformed subexpression.\n");
  return -2;
}

int SimplifyFuncTerm(const struct RelationTermUnion *arg,
                     struct RelationTermUnion *func) {
  const Dimensions *kd = TermDimensions(arg);
  const enum FuncId id = FuncId(func->p.func);
  // Zero arguments get exact results without FuncEval. log10, ln and arccosh are not defined
  // there, so they are refused.
  if (IsZeroTerm(arg)) {
    switch (id) {
      case F_LOG10:
      case F_LN:
      case F_ARCCOSH:
        return -1;
      case F_EXP:
      case F_COSH:
        if (!DimensionlessOrWild(kd)) return -1;
        SetInt(func, 1);
        return 0;
      case F_SIN:
      case F_TAN:
        if (!AngleOrWild(kd)) return -1;
        SetInt(func, 0);
        return 0;
      case F_COS:
        if (!AngleOrWild(kd)) return -1;
        SetInt(func, 1);
        return 0;
      case F_ARCSIN:
      case F_ARCTAN:
        if (!DimensionlessOrWild(kd)) return -1;
        // Stored as a real although it is zero, because an e_int could not carry the angle
        // dimension.
        SetReal(func, 0.0, TrigDimension());
        return 0;
      case F_ARCCOS:
        if (!DimensionlessOrWild(kd)) return -1;
        // The arc cosine of 0 is pi / 2 radians.
        SetReal(func, 1.5707963267948966, TrigDimension());
        return 0;
      case F_SQR:
      case F_SQRT:
      case F_CUBE:
      case F_CBRT: {
        const Dimensions *dims = id == F_SQR    ? SquareDimension(kd, 1)
                                 : id == F_SQRT ? HalfDimension(kd, 1)
                                 : id == F_CUBE ? CubeDimension(kd, 1)
                                                : ThirdDimension(kd, 1);
        if (dims == nullptr) return -1;
        SetReal(func, 0.0, dims);
        return 0;
      }
      case F_ABS:
      case F_HOLD:
        SetReal(func, 0.0, kd);
        return 0;
      case F_LNM:
        return 1;
      case F_SINH:
      case F_TANH:
      case F_ARCSINH:
      case F_ARCTANH:
        if (!DimensionlessOrWild(kd)) return -1;
        SetInt(func, 0);
        return 0;
      default:
        Say("Unrecognized function in relation.\n");
        return 1;
    }
  }
  const double v = ConstValue(arg);
  const Dimensions *dims = Dimensionless();
  switch (id) {
    case F_EXP:
    case F_SINH:
    case F_COSH:
      // The magnitude is tested because sinh and cosh overflow on both sides; exp of a large
      // negative value is therefore left unfolded too.
      if (std::fabs(v) > kExpLimit || !DimensionlessOrWild(kd)) return -1;
      break;
    case F_TANH:
    case F_ARCSINH:
      if (!DimensionlessOrWild(kd)) return -1;
      break;
    case F_SIN:
    case F_COS:
    case F_TAN:
      if (!AngleOrWild(kd)) return -1;
      break;
    case F_ARCSIN:
    case F_ARCCOS:
      if (std::fabs(v) > 1.0 || !DimensionlessOrWild(kd)) return -1;
      dims = TrigDimension();
      break;
    case F_ARCTAN:
      if (!DimensionlessOrWild(kd)) return -1;
      dims = TrigDimension();
      break;
    case F_SQR:
      dims = SquareDimension(kd, 1);
      // Keeps the square finite: 1e154 squared is 1e308, just inside the range of a double.
      if (dims == nullptr || std::fabs(v) > 1e154) return -1;
      break;
    case F_SQRT:
      dims = HalfDimension(kd, 1);
      if (dims == nullptr || v < 0.0) return -1;
      break;
    case F_CUBE:
      dims = CubeDimension(kd, 1);
      if (dims == nullptr || std::fabs(v) > 5.643803094122362e101) return -1;
      break;
    case F_CBRT:
      dims = ThirdDimension(kd, 1);
      if (dims == nullptr) return -1;
      break;
    case F_ARCCOSH:
      // Arccosh has the narrower domain, from 1 upwards, and then shares the dimension test of the
      // logarithms.
      if (v < 1.0) return -1;
      [[fallthrough]];
    case F_LOG10:
    case F_LN:
      // Zero was handled above, so refusing negative values leaves only positive arguments for the
      // logarithms.
      if (v < 0.0 || !DimensionlessOrWild(kd)) return -1;
      break;
    case F_ARCTANH:
      if (std::fabs(v) >= 1.0 || !DimensionlessOrWild(kd)) return -1;
      break;
    case F_ABS:
    case F_HOLD:
      dims = kd;
      break;
    case F_LNM:
      return 1;
    default:
      Say("Unrecognized function in relation.\n");
      return 1;
  }
  // FuncEval runs as an argument, so p.func is read before func is overwritten with the constant.
  SetRealOrInt(func, FuncEval(func->p.func, v), dims);
  return 0;
}

// One pass from left to right, in which each operator finds its operands already folded. For "2 3
// + x *" the + puts 5 into slot 2 and clears slots 0 and 1; x and * are then pushed, leaving stack
// 2, 3, 4, and compaction gives "5 x *" with length 3.
int32_t SimplifyTermBuf(int level, struct RelationTermUnion **buf, int32_t len) {
  if (level < 1 || len <= 0) {
    FreeIndexStack();
    return len;
  }
  if (buf[0] == nullptr || !IsLeafKind(buf[0]->t)) {
    Say("Compiler cannot simplify malformed expression\n");
    return len;
  }
  if (!GrowIndexStack(len)) {
    Say("Insufficient memory in relation processor\n");
    return len;
  }
  Pass p{buf, g_index_stack, 0};
  bool early = false;
  for (int32_t d = 0; d < len && !early; ++d) {
    RelationTermUnion *t = buf[d];
    if (t == nullptr) continue;
    const enum ExprKind k = t->t;
    /* an operator without its operands is left as it is */
    const int need = (k >= e_plus && k <= e_ipower) ? 2 : (k == e_uminus || k == e_func);
    // The operator handlers read one or two entries below top without checking, so this test has
    // to come before the dispatch.
    if (p.top < need) {
      Say("Compiler cannot simplify malformed expression\n");
      early = true;
      break;
    }
    Step step = kGoOn;
    switch (k) {
      case e_nop:
        // Cleared and not pushed, so the compaction drops it.
        buf[d] = nullptr;
        break;
      case e_zero:
      case e_real:
      case e_int:
      case e_var:
        p.Push(d);
        break;
      case e_uminus:
        step = UnaryMinus(p, d);
        break;
      case e_func:
        step = Function(p, d);
        break;
      case e_plus:
        step = PlusMinus(p, d, 1);
        break;
      case e_minus:
        step = PlusMinus(p, d, -1);
        break;
      case e_times:
        step = Times(p, d);
        break;
      case e_divide:
        step = Divide(p, d);
        break;
      case e_power:
        step = Power(p, d);
        break;
      case e_ipower:
        step = IntegerPower(p, d);
        break;
      default:
        Say("Unexpected token in relation simplification.\n");
        Say("Returning early.\n");
        step = kStop;
        break;
    }
    if (step == kStop) early = true;
  }
  // As many kept terms as slots means that nothing was removed, so the buffer has no gaps to
  // close.
  if (p.top >= len) return len;
  int32_t out = 0;
  for (int32_t c = 0; c < len; ++c) {
    // Keeps the postfix order. out never runs ahead of c, so no pointer is overwritten before it
    // has been read.
    if (buf[c] != nullptr) buf[out++] = buf[c];
  }
  for (int32_t c = out; c < len; ++c) buf[c] = nullptr;
  // After a full walk each non-NULL slot is on the stack, so both counts must agree. After an
  // early stop they need not: "1 0 /" ends with two stack entries but three terms in the buffer.
  if (!early && out != p.top) Say("Confusing token counts in Simplify\n");
  return out;
}
