/* The solver client registry: the table of registered clients, selection
 * of a client for a system, dispatch of the operations to the selected
 * client, and the parameter sets' operations. Owns the table and its
 * count. */
#include "solver/slv_client.h"

#include <cassert>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "solver/slv3.h"
#include "solver/slv8.h"
#include "solver/slv9.h"
#include "solver/slv9a.h"
#include "solver/slv_client_internal.h"
#include "utilities/print.h"

/* Process-wide: the registered clients, at their indices, and their count. */
static slv_client_t g_slv_clients[SLV_MAX_CLIENTS];
// Slots 0 to count - 1 are the registered ones, and the count is also the index the next client
// will get. It grows only once a registration function has returned 0, so a slot still being
// filled is invisible to Registered.
static int32_t g_slv_nclients = 0;

namespace {

/* The built-in clients in their order of registration: slv3 (DIZor), slv8
 * (CONOPT), slv9 (VADov) and slv9a (DAZez); each row comes with its client.
 * The table ends at the row without a tag. */
constexpr slv_client_row kBuiltinClients[] = {
    {"slv3", slv3_register},   /* DIZor */
    {"slv8", slv8_register},   /* CONOPT */
    {"slv9", slv9_register},   /* VADov */
    {"slv9a", slv9a_register}, /* DAZez */
    {nullptr, nullptr},        /* end of the table */
};
// The end row is left out, so five rows give 4 clients. The registration loop runs by this count
// and must not reach the end row, which has neither a function to call nor a tag to print.
constexpr int32_t kNumBuiltinClients =
    static_cast<int32_t>(std::size(kBuiltinClients)) - 1;

/* The record of a registered client, or NULL. */
const slv_client_t *Registered(int32_t index) {
  // An index of -1, which CreateToken stores after a failed creation, also ends up here as "no
  // client", so callers need only the NULL test.
  if (index < 0 || index >= g_slv_nclients) return nullptr;
  return &g_slv_clients[index];
}

uintptr_t Address(const void *p) { return reinterpret_cast<uintptr_t>(p); }

/* A malloc'ed copy of s (NULL for NULL). */
char *CopyString(const char *s) {
  // The copy belongs to the caller and is released with free. NULL also comes back when memory
  // runs out, so the result alone does not tell the two cases apart.
  if (s == nullptr) return nullptr;
  size_t n = strlen(s) + 1;
  char *c = static_cast<char *>(malloc(n));
  if (c != nullptr) memcpy(c, s, n);
  return c;
}

/* The creation shared by selection and switching: the index is stored and a
 * token of the client made; the system's previous token is forgotten. op
 * names the caller in the messages. */
int32_t CreateToken(slv_system_t sys, int32_t index, const char *op) {
  // Callers must have checked the index with Registered already; the assert only documents that
  // and vanishes in builds with NDEBUG.
  const slv_client_t *c = Registered(index);
  assert(c != nullptr);
  // The variable carries the index into the create function and a status back out. A client has to
  // write 0 for a silent success: if client 2 left it untouched, its creation would be reported
  // with warning 2.
  int32_t status = index;
  // Token and index are set before the create function runs, so a client that queries the system
  // during its own creation finds its own index and no token of its predecessor. Nothing is
  // destroyed here; that is up to the caller.
  slv_set_client_token(sys, nullptr);
  slv_set_solver_index(sys, index);
  // Without a create function the index stays stored and is returned, but the system has no token.
  // A create function that fails is treated differently: the index then falls back to -1.
  if (c->ccreate == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR: %s create failed due to bad client %s\n", op,
                slv_solver_name(index));
    return index;
  }
  SlvClientToken token = c->ccreate(sys, &status);
  slv_set_client_token(sys, token);
  if (token == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR: SlvClientCreate failed in %s\n", op);
    slv_set_solver_index(sys, -1);
  } else if (status != 0) {
    std::string where = std::string(" in ") + op;
    Tlm_FPrintf(g_error_stream, "ERROR: SlvClientCreate succeeded with warning %d %s\n",
                status, where.c_str());
  }
  // Reading the index back covers both outcomes: the requested index after a creation that gave a
  // token, -1 after one that did not.
  return slv_current_solver_index(sys);
}

}  // namespace

/* ---- registry ---- */

