/* The integration system built from the current solver system, the
 * integrator state it publishes for the LSODE callbacks, and the commands
 * that check, run and tidy up an integration. */
#include "interface/integ_system.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "compiler/instance_enum.h"
#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/instance_write.h"
#include "compiler/symtab.h"
#include "integrator/sensitivity.h"
#include "interface/command_util.h"
#include "interface/integ_blsode.h"
#include "interface/integ_samples.h"
#include "interface/qlfdid.h"
#include "interface/sim_commands.h"
#include "interface/solver_state.h"
#include "solver/slv_client.h"
#include "solver/slv_system.h"
#include "solver/slv_var.h"
#include "utilities/print.h"
#include "utilities/readln.h"

/* The integrator state: what the last integrate_setup published (read by
 * the LSODE callbacks during a run) and the state of the current build. */
slv_system_t g_intgsys_cur = nullptr;
// Both counts bound the loops of the value getters and setters below. Tlm_IntegCleanup sets them
// to 0, so those loops touch no variable once the arrays are gone.
int32_t g_integ_n_y = 0;
int32_t g_integ_n_obs = 0;
slv_var_t *g_integ_x = nullptr;
// From a successful Integ_prepare_blsode on, these three arrays belong to the published state.
// They outlive the Integ_system_t that made them and are freed by Tlm_IntegCleanup.
slv_var_t **g_integ_y = nullptr;
slv_var_t **g_integ_ydot = nullptr;
slv_var_t **g_integ_obs = nullptr;
int32_t *g_integ_y_index = nullptr;
int32_t *g_integ_ydot_index = nullptr;
double **g_integ_dydx = nullptr;
// Kept apart from g_integ_n_y because Integ_free_matrix needs the row count the matrix was made
// with. It stays 0 when the allocation fails.
int32_t g_integ_dydx_rows = 0;
// Carries the system to Integ_classify_var, which takes just a variable. It is set at the start of
// a build and still set after a successful one, until Integ_setup_and_run takes the system over
// and clears it.
struct Integ_system_t *g_integ_building = nullptr;
int32_t g_integ_nstates = 0;
int32_t g_integ_nderivs = 0;

