// Phase 1 ARE_THE_SAME, ARE_ALIKE and IS_REFINED_TO over types read from
// model text: one instance under several names, cliques refined together,
// and the reports of statements that can never succeed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/atomdef.h"
#include "compiler/evalstate.h"
#include "compiler/evalue.h"
#include "compiler/expr.h"
#include "compiler/fortable.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_name.h"
#include "compiler/instance_query.h"
#include "compiler/instance_write.h"
#include "compiler/instantiate_array.h"
#include "compiler/instantiate_merge.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/name.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "instance_helpers.h"
#include "pass1_fixture.h"

namespace {

using instance_test::Sym;
using instance_test::Type;

using instantiate_test::Outcome;
// Checks the statements that join or refine instances: ARE_THE_SAME leaves one instance behind
// several names, ARE_ALIKE keeps the instances apart but brings them to one type and ties them in
// a ring, and IS_REFINED_TO raises the type of an instance. A test loads model text, instantiates
// it, and compares the pointers, types and messages found under the root. Rings are followed with
// NextCliqueMember until the walk is back at its start, with a cap so that a broken ring fails the
// test instead of hanging it. Expected messages carry line numbers, so lines of the model text
// must not shift.
class MergeTest : public instantiate_test::Pass1Fixture {};

const char *const kFamily = R"(
MODEL m0;
    x IS_A length;
END m0;
MODEL m1 REFINES m0;
    y IS_A length;
END m1;
MODEL m2 REFINES m1;
    z IS_A length;
END m2;
MODEL other;
END other;
)";

TEST_F(MergeTest, ThreeConformableInstancesBecomeOne) {
  Load(std::string(kFamily) + R"(
MODEL same3;
    a IS_A m0;
    b IS_A m1;
    c IS_A m2;
    a, b, c ARE_THE_SAME;
END same3;
)");
  Outcome r = Instantiate("same3");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  Instance *a = Find(r.root, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Find(r.root, "b"), a);
  EXPECT_EQ(Find(r.root, "c"), a);
  // The survivor has the most refined type of the three, although a is named first and was
  // declared with the least refined.
  EXPECT_EQ(InstanceTypeDesc(a), Type("m2"));
  EXPECT_TRUE(BListEmpty(InstanceBitList(r.root)));
}

TEST_F(MergeTest, UnconformableInstancesAreReportedAndLeftAlone) {
  Load(std::string(kFamily) + R"(
MODEL unlike;
    a IS_A m1;
    d IS_A other;
    a, d ARE_THE_SAME;
END unlike;
)");
  Outcome r = Instantiate("unlike");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "ARE_THE_SAME statement contains unconformable instances" +
                            At(17) + "  a, d ARE_THE_SAME;\n");
  EXPECT_NE(Find(r.root, "a"), Find(r.root, "d"));
  EXPECT_EQ(InstanceTypeDesc(Find(r.root, "a")), Type("m1"));
  EXPECT_EQ(InstanceTypeDesc(Find(r.root, "d")), Type("other"));
}

// The types agree here, and it is the values 1 and 2 that stand in the way. The refused merge must
// leave both constants apart with their values, and it counts as finished, so nothing stays
// pending.
TEST_F(MergeTest, ConflictingConstantsAreReportedAndThePhaseGoesOn) {
  Load(R"(
MODEL clash;
    p, q IS_A integer_constant;
    p :== 1;
    q :== 2;
    p, q ARE_THE_SAME;
    after IS_A length;
END clash;
)");
  Outcome r = Instantiate("clash");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.slot, 0u);
  EXPECT_NE(Find(r.root, "p"), Find(r.root, "q"));
  EXPECT_EQ(GetIntegerAtomValue(Find(r.root, "p")), 1);
  EXPECT_EQ(GetIntegerAtomValue(Find(r.root, "q")), 2);
  EXPECT_NE(Find(r.root, "after"), nullptr);
  const std::string tail = "ARE_THE_SAME could not merge the instances" + At(6) +
                           "  p, q ARE_THE_SAME;\n"
                           "  Incorrect statement (final warning) at " +
                           Module() +
                           ":6\n"
                           "  All future occurences of this statement will be ignored.\n"
                           "\n";
  // For a text shorter than tail the subtraction below would wrap round and substr would throw, so
  // this check stops the test first and shows the messages.
  ASSERT_GE(r.messages.size(), tail.size()) << r.messages;
  EXPECT_EQ(r.messages.substr(r.messages.size() - tail.size()), tail) << r.messages;
  EXPECT_GT(r.messages.size(), tail.size()) << "the merge gives its own reason first";
}

