/* The external-function registry: one record per name that models and
 * METHODs call, with its kind (black box, glass box, METHOD procedure), its
 * argument counts, callbacks and help. The registry owns the records; they
 * live from compiler start-up to shut-down, and relations hold them. */
#ifndef TLM_COMPILER_EXTFUNC_REGISTRY_H
#define TLM_COMPILER_EXTFUNC_REGISTRY_H

#include <cstdint>
#include <cstdio>

#include "compiler/symtab.h"
#include "utilities/list.h"

struct ExtCallContext;
struct Instance;

/* What a record's callbacks are. A record never changes its kind. */
enum ExtFuncKind {
  EXTFUNC_NONE = 0,     /* a bare record (CreateExtFunc); nothing to call */
  EXTFUNC_BLACKBOX = 1, /* init, value and derivative over arrays of values */
  EXTFUNC_GLASSBOX = 2, /* tables of residual and gradient functions */
  EXTFUNC_METHOD = 3    /* a procedure that the METHOD statement EXTERNAL runs */
};

/* The three callback shapes. Each returns 0 for success.
 * Black-box init, and METHOD procedure: (context, the data instance or the
 * instance the METHOD runs on (may be NULL), the argument lists). */
typedef int (*ExtBBoxInitFunc)(struct ExtCallContext *context, struct Instance *inst,
                               gl_list_t arglist);
typedef ExtBBoxInitFunc ExtMethodRun;
/* Black-box value and derivative: (context, number of input values, number
 * of output values, inputs, outputs, Jacobian of outputs x inputs). */
typedef int (*ExtBBoxFunc)(struct ExtCallContext *context, long n_inputs, long n_outputs,
                           double *inputs, double *outputs, double *jacobian);
/* Glass-box residual and gradient: (mode, relation number m, variable count
 * n, the n variable values, an unused argument (always NULL), residual f,
 * gradient g of n values). */
typedef int (*ExtGlassBoxFunc)(int *mode, int *m, int *n, double *x, double *u, double *f,
                               double *g);

/* The value or derivative slot of a registration: empty, a black-box
 * function, a METHOD procedure or a glass-box table. The constructors record
 * which, so that a registration needs no cast and the registry can refuse a
 * slot of another kind than the record. */
struct ExtFuncSlot {
  enum ExtFuncKind kind; /* which member is set; EXTFUNC_NONE: the slot is empty */
  union {
    ExtBBoxFunc bbox;             /* EXTFUNC_BLACKBOX */
    ExtMethodRun method;          /* EXTFUNC_METHOD */
    const ExtGlassBoxFunc *table; /* EXTFUNC_GLASSBOX: not owned, must outlive
                                     the registry */
  } u;

  constexpr ExtFuncSlot() : kind(EXTFUNC_NONE), u{.bbox = nullptr} {}
  constexpr ExtFuncSlot(std::nullptr_t) : ExtFuncSlot() {}
  constexpr ExtFuncSlot(ExtBBoxFunc f) : kind(EXTFUNC_BLACKBOX), u{.bbox = f} {}
  constexpr ExtFuncSlot(ExtMethodRun f) : kind(EXTFUNC_METHOD), u{.method = f} {}
  constexpr ExtFuncSlot(const ExtGlassBoxFunc *t)
      : kind(EXTFUNC_GLASSBOX), u{.table = t} {}
};

/* One registered function; read through the queries below. */
struct ExtFunc;

/* Creates the empty registry (31 buckets). A second call without
 * DestroyExtFuncLibrary between ends the program through Tlm_Panic. */
void InitExtFuncLibrary(void);

/* Destroys every record, then the registry; afterwards there is none. Reads
 * no record's name (the symbols are gone by then). Nothing when there is no
 * registry. */
void DestroyExtFuncLibrary(void);

/* Registers name (copied into the symbol table) as a function of the given
 * kind. value and deriv are empty or of that kind; for a glass box they are
 * the residual and gradient tables of table_length (>= 1) entries each, for
 * the other kinds table_length is ignored and stored as 0. init is for
 * black boxes only; a METHOD procedure has no derivative. help is copied (or
 * NULL for none). When the name is registered already, its record is
 * updated in place (the same record, which relations may hold): the counts,
 * callbacks, table length, user word and help take the new values, and no
 * help leaves it without help. Returns 0; 1 for a NULL name or no registry;
 * 1 with a message on the error stream, the record unchanged, when the
 * kinds of the record and of the registration differ, when a slot is of
 * another kind than the registration, when a glass box lacks a table, or
 * when it would get a shorter table than its record has. */
int AddUserFunction(const char *name, enum ExtFuncKind kind, ExtBBoxInitFunc init,
                    ExtFuncSlot value, ExtFuncSlot deriv, unsigned long table_length,
                    uintptr_t user, unsigned long n_inputs, unsigned long n_outputs,
                    const char *help);

