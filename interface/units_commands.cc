/* The units commands. Each checks its words first and refuses before it
 * touches the units display, so a refusal leaves the display as it was.
 * The units table is read through its one walk (ForEachUnit). */
#include "interface/units_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/cmpfunc.h"
#include "compiler/dimen.h"
#include "compiler/instance_enum.h"
#include "compiler/library.h"
#include "compiler/typedesc.h"
#include "compiler/units.h"
#include "interface/browser_children.h"
#include "interface/command_util.h"
#include "interface/help.h"
#include "interface/qlfdid.h"
#include "interface/sim_commands.h"
#include "interface/units_dimcheck.h"
#include "interface/units_display.h"
#include "utilities/list.h"
#include "utilities/print.h"

namespace {

/* The library's type of that name when it is a real atom type, else NULL. */
const struct TypeDescription *RealAtomType(const char *name) {
  // A name the library does not know gives NULL here, and the test for NULL has to come before
  // GetBaseType. The base type is compared, not the type itself, so a refinement of real passes as
  // well as real.
  const struct TypeDescription *t = Tlm_CmdFindType(name);
  return t != nullptr && GetBaseType(t) == real_type ? t : nullptr;
}

// The __LINE__ handed on is the line in this helper, whichever command asked, so it does not tell
// the callers apart.
const Dimensions *AtomDims(const struct TypeDescription *t) {
  return GetRealDimens(t, "units_commands", __LINE__);
}

/* The refusal texts of a command that takes one atom type name. */
struct AtomTypeTexts {
  const char *call_is;  /* printed first when the count is wrong */
  const char *count;    /* the result when the count is wrong */
  const char *bad_name; /* the result when the name is no real atom type */
};

/* The dimensions of the real atom type that argv[1] names; NULL after the
 * refusal. */
const Dimensions *AtomTypeDims(Tcl_Interp *interp, int argc, const char *argv[],
                               const AtomTypeTexts &texts) {
  // The count is checked before argv[1] is read. Callers take NULL to mean that the refusal is
  // already in the interpreter, and return TCL_ERROR without adding a message of their own.
  if (argc != 2) {
    Tlm_CmdFailCall(interp, texts.call_is, texts.count);
    return nullptr;
  }
  const struct TypeDescription *t = RealAtomType(argv[1]);
  if (t == nullptr) {
    Tlm_CmdFail(interp, texts.bad_name);
    return nullptr;
  }
  return AtomDims(t);
}

// Missing, wild and dimensionless dimensions are grouped because none of them has a display unit
// to look up. The NULL test stands first so that neither IsWild nor CmpDimen is handed NULL.
bool IsPlain(const Dimensions *d) {
  return d == nullptr || IsWild(d) || CmpDimen(d, Dimensionless()) == 0;
}

/* 1 when t is base or descends from it. */
bool Refines(const struct TypeDescription *t, const struct TypeDescription *base) {
  // MoreRefined picks the more refined of two related types, so getting t back means that t is at
  // or below base. A NULL base, as when the library lacks that type, makes the answer false for
  // every t, and the listing loops then simply find nothing.
  return base != nullptr && MoreRefined(t, base) == t;
}

/* The whole word as an integer in low..high. */
bool ReadInRange(const char *word, long low, long high, long *out) {
  long v = 0;
  // Both ends belong to the range: with 4 and 16, the words "4" and "16" pass and "17" is refused.
  // On refusal *out keeps its old value, so a caller must test the return before using it.
  if (!Tlm_CmdReadLong(word, &v) || v < low || v > high) return false;
  *out = v;
  return true;
}

/* The units of that name, else parsed (and defined); NULL when neither. */
const struct Units *UnitsOfText(const char *text) {
  // A name that is already defined is answered without parsing. Other text goes through
  // FindOrDefineUnits, which may add a unit to the table, so even a query such as u_get_atoms can
  // make the table grow.
  const struct Units *u = LookupUnits(text);
  if (u != nullptr) return u;
  unsigned long pos = 0;
  int error = 0;
  return FindOrDefineUnits(text, &pos, &error);
}

/* Every defined unit with exactly the dimensions d, in unit-name order. */
std::vector<const struct Units *> UnitsWithDims(const Dimensions *d) {
  struct Walk {
    const Dimensions *d;
    std::vector<const struct Units *> found;
  } walk{d, {}};
  // ForEachUnit takes a plain function and a data pointer, so the lambda captures nothing; the
  // wanted dimensions and the growing result travel in Walk.
  ForEachUnit(
      [](const struct Units *u, void *data) {
        auto *w = static_cast<Walk *>(data);
        // Units with missing or wild dimensions are left out before the comparison, so CmpDimen
        // sees real dimension sets from the table.
        if (u->dim != nullptr && !IsWild(u->dim) && CmpDimen(u->dim, w->d) == 0)
          w->found.push_back(u);
      },
      &walk);
  std::vector<const struct Units *> &v = walk.found;
  /* insertion keeps the walk's order among equals */
  for (size_t i = 1; i < v.size(); i++) {
    // The comparison function takes the units themselves, not pointers to the vector's elements,
    // so v[j] is passed as it is. With factors 1, 1000 and 0.001, the second moves ahead of the
    // first and the third stays, giving 1000, 1, 0.001. Stopping at a result of 0 is what leaves
    // equal units in place.
    for (size_t j = i; j > 0 && Unit_CmpUnitsForList(v[j - 1], v[j]) > 0; j--) {
      std::swap(v[j - 1], v[j]);
    }
  }
  return v;
}

// Appends to whatever result is already there, so callers reset the result first.
void AppendUnitNames(Tcl_Interp *interp, const std::vector<const struct Units *> &v) {
  for (const struct Units *u : v) Tcl_AppendElement(interp, u->name);
}

/* The dimensions as base symbols with their exponents: "*" wild or
 * missing, empty for none, else "M^1*L^-3", "L^(1/2)". */
std::string DimensionsText(const Dimensions *d) {
  // NULL is answered here because BrowWriteDimensions is to be given a real record to write from.
  if (d == nullptr) return "*";
  std::string out;
  BrowWriteDimensions(&out, d);
  return out;
}

/* The device word of u_dump and u_dims: 0 standard output, 1 standard
 * error, 2 the result; -1 when it is none of these. */
long Device(const char *word) {
  long dev = -1;
  // The refusal value is negative, so callers test dev < 0 first and can then use dev < 2 to tell
  // the two streams from the result.
  return ReadInRange(word, 0, 2, &dev) ? dev : -1;
}

/* The value of i as one list element, or the refusal for an instance
 * without dimensions. */
int AnswerValue(Tcl_Interp *interp, struct Instance *i, const char *undimensioned) {
  // The refusal comes before the value is read, so Tlm_UnitValue is called on instances that can
  // carry dimensions.
  if (!Unit_IsDimensionable(i)) return Tlm_CmdFail(interp, undimensioned);
  const char *text = Tlm_UnitValue(i);
  Tcl_ResetResult(interp);
  // Tcl_AppendElement quotes as needed, so a value with a blank in it, such as "3.5 m", stays one
  // element, {3.5 m}. A NULL text becomes an empty element, so the list still has length one.
  Tcl_AppendElement(interp, text != nullptr ? text : "");
  return TCL_OK;
}

/* The names and descriptions of uhelp. */
struct HelpLine {
  const char *name;
  const char *text;
};
// Both forms of uhelp walk this table from top to bottom, so the order here is the order shown,
// and a new command appears in uhelp once it has a row. The printed name column is 22 wide; a name
// that long or longer would run into its description.
const HelpLine kHelpLines[] = {
    {"u_destroy_list", "deallocate display units list"},
    {"u_setSIdef", "set SI mks as display base units"},
    {"u_getbasedef", "get current display base units list"},
    {"u_dump", "dump all global units to out, err or list"},
    {"u_dims", "dump all global dims to out, err or list"},
    {"u_dim_setverify", "turn relation dim checking noise on or off"},
    {"u_num2dim", "return simple dimension corresponding to num"},
    {"u_dim2num", "return number of a simple dimension"},
    {"u_frombasedim", "return all unit names matching base dimension"},
    {"u_fromatomdim", "return unit names matching atom dimension set"},
    {"u_getdimatoms", "get list of dimensioned atoms"},
    {"u_get_atoms", "get list of atoms matching units given"},
    {"u_change_baseunit", "change the display default unit for a dimension"},
    {"u_getprec", "get current display value precision"},
    {"u_setprec", "set new display value precision"},
    {"u_get_units", "get display units of dimensioned atom type"},
    {"u_set_user", "set user display units in string given"},
    {"u_get_list", "get all user set display units"},
    {"u_get_user", "get user set display units of dimensioned atom type"},
    {"u_clear_user", "unset user set display units of dimensioned atom"},
    {"u_getval", "get value and units of qlfdid"},
    {"u_browgetval", "get value and units of g_curinst"},
    {"u_slvgetrelval", "get value and units of indexed relation resid"},
    {"u_slvgetvarval", "get value and units of indexed variable"},
    {"u_slvgetobjval", "get value and units of objective"},
    {"uhelp", "uhelp s(=names only) l(=this list)."},
};

}  // namespace

