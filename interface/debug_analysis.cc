/* The debugger's analysis commands over the current solver system:
 * degrees of freedom (for one configuration or all alternatives), active
 * relations, numeric and structural singularity, values and nominals,
 * relation checks and nominals. The browser-side forms build g_browsys_cur
 * from the browser's current instance and destroy it before they return. */
#include <setjmp.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/instance_enum.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/relation_eval.h"
#include "compiler/relation_query.h"
#include "compiler/symtab.h"
#include "interface/browser_method.h"
#include "interface/debug_commands.h"
#include "interface/sim_commands.h"
#include "interface/solver_command_util.h"
#include "solver/linsolqr.h"
#include "solver/mtx.h"
#include "solver/slv_calc.h"
#include "solver/slv_client.h"
#include "solver/slv_dof.h"
#include "solver/slv_relman.h"
#include "solver/slv_system.h"
#include "utilities/print.h"
#include "utilities/signals.h"

namespace {

// Checks the argument count, the solver system and the argument words, then runs an analysis and
// reports by output device: 0 is standard output, 1 the error stream and 2 the Tcl result. The
// degrees-of-freedom commands share one routine driven by a row of texts, and the two browser
// forms share another. Reported numbers are positions in the solver's or master lists, and some
// commands also mark the instances behind them. The numeric commands work through the globals
// g_fpe_env, calc_ok and g_linsolqr_timing, which have to be put back before control returns to
// the caller.
FILE *DeviceStream(int dev) { return dev == 0 ? stdout : g_error_stream; }

/* Sets the symbol child `message` of the instance to value where the
 * instance has one; the command's result and code are kept whether or not
 * the mark could be set. */
void Mark(Tcl_Interp *interp, struct Instance *i, Symbol child, const char *value) {
  if (i == nullptr) return;
  // DofAnalysis marks variables after its index list may already stand in the result, so the whole
  // interpreter state is set aside here. The restore below also releases the saved state, so no
  // return may be put between the two calls.
  Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
  Tlm_BrowSetAtomAttribute(interp, i, child, SYMBOL_INST, value);
  Tcl_RestoreInterpState(interp, saved);
}

/* The length of a list ended by -1 (0 for NULL). */
int Length(const int32_t *list) {
  int n = 0;
  // The scan stops at the first negative entry: {4, 7, -1} has length 2. A list without that
  // terminator would be read past its end.
  if (list != nullptr)
    while (list[n] >= 0) n++;
  return n;
}

/* Reads the output device 0..2; on failure the command's texts. */
int ReadDevice(Tcl_Interp *interp, const char *word, const char *msg, const char *result,
               int *dev) {
  *dev = 3;
  // The conversion is tested before the range, so a word that is no integer and a number such as 3
  // or -1 end in the same refusal with the caller's texts.
  if (Tcl_GetInt(interp, word, dev) == TCL_OK && *dev >= 0 && *dev <= 2) return TCL_OK;
  return Tlm_SolvRefuse(interp, msg, result);
}

/* The texts of one of the three degrees-of-freedom commands. */
struct DofCommand {
  const char *call_is, *count_result; /* wrong count */
  const char *null_msg, *null_result; /* no system */
  const char *dev_msg, *dev_result;   /* bad device */
  const char *heading;                /* the list heading of devices 0 and 1 */
  const char *mark;                   /* the mark of a listed variable */
  // This has to agree with the analysis function passed along with the row: it selects both the
  // variable array and its length, and the indices the analysis returns are looked up in that
  // array. A wrong value would mark the wrong variables without any error.
  bool master;                        /* indices of the master list */
};

// The rows are filled by position, and eight of the nine fields are strings. A field added or
// moved in DofCommand without the same change in all three rows would compile and swap texts
// silently.
const DofCommand kFindEligible = {"call is: dbg_find_eligible <out>\n",
                                  "dbg_find_eligible wants output device.",
                                  "dbg_find_eligible called with NULL pointer\n",
                                  "dbg_find_eligible called without slv_system",
                                  "dbg_find_eligible: first arg is 0,1, or 2\n",
                                  "dbg_find_eligible: invalid output dev #",
                                  "Degrees of freedom variable indices (fixable):\n",
                                  "eligible",
                                  false};
const DofCommand kConsistency = {"call is: dbg_consistency_analysis <out>\n",
                                 "dbg_consistency_analysis wants output device.",
                                 "cdbg_consistency_analysis alled with NULL pointer\n",
                                 "dbg_consistency_analysis called without slv_system",
                                 ":dbg_consistency_analysis first arg is 0,1, or 2\n",
                                 "dbg_consistency_analysis: invalid output dev #",
                                 "Consistent set of fixable variables:\n",
                                 "consistent",
                                 true};
const DofCommand kGlobalEligible = {"call is: dbg_global_eligible <out>\n",
                                    "dbg_global_eligible wants output device.",
                                    "dbg_global_eligible called with NULL pointer\n",
                                    "dbg_global_eligible called without slv_system",
                                    ":dbg_global_eligible first arg is 0,1, or 2\n",
                                    "dbg_global_eligible: invalid output dev #",
                                    "Set of globally eligible variables:\n",
                                    "g_eligible",
                                    true};

// Runs one degrees-of-freedom command. The analysis allocates an index list ended by -1, which
// this routine owns and frees on both ways out. Refusals come before the first mark, so a wrong
// call leaves the marks of an earlier run as they were.
int DofAnalysis(const DofCommand &c, int (*analysis)(slv_system_t, int32_t **),
                Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return Tlm_SolvRefuse(interp, c.call_is, c.count_result);
  slv_system_t sys = Tlm_SolvCurrentSystem();
  if (sys == nullptr) return Tlm_SolvRefuse(interp, c.null_msg, c.null_result);
  int dev;
  if (ReadDevice(interp, argv[1], c.dev_msg, c.dev_result, &dev) != TCL_OK)
    return TCL_ERROR;
  Tcl_ResetResult(interp);
  const Symbol message = AddSymbol("message");
  slv_var_t **vars =
      c.master ? slv_get_master_var_list(sys) : slv_get_solvers_var_list(sys);
  const int32_t nvars = vars == nullptr ? 0
                                        : (c.master ? slv_get_num_master_vars(sys)
                                                    : slv_get_num_solvers_vars(sys));
  // Every variable is reset first, so that marks left by an earlier run cannot mix with the new
  // ones. This happens before the analysis, hence an analysis that finds nothing still leaves all
  // marks at "none".
  for (int32_t k = 0; k < nvars; k++)
    Mark(interp, var_instance(vars[k]), message, "none");
  int32_t *list = nullptr;
  // A zero answer and a missing list are treated alike: the result is an empty list and the
  // command succeeds. Freeing is right in both cases since free accepts NULL.
  if (analysis(sys, &list) == 0 || list == nullptr) {
    free(list);
    Tcl_SetResult(interp, (char *)"{}", TCL_STATIC);
    return TCL_OK;
  }
  const int n = Length(list);
  Tlm_SolvWriteIndexList(interp, dev, c.heading, list, n);
  for (int k = 0; k < n; k++) {
    // The bound keeps an index beyond the variable array from being followed. The index itself has
    // already been reported above, so the guard affects only the mark.
    if (list[k] < nvars) Mark(interp, var_instance(vars[list[k]]), message, c.mark);
  }
  free(list);
  return TCL_OK;
}

}  // namespace

