/* The linear solver's framework: the system record and its handle check,
 * the method tables, right-hand sides, tolerances, the region, the reorder,
 * factor and solve dispatch and every query on the last factorisation. The
 * factorisations themselves live in linsolqr_ranki.cc and
 * linsolqr_rankiba2.cc. */
#include <cassert>
#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "solver/linsolqr_internal.h"
#include "solver/mtx.h"
#include "solver/mtx_internal.h"
#include "utilities/bitarray.h"
#include "utilities/print.h"

// Drives a linear solve as a sequence of calls on one system record: create, attach a matrix,
// region and right-hand sides, prepare a class, reorder, factor, solve, then read values or
// dependencies. The stored method code picks one of two RANKI families, and that choice is
// repeated in factoring, solving and dependency calculation. The factored flag ties the steps
// together: a change of tolerance, method or matrix clears it, and most queries refuse to answer
// while it is clear. Results are kept in the factors matrix's pivot order, so queries go through
// its row and column permutations to return original numbers.
int g_linsolqr_timing = 1;

namespace {

// Both macros paste their argument between string literals, so it must itself be a literal, and a
// percent sign in it would be read as a format. They expand to a single expression without a
// semicolon, which lets them stand in an unbraced if/else.
#define LQ_ERR(fn) Tlm_FPrintf(g_error_stream, "ERROR:  (linsolqr) " fn "\n")
#define LQ_WHY(text) Tlm_FPrintf(g_error_stream, "        " text "\n")

/* Reports a bad handle with the line of the call site: 0 when the system is
 * live, 1 otherwise. */
int check_system(linsolqr_system_t sys, int line) {
  // A null handle is caught first because the integrity field can't be read through it.
  if (sys == nullptr) {
    LQ_ERR("check_system");
    LQ_WHY("NULL system handle.");
    return 1;
  }
  if (sys->integrity == LINSOLQR_LIVE) return 0;
  Tlm_FPrintf(g_error_stream, "ERROR:  (linsolqr) check_system, line %d\n", line);
  if (sys->integrity == LINSOLQR_DESTROYED)
    LQ_WHY("System was recently destroyed.");
  else
    LQ_WHY("System was reused or never created.");
  return 1;
}

// Has to be a macro so that __LINE__ expands where the check is made; inside a function it would
// give the same line for every caller.
#define CHECK(sys) check_system((sys), __LINE__)

// One line of a method table: the code to match, the short name used in error messages and a
// longer description.
struct method_row {
  int code;
  const char *name;
  const char *text;
};

const method_row kFactorMethods[] = {
    {linsolqr_fm_ranki, "SPK1/RANKI",
     "SPK1 reordering with RANKI LU factoring ala Torvane."},
    {linsolqr_fm_ranki_row, "SPK1/RANKI+ROW",
     "SPK1/RANKI LU with pseudo-complete pivoting"},
    {linsolqr_fm_fast_ranki, "Fast-SPK1/RANKI",
     "SPK1 reordering with RANKI LU factoring ala Torvane."},
    {linsolqr_fm_fast_ranki_row, "Fast-SPK1/RANKI+ROW",
     "SPK1/RANKI LU with pseudo-complete pivoting"},
    {linsolqr_fm_mr_ranki, "Fastest-SPK1/MR-RANKI",
     "SPK1 reordering with RANKI LU factoring ala Torvane, but fast."},
};
// Code 0 marks a failed lookup, and linsolqr_factor_class_of_method relies on it, so no row in the
// factor table may use code 0.
const method_row kUnknownFactor = {0, "Unknown factorization method.",
                                   "Unknown factorization method."};

const method_row kReorderMethods[] = {
    {linsolqr_rm_natural, "Natural", "Ordering as received from user"},
    {linsolqr_rm_spk1, "SPK1", "SPK1 reordering ala Torvane."},
    {linsolqr_rm_tspk1, "TSPK1", "SPK1 reordering column wise ala Torvane."},
};
const method_row kUnknownReorder = {0, "Unknown reordering method.",
                                    "Unknown reordering method."};

// Linear search that takes the table by reference so its length is deduced. It returns a reference
// to static data and falls back to the unknown row, so callers can read name and text without a
// null test.
template <size_t N>
const method_row &find_method(const method_row (&table)[N], const method_row &unknown,
                              int code) {
  for (const method_row &m : table)
    if (m.code == code) return m;
  return unknown;
}

// Together with is_ranki_method this splits the factor table into two disjoint families. A new
// table row must be added to one of them, otherwise factoring and solving with it end in status 1.
bool is_fast_method(int m) {
  return m == linsolqr_fm_fast_ranki || m == linsolqr_fm_fast_ranki_row ||
         m == linsolqr_fm_mr_ranki;
}

bool is_ranki_method(int m) {
  return m == linsolqr_fm_ranki || m == linsolqr_fm_ranki_row;
}

// Matches on the array's address, not its contents, so two equal vectors in different arrays are
// separate right-hand sides. Returns null when the array is not registered.
linsolqr_rhs_t *find_rhs(linsolqr_system_t sys, const double *rhs) {
  for (linsolqr_rhs_t *r = sys->rl; r != nullptr; r = r->next)
    if (r->rhs == rhs) return r;
  return nullptr;
}

// Frees the record with its solution and touched list. The rhs array itself belongs to the caller
// and is left alone.
void free_rhs(linsolqr_rhs_t *r) {
  free(r->solution);
  free(r->touched);
  free(r);
}

/* The value of original number var in a solved record's solution. */
double solution_value(linsolqr_system_t sys, const linsolqr_rhs_t *rec, int var) {
  // Solutions are stored under the original number of the pivot partner, so the lookup goes
  // through the current position. Without transpose, if original column 7 sits at position 2 and
  // original row 5 is also at position 2, variable 7 is solution[5]. With transpose the roles of
  // rows and columns swap.
  mtx_matrix_t f = sys->factors;
  assert(var >= 0 && var < mtx_order(f));
  if (rec->transpose) return rec->solution[mtx_org_of_col(f, mtx_row_of_org(f, var))];
  return rec->solution[mtx_org_of_row(f, mtx_col_of_org(f, var))];
}

}  // namespace

