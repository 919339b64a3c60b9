/* Residuals, gradients, derivatives and the exception scan of token
 * relations: the infix walk, the backward postfix walk (plain and guarded),
 * the stack machine and its forward-mode derivative form. */
#include "compiler/relation_eval.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cmath>
#include <vector>

#include "compiler/func.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/instance_visit.h"
#include "compiler/relation_bintoken.h"
#include "compiler/relation_query.h"
#include "compiler/relation_stack.h"
#include "utilities/print.h"
#include "utilities/signals.h"

namespace {

/* Reads variable values of one relation by number. A number outside the
 * list or a NULL entry (its atom destroyed) makes the read fail. */
struct VarReader {
  gl_list_t vars;
  unsigned long count;
  explicit VarReader(const struct Relation *rel)
      : vars(rel->vars), count(gl_length(rel->vars)) {}
  bool Get(long num, double *value) const {
    if (num < 1 || static_cast<unsigned long>(num) > count) return false;
    auto *var =
        static_cast<struct Instance *>(gl_fetch(vars, static_cast<unsigned long>(num)));
    if (var == nullptr) return false;
    *value = RealAtomValue(var);
    return true;
  }
};

/* The integer exponent of e_ipower truncated toward zero, defined for any
 * double: NaN gives 0 and values beyond int give INT_MAX or INT_MIN. */
int TruncToInt(double x) {
  if (std::isnan(x)) return 0;
  if (x >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (x <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(x);
}

const struct Func *LnFunc() {
  static const struct Func *ln = LookupFuncById(F_LN);
  return ln;
}

/* Infix walk of the operand tree under root, left operands first. Stops
 * with NaN and *missing set at an unreadable variable. */
double InfixValue(const struct RelationTermUnion *root, const VarReader &vr,
                  int *missing) {
  struct Frame {
    const struct RelationTermUnion *term;
    int state; /* operands already evaluated */
  };
  tlm_relation::WalkStack<Frame> frames;
  tlm_relation::WalkStack<double> values;
  frames.push({root, 0});
  while (!frames.empty()) {
    Frame &f = frames.top();
    const struct RelationTermUnion *t = f.term;
    switch (t->t) {
      case e_zero:
        values.push(0.0);
        frames.pop();
        break;
      case e_real:
        values.push(t->u.value);
        frames.pop();
        break;
      case e_int:
        values.push(static_cast<double>(t->i));
        frames.pop();
        break;
      case e_var: {
        double v = 0.0;
        if (!vr.Get(t->i, &v)) {
          *missing = 1;
          return NAN;
        }
        values.push(v);
        frames.pop();
        break;
      }
      case e_uminus:
      case e_func:
        if (f.state == 0) {
          f.state = 1;
          frames.push({t->t == e_uminus ? TermUniOperand(t) : TermFuncArg(t), 0});
        } else {
          const double v = values.pop();
          values.push(t->t == e_uminus ? -v : FuncEval(t->p.func, v));
          frames.pop();
        }
        break;
      case e_plus:
      case e_minus:
      case e_times:
      case e_divide:
      case e_power:
      case e_ipower:
        if (f.state == 0) {
          f.state = 1;
          frames.push({TermBinLeft(t), 0});
        } else if (f.state == 1) {
          f.state = 2;
          frames.push({TermBinRight(t), 0});
        } else {
          const double r = values.pop();
          const double l = values.pop();
          const double v = RelationInfixBinary(t->t, l, r);
          values.push(v);
          frames.pop();
        }
        break;
      default:
        Tlm_FPrintf(g_error_stream, "error in RelationBranchEvaluator routine\n");
        Tlm_FPrintf(g_error_stream, "relation term type not recognized\n");
        values.push(0.0);
        frames.pop();
        break;
    }
  }
  return values.pop();
}

/* Backward walk of the subtree whose root is at *pos of side: for an
 * operator the right operand's subtree (ending just before it) first, then
 * the left one's (ending just before the right one's first term). *pos ends
 * on the subtree's first term. */
template <bool Safe>
double PostfixValue(const struct RelationTermUnion *side, long *pos, const VarReader &vr,
                    enum safe_err_t *status, int *missing) {
  struct Frame {
    long pos;  /* position of the subtree's root */
    int state; /* operands already evaluated */
  };
  tlm_relation::WalkStack<Frame> frames;
  tlm_relation::WalkStack<double> values;
  long cur = *pos; /* first term of the subtree finished last */
  frames.push({cur, 0});
  while (!frames.empty()) {
    Frame &f = frames.top();
    const struct RelationTermUnion *t = side + f.pos;
    switch (t->t) {
      case e_zero:
      case e_real:
      case e_int:
      case e_var: {
        double v = 0.0;
        if (t->t == e_real) {
          v = t->u.value;
        } else if (t->t == e_int) {
          v = static_cast<double>(t->i);
        } else if (t->t == e_var && !vr.Get(t->i, &v)) {
          *missing = 1;
          return NAN;
        }
        values.push(v);
        cur = f.pos;
        frames.pop();
        break;
      }
      case e_uminus:
      case e_func:
        if (f.state == 0) {
          f.state = 1;
          assert(f.pos > 0);
          cur = f.pos - 1;
          frames.push({cur, 0});
        } else {
          const double v = values.pop();
          if (t->t == e_uminus) {
            values.push(-v);
          } else if constexpr (Safe) {
            values.push(FuncEvalSafe(t->p.func, v, status));
          } else {
            values.push(FuncEval(t->p.func, v));
          }
          frames.pop();
        }
        break;
      case e_plus:
      case e_minus:
      case e_times:
      case e_divide:
      case e_power:
      case e_ipower:
        if (f.state < 2) {
          f.state++;
          cur = (f.state == 1 ? f.pos : cur) - 1;
          assert(cur >= 0);
          frames.push({cur, 0});
        } else {
          const double l = values.pop();
          const double r = values.pop();
          double v;
          switch (t->t) {
            case e_plus:
              v = l + r;
              break;
            case e_minus:
              v = l - r;
              break;
            case e_times:
              v = l * r;
              break;
            case e_divide:
              if constexpr (Safe) {
                v = l * safe_rec(r, status);
              } else {
                v = l / r;
              }
              break;
            case e_power:
              if constexpr (Safe) {
                v = safe_pow_D0(l, r, status);
              } else {
                v = std::pow(l, r);
              }
              break;
            default: /* e_ipower */
              v = tlm_ipow(l, TruncToInt(r));
              break;
          }
          values.push(v);
          frames.pop();
        }
        break;
      default:
        if constexpr (Safe) {
          Tlm_Panic(2, nullptr,
                    "Don't know this type of relation type\n"
                    "in function RelationEvaluatePostfixBranchSafe\n");
        } else {
          Tlm_Panic(2, nullptr,
                    "Don't know this type of relation type\n"
                    "in function RelationEvaluatePostfixBranch\n");
        }
    }
  }
  *pos = cur;
  return values.pop();
}

/* Left side minus right side by the backward walk; 1 at an unreadable
 * variable. */
template <bool Safe>
int PostfixResidual(const struct Relation *rel, double *residual,
                    enum safe_err_t *status) {
  const VarReader vr(rel);
  int missing = 0;
  double l = 0.0;
  double r = 0.0;
  const long llen = static_cast<long>(RelationLength(rel, 1));
  const long rlen = static_cast<long>(RelationLength(rel, 0));
  if (llen > 0) {
    long pos = llen - 1;
    l = PostfixValue<Safe>(RelationTermAt(rel, 0, 1), &pos, vr, status, &missing);
    if (missing) return 1;
  }
  if (rlen > 0) {
    long pos = rlen - 1;
    r = PostfixValue<Safe>(RelationTermAt(rel, 0, 0), &pos, vr, status, &missing);
    if (missing) return 1;
  }
  *residual = l - r;
  return 0;
}

/* Slots of the evaluation stack of both sides walked one after the other. */
long SidesDepth(const struct Relation *rel) {
  long depth = 0;
  long maxdepth = 0;
  CalcDepth(rel, 1, &depth, &maxdepth);
  CalcDepth(rel, 0, &depth, &maxdepth);
  return maxdepth;
}

/* Variables of a relation whose values the compiled residual gathers on the
 * stack; more go to the work buffer. */
constexpr unsigned long kSmallGather = 16;

/* Stacks up to this size are sized by the longer side without measuring
 * the depth. */
constexpr long kSmallStackBytes = 32 * 1024;

/* Bytes of slots stack slots of width doubles each; 0 when the product
 * does not fit a long. */
long SlotBytes(long slots, long width) {
  long n = 0;
  long bytes = 0;
  if (__builtin_mul_overflow(slots, width, &n) ||
      __builtin_mul_overflow(n, static_cast<long>(sizeof(double)), &bytes)) {
    return 0;
  }
  return bytes;
}

/* Forward mode on the stack machine. Every stack slot is width doubles: the
 * value, then the partial derivatives of ncols columns. For the gradient
 * (OneColumn false) column k is variable k; for one derivative the single
 * column is variable seed. Both sides are walked on one stack; on return
 * *top is the top slot. 1 at an unreadable variable, else 0. */
template <bool Safe, bool OneColumn>
int ForwardWalk(const struct Relation *rel, long ncols, long seed, double *buf, long *top,
                enum safe_err_t *status) {
  const VarReader vr(rel);
  const long width = ncols + 1;
  long s = -1; /* top slot */
  for (int lhs = 1; lhs >= 0; --lhs) {
    const long len = static_cast<long>(RelationLength(rel, lhs));
    const struct RelationTermUnion *side = RelationTermAt(rel, 0, lhs);
    for (long c = 0; c < len; ++c) {
      const struct RelationTermUnion *t = side + c;
      switch (t->t) {
        case e_zero:
        case e_real:
        case e_int:
        case e_var: {
          double *p = buf + (++s) * width;
          for (long k = 1; k <= ncols; ++k) p[k] = 0.0;
          if (t->t == e_var) {
            if (!vr.Get(t->i, &p[0])) return 1;
            if constexpr (OneColumn) {
              if (t->i == seed) p[1] = 1.0;
            } else {
              p[t->i] = 1.0;
            }
          } else {
            p[0] = t->t == e_real ? t->u.value
                                  : (t->t == e_int ? static_cast<double>(t->i) : 0.0);
          }
          break;
        }
        case e_uminus: {
          double *p = buf + s * width;
          for (long k = 0; k <= ncols; ++k) p[k] = -p[k];
          break;
        }
        case e_func: {
          double *p = buf + s * width;
          double d;
          if constexpr (Safe) {
            d = FuncDerivSafe(t->p.func, p[0], status);
          } else {
            d = FuncDeriv(t->p.func, p[0]);
          }
          for (long k = 1; k <= ncols; ++k) p[k] *= d;
          if constexpr (Safe) {
            p[0] = FuncEvalSafe(t->p.func, p[0], status);
          } else {
            p[0] = FuncEval(t->p.func, p[0]);
          }
          break;
        }
        case e_plus:
        case e_minus: {
          assert(s >= 1);
          double *r = buf + s * width;
          double *l = r - width;
          if (t->t == e_plus) {
            for (long k = 0; k <= ncols; ++k) l[k] += r[k];
          } else {
            for (long k = 0; k <= ncols; ++k) l[k] -= r[k];
          }
          --s;
          break;
        }
        case e_times: {
          assert(s >= 1);
          double *r = buf + s * width;
          double *l = r - width;
          const double lv = l[0];
          const double rv = r[0];
          for (long k = 1; k <= ncols; ++k) l[k] = lv * r[k] + rv * l[k];
          l[0] = lv * rv;
          --s;
          break;
        }
        case e_divide: {
          assert(s >= 1);
          double *r = buf + s * width;
          double *l = r - width;
          const double lv = l[0];
          const double rv = r[0];
          if constexpr (OneColumn && !Safe) {
            const double q = lv / rv;
            l[1] = (l[1] - q * r[1]) / rv;
            l[0] = q;
          } else {
            const double rec = Safe ? safe_rec(rv, status) : 1.0 / rv;
            const double q = lv * rec;
            /* the single derivative takes the reciprocal again for its
             * column, with its own guarded call */
            const double drec = (OneColumn && Safe) ? safe_rec(rv, status) : rec;
            for (long k = 1; k <= ncols; ++k) l[k] = drec * (l[k] - q * r[k]);
            l[0] = q;
          }
          --s;
          break;
        }
        case e_power: {
          assert(s >= 1);
          double *r = buf + s * width;
          double *l = r - width;
          const double lv = l[0];
          const double rv = r[0];
          /* d(x^y) = y x^(y-1) dx + ln(x) x^y dy; the second term only where
           * the exponent has a derivative, since ln(x) is undefined for
           * x <= 0 while x^y is not (x^2 at 0 or -1, x^1.5 at 0). */
          bool exponent_varies = false;
          for (long k = 1; k <= ncols && !exponent_varies; ++k)
            exponent_varies = r[k] != 0.0;
          double t1;
          double t2 = 0.0;
          if constexpr (Safe) {
            t1 = safe_pow_D1(lv, rv, 0, status);
            if (exponent_varies) t2 = safe_pow_D1(lv, rv, 1, status);
          } else {
            t1 = rv * std::pow(lv, rv - 1.0);
            if (exponent_varies) t2 = FuncEval(LnFunc(), lv) * std::pow(lv, rv);
          }
          if (exponent_varies) {
            for (long k = 1; k <= ncols; ++k) {
              l[k] = t1 * l[k] + (r[k] != 0.0 ? t2 * r[k] : 0.0);
            }
          } else {
            for (long k = 1; k <= ncols; ++k) l[k] = t1 * l[k];
          }
          if constexpr (Safe) {
            l[0] = safe_pow_D0(lv, rv, status);
          } else {
            l[0] = std::pow(lv, rv);
          }
          --s;
          break;
        }
        case e_ipower: {
          assert(s >= 1);
          double *r = buf + s * width;
          double *l = r - width;
          const double lv = l[0];
          const double rv = r[0];
          /* The exponent is an integer constant: no ln(x) term. */
          double t1;
          if constexpr (Safe) {
            t1 = safe_ipow_D1(lv, rv, 0, status);
          } else {
            t1 = tlm_d1ipow(lv, TruncToInt(rv));
          }
          for (long k = 1; k <= ncols; ++k) l[k] = t1 * l[k];
          l[0] = tlm_ipow(lv, Safe ? tlmnintF(rv) : TruncToInt(rv));
          --s;
          break;
        }
        default:
          if constexpr (OneColumn && Safe) {
            Tlm_Panic(2, nullptr,
                      "Don't know this type of relation type\n"
                      "in function RelationEvaluateDerivativeSafe\n");
          } else if constexpr (OneColumn) {
            Tlm_Panic(2, nullptr,
                      "Don't know this type of relation type\n"
                      "in function RelationEvaluateDerivative\n");
          } else if constexpr (Safe) {
            Tlm_Panic(2, nullptr,
                      "Don't know this type of relation type\n"
                      "in function RelationEvaluateResidualGradientSafe\n");
          } else {
            Tlm_Panic(2, nullptr,
                      "Don't know this type of relation type\n"
                      "in function RelationEvaluateResidualGradient\n");
          }
      }
    }
  }
  *top = s;
  return 0;
}

/* The residual from the stack left by ForwardWalk: the top slot for an
 * objective, the slot below minus the top for two sides, the negated top
 * for an empty left side; its value into *value, its ncols derivatives into
 * derivs. */
void ForwardResult(const struct Relation *rel, const double *buf, long top, long ncols,
                   double *value, double *derivs) {
  const long width = ncols + 1;
  const double *t = buf + top * width;
  if (RelationLength(rel, 0) == 0) {
    *value = t[0];
    for (long k = 1; k <= ncols; ++k) derivs[k - 1] = t[k];
  } else if (RelationLength(rel, 1) > 0) {
    const double *b = t - width;
    *value = b[0] - t[0];
    for (long k = 1; k <= ncols; ++k) derivs[k - 1] = b[k] - t[k];
  } else {
    *value = -t[0];
    for (long k = 1; k <= ncols; ++k) derivs[k - 1] = -t[k];
  }
}

template <bool Safe>
int ResidualGradient(const struct Relation *rel, double *residual, double *gradient,
                     enum safe_err_t *status) {
  const long n = static_cast<long>(RelationVarCount(rel));
  if (RelationLength(rel, 1) == 0 && RelationLength(rel, 0) == 0) {
    for (long k = 0; k < n; ++k) gradient[k] = 0.0;
    *residual = 0.0;
    return 0;
  }
  /* A stack slot per term of the longer side always suffices; when that
   * would be large, the slots are only as many as the stack gets deep (a
   * long sum needs a few, not one per term), at the price of one more
   * pass over the terms. */
  const unsigned long llen = RelationLength(rel, 1);
  const unsigned long rlen = RelationLength(rel, 0);
  long slots = static_cast<long>(llen > rlen ? llen : rlen) + 1;
  const long longest = SlotBytes(slots, n + 1);
  if (longest == 0 || longest > kSmallStackBytes) slots = SidesDepth(rel) + 1;
  const long bytes = SlotBytes(slots, n + 1);
  auto *buf = static_cast<double *>(bytes > 0 ? RelationWorkBuffer(bytes) : nullptr);
  if (buf == nullptr) return 1;
  long top = -1;
  if (ForwardWalk<Safe, false>(rel, n, 0, buf, &top, status)) return 1;
  ForwardResult(rel, buf, top, n, residual, gradient);
  return 0;
}

template <bool Safe>
int Derivative(const struct Relation *rel, long varnum, double *derivative,
               enum safe_err_t *status) {
  const unsigned long llen = RelationLength(rel, 1);
  const unsigned long rlen = RelationLength(rel, 0);
  if (llen == 0 && rlen == 0) {
    *derivative = 0.0;
    return 0;
  }
  const long slots = static_cast<long>(llen > rlen ? llen : rlen) + 1;
  const long bytes = SlotBytes(slots, 2);
  auto *buf = static_cast<double *>(bytes > 0 ? RelationWorkBuffer(bytes) : nullptr);
  if (buf == nullptr) return 1;
  long top = -1;
  if (ForwardWalk<Safe, true>(rel, 1, varnum, buf, &top, status)) return 1;
  double value;
  ForwardResult(rel, buf, top, 1, &value, derivative);
  return 0;
}

/* What an entry point prints when it cannot evaluate: a NULL relation, a
 * form not evaluated here (form_fmt with form_arg), or an unknown form. */
struct EntryTexts {
  const char *null_relation;
  const char *form_fmt;
  const char *form_arg;
  const char *unknown_form;
};

constexpr EntryTexts kInfixTexts = {
    "error in RelationCalcResidualInfix: NULL relation\n",
    "error in RelationCalcResidualInfix:\n%s", "reltype not implemented yet\n",
    "error in RelationCalcResidualInfix:\nreached end of routine\n"};
constexpr EntryTexts kPostfixTexts = {
    "error in RelationCalcResidualPostfix: null relation\n",
    "error in RelationCalcResidualPostfix:\n%s", "reltype not implemented yet\n",
    "error in RelationCalcResidualPostfix:\nreached end of routine\n"};
constexpr EntryTexts kPostfixSafeTexts = {
    "error in RelationCalcResidualPostfixSafe: null relation\n",
    "error in RelationCalcResidualPostfix:\n%s", "reltype not implemented yet\n",
    "error in RelationCalcResidualPostfix:\nreached end of routine\n"};
constexpr EntryTexts kPostfix2Texts = {
    "error in RelationCalcResidualPostfix2: null relation\n",
    "error in RelationCalcResidualPostfix2:\n%s", "reltype not implemented yet\n",
    "error in RelationCalcResidualPostfix2:\nreached end of routine\n"};
constexpr EntryTexts kResidGradTexts = {
    "error in RelationCalcResidGrad: null relation\n",
    "error in RelationCalcResidGrad %s\n", "reltype not implemented",
    "error in RelationCalcResidGrad:\nreached end of routine"};
constexpr EntryTexts kResidGradSafeTexts = {
    "error in RelationCalcResidGradSafe: null relation\n",
    "error in RelationCalcResidGradSafe %s\n", "reltype not implemented",
    "error in RelationCalcResidGradSafe:\nreached end of routine"};
constexpr EntryTexts kDerivativeTexts = {
    "error in RelationCalcDerivative: null relation\n",
    "error in RelationCalcDerivative %s\n", "reltype not implemented",
    "error in RelationCalcDerivative: \nreached end of routine"};
constexpr EntryTexts kDerivativeSafeTexts = {
    "error in RelationCalcDerivativeSafe: null relation\n",
    "error in RelationCalcDerivativeSafe %s\n", "reltype not implemented",
    "error in RelationCalcDerivativeSafe:\nreached end of routine"};
constexpr EntryTexts kExceptionsTexts = {
    "error in RelationCalcExceptionsInfix: NULL relation\n",
    "error in RelationCalcExceptionsInfix:\n%s", "reltype not implemented yet\n",
    "error in RelationCalcExceptionsInfix:\nreached end of routine\n"};

/* The relation record of relinst and its form, or NULL after the message. */
struct Relation *RelationOf(struct Instance *relinst, enum ExprKind *form) {
  *form = e_nop;
  if (relinst == nullptr) return nullptr;
  int f = e_nop;
  struct Relation *rel = GetInstanceRelation(relinst, &f);
  *form = static_cast<enum ExprKind>(f);
  if (rel != nullptr && rel->share == nullptr) return nullptr;
  return rel;
}

/* The token relation of relinst, or NULL after the entry point's message. */
const struct Relation *TokenRelation(struct Instance *relinst, const EntryTexts &texts) {
  enum ExprKind form;
  const struct Relation *rel = RelationOf(relinst, &form);
  if (rel == nullptr) {
    Tlm_FPrintf(g_error_stream, "%s", texts.null_relation);
    return nullptr;
  }
  switch (form) {
    case e_token:
      return rel;
    case e_glassbox:
    case e_blackbox:
    case e_opcode:
      Tlm_FPrintf(g_error_stream, texts.form_fmt, texts.form_arg);
      return nullptr;
    default:
      Tlm_FPrintf(g_error_stream, "%s", texts.unknown_form);
      return nullptr;
  }
}

/* Sets g_relation_current for one infix evaluation and clears it on every
 * way out. */
class CurrentRelation {
 public:
  explicit CurrentRelation(const struct Relation *rel) { g_relation_current = rel; }
  ~CurrentRelation() { g_relation_current = nullptr; }
  CurrentRelation(const CurrentRelation &) = delete;
  CurrentRelation &operator=(const CurrentRelation &) = delete;
};

}  // namespace

double RelationVarValue(const struct Relation *rel, long num) {
  double v = NAN;
  if (rel == nullptr || !VarReader(rel).Get(num, &v)) return NAN;
  return v;
}

double RelationBranchEvaluator(const struct RelationTermUnion *term, int *missing) {
  assert(g_relation_current != nullptr);
  if (g_relation_current == nullptr) {
    if (missing != nullptr) *missing = 1;
    return NAN;
  }
  int lost = 0;
  const double v = InfixValue(term, VarReader(g_relation_current), &lost);
  if (lost && missing != nullptr) *missing = 1;
  return v;
}

double RelationEvaluatePostfixBranch(const struct Relation *rel, long *pos, int lhs,
                                     int *missing) {
  int lost = 0;
  const double v = PostfixValue<false>(RelationTermAt(rel, 0, lhs), pos, VarReader(rel),
                                       nullptr, &lost);
  if (lost && missing != nullptr) *missing = 1;
  return v;
}

double RelationEvaluatePostfixBranchSafe(const struct Relation *rel, long *pos, int lhs,
                                         enum safe_err_t *status, int *missing) {
  int lost = 0;
  const double v =
      PostfixValue<true>(RelationTermAt(rel, 0, lhs), pos, VarReader(rel), status, &lost);
  if (lost && missing != nullptr) *missing = 1;
  return v;
}

int RelationEvaluateResidualPostfix(const struct Relation *rel, double *residual) {
  const long llen = static_cast<long>(RelationLength(rel, 1));
  const long rlen = static_cast<long>(RelationLength(rel, 0));
  if (llen == 0 && rlen == 0) {
    *residual = 0.0;
    return 0;
  }
  const long bytes = SlotBytes((llen > rlen ? llen : rlen) + 1, 1);
  auto *stack = static_cast<double *>(bytes > 0 ? RelationWorkBuffer(bytes) : nullptr);
  if (stack == nullptr) return 1;
  const VarReader vr(rel);
  long s = -1;
  for (int lhs = 1; lhs >= 0; --lhs) {
    const long len = lhs ? llen : rlen;
    const struct RelationTermUnion *side = RelationTermAt(rel, 0, lhs);
    for (long c = 0; c < len; ++c) {
      const struct RelationTermUnion *t = side + c;
      switch (t->t) {
        case e_zero:
          stack[++s] = 0.0;
          break;
        case e_real:
          stack[++s] = t->u.value;
          break;
        case e_int:
          stack[++s] = static_cast<double>(t->i);
          break;
        case e_var:
          if (!vr.Get(t->i, &stack[++s])) return 1;
          break;
        case e_uminus:
          stack[s] = -stack[s];
          break;
        case e_func:
          stack[s] = FuncEval(t->p.func, stack[s]);
          break;
        case e_plus:
          --s;
          stack[s] += stack[s + 1];
          break;
        case e_minus:
          --s;
          stack[s] -= stack[s + 1];
          break;
        case e_times:
          --s;
          stack[s] *= stack[s + 1];
          break;
        case e_divide:
          --s;
          stack[s] /= stack[s + 1];
          break;
        case e_power:
        case e_ipower:
          --s;
          stack[s] = std::pow(stack[s], stack[s + 1]);
          break;
        default:
          Tlm_Panic(2, nullptr,
                    "Don't know this type of relation type\n"
                    "in function RelationEvaluateResidualPostfix\n");
      }
      assert(s >= 0);
    }
  }
  if (rlen == 0) {
    *residual = stack[s];
  } else if (llen > 0) {
    *residual = stack[s - 1] - stack[s];
  } else {
    *residual = -stack[s];
  }
  return 0;
}

int RelationEvaluateResidualGradient(const struct Relation *rel, double *residual,
                                     double *gradient) {
  return ResidualGradient<false>(rel, residual, gradient, nullptr);
}

int RelationEvaluateResidualGradientSafe(const struct Relation *rel, double *residual,
                                         double *gradient, enum safe_err_t *status) {
  return ResidualGradient<true>(rel, residual, gradient, status);
}

int RelationEvaluateDerivative(const struct Relation *rel, long varnum,
                               double *derivative) {
  return Derivative<false>(rel, varnum, derivative, nullptr);
}

int RelationEvaluateDerivativeSafe(const struct Relation *rel, long varnum,
                                   double *derivative, enum safe_err_t *status) {
  return Derivative<true>(rel, varnum, derivative, status);
}

int RelationCalcResidualInfix(struct Instance *relinst, double *residual) {
  const struct Relation *rel = TokenRelation(relinst, kInfixTexts);
  if (rel == nullptr) return 1;
  CurrentRelation current(rel);
  const VarReader vr(rel);
  int missing = 0;
  const struct RelationTermUnion *lroot = RelationLhsRoot(rel);
  const struct RelationTermUnion *rroot = RelationRhsRoot(rel);
  double v = lroot == nullptr ? 0.0 : InfixValue(lroot, vr, &missing);
  if (rroot != nullptr && !missing) v -= InfixValue(rroot, vr, &missing);
  if (missing) return 1;
  *residual = v;
  return 0;
}

int RelationCalcResidualPostfix(struct Instance *relinst, double *residual) {
  const struct Relation *rel = TokenRelation(relinst, kPostfixTexts);
  if (rel == nullptr) return 1;
  return PostfixResidual<false>(rel, residual, nullptr);
}

int RelationCalcResidualPostfixSafe(struct Instance *relinst, double *residual) {
  const struct Relation *rel = TokenRelation(relinst, kPostfixSafeTexts);
  if (rel == nullptr) return -1;
  enum safe_err_t status = safe_ok;
  if (PostfixResidual<true>(rel, residual, &status)) return -1;
  safe_print_error(&status);
  return status;
}

int RelationCalcResidualPostfix2(struct Instance *relinst, double *residual) {
  const struct Relation *rel = TokenRelation(relinst, kPostfix2Texts);
  if (rel == nullptr) return 1;
  return RelationEvaluateResidualPostfix(rel, residual);
}

int RelationCalcResidGrad(struct Instance *relinst, double *residual, double *gradient) {
  const struct Relation *rel = TokenRelation(relinst, kResidGradTexts);
  if (rel == nullptr) return 1;
  return RelationEvaluateResidualGradient(rel, residual, gradient);
}

int RelationCalcResidGradSafe(struct Instance *relinst, double *residual,
                              double *gradient) {
  const struct Relation *rel = TokenRelation(relinst, kResidGradSafeTexts);
  if (rel == nullptr) return -1;
  enum safe_err_t status = safe_ok;
  if (RelationEvaluateResidualGradientSafe(rel, residual, gradient, &status)) return -1;
  return status;
}

int RelationCalcGradient(struct Instance *relinst, double *gradient) {
  double residual;
  return RelationCalcResidGrad(relinst, &residual, gradient);
}

int RelationCalcGradientSafe(struct Instance *relinst, double *gradient) {
  double residual;
  return RelationCalcResidGradSafe(relinst, &residual, gradient);
}

namespace {

/* The derivative entry points: the NULL-relation test, the index test, then
 * the form. */
template <bool Safe>
int CalcDerivative(struct Instance *relinst, long varnum, double *derivative) {
  const EntryTexts &texts = Safe ? kDerivativeSafeTexts : kDerivativeTexts;
  const int failed = Safe ? -1 : 1;
  enum ExprKind form;
  const struct Relation *rel = RelationOf(relinst, &form);
  if (rel == nullptr) {
    Tlm_FPrintf(g_error_stream, "%s", texts.null_relation);
    return failed;
  }
  if (varnum < 1 || static_cast<unsigned long>(varnum) > RelationVarCount(rel)) {
    Tlm_FPrintf(g_error_stream, Safe
                                    ? "error in RelationCalcDerivativeSafe: index out of "
                                      "bounds\n"
                                    : "error in RelationCalcDerivative: index out of "
                                      "bounds\n");
    return failed;
  }
  rel = TokenRelation(relinst, texts);
  if (rel == nullptr) return failed;
  enum safe_err_t status = safe_ok;
  if (Derivative<Safe>(rel, varnum, derivative, &status)) return failed;
  return Safe ? status : 0;
}

}  // namespace

int RelationCalcDerivative(struct Instance *relinst, long varnum, double *derivative) {
  return CalcDerivative<false>(relinst, varnum, derivative);
}

int RelationCalcDerivativeSafe(struct Instance *relinst, long varnum,
                               double *derivative) {
  return CalcDerivative<true>(relinst, varnum, derivative);
}

int RelationCalcExceptionsInfix(struct Instance *relinst) {
  const struct Relation *rel = TokenRelation(relinst, kExceptionsTexts);
  if (rel == nullptr) return -1;
  CurrentRelation current(rel);
  const VarReader vr(rel);
  int missing = 0;
  int result = 0;
  const struct RelationTermUnion *lroot = RelationLhsRoot(rel);
  const struct RelationTermUnion *rroot = RelationRhsRoot(rel);
  if (lroot != nullptr) {
    const int saved = errno;
    errno = 0;
    const double v = InfixValue(lroot, vr, &missing);
    const int err = errno;
    if (err == 0) errno = saved;
    if (missing) return -1;
    if (!std::isfinite(v) || err == EDOM || err == ERANGE) result |= 0x1;
    if (std::isnan(v)) {
      result += 0x40;
    } else if (!std::isfinite(v)) {
      result += 0x10;
    }
  }
  if (rroot != nullptr) {
    const double v = InfixValue(rroot, vr, &missing);
    if (missing) return -1;
    if (!std::isfinite(v)) {
      result |= 0x2;
      result += std::isnan(v) ? 0x80 : 0x10;
    }
  }
  return result;
}

void PrintRelationEvaluations(struct Instance *i) {
  if (i == nullptr || InstanceKindOf(i) != REL_INST) return;
  enum ExprKind form;
  const struct Relation *rel = RelationOf(i, &form);
  const long n = rel == nullptr ? 0 : static_cast<long>(RelationVarCount(rel));
  std::vector<double> grad(static_cast<size_t>(n) + 1);
  double value = 0.0;
  for (long c = 1; c <= n; ++c) {
    if (RelationCalcDerivative(i, c, &value) == 0) {
      Tlm_Printf("derivative in%5ld =\t%g\n", c, value);
    } else {
      Tlm_Printf("**** RelationCalcDerivative returned nonzero status\n");
    }
  }
  if (RelationCalcResidGrad(i, &value, grad.data()) == 0) {
    for (long c = 1; c <= n; ++c) Tlm_Printf("gradient in %6ld =\t%g\n", c, grad[c - 1]);
    Tlm_Printf("residual from grad =\t%g\n", value);
  } else {
    Tlm_Printf("**** RelationCalcResidGrad returned nonzero status\n");
  }
  if (RelationCalcResidualInfix(i, &value) == 0) {
    Tlm_Printf("    infix residual =\t%g\n", value);
  } else {
    Tlm_Printf("**** RelationCalcResidualInfix returned nonzero status\n");
  }
  if (RelationCalcResidualPostfix(i, &value) == 0) {
    Tlm_Printf("  postfix residual =\t%g\n", value);
  } else {
    Tlm_Printf("**** RelationCalcResidualPostfix returned nonzero status\n");
  }
  if (RelationCalcResidualPostfix2(i, &value) == 0) {
    Tlm_Printf(" postfix2 residual =\t%g\n", value);
  } else {
    Tlm_Printf("**** RelationCalcResidualPostfix2 returned nonzero status\n");
  }
  for (long c = 1; c <= n; ++c) {
    const int status = RelationCalcDerivativeSafe(i, c, &value);
    if (status == 0) {
      Tlm_Printf("safe deriv in%5ld =\t%g\n", c, value);
    } else {
      Tlm_Printf("**** RelationCalcDerivativeSafe returned nonzero: %d\n", status);
    }
  }
  int status = RelationCalcResidGradSafe(i, &value, grad.data());
  if (status == 0) {
    for (long c = 1; c <= n; ++c) Tlm_Printf("safe grad in%6ld =\t%g\n", c, grad[c - 1]);
    Tlm_Printf("safe resid ala grad=\t%g\n", value);
  } else {
    Tlm_Printf("**** RelationCalcResidGradSafe returned nonzero: %d\n", status);
  }
  status = RelationCalcResidualPostfixSafe(i, &value);
  if (status == 0) {
    Tlm_Printf("safe postfix resid =\t%g\n", value);
  } else {
    Tlm_Printf("**** RelationCalcResidualPostfixSafe returned nonzero: %d\n", status);
  }
  Tlm_Printf("\n");
}

void PrintTreeRelationEvaluations(struct Instance *root) {
  VisitInstanceTree(root, PrintRelationEvaluations, 0, 0);
}

namespace {

/* The compiled residual of one relation in two steps around the call: the
 * values gathered, then the result judged. */
struct CompiledCall {
  const struct TokenShare *token = nullptr;
  double *values = nullptr;
  double small[kSmallGather]; /* the values of a small relation */
  int saved_errno = 0;

  /* Whether rel can be called: it has a compiled-code index (tested before
   * any value is read, as callers try the compiled residual first and
   * interpret on a failure), variables, and none of them NULL. The values of
   * a small relation go on the stack (a jump out of the compiled code leaves
   * nothing to clean up), of a larger one in the work buffer. Clears errno.
   * An index that names no loaded row fails at the call. */
  bool Prepare(const struct Relation *rel) {
    if (rel == nullptr || rel->share == nullptr) return false;
    token = &rel->share->s.token;
    if (token->btable <= 0 || token->btable == INT_MAX || token->bindex <= 0)
      return false;
    const unsigned long n = RelationVarCount(rel);
    if (n == 0) return false;
    values = n <= kSmallGather ? small
                               : static_cast<double *>(RelationWorkBuffer(
                                     static_cast<long>(n * sizeof(double))));
    if (values == nullptr || RealAtomListValues(RelationVarList(rel), values) != 0)
      return false;
    saved_errno = errno;
    errno = 0;
    return true;
  }
  /* The error number back when the call left it 0. */
  void RestoreErrno() const {
    if (errno == 0) errno = saved_errno;
  }
  /* 0 with *residual written when the call succeeded with a finite value
   * and no domain or range error, else 1. */
  int Finish(int failed, double value, double *residual) const {
    if (failed == 0 && (!std::isfinite(value) || errno == EDOM || errno == ERANGE))
      failed = 1;
    RestoreErrno();
    if (failed != 0) return 1;
    *residual = value;
    return 0;
  }
};

}  // namespace

int RelationCalcResidualBinary(const struct Relation *rel, double *residual) {
  if (residual == nullptr) return 1;
  CompiledCall call;
  if (!call.Prepare(rel)) return 1;
  double value = 0.0;
  const int failed =
      BinTokenCalcResidual(call.token->btable, call.token->bindex, call.values, &value);
  return call.Finish(failed, value, residual);
}

void CompareBinaryResidual(struct Instance *i) {
  if (i == nullptr || InstanceKindOf(i) != REL_INST) return;
  const double marker = 3.141590271828;
  double binary = marker, safe = marker, postfix = marker, infix = marker;
  int form = 0;
  const struct Relation *rel = GetInstanceRelation(i, &form);
  int binary_status = 1;
  if (form == e_token) binary_status = RelationCalcResidualBinary(rel, &binary);
  const int safe_status = RelationCalcResidualPostfixSafe(i, &safe);
  const bool both = binary_status == 0 && safe_status == 0;
  if (both) {
    RelationCalcResidualPostfix(i, &postfix);
    RelationCalcResidualInfix(i, &infix);
  } else {
    Tlm_FPrintf(g_error_stream, "Skipping Postfix,Infix\n");
  }
  Tlm_Printf("binary residual  = %.18g\n", binary);
  Tlm_Printf("postfix safe res = %.18g\n", safe);
  if (both) {
    Tlm_Printf("postfix residual = %.18g\n", postfix);
    Tlm_Printf("  infix residual = %.18g\n", infix);
  }
  if (binary != safe) Tlm_Printf("!!!!!!!ERROR!!!!!!! %g \n", binary - postfix);
  Tlm_Printf("(Unchanged residuals = %.18g\n\n", marker);
}

void CompareTreeBinaryResiduals(struct Instance *root) {
  VisitInstanceTree(root, CompareBinaryResidual, 0, 0);
}

namespace {

/* A pass of compiled residuals under one trap (Tlm_RunTrappedEach): Source
 * gives relation k (Rel) and may start loading the relations after it
 * (Ahead); a relation whose code traps is abandoned and fails alone. status
 * and residuals may be NULL (nothing kept). */
template <typename Source>
struct CompiledPass {
  Source source;
  double *residuals;
  int *status;
  CompiledCall call;

  static void Item(void *data, unsigned long k) {
    auto *p = static_cast<CompiledPass *>(data);
    p->source.Ahead(k);
    int result = 1;
    if (p->call.Prepare(p->source.Rel(k))) {
      const struct TokenShare *t = p->call.token;
      double value = 0.0;
      int failed = 0;
      if (BinTokenRowFn fn = BinTokenRowFunction(t->btable, t->bindex)) {
        fn(p->call.values, &value);
      } else {
        failed = BinTokenCallResidual(t->btable, t->bindex, p->call.values, &value);
      }
      double residual = 0.0;
      result = p->call.Finish(failed, value, &residual);
      if (result == 0 && p->residuals != nullptr) p->residuals[k] = residual;
    }
    if (p->status != nullptr) p->status[k] = result;
  }
  /* the call abandoned inside the compiled code: a failure, and the error
   * number to put back */
  static void Trapped(void *data, unsigned long k) {
    auto *p = static_cast<CompiledPass *>(data);
    p->call.RestoreErrno();
    if (p->status != nullptr) p->status[k] = 1;
  }
};

template <typename Source>
void RunCompiledPass(const Source &source, unsigned long n, double *residuals,
                     int *status) {
  CompiledPass<Source> pass{source, residuals, status, CompiledCall()};
  Tlm_RunTrappedEach(SIGFPE, n, CompiledPass<Source>::Item, CompiledPass<Source>::Trapped,
                     &pass);
}

/* The relations of an array. Ahead starts the loads of the relations a few
 * places on, the nearer ones a pointer deeper (16 places on the record, 8
 * its share and variable list, 4 the list's elements, 2 the atoms), each
 * stage reading what an earlier one brought in, so that relation k's data
 * is on its way from memory when its turn comes: over more relations than
 * the caches hold, a pass is otherwise a chain of misses per relation. */
struct RelationArray {
  const struct Relation *const *rels;
  unsigned long n;

  const struct Relation *Rel(unsigned long k) const { return rels[k]; }
  const struct Relation *At(unsigned long k) const { return k < n ? rels[k] : nullptr; }
  void Ahead(unsigned long k) const {
    if (k + 16 < n) __builtin_prefetch(rels[k + 16]);
    if (const struct Relation *r = At(k + 8)) {
      __builtin_prefetch(r->share);
      __builtin_prefetch(r->vars);
    }
    if (const struct Relation *r = At(k + 4)) {
      if (r->vars != nullptr) __builtin_prefetch(r->vars->data);
    }
    if (const struct Relation *r = At(k + 2)) PrefetchRealAtomListValues(r->vars);
  }
};

/* The relation instances of a list, without loads ahead. */
struct InstanceList {
  gl_list_t relinsts;
  const struct Relation *Rel(unsigned long k) const {
    return GetInstanceRelationOnly(
        static_cast<struct Instance *>(gl_fetch(relinsts, k + 1)));
  }
  void Ahead(unsigned long) const {}
};

}  // namespace

void RelationCalcResidualsBinary(const struct Relation *const *rels, unsigned long n,
                                 double *residuals, int *status) {
  if (rels == nullptr || n == 0) return;
  RunCompiledPass(RelationArray{rels, n}, n, residuals, status);
}

void EvaluateRelationList(gl_list_t relinsts, int method) {
  if (method == 0) {
    /* one trap and one jump point for the list, not one for every call */
    RunCompiledPass(InstanceList{relinsts}, gl_length(relinsts), nullptr, nullptr);
    return;
  }
  const unsigned long len = gl_length(relinsts);
  double residual;
  for (unsigned long c = 1; c <= len; ++c) {
    auto *i = static_cast<struct Instance *>(gl_fetch(relinsts, c));
    switch (method) {
      case 1:
        RelationCalcResidualPostfixSafe(i, &residual);
        break;
      case 2:
        RelationCalcResidualPostfix(i, &residual);
        break;
      case 3:
        RelationCalcResidualInfix(i, &residual);
        break;
      default:
        break;
    }
  }
}
