/* The optimiser client's callbacks: what the outside optimiser pulls
 * (sizes, options, the structure and starting point, function and
 * derivative values) and pushes back (status, solution, messages, error
 * texts, progress and infeasibility reports). Every number the optimiser
 * hands in is checked before it indexes anything. */
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "solver/slv8_internal.h"
#include "solver/slv_rel.h"
#include "solver/slv_relman.h"
#include "solver/slv_var.h"
#include "utilities/print.h"

namespace {

// The first word names the bits to look at, the second the values they must have. Here all three
// must be set, so only included, active equalities become rows.
const rel_filter_t kRelUsed = {REL_INCLUDED | REL_ACTIVE | REL_EQUALITY,
                               REL_INCLUDED | REL_ACTIVE | REL_EQUALITY};
// VAR_FIXED is in the first word but not in the second, so it must be clear: a fixed variable gets
// no derivative.
const var_filter_t kVarFree = {VAR_INCIDENT | VAR_SVAR | VAR_FIXED | VAR_ACTIVE,
                               VAR_INCIDENT | VAR_SVAR | VAR_ACTIVE};

/* The bounds handed to the optimiser beyond which a bound is absent. */
constexpr double kNoBound = 1.0e20;

/* The relation rows (the objective row not counted). */
int32_t RelationRows(slv8_system_t s) { return s->reg.row.high - s->reg.row.low + 1; }

/* A Jacobian value within maxjac. */
double Clip(slv8_system_t s, double v) {
  const double maxjac = slv8_real_parm(s, SLV8_MAXJAC);
  // An oversized value is pulled to one inside the limit and keeps its sign. With a maxjac of
  // 1000, 2500 becomes 999 and -2500 becomes -999, while 999.5 stays as it is. A NaN fails the
  // comparison and passes through, so callers must test for it themselves.
  if (std::fabs(v) > maxjac) return v >= 0.0 ? maxjac - 1.0 : 1.0 - maxjac;
  return v;
}

/* The variable of a 1-based column, or NULL. */
slv_var_t *ColumnVar(slv8_system_t s, int column) {
  // The optimiser counts columns from 1, the solver from reg.col.low. With low at 10, column 1 is
  // vlist[10] and column 3 is vlist[12].
  if (column < 1 || column > s->n) return nullptr;
  return s->vlist[s->reg.col.low + column - 1];
}

/* The relation of a 1-based row (the objective for the last row), or
 * NULL. */
slv_rel_t *RowRel(slv8_system_t s, int row) {
  // The relation rows are tried first, so the objective is found only at row m behind them.
  // Without an objective such a row gives NULL.
  if (row >= 1 && row <= RelationRows(s)) return s->rlist[s->reg.row.low + row - 1];
  if (s->obj != nullptr && row == s->m) return s->obj;
  return nullptr;
}

/* The weight of a 1-based row (1 for the objective and unknown rows). */
double RowWeight(slv8_system_t s, int row) {
  if (row >= 1 && row <= RelationRows(s)) return s->weights.vec[s->reg.row.low + row - 1];
  return 1.0;
}

// The factor between the optimiser's scaled value and the real one for a 1-based column; 1 for a
// number outside the columns, which leaves a value unchanged.
double ColumnNominal(slv8_system_t s, int column) {
  if (column < 1 || column > s->n) return 1.0;
  return s->nominals.vec[s->reg.col.low + column - 1];
}

/* The name of a column's variable, or the text for a number outside the
 * columns; the caller frees it. */
char *ColumnName(slv8_system_t s, int column) {
  slv_var_t *v = ColumnVar(s, column);
  if (v != nullptr) return var_name_string(s->system, v);
  char *text = nullptr;
  // After a failed asprintf the pointer's content is undefined, so NULL is returned explicitly;
  // Shown turns it into "?" when printing.
  if (asprintf(&text, "(no such column %d)", column) < 0) return nullptr;
  return text;
}

// As ColumnName, for rows: the caller frees the result, and the objective's row gives the
// objective's name.
char *RowName(slv8_system_t s, int row) {
  slv_rel_t *r = RowRel(s, row);
  if (r != nullptr) return rel_name_string(s->system, r);
  char *text = nullptr;
  if (asprintf(&text, "(no such row %d)", row) < 0) return nullptr;
  return text;
}

// Names can be NULL when memory runs out, and printing NULL with %s is undefined.
const char *Shown(const char *name) { return name != nullptr ? name : "?"; }

/* A text length the optimiser hands in, never negative. */
int Length(const int *length, const char *text) {
  if (length == nullptr || text == nullptr || *length < 0) return 0;
  return *length;
}

/* The derivatives of a relation (or the objective) over the free
 * variables into s->grad and s->gindex; false when the evaluation
 * failed. */
bool Gradient(slv8_system_t s, slv_rel_t *rel, int32_t *count) {
  *count = 0;
  return relman_gradient(rel, &kVarFree, s->grad, s->gindex, count,
                         slv8_int_parm(s, SLV8_SAFE_CALC)) != 0;
}

}  // namespace