/* ---- names and classes ---- */

const char *linsolqr_factor_method_list(void) {
  // A fixed string, not built from kFactorMethods, so a change to the table does not show up here
  // by itself.
  return "SPK1/RANKI,SPK1/RANKI+ROW,Fast-SPK1/RANKI,Fast-SPK1/RANKI+ROW,"
         "Fastest-SPK1/MR-RANKI,CondQR,CPQR";
}

// Maps a method code to the class that linsolqr_prep must have set; a code missing from the table
// gives linsolqr_class_none.
int linsolqr_factor_class_of_method(int method) {
  return find_method(kFactorMethods, kUnknownFactor, method).code != 0
             ? linsolqr_class_ranki
             : linsolqr_class_none;
}

const char *linsolqr_reorder_method_name(int code) {
  return find_method(kReorderMethods, kUnknownReorder, code).name;
}

const char *linsolqr_reorder_method_text(int code) {
  return find_method(kReorderMethods, kUnknownReorder, code).text;
}

const char *linsolqr_factor_method_name(int code) {
  return find_method(kFactorMethods, kUnknownFactor, code).name;
}

const char *linsolqr_factor_method_text(int code) {
  return find_method(kFactorMethods, kUnknownFactor, code).text;
}

/* ---- life cycle ---- */

linsolqr_system_t linsolqr_create(void) {
  linsolqr_system_t sys = static_cast<linsolqr_system_t>(calloc(1, sizeof(*sys)));
  // Memory from calloc is zeroed, so the flags that are not set below, such as factored and
  // ever_factored, start out false.
  if (sys == nullptr) return nullptr;
  sys->integrity = LINSOLQR_LIVE;
  sys->fclass = linsolqr_class_none;
  sys->fmethod = linsolqr_fm_none;
  sys->rmethod = linsolqr_rm_none;
  sys->capacity = 0;
  sys->coef = nullptr;
  sys->rl = nullptr;
  sys->rlength = 0;
  sys->pivot_zero = 1e-12;
  sys->ptol = 0.1;
  sys->ctol = 0.1;
  sys->dtol = 1e-16;
  sys->factors = nullptr;
  sys->inverse = nullptr;
  // A range of -1 to -1 and a rank of -1 stand for values not yet established; 0 would be a real
  // position or rank.
  sys->rng.low = sys->rng.high = -1;
  sys->reg.row.low = sys->reg.row.high = -1;
  sys->reg.col.low = sys->reg.col.high = -1;
  sys->rank = -1;
  // Starts at the largest finite double, which is also what linsolqr_smallest_pivot returns until
  // a factorisation stores something else.
  sys->smallest_pivot = DBL_MAX;
  sys->ludata = nullptr;
  sys->copied_from = nullptr;
  // Copies the region just initialised, so this must come after the reg assignments.
  sys->held = sys->reg;
  return sys;
}