int Tlm_DbgFindEligibleCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  return DofAnalysis(kFindEligible, slvDOF_eligible, interp, argc, argv);
}

int Tlm_DbgConsistencyAnalysisCmd(ClientData, Tcl_Interp *interp, int argc,
                                  const char *argv[]) {
  return DofAnalysis(kConsistency, consistency_analysis, interp, argc, argv);
}

int Tlm_DbgGlobalEligibleCmd(ClientData, Tcl_Interp *interp, int argc,
                             const char *argv[]) {
  return DofAnalysis(kGlobalEligible, get_globally_consistent_eligible, interp, argc,
                     argv);
}

// Walks the solver's relations once, marking each as "active" or "none" and collecting the
// positions of the active ones in ascending order. Unlike DofAnalysis it needs no separate reset
// pass, because each relation gets one of the two marks.
int Tlm_DbgFindActiveRelsCmd(ClientData, Tcl_Interp *interp, int argc,
                             const char *argv[]) {
  if (argc != 2)
    return Tlm_SolvRefuse(interp, "call is: dbg_find_activerels <out>\n",
                          "dbg_find_activerels wants output device.");
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "dbg_find_activerels");
  if (sys == nullptr) return TCL_ERROR;
  int dev;
  if (Tlm_SolvReadDevice(interp, "dbg_find_activerels", argv[1], &dev) != TCL_OK)
    return TCL_ERROR;
  Tcl_ResetResult(interp);
  const Symbol message = AddSymbol("message");
  slv_rel_t **rels = slv_get_solvers_rel_list(sys);
  const int32_t n = rels == nullptr ? 0 : slv_get_num_solvers_rels(sys);
  // There is room for every relation, so the loop needs no bound check on count. At least one
  // element is requested, since malloc of zero bytes may return NULL.
  int32_t *active = static_cast<int32_t *>(malloc(sizeof(int32_t) * (n > 0 ? n : 1)));
  int count = 0;
  for (int32_t k = 0; k < n; k++) {
    if (rel_flagbit(rels[k], REL_ACTIVE) != 0) {
      Mark(interp, rel_instance(rels[k]), message, "active");
      active[count++] = k;
    } else {
      Mark(interp, rel_instance(rels[k]), message, "none");
    }
  }
  if (count == 0) {
    Tcl_SetResult(interp, (char *)"{}", TCL_STATIC);
  } else if (dev != 0) {
    Tlm_SolvWriteIndexList(interp, dev, "Active relation indices:\n", active, count);
  }
  free(active);
  return TCL_OK;
}

