/* The relation manager and the logical relation manager: residuals,
 * gradients, incidence, nominals, satisfaction, direct solves and texts of
 * solver relation records, values, incidence and direct solves of logical
 * relation records, all through the relation module. */
#include "solver/slv_relman.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "compiler/expr.h"
#include "compiler/extfunc_registry.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/logrel_eval.h"
#include "compiler/logrel_query.h"
#include "compiler/relation_eval.h"
#include "compiler/relation_io.h"
#include "compiler/relation_query.h"
#include "compiler/relation_roots.h"
#include "compiler/safe.h"
#include "solver/slv_calc.h"
#include "solver/slv_system.h"

static_assert(sizeof(int32_t) == sizeof(int), "status and count pointers are int");

/* Process-wide state of the relation manager: the grow-only buffer that
 * receives a relation's full derivative vector before filtering, and the
 * cell of a glass-box solve's one solution. */
static double *relman_scratch = nullptr;
static size_t relman_scratch_bytes = 0;
static double relman_glassbox_solution = 0.0;

namespace {

constexpr double kFailedResidual = 1.0e8;

/* The scratch with room for bytes: kept when large enough, else replaced
 * (contents lost). 0 frees it; NULL when memory runs out or for 0. */
double *Scratch(size_t bytes) {
  if (bytes == 0) {
    free(relman_scratch);
    relman_scratch = nullptr;
    relman_scratch_bytes = 0;
    return nullptr;
  }
  if (bytes <= relman_scratch_bytes) return relman_scratch;
  free(relman_scratch);
  relman_scratch = static_cast<double *>(malloc(bytes));
  relman_scratch_bytes = relman_scratch == nullptr ? 0 : bytes;
  return relman_scratch;
}

struct Relation *RelationOf(const slv_rel_t *rel, int *form) {
  *form = 0;
  return rel == nullptr ? nullptr : GetInstanceRelation(rel_instance(rel), form);
}

/* Writes the outcome of one evaluation: into calc_ok only a failure, into
 * any other flag the outcome itself. */
void SetStatus(int *status, bool ok) {
  if (status == nullptr) return;
  if (status == &calc_ok) {
    if (!ok) calc_ok = 0;
  } else {
    *status = ok ? 1 : 0;
  }
}

/* Calls fn(var, p) for each incident variable of rel passing the filter,
 * in incidence order, with p its 0-based position in the relation's
 * variable list (the index of its derivative). The incidence list keeps
 * the relation's order and leaves out variables without a record. */
template <typename Fn>
void ForEachKept(const slv_rel_t *rel, const struct Relation *r,
                 const var_filter_t *filter, Fn fn) {
  slv_var_t **inc = rel_incidences(rel);
  const int32_t n = rel_n_incidences(rel);
  const unsigned long count = RelationVarCount(r);
  int32_t j = 0;
  for (unsigned long k = 1; k <= count && j < n; ++k) {
    if (var_instance(inc[j]) != RelationVar(r, k)) continue;
    slv_var_t *var = inc[j++];
    assert(var_sindex(var) >= 0);
    if (var_apply_filter(var, filter)) fn(var, static_cast<int32_t>(k - 1));
  }
}

/* The gradient of rel (with the residual through *resid when resid is not
 * NULL) into the scratch, then keep(var, derivative) for each kept
 * variable. Plain evaluation keeps only on success; guarded evaluation
 * prints the warning and keeps the fallback derivatives too, but never
 * after the relation itself was refused (status -1). 1 when computed
 * without failure. */
template <typename Keep>
int GradientPass(slv_rel_t *rel, const var_filter_t *filter, double *resid, int safe,
                 Keep keep) {
  int form = 0;
  const struct Relation *r = RelationOf(rel, &form);
  if (r == nullptr) return 0;
  const unsigned long n = RelationVarCount(r);
  double *scratch = Scratch((n > 0 ? n : 1) * sizeof(double));
  if (scratch == nullptr) return 0;
  struct Instance *inst = rel_instance(rel);
  double residual = 0.0;
  int status = 0;
  if (safe) {
    status = resid != nullptr ? RelationCalcResidGradSafe(inst, &residual, scratch)
                              : RelationCalcGradientSafe(inst, scratch);
    const enum safe_err_t code = static_cast<enum safe_err_t>(status);
    safe_print_error(&code);
  } else {
    status = resid != nullptr ? RelationCalcResidGrad(inst, &residual, scratch)
                              : RelationCalcGradient(inst, scratch);
  }
  const bool fill = safe ? status >= 0 : status == 0;
  if (fill) {
    if (resid != nullptr) *resid = residual;
    ForEachKept(rel, r, filter,
                [&](slv_var_t *var, int32_t p) { keep(var, scratch[p]); });
  }
  return status == 0 ? 1 : 0;
}

/* 1-based position of var's instance in the relation's variable list; 0
 * when absent. */
unsigned long PositionOf(const struct Relation *r, const slv_var_t *var) {
  const unsigned long n = RelationVarCount(r);
  for (unsigned long k = 1; k <= n; ++k) {
    if (RelationVar(r, k) == var_instance(var)) return k;
  }
  return 0;
}

/* What the root search of a glass box calls at each trial: the relation's
 * residual function over the whole value vector, with the glass-box
 * convention (mode 0, relation number 0, the variable count). */
struct GlassBoxTrial {
  ExtGlassBoxFunc residual; /* the relation's value function */
  int count;                /* its number of variables */
};

/* A trial of the root search: the search has put the trial point into
 * x[*n] (n is the sought variable's 0-based position) and reads the
 * residual from f[*m]; u carries the trial record. */
int GlassBoxAtTrial(int *mode, int *m, int *n, double *x, double *u, double *f,
                    double *g) {
  (void)mode;
  (void)m;
  (void)n;
  const auto *trial = reinterpret_cast<const GlassBoxTrial *>(u);
  int call_mode = 0;
  int relation = 0;
  int count = trial->count;
  return trial->residual(&call_mode, &relation, &count, x, nullptr, f, g);
}

double *Unsolvable(int *able, int *nsolns) {
  *able = 0;
  *nsolns = 0;
  return nullptr;
}

double *SolveGlassBox(slv_rel_t *rel, slv_var_t *var, int *able, int *nsolns,
                      double tol) {
  relman_glassbox_solution = 0.0;
  /* the relation and its variable list */
  int form = 0;
  const struct Relation *r = RelationOf(rel, &form);
  if (r == nullptr || form != e_glassbox) return Unsolvable(able, nsolns);
  const unsigned long n = RelationVarCount(r);
  if (n == 0 || n > static_cast<unsigned long>(INT32_MAX / 2)) {
    return Unsolvable(able, nsolns);
  }
  /* the value function at the relation's index, never an unchecked one */
  ExtGlassBoxFunc residual = nullptr;
  ExtGlassBoxFunc gradient = nullptr;
  if (GetGlassBoxEntry(RelationGlassBoxFunc(r), RelationGlassBoxIndex(r), &residual,
                       &gradient) != GLASSBOX_ENTRY_OK) {
    return Unsolvable(able, nsolns);
  }
  /* one zeroed block: the residual, the n values, n gradient slots */
  std::unique_ptr<double[], void (*)(void *)> block(
      static_cast<double *>(calloc(2 * n + 1, sizeof(double))), free);
  if (block == nullptr) return Unsolvable(able, nsolns);
  double *f = block.get();
  double *x = f + 1;
  double *g = x + n;
  /* the current values and the sought variable's position */
  int position = -1;
  for (unsigned long k = 0; k < n; ++k) {
    struct Instance *v = RelationVar(r, k + 1);
    x[k] = v != nullptr ? RealAtomValue(v) : 0.0;
    if (v != nullptr && v == var_instance(var) && position < 0) {
      position = static_cast<int>(k);
    }
  }
  /* a variable outside the relation's list cannot be searched for */
  if (position < 0) return Unsolvable(able, nsolns);
  assert(static_cast<unsigned long>(position) < n);
  /* Brent's search between the bounds */
  double lower = var_lower_bound(var);
  double upper = var_upper_bound(var);
  GlassBoxTrial trial{residual, static_cast<int>(n)};
  int mode = 0;
  int relation = 0;
  int status = -1;
  double tolerance = tol;
  const double root =
      zbrent(GlassBoxAtTrial, &lower, &upper, &mode, &relation, &position, x,
             reinterpret_cast<double *>(&trial), f, g, &tolerance, &status);
  if (status != 0) return Unsolvable(able, nsolns);
  relman_glassbox_solution = root;
  *able = 1;
  *nsolns = 1;
  return &relman_glassbox_solution;
}

/* The decision table of the satisfaction tests for a finite residual r. */
bool Satisfies(const slv_rel_t *rel, double r, double tol) {
  if (r > 0.0) {
    if (rel_allows_greater(rel)) return true;
    if (rel_allows_less(rel)) return false;
    return r <= tol;
  }
  if (r < 0.0) {
    if (rel_allows_less(rel)) return true;
    if (rel_allows_greater(rel)) return false;
    return -r <= tol;
  }
  return rel_allows_equal(rel) != 0;
}

uint32_t SetSatisfied(slv_rel_t *rel, bool satisfied) {
  rel_set_flagbit(rel, REL_SATISFIED, satisfied ? 1 : 0);
  return satisfied ? REL_SATISFIED : 0u;
}

}  // namespace