// Releases what the system owns: the inverse, the factors, the right-hand-side records and the
// work storage. The coefficient matrix and the caller's rhs arrays survive, and a notice is
// printed if a matrix is still attached; setting it to null beforehand avoids the notice.
void linsolqr_destroy(linsolqr_system_t sys) {
  if (CHECK(sys)) {
    Tlm_FPrintf(g_error_stream, "Bad linsolqr_system_t found. Not destroyed.\n");
    return;
  }
  if (sys->coef != nullptr) {
    Tlm_FPrintf(g_error_stream, "Notice:  (linsolqr) non-NULL coefficient matrix\n");
    Tlm_FPrintf(g_error_stream, "                    in linsolqr system not being\n");
    Tlm_FPrintf(g_error_stream,
                "                    destroyed with linsolqr_system_t.\n");
  }
  if (sys->inverse != nullptr) mtx_destroy(sys->inverse);
  if (sys->factors != nullptr) mtx_destroy(sys->factors);
  for (linsolqr_rhs_t *r = sys->rl; r != nullptr;) {
    // The link is saved first because free_rhs releases the record that holds it.
    linsolqr_rhs_t *next = r->next;
    free_rhs(r);
    r = next;
  }
  mtx_destroy_sparse(sys->ba_row);
  free(sys->ba_heap);
  if (sys->ludata != nullptr) {
    free(sys->ludata->pivots);
    free(sys->ludata->work);
    free(sys->ludata);
  }
  sys->integrity = LINSOLQR_DESTROYED;
  free(sys);
}

// Stores the pointer without taking ownership. The factored flag is not touched, so a caller that
// swaps matrices has to report it through linsolqr_matrix_was_changed before factoring again.
void linsolqr_set_matrix(linsolqr_system_t sys, mtx_matrix_t mtx) {
  if (CHECK(sys)) {
    Tlm_FPrintf(g_error_stream, "Bad linsolqr_system_t found. coef mtx not set.\n");
    return;
  }
  sys->coef = mtx;
}

mtx_matrix_t linsolqr_get_matrix(linsolqr_system_t sys) {
  if (CHECK(sys)) return nullptr;
  return sys->coef;
}

// Keeps the region by value for the next factorisation. Like linsolqr_set_matrix, it leaves the
// factored flag alone, and linsolqr_factor does no work while that flag is set.
void linsolqr_set_region(linsolqr_system_t sys, mtx_region_t region) {
  if (CHECK(sys)) {
    Tlm_FPrintf(g_error_stream, "Bad linsolqr_system_t found. coef mtx not set.\n");
    return;
  }
  sys->reg = region;
}

// Must succeed before an SPK1 or TSPK1 reorder or a change of factor method, since both compare
// against fclass. Returns 0 on success. An unsupported class resets fclass to none, while a failed
// allocation leaves it as it was.
int linsolqr_prep(linsolqr_system_t sys, int fclass) {
  if (CHECK(sys)) {
    Tlm_FPrintf(g_error_stream, "linsolqr_prep:  called with bad linsolqr_system.\n");
    return 1;
  }
  if (fclass != linsolqr_class_ranki) {
    Tlm_FPrintf(g_error_stream, "linsolqr_prep:  called with unsupported factor class\n");
    sys->fclass = linsolqr_class_none;
    return 1;
  }
  // Allocated once and kept, so preparing the same system again reuses the existing data.
  if (sys->ludata == nullptr) {
    sys->ludata =
        static_cast<linsolqr_lu_data_t *>(calloc(1, sizeof(linsolqr_lu_data_t)));
    if (sys->ludata == nullptr) {
      Tlm_FPrintf(g_error_stream, "linsolqr_prep:  Insufficient memory.\n");
      return 1;
    }
  }
  sys->fclass = fclass;
  return 0;
}

/* ---- right-hand sides ---- */

void linsolqr_add_rhs(linsolqr_system_t sys, double *rhs, int transpose) {
  if (CHECK(sys)) {
    Tlm_FPrintf(g_error_stream, "Bad linsolqr_system_t found. rhs not added.\n");
    return;
  }
  // A null or already registered array is ignored silently. For a duplicate the first transpose
  // setting stays in force; changing it means removing the rhs and adding it again.
  if (rhs == nullptr || find_rhs(sys, rhs) != nullptr) return;
  linsolqr_rhs_t *r = static_cast<linsolqr_rhs_t *>(calloc(1, sizeof(linsolqr_rhs_t)));
  if (r == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (linsolqr) linsolqr_add_rhs\n");
    Tlm_FPrintf(g_error_stream, "        Insufficient memory.\n");
    return;
  }
  r->rhs = rhs;
  r->transpose = transpose ? 1 : 0;
  // With no capacity yet the solution stays null and linsolqr_solve allocates it on first use.
  if (sys->capacity > 0) {
    r->solution = static_cast<double *>(calloc(sys->capacity, sizeof(double)));
    if (r->solution == nullptr) {
      free(r);
      Tlm_FPrintf(g_error_stream, "ERROR:  (linsolqr) linsolqr_add_rhs\n");
      Tlm_FPrintf(g_error_stream, "        Insufficient memory.\n");
      return;
    }
  }
  // New records go to the head of the list, so the list runs from newest to oldest;
  // linsolqr_get_rhs depends on this.
  r->next = sys->rl;
  sys->rl = r;
  sys->rlength++;
}

