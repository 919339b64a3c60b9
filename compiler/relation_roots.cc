/* Roots of one token equality in one variable: the working copy whose
 * variable-free subtrees are folded into constants, the inversion of the
 * path from the root down to a variable that occurs once, and Brent's
 * bracketing search otherwise. */
#include "compiler/relation_roots.h"

#include <cmath>
#include <vector>

#include "compiler/func.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/instance_visit.h"
#include "compiler/relation_eval.h"
#include "compiler/relation_query.h"
#include "compiler/relation_stack.h"
#include "compiler/safe.h"
#include "utilities/print.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
constexpr double kLn10 = 2.302585092994046;
constexpr double kFailedRoot = 1.0e8;

/* The root finder's state: the candidate list, the working copy of the
 * relation with its own share and term arrays, the search variable and the
 * occurrence counter. */
struct RootFinder {
  std::vector<double> roots;
  bool made = false;
  struct Relation rel {};
  struct RelationShare share {};
  std::vector<RelationTermUnion> lhs;
  std::vector<RelationTermUnion> rhs;
  long varnum = 0;
  int occurrences = 0;
};
RootFinder g_roots;

/* Appends to the candidate list, which grows by 10 entries when full. */
void AppendRoot(double v) {
  std::vector<double> &list = g_roots.roots;
  if (list.size() == list.capacity()) list.reserve(list.capacity() + 10);
  list.push_back(v);
}

/* Copies count terms of src into dest (of count terms); operand links are
 * offsets within a side and stay valid. 1 when there is nothing to copy, 0
 * when done. */
int RelationTmpCopySide(const RelationTermUnion *src, long count,
                        RelationTermUnion *dest) {
  if (src == nullptr || count == 0) return 1;
  if (dest == nullptr) {
    Tlm_FPrintf(g_error_stream, "RelationTmpCopySide: null RelationTermUnion :-(.\n");
    return 1;
  }
  for (long c = 0; c < count; ++c) {
    if (src[c].t < e_zero || src[c].t > e_ipower) {
      Tlm_Panic(2, "RelationTmpCopySide", "Unknown term type in RelationSide\n");
    }
    dest[c] = src[c];
  }
  return 0;
}

void CopySide(const RelationTermUnion *src, int32_t len, int32_t root,
              std::vector<RelationTermUnion> *store, RelationTermUnion **side,
              int32_t *slen, int32_t *sroot) {
  if (src == nullptr || len <= 0) {
    *side = nullptr;
    *slen = 0;
    *sroot = -1;
    return;
  }
  if (store->size() < static_cast<size_t>(len)) {
    std::vector<RelationTermUnion>(static_cast<size_t>(len)).swap(*store);
  }
  RelationTmpCopySide(src, len, store->data());
  *side = store->data();
  *slen = len;
  *sroot = root;
}

/* The working copy of src, made the current relation of the evaluators. */
struct Relation *RelationTmpCopy(const struct Relation *src) {
  RootFinder &g = g_roots;
  if (!g.made) {
    g.share.relop = e_equal;
    g.made = true;
  }
  const TokenShare &s = src->share->s.token;
  TokenShare &d = g.share.s.token;
  g.share.relop = src->share->relop;
  g.share.count = 1;
  CopySide(s.lhs, s.lhs_len, s.lhs_root, &g.lhs, &d.lhs, &d.lhs_len, &d.lhs_root);
  CopySide(s.rhs, s.rhs_len, s.rhs_root, &g.rhs, &d.rhs, &d.rhs_len, &d.rhs_root);
  d.btable = 0;
  d.bindex = 0;
  g.rel.share = &g.share;
  g.rel.vars = src->vars;  // shared, not owned
  g.rel.dims = src->dims;
  g.rel.residual = src->residual;
  g.rel.multiplier = src->multiplier;
  g.rel.nominal = src->nominal;
  g.rel.iscond = src->iscond;
  return &g.rel;
}

RelationTermUnion *Root(RelationTermUnion *side, int32_t root) {
  return side == nullptr || root < 0 ? nullptr : side + root;
}

void SetTermReal(RelationTermUnion *t, double v) {
  t->t = e_real;
  t->u.value = v;
  t->p.dims = Dimensionless();
}

/* The subtree under t becomes one constant: its value. */
void FoldTerm(RelationTermUnion *t) { SetTermReal(t, RelationBranchEvaluator(t)); }