/* Enters efunc under its name. When the name is taken: with replace 0
 * nothing changes and the result is 0; with replace nonzero the old record
 * is taken out and destroyed. Returns 1 when stored (also when efunc is the
 * record stored already, which stays). 0 for a NULL record, one without a
 * name, or no registry. The registry owns a stored record. Since relations
 * hold records, a replacement may only happen before any relation exists;
 * registrations go through AddUserFunction, which never replaces. */
int AddExtFunc(struct ExtFunc *efunc, int replace);

/* The record of name, or NULL (also for a NULL name or no registry). */
struct ExtFunc *LookupExtFunc(const char *name);

/* Why LookupExtFuncOfKind found nothing. */
enum ExtFuncLookup {
  EXTFUNC_FOUND = 0,     /* a record of that kind */
  EXTFUNC_MISSING = 1,   /* no record of that name */
  EXTFUNC_WRONG_KIND = 2 /* a record of another kind */
};

/* The record of name when it is of the given kind, else NULL; *why (when
 * why is not NULL) tells which. Callers that will call the function look it
 * up here. */
struct ExtFunc *LookupExtFuncOfKind(const char *name, enum ExtFuncKind kind,
                                    enum ExtFuncLookup *why);

/* Takes the record of name out of the registry and returns it, not
 * destroyed (the caller owns it then); NULL for a NULL name or a name not
 * registered. Relations and call records hold records, so one that any of
 * them names must stay registered; the compiler itself never removes one. */
struct ExtFunc *RemoveExtFunc(const char *name);

/* Frees the help text and the record. NULL is accepted. */
void DestroyExtFunc(struct ExtFunc *efunc);

/* A new bare record holding only the name (kind EXTFUNC_NONE, no counts,
 * callbacks, help or table), not in the registry; the caller owns it
 * (AddExtFunc or DestroyExtFunc). */
struct ExtFunc *CreateExtFunc(Symbol name);

/* ---- Queries. Each callback query gives NULL for a record of another
 * kind, so nothing is called through a slot of the wrong kind. ---- */

Symbol ExtFuncName(const struct ExtFunc *efunc);
enum ExtFuncKind ExtFuncKindOf(const struct ExtFunc *efunc);
unsigned long ExtFuncNumInputs(const struct ExtFunc *efunc);
unsigned long ExtFuncNumOutputs(const struct ExtFunc *efunc);
uintptr_t ExtFuncUserWord(const struct ExtFunc *efunc);
/* The help text (owned by the record), or NULL. */
const char *ExtFuncHelp(const struct ExtFunc *efunc);
/* Black boxes: the init, value and derivative callbacks (each may be NULL). */
ExtBBoxInitFunc GetExtFuncInit(const struct ExtFunc *efunc);
ExtBBoxFunc GetExtFuncValue(const struct ExtFunc *efunc);
ExtBBoxFunc GetExtFuncDeriv(const struct ExtFunc *efunc);
/* METHOD procedures: the procedure. */
ExtMethodRun GetExtFuncRun(const struct ExtFunc *efunc);
/* Glass boxes: the residual and gradient tables and their length (0 for
 * the other kinds). */
const ExtGlassBoxFunc *GetExtFuncValueTable(const struct ExtFunc *efunc);
const ExtGlassBoxFunc *GetExtFuncDerivTable(const struct ExtFunc *efunc);
unsigned long ExtFuncTableLength(const struct ExtFunc *efunc);

/* Why GetGlassBoxEntry gave no functions. */
enum GlassBoxEntry {
  GLASSBOX_ENTRY_OK = 0,     /* both functions found */
  GLASSBOX_NOT_GLASSBOX = 1, /* NULL record or another kind */
  GLASSBOX_BAD_INDEX = 2,    /* index negative or at or beyond the table length */
  GLASSBOX_NO_FUNCTION = 3   /* the table holds NULL at that index */
};

/* The residual and gradient functions at index (0 is the first) of a glass
 * box, through *residual and *gradient (both NULL unless the result is
 * GLASSBOX_ENTRY_OK). */
enum GlassBoxEntry GetGlassBoxEntry(const struct ExtFunc *efunc, long index,
                                    ExtGlassBoxFunc *residual, ExtGlassBoxFunc *gradient);

/* Writes two lines per record in registry order (bucket by bucket, newest
 * first in each): the name, then the help or "No help information available
 * for this function". A NULL stream gets a message on the error stream. */
void PrintExtFuncLibrary(FILE *stream);

/* A new string listing every record in registry order as a Tcl list of
 * {name help} pairs, each followed by a blank; "No help available." stands
 * for a missing help, and the empty string for an empty registry. The
 * caller frees it with free. */
char *ExtFuncLibraryString(void);

#endif