void linsolqr_remove_rhs(linsolqr_system_t sys, double *rhs) {
  if (CHECK(sys)) {
    Tlm_FPrintf(g_error_stream, "Bad linsolqr_system_t found. rhs not removed.\n");
    return;
  }
  if (rhs == nullptr) return;
  // Walks the address of the link rather than the record, so unlinking the head needs no special
  // case.
  for (linsolqr_rhs_t **link = &sys->rl; *link != nullptr; link = &(*link)->next) {
    if ((*link)->rhs == rhs) {
      linsolqr_rhs_t *r = *link;
      *link = r->next;
      free_rhs(r);
      sys->rlength--;
      return;
    }
  }
  LQ_ERR("linsolqr_remove_rhs");
  LQ_WHY("Rhs does not exist.");
}

int linsolqr_number_of_rhs(linsolqr_system_t sys) {
  if (CHECK(sys)) return 0;
  return sys->rlength;
}

// Numbers right-hand sides in the order they were added, although the list is newest first. With
// three records, n = 0 takes 3 - 0 - 1 = 2 steps and reaches the oldest, while n = 2 takes none
// and returns the head. Removing a record shifts the numbers of those added after it.
double *linsolqr_get_rhs(linsolqr_system_t sys, int n) {
  if (CHECK(sys)) return nullptr;
  if (n < 0 || n >= sys->rlength) return nullptr;
  linsolqr_rhs_t *r = sys->rl;
  for (int k = sys->rlength - n - 1; k > 0; --k) r = r->next;
  return r->rhs;
}

void linsolqr_rhs_was_modified(linsolqr_system_t sys, double *rhs) {
  if (CHECK(sys)) {
    Tlm_FPrintf(g_error_stream, "Bad linsolqr_system_t found. rhs change ignored.\n");
    return;
  }
  if (rhs == nullptr) return;
  linsolqr_rhs_t *r = find_rhs(sys, rhs);
  if (r == nullptr) {
    LQ_ERR("linsolqr_rhs_was_modified");
    LQ_WHY("Rhs does not exist.");
    return;
  }
  // Clearing the flag makes the next linsolqr_solve compute again; otherwise it would return at
  // once with the old solution. The solution buffer is kept for reuse.
  r->solved = 0;
}

// Marks the factorisation and both sets of dependencies as out of date. The factors matrix and
// rank stay in place, which is what lets linsolqr_solve carry on with old factors when
// ever_factored is set.
void linsolqr_matrix_was_changed(linsolqr_system_t sys) {
  if (CHECK(sys)) {
    Tlm_FPrintf(g_error_stream,
                "Bad linsolqr_system_t found. matrix change message ignored.\n");
    return;
  }
  sys->factored = 0;
  sys->rowdeps = 0;
  sys->coldeps = 0;
}

/* ---- tolerances ---- */

/* Stores an accepted tolerance and marks the system changed; a refused one
 * draws the setter's two lines. */
#define SET_TOLERANCE(sys, field, v, ok, setter, label, badtext)           \
  do {                                                                     \
    if (CHECK(sys)) {                                                      \
      Tlm_FPrintf(g_error_stream,                                          \
                  "Bad linsolqr_system_t found. " badtext " ignored.\n");  \
      return;                                                              \
    }                                                                      \
    if (!(ok)) {                                                           \
      LQ_ERR(setter);                                                      \
      Tlm_FPrintf(g_error_stream, "        Invalid " label " of %g\n", v); \
      return;                                                              \
    }                                                                      \
    (sys)->field = (v);                                                    \
    linsolqr_matrix_was_changed(sys);                                      \
  } while (0)

// Accepts zero or more, with no upper bound. A NaN fails the comparison and is refused, here and
// in the other tolerance setters. An accepted value clears the factored flag even when it equals
// the old one.
void linsolqr_set_pivot_zero(linsolqr_system_t sys, double v) {
  SET_TOLERANCE(sys, pivot_zero, v, v >= 0.0, "linsolqr_set_pivot_zero", "pivot zero",
                "set_pivot_zero");
}

// The range is 0 to 1 with both ends allowed; a refused value leaves the old tolerance and the
// current factorisation in force.
void linsolqr_set_pivot_tolerance(linsolqr_system_t sys, double v) {
  SET_TOLERANCE(sys, ptol, v, v >= 0.0 && v <= 1.0, "linsolqr_set_pivot_tolerance",
                "pivot tolerance", "set_pivot_tol");
}

void linsolqr_set_condition_tolerance(linsolqr_system_t sys, double v) {
  SET_TOLERANCE(sys, ctol, v, v >= 0.0 && v <= 1.0, "linsolqr_set_condition_tolerance",
                "condition tolerance", "set_condition_tolerance");
}

