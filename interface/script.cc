/* Script utilities and the script-interrupt link. The link's variable name
 * lives in a heap buffer for as long as the link exists; the buffer also
 * marks that it exists. */
#include "interface/script.h"

#include <X11/Xlib.h>
#include <tk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "compiler/instance_merge.h"
#include "compiler/instance_query.h"
#include "interface/browser_stack.h"
#include "interface/command_util.h"
#include "interface/help.h"
#include "interface/instrefs.h"
#include "interface/qlfdid.h"

// Lets scripts be run, timed and interrupted, and gives them a few services on windows, strings
// and instances. Tlm_ScriptConfigureInterrupt ties g_script_interrupt to a Tcl variable, so a
// script that sets the variable changes this flag; ScriptEval tests it before each evaluation and
// clears it when it refuses one. The refine and merge commands resolve their names through
// Tlm_QlfdidSearch and take the instance from g_search_inst. A merge is also bracketed by saving
// and restoring the names of held instances, and that order must be kept.
volatile int g_script_interrupt = 0;

namespace {

// The linked name takes 23 characters and a terminator, so it fits with room to spare.
constexpr size_t kLinkNameSize = 60;
char *g_link_name = nullptr; /* "tlmScripVect(menubreak)" while linked; owned */

/* The process clock in thousandths of a second. */
long ClockMillis() { return static_cast<long>(clock() / (CLOCKS_PER_SEC / 1000)); }

}  // namespace

// Returns 0 on success, 1 when the buffer cannot be allocated or when a stop finds no link, and 2
// when Tcl refuses the variable or the link. Starting twice is harmless: the second call returns 0
// and leaves the flag as it is.
int Tlm_ScriptConfigureInterrupt(int start, Tcl_Interp *interp) {
  if (start) {
    if (g_link_name != nullptr) return 0;
    g_link_name = static_cast<char *>(malloc(kLinkNameSize));
    if (g_link_name == nullptr) return 1;
    snprintf(g_link_name, kLinkNameSize, "%s", "tlmScripVect(menubreak)");
    g_script_interrupt = 0;
    // The variable is set to 0 first, so it exists and agrees with the flag when the link is made.
    if (Tcl_GlobalEval(interp, "set tlmScripVect(menubreak) 0") != TCL_OK ||
        Tcl_LinkVar(interp, g_link_name, (char *)&g_script_interrupt, TCL_LINK_INT) !=
            TCL_OK) {
      // The buffer marks an existing link, so it has to go when linking fails; otherwise the next
      // start would return 0 without linking anything.
      free(g_link_name);
      g_link_name = nullptr;
      return 2;
    }
    // The set command left its value as the result; this removes it so the caller sees an empty
    // one.
    Tcl_ResetResult(interp);
    return 0;
  }
  if (g_link_name == nullptr) return 1;
  // Unlinking needs the name, so it comes before the buffer is freed.
  Tcl_UnlinkVar(interp, g_link_name);
  free(g_link_name);
  g_link_name = nullptr;
  return 0;
}

int ScriptEval(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) {
    Tcl_SetResult(interp, (char *)"Error in running ScriptEval", TCL_STATIC);
    return TCL_ERROR;
  }
  // The flag is read only before an evaluation, so an interrupt does not stop a script already
  // running inside Tcl_GlobalEval; it makes the next call fail.
  if (g_script_interrupt == 1) {
    // Cleared as it is reported, so one interrupt refuses one call and the following call runs
    // normally.
    g_script_interrupt = 0;
    Tcl_SetResult(interp, (char *)"Solver or Script interrupted by user", TCL_STATIC);
    return TCL_ERROR;
  }
  return Tcl_GlobalEval(interp, argv[1]);
}

