/* The example program: loads a model file, makes a simulation of one of its
 * types (running a METHOD of it as the default METHOD when one is named) and
 * writes the name and value of every atom of the simulation on standard
 * output. The compiler's own messages go to standard error.
 *
 *   run_model FILE TYPE [METHOD]
 *
 * Model files are looked for as given, then on the search path: the
 * process's TRELMOLIBRARY when set, else ".", "models", "models/examples"
 * and "models/libraries" of the current directory. The exit status is 0
 * only when the file loaded and the simulation is complete. */
#include <cstdio>
#include <cstdlib>

#include "compiler/compiler.h"
#include "compiler/instance_create.h"
#include "compiler/instance_enum.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_write.h"
#include "compiler/instantiate_driver.h"
#include "compiler/interp_run.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/parser.h"
#include "compiler/relation_bintoken.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "utilities/env.h"
#include "utilities/list.h"
#include "utilities/print.h"

namespace {

/* The exit status of a run. */
enum RunStatus {
  RUN_COMPLETE = 0,   /* loaded, instantiated and complete */
  RUN_USAGE = 1,      /* wrong arguments */
  RUN_NOT_LOADED = 2, /* the file could not be found, opened or parsed */
  RUN_NO_SIM = 3,     /* no simulation could be made of the type */
  RUN_INCOMPLETE = 4, /* made, but statements are left undone */
  RUN_NO_METHOD = 5   /* the METHOD named is not one of the type's */
};

/* The search path when the environment gives none. */
const char *const kDefaultPath = ".;models;models/examples;models/libraries";

/* The stored search path: TRELMOLIBRARY of the process when set and not
 * empty, else the default. false after a message when neither can be
 * stored. */
bool SetSearchPath() {
  const char *given = getenv("TRELMOLIBRARY");
  if (given != nullptr && *given != '\0') {
    if (Tlm_ImportEnvVar("TRELMOLIBRARY") == 0) return true;
    Tlm_FPrintf(g_error_stream, "run_model: TRELMOLIBRARY is not a usable path list.\n");
    return false;
  }
  if (Tlm_SetPathList("TRELMOLIBRARY", kDefaultPath) == 0) return true;
  Tlm_FPrintf(g_error_stream, "run_model: cannot store the model search path.\n");
  return false;
}

/* Reads the model file into the type library; false when it could not be
 * opened or its parse failed (the lexer and parser have said why). */
bool LoadFile(const char *file) {
  const enum Tlm_LoadResult result = Tlm_LoadModelFile(file, 1, nullptr, nullptr);
  if (result == LOAD_NOT_OPENED) {
    Tlm_FPrintf(g_error_stream, "run_model: cannot load %s.\n", file);
    return false;
  }
  if (result != LOAD_PARSED) {
    Tlm_FPrintf(g_error_stream, "run_model: %s did not parse.\n", file);
    return false;
  }
  return true;
}

/* Every atom of the simulation once, in the order of a prefix visit, each
 * under its shortest name below the root (of names of equal length the
 * first in byte order, so that the choice does not depend on where the parts
 * lie in memory); an atom root is named by its type. */
void WriteAtoms(struct Instance *sim) {
  struct Instance *root = GetSimulationRoot(sim);
  if ((InstanceKindOf(root) & IATOM) != 0) {
    fprintf(stdout, "%s = ", GetName(InstanceTypeDesc(root)));
    WriteAtomValue(stdout, root);
    fputc('\n', stdout);
    return;
  }
  WriteAtomValues(stdout, root);
}

/* The run between start-up and shut-down. */
RunStatus Run(const char *file, const char *type, const char *method) {
  if (!SetSearchPath() || !LoadFile(file)) return RUN_NOT_LOADED;
  /* relations are evaluated as they are; none are compiled */
  BinTokenSetOptions(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
  Symbol method_name = method != nullptr ? AddSymbol(method) : nullptr;
  struct Instance *sim =
      InstantiateSimulation(AddSymbol(type), AddSymbol("run_model"), 0, method_name);
  if (sim == nullptr) {
    Tlm_FPrintf(g_error_stream, "run_model: no simulation of %s could be made.\n", type);
    return RUN_NO_SIM;
  }
  gl_append(g_simulation_list, sim); /* the shut-down destroys it */
  struct Instance *root = GetSimulationRoot(sim);
  WriteAtoms(sim);
  fflush(stdout);
  if (method_name != nullptr && LookupProc(root, method_name) == nullptr) {
    Tlm_FPrintf(g_error_stream, "run_model: %s has no METHOD %s.\n", type, method);
    return RUN_NO_METHOD;
  }
  unsigned long pending = NumberPendingInstances(root);
  if (pending != 0) {
    Tlm_FPrintf(g_error_stream,
                "run_model: the simulation of %s is not complete: %lu instances have "
                "statements left undone.\n",
                type, pending);
    return RUN_INCOMPLETE;
  }
  return RUN_COMPLETE;
}

}  // namespace

int main(int argc, char *argv[]) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "Usage: %s FILE TYPE [METHOD]\n", argc > 0 ? argv[0] : "run_model");
    return RUN_USAGE;
  }
  Tlm_CompilerInit(0);
  RunStatus status = Run(argv[1], argv[2], argc == 4 ? argv[3] : nullptr);
  Tlm_CompilerDestroy();
  return status;
}
