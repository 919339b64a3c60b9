/* The conditional-modelling solver "VADov": its client record and
 * parameters, creation with the search for its sub-solvers, the parameter
 * overrides, destruction, presolve with the degree-of-freedom count,
 * resolve, the status rule and the refused slots. */
#include <cstdlib>
#include <cstring>

#include "solver/slv9.h"
#include "solver/slv9_internal.h"
#include "solver/slv_common.h"
#include "utilities/print.h"

namespace {

// The cast checks nothing, so the slots that need a live client pass its result to check_system
// before touching the record.
slv9_system_t Token(SlvClientToken t) { return static_cast<slv9_system_t>(t); }

// Returns 0 only for a record carrying SLV9_OK, which slv9_create writes once the parameters are
// filled in. The null test comes first because integrity cannot be read through a null handle. Any
// other state prints two lines on the error stream and returns 1, on which the slots give up their
// work.
int check_system(slv9_system_t s) {
  const char *why = nullptr;
  if (s == nullptr)
    why = "        NULL system handle.\n";
  else if (s->integrity == SLV9_OK)
    return 0;
  else if (s->integrity == SLV9_DESTROYED)
    why = "        System was recently destroyed.\n";
  else
    why = "        System reused or never allocated.\n";
  Tlm_FPrintf(g_error_stream, "ERROR:  (slv9) check_system\n");
  Tlm_FPrintf(g_error_stream, "%s", why);
  return 1;
}

// Callers test the result for null before printing, so a missing output file only silences the
// messages.
FILE *Lif(slv9_system_t s) { return get_output_file(s->p.output_less_important); }

void SetBit(slv9_system_t s, uint32_t bit, bool on) {
  s->s.bits = on ? s->s.bits | bit : s->s.bits & ~bit;
}
bool Bit(uint32_t bits, uint32_t bit) { return (bits & bit) != 0; }

/* Variables that count for the degrees of freedom: incident, solver
 * variables, active, not fixed. */
const var_filter_t kFreeVars = {0x2200A, 0x2000A};

// Each of the three lists holds one name, and the lambda c below passes 1 as the upper bound for
// every one of them; a longer list needs that argument looked at too.
const char *const kLogicalChoices[] = {"DAZez"};
const char *const kNonlinearChoices[] = {"DIZor"};
const char *const kOptimizerChoices[] = {"CONOPT"};

// Fills the parameter table and, when both a server and a client are given, also binds the
// client's parm_array to the entries. Without them it only lists the defaults. Returns 1, or -1
// when the table could not be started.
int32_t slv9_get_default_parameters(slv_system_t server, SlvClientToken asys,
                                    slv_parameters_t *parameters) {
  slv9_system_t s = Token(asys);
  if (slv_begin_parameters(parameters, SLV9_PA_SIZE) != 0) return -1;
  const bool bind = server != nullptr && s != nullptr;
  int index = 0;
  // Adds one parameter and binds its position. The index advances even when the addition fails, so
  // a failed parameter leaves its own slot of parm_array unbound and does not shift the later
  // ones.
  auto def = [&](int kind, const char *name, const char *label, const char *desc,
                 slv_parm_value v, slv_parm_value lo, slv_parm_value hi, int page) {
    int n = slv_add_parameter(parameters, kind, name, label,
                              desc == nullptr ? label : desc, v, lo, hi, page);
    // The result n counts from 1, so n = 1 binds the entry parms[0]. The pointer leads into the
    // table itself, which therefore must stay where it is while the client lives.
    if (bind && n > 0) s->parm_array[index] = &parameters->parms[n - 1].info;
    ++index;
  };
  auto c = [&](const char *name, const char *label, const char *v,
               const char *const *choices) {
    def(char_parm, name, label, nullptr, slv_parm_string(v), slv_parm_strings(choices),
        slv_parm_int(1), 1);
  };
  auto i = [&](const char *name, const char *label, const char *desc, int v, int lo,
               int hi, int page) {
    def(int_parm, name, label, desc, slv_parm_int(v), slv_parm_int(lo), slv_parm_int(hi),
        page);
  };
  auto b = [&](const char *name, const char *label, int v, int page) {
    def(bool_parm, name, label, nullptr, slv_parm_int(v), slv_parm_int(0),
        slv_parm_int(1), page);
  };
  auto r = [&](const char *name, const char *label, const char *desc, double v, double lo,
               double hi, int page) {
    def(real_parm, name, label, desc, slv_parm_real(v), slv_parm_real(lo),
        slv_parm_real(hi), page);
  };
  // The order of the calls from here on decides the position in parm_array: logsolvers is 0,
  // nlsolvers 1, optsolvers 2, timelimit 3 and so on up to opttol at 25. A parameter inserted in
  // the middle moves all those after it, and the SLV9_ index constants must move with them.
  c("logsolvers", "logical solver", "DAZez", kLogicalChoices);
  c("nlsolvers", "nonlinear solver", "DIZor", kNonlinearChoices);
  c("optsolvers", "optimization solver", "CONOPT", kOptimizerChoices);
  i("timelimit", "time limit (CPU sec/block)", nullptr, 1500, 1, 20000, 1);
  i("iterationlimit", "max iterations/block", nullptr, 30, 1, 20000, 1);
  i("iterationbislimit", "max iterations in bisection for boundaries", nullptr, 50, 1,
    20000, 1);
  r("toosmall", "default for zero nominal", nullptr, 1.0e-8, 1.0e-12, 1.0, 1);
  r("linearfactor", "initial factor for linear search", nullptr, 0.01, 1.0e-6, 1.0, 1);
  b("showmoreimportant", "showmoreimportant", 1, -1);
  b("showlessimportant", "detailed solving info", 0, 2);
  b("autoresolve", "auto-resolve", 1, 2);
  r("rho", "penalty parameter for optimization", "penalty parameter", 1.0, 0.0, 1.0e101,
    3);
  // The default of 1.2e20 lies above the default internal infinity of 1.0e20 given further down,
  // so by default the two values stay distinct.
  r("undefined", "real considered as undefined by optimizer",
    "real considered as undefined", 1.2e20, 0.0, 1.5e20, 3);
  i("errlim", "maximum number of function errors in optimizer",
    "limit on function evaluation errors", 6, 0, 20000, 3);
  i("optiterlimit", "LFITER", "maximum number of iterations for optimizer", 100, 1, 20000,
    3);
  r("infinity", "RTMAXV", "internal value of infinity", 1.0e20, 10.0, 1.0e301, 3);
  r("objtol", "RTOBJR", "relative objective tolerance in optimization step", 1.0e-13, 0.0,
    1.0, 3);
  r("maxjac", "RTMAXJ", "maximum derivative in optimization step", 1.0e5, 10.0, 1.0e301,
    3);
  r("hessian_ub", "RTMXJ2", "upper bound on 2nd derivatives in optimization step", 1.0e4,
    0.0, 1.0e301, 3);
  r("maxfeastol", "RTNWMA", "max residual considered feasible in optimization step",
    1.0e-3, 1.0e-13, 1.0e11, 3);
  r("minfeastol", "RTNWMI",
    "residuals below this considered feasible in optimization step", 4.0e-10, 1.0e-20,
    1.0e11, 3);
  r("oneDsearch", "RTONED", "accuracy of one dimensional search in optimization step",
    0.2, 0.1, 0.7, 3);
  r("stepmult", "RVSTLM", "steplength multiplier in optimization step", 4.0, 0.0, 1.0e301,
    3);
  r("pivottol", "RTPIVA", "absolute pivot tolerance in optimization step", 1.0e-7,
    1.0e-15, 1.0, 3);
  r("pivtolrel", "RTPIVR", "relative pivot tolerance in optimization step", 0.05, 0.0,
    1.0, 3);
  r("opttol", "RTREDG", "optimality tolerance in optimization step", 2.0e-5, 0.0, 1.0e301,
    3);
  return 1;
}

/* Destroys the sub-solver tokens of slots from 1 up to (not including)
 * end, each installed in turn, and reinstalls VADov. */
void DestroySubsolvers(slv9_system_t s, int end) {
  // Slot 0 is VADov itself and is left out. When creation fails at slot k the caller passes k, so
  // only the slots 1 to k - 1, already filled, are visited; slv9_destroy passes SLV9_SLOTS to
  // cover them all.
  for (int k = SLV9_LOGICAL; k < end; ++k) {
    if (s->tokens[k] == nullptr) continue;
    // slv_destroy_client receives only the system, so the token to be destroyed has to be the
    // installed one.
    slv9_install(s, k);
    slv_destroy_client(s->system);
    // A cleared slot is skipped by the null test above if the function runs again.
    s->tokens[k] = nullptr;
  }
  slv9_install(s, SLV9_SELF);
}

/* Looks the sub-solvers up by name and creates their tokens on the system;
 * false (after the message) when one is missing or refuses the system,
 * with every token made destroyed again. */
bool slv9_find_subsolvers(slv9_system_t s) {
  // The array is ordered by slot, so names[k], found[k], tokens[k] and indices[k] all speak of the
  // same solver. The three sub-solver names come from the string parameters, which must be bound
  // before this call.
  const char *names[SLV9_SLOTS] = {"VADov", slv9_char_parm(s, SLV9_LOGSOLVERS),
                                   slv9_char_parm(s, SLV9_NLSOLVERS),
                                   slv9_char_parm(s, SLV9_OPTSOLVERS)};
  // A slot that stays at -1 had no name or no match among the registered solvers.
  int32_t found[SLV9_SLOTS] = {-1, -1, -1, -1};
  for (int k = 0; k < SLV9_SLOTS; ++k)
    for (int32_t c = 0; c < slv_number_of_solvers() && names[k] != nullptr; ++c)
      if (strcmp(slv_solver_name(c), names[k]) == 0) {
        found[k] = c;
        break;
      }
  // All names are checked before any token is created, so a missing solver leaves nothing to undo.
  for (int k = SLV9_LOGICAL; k < SLV9_SLOTS; ++k)
    if (found[k] < 0) {
      Tlm_FPrintf(g_error_stream, "\n");
      Tlm_FPrintf(g_error_stream, "Solver %s not available\n",
                  names[k] != nullptr ? names[k] : "(null)");
      return false;
    }
  if (found[SLV9_SELF] < 0) {
    Tlm_FPrintf(g_error_stream, "\n");
    Tlm_FPrintf(g_error_stream, "Solver VADov was not registered\n");
    return false;
  }
  // VADov's own slot is filled before the sub-solvers are created because DestroySubsolvers and
  // the final slv9_install both go back to it.
  s->indices[SLV9_SELF] = found[SLV9_SELF];
  s->tokens[SLV9_SELF] = s;
  for (int k = SLV9_LOGICAL; k < SLV9_SLOTS; ++k) {
    // The switch leaves the new client installed on the system, from where its token is picked up;
    // a negative index means that the solver refused the system.
    const int32_t index = slv_switch_solver(s->system, found[k]);
    SlvClientToken t = index >= 0 ? slv_get_client_token(s->system) : nullptr;
    if (t == nullptr) {
      // Slot k has no token yet, so only the ones before it are destroyed.
      DestroySubsolvers(s, k);
      Tlm_FPrintf(g_error_stream, "Solver %s could not be created on this system\n",
                  names[k]);
      return false;
    }
    s->tokens[k] = t;
    s->indices[k] = index;
  }
  // These values replace the sub-solvers' own defaults: no partitioning and 150 iterations for the
  // nonlinear solver, 20 iterations for the optimizer. They are passed by address, and the kind
  // given with each tells how the value is read.
  const int32_t off = 0, optimizer_limit = 20, nonlinear_limit = 150;
  slv9_set_subsolver_parameter(s, SLV9_NONLINEAR, bool_parm, "partition", &off);
  slv9_set_subsolver_parameter(s, SLV9_OPTIMIZER, int_parm, "iterationlimit",
                               &optimizer_limit);
  slv9_set_subsolver_parameter(s, SLV9_NONLINEAR, int_parm, "iterationlimit",
                               &nonlinear_limit);
  // Each of the three calls above leaves a sub-solver installed, so VADov has to be put back
  // before the system is used again.
  slv9_install(s, SLV9_SELF);
  return true;
}

// The lists end with a null entry, so a null first entry means that the list exists but holds
// nothing.
bool Empty(void *const *list) { return list == nullptr || list[0] == nullptr; }

// Builds the client in stages: defaults, lists, refusals, then the sub-solvers. The argument
// statusindex works both ways: on entry it holds the number stored in p.whose, and on return 0 for
// success, 1 for lack of memory, or a negative value for a system that cannot be taken.
SlvClientToken slv9_create(slv_system_t server, int32_t *statusindex) {
  // The zeroed record matters later: null tokens are skipped by DestroySubsolvers, and a null cost
  // array can be handed to free.
  slv9_system_t s = static_cast<slv9_system_t>(calloc(1, sizeof(*s)));
  if (s == nullptr) {
    *statusindex = 1;
    return nullptr;
  }
  s->system = server;
  // The table lives inside the client record, so the pointers bound in parm_array stay good for as
  // long as the record does. This must be set before the defaults are filled in.
  s->p.parms = s->pa;
  s->p.dynamic_parms = 0;
  s->p.parm_capacity = SLV9_PA_SIZE;
  slv9_get_default_parameters(server, s, &s->p);
  s->integrity = SLV9_OK;
  s->continuous_steps = 0;
  s->p.output_more_important = stdout;
  s->p.output_less_important = stdout;
  // The incoming number has to be read here, before any exit overwrites it.
  s->p.whose = *statusindex;
  s->s.bits = SLV_STATUS_OK | SLV_STATUS_CALC_OK;
  s->vlist = slv_get_solvers_var_list(server);
  s->mvlist = slv_get_master_var_list(server);
  s->rlist = slv_get_solvers_rel_list(server);
  s->dvlist = slv_get_solvers_dvar_list(server);
  s->mdvlist = slv_get_master_dvar_list(server);
  s->lrlist = slv_get_solvers_logrel_list(server);
  s->blist = slv_get_solvers_bnd_list(server);
  s->obj = slv_get_obj_relation(server);
  s->rtot = slv_get_num_solvers_rels(server);
  s->vtot = slv_get_num_solvers_vars(server);
  // The first condition that fails decides the message and the status. Missing relations are
  // accepted when there is an objective; the other four lists must each have an entry.
  const char *refusal = nullptr;
  int32_t status = 0;
  if (Empty(reinterpret_cast<void *const *>(s->vlist))) {
    refusal = "VADov called with no variables.\n";
    status = -2;
  } else if (Empty(reinterpret_cast<void *const *>(s->rlist)) && s->obj == nullptr) {
    refusal = "VADov called with no relations or objective.\n";
    status = -1;
  } else if (Empty(reinterpret_cast<void *const *>(s->dvlist))) {
    refusal = "VADov called with no discrete variables.\n";
    status = -2;
  } else if (Empty(reinterpret_cast<void *const *>(s->lrlist))) {
    refusal = "VADov called with no logrelations.\n";
    status = -1;
  } else if (Empty(reinterpret_cast<void *const *>(s->blist))) {
    refusal = "VADov called with no boundaries.\n";
    status = -2;
  }
  // The refusal comes before any values on the system are defaulted and before any sub-solver is
  // created, so only the parameters and the record need releasing. The message is a literal and
  // outlives the record.
  if (refusal != nullptr) {
    slv_destroy_parms(&s->p);
    free(s);
    Tlm_FPrintf(g_error_stream, "%s", refusal);
    *statusindex = status;
    return nullptr;
  }
  slv_default_unassigned_vars(server);
  slv_default_unassigned_dvars(server);
  slv_init_boundary_status(server);
  /* the token and number the registry had installed, if any, come back
   * only as VADov's */
  if (!slv9_find_subsolvers(s)) {
    // DestroySubsolvers may have installed this record as the system's token, so the token is
    // cleared before the record is freed.
    slv_set_client_token(server, nullptr);
    slv_destroy_parms(&s->p);
    free(s);
    Tlm_FPrintf(g_error_stream, "\n");
    Tlm_FPrintf(g_error_stream, "Solver(s) required by VADov were not registered\n");
    Tlm_FPrintf(g_error_stream, "System cannot be created \n");
    Tlm_FPrintf(g_error_stream, "\n");
    *statusindex = -1;
    return nullptr;
  }
  *statusindex = 0;
  return s;
}

// The sub-solvers go first, since installing and destroying them needs the tokens and the system
// pointer kept in the record.
int32_t slv9_destroy(slv_system_t, SlvClientToken asys) {
  slv9_system_t s = Token(asys);
  if (check_system(s) != 0) return 1;
  DestroySubsolvers(s, SLV9_SLOTS);
  slv_destroy_parms(&s->p);
  s->integrity = SLV9_DESTROYED;
  free(s->s.cost);
  free(s);
  return 0;
}

// Counts relations, logical relations and boundaries only. Variables and discrete variables are
// first looked at in slv9_create, so an eligible system can still be refused there.
int32_t slv9_eligible_solver(slv_system_t server) {
  return slv_get_num_solvers_rels(server) > 0 &&
                 slv_get_num_solvers_logrels(server) > 0 &&
                 slv_get_num_solvers_bnds(server) > 0
             ? 1
             : 0;
}

// The copy is shallow: its parms pointer leads to this client's own table, so a value changed
// through the copy changes the client.
void slv9_get_parameters(slv_system_t, SlvClientToken asys,
                         slv_parameters_t *parameters) {
  slv9_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  *parameters = s->p;
}

// Takes over the whole record, parms pointer included. The bindings in parm_array are not renewed
// and still lead to the entries bound at creation.
void slv9_set_parameters(slv_system_t, SlvClientToken asys,
                         slv_parameters_t *parameters) {
  slv9_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  s->p = *parameters;
}

// The cost array is not duplicated by this assignment; it remains the client's, which frees it in
// slv9_destroy.
void slv9_get_status(slv_system_t, SlvClientToken asys, slv_status_t *status) {
  slv9_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  *status = s->s;
}

slv_linsol_sys_t slv9_get_linsol_sys(slv_system_t, SlvClientToken asys) {
  check_system(Token(asys));
  Tlm_FPrintf(g_error_stream, "ERROR:  (slv9) slv9_get_linsol sys\n");
  Tlm_FPrintf(g_error_stream, "         slv9 does not get linsol_sys.\n");
  return nullptr;
}

linsolqr_system_t slv9_get_linsolqr_sys(slv_system_t, SlvClientToken asys) {
  check_system(Token(asys));
  Tlm_FPrintf(g_error_stream, "ERROR:  (slv9) slv9_get_linsolqr_sys\n");
  Tlm_FPrintf(g_error_stream, "         slv9 does not get linsolqr_sys.\n");
  return nullptr;
}

// Null arguments return quietly, because they are tested before check_system could print anything.
mtx_matrix_t slv9_get_matrix(slv_system_t server, SlvClientToken asys) {
  if (server != nullptr && asys != nullptr && check_system(Token(asys)) == 0) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv9) slv9_get_matrix\n");
    Tlm_FPrintf(g_error_stream, "         slv9 does not get matrix.\n");
  }
  return nullptr;
}

