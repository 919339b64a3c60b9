// The prototype library and the instance dump, with stand-in instances
// named and destroyed through the hooks the instance tree sets: filing,
// replacing, unlinking from shared buckets, taking back, trimming and
// destroying (LeakSanitizer checks that every held instance is destroyed).
#include "compiler/prototype.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compiler/instance_types.h"
#include "compiler/symtab.h"
#include "front_end_helpers.h"

namespace {

// The head has to stay the first member: the helpers cast between Instance * and FakeInstance *,
// which works only while both share one address.
struct FakeInstance {
  Instance head;
  Symbol type;
};
std::multiset<Symbol> g_alive;  // type names of the stand-ins not destroyed yet

Symbol FakeName(Instance *i) { return reinterpret_cast<FakeInstance *>(i)->type; }
void FakeDestroy(Instance *i) {
  FakeInstance *f = reinterpret_cast<FakeInstance *>(i);
  g_alive.erase(g_alive.find(f->type));
  delete f;
}
// The caller owns the result until a table accepts it.
Instance *Fake(Symbol type) {
  g_alive.insert(type);
  return reinterpret_cast<Instance *>(new FakeInstance{{REAL_ATOM_INST}, type});
}
Symbol Sym(const std::string &s) { return AddSymbol(s.c_str()); }

// Three names that share one bucket of the tables.
std::vector<Symbol> SameBucketNames() {
  // With 1024 possible buckets, 2048 names could still sit two to a bucket, so the 2049th at the
  // latest makes a third; 20000 tries are ample.
  std::map<unsigned long, std::vector<Symbol>> by_bucket;
  for (int i = 0; i < 20000; i++) {
    Symbol s = Sym("bucket_mate_" + std::to_string(i));
    uint32_t p = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s));
    // Multiplies the low 32 bits of the symbol's address, wrapping, and keeps bits 20 to 29 as a
    // bucket number from 0 to 1023. This must match the tables' own hash, or the names would no
    // longer collide there.
    std::vector<Symbol> &v = by_bucket[((p * 1103515245u) >> 20) & 0x3ffu];
    v.push_back(s);
    if (v.size() == 3) return v;
  }
  return {};
}

class Tables : public ::testing::Test {
 protected:
  void SetUp() override {
    InitPrototypeLibrary();
    InitInstanceDump();
    g_prototype_type_name_hook = FakeName;
    g_prototype_destroy_hook = FakeDestroy;
  }
  // The tables are emptied while the hooks are still set, since their instances are destroyed
  // through FakeDestroy. Only then can g_alive be checked for leftovers.
  void TearDown() override {
    DestroyPrototypeLibrary();
    DestroyInstanceDump();
    EXPECT_TRUE(g_alive.empty());
    g_prototype_type_name_hook = nullptr;
    g_prototype_destroy_hook = nullptr;
  }
};

TEST_F(Tables, PrototypesAreFiledReplacedAndDeletedByName) {
  Instance *a = Fake(Sym("flow"));
  AddPrototype(a);
  AddPrototype(nullptr);
  EXPECT_EQ(LookupPrototype(Sym("flow")), a);
  EXPECT_EQ(LookupPrototype(Sym("pressure")), nullptr);
  EXPECT_EQ(PrototypeCount(), 1u);

  Instance *b = Fake(Sym("flow"));
  ::testing::internal::CaptureStderr();
  AddPrototype(b);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning replacing prototype.\n");
  EXPECT_EQ(LookupPrototype(Sym("flow")), b);
  EXPECT_EQ(PrototypeCount(), 1u);
  EXPECT_EQ(g_alive.count(Sym("flow")), 1u);

  DeletePrototype(Sym("pressure"));  // absent: nothing
  DeletePrototype(Sym("flow"));
  EXPECT_EQ(LookupPrototype(Sym("flow")), nullptr);
  EXPECT_EQ(PrototypeCount(), 0u);
  EXPECT_TRUE(g_alive.empty());
}

