/* The Newton-type block solver's numerics on the current block: evaluation
 * of the objective, residuals and Jacobian under the guarded pattern, the
 * scaling of the Jacobian (shared through solver/slv_scale.h), the scaled
 * variables and residuals, the factorisation with its rank deficiency, the
 * Newton solve, the relation nominals and the matrix dump files. */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "solver/linsolqr.h"
#include "solver/slv3_internal.h"
#include "solver/slv_calc.h"
#include "solver/slv_rel.h"
#include "solver/slv_relman.h"
#include "solver/slv_scale.h"
#include "solver/slv_var.h"
#include "utilities/print.h"

namespace {

// A name's position is its option number, so the order has to match the scaling constants, and a
// new entry also needs the limit of 6 in the two functions below changed.
const char *const kScaleNames[] = {
    "NONE", "ROW_2NORM", "RELNOM", "2NORM+ITERATIVE", "RELNOM+ITERATIVE", "ITERATIVE"};

/* The process-wide counter of dump files. */
int g_dump_counter = 0;

/* The smallest element magnitude iterative scaling counts. */
constexpr double kSmallestElement = 1e-7;

slv_var_t *ColVar(const slv_scale_job_t *job, int32_t col) {
  return job->vlist[mtx_org_of_col(job->mtx, col)];
}
slv_rel_t *RowRel(const slv_scale_job_t *job, int32_t row) {
  return job->rlist[mtx_org_of_row(job->mtx, row)];
}

slv_var_t *ColVar(slv3_system_t s, int32_t col) {
  return s->vlist[mtx_org_of_col(s->J.mtx, col)];
}
slv_rel_t *RowRel(slv3_system_t s, int32_t row) {
  return s->rlist[mtx_org_of_row(s->J.mtx, row)];
}

/* The largest and the smallest (at or above 1e-7) element magnitude of
 * row (by_rows) or column k within the block; false when the line has no
 * such smallest element. */
bool LineExtremes(const slv_scale_job_t *job, bool by_rows, int32_t k, double *mx,
                  double *mn) {
  // A row is searched across the block's columns and a column across its rows, so elements outside
  // the block do not count.
  const mtx_range_t *within = by_rows ? &job->reg->col : &job->reg->row;
  // Starting just below the limit lets an element of exactly 1e-7 count.
  const double floor = std::nextafter(kSmallestElement, 0.0);
  mtx_coord_t at = {k, k};
  *mx = by_rows ? mtx_row_max(job->mtx, &at, within, nullptr)
                : mtx_col_max(job->mtx, &at, within, nullptr);
  // The search for the maximum used the same coordinate to report its position, so it is reset. A
  // negative position after the second search means that no element was large enough.
  at = {k, k};
  *mn = by_rows ? mtx_row_min(job->mtx, &at, within, nullptr, floor)
                : mtx_col_min(job->mtx, &at, within, nullptr, floor);
  return (by_rows ? at.col : at.row) >= 0;
}

/* The largest ratio of largest to smallest (at or above 1e-7) element
 * magnitude over the rows (by_rows) or columns of the block; 1.0 when no
 * line counts. */
double LargestRatio(const slv_scale_job_t *job, bool by_rows) {
  const mtx_range_t &lines = by_rows ? job->reg->row : job->reg->col;
  double ratio = 1.0;
  bool any = false;
  for (int32_t k = lines.low; k <= lines.high; ++k) {
    double mx, mn;
    if (!LineExtremes(job, by_rows, k, &mx, &mn) || !(mn > 0.0)) continue;
    double r = mx / mn;
    // The first usable line sets the ratio outright; lines without a usable smallest element are
    // passed over.
    if (!any || r > ratio) ratio = r;
    any = true;
  }
  return any ? ratio : 1.0;
}

/* One geometric-mean pass over the rows (by_rows) or the columns. */
void GeometricPass(slv_scale_job_t *job, bool by_rows) {
  const mtx_range_t &lines = by_rows ? job->reg->row : job->reg->col;
  const mtx_range_t *within = by_rows ? &job->reg->col : &job->reg->row;
  slv_vector_t *v = by_rows ? job->weights : job->nominals;
  for (int32_t k = lines.low; k <= lines.high; ++k) {
    double mx, mn;
    double product = LineExtremes(job, by_rows, k, &mx, &mn) ? mx * mn : 0.0;
    // The factor brings the geometric mean of the extremes to 1: for 8 and 2 the product is 16 and
    // the factor 0.25, giving 2 and 0.5. A line without usable extremes keeps its values.
    double f = product > 0.0 ? 1.0 / std::sqrt(product) : 1.0;
    if (by_rows)
      mtx_scale_row(job->mtx, k, f, within);
    else
      mtx_scale_col(job->mtx, k, f, within);
    // The factors accumulate in the vector, so it always holds the total scaling of the line,
    // which is what residuals and variables have to be scaled by.
    v->vec[k] *= f;
  }
}

/* The guarded pattern's set-up and end around one pass of the block. */
struct Guard {
  int pushed;
  // Starts the pass with calc_ok set, so that afterwards it reports on this pass alone. One push
  // covers the whole block when block_fpe asks for it; otherwise 0 is handed to the pop.
  explicit Guard(slv3_system_t s) {
    calc_ok = 1;
    pushed =
        s->block_fpe != 0 ? calc_fpe_ignore_push(calc_kind_bit(REL_KIND_GLASSBOX)) : 0;
  }
  // Ends the guard with the enclosing scope, which is why the callers open a block of their own
  // around the loop. Unlike the push, calc_ok is not put back.
  ~Guard() { calc_fpe_ignore_pop(pushed); }
};

/* CPU time when the block's passes are timed, else 0. */
double PassClock(slv3_system_t s) { return s->timed_passes != 0 ? slv_cpu_clock() : 0.0; }

}  // namespace