int Tlm_ClockCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  if (argc != 2 && argc != 3) {
    Tcl_SetResult(interp, (char *)"call is: tlm_clock {TCL script} iterations",
                  TCL_STATIC);
    return TCL_ERROR;
  }
  int n = 1;
  // Rejecting counts below 1 also protects the divisions by n further down. The message replaces
  // the one Tcl_GetInt leaves for text that is not a number.
  if (argc == 3 && (Tcl_GetInt(interp, argv[2], &n) != TCL_OK || n < 1)) {
    Tcl_SetResult(interp, (char *)"tlm_clock: called with bad number of iterations.",
                  TCL_STATIC);
    return TCL_ERROR;
  }
  time_t wall0 = time(nullptr);
  long start = ClockMillis();
  long cmax = 0;
  long cmin = 0;
  for (int i = 0; i < n; i++) {
    long c0 = ClockMillis();
    int code = Tcl_GlobalEval(interp, argv[1]);
    long used = ClockMillis() - c0;
    // Any code other than TCL_OK ends the timing at once and is passed on with the script's own
    // result; no figures are returned.
    if (code != TCL_OK) return code;
    // The first run sets both extremes. Without the test on i, the minimum would stay at its
    // initial 0.
    if (i == 0 || used > cmax) cmax = used;
    if (i == 0 || used < cmin) cmin = used;
  }
  long total = ClockMillis() - start;
  time_t wall1 = time(nullptr);
  char buf[64];
  // Drops the result of the last run, so that the list holds only the six figures.
  Tcl_ResetResult(interp);
  // time() counts whole seconds, so the real-time average is coarse: a difference of 3 over 2 runs
  // gives 1.5.
  snprintf(buf, sizeof buf, "%.8g", difftime(wall1, wall0) / n);
  Tcl_AppendElement(interp, buf);
  snprintf(buf, sizeof buf, "%.8g", total / 1000.0 / n);
  Tcl_AppendElement(interp, buf);
  // This is an integer division and loses the fraction: 250 units over 4 runs give 62 here, while
  // the CPU average in seconds above is 0.0625.
  snprintf(buf, sizeof buf, "%ld", total / n);
  Tcl_AppendElement(interp, buf);
  snprintf(buf, sizeof buf, "%ld", cmax);
  Tcl_AppendElement(interp, buf);
  snprintf(buf, sizeof buf, "%ld", cmin);
  Tcl_AppendElement(interp, buf);
  // ClockMillis already scales the clock to thousandths, so the units per second reported are 1000
  // whatever CLOCKS_PER_SEC is.
  snprintf(buf, sizeof buf, "%ld", 1000L);
  Tcl_AppendElement(interp, buf);
  return TCL_OK;
}

char *Tlm_ClockHelp(void) {
  return HelpBuildString(
      " *  Returns a list of numbers: \n"
      " *  {real_time_avg time_avg clock_avg clock_max clock_min CPS} \n"
      " *  real_time_avg- average real seconds consumed per evaluation of string. \n"
      " *  time_avg- average cpu seconds consumed per evaluation of string. \n",
      " *  clock_avg- average clock units consumed per evaluation of string. \n"
      " *  clock_max- most clock units consumed by a single call \n"
      " *  clock_min- least clock units consumed by a single call \n"
      " *  CPS- CLOCKS_PER_SEC value by which times are computed from clocks. \n",
      (char *)nullptr);
}

int tlm_raise(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) {
    Tcl_SetResult(interp, (char *)"wrong # args to tlm_raise", TCL_STATIC);
    return TCL_ERROR;
  }
  /* Tk is present only in console mode; its window calls must not run in a
   * process that never initialised it. */
  if (Tcl_PkgPresent(interp, "Tk", nullptr, 0) == nullptr) {
    // Tcl_PkgPresent leaves its own error text, which is cleared in favour of the message below.
    Tcl_ResetResult(interp);
    Tcl_SetResult(interp, (char *)"fastraise: no windows in the text shell", TCL_STATIC);
    return TCL_ERROR;
  }
  Tk_Window main_window = Tk_MainWindow(interp);
  if (main_window == nullptr) return TCL_ERROR;
  Tk_Window w = Tk_NameToWindow(interp, argv[1], main_window);
  // Tk_NameToWindow has already put the reason in the interpreter's result, so the error code
  // alone is enough.
  if (w == nullptr) return TCL_ERROR;
  /* A window Tk has not yet created in X has id None; raising that would be
   * an X error that ends the process. */
  Tk_MakeWindowExist(w);
  XRaiseWindow(Tk_Display(w), Tk_WindowId(w));
  Tcl_ResetResult(interp);
  return TCL_OK;
}

