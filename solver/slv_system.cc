/* The solver system: its lists of every record kind, the storage handed
 * over by the problem analysis, and the list operations of the clients.
 * Owns the serial counter and the halt flag. */
#include "solver/slv_system.h"

#include <cassert>
#include <cinttypes>
#include <cmath>
#include <cstdlib>

#include "compiler/instance_value.h"
#include "solver/linsolqr.h"
#include "solver/slv_analyze.h"
#include "solver/slv_analyze_internal.h"
#include "solver/slv_client.h"
#include "solver/slv_client_internal.h"
#include "solver/slv_relman.h"
#include "utilities/print.h"
#include "utilities/timer.h"

/* Process-wide: the number the next system gets, and the halt flag. */
static int32_t g_slv_serial = 1;
// The type volatile sig_atomic_t is the one the C standard lets a signal handler write, so the
// flag can be raised asynchronously. Code here only reads it, through slv_halt_requested, and does
// not reset it.
volatile sig_atomic_t g_slv_halt_flag = 0;

namespace {

/* The record kinds in the order of the system's list groups. */
enum ListKind {
  // The enumerators index sys->lists, sys->bufs and kKinds alike. A new kind needs its kKinds row
  // at the same position, and SLV_NUM_KINDS must stay last because it sizes all three arrays.
  SLV_VARS,
  SLV_DVARS,
  SLV_RELS,
  SLV_OBJS,
  SLV_CONDRELS,
  SLV_LOGRELS,
  SLV_CONDLOGRELS,
  SLV_WHENS,
  SLV_BNDS,
  SLV_PARS,
  SLV_UNATTACHED,
  SLV_DISUNATT,
  SLV_NUM_KINDS
};

// The lists are kept as void ** so that one set of helpers serves the record kinds; the typed
// functions made by SLV_LIST_FUNCTIONS cast on the way in and out. The counts are stored as the
// caller gives them and are not checked against the NULL terminator.
struct ListGroup {
  int32_t snum;  /* length of the solver list */
  int32_t mnum;  /* length of the master list */
  void **solver; /* the solver list, NULL-terminated, or NULL */
  void **master; /* the master list, NULL-terminated, or NULL */
};

// Tracks one allocation that holds the records of a kind, while the lists hold pointers. The count
// stays 0 for kinds whose records system_destroy frees in bulk without visiting each one.
struct RecordBuffer {
  void *buf;     /* the records of one kind, or NULL */
  int32_t count; /* records in buf, where the hand-over gives it */
  bool set;      /* handed over already */
};

// The Pass functions give the typed filter rules one common signature, so that CountOf can call
// them through KindInfo::passes. The cast is right only when the kind's list really holds this
// record type, which the pairing in kKinds and in the SLV_LIST_FUNCTIONS lines must ensure.
int PassVar(const void *r, const struct slv_filter *f) {
  return var_apply_filter(static_cast<const slv_var_t *>(r), f);
}
int PassDis(const void *r, const struct slv_filter *f) {
  return dis_apply_filter(static_cast<const slv_dis_t *>(r), f);
}
int PassRel(const void *r, const struct slv_filter *f) {
  return rel_apply_filter(static_cast<const slv_rel_t *>(r), f);
}
int PassLogrel(const void *r, const struct slv_filter *f) {
  return logrel_apply_filter(static_cast<const slv_logrel_t *>(r), f);
}
int PassWhen(const void *r, const struct slv_filter *f) {
  return when_apply_filter(static_cast<const slv_when_t *>(r), f);
}
int PassBnd(const void *r, const struct slv_filter *f) {
  return bnd_apply_filter(static_cast<const slv_bnd_t *>(r), f);
}

/* What differs between the kinds: the texts and the filter rule. */
struct KindInfo {
  const char *before_master; /* solver setter without master list; NULL: silent */
  bool store_anyway;         /* the solver setter stores without a master list */
  const char *solver_absent; /* solver getter's warning */
  const char *master_absent; /* master getter's warning; NULL: none */
  const char *num_solvers;   /* count getter names */
  const char *num_master;    /* NULL: no message */
  const char *count_solvers; /* counter names */
  const char *count_master;  /* NULL: no message */
  // Has to match the record type that the SLV_LIST_FUNCTIONS line for the same kind stores, since
  // the void pointer carries no type to check.
  int (*passes)(const void *, const struct slv_filter *);
};

// Rows are found by position, so they must follow the order of ListKind. A NULL text silences a
// message without changing the result: objectives and conditional logical relations, for example,
// drop a solver list that comes before its master list without a word, while pars, unattached and
// disunatt complain and store it anyway.
const KindInfo kKinds[SLV_NUM_KINDS] = {
    {"slv_set_solvers_var_list called before slv_set_master_var_list\n", false,
     "slv_get_solvers_var_list returning NULL?\n",
     "slv_get_master_var_list returning NULL?\n", "slv_get_num_solvers_vars",
     "slv_get_num_master_vars", "slv_count_solvers_vars", "slv_count_master_vars",
     PassVar}, /* vars */
    {"slv_set_solvers_dvar_list called before slv_set_master_dvar_list\n", false,
     "dvar_list is NULL\n", "dvar_list is NULL\n", "slv_get_num_solvers_dvars",
     "slv_get_num_master_dvars", "slv_count_solvers_dvars", "slv_count_master_dvars",
     PassDis}, /* dvars */
    {"slv_set_solvers_rel_list called before slv_set_master_rel_list\n", false,
     "slv_get_solvers_rel_list returning NULL?\n",
     "slv_get_master_rel_list returning NULL?\n", "slv_get_num_solvers_rels",
     "slv_get_num_master_rels", "slv_count_solvers_rels", "slv_count_master_rels",
     PassRel}, /* rels */
    {nullptr, false, "slv_get_solvers_obj_list returning NULL?\n",
     "slv_get_master_obj_list returning NULL?\n", "slv_get_num_solvers_objs",
     "slv_get_num_master_objs", "slv_count_solvers_objs", "slv_count_master_objs",
     PassRel}, /* objs */
    {"slv_set_solvers_condrel_list called before slv_set_master_condrel_list\n", false,
     "condrel_list is NULL?\n", "condrel_list is NULL\n", "slv_get_num_solvers_condrels",
     "slv_get_num_master_condrels", "slv_count_solvers_condrels", nullptr,
     PassRel}, /* condrels */
    {"slv_set_solvers_logrel_list called before slv_set_master_logrel_list\n", false,
     "logrel_list is NULL\n", "logrel_list is NULL\n", "slv_get_num_solvers_logrels",
     "slv_get_num_master_logrels", "slv_count_solvers_logrels",
     "slv_count_master_logrels", PassLogrel}, /* logrels */
    {nullptr, false, "logrel_list is NULL\n", "logrel_list is NULL\n",
     "slv_get_num_solvers_condlogrels", nullptr, "slv_count_solvers_condlogrels",
     "slv_count_master_condlogrels", PassLogrel}, /* condlogrels */
    {"slv_set_solvers_when_list called before slv_set_master_when_list\n", false,
     "when_list is NULL\n", "when_list is NULL\n", "slv_get_num_solvers_whens",
     "slv_get_num_master_whens", "slv_count_solvers_whens", "slv_count_master_whens",
     PassWhen}, /* whens */
    {"slv_set_solvers_bnd_list called before slv_set_master_bnd_list\n", false,
     "bnd_list is NULL\n", "bnd_list is NULL\n", "slv_get_num_solvers_bnds",
     "slv_get_num_master_bnds", "slv_count_solvers_bnds", "slv_count_master_bnds",
     PassBnd}, /* bnds */
    {"slv_set_solvers_par_list called before slv_set_master_par_list\n", true,
     "slv_get_solvers_par_list returning NULL?\n",
     "slv_get_master_par_list returning NULL?\n", "slv_get_num_solvers_pars",
     "slv_get_num_master_pars", "slv_count_solvers_pars", "slv_count_master_pars",
     PassVar}, /* pars */
    {"slv_set_solvers_unattached_list called before slv_set_master_unattached_list\n",
     true, "slv_get_solvers_unattached_list returning NULL?\n", nullptr,
     "slv_get_num_solvers_unattached", "slv_get_num_master_unattached",
     "slv_count_solvers_unattached", "slv_count_master_unattached",
     PassVar}, /* unattached */
    {"slv_set_solvers_disunatt_list called before slv_set_master_disunatt_list\n", true,
     "slv_get_solvers_disunatt_list returning NULL?\n", nullptr,
     "slv_get_num_solvers_disunatt", "slv_get_num_master_disunatt",
     "slv_count_solvers_disunatt", "slv_count_master_disunatt", PassDis}, /* disunatt */
};

}  // namespace

