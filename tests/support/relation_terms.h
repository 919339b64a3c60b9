// Test and benchmark support: token relation sides written as postfix lists
// of small term descriptions, turned into the term arrays of a share with
// their operand links. Needs no test framework.
#ifndef TLM_TESTS_SUPPORT_RELATION_TERMS_H
#define TLM_TESTS_SUPPORT_RELATION_TERMS_H

#include <cassert>
#include <cstdint>
#include <vector>

#include "compiler/dimen.h"
#include "compiler/func.h"
#include "compiler/instance_relation.h"
#include "compiler/relation_data.h"
#include "compiler/relation_types.h"

namespace reltest {

// One term of a side as a test writes it.
struct Tm {
  ExprKind kind;
  double value = 0.0;                 // e_real
  int32_t number = 0;                 // e_var, e_int
  const struct Func *func = nullptr;  // e_func
};
using Side = std::vector<Tm>;

inline Tm V(int n) { return {e_var, 0.0, n, nullptr}; }
inline Tm R(double v) { return {e_real, v, 0, nullptr}; }
inline Tm I(int n) { return {e_int, 0.0, n, nullptr}; }
inline Tm Z() { return {e_zero, 0.0, 0, nullptr}; }
inline Tm Op(ExprKind k) { return {k, 0.0, 0, nullptr}; }
inline Tm F(enum FuncId id) { return {e_func, 0.0, 0, LookupFuncById(id)}; }
inline const Tm kPlus = Op(e_plus);
inline const Tm kMinus = Op(e_minus);
inline const Tm kTimes = Op(e_times);
inline const Tm kDivide = Op(e_divide);
inline const Tm kPower = Op(e_power);
inline const Tm kIpower = Op(e_ipower);
inline const Tm kUminus = Op(e_uminus);

// Appends terms to a side, for building long postfix lists.
inline void Append(Side *side, const Side &more) {
  side->insert(side->end(), more.begin(), more.end());
}

// A term array for the side (NULL for an empty one), links computed from
// the postfix order; *len gets its length and *root the root's position.
inline RelationTermUnion *BuildSide(const Side &side, int32_t *len, int32_t *root) {
  *len = static_cast<int32_t>(side.size());
  *root = side.empty() ? 0 : *len - 1;
  if (side.empty()) return nullptr;
  RelationTermUnion *a = CreateRelationTerms(static_cast<long>(side.size()));
  std::vector<int32_t> roots;  // positions of the operands waiting
  for (int32_t c = 0; c < *len; ++c) {
    const Tm &d = side[static_cast<size_t>(c)];
    RelationTermUnion &t = a[c];
    t.t = d.kind;
    t.i = 0;
    t.u.value = 0.0;
    t.p.dims = nullptr;
    switch (d.kind) {
      case e_zero:
        t.p.dims = WildDimension();
        break;
      case e_real:
        t.u.value = d.value;
        t.p.dims = Dimensionless();
        break;
      case e_int:
      case e_var:
        t.i = d.number;
        break;
      case e_uminus:
        t.i = roots.back() - c;
        roots.pop_back();
        break;
      case e_func:
        t.u.right = roots.back() - c;
        t.p.func = d.func;
        roots.pop_back();
        break;
      default: {
        const int32_t r = roots.back();
        roots.pop_back();
        const int32_t l = roots.back();
        roots.pop_back();
        t.i = l - c;
        t.u.right = r - c;
        break;
      }
    }
    roots.push_back(c);
  }
  assert(roots.size() == 1 && "a side must leave one value");
  return a;
}

// Fills the token share of rel (made with a share) with the two sides and
// count 1.
inline void FillTokenShare(struct Relation *rel, const Side &lhs, const Side &rhs) {
  TokenShare &t = rel->share->s.token;
  t.lhs = BuildSide(lhs, &t.lhs_len, &t.lhs_root);
  t.rhs = BuildSide(rhs, &t.rhs_len, &t.rhs_root);
  rel->share->count = 1;
}

// Gives relinst (a token relation instance without a record) the relation
// lhs relop rhs over vars (variable number k is vars[k-1], which may be
// NULL); each variable lists the relation. The record is the instance's.
inline struct Relation *GiveTokenRelation(struct Instance *relinst, ExprKind relop,
                                          const Side &lhs, const Side &rhs,
                                          const std::vector<struct Instance *> &vars) {
  struct Relation *rel = CreateRelationStructure(relop, 1);
  FillTokenShare(rel, lhs, rhs);
  rel->vars = gl_create(vars.size() + 1);
  for (struct Instance *v : vars) {
    gl_append(rel->vars, v);
    if (v != nullptr) AddRelation(v, relinst);
  }
  SetInstanceRelation(relinst, rel, e_token);
  return rel;
}

}  // namespace reltest

#endif