namespace {

// Set at the start of each build, before any variable is classified. The child lookups compare by
// these symbols and the error reports print them as text, so both need a build to have begun.
Symbol g_ode_type_sym = nullptr;
Symbol g_ode_id_sym = nullptr;
Symbol g_obs_id_sym = nullptr;

const char kNoMemory[] = "ERROR: (Integ_system_build) Insufficient memory.\n";

/* The integer child of that name, or NULL when there is none or it is not a
 * fundamental integer. */
struct Instance *IntegerChild(struct Instance *i, Symbol name) {
  struct Instance *c = ChildByChar(i, name);
  // The kind is checked before any caller reads the child as an integer, so a child of the right
  // name but another kind counts as absent.
  if (c == nullptr || InstanceKindOf(c) != INTEGER_INST) return nullptr;
  return c;
}

/* The dynamic role of a variable: 1 with *type and *id set, 0 without. */
int Integ_var_ode_type(slv_var_t *var, int32_t *type, int32_t *id) {
  // Both children must exist, even for the independent variable, whose ode_id may be left
  // unassigned. A variable with an ode_type child but no ode_id child therefore has no dynamic
  // role.
  struct Instance *i = var_instance(var);
  struct Instance *t = IntegerChild(i, g_ode_type_sym);
  struct Instance *d = IntegerChild(i, g_ode_id_sym);
  if (t == nullptr || d == nullptr || AtomAssigned(t) == 0) return 0;
  *type = GetIntegerAtomValue(t);
  // The id is needed to pair a state with its derivative, so it must be assigned for every type
  // but -1. With type -1 and no id assigned, *id becomes 0 on the next step.
  if (*type != -1 && AtomAssigned(d) == 0) return 0;
  *id = AtomAssigned(d) != 0 ? GetIntegerAtomValue(d) : 0;
  return 1;
}

/* The obs_id of a variable when it is an observation (above 0), else 0. */
int32_t Integ_var_obs_id(slv_var_t *var) {
  struct Instance *o = IntegerChild(var_instance(var), g_obs_id_sym);
  if (o == nullptr || AtomAssigned(o) == 0) return 0;
  int32_t v = GetIntegerAtomValue(o);
  // Zero and negative ids both mean "not observed", so the caller needs a single test for above 0.
  return v > 0 ? v : 0;
}

/* Writes a renumbered obs_id back into the model. */
void Integ_set_obs_id(slv_var_t *var, int32_t value) {
  struct Instance *o = IntegerChild(var_instance(var), g_obs_id_sym);
  if (o != nullptr && AtomAssigned(o) != 0) SetIntegerAtomValue(o, value, 0);
}

// Each entry is a separate malloc because DropBuildLists frees the owning lists entry by entry.
// One entry must not be put on two owning lists, or it would be freed twice.
Integ_var_t *NewEntry(int32_t index, int32_t type, slv_var_t *var) {
  auto *e = static_cast<Integ_var_t *>(malloc(sizeof(Integ_var_t)));
  if (e == nullptr) {
    Tlm_FPrintf(g_error_stream, "%s", kNoMemory);
    return nullptr;
  }
  e->index = index;
  e->type = type;
  e->var = var;
  return e;
}

/* Adds one solver variable to the lists of the system being built. */
void Integ_classify_var(slv_var_t *var) {
  // The same bit stands in both members of the filter, so a variable passes when its VAR_SVAR bit
  // is set, whatever its other flags are.
  static const var_filter_t solver_vars = {VAR_SVAR, VAR_SVAR};
  Integ_system_t *s = g_integ_building;
  if (var_apply_filter(var, &solver_vars) == 0) return;
  int32_t type = 0, id = 0;
  // Type 0 is a valid assigned value meaning no dynamic role. Such a variable skips this block but
  // can still be an observation below.
  if (Integ_var_ode_type(var, &type, &id) != 0 && type != 0) {
    if (type == -1) {
      if (Integ_var_t *e = NewEntry(id, type, var)) gl_append(s->indepvars, e);
    } else if (type > 0) {
      if (Integ_var_t *e = NewEntry(id, type, var)) {
        gl_append(s->dynvars, e);
        // Types above 2 join dynvars without being counted. They are caught later: a good pair
        // with id 1 plus two entries of type 3 with id 2 gives 4 entries and equal counts, but
        // PairDynamic then refuses the second pair.
        if (type == 1) g_integ_nstates++;
        if (type == 2) g_integ_nderivs++;
      }
    }
    /* other negative types have no role */
  }
  // Tested apart from the dynamic role, so a state, a derivative or the independent variable can
  // be observed too. It then gets a second entry of its own on obsvars.
  int32_t obs = Integ_var_obs_id(var);
  if (obs > 0) {
    if (Integ_var_t *e = NewEntry(obs, 0, var)) gl_append(s->obsvars, e);
  }
}

void ClassifyList(slv_var_t **list) {
  // The list ends at its first NULL element, and a NULL list counts as empty.
  for (int32_t k = 0; list != nullptr && list[k] != nullptr; ++k)
    Integ_classify_var(list[k]);
}

/* Increasing ode_id, then ode_type; never "equal". */
int Integ_cmp_dyn(const void *a, const void *b) {
  const auto *x = static_cast<const Integ_var_t *>(a);
  const auto *y = static_cast<const Integ_var_t *>(b);
  // Ordering by id and then by type puts each state directly before its derivative: (id, type)
  // runs (1,1), (1,2), (2,1), (2,2). PairDynamic walks the sorted list two entries at a time and
  // depends on this.
  if (x->index != y->index) return x->index < y->index ? -1 : 1;
  if (x->type != y->type) return x->type < y->type ? -1 : 1;
  return -1;
}

/* Increasing obs_id. */
int Integ_cmp_obs(const void *a, const void *b) {
  const auto *x = static_cast<const Integ_var_t *>(a);
  const auto *y = static_cast<const Integ_var_t *>(b);
  if (x->index == y->index) return 0;
  // The ids are compared and not subtracted, so ids far apart cannot overflow the result.
  return x->index < y->index ? -1 : 1;
}

/* The independent variable of the build, or NULL after the report. */
slv_var_t *FindIndependent(Integ_system_t *s) {
  const unsigned long n = gl_length(s->indepvars);
  // gl lists count from 1, so the single candidate is element 1.
  if (n == 1) return static_cast<Integ_var_t *>(gl_fetch(s->indepvars, 1))->var;
  if (n == 0) {
    Tlm_FPrintf(g_error_stream,
                "ERROR: (Integ_system_build) No independent variable found.\n");
    return nullptr;
  }
  Tlm_FPrintf(g_error_stream,
              "ERROR: (Integ_system_build) Excess %ld independent variables found:\n",
              static_cast<long>(n));
  for (unsigned long k = 1; k <= n; ++k) {
    auto *e = static_cast<Integ_var_t *>(gl_fetch(s->indepvars, k));
    // The name is written relative to the current solver instance and is a heap string, freed
    // after printing. A NULL name prints as an empty one, so the list still has a line for each
    // candidate.
    char *name = WriteInstanceNameString(var_instance(e->var), g_solvinst_cur);
    Tlm_FPrintf(g_error_stream, "\t%s\n", name != nullptr ? name : "");
    free(name);
  }
  Tlm_FPrintf(g_error_stream, "Set the %s on all but one of these to %s >= 0.\n",
              g_ode_type_sym, g_ode_type_sym);
  return nullptr;
}

/* Sorts and pairs the dynamic entries into states and derivs: 1 done, 0
 * after the report. */
int PairDynamic(Integ_system_t *s) {
  const unsigned long n = gl_length(s->dynvars);
  // A quick test before sorting: there must be entries, an even number of them, and as many of
  // type 1 as of type 2. It doesn't prove that the ids match; the loop below does that.
  if (n == 0 || n % 2 != 0 || g_integ_nstates != g_integ_nderivs) {
    Tlm_FPrintf(g_error_stream, "ERROR: (Integ_system_build) n_y != n_ydot\n");
    Tlm_FPrintf(g_error_stream, "\tor no dynamic vars found. Fix your indexing.\n");
    return 0;
  }
  gl_sort(s->dynvars, Integ_cmp_dyn);
  s->n_y = static_cast<int32_t>(n / 2);
  // n is even here, so k + 1 never passes the end of the list.
  for (unsigned long k = 1; k < n; k += 2) {
    auto *st = static_cast<Integ_var_t *>(gl_fetch(s->dynvars, k));
    auto *dv = static_cast<Integ_var_t *>(gl_fetch(s->dynvars, k + 1));
    // This also catches duplicate ids. Two states and two derivatives all with id 1 pass the
    // counts above, but sort to types 1, 1, 2, 2, so the first pair is two states and is refused.
    if (st->type != 1 || dv->type != 2 || st->index != dv->index) {
      Tlm_FPrintf(g_error_stream, "ERROR: (Integ_system_build) Mistyped or misindexed\n");
      Tlm_FPrintf(g_error_stream,
                  "\tdynamic variables: (%s = %ld,%s = %ld),(%s = %ld,%s = %ld).\n",
                  g_ode_type_sym, static_cast<long>(st->type), g_ode_id_sym,
                  static_cast<long>(st->index), g_ode_type_sym,
                  static_cast<long>(dv->type), g_ode_id_sym,
                  static_cast<long>(dv->index));
      return 0;
    }
    // states borrows the entry that dynvars owns, while derivs holds the solver variable itself.
    // Readers must cast the two lists differently, and neither list may free its elements.
    gl_append(s->states, st);
    gl_append(s->derivs, dv->var);
  }
  return 1;
}

/* Fills y, y_id and ydot from the pairs: 1 done, 0 out of memory. */
int FillStates(Integ_system_t *s) {
  const size_t n = static_cast<size_t>(s->n_y);
  // PairDynamic has made n at least 1. If one of the three allocations fails, the others stay in
  // the record and Integ_system_destroy frees them, as their in-use counts are still 0.
  s->y = static_cast<slv_var_t **>(malloc(n * sizeof(slv_var_t *)));
  s->ydot = static_cast<slv_var_t **>(malloc(n * sizeof(slv_var_t *)));
  s->y_id = static_cast<int32_t *>(malloc(n * sizeof(int32_t)));
  if (s->y == nullptr || s->ydot == nullptr || s->y_id == nullptr) return 0;
  for (size_t k = 0; k < n; ++k) {
    // The lists count from 1 and the arrays from 0, so array slot k takes list element k + 1. All
    // three arrays use the same slot for one state.
    auto *st = static_cast<Integ_var_t *>(gl_fetch(s->states, k + 1));
    s->y[k] = st->var;
    s->y_id[k] = st->index;
    s->ydot[k] = static_cast<slv_var_t *>(gl_fetch(s->derivs, k + 1));
  }
  return 1;
}

/* Orders and renumbers the observations (written back into the model) and
 * fills obs and obs_id: 1 done, 0 out of memory. */
int FillObservations(Integ_system_t *s) {
  const unsigned long n = gl_length(s->obsvars);
  if (n > 1) {
    // Sorting is skipped when every observation has the same id, for instance all 1. They then
    // keep the order in which they were found: variables, parameters, unattached variables.
    bool all_equal = true;
    int32_t first = static_cast<Integ_var_t *>(gl_fetch(s->obsvars, 1))->index;
    for (unsigned long k = 2; k <= n && all_equal; ++k)
      all_equal = static_cast<Integ_var_t *>(gl_fetch(s->obsvars, k))->index == first;
    if (!all_equal) gl_sort(s->obsvars, Integ_cmp_obs);
  }
  s->n_obs = static_cast<int32_t>(n);
  // Without observations obs and obs_id stay NULL and n_obs is 0, which counts as success.
  if (n == 0) return 1;
  s->obs = static_cast<slv_var_t **>(malloc(n * sizeof(slv_var_t *)));
  s->obs_id = static_cast<int32_t *>(malloc(n * sizeof(int32_t)));
  // Both arrays are secured before the loop touches the model, so running out of memory here
  // leaves the obs_id values of the model as they were.
  if (s->obs == nullptr || s->obs_id == nullptr) return 0;
  for (unsigned long k = 1; k <= n; ++k) {
    auto *e = static_cast<Integ_var_t *>(gl_fetch(s->obsvars, k));
    // The new id is the position in the list: ids 7, 3 and 5 are sorted to 3, 5, 7 and become 1,
    // 2, 3. A later build then reads the renumbered values from the model.
    e->index = static_cast<int32_t>(k);
    Integ_set_obs_id(e->var, e->index);
    s->obs[k - 1] = e->var;
    s->obs_id[k - 1] = e->index;
  }
  return 1;
}

/* Releases the build lists (entries of the three owning lists freed). */
void DropBuildLists(Integ_system_t *s) {
  // The first two lists own nothing, so just the lists are destroyed. The state entries go with
  // dynvars, and the solver variables are left alone.
  if (s->states != nullptr) gl_destroy(s->states);
  if (s->derivs != nullptr) gl_destroy(s->derivs);
  if (s->indepvars != nullptr) gl_free_and_destroy(s->indepvars);
  if (s->dynvars != nullptr) gl_free_and_destroy(s->dynvars);
  if (s->obsvars != nullptr) gl_free_and_destroy(s->obsvars);
  // Clearing the pointers makes a second call harmless. One does follow: a finished build drops
  // its lists, and Integ_system_destroy calls this again later.
  s->states = s->derivs = s->indepvars = s->dynvars = s->obsvars = nullptr;
}

Integ_system_t *FailBuild(Integ_system_t *s) {
  // Works at any stage of the build because the record started zeroed, so whatever was not yet
  // made is NULL. The global is cleared so that nobody picks up the freed system.
  Integ_system_destroy(s);
  g_integ_building = nullptr;
  return nullptr;
}

/* The engine named by a word: the first three characters against prefix. */
IntegratorType EngineOf(const char *word, const char *prefix) {
  // Case matters, and whatever follows the third character is ignored, so with the prefix "bls"
  // both "bls" and "blsode" name the engine.
  return strncmp(word, prefix, 3) == 0 ? INTEG_BLSODE : INTEG_UNKNOWN;
}

}  // namespace