// The system owns its list arrays, record buffers, incidence spaces, block regions, symbol list
// and external caches, and system_destroy releases them. The root instance and the objective
// pointer are only borrowed. slv_create sets just the client index and the serial, so the other
// fields rely on starting out as zero.
struct slv_system_structure {
  int32_t client_index;        /* selected client, -1 when none */
  int32_t serial;              /* the system's number */
  struct Instance *root;       /* the instance the system was built from */
  SlvClientToken client_token; /* the client's private state, or NULL */
  slv_block_info_t blocks;     /* block structure of the real problem */
  slv_block_info_t log_blocks; /* block structure of the logical problem */
  ListGroup lists[SLV_NUM_KINDS];
  int32_t n_extrels;        /* number of caches */
  ext_relcache_t **extrels; /* the caches, NULL-terminated, or NULL */
  bool extrels_set;
  // Points at a record held elsewhere and is not freed on its own; freeing it besides the record
  // buffers would release the same memory twice.
  slv_rel_t *obj;    /* the objective, or NULL */
  gl_list_t symbols; /* struct dis_symbol entries, or NULL */
  RecordBuffer bufs[SLV_NUM_KINDS];
  slv_var_t **rel_incidence; /* the relations' incidence arrays */
  slv_rel_t **var_incidence; /* the variables' incidence arrays */
  slv_dis_t **log_incidence; /* the logical relations' incidence arrays */
  // Hand-over flags: 0 for rel_incidence, 1 for var_incidence, 2 for log_incidence. They are
  // separate from the pointers so that handing over NULL also counts as done.
  bool incidence_set[3];
  int32_t num_models;       /* models found by the analysis */
  int32_t need_consistency; /* the WHEN structure calls for a consistency analysis */
};