// The first ARE_ALIKE raises a to m1 and ties it to b; the second raises c from m0 to m1 and adds
// it. Naming a twice, or again in the second statement, must not enter it in the ring again.
TEST_F(MergeTest, AlikeNamingOneInstanceTwiceRefinesOnce) {
  Load(std::string(kFamily) + R"(
MODEL alike;
    a IS_A m0;
    b IS_A m1;
    c IS_A m0;
    a, a, b ARE_ALIKE;
    a, b, c ARE_ALIKE;
END alike;
)");
  Outcome r = Instantiate("alike");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  Instance *a = Find(r.root, "a");
  Instance *b = Find(r.root, "b");
  Instance *c = Find(r.root, "c");
  EXPECT_NE(a, b);
  EXPECT_EQ(InstanceTypeDesc(a), Type("m1"));
  EXPECT_EQ(InstanceTypeDesc(b), Type("m1"));
  EXPECT_EQ(InstanceTypeDesc(c), Type("m1"));
  // One ring of three.
  std::vector<Instance *> ring;
  Instance *k = a;
  do {
    ring.push_back(k);
    k = NextCliqueMember(k);
  } while (k != a && ring.size() < 10);
  EXPECT_EQ(ring.size(), 3u);
}

// bx is another name for b.x, a length and so an atom. fixed is a part of that atom and cannot be
// refined on its own.
TEST_F(MergeTest, RefinedToAMoreRefinedTypeButNotInsideAnAtom) {
  Load(std::string(kFamily) + R"(
MODEL refined;
    a IS_A m0;
    b IS_A m1;
    a IS_REFINED_TO m2;
    b IS_REFINED_TO m0;
    bx ALIASES b.x;
    bx.fixed IS_REFINED_TO boolean;
END refined;
)");
  Outcome r = Instantiate("refined");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.slot, 0u);
  EXPECT_EQ(InstanceTypeDesc(Find(r.root, "a")), Type("m2"));
  // A less refined target leaves the instance as it is.
  EXPECT_EQ(InstanceTypeDesc(Find(r.root, "b")), Type("m1"));
  EXPECT_EQ(r.messages, "IS_REFINED_TO statement affects a part of an atom" + At(20) +
                            "  bx.fixed IS_REFINED_TO boolean;\n"
                            "  Incorrect statement (final warning) at " +
                            Module() +
                            ":20\n"
                            "  All future occurences of this statement will be ignored.\n"
                            "\n");
}

// late[2] is made once t is assigned, so the merge waits until a.c and b.c
// hold their different values.
TEST_F(MergeTest, ConflictsBelowTheTopAreReportedAndTheMergeStays) {
  // Two constants merged by name stay apart when their values differ. These holders are joined
  // although a.c is 1 and b.c is 2, because the clash lies in a part; it is reported but not
  // undone.
  Load(R"(
MODEL holder;
    c IS_A integer_constant;
    v IS_A length;
END holder;
MODEL below;
    t IS_A set OF integer_constant;
    a, b IS_A holder;
    late[t] IS_A holder;
    a.c :== 1;
    b.c :== 2;
    a, b, late[2] ARE_THE_SAME;
    t :== [1, 2];
END below;
)");
  Outcome r = Instantiate("below");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.slot, 0u);
  // The merge is done: one holder under the three names.
  Instance *a = Find(r.root, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Find(r.root, "b"), a);
  EXPECT_EQ(InstanceChild(Find(r.root, "late"), 2), a);
  EXPECT_TRUE(BListEmpty(InstanceBitList(r.root)));
  // The merge's own message, then the statement with the final warning.
  EXPECT_EQ(r.messages,
            "Integer constant value mismatch.\n"
            "ARE_THE_SAME merged the instances with conflicts in their parts" +
                At(12) +
                "  a, b, late[2] ARE_THE_SAME;\n"
                "  Incorrect statement (final warning) at " +
                Module() +
                ":12\n"
                "  All future occurences of this statement will be ignored.\n"
                "\n");
}

