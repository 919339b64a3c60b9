// The solver client registry with fake clients: registration and the
// built-in loop, selection, switching and destruction of tokens, both
// dispatch groups with their texts, default parameters and names, the
// destruction of a system that holds a token, and the parameter sets.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client_helpers.h"
#include "solver/slv_client.h"
#include "solver/slv_client_internal.h"
#include "solver/slv_system.h"
#include "system_helpers.h"

namespace {

using slv_test::AddFake;
using slv_test::AsFakeToken;
using slv_test::FakeClient;
using slv_test::FakeTokenOk;
using slv_test::g_fakes;
using tlm_test::CaptureMessages;
using Slots = std::vector<std::string>;

// "0x" and the address in hexadecimal, as the registry prints pointers.
std::string Hex(const void *p) {
  // Room enough for the prefix, the 16 digits of a 64-bit address and the closing zero, 19
  // characters in all. The digits are lower case without leading zeros, so the result can be
  // compared with a message as it stands.
  char buf[32];
  snprintf(buf, sizeof buf, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
  return buf;
}

// Each test starts with an empty registry and no recorded fakes, so the first client it adds has
// index 0. Tests may register clients freely, but must not count on indices from an earlier test.
class ClientTest : public slv_test::SystemTest {
 public:
  void SetUp() override {
    SystemTest::SetUp();
    slv_test::ResetFakes();
  }
  void TearDown() override {
    // The base goes first, in the reverse order of SetUp, so that the fakes are still registered
    // while it takes down what the test built.
    SystemTest::TearDown();
    slv_test::ResetFakes();
  }
  // A new empty system, destroyed at the end of the test.
  slv_system_t NewSystem() { return Keep(slv_create()); }
};

// ---- registration ----

// A failing register function registers nothing and its result is given
// back; the table holds 100 clients and a further one is refused without
// calling its register function.
TEST_F(ClientTest, AddClientFailuresAndFullTable) {
  // The number in the text is the index the client would have taken, 0 in an empty table, and the
  // number in brackets is what its register function returned.
  FakeClient *bad = nullptr;
  std::string text = CaptureMessages([&] { bad = AddFake({.register_result = 7}); });
  EXPECT_EQ(text, "Client 0 registration failure (7)!\n");
  EXPECT_EQ(bad->index, -1);
  EXPECT_EQ(slv_number_of_solvers(), 0);

  // A static counter can be changed by the lambda without a capture, which keeps the lambda
  // convertible to a plain function pointer.
  static int calls = 0;
  auto reg = [](slv_client_t *c) -> int32_t {
    ++calls;
    c->name = "Many";
    return 0;
  };
  // All these clients carry the same name, so a duplicate name is no reason for a refusal. The
  // count of calls below ties the limit to 100.
  for (int32_t i = 0; i < SLV_MAX_CLIENTS; ++i) ASSERT_EQ(slv_add_client(reg), 0);
  EXPECT_EQ(calls, 100);
  int32_t result = 0;
  // The index 100 in the text is one past the last valid one. The call count staying at 100 shows
  // that the room is checked before the register function runs.
  text = CaptureMessages([&] { result = slv_add_client(reg); });
  EXPECT_EQ(text, "Client 100 registration failure (-1)!\n");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(calls, 100);
  EXPECT_EQ(slv_number_of_solvers(), 100);
  EXPECT_STREQ(slv_solver_name(99), "Many");
}

// The loop over a table goes on after a failing row; the indices are the
// positions among the clients that registered.
TEST_F(ClientTest, RegistrationTableSkipsFailingRows) {
  // The fakes are only made here, not registered: the table below registers them, each row naming
  // its fake by position. The order of these four calls must therefore match the rows.
  slv_test::NewFake({.name = "DIZor"});
  slv_test::NewFake({.name = "CONOPT", .register_result = 1});
  slv_test::NewFake({.name = "VADov"});
  slv_test::NewFake({.name = "DAZez"});
  const slv_client_row rows[] = {{"slv3", slv_test::FakeRegistration(0)},
                                 {"slv8", slv_test::FakeRegistration(1)},
                                 {"slv9", slv_test::FakeRegistration(2)},
                                 {"slv9a", slv_test::FakeRegistration(3)}};
  int32_t n = 0;
  // The second row fails when one client is registered, hence "Client 1". It uses up no index:
  // VADov in the third row becomes client 1 and DAZez client 2, and the result is 3 for 4 rows.
  std::string text = CaptureMessages([&] { n = slv_register_client_table(rows, 4); });
  EXPECT_EQ(text, "Client 1 registration failure (1)!\nUnable to register slv8.\n");
  EXPECT_EQ(n, 3);
  ASSERT_EQ(slv_number_of_solvers(), 3);
  const char *names[] = {"DIZor", "VADov", "DAZez"};
  // Position, stored number and lookup by name must agree for each client, though the last two
  // rows have moved down by one.
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(slv_solver_name(i), names[i]);
    EXPECT_EQ(slv_registered_client(i)->number, i);
    EXPECT_EQ(slv_lookup_client(names[i]), i);
  }
  EXPECT_EQ(slv_lookup_client("CONOPT"), -1);

  // the real table: the Newton-type block solver first, the conditional
  // solver before the logical one; this program runs without the bridge
  // library, so the optimiser client is left out
  slv_test::ResetFakes();
  // The loader's complaint goes to the standard error stream and the registry's texts to the
  // message channel, so the two are captured separately.
  testing::internal::CaptureStderr();
  text = CaptureMessages([&] { n = slv_register_builtin_clients(); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Tlm_DynamicLoad: LoadLibrary failed\n");
  EXPECT_EQ(text,
            "Registration failure: CONOPT dll unavailable\n"
            "Client 1 registration failure (1)!\n"
            "Unable to register slv8.\n");
  EXPECT_EQ(n, 3);
  ASSERT_EQ(slv_number_of_solvers(), 3);
  EXPECT_STREQ(slv_solver_name(0), "DIZor");
  EXPECT_STREQ(slv_solver_name(1), "VADov");
  EXPECT_STREQ(slv_solver_name(2), "DAZez");
  slv_test::ResetFakes();
}

// Names and default parameters, each with its three outcomes.
TEST_F(ClientTest, SolverNameAndDefaultParameters) {
  // Client 0 has both a name and the slot, client 1 has neither. With two clients registered,
  // index 2 is the first one out of range above, and -1 is out of range below.
  AddFake({.name = "Full"});
  AddFake({.name = nullptr, .slots = false});
  struct Case {
    int32_t index;
    const char *name, *name_text;
    int32_t defaults;
    const char *defaults_text;
  };
  const Case cases[] = {
      {0, "Full", "", 1, ""},
      {1, "ErrorSolver", "ERROR: slv_solver_name called with nameless index\n", 0,
       "ERROR: slv_get_default_parameters called with parameterless index\n"},
      {2, "ErrorSolver", "ERROR: slv_solver_name called with unregistered index\n", 0,
       "ERROR: slv_get_default_parameters called with unregistered index\n"},
      {-1, "ErrorSolver", "ERROR: slv_solver_name called with unregistered index\n", 0,
       "ERROR: slv_get_default_parameters called with unregistered index\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    const char *name = nullptr;
    EXPECT_EQ(CaptureMessages([&] { name = slv_solver_name(c.index); }), c.name_text);
    EXPECT_STREQ(name, c.name);
    slv_parameters_t p{};
    p.whose = -7;
    // Starts at a value that neither outcome gives, so both 0 and 1 must have been written by the
    // call.
    int32_t got = -1;
    EXPECT_EQ(CaptureMessages([&] { got = slv_get_default_parameters(c.index, &p); }),
              c.defaults_text);
    EXPECT_EQ(got, c.defaults);
  }
  // the slot is called with neither system nor token
  ASSERT_EQ(g_fakes[0].Slots(), Slots{"getdefparam"});
  EXPECT_EQ(g_fakes[0].calls[0].sys, nullptr);
  EXPECT_EQ(g_fakes[0].calls[0].token, nullptr);
}

// ---- selection ----

struct SelectCase {
  const char *what;
  std::vector<FakeClient> fakes;
  // These selections must pass without a message. They set up the system's current client and
  // token before the selection under test.
  std::vector<int32_t> before;  // selected first, their calls then forgotten
  int32_t index;                // then selected
  const char *text;
  int32_t result;
  int32_t index_after;
  int token_of;              // the fake whose token the system holds; -1 none
  // Only what the selection under test caused, in order. An empty inner list means that the fake
  // at that position must not have been called at all.
  std::vector<Slots> calls;  // of each fake, after the selections before
};

TEST_F(ClientTest, SelectSolverCases) {
  // The failures leave different states. A missing create slot still moves the index to the new
  // client, without a token; a create giving NULL sets the index to -1. An old client without
  // destroy stops the change, so index and token stay with client 0. An unknown index returns -1
  // but leaves the current client alone, as the last case shows: result -1, index still 0.
  const SelectCase cases[] = {
      {"a new client", {{.name = "A"}}, {}, 0, "", 0, 0, 0, {{"create"}}},
      {"the same again", {{.name = "A"}}, {0}, 0, "", 0, 0, 0, {{}}},
      {"another client",
       {{.name = "A"}, {.name = "B"}},
       {0},
       1,
       "",
       1,
       1,
       1,
       {{"destroy"}, {"create"}}},
      {"an old client that refuses is not asked again",
       {{.name = "A", .destroy_result = 2}, {.name = "B"}},
       {0},
       1,
       "",
       1,
       1,
       1,
       {{"destroy"}, {"create"}}},
      {"an old client without destroy",
       {{.name = "A", .destroy = false}, {.name = "B"}},
       {0},
       1,
       "ERROR: slv_select_solver destroy failed due to bad client A\n",
       0,
       0,
       0,
       {{}, {}}},
      {"no create slot",
       {{.name = "A", .create = false}},
       {},
       0,
       "ERROR: slv_select_solver create failed due to bad client A\n",
       0,
       0,
       -1,
       {{}}},
      {"create giving NULL",
       {{.name = "A", .create_fails = true}},
       {},
       0,
       "ERROR: SlvClientCreate failed in slv_select_solver\n",
       -1,
       -1,
       -1,
       {{"create"}}},
      {"create with a warning",
       {{.name = "A", .create_warning = 3}},
       {},
       0,
       "ERROR: SlvClientCreate succeeded with warning 3  in slv_select_solver\n",
       0,
       0,
       0,
       {{"create"}}},
      {"an index equal to the count",
       {{.name = "A"}},
       {},
       1,
       "ERROR: slv_select_solver called with unknown client (1)\n",
       -1,
       -1,
       -1,
       {{}}},
      {"a negative index",
       {{.name = "A"}},
       {0},
       -1,
       "ERROR: slv_select_solver called with unknown client (-1)\n",
       -1,
       0,
       0,
       {{}}},
  };
  for (const SelectCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the registry for each case, so that the client indices in the table count from 0
    // again.
    slv_test::ResetFakes();
    for (const FakeClient &f : c.fakes) ASSERT_GE(AddFake(f)->index, 0);
    slv_system_t sys = NewSystem();
    SlvClientToken first = nullptr;
    std::string before = CaptureMessages([&] {
      for (int32_t i : c.before) slv_select_solver(sys, i);
    });
    ASSERT_EQ(before, "");
    // Kept to tell a token that was left alone from one that was destroyed and made anew for the
    // same client.
    first = slv_get_client_token(sys);
    // Forgets the create calls of the preparing selections, which would otherwise show up in the
    // expected lists.
    for (int k = 0; k < static_cast<int>(c.fakes.size()); ++k) g_fakes[k].calls.clear();
    // No case expects -2, so a result that was never assigned cannot pass.
    int32_t result = -2;
    EXPECT_EQ(CaptureMessages([&] { result = slv_select_solver(sys, c.index); }), c.text);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(slv_current_solver_index(sys), c.index_after);
    SlvClientToken token = slv_get_client_token(sys);
    if (c.token_of < 0) {
      EXPECT_EQ(token, nullptr);
    } else {
      ASSERT_TRUE(FakeTokenOk(token));
      EXPECT_EQ(AsFakeToken(token)->fake, c.token_of);
      EXPECT_EQ(AsFakeToken(token)->sys, sys);
    }
    // Selecting the current client again must give back the very same token, not just another one
    // of that client.
    if (!c.before.empty() && c.index == c.before.back()) {
      EXPECT_EQ(token, first);
    }
    for (size_t k = 0; k < c.calls.size(); ++k) EXPECT_EQ(g_fakes[k].Slots(), c.calls[k]);
    // create: the status came in holding the index
    for (size_t k = 0; k < c.calls.size(); ++k)
      for (const slv_test::SlotCall &call : g_fakes[k].calls)
        if (call.slot == "create") {
          EXPECT_EQ(call.arg, static_cast<int32_t>(k));
        }
    // every token left (also those no slot can free) is freed here
    slv_test::ResetFakes();
    // The token's memory has just been freed. The system lives on until the end of the test, so it
    // must not keep a pointer that its destruction would follow.
    slv_set_client_token(sys, nullptr);
  }
}

TEST_F(ClientTest, NullSystemsAreReported) {
  AddFake({.name = "A"});
  struct Case {
    const char *text;
    std::function<void()> call;
  };
  // The calls report through this variable. The functions with a result store it here, while the
  // two setters have none, so their lambdas store -1 after the call to show that it returned.
  int32_t got = 0;
  const Case cases[] = {
      {"ERROR: slv_select_solver called with NULL system\n",
       [&] { got = slv_select_solver(nullptr, 0); }},
      {"ERROR: slv_switch_solver called with NULL system\n",
       [&] { got = slv_switch_solver(nullptr, 0); }},
      {"", [&] { got = slv_current_solver_index(nullptr); }},
      {"slv_get_client_token called with NULL system.\n",
       [&] { got = slv_get_client_token(nullptr) == nullptr ? -1 : 0; }},
      {"slv_set_client_token called with NULL system.\n",
       [&] {
         slv_set_client_token(nullptr, &got);
         got = -1;
       }},
      {"slv_set_solver_index called with NULL system.\n",
       [&] {
         slv_set_solver_index(nullptr, 0);
         got = -1;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Cleared before each case, or a -1 left by the case before would satisfy the check. Asking
    // for the current index of a NULL system gives -1 without a text, unlike the other five calls.
    got = 0;
    EXPECT_EQ(CaptureMessages(c.call), c.text);
    EXPECT_EQ(got, -1);
  }
}

// A switch makes a token of the new client and neither destroys nor
// returns the one it replaces; the switcher gives it back later.
TEST_F(ClientTest, SwitchKeepsTheReplacedToken) {
  // The warning of 4 on B shows that a create which returns a token counts as a success whatever
  // its status: the text is printed, yet the token is taken and the result is the new index.
  AddFake({.name = "A"});
  AddFake({.name = "B", .create_warning = 4});
  slv_system_t sys = NewSystem();
  ASSERT_EQ(slv_select_solver(sys, 0), 0);
  SlvClientToken a = slv_get_client_token(sys);
  int32_t got = -2;
  EXPECT_EQ(CaptureMessages([&] { got = slv_switch_solver(sys, 1); }),
            "ERROR: SlvClientCreate succeeded with warning 4  in slv_switch_solver\n");
  EXPECT_EQ(got, 1);
  SlvClientToken b = slv_get_client_token(sys);
  ASSERT_TRUE(FakeTokenOk(b));
  EXPECT_EQ(AsFakeToken(b)->fake, 1);
  EXPECT_TRUE(FakeTokenOk(a));
  // Client A has seen its create and nothing more. Its token is still alive but no longer known to
  // the system, so the variable holding it is now the only way to free it.
  EXPECT_EQ(g_fakes[0].Slots(), Slots{"create"});
  EXPECT_EQ(g_fakes[1].calls.at(0).arg, 1);

  // Index 2 is unknown while only two clients are registered; client C takes it further down. An
  // unknown index is refused before anything changes, so B's token stays in place.
  EXPECT_EQ(CaptureMessages([&] { got = slv_switch_solver(sys, 2); }),
            "ERROR: slv_switch_solver called with unknown client (2)\n");
  EXPECT_EQ(got, -1);
  EXPECT_EQ(slv_get_client_token(sys), b);

  // a client without create, or whose create fails, leaves no token
  AddFake({.name = "C", .create = false});
  AddFake({.name = "D", .create_fails = true});
  // The two failures differ in the index: without a create slot the system moves to client 2 and
  // the result is 2, while a failed create gives -1 for both. B's token drops out of the system
  // either way and stays alive.
  EXPECT_EQ(CaptureMessages([&] { got = slv_switch_solver(sys, 2); }),
            "ERROR: slv_switch_solver create failed due to bad client C\n");
  EXPECT_EQ(got, 2);
  EXPECT_EQ(slv_get_client_token(sys), nullptr);
  EXPECT_EQ(CaptureMessages([&] { got = slv_switch_solver(sys, 3); }),
            "ERROR: SlvClientCreate failed in slv_switch_solver\n");
  EXPECT_EQ(got, -1);
  EXPECT_EQ(slv_current_solver_index(sys), -1);
  EXPECT_EQ(slv_get_client_token(sys), nullptr);
  EXPECT_TRUE(FakeTokenOk(b));

  // the switcher puts its own tokens back and destroys both
  slv_set_solver_index(sys, 1);
  slv_set_client_token(sys, b);
  slv_destroy_client(sys);
  EXPECT_EQ(slv_get_client_token(sys), nullptr);
  slv_set_solver_index(sys, 0);
  slv_set_client_token(sys, a);
  slv_destroy_client(sys);
  EXPECT_EQ(slv_get_client_token(sys), nullptr);
  // Each token has reached the client that made it, so neither count is left above zero.
  EXPECT_EQ(g_fakes[0].live_tokens + g_fakes[1].live_tokens, 0);
}

TEST_F(ClientTest, DestroyClientOutcomes) {
  // The texts hold an @ where the token's address belongs, since that is known only once the token
  // has been made.
  struct Case {
    const char *what;
    FakeClient fake;
    int32_t index;  // the system's index when destroying
    std::string text;
    bool freed;
  };
  const Case cases[] = {
      {"freed", {.name = "A"}, 0, "", true},
      {"no destroy slot",
       {.name = "A", .destroy = false},
       0,
       "SlvClientToken @ not freed in slv_destroy_client",
       false},
      {"an unregistered index",
       {.name = "A"},
       3,
       "SlvClientToken @ not freed in slv_destroy_client",
       false},
      {"a refusal",
       {.name = "A", .destroy_result = 1},
       0,
       "TRELMO solver: SlvClientToken not freed",
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    slv_test::ResetFakes();
    AddFake(c.fake);
    slv_system_t sys = NewSystem();
    ASSERT_EQ(slv_select_solver(sys, 0), 0);
    SlvClientToken token = slv_get_client_token(sys);
    // Moving the index after the selection parts the token from its client. With index 3 and one
    // registered client no destroy slot can be found, although the fake has one.
    slv_set_solver_index(sys, c.index);
    std::string want = c.text;
    if (size_t at = want.find('@'); at != std::string::npos)
      want.replace(at, 1, Hex(token));
    EXPECT_EQ(CaptureMessages([&] { slv_destroy_client(sys); }), want);
    // A token that was not freed must stay in the system, so that the caller can still reach it
    // and try again.
    EXPECT_EQ(slv_get_client_token(sys), c.freed ? nullptr : token);
    EXPECT_EQ(g_fakes[0].live_tokens, c.freed ? 0 : 1);
    // The system lets go of the token before its memory is freed, since the system itself is
    // destroyed only at the end of the test.
    slv_set_client_token(sys, nullptr);
    slv_test::FreeLiveFakeTokens();
  }
}

// ---- dispatch ----

struct Operation {
  // The name appears in the warning texts; the slot is the word the fake records when it is
  // called.
  const char *name;
  const char *slot;
  std::function<int32_t(slv_system_t)> call;  // the result, or 0
};

// The records are static because the lambdas stored in the static list use them after this
// function has returned. All tests that walk the list share them, so no operation may rely on what
// they hold beforehand.
const std::vector<Operation> &FirstGroup() {
  static slv_parameters_t parms;
  static slv_status_t status;
  static const std::vector<Operation> ops = {
      {"slv_eligible_solver", "eligible",
       [](slv_system_t s) { return slv_eligible_solver(s); }},
      {"slv_get_parameters", "getparam",
       [](slv_system_t s) {
         slv_get_parameters(s, &parms);
         return 0;
       }},
      {"slv_set_parameters", "setparam",
       [](slv_system_t s) {
         // The owner must match the system's current client, or the set is refused before the slot
         // is looked at. A system without a client has index -1, so the owner is -1 there and the
         // warning about the client is the one that appears.
         parms.whose = slv_current_solver_index(s);
         slv_set_parameters(s, &parms);
         return 0;
       }},
      {"slv_get_status", "getstatus",
       [](slv_system_t s) {
         slv_get_status(s, &status);
         return 0;
       }},
      {"slv_presolve", "presolve",
       [](slv_system_t s) {
         slv_presolve(s);
         return 0;
       }},
      {"slv_resolve", "resolve",
       [](slv_system_t s) {
         slv_resolve(s);
         return 0;
       }},
      {"slv_iterate", "iterate",
       [](slv_system_t s) {
         slv_iterate(s);
         return 0;
       }},
      {"slv_solve", "solve",
       [](slv_system_t s) {
         slv_solve(s);
         return 0;
       }},
  };
  return ops;
}

// Without a registered client or with an empty slot the first group warns
// and does nothing (eligibility 0); with a slot it is called with the
// system and its token.
TEST_F(ClientTest, FirstGroupDispatch) {
  AddFake({.name = "Full", .eligible = 5});
  AddFake({.name = "Empty", .slots = false});
  for (const Operation &op : FirstGroup()) {
    SCOPED_TRACE(op.name);
    slv_system_t none = NewSystem();
    int32_t got = -1;
    // Two lines come out, because the warning asks for the solver's name and that lookup complains
    // about the index first. The client with empty slots has a name, so only the warning remains
    // there.
    EXPECT_EQ(CaptureMessages([&] { got = op.call(none); }),
              std::string("ERROR: slv_solver_name called with unregistered index\n") +
                  "WARNING: " + op.name +
                  " called with bad registered client (ErrorSolver).\n");
    EXPECT_EQ(got, 0);

    slv_system_t empty = NewSystem();
    ASSERT_EQ(slv_select_solver(empty, 1), 1);
    EXPECT_EQ(CaptureMessages([&] { got = op.call(empty); }),
              std::string("WARNING: ") + op.name +
                  " called with bad registered client (Empty).\n");
    EXPECT_EQ(got, 0);

    slv_system_t full = NewSystem();
    ASSERT_EQ(slv_select_solver(full, 0), 0);
    // Drops the create call of the selection, so that the list below holds just the operation's
    // own slot.
    g_fakes[0].calls.clear();
    EXPECT_EQ(CaptureMessages([&] { got = op.call(full); }), "");
    // The value 5 rather than 1 shows that the client's answer is passed on as it is and not
    // reduced to yes or no.
    EXPECT_EQ(got, std::string(op.slot) == "eligible" ? 5 : 0);
    ASSERT_EQ(g_fakes[0].Slots(), Slots{op.slot});
    EXPECT_EQ(g_fakes[0].calls[0].sys, full);
    if (std::string(op.slot) != "eligible") {
      EXPECT_EQ(g_fakes[0].calls[0].token, slv_get_client_token(full));
      EXPECT_TRUE(g_fakes[0].calls[0].token_ok);
    }
  }
}

// Parameters travel whole through the token; a set owned by another client
// never reaches the slot; the status is the token's.
TEST_F(ClientTest, ParametersAndStatusThroughTheToken) {
  AddFake({.name = "A"});
  AddFake({.name = "B"});
  slv_system_t sys = NewSystem();
  // Client 1 is used because the record starts out zeroed: an owner of 1 can only have come from
  // the client, while 0 would prove nothing.
  ASSERT_EQ(slv_select_solver(sys, 1), 1);
  slv_parameters_t p{};
  slv_get_parameters(sys, &p);
  EXPECT_EQ(p.whose, 1);
  p.iteration_limit = 17;
  p.rho = 2.5;
  slv_set_parameters(sys, &p);
  EXPECT_EQ(AsFakeToken(slv_get_client_token(sys))->parms.iteration_limit, 17);
  // The slot receives the caller's own record and the fake copies it into its token. The check
  // that follows relies on that copy: the 17 must survive a refused set that holds 99.
  EXPECT_EQ(g_fakes[1].calls.back().record, &p);

  g_fakes[1].calls.clear();
  slv_parameters_t other = p;
  other.whose = 0;
  other.iteration_limit = 99;
  EXPECT_EQ(
      CaptureMessages([&] { slv_set_parameters(sys, &other); }),
      "ERROR: slv_set_parameters can give parameters from one client to a different "
      "client\n");
  EXPECT_TRUE(g_fakes[1].calls.empty());
  EXPECT_EQ(AsFakeToken(slv_get_client_token(sys))->parms.iteration_limit, 17);

  // Written straight into the token, past the registry, so the values read back below can only
  // have come from there.
  AsFakeToken(slv_get_client_token(sys))->status.bits = SLV_STATUS_CONVERGED;
  AsFakeToken(slv_get_client_token(sys))->status.iteration = 4;
  slv_status_t s{};
  slv_get_status(sys, &s);
  EXPECT_EQ(s.bits, static_cast<uint32_t>(SLV_STATUS_CONVERGED));
  EXPECT_EQ(s.iteration, 4);
}

// The second group: an unregistered index or a nameless client gives the
// information text; a named client's empty slot just gives NULL.
TEST_F(ClientTest, SecondGroupDispatch) {
  mtx_matrix_t matrix = mtx_create();
  // A real matrix gives the slot something other than NULL to return. The fake merely hands the
  // pointer out, and the test destroys the matrix itself at the end.
  AddFake({.name = "Full"})->matrix = matrix;
  AddFake({.name = "Empty", .slots = false});
  AddFake({.name = nullptr});
  struct Op {
    const char *name, *slot;
    std::function<const void *(slv_system_t)> call;
  };
  const Op ops[] = {
      {"slv_get_linsol_sys", "getlinsol",
       [](slv_system_t s) -> const void * { return slv_get_linsol_sys(s); }},
      {"slv_get_linsolqr_sys", "getlinsys",
       [](slv_system_t s) -> const void * { return slv_get_linsolqr_sys(s); }},
      {"slv_get_sys_mtx", "get_sys_mtx",
       [](slv_system_t s) -> const void * { return slv_get_sys_mtx(s); }},
      {"slv_dump_internals", "dumpinternals",
       [](slv_system_t s) -> const void * {
         slv_dump_internals(s, 3);
         return nullptr;
       }},
  };
  for (const Op &op : ops) {
    SCOPED_TRACE(op.name);
    // The pointer starts with its own address, a handy value that is not NULL, so the NULL checked
    // below must come from the call.
    const void *got = &got;
    slv_system_t none = NewSystem();
    EXPECT_EQ(CaptureMessages([&] { got = op.call(none); }),
              std::string("ERROR: slv_solver_name called with unregistered index\n") +
                  "INFORMATION: Client ErrorSolver does not support function " + op.name +
                  "\n");
    EXPECT_EQ(got, nullptr);

    // This client has all its slots filled and is turned away for its missing name alone, which is
    // why its call list must stay empty.
    slv_system_t nameless = NewSystem();
    ASSERT_EQ(slv_select_solver(nameless, 2), 2);
    g_fakes[2].calls.clear();
    EXPECT_EQ(CaptureMessages([&] { got = op.call(nameless); }),
              std::string("ERROR: slv_solver_name called with nameless index\n") +
                  "INFORMATION: Client ErrorSolver does not support function " + op.name +
                  "\n");
    EXPECT_EQ(got, nullptr);
    EXPECT_TRUE(g_fakes[2].calls.empty());

    slv_system_t empty = NewSystem();
    ASSERT_EQ(slv_select_solver(empty, 1), 1);
    // Set again because the calls before have left it NULL. No text is expected here, so the
    // result is the only sign of the empty slot.
    got = &got;
    EXPECT_EQ(CaptureMessages([&] { got = op.call(empty); }), "");
    EXPECT_EQ(got, nullptr);

    slv_system_t full = NewSystem();
    ASSERT_EQ(slv_select_solver(full, 0), 0);
    g_fakes[0].calls.clear();
    EXPECT_EQ(CaptureMessages([&] { got = op.call(full); }), "");
    // The fake has just the matrix to give, so the two linear system slots return NULL even when
    // they are reached. For them the recorded call below is the proof, not the result.
    EXPECT_EQ(got, std::string(op.slot) == "get_sys_mtx"
                       ? static_cast<const void *>(matrix)
                       : nullptr);
    ASSERT_EQ(g_fakes[0].Slots(), Slots{op.slot});
    EXPECT_EQ(g_fakes[0].calls[0].sys, full);
    EXPECT_TRUE(g_fakes[0].calls[0].token_ok);
    if (std::string(op.slot) == "dumpinternals") {
      EXPECT_EQ(g_fakes[0].calls[0].arg, 3);
    }
  }
  EXPECT_EQ(slv_change_basis(nullptr, 0, 0), 0);
  mtx_destroy(matrix);
}

}  // namespace

// ---- destroying a system that holds a token ----

const char kPairModel[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "MODEL pair;\n"
    "    x, y IS_A solver_var;\n"
    "    e1: x + y = 3;\n"
    "    e2: x - y = 1;\n"
    "END pair;\n";

// The systems made here are not handed to the fixture, because destroying them is what the tests
// are about and a second destruction at the end would use freed memory. Each test must bring its
// own system to a successful destroy. The model gives two variables and two relations, the counts
// checked below.
class DestroyTokenTest : public ClientTest {
 public:
  void SetUp() override {
    ClientTest::SetUp();
    Load(kPairModel);
    root_ = Simulate("pair");
    ASSERT_NE(root_, nullptr);
  }
  // A system built from the model, not kept: the test destroys it.
  slv_system_t BuildOwn() {
    slv_system_t sys = nullptr;
    // The capture keeps the build's messages out of the test output and out of the text that a
    // test compares.
    CaptureMessages([&] { sys = system_build(root_); });
    // An ASSERT would not compile here, since it returns without a value and this function has to
    // give one back.
    EXPECT_NE(sys, nullptr);
    return sys;
  }
  // What system_destroy printed.
  static std::string Destroy(slv_system_t sys) {
    return CaptureMessages([&] { system_destroy(sys); });
  }
  Instance *root_ = nullptr;
};

// The client's destroy runs before anything of the system is freed: it
// still sees the lists, the relations and the block regions.
TEST_F(DestroyTokenTest, TokenIsDestroyedFirst) {
  FakeClient *f = AddFake({.name = "Rec"});
  // The starting values are ones the finished system cannot give, so the checks at the end also
  // fail when the hook never ran. The record is filled by reference while the system is being
  // destroyed and read only afterwards, when the system itself is gone.
  struct Seen {
    int32_t vars = -1, rels = -1, blocks = -1;
    bool lists = false;
  } seen;
  f->on_destroy = [&](slv_system_t sys, slv_test::FakeToken *t) {
    EXPECT_EQ(t->sys, sys);
    seen.lists = slv_get_master_var_list(sys) != nullptr &&
                 slv_get_solvers_rel_list(sys) != nullptr;
    seen.vars = slv_get_num_master_vars(sys);
    seen.rels = slv_get_num_solvers_rels(sys);
    seen.blocks = slv_get_solvers_blocks(sys)->nblocks;
    if (seen.lists) {
      // the records are whole: a relation's instance is reachable
      EXPECT_NE(rel_instance(slv_get_solvers_rel_list(sys)[0]), nullptr);
    }
  };
  slv_system_t sys = BuildOwn();
  ASSERT_EQ(slv_select_solver(sys, f->index), 0);
  // From the heap because the system takes the regions over: the test never frees them. One block
  // is enough to tell a list that is still there from one already cleared.
  auto *regions = static_cast<mtx_region_t *>(calloc(1, sizeof(mtx_region_t)));
  slv_set_solvers_blocks(sys, 1, regions);
  std::string text = Destroy(sys);
  EXPECT_EQ(f->Slots(), (Slots{"create", "destroy"}));
  EXPECT_EQ(f->live_tokens, 0);
  EXPECT_TRUE(seen.lists);
  EXPECT_EQ(seen.vars, 2);
  EXPECT_EQ(seen.rels, 2);
  EXPECT_EQ(seen.blocks, 1);
  // A PANIC text would mean that the token was reported as not freed.
  EXPECT_EQ(text.find("PANIC"), std::string::npos) << text;
}

// Without a registered client or a destroy slot the token is reported and
// the system is freed all the same.
TEST_F(DestroyTokenTest, TokenWithoutDestroyIsReported) {
  // In the second case the client does have a destroy, but the system's index of 4 no longer leads
  // to it. The name lookup then fails as well, which puts its own error line before the report and
  // ErrorSolver in place of the name.
  struct Case {
    const char *what;
    FakeClient fake;
    int32_t index;
    std::string prefix;
  };
  const Case cases[] = {
      {"no destroy slot",
       {.name = "NoDestroy", .destroy = false},
       0,
       "PANIC: SlvClientToken @ not freed by NoDestroy"},
      {"an unregistered index",
       {.name = "Gone"},
       4,
       "ERROR: slv_solver_name called with unregistered index\n"
       "PANIC: SlvClientToken @ not freed by ErrorSolver"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    slv_test::ResetFakes();
    FakeClient *f = AddFake(c.fake);
    slv_system_t sys = BuildOwn();
    ASSERT_EQ(slv_select_solver(sys, 0), 0);
    SlvClientToken token = slv_get_client_token(sys);
    slv_set_solver_index(sys, c.index);
    std::string want = c.prefix;
    want.replace(want.find('@'), 1, Hex(token));
    std::string text = Destroy(sys);
    EXPECT_EQ(text.substr(0, want.size()), want);
    // the system went on to be freed (its list warnings follow, none here)
    EXPECT_EQ(text, want);
    // No destroy call is recorded in either case, so the token outlives its system. Freeing it is
    // left to the test, and only once the system no longer needs it.
    EXPECT_EQ(f->Slots(), Slots{"create"});
    slv_test::FreeLiveFakeTokens();
  }
}

// A refusing destroy leaves the system whole: one text, nothing freed. Once
// the client lets go, a second destroy frees everything.
TEST_F(DestroyTokenTest, RefusedTokenKeepsTheSystemWhole) {
  FakeClient *f = AddFake({.name = "Stubborn", .destroy_result = 3});
  slv_system_t sys = BuildOwn();
  ASSERT_EQ(slv_select_solver(sys, 0), 0);
  SlvClientToken token = slv_get_client_token(sys);
  // The list's address is kept to show that the refused destroy left the same list in place and
  // did not build it again.
  slv_var_t **vars = slv_get_master_var_list(sys);
  EXPECT_EQ(Destroy(sys),
            "trelmo solver: PANIC: slv_system_t " + Hex(sys) + " not freed.");
  // everything is still there
  EXPECT_EQ(slv_get_client_token(sys), token);
  EXPECT_TRUE(FakeTokenOk(token));
  EXPECT_EQ(slv_get_master_var_list(sys), vars);
  EXPECT_EQ(slv_get_num_solvers_rels(sys), 2);
  EXPECT_EQ(slv_instance(sys), root_);
  EXPECT_NE(var_instance(vars[0]), nullptr);

  // The fake is asked for its answer at each destroy, so changing it here is enough. The same
  // system can be destroyed again because the refusal came before anything was freed, and the call
  // list shows destroy asked twice for one create.
  f->destroy_result = 0;
  EXPECT_EQ(Destroy(sys).find("PANIC"), std::string::npos);
  EXPECT_EQ(f->Slots(), (Slots{"create", "destroy", "destroy"}));
  EXPECT_EQ(f->live_tokens, 0);
}

// ---- parameter sets ----

// The parameters of a set with an array of n entries it owns.
slv_parameters_t OwnedSet(int32_t n) {
  // The zeroed set has no parameters yet. The dynamic mark is what makes slv_destroy_parms free
  // the array, so it may be set only for an array from the heap.
  slv_parameters_t p{};
  p.parms = static_cast<slv_parameter *>(calloc(n, sizeof(slv_parameter)));
  p.parm_capacity = n;
  p.dynamic_parms = 1;
  return p;
}

TEST_F(ClientTest, AddParameterOfEachKind) {
  // One place more than the four parameters need, so that the refusal of kind 4 below cannot come
  // from a full array.
  slv_parameters_t p = OwnedSet(5);
  using slv_test::FakeClient;
  // The result is the new number of parameters, while the number stored in the parameter is its
  // position: the first one gives 1 and is stored with number 0. The last argument is the display
  // value.
  EXPECT_EQ(slv_add_parameter(&p, int_parm, "itlim", "iteration limit", "the limit",
                              slv_parm_int(30), slv_parm_int(1), slv_parm_int(20000), 1),
            1);
  EXPECT_EQ(slv_add_parameter(&p, bool_parm, "partition", "partitioning", "blocks",
                              slv_parm_int(1), slv_parm_int(0), slv_parm_int(1), 2),
            2);
  // The lower bound is given as an integer. A real parameter accepts that and stores it as 0.0,
  // which is checked below.
  EXPECT_EQ(
      slv_add_parameter(&p, real_parm, "rho", "penalty", "penalty parameter",
                        slv_parm_real(100.0), slv_parm_int(0), slv_parm_real(1e101), -1),
      3);
  const char *choices[] = {"SPK1", "TSPK1", "Natural"};
  char value[] = "TSPK1";
  // For this kind the two bounds have another meaning: the lower one carries the list of choices
  // and the upper one how many of them count. With 2 given, "Natural" is left out.
  EXPECT_EQ(slv_add_parameter(&p, char_parm, "reorder", "reorder method", "the method",
                              slv_parm_string(value), slv_parm_strings(choices),
                              slv_parm_int(2), 3),
            4);
  // kind 4 and a NULL set add nothing, silently
  std::string text = CaptureMessages([&] {
    EXPECT_EQ(slv_add_parameter(&p, 4, "odd", "odd", "odd", slv_parm_int(0),
                                slv_parm_int(0), slv_parm_int(0), 1),
              -1);
    EXPECT_EQ(slv_add_parameter(nullptr, int_parm, "n", "n", "n", slv_parm_int(0),
                                slv_parm_int(0), slv_parm_int(0), 1),
              -1);
  });
  EXPECT_EQ(text, "");
  EXPECT_EQ(p.num_parms, 4);

  const slv_parameter &i = p.parms[0];
  EXPECT_EQ(i.type, int_parm);
  EXPECT_EQ(i.number, 0);
  EXPECT_EQ(i.display, 1);
  EXPECT_STREQ(i.name, "itlim");
  EXPECT_STREQ(i.interface_label, "iteration limit");
  EXPECT_STREQ(i.description, "the limit");
  EXPECT_EQ(i.info.argi, 30);
  EXPECT_EQ(i.lower.argi, 1);
  EXPECT_EQ(i.upper.argi, 20000);
  EXPECT_EQ(p.parms[1].type, bool_parm);
  EXPECT_EQ(p.parms[1].number, 1);
  EXPECT_EQ(p.parms[1].info.argb, 1);
  const slv_parameter &r = p.parms[2];
  EXPECT_EQ(r.info.argr, 100.0);
  EXPECT_EQ(r.lower.argr, 0.0);
  EXPECT_EQ(r.upper.argr, 1e101);
  EXPECT_EQ(r.display, -1);
  const slv_parameter &c = p.parms[3];
  EXPECT_EQ(c.type, char_parm);
  EXPECT_EQ(c.number, 3);
  EXPECT_STREQ(c.info.argc, "TSPK1");
  // The text is equal but the address is not: the set keeps its own copy, so the caller's buffer
  // may change or go away.
  EXPECT_NE(c.info.argc, value);
  // only the first n choices are copied, each a copy of its own
  EXPECT_EQ(c.upper.argi, 2);
  EXPECT_STREQ(c.lower.argv[0], "SPK1");
  EXPECT_STREQ(c.lower.argv[1], "TSPK1");
  EXPECT_NE(c.lower.argv[0], choices[0]);

  // The function takes the address of the pointer because the text is replaced as a whole. It must
  // be given a string the set owns, not one that belongs to the caller.
  slv_replace_char_value(&p.parms[3].info.argc, "SPK1");
  EXPECT_STREQ(p.parms[3].info.argc, "SPK1");

  // the owned array and every string go (LeakSanitizer sees the rest)
  slv_destroy_parms(&p);
  EXPECT_EQ(p.parms, nullptr);
  EXPECT_EQ(p.num_parms, 0);
}

// The array is never grown: a full one refuses the parameter; the values
// must have the shapes the kind takes.
TEST_F(ClientTest, AddParameterRefusals) {
  // Filled by one parameter, so each further one is refused for lack of room whatever its kind.
  slv_parameters_t p = OwnedSet(1);
  ASSERT_EQ(slv_add_parameter(&p, int_parm, "a", "a", "a", slv_parm_int(1),
                              slv_parm_int(0), slv_parm_int(2), 1),
            1);
  const char *choices[] = {"x"};
  struct Case {
    slv_parameters_t *set;
    int32_t kind;
    slv_parm_value value, lower, upper;
    const char *text;
  };
  // A zeroed set has neither an array nor capacity and is refused with the same text as a full
  // one, without the missing array being touched.
  slv_parameters_t none{};
  // This set has room throughout, so its refusals come from the shape of the values alone. As
  // nothing is ever added, the two places stay free for all five cases.
  slv_parameters_t roomy = OwnedSet(2);
  // An integer parameter does not take a real value such as 1.5, although a real one takes an
  // integer bound. A character parameter needs a string, a list of choices that is not NULL and a
  // count that is not negative.
  const Case cases[] = {
      {&p, int_parm, slv_parm_int(1), slv_parm_int(0), slv_parm_int(2),
       "ERROR: slv_add_parameter: no room for parameter b.\n"},
      {&p, char_parm, slv_parm_string("x"), slv_parm_strings(choices), slv_parm_int(1),
       "ERROR: slv_add_parameter: no room for parameter b.\n"},
      {&none, real_parm, slv_parm_real(1), slv_parm_real(0), slv_parm_real(2),
       "ERROR: slv_add_parameter: no room for parameter b.\n"},
      {&roomy, int_parm, slv_parm_real(1.5), slv_parm_int(0), slv_parm_int(2),
       "ERROR: slv_add_parameter: bad value for parameter b.\n"},
      {&roomy, char_parm, slv_parm_int(1), slv_parm_strings(choices), slv_parm_int(1),
       "ERROR: slv_add_parameter: bad value for parameter b.\n"},
      {&roomy, char_parm, slv_parm_string("x"), slv_parm_strings(nullptr),
       slv_parm_int(1), "ERROR: slv_add_parameter: bad value for parameter b.\n"},
      {&roomy, char_parm, slv_parm_string("x"), slv_parm_strings(choices),
       slv_parm_int(-1), "ERROR: slv_add_parameter: bad value for parameter b.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    int32_t before = c.set->num_parms;
    int32_t got = 0;
    EXPECT_EQ(CaptureMessages([&] {
                got = slv_add_parameter(c.set, c.kind, "b", "b", "b", c.value, c.lower,
                                        c.upper, 1);
              }),
              c.text);
    EXPECT_EQ(got, -1);
    // A refusal must leave the count alone, or a later walk over the set would reach an entry that
    // was never filled.
    EXPECT_EQ(c.set->num_parms, before);
  }
  slv_destroy_parms(&p);
  slv_destroy_parms(&roomy);
}

// Only a set that owns its array frees it; the strings go in any case, and
// a parameter of unknown kind is skipped with a message.
TEST_F(ClientTest, DestroyParmsFreesStringsAndOwnedArrays) {
  // The array lies on the stack and the zeroed set does not claim to own it, so slv_destroy_parms
  // must leave it alone: freeing it would be an error.
  slv_parameter inside[3] = {};
  slv_parameters_t p{};
  p.parms = inside;
  p.parm_capacity = 3;
  const char *choices[] = {"one", "two"};
  ASSERT_EQ(slv_add_parameter(&p, char_parm, "c", "c", "c", slv_parm_string("one"),
                              slv_parm_strings(choices), slv_parm_int(2), 1),
            1);
  ASSERT_EQ(slv_add_parameter(&p, real_parm, "r", "r", "r", slv_parm_real(1),
                              slv_parm_real(0), slv_parm_real(2), 1),
            2);
  ASSERT_EQ(slv_add_parameter(&p, int_parm, "odd", "odd", "odd", slv_parm_int(1),
                              slv_parm_int(0), slv_parm_int(2), 1),
            3);
  // a parameter of unknown kind keeps its strings: the test frees them
  inside[2].type = 9;
  char *odd[] = {inside[2].name, inside[2].interface_label, inside[2].description};
  EXPECT_EQ(CaptureMessages([&] { slv_destroy_parms(&p); }),
            "Unrecognized parameter type in slv_destroy_parms\n");
  // The caller's array stays attached to the set. The strings of the first entry are freed and
  // their pointers cleared, so nothing in it points to freed memory, while the skipped third entry
  // still holds its own.
  EXPECT_EQ(p.parms, inside);
  EXPECT_EQ(inside[0].name, nullptr);
  EXPECT_EQ(inside[0].info.argc, nullptr);
  EXPECT_EQ(inside[2].name, odd[0]);
  for (char *s : odd) free(s);
}
