/* Units of measure: the table of named units (1023 buckets, each chain in
 * name order), the parser of unit expressions such as kilogram/meter^3 that
 * gives a conversion factor to SI and dimensions, UNITS definitions, error
 * explanations and SI-name writers. Owns every Units record. */
#ifndef TLM_COMPILER_UNITS_H
#define TLM_COMPILER_UNITS_H

#include <cstdio>

#include "compiler/dimen.h"
#include "compiler/symtab.h"

/* Number of buckets of the units table. */
constexpr unsigned long UNITS_HASH_SIZE = 1023;
/* Longest identifier, number or exponent integer of a unit expression. */
constexpr int UNITS_MAX_TOKEN = 1024;

/* Error codes of FindOrDefineUnits (indices of UnitsExplainError's texts). */
enum UnitsError : int {
  UNITS_OK = 0,                  /* "unit ok" */
  UNITS_UNDEFINED = 1,           /* "undefined unit in expression" */
  UNITS_UNBALANCED = 2,          /* "unbalanced ( or () in denominator" */
  UNITS_ILLEGAL_CHAR = 3,        /* "illegal character" */
  UNITS_ILLEGAL_REAL = 4,        /* "illegal real value" */
  UNITS_NAME_TOO_LONG = 5,       /* "unit name too long" */
  UNITS_OPERATOR_MISSING = 6,    /* "operator ( * or / ) missing" */
  UNITS_TERM_MISSING_AFTER = 7,  /* "term missing after *,/, or (" */
  UNITS_TERM_MISSING_BEFORE = 8, /* "term missing before * or /" */
  UNITS_TOO_MANY_RPAREN = 9,     /* "too many )" */
  UNITS_BAD_EXPONENT = 10,       /* "illegal fractional exponent" */
  UNITS_REDEFINITION = 11        /* "redefinition of unit" */
};

/* One named unit: value in SI = value in this unit * factor. */
struct Units {
  double factor;         /* conversion factor to SI */
  Symbol name;           /* the unit's name (a unit expression text) */
  const Dimensions *dim; /* interned dimensions */
  struct Units *next;    /* next in its bucket chain, in name order */
};

/* One line of a UNITS statement. */
struct UnitDefinition {
  Symbol name;      /* the unit being defined */
  char *expr;       /* private copy of the expression text */
  const char *file; /* file of the definition, not owned */
  int line;         /* line of the definition */
};

/* The explanation of a units error: three texts that stay valid until the
 * next call of UnitsExplainError. */
struct UnitsExplanation {
  const char *message;    /* the error's message */
  const char *expression; /* the expression text */
  const char *caret;      /* position dashes followed by "^" */
};

/* Empties the table and defines the built-in units: "?" (wild), "" (no
 * dimensions) and the SI base units kilogram, mole, second, meter, Kelvin,
 * currency, ampere, candela, radian, steradian, all with factor 1.0. Needs
 * the symbol table and the dimensions list. */
void InitUnitsTable(void);
/* Frees every Units record and the expression buffer. */
void DestroyUnitsTable(void);

/* The unit of that name, or NULL. */
const struct Units *LookupUnits(const char *name);

/* The new or already present unit of that name; NULL when a unit of that
 * name exists with a different factor or dimensions (nothing changes). The
 * table owns the result; dims should be interned. */
const struct Units *DefineUnits(Symbol name, double factor, const Dimensions *dims);

/* The unit the expression text denotes, defining it under the text without
 * white space on first use. NULL on error, with *error the code and *pos
 * the character position in text (0 and 0 on success). */
const struct Units *FindOrDefineUnits(const char *text, unsigned long *pos, int *error);

/* A new UnitDefinition (the expression is copied); NULL with a message
 * when name, expr or file is missing or memory runs out. The caller frees
 * it with DestroyUnitDef. */
struct UnitDefinition *CreateUnitDef(Symbol name, const char *expr, const char *file,
                                     int line);
/* Frees the expression copy and the record; NULL is allowed. */
void DestroyUnitDef(struct UnitDefinition *def);
/* Defines the unit of one UNITS line; an error or a redefinition with a
 * different value is reported on the error stream in five lines. Returns
 * 0 when the unit is defined (or already so), 1 on error. */
int ProcessUnitDef(const struct UnitDefinition *def);

/* The explanation of an error code at a position of text. A code outside
 * 0..11, a NULL text or a position outside 0..strlen(text) give "error in
 * call to UnitsExplainError" in all three fields. The record is static and
 * reused by every call. */
const struct UnitsExplanation *UnitsExplainError(const char *text, int code, int pos);

/* New text of the unit's dimensions in SI unit names (kilogram*meter/second^2,
 * 1/second, 1, "*" for wild); only integer exponents count. NULL for NULL.
 * The caller frees it with free(). */
char *UnitsStringSI(const struct Units *units);

/* Calls fn(unit, data) for every unit, bucket by bucket and along each
 * chain (the order of DumpUnits). fn must not define units. */
void ForEachUnit(void (*fn)(const struct Units *unit, void *data), void *data);

/* Writes "Units dump\n" and one line per unit, bucket by bucket. */
void DumpUnits(FILE *file);

#endif