bool IsConstantKind(enum ExprKind k) { return k == e_zero || k == e_real || k == e_int; }

/* Counts the occurrences of the search variable under root and folds every
 * subtree without it; gives 0 when root's tree holds no occurrence (it is
 * then folded, unless a leaf; *value is its value), 1 or 2 otherwise. A walk
 * with its own stack. The values of the subtrees without the variable are
 * carried up the walk, so each operation is evaluated once, with the
 * arithmetic of RelationBranchEvaluator on the same operands. */
int SearchEval_Branch(RelationTermUnion *root, double *value) {
  struct Frame {
    RelationTermUnion *t;
    int stage; /* 0: children not yet walked */
  };
  struct Result {
    int occurrences; /* 0, 1 or 2 (more than one) */
    double value;    /* the subtree's value when it has no occurrence */
  };
  tlm_relation::WalkStack<Frame> todo;
  tlm_relation::WalkStack<Result> results;
  todo.push({root, 0});
  while (!todo.empty()) {
    const Frame f = todo.pop();
    RelationTermUnion *t = f.t;
    switch (t->t) {
      case e_var:
        if (t->i == g_roots.varnum) {
          ++g_roots.occurrences;
          results.push({1, 0.0});
        } else {
          results.push({0, RelationVarValue(g_relation_current, t->i)});
        }
        break;
      case e_zero:
        results.push({0, 0.0});
        break;
      case e_real:
        results.push({0, t->u.value});
        break;
      case e_int:
        results.push({0, static_cast<double>(t->i)});
        break;
      case e_func:
      case e_uminus: {
        if (t->t == e_func && FuncId(t->p.func) == F_HOLD) {
          FoldTerm(t);  // the search never looks inside hold
          results.push({0, t->u.value});
          break;
        }
        if (f.stage == 0) {
          todo.push({t, 1});
          todo.push({t->t == e_func ? t + t->u.right : t + t->i, 0});
          break;
        }
        const Result arg = results.pop();
        if (arg.occurrences > 0) {
          results.push({1, 0.0});
        } else {
          const double v = t->t == e_uminus ? -arg.value : FuncEval(t->p.func, arg.value);
          SetTermReal(t, v);
          results.push({0, v});
        }
        break;
      }
      case e_plus:
      case e_minus:
      case e_times:
      case e_divide:
      case e_power:
      case e_ipower: {
        if (f.stage == 0) {
          todo.push({t, 1});
          todo.push({t + t->u.right, 0});
          todo.push({t + t->i, 0});
          break;
        }
        const Result right = results.pop();
        const Result left = results.pop();
        if (left.occurrences == 0 && right.occurrences == 0) {
          const double v = RelationInfixBinary(t->t, left.value, right.value);
          SetTermReal(t, v);
          results.push({0, v});
        } else {
          if (left.occurrences == 0) SetTermReal(t + t->i, left.value);
          if (right.occurrences == 0) SetTermReal(t + t->u.right, right.value);
          results.push({left.occurrences > 0 && right.occurrences > 0 ? 2 : 1, 0.0});
        }
        break;
      }
      default:
        Tlm_Panic(
            2, "SearchEval_Branch",
            "error in SearchEval_Branch routine\nrelation term type not recognized\n");
    }
  }
  const Result r = results.pop();
  *value = r.value;
  return r.occurrences;
}

/* What one inversion step makes of one candidate. */
enum Outcome { kKeep, kDrop, kTwo, kFail };

/* The node's operand that holds the variable, with the value of the other
 * operand in *o and *on_right true when the variable is in the right
 * operand. */
RelationTermUnion *InvertOperandSplit(RelationTermUnion *node, double *o,
                                      bool *on_right) {
  *o = 0.0;
  *on_right = false;
  switch (node->t) {
    case e_uminus:
      return node + node->i;
    case e_func:
      return node + node->u.right;
    default: {
      RelationTermUnion *l = node + node->i;
      RelationTermUnion *r = node + node->u.right;
      if (IsConstantKind(r->t) || (r->t == e_var && r->i != g_roots.varnum)) {
        *o = RelationBranchEvaluator(r);
        return l;
      }
      *o = RelationBranchEvaluator(l);
      *on_right = true;
      return r;
    }
  }
}

