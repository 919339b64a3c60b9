/* The conditional-modelling solver's step at a boundary: the gradient of
 * every neighbouring subregion's merit over the variables of the
 * alternatives (the residuals' sum of squares, or an augmented Lagrangian
 * when an optimiser serves the problem), one bounded step along the
 * common descent direction, halved until every merit falls. */
#include <cmath>
#include <new>
#include <utility>

#include "solver/linsolqr.h"
#include "solver/slv9_internal.h"
#include "solver/slv_calc.h"
#include "solver/slv_common.h"
#include "solver/slv_relman.h"
#include "solver/slv_whencfg.h"
#include "utilities/print.h"

namespace {

// ClassGradient picks its message by comparing the filter's address with this object's, so callers
// must pass this object itself and not a copy with equal bits.
const rel_filter_t kInvariant = {0xC88, 0xC88};
const rel_filter_t kVariant = {0x2488, 0x2488};
const rel_filter_t kActiveEqualities = {0x488, 0x488};
const var_filter_t kBasic = {0x6200A, 0x2000A};

struct Masters {
  slv_var_t **vars;
  int32_t nvars;
  slv_rel_t **rels;
  int32_t nrels;
};

// A missing list gets a count of 0, so every loop over the result is skipped and nobody has to
// test the pointers again.
Masters MastersOf(slv9_system_t s) {
  Masters m{slv_get_master_var_list(s->system), slv_get_num_master_vars(s->system),
            slv_get_master_rel_list(s->system), slv_get_num_master_rels(s->system)};
  if (m.vars == nullptr) m.nvars = 0;
  if (m.rels == nullptr) m.nrels = 0;
  return m;
}

// The order in which this test accepts variables along the master list defines the component
// numbers of gradients and directions. ClassGradient, slv9_reduced_gradient and slv9_boundary_step
// must walk the same list with the same test, or components end up on the wrong variables.
bool Alternative(slv_var_t *v) {
  return var_apply_filter(v, &SLV9_ALTERNATIVE_VARS) != 0;
}

/* Residual and gradient over the alternative variables, in safe mode. */
struct Gradient {
  std::vector<double> deriv;
  std::vector<int32_t> mindex, sindex;
  int32_t count = 0;
  double resid = 0.0;
  bool Of(slv_rel_t *rel) {
    const size_t n =
        static_cast<size_t>(rel_n_incidences(rel) > 0 ? rel_n_incidences(rel) : 0);
    // One element more than the incidences keeps the arrays non-empty for a relation without
    // variables.
    deriv.assign(n + 1, 0.0);
    mindex.assign(n + 1, -1);
    sindex.assign(n + 1, -1);
    count = 0;
    resid = 0.0;
    const int ok =
        relman_residual_gradient(rel, &SLV9_ALTERNATIVE_VARS, deriv.data(), mindex.data(),
                                 sindex.data(), &count, &resid, 1);
    // A count outside 0..n is treated as no derivatives, so callers can loop to count without
    // overrunning the arrays.
    if (count < 0 || static_cast<size_t>(count) > n) count = 0;
    return ok != 0;
  }
};

/* Sum over the relations of the class of residual times gradient, copied
 * out over the alternative variables and followed by last. */
void ClassGradient(slv9_system_t s, const rel_filter_t *filter, int32_t d, double *out,
                   double last) {
  // The sum of r * dr/dx is half the gradient of the sum of squares: a residual of 3 with
  // derivative 2 adds 6, not 12. The missing factor does no harm, because slv9_combine_gradients
  // scales the finished row to unit length.
  const Masters m = MastersOf(s);
  std::vector<double> acc(static_cast<size_t>(m.nvars), 0.0);
  Gradient g;
  int32_t processed = 0;
  for (int32_t k = 0; k < m.nrels; ++k) {
    if (rel_apply_filter(m.rels[k], filter) == 0) continue;
    ++processed;
    g.Of(m.rels[k]);
    for (int32_t j = 0; j < g.count; ++j)
      if (g.mindex[j] >= 0 && g.mindex[j] < m.nvars)
        acc[g.mindex[j]] += g.deriv[j] * g.resid;
  }
  if (processed != slv_count_solvers_rels(s->system, filter))
    Tlm_FPrintf(g_error_stream,
                filter == &kInvariant
                    ? "PANIC: number of invariant relations does not match\n"
                    : "PANIC: number of variant relations does not match\n");
  int32_t j = 0;
  for (int32_t k = 0; k < m.nvars; ++k)
    if (Alternative(m.vars[k])) {
      // Writing stops at the d - 1 variable slots, but j counts on, so a surplus of variables
      // shows up in the check below instead of overrunning out.
      if (j < d - 1) out[j] = acc[k];
      ++j;
    }
  if (j != d - 1)
    Tlm_FPrintf(g_error_stream,
                "PANIC: number of variables does not match at boundary\n");
  out[d - 1] = last;
}

double ClassSumSqrs(slv9_system_t s, const rel_filter_t *filter) {
  const Masters m = MastersOf(s);
  // The value returned by the push must go back to the pop after the last residual, so no return
  // may be added between the two.
  const int pushed = calc_fpe_ignore_push(calc_rel_kinds(m.rels, m.nrels));
  double sum = 0.0;
  for (int32_t k = 0; k < m.nrels; ++k)
    if (rel_apply_filter(m.rels[k], filter) != 0) {
      const double r = relman_residual(m.rels[k], nullptr, 1);
      sum += r * r;
    }
  calc_fpe_ignore_pop(pushed);
  return sum;
}

bool Maximised(slv9_system_t s) {
  return s->obj != nullptr && rel_flagbit(s->obj, REL_MAXIMISE) != 0;
}

/* The solver indices of the master variables and relations, put back when
 * the step ends, whatever its path. */
class SavedIndices {
 public:
  // The master lists must keep their order and length while this object lives, since the
  // destructor matches saved values to entries by position.
  explicit SavedIndices(const Masters &m) : m_(m) {
    for (int32_t k = 0; k < m.nvars; ++k) vars_.push_back(var_sindex(m.vars[k]));
    for (int32_t k = 0; k < m.nrels; ++k) rels_.push_back(rel_sindex(m.rels[k]));
  }
  ~SavedIndices() {
    for (int32_t k = 0; k < m_.nvars; ++k) var_set_sindex(m_.vars[k], vars_[k]);
    for (int32_t k = 0; k < m_.nrels; ++k) rel_set_sindex(m_.rels[k], rels_[k]);
  }
  // A copy would write the indices back a second time, at the end of its own life.
  SavedIndices(const SavedIndices &) = delete;
  SavedIndices &operator=(const SavedIndices &) = delete;