namespace {

/* Appends a name as one element of the braced list of the browser-side
 * forms: "{name}", or the name quoted as a list element when braces alone
 * would not keep it whole. */
void AppendBracedName(Tcl_Interp *interp, const char *name, bool first) {
  if (!first) Tcl_AppendResult(interp, " ", (char *)nullptr);
  int flags = 0;
  const int len = Tcl_ScanElement(name, &flags);
  // Tcl_ScanElement gives an upper bound on the quoted length without the terminating zero, hence
  // the extra byte. The flags it sets must be handed on to Tcl_ConvertElement, which relies on
  // them for the form of quoting.
  char *quoted = static_cast<char *>(Tcl_Alloc(len + 1));
  Tcl_ConvertElement(name, quoted, flags);
  // A plain name such as a.b comes back unchanged and gets braces here. A name with a blank comes
  // back already braced, and one with an unmatched brace comes back with backslashes. Those two
  // are appended as they are, since a second pair of braces would change the element. An empty
  // name arrives as {} and is kept too.
  if (quoted[0] == '{' || strcmp(quoted, name) != 0) {
    Tcl_AppendResult(interp, quoted, (char *)nullptr);
  } else {
    Tcl_AppendResult(interp, "{", name, "}", (char *)nullptr);
  }
  Tcl_Free(quoted);
}

/* Destroys g_browsys_cur and clears it. */
void DropBrowserSystem() {
  slv_system_t sys = Tlm_SolvBrowserSystem();
  // The global is cleared before the system is destroyed, so it never points at freed memory. With
  // no system present the call does nothing, which lets BrowserAnalysis call it before building as
  // well as at the end.
  Tlm_SolvSetBrowserSystem(nullptr);
  if (sys != nullptr) system_destroy(sys);
}

/* brow_find_eligible (eligible) and brow_find_activerels over the
 * browser's current instance. */
int BrowserAnalysis(Tcl_Interp *interp, int argc, const char *argv[], bool eligible) {
  // One flag selects the analysis, and the name derived from it goes into the shared messages. The
  // refusals up to the device check leave an existing browser system alone; only after them is it
  // replaced.
  const char *name = eligible ? "brow_find_eligible" : "brow_find_activerels";
  if (argc != 2) {
    Tlm_FPrintf(g_error_stream, "call is: %s <out>\n", name);
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, name, " wants output device.", (char *)nullptr);
    return TCL_ERROR;
  }
  if (g_rootinst == nullptr) {
    Tlm_FPrintf(g_error_stream, "%s: called without sim in browser.\n", name);
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "focus browser before calling ", name, (char *)nullptr);
    return TCL_ERROR;
  }
  // g_rootinst can be set while the current instance is something other than a model, such as a
  // single atom. Only a model is handed to system_build, so this test has to come before the
  // pendings are counted.
  if (g_curinst == nullptr || InstanceKindOf(g_curinst) != MODEL_INST)
    return Tlm_SolvRefuse(interp, "Instance examined is not a solvable kind.\n",
                          "Instance kind not MODEL.");
  const unsigned long pendings = NumberPendingInstances(g_curinst);
  if (pendings != 0) {
    Tlm_FPrintf(g_error_stream, "Instance examined is incomplete: %ld pendings.\n",
                static_cast<long>(pendings));
    return Tlm_SolvRefuse(interp, nullptr, "Instance has pendings: Not solvable.");
  }
  int dev = 3;
  // These forms accept -1 in addition to the usual devices. It asks only for the old browser
  // system to be destroyed, and is answered below with an empty list before anything is built.
  if (Tcl_GetInt(interp, argv[1], &dev) != TCL_OK || dev < -1 || dev > 2) {
    Tlm_FPrintf(g_error_stream, "%s: first arg is -1,0,1, or 2\n", name);
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, name, ": invalid output dev #", (char *)nullptr);
    return TCL_ERROR;
  }
  DropBrowserSystem();
  Tcl_ResetResult(interp);
  if (dev == -1) {
    Tcl_SetResult(interp, (char *)"{}", TCL_STATIC);
    return TCL_OK;
  }
  // The new system is stored in the global first and read back from there, so the final
  // DropBrowserSystem finds it. When the build gives NULL the global is NULL as well, and the
  // refusal has nothing to destroy.
  Tlm_SolvSetBrowserSystem(system_build(g_curinst));
  slv_system_t sys = Tlm_SolvBrowserSystem();
  if (sys == nullptr)
    return Tlm_SolvRefuse(interp, "system_build returned NULL.\n",
                          "Bad relations found: DOF system not created.");
  if (eligible) {
    int32_t *list = nullptr;
    if (slvDOF_eligible(sys, &list) == 0 || list == nullptr) {
      Tcl_SetResult(interp, (char *)"{}", TCL_STATIC);
    } else {
      slv_var_t **vars = slv_get_solvers_var_list(sys);
      const int n = Length(list);
      // Device 2 puts one outer pair of braces around the names, so that the result is a list with
      // a single element holding the name list. With two plain names a and b it reads {{a} {b}}.
      if (dev == 2) {
        Tcl_AppendResult(interp, "{", (char *)nullptr);
        for (int k = 0; k < n; k++) {
          // The name string belongs to this loop and is freed after it has been copied into the
          // result. A NULL name becomes an empty element, so the number of elements still matches
          // the number of variables.
          char *vname = var_name_string(sys, vars[list[k]]);
          AppendBracedName(interp, vname != nullptr ? vname : "", k == 0);
          free(vname);
        }
        Tcl_AppendResult(interp, "}", (char *)nullptr);
      } else {
        FILE *out = DeviceStream(dev);
        Tlm_FPrintf(out, "Degrees of freedom variables (fixable):\n");
        if (n == 0) Tlm_FPrintf(out, "  None.\n");
        for (int k = 0; k < n; k++) {
          Tlm_FPrintf(out, "  ");
          var_print_name(sys, vars[list[k]], out);
          Tlm_FPrintf(out, "\n");
        }
      }
    }
    free(list);
  } else {
    slv_rel_t **rels = slv_get_solvers_rel_list(sys);
    const int32_t n = rels == nullptr ? 0 : slv_get_num_solvers_rels(sys);
    int count = 0;
    // The active relations are counted before anything is written, because the empty case gives {}
    // on every device and prints no heading. Later loops test the same flag again instead of
    // storing the positions.
    for (int32_t k = 0; k < n; k++)
      if (rel_flagbit(rels[k], REL_ACTIVE) != 0) count++;
    if (count == 0) {
      Tcl_SetResult(interp, (char *)"{}", TCL_STATIC);
    } else if (dev == 2) {
      Tcl_AppendResult(interp, "{", (char *)nullptr);
      bool first = true;
      for (int32_t k = 0; k < n; k++) {
        if (rel_flagbit(rels[k], REL_ACTIVE) == 0) continue;
        char *rname = rel_name_string(sys, rels[k]);
        AppendBracedName(interp, rname != nullptr ? rname : "", first);
        first = false;
        free(rname);
      }
      Tcl_AppendResult(interp, "}", (char *)nullptr);
    } else {
      FILE *out = DeviceStream(dev);
      Tlm_FPrintf(out, "Active relations :\n");
      for (int32_t k = 0; k < n; k++) {
        if (rel_flagbit(rels[k], REL_ACTIVE) == 0) continue;
        Tlm_FPrintf(out, "  ");
        rel_print_name(sys, rels[k], out);
        Tlm_FPrintf(out, "\n");
      }
    }
  }
  // Names and lists are obtained through the system, so it can be destroyed only after the last of
  // them has been written.
  DropBrowserSystem();
  return TCL_OK;
}

}  // namespace

