/* tlm_env: reads and changes the environment store, and copies between it
 * and the process environment or Tcl's env array when asked. */
#include "interface/envcmd.h"

#include <cstdlib>
#include <cstring>

#include "interface/command_util.h"
#include "interface/help.h"
#include "utilities/env.h"

namespace {

// Backs one Tcl command that reads and changes the environment store through the Tlm_ calls of
// utilities/env.h. The first letter of the option word selects a row of a constant table, the
// row's argument count is checked, and a switch on the same letter then makes the store call and
// sets the interpreter's result. The code keeps no state of its own between calls. A new option
// needs a table row, a case in the switch and a passage in the help text, since none of these is
// derived from the others.
struct EnvForm {
  char letter;
  int args;         /* arguments after the option word */
  const char *form; /* text of the wrong-count message */
};

// Letters must stay distinct, because the lookup compares nothing else of the option word. The
// counts also protect the switch, which reads argv[2] and argv[3] without testing argc again.
const EnvForm kForms[] = {
    {'a', 2, " append var pathelement"},
    {'e', 1, " export var"},
    {'g', 1, " get var"},
    {'i', 1, " import var"},
    {'l', 1, " list var"},
    {'n', 0, " names"},
    {'p', 1, " put putenv_string"},
    {'s', 2, " set var path"},
};

}  // namespace

// Store failures go back through Tlm_CmdFail, while the successful cases reset the result first,
// so text left by an earlier command cannot mix with the answer.
int Tlm_EnvCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]) {
  // Runs before the option is looked up, so a call that the help check takes ends with TCL_OK and
  // leaves the store alone.
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  const EnvForm *form = nullptr;
  if (argc >= 2) {
    for (const EnvForm &f : kForms) {
      // One letter decides, in lower case: "get", "g" and "gxyz" all pick the 'g' row, while "Get"
      // or an empty word picks none and ends in the usage message.
      if (argv[1][0] == f.letter) form = &f;
    }
  }
  if (form == nullptr) {
    Tcl_ResetResult(interp);
    Tlm_HelpUsage(interp, argv[0]);
    return TCL_ERROR;
  }
  // The 2 stands for the command name and the option word: "tlm_env set X /a" has argc 4, matching
  // the 2 arguments of 's' plus 2.
  if (argc != form->args + 2)
    return Tlm_CmdFail(interp, "wrong number of args : ", argv[0], form->form);
  // Null only for 'n', the one row with no arguments; its case does not use var.
  const char *var = argc > 2 ? argv[2] : nullptr;
  switch (form->letter) {
    case 'a':
      if (Tlm_AppendPath(var, argv[3]) != 0) {
        return Tlm_CmdFail(interp, "error appending var ", var, " with ", argv[3]);
      }
      Tcl_ResetResult(interp);
      return TCL_OK;
    case 'e':
    // Both forms fetch the value alike; 'g' returns it as the result, 'e' copies it to Tcl's env
    // array and leaves the result empty.
    case 'g': {
      char *value = Tlm_GetEnv(var);
      if (value == nullptr) {
        return Tlm_CmdFail(interp,
                           form->letter == 'e'
                               ? "export trelmo environment var not found : "
                               : "trelmo environment var not found : ",
                           argv[0], argv[1], var);
      }
      Tcl_ResetResult(interp);
      if (form->letter == 'g') {
        Tcl_AppendResult(interp, value, (char *)nullptr);
      } else {
        // TCL_GLOBAL_ONLY reaches the global env array even when the command is called inside a
        // procedure.
        Tcl_SetVar2(interp, "env", var, value, TCL_GLOBAL_ONLY);
      }
      // The value is a heap string owned here. Tcl has made its own copy by now, so freeing it is
      // possible only after the branches above.
      free(value);
      return TCL_OK;
    }
    case 'i':
      // Changes the store alone; Tcl's env array follows only after a separate export.
      if (Tlm_ImportEnvVar(var) != 0) {
        return Tlm_CmdFail(interp, "C environment var not found : ", argv[0], argv[1],
                           var);
      }
      Tcl_ResetResult(interp);
      return TCL_OK;
    case 'l': {
      int count = 0;
      char **elements = Tlm_GetPathElements(var, &count);
      if (elements == nullptr || count <= 0) {
        // The array may be null here, which free() accepts.
        free(elements);
        return Tlm_CmdFail(interp, "trelmo environment var not found : ", argv[0],
                           argv[1], var);
      }
      Tcl_ResetResult(interp);
      // Tcl_AppendElement quotes where needed, so a path element containing spaces remains one
      // list element.
      for (int i = 0; i < count; i++) Tcl_AppendElement(interp, elements[i]);
      // One free() releases the result, so the element strings must not be freed singly or used
      // after this.
      free(elements);
      return TCL_OK;
    }
    case 'n': {
      int count = 0;
      char **names = Tlm_GetEnvNames(&count);
      Tcl_ResetResult(interp);
      if (names == nullptr || count <= 0) {
        // With no names the result is the two characters {}, not an empty string; TCL_STATIC fits
        // because the literal is never freed.
        Tcl_SetResult(interp, (char *)"{}", TCL_STATIC);
      } else {
        for (int i = 0; i < count; i++) Tcl_AppendElement(interp, names[i]);
      }
      free(names);
      return TCL_OK;
    }
    case 'p':
      if (Tlm_PutEnv(var) != 0)
        return Tlm_CmdFail(interp, "error in processing: ", argv[0], argv[1], var);
      Tcl_ResetResult(interp);
      return TCL_OK;
    case 's':
      if (Tlm_SetPathList(var, argv[3]) != 0) {
        return Tlm_CmdFail(interp, "error in processing: ", argv[0], argv[1], var,
                           argv[3]);
      }
      Tcl_ResetResult(interp);
      return TCL_OK;
    default:
      return TCL_ERROR;
  }
}