// Chains of merges along wide arrays, forwards and backwards, two chains
// joined at the end, and members of cliques merged: every slot ends with
// the one survivor, which lists its array once, and the joined clique
// holds each member once.
TEST_F(MergeTest, ChainsOfMergesAlongWideArraysLeaveOneInstanceInEverySlot) {
  // The first loop joins x[1] to x[75] and the second x[76] to x[150]. x[150], x[1] links the two
  // chains, so x[75], x[76] then names one instance twice. In y the pairs run downwards, from
  // y[150], y[149] to y[2], y[1]. a and b start as two cliques of 100, and pairing a[i] with
  // b[101-i] takes one member from each.
  Load(R"(
MODEL wide;
    x[1..150] IS_A length;
    y[1..150] IS_A length;
    a[1..100] IS_A length;
    b[1..100] IS_A length;
    FOR i IN [1..74] CREATE
        x[i], x[i+1] ARE_THE_SAME;
    END FOR;
    FOR i IN [76..149] CREATE
        x[i+1], x[i] ARE_THE_SAME;
    END FOR;
    x[150], x[1] ARE_THE_SAME;
    x[75], x[76] ARE_THE_SAME;
    FOR i IN [1..149] CREATE
        y[151-i], y[150-i] ARE_THE_SAME;
    END FOR;
    a[1..100] ARE_ALIKE;
    b[1..100] ARE_ALIKE;
    FOR i IN [1..100] CREATE
        a[i], b[101-i] ARE_THE_SAME;
    END FOR;
END wide;
)");
  Outcome r = Instantiate("wide");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.slot, 0u);
  for (const char *name : {"x", "y"}) {
    SCOPED_TRACE(name);
    Instance *array = Find(r.root, name);
    ASSERT_EQ(NumberChildren(array), 150u);
    Instance *one = InstanceChild(array, 1);
    for (unsigned long k = 2; k <= 150; k++) ASSERT_EQ(InstanceChild(array, k), one) << k;
    ASSERT_EQ(NumberParents(one), 1u);
    EXPECT_EQ(InstanceParent(one, 1), array);
  }
  Instance *a = Find(r.root, "a");
  Instance *b = Find(r.root, "b");
  std::vector<Instance *> ring;
  Instance *first = InstanceChild(a, 1);
  Instance *m = first;
  // The two cliques have 200 members together, and 100 merges leave 100. The cap lies above that,
  // so a ring with too many members gives a wrong count and not an endless walk.
  do {
    ring.push_back(m);
    m = NextCliqueMember(m);
  } while (m != first && ring.size() <= 200);
  ASSERT_EQ(ring.size(), 100u);
  // std::unique finds only equal neighbours and std::binary_search needs sorted input, so the sort
  // has to come before both.
  std::sort(ring.begin(), ring.end());
  EXPECT_EQ(std::unique(ring.begin(), ring.end()), ring.end());
  for (unsigned long k = 1; k <= 100; k++) {
    Instance *e = InstanceChild(a, k);
    EXPECT_EQ(InstanceChild(b, 101 - k), e) << k;
    EXPECT_TRUE(std::binary_search(ring.begin(), ring.end(), e)) << k;
    // The instance sits in two different arrays, in a at k and in b at 101 - k, hence two parents:
    // a[1] is also b[100].
    EXPECT_EQ(NumberParents(e), 2u) << k;
  }
}

