/* The optimiser client "CONOPT": its client record, parameters, creation,
 * eligibility, presolve with the structural set-up, the block set-up, the
 * iteration that runs the outside optimiser once, resolve, the status rule,
 * the evaluations and scaling of the region, destruction and the small
 * slots. */
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "solver/slv8.h"
#include "solver/slv8_bridge.h"
#include "solver/slv8_internal.h"
#include "solver/slv_block.h"
#include "solver/slv_calc.h"
#include "solver/slv_rel.h"
#include "solver/slv_relman.h"
#include "solver/slv_scale.h"
#include "solver/slv_var.h"
#include "utilities/print.h"

namespace {

/* Included active equalities, and the free incident active variables. */
const rel_filter_t kRelUsed = {REL_INCLUDED | REL_ACTIVE | REL_EQUALITY,
                               REL_INCLUDED | REL_ACTIVE | REL_EQUALITY};
// VAR_FIXED stands in the mask but not in the wanted value, so a fixed variable fails the filter.
// The counts, the sort, the nonzero count and the Jacobian share this one filter, which is what
// makes columns 0 to n - 1 mean the same variables everywhere.
const var_filter_t kVarFree = {VAR_INCIDENT | VAR_SVAR | VAR_FIXED | VAR_ACTIVE,
                               VAR_INCIDENT | VAR_SVAR | VAR_ACTIVE};
const rel_filter_t kObjIncluded = {REL_INCLUDED, REL_INCLUDED};

slv8_system_t Token(SlvClientToken t) { return static_cast<slv8_system_t>(t); }

// Gives 0 for a live token and 1 after printing the reason. The null test has to come first
// because the other branches read the integrity word through the pointer. The client slots below
// call this before they touch any other field.
int check_system(slv8_system_t s) {
  const char *why = nullptr;
  if (s == nullptr)
    why = "        NULL system handle.\n";
  else if (s->integrity == SLV8_OK)
    return 0;
  else if (s->integrity == SLV8_DESTROYED)
    why = "        System was recently destroyed.\n";
  else
    why = "        System reused or never allocated.\n";
  Tlm_FPrintf(g_error_stream, "ERROR:  (slv8) check_system\n");
  Tlm_FPrintf(g_error_stream, "%s", why);
  return 1;
}

// Sets or clears the given bits and leaves the others alone, so a status bit can be taken back as
// well as raised.
void SetBit(slv8_system_t s, uint32_t bit, bool on) {
  s->s.bits = on ? s->s.bits | bit : s->s.bits & ~bit;
}
bool Bit(uint32_t bits, uint32_t bit) { return (bits & bit) != 0; }

/* An error header and its text on the more-important output. */
void Complain(slv8_system_t s, const char *where, const char *text) {
  // A null output means the user wants no messages, so the complaint is dropped; the caller must
  // still return or set status itself.
  FILE *mif = slv8_mif(s);
  if (mif == nullptr) return;
  Tlm_FPrintf(mif, "ERROR:  (slv8) %s\n", where);
  Tlm_FPrintf(mif, "        %s\n", text);
}

const char *const kScaleopt[] = {"NONE", "ROW_2NORM", "RELNOM"};
const char *const kReorder[] = {"SPK1", "TEAR_DROP", "OVER_TEAR"};

// Fills a parameter block with the defaults and, when both a server and a token are given, records
// where each value lives so that the slv8_*_parm accessors can find it. Gives -1 when the block
// cannot be started, else 1. The order of the definitions below is a contract with enum
// slv8_parm_index: the n-th definition becomes position n - 1, so a parameter added or moved here
// must be added or moved there too.
int32_t slv8_get_default_parameters(slv_system_t server, SlvClientToken asys,
                                    slv_parameters_t *parameters) {
  slv8_system_t s = Token(asys);
  if (slv_begin_parameters(parameters, SLV8_PA_SIZE) != 0) return -1;
  const bool bind = server != nullptr && s != nullptr;
  int index = 0;
  auto def = [&](int kind, const char *name, const char *label, const char *desc,
                 slv_parm_value v, slv_parm_value lo, slv_parm_value hi, int page) {
    int n = slv_add_parameter(parameters, kind, name, label,
                              desc == nullptr ? label : desc, v, lo, hi, page);
    // slv_add_parameter's positive result is used as a 1-based position, hence n - 1. A failed
    // addition leaves the slot as it was.
    if (bind && n > 0) s->parm_array[index] = &parameters->parms[n - 1].info;
    // Counted even when the addition failed, so that one failure does not shift every later
    // parameter to the wrong enum position.
    ++index;
  };
  auto r = [&](const char *name, const char *label, const char *desc, double v, double lo,
               double hi, int page) {
    def(real_parm, name, label, desc, slv_parm_real(v), slv_parm_real(lo),
        slv_parm_real(hi), page);
  };
  auto i = [&](const char *name, const char *label, const char *desc, int v, int lo,
               int hi, int page) {
    def(int_parm, name, label, desc, slv_parm_int(v), slv_parm_int(lo), slv_parm_int(hi),
        page);
  };
  // Booleans are kept as integers 0 and 1, which is why slv8_int_parm reads them.
  auto b = [&](const char *name, const char *label, int v) {
    def(bool_parm, name, label, nullptr, slv_parm_int(v), slv_parm_int(0),
        slv_parm_int(1), 3);
  };
  auto c = [&](const char *name, const char *label, const char *v,
               const char *const *choices) {
    // The upper bound carries the number of choices, so the 3 must match the length of both
    // kScaleopt and kReorder; a choice added to one of them needs its own count here.
    def(char_parm, name, label, nullptr, slv_parm_string(v), slv_parm_strings(choices),
        slv_parm_int(3), 3);
  };
  // The numbers are the default, the lower bound, the upper bound and the page. For example,
  // oneDsearch starts at 0.2 and may range from 0.1 to 0.7.
  r("infinity", "RTMAXV", "Internal value of infinity", 1.0e21, 10.0, 1.0e301, 2);
  r("maxjac", "RTMAXJ", "Maximum Jacobian Element", 2.0e8, 10.0, 1.0e301, 2);
  r("hessian_ub", "RTMXJ2", "upper bound on 2nd derivatives", 1.0e4, 0.0, 1.0e301, 2);
  r("maxfeastol", "RTNWMA", "max residual considered feasible (may be scaled)", 1.0e-3,
    1.0e-13, 1.0e11, 2);
  r("minfeastol", "RTNWMI", "residuals below this always considered feasible", 4.0e-10,
    1.0e-20, 1.0e11, 2);
  r("oneDsearch", "RTONED", "accuracy of one dimensional search", 0.2, 0.1, 0.7, 2);
  r("stepmult", "RVSTLM", "steplength multiplier", 4.0, 0.0, 1.0e301, 2);
  r("objtol", "RTOBJR", "relative objective tolerance", 3.0e-13, 0.0, 1.0, 2);
  r("pivottol", "RTPIVA", "absolute pivot tolerance", 1.0e-7, 1.0e-15, 1.0, 2);
  r("pivtolrel", "RTPIVR", "relative pivot tolerance", 0.05, 0.0, 1.0, 2);
  r("opttol", "RTREDG", "optimality tolerance", 2.0e-5, 0.0, 1.0e301, 2);
  i("log_freq", "LFILOG", "Log Frequency", 10, 1, 20000, 1);
  i("iterationlimit", "LFITER", "maximum number of iterations", 1000, 1, 20000, 1);
  i("slowproglim", "LFNICR", "limit for slow progress", 5, 1, 20000, 1);
  i("maxhessdim", "LFNICR", "maximum Hessian dimension", 500, 1, 20000, 1);
  i("supbasiclim", "LFMXNS", "limit on new superbasics", 5, 0, 20000, 1);
  i("errlim", "max # func errs", "limit on function evaluation errors", 500, 0, 20000, 1);
  // The default string agrees with SLV_SCALE_ROW_2NORM, which slv8_create puts in the token's
  // scaleopt; change both together.
  c("scaleopt", "scaling option", "ROW_2NORM", kScaleopt);
  b("lifds", "show singletons details", 0);
  b("safe_calc", "safe calculations", 1);
  r("toosmall", "default for zero nominal", nullptr, 1.0e-8, 1.0e-12, 1.0, 3);
  i("upwts", "Row scaling update frequency", nullptr, 1, 0, 20000, 3);
  i("upnom", "Column scaling update frequency", nullptr, 1000, 0, 20000, 3);
  b("cncols", "Check poorly scaled columns", 0);
  r("cnlow", "smallest allowable column norm", nullptr, 0.01, 0.0, 1.0e11, 3);
  r("cnhigh", "largest allowable column norm", nullptr, 100.0, 0.0, 1.0e11, 3);
  i("upjac", "Jacobian update frequency", nullptr, 1, 0, 20000, 3);
  i("itscalelim", "Iteration lim for iterative scale", nullptr, 10, 0, 20000, 3);
  r("itscaletol", "Iterative scaling tolerance", nullptr, 0.99999, 0.0, 1.0, 3);
  c("reorder", "reorder method", "SPK1", kReorder);
  i("cutoff", "block size cutoff (MODEL-based)", nullptr, 200, 0, 20000, 3);
  b("relnomscale", "calc rel nominals", 0);
  i("timelimit", "time limit (CPU sec/block)", nullptr, 1500, 1, 20000, 1);
  return 1;
}

/* ---- structure ---- */

void FreeStructure(slv8_system_t s) {
  // Releases what StructuralSetup allocates apart from the work memory. Every pointer is nulled
  // after its release, so this may run on a new zeroed token, after a half-finished set-up, or
  // twice in a row.
  for (slv_vector_t *v : {&s->nominals, &s->weights, &s->variables, &s->residuals}) {
    free(v->vec);
    v->vec = nullptr;
    // The range is only borrowed from the token's region, so it is forgotten and not freed.
    v->rng = nullptr;
  }
  free(s->grad);
  free(s->gindex);
  s->grad = nullptr;
  s->gindex = nullptr;
  if (s->mtx != nullptr) mtx_destroy(s->mtx);
  s->mtx = nullptr;
}

// Walks both null-terminated lists to their ends, so records outside the current region are
// cleared too. A zero mask leaves that kind of record untouched, as when presolve clears only
// relation flags.
void ClearFlags(slv8_system_t s, uint32_t vbits, uint32_t rbits) {
  for (int32_t k = 0; s->vlist != nullptr && s->vlist[k] != nullptr; ++k)
    if (vbits != 0) var_set_flagbit(s->vlist[k], vbits, 0);
  for (int32_t k = 0; s->rlist != nullptr && s->rlist[k] != nullptr; ++k)
    if (rbits != 0) rel_set_flagbit(s->rlist[k], rbits, 0);
}

/* Without solver relations the lists cannot be sorted by the framework:
 * the variables are sorted here as it sorts them (the free incident active
 * ones first in list order, then the other active ones, then the rest),
 * solver indices renumbered. Gives the number of the first kind, or -1
 * when memory runs out. */
int32_t SortVariablesAlone(slv8_system_t s) {
  slv_var_t **vars = slv_get_solvers_var_list(s->system);
  const int32_t nv = slv_get_num_solvers_vars(s->system);
  // An empty list is no failure: it gives zero columns, while -1 is kept for lack of memory.
  if (vars == nullptr || nv <= 0) return 0;
  slv_var_t **tmp = static_cast<slv_var_t **>(malloc(sizeof(slv_var_t *) * (size_t)nv));
  if (tmp == nullptr) return -1;
  int32_t k = 0;
  // The three conditions exclude one another and cover every variable, so each is copied once and
  // k ends at nv. For example, the list fixed A, free B, inactive C, free D, with A active,
  // becomes B, D, A, C, and the result is 2.
  for (int32_t pass = 0; pass < 3; ++pass)
    for (int32_t j = 0; j < nv; ++j) {
      const bool free_var = var_apply_filter(vars[j], &kVarFree) != 0;
      const bool active = var_flagbit(vars[j], VAR_ACTIVE) != 0;
      if ((pass == 0 && free_var) || (pass == 1 && !free_var && active) ||
          (pass == 2 && !free_var && !active))
        tmp[k++] = vars[j];
    }
  // The solver's own list is rewritten in place, and the index stored in each variable must follow
  // its new position because columns are found by that index.
  for (int32_t j = 0; j < nv; ++j) {
    vars[j] = tmp[j];
    var_set_sindex(vars[j], j);
  }
  free(tmp);
  return slv_count_solvers_vars(s->system, &kVarFree);
}

/* nz and the largest row count over the relation rows and the objective. */
void slv8_nonzero_count(slv8_system_t s) {
  int32_t total = 0, largest = 0;
  // The objective is counted in m but is not in rlist, so it is taken off here and counted
  // separately below.
  const int32_t rows = s->obj != nullptr ? s->m - 1 : s->m;
  auto count = [&](slv_rel_t *rel) {
    int32_t c = 0;
    slv_var_t **inc = rel_incidences(rel);
    // Incidences on fixed or inactive variables have no column and are skipped. With relations of
    // 2 and 3 free incidences and an objective of 4, nz becomes 9 and maxrow 4.
    for (int32_t k = 0; k < rel_n_incidences(rel); ++k)
      if (var_apply_filter(inc[k], &kVarFree) != 0) ++c;
    total += c;
    largest = std::max(largest, c);
  };
  for (int32_t k = 0; k < rows && s->rlist != nullptr && s->rlist[k] != nullptr; ++k)
    if (rel_apply_filter(s->rlist[k], &kRelUsed) != 0) count(s->rlist[k]);
  if (s->obj != nullptr) count(s->obj);
  s->nz = total;
  s->maxrow = largest;
}

/* The counts of records whose standing changed since the set-up. */
int32_t slv8_structure_changed(slv8_system_t s) {
  // Passes variables that are active and not fixed.
  static const var_filter_t fixed_or_inactive = {VAR_FIXED | VAR_ACTIVE, VAR_ACTIVE};
  static const rel_filter_t included_active = {REL_INCLUDED | REL_ACTIVE,
                                               REL_INCLUDED | REL_ACTIVE};
  int32_t changes = 0;
  // Relies on the order left by the set-up: the free variables fill positions 0 to vused - 1. A
  // record counts as changed when its standing disagrees with its side of that border. With vused
  // 3, a variable at position 1 that has since been fixed adds 1.
  for (int32_t k = 0; k < s->vtot && s->vlist[k] != nullptr; ++k) {
    const bool free_active = var_apply_filter(s->vlist[k], &fixed_or_inactive) != 0;
    if (k >= s->vused ? free_active : !free_active) ++changes;
  }
  // The same border test for relations, around rused. Presolve asks only whether the sum is
  // nonzero.
  for (int32_t k = 0; k < s->rtot && s->rlist[k] != nullptr; ++k) {
    const bool used = rel_apply_filter(s->rlist[k], &included_active) != 0;
    if (k >= s->rused ? used : !used) ++changes;
  }
  return changes;
}

/* The structure set-up after the matrix is made: counts, partition,
 * region, bound check and the structural status bits. */
void SetupStructure(slv8_system_t s, int32_t relation_rows) {
  s->rused = slv_count_solvers_rels(s->system, &kRelUsed);
  s->vused = slv_count_solvers_vars(s->system, &kVarFree);
  s->rtot = slv_get_num_solvers_rels(s->system);
  s->vtot = slv_get_num_solvers_vars(s->system);
  // With no relations there is nothing to partition; block_info may then be null, and the rank and
  // the block count fall back to 0.
  if (s->rtot > 0) slv_block_partition(s->system, 0);
  s->block_info = slv_get_solvers_blocks(s->system);
  // The rank is read before the blocks are collapsed, since the singularity test below needs the
  // value found by the partitioning.
  s->rank = s->block_info != nullptr ? s->block_info->rank : 0;
  slv_collapse_blocks(s->system);
  s->vlist = slv_get_solvers_var_list(s->system);
  s->rlist = slv_get_solvers_rel_list(s->system);
  // The objective row is left out, so loops over the region see relations only. Three relations
  // and five free variables give rows 0..2 and columns 0..4; with no relations the upper row is -1
  // and row loops do not run.
  mtx_make_region(&s->reg, 0, relation_rows - 1, 0, s->n - 1);
  slv_check_bounds(s->system, s->vused, s->vtot - 1, slv8_mif(s), "fixed");
  // Compares free variables with used relations. With 5 variables and 3 relations the
  // under-defined bit is set and the over-defined one cleared; equal counts clear both. A rank
  // below rused marks structural singularity, which later keeps the OK bit off.
  SetBit(s, SLV_STATUS_OVER_DEFINED, s->vused < s->rused);
  SetBit(s, SLV_STATUS_UNDER_DEFINED, s->rused < s->vused);
  SetBit(s, SLV_STATUS_STRUCT_SINGULAR, s->rank < s->rused);
  s->s.number_of_blocks = s->block_info != nullptr ? s->block_info->nblocks : 0;
}

/* The structural set-up; false when memory ran out. */
bool StructuralSetup(slv8_system_t s) {
  // Sorts the lists, sizes the problem, gets the optimiser's work memory, then rebuilds the matrix
  // and vectors. The order matters: the sizes depend on the sorted lists, and the memory estimate
  // on the sizes. On false the caller clears presolved so that the next presolve starts over.
  const int32_t nrels = slv_get_num_solvers_rels(s->system);
  const int32_t nvars = slv_get_num_solvers_vars(s->system);
  // The larger of the two list lengths, so one buffer length serves vectors indexed by row and by
  // column, and the row buffers grad and gindex.
  s->cap = std::max(nrels, nvars);
  ClearFlags(s, VAR_INBLOCK, REL_INBLOCK | REL_SATISFIED);
  s->presolved = 1;
  s->partitioned = s->p.partition != 0 ? 1 : 0;
  s->setup_obj = s->obj;
  int32_t rows = 0, cols = 0;
  if (nrels > 0)
    slv_sort_solver_lists(s->system, &rows, &cols);
  else
    cols = SortVariablesAlone(s);
  // Either sort reports lack of memory as a negative count; going on would put that count into the
  // sizes.
  if (rows < 0 || cols < 0) return false;
  s->vlist = slv_get_solvers_var_list(s->system);
  s->rlist = slv_get_solvers_rel_list(s->system);
  s->n = cols;
  // The objective, when there is one, takes one extra row after the relations. Four relations and
  // an objective give m = 5.
  s->m = rows + (s->obj != nullptr ? 1 : 0);
  slv8_nonzero_count(s);
  s->size_block[0] = 3;
  s->size_block[1] = s->n;
  s->size_block[2] = s->m;
  s->size_block[3] = s->nz;
  s->mem_estimate = 0;
  conopt_memory_estimate(&s->size_block[0], &s->size_block[1], &s->mem_word,
                         &s->mem_estimate);
  // At least one double is asked for, because a realloc to size zero may return null and would
  // look like a failure.
  const size_t want = (size_t)std::max(s->mem_estimate, 1);
  // The result goes to a temporary first: when realloc fails, the old block is still valid and
  // stays with the token, to be freed by slv8_destroy.
  double *work = static_cast<double *>(realloc(s->work, sizeof(double) * want));
  if (work == nullptr) return false;
  s->work = work;
  s->mem_size = std::max(s->mem_estimate, 1);
  FreeStructure(s);
  s->mtx = mtx_create();
  if (s->mtx == nullptr) return false;
  mtx_set_order(s->mtx, s->cap);
  SetupStructure(s, rows);
  const size_t cap = (size_t)std::max(s->cap, 1);
  // Zeroed, with at least one element each. If one allocation fails, those already made stay in
  // the token and FreeStructure releases them later.
  for (slv_vector_t *v : {&s->nominals, &s->weights, &s->variables, &s->residuals}) {
    v->vec = static_cast<double *>(calloc(cap, sizeof(double)));
    if (v->vec == nullptr) return false;
    v->accurate = 0;
    v->norm2 = 0.0;
  }
  // The ranges point at the token's own region, so the vectors follow it without being updated.
  // This holds only while the token stays at one address.
  s->nominals.rng = &s->reg.col;
  s->variables.rng = &s->reg.col;
  s->weights.rng = &s->reg.row;
  s->residuals.rng = &s->reg.row;
  s->grad = static_cast<double *>(calloc(cap, sizeof(double)));
  s->gindex = static_cast<int32_t *>(calloc(cap, sizeof(int32_t)));
  if (s->grad == nullptr || s->gindex == nullptr) return false;
  s->s.current_reordered_block = -2;
  return true;
}

/* What presolve and resolve start again. */
void ResetPosition(slv8_system_t s) {
  slv_status_reset_counters(&s->s);
  // The value -1 is the signal that makes the next slv8_iterate set up the block before it runs
  // the optimiser.
  s->s.current_block = -1;
  s->s.block_current_size = 0;
  SetBit(s, SLV_STATUS_CALC_OK, true);
  s->s.block_iteration = 0;
  s->objective = SLV8_OBJECTIVE_START;
}

/* ---- slots ---- */

SlvClientToken slv8_create(slv_system_t server, int32_t *statusindex) {
  // Zeroing matters: the null pointers, presolved = 0 and the empty matrix are what the first
  // presolve and FreeStructure count on.
  slv8_system_t s = static_cast<slv8_system_t>(calloc(1, sizeof(*s)));
  if (s == nullptr) {
    *statusindex = 1;
    return nullptr;
  }
  s->system = server;
  // The parameters live in an array inside the token, so this must be set before the defaults are
  // filled in; parm_array then points into pa.
  s->p.parms = s->pa;
  s->p.dynamic_parms = 0;
  s->p.parm_capacity = SLV8_PA_SIZE;
  slv8_get_default_parameters(server, s, &s->p);
  s->scaleopt = SLV_SCALE_ROW_2NORM;
  s->integrity = SLV8_OK;
  s->p.output_more_important = stdout;
  s->p.output_less_important = stdout;
  // statusindex carries a value in and a result out, so it must be read before the outcome is
  // stored in it.
  s->p.whose = *statusindex;
  s->s.bits = SLV_STATUS_OK | SLV_STATUS_CALC_OK;
  s->vlist = slv_get_solvers_var_list(server);
  s->rlist = slv_get_solvers_rel_list(server);
  s->obj = slv_get_obj_relation(server);
  const char *refusal = nullptr;
  // Variables are required, but relations are not when there is an objective. The two refusals are
  // told apart by -2 and -1.
  if (s->vlist == nullptr || s->vlist[0] == nullptr) {
    refusal = "CONOPT called with no variables.\n";
    *statusindex = -2;
  } else if ((s->rlist == nullptr || s->rlist[0] == nullptr) && s->obj == nullptr) {
    refusal = "CONOPT called with no relations or objective.\n";
    *statusindex = -1;
  }
  if (refusal != nullptr) {
    FILE *mif = slv8_mif(s);
    if (mif != nullptr) Tlm_FPrintf(mif, "%s", refusal);
    // Only the parameters need releasing besides the token itself, as no matrix, vectors or work
    // memory exist before presolve.
    slv_destroy_parms(&s->p);
    free(s);
    return nullptr;
  }
  // Done only once the client has accepted the system, so a refusal leaves the variables as they
  // were.
  slv_default_unassigned_vars(server);
  *statusindex = 0;
  return s;
}

int32_t slv8_destroy(slv_system_t, SlvClientToken asys) {
  slv8_system_t s = Token(asys);
  // A token that fails the check is not freed; the caller gets 1.
  if (check_system(s) != 0) return 1;
  FreeStructure(s);
  slv_destroy_parms(&s->p);
  s->integrity = SLV8_DESTROYED;
  free(s->s.cost);
  free(s->work);
  free(s);
  return 0;
}

int32_t slv8_eligible_solver(slv_system_t server) {
  slv_rel_t **rp = slv_get_solvers_rel_list(server);
  // One relation that allows less or greater is enough to refuse the system, whether or not it is
  // included or active. A null or empty list is eligible.
  for (int32_t k = 0; rp != nullptr && rp[k] != nullptr; ++k)
    if (rel_allows_less(rp[k]) || rel_allows_greater(rp[k])) return 0;
  return 1;
}

void slv8_get_parameters(slv_system_t, SlvClientToken asys,
                         slv_parameters_t *parameters) {
  // The struct is copied but its parms pointer is not followed, so the caller's copy refers to the
  // same parameter array as the token.
  slv8_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  *parameters = s->p;
}

void slv8_set_parameters(slv_system_t, SlvClientToken asys,
                         slv_parameters_t *parameters) {
  slv8_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  s->p = *parameters;
  // The scaling name is turned into its integer once here; ScaleJob uses the integer and does not
  // read the string again.
  s->scaleopt =
      slv_accept_scale_option(&s->parm_array[SLV8_SCALEOPT]->argc, s->scaleopt, "slv8");
}

void slv8_get_status(slv_system_t, SlvClientToken asys, slv_status_t *status) {
  // A shallow copy: its cost pointer still refers to the token's array, which slv8_destroy frees,
  // so the caller must neither free it nor use it after that.
  slv8_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  *status = s->s;
}

slv_linsol_sys_t slv8_get_linsol_sys(slv_system_t, SlvClientToken) { return nullptr; }

linsolqr_system_t slv8_get_linsolqr_sys(slv_system_t, SlvClientToken asys) {
  // The check is made only for its error message; the answer is null either way, as this client
  // has no linear solver to offer.
  check_system(Token(asys));
  return nullptr;
}

mtx_matrix_t slv8_get_sys_mtx(slv_system_t, SlvClientToken asys) {
  slv8_system_t s = Token(asys);
  if (check_system(s) != 0) return nullptr;
  // The matrix stays the token's. It is null before the first presolve, and a later structural
  // set-up destroys it and makes another, so callers should fetch it anew after each presolve.
  return s->mtx;
}

void slv8_dump_internals(slv_system_t, SlvClientToken asys, int32_t level) {
  slv8_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  if (level > 0) Complain(s, "slv8_dump_internals", "slv8 does not dump its internals.");
}

void slv8_iteration_begins(slv8_system_t s) {
  // Starts the clock that slv8_iteration_ends reads, so the two must come in pairs. The counts
  // raised here are provisional in slv8_iterate, which replaces them with the optimiser's own.
  s->clock = slv_cpu_clock();
  ++s->s.block_iteration;
  ++s->s.iteration;
  FILE *lif = slv8_lif(s);
  if (lif != nullptr && slv8_int_parm(s, SLV8_LIFDS) != 0) {
    Tlm_FPrintf(lif, "\n%-40s ---> %" PRId32 "\n", "Iteration", s->s.block_iteration);
    Tlm_FPrintf(lif, "%-40s ---> %" PRId32 "\n", "Total iteration", s->s.iteration);
  }
}

void slv8_iteration_ends(slv8_system_t s) {
  const double elapsed = slv_cpu_clock() - s->clock;
  // The same interval goes to the block's time, which the time limit is tested against, and to the
  // total.
  s->s.block_cpu_elapsed += elapsed;
  s->s.cpu_elapsed += elapsed;
  FILE *lif = slv8_lif(s);
  if (lif != nullptr && slv8_int_parm(s, SLV8_LIFDS) != 0) {
    Tlm_FPrintf(lif, "%-40s ---> %g\n", "Elapsed time", s->s.block_cpu_elapsed);
    Tlm_FPrintf(lif, "%-40s ---> %g\n", "Total elapsed time", s->s.cpu_elapsed);
  }
}

void slv8_presolve(slv_system_t, SlvClientToken asys) {
  slv8_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  slv8_iteration_begins(s);
  if (s->vlist == nullptr) {
    Complain(s, "slv8_presolve", "Variable list was never set.");
    return;
  }
  if (s->rlist == nullptr && s->obj == nullptr) {
    Complain(s, "slv8_presolve", "Relation list and objective never set.");
    return;
  }
  // Fetched before the test below, which compares it with the objective of the last set-up.
  s->obj = slv_get_obj_relation(s->system);
  // The set-up is repeated only if it was never made or failed, a record changed its standing,
  // partitioning was switched on or off, or the objective is another one. The partition flags are
  // compared as truth values, so going from 1 to 2 is no change.
  const bool setup = s->presolved == 0 || slv8_structure_changed(s) != 0 ||
                     (s->p.partition != 0) != (s->partitioned != 0) ||
                     s->obj != s->setup_obj;
  // Needed even when the structure is kept, since the marks belong to the previous solve.
  ClearFlags(s, 0, REL_SATISFIED);
  if (setup) {
    if (!StructuralSetup(s)) {
      Complain(s, "slv8_presolve", "Insufficient memory.");
      s->presolved = 0;
      // Diverged counts as a stop in slv8_update_status, so the token is not ready and slv8_solve
      // does not enter its loop.
      SetBit(s, SLV_STATUS_DIVERGED, true);
      slv8_update_status(s);
      return;
    }
  }
  // Cleared by presolve and not by resolve, which lets slv8_iterate tell whether the optimiser has
  // run since the last presolve.
  s->start[SLV8_RUN_FLAG] = 0;
  s->value_calls = 0;
  s->derivative_calls = 0;
  slv_status_reset_counters(&s->s);
  slv_status_prepare_costs(&s->s, setup ? 1 : 0);
  ResetPosition(s);
  slv8_update_status(s);
  slv8_iteration_ends(s);
  // The entry just past the blocks holds the time up to the end of presolve: with one block,
  // cost[0] is the block's and cost[1] this one.
  if (s->s.cost != nullptr && s->s.number_of_blocks < s->s.costsize)
    s->s.cost[s->s.number_of_blocks].time = s->s.cpu_elapsed;
}

/* The set-up of the single block. */
void slv8_first_block(slv8_system_t s) {
  // Entered with current_block at -1, so this makes it 0.
  ++s->s.current_block;
  s->s.costsize = std::min(s->s.costsize, s->s.number_of_blocks + 1);
  if (s->s.current_block >= s->s.number_of_blocks) return;
  s->s.block_iteration = 0;
  s->s.block_cpu_elapsed = 0.0;
  s->s.block_functime = 0.0;
  s->s.block_jactime = 0.0;
  s->s.block_funcs = 0;
  s->s.block_jacs = 0;
  // Starts as good; the objective and the residual evaluations below can each take it away, and
  // neither can restore what the other cleared.
  SetBit(s, SLV_STATUS_CALC_OK, true);
  FILE *lif = slv8_lif(s);
  FILE *mif = slv8_mif(s);
  const bool lifds = slv8_int_parm(s, SLV8_LIFDS) != 0;
  const bool rules = lif != nullptr && (lifds || s->s.block_current_size > 1);
  if (rules) {
    Tlm_FPrintf(lif, "%s\n", std::string(60, '-').c_str());
    Tlm_FPrintf(lif, "%s\n", std::string(60, '-').c_str());
  }
  if (lif != nullptr && lifds) {
    Tlm_FPrintf(lif, "\n%-40s ---> %" PRId32 " in [%d..%" PRId32 "]\n",
                "Current block number", s->s.current_block, 0, s->s.number_of_blocks - 1);
    Tlm_FPrintf(lif, "%-40s ---> %" PRId32 "\n", "Current block size",
                s->s.block_current_size);
  }
  int ok = slv8_calc_objective(s);
  if (ok == 0 && mif != nullptr)
    Tlm_FPrintf(mif, "Objective calculation errors detected.\n");
  if (s->obj != nullptr && lif != nullptr)
    Tlm_FPrintf(lif, "%-40s ---> %g\n", "Objective", s->objective);
  SetBit(s, SLV_STATUS_CALC_OK, Bit(s->s.bits, SLV_STATUS_CALC_OK) && ok != 0);
  // Comes before the residuals, so that they are taken at the repaired point. It is skipped when
  // the user ignores bounds or there are no columns.
  if (s->p.ignore_bounds == 0 && s->n > 0)
    slv_repair_bounds(s->system, s->reg.col.low, s->reg.col.high, mif);
  ok = slv8_calc_residuals(s);
  if (ok == 0 && mif != nullptr)
    Tlm_FPrintf(mif, "Residual calculation errors detected.\n");
  if (rules)
    Tlm_FPrintf(lif, "%-40s ---> %g\n", "Residual norm (unscaled)", s->s.block_residual);
  SetBit(s, SLV_STATUS_CALC_OK, Bit(s->s.bits, SLV_STATUS_CALC_OK) && ok != 0);
  // Marks the scaling stale and runs its countdowns out, so the next Jacobian and
  // slv8_scale_system compute nominals and weights afresh.
  s->accurate = 0;
  s->update.weights = 0;
  s->update.nominals = 0;
  s->update.relnoms = 0;
  s->update.iterative = 0;
  s->variables.accurate = 0;
}

/* Runs the optimiser once from the current point. */
void RunOptimiser(slv8_system_t s) {
  // The table and the user record live in this frame, so they are valid only until conopt_start
  // returns; nothing may keep their addresses.
  slv8_callbacks_t table{};
  slv8_fill_callbacks(&table);
  slv8_user_t user{&table, s};
  s->start[SLV8_OPTION_POS] = 0;
  s->start[SLV8_LOG_LINES] = 0;
  s->start[SLV8_START_WORD] = 1;
  /* a run that reports nothing must not read as the previous run */
  s->code1 = 0;
  // With both codes left at 0, slv8_iterate takes its last branch and marks the run inconsistent.
  s->code2 = 0;
  s->iterations = 0;
  /* the optimiser starts from the current point */
  s->variables.accurate = 0;
  // The run moves the variables, so scaled values stored before it must not be taken as current.
  s->residuals.accurate = 0;
  conopt_start(&s->start[SLV8_START_WORD], &user, &s->mem_size, s->work,
               &s->start[SLV8_WORD1], &s->start[SLV8_WORD2]);
  s->start[SLV8_RUN_FLAG] = 1;
}

void slv8_iterate(slv_system_t server, SlvClientToken asys) {
  slv8_system_t s = Token(asys);
  if (server == nullptr || s == nullptr || check_system(s) != 0) return;
  // The ready bit comes from slv8_update_status, so a token that was not presolved, has converged
  // or has hit a limit gets no run.
  if (!Bit(s->s.bits, SLV_STATUS_READY_TO_SOLVE)) {
    Complain(s, "slv8_iterate", "Not ready to solve.");
    return;
  }
  if (s->s.current_block == -1) {
    slv8_first_block(s);
    // After a resolve without a presolve the run flag is still set, so the block starts as
    // converged. The result of the run below settles the bit in every case.
    SetBit(s, SLV_STATUS_CONVERGED, s->start[SLV8_RUN_FLAG] != 0);
    slv8_update_status(s);
    const char *scale = slv8_char_parm(s, SLV8_SCALEOPT);
    // Done once per start of the block and before the run, when either the switch or the scaling
    // name asks for relation nominals.
    if (slv8_int_parm(s, SLV8_RELNOMSCALE) == 1 ||
        (scale != nullptr &&
         (strcmp(scale, "RELNOM") == 0 || strcmp(scale, "RELNOM+ITERATIVE") == 0)))
      calc_relnoms(s->system);
  }
  FILE *lif = slv8_lif(s);
  if (lif != nullptr &&
      (s->s.block_current_size > 1 || slv8_int_parm(s, SLV8_LIFDS) != 0))
    Tlm_FPrintf(lif, "%s\n", std::string(60, '-').c_str());
  slv8_iteration_begins(s);
  s->obj = slv_get_obj_relation(s->system);
  RunOptimiser(s);
  // Both limits are inclusive, hence the + 1. Rows 0..2 and columns 0..4 give a block size of 5;
  // without relations the row count is 0 and the columns decide.
  const int32_t rows = s->reg.row.high - s->reg.row.low + 1;
  const int32_t cols = s->reg.col.high - s->reg.col.low + 1;
  s->s.block_current_size = std::max(rows, cols);
  // Takes the optimiser's count in place of the one raised above, so the iteration limit is tested
  // against the optimiser's iterations and not the number of runs.
  s->s.block_iteration = s->iterations;
  s->s.iteration = s->iterations;
  // Three outcomes. Codes (1,1) and (2,1) are converged. Otherwise a second code of 1 or 2, as in
  // (3,1) or (1,2), is neither converged nor inconsistent, so slv8_solve may run again unless a
  // limit is reached. Anything else, as (1,3), is inconsistent and ends the loop.
  if ((s->code1 == 1 || s->code1 == 2) && s->code2 == 1) {
    SetBit(s, SLV_STATUS_CONVERGED, true);
    s->s.block_previous_total_size += s->s.block_current_size;
  } else if (s->code2 == 1 || s->code2 == 2) {
    SetBit(s, SLV_STATUS_CONVERGED, false);
    SetBit(s, SLV_STATUS_INCONSISTENT, false);
  } else {
    SetBit(s, SLV_STATUS_CONVERGED, false);
    SetBit(s, SLV_STATUS_INCONSISTENT, true);
  }
  const int safe = slv8_int_parm(s, SLV8_SAFE_CALC);
  // Evaluated again from the relation at the variables' present values, so the stored objective
  // does not depend on what the optimiser reported.
  if (s->obj != nullptr) {
    int ok = 1;
    s->objective = relman_residual(s->obj, &ok, safe);
  } else {
    s->objective = 0.0;
  }
  slv_rel_t **objs = slv_get_solvers_obj_list(s->system);
  // The values and ok flags of these objectives are dropped, so an evaluation error here does not
  // touch the status bits.
  for (int32_t k = 0; objs != nullptr && objs[k] != nullptr; ++k) {
    if (rel_apply_filter(objs[k], &kObjIncluded) == 0) continue;
    int ok = 1;
    relman_residual(objs[k], &ok, safe);
  }
  // Without this slv8_calc_residuals could return at once and leave the block residual of an
  // earlier point.
  s->residuals.accurate = 0;
  slv8_calc_residuals(s);
  slv_status_prepare_costs(&s->s, 0);
  const int32_t b = s->s.current_block;
  if (s->s.cost != nullptr && b >= 0 && b < s->s.costsize) {
    s->s.cost[b].size = s->s.block_current_size;
    s->s.cost[b].iterations = s->s.block_iteration;
    s->s.cost[b].resid = s->s.block_residual;
  }
  // Must precede the status update, which compares the time limit with the block time that
  // includes this run.
  slv8_iteration_ends(s);
  slv8_update_status(s);
}

void slv8_resolve(slv_system_t, SlvClientToken asys) {
  slv8_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  // Keeps the matrix, sizes, work memory and run flag; only the marks and the position start
  // again. Use presolve when the structure may have changed.
  ClearFlags(s, VAR_INBLOCK, REL_INBLOCK | REL_SATISFIED);
  ResetPosition(s);
  slv8_update_status(s);
}

void slv8_solve(slv_system_t server, SlvClientToken asys) {
  slv8_system_t s = Token(asys);
  if (server == nullptr || check_system(s) != 0) return;
  // Each pass is a whole run of the optimiser. The loop ends when slv8_iterate's status update
  // clears the ready bit, and a halt request is noticed only between runs.
  while (Bit(s->s.bits, SLV_STATUS_READY_TO_SOLVE) && slv_halt_requested() == 0)
    slv8_iterate(server, asys);
}

/* The scaling job on the token's matrix, region, vectors and parameters. */
void ScaleJob(slv8_system_t s, slv_scale_job_t *job) {
  job->sys = s->system;
  job->mtx = s->mtx;
  job->reg = &s->reg;
  job->vlist = s->vlist;
  job->rlist = s->rlist;
  job->nominals = &s->nominals;
  job->weights = &s->weights;
  job->residuals = &s->residuals;
  // The countdowns and flags are passed by address, so changes made while scaling stay in the
  // token for the next call. The job itself is good only as long as the token is.
  job->update_nominals = &s->update.nominals;
  job->update_weights = &s->update.weights;
  job->update_jacobian = &s->update.jacobian;
  job->jacobian_accurate = &s->accurate;
  job->jacobian_singular = &s->singular;
  /* an option that is not one of the six scales nothing */
  job->option = s->scaleopt >= 0 ? s->scaleopt : SLV_SCALE_NONE;
  job->toosmall = slv8_real_parm(s, SLV8_TOO_SMALL);
  job->upnom = slv8_int_parm(s, SLV8_UPDATE_NOMINALS);
  job->upwts = slv8_int_parm(s, SLV8_UPDATE_WEIGHTS);
  job->upjac = slv8_int_parm(s, SLV8_UPDATE_JACOBIAN);
  job->itscalelim = slv8_int_parm(s, SLV8_ITSCALELIM);
  job->itscaletol = slv8_real_parm(s, SLV8_ITSCALETOL);
  job->cncols = slv8_int_parm(s, SLV8_DUMPCNORM);
  job->cnlow = slv8_real_parm(s, SLV8_CNLOW);
  job->cnhigh = slv8_real_parm(s, SLV8_CNHIGH);
  job->more_important = s->p.output_more_important;
  job->tag = "slv8";
  job->column_stream = slv8_mif(s);
  job->update_iterative = &s->update.iterative;
}

}  // namespace