void linsolqr_set_drop_tolerance(linsolqr_system_t sys, double v) {
  SET_TOLERANCE(sys, dtol, v, v >= 0.0 && v <= 1.0, "linsolqr_set_drop_tolerance",
                "drop tolerance", "set_drop_tolerance");
}

/* ---- reordering and factoring ---- */

void linsolqr_active_range(linsolqr_system_t sys, const mtx_region_t *region) {
  // Intersects the row and column ranges, giving the diagonal positions where pivots can lie. Rows
  // 0 to 9 with columns 2 to 11 give 2 to 9. If the ranges do not overlap, high ends up below low.
  sys->rng.low = region->row.low > region->col.low ? region->row.low : region->col.low;
  sys->rng.high =
      region->row.high < region->col.high ? region->row.high : region->col.high;
}

// Records the code first and puts back linsolqr_rm_none if anything fails. A natural order only
// sets the active range; the SPK1 variants also permute the coefficient matrix. Returns 0 on
// success and a nonzero status otherwise.
int linsolqr_reorder(linsolqr_system_t sys, mtx_region_t *region, int code) {
  if (CHECK(sys)) return 1;
  sys->rmethod = code;
  int status = 1;
  // A null region is turned into the none code, so it falls to the default branch and is reported
  // as an ordinary failure with status 1.
  switch (region != nullptr ? code : linsolqr_rm_none) {
    case linsolqr_rm_natural:
      linsolqr_active_range(sys, region);
      status = 0;
      break;
    case linsolqr_rm_spk1:
    case linsolqr_rm_tspk1:
      if (sys->fclass != linsolqr_class_ranki) {
        if (code == linsolqr_rm_spk1) {
          Tlm_FPrintf(g_error_stream,
                      "linsolqr_reorder:  spk1 reorder called on system\n");
          Tlm_FPrintf(g_error_stream,
                      "                   with inappropriate factor class\n");
        } else {
          Tlm_FPrintf(g_error_stream,
                      "linsolqr_reorder:  tspk1 reorder called on system\n");
          Tlm_FPrintf(g_error_stream,
                      "                   with inappropriate factor method\n");
        }
        break;
      }
      if (sys->coef == nullptr) break;
      linsolqr_active_range(sys, region);
      {
        // The reordering works on the square block spanned by the active range, which may be
        // smaller than the region passed in.
        mtx_region_t square;
        mtx_make_region(&square, sys->rng.low, sys->rng.high, sys->rng.low,
                        sys->rng.high);
        status = mtx_reorder(sys->coef, &square,
                             code == linsolqr_rm_spk1 ? mtx_SPK1 : mtx_TSPK1);
      }
      break;
    default:
      break;
  }
  if (status != 0) {
    Tlm_FPrintf(g_error_stream, "Error %d in reordering with %s\n", status,
                linsolqr_reorder_method_name(code));
    sys->rmethod = linsolqr_rm_none;
  }
  return status;
}

// Factors over the region stored in the system, not over one passed here. Returns 0 on success,
// including when the system is already factored with the same method and nothing has to be done.
int linsolqr_factor(linsolqr_system_t sys, int method) {
  if (CHECK(sys)) return 1;
  if (method != sys->fmethod) {
    // Factors of one method can't serve another, so the state is invalidated before the new code
    // is checked. A refused method therefore leaves the system unfactored with its former method
    // still stored.
    linsolqr_matrix_was_changed(sys);
    /* a code outside the table is refused silently; a method of another
     * class than the system was prepared for cannot run */
    int mclass = linsolqr_factor_class_of_method(method);
    if (mclass == linsolqr_class_none) return 1;
    if (mclass != sys->fclass) {
      Tlm_FPrintf(g_error_stream, "Error %d in factoring with %s\n", 1,
                  linsolqr_factor_method_name(method));
      return 1;
    }
    sys->fmethod = method;
  }
  // Reached with factored set only when the method is unchanged, because a change clears the flag
  // above.
  if (sys->factored) return 0;
  int status;
  if (is_ranki_method(sys->fmethod))
    status = ranki_factor(sys, &sys->reg);
  else if (is_fast_method(sys->fmethod))
    status = fast_ranki_factor(sys, &sys->reg);
  else
    status = 1;
  if (status != 0)
    Tlm_FPrintf(g_error_stream, "Error %d in factoring with %s\n", status,
                linsolqr_factor_method_name(sys->fmethod));
  return status;
}

int linsolqr_factor_method(linsolqr_system_t sys) {
  if (CHECK(sys)) return 0;
  return sys->fmethod;
}

int linsolqr_reorder_method(linsolqr_system_t sys) {
  if (CHECK(sys)) return 0;
  return sys->rmethod;
}

