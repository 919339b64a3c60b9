/* The optimiser bridge, program side: the binding of the bridge library's
 * entry points, the forwarders that turn the optimiser's user memory back
 * into the CONOPT client's token, and the line printer of number 25. */
#include "solver/slv8_bridge.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "solver/slv8_internal.h"
#include "utilities/dynaload.h"
#include "utilities/print.h"

namespace {

/* Process-wide binding: the five entry points, the bound flag (1 until all
 * five are bound, then 0) and the path the library was loaded from. The
 * library is never unloaded. */
typedef int (*register_fn)(int, nlpshim_fn);
// These types must match the signatures the library really exports: a symbol is looked up by name
// alone, so a wrong argument list would go unnoticed until the call.
typedef int (*unregister_fn)(int);
typedef int (*coicrm_fn)(void);
typedef int (*coicsm_fn)(int *, void *, int *, double *, int *, int *);
typedef int (*coimem_fn)(int *, int *, int *, int *);
register_fn g_register = nullptr;
unregister_fn g_unregister = nullptr;
coicrm_fn g_coicrm = nullptr;
coicsm_fn g_coicsm = nullptr;
coimem_fn g_coimem = nullptr;
int g_unbound = 1;
std::string g_library_path;

/* The folder two levels above the running program, or "" when unknown. */
std::string program_dist() {
  // Linux names the running program's file through this link. readlink adds no terminating zero,
  // so the string is built from the returned length. Two path parts are then cut off:
  // /opt/t/bin/prog gives /opt/t, and /bin/prog gives "/" through the special case at the end. A
  // program directly in the root has no second slash left and gives "".
  char buf[PATH_MAX];
  ssize_t len = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (len <= 0) return "";
  std::string exe(buf, static_cast<size_t>(len));
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return "";
  std::string dir = exe.substr(0, slash);
  slash = dir.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : dir.substr(0, slash);
}

/* The absolute path to load, or "" after the refusal of a relative
 * setting. */
std::string library_path() {
  // An empty TRELMO_NLPSHIM counts as unset. A relative one is refused rather than replaced by the
  // default, so a mistaken setting shows up instead of loading some other library.
  const char *env = getenv("TRELMO_NLPSHIM");
  if (env != nullptr && env[0] != '\0') {
    if (env[0] != '/') {
      Tlm_FPrintf(g_error_stream,
                  "conopt_bind: TRELMO_NLPSHIM must be an absolute path\n");
      return "";
    }
    return env;
  }
  // Unlike the setting above, a relative TRELMODIST is passed over without a message and the
  // program's own location is used.
  const char *dist = getenv("TRELMODIST");
  std::string path =
      dist != nullptr && dist[0] == '/' ? std::string(dist) : program_dist();
  // This leaves exactly one slash before the appended part when the folder has none or one at its
  // end. An empty folder becomes "/", so the result is still absolute: /lib/libnlpshim.so.
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append("lib/libnlpshim.so");
  return path;
}

slv8_user_t *user(void *usr) { return static_cast<slv8_user_t *>(usr); }

/* The slot of the user record's table, or null when there is none. */
template <typename F>
F slot(void *usr, F slv8_callbacks_t::*member) {
  // Both links are tested because the optimiser passes back whatever pointer conopt_start was
  // given, which may be null or a record without a table. A forwarder that gets null here answers
  // 0 and never reads the token.
  slv8_user_t *u = user(usr);
  if (u == nullptr || u->table == nullptr) return nullptr;
  return u->table->*member;
}

// The pattern of all the forwarders: the optimiser's arguments pass through unchanged and only the
// user memory is replaced, by the client's token. They are noexcept, so an exception from a
// callback ends the program instead of unwinding through the library's frames.
int forward_structure(double *a1, double *a2, double *a3, int *a4, int *a5, void *a6,
                      double *a7, void *a8, int *a9, int *a10, double *a11, int *a12,
                      void *a13, int *a14, int *a15, int *a16, void *usr) noexcept {
  auto f = slot(usr, &slv8_callbacks_t::structure);
  return f == nullptr ? 0
                      : f(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14,
                          a15, a16, user(usr)->token);
}

int forward_coifde(double *a1, double *a2, double *a3, int *a4, void *a5, int *a6,
                   int *a7, int *a8, void *a9, void *a10, void *usr) noexcept {
  auto f = slot(usr, &slv8_callbacks_t::coifde);
  return f == nullptr ? 0 : f(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, user(usr)->token);
}

int forward_solution(double *a1, void *a2, int *a3, void *a4, void *a5, void *a6,
                     void *a7, void *a8, int *a9, void *a10, void *usr) noexcept {
  auto f = slot(usr, &slv8_callbacks_t::solution);
  return f == nullptr ? 0 : f(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, user(usr)->token);
}

int forward_status(int *a1, int *a2, int *a3, double *a4, void *usr) noexcept {
  auto f = slot(usr, &slv8_callbacks_t::status);
  return f == nullptr ? 0 : f(a1, a2, a3, a4, user(usr)->token);
}

int forward_options(char *a1, double *a2, int *a3, void *a4, void *usr) noexcept {
  auto f = slot(usr, &slv8_callbacks_t::options);
  return f == nullptr ? 0 : f(a1, a2, a3, a4, user(usr)->token);
}

int forward_sizes(void *a1, int *a2, void *a3, double *a4, void *usr) noexcept {
  auto f = slot(usr, &slv8_callbacks_t::sizes);
  return f == nullptr ? 0 : f(a1, a2, a3, a4, user(usr)->token);
}

int forward_messages(int *a1, void *a2, int *a3, char *a4, void *usr) noexcept {
  auto f = slot(usr, &slv8_callbacks_t::messages);
  return f == nullptr ? 0 : f(a1, a2, a3, a4, user(usr)->token);
}

/* Number 25: the program's own line printer. */
int print_line(char *text, int *length, void *) noexcept {
  // The length is forced to zero or more because a negative precision in "%.*s" counts as none at
  // all, and printing would then run on to a terminating zero the text may not have. A null text
  // or length prints an empty line.
  int len = length != nullptr && *length > 0 ? *length : 0;
  if (text == nullptr) len = 0;
  Tlm_Printf("%.*s\n", len, text != nullptr ? text : "");
  return 0;
}

int forward_error_in_variable(int *a1, int *a2, char *a3, void *usr) noexcept {
  auto f = slot(usr, &slv8_callbacks_t::error_in_variable);
  return f == nullptr ? 0 : f(a1, a2, a3, user(usr)->token);
}

int forward_error_in_relation(int *a1, int *a2, char *a3, void *usr) noexcept {
  auto f = slot(usr, &slv8_callbacks_t::error_in_relation);
  return f == nullptr ? 0 : f(a1, a2, a3, user(usr)->token);
}

int forward_error_in_jacobian(int *a1, int *a2, void *a3, int *a4, char *a5,
                              void *usr) noexcept {
  auto f = slot(usr, &slv8_callbacks_t::error_in_jacobian);
  return f == nullptr ? 0 : f(a1, a2, a3, a4, a5, user(usr)->token);
}

/* Number 21: the user memory sixth, one argument after it. */
int forward_progress(void *a1, int *a2, void *a3, double *a4, void *a5, void *usr,
                     void *a7) noexcept {
  // The token goes into the sixth place as well, with a7 behind it; the other forwarders have it
  // last.
  auto f = slot(usr, &slv8_callbacks_t::progress);
  return f == nullptr ? 0 : f(a1, a2, a3, a4, a5, user(usr)->token, a7);
}

int forward_infeasibility(int *a1, int *a2, double *a3, double *a4, void *usr) noexcept {
  auto f = slot(usr, &slv8_callbacks_t::infeasibility);
  return f == nullptr ? 0 : f(a1, a2, a3, a4, user(usr)->token);
}

// Converting between function pointer types is allowed, but a call is only defined through the
// true type. The callback number is therefore what ties a pointer to its argument list, and a
// forwarder registered under the wrong number would read its arguments wrongly.
template <typename F>
nlpshim_fn as_generic(F f) {
  return reinterpret_cast<nlpshim_fn>(f);
}

/* The forwarder for a slot, or 0 when the slot is empty. */
nlpshim_fn registration(bool filled, nlpshim_fn forwarder) {
  return filled ? forwarder : nullptr;
}

}  // namespace

