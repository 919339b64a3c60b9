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
  char buf[32];
  snprintf(buf, sizeof buf, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
  return buf;
}

class ClientTest : public slv_test::SystemTest {
 public:
  void SetUp() override {
    SystemTest::SetUp();
    slv_test::ResetFakes();
  }
  void TearDown() override {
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
  FakeClient *bad = nullptr;
  std::string text = CaptureMessages([&] { bad = AddFake({.register_result = 7}); });
  EXPECT_EQ(text, "Client 0 registration failure (7)!\n");
  EXPECT_EQ(bad->index, -1);
  EXPECT_EQ(slv_number_of_solvers(), 0);

  static int calls = 0;
  auto reg = [](slv_client_t *c) -> int32_t {
    ++calls;
    c->name = "Many";
    return 0;
  };
  for (int32_t i = 0; i < SLV_MAX_CLIENTS; ++i) ASSERT_EQ(slv_add_client(reg), 0);
  EXPECT_EQ(calls, 100);
  int32_t result = 0;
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
  slv_test::NewFake({.name = "DIZor"});
  slv_test::NewFake({.name = "CONOPT", .register_result = 1});
  slv_test::NewFake({.name = "VADov"});
  slv_test::NewFake({.name = "DAZez"});
  const slv_client_row rows[] = {{"slv3", slv_test::FakeRegistration(0)},
                                 {"slv8", slv_test::FakeRegistration(1)},
                                 {"slv9", slv_test::FakeRegistration(2)},
                                 {"slv9a", slv_test::FakeRegistration(3)}};
  int32_t n = 0;
  std::string text = CaptureMessages([&] { n = slv_register_client_table(rows, 4); });
  EXPECT_EQ(text, "Client 1 registration failure (1)!\nUnable to register slv8.\n");
  EXPECT_EQ(n, 3);
  ASSERT_EQ(slv_number_of_solvers(), 3);
  const char *names[] = {"DIZor", "VADov", "DAZez"};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(slv_solver_name(i), names[i]);
    EXPECT_EQ(slv_registered_client(i)->number, i);
    EXPECT_EQ(slv_lookup_client(names[i]), i);
  }
  EXPECT_EQ(slv_lookup_client("CONOPT"), -1);

  // the real table: the Newton-type block solver first
  slv_test::ResetFakes();
  text = CaptureMessages([&] { n = slv_register_builtin_clients(); });
  EXPECT_EQ(text, "");
  EXPECT_EQ(n, 1);
  ASSERT_EQ(slv_number_of_solvers(), 1);
  EXPECT_STREQ(slv_solver_name(0), "DIZor");
  slv_test::ResetFakes();
}

// Names and default parameters, each with its three outcomes.
TEST_F(ClientTest, SolverNameAndDefaultParameters) {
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
  std::vector<int32_t> before;  // selected first, their calls then forgotten
  int32_t index;                // then selected
  const char *text;
  int32_t result;
  int32_t index_after;
  int token_of;              // the fake whose token the system holds; -1 none
  std::vector<Slots> calls;  // of each fake, after the selections before
};

TEST_F(ClientTest, SelectSolverCases) {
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
    slv_test::ResetFakes();
    for (const FakeClient &f : c.fakes) ASSERT_GE(AddFake(f)->index, 0);
    slv_system_t sys = NewSystem();
    SlvClientToken first = nullptr;
    std::string before = CaptureMessages([&] {
      for (int32_t i : c.before) slv_select_solver(sys, i);
    });
    ASSERT_EQ(before, "");
    first = slv_get_client_token(sys);
    for (int k = 0; k < static_cast<int>(c.fakes.size()); ++k) g_fakes[k].calls.clear();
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
    slv_set_client_token(sys, nullptr);
  }
}

TEST_F(ClientTest, NullSystemsAreReported) {
  AddFake({.name = "A"});
  struct Case {
    const char *text;
    std::function<void()> call;
  };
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
    got = 0;
    EXPECT_EQ(CaptureMessages(c.call), c.text);
    EXPECT_EQ(got, -1);
  }
}

// A switch makes a token of the new client and neither destroys nor
// returns the one it replaces; the switcher gives it back later.
TEST_F(ClientTest, SwitchKeepsTheReplacedToken) {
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
  EXPECT_EQ(g_fakes[0].Slots(), Slots{"create"});
  EXPECT_EQ(g_fakes[1].calls.at(0).arg, 1);

  EXPECT_EQ(CaptureMessages([&] { got = slv_switch_solver(sys, 2); }),
            "ERROR: slv_switch_solver called with unknown client (2)\n");
  EXPECT_EQ(got, -1);
  EXPECT_EQ(slv_get_client_token(sys), b);

  // the switcher puts its own token back and destroys both
  slv_destroy_client(sys);
  EXPECT_EQ(slv_get_client_token(sys), nullptr);
  slv_set_solver_index(sys, 0);
  slv_set_client_token(sys, a);
  slv_destroy_client(sys);
  EXPECT_EQ(slv_get_client_token(sys), nullptr);
  EXPECT_EQ(g_fakes[0].live_tokens + g_fakes[1].live_tokens, 0);
}

TEST_F(ClientTest, DestroyClientOutcomes) {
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
    slv_set_solver_index(sys, c.index);
    std::string want = c.text;
    if (size_t at = want.find('@'); at != std::string::npos)
      want.replace(at, 1, Hex(token));
    EXPECT_EQ(CaptureMessages([&] { slv_destroy_client(sys); }), want);
    EXPECT_EQ(slv_get_client_token(sys), c.freed ? nullptr : token);
    EXPECT_EQ(g_fakes[0].live_tokens, c.freed ? 0 : 1);
    slv_set_client_token(sys, nullptr);
    slv_test::FreeLiveFakeTokens();
  }
}

// ---- dispatch ----

struct Operation {
  const char *name;
  const char *slot;
  std::function<int32_t(slv_system_t)> call;  // the result, or 0
};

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
    g_fakes[0].calls.clear();
    EXPECT_EQ(CaptureMessages([&] { got = op.call(full); }), "");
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
  ASSERT_EQ(slv_select_solver(sys, 1), 1);
  slv_parameters_t p{};
  slv_get_parameters(sys, &p);
  EXPECT_EQ(p.whose, 1);
  p.iteration_limit = 17;
  p.rho = 2.5;
  slv_set_parameters(sys, &p);
  EXPECT_EQ(AsFakeToken(slv_get_client_token(sys))->parms.iteration_limit, 17);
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
    const void *got = &got;
    slv_system_t none = NewSystem();
    EXPECT_EQ(CaptureMessages([&] { got = op.call(none); }),
              std::string("ERROR: slv_solver_name called with unregistered index\n") +
                  "INFORMATION: Client ErrorSolver does not support function " + op.name +
                  "\n");
    EXPECT_EQ(got, nullptr);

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
    got = &got;
    EXPECT_EQ(CaptureMessages([&] { got = op.call(empty); }), "");
    EXPECT_EQ(got, nullptr);

    slv_system_t full = NewSystem();
    ASSERT_EQ(slv_select_solver(full, 0), 0);
    g_fakes[0].calls.clear();
    EXPECT_EQ(CaptureMessages([&] { got = op.call(full); }), "");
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
