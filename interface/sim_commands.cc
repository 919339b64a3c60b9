/* Simulation commands over the compiler's simulation list, which stays
 * sorted by name. Every command refuses through the command layer's helper
 * and changes nothing when it refuses; commands that destroy or change a
 * tree keep the layer's references valid through instrefs. */
#include "interface/sim_commands.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/bitlist.h"
#include "compiler/compiler.h"
#include "compiler/instance_check.h"
#include "compiler/instance_copy.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_extvars.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_save.h"
#include "compiler/instance_write.h"
#include "compiler/instantiate_driver.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/library.h"
#include "compiler/prototype.h"
#include "compiler/relation_bintoken.h"
#include "compiler/statio.h"
#include "compiler/typedesc.h"
#include "interface/command_util.h"
#include "interface/driver.h"
#include "interface/help.h"
#include "interface/instrefs.h"
#include "interface/qlfdid.h"
#include "utilities/list.h"
#include "utilities/print.h"
#include "utilities/timer.h"

// The browser commands move this stack and the three values below it. Commands here that destroy
// or change a tree do not reset the four themselves: they call the Tlm_Refs functions before
// touching the tree, so a new command of that kind needs the same calls. Zero initialisation
// leaves the stack empty, in step with depth 0.
struct Instance *g_instlist[TLM_INSTLIST_SLOTS] = {};
int g_instlist_depth = 0;
struct Instance *g_curinst = nullptr;
struct Instance *g_rootinst = nullptr;

namespace {

// Borrowed pointer: it does not keep the simulation alive, so Tlm_SimDestroyCmd sets it back to
// null before the simulation it names is destroyed.
struct Instance *g_cursim = nullptr; /* the current simulation */

// Counted without the terminating NUL: a name of 70 characters passes and one of 71 is refused.
constexpr size_t kMaxSimName = 70;

/* Result "0" or an empty result, with TCL_OK. */
int Answer(Tcl_Interp *interp, const char *text) {
  // The reset comes first because Tcl_AppendResult adds to whatever an earlier call left, such as
  // the result of the script that Tlm_SimInstantiateCmd evaluates. Appending copies the text, so a
  // caller may pass a temporary string.
  Tcl_ResetResult(interp);
  Tcl_AppendResult(interp, text, (char *)nullptr);
  return TCL_OK;
}

// Adapter in the callback form ForEachPendingStatement wants; data is the FILE pointer that
// Tlm_WritePendingStatements passes through as void.
void WriteOnePending(struct Statement *s, void *data) {
  WriteStatement(static_cast<FILE *>(data), s, 4);
}

/* The instance a command of the group "broken" names, or NULL. */
struct Instance *Target(const char *name) {
  // The search leaves its find in the shared g_search_inst and returns 0 on success. Handing the
  // pointer back by value lets the caller keep it when a later search overwrites the global.
  return Tlm_QlfdidSearch(name, 0) == 0 ? g_search_inst : nullptr;
}

/* The root of the simulation whose tree holds i (through its first
 * parents), or NULL. */
struct Instance *RootAbove(struct Instance *i) {
  // What comes back is the instance just below the SIM_INST, not the SIM_INST itself, because
  // Tlm_SimsUpdateCmd compares it with the browser's root. For a chain simulation, root, part:
  // starting at part, the parent is root and the walk moves up; the parent of root is the
  // SIM_INST, so root is returned. Starting at root returns root at once.
  while (i != nullptr && NumberParents(i) > 0) {
    struct Instance *p = InstanceParent(i, 1);
    if (InstanceKindOf(p) == SIM_INST) return i;
    i = p;
  }
  // Reached for a null start and for a chain that ends without meeting a simulation, which
  // includes a SIM_INST that has no parents.
  return nullptr;
}

}  // namespace

// The pointer is stored unchecked; null is allowed and means that no simulation is current.
void Tlm_SetCurrentSim(struct Instance *sim) { g_cursim = sim; }

struct Instance *Tlm_GetCurrentSim(void) {
  return g_cursim;
}

