/* The debugger's structure queries over the current solver system: blocks
 * of variables and relations, block corners, the output assignment, the
 * partitioned orders, filtered index lists, one-line descriptions, flags,
 * incidence and the incidence matrix as text. */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "interface/browser_children.h"
#include "interface/debug_commands.h"
#include "interface/solver_command_util.h"
#include "interface/units_dimcheck.h"
#include "solver/mtx.h"
#include "solver/slv_calc.h"
#include "solver/slv_client.h"
#include "solver/slv_relman.h"
#include "solver/slv_system.h"
#include "utilities/print.h"

namespace {

/* The flag tests of the commands: {mask; value} pairs over the record
 * flags. */
bool VarPasses(const slv_var_t *v, uint32_t mask, uint32_t value) {
  // The masked bits must equal value exactly, so a bit that is in mask but not in value has to be
  // clear. With mask 3 and value 1, flags 5 pass (5 & 3 is 1) and flags 3 fail. A value bit
  // outside mask would make the test fail for every record.
  return (var_flags(v) & mask) == value;
}
// Follows the same rule as VarPasses, on the relation flags; value must stay within mask here too.
bool RelPasses(const slv_rel_t *r, uint32_t mask, uint32_t value) {
  return (rel_flags(r) & mask) == value;
}
/* Not fixed and active: a variable that takes part in the blocks. */
bool VarFreeActive(const slv_var_t *v) {
  // VAR_FIXED is in the mask but not in the value, which is what demands that it be clear.
  // Dropping it from the mask would let fixed variables through.
  return VarPasses(v, VAR_ACTIVE | VAR_FIXED, VAR_ACTIVE);
}
// Both bits must be set: an included relation that is inactive fails, and so does an active one
// that is not included.
bool RelIncludedActive(const slv_rel_t *r) {
  return RelPasses(r, REL_ACTIVE | REL_INCLUDED, REL_ACTIVE | REL_INCLUDED);
}

// The one argument serves as both mask and value of the filter, so it can ask only for bits that
// are set, not for clear ones as VarPasses can.
int32_t CountVars(slv_system_t sys, uint32_t mask) {
  const var_filter_t f = {mask, mask};
  return slv_count_solvers_vars(sys, &f);
}
int32_t CountRels(slv_system_t sys, uint32_t mask) {
  const rel_filter_t f = {mask, mask};
  return slv_count_solvers_rels(sys, &f);
}

// The buffer lives in this stack frame, so TCL_VOLATILE is needed to make Tcl copy the text before
// the function returns. The fixed answers elsewhere use TCL_STATIC because string literals outlive
// the call.
void AnswerInt(Tcl_Interp *interp, int value) {
  char buf[TLM_SOLV_SCRATCH];
  snprintf(buf, sizeof buf, "%d", value);
  Tcl_SetResult(interp, buf, TCL_VOLATILE);
}

/* Reads an index argument; 1 when it is an integer in 0..count-1. */
int ReadIndex(Tcl_Interp *interp, const char *word, int32_t count, int *index) {
  *index = -1;
  // For a word that is not an integer, Tcl_GetInt leaves its own error text in the result, which
  // callers replace when they refuse. A count of 0 refuses every index, and some callers use that
  // to cover a null list.
  if (Tcl_GetInt(interp, word, index) != TCL_OK) return 0;
  return *index >= 0 && *index < count;
}

/* The block of the list whose range (columns when by_col, else rows)
 * holds cur, by binary search over the ordered blocks; -1 when none. */
int32_t BlockHolding(const slv_block_info_t *bi, int32_t cur, bool by_col) {
  // A missing block list counts as no block found, so callers can pass the pointer on without
  // testing it.
  if (bi == nullptr || bi->block == nullptr) return -1;
  // The search relies on ranges that ascend and do not overlap. With column ranges 0..2, 3..3 and
  // 4..7, cur 3 hits mid 1 at once and gives 1; cur 9 tries mid 1, then mid 2, then lo becomes 3,
  // above hi, and the answer is -1. With nblocks 0, hi starts at -1 and the loop is skipped.
  int32_t lo = 0, hi = bi->nblocks - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const mtx_range_t &r = by_col ? bi->block[mid].col : bi->block[mid].row;
    if (cur < r.low) {
      hi = mid - 1;
    } else if (cur > r.high) {
      lo = mid + 1;
    } else {
      return mid;
    }
  }
  return -1;
}

/* The dimensions of a real atom as text; a new heap string. */
char *DimsOf(struct Instance *i) { return DimenString(RealAtomDims(i)); }

/* The output stream of device 0 or 1. */
FILE *DeviceStream(int dev) { return dev == 0 ? stdout : g_error_stream; }

}  // namespace

