/* Readers and setters of relations, stack depth, nominal estimate, the
 * collection of unique token relations and the relation work buffer. */
#include "compiler/relation_query.h"

#include <cassert>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "compiler/dimen.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/instance_visit.h"
#include "compiler/relation_eval.h"
#include "compiler/relation_stack.h"
#include "compiler/safe.h"
#include "utilities/print.h"

/* Process-wide state of the relation code: the relation the infix
 * evaluator reads, and the work buffer with its capacity in bytes. */
const struct Relation *g_relation_current = nullptr;
namespace {
// One buffer serves every caller of RelationWorkBuffer, so two users cannot hold separate contents
// at the same time. The capacity is 0 whenever the pointer is null.
void *g_work_buffer = nullptr;
long g_work_capacity = 0;
}  // namespace

enum ExprKind RelationRelop(const struct Relation *rel) {
  return static_cast<enum ExprKind>(rel->share->relop);
}

// A nonzero lhs selects the left side. A side without a term array counts as length 0, whatever
// its stored length, so loops bounded by this result never touch the null pointer RelationTermAt
// gives for it. The form is not checked here; the relation must be a token one.
unsigned long RelationLength(const struct Relation *rel, int lhs) {
  const struct TokenShare &t = rel->share->s.token;
  if (lhs) return t.lhs == nullptr ? 0 : static_cast<unsigned long>(t.lhs_len);
  return t.rhs == nullptr ? 0 : static_cast<unsigned long>(t.rhs_len);
}

// Takes a position counted from 0, while RelationTerm counts from 1: the first term is position 0
// here and 1 there. Neither checks pos against the length, so the caller must stay within
// RelationLength.
const struct RelationTermUnion *RelationTermAt(const struct Relation *rel,
                                               unsigned long pos, int lhs) {
  const struct TokenShare &t = rel->share->s.token;
  const struct RelationTermUnion *side = lhs ? t.lhs : t.rhs;
  return side == nullptr ? nullptr : side + pos;
}

const struct RelationTermUnion *RelationTerm(const struct Relation *rel,
                                             unsigned long pos, int lhs) {
  const struct TokenShare &t = rel->share->s.token;
  const struct RelationTermUnion *side = lhs ? t.lhs : t.rhs;
  // Position 0 would wrap in the unsigned subtraction, so pos must be at least 1.
  return side == nullptr ? nullptr : side + (pos - 1);
}

// The root is stored as an index into the term array, and a negative index means the side has no
// operand tree. Callers must be ready for null in that case as well as for a missing array.
const struct RelationTermUnion *RelationLhsRoot(const struct Relation *rel) {
  const struct TokenShare &t = rel->share->s.token;
  return t.lhs == nullptr || t.lhs_root < 0 ? nullptr : t.lhs + t.lhs_root;
}

const struct RelationTermUnion *RelationRhsRoot(const struct Relation *rel) {
  const struct TokenShare &t = rel->share->s.token;
  return t.rhs == nullptr || t.rhs_root < 0 ? nullptr : t.rhs + t.rhs_root;
}

double TermReal(const struct RelationTermUnion *term) {
  // An e_zero term is recognised by its kind alone, so its value field is not read.
  return term->t == e_zero ? 0.0 : term->u.value;
}

// The term holds a variable number, not an instance; the number is looked up in the variable list
// of rel, so term must belong to that same relation. A null entry in the list yields NaN, which
// then carries through arithmetic instead of passing for a real value.
double TermVarValue(const struct Relation *rel, const struct RelationTermUnion *term) {
  struct Instance *var = RelationVar(rel, static_cast<unsigned long>(term->i));
  return var == nullptr ? NAN : RealAtomValue(var);
}

const struct Dimensions *TermDimensions(const struct RelationTermUnion *term) {
  switch (term->t) {
    case e_real:
      return term->p.dims;
    case e_int:
      return Dimensionless();
    case e_zero:
      // A literal zero fits any dimension, whereas an integer is strictly dimensionless. Variables
      // and operators carry no dimensions of their own here and give null.
      return WildDimension();
    default:
      return nullptr;
  }
}

