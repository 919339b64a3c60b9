/* WHEN, case and boundary records: creation, destruction with the lists
 * they own, filters, the boundary flag accessors and the boundary
 * evaluations. */
#include "solver/slv_conditional.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "solver/slv_rel.h"
#include "solver/slv_relman.h"
#include "solver/slv_system.h"
#include "utilities/print.h"

// Manages the lifetime and flags of WHEN, case and boundary records, and evaluates boundary
// conditions. A create function fills the record it is given or allocates one; the WHEN and
// boundary destroyers release just what the record owns, while the case destroyer frees the record
// as well. Destroying a WHEN therefore takes its cases with it. Evaluation picks the real or
// logical path by the boundary's kind, leaves the residual in the condition's relation, and
// slv_init_boundary_status turns the results into flag bits, so kind and condition must be set
// beforehand.
slv_when_t *when_create(struct Instance *inst, slv_when_t *rec) {
  if (rec == nullptr) {
    rec = static_cast<slv_when_t *>(malloc(sizeof(slv_when_t)));
    if (rec == nullptr) return nullptr;
  }
  *rec = slv_when_t{inst, nullptr, nullptr, -1, -1, -1, -1, WHEN_CREATED};
  return rec;
}

void when_destroy(slv_when_t *w) {
  if (w == nullptr) return;
  // Only the list goes; the discrete variable records in it are not destroyed here.
  gl_destroy(w->dvars);
  w->dvars = nullptr;
  unsigned long n = gl_length(w->cases);
  // List positions run from 1 to n. The cases have to be destroyed before their list, which holds
  // the pointers needed to reach them.
  for (unsigned long k = 1; k <= n; ++k)
    when_case_destroy(static_cast<slv_case_t *>(gl_fetch(w->cases, k)));
  gl_destroy(w->cases);
  w->cases = nullptr;
}

int when_apply_filter(const slv_when_t *w, const when_filter_t *filter) {
  if (w == nullptr || filter == nullptr) {
    Tlm_FPrintf(g_error_stream, "when_apply_filter miscalled with NULL\n");
    return 0;
  }
  return slv_filter_passes(w->flags, filter);
}

slv_case_t *when_case_create(slv_case_t *rec) {
  // Allocated before rec is touched, so a failure here leaves a given record as it was. Pointers
  // already in a given record are overwritten without being freed.
  auto *values = static_cast<int32_t *>(calloc(WHEN_CASE_MIN_VALUES, sizeof(int32_t)));
  if (values == nullptr) return nullptr;
  if (rec == nullptr) {
    rec = static_cast<slv_case_t *>(malloc(sizeof(slv_case_t)));
    if (rec == nullptr) {
      free(values);
      return nullptr;
    }
  }
  *rec = slv_case_t{
      values, WHEN_CASE_MIN_VALUES, nullptr, nullptr, nullptr, -1, -1, -1, nullptr, 0};
  return rec;
}

int when_case_reserve_values(slv_case_t *c, int32_t n) {
  // Never shrinks: asking a 20-slot case for 5 slots succeeds and changes nothing.
  if (n <= c->n_values) return 0;
  auto *values = static_cast<int32_t *>(calloc(static_cast<size_t>(n), sizeof(int32_t)));
  if (values == nullptr) return 1;
  // Going from 20 to 23 slots copies slots 0 to 19, and calloc leaves 20 to 22 at 0. The old array
  // is freed only after the copy, and pointers obtained earlier from when_case_values become
  // stale.
  memcpy(values, c->values, sizeof(int32_t) * static_cast<size_t>(c->n_values));
  free(c->values);
  c->values = values;
  c->n_values = n;
  return 0;
}

void when_case_set_incidence(slv_case_t *c, int32_t *incidence) {
  // Storing the array the case already holds must not free it, or the field would be left pointing
  // at released memory.
  if (c->ind_inc != incidence) free(c->ind_inc);
  c->ind_inc = incidence;
}

void when_case_destroy(slv_case_t *c) {
  if (c == nullptr) return;
  // The three lists are owned but the records in them are not: relations and nested WHENs outlive
  // the case.
  gl_destroy(c->rels);
  gl_destroy(c->logrels);
  gl_destroy(c->whens);
  free(c->ind_inc);
  free(c->values);
  // Frees the record itself, so c must have come from malloc and be unused afterwards.
  free(c);
}

int when_case_apply_filter(const slv_case_t *c, const when_case_filter_t *filter) {
  if (c == nullptr || filter == nullptr) {
    Tlm_FPrintf(g_error_stream, "when_case_apply_filter miscalled with NULL\n");
    return 0;
  }
  return slv_filter_passes(c->flags, filter);
}

slv_bnd_t *bnd_create(slv_bnd_t *rec) {
  if (rec == nullptr) {
    rec = static_cast<slv_bnd_t *>(malloc(sizeof(slv_bnd_t)));
    if (rec == nullptr) return nullptr;
  }
  // Until the kind is changed from BND_KIND_UNSET, the evaluations below report an incorrect
  // boundary and return their neutral value.
  rec->kind = BND_KIND_UNSET;
  rec->condition.rel = nullptr;
  rec->logrels = nullptr;
  rec->tolerance = BND_DEFAULT_TOLERANCE;
  rec->mindex = -1;
  rec->sindex = -1;
  rec->model = -1;
  rec->flags = BND_IN_LOGREL;
  return rec;
}

void bnd_destroy(slv_bnd_t *b) {
  if (b == nullptr) return;
  gl_destroy(b->logrels);
  b->logrels = nullptr;
}

