/* The units display. A conversion that overflows is detected from its
 * result, so no signal handler or jump is involved. */
#include "interface/units_display.h"

#include "interface/units_dimcheck.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/instance_enum.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/relation_query.h"
#include "compiler/units.h"
#include "utilities/list.h"
#include "utilities/print.h"

namespace {

/* The layer's state: precision, base-unit tables, display-unit list and
 * the result text. */
constexpr int kDefaultPrecision = 6;
// Kept within 4 to 16 by Tlm_UnitSetPrecision, the one place that takes a new value from a caller.
// Number passes it straight to snprintf.
int g_precision = kDefaultPrecision;
// Indexed by base dimension, the same k that GetDimFraction takes, so the order must match the
// numbering of the dimensions. The names serve twice: as keys for LookupUnits and as fallback text
// in Unit_BuildUnitsString when a table slot is NULL.
const char *const kSINames[NUM_DIMENS] = {"kilogram", "mole",     "meter",  "second",
                                          "Kelvin",   "currency", "ampere", "candela",
                                          "radian",   "steradian"};
// Set after one pass over the names, even if some lookups gave NULL; those slots stay NULL until
// Unit_DestroyDisplayState clears the flag.
bool g_base_ready = false;
const struct Units *g_si_base[NUM_DIMENS] = {};
const struct Units *g_display_base[NUM_DIMENS] = {};
gl_list_t g_display_list = nullptr; /* UnitDisplayEntry *, sorted by CmpDimen */
std::string g_result;

// Orders entries by dimensions alone, so a key with NULL units finds the full entry. Sorting,
// searching and inserting must all use this same order.
int CmpEntries(const void *a, const void *b) {
  return CmpDimen(static_cast<const UnitDisplayEntry *>(a)->dim,
                  static_cast<const UnitDisplayEntry *>(b)->dim);
}

// Both unit fields start NULL, which means no user choice and nothing cached yet. The entry is raw
// malloc memory that gl_free_and_destroy releases along with the list, so it must not gain members
// that need a constructor or destructor.
UnitDisplayEntry *NewEntry(const Dimensions *d) {
  auto *e = static_cast<UnitDisplayEntry *>(malloc(sizeof(UnitDisplayEntry)));
  if (e == nullptr) return nullptr;
  e->dim = d;
  e->user = nullptr;
  e->fundamental = nullptr;
  return e;
}

bool IsDimensionless(const Dimensions *d) { return CmpDimen(d, Dimensionless()) == 0; }

/* The display unit of d: the user's, else the fundamental units. */
const struct Units *DisplayUnit(const Dimensions *d) {
  // NULL here means either d was NULL or a new entry could not be allocated.
  UnitDisplayEntry *e = Unit_FindDisplayEntry(d);
  if (e == nullptr) return nullptr;
  if (e->user != nullptr) return e->user;
  return Unit_FundamentalUnits(e);
}

/* value / factor (to_display) or value * factor; false when a finite
 * value gives an infinite or invalid result (overflow, a zero factor). */
bool Convert(double value, double factor, bool to_display, double *out) {
  const double r = to_display ? value / factor : value * factor;
  // Only a finite input can fail. 1 / 0 gives infinity and 0 / 0 gives NaN, so a zero factor is
  // caught here, while a value that was already infinite or NaN passes through. On failure *out is
  // left untouched.
  if (std::isfinite(value) && !std::isfinite(r)) return false;
  *out = r;
  return true;
}

// With at most 16 significant digits, the %g text with its sign, point and exponent fits well
// within the 64 bytes.
std::string Number(double v) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.*g", g_precision, v);
  return buf;
}

/* v in the user unit, else the fundamental units, else SI; the unit's
 * name through name (empty for SI when its units cannot be had). */
double InDisplayUnits(double v, const Dimensions *d, std::string *name) {
  // A failed conversion prints its message and falls through to the next choice, so the number and
  // the name always come from the same step.
  UnitDisplayEntry *e = Unit_FindDisplayEntry(d);
  double out = 0;
  if (e != nullptr && e->user != nullptr && Unit_SIToDisplay(v, e->user, &out) == 0) {
    if (name != nullptr) *name = e->user->name;
    return out;
  }
  const struct Units *fund = e != nullptr ? Unit_FundamentalUnits(e) : nullptr;
  if (fund != nullptr && Unit_SIToDisplay(v, fund, &out) == 0) {
    if (name != nullptr) *name = fund->name;
    return out;
  }
  // A caller that wants only the number passes NULL and so skips composing and defining the SI
  // units. v itself needs no conversion because it is already in SI.
  if (name != nullptr) {
    const struct Units *si = SIstring(d);
    *name = si != nullptr ? si->name : Unit_BuildUnitsString(d, 1);
  }
  return v;
}