// The larger factor comes first; equal factors put the shorter name first, and names of equal
// length are left to CmpSymbols. So "m" and "meter", both with factor 1, sort as "m", "meter".
int Unit_CmpUnitsForList(const void *a, const void *b) {
  const auto *u1 = static_cast<const struct Units *>(a);
  const auto *u2 = static_cast<const struct Units *>(b);
  if (u1->factor > u2->factor) return -1;
  if (u1->factor < u2->factor) return 1;
  const size_t l1 = strlen(u1->name), l2 = strlen(u2->name);
  if (l1 != l2) return l1 < l2 ? -1 : 1;
  return CmpSymbols(u1->name, u2->name);
}

// A stray word after the command is refused before the list is dropped.
int Tlm_UnitDestroyDisplayListCmd(ClientData, Tcl_Interp *interp, int argc,
                                  const char *[]) {
  if (argc != 1) return Tlm_CmdFail(interp, "");
  Unit_DestroyDisplayList();
  return TCL_OK;
}

// The words after the command are not looked at, so extra arguments do not stop the reset to SI.
int Tlm_UnitSetSIDefCmd(ClientData, Tcl_Interp *, int, const char *[]) {
  Unit_SetSIDefault();
  return TCL_OK;
}

int Tlm_UnitGetBaseDefCmd(ClientData, Tcl_Interp *interp, int, const char *[]) {
  Tcl_ResetResult(interp);
  // The position in the answer is the number of the base dimension, the same number that u_num2dim
  // takes. A dimension without a display unit therefore gets a placeholder; leaving it out would
  // shift the ones after it.
  for (int k = 0; k < NUM_DIMENS; k++) {
    const struct Units *u = Unit_DisplayBaseUnit(k);
    Tcl_AppendElement(interp, u != nullptr ? u->name : "undefined!");
  }
  return TCL_OK;
}

