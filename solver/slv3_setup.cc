/* The Newton-type block solver "DIZor": its client record, parameters,
 * creation, eligibility, presolve and its structural set-up, resolve, the
 * status rule, the solve loop, destruction and the small slots. */
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "solver/linsolqr.h"
#include "solver/slv3.h"
#include "solver/slv3_internal.h"
#include "solver/slv_block.h"
#include "solver/slv_rel.h"
#include "solver/slv_var.h"
#include "utilities/bitarray.h"
#include "utilities/print.h"

// Sets up and drives a block solver through a table of callbacks that work on one heap record per
// client. slv3_create makes the record and binds its parameters; slv3_presolve then either
// rebuilds the whole linear structure or merely refreshes the linear settings, and puts the block
// position back to the start. slv3_update_status turns limits, errors and convergence into a ready
// bit, and slv3_solve iterates for as long as that bit stays set. Callbacks that use the record
// test its integrity mark first. Presolve has to come before solve, because creation leaves the
// ready bit clear.
int (*g_slv3_fail_alloc)(int which) = nullptr;

namespace {

/* The objective value after presolve and resolve: the largest double over
 * 2000. */
constexpr double kObjectiveStart = 8.988465674311578e+304;

constexpr uint32_t kRelSatisfied = REL_SATISFIED;
// Both halves hold the same bits, so a relation counts as used when all three are set.
const rel_filter_t kRelUsed = {REL_INCLUDED | REL_ACTIVE | REL_EQUALITY,
                               REL_INCLUDED | REL_ACTIVE | REL_EQUALITY};
// VAR_FIXED stands in the first set but not in the second: it is looked at and must be clear, so a
// fixed variable does not count as used.
const var_filter_t kVarUsed = {VAR_INCIDENT | VAR_SVAR | VAR_FIXED | VAR_ACTIVE,
                               VAR_INCIDENT | VAR_SVAR | VAR_ACTIVE};

/* A malloc'ed (zero-filled) block of n elements, or NULL when the
 * allocation seam or the allocator refuses. */
template <typename T>
T *SetupAlloc(int *which, size_t n) {
  // The number advances on every request, even a refused one, so the hook sees the position of an
  // allocation within one set-up. Reordering the allocations in StructuralSetup renumbers them.
  int k = (*which)++;
  if (g_slv3_fail_alloc != nullptr && g_slv3_fail_alloc(k) != 0) return nullptr;
  // calloc may return NULL for zero elements, which callers would take for exhausted memory.
  // Asking for at least one element keeps an empty system distinct from a failure.
  return static_cast<T *>(calloc(n == 0 ? 1 : n, sizeof(T)));
}

/* The token when it is good; otherwise NULL after check_system's lines. */
int check_system(slv3_system_t s) {
  // The result is 0 for a usable record and 1 after a message, so callers go on only when it is 0.
  if (s == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv3) check_system\n");
    Tlm_FPrintf(g_error_stream, "        NULL system handle.\n");
    return 1;
  }
  switch (s->integrity) {
    case SLV3_OK:
      return 0;
    case SLV3_DESTROYED:
      Tlm_FPrintf(g_error_stream, "ERROR:  (slv3) check_system\n");
      Tlm_FPrintf(g_error_stream, "        System was recently destroyed.\n");
      return 1;
    default:
      Tlm_FPrintf(g_error_stream, "ERROR:  (slv3) check_system\n");
      Tlm_FPrintf(g_error_stream, "        System reused or never allocated.\n");
      return 1;
  }
}

slv3_system_t Token(SlvClientToken t) { return static_cast<slv3_system_t>(t); }

/* The ten vectors, in the order they are allocated. */
slv_vector_t *Vector(slv3_system_t s, int k) {
  // RowVector picks rows by position in this table, and both the set-up and the release walk it by
  // index. Moving an entry means changing RowVector too.
  slv_vector_t *v[10] = {&s->nominals, &s->weights, &s->variables, &s->residuals,
                         &s->gamma,    &s->Jgamma,  &s->newton,    &s->varstep1,
                         &s->varstep2, &s->varstep};
  return v[k];
}
/* Row vectors are the weights, residuals and Jgamma. */
bool RowVector(int k) { return k == 1 || k == 3 || k == 5; }

