/* The sample list, the log settings and the two log writers of the
 * integrator, with their commands. The driver takes over the open log
 * streams and closes them; this module only opens them. */
#include "interface/integ_samples.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "compiler/instance_write.h"
#include "compiler/units.h"
#include "interface/command_util.h"
#include "interface/integ_system.h"
#include "interface/solver_state.h"
#include "interface/units_display.h"
#include "solver/slv_var.h"
#include "utilities/print.h"

/* The module's state: the sample list, the log names and settings, and the
 * streams opened last (until the driver takes them over). */
namespace {
// count is 0 exactly when both pointers are null. Both blocks are released with free, so whatever
// is handed to the list must come from malloc.
IntegSampleList g_samples = {0, nullptr, nullptr};
char *integ_y_file_name = nullptr;
char *integ_obs_file_name = nullptr;
bool integ_log_si = true;
bool integ_log_fixed = false;
FILE *g_y_log = nullptr;
FILE *g_obs_log = nullptr;

/* A new copy of the dimensions (the wild dimension for NULL), or NULL. */
Dimensions *NewDims(const Dimensions *d) {
  auto *copy = static_cast<Dimensions *>(malloc(sizeof(Dimensions)));
  if (copy != nullptr) CopyDimensions(d != nullptr ? d : WildDimension(), copy);
  return copy;
}

// Resetting the pointers along with the count makes a second call harmless, as free then only sees
// null.
void EmptyList() {
  free(g_samples.xsamples);
  free(g_samples.dims);
  g_samples = {0, nullptr, nullptr};
}

/* Opens one log: the shared body of the two openers. */
FILE *OpenLog(const char *name, const char *what, FILE **kept) {
  *kept = nullptr;
  // No name means the log is not wanted, so this case returns without the warning that a failed
  // fopen gets.
  if (name == nullptr) return nullptr;
  // Append mode keeps the results of earlier runs in the file; the DATASET line below marks where
  // each new run starts.
  FILE *fp = fopen(name, "a+");
  if (fp == nullptr) {
    Tlm_FPrintf(g_error_stream, "WARNING: (integrate) Unable to open\n\t%s\nfor %s.\n",
                name, what);
    return nullptr;
  }
  time_t now = time(nullptr);
  struct tm local;
  char text[64] = "";
  // asctime_r writes 24 characters, a newline and the terminator, 26 bytes in all. The %.24s below
  // drops that newline, and text stays empty if the local time cannot be worked out.
  if (localtime_r(&now, &local) != nullptr) asctime_r(&local, text);
  Tlm_FPrintf(fp, "DATASET %.24s\n", text);
  fflush(fp);
  *kept = fp;
  return fp;
}

/* The name of a variable relative to the solver system's instance. */
void PrintName(FILE *fp, slv_var_t *var) {
  // The name string belongs to this function and is freed after printing; a null one prints as
  // nothing.
  char *name = WriteInstanceNameString(var_instance(var), g_solvinst_cur);
  Tlm_FPrintf(fp, "%s", name != nullptr ? name : "");
  free(name);
}

// Uses the same SI or display setting as PrintValue, so the units in a header describe the values
// below it only while integ_log_si stays unchanged.
void PrintUnits(FILE *fp, slv_var_t *var) {
  const char *u = Tlm_UnitString(var_instance(var), integ_log_si ? 1 : 0);
  Tlm_FPrintf(fp, "%s", u != nullptr ? u : "");
}

/* The header of a log: the title, one line for x and one per column, the
 * column line and the rule line. */
void PrintHeader(FILE *fp, Integ_system_t *sys, const char *title, slv_var_t **vars,
                 const int32_t *ids, int32_t n) {
  Tlm_FPrintf(fp, "%s", title);
  Tlm_FPrintf(fp, "{indvar}\t{");
  PrintName(fp, sys->x);
  Tlm_FPrintf(fp, "}\t{");
  PrintUnits(fp, sys->x);
  Tlm_FPrintf(fp, "}\n");
  for (int32_t k = 0; k < n; ++k) {
    // The column is labelled with the user index from ids, not with its position k; the column
    // line further down repeats the same numbers, which ties each column to its name here.
    Tlm_FPrintf(fp, "{%ld}\t{", static_cast<long>(ids[k]));
    PrintName(fp, vars[k]);
    Tlm_FPrintf(fp, "}\t{");
    PrintUnits(fp, vars[k]);
    Tlm_FPrintf(fp, "}\n");
  }
  // In fixed format every column takes 26 characters: here a 26-wide label, elsewhere a space plus
  // 25. With two variables the line is 3 * 26 = 78 characters wide. In variable format each column
  // starts with a tab, the first one included.
  Tlm_FPrintf(fp, integ_log_fixed ? "%-26s" : "\t%s", "indvar");
  for (int32_t k = 0; k < n; ++k)
    Tlm_FPrintf(fp, integ_log_fixed ? " %25ld" : "\t%ld", static_cast<long>(ids[k]));
  Tlm_FPrintf(fp, "\n");
  // Runs n + 1 times, because the independent variable has a column of its own before the n
  // others.
  for (int32_t k = 0; k <= n; ++k)
    Tlm_FPrintf(fp, "%s", integ_log_fixed ? " -------------------------" : "\t---");
  Tlm_FPrintf(fp, "\n");
}

void PrintValue(FILE *fp, slv_var_t *var) {
  const char *v = Tlm_UnitlessValue(var_instance(var), integ_log_si ? 1 : 0);
  // The width of 25 is a minimum: a longer value is printed whole and pushes the rest of its line
  // to the right.
  Tlm_FPrintf(fp, integ_log_fixed ? " %-25s" : "\t%s", v != nullptr ? v : "");
}

// Values are read from the model's variables at the moment of the call, so the model must already
// hold the results of the sample being logged.
void PrintLine(FILE *fp, Integ_system_t *sys, slv_var_t **vars, int32_t n) {
  PrintValue(fp, sys->x);
  for (int32_t k = 0; k < n; ++k) PrintValue(fp, vars[k]);
  Tlm_FPrintf(fp, "\n");
}

/* Stores a copy of the name (unset for an empty one). */
void SetName(char **slot, const char *name) {
  // The old name is freed before the new one is copied, so name must not point into the string
  // held in *slot.
  free(*slot);
  *slot = name[0] != '\0' ? strdup(name) : nullptr;
}

}  // namespace