int Tlm_BrowFindEligibleCmd(ClientData, Tcl_Interp *interp, int argc,
                            const char *argv[]) {
  return BrowserAnalysis(interp, argc, argv, true);
}

int Tlm_BrowFindActiveRelsCmd(ClientData, Tcl_Interp *interp, int argc,
                              const char *argv[]) {
  return BrowserAnalysis(interp, argc, argv, false);
}

namespace {

/* Fills the block's region of the linear system's matrix with the
 * Jacobian of its relations, the in-block flags set to the block's. */
void BlockJacobian(slv_system_t sys, linsolqr_system_t lsys, mtx_matrix_t mtx,
                   const mtx_region_t &region) {
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  slv_rel_t **rels = slv_get_solvers_rel_list(sys);
  const int32_t nv = slv_get_num_solvers_vars(sys);
  const int32_t nr = slv_get_num_solvers_rels(sys);
  // The linear system is told that its matrix changes before any coefficient is touched, so that
  // it does not go on using an earlier factorization. The region is then emptied, since old
  // coefficients would otherwise mix with the new gradients.
  linsolqr_matrix_was_changed(lsys);
  mtx_clear_region(mtx, &region);
  // The in-block flags are cleared over the whole system and then set only for the rows and
  // columns of this region. Flags left from another block would let its variables into the
  // gradients.
  for (int32_t k = 0; k < nv; k++) var_set_flagbit(vars[k], VAR_INBLOCK, 0);
  for (int32_t k = 0; k < nr; k++) rel_set_flagbit(rels[k], REL_INBLOCK, 0);
  for (int32_t c = region.col.low; c <= region.col.high; c++) {
    // Region bounds are current matrix positions, whereas the solver lists are indexed by original
    // number, so each position is translated first. For example, when column 5 holds original
    // variable 12, it is vars[12] that gets the flag. Numbers outside the list are skipped, since
    // the matrix may have more rows or columns than there are relations or variables.
    const int32_t org = mtx_org_of_col(mtx, c);
    if (org >= 0 && org < nv) var_set_flagbit(vars[org], VAR_INBLOCK, 1);
  }
  for (int32_t r = region.row.low; r <= region.row.high; r++) {
    const int32_t org = mtx_org_of_row(mtx, r);
    if (org >= 0 && org < nr) rel_set_flagbit(rels[org], REL_INBLOCK, 1);
  }
  // Both bits are asked for together, so an inactive variable within the block is left out just
  // like an active one outside it.
  const var_filter_t filter = {VAR_ACTIVE | VAR_INBLOCK, VAR_ACTIVE | VAR_INBLOCK};
  // calc_ok is a shared flag that the evaluation can clear. Setting it first makes the test after
  // the loop speak for this block alone, and setting it again afterwards keeps a failure here from
  // being seen by later calculations.
  calc_ok = 1;
  for (int32_t r = region.row.low; r <= region.row.high; r++) {
    const int32_t org = mtx_org_of_row(mtx, r);
    if (org < 0 || org >= nr) continue;
    double resid = 0.0;
    relman_gradient_to_mtx(rels[org], &filter, mtx, &resid, 0);
    // The residual computed along with the gradient is stored in the relation, so checking a block
    // also updates the solver's residuals.
    rel_set_residual(rels[org], resid);
  }
  if (!calc_ok)
    Tlm_FPrintf(g_error_stream,
                "Error in jacobian calculation: attempting check anyway.");
  calc_ok = 1;
}

/* Reorders and factors the region, choosing working methods when the
 * linear system has none; the factor-timing report stays off meanwhile. */
void FactorBlock(linsolqr_system_t lsys, mtx_region_t *region) {
  // The method is chosen in a local variable and passed to linsolqr_factor. A system that already
  // has a method keeps it, and only the value 0 is replaced.
  int fm = linsolqr_factor_method(lsys);
  if (fm == 0) {
    Tlm_FPrintf(g_error_stream, "factorization method = %s\n",
                linsolqr_factor_method_text(fm));
    fm = 4;
    Tlm_FPrintf(g_error_stream, "Setting factorization method = %s\n",
                linsolqr_factor_method_text(fm));
  }
  int rm = linsolqr_reorder_method(lsys);
  // An unusable reorder method is recognised by the text of its name, so the comparison depends on
  // that exact wording in the linear solver. If the wording changed, the replacement below would
  // no longer take place.
  if (strcmp(linsolqr_reorder_method_name(rm), "Unknown reordering method.") == 0) {
    Tlm_FPrintf(g_error_stream, "Reorder method = %s\n",
                linsolqr_reorder_method_text(rm));
    rm = 2000;
    Tlm_FPrintf(g_error_stream, "Setting reorder method = %s\n",
                linsolqr_reorder_method_text(rm));
  }
  // Reordering moves rows and columns inside the region, so it has to come before the factoring,
  // which works on the order it leaves.
  linsolqr_reorder(lsys, region, rm);
  linsolqr_factor(lsys, fm);
}

/* Writes the dependencies of the unpivoted rows (rows) or columns. */
void WriteDependencies(Tcl_Interp *interp, linsolqr_system_t lsys, int dev, int block,
                       bool rows) {
  FILE *out = DeviceStream(dev);
  char buf[TLM_SOLV_SCRATCH];
  if (dev != 2)
    Tlm_FPrintf(out,
                rows ? "Checking block %d for numeric row dependency.\n"
                     : "Checking block %d for numeric column dependency.\n",
                block);
  // The dependencies are computed before the unpivoted list and the individual combinations are
  // fetched. FactorBlock must already have run, since unpivoted rows and columns exist only as the
  // outcome of a factorization.
  if (rows) {
    linsolqr_calc_row_dependencies(lsys);
  } else {
    linsolqr_calc_col_dependencies(lsys);
  }
  mtx_sparse_t *unpivoted =
      rows ? linsolqr_unpivoted_rows(lsys) : linsolqr_unpivoted_cols(lsys);
  for (int32_t k = 0; unpivoted != nullptr && k < unpivoted->len; k++) {
    const int32_t org = unpivoted->idata[k];
    mtx_sparse_t *dep = rows ? linsolqr_row_dependence_sparse(lsys, org)
                             : linsolqr_col_dependence_sparse(lsys, org);
    if (dev == 2) {
      // On device 2 each unpivoted row or column becomes one element: its number, then pairs of
      // number and coefficient. Row 7 made of row 2 times 1 and row 3 times -0.5 is written as "{7
      // {2 1} {3 -0.5} } ".
      snprintf(buf, sizeof buf, "{%d ", org);
      Tcl_AppendResult(interp, buf, (char *)nullptr);
    } else {
      Tlm_FPrintf(out,
                  rows ? "Unpivoted row %d sum of:\n" : "Unpivoted column %d sum of:\n",
                  org);
    }
    for (int32_t e = 0; dep != nullptr && e < dep->len; e++) {
      if (dev == 2) {
        snprintf(buf, sizeof buf, "{%d %.16g} ", dep->idata[e], dep->data[e]);
        Tcl_AppendResult(interp, buf, (char *)nullptr);
      } else {
        Tlm_FPrintf(out, rows ? "Row(%d) * %.16g\n" : "Column(%d) * %.16g\n",
                    dep->idata[e], dep->data[e]);
      }
    }
    if (dev == 2) {
      Tcl_AppendResult(interp, "} ", (char *)nullptr);
    } else {
      Tlm_FPrintf(out, "\n");
    }
    // Each combination is a separate sparse vector owned by this loop, and the list of unpivoted
    // numbers is released after it. A missing combination is tolerated and leaves an entry with
    // only its number.
    if (dep != nullptr) mtx_destroy_sparse(dep);
  }
  if (unpivoted != nullptr) mtx_destroy_sparse(unpivoted);
  if (dev != 2) Tlm_FPrintf(out, rows ? "All rows checked.\n" : "All columns checked.\n");
}

}  // namespace