int slv8_sizes(void *, int *ints, void *, double *doubles, slv8_system_t s) {
  if (s == nullptr || ints == nullptr || doubles == nullptr) return 0;
  // The counts given here are the ones slv8_structure later checks its arrays against: n columns,
  // m rows (the objective included) and nz elements. The second nz agrees with slv8_structure
  // marking each element it writes as nonlinear.
  ints[0] = s->n;
  ints[1] = s->m;
  ints[2] = s->nz;
  ints[3] = 0;
  ints[4] = s->nz;
  // Without an objective this entry is left as the optimiser set it, and the objective's row
  // number below is 0.
  if (s->obj != nullptr) ints[5] = relman_objective_sense(s->obj);
  ints[6] = s->obj != nullptr ? s->m : 0;
  ints[7] = slv8_int_parm(s, SLV8_ITER_LIMIT);
  ints[8] = slv8_int_parm(s, SLV8_ERRLIM);
  ints[9] = 1;
  ints[10] = 0;
  for (int k = 11; k <= 15; ++k) ints[k] = 1;
  for (int k = 16; k <= 20; ++k) ints[k] = 0;
  ints[21] = 1;
  // The same magnitude as kNoBound, to which slv8_structure cuts absent bounds; change them
  // together.
  doubles[0] = 1.0e20;
  doubles[1] = -1.0e20;
  doubles[2] = 1.2e20;
  doubles[5] = 0.0;
  doubles[6] = (double)slv8_int_parm(s, SLV8_TIME_LIMIT);
  doubles[7] = 1.0;
  return 0;
}

int slv8_options(char *name, double *real, int *integer, void *, slv8_system_t s) {
  if (s == nullptr || name == nullptr) return 0;
  // The name is a fixed-width field padded with blanks, not a terminated string. It stays blank
  // when no option is left.
  memset(name, ' ', NLPSHIM_NAME_LENGTH);
  // The position lives in the system, not in the call: each call hands out one option and the next
  // call goes on behind it. It must be back at 0 for the options to be handed out again.
  int32_t &pos = s->start[SLV8_OPTION_POS];
  const int32_t count = std::min(s->p.num_parms, (int32_t)SLV8_PA_SIZE);
  for (; pos >= 0 && pos < count; ++pos) {
    const struct slv_parameter &q = s->p.parms[pos];
    const char *label = q.interface_label;
    // Only parameters with a six-character label starting with R or L belong to the optimiser; R
    // takes the real value, L the integer one. Others are stepped over within the same call.
    if (label == nullptr || strlen(label) != 6 || (label[0] != 'R' && label[0] != 'L'))
      continue;
    memcpy(name, label, 6);
    if (label[0] == 'R') {
      if (real != nullptr) *real = q.info.argr;
    } else if (integer != nullptr) {
      *integer = q.info.argi;
    }
    // The break skips the loop's own increment, so without this step every call would give the
    // same option again.
    ++pos;
    break;
  }
  return 0;
}