void slv9_dump_internals(slv_system_t, SlvClientToken asys, int32_t level) {
  if (check_system(Token(asys)) != 0) return;
  if (level > 0) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv9) slv9_dump_internals\n");
    Tlm_FPrintf(g_error_stream, "         slv9 does not dump its internals.\n");
  }
}

void ClearBlockFlags(slv9_system_t s) {
  for (int32_t k = 0; s->vlist != nullptr && s->vlist[k] != nullptr; ++k)
    var_set_flagbit(s->vlist[k], VAR_INBLOCK, 0);
  // One call clears both marks, so each relation starts again as unsatisfied and outside any
  // block.
  for (int32_t k = 0; s->rlist != nullptr && s->rlist[k] != nullptr; ++k)
    rel_set_flagbit(s->rlist[k], REL_INBLOCK | REL_SATISFIED, 0);
}

// Block -1 stands for the place before the first block. The calculation flag is raised again
// because slv9_update_status will not report SLV_STATUS_OK without it.
void ResetPosition(slv9_system_t s) {
  s->continuous_steps = 0;
  slv_status_reset_counters(&s->s);
  s->s.current_block = -1;
  s->s.block_current_size = 0;
  SetBit(s, SLV_STATUS_CALC_OK, true);
  s->s.block_iteration = 0;
}