// xs and dims are either stored or freed on every path, including the failure return, so the
// caller must not touch them afterwards.
int Tlm_IntegSetXSamples(int32_t n, double *xs, Dimensions *dims) {
  // The old list goes first, whatever the arguments are; xs and dims must therefore not be the
  // blocks the list already holds.
  EmptyList();
  if (n <= 0 || xs == nullptr) {
    free(xs);
    free(dims);
    return 0;
  }
  if (dims == nullptr) {
    dims = NewDims(nullptr);
    if (dims == nullptr) {
      Tlm_FPrintf(g_error_stream, "ERROR: (Tlm_IntegSetXSamples) Insufficient memory.\n");
      free(xs);
      return 1;
    }
  }
  g_samples = {n, xs, dims};
  return 0;
}

int32_t Tlm_IntegGetNSamples(void) { return g_samples.count; }

double Tlm_IntegGetXSamplei(long i) {
  // With an empty list count is 0 and every index is refused here, so the null array is never
  // read.
  if (i < 0 || i >= g_samples.count) {
    Tlm_FPrintf(g_error_stream,
                "WARNING: (Tlm_IntegGetXSamplei) Undefined xsample %ld. Returning 0.0.\n",
                i);
    return 0.0;
  }
  return g_samples.xsamples[i];
}

void Tlm_IntegSetXSamplei(long i, double value) {
  if (i < 0 || i >= g_samples.count) {
    Tlm_FPrintf(g_error_stream,
                "WARNING: (Tlm_IntegSetXSamplei) Undefined xsample %ld. Ignored.\n", i);
    return;
  }
  // The value is stored as given, without conversion, so it must already be in SI like the rest of
  // the list.
  g_samples.xsamples[i] = value;
}

// The name is looked up at each opening, so a name set while a log is open takes effect only at
// the next one.
FILE *Tlm_IntegOpenYFile(void) {
  return OpenLog(integ_y_file_name, "state output log", &g_y_log);
}
FILE *Tlm_IntegOpenObsFile(void) {
  return OpenLog(integ_obs_file_name, "observation log", &g_obs_log);
}
// Only the reference is dropped; the stream stays open for its new owner to close.
void Tlm_IntegReleaseYFile(void) { g_y_log = nullptr; }
void Tlm_IntegReleaseObsFile(void) { g_obs_log = nullptr; }