 private:
  Masters m_;
  std::vector<int32_t> vars_, rels_;
};

/* Clears the token's view of the work arrays when the step ends. */
struct TokenView {
  slv9_system_t s;
  ~TokenView() {
    s->bnd_gradients = nullptr;
    s->bnd_direction = nullptr;
    s->bnd_subregions = 0;
  }
};

// The cases are set first because both marking passes work on the configuration they leave behind.
// Variables are marked before relations.
void Activate(slv9_system_t s, const slv9_subregion_t &r, slv_dis_t **dvars, bool vars) {
  whencfg_activate_cases(s->system, r.cases.data(), r.count, dvars);
  if (vars) whencfg_mark_active_vars(s->system);
  whencfg_mark_subregion_rels(s->system);
}

/* The merit of every subregion at the current point. */
void Merits(slv9_system_t s, const std::vector<slv9_subregion_t> &r, slv_dis_t **dvars,
            bool mark_vars, const slv9_boundary_work_t &w, std::vector<double> *merit) {
  const bool optimizer = s->degrees_of_freedom != 0;
  whencfg_deactivate_alternatives(s->system, dvars);
  // The invariant relations hold in every subregion, so their sum is taken once, with the
  // alternatives off, and added to each variant sum. With 9 from the invariants and 16 from one
  // subregion's variants, the merit is sqrt(25) = 5.
  const double invariant = optimizer ? 0.0 : slv9_invariant_sum_sqrs(s);
  merit->assign(r.size(), 0.0);
  for (size_t i = 0; i < r.size(); ++i) {
    Activate(s, r[i], dvars, mark_vars);
    (*merit)[i] = optimizer ? slv9_augmented_merit(s, w.multipliers[i].data())
                            : std::sqrt(slv9_variant_sum_sqrs(s) + invariant);
  }
}

/* Steps 2 to 9 of the routine, on the configuration of all alternatives;
 * the result. */
int Optimize(slv9_system_t s, const std::vector<slv9_subregion_t> &r, slv_dis_t **dvars,
             slv9_values_t *values, slv9_boundary_work_t *w) {
  const bool optimizer = s->degrees_of_freedom != 0;
  const int32_t nsub = static_cast<int32_t>(r.size());
  // All alternatives are switched on just for the count, so that n covers the variables of every
  // subregion and the rows share one length. They are switched off again before the invariant
  // gradient is taken.
  whencfg_activate_all_alternatives(s->system, dvars);
  const int32_t n = slv_count_solvers_vars(s->system, &SLV9_ALTERNATIVE_VARS);
  // The extra slot at the end of a row holds a constant 1 and is not a derivative.
  const int32_t d = n + 1;
  slv9_alloc_boundary_work(w, d, nsub, optimizer);
  whencfg_deactivate_alternatives(s->system, dvars);
  if (!optimizer) slv9_invariant_gradient(s, d, w->invariant.data());
  for (int32_t i = 0; i < nsub; ++i) {
    Activate(s, r[i], dvars, true);
    if (optimizer) {
      // One subregion whose multipliers cannot be set up ends the whole step with 0, before any
      // variable has moved.
      if (slv9_reduced_gradient(s, i, d, w->reduced.data(), &w->multipliers) == 0)
        return 0;
    } else {
      slv9_variant_gradient(s, d, w->variant.data());
    }
    slv9_combine_gradients(s, d, w->rows[i].data(), w);
  }
  std::vector<double *> rows;
  for (std::vector<double> &row : w->rows) rows.push_back(row.data());
  s->bnd_gradients = rows.data();
  s->bnd_direction = w->direction.data();
  s->bnd_subregions = nsub;
  double measure = 0.0;
  if (slv9_find_direction(nsub, n, rows.data(), w->direction.data(), &measure) != 0)
    return 0;
  const double objtol = slv9_real_parm(s, SLV9_OBJTOL);
  // The measure is the squared length of the shortest vector in the hull of the unit rows. Rows
  // (1,0) and (0,1) give direction (-0.5,-0.5) and measure 0.5. Opposite rows (1,0) and (-1,0)
  // give 0: what lowers one merit raises the other, so the boundary point stands.
  if (std::fabs(measure) <= objtol) return 0;
  std::vector<double> reference, merit;
  // The reference merits must be taken before the first trial step, and with the same multipliers
  // as the trials, or the comparison below would mix two different functions.
  Merits(s, r, dvars, true, *w, &reference);
  double step = slv9_real_parm(s, SLV9_LINEAR_FACTOR);
  const int32_t limit = slv9_int_parm(s, SLV9_ITER_BIS_LIMIT);
  /* A search that finds no step puts the variables back on the boundary
   * point: it is the answer then, and the points tried lie farther from
   * it than the bisection's tolerance. */
  auto fail = [&](const char *first) {
    Tlm_FPrintf(g_error_stream, "%s", first);
    Tlm_FPrintf(g_error_stream, "Could not reduce the residuals of all the\n");
    Tlm_FPrintf(g_error_stream, "neighboring subregions\n");
    // Restoring the alternative variables is enough, because slv9_boundary_step writes no others.
    // The saved values are indexed by master position.
    const Masters m = MastersOf(s);
    for (int32_t k = 0; k < m.nvars && static_cast<size_t>(k) < values->before.size();
         ++k)
      if (Alternative(m.vars[k])) var_set_value(m.vars[k], values->before[k]);
    return 0;
  };
  for (int32_t pass = 1;; ++pass) {
    if (pass > limit) return fail("ERROR:  (slv9) optimize_at_boundary\n");
    // The search gives up once the squared step times the measure drops below the tolerance. With
    // measure 0.5 and step 0.1 the product is 0.005, so a tolerance of 0.01 ends it.
    if (objtol > step * step * measure) return fail("(slv9) optimize_at_boundary\n");
    // Each trial starts from the saved boundary values, not from the previous trial, so halving
    // the step really shortens the distance from the boundary.
    slv9_boundary_step(s, w->direction.data(), step, values);
    Merits(s, r, dvars, false, *w, &merit);
    // A single risen merit rejects the trial, while an unchanged one does not. On acceptance the
    // variables stay at the trial point.
    bool rose = false;
    for (int32_t i = 0; i < nsub; ++i)
      if (merit[i] > reference[i]) rose = true;
    if (!rose) return 1;
    step /= 2.0;
  }
}

}  // namespace

