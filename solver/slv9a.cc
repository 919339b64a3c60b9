/* The logical-relation solver "DAZez": its client record, parameters,
 * creation, presolve with its structural set-up, the block iteration with
 * the direct solves of singleton blocks, perturbation mode, resolve, the
 * status rule, the solve loop and destruction. */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compiler/logrel_eval.h"
#include "solver/slv9a.h"
#include "solver/slv9a_internal.h"
#include "solver/slv_block.h"
#include "solver/slv_common.h"
#include "solver/slv_rel.h"
#include "utilities/print.h"

// SolveSingleton calls through this pointer, so a replacement must keep the same results: 1 for a
// single solution, 2 for several, -1 for none, 0 for bad input.
int32_t (*g_slv9a_solve_log_singleton)(slv_system_t sys, slv_logrel_t *lrel,
                                       slv_dis_t *dis, FILE *fp, int perturb,
                                       gl_list_t list) = slv_solve_log_singleton;

namespace {

/* Discrete variables taking part: incident boolean_vars, active, not
 * fixed. Logical relations taking part: included and active. */
const dis_filter_t kDisUsed = {DIS_INCIDENT | DIS_BVAR | DIS_FIXED | DIS_ACTIVE,
                               DIS_INCIDENT | DIS_BVAR | DIS_ACTIVE};
// The first mask selects the bits to look at and the second gives the values they must have. Here
// both are equal, so both bits must be set; in kDisUsed above, DIS_FIXED is only in the first, so
// it must be clear.
const logrel_filter_t kLogrelUsed = {LOGREL_INCLUDED | LOGREL_ACTIVE,
                                     LOGREL_INCLUDED | LOGREL_ACTIVE};
/* The boundaries the conditional-modelling solver marked for perturbation. */
const bnd_filter_t kBndPerturbed = {BND_PERTURB, BND_PERTURB};
/* This solver's in-block marks. */
constexpr uint32_t kDisInBlock = 0x20;
constexpr uint32_t kLogrelInBlock = 0x40;

const char kDashes[] = "------------------------------------------------------------\n";

slv9a_system_t Token(SlvClientToken t) { return static_cast<slv9a_system_t>(t); }

// Only SLV9A_OK passes. A null handle is dealt with before the switch, since integrity cannot be
// read through it.
int check_system(slv9a_system_t s) {
  if (s == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv9a) check_system\n");
    Tlm_FPrintf(g_error_stream, "        NULL system handle.\n");
    return 1;
  }
  switch (s->integrity) {
    case SLV9A_OK:
      return 0;
    case SLV9A_DESTROYED:
      Tlm_FPrintf(g_error_stream, "ERROR:  (slv9a) check_system\n");
      Tlm_FPrintf(g_error_stream, "        System was recently destroyed.\n");
      return 1;
    default:
      Tlm_FPrintf(g_error_stream, "ERROR:  (slv9a) check_system\n");
      Tlm_FPrintf(g_error_stream, "        System reused or never allocated.\n");
      return 1;
  }
}

FILE *Mif(slv9a_system_t s) { return get_output_file(s->p.output_more_important); }
FILE *Lif(slv9a_system_t s) { return get_output_file(s->p.output_less_important); }
bool Detailed(slv9a_system_t s) {
  return slv9a_int_parm(s, SLV9A_SHOW_LESS_IMPORTANT) != 0;
}

/* Writes on fp when it could be opened. */
template <typename... Args>
void Put(FILE *fp, const char *format, Args... args) {
  if (fp != nullptr) Tlm_FPrintf(fp, format, args...);
}

void SetBit(slv9a_system_t s, uint32_t bit, bool on) {
  s->s.bits = on ? s->s.bits | bit : s->s.bits & ~bit;
}
// Tests the live status word, so in update_status a test sees the bits set a few lines earlier.
bool Bit(slv9a_system_t s, uint32_t bit) { return (s->s.bits & bit) != 0; }

/* The status rule: the Newton client's, with a block of several logical
 * relations as one more stop. */
void update_status(slv9a_system_t s) {
  // After convergence the limit bits are frozen, so a late time limit cannot spoil a finished
  // solve. Reaching the limit is enough: 30 block iterations against a limit of 30 stop the
  // solver.
  if (!Bit(s, SLV_STATUS_CONVERGED)) {
    SetBit(s, SLV_STATUS_TIME_LIMIT_EXCEEDED,
           s->s.block_cpu_elapsed >= (double)slv9a_int_parm(s, SLV9A_TIME_LIMIT));
    SetBit(s, SLV_STATUS_ITERATION_LIMIT_EXCEEDED,
           s->s.block_iteration >= slv9a_int_parm(s, SLV9A_ITER_LIMIT));
  }
  // The size test reads the current block only; after ResetBlockPosition the size is 0 and does
  // not stop anything, which lets the first iteration go looking for a block.
  const bool stop = Bit(s, SLV_STATUS_DIVERGED) || Bit(s, SLV_STATUS_INCONSISTENT) ||
                    Bit(s, SLV_STATUS_TIME_LIMIT_EXCEEDED) ||
                    Bit(s, SLV_STATUS_ITERATION_LIMIT_EXCEEDED) ||
                    s->s.block_current_size > 1;
  SetBit(s, SLV_STATUS_READY_TO_SOLVE, !stop && !Bit(s, SLV_STATUS_CONVERGED));
  SetBit(s, SLV_STATUS_OK,
         !stop && Bit(s, SLV_STATUS_CALC_OK) && !Bit(s, SLV_STATUS_STRUCT_SINGULAR));
}