/* Inverse of a binary operator or unary minus at y; o the other operand. */
Outcome InvertOperator(enum ExprKind k, bool on_right, double o, double y, double *v,
                       double *w) {
  safe_err_t status = safe_ok;
  switch (k) {
    case e_uminus:
      *v = -y;
      return kKeep;
    case e_plus:
      *v = y - o;
      return kKeep;
    case e_minus:
      *v = on_right ? o - y : y + o;
      return kKeep;
    case e_times:
      if (y == 0.0 && o == 0.0) return kFail;
      *v = y * safe_rec(o, &status);
      return status != safe_ok ? kDrop : kKeep;
    case e_divide:
      if (on_right) {
        if (y == 0.0 && o == 0.0) return kFail;
        *v = o * safe_rec(y, &status);
        return status != safe_ok || *v == 0.0 ? kDrop : kKeep;
      }
      *v = y * o;
      return o == 0.0 ? kDrop : kKeep;
    default: /* e_power, e_ipower */
      if (on_right) {
        if (o == 0.0 || o == 1.0) return kFail;
        *v = safe_ln_D0(y, &status) * safe_rec(safe_ln_D0(o, &status), &status);
        return status != safe_ok ? kDrop : kKeep;
      }
      if (o == 0.0) return kFail;
      switch (safe_int_parity(o)) {
        case 1:
          *v = y >= 0.0 ? safe_pow_D0(y, 1.0 / o, &status)
                        : -safe_pow_D0(-y, 1.0 / o, &status);
          break;
        case 0:
          *v = safe_pow_D0(y, 1.0 / o, &status);
          if (status == safe_ok) {
            *w = -*v;
            return kTwo;
          }
          break;
        default:
          *v = safe_pow_D0(y, 1.0 / o, &status);
          break;
      }
      return status != safe_ok ? kDrop : kKeep;
  }
}

/* Inverse of a built-in function at y. */
Outcome InvertFunction(const struct Func *func, double y, double *v, double *w) {
  safe_err_t status = safe_ok;
  auto guarded = [&](double value) {
    *v = value;
    return status != safe_ok ? kDrop : kKeep;
  };
  auto pair = [&](double value) {
    *v = value;
    *w = -value;
    return status != safe_ok ? kDrop : kTwo;
  };
  switch (FuncId(func)) {
    case F_LOG10:
      return guarded(safe_exp_D0(y * kLn10, &status));
    case F_LN:
      return guarded(safe_exp_D0(y, &status));
    case F_EXP:
      return guarded(safe_ln_D0(y, &status));
    case F_SIN:
    case F_COS:
      return y < -1.0 || y > 1.0 ? kDrop : kFail;
    case F_TAN:
      return kFail;
    case F_ARCSIN:
      if (y < -kHalfPi || y > kHalfPi) return kDrop;
      *v = std::sin(y);
      return kKeep;
    case F_ARCCOS:
      if (y < 0.0 || y > kPi) return kDrop;
      *v = std::cos(y);
      return kKeep;
    case F_ARCTAN:
      if (y <= -kHalfPi || y >= kHalfPi) return kDrop;
      return guarded(safe_tan_D0(y, &status));
    case F_SQR:
      if (y == 0.0) {
        *v = y;
        return kKeep;
      }
      return pair(safe_sqrt_D0(y, &status));
    case F_SQRT:
      if (y < 0.0) return kDrop;
      *v = y * y;
      return kKeep;
    case F_LNM:
      return guarded(safe_lnm_inv(y, &status));
    case F_SINH:
      *v = arcsinh(y);
      return kKeep;
    case F_ARCSINH:
      *v = std::sinh(y);
      return kKeep;
    case F_COSH:
      return pair(safe_arccosh_D0(y, &status));
    case F_ARCCOSH:
      if (y < 1.0) return kDrop;
      *v = std::cosh(y);
      return kKeep;
    case F_TANH:
      return guarded(safe_arctanh_D0(y, &status));
    case F_ARCTANH:
      if (y <= -1.0 || y >= 1.0) return kDrop;
      *v = std::tanh(y);
      return kKeep;
    case F_CBRT:
      return guarded(safe_cube(y, &status));
    case F_ABS:
      if (y == 0.0) {
        *v = y;
        return kKeep;
      }
      if (y < 0.0) return kDrop;
      *v = y;
      *w = -y;
      return kTwo;
    case F_HOLD:
      *v = y;
      return kKeep;
    default:
      Tlm_FPrintf(g_error_stream, "ERROR:  (dornexpr) invert_token\n");
      Tlm_FPrintf(g_error_stream, "        Unknown function %s.\n", FuncName(func));
      return kFail;
  }
}