struct Integ_system_t *Integ_system_build(slv_system_t sys) {
  /* the record, the symbols and the three classification lists */
  if (sys == nullptr) return nullptr;
  // The zeroing matters: the cleanup paths rely on NULL for lists and arrays not yet made, and on
  // in-use counts of 0 for arrays nobody else holds.
  auto *s = static_cast<Integ_system_t *>(calloc(1, sizeof(Integ_system_t)));
  if (s == nullptr) return nullptr;
  g_integ_building = s;
  g_ode_type_sym = AddSymbol("ode_type");
  g_ode_id_sym = AddSymbol("ode_id");
  g_obs_id_sym = AddSymbol("obs_id");
  s->indepvars = gl_create(10);
  s->dynvars = gl_create(200);
  s->obsvars = gl_create(100);
  s->states = gl_create(100);
  s->derivs = gl_create(100);
  if (s->indepvars == nullptr || s->dynvars == nullptr || s->obsvars == nullptr ||
      s->states == nullptr || s->derivs == nullptr) {
    Tlm_FPrintf(g_error_stream, "%s", kNoMemory);
    return FailBuild(s);
  }
  /* classification of the variables, parameters and unattached variables */
  g_integ_nstates = 0;
  // The counters are global and keep the totals of the previous build, so both must be zeroed
  // before classification starts.
  g_integ_nderivs = 0;
  ClassifyList(slv_get_master_var_list(sys));
  ClassifyList(slv_get_master_par_list(sys));
  ClassifyList(slv_get_master_unattached_list(sys));
  /* one independent variable, then the states paired with their derivatives */
  s->x = FindIndependent(s);
  // The checks that can refuse the model come before FillObservations, which writes into it. A
  // model refused here keeps its own obs_id values.
  if (s->x == nullptr || PairDynamic(s) == 0) return FailBuild(s);
  if (FillStates(s) == 0 || FillObservations(s) == 0) {
    Tlm_FPrintf(g_error_stream, "%s", kNoMemory);
    return FailBuild(s);
  }
  // The arrays now hold the variable pointers and ids, so the entries are no longer needed.
  // g_integ_building goes on pointing at the finished system.
  DropBuildLists(s);
  return s;
}

