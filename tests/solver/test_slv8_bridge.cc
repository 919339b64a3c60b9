// The program's side of the optimiser bridge against a scripted library:
// binding from one absolute path, the registrations of a run in order, the
// forwarders handing the optimiser's arguments through with the token in
// place of the user memory, the line printer and the memory estimate.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "solver/slv8_bridge.h"
#include "solver/slv8_internal.h"
#include "tests/solver/scripted_nlpshim.h"
#include "utilities/dynaload.h"

namespace {

// One call as it reached a slot of the table. The arguments are kept as bare addresses and nothing
// here reads through them, so the tests compare which cell was handed over, not what it held.
struct Call {
  int slot;
  std::vector<void *> args; /* the optimiser's arguments, in order */
  slv8_system_t token;
};
std::vector<Call> g_calls;

// A made-up address that serves for comparison alone. The recording callbacks store it without
// following it, so no system has to exist behind it.
slv8_system_t Token() { return reinterpret_cast<slv8_system_t>(0x5108); }

void Record(int slot, std::vector<void *> args, slv8_system_t token) {
  g_calls.push_back({slot, std::move(args), token});
}

// Builds a table whose callbacks note their slot number, their pointers and the token in g_calls.
// The callbacks capture nothing, which lets them convert to plain function pointers, and that is
// why the record is a global. Slots without an assignment stay null from the value initialisation.
slv8_callbacks_t FullTable() {
  slv8_callbacks_t t{};
  t.structure = [](double *a1, double *a2, double *a3, int *a4, int *a5, void *a6,
                   double *a7, void *a8, int *a9, int *a10, double *a11, int *a12,
                   void *a13, int *a14, int *a15, int *a16, slv8_system_t s) {
    Record(0, {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16}, s);
    // Not zero, so that the forwarder test can tell this result apart from a default when it reads
    // callback_results[1]. The progress callback returns 1 for the same reason.
    return 31;
  };
  t.coifde = [](double *a1, double *a2, double *a3, int *a4, void *a5, int *a6, int *a7,
                int *a8, void *a9, void *a10, slv8_system_t s) {
    Record(2, {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10}, s);
    return 0;
  };
  t.status = [](int *a1, int *a2, int *a3, double *a4, slv8_system_t s) {
    Record(3, {a1, a2, a3, a4}, s);
    return 0;
  };
  t.solution = [](double *a1, void *a2, int *a3, void *a4, void *a5, void *a6, void *a7,
                  void *a8, int *a9, void *a10, slv8_system_t s) {
    Record(4, {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10}, s);
    return 0;
  };
  t.options = [](char *a1, double *a2, int *a3, void *a4, slv8_system_t s) {
    Record(6, {a1, a2, a3, a4}, s);
    return 0;
  };
  t.sizes = [](void *a1, int *a2, void *a3, double *a4, slv8_system_t s) {
    Record(7, {a1, a2, a3, a4}, s);
    return 0;
  };
  t.messages = [](int *a1, void *a2, int *a3, char *a4, slv8_system_t s) {
    Record(8, {a1, a2, a3, a4}, s);
    return 0;
  };
  t.print_line = [](char *a1, int *a2, slv8_system_t s) {
    Record(9, {a1, a2}, s);
    return 0;
  };
  t.error_in_variable = [](int *a1, int *a2, char *a3, slv8_system_t s) {
    Record(10, {a1, a2, a3}, s);
    return 0;
  };
  t.error_in_relation = [](int *a1, int *a2, char *a3, slv8_system_t s) {
    Record(11, {a1, a2, a3}, s);
    return 0;
  };
  t.error_in_jacobian = [](int *a1, int *a2, void *a3, int *a4, char *a5,
                           slv8_system_t s) {
    Record(12, {a1, a2, a3, a4, a5}, s);
    return 0;
  };
  // The token comes sixth here, before the last pointer, so a7 is recorded as the sixth argument
  // although it is the seventh in the call.
  t.progress = [](void *a1, int *a2, void *a3, double *a4, void *a5, slv8_system_t s,
                  void *a7) {
    Record(13, {a1, a2, a3, a4, a5, a7}, s);
    return 1;
  };
  t.infeasibility = [](int *a1, int *a2, double *a3, double *a4, slv8_system_t s) {
    Record(14, {a1, a2, a3, a4}, s);
    return 0;
  };
  return t;
}

int BindTo(const char *path, std::string *err) {
  // The reset must come first: once bound, conopt_bind returns 0 without looking at the path, and
  // a refusal could not be seen. The variable stays set after the call.
  conopt_bind_reset_for_tests();
  setenv("TRELMO_NLPSHIM", path, 1);
  testing::internal::CaptureStderr();
  int r = conopt_bind();
  *err = testing::internal::GetCapturedStderr();
  return r;
}

// Finds the record through the loader under the same path the bridge was bound to, so the library
// must already be loaded. Returns null when the symbol is missing; with reset true it asks for a
// fresh record.
ScriptedRecord *Record(bool reset) {
  auto f = reinterpret_cast<scripted_record_fn>(
      Tlm_DynamicSymbol(TLM_SCRIPTED_NLPSHIM, "scripted_record"));
  return f == nullptr ? nullptr : f(reset ? 1 : 0);
}

/* Binding runs first: the other tests need the scripted library bound. */
TEST(Slv8Bridge, BindsOnlyAnAbsolutePathWithAllFiveEntryPoints) {
  std::string err;
  EXPECT_EQ(BindTo("nlpshim/libnlpshim.so", &err), 1);
  EXPECT_EQ(err, "conopt_bind: TRELMO_NLPSHIM must be an absolute path\n");
  EXPECT_EQ(BindTo("/nonexistent/libnlpshim.so", &err), 1);
  EXPECT_EQ(err, "Tlm_DynamicLoad: LoadLibrary failed\n");
  // This library loads but lacks one entry point, so the failure comes from the symbol lookup and
  // the message names both the symbol and the path.
  EXPECT_EQ(BindTo(TLM_SCRIPTED_NO_COICRM, &err), 1);
  EXPECT_EQ(err, std::string("Unable to find needed symbol COICRM in ") +
                     TLM_SCRIPTED_NO_COICRM + "\nError type unknown\n");
  EXPECT_EQ(BindTo(TLM_SCRIPTED_NLPSHIM, &err), 0);
  EXPECT_EQ(err, "");
  /* bound: a second bind loads nothing */
  testing::internal::CaptureStderr();
  EXPECT_EQ(conopt_bind(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  /* the relative setting was refused before loading: the path never loaded */
  testing::internal::CaptureStderr();
  EXPECT_EQ(Tlm_DynamicSymbol("nlpshim/libnlpshim.so", "COICSM"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unable to find needed library nlpshim/libnlpshim.so\n");
}

TEST(Slv8Bridge, WithoutTheSettingLoadsTheDistributionsLibrary) {
  // The link gives the scripted library a second path. Finding a symbol under that path afterwards
  // shows that the bridge built it from TRELMODIST plus /lib/libnlpshim.so.
  std::string dist = testing::TempDir() + "slv8_bridge_dist";
  std::string lib = dist + "/lib";
  mkdir(dist.c_str(), 0700);
  mkdir(lib.c_str(), 0700);
  std::string target = lib + "/libnlpshim.so";
  // An interrupted run may have left the link behind, and symlink fails on an existing name. The
  // directories may exist already too, which is why the results of mkdir are not looked at.
  unlink(target.c_str());
  ASSERT_EQ(symlink(TLM_SCRIPTED_NLPSHIM, target.c_str()), 0);
  conopt_bind_reset_for_tests();
  // Set to empty rather than removed: an empty value has to count as no setting, or the bind below
  // would be refused as a relative path.
  setenv("TRELMO_NLPSHIM", "", 1);
  setenv("TRELMODIST", dist.c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(conopt_bind(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(Tlm_DynamicSymbol(target.c_str(), "COICSM"), nullptr);
  unsetenv("TRELMODIST");
  unlink(target.c_str());
}

// Gives each test a fresh bind, a reset record in the library and an empty g_calls, so counts and
// positions start from zero whatever ran before.
class Slv8BridgeRun : public testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_EQ(BindTo(TLM_SCRIPTED_NLPSHIM, &err), 0) << err;
    rec_ = Record(true);
    ASSERT_NE(rec_, nullptr);
    g_calls.clear();
  }
  /* One run; returns what it printed on standard output and error. */
  void Start(slv8_callbacks_t *table, std::string *out, std::string *err) {
    // The user memory pairs the table with the token and is rebuilt for each run, so a test can
    // start twice with different tables. It is a member because the library records its address
    // and the tests compare it later.
    user_ = {table, Token()};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    conopt_start(&start_, &user_, &memsize_, mem_, &w1_, &w2_);
    *out = testing::internal::GetCapturedStdout();
    *err = testing::internal::GetCapturedStderr();
  }
  ScriptedRecord *rec_ = nullptr;
  slv8_user_t user_{};
  int start_ = 1, memsize_ = 8, w1_ = 0, w2_ = 0;
  double mem_[8] = {};
};

TEST_F(Slv8BridgeRun, RegistersFifteenNumbersInOrderAndStarts) {
  slv8_callbacks_t table = FullTable();
  std::string out, err;
  Start(&table, &out, &err);
  EXPECT_EQ(err, "\nStarting Conopt\n\n");
  // The callbacks of FullTable print nothing, so this line reaches standard output without the
  // table's print_line.
  EXPECT_EQ(out, "scripted line\n");
  const std::vector<int> order = {1, 8, 7, 10, 9, 11, 27, 0, 20, 25, 17, 18, 19, 21, 23};
  ASSERT_EQ(rec_->registrations, 15);
  for (int i = 0; i < 15; ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(rec_->numbers[i], order[i]);
    // Compares two truth values: the function must be null for 8 and 11 and must be set for the
    // other thirteen numbers.
    EXPECT_EQ(rec_->functions[i] == nullptr, order[i] == 8 || order[i] == 11);
  }
  ASSERT_EQ(rec_->coicsm_calls, 1);
  // The six addresses must arrive unchanged, so the library works on the caller's own cells and
  // not on copies.
  void *expected[6] = {&start_, &user_, &memsize_, mem_, &w1_, &w2_};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(rec_->coicsm_args[k], expected[k]) << k;
}

TEST_F(Slv8BridgeRun, ForwardersHandArgumentsThroughWithTheToken) {
  slv8_callbacks_t table = FullTable();
  std::string out, err;
  Start(&table, &out, &err);
  /* the scripted library calls the numbers in number order */
  struct Case {
    int slot, number;
    std::vector<int> cells; /* the cells the arguments point at, in order */
  };
  // Each row links a table slot to the number it is registered under. For example {8, 20, {0, 1,
  // 2, 3}} says that number 20 reaches messages, slot 8, with pointers to the first four cells.
  const std::vector<Case> cases = {
      {7, 0, {0, 1, 2, 3}},
      {0, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {2, 7, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {3, 9, {0, 1, 2, 3}},
      {4, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {10, 17, {0, 1, 2}},
      {11, 18, {0, 1, 2}},
      {12, 19, {0, 1, 2, 3, 4}},
      {8, 20, {0, 1, 2, 3}},
      {13, 21, {0, 1, 2, 3, 4, 6}}, /* the user memory sixth, cell 6 seventh */
      {14, 23, {0, 1, 2, 3}},
      {6, 27, {0, 1, 2, 3}},
  };
  // Twelve calls are expected although thirteen functions are registered: number 25 has no row,
  // because it does not lead to a recording callback. The sizes must agree before the loop indexes
  // both lists.
  ASSERT_EQ(g_calls.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].number);
    EXPECT_EQ(g_calls[i].slot, cases[i].slot);
    EXPECT_EQ(g_calls[i].token, Token());
    ASSERT_EQ(g_calls[i].args.size(), cases[i].cells.size());
    for (size_t k = 0; k < cases[i].cells.size(); ++k)
      EXPECT_EQ(g_calls[i].args[k], &rec_->cells[cases[i].cells[k]])
          << "argument " << k + 1;
  }
  /* the two results that mean something come back to the optimiser */
  EXPECT_EQ(rec_->callback_results[1], 31);
  EXPECT_EQ(rec_->callback_results[21], 1);
}

TEST_F(Slv8BridgeRun, EmptySlotsAreRegisteredAsNothingAndForwardNothing) {
  slv8_callbacks_t table = FullTable();
  // These two slots belong to numbers 7 and 21. Both numbers are still registered, but with a null
  // function.
  table.coifde = nullptr;
  table.progress = nullptr;
  std::string out, err;
  Start(&table, &out, &err);
  for (int i = 0; i < rec_->registrations; ++i)
    if (rec_->numbers[i] == 7 || rec_->numbers[i] == 21) {
      EXPECT_EQ(rec_->functions[i], nullptr) << rec_->numbers[i];
    }
  for (const Call &c : g_calls) EXPECT_NE(c.slot, 2);
  /* a forwarder whose slot empties later does nothing either */
  slv8_callbacks_t full = FullTable();
  Start(&full, &out, &err);
  // The forwarder is fetched from a run with a full table and then called with user memory whose
  // table is empty. This shows that the slot is looked up at each call and not just at
  // registration.
  nlpshim_fn status_forwarder = nullptr;
  for (int i = 0; i < rec_->registrations; ++i)
    if (rec_->numbers[i] == 9) status_forwarder = rec_->functions[i];
  ASSERT_NE(status_forwarder, nullptr);
  slv8_callbacks_t empty{};
  slv8_user_t u{&empty, Token()};
  // Drops what the two runs recorded, so an empty list at the end speaks for the direct call
  // alone.
  g_calls.clear();
  int a = 0, b = 0, c = 0;
  double d = 0;
  EXPECT_EQ(reinterpret_cast<nlpshim_status_fn>(status_forwarder)(&a, &b, &c, &d, &u), 0);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(Slv8BridgeRun, MemoryEstimateIsTheLibrarysAnswer) {
  int three = 3, sizes[3] = {5, 3, 13}, word = 0, estimate = 0;
  // Both the returned 17 and the estimate of 4321 must come back through the bridge, and the four
  // pointers must reach the library as they were given.
  EXPECT_EQ(conopt_memory_estimate(&three, sizes, &word, &estimate), 17);
  EXPECT_EQ(estimate, 4321);
  ASSERT_EQ(rec_->coimem_calls, 1);
  void *expected[4] = {&three, sizes, &word, &estimate};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(rec_->coimem_args[k], expected[k]) << k;
}

}  // namespace