int slv8_structure(double *lower, double *start, double *upper, int *hint, int *row_type,
                   void *, double *row_value, void *, int *column_start, int *row_number,
                   double *jacobian, int *nonlinear, void *, int *rows, int *starts,
                   int *nonzeros, slv8_system_t s) {
  if (s == nullptr) return 1;
  // The caller owns the arrays and their sizes come from slv8_sizes. Nothing is written until the
  // three counts agree, since the loops below run over the system's own n, m and nz.
  if (rows == nullptr || starts == nullptr || nonzeros == nullptr || *rows != s->m ||
      *starts != s->n + 1 || *nonzeros != s->nz || lower == nullptr || start == nullptr ||
      upper == nullptr || hint == nullptr || row_type == nullptr ||
      row_value == nullptr || column_start == nullptr || row_number == nullptr ||
      jacobian == nullptr || nonlinear == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (slv8) slv8_structure\n");
    Tlm_FPrintf(g_error_stream, "        Array sizes do not match the problem.\n");
    return 1;
  }
  // The Jacobian and residuals are computed before the scaling is applied, and all three steps
  // must be done before the vectors and matrix are read below.
  slv8_calc_J(s);
  slv8_calc_residuals(s);
  slv8_scale_system(s);
  const int32_t c0 = s->reg.col.low;
  for (int32_t j = c0; j <= s->reg.col.high; ++j) {
    /* the matrix is made fresh at each set-up and never permuted, so the
     * solver index is the only mapping between columns and variables */
    assert(mtx_org_of_col(s->mtx, j) == j);
    const int32_t p = j - c0;
    slv_var_t *v = s->vlist[j];
    // The optimiser works on x divided by its nominal: bounds 0 and 200 with a nominal of 50
    // become 0 and 4. A nominal must be positive, or the two bounds would change places.
    const double lo = var_lower_bound(v) / s->nominals.vec[j];
    const double up = var_upper_bound(v) / s->nominals.vec[j];
    lower[p] = lo > -kNoBound ? lo : -kNoBound;
    upper[p] = up < kNoBound ? up : kNoBound;
    start[p] = s->variables.vec[j];
    // Takes up the basis flag that slv8_solution leaves on the variable, so a later run can start
    // from the earlier result.
    hint[p] = var_flagbit(v, VAR_NONBASIC) != 0 ? 0 : 1;
  }
  const int32_t r0 = s->reg.row.low;
  for (int32_t i = r0; i <= s->reg.row.high; ++i) {
    assert(mtx_org_of_row(s->mtx, i) == i);
    row_value[i - r0] = s->residuals.vec[i];
  }
  for (int32_t k = 0; k < *rows; ++k) row_type[k] = 0;
  // The objective, when there is one, takes the last row and type 3; the relation rows keep 0.
  if (s->obj != nullptr && *rows > 0) row_type[*rows - 1] = 3;
  /* the objective's derivatives by column, times the column's nominal */
  std::vector<double> objective(static_cast<size_t>(s->n), 0.0);
  // Membership is kept apart from the value because a derivative that is zero at this point is
  // still an element of the structure.
  std::vector<char> in_objective(static_cast<size_t>(s->n), 0);
  if (s->obj != nullptr) {
    int32_t count = 0;
    Gradient(s, s->obj, &count);
    for (int32_t k = 0; k < count; ++k) {
      const int32_t j = s->gindex[k] - c0;
      if (j < 0 || j >= s->n) continue;
      objective[j] = s->grad[k] * s->nominals.vec[s->gindex[k]];
      in_objective[j] = 1;
    }
  }
  const int32_t relation_rows = RelationRows(s);
  int32_t k = 0;
  for (int32_t j = c0; j <= s->reg.col.high; ++j) {
    slv_var_t *v = s->vlist[j];
    // Positions count from 1, and each column starts where the one before ended: columns with 2
    // and 3 elements give starts 1 and 3, and the closing entry 6.
    column_start[j - c0] = k + 1;
    slv_rel_t **inc = var_incidences(v);
    for (int32_t e = 0; inc != nullptr && e < var_n_incidences(v) && k < s->nz; ++e) {
      slv_rel_t *rel = inc[e];
      // The objective may turn up among a variable's incidences; it is left out here because it is
      // added once below as row m.
      if (rel == s->obj || rel_apply_filter(rel, &kRelUsed) == 0) continue;
      const int32_t i = rel_sindex(rel);
      if (i < r0 || i - r0 >= relation_rows) continue;
      mtx_coord_t at = {i, j};
      row_number[k] = i - r0 + 1;
      jacobian[k] = Clip(s, mtx_value(s->mtx, &at));
      nonlinear[k] = 1;
      ++k;
    }
    if (in_objective[j - c0] != 0 && k < s->nz) {
      row_number[k] = s->m;
      jacobian[k] = Clip(s, objective[j - c0]);
      nonlinear[k] = 1;
      ++k;
    }
  }
  // The closing entry comes from nz, not from k, so nz must count exactly the elements the loop
  // above keeps, those of the objective included. A change to the filters there needs the same
  // change where nz is counted.
  column_start[*starts - 1] = *nonzeros + 1;
  return 0;
}

