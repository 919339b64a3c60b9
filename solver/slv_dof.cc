/* Degrees of freedom on the output-assigned incidence matrix (alternating
 * paths from unassigned columns or rows), and the combination search over
 * the boolean variables that select WHEN cases of different structure.
 * Matrix positions are current positions; results are solver indices
 * through the original numbering, or master-list positions. */
#include "solver/slv_dof.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <memory>
#include <vector>

#include "solver/slv_block.h"
#include "solver/slv_system.h"
#include "solver/slv_whencfg.h"
#include "utilities/print.h"

namespace {

// Handed to check_matrix together with the line number, so that a corrupt matrix can be traced to
// the call that found it.
constexpr const char kTag[] = "slv_dof";

// The same relation filter both counts nrows and builds the incidence matrix in create_matrices.
// The two uses must agree, because slvDOF_status compares nrows with the rank of that matrix.
constexpr rel_filter_t kDofRels = {0x488, 0x488};
// Variables passing this filter are the columns that get incidences and are counted in ncols. It
// also picks the seeds in slvDOF_eligible, so the count, the matrix and the search see the same
// set.
constexpr var_filter_t kDofVars = {0x2200a, 0x2000a};
// Has the same first word as kDofVars and differs only in bit 0x2000 of the second.
constexpr var_filter_t kFixedIncidentVars = {0x2200a, 0x2200a};
constexpr var_filter_t kFreeMarkedVars = {0x10200a, 0x10000a};
// Leaves out whether the variable is fixed, so analyze_one_combination takes the eligible-in-all
// mark from fixed variables as well as from free ones that are not eligible.
constexpr uint32_t kActiveIncidentSolver = VAR_ACTIVE | VAR_INCIDENT | VAR_SVAR;

/* The working record, destroyed when the scope ends. */
struct DofDeleter {
  // A unique_ptr calls its deleter only for a non-null pointer, so an empty scope does not trigger
  // the NULL message of slvDOF_check_system.
  void operator()(slvDOF_system_t *rec) const { slvDOF_destroy(rec); }
};
using DofScope = std::unique_ptr<slvDOF_system_t, DofDeleter>;

/* Frees what the record holds. */
void ReleaseRecord(slvDOF_system_t *rec) {
  // Each pointer is set to NULL after its release, so this can run twice on one record:
  // slvDOF_presolve calls it before filling the record and slvDOF_destroy at the end. On a fresh
  // record all pointers are NULL and nothing happens.
  if (rec->mtx != nullptr) mtx_destroy(rec->mtx);
  rec->mtx = nullptr;
  free(rec->rowmark);
  free(rec->colmark);
  free(rec->rowlist);
  free(rec->collist);
  rec->rowmark = rec->colmark = nullptr;
  rec->rowlist = rec->collist = nullptr;
}

template <typename T>
T *Zeroed(int32_t n) {
  // Asks for at least one element, because calloc of zero may return NULL. With this, NULL can
  // only mean that memory ran out, which is how create_matrices reads it.
  return static_cast<T *>(calloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(T)));
}

/* The matrix, its assignment and the search arrays. */
int create_matrices(slv_system_t sys, slvDOF_system_t *rec) {
  rec->mtx = mtx_create();
  if (rec->mtx != nullptr) mtx_set_order(rec->mtx, rec->capacity);
  // nrows and ncols count only what passes the filters, while nr and nv are the full list lengths
  // that size the matrix and the search arrays. With 10 listed variables of which 6 pass, nv is 10
  // and ncols is 6.
  rec->nrows = slv_count_solvers_rels(sys, &kDofRels);
  rec->ncols = slv_count_solvers_vars(sys, &kDofVars);
  // The order is read back to detect a mtx_set_order that could not grow the matrix. The tests run
  // left to right, so a NULL matrix is never asked for its order.
  if (rec->mtx == nullptr || mtx_order(rec->mtx) != rec->capacity ||
      slv_std_make_incidence_mtx(sys, rec->mtx, &kDofVars, &kDofRels) != 0)
    Tlm_Panic(2, "create_matrices", "ABORT! slv_std_make_indicidence_mtx failed");
  // After this the assigned pairs lie on the diagonal, row j with column j for every j below rank.
  // Both path searches rely on that to step from a row to its column and back.
  mtx_output_assign(rec->mtx, rec->nr, rec->nv);
  rec->rank = mtx_assigned_rank(rec->mtx);
  // The marks are indexed by position and so need the full matrix order. The lists are stacks onto
  // which a position is pushed at most once, so nr and nv entries are enough.
  rec->rowmark = Zeroed<char>(rec->capacity);
  rec->colmark = Zeroed<char>(rec->capacity);
  rec->rowlist = Zeroed<int32_t>(rec->nr);
  rec->collist = Zeroed<int32_t>(rec->nv);
  // Arrays that were obtained stay in the record and are freed when it is destroyed, so no cleanup
  // is needed here.
  if (rec->rank < 0 || rec->rowmark == nullptr || rec->colmark == nullptr ||
      rec->rowlist == nullptr || rec->collist == nullptr)
    return 1;
  return 0;
}