int32_t slv_add_client(SlvRegistration *reg) {
  int32_t index = g_slv_nclients;
  if (index >= SLV_MAX_CLIENTS || reg == nullptr) {
    /* a full table (or nothing to call): nothing is written past it */
    Tlm_FPrintf(g_error_stream, "Client %d registration failure (%d)!\n", index, -1);
    return -1;
  }
  slv_client_t *c = &g_slv_clients[index];
  *c = slv_client_t{};
  // The registration function fills the table slot in place. If it fails, the slot is blanked and,
  // as the count has not moved, the next registration uses it again.
  int32_t result = reg(c);
  if (result != 0) {
    Tlm_FPrintf(g_error_stream, "Client %d registration failure (%d)!\n", index, result);
    *c = slv_client_t{};
    return result;
  }
  // Set after the registration function has run, so the table position wins over any number the
  // client wrote itself.
  c->number = index;
  ++g_slv_nclients;
  return result;
}

// A failure does not stop the loop, and the clients after it move up. If slv8 failed to register
// in an empty table, slv9 would get index 1 instead of 2, so code that needs a particular client
// should look it up by name.
int32_t slv_register_client_table(const struct slv_client_row *rows, int32_t n) {
  int32_t registered = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (slv_add_client(rows[i].reg) == 0) {
      ++registered;
    } else {
      Tlm_FPrintf(g_error_stream, "Unable to register %s.\n", rows[i].tag);
    }
  }
  return registered;
}

// Returns how many of the built-in clients registered. Names are not compared with those already
// in the table, so a second call would append the clients again under new indices, up to the
// table's limit.
int32_t slv_register_builtin_clients(void) {
  return slv_register_client_table(kBuiltinClients, kNumBuiltinClients);
}

const slv_client_t *slv_registered_client(int32_t index) { return Registered(index); }

// Only the table is cleared. A system that still holds a token keeps it, but its index no longer
// leads to a client that could destroy it.
void slv_reset_registry_for_tests(void) {
  for (slv_client_t &c : g_slv_clients) c = slv_client_t{};
  g_slv_nclients = 0;
}

int32_t slv_number_of_solvers(void) { return g_slv_nclients; }

// The comparison is exact and case-sensitive, and the lowest index wins when two clients share a
// name.
int32_t slv_lookup_client(const char *name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < g_slv_nclients; ++i)
    if (g_slv_clients[i].name != nullptr && strcmp(g_slv_clients[i].name, name) == 0)
      return i;
  return -1;
}

// The result is never NULL, so it can go straight to a %s. When this is called inside the
// arguments of another message, its own error line is printed before that message.
const char *slv_solver_name(int32_t index) {
  const slv_client_t *c = Registered(index);
  if (c == nullptr) {
    Tlm_FPrintf(g_error_stream,
                "ERROR: slv_solver_name called with unregistered index\n");
    return "ErrorSolver";
  }
  if (c->name == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR: slv_solver_name called with nameless index\n");
    return "ErrorSolver";
  }
  return c->name;
}

/* ---- selection and tokens ---- */

int32_t slv_select_solver(slv_system_t sys, int32_t index) {
  /* the system and the client asked for */
  if (sys == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR: slv_select_solver called with NULL system\n");
    return -1;
  }
  // Checked before the old token is touched, so asking for an unknown client leaves the present
  // selection and its token as they were.
  if (Registered(index) == nullptr) {
    Tlm_FPrintf(g_error_stream,
                "ERROR: slv_select_solver called with unknown client (%d)\n", index);
    return -1;
  }
  /* another client's token is destroyed, and not asked for again whatever
   * its destroy answers */
  int32_t current = slv_current_solver_index(sys);
  SlvClientToken token = slv_get_client_token(sys);
  // With client 0 selected and 2 requested, client 0's token is destroyed first. If client 0
  // cannot destroy it, the change is refused and 0 is returned, so a caller learns the outcome by
  // comparing the result with the index it asked for.
  if (token != nullptr && current != index) {
    const slv_client_t *old = Registered(current);
    if (old == nullptr || old->cdestroy == nullptr) {
      Tlm_FPrintf(g_error_stream,
                  "ERROR: slv_select_solver destroy failed due to bad client %s\n",
                  slv_solver_name(current));
      return current;
    }
    old->cdestroy(sys, token);
    slv_set_client_token(sys, nullptr);
  }
  /* the same client again keeps its token and parameters */
  if (slv_get_client_token(sys) != nullptr) return current;
  /* a token of the new client */
  return CreateToken(sys, index, "slv_select_solver");
}

