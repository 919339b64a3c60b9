/* METHOD and assignment commands. Every refusal answers through the
 * command layer's helpers and assigns nothing; the value "UNDEFINED" leaves
 * a value as it is. */
#include "interface/browser_method.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/instance_query.h"
#include "compiler/instance_types.h"
#include "compiler/instance_value.h"
#include "compiler/interp_frame.h"
#include "compiler/interp_run.h"
#include "compiler/name.h"
#include "compiler/statio.h"
#include "interface/command_util.h"
#include "interface/help.h"
#include "interface/qlfdid.h"
#include "interface/sim_commands.h"
#include "interface/units_display.h"
#include "utilities/print.h"

namespace {

// The command's name as the start of brow_runmethod's refusals. The two switch readers get argv[0]
// instead, so their messages show the name the caller typed.
constexpr const char kCmdName[] = "brow_runmethod";

bool IsUndefined(const char *value) { return strcmp(value, "UNDEFINED") == 0; }

/* The leading decimal number of text, 0 without digits, kept in the range
 * of an integer atom. */
int LeadingInteger(const char *text) {
  // Text after the digits is ignored and a value beyond int is cut to the nearest limit: "12abc"
  // gives 12, "abc" gives 0, and "99999999999" gives 2147483647. The caller gets no sign that
  // either happened, so an integer assignment from odd text still counts as done.
  errno = 0;
  const long v = strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

/* 1 for TRUE, 0 for FALSE, -1 for a text that is neither. */
int BooleanText(const char *value) {
  // The comparison works on a lowered copy, so the caller's text stays as it was and "TRUE",
  // "True" and "true" are the same answer. The whole word has to match: "t" or "01" gives -1,
  // which Tlm_BrowAssignValue turns into a refusal.
  std::string lowered(value);
  BrowLowerCase(lowered.data());
  if (lowered == "true" || lowered == "1" || lowered == "yes") return 1;
  if (lowered == "false" || lowered == "0" || lowered == "no") return 0;
  return -1;
}

/* Refuses with text as the result; 1. */
int Refuse(Tcl_Interp *interp, const char *text) {
  // The constant 1 lets Tlm_BrowAssignValue and Tlm_BrowSetAtomAttribute set the message and
  // return their refusal code in one statement. It is their own code, which AssignAnswer later
  // translates into TCL_ERROR.
  Tlm_CmdFail(interp, text);
  return 1;
}

/* The answer of an assignment: TCL_OK with an empty result, or TCL_ERROR
 * with the refusal's text. */
int AssignAnswer(Tcl_Interp *interp, struct Instance *i, const char *value,
                 const char *units) {
  // This test comes before the instance is looked at, so "UNDEFINED" succeeds with an empty result
  // even for an instance of a kind that would refuse a value. That lets a script of assignments
  // run past entries that had no value.
  if (IsUndefined(value)) {
    Tcl_ResetResult(interp);
    return TCL_OK;
  }
  // A successful assignment writes nothing to the result, so text left by the name lookup would
  // otherwise show up as this command's answer.
  Tcl_ResetResult(interp);
  return Tlm_BrowAssignValue(interp, i, value, units) == 0 ? TCL_OK : TCL_ERROR;
}

/* Reads the value of -backtrace or -stopOnErr: 0 with *on set, or
 * TCL_ERROR with the "Non-boolean value" text appended. */
int ReadSwitch(Tcl_Interp *interp, const char *cmd, const char *option, const char *value,
               int *on) {
  int v = 0;
  // Tcl_GetInt leaves its own message when the text is no integer, and the append puts the
  // option's name behind it. A word such as "yes" therefore fails here, while 2 is a proper
  // integer and fails in the range test below. *on is written just for 0 and 1.
  if (Tcl_GetInt(interp, value, &v) != TCL_OK) {
    Tcl_AppendResult(interp, "Non-boolean value (", value, ") given for ", cmd, " ",
                     option, (char *)nullptr);
    return TCL_ERROR;
  }
  if (v != 0 && v != 1) {
    return Tlm_CmdFail(interp, "Non-boolean value (", value, ") given for ", cmd, " ",
                       option);
  }
  *on = v;
  return TCL_OK;
}

}  // namespace

void BrowLowerCase(char *text) {
  if (text == nullptr) return;
  for (char *p = text; *p != '\0'; p++) {
    // Letters outside A to Z, including accented ones, pass through unchanged whatever the locale
    // is. The length stays the same, which is what lets BooleanText run this directly on a
    // string's own buffer.
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
}

int Tlm_BrowAssignValue(Tcl_Interp *interp, struct Instance *i, const char *value,
                        const char *units) {
  if (i == nullptr || value == nullptr) return Refuse(interp, "Given instance is NULL");
  switch (InstanceKindOf(i)) {
    case REAL_INST:
    case REAL_CONSTANT_INST:
    case REAL_ATOM_INST:
      // The units helper parses the number and the units together and reports what went wrong by
      // code, which this switch turns into the user's text. A code not listed here still counts as
      // refused, but with an empty result.
      switch (Tlm_UnitSetRealValue(i, value, units, 0)) {
        case UNIT_SET_OK:
          return 0;
        case UNIT_SET_BAD_UNITS:
          return Refuse(interp, "Unparseable units given - Not assigned.");
        case UNIT_SET_WRONG_DIMS:
          return Refuse(interp, "Dimensionally incompatible units - Not assigned.");
        case UNIT_SET_OVERFLOW:
          return Refuse(interp, "Overflow in converting to SI value--Not assigned.");
        case UNIT_SET_NO_NUMBER:
          return Refuse(interp, "Unparseable value given - Not assigned.");
        default:
          Tcl_ResetResult(interp);
          return 1;
      }
    case INTEGER_INST:
    case INTEGER_CONSTANT_INST:
    case INTEGER_ATOM_INST:
      // Both conditions are needed: an integer constant that has no value yet may still receive
      // its first one, and a later attempt on it is refused. The test stands before the text is
      // read, so the old value survives a refusal.
      if (!AtomMutable(i) && AtomAssigned(i))
        return Refuse(interp, "Attempting to assign to an immutable integer");
      SetIntegerAtomValue(i, LeadingInteger(value), 0);
      return 0;
    case BOOLEAN_INST:
    case BOOLEAN_CONSTANT_INST:
    case BOOLEAN_ATOM_INST: {
      const int b = BooleanText(value);
      if (b < 0) return Refuse(interp, "Incorrect boolean value");
      SetBooleanAtomValue(i, b, 0);
      return 0;
    }
    case SYMBOL_INST:
    case SYMBOL_ATOM_INST:
      // The text is interned first, because symbols are compared by pointer elsewhere, as in
      // BrowChildByIdentifier.
      SetSymbolAtomValue(i, AddSymbol(value));
      return 0;
    case SYMBOL_CONSTANT_INST:
      // Unlike the immutable integer, a symbol constant that already has a value reports success
      // and keeps it.
      if (!AtomAssigned(i)) SetSymbolAtomValue(i, AddSymbol(value));
      return 0;
    case SET_INST:
    case SET_ATOM_INST:
      return 0;
    default:
      return Refuse(interp, "The argument to assign is not a atom");
  }
}

int Tlm_BrowSetAtomAttribute(Tcl_Interp *interp, struct Instance *i, Symbol name,
                             unsigned int kind, const void *value) {
  if (interp == nullptr) return 1;
  if (i == nullptr || name == nullptr || value == nullptr)
    return Refuse(interp, "Bad input to C Tlm_BrowSetAtomAttribute");
  // The child is looked up by its interned name and its kind must equal the kind passed in. This
  // matters because value is an untyped pointer: kind alone decides whether it is read as a
  // double, a long, an int or a text, so a wrong pairing by the caller would read the wrong
  // memory.
  struct Instance *child = ChildByChar(i, name);
  if (child == nullptr || InstanceKindOf(child) != kind)
    return Refuse(interp, "Mismatched input to C Tlm_BrowSetAtomAttribute");
  switch (kind) {
    case REAL_INST:
      SetRealAtomValue(child, *static_cast<const double *>(value), 0);
      return 0;
    case INTEGER_INST: {
      const long v = *static_cast<const long *>(value);
      // The caller hands over a long while the atom holds an int, so the value is cut to the int
      // range. Where long has 64 bits, 3000000000 is stored as 2147483647 instead of wrapping to a
      // negative number.
      SetIntegerAtomValue(child,
                          v > INT_MAX   ? INT_MAX
                          : v < INT_MIN ? INT_MIN
                                        : static_cast<int>(v),
                          0);
      return 0;
    }
    case BOOLEAN_INST:
      SetBooleanAtomValue(child, *static_cast<const int *>(value) != 0, 0);
      return 0;
    case SYMBOL_INST:
      SetSymbolAtomValue(child, AddSymbol(static_cast<const char *>(value)));
      return 0;
    default:
      return Refuse(interp, "Incorrect child type to C Tlm_BrowSetAtomAttribute");
  }
}

char *BrowRunMethodHelp(void) {
  // The adjacent literals join into one argument; the null pointer ends the variable argument list
  // and needs the cast to be passed as a pointer.
  return HelpBuildString(
      " * Runs a method with control of where output goes, what kind of error \n"
      " * handling, and so forth according to the options:\n"
      " *   -stopOnErr 1\t\tcauses error to be reported immediately.\n"
      " *   -stopOnErr 0\t\tignores errors (message, but continue).\n"
      " *   -backtrace 0\t\ton stopping, offer only local message.\n"
      " *   -backtrace 1\t\ton stopping, print method stack unwind.\n"
      " *   -output file\t\tsend output to file. If not set, to TLMERR.\n",
      (char *)nullptr);
}

int Tlm_BrowRunMethodCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                         const char *argv[]) {
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  if (argc == 1) {
    return Tlm_CmdWrongArgs(interp,
                            ": Usage: brow_runmethod-method name -qlfdid instance_name "
                            "options");
  }
  const char *stop = nullptr, *backtrace = nullptr, *method = nullptr, *qlfdid = nullptr,
             *output = nullptr;
  for (int a = 1; a < argc; a += 2) {
    // Options come in pairs, so the loop steps by two. An option at the very end has no partner
    // and gets NULL, which the code below treats as if the option had not been given. When one is
    // repeated, the last value wins.
    const char *value = a + 1 < argc ? argv[a + 1] : nullptr;
    if (strcmp(argv[a], "-stopOnErr") == 0) {
      stop = value;
    } else if (strcmp(argv[a], "-backtrace") == 0) {
      backtrace = value;
    } else if (strcmp(argv[a], "-method") == 0) {
      method = value;
    } else if (strcmp(argv[a], "-qlfdid") == 0) {
      qlfdid = value;
    } else if (strcmp(argv[a], "-output") == 0) {
      output = value;
    } else {
      return Tlm_CmdFail(interp, "Unknown option '", argv[a], "' to ", kCmdName);
    }
  }
  if (Tlm_QlfdidSearch(qlfdid, 0) != 0 || g_search_inst == nullptr) {
    return Tlm_CmdFail(interp, kCmdName, "Could not find instance ",
                       qlfdid != nullptr ? qlfdid : "");
  }
  // The found instance is kept in a local, so the rest of the command works on it whatever later
  // happens to the shared g_search_inst.
  struct Instance *i = g_search_inst;
  Tcl_ResetResult(interp);
  int flags = 0, on = 0;
  if (backtrace != nullptr) {
    if (ReadSwitch(interp, argv[0], "-backtrace", backtrace, &on) != TCL_OK)
      return TCL_ERROR;
    if (on) flags |= PROC_FLAG_BACKTRACE;
  }
  if (stop != nullptr) {
    if (ReadSwitch(interp, argv[0], "-stopOnErr", stop, &on) != TCL_OK) return TCL_ERROR;
    if (on) flags |= PROC_FLAG_STOP;
  }
  // The method is checked before the name structure is made, so this return has nothing to
  // release. From CreateIdName on, each way out has to destroy the name.
  if (method == nullptr)
    return Tlm_CmdFail(interp, kCmdName, "-method <method name> not given");
  struct Name *name = CreateIdName(AddSymbol(method), NAME_IS_IDENTIFIER);
  FILE *out = g_error_stream;
  if (output != nullptr) {
    // Opening with "w+" empties an existing file, and this happens before the method runs, so a
    // method that fails still replaces the earlier output.
    out = fopen(output, "w+");
    if (out == nullptr) {
      DestroyName(name);
      return Tlm_CmdFail(interp, kCmdName, "-output ", output, " cannot open/write");
    }
  }
  const int32_t result = RunProc(i, name, qlfdid, out, flags);
  // A file opened here is closed before the outcome is examined, so both outcomes release it.
  // Without -output the stream is the shared error stream, which must stay open.
  if (output != nullptr) fclose(out);
  DestroyName(name);
  // RunProc's value for success is -1, not 0; whatever else it returns is reported as an error in
  // the method.
  if (result != -1) {
    return Tlm_CmdFail(interp, "Error executing method ", method, " in ", qlfdid);
  }
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_QuickAssignCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 3 && argc != 4) {
    return Tlm_CmdFail(interp,
                       "wrong # args: ", "Usage: \"qassgn2\" qlfdid value [units]");
  }
  // The check leaves the instance it found in g_search_inst, which the assignment then reads. The
  // command therefore moves the search instance as a side effect.
  if (Tlm_QlfdidCheck(argv[1]) != 0)
    return Tlm_CmdFail(interp, " : Error -- Name not found");
  return AssignAnswer(interp, g_search_inst, argv[2], argc == 4 ? argv[3] : nullptr);
}