int Tlm_DbgNumBlockSingularCmd(ClientData, Tcl_Interp *interp, int argc,
                               const char *argv[]) {
  if (argc != 4)
    return Tlm_SolvRefuse(interp,
                          "call is: dbg_num_block_singular <out#> <block#> <row,col>\n",
                          "dbg_num_block_singular wants output dev & row or col.");
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "dbg_num_block_singular");
  if (sys == nullptr) return TCL_ERROR;
  if (slv_get_solvers_rel_list(sys) == nullptr)
    return Tlm_SolvRefuse(interp, "NULL relation list found in dbg_num_block_singular\n",
                          "dbg_num_block_singular called with null rellist");
  linsolqr_system_t lsys = slv_get_linsolqr_sys(sys);
  mtx_matrix_t mtx = lsys == nullptr ? nullptr : linsolqr_get_matrix(lsys);
  if (lsys == nullptr || mtx == nullptr)
    return Tlm_SolvRefuse(interp, "NULL linsolqr sys found in dbg_num_singular\n",
                          "dbg_num_block_singular called with null linsolqr sys");
  // The block list is what turns the block number into a matrix region. It must exist before
  // argv[2] can be checked, because its count is the upper limit: with 4 blocks the valid numbers
  // are 0 to 3.
  const slv_block_info_t *bi = slv_get_solvers_blocks(sys);
  if (bi == nullptr || bi->block == nullptr || bi->nblocks <= 0)
    return Tlm_SolvRefuse(interp, "dbg_num_block_singular: mtx not assigned yet.\n",
                          "dbg_num_block_singular called before presolve.");
  if (slv_get_solvers_var_list(sys) == nullptr)
    return Tlm_SolvRefuse(interp, "NULL variable list found in dbg_num_singular\n",
                          "dbg_num_block_singular called with null varlist");
  int dev;
  if (Tlm_SolvReadDevice(interp, "dbg_num_block_singular", argv[1], &dev) != TCL_OK)
    return TCL_ERROR;
  int block = -1;
  if (Tcl_GetInt(interp, argv[2], &block) != TCL_OK || block < 0 || block >= bi->nblocks)
    return Tlm_SolvRefuse(interp, "dbg_num_block_singular: second arg is a block number",
                          "dbg_num_block_singular: invalid block #");
  // Only the first letter counts, so "r" and "row" mean the same. An empty word yields the
  // terminating zero and is refused.
  const char which = argv[3][0];
  if (which != 'r' && which != 'c')
    return Tlm_SolvRefuse(interp, nullptr,
                          "dbg_num_block_singular:second arg is \"row\" or \"col\"");
  // The region is copied, because FactorBlock passes its address to the reordering. The solver's
  // own block list is therefore not changed through that pointer.
  mtx_region_t region = bi->block[block];
  Tcl_ResetResult(interp);
  /* the jump point: nothing in this frame has a destructor; the caller's
   * jump point is put back on every way out */
  sigjmp_buf outer;
  // The jump buffer is an array type on common platforms and cannot be assigned, hence the memcpy.
  // It has to be saved before TLM_TRAP_POINT overwrites the global; otherwise the caller's next
  // floating point trap would jump into a frame that has already returned.
  memcpy(&outer, &g_fpe_env, sizeof(sigjmp_buf));
  // The value is read again after a possible jump, and volatile keeps it in memory where the jump
  // cannot disturb it.
  volatile int timing = g_linsolqr_timing;
  linsolqr_set_region(lsys, region);
  // The first pass gives 0 and runs the work in a fixed order: fill, factor, report. A floating
  // point trap in any of these steps comes back here with another value and continues in the else
  // branch.
  if (TLM_TRAP_POINT(g_fpe_env) == 0) {
    BlockJacobian(sys, lsys, mtx, region);
    g_linsolqr_timing = 0;
    FactorBlock(lsys, &region);
    g_linsolqr_timing = timing;
    WriteDependencies(interp, lsys, dev, block, which == 'r');
  } else {
    // The jump may have come from within the factoring, while the timing report was off, or from
    // the Jacobian before calc_ok was set back. Both globals are therefore restored by hand. The
    // refusal also replaces any part of a dependency list already written to the result.
    g_linsolqr_timing = timing;
    calc_ok = 1;
    memcpy(&g_fpe_env, &outer, sizeof(sigjmp_buf));
    return Tlm_SolvRefuse(interp, "Floating point exception in dbg_num_block_singular.\n",
                          " Float error in dbg_num_block_singular. ");
  }
  memcpy(&g_fpe_env, &outer, sizeof(sigjmp_buf));
  return TCL_OK;
}

