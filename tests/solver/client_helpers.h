// Shared by the tests that need solver clients: fake clients registered
// through slv_add_client. Each fake records every slot call with its
// arguments; its configuration gives the variants (empty slots, no create or
// destroy slot, a create that fails or warns, a destroy that refuses, a
// failing registration, a nameless client) and what the slots answer (the
// eligibility, the matrix and linear system). Tokens carry an integrity
// word that every slot checks.
//
//   slv_test::ResetFakes();                      // empty registry, no fakes
//   slv_test::FakeClient *f = slv_test::AddFake({.name = "Rec"});
//   f->matrix = m;                               // slv_get_sys_mtx gives m
//   slv_select_solver(sys, f->index);
#ifndef TLM_TESTS_SOLVER_CLIENT_HELPERS_H
#define TLM_TESTS_SOLVER_CLIENT_HELPERS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "solver/slv_client.h"
#include "solver/slv_client_internal.h"

namespace slv_test {

// The integrity word of a live fake token, and of one its client freed.
constexpr uint32_t kFakeTokenLive = 0x5EC7A11Eu;
constexpr uint32_t kFakeTokenDead = 0xDEAD7043u;

struct FakeToken {
  uint32_t integrity;      // kFakeTokenLive while the token lives
  int fake;                // position of its client among the fakes
  slv_system_t sys;        // the system it was made for
  slv_parameters_t parms;  // what get/set parameters copy; whose = the client
  slv_status_t status;     // what get status copies
};

// One slot call as the slot saw it.
struct SlotCall {
  std::string slot;      // "create", "destroy", "eligible", "getdefparam",
                         // "getparam", "setparam", "getstatus", "solve",
                         // "presolve", "iterate", "resolve", "getlinsol",
                         // "getlinsys", "get_sys_mtx", "dumpinternals"
  slv_system_t sys;      // the system argument
  SlvClientToken token;  // the token argument (NULL for create)
  bool token_ok;         // the token carried the live integrity word
  int32_t arg;           // create: the status coming in; dump: the level
  const void *record;    // the parameter set or status record handed over
};

// A fake client: configuration (set before AddFake, or later for what the
// slots answer) and what was observed.
struct FakeClient {
  const char *name = "Fake";           // NULL: a nameless client
  bool slots = true;                   // false: every slot but number and name empty
  bool create = true;                  // false: no create slot
  bool destroy = true;                 // false: no destroy slot
  int32_t register_result = 0;         // nonzero: the registration fails
  bool create_fails = false;           // create gives NULL
  int32_t create_warning = 0;          // the status create gives back
  int32_t destroy_result = 0;          // nonzero: destroy refuses and frees nothing
  int32_t eligible = 1;                // what the eligible slot answers
  mtx_matrix_t matrix = nullptr;       // what get_sys_mtx answers
  linsolqr_system_t linsys = nullptr;  // what getlinsys answers
  // Called by the destroy slot before it answers (sees the system as it is).
  std::function<void(slv_system_t, FakeToken *)> on_destroy = nullptr;

  int32_t index = -1;                // the registry's index; -1 when not registered
  std::vector<SlotCall> calls = {};  // every slot call, in order
  int32_t live_tokens = 0;           // tokens made and not yet freed

