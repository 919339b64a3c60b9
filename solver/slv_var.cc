/* Solver variable records: the accessors that go from a record to its
 * instance and the instance's children, and the lookup of the solver
 * variable types. Owns the four type descriptions and the child names. */
#include "solver/slv_var.h"

#include "compiler/instance_enum.h"
#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/instance_write.h"
#include "compiler/library.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "solver/slv_system.h"
#include "utilities/print.h"

/* The types found by set_solver_types (NULL when the library lacks one) and
 * the interned child names; refreshed at every system build. */
static struct TypeDescription *g_solver_var_type = nullptr;
static struct TypeDescription *g_solver_int_type = nullptr;
static struct TypeDescription *g_solver_binary_type = nullptr;
static struct TypeDescription *g_solver_semi_type = nullptr;
static Symbol g_lower_bound_sym = nullptr;
static Symbol g_upper_bound_sym = nullptr;
static Symbol g_nominal_sym = nullptr;
static Symbol g_fixed_sym = nullptr;

namespace {

// Tests both the record and its instance, since the accessors below go through the instance and a
// record without one has nothing to read or write.
bool BadVar(const slv_var_t *var) { return var == nullptr || var->instance == nullptr; }

/* The child of the variable by name, or NULL after the two-line notice and
 * the instance's description. */
struct Instance *VarChild(const slv_var_t *var, Symbol name, const char *op,
                          const char *text) {
  // The name symbol is NULL until set_solver_types has run. That case skips the search and takes
  // the same path as a missing child, so an accessor called too early prints the notice and does
  // not search with a NULL name.
  struct Instance *c = name == nullptr ? nullptr : ChildByChar(var->instance, name);
  if (c == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (var) %s\n", op);
    Tlm_FPrintf(g_error_stream, "        No '%s' field in variable.\n", text);
    WriteInstance(g_error_stream, var->instance);
  }
  return c;
}

// Shared body of the nominal and bound getters. The child is looked up again on each call and
// nothing is cached in the record. The caller picks the failure value, and since that value can
// also be a genuine reading, only the error stream tells the two apart.
double ReadChild(slv_var_t *var, Symbol name, const char *op, const char *text,
                 double fail) {
  if (BadVar(var)) {
    Tlm_FPrintf(g_error_stream, "%s called on bad var\n", op);
    return fail;
  }
  struct Instance *c = VarChild(var, name, op, text);
  return c == nullptr ? fail : RealAtomValue(c);
}

// Setter counterpart of ReadChild: a bad var or a missing child ends in a printed message and no
// write. The caller gets no status back.
void WriteChild(slv_var_t *var, Symbol name, const char *op, const char *text,
                double value) {
  if (BadVar(var)) {
    Tlm_FPrintf(g_error_stream, "%s called on bad var\n", op);
    return;
  }
  struct Instance *c = VarChild(var, name, op, text);
  if (c != nullptr) SetRealAtomValue(c, value, 0);
}

// Makes VAR_FIXED a copy of the child's value. The callers have already rejected a bad var, so the
// record is used unchecked here.
void SyncFixed(slv_var_t *var, int32_t fixed) {
  if (fixed)
    var->flags |= VAR_FIXED;
  else
    var->flags &= ~VAR_FIXED;
}

// A missing type is reported and counted but does not stop the caller, so one run of
// set_solver_types names each type the library lacks. The NULL returned is stored in the type's
// static, replacing the result of an earlier build.
struct TypeDescription *LookUp(const char *name, const char *consequence, int *missing) {
  struct TypeDescription *t = FindType(AddSymbol(name));
  if (t == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (var) set_solver_types\n");
    Tlm_FPrintf(g_error_stream, "        Type %s not defined.\n", name);
    Tlm_FPrintf(g_error_stream, "        %s will not work.\n", consequence);
    ++*missing;
  }
  return t;
}

}  // namespace

void var_set_flagbit(slv_var_t *var, uint32_t bits, int on) {
  if (BadVar(var)) {
    Tlm_FPrintf(g_error_stream, "ERROR: var_set_flagbit called with bad var.\n");
    return;
  }
  if (on)
    var->flags |= bits;
  else
    var->flags &= ~bits;
}

int var_apply_filter(const slv_var_t *var, const var_filter_t *filter) {
  if (var == nullptr || filter == nullptr || var->instance == nullptr) {
    Tlm_FPrintf(g_error_stream, "var_apply_filter miscalled with NULL\n");
    return 0;
  }
  // The filter sees only the flag word, not the instance. For example, mask VAR_FIXED|VAR_ACTIVE
  // (0x22000) with value VAR_ACTIVE (0x20000) accepts an active variable whose fixed bit is clear,
  // and rejects one with both bits set because 0x22000 differs from 0x20000.
  return slv_filter_passes(var->flags, filter);
}