/* A new array of the translated marked positions lo..hi, ended by -1;
 * NULL when memory runs out. */
template <typename Org>
int32_t *MarkedList(const char *marks, int32_t lo, int32_t hi, Org org) {
  // The first pass counts so that the array has its exact size, and the second fills it. An empty
  // range, with lo above hi, or one without marks gives an array holding just -1, which callers
  // can tell from the NULL of a failed malloc.
  int32_t count = 0;
  for (int32_t i = lo; i <= hi; ++i) count += marks[i] != 0;
  int32_t *out = static_cast<int32_t *>(malloc(sizeof(int32_t) * (count + 1)));
  if (out == nullptr) return nullptr;
  int32_t k = 0;
  for (int32_t i = lo; i <= hi; ++i)
    if (marks[i]) out[k++] = org(i);
  out[k] = -1;
  return out;
}

/* The record made and presolved for one of the three operations; NULL
 * after the operation's message. */
DofScope PresolvedRecord(slv_system_t sys, const char *who) {
  DofScope rec(slvDOF_create());
  if (rec == nullptr) {
    Tlm_FPrintf(g_error_stream, "%s insufficient memory.\n", who);
    return rec;
  }
  if (slvDOF_presolve(rec.get(), sys) != 0) {
    Tlm_FPrintf(g_error_stream, "%s failed presolve.", who);
    // Destroys the half-filled record at once, so the callers have just one test to make, for
    // NULL.
    rec.reset();
  }
  return rec;
}

/* ---- conditional analysis ---- */

void SetVarMark(slv_system_t sys, uint32_t bit, int on) {
  // Walks the master list and not the solver list, because which variables are active changes with
  // the configuration while the marks must last across alternatives.
  slv_var_t **master = slv_get_master_var_list(sys);
  for (int32_t i = 0; master != nullptr && master[i] != nullptr; ++i)
    var_set_flagbit(master[i], bit, on);
}

void ClearDisMark(slv_system_t sys) {
  // Covers the whole list and not just the variables searched, so no mark from
  // get_boolean_when_vars outlives the operation.
  slv_dis_t **dvars = slv_get_solvers_dvar_list(sys);
  for (int32_t i = 0; dvars != nullptr && dvars[i] != nullptr; ++i)
    dis_set_flagbit(dvars[i], DIS_CONSISTENCY_MARK, 0);
}

/* The boolean variables of WHENs whose cases differ in structure, in
 * solver-list order; the selects-structure mark is set on exactly these
 * (and nothing is marked when there are none). */
std::vector<slv_dis_t *> get_boolean_when_vars(slv_system_t sys) {
  std::vector<slv_dis_t *> list;
  slv_dis_t **dvars = slv_get_solvers_dvar_list(sys);
  std::vector<slv_dis_t *> candidates;
  for (int32_t i = 0; dvars != nullptr && dvars[i] != nullptr; ++i) {
    slv_dis_t *d = dvars[i];
    // The remaining discrete variables, among them integers and symbols, are not candidates: the
    // search tries just the values 1 and 0.
    if (!dis_flagbit(d, DIS_INWHEN) || !dis_flagbit(d, DIS_BOOLEAN)) continue;
    candidates.push_back(d);
    // These lists are numbered from 1. The loop stops at the first WHEN that changes structure, so
    // a variable used in several such WHENs is listed once and does not double the number of
    // combinations.
    gl_list_t whens = dis_whens(d);
    for (unsigned long k = 1; k <= gl_length(whens); ++k)
      if (when_flagbit(static_cast<slv_when_t *>(gl_fetch(whens, k)),
                       WHEN_CHANGES_STRUCTURE)) {
        list.push_back(d);
        break;
      }
  }
  if (list.empty()) return list;
  // Candidates outside the list get the mark cleared explicitly, which removes one left from an
  // earlier run.
  for (slv_dis_t *d : candidates)
    dis_set_flagbit(d, DIS_CONSISTENCY_MARK,
                    std::find(list.begin(), list.end(), d) != list.end());
  return list;
}