void relman_free_reused_mem(void) {
  RelationFindRoot(nullptr, 0.0, 0.0, 0.0, 0.0, nullptr, nullptr, nullptr);
  Scratch(0);
}

void relman_get_incidence(slv_rel_t *rel, const var_filter_t *filter, mtx_matrix_t mtx) {
  int form = 0;
  const struct Relation *r = RelationOf(rel, &form);
  if (r == nullptr) return;
  ForEachKept(rel, r, filter, [&](slv_var_t *var, int32_t) {
    const mtx_coord_t at{rel_sindex(rel), var_sindex(var)};
    mtx_insert_org_value(mtx, &at, 1.0);
  });
}

double relman_residual(slv_rel_t *rel, int *status, int safe) {
  int form = 0;
  struct Relation *r = RelationOf(rel, &form);
  if (r == nullptr) {
    SetStatus(status, false);
    return kFailedResidual;
  }
  double residual = 0.0;
  /* compiled code of a token relation first */
  if (rel->kind == REL_KIND_TOKEN && form == e_token &&
      RelationCalcResidualBinary(r, &residual) == 0) {
    SetStatus(status, true);
    rel_set_residual(rel, residual);
    return residual;
  }
  struct Instance *inst = rel_instance(rel);
  if (safe) {
    /* guarded: the fallback is stored too; the evaluator prints the warning */
    const int s = RelationCalcResidualPostfixSafe(inst, &residual);
    if (s < 0) {
      SetStatus(status, false);
      return kFailedResidual;
    }
    rel_set_residual(rel, residual);
    SetStatus(status, s == safe_ok);
    return residual;
  }
  /* plain: a failure stores nothing */
  if (RelationCalcResidualPostfix(inst, &residual) != 0) {
    SetStatus(status, false);
    return kFailedResidual;
  }
  rel_set_residual(rel, residual);
  SetStatus(status, true);
  return residual;
}