void slv9_alloc_boundary_work(slv9_boundary_work_t *w, int32_t d, int32_t s,
                              bool optimizer) {
  w->d = d;
  w->s = s;
  w->rows.assign(static_cast<size_t>(s),
                 std::vector<double>(static_cast<size_t>(d), 0.0));
  // d + s - 1 equals n + s: slv9_find_direction writes n direction components followed by one
  // weight per subregion. For 3 variables and 2 subregions that is 5 entries.
  w->direction.assign(static_cast<size_t>(d + s - 1), 0.0);
  if (optimizer) {
    w->reduced.assign(static_cast<size_t>(d), 0.0);
    // The inner vectors stay empty here; slv9_reduced_gradient sizes each to the number of active
    // equalities in its subregion.
    w->multipliers.assign(static_cast<size_t>(s), std::vector<double>());
  } else {
    w->invariant.assign(static_cast<size_t>(d), 0.0);
    w->variant.assign(static_cast<size_t>(d), 0.0);
  }
}

void slv9_free_boundary_work(slv9_boundary_work_t *w) { *w = slv9_boundary_work_t{}; }

// The trailing 1 here and the trailing 0 of the variant gradient add up to the constant 1 that
// ends a combined row.
void slv9_invariant_gradient(slv9_system_t s, int32_t d, double *out) {
  ClassGradient(s, &kInvariant, d, out, 1.0);
}
void slv9_variant_gradient(slv9_system_t s, int32_t d, double *out) {
  ClassGradient(s, &kVariant, d, out, 0.0);
}
double slv9_invariant_sum_sqrs(slv9_system_t s) { return ClassSumSqrs(s, &kInvariant); }
double slv9_variant_sum_sqrs(slv9_system_t s) { return ClassSumSqrs(s, &kVariant); }