/* Current and previous values of the listed variables. */
struct SavedValues {
  std::vector<int32_t> current;
  std::vector<int32_t> previous;
};

SavedValues save_discrete_values(const std::vector<slv_dis_t *> &list) {
  SavedValues s;
  for (slv_dis_t *d : list) {
    s.current.push_back(dis_value(d));
    s.previous.push_back(dis_previous_value(d));
  }
  return s;
}

void restore_discrete_values(const std::vector<slv_dis_t *> &list, const SavedValues &s) {
  // The value goes first, because setting it moves the value left by the search into
  // previous_value. With 1 and 1 saved and 0 left by the search, the first call gives value 1 and
  // previous 0, and the second puts the previous 1 back.
  for (size_t k = 0; k < list.size(); ++k) {
    dis_set_inst_and_field_value(list[k], s.current[k]);
    dis_set_previous_value(list[k], s.previous[k]);
  }
}

/* Case numbers after the leading 0 in increasing order. */
void sort_case_numbers(int32_t *cases, int32_t n) { std::sort(cases + 1, cases + 1 + n); }

/* The configuration of the current discrete values. */
void reconfigure_current_cases(slv_system_t sys) {
  slv_dis_t **dvars = slv_get_solvers_dvar_list(sys);
  int32_t n = 0;
  int32_t *cases = whencfg_get_current_cases(dvars, &n);
  // Without a case array the configuration stays as it was.
  if (cases == nullptr) return;
  // The array starts with a 0 that is no case, so sorting and activation both begin at index 1.
  // With {0, 7, 3} and n of 2, the sort gives {0, 3, 7} and the cases 3 and 7 are activated.
  sort_case_numbers(cases, n);
  whencfg_activate_cases(sys, cases + 1, n, dvars);
  whencfg_mark_active_vars(sys);
  free(cases);
}

/* What every exit of the conditional operations puts back. */
void RestoreAfterSearch(slv_system_t sys, const std::vector<slv_dis_t *> &list,
                        const SavedValues &saved) {
  // The values must come back before the reconfiguration, which derives the active cases from
  // them. In the other order the system would keep the structure of the last combination tried.
  restore_discrete_values(list, saved);
  reconfigure_current_cases(sys);
  ClearDisMark(sys);
}

/* One alternative: 1 when square, or under-specified with enough eligible
 * variables (the eligible-in-all mark then removed from the active
 * variables not eligible here); 0 otherwise; -1 when the analysis fails. */