// Evaluates one row at a point. Mode 1 asks for the value, 2 for the derivatives, 3 for both.
// Failures are reported by raising *errors while the function still returns 0.
int slv8_coifde(double *x, double *value, double *derivatives, int *row, void *,
                int *mode, int *errors, int *new_point, void *, void *, slv8_system_t s) {
  if (s == nullptr || row == nullptr || mode == nullptr || errors == nullptr) return 0;
  const int r = *row;
  if (r < 1 || r > s->m) {
    ++*errors;
    return 0;
  }
  const int32_t c0 = s->reg.col.low;
  // The point is loaded into the variables only when flagged as new; calls for other rows at the
  // same point rely on the values still held there. Scaling is undone on the way: 4 with a nominal
  // of 50 sets 200.
  if (new_point != nullptr && *new_point == 1 && x != nullptr)
    for (int32_t j = c0; j <= s->reg.col.high; ++j)
      var_set_value(s->vlist[j], x[j - c0] * s->nominals.vec[j]);
  const bool objective_row = s->obj != nullptr && r == s->m;
  // Only meaningful for a relation row. For the objective it lies beyond the relations, so each
  // use below stands behind a test of objective_row.
  const int32_t i = s->reg.row.low + r - 1;
  const int safe = slv8_int_parm(s, SLV8_SAFE_CALC);
  if ((*mode == 1 || *mode == 3) && value != nullptr) {
    ++s->value_calls;
    if (objective_row) {
      if (slv8_calc_objective(s) != 0) {
        *value = s->objective;
      } else {
        FILE *mif = slv8_mif(s);
        if (mif != nullptr)
          Tlm_FPrintf(mif, "slv8_coifde: ERROR IN OBJECTIVE CALCULATION\n");
      }
    } else {
      int ok = 1;
      const double residual = relman_residual(s->rlist[i], &ok, safe);
      *value = residual * s->weights.vec[i];
      // The evaluation can report success and still yield an infinity or NaN, so both are tested.
      if (ok == 0 || !std::isfinite(residual)) ++*errors;
    }
  }
  if ((*mode == 2 || *mode == 3) && derivatives != nullptr) {
    ++s->derivative_calls;
    int32_t count = 0;
    bool ok = Gradient(s, objective_row ? s->obj : s->rlist[i], &count);
    // The test is made on the raw derivatives, and however many of them are bad the call adds just
    // one error.
    for (int32_t k = 0; k < count; ++k) ok = ok && std::isfinite(s->grad[k]);
    if (!ok) ++*errors;
    const double weight = objective_row ? 1.0 : s->weights.vec[i];
    for (int32_t k = 0; k < count; ++k) {
      const int32_t j = s->gindex[k];
      if (j < c0 || j - c0 >= s->n) continue;
      // The chain rule for a weighted row and scaled variables: a derivative of 0.2 with weight
      // 0.5 and nominal 50 becomes 5. Clipping matches slv8_structure. Only columns in the
      // gradient are written; the rest of the array is left alone.
      derivatives[j - c0] = Clip(s, s->grad[k] * weight * s->nominals.vec[j]);
    }
  }
  return 0;
}