/* The clock is read at the start of each slot that times its work, unless
 * the solve loop keeps it current: then the reading that ended the last
 * iteration starts this one. */
void start_clock(slv9a_system_t s) {
  if (s->clock_running == 0) s->clock = slv_cpu_clock();
}

// Clears singleton_solved so that only a direct solve made in this iteration is booked as function
// time by iteration_ends.
void iteration_begins(slv9a_system_t s) {
  ++s->s.block_iteration;
  ++s->s.iteration;
  s->singleton_solved = 0;
  if (Detailed(s) && s->s.block_current_size > 1) {
    Put(Lif(s), "\n%-40s ---> %d\n", "Iteration", s->s.block_iteration);
    Put(Lif(s), "%-40s ---> %d\n", "Total iteration", s->s.iteration);
  }
}

void iteration_ends(slv9a_system_t s) {
  const double now = slv_cpu_clock();
  const double elapsed = now - s->clock;
  // Inside the solve loop this reading also starts the next iteration, so no time falls between
  // the two. With readings of 2.0, 2.5 and 2.9 seconds, the iterations are charged 0.5 and 0.4.
  s->clock = now;
  s->s.block_cpu_elapsed += elapsed;
  s->s.cpu_elapsed += elapsed;
  /* a direct solve is all its iteration does */
  if (s->singleton_solved != 0) s->s.block_functime += elapsed;
  s->singleton_solved = 0;
  if (Detailed(s) && s->s.block_current_size > 1) {
    Put(Lif(s), "%-40s ---> %g\n", "Elapsed time", s->s.block_cpu_elapsed);
    Put(Lif(s), "%-40s ---> %g\n", "Total elapsed time", s->s.cpu_elapsed);
  }
}

/* The logical relation at a row position of the matrix, the discrete
 * variable at a column position (the lists are never reordered). */
slv_logrel_t *LogrelAtRow(slv9a_system_t s, int32_t row) {
  // The matrix order is the larger of the two counts, so some positions have no record behind
  // them. With 3 logical relations and 5 discrete variables the order is 5, and a row whose
  // original index is 3 or 4 gives null.
  int32_t k = mtx_org_of_row(s->mtx, row);
  return k >= 0 && k < s->lrtot ? s->lrlist[k] : nullptr;
}
slv_dis_t *DisAtCol(slv9a_system_t s, int32_t col) {
  // The same range test as for rows, here against the number of discrete variables.
  int32_t k = mtx_org_of_col(s->mtx, col);
  return k >= 0 && k < s->dvtot ? s->dvlist[k] : nullptr;
}

/* Evaluates the logical relation with the call's perturbation switch and
 * list and sets its satisfied flag from the value; false when it cannot be
 * evaluated (the flag is cleared then). */
bool EvaluateSatisfied(slv9a_system_t s, slv_logrel_t *lr) {
  // The return value tells whether the evaluation worked, not whether the relation holds; callers
  // read LOGREL_SATISFIED for that. A nonzero result of the evaluator means failure.
  int value = 0;
  if (LogRelCalcResidualPostfix(logrel_instance(lr), &value, s->perturb,
                                s->perturb_list) != 0) {
    logrel_set_flagbit(lr, LOGREL_SATISFIED, 0);
    return false;
  }
  logrel_set_flagbit(lr, LOGREL_SATISFIED, value != 0);
  return true;
}

// Evaluates nothing: it trusts the LOGREL_SATISFIED flags as they stand. A position without a
// logical relation counts as not converged, and so does a failed calculation.
bool block_converged(slv9a_system_t s) {
  if (!Bit(s, SLV_STATUS_CALC_OK)) return false;
  for (int32_t r = s->reg.row.low; r <= s->reg.row.high; ++r) {
    slv_logrel_t *lr = LogrelAtRow(s, r);
    if (lr == nullptr || logrel_flagbit(lr, LOGREL_SATISFIED) == 0) return false;
  }
  return true;
}

/* Past the last block of a structurally singular system: the logical
 * relations the assignment left out must hold by themselves. */