int slv8_check_token(slv8_system_t s) { return check_system(s); }

FILE *slv8_mif(slv8_system_t s) { return get_output_file(s->p.output_more_important); }
FILE *slv8_lif(slv8_system_t s) { return get_output_file(s->p.output_less_important); }

void slv8_update_status(slv8_system_t s) {
  const uint32_t bits = s->s.bits;
  // Once converged, the limit bits keep their last values. Otherwise they are set or cleared anew,
  // so raising a limit can make the token ready again. Both limits include equality: with the
  // default 1000, iteration 999 goes on and 1000 stops.
  if (!Bit(bits, SLV_STATUS_CONVERGED)) {
    SetBit(s, SLV_STATUS_TIME_LIMIT_EXCEEDED,
           (double)slv8_int_parm(s, SLV8_TIME_LIMIT) <= s->s.block_cpu_elapsed);
    SetBit(s, SLV_STATUS_ITERATION_LIMIT_EXCEEDED,
           s->s.block_iteration >= slv8_int_parm(s, SLV8_ITER_LIMIT));
  }
  // Read again because the limit bits may just have changed; the earlier copy would miss them.
  const uint32_t now = s->s.bits;
  const bool stop = Bit(now, SLV_STATUS_DIVERGED) || Bit(now, SLV_STATUS_INCONSISTENT) ||
                    Bit(now, SLV_STATUS_ITERATION_LIMIT_EXCEEDED) ||
                    Bit(now, SLV_STATUS_TIME_LIMIT_EXCEEDED);
  // Ready needs no stop and no convergence. OK ignores convergence but also needs good evaluations
  // and full structural rank, so a converged token can still lack OK.
  SetBit(s, SLV_STATUS_READY_TO_SOLVE, !stop && !Bit(now, SLV_STATUS_CONVERGED));
  SetBit(s, SLV_STATUS_OK,
         !stop && Bit(now, SLV_STATUS_CALC_OK) && !Bit(now, SLV_STATUS_STRUCT_SINGULAR));
}

