// The relations of the relation benchmarks: the shapes process models have
// (a balance, an energy product, an equilibrium with exp, a power, a
// quotient with sqrt), picked in turn over a few distinct variables drawn
// deterministically from a pool of atoms.
#ifndef TLM_BENCHMARKS_RELATION_SHAPES_H
#define TLM_BENCHMARKS_RELATION_SHAPES_H

#include <cstdint>
#include <vector>

#include "tests/support/relation_terms.h"

namespace bench_shapes {

using reltest::F;
using reltest::I;
using reltest::kDivide;
using reltest::kIpower;
using reltest::kMinus;
using reltest::kPlus;
using reltest::kTimes;
using reltest::R;
using reltest::Side;
using reltest::V;

// Deterministic variable picks.
inline uint32_t Next(uint32_t *state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

// Relation c of the benchmark: its two sides and its variables, drawn from
// atoms with the generator state seed.
inline void Shape(int c, const std::vector<Instance *> &atoms, uint32_t *seed,
                  std::vector<Instance *> *vars, Side *lhs, Side *rhs) {
  vars->clear();
  while (vars->size() < 4) {
    Instance *a = atoms[Next(seed) % atoms.size()];
    bool seen = false;
    for (Instance *v : *vars) seen = seen || v == a;
    if (!seen) vars->push_back(a);
  }
  switch (c % 5) {
    case 0:  // balance: x1 + x2 - x3 = 0
      *lhs = {V(1), V(2), kPlus, V(3), kMinus};
      *rhs = {R(0.0)};
      vars->resize(3);
      break;
    case 1:  // energy: x1 * x2 = x3 * x4
      *lhs = {V(1), V(2), kTimes};
      *rhs = {V(3), V(4), kTimes};
      break;
    case 2:  // equilibrium: x1 = x2 * exp(16.5 - 3800 / (x3 + 230))
      *lhs = {V(1)};
      *rhs = {V(2),  R(16.5), R(3800.0), V(3),     R(230.0),
              kPlus, kDivide, kMinus,    F(F_EXP), kTimes};
      break;
    case 3:  // 0.3 x1^2 + x2 = x3
      *lhs = {R(0.3), V(1), I(2), kIpower, kTimes, V(2), kPlus};
      *rhs = {V(3)};
      vars->resize(3);
      break;
    default:  // sqrt(x1) * x2 / x3 = 1.5
      *lhs = {V(1), F(F_SQRT), V(2), kTimes, V(3), kDivide};
      *rhs = {R(1.5)};
      vars->resize(3);
      break;
  }
}

}  // namespace bench_shapes

#endif