// Matches the whole text with case, and returns -1 for null or an unknown name.
int slv_scale_option_of(const char *text) {
  if (text == nullptr) return -1;
  for (int k = 0; k < 6; ++k)
    if (strcmp(text, kScaleNames[k]) == 0) return k;
  return -1;
}

// A number outside the table yields the row 2-norm name, so the result can always be printed.
const char *slv_scale_option_name(int option) {
  return option >= 0 && option < 6 ? kScaleNames[option]
                                   : kScaleNames[SLV_SCALE_ROW_2NORM];
}

// Turns the text in the cell into an option number. An unknown text is reported and overwritten
// with the name of the option in force, so the parameter and the option used agree again. The
// message comes first because it still prints the refused text.
int slv_accept_scale_option(char **cell, int accepted, const char *tag) {
  const int option = slv_scale_option_of(*cell);
  if (option >= 0) return option;
  const char *kept = slv_scale_option_name(accepted);
  Tlm_FPrintf(g_error_stream, "ERROR:  (%s) %s_set_parameters\n", tag, tag);
  Tlm_FPrintf(g_error_stream, "        Unknown scaleopt %s; %s kept.\n",
              *cell != nullptr ? *cell : "(null)", kept);
  slv_replace_char_value(cell, kept);
  return accepted;
}

int slv3_dump_counter(void) { return g_dump_counter; }

/* ---- scaling ---- */

void calc_nominals(slv_scale_job_t *job) {
  slv_vector_t *n = job->nominals;
  if (n->accurate != 0) return;
  const mtx_range_t &cols = job->reg->col;
  // These options do not scale by the variables' own nominals, so the columns start from ones.
  if (job->option == SLV_SCALE_NONE || job->option == SLV_SCALE_ITERATIVE) {
    for (int32_t c = cols.low; c <= cols.high; ++c) n->vec[c] = 1.0;
  } else {
    for (int32_t c = cols.low; c <= cols.high; ++c) {
      slv_var_t *var = ColVar(job, c);
      double nominal = var_nominal(var);
      // A nominal divides the variable in calc_variables, so zero is replaced by the smallest
      // allowed value and -5 becomes 5. The repaired value is written back to the variable, so the
      // message does not recur for it.
      if (nominal <= 0.0) {
        FILE *fp = get_output_file(job->more_important);
        if (fp != nullptr) {
          Tlm_FPrintf(fp, "ERROR:  (%s) calc_nominals\n", job->tag);
          Tlm_FPrintf(fp, "        Variable ");
          slv_print_var_label(fp, job->sys, var);
        }
        if (nominal == 0.0) {
          if (fp != nullptr) Tlm_FPrintf(fp, "        \nhas nominal value of zero.\n");
          nominal = job->toosmall;
        } else {
          if (fp != nullptr) Tlm_FPrintf(fp, "        \nhas negative nominal value.\n");
          nominal = -nominal;
        }
        if (fp != nullptr) Tlm_FPrintf(fp, "        Resetting to %g.\n", nominal);
        var_set_nominal(var, nominal);
      }
      n->vec[c] = nominal;
    }
  }
  slvvec_square_norm(n);
  *job->update_nominals = job->upnom;
  // The countdown was just set to its interval. Each calc_J lowers it, and when it falls below 1
  // this mark is cleared and the nominals are read again.
  n->accurate = 1;
}