// Chooses the builder by mode, any value other than 1 and 2 counting as standard. It neither tests
// whether the name is free nor enters the result in the list; Tlm_SimInstantiateCmd does both
// around this call.
struct Instance *Tlm_SimsInstantiate(Symbol type, Symbol name, int mode, Symbol method) {
  /* a table left by an earlier build belongs to no new simulation */
  ClearCurrentExtVarTable();
  const double start = tm_cpu_seconds();
  struct Instance *sim = nullptr;
  switch (mode) {
    case 1: {
      // The relation flags outlive this call, so they are saved, set to 0 for this one build and
      // put back even when the build returns null. Without the restore, later standard builds
      // would also go without relations.
      const int flags = GetRelnInstFlags();
      SetRelnInstFlags(0);
      sim = InstantiateSimulation(type, name, 0, method);
      SetRelnInstFlags(flags);
      break;
    }
    case 2:
      // The method is not passed on here, so a -m given together with -p has no effect.
      sim = InstantiatePatch(type, name, 0);
      break;
    default:
      sim = InstantiateSimulation(type, name, 0, method);
      break;
  }
  // The time is reported for a failed build too, since sim is not tested first.
  if (g_compiler_timing) {
    Tlm_FPrintf(g_error_stream, "Instantiation CPU time = %g seconds\n",
                tm_cpu_seconds() - start);
  }
  return sim;
}

void Tlm_WritePendingStatements(FILE *stream, struct Instance *i) {
  if (i == nullptr) return;
  const struct BitList *bits = InstanceBitList(i);
  // An instance may have no bit list at all or an empty one; both mean nothing is pending, and
  // returning here keeps the heading from appearing alone.
  if (bits == nullptr || BListEmpty(bits)) return;
  Tlm_FPrintf(g_error_stream, "PENDING STATEMENTS\n");
  ForEachPendingStatement(i, WriteOnePending, stream);
}

int Tlm_SimsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  // Four characters are compared, so any second word that starts with "getc" is accepted. With no
  // current simulation the answer is "1", which cannot be mistaken for a name made by
  // Tlm_SimInstantiateCmd, since that refuses a leading digit.
  if (argc == 2 && strncmp(argv[1], "getcurrent", 4) == 0) {
    return Answer(interp, g_cursim != nullptr ? GetSimulationName(g_cursim) : "1");
  }
  if (argc == 3 && strncmp(argv[1], "setcurrent", 4) == 0) {
    // The lookup goes into a local first, so an unknown name leaves the current simulation as it
    // was. The script sees that case as the answer "1" with TCL_OK, not as a Tcl error.
    struct Instance *sim = Tlm_FindSimulation(AddSymbol(argv[2]));
    if (sim == nullptr) return Answer(interp, "1");
    g_cursim = sim;
    return Answer(interp, "0");
  }
  return Tlm_CmdFail(interp, "Invalid args: Usage ", argv[0], " <setcurrent,getcurrent>");
}

int Tlm_SimUniqueCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return Tlm_CmdFail(interp, "call is: unique \"name\"");
  // A name that is taken is an ordinary answer, "0", not a failure. Tlm_SimInstantiateCmd applies
  // the same test before it builds.
  return Answer(interp, Tlm_SimNameIsUnique(AddSymbol(argv[1])) ? "1" : "0");
}