// Chooses the multipliers so that the objective's gradient cancels over the active basic
// variables, then writes the gradient of the augmented Lagrangian. The subregion must already be
// activated, since the counts and flags read here describe the current configuration.
int slv9_reduced_gradient(slv9_system_t s, int32_t i, int32_t d, double *out,
                          std::vector<std::vector<double>> *multipliers) {
  const Masters ms = MastersOf(s);
  const int32_t nbasic = slv_count_solvers_vars(s->system, &kBasic);
  int32_t m = 0;
  for (int32_t k = 0; k < ms.nrels; ++k)
    if (rel_apply_filter(ms.rels[k], &kActiveEqualities) != 0) ++m;
  // The multiplier system has one equation per basic variable and one unknown per relation, so it
  // can be solved this way only when it is square.
  if (nbasic != m) {
    Tlm_FPrintf(g_error_stream, " nrel = %d\n", m);
    Tlm_FPrintf(g_error_stream, " nvar = %d\n", nbasic);
    Tlm_FPrintf(g_error_stream,
                "PANIC: number relations does not match number of variables\n");
    return 0;
  }
  int32_t nnonbasic = 0;
  for (int32_t k = 0; k < ms.nvars; ++k)
    if (var_flagbit(ms.vars[k], VAR_NONBASIC) != 0) ++nnonbasic;
  const double rho = slv9_real_parm(s, SLV9_RHO);
  const size_t um = static_cast<size_t>(m);
  std::vector<double> &lambda = (*multipliers)[static_cast<size_t>(i)];
  // Zeros remain in force if the linear solve fails, which leaves a pure penalty gradient plus the
  // objective's part.
  lambda.assign(um, 0.0);
  std::vector<double> resid(um, 0.0), rhs(um, 0.0);
  std::vector<double> objgrad(static_cast<size_t>(nnonbasic), 0.0);
  std::vector<std::vector<double>> columns(static_cast<size_t>(nnonbasic),
                                           std::vector<double>(um, 0.0));
  std::vector<double> penalty(static_cast<size_t>(ms.nvars), 0.0);
  /* basic and non-basic numbers by master index (the relation manager
   * reads the solver indices, so they are not used as scratch) */
  std::vector<int32_t> number(static_cast<size_t>(ms.nvars), -1);
  s->bnd_mtx = mtx_create();
  if (s->bnd_mtx == nullptr) throw std::bad_alloc();
  mtx_set_order(s->bnd_mtx, m);
  int32_t nrel = 0, next_basic = 0, next_nonbasic = 0;
  Gradient g;
  for (int32_t k = 0; k < ms.nrels; ++k) {
    slv_rel_t *rel = ms.rels[k];
    if (rel_apply_filter(rel, &kActiveEqualities) == 0) continue;
    // Relations are numbered by their order among the active equalities of the master list.
    // slv9_augmented_merit counts the same way to find the multiplier of a relation, so the two
    // loops must keep the same filter and order.
    const int32_t row = nrel++;
    g.Of(rel);
    resid[row] = g.resid;
    for (int32_t j = 0; j < g.count; ++j) {
      const int32_t mi = g.mindex[j];
      if (mi < 0 || mi >= ms.nvars) continue;
      slv_var_t *x = ms.vars[mi];
      if (var_flagbit(x, VAR_NONBASIC) != 0) {
        if (number[mi] < 0 && next_nonbasic < nnonbasic) number[mi] = next_nonbasic++;
        if (number[mi] >= 0) columns[number[mi]][row] = g.deriv[j];
        continue;
      }
      // The penalty part is gathered before the activity test, so a variable that is not active
      // still gets it although it has no equation in the matrix.
      penalty[mi] += rho * g.deriv[j] * g.resid;
      if (var_flagbit(x, VAR_ACTIVE) == 0) continue;
      if (number[mi] < 0 && next_basic < m) number[mi] = next_basic++;
      const int32_t b = number[mi];
      if (b >= 0 && b < m && row < m) {
        // The basic variable comes first and the relation second, which makes this the transpose
        // of the Jacobian, as the multiplier equations require.
        const mtx_coord_t at = {b, row};
        mtx_insert_org_value(s->bnd_mtx, &at, g.deriv[j]);
      }
    }
  }
  if (s->obj != nullptr) {
    const double sign = Maximised(s) ? -1.0 : 1.0;
    g.Of(s->obj);
    for (int32_t j = 0; j < g.count; ++j) {
      const int32_t mi = g.mindex[j];
      if (mi < 0 || mi >= ms.nvars || number[mi] < 0) continue;
      if (var_flagbit(ms.vars[mi], VAR_NONBASIC) != 0) {
        if (number[mi] < nnonbasic) objgrad[number[mi]] = sign * g.deriv[j];
      } else if (number[mi] < m) {
        // With an objective derivative of 4 and a single relation of derivative 2, the equation is
        // 2 * lambda = -4. Lambda is -2, and 4 + 2 * (-2) cancels. A maximised objective enters
        // with its sign reversed.
        rhs[number[mi]] = -sign * g.deriv[j];
      }
    }
  }
  slv9_solve_multipliers(s, m, rhs.data(), lambda.data());
  mtx_destroy(s->bnd_mtx);
  s->bnd_mtx = nullptr;
  int32_t written = 0;
  for (int32_t k = 0; k < ms.nvars; ++k) {
    slv_var_t *x = ms.vars[k];
    if (!Alternative(x)) continue;
    double v;
    if (var_flagbit(x, VAR_NONBASIC) != 0) {
      const int32_t num = number[k];
      if (num < 0 || num >= nnonbasic) continue;
      v = objgrad[num];
      // With rho 10, residual 0.1, multiplier -2, derivative 3 and objective part 5, this gives 5
      // + (1 - 2) * 3 = 2.
      for (int32_t j = 0; j < m; ++j) v += (rho * resid[j] + lambda[j]) * columns[num][j];
    } else {
      // For an active basic variable the objective and multiplier terms cancel by the choice of
      // lambda, leaving the penalty term.
      v = penalty[k];
    }
    if (written < d - 1) out[written] = v;
    ++written;
  }
  out[d - 1] = 1.0;
  if (nrel != m)
    Tlm_FPrintf(g_error_stream, "PANIC: number of invariant relations does not match\n");
  if (written != d - 1)
    Tlm_FPrintf(g_error_stream,
                "PANIC: number of variables does not match at boundary\n");
  return 1;
}