// Prints an error when the system is not factored but still returns the stored rank, which is -1
// on a new system.
int linsolqr_rank(linsolqr_system_t sys) {
  if (CHECK(sys)) return 0;
  if (!sys->factored) {
    LQ_ERR("linsolqr_rank");
    LQ_WHY("System not factored yet.");
  }
  return sys->rank;
}

double linsolqr_smallest_pivot(linsolqr_system_t sys) {
  if (CHECK(sys)) return 0.0;
  return sys->smallest_pivot;
}

mtx_matrix_t linsolqr_get_factors(linsolqr_system_t sys) { return sys->factors; }

/* ---- solving ---- */

int linsolqr_solve(linsolqr_system_t sys, double *rhs) {
  if (CHECK(sys)) return 1;
  if (!sys->factored) {
    LQ_ERR("linsolqr_solve");
    LQ_WHY("System not factored yet.");
    // Being out of date is reported but not fatal: if an earlier factorisation left its factors
    // behind, the solve continues with them.
    if (!sys->ever_factored || sys->factors == nullptr) return 1;
  }
  linsolqr_rhs_t *rec = rhs != nullptr ? find_rhs(sys, rhs) : nullptr;
  if (rec == nullptr) {
    LQ_ERR("linsolqr_solve");
    if (rhs != nullptr)
      LQ_WHY("Rhs not found on list.");
    else
      LQ_WHY("No rhs exist at all.");
    return 1;
  }
  // Repeated calls cost nothing until linsolqr_rhs_was_modified clears this flag for a changed
  // vector.
  if (rec->solved) return 0;
  if (rec->solution == nullptr) {
    rec->solution = static_cast<double *>(calloc(sys->capacity, sizeof(double)));
    if (rec->solution == nullptr) {
      LQ_ERR("linsolqr_solve");
      LQ_WHY("Insufficient memory.");
      return 1;
    }
  }
  int status;
  if (is_ranki_method(sys->fmethod))
    status = ranki_solve(sys, rec);
  else if (is_fast_method(sys->fmethod))
    status = fast_ranki_solve(sys, rec);
  else
    status = 1;
  if (status != 0)
    Tlm_FPrintf(g_error_stream, "Error %d in solving with %s\n", status,
                linsolqr_factor_method_name(sys->fmethod));
  else
    rec->solved = 1;
  return status;
}

// Returns one variable by its original number. Failures also return 0.0, so the value alone can't
// tell an error from a true zero. A current factorisation is required here, even though
// linsolqr_solve may run on an older one.
double linsolqr_var_value(linsolqr_system_t sys, double *rhs, int var) {
  if (CHECK(sys)) return 0.0;
  if (!sys->factored) {
    LQ_ERR("linsolqr_var_value");
    LQ_WHY("System not factored yet.");
    return 0.0;
  }
  if (rhs == nullptr) {
    LQ_ERR("linsolqr_var_value");
    LQ_WHY("NULL rhs given does not exist, idiot.");
    LQ_WHY("Returning 0.0.");
    return 0.0;
  }
  linsolqr_rhs_t *rec = find_rhs(sys, rhs);
  if (rec == nullptr) {
    LQ_ERR("linsolqr_var_value");
    LQ_WHY("Rhs does not exist.");
    return 0.0;
  }
  if (!rec->solved) {
    LQ_ERR("linsolqr_var_value");
    LQ_WHY("Rhs not solved yet.");
    return 0.0;
  }
  return solution_value(sys, rec, var);
}

// Fills vector with the whole solution in original variable order. The vector must have room for
// capacity doubles, since that many are cleared before the touched entries are written. Returns 0
// on success and 1 with vector unchanged on failure.
int linsolqr_copy_solution(linsolqr_system_t sys, double *rhs, double *vector) {
  if (CHECK(sys)) return 1;
  if (!sys->factored) {
    LQ_ERR("linsolqr_copy_solution");
    LQ_WHY("System not factored yet.");
    return 1;
  }
  linsolqr_rhs_t *rec = rhs != nullptr ? find_rhs(sys, rhs) : nullptr;
  if (rec == nullptr) {
    LQ_ERR("linsolqr_copy_solution");
    LQ_WHY("Rhs not found.");
    return 1;
  }
  if (!rec->solved) {
    LQ_ERR("linsolqr_copy_solution");
    LQ_WHY("Rhs not solved yet.");
    return 1;
  }
  if (rec->solution == nullptr) {
    LQ_ERR("linsolqr_copy_solution");
    LQ_WHY("Rhs solved, but solution missing!");
    return 1;
  }
  /* Every entry the solve did not reach is 0.0; the touched list holds the
   * ones it did. */
  memset(vector, 0, sizeof(double) * sys->capacity);
  // Going through the touched list keeps the copying proportional to the nonzero part of the
  // solution, apart from the clearing above.
  mtx_matrix_t f = sys->factors;
  int order = mtx_order(f);
  /* touched entries are originals of pivoted rows (columns transposed);
   * their values belong to the original column (row) at that position */
  const mtx_matrix_t fm = mtx_master(f);
  // The permutation arrays are read directly from the master matrix, sparing a lookup call per
  // entry. Without transpose, touched row 5 at position 2, where original column 7 sits, gives
  // vector[7] = solution[5].
  const int32_t *to_cur =
      rec->transpose ? fm->perm_col.org_to_cur : fm->perm_row.org_to_cur;
  const int32_t *to_org =
      rec->transpose ? fm->perm_row.cur_to_org : fm->perm_col.cur_to_org;
  const double *solution = rec->solution;
  for (int t = 0; t < rec->ntouched; ++t) {
    int org = rec->touched[t];
    int var = to_org[to_cur[org]];
    if (var >= 0 && var < order) vector[var] = solution[org];
  }
  return 0;
}

