/* The Newton-type block solver's iterate slot: one step of its state
 * machine per call. The first call after presolve or resolve positions on
 * the first unsatisfied block; every later call makes one major iteration
 * on the current block (a direct solve of a one-by-one block on its first
 * iteration, else a scaled Newton iteration with a step search between the
 * Newton and steepest-descent directions) and moves on when the block has
 * converged. Past the last block the leftover equations and the
 * inequalities are checked. */
#include <cfloat>
#include <cmath>
#include <cstring>

#include "solver/linsolqr.h"
#include "solver/slv3_internal.h"
#include "solver/slv_block.h"
#include "solver/slv_calc.h"
#include "solver/slv_rel.h"
#include "solver/slv_relman.h"
#include "solver/slv_var.h"
#include "utilities/print.h"

namespace {

/* The most trials of one major iteration's step search. */
constexpr int kMaxTrials = 100;
/* Blocks with more rows time their passes. */
constexpr int kTimedBlockRows = 100;

// This rule separates blocks in the less-important output; move_to_next_block prints it twice when
// it enters a block that is shown.
const char kDashes[] = "------------------------------------------------------------";

bool Detailed(slv3_system_t s) { return SLV3_I(s, SLV3_SHOW_LESS_IMPORTANT) != 0; }
// One-by-one blocks stay out of the block-level output unless SLV3_LIFDS is set, since a model can
// hold many of them.
bool BlockDetail(slv3_system_t s) {
  return Detailed(s) && (s->s.block_current_size > 1 || SLV3_I(s, SLV3_LIFDS) != 0);
}

/* The progress lines of the less-important output. */
void ShowInt(slv3_system_t s, const char *label, int v) {
  FILE *fp = slv3_lif(s);
  if (fp != nullptr) Tlm_FPrintf(fp, "%-40s ---> %d\n", label, v);
}
void ShowReal(slv3_system_t s, const char *label, double v) {
  FILE *fp = slv3_lif(s);
  if (fp != nullptr) Tlm_FPrintf(fp, "%-40s ---> %g\n", label, v);
}
void Lif(slv3_system_t s, const char *text) {
  FILE *fp = slv3_lif(s);
  if (fp != nullptr) Tlm_FPrintf(fp, "%s", text);
}
void Mif(slv3_system_t s, const char *text) {
  FILE *fp = slv3_mif(s);
  if (fp != nullptr) Tlm_FPrintf(fp, "%s", text);
}

// The matrix is permuted while vlist keeps the original order, so a column number has to pass
// through mtx_org_of_col before it can index the list. RowRel does the same for rows.
slv_var_t *ColVar(slv3_system_t s, int32_t col) {
  return s->vlist[mtx_org_of_col(s->J.mtx, col)];
}
slv_rel_t *RowRel(slv3_system_t s, int32_t row) {
  return s->rlist[mtx_org_of_row(s->J.mtx, row)];
}

bool IgnoreBoundsFlag(slv3_system_t s) { return s->p.ignore_bounds != 0; }

// CalcStep returns at once while varstep is marked accurate, so a new limit on the step length has
// to clear that mark. The two direction vectors do not depend on the limit and stay valid.
void SetMaxstep(slv3_system_t s, double v) {
  s->maxstep = v;
  s->varstep.accurate = 0;
}

// Half the squared norm of the residuals, so a norm2 of 8 gives 4. It is comparable between points
// only when calc_scaled_residuals ran last, because calc_residuals leaves the norm of the unscaled
// values in the same field.
void CalcPhi(slv3_system_t s) { s->phi = 0.5 * s->residuals.norm2; }

// Forms minus the transposed Jacobian times the scaled residuals, which is the steepest-descent
// direction of phi. The result is kept until ForgetStep, so rejected trials do not compute it
// again.
void CalcGamma(slv3_system_t s) {
  if (s->gamma.accurate != 0) return;
  slvvec_matrix_product(s->J.mtx, &s->residuals, &s->gamma, -1.0, 1);
  slvvec_square_norm(&s->gamma);
  s->gamma.accurate = 1;
}

// The Jacobian times gamma tells how fast the linear model changes along gamma. CalcStep needs its
// squared norm to find the best length in that direction, so CalcGamma has to run first.
void CalcJgamma(slv3_system_t s) {
  if (s->Jgamma.accurate != 0) return;
  slvvec_matrix_product(s->J.mtx, &s->gamma, &s->Jgamma, 1.0, 0);
  slvvec_square_norm(&s->Jgamma);
  s->Jgamma.accurate = 1;
}

/* The vectors of the last point's step are out of date. */
void ForgetStep(slv3_system_t s) {
  // The residuals are deliberately not in this list: after a normal acceptance they already belong
  // to the new point, and calc_weights marks them stale itself when it sets new weights.
  s->variables.accurate = 0;
  s->gamma.accurate = 0;
  s->Jgamma.accurate = 0;
  s->newton.accurate = 0;
  s->varstep1.accurate = 0;
  s->varstep2.accurate = 0;
  s->varstep.accurate = 0;
}

void StepAccepted(slv3_system_t s) {
  // check_columns sets this countdown to the update interval. With an interval of 3 it goes 2, 1,
  // 0 over three accepted steps, so one scaled Jacobian serves three iterations before calc_J
  // fills a new one.
  if (--s->update.jacobian <= 0) s->J.accurate = 0;
  ForgetStep(s);
}

/* The step's direction coefficients and its predicted squared length. */
void CalcStep(slv3_system_t s, int trial) {
  // Four cases follow: no direction at all, a Newton step that fits within maxstep, steepest
  // descent alone, and a blend of both. They leave normalised coefficients in alpha1 (steepest
  // descent) and alpha2 (Newton), from which the vector is formed at the end.
  if (s->varstep.accurate != 0) return;
  const bool detailed = Detailed(s);
  const double s1 = s->varstep1.norm2, s2 = s->varstep2.norm2;
  double alpha1 = 0.0, alpha2 = 0.0;
  if (detailed) {
    FILE *fp = slv3_lif(s);
    if (fp != nullptr) Tlm_FPrintf(fp, "\n%-40s ---> %d\n", "    Step trial", trial);
  }
  if (s1 == 0.0 && s2 == 0.0) {
    // Both directions vanish, so the step is zero. MajorIteration then computes a progress of zero
    // and leaves its loop.
    s->maxstep = 0.0;
    s->varstep.norm2 = 0.0;
  } else if (s2 > 0.0 && std::sqrt(s2) <= s->maxstep) {
    // The full Newton step is taken and maxstep drops to its length. With s2 = 25 and maxstep at
    // DBL_MAX, maxstep becomes 5, the factor on varstep2 is 5 / 5 = 1, and the step equals the
    // Newton vector.
    alpha2 = 1.0;
    s->maxstep = std::sqrt(s2);
    s->varstep.norm2 = s->maxstep * s->maxstep;
  } else if ((s2 == 0.0 || s->s.block_current_size == 1) && s1 > 0.0) {
    // In one dimension both directions lie on the same line, so a blend would have nothing to
    // solve; steepest descent alone is used. The length g minimises the linear model along gamma:
    // squared norms of 4 for gamma and 16 for Jgamma give 2 * (4 / 16) = 0.5. A smaller maxstep is
    // kept.
    alpha1 = 1.0;
    double g = std::sqrt(s->gamma.norm2) * (s->gamma.norm2 / s->Jgamma.norm2);
    if (g <= s->maxstep) s->maxstep = g;
    s->varstep.norm2 = s->maxstep * s->maxstep;
  } else {
    // The blend minimises the linear model within the plane of the two directions, with mu as a
    // damping parameter. The a terms come from the model's curvature, the b terms from the angle
    // between the normalised directions, and r0 and r1 from the slopes. They rest on J times the
    // Newton step being minus the residuals, which makes its product with gamma equal 2 * phi.
    const double G = s->gamma.norm2, JG = s->Jgamma.norm2, Nw = s->newton.norm2;
    const double phi = s->phi, maxstep = s->maxstep;
    const double a0 = std::sqrt(Nw) * (2.0 * phi / Nw) / std::sqrt(G), a1 = 1.0,
                 a2 = std::sqrt(Nw) * (JG / G) / std::sqrt(G);
    const double b0 = 1.0, b1 = (2.0 * phi / std::sqrt(Nw)) / std::sqrt(G), b2 = 1.0;
    const double r0 = (2.0 * phi / maxstep) / std::sqrt(G), r1 = std::sqrt(Nw) / maxstep;
    // The search for mu starts without an upper end: high stays at DBL_MAX until some mu gives a
    // step that is not too long.
    double mu = 1.0, low = 0.0, high = DBL_MAX, L = 0.0, e = 0.0;
    const double steperrmax = SLV3_R(s, SLV3_STEPSIZEERR_MAX);
    const double prngmin = SLV3_R(s, SLV3_PARMRNG_MIN);
    const double detzero = SLV3_R(s, SLV3_DETZERO);
    do {
      double m0 = a0 + mu * b0, m1 = a1 + mu * b1, m2 = a2 + mu * b2;
      double det = m0 * m2 - m1 * m1;
      if (det < 0.0) {
        FILE *fp = slv3_mif(s);
        if (fp != nullptr)
          Tlm_FPrintf(fp, "%-40s ---> %g\n", "    Unexpected negative determinant!", det);
      }
      // A determinant at or below the threshold means the two-by-two system cannot be solved
      // reliably, as when the directions are nearly parallel, so this mu falls back on steepest
      // descent.
      if (detzero >= det) {
        alpha2 = 0.0;
        alpha1 = 1.0;
      } else {
        alpha2 = (r0 * m2 - r1 * m1) / det;
        alpha1 = (r1 * m0 - r0 * m1) / det;
      }
      L = (alpha2 * alpha1 * phi / std::sqrt(s2) / std::sqrt(s1) + alpha2 * alpha2 +
           alpha1 * alpha1) *
          maxstep * maxstep;
      e = std::sqrt(L) / maxstep - 1.0;
      // A NaN would compare false in the tests below and steer the search for mu by accident, so
      // the loop stops here with a usable step of length maxstep.
      if (!std::isfinite(e)) {
        /* nothing better can be found: steepest descent */
        alpha1 = 1.0;
        alpha2 = 0.0;
        L = maxstep * maxstep;
        break;
      }
      // Here the step is too long, so mu has to grow. It doubles while there is room below high
      // and bisects afterwards: 1 and 2 too long lead to 4, and if 4 is short enough the next mu
      // is (2 + 4) / 2 = 3.
      if (e > 0.0) {
        low = mu;
        mu = 3.0 * mu < high ? 2.0 * mu : (low + high) / 2.0;
      } else {
        high = mu;
        mu = (low + high) / 2.0;
      }
    } while (!(std::fabs(e) <= steperrmax || high - low <= prngmin));
    if (detailed) {
      ShowReal(s, "    parameter high", high);
      ShowReal(s, "    parameter low", low);
      ShowReal(s, "    Error in step length", e);
    }
    // This is the length predicted from the coefficients, not one summed from the vector.
    // ApplyStep replaces it with the summed norm only when it shortens the step at a bound.
    s->varstep.norm2 = L;
  }
  if (detailed) {
    ShowReal(s, "    Alpha1 coefficient (normalized)", alpha1);
    ShowReal(s, "    Alpha2 coefficient (normalized)", alpha2);
  }
  /* form the step */
  const double r1 = alpha1 != 0.0 ? s->maxstep * alpha1 / std::sqrt(s1) : 0.0;
  // Each direction is divided by its own length and stretched by maxstep times its coefficient:
  // maxstep 2, coefficient 1 and a squared norm of 16 give 2 / 4 = 0.5. Testing the coefficient
  // first avoids dividing by the length of a direction that is zero.
  const double r2 = alpha2 != 0.0 ? s->maxstep * alpha2 / std::sqrt(s2) : 0.0;
  for (int32_t c = s->J.reg.col.low; c <= s->J.reg.col.high; ++c) {
    double v = 0.0;
    if (alpha1 != 0.0) v += r1 * s->varstep1.vec[c];
    if (alpha2 != 0.0) v += r2 * s->varstep2.vec[c];
    s->varstep.vec[c] = v;
  }
  s->varstep.accurate = 1;
}

/* Writes the step into the block's variables; false, with nothing written,
 * when a new value would not be finite. */
bool ApplyStep(slv3_system_t s) {
  // Works in two passes, first computing the new values into trial_values and then writing them.
  // An early return therefore leaves the variables as they were, although varstep may already be
  // partly shortened; the next trial rebuilds it.
  const bool ignore = IgnoreBoundsFlag(s);
  const bool detailed = Detailed(s);
  const double tobnds = SLV3_R(s, SLV3_TOWARD_BOUNDS);
  // With SLV3_TRUNCATE the whole step is shortened by one factor, which keeps its direction.
  // Otherwise t stays 1 and each offending variable is cut on its own, which bends the step.
  double t = 1.0;
  if (SLV3_I(s, SLV3_TRUNCATE) != 0 && !ignore) t = truncation_coefficient(s);
  int projected = 0;
  const mtx_range_t &cols = s->J.reg.col;
  for (int32_t c = cols.low; c <= cols.high; ++c) {
    slv_var_t *var = ColVar(s, c);
    const double nominal = s->nominals.vec[c];
    // The step vector is in scaled units; multiplying by the nominal gives the change in the
    // variable's own units, in which its bounds are expressed.
    double step = s->varstep.vec[c] * nominal;
    const double v = var_value(var);
    if (t < 1.0) {
      // The extra fraction stops the step short of the bound it would hit. With t = 0.4 and a
      // fraction of 0.95, the step shrinks to 0.38 of its length.
      step = t * tobnds * step;
      s->varstep.vec[c] = step / nominal;
    } else if (!ignore) {
      const double upper = var_upper_bound(var), lower = var_lower_bound(var);
      const char *label = nullptr;
      if (v + step > upper) {
        // With a value of 8, an upper bound of 10, a step of 5 and a fraction of 0.95, the step
        // becomes 0.95 * 2 = 1.9 and the variable ends at 9.9.
        step = tobnds * (upper - v);
        label = "    Variable projected to upper bound";
      } else if (v + step < lower) {
        step = tobnds * (lower - v);
        label = "    Variable projected to lower bound";
      }
      if (label != nullptr) {
        // The shortened step is stored back in scaled form so that the norm and the progress
        // computed below describe the step really taken.
        s->varstep.vec[c] = step / nominal;
        ++projected;
        FILE *fp = detailed ? slv3_lif(s) : nullptr;
        if (fp != nullptr) {
          Tlm_FPrintf(fp, "%-40s ---> ", label);
          slv_print_var_label(fp, s->system, var);
          Tlm_FPrintf(fp, "\n");
        }
      }
    }
    s->trial_values[c] = v + step;
    if (!std::isfinite(s->trial_values[c])) return false;
  }
  for (int32_t c = cols.low; c <= cols.high; ++c)
    var_set_value(ColVar(s, c), s->trial_values[c]);
  if (!ignore) {
    if (projected > 0) {
      // Cutting single variables changed the vector, so its norm and the progress have to follow.
      // MajorIteration tests this progress after the call to detect a step that the bounds have
      // all but removed.
      slvvec_square_norm(&s->varstep);
      s->progress = std::sqrt(std::sqrt(s->varstep.norm2 * s->varstep1.norm2));
      if (detailed) {
        ShowReal(s, "    Projected step length (scaled)", std::sqrt(s->varstep.norm2));
        ShowReal(s, "    Projected progress", s->progress);
      }
    }
    if (t < 1.0) {
      slvvec_square_norm(&s->varstep);
      if (detailed)
        ShowReal(s, "    Truncated step length (scaled)", std::sqrt(s->varstep.norm2));
      // The progress is the geometric mean of the step length and the gamma length: squared norms
      // of 16 and 81 give the fourth root of 1296, which is 6, the same as the root of 4 * 9.
      s->progress = std::sqrt(std::sqrt(s->varstep.norm2 * s->varstep1.norm2));
      if (detailed) ShowReal(s, "    Truncated progress", s->progress);
    }
  }
  // Without this, calc_residuals would take its early return and the new point would be judged by
  // the old residuals.
  s->residuals.accurate = 0;
  return true;
}

/* Evaluates every included relation of the objective list (results only
 * stored in the relations). */
void EvaluateObjectives(slv3_system_t s) {
  slv_rel_t **objs = slv_get_solvers_obj_list(s->system);
  if (objs == nullptr) return;
  static const rel_filter_t included = {REL_INCLUDED, REL_INCLUDED};
  const int safe = SLV3_I(s, SLV3_SAFE_CALC);
  // calc_ok is shared by the evaluation routines. It is saved and put back so that a failing
  // objective here does not change what the caller sees.
  const int saved = calc_ok;
  for (int32_t k = 0; objs[k] != nullptr; ++k) {
    if (rel_apply_filter(objs[k], &included) == 0) continue;
    calc_ok = 1;
    // The push and pop have to stay paired around the single evaluation, because what is pushed
    // depends on the kind of this relation.
    int pushed = calc_fpe_ignore_push(calc_kind_bit(objs[k]->kind));
    relman_residual(objs[k], &calc_ok, safe);
    calc_fpe_ignore_pop(pushed);
  }
  calc_ok = saved;
}

/* Ends the call as diverged. */
void Diverged(slv3_system_t s, const char *message) {
  // A null message means that the caller has already reported the reason, or that calc_pivots has.
  // The status bit is set before slv3_update_status runs, and callers return straight afterwards.
  if (message != nullptr) Mif(s, message);
  s->s.bits |= SLV_STATUS_DIVERGED;
  iteration_ends(s);
  slv3_update_status(s);
}

/* A forced step that comes out too small to take (the Newton direction
 * vanishes because the block already holds its solution at this point)
 * ends a block whose convergence test passes, instead of diverging; true
 * when it did. */
bool ForcedBlockAtSolution(slv3_system_t s) {
  // The convergence test reads the satisfied flags left by the latest residual evaluation, so it
  // is meaningful only while the variables still hold the point those flags describe.
  if (s->force_iteration == 0 || block_converged(s) == 0) return false;
  iteration_ends(s);
  // While force_iteration is set, this search advances by a single block and stops there even if
  // that block is already satisfied.
  find_next_unconverged_block(s);
  slv3_update_status(s);
  return true;
}

/* The direct solve of a one-by-one block; true when it finished the call. */
bool Singleton(slv3_system_t s) {
  slv_rel_t *rel = RowRel(s, s->J.reg.row.low);
  slv_var_t *var = ColVar(s, s->J.reg.col.low);
  const bool details = Detailed(s) && SLV3_I(s, SLV3_LIFDS) != 0;
  FILE *lif = slv3_lif(s);
  if (details && lif != nullptr) {
    Tlm_FPrintf(lif, "%-40s ---> (%d)", "Singleton relation",
                (int)mtx_org_of_row(s->J.mtx, s->J.reg.row.low));
    slv_print_rel_label(lif, s->system, rel);
    Tlm_FPrintf(lif, "\n");
    Tlm_FPrintf(lif, "%-40s ---> (%d)", "Singleton variable",
                (int)mtx_org_of_col(s->J.mtx, s->J.reg.col.low));
    slv_print_var_label(lif, s->system, var);
    Tlm_FPrintf(lif, "\n");
  }
  // A result of 1 means that the variable was set to a solution and -1 that none exists within the
  // bounds. Any other result falls through to the end and leaves the block to the Newton
  // iteration.
  int32_t result =
      slv_solve_singleton(s->system, rel, var, slv3_mif(s), SLV3_R(s, SLV3_FEAS_TOL),
                          SLV3_I(s, SLV3_IGNORE_BOUNDS), 0);
  if (result == 1) {
    if (details) Lif(s, "Directly solved.\n");
    // The direct solve changed the variable, so the residual has to be evaluated again; this also
    // refreshes the relation's satisfied flag and the block's residual norm.
    s->residuals.accurate = 0;
    int ok = calc_residuals(s);
    s->s.bits =
        ok != 0 ? s->s.bits | SLV_STATUS_CALC_OK : s->s.bits & ~SLV_STATUS_CALC_OK;
    // A successful evaluation is enough to leave the block; block_converged is not consulted for
    // it.
    if (ok != 0) {
      iteration_ends(s);
      find_next_unconverged_block(s);
      slv3_update_status(s);
      return true;
    }
    Mif(s, "Direct solve found numerically impossible equation\n");
    Mif(s, "given variables solved in previous blocks.\n");
    // A solution at which the relation cannot be evaluated is treated like no solution, so control
    // joins the inconsistent case below.
    result = -1;
  }
  if (result == -1) {
    s->s.bits |= SLV_STATUS_INCONSISTENT;
    FILE *mif = slv3_mif(s);
    if (mif != nullptr) {
      Tlm_FPrintf(mif, "No solution exists within the bounds given for:\n");
      slv_print_var_label(mif, s->system, var);
      Tlm_FPrintf(mif, "\nwhen inverting relation:\n");
      slv_print_rel_label(mif, s->system, rel);
      Tlm_FPrintf(mif, "\n");
    }
    iteration_ends(s);
    slv3_update_status(s);
    return true;
  }
  // Returning false lets slv3_iterate continue with MajorIteration in the same call, under the
  // iteration that has already been counted.
  if (Detailed(s)) Lif(s, "Unable to directly solve symbolically.\n");
  return false;
}

/* One major iteration on the current block. */
void MajorIteration(slv3_system_t s) {
  const bool detailed = Detailed(s);
  // Evaluation errors in the Jacobian are reported but do not stop the iteration. The order from
  // here matters: the matrix is filled, scaled together with the residuals, factored, and only
  // then used for the step directions.
  if (calc_J(s) == 0) Mif(s, "Jacobian calculation errors detected.\n");
  scale_system(s);
  slv3_linear_method(s);
  if (!std::isfinite(s->residuals.norm2)) {
    /* nothing can be factored or solved at such a point */
    Diverged(s, "\nProblem diverged:  Step direction not finite.\n");
    return;
  }
  // A positive deficiency is not an error: calc_pivots has then removed the unpivoted rows from
  // the matrix and the residuals, and the iteration goes on with the rest. Only a failed
  // factorisation gives a negative value.
  const int deficiency = calc_pivots(s);
  if (deficiency < 0) {
    Diverged(s, nullptr);
    return;
  }
  if (SLV3_I(s, SLV3_SAVLIN) != 0) slv3_write_block_dump(s);
  // Phi has to be taken after calc_pivots, which zeroes the residuals of unpivoted rows and
  // updates their norm.
  CalcPhi(s);
  if (detailed) ShowReal(s, "Phi", s->phi);
  CalcGamma(s);
  CalcJgamma(s);
  if (!std::isfinite(s->phi) || !std::isfinite(s->gamma.norm2)) {
    Diverged(s, "\nProblem diverged:  Step direction not finite.\n");
    return;
  }
  const double termtol = SLV3_R(s, SLV3_TERM_TOL);
  // The gradient is negligible compared with phi, so no descent can be expected. With a tolerance
  // of 1e-6 and a phi of 2, the squared gamma norm has to exceed 2e-6. A block exactly at its
  // solution also lands here, since 0 >= 0 holds, hence the check for a forced iteration first.
  if (termtol * s->phi >= s->gamma.norm2) {
    if (ForcedBlockAtSolution(s)) return;
    Diverged(s, "\nProblem diverged:  Gamma norm too small.\n");
    return;
  }
  calc_newton(s);
  if (!std::isfinite(s->newton.norm2)) {
    Diverged(s, "\nProblem diverged:  Step direction not finite.\n");
    return;
  }
  // From here on slot 1 holds steepest descent and slot 2 the Newton direction. Their norms and
  // marks are set by hand because CalcStep and the progress formula read the norms.
  slvvec_copy(&s->gamma, &s->varstep1);
  s->varstep1.norm2 = s->gamma.norm2;
  s->varstep1.accurate = 1;
  slvvec_copy(&s->newton, &s->varstep2);
  s->varstep2.norm2 = s->newton.norm2;
  s->varstep2.accurate = 1;

  /* the step loop */
  const double phi0 = s->phi;
  // The value in best is used only by the exact line search, as the phi that a later trial must
  // not undercut; coef carries the last truncation ratio to the next reduction of the step.
  double best = 0.0, coef = 1.0;
  bool first = true, bounds_ok = false, evals_ok = false, descent_ok = false;
  int trial = 0;
  const double mincoef = SLV3_R(s, SLV3_MIN_COEF), maxcoef = SLV3_R(s, SLV3_MAX_COEF);
  // Bounds the factor applied to maxstep, so that a single rejection can neither collapse the step
  // nor leave it nearly unchanged, as far as the two parameters allow. The upper limit is applied
  // last and wins if they conflict.
  auto clamp = [&](double c) {
    if (c < mincoef) c = mincoef;
    if (c > maxcoef) c = maxcoef;
    return c;
  };
  for (;;) {
    // The three flags describe the previous trial. Each failed check jumps back here with its flag
    // false, and the first false flag selects how the step is reduced.
    if (!first && bounds_ok && evals_ok && descent_ok) break;
    // A halt request is honoured only between trials. The variables go back to the iteration's
    // starting point, so a rejected trial is not left in them.
    if (trial >= 1 && slv_halt_requested() != 0) {
      restore_variables(s);
      iteration_ends(s);
      slv3_update_status(s);
      return;
    }
    if (trial >= kMaxTrials) {
      Mif(s, "\nProblem diverged:  No acceptable step in 100 trials.\n");
      restore_variables(s);
      Diverged(s, nullptr);
      return;
    }
    ++trial;
    if (first) {
      // The first trial has no length limit, so CalcStep takes the full Newton step whenever that
      // direction is not zero.
      SetMaxstep(s, DBL_MAX);
      first = false;
    } else if (!bounds_ok) {
      // The factor lies halfway between the allowed fraction and the full step: a toward-bounds
      // fraction of 0.95 and a ratio of 0.4 give (0.38 + 1) / 2 = 0.69 before clamping.
      double c = clamp(((SLV3_R(s, SLV3_TOWARD_BOUNDS) * coef) + 1.0) / 2.0);
      if (detailed) ShowReal(s, "    Step reduction (bounds not ok)", c);
      restore_variables(s);
      SetMaxstep(s, c * s->maxstep);
    } else if (!evals_ok) {
      if (detailed) ShowReal(s, "    Step reduction (calculations not ok)", 0.5);
      restore_variables(s);
      SetMaxstep(s, 0.5 * s->maxstep);
    } else if (!descent_ok) {
      best = s->phi < phi0 ? s->phi : phi0;
      const double g = std::sqrt(s->gamma.norm2);
      // Fits a parabola through phi0, its slope -g * maxstep and the rejected phi, and moves to
      // its minimum. With phi0 = 10, phi = 14, g = 2 and maxstep = 3, d is 10 and c is 0.5 * 6 /
      // 10 = 0.3. When d is not positive the parabola has no minimum, so the largest factor is
      // used.
      double d = (s->phi - phi0) + g * s->maxstep;
      double c = d > 0.0 ? 0.5 * s->maxstep * g / d : maxcoef;
      c = clamp(c);
      if (detailed) ShowReal(s, "    Step reduction (descent not ok)", c);
      // CalcStep builds its blend from s->phi, which has to belong to the starting point and not
      // to the rejected trial.
      s->phi = phi0;
      restore_variables(s);
      SetMaxstep(s, c * s->maxstep);
    }
    CalcStep(s, trial);
    // Replaces the limit by the length really chosen. After the first trial maxstep is then, say,
    // 5 and not DBL_MAX, so halving it gives a useful 2.5.
    s->maxstep = std::sqrt(s->varstep.norm2);
    s->progress = std::sqrt(std::sqrt(s->varstep.norm2 * s->varstep1.norm2));
    if (detailed) {
      ShowReal(s, "    Suggested step length (scaled)", s->maxstep);
      ShowReal(s, "    Suggested progress", s->progress);
    }
    if (termtol >= s->progress) {
      // Only on the first trial do the satisfied flags still describe the starting point; later
      // they may come from a rejected trial. The variables need no restoring on this path, because
      // nothing has been written yet or the reduction above has already restored them.
      if (trial == 1 && ForcedBlockAtSolution(s)) return;
      Diverged(s, "\nProblem diverged:  Suggested progress too small.\n");
      return;
    }
    bounds_ok = true;
    if (SLV3_I(s, SLV3_REDUCE) != 0 && SLV3_I(s, SLV3_IGNORE_BOUNDS) == 0) {
      // In this mode a step that would cross a bound is not applied at all but rebuilt with a
      // smaller maxstep. The exact comparison works because the coefficient starts at 1.0 and is
      // lowered only by a violated bound.
      coef = truncation_coefficient(s);
      bounds_ok = coef == 1.0;
    }
    if (!bounds_ok) {
      best = phi0;
      continue;
    }
    if (!ApplyStep(s)) {
      /* a step to a value that is not finite is never written */
      evals_ok = false;
      best = phi0;
      continue;
    }
    // The progress is tested again because ApplyStep may have shortened the step, for instance
    // when the variables sit at the bounds they are pushed against.
    if (termtol >= s->progress) {
      Mif(s, "\nProblem diverged:  Applied progress too small.\n");
      restore_variables(s);
      Diverged(s, nullptr);
      return;
    }
    // The residuals are evaluated only if the objective could be. If either fails, the trial is
    // rejected and the step halved, except when the starting point itself had errors.
    evals_ok = calc_objective(s) != 0 && calc_residuals(s) != 0;
    EvaluateObjectives(s);
    // The starting point could not be evaluated properly, so its phi is no yardstick for descent.
    // The step is accepted whatever it brings, and the status bit then records whether the new
    // point evaluates.
    if ((s->s.bits & SLV_STATUS_CALC_OK) == 0) {
      if (detailed) Lif(s, "    Step accepted.\n");
      if (evals_ok) Mif(s, "\nCalculation errors resolved.\n");
      StepAccepted(s);
      s->s.bits =
          evals_ok ? s->s.bits | SLV_STATUS_CALC_OK : s->s.bits & ~SLV_STATUS_CALC_OK;
      iteration_ends(s);
      slv3_update_status(s);
      return;
    }
    if (!evals_ok) {
      best = phi0;
      continue;
    }
    // The stored residuals are scaled with the same weights as at the starting point, which makes
    // the new phi comparable with phi0; the relations are not evaluated again.
    calc_scaled_residuals(s);
    CalcPhi(s);
    if (detailed) ShowReal(s, "    Anticipated phi", s->phi);
    descent_ok = s->phi < phi0;
    // With phi0 = 10 and trials giving 12, 7, 6 and 8, best becomes 10, 7 and 6, and 8 is
    // accepted: once a trial has been rejected, the step keeps shrinking until phi stops falling.
    // A first trial below phi0 is accepted at once, as best is still 0.
    if (SLV3_I(s, SLV3_EXACT_LINE_SEARCH) != 0) descent_ok = descent_ok && s->phi >= best;
  }
  StepAccepted(s);
  if (detailed) {
    Lif(s, "    Step accepted.\n");
    if (s->obj != nullptr) {
      FILE *fp = slv3_lif(s);
      if (fp != nullptr) Tlm_FPrintf(fp, "\n%-40s ---> %g\n", "Objective", s->objective);
    }
    ShowReal(s, "Residual norm (unscaled)", s->s.block_residual);
  }
  iteration_ends(s);
  // If the block has not converged, the position is left alone and the next call makes another
  // iteration on it from the accepted point.
  if (block_converged(s) != 0) {
    if (deficiency != 0) {
      FILE *fp = slv3_mif(s);
      if (fp != nullptr) {
        Tlm_FPrintf(fp, "Block %d singular one step before convergence.\n",
                    (int)s->s.current_block);
        Tlm_FPrintf(fp, "You may wish to check for numeric dependency at solution.\n");
      }
    }
    find_next_unconverged_block(s);
  }
  slv3_update_status(s);
}

}  // namespace