/* Frees what a structural set-up makes. */
void DestroyStructure(slv3_system_t s) {
  /* the linear system frees its right-hand-side records with itself; the
     matrix is ours, so it is taken off first */
  if (s->J.sys != nullptr) {
    linsolqr_set_matrix(s->J.sys, nullptr);
    linsolqr_destroy(s->J.sys);
  }
  s->J.sys = nullptr;
  for (double *&rhs : s->rhs_list) {
    free(rhs);
    rhs = nullptr;
  }
  // This is an alias of an rhs_list entry freed just above, so it is cleared and not freed again.
  s->J.rhs = nullptr;
  if (s->J.mtx != nullptr) mtx_destroy(s->J.mtx);
  s->J.mtx = nullptr;
  free(s->J.relpivots);
  free(s->J.varpivots);
  s->J.relpivots = s->J.varpivots = nullptr;
  for (int k = 0; k < 10; ++k) {
    free(Vector(s, k)->vec);
    Vector(s, k)->vec = nullptr;
    // The range pointer refers to a member of the record itself, so it is dropped without a free.
    Vector(s, k)->rng = nullptr;
  }
  free(s->rhs_touched);
  s->rhs_touched = nullptr;
  free(s->trial_values);
  s->trial_values = nullptr;
  s->n_touched = 0;
  // Marks the cached linear settings stale, so the next slv3_linear_method attaches the matrix and
  // sends every tolerance again.
  s->lin.valid = 0;
}

/* The factor method of the bppivoting value. */
int FactorMethod(const char *v) {
  // A missing or unlisted name gives the MR-RANKI method. Of the seven names offered for
  // bppivoting, the first four are matched here; the last three, CondQR and CPQR included, all end
  // at the same default.
  if (v == nullptr) return linsolqr_fm_mr_ranki;
  if (strcmp(v, "SPK1/RANKI") == 0) return linsolqr_fm_ranki;
  if (strcmp(v, "SPK1/RANKI+ROW") == 0) return linsolqr_fm_ranki_row;
  if (strcmp(v, "Fast-SPK1/RANKI") == 0) return linsolqr_fm_fast_ranki;
  if (strcmp(v, "Fast-SPK1/RANKI+ROW") == 0) return linsolqr_fm_fast_ranki_row;
  return linsolqr_fm_mr_ranki;
}

/* The structural set-up; false when memory ran out (everything it made is
 * freed again). */
bool StructuralSetup(slv3_system_t s) {
  int which = 0;
  // Releases any earlier structure first, so a repeated set-up does not leak. The same call serves
  // every failure exit below: pointers not yet allocated are null, and free ignores those. The
  // caller must have set s->cap already.
  DestroyStructure(s);
  const int cap = s->cap;
  s->J.sys = linsolqr_create();
  s->J.mtx = mtx_create();
  if (s->J.sys == nullptr || s->J.mtx == nullptr) {
    DestroyStructure(s);
    return false;
  }
  mtx_set_order(s->J.mtx, cap);
  for (double *&rhs : s->rhs_list) {
    rhs = SetupAlloc<double>(&which, (size_t)cap);
    if (rhs == nullptr) {
      DestroyStructure(s);
      return false;
    }
  }
  // One bit per row or column, rounded up to whole 32-bit words: a cap of 32 needs (32 + 31) / 32
  // = 1 word, a cap of 33 needs 2.
  s->J.relpivots = SetupAlloc<uint32_t>(&which, ((size_t)cap + 31) / 32);
  s->J.varpivots = SetupAlloc<uint32_t>(&which, ((size_t)cap + 31) / 32);
  s->rhs_touched = SetupAlloc<int32_t>(&which, (size_t)cap);
  s->trial_values = SetupAlloc<double>(&which, (size_t)cap);
  if (s->J.relpivots == nullptr || s->J.varpivots == nullptr ||
      s->rhs_touched == nullptr || s->trial_values == nullptr) {
    DestroyStructure(s);
    return false;
  }
  for (int k = 0; k < 10; ++k) {
    slv_vector_t *v = Vector(s, k);
    v->vec = SetupAlloc<double>(&which, (size_t)cap);
    if (v->vec == nullptr) {
      DestroyStructure(s);
      return false;
    }
    // Each vector borrows the row or column range of the current region, so a change to J.reg
    // shows in all the vectors of that kind at once.
    v->rng = RowVector(k) ? &s->J.reg.row : &s->J.reg.col;
    v->accurate = 0;
    v->norm2 = 0.0;
  }
  // DestroyStructure cleared lin.valid, so this call takes the fresh path: it attaches the new
  // matrix and prepares the system before any right-hand side is added.
  slv3_linear_method(s);
  /* the Newton step is solved with the second */
  linsolqr_add_rhs(s->J.sys, s->rhs_list[0], 1);
  linsolqr_add_rhs(s->J.sys, s->rhs_list[1], 0);
  linsolqr_add_rhs(s->J.sys, s->rhs_list[2], 1);
  s->J.rhs = s->rhs_list[2];

  // These counts are also the baseline that StructuralChanges compares against at a later
  // presolve.
  s->rused = slv_count_solvers_rels(s->system, &kRelUsed);
  s->vused = slv_count_solvers_vars(s->system, &kVarUsed);
  s->rtot = slv_get_num_solvers_rels(s->system);
  s->vtot = slv_get_num_solvers_vars(s->system);
  // With no relations, as in a problem that has just an objective, there is nothing to partition.
  if (s->rtot > 0) slv_block_partition(s->system, 0);
  s->J.block_info = slv_get_solvers_blocks(s->system);
  // Without block information the rank is taken as 0, which the test further down reports as
  // structurally singular whenever some relation is used.
  s->rank = s->J.block_info != nullptr ? s->J.block_info->rank : 0;
  // Degrees of freedom matter only with an objective: 12 used variables and rank 10 leave 2, while
  // without an objective the value is 0.
  s->opt_dof = s->obj != nullptr ? s->vused - s->rank : 0;
  // The blocks are merged when partitioning is switched off, and also when an objective leaves
  // free variables. It follows the rank computation, which reads the block information of the
  // partition.
  if (SLV3_I(s, SLV3_PARTITION) == 0 || s->opt_dof > 0) slv_collapse_blocks(s->system);
  /* the lists may have been rewritten */
  s->vlist = slv_get_solvers_var_list(s->system);
  s->rlist = slv_get_solvers_rel_list(s->system);
  if (s->vused < s->vtot)
    slv_check_bounds(s->system, s->vused, s->vtot - 1, slv3_mif(s), "fixed");
  // A reference into the status, so each assignment updates the record. Every bit is set or
  // cleared explicitly, leaving nothing over from an earlier set-up. With 10 used relations and 12
  // used variables, under-defined is set and over-defined is cleared.
  uint32_t &bits = s->s.bits;
  bits = s->rused > s->vused ? bits | SLV_STATUS_OVER_DEFINED
                             : bits & ~SLV_STATUS_OVER_DEFINED;
  bits = s->rused < s->vused ? bits | SLV_STATUS_UNDER_DEFINED
                             : bits & ~SLV_STATUS_UNDER_DEFINED;
  // Rank is compared with the used relations, not the variables: rank 9 with 10 relations is
  // singular, rank 10 with 12 variables is not.
  bits = s->rank < s->rused ? bits | SLV_STATUS_STRUCT_SINGULAR
                            : bits & ~SLV_STATUS_STRUCT_SINGULAR;
  s->s.number_of_blocks = s->J.block_info != nullptr ? s->J.block_info->nblocks : 0;
  return true;
}