namespace {

/* The texts of the block-of-variable and block-of-equation queries. */
struct BlockQuery {
  const char *name;                     /* the command */
  const char *call_is, *count_result;   /* wrong count */
  const char *index_result, *index_msg; /* an index outside the range */
  // Selects the count, the matrix lookup, the list and the flag test in BlockOf, so it has to
  // agree with the texts above.
  bool by_col;                          /* variables (columns), else relations */
};

// The initializer goes by position. Exchanging index_result and index_msg would still compile, as
// both are strings, but would send the stream text to the Tcl result and the other way round.
const BlockQuery kBlockOfVar = {"dbg_get_blk_of_var",
                                "call is: dbg_get_blk_of_var <var index>\n",
                                "dbg_get_blk_of_var takes 1 arg",
                                "get_blk_of_var: variable does not exist",
                                "dbg_get_blk_of_var: variable index invalid\n",
                                true};
const BlockQuery kBlockOfEqn = {"dbg_get_blk_of_eqn",
                                "call is: dbg_get_blk_of_eqn <rel index>\n",
                                "dbg_get_blk_of_eqn takes 1 arg",
                                "dbg_get_blk_of_eqn: equation requested does not exist",
                                "dbg_get_blk_of_eqn: relation index invalid.\n",
                                false};

/* The block of an active variable that is not fixed (by its current
 * column), or of an included active relation (by its current row). */
int BlockOf(const BlockQuery &q, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2) return Tlm_SolvRefuse(interp, q.call_is, q.count_result);
  slv_system_t sys = Tlm_SolvNeedSystem(interp, q.name);
  if (sys == nullptr) return TCL_ERROR;
  const int32_t count =
      q.by_col ? CountVars(sys, VAR_ACTIVE) : CountRels(sys, REL_ACTIVE);
  int index;
  if (!ReadIndex(interp, argv[1], count, &index)) {
    /* the result first, then the message */
    Tlm_SolvRefuse(interp, nullptr, q.index_result);
    Tlm_FPrintf(g_error_stream, "%s", q.index_msg);
    return TCL_ERROR;
  }
  mtx_matrix_t mtx = slv_get_sys_mtx(sys);
  // Without a matrix there are no positions to look up, and the command answers block 0 with
  // TCL_OK rather than an error.
  if (mtx == nullptr) {
    Tcl_SetResult(interp, (char *)"0", TCL_STATIC);
    return TCL_OK;
  }
  // The argument is an original index, while the block ranges are in current matrix positions, so
  // it is mapped before the search. If variable 7 now sits in column 2, the block sought is the
  // one whose column range holds 2.
  const int32_t cur = q.by_col ? mtx_col_of_org(mtx, index) : mtx_row_of_org(mtx, index);
  const int32_t block = BlockHolding(slv_get_solvers_blocks(sys), cur, q.by_col);
  // Position alone does not settle the answer: a fixed or inactive variable, or a relation that is
  // inactive or not included, gives "none" even when its column or row falls inside a block.
  const bool takes_part = q.by_col
                              ? VarFreeActive(slv_get_solvers_var_list(sys)[index])
                              : RelIncludedActive(slv_get_solvers_rel_list(sys)[index]);
  if (block >= 0 && takes_part) {
    AnswerInt(interp, block);
  } else {
    Tcl_SetResult(interp, (char *)"none", TCL_STATIC);
  }
  return TCL_OK;
}

}  // namespace

int Tlm_DbgGetBlkOfVarCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  return BlockOf(kBlockOfVar, interp, argc, argv);
}

int Tlm_DbgGetBlkOfEqnCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  return BlockOf(kBlockOfEqn, interp, argc, argv);
}

int Tlm_DbgGetBlkCoordsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_SolvRefuse(interp, "call is: dbg_get_blk_coords <blocknumber>\n",
                          "dbg_get_blk_coords takes 1 arg");
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "dbg_get_blk_coords");
  if (sys == nullptr) return TCL_ERROR;
  int block = -1;
  // A negative number or a word that is not an integer is an error, while a number past the last
  // block is answered below with "none" and TCL_OK. A script can therefore count up from 0 until
  // it reads "none".
  if (Tcl_GetInt(interp, argv[1], &block) != TCL_OK || block < 0) {
    Tlm_SolvRefuse(interp, nullptr, "dbg_get_blk_coords: block does not exist");
    Tlm_FPrintf(g_error_stream, "dbg_get_blk_coords: block index invalid\n");
    return TCL_ERROR;
  }
  const slv_block_info_t *bi = slv_get_solvers_blocks(sys);
  if (bi == nullptr || bi->block == nullptr || block >= bi->nblocks) {
    Tcl_SetResult(interp, (char *)"none", TCL_STATIC);
    return TCL_OK;
  }
  const mtx_region_t &r = bi->block[block];
  char buf[TLM_SOLV_SCRATCH];
  // The low corner comes first, then the high one, each with the column before the row: columns
  // 2..4 and rows 3..5 give "2 3 4 5". No labels are written, so the order alone carries the
  // meaning.
  snprintf(buf, sizeof buf, "%d %d %d %d", r.col.low, r.row.low, r.col.high, r.row.high);
  Tcl_SetResult(interp, buf, TCL_VOLATILE);
  return TCL_OK;
}

// Finds the assigned relation through the diagonal of the permuted matrix: the variable's current
// column number is used again as a row number. If variable 7 sits in column 2 and row 2 holds
// relation 5, the answer is 5.
int Tlm_DbgGetEqnOfVarCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_SolvRefuse(interp, "call is: dbg_get_eqn_of_var <var Cindex> \n",
                          "dbg_get_eqn_of_var wants 1 arg");
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "dbg_get_eqn_of_var");
  if (sys == nullptr) return TCL_ERROR;
  int index;
  // The limit is the whole variable list, so a fixed or inactive variable is a legal argument; it
  // is answered "none" further down.
  if (!ReadIndex(interp, argv[1], slv_get_num_solvers_vars(sys), &index))
    return Tlm_SolvRefuse(interp,
                          "dbg_get_eqn_of_var: arg is not variable number in list\n",
                          "dbg_get_eqn_of_var: invalid variable number");
  /* without a system matrix (another client selected) nothing is assigned */
  mtx_matrix_t mtx = slv_get_sys_mtx(sys);
  // This holds an original relation index, not a matrix position; -1 stands for no matrix and
  // leads to "none".
  const int32_t row =
      mtx == nullptr ? -1 : mtx_org_of_row(mtx, mtx_col_of_org(mtx, index));
  if (row >= 0 && VarFreeActive(slv_get_solvers_var_list(sys)[index])) {
    AnswerInt(interp, row);
  } else {
    Tcl_SetResult(interp, (char *)"none", TCL_STATIC);
  }
  return TCL_OK;
}