// Raises both counters before any work is done, so the first iteration on a block sees
// block_iteration equal to 1, which slv3_iterate relies on for the direct solve.
void iteration_begins(slv3_system_t s) {
  if (s->clock_running == 0) s->clock = slv_cpu_clock();
  s->s.block_iteration++;
  s->s.iteration++;
  if (BlockDetail(s)) {
    FILE *fp = slv3_lif(s);
    if (fp != nullptr) {
      Tlm_FPrintf(fp, "\n%-40s ---> %d\n", "Iteration", (int)s->s.block_iteration);
      Tlm_FPrintf(fp, "%-40s ---> %d\n", "Total iteration", (int)s->s.iteration);
    }
  }
}

// Callers run this before find_next_unconverged_block, which resets the block's elapsed time; in
// the other order the time would be charged to the wrong block.
void iteration_ends(slv3_system_t s) {
  const double now = slv_cpu_clock();
  const double elapsed = now - s->clock;
  /* inside a solve this reading starts the next iteration */
  s->clock = now;
  s->s.block_cpu_elapsed += elapsed;
  s->s.cpu_elapsed += elapsed;
  if (BlockDetail(s)) {
    ShowReal(s, "Elapsed time", s->s.block_cpu_elapsed);
    ShowReal(s, "Total elapsed time", s->s.cpu_elapsed);
  }
}