void calc_weights(slv_scale_job_t *job) {
  slv_vector_t *w = job->weights;
  if (w->accurate != 0) return;
  const mtx_range_t &rows = job->reg->row;
  switch (job->option) {
    case SLV_SCALE_ROW_2NORM:
    case SLV_SCALE_2NORM_ITERATIVE:
      for (int32_t r = rows.low; r <= rows.high; ++r) {
        // The row is measured as it stands in the matrix, so the columns have to be scaled by the
        // nominals first. Elements 3 and 4 give a sum of 25 and a weight of 0.2; an empty row gets
        // 1 and avoids a division by zero.
        double sum = mtx_sum_sqrs_in_row(job->mtx, r, &job->reg->col);
        w->vec[r] = sum > 0.0 ? 1.0 / std::sqrt(sum) : 1.0;
      }
      break;
    case SLV_SCALE_RELNOM:
    case SLV_SCALE_RELNOM_ITERATIVE:
      for (int32_t r = rows.low; r <= rows.high; ++r) {
        double nominal = rel_nominal(RowRel(job, r));
        /* a nominal never computed (0) or unusable scales nothing */
        w->vec[r] = nominal > 0.0 && std::isfinite(nominal) ? 1.0 / nominal : 1.0;
      }
      break;
    default:
      for (int32_t r = rows.low; r <= rows.high; ++r) w->vec[r] = 1.0;
      break;
  }
  slvvec_square_norm(w);
  *job->update_weights = job->upwts;
  // The residuals were multiplied by the previous weights, so they have to be scaled again.
  job->residuals->accurate = 0;
  w->accurate = 1;
}

void scale_J(slv_scale_job_t *job) {
  // Columns come before rows because the 2-norm weights are taken from the matrix after its
  // columns have been scaled. The matrix is changed in place, so this may run only once on a
  // freshly filled one.
  calc_nominals(job);
  for (int32_t c = job->reg->col.low; c <= job->reg->col.high; ++c)
    mtx_scale_col(job->mtx, c, job->nominals->vec[c], &job->reg->row);
  calc_weights(job);
  for (int32_t r = job->reg->row.low; r <= job->reg->row.high; ++r)
    mtx_scale_row(job->mtx, r, job->weights->vec[r], &job->reg->col);
}

void scale_iterative(slv_scale_job_t *job) {
  // The ratios before the first pass are the reference for judging whether the passes still help.
  double colratio = LargestRatio(job, false);
  double rowratio = LargestRatio(job, true);
  for (int k = 1;; ++k) {
    GeometricPass(job, true);
    GeometricPass(job, false);
    double newcol = LargestRatio(job, false);
    double newrow = LargestRatio(job, true);
    // Another pass is made only if one of the two ratios fell clearly. With a tolerance of 0.9 and
    // a ratio of 100, the new one has to be below 90. At least one pass is made, even with a limit
    // of 0.
    bool falling =
        job->itscaletol * colratio > newcol || job->itscaletol * rowratio > newrow;
    colratio = newcol;
    rowratio = newrow;
    if (!falling || k >= job->itscalelim) break;
  }
  // The passes changed both vectors element by element, so their norms are computed afterwards and
  // the residuals marked for rescaling.
  slvvec_square_norm(job->nominals);
  slvvec_square_norm(job->weights);
  *job->update_nominals = job->upnom;
  *job->update_weights = job->upwts;
  job->residuals->accurate = 0;
  job->nominals->accurate = 1;
  job->weights->accurate = 1;
}