void Integ_system_destroy(struct Integ_system_t *sys) {
  if (sys == nullptr) return;
  DropBuildLists(sys);
  // A count above 0 means the published state holds the array and Tlm_IntegCleanup will free it.
  // Freeing it here as well would leave g_integ_y dangling.
  if (sys->ycount == 0) free(sys->y);
  if (sys->ydotcount == 0) free(sys->ydot);
  if (sys->obscount == 0) free(sys->obs);
  free(sys->y_id);
  free(sys->obs_id);
  free(sys);
}

int Tlm_IntegAble(struct Instance *inst, enum IntegratorType engine) {
  // The engine is tested before the instance, so an unknown engine prints its refusal even when
  // the instance is NULL.
  if (engine == INTEG_BLSODE) return inst != nullptr ? 1 : 0;
  Tlm_FPrintf(stderr, "UNKNOWN integrator is not supported.\n");
  return 0;
}

int Integ_prepare_blsode(enum IntegratorType engine) {
  // Set before the checks and left set when one of them refuses. The next Tlm_IntegCleanup clears
  // it.
  g_intgsys_cur = g_solvsys_cur;
  if (g_intgsys_cur == nullptr) {
    Tlm_FPrintf(stderr, "g_intgsys_cur not correctly assigned.\n");
    return 0;
  }
  if (Tlm_IntegAble(g_solvinst_cur, engine) == 0) {
    Tlm_FPrintf(stderr, "System is of wrong type to be ");
    Tlm_FPrintf(stderr, "integrated using BLSODE.\n");
    return 0;
  }
  const char *client = slv_solver_name(slv_current_solver_index(g_intgsys_cur));
  if (client == nullptr || strcmp(client, "DIZor") != 0) {
    Tlm_FPrintf(stderr, "DIZor must be selected before integration.\n");
    return 0;
  }
  // Built last, since a successful build renumbers observations in the model. A missing system or
  // a wrong solver is refused before anything there changes.
  Integ_system_t *s = Integ_system_build(g_solvsys_cur);
  if (s == nullptr) {
    Tlm_FPrintf(g_error_stream, "Unable to build blsode system.\n");
    return 0;
  }
  g_integ_n_y = s->n_y;
  g_integ_n_obs = s->n_obs;
  g_integ_x = s->x;
  g_integ_y = s->y;
  g_integ_ydot = s->ydot;
  g_integ_obs = s->obs;
  // From here on the globals hold the three arrays. The later Integ_system_destroy therefore frees
  // the record, y_id and obs_id but leaves y, ydot and obs for Tlm_IntegCleanup.
  s->ycount++;
  s->ydotcount++;
  s->obscount++;
  return 1;
}