int analyze_one_combination(slv_system_t sys, int32_t *counter, int32_t *square) {
  // Mark 2 means eligible in this alternative and mark 1 eligible in every alternative so far.
  // Mark 2 starts clear, so marks left by an alternative that ended early do not count here.
  SetVarMark(sys, VAR_CONSISTENCY_MARK2, 0);
  reconfigure_current_cases(sys);
  int32_t status = 0;
  int32_t dof = 0;
  // A failed status is kept apart from an unsuitable structure: -1 means that nothing is known
  // about this alternative, 0 that it was analyzed and rejected.
  if (!slvDOF_status(sys, &status, &dof)) {
    Tlm_FPrintf(g_error_stream, "ERROR in combinatorial search\n");
    Tlm_FPrintf(g_error_stream, "Combinatorial search aborted\n");
    return -1;
  }
  // Singular and over-specified structures end the search, since fixing more variables only takes
  // columns away and cannot repair them.
  if (status == 3 || status == 4) {
    *square = 0;
    return 0;
  }
  slv_var_t **master = slv_get_master_var_list(sys);
  // square is only ever lowered here, so it stays 1 just when every alternative analyzed was
  // square. The caller has to start it at 1.
  if (status == 1) {
    *square = 0;
    int32_t *eligible = nullptr;
    int32_t count = 0;
    if (slvDOF_eligible(sys, &eligible)) {
      slv_var_t **vars = slv_get_solvers_var_list(sys);
      // The eligible array holds solver indices, and var_mindex turns each into a master position
      // so that the mark lands on the same variable in every configuration.
      for (; eligible[count] != -1; ++count)
        var_set_flagbit(master[var_mindex(vars[eligible[count]])], VAR_CONSISTENCY_MARK2,
                        1);
      free(eligible);
    }
    // Fewer eligible variables than degrees of freedom cannot make the system square: dof 2 with
    // one eligible variable is rejected. A failed slvDOF_eligible leaves count at 0 and ends here
    // too, because status 1 has a dof of at least 1.
    if (count < dof) return 0;
  }
  // Intersects mark 1 with mark 2 over the variables that take part in this alternative. Variables
  // inactive here keep mark 1, as this alternative says nothing about them. A square alternative
  // has no mark 2 at all, so every variable taking part loses mark 1.
  for (int32_t i = 0; master != nullptr && master[i] != nullptr; ++i) {
    slv_var_t *v = master[i];
    if ((var_flags(v) & kActiveIncidentSolver) == kActiveIncidentSolver &&
        !var_flagbit(v, VAR_CONSISTENCY_MARK2))
      var_set_flagbit(v, VAR_CONSISTENCY_MARK1, 0);
  }
  SetVarMark(sys, VAR_CONSISTENCY_MARK2, 0);
  ++*counter;
  return 1;
}

/* Every value combination of the listed variables from position depth on
 * (1-based), all true first and the last varying fastest; the first result
 * other than 1 ends the search. */
int do_search_consistency_combinations(slv_system_t sys, slv_dis_t **list, int32_t n,
                                       int32_t depth, int32_t *counter, int32_t *square) {
  // With n of 2 the order is (1,1), (1,0), (0,1), (0,0), so a full search makes 2 to the power n
  // analyses. An early return leaves the variables at the failing combination, and the public
  // operations restore them.
  if (depth < n) {
    slv_dis_t *d = list[depth - 1];
    dis_set_inst_and_field_value(d, 1);
    int r = do_search_consistency_combinations(sys, list, n, depth + 1, counter, square);
    if (r != 1) return r;
    dis_set_inst_and_field_value(d, 0);
    return do_search_consistency_combinations(sys, list, n, depth + 1, counter, square);
  }
  // Reached only when depth is beyond n, such as depth 1 with an empty list. StartConditional
  // refuses empty lists, so the two operations do not get here.
  if (depth != n) {
    Tlm_FPrintf(g_error_stream, "ERROR: do_search_consistency_combinations \n");
    Tlm_FPrintf(g_error_stream, "       Wrong discrete var index as argument \n");
    return 1;
  }
  slv_dis_t *d = list[depth - 1];
  dis_set_inst_and_field_value(d, 1);
  int r = analyze_one_combination(sys, counter, square);
  if (r != 1) return r;
  dis_set_inst_and_field_value(d, 0);
  return analyze_one_combination(sys, counter, square);
}

/* The master variables passing the filter, in master-list order. */
std::vector<slv_var_t *> MarkedMasterVars(slv_system_t sys, const var_filter_t *f) {
  std::vector<slv_var_t *> out;
  slv_var_t **master = slv_get_master_var_list(sys);
  for (int32_t i = 0; master != nullptr && master[i] != nullptr; ++i)
    if (var_apply_filter(master[i], f)) out.push_back(master[i]);
  return out;
}

/* A new array of the master positions of the variables, ended by -1;
 * NULL when memory runs out. */
int32_t *MasterPositions(const std::vector<slv_var_t *> &vars) {
  // One entry more than the variables, so an empty vector gives an array holding just -1 and NULL
  // is left to mean that memory ran out.
  int32_t *out = static_cast<int32_t *>(malloc(sizeof(int32_t) * (vars.size() + 1)));
  if (out == nullptr) return nullptr;
  for (size_t k = 0; k < vars.size(); ++k) out[k] = var_mindex(vars[k]);
  out[vars.size()] = -1;
  return out;
}

