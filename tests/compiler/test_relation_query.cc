// The relation records and their queries: defaults, sides, shared shares,
// stack depth, nominals, stored values, term readers and the work buffer.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "compiler/instance_destroy.h"
#include "compiler/relation_eval.h"
#include "compiler/relation_query.h"
#include "tests/compiler/relation_fixture.h"
#include "tests/support/streams.h"

namespace {

using reltest::F;
using reltest::I;
using reltest::kMinus;
using reltest::kPlus;
using reltest::kTimes;
using reltest::kUminus;
using reltest::R;
using reltest::Side;
using reltest::V;
using reltest::Z;

// These tests build small token relations from postfix term lists over real atoms and check what
// the record queries and evaluators say about them. Relate makes a relation instance from a left
// side, a right side and an atom list in which V(n) names the n-th atom, counted from 1; Rel then
// gives the record the queries read. Failures are checked in a child process where the code exits
// and through captured messages where it returns. The shared state is the current relation
// pointer, one work buffer kept between calls, and the mark that collecting leaves in a share.
class RelationQueryTest : public reltest::RelationTest {};

TEST_F(RelationQueryTest, NewRelationDefaults) {
  Relation *rel = CreateRelationStructure(e_lesseq, 1);
  // DBL_MAX stands in both fields until a value is stored, so an untouched residual cannot be
  // mistaken for a solved one of 0.
  EXPECT_EQ(RelationResidual(rel), DBL_MAX);
  EXPECT_EQ(RelationMultiplier(rel), DBL_MAX);
  EXPECT_EQ(RelationNominal(rel), 1.0);
  EXPECT_EQ(RelationIsCond(rel), 0);
  EXPECT_EQ(RelationDim(rel), WildDimension());
  EXPECT_EQ(RelationVarList(rel), nullptr);
  EXPECT_EQ(RelationVarCount(rel), 0u);
  ASSERT_NE(rel->share, nullptr);
  EXPECT_EQ(RelationRelop(rel), e_lesseq);
  EXPECT_EQ(rel->share->count, 0);
  const TokenShare &t = rel->share->s.token;
  EXPECT_EQ(t.lhs_len, 0);
  EXPECT_EQ(t.rhs_len, 0);
  EXPECT_EQ(t.lhs, nullptr);
  EXPECT_EQ(t.rhs, nullptr);
  EXPECT_EQ(t.btable, 0);
  EXPECT_EQ(t.bindex, 0);
  // A share without term arrays has length 0 and a null root; the root is the last term, so an
  // empty side must be caught before that position is worked out.
  EXPECT_EQ(RelationLength(rel, 1), 0u);
  EXPECT_EQ(RelationLhsRoot(rel), nullptr);
  // A new share starts with count 0 and Attach follows at once, so its one user is counted here by
  // hand.
  rel->share->count = 1;
  Attach(RelInst(), rel);  // destroyed with the instance

  // the start-up lets the instance tree destroy relation records
  EXPECT_EQ(g_relation_destroy_hook, &DestroyRelation);

  // With 0 as second argument the record comes without a share, and destroying its instance has to
  // cope with that null pointer.
  Relation *bare = CreateRelationStructure(e_equal, 0);
  EXPECT_EQ(bare->share, nullptr);
  EXPECT_EQ(RelationNominal(bare), 1.0);
  Attach(RelInst(), bare);
}

#if !defined(__SANITIZE_ADDRESS__)
// Memory for relation records that cannot be had ends the program with a
// message, never a record written through NULL.
TEST_F(RelationQueryTest, TermArrayWithoutMemoryEndsTheProgram) {
  // Even at eight bytes a term, 2^55 terms need 2^58 bytes, more than a 64-bit process can
  // address. For LONG_MAX terms the byte count itself no longer fits in size_t, so that case also
  // covers the multiplication. AddressSanitizer stops such requests with its own report, hence the
  // guard around this test.
  EXPECT_EXIT(CreateRelationTerms(1L << 55), testing::ExitedWithCode(2),
              "CreateRelationTerms");
  EXPECT_EXIT(CreateRelationTerms(LONG_MAX), testing::ExitedWithCode(2),
              "Insufficient memory");
}
#endif

TEST_F(RelationQueryTest, ObjectiveHasNoRightSide) {
  Instance *ri = Relate(e_maximize, {V(1), V(2), kTimes}, {}, Atoms({2.0, 3.0}));
  const Relation *rel = Rel(ri);
  EXPECT_EQ(RelationRelop(rel), e_maximize);
  EXPECT_EQ(RelationLength(rel, 1), 3u);
  EXPECT_EQ(RelationLength(rel, 0), 0u);
  // RelationTerm counts from 1 and RelationTermAt from 0, so pos + 1 and pos name the same term.
  // On an empty side each position, the first as well as 7, must give null.
  for (unsigned long pos : {0ul, 1ul, 2ul, 7ul}) {
    EXPECT_EQ(RelationTerm(rel, pos + 1, 0), nullptr);
    EXPECT_EQ(RelationTermAt(rel, pos, 0), nullptr);
  }
  EXPECT_EQ(RelationRhsRoot(rel), nullptr);
  // Postfix puts an operator after its operands, so the root of a three-term side is term 3.
  EXPECT_EQ(RelationLhsRoot(rel), RelationTerm(rel, 3, 1));
  EXPECT_EQ(TermKind(RelationLhsRoot(rel)), e_times);
}

TEST_F(RelationQueryTest, VariableUsedThreeTimesHasOneEntry) {
  // x*x + x = 0 at x = 2
  Instance *x = Atom(2.0);
  // The atom list holds x once and the terms refer to it by number, so the variable count follows
  // the list and not the three uses.
  Instance *ri = Relate(e_equal, {V(1), V(1), kTimes, V(1), kPlus}, {Z()}, {x});
  const Relation *rel = Rel(ri);
  EXPECT_EQ(RelationVarCount(rel), 1u);
  EXPECT_EQ(RelationVar(rel, 1), x);
  int vars = 0;
  for (unsigned long c = 1; c <= RelationLength(rel, 1); ++c) {
    const RelationTermUnion *t = RelationTerm(rel, c, 1);
    if (TermKind(t) == e_var) {
      ++vars;
      EXPECT_EQ(TermVarNumber(t), 1);
      EXPECT_EQ(TermVarValue(rel, t), 2.0);
    }
  }
  EXPECT_EQ(vars, 3);
  double r = 0.0, d = 0.0;
  // The residual is left minus right, 2*2 + 2 - 0 = 6. The derivative adds up the share of each
  // use of x: 2 + 2 from the product and 1 from the sum, 5 in all.
  EXPECT_EQ(RelationCalcResidualPostfix2(ri, &r), 0);
  EXPECT_EQ(r, 6.0);
  EXPECT_EQ(RelationCalcDerivative(ri, 1, &d), 0);
  EXPECT_EQ(d, 5.0);
}

// Two relations holding one share: whichever goes first, the other keeps
// the terms, and the last frees them (AddressSanitizer sees any misstep).
TEST_F(RelationQueryTest, SharedShareOutlivesEitherUser) {
  // Each pass builds a fresh pair, because by its end both relations are destroyed.
  for (int first : {0, 1}) {
    std::vector<Instance *> xy = Atoms({3.0, 4.0});
    Instance *a = Relate(e_equal, {V(1), V(2), kTimes}, {I(12)}, xy);
    Instance *b = RelInst();
    // From here b's record points at a's share and the count is 2; destroying one user may only
    // lower it to 1.
    ShareWith(b, a);
    EXPECT_EQ(Rel(a)->share, Rel(b)->share);
    EXPECT_EQ(Rel(a)->share->count, 2);
    Instance *gone = first == 0 ? a : b;
    Instance *kept = first == 0 ? b : a;
    Destroy(gone);
    EXPECT_EQ(Rel(kept)->share->count, 1);
    // 3*4 - 12 is 0, so r starts at -1 to show that the evaluator wrote the result.
    double r = -1.0;
    EXPECT_EQ(RelationCalcResidualPostfix(kept, &r), 0);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(RelationCalcResidualInfix(kept, &r), 0);
    EXPECT_EQ(r, 0.0);
    Destroy(kept);
  }
}

TEST_F(RelationQueryTest, Depth) {
  struct Case {
    const char *name;
    ExprKind relop;
    Side lhs, rhs;
    // Depth is the largest number of stack slots in use at once, with the left result still held
    // while the right side runs. For a + b*c = d three operands are pushed before the first
    // operator, giving 3; b*c + a = d reduces b*c to one slot before a is pushed, giving 2. In the
    // last case the held left value and three operands on the right make 4.
    long depth;
  } cases[] = {
      {"variable equals constant", e_equal, {V(1)}, {I(2)}, 2},
      {"objective of one variable", e_minimize, {V(1)}, {}, 1},
      {"a + b*c = d", e_equal, {V(1), V(2), V(3), kTimes, kPlus}, {V(4)}, 3},
      {"b*c + a = d", e_equal, {V(2), V(3), kTimes, V(1), kPlus}, {V(4)}, 2},
      {"functions and minus take no slot", e_less, {V(1), F(F_EXP), kUminus}, {Z()}, 2},
      {"right side deeper", e_equal, {V(1)}, {V(2), V(3), V(4), kTimes, kPlus}, 4},
  };
  for (const Case &c : cases) {
    Instance *ri = Relate(c.relop, c.lhs, c.rhs, Atoms({1.0, 2.0, 3.0, 4.0}));
    EXPECT_EQ(RelationDepth(Rel(ri)), c.depth) << c.name;
  }
}

TEST_F(RelationQueryTest, DepthOfUnknownOperatorEndsTheProgram) {
  Instance *ri = Relate(e_equal, {V(1)}, {I(2)}, Atoms({1.0}));
  // The record is broken on purpose. Each EXPECT_EXIT runs its call in a child process, so the
  // exit leaves this relation in place for the next check.
  Rel(ri)->share->relop = e_plus;
  EXPECT_EXIT(RelationDepth(Rel(ri)), testing::ExitedWithCode(2),
              "Unknown relation type");
  // The relation kind is put back first, so that the next exit comes from the walk over the terms
  // and not from the check of the kind.
  Rel(ri)->share->relop = e_equal;
  Rel(ri)->share->s.token.lhs[0].t = e_sum;
  EXPECT_EXIT(RelationDepth(Rel(ri)), testing::ExitedWithCode(2),
              "in function CalcDepth");
  double r;
  EXPECT_EXIT(RelationCalcResidualPostfix2(ri, &r), testing::ExitedWithCode(2),
              "in function RelationEvaluateResidualPostfix");
  EXPECT_EXIT(RelationCalcResidualPostfixSafe(ri, &r), testing::ExitedWithCode(2),
              "in function RelationEvaluatePostfixBranchSafe");
  // The true term kind returns before the fixture destroys the relation.
  Rel(ri)->share->s.token.lhs[0].t = e_var;
}

TEST_F(RelationQueryTest, Nominals) {
  // 2x + 1000 = y at x = 3, y = 10: the sum takes its larger term
  Instance *ri =
      Relate(e_equal, {I(2), V(1), kTimes, R(1000.0), kPlus}, {V(2)}, Atoms({3.0, 10.0}));
  // The product is 2*3 = 6, the sum takes 1000 over 6, and the left side's 1000 beats the right
  // side's 10.
  EXPECT_EQ(CalcRelationNominal(ri), 1000.0);
  // The calculation sets the current relation for its own use and must leave it null, on success
  // as on failure.
  EXPECT_EQ(g_relation_current, nullptr);
  // both sides 0
  Instance *zero = Relate(e_equal, {V(1)}, {Z()}, Atoms({0.0}));
  // A nominal is used as a scale, so two zero sides give 1.0 and not a 0 that nothing could be
  // divided by.
  EXPECT_EQ(CalcRelationNominal(zero), 1.0);
  // products multiply, quotients divide by the divisor's value, minus keeps
  Instance *q =
      Relate(e_equal, {V(1), V(2), kTimes, V(2), I(4), kMinus, reltest::kDivide},
             {R(-0.5), kUminus}, Atoms({3.0, 10.0}));
  // The divisor y - 4 counts with its value 10 - 4 = 6. By the rule for sums it would count as 10
  // and the result would be 3. The right side's 0.5 is smaller than 5 and drops out.
  EXPECT_EQ(CalcRelationNominal(q), 30.0 / 6.0);
  testing::internal::CaptureStdout();
  PrintScaleConstant(ri);
  // An atom has no scale constant and prints nothing, so the captured text is the single line for
  // ri.
  PrintScaleConstant(Atom(1.0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " scale constant = 1000\n");
}

TEST_F(RelationQueryTest, NominalOfWhatIsNoRelation) {
  Instance *norel = RelInst();
  Instance *atom = Atom(1.0);
  // The cast gives the list one element type; a bare nullptr beside Instance pointers would not
  // let the loop deduce it.
  for (Instance *i : {static_cast<Instance *>(nullptr), norel, atom}) {
    double v = -1.0;
    const std::string err =
        tlm_test::CaptureMessages([&] { v = CalcRelationNominal(i); });
    EXPECT_EQ(err, "error in CalcRelationNominal routine\n");
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(g_relation_current, nullptr);
  }
}

TEST_F(RelationQueryTest, StoredValues) {
  Instance *ri = Relate(e_equal, {V(1)}, {I(2)}, Atoms({1.0}));
  Relation *rel = Rel(ri);
  struct Case {
    // The cases run in order on one record, and the nominal column shows what is held after each.
    // -3 is stored as 3, zero and NaN leave that 3 alone, 2.5e-9 replaces it, and -0.0 is ignored
    // like 0.
    double given, nominal;
  } cases[] = {
      {-3.0, 3.0}, {0.0, 3.0}, {std::nan(""), 3.0}, {2.5e-9, 2.5e-9}, {-0.0, 2.5e-9}};
  SetRelationNominal(rel, 7.0);
  for (const Case &c : cases) {
    SetRelationNominal(rel, c.given);
    EXPECT_EQ(RelationNominal(rel), c.nominal) << c.given;
  }
  SetRelationResidual(rel, -1.5);
  EXPECT_EQ(RelationResidual(rel), -1.5);
  SetRelationMultiplier(rel, 0.25);
  EXPECT_EQ(RelationMultiplier(rel), 0.25);
  EXPECT_EQ(SetRelationDim(rel, Dimensionless()), 0);
  EXPECT_EQ(RelationDim(rel), Dimensionless());
  // SetRelationDim returns 0 when it stored the dimension and 1 for a null relation.
  EXPECT_EQ(SetRelationDim(nullptr, Dimensionless()), 1);
  SetRelationIsCond(rel);
  EXPECT_EQ(RelationIsCond(rel), 1);
  EXPECT_EQ(RelationIsCond(nullptr), 0);
  EXPECT_EQ(tlm_test::CaptureMessages([] { SetRelationIsCond(nullptr); }),
            "ERROR: SetRelationIsCond called with NULL relation\n");
}

TEST_F(RelationQueryTest, TermReaders) {
  // The left side is 2.5 * -7 + sin(x) - 0 at positions 0 to 7: 2.5, -7, times, x, sin, plus,
  // zero, minus. The right side is y and its minus sign.
  Instance *ri =
      Relate(e_equal, {R(2.5), I(-7), kTimes, V(1), F(F_SIN), kPlus, Z(), kMinus},
             {V(2), kUminus}, Atoms({0.5, 4.0}));
  const Relation *rel = Rel(ri);
  const RelationTermUnion *lhs = RelationTermAt(rel, 0, 1);
  // SideTermAt counts from 0 and RelationTerm from 1, so position 2 and term 3 are the same
  // address.
  EXPECT_EQ(SideTermAt(lhs, 2), RelationTerm(rel, 3, 1));
  EXPECT_EQ(TermReal(SideTermAt(lhs, 0)), 2.5);
  EXPECT_EQ(TermDimensions(SideTermAt(lhs, 0)), Dimensionless());
  EXPECT_EQ(TermInteger(SideTermAt(lhs, 1)), -7);
  EXPECT_EQ(TermDimensions(SideTermAt(lhs, 1)), Dimensionless());
  EXPECT_EQ(TermBinLeft(SideTermAt(lhs, 2)), SideTermAt(lhs, 0));
  EXPECT_EQ(TermBinRight(SideTermAt(lhs, 2)), SideTermAt(lhs, 1));
  EXPECT_EQ(TermFunc(SideTermAt(lhs, 4)), LookupFuncById(F_SIN));
  EXPECT_EQ(TermFuncArg(SideTermAt(lhs, 4)), SideTermAt(lhs, 3));
  // A function term carries no dimension of its own and gives null, while the zero term gives the
  // wild dimension.
  EXPECT_EQ(TermDimensions(SideTermAt(lhs, 4)), nullptr);
  EXPECT_EQ(TermReal(SideTermAt(lhs, 6)), 0.0);
  EXPECT_EQ(TermDimensions(SideTermAt(lhs, 6)), WildDimension());
  // The minus at 7 has the whole sum, rooted at 5, as its left operand; the term just before it,
  // at 6, is the right one.
  EXPECT_EQ(TermBinLeft(SideTermAt(lhs, 7)), SideTermAt(lhs, 5));
  const RelationTermUnion *neg = RelationRhsRoot(rel);
  EXPECT_EQ(TermKind(neg), e_uminus);
  EXPECT_EQ(TermUniOperand(neg), RelationTerm(rel, 1, 0));
  EXPECT_EQ(TermVarValue(rel, TermUniOperand(neg)), 4.0);
  double values[2] = {0.0, 0.0};
  // The values arrive in variable-list order, and the array must have room for each entry of the
  // list.
  EXPECT_EQ(RelationVarValues(RelationVarList(rel), values), 0);
  EXPECT_EQ(values[0], 0.5);
  EXPECT_EQ(values[1], 4.0);
}

TEST_F(RelationQueryTest, ArgsForRealToken) {
  struct Case {
    ExprKind kind;
    int args;
  } cases[] = {{e_zero, 0},   {e_real, 0},   {e_int, 0},   {e_var, 0},
               {e_uminus, 1}, {e_func, 1},   {e_plus, 2},  {e_minus, 2},
               {e_times, 2},  {e_divide, 2}, {e_power, 2}, {e_ipower, 2}};
  for (const Case &c : cases) {
    EXPECT_EQ(
        tlm_test::CaptureMessages([&] { EXPECT_EQ(ArgsForRealToken(c.kind), c.args); }),
        "");
  }
  // Other kinds also return 0, the same as a leaf, so only the message tells them apart.
  for (ExprKind k : {e_equal, e_sum, e_nop}) {
    EXPECT_EQ(tlm_test::CaptureMessages([&] { EXPECT_EQ(ArgsForRealToken(k), 0); }),
              "ArgsForRealToken: Unknown relation term type.\n");
  }
}

TEST_F(RelationQueryTest, WorkBufferReleaseAndRegrowth) {
  // A size of 0 releases the buffer and gives null, so the test starts with none whatever ran
  // before it.
  EXPECT_EQ(RelationWorkBuffer(0), nullptr);
  // Sizes are in bytes: 8 bytes hold the one double written below.
  void *b8 = RelationWorkBuffer(8);
  ASSERT_NE(b8, nullptr);
  static_cast<double *>(b8)[0] = 1.5;
  EXPECT_EQ(RelationWorkBuffer(4), b8);  // smaller: the same block
  EXPECT_EQ(RelationWorkBuffer(8), b8);
  EXPECT_EQ(static_cast<double *>(b8)[0], 1.5);
  // Growing may move the block, so b8 must not be used after this call.
  void *big = RelationWorkBuffer(1 << 20);
  ASSERT_NE(big, nullptr);
  static_cast<char *>(big)[(1 << 20) - 1] = 'x';  // the whole size is usable
  // A negative size releases the buffer just as 0 does, and the next positive request allocates
  // anew.
  EXPECT_EQ(RelationWorkBuffer(-5), nullptr);
  EXPECT_NE(RelationWorkBuffer(8), nullptr);
#if !defined(__SANITIZE_ADDRESS__)
  // a request that cannot be met leaves no buffer, and the next one
  // allocates again
  EXPECT_EQ(RelationWorkBuffer(LONG_MAX), nullptr);
  EXPECT_NE(RelationWorkBuffer(8), nullptr);
#endif
  // The buffer outlives the test unless it is released here.
  RelationWorkBuffer(0);
}

// Relations inside a model: r1 and r2 may share a share; each has the
// relation x = y, y = z or z = x over the model's parts.
class RelationTreeTest : public reltest::RelationTest {
 protected:
  // With x = 1, y = 2 and z = 4 the three relations have different residuals, so the output of
  // each can be told apart. When shared is true, r2 gets no terms of its own and uses r1's share.
  Instance *Model(bool shared) {
    Instance *m = Three({1.0, 2.0, 4.0});
    Instance *x = Part(m, "x"), *y = Part(m, "y"), *z = Part(m, "z");
    Give(Part(m, "r1"), e_equal, {V(1)}, {V(2)}, {x, y});
    if (shared) {
      ShareWith(Part(m, "r2"), Part(m, "r1"));
    } else {
      Give(Part(m, "r2"), e_equal, {V(1)}, {V(2)}, {y, z});
    }
    Give(Part(m, "r3"), e_equal, {V(1)}, {V(2)}, {z, x});
    return m;
  }
  // The mark is kept in the share, not in the relation: 0 before collecting, INT_MAX afterwards.
  static int Btable(Instance *r) { return Rel(r)->share->s.token.btable; }
};

TEST_F(RelationTreeTest, CollectUniqueTokenRelationsSkipsASharedShare) {
  Instance *m = Model(true);
  gl_list_t list = CollectUniqueTokenRelations(m, 10);
  ASSERT_NE(list, nullptr);
  // r1 marks the share, so r2 is passed over when the walk reaches it. The list belongs to the
  // caller, who destroys it.
  ASSERT_EQ(gl_length(list), 2u);
  EXPECT_EQ(gl_fetch(list, 1), Part(m, "r1"));
  EXPECT_EQ(gl_fetch(list, 2), Part(m, "r3"));
  EXPECT_EQ(Btable(Part(m, "r1")), INT_MAX);
  EXPECT_EQ(Btable(Part(m, "r2")), INT_MAX);  // the same share
  EXPECT_EQ(Btable(Part(m, "r3")), INT_MAX);
  gl_destroy(list);
  // marked shares are not collected again
  list = CollectUniqueTokenRelations(m, 10);
  // Nothing left to collect gives an empty list; null is kept for a tree with more relations than
  // the limit.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(gl_length(list), 0u);
  gl_destroy(list);
}

TEST_F(RelationTreeTest, CollectUniqueTokenRelationsLimit) {
  struct Case {
    unsigned long limit;
    bool collected;
  } cases[] = {{2, false}, {3, true}, {100, true}};
  for (const Case &c : cases) {
    // Each case needs a new model, because the marks of an earlier collection would hide its
    // relations.
    Instance *m = Model(false);
    gl_list_t list = CollectUniqueTokenRelations(m, c.limit);
    if (!c.collected) {
      EXPECT_EQ(list, nullptr) << c.limit;
      // Giving up at the limit of 2 must also undo the marks already set, or a later call with a
      // larger limit would miss those relations.
      for (const char *r : {"r1", "r2", "r3"}) EXPECT_EQ(Btable(Part(m, r)), 0) << r;
      continue;
    }
    ASSERT_NE(list, nullptr) << c.limit;
    ASSERT_EQ(gl_length(list), 3u);
    EXPECT_EQ(gl_fetch(list, 1), Part(m, "r1"));
    EXPECT_EQ(gl_fetch(list, 2), Part(m, "r2"));
    EXPECT_EQ(gl_fetch(list, 3), Part(m, "r3"));
    for (const char *r : {"r1", "r2", "r3"}) EXPECT_EQ(Btable(Part(m, r)), INT_MAX) << r;
    gl_destroy(list);
  }
}

TEST_F(RelationTreeTest, TreeDiagnostics) {
  Instance *m = Model(false);
  testing::internal::CaptureStdout();
  PrintScaleConstants(m);
  // Each constant is the larger side: 2 of 1 and 2, 4 of 2 and 4, 4 of 4 and 1, in the order r1,
  // r2, r3.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " scale constant = 2\n scale constant = 4\n scale constant = 4\n");
  testing::internal::CaptureStdout();
  PrintTreeRelationEvaluations(m);
  const std::string out = testing::internal::GetCapturedStdout();
  // r1: x - y = -1, r2: y - z = -2, r3: z - x = 3
  EXPECT_NE(out.find("    infix residual =\t-1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    infix residual =\t-2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    infix residual =\t3\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("****"), std::string::npos) << out;
}

}  // namespace