// The members of one ring, walked from i (at most limit of them).
std::vector<Instance *> Ring(Instance *i, size_t limit = 1000) {
  // The start is entered before the first step, so a ring of one gives one entry.
  std::vector<Instance *> ring;
  Instance *m = i;
  do {
    ring.push_back(m);
    m = NextCliqueMember(m);
  } while (m != i && ring.size() <= limit);
  return ring;
}

// A clique of two halves, members of one half merged pairwise (each pair
// already in one ring), and then one half destroyed member by member: the
// ring keeps exactly the other half's members.
TEST_F(MergeTest, ACliqueKeepsItsOtherMembersWhenHalfOfItGoes) {
  // p.y and q.y together make one clique of 120. Merging q.y[1] with q.y[2], q.y[3] with q.y[4]
  // and so on takes 30 members out of it, which leaves 90.
  Load(R"(
MODEL half;
    y[1..60] IS_A length;
END half;
MODEL halves;
    p, q IS_A half;
    p.y[1..60], q.y[1..60] ARE_ALIKE;
    FOR i IN [1..30] CREATE
        q.y[2*i-1], q.y[2*i] ARE_THE_SAME;
    END FOR;
END halves;
)");
  Outcome r = Instantiate("halves");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.messages, "");
  Instance *qy = Find(Find(r.root, "q"), "y");
  ASSERT_NE(qy, nullptr);
  // The walk starts in q.y, the half that outlives p, so the same start can be used again after
  // the destruction.
  std::vector<Instance *> ring = Ring(InstanceChild(qy, 1));
  EXPECT_EQ(ring.size(), 90u);
  Instance *p = Find(r.root, "p");
  // The 60 lengths of p.y go with p, and each has to be unlinked from the ring, which leaves 90 -
  // 60 = 30. A link left behind would lead the second walk into freed memory.
  DestroyInstance(p, r.root);
  EXPECT_EQ(Find(r.root, "p"), nullptr);
  ring = Ring(InstanceChild(qy, 1));
  ASSERT_EQ(ring.size(), 30u);
  std::sort(ring.begin(), ring.end());
  for (unsigned long k = 1; k <= 60; k++) {
    Instance *e = InstanceChild(qy, k);
    // The pairs are (1,2), (3,4) up to (59,60), so an odd k has its partner one above and an even
    // k one below.
    EXPECT_EQ(e, InstanceChild(qy, k % 2 == 1 ? k + 1 : k - 1)) << k;
    EXPECT_TRUE(std::binary_search(ring.begin(), ring.end(), e)) << k;
  }
}

TEST_F(MergeTest, RefinedToAnUnconformableTypeIsRefused) {
  // m1 and m1b both refine m0, and neither refines the other. The refusal therefore depends on
  // ARE_ALIKE having run first, for an a still at m0 could become an m1b.
  Load(std::string(kFamily) + R"(
MODEL m1b REFINES m0;
END m1b;
MODEL elsewhere;
    a IS_A m0;
    b IS_A m1;
    a, b ARE_ALIKE;
    a IS_REFINED_TO m1b;
    after IS_A length;
END elsewhere;
)");
  Outcome r = Instantiate("elsewhere");
  ASSERT_NE(r.root, nullptr);
  EXPECT_EQ(r.slot, 0u);
  // a is an m1 once ARE_ALIKE has run, and m1b does not refine m1.
  EXPECT_EQ(InstanceTypeDesc(Find(r.root, "a")), Type("m1"));
  // The refused statement is dropped without stopping the phase, so the declaration that follows
  // it still takes effect.
  EXPECT_NE(Find(r.root, "after"), nullptr);
  EXPECT_EQ(r.messages,
            "Incompatible instance: a\n"
            "Unconformable refinement in IS_REFINED_TO statement" +
                At(20) +
                "  a IS_REFINED_TO m1b;\n"
                "  Incorrect statement (final warning) at " +
                Module() +
                ":20\n"
                "  All future occurences of this statement will be ignored.\n"
                "\n");
}

}  // namespace