namespace {

// Takes ownership of the array and frees the one held before. The array already held must not be
// passed again, because it would be freed and then stored.
void SetMaster(slv_system_t sys, int k, void **list, int32_t count) {
  free(sys->lists[k].master);
  sys->lists[k].master = list;
  sys->lists[k].mnum = count;
}

// The master list has to be set first. For most kinds a solver list that comes too early is not
// stored, so the array remains the caller's; with store_anyway it is stored after the message.
// Unlike SetMaster, this does not free the array held before.
void SetSolver(slv_system_t sys, int k, void **list, int32_t count) {
  const KindInfo &info = kKinds[k];
  if (sys->lists[k].master == nullptr) {
    if (info.before_master != nullptr)
      Tlm_FPrintf(g_error_stream, "%s", info.before_master);
    if (!info.store_anyway) return;
  }
  sys->lists[k].solver = list;
  sys->lists[k].snum = count;
}

// Needs a valid system, unlike NumOf and CountOf, which accept NULL. A missing list is reported
// but still returned as NULL, so callers must test the result.
void **GetSolver(slv_system_t sys, int k) {
  void **l = sys->lists[k].solver;
  if (l == nullptr) Tlm_FPrintf(g_error_stream, "%s", kKinds[k].solver_absent);
  return l;
}

void **GetMaster(slv_system_t sys, int k) {
  void **l = sys->lists[k].master;
  if (l == nullptr && kKinds[k].master_absent != nullptr)
    Tlm_FPrintf(g_error_stream, "%s", kKinds[k].master_absent);
  return l;
}

// Returns the stored length without looking at the list. A NULL system counts as empty and gives
// 0, with a message where the kind has a name for it.
int32_t NumOf(slv_system_t sys, int k, bool master) {
  const char *name = master ? kKinds[k].num_master : kKinds[k].num_solvers;
  if (sys == nullptr) {
    if (name != nullptr)
      Tlm_FPrintf(g_error_stream, "%s called with NULL system.\n", name);
    return 0;
  }
  return master ? sys->lists[k].mnum : sys->lists[k].snum;
}

// Counts the records that pass the filter. A NULL system, a list that was never set and a NULL
// filter all end the same way: one message, if the kind has one, and 0. A 0 can therefore also
// mean that there was nothing to count over.
int32_t CountOf(slv_system_t sys, int k, bool master, const struct slv_filter *f) {
  const char *name = master ? kKinds[k].count_master : kKinds[k].count_solvers;
  void **l =
      sys == nullptr ? nullptr : (master ? sys->lists[k].master : sys->lists[k].solver);
  if (l == nullptr || f == nullptr) {
    if (name != nullptr) Tlm_FPrintf(g_error_stream, "%s called with NULL\n", name);
    return 0;
  }
  // The loop runs by the stored count and not up to the NULL terminator, so a count larger than
  // the list would read past its end.
  int32_t n = master ? sys->lists[k].mnum : sys->lists[k].snum;
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i)
    if (kKinds[k].passes(l[i], f)) ++count;
  return count;
}

// Each kind's buffer may be handed over once; a second call goes to Tlm_Panic under the setter's
// name. The test uses the set flag and not the pointer, so a NULL buffer for an empty kind uses up
// the one call too.
void SetBuf(slv_system_t sys, int k, void *buf, int32_t count, const char *setter) {
  if (sys->bufs[k].set) Tlm_Panic(2, setter, "bad call.");
  sys->bufs[k] = RecordBuffer{buf, count, true};
}

}  // namespace

// Generates the eight typed list functions of one kind. K is the ListKind, L the name part in the
// setters and getters, W the one in the count functions, T the record type and FT the filter type,
// which must be usable as a struct slv_filter. With SLV_VARS, var and vars this gives
// slv_get_solvers_var_list and slv_count_solvers_vars.
#define SLV_LIST_FUNCTIONS(K, L, W, T, FT)                                           \
  void slv_set_master_##L##_list(slv_system_t sys, T **list, int32_t count) {        \
    SetMaster(sys, K, reinterpret_cast<void **>(list), count);                       \
  }                                                                                  \
  void slv_set_solvers_##L##_list(slv_system_t sys, T **list, int32_t count) {       \
    SetSolver(sys, K, reinterpret_cast<void **>(list), count);                       \
  }                                                                                  \
  T **slv_get_solvers_##L##_list(slv_system_t sys) {                                 \
    return reinterpret_cast<T **>(GetSolver(sys, K));                                \
  }                                                                                  \
  T **slv_get_master_##L##_list(slv_system_t sys) {                                  \
    return reinterpret_cast<T **>(GetMaster(sys, K));                                \
  }                                                                                  \
  int32_t slv_get_num_solvers_##W(slv_system_t sys) { return NumOf(sys, K, false); } \
  int32_t slv_get_num_master_##W(slv_system_t sys) { return NumOf(sys, K, true); }   \
  int32_t slv_count_solvers_##W(slv_system_t sys, const FT *filter) {                \
    return CountOf(sys, K, false, filter);                                           \
  }                                                                                  \
  int32_t slv_count_master_##W(slv_system_t sys, const FT *filter) {                 \
    return CountOf(sys, K, true, filter);                                            \
  }

// Each line ties a kind to its record type, and T must agree with the Pass function in the kind's
// kKinds row. The unattached and disunatt kinds use the same word for L and W, so their list and
// count functions share one name part.
SLV_LIST_FUNCTIONS(SLV_VARS, var, vars, slv_var_t, var_filter_t)
SLV_LIST_FUNCTIONS(SLV_DVARS, dvar, dvars, slv_dis_t, dis_filter_t)
SLV_LIST_FUNCTIONS(SLV_RELS, rel, rels, slv_rel_t, rel_filter_t)
SLV_LIST_FUNCTIONS(SLV_OBJS, obj, objs, slv_rel_t, rel_filter_t)
SLV_LIST_FUNCTIONS(SLV_CONDRELS, condrel, condrels, slv_rel_t, rel_filter_t)
SLV_LIST_FUNCTIONS(SLV_LOGRELS, logrel, logrels, slv_logrel_t, logrel_filter_t)
SLV_LIST_FUNCTIONS(SLV_CONDLOGRELS, condlogrel, condlogrels, slv_logrel_t,
                   logrel_filter_t)
