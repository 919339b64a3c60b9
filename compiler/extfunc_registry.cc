/* The external-function registry: a string table of 31 buckets keyed by the
 * function names, holding the records it owns. Callbacks are stored by kind
 * and handed out only through queries that check it. */
#include "compiler/extfunc_registry.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "utilities/dstring.h"
#include "utilities/print.h"
#include "utilities/strtab.h"

// Keeps one record per function name and decides what may be stored in it and read from it.
// AddUserFunction checks a registration, then either refills the record already under that name or
// creates and adds a new one. Slots carry the kind of their callback, and the callback queries
// compare it with the record's kind before handing out a pointer. All of this goes through one
// table, which InitExtFuncLibrary must make before the first registration. Call records point
// straight at these records, so registering a name again changes its record in place.
struct ExtFunc {
  Symbol name;                /* interned; NULL once destroyed */
  unsigned long n_inputs;     /* input argument lists (METHOD: its arguments) */
  unsigned long n_outputs;    /* output argument lists; 0 for METHOD procedures */
  char *help;                 /* owned heap copy, or NULL */
  ExtBBoxInitFunc init;       /* black boxes only; may be NULL */
  ExtFuncSlot value;          /* of the record's kind, or empty */
  ExtFuncSlot deriv;          /* of the record's kind, or empty */
  uintptr_t user;             /* the registration's user word */
  enum ExtFuncKind kind;      /* fixed when the record is first registered */
  unsigned long table_length; /* glass boxes: entries of each table, >= 1 */
};

namespace {

constexpr unsigned long kBuckets = 31;

/* The registry, NULL outside start-up and shut-down. */
strtab_t g_extfunc_table = nullptr;

const char *KindName(enum ExtFuncKind kind) {
  switch (kind) {
    case EXTFUNC_BLACKBOX:
      return "black box";
    case EXTFUNC_GLASSBOX:
      return "glass box";
    case EXTFUNC_METHOD:
      return "METHOD procedure";
    case EXTFUNC_NONE:
      // Leaving the switch shares the final return with values that are no enumerator, so a
      // message always has a name to print.
      break;
  }
  return "bare record";
}

// The copy lets the caller's string go away after registration. It comes from the heap, which is
// why Fill and DestroyExtFunc release it with free; if strdup fails, the record simply has no
// help.
char *CopyHelp(const char *help) { return help == nullptr ? nullptr : strdup(help); }

/* 0 when a registration of kind with these slots and table can be stored,
 * else 1 after a message naming the function. */
int CheckRegistration(const char *name, enum ExtFuncKind kind, ExtBBoxInitFunc init,
                      const ExtFuncSlot &value, const ExtFuncSlot &deriv,
                      unsigned long table_length) {
  // Besides EXTFUNC_NONE this turns away any number that is no known kind, so a stored
  // registration has one of the three kinds the queries test for.
  if (kind != EXTFUNC_BLACKBOX && kind != EXTFUNC_GLASSBOX && kind != EXTFUNC_METHOD) {
    Tlm_FPrintf(g_error_stream, "AddUserFunction: %s is registered without a kind.\n",
                name);
    return 1;
  }
  for (const ExtFuncSlot *s : {&value, &deriv}) {
    // An empty slot passes here, so a black box may be registered without a derivative or even
    // without a value. A filled slot must match, since the queries would otherwise never hand its
    // callback out.
    if (s->kind != EXTFUNC_NONE && s->kind != kind) {
      Tlm_FPrintf(g_error_stream,
                  "AddUserFunction: %s is registered as a %s with a %s callback.\n", name,
                  KindName(kind), KindName(s->kind));
      return 1;
    }
  }
  if (init != nullptr && kind != EXTFUNC_BLACKBOX) {
    Tlm_FPrintf(g_error_stream, "AddUserFunction: %s, a %s, has no init callback.\n",
                name, KindName(kind));
    return 1;
  }
  // A METHOD procedure keeps its one callback in the value slot, where GetExtFuncRun reads it.
  if (kind == EXTFUNC_METHOD && deriv.kind != EXTFUNC_NONE) {
    Tlm_FPrintf(g_error_stream,
                "AddUserFunction: %s, a METHOD procedure, has no derivative.\n", name);
    return 1;
  }
  // Slots of another kind were refused above, so u.table is read from a glass-box slot or an empty
  // one. A length of at least 1 means that index 0 is within range for every registered glass box.
  if (kind == EXTFUNC_GLASSBOX &&
      (value.u.table == nullptr || deriv.u.table == nullptr || table_length == 0)) {
    Tlm_FPrintf(g_error_stream,
                "AddUserFunction: glass box %s needs residual and gradient tables of at "
                "least one entry.\n",
                name);
    return 1;
  }
  return 0;
}

// Sets every field but the name, for new and for already registered records alike, so nothing of
// an earlier registration lingers. It checks nothing itself; CheckRegistration must have passed
// first.
void Fill(struct ExtFunc *f, enum ExtFuncKind kind, ExtBBoxInitFunc init,
          const ExtFuncSlot &value, const ExtFuncSlot &deriv, unsigned long table_length,
          uintptr_t user, unsigned long n_inputs, unsigned long n_outputs,
          const char *help) {
  f->kind = kind;
  f->init = init;
  f->value = value;
  f->deriv = deriv;
  // Other kinds store 0, whatever length the caller gave.
  f->table_length = kind == EXTFUNC_GLASSBOX ? table_length : 0;
  f->user = user;
  f->n_inputs = n_inputs;
  f->n_outputs = n_outputs;
  // A record being registered again still owns its old text. On a new one help is NULL, which free
  // ignores.
  free(f->help);
  f->help = CopyHelp(help);
}

// Gives DestroyExtFunc the void pointer signature that strtab_apply_all calls.
void DestroyEntry(void *data) { DestroyExtFunc(static_cast<struct ExtFunc *>(data)); }

/* Calls fn on every record in registry order. */
template <typename Fn>
void ForEachRecord(Fn fn) {
  if (g_extfunc_table == nullptr) return;
  // A lambda without captures converts to a plain function pointer, so fn itself travels through
  // the user pointer and is cast back inside. Its address stays good because fn lives until this
  // function returns.
  strtab_apply_all_with(
      g_extfunc_table,
      [](void *data, void *user) {
        (*static_cast<Fn *>(user))(static_cast<const struct ExtFunc *>(data));
      },
      &fn);
}

}  // namespace

