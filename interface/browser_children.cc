/* The browser's child list. Each listing is built as one text and handed
 * to the interpreter once, so its cost follows the number of children.
 * Every element goes through the list-item helper: an element whose name
 * holds a brace (a symbol subscript) stays one element. */
#include "interface/browser_children.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/childlist.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/logrel_query.h"
#include "compiler/relation_query.h"
#include "compiler/setinst.h"
#include "compiler/statement.h"
#include "compiler/typedesc.h"
#include "interface/command_util.h"
#include "interface/help.h"
#include "interface/list_items.h"
#include "interface/qlfdid.h"
#include "interface/sim_commands.h"
#include "interface/units_display.h"
#include "utilities/print.h"

// Turns the children of one instance into Tcl list elements of name and type or name and value.
// Tlm_BrowChildListCmd picks the instance and stores the child number and mode in the two globals;
// BrowWriteInstance then chooses the writer for atoms and relations, arrays or models. The writers
// filter the children and share the text helpers further down. They read the globals directly, so
// a caller that enters at BrowWriteInstance or BrowWriteAtomChildren gets whatever the last
// listing left there.
int g_brow_show_value = 0;
int g_brow_child_limit = 0;

namespace {

/* The set text stops growing once it reaches this length. */
constexpr size_t kSetCut = 176;

/* Value kinds: fundamental children, constants and atoms. */
bool IsValueKind(unsigned int k) {
  return InstKindIsFundamental(k) || InstKindIsConstant(k) || InstKindIsAtom(k);
}

bool IsRealOrRelation(unsigned int k) {
  return k == REAL_INST || k == REAL_ATOM_INST || k == REAL_CONSTANT_INST ||
         k == REL_INST;
}

/* The display-units value text of i, "????" when there is none. */
std::string UnitValueText(struct Instance *i) {
  const char *text = Tlm_UnitValue(i);
  return text != nullptr ? std::string(text) : std::string("????");
}

/* Appends "{" inner "}" (or the list's own quoting of inner) and a blank. */
void AppendElement(std::string *out, const std::string &inner) {
  Tlm_ListAppendBraced(out, inner.c_str());
  *out += ' ';
}

/* The element of one array element or model part, by the rule shared by
 * both lists. */
void AppendPart(std::string *out, struct Instance *parent, struct Instance *child,
                unsigned long pos, const struct InstanceNamePart &name) {
  std::string inner;
  BrowWriteNamePart(&inner, name);
  const unsigned int k = InstanceKindOf(child);
  // In value mode reals and relations take their text from UnitValueText, to appear in display
  // units. Other kinds go to AtomWriteTypeOrValue, which writes its own " = " or " IS_A ".
  if (g_brow_show_value && child != nullptr && IsRealOrRelation(k)) {
    inner += k == REL_INST ? " : " : " = ";
    inner += UnitValueText(child);
  } else if (g_brow_show_value && child != nullptr && k == LREL_INST) {
    // AtomWriteTypeOrValue adds the value of a logical relation without a mark, so the colon is
    // written here, as in "c : TRUE".
    inner += " : ";
    AtomWriteTypeOrValue(&inner, parent, child, pos);
  } else {
    AtomWriteTypeOrValue(&inner, parent, child, pos);
  }
  AppendElement(out, inner);
}

// Takes the flags from the child list of the type. With no such list, or a position past its end,
// the child counts as visible, so it is listed rather than lost.
unsigned int ChildFlags(struct Instance *i, unsigned long pos) {
  struct TypeDescription *d = InstanceTypeDesc(i);
  struct ChildList *cl = d != nullptr ? GetChildList(d) : nullptr;
  if (cl == nullptr || pos > ChildListLength(cl)) return child_visible;
  return ChildListFlags(cl, pos);
}

bool LimitSelects(unsigned long n) {
  // The first test keeps out 0, which stands for all children and would otherwise pass as 0 <= n.
  return g_brow_child_limit >= 1 && static_cast<unsigned long>(g_brow_child_limit) <= n;
}

void WriteArrayChildren(std::string *out, struct Instance *array) {
  const unsigned long n = NumberChildren(array);
  for (unsigned long c = 1; c <= n; c++) {
    struct Instance *child = InstanceChild(array, c);
    // A missing array element is left out, whereas WriteModelChildren lists a missing part.
    if (child == nullptr) continue;
    struct TypeDescription *d = InstanceTypeDesc(child);
    if (d != nullptr && !TypeShow(d)) continue;
    AppendPart(out, array, child, c, ChildName(array, c));
  }
}

void WriteModelChildren(std::string *out, struct Instance *model, int atoms, int passed) {
  const unsigned long n = NumberChildren(model);
  unsigned long first = 1, last = n;
  // A child number outside 1 to n, negative ones included, leaves the full range in place.
  if (LimitSelects(n)) first = last = static_cast<unsigned long>(g_brow_child_limit);
  for (unsigned long c = first; c <= last; c++) {
    const unsigned int flags = ChildFlags(model, c);
    // A nonzero child number switches the flag filters off, so a part asked for by number is shown
    // even when hidden or passed. With 0 the part must be visible, and a passed one also needs
    // PASSED.
    const bool considered =
        g_brow_child_limit != 0 ||
        ((flags & child_visible) && (!(flags & child_passed) || passed));
    if (!considered) continue;
    struct Instance *child = InstanceChild(model, c);
    if (child != nullptr) {
      struct TypeDescription *d = InstanceTypeDesc(child);
      // This test applies even to a part asked for by number.
      if (d != nullptr && !TypeShow(d)) continue;
      const unsigned int k = InstanceKindOf(child);
      if (g_brow_child_limit == 0) {
        // Relations and logical relations count as atoms here, so they too need ATOMS.
        if ((InstKindIsConstant(k) || InstKindIsAtom(k) || k == REL_INST ||
             k == LREL_INST) &&
            !atoms)
          continue;
        // An array whose element type is hidden is dropped whole. An empty array has no element to
        // ask and stays.
        if (InstKindIsArray(k) && NumberChildren(child) > 0 &&
            !BrowTypeOfArrayIsShown(InstanceChild(child, 1)))
          continue;
      }
    }
    // A NULL child skips the type tests above and still gets an element, which says that the
    // instance is missing.
    AppendPart(out, model, child, c, ChildName(model, c));
  }
}

/* The atom-children elements of i appended to out; false when there are
 * none. */
bool WriteAtomChildren(std::string *out, struct Instance *i) {
  const unsigned long n = i != nullptr ? NumberChildren(i) : 0;
  if (n == 0) return false;
  unsigned long first = 1, last = n;
  const bool one = LimitSelects(n);
  if (one) first = last = static_cast<unsigned long>(g_brow_child_limit);
  for (unsigned long c = first; c <= last; c++) {
    // Unlike in WriteModelChildren, a child number outside 1 to n does not lift this filter; one
    // within the range does.
    if (!one && !(ChildFlags(i, c) & child_visible)) continue;
    struct Instance *child = InstanceChild(i, c);
    if (child == nullptr) continue;
    const struct InstanceNamePart name = ChildName(i, c);
    std::string inner = name.u.name != nullptr ? name.u.name : "";
    // The marks below start with a blank of their own, so two blanks stand between name and mark.
    inner += ' ';
    const unsigned int k = InstanceKindOf(child);
    if (!g_brow_show_value) {
      inner += " IS_A ";
      inner += InstanceType(child);
      inner += ' ';
    } else if (IsRealOrRelation(k)) {
      inner += k == REL_INST ? " : " : " = ";
      inner += UnitValueText(child);
    } else {
      inner += k == LREL_INST ? " : " : " = ";
      BrowInstAtomValue(&inner, child);
    }
    AppendElement(out, inner);
  }
  // True means that i has children, even if the filters left out all of them and nothing was
  // appended.
  return true;
}

}  // namespace