int Tlm_UnitDumpCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc < 2 || argc > 3)
    return Tlm_CmdFailCall(interp, "call is: u_dump <device #> \n",
                           "u_dump <arg> expects 0,1,2 for #.");
  // The device is settled before the result is reset or anything is printed, so a bad number
  // leaves no partial dump.
  const long dev = Device(argv[1]);
  if (dev < 0)
    return Tlm_CmdFailCall(interp, "u_dump: first arg is 0,1, or 2\n",
                           "u_dump: invalid output dev #");
  Tcl_ResetResult(interp);
  // The streams are served by DumpUnits and the command returns here, so the third word, which
  // picks the short form, matters for device 2 alone.
  if (dev < 2) {
    DumpUnits(dev == 0 ? stdout : stderr);
    return TCL_OK;
  }
  struct Walk {
    Tcl_Interp *interp;
    // The presence of a third word is what counts; its text is not read.
    bool short_form;
  } walk{interp, argc == 3};
  ForEachUnit(
      [](const struct Units *u, void *data) {
        auto *w = static_cast<Walk *>(data);
        std::string item;
        // Holds one formatted number or address at a time. Unit names go straight into the string,
        // so their length is not bound by this size.
        char buf[128];
        if (w->short_form) {
          // Room for the name plus 64: the name is padded to at least 20 characters, the factor
          // takes at most 22, and two blanks and the closing NUL follow. A one-letter name thus
          // needs at most 45 of its 65 bytes.
          item.resize(strlen(u->name) + 64);
          const int n =
              snprintf(item.data(), item.size(), "%20s %20.15g ", u->name, u->factor);
          // Cuts the string to the characters written, dropping the NUL and the unused tail. A
          // negative count from snprintf gives an empty item.
          item.resize(n > 0 ? static_cast<size_t>(n) : 0);
        } else {
          // Both strings belong to this function and are released below, after they have been
          // copied into item. Either may be NULL, which is written as empty text.
          char *si = UnitsStringSI(u);
          char *dims = WriteDimensionString(u->dim);
          // The address stands for the dimension record: units that point at the same record show
          // the same first word.
          snprintf(buf, sizeof buf, "%p ", static_cast<const void *>(u->dim));
          item = buf;
          item += u->name;
          snprintf(buf, sizeof buf, " %.16g ", u->factor);
          item += buf;
          item += si != nullptr ? si : "";
          item += ' ';
          item += dims != nullptr ? dims : "";
          free(si);
          free(dims);
        }
        Tcl_AppendElement(w->interp, item.c_str());
      },
      &walk);
  return TCL_OK;
}

