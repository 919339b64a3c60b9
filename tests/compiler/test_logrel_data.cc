// Logical relations built from parsed statements over trees made through
// the instance API: terms and operand lists, the refusals, copies,
// re-pointing and destruction.
#include <gtest/gtest.h>

#include "compiler/evalstate.h"
#include "compiler/fortable.h"
#include "compiler/logrel_eval.h"
#include "tests/compiler/logrel_fixture.h"

namespace {

using instance_test::Sym;
using logrel_test::LogRelTest;

// The suite builds named children of a small model tree into logical relations and reads the
// records back. Make serves where success is expected and Build where the error code and messages
// matter; both work from the parsed statement of the child's name. Terms then gives one side as
// postfix text, side 1 for the left and 0 for the right, with numbers that index the record's own
// lists from 1. Because atoms and named relations hold back-references to the relation, tests
// check those counts along with the record, after refusals, copies, pointer changes and
// destruction alike.
class LogRelBuild : public LogRelTest {};

// Variables are numbered in order of first use over both sides. For l_ab that gives v1 and v2; for
// l_aa the second mention finds the existing entry, so both sides read v1 and the list has one
// entry.
TEST_F(LogRelBuild, TwoAtomsGiveTwoVariablesAndOneVariableTwice) {
  Instance *m = MakeLogic();
  LogRelation *ab = Make(m, "l_ab");
  ASSERT_NE(ab, nullptr);
  EXPECT_EQ(LogRelRelop(ab), e_boolean_eq);
  ASSERT_EQ(LogRelBoolVarCount(ab), 2u);
  EXPECT_EQ(LogRelBoolVar(ab, 1), Child(m, "a"));
  EXPECT_EQ(LogRelBoolVar(ab, 2), Child(m, "b"));
  EXPECT_EQ(Terms(ab, 1), "v1");
  EXPECT_EQ(Terms(ab, 0), "v2");
  // A side of one term has that term as its root.
  EXPECT_EQ(LogRelLeftRoot(ab), LogRelTerm(ab, 1, 1));
  EXPECT_EQ(LogRelationsCount(Child(m, "a")), 1u);
  // The back-reference is to the instance that carries the record, not to the record itself.
  EXPECT_EQ(LogRelationsForInstance(Child(m, "b"), 1), Child(m, "l_ab"));
  EXPECT_EQ(LogRelNominal(ab), 1);
  EXPECT_EQ(LogRelResidual(ab), 0);
  EXPECT_EQ(LogRelIsCond(ab), 0);

  LogRelation *aa = Make(m, "l_aa");
  ASSERT_EQ(LogRelBoolVarCount(aa), 1u);
  EXPECT_EQ(Terms(aa, 1), "v1");
  EXPECT_EQ(Terms(aa, 0), "v1");
  EXPECT_EQ(LogRelRelop(Make(m, "l_neq")), e_boolean_neq);
}

TEST_F(LogRelBuild, OperatorsLinkIntoInfixTrees) {
  Instance *m = MakeLogic();
  LogRelation *lr = Make(m, "l_nest");
  ASSERT_NE(lr, nullptr);
  // Terms are stored in postfix order, so an operator stands after its operands. Here term 4 is
  // the OR over terms 2 and 3, and term 5 is the AND over terms 1 and 4, which makes it the root.
  EXPECT_EQ(Terms(lr, 1), "v1 v2 v3 OR AND");
  EXPECT_EQ(Terms(lr, 0), "v2 NOT v3 OR v1 AND");
  const LogRelTermUnion *root = LogRelLeftRoot(lr);
  EXPECT_EQ(LogTermKind(root), e_and);
  EXPECT_EQ(LogTermBinLeft(root), LogRelTerm(lr, 1, 1));
  EXPECT_EQ(LogTermBinRight(root), LogRelTerm(lr, 4, 1));
  const LogRelTermUnion *rroot = LogRelRightRoot(lr);
  // On the right, NOT is term 2 over term 1, OR is term 4 over terms 2 and 3, and AND is term 6
  // with that OR as its left branch. A unary operator has its operand just before it.
  EXPECT_EQ(LogTermKind(rroot), e_and);
  EXPECT_EQ(LogTermKind(LogTermBinLeft(rroot)), e_or);
  EXPECT_EQ(LogTermUniOperand(LogRelTerm(lr, 2, 0)), LogRelTerm(lr, 1, 0));
}

TEST_F(LogRelBuild, BooleanConstantsNeedTheirValue) {
  Instance *m = MakeLogic();
  Built unset = Build(m, "l_u");
  EXPECT_EQ(unset.lr, nullptr);
  EXPECT_EQ(unset.err, LogRelErrorCode::boolean_value_undefined);
  // The left side names a, so the refusal on the right must also leave a without a link to l_u.
  EXPECT_EQ(LogRelationsCount(Child(m, "a")), 0u) << "a back-reference is left";

  // Once u has a value, its truth is written into the term as b0. It takes no place in the
  // variable list, which holds a alone.
  SetBooleanAtomValue(Child(m, "u"), 0, 0);
  LogRelation *lr = Make(m, "l_u");
  ASSERT_NE(lr, nullptr);
  EXPECT_EQ(Terms(lr, 0), "b0");
  EXPECT_EQ(LogRelBoolVarCount(lr), 1u);
  EXPECT_EQ(Terms(Make(m, "l_t"), 0), "b1");
}

TEST_F(LogRelBuild, RefusalsLeaveNoBackReference) {
  struct Case {
    const char *name;
    LogRelErrorCode err;
    const char *message;
  };
  const Case cases[] = {
      {"l_x", LogRelErrorCode::incorrect_real_inst_type, ""},
      {"l_n", LogRelErrorCode::incorrect_integer_inst_type, ""},
      {"l_fb", LogRelErrorCode::incorrect_boolean_inst_type, ""},
      {"l_satr", LogRelErrorCode::incorrect_inst_type, ""},
      {"l_missing", LogRelErrorCode::find_error, ""},
      {"l_st", LogRelErrorCode::incorrect_structure,
       "Such that expressions are not allowed.\n"},
      {"l_in", LogRelErrorCode::incorrect_structure, "Unknown expression node type.\n"},
  };
  // One tree serves all cases, so a back-reference left by an early refusal would also fail the
  // checks of the later ones.
  Instance *m = MakeLogic();
  for (const Case &c : cases) {
    Built b = Build(m, c.name);
    EXPECT_EQ(b.lr, nullptr) << c.name;
    EXPECT_EQ(b.err, c.err) << c.name;
    // The messages are compared whole, so a case with an empty text must be refused without
    // printing.
    EXPECT_EQ(b.messages, c.message) << c.name;
    EXPECT_EQ(LogRelationsCount(Child(m, "a")), 0u) << c.name;
    EXPECT_EQ(LogRelationsCount(Child(m, "r1")), 0u) << c.name;
  }
  // The find error tells why the name was not resolved, which the general find_error code does
  // not.
  EXPECT_EQ(Build(m, "l_missing").ferr, FIND_NOT_YET_MADE);
}

TEST_F(LogRelBuild, SatisfiedNamesConditionalRelations) {
  Instance *m = MakeLogic();
  LogRelation *lr = Make(m, "l_satc");
  ASSERT_NE(lr, nullptr);
  // SATISFIED terms are numbered in a list of their own, so s1 and v1 can stand in the same
  // relation.
  EXPECT_EQ(Terms(lr, 1), "s1");
  ASSERT_EQ(LogRelSatRelCount(lr), 1u);
  EXPECT_EQ(LogRelSatRel(lr, 1), Child(m, "cr"));
  // A term written without a tolerance keeps a marker value, which lets evaluation tell it from
  // one with an explicit tolerance.
  EXPECT_EQ(LogTermSatTolerance(LogRelTerm(lr, 1, 1)), SATISFIED_NO_TOLERANCE);
  EXPECT_EQ(LogRelationsForInstance(Child(m, "cr"), 1), Child(m, "l_satc"));
  LogRelation *tol = Make(m, "l_satt");
  EXPECT_EQ(LogTermSatTolerance(LogRelTerm(tol, 1, 1)), 1e-10);

  // a logical relation is named only once it is conditional
  LogRelation *cl = Make(m, "cl");
  Built before = Build(m, "l_satl");
  EXPECT_EQ(before.err, LogRelErrorCode::incorrect_inst_type);
  // The flag on the record of cl is the only thing that changes between the refused build and the
  // accepted one.
  SetLogRelIsCond(cl);
  LogRelation *satl = Make(m, "l_satl");
  ASSERT_NE(satl, nullptr);
  EXPECT_EQ(LogRelSatRel(satl, 1), Child(m, "cl"));
  EXPECT_EQ(LogRelBoolVar(satl, 1), Child(m, "a"));
  // Operands come as boolean variables first and SATISFIED relations after them, whatever their
  // order in the statement. The list belongs to the caller, who destroys it, but the instances in
  // it do not.
  gl_list_t ops = InstanceOperands(Child(m, "l_satl"));
  ASSERT_EQ(gl_length(ops), 2u);
  EXPECT_EQ(gl_fetch(ops, 1), Child(m, "a"));
  EXPECT_EQ(gl_fetch(ops, 2), Child(m, "cl"));
  gl_destroy(ops);
}

TEST_F(LogRelBuild, ANameOfSeveralRelationsIsRefused) {
  Instance *m = MakeLogic();
  Instance *ra =
      Link(m, "ra", CreateArrayInstance(ArrayType(FindRelationType(), {1}, 1), 1));
  using reltest::V;
  // Both elements get a full relation and the conditional flag, so the refusal comes from the
  // number of matches and not from the kind of relation found.
  for (long k : {1L, 2L}) {
    Instance *r = CreateRelationInstance(FindRelationType(), e_token);
    ForOrAddIntChild(ra, k, r, nullptr);
    Relation *rel = reltest::GiveTokenRelation(r, e_equal, {V(1)}, {V(2)},
                                               {Child(m, "x"), Child(m, "y")});
    SetRelationIsCond(rel);
  }
  ASSERT_EQ(NumberChildren(ra), 2u);
  Built b = Build(m, "l_many");  // the pool is checked empty by Build
  EXPECT_EQ(b.lr, nullptr);
  EXPECT_EQ(b.err, LogRelErrorCode::incorrect_structure);
  EXPECT_EQ(LogRelationsCount(InstanceChild(ra, 1)), 0u);
  // After the refusal another statement of the same tree still builds, and the term pool is empty
  // again once its terms have gone into the record.
  EXPECT_NE(Make(m, "l_satc"), nullptr);
  EXPECT_EQ(TermsInPool(), 0);
}

TEST_F(LogRelBuild, ForIndexIsAnIntegerTerm) {
  Instance *m = MakeLogic();
  // l_missing names "nothing": a FOR index of that name stands in for it
  ForTable *table = CreateForTable();
  ForVar *fv = CreateForVar(Sym("nothing"));
  SetForVarKind(fv, FOR_INTEGER);
  SetForVarIntValue(fv, 7);
  AddForVar(table, fv);
  // The table is reached through a global, so the old value is put back right after the build,
  // before the table is destroyed.
  ForTable *saved = g_eval_for_table;
  g_eval_for_table = table;
  LogRelation *lr = Make(m, "l_missing");
  g_eval_for_table = saved;
  DestroyForTable(table);
  ASSERT_NE(lr, nullptr);
  // The term holds the number 7 itself and not a link to the index, so it can be read after the
  // table is gone.
  EXPECT_EQ(Terms(lr, 0), "i7");
  // A nonzero integer counts as true, so 7 gives 1.
  EXPECT_EQ(LogTermIntegerTruth(LogRelTerm(lr, 1, 0)), 1);
  EXPECT_EQ(LogRelRightRoot(lr), LogRelTerm(lr, 1, 0));
  // it copies like any other term
  Instance *dest = Keep(CreateLogRelInstance(FindLogRelType()));
  LogRelation *copy =
      CopyLogRelToModify(Child(m, "l_missing"), dest, LogRelBoolVarList(lr), nullptr);
  SetInstanceLogRel(dest, copy);
  EXPECT_EQ(Terms(copy, 0), "i7");
  EXPECT_EQ(LogRelRightRoot(copy), LogRelTerm(copy, 1, 0));
}

TEST_F(LogRelBuild, ForIndexOfAnotherKindIsRefused) {
  Instance *m = MakeLogic();
  ForTable *table = CreateForTable();
  ForVar *fv = CreateForVar(Sym("nothing"));
  // The name is found in the table but holds a symbol. The error is therefore incorrect_inst_type,
  // where the same statement without a table gives find_error.
  SetForVarKind(fv, FOR_SYMBOL);
  SetForVarSymValue(fv, Sym("red"));
  AddForVar(table, fv);
  ForTable *saved = g_eval_for_table;
  g_eval_for_table = table;
  Built b = Build(m, "l_missing");
  g_eval_for_table = saved;
  DestroyForTable(table);
  EXPECT_EQ(b.lr, nullptr);
  EXPECT_EQ(b.err, LogRelErrorCode::incorrect_inst_type);
  EXPECT_EQ(LogRelationsCount(Child(m, "a")), 0u);
}

TEST_F(LogRelBuild, CopiesByReferenceShareTermsUntilTheLastIsDestroyed) {
  // Both orders of destruction are run, each on a fresh tree: first the copy goes before its
  // source, then the source before its copy.
  for (int copy_first : {0, 1}) {
    Instance *m = MakeLogic();
    Make(m, "l_ab");
    Instance *src = Child(m, "l_ab");
    Instance *dest = Keep(CreateLogRelInstance(FindLogRelType()));
    LogRelation *copy = CopyLogRelByReference(
        src, dest, LogRelBoolVarList(GetInstanceLogRel(src)), nullptr);
    SetInstanceLogRel(dest, copy);
    EXPECT_EQ(copy->lhs, GetInstanceLogRel(src)->lhs);
    // The share record counts the relations that use the same term arrays; they are released when
    // the last of them goes.
    EXPECT_EQ(copy->share->count, 2);
    EXPECT_EQ(LogRelationsCount(Child(m, "a")), 2u);
    // A null list for the SATISFIED relations gives a copy without entries of that kind.
    EXPECT_EQ(LogRelSatRelCount(copy), 0u);
    // either order frees the arrays once (the sanitizer build checks)
    if (copy_first) {
      DestroyInstance(dest, nullptr);
      // The test has destroyed this instance itself, so the fixture must drop it from those it
      // keeps.
      Forget(dest);
      EXPECT_EQ(GetInstanceLogRel(src)->share->count, 1);
    } else {
      DestroyInstance(m, nullptr);
      Forget(m);
      EXPECT_EQ(copy->share->count, 1);
      EXPECT_EQ(LogRelBoolVarCount(copy), 2u);
    }
  }
}

TEST_F(LogRelBuild, CopyToModifyHasItsOwnTermsAndOperator) {
  Instance *m = MakeLogic();
  Make(m, "l_nest");
  Make(m, "l_neq");
  Instance *dest = Keep(CreateLogRelInstance(FindLogRelType()));
  Instance *src = Child(m, "l_neq");
  LogRelation *copy =
      CopyLogRelToModify(src, dest, LogRelBoolVarList(GetInstanceLogRel(src)), nullptr);
  SetInstanceLogRel(dest, copy);
  EXPECT_EQ(LogRelRelop(copy), e_boolean_neq);
  EXPECT_NE(copy->lhs, GetInstanceLogRel(src)->lhs);
  EXPECT_EQ(copy->share->count, 1);

  Instance *dest2 = Keep(CreateLogRelInstance(FindLogRelType()));
  Instance *nest = Child(m, "l_nest");
  LogRelation *c2 = CopyLogRelToModify(
      nest, dest2, LogRelBoolVarList(GetInstanceLogRel(nest)), nullptr);
  SetInstanceLogRel(dest2, c2);
  EXPECT_EQ(Terms(c2, 0), "v2 NOT v3 OR v1 AND");
  // The roots and operand links are pointers into the term array, so a copy with its own array has
  // to relink them. Each check compares with a term of c2; a link left as it was would point into
  // the source's array.
  EXPECT_EQ(LogRelRightRoot(c2), LogRelTerm(c2, 6, 0));
  EXPECT_EQ(LogTermBinLeft(LogRelRightRoot(c2)), LogRelTerm(c2, 4, 0));
  EXPECT_EQ(LogTermUniOperand(LogRelTerm(c2, 2, 0)), LogRelTerm(c2, 1, 0));
}

TEST_F(LogRelBuild, CopiedListsKeepNullEntriesInPlace) {
  Instance *m = MakeLogic();
  Make(m, "l_ab");
  Instance *src = Child(m, "l_ab");
  // The result follows the given list, not the source's: l_ab has two variables, yet three entries
  // go in and three come out. Terms refer to entries by number, so dropping a null would shift
  // those behind it.
  gl_list_t mapped = gl_create(3);
  gl_append(mapped, nullptr);
  gl_append(mapped, Child(m, "b"));
  gl_append(mapped, nullptr);
  gl_list_t out = CopyLogRelation(src, mapped);
  ASSERT_EQ(gl_length(out), 3u);
  EXPECT_EQ(gl_fetch(out, 1), nullptr);
  EXPECT_EQ(gl_fetch(out, 2), Child(m, "b"));
  EXPECT_EQ(gl_fetch(out, 3), nullptr);
  gl_destroy(out);
  gl_destroy(mapped);
  // No list at all gives an empty list and not null, so the caller can take its length and destroy
  // it as usual.
  gl_list_t empty = CopyLogRelation(src, nullptr);
  EXPECT_EQ(gl_length(empty), 0u);
  gl_destroy(empty);
}

TEST_F(LogRelBuild, MergingRenumbersWhileACopyKeepsItsNumbering) {
  Instance *m = MakeLogic();
  LogRelation *lr = Make(m, "l_nest");
  Instance *src = Child(m, "l_nest");
  Instance *dest = Keep(CreateLogRelInstance(FindLogRelType()));
  SetInstanceLogRel(dest,
                    CopyLogRelByReference(src, dest, LogRelBoolVarList(lr), nullptr));
  // b (2) becomes c (3): the entries become one and 3 becomes 2
  ChangeLogRelPointers(src, Child(m, "b"), Child(m, "c"));
  EXPECT_EQ(LogRelBoolVarCount(lr), 2u);
  EXPECT_EQ(LogRelBoolVar(lr, 2), Child(m, "c"));
  // The list a, b, c turns into a, c, and each v3 is rewritten as v2.
  EXPECT_EQ(Terms(lr, 1), "v1 v2 v2 OR AND");
  EXPECT_EQ(Terms(lr, 0), "v2 NOT v2 OR v1 AND");
  LogRelation *copy = GetInstanceLogRel(dest);
  // The copy shared its terms with the source, and rewriting them in place would have made its
  // third variable unreachable. The two are separated first, so each ends with its own arrays and
  // the copy's share count is 1.
  EXPECT_EQ(Terms(copy, 1), "v1 v2 v3 OR AND");
  EXPECT_EQ(LogRelBoolVarCount(copy), 3u);
  EXPECT_EQ(copy->share->count, 1);
  EXPECT_NE(copy->lhs, lr->lhs);
  // b is no longer there to replace
  std::string warned = parser_test::Capture(
      [&] { ChangeLogRelPointers(src, Child(m, "b"), Child(m, "a")); });
  EXPECT_EQ(warned,
            "Warning ModifiyLogRelPointers not found.\n"
            "This shouldn't effect your usage at all.\n");
}

TEST_F(LogRelBuild, TreeCopyPointsAtTheCopies) {
  Instance *m = MakeLogic(false);
  Make(m, "cl");
  // The flag must be set before l_satl is built, since a name of an unconditional logical relation
  // is refused.
  SetLogRelIsCond(GetInstanceLogRel(Child(m, "cl")));
  Make(m, "l_satl");
  Make(m, "l_nest");
  Instance *copy = Keep(CopyInstance(m));
  ASSERT_NE(copy, nullptr);
  LogRelation *satl = GetInstanceLogRel(Child(copy, "l_satl"));
  ASSERT_NE(satl, nullptr);
  EXPECT_EQ(LogRelBoolVar(satl, 1), Child(copy, "a"));
  EXPECT_EQ(LogRelSatRel(satl, 1), Child(copy, "cl"));
  // Copying the tree shares the terms and maps only the lists: the numbers in the terms stay valid
  // because entry 1 of the copy is the copied a.
  EXPECT_EQ(satl->lhs, GetInstanceLogRel(Child(m, "l_satl"))->lhs);
  // The three are cl, l_satl and l_nest. The count for the original a stays at three as well, so
  // the copied relations are linked to the copied atoms alone.
  EXPECT_EQ(LogRelationsCount(Child(copy, "a")), 3u);
  EXPECT_EQ(LogRelationsCount(Child(m, "a")), 3u);
  EXPECT_EQ(LogRelationsForInstance(Child(copy, "cl"), 1), Child(copy, "l_satl"));
  // l_ab was not built in the source, so its copy has no record either.
  EXPECT_EQ(GetInstanceLogRel(Child(copy, "l_ab")), nullptr);
}

TEST_F(LogRelBuild, DestroyingAnAtomLeavesANullEntry) {
  Instance *m = MakeLogic();
  LogRelation *lr = Make(m, "l_ab");
  Instance *a = Child(m, "a");
  DestroyInstance(a, m);
  // The entry is cleared and not removed, so v2 still means b.
  ASSERT_EQ(LogRelBoolVarCount(lr), 2u);
  EXPECT_EQ(LogRelBoolVar(lr, 1), nullptr);
  EXPECT_EQ(LogRelBoolVar(lr, 2), Child(m, "b"));
  EXPECT_EQ(LogRelationsCount(Child(m, "b")), 1u);
}

}  // namespace

