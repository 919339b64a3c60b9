/* The debugger's file commands: the system dump for an outside solver
 * (named or indexed), the coefficient matrix or the linear solver's
 * factors in the matrix file forms, and the debugger's command list. */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interface/debug_commands.h"
#include "interface/solver_command_util.h"
#include "solver/linsolqr.h"
#include "solver/mtx.h"
#include "solver/slv_client.h"
#include "solver/slv_relman.h"
#include "solver/slv_system.h"
#include "utilities/print.h"

namespace {

/* Closes the file on every way out of a writer. */
struct FileCloser {
  // Holds whatever fopen returned, null included, so a failed open can return early without a
  // separate branch. Keep one holder per file, since a copy would close the same stream twice.
  FILE *fp;
  ~FileCloser() {
    if (fp != nullptr) fclose(fp);
  }
};

// The masked value is compared with the full mask because a plain non-zero test would also accept
// a variable that has just one of the two bits.
bool ActiveIncident(const slv_var_t *v) {
  return (var_flags(v) & (VAR_ACTIVE | VAR_INCIDENT)) == (VAR_ACTIVE | VAR_INCIDENT);
}

/* The variable section of the dump: name (or "x" and the index), value,
 * nominal, bounds and whether fixed. */
void DumpVariables(FILE *fp, slv_system_t sys, bool named) {
  slv_var_t **vars = slv_get_solvers_var_list(sys);
  const int32_t n = slv_get_num_solvers_vars(sys);
  int32_t count = 0;
  // The count is printed ahead of the rows, so it needs a pass of its own. Both passes must use
  // the same test, or the count would disagree with the rows that follow.
  for (int32_t k = 0; k < n; k++)
    if (ActiveIncident(vars[k])) count++;
  Tlm_FPrintf(fp, "Variables: %d\n", count);
  Tlm_FPrintf(fp, "   Name   Value    Nominal  Lower   Upper   Fixed\n");
  for (int32_t k = 0; k < n; k++) {
    slv_var_t *v = vars[k];
    if (!ActiveIncident(v)) continue;
    if (named) {
      // The name string is owned here and freed after printing. A null name is written as an empty
      // pair of quotes, which keeps the columns in place, and free accepts null.
      char *name = var_name_string(sys, v);
      Tlm_FPrintf(fp, "   \"%s\" %-16.8g", name != nullptr ? name : "", var_value(v));
      free(name);
    } else {
      // The number is the variable's own index and not a count of rows written. With indices 0, 1
      // and 2 where 1 fails the test, the rows are x0 and x2 under a count of 2.
      Tlm_FPrintf(fp, "   \"x%d\" %-16.8g", var_sindex(v), var_value(v));
    }
    Tlm_FPrintf(fp, " %-16.8g %-16.8g", var_nominal(v), var_lower_bound(v));
    // Whatever non-zero value the flag test yields is written as 1, so the column holds just 0 or
    // 1.
    Tlm_FPrintf(fp, " %-16.8g %d\n", var_upper_bound(v),
                var_flagbit(v, VAR_FIXED) != 0 ? 1 : 0);
  }
  Tlm_FPrintf(fp, "\n");
}

/* The parameter section: the unattached variables that are active and
 * incident, by name or by their position in the unattached list. */
void DumpParameters(FILE *fp, slv_system_t sys, bool named) {
  slv_var_t **ul = slv_get_solvers_unattached_list(sys);
  // A null list gives a length of 0 without asking the system for its count. The section is still
  // written, as a zero count, after the message on the error stream.
  const int32_t n = ul == nullptr ? 0 : slv_get_num_solvers_unattached(sys);
  if (ul == nullptr)
    Tlm_FPrintf(g_error_stream, "There are no unattacehd variables in the model \n");
  if (n <= 0) {
    // This short form has neither column titles nor a closing blank line. A list that has entries,
    // none of them active and incident, takes the longer path below and gets both around its zero
    // count.
    Tlm_FPrintf(fp, "Parameters: 0\n");
    return;
  }
  int32_t count = 0;
  for (int32_t k = 0; k < n; k++)
    if (ActiveIncident(ul[k])) count++;
  Tlm_FPrintf(fp, "Parameters: %d\n", count);
  Tlm_FPrintf(fp, "   Name   Value\n");
  for (int32_t k = 0; k < n; k++) {
    if (!ActiveIncident(ul[k])) continue;
    if (named) {
      char *name = var_name_string(sys, ul[k]);
      Tlm_FPrintf(fp, "   \"%s\" %-16.8g", name != nullptr ? name : "", var_value(ul[k]));
      free(name);
    } else {
      // The number is the position in the unattached list, skipped entries included, and not
      // var_sindex as in the variable section. If entry 0 is skipped, the first row is x1.
      Tlm_FPrintf(fp, "   \"x%d\" %-16.8g", k, var_value(ul[k]));
    }
    Tlm_FPrintf(fp, "\n");
  }
  Tlm_FPrintf(fp, "\n");
}

/* The relation's text, by names or indexed; "" when it has none. */
void WriteInfix(FILE *fp, const char *fmt, slv_system_t sys, slv_rel_t *rel, bool named) {
  // The text is built for this call and released here. The caller's format must hold exactly one
  // %s, because the text is the sole argument passed with it.
  char *text = relman_make_xstring_infix(sys, rel, named ? 1 : 0);
  Tlm_FPrintf(fp, fmt, text != nullptr ? text : "");
  free(text);
}

/* The relation section and the solver parameters. */
void DumpRelations(FILE *fp, slv_system_t sys, bool named) {
  slv_rel_t **rels = slv_get_solvers_rel_list(sys);
  // A null relation list is a legal state here: the command lets it through when there is an
  // objective. The length is then 0, so neither loop touches the null pointer and the section
  // reads as zero relations.
  const int32_t n = rels == nullptr ? 0 : slv_get_num_solvers_rels(sys);
  const uint32_t both = REL_INCLUDED | REL_ACTIVE;
  int32_t count = 0;
  for (int32_t k = 0; k < n; k++)
    if ((rel_flags(rels[k]) & both) == both) count++;
  Tlm_FPrintf(fp, "Relations: %d", count);
  Tlm_FPrintf(fp, "\n");
  for (int32_t k = 0; k < n; k++) {
    // A relation must be both included and active, the same test as in the count above, so the
    // header matches the entries.
    if ((rel_flags(rels[k]) & both) != both) continue;
    // The nominal gets 16 significant digits, against 8 for the numbers in the variable section.
    Tlm_FPrintf(fp, "Relation Nominal: %.16g\n", rel_nominal(rels[k]));
    WriteInfix(fp, "   \"%s\"\n                    Conditions: 0\n", sys, rels[k], named);
  }
}

void DumpParms(FILE *fp, const slv_parameters_t &p) {
  Tlm_FPrintf(fp, "Iterations:  %d\n", p.iteration_limit);
  Tlm_FPrintf(fp, "Pivot:       %g\n", p.tolerance_pivot);
  Tlm_FPrintf(fp, "Singular:    %g\n", p.tolerance_singular);
  Tlm_FPrintf(fp, "Feasible:    %g\n", p.tolerance_feasible);
  Tlm_FPrintf(fp, "Stationary:  %g\n", p.tolerance_stationary);
  Tlm_FPrintf(fp, "Termination: %g\n", p.tolerance_termination);
  Tlm_FPrintf(fp, "Partition:   %d\n", p.partition);
  // The field is a pointer, so the file records whether it is set, as 1 or 0, and not its value.
  Tlm_FPrintf(fp, "Detail:      %d\n", p.output_less_important != nullptr ? 1 : 0);
  Tlm_FPrintf(fp, "Rho:         %g\n\n", p.rho);
}

}  // namespace