// Unlike slv_select_solver, this neither destroys the old token nor keeps it when the same client
// is named again: a new token is made each time. A caller that still needs the old one must fetch
// it with slv_get_client_token beforehand.
int32_t slv_switch_solver(slv_system_t sys, int32_t index) {
  if (sys == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR: slv_switch_solver called with NULL system\n");
    return -1;
  }
  if (Registered(index) == nullptr) {
    Tlm_FPrintf(g_error_stream,
                "ERROR: slv_switch_solver called with unknown client (%d)\n", index);
    return -1;
  }
  return CreateToken(sys, index, "slv_switch_solver");
}

void slv_destroy_client(slv_system_t sys) {
  if (sys == nullptr) return;
  SlvClientToken token = slv_get_client_token(sys);
  if (token == nullptr) return;
  const slv_client_t *c = Registered(slv_current_solver_index(sys));
  if (c == nullptr || c->cdestroy == nullptr) {
    Tlm_FPrintf(g_error_stream,
                "SlvClientToken 0x%" PRIxPTR " not freed in slv_destroy_client",
                Address(token));
    return;
  }
  // A nonzero answer means the client kept its token, so the system keeps it too and a later call
  // can try again.
  if (c->cdestroy(sys, token) != 0) {
    Tlm_FPrintf(g_error_stream, "TRELMO solver: SlvClientToken not freed");
    return;
  }
  // The solver index is left alone. Selecting the same client afterwards finds no token and
  // therefore creates a new one.
  slv_set_client_token(sys, nullptr);
}

/* ---- dispatch ---- */

namespace {

/* The selected client when it has the slot; otherwise NULL after the
 * warning of the first group. */
template <typename Slot>
const slv_client_t *FirstGroup(slv_system_t sys, Slot slv_client_t::*slot,
                               const char *op) {
  // The slot is a pointer to member, so one template serves function pointers of different
  // signatures; the caller makes the actual call on the returned record, where the slot is known
  // to be filled.
  int32_t index = slv_current_solver_index(sys);
  const slv_client_t *c = Registered(index);
  if (c == nullptr || c->*slot == nullptr) {
    Tlm_FPrintf(g_error_stream, "WARNING: %s called with bad registered client (%s).\n",
                op, slv_solver_name(index));
    return nullptr;
  }
  return c;
}

/* The selected client when it has the slot; otherwise NULL, after the
 * information of the second group for an unregistered or nameless client
 * (a named client's empty slot is simply not supported). */
template <typename Slot>
const slv_client_t *SecondGroup(slv_system_t sys, Slot slv_client_t::*slot,
                                const char *op) {
  int32_t index = slv_current_solver_index(sys);
  const slv_client_t *c = Registered(index);
  if (c == nullptr || c->name == nullptr) {
    Tlm_FPrintf(g_error_stream, "INFORMATION: Client %s does not support function %s\n",
                slv_solver_name(index), op);
    return nullptr;
  }
  // An empty slot of a named client gives NULL without a message, so callers must treat NULL as an
  // ordinary answer.
  return c->*slot == nullptr ? nullptr : c;
}

}  // namespace

// The result 0 stands both for a system the client rejects and for having no usable client; only
// the warning tells them apart.
int32_t slv_eligible_solver(slv_system_t sys) {
  const slv_client_t *c =
      FirstGroup(sys, &slv_client_t::celigible, "slv_eligible_solver");
  return c == nullptr ? 0 : c->celigible(sys);
}

// Asks any registered client about the system without selecting it or needing a token. Bad
// arguments give 0 silently, which suits a loop over all indices.
int32_t slv_eligible_solver_index(slv_system_t sys, int32_t index) {
  const slv_client_t *c = Registered(index);
  if (sys == nullptr || c == nullptr || c->celigible == nullptr) return 0;
  return c->celigible(sys);
}