// Reads the matrix from the token, and scales both it and rhs in place. Lambda is written only
// after a successful factorisation and solution; otherwise the caller's values stand.
void slv9_solve_multipliers(slv9_system_t s, int32_t m, double *rhs, double *lambda) {
  mtx_matrix_t mtx = s->bnd_mtx;
  if (mtx == nullptr || m <= 0) return;
  mtx_output_assign(mtx, m, m);
  mtx_partition(mtx);
  const int32_t nblocks = mtx_number_of_blocks(mtx);
  for (int32_t b = 0; b < nblocks; ++b) {
    mtx_region_t reg;
    if (mtx_get_block(mtx, b, &reg) == 0) mtx_reorder(mtx, &reg, mtx_SPK1);
  }
  mtx_range_t cols;
  mtx_make_range(&cols, 0, m - 1);
  for (int32_t j = 0; j < m; ++j) {
    // Each equation is scaled to unit length together with its right-hand side: a row (3,4) has
    // sum 25 and factor 0.2. An empty row keeps factor 1, avoiding a division by zero.
    const double sum = mtx_sum_sqrs_in_row(mtx, j, &cols);
    const double f = sum > 0.0 ? 1.0 / std::sqrt(sum) : 1.0;
    mtx_scale_row(mtx, j, f, &cols);
    // The reordering above has moved rows, whereas rhs is still in original numbering, hence the
    // translation.
    rhs[mtx_org_of_row(mtx, j)] *= f;
  }
  linsolqr_system_t lin = linsolqr_create();
  if (lin == nullptr) throw std::bad_alloc();
  linsolqr_set_matrix(lin, mtx);
  linsolqr_prep(lin, linsolqr_factor_class_of_method(linsolqr_fm_mr_ranki));
  linsolqr_set_pivot_zero(lin, 1.0e-12);
  linsolqr_set_drop_tolerance(lin, 1.0e-16);
  linsolqr_set_pivot_tolerance(lin, 0.1);
  linsolqr_set_condition_tolerance(lin, 0.1);
  linsolqr_add_rhs(lin, rhs, 0);
  mtx_region_t region;
  mtx_make_region(&region, 0, m - 1, 0, m - 1);
  linsolqr_set_region(lin, region);
  // The timing switch is global, so its former value is put back whether or not the solve
  // succeeds.
  const int timing = g_linsolqr_timing;
  g_linsolqr_timing = 0;
  if (linsolqr_factor(lin, linsolqr_fm_mr_ranki) == 0 && linsolqr_solve(lin, rhs) == 0)
    for (int32_t j = 0; j < m; ++j) lambda[j] = linsolqr_var_value(lin, rhs, j);
  g_linsolqr_timing = timing;
  linsolqr_remove_rhs(lin, rhs);
  // The matrix is detached before the linear system goes, because slv9_reduced_gradient still
  // holds it and destroys it itself.
  linsolqr_set_matrix(lin, nullptr);
  linsolqr_destroy(lin);
}