bool IsRealKind(enum InstanceKind k) {
  return k == REAL_INST || k == REAL_ATOM_INST || k == REAL_CONSTANT_INST;
}

bool IsIntegerKind(enum InstanceKind k) {
  return k == INTEGER_INST || k == INTEGER_ATOM_INST || k == INTEGER_CONSTANT_INST;
}

/* The relation of a relation instance, or NULL. */
const struct Relation *RelationOf(struct Instance *i) {
  int form = 0;
  return GetInstanceRelation(i, &form);
}

// The text is taken by value, so it is complete before g_result is overwritten. The returned
// pointer refers to g_result's own storage and goes stale when that changes.
const char *Result(std::string text) {
  g_result = std::move(text);
  return g_result.c_str();
}

// With negate set the caller has already written the '/', so the sign is dropped: an exponent of
// -3/2 on second becomes "second^(3/2)". An exponent of exactly 1 is left out.
void AppendFactor(std::string *out, const char *name, Fraction f, bool negate) {
  const int num = negate ? -Numerator(f) : Numerator(f);
  const int den = Denominator(f);
  char buf[64];
  if (den == 1 && num == 1) {
    snprintf(buf, sizeof buf, "%s", name);
  } else if (den == 1) {
    snprintf(buf, sizeof buf, "%s^%d", name, num);
  } else {
    snprintf(buf, sizeof buf, "%s^(%d/%d)", name, num, den);
  }
  *out += buf;
}

}  // namespace

int Unit_IsDimensionable(struct Instance *i) {
  if (i == nullptr) return 0;
  const enum InstanceKind k = InstanceKindOf(i);
  return IsRealKind(k) || IsIntegerKind(k) || k == REL_INST ? 1 : 0;
}

void Unit_InitDisplayList(void) {
  // An existing list is kept because its entries carry the user's choices and the cached units.
  if (g_display_list != nullptr) return;
  g_display_list = gl_create(512);
  gl_list_t dims = DimensionsList();
  // gl lists count from 1, so the last position equals the length. Entries are appended unsorted
  // and sorted once at the end, which the searches in Unit_FindDisplayEntry depend on.
  for (unsigned long k = 1; k <= gl_length(dims); k++) {
    UnitDisplayEntry *e = NewEntry(static_cast<const Dimensions *>(gl_fetch(dims, k)));
    if (e != nullptr) gl_append(g_display_list, e);
  }
  gl_sort(g_display_list, CmpEntries);
}

struct UnitDisplayEntry *Unit_FindDisplayEntry(const Dimensions *d) {
  if (d == nullptr) return nullptr;
  Unit_InitDisplayList();
  // A new entry stores this pointer for as long as the list lives, so it must be the interned
  // record and not the one the caller passed, which may be short-lived.
  d = FindOrAddDimen(d);
  UnitDisplayEntry key{d, nullptr, nullptr};
  const unsigned long pos = gl_search(g_display_list, &key, CmpEntries);
  // gl_search gives 0 for not found, which is never a valid position in a list that counts from 1.
  if (pos != 0) return static_cast<UnitDisplayEntry *>(gl_fetch(g_display_list, pos));
  UnitDisplayEntry *e = NewEntry(d);
  if (e != nullptr) gl_insert_sorted(g_display_list, e, CmpEntries);
  return e;
}

void Unit_EnsureBaseUnits(void) {
  if (g_base_ready) return;
  for (int k = 0; k < NUM_DIMENS; k++) {
    g_si_base[k] = LookupUnits(kSINames[k]);
    g_display_base[k] = g_si_base[k];
  }
  g_base_ready = true;
}

// Only the display table is reset; an entry's cached units are not recomposed here, and neither
// are user choices.
void Unit_SetSIDefault(void) {
  Unit_EnsureBaseUnits();
  for (int k = 0; k < NUM_DIMENS; k++) g_display_base[k] = g_si_base[k];
}

const struct Units *Unit_DisplayBaseUnit(int k) {
  if (k < 0 || k >= NUM_DIMENS) return nullptr;
  Unit_EnsureBaseUnits();
  return g_display_base[k];
}