void InitExtFuncLibrary(void) {
  // A second table would replace the pointer to the first and lose all the records in it.
  if (g_extfunc_table != nullptr) {
    Tlm_Panic(2, "InitExtFuncLibrary", "ERROR: InitExtFuncLibrary called twice.\n");
  }
  g_extfunc_table = strtab_create(kBuckets);
}

void DestroyExtFuncLibrary(void) {
  if (g_extfunc_table == nullptr) return;
  // The records are freed while the table can still reach them, then the table goes. Record
  // pointers obtained earlier are dead from here on; the NULL below lets InitExtFuncLibrary be
  // called again.
  strtab_apply_all(g_extfunc_table, DestroyEntry);
  strtab_destroy(g_extfunc_table, 0);
  g_extfunc_table = nullptr;
}

int AddUserFunction(const char *name, enum ExtFuncKind kind, ExtBBoxInitFunc init,
                    ExtFuncSlot value, ExtFuncSlot deriv, unsigned long table_length,
                    uintptr_t user, unsigned long n_inputs, unsigned long n_outputs,
                    const char *help) {
  // These two cases return 1 without a message of their own; the later refusals name the function
  // on the error stream.
  if (name == nullptr || g_extfunc_table == nullptr) return 1;
  // The check comes before the lookup, so a refused registration leaves a record already under
  // that name as it was.
  if (CheckRegistration(name, kind, init, value, deriv, table_length) != 0) return 1;
  struct ExtFunc *old = LookupExtFunc(name);
  if (old != nullptr) {
    /* Relations hold the record: it keeps its kind and never loses entries
     * of its tables. */
    if (old->kind != kind) {
      Tlm_FPrintf(g_error_stream,
                  "AddUserFunction: %s is registered as a %s; it cannot become a %s.\n",
                  name, KindName(old->kind), KindName(kind));
      return 1;
    }
    // A relation may hold any index of the present table. With 5 entries, index 4 may be in use: a
    // new table of 5 or 8 entries is accepted, one of 3 is refused.
    if (kind == EXTFUNC_GLASSBOX && table_length < old->table_length) {
      Tlm_FPrintf(g_error_stream,
                  "AddUserFunction: glass box %s has tables of %lu entries; it cannot "
                  "shrink to %lu.\n",
                  name, old->table_length, table_length);
      return 1;
    }
    // Filling in place keeps the address, so call records that hold it use the new callbacks at
    // their next evaluation.
    Fill(old, kind, init, value, deriv, table_length, user, n_inputs, n_outputs, help);
    return 0;
  }
  struct ExtFunc *f = CreateExtFunc(AddSymbol(name));
  Fill(f, kind, init, value, deriv, table_length, user, n_inputs, n_outputs, help);
  // The lookup above found nothing under this name, so the replace flag does not destroy a record
  // here.
  AddExtFunc(f, 1);
  return 0;
}

