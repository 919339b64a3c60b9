/* The conditional-modelling solver's step: the logical solve, the
 * reconfiguration, the continuous step by the nonlinear solver or the
 * optimiser, the return to the first boundary crossed, and the detection
 * of a boundary point with the enumeration of its neighbouring
 * subregions. */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "solver/slv9_internal.h"
#include "solver/slv_calc.h"
#include "solver/slv_common.h"
#include "solver/slv_relman.h"
#include "solver/slv_whencfg.h"
#include "utilities/print.h"

namespace {

// Each filter is a mask followed by the required value, so with the two equal a boundary or
// variable passes only when the named flag is set.
const bnd_filter_t kAtZero = {BND_AT_ZERO, BND_AT_ZERO};
const bnd_filter_t kCrossed = {BND_CROSSED, BND_CROSSED};
const dis_filter_t kChanging = {DIS_VAL_MODIFIED, DIS_VAL_MODIFIED};
const rel_filter_t kResidualRels = {REL_INCLUDED | REL_EQUALITY,
                                    REL_INCLUDED | REL_EQUALITY};
// The structural verdicts that CopyStructure takes over from a sub-solver as one group. The other
// status bits are handled one at a time.
constexpr uint32_t kStructureBits =
    SLV_STATUS_OVER_DEFINED | SLV_STATUS_UNDER_DEFINED | SLV_STATUS_STRUCT_SINGULAR;

void SetBit(slv9_system_t s, uint32_t bit, bool on) {
  s->s.bits = on ? s->s.bits | bit : s->s.bits & ~bit;
}
bool Bit(uint32_t bits, uint32_t bit) { return (bits & bit) != 0; }

void Error2(const char *where, const char *what) {
  Tlm_FPrintf(g_error_stream, "ERROR:  (slv9) %s\n", where);
  Tlm_FPrintf(g_error_stream, "         %s\n", what);
}

// The three bits are cleared before the sub-solver's are merged in, so a verdict it has withdrawn
// does not linger in this solver's status.
void CopyStructure(slv9_system_t s, const slv_status_t *sub) {
  s->s.bits = (s->s.bits & ~kStructureBits) | (sub->bits & kStructureBits);
}
void CopyConverged(slv9_system_t s, const slv_status_t *sub) {
  SetBit(s, SLV_STATUS_CONVERGED, Bit(sub->bits, SLV_STATUS_CONVERGED));
}

// Sets costsize to one record more than there are blocks, but does not touch the cost array
// itself; PrepareContinuousStep calls RenewCost straight afterwards for that. The block iteration
// count is copied only when flag is exactly 1.
void CopyBlockStatus(slv_status_t *to, const slv_status_t *from, int flag) {
  to->number_of_blocks = from->number_of_blocks;
  to->costsize = from->number_of_blocks + 1;
  to->block_residual = from->block_residual;
  to->block_current_size = from->block_current_size;
  to->current_block = from->current_block;
  to->block_previous_total_size = from->block_previous_total_size;
  if (flag == 1) to->block_iteration = from->block_iteration;
}

/* A zeroed cost array of cost-size records in place of the old one. */
void RenewCost(slv9_system_t s) {
  free(s->s.cost);
  s->s.cost = nullptr;
  if (s->s.costsize > 0) {
    s->s.cost = static_cast<struct slv_block_cost *>(
        calloc(static_cast<size_t>(s->s.costsize), sizeof(struct slv_block_cost)));
    // The size goes back to zero before the throw, so costsize does not claim records that were
    // not allocated. slv9_iterate catches the exception and ends the solve as diverged.
    if (s->s.cost == nullptr) {
      s->s.costsize = 0;
      throw std::bad_alloc();
    }
  }
}

/* The current block's cost record from the sub-solver's figures and, for a
 * different previous block, that block's record from the sub-solver's own
 * one; indices outside either array are left alone. */
void UpdateBlockCost(slv_status_t *st, const slv_status_t *sub, int32_t current,
                     int32_t previous) {
  if (current < 0 || st->cost == nullptr) return;
  // A local copy of the sub-solver's status has its cost pointer, size and current block
  // redirected to this solver's own, so the save routine files the sub-solver's figures in
  // st->cost and leaves the sub-solver's array alone.
  slv_status_t figures = *sub;
  figures.cost = st->cost;
  figures.costsize = st->costsize;
  figures.current_block = current;
  slv_status_save_block_cost(&figures);
  if (previous != -1 && previous != current && previous >= 0 && previous < st->costsize &&
      sub->cost != nullptr && previous < sub->costsize) {
    struct slv_block_cost &to = st->cost[previous];
    // The structure assignment would overwrite the whole record, so this solver's own reorder
    // method is set aside and put back.
    const int32_t reorder = to.reorder_method;
    to = sub->cost[previous];
    to.reorder_method = reorder;
  }
}

/* A NULL-terminated copy of the list's discrete variables. */
std::vector<slv_dis_t *> DisArray(gl_list_t list) {
  // Lists count from 1, the array from 0. Because of the closing NULL, even an empty list gives an
  // array that can be walked to its end.
  std::vector<slv_dis_t *> a;
  const unsigned long n = gl_length(list);
  a.reserve(n + 1);
  for (unsigned long k = 1; k <= n; ++k)
    a.push_back(static_cast<slv_dis_t *>(gl_fetch(list, k)));
  a.push_back(nullptr);
  return a;
}

/* The current leaf cases of the WHENs of the variables, sorted; false
 * when none could be had. */
bool CurrentCases(slv_dis_t **dvars, slv9_subregion_t *into) {
  int32_t count = 0;
  int32_t *cases = whencfg_get_current_cases(dvars, &count);
  if (cases == nullptr) {
    into->cases.clear();
    into->count = 0;
    return false;
  }
  // The array belongs to this function and is freed once slv9_sort_cases has copied it. Sorting
  // makes two configurations comparable entry by entry, whatever order their cases were reported
  // in.
  into->cases = slv9_sort_cases(cases, count);
  into->count = count;
  free(cases);
  return true;
}

/* The case flags of every WHEN of the system, nested ones included, kept
 * to be put back. */
class CaseFlags {
 public:
  // The flags are read at construction, so the object must be made before anything alters the
  // current cases. Restore can be called more than once because the saved pairs are not consumed.
  explicit CaseFlags(slv_system_t sys) {
    slv_when_t **whens = slv_get_solvers_when_list(sys);
    for (int32_t k = 0; whens != nullptr && whens[k] != nullptr; ++k) Keep(whens[k]);
  }
  void Restore() const {
    for (const auto &[c, flags] : kept_) when_case_set_flags(c, flags);
  }

