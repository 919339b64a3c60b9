/* Type display commands. Definitions go to the error stream or a file,
 * type lists to standard output or the result. */
#include "interface/type_display.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/childlist.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/statio.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "compiler/typewrite.h"
#include "interface/command_util.h"
#include "utilities/list.h"
#include "utilities/print.h"

namespace {

// Answers Tcl commands about the type library: definitions, refinement links, parts, children and
// source files. A handler checks its argument count, looks the type up by name, then walks a
// library list or follows refinement links and puts the names in the Tcl result or on a stream.
// Lists and trees obtained from the library are destroyed by the handler that asked for them,
// after the last name is read. Lists count from 1, so loops run up to and including the length. No
// state is kept here between calls.
void AppendNames(Tcl_Interp *interp, gl_list_t names) {
  for (unsigned long i = 1; i <= gl_length(names); i++) {
    Tcl_AppendElement(interp, static_cast<Symbol>(gl_fetch(names, i)));
  }
}

/* ddefine and ddiffdefine with a type: the definition on the error stream
 * or in the file. */
int WriteOne(Tcl_Interp *interp, int argc, const char *argv[], bool diff) {
  // The lookup comes before the file is opened, so an unknown type leaves an existing file of that
  // name untouched.
  struct TypeDescription *desc = Tlm_CmdFindType(argv[1]);
  if (desc == nullptr) {
    Tlm_FPrintf(g_error_stream,
                diff ? "ddiffdefine: the type %s does not exist\n"
                     : "Internal Error : the type %s does not exist\n",
                argv[1]);
    return Tlm_CmdFail(interp, "Type doesn't exist");
  }
  FILE *out = g_error_stream;
  if (argc == 3) {
    out = fopen(argv[2], "w");
    if (out == nullptr) {
      return Tlm_CmdFail(interp, diff ? "ddiffdefine: unable to open data file."
                                      : "ddefine: unable to open data file.");
    }
  }
  if (diff) {
    WriteDiffDefinition(out, desc);
  } else {
    WriteDefinition(out, desc);
  }
  // Only a file opened above is closed; the shared error stream must stay open for later messages.
  if (out != g_error_stream) fclose(out);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

void WriteLeaf(std::string *out, const struct RefinementNode *node) {
  *out += '{';
  *out += GetName(node->desc);
  *out += " {}} ";
}

// Writes a node with children as a nested Tcl list, recursing once per level. Pass 0 writes the
// children that have children themselves, pass 1 the leaves, and each group keeps its list order.
// For P with children A, B and D, where only B has a child C, the text is "{P {{B {{C {}} }} {A
// {}} {D {}} }} ".
void WriteInner(std::string *out, const struct RefinementNode *node) {
  *out += '{';
  *out += GetName(node->desc);
  *out += " {";
  for (int pass = 0; pass < 2; pass++) {
    for (unsigned long i = 1; i <= gl_length(node->children); i++) {
      const struct RefinementNode *c =
          static_cast<const struct RefinementNode *>(gl_fetch(node->children, i));
      bool inner = gl_length(c->children) > 0;
      if (pass == 0 && inner) WriteInner(out, c);
      if (pass == 1 && !inner) WriteLeaf(out, c);
    }
  }
  *out += "}} ";
}

// Constant kinds count as atoms too; every kind not listed, model_type included, gives false.
bool AtomLike(enum type_kind t) {
  switch (t) {
    case real_type:
    case integer_type:
    case boolean_type:
    case symbol_type:
    case real_constant_type:
    case integer_constant_type:
    case boolean_constant_type:
    case symbol_constant_type:
      return true;
    default:
      return false;
  }
}

}  // namespace

void Tlm_WriteRefinementTree(std::string *out, const struct RefinementNode *node) {
  // A null tree adds nothing, so drefinement_tree then answers with an empty string.
  if (node == nullptr) return;
  if (gl_length(node->children) > 0) {
    WriteInner(out, node);
  } else {
    WriteLeaf(out, node);
  }
}

int Tlm_DDefineCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc > 3) return Tlm_CmdFail(interp, "ddefine [type [filename]]");
  // With a type given, the definition goes out through WriteOne; the bare command falls through
  // and prints all type names on standard output, leaving the result empty.
  if (argc > 1) return WriteOne(interp, argc, argv, false);
  gl_list_t defs = DefinitionList();
  if (defs == nullptr) return Tlm_CmdFail(interp, "Strange Display Error");
  for (unsigned long i = 1; i <= gl_length(defs); i++) {
    Tlm_Printf("\t%s\n",
               GetName(static_cast<const struct TypeDescription *>(gl_fetch(defs, i))));
  }
  gl_destroy(defs);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_DDiffDefineCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2 && argc != 3) return Tlm_CmdFail(interp, "ddiffdefine type [filename]");
  return WriteOne(interp, argc, argv, true);
}