// Rebuilds the values from the scaled copy made by calc_variables. That copy and the nominals must
// not have changed since, and dividing and multiplying by the nominal may alter the last digit.
void restore_variables(slv3_system_t s) {
  for (int32_t c = s->J.reg.col.low; c <= s->J.reg.col.high; ++c)
    var_set_value(ColVar(s, c), s->variables.vec[c] * s->nominals.vec[c]);
}

// Returns the largest fraction of the current step that keeps the block's variables within their
// bounds, found as the smallest ratio over the columns. Neither the variables nor the step are
// changed.
double truncation_coefficient(slv3_system_t s) {
  if (IgnoreBoundsFlag(s)) return 1.0;
  double coef = 1.0;
  for (int32_t c = s->J.reg.col.low; c <= s->J.reg.col.high; ++c) {
    slv_var_t *var = ColVar(s, c);
    const double step = s->varstep.vec[c] * s->nominals.vec[c];
    const double v = var_value(var);
    const double upper = var_upper_bound(var), lower = var_lower_bound(var);
    double e = 1.0;
    if (v + step > upper) {
      // With a value of 8, an upper bound of 10 and a step of 5, the ratio is 2 / 5 = 0.4.
      e = (upper - v) / step;
      // A variable already outside and moving back gives a ratio above 1: from 12 with a bound of
      // 10 and a step of -1 it is 2. Such a step must not be lengthened.
      if (e > 1.0) e = 1.0;
    } else if (v + step < lower) {
      e = (lower - v) / step;
      if (e > 1.0) e = 1.0;
    }
    if (e < coef) coef = e;
  }
  return coef;
}