int Tlm_UnitDimsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_CmdFailCall(interp, "call is: u_dims <device #> \n",
                           "u_dims <arg> expects 0,1,2 for #.");
  const long dev = Device(argv[1]);
  if (dev < 0)
    return Tlm_CmdFailCall(interp, "u_dims: first arg is 0,1, or 2\n",
                           "u_dims: invalid output dev #");
  Tcl_ResetResult(interp);
  if (dev < 2) {
    DumpDimens(dev == 0 ? stdout : stderr);
    return TCL_OK;
  }
  gl_list_t dims = DimensionsList();
  std::string out;
  // gl lists count from 1, so the loop runs from 1 through the length.
  for (unsigned long k = 1; k <= gl_length(dims); k++) {
    // The braces are written by hand so that each item has them; Tcl_AppendElement would add them
    // just where the text needs quoting. A dimensionless entry followed by mass gives " {} {M^1}",
    // with a leading blank.
    out += " {";
    out += DimensionsText(static_cast<const Dimensions *>(gl_fetch(dims, k)));
    out += "}";
  }
  Tcl_AppendResult(interp, out.c_str(), (char *)nullptr);
  return TCL_OK;
}

int Tlm_UnitDimSetVerifyCmd(ClientData, Tcl_Interp *interp, int argc,
                            const char *argv[]) {
  if (argc != 2)
    return Tlm_CmdFailCall(interp, "call is: u_dim_setverify <0,1>\n",
                           "u_dim_setverify expects a number 0 or 1.");
  long on = 0;
  if (!ReadInRange(argv[1], 0, 1, &on))
    return Tlm_CmdFailCall(interp, "u_dim_setverify: value must be 0 or 1",
                           "u_dim_setverify: invalid boolean given.");
  // The range check above limits the value to 0 or 1, so the cast to int loses nothing.
  Unit_SetDimVerify(static_cast<int>(on));
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_UnitDim2NumCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_CmdFailCall(interp, "call is: u_dim2num <M,T,L,C,Q,TMP,P,S,E,LUM> \n",
                           "u_dim2num expects 1 argument");
  // The match is exact, including case. The number returned is the index k, which u_num2dim turns
  // back into the same symbol.
  for (int k = 0; k < NUM_DIMENS; k++) {
    if (strcmp(argv[1], DimName(k)) == 0) {
      Tcl_SetObjResult(interp, Tcl_NewIntObj(k));
      return TCL_OK;
    }
  }
  return Tlm_CmdFail(interp, "u_dim2num called with unknown base dimension.");
}

int Tlm_UnitNum2DimCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_CmdFailCall(interp, "call is: u_num2dim <num> \n", "u_num2dim <arg>");
  long k = 0;
  // The upper bound is NUM_DIMENS - 1, which keeps DimName within the dimensions that exist. The
  // range is printed from the same constant, so the message follows if the number of dimensions
  // changes.
  if (!ReadInRange(argv[1], 0, NUM_DIMENS - 1, &k)) {
    Tlm_FPrintf(stderr, "u_num2dim: arg is in range 0 - %d\n", NUM_DIMENS - 1);
    return Tlm_CmdFail(interp, "u_num2dim: invalid dim #");
  }
  Tcl_ResetResult(interp);
  Tcl_AppendResult(interp, DimName(static_cast<int>(k)), (char *)nullptr);
  return TCL_OK;
}

