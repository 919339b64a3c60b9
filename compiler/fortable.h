/* FOR-index tables and such-that temporaries: the two small name tables that
 * give values to names that are not instances. Owns the recycle chain of
 * ForVar records, the process-wide name-sorted temporary list and the
 * recycle chain of its records. */
#ifndef TLM_COMPILER_FORTABLE_H
#define TLM_COMPILER_FORTABLE_H

#include <cstdint>
#include <cstdio>

#include "compiler/evalstate.h"
#include "compiler/evalue.h"
#include "compiler/setinst.h"
#include "compiler/symtab.h"
#include "utilities/list.h"

/* What a FOR index holds. */
enum ForVarKind {
  FOR_UNDEFINED = 0, /* no value yet */
  FOR_INTEGER = 1,   /* a 32-bit integer */
  FOR_SYMBOL = 2,    /* a Symbol */
  FOR_SET = 3        /* a set value owned by the ForVar */
};

/* One index variable of an enclosing FOR loop. */
struct ForVar {
  Symbol name;          /* the index's name */
  enum ForVarKind kind; /* which member of value is in use */
  union {
    int32_t ivalue;           /* FOR_INTEGER */
    Symbol sym;               /* FOR_SYMBOL */
    struct SetInstValue *set; /* FOR_SET: owned */
    struct ForVar *next_free; /* while on the recycle chain */
  } value;
};

/* The index variables in scope, outermost first, innermost last. */
struct ForTable {
  gl_list_t vars; /* ForVar pointers in the order added; the table owns them */
};

/* ---- Tables ---- */

/* A new empty table; the caller releases it with DestroyForTable. */
struct ForTable *CreateForTable(void);
/* Releases every ForVar (as DestroyForVar) and the table; NULL does nothing. */
void DestroyForTable(struct ForTable *table);
/* Number of ForVars; 0 for NULL. */
unsigned long ForTableLength(const struct ForTable *table);
/* Appends fv as the innermost index; the table takes it over. */
void AddForVar(struct ForTable *table, struct ForVar *fv);
/* The ForVar at a 1-based position (1 is the outermost), NULL outside
 * 1..length. The table keeps owning it. */
struct ForVar *GetForTableVar(const struct ForTable *table, unsigned long pos);
/* The first ForVar named name, searching from the outermost (names compare
 * by pointer), or NULL. */
struct ForVar *FindForVar(const struct ForTable *table, Symbol name);
/* Removes the innermost ForVar and releases it; an empty table is left alone. */
void RemoveForVar(struct ForTable *table);
/* Writes each entry in order: " %s = %d," for an integer, " %s = %s," for a
 * symbol, " %s = [" the set "]," for a set, " %s = UNDEFINED," for an
 * unset index, "NULL FOR indices!\n" for a NULL entry. No newline at the end.
 * Nothing when stream or table is NULL. */
void WriteForTable(FILE *stream, const struct ForTable *table);

/* ---- Index variables ---- */

/* A ForVar named name with kind FOR_UNDEFINED, taken from the recycle chain
 * when it holds one. The caller owns it until it is added to a table. */
struct ForVar *CreateForVar(Symbol name);
/* Destroys the set of a FOR_SET variable and puts the record on the recycle
 * chain; NULL does nothing. */
void DestroyForVar(struct ForVar *fv);
/* Frees every record on the recycle chain (compiler shut-down) and returns
 * how many there were. */
unsigned long FreeForVarRecycle(void);

inline Symbol GetForVarName(const struct ForVar *fv) { return fv->name; }
inline enum ForVarKind GetForVarKind(const struct ForVar *fv) { return fv->kind; }
inline int32_t GetForVarIntValue(const struct ForVar *fv) { return fv->value.ivalue; }
inline Symbol GetForVarSymValue(const struct ForVar *fv) { return fv->value.sym; }
/* The set stays owned by the ForVar. */
inline const struct SetInstValue *GetForVarSetValue(const struct ForVar *fv) {
  return fv->value.set;
}
/* Sets the kind; a FOR_SET variable's set is destroyed first, so that the
 * kind and the value never disagree. */
void SetForVarKind(struct ForVar *fv, enum ForVarKind kind);
void SetForVarIntValue(struct ForVar *fv, int32_t value);
void SetForVarSymValue(struct ForVar *fv, Symbol value);
/* Gives a FOR_SET variable its set (taken over; a previous set is
 * destroyed). */
void SetForVarSetValue(struct ForVar *fv, struct SetInstValue *set);
/* Gives a FOR_INTEGER or FOR_SYMBOL variable member k (1-based) of the
 * set as its value: 1 when set, 0 (nothing changed) for an integer member
 * that does not fit the 32 bits of an index, which is never wrapped. */
int SetForVarMember(struct ForVar *fv, const struct SetInstValue *set, unsigned long k);

/* A fresh, empty table in g_eval_for_table for the scope it lives in; the
 * table that was there is put back, the fresh one destroyed. */
struct ForTableScope {
  struct ForTable *saved = g_eval_for_table;
  ForTableScope() { g_eval_for_table = CreateForTable(); }
  ~ForTableScope() {
    DestroyForTable(g_eval_for_table);
    g_eval_for_table = saved;
  }
  ForTableScope(const ForTableScope &) = delete;
  ForTableScope &operator=(const ForTableScope &) = delete;
};

/* ---- Temporaries of such-that expressions ---- */

/* Inserts a new unset temporary named name at its place by name, making
 * the list (capacity 10) on first use; a name already present gets a
 * second entry. */
void AddTemp(Symbol name);
/* Gives the temporary named name an integer or symbol value. Ends the
 * program through Tlm_Panic before any AddTemp, for an unknown name, or for
 * a value of another kind. */
void SetTemp(Symbol name, struct EvalValue value);
/* Removes one temporary named name and recycles its record. Ends the program
 * before any AddTemp; an unknown name only writes a warning on
 * g_error_stream. */
void RemoveTemp(Symbol name);
/* 1 when a temporary named name exists, else 0 (also without a list). */
int TempVarExists(Symbol name);
/* The temporary's integer or symbol value with constant flag 0; an unset
 * temporary gives error EVE_UNDEFINED_VALUE, an absent name (or no list)
 * error EVE_NAME_UNFOUND. The value owns nothing. */
struct EvalValue TempVarValue(Symbol name);
/* Compiler shut-down: warns on g_error_stream when temporaries are left,
 * frees the list, its entries and every recycled record. */
void DestroyTempList(void);

#endif