namespace {

/* The partitioned order of the variables (by_col) or relations. */
int Partition(Tcl_Interp *interp, int argc, bool by_col) {
  // The name goes into both the stream and the result texts, which lets one body serve the two
  // commands.
  const char *name = by_col ? "dbg_get_varpartition" : "dbg_get_eqnpartition";
  if (argc != 1) {
    Tlm_FPrintf(g_error_stream, "call is: %s <no args>\n", name);
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, name, ": takes no arguments.", (char *)nullptr);
    return TCL_ERROR;
  }
  slv_system_t sys = Tlm_SolvCurrentSystem();
  if (sys == nullptr) {
    Tlm_FPrintf(g_error_stream, "%s called with NULL pointer\n", name);
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, name, " called without slv_system", (char *)nullptr);
    return TCL_ERROR;
  }
  const slv_block_info_t *bi = slv_get_solvers_blocks(sys);
  Tcl_ResetResult(interp);
  // With fewer than two blocks there is nothing to separate: the records come out in list order,
  // chosen by their flags and without slashes, and the matrix is not needed.
  if (bi == nullptr || bi->block == nullptr || bi->nblocks < 2) {
    if (by_col) {
      slv_var_t **vars = slv_get_solvers_var_list(sys);
      const int32_t n = slv_get_num_solvers_vars(sys);
      for (int32_t k = 0; k < n; k++) {
        // VAR_FIXED is in the mask only, so fixed variables are left out. The number written is
        // the variable's sindex, not its place k in the list.
        if (VarPasses(vars[k], VAR_ACTIVE | VAR_FIXED | VAR_INCIDENT,
                      VAR_ACTIVE | VAR_INCIDENT))
          Tlm_SolvAppendNumber(interp, 1, "%d", var_sindex(vars[k]));
      }
    } else {
      slv_rel_t **rels = slv_get_solvers_rel_list(sys);
      const int32_t n = slv_get_num_solvers_rels(sys);
      for (int32_t k = 0; k < n; k++) {
        // Relations need no incidence test here, unlike the variables above, and are likewise
        // written by their sindex.
        if (RelIncludedActive(rels[k]))
          Tlm_SolvAppendNumber(interp, 1, "%d", rel_sindex(rels[k]));
      }
    }
    return TCL_OK;
  }
  // Only the partitioned form needs the matrix, so a missing one is refused no earlier than this.
  // The result was already reset, which keeps the appended message free of older text.
  mtx_matrix_t mtx = slv_get_sys_mtx(sys);
  if (mtx == nullptr) {
    Tlm_FPrintf(g_error_stream, "%s found no mtx. odd!\n", name);
    Tcl_AppendResult(interp, name, " found no mtx. odd!", (char *)nullptr);
    return TCL_ERROR;
  }
  // Walks the blocks in order and turns each current position back into an original index. With
  // blocks 0..1 and 2..2 and originals 4, 7 and 2 at those positions, the answer holds 4 and 7, a
  // slash, then 2 and a slash.
  for (int32_t b = 0; b < bi->nblocks; b++) {
    const mtx_range_t &r = by_col ? bi->block[b].col : bi->block[b].row;
    for (int32_t c = r.low; c <= r.high; c++)
      Tlm_SolvAppendNumber(interp, 1, "%d",
                           by_col ? mtx_org_of_col(mtx, c) : mtx_org_of_row(mtx, c));
    // The slash closes a block rather than standing between two, so the last block has one too and
    // the number of slashes equals the number of blocks.
    Tcl_AppendResult(interp, "/", (char *)nullptr);
  }
  return TCL_OK;
}

}  // namespace

int Tlm_DbgGetVarPartitionCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  return Partition(interp, argc, true);
}

int Tlm_DbgGetEqnPartitionCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
  return Partition(interp, argc, false);
}