// Evaluates nothing itself: it trusts the satisfied flags set by calc_residuals and the
// calculation bit, so residuals have to be evaluated at the current point first. An empty row
// range counts as converged.
int block_converged(slv3_system_t s) {
  if ((s->s.bits & SLV_STATUS_CALC_OK) == 0) return 0;
  for (int32_t r = s->J.reg.row.low; r <= s->J.reg.row.high; ++r)
    if (rel_flagbit(RowRel(s, r), REL_SATISFIED) == 0) return 0;
  return 1;
}

int check_inequalities(slv3_system_t s) {
  // The first word selects the flags to look at and the second their required values, so equality
  // has to be clear: included, active relations that are not equations pass.
  static const rel_filter_t inequality = {REL_INCLUDED | REL_ACTIVE | REL_EQUALITY,
                                          REL_INCLUDED | REL_ACTIVE};
  const int safe = SLV3_I(s, SLV3_SAFE_CALC);
  const double feastol = SLV3_R(s, SLV3_FEAS_TOL);
  const int saved = calc_ok;
  bool satisfied = true;
  bool ok = true;
  for (int32_t k = 0; s->rlist != nullptr && s->rlist[k] != nullptr; ++k) {
    slv_rel_t *rel = s->rlist[k];
    if (rel_apply_filter(rel, &inequality) == 0) continue;
    calc_ok = 1;
    int pushed = calc_fpe_ignore_push(calc_kind_bit(rel->kind));
    relman_residual(rel, &calc_ok, safe);
    calc_fpe_ignore_pop(pushed);
    // An inequality that cannot be evaluated ends the check with a result of 0. One that is merely
    // violated does not, so the flags of the later ones are still refreshed.
    if (calc_ok == 0) {
      ok = false;
      break;
    }
    if (relman_test_satisfied(rel, feastol) == 0) satisfied = false;
  }
  calc_ok = saved;
  return ok && satisfied ? 1 : 0;
}