int Tlm_DbgWriteSlv0SysCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]) {
  const bool named = cdata != nullptr;
  // The command word counts in argc, so 2 means exactly one argument, the file path.
  if (argc != 2)
    return Tlm_SolvRefuse(interp, "call is: dbg_write_slv0_sys <filepath>\n",
                          "dbg_write_slv0_sys takes 1 arg");
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "dbg_write_slv0_sys");
  if (sys == nullptr) return TCL_ERROR;
  if (slv_get_solvers_var_list(sys) == nullptr)
    return Tlm_SolvRefuse(interp, "dbg_write_slv0_sys called with NULL varlist\n",
                          "dbg_write_slv0_sys called without varlist");
  slv_rel_t *obj = slv_get_obj_relation(sys);
  // A missing relation list is fatal only when there is no objective either. With an objective the
  // dump goes on after a message.
  if (slv_get_solvers_rel_list(sys) == nullptr) {
    if (obj == nullptr)
      return Tlm_SolvRefuse(interp, "dbg_write_slv0_sys called without task.\n",
                            "dbg_write_slv0_sys called without constraints or obj");
    Tlm_FPrintf(g_error_stream, "dbg_write_slv0_sys called with NULL rellist\n");
  }
  // Mode "w" empties an existing file, so the open comes after the checks on arguments, system and
  // lists. A call refused by one of them leaves the old file as it was.
  FileCloser file{fopen(argv[1], "w")};
  if (file.fp == nullptr) {
    Tlm_FPrintf(g_error_stream, "dbg_write_slv0_sys unable to open %s.\n", argv[1]);
    return Tlm_SolvRefuse(interp, nullptr,
                          "dbg_write_slv0_sys file open failed. system not written.");
  }
  slv_parameters_t parms = {};
  slv_get_parameters(sys, &parms);
  FILE *fp = file.fp;
  Tlm_FPrintf(fp, "Solver:   \"slv\"\n\n");
  DumpVariables(fp, sys, named);
  DumpParameters(fp, sys, named);
  if (obj != nullptr) {
    WriteInfix(fp, "Objective: \"%s\"\n\n", sys, obj, named);
  } else {
    Tlm_FPrintf(fp, "Objective: \"\"\n\n");
  }
  // The zero is a constant in the text; the count is not read from the system.
  Tlm_FPrintf(fp, "Boundaries:  0\n\n");
  DumpRelations(fp, sys, named);
  DumpParms(fp, parms);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Tlm_DbgMtxWritePlotCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  // Three arguments are required: file, matrix choice and form. Further ones are accepted and
  // ignored.
  if (argc < 4)
    return Tlm_SolvRefuse(interp, nullptr,
                          "wrong # args: Usage :dbg_mtxwriteplot file ?coeff?inv? "
                          "?plot?mtx?csr?smms?");
  slv_system_t sys = Tlm_SolvCurrentSystem();
  if (sys == nullptr)
    return Tlm_SolvRefuse(interp, nullptr, "NULL solve system in dbg_mtxwriteplot");
  // The file is created before the matrix is looked up. When no matrix is found, the command still
  // returns TCL_OK, with an empty file and a message on the error stream.
  FileCloser file{fopen(argv[1], "w")};
  if (file.fp == nullptr)
    return Tlm_SolvRefuse(interp, nullptr, "Unable to create named file.\n");
  Tcl_ResetResult(interp);
  FILE *fp = file.fp;
  mtx_matrix_t mtx = nullptr;
  double *rhs = nullptr;
  mtx_region_t region;
  // Three characters decide, so "coe" and "coeff" both pick the coefficient matrix. Any other
  // word, not just "inv", goes to the factors.
  if (strncmp(argv[2], "coe", 3) == 0) {
    mtx = slv_get_sys_mtx(sys);
    if (mtx == nullptr || mtx_order(mtx) <= 0) {
      Tlm_FPrintf(g_error_stream,
                  "Solve system does not have a valid coefficient matrix\n");
      return TCL_OK;
    }
    // The region is the leading square of the assigned rank: a rank of 5 covers rows and columns 0
    // to 4. The factors below use the full order instead.
    const int32_t rank = mtx_assigned_rank(mtx);
    mtx_make_region(&region, 0, rank - 1, 0, rank - 1);
  } else {
    /* only the Newton client keeps a linear system with factors */
    const int32_t client = slv_current_solver_index(sys);
    // The index is tested first so that a negative one never reaches the name lookup. Another
    // client leaves the matrix null, so the null matrix messages follow this one.
    if (client >= 0 && strcmp(slv_solver_name(client), "DIZor") == 0) {
      linsolqr_system_t lsys = slv_get_linsolqr_sys(sys);
      if (lsys != nullptr) {
        mtx = linsolqr_get_factors(lsys);
        // Set only on this path, so the coefficient matrix is written in csr form without a
        // right-hand side.
        rhs = linsolqr_get_rhs(lsys, 1);
      }
    } else {
      Tlm_FPrintf(g_error_stream, "This solver is not supported for inverse plotting\n");
    }
    if (mtx != nullptr) {
      const int32_t order = mtx_order(mtx);
      mtx_make_region(&region, 0, order - 1, 0, order - 1);
    }
  }
  // This return also guards the region, which is filled in only when a matrix was found. It must
  // stay ahead of the writers.
  if (mtx == nullptr) {
    Tlm_FPrintf(g_error_stream, "Null matrix found. Either this solver doesn't share\n");
    Tlm_FPrintf(g_error_stream, "matrices or this system not presolved/inverted.\n");
    return TCL_OK;
  }
  const char *form = argv[3];
  if (strncmp(form, "plo", 3) == 0) {
    mtx_write_region_plot(fp, mtx, &region);
  } else if (strncmp(form, "mtx", 3) == 0) {
    // This form ignores the region and writes the whole matrix, even when the coefficient region
    // is smaller.
    mtx_write_region(fp, mtx, mtx_ENTIRE_MATRIX);
  } else if (strncmp(form, "smm", 3) == 0) {
    mtx_write_region_smms(fp, mtx, &region, 1);
  } else if (strncmp(form, "csr", 3) == 0) {
    mtx_write_region_csr(fp, mtx, &region, 1);
    if (rhs != nullptr) {
      for (int32_t i = region.col.low; i <= region.col.high; i++) {
        // The right-hand side is indexed by original column number while the loop runs over
        // current positions. If position 0 holds original column 3, the first value written is
        // rhs[3].
        const int32_t org = mtx_org_of_col(mtx, i);
        if (org < 0) {
          Tlm_FPrintf(g_error_stream, "Data is corrupted -- col index out of range\n");
        } else {
          Tlm_FPrintf(fp, "%20.8e\n", rhs[org]);
        }
      }
      Tlm_FPrintf(fp, "\n\n");
    }
  } else {
    Tlm_FPrintf(g_error_stream, "Unknown format in dbg_mtxwrite\n");
  }
  return TCL_OK;
}