void CheckUnassigned(slv9a_system_t s) {
  // The assigned logical relations fill the first rank rows and the rest follow. With 7 used and a
  // rank of 5, the size becomes 2 and rows 5 and 6 are checked.
  s->s.block_current_size = s->lrused - s->rank;
  const bool detailed = Detailed(s);
  if (detailed) {
    Put(Lif(s), kDashes);
    Put(Lif(s), "%-40s ---> %d\n", "Unassigned Log Rels", s->s.block_current_size);
  }
  bool all = true;
  for (int32_t r = s->rank; r < s->lrused; ++r) {
    slv_logrel_t *lr = LogrelAtRow(s, r);
    if (lr == nullptr) {
      all = false;
      continue;
    }
    // A relation that cannot be evaluated clears the calculation flag, which alone is enough to
    // end as inconsistent below.
    if (!EvaluateSatisfied(s, lr)) SetBit(s, SLV_STATUS_CALC_OK, false);
    if (logrel_flagbit(lr, LOGREL_SATISFIED) == 0) all = false;
  }
  // Either outcome settles the solve: one sets the converged bit, the other the inconsistent bit,
  // and update_status clears the ready bit for both.
  if (Bit(s, SLV_STATUS_CALC_OK) && all) {
    if (detailed) Put(Lif(s), "\nUnassigned logrels ok. You lucked out.\n");
    SetBit(s, SLV_STATUS_CONVERGED, true);
  } else {
    if (detailed)
      Put(Lif(s), "\nProblem inconsistent:  %s.\n", "Unassigned logrels not satisfied");
    SetBit(s, SLV_STATUS_INCONSISTENT, true);
  }
  if (detailed) Put(Lif(s), kDashes);
}

// Closes the current block, then opens the next one or settles the final status when no block is
// left.
void move_to_next_block(slv9a_system_t s) {
  slv_status_t &st = s->s;
  const bool detailed = Detailed(s);
  // At -1 no block has been entered, so there is no cost to save and no region to unmark.
  if (st.current_block >= 0) {
    // Saved before the per-block counters are set back to zero further down.
    slv_status_save_block_cost(&st);
    if (detailed && st.block_current_size > 1)
      Put(Lif(s), "Block %d converged.\n", st.current_block);
    for (int32_t c = s->reg.col.low; c <= s->reg.col.high; ++c) {
      slv_dis_t *d = DisAtCol(s, c);
      if (d != nullptr) dis_set_flagbit(d, kDisInBlock, 0);
    }
    for (int32_t r = s->reg.row.low; r <= s->reg.row.high; ++r) {
      slv_logrel_t *lr = LogrelAtRow(s, r);
      if (lr != nullptr) logrel_set_flagbit(lr, kLogrelInBlock, 0);
    }
    // Adds the size of the block being left, so the total covers the finished blocks and not the
    // one about to be opened.
    st.block_previous_total_size += st.block_current_size;
  }
  ++st.current_block;
  slv_block_info_t *bi = s->log_block_info;
  // The index is held against both the status count and the block table, so it cannot run past
  // either.
  if (bi != nullptr && bi->block != nullptr && st.current_block < st.number_of_blocks &&
      st.current_block < bi->nblocks) {
    s->reg = bi->block[st.current_block];
    // Takes the longer side of the region: rows 4 to 4 with columns 4 to 4 give 1, a singleton,
    // while rows 4 to 6 with columns 4 to 6 give 3, which update_status treats as a stop.
    st.block_current_size = std::max(s->reg.col.high - s->reg.col.low + 1,
                                     s->reg.row.high - s->reg.row.low + 1);
    st.block_iteration = 0;
    st.block_cpu_elapsed = 0.0;
    st.block_functime = 0.0;
    st.block_jactime = 0.0;
    st.block_funcs = 0;
    st.block_jacs = 0;
    if (detailed && st.block_current_size > 1) Put(Lif(s), kDashes);
    if (detailed) {
      Put(Lif(s), "\n%-40s ---> %d in [%d..%d]\n", "Current block number",
          st.current_block, 0, st.number_of_blocks - 1);
      Put(Lif(s), "%-40s ---> %d\n", "Current block size", st.block_current_size);
    }
    // Each block starts with a clean calculation flag, since block_converged refuses to look at
    // the satisfied flags without it.
    SetBit(s, SLV_STATUS_CALC_OK, true);
    return;
  }
  // Past the last block, a system of full rank has every used logical relation in a block and so
  // has converged. A singular one still has relations outside the blocks, which CheckUnassigned
  // judges.
  if (!Bit(s, SLV_STATUS_STRUCT_SINGULAR)) {
    SetBit(s, SLV_STATUS_CONVERGED, true);
    return;
  }
  CheckUnassigned(s);
}

// Skips blocks whose relations are already marked satisfied. The converged and block number tests
// come before block_converged because past the last block the region still describes the one just
// left.
void find_next_unconverged_block(slv9a_system_t s) {
  do {
    move_to_next_block(s);
  } while (!Bit(s, SLV_STATUS_CONVERGED) && s->s.current_block < s->s.number_of_blocks &&
           block_converged(s));
}

/* The used mark of every record, kept at a structural set-up; false when
 * memory runs out. */