int slv8_calc_objective(slv8_system_t s) {
  // Having no objective counts as a successful evaluation of 0.
  if (s->obj == nullptr) {
    s->objective = 0.0;
    return 1;
  }
  int ok = 1;
  s->objective = relman_residual(s->obj, &ok, slv8_int_parm(s, SLV8_SAFE_CALC));
  // Both tests are needed: an infinite or NaN value counts as an error even when the evaluation
  // reported none. The value is stored all the same.
  return ok != 0 && std::isfinite(s->objective) ? 1 : 0;
}

int slv8_calc_residuals(slv8_system_t s) {
  // The flag is raised by slv8_scale_system when it stores weighted residuals. This function
  // stores unweighted ones and leaves the flag clear, so the vector's contents depend on which of
  // the two wrote last.
  if (s->residuals.accurate != 0) return 1;
  const int safe = slv8_int_parm(s, SLV8_SAFE_CALC);
  const double t0 = slv_cpu_clock();
  // calc_ok is shared beyond this function, so it is raised before the loop and copied to ok
  // straight after, before other code can change it.
  calc_ok = 1;
  for (int32_t r = s->reg.row.low; r <= s->reg.row.high; ++r) {
    slv_rel_t *rel = s->rlist[mtx_org_of_row(s->mtx, r)];
    s->residuals.vec[r] = relman_residual(rel, &calc_ok, safe);
    relman_test_satisfied(rel, s->p.tolerance_feasible);
  }
  const int ok = calc_ok;
  s->s.block_functime += slv_cpu_clock() - t0;
  s->s.block_funcs++;
  // The norm covers the region's rows through the vector's range. Residuals 3 and 4 give norm2 =
  // 25 and a block residual of 5.
  slvvec_square_norm(&s->residuals);
  s->s.block_residual = calc_sqrt_D0(s->residuals.norm2);
  return ok;
}

