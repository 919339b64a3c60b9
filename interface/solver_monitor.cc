/* The screens and the monitor. The screens read the solver lists, the
 * monitor the master lists, both of g_solvsys_cur. */
#include "interface/solver_monitor.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interface/help.h"
#include "interface/solver_command_util.h"
#include "solver/slv_rel.h"
#include "solver/slv_system.h"
#include "solver/slv_var.h"

namespace {

/* ---- the screens ---- */

/* Below this magnitude a relative difference falls back to the absolute
 * one, and a bound counts as crossed. */
constexpr double ANALYZE_EPS = 1e-12;

/* The first three characters of word against keyword. */
bool Keyword(const char *word, const char *keyword) {
  // Three characters are enough and the rest is not looked at: "sca", "scale" and "scaling" are
  // the same to this test, while "sc" fails because its NUL is compared with a letter.
  return strncmp(word, keyword, 3) == 0;
}

/* Whether value v is within tolerance of ref. */
bool Close(double v, double ref, double tolerance, bool relative) {
  // The relative distance is taken against v and not against ref. With v = 100, ref = 99 and a
  // tolerance of 0.02 the relative distance is 0.01 and passes, while the absolute one is 1 and
  // does not. A NaN makes the comparison false and so counts as not close.
  double d = fabs(v - ref);
  if (relative && fabs(v) >= ANALYZE_EPS) d = fabs((v - ref) / v);
  return d <= tolerance;
}

/* What the two screens differ in. */
struct Screen {
  // Lets ScreenSetUp serve both commands. The count function must belong to the same list that the
  // command's loop indexes, since the range check is the sole bound on those reads.
  const char *cmd;   /* the handler's name in the missing-system texts */
  const char *name;  /* the command name in the range refusal */
  const char *usage; /* the text after "wrong # args: Usage :" */
  const char *types; /* the types line of the usage */
  const char *bad_type;
  int32_t (*count)(slv_system_t); /* the length of the solver list read */
};

/* Reads a decimal integer as the screens do: text that is not a number
 * reads as 0. */
long ReadLoose(const char *word) { return strtol(word, nullptr, 10); }

/* Steps 1 to 3 of both screens: the system, the count and the range.
 * NULL after the refusal. */
slv_system_t ScreenSetUp(Tcl_Interp *interp, const Screen &s, int argc,
                         const char *argv[], long *low, long *high) {
  // A missing system is reported ahead of a wrong word count, and count can be asked only once
  // there is a system.
  slv_system_t sys = Tlm_SolvNeedSystem(interp, s.cmd);
  if (sys == nullptr) return nullptr;
  const int32_t count = s.count(sys);
  // Six words are the command, low, high, the type, the tolerance and rel or abs. The comparison
  // value of "other" is a seventh, which is checked later when the type is known.
  if (argc < 6) {
    Tlm_CmdFail(interp, "wrong # args: Usage :", s.usage, s.types);
    return nullptr;
  }
  *low = ReadLoose(argv[1]);
  *high = ReadLoose(argv[2]);
  /* Position 0 cannot be analysed; a negative low would read before the
   * list. */
  if (*low <= 0 || *high == 0 || *high >= count) {
    Tlm_CmdFail(interp, "Invalid index ranges in ", s.name);
    return nullptr;
  }
  // From here on low is at least 1 and high lies below the list's length, so a loop from low to
  // high stays inside the list. A high below low is accepted and gives an empty result.
  return sys;
}

/* The "other" type's count check. */
bool OtherNeedsValue(Tcl_Interp *interp, int argc) {
  // The count must be exactly seven, so argv[6] exists when the caller converts it.
  if (argc == 7) return true;
  Tlm_CmdFail(interp, "A \"other value\" analysis requires an ",
              " additional arg which is the comparison value");
  return false;
}

// Adds one list element made of two words; position 12 becomes {12 b_close}.
void AppendClose(Tcl_Interp *interp, long i) {
  char buf[TLM_SOLV_SCRATCH];
  snprintf(buf, sizeof buf, "%lu b_close", static_cast<unsigned long>(i));
  Tcl_AppendElement(interp, buf);
}

const Screen kVarScreen = {"Tlm_VarAnalyzeCmd",
                           "__var_analyze",
                           "\" __var_analyze\" low high \n",
                           "scaling?lower?upper?other tolerance rel?abs <othervalue>",
                           "Invalid analyze type requested\n",
                           slv_get_num_solvers_vars};
const Screen kRelScreen = {"Tlm_RelAnalyzeCmd",
                           "__rel_analyze",
                           "\" __rel_analyze\" low high\n",
                           "residual?other tolerance rel?abs <othervalue>",
                           "Invalid rel analyze type requested\n",
                           slv_get_num_solvers_rels};

/* ---- the monitor ---- */

/* The word written into flags before a monitor's record is freed. */
constexpr int MONITOR_DEAD = 0x06246C3D;
/* The report-everything bits of flags. */
constexpr int REPORT_VALUES = 0x1;
constexpr int REPORT_CHANGE_RESIDUALS = 0x2;
constexpr int REPORT_SPEEDS = 0x4;
constexpr int REPORT_PLOT_RESIDUALS = 0x8;
// The four bits together, 1 + 2 + 4 + 8. Each report clears its own bit, so after a reset the
// first residual plot is complete even if a residual change list was fetched before it.
constexpr int REPORT_ALL = 15;

// One record per monitor command, owned by that command. rels has nrels entries, vars and speeds
// have nvars each. The arrays are shared between the reports: "change rel" and "plotdata residual"
// both compare with rels and store into it, and the value and speed reports both use vars, so what
// one of them has fetched is no longer a change for the other.
struct SolverMonitor {
  char *name;     /* the command name */
  double *rels;   /* last reported scaled residual of each master relation */
  double *vars;   /* last reported scaled value of each master variable */
  double *speeds; /* last reported change of each scaled value */
  int sysid;      /* serial number of the system the arrays belong to; 0 none */
  int nrels, nvars;
  int x, y; /* upper-left corner of the plot area */
  int w, h; /* its size in plottable points */
  int flags;
  double vmax; /* limit of scaled values */
  double rmax; /* upper limit of scaled residual magnitudes */
  double rmin; /* lower limit */
};

/* The process-wide counter of monitor names; the first is 1. */
unsigned g_monitor_counter = 1;

// Leaves the pointers null and the counts 0, so a second call does no harm and loops over the
// arrays do nothing. The serial number is left to the caller.
void FreeArrays(SolverMonitor *m) {
  free(m->rels);
  free(m->vars);
  free(m->speeds);
  m->rels = m->vars = m->speeds = nullptr;
  m->nrels = m->nvars = 0;
}

// Serves as the delete procedure of the monitor's command and is also called directly when
// creation fails halfway. It must cope with empty arrays, which FreeArrays does.
void MonitorDestroy(ClientData cdata) {
  auto *m = static_cast<SolverMonitor *>(cdata);
  free(m->name);
  m->name = nullptr;
  FreeArrays(m);
  m->sysid = 0;
  m->flags = MONITOR_DEAD;
  free(m);
}

/* A nominal of 0 counts as 1. */
double Scale(double v, double nominal) { return nominal == 0.0 ? v : v / nominal; }

bool RebuildRels(SolverMonitor *m, slv_system_t sys) {
  const int32_t n = slv_get_num_master_rels(sys);
  free(m->rels);
  m->rels = nullptr;
  // The count drops to 0 before the allocation, so a failure leaves an empty array with a matching
  // length.
  m->nrels = 0;
  if (n > 0) {
    m->rels = static_cast<double *>(malloc(sizeof(double) * static_cast<size_t>(n)));
    if (m->rels == nullptr) return false;
    slv_rel_t **list = slv_get_master_rel_list(sys);
    for (int32_t i = 0; i < n; i++) m->rels[i] = rel_residual(list[i]);
  }
  m->nrels = n;
  // With all bits set the next residual report sends each relation and stores its scaled and
  // limited value. The plain residuals copied above are thus overwritten before they are compared
  // with anything.
  m->flags = REPORT_ALL;
  return true;
}

bool RebuildVars(SolverMonitor *m, slv_system_t sys) {
  const int32_t n = slv_get_num_master_vars(sys);
  free(m->vars);
  free(m->speeds);
  m->vars = m->speeds = nullptr;
  m->nvars = 0;
  if (n > 0) {
    m->vars = static_cast<double *>(malloc(sizeof(double) * static_cast<size_t>(n)));
    m->speeds = static_cast<double *>(calloc(static_cast<size_t>(n), sizeof(double)));
    // When either allocation fails both are given up, so vars and speeds keep the same length and
    // one count can serve them. free accepts the one that is null.
    if (m->vars == nullptr || m->speeds == nullptr) {
      free(m->vars);
      free(m->speeds);
      m->vars = m->speeds = nullptr;
      return false;
    }
    slv_var_t **list = slv_get_master_var_list(sys);
    for (int32_t i = 0; i < n; i++) m->vars[i] = var_value(list[i]);
  }
  m->nvars = n;
  // As for the relations, the first report after this replaces the plain values by scaled ones,
  // and the zeros in speeds stand until a speed report writes them.
  m->flags = REPORT_ALL;
  return true;
}

/* Brings the arrays to the current system. False when memory runs out. */
bool Refresh(SolverMonitor *m) {
  slv_system_t sys = g_solvsys_cur;
  // Without a system the old numbers mean nothing. A serial number of 0 makes the next system
  // count as new.
  if (sys == nullptr) {
    FreeArrays(m);
    m->sysid = 0;
    return true;
  }
  const int id = slv_system_id(sys);
  // Systems are told apart by serial number and not by address, as a new one may be allocated
  // where an old one was. Within the same system an array is rebuilt when its list has grown; when
  // the list is shorter, the report loops stop at the smaller of the two counts.
  if (id == m->sysid) {
    bool ok = true;
    if (slv_get_num_master_rels(sys) > m->nrels) ok = RebuildRels(m, sys);
    if (ok && slv_get_num_master_vars(sys) > m->nvars) ok = RebuildVars(m, sys);
    return ok;
  }
  m->sysid = id;
  return RebuildRels(m, sys) && RebuildVars(m, sys);
}

/* The scaled value of variable i limited to [-vmax, vmax]. */
double LimitedValue(const SolverMonitor *m, slv_var_t *v) {
  // With a value of 500, a nominal of 10 and vmax = 20 the scaled value is 50 and 20 is returned.
  // A NaN fails both comparisons and is passed through.
  const double s = Scale(var_value(v), var_nominal(v));
  if (s > m->vmax) return m->vmax;
  if (s < -m->vmax) return -m->vmax;
  return s;
}

/* The scaled residual's magnitude limited to [rmin, rmax], with its sign
 * (a zero residual counts as positive). */
double LimitedResidual(const SolverMonitor *m, const slv_rel_t *r, double *magnitude) {
  // With rmin = 1e-8 and rmax = 1e3 a scaled residual of -1e-12 gets the magnitude 1e-8 and is
  // returned as -1e-8. The sign is kept so that the plot can choose its half. Raising to a
  // positive rmin also keeps the logarithm taken later away from 0.
  const double s = Scale(rel_residual(r), rel_nominal(r));
  double mag = fabs(s);
  if (mag > m->rmax) mag = m->rmax;
  if (mag < m->rmin) mag = m->rmin;
  *magnitude = mag;
  return s < 0 ? -mag : mag;
}

/* A plot coordinate: truncated toward zero after clamping to the int
 * range. */
int ToCoord(double d) {
  // Converting a NaN or a double outside the range of int is undefined in C++, so these cases are
  // answered before the cast.
  if (std::isnan(d)) return 0;
  if (d >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (d <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(d);
}

/* The plot x of element i of n. */
int PlotX(const SolverMonitor *m, int i, int n) {
  // The product is formed in long long, as i * w can exceed an int. With x = 10, w = 200 and n =
  // 50, element 25 lands at 110 and the last one, 49, at 206, so points stay left of x + w. n must
  // not be 0; the callers use this inside loops that run while i < n.
  const long long px = m->x + (static_cast<long long>(i) * m->w) / n;
  return ToCoord(static_cast<double>(px));
}

void AppendPoint(Tcl_Interp *interp, int px, int py, int i) {
  char buf[TLM_SOLV_SCRATCH];
  snprintf(buf, sizeof buf, "%d %d %d", px, py, i);
  Tcl_AppendElement(interp, buf);
}

void AppendChange(Tcl_Interp *interp, int i, double v) {
  char buf[TLM_SOLV_SCRATCH];
  // Seventeen significant digits are enough to read a double back exactly, so the script receives
  // the stored value without loss.
  snprintf(buf, sizeof buf, "%d %.18g", i, v);
  Tcl_AppendElement(interp, buf);
}

/* Whether the bit is set; it is cleared in any case. */
bool TakeFlag(SolverMonitor *m, int bit) {
  // Reading and clearing in one step makes the full report happen once; later calls send just the
  // differences until a rebuild or a new geometry sets the bits again.
  const bool all = (m->flags & bit) != 0;
  m->flags &= ~bit;
  return all;
}

// Reads argv[3], so callers must have checked the word count first.
int UnknownSubOption(Tcl_Interp *interp, const char *argv[]) {
  return Tlm_CmdFail(interp, "unknown option to ", argv[0], " ", argv[1], " ", argv[2],
                     ": ", argv[3]);
}

int Change(SolverMonitor *m, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 4)
    return Tlm_CmdFail(interp, "need option to ", argv[0], " ", argv[1], " ", argv[2]);
  if (!Refresh(m)) return Tlm_CmdFail(interp, argv[0], ": malloc failure");
  // Not null here: MonitorCmd answers the case without a system before it calls this function.
  slv_system_t sys = g_solvsys_cur;
  Tcl_ResetResult(interp);
  // The first letter decides, so "rel" and "residual" are the same request.
  if (argv[3][0] == 'r') {
    const bool all = TakeFlag(m, REPORT_CHANGE_RESIDUALS);
    slv_rel_t **list = slv_get_master_rel_list(sys);
    const int n =
        m->nrels < slv_get_num_master_rels(sys) ? m->nrels : slv_get_num_master_rels(sys);
    for (int i = 0; i < n; i++) {
      double mag = 0.0;
      const double r = LimitedResidual(m, list[i], &mag);
      // The limited values are compared, exactly and without a tolerance. A residual that moves
      // between two magnitudes above rmax is therefore not reported, as both are stored as rmax.
      if (all || r != m->rels[i]) {
        m->rels[i] = r;
        AppendChange(interp, i, r);
      }
    }
    return TCL_OK;
  }
  if (argv[3][0] == 'v') {
    // The same bit and array as "plotdata value": whichever of the two runs first after a reset
    // gets the complete report.
    const bool all = TakeFlag(m, REPORT_VALUES);
    slv_var_t **list = slv_get_master_var_list(sys);
    const int n =
        m->nvars < slv_get_num_master_vars(sys) ? m->nvars : slv_get_num_master_vars(sys);
    for (int i = 0; i < n; i++) {
      const double s = LimitedValue(m, list[i]);
      if (all || s != m->vars[i]) {
        m->vars[i] = s;
        AppendChange(interp, i, s);
      }
    }
    return TCL_OK;
  }
  return UnknownSubOption(interp, argv);
}

int Geometry(SolverMonitor *m, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 10) {
    return Tlm_CmdFail(
        interp, argv[0], " ", argv[1], " ", argv[2], " requires ",
        "4 ints and 3 reals: width height x y minresidual maxresidual maxvar");
  }
  // The words come as width, height, x, y and then the three limits. This order has to match the
  // names in fields, which the error text uses, and k - 4 turns word 4 into the first real, rmin.
  int *ints[4] = {&m->w, &m->h, &m->x, &m->y};
  double *reals[3] = {&m->rmin, &m->rmax, &m->vmax};
  static const char *const fields[7] = {"width",       "height",      "x",     "y",
                                        "minresidual", "maxresidual", "maxvar"};
  for (int k = 0; k < 7; k++) {
    const char *word = argv[3 + k];
    const int code =
        k < 4 ? Tlm_SolvGetInt(interp, word, ints[k], TLM_SOLV_PARSE_RESET)
              : Tlm_SolvGetDouble(interp, word, reals[k - 4], TLM_SOLV_PARSE_RESET);
    if (code != TCL_OK)
      return Tlm_CmdFail(interp, "error parsing ", word, " as ", fields[k]);
  }
  // Signs are dropped before the comparison of the limits, so a pair typed as -5 and 1 is treated
  // as 5 and 1.
  m->w = abs(m->w);
  m->h = abs(m->h);
  m->rmin = fabs(m->rmin);
  m->rmax = fabs(m->rmax);
  m->vmax = fabs(m->vmax);
  if (m->rmax < m->rmin) {
    const double t = m->rmax;
    m->rmax = m->rmin;
    m->rmin = t;
  }
  /* The residual scale spans at least a decade: a range narrower than that
   * is widened tenfold at its top (5 and 1 give 1 to 50). */
  if (10 * m->rmin > m->rmax) m->rmax = 10 * m->rmax;
  // New limits or a new plot area make the points drawn before obsolete, so the next report of
  // each kind is complete again.
  m->flags = REPORT_ALL;
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int PlotData(SolverMonitor *m, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 4)
    return Tlm_CmdFail(interp, "need option to ", argv[0], " ", argv[1], " ", argv[2]);
  if (!Refresh(m)) return Tlm_CmdFail(interp, argv[0], ": malloc failure");
  const char kind = argv[3][0];
  // Checked before the limits and before any bit is taken, so a mistyped option does not use up a
  // full report.
  if (kind != 'r' && kind != 's' && kind != 'v') return UnknownSubOption(interp, argv);
  /* Before a geometry with positive limits the scales are undefined. */
  if ((kind == 'r' && m->rmin <= 0) || (kind != 'r' && m->vmax <= 0)) {
    return Tlm_CmdFail(interp, argv[0],
                       ": plotdata needs geometry with positive limits first");
  }
  slv_system_t sys = g_solvsys_cur;
  Tcl_ResetResult(interp);
  // Whole-number halving: a height of 101 gives 50. The zero line lies half points below y, and
  // values are subtracted from it because y grows downwards from the upper-left corner.
  const int half = m->h / 2;
  const double mid = static_cast<double>(m->y) + half;
  if (kind == 'r') {
    const bool all = TakeFlag(m, REPORT_PLOT_RESIDUALS);
    slv_rel_t **list = slv_get_master_rel_list(sys);
    const int n =
        m->nrels < slv_get_num_master_rels(sys) ? m->nrels : slv_get_num_master_rels(sys);
    // Geometry leaves rmax at ten times rmin or more, so the span is about one decade at the least
    // and can be divided by.
    const double span = log10(m->rmax) - log10(m->rmin);
    for (int i = 0; i < n; i++) {
      double mag = 0.0;
      const double r = LimitedResidual(m, list[i], &mag);
      if (all || r != m->rels[i]) {
        m->rels[i] = r;
        const double sigma = r < 0 ? -1.0 : 1.0;
        // With h = 200, y = 0, rmin = 1e-4 and rmax = 1e2 the span is 6. A residual of 0.1 lies 3
        // decades above rmin, so up is 100 * 3 / 6 = 50 and the point is at 50; -0.1 gives -50 and
        // the point is at 150. A magnitude at rmin falls on the zero line.
        const double up = std::trunc(half * sigma * (log10(mag) - log10(m->rmin)) / span);
        AppendPoint(interp, PlotX(m, i, n), ToCoord(mid - up), i);
      }
    }
    return TCL_OK;
  }
  slv_var_t **list = slv_get_master_var_list(sys);
  const int n =
      m->nvars < slv_get_num_master_vars(sys) ? m->nvars : slv_get_num_master_vars(sys);
  if (kind == 's') {
    const bool all = TakeFlag(m, REPORT_SPEEDS);
    for (int i = 0; i < n; i++) {
      const double s = LimitedValue(m, list[i]);
      // In a full report there is no earlier scaled value to subtract, so each speed starts at 0
      // and its point lies on the zero line. The values stored here are the base for the next
      // call.
      if (all) {
        m->vars[i] = s;
        m->speeds[i] = 0;
        AppendPoint(interp, PlotX(m, i, n), ToCoord(mid), i);
        continue;
      }
      // The change is measured from the last report that stored into vars, which may also have
      // been a value report or a change list.
      const double delta = s - m->vars[i];
      m->vars[i] = s;
      // A point is sent when the speed differs from the one stored, not when it is nonzero. A
      // variable that rises by 2 each time is sent once, and again when it stops, because 0
      // differs from 2.
      if (delta != m->speeds[i]) {
        m->speeds[i] = delta;
        AppendPoint(interp, PlotX(m, i, n),
                    ToCoord(mid - std::trunc(half * delta / m->vmax)), i);
      }
    }
    return TCL_OK;
  }
  const bool all = TakeFlag(m, REPORT_VALUES);
  for (int i = 0; i < n; i++) {
    const double s = LimitedValue(m, list[i]);
    if (all || s != m->vars[i]) {
      m->vars[i] = s;
      // With h = 200, y = 10 and vmax = 50 the zero line is at 110. A scaled value of 25 is drawn
      // 100 * 25 / 50 = 50 points higher, at 60, and -25 at 160.
      AppendPoint(interp, PlotX(m, i, n), ToCoord(mid - std::trunc(half * s / m->vmax)),
                  i);
    }
  }
  return TCL_OK;
}

int MonitorCmd(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  auto *m = static_cast<SolverMonitor *>(cdata);
  // With two words the second must begin with d, and the monitor then deletes its own command.
  if (argc == 2) {
    if (argv[1][0] != 'd')
      return Tlm_CmdFail(interp, argv[0], ": unknown option ", argv[1]);
    /* The delete procedure frees the record while the rename runs:
     * nothing of it is touched afterwards. */
    Tcl_Obj *words[3] = {Tcl_NewStringObj("rename", -1), Tcl_NewStringObj(m->name, -1),
                         Tcl_NewObj()};
    // The words are held for the length of the call and released after it. The monitor's name was
    // copied into its object, so it stays readable even though the record that owns m->name goes
    // away meanwhile.
    for (Tcl_Obj *w : words) Tcl_IncrRefCount(w);
    // Evaluated at global level, so the name is resolved the same way whichever procedure or
    // namespace the script called from.
    const int code = Tcl_EvalObjv(interp, 3, words, TCL_EVAL_GLOBAL);
    for (Tcl_Obj *w : words) Tcl_DecrRefCount(w);
    return code;
  }
  if (argc < 2) {
    Tcl_ResetResult(interp);
    return TCL_ERROR;
  }
  // At least three words are present here, so argv[2] can be read. The word before it, the system
  // name, is not used to choose a system.
  const char sub = argv[2][0];
  if (sub != 'c' && sub != 'g' && sub != 'p') {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, argv[0], ": unknown option", (char *)nullptr);
    for (int k = 1; k < argc; k++)
      Tcl_AppendResult(interp, " ", argv[k], (char *)nullptr);
    return TCL_ERROR;
  }
  // Handled before the test for a system, so a plot area can be set up before anything has been
  // built.
  if (sub == 'g') return Geometry(m, interp, argc, argv);
  // No system means nothing to report: the result is an empty list and not an error, so a script
  // may go on polling. Change and PlotData rely on this test when they use the current system.
  if (g_solvsys_cur == nullptr) {
    Tcl_ResetResult(interp);
    return TCL_OK;
  }
  return sub == 'c' ? Change(m, interp, argc, argv) : PlotData(m, interp, argc, argv);
}