/* One inversion step at *node over every candidate, last first; *node
 * moves to the operand holding the variable. 1 to go on, 0 when the
 * inversion fails. Each candidate's guarded math has a status of its own,
 * so that one failing candidate drops no other. */
int RelationInvertToken(RelationTermUnion **node, std::vector<double> &list) {
  RelationTermUnion *t = *node;
  if (IsConstantKind(t->t)) {
    Tlm_FPrintf(g_error_stream,
                "RelationInvertToken: unexpected constant on the path to the variable\n");
    return 0;
  }
  if (t->t < e_uminus || t->t > e_ipower) {
    Tlm_Panic(2, "RelationInvertToken", "Unknown term type in RelationInvertToken\n");
  }
  double o = 0.0;
  bool on_right = false;
  RelationTermUnion *next = InvertOperandSplit(t, &o, &on_right);
  for (size_t c = list.size(); c-- > 0;) {
    double v = 0.0;
    double w = 0.0;
    const Outcome out = t->t == e_func
                            ? InvertFunction(t->p.func, list[c], &v, &w)
                            : InvertOperator(t->t, on_right, o, list[c], &v, &w);
    switch (out) {
      case kFail:
        return 0;
      case kDrop:
        list.erase(list.begin() + static_cast<long>(c));
        break;
      case kKeep:
        list[c] = v;
        break;
      case kTwo:
        list[c] = v;
        AppendRoot(w);
        break;
    }
  }
  *node = next;
  return 1;
}

/* Inverts the side holding the variable down to it, starting from the
 * value of the other side. 1 with the candidates in the list, 0 when the
 * inversion fails. */
int RelationInvertDriver(std::vector<double> &list) {
  TokenShare &ts = g_roots.share.s.token;
  RelationTermUnion *lroot = Root(ts.lhs, ts.lhs_root);
  RelationTermUnion *rroot = Root(ts.rhs, ts.rhs_root);
  auto holds = [](const RelationTermUnion *t) {
    return t != nullptr && !IsConstantKind(t->t) &&
           !(t->t == e_var && t->i != g_roots.varnum);
  };
  RelationTermUnion *node = holds(lroot) ? lroot : rroot;
  RelationTermUnion *other = node == lroot ? rroot : lroot;
  list.clear();
  AppendRoot(other == nullptr ? 0.0 : RelationBranchEvaluator(other));
  while (node != nullptr) {
    if (node->t == e_var) return node->i == g_roots.varnum ? 1 : 0;
    if (!RelationInvertToken(&node, list) || list.empty()) return 0;
  }
  return 0;
}

/* Brent's search over the working copy in variable varnum, from the
 * current values of the other variables. On failure the variable gets its
 * value from before the search back. */
double RelationBracketSearch(struct Relation *rel, double *lower, double *upper,
                             double *nominal, double *tolerance, int varnum,
                             int *status) {
  (void)nominal;
  if (varnum == 0 && status == nullptr) return 0.0;
  const unsigned long count = RelationVarCount(rel);
  std::vector<double> x(count + 1, 0.0);  // x[k] for variable k
  for (unsigned long k = 1; k <= count; ++k) x[k] = RealAtomValue(RelationVar(rel, k));
  struct Instance *var = RelationVar(rel, static_cast<unsigned long>(varnum));
  const double before = x[static_cast<size_t>(varnum)];
  g_relation_current = rel;
  int mode = 0;
  int m = 0;
  int n = varnum;
  double f[1] = {0.0};
  const double root = zbrent(CalcResidGivenValue, lower, upper, &mode, &m, &n, x.data(),
                             nullptr, f, nullptr, tolerance, status);
  if (*status != 0) SetRealAtomValue(var, before, 0);
  return root;
}

void ReleaseRootFinder() {
  std::vector<double>().swap(g_roots.roots);
  std::vector<RelationTermUnion>().swap(g_roots.lhs);
  std::vector<RelationTermUnion>().swap(g_roots.rhs);
  g_roots.made = false;
  g_roots.rel = Relation{};
  g_roots.share = RelationShare{};
  g_roots.varnum = 0;
  g_roots.occurrences = 0;
}