void BrowWriteNamePart(std::string *buf, struct InstanceNamePart part) {
  switch (part.t) {
    case IntArrayIndex:
      *buf += "[" + std::to_string(part.u.index) + "]";
      return;
    case StrArrayIndex:
      *buf += "['";
      *buf += part.u.name;
      *buf += "']";
      return;
    case StrName:
      if (part.u.name != nullptr) *buf += part.u.name;
      return;
  }
}

void BrowWriteDimensions(std::string *buf, const Dimensions *d) {
  if (d == nullptr) return;
  if (IsWild(d)) {
    *buf += "*";
    return;
  }
  bool any = false;
  char factor[64];
  for (int k = 0; k < NUM_DIMENS; k++) {
    const Fraction f = GetDimFraction(d, k);
    if (Numerator(f) == 0) continue;
    if (Denominator(f) == 1) {
      snprintf(factor, sizeof factor, "%s^%d", DimName(k), Numerator(f));
    } else {
      snprintf(factor, sizeof factor, "%s^(%d/%d)", DimName(k), Numerator(f),
               Denominator(f));
    }
    // The star goes before each factor except the first, so none is left over when later exponents
    // are zero.
    if (any) *buf += "*";
    *buf += factor;
    any = true;
  }
  if (!any) buf->clear();
}