// The operand count matches the stack effect used in CalcDepth: a term with n operands changes the
// depth by 1 - n, so leaves add one, unary terms leave it alone and binary ones remove one. A new
// term kind has to be added in both places.
int ArgsForRealToken(enum ExprKind kind) {
  switch (kind) {
    case e_zero:
    case e_real:
    case e_int:
    case e_var:
      return 0;
    case e_uminus:
    case e_func:
      return 1;
    case e_plus:
    case e_minus:
    case e_times:
    case e_divide:
    case e_power:
    case e_ipower:
      return 2;
    default:
      Tlm_FPrintf(g_error_stream, "ArgsForRealToken: Unknown relation term type.\n");
      return 0;
  }
}

struct ExtCall *RelationBlackBoxCall(const struct Relation *rel) {
  return rel->share->s.bbox.ext;
}
int *RelationBlackBoxArgList(const struct Relation *rel) {
  return rel->share->s.bbox.args;
}
struct ExtFunc *RelationGlassBoxFunc(const struct Relation *rel) {
  return rel->share->s.gbox.efunc;
}
int *RelationGlassBoxArgList(const struct Relation *rel) {
  return rel->share->s.gbox.args;
}
int RelationGlassBoxIndex(const struct Relation *rel) { return rel->share->s.gbox.index; }

gl_list_t RelationVarList(const struct Relation *rel) { return rel->vars; }
unsigned long RelationVarCount(const struct Relation *rel) {
  return gl_length(rel->vars);
}
struct Instance *RelationVar(const struct Relation *rel, unsigned long i) {
  return static_cast<struct Instance *>(gl_fetch(rel->vars, i));
}

int RelationVarValues(gl_list_t vars, double *values) {
  // Reduces the result to a flag: 0 stays 0 and anything else becomes 1.
  return RealAtomListValues(vars, values) == 0 ? 0 : 1;
}

const struct Dimensions *RelationDim(const struct Relation *rel) { return rel->dims; }
int SetRelationDim(struct Relation *rel, const struct Dimensions *dims) {
  if (rel == nullptr) return 1;
  rel->dims = dims;
  return 0;
}
double RelationResidual(const struct Relation *rel) { return rel->residual; }
void SetRelationResidual(struct Relation *rel, double value) { rel->residual = value; }
double RelationMultiplier(const struct Relation *rel) { return rel->multiplier; }
void SetRelationMultiplier(struct Relation *rel, double value) {
  rel->multiplier = value;
}
double RelationNominal(const struct Relation *rel) { return rel->nominal; }
void SetRelationNominal(struct Relation *rel, double value) {
  // Only the magnitude is kept, so -5 is stored as 5, and a rejected value leaves the previous
  // nominal in place.
  const double a = std::fabs(value);
  if (a > 0.0) rel->nominal = a; /* false for 0 and for NaN */
}
int RelationIsCond(const struct Relation *rel) {
  return rel == nullptr ? 0 : rel->iscond;
}
void SetRelationIsCond(struct Relation *rel) {
  if (rel == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR: SetRelationIsCond called with NULL relation\n");
    return;
  }
  rel->iscond = 1;
}

// Grows on demand and never shrinks except by a size of 0 or less, which frees it. After a request
// for 100 bytes, one for 50 returns the same block; one for 200 replaces it, which makes the
// earlier pointer invalid and loses the contents. Null is returned when the allocation fails.
void *RelationWorkBuffer(long size) {
  if (size <= 0) {
    free(g_work_buffer);
    g_work_buffer = nullptr;
    g_work_capacity = 0;
    return nullptr;
  }
  if (size > g_work_capacity) {
    // Freeing first is enough because old contents are not carried over; on failure the capacity
    // drops to 0, so the next request tries again.
    free(g_work_buffer);
    g_work_buffer = malloc(static_cast<size_t>(size));
    g_work_capacity = g_work_buffer == nullptr ? 0 : size;
  }
  return g_work_buffer;
}