void check_columns(slv_scale_job_t *job) {
  // The column norms are only a diagnostic for columns outside the given range; they change
  // nothing. The marks at the end are set in either case and are what makes the Jacobian count as
  // ready.
  if (job->cncols != 0) {
    for (int32_t c = job->reg->col.low; c <= job->reg->col.high; ++c) {
      double n = std::sqrt(mtx_sum_sqrs_in_col(job->mtx, c, &job->reg->row));
      if (n > job->cnhigh || n < job->cnlow)
        Tlm_FPrintf(job->column_stream, "[col %d org %d] %g\n", (int)c,
                    (int)mtx_org_of_col(job->mtx, c), n);
    }
  }
  *job->update_jacobian = job->upjac;
  *job->jacobian_accurate = 1;
  *job->jacobian_singular = 0;
}

void scale_matrix(slv_scale_job_t *job) {
  // The factors are multiplied into the matrix itself, so this must run once for each filled
  // Jacobian. scale_system ensures that by testing the accurate mark, which check_columns sets at
  // the end.
  switch (job->option) {
    case SLV_SCALE_ROW_2NORM:
    case SLV_SCALE_RELNOM:
      scale_J(job);
      break;
    case SLV_SCALE_2NORM_ITERATIVE:
    case SLV_SCALE_RELNOM_ITERATIVE:
    case SLV_SCALE_ITERATIVE:
      // Iterative factors are costly and are reused for some Jacobians. With the shorter interval
      // at 3, the countdown goes 2 and 1, applying the stored factors, and at 0 they are computed
      // afresh.
      if (--*job->update_iterative > 0) {
        // calc_J may have marked these as stale; setting the marks makes scale_J apply the stored
        // factors and not replace them.
        job->nominals->accurate = 1;
        job->weights->accurate = 1;
        scale_J(job);
      } else {
        if (job->option == SLV_SCALE_ITERATIVE) {
          /* the fresh matrix is unscaled: the ones must be set again,
           * whatever the countdowns say, or the iterative factors would
           * multiply those of an earlier matrix */
          job->nominals->accurate = 0;
          job->weights->accurate = 0;
          calc_nominals(job);
          calc_weights(job);
        } else {
          scale_J(job);
        }
        scale_iterative(job);
        *job->update_iterative = std::min(job->upwts, job->upnom);
      }
      break;
    default: /* NONE, and any option that is not one of the six */
      // Both vectors are filled with ones, so the matrix need not be touched, while code that
      // divides by nominals or multiplies by weights still works.
      calc_nominals(job);
      calc_weights(job);
      break;
  }
  check_columns(job);
}

void calc_relnoms(slv_system_t sys) {
  slv_var_t **vp = slv_get_solvers_var_list(sys);
  slv_rel_t **rp = slv_get_solvers_rel_list(sys);
  int32_t nv = slv_get_num_solvers_vars(sys);
  if (vp == nullptr || rp == nullptr) return;
  // Asks for at least one element, since a request for zero bytes may return null and look like a
  // failure. If the memory is not there, the relation nominals stay as they are.
  double *saved =
      static_cast<double *>(malloc(sizeof(double) * (size_t)(nv > 0 ? nv : 1)));
  if (saved == nullptr) return;
  for (int32_t k = 0; k < nv; ++k) {
    saved[k] = var_value(vp[k]);
    // The relations' nominals are computed with the variables at their nominal values. The true
    // values are saved first and put back below, so callers see no change in them.
    var_set_value(vp[k], var_nominal(vp[k]));
  }
  const int saved_ok = calc_ok;
  for (int32_t k = 0; rp[k] != nullptr; ++k) relman_update_nominal(rp[k]);
  calc_ok = saved_ok;
  for (int32_t k = 0; k < nv; ++k) var_set_value(vp[k], saved[k]);
  free(saved);
}

/* ---- the token's numerics ---- */