int BrowWriteSet(std::string *buf, const struct SetInstValue *set) {
  /* a set without a value yet has no elements to show */
  const enum SetInstValueKind kind = set != nullptr ? KindOfSet(set) : empty_set;
  if (kind == empty_set) {
    *buf += "[]";
    return 0;
  }
  if (kind != integer_set && kind != string_set) {
    fprintf(stderr, "Error in BrowWriteSet\n");
    return 1;
  }
  std::string list;
  const unsigned long n = Cardinality(set);
  bool cut = false;
  for (unsigned long e = 1; e <= n; e++) {
    if (e > 1) list += ",";
    if (kind == integer_set) {
      list += std::to_string(FetchIntMember(set, e));
    } else {
      list += "'";
      list += FetchStrMember(set, e);
      list += "'";
    }
    // The length is tested after a whole element is added, so no element is split and the text may
    // pass the limit. With 90 two-digit integers the list has 3 * e - 1 characters after e
    // elements and stops at e = 59 with 176. The test e < n keeps a complete list from being
    // marked as cut.
    if (list.size() >= kSetCut && e < n) {
      cut = true;
      break;
    }
  }
  *buf += "[" + list + (cut ? "...]" : "]");
  return 0;
}

// The order of the tests matters. Relations, logical relations, WHENs and dummies must leave
// before the panic on kinds that hold no value, and the unassigned test must come before the reads
// in the switch.
int BrowInstAtomValue(std::string *buf, struct Instance *i) {
  const unsigned int k = InstanceKindOf(i);
  char text[64];
  if (k == REL_INST) {
    const struct Relation *rel = GetInstanceRelationOnly(i);
    if (rel == nullptr) return 1;
    snprintf(text, sizeof text, "%.*g", Tlm_UnitGetPrecision(), RelationResidual(rel));
    *buf += text;
    return 0;
  }
  if (k == LREL_INST) {
    const struct LogRelation *lr = GetInstanceLogRelOnly(i);
    if (lr == nullptr) return 1;
    *buf += LogRelResidual(lr) ? "TRUE" : "FALSE";
    return 0;
  }
  if (k == WHEN_INST || k == DUMMY_INST) return 0;
  if (!IsValueKind(k))
    Tlm_Panic(2, nullptr, "Unrecognized atom type in BrowInstAtomValue\n");
  if (!AtomAssigned(i)) {
    *buf += "UNDEFINED";
    return 0;
  }
  switch (k) {
    case SYMBOL_INST:
    case SYMBOL_ATOM_INST:
    case SYMBOL_CONSTANT_INST:
      *buf += "'";
      *buf += GetSymbolAtomValue(i);
      *buf += "'";
      return 0;
    case REAL_INST:
    case REAL_ATOM_INST:
    case REAL_CONSTANT_INST:
      // The precision is fixed here, whereas the residual of a relation above follows the display
      // precision.
      snprintf(text, sizeof text, "%.6g", RealAtomValue(i));
      *buf += text;
      return 0;
    case INTEGER_INST:
    case INTEGER_ATOM_INST:
    case INTEGER_CONSTANT_INST:
      snprintf(text, sizeof text, "%ld", static_cast<long>(GetIntegerAtomValue(i)));
      *buf += text;
      return 0;
    case BOOLEAN_INST:
    case BOOLEAN_ATOM_INST:
    case BOOLEAN_CONSTANT_INST:
      *buf += GetBooleanAtomValue(i) ? "TRUE" : "FALSE";
      return 0;
    // A kind newly accepted by IsValueKind lands here and is read as a set unless it gets its own
    // case.
    default: /* the set kinds */
      return BrowWriteSet(buf, SetAtomList(i));
  }
}