/* Presolves the nonlinear solver; the degrees of freedom left to an
 * optimiser (0 without an objective). */
int32_t slv9_nonlinear_presolve(slv9_system_t s) {
  // With 12 free variables and a rank of 10, a system with an objective returns 2; without an
  // objective the same system returns 0.
  s->free_vars = slv_count_solvers_vars(s->system, &kFreeVars);
  slv9_install(s, SLV9_NONLINEAR);
  slv_presolve(s->system);
  slv_block_info_t *bi = slv_get_solvers_blocks(s->system);
  s->rank = bi != nullptr ? bi->rank : 0;
  slv_status_t sub{};
  slv_get_status(s->system, &sub);
  const uint32_t structural =
      SLV_STATUS_OVER_DEFINED | SLV_STATUS_UNDER_DEFINED | SLV_STATUS_STRUCT_SINGULAR;
  // The three structural bits are replaced, not added to, so a verdict from an earlier presolve
  // does not linger when the nonlinear solver no longer reports it.
  s->s.bits = (s->s.bits & ~structural) | (sub.bits & structural);
  slv9_install(s, SLV9_SELF);
  return s->obj != nullptr ? s->free_vars - s->rank : 0;
}

// Times itself as an iteration, but ResetPosition then sets the block iteration count back to 0,
// so presolving uses up none of the iteration limit.
void slv9_presolve(slv_system_t, SlvClientToken asys) {
  slv9_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  slv9_iteration_begins(s);
  if (s->vlist == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv9) slv9_presolve\n");
    Tlm_FPrintf(g_error_stream, "        Variable list was never set.\n");
    return;
  }
  if (s->rlist == nullptr && s->obj == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv9) slv9_presolve\n");
    Tlm_FPrintf(g_error_stream, "        Relation list and objective never set.\n");
    return;
  }
  ClearBlockFlags(s);
  // This walks the master list, not the solver's list that ClearBlockFlags uses.
  for (int32_t k = 0; s->mvlist != nullptr && s->mvlist[k] != nullptr; ++k)
    var_set_flagbit(s->mvlist[k], VAR_NONBASIC, 0);
  // Must run before slv9_update_status, which reads the structural bits copied here to decide
  // SLV_STATUS_OK.
  s->degrees_of_freedom = slv9_nonlinear_presolve(s);
  s->s.current_reordered_block = -2;
  ResetPosition(s);
  slv9_update_status(s);
  slv9_iteration_ends(s);
}