namespace {

/* One entry of the debugger's command list. */
struct HelpEntry {
  const char *name;
  const char *description;
};

// The order matters to the help command's plain list: the two dump entries must stay next to each
// other, with the x form first, because they are swapped by stepping one place.
const HelpEntry kHelp[] = {
    {"dbg_get_blk_of_var", "return partition number of var,if in partition"},
    {"dbg_get_blk_of_eqn", "return partition number of eqn,if in partition"},
    {"dbg_get_blk_coords", "return block upleft, lowright corners"},
    {"dbg_get_eqn_of_var", "return equation number of var,if assigned."},
    {"dbg_get_varpartition", "return variable list in partitioned order"},
    {"dbg_get_eqnpartition", "return equation list in partitioned order"},
    {"dbg_list_rels", "return index list of rels that match qualifier"},
    {"dbg_list_vars", "return index list of vars that match qualifier"},
    {"dbg_write_rel", "return relation description in various forms"},
    {"dbg_write_var", "return variable description in various forms"},
    {"dbg_write_unattvar", "return variable description for unattached"},
    {"dbg_write_varattr", "return variable atom description from index"},
    {"dbg_write_qlfattr", "return variable atom description from name"},
    {"dbg_rel_included", "boolean return rel included flag"},
    {"dbg_var_fixed", "boolean return var_fixed flag"},
    {"dbg_get_incidence", "return list of variables incident in relation"},
    {"dbg_get_order", "return mtx permuted list of vars/rels"},
    {"dbg_write_incidence", "return incidence matrix"},
    {"dbg_find_eligible", "return fixable vars, incident and not"},
    {"dbg_consistency_analysis",
     "return set of fixable vars to square an overall conditional problem"},
    {"dbg_global_eligible", "return globally (all alternatives) fixable vars"},
    {"dbg_find_activerels", "return active rels, included or not"},
    {"dbg_num_block_singular", "return block row or column numeric dependency"},
    {"dbg_struct_singular", "return eqns,vars,fixeds making S singularity"},
    {"var_free2nom", "reset all free variables to their nominal values"},
    {"var_nom2free", "reset variables nominals to var values"},
    {"dbg_write_slv0_xsys", "put x-named system to filename for pim solver"},
    {"dbg_write_slv0_sys", "put slv system to filename for pim solver"},
    {"dbghelp", "dbghelp s(=names only) l(=this list)."},
};
constexpr int kHelpEntries = sizeof(kHelp) / sizeof(kHelp[0]);
// Adding or removing an entry stops the build until this number is changed too.
static_assert(kHelpEntries == 29, "the debugger lists 29 commands");

}  // namespace