SLV_LIST_FUNCTIONS(SLV_WHENS, when, whens, slv_when_t, when_filter_t)
SLV_LIST_FUNCTIONS(SLV_BNDS, bnd, bnds, slv_bnd_t, bnd_filter_t)
SLV_LIST_FUNCTIONS(SLV_PARS, par, pars, slv_var_t, var_filter_t)
SLV_LIST_FUNCTIONS(SLV_UNATTACHED, unattached, unattached, slv_var_t, var_filter_t)
SLV_LIST_FUNCTIONS(SLV_DISUNATT, disunatt, disunatt, slv_dis_t, dis_filter_t)

#undef SLV_LIST_FUNCTIONS

slv_system_t slv_create(void) {
  auto *sys =
      static_cast<slv_system_t>(analyze_alloc(sizeof(struct slv_system_structure), 1));
  if (sys == nullptr) return nullptr;
  // The value -1 means that no client is selected; slv_current_solver_index gives the same answer
  // for a NULL system.
  sys->client_index = -1;
  // The first system gets 1. The number is taken as soon as the system exists, so a build that
  // fails later still uses one up and the serials of living systems may have gaps.
  sys->serial = g_slv_serial++;
  return sys;
}

// Creates the system, refreshes the type and symbol lookups, then lets analyze_build_lists fill it
// through the setters below. Returns NULL on any failure, after destroying what was made. The
// timing line is printed for each outcome of the analysis, failures included, but not when the
// system or the types could not be had.
slv_system_t system_build(struct Instance *root) {
  /* 1. the clock and a new system */
  double start = tm_cpu_seconds();
  slv_system_t sys = slv_create();
  if (sys == nullptr) return nullptr;
  /* 2. the solver types; both lookups run before either result counts, and
   * the kept symbols are interned again (an earlier compiler life's are
   * gone) */
  int missing_vars = set_solver_types();
  // Kept in its own variable and called unconditionally: joining the two calls with || would skip
  // this one whenever the first reported missing types.
  int missing_bools = set_boolean_types();
  rel_refresh_symbols();
  if (missing_vars != 0 || missing_bools != 0) {
    system_destroy(sys);
    return nullptr;
  }
  /* 3. the analysis */
  switch (analyze_build_lists(sys, root)) {
    case ANALYZE_OK:
      // The root is stored only once the analysis has succeeded, so a system that is destroyed
      // after a failure has not been given it here.
      slv_set_instance(sys, root);
      break;
    case ANALYZE_NO_MEMORY:
      system_destroy(sys);
      // Clearing the pointer after the destroy makes the shared return below give NULL instead of
      // a freed system.
      sys = nullptr;
      break;
    case ANALYZE_NOTHING:
      system_destroy(sys);
      sys = nullptr;
      Tlm_FPrintf(g_error_stream, "%s", "\n");
      Tlm_FPrintf(g_error_stream, "%s", "Models sent to solver: \n");
      Tlm_FPrintf(g_error_stream, "%s", "1 cannot have any pending parts\n");
      Tlm_FPrintf(g_error_stream, "%s", "2 cannot have NULL or unfinished relations.\n");
      Tlm_FPrintf(g_error_stream, "%s",
                  "3 must have at least one variable and one relation.\n");
      Tlm_FPrintf(g_error_stream, "%s", "Check pendings and problem structure\n");
      Tlm_FPrintf(g_error_stream, "%s", "\n");
      break;
  }
  /* 4. the timing line */
  Tlm_FPrintf(g_error_stream, "Time to build system = %g\n", tm_cpu_seconds() - start);
  return sys;
}

namespace {

// Frees the extnode of each record but not the buffer itself, so it must run before the buffer is
// freed. It relies on the count given at the hand-over: with a count of 0 no record would be
// visited.
void FreeExtNodes(RecordBuffer &b) {
  auto *rels = static_cast<slv_rel_t *>(b.buf);
  for (int32_t i = 0; rels != nullptr && i < b.count; ++i) {
    free(rels[i].extnode);
    rels[i].extnode = nullptr;
  }
}

}  // namespace