namespace {

/* One filter code of dbg_list_vars or dbg_list_rels. */
struct FilterCode {
  const char *help; /* the printed help line */
  uint32_t mask;    /* the flag mask; unused for the assigned code */
  uint32_t value;   /* the value the masked flags must have */
};

// Must stay the row number of the assigned entry in both tables below, because ListFiltered
// handles this code before it would read a mask.
constexpr int kAssignedCode = 4; /* compares current positions with the rank */

// A code is the index of its row, so moving a row changes what the command accepts and breaks the
// number in its help line. Apart from row 4, each value asks for VAR_ACTIVE, so those codes list
// an inactive variable only when negated.
const FilterCode kVarCodes[] = {
    {"0  all vars, a rather redundant thing to do\n", VAR_ACTIVE, VAR_ACTIVE},
    {"1  all vars incident\n", VAR_ACTIVE | VAR_INCIDENT, VAR_ACTIVE | VAR_INCIDENT},
    {"2  all vars fixed\n", VAR_ACTIVE | VAR_FIXED, VAR_ACTIVE | VAR_FIXED},
    {"3  all vars free\n", VAR_ACTIVE | VAR_FIXED, VAR_ACTIVE},
    {"4  all vars assigned\n", 0, 0},
    {"5  all vars free & incident\n", VAR_ACTIVE | VAR_FIXED | VAR_INCIDENT,
     VAR_ACTIVE | VAR_INCIDENT},
};
// Inequalities have no flag of their own here: row 3 has REL_EQUALITY in the mask but not in the
// value, so it picks active relations with that bit clear. The zeros in row 4 are not read.
const FilterCode kRelCodes[] = {
    {"0  all relations, a rather redundant thing to do\n", REL_ACTIVE, REL_ACTIVE},
    {"1  all relations included\n", REL_ACTIVE | REL_INCLUDED, REL_ACTIVE | REL_INCLUDED},
    {"2  all equalities\n", REL_ACTIVE | REL_EQUALITY, REL_ACTIVE | REL_EQUALITY},
    {"3  all inequalities\n", REL_ACTIVE | REL_EQUALITY, REL_ACTIVE},
    {"4  all assigned relations\n", 0, 0},
};

/* dbg_list_vars (vars) and dbg_list_rels. */
int ListFiltered(Tcl_Interp *interp, int argc, const char *argv[], bool vars) {
  const char *name = vars ? "dbg_list_vars" : "dbg_list_rels";
  const FilterCode *codes = vars ? kVarCodes : kRelCodes;
  // These must equal the lengths of the two tables, since they bound both the help loop and the
  // codes accepted as an index into codes.
  const int ncodes = vars ? 6 : 5;
  if (argc < 2 || argc > 3) {
    Tlm_FPrintf(g_error_stream, "call is: %s <1 args> [not] \n", name);
    Tlm_FPrintf(g_error_stream, "filter codes are:\n");
    for (int c = 0; c < ncodes; c++) Tlm_FPrintf(g_error_stream, "%s", codes[c].help);
    Tlm_FFlush(g_error_stream);
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, name, " wants at least 1 arg", (char *)nullptr);
    return TCL_ERROR;
  }
  slv_system_t sys = Tlm_SolvCurrentSystem();
  if (sys == nullptr) {
    Tlm_FPrintf(g_error_stream, "%s called with NULL pointer\n", name);
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, name, " called without slv_system", (char *)nullptr);
    return TCL_ERROR;
  }
  int code = 0;
  if (Tcl_GetInt(interp, argv[1], &code) != TCL_OK) {
    Tlm_FPrintf(g_error_stream, "%s called with noninteger arg 1\n", name);
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, name, " first arg must be integer", (char *)nullptr);
    return TCL_ERROR;
  }
  if (code < 0 || code >= ncodes) {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(
        interp, name,
        vars ? ": Unrecognized variable filter" : ": Unrecognized relation filter",
        (char *)nullptr);
    return TCL_ERROR;
  }
  mtx_matrix_t mtx = slv_get_sys_mtx(sys);
  // Only the assigned code works on matrix positions, so the flag codes still run when there is no
  // matrix.
  if (code == kAssignedCode && mtx == nullptr) {
    Tlm_FPrintf(g_error_stream, "%s called with NULL mtx pointer\n", name);
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, name, " found bad system mtx", (char *)nullptr);
    return TCL_ERROR;
  }
  // The presence of a third word is what negates; its text is not looked at.
  const bool negate = argc == 3;
  const slv_block_info_t *bi = slv_get_block_info(sys);
  // Without block information the rank is 0, so the assigned code matches nothing and its negated
  // form lists every index.
  const int32_t rank = bi == nullptr ? 0 : bi->rank;
  Tcl_ResetResult(interp);
  const int32_t n = vars ? slv_get_num_solvers_vars(sys) : slv_get_num_solvers_rels(sys);
  for (int32_t k = 0; k < n; k++) {
    bool pass;
    if (code == kAssignedCode) {
      const int32_t cur = vars ? mtx_col_of_org(mtx, k) : mtx_row_of_org(mtx, k);
      // Assigned records are those permuted into the first rank positions: with rank 3, current
      // positions 0, 1 and 2 pass and 3 does not. The flags are not consulted for this code.
      pass = cur >= 0 && cur < rank;
    } else if (vars) {
      pass = VarPasses(slv_get_solvers_var_list(sys)[k], codes[code].mask,
                       codes[code].value);
    } else {
      pass = RelPasses(slv_get_solvers_rel_list(sys)[k], codes[code].mask,
                       codes[code].value);
    }
    // Comparing with negate keeps the matches in the plain form and the others in the negated one,
    // so code 3 negated lists variables that are fixed or inactive. The number written is the
    // place in the solver list, not the sindex that Partition writes for an unpartitioned system.
    if (pass != negate) Tlm_SolvAppendNumber(interp, 1, "%d", k);
  }
  return TCL_OK;
}

}  // namespace

int Tlm_DbgListVarsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  return ListFiltered(interp, argc, argv, true);
}

int Tlm_DbgListRelsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  return ListFiltered(interp, argc, argv, false);
}