int conopt_bind(void) {
  // Once bound, later calls return here, so a change to the environment settings has no effect for
  // the rest of the process.
  if (g_unbound == 0) return 0;
  std::string path = library_path();
  if (path.empty()) return 1;
  if (Tlm_DynamicLoad(path.c_str(), nullptr) != 0) return 1;
  // The path is kept in a global because it is also the key for the symbol lookups below, which
  // take it as a C string.
  g_library_path = path;
  const char *p = g_library_path.c_str();
  g_register =
      reinterpret_cast<register_fn>(Tlm_DynamicSymbol(p, "register_conopt_function"));
  g_unregister =
      reinterpret_cast<unregister_fn>(Tlm_DynamicSymbol(p, "unregister_conopt_function"));
  g_coicrm = reinterpret_cast<coicrm_fn>(Tlm_DynamicSymbol(p, "COICRM"));
  g_coicsm = reinterpret_cast<coicsm_fn>(Tlm_DynamicSymbol(p, "COICSM"));
  g_coimem = reinterpret_cast<coimem_fn>(Tlm_DynamicSymbol(p, "COIMEM"));
  // One missing symbol fails the whole binding. Pointers found so far stay set, but g_unbound is
  // still 1 and the other functions test that flag, not the pointers. A later call starts again
  // from the path.
  if (g_register == nullptr || g_unregister == nullptr || g_coicrm == nullptr ||
      g_coicsm == nullptr || g_coimem == nullptr)
    return 1;
  g_unbound = 0;
  return 0;
}