bool KeepUsedMarks(slv9a_system_t s) {
  // Needs dvtot and lrtot to be current, since they size the arrays and bound the loops. The marks
  // of the previous set-up are dropped first.
  free(s->dv_was_used);
  free(s->lr_was_used);
  // The extra byte keeps the request above zero, so a null result means lack of memory and not an
  // empty list.
  s->dv_was_used = static_cast<unsigned char *>(calloc((size_t)s->dvtot + 1, 1));
  s->lr_was_used = static_cast<unsigned char *>(calloc((size_t)s->lrtot + 1, 1));
  if (s->dv_was_used == nullptr || s->lr_was_used == nullptr) return false;
  for (int32_t k = 0; k < s->dvtot; ++k)
    s->dv_was_used[k] = dis_apply_filter(s->dvlist[k], &kDisUsed) != 0;
  for (int32_t k = 0; k < s->lrtot; ++k)
    s->lr_was_used[k] = logrel_apply_filter(s->lrlist[k], &kLogrelUsed) != 0;
  return true;
}

/* The records whose standing under the set-up's filters differs from the
 * last set-up's. */
int32_t StructuralChanges(slv9a_system_t s) {
  // Without marks there is nothing to compare with, so a change is reported and the caller sets up
  // again.
  if (s->dv_was_used == nullptr || s->lr_was_used == nullptr) return 1;
  // The counts are compared first because the loops below index the mark arrays by the old totals.
  if (slv_get_num_solvers_dvars(s->system) != s->dvtot ||
      slv_get_num_solvers_logrels(s->system) != s->lrtot)
    return 1;
  int32_t changes = 0;
  // A record counts once if it entered or left the used set. One discrete variable that has become
  // fixed since the last set-up gives 1, which is enough for a new partition.
  for (int32_t k = 0; k < s->dvtot; ++k)
    if ((dis_apply_filter(s->dvlist[k], &kDisUsed) != 0) != (s->dv_was_used[k] != 0))
      ++changes;
  for (int32_t k = 0; k < s->lrtot; ++k)
    if ((logrel_apply_filter(s->lrlist[k], &kLogrelUsed) != 0) !=
        (s->lr_was_used[k] != 0))
      ++changes;
  return changes;
}

// Counts what takes part, stores the marks that StructuralChanges compares with, partitions the
// logical relations and derives the structural bits from the result.
void StructuralAnalysis(slv9a_system_t s) {
  slv_system_t sys = s->system;
  s->lrused = slv_count_solvers_logrels(sys, &kLogrelUsed);
  s->dvused = slv_count_solvers_dvars(sys, &kDisUsed);
  // Must be set before KeepUsedMarks, which sizes its arrays by these totals.
  s->lrtot = slv_get_num_solvers_logrels(sys);
  s->dvtot = slv_get_num_solvers_dvars(sys);
  if (!KeepUsedMarks(s)) {
    /* without the marks the next presolve sets up again */
    free(s->dv_was_used);
    free(s->lr_was_used);
    s->dv_was_used = s->lr_was_used = nullptr;
  }
  if (s->lrtot != 0 && slv_log_block_partition(sys) != 0) {
    Tlm_FPrintf(g_error_stream, "Structural Analysis:Error in slv_log_block_partition\n");
    return;
  }
  s->log_block_info = slv_get_solvers_log_blocks(sys);
  s->rank = s->log_block_info != nullptr ? s->log_block_info->rank : 0;
  // Example: 6 logical relations on 4 discrete variables set the over-defined bit, and as the rank
  // cannot exceed 4 the singular bit is set too. With 4 relations, 6 variables and rank 4 only the
  // under-defined bit is set.
  SetBit(s, SLV_STATUS_OVER_DEFINED, s->dvused < s->lrused);
  SetBit(s, SLV_STATUS_UNDER_DEFINED, s->lrused < s->dvused);
  SetBit(s, SLV_STATUS_STRUCT_SINGULAR, s->rank < s->lrused);
  s->s.number_of_blocks = s->log_block_info != nullptr ? s->log_block_info->nblocks : 0;
}

// Stops at n or at the null entry that ends the list, whichever comes first; several bits can be
// cleared in one call.
void ClearLogrelFlags(slv9a_system_t s, int32_t n, uint32_t bits) {
  for (int32_t k = 0; k < n && s->lrlist[k] != nullptr; ++k)
    logrel_set_flagbit(s->lrlist[k], bits, 0);
}
void ClearDisFlags(slv9a_system_t s, int32_t n, uint32_t bits) {
  for (int32_t k = 0; k < n && s->dvlist[k] != nullptr; ++k)
    dis_set_flagbit(s->dvlist[k], bits, 0);
}

// Block -1 is what slv9a_iterate tests for to search for the first block. The size must be 0
// before update_status runs, or a block of several relations left over from an earlier solve would
// stop the new one at once.
void ResetBlockPosition(slv9a_system_t s) {
  s->s.current_block = -1;
  s->s.block_current_size = 0;
  SetBit(s, SLV_STATUS_CALC_OK, true);
  s->s.block_iteration = 0;
}