// Non-null client data makes the command work on the browser's system, null on the current one.
// All arguments are checked before the name and dimension strings are made, so no refusal has
// anything to free.
int Tlm_DbgWriteVarCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                       const char *argv[]) {
  if (argc < 5 || argc > 6)
    return Tlm_SolvRefuse(interp,
                          "call is: dbg/brow_write_var <dev>  <var ndx> <fmt (#<8)>  "
                          "<solver/master> [simname]\n",
                          "dbg/brow_write_var wants at least 4 args");
  slv_system_t sys = cdata != nullptr ? Tlm_SolvBrowserSystem() : Tlm_SolvCurrentSystem();
  if (sys == nullptr)
    return Tlm_SolvRefuse(interp, "dbg/brow_write_var called with NULL pointer\n",
                          "dbg/brow_write_var called without slv_system");
  int dev = 3;
  if (Tcl_GetInt(interp, argv[1], &dev) != TCL_OK || dev < 0 || dev > 2)
    return Tlm_SolvRefuse(interp, "dbg/brow_write_var: first arg is 0,1, or 2\n",
                          "dbg/brow_write_var: invalid output dev");
  int list = -1;
  if (Tcl_GetInt(interp, argv[4], &list) != TCL_OK || (list != 0 && list != 1))
    return Tlm_SolvRefuse(
        interp, "dbg/brow_write_var: last arg is 0 (solver list) or 1 (master list)\n",
        "dbg/brow_write_var: invalid var list");
  int index;
  if (!ReadIndex(interp, argv[2], slv_get_num_solvers_vars(sys), &index))
    return Tlm_SolvRefuse(interp,
                          "dbg/brow_write_var: 2nd arg is not variable number in list\n",
                          "dbg/brow_write_var: invalid variable number");
  int fmt = -1;
  // Formats build on one another: 0 is the name, 1 adds the value, 2 the dimensions, 3 the index
  // in front, 4 the fixed flag, and 5, 6 and 7 add the lower bound, the nominal and the upper
  // bound.
  if (Tcl_GetInt(interp, argv[3], &fmt) != TCL_OK || fmt < 0 || fmt > 7)
    return Tlm_SolvRefuse(interp,
                          "dbg/brow_write_var: 3rd arg is not valid output format\n",
                          "dbg/brow_write_var: invalid output format #");
  slv_var_t **vl =
      list == 0 ? slv_get_solvers_var_list(sys) : slv_get_master_var_list(sys);
  // This limit follows the chosen list, and a null list is refused with the same texts as an index
  // that is too large. Both tests have to come before vl[index] is read.
  if (vl == nullptr ||
      index >= (list == 0 ? slv_get_num_solvers_vars(sys) : slv_get_num_master_vars(sys)))
    return Tlm_SolvRefuse(interp,
                          "dbg/brow_write_var: 2nd arg is not variable number in list\n",
                          "dbg/brow_write_var: invalid variable number");
  slv_var_t *var = vl[index];
  // Used only as a dotted prefix in the stream form; the result form on device 2 leaves it out.
  const char *simname = argc == 6 ? argv[5] : nullptr;
  char *name = var_name_string(sys, var);
  // The dimension text is built just for the formats that show it. Otherwise dims stays null,
  // which free accepts at the end.
  char *dims = fmt > 1 ? DimsOf(var_instance(var)) : nullptr;
  // Both flags must be set, so a variable that is fixed but inactive is shown as FALSE.
  const char *fixed =
      VarPasses(var, VAR_ACTIVE | VAR_FIXED, VAR_ACTIVE | VAR_FIXED) ? "TRUE" : "FALSE";
  Tcl_ResetResult(interp);
  if (dev == 2) {
    if (fmt > 2) Tlm_SolvAppendNumber(interp, 1, "<%d>", index);
    // Tcl_AppendElement quotes the name where needed, so special characters in it cannot split it
    // into several elements. A null name becomes an empty element, which keeps the later ones in
    // their places.
    Tcl_AppendElement(interp, name != nullptr ? name : "");
    if (fmt > 0) Tlm_SolvAppendNumber(interp, 1, "%g", var_value(var));
    if (fmt > 1) Tcl_AppendElement(interp, dims != nullptr ? dims : "");
    if (fmt > 3) {
      char buf[TLM_SOLV_SCRATCH];
      snprintf(buf, sizeof buf, "fixed=%s", fixed);
      Tcl_AppendElement(interp, buf);
    }
    if (fmt > 4) Tlm_SolvAppendNumber(interp, 1, "%g", var_lower_bound(var));
    if (fmt > 5) Tlm_SolvAppendNumber(interp, 1, "%g", var_nominal(var));
    if (fmt > 6) Tlm_SolvAppendNumber(interp, 1, "%g", var_upper_bound(var));
  } else {
    FILE *out = DeviceStream(dev);
    // The fields follow the same order as in the result form. For index 12, prefix s, name x and
    // value 3.5, format 1 writes "s.x 3.5 "; format 3 puts "<12> " in front and the dimensions
    // after the value.
    if (fmt > 2) Tlm_FPrintf(out, "<%d> ", index);
    if (simname != nullptr) Tlm_FPrintf(out, "%s.", simname);
    Tlm_FPrintf(out, "%s ", name != nullptr ? name : "");
    if (fmt > 0) Tlm_FPrintf(out, "%g ", var_value(var));
    if (fmt > 1) Tlm_FPrintf(out, "%s ", dims != nullptr ? dims : "");
    if (fmt > 3) Tlm_FPrintf(out, " fixed=%s", fixed);
    if (fmt > 4) Tlm_FPrintf(out, " %g ", var_lower_bound(var));
    if (fmt > 5) Tlm_FPrintf(out, "%g ", var_nominal(var));
    if (fmt > 6) Tlm_FPrintf(out, "%g ", var_upper_bound(var));
    Tlm_FPrintf(out, "\n");
  }
  // Both strings belong to this function; Tcl and the stream have already taken their text by now.
  free(dims);
  free(name);
  return TCL_OK;
}

namespace {

/* dbg_write_rel and dbg_write_obj (objective): the description of one
 * relation of the solver relation or objective list. */
int WriteRel(ClientData cdata, Tcl_Interp *interp, int argc, const char *argv[],
             bool objective) {
  // The short word completes the command names in the texts and the long one the wording of the
  // index refusal, so a single body answers for both commands.
  const char *kind = objective ? "obj" : "rel";
  const char *what = objective ? "objective" : "relation";
  // The texts are built at run time because they contain kind; snprintf bounds each write to its
  // buffer.
  char msg[160];
  char res[120];
  if (argc < 4 || argc > 5) {
    snprintf(msg, sizeof msg,
             "call is: dbg/brow_write_%s <dev> <rel ndx> <fmt (#<5)> [simname] \n", kind);
    snprintf(res, sizeof res, "dbg/brow_write_%s wants at least 3 args", kind);
    return Tlm_SolvRefuse(interp, msg, res);
  }
  slv_system_t sys = cdata != nullptr ? Tlm_SolvBrowserSystem() : Tlm_SolvCurrentSystem();
  if (sys == nullptr) {
    snprintf(msg, sizeof msg, "dbg/brow_write_%s called with NULL pointer\n", kind);
    snprintf(res, sizeof res, "dbg/brow_write_%s called without slv_system", kind);
    return Tlm_SolvRefuse(interp, msg, res);
  }
  int dev;
  // The buffer first serves as the command name handed to Tlm_SolvReadDevice, and later refusals
  // write over it.
  snprintf(res, sizeof res, "dbg/brow_write_%s", kind);
  if (Tlm_SolvReadDevice(interp, res, argv[1], &dev) != TCL_OK) return TCL_ERROR;
  slv_rel_t **rl =
      objective ? slv_get_solvers_obj_list(sys) : slv_get_solvers_rel_list(sys);
  const int32_t n =
      objective ? slv_get_num_solvers_objs(sys) : slv_get_num_solvers_rels(sys);
  int index;
  // A null list is passed on as a count of 0, so every index is refused and rl[index] is reached
  // only when there is a list.
  if (!ReadIndex(interp, argv[2], rl == nullptr ? 0 : n, &index)) {
    snprintf(msg, sizeof msg, "dbg/brow_write_%s: 2nd arg is not %s number in list\n",
             kind, what);
    snprintf(res, sizeof res, "dbg/brow_write_%s: invalid %s number", kind, what);
    return Tlm_SolvRefuse(interp, msg, res);
  }
  int fmt = -1;
  // Formats 0 to 3 build on one another: the name, then the residual, then the index in front,
  // then the included and active flag. Format 4 stands apart and writes the relation's infix text
  // alone.
  if (Tcl_GetInt(interp, argv[3], &fmt) != TCL_OK || fmt < 0 || fmt > 4) {
    snprintf(msg, sizeof msg, "dbg/brow_write_%s: 3rd arg is not valid output format\n",
             kind);
    snprintf(res, sizeof res, "dbg/brow_write_%s: invalid output format #", kind);
    return Tlm_SolvRefuse(interp, msg, res);
  }
  slv_rel_t *rel = rl[index];
  const char *simname = argc == 5 ? argv[4] : nullptr;
  Tcl_ResetResult(interp);
  // Returns before the name is made or the residual evaluated, so this format leaves calc_ok
  // untouched and has only its own string to free. Neither the index nor the optional prefix is
  // written.
  if (fmt == 4) {
    char *text = relman_make_xstring_infix(sys, rel, 1);
    if (dev == 2) {
      Tcl_AppendElement(interp, text != nullptr ? text : "");
    } else {
      Tlm_FPrintf(DeviceStream(dev), "%s\n", text != nullptr ? text : "");
    }
    free(text);
    return TCL_OK;
  }
  char *name = rel_name_string(sys, rel);
  double resid = 0.0;
  // Format 0 shows just the name, so the relation is not evaluated for it.
  if (fmt > 0) {
    /* the guarded evaluation only ever clears the flag */
    calc_ok = 1;
    resid = relman_residual(rel, &calc_ok, 0);
  }
  const char *active = RelIncludedActive(rel) ? "TRUE" : "FALSE";
  // Both forms give the same fields in the same order; the optional prefix appears on the streams
  // only.
  if (dev == 2) {
    if (fmt > 1) Tlm_SolvAppendNumber(interp, 1, "<%d>", index);
    Tcl_AppendElement(interp, name != nullptr ? name : "");
    if (fmt > 0) Tlm_SolvAppendNumber(interp, 1, "%g", resid);
    if (fmt > 2) {
      char buf[TLM_SOLV_SCRATCH];
      snprintf(buf, sizeof buf, "included and active =%s", active);
      Tcl_AppendElement(interp, buf);
    }
  } else {
    FILE *out = DeviceStream(dev);
    if (fmt > 1) Tlm_FPrintf(out, "<%d> ", index);
    if (simname != nullptr) Tlm_FPrintf(out, "%s.", simname);
    Tlm_FPrintf(out, "%s ", name != nullptr ? name : "");
    if (fmt > 0) Tlm_FPrintf(out, "%g ", resid);
    if (fmt > 2) Tlm_FPrintf(out, " included and active=%s", active);
    Tlm_FPrintf(out, "\n");
  }
  free(name);
  return TCL_OK;
}

}  // namespace

