/* The incidence plot. Tk is called only in console mode (the driver's
 * mode): in a process that never started Tk some Tk calls crash. Messages
 * go to standard error. */
#include "interface/mtx_plot.h"

#include <tk.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interface/driver.h"
#include "interface/solver_command_util.h"
#include "solver/slv_rel.h"
#include "solver/slv_system.h"
#include "solver/slv_var.h"
#include "utilities/print.h"

namespace {

/* The filters of the plotted rows and columns. */
constexpr uint32_t ROW_BITS = REL_ACTIVE;
// Fill_GPI_Plot_Data uses this constant as both halves of its filter, so a variable must carry all
// three flags at once to get a column.
constexpr uint32_t COL_BITS = VAR_ACTIVE | VAR_SVAR | VAR_INCIDENT;

void PrintUsage() {
  Tlm_FPrintf(stderr,
              "\nmtx_gui_plot_incidence <sf xoff yoff cname bmfg bmbg ra ca va ea>\n");
  Tlm_FPrintf(stderr, "\tsf is a bitmap size number 1-14\n");
  Tlm_FPrintf(stderr, "\txoff is upper left x position (pixels) \n");
  Tlm_FPrintf(stderr, "\tyoff is upper left y position (pixels) \n");
  Tlm_FPrintf(stderr, "\tcname is the name of an existing tk canvas\n");
  Tlm_FPrintf(stderr, "\tbmfg is the bitmap foreground color\n");
  Tlm_FPrintf(stderr, "\tbmbg is the bitmap background color\n");
  Tlm_FPrintf(stderr, "\tra, ca, va, ea are global arrays of index info\n");
  Tlm_FPrintf(stderr, "\tSee MtxProc for more details if needed.\n");
}

/* The argument refusal: the message (when not NULL), the result and the
 * usage. */
int ArgError(Tcl_Interp *interp, const char *message) {
  // The message is optional because a wrong word count has nothing more exact to say: the caller
  // passes NULL then and only the usage is printed.
  if (message != nullptr) Tlm_FPrintf(stderr, "%s", message);
  Tlm_CmdFail(interp, "Error in args to mtx_gui_plot_incidence");
  PrintUsage();
  return TCL_ERROR;
}

/* A grid coordinate: computed in double, clamped to the int range and
 * truncated toward zero. */
int Coord(int sf, int k, int off) {
  // With sf 14, k 3 and off 2 this gives 44. With sf 14 and k 200000000 the product is 2800000000,
  // past INT_MAX, where int arithmetic would overflow; in double it is exact and is then clamped
  // to 2147483647.
  double d = static_cast<double>(sf) * k + off;
  if (d > static_cast<double>(INT_MAX)) d = INT_MAX;
  if (d < static_cast<double>(INT_MIN)) d = INT_MIN;
  return static_cast<int>(d);
}

// Writes array(index) as decimal text at global level, whatever procedure called the command. On
// false, Tcl's own error text is in the result, for example when the name already belongs to a
// plain variable.
bool SetElement(Tcl_Interp *interp, const char *array, const char *index, int value) {
  char buf[TLM_SOLV_SCRATCH];
  snprintf(buf, sizeof buf, "%d", value);
  return Tcl_SetVar2(interp, array, index, buf, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) !=
         nullptr;
}

// Fills the elements 0 to n-1 and stops at the first failure. Elements above n-1 left by an
// earlier, larger plot are not removed, so a reader has to take the valid range from the num
// element.
int SetArray(Tcl_Interp *interp, const char *array, const int *values, int n) {
  for (int k = 0; k < n; k++) {
    char index[TLM_SOLV_SCRATCH];
    snprintf(index, sizeof index, "%d", k);
    if (!SetElement(interp, array, index, values[k])) return TCL_ERROR;
  }
  return TCL_OK;
}

/* One bitmap at x, y: the command is built as a list of words, so that a
 * canvas name or colour is one word whatever it holds. */
int DrawOne(Tcl_Interp *interp, const char *argv[], int x, int y, const char *base,
            int sf) {
  char bitmap[TLM_SOLV_SCRATCH];
  // Base "tlm_sq_c" with sf 3 gives "tlm_sq_c3". Tk must already know a bitmap of that name, else
  // the create command fails.
  snprintf(bitmap, sizeof bitmap, "%s%d", base, sf);
  // The command takes the foreground in argv[5] and the background in argv[6], while the words
  // here name the background first; keep the indices matched to the options.
  Tcl_Obj *words[13] = {Tcl_NewStringObj(argv[4], -1),
                        Tcl_NewStringObj("create", -1),
                        Tcl_NewStringObj("bitmap", -1),
                        Tcl_NewIntObj(x),
                        Tcl_NewIntObj(y),
                        Tcl_NewStringObj("-bitmap", -1),
                        Tcl_NewStringObj(bitmap, -1),
                        Tcl_NewStringObj("-anchor", -1),
                        Tcl_NewStringObj("nw", -1),
                        Tcl_NewStringObj("-background", -1),
                        Tcl_NewStringObj(argv[6], -1),
                        Tcl_NewStringObj("-foreground", -1),
                        Tcl_NewStringObj(argv[5], -1)};
  // The new words have no references of their own, so the list becomes their only holder and
  // releasing cmd releases all thirteen. The reference taken on cmd keeps it alive through the
  // evaluation and for the error text after it.
  Tcl_Obj *cmd = Tcl_NewListObj(13, words);
  Tcl_IncrRefCount(cmd);
  Tcl_Obj **objv = nullptr;
  int objc = 0;
  // objv points into the list's own storage and is valid only while cmd is held. No interpreter is
  // needed, as a list object just built cannot fail to read as a list.
  Tcl_ListObjGetElements(nullptr, cmd, &objc, &objv);
  const int code = Tcl_EvalObjv(interp, objc, objv, TCL_EVAL_GLOBAL);
  if (code != TCL_OK) {
    Tlm_FPrintf(stderr, "Error plotting x%d y%d with:\n%s\n", x, y, Tcl_GetString(cmd));
  }
  Tcl_DecrRefCount(cmd);
  return code;
}

// Walks the plot rows and draws one bitmap for each incidence whose variable has a column. The
// first failing bitmap ends the walk; those already drawn stay on the canvas.
int Draw(Tcl_Interp *interp, const char *argv[], const Tlm_PlotData &pd, int sf, int xoff,
         int yoff) {
  for (int r = 0; r < pd.rows; r++) {
    const int y = Coord(sf, r, yoff);
    slv_rel_t *rel = pd.rlist[pd.row_to_rel[r]];
    // An inactive relation may hold a row, since the fill puts every relation that is not both
    // included and active at the bottom; such a row stays blank.
    if (!rel_flagbit(rel, REL_ACTIVE)) continue;
    const bool included = rel_included(rel) != 0;
    slv_var_t **inc = rel_incidences(rel);
    for (int32_t k = 0; k < rel_n_incidences(rel); k++) {
      slv_var_t *v = inc[k];
      // Incidences can name plain reals and variables without a column. The flag is tested first,
      // then the index range, because vi goes on to index both var_to_col and fixed.
      if (!var_flagbit(v, VAR_SVAR)) continue;
      const int32_t vi = var_sindex(v);
      if (vi < 0 || vi >= pd.variables || pd.var_to_col[vi] < 0) continue;
      const int x = Coord(sf, pd.var_to_col[vi], xoff);
      // The suffix tells four cases apart: none for a free variable in an included relation, c for
      // a fixed one there, h for a free variable in a relation not included, x for a fixed one
      // there.
      const char *base = included ? (pd.fixed[vi] ? "tlm_sq_c" : "tlm_sq_")
                                  : (pd.fixed[vi] ? "tlm_sq_x" : "tlm_sq_h");
      const int code = DrawOne(interp, argv, x, y, base, sf);
      if (code != TCL_OK) return code;
    }
  }
  return TCL_OK;
}

}  // namespace

