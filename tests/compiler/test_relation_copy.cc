// Copies of relation records, pointer changes and destruction over real
// atoms and relation instances of the instance tree: shares and their
// counts, variable lists and back-references, renumbered terms, black-box
// call records of their own, NULL entries, and tree copies.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/extfunc_call.h"
#include "compiler/extfunc_registry.h"
#include "compiler/instance_copy.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_merge.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/relation_copy.h"
#include "compiler/relation_eval.h"
#include "tests/compiler/relation_fixture.h"
#include "tests/support/streams.h"

namespace {

using reltest::I;
using reltest::kPlus;
using reltest::kTimes;
using reltest::RelationTest;
using reltest::Side;
using reltest::V;

// Asks for room for one more than the vector holds, so an empty vector still requests a capacity
// of 1. Null entries are appended as they are. Unless the list is stored in a record, the caller
// destroys it.
gl_list_t List(const std::vector<Instance *> &insts) {
  gl_list_t l = gl_create(insts.size() + 1);
  for (Instance *i : insts) gl_append(l, i);
  return l;
}

// Returns the variable list in order, nulls included, so element k of the result is the variable
// numbered k + 1.
std::vector<Instance *> Vars(const Relation *rel) {
  std::vector<Instance *> out;
  for (unsigned long c = 1; c <= RelationVarCount(rel); ++c)
    out.push_back(RelationVar(rel, c));
  return out;
}

// The variable numbers of a side's e_var terms, in order.
std::vector<int> Numbers(const Relation *rel, int lhs) {
  std::vector<int> out;
  for (unsigned long c = 1; c <= RelationLength(rel, lhs); ++c) {
    const RelationTermUnion *t = RelationTerm(rel, c, lhs);
    // Constants and operators are skipped: x + y gives {1, 2}.
    if (TermKind(t) == e_var) out.push_back(static_cast<int>(TermVarNumber(t)));
  }
  return out;
}

// The residual is the left side minus the right. The evaluator must return 0, so this helper is
// not for relations with a missing variable; the test of a destroyed atom calls the evaluator
// directly.
double Residual(Instance *relinst) {
  double r = -1.0;
  EXPECT_EQ(RelationCalcResidualPostfix(relinst, &r), 0);
  return r;
}

// Adds black-box instances to the token relations of the base fixture. They are kept in boxes_ and
// destroyed here, ahead of the base fixture's own cleanup.
class RelationCopyTest : public RelationTest {
 protected:
  // A by-reference copy of src in a new relation instance over mapped.
  Instance *CopyByReference(Instance *src, const std::vector<Instance *> &mapped) {
    Instance *ri = RelInst();
    gl_list_t l = List(mapped);
    Attach(ri, CopyRelationByReference(src, ri, l));
    // The list only carries the mapping and can go at once, since the copy has a variable list of
    // its own.
    gl_destroy(l);
    return ri;
  }

  // A black-box relation instance: the inputs and the output are one inner
  // list each, the variables every distinct argument in order; node stamp
  // 4, argument indices 1 .. n.
  Instance *BlackBox(const std::vector<Instance *> &inputs, Instance *output,
                     const std::vector<Instance *> &vars) {
    // Builds the record by hand in place of the constructor, so count, argument indices, variable
    // list and back-references must be kept in agreement here. The registered function serves only
    // to fill the call record; these tests do not evaluate it.
    Instance *ri = CreateRelationInstance(rel_type_, e_blackbox);
    boxes_.push_back(ri);
    gl_list_t args = gl_create(inputs.size() + 2);
    for (Instance *in : inputs) gl_append(args, List({in}));
    gl_append(args, List({output}));
    Relation *rel = CreateRelationStructure(e_equal, 1);
    // The new relation is the first user of its share, and the count has to say so for the share
    // to be freed with it.
    rel->share->count = 1;
    rel->share->s.bbox.ext =
        CreateExtCall(LookupExtFunc("tlm_free_all_variables"), args, output, nullptr);
    ExtCallSetNodeStamp(rel->share->s.bbox.ext, 4);
    // One extra slot holds the 0 that ends the index array: two variables give {1, 2, 0}.
    int *idx = static_cast<int *>(malloc(sizeof(int) * (vars.size() + 1)));
    for (size_t k = 0; k < vars.size(); ++k) idx[k] = static_cast<int>(k + 1);
    idx[vars.size()] = 0;
    rel->share->s.bbox.args = idx;
    rel->vars = List(vars);
    // The atoms must list the relation as well, since destroying or merging them works through
    // that list. The variables have to be distinct here for each atom to list it once.
    for (Instance *v : vars) AddRelation(v, ri);
    SetInstanceRelation(ri, rel, e_blackbox);
    return ri;
  }
  // An instance of the black-box kind without a record, to be the target of a copy.
  Instance *NewBlackBoxInstance() {
    boxes_.push_back(CreateRelationInstance(rel_type_, e_blackbox));
    return boxes_.back();
  }
  void DestroyBox(Instance *ri) {
    // Taken off the list first, so that TearDown does not destroy the same instance again.
    std::erase(boxes_, ri);
    DestroyInstance(ri, nullptr);
  }