int Tlm_DbgWriteRelCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                       const char *argv[]) {
  return WriteRel(cdata, interp, argc, argv, false);
}

int Tlm_DbgWriteObjCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                       const char *argv[]) {
  return WriteRel(cdata, interp, argc, argv, true);
}

int Tlm_DbgWriteUnattVarCmd(ClientData, Tcl_Interp *interp, int argc,
                            const char *argv[]) {
  if (argc < 2)
    return Tlm_SolvRefuse(interp, "call is: dbg_write_unattvar <dev> [simname] \n",
                          "dbg_write_unattvar wants 2 args");
  slv_system_t sys =
      Tlm_SolvNeedSystemTexts(interp, "dbg_write_unattvar called with NULL pointer\n",
                              "dbg_write_var unattcalled without slv_system");
  if (sys == nullptr) return TCL_ERROR;
  int dev = 3;
  if (Tcl_GetInt(interp, argv[1], &dev) != TCL_OK || dev < 0 || dev > 2)
    return Tlm_SolvRefuse(interp, "dbg_write_unattvar: first arg is 0,1, or 2\n",
                          "dbg_write_unattvar: invalid output dev");
  Tcl_ResetResult(interp);
  slv_var_t **ul = slv_get_solvers_unattached_list(sys);
  // A missing list is treated as empty, so the command then succeeds with nothing written.
  const int32_t n = ul == nullptr ? 0 : slv_get_num_solvers_unattached(sys);
  for (int32_t k = 0; k < n; k++) {
    slv_var_t *var = ul[k];
    // The skip has to stay above the two allocations; below them it would leak both strings for
    // each inactive variable.
    if (!VarPasses(var, VAR_ACTIVE, VAR_ACTIVE)) continue;
    char *name = var_name_string(sys, var);
    char *dims = DimsOf(var_instance(var));
    if (dev == 2) {
      // The result is one flat list that repeats name, value and dimensions, so two variables give
      // six elements and a reader steps by three. Writing empty elements for null strings keeps
      // that step intact.
      Tcl_AppendElement(interp, name != nullptr ? name : "");
      Tlm_SolvAppendNumber(interp, 1, "%g", var_value(var));
      Tcl_AppendElement(interp, dims != nullptr ? dims : "");
    } else {
      FILE *out = DeviceStream(dev);
      Tlm_FPrintf(out, "%s ", name != nullptr ? name : "");
      Tlm_FPrintf(out, "%g ", var_value(var));
      Tlm_FPrintf(out, "%s ", dims != nullptr ? dims : "");
      Tlm_FPrintf(out, "\n");
    }
    // Both strings are made anew for each variable, so they are released inside the loop.
    free(dims);
    free(name);
  }
  return TCL_OK;
}