/* The number of list entries whose standing changed since the last
 * structural set-up, by the set-up's own filters. */
int StructuralChanges(slv3_system_t s) {
  // Relies on the used entries filling the front of each list, so that index k was in use exactly
  // when k is below the recorded count. The walk stops at the recorded total or at the null
  // terminator, whichever comes first.
  int changes = 0;
  for (int k = 0; k < s->vtot && s->vlist[k] != nullptr; ++k) {
    bool used = var_apply_filter(s->vlist[k], &kVarUsed) != 0;
    // With vused at 5, fixing the variable at index 3 makes used false where true is expected, and
    // adds one. Freeing a fixed variable at index 7 is counted the same way from the other side.
    if (used != (k < s->vused)) ++changes;
  }
  for (int k = 0; k < s->rtot && s->rlist[k] != nullptr; ++k) {
    bool used = rel_apply_filter(s->rlist[k], &kRelUsed) != 0;
    if (used != (k < s->rused)) ++changes;
  }
  return changes;
}

// The count is tested before the list is read, so a null list does no harm when n is 0. That
// matters because a problem with an objective may have no relation list.
void ClearRelFlags(slv3_system_t s, int n, uint32_t bits) {
  for (int k = 0; k < n && s->rlist[k] != nullptr; ++k)
    rel_set_flagbit(s->rlist[k], bits, 0);
}
void ClearVarFlags(slv3_system_t s, int n, uint32_t bits) {
  for (int k = 0; k < n && s->vlist[k] != nullptr; ++k)
    var_set_flagbit(s->vlist[k], bits, 0);
}

// Puts the position before the first block. Callers run it ahead of slv3_update_status, because
// the iteration count and the CALC_OK bit reset here feed that rule.
void ResetBlockPosition(slv3_system_t s) {
  s->s.current_block = -1;
  s->s.block_current_size = 0;
  s->s.bits |= SLV_STATUS_CALC_OK;
  s->s.block_iteration = 0;
  s->objective = kObjectiveStart;
  // The kept matrix stays allocated, but the next slv3_linear_method will attach it afresh and
  // resend all tolerances.
  s->lin.valid = 0;
}

/* ---- slots ---- */

int32_t slv3_get_default_parameters(slv_system_t server, SlvClientToken asys,
                                    slv_parameters_t *parameters);