// Returns 1 when efunc is in the registry afterwards and 0 when it is not, the reverse of
// AddUserFunction, where 0 is success. On 1 the registry owns efunc; on 0 it stays with the
// caller.
int AddExtFunc(struct ExtFunc *efunc, int replace) {
  if (efunc == nullptr || efunc->name == nullptr || g_extfunc_table == nullptr) return 0;
  const char *key = efunc->name;
  auto *old = static_cast<struct ExtFunc *>(strtab_lookup(g_extfunc_table, key));
  // Without this test, adding a record again with replace set would free it and then enter the
  // freed pointer.
  if (old == efunc) return 1;
  if (old != nullptr) {
    if (!replace) return 0;
    strtab_remove(g_extfunc_table, key);
    // The old record is freed only after it has left the table. Unlike a refill by AddUserFunction
    // this ends its address, so no relation may still hold it.
    DestroyExtFunc(old);
  }
  strtab_add(g_extfunc_table, efunc, key);
  return 1;
}

struct ExtFunc *LookupExtFunc(const char *name) {
  if (name == nullptr || g_extfunc_table == nullptr) return nullptr;
  return static_cast<struct ExtFunc *>(strtab_lookup(g_extfunc_table, name));
}

struct ExtFunc *LookupExtFuncOfKind(const char *name, enum ExtFuncKind kind,
                                    enum ExtFuncLookup *why) {
  struct ExtFunc *f = LookupExtFunc(name);
  enum ExtFuncLookup result = EXTFUNC_FOUND;
  if (f == nullptr) {
    result = EXTFUNC_MISSING;
  } else if (f->kind != kind) {
    // The record is held back as well as reported, so a caller that passes no why still cannot use
    // a function of the wrong kind.
    result = EXTFUNC_WRONG_KIND;
    f = nullptr;
  }
  if (why != nullptr) *why = result;
  return f;
}

// The record leaves the table but is not freed: the caller now owns it and ends it with
// DestroyExtFunc.
struct ExtFunc *RemoveExtFunc(const char *name) {
  if (name == nullptr || g_extfunc_table == nullptr) return nullptr;
  return static_cast<struct ExtFunc *>(strtab_remove(g_extfunc_table, name));
}

// Does not touch the table, so a registered record must be removed first, as AddExtFunc does. The
// name is only cleared, not freed, because it is an interned symbol and not the record's own copy.
void DestroyExtFunc(struct ExtFunc *efunc) {
  if (efunc == nullptr) return;
  efunc->name = nullptr;
  free(efunc->help);
  efunc->help = nullptr;
  efunc->init = nullptr;
  efunc->value = ExtFuncSlot();
  efunc->deriv = ExtFuncSlot();
  efunc->user = 0;
  free(efunc);
}

// malloc leaves the memory unset, so each field gets a start value here. The NULL help matters
// most, since Fill frees that pointer. With kind EXTFUNC_NONE the callback queries give NULL until
// Fill sets a real kind.
struct ExtFunc *CreateExtFunc(Symbol name) {
  auto *f = static_cast<struct ExtFunc *>(malloc(sizeof(struct ExtFunc)));
  if (f == nullptr) {
    Tlm_Panic(2, "CreateExtFunc", "Insufficient memory for an external function.\n");
  }
  f->name = name;
  f->n_inputs = 0;
  f->n_outputs = 0;
  f->help = nullptr;
  f->init = nullptr;
  f->value = ExtFuncSlot();
  f->deriv = ExtFuncSlot();
  f->user = 0;
  f->kind = EXTFUNC_NONE;
  f->table_length = 0;
  return f;
}

// These readers follow efunc without a check, so a lookup result must be tested for NULL before it
// is passed to them.
Symbol ExtFuncName(const struct ExtFunc *efunc) { return efunc->name; }
enum ExtFuncKind ExtFuncKindOf(const struct ExtFunc *efunc) { return efunc->kind; }
unsigned long ExtFuncNumInputs(const struct ExtFunc *efunc) { return efunc->n_inputs; }
unsigned long ExtFuncNumOutputs(const struct ExtFunc *efunc) { return efunc->n_outputs; }
uintptr_t ExtFuncUserWord(const struct ExtFunc *efunc) { return efunc->user; }
const char *ExtFuncHelp(const struct ExtFunc *efunc) { return efunc->help; }

/* The one place where a slot is read as a callback: only for a record of
 * the slot's own kind. */