int Unit_ChangeBaseUnit(const struct Units *u) {
  if (u == nullptr) return 1;
  Unit_EnsureBaseUnits();
  Unit_InitDisplayList();
  int base = -1;
  for (int k = 0; k < NUM_DIMENS && base < 0; k++) {
    // The slot is matched by dimensions, not by name. A unit of length lands on index 2, where
    // meter starts; a unit of area matches no base dimension and is refused before anything is
    // altered.
    if (g_display_base[k] != nullptr && CmpDimen(g_display_base[k]->dim, u->dim) == 0)
      base = k;
  }
  if (base < 0) return 1;
  g_display_base[base] = u;
  for (unsigned long n = 1; n <= gl_length(g_display_list); n++) {
    auto *e = static_cast<UnitDisplayEntry *>(gl_fetch(g_display_list, n));
    // Entries with nothing cached are skipped, since Unit_FundamentalUnits will read the new table
    // when first asked. If the base of length changes, a cached velocity (exponent 1 there) is
    // rebuilt, and a cached frequency (exponent 0) is kept.
    if (e->fundamental == nullptr || IsWild(e->dim) ||
        Numerator(GetDimFraction(e->dim, base)) == 0)
      continue;
    // The cache must be cleared first, or Unit_FundamentalUnits would simply return the old
    // record. If the new text cannot be defined, the field stays NULL.
    e->fundamental = nullptr;
    Unit_FundamentalUnits(e);
  }
  return 0;
}

gl_list_t Unit_DisplayList(void) {
  Unit_InitDisplayList();
  return g_display_list;
}

void Unit_DestroyDisplayList(void) {
  if (g_display_list == nullptr) return;
  gl_free_and_destroy(g_display_list);
  // Unit_InitDisplayList rebuilds only when this is NULL. Entry pointers handed out earlier are
  // dead from here on.
  g_display_list = nullptr;
}

std::string Unit_BuildUnitsString(const Dimensions *d, int si) {
  if (d == nullptr || IsWild(d)) return "*";
  Unit_EnsureBaseUnits();
  const struct Units *const *table = si ? g_si_base : g_display_base;
  std::string out;
  // Positive exponents go first and negative ones in a second pass, each with its own '/'. For
  // exponents kilogram 1, meter -1, second -2 the first pass gives "kilogram" and the second
  // appends "/meter" and "/second^2".
  for (int k = 0; k < NUM_DIMENS; k++) {
    Fraction f = GetDimFraction(d, k);
    if (Numerator(f) <= 0) continue;
    if (!out.empty()) out += '*';
    AppendFactor(&out, table[k] != nullptr ? table[k]->name : kSINames[k], f, false);
  }
  // Placed between the passes so that a purely negative set has something to divide: "1" and then
  // "/second". With no exponents at all the text stays "1".
  if (out.empty()) out = "1";
  for (int k = 0; k < NUM_DIMENS; k++) {
    Fraction f = GetDimFraction(d, k);
    if (Numerator(f) >= 0) continue;
    out += '/';
    AppendFactor(&out, table[k] != nullptr ? table[k]->name : kSINames[k], f, true);
  }
  return out;
}

const struct Units *Unit_FundamentalUnits(struct UnitDisplayEntry *e) {
  if (e == nullptr) return nullptr;
  // Only success is cached, so a text that failed is tried, and reported, again on the next call.
  if (e->fundamental != nullptr) return e->fundamental;
  const std::string text = Unit_BuildUnitsString(e->dim, 0);
  unsigned long pos = 0;
  int error = 0;
  const struct Units *u = FindOrDefineUnits(text.c_str(), &pos, &error);
  if (u == nullptr) {
    Tlm_FPrintf(g_error_stream, "Error %d, position %ld\n", error,
                static_cast<long>(pos));
    Tlm_FPrintf(g_error_stream, "failed fundstring: {%s} \n", text.c_str());
    return nullptr;
  }
  e->fundamental = u;
  return u;
}