// Tears the system down from the outside in: client state, list arrays, symbols, external caches,
// blocks, what the records own, the record buffers, and last the system. NULL is accepted. The
// caller cannot tell from a return value whether a client refused, in which case the system still
// exists.
void system_destroy(slv_system_t sys) {
  if (sys == nullptr) return;
  /* the client token goes first, while its client still sees a whole
   * system; a client that refuses leaves the system whole */
  if (sys->client_token != nullptr) {
    // The client is looked up by the system's current client index, so that index must still name
    // the client that made the token.
    const slv_client_t *client = slv_registered_client(sys->client_index);
    if (client == nullptr || client->cdestroy == nullptr) {
      Tlm_FPrintf(g_error_stream, "PANIC: SlvClientToken 0x%" PRIxPTR " not freed by %s",
                  reinterpret_cast<uintptr_t>(sys->client_token),
                  slv_solver_name(sys->client_index));
    } else if (client->cdestroy(sys, sys->client_token) != 0) {
      Tlm_FPrintf(g_error_stream,
                  "trelmo solver: PANIC: slv_system_t 0x%" PRIxPTR " not freed.",
                  reinterpret_cast<uintptr_t>(sys));
      // Nothing has been freed at this point and the token is kept, so the system stays usable and
      // destroying it can be tried again.
      return;
    }
    sys->client_token = nullptr;
  }
  /* 1. the list arrays, master lists first, each fetched through its getter */
  free(slv_get_master_var_list(sys));
  // Only the arrays of pointers are freed in this step; the records they point to live in bufs and
  // go later. For a list that was never set the getter prints its NULL warning and free does
  // nothing, so destroying a half-built system is noisy but harmless.
  free(slv_get_master_par_list(sys));
  free(slv_get_master_unattached_list(sys));
  free(slv_get_master_dvar_list(sys));
  free(slv_get_master_disunatt_list(sys));
  free(slv_get_master_rel_list(sys));
  free(slv_get_master_condrel_list(sys));
  free(slv_get_master_obj_list(sys));
  free(slv_get_master_logrel_list(sys));
  free(slv_get_master_condlogrel_list(sys));
  free(slv_get_master_when_list(sys));
  free(slv_get_master_bnd_list(sys));
  free(slv_get_solvers_var_list(sys));
  free(slv_get_solvers_par_list(sys));
  free(slv_get_solvers_unattached_list(sys));
  free(slv_get_solvers_dvar_list(sys));
  free(slv_get_solvers_disunatt_list(sys));
  free(slv_get_solvers_rel_list(sys));
  free(slv_get_solvers_condrel_list(sys));
  free(slv_get_solvers_obj_list(sys));
  free(slv_get_solvers_logrel_list(sys));
  free(slv_get_solvers_condlogrel_list(sys));
  free(slv_get_solvers_when_list(sys));
  free(slv_get_solvers_bnd_list(sys));
  /* 2. the symbol list */
  dis_destroy_symbol_list(sys->symbols);
  sys->symbols = nullptr;
  /* 3. each external cache's last call, then the caches */
  for (int32_t i = 0; sys->extrels != nullptr && i < sys->n_extrels; ++i) {
    // The last call needs the cache, so it has to come before ExtRel_free_cache for the same
    // entry.
    ExtRel_last_call(sys->extrels[i]);
    ExtRel_free_cache(sys->extrels[i]);
  }
  free(sys->extrels);
  /* 4. the block regions */
  slv_set_solvers_blocks(sys, 0, nullptr);
  // A count of 0 with NULL regions passes the setter's checks, and SetBlocks then frees the
  // regions held so far.
  slv_set_solvers_log_blocks(sys, 0, nullptr);
  /* 5. the records with what they own, the incidence spaces, the system */
  auto *dvars = static_cast<slv_dis_t *>(sys->bufs[SLV_DVARS].buf);
  // Discrete variables, whens and bounds own further memory, so each record is destroyed before
  // its buffer goes. This is why their buffer setters take a count.
  for (int32_t i = 0; dvars != nullptr && i < sys->bufs[SLV_DVARS].count; ++i)
    dis_destroy(&dvars[i]);
  auto *whens = static_cast<slv_when_t *>(sys->bufs[SLV_WHENS].buf);
  for (int32_t i = 0; whens != nullptr && i < sys->bufs[SLV_WHENS].count; ++i)
    when_destroy(&whens[i]);
  auto *bnds = static_cast<slv_bnd_t *>(sys->bufs[SLV_BNDS].buf);
  for (int32_t i = 0; bnds != nullptr && i < sys->bufs[SLV_BNDS].count; ++i)
    bnd_destroy(&bnds[i]);
  // Relations, objectives and conditional relations are separate buffers of the same record type,
  // and each may carry extnodes.
  FreeExtNodes(sys->bufs[SLV_RELS]);
  FreeExtNodes(sys->bufs[SLV_OBJS]);
  FreeExtNodes(sys->bufs[SLV_CONDRELS]);
  // Must follow the loops above, which still read the records. The objective in sys->obj needs no
  // step of its own.
  for (RecordBuffer &b : sys->bufs) free(b.buf);
  free(sys->rel_incidence);
  free(sys->var_incidence);
  free(sys->log_incidence);
  free(sys);
}

// Needs a valid system; there is no NULL check here.
int32_t slv_system_id(slv_system_t sys) { return sys->serial; }

int32_t slv_current_solver_index(slv_system_t sys) {
  return sys == nullptr ? -1 : sys->client_index;
}

void slv_set_solver_index(slv_system_t sys, int32_t index) {
  if (sys == nullptr) {
    Tlm_FPrintf(g_error_stream, "slv_set_solver_index called with NULL system.\n");
    return;
  }
  // The index is stored without checking that a client is registered under it. Changing it while a
  // client token is held would make system_destroy hand that token to a different client, so the
  // token should be released first.
  sys->client_index = index;
}

SlvClientToken slv_get_client_token(slv_system_t sys) {
  if (sys == nullptr) {
    Tlm_FPrintf(g_error_stream, "slv_get_client_token called with NULL system.\n");
    return nullptr;
  }
  return sys->client_token;
}

void slv_set_client_token(slv_system_t sys, SlvClientToken token) {
  if (sys == nullptr) {
    Tlm_FPrintf(g_error_stream, "slv_set_client_token called with NULL system.\n");
    return;
  }
  // Replaces the pointer only; the previous token is not released here. The new token should
  // belong to the client named by client_index, since system_destroy passes it to that client's
  // cdestroy.
  sys->client_token = token;
}