int Tlm_UnitFromBaseDimCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_CmdFailCall(interp, "call is: u_num2dim <num> \n", "u_num2dim <arg>");
  long k = 0;
  if (!ReadInRange(argv[1], 0, NUM_DIMENS - 1, &k)) {
    Tlm_FPrintf(stderr, "u_frombasedim: arg is in range 0 - %d\n", NUM_DIMENS - 1);
    return Tlm_CmdFail(interp, "u_frombasedim: invalid dim #");
  }
  Dimensions d;
  // The number becomes a symbol and the symbol a dimension set with ParseDim; FindOrAddDimen then
  // supplies the table's record for it, and the unit walk compares against that record.
  ParseDim(&d, DimName(static_cast<int>(k)));
  Tcl_ResetResult(interp);
  AppendUnitNames(interp, UnitsWithDims(FindOrAddDimen(&d)));
  return TCL_OK;
}

int Tlm_UnitFromAtomDimCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  const Dimensions *d = AtomTypeDims(
      interp, argc, argv,
      {"call is: u_fromatomdim <atom_typename> \n", "u_fromatomdim: expects atom type.",
       "u_fromatomdim called with bad real atom name"});
  // NULL means the refusal has been given. A dimensionless atom is not turned away here, unlike in
  // u_get_units: it lists the units that have no dimensions.
  if (d == nullptr) return TCL_ERROR;
  Tcl_ResetResult(interp);
  AppendUnitNames(interp, UnitsWithDims(d));
  return TCL_OK;
}

int Tlm_UnitGetDimAtomsCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (argc != 1)
    return Tlm_CmdFailCall(interp, "call is: u_getdimatoms <no args> \n",
                           "u_getdimatoms: unexpected arg found.");
  gl_list_t types = DefinitionList();
  if (types == nullptr)
    return Tlm_CmdFail(interp, "u_getdimatoms found no type definitions.");
  // Looked up once, before the loop. If the library has no such type, Refines is false throughout
  // and the answer is an empty list, not an error.
  const struct TypeDescription *real = Tlm_CmdFindType("real");
  Tcl_ResetResult(interp);
  for (unsigned long k = 1; k <= gl_length(types); k++) {
    const auto *t = static_cast<const struct TypeDescription *>(gl_fetch(types, k));
    // This filter comes first because AtomDims is meant for real atoms, while the list holds the
    // library's other types too.
    if (!Refines(t, real)) continue;
    const Dimensions *d = AtomDims(t);
    if (IsPlain(d)) continue;
    // Name and dimensions form one element, as in {mass M^1}, so a script splits each element
    // again to get the two parts.
    const std::string item = std::string(GetName(t)) + " " + DimensionsText(d);
    Tcl_AppendElement(interp, item.c_str());
  }
  // The list made by DefinitionList is released here. The loop has no early return, and a new one
  // would have to destroy the list as well.
  gl_destroy(types);
  return TCL_OK;
}

int Tlm_UnitChangeBaseUnitCmd(ClientData, Tcl_Interp *interp, int argc,
                              const char *argv[]) {
  if (argc != 2)
    return Tlm_CmdFailCall(interp, "call is: u_change_baseunit <unit>\n",
                           "u_change_baseunit wants a simple unit arg");
  // The table is searched without parsing, so text that is not yet a unit name is refused and
  // defines nothing.
  const struct Units *u = LookupUnits(argv[1]);
  if (u == nullptr)
    return Tlm_CmdFail(interp, "u_change_baseunit called with unknown unit.");
  // A nonzero return means the unit does not measure a single base dimension, and the command then
  // fails.
  if (Unit_ChangeBaseUnit(u) != 0)
    return Tlm_CmdFail(interp, "u_change_baseunit called with non-base dimensioned unit");
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_UnitGetPrecCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (argc != 1)
    return Tlm_CmdFailCall(interp, "call is: u_getprec <no args>\n",
                           "u_getprec expects no arguments.");
  Tcl_SetObjResult(interp, Tcl_NewIntObj(Tlm_UnitGetPrecision()));
  return TCL_OK;
}