int Tlm_DbgStructSingularCmd(ClientData, Tcl_Interp *interp, int argc,
                             const char *argv[]) {
  if (argc != 3)
    return Tlm_SolvRefuse(interp, "call is: dbg_struct_singular <out> <relindex,-1>\n",
                          "dbg_struct_singular wants output dev & relation index.");
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "dbg_struct_singular");
  if (sys == nullptr) return TCL_ERROR;
  if (slv_get_solvers_rel_list(sys) == nullptr)
    return Tlm_SolvRefuse(interp, "NULL relation list found in dbg_struct_singular\n",
                          "dbg_struct_singular called with null rellist");
  if (slv_get_solvers_var_list(sys) == nullptr)
    return Tlm_SolvRefuse(interp, "NULL variable list found in dbg_struct_singular\n",
                          "dbg_struct_singular called with null rellist");
  int rel = 0;
  if (Tcl_GetInt(interp, argv[2], &rel) != TCL_OK || rel >= slv_get_num_solvers_rels(sys))
    return Tlm_SolvRefuse(interp, nullptr,
                          "dbg_struct_singular: equation checked does not exist");
  // Any negative index is folded into -1, the value the usage text gives as the alternative to a
  // relation index. Non-negative indices have already been limited to the length of the relation
  // list.
  if (rel < 0) rel = -1;
  int dev;
  if (Tlm_SolvReadDevice(interp, "dbg_struct_singular", argv[1], &dev) != TCL_OK)
    return TCL_ERROR;
  Tcl_ResetResult(interp);
  int32_t *rels = nullptr, *vars = nullptr, *fixed = nullptr;
  // The three lists start as NULL so they can be freed whatever the analysis filled in. When it
  // reports nothing the result still has three elements, which lets a script always take it apart
  // in the same way.
  if (slvDOF_structsing(sys, rel, &rels, &vars, &fixed) == 0) {
    free(rels);
    free(vars);
    free(fixed);
    Tcl_SetResult(interp, (char *)"{} {} {}", TCL_STATIC);
    return TCL_OK;
  }
  const int32_t *lists[3] = {rels, vars, fixed};
  if (dev == 2) {
    char buf[TLM_SOLV_SCRATCH];
    for (int l = 0; l < 3; l++) {
      // The separator closes one list and opens the next, and the last brace is added after the
      // loop. Relations 0 and 3, variable 1 and nothing to free give "{0 3 } {1 } {}".
      Tcl_AppendResult(interp, l == 0 ? "{" : "} {", (char *)nullptr);
      for (int k = 0; k < Length(lists[l]); k++) {
        snprintf(buf, sizeof buf, "%d ", lists[l][k]);
        Tcl_AppendResult(interp, buf, (char *)nullptr);
      }
    }
    Tcl_AppendResult(interp, "}", (char *)nullptr);
  } else {
    static const char *const kHeadings[3] = {
        "Relations in structural singularity:\n",
        "Variables in structural singularity:\n",
        "Variables reducing structural singularity if freed:\n"};
    FILE *out = DeviceStream(dev);
    slv_rel_t **rl = slv_get_solvers_rel_list(sys);
    slv_var_t **vl = slv_get_solvers_var_list(sys);
    for (int l = 0; l < 3; l++) {
      Tlm_FPrintf(out, "%s", kHeadings[l]);
      const int n = Length(lists[l]);
      if (n == 0) Tlm_FPrintf(out, "  None.\n");
      for (int k = 0; k < n; k++) {
        Tlm_FPrintf(out, "  ");
        // Only the first list holds relation numbers. The other two both index the variable list,
        // so they share the second branch.
        if (l == 0) {
          rel_print_name(sys, rl[lists[l][k]], out);
        } else {
          var_print_name(sys, vl[lists[l][k]], out);
        }
        Tlm_FPrintf(out, "\n");
      }
    }
  }
  free(rels);
  free(vars);
  free(fixed);
  return TCL_OK;
}