void slv3_scale_job(slv3_system_t s, slv_scale_job_t *job) {
  // The job borrows pointers into the token and owns nothing. It is filled anew for each use
  // because the lists and the options can change between calls.
  job->sys = s->system;
  job->mtx = s->J.mtx;
  job->reg = &s->J.reg;
  job->vlist = s->vlist;
  job->rlist = s->rlist;
  job->nominals = &s->nominals;
  job->weights = &s->weights;
  job->residuals = &s->residuals;
  job->update_nominals = &s->update.nominals;
  job->update_weights = &s->update.weights;
  job->update_jacobian = &s->update.jacobian;
  job->jacobian_accurate = &s->J.accurate;
  job->jacobian_singular = &s->J.singular;
  job->option = s->scaleopt;
  job->toosmall = SLV3_R(s, SLV3_TOO_SMALL);
  job->upnom = SLV3_I(s, SLV3_UPDATE_NOMINALS);
  job->upwts = SLV3_I(s, SLV3_UPDATE_WEIGHTS);
  job->upjac = SLV3_I(s, SLV3_UPDATE_JACOBIAN);
  job->itscalelim = SLV3_I(s, SLV3_ITSCALELIM);
  job->itscaletol = SLV3_R(s, SLV3_ITSCALETOL);
  job->cncols = SLV3_I(s, SLV3_DUMPCNORM);
  job->cnlow = SLV3_R(s, SLV3_CNLOW);
  job->cnhigh = SLV3_R(s, SLV3_CNHIGH);
  job->more_important = s->p.output_more_important;
  job->tag = "slv3";
  job->column_stream = g_error_stream;
  job->update_iterative = &s->update.iterative;
}

int calc_objective(slv3_system_t s) {
  // A problem without an objective counts as evaluated, so it cannot make a step fail.
  if (s->obj == nullptr) {
    s->objective = 0.0;
    return 1;
  }
  const int safe = SLV3_I(s, SLV3_SAFE_CALC);
  calc_ok = 1;
  int pushed = calc_fpe_ignore_push(calc_kind_bit(s->obj->kind));
  s->objective = relman_residual(s->obj, &calc_ok, safe);
  calc_fpe_ignore_pop(pushed);
  return calc_ok;
}

int calc_residuals(slv3_system_t s) {
  // The accurate mark stands for scaled residuals at the current point. Whoever changes variables
  // has to clear it, or this returns success without evaluating.
  if (s->residuals.accurate != 0) return 1;
  const int safe = SLV3_I(s, SLV3_SAFE_CALC);
  const char *convopt = SLV3_C(s, SLV3_CONVOPT);
  // Only the two known convergence options update the satisfied flags; with another text the flags
  // stay as they were and block_converged reads those.
  const int test = convopt == nullptr                     ? 0
                   : strcmp(convopt, "ABSOLUTE") == 0     ? 1
                   : strcmp(convopt, "RELNOM_SCALE") == 0 ? 2
                                                          : 0;
  const double feastol = SLV3_R(s, SLV3_FEAS_TOL);
  const double t0 = PassClock(s);
  int ok;
  {
    Guard guard(s);
    for (int32_t r = s->J.reg.row.low; r <= s->J.reg.row.high; ++r) {
      slv_rel_t *rel = RowRel(s, r);
      s->residuals.vec[r] = relman_residual(rel, &calc_ok, safe);
      if (test == 1)
        relman_test_satisfied(rel, feastol);
      else if (test == 2)
        relman_test_satisfied_scaled(rel, feastol);
    }
    ok = calc_ok;
  }
  if (s->timed_passes != 0) s->s.block_functime += slv_cpu_clock() - t0;
  s->s.block_funcs++;
  // The vector now holds unscaled values, so it is not marked accurate; calc_scaled_residuals does
  // that after applying the weights.
  slvvec_square_norm(&s->residuals);
  s->s.block_residual = std::sqrt(s->residuals.norm2);
  return ok;
}