 private:
  // Recurses through the WHENs nested in each case. A WHEN reached by two routes is saved twice,
  // with the same flags both times, so restoring it twice does no harm.
  void Keep(slv_when_t *w) {
    gl_list_t cases = when_cases(w);
    for (unsigned long k = 1; cases != nullptr && k <= gl_length(cases); ++k) {
      slv_case_t *c = static_cast<slv_case_t *>(gl_fetch(cases, k));
      kept_.emplace_back(c, when_case_flags(c));
      gl_list_t nested = when_case_whens(c);
      for (unsigned long n = 1; nested != nullptr && n <= gl_length(nested); ++n)
        Keep(static_cast<slv_when_t *>(gl_fetch(nested, n)));
    }
  }
  std::vector<std::pair<slv_case_t *, uint32_t>> kept_;
};

/* The discrete variables' values and previous values at entry. */
struct EntryValues {
  std::vector<int32_t> value, previous;
};

// The entry arrays are in dvlist order, one element per variable. The previous value is put back
// too, since some_dis_vars_changed compares against it. DIS_VAL_MODIFIED is not touched.
void RestoreDiscrete(slv9_system_t s, const EntryValues &e) {
  for (size_t k = 0; k < e.value.size(); ++k) {
    slv_dis_t *d = s->dvlist[k];
    dis_set_inst_and_field_value(d, e.value[k]);
    dis_set_value(d, e.value[k]);
    dis_set_previous_value(d, e.previous[k]);
  }
}

// Compares with the values at entry, not with the variables' previous values. Marks are set and
// not cleared here, so over a series of logical solves they add up to the set of variables that
// changed in at least one of them.
void slv9_mark_changed_dvars(slv9_system_t s, const EntryValues &e) {
  for (size_t k = 0; k < e.value.size(); ++k) {
    slv_dis_t *d = s->dvlist[k];
    if (dis_flagbit(d, DIS_INWHEN) != 0 && dis_flagbit(d, DIS_BOOLEAN) != 0 &&
        dis_value(d) != e.value[k])
      dis_set_flagbit(d, DIS_VAL_MODIFIED, 1);
  }
}

/* The enumeration of the perturbations of the boundaries at zero: both
 * marks of each, a logical solve for each combination. False when a halt
 * was requested. */
bool do_perturbation_combinations(slv9_system_t s, const EntryValues &e,
                                  const std::vector<int32_t> &at_zero, size_t i) {
  // Each level of the recursion owns one boundary, and the solve happens only at the last level.
  // With two boundaries the marks run (1,1), (1,0), (0,1), (0,0): four logical solves. A completed
  // run leaves every mark at 0; a halted one leaves them as they stood, for the caller to clear.
  const size_t n = at_zero.size();
  if (i >= n) {
    Error2("do_perturbation_combinations", "Wrong boundary index as argument");
    return true;
  }
  slv_bnd_t *b = s->blist[at_zero[i]];
  for (int mark = 1; mark >= 0; --mark) {
    if (slv_halt_requested() != 0) return false;
    bnd_set_flagbit(b, BND_PERTURB, mark);
    if (i + 1 < n) {
      if (!do_perturbation_combinations(s, e, at_zero, i + 1)) return false;
      continue;
    }
    slv9_logical_solve(s);
    slv_status_t st{};
    slv_get_status(s->system, &st);
    // A combination whose logical solve fails is reported and adds no marks, but the enumeration
    // goes on with the next one.
    if (Bit(st.bits, SLV_STATUS_CONVERGED)) {
      slv9_mark_changed_dvars(s, e);
    } else {
      Tlm_FPrintf(g_error_stream, "WARNING: \n");
      Tlm_FPrintf(g_error_stream, "(slv9) do_perturbation_combinations\n");
      Tlm_FPrintf(g_error_stream, " Not convergence in logical solver \n");
    }
  }
  return true;
}

/* The 2^m assignments of the changing variables, true before false with
 * the last one fastest, each with its case list. False when a halt was
 * requested. */
bool do_dvar_values_combinations(slv_dis_t **dvars, std::vector<slv9_subregion_t> *out,
                                 int32_t m, int32_t k) {
  // k counts from 1, so level k sets dvars[k - 1]. For two variables the values run (1,1), (1,0),
  // (0,1), (0,0).
  if (k < 1 || k > m) {
    Tlm_FPrintf(g_error_stream, "ERROR: (slv9) do_dvar_values_combinations\n");
    Tlm_FPrintf(g_error_stream, "        Wrong discrete var index as argument\n");
    return true;
  }
  for (int value = 1; value >= 0; --value) {
    if (slv_halt_requested() != 0) return false;
    dis_set_inst_and_field_value(dvars[k - 1], value);
    if (k < m) {
      if (!do_dvar_values_combinations(dvars, out, m, k + 1)) return false;
      continue;
    }
    slv9_subregion_t r;
    // The result is stored even when no cases were found, with valid at 0, so a full run appends
    // exactly 2^m entries. slv9_drop_repeated_subregions and the caller sort out the unusable
    // ones.
    r.valid = CurrentCases(dvars, &r) ? 1 : 0;
    out->push_back(std::move(r));
  }
  return true;
}

// Despite its name this is a yes or no test: it returns 1 at the first boundary that passes the
// filter and has at least one of the bits in also. The caller must have checked that blist is not
// NULL.
int CountBoundaries(slv9_system_t s, const bnd_filter_t *filter, uint32_t also) {
  for (int32_t k = 0; s->blist[k] != nullptr; ++k)
    if (bnd_apply_filter(s->blist[k], filter) != 0 &&
        (bnd_flags(s->blist[k]) & also) != 0)
      return 1;
  return 0;
}

// With the ready bit cleared, the next call of slv9_iterate refuses to run.
void StopWithMessage(slv9_system_t s, const char *why) {
  SetBit(s, SLV_STATUS_READY_TO_SOLVE, false);
  Tlm_FPrintf(g_error_stream, "(slv9) slv9_iterate\n");
  Tlm_FPrintf(g_error_stream, "%s", why);
}

void AnnounceCrossing() {
  Tlm_FPrintf(g_error_stream, "\n");
  Tlm_FPrintf(g_error_stream, "Boundary(ies) crossed \n");
  Tlm_FPrintf(g_error_stream, "Returning to boundary first crossed \n");
}

/* Brings a step that crossed a boundary back to the first one crossed. */
void ReturnToBoundary(slv9_system_t s, slv9_values_t *values,
                      const var_filter_t *filter) {
  // The order matters. The bisection moves only variables of the crossed boundaries, so
  // slv9_apply_factor must then bring every filtered variable to the same fraction of the step.
  // Only after that do the boundary flags and the residuals describe the final point. The saved
  // values are empty afterwards.
  AnnounceCrossing();
  ++s->crossings;
  const double factor = return_to_first_boundary(s, values, filter);
  slv9_apply_factor(s, values, filter, factor);
  update_boundaries(s);
  slv9_update_residuals(s);
}

void ClearNonbasicMarks(slv9_system_t s, int value) {
  for (int32_t k = 0; s->mvlist != nullptr && s->mvlist[k] != nullptr; ++k)
    var_set_flagbit(s->mvlist[k], VAR_NONBASIC, value);
}

/* Steps 6 and 7: the optimiser or the nonlinear solver installed and
 * presolved when its turn begins; false when it is the optimiser. */
void PrepareContinuousStep(slv9_system_t s, bool reconfigured, slv9_values_t *values) {
  const bool optimizer = s->degrees_of_freedom != 0;
  slv9_install(s, optimizer ? SLV9_OPTIMIZER : SLV9_NONLINEAR);
  // The start of the step is recorded before the sub-solver runs; ReturnToBoundary later
  // interpolates from these values.
  slv9_save_values(s, &values->before);
  if (optimizer) ClearNonbasicMarks(s, 0);
  ++s->continuous_steps;
  slv_status_t sub{};
  // A presolve is due at the first continuous step and whenever the configuration has changed,
  // since the sub-solver's earlier analysis then describes a different set of relations.
  if (s->continuous_steps == 1 || reconfigured) {
    Tlm_FPrintf(g_error_stream, optimizer ? "Iterating with Optimizer: \n"
                                          : "Iterating with Non Linear solver.\n");
    slv_presolve(s->system);
    slv_get_status(s->system, &sub);
    if (!optimizer) CopyStructure(s, &sub);
    // The step count doubles as the flag, so the nonlinear solver's block iteration is taken over
    // only at step 1. A reconfiguration at step 5, say, passes 5 and keeps the count already held.
    CopyBlockStatus(&s->s, &sub, optimizer ? 0 : s->continuous_steps);
    RenewCost(s);
    if (optimizer) return;
  }
  slv_get_status(s->system, &sub);
  CopyStructure(s, &sub);
  // The sub-solver can still report convergence from the previous step although this solver went
  // on, for instance because that solution lay beyond a boundary and the variables were moved
  // back. It is then presolved again to start from the present point.
  if (Bit(sub.bits, SLV_STATUS_CONVERGED)) {
    slv_presolve(s->system);
    slv_get_status(s->system, &sub);
    CopyBlockStatus(&s->s, &sub, 0);
    RenewCost(s);
  } else if (optimizer && !Bit(sub.bits, SLV_STATUS_READY_TO_SOLVE)) {
    slv_resolve(s->system);
  }
}

/* Steps 6 to 12: one step of the continuous sub-solver. */
void ContinuousStep(slv9_system_t s, bool reconfigured) {
  slv9_values_t values;
  PrepareContinuousStep(s, reconfigured, &values);
  // CopyBlockStatus overwrites current_block below, so the block worked on before the iteration is
  // kept here for UpdateBlockCost, which also brings that block's record up to date if the
  // sub-solver moved on.
  const int32_t remembered = s->s.current_block;
  ++s->continuous_calls;
  slv_iterate(s->system);
  // The end values must be taken before ReturnToBoundary moves the variables, and the boundaries
  // updated before anything asks whether one was crossed.
  slv9_save_values(s, &values.after);
  update_boundaries(s);
  slv_status_t sub{};
  slv_get_status(s->system, &sub);
  CopyConverged(s, &sub);
  CopyStructure(s, &sub);
  CopyBlockStatus(&s->s, &sub, 0);
  UpdateBlockCost(&s->s, &sub, s->s.current_block, remembered);
  // Convergence counts only if no boundary was crossed on the way. slv9_must_stop is called here
  // as well, because it also records the limit bits.
  if (Bit(s->s.bits, SLV_STATUS_CONVERGED) && some_boundaries_crossed(s) == 0) {
    SetBit(s, SLV_STATUS_READY_TO_SOLVE, false);
    if (slv9_must_stop(s, &sub) != 0)
      StopWithMessage(s, " Not convergence in nonlinear step\n");
    return;
  }
  // A converged point beyond a boundary was found with the relations of the side just left, so it
  // is not accepted as a solution and the solve stays open.
  SetBit(s, SLV_STATUS_CONVERGED, false);
  SetBit(s, SLV_STATUS_READY_TO_SOLVE, true);
  if (some_boundaries_crossed(s) != 0) ReturnToBoundary(s, &values, &SLV9_FREE_VARS);
  if (slv9_must_stop(s, &sub) != 0)
    StopWithMessage(s, " Not convergence in nonlinear step\n");
}

/* Steps 13 to 15: the step across the boundary. */
void BoundaryStep(slv9_system_t s, std::vector<slv9_subregion_t> subregions,
                  int32_t start, gl_list_t changing) {
  // at_a_boundary leaves the logical solver installed, so this solver's own token is put back
  // before the boundary optimisation.
  slv9_install(s, SLV9_SELF);
  slv9_values_t values;
  slv9_save_values(s, &values.before);
  Tlm_FPrintf(g_error_stream, "\n");
  Tlm_FPrintf(g_error_stream, "Solving Optimization Problem at boundary: \n");
  ++s->boundary_steps;
  if (optimize_at_boundary(s, std::move(subregions), start, changing, &values) != 0) {
    slv9_save_values(s, &values.after);
    update_boundaries(s);
    // The boundary step moves the variables of all the alternatives, not just those active now, so
    // going back needs the wider filter than the one a continuous step uses.
    if (some_boundaries_crossed(s) != 0)
      ReturnToBoundary(s, &values, &SLV9_ALTERNATIVE_VARS);
    slv9_update_status(s);
    return;
  }
  // No accepted step across the boundary means that the present point is taken as the solution, so
  // the solve ends as converged.
  SetBit(s, SLV_STATUS_CONVERGED, true);
  SetBit(s, SLV_STATUS_READY_TO_SOLVE, false);
  Tlm_FPrintf(g_error_stream, "(slv9) slv9_iterate\n");
  Tlm_FPrintf(g_error_stream, " No progress can be achieved: \n");
  Tlm_FPrintf(g_error_stream, " Solution at current boundary \n");
}

void Step(slv9_system_t s, gl_list_t changing) {
  // With degrees of freedom left, the boundary test waits until the optimiser has taken a step
  // since the presolve; without any, it is made from the first iteration on. A boundary step uses
  // up the whole iteration.
  if (s->degrees_of_freedom == 0 || s->continuous_steps != 0) {
    int32_t count = 0, start = -1;
    std::vector<slv9_subregion_t> subregions;
    if (at_a_boundary(s, &count, &subregions, &start, changing) == 1) {
      BoundaryStep(s, std::move(subregions), start, changing);
      return;
    }
  }
  slv9_logical_solve(s);
  slv_status_t logical{};
  slv_get_status(s->system, &logical);
  CopyConverged(s, &logical);
  // A logical solve that did not converge is not enough to stop: unless slv9_must_stop agrees, the
  // iteration carries on with the values reached.
  if (!Bit(logical.bits, SLV_STATUS_CONVERGED) && slv9_must_stop(s, &logical) != 0) {
    StopWithMessage(s, " Not convergence in logical solver \n");
    return;
  }
  bool reconfigured = false;
  if (some_dis_vars_changed(s) != 0) {
    // Reconfiguring changes which relations are included, so the stored residuals are recomputed
    // before the continuous solver sees them.
    whencfg_reconfigure(s->system);
    slv9_update_residuals(s);
    reconfigured = true;
  }
  ContinuousStep(s, reconfigured);
}

}  // namespace