  void TearDown() override {
    for (Instance *b : boxes_) DestroyInstance(b, nullptr);
    boxes_.clear();
    RelationTest::TearDown();
  }

 private:
  std::vector<Instance *> boxes_;
};

TEST_F(RelationCopyTest, CopyByReferenceSharesTheTermsOverTheMappedVariables) {
  const std::vector<Instance *> xy = Atoms({1.0, 2.0});
  const std::vector<Instance *> uv = Atoms({10.0, 20.0});
  Instance *src = Relate(e_equal, {V(1), V(2), kPlus}, {I(0)}, xy);
  // The nominal belongs to the relation record rather than to the share, so copying has to carry
  // it over separately.
  Rel(src)->nominal = 7.0;
  Instance *copy = CopyByReference(src, uv);
  // Both records use one set of terms. Only the variable lists differ, which is why the same x + y
  // gives 1 + 2 = 3 in one and 10 + 20 = 30 in the other.
  EXPECT_EQ(Rel(copy)->share, Rel(src)->share);
  EXPECT_EQ(Rel(src)->share->count, 2);
  EXPECT_EQ(Vars(Rel(copy)), uv);
  EXPECT_EQ(Rel(copy)->nominal, 7.0);
  for (Instance *a : uv) {
    // A by-reference copy must enter itself in the list of each mapped variable.
    ASSERT_EQ(RelationsCount(a), 1u);
    EXPECT_EQ(RelationsForAtom(a, 1), copy);
  }
  EXPECT_EQ(Residual(src), 3.0);
  EXPECT_EQ(Residual(copy), 30.0);
  // the share outlives the first of its users and is freed with the last
  Destroy(src);
  EXPECT_EQ(Rel(copy)->share->count, 1);
  EXPECT_EQ(Residual(copy), 30.0);
}

TEST_F(RelationCopyTest, CopyToModifyHasAShareOfItsOwnWithoutCompiledCode) {
  const std::vector<Instance *> xy = Atoms({1.0, 2.0});
  Instance *src = Relate(e_equal, {V(1), V(2), kTimes}, {I(4)}, xy);
  // Marks the source as having compiled code. The copy must start with 0 instead, because its
  // terms may be changed and would no longer match that code.
  Rel(src)->share->s.token.btable = INT_MAX;
  Instance *ri = RelInst();
  gl_list_t l = List(xy);
  Relation *copy = CopyRelationToModify(src, ri, l);
  gl_destroy(l);
  ASSERT_NE(copy, nullptr);
  Attach(ri, copy);
  EXPECT_NE(copy->share, Rel(src)->share);
  EXPECT_EQ(copy->share->count, 1);
  EXPECT_EQ(copy->share->s.token.btable, 0);
  // The term array is duplicated too; with a shared array, a change to the copy would alter the
  // source.
  EXPECT_NE(copy->share->s.token.lhs, Rel(src)->share->s.token.lhs);
  EXPECT_EQ(Numbers(copy, 1), (std::vector<int>{1, 2}));
  // x * y - 4 = 1 * 2 - 4 = -2.
  EXPECT_EQ(Residual(ri), -2.0);
  // The copy is over the same variables, so x now lists both the source and the copy.
  EXPECT_EQ(RelationsCount(xy[0]), 2u);
  // The made-up number is taken back before the fixture destroys the relation.
  Rel(src)->share->s.token.btable = 0;
}

// Merging two variables of x + y = 0 (old into new), with a by-reference
// copy of the relation over u and v.
TEST_F(RelationCopyTest, MergingTwoVariablesLeavesOneEntryAndRenumbersTheTerms) {
  // Runs the merge in both directions, since the surviving entry may stand before or after the one
  // that goes.
  const struct {
    int old_var, new_var;  // 0: x, 1: y
  } cases[] = {{1, 0}, {0, 1}};
  for (const auto &c : cases) {
    const std::vector<Instance *> xy = Atoms({2.0, 5.0});
    const std::vector<Instance *> uv = Atoms({1.0, 3.0});
    Instance *r = Relate(e_equal, {V(1), V(2), kPlus}, {I(0)}, xy);
    // This second user of the terms is what makes the merge separate the two: renumbering the
    // shared terms in place would turn u + v into u + u.
    Instance *copy = CopyByReference(r, uv);
    Instance *old_atom = xy[static_cast<size_t>(c.old_var)];
    Instance *new_atom = xy[static_cast<size_t>(c.new_var)];
    // Changes the relation's record only. The atoms' own lists are left to the caller, hence the
    // RemoveRelation that follows.
    ChangeRelationPointers(r, old_atom, new_atom);
    RemoveRelation(old_atom, r);  // the merge hands the atom's list over
    EXPECT_EQ(Vars(Rel(r)), std::vector<Instance *>{new_atom});
    // With one variable left, both terms refer to number 1, while the copy keeps {1, 2} in a share
    // now its own.
    EXPECT_EQ(Numbers(Rel(r), 1), (std::vector<int>{1, 1}));
    EXPECT_NE(Rel(r)->share, Rel(copy)->share);
    EXPECT_EQ(Rel(r)->share->count, 1);
    EXPECT_EQ(Rel(copy)->share->count, 1);
    EXPECT_EQ(Vars(Rel(copy)), uv);
    EXPECT_EQ(Numbers(Rel(copy), 1), (std::vector<int>{1, 2}));
    // The survivor is added to itself: 2 + 2 = 4 when x is kept, 5 + 5 = 10 when y is kept.
    EXPECT_EQ(Residual(r), 2 * (c.new_var == 0 ? 2.0 : 5.0));
    EXPECT_EQ(Residual(copy), 4.0);
  }
}

// ARE_THE_SAME of the two variables of x + y = 0: the relation record
// follows the merge and holds the survivor once.
TEST_F(RelationCopyTest, AMergeOfItsTwoVariablesLeavesTheSurvivorInTheRecord) {
  const std::vector<Instance *> xy = Atoms({2.0, 2.0});
  Instance *r = Relate(e_equal, {V(1), V(2), kPlus}, {I(0)}, xy);
  Instance *kept = MergeInstances(xy[0], xy[1]);
  // Either atom may be the survivor, so the checks below are written in terms of kept.
  ASSERT_TRUE(kept == xy[0] || kept == xy[1]);
  // The fixture is told of the atom that did not survive, so that it does not go on treating it as
  // one of its own.
  ForgetAtom(kept == xy[0] ? xy[1] : xy[0]);
  EXPECT_EQ(Vars(Rel(r)), std::vector<Instance *>{kept});
  EXPECT_EQ(Numbers(Rel(r), 1), (std::vector<int>{1, 1}));
  // Both atoms listed r before the merge; the survivor must not end up listing it twice.
  ASSERT_EQ(RelationsCount(kept), 1u);
  EXPECT_EQ(RelationsForAtom(kept, 1), r);
  EXPECT_EQ(Residual(r), 4.0);
}

TEST_F(RelationCopyTest, MergingInAnUnsharedRelationRenumbersInPlace) {
  const std::vector<Instance *> v = Atoms({1.0, 2.0, 3.0});
  // x*z + y = z: merging z into x leaves x, y; numbers above 3 none
  Instance *r = Relate(e_equal, {V(1), V(3), kTimes, V(2), kPlus}, {V(3)}, v);
  // Remembered in order to show that with a single user the terms are renumbered in the same
  // share, without a copy.
  RelationShare *share = Rel(r)->share;
  share->s.token.btable = 5;  // as if compiled: names no loaded library
  share->s.token.bindex = 3;
  // z (3) becomes x (1) while y keeps number 2, so the left side {1, 3, 2} turns into {1, 1, 2}
  // and the right side {3} into {1}.
  ChangeRelationPointers(r, v[2], v[0]);
  EXPECT_EQ(share->s.token.btable, 0);  // the compiled code is forgotten
  EXPECT_EQ(share->s.token.bindex, 0);
  RemoveRelation(v[2], r);
  EXPECT_EQ(Rel(r)->share, share);
  EXPECT_EQ(Vars(Rel(r)), (std::vector<Instance *>{v[0], v[1]}));
  EXPECT_EQ(Numbers(Rel(r), 1), (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(Numbers(Rel(r), 0), (std::vector<int>{1}));
  // merging x into y: y stands first; y's later number goes
  ChangeRelationPointers(r, v[0], v[1]);
  RemoveRelation(v[0], r);
  // y takes over x's first place and its own second place is removed, so each 2 in the terms
  // becomes 1.
  EXPECT_EQ(Vars(Rel(r)), std::vector<Instance *>{v[1]});
  EXPECT_EQ(Numbers(Rel(r), 1), (std::vector<int>{1, 1, 1}));
}

TEST_F(RelationCopyTest, ReplacingAVariable) {
  const std::vector<Instance *> v = Atoms({1.0, 2.0, 3.0});
  Instance *r = Relate(e_equal, {V(1), V(2), kPlus}, {I(0)}, {v[0], v[1]});
  // by one the relation does not mention: numbers kept
  std::string msgs =
      tlm_test::CaptureMessages([&] { ChangeRelationPointers(r, v[1], v[2]); });
  RemoveRelation(v[1], r);
  // v[2] did not list r before, so it has to be added. In the merges above the surviving variable
  // already listed it.
  AddRelation(v[2], r);
  EXPECT_EQ(msgs, "");
  EXPECT_EQ(Vars(Rel(r)), (std::vector<Instance *>{v[0], v[2]}));
  EXPECT_EQ(Numbers(Rel(r), 1), (std::vector<int>{1, 2}));
  // The second variable is now the atom with value 3, so the residual is 1 + 3 = 4.
  EXPECT_EQ(Residual(r), 4.0);
  // a variable the relation does not mention: two warning lines
  msgs = tlm_test::CaptureMessages([&] { ChangeRelationPointers(r, v[1], v[0]); });
  EXPECT_EQ(msgs,
            "Warning ModifyTokenRelationPointers arg not found.\n"
            "This shouldn't effect your usage at all.\n");
  // After the warning the variable list is as it was.
  EXPECT_EQ(Vars(Rel(r)), (std::vector<Instance *>{v[0], v[2]}));
  // the same instance: nothing
  ChangeRelationPointers(r, v[0], v[0]);
  EXPECT_EQ(Vars(Rel(r)), (std::vector<Instance *>{v[0], v[2]}));
}

TEST_F(RelationCopyTest, DestroyingAnAtomLeavesANullEntryAndTheRelationSurvives) {
  const std::vector<Instance *> x = Atoms({1.0});
  // Made outside Atoms because the test destroys it itself.
  Instance *gone = CreateRealInstance(var_type_);
  Instance *r = Relate(e_equal, {V(1), V(2), kPlus}, {I(0)}, {gone, x[0]});
  DestroyInstance(gone, nullptr);
  // The null keeps place 1. Closing the gap would make x[0] variable 1, while the terms still call
  // it number 2.
  EXPECT_EQ(Vars(Rel(r)), (std::vector<Instance *>{nullptr, x[0]}));
  double res = 0.0;
  EXPECT_EQ(RelationCalcResidualPostfix(r, &res), 1);  // a variable is missing
  EXPECT_EQ(RelationsCount(x[0]), 1u);
}

TEST_F(RelationCopyTest, CopiesOfARelationWithANullEntryKeepItNull) {
  const std::vector<Instance *> v = Atoms({1.0, 2.0});
  Instance *gone = CreateRealInstance(var_type_);
  Instance *r = Relate(e_equal, {V(1), V(2), kPlus}, {I(0)}, {gone, v[0]});
  DestroyInstance(gone, nullptr);
  // by reference, over a mapped list with the NULL in place
  Instance *byref = CopyByReference(r, {nullptr, v[1]});
  // A null in the source stays at the same position in the copy, so the numbers in the shared
  // terms still fit.
  EXPECT_EQ(Vars(Rel(byref)), (std::vector<Instance *>{nullptr, v[1]}));
  // to modify
  Instance *mod = RelInst();
  gl_list_t l = List({nullptr, v[1]});
  Attach(mod, CopyRelationToModify(r, mod, l));
  gl_destroy(l);
  EXPECT_EQ(Vars(Rel(mod)), (std::vector<Instance *>{nullptr, v[1]}));
  // anonymous: the temporary number of each variable picks its copy
  SetTmpNum(v[0], 1);
  Instance *anon = RelInst();
  gl_list_t copies = List({v[1]});
  Attach(anon, CopyAnonRelationByReference(r, anon, copies));
  gl_destroy(copies);
  SetTmpNum(v[0], 0);
  EXPECT_EQ(Vars(Rel(anon)), (std::vector<Instance *>{nullptr, v[1]}));
  EXPECT_EQ(Rel(anon)->share, Rel(r)->share);
  // The source, byref and anon use this share; mod has one of its own.
  EXPECT_EQ(Rel(r)->share->count, 3);
  // v[1] is listed by all three copies: byref, mod and anon.
  EXPECT_EQ(RelationsCount(v[1]), 3u);
}

TEST_F(RelationCopyTest, ABlackBoxCopiedByReferenceHasItsOwnCallRecord) {
  const std::vector<Instance *> ab = Atoms({1.0, 2.0});
  const std::vector<Instance *> cd = Atoms({3.0, 4.0});
  Instance *src = BlackBox({ab[0]}, ab[1], ab);
  Instance *copy = NewBlackBoxInstance();
  gl_list_t l = List(cd);
  Relation *rel = CopyRelationByReference(src, copy, l);
  gl_destroy(l);
  SetInstanceRelation(copy, rel, e_blackbox);
  const Relation *s = Rel(src);
  // Unlike a token relation, a black box cannot share everything with its copy, because the call
  // record names the actual argument instances.
  ASSERT_NE(rel->share, s->share);
  EXPECT_EQ(rel->share->count, 1);
  EXPECT_EQ(s->share->count, 1);
  ExtCall *call = rel->share->s.bbox.ext;
  ASSERT_NE(call, s->share->s.bbox.ext);
  EXPECT_EQ(ExtCallExtFunc(call), ExtCallExtFunc(s->share->s.bbox.ext));
  EXPECT_EQ(ExtCallNodeStamp(call), 4);
  // The subject is the output variable, and must be the mapped one: d in place of b.
  EXPECT_EQ(ExtCallSubject(call), cd[1]);
  EXPECT_EQ(GetSubjectInstance(ExtCallArgs(call), 1), cd[0]);
  EXPECT_EQ(GetSubjectInstance(ExtCallArgs(call), 2), cd[1]);
  // The index array is duplicated as well, with the same numbers and the closing 0.
  ASSERT_NE(rel->share->s.bbox.args, s->share->s.bbox.args);
  EXPECT_EQ(rel->share->s.bbox.args[0], 1);
  EXPECT_EQ(rel->share->s.bbox.args[1], 2);
  EXPECT_EQ(rel->share->s.bbox.args[2], 0);
  // a pointer change in the copy leaves the source alone
  const std::vector<Instance *> e = Atoms({5.0});
  // The change must reach the argument list of the call record as well as the variable list; both
  // are checked below.
  ChangeRelationPointers(copy, cd[0], e[0]);
  RemoveRelation(cd[0], copy);
  AddRelation(e[0], copy);
  EXPECT_EQ(GetSubjectInstance(ExtCallArgs(call), 1), e[0]);
  EXPECT_EQ(GetSubjectInstance(ExtCallArgs(s->share->s.bbox.ext), 1), ab[0]);
  EXPECT_EQ(Vars(rel), (std::vector<Instance *>{e[0], cd[1]}));
  // destroying the source leaves the copy's arguments listing the copy
  DestroyBox(src);
  // Destroying src removes it from its own variables only.
  EXPECT_EQ(RelationsCount(ab[0]), 0u);
  EXPECT_EQ(RelationsCount(e[0]), 1u);
  EXPECT_EQ(RelationsCount(cd[1]), 1u);
}

TEST_F(RelationCopyTest, ABlackBoxWhoseOutputIsAnInputIsDestroyedCleanly) {
  const std::vector<Instance *> a = Atoms({1.0});
  // The one atom is in both the input and the output list but stands once in the variables, so it
  // lists the box once, and destruction has to cope with meeting it twice among the arguments.
  Instance *box = BlackBox({a[0]}, a[0], a);
  EXPECT_EQ(RelationsCount(a[0]), 1u);
  DestroyBox(box);
  EXPECT_EQ(RelationsCount(a[0]), 0u);
}

TEST_F(RelationCopyTest, CopyToModifyRefusesABlackBox) {
  const std::vector<Instance *> ab = Atoms({1.0, 2.0});
  Instance *src = BlackBox({ab[0]}, ab[1], ab);
  // Still without a record after the refused copy, which makes it the source for the null cases at
  // the end.
  Instance *ri = NewBlackBoxInstance();
  gl_list_t l = List(ab);
  Relation *copy = nullptr;
  const std::string msgs =
      tlm_test::CaptureMessages([&] { copy = CopyRelationToModify(src, ri, l); });
  gl_destroy(l);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(msgs, "Blackbox relation copying not yet supported\n");
  // The refusal must not have entered the new instance in the variables' lists; only src is there.
  EXPECT_EQ(RelationsCount(ab[0]), 1u);
  // a relation instance without a record copies to nothing
  EXPECT_EQ(CopyRelationByReference(ri, ri, nullptr), nullptr);
  EXPECT_EQ(CopyRelationToModify(ri, ri, nullptr), nullptr);
}

TEST_F(RelationCopyTest, CopyShareAndSides) {
  const std::vector<Instance *> x = Atoms({1.0});
  Instance *r = Relate(e_maximize, {V(1), I(2), kTimes}, {}, x);
  // No relation uses this copy, so the test owns it and frees its parts by hand at the end.
  RelationShare *copy = CopyRelationShare(Rel(r)->share, e_token);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->relop, e_maximize);
  EXPECT_EQ(copy->count, 1);
  EXPECT_EQ(copy->s.token.lhs_len, 3);
  // The root is the last of the three postfix terms, at index 2 counted from 0.
  EXPECT_EQ(copy->s.token.lhs_root, 2);
  EXPECT_EQ(copy->s.token.rhs, nullptr);
  EXPECT_EQ(copy->s.token.rhs_len, 0);
  EXPECT_EQ(copy->s.token.lhs[2].t, e_times);
  // The term array goes first, since its address is held in the share.
  free(copy->s.token.lhs);
  free(copy);
  const std::string msgs = tlm_test::CaptureMessages(
      [&] { EXPECT_EQ(CopyRelationShare(Rel(r)->share, e_glassbox), nullptr); });
  // For other kinds the function prints a message and returns null instead of copying part of a
  // share.
  EXPECT_EQ(msgs, "CopyRelationShare not implemented except for token relations\n");
  // A null side or a length of 0 both give null, as the empty right side of the objective above
  // shows.
  EXPECT_EQ(CopyTokenRelation(nullptr, 3), nullptr);
  EXPECT_EQ(CopyTokenRelation(Rel(r)->share->s.token.lhs, 0), nullptr);
}

TEST_F(RelationCopyTest, ATreeCopyPointsItsRelationsAtTheVariableCopies) {
  Instance *m = Three({1.0, 2.0, 3.0});
  // r1 is x + y = 0 and r2 is y = z, so y is in two relations. r3 is left without a record, to
  // show that the tree copy leaves it empty.
  Give(Part(m, "r1"), e_equal, {V(1), V(2), kPlus}, {I(0)}, {Part(m, "x"), Part(m, "y")});
  Give(Part(m, "r2"), e_equal, {V(1)}, {V(2)}, {Part(m, "y"), Part(m, "z")});
  Instance *m2 = CopyInstance(m);
  ASSERT_NE(m2, nullptr);
  SetValue(Part(m2, "x"), 10.0);
  SetValue(Part(m2, "y"), 20.0);
  Relation *r1 = Rel(Part(m2, "r1"));
  ASSERT_NE(r1, nullptr);
  // The copied tree uses the terms of the original; only the variable list is new and points into
  // the copy.
  EXPECT_EQ(r1->share, Rel(Part(m, "r1"))->share);
  EXPECT_EQ(r1->share->count, 2);
  EXPECT_EQ(Vars(r1), (std::vector<Instance *>{Part(m2, "x"), Part(m2, "y")}));
  EXPECT_EQ(Vars(Rel(Part(m2, "r2"))),
            (std::vector<Instance *>{Part(m2, "y"), Part(m2, "z")}));
  EXPECT_EQ(Rel(Part(m2, "r3")), nullptr);
  EXPECT_EQ(RelationsCount(Part(m2, "x")), 1u);
  EXPECT_EQ(RelationsForAtom(Part(m2, "x"), 1), Part(m2, "r1"));
  // The copy of y lists the two copied relations, and the original y still lists only its own two.
  EXPECT_EQ(RelationsCount(Part(m2, "y")), 2u);
  EXPECT_EQ(RelationsCount(Part(m, "y")), 2u);
  // 10 + 20 = 30 in the copy, while the original still gives 1 + 2 = 3 although the terms are
  // shared.
  EXPECT_EQ(Residual(Part(m2, "r1")), 30.0);
  EXPECT_EQ(Residual(Part(m, "r1")), 3.0);
  DestroyInstance(m2, nullptr);
  // Destroying the copied tree gives up its use of the share, but the terms stay for the original.
  EXPECT_EQ(Rel(Part(m, "r1"))->share->count, 1);
  EXPECT_EQ(Residual(Part(m, "r1")), 3.0);
}

TEST_F(RelationCopyTest, AGlassBoxCopiedToModifyAndItsPointerChanges) {
  const std::vector<Instance *> v = Atoms({1.0, 2.0, 3.0});
  Instance *gsrc = CreateRelationInstance(rel_type_, e_glassbox);
  Relation *rel = CreateRelationStructure(e_equal, 1);
  rel->share->count = 1;
  rel->share->s.gbox.efunc = LookupExtFunc("tlm_free_all_variables");
  // Two argument indices and the closing 0; nargs counts only the two arguments.
  int *idx = static_cast<int *>(malloc(sizeof(int) * 3));
  idx[0] = 1;
  idx[1] = 2;
  idx[2] = 0;
  rel->share->s.gbox.args = idx;
  rel->share->s.gbox.nargs = 2;
  rel->share->s.gbox.index = 1;
  rel->vars = List({v[0], v[1]});
  AddRelation(v[0], gsrc);
  AddRelation(v[1], gsrc);
  SetInstanceRelation(gsrc, rel, e_glassbox);
  // a copy to modify: a share of its own over the mapped variables
  Instance *gcopy = CreateRelationInstance(rel_type_, e_glassbox);
  // Maps v[0] to v[1] and v[1] to v[2], so v[1] is in both relations, at different positions.
  gl_list_t l = List({v[1], v[2]});
  Relation *copy = CopyRelationToModify(gsrc, gcopy, l);
  gl_destroy(l);
  ASSERT_NE(copy, nullptr);
  SetInstanceRelation(gcopy, copy, e_glassbox);
  EXPECT_NE(copy->share, rel->share);
  EXPECT_EQ(copy->share->count, 1);
  EXPECT_EQ(copy->share->s.gbox.efunc, rel->share->s.gbox.efunc);
  EXPECT_EQ(copy->share->s.gbox.index, 1);
  EXPECT_EQ(copy->share->s.gbox.nargs, 2);
  // The index array must be a separate one, so that each share can be freed without touching the
  // other.
  ASSERT_NE(copy->share->s.gbox.args, idx);
  EXPECT_EQ(copy->share->s.gbox.args[1], 2);
  EXPECT_EQ(Vars(copy), (std::vector<Instance *>{v[1], v[2]}));
  // replacing by a variable already there: it stands twice
  std::string msgs =
      tlm_test::CaptureMessages([&] { ChangeRelationPointers(gcopy, v[2], v[1]); });
  RemoveRelation(v[2], gcopy);
  EXPECT_EQ(msgs, "Incidence for relation is inaccurate\n");
  // A token relation would drop the second entry and renumber its terms. Here the list keeps its
  // length, so argument indices 1 and 2 remain valid and both lead to v[1].
  EXPECT_EQ(Vars(copy), (std::vector<Instance *>{v[1], v[1]}));
  // v[2] has just been replaced and is no longer in the relation, so this change finds nothing to
  // do and only warns.
  msgs = tlm_test::CaptureMessages([&] { ChangeRelationPointers(gcopy, v[2], v[0]); });
  EXPECT_EQ(msgs,
            "Warning ModifiyRelationPointers not found.\n"
            "This shouldn't effect your usage at all.\n");
  DestroyInstance(gcopy, nullptr);
  DestroyInstance(gsrc, nullptr);
  // The count must come to 0 for v[1] too, although it stood twice in the copy's variable list.
  for (Instance *a : v) EXPECT_EQ(RelationsCount(a), 0u);
}

}  // namespace