struct Instance *slv_instance(slv_system_t sys) {
  if (sys == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR: slv_instance called with NULL system\n");
    return nullptr;
  }
  return sys->root;
}

void slv_set_instance(slv_system_t sys, struct Instance *root) {
  if (sys == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR: slv_set_instance called with NULL system\n");
    return;
  }
  sys->root = root;
}

// Returns the address inside the system without a NULL check or a message; slv_get_solvers_blocks
// gives the same pointer with both. The pointer is valid only as long as the system lives.
slv_block_info_t *slv_get_block_info(slv_system_t sys) { return &sys->blocks; }
slv_block_info_t *slv_get_log_block_info(slv_system_t sys) { return &sys->log_blocks; }

slv_block_info_t *slv_get_solvers_blocks(slv_system_t sys) {
  if (sys == nullptr) {
    Tlm_FPrintf(g_error_stream,
                "ERROR: slv_get_solvers_blocks called with NULL system\n");
    return nullptr;
  }
  return &sys->blocks;
}

slv_block_info_t *slv_get_solvers_log_blocks(slv_system_t sys) {
  if (sys == nullptr) {
    Tlm_FPrintf(g_error_stream,
                "ERROR: slv_get_solvers_log_blocks called with NULL system\n");
    return nullptr;
  }
  return &sys->log_blocks;
}

namespace {

// Takes ownership of the regions, which must come from malloc because they are later released with
// free. The regions held before are freed first, so the array already held must not be passed
// again.
void SetBlocks(slv_block_info_t *info, int32_t count, mtx_region_t *regions) {
  if (info->nblocks != 0 && info->block != nullptr) free(info->block);
  info->nblocks = count;
  info->block = regions;
}

}  // namespace

void slv_set_solvers_blocks(slv_system_t sys, int32_t count, mtx_region_t *regions) {
  // A rejected call leaves the old blocks in place and the regions with the caller. A count of 0
  // is valid and is how the blocks are cleared.
  if (sys == nullptr || count < 0) {
    Tlm_FPrintf(g_error_stream,
                "ERROR: slv_set_solvers_blocks called with NULL system or bad len.\n");
    return;
  }
  if (count > 0 && regions == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR: slv_set_solvers_blocks called with bad data.\n");
    return;
  }
  SetBlocks(&sys->blocks, count, regions);
}

void slv_set_solvers_log_blocks(slv_system_t sys, int32_t count, mtx_region_t *regions) {
  if (sys == nullptr || count < 0) {
    Tlm_FPrintf(g_error_stream,
                "ERROR:slv_set_solvers_log_blocks called with NULL system or bad len\n");
    return;
  }
  if (count > 0 && regions == nullptr) {
    Tlm_FPrintf(g_error_stream,
                "ERROR: slv_set_solvers_log_blocks called with bad data.\n");
    return;
  }
  SetBlocks(&sys->log_blocks, count, regions);
}

int32_t slv_get_num_models(slv_system_t sys) {
  if (sys == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR: slv_get_num_models called with NULL system\n");
    return 0;
  }
  return sys->num_models;
}

void slv_set_num_models(slv_system_t sys, int32_t count) {
  if (sys == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR: slv_set_num_models called with NULL system\n");
    return;
  }
  sys->num_models = count;
}

gl_list_t slv_get_symbol_list(slv_system_t sys) {
  if (sys == nullptr) {
    Tlm_FPrintf(g_error_stream, "slv_get_symbol_list called with NULL system.\n");
    return nullptr;
  }
  return sys->symbols;
}

void slv_set_symbol_list(slv_system_t sys, gl_list_t symbols) {
  // Setting the list that is already held keeps it; without the comparison it would be destroyed
  // and then stored. Any other list replaces the old one, which is destroyed, so the system owns
  // what it is given.
  if (sys->symbols != symbols) dis_destroy_symbol_list(sys->symbols);
  sys->symbols = symbols;
}

slv_rel_t *slv_get_obj_relation(slv_system_t sys) {
  if (sys == nullptr) {
    Tlm_FPrintf(g_error_stream, "slv_get_obj_relation called with NULL system.\n");
    return nullptr;
  }
  return sys->obj;
}

void slv_set_obj_relation(slv_system_t sys, slv_rel_t *obj) {
  if (sys == nullptr) {
    Tlm_FPrintf(g_error_stream, "slv_set_obj_relation called with NULL system.\n");
    return;
  }
  // Only the pointer is kept. slv_current_obj_index later compares it by address with the entries
  // of the solver objective list, so it has to be the same record and not a copy.
  sys->obj = obj;
}

int32_t slv_need_consistency(slv_system_t sys) {
  if (sys == nullptr) {
    Tlm_FPrintf(g_error_stream, "slv_need_consistency called with NULL system.\n");
    return 0;
  }
  return sys->need_consistency;
}

void slv_set_need_consistency(slv_system_t sys, int32_t need) {
  if (sys == nullptr) {
    Tlm_FPrintf(g_error_stream, "slv_set_need_consistency called with NULL system.\n");
    return;
  }
  sys->need_consistency = need;
}

// Turns any nonzero flag value into 1. It takes no system, because one flag serves the whole
// process, and reading it does not clear it.
int slv_halt_requested(void) { return g_slv_halt_flag != 0 ? 1 : 0; }

