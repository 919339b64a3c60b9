/* Logical relation and discrete variable records: creation, the accessors
 * of the instances, the boolean_var type and the symbol list. Owns the
 * boolean_var type and the interned "fixed" and "included". */
#include "solver/slv_logrel.h"

#include <cstdlib>
#include <cstring>

#include "compiler/instance_enum.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/instance_write.h"
#include "compiler/library.h"
#include "compiler/logrel_query.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "solver/slv_conditional.h"
#include "solver/slv_system.h"
#include "utilities/print.h"

/* The boolean_var type found by set_boolean_types and the interned child
 * names; refreshed at every system build. */
static struct TypeDescription *g_boolean_var_type = nullptr;
// Set by set_boolean_types, or by dis_fixed at its first use if that comes earlier.
static Symbol g_dis_fixed_sym = nullptr;
// Set by set_boolean_types, or by logrel_included when it is called first.
static Symbol g_logrel_included_sym = nullptr;

namespace {

// dis_destroy clears the instance, so a destroyed record whose storage still exists is refused by
// the accessors just like NULL.
bool BadDis(const slv_dis_t *dis) { return dis == nullptr || dis->instance == nullptr; }

bool IsConstantKind(struct Instance *i) {
  return InstKindIsConstant(InstanceKindOf(i)) != 0;
}

}  // namespace

// With rec NULL the record is allocated and NULL returned when memory runs out; otherwise the
// caller's storage is filled and returned. Earlier contents are overwritten without being
// released. A new record counts as included before logrel_included has read the instance.
slv_logrel_t *logrel_create(struct Instance *inst, slv_logrel_t *rec) {
  if (rec == nullptr) {
    rec = static_cast<slv_logrel_t *>(malloc(sizeof(slv_logrel_t)));
    if (rec == nullptr) return nullptr;
  }
  *rec = slv_logrel_t{inst, nullptr, 0, -1, -1, -1, LOGREL_INCLUDED};
  return rec;
}

// A miscall returns 0, the same as a record that does not pass, so only the message tells them
// apart.
int logrel_apply_filter(const slv_logrel_t *l, const logrel_filter_t *filter) {
  if (l == nullptr || filter == nullptr) {
    Tlm_FPrintf(g_error_stream, "logrel_apply_filter miscalled with NULL\n");
    return 0;
  }
  return slv_filter_passes(l->flags, filter);
}

// Reads the instance and copies the answer into the LOGREL_INCLUDED flag, which is why the record
// is not const. Filters look at the flags alone, so they see a change in the instance only after
// this call.
int logrel_included(slv_logrel_t *l) {
  if (g_logrel_included_sym == nullptr) g_logrel_included_sym = AddSymbol("included");
  struct Instance *c = ChildByChar(l->instance, g_logrel_included_sym);
  // The flag keeps its old state here although 0 is returned.
  if (c == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (logrel) logrel_included\n");
    Tlm_FPrintf(g_error_stream, "        No 'included' field in logrelation.\n");
    WriteInstance(g_error_stream, l->instance);
    return 0;
  }
  int included = GetBooleanAtomValue(c) ? 1 : 0;
  logrel_set_flagbit(l, LOGREL_INCLUDED, included);
  return included;
}

// The residual lives in the logical relation of the instance and not in this record, so the getter
// and setter work on the same stored value.
int logrel_residual(const slv_logrel_t *l) {
  return LogRelResidual(GetInstanceLogRel(l->instance));
}

void logrel_set_residual(slv_logrel_t *l, int residual) {
  SetLogRelResidual(GetInstanceLogRel(l->instance), residual);
}

char *logrel_name_string(slv_system_t sys, const slv_logrel_t *l) {
  // The name is written relative to the system's instance, or with no reference instance when sys
  // is NULL.
  return WriteInstanceNameString(l->instance,
                                 sys == nullptr ? nullptr : slv_instance(sys));
}

void logrel_print_name(slv_system_t sys, const slv_logrel_t *l, FILE *file) {
  if (l == nullptr || file == nullptr) return;
  WriteInstanceName(file, l->instance, sys == nullptr ? nullptr : slv_instance(sys));
}

// Follows the storage rule of logrel_create. The kind begins unset, and until it is set the
// functions that exchange values with the instance only print a message.
slv_dis_t *dis_create(struct Instance *inst, slv_dis_t *rec) {
  if (rec == nullptr) {
    rec = static_cast<slv_dis_t *>(malloc(sizeof(slv_dis_t)));
    if (rec == nullptr) return nullptr;
  }
  *rec = slv_dis_t{DIS_KIND_UNSET, inst, nullptr, -1, -1, -1, -1, 0};
  return rec;
}

// The record itself is not freed, because dis_create may have filled storage the caller supplied.
// Both pointers are cleared, so a second call does not release the WHEN list again.
void dis_destroy(slv_dis_t *dis) {
  if (dis == nullptr) return;
  dis->instance = nullptr;
  gl_destroy(dis->whens);
  dis->whens = nullptr;
}

