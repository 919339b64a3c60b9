/* Library commands: thin layers over the modules, the parser and the type
 * library. A parse's outcome never changes a command's result; the parser's
 * own messages go to the error stream. */
#include "interface/library_cmds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "compiler/atomdef.h"
#include "compiler/childlist.h"
#include "compiler/compiler.h"
#include "compiler/expr.h"
#include "compiler/instantiate_pass2.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/parser.h"
#include "compiler/relation_build.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "compiler/typelint.h"
#include "interface/command_util.h"
#include "interface/help.h"
#include "interface/library_query.h"
#include "utilities/list.h"

// Each row ties an option word to the int it sets and its inclusive range. A row added here is
// listed, read and range-checked by Tlm_CompilerOptionCmd without further code, but
// TLM_COMPILER_OPTION_COUNT and the help text have to follow.
const Tlm_CompilerOption Tlm_CompilerOptions[TLM_COMPILER_OPTION_COUNT] = {
    {&g_compiler_warnings, "-compilerWarnings", 0, 2147483647},
    {&g_parser_warnings, "-parserWarnings", 0, 5},
    {&g_simplify_relations, "-simplifyRelations", 0, 1},
    {&g_use_copy_anon, "-useCopyAnon", 0, 1},
};

namespace {

// The whole word must match, leading dash and case included. The pointer returned is into the
// static table, so nobody frees it.
const Tlm_CompilerOption *FindOption(const char *name) {
  for (const Tlm_CompilerOption &o : Tlm_CompilerOptions) {
    if (strcmp(o.name, name) == 0) return &o;
  }
  return nullptr;
}

/* The leading decimal integer of the text after optional blanks and a
 * sign; 0 when it does not start with one. */
int LeadingInt(const char *s) { return static_cast<int>(strtol(s, nullptr, 10)); }

// Both commands share this body. With two words it changes the show bit of the type itself, with
// three the visible flag of one part, leaving the bit of the type alone.
int HideOrShow(Tcl_Interp *interp, int argc, const char *argv[], int show) {
  const char *who = show ? "libr_unhide_type" : "libr_hide_type";
  if (argc != 2 && argc != 3) {
    return Tlm_CmdFail(interp, "wrong # args: Usage: ", who, " <type> [part]");
  }
  struct TypeDescription *desc = Tlm_CmdFindType(argv[1]);
  if (desc == nullptr)
    return Tlm_CmdFail(interp, who, " called with unknown type: ", argv[1]);
  if (argc == 2) {
    SetTypeShowBit(desc, show);
  } else {
    struct ChildList *cl = GetChildList(desc);
    // Positions count from 1, so 0 can stand for "not found". A type without a child list gives
    // the same 0, and both end in the unknown part error before the list is touched.
    unsigned long pos = cl != nullptr ? ChildListPos(cl, AddSymbol(argv[2])) : 0;
    if (pos == 0) return Tlm_CmdFail(interp, who, " called with unknown type part");
    ChildListSetFlag(cl, pos, child_visible, show);
  }
  Tcl_ResetResult(interp);
  return TCL_OK;
}

}  // namespace