uint32_t bnd_flags(const slv_bnd_t *b) {
  if (b == nullptr) {
    Tlm_FPrintf(g_error_stream, "bnd_flags called with NULL boundary\n");
    return 0;
  }
  return b->flags;
}

void bnd_set_flags(slv_bnd_t *b, uint32_t flags) {
  if (b == nullptr) {
    Tlm_FPrintf(g_error_stream, "bnd_set_flags called with NULL boundary\n");
    return;
  }
  // Replaces the whole word, clearing bits absent from flags; bnd_set_flagbit changes selected
  // bits and keeps the others.
  b->flags = flags;
}

int bnd_apply_filter(const slv_bnd_t *b, const bnd_filter_t *filter) {
  if (b == nullptr || filter == nullptr) {
    Tlm_FPrintf(g_error_stream, "bnd_apply_filter miscalled with NULL\n");
    return 0;
  }
  return slv_filter_passes(b->flags, filter);
}

namespace {

int Status(const slv_bnd_t *b, uint32_t bit, const char *op) {
  if (b == nullptr) {
    Tlm_FPrintf(g_error_stream, "%s called with NULL boundary\n", op);
    Tlm_FPrintf(g_error_stream, "returning 0\n");
    return 0;
  }
  // Reduces the masked bit to 0 or 1, so a set BND_PRE_STATUS gives 1 and not 0x20.
  return (b->flags & bit) ? 1 : 0;
}

}  // namespace

int bnd_status_cur(const slv_bnd_t *b) {
  return Status(b, BND_CUR_STATUS, "bnd_status_cur");
}
int bnd_status_pre(const slv_bnd_t *b) {
  return Status(b, BND_PRE_STATUS, "bnd_status_pre");
}

slv_var_t **bnd_real_incidence(const slv_bnd_t *b) {
  // The kind is read without a NULL check, so b must point to a boundary here and in
  // bnd_n_real_incidences.
  if (b->kind != BND_KIND_REAL) {
    Tlm_FPrintf(g_error_stream, "bnd_real_incidence called with incorrect boundary\n");
    return nullptr;
  }
  return rel_incidences(b->condition.rel);
}

int32_t bnd_n_real_incidences(const slv_bnd_t *b) {
  if (b->kind != BND_KIND_REAL) {
    Tlm_FPrintf(g_error_stream, "bnd_n_real_incidences called with incorrect boundary\n");
    return 0;
  }
  return rel_n_incidences(b->condition.rel);
}

namespace {

/* The wrong-kind text of a boundary evaluation. */
void IncorrectBoundary(const char *operation) {
  Tlm_FPrintf(g_error_stream, "Incorrect bnd passed to %s.\n", operation);
}

}  // namespace

double bnd_real_eval(slv_bnd_t *b) {
  if (b == nullptr || b->kind != BND_KIND_REAL) {
    IncorrectBoundary("bnd_real_eval");
    return 0.0;
  }
  int status = 0;
  // The final 1 selects guarded arithmetic, where the singleton solver's evaluation passes 0 for
  // plain.
  return relman_residual(b->condition.rel, &status, 1);
}

int32_t bnd_log_eval(slv_bnd_t *b) {
  if (b == nullptr || b->kind != BND_KIND_LOGICAL) {
    IncorrectBoundary("bnd_log_eval");
    return 0;
  }
  int32_t status = 0;
  return logrelman_eval(b->condition.logrel, &status);
}

int32_t bnd_calc_satisfied(slv_bnd_t *b) {
  if (b != nullptr && b->kind == BND_KIND_REAL) {
    // The returned residual can be dropped because it is also stored in the relation, where the
    // satisfaction test finds it; without this call the test would judge an older point.
    bnd_real_eval(b);
    return relman_test_satisfied(b->condition.rel, b->tolerance) ? 1 : 0;
  }
  if (b != nullptr && b->kind == BND_KIND_LOGICAL) return bnd_log_eval(b);
  IncorrectBoundary("bnd_calc_satisfied");
  return 0;
}

int32_t bnd_calc_at_zero(slv_bnd_t *b) {
  if (b == nullptr || b->kind != BND_KIND_REAL) {
    IncorrectBoundary("bnd_calc_at_zero");
    return 0;
  }
  // Both sides are magnitudes: with tolerance 1e-8 a residual of -5e-9 gives 1, while exactly 1e-8
  // gives 0.
  return std::fabs(bnd_real_eval(b)) < std::fabs(b->tolerance) ? 1 : 0;
}

void slv_init_boundary_status(slv_system_t sys) {
  const int32_t n = slv_get_num_solvers_bnds(sys);
  slv_bnd_t **bnds = n > 0 ? slv_get_solvers_bnd_list(sys) : nullptr;
  for (int32_t i = 0; bnds != nullptr && i < n; ++i) {
    slv_bnd_t *b = bnds[i];
    const int32_t satisfied = bnd_calc_satisfied(b);
    bnd_set_flagbit(b, BND_CUR_STATUS, satisfied);
    // Previous and current status start equal, so no boundary appears to have changed before the
    // first step.
    bnd_set_flagbit(b, BND_PRE_STATUS, satisfied);
    bnd_set_flagbit(b, BND_CROSSED, 0);
    // The kind is tested first because bnd_calc_at_zero would print an error for a logical
    // boundary. A real condition is evaluated a second time here.
    bnd_set_flagbit(b, BND_AT_ZERO, b->kind == BND_KIND_REAL ? bnd_calc_at_zero(b) : 0);
  }
}