// Starts over from the first block without presolving the nonlinear solver, so the rank and the
// degrees of freedom of the last presolve stay in force.
void slv9_resolve(slv_system_t, SlvClientToken asys) {
  slv9_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  ClearBlockFlags(s);
  ResetPosition(s);
  slv9_update_status(s);
}

void slv9_solve(slv_system_t server, SlvClientToken asys) {
  slv9_system_t s = Token(asys);
  if (server == nullptr || check_system(s) != 0) return;
  // A halt request ends the loop without this function clearing the ready bit.
  while (Bit(s->s.bits, SLV_STATUS_READY_TO_SOLVE) && slv_halt_requested() == 0)
    slv9_iterate(server, asys);
}

}  // namespace

int slv9_check_token(slv9_system_t s) { return check_system(s); }

// The token and the solver number describe one client and must change together. Code that installs
// a sub-solver has to return to SLV9_SELF when it is done.
void slv9_install(slv9_system_t s, int slot) {
  slv_set_client_token(s->system, s->tokens[slot]);
  slv_set_solver_index(s->system, s->indices[slot]);
}

// Writes straight into the sub-solver's table through the parms pointer that slv_get_parameters
// fills in, so nothing is handed back afterwards. The value must point to an int32_t for int_parm
// and bool_parm, a double for real_parm and a string for char_parm. The sub-solver stays installed
// on return.
void slv9_set_subsolver_parameter(slv9_system_t s, int slot, int32_t kind,
                                  const char *name, const void *value) {
  slv9_install(s, slot);
  slv_parameters_t p{};
  slv_get_parameters(s->system, &p);
  for (int32_t k = 0; p.parms != nullptr && k < p.num_parms; ++k) {
    struct slv_parameter &q = p.parms[k];
    // Kind and name must both match; an unknown name changes nothing and prints nothing.
    if (q.type != kind || q.name == nullptr || strcmp(q.name, name) != 0) continue;
    switch (kind) {
      case int_parm:
        q.info.argi = *static_cast<const int32_t *>(value);
        break;
      case bool_parm:
        q.info.argb = *static_cast<const int32_t *>(value);
        break;
      case real_parm:
        q.info.argr = *static_cast<const double *>(value);
        break;
      case char_parm:
        slv_replace_char_value(&q.info.argc, static_cast<const char *>(value));
        break;
      default:
        break;
    }
  }
}