/* Fixes candidates one after the other (and more below them) until every
 * alternative is square; 1 on success with *square 1. */
int search_consistent_fixing(slv_system_t sys, std::vector<slv_dis_t *> &list,
                             int32_t *square, int32_t *counter) {
  // Every level starts with all variables marked and lets the search take marks away. Marks from
  // the level above would be out of date, because one more variable is fixed now.
  SetVarMark(sys, VAR_CONSISTENCY_MARK1, 1);
  int r = do_search_consistency_combinations(
      sys, list.data(), static_cast<int32_t>(list.size()), 1, counter, square);
  if (r != 1) return r;
  // The candidates are copied before the loop, since each deeper call resets and rewrites mark 1
  // and would otherwise change the set being walked.
  std::vector<slv_var_t *> candidates = MarkedMasterVars(sys, &kFreeMarkedVars);
  if (*square) return 1;
  // Backtracks depth first: each level fixes one variable more than the level above, and the first
  // path that makes all alternatives square wins. The result is therefore the first set found in
  // master-list order, not necessarily the smallest.
  for (slv_var_t *v : candidates) {
    var_set_fixed(v, 1);
    var_set_flagbit(v, VAR_CONSISTENCY_MARK3, 1);
    // Starts at 1 because the search below only lowers it. Passing the caller's square, already 0
    // at this point, would hide a success.
    int32_t sub_square = 1;
    // A failed analysis below, -1, is treated like a rejected candidate: the variable is released
    // and the next one tried. Only a -1 from this level's own combination search goes up to the
    // caller.
    if (search_consistent_fixing(sys, list, &sub_square, counter) == 1 && sub_square) {
      *square = 1;
      return 1;
    }
    // Undoes the fixing and its mark together, so mark 3 stays only on the variables of a
    // successful path. That is how consistency_analysis reads the answer.
    var_set_fixed(v, 0);
    var_set_flagbit(v, VAR_CONSISTENCY_MARK3, 0);
  }
  return 0;
}

/* The refusals the two conditional operations share; false after the
 * messages (*result set), true when the search should run with the
 * boolean list. no_booleans is the first line of the refusal of a missing
 * or empty boolean list. */
bool StartConditional(slv_system_t sys, const char *who, const char *not_required,
                      const char *no_booleans, std::vector<slv_dis_t *> *list,
                      int *result) {
  if (slv_get_solvers_dvar_list(sys) == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  %s\n", who);
    Tlm_FPrintf(g_error_stream, "        Discrete Variable list was never set.\n");
    *result = 0;
    return false;
  }
  // Counts as success without a search, and the result of 1 is the caller's only sign of it
  // because the output array is not touched.
  if (!slv_need_consistency(sys)) {
    Tlm_FPrintf(g_error_stream, "%s", not_required);
    Tlm_FPrintf(g_error_stream, "All the alternatives have the same structure \n");
    *result = 1;
    return false;
  }
  *list = get_boolean_when_vars(sys);
  // Conditional structure exists but no boolean variable selects it, so there is nothing for the
  // search to vary.
  if (list->empty()) {
    Tlm_FPrintf(g_error_stream, "%s", no_booleans);
    Tlm_FPrintf(g_error_stream, "        List of boolean vars could not be found\n");
    *result = 0;
    return false;
  }
  // result is not set on this path and keeps the 0 both callers start with until their search
  // succeeds.
  return true;
}

}  // namespace

int slvDOF_check_system(const slvDOF_system_t *rec) {
  const char *line = nullptr;
  int code = 0;
  // NULL has to be tested first, because the other tests read the integrity word through the
  // pointer.
  if (rec == nullptr) {
    line = "        NULL system handle.\n";
    code = 1;
  } else if (rec->integrity == SLVDOF_DESTROYED) {
    line = "        System was recently destroyed.\n";
    code = 2;
  } else if (rec->integrity != SLVDOF_LIVE) {
    line = "        System reused or never allocated.\n";
    code = 3;
  }
  if (code != 0) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slvDOF) check_system\n");
    Tlm_FPrintf(g_error_stream, "%s", line);
  }
  return code;
}