// On return *statusindex is 0 for success, 1 when the record could not be allocated, -2 without a
// variable list and -1 with neither relations nor an objective. The last three return null and
// leave nothing allocated.
SlvClientToken slv3_create(slv_system_t server, int32_t *statusindex) {
  slv3_system_t s = static_cast<slv3_system_t>(calloc(1, sizeof(*s)));
  if (s == nullptr) {
    *statusindex = 1;
    return nullptr;
  }
  s->system = server;
  // The parameter array lives inside the record. It must be in place before the defaults are
  // added, because parm_array then keeps addresses of its entries.
  s->p.parms = s->pa;
  s->p.dynamic_parms = 0;
  s->p.parm_capacity = SLV3_PA_SIZE;
  slv3_get_default_parameters(server, s, &s->p);
  s->scaleopt = SLV_SCALE_ROW_2NORM;
  s->integrity = SLV3_OK;
  s->presolved = 0;
  s->p.output_more_important = stdout;
  s->p.output_less_important = stdout;
  s->J.partitioned = 1;
  // The incoming value of *statusindex is read here, before the exits below overwrite it with a
  // result code.
  s->p.whose = *statusindex;
  s->s.bits = SLV_STATUS_OK | SLV_STATUS_CALC_OK;
  s->s.costsize = 0;
  s->s.cost = nullptr;
  s->vlist = slv_get_solvers_var_list(server);
  s->rlist = slv_get_solvers_rel_list(server);
  s->obj = slv_get_obj_relation(server);
  if (s->vlist == nullptr) {
    slv_destroy_parms(&s->p);
    free(s);
    Tlm_FPrintf(g_error_stream, "DIZor called with no variables.\n");
    *statusindex = -2;
    return nullptr;
  }
  // Either one is enough; creation fails only when both are absent.
  if (s->rlist == nullptr && s->obj == nullptr) {
    slv_destroy_parms(&s->p);
    free(s);
    Tlm_FPrintf(g_error_stream, "DIZor called with no relations or objective.\n");
    *statusindex = -1;
    return nullptr;
  }
  // Runs after the checks, so a refused creation does not touch the variables.
  slv_default_unassigned_vars(server);
  *statusindex = 0;
  return s;
}

// The parameters and the structure are released while the record still exists, since both are
// reached through it; the record goes last. Returns 1 without freeing anything when the token is
// bad.
int32_t slv3_destroy(slv_system_t, SlvClientToken asys) {
  slv3_system_t s = Token(asys);
  if (check_system(s) != 0) return 1;
  slv_destroy_parms(&s->p);
  DestroyStructure(s);
  s->integrity = SLV3_DESTROYED;
  // The cost array belongs to the status, not to the structure, so DestroyStructure does not cover
  // it.
  free(s->s.cost);
  free(s);
  return 0;
}

// Needs at least one included, active relation, so a problem with just an objective is refused.
int32_t slv3_eligible_solver(slv_system_t server) {
  static const rel_filter_t included_active = {REL_INCLUDED | REL_ACTIVE,
                                               REL_INCLUDED | REL_ACTIVE};
  if (slv_count_solvers_rels(server, &included_active) == 0) return 0;
  slv_rel_t **rp = slv_get_solvers_rel_list(server);
  // Every relation in the list is looked at, excluded or inactive ones too, and a single
  // inequality makes the problem ineligible.
  for (int k = 0; rp != nullptr && rp[k] != nullptr; ++k) {
    if (rel_allows_less(rp[k]) || rel_allows_greater(rp[k])) return 0;
  }
  return 1;
}

// These tables have no null terminator. The counts given with them in slv3_get_default_parameters
// (2, 3, 3 and 7) must match their lengths.
const char *const kConvopt[] = {"ABSOLUTE", "RELNOM_SCALE"};
const char *const kScaleopt[] = {"NONE", "ROW_2NORM", "RELNOM"};
const char *const kReorder[] = {"SPK1", "TEAR_DROP", "OVER_TEAR"};
const char *const kFactor[] = {"SPK1/RANKI",
                               "SPK1/RANKI+ROW",
                               "Fast-SPK1/RANKI",
                               "Fast-SPK1/RANKI+ROW",
                               "Fastest-SPK1/MR-RANKI",
                               "CondQR",
                               "CPQR"};