// Once converged, the limit bits are no longer refreshed, so time running out afterwards cannot
// turn a solution into a stop. Reaching a limit counts as exceeding it: with a limit of 30, block
// iteration 30 already stops.
void slv9_update_status(slv9_system_t s) {
  const uint32_t bits = s->s.bits;
  if (!Bit(bits, SLV_STATUS_CONVERGED)) {
    SetBit(s, SLV_STATUS_TIME_LIMIT_EXCEEDED,
           (double)slv9_int_parm(s, SLV9_TIME_LIMIT) <= s->s.block_cpu_elapsed);
    SetBit(s, SLV_STATUS_ITERATION_LIMIT_EXCEEDED,
           s->s.block_iteration >= slv9_int_parm(s, SLV9_ITER_LIMIT));
  }
  // Read again because the limit bits may have just changed; the earlier copy only served the
  // converged test.
  const uint32_t now = s->s.bits;
  const bool stop = Bit(now, SLV_STATUS_DIVERGED) || Bit(now, SLV_STATUS_INCONSISTENT) ||
                    Bit(now, SLV_STATUS_ITERATION_LIMIT_EXCEEDED) ||
                    Bit(now, SLV_STATUS_TIME_LIMIT_EXCEEDED);
  // Convergence ends the solving but does not by itself clear SLV_STATUS_OK, which depends on the
  // stops, the calculation flag and structural singularity.
  SetBit(s, SLV_STATUS_READY_TO_SOLVE, !stop && !Bit(now, SLV_STATUS_CONVERGED));
  SetBit(s, SLV_STATUS_OK,
         !stop && Bit(now, SLV_STATUS_CALC_OK) && !Bit(now, SLV_STATUS_STRUCT_SINGULAR));
}