// Forgets the pointers without unloading the library, so the next conopt_bind reads the
// environment again and repeats the load and the lookups.
void conopt_bind_reset_for_tests(void) {
  g_register = nullptr;
  g_unregister = nullptr;
  g_coicrm = nullptr;
  g_coicsm = nullptr;
  g_coimem = nullptr;
  g_unbound = 1;
}

int conopt_start(int *start, void *usr, int *memsize, double *mem, int *word1,
                 int *word2) {
  if (g_unbound != 0) return -1;
  Tlm_FPrintf(g_error_stream, "\n");
  Tlm_FPrintf(g_error_stream, "Starting Conopt\n");
  Tlm_FPrintf(g_error_stream, "\n");
  slv8_user_t *u = user(usr);
  // Stands in for a missing user record or table: with its slots all empty, the list below
  // registers null for everything except number 25.
  slv8_callbacks_t none{};
  const slv8_callbacks_t &t = u != nullptr && u->table != nullptr ? *u->table : none;
  /* the registration order of the callback numbers */
  const struct {
    int number;
    nlpshim_fn f;
  } order[] = {
      {1, registration(t.structure != nullptr, as_generic(&forward_structure))},
      {8, nullptr},
      {7, registration(t.coifde != nullptr, as_generic(&forward_coifde))},
      {10, registration(t.solution != nullptr, as_generic(&forward_solution))},
      {9, registration(t.status != nullptr, as_generic(&forward_status))},
      {11, nullptr},
      {27, registration(t.options != nullptr, as_generic(&forward_options))},
      {0, registration(t.sizes != nullptr, as_generic(&forward_sizes))},
      {20, registration(t.messages != nullptr, as_generic(&forward_messages))},
      {25, as_generic(&print_line)},
      {17, registration(t.error_in_variable != nullptr,
                        as_generic(&forward_error_in_variable))},
      {18, registration(t.error_in_relation != nullptr,
                        as_generic(&forward_error_in_relation))},
      {19, registration(t.error_in_jacobian != nullptr,
                        as_generic(&forward_error_in_jacobian))},
      {21, registration(t.progress != nullptr, as_generic(&forward_progress))},
      {23, registration(t.infeasibility != nullptr, as_generic(&forward_infeasibility))},
  };
  // Registration must come before COICSM, since the run calls back into the client while it is
  // under way. The usr pointer goes along unchanged and returns as the last argument of most
  // forwarders, so the record and its table must outlive the call.
  for (const auto &r : order) g_register(r.number, r.f);
  return g_coicsm(start, usr, memsize, mem, word1, word2);
}

int conopt_memory_estimate(int *three, int *sizes, int *word, int *estimate) {
  if (g_unbound != 0) return -1;
  return g_coimem(three, sizes, word, estimate);
}