int Tlm_UnitSetPrecCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_CmdFailCall(interp, "call is: u_setprec <number>\n",
                           "u_setprec expects a number 4 to 16.");
  long digits = 0;
  // Both 4 and 16 are accepted; 3 and 17 are refused and the current precision stays.
  if (!ReadInRange(argv[1], 4, 16, &digits))
    return Tlm_CmdFailCall(interp, "u_setprec: Precision must be in range 4 - 16",
                           "u_setprec: invalid precision specified.");
  Tlm_UnitSetPrecision(static_cast<int>(digits));
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_UnitGetAtomsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_CmdFailCall(interp, "call is: u_get_atoms <unit>\n",
                           "u_get_atoms wants a units string arg");
  const struct Units *u = UnitsOfText(argv[1]);
  if (u == nullptr)
    return Tlm_CmdFail(interp, "u_get_atoms unable to parse the units given.");
  gl_list_t types = DefinitionList();
  // This is the last refusal. It comes before the display is touched below, so a failed call
  // leaves the user's units alone.
  if (types == nullptr)
    return Tlm_CmdFail(interp, "u_get_atoms found no type definitions.");
  Unit_EnsureBaseUnits();
  UnitDisplayEntry *e = Unit_FindDisplayEntry(u->dim);
  // Asking for atoms also makes the given unit the user's display unit for its dimensions, just as
  // u_set_user does.
  if (e != nullptr) e->user = u;
  const struct TypeDescription *real = Tlm_CmdFindType("real");
  const struct TypeDescription *real_constant = Tlm_CmdFindType("real_constant");
  Tcl_ResetResult(interp);
  // Two passes over one list put the real atoms ahead of the constants, whatever their order in
  // the library. The list must therefore live until the second pass is done.
  for (unsigned long k = 1; k <= gl_length(types); k++) {
    const auto *t = static_cast<const struct TypeDescription *>(gl_fetch(types, k));
    if (!Refines(t, real)) continue;
    const Dimensions *d = AtomDims(t);
    // Atoms with wild dimensions are left out: they are not tied to the dimensions of the given
    // unit.
    if (d != nullptr && !IsWild(d) && CmpDimen(d, u->dim) == 0)
      Tcl_AppendElement(interp, GetName(t));
  }
  for (unsigned long k = 1; k <= gl_length(types); k++) {
    const auto *t = static_cast<const struct TypeDescription *>(gl_fetch(types, k));
    if (!Refines(t, real_constant)) continue;
    // Constants keep their dimensions apart from real atoms and are read with GetConstDimens,
    // which is why they need a loop of their own.
    const Dimensions *d = GetConstDimens(t, "units_commands", __LINE__);
    if (d != nullptr && CmpDimen(d, u->dim) == 0) Tcl_AppendElement(interp, GetName(t));
  }
  gl_destroy(types);
  return TCL_OK;
}

int Tlm_UnitGetUnitsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  const Dimensions *d = AtomTypeDims(
      interp, argc, argv,
      {"call is: u_get_units <atom_typename> \n", "u_get_units: expects atom type.",
       "u_get_units called with bad real atom name"});
  if (d == nullptr) return TCL_ERROR;
  Tcl_ResetResult(interp);
  // An atom without usable dimensions is a normal case: the command succeeds with an empty result.
  if (IsPlain(d)) return TCL_OK;
  UnitDisplayEntry *e = Unit_FindDisplayEntry(d);
  const struct Units *u = nullptr;
  // The user's choice wins; otherwise the unit is built from the current base units. A missing
  // entry and a failed build both leave u NULL and meet in the one refusal below.
  if (e != nullptr) u = e->user != nullptr ? e->user : Unit_FundamentalUnits(e);
  if (u == nullptr)
    return Tlm_CmdFail(interp, "u_get_units: unable to define fundamental units!");
  Tcl_AppendResult(interp, u->name, (char *)nullptr);
  return TCL_OK;
}

int Tlm_UnitSetUserCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_CmdFailCall(interp, "call is: u_set_user <unit>\n",
                           "u_set_user wants a units string arg");
  const struct Units *u = UnitsOfText(argv[1]);
  if (u == nullptr)
    return Tlm_CmdFail(interp, "u_set_user unable to parse the units given.");
  // The base units are set up before the entry is looked up, in the same order as in u_get_atoms.
  Unit_EnsureBaseUnits();
  UnitDisplayEntry *e = Unit_FindDisplayEntry(u->dim);
  // The choice is kept per dimension set, not per atom type. It replaces an earlier choice for the
  // same dimensions and applies to all atom types that share them.
  if (e != nullptr) e->user = u;
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_UnitGetUserCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  const Dimensions *d = AtomTypeDims(
      interp, argc, argv,
      {"call is: u_get_user <atom_typename> \n", "u_get_user: expects atom type.",
       "u_get_user called with bad real atom name"});
  if (d == nullptr) return TCL_ERROR;
  Tcl_ResetResult(interp);
  if (IsPlain(d)) return TCL_OK;
  UnitDisplayEntry *e = Unit_FindDisplayEntry(d);
  // Reports the user's choice alone: without one the answer is the word "default", where
  // u_get_units would work out the fundamental unit.
  Tcl_AppendResult(interp, e != nullptr && e->user != nullptr ? e->user->name : "default",
                   (char *)nullptr);
  return TCL_OK;
}