int Tlm_CompilerOptionCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                          const char *argv[]) {
  // The help check comes before the argument counts, so a request for help ends in TCL_OK instead
  // of a usage error.
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  char buf[128];
  // This reset also provides the empty result of a successful set, which returns without writing
  // anything.
  Tcl_ResetResult(interp);
  if (argc == 1) {
    for (const Tlm_CompilerOption &o : Tlm_CompilerOptions) {
      snprintf(buf, sizeof buf, "%s %d", o.name, *o.variable);
      // The name and value go in as one element. Tcl braces it because of the space, so the caller
      // gets a list of pairs such as {-parserWarnings 3}.
      Tcl_AppendElement(interp, buf);
    }
    return TCL_OK;
  }
  if (argc > 3) {
    snprintf(buf, sizeof buf, "%d", argc);
    return Tlm_CmdFail(interp, "Too many arguments (", buf, ") to ",
                       "tlm_compiler_option");
  }
  const Tlm_CompilerOption *o = FindOption(argv[1]);
  if (o == nullptr) {
    return Tlm_CmdFail(interp, "Unknown option '", argv[1], "' to ",
                       argc == 2 ? "tlm_compiler_option" : argv[0]);
  }
  if (argc == 2) {
    snprintf(buf, sizeof buf, "%d", *o->variable);
    // buf is on the stack, hence TCL_VOLATILE, which makes Tcl take a copy.
    Tcl_SetResult(interp, buf, TCL_VOLATILE);
    return TCL_OK;
  }
  int value = 0;
  if (Tcl_GetInt(interp, argv[2], &value) != TCL_OK) {
    Tcl_AppendResult(interp, "Non-integer value (", argv[2], ") given for ", argv[0], " ",
                     argv[1], (char *)nullptr);
    return TCL_ERROR;
  }
  // Both limits are allowed values: -parserWarnings accepts 0 and 5 and refuses 6. The variable is
  // written after this test, so a refused value leaves the old setting in force.
  if (value < o->low || value > o->high) {
    snprintf(buf, sizeof buf, "Value %d out of range [%d - %d]", value, o->low, o->high);
    return Tlm_CmdFail(interp, argv[0], ": ", buf, " for ", argv[1]);
  }
  *o->variable = value;
  return TCL_OK;
}

int Tlm_LibrReadCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  if (argc != 2 && argc != 3) {
    return Tlm_CmdWrongArgs(interp, ": Usage: librread <filename> [parse_relations]");
  }
  struct Module *mod = nullptr;
  // Relations are parsed unless the third word says otherwise. LeadingInt turns "0" into 0, and a
  // word without a leading number, such as "no", into 0 as well.
  Tlm_LoadModelFile(argv[1], argc == 3 ? LeadingInt(argv[2]) : 1, &mod, nullptr);
  // A NULL module is the one failure this command can report. A file that opens but has syntax
  // errors still returns its module name.
  if (mod == nullptr)
    return Tlm_CmdFail(interp, "librread: Error in opening file ", argv[1]);
  Tcl_ResetResult(interp);
  Tcl_AppendResult(interp, Tlm_ModuleName(mod), (char *)nullptr);
  return TCL_OK;
}

int Tlm_LibrParseStringCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]) {
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  if (argc != 2)
    return Tlm_CmdWrongArgs(interp, ": Usage: libr_parsestring <trelmo code>");
  struct Module *mod = nullptr;
  Tlm_LoadModelString(argv[1], nullptr, &mod, nullptr);
  // As in librread, success means that a module was made, not that the text parsed without errors.
  if (mod == nullptr) {
    return Tlm_CmdFail(
        interp, "libr_parsestring: Insufficient memory to open string buffer ", argv[1]);
  }
  Tcl_ResetResult(interp);
  Tcl_AppendResult(interp, Tlm_ModuleName(mod), (char *)nullptr);
  return TCL_OK;
}

int Tlm_LibrTypesInModuleCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                             const char *argv[]) {
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  if (argc != 2)
    return Tlm_CmdWrongArgs(interp, ": Usage: libr_types_in_module <module>");
  struct Module *mod = Tlm_GetModuleByName(argv[1]);
  if (mod == nullptr) {
    return Tlm_CmdFail(
        interp, "libr_types_in_module: Cannot find a module having the name ", argv[1]);
  }
  gl_list_t names = TypesInModule(mod);
  // A NULL list is an error, while an empty one gives an empty result with TCL_OK.
  if (names == nullptr) {
    return Tlm_CmdFail(interp, "libr_types_in_module: The type definition list for",
                       argv[1], "is NULL");
  }
  Tcl_ResetResult(interp);
  for (unsigned long i = 1; i <= gl_length(names); i++) {
    Tcl_AppendElement(interp, static_cast<Symbol>(gl_fetch(names, i)));
  }
  // Just the list is released. Its elements are symbols and are not freed here.
  gl_destroy(names);
  return TCL_OK;
}