  // The names of the slots called, in order.
  std::vector<std::string> Slots() const {
    std::vector<std::string> s;
    for (const SlotCall &c : calls) s.push_back(c.slot);
    return s;
  }
};

constexpr int kMaxFakes = 16;

inline std::array<FakeClient, kMaxFakes> g_fakes;
inline int g_num_fakes = 0;
// Every fake token made and not yet freed, of any fake.
inline std::vector<struct FakeToken *> g_live_fake_tokens;

// The token as a fake token, and whether it is a live one (looked up
// before its integrity word is read, so a freed token is never touched).
inline FakeToken *AsFakeToken(SlvClientToken t) { return static_cast<FakeToken *>(t); }
inline bool FakeTokenOk(SlvClientToken t) {
  return t != nullptr &&
         std::find(g_live_fake_tokens.begin(), g_live_fake_tokens.end(), t) !=
             g_live_fake_tokens.end() &&
         AsFakeToken(t)->integrity == kFakeTokenLive;
}

// Frees a live fake token as its client's destroy does.
inline void FreeFakeToken(FakeToken *t) {
  for (auto it = g_live_fake_tokens.begin(); it != g_live_fake_tokens.end(); ++it) {
    if (*it == t) {
      g_live_fake_tokens.erase(it);
      --g_fakes[t->fake].live_tokens;
      t->integrity = kFakeTokenDead;
      delete t;
      return;
    }
  }
  ADD_FAILURE() << "a fake token freed twice or never made";
}

// Frees the fake tokens no destroy slot freed (those of clients without a
// destroy slot or that refused), so that a test ends with nothing leaked.
// A system still holding one must be given another token first.
inline void FreeLiveFakeTokens() {
  while (!g_live_fake_tokens.empty()) FreeFakeToken(g_live_fake_tokens.back());
}

namespace fake_detail {

template <int N>
void Record(const char *slot, slv_system_t sys, SlvClientToken token, int32_t arg = 0,
            const void *record = nullptr) {
  g_fakes[N].calls.push_back(SlotCall{slot, sys, token, FakeTokenOk(token), arg, record});
}

template <int N>
SlvClientToken Create(slv_system_t sys, int32_t *status) {
  FakeClient &f = g_fakes[N];
  Record<N>("create", sys, nullptr, *status);
  if (f.create_fails) return nullptr;
  auto *t = new FakeToken{};
  t->integrity = kFakeTokenLive;
  t->fake = N;
  t->sys = sys;
  t->parms.whose = *status;
  t->status.bits = SLV_STATUS_OK | SLV_STATUS_CALC_OK;
  ++f.live_tokens;
  g_live_fake_tokens.push_back(t);
  *status = f.create_warning;
  return t;
}

template <int N>
int32_t Destroy(slv_system_t sys, SlvClientToken token) {
  FakeClient &f = g_fakes[N];
  Record<N>("destroy", sys, token);
  if (!FakeTokenOk(token)) {
    ADD_FAILURE() << "destroy of fake " << N << " given a token that is not live";
    return 1;
  }
  if (f.on_destroy) f.on_destroy(sys, AsFakeToken(token));
  if (f.destroy_result != 0) return f.destroy_result;
  FreeFakeToken(AsFakeToken(token));
  return 0;
}

template <int N>
int32_t Eligible(slv_system_t sys) {
  Record<N>("eligible", sys, nullptr);
  return g_fakes[N].eligible;
}

template <int N>
int32_t GetDefParam(slv_system_t sys, SlvClientToken token, slv_parameters_t *p) {
  Record<N>("getdefparam", sys, token, 0, p);
  if (p != nullptr) p->whose = g_fakes[N].index;
  return 0;
}

template <int N>
void GetParam(slv_system_t sys, SlvClientToken token, slv_parameters_t *p) {
  Record<N>("getparam", sys, token, 0, p);
  if (FakeTokenOk(token)) *p = AsFakeToken(token)->parms;
}

template <int N>
void SetParam(slv_system_t sys, SlvClientToken token, slv_parameters_t *p) {
  Record<N>("setparam", sys, token, 0, p);
  if (FakeTokenOk(token)) AsFakeToken(token)->parms = *p;
}

template <int N>
void GetStatus(slv_system_t sys, SlvClientToken token, slv_status_t *s) {
  Record<N>("getstatus", sys, token, 0, s);
  if (FakeTokenOk(token)) *s = AsFakeToken(token)->status;
}

template <int N>
void Solve(slv_system_t sys, SlvClientToken token) {
  Record<N>("solve", sys, token);
}
template <int N>
void Presolve(slv_system_t sys, SlvClientToken token) {
  Record<N>("presolve", sys, token);
}
template <int N>
void Iterate(slv_system_t sys, SlvClientToken token) {
  Record<N>("iterate", sys, token);
}
template <int N>
void Resolve(slv_system_t sys, SlvClientToken token) {
  Record<N>("resolve", sys, token);
}

template <int N>
slv_linsol_sys_t GetLinsol(slv_system_t sys, SlvClientToken token) {
  Record<N>("getlinsol", sys, token);
  return nullptr;
}
template <int N>
linsolqr_system_t GetLinSys(slv_system_t sys, SlvClientToken token) {
  Record<N>("getlinsys", sys, token);
  return g_fakes[N].linsys;
}
template <int N>
mtx_matrix_t GetSysMtx(slv_system_t sys, SlvClientToken token) {
  Record<N>("get_sys_mtx", sys, token);
  return g_fakes[N].matrix;
}
template <int N>
void Dump(slv_system_t sys, SlvClientToken token, int32_t level) {
  Record<N>("dumpinternals", sys, token, level);
}

template <int N>
int32_t Register(slv_client_t *c) {
  const FakeClient &f = g_fakes[N];
  if (f.register_result != 0) return f.register_result;
  c->name = f.name;
  if (f.create) c->ccreate = Create<N>;
  if (f.destroy) c->cdestroy = Destroy<N>;
  if (!f.slots) return 0;
  c->celigible = Eligible<N>;
  c->getdefparam = GetDefParam<N>;
  c->getparam = GetParam<N>;
  c->setparam = SetParam<N>;
  c->getstatus = GetStatus<N>;
  c->solve = Solve<N>;
  c->presolve = Presolve<N>;
  c->iterate = Iterate<N>;
  c->resolve = Resolve<N>;
  c->getlinsol = GetLinsol<N>;
  c->getlinsys = GetLinSys<N>;
  c->get_sys_mtx = GetSysMtx<N>;
  c->dumpinternals = Dump<N>;
  return 0;
}

template <int... N>
constexpr std::array<SlvRegistration *, sizeof...(N)> Registrations(
    std::integer_sequence<int, N...>) {
  return {Register<N>...};
}

}  // namespace fake_detail

// The register function of fake n (0 .. kMaxFakes-1), for tables of rows.
inline SlvRegistration *FakeRegistration(int n) {
  static constexpr auto regs =
      fake_detail::Registrations(std::make_integer_sequence<int, kMaxFakes>{});
  return regs[n];
}

// Empties the registry, frees the fake tokens still live and forgets every
// fake. Systems holding fake tokens are destroyed before (their tokens go
// through the fakes' destroy slots).
inline void ResetFakes() {
  slv_reset_registry_for_tests();
  FreeLiveFakeTokens();
  for (FakeClient &f : g_fakes) f = FakeClient{};
  g_num_fakes = 0;
}

// Takes the next fake with the configuration, without registering it (for
// tables of rows given to the registration loop); NULL when all are taken.
inline FakeClient *NewFake(const FakeClient &config, int *n = nullptr) {
  if (g_num_fakes >= kMaxFakes) {
    ADD_FAILURE() << "more than " << kMaxFakes << " fake clients";
    return nullptr;
  }
  int k = g_num_fakes++;
  g_fakes[k] = config;
  g_fakes[k].index = -1;
  g_fakes[k].calls.clear();
  g_fakes[k].live_tokens = 0;
  if (n != nullptr) *n = k;
  return &g_fakes[k];
}

// Registers a fake with the configuration through slv_add_client. Its index
// is the registry's, or -1 when the registration failed (the registry's
// message is then printed).
inline FakeClient *AddFake(const FakeClient &config) {
  int n = 0;
  FakeClient *f = NewFake(config, &n);
  if (f == nullptr) return nullptr;
  int32_t before = slv_number_of_solvers();
  if (slv_add_client(FakeRegistration(n)) == 0) f->index = before;
  return f;
}

// ---- the command fake ----
//
// One more fake for the tests that drive the solver commands from Tcl, where
// the registry keeps the built-in clients for the whole program: it is
// registered once per program after them (RegisterCommandFake), answers
// eligibility the opposite way to the Newton client (DIZor), carries one
// integer, one real and one string sub-parameter, and its presolve,
// resolve, iterate and solve slots raise SIGFPE while raise_fpe is set.
//
//   int32_t fake = slv_test::RegisterCommandFake();  // index after the built-ins
//   slv_test::g_command_fake.raise_fpe = true;       // the next run slot traps

// The integrity word of a live command-fake token.
constexpr uint32_t kCommandFakeLive = 0xC0FFEE11u;

struct CommandFakeToken {
  uint32_t integrity;      // kCommandFakeLive while the token lives
  slv_system_t sys;        // the system it was made for
  slv_parameters_t parms;  // fixed fields and the three sub-parameters
  int32_t sub_i[1];        // the integer sub-parameter
  double sub_r[1];         // the real sub-parameter
  char *sub_c[1];          // the string sub-parameter (malloc'ed)
  slv_status_t status;     // what get status copies
};

struct CommandFake {
  int32_t index = -1;      // the registry's index; -1 before registration
  bool raise_fpe = false;  // the run slots raise SIGFPE
  int32_t presolves = 0;   // run slot calls (counted before any raise)
  int32_t resolves = 0;
  int32_t iterates = 0;
  int32_t solves = 0;
  int32_t live_tokens = 0;  // tokens made and not yet freed
};

inline CommandFake g_command_fake;

// The sub-parameters of a fresh token.
constexpr int32_t kCommandFakeSubInt = 7;
constexpr double kCommandFakeSubReal = 2.5;
constexpr const char *kCommandFakeSubString = "fake";

namespace command_fake_detail {

inline CommandFakeToken *Live(SlvClientToken t) {
  auto *c = static_cast<CommandFakeToken *>(t);
  return c != nullptr && c->integrity == kCommandFakeLive ? c : nullptr;
}

// The fixed defaults, the same for every token.
inline void Defaults(slv_parameters_t *p) {
  *p = slv_parameters_t{};
  p->tolerance_drop = 1e-12;
  p->tolerance_pivot = 0.1;
  p->tolerance_singular = 1e-12;
  p->tolerance_feasible = 1e-8;
  p->tolerance_stationary = 1e-8;
  p->tolerance_termination = 1e-12;
  p->whose = g_command_fake.index;
  p->partition = 1;
  p->time_limit = 1500.0;
  p->rho = 1.0;
  p->iteration_limit = 100;
}

inline SlvClientToken Create(slv_system_t sys, int32_t *status) {
  auto *t = new CommandFakeToken{};
  t->integrity = kCommandFakeLive;
  t->sys = sys;
  Defaults(&t->parms);
  t->sub_i[0] = kCommandFakeSubInt;
  t->sub_r[0] = kCommandFakeSubReal;
  t->sub_c[0] = strdup(kCommandFakeSubString);
  t->parms.sub_ia = t->sub_i;
  t->parms.sub_ra = t->sub_r;
  t->parms.sub_ca = t->sub_c;
  t->parms.sub_ilen = t->parms.sub_rlen = t->parms.sub_clen = 1;
  t->status.bits = SLV_STATUS_OK | SLV_STATUS_CALC_OK;
  ++g_command_fake.live_tokens;
  *status = 0;
  return t;
}

inline int32_t Destroy(slv_system_t, SlvClientToken token) {
  CommandFakeToken *t = Live(token);
  if (t == nullptr) return 1;
  free(t->sub_c[0]);
  t->integrity = 0;
  delete t;
  --g_command_fake.live_tokens;
  return 0;
}

inline int32_t Eligible(slv_system_t sys) {
  const int32_t newton = slv_lookup_client("DIZor");
  const slv_client_t *c = slv_registered_client(newton);
  if (c == nullptr || c->celigible == nullptr) return 1;
  return c->celigible(sys) ? 0 : 1;
}

inline int32_t GetDefParam(slv_system_t, SlvClientToken token, slv_parameters_t *p) {
  if (p == nullptr) return 0;
  CommandFakeToken *t = Live(token);
  if (t != nullptr) {
    *p = t->parms;
  } else {
    Defaults(p);
  }
  return 0;
}

inline void GetParam(slv_system_t, SlvClientToken token, slv_parameters_t *p) {
  if (CommandFakeToken *t = Live(token)) *p = t->parms;
}

inline void SetParam(slv_system_t, SlvClientToken token, slv_parameters_t *p) {
  if (CommandFakeToken *t = Live(token)) t->parms = *p;
}

inline void GetStatus(slv_system_t, SlvClientToken token, slv_status_t *s) {
  if (CommandFakeToken *t = Live(token)) *s = t->status;
}

// What the run slots share: the count, then the trap when it is asked for.
inline void Run(int32_t *count) {
  ++*count;
  if (g_command_fake.raise_fpe) raise(SIGFPE);
}

// Presolve and resolve leave the system ready with no iteration done.
inline void Ready(SlvClientToken token) {
  if (CommandFakeToken *t = Live(token)) {
    t->status.bits = SLV_STATUS_OK | SLV_STATUS_CALC_OK | SLV_STATUS_READY_TO_SOLVE;
    t->status.iteration = 0;
  }
}
inline void Presolve(slv_system_t, SlvClientToken token) {
  Run(&g_command_fake.presolves);
  Ready(token);
}
inline void Resolve(slv_system_t, SlvClientToken token) {
  Run(&g_command_fake.resolves);
  Ready(token);
}
inline void Iterate(slv_system_t, SlvClientToken token) {
  Run(&g_command_fake.iterates);
  if (CommandFakeToken *t = Live(token)) ++t->status.iteration;
}
inline void Solve(slv_system_t, SlvClientToken token) {
  Run(&g_command_fake.solves);
  if (CommandFakeToken *t = Live(token)) {
    t->status.bits = SLV_STATUS_OK | SLV_STATUS_CALC_OK | SLV_STATUS_CONVERGED;
  }
}

inline void Dump(slv_system_t, SlvClientToken, int32_t) {}

inline int32_t Register(slv_client_t *c) {
  c->name = "FakeCmd";
  c->ccreate = Create;
  c->cdestroy = Destroy;
  c->celigible = Eligible;
  c->getdefparam = GetDefParam;
  c->getparam = GetParam;
  c->setparam = SetParam;
  c->getstatus = GetStatus;
  c->solve = Solve;
  c->presolve = Presolve;
  c->iterate = Iterate;
  c->resolve = Resolve;
  c->dumpinternals = Dump;
  return 0;
}

}  // namespace command_fake_detail

// Registers the command fake once per program, after the built-in clients
// (registering them first when the registry is empty), and gives its index.
// The counters and the switch are cleared on every call.
inline int32_t RegisterCommandFake() {
  if (g_command_fake.index < 0) {
    if (slv_number_of_solvers() == 0) slv_register_builtin_clients();
    const int32_t before = slv_number_of_solvers();
    if (slv_add_client(command_fake_detail::Register) == 0) g_command_fake.index = before;
  }
  const int32_t index = g_command_fake.index;
  const int32_t live = g_command_fake.live_tokens;
  g_command_fake = CommandFake{};
  g_command_fake.index = index;
  g_command_fake.live_tokens = live;
  return index;
}

}  // namespace slv_test

#endif