void reorder_new_block(slv3_system_t s) {
  const int32_t b = s->s.current_block;
  // find_next_unconverged_block calls this even after the last block, where there is nothing to
  // order.
  if (b < 0 || b >= s->s.number_of_blocks) return;
  const char *reorder = SLV3_C(s, SLV3_REORDER_OPTION);
  const bool spk1 = reorder != nullptr && strcmp(reorder, "SPK1") == 0;
  const int expected = spk1 ? 2 : 1;
  struct slv_block_cost *cost = s->s.cost != nullptr ? &s->s.cost[b] : nullptr;
  // A block that was already ordered with the method now asked for (1 for tear drop, 2 for SPK1)
  // keeps its ordering. Without cost records the method used cannot be known, so the block is
  // ordered again.
  if (s->s.current_reordered_block >= b && cost != nullptr &&
      cost->reorder_method == expected) {
    slv_mark_block(s->system, b);
  } else {
    if (spk1) {
      if (cost != nullptr) cost->reorder_method = 2;
      slv_spk1_reorder_block(s->system, b, 1);
    } else {
      if (cost != nullptr) cost->reorder_method = 1;
      int style = 0;
      if (reorder != nullptr && strcmp(reorder, "OVER_TEAR") == 0) {
        style = 1;
      } else if (reorder == nullptr || strcmp(reorder, "TEAR_DROP") != 0) {
        Mif(s, "DIZor called with unknown reorder option\n");
        Mif(s, "DIZor using single edge tear drop (TEAR_DROP).\n");
      }
      slv_tear_drop_reorder_block(s->system, b, SLV3_I(s, SLV3_CUTOFF), style, 1);
    }
    // This mark only rises, so ordering an earlier block again does not forget that later ones
    // were done.
    if (s->s.current_reordered_block < b) s->s.current_reordered_block = b;
  }
  // The lists are fetched after the ordering so that ColVar and RowRel use the current ones. The
  // linear solver is then told to keep the natural order, since the block has just been arranged.
  s->vlist = slv_get_solvers_var_list(s->system);
  s->rlist = slv_get_solvers_rel_list(s->system);
  linsolqr_reorder(s->J.sys, &s->J.reg, linsolqr_rm_natural);
}