const struct Units *SIstring(const Dimensions *d) {
  // Composed from the SI table, which Unit_ChangeBaseUnit never touches, so the answer does not
  // depend on the display choices. Nothing is cached here; each call builds the text and looks it
  // up again.
  const std::string text = Unit_BuildUnitsString(d, 1);
  unsigned long pos = 0;
  int error = 0;
  const struct Units *u = FindOrDefineUnits(text.c_str(), &pos, &error);
  if (u == nullptr) {
    Tlm_FPrintf(g_error_stream, "error %d, position %ld\n", error,
                static_cast<long>(pos));
    Tlm_FPrintf(g_error_stream, "SIstring: {%s} \n", text.c_str());
  }
  return u;
}

int Unit_SIToDisplay(double value, const struct Units *u, double *out) {
  if (u == nullptr) return 1;
  // The factor is the number of SI units in one display unit: with a factor of 1000, 2500 in SI
  // shows as 2.5, and Unit_DisplayToSI turns 2.5 back into 2500.
  if (!Convert(value, u->factor, true, out)) {
    Tlm_FPrintf(g_error_stream, "Float error in converting SI value to display units.\n");
    return 1;
  }
  return 0;
}

int Unit_DisplayToSI(double value, const struct Units *u, double *out) {
  if (u == nullptr) return 1;
  if (!Convert(value, u->factor, false, out)) {
    Tlm_FPrintf(g_error_stream, "Float error in converting display value to SI value.\n");
    return 1;
  }
  return 0;
}

std::string Unit_RealValueString(double v, const Dimensions *d) {
  // These two cases return before any unit lookup: wild dimensions have no unit to convert to, and
  // a dimensionless value is shown as stored.
  if (d == nullptr || IsWild(d)) return Number(v) + " *";
  if (IsDimensionless(d)) return Number(v);
  std::string name;
  const double shown = InDisplayUnits(v, d, &name);
  return Number(shown) + " " + name;
}

const char *Tlm_UnitValue(struct Instance *i) {
  if (i == nullptr) {
    // Swapping with an empty string gives the storage back, where clear() could keep it. Text
    // pointers returned earlier become invalid.
    std::string().swap(g_result);
    return nullptr;
  }
  const enum InstanceKind k = InstanceKindOf(i);
  if (IsRealKind(k)) {
    const Dimensions *d = RealAtomDims(i);
    if (AtomAssigned(i)) return Result(Unit_RealValueString(RealAtomValue(i), d));
    if (d == nullptr || IsWild(d)) return Result("UNDEFINED *");
    if (IsDimensionless(d)) return Result("UNDEFINED ");
    const struct Units *u = DisplayUnit(d);
    // Without a usable display unit the text still ends in a blank.
    return Result(std::string("UNDEFINED ") + (u != nullptr ? u->name : ""));
  }
  if (IsIntegerKind(k)) {
    if (!AtomAssigned(i)) return Result("UNDEFINED ");
    // Integers are printed in full and do not follow g_precision.
    return Result(std::to_string(static_cast<long>(GetIntegerAtomValue(i))));
  }
  if (k == REL_INST) {
    const struct Relation *rel = RelationOf(i);
    if (rel == nullptr) return Result("0 *");
    // The number is the residual the relation already holds; nothing is evaluated here.
    return Result(Unit_RealValueString(RelationResidual(rel), Unit_FindRelDimen(i)));
  }
  return nullptr;
}

const char *Tlm_UnitlessValue(struct Instance *i, int si) {
  if (i == nullptr) return nullptr;
  const enum InstanceKind k = InstanceKindOf(i);
  double v = 0;
  const Dimensions *d = nullptr;
  if (IsRealKind(k)) {
    if (!AtomAssigned(i)) return Result("UNDEFINED");
    v = RealAtomValue(i);
    d = RealAtomDims(i);
  } else if (IsIntegerKind(k)) {
    if (!AtomAssigned(i)) return Result("UNDEFINED ");
    return Result(std::to_string(static_cast<long>(GetIntegerAtomValue(i))));
  } else if (k == REL_INST) {
    const struct Relation *rel = RelationOf(i);
    if (rel == nullptr) return Result("0");
    v = RelationResidual(rel);
    d = Unit_FindRelDimen(i);
  } else {
    return nullptr;
  }
  // Stored values are in SI already, so the SI form needs no conversion, just as the wild and
  // dimensionless cases need none.
  if (si || d == nullptr || IsWild(d) || IsDimensionless(d)) return Result(Number(v));
  return Result(Number(InDisplayUnits(v, d, nullptr)));
}

