/* FOR-index tables and such-that temporaries. ForVar and TempVar records
 * are recycled on chains of their own, since loops and such-that
 * expressions make and drop them in every sweep; temporaries are kept
 * sorted by name and found by bisection. */
#include "compiler/fortable.h"

#include <cstdint>
#include <cstdlib>

#include "compiler/cmpfunc.h"
#include "utilities/print.h"

namespace {

/* One such-that temporary. */
struct TempVar {
  Symbol name; /* the index's name */
  int kind;    /* -1 unset, 0 symbol, 1 integer */
  // The link shares storage with the value, so a record costs no extra space on the chain, but its
  // value is lost as soon as it is linked there.
  union {
    int32_t ivalue;            /* kind 1 */
    Symbol sym;                /* kind 0 */
    struct TempVar *next_free; /* while on the recycle chain */
  } value;
};

struct ForVar *g_forvar_recycle = nullptr; /* chain through value.next_free */
gl_list_t g_temp_list = nullptr;           /* TempVar pointers sorted by name */
TempVar *g_temp_recycle = nullptr;         /* chain through value.next_free */

// Callers need no NULL test, since a failed malloc ends the program here. The memory comes back
// unset, so each caller fills in the fields itself.
void *Allocate(size_t size, const char *who) {
  void *p = malloc(size);
  if (p == nullptr) Tlm_Panic(2, who, "Unable to allocate memory.\n");
  return p;
}

int CmpTempNames(const void *a, const void *b) {
  return CmpSymbols(static_cast<const TempVar *>(a)->name,
                    static_cast<const TempVar *>(b)->name);
}

/* Position of a temporary named name in the sorted list, or 0. */
unsigned long FindTemp(Symbol name) {
  if (g_temp_list == nullptr) return 0;
  // Only the name of this key matters, because CmpTempNames looks at nothing else. List positions
  // count from 1, which leaves 0 free to mean "not found".
  TempVar key{};
  key.name = name;
  return gl_search(g_temp_list, &key, CmpTempNames);
}

}  // namespace

/* ---- Tables ---- */

struct ForTable *CreateForTable(void) {
  auto *table = static_cast<ForTable *>(Allocate(sizeof(ForTable), "CreateForTable"));
  table->vars = gl_create(4);
  if (table->vars == nullptr)
    Tlm_Panic(2, "CreateForTable", "Unable to allocate memory.\n");
  return table;
}

void DestroyForTable(struct ForTable *table) {
  if (table == nullptr) return;
  unsigned long n = gl_length(table->vars);
  // The records go to the recycle chain rather than back to the heap, so FreeForVarRecycle has to
  // run after the last table is destroyed to release them all.
  for (unsigned long i = 1; i <= n; i++) {
    DestroyForVar(static_cast<ForVar *>(gl_fetch(table->vars, i)));
  }
  gl_destroy(table->vars);
  free(table);
}

unsigned long ForTableLength(const struct ForTable *table) {
  return table != nullptr ? gl_length(table->vars) : 0;
}

void AddForVar(struct ForTable *table, struct ForVar *fv) { gl_append(table->vars, fv); }

struct ForVar *GetForTableVar(const struct ForTable *table, unsigned long pos) {
  if (table == nullptr || pos < 1 || pos > gl_length(table->vars)) return nullptr;
  return static_cast<ForVar *>(gl_fetch(table->vars, pos));
}

struct ForVar *FindForVar(const struct ForTable *table, Symbol name) {
  if (table == nullptr) return nullptr;
  unsigned long n = gl_length(table->vars);
  // With the same name at positions 1 and 2, position 1 is returned: an outer index hides an inner
  // one. Comparing pointers is enough only while equal names share one Symbol.
  for (unsigned long i = 1; i <= n; i++) {
    auto *fv = static_cast<ForVar *>(gl_fetch(table->vars, i));
    if (fv != nullptr && fv->name == name) return fv;
  }
  return nullptr;
}

void RemoveForVar(struct ForTable *table) {
  unsigned long n = gl_length(table->vars);
  if (n == 0) return;
  // The last entry is the innermost index, so loops must remove their indices in the reverse order
  // of adding them. The pointer is fetched first because the list no longer holds it after the
  // delete.
  auto *fv = static_cast<ForVar *>(gl_fetch(table->vars, n));
  gl_delete(table->vars, n, 0);
  DestroyForVar(fv);
}