// Runs over the postfix terms of one side, counting operands on the stack. depth and maxdepth are
// updated in place and not reset, so the caller sets their start values and can chain both sides.
// For x y * z + the depth goes 1, 2, 1, 2, 1 and the maximum is 2.
void CalcDepth(const struct Relation *rel, int lhs, long *depth, long *maxdepth) {
  const unsigned long len = RelationLength(rel, lhs);
  const struct RelationTermUnion *side = RelationTermAt(rel, 0, lhs);
  for (unsigned long c = 0; c < len; ++c) {
    switch (side[c].t) {
      case e_zero:
      case e_real:
      case e_int:
      case e_var:
        if (++*depth > *maxdepth) *maxdepth = *depth;
        break;
      case e_uminus:
      case e_func:
        break;
      case e_plus:
      case e_minus:
      case e_times:
      case e_divide:
      case e_power:
      case e_ipower:
        --*depth;
        break;
      default:
        Tlm_Panic(2, nullptr,
                  "Don't know this type of relation type.\nin function CalcDepth\n");
    }
  }
}

long RelationDepth(const struct Relation *rel) {
  const enum ExprKind relop = RelationRelop(rel);
  // The range test relies on the relational operators and the two objectives being contiguous in
  // the enum, from e_notequal to e_minimize.
  if (relop < e_notequal || relop > e_minimize) {
    Tlm_Panic(2, nullptr, "Unknown relation type.\n");
  }
  long depth = 0;
  long maxdepth = 0;
  CalcDepth(rel, 1, &depth, &maxdepth);
  // The left side's result is still on the stack while the right side runs, so depth carries over:
  // with x on the left and y z + on the right the maximum is 3, not 2. Objectives have no right
  // side to count.
  if (relop != e_maximize && relop != e_minimize) CalcDepth(rel, 0, &depth, &maxdepth);
  return maxdepth;
}

namespace {

/* Magnitude estimate of the operand tree under root: sums and differences
 * take their larger operand, products multiply, a quotient multiplies by
 * the guarded reciprocal of its divisor's value, and any other subtree
 * counts with its value. Walked with an explicit stack. */
double CalcNominalBranch(const struct RelationTermUnion *root) {
  struct Frame {
    const struct RelationTermUnion *term;
    int state; /* operands already evaluated */
  };
  tlm_relation::WalkStack<Frame> frames;
  tlm_relation::WalkStack<double> values;
  enum safe_err_t status = safe_ok; /* ignored */
  frames.push({root, 0});
  while (!frames.empty()) {
    // f refers to an entry inside the stack, so its state is updated before the push or pop and f
    // is not used afterwards.
    Frame &f = frames.top();
    const struct RelationTermUnion *t = f.term;
    switch (t->t) {
      case e_uminus:
        if (f.state == 0) {
          f.state = 1;
          frames.push({TermUniOperand(t), 0});
        } else {
          // The operand's estimate simply stays on the value stack; the sign is dropped because
          // only magnitude matters in the end.
          frames.pop();
        }
        break;
      case e_plus:
      case e_minus:
      case e_times:
        if (f.state == 0) {
          f.state = 1;
          frames.push({TermBinLeft(t), 0});
        } else if (f.state == 1) {
          f.state = 2;
          frames.push({TermBinRight(t), 0});
        } else {
          // The right operand was evaluated last and so comes off first. With x = 2 and y = -3,
          // x*y + 4 gives -6 for the product and then the larger of 6 and 4, which is 6.
          const double r = values.pop();
          const double l = values.pop();
          if (t->t == e_times) {
            values.push(l * r);
          } else {
            values.push(std::fabs(l) > std::fabs(r) ? std::fabs(l) : std::fabs(r));
          }
          frames.pop();
        }
        break;
      case e_divide:
        if (f.state == 0) {
          f.state = 1;
          frames.push({TermBinLeft(t), 0});
        } else {
          const double l = values.pop();
          // The divisor contributes its actual value, not an estimate: 6/(5 - 3) gives 6 * 0.5 =
          // 3, where an estimate of the divisor would have been 5.
          values.push(l * safe_rec(RelationBranchEvaluator(TermBinRight(t)), &status));
          frames.pop();
        }
        break;
      default:
        values.push(RelationBranchEvaluator(t));
        frames.pop();
        break;
    }
  }
  return values.pop();
}

}  // namespace