int32_t relman_objective_sense(slv_rel_t *rel) {
  int form = 0;
  const struct Relation *r = RelationOf(rel, &form);
  if (r == nullptr) return 0;
  switch (RelationRelop(r)) {
    case e_maximize:
      return 1;
    case e_minimize:
      return -1;
    default:
      return 0;
  }
}

double relman_update_nominal(slv_rel_t *rel) {
  double nominal = CalcRelationNominal(rel_instance(rel));
  if (!(nominal >= 1e-7)) nominal = 1.0;
  rel_set_nominal(rel, nominal);
  return nominal;
}

int relman_gradient(slv_rel_t *rel, const var_filter_t *filter, double *deriv,
                    int32_t *sindex, int32_t *count, int safe) {
  *count = 0;
  return GradientPass(rel, filter, nullptr, safe, [&](slv_var_t *var, double d) {
    sindex[*count] = var_sindex(var);
    deriv[*count] = d;
    ++*count;
  });
}

int relman_residual_gradient(slv_rel_t *rel, const var_filter_t *filter, double *deriv,
                             int32_t *mindex, int32_t *sindex, int32_t *count,
                             double *resid, int safe) {
  *count = 0;
  return GradientPass(rel, filter, resid, safe, [&](slv_var_t *var, double d) {
    mindex[*count] = var_mindex(var);
    sindex[*count] = var_sindex(var);
    deriv[*count] = d;
    ++*count;
  });
}

int relman_gradient_to_mtx(slv_rel_t *rel, const var_filter_t *filter, mtx_matrix_t mtx,
                           double *resid, int safe) {
  const int32_t row = rel_sindex(rel);
  assert(row >= 0 && row < mtx_order(mtx));
  return GradientPass(rel, filter, resid, safe, [&](slv_var_t *var, double d) {
    const mtx_coord_t at{row, var_sindex(var)};
    mtx_insert_org_value(mtx, &at, d);
  });
}

uint32_t relman_test_satisfied(slv_rel_t *rel, double tol) {
  const double r = rel_residual(rel);
  return SetSatisfied(rel, std::isfinite(r) && Satisfies(rel, r, tol));
}