void AtomWriteTypeOrValue(std::string *buf, struct Instance *parent,
                          struct Instance *child, unsigned long pos) {
  if (child == nullptr) {
    // Positions count from 1. Without a parent and a position the declaration cannot be looked up,
    // so the text says no more than that the instance is missing.
    if (parent == nullptr || pos == 0) {
      *buf += " IS_A NULL_INSTANCE";
      return;
    }
    const struct Statement *s = ChildDeclaration(parent, pos);
    // STAT_WRONG on the declaring statement makes the gap permanent; when no statement is found,
    // it is called temporary.
    const bool wrong = s != nullptr && (GetStatContext(s) & STAT_WRONG) != 0;
    *buf += wrong ? " IS_A NULL_INSTANCE PERMANENTLY" : " IS_A NULL_INSTANCE TEMPORARILY";
    return;
  }
  const unsigned int k = InstanceKindOf(child);
  // A relation without its record fails this test and falls to the switch, which is why the
  // REL_INST case there can write NULL_RELATION unconditionally.
  if (IsValueKind(k) || (k == REL_INST && GetInstanceRelationOnly(child) != nullptr)) {
    if (g_brow_show_value) {
      *buf += " = ";
      BrowInstAtomValue(buf, child);
    } else if (k == SET_INST || k == SET_ATOM_INST) {
      *buf += " IS_A ";
      *buf += InstanceType(child);
      *buf += IntegerSetInstance(child) ? " OF integer_constant" : " OF symbol_constant";
    } else {
      *buf += " IS_A ";
      *buf += InstanceType(child);
    }
    return;
  }
  switch (k) {
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST: {
      struct TypeDescription *base = GetArrayBaseType(InstanceTypeDesc(child));
      *buf += " IS_A ARRAY OF ";
      if (base != nullptr) *buf += GetName(base);
      *buf += " REFINEMENTS";
      return;
    }
    case MODEL_INST:
      *buf += " IS_A ";
      *buf += InstanceType(child);
      return;
    case WHEN_INST:
      *buf += " IS_A when";
      return;
    case DUMMY_INST:
      // In value mode an unselected part adds nothing, so its element holds just the name.
      if (!g_brow_show_value) *buf += " IS_A UnSelectedPart";
      return;
    case LREL_INST:
      if (GetInstanceLogRelOnly(child) == nullptr) {
        *buf += " IS_A NULL_LOGIC_RELATION";
      } else if (g_brow_show_value) {
        BrowInstAtomValue(buf, child);
      } else {
        *buf += " IS_A logic_relation";
      }
      return;
    case REL_INST:
      *buf += " IS_A NULL_RELATION";
      return;
    default:
      fprintf(stderr, "Unknown instance type in AtomWriteTypeOrValue.\n");
      *buf += " IS_A UNKNOWN_INSTANCE_TYPE";
      return;
  }
}

// The first element stands for the whole array. For a two-dimensional array the question passes
// from its first row to the first element of that row, whose type decides. Empty arrays and
// unknown kinds count as shown.
int BrowTypeOfArrayIsShown(struct Instance *elem) {
  if (elem == nullptr) return 1;
  const unsigned int k = InstanceKindOf(elem);
  if (IsValueKind(k) || k == MODEL_INST || k == REL_INST || k == LREL_INST ||
      k == WHEN_INST || k == DUMMY_INST) {
    struct TypeDescription *d = InstanceTypeDesc(elem);
    return d == nullptr || TypeShow(d) ? 1 : 0;
  }
  if (InstKindIsArray(k)) {
    return NumberChildren(elem) > 0 ? BrowTypeOfArrayIsShown(InstanceChild(elem, 1)) : 1;
  }
  fprintf(stderr, "Unknown child type found in BrowTypeOfArrayIsShown\n");
  return 1;
}