double slv9_augmented_merit(slv9_system_t s, const double *lambda) {
  const Masters m = MastersOf(s);
  const double rho = slv9_real_parm(s, SLV9_RHO);
  const int pushed = calc_fpe_ignore_push(calc_rel_kinds(m.rels, m.nrels));
  double sum = 0.0;
  int32_t j = 0;
  for (int32_t k = 0; k < m.nrels; ++k) {
    if (rel_apply_filter(m.rels[k], &kActiveEqualities) == 0) continue;
    const double r = relman_residual(m.rels[k], nullptr, 1);
    // This is rho/2 * r^2 + lambda * r. With rho 10, r 0.1 and lambda -2 it is 0.1 * (0.5 - 2) =
    // -0.15, so a merit may be negative and no root is taken.
    sum += r * (rho / 2.0 * r + (lambda != nullptr ? lambda[j] : 0.0));
    ++j;
  }
  if (s->obj != nullptr) {
    const double f = relman_residual(s->obj, nullptr, 1);
    sum += Maximised(s) ? -f : f;
  }
  calc_fpe_ignore_pop(pushed);
  return sum;
}

void slv9_combine_gradients(slv9_system_t s, int32_t d, double *row,
                            const slv9_boundary_work_t *w) {
  if (s->degrees_of_freedom != 0) {
    for (int32_t k = 0; k < d; ++k) row[k] = w->reduced[k];
  } else {
    for (int32_t k = 0; k < d; ++k) row[k] = w->invariant[k] + w->variant[k];
  }
  // Unit length keeps a subregion with large residuals from dominating the direction; the constant
  // last entry is left out. A row of negligible length becomes zero, which puts the origin in the
  // hull and makes Optimize return without a step.
  slv9_normalize_gradient_row(d - 1, row);
}