// Reads alloc_bits, so pd must have been set up by Fill_GPI_Plot_Data first. Clearing the bits and
// pointers afterwards makes a second call do nothing. The variable and relation lists have no bit
// and are left alone.
void Free_GPI_Plot_Data(Tlm_PlotData *pd) {
  if (pd->alloc_bits & 0x1) free(pd->row_to_rel);
  if (pd->alloc_bits & 0x2) free(pd->rel_to_row);
  if (pd->alloc_bits & 0x4) free(pd->col_to_var);
  if (pd->alloc_bits & 0x8) free(pd->var_to_col);
  if (pd->alloc_bits & 0x10) free(pd->fixed);
  pd->alloc_bits = 0;
  pd->row_to_rel = pd->rel_to_row = pd->col_to_var = pd->var_to_col = nullptr;
  pd->fixed = nullptr;
}

int Fill_GPI_Plot_Data(Tlm_PlotData *pd, slv_system_t sys) {
  if (pd == nullptr || sys == nullptr) {
    Tlm_FPrintf(stderr, "Fill_GPI_Plot_Data called with NULL!\n");
    return 1;
  }
  *pd = Tlm_PlotData{};
  pd->vlist = slv_get_solvers_var_list(sys);
  pd->rlist = slv_get_solvers_rel_list(sys);
  if (pd->vlist == nullptr || pd->rlist == nullptr) {
    Tlm_FPrintf(stderr, "Mtx: (Fill_GPI_Plot_Data) Nothing to plot!\n");
    return 1;
  }
  const rel_filter_t rf = {ROW_BITS, ROW_BITS};
  const var_filter_t vf = {COL_BITS, COL_BITS};
  pd->rows = pd->relations = slv_count_solvers_rels(sys, &rf);
  pd->cols = pd->plotted_cols = slv_count_solvers_vars(sys, &vf);
  pd->variables = slv_get_num_solvers_vars(sys);
  // The extra element keeps the size above zero: malloc(0) may return NULL, which would be taken
  // for lack of memory when a system has no rows or columns.
  auto ints = [](int n) {
    return static_cast<int *>(malloc(sizeof(int) * (static_cast<size_t>(n) + 1)));
  };
  pd->row_to_rel = ints(pd->rows);
  pd->rel_to_row = ints(pd->relations);
  pd->col_to_var = ints(pd->cols);
  pd->var_to_col = ints(pd->variables);
  pd->fixed = static_cast<char *>(calloc(static_cast<size_t>(pd->variables) + 1, 1));
  void *arrays[5] = {pd->row_to_rel, pd->rel_to_row, pd->col_to_var, pd->var_to_col,
                     pd->fixed};
  // The order of arrays fixes the bit of each one and must match the masks in Free_GPI_Plot_Data.
  // All five present gives 0x1F; after a partial failure just the arrays obtained are freed.
  for (int k = 0; k < 5; k++) {
    if (arrays[k] != nullptr) pd->alloc_bits |= 1 << k;
  }
  if (pd->alloc_bits != 0x1F) {
    Tlm_FPrintf(stderr, "Mtx: (Fill_GPI_Plot_Data) Insufficient memory.\n");
    Free_GPI_Plot_Data(pd);
    return 1;
  }
  /* Included active relations from the top, the other rows from the
   * bottom. */
  int top = 0, bottom = pd->rows - 1;
  // With four rows and relations 0 and 2 included and active, relations 0, 1, 2, 3 get rows 0, 3,
  // 1, 2. Each step uses up one row from either end, so every row is filled exactly once and the
  // lower group runs in reverse order.
  for (int k = 0; k < pd->rows; k++) {
    slv_rel_t *rel = pd->rlist[k];
    const int row = rel_included(rel) && rel_flagbit(rel, REL_ACTIVE) ? top++ : bottom--;
    pd->row_to_rel[row] = k;
    pd->rel_to_row[k] = row;
  }
  /* A column for each variable the count counted: a variable without the
   * solver-variable flag (a plain real in a relation) takes none. */
  int col = 0;
  for (int v = 0; v < pd->variables; v++) {
    slv_var_t *var = pd->vlist[v];
    // Recorded for every variable, with a column or not, because Draw indexes fixed by the
    // variable index and not by the column.
    pd->fixed[v] = var_fixed(var) ? 1 : 0;
    // The bound on col keeps writes inside col_to_var, which was sized from the earlier count. A
    // variable without a column gets -1, the value Draw tests for.
    if (var_apply_filter(var, &vf) && col < pd->cols) {
      pd->col_to_var[col] = v;
      pd->var_to_col[v] = col++;
    } else {
      pd->var_to_col[v] = -1;
    }
  }
  return 0;
}