char *MonitorHelp(void) {
  return HelpBuildString(
      " * slvmonN slvsysname change var (or rel) returns the list of {index value}\n"
      " * pairs of the master variables (relations) whose scaled value (residual)\n"
      " * changed since the last report, limited to vmax (rmax).\n",
      " * slvmonN slvsysname geometry w h x y rmin rmax vmax sets the plot area and\n"
      " * the limits: x,y is the upper left corner, w,h the size in plottable\n"
      " * points; the 0 line is at y + h/2 and the values are spread over the\n"
      " * width by master index.\n",
      " * slvmonN slvsysname plotdata value returns the points of the scaled\n"
      " * variable values that changed.\n",
      " * slvmonN slvsysname plotdata speed returns the points of the changes of\n"
      " * the scaled variable values since the last report.\n",
      " * slvmonN slvsysname plotdata residual returns the points of the scaled\n"
      " * residuals that changed.\n",
      " * Each point is returned as {x y index}.\n",
      " * Several elements may share a coordinate. A floating point exception\n"
      " * gives an error instead of data.\n",
      " * Values and speeds are scaled by the variable nominals and limited to\n"
      " * vmax; residuals are scaled by the relation nominals and plotted on a\n"
      " * dual log scale, magnitudes below rmin taken as rmin and negative ones in\n"
      " * the lower half.\n",
      nullptr);
}

}  // namespace