// The 0 for a bad record looks like a real value of 0, so callers that care must check beforehand.
int32_t dis_value(const slv_dis_t *dis) {
  if (BadDis(dis)) {
    Tlm_FPrintf(g_error_stream, "dis_value called on bad dis\n");
    return 0;
  }
  return dis->value;
}

void dis_set_value(slv_dis_t *dis, int32_t value) {
  if (BadDis(dis)) {
    Tlm_FPrintf(g_error_stream, "dis_set_value called on bad dis\n");
    return;
  }
  // The old value is kept before it is overwritten, even when the new one is equal: setting 1
  // twice leaves value and previous both 1. The instance is not touched, unlike in
  // dis_set_inst_and_field_value.
  dis->previous_value = dis->value;
  dis->value = value;
}

int32_t dis_previous_value(const slv_dis_t *dis) {
  if (BadDis(dis)) {
    Tlm_FPrintf(g_error_stream, "dis_previous_value called on bad dis\n");
    return 0;
  }
  return dis->previous_value;
}

// Changes just the history. To restore both values, call this after setting the value, since the
// value setters overwrite previous_value.
void dis_set_previous_value(slv_dis_t *dis, int32_t value) {
  if (BadDis(dis)) {
    Tlm_FPrintf(g_error_stream, "dis_set_previous_value called on bad dis\n");
    return;
  }
  dis->previous_value = value;
}

void dis_set_inst_and_field_value(slv_dis_t *dis, int32_t value) {
  if (BadDis(dis)) {
    Tlm_FPrintf(g_error_stream, "dis_set_inst_and_field_value called on bad dis\n");
    return;
  }
  // Constants are left alone without a message, so a loop over mixed variables need not sort them
  // out.
  if (dis->flags & DIS_CONST) return;
  switch (dis->kind) {
    case DIS_KIND_BOOLEAN:
      dis->previous_value = dis->value;
      // The value is written to the instance and then read back, so the record holds what the
      // instance really has and not merely what was asked for.
      SetBooleanAtomValue(dis->instance, value, 0);
      dis->value = GetBooleanAtomValue(dis->instance);
      break;
    case DIS_KIND_INTEGER:
      dis->previous_value = dis->value;
      SetIntegerAtomValue(dis->instance, value, 0);
      dis->value = GetIntegerAtomValue(dis->instance);
      break;
    // A symbol cannot be set from an integer here, so the instance and both values stay as they
    // are.
    case DIS_KIND_SYMBOL:
      break;
    default:
      Tlm_FPrintf(g_error_stream, "dis_set_inst_value called on bad dis\n");
      break;
  }
}

void dis_set_value_from_inst(slv_dis_t *dis, gl_list_t symbols) {
  if (BadDis(dis)) {
    Tlm_FPrintf(g_error_stream, "dis_set_value_from_inst called on bad dis\n");
    return;
  }
  // The value of a constant does not change, so its current and previous values are not shifted
  // either.
  if (dis->flags & DIS_CONST) return;
  switch (dis->kind) {
    case DIS_KIND_BOOLEAN:
      dis->previous_value = dis->value;
      dis->value = GetBooleanAtomValue(dis->instance);
      break;
    case DIS_KIND_INTEGER:
      dis->previous_value = dis->value;
      dis->value = GetIntegerAtomValue(dis->instance);
      break;
    case DIS_KIND_SYMBOL: {
      dis->previous_value = dis->value;
      // Symbols are held as integer codes from the list, which may grow by this call. An unset
      // symbol becomes 0, which no text can have because codes start at 1, and -1 means the code
      // could not be stored.
      Symbol s = GetSymbolAtomValue(dis->instance);
      dis->value = s == nullptr ? 0 : dis_symbol_code(s, symbols);
      break;
    }
    default:
      Tlm_FPrintf(g_error_stream, "dis_set_value_from_inst called on bad dis\n");
      break;
  }
}

int32_t dis_fixed(slv_dis_t *dis) {
  if (BadDis(dis)) {
    Tlm_FPrintf(g_error_stream, "dis_fixed called on bad dis\n");
    return 0;
  }
  // Only a boolean_var is expected to have a 'fixed' child. Its value is returned and also copied
  // to DIS_FIXED, so the flag matches the instance after each successful read.
  if (instance_is_boolean_var(dis->instance)) {
    if (g_dis_fixed_sym == nullptr) g_dis_fixed_sym = AddSymbolL("fixed", 5);
    struct Instance *c = ChildByChar(dis->instance, g_dis_fixed_sym);
    // The flag is not updated on this path, and the variable is reported as not fixed.
    if (c == nullptr) {
      Tlm_FPrintf(g_error_stream, "ERROR:  (dis) dis_fixed\n");
      Tlm_FPrintf(g_error_stream, "        No 'fixed' field in variable.\n");
      WriteInstance(g_error_stream, dis->instance);
      return 0;
    }
    int32_t fixed = GetBooleanAtomValue(c) ? 1 : 0;
    dis_set_flagbit(dis, DIS_FIXED, fixed);
    return fixed;
  }
  // A constant cannot be changed by a solver, so the answer is 1 in spite of the message.
  if (IsConstantKind(dis->instance)) {
    Tlm_FPrintf(g_error_stream, "dis_fixed called on a dis constant\n");
    return 1;
  }
  /* a boolean atom that is no boolean_var counts as fixed, as the analysis
   * flags it */
  if (InstanceKindOf(dis->instance) == BOOLEAN_ATOM_INST) return 1;
  Tlm_FPrintf(g_error_stream, "dis_fixed called on a bad dis var\n");
  return 0;
}