/* Perturbation mode for this call: the parameter on and some boundary
 * marked; the list of the marked boundaries' conditions. */
void StartPerturbation(slv9a_system_t s) {
  // Both fields are cleared first, so every early return leaves the mode off. It is switched on
  // only at the end, which means that perturb = 1 always comes with a list.
  s->perturb = 0;
  s->perturb_list = nullptr;
  if (slv9a_int_parm(s, SLV9A_PERTURB_BOUNDARIES) == 0 || s->bndlist == nullptr) return;
  // Counts the marked boundaries first, to size the list and to leave without allocating when
  // there are none.
  const int32_t marked = slv_count_solvers_bnds(s->system, &kBndPerturbed);
  if (marked <= 0) return;
  s->perturb_list = gl_create((unsigned long)marked);
  if (s->perturb_list == nullptr) return;
  for (int32_t k = 0; s->bndlist[k] != nullptr; ++k) {
    slv_bnd_t *b = s->bndlist[k];
    if (bnd_apply_filter(b, &kBndPerturbed) == 0) continue;
    Instance *cond = nullptr;
    // The list holds instances, so the condition is cast by the kind of boundary: a real one
    // carries a relation, a logical one a logical relation. A boundary of another kind adds
    // nothing.
    if (bnd_kind(b) == BND_KIND_REAL)
      cond = rel_instance(static_cast<slv_rel_t *>(bnd_condition(b)));
    else if (bnd_kind(b) == BND_KIND_LOGICAL)
      cond = logrel_instance(static_cast<slv_logrel_t *>(bnd_condition(b)));
    if (cond != nullptr) gl_append(s->perturb_list, cond);
  }
  s->perturb = 1;
}
// Called by whoever started the mode: slv9a_solve after its loop, or slv9a_iterate when it runs
// alone.
void EndPerturbation(slv9a_system_t s) {
  gl_destroy(s->perturb_list);
  s->perturb_list = nullptr;
  s->perturb = 0;
}

/* A direct solve that found several values or none: inconsistent, with
 * what was being solved on the more-important output. */
void ReportInconsistent(slv9a_system_t s, FILE *mif, const char *what,
                        const slv_dis_t *dis, const slv_logrel_t *lr) {
  // The bit is set before the output is tested, so a missing output file never hides the failure
  // from the status.
  SetBit(s, SLV_STATUS_INCONSISTENT, true);
  if (mif == nullptr) return;
  Tlm_FPrintf(mif, "%s for the discrete variable:\n", what);
  slv_print_dis_label(mif, s->system, dis);
  Tlm_FPrintf(mif, "\nwhen solving the logical relation:\n");
  slv_print_logrel_label(mif, s->system, lr);
  Tlm_FPrintf(mif, "\n");
}

/* Solves the singleton block directly. */
void SolveSingleton(slv9a_system_t s) {
  // Both sides of a singleton region have one position, so the low ends name the whole block.
  const int32_t row = s->reg.row.low, col = s->reg.col.low;
  slv_logrel_t *lr = LogrelAtRow(s, row);
  slv_dis_t *dis = DisAtCol(s, col);
  const bool detailed = Detailed(s);
  FILE *lif = Lif(s);
  if (detailed && lif != nullptr) {
    Tlm_FPrintf(lif, "%-40s ---> (%d)", "Singleton relation", row);
    slv_print_logrel_label(lif, s->system, lr);
    Tlm_FPrintf(lif, "\n");
    Tlm_FPrintf(lif, "%-40s ---> (%d)", "Singleton variable", col);
    slv_print_dis_label(lif, s->system, dis);
    Tlm_FPrintf(lif, "\n");
  }
  // Tells iteration_ends to add the elapsed time to block_functime as well.
  s->singleton_solved = 1;
  const int32_t result = g_slv9a_solve_log_singleton(s->system, lr, dis, Mif(s),
                                                     s->perturb, s->perturb_list);
  // Only result 1 moves on to another block. Every other result sets a bit that update_status
  // treats as a stop and falls to the common end below, with the current block unchanged.
  switch (result) {
    case 1:
      if (detailed) Put(lif, "Directly solved.\n");
      /* it holds by construction */
      logrel_set_flagbit(lr, LOGREL_SATISFIED, 1);
      // The time has to be booked before the search, because move_to_next_block saves the cost of
      // this block and then sets its timers to zero.
      iteration_ends(s);
      find_next_unconverged_block(s);
      // Comes after the search so that the status reflects the block just entered, or convergence
      // when none is left.
      update_status(s);
      return;
    case 2:
      if (detailed) Put(lif, "Directly solved.\n");
      ReportInconsistent(s, Mif(s), "Multiple solution exists", dis, lr);
      break;
    case -1:
      ReportInconsistent(s, Mif(s), "No solution exists", dis, lr);
      break;
    default:
      /* bad input (0) or an unexpected result: the block cannot be solved,
       * and solving it again would give the same, so the iteration stops
       * here as diverged */
      if (result == 0) {
        if (detailed) Put(lif, "Unable to directly solve a logical relation.\n");
        Put(lif, "Bad discrete variable or logrel\n");
      }
      SetBit(s, SLV_STATUS_DIVERGED, true);
      break;
  }
  iteration_ends(s);
  update_status(s);
}