void slv9_iterate(slv_system_t server, SlvClientToken asys) {
  slv9_system_t s = static_cast<slv9_system_t>(asys);
  if (server == nullptr || s == nullptr || slv9_check_token(s) != 0) return;
  if (!Bit(s->s.bits, SLV_STATUS_READY_TO_SOLVE)) {
    Error2("slv9_iterate", "Not ready to solve.");
    return;
  }
  // From here on there is no early return, so that the clock is stopped again and this solver's
  // own token is reinstalled even when memory runs out.
  slv9_iteration_begins(s);
  gl_list_t changing = gl_create(8);
  try {
    if (changing == nullptr) throw std::bad_alloc();
    Step(s, changing);
  } catch (const std::bad_alloc &) {
    Error2("slv9_iterate", "Insufficient memory.");
    SetBit(s, SLV_STATUS_DIVERGED, true);
    SetBit(s, SLV_STATUS_READY_TO_SOLVE, false);
  }
  slv9_install(s, SLV9_SELF);
  gl_destroy(changing);
  slv9_iteration_ends(s);
}

int some_boundaries_at_zero(slv9_system_t s) {
  if (s->blist == nullptr) {
    Error2("some_boundaries_at_zero", "Boundary list was never set.");
    return 0;
  }
  return CountBoundaries(s, &kAtZero, BND_IN_LOGREL);
}