char *var_name_string(slv_system_t sys, const slv_var_t *var) {
  return WriteInstanceNameString(var->instance,
                                 sys == nullptr ? nullptr : slv_instance(sys));
}

void var_print_name(slv_system_t sys, const slv_var_t *var, FILE *file) {
  if (var == nullptr || file == nullptr) return;
  WriteInstanceName(file, var->instance, sys == nullptr ? nullptr : slv_instance(sys));
}

double var_value(const slv_var_t *var) {
  if (BadVar(var)) {
    Tlm_FPrintf(g_error_stream, "var_value called on bad var\n");
    return 0.0;
  }
  return RealAtomValue(var->instance);
}

void var_set_value(slv_var_t *var, double value) {
  if (BadVar(var)) {
    Tlm_FPrintf(g_error_stream, "var_set_value called on bad var\n");
    return;
  }
  SetRealAtomValue(var->instance, value, 0);
}

double var_nominal(slv_var_t *var) {
  return ReadChild(var, g_nominal_sym, "var_nominal", "nominal", 1.0);
}
void var_set_nominal(slv_var_t *var, double nominal) {
  WriteChild(var, g_nominal_sym, "var_set_nominal", "nominal", nominal);
}
double var_lower_bound(slv_var_t *var) {
  return ReadChild(var, g_lower_bound_sym, "var_lower_bound", "lower_bound", 0.0);
}
void var_set_lower_bound(slv_var_t *var, double lower) {
  WriteChild(var, g_lower_bound_sym, "var_set_lower_bound", "lower_bound", lower);
}
double var_upper_bound(slv_var_t *var) {
  return ReadChild(var, g_upper_bound_sym, "var_upper_bound", "upper_bound", 0.0);
}
void var_set_upper_bound(slv_var_t *var, double upper) {
  WriteChild(var, g_upper_bound_sym, "var_set_upper_bound", "upper_bound", upper);
}

// Although it reads like a getter, this also refreshes the flag word. Filters on VAR_FIXED see the
// child's value as of the last var_fixed or var_set_fixed, so a change made directly on the
// instance shows up in them only after another call. On failure the flag keeps its former state.
int32_t var_fixed(slv_var_t *var) {
  if (BadVar(var)) {
    Tlm_FPrintf(g_error_stream, "var_fixed called on bad var\n");
    return 0;
  }
  struct Instance *c = VarChild(var, g_fixed_sym, "var_fixed", "fixed");
  if (c == nullptr) return 0;
  int32_t fixed = GetBooleanAtomValue(c) ? 1 : 0;
  SyncFixed(var, fixed);
  return fixed;
}

void var_set_fixed(slv_var_t *var, int32_t fixed) {
  if (BadVar(var)) {
    Tlm_FPrintf(g_error_stream, "var_set_fixed called on bad var\n");
    return;
  }
  struct Instance *c = VarChild(var, g_fixed_sym, "var_set_fixed", "fixed");
  if (c == nullptr) return;
  SetBooleanAtomValue(c, fixed ? 1 : 0, 0);
  // The flag is taken from the child after the write and not from the argument, so it follows what
  // the instance really holds.
  SyncFixed(var, GetBooleanAtomValue(c) ? 1 : 0);
}

// Must run before the accessors and instance_is_solver_var are used, because they depend on the
// statics filled here. With only solver_var in the library, the three other lookups each add one
// and the result is 3.
int set_solver_types(void) {
  int missing = 0;
  g_solver_var_type = LookUp("solver_var", "Solvers", &missing);
  g_solver_int_type = LookUp("solver_int", "MPS", &missing);
  g_solver_binary_type = LookUp("solver_binary", "MPS", &missing);
  g_solver_semi_type = LookUp("solver_semi", "MPS", &missing);
  // The second argument is the length of the name without its terminator, 11 for lower_bound, and
  // has to be changed together with the string.
  g_lower_bound_sym = AddSymbolL("lower_bound", 11);
  g_upper_bound_sym = AddSymbolL("upper_bound", 11);
  g_nominal_sym = AddSymbolL("nominal", 7);
  g_fixed_sym = AddSymbolL("fixed", 5);
  return missing;
}

int instance_is_solver_var(struct Instance *i) {
  if (g_solver_var_type == nullptr || i == nullptr) return 0;
  const struct TypeDescription *t = InstanceTypeDesc(i);
  // The test holds when MoreRefined hands back t itself, which covers both solver_var and its
  // refinements. If the instance's type is a more general one, the result is not t and the answer
  // is 0.
  return t != nullptr && MoreRefined(t, g_solver_var_type) == t;
}