void slv_get_parameters(slv_system_t sys, slv_parameters_t *parameters) {
  const slv_client_t *c = FirstGroup(sys, &slv_client_t::getparam, "slv_get_parameters");
  if (c != nullptr && parameters != nullptr)
    c->getparam(sys, slv_get_client_token(sys), parameters);
}

void slv_set_parameters(slv_system_t sys, slv_parameters_t *parameters) {
  const slv_client_t *c = FirstGroup(sys, &slv_client_t::setparam, "slv_set_parameters");
  if (c == nullptr || parameters == nullptr) return;
  // A parameter set carries the index of the client it belongs to. One marked 2 is refused while
  // client 0 is selected, and client 0's settings stay as they are.
  if (parameters->whose != slv_current_solver_index(sys)) {
    Tlm_FPrintf(g_error_stream, "ERROR: slv_set_parameters can give parameters from %s",
                "one client to a different client\n");
    return;
  }
  c->setparam(sys, slv_get_client_token(sys), parameters);
}

void slv_status_reset_counters(slv_status_t *st) {
  st->iteration = 0;
  st->cpu_elapsed = 0.0;
  // Only the three outcome bits are cleared; the other status bits survive the reset.
  st->bits &= ~(SLV_STATUS_INCONSISTENT | SLV_STATUS_DIVERGED | SLV_STATUS_CONVERGED);
  st->block_previous_total_size = 0;
}

void slv_status_prepare_costs(slv_status_t *st, int fresh) {
  // There is one record more than there are blocks, so 3 blocks give 4 records with indices 0 to
  // 3.
  const int32_t costsize = st->number_of_blocks + 1;
  if (fresh != 0 || st->cost == nullptr || st->costsize != costsize) {
    free(st->cost);
    st->cost = static_cast<struct slv_block_cost *>(
        calloc((size_t)costsize, sizeof(struct slv_block_cost)));
    // When the allocation fails the size becomes 0, so the loop below does nothing and
    // slv_status_save_block_cost later returns without storing.
    st->costsize = st->cost != nullptr ? costsize : 0;
    for (int32_t k = 0; k < st->costsize; ++k) st->cost[k].reorder_method = -1;
    return;
  }
  // The array is reused and only the reorder method outlives the reset: a record with method 2 and
  // 40 iterations becomes method 2 with 0 iterations. New records start with method -1 instead.
  for (int32_t k = 0; k < costsize; ++k) {
    const int32_t used = st->cost[k].reorder_method;
    st->cost[k] = slv_block_cost{};
    st->cost[k].reorder_method = used;
  }
}

// Copies the running counters of the current block into its record, so it has to be called before
// they are reset for the next block. The record's reorder method is not touched, and a current
// block outside the array is ignored.
void slv_status_save_block_cost(slv_status_t *st) {
  if (st->cost == nullptr || st->current_block < 0 || st->current_block >= st->costsize)
    return;
  struct slv_block_cost &c = st->cost[st->current_block];
  c.size = st->block_current_size;
  c.iterations = st->block_iteration;
  c.funcs = st->block_funcs;
  c.jacs = st->block_jacs;
  c.time = st->block_cpu_elapsed;
  c.resid = st->block_residual;
  c.functime = st->block_functime;
  c.jactime = st->block_jactime;
}

void slv_get_status(slv_system_t sys, slv_status_t *status) {
  const slv_client_t *c = FirstGroup(sys, &slv_client_t::getstatus, "slv_get_status");
  if (c != nullptr && status != nullptr)
    c->getstatus(sys, slv_get_client_token(sys), status);
}

namespace {

// Shared by the four operations that take just the system and token. The token is read at the
// moment of the call, so the client gets whichever one the system holds then.
void Run(slv_system_t sys, SlvClientFunc slv_client_t::*slot, const char *op) {
  const slv_client_t *c = FirstGroup(sys, slot, op);
  if (c != nullptr) (c->*slot)(sys, slv_get_client_token(sys));
}

}  // namespace

void slv_presolve(slv_system_t sys) { Run(sys, &slv_client_t::presolve, "slv_presolve"); }
void slv_resolve(slv_system_t sys) { Run(sys, &slv_client_t::resolve, "slv_resolve"); }
void slv_iterate(slv_system_t sys) { Run(sys, &slv_client_t::iterate, "slv_iterate"); }
void slv_solve(slv_system_t sys) { Run(sys, &slv_client_t::solve, "slv_solve"); }