slvDOF_system_t *slvDOF_create(void) {
  // The zeroed memory makes every owned pointer NULL, so the record can be destroyed or presolved
  // straight away.
  auto *rec = static_cast<slvDOF_system_t *>(calloc(1, sizeof(slvDOF_system_t)));
  if (rec != nullptr) rec->integrity = SLVDOF_LIVE;
  return rec;
}

void slvDOF_destroy(slvDOF_system_t *rec) {
  if (slvDOF_check_system(rec) != 0) return;
  ReleaseRecord(rec);
  rec->integrity = SLVDOF_DESTROYED;
  free(rec);
}

int slvDOF_presolve(slvDOF_system_t *rec, slv_system_t sys) {
  slvDOF_check_system(rec);
  if (rec == nullptr) return 1;
  slv_var_t **vlist = slv_get_solvers_var_list(sys);
  slv_rel_t **rlist = slv_get_solvers_rel_list(sys);
  if (vlist == nullptr || rlist == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slvDOF) slvDOF_presolve\n");
    Tlm_FPrintf(g_error_stream, "%s",
                vlist == nullptr ? "        Variable list not found.\n"
                                 : "        Relation list not found.\n");
    return 1;
  }
  rec->vlist = vlist;
  rec->rlist = rlist;
  rec->nv = slv_get_num_solvers_vars(sys);
  rec->nr = slv_get_num_solvers_rels(sys);
  // The matrix is square, so the shorter side is padded with empty positions. With nv 5 and nr 3
  // the order is 5, and two row positions stand for no relation. The searches test the original
  // number against nr or nv for this reason.
  rec->capacity = std::max(rec->nv, rec->nr);
  // Gives back what an earlier presolve left before create_matrices overwrites the pointers, so a
  // record can be presolved again.
  ReleaseRecord(rec);
  return create_matrices(sys, rec);
}

int slvDOF_eligible(slv_system_t sys, int32_t **vars) {
  if (sys == nullptr || vars == nullptr) {
    Tlm_FPrintf(g_error_stream, "slvDOF_eligible called with NULL.\n");
    return 0;
  }
  *vars = nullptr;
  DofScope rec = PresolvedRecord(sys, "slvDOF_eligible");
  if (rec == nullptr) return 0;
  slvDOF_system_t *d = rec.get();
  if (!check_matrix(d->mtx, kTag, __LINE__)) return 0;
  /* the seeds: unassigned free variables */
  int32_t ncol = 0;
  int32_t nrow = 0;
  // Columns from rank on have no relation assigned to them. The filter drops those that are fixed
  // or take no part, and the range test drops the padding. A square system yields no seeds, and
  // the result is an array with only -1.
  for (int32_t i = d->rank; i < d->capacity; ++i) {
    int32_t org = mtx_org_of_col(d->mtx, i);
    if (org < 0 || org >= d->nv || !var_apply_filter(d->vlist[org], &kDofVars)) continue;
    d->colmark[i] = 1;
    d->collist[ncol++] = i;
  }
  /* the alternating paths through the assignment */
  while (ncol > 0 || nrow > 0) {
    while (ncol > 0) {
      // The scan starts at mtx_NONE and the comma expression advances before it tests. Each row
      // that uses this column could be solved for it instead of for its own assigned variable.
      mtx_coord_t c = {mtx_NONE, d->collist[--ncol]};
      while (mtx_next_in_col(d->mtx, &c, nullptr), c.row != mtx_NONE)
        if (!d->rowmark[c.row]) {
          // Marking before pushing keeps a row from being stacked twice, which bounds the list by
          // nr and ends the search.
          d->rowmark[c.row] = 1;
          assert(nrow < d->nr);
          d->rowlist[nrow++] = c.row;
        }
    }
    while (nrow > 0) {
      int32_t j = d->rowlist[--nrow];
      // Row j is assigned to column j, and since the row can take another variable, that column
      // can be given up and is eligible too. With one relation in x and y, x assigned at 0 and y
      // free at 1: y reaches row 0, row 0 frees x, and both are listed.
      if (j < d->rank && !d->colmark[j]) {
        d->colmark[j] = 1;
        assert(ncol < d->nv);
        d->collist[ncol++] = j;
      }
    }
  }
  mtx_matrix_t mtx = d->mtx;
  *vars = MarkedList(d->colmark, 0, d->capacity - 1,
                     [mtx](int32_t i) { return mtx_org_of_col(mtx, i); });
  return *vars != nullptr;
}