int Tlm_VarAnalyzeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  long low = 0, high = 0;
  slv_system_t sys = ScreenSetUp(interp, kVarScreen, argc, argv, &low, &high);
  if (sys == nullptr) return TCL_ERROR;
  const char *type = argv[3];
  enum { SCALING, LOWER, UPPER, OTHER } kind;
  if (Keyword(type, "scaling")) {
    kind = SCALING;
  } else if (Keyword(type, "lower")) {
    kind = LOWER;
  } else if (Keyword(type, "upper")) {
    kind = UPPER;
  } else if (Keyword(type, "other")) {
    kind = OTHER;
  } else {
    return Tlm_CmdFail(interp, kVarScreen.bad_type);
  }
  // Must pass before argv[6] is converted below.
  if (kind == OTHER && !OtherNeedsValue(interp, argc)) return TCL_ERROR;
  // Text that is not a number reads as 0, which lets through exact matches alone.
  const double tolerance = strtod(argv[4], nullptr);
  // A word that does not begin with "rel" selects the absolute difference; it need not be "abs".
  const bool relative = Keyword(argv[5], "relative");
  const double other = kind == OTHER ? strtod(argv[6], nullptr) : 0.0;
  Tcl_ResetResult(interp);
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  for (long i = low; i <= high; i++) {
    slv_var_t *v = vars[i];
    const double value = var_value(v);
    double ref = other;
    switch (kind) {
      case SCALING:
        ref = var_nominal(v);
        break;
      case LOWER:
        ref = var_lower_bound(v);
        // The continue belongs to the loop, not to the switch, so a variable beyond its bound is
        // left out of the result. With a lower bound of 0 a value of -1e-13 still counts as being
        // at the bound, while -1e-11 has crossed it.
        if (value <= ref - ANALYZE_EPS) continue;
        break;
      case UPPER:
        ref = var_upper_bound(v);
        // The mirror image for the upper bound: values above it by the small margin or more are
        // skipped.
        if (value >= ref + ANALYZE_EPS) continue;
        break;
      case OTHER:
        break;
    }
    if (Close(value, ref, tolerance, relative)) AppendClose(interp, i);
  }
  return TCL_OK;
}