int some_boundaries_crossed(slv9_system_t s) {
  if (s->blist == nullptr) {
    Error2("some_boundaries_crossed", "Boundary list was never set.");
    return 0;
  }
  return CountBoundaries(s, &kCrossed, BND_IN_LOGREL);
}

int some_dis_vars_changed(slv9_system_t s) {
  if (s->dvlist == nullptr) {
    Error2("some_dis_vars_changed", "Discrete variable list was never set.");
    return 0;
  }
  for (int32_t k = 0; s->dvlist[k] != nullptr; ++k) {
    slv_dis_t *d = s->dvlist[k];
    if (dis_kind(d) == DIS_KIND_BOOLEAN && dis_flagbit(d, DIS_INWHEN) != 0 &&
        dis_value(d) != dis_previous_value(d))
      return 1;
  }
  return 0;
}

void update_boundaries(slv9_system_t s) {
  if (s->blist == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv9) update_boundaries.\n");
    Tlm_FPrintf(g_error_stream, "         Boundary list was never set.\n");
    return;
  }
  for (int32_t k = 0; s->blist[k] != nullptr; ++k) {
    slv_bnd_t *b = s->blist[k];
    // Each call shifts the current status into the previous one, so call this once per move: a
    // second call at the same point finds both equal and clears BND_CROSSED.
    bnd_set_flagbit(b, BND_PRE_STATUS, (bnd_flags(b) & BND_CUR_STATUS) != 0);
    bnd_set_flagbit(b, BND_CUR_STATUS, bnd_calc_satisfied(b) != 0);
    const bool real = bnd_kind(b) == 0;
    // BND_AT_ZERO still holds the result of the previous call here and is refreshed only
    // afterwards. A boundary that was at zero and is now left therefore does not count as crossed;
    // swapping the two statements would change that.
    bnd_set_flagbit(b, BND_CROSSED,
                    real && bnd_status_cur(b) != bnd_status_pre(b) &&
                        (bnd_flags(b) & BND_AT_ZERO) == 0);
    bnd_set_flagbit(b, BND_AT_ZERO, real && bnd_calc_at_zero(b) != 0);
  }
}