int Tlm_LibrModuleInfoCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                          const char *argv[]) {
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  if (argc < 2)
    return Tlm_CmdWrongArgs(interp, ": Usage: libr_moduleinfo <module> [<module>...]");
  // The answer is one flat list of four elements for each module found, in the order of the
  // arguments, so callers can step through it by fours.
  Tcl_ResetResult(interp);
  for (int i = 1; i < argc; i++) {
    struct Module *mod = Tlm_GetModuleByName(argv[i]);
    // An unknown module adds nothing and raises no error. Asking for two modules of which one
    // exists returns four elements, and the name in the first tells which one it was.
    if (mod == nullptr) continue;
    Tcl_AppendElement(interp, Tlm_ModuleName(mod));
    Tcl_AppendElement(interp, Tlm_ModuleBestName(mod));
    // The presence of a parsed string is what tells a string module from a file module. The third
    // element is then the string index and the fourth the text, in place of the time and an empty
    // element.
    if (const char *text = Tlm_ModuleString(mod)) {
      char buf[32];
      snprintf(buf, sizeof buf, "%ld", Tlm_ModuleStringIndex(mod));
      Tcl_AppendElement(interp, buf);
      Tcl_AppendElement(interp, text);
    } else {
      // Starts as an empty string so that a module without a modification time still adds its
      // third element and the groups of four stay aligned.
      char buf[64] = "";
      if (struct tm *t = Tlm_ModuleTimeModified(mod)) {
        strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y\n", t);
      }
      Tcl_AppendElement(interp, buf);
      Tcl_AppendElement(interp, "");
    }
  }
  return TCL_OK;
}

int Tlm_LibrDestroyTypesCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                            const char *argv[]) {
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  /* Live simulations point into the types, prototypes and modules. */
  unsigned long sims = gl_length(g_simulation_list);
  // Refused while even one simulation exists, and nothing has been changed at that point, so the
  // command can be repeated once they are destroyed.
  if (sims > 0) {
    char buf[32];
    snprintf(buf, sizeof buf, "%lu", sims);
    return Tlm_CmdFail(interp, "libr_destroy_types: destroy the simulations first (", buf,
                       " exist)");
  }
  // The query tokens are dropped before the library is reset, so none is left over from the old
  // library when the types go.
  Tlm_LibrQueryForgetTokens();
  ResetTypeLibrary();
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_LibrHideTypeCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                        const char *argv[]) {
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  // The last argument is the value written: 0 hides, 1 shows. It also picks the command name used
  // in the error messages.
  return HideOrShow(interp, argc, argv, 0);
}

int Tlm_LibrUnHideTypeCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                          const char *argv[]) {
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  return HideOrShow(interp, argc, argv, 1);
}

int Tlm_LibrTypeIsShownCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]) {
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  if (argc != 2) return Tlm_CmdWrongArgs(interp, ": Usage: libr_type_is_shown <type>");
  struct TypeDescription *desc = Tlm_CmdFindType(argv[1]);
  // An unknown type is a command error and not a 0, so a caller can tell it from a hidden type.
  if (desc == nullptr)
    return Tlm_CmdFail(interp, "libr_type_is_shown called with unknown type", argv[1]);
  char buf[16];
  snprintf(buf, sizeof buf, "%d", desc->flags & TYPESHOW);
  Tcl_SetResult(interp, buf, TCL_VOLATILE);
  return TCL_OK;
}

int Tlm_GnuTextCmd(ClientData, Tcl_Interp *interp, int, const char *[]) {
  // The text is a string literal that lives as long as the program, so TCL_STATIC lets Tcl use it
  // without copying.
  Tcl_SetResult(interp,
                (char *)"See the \"License\" buffer in the Script\n"
                        "for information on the GNU License and Warranty\n",
                TCL_STATIC);
  return TCL_OK;
}