// Unlike slv9_update_status, this refreshes both limits even when converged and takes the
// sub-solver's verdict into account. The limits come first, so their bits are current even when
// the sub-solver's failure alone decides the result. The ready bit is left alone.
int slv9_must_stop(slv9_system_t s, const slv_status_t *sub) {
  SetBit(s, SLV_STATUS_TIME_LIMIT_EXCEEDED,
         (double)slv9_int_parm(s, SLV9_TIME_LIMIT) <= s->s.block_cpu_elapsed);
  SetBit(s, SLV_STATUS_ITERATION_LIMIT_EXCEEDED,
         s->s.block_iteration >= slv9_int_parm(s, SLV9_ITER_LIMIT));
  if (Bit(sub->bits, SLV_STATUS_DIVERGED) || Bit(sub->bits, SLV_STATUS_INCONSISTENT))
    return 1;
  return Bit(s->s.bits, SLV_STATUS_TIME_LIMIT_EXCEEDED) ||
                 Bit(s->s.bits, SLV_STATUS_ITERATION_LIMIT_EXCEEDED)
             ? 1
             : 0;
}

// Reads the clock that slv9_iteration_ends subtracts from, so the two calls belong in pairs.
void slv9_iteration_begins(slv9_system_t s) {
  s->clock = slv_cpu_clock();
  ++s->s.block_iteration;
  ++s->s.iteration;
  if (slv9_int_parm(s, SLV9_SHOW_LESS_IMPORTANT) != 0 && s->s.block_current_size > 1) {
    FILE *lif = Lif(s);
    if (lif != nullptr) {
      Tlm_FPrintf(lif, "\n%-40s ---> %d\n", "Iteration", s->s.block_iteration);
      Tlm_FPrintf(lif, "%-40s ---> %d\n", "Total iteration", s->s.iteration);
    }
  }
}