int calc_J(slv3_system_t s) {
  if (s->J.accurate != 0) return 1;
  // Derivatives are taken only for active variables of the current block; those of earlier blocks
  // are treated as constants.
  static const var_filter_t in_block = {VAR_INBLOCK | VAR_ACTIVE,
                                        VAR_INBLOCK | VAR_ACTIVE};
  const int safe = SLV3_I(s, SLV3_SAFE_CALC);
  const double t0 = PassClock(s);
  // Old entries, which are also scaled in place, have to go before the new derivatives are
  // written.
  mtx_clear_region(s->J.mtx, &s->J.reg);
  int ok;
  {
    Guard guard(s);
    for (int32_t r = s->J.reg.row.low; r <= s->J.reg.row.high; ++r) {
      double resid = 0.0;
      // A row that fails only clears the flag; the remaining rows are still filled.
      if (relman_gradient_to_mtx(RowRel(s, r), &in_block, s->J.mtx, &resid, safe) == 0)
        calc_ok = 0;
    }
    ok = calc_ok;
  }
  if (s->timed_passes != 0) s->s.block_jactime += slv_cpu_clock() - t0;
  s->s.block_jacs++;
  // With an interval of 2 the first call after a refresh leaves 1 and keeps the nominals, and the
  // second reaches 0 and marks them stale. The weights follow their own countdown.
  if (--s->update.nominals < 1) s->nominals.accurate = 0;
  if (--s->update.weights < 1) s->weights.accurate = 0;
  linsolqr_matrix_was_changed(s->J.sys);
  return ok;
}

void calc_variables(slv3_system_t s) {
  // Besides giving the scaled values, this is the copy from which restore_variables undoes a
  // rejected trial, so it has to be taken at the iteration's starting point and after the nominals
  // are set.
  if (s->variables.accurate != 0) return;
  for (int32_t c = s->J.reg.col.low; c <= s->J.reg.col.high; ++c)
    s->variables.vec[c] = var_value(ColVar(s, c)) / s->nominals.vec[c];
  slvvec_square_norm(&s->variables);
  s->variables.accurate = 1;
}

void calc_scaled_residuals(slv3_system_t s) {
  // Uses the values stored in the relations by the last evaluation, so calc_residuals must have
  // run at the current point.
  if (s->residuals.accurate != 0) return;
  for (int32_t r = s->J.reg.row.low; r <= s->J.reg.row.high; ++r)
    s->residuals.vec[r] = rel_residual(RowRel(s, r)) * s->weights.vec[r];
  slvvec_square_norm(&s->residuals);
  s->residuals.accurate = 1;
}

void scale_system(slv3_system_t s) {
  slv_scale_job_t job;
  slv3_scale_job(s, &job);
  // The matrix is scaled first because that may set new nominals, which calc_variables divides by,
  // and new weights, which the residuals need.
  if (s->J.accurate == 0) scale_matrix(&job);
  calc_variables(s);
  calc_scaled_residuals(s);
}

int calc_pivots(slv3_system_t s) {
  // The timing switch belongs to the linear solver as a whole, so it is put back right after the
  // factorisation.
  const int timing = g_linsolqr_timing;
  g_linsolqr_timing = SLV3_I(s, SLV3_LINTIME);
  linsolqr_set_region(s->J.sys, s->J.reg);
  int failed = linsolqr_factor(s->J.sys, s->J.fm);
  g_linsolqr_timing = timing;
  if (failed != 0) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv3) calc_pivots\n");
    Tlm_FPrintf(g_error_stream, "        Factorization failed.\n");
    return -1;
  }
  s->J.rank = linsolqr_rank(s->J.sys);
  s->J.singular = 0;
  const int rows = s->J.reg.row.high - s->J.reg.row.low + 1;
  // Counted against the rows: 5 rows of rank 3 give 2, and the unpivoted rows are then taken out
  // of this iteration.
  const int deficiency = rows - s->J.rank;
  if (deficiency > 0) {
    s->J.singular = 1;
    mtx_sparse_t *unpivoted = linsolqr_unpivoted_rows(s->J.sys);
    FILE *lif = slv3_lif(s);
    for (int32_t k = 0; unpivoted != nullptr && k < unpivoted->len; ++k) {
      int32_t org = unpivoted->idata[k];
      slv_rel_t *rel = s->rlist[org];
      if (lif != nullptr) {
        Tlm_FPrintf(lif, "%-40s ---> ", "Relation not pivoted");
        slv_print_rel_label(lif, s->system, rel);
        Tlm_FPrintf(lif, "\n");
      }
      // The solver names rows by their original numbers, while weights, residuals and the matrix
      // region use current positions.
      int32_t row = mtx_row_of_org(s->J.mtx, org);
      // A zero weight keeps the row out of phi in the later trials too, since
      // calc_scaled_residuals multiplies by it. Clearing the row in the matrix keeps it out of
      // gamma and Jgamma.
      s->weights.vec[row] = 0.0;
      s->residuals.vec[row] = 0.0;
      mtx_clear_row(s->J.mtx, row, &s->J.reg.col);
    }
    if (unpivoted != nullptr) mtx_destroy_sparse(unpivoted);
    s->residuals.accurate = 0;
    slvvec_square_norm(&s->residuals);
    s->residuals.accurate = 1;
    // The zero weights are meant for this matrix only; the empty countdown makes the next calc_J
    // have them computed again.
    s->update.weights = 0;
  }
  if (SLV3_I(s, SLV3_SHOW_LESS_IMPORTANT) != 0) {
    FILE *lif = slv3_lif(s);
    if (lif != nullptr) {
      Tlm_FPrintf(lif, "%-40s ---> %d (%s)\n", "Jacobian rank", s->J.rank,
                  deficiency > 0 ? "deficient" : "full");
      Tlm_FPrintf(lif, "%-40s ---> %g\n", "Smallest pivot",
                  linsolqr_smallest_pivot(s->J.sys));
    }
  }
  return deficiency;
}