// Fills the given parameter block, returning 1 when done and -1 when it could not be started. It
// also runs without a record, in which case it just lists the defaults.
int32_t slv3_get_default_parameters(slv_system_t server, SlvClientToken asys,
                                    slv_parameters_t *parameters) {
  slv3_system_t s = Token(asys);
  if (slv_begin_parameters(parameters, SLV3_PA_SIZE) != 0) return -1;
  // Entry addresses are stored only when there is a record to hold them.
  const bool bind = server != nullptr && s != nullptr;
  int index = 0;
  auto def = [&](int kind, const char *name, const char *label, const char *desc,
                 slv_parm_value v, slv_parm_value lo, slv_parm_value hi, int page) {
    int n = slv_add_parameter(parameters, kind, name, label, desc, v, lo, hi, page);
    // The returned number counts from one, hence the n - 1. When it is not positive, the slot
    // keeps its former value.
    if (bind && n > 0) s->parm_array[index] = &parameters->parms[n - 1].info;
    // Advances even when the parameter was not added, so a slot always matches the order of the
    // calls below. The SLV3_ index constants depend on that order: scaleopt is the 25th call and
    // lands in slot 24. Insert or move a call only together with those constants.
    ++index;
  };
  auto b = [&](const char *name, const char *label, const char *desc, int v, int page) {
    def(bool_parm, name, label, desc, slv_parm_int(v), slv_parm_int(0), slv_parm_int(1),
        page);
  };
  auto i = [&](const char *name, const char *label, const char *desc, int v, int lo,
               int hi, int page) {
    def(int_parm, name, label, desc, slv_parm_int(v), slv_parm_int(lo), slv_parm_int(hi),
        page);
  };
  auto r = [&](const char *name, const char *label, const char *desc, double v, double lo,
               double hi, int page) {
    def(real_parm, name, label, desc, slv_parm_real(v), slv_parm_real(lo),
        slv_parm_real(hi), page);
  };
  // For a text parameter the lower limit carries the list of choices and the upper limit their
  // number.
  auto c = [&](const char *name, const char *label, const char *desc, const char *v,
               const char *const *choices, int n, int page) {
    def(char_parm, name, label, desc, slv_parm_string(v), slv_parm_strings(choices),
        slv_parm_int(n), page);
  };
  b("ignorebounds", "ignore bounds?", "ignore bounds?", 0, -1);
  b("showmoreimportant", "showmoreimportant", "showmoreimportant", 1, -1);
  r("rho", "penalty parameter", "penalty parameter", 100.0, 0.0, 1e+101, 1);
  b("partition", "partitioning enabled", "partitioning enabled", 1, 2);
  b("showlessimportant", "detailed solving info", "detailed solving info", 0, 2);
  b("autoresolve", "auto-resolve", "auto-resolve", 1, 2);
  i("timelimit", "time limit (CPU sec/block)", "time limit (CPU sec/block)", 1500, 1,
    20000, 1);
  i("iterationlimit", "max iterations/block", "max iterations/block", 30, 1, 20000, 1);
  r("stattol", "stattol", "stattol", 1e-06, 0.0, 1.0, -1);
  r("termtol", "termtol", "termtol", 1e-12, 0.0, 1.0, -1);
  // The default equals the lower limit, so this tolerance can be raised but not lowered.
  r("singtol", "epsilon (min pivot)", "epsilon (min pivot)", 1e-12, 1e-12, 1.0, 1);
  r("pivottol", "condition tolerance", "condition tolerance", 0.5, 0.0, 1.0, 1);
  r("feastol", "max residual (absolute)", "max residual (absolute)", 1e-08, 1e-13,
    100000.5, 1);
  b("lifds", "show singletons details",
    "If lifds != 0 and showlessimportant is TRUE, show direct solve details", 0, 2);
  b("savlin", "write to file SlvLinsol.dat",
    "If savlin != 0, write out matrix data file at each iteration to SlvLinsol.dat", 0,
    2);
  b("safe_calc", "safe calculations", "Use safe calculation routines", 1, 2);
  b("relnomscale", "calc rel nominals",
    "scale residuals by relation nominals for evaluating progress", 1, 2);
  i("cutoff", "block size cutoff (MODEL-based)",
    "Cutoff is the block size cutoff for MODEL-based reordering of partitions", 500, 0,
    20000, 2);
  i("upjac", "Jacobian update frequency",
    "Update jacobian every this many major iterations", 1, 0, 20000, 3);
  i("upwts", "Row scaling update frequency",
    "Update row scalings every this many major iterations", 1, 0, 20000, 3);
  i("upnom", "Column scaling update frequency",
    "Update column scalings every this many major iterations", 1000, 0, 20000, 3);
  i("uprelnom", "Relation nominal update frequency",
    "Update relation nominal scalings every this many major iterations", 5, 0, 20000, 3);
  i("itscalelim", "Iteration lim for iterative scale",
    "Max iterations for iterative scaling", 10, 0, 20000, 3);
  c("convopt", "convergence test", "convergence test", "ABSOLUTE", kConvopt, 2, 1);
  c("scaleopt", "jacobian scaling option",
    "scaleopt = 0: 2norm,= 1: relnom,= 2 2norm + iterative,= 3: relnom + iterative,= 4: "
    "iterative",
    "ROW_2NORM", kScaleopt, 3, 1);
  b("reduce", "step reduction on?",
    "Require misunderstood reduction somewhere in the stepping algorithm", 0, 2);
  b("exact", "exact line search",
    "Require residual >= some other number in the stepping algorithm", 0, 2);
  b("cncols", "Check poorly scaled columns",
    "Check jacobian for poorly scaled columns and whine if found", 0, 2);
  b("lintime", "Enable linsolqr timing", "Enable linsolqr factor timing", 0, 2);
  b("btrunc", "truncate whole step vector",
    "Truncate whole step vector rather than componentwise at variable bound", 0, 2);
  c("reorder", "reorder method",
    "Reorder option. 0 = MODEL based, 1 = MODEL based2, 2 = simple spk1", "SPK1",
    kReorder, 3, 1);
  r("toosmall", "default for zero nominal", "Var nominal to use if user specifies 0.0",
    1e-08, 1e-12, 1.5, 3);
  r("cnlow", "smallest allowable column norm",
    "Smallest column norm we won't complain about if checking", 0.01, 0.0, 100000000.5,
    3);
  r("cnhigh", "largest allowable column norm",
    "Largest column norm we won't complain about if checking", 100.0, 0.0, 100000000.5,
    3);
  r("tobnds", "fraction move to bounds",
    "If bound is in the way, we go this fraction toward it", 0.95, 0.0, 1.0, 3);
  r("posdef", "Positive Definite Hessian Check", "Hessian fudge number when optimizing",
    0.01, 0.0, 1.0, 3);
  r("detzero", "Min newt/grad determinant ||",
    "Minimum 2x2 determinant of newton/gradient we consider non-parallel", 1e-08, 0.0,
    1.0, 3);
  r("steperrmax", "Step size precision",
    "Step size must be determined this precisely, or prngmin happy", 0.0001, 1e-10, 1.0,
    3);
  r("prngmin", "Parameter range tolerance (in-loop)",
    "Parameter range must be this narrow to exit inner loop if step size unhappy", 1e-12,
    1e-12, 1.0, 3);
  r("mincoef", "'Largest' drop in maxstep allowed", "'Largest' drop in maxstep allowed",
    0.05, 1e-05, 1.0, 3);
  r("maxcoef", "'Smallest' drop in maxstep allowed", "'Smallest' drop in maxstep allowed",
    0.99999, 0.0, 1.0, 3);
  r("itscaletol", "Iterative scaling tolerance",
    "scale termination ratio for iterative method", 0.99999, 0.0, 1.0, 3);
  c("bppivoting", "linear method", "linear method choice", "Fastest-SPK1/MR-RANKI",
    kFactor, 7, 1);
  return 1;
}