std::vector<int32_t> slv9_sort_cases(const int32_t *cases, int32_t count) {
  std::vector<int32_t> sorted;
  if (cases == nullptr || count <= 0) return sorted;
  // The input is filled from position 1, so element 0 is skipped: with 7, 3, 5 at positions 1 to 3
  // and a count of 3 the result is 3, 5, 7.
  sorted.assign(cases + 1, cases + 1 + count);
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

// Keeps the first of equal subregions and relies on sorted case lists. For the lists {1,3}, {1,4},
// {1,3} and an empty one, the third and fourth become invalid. Flags are only cleared, never set.
void slv9_drop_repeated_subregions(std::vector<slv9_subregion_t> *subregions) {
  std::vector<slv9_subregion_t> &r = *subregions;
  for (size_t k = 0; k < r.size(); ++k) {
    if (r[k].count == 0) {
      r[k].valid = 0;
      continue;
    }
    for (size_t j = 0; j < k; ++j)
      if (r[j].count == r[k].count && r[j].cases == r[k].cases) {
        r[k].valid = 0;
        break;
      }
  }
}

int at_a_boundary(slv9_system_t s, int32_t *count,
                  std::vector<slv9_subregion_t> *subregions, int32_t *start,
                  gl_list_t changing) {
  *count = 0;
  *start = -1;
  subregions->clear();
  if (slv9_check_token(s) != 0) return 0;
  if (s->blist == nullptr) {
    Error2("at_a_boundary", "Boundary list was never set.");
    return 0;
  }
  if (s->dvlist == nullptr) {
    Error2("at_a_boundary", "Discrete Variable list was never set.");
    return 0;
  }
  if (some_boundaries_at_zero(s) == 0) return 0;
  std::vector<int32_t> at_zero;
  for (int32_t k = 0; s->blist[k] != nullptr; ++k) {
    bnd_set_flagbit(s->blist[k], BND_PERTURB, 0);
    // Here the at-zero flag alone decides, without the logical relation test of
    // some_boundaries_at_zero, so once that test has passed the other boundaries at zero are
    // perturbed too.
    if (bnd_apply_filter(s->blist[k], &kAtZero) != 0) at_zero.push_back(k);
  }
  // Taken before the enumeration, because asking for the current cases changes the flags that mark
  // them.
  const CaseFlags cases(s->system);
  EntryValues entry;
  for (int32_t k = 0; s->dvlist[k] != nullptr; ++k) {
    dis_set_flagbit(s->dvlist[k], DIS_VAL_MODIFIED, 0);
    entry.value.push_back(dis_value(s->dvlist[k]));
    entry.previous.push_back(dis_previous_value(s->dvlist[k]));
  }
  // The common way out once something may have been altered: perturbation marks, change marks,
  // discrete values and case flags go back, and the output lists are emptied.
  auto give_up = [&]() {
    for (int32_t k = 0; s->blist[k] != nullptr; ++k)
      bnd_set_flagbit(s->blist[k], BND_PERTURB, 0);
    for (int32_t k = 0; s->dvlist[k] != nullptr; ++k)
      dis_set_flagbit(s->dvlist[k], DIS_VAL_MODIFIED, 0);
    RestoreDiscrete(s, entry);
    cases.Restore();
    gl_reset(changing);
    subregions->clear();
    return 0;
  };
  const int32_t nzero = static_cast<int32_t>(at_zero.size());
  if (nzero > SLV9_ENUMERATION_LIMIT) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv9) at_a_boundary\n");
    Tlm_FPrintf(g_error_stream,
                "         %d boundaries at zero; at most %d are examined.\n", nzero,
                SLV9_ENUMERATION_LIMIT);
    return give_up();
  }
  const int32_t on = 1, off = 0;
  slv9_set_subsolver_parameter(s, SLV9_LOGICAL, bool_parm, "perturbboundaries", &on);
  const bool finished = nzero == 0 || do_perturbation_combinations(s, entry, at_zero, 0);
  // Switched off before the outcome is examined, so that a halted enumeration does not leave the
  // logical solver perturbing boundaries.
  slv9_set_subsolver_parameter(s, SLV9_LOGICAL, bool_parm, "perturbboundaries", &off);
  if (!finished) return give_up();
  // No marked variable means that neither side of the boundaries alters a WHEN, so there is no
  // other configuration to move to.
  const int32_t nchanging = slv_count_solvers_dvars(s->system, &kChanging);
  if (nchanging == 0) {
    Tlm_FPrintf(g_error_stream, "Not really at a boundary\n");
    return give_up();
  }
  if (nchanging > SLV9_ENUMERATION_LIMIT) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv9) at_a_boundary\n");
    Tlm_FPrintf(g_error_stream,
                "         %d discrete variables change at the boundary; at most %d are "
                "examined.\n",
                nchanging, SLV9_ENUMERATION_LIMIT);
    return give_up();
  }
  for (int32_t k = 0; s->dvlist[k] != nullptr; ++k)
    if (dis_apply_filter(s->dvlist[k], &kChanging) != 0) {
      gl_append(changing, s->dvlist[k]);
      dis_set_flagbit(s->dvlist[k], DIS_VAL_MODIFIED, 0);
    }
  // The logical solves left their last results in the variables. The entry values are needed again
  // because the next enumeration sets only the changing variables and leaves the others as they
  // are.
  RestoreDiscrete(s, entry);
  std::vector<slv_dis_t *> dvars = DisArray(changing);
  std::vector<slv9_subregion_t> all;
  all.reserve(size_t{1} << nchanging);
  if (!do_dvar_values_combinations(dvars.data(), &all, nchanging, 1)) return give_up();
  slv9_drop_repeated_subregions(&all);
  int32_t valid = 0;
  for (const slv9_subregion_t &r : all) valid += r.valid != 0 ? 1 : 0;
  if (valid == 0) {
    Tlm_FPrintf(g_error_stream, "ERROR: at least one subregion must be found\n");
    return give_up();
  }
  // All the assignments led to the same set of cases, so crossing would change nothing.
  if (valid == 1) {
    Tlm_FPrintf(g_error_stream, "Not really at a boundary\n");
    return give_up();
  }
  for (slv9_subregion_t &r : all)
    if (r.valid != 0) subregions->push_back(std::move(r));
  // The enumeration ended with all changing variables false. The entry values must be back before
  // the current configuration is asked for, and the case flags are restored only after that query,
  // which disturbs them again.
  RestoreDiscrete(s, entry);
  slv9_subregion_t current;
  CurrentCases(dvars.data(), &current);
  cases.Restore();
  for (size_t k = 0; k < subregions->size(); ++k)
    if ((*subregions)[k].count == current.count &&
        (*subregions)[k].cases == current.cases) {
      *start = static_cast<int32_t>(k);
      break;
    }
  if (*start < 0)
    Tlm_FPrintf(g_error_stream, "PANIC: original configuration not found\n");
  *count = static_cast<int32_t>(subregions->size());
  return 1;
}

