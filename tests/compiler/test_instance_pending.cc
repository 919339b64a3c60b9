// The pending list: insertion at the top and below an entry, rotation,
// the handshake between entry and instance with its wrong calls, and the
// count of unfinished work below an instance; and the two record pools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/bitlist.h"
#include "instance_helpers.h"
#include "tests/support/capture.h"
#include "tests/support/pool_report.h"

namespace {

using instance_test::InstanceTest;
using instance_test::Sym;
using instance_test::Type;

class Pending : public InstanceTest {
 public:
  // Walks the list from top to bottom and returns the instances in that order, so a test can
  // compare the whole list with one vector.
  static std::vector<Instance *> List() {
    std::vector<Instance *> v;
    for (PendingEntry *e = TopOfPendingList(); e != nullptr; e = e->next) {
      v.push_back(PendingInstance(e));
    }
    return v;
  }
  // A model with every statement done.
  Instance *Finished(const char *type) {
    Instance *m = Keep(Make(type));
    BitList *b = InstanceBitList(m);
    // A set bit marks a statement still to be done, so clearing the bits leaves a model with no
    // work of its own. What is counted below it then comes from its children.
    for (unsigned long k = 0; k < BListLength(b); k++) ClearBit(b, k);
    return m;
  }
};

TEST_F(Pending, InsertionAndRotation) {
  ASSERT_EQ(NumberPending(), 0u);
  Instance *a = Keep(Make("box"));
  Instance *b = Keep(Make("box"));
  Instance *c = Keep(Make("box"));
  PendingEntry *ea = InsertPendingEntry(nullptr, a);
  EXPECT_EQ(TopOfPendingList(), ea);
  EXPECT_EQ(BottomOfPendingList(), ea);
  PendingEntry *eb = InsertPendingEntry(ea, b);  // below the bottom: the new bottom
  EXPECT_EQ(BottomOfPendingList(), eb);
  InsertPendingEntry(ea, c);  // between
  // Inserting below an entry puts the new one directly after it: b went below a, then c went below
  // a as well and so stands before b. Positions count from 1, and both 0 and 4 fall outside a list
  // of three.
  EXPECT_EQ(List(), (std::vector<Instance *>{a, c, b}));
  EXPECT_EQ(PendingEntryAt(2)->inst, c);
  EXPECT_EQ(PendingEntryAt(0), nullptr);
  EXPECT_EQ(PendingEntryAt(4), nullptr);
  MovePendingToBottom(ea);
  EXPECT_EQ(List(), (std::vector<Instance *>{c, b, a}));
  // The second entry is b here. Moving it from the middle must join its neighbours c and a, and
  // make b the new bottom.
  MovePendingToBottom(PendingEntryAt(2));
  EXPECT_EQ(List(), (std::vector<Instance *>{c, a, b}));
  EXPECT_EQ(NumberPending(), 3u);
  // Removal works on both sides: the entry leaves the list and the instance no longer counts as
  // pending, which is what lets a be inserted again below.
  RemoveInstance(a);
  EXPECT_EQ(List(), (std::vector<Instance *>{c, b}));
  EXPECT_FALSE(InstanceIsPending(a));
  ClearPendingList();
  EXPECT_EQ(NumberPending(), 0u);
  EXPECT_FALSE(InstanceIsPending(b));
  EXPECT_EQ(TopOfPendingList(), nullptr);

  PendingEntry *only = InsertPendingEntry(nullptr, a);
  // Moving the sole entry must leave it as both top and bottom; unlinking it carelessly would lose
  // the list.
  MovePendingToBottom(only);
  EXPECT_EQ(TopOfPendingList(), only);
  EXPECT_EQ(BottomOfPendingList(), only);
  AppendPendingInstance(b);
  EXPECT_EQ(List(), (std::vector<Instance *>{a, b}));
  ClearPendingList();
}

TEST_F(Pending, WrongCallsAreReportedAndChangeNothing) {
  Instance *a = Keep(Make("box"));
  Instance *b = Keep(Make("box"));
  std::string msg = parser_test::Capture([&] { EXPECT_EQ(InstanceIsPending(a), 0); });
  EXPECT_EQ(msg, "");
  InsertPendingEntry(nullptr, a);
  // b's field points at a's entry.
  reinterpret_cast<ModelInstance *>(b)->pending =
      reinterpret_cast<ModelInstance *>(a)->pending;
  // An instance is pending when its field leads to an entry and that entry names it in return.
  // Here b's field leads to an entry that names a, so b is not pending, and removing it must not
  // take a's entry away.
  msg = parser_test::Capture([&] {
    EXPECT_EQ(InstanceIsPending(b), 0);
    RemoveInstance(b);
  });
  EXPECT_EQ(msg,
            "ERROR: Incorrect handshake in pending.c\n"
            "ERROR: Bogus instance to RemoveInstance in pending.c\n");
  EXPECT_EQ(NumberPending(), 1u);
  msg = parser_test::Capture([&] { MovePendingInstance(a, b); });
  EXPECT_EQ(msg, "");  // b's entry names a: re-pointed to b
  EXPECT_EQ(PendingInstance(TopOfPendingList()), b);
  // With no entry to start from there is nothing to re-point, so the same call is now refused with
  // a message.
  reinterpret_cast<ModelInstance *>(a)->pending = nullptr;
  msg = parser_test::Capture([&] { MovePendingInstance(a, b); });
  EXPECT_EQ(msg, "Bogus ChangeInstance call to pendings.c\n");
  ClearPendingList();
  // An empty list refuses even a pending-looking field.
  PendingEntry fake = {nullptr, nullptr, a};
  reinterpret_cast<ModelInstance *>(a)->pending = &fake;
  msg = parser_test::Capture([&] { RemoveInstance(a); });
  EXPECT_EQ(msg, "ERROR: No pendings in call to RemoveInstance in pending.c\n");
  // The entry lives on this test's stack while the fixture still keeps a, so the field must be
  // cleared before the test ends.
  reinterpret_cast<ModelInstance *>(a)->pending = nullptr;
}

TEST_F(Pending, UnfinishedWorkIsCounted) {
  // A null instance counts as 1 and not as 0, so a bad pointer cannot pass for finished work.
  std::string msg =
      parser_test::Capture([&] { EXPECT_EQ(NumberPendingInstances(nullptr), 1u); });
  EXPECT_EQ(msg, "null pointer given to NumberPendingInstances\n");
  // A model with statements left counts, also when not on the list.
  Instance *box = Keep(Make("box"));
  EXPECT_EQ(NumberPending(), 0u);
  EXPECT_GT(NumberPendingInstances(box), 0u);
  // Finished models count only their unexpanded arrays of atoms.
  Instance *h = Finished("holder");
  EXPECT_EQ(NumberPendingInstances(h), 0u);
  Instance *rels = CreateArrayInstance(ArrayType(FindRelationType(), {1}, 1), 1);
  LinkToParentByPos(h, rels, Slot(h, "s"));
  // An unexpanded array of relations is left out of the count, while the array of atoms linked
  // next adds 1.
  EXPECT_EQ(NumberPendingInstances(h), 0u);
  EXPECT_EQ(HasUnexpandedArrays(h), 0);
  Instance *atoms = CreateArrayInstance(ArrayType(Type("length"), {1, 1}), 1);
  LinkToParentByPos(h, atoms, Slot(h, "z"));
  EXPECT_EQ(NumberPendingInstances(h), 1u);
  EXPECT_EQ(HasUnexpandedArrays(h), 1);
  SetInstValue *keys = IntSet({1});
  ExpandArray(atoms, 1, keys, nullptr, nullptr, nullptr);
  // The count goes by array and not by level: with one of two levels expanded it stays at 1, and
  // it drops to 0 when the last level is done.
  EXPECT_EQ(NumberPendingInstances(h), 1u);  // its second level waits
  ExpandArray(atoms, 2, keys, nullptr, nullptr, nullptr);
  EXPECT_EQ(NumberPendingInstances(h), 0u);
  EXPECT_EQ(HasUnexpandedArrays(h), 0);
  DestroySet(keys);
}

TEST_F(Pending, ThePools) {
  std::string report = tlm_test::Capture([](FILE *f) { ReportPendingPool(f); });
  // Searching backwards from position 0 can match at the very start alone, so this checks that the
  // report begins with the pool's name.
  EXPECT_EQ(report.rfind("PendingPool ", 0), 0u);
  Instance *a = Keep(Make("box"));
  // Read after the instance is made, so the difference of one is due to the pending entry alone.
  long before =
      tlm_test::ElementsInUse(tlm_test::Capture([](FILE *f) { ReportPendingPool(f); }));
  InsertPendingEntry(nullptr, a);
  long during =
      tlm_test::ElementsInUse(tlm_test::Capture([](FILE *f) { ReportPendingPool(f); }));
  EXPECT_EQ(during, before + 1);
  ClearPendingList();
  parpendingentry *p = CreatePPE();
  ASSERT_NE(p, nullptr);
  DestroyPPE(p);
  std::string ppe = parser_test::Capture(ppe_report_pool);
  EXPECT_EQ(ppe.rfind("parpendingentrysPool ", 0), 0u);
  std::string nanny = parser_test::Capture(ReportInstanceNanny);
  EXPECT_EQ(nanny.rfind("InstanceNanny ", 0), 0u);
  // The pools are set up already, so another call must end the program with status 2. Each such
  // call runs in a child process, which keeps the test program and its pools alive.
  EXPECT_EXIT(InitPendingPool(), ::testing::ExitedWithCode(2),
              "ERROR: InitPendingPool called twice.");
  EXPECT_EXIT(ppe_init_pool(), ::testing::ExitedWithCode(2),
              "ERROR: ppe_init_pool called twice.");
  EXPECT_EXIT(InitInstanceNanny(), ::testing::ExitedWithCode(2),
              "ERROR: InitInstanceNanny called twice.");
}

}  // namespace