ExtBBoxInitFunc GetExtFuncInit(const struct ExtFunc *efunc) {
  return efunc->kind == EXTFUNC_BLACKBOX ? efunc->init : nullptr;
}
ExtBBoxFunc GetExtFuncValue(const struct ExtFunc *efunc) {
  // Both kinds are tested because a black box may have an empty value slot; the union is read only
  // when the slot's own tag says which member it holds.
  return efunc->kind == EXTFUNC_BLACKBOX && efunc->value.kind == EXTFUNC_BLACKBOX
             ? efunc->value.u.bbox
             : nullptr;
}
ExtBBoxFunc GetExtFuncDeriv(const struct ExtFunc *efunc) {
  return efunc->kind == EXTFUNC_BLACKBOX && efunc->deriv.kind == EXTFUNC_BLACKBOX
             ? efunc->deriv.u.bbox
             : nullptr;
}
ExtMethodRun GetExtFuncRun(const struct ExtFunc *efunc) {
  return efunc->kind == EXTFUNC_METHOD && efunc->value.kind == EXTFUNC_METHOD
             ? efunc->value.u.method
             : nullptr;
}
const ExtGlassBoxFunc *GetExtFuncValueTable(const struct ExtFunc *efunc) {
  return efunc->kind == EXTFUNC_GLASSBOX && efunc->value.kind == EXTFUNC_GLASSBOX
             ? efunc->value.u.table
             : nullptr;
}
const ExtGlassBoxFunc *GetExtFuncDerivTable(const struct ExtFunc *efunc) {
  return efunc->kind == EXTFUNC_GLASSBOX && efunc->deriv.kind == EXTFUNC_GLASSBOX
             ? efunc->deriv.u.table
             : nullptr;
}
unsigned long ExtFuncTableLength(const struct ExtFunc *efunc) {
  return efunc->kind == EXTFUNC_GLASSBOX ? efunc->table_length : 0;
}

enum GlassBoxEntry GetGlassBoxEntry(const struct ExtFunc *efunc, long index,
                                    ExtGlassBoxFunc *residual,
                                    ExtGlassBoxFunc *gradient) {
  *residual = nullptr;
  *gradient = nullptr;
  // Both outputs were cleared first, so every status but GLASSBOX_ENTRY_OK leaves them NULL.
  if (efunc == nullptr || efunc->kind != EXTFUNC_GLASSBOX) return GLASSBOX_NOT_GLASSBOX;
  const ExtGlassBoxFunc *values = GetExtFuncValueTable(efunc);
  const ExtGlassBoxFunc *derivs = GetExtFuncDerivTable(efunc);
  // The sign is tested before the cast, which would turn -1 into a huge unsigned number. For
  // tables of 3 entries, 0 to 2 pass while -1 and 3 are refused.
  if (index < 0 || static_cast<unsigned long>(index) >= efunc->table_length) {
    return GLASSBOX_BAD_INDEX;
  }
  // Registration checks the tables but not their entries, so a gap can turn up here. A gap in
  // either table refuses the whole pair, and the caller never gets a residual without its
  // gradient.
  if (values == nullptr || derivs == nullptr || values[index] == nullptr ||
      derivs[index] == nullptr) {
    return GLASSBOX_NO_FUNCTION;
  }
  *residual = values[index];
  *gradient = derivs[index];
  return GLASSBOX_ENTRY_OK;
}

void PrintExtFuncLibrary(FILE *stream) {
  if (stream == nullptr) {
    Tlm_FPrintf(g_error_stream, "Invalid file handle in PrintExtFuncLibrary\n");
    return;
  }
  // Without a registry ForEachRecord visits nothing, so nothing is printed.
  ForEachRecord([stream](const struct ExtFunc *f) {
    Tlm_FPrintf(stream, "%s\n", f->name);
    if (f->help != nullptr) {
      Tlm_FPrintf(stream, "%s\n", f->help);
    } else {
      Tlm_FPrintf(stream, "No help information available for this function\n");
    }
  });
}

char *ExtFuncLibraryString(void) {
  DString d;
  DStringInit(&d);
  ForEachRecord([&d](const struct ExtFunc *f) {
    // Each record adds one braced pair and a space: a function f without help gives "{{f} {No help
    // available.}} ". The space also follows the last record.
    DStringAppend(&d, "{{", -1);
    DStringAppend(&d, f->name, -1);
    DStringAppend(&d, "} {", -1);
    DStringAppend(&d, f->help != nullptr ? f->help : "No help available.", -1);
    DStringAppend(&d, "}} ", -1);
  });
  return DStringResult(&d);
}