int slvDOF_structsing(slv_system_t sys, int32_t rel, int32_t **rels, int32_t **vars,
                      int32_t **fixed) {
  if (sys == nullptr || rels == nullptr || vars == nullptr || fixed == nullptr) {
    Tlm_FPrintf(g_error_stream, "slvDOF_structsing called with NULL.\n");
    return 0;
  }
  *rels = *vars = *fixed = nullptr;
  DofScope rec = PresolvedRecord(sys, "slvDOF_structsing");
  if (rec == nullptr) return 0;
  slvDOF_system_t *d = rec.get();
  // When every relation has its own variable there is no singularity, and the three outputs stay
  // NULL.
  if (d->rank == d->nrows && d->nrows >= 1) return 0;
  /* the seeds: unassigned included active relations (or the one asked) */
  int32_t nrow = 0;
  int32_t ncol = 0;
  // Rows from rank on found no variable of their own. rel is compared with the original number,
  // the solver index, and not with the position l.
  for (int32_t l = d->rank; l < d->capacity; ++l) {
    int32_t org = mtx_org_of_row(d->mtx, l);
    if (org < 0 || org >= d->nr) continue;
    slv_rel_t *r = d->rlist[org];
    if (!rel_flagbit(r, REL_INCLUDED) || !rel_flagbit(r, REL_ACTIVE)) continue;
    if (rel >= 0 && org != rel) continue;
    d->rowmark[l] = 1;
    d->rowlist[nrow++] = l;
  }
  /* the alternating paths from the rows */
  while (nrow > 0 || ncol > 0) {
    while (nrow > 0) {
      int32_t l = d->rowlist[--nrow];
      mtx_coord_t c = {l, mtx_NONE};
      // The mirror of the search in slvDOF_eligible, going from rows to columns. The row's own
      // column l is skipped, as the row is assigned to it or was reached through it.
      while (mtx_next_in_row(d->mtx, &c, nullptr), c.col != mtx_NONE)
        if (c.col != l && !d->colmark[c.col]) {
          d->colmark[c.col] = 1;
          assert(ncol < d->nv);
          d->collist[ncol++] = c.col;
        }
    }
    while (ncol > 0) {
      int32_t j = d->collist[--ncol];
      // The relation assigned to this column competes for the same variables as the seed, so it
      // belongs to the singularity and its own row is followed next.
      if (j < d->rank && !d->rowmark[j]) {
        d->rowmark[j] = 1;
        assert(nrow < d->nr);
        d->rowlist[nrow++] = j;
      }
    }
  }
  /* the fixed variables incident in the relations found */
  for (int32_t l = 0; l < d->capacity; ++l) {
    if (!d->rowmark[l]) continue;
    slv_rel_t *r = d->rlist[mtx_org_of_row(d->mtx, l)];
    slv_var_t **inc = rel_incidences(r);
    for (int32_t k = 0; k < rel_n_incidences(r); ++k)
      if (var_apply_filter(inc[k], &kFixedIncidentVars))
        d->colmark[mtx_col_of_org(d->mtx, var_sindex(inc[k]))] = 1;
  }
  mtx_matrix_t mtx = d->mtx;
  // One mark array gives both variable lists, split at ncols, which relies on the free columns
  // holding the first ncols positions. With ncols 4 and capacity 6, marks at 1, 3 and 5 put the
  // columns 1 and 3 in vars and 5 in fixed.
  auto col_org = [mtx](int32_t i) { return mtx_org_of_col(mtx, i); };
  *rels = MarkedList(d->rowmark, 0, d->capacity - 1,
                     [mtx](int32_t i) { return mtx_org_of_row(mtx, i); });
  *vars = MarkedList(d->colmark, 0, d->ncols - 1, col_org);
  *fixed = MarkedList(d->colmark, d->ncols, d->capacity - 1, col_org);
  // All three arrays or none: freeing a NULL does nothing, so the ones obtained are released
  // without asking which failed.
  if (*rels == nullptr || *vars == nullptr || *fixed == nullptr) {
    free(*rels);
    free(*vars);
    free(*fixed);
    *rels = *vars = *fixed = nullptr;
    return 0;
  }
  return 1;
}