/* ---- pivots and dependencies ---- */

int linsolqr_mark_pivots(linsolqr_system_t sys, uint32_t *rowbits, uint32_t *colbits) {
  if (CHECK(sys)) return 0;
  if (!sys->factored) return 0;
  // Pivots fill the front of the active range. A low of 2 and rank 3 mark positions 2 to 4; rank 0
  // puts last below low and the loop does not run.
  int last = sys->rng.low + sys->rank - 1;
  for (int p = sys->rng.low; p <= last; ++p) {
    bitarray_set(rowbits, mtx_org_of_row(sys->factors, p), 1);
    bitarray_set(colbits, mtx_org_of_col(sys->factors, p), 1);
  }
  return 1;
}

namespace {

// Lists the original rows or columns of the active range left without a pivot, paired with the
// value held in pivots at that position. The caller must destroy the returned sparse. Null means
// either an error, which is printed, or nothing left unpivoted, which is silent.
mtx_sparse_t *unpivoted(linsolqr_system_t sys, bool rows) {
  const char *first = rows ? "ERROR:  (linsolqr) linsolqr_unpivoted_rows\n"
                           : "ERROR:  (linsolqr) linsolqr_unpivoted_cols\n";
  if (!sys->factored || sys->ludata == nullptr) {
    Tlm_FPrintf(g_error_stream, "%s", first);
    LQ_WHY("System not factored yet.");
    return nullptr;
  }
  // Unpivoted positions follow the pivoted ones. With a range of 0 to 9 and rank 7, from is 7 and
  // n is 10 - 7 = 3, covering positions 7 to 9.
  int from = sys->rng.low + sys->rank;
  int n = sys->rng.high - from + 1;
  if (n <= 0) return nullptr;
  mtx_sparse_t *sp = mtx_create_sparse(n);
  if (sp == nullptr) {
    Tlm_FPrintf(g_error_stream, "%s", first);
    LQ_WHY("mtx_sparse_t create failed.");
    return nullptr;
  }
  for (int k = 0; k < n; ++k) {
    int p = from + k;
    sp->idata[k] =
        rows ? mtx_org_of_row(sys->factors, p) : mtx_org_of_col(sys->factors, p);
    sp->data[k] = sys->ludata->pivots[p];
  }
  sp->len = n;
  return sp;
}

}  // namespace

mtx_sparse_t *linsolqr_unpivoted_rows(linsolqr_system_t sys) {
  if (CHECK(sys)) return nullptr;
  return unpivoted(sys, true);
}

mtx_sparse_t *linsolqr_unpivoted_cols(linsolqr_system_t sys) {
  if (CHECK(sys)) return nullptr;
  return unpivoted(sys, false);
}

// Hands over to the family that made the factorisation, as the layout of the factors depends on
// it. Out-of-date factors draw an error but are still used if they exist, as in linsolqr_solve.
void linsolqr_calc_row_dependencies(linsolqr_system_t sys) {
  if (CHECK(sys)) return;
  if (!sys->factored) {
    LQ_ERR("linsolqr_calc_row_dependencies");
    LQ_WHY("System not factored yet.");
    if (!sys->ever_factored || sys->factors == nullptr) return;
  }
  if (is_ranki_method(sys->fmethod)) {
    ranki_calc_row_dependencies(sys);
  } else if (is_fast_method(sys->fmethod)) {
    fast_ranki_calc_row_dependencies(sys);
  } else {
    LQ_ERR("linsolqr_calc_row_dependencies");
    Tlm_FPrintf(g_error_stream, "        Don't know how to calculate for method %s.\n",
                linsolqr_factor_method_name(sys->fmethod));
  }
}