/* ---- slots ---- */

int32_t slv9a_get_default_parameters(slv_system_t server, SlvClientToken asys,
                                     slv_parameters_t *parameters) {
  slv9a_system_t s = Token(asys);
  if (slv_begin_parameters(parameters, SLV9A_PA_SIZE) != 0) return -1;
  const bool bind = server != nullptr && s != nullptr;
  int index = 0;
  auto def = [&](int kind, const char *name, const char *label, int v, int lo, int hi,
                 int page) {
    int n = slv_add_parameter(parameters, kind, name, label, label, slv_parm_int(v),
                              slv_parm_int(lo), slv_parm_int(hi), page);
    // Binds by order of the calls: showmoreimportant is 0, timelimit 3, perturbboundaries 5. The
    // index also advances after a failed addition, so later parameters keep their positions, which
    // the SLV9A_ index constants must match.
    if (bind && n > 0) s->parm_array[index] = &parameters->parms[n - 1].info;
    ++index;
  };
  def(bool_parm, "showmoreimportant", "showmoreimportant", 1, 0, 1, -1);
  def(bool_parm, "showlessimportant", "detailed solving info", 0, 0, 1, 2);
  def(bool_parm, "autoresolve", "auto-resolve", 1, 0, 1, 2);
  def(int_parm, "timelimit", "time limit (CPU sec/block)", 1500, 1, 20000, 1);
  def(int_parm, "iterationlimit", "max iterations/block", 30, 1, 20000, 1);
  // Off by default. Its name and kind are what a caller going through slv9_set_subsolver_parameter
  // has to match to turn it on.
  def(bool_parm, "perturbboundaries", "perturb boundaries", 0, 0, 1, -1);
  return 1;
}

// On entry statusindex holds the number stored in p.whose; on return it is 0 for success, 1 for
// lack of memory, -2 without discrete variables and -1 without logical relations.
SlvClientToken slv9a_create(slv_system_t server, int32_t *statusindex) {
  slv9a_system_t s = static_cast<slv9a_system_t>(calloc(1, sizeof(*s)));
  if (s == nullptr) {
    *statusindex = 1;
    return nullptr;
  }
  s->system = server;
  // The table is part of the record, so the bound pointers live as long as the client does; it
  // must be in place before the defaults are filled in.
  s->p.parms = s->pa;
  s->p.dynamic_parms = 0;
  s->p.parm_capacity = SLV9A_PA_SIZE;
  slv9a_get_default_parameters(server, s, &s->p);
  s->integrity = SLV9A_OK;
  s->presolved = 0;
  s->p.output_more_important = stdout;
  s->p.output_less_important = stdout;
  s->p.whose = *statusindex;
  s->s.bits = SLV_STATUS_OK | SLV_STATUS_CALC_OK;
  s->s.costsize = 0;
  s->s.cost = nullptr;
  s->dvlist = slv_get_solvers_dvar_list(server);
  s->lrlist = slv_get_solvers_logrel_list(server);
  s->bndlist = slv_get_solvers_bnd_list(server);
  /* the lists of an analysed system exist even when empty */
  if (s->dvlist == nullptr || s->dvlist[0] == nullptr) {
    slv_destroy_parms(&s->p);
    free(s);
    Tlm_FPrintf(g_error_stream, "DAZez called with no discrete variables.\n");
    *statusindex = -2;
    return nullptr;
  }
  if (s->lrlist == nullptr || s->lrlist[0] == nullptr) {
    slv_destroy_parms(&s->p);
    free(s);
    Tlm_FPrintf(g_error_stream, "DAZez called with no logical relations.\n");
    *statusindex = -1;
    return nullptr;
  }
  // An empty boundary list is stored as null, so that StartPerturbation and slv9a_iterate need
  // only one test for a problem without boundaries.
  if (s->bndlist != nullptr && s->bndlist[0] == nullptr) s->bndlist = nullptr;
  // Left until the system has been accepted, so a refused one keeps its values as they were.
  slv_default_unassigned_dvars(server);
  *statusindex = 0;
  return s;
}

// Releases what the client owns: parameters, matrix, used marks and cost array. The dvlist, lrlist
// and bndlist came from the system and are left to it. Returns 1 without releasing anything when
// the handle is not valid.
int32_t slv9a_destroy(slv_system_t server, SlvClientToken asys) {
  slv9a_system_t s = Token(asys);
  if (server == nullptr || s == nullptr) return 1;
  if (check_system(s) != 0) return 1;
  slv_destroy_parms(&s->p);
  if (s->mtx != nullptr) mtx_destroy(s->mtx);
  s->mtx = nullptr;
  free(s->dv_was_used);
  free(s->lr_was_used);
  s->integrity = SLV9A_DESTROYED;
  free(s->s.cost);
  free(s);
  return 0;
}