int Tlm_DispCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc > 3) return Tlm_CmdFail(interp, "wrong # args to \"disp\" : try define");
  Tcl_ResetResult(interp);
  // Only the first three letters are compared, so "def" and "define" both work. The count is
  // tested first, which keeps argv[1] from being read when it is absent. Other requests print a
  // notice but still return TCL_OK with an empty result.
  if (argc != 2 || strncmp(argv[1], "def", 3) != 0) {
    Tlm_FPrintf(g_error_stream, "Not yet supported\n");
    return TCL_OK;
  }
  gl_list_t defs = DefinitionList();
  for (unsigned long i = 1; i <= gl_length(defs); i++) {
    Tcl_AppendElement(
        interp, GetName(static_cast<const struct TypeDescription *>(gl_fetch(defs, i))));
  }
  gl_destroy(defs);
  return TCL_OK;
}

int Tlm_HierCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return Tlm_CmdFail(interp, "wrong # args : Usage \"hierarchy type\"");
  Tcl_ResetResult(interp);
  const struct TypeDescription *desc = Tlm_CmdFindType(argv[1]);
  // The walk starts at what the type refines, so the type itself is not listed and its nearest
  // ancestor comes first. An unknown type gives an empty list, not an error.
  for (desc = desc ? GetRefinement(desc) : nullptr; desc != nullptr;
       desc = GetRefinement(desc)) {
    Tcl_AppendElement(interp, GetName(desc));
  }
  return TCL_OK;
}

int Tlm_DRefinesMeCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                      const char *argv[]) {
  // One handler serves both commands: client data of 1 selects all refinements, anything else only
  // the immediate ones.
  bool all = reinterpret_cast<intptr_t>(cdata) == 1;
  if (argc != 2) {
    return Tlm_CmdFail(interp, all ? "wrong # args to \"drefines_meall type\""
                                   : "wrong # args to \"drefines_me type\"");
  }
  Tcl_ResetResult(interp);
  Symbol name = AddSymbol(argv[1]);
  gl_list_t names = all ? AllRefinements(name) : ImmediateRefinements(name);
  AppendNames(interp, names);
  gl_destroy(names);
  return TCL_OK;
}

int Tlm_DRefinementTreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return Tlm_CmdFail(interp, "call is: drefinement_tree <type>");
  struct RefinementNode *tree = RefinementTree(AddSymbol(argv[1]));
  std::string out;
  Tlm_WriteRefinementTree(&out, tree);
  DestroyRefinementTree(tree);
  Tcl_SetResult(interp, out.data(), TCL_VOLATILE);
  return TCL_OK;
}

