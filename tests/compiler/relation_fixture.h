// Shared by the relation tests: a fixture that makes real atoms and relation
// instances, attaches hand-built token relations and destroys everything
// at the end of each test.
#ifndef TLM_TESTS_COMPILER_RELATION_FIXTURE_H
#define TLM_TESTS_COMPILER_RELATION_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "compiler/relation_data.h"
#include "compiler/relation_query.h"
#include "compiler/relation_tree_stub.h"
#include "tests/compiler/relation_helpers.h"
#include "tests/support/start_up.h"
#include "utilities/list.h"

namespace reltest {

class RelationTest : public ::testing::Test {
 public:
  // The relation record of a relation instance.
  static Relation *Rel(Instance *relinst) {
    ExprKind form;
    return GetInstanceRelation(relinst, &form);
  }

 protected:
  static void SetUpTestSuite() { tlm_test::StartSyntax(); }

  void TearDown() override {
    for (Instance *r : rels_) DestroyRelInst(r);
    for (Instance *a : atoms_) DestroyAtom(a);
    rels_.clear();
    atoms_.clear();
  }

  // A new real atom holding v.
  Instance *Atom(double v) {
    auto *a = static_cast<RealAtomInstance *>(calloc(1, sizeof(RealAtomInstance)));
    a->t = REAL_ATOM_INST;
    a->value = v;
    atoms_.push_back(reinterpret_cast<Instance *>(a));
    return atoms_.back();
  }
  std::vector<Instance *> Atoms(const std::vector<double> &values) {
    std::vector<Instance *> out;
    for (double v : values) out.push_back(Atom(v));
    return out;
  }
  static void SetValue(Instance *atom, double v) {
    reinterpret_cast<RealAtomInstance *>(atom)->value = v;
  }
  static double Value(Instance *atom) { return RealAtomValue(atom); }

  // A new relation instance without a relation record.
  Instance *RelInst() {
    auto *r = static_cast<RelationInstance *>(calloc(1, sizeof(RelationInstance)));
    r->t = REL_INST;
    r->form = e_token;
    rels_.push_back(reinterpret_cast<Instance *>(r));
    return rels_.back();
  }
  static void Attach(Instance *relinst, Relation *rel) {
    reinterpret_cast<RelationInstance *>(relinst)->ptr = rel;
  }

  // A relation instance holding the token relation lhs relop rhs over vars
  // (variable number k is vars[k-1]); each variable lists the relation.
  Instance *Relate(ExprKind relop, const Side &lhs, const Side &rhs,
                   const std::vector<Instance *> &vars) {
    Relation *rel = CreateRelationStructure(relop, 1);
    FillTokenShare(rel, lhs, rhs);
    rel->vars = gl_create(vars.size() + 1);
    Instance *ri = RelInst();
    for (Instance *v : vars) {
      gl_append(rel->vars, v);
      if (v != nullptr) AddRelation(v, ri);
    }
    Attach(ri, rel);
    return ri;
  }

  // Destroys one relation instance now (it is not destroyed again).
  void Destroy(Instance *relinst) {
    for (auto it = rels_.begin(); it != rels_.end(); ++it) {
      if (*it == relinst) {
        rels_.erase(it);
        break;
      }
    }
    DestroyRelInst(relinst);
  }

 private:
  static void DestroyRelInst(Instance *r) {
    auto *ri = reinterpret_cast<RelationInstance *>(r);
    DestroyRelation(ri->ptr, r);
    free(ri);
  }
  static void DestroyAtom(Instance *a) {
    auto *ai = reinterpret_cast<RealAtomInstance *>(a);
    EXPECT_EQ(gl_length(ai->relations), 0u) << "a relation still lists the atom";
    if (ai->relations) gl_destroy(ai->relations);
    free(ai);
  }
  std::vector<Instance *> rels_;
  std::vector<Instance *> atoms_;
};

}  // namespace reltest

#endif