// The count is passed as 0 because system_destroy frees this buffer whole and does not visit its
// records. The same holds for the other buffer setters without a count parameter.
void slv_set_var_buf(slv_system_t sys, slv_var_t *buf) {
  SetBuf(sys, SLV_VARS, buf, 0, "slv_set_var_buf");
}
void slv_set_par_buf(slv_system_t sys, slv_var_t *buf) {
  SetBuf(sys, SLV_PARS, buf, 0, "slv_set_par_buf");
}
void slv_set_unattached_buf(slv_system_t sys, slv_var_t *buf) {
  SetBuf(sys, SLV_UNATTACHED, buf, 0, "slv_set_unattached_buf");
}
// The count must be the true number of records, since system_destroy calls dis_destroy on that
// many entries of the buffer.
void slv_set_dvar_buf(slv_system_t sys, slv_dis_t *buf, int32_t count) {
  SetBuf(sys, SLV_DVARS, buf, count, "slv_set_dvar_buf");
}
void slv_set_disunatt_buf(slv_system_t sys, slv_dis_t *buf) {
  SetBuf(sys, SLV_DISUNATT, buf, 0, "slv_set_disunatt_buf");
}
// The count bounds the walk in FreeExtNodes, so it has to match the buffer.
void slv_set_rel_buf(slv_system_t sys, slv_rel_t *buf, int32_t count) {
  SetBuf(sys, SLV_RELS, buf, count, "slv_set_rel_buf");
}
void slv_set_condrel_buf(slv_system_t sys, slv_rel_t *buf, int32_t count) {
  SetBuf(sys, SLV_CONDRELS, buf, count, "slv_set_condrel_buf");
}
void slv_set_obj_buf(slv_system_t sys, slv_rel_t *buf, int32_t count) {
  SetBuf(sys, SLV_OBJS, buf, count, "slv_set_obj_buf");
}
void slv_set_logrel_buf(slv_system_t sys, slv_logrel_t *buf) {
  SetBuf(sys, SLV_LOGRELS, buf, 0, "slv_set_logrel_buf");
}
void slv_set_condlogrel_buf(slv_system_t sys, slv_logrel_t *buf) {
  SetBuf(sys, SLV_CONDLOGRELS, buf, 0, "slv_set_condlogrel_buf");
}
void slv_set_when_buf(slv_system_t sys, slv_when_t *buf, int32_t count) {
  SetBuf(sys, SLV_WHENS, buf, count, "slv_set_when_buf");
}
void slv_set_bnd_buf(slv_system_t sys, slv_bnd_t *buf, int32_t count) {
  SetBuf(sys, SLV_BNDS, buf, count, "slv_set_bnd_buf");
}

// The three incidence spaces are handed over once each and freed whole by system_destroy, so a
// pointer into one is good only while the system lives.
void slv_set_incidence(slv_system_t sys, slv_var_t **space) {
  if (sys->incidence_set[0]) Tlm_Panic(2, "slv_set_incidence", "bad call.");
  sys->incidence_set[0] = true;
  sys->rel_incidence = space;
}
void slv_set_varincidence(slv_system_t sys, slv_rel_t **space) {
  if (sys->incidence_set[1]) Tlm_Panic(2, "slv_set_varincidence", "bad call.");
  sys->incidence_set[1] = true;
  sys->var_incidence = space;
}
void slv_set_logincidence(slv_system_t sys, slv_dis_t **space) {
  if (sys->incidence_set[2]) Tlm_Panic(2, "slv_set_logincidence", "bad call.");
  sys->incidence_set[2] = true;
  sys->log_incidence = space;
}

// Ownership of both the array and the caches passes to the system. The count must match the array,
// because system_destroy makes the last call and frees each cache by count.
void slv_set_extrel_list(slv_system_t sys, ext_relcache_t **caches, int32_t count) {
  if (sys->extrels_set) Tlm_Panic(2, "slv_set_extrel_list", "bad call.");
  sys->extrels_set = true;
  sys->extrels = caches;
  sys->n_extrels = count;
}

ext_relcache_t **slv_get_extrel_list(slv_system_t sys) { return sys->extrels; }
int32_t slv_get_num_extrels(slv_system_t sys) { return sys->n_extrels; }

// Gives solver variables that have no value yet their nominal as a starting point and leaves
// assigned ones alone. The loop relies on the list's NULL terminator and not on the stored count;
// a missing list only causes the getter's warning.
void slv_default_unassigned_vars(slv_system_t sys) {
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  for (int32_t i = 0; vars != nullptr && vars[i] != nullptr; ++i)
    if (!AtomAssigned(var_instance(vars[i])))
      var_set_value(vars[i], var_nominal(vars[i]));
}

// The discrete counterpart, with 1 as the starting value. The setter used here writes both the
// instance and the record's field, so the two agree afterwards.
void slv_default_unassigned_dvars(slv_system_t sys) {
  slv_dis_t **dvars = slv_get_solvers_dvar_list(sys);
  for (int32_t i = 0; dvars != nullptr && dvars[i] != nullptr; ++i)
    if (!AtomAssigned(dis_instance(dvars[i]))) dis_set_inst_and_field_value(dvars[i], 1);
}