// NULL can mean no registered client, an unsupported function or a client that has nothing to
// return yet.
slv_linsol_sys_t slv_get_linsol_sys(slv_system_t sys) {
  const slv_client_t *c =
      SecondGroup(sys, &slv_client_t::getlinsol, "slv_get_linsol_sys");
  return c == nullptr ? nullptr : c->getlinsol(sys, slv_get_client_token(sys));
}

linsolqr_system_t slv_get_linsolqr_sys(slv_system_t sys) {
  const slv_client_t *c =
      SecondGroup(sys, &slv_client_t::getlinsys, "slv_get_linsolqr_sys");
  return c == nullptr ? nullptr : c->getlinsys(sys, slv_get_client_token(sys));
}

mtx_matrix_t slv_get_sys_mtx(slv_system_t sys) {
  const slv_client_t *c = SecondGroup(sys, &slv_client_t::get_sys_mtx, "slv_get_sys_mtx");
  return c == nullptr ? nullptr : c->get_sys_mtx(sys, slv_get_client_token(sys));
}

void slv_dump_internals(slv_system_t sys, int32_t level) {
  const slv_client_t *c =
      SecondGroup(sys, &slv_client_t::dumpinternals, "slv_dump_internals");
  if (c != nullptr) c->dumpinternals(sys, slv_get_client_token(sys), level);
}

int32_t slv_get_default_parameters(int32_t index, slv_parameters_t *parameters) {
  const slv_client_t *c = Registered(index);
  if (c == nullptr) {
    Tlm_FPrintf(g_error_stream,
                "ERROR: slv_get_default_parameters called with unregistered index\n");
    return 0;
  }
  if (c->getdefparam == nullptr) {
    Tlm_FPrintf(g_error_stream,
                "ERROR: slv_get_default_parameters called with parameterless index\n");
    return 0;
  }
  // Neither a system nor a token is passed, so a client's function must be able to fill in its
  // defaults without them.
  c->getdefparam(nullptr, nullptr, parameters);
  return 1;
}

// No client is consulted; the answer is 0 for any arguments.
int32_t slv_change_basis(slv_system_t, int32_t, int32_t) { return 0; }

/* ---- parameter sets ---- */

namespace {

/* Whether value, lower and upper have the shapes the kind takes. */
bool ShapesFit(int32_t kind, const slv_parm_value &value, const slv_parm_value &lower,
               const slv_parm_value &upper) {
  using T = slv_parm_value;
  auto number = [](const T &v) {
    return v.tag == T::SLV_PV_INT || v.tag == T::SLV_PV_REAL;
  };
  switch (kind) {
    case int_parm:
    case bool_parm:
      return value.tag == T::SLV_PV_INT && lower.tag == T::SLV_PV_INT &&
             upper.tag == T::SLV_PV_INT;
    case real_parm:
      return number(value) && number(lower) && number(upper);
    case char_parm:
      // For a character parameter the lower bound holds the list of choices and the upper bound
      // their number. The list pointer may be NULL only when that number is 0.
      return value.tag == T::SLV_PV_STRING && lower.tag == T::SLV_PV_STRINGS &&
             upper.tag == T::SLV_PV_INT && upper.u.i >= 0 &&
             (upper.u.i == 0 || lower.u.sv != nullptr);
    default:
      return false;
  }
}

// Valid only for values ShapesFit has accepted as numbers, since any tag other than integer is
// read as a real. An integer 5 becomes 5.0.
double AsReal(const slv_parm_value &v) {
  return v.tag == slv_parm_value::SLV_PV_INT ? static_cast<double>(v.u.i) : v.u.r;
}

}  // namespace

int32_t slv_begin_parameters(slv_parameters_t *set, int32_t capacity) {
  // The capacity argument counts only when the set has no array yet. A caller that supplies its
  // own array must also set parm_capacity, because slv_add_parameter checks against it.
  if (set->parms == nullptr) {
    set->parms = static_cast<struct slv_parameter *>(
        calloc((size_t)capacity, sizeof(struct slv_parameter)));
    if (set->parms == nullptr) return -1;
    // Marks the array as allocated here, which is what lets slv_destroy_parms free it; an array
    // supplied by the caller is left to the caller.
    set->dynamic_parms = 1;
    set->parm_capacity = capacity;
  }
  set->num_parms = 0;
  return 0;
}