namespace {

/* var_free2nom (to_nominal) and var_nom2free over the free incident
 * active solver variables. */
int NominalsAndValues(Tcl_Interp *interp, int argc, bool to_nominal) {
  if (argc != 1)
    return to_nominal ? Tlm_SolvRefuse(interp, "call is: var_free2nom <no args>\n",
                                       "var_free2nom takes no arguments.")
                      : Tlm_SolvRefuse(interp, "call is: var_nom2free <no args>\n",
                                       "var_nom2free takes no arguments.");
  slv_system_t sys = Tlm_SolvCurrentSystem();
  if (sys == nullptr)
    return to_nominal ? Tlm_SolvRefuse(interp, "var_free2nom called with NULL pointer\n",
                                       "var_free2nom called without slv_system")
                      : Tlm_SolvRefuse(interp, "var_nom2free called with NULL pointer\n",
                                       "var_nomfree called without slv_system");
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  const int32_t n = vars == nullptr ? 0 : slv_get_num_solvers_vars(sys);
  for (int32_t k = 0; k < n; k++) {
    // Three bits are masked and two of them must be set, which makes the third a condition as
    // well: active and incident passes, while active, incident and fixed does not. Fixed variables
    // thus keep both their value and their nominal.
    if ((var_flags(vars[k]) & (VAR_ACTIVE | VAR_FIXED | VAR_INCIDENT)) !=
        (VAR_ACTIVE | VAR_INCIDENT))
      continue;
    if (to_nominal) {
      // The copy goes one way only and overwrites its target, so running the opposite command
      // afterwards does not bring back the earlier values.
      var_set_value(vars[k], var_nominal(vars[k]));
    } else {
      var_set_nominal(vars[k], var_value(vars[k]));
    }
  }
  Tcl_ResetResult(interp);
  return TCL_OK;
}

}  // namespace