double return_to_first_boundary(slv9_system_t s, const slv9_values_t *values,
                                const var_filter_t *filter) {
  if (slv9_check_token(s) != 0) return 1.0;
  if (s->blist == nullptr) {
    Error2("return_to_first_boundary", "Boundary list was never set.");
    return 1.0;
  }
  // Keeps the side each boundary was on before the step, since update_boundaries overwrites both
  // status flags in every pass of the bisection.
  struct Crossed {
    slv_bnd_t *b;
    bool pre;
  };
  std::vector<Crossed> crossed;
  std::vector<slv_var_t *> vars;
  for (int32_t k = 0; s->blist[k] != nullptr; ++k) {
    slv_bnd_t *b = s->blist[k];
    if (bnd_apply_filter(b, &kCrossed) == 0) continue;
    crossed.push_back({b, bnd_status_pre(b) != 0});
    slv_var_t **inc = bnd_real_incidence(b);
    // A variable shared by several boundaries appears more than once. That is harmless, as its
    // value is computed from the saved arrays and not from its present value.
    for (int32_t v = 0; inc != nullptr && v < bnd_n_real_incidences(b); ++v)
      vars.push_back(inc[v]);
  }
  if (crossed.empty()) return 1.0;
  // Bisection on the step fraction: at lower no crossed boundary has changed side, at upper at
  // least one has. With a first crossing at 0.3 the factors run 0.5, 0.25, 0.375, 0.3125, 0.28125
  // and so on, until the stopping test below holds.
  double lower = 0.0, upper = 1.0, factor = 1.0;
  const int32_t limit = slv9_int_parm(s, SLV9_ITER_BIS_LIMIT);
  for (int32_t pass = 1;; ++pass) {
    if (pass > limit) {
      Tlm_FPrintf(g_error_stream, "ERROR:  (slv9) return_to_first_boundary\n");
      Tlm_FPrintf(g_error_stream, "Could not find the first boundary crossed \n");
      Tlm_FPrintf(g_error_stream, "Returning the last factor calculated\n");
      break;
    }
    factor = (lower + upper) / 2.0;
    for (slv_var_t *v : vars) {
      if (var_apply_filter(v, filter) == 0) continue;
      // The saved arrays are in master-list order, so the master index finds the entry; a variable
      // without one keeps its value.
      const int32_t j = var_mindex(v);
      if (j < 0 || static_cast<size_t>(j) >= values->before.size() ||
          static_cast<size_t>(j) >= values->after.size())
        continue;
      var_set_value(v,
                    values->before[j] + (values->after[j] - values->before[j]) * factor);
    }
    update_boundaries(s);
    bool changed = false;
    for (const Crossed &c : crossed)
      if ((bnd_status_cur(c.b) != 0) != c.pre) changed = true;
    // A factor beyond the crossing is not accepted even if a boundary reads as zero there. The
    // search ends normally only on the original side.
    if (changed) {
      upper = factor;
      continue;
    }
    lower = factor;
    bool at_zero = false;
    for (const Crossed &c : crossed) {
      // The previous pass may have been on the far side and left its status behind. Both flags are
      // set to the original side, so that the next update compares with that.
      bnd_set_flagbit(c.b, BND_CUR_STATUS, c.pre);
      bnd_set_flagbit(c.b, BND_PRE_STATUS, c.pre);
      if ((bnd_flags(c.b) & BND_AT_ZERO) != 0) at_zero = true;
    }
    if (at_zero) break;
  }
  return factor;
}