int Integ_setup_dydx(struct Integ_system_t *sys) {
  const size_t n = static_cast<size_t>(sys->n_y);
  // These go straight into the globals. When one allocation fails the others stay there, and the
  // next Tlm_IntegCleanup frees them, so this function has no release path of its own.
  g_integ_y_index = static_cast<int32_t *>(malloc(n * sizeof(int32_t)));
  g_integ_ydot_index = static_cast<int32_t *>(malloc(n * sizeof(int32_t)));
  g_integ_dydx = Integ_make_matrix(sys->n_y, sys->n_y);
  g_integ_dydx_rows = g_integ_dydx != nullptr ? sys->n_y : 0;
  if (g_integ_y_index == nullptr || g_integ_ydot_index == nullptr ||
      g_integ_dydx == nullptr) {
    Tlm_FPrintf(stderr, "Insufficient memory for blsode.\n");
    return 1;
  }
  for (size_t k = 0; k < n; ++k) {
    g_integ_y_index[k] = var_sindex(sys->y[k]);
    g_integ_ydot_index[k] = var_sindex(sys->ydot[k]);
  }
  return 0;
}

void Tlm_IntegRun(enum IntegratorType engine, unsigned long i0, unsigned long i1,
                  struct Integ_system_t *sys) {
  if (engine == INTEG_BLSODE) Tlm_BLsodeIntegrate(g_intgsys_cur, i0, i1, sys);
}