int BrowWriteAtomChildren(Tcl_Interp *interp, struct Instance *i) {
  std::string out;
  if (!WriteAtomChildren(&out, i)) return 1;
  Tcl_AppendResult(interp, out.c_str(), (char *)nullptr);
  return 0;
}

// Fundamental, constant, WHEN and dummy instances match no writer and give an empty text. An
// unrecognized kind also returns 0, so a caller can tell it just by the result text.
int BrowWriteInstance(Tcl_Interp *interp, struct Instance *i, int atoms, int passed) {
  const unsigned int k = InstanceKindOf(i);
  std::string out;
  if (InstKindIsAtom(k) || k == REL_INST || k == LREL_INST) {
    WriteAtomChildren(&out, i);
  } else if (InstKindIsArray(k)) {
    if (NumberChildren(i) > 0 && BrowTypeOfArrayIsShown(InstanceChild(i, 1)))
      WriteArrayChildren(&out, i);
  } else if (k == MODEL_INST) {
    WriteModelChildren(&out, i, atoms, passed);
  } else if (!InstKindIsFundamental(k) && !InstKindIsConstant(k) && k != WHEN_INST &&
             k != DUMMY_INST) {
    Tcl_SetResult(interp, (char *)"Unrecognized type in BrowWriteInstance", TCL_STATIC);
    return 0;
  }
  // Adds to what the result already holds, so a caller that wants the list alone must reset the
  // result first, as Tlm_BrowChildListCmd does.
  Tcl_AppendResult(interp, out.c_str(), (char *)nullptr);
  return 0;
}

int Tlm_BrowChildListCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                         const char *argv[]) {
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  if (argc < 3 || argc > 6) {
    return Tlm_CmdFail(interp, "Usage : ",
                       "<current,search> <all,N> [\"TYPE\",\"VALUE\"] [\"ATOMS\"] "
                       "[\"PASSED\"]");
  }
  struct Instance *i = nullptr;
  // Three letters are compared, so "cur" and "current" both match.
  if (strncmp(argv[1], "cur", 3) == 0) {
    i = g_curinst;
  } else if (strncmp(argv[1], "sea", 3) == 0) {
    i = g_search_inst;
  } else {
    return Tlm_CmdFail(interp, "Invalid args : should be \"current\" or \"search\" ");
  }
  Tcl_ResetResult(interp);
  // Having no instance is not an error: the list is empty, and the stored mode and child number
  // stay as they were.
  if (i == nullptr) return TCL_OK;
  int limit = 0;
  if (strncmp(argv[2], "all", 3) != 0) {
    const long n = strtol(argv[2], nullptr, 10);
    // strtol gives 0 for text without a leading number as well as for "0". Since 0 is reserved for
    // all children, both are refused.
    if (n == 0)
      return Tlm_CmdFail(interp, "Invalid args : should be \"all\" or an integer");
    // With a 64-bit long, a plain cast could turn 4294967296 into 0 and so list all children;
    // clamping keeps it a large number.
    limit = n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
  }
  // Stored after the checks, so a refused call leaves the last child number alone.
  g_brow_child_limit = limit;
  int atoms = 0, passed = 0;
  // The words may come in any order and unknown ones are ignored. If TYPE and VALUE are both
  // given, the last one wins; with neither, the mode carries over from the last listing, while the
  // two filters start at 0 on each call.
  for (int a = 3; a < argc; a++) {
    if (strcmp(argv[a], "TYPE") == 0) g_brow_show_value = 0;
    if (strcmp(argv[a], "VALUE") == 0) g_brow_show_value = 1;
    if (strcmp(argv[a], "ATOMS") == 0) atoms = 1;
    if (strcmp(argv[a], "PASSED") == 0) passed = 1;
  }
  BrowWriteInstance(interp, i, atoms, passed);
  return TCL_OK;
}