uint32_t relman_test_satisfied_scaled(slv_rel_t *rel, double tol) {
  const double r = rel_residual(rel);
  return SetSatisfied(rel, std::isfinite(r) && Satisfies(rel, r, tol * rel_nominal(rel)));
}

double *relman_solve_for_var(slv_rel_t *rel, slv_var_t *var, int *able, int *nsolns,
                             double tol) {
  /* an equality that is no black box */
  const bool equality =
      rel_allows_equal(rel) && !rel_allows_less(rel) && !rel_allows_greater(rel);
  if (!equality || rel->kind == REL_KIND_BLACKBOX || rel_flagbit(rel, REL_BLACKBOX)) {
    return Unsolvable(able, nsolns);
  }
  if (rel->kind == REL_KIND_GLASSBOX) return SolveGlassBox(rel, var, able, nsolns, tol);
  if (rel->kind != REL_KIND_TOKEN) return Unsolvable(able, nsolns);
  /* a token equality: the root finder's candidates */
  int form = 0;
  const struct Relation *r = RelationOf(rel, &form);
  if (r == nullptr || form != e_token) return Unsolvable(able, nsolns);
  int position = static_cast<int>(PositionOf(r, var));
  if (position == 0) return Unsolvable(able, nsolns);
  *able = 0;
  *nsolns = 0;
  double *roots =
      RelationFindRoot(rel_instance(rel), var_lower_bound(var), var_upper_bound(var),
                       var_nominal(var), tol, &position, able, nsolns);
  if (roots == nullptr) return Unsolvable(able, nsolns);
  return roots;
}

char *relman_make_xstring_infix(slv_system_t sys, slv_rel_t *rel, int style) {
  struct Instance *ref = sys == nullptr ? nullptr : slv_instance(sys);
  struct Instance *inst = rel_instance(rel);
  if (style) return WriteRelationString(inst, ref, nullptr, nullptr, 0, nullptr);
  /* the master index of each variable by its number; the map borrows the
   * work buffer, so nothing may ask for it until the text is written */
  int form = 0;
  const struct Relation *r = RelationOf(rel, &form);
  const unsigned long n = r == nullptr ? 0 : RelationVarCount(r);
  auto *map = static_cast<unsigned long *>(
      RelationWorkBuffer(static_cast<long>((n + 1) * sizeof(unsigned long))));
  if (map != nullptr) {
    for (unsigned long k = 0; k <= n; ++k) map[k] = 0;
    const var_filter_t every{0, 0};
    ForEachKept(rel, r, &every, [&](slv_var_t *var, int32_t p) {
      map[p + 1] = static_cast<unsigned long>(var_mindex(var));
    });
  }
  struct RelationVarNameFormat format = {"x", map, ""};
  return WriteRelationString(inst, ref, RelationVarXName, &format, 0, nullptr);
}

void logrelman_get_incidence(slv_logrel_t *lrel, const dis_filter_t *filter,
                             mtx_matrix_t mtx) {
  slv_dis_t **inc = logrel_incidences(lrel);
  for (int32_t k = 0; inc != nullptr && k < logrel_n_incidences(lrel); ++k) {
    if (!dis_apply_filter(inc[k], filter)) continue;
    const mtx_coord_t at{logrel_sindex(lrel), dis_sindex(inc[k])};
    mtx_insert_org_value(mtx, &at, 1.0);
  }
}

int32_t logrelman_eval(slv_logrel_t *lrel, int32_t *status) {
  int value = 0;
  *status = LogRelCalcResidualPostfix(logrel_instance(lrel), &value, 0, nullptr);
  if (*status != 0) value = 0;
  if (GetInstanceLogRel(logrel_instance(lrel)) != nullptr)
    logrel_set_residual(lrel, value);
  return value;
}

int32_t *logrelman_solve_for_dis(slv_logrel_t *lrel, slv_dis_t *dis, int *able,
                                 int *nsolns, int perturb, gl_list_t list) {
  *able = 0;
  *nsolns = 0;
  struct Instance *inst = logrel_instance(lrel);
  const struct LogRelation *lr = GetInstanceLogRel(inst);
  if (lr == nullptr || dis == nullptr) return nullptr;
  unsigned long position = 0;
  const unsigned long n = LogRelBoolVarCount(lr);
  for (unsigned long k = 1; k <= n && position == 0; ++k) {
    if (LogRelBoolVar(lr, k) == dis_instance(dis)) position = k;
  }
  if (position == 0) return nullptr;
  return LogRelFindBoolValues(inst, position, able, nsolns, perturb, list);
}