int Integ_setup_and_run(enum IntegratorType engine, long i0, long i1, double dt0,
                        double dtmin, double dtmax, int moststeps) {
  /* what an earlier run published goes before this one publishes */
  Tlm_IntegCleanup();
  // A refusal leaves no system to destroy, since the build cleans up after itself and the earlier
  // checks made none.
  if (Integ_prepare_blsode(engine) == 0) return 0;
  // Ownership passes to this function: every return below must destroy s.
  Integ_system_t *s = g_integ_building;
  g_integ_building = nullptr;
  /* the index range against the sample list, asked for when not given */
  const long last = static_cast<long>(Tlm_IntegGetNSamples()) - 1;
  // Range tests are done unsigned so that a negative index typed at the prompt becomes a huge
  // number and fails the upper bound. With 11 samples last is 10, and a typed -1 is refused like
  // 10 or above.
  const unsigned long ulast = static_cast<unsigned long>(last);
  // One negative index is enough to ask for both, and the given one is then replaced.
  // Tlm_IntegSetupCmd passes -1 for both unless it was given both.
  if (i0 < 0 || i1 < 0) {
    Tlm_Printf("An integration interval had been defined ");
    Tlm_Printf("from x[0] to x[%li].\n", last);
    Tlm_Printf("Enter start index: ");
    Tlm_FFlush(stdout);
    i0 = read_long_default(0);
    if (static_cast<unsigned long>(i0) >= ulast) {
      Tlm_FPrintf(stderr, "ERROR: Start point < 0 OR start point >= %li.\n", last);
      Integ_system_destroy(s);
      return 0;
    }
    Tlm_Printf("Enter finish index: ");
    Tlm_FFlush(stdout);
    // The finish index isn't checked here; the two tests after this block apply to typed and given
    // values alike.
    i1 = read_long_default(0);
  } else if (static_cast<unsigned long>(i0) >= ulast) {
    Tlm_FPrintf(stderr, "ERROR: Start point < 0 OR start point >= %li.\n", last);
    Tlm_FPrintf(stderr, "       Start point = %lu\n", static_cast<unsigned long>(i0));
    Integ_system_destroy(s);
    return 0;
  }
  const unsigned long u0 = static_cast<unsigned long>(i0);
  const unsigned long u1 = static_cast<unsigned long>(i1);
  // Unlike the start, the finish may be the last sample. With 11 samples the start can be 0 to 9
  // and the finish 1 to 10.
  if (u1 > ulast) {
    Tlm_FPrintf(stderr, "ERROR: finish point < 0 OR finish point > %li.\n", last);
    Tlm_FPrintf(stderr, "       finish point = %lu\n", u1);
    Integ_system_destroy(s);
    return 0;
  }
  if (!(u0 < u1)) {
    Tlm_FPrintf(stderr, "ERROR: Finish point <= start point OR ");
    Tlm_FPrintf(stderr, "start point >= finish point.\n");
    Tlm_FPrintf(stderr, "       Start point = %lu\n", u0);
    Tlm_FPrintf(stderr, "       finish point = %lu\n", u1);
    Integ_system_destroy(s);
    return 0;
  }
  /* the run */
  s->moststeps = moststeps;
  s->dt0 = dt0;
  s->dtmin = dtmin;
  s->dtmax = dtmax;
  // Integ_setup_dydx answers 0 for success, so the engine runs only with its index arrays and
  // matrix in place.
  if (Integ_setup_dydx(s) == 0) Tlm_IntegRun(engine, u0, u1, s);
  // The published arrays survive this call through their counts, so the getters below still work
  // after a run, until the next cleanup.
  Integ_system_destroy(s);
  return 0;
}

int Tlm_IntegCleanup(void) {
  g_intgsys_cur = nullptr;
  g_integ_x = nullptr;
  // free accepts NULL, so calling this twice or before any run does nothing. Clearing the pointers
  // afterwards is what makes the next call harmless.
  free(g_integ_y);
  free(g_integ_ydot);
  free(g_integ_obs);
  g_integ_y = g_integ_ydot = g_integ_obs = nullptr;
  free(g_integ_y_index);
  free(g_integ_ydot_index);
  g_integ_y_index = g_integ_ydot_index = nullptr;
  // The matrix must go before its row count is reset two lines down, because the release needs
  // that count.
  if (g_integ_dydx != nullptr) Integ_free_matrix(g_integ_dydx, g_integ_dydx_rows);
  g_integ_dydx = nullptr;
  g_integ_dydx_rows = 0;
  g_integ_n_y = 0;
  g_integ_n_obs = 0;
  return 0;
}