// Each entry ends in a comma, the last one too: an integer i of 3 followed by an unset j gives " i
// = 3, j = UNDEFINED,".
void WriteForTable(FILE *stream, const struct ForTable *table) {
  if (stream == nullptr || table == nullptr) return;
  unsigned long n = gl_length(table->vars);
  for (unsigned long i = 1; i <= n; i++) {
    const auto *fv = static_cast<const ForVar *>(gl_fetch(table->vars, i));
    if (fv == nullptr) {
      Tlm_FPrintf(stream, "NULL FOR indices!\n");
      continue;
    }
    switch (fv->kind) {
      case FOR_INTEGER:
        Tlm_FPrintf(stream, " %s = %d,", fv->name, static_cast<int>(fv->value.ivalue));
        break;
      case FOR_SYMBOL:
        Tlm_FPrintf(stream, " %s = %s,", fv->name, fv->value.sym);
        break;
      case FOR_SET:
        Tlm_FPrintf(stream, " %s = [", fv->name);
        WriteInstSet(stream, fv->value.set);
        Tlm_FPrintf(stream, "],");
        break;
      case FOR_UNDEFINED:
      default:
        Tlm_FPrintf(stream, " %s = UNDEFINED,", fv->name);
        break;
    }
  }
}

/* ---- Index variables ---- */

struct ForVar *CreateForVar(Symbol name) {
  ForVar *fv = g_forvar_recycle;
  if (fv != nullptr) {
    g_forvar_recycle = fv->value.next_free;
  } else {
    fv = static_cast<ForVar *>(Allocate(sizeof(ForVar), "CreateForVar"));
  }
  fv->name = name;
  fv->kind = FOR_UNDEFINED;
  // Clears the chain link that a recycled record still carries in the union, so that it can't be
  // taken for a value.
  fv->value.set = nullptr;
  return fv;
}

void DestroyForVar(struct ForVar *fv) {
  if (fv == nullptr) return;
  // The set must go before next_free is written, since both occupy the same union and the link
  // would overwrite the only pointer to the set. A record may be handed in once per CreateForVar;
  // a second time would link it to itself.
  if (fv->kind == FOR_SET) DestroySet(fv->value.set);
  fv->kind = FOR_UNDEFINED;
  fv->value.next_free = g_forvar_recycle;
  g_forvar_recycle = fv;
}

unsigned long FreeForVarRecycle(void) {
  unsigned long count = 0;
  while (g_forvar_recycle != nullptr) {
    ForVar *next = g_forvar_recycle->value.next_free;
    free(g_forvar_recycle);
    g_forvar_recycle = next;
    count++;
  }
  return count;
}

// A change between kinds other than FOR_SET leaves the old bits in the union, so the matching
// value must be stored before it is read. FOR_SET to FOR_SET keeps the present set.
void SetForVarKind(struct ForVar *fv, enum ForVarKind kind) {
  if (fv->kind == FOR_SET && kind != FOR_SET) {
    DestroySet(fv->value.set);
    fv->value.set = nullptr;
  } else if (fv->kind != FOR_SET && kind == FOR_SET) {
    // Without this, leftover integer or symbol bits would later be passed to DestroySet as a
    // pointer.
    fv->value.set = nullptr;
  }
  fv->kind = kind;
}

// The kind is neither checked nor changed, here or in SetForVarSymValue. Call SetForVarKind first:
// on a FOR_SET variable this store would overwrite the owned pointer.
void SetForVarIntValue(struct ForVar *fv, int32_t value) { fv->value.ivalue = value; }

void SetForVarSymValue(struct ForVar *fv, Symbol value) { fv->value.sym = value; }

int SetForVarMember(struct ForVar *fv, const struct SetInstValue *set, unsigned long k) {
  if (fv->kind != FOR_INTEGER) {
    fv->value.sym = FetchStrMember(set, k);
    return 1;
  }
  long member = FetchIntMember(set, k);
  // Where long has 64 bits, a member of 2147483648 is one above INT32_MAX and returns 0, leaving
  // the earlier ivalue in place.
  if (member < INT32_MIN || member > INT32_MAX) return 0;
  fv->value.ivalue = static_cast<int32_t>(member);
  return 1;
}