// A struct assignment: the parms pointer in the copy still refers to the array of the record, so
// it must not be used after slv3_destroy.
void slv3_get_parameters(slv_system_t, SlvClientToken asys,
                         slv_parameters_t *parameters) {
  slv3_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  *parameters = s->p;
}

void slv3_set_parameters(slv_system_t, SlvClientToken asys,
                         slv_parameters_t *parameters) {
  slv3_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  // Replaces the whole block, array pointer included, while parm_array keeps the addresses bound
  // at creation. The scale option below is read through those addresses.
  s->p = *parameters;
  // The previously held option goes in with the new text, and whatever comes back becomes the
  // current one.
  s->scaleopt =
      slv_accept_scale_option(&s->parm_array[SLV3_SCALEOPT]->argc, s->scaleopt, "slv3");
}

// The copy shares the cost pointer with the record. slv3_destroy and a presolve that runs out of
// memory free that array.
void slv3_get_status(slv_system_t, SlvClientToken asys, slv_status_t *status) {
  slv3_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  *status = s->s;
}

// Null until a presolve has built the structure, and null again after a set-up that ran out of
// memory.
linsolqr_system_t slv3_get_linsolqr_sys(slv_system_t, SlvClientToken asys) {
  slv3_system_t s = Token(asys);
  if (check_system(s) != 0) return nullptr;
  return s->J.sys;
}

slv_linsol_sys_t slv3_get_linsol_sys(slv_system_t, SlvClientToken) { return nullptr; }

// The matrix stays owned by the record and is replaced at the next structural set-up, so a caller
// should not keep the handle across a presolve.
mtx_matrix_t slv3_get_sys_mtx(slv_system_t server, SlvClientToken asys) {
  slv3_system_t s = Token(asys);
  if (server == nullptr || check_system(s) != 0) return nullptr;
  return s->J.mtx;
}

void slv3_dump_internals(slv_system_t, SlvClientToken asys, int32_t level) {
  slv3_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  if (level > 0) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv3) slv3_dump_internals\n");
    Tlm_FPrintf(g_error_stream, "        slv3 does not dump its internals.\n");
  }
}