int slv8_calc_J(slv8_system_t s) {
  const int safe = slv8_int_parm(s, SLV8_SAFE_CALC);
  const double t0 = slv_cpu_clock();
  // Entries from the previous point must go first, so that none of them survives in the new
  // Jacobian. The objective has no row here.
  mtx_clear_region(s->mtx, &s->reg);
  calc_ok = 1;
  for (int32_t r = s->reg.row.low; r <= s->reg.row.high; ++r) {
    double resid = 0.0;
    // One failing row clears the flag, but the loop goes on, so the other rows are still filled.
    if (relman_gradient_to_mtx(s->rlist[r], &kVarFree, s->mtx, &resid, safe) == 0)
      calc_ok = 0;
  }
  const int ok = calc_ok;
  s->s.block_jactime += slv_cpu_clock() - t0;
  s->s.block_jacs++;
  // One countdown step per Jacobian. A countdown of 3 marks the nominals stale at the third call;
  // one of 0 does so at once, which is how slv8_first_block forces new scaling. The weights work
  // the same way.
  if (--s->update.nominals <= 0) s->nominals.accurate = 0;
  if (--s->update.weights <= 0) s->weights.accurate = 0;
  return ok;
}

void slv8_scale_system(slv8_system_t s) {
  slv_scale_job_t job;
  ScaleJob(s, &job);
  // Comes first because the two steps below use the nominals and weights.
  if (s->accurate == 0) scale_matrix(&job);
  if (s->variables.accurate == 0) {
    // Dividing by the nominal brings a variable to unit size: a value of 50 with nominal 100
    // becomes 0.5.
    for (int32_t c = s->reg.col.low; c <= s->reg.col.high; ++c)
      s->variables.vec[c] = var_value(s->vlist[c]) / s->nominals.vec[c];
    slvvec_square_norm(&s->variables);
    s->variables.accurate = 1;
  }
  if (s->residuals.accurate == 0) {
    // Starts from the residual kept in each relation, not from the vector, so weights are not
    // applied twice. The relations must have been evaluated at the present point beforehand. A
    // residual of 0.02 with weight 10 becomes 0.2.
    for (int32_t r = s->reg.row.low; r <= s->reg.row.high; ++r)
      s->residuals.vec[r] = rel_residual(s->rlist[r]) * s->weights.vec[r];
    slvvec_square_norm(&s->residuals);
    s->residuals.accurate = 1;
  }
}

int32_t slv8_register(slv_client_t *client) {
  if (client == nullptr) {
    Tlm_FPrintf(g_error_stream, "slv8_register called with NULL pointer\n");
    return 1;
  }
  // The library is bound before the record is filled in, so a failure leaves the caller's record
  // untouched and the client unregistered.
  if (conopt_bind() != 0) {
    Tlm_FPrintf(g_error_stream, "Registration failure: CONOPT dll unavailable\n");
    return 1;
  }
  client->name = "CONOPT";
  client->ccreate = slv8_create;
  client->cdestroy = slv8_destroy;
  client->celigible = slv8_eligible_solver;
  client->getdefparam = slv8_get_default_parameters;
  client->getparam = slv8_get_parameters;
  client->setparam = slv8_set_parameters;
  client->getstatus = slv8_get_status;
  client->solve = slv8_solve;
  client->presolve = slv8_presolve;
  client->iterate = slv8_iterate;
  client->resolve = slv8_resolve;
  client->getlinsol = slv8_get_linsol_sys;
  client->getlinsys = slv8_get_linsolqr_sys;
  client->get_sys_mtx = slv8_get_sys_mtx;
  client->dumpinternals = slv8_dump_internals;
  return 0;
}