// Gives the positions in the solver objective list of the objectives marked REL_INCLUDED, ended by
// -1, in an array the caller frees. With three objectives of which the first and third are
// included, the array is 0, 2, -1 and the result is 2. If the allocation fails, *list is NULL and
// the result is -1.
int32_t slv_list_included_objs(slv_system_t sys, int32_t **list) {
  int32_t n = slv_get_num_solvers_objs(sys);
  // Reads the list directly and not through the getter, so a problem without objectives gives an
  // empty result without a warning.
  auto **objs = reinterpret_cast<slv_rel_t **>(sys->lists[SLV_OBJS].solver);
  *list = static_cast<int32_t *>(malloc(sizeof(int32_t) * static_cast<size_t>(n + 1)));
  if (*list == nullptr) return -1;
  // The first member selects the flag bits to test and the second gives the values they must have.
  const rel_filter_t included{REL_INCLUDED, REL_INCLUDED};
  int32_t count = 0;
  for (int32_t i = 0; objs != nullptr && i < n; ++i)
    if (rel_apply_filter(objs[i], &included)) (*list)[count++] = i;
  (*list)[count] = -1;
  return count;
}

// Finds the objective by address in the solver list. The result is -1 both when no objective is
// set and when the one set is not in that list.
int32_t slv_current_obj_index(slv_system_t sys) {
  slv_rel_t *obj = slv_get_obj_relation(sys);
  if (obj == nullptr) return -1;
  int32_t n = sys->lists[SLV_OBJS].snum;
  auto **objs = reinterpret_cast<slv_rel_t **>(sys->lists[SLV_OBJS].solver);
  for (int32_t i = 0; objs != nullptr && i < n; ++i)
    if (objs[i] == obj) return i;
  return -1;
}

namespace {

/* Free, active, incident solver variables: the ones a square solve computes. */
const var_filter_t kSolvedVars{VAR_ACTIVE | VAR_FIXED | VAR_SVAR | VAR_INCIDENT,
                               VAR_ACTIVE | VAR_SVAR | VAR_INCIDENT};

}  // namespace

// Fills *list with the number of variables near their lower bound, the number near their upper
// bound, then the solver list positions of the first group followed by those of the second. The
// caller frees the array. Returns the sum of both counts, or -1 when the allocation fails.
int32_t slv_find_near_bounds(slv_system_t sys, double epsilon, int32_t **list) {
  int32_t n = slv_get_num_solvers_vars(sys);
  slv_var_t **vars = reinterpret_cast<slv_var_t **>(sys->lists[SLV_VARS].solver);
  *list =
      static_cast<int32_t *>(malloc(sizeof(int32_t) * static_cast<size_t>(2 * n + 2)));
  if (*list == nullptr) return -1;
  int32_t *out = *list;
  // The two counts take the first two places and a variable can be near both bounds, so the worst
  // case is 2n + 2 entries, the size allocated above.
  out[0] = out[1] = 0;
  int32_t pos = 2;
  for (int32_t i = 0; vars != nullptr && i < n; ++i) {
    // VAR_FIXED is among the tested bits of kSolvedVars but not among the wanted ones, so fixed
    // variables are skipped.
    if (!var_apply_filter(vars[i], &kSolvedVars)) continue;
    // The distance is measured in units of the nominal. With value 0.5, lower bound 0, nominal 100
    // and epsilon 0.01 it is 0.005, so the variable is listed. With a positive nominal, a value
    // below its bound gives a negative distance and is listed too.
    if ((var_value(vars[i]) - var_lower_bound(vars[i])) / var_nominal(vars[i]) <
        epsilon) {
      out[pos++] = i;
      ++out[0];
    }
  }
  // A second pass, and not a second test in the first loop, keeps the upper-bound positions
  // together behind the lower-bound ones, as the two counts at the front require.
  for (int32_t i = 0; vars != nullptr && i < n; ++i) {
    if (!var_apply_filter(vars[i], &kSolvedVars)) continue;
    if ((var_upper_bound(vars[i]) - var_value(vars[i])) / var_nominal(vars[i]) <
        epsilon) {
      out[pos++] = i;
      ++out[1];
    }
  }
  return out[0] + out[1];
}

// Lists the solved variables whose distance from their nominal, relative to the nominal, exceeds
// bignum. With nominal 10, value 250 and bignum 20 the ratio is 24, so the variable is listed. The
// array has no terminator: the caller needs the returned count to read it, and frees it. The
// result is -1 when the allocation fails.
int32_t slv_find_far_from_nominals(slv_system_t sys, double bignum, int32_t **list) {
  int32_t n = slv_get_num_solvers_vars(sys);
  slv_var_t **vars = reinterpret_cast<slv_var_t **>(sys->lists[SLV_VARS].solver);
  *list = static_cast<int32_t *>(malloc(sizeof(int32_t) * static_cast<size_t>(n + 1)));
  // The one extra element in the size keeps the request above zero bytes for an empty list;
  // malloc(0) may return NULL, which would be taken for a failure here.
  if (*list == nullptr) return -1;
  int32_t count = 0;
  for (int32_t i = 0; vars != nullptr && i < n; ++i) {
    if (!var_apply_filter(vars[i], &kSolvedVars)) continue;
    double nominal = var_nominal(vars[i]);
    if (std::fabs(var_value(vars[i]) - nominal) / nominal > bignum) (*list)[count++] = i;
  }
  return count;
}

// Frees working memory that the matrix, linear solver, analysis and relation modules keep between
// calls. It takes no system, since these buffers belong to the modules and not to any one system.
void slv_release_reused_memory(void) {
  mtx_release_scratch();
  linsolqr_release_scratch();
  analyze_release_ipbuf();
  relman_free_reused_mem();
}