void move_to_next_block(slv3_system_t s) {
  slv_status_t &st = s->s;
  // On the very first move current_block is -1 and there is no block to close.
  if (st.current_block >= 0) {
    // The costs have to be saved before the counters are reset for the next block, and the flags
    // cleared while J.reg still describes the old one.
    slv_status_save_block_cost(&st);
    if (BlockDetail(s)) {
      FILE *fp = slv3_lif(s);
      if (fp != nullptr) Tlm_FPrintf(fp, "Block %d converged.\n", (int)st.current_block);
    }
    for (int32_t c = s->J.reg.col.low; c <= s->J.reg.col.high; ++c)
      var_set_flagbit(ColVar(s, c), VAR_INBLOCK, 0);
    for (int32_t r = s->J.reg.row.low; r <= s->J.reg.row.high; ++r)
      rel_set_flagbit(RowRel(s, r), REL_INBLOCK, 0);
    st.block_previous_total_size += st.block_current_size;
  }
  st.current_block++;
  const bool detailed = Detailed(s);
  if (st.current_block < st.number_of_blocks) {
    s->J.reg = s->J.block_info->block[st.current_block];
    const int32_t rows = s->J.reg.row.high - s->J.reg.row.low + 1;
    const int32_t cols = s->J.reg.col.high - s->J.reg.col.low + 1;
    // For a block that is not square, the larger side counts as its size.
    st.block_current_size = rows > cols ? rows : cols;
    st.block_iteration = 0;
    st.block_cpu_elapsed = 0.0;
    st.block_functime = 0.0;
    st.block_jactime = 0.0;
    st.block_funcs = 0;
    st.block_jacs = 0;
    const bool lifds = SLV3_I(s, SLV3_LIFDS) != 0;
    if (detailed && (lifds || st.block_current_size > 1)) {
      FILE *fp = slv3_lif(s);
      if (fp != nullptr) Tlm_FPrintf(fp, "%s\n%s\n", kDashes, kDashes);
    }
    if (detailed && lifds) {
      FILE *fp = slv3_lif(s);
      if (fp != nullptr) {
        Tlm_FPrintf(fp, "\n%-40s ---> %d in [%d..%d]\n", "Current block number",
                    (int)st.current_block, 0, (int)(st.number_of_blocks - 1));
        Tlm_FPrintf(fp, "%-40s ---> %d\n", "Current block size",
                    (int)st.block_current_size);
      }
    }
    /* what the block's passes need, found once */
    uint32_t kinds = 0;
    for (int32_t r = s->J.reg.row.low; r <= s->J.reg.row.high; ++r)
      kinds |= calc_kind_bit(RowRel(s, r)->kind);
    // The kinds of the block's relations are merged once here, so that calc_residuals and calc_J
    // can set up one guard for a whole pass and not one for each relation.
    s->block_fpe = calc_pass_ignores_fpe(kinds);
    s->timed_passes = rows > kTimedBlockRows ? 1 : 0;
    // The bit is set first and cleared by either failure below, so an error in a previous block
    // does not carry over.
    st.bits |= SLV_STATUS_CALC_OK;
    int ok = calc_objective(s);
    if (ok == 0) Mif(s, "Objective calculation errors detected.\n");
    if (detailed && s->obj != nullptr) ShowReal(s, "Objective", s->objective);
    if (ok == 0) st.bits &= ~SLV_STATUS_CALC_OK;
    // Bounds are repaired before the residuals are evaluated, so the convergence test sees the
    // repaired values.
    if (!IgnoreBoundsFlag(s))
      slv_repair_bounds(s->system, s->J.reg.col.low, s->J.reg.col.high, slv3_mif(s));
    s->residuals.accurate = 0;
    ok = calc_residuals(s);
    if (ok == 0) Mif(s, "Residual calculation errors detected in move_to_next_block.\n");
    if (BlockDetail(s)) ShowReal(s, "Residual norm (unscaled)", st.block_residual);
    if (ok == 0) st.bits &= ~SLV_STATUS_CALC_OK;
    s->J.accurate = 0;
    // Zero countdowns make the next calc_J mark nominals and weights as stale and the next
    // scale_matrix redo its iterative factors; those of the previous block would cover other rows
    // and columns.
    s->update.weights = 0;
    s->update.nominals = 0;
    s->update.relnoms = 0;
    s->update.iterative = 0;
    ForgetStep(s);
    return;
  }
  if ((st.bits & SLV_STATUS_STRUCT_SINGULAR) != 0) {
    // Leftover equations occupy the positions from rank up to rused - 1. With rused = 10 and rank
    // = 8, two remain, at rows 8 and 9.
    st.block_current_size = s->rused - s->rank;
    if (detailed) {
      Lif(s, kDashes);
      Lif(s, "\n");
      ShowInt(s, "Unassigned Relations", st.block_current_size);
    }
    s->J.reg.row.low = s->J.reg.col.low = s->rank;
    s->J.reg.row.high = s->J.reg.col.high = s->rused - 1;
    uint32_t kinds = 0;
    for (int32_t r = s->J.reg.row.low; r <= s->J.reg.row.high; ++r)
      kinds |= calc_kind_bit(RowRel(s, r)->kind);
    s->block_fpe = calc_pass_ignores_fpe(kinds);
    s->timed_passes = 0;
    s->residuals.accurate = 0;
    if (calc_residuals(s) == 0)
      Mif(s, "Residual calculation errors detected in leftover equations.\n");
    if (detailed) ShowReal(s, "Residual norm (unscaled)", st.block_residual);
    // No variable is left to solve these equations with, so they are only tested at the values
    // already found by the other blocks.
    if (block_converged(s) != 0) {
      if (detailed) Lif(s, "\nUnassigned relations ok. You lucked out.\n");
      st.bits |= SLV_STATUS_CONVERGED;
    } else {
      if (detailed) {
        FILE *fp = slv3_lif(s);
        if (fp != nullptr)
          Tlm_FPrintf(fp, "\nProblem inconsistent:  %s.\n",
                      "Unassigned relations not satisfied");
      }
      st.bits |= SLV_STATUS_INCONSISTENT;
    }
    if (detailed) {
      Lif(s, kDashes);
      Lif(s, "\n");
    }
  } else {
    st.bits |= SLV_STATUS_CONVERGED;
  }
  if ((st.bits & SLV_STATUS_CONVERGED) != 0) {
    // A violated inequality leaves both the converged and the inconsistent bit set: the equations
    // are solved but the point is not feasible.
    if (check_inequalities(s) == 0)
      st.bits |= SLV_STATUS_INCONSISTENT;
    else
      st.bits &= ~SLV_STATUS_INCONSISTENT;
  }
}