int Tlm_DGetPartsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 3)
    return Tlm_CmdFail(interp, "wrong args: dgetparts <ATOM,MODEL,BOTH> <type>");
  // Only the first letter counts, and it must be upper case.
  char filter = argv[1][0];
  if (filter != 'A' && filter != 'B' && filter != 'M') {
    return Tlm_CmdFail(interp, "bad filter: dgetparts <ATOM,MODEL,BOTH> <type>");
  }
  struct TypeDescription *desc = Tlm_CmdFindType(argv[2]);
  if (desc == nullptr)
    return Tlm_CmdFail(interp, "dgetparts called with nonexistent type");
  Tcl_ResetResult(interp);
  gl_list_t names = GetTypeNamesFromStatList(GetStatementList(desc));
  Symbol previous = nullptr;
  for (unsigned long i = 1; i <= gl_length(names); i++) {
    Symbol name = static_cast<Symbol>(gl_fetch(names, i));
    // Repeats are dropped by comparing pointers with the last non-null name, so only neighbouring
    // ones are caught: x, x, y, x would be handled as x, y, x. Setting previous before the lookup
    // also keeps a run of one missing type to a single message.
    if (name == nullptr || name == previous) continue;
    previous = name;
    const struct TypeDescription *part = FindType(name);
    if (part == nullptr) {
      Tlm_FPrintf(g_error_stream, "Type %s refers to missing type %s!\n", argv[2], name);
      continue;
    }
    bool atom = AtomLike(GetBaseType(part));
    bool model = GetBaseType(part) == model_type;
    // 'B' passes both tests, 'A' only the atom one and 'M' only the model one. Types that are
    // neither are left out under every filter.
    if ((filter != 'M' && atom) || (filter != 'A' && model))
      Tcl_AppendElement(interp, name);
  }
  gl_destroy(names);
  return TCL_OK;
}

int Tlm_DChildCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 3) return Tlm_CmdFail(interp, "wrong # args to \"dchild name num\" ");
  Tcl_ResetResult(interp);
  const struct TypeDescription *desc = Tlm_CmdFindType(argv[1]);
  const struct ChildList *cl = desc != nullptr ? GetChildList(desc) : nullptr;
  unsigned long count = ChildListLength(cl);
  // A type without children leaves the result empty even when num is 0, so the count "0" is never
  // reported.
  if (count == 0) return TCL_OK;
  // Text that is not a number converts to 0 and so asks for the count. A negative number becomes a
  // huge unsigned value and is clamped below like any number past the end: with 5 children, "0"
  // gives "5", "3" the third name, and "9" or "-1" the fifth.
  unsigned long n = static_cast<unsigned long>(strtol(argv[2], nullptr, 10));
  char buf[32];
  if (n == 0) {
    snprintf(buf, sizeof buf, "%lu", count);
    // TCL_VOLATILE makes Tcl copy the text, which is needed because buf is gone once the handler
    // returns.
    Tcl_SetResult(interp, buf, TCL_VOLATILE);
    return TCL_OK;
  }
  Tcl_AppendResult(interp, ChildListName(cl, n > count ? count : n), (char *)nullptr);
  return TCL_OK;
}

int Tlm_FileByTypeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return Tlm_CmdFail(interp, "wrong # args : Usage \"file_by_type type\"");
  Tcl_ResetResult(interp);
  const struct TypeDescription *desc = Tlm_CmdFindType(argv[1]);
  // An unknown type and a type without a module both give an empty result with TCL_OK.
  if (desc != nullptr && GetModule(desc) != nullptr) {
    Tcl_AppendResult(interp, Tlm_ModuleFileName(GetModule(desc)), (char *)nullptr);
  }
  return TCL_OK;
}

int Tlm_DIsRootTypeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return Tlm_CmdFail(interp, "wrong # args to \"disroot_type\"");
  Symbol name = AddSymbol(argv[1]);
  // Fundamental names are answered before the library lookup, so they count as roots whether or
  // not FindType knows them.
  if (CheckFundamental(name)) {
    Tcl_SetResult(interp, (char *)"1", TCL_STATIC);
    return TCL_OK;
  }
  const struct TypeDescription *desc = FindType(name);
  if (desc == nullptr) {
    // The text "0" is also the answer for a type that refines another; only the TCL_ERROR return
    // tells an unknown name apart.
    Tcl_SetResult(interp, (char *)"0", TCL_STATIC);
    return TCL_ERROR;
  }
  Tcl_SetResult(interp, (char *)(GetRefinement(desc) == nullptr ? "1" : "0"), TCL_STATIC);
  return TCL_OK;
}