void slv3_presolve(slv_system_t server, SlvClientToken asys) {
  slv3_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  iteration_begins(s);
  if (s->vlist == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv3) slv3_presolve\n");
    Tlm_FPrintf(g_error_stream, "        Variable list was never set.\n");
    return;
  }
  if (s->rlist == nullptr && s->obj == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv3) slv3_presolve\n");
    Tlm_FPrintf(g_error_stream, "        Relation list and objective never set.\n");
    return;
  }
  (void)server;
  // A full set-up is needed the first time, after a variable or relation changed standing, or when
  // the partition switch was flipped. Testing presolved first skips the comparison while there is
  // no baseline. Both switches are reduced to true or false, so a change from 1 to 2 is not a
  // flip.
  const bool setup = s->presolved == 0 || StructuralChanges(s) != 0 ||
                     (SLV3_I(s, SLV3_PARTITION) != 0) != (s->J.partitioned != 0);
  ClearRelFlags(s, s->rtot, kRelSatisfied);
  if (setup) {
    int nrels = slv_get_num_solvers_rels(s->system);
    int nvars = slv_get_num_solvers_vars(s->system);
    // One square order serves rows and columns, so the larger count decides: 8 relations and 12
    // variables give 12.
    s->cap = nrels > nvars ? nrels : nvars;
    ClearVarFlags(s, s->vtot, VAR_INBLOCK);
    ClearRelFlags(s, s->rtot, REL_INBLOCK | kRelSatisfied);
    s->presolved = 1;
    s->J.partitioned = SLV3_I(s, SLV3_PARTITION) != 0 ? 1 : 0;
    if (!StructuralSetup(s)) {
      Tlm_FPrintf(g_error_stream, "ERROR:  (slv3) slv3_presolve\n");
      Tlm_FPrintf(g_error_stream, "        Insufficient memory.\n");
      // StructuralSetup has already freed its own parts. Clearing the mark makes the next presolve
      // try the full set-up again.
      s->presolved = 0;
      free(s->s.cost);
      s->s.cost = nullptr;
      s->s.costsize = 0;
      // DIVERGED is one of the stop bits, so the update that follows clears the ready bit and
      // slv3_solve will not iterate.
      s->s.bits |= SLV_STATUS_DIVERGED;
      slv3_update_status(s);
      return;
    }
    s->s.current_reordered_block = -2;
  } else {
    // The structure is kept, but the tolerances or the factor method may have been changed since.
    slv3_linear_method(s);
  }
  slv_status_reset_counters(&s->s);
  // Lifts the mark a failed set-up may have left; it must happen before slv3_update_status, or the
  // solver would stay blocked.
  s->s.bits &= ~SLV_STATUS_DIVERGED;
  slv_status_prepare_costs(&s->s, setup ? 1 : 0);
  ResetBlockPosition(s);
  s->n_touched = 0;
  s->force_iteration = 0;
  slv3_update_status(s);
  iteration_ends(s);
  // The entry one past the last block holds the time of the presolve itself: with 3 blocks,
  // numbered 0 to 2, that is cost[3].
  if (s->s.cost != nullptr) s->s.cost[s->s.number_of_blocks].time = s->s.cpu_elapsed;
}

// Starts again from the first block on the existing structure, with no test for structural
// changes. When variables or relations have changed standing, slv3_presolve is the call that
// notices.
void slv3_resolve(slv_system_t, SlvClientToken asys) {
  slv3_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  ClearVarFlags(s, slv_get_num_solvers_vars(s->system), VAR_INBLOCK);
  ClearRelFlags(s, slv_get_num_solvers_rels(s->system), REL_INBLOCK | kRelSatisfied);
  slv_status_reset_counters(&s->s);
  ResetBlockPosition(s);
  s->force_iteration = 0;
  slv3_update_status(s);
}

// On a record that was created but not presolved this returns without iterating, as the ready bit
// is not yet set.
void slv3_solve(slv_system_t server, SlvClientToken asys) {
  slv3_system_t s = Token(asys);
  if (server == nullptr || check_system(s) != 0) return;
  s->clock = slv_cpu_clock();
  s->clock_running = 1;
  // Nothing in the loop recomputes the ready bit, so slv3_iterate must clear it on convergence,
  // error or a limit. A halt request is noticed between iterations.
  while ((s->s.bits & SLV_STATUS_READY_TO_SOLVE) != 0 && slv_halt_requested() == 0)
    slv3_iterate(server, asys);
  s->clock_running = 0;
}

}  // namespace

int slv3_check_token(slv3_system_t s) { return check_system(s); }

// Returns 0 when the flag was stored and 1 otherwise. Presolve and resolve both clear the flag, so
// set it after them.
int slv3_force_iteration(slv_system_t server, int on) {
  if (server == nullptr) return 1;
  const char *name = slv_solver_name(slv_current_solver_index(server));
  // The token is cast without a type check, so the current solver has to be this one before the
  // record behind it is read.
  if (name == nullptr || strcmp(name, "DIZor") != 0) return 1;
  slv3_system_t s = Token(slv_get_client_token(server));
  if (check_system(s) != 0) return 1;
  s->force_iteration = on != 0 ? 1 : 0;
  return 0;
}

FILE *slv3_mif(slv3_system_t s) { return get_output_file(s->p.output_more_important); }
FILE *slv3_lif(slv3_system_t s) { return get_output_file(s->p.output_less_important); }