void find_next_unconverged_block(slv3_system_t s) {
  do {
    move_to_next_block(s);
  } while ((s->s.bits & SLV_STATUS_CONVERGED) == 0 && s->force_iteration == 0 &&
           block_converged(s) != 0);
  reorder_new_block(s);
}

void slv3_iterate(slv_system_t server, SlvClientToken asys) {
  slv3_system_t s = static_cast<slv3_system_t>(asys);
  if (server == nullptr || slv3_check_token(s) != 0) return;
  if ((s->s.bits & SLV_STATUS_READY_TO_SOLVE) == 0) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv3) slv3_iterate\n");
    Tlm_FPrintf(g_error_stream, "        Not ready to solve.\n");
    return;
  }
  // The positioning call makes no iteration and leaves the counters of iterations untouched.
  if (s->s.current_block == -1) {
    find_next_unconverged_block(s);
    slv3_update_status(s);
    if (SLV3_I(s, SLV3_RELNOMSCALE) == 1) calc_relnoms(s->system);
    return;
  }
  if (BlockDetail(s)) {
    Lif(s, kDashes);
    Lif(s, "\n");
  }
  // The iteration is opened before the test below so that Diverged can close it with a valid clock
  // reading.
  iteration_begins(s);
  if (s->opt_dof > 0) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv3) slv3_iterate\n");
    Tlm_FPrintf(g_error_stream, "        DIZor cannot presently optimize.\n");
    Diverged(s, nullptr);
    return;
  }
  // The direct solve gets one chance. If it cannot handle the relation, this call and the later
  // ones treat the block with Newton iterations.
  if (s->s.block_iteration == 1 && s->s.block_current_size == 1) {
    if (Singleton(s)) return;
  }
  MajorIteration(s);
}