// The checks run in the order word count, name, type, options, uniqueness. All of them come before
// the set-up script and the build, so a refusal leaves nothing to undo.
int Tlm_SimInstantiateCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  /* the words: count, name, type, options */
  if (argc < 3 || argc > 6) {
    return Tlm_CmdFail(
        interp, "wrong # args:", "Usage sim_create <instance_name> <instance_type>",
        "[-m defaultMethod] [-p,-r]");
  }
  // An empty name shares the refusal of one that is too long.
  const size_t len = strlen(argv[1]);
  if (len == 0 || len > kMaxSimName)
    return Tlm_CmdFail(interp, "Simulation name too long (> 70)");
  // Just the first character is tested: "a1" passes and "1a" is refused.
  if (argv[1][0] >= '0' && argv[1][0] <= '9')
    return Tlm_CmdFail(interp, "Instance names cannot begin with a digit");
  Symbol name = AddSymbol(argv[1]);
  struct TypeDescription *type = Tlm_CmdFindType(argv[2]);
  if (type == nullptr)
    return Tlm_CmdFail(interp, "CreateInstance called with unknown type");
  // Each of -r and -p overwrites the mode, so the later of the two wins.
  int mode = 0;
  Symbol method = AddSymbol("default_self");
  for (int k = 3; k < argc; k++) {
    if (strcmp(argv[k], "-r") == 0) {
      mode = 1;
    } else if (strcmp(argv[k], "-p") == 0) {
      mode = 2;
    } else if (strcmp(argv[k], "-m") == 0) {
      // The increment consumes the method's name so that the loop does not read it as a flag. In
      // "sim_create s t -m init -r", k is 3 at -m, becomes 4 for init, and the loop goes on at 5
      // with -r. A -m as the last word gives null, meaning no default method.
      method = k + 1 < argc ? AddSymbol(argv[++k]) : nullptr;
    } else {
      return Tlm_CmdFail(interp, "Unknown compilation flag");
    }
  }
  if (!Tlm_SimNameIsUnique(name))
    return Tlm_CmdFail(interp, "A simulation of the name ", argv[1], " already exists");
  /* the compiled-relation options of this build; status and result kept */
  Tcl_GlobalEval(interp, "Sims_SetupBinTokenCC");
  struct Instance *sim = Tlm_SimsInstantiate(GetName(type), name, mode, method);
  if (sim == nullptr) {
    // The text is appended without a reset, so anything the set-up script left in the result stays
    // in front of it; on success Answer clears that result.
    Tcl_AppendResult(interp, "Simulation of type ", argv[2], " with name ", argv[1],
                     " cannot be instantiated.", (char *)nullptr);
    return TCL_ERROR;
  }
  // Insertion must use the same comparison as the search in Tlm_SimDestroyCmd, or the list loses
  // the order that search relies on.
  gl_insert_sorted(g_simulation_list, sim, Tlm_SimCmpNames);
  return Answer(interp, "0");
}

int Tlm_SimReinstantiateCmd(ClientData, Tcl_Interp *interp, int argc,
                            const char *argv[]) {
  if (argc != 2) return Tlm_CmdFail(interp, "call is: sresume <instancename> ");
  struct Instance *root = Tlm_FindSimulationRoot(AddSymbol(argv[1]));
  if (root == nullptr) return Tlm_CmdFail(interp, "Instance ", argv[1], "not found");
  const double start = tm_cpu_seconds();
  // The references are saved as names while the old tree is still whole, and restored after the
  // rebuild, when pointers into the old tree may no longer hold. The calls must stay in this order
  // around ReinstantiateInstance.
  Tlm_RefsSaveNames(root);
  ReinstantiateInstance(root);
  Tlm_RefsRestoreNames();
  if (g_compiler_timing) {
    Tlm_Printf("Reinstantiation CPU time = %g seconds\n", tm_cpu_seconds() - start);
  }
  return Answer(interp, "0");
}

int Tlm_SimDestroyCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return Tlm_CmdWrongArgs(interp, ": Usage: sim_destroy <simname>");
  struct Instance *sim = Tlm_FindSimulation(AddSymbol(argv[1]));
  if (sim == nullptr) return Tlm_CmdFail(interp, "Simulation ", argv[1], " not found");
  // The position is looked up while the simulation still exists, because the comparison reads its
  // name. The steps after it drop the references, unlink the list entry and destroy the instance
  // last.
  const unsigned long pos = gl_search(g_simulation_list, sim, Tlm_SimCmpNames);
  if (g_cursim != nullptr && Tlm_SimCmpNames(g_cursim, sim) == 0) g_cursim = nullptr;
  Tlm_RefsForgetTree(sim);
  // List positions start at 1, so 0 means the simulation was not found. The entry alone may go
  // here: DestroySimulation still needs the instance.
  if (pos != 0) gl_delete(g_simulation_list, pos, 0);
  DestroySimulation(sim);
  Tcl_ResetResult(interp);
  // The message takes the name from argv, as the simulation is gone by now.
  Tcl_AppendResult(interp, "Simulation ", argv[1], " deleted", (char *)nullptr);
  return TCL_OK;
}