void slv9_iteration_ends(slv9_system_t s) {
  // The time is added only here, so a time limit check sees this iteration only if it runs after
  // this call.
  const double elapsed = slv_cpu_clock() - s->clock;
  s->s.block_cpu_elapsed += elapsed;
  s->s.cpu_elapsed += elapsed;
  if (slv9_int_parm(s, SLV9_SHOW_LESS_IMPORTANT) != 0 && s->s.block_current_size > 1) {
    FILE *lif = Lif(s);
    if (lif != nullptr) {
      Tlm_FPrintf(lif, "%-40s ---> %g\n", "Elapsed time", s->s.block_cpu_elapsed);
      Tlm_FPrintf(lif, "%-40s ---> %g\n", "Total elapsed time", s->s.cpu_elapsed);
    }
  }
}

// The name set here must stay the one slv9_find_subsolvers looks up for slot 0, or every creation
// fails. Returns 1 for a null record and 0 once the table is filled.
int32_t slv9_register(slv_client_t *client) {
  if (client == nullptr) {
    Tlm_FPrintf(g_error_stream, "slv9_register called with NULL pointer\n");
    return 1;
  }
  client->name = "VADov";
  client->ccreate = slv9_create;
  client->cdestroy = slv9_destroy;
  client->celigible = slv9_eligible_solver;
  client->getdefparam = slv9_get_default_parameters;
  client->getparam = slv9_get_parameters;
  client->setparam = slv9_set_parameters;
  client->getstatus = slv9_get_status;
  client->solve = slv9_solve;
  client->presolve = slv9_presolve;
  client->iterate = slv9_iterate;
  client->resolve = slv9_resolve;
  client->getlinsol = slv9_get_linsol_sys;
  client->getlinsys = slv9_get_linsolqr_sys;
  client->get_sys_mtx = slv9_get_matrix;
  client->dumpinternals = slv9_dump_internals;
  return 0;
}
