// User data through a real interpreter: records created, saved, restored,
// queried, printed and destroyed, and snapshots kept valid while their
// trees are refined, re-instantiated and destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/instance_value.h"
#include "interface/userdata.h"
#include "tests/interface/plant_test.h"
#include "utilities/hashpjw.h"

namespace {

using interface_test::Answer;
using interface_test::Err;
using interface_test::Ok;

// Both helpers read the C++ side directly, so a check on pairs or values does not depend on the
// commands under test reporting themselves correctly.
class UserDataTest : public interface_test::PlantTest {
 protected:
  // A missing record and a record without pairs both give 0, so a test that expects 0 has to show
  // by other means that the record exists.
  static size_t Pairs(const char *id) {
    const UserData *r = UserDataLookup(id);
    return r != nullptr ? r->pairs.size() : 0;
  }
  static double Value(const char *name) { return RealAtomValue(At(name)); }
};

TEST_F(UserDataTest, CreateSaveRestoreQueryAndDestroy) {
  FillBrowser({"s"});
  // The rows share one interpreter and run in order, so a row may rely on records made above it.
  // The number in a new id comes from one counter for all types: real_info0, real_info1, probe2,
  // then inst3. The refused type "thing" in between uses up no number, and the word given as type
  // becomes the prefix even where it is an abbreviation, as "probe" is for probe_info.
  struct Case {
    std::string script;
    Answer want;
  } cases[] = {
      {"__userdata_create real_info", Ok("real_info0")},
      {"__userdata_create real_info", Ok("real_info1")},
      {"__userdata_create probe", Ok("probe2")},
      {"__userdata_create thing", Err("Unknown user_data type given")},
      {"__userdata_create", Err("wrong # args : Usage __userdata_create type")},
      {"__userdata_create a b", Err("wrong # args : Usage __userdata_create type")},
      {"__userdata_create inst", Ok("inst3")},
      {"__userdata_save current snap", Ok("")},
      {"__userdata_save current probe2", Err("Incompatible types with Saving Values")},
      {"__userdata_save nosuch snap2", Err("Error with the reference instance")},
      {"__userdata_save real_info0 snap2", Err("Error with the reference instance")},
      {"__userdata_save inst3 snap2", Err("reference instance is NULL")},
      {"__userdata_save search snap2", Err("reference instance is NULL")},
      {"__userdata_save current", Err("__userdata_save from to")},
      {"__userdata_restore nosuch", Err("user_data requested does not exist")},
      {"__userdata_restore probe2", Err("cannot restore non real_info")},
      {"__userdata_restore real_info0", Err("cannot restore non real_info")},
      {"__userdata_restore", Err("wrong # args : Usage __userdata_restore id")},
      {"__userdata_query type snap", Ok("real_info")},
      {"__userdata_query typ snap", Err("Invalid args to __userdata_query")},
      {"__userdata_query type probe2", Ok("probe_info")},
      {"__userdata_query type inst3", Ok("inst_info")},
      {"__userdata_query type nosuch", Ok("error_info")},
      {"__userdata_query exists snap", Ok("1")},
      {"__userdata_query exis nosuch", Ok("0")},
      {"__userdata_query other snap", Err("Invalid args to __userdata_query")},
      {"__userdata_query type", Err("wrong # args : __userdata_query ?type?exists? id")},
      {"__userdata_destroy one", Err("incorrect args to __userdata_destroy")},
      {"__userdata_destroy some probe2", Err("incorrect args to __userdata_destroy")},
      {"__userdata_destroy",
       Err("wrong # args : Usage __userdata_destroy ?one?all? <id>")},
      {"__userdata_destroy one probe2", Ok("")},
      {"__userdata_query exists probe2", Ok("0")},
      {"__userdata_destroy one nosuch", Ok("")},
      {"__userdata_query exists real_info1", Ok("1")},
  };
  for (const Case &c : cases) EXPECT_EQ(RunQuiet(c.script), c.want) << c.script;

  // every real atom and every real child of s: eleven atoms of the pr_
  // types, the solver_var and its five real children
  EXPECT_EQ(Pairs("snap"), 17u);
  const char *const names[] = {"s.m", "s.w", "s.cells[2].x", "s.sv", "s.sv.lower_bound"};
  // The values s held when the table above saved snap, in the order of names. The loops use one
  // index for both arrays, so a new name needs its value at the same place.
  const double saved[] = {1.5, 0, 2, 0.5, -1e20};
  // 42 differs from the five saved values, so a restore that skipped one of these atoms would show
  // up.
  for (const char *n : names) SetRealAtomValue(At(n), 42, 0);
  EXPECT_EQ(Run("__userdata_restore snap"), Ok(""));
  for (int k = 0; k < 5; k++) EXPECT_DOUBLE_EQ(Value(names[k]), saved[k]) << names[k];

  // a save under an existing snapshot refreshes its values
  SetRealAtomValue(At("s.m"), 8, 0);
  EXPECT_EQ(Run("__userdata_save current snap"), Ok(""));
  // 8 was saved and 9 written afterwards. Reading 9 would mean the restore did nothing, and 1.5
  // that the second save left the old values in place.
  SetRealAtomValue(At("s.m"), 9, 0);
  EXPECT_EQ(Run("__userdata_restore snap"), Ok(""));
  EXPECT_DOUBLE_EQ(Value("s.m"), 8);
  EXPECT_EQ(Pairs("snap"), 17u);

  // "all" with an extra word empties the table; init empties it only then
  EXPECT_EQ(Run("__userdata_destroy all now"), Ok(""));
  EXPECT_EQ(Run("__userdata_print"), Ok("{}"));
  // Numbers 0 to 3 went to the four records created in the table. A save takes no number and
  // emptying the table does not restart the counter, so this one is 4; after the init below it
  // goes on with 5.
  EXPECT_EQ(Run("__userdata_create list"), Ok("list4"));
  EXPECT_EQ(Run("__userdata_init"), Ok(""));
  EXPECT_EQ(Run("__userdata_query exists list4"), Ok("0"));
  EXPECT_EQ(Run("__userdata_create list"), Ok("list5"));
  EXPECT_EQ(Run("__userdata_init x y"), Ok(""));
  EXPECT_EQ(Run("__userdata_query exists list5"), Ok("1"));
}

TEST_F(UserDataTest, PrintWalksTheBucketsAndEachChainFromItsHead) {
  FillBrowser({"s"});
  // Parallel lists in order of creation, so a higher index means a newer record. The ids are taken
  // from the answers and not spelled out, which keeps the test independent of how they are
  // numbered.
  std::vector<std::string> ids, kinds;
  for (int k = 0; k < 6; k++) {
    ids.push_back(Run("__userdata_create real_info").result);
    kinds.push_back("real_info");
  }
  for (int k = 0; k < 3; k++) {
    ids.push_back(Run("__userdata_create probe_info").result);
    kinds.push_back("probe_info");
  }
  // buckets in order, newest first within a bucket
  auto expected = [&] {
    // Pairs of bucket and negated index, so that a plain ascending sort gives newest first within
    // a bucket: records 2 and 5 in one bucket sort as -5, -2. The hash and the bucket count must
    // be those of the table itself, or the predicted order is meaningless.
    std::vector<std::pair<unsigned long, int>> order;
    for (int k = 0; k < static_cast<int>(ids.size()); k++) {
      order.push_back({hashpjw(ids[k].c_str(), USERDATA_BUCKETS), -k});
    }
    std::sort(order.begin(), order.end());
    std::vector<std::string> items;
    for (const auto &[bucket, minus_k] : order) {
      items.push_back(" " + ids[-minus_k] + " " + kinds[-minus_k]);
    }
    return items;
  };
  // Built as literal text to pin the exact layout: an item starts with a space inside its braces
  // and is followed by a space, the last one included.
  std::string want = "{";
  for (const std::string &item : expected()) want += "{" + item + "} ";
  EXPECT_EQ(Run("__userdata_print"), Ok(want + "}"));

  // an id holding a brace is still one item
  ASSERT_EQ(Run("__userdata_save current odd\\ \\{id"), Ok(""));
  // The saved record is the newest, so it goes at the end of the lists. The lambda holds them by
  // reference and takes the addition into account at its next call.
  ids.push_back("odd {id");
  kinds.push_back("real_info");
  Answer printed = Run("__userdata_print");
  ASSERT_EQ(printed.code, TCL_OK);
  ASSERT_EQ(printed.result.front(), '{');
  ASSERT_EQ(printed.result.back(), '}');
  // The unbalanced brace forces another way of quoting, so the text inside the outer braces is
  // split into list items and compared item by item rather than as a string.
  EXPECT_EQ(Words(printed.result.substr(1, printed.result.size() - 2)), expected());
}

TEST_F(UserDataTest, TheCounterPassesOverAnIdASaveTook) {
  FillBrowser({"s"});
  EXPECT_EQ(Run("__userdata_create real_info"), Ok("real_info0"));
  // real_info1 is the id the counter would produce next. The create that follows must skip it, and
  // the pair counts at the end show that the snapshot was kept and the new record started empty.
  EXPECT_EQ(Run("__userdata_save current real_info1"), Ok(""));
  EXPECT_EQ(Run("__userdata_create real_info"), Ok("real_info2"));
  EXPECT_EQ(Run("__userdata_query type real_info2"), Ok("real_info"));
  EXPECT_EQ(Pairs("real_info1"), 17u);
  EXPECT_EQ(Pairs("real_info2"), 0u);
}

TEST_F(UserDataTest, SnapshotsFollowRefinementAndDestroyedTrees) {
  ASSERT_EQ(RunQuiet("sim_instantiate g pr_grow"), Ok("0"));
  FillBrowser({"g"});
  ASSERT_EQ(Run("__userdata_save current gsnap"), Ok(""));
  EXPECT_EQ(Pairs("gsnap"), 2u);  // g.a and g.p.b
  // the part is refined when the tree is built again: the pairs follow it
  SetIntegerAtomValue(At("g.n"), 1, 0);
  ASSERT_EQ(RunQuiet("sim_reinstantiate g"), Ok("0"));
  ASSERT_NE(At("g.p.c"), nullptr);
  SetRealAtomValue(At("g.a"), 5, 0);
  SetRealAtomValue(At("g.p.b"), 6, 0);
  SetRealAtomValue(At("g.p.c"), 7, 0);
  ASSERT_EQ(Run("__userdata_save current gsnap"), Ok(""));
  EXPECT_EQ(Pairs("gsnap"), 2u);  // the new atom g.p.c is not added
  // 5, 6 and 7 are distinct and then wiped, so the restore must bring back 5 and 6 to the right
  // atoms, while g.p.c stays 0 because the snapshot has no pair for it.
  for (const char *n : {"g.a", "g.p.b", "g.p.c"}) SetRealAtomValue(At(n), 0, 0);
  ASSERT_EQ(Run("__userdata_restore gsnap"), Ok(""));
  EXPECT_DOUBLE_EQ(Value("g.a"), 5);
  EXPECT_DOUBLE_EQ(Value("g.p.b"), 6);
  EXPECT_DOUBLE_EQ(Value("g.p.c"), 0);

  // an inst_info record and a snapshot lose what lies in a destroyed tree
  FillBrowser({"s"});
  ASSERT_EQ(Run("__userdata_save current snap"), Ok(""));
  ASSERT_EQ(Run("__userdata_create inst_info"), Ok("inst_info0"));
  // The instance is set on the record directly. That makes it usable as the source of a save,
  // which then covers just the part s.cells[1] and its two reals.
  UserDataLookup("inst_info0")->instance = At("s.cells[1]");
  ASSERT_EQ(Run("__userdata_save inst_info0 part"), Ok(""));
  EXPECT_EQ(Pairs("part"), 2u);
  ASSERT_EQ(RunQuiet("sim_destroy s"), Ok("Simulation s deleted"));
  EXPECT_EQ(UserDataLookup("inst_info0")->instance, nullptr);
  // The record still exists with its type, as the next line shows, but has lost its pairs. The
  // answer is the one a freshly created real_info gets, so this message does not prove a wrong
  // type.
  EXPECT_EQ(Run("__userdata_restore snap"), Err("cannot restore non real_info"));
  EXPECT_EQ(Run("__userdata_query type snap"), Ok("real_info"));
  EXPECT_EQ(Run("__userdata_save inst_info0 part"), Err("reference instance is NULL"));
  // gsnap refers to g alone, so destroying s must leave its two pairs in place and restorable.
  EXPECT_EQ(Run("__userdata_restore gsnap"), Ok(""));
  EXPECT_EQ(Pairs("gsnap"), 2u);
}

}  // namespace