// The logical solver stays installed, so that callers can read its result with slv_get_status
// directly afterwards.
void slv9_logical_solve(slv9_system_t s) {
  slv9_install(s, SLV9_LOGICAL);
  ++s->logical_solves;
  slv_presolve(s->system);
  slv_solve(s->system);
}

void slv9_save_values(slv9_system_t s, std::vector<double> *values) {
  values->clear();
  for (int32_t k = 0; s->mvlist != nullptr && s->mvlist[k] != nullptr; ++k)
    values->push_back(var_value(s->mvlist[k]));
}

void slv9_apply_factor(slv9_system_t s, slv9_values_t *values, const var_filter_t *filter,
                       double factor) {
  for (int32_t k = 0; s->mvlist != nullptr && s->mvlist[k] != nullptr; ++k) {
    const size_t j = static_cast<size_t>(k);
    // Stops at the end of the shorter array, so missing values leave the remaining variables
    // alone.
    if (j >= values->before.size() || j >= values->after.size()) break;
    if (var_apply_filter(s->mvlist[k], filter) == 0) continue;
    // For example, a variable going from 2 to 6 with a factor of 0.25 is set to 3.
    var_set_value(s->mvlist[k],
                  values->before[j] + (values->after[j] - values->before[j]) * factor);
  }
  values->before.clear();
  values->after.clear();
}

void slv9_update_residuals(slv9_system_t s) {
  slv_rel_t **rels = slv_get_master_rel_list(s->system);
  const int32_t n = slv_get_num_master_rels(s->system);
  if (rels == nullptr || n <= 0) return;
  // Floating-point errors are ignored while the residuals are evaluated. The value returned by the
  // push must go to the matching pop, so do not return between the two.
  const int pushed = calc_fpe_ignore_push(calc_rel_kinds(rels, n));
  for (int32_t k = 0; k < n; ++k)
    if (rel_apply_filter(rels[k], &kResidualRels) != 0)
      relman_residual(rels[k], nullptr, 1);
  calc_fpe_ignore_pop(pushed);
}