void slv9_boundary_step(slv9_system_t s, const double *direction, double step,
                        const slv9_values_t *values) {
  const Masters m = MastersOf(s);
  int32_t n = 0;
  double norm = 0.0;
  for (int32_t k = 0; k < m.nvars; ++k)
    if (Alternative(m.vars[k])) {
      // Only the variable components count towards the length; the subregion weights stored behind
      // them are not part of the move.
      norm += direction[n] * direction[n];
      ++n;
    }
  norm = std::sqrt(norm);
  // Without a usable length the variables are left as they are.
  if (!(norm > 0.0) || !std::isfinite(norm)) return;
  FILE *lif = slv9_int_parm(s, SLV9_SHOW_LESS_IMPORTANT) != 0
                  ? get_output_file(s->p.output_less_important)
                  : nullptr;
  int32_t k = 0;
  for (int32_t j = 0; j < m.nvars; ++j) {
    slv_var_t *v = m.vars[j];
    if (!Alternative(v)) continue;
    const double before =
        static_cast<size_t>(j) < values->before.size() ? values->before[j] : var_value(v);
    // Dividing by the norm makes step the distance moved before projection. Direction (-0.5,-0.5)
    // with step 0.1 changes each variable by about -0.0707. Bounds are then applied one variable
    // at a time, which can shorten or turn the move.
    double value = before + direction[k++] / norm * step;
    const char *text = nullptr;
    if (value < var_lower_bound(v)) {
      value = var_lower_bound(v);
      text = "    Variable projected to lower bound";
    } else if (value > var_upper_bound(v)) {
      value = var_upper_bound(v);
      text = "    Variable projected to upper bound";
    }
    if (text != nullptr && lif != nullptr) {
      Tlm_FPrintf(lif, "%-40s ---> ", text);
      slv_print_var_label(lif, s->system, v);
      Tlm_FPrintf(lif, "\n");
    }
    var_set_value(v, value);
  }
}

int optimize_at_boundary(slv9_system_t s, std::vector<slv9_subregion_t> subregions,
                         int32_t start, gl_list_t changing, slv9_values_t *values) {
  if (slv9_check_token(s) != 0) return 0;
  const Masters m = MastersOf(s);
  std::vector<slv_dis_t *> dvars;
  for (unsigned long k = 1; changing != nullptr && k <= gl_length(changing); ++k)
    dvars.push_back(static_cast<slv_dis_t *>(gl_fetch(changing, k)));
  // The null entry ends the array for the functions that take it without a length, and a null list
  // of changing variables leaves just this entry.
  dvars.push_back(nullptr);
  int result = 0;
  {
    // The inner block sets the order of the clean-up: the work arrays go first, then the token's
    // pointers are cleared, and the solver indices are restored last, after the final activation.
    const SavedIndices indices(m);
    const TokenView view{s};
    slv9_boundary_work_t work;
    result = Optimize(s, subregions, dvars.data(), values, &work);
    // The trials leave the last subregion's configuration active, so one is chosen anew after
    // success and failure alike: the starting subregion if start is a valid index, otherwise the
    // cases that hold at the final point.
    if (start >= 0 && static_cast<size_t>(start) < subregions.size()) {
      Activate(s, subregions[start], dvars.data(), true);
    } else {
      slv9_subregion_t current;
      int32_t count = 0;
      int32_t *cases = whencfg_get_current_cases(dvars.data(), &count);
      if (cases != nullptr) {
        current.cases = slv9_sort_cases(cases, count);
        current.count = count;
        free(cases);
      }
      Activate(s, current, dvars.data(), true);
    }
    slv9_free_boundary_work(&work);
  }
  subregions.clear();
  return result;
}