void Tlm_IntegPrintYHeader(FILE *fp, struct Integ_system_t *sys) {
  if (fp == nullptr || sys == nullptr || sys->n_y <= 0) return;
  PrintHeader(fp, sys, "States: (user index) (name) (units)\n", sys->y, sys->y_id,
              sys->n_y);
}

void Tlm_IntegPrintObsHeader(FILE *fp, struct Integ_system_t *sys) {
  if (fp == nullptr || sys == nullptr || sys->n_obs <= 0) return;
  PrintHeader(fp, sys, "Observations: (user index) (name) (units)\n", sys->obs,
              sys->obs_id, sys->n_obs);
}

// Without states nothing is written at all, not even the value of the independent variable.
void Tlm_IntegPrintYLine(FILE *fp, struct Integ_system_t *sys) {
  if (fp == nullptr || sys == nullptr || sys->n_y <= 0) return;
  PrintLine(fp, sys, sys->y, sys->n_y);
}

void Tlm_IntegPrintObsLine(FILE *fp, struct Integ_system_t *sys) {
  if (fp == nullptr || sys == nullptr || sys->n_obs <= 0) return;
  PrintLine(fp, sys, sys->obs, sys->n_obs);
}

void Tlm_IntegSamplesDestroy(void) {
  EmptyList();
  free(integ_y_file_name);
  free(integ_obs_file_name);
  // Null names make a repeated shutdown harmless and leave both logs switched off until a name is
  // set again.
  integ_y_file_name = integ_obs_file_name = nullptr;
  integ_log_si = true;
  integ_log_fixed = false;
  g_y_log = g_obs_log = nullptr;
}

int Tlm_IntegSetYFileCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) {
    Tlm_FPrintf(g_error_stream, "integrate_set_y_file: called without filename.\n");
    return Tlm_CmdFail(interp, "integrate_set_y_file <filename,> called without arg.");
  }
  // An empty argument unsets the name, which turns the state log off: the next opening then
  // returns NULL quietly.
  SetName(&integ_y_file_name, argv[1]);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_IntegSetObsFileCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) {
    Tlm_FPrintf(g_error_stream, "integrate_set_obs_file: called without filename.\n");
    return Tlm_CmdFail(interp, "integrate_set_obs_file <filename,> called without arg.");
  }
  SetName(&integ_obs_file_name, argv[1]);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_IntegLogUnitsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) {
    Tlm_FPrintf(g_error_stream, "integrate_logunits: called without printoption.\n");
    return Tlm_CmdFail(interp, "integrate_logunits <display,si> called without arg.");
  }
  Tcl_ResetResult(interp);
  // Only the first letter counts, so "d" works like "display". An unknown word keeps the setting
  // and prints a notice, yet the command still returns TCL_OK and a calling script goes on.
  if (argv[1][0] == 'd') {
    integ_log_si = false;
  } else if (argv[1][0] == 's') {
    integ_log_si = true;
  } else {
    Tlm_FPrintf(g_error_stream, "integrate_logunits: called with bogus argument.\n");
    Tlm_FPrintf(g_error_stream, "logunits remain set to %s.\n",
                integ_log_si ? "si" : "display");
  }
  return TCL_OK;
}

int Tlm_IntegLogFormatCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) {
    Tlm_FPrintf(g_error_stream, "integrate_logformat called without printoption.\n");
    return Tlm_CmdFail(interp,
                       "integrate_logformat <fixed,variable> called without arg.");
  }
  Tcl_ResetResult(interp);
  // Matched by first letter as in integrate_logunits, with the same TCL_OK for an unknown word.
  if (argv[1][0] == 'f') {
    integ_log_fixed = true;
  } else if (argv[1][0] == 'v') {
    integ_log_fixed = false;
  } else {
    Tlm_FPrintf(g_error_stream, "integrate_logformat: called with bogus argument.\n");
    Tlm_FPrintf(g_error_stream, "logformat remains set to %s.\n",
                integ_log_fixed ? "fixed" : "variable");
  }
  return TCL_OK;
}