// Arguments are checked before the system is asked for, and the four arrays are written before
// anything is drawn. ra receives row_to_rel, ca col_to_var, va var_to_col and ea rel_to_row. A
// failure part way leaves the elements already set.
int mtx_gui_plot_incidence(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 11) return ArgError(interp, nullptr);
  int sf = 0, xoff = 2, yoff = 2;
  if (Tcl_GetInt(interp, argv[1], &sf) != TCL_OK || sf < 1 || sf > 14) {
    return ArgError(interp, "mtx_gui_plot_incidence: illegal sf given!\n");
  }
  if (Tcl_GetInt(interp, argv[2], &xoff) != TCL_OK) {
    return ArgError(interp, "mtx_gui_plot_incidence: illegal xoff given!\n");
  }
  if (Tcl_GetInt(interp, argv[3], &yoff) != TCL_OK) {
    return ArgError(interp, "mtx_gui_plot_incidence: illegal yoff given!\n");
  }
  /* In text mode there is no main window, and Tk is never asked. */
  Tk_Window main = Tlm_DriverConsoleMode() ? Tk_MainWindow(interp) : nullptr;
  if (main == nullptr)
    return ArgError(interp, "mtx_gui_plot_incidence: root window gone!\n");
  // This proves that a window of that name exists, not that it is a canvas; another kind of widget
  // shows up later as a failing create command.
  if (Tk_NameToWindow(interp, argv[4], main) == nullptr) {
    return ArgError(interp, "mtx_gui_plot_incidence: illegal cname given!\n");
  }
  Tcl_ResetResult(interp);
  slv_system_t sys =
      Tlm_SolvNeedSystemTexts(interp, "mtx_gui_plot_incidence: called without slv sys\n",
                              "mtx_gui_plot_incidence: NULL solve system");
  if (sys == nullptr) return TCL_ERROR;
  Tlm_PlotData pd;
  if (Fill_GPI_Plot_Data(&pd, sys) != 0) {
    return Tlm_SolvRefuse(interp, "mtx_gui_plot_incidence: error calculating grid\n",
                          "mtx_gui_plot_incidence: C plot calculation error");
  }
  const char *names[4] = {argv[7], argv[8], argv[9], argv[10]};
  const int nums[4] = {pd.rows, pd.cols, pd.variables, pd.relations};
  for (int k = 0; k < 4; k++) {
    if (!SetElement(interp, names[k], "num", nums[k])) {
      Tlm_FPrintf(stderr, "mtx_gui_plot_incidence: Error setting %s(num)\n", names[k]);
      Free_GPI_Plot_Data(&pd);
      return TCL_ERROR;
    }
  }
  // Each step runs only if the one before it succeeded, so the first error reaches the single
  // release of the grid below with its message still in the result.
  int code = SetArray(interp, names[0], pd.row_to_rel, pd.rows);
  if (code == TCL_OK) code = SetArray(interp, names[1], pd.col_to_var, pd.cols);
  if (code == TCL_OK) code = SetArray(interp, names[2], pd.var_to_col, pd.variables);
  if (code == TCL_OK) code = SetArray(interp, names[3], pd.rel_to_row, pd.relations);
  if (code == TCL_OK) code = Draw(interp, argv, pd, sf, xoff, yoff);
  Free_GPI_Plot_Data(&pd);
  // Each create command leaves a canvas item number as the result; a successful plot returns an
  // empty one instead.
  if (code == TCL_OK) Tcl_ResetResult(interp);
  return code;
}

// Without an argument the names come back as a Tcl list; with one, the table goes to standard
// error and the result is empty. Only a first letter s drops the descriptions, any other word
// gives the long form.
int mtxhelp(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  static const char *const kNames[2] = {"mtx_gui_plot_incidence", "mtxhelp"};
  static const char *const kTexts[2] = {"set TCL array/Tk canvas info", "show this list"};
  if (argc > 2) {
    return Tlm_CmdFailCall(interp, "call is: mtxhelp [s,l] \n",
                           "Too many args to mtxhelp. Want 0 or 1 args");
  }
  Tcl_ResetResult(interp);
  if (argc == 1) {
    for (const char *n : kNames) Tcl_AppendElement(interp, n);
    return TCL_OK;
  }
  const bool shortlist = argv[1][0] == 's';
  for (int k = 0; k < 2; k++)
    Tlm_FPrintf(stderr, "%-23s%s\n", kNames[k], shortlist ? "" : kTexts[k]);
  Tlm_FPrintf(stderr, "\n");
  return TCL_OK;
}
