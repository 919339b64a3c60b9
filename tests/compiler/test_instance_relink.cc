// Re-linking: back-reference lists handed over whole or entry by entry,
// child pointers moved to their names' places in a longer child list, and
// clique rings that take a replacement node in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "refine_helpers.h"

namespace {

using instance_test::Sym;
using instance_test::Type;
using refine_test::RefineTest;

// Each test sets up an old and a new side, runs one re-linking function and checks that nothing is
// left on the old side.
class Relinking : public RefineTest {};

TEST_F(Relinking, ASurvivorWithoutAListTakesTheOldListItself) {
  Instance *old = Keep(Make("length"));
  Instance *nw = Keep(Make("length"));
  Instance *r = Keep(CreateRelationInstance(FindRelationType(), e_token));
  AddRelation(old, r);
  FixRelations(old, nw);
  EXPECT_EQ(RelationsCount(old), 0u);
  ASSERT_EQ(RelationsCount(nw), 1u);
  EXPECT_EQ(RelationsForAtom(nw, 1), r);
  // r was created without a relation record, so the test takes its back reference out by hand
  // before cleanup.
  RemoveRelation(nw, r);
}

TEST_F(Relinking, WhenListsAreJoinedWithoutDuplicates) {
  Instance *old = Keep(Make("boolean"));
  Instance *nw = Keep(Make("boolean"));
  Instance *w1 = Keep(MakeWhen(old, {}));
  Instance *w2 = Keep(MakeWhen(nw, {}));
  // The entries of old go behind those nw already has, giving w2, w1, and the variable list of w1
  // is changed to name nw.
  FixWhens(old, nw);
  ASSERT_EQ(WhensCount(nw), 2u);
  EXPECT_EQ(WhensForInstance(nw, 1), w2);
  EXPECT_EQ(WhensForInstance(nw, 2), w1);
  EXPECT_EQ(WhenVariable(w1, 1), nw);
  EXPECT_EQ(GetInstanceWhens(old), nullptr);
  // Neither WHEN names old any more, so a second pass warns once for each of the two WHENs on nw.
  std::string msg = parser_test::Capture([&] { FixWhensForRefinement(old, nw); });
  EXPECT_EQ(
      msg,
      "Warning ModifiyWhenPointers not found.\nThis shouldn't effect your usage at all.\n"
      "Warning ModifiyWhenPointers not found.\nThis shouldn't effect your usage at "
      "all.\n");
}

TEST_F(Relinking, ChildPointersMoveToTheirNamesInALongerList) {
  const ChildList *from = GetChildList(Type("cell"));
  const ChildList *to = GetChildList(Type("grown_cell"));
  unsigned long a = ChildListLength(from);
  unsigned long b = ChildListLength(to);
  ASSERT_EQ(b, a + 2);
  std::vector<Instance *> marks(b);
  std::vector<Instance *> ptrs(b, nullptr);
  for (unsigned long k = 0; k < a; k++) {
    // Made-up addresses, 0x1000, 0x2000 and so on, mark each child; they are only compared, never
    // followed.
    marks[k] = reinterpret_cast<Instance *>(0x1000 * (k + 1));
    ptrs[k] = marks[k];
  }
  // Pointers move within the one array, so it needs room for all b children though only the first
  // a are filled.
  ReorderChildPointers(ptrs.data(), from, to, a, b);
  for (unsigned long k = 0; k < a; k++) {
    unsigned long pos = ChildListPos(to, ChildListName(from, k + 1));
    // Child list places count from 1 and the array from 0, hence pos - 1.
    EXPECT_EQ(ptrs[pos - 1], marks[k]) << ChildListName(from, k + 1);
  }
  EXPECT_EQ(ptrs[ChildListPos(to, Sym("bb")) - 1], nullptr);
  EXPECT_EQ(ptrs[ChildListPos(to, Sym("e")) - 1], nullptr);
  // with no old children nothing moves
  std::vector<Instance *> none(b, nullptr);
  ReorderChildPointers(none.data(), from, to, 0, b);
  for (Instance *p : none) EXPECT_EQ(p, nullptr);
}

TEST_F(Relinking, AReplacementTakesItsPlaceInTheRing) {
  for (size_t size : {1u, 3u}) {
    SCOPED_TRACE(size);
    std::vector<Instance *> ring;
    for (size_t k = 0; k < size; k++) ring.push_back(Keep(Make("length")));
    MakeRing(ring);
    Instance *old = ring[0];
    Instance *nw = Keep(Make("length"));
    // The successor must be read before old is closed on itself. The member ahead of old still
    // points at old until FixCliqueLink redirects it to nw.
    SetNextCliqueMember(nw, NextCliqueMember(old));
    SetNextCliqueMember(old, old);
    FixCliqueLink(old, nw);
    // With size 1 only nw remains, and nw, which pointed at old, must end up pointing at itself;
    // with size 3 it joins the other two.
    std::set<Instance *> expect(ring.begin() + 1, ring.end());
    expect.insert(nw);
    EXPECT_EQ(Ring(nw), expect);
    EXPECT_EQ(NextCliqueMember(old), old);
  }
}

}  // namespace