int Tlm_UnitGetListCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (argc != 1)
    return Tlm_CmdFailCall(interp, "call is: u_get_list <no args> \n",
                           "u_get_list: expects no arguments.");
  gl_list_t list = Unit_DisplayList();
  Tcl_ResetResult(interp);
  for (unsigned long k = 1; k <= gl_length(list); k++) {
    const auto *e = static_cast<const UnitDisplayEntry *>(gl_fetch(list, k));
    // Entries without a user unit are skipped, so a position in the answer says nothing about the
    // position in the display list.
    if (e->user != nullptr) Tcl_AppendElement(interp, e->user->name);
  }
  return TCL_OK;
}

int Tlm_UnitClearUserCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  const Dimensions *d = AtomTypeDims(
      interp, argc, argv,
      {"call is: u_clear_user <atom_typename> \n", "u_clear_user: expects atom type.",
       "u_clear_user called with bad real atom name"});
  if (d == nullptr) return TCL_ERROR;
  // A plain atom has nothing to clear, and the command still succeeds.
  if (!IsPlain(d)) {
    UnitDisplayEntry *e = Unit_FindDisplayEntry(d);
    // Clearing works on the dimension set, so other atom types with the same dimensions go back to
    // the default too.
    if (e != nullptr) e->user = nullptr;
  }
  Tcl_ResetResult(interp);
  return TCL_OK;
}

// The search leaves its find in g_search_inst, which is shared: a later u_browgetval with the
// search word reads that same instance.
int Tlm_UnitGetValCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return Tlm_CmdFail(interp, "u_getval expected <qlfdid>");
  /* the search succeeds only on an instance, so a value is always read from one */
  if (Tlm_QlfdidSearch(argv[1], 0) != 0 || g_search_inst == nullptr)
    return Tlm_CmdFail(interp, "u_getval: QlfdidSearchCmd error", argv[1], " not found.");
  return AnswerValue(interp, g_search_inst, "u_getval called on undimensioned object.");
}

int Tlm_UnitBrowGetValCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                          const char *argv[]) {
  // The help check runs before the words are counted, so a request for help is answered even where
  // the count would be refused.
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  if (argc > 2) return Tlm_CmdFail(interp, "u_browgetval [search]");
  // Three letters are compared, so "sea" and "search" are both accepted.
  if (argc == 2 && strncmp(argv[1], "sea", 3) != 0)
    return Tlm_CmdFail(interp, "Error: ", argv[0], " incorrect argument", argv[1]);
  // With the search word the instance last found by a search is read, without it the browser's
  // current one. Either may be unset, hence the NULL check that follows.
  struct Instance *i = argc == 2 ? g_search_inst : g_curinst;
  if (i == nullptr) return Tlm_CmdFail(interp, "u_browgetval called with no instance.");
  return AnswerValue(interp, i, "u_browgetval called on undimensioned object.");
}

int Tlm_UnitHelpCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc > 2)
    return Tlm_CmdFailCall(interp, "call is: uhelp [s,l] \n",
                           "Too many args to uhelp. Want 0 or 1 args");
  Tcl_ResetResult(interp);
  // Without an argument the names come back as a Tcl list for scripts; the s and l forms print to
  // standard output and leave the result empty.
  if (argc == 1) {
    for (const HelpLine &h : kHelpLines) Tcl_AppendElement(interp, h.name);
    return TCL_OK;
  }
  // The first letter decides, so "long" works like "l".
  const char mode = argv[1][0];
  if (mode != 's' && mode != 'l')
    return Tlm_CmdFail(interp, "uhelp: argument must begin with s or l");
  for (const HelpLine &h : kHelpLines) {
    // The short form prints the same padded name column with empty text after it, so its lines end
    // in blanks.
    Tlm_FPrintf(stdout, "%-22s%s\n", h.name, mode == 'l' ? h.text : "");
  }
  Tlm_FPrintf(stdout, "\n");
  return TCL_OK;
}