int Tlm_DbgWriteVarAttrCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                           const char *argv[]) {
  // Non-null client data selects the answers of dbg_write_qlfattr. Both of its paths end in a
  // refusal, before a solver system is looked up.
  if (cdata != nullptr) {
    if (argc != 2)
      return Tlm_SolvRefuse(interp, "call is: dbg_write_qlfattr <qlfdid>\n",
                            "dbg_write_qlfattr wants 1 arg");
    return Tlm_SolvRefuse(interp, nullptr,
                          "dbg_write_qlfattr broken since vars no longer = instances.");
  }
  if (argc != 2)
    return Tlm_SolvRefuse(interp, "call is: dbg_write_varattr <var ndx>\n",
                          "dbg_write_varattr wants 1 arg");
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "dbg_write_varattr");
  if (sys == nullptr) return TCL_ERROR;
  slv_var_t **vl = slv_get_solvers_var_list(sys);
  // Tested ahead of the index so that a missing list gets its own message instead of the one for a
  // bad number.
  if (vl == nullptr)
    return Tlm_SolvRefuse(interp, "dbg_write_varattr called with NULL varlist\n",
                          "dbg_write_varattr called without varlist");
  int index;
  if (!ReadIndex(interp, argv[1], slv_get_num_solvers_vars(sys), &index))
    return Tlm_SolvRefuse(interp, "dbg_write_varattr: arg not variable number in list\n",
                          "dbg_write_varattr: invalid variable number");
  slv_var_t *var = vl[index];
  struct Instance *inst = var_instance(var);
  struct TypeDescription *desc = InstanceTypeDesc(inst);
  // The type name is borrowed and not freed below, unlike dims and name. A variable without a type
  // description gets an empty type.
  const char *type = desc != nullptr ? GetName(desc) : "";
  char *dims = DimsOf(inst);
  char *name = var_name_string(sys, var);
  Tcl_ResetResult(interp);
  // The braces written by hand make the label and its text one list element, and the same is done
  // for the dimensions.
  Tcl_AppendResult(interp, "{TYPE: ", type, "} ", (char *)nullptr);
  Tcl_AppendResult(interp, "{DIMENSIONS: ", dims != nullptr ? dims : "", "}",
                   (char *)nullptr);
  Tlm_SolvAppendNumber(interp, 1, "VALUE: %g", var_value(var));
  Tcl_AppendElement(interp, name != nullptr ? name : "");
  // Tcl_AppendElement leaves no blank after the element, so this one separates the name from what
  // the children add.
  Tcl_AppendResult(interp, " ", (char *)nullptr);
  // The children go into the same result after the variable's own fields, so this call has to
  // follow all the appends above.
  BrowWriteAtomChildren(interp, inst);
  free(name);
  free(dims);
  return TCL_OK;
}

int Tlm_DbgRelIncludedCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_SolvRefuse(interp, "call is: dbg_rel_included <var ndx>\n",
                          "dbg_rel_included wants 1 arg");
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "dbg_rel_included");
  if (sys == nullptr) return TCL_ERROR;
  slv_rel_t **rl = slv_get_solvers_rel_list(sys);
  int index;
  // With a null list the count is 0 and every index is refused, which keeps rl[index] from being
  // read.
  if (!ReadIndex(interp, argv[1], rl == nullptr ? 0 : slv_get_num_solvers_rels(sys),
                 &index))
    return Tlm_SolvRefuse(interp,
                          "dbg_rel_included: arg is not number in relation list\n",
                          "dbg_rel_included: invalid relation number");
  // A relation that is included but not active answers false, as it does in the flag printed by
  // WriteRel.
  return Tlm_SolvAnswerBool(interp, RelIncludedActive(rl[index]));
}

int Tlm_DbgVarFixedCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_SolvRefuse(interp, "call is: dbg_var_fixed <var ndx>\n",
                          "dbg_var_fixed wants 1 arg");
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "dbg_var_fixed");
  if (sys == nullptr) return TCL_ERROR;
  slv_var_t **vl = slv_get_solvers_var_list(sys);
  int index;
  if (!ReadIndex(interp, argv[1], vl == nullptr ? 0 : slv_get_num_solvers_vars(sys),
                 &index))
    return Tlm_SolvRefuse(interp, "dbg_var_fixed: arg is not number in variable list\n",
                          "dbg_var_fixed: invalid variable number");
  // No active test is made here, whereas the fixed text of Tlm_DbgWriteVarCmd shows FALSE for an
  // inactive variable. The two commands can therefore differ on the same variable.
  return Tlm_SolvAnswerBool(interp, var_fixed(vl[index]));
}

int Tlm_DbgGetIncidenceCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_SolvRefuse(interp, "call is: dbg_get_incidence <rel index>\n",
                          "dbg_get_incidence takes 1 arg");
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "dbg_get_incidence");
  if (sys == nullptr) return TCL_ERROR;
  slv_rel_t **rl = slv_get_solvers_rel_list(sys);
  if (rl == nullptr)
    return Tlm_SolvRefuse(interp, "NULL relation list found in dbg_get_incidence\n",
                          "dbg_get_incidence called with null rellist");
  int index;
  if (!ReadIndex(interp, argv[1], slv_get_num_solvers_rels(sys), &index))
    return Tlm_SolvRefuse(interp, nullptr,
                          "dbg_get_incidence: equation requested does not exist");
  slv_rel_t *rel = rl[index];
  slv_var_t **inc = rel_incidences(rel);
  Tcl_ResetResult(interp);
  for (int32_t k = 0; k < rel_n_incidences(rel); k++) {
    // Incident variables that are inactive or lack VAR_SVAR are passed over, so the answer can be
    // shorter than rel_n_incidences. The numbers are sindex values, in the order of the relation's
    // own incidence list.
    if (VarPasses(inc[k], VAR_ACTIVE | VAR_SVAR, VAR_ACTIVE | VAR_SVAR))
      Tlm_SolvAppendNumber(interp, 1, "%d", var_sindex(inc[k]));
  }
  return TCL_OK;
}