/* Clears g_relation_current on every way out of RelationFindRoot. */
struct ClearCurrent {
  ~ClearCurrent() { g_relation_current = nullptr; }
};

}  // namespace

double zbrent(ZbrentFunc func, double *lower, double *upper, int *mode, int *m, int *n,
              double *x, double *u, double *f, double *g, double *tolerance,
              int *status) {
  auto value = [&](double at, double *out) {
    x[*n] = at;
    if (func(mode, m, n, x, u, f, g) != 0) return false;
    *out = f[*m];
    return true;
  };
  auto fail = [&]() {
    *status = -1;
    return kFailedRoot;
  };
  double a = *lower;
  double b = *upper;
  double c = *upper;
  double d = 0.0;
  double e = 0.0;
  double fa = 0.0;
  double fb = 0.0;
  if (!value(a, &fa) || !value(b, &fb)) return fail();
  if ((fa > 0.0 && fb > 0.0) || (fa < 0.0 && fb < 0.0)) {
    Tlm_FPrintf(stderr, "root must be bracketed in zbrent\n");
    return fail();
  }
  double fc = fb;
  for (int iter = 1; iter <= 100; ++iter) {
    if ((fb > 0.0 && fc > 0.0) || (fb < 0.0 && fc < 0.0)) {
      c = a;
      fc = fa;
      d = e = b - a;
    }
    if (std::fabs(fc) < std::fabs(fb)) {
      a = b;
      b = c;
      c = a;
      fa = fb;
      fb = fc;
      fc = fa;
    }
    const double tol1 = 2.0e-8 * std::fabs(b) + 0.5 * *tolerance;
    const double xm = 0.5 * (c - b);
    if (std::fabs(xm) <= tol1 || fb == 0.0) {
      x[*n] = b;
      *status = 0;
      return b;
    }
    if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
      const double s = fb / fa;
      double p;
      double q;
      if (a == c) {
        p = 2.0 * xm * s;
        q = 1.0 - s;
      } else {
        q = fa / fc;
        const double r = fb / fc;
        p = s * (2.0 * xm * q * (q - r) - (b - a) * (r - 1.0));
        q = (q - 1.0) * (r - 1.0) * (s - 1.0);
      }
      if (p > 0.0) q = -q;
      p = std::fabs(p);
      const double min1 = 3.0 * xm * q - std::fabs(tol1 * q);
      const double min2 = std::fabs(e * q);
      if (2.0 * p < (min1 < min2 ? min1 : min2)) {
        e = d;
        d = p / q;
      } else {
        d = xm;
        e = d;
      }
    } else {
      d = xm;
      e = d;
    }
    a = b;
    fa = fb;
    b += std::fabs(d) > tol1 ? d : (xm > 0.0 ? std::fabs(tol1) : -std::fabs(tol1));
    if (!value(b, &fb)) return fail();
  }
  Tlm_FPrintf(stderr, "Maximum number of iterations exceeded in zbrent\n");
  return fail();
}

int CalcResidGivenValue(int *mode, int *m, int *n, double *x, double *u, double *f,
                        double *g) {
  (void)mode;
  (void)u;
  (void)g;
  const struct Relation *rel = g_relation_current;
  if (rel == nullptr || *n < 1 || static_cast<unsigned long>(*n) > RelationVarCount(rel))
    return 1;
  struct Instance *var = RelationVar(rel, static_cast<unsigned long>(*n));
  if (var == nullptr) return 1;  // its atom was destroyed
  SetRealAtomValue(var, x[*n], 0);
  if (RelationRelop(rel) != e_equal) {
    Tlm_FPrintf(g_error_stream, "CalcResidGivenValue called with non-equality");
    return 1;
  }
  const RelationTermUnion *l = RelationLhsRoot(rel);
  const RelationTermUnion *r = RelationRhsRoot(rel);
  double res = l == nullptr ? 0.0 : RelationBranchEvaluator(l);
  if (r != nullptr) res -= RelationBranchEvaluator(r);
  f[*m] = res;
  return 0;
}