int Tlm_RelAnalyzeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  long low = 0, high = 0;
  slv_system_t sys = ScreenSetUp(interp, kRelScreen, argc, argv, &low, &high);
  if (sys == nullptr) return TCL_ERROR;
  const char *type = argv[3];
  const bool other = Keyword(type, "other");
  if (!other && !Keyword(type, "residual"))
    return Tlm_CmdFail(interp, kRelScreen.bad_type);
  // The value of "other" is the seventh word, so the count is checked before it is read into ref.
  if (other && !OtherNeedsValue(interp, argc)) return TCL_ERROR;
  const double tolerance = strtod(argv[4], nullptr);
  const bool relative = Keyword(argv[5], "relative");
  /* "other" compares each residual with the given value, as the variable
   * screen compares values. */
  const double ref = other ? strtod(argv[6], nullptr) : 0.0;
  Tcl_ResetResult(interp);
  slv_rel_t **rels = slv_get_solvers_rel_list(sys);
  for (long i = low; i <= high; i++) {
    // Indexes the list whose length kRelScreen gave to the range check.
    if (Close(rel_residual(rels[i]), ref, tolerance, relative)) AppendClose(interp, i);
  }
  return TCL_OK;
}

int Tlm_SolvMonitorCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                       const char *argv[]) {
  if (Tlm_HelpCheck(cdata, interp, argc, argv)) return TCL_OK;
  if (argc > 1) return Tlm_CmdFail(interp, argv[0], ": no arguments allowed yet");
  // Zeroed memory lets MonitorDestroy run on a record that is half set up. It also leaves the
  // limits at 0, by which PlotData knows that no geometry has been given.
  auto *m = static_cast<SolverMonitor *>(calloc(1, sizeof(SolverMonitor)));
  char name[TLM_SOLV_SCRATCH];
  snprintf(name, sizeof name, "%s%u", "slv_monitor", g_monitor_counter);
  if (m == nullptr || (m->name = strdup(name)) == nullptr) {
    free(m);
    return Tlm_CmdFail(interp, argv[0], ": insufficient memory");
  }
  // Advanced once the name has been allocated, so a failure before this point does not use up a
  // number.
  g_monitor_counter++;
  if (!Refresh(m)) {
    MonitorDestroy(m);
    return Tlm_CmdFail(interp, argv[0], name, ": insufficient memory");
  }
  m->h = 1;
  m->w = 1;
  // Refresh sets the bits when it rebuilds, but without a current system it returns early, so they
  // are set here for both cases.
  m->flags = REPORT_ALL;
  // From here the command owns the record, and deleting the command releases it through
  // MonitorDestroy.
  Tlm_AddCommand(
      interp, m->name, MonitorCmd, m, MonitorDestroy, "solver-monitor",
      "slvmonN destroy OR slvmonN slvsysname change <var,rel> OR\n"
      "slvmonN slvsysname geometry w h x y rmin rmax vmax OR \n"
      "slvmonN slvsysname plotdata <value,speed,residual>\n",
      "Returns the list of changes in residuals, variables, or steps in variables",
      MonitorHelp);
  // TCL_VOLATILE makes Tcl take a copy. The name belongs to the record and would be gone once the
  // script destroys the monitor.
  Tcl_SetResult(interp, m->name, TCL_VOLATILE);
  return TCL_OK;
}

char *Tlm_SolvMonitorHelp(void) {
  return HelpBuildString(
      "Eventually this should take an argument ",
      "that is the id of a tcl solver token.\n",
      " * This creates a monitor and returns its symbolic handle.\n"
      " * Multiple monitors can exist and are manipulated by their\n"
      " * symbolic handles.\n"
      " * A monitor may be used on a series of unrelated slv_system_t.\n"
      " * Currently, this function gets its slv_system_t from g_solvsys_cur,\n"
      " * but it should be changed to take a slvsys interface id when\n"
      " * the solver interface is changed to work by name.\n",
      nullptr);
}