// Column counterpart of linsolqr_calc_row_dependencies, with the same tolerance for older factors.
// It has to run before linsolqr_col_dependence_sparse, which returns null while coldeps is clear.
void linsolqr_calc_col_dependencies(linsolqr_system_t sys) {
  if (CHECK(sys)) return;
  if (!sys->factored) {
    LQ_ERR("linsolqr_calc_col_dependencies");
    LQ_WHY("System not factored yet.");
    if (!sys->ever_factored || sys->factors == nullptr) return;
  }
  if (is_ranki_method(sys->fmethod)) {
    ranki_calc_col_dependencies(sys);
  } else if (is_fast_method(sys->fmethod)) {
    fast_ranki_calc_col_dependencies(sys);
  } else {
    LQ_ERR("linsolqr_calc_col_dependencies");
    Tlm_FPrintf(g_error_stream, "        Don't know how to calculate for method %s.\n",
                linsolqr_factor_method_name(sys->fmethod));
  }
}

namespace {

/* The dependency of unpivoted original number org (a row when rows), read
 * off the factors matrix: indices are the originals of the pivoted rows
 * (columns). */
mtx_sparse_t *dependence(linsolqr_system_t sys, int org, bool rows) {
  if (!sys->factored || !(rows ? sys->rowdeps : sys->coldeps)) return nullptr;
  mtx_matrix_t f = sys->factors;
  assert(org >= 0 && org < mtx_order(f));
  int pos = rows ? mtx_row_of_org(f, org) : mtx_col_of_org(f, org);
  int from = sys->rng.low + sys->rank;
  // A pivoted row or column is independent, and one outside the active range was not considered,
  // so neither has a dependency to report.
  if (pos < from || pos > sys->rng.high) return nullptr;
  // Room is sized by the region's row count and kept at one or more, so an empty region does not
  // ask for a sparse of no length.
  int cap = sys->reg.row.high - sys->reg.row.low + 1;
  mtx_sparse_t *sp = mtx_create_sparse(cap > 0 ? cap : 1);
  if (sp == nullptr) return nullptr;
  mtx_range_t piv;
  // The coefficients lie in the pivoted positions alone; entries beyond them are not part of the
  // dependency.
  mtx_make_range(&piv, sys->rng.low, from - 1);
  mtx_sparse_t *got = rows ? mtx_cur_row_sparse(f, pos, sp, &piv, mtx_IGNORE_ZEROES)
                           : mtx_cur_col_sparse(f, pos, sp, &piv, mtx_IGNORE_ZEROES);
  if (got == nullptr) {
    // The sparse was created here, so it has to be released here when the fetch fails.
    mtx_destroy_sparse(sp);
    return nullptr;
  }
  /* a coefficient in column (row) s belongs to the pivoted row (column) at
   * position s */
  for (int k = 0; k < sp->len; ++k)
    sp->idata[k] =
        rows ? mtx_org_of_row(f, sp->idata[k]) : mtx_org_of_col(f, sp->idata[k]);
  return sp;
}

}  // namespace

// Returns a new sparse that the caller must destroy, or null if the row is pivoted, out of range
// or has no dependencies calculated.
mtx_sparse_t *linsolqr_row_dependence_sparse(linsolqr_system_t sys, int orgrow) {
  if (CHECK(sys)) return nullptr;
  return dependence(sys, orgrow, true);
}

mtx_sparse_t *linsolqr_col_dependence_sparse(linsolqr_system_t sys, int orgcol) {
  if (CHECK(sys)) return nullptr;
  return dependence(sys, orgcol, false);
}

// Gives the coefficient of independent column ind in column dep, both as original numbers. Column
// dependencies must have been calculated first, since the value is read straight from the factors
// matrix.
double linsolqr_org_col_dependency(linsolqr_system_t sys, int dep, int ind) {
  if (CHECK(sys)) return 0.0;
  mtx_matrix_t f = sys->factors;
  if (f == nullptr) return 0.0;
  assert(dep >= 0 && dep < mtx_order(f) && ind >= 0 && ind < mtx_order(f));
  int low = sys->rng.low;
  int end = low + sys->rank; /* first unpivoted position */
  int ipos = mtx_col_of_org(f, ind);
  // ind must be one of the pivoted columns, because dependencies are expressed in those alone.
  if (ipos < low || ipos >= end) {
    LQ_ERR("linsolqr_org_col_dependency");
    Tlm_FPrintf(g_error_stream, "        Original col %ld is not independent.\n",
                (long)ind);
    LQ_WHY("Returning 0.0.");
    return 0.0;
  }
  int dpos = mtx_col_of_org(f, dep);
  // A pivoted column depends on itself with coefficient 1 and on no other pivoted column, so the
  // answer needs no look at the matrix.
  if (dpos >= low && dpos < end) return dep == ind ? 1.0 : 0.0;
  mtx_coord_t nz;
  // Position stands in for the pivoted column in the row index. With low 0 and rank 7, ind at
  // position 3 and dep at position 8 read the element in row 3, column 8.
  nz.row = ipos;
  nz.col = dpos;
  return mtx_value(f, &nz);
}