namespace {

using logrel_test::LogRelTest;

class LogRelOperands : public LogRelTest {};

TEST_F(LogRelOperands, OfEveryKind) {
  Instance *m = MakeLogic();
  gl_list_t rel = InstanceOperands(Child(m, "r1"));
  ASSERT_EQ(gl_length(rel), 2u);
  EXPECT_EQ(gl_fetch(rel, 1), Child(m, "x"));
  EXPECT_EQ(gl_fetch(rel, 2), Child(m, "y"));
  gl_destroy(rel);
  // A relation or logical relation without a record gives an empty list, while an atom or a null
  // instance gives null. A caller has to tell the two apart before it uses the result.
  Instance *bare = Keep(CreateRelationInstance(FindRelationType(), e_token));
  gl_list_t none = InstanceOperands(bare);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(gl_length(none), 0u);
  gl_destroy(none);
  gl_list_t lnone = InstanceOperands(Child(m, "l_ab"));  // no record yet
  EXPECT_EQ(gl_length(lnone), 0u);
  gl_destroy(lnone);
  Instance *w = Keep(CreateWhenInstance(FindWhenType()));
  gl_list_t vars = gl_create(2);
  gl_append(vars, Child(m, "a"));
  // The list passes to w here and the test does not destroy it, unlike the lists that
  // InstanceOperands returns.
  SetWhenVarList(w, vars);
  AddWhen(Child(m, "a"), w);
  gl_list_t wops = InstanceOperands(w);
  ASSERT_EQ(gl_length(wops), 1u);
  EXPECT_EQ(gl_fetch(wops, 1), Child(m, "a"));
  gl_destroy(wops);
  EXPECT_EQ(InstanceOperands(nullptr), nullptr);
  EXPECT_EQ(InstanceOperands(Child(m, "a")), nullptr);
}

TEST_F(LogRelOperands, MergingNamedRelationsRenumbersSatisfiedTerms) {
  Instance *m = MakeLogic();
  SetLogRelIsCond(Make(m, "cl"));
  Make(m, "l_satc");
  // a copy of l_satc whose list names cle and cr (its term names entry 1)
  Instance *two = Keep(CreateLogRelInstance(FindLogRelType()));
  gl_list_t sat = gl_create(2);
  gl_append(sat, Child(m, "cle"));
  gl_append(sat, Child(m, "cr"));
  // The copied term still names entry 1, which is cle in the new list. The copy has its own list,
  // so sat can be destroyed at once.
  LogRelation *lr = CopyLogRelToModify(Child(m, "l_satc"), two, nullptr, sat);
  gl_destroy(sat);
  SetInstanceLogRel(two, lr);
  // cr becomes cle, which is there already: one entry, at the first place
  ChangeLogRelPointers(two, Child(m, "cr"), Child(m, "cle"));
  RemoveLogRel(Child(m, "cr"), two);  // the merge's own step
  ASSERT_EQ(LogRelSatRelCount(lr), 1u);
  EXPECT_EQ(LogRelSatRel(lr, 1), Child(m, "cle"));
  EXPECT_EQ(Terms(lr, 1), "s1");
  // destroying the named relation leaves a NULL entry
  ChangeLogRelPointers(two, Child(m, "cle"), nullptr);
  RemoveLogRel(Child(m, "cle"), two);
  EXPECT_EQ(LogRelSatRelCount(lr), 1u);
  EXPECT_EQ(LogRelSatRel(lr, 1), nullptr);
}

TEST_F(LogRelOperands, DestroyedSatisfiedRelationGivesAFalseTerm) {
  Instance *m = MakeLogic();
  LogRelation *lr = Make(m, "l_satc");
  DestroyInstance(Child(m, "cr"), m);
  EXPECT_EQ(LogRelSatRel(lr, 1), nullptr);
  std::string msg;
  // The start value is one the call does not give here, so the 0 checked below must come from it.
  int value = -1;
  msg = parser_test::Capture(
      [&] { value = LogTermSatisfiedValue(lr, LogRelTerm(lr, 1, 1), 0, nullptr); });
  EXPECT_EQ(value, 0);
  EXPECT_EQ(msg, "Incorrect instance name (No Log/Relation) in Satisfied Expr\n");
}

// The test relies on the first call having been made before it runs. The second call runs in the
// child process of the death test, so this process goes on.
TEST(LogRelInstantiator, SecondInitEndsTheProgram) {
  EXPECT_DEATH(InitLogRelInstantiator(), "ERROR: InitLogRelInstantiator called twice");
}

}  // namespace