// Counts only logical relations that are included and active, whereas slv9a_create asks merely for
// a list that is not empty.
int32_t slv9a_eligible_solver(slv_system_t server) {
  return slv_count_solvers_logrels(server, &kLogrelUsed) > 0 ? 1 : 0;
}

// The copy shares this client's table through its parms pointer, which is how
// slv9_set_subsolver_parameter can change a value without calling slv9a_set_parameters.
void slv9a_get_parameters(slv_system_t server, SlvClientToken asys,
                          slv_parameters_t *parameters) {
  slv9a_system_t s = Token(asys);
  if (server == nullptr || check_system(s) != 0) return;
  *parameters = s->p;
}

void slv9a_set_parameters(slv_system_t server, SlvClientToken asys,
                          slv_parameters_t *parameters) {
  slv9a_system_t s = Token(asys);
  if (server == nullptr || check_system(s) != 0) return;
  s->p = *parameters;
}

void slv9a_get_status(slv_system_t, SlvClientToken asys, slv_status_t *status) {
  slv9a_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  *status = s->s;
}

slv_linsol_sys_t slv9a_get_linsol_sys(slv_system_t server, SlvClientToken asys) {
  if (server != nullptr && asys != nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv9a) slv9a_get_linsol_sys\n");
    Tlm_FPrintf(g_error_stream, "         slv9a has no linsol sys\n");
  }
  return nullptr;
}

linsolqr_system_t slv9a_get_linsolqr_sys(slv_system_t server, SlvClientToken asys) {
  if (server != nullptr && asys != nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv9a) slv9a_get_linsolqr_sys\n");
    Tlm_FPrintf(g_error_stream, "         slv9a has no linsolqr sys\n");
  }
  return nullptr;
}

// Null before the first presolve. The matrix stays the client's: a presolve that sets up again
// destroys it and makes another, so the pointer should not be kept across presolves.
mtx_matrix_t slv9a_get_sys_mtx(slv_system_t server, SlvClientToken asys) {
  slv9a_system_t s = Token(asys);
  if (server == nullptr || check_system(s) != 0) return nullptr;
  return s->mtx;
}

void slv9a_dump_internals(slv_system_t, SlvClientToken asys, int32_t level) {
  if (check_system(Token(asys)) != 0) return;
  if (level > 0) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv9a) slv9a_dump_internals\n");
    Tlm_FPrintf(g_error_stream, "         slv9a does not dump its internals.\n");
  }
}

// Sets up the structure when needed, then rewinds counters and block position so that
// slv9a_iterate can start from the first block.
void slv9a_presolve(slv_system_t, SlvClientToken asys) {
  slv9a_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  start_clock(s);
  iteration_begins(s);
  if (s->dvlist == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv9a) slv9a_presolve\n");
    Tlm_FPrintf(g_error_stream, "        Discrete Variable list was never set.\n");
    return;
  }
  if (s->lrlist == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv9a) slv9a_presolve\n");
    Tlm_FPrintf(g_error_stream, "        Logical Relation list was never set.\n");
    return;
  }
  // The first presolve always sets up; later ones do so only when a discrete variable or logical
  // relation has entered or left the used set, or the counts differ. Otherwise matrix and
  // partition are kept.
  const bool setup = s->presolved == 0 || StructuralChanges(s) != 0;
  ClearLogrelFlags(s, s->lrtot, LOGREL_SATISFIED);
  if (setup) {
    // The matrix is square, so its order is the larger count: 3 logical relations and 5 discrete
    // variables need order 5.
    s->cap = std::max(slv_get_num_solvers_logrels(s->system),
                      slv_get_num_solvers_dvars(s->system));
    ClearDisFlags(s, s->dvtot, kDisInBlock);
    ClearLogrelFlags(s, s->lrtot, kLogrelInBlock | LOGREL_SATISFIED);
    s->presolved = 1;
    // The row and column order of the former partition goes with the old matrix. The new one must
    // exist before StructuralAnalysis, whose partition LogrelAtRow and DisAtCol later read through
    // it.
    if (s->mtx != nullptr) mtx_destroy(s->mtx);
    s->mtx = mtx_create();
    if (s->mtx != nullptr) mtx_set_order(s->mtx, s->cap);
    StructuralAnalysis(s);
    s->s.current_reordered_block = -2;
  }
  slv_status_reset_counters(&s->s);
  slv_status_prepare_costs(&s->s, setup ? 1 : 0);
  // Also takes back the block iteration counted by iteration_begins, so presolving does not use up
  // the limit.
  ResetBlockPosition(s);
  update_status(s);
  iteration_ends(s);
  // Follows iteration_ends, which adds the time of this presolve to cpu_elapsed. The last entry
  // receives it: with a costsize of 4 that is cost[3].
  if (s->s.cost != nullptr) s->s.cost[s->s.costsize - 1].time = s->s.cpu_elapsed;
}