// Written by hand and not made from Tlm_CompilerOptions, so a new row or a changed range needs its
// line here too.
char *Tlm_CompilerOptionHelp(void) {
  // The closing null is cast to a pointer type because a bare null constant may not be passed as a
  // pointer through a variable argument list. The other help functions end the same way.
  return HelpBuildString(
      " * If given no arguments, returns list of current options.\n"
      " * Given an option and value, sets the option accordingly.\n"
      " * Given just the option name, returns the value.\n"
      " * Processes specific options one at a time only.\n"
      " * Options are:\n"
      " *   parserWarnings: values > 1 suppress increasingly bad parser messages\n"
      " *   compilerWarnings: 0 (do not), >0 (do) issue instantiation warnings\n"
      " *   simplifyRelations: 0 (do not), 1 (do) do trivial simplifications\n"
      " *   useCopyAnon: 0 (do not), 1 (do) share relations automatically\n",
      (char *)nullptr);
}

// The zero in the text covers whatever LeadingInt reads as 0, and the remark on parse errors holds
// because the command looks just at whether a module came back.
char *Tlm_LibrReadHelp(void) {
  return HelpBuildString(
      " * Opens and parses filename; relations will be parsed unless the\n"
      " * optional argument parse_relations is zero.  If the open is successful,\n"
      " * the name of the module is returned, otherwise an error is reported.\n"
      " * it is impossible to detect if there were parse errors from the exit\n"
      " * status of this command.\n",
      (char *)nullptr);
}

char *Tlm_LibrParseStringHelp(void) {
  return HelpBuildString(
      " * Opens and parses a string.  If the open is successful,\n"
      " * the name of the module is returned, otherwise an error is reported.\n"
      " * it is impossible to detect if there were parse errors from the exit\n"
      " * status of this command, though this may be fixed in the future.\n",
      (char *)nullptr);
}

char *Tlm_LibrTypesInModuleHelp(void) {
  return HelpBuildString(
      "  * Returns a list of types defined in the module named \"module\"\n",
      (char *)nullptr);
}

char *Tlm_LibrDestroyTypesHelp(void) {
  return HelpBuildString(
      " *  calls DestroyLibrary from the compiler, redefines basetypes,\n"
      " *  and reinitializes interface module list.\n"
      " *  Empties prototype library.\n",
      (char *)nullptr);
}

// The {} in the text is the empty fourth element that keeps file modules and string modules at the
// same length.
char *Tlm_LibrModuleInfoHelp(void) {
  return HelpBuildString(
      " *  For each file module, returns the name, filename, time modified and {}.\n"
      " *  For each string module, returns the name, name, string parse index, and\n"
      " *  string parsed.\n",
      (char *)nullptr);
}

// The rule about simple part names follows from HideOrShow, which looks the whole word up as one
// symbol among the children of the type and doesn't split it at dots or brackets.
char *Tlm_LibrHideTypeHelp(void) {
  return HelpBuildString(
      " *  Will set to FALSE the bit TYPESHOW of the Type Description type.\n"
      " *  This will cause that the instances of type will not be shown for\n"
      " *  browsing purposes.\n"
      " *  If part is given, the part named will be hidden when browsing objects\n"
      " *  the type given. The part name must be simple, that is no [] or . are\n"
      " *  allowed. Parts of arrays cannot be hidden by subscript.\n",
      (char *)nullptr);
}

char *Tlm_LibrUnHideTypeHelp(void) {
  return HelpBuildString(
      " *  Will set to TRUE the bit TYPESHOW of the Type Description type.\n"
      " *  This will cause that the instances of type will be shown for\n"
      " *  browsing purposes.\n"
      " *  If part is given, the part named will be shown when browsing objects\n"
      " *  the type given.\n",
      (char *)nullptr);
}

char *Tlm_LibrTypeIsShownHelp(void) {
  return HelpBuildString(
      " *  Returns 1 is the TYPESHOWN bit of a type description is ON. 0 if is\n"
      " *  OFF. Query required for updating the Library Display Buttons.\n",
      (char *)nullptr);
}