int Tlm_IntegSetSamplesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  Tcl_ResetResult(interp);
  // Called with no arguments, the command clears the list.
  if (argc == 1) {
    Tlm_IntegSetXSamples(0, nullptr, nullptr);
    return TCL_OK;
  }
  if (argc < 4) {
    Tlm_FPrintf(g_error_stream, "ERROR: integrate_set_samples needs at least 3 args.");
    return Tlm_CmdFail(interp,
                       "Syntax: integrate_set_samples <units> <value [value...] value>");
  }
  const struct Units *u = LookupUnits(argv[1]);
  if (u == nullptr)
    return Tlm_CmdFail(interp, "integrate_set_samples: first arg not valid units.");
  // argv[0] is the command and argv[1] the units; the rest are values. Four words, the fewest
  // accepted, give n = 2, so a list set from here has at least two samples.
  const int32_t n = argc - 2;
  // The list frees its dimensions when it is replaced, so it needs its own copy rather than the
  // one belonging to the unit.
  Dimensions *dims = NewDims(u->dim);
  auto *xs = static_cast<double *>(malloc(static_cast<size_t>(n) * sizeof(double)));
  if (dims == nullptr || xs == nullptr) {
    free(dims);
    free(xs);
    return Tlm_CmdFail(interp, "integrate_set_samples: Insufficient memory");
  }
  for (int32_t k = 0; k < n; ++k) {
    const char *word = argv[k + 2];
    double v = 0.0;
    // Each number is read in the given units and stored in SI. One bad value rejects the whole
    // command, and the previous list survives because it is not replaced until all values have
    // converted.
    if (Tcl_GetDouble(interp, word, &v) != TCL_OK ||
        Tlm_UnitConvertValue(u, v, &xs[k], 0) != 0) {
      free(dims);
      free(xs);
      // Clears the message Tcl_GetDouble may have left, so that only the command's own text is
      // returned.
      Tcl_ResetResult(interp);
      return Tlm_CmdFail(interp, "integrate_set_samples: Invalid value given. (", word,
                         ")");
    }
  }
  // Ownership of both blocks passes here, so neither is freed on failure.
  if (Tlm_IntegSetXSamples(n, xs, dims) != 0)
    return Tlm_CmdFail(interp, "integrate_set_samples: Insufficient memory.");
  return TCL_OK;
}

int Tlm_IntegGetSamplesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc > 2)
    return Tlm_CmdFail(interp, "integrate_get_samples: expected 0 or 1 args [display]");
  if (argc == 2 && argv[1][0] != 'd')
    return Tlm_CmdFail(interp, "integrate_get_samples: expected display but got ",
                       argv[1], ".");
  Tcl_ResetResult(interp);
  if (g_samples.count == 0) {
    Tcl_SetResult(interp, const_cast<char *>("{} {}"), TCL_STATIC);
    return TCL_OK;
  }
  const int32_t n = g_samples.count;
  const double *values = g_samples.xsamples;
  const char *si_text = Tlm_UnitDimString(g_samples.dims, 1);
  // Kept as a copy, so the text does not depend on the returned pointer when Tlm_UnitDimString is
  // called again for the display unit.
  std::string units = si_text != nullptr ? si_text : "";
  double *shown = nullptr;
  if (argc == 2) {
    /* the display unit when it is known and every value converts */
    const char *d_text = Tlm_UnitDimString(g_samples.dims, 0);
    const struct Units *du = d_text != nullptr ? LookupUnits(d_text) : nullptr;
    if (du != nullptr) {
      std::string d_units = d_text;
      shown = static_cast<double *>(malloc(static_cast<size_t>(n) * sizeof(double)));
      if (shown == nullptr)
        return Tlm_CmdFail(interp, "integrate_get_samples: Insufficient memory.");
      bool ok = true;
      // All or nothing: the first failed conversion ends the loop, and values and units then both
      // stay in SI. Swapping them together below keeps the reported unit true for every number.
      for (int32_t k = 0; k < n && ok; ++k)
        ok = Tlm_UnitConvertValue(du, values[k], &shown[k], 1) == 0;
      if (ok) {
        values = shown;
        units = d_units;
      }
    }
  }
  const int prec = Tlm_UnitGetPrecision();
  std::string out = "{" + units + "} {";
  char text[64];
  for (int32_t k = 0; k < n; ++k) {
    // The separating space is left out after the last value, so samples 0 and 2.5 come out as {0
    // 2.5} at a precision of 2 or more.
    snprintf(text, sizeof(text), k + 1 < n ? "%.*g " : "%.*g", prec, values[k]);
    out += text;
  }
  out += "}";
  // Freed only now because values may point at this array during the loop above; it is null when
  // SI values were never converted.
  free(shown);
  // TCL_VOLATILE makes Tcl take its own copy, which is needed because out is destroyed on return.
  Tcl_SetResult(interp, const_cast<char *>(out.c_str()), TCL_VOLATILE);
  return TCL_OK;
}