// Derives the limit, ready and OK bits from the counters and the other bits. Call it after
// changing any of those, otherwise slv3_solve acts on an old ready bit.
void slv3_update_status(slv3_system_t s) {
  uint32_t &bits = s->s.bits;
  // Once converged, the limit bits are left as they are, so a limit reached on the last step does
  // not spoil the result. Both tests include equality: with a limit of 30, the block is stopped
  // when its count reaches 30.
  if ((bits & SLV_STATUS_CONVERGED) == 0) {
    bits = s->s.block_cpu_elapsed >= (double)SLV3_I(s, SLV3_TIME_LIMIT)
               ? bits | SLV_STATUS_TIME_LIMIT_EXCEEDED
               : bits & ~SLV_STATUS_TIME_LIMIT_EXCEEDED;
    bits = s->s.block_iteration >= SLV3_I(s, SLV3_ITER_LIMIT)
               ? bits | SLV_STATUS_ITERATION_LIMIT_EXCEEDED
               : bits & ~SLV_STATUS_ITERATION_LIMIT_EXCEEDED;
  }
  const uint32_t stop = SLV_STATUS_DIVERGED | SLV_STATUS_INCONSISTENT |
                        SLV_STATUS_ITERATION_LIMIT_EXCEEDED |
                        SLV_STATUS_TIME_LIMIT_EXCEEDED;
  // Convergence ends the solve just as a stop bit does, though it is not an error and so is left
  // out of the OK test below.
  bits = (bits & (stop | SLV_STATUS_CONVERGED)) == 0 ? bits | SLV_STATUS_READY_TO_SOLVE
                                                     : bits & ~SLV_STATUS_READY_TO_SOLVE;
  // Structural singularity takes away OK but not readiness, so such a system can still be
  // iterated.
  bits = ((bits & stop) == 0 && (bits & SLV_STATUS_CALC_OK) != 0 &&
          (bits & SLV_STATUS_STRUCT_SINGULAR) == 0)
             ? bits | SLV_STATUS_OK
             : bits & ~SLV_STATUS_OK;
}

// Brings the linear system in line with the current parameters and does nothing before one exists.
// StructuralSetup uses it for a new system, presolve for a kept one.
void slv3_linear_method(slv3_system_t s) {
  if (s->J.sys == nullptr) return;
  const int fm = FactorMethod(SLV3_C(s, SLV3_FACTOR_OPTION));
  s->J.fm = fm;
  slv3_linear_state &l = s->lin;
  // Fresh means the cache was invalidated or another matrix is attached. The cached values then
  // say nothing about the system, so everything is sent.
  const bool fresh = l.valid == 0 || linsolqr_get_matrix(s->J.sys) != s->J.mtx;
  if (fresh || mtx_order(s->J.mtx) != s->cap) mtx_set_order(s->J.mtx, s->cap);
  if (fresh) {
    linsolqr_set_matrix(s->J.sys, s->J.mtx);
    linsolqr_prep(s->J.sys, linsolqr_factor_class_of_method(fm));
  }
  const double pz = SLV3_R(s, SLV3_SING_TOL), drop = s->p.tolerance_drop,
               piv = SLV3_R(s, SLV3_PIVOT_TOL);
  // Otherwise a setter is called only for a value that differs from the one last sent.
  if (fresh || l.pivot_zero != pz) linsolqr_set_pivot_zero(s->J.sys, pz);
  if (fresh || l.drop != drop) linsolqr_set_drop_tolerance(s->J.sys, drop);
  if (fresh || l.pivot != piv) linsolqr_set_pivot_tolerance(s->J.sys, piv);
  // The one pivottol parameter supplies both the pivot and the condition tolerance.
  if (fresh || l.condition != piv) linsolqr_set_condition_tolerance(s->J.sys, piv);
  // The cache has to record exactly what was sent above; a setting added there needs its copy
  // here, or later changes to it go unnoticed.
  l.valid = 1;
  l.fm = fm;
  l.order = s->cap;
  l.pivot_zero = pz;
  l.drop = drop;
  l.pivot = piv;
  l.condition = piv;
}

// Fills the caller's table and returns 0, or 1 for a null table. No record is made until ccreate
// is called.
int32_t slv3_register(slv_client_t *client) {
  if (client == nullptr) {
    Tlm_FPrintf(g_error_stream, "slv3_register called with NULL pointer\n");
    return 1;
  }
  client->name = "DIZor";
  client->ccreate = slv3_create;
  client->cdestroy = slv3_destroy;
  client->celigible = slv3_eligible_solver;
  client->getdefparam = slv3_get_default_parameters;
  client->getparam = slv3_get_parameters;
  client->setparam = slv3_set_parameters;
  client->getstatus = slv3_get_status;
  client->solve = slv3_solve;
  client->presolve = slv3_presolve;
  client->iterate = slv3_iterate;
  client->resolve = slv3_resolve;
  client->getlinsol = slv3_get_linsol_sys;
  client->getlinsys = slv3_get_linsolqr_sys;
  client->get_sys_mtx = slv3_get_sys_mtx;
  client->dumpinternals = slv3_dump_internals;
  return 0;
}