int Tlm_DbgHelpCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc > 2)
    return Tlm_SolvRefuse(interp, "call is: dbghelp [s,l] \n",
                          "Too many args to dbghelp. Want 0 or 1 args");
  Tcl_ResetResult(interp);
  if (argc == 2) {
    // Only the first character counts, so "s" and "short" act alike. Any other argument, an empty
    // one included, prints the descriptions as well.
    const bool names_only = argv[1][0] == 's';
    for (const HelpEntry &e : kHelp)
      Tlm_Printf("%-23s%s\n", e.name, names_only ? "" : e.description);
    Tlm_Printf("\n");
    return TCL_OK;
  }
  /* the list of names has the named dump before the indexed one */
  for (int k = 0; k < kHelpEntries; k++) {
    // The two dump entries trade places and the others keep theirs. The x form sits at 26 and the
    // named one at 27, so step 26 appends entry 27 and step 27 appends entry 26.
    int at = k;
    if (strcmp(kHelp[k].name, "dbg_write_slv0_xsys") == 0) at = k + 1;
    if (strcmp(kHelp[k].name, "dbg_write_slv0_sys") == 0) at = k - 1;
    // Without an argument the names go into the interpreter's result as a Tcl list a script can
    // use. With an argument they are printed and the result stays empty.
    Tcl_AppendElement(interp, kHelp[at].name);
  }
  return TCL_OK;
}