int Tlm_DbgVarFree2NomCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  return NominalsAndValues(interp, argc, true);
}

int Tlm_DbgVarNom2FreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  return NominalsAndValues(interp, argc, false);
}

int Tlm_DbgCheckRelsCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (argc != 1)
    return Tlm_SolvRefuse(interp, "call is: dbg_check_rels <no args>\n",
                          "dbg_check_rels wants no args");
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "dbg_check_rels");
  if (sys == nullptr) return TCL_ERROR;
  slv_rel_t **rels = slv_get_solvers_rel_list(sys);
  if (rels == nullptr || slv_get_solvers_var_list(sys) == nullptr)
    return Tlm_SolvRefuse(interp, "dbg_check_rels called with NULL rel or var list\n",
                          "dbg_check_rels called without rels or vars");
  Tcl_ResetResult(interp);
  const int32_t n = slv_get_num_solvers_rels(sys);
  char buf[TLM_SOLV_SCRATCH];
  // Evaluating a relation outside its domain may raise SIGFPE. The signal is ignored during the
  // loop because exceptions are to be collected as bits, not to interrupt the command. Push and
  // pop must stay paired, with no return between them.
  Tlm_SignalHandlerPush(SIGFPE, SIG_IGN);
  for (int32_t p = 0; p < n; p++) {
    const int bits = RelationCalcExceptionsInfix(rel_instance(rels[p]));
    // 0 means there is nothing to report. The answer -1 has to be dropped as well, because with
    // every bit set it would otherwise be listed as four ones.
    if (bits == 0 || bits == -1) continue;
    // Each record is the relation's position followed by four flags, lowest bit first. Relation 12
    // with bits 5 gives "12 1 0 1 0", and Tcl_AppendElement braces it so that it stays one
    // element.
    snprintf(buf, sizeof buf, "%d %d %d %d %d", p, bits & 0x1, (bits & 0x2) >> 1,
             (bits & 0x4) >> 2, (bits & 0x8) >> 3);
    Tcl_AppendElement(interp, buf);
  }
  Tlm_SignalHandlerPop(SIGFPE, SIG_IGN);
  return TCL_OK;
}

int Tlm_DbgCalcRelNomsCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  if (argc != 1)
    return Tlm_SolvRefuse(interp, "call is: dbg_calc_relnoms <no args>\n",
                          "dbg_calc_relnoms wants no args");
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "dbg_calc_relnoms");
  if (sys == nullptr) return TCL_ERROR;
  slv_rel_t **rels = slv_get_solvers_rel_list(sys);
  if (rels == nullptr || slv_get_solvers_var_list(sys) == nullptr)
    return Tlm_SolvRefuse(interp, "dbg_calc_relnoms called with NULL rel or var list\n",
                          "dbg_calc_relnoms called without rels or vars");
  Tcl_ResetResult(interp);
  const int32_t n = slv_get_num_solvers_rels(sys);
  /* the jump point: nothing in this frame has a destructor, the position
   * survives a jump, and the caller's jump point is put back */
  sigjmp_buf outer;
  memcpy(&outer, &g_fpe_env, sizeof(sigjmp_buf));
  // The position changes between setting the jump point and a possible jump, so without volatile
  // its value after the jump would be undefined and the loop could repeat or skip relations.
  volatile int32_t k = 0;
  while (k < n) {
    slv_rel_t *rel = rels[k];
    if ((rel_flags(rel) & (REL_INCLUDED | REL_ACTIVE)) == (REL_INCLUDED | REL_ACTIVE)) {
      // The jump point is set anew for each relation. A trap therefore costs only the relation
      // being evaluated, which keeps its old nominal, and the loop goes on with the next one.
      if (TLM_TRAP_POINT(g_fpe_env) == 0) {
        struct Instance *inst = rel_instance(rels[k]);
        const double nominal = CalcRelationNominal(inst);
        // Zero, negative and not-a-number results all fail this test, so the relation keeps the
        // nominal it had.
        if (nominal > 0.0) SetRelationNominal(GetInstanceRelationOnly(inst), nominal);
      } else {
        calc_ok = 1;
      }
    }
    k = k + 1;
  }
  memcpy(&g_fpe_env, &outer, sizeof(sigjmp_buf));
  return TCL_OK;
}

int Tlm_DbgCalcJacobianCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_SolvRefuse(interp, nullptr,
                          "wrong # args :Usage dbg_calc_jacobian whichsolver");
  if (Tlm_SolvCurrentSystem() == nullptr)
    return Tlm_SolvRefuse(interp, nullptr, "Solve system does not exist");
  if (strtol(argv[1], nullptr, 10) != 5)
    return Tlm_SolvRefuse(interp, nullptr, "Invalid solver given -- only slv5 is valid");
  Tcl_ResetResult(interp);
  return TCL_OK;
}