// Returns the new number of parameters, or -1 on refusal. The first parameter added thus returns 1
// although its own number is 0.
int32_t slv_add_parameter(slv_parameters_t *set, int32_t kind, const char *name,
                          const char *label, const char *description,
                          slv_parm_value value, slv_parm_value lower,
                          slv_parm_value upper, int32_t display) {
  if (set == nullptr || kind < int_parm || kind > char_parm) return -1;
  const char *shown = name == nullptr ? "" : name;
  if (!ShapesFit(kind, value, lower, upper)) {
    Tlm_FPrintf(g_error_stream, "ERROR: slv_add_parameter: bad value for parameter %s.\n",
                shown);
    return -1;
  }
  /* the set's array must have room: it is never grown here */
  if (set->parms == nullptr || set->num_parms < 0 ||
      set->num_parms >= set->parm_capacity) {
    Tlm_FPrintf(g_error_stream, "ERROR: slv_add_parameter: no room for parameter %s.\n",
                shown);
    return -1;
  }
  struct slv_parameter *p = &set->parms[set->num_parms];
  *p = slv_parameter{};
  /* the value and its bounds, by kind */
  switch (kind) {
    case int_parm:
      p->info.argi = value.u.i;
      p->lower.argi = lower.u.i;
      p->upper.argi = upper.u.i;
      break;
    case bool_parm:
      p->info.argb = value.u.i;
      p->lower.argb = lower.u.i;
      p->upper.argb = upper.u.i;
      break;
    case real_parm:
      p->info.argr = AsReal(value);
      p->lower.argr = AsReal(lower);
      p->upper.argr = AsReal(upper);
      break;
    case char_parm: {
      int32_t n = upper.u.i;
      p->info.argc = CopyString(value.u.s);
      // At least one element is requested, because calloc of zero elements may return NULL, which
      // would look like running out of memory.
      p->lower.argv = static_cast<char **>(calloc(n > 0 ? n : 1, sizeof(char *)));
      for (int32_t i = 0; p->lower.argv != nullptr && i < n; ++i)
        p->lower.argv[i] = CopyString(lower.u.sv[i]);
      // slv_destroy_parms frees this many strings, so the number has to match the list, and is 0
      // when there is no list.
      p->upper.argi = p->lower.argv != nullptr ? n : 0;
      break;
    }
  }
  /* what every kind has */
  p->type = kind;
  p->number = set->num_parms;
  p->name = CopyString(name);
  p->interface_label = CopyString(label);
  p->description = CopyString(description);
  p->display = display;
  return ++set->num_parms;
}

void slv_destroy_parms(slv_parameters_t *set) {
  if (set == nullptr) return;
  for (int32_t i = 0; set->parms != nullptr && i < set->num_parms; ++i) {
    struct slv_parameter *p = &set->parms[i];
    switch (p->type) {
      case int_parm:
      case bool_parm:
      case real_parm:
        break;
      case char_parm:
        free(p->info.argc);
        for (int32_t j = 0; p->lower.argv != nullptr && j < p->upper.argi; ++j)
          free(p->lower.argv[j]);
        free(p->lower.argv);
        p->info.argc = nullptr;
        p->lower.argv = nullptr;
        break;
      default:
        Tlm_FPrintf(g_error_stream, "Unrecognized parameter type in slv_destroy_parms\n");
        continue;
    }
    free(p->name);
    free(p->interface_label);
    free(p->description);
    // The pointers are cleared because a caller's own array outlives this call, and stale ones
    // must not be freed again.
    p->name = p->interface_label = p->description = nullptr;
  }
  if (set->dynamic_parms != 0) {
    free(set->parms);
    set->parms = nullptr;
    set->parm_capacity = 0;
    set->dynamic_parms = 0;
  }
  set->num_parms = 0;
}

// The old string must come from malloc or be NULL. It is freed before the copy is made, so
// new_value must not point into it. A NULL new_value leaves *value NULL.
void slv_replace_char_value(char **value, const char *new_value) {
  if (value == nullptr) return;
  free(*value);
  *value = CopyString(new_value);
}