int slv8_status(int *first, int *second, int *iterations, double *objective,
                slv8_system_t s) {
  if (s == nullptr) return 0;
  // The codes are stored as they come for the client to read after the run; a null argument keeps
  // the earlier value.
  if (first != nullptr) s->code1 = *first;
  if (second != nullptr) s->code2 = *second;
  if (iterations != nullptr) s->iterations = *iterations;
  if (objective != nullptr) s->objective = *objective;
  return 0;
}

int slv8_solution(double *x, void *, int *status, void *, void *, void *, void *, void *,
                  int *count, void *, slv8_system_t s) {
  if (s == nullptr || x == nullptr || count == nullptr) return 0;
  // The smaller count wins, so neither the optimiser's array nor the variable list is overrun.
  const int32_t columns = std::min<int32_t>(*count, s->n);
  for (int32_t i = 0; i < columns; ++i) {
    const int32_t j = s->reg.col.low + i;
    slv_var_t *v = s->vlist[j];
    // Turns the scaled result back into real units, the reverse of the division in slv8_structure.
    // Status 2 clears the nonbasic flag and other values set it; without a status array the flags
    // stay as they were.
    var_set_value(v, x[i] * s->nominals.vec[j]);
    if (status != nullptr) var_set_flagbit(v, VAR_NONBASIC, status[i] != 2 ? 1 : 0);
  }
  return 0;
}

int slv8_messages(int *count, void *, int *lengths, char *text, slv8_system_t) {
  if (count == nullptr || lengths == nullptr || text == nullptr) return 0;
  for (int i = 0; i < *count; ++i) {
    // The lines lie in one block of equal slots, line i starting at i times the slot size, with no
    // terminator to rely on. Clamping the length keeps a print from running into the next slot.
    const int len = std::clamp(lengths[i], 0, (int)NLPSHIM_MESSAGE_SLOT);
    Tlm_Printf("%.*s\n", len, text + (size_t)NLPSHIM_MESSAGE_SLOT * (size_t)i);
  }
  return 0;
}

int slv8_print_line(char *text, int *length, slv8_system_t) {
  Tlm_Printf("%.*s\n", Length(length, text), text != nullptr ? text : "");
  return 0;
}

// The variable's name goes to the error stream, the optimiser's own text to the normal output. A
// column number out of range is still reported, with the substitute text from ColumnName.
int slv8_error_in_variable(int *column, int *length, char *text, slv8_system_t s) {
  if (s == nullptr || column == nullptr) return 0;
  char *name = ColumnName(s, *column);
  Tlm_FPrintf(g_error_stream, "ERROR in variable:\n     %s\n", Shown(name));
  free(name);
  Tlm_Printf("     %.*s\n", Length(length, text), text != nullptr ? text : "");
  return 0;
}

int slv8_error_in_relation(int *row, int *length, char *text, slv8_system_t s) {
  if (s == nullptr || row == nullptr) return 0;
  char *name = RowName(s, *row);
  Tlm_FPrintf(g_error_stream, "ERROR in relation:\n     %s\n", Shown(name));
  free(name);
  Tlm_Printf("     %.*s\n", Length(length, text), text != nullptr ? text : "");
  return 0;
}