// Squeezes each run of blanks and tabs outside braces to one blank and trims both ends. Inside
// braces the count is kept, though a tab becomes a blank. For example, "  a   b {c  d} " becomes
// "a b {c  d}".
int Tlm_StringCompactCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) {
    Tcl_SetResult(interp, (char *)"wrong args: stringcompact string", TCL_STATIC);
    return TCL_ERROR;
  }
  const char *in = argv[1];
  if (*in == '\0') {
    Tcl_ResetResult(interp);
    return TCL_OK;
  }
  std::string out;
  out.reserve(strlen(in) + 1);
  int depth = 0;
  // Starting as if a blank had just been written makes the leading blanks disappear.
  bool skip = true;
  for (const char *p = in; *p != '\0'; p++) {
    char c = *p;
    if (c == ' ' || c == '\t') {
      if (skip) continue;
      out.push_back(' ');
      // Only a blank outside braces starts skipping; inside them each one is written.
      if (depth == 0) skip = true;
    } else if (c == '{') {
      out.push_back(c);
      skip = false;
      depth++;
    } else if (c == '}') {
      out.push_back(c);
      skip = false;
      // An unmatched closing brace is copied but leaves the depth at 0, so squeezing continues
      // after it.
      if (depth > 0) depth--;
    } else {
      out.push_back(c);
      skip = false;
    }
  }
  // Outside braces at most one blank can be left at the end, so a single removal is enough. With a
  // brace still open, the trailing blanks belong to the group and stay.
  if (depth == 0 && !out.empty() && out.back() == ' ') out.pop_back();
  Tcl_ResetResult(interp);
  Tcl_AppendResult(interp, out.c_str(), (char *)nullptr);
  return TCL_OK;
}

int Tlm_SRefineCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 4) {
    return Tlm_CmdWrongArgs(interp, " : Usage srefine <type> search <qlfdid>");
  }
  if (Tlm_QlfdidSearch(argv[3], 0) != 0) {
    return Tlm_CmdFail(interp, "srefine: QlfdidSearch error,", argv[3], " not found.");
  }
  if (g_search_inst == nullptr) {
    return Tlm_CmdFail(interp, "srefine: NULL instance found in qlfdid search.");
  }
  // The name itself is not passed on: the search above has left its instance in g_search_inst, and
  // the refine command receives the type and the word "search".
  const char *refine_argv[] = {"brefine", argv[1], "search", nullptr};
  return Tlm_BrowRefineCmd(cdata, interp, 3, refine_argv);
}

namespace {

/* The fundamental children of atoms and the relations, which the tree
 * does not merge from a script. */
bool IsAtomChildOrRelation(struct Instance *i) {
  const unsigned int k = InstanceKindOf(i);
  return k == REAL_INST || k == INTEGER_INST || k == BOOLEAN_INST || k == SYMBOL_INST ||
         k == SET_INST || k == REL_INST;
}

}  // namespace

int Tlm_SMergeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 3) return Tlm_CmdWrongArgs(interp, " : Usage smerge <qlfdid> <qlfdid>");
  struct Instance *found[2] = {nullptr, nullptr};
  for (int n = 0; n < 2; n++) {
    if (Tlm_QlfdidSearch(argv[n + 1], 0) != 0) {
      return Tlm_CmdFail(interp, "smerge: QlfdidSearch: ", argv[n + 1], " not found,");
    }
    if (g_search_inst == nullptr) {
      return Tlm_CmdFail(interp, n == 0
                                     ? "smerge: NULL instance found in qlfdid1 search."
                                     : "smerge: NULL instance found in qlfdid2 search.");
    }
    // Copied at once, because the second search overwrites g_search_inst.
    found[n] = g_search_inst;
  }
  // Both kinds are checked before anything is saved or merged, so a refusal leaves the instances
  // untouched.
  if (IsAtomChildOrRelation(found[0])) {
    return Tlm_CmdFail(interp, "TrelmoIV does not allow merging ",
                       "of children of Atoms.", argv[1]);
  }
  if (IsAtomChildOrRelation(found[1])) {
    return Tlm_CmdFail(interp, "TrelmoIV does not allow merging ",
                       "of children of Atoms:", argv[2]);
  }
  /* the two may lie in two simulations */
  Tlm_RefsSaveNames(nullptr);
  struct Instance *merged = MergeInstances(found[0], found[1]);
  if (merged != nullptr) PostMergeRefineCliques(merged);
  // Runs whether or not the merge succeeded, so each save has its restore; this is why the NULL
  // test for the error message comes after it.
  Tlm_RefsRestoreNames();
  if (merged == nullptr) return Tlm_CmdFail(interp, "Error in merging instances.");
  Tcl_ResetResult(interp);
  return TCL_OK;
}