int Tlm_SimListCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (argc != 1) return Tlm_CmdFail(interp, "wrong # args to \"slist\"");
  Tcl_ResetResult(interp);
  // A missing list is reported as text with TCL_OK, whereas an empty list gives an empty result.
  if (g_simulation_list == nullptr) return Answer(interp, "Simulation list is NULL");
  for (unsigned long i = 1; i <= gl_length(g_simulation_list); i++) {
    auto *sim = static_cast<struct Instance *>(gl_fetch(g_simulation_list, i));
    // Appending as an element quotes where needed, so each name remains one list item.
    Tcl_AppendElement(interp, GetSimulationName(sim));
  }
  return TCL_OK;
}

int Tlm_SimTypeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return Tlm_CmdWrongArgs(interp, ": Usage \"simtype\" simname");
  // The type asked for below is that of the root instance, not of the SIM_INST above it.
  struct Instance *root = Tlm_FindSimulationRoot(AddSymbol(argv[1]));
  if (root == nullptr) return Tlm_CmdFail(interp, "Simulation name not found");
  return Answer(interp, InstanceType(root));
}

int Tlm_BNumPendingsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 3) {
    return Tlm_CmdWrongArgs(
        interp, ": Usage: \"bnumpendings\" ?sim?inst ?simname?current?search?");
  }
  struct Instance *i = nullptr;
  // Three characters decide. After "sim" the next word is a simulation name; after "ins" a word
  // starting with "cur" means the browser's current instance, and any other word means the last
  // search's find.
  if (strncmp(argv[1], "sim", 3) == 0) {
    i = Tlm_FindSimulationRoot(AddSymbol(argv[2]));
  } else if (strncmp(argv[1], "ins", 3) == 0) {
    i = strncmp(argv[2], "cur", 3) == 0 ? g_curinst : g_search_inst;
  }
  // An unknown first word, an unknown simulation and an unset instance all end here and give
  // "10000" with TCL_OK, so a script must treat that number as no instance.
  if (i == nullptr) return Answer(interp, "10000");
  const unsigned long n = NumberPendingInstances(i);
  // No pendings gives an empty result rather than "0". The temporary string lives until Answer has
  // copied it.
  return Answer(interp, n > 0 ? std::to_string(n).c_str() : "");
}

int Tlm_BWritePendingsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return Tlm_CmdWrongArgs(interp, " : Usage \"bwritependings\" simname");
  struct Instance *root = Tlm_FindSimulationRoot(AddSymbol(argv[1]));
  if (root == nullptr) return Tlm_CmdFail(interp, "given simulation nonexistent !");
  // The statements go to standard output; the Tcl result stays empty.
  Tlm_WritePendingStatements(stdout, root);
  return Answer(interp, "");
}

int Tlm_SimListPendingCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2 && argc != 3) {
    return Tlm_CmdFail(interp,
                       "simlistpending: simlistpending simname [optional filename]");
  }
  struct Instance *root = Tlm_FindSimulationRoot(AddSymbol(argv[1]));
  if (root == nullptr)
    return Tlm_CmdFail(interp, "simlistpending: given simulation not found!");
  FILE *out = stdout;
  if (argc == 3) {
    // Opening with "w+" empties an existing file, so it waits until the simulation has been found;
    // a mistyped name leaves the file alone.
    out = fopen(argv[2], "w+");
    if (out == nullptr) return Tlm_CmdFail(interp, "simlistpending: given bad filename");
  }
  Tlm_FPrintf(out, "\n-------------------------------------\n");
  Tlm_FPrintf(out, " Pendings statements for simulation %s\n\n", argv[1]);
  CheckInstanceLevel(out, root, 5);
  Tlm_FPrintf(out, "\n-------------------------------------\n");
  // A stream opened here is closed here; closing stdout would cut off all later output of the
  // process.
  if (out != stdout) fclose(out);
  return Answer(interp, "");
}

int Tlm_SimBinTokenSetOptionsCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                                 const char *argv[]) {
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  // Nine words: the command, five texts, then maxrels, verbose and housekeep.
  if (argc != 9) {
    Tcl_ResetResult(interp);
    Tlm_HelpUsage(interp, argv[0]);
    return TCL_ERROR;
  }
  long maxrels = 0;
  int verbose = 0;
  int housekeep = 0;
  // maxrels is read as an expression, so "2*500" gives 1000, while the other two must be plain
  // integers. Each reset drops the parser's own message, and after one failure the remaining words
  // are not parsed.
  bool ok = Tcl_ExprLong(interp, argv[6], &maxrels) == TCL_OK;
  Tcl_ResetResult(interp);
  ok = ok && Tcl_GetInt(interp, argv[7], &verbose) == TCL_OK;
  Tcl_ResetResult(interp);
  ok = ok && Tcl_GetInt(interp, argv[8], &housekeep) == TCL_OK;
  Tcl_ResetResult(interp);
  // A negative maxrels must stop here, since the cast to unsigned long below would turn it into a
  // huge limit.
  if (!ok || maxrels < 0) return Tlm_CmdFail(interp, argv[0], ": Error converting input");
  char *copies[5] = {};
  bool copied = true;
  for (int k = 0; k < 5; k++) {
    // The words in argv belong to Tcl, so the options get their own copies. These are freed here
    // only when one of the five could not be made, and then the options stay unchanged; otherwise
    // they are handed to BinTokenSetOptions.
    copies[k] = strdup(argv[k + 1]);
    copied = copied && copies[k] != nullptr;
  }
  if (!copied) {
    for (char *c : copies) free(c);
    return Tlm_CmdFail(interp, argv[0], ": Error converting input");
  }
  BinTokenSetOptions(copies[0], copies[1], copies[2], copies[3], copies[4],
                     static_cast<unsigned long>(maxrels), verbose, housekeep);
  return TCL_OK;
}

char *SimBinTokenSetOptionsHelp(void) {
  return HelpBuildString(
      " *  Specifies full path names for source, object, and shared object files\n"
      " *  to be used in the next compilation of binary token relations.\n"
      " *  Names must be consistent and the name of the shared object must\n"
      " *  be unique, e.g. where N is a number changing between instantiations:\n"
      " *  /tmp/fooN.c /tmp/fooN.o /tmp/fooN.so <build command> /bin/rm 0 1 1000.\n",
      " *  verbose is a code generation option 1 makes more readable code which\n"
      " *  may be slower for cc to digest. housekeep if 1 causes intermediate\n"
      " *  files to be aggressively deleted. maxrels is the most equations to\n"
      " *  be allowed in one generated file. If more are needed, binary will not\n"
      " *  be generated. If maxrels = 0, we ignore C generation completely.\n",
      " *  Note: these options take no arguments for languages other than C.\n"
      " *  sim_instantiate calls this command through the Tcl procedure\n"
      " *  Sims_SetupBinTokenCC before every instantiation, so that the file\n"
      " *  names and options are always fresh. Change the options in that\n"
      " *  procedure of the rc file, not by calling this command directly.\n",
      nullptr);
}