// Needs a published system: g_integ_x is NULL before the first successful prepare and after a
// cleanup.
double Integ_get_d_x(void) { return var_value(g_integ_x); }
void Integ_set_d_x(double value) { var_set_value(g_integ_x, value); }

namespace {
double *GetValues(double *buf, slv_var_t **vars, int32_t n) {
  if (buf == nullptr) {
    // One element more than n keeps the request above zero bytes when n is 0, so NULL means a
    // failed allocation. The extra element stays 0.0.
    buf = static_cast<double *>(calloc(static_cast<size_t>(n) + 1, sizeof(double)));
    if (buf == nullptr) return nullptr;
  }
  for (int32_t k = 0; k < n; ++k) buf[k] = var_value(vars[k]);
  return buf;
}
}  // namespace

double *Integ_get_d_y(double *buf) { return GetValues(buf, g_integ_y, g_integ_n_y); }
void Integ_set_d_y(const double *values) {
  // values must hold at least g_integ_n_y numbers, in the order of g_integ_y, which is by
  // increasing ode_id. Integ_get_d_y returns that same order.
  for (int32_t k = 0; k < g_integ_n_y; ++k) var_set_value(g_integ_y[k], values[k]);
}
double *Integ_get_d_ydot(double *buf) {
  return GetValues(buf, g_integ_ydot, g_integ_n_y);
}
double *Integ_get_d_obs(double *buf) {
  return GetValues(buf, g_integ_obs, g_integ_n_obs);
}

// This and the three step lengths are filled in by Integ_setup_and_run just before the engine
// starts; in a freshly built system they are 0.
int32_t Integ_get_moststeps(const struct Integ_system_t *sys) { return sys->moststeps; }
double Integ_get_dt0(const struct Integ_system_t *sys) { return sys->dt0; }
double Integ_get_dtmin(const struct Integ_system_t *sys) { return sys->dtmin; }
double Integ_get_dtmax(const struct Integ_system_t *sys) { return sys->dtmax; }

int Tlm_IntegAbleCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 3)
    return Tlm_CmdFail(interp, "integrate_able <solver,current,search> <lsode>");
  struct Instance *inst = nullptr;
  // Three characters decide, so "sol" and "solver" are the same word here.
  if (strncmp(argv[1], "sol", 3) == 0) {
    inst = g_solvinst_cur;
  } else if (strncmp(argv[1], "sea", 3) == 0) {
    inst = g_search_inst;
  } else if (strncmp(argv[1], "cur", 3) == 0) {
    inst = g_curinst;
  } else {
    return Tlm_CmdFail(interp, "integrate_able: arg 1 is current, search, or solver");
  }
  // A missing instance is an answer of 0 and not a command error. The engine word isn't looked at
  // in this case.
  if (inst == nullptr) {
    Tlm_FPrintf(g_error_stream, "NULL instance sent to integrate_able.\n");
    Tcl_SetResult(interp, const_cast<char *>("0"), TCL_STATIC);
    return TCL_OK;
  }
  const int able = Tlm_IntegAble(inst, EngineOf(argv[2], "bls"));
  Tcl_SetResult(interp, const_cast<char *>(able != 0 ? "1" : "0"), TCL_STATIC);
  return TCL_OK;
}

namespace {

/* The options of integrate_setup, in the order their checks run. */
enum SetupOption {
  // These numbers index both kSetupOptions and the array of given values, so the enumerators, the
  // option words and the count must change together.
  OPT_ENGINE,
  OPT_I0,
  OPT_I1,
  OPT_DT0,
  OPT_DTMIN,
  OPT_DTMAX,
  OPT_MOSTSTEPS
};
constexpr const char *kSetupOptions[] = {"-engine", "-i0",    "-i1",       "-dt0",
                                         "-dtmin",  "-dtmax", "-moststeps"};
constexpr int kSetupOptionCount = 7;

/* Refuses with the message followed by " (", the value and ")", the result
 * reset first. */
int RefuseValue(Tcl_Interp *interp, const char *message, const char *value) {
  // A failed Tcl conversion leaves its own message in the result. Without the reset it would stand
  // in front of this one.
  Tcl_ResetResult(interp);
  return Tlm_CmdFail(interp, message, " (", value, ")");
}

}  // namespace