// One call either finds the first block or works on the current one. A solved singleton also moves
// on to the next block that still needs work.
void slv9a_iterate(slv_system_t server, SlvClientToken asys) {
  slv9a_system_t s = Token(asys);
  if (server == nullptr || check_system(s) != 0) return;
  if (!Bit(s, SLV_STATUS_READY_TO_SOLVE)) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv9a) slv9a_iterate\n");
    Tlm_FPrintf(g_error_stream, "        Not ready to solve.\n");
    return;
  }
  start_clock(s);
  if (slv9a_int_parm(s, SLV9A_PERTURB_BOUNDARIES) != 0 && s->bndlist == nullptr) {
    Put(Lif(s), "No boundaries in the problem. The solver cannot\n");
    Put(Lif(s), "work in perturbation mode \n");
    // The ready bit is cleared directly, without update_status, which would derive it anew from
    // the other bits and could raise it again, keeping the solve loop running.
    SetBit(s, SLV_STATUS_READY_TO_SOLVE, false);
    iteration_ends(s);
    return;
  }
  /* the marks do not change while a solve runs, so its iterations share
   * the mode it set up */
  const bool held = s->perturb_held != 0;
  if (!held) StartPerturbation(s);
  // Every exit after this point calls it, so a list built for a single call is not left behind.
  auto end_perturbation = [&] {
    if (!held) EndPerturbation(s);
  };
  // The first call only positions the solver: it solves nothing and counts no iteration. Within
  // the solve loop its time is charged to the next iteration, as the clock is not read again.
  if (s->s.current_block == -1) {
    find_next_unconverged_block(s);
    update_status(s);
    end_perturbation();
    return;
  }
  iteration_begins(s);
  if (s->s.block_current_size == 1) {
    SolveSingleton(s);
    end_perturbation();
    return;
  }
  Put(Lif(s), "block number = %d \n", s->s.current_block);
  Put(Lif(s), "block size = %d \n", s->s.block_current_size);
  Put(Lif(s), "block iteration = %d \n", s->s.block_iteration);
  Put(Lif(s), "Multiple logical relations in block.\n");
  Put(Lif(s), "Not supported in this solver.\n");
  iteration_ends(s);
  update_status(s);
  end_perturbation();
}

// Keeps the matrix and partition of the last presolve and does not look for structural changes.
// Clearing the satisfied flags makes each block be solved again instead of being skipped as
// converged.
void slv9a_resolve(slv_system_t, SlvClientToken asys) {
  slv9a_system_t s = Token(asys);
  if (check_system(s) != 0) return;
  ClearDisFlags(s, slv_get_num_solvers_dvars(s->system), kDisInBlock);
  ClearLogrelFlags(s, slv_get_num_solvers_logrels(s->system),
                   kLogrelInBlock | LOGREL_SATISFIED);
  slv_status_reset_counters(&s->s);
  ResetBlockPosition(s);
  update_status(s);
}

void slv9a_solve(slv_system_t server, SlvClientToken asys) {
  slv9a_system_t s = Token(asys);
  if (server == nullptr || check_system(s) != 0) return;
  // Read once for the whole loop; from then on iteration_ends keeps it current, and clock_running
  // stops start_clock from reading it again.
  s->clock = slv_cpu_clock();
  s->clock_running = 1;
  // Built once and shared by all iterations. The held mark is set only afterwards and tells
  // slv9a_iterate to leave the list alone.
  StartPerturbation(s);
  s->perturb_held = 1;
  // The loop ends when update_status clears the ready bit or a halt is requested. The steps after
  // it run in both cases, so a later single iteration again sets up its own clock and perturbation
  // list.
  while (Bit(s, SLV_STATUS_READY_TO_SOLVE) && slv_halt_requested() == 0)
    slv9a_iterate(server, asys);
  s->perturb_held = 0;
  EndPerturbation(s);
  s->clock_running = 0;
}

}  // namespace

// VADov finds this solver by the name set here, which must match the logsolvers parameter. Returns
// 1 for a null record, otherwise 0.
int32_t slv9a_register(slv_client_t *client) {
  if (client == nullptr) {
    Tlm_FPrintf(g_error_stream, "slv9a_register called with NULL pointer\n");
    return 1;
  }
  client->name = "DAZez";
  client->ccreate = slv9a_create;
  client->cdestroy = slv9a_destroy;
  client->celigible = slv9a_eligible_solver;
  client->getdefparam = slv9a_get_default_parameters;
  client->getparam = slv9a_get_parameters;
  client->setparam = slv9a_set_parameters;
  client->getstatus = slv9a_get_status;
  client->solve = slv9a_solve;
  client->presolve = slv9a_presolve;
  client->iterate = slv9a_iterate;
  client->resolve = slv9a_resolve;
  client->getlinsol = slv9a_get_linsol_sys;
  client->getlinsys = slv9a_get_linsolqr_sys;
  client->get_sys_mtx = slv9a_get_sys_mtx;
  client->dumpinternals = slv9a_dump_internals;
  return 0;
}