// bits may hold several flags at once: all of them are set or cleared together and the other flags
// are kept.
void dis_set_flagbit(slv_dis_t *dis, uint32_t bits, int on) {
  if (BadDis(dis)) {
    Tlm_FPrintf(g_error_stream, "ERROR: dis_set_flagbit called with bad dvar.\n");
    return;
  }
  if (on)
    dis->flags |= bits;
  else
    dis->flags &= ~bits;
}

int dis_apply_filter(const slv_dis_t *dis, const dis_filter_t *filter) {
  if (BadDis(dis) || filter == nullptr) {
    Tlm_FPrintf(g_error_stream, "dis_apply_filter miscalled with NULL\n");
    return 0;
  }
  return slv_filter_passes(dis->flags, filter);
}

char *dis_name_string(slv_system_t sys, const slv_dis_t *dis) {
  return WriteInstanceNameString(dis->instance,
                                 sys == nullptr ? nullptr : slv_instance(sys));
}

void dis_print_name(slv_system_t sys, const slv_dis_t *dis, FILE *file) {
  if (dis == nullptr || file == nullptr) return;
  WriteInstanceName(file, dis->instance, sys == nullptr ? nullptr : slv_instance(sys));
}

int set_boolean_types(void) {
  // The names are interned before the type is looked up, so they are ready even when boolean_var
  // is missing and 1 is returned.
  g_logrel_included_sym = AddSymbol("included");
  g_dis_fixed_sym = AddSymbolL("fixed", 5);
  g_boolean_var_type = FindType(AddSymbol("boolean_var"));
  // With the type NULL, instance_is_boolean_var answers 0 for every instance, and dis_fixed then
  // takes its other branches.
  if (g_boolean_var_type == nullptr) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (dis) set_boolean_types\n");
    Tlm_FPrintf(g_error_stream, "        Type boolean_var not defined.\n");
    return 1;
  }
  return 0;
}

int instance_is_boolean_var(struct Instance *i) {
  if (g_boolean_var_type == nullptr || i == nullptr) return 0;
  const struct TypeDescription *t = InstanceTypeDesc(i);
  // MoreRefined gives the more refined of two related types, so getting t back means that t is
  // boolean_var itself or a refinement of it.
  return t != nullptr && MoreRefined(t, g_boolean_var_type) == t;
}

int32_t dis_symbol_code(const char *text, gl_list_t symbols) {
  unsigned long n = gl_length(symbols);
  // A code is the 1-based position at which the text was added. Starting from an empty list, "on"
  // gets 1 and "off" gets 2, and asking for "on" again finds 1. Entries must not be removed or
  // reordered while records hold codes.
  for (unsigned long k = 1; k <= n; ++k) {
    auto *e = static_cast<struct dis_symbol *>(gl_fetch(symbols, k));
    if (strcmp(e->text, text) == 0) return e->code;
  }
  auto *e = static_cast<struct dis_symbol *>(malloc(sizeof(struct dis_symbol)));
  char *copy = strdup(text);
  // Either allocation may have failed, and freeing NULL does nothing, so both are released. The
  // list is unchanged and -1 can never be a real code.
  if (e == nullptr || copy == nullptr) {
    free(e);
    free(copy);
    return -1;
  }
  e->text = copy;
  e->code = static_cast<int32_t>(n + 1);
  gl_append(symbols, e);
  return e->code;
}

// Each entry owns its copy of the text, so the text goes first, then the entry, and the list last
// because the loop still reads from it. Codes already stored in records no longer lead to a text
// afterwards.
void dis_destroy_symbol_list(gl_list_t symbols) {
  if (symbols == nullptr) return;
  unsigned long n = gl_length(symbols);
  for (unsigned long k = 1; k <= n; ++k) {
    auto *e = static_cast<struct dis_symbol *>(gl_fetch(symbols, k));
    free(e->text);
    free(e);
  }
  gl_destroy(symbols);
}

int dis_var_in_when(struct Instance *i, const slv_when_t *when) {
  return InstanceInWhenVarList(i, when_instance(when)) ? 1 : 0;
}

int dis_var_in_some_when(slv_system_t sys, struct Instance *i) {
  slv_when_t **whens = slv_get_solvers_when_list(sys);
  int32_t n = slv_get_num_solvers_whens(sys);
  // A missing list counts as no WHENs at all, and the search stops at the first WHEN that uses the
  // instance.
  for (int32_t k = 0; whens != nullptr && k < n; ++k)
    if (dis_var_in_when(i, whens[k])) return 1;
  return 0;
}