char *Tlm_EnvHelp(void) {
  // The text is passed in several pieces, and the null pointer at the end marks where they stop,
  // so new pieces go before it.
  return HelpBuildString(
      " * These strings are only loosely tied to either the C or Tcl environment\n"
      " * on flakey non-UNIX platforms.\n * The options are as follows:\n",
      " * \tappend\tvar pathelement\n"
      " *\t\tAdds pathelement to the trelmo environment string var.\n"
      " *\t\tPath elements may contain spaces, but should not\n"
      " *\t\tcontain path dividers.\n",
      " * \texport\tvar\n"
      " *\t\tAdds the definition of var to the Tcl global env array.\n"
      " *\t\tThis does not LINK the var and Tcl env, so changes\n"
      " *\t\twith tlm_env may need to be followed by reexporting.\n"
      " *\t\tWhether or not the C environment sees changes to Tcl\n"
      " *\t\tenv depends entirely on the Tcl core implementation.\n",
      " * \tget \tvar\n"
      " *\t\tReturns the trelmo environment string var. If var has\n"
      " *\t\tmore than one element, then the elements are glued\n"
      " *\t\ttogether into a single string using the pathdiv separator.\n"
      " *\t\tUNIX pathdiv is : and MS pathdiv is ; .\n",
      " * \timport\tvar\n"
      " *\t\tSets the trelmo environment var using the result of a \n"
      " *\t\tcall to C getenv(). Tcl env may or may not match.\n"
      " * \tlist\tvar\n"
      " *\t\tReturns a Tcl list of the elements stored for trelmo var.\n",
      " * \tnames\t\n"
      " *\t\tTakes no arguments and returns the names of known\n"
      " *\t\ttrelmo environment variables as a Tcl list.  \n",
      " * \tput\tinput_string\n"
      " *\t\tParses the input string using the form %s = %s to extract\n"
      " *\t\ta varname (before the =) and path value. The path value is\n"
      " *\t\tassumed to be separated by the platform value of pathdiv\n"
      " *\t\tas defined for getenv above and split accordingly into\n"
      " *\t\tpathelements.\n",
      " * \tset\tvar path \n"
      " *\t\tLike putenv, but you have done the split on = for us.\n"
      " *  \n",
      " * These commands manage a global array of strings in the process. \n"
      " * This global array is somewhat more intelligent than the average\n"
      " * UNIX environment variable implementation for our purposes. \n"
      " * These strings are accessible to other clients through the C api \n",
      " * in utilities/tlmEnvVar. We do this because we don't want our \n"
      " * application core including Tcl code, and because Windoze doesn't\n"
      " * handle environment variables reliably. \n"
      " * These functi/ns will not work until the C api has been initialized \n"
      " * elsewhere.\n",
      (char *)nullptr);
}