int Tlm_DbgGetOrderCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
  if (argc != 2)
    return Tlm_SolvRefuse(interp, "call is: dbg_get_order <row,col> \n",
                          "dbg_get_order wants one arg");
  slv_system_t sys =
      Tlm_SolvNeedSystemTexts(interp, "dbg_get_order called with empty slv_system\n",
                              "dbg_get_order called with empty slv_system");
  if (sys == nullptr) return TCL_ERROR;
  mtx_matrix_t mtx = slv_get_sys_mtx(sys);
  if (mtx == nullptr)
    return Tlm_SolvRefuse(interp, "dbg_get_order found no mtx. odd!\n",
                          "dbg_get_order found no mtx. odd!");
  Tcl_ResetResult(interp);
  const int32_t order = mtx_order(mtx);
  // Only the first letter is read, so "r" and "row" mean the same; an empty word falls through to
  // the last branch.
  if (argv[1][0] == 'r') {
    const int32_t n = CountRels(sys, REL_INCLUDED | REL_ACTIVE);
    // Rows stop at the count of included active relations or at the matrix order, whichever is
    // smaller. With 3 such relations and order 5, rows 0 to 2 are written, while the column form
    // writes all 5 positions.
    for (int32_t i = 0; i < n && i < order; i++)
      Tlm_SolvAppendNumber(interp, 1, "%d", mtx_org_of_row(mtx, i));
  } else if (argv[1][0] == 'c') {
    for (int32_t i = 0; i < order; i++)
      Tlm_SolvAppendNumber(interp, 1, "%d", mtx_org_of_col(mtx, i));
  } else {
    // Any other word is not refused: it gets one -1 for each matrix position, so order 3 answers
    // "-1 -1 -1" with TCL_OK.
    for (int32_t i = 0; i < order; i++) Tcl_AppendElement(interp, "-1");
  }
  return TCL_OK;
}

int Tlm_DbgWriteIncidenceCmd(ClientData, Tcl_Interp *interp, int argc,
                             const char *argv[]) {
  if (argc != 2)
    return Tlm_SolvRefuse(interp, "call is: dbg_write_incidence <device#> \n",
                          "dbg_write_incidence wants 1 arg");
  slv_system_t sys = Tlm_SolvNeedSystem(interp, "dbg_write_incidence");
  if (sys == nullptr) return TCL_ERROR;
  slv_rel_t **rl = slv_get_solvers_rel_list(sys);
  if (rl == nullptr)
    return Tlm_SolvRefuse(interp, "dbg_write_incidence called with NULL rellist\n",
                          "dbg_write_incidence called on system without rel list");
  int dev = 4;
  if (Tcl_GetInt(interp, argv[1], &dev) != TCL_OK || dev < 0 || dev > 3)
    return Tlm_SolvRefuse(interp, "dbg_write_incidence: first arg is 0,1, or 2\n",
                          "dbg_write_incidence: invalid output dev #");
  /* the registry refuses this number with its message; the client stays */
  const int32_t previous = slv_current_solver_index(sys);
  slv_select_solver(sys, 32767);
  mtx_matrix_t mtx = slv_get_sys_mtx(sys);
  if (mtx == nullptr) {
    // This early return needs the same restoring step as the normal end of the function.
    if (previous >= 0) slv_select_solver(sys, previous);
    return Tlm_SolvRefuse(interp, "dbg_get_order found no linsol matrix. odd!\n",
                          "dbg_get_order found no linsol matrix. odd!");
  }
  Tcl_ResetResult(interp);
  FILE *out = dev == 1 ? g_error_stream : stdout;
  const int32_t n = mtx_order(mtx);
  const int32_t nrels = slv_get_num_solvers_rels(sys);
  // With an output assignment the matrix supplies the block numbers. Without one, rows are only
  // told apart as included active relations (0) and all others (-1).
  const bool assigned = mtx_output_assigned(mtx);
  // One mark per column, reused for every row. The size is at least 1, so a matrix of order 0 does
  // not ask for a zero-sized allocation.
  char *marks = static_cast<char *>(calloc(n > 0 ? n : 1, 1));
  char buf[TLM_SOLV_SCRATCH];
  for (int32_t i = 0; i < n; i++) {
    // The loop runs over current row positions; org is the original relation index behind that
    // position, and it is what rl is indexed by.
    const int32_t org = mtx_org_of_row(mtx, i);
    int32_t block;
    if (assigned) {
      mtx_region_t region;
      block = mtx_block_containing_row(mtx, i, &region);
    } else {
      // The bounds on org come before rl[org] is read, so a matrix row with no relation behind it
      // gets -1 instead of a read past the list.
      block = (org >= 0 && org < nrels && RelIncludedActive(rl[org])) ? 0 : -1;
    }
    if (dev == 2) {
      // On device 2 each row is one braced group. With four columns, entries in columns 0 and 2
      // and block 0, the row reads " {   0:X.X.}" and ends with a newline.
      snprintf(buf, sizeof buf, " {%4d:", block);
      Tcl_AppendResult(interp, buf, (char *)nullptr);
    } else {
      Tlm_FPrintf(out, "org row %4d", org);
      Tlm_FPrintf(out, "block %4d: ", block);
    }
    // Without this the marks of earlier rows would show up again in this one.
    memset(marks, 0, n > 0 ? n : 1);
    mtx_coord_t coord;
    coord.row = i;
    // Starting from mtx_NONE begins the iteration for the row, and the same value coming back ends
    // it, so it has to be set again for each row.
    coord.col = mtx_NONE;
    mtx_range_t all;
    mtx_make_range(&all, 0, n - 1);
    /* one row iteration at a time: the cursor is process-wide */
    for (mtx_next_in_row(mtx, &coord, &all); coord.col != mtx_NONE;
         mtx_next_in_row(mtx, &coord, &all)) {
      // The entries are first gathered by column so that the loop below can print them from left
      // to right, whatever order the iteration gives them in.
      if (coord.col >= 0 && coord.col < n) marks[coord.col] = 1;
    }
    for (int32_t c = 0; c < n; c++) {
      if (dev == 2) {
        Tcl_AppendResult(interp, marks[c] ? "X" : ".", (char *)nullptr);
      } else {
        // The streams get a blank after each mark, so the row from the example above reads "X . X
        // . " there, behind its original row and block numbers.
        Tlm_FPrintf(out, "%s", marks[c] ? "X " : ". ");
      }
    }
    if (dev == 2) {
      Tcl_AppendResult(interp, "}\n", (char *)nullptr);
    } else {
      Tlm_FPrintf(out, "\n");
    }
  }
  free(marks);
  // Done last, once the matrix has been read in full, because mtx was fetched under the selection
  // made above.
  if (previous >= 0) slv_select_solver(sys, previous);
  return TCL_OK;
}