int Tlm_QuickRelAssignCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc < 3 || argc > 5) {
    return Tlm_CmdFail(
        interp, "wrong # args: ", "Usage: \"qassgn3\" qlfdid value [units] [-relative]");
  }
  const char *units = nullptr;
  int relative = 0;
  // With four words the last is either the switch or the units: "qassgn3 x 5 -relative" has no
  // units, "qassgn3 x 5 m" has units and an absolute name. With five words the fourth is the
  // units, and the presence of the fifth turns relative lookup on without its text being compared.
  if (argc == 4) {
    if (strcmp(argv[3], "-relative") == 0) {
      relative = 1;
    } else {
      units = argv[3];
    }
  } else if (argc == 5) {
    units = argv[3];
    relative = 1;
  }
  if (Tlm_QlfdidSearch(argv[1], relative) != 0)
    return Tlm_CmdFail(interp, " : Error -- Name not found");
  return AssignAnswer(interp, g_search_inst, argv[2], units);
}

int Tlm_BrowAssignCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc < 2 || argc > 4) {
    return Tlm_CmdFail(interp, "Usage: \"", argv[0], "\" [-search] value [units]");
  }
  struct Instance *i = g_curinst;
  const char *value = argv[1];
  const bool search = argv[1][0] == '-';
  if (search) {
    // Three characters are compared, so "-se" is enough to choose the search instance. A first
    // word that starts with a dash is taken as an option and not as a value.
    if (strncmp(argv[1], "-search", 3) != 0) {
      return Tlm_CmdFail(interp, "Error: ", argv[0], " Unknown option ", argv[1],
                         " want \"-search\"");
    }
    if (argc == 2) {
      return Tlm_CmdFail(interp, "Usage: \"", argv[0], "\" [-search] value [units]");
    }
    i = g_search_inst;
    value = argv[2];
  }
  const char *units = nullptr;
  // The meaning of the third word depends on the option: in "brow_assign 5 m" it is the units, in
  // "brow_assign -search 5" it is the value and no units are given.
  if (argc == 3 && !search) units = argv[2];
  if (argc == 4) units = argv[3];
  if (i == nullptr) return Tlm_CmdFail(interp, "Given instance is NULL");
  return AssignAnswer(interp, i, value, units);
}

int Tlm_BrowGetProcCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 3 && argc != 4) {
    return Tlm_CmdFail(interp, "Usage bgetproc <methodname> <filepathname> [search]");
  }
  // The number of words picks the instance; the fourth word itself is not read.
  struct Instance *i = argc == 3 ? g_curinst : g_search_inst;
  if (i == nullptr) return Tlm_CmdFail(interp, "no instance sent to bgetproc");
  struct Procedure *p = LookupProc(i, AddSymbol(argv[1]));
  if (p == nullptr) return Tlm_CmdFail(interp, "method named not found");
  // The file is opened after the method has been found, so an unknown method name leaves an
  // existing file as it was.
  FILE *f = fopen(argv[2], "w");
  if (f == nullptr) return Tlm_CmdFail(interp, "unable to open scratch file.");
  WriteProcedure(f, p);
  fclose(f);
  Tcl_ResetResult(interp);
  return TCL_OK;
}