TEST_F(Tables, NamesSharingABucketStaySeparate) {
  std::vector<Symbol> mates = SameBucketNames();
  ASSERT_EQ(mates.size(), 3u);
  for (Symbol s : mates) AddPrototype(Fake(s));
  EXPECT_EQ(PrototypeCount(), 3u);
  // Removes the name added second, so the entries added before and after it must both survive the
  // unlinking.
  DeletePrototype(mates[1]);
  EXPECT_EQ(LookupPrototype(mates[1]), nullptr);
  ASSERT_NE(LookupPrototype(mates[0]), nullptr);
  ASSERT_NE(LookupPrototype(mates[2]), nullptr);
  EXPECT_EQ(FakeName(LookupPrototype(mates[0])), mates[0]);
  EXPECT_EQ(FakeName(LookupPrototype(mates[2])), mates[2]);

  // The dump keeps its bucket in name order whatever the order of adding.
  for (Symbol s : {mates[2], mates[0], mates[1], mates[0]}) AddInstanceToDump(Fake(s));
  // Four adds under three names: mates[0] came twice, so types and instances differ by one.
  EXPECT_EQ(InstanceDumpTypeCount(), 3u);
  EXPECT_EQ(InstanceDumpCount(), 4u);
  EmptyDumpOfType(mates[0]);
  EXPECT_EQ(InstanceDumpTypeCount(), 2u);
  EXPECT_EQ(InstanceDumpCount(), 2u);
  EXPECT_EQ(g_alive.count(mates[0]), 1u);  // only its prototype is left
  for (Symbol s : {mates[1], mates[2]}) {
    Instance *i = FindInstanceInDump(s);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(FakeName(i), s);
    // The find took the instance out of the dump, so the test now owns it and must destroy it.
    FakeDestroy(i);
  }
  EXPECT_EQ(InstanceDumpTypeCount(), 0u);

  // TearDown calls this again, so destroying an already empty library has to be harmless.
  DestroyPrototypeLibrary();
  EXPECT_EQ(PrototypeCount(), 0u);
  EXPECT_TRUE(g_alive.empty());
}

TEST_F(Tables, DumpTakesBackTheNewestAndTrimsToTenPerType) {
  Symbol pump = Sym("pump");
  Symbol valve = Sym("valve");
  std::vector<Instance *> pumps;
  for (int i = 0; i < 12; i++) {
    pumps.push_back(Fake(pump));
    AddInstanceToDump(pumps.back());
  }
  for (int i = 0; i < 3; i++) AddInstanceToDump(Fake(valve));
  AddInstanceToDump(nullptr);
  EXPECT_EQ(InstanceDumpCount(), 15u);
  EXPECT_EQ(InstanceDumpTypeCount(), 2u);

  Instance *back = FindInstanceInDump(pump);
  EXPECT_EQ(back, pumps[11]);
  FakeDestroy(back);
  EXPECT_EQ(FindInstanceInDump(Sym("")), nullptr);
  EXPECT_EQ(FindInstanceInDump(Sym("tank")), nullptr);

  TrimInstanceDump();
  // Twelve pumps less the one taken back leave eleven, so trimming destroys just pumps[10]; the
  // three valves are under the limit.
  EXPECT_EQ(g_alive.count(pump), 10u);
  EXPECT_EQ(g_alive.count(valve), 3u);
  EXPECT_EQ(InstanceDumpCount(), 13u);
  // The oldest ten are kept; the newest goes first.
  EXPECT_EQ(FindInstanceInDump(pump), pumps[9]);
  FakeDestroy(pumps[9]);

  EmptyDumpOfType(nullptr);
  EmptyDumpOfType(Sym(""));
  EmptyDumpOfType(valve);
  EXPECT_EQ(g_alive.count(valve), 0u);
  // Nine pumps remain, which keeps their type's entry.
  EXPECT_EQ(InstanceDumpTypeCount(), 1u);
  DestroyInstanceDump();
  EXPECT_EQ(InstanceDumpCount(), 0u);
  EXPECT_EQ(InstanceDumpTypeCount(), 0u);
  EXPECT_TRUE(g_alive.empty());
  // Taking back the last instance of a type removes its entry.
  AddInstanceToDump(Fake(valve));
  FakeDestroy(FindInstanceInDump(valve));
  EXPECT_EQ(InstanceDumpTypeCount(), 0u);
  EXPECT_EQ(FindInstanceInDump(valve), nullptr);
}

TEST_F(Tables, WithoutTheInstanceTreeNothingCanBeFiled) {
  g_prototype_type_name_hook = nullptr;
  // Lives on the stack and is not in g_alive, so a table that accepted it would end up deleting it
  // wrongly; refusal leaves it with the caller.
  FakeInstance f{{REAL_ATOM_INST}, Sym("flow")};
  ::testing::internal::CaptureStderr();
  AddPrototype(&f.head);
  AddInstanceToDump(&f.head);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "AddPrototype: instance without type name refused.\n"
            "AddInstanceToDump: instance without type name refused.\n");
  EXPECT_EQ(PrototypeCount(), 0u);
  EXPECT_EQ(InstanceDumpCount(), 0u);
}

}  // namespace
