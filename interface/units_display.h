/* The units display: values of the instance tree, stored in SI units,
 * shown in the display unit of their dimensions (a unit the user chose for
 * the dimension, else the fundamental display units composed from ten
 * display base units, which start as the SI base units). Owns the
 * precision, the SI and display base-unit tables, the display-unit list
 * and the one result text every value and unit-text operation returns. */
#ifndef TLM_INTERFACE_UNITS_DISPLAY_H
#define TLM_INTERFACE_UNITS_DISPLAY_H

#include <string>

#include "compiler/dimen.h"

struct Instance;
struct Units;

/* One dimension's display choice; an entry of the display-unit list. */
struct UnitDisplayEntry {
  const Dimensions *dim;           /* interned dimensions */
  const struct Units *user;        /* the user's display unit, or NULL */
  const struct Units *fundamental; /* cached fundamental display units, or NULL */
};

/* 1 for the kinds that have dimensions (the real and integer kinds and
 * REL_INST), 0 for the others and NULL. */
int Unit_IsDimensionable(struct Instance *i);

/* Builds the display-unit list (room for 512, one entry per interned
 * dimension) when it does not exist yet. */
void Unit_InitDisplayList(void);
/* The entry of the dimensions (interned first), inserted in order when
 * new; the list owns it. NULL for NULL dimensions. */
struct UnitDisplayEntry *Unit_FindDisplayEntry(const Dimensions *d);
/* Fills the SI base-unit table from the units table (kilogram, mole,
 * meter, second, Kelvin, currency, ampere, candela, radian, steradian)
 * and copies it to the display base units, when not done yet. */
void Unit_EnsureBaseUnits(void);
/* Looks the SI base units up when not done yet and copies them into the
 * display base units; cached fundamental units stay as they are. */
void Unit_SetSIDefault(void);
/* The display base unit of base dimension k (0..9), the tables set up
 * first; NULL when it is missing or k is outside. */
const struct Units *Unit_DisplayBaseUnit(int k);
/* Makes u the display base unit of the base dimension whose current display
 * base unit has u's dimensions, then rebuilds at once every cached
 * fundamental units of an entry whose dimensions use that base dimension.
 * 0 done; 1 when no display base unit has u's dimensions (nothing
 * changes). */
int Unit_ChangeBaseUnit(const struct Units *u);
/* The display-unit list (built first): UnitDisplayEntry records in
 * dimension order, owned by the layer. */
gl_list_t Unit_DisplayList(void);
/* Frees the display-unit list with its entries (user units and cached
 * fundamental units are lost); the next use builds it afresh. */
void Unit_DestroyDisplayList(void);
/* The units text of d over the SI (si nonzero) or display base units:
 * "*" for wild, "1" for no positive exponent, else the factors joined by
 * "*" and "/" ("kilogram*meter/second^2", "1/second", "meter^(1/2)"). */
std::string Unit_BuildUnitsString(const Dimensions *d, int si);
/* The fundamental display units of the entry: the cached record, else the
 * units text over the display base units, defined and cached; NULL after
 * "Error %d, position %ld\n" and "failed fundstring: {%s} \n" on the error
 * stream when it cannot be defined. */
const struct Units *Unit_FundamentalUnits(struct UnitDisplayEntry *e);
/* The SI units of d, defined on first use; NULL after "error %d, position
 * %ld\n" and "SIstring: {%s} \n" on the error stream. */
const struct Units *SIstring(const Dimensions *d);
/* value converted from SI to the unit (divided by its factor), or from the
 * unit to SI (multiplied): 0 with *out set, 1 when the unit is missing or
 * the result overflows or is not a number, after "Float error in
 * converting SI value to display units.\n" or "Float error in converting
 * display value to SI value.\n" on the error stream. */
int Unit_SIToDisplay(double value, const struct Units *u, double *out);
int Unit_DisplayToSI(double value, const struct Units *u, double *out);
/* The value text of v with dimensions d: "%.*g *" wild, "%.*g"
 * dimensionless, else the value in the user unit, the fundamental units or
 * SI (the first that converts), a blank and the unit's name. */
std::string Unit_RealValueString(double v, const Dimensions *d);

/* The value text of the instance with units; NULL for NULL (which frees
 * the last result text) and for kinds without a value text. The text
 * belongs to the layer and is replaced by the next call of any of the
 * Tlm_Unit text functions: a caller that needs two copies the first. */
const char *Tlm_UnitValue(struct Instance *i);
/* The value text without the unit's name, in display units or (si
 * nonzero) SI; "UNDEFINED" for an unassigned real. Same ownership. */
const char *Tlm_UnitlessValue(struct Instance *i, int si);
/* The unit text of the instance's dimensions ("*" wild, "" dimensionless,
 * the SI or display unit's name); NULL after "WARNING: (Tlm_UnitString)
 * Called on undimensional instance\n" for other kinds. Same ownership. */
const char *Tlm_UnitString(struct Instance *i, int si);
/* The same for a dimension record; NULL for NULL. */
const char *Tlm_UnitDimString(const Dimensions *d, int si);
/* Converts value to the unit (direction nonzero) or from it to SI (zero):
 * 0 with *out set, nonzero when u or out is missing or it overflows. */
int Tlm_UnitConvertValue(const struct Units *u, double value, double *out, int direction);
/* The significant digits of value texts (6 at start), and its setter: 0
 * done, 1 refused (outside 4..16). */
int Tlm_UnitGetPrecision(void);
int Tlm_UnitSetPrecision(int digits);

/* Codes of Tlm_UnitSetRealValue. */
enum UnitSetCode {
  UNIT_SET_OK = 0,
  UNIT_SET_BAD_UNITS = 1,  /* the units text cannot be parsed */
  UNIT_SET_WRONG_DIMS = 2, /* the units' dimensions differ from the atom's */
  UNIT_SET_OVERFLOW = 3,   /* the conversion to SI overflowed */
  UNIT_SET_NOT_REAL = 4,   /* no instance, or not a real atom, constant or child */
  UNIT_SET_NO_NUMBER = 5   /* no value text, or no number in it */
};
/* Assigns the real atom, constant or child from the number in value (read
 * with strtod) in the units (NULL, "" or "*": SI), at the given depth. A
 * wild atom takes the units' dimensions. Prints nothing. */
int Tlm_UnitSetRealValue(struct Instance *i, const char *value, const char *units,
                         int depth);

/* Frees the display-unit list with its entries, forgets both base-unit
 * tables and the result text, and sets the precision back to 6. */
void Unit_DestroyDisplayState(void);

#endif