namespace {

/* A new dump file "SlvLinsol.dat.<counter>", or NULL (then the dump is
 * skipped); the counter moves on either way. */
FILE *OpenDump(void) {
  char name[64];
  // The counter starts at 0 in each process, so files left in the working directory by an earlier
  // run are overwritten.
  snprintf(name, sizeof(name), "SlvLinsol.dat.%d", g_dump_counter++);
  return fopen(name, "w");
}

}  // namespace

void slv3_write_block_dump(slv3_system_t s) {
  FILE *fp = OpenDump();
  if (fp == nullptr) return;
  Tlm_FPrintf(fp, "================= block %d, major itn %d ============\n",
              (int)s->s.current_block, (int)s->s.iteration);
  mtx_write_region(fp, s->J.mtx, &s->J.reg);
  fclose(fp);
}

void calc_newton(slv3_system_t s) {
  if (s->newton.accurate != 0) return;
  // Solves J times the step equals minus the scaled residuals. The right-hand side is kept in
  // original row numbers, while the result is stored by current column.
  double *rhs = s->rhs_list[1];
  /* only the rows the last fill wrote can be nonzero */
  for (int32_t k = 0; k < s->n_touched; ++k) rhs[s->rhs_touched[k]] = 0.0;
  s->n_touched = 0;
  for (int32_t r = s->J.reg.row.low; r <= s->J.reg.row.high; ++r) {
    int32_t org = mtx_org_of_row(s->J.mtx, r);
    rhs[org] = -1.0 * s->residuals.vec[r];
    // Remembering the rows written lets the next call clear just these and not the full length,
    // which matters when many small blocks are solved.
    s->rhs_touched[s->n_touched++] = org;
  }
  // The solver has to learn of the new contents before the solve, or it could take the previous
  // solution as still valid.
  linsolqr_rhs_was_modified(s->J.sys, rhs);
  linsolqr_solve(s->J.sys, rhs);
  for (int32_t c = s->J.reg.col.low; c <= s->J.reg.col.high; ++c)
    s->newton.vec[c] = linsolqr_var_value(s->J.sys, rhs, mtx_org_of_col(s->J.mtx, c));
  if (SLV3_I(s, SLV3_SAVLIN) != 0) {
    FILE *fp = OpenDump();
    if (fp != nullptr) {
      Tlm_FPrintf(fp, "================= resids (orgrowed) itn %d =====\n",
                  (int)s->s.iteration);
      // The dump covers the full capacity in original numbering, not just the block, and goes to a
      // file of its own beside the matrix dump.
      for (int32_t k = 0; k < s->cap; ++k) Tlm_FPrintf(fp, "%.20g\n", rhs[k]);
      Tlm_FPrintf(fp, "================= vars (orgcoled) ============\n");
      for (int32_t k = 0; k < s->cap; ++k)
        Tlm_FPrintf(fp, "%.20g\n", linsolqr_var_value(s->J.sys, rhs, k));
      fclose(fp);
    }
  }
  slvvec_square_norm(&s->newton);
  s->newton.accurate = 1;
}
