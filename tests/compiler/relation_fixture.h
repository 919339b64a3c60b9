// Shared by the relation tests: a fixture that loads a few types from model
// text, makes real atoms and relation instances through the instance tree,
// attaches hand-built token relations and destroys everything through
// DestroyInstance at the end of each test.
#ifndef TLM_TESTS_COMPILER_RELATION_FIXTURE_H
#define TLM_TESTS_COMPILER_RELATION_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/library.h"
#include "compiler/relation_data.h"
#include "compiler/relation_query.h"
#include "compiler/symtab.h"
#include "tests/compiler/parser_helpers.h"
#include "tests/support/relation_terms.h"
#include "tests/support/start_up.h"
#include "utilities/list.h"

namespace reltest {

// The types of the relation tests: the relation definition, a real atom
// type, and a model with three variables and three relations (the
// relations sort before the variables, so a model destroys them first).
inline const char *const kRelationModels = R"(
DEFINITION relation
    included IS_A boolean;
    nominal IS_A real;
    included := TRUE;
    nominal := 1.0;
END relation;

ATOM solver_var REFINES real;
    fixed IS_A boolean;
    fixed := FALSE;
END solver_var;

MODEL three;
    x, y, z IS_A solver_var;
    r1: x = y;
    r2: y = z;
    r3: z = x;
END three;
)";

class RelationTest : public ::testing::Test {
 public:
  // The relation record of a relation instance.
  static Relation *Rel(Instance *relinst) {
    int form;
    return GetInstanceRelation(relinst, &form);
  }

 protected:
  void SetUp() override {
    const parser_test::Parsed p = parser_test::ParseString(kRelationModels);
    ASSERT_EQ(p.result, 0) << p.messages;
    var_type_ = FindType(AddSymbol("solver_var"));
    rel_type_ = FindType(AddSymbol("relation"));
    ASSERT_NE(var_type_, nullptr);
    ASSERT_NE(rel_type_, nullptr);
  }

  void TearDown() override {
    // relations first: an atom that goes first would leave them a NULL
    // entry to redirect
    for (Instance *r : rels_) DestroyInstance(r, nullptr);
    for (Instance *m : models_) DestroyInstance(m, nullptr);
    for (Instance *a : atoms_) {
      EXPECT_EQ(RelationsCount(a), 0u) << "a relation still lists the atom";
      DestroyInstance(a, nullptr);
    }
    rels_.clear();
    models_.clear();
    atoms_.clear();
    ResetTypeLibrary();
  }

  // A new real atom holding v.
  Instance *Atom(double v) {
    Instance *a = CreateRealInstance(var_type_);
    SetRealAtomValue(a, v, 0);
    atoms_.push_back(a);
    return a;
  }
  std::vector<Instance *> Atoms(const std::vector<double> &values) {
    std::vector<Instance *> out;
    for (double v : values) out.push_back(Atom(v));
    return out;
  }
  static void SetValue(Instance *atom, double v) { SetRealAtomValue(atom, v, 0); }
  static double Value(Instance *atom) { return RealAtomValue(atom); }

  // A new token relation instance without a relation record.
  Instance *RelInst() {
    rels_.push_back(CreateRelationInstance(rel_type_, e_token));
    return rels_.back();
  }
  static void Attach(Instance *relinst, Relation *rel) {
    SetInstanceRelation(relinst, rel, e_token);
  }

  // GiveTokenRelation, as a fixture member.
  static Relation *Give(Instance *relinst, ExprKind relop, const Side &lhs,
                        const Side &rhs, const std::vector<Instance *> &vars) {
    return GiveTokenRelation(relinst, relop, lhs, rhs, vars);
  }
  // A new relation instance holding that relation.
  Instance *Relate(ExprKind relop, const Side &lhs, const Side &rhs,
                   const std::vector<Instance *> &vars) {
    Instance *ri = RelInst();
    Give(ri, relop, lhs, rhs, vars);
    return ri;
  }
  // Gives relinst a relation of its own that shares the share of other,
  // over the same variables.
  static void ShareWith(Instance *relinst, Instance *other) {
    Relation *copy = CreateRelationStructure(e_equal, 0);
    copy->share = Rel(other)->share;
    copy->share->count++;
    copy->vars = gl_create(RelationVarCount(Rel(other)) + 1);
    for (unsigned long c = 1; c <= RelationVarCount(Rel(other)); ++c) {
      Instance *v = RelationVar(Rel(other), c);
      gl_append(copy->vars, v);
      AddRelation(v, relinst);
    }
    Attach(relinst, copy);
  }

  // A new model of type three with its parts made (no relation records);
  // destroyed at the end of the test.
  Instance *Three(const std::vector<double> &xyz) {
    Instance *m = CreateModelInstance(FindType(AddSymbol("three")));
    const char *vars[] = {"x", "y", "z"};
    for (int k = 0; k < 3; ++k) {
      Instance *a = CreateRealInstance(var_type_);
      SetRealAtomValue(a, xyz[static_cast<size_t>(k)], 0);
      LinkToParentByPos(m, a, Slot(m, vars[k]));
    }
    for (const char *r : {"r1", "r2", "r3"}) {
      LinkToParentByPos(m, CreateRelationInstance(rel_type_, e_token), Slot(m, r));
    }
    models_.push_back(m);
    return m;
  }
  static unsigned long Slot(Instance *m, const char *name) {
    InstanceNamePart np;
    np.t = StrName;
    np.u.name = AddSymbol(name);
    const unsigned long pos = ChildSearch(m, &np);
    EXPECT_NE(pos, 0u) << name;
    return pos;
  }
  static Instance *Part(Instance *m, const char *name) {
    return InstanceChild(m, Slot(m, name));
  }

  // Destroys one relation instance now (it is not destroyed again).
  // An atom that a merge has destroyed is no longer the fixture's.
  void ForgetAtom(Instance *atom) { std::erase(atoms_, atom); }

  void Destroy(Instance *relinst) {
    rels_.erase(std::find(rels_.begin(), rels_.end(), relinst));
    DestroyInstance(relinst, nullptr);
  }

  TypeDescription *var_type_ = nullptr;
  TypeDescription *rel_type_ = nullptr;

 private:
  std::vector<Instance *> rels_;
  std::vector<Instance *> models_;
  std::vector<Instance *> atoms_;
};

}  // namespace reltest

#endif