int slvDOF_status(slv_system_t sys, int32_t *status, int32_t *dof) {
  if (sys == nullptr || status == nullptr || dof == nullptr) {
    Tlm_FPrintf(g_error_stream, "slvDOF_status called with NULL.\n");
    if (status != nullptr) *status = 5;
    return 0;
  }
  *dof = 0;
  DofScope rec = PresolvedRecord(sys, "slvDOF_status");
  if (rec == nullptr) {
    *status = 5;
    return 0;
  }
  const slvDOF_system_t *d = rec.get();
  // Must be tested before the rank. With 3 relations and 2 variables the rank is at most 2, so the
  // next test would also hold and report 3 in place of 4. After both tests the rank equals nrows,
  // and 5 variables on 3 relations give status 1 with dof 2.
  if (d->ncols < d->nrows) {
    *status = 4;
  } else if (d->rank < d->nrows) {
    *status = 3;
  } else if (d->ncols == d->nrows) {
    *status = 2;
  } else {
    *status = 1;
    *dof = d->ncols - d->nrows;
  }
  return 1;
}

int get_globally_consistent_eligible(slv_system_t sys, int32_t **eligible) {
  if (sys == nullptr || eligible == nullptr) {
    Tlm_FPrintf(g_error_stream, " get_globally_consistent_eligible called with NULL.\n");
    return 0;
  }
  std::vector<slv_dis_t *> list;
  int result = 0;
  if (!StartConditional(sys, "get_globally_consistent_eligible",
                        "Global analysis is not required\n",
                        "ERROR:  get_globally_consistent_eligible \n", &list, &result))
    return result;
  *eligible = nullptr;
  // Taken before the search sets its first value. RestoreAfterSearch needs this copy on success
  // and on failure alike.
  SavedValues saved = save_discrete_values(list);
  // The search only removes this mark, so it has to begin on every variable for the survivors to
  // be those eligible in all alternatives.
  SetVarMark(sys, VAR_CONSISTENCY_MARK1, 1);
  int32_t counter = 0;
  int32_t square = 1;
  int r = do_search_consistency_combinations(
      sys, list.data(), static_cast<int32_t>(list.size()), 1, &counter, &square);
  // A completed search with no surviving variable still returns 0, and *eligible stays NULL.
  if (r == 1) {
    std::vector<slv_var_t *> found = MarkedMasterVars(sys, &kFreeMarkedVars);
    if (!found.empty()) {
      *eligible = MasterPositions(found);
      result = *eligible != nullptr;
    }
  }
  RestoreAfterSearch(sys, list, saved);
  return result;
}

int consistency_analysis(slv_system_t sys, int32_t **fixed) {
  if (sys == nullptr || fixed == nullptr) {
    Tlm_FPrintf(g_error_stream, "consistency_analysis called with NULL.\n");
    return 0;
  }
  std::vector<slv_dis_t *> list;
  int result = 0;
  if (!StartConditional(sys, "consistency_analysis",
                        "Consistency analysis is not required\n",
                        "ERROR:  consistency_analysis\n", &list, &result))
    return result;
  *fixed = nullptr;
  SavedValues saved = save_discrete_values(list);
  int32_t counter = 0;
  int32_t square = 1;
  int r = search_consistent_fixing(sys, list, &square, &counter);
  std::vector<slv_var_t *> marked;
  slv_var_t **master = slv_get_master_var_list(sys);
  for (int32_t i = 0; master != nullptr && master[i] != nullptr; ++i)
    if (var_flagbit(master[i], VAR_CONSISTENCY_MARK3)) marked.push_back(master[i]);
  // No marked variable is still a success: every alternative was square without fixing anything,
  // and the array holds just -1.
  if (r == 1) {
    *fixed = MasterPositions(marked);
    result = *fixed != nullptr;
  }
  // The list of positions is already built, so the marks and the fixing can go. This runs before
  // the configuration is rebuilt, which then sees the variables free again.
  for (slv_var_t *v : marked) {
    var_set_fixed(v, 0);
    var_set_flagbit(v, VAR_CONSISTENCY_MARK3, 0);
  }
  RestoreAfterSearch(sys, list, saved);
  return result;
}