void SetForVarSetValue(struct ForVar *fv, struct SetInstValue *set) {
  // Storing the set already held must not destroy it. The kind is tested before it is overwritten,
  // as only a FOR_SET variable has an old set to release.
  if (fv->kind == FOR_SET && fv->value.set != set) DestroySet(fv->value.set);
  fv->kind = FOR_SET;
  fv->value.set = set;
}

/* ---- Temporaries ---- */

void AddTemp(Symbol name) {
  if (g_temp_list == nullptr) {
    g_temp_list = gl_create(10);
    if (g_temp_list == nullptr) Tlm_Panic(2, "AddTemp", "Unable to allocate memory.\n");
    // Marked while still empty; gl_insert_sorted then keeps the order that the search in FindTemp
    // depends on. A record's name must therefore not change while it is listed.
    gl_set_sorted(g_temp_list);
  }
  TempVar *t = g_temp_recycle;
  if (t != nullptr) {
    g_temp_recycle = t->value.next_free;
  } else {
    t = static_cast<TempVar *>(Allocate(sizeof(TempVar), "AddTemp"));
  }
  t->name = name;
  // Until SetTemp runs, this kind makes TempVarValue answer EVE_UNDEFINED_VALUE rather than read
  // the union.
  t->kind = -1;
  t->value.sym = nullptr;
  gl_insert_sorted(g_temp_list, t, CmpTempNames);
}

void SetTemp(Symbol name, struct EvalValue value) {
  if (g_temp_list == nullptr) Tlm_Panic(2, "SetTemp", "SetTemp called before AddTemp.\n");
  unsigned long pos = FindTemp(name);
  if (pos == 0)
    Tlm_Panic(2, "SetTemp", "Unable to locate temporary variable %s.\n", name);
  auto *t = static_cast<TempVar *>(gl_fetch(g_temp_list, pos));
  // Kind and union member are set together, since TempVarValue picks the member to read by the
  // kind.
  switch (value.kind) {
    case EV_INTEGER:
      t->kind = 1;
      t->value.ivalue = value.u.ivalue;
      break;
    case EV_SYMBOL:
      t->kind = 0;
      t->value.sym = value.u.sym;
      break;
    default:
      Tlm_Panic(2, "SetTemp",
                "This temporary variable module can only handle integer and symbol "
                "variables.\n");
  }
}

void RemoveTemp(Symbol name) {
  if (g_temp_list == nullptr)
    Tlm_Panic(2, "RemoveTemp", "RemoveTemp called before AddTemp.\n");
  unsigned long pos = FindTemp(name);
  if (pos == 0) {
    Tlm_FPrintf(g_error_stream,
                "Warning RemoveTemp called on non-existent variable %s.\n", name);
    return;
  }
  auto *t = static_cast<TempVar *>(gl_fetch(g_temp_list, pos));
  // The record is still needed after the delete, which takes out just the list entry; the record
  // then moves to the chain for the next AddTemp.
  gl_delete(g_temp_list, pos, 0);
  t->value.next_free = g_temp_recycle;
  g_temp_recycle = t;
}

int TempVarExists(Symbol name) { return FindTemp(name) != 0 ? 1 : 0; }

struct EvalValue TempVarValue(Symbol name) {
  unsigned long pos = FindTemp(name);
  if (pos == 0) return CreateErrorValue(EVE_NAME_UNFOUND);
  const auto *t = static_cast<const TempVar *>(gl_fetch(g_temp_list, pos));
  switch (t->kind) {
    case 1:
      return CreateIntegerValue(t->value.ivalue, 0);
    case 0:
      return CreateSymbolValue(t->value.sym, 0);
    default:
      return CreateErrorValue(EVE_UNDEFINED_VALUE);
  }
}

void DestroyTempList(void) {
  if (g_temp_list != nullptr) {
    unsigned long n = gl_length(g_temp_list);
    if (n > 0) {
      Tlm_FPrintf(g_error_stream,
                  "Warning temporary variable list still has entries at shutdown.\n");
    }
    // Entries still listed are not on the recycle chain, so they are freed here and the chain
    // separately below, even when no list exists.
    for (unsigned long i = 1; i <= n; i++) free(gl_fetch(g_temp_list, i));
    gl_destroy(g_temp_list);
    g_temp_list = nullptr;
  }
  while (g_temp_recycle != nullptr) {
    // The link lies inside the record, so it has to be read before the record is freed.
    TempVar *next = g_temp_recycle->value.next_free;
    free(g_temp_recycle);
    g_temp_recycle = next;
  }
}