int Tlm_SimsUpdateCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 3) return Tlm_CmdFail(interp, "call is: __sims_update qlfdid type");
  struct Instance *i = Target(argv[1]);
  if (i == nullptr) return Tlm_CmdFail(interp, "target instance not found");
  struct TypeDescription *patch = Tlm_CmdFindType(argv[2]);
  // A type that is found but is not a patch gets the same refusal as one that is not found.
  if (patch == nullptr || GetBaseType(patch) != patch_type)
    return Tlm_CmdFail(interp, "Cannot find patch type");
  // The patch must refine exactly the instance's type: the descriptions are compared by pointer,
  // so a more or less refined type is refused.
  if (GetRefinement(patch) != InstanceTypeDesc(i))
    return Tlm_CmdFail(interp, "Inconsistent types in patch");
  // The patch runs from the browser's root, which must therefore belong to the target's
  // simulation. The null test is needed because RootAbove also returns null; without it, no root
  // and no simulation would compare equal.
  if (g_rootinst == nullptr || g_rootinst != RootAbove(i)) {
    return Tlm_CmdFail(interp,
                       "__sims_update: set the browser root to the instance's "
                       "simulation first");
  }
  const double start = tm_cpu_seconds();
  Tlm_RefsSaveNames(i);
  ExecutePatchExternals(g_rootinst, i, GetStatementList(patch));
  Tlm_RefsRestoreNames();
  if (g_compiler_timing) {
    Tlm_Printf("Reinstantiation CPU time = %g seconds\n", tm_cpu_seconds() - start);
  }
  return Answer(interp, "");
}

int Tlm_SimsCopyCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return Tlm_CmdFail(interp, "call is: __sims_copy qlfdid");
  struct Instance *i = Target(argv[1]);
  if (i == nullptr) return Tlm_CmdFail(interp, "target instance not found");
  const double start = tm_cpu_seconds();
  struct Instance *copy = CopyInstance(i);
  Tlm_FPrintf(g_error_stream, "Time to copy instance = %g\n", tm_cpu_seconds() - start);
  // The copy exists to be timed and is destroyed at once. The time is printed whether or not the
  // timing flag is set.
  if (copy != nullptr) DestroyInstance(copy, nullptr);
  return Answer(interp, "");
}

int Tlm_SimsProtoCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return Tlm_CmdFail(interp, "call is: __sims_proto qlfdid");
  struct Instance *i = Target(argv[1]);
  if (i == nullptr) return Tlm_CmdFail(interp, "target instance not found");
  const enum InstanceKind kind = InstanceKindOf(i);
  // Simulations, arrays and fundamental kinds are refused, as is an instance without a type
  // description, since the prototype is looked up by type name.
  if (kind == SIM_INST || kind == ARRAY_INT_INST || kind == ARRAY_ENUM_INST ||
      InstKindIsFundamental(kind) || InstanceTypeDesc(i) == nullptr) {
    return Tlm_CmdFail(interp, "Cannot prototype this type of instance");
  }
  // Tested before copying, so an existing prototype is kept and no copy is wasted; the answer is a
  // notice with TCL_OK.
  if (LookupPrototype(InstanceType(i)) != nullptr)
    return Answer(interp, "a prototype already exists");
  const double start = tm_cpu_seconds();
  struct Instance *copy = CopyInstance(i);
  if (copy == nullptr) return Tlm_CmdFail(interp, "Error in prototyping instance");
  // The library receives a copy, so the prototype is separate from the user's tree. The copy is
  // not destroyed here.
  AddPrototype(copy);
  Tlm_FPrintf(g_error_stream, "Time to prototype instance = %g\n",
              tm_cpu_seconds() - start);
  return Answer(interp, "");
}

int Tlm_SimsSaveInstCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 3) return Tlm_CmdFail(interp, "call is: __sims_saveinst qlfdid file");
  // The target is found before the file is opened, because mode "w" would otherwise empty the file
  // even for an unknown name.
  struct Instance *i = Target(argv[1]);
  if (i == nullptr) return Tlm_CmdFail(interp, "target instance not found");
  FILE *out = fopen(argv[2], "w");
  if (out == nullptr) return Tlm_CmdFail(interp, "error in opening file");
  const double start = tm_cpu_seconds();
  SaveInstanceTree(out, i, 0);
  Tlm_FPrintf(g_error_stream, "Time to save instance = %g\n", tm_cpu_seconds() - start);
  fclose(out);
  return Answer(interp, "");
}