// Estimates the size of a relation as the larger magnitude of its two sides, without storing it in
// the relation. An instance without a relation gives 0.0 after a message, while forms other than
// token give a neutral 1.0.
double CalcRelationNominal(struct Instance *relinst) {
  g_relation_current = nullptr;
  struct Relation *rel = nullptr;
  int form = e_nop;
  if (relinst != nullptr && InstanceKindOf(relinst) == REL_INST) {
    rel = GetInstanceRelation(relinst, &form);
  }
  if (rel == nullptr) {
    Tlm_FPrintf(g_error_stream, "error in CalcRelationNominal routine\n");
    return 0.0;
  }
  if (form != e_token) return 1.0;
  // Must be set before the branches are walked, since the infix evaluator called there reads its
  // relation from this global; it is cleared again once both sides are done.
  g_relation_current = rel;
  const struct RelationTermUnion *lroot = RelationLhsRoot(rel);
  const struct RelationTermUnion *rroot = RelationRhsRoot(rel);
  const double l = lroot == nullptr ? 0.0 : CalcNominalBranch(lroot);
  const double r = rroot == nullptr ? 0.0 : CalcNominalBranch(rroot);
  g_relation_current = nullptr;
  const double v = std::fabs(r) < std::fabs(l) ? std::fabs(l) : std::fabs(r);
  // A zero, infinite or NaN estimate is useless as a scale, so it is replaced by 1.0.
  if (!std::isfinite(v) || !(v > 0.0)) return 1.0;
  return v;
}

namespace {

struct Collection {
  gl_list_t list;      /* relations taken so far */
  unsigned long limit; /* most relations wanted */
  int overflow;        /* more than limit were found */
};

void CollectOne(struct Instance *i, void *data) {
  auto *c = static_cast<Collection *>(data);
  if (gl_length(c->list) > c->limit) {
    c->overflow = 1;
    return;
  }
  if (InstanceKindOf(i) != REL_INST) return;
  int form = e_nop;
  struct Relation *rel = GetInstanceRelation(i, &form);
  if (rel == nullptr || form != e_token) return;
  // The mark sits in the shared part, so several instances using one share yield a single entry:
  // the first one visited.
  if (rel->share->s.token.btable != 0) return;
  gl_append(c->list, i);
  // Any nonzero value marks the share as taken.
  rel->share->s.token.btable = INT_MAX;
}

}  // namespace

// On success the list holds instances, and their shares stay marked, so a second call skips them
// until btable is set back to 0. The caller owns the list.
gl_list_t CollectUniqueTokenRelations(struct Instance *root, unsigned long limit) {
  Collection c{gl_create(limit), limit, 0};
  if (c.list == nullptr) return nullptr;
  VisitInstanceTreeWithData(root, CollectOne, 1, 0, &c);
  if (!c.overflow) return c.list;
  // Giving up undoes the marks first, so a later call can find these relations again. Entries are
  // numbered from 1, and stopping at 1 keeps the unsigned counter from wrapping.
  for (unsigned long n = gl_length(c.list); n >= 1; --n) {
    auto *i = static_cast<struct Instance *>(gl_fetch(c.list, n));
    int form = e_nop;
    GetInstanceRelation(i, &form)->share->s.token.btable = 0;
  }
  gl_destroy(c.list);
  return nullptr;
}

void PrintScaleConstant(struct Instance *i) {
  // Other kinds are filtered out here because CalcRelationNominal would print an error for them,
  // and the visitor passes in instances of various kinds.
  if (InstanceKindOf(i) != REL_INST) return;
  Tlm_Printf(" scale constant = %g\n", CalcRelationNominal(i));
}

void PrintScaleConstants(struct Instance *root) {
  VisitInstanceTree(root, PrintScaleConstant, 0, 0);
}