const char *Tlm_UnitDimString(const Dimensions *d, int si) {
  if (d == nullptr) return nullptr;
  if (IsWild(d)) return Result("*");
  if (IsDimensionless(d)) return Result("");
  if (si) {
    const struct Units *u = SIstring(d);
    return Result(u != nullptr ? u->name : Unit_BuildUnitsString(d, 1));
  }
  std::string name;
  const struct Units *u = DisplayUnit(d);
  if (u != nullptr) return Result(u->name);
  // SI text is the last resort when no display unit can be had, and the composed text stands in if
  // even that cannot be defined.
  const struct Units *s = SIstring(d);
  return Result(s != nullptr ? s->name : Unit_BuildUnitsString(d, 1));
}

const char *Tlm_UnitString(struct Instance *i, int si) {
  // NULL is mapped to DUMMY_INST, which matches none of the branches below, so it gets the same
  // warning and NULL result as an undimensional instance.
  const enum InstanceKind k = i != nullptr ? InstanceKindOf(i) : DUMMY_INST;
  const Dimensions *d = nullptr;
  if (IsRealKind(k)) {
    d = RealAtomDims(i);
  } else if (IsIntegerKind(k)) {
    d = Dimensionless();
  } else if (k == REL_INST) {
    const struct Relation *rel = RelationOf(i);
    // A relation instance without a relation counts as wild and shows "*", in line with the "0 *"
    // of Tlm_UnitValue.
    d = rel != nullptr ? Unit_FindRelDimen(i) : WildDimension();
  } else {
    Tlm_FPrintf(g_error_stream,
                "WARNING: (Tlm_UnitString) Called on undimensional instance\n");
    return nullptr;
  }
  return Tlm_UnitDimString(d, si);
}

int Tlm_UnitConvertValue(const struct Units *u, double value, double *out,
                         int direction) {
  if (u == nullptr || out == nullptr) return 1;
  return direction ? Unit_SIToDisplay(value, u, out) : Unit_DisplayToSI(value, u, out);
}

int Tlm_UnitGetPrecision(void) { return g_precision; }

int Tlm_UnitSetPrecision(int digits) {
  if (digits < 4 || digits > 16) return 1;
  g_precision = digits;
  return 0;
}

int Tlm_UnitSetRealValue(struct Instance *i, const char *value, const char *units,
                         int depth) {
  if (i == nullptr || !IsRealKind(InstanceKindOf(i))) return UNIT_SET_NOT_REAL;
  if (value == nullptr) return UNIT_SET_NO_NUMBER;
  char *end = nullptr;
  const double v = strtod(value, &end);
  // strtod leaves end at the start when it could read no number, which tells a missing number from
  // a real 0.
  if (end == value) return UNIT_SET_NO_NUMBER;
  if (units == nullptr || units[0] == '\0' || strcmp(units, "*") == 0) {
    SetRealAtomValue(i, v, depth);
    return UNIT_SET_OK;
  }
  // Known units are looked up by name first; only other text, such as a composed expression, goes
  // to the parser. Its position and error code are dropped, as the caller gets just
  // UNIT_SET_BAD_UNITS.
  const struct Units *u = LookupUnits(units);
  if (u == nullptr) {
    unsigned long pos = 0;
    int error = 0;
    u = FindOrDefineUnits(units, &pos, &error);
  }
  if (u == nullptr) return UNIT_SET_BAD_UNITS;
  const Dimensions *d = RealAtomDims(i);
  if (d == nullptr || IsWild(d)) {
    SetRealAtomDims(i, u->dim);
  } else if (CmpDimen(d, u->dim) != 0) {
    return UNIT_SET_WRONG_DIMS;
  }
  double si = 0;
  // Convert is called directly because Unit_DisplayToSI would print on overflow. The atom's value
  // is assigned only after this succeeds, so it always receives an SI number: 5 with a factor of
  // 0.001 is stored as 0.005.
  if (!Convert(v, u->factor, false, &si)) return UNIT_SET_OVERFLOW;
  SetRealAtomValue(i, si, depth);
  return UNIT_SET_OK;
}

void Unit_DestroyDisplayState(void) {
  Unit_DestroyDisplayList();
  // Clearing the flag makes the next use look the base units up again, so no pointer into the
  // units table is kept past this call.
  g_base_ready = false;
  for (int k = 0; k < NUM_DIMENS; k++) {
    g_si_base[k] = nullptr;
    g_display_base[k] = nullptr;
  }
  std::string().swap(g_result);
  g_precision = kDefaultPrecision;
}