double *RelationFindRoot(struct Instance *relinst, double lower, double upper,
                         double nominal, double tol, int *varnum, int *able,
                         int *nsolns) {
  if (relinst == nullptr && varnum == nullptr && able == nullptr && nsolns == nullptr) {
    ReleaseRootFinder();
    return nullptr;
  }
  if (varnum == nullptr || able == nullptr || nsolns == nullptr) {
    Tlm_FPrintf(g_error_stream, "error in RelationFindRoot: NULL argument\n");
    return nullptr;
  }
  ClearCurrent clear;
  std::vector<double> &list = g_roots.roots;
  *able = 0;
  *nsolns = -1;
  g_relation_current = nullptr;
  g_roots.occurrences = 0;
  list.clear();
  AppendRoot(0.0);
  /* 2. the relation */
  int form = 0;
  struct Relation *src = relinst != nullptr && InstanceKindOf(relinst) == REL_INST
                             ? GetInstanceRelation(relinst, &form)
                             : nullptr;
  if (src == nullptr) {
    Tlm_FPrintf(g_error_stream, "error in RelationFindRoot: NULL relation\n");
    return nullptr;
  }
  if (form != e_token) {
    Tlm_FPrintf(g_error_stream, "error in RelationFindRoot: non-token relation\n");
    return nullptr;
  }
  /* 3. equalities only */
  if (RelationRelop(src) != e_equal) {
    Tlm_FPrintf(g_error_stream, "Inequality in RelationFindRoots. can't find roots.\n");
    return list.data();
  }
  /* 4. the working copy */
  struct Relation *rel = RelationTmpCopy(src);
  g_relation_current = rel;
  if (*varnum < 1 || static_cast<unsigned long>(*varnum) > RelationVarCount(rel)) {
    Tlm_FPrintf(g_error_stream, "error in FindRoot: var not found\n");
    return nullptr;
  }
  for (unsigned long k = 1; k <= RelationVarCount(rel); ++k) {
    if (RelationVar(rel, k) == nullptr) {
      Tlm_FPrintf(
          g_error_stream,
          "error in RelationFindRoot: variable %lu of the relation was destroyed\n", k);
      return nullptr;
    }
  }
  g_roots.varnum = *varnum;
  /* 5. variable-free subtrees and sides become constants */
  TokenShare &ts = g_roots.share.s.token;
  for (RelationTermUnion *root : {Root(ts.lhs, ts.lhs_root), Root(ts.rhs, ts.rhs_root)}) {
    double value = 0.0;
    if (root != nullptr && SearchEval_Branch(root, &value) == 0) SetTermReal(root, value);
  }
  /* 6. nothing to solve for */
  if (g_roots.occurrences == 0) return list.data();
  /* 7. one occurrence: invert */
  if (g_roots.occurrences == 1 && RelationInvertDriver(list)) {
    *nsolns = static_cast<int>(list.size());
    *able = 1;
    return list.data();
  }
  /* 8. the bracketing search */
  double nom = nominal;
  int status = 0;
  const double root =
      RelationBracketSearch(rel, &lower, &upper, &nom, &tol, *varnum, &status);
  list.clear();
  AppendRoot(root);
  if (status == 0) {
    *nsolns = 1;
    *able = 1;
  }
  return list.data();
}

void PrintRelationRoots(struct Instance *relinst) {
  if (relinst == nullptr || InstanceKindOf(relinst) != REL_INST) return;
  int form = 0;
  struct Relation *rel = GetInstanceRelation(relinst, &form);
  if (rel == nullptr || form != e_token) return;
  const int count = static_cast<int>(RelationVarCount(rel));
  for (int v = 1; v <= count; ++v) {
    Tlm_FPrintf(g_error_stream, "VAR NUMBER %d\n", v);
    int varnum = v;
    int able = 0;
    int nsolns = -1;
    const double *roots =
        RelationFindRoot(relinst, -100.0, 100.0, 1.0, 1.0e-7, &varnum, &able, &nsolns);
    for (int c = nsolns; roots != nullptr && c > 0; --c) {
      Tlm_FPrintf(g_error_stream, "SOLUTION = %g\n", roots[c - 1]);
    }
  }
}

void PrintTreeRelationRoots(struct Instance *root) {
  VisitInstanceTree(root, PrintRelationRoots, 0, 0);
  RelationFindRoot(nullptr, 0.0, 0.0, 0.0, 0.0, nullptr, nullptr, nullptr);
}