int slv8_error_in_jacobian(int *column, int *row, void *, int *length, char *text,
                           slv8_system_t s) {
  if (s == nullptr || column == nullptr || row == nullptr) return 0;
  char *rname = RowName(s, *row);
  char *vname = ColumnName(s, *column);
  Tlm_FPrintf(g_error_stream, "ERROR in jacobian element:\n");
  Tlm_FPrintf(g_error_stream, "     relation: %s\n     variable: %s\n", Shown(rname),
              Shown(vname));
  free(rname);
  free(vname);
  Tlm_Printf("%.*s\n", Length(length, text), text != nullptr ? text : "");
  return 0;
}

int slv8_progress(void *, int *ints, void *, double *doubles, void *, slv8_system_t s,
                  void *) {
  if (s == nullptr) return 0;
  if (slv8_int_parm(s, SLV8_LIFDS) != 0 && ints != nullptr && doubles != nullptr) {
    int32_t &lines = s->start[SLV8_LOG_LINES];
    if (lines == 0) {
      Tlm_FPrintf(g_error_stream, "  iter   phase  numinf  numnop   nsuper  ");
      Tlm_FPrintf(g_error_stream,
                  "                    suminf                     objval          "
                  "rgmax\n");
    }
    Tlm_Printf("%6i  ", ints[0]);
    Tlm_Printf("  %6i  ", ints[1]);
    Tlm_Printf("    %6i  ", ints[2]);
    Tlm_Printf("     %6i  ", ints[3]);
    Tlm_Printf("     %6i    ", ints[4]);
    Tlm_Printf("  %16e  ", doubles[0]);
    Tlm_Printf("  %16e  ", doubles[1]);
    Tlm_Printf("  %7.2e  ", doubles[2]);
    Tlm_Printf("\n");
    lines = lines >= 9 ? 0 : lines + 1;
  }
  /* a halt request stops the optimiser after this iteration */
  return slv_halt_requested() != 0 ? 1 : 0;
}

int slv8_infeasibility(int *column, int *row, double *value, double *residual,
                       slv8_system_t s) {
  if (s == nullptr || column == nullptr || row == nullptr || value == nullptr ||
      residual == nullptr || *residual == 0.0)
    return 0;
  // Scaling is undone only when both numbers are known; otherwise both figures are printed as
  // received. A residual of 0.5 in a row of weight 0.25 is shown as 2, and a value of 4 with a
  // nominal of 50 as 200.
  const bool known = RowRel(s, *row) != nullptr && ColumnVar(s, *column) != nullptr;
  char *rname = RowName(s, *row);
  char *vname = ColumnName(s, *column);
  Tlm_FPrintf(g_error_stream, "ERROR: Infeasible point discovered at:\n");
  Tlm_FPrintf(g_error_stream, "     relation: %s\n          residual: %g\n", Shown(rname),
              known ? *residual / RowWeight(s, *row) : *residual);
  Tlm_FPrintf(g_error_stream, "     variable: %s\n          value: %g\n", Shown(vname),
              known ? *value * ColumnNominal(s, *column) : *value);
  free(rname);
  free(vname);
  return 0;
}

void slv8_fill_callbacks(slv8_callbacks_t *table) {
  *table = slv8_callbacks_t{};
  // A slot must have exactly the signature of its function, token last except in progress.
  // conopt_start registers a forwarder only for a filled slot, so a callback left out here would
  // never be called.
  table->structure = slv8_structure;
  table->coifde = slv8_coifde;
  table->status = slv8_status;
  table->solution = slv8_solution;
  table->options = slv8_options;
  table->sizes = slv8_sizes;
  table->messages = slv8_messages;
  table->print_line = slv8_print_line;
  table->error_in_variable = slv8_error_in_variable;
  table->error_in_relation = slv8_error_in_relation;
  table->error_in_jacobian = slv8_error_in_jacobian;
  table->progress = slv8_progress;
  table->infeasibility = slv8_infeasibility;
}