int Tlm_IntegSetupCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  /* the option words and their values, the last of each kept */
  const char *given[kSetupOptionCount] = {};
  // Words are taken in pairs, option then value. With two options argc is 5 and k takes 1 and 3.
  for (int k = 1; k + 1 < argc; k += 2) {
    int which = -1;
    for (int o = 0; o < kSetupOptionCount && which < 0; ++o)
      if (strcmp(argv[k], kSetupOptions[o]) == 0) which = o;
    if (which < 0)
      return Tlm_CmdFail(interp, argv[0], ": unrecognized option ", argv[k], ".");
    // The pointer is into argv, which outlives this call. A repeated option overwrites the earlier
    // value, and nothing is converted until the checks below.
    given[which] = argv[k + 1];
  }
  /* the checks, in the options' order */
  const char *engine = given[OPT_ENGINE];
  // The engine is the one required option. Its first three characters must be capital BLS.
  if (engine == nullptr || strncmp(engine, "BLS", 3) != 0) {
    Tcl_ResetResult(interp);
    return Tlm_CmdFail(interp, "Unsupported integrator", " ",
                       engine != nullptr ? engine : "");
  }
  // -1 for both tells Integ_setup_and_run to ask for the range. It stays so when just one of -i0
  // and -i1 is given.
  long i0 = -1, i1 = -1;
  if (given[OPT_I0] != nullptr && given[OPT_I1] != nullptr) {
    // Tcl_ExprLong evaluates an expression, so "2*5" is accepted as 10.
    if (Tcl_ExprLong(interp, given[OPT_I0], &i0) != TCL_OK || i0 < 0) {
      Tcl_ResetResult(interp);
      return Tlm_CmdFail(interp, "integrate_setup: index i0 invalid");
    }
    // Equal indices pass this test and are refused later by Integ_setup_and_run, which also knows
    // the number of samples.
    if (Tcl_ExprLong(interp, given[OPT_I1], &i1) != TCL_OK || i1 < i0) {
      Tcl_ResetResult(interp);
      return Tlm_CmdFail(interp, "integrate_setup: index i1 invalid");
    }
  }
  double dt0 = 0.0, dtmin = 0.0, dtmax = 0.0;
  int moststeps = 0;
  if (given[OPT_DT0] != nullptr && Tcl_GetDouble(interp, given[OPT_DT0], &dt0) != TCL_OK)
    return RefuseValue(interp, "integrate_setup: initial step length invalid",
                       given[OPT_DT0]);
  if (given[OPT_DTMIN] != nullptr &&
      (Tcl_GetDouble(interp, given[OPT_DTMIN], &dtmin) != TCL_OK || dtmin < 0.0))
    return RefuseValue(interp, "integrate_setup: minimum step length invalid",
                       given[OPT_DTMIN]);
  // Compared with dtmin, so it has to follow that conversion. With -dtmin 0.01 a -dtmax of 0.001
  // is refused, while an omitted -dtmax stays 0 and isn't compared.
  if (given[OPT_DTMAX] != nullptr &&
      (Tcl_GetDouble(interp, given[OPT_DTMAX], &dtmax) != TCL_OK || dtmax < dtmin))
    return RefuseValue(interp, "integrate_setup: maximum step length invalid",
                       given[OPT_DTMAX]);
  if (given[OPT_MOSTSTEPS] != nullptr &&
      (Tcl_GetInt(interp, given[OPT_MOSTSTEPS], &moststeps) != TCL_OK || moststeps < 0))
    return RefuseValue(interp, "integrate_setup: maximum internal steps bad",
                       given[OPT_MOSTSTEPS]);
  /* the run; its answer whatever the integration did */
  Tcl_ResetResult(interp);
  const int result =
      Integ_setup_and_run(INTEG_BLSODE, i0, i1, dt0, dtmin, dtmax, moststeps);
  char text[16];
  snprintf(text, sizeof(text), "%d", result);
  // text is a local array, so TCL_VOLATILE is needed to make Tcl copy it before this function
  // returns.
  Tcl_SetResult(interp, text, TCL_VOLATILE);
  return TCL_OK;
}

int Tlm_IntegCleanupCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (argc != 1) return Tlm_CmdFail(interp, "integrate_cleanup takes no arguments");
  Tlm_IntegCleanup();
  Tcl_ResetResult(interp);
  return TCL_OK;
}
