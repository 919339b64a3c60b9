// Every refusal of the debugger commands through a real interpreter: the
// message on the error stream, the result and the code, with the current
// system, its instance and the selected client left as they were.
#include <gtest/gtest.h>

#include <string>

#include "tests/interface/debug_fixture.h"

namespace {

using interface_test::Err;

// Where a refusal is asked for: no system at all, the fixture presolved by
// the Newton client, or the same system with the command fake selected (no
// matrix, no linear system).
enum Context { kNoSystem, kNewton, kFake };

// Drives one interpreter through a table of command lines that must fail, comparing error stream,
// result and standard output for each. The test builds a single system; for each row it puts that
// system into the row's context, runs the script, checks the texts and the shared globals, then
// undoes the context. The rows share the system and the global pointers to it, so a context that
// was not undone would change what the next rows see. A new refusal in an existing context needs
// only a new row; a new context also needs its set-up and undo in the loop.
struct Refusal {
  // Picks what the loop changes before the script runs. kNewton needs no change, since it is the
  // state Build leaves and the state to which the other two contexts are returned.
  Context context;
  // A complete Tcl command line, passed to the interpreter as it stands. It also labels the
  // failures of its row, so two rows with the same script look alike in the output:
  // dbg_write_qlfattr d.a appears once with and once without a system.
  const char *script;
  // Compared whole, trailing newline included. An empty string is a real expectation: the command
  // prints nothing and reports through its result alone, as dbg_calc_jacobian does in its rows.
  const char *message;  // the error stream
  // Text of the Tcl result, which goes with an error code. It often differs in wording from
  // message, and since both are plain strings, swapping them in a row compiles and only fails when
  // the test runs.
  const char *result;
};

// The no-system texts of a command of the standard form.
#define NO_SYSTEM(cmd, args)                                    \
  {                                                             \
    kNoSystem, cmd " " args, cmd " called with NULL pointer\n", \
        cmd " called without slv_system"                        \
  }

// The row brow_write_var 0 0 0 0 d x shows the order of checks: no browser system is set, yet one
// argument too many gets the usage text, so the count is checked before the system. Range rows sit
// on the edges: with 5 active variables the indices are 0 to 4, so -1 and 5 are the nearest
// refused values. A word in place of a number, as in dbg_get_blk_coords one, gets the same refusal
// as an index out of range. NO_SYSTEM with empty args leaves a trailing space in the script, which
// Tcl ignores.
const Refusal kRefusals[] = {
    // wrong counts
    {kNewton, "dbg_get_blk_of_var", "call is: dbg_get_blk_of_var <var index>\n",
     "dbg_get_blk_of_var takes 1 arg"},
    {kNewton, "dbg_get_blk_of_eqn 1 2", "call is: dbg_get_blk_of_eqn <rel index>\n",
     "dbg_get_blk_of_eqn takes 1 arg"},
    {kNewton, "dbg_get_blk_coords", "call is: dbg_get_blk_coords <blocknumber>\n",
     "dbg_get_blk_coords takes 1 arg"},
    {kNewton, "dbg_get_eqn_of_var", "call is: dbg_get_eqn_of_var <var Cindex> \n",
     "dbg_get_eqn_of_var wants 1 arg"},
    {kNewton, "dbg_get_varpartition 1", "call is: dbg_get_varpartition <no args>\n",
     "dbg_get_varpartition: takes no arguments."},
    {kNewton, "dbg_get_eqnpartition 1", "call is: dbg_get_eqnpartition <no args>\n",
     "dbg_get_eqnpartition: takes no arguments."},
    {kNewton, "dbg_list_vars",
     "call is: dbg_list_vars <1 args> [not] \nfilter codes are:\n"
     "0  all vars, a rather redundant thing to do\n1  all vars incident\n"
     "2  all vars fixed\n3  all vars free\n4  all vars assigned\n"
     "5  all vars free & incident\n",
     "dbg_list_vars wants at least 1 arg"},
    {kNewton, "dbg_list_rels 1 not x",
     "call is: dbg_list_rels <1 args> [not] \nfilter codes are:\n"
     "0  all relations, a rather redundant thing to do\n1  all relations included\n"
     "2  all equalities\n3  all inequalities\n4  all assigned relations\n",
     "dbg_list_rels wants at least 1 arg"},
    {kNewton, "dbg_write_var 0 0 0",
     "call is: dbg/brow_write_var <dev>  <var ndx> <fmt (#<8)>  <solver/master> "
     "[simname]\n",
     "dbg/brow_write_var wants at least 4 args"},
    {kNewton, "brow_write_var 0 0 0 0 d x",
     "call is: dbg/brow_write_var <dev>  <var ndx> <fmt (#<8)>  <solver/master> "
     "[simname]\n",
     "dbg/brow_write_var wants at least 4 args"},
    {kNewton, "dbg_write_rel 0 0",
     "call is: dbg/brow_write_rel <dev> <rel ndx> <fmt (#<5)> [simname] \n",
     "dbg/brow_write_rel wants at least 3 args"},
    {kNewton, "brow_write_obj 0 0 0 d x",
     "call is: dbg/brow_write_obj <dev> <rel ndx> <fmt (#<5)> [simname] \n",
     "dbg/brow_write_obj wants at least 3 args"},
    {kNewton, "dbg_write_unattvar", "call is: dbg_write_unattvar <dev> [simname] \n",
     "dbg_write_unattvar wants 2 args"},
    {kNewton, "dbg_write_varattr", "call is: dbg_write_varattr <var ndx>\n",
     "dbg_write_varattr wants 1 arg"},
    {kNewton, "dbg_write_qlfattr a b", "call is: dbg_write_qlfattr <qlfdid>\n",
     "dbg_write_qlfattr wants 1 arg"},
    {kNewton, "dbg_rel_included", "call is: dbg_rel_included <var ndx>\n",
     "dbg_rel_included wants 1 arg"},
    {kNewton, "dbg_var_fixed 1 2", "call is: dbg_var_fixed <var ndx>\n",
     "dbg_var_fixed wants 1 arg"},
    {kNewton, "dbg_get_incidence", "call is: dbg_get_incidence <rel index>\n",
     "dbg_get_incidence takes 1 arg"},
    {kNewton, "dbg_get_order", "call is: dbg_get_order <row,col> \n",
     "dbg_get_order wants one arg"},
    {kNewton, "dbg_write_incidence", "call is: dbg_write_incidence <device#> \n",
     "dbg_write_incidence wants 1 arg"},
    {kNewton, "dbg_find_eligible", "call is: dbg_find_eligible <out>\n",
     "dbg_find_eligible wants output device."},
    {kNewton, "brow_find_eligible", "call is: brow_find_eligible <out>\n",
     "brow_find_eligible wants output device."},
    {kNewton, "dbg_consistency_analysis 1 2", "call is: dbg_consistency_analysis <out>\n",
     "dbg_consistency_analysis wants output device."},
    {kNewton, "dbg_global_eligible", "call is: dbg_global_eligible <out>\n",
     "dbg_global_eligible wants output device."},
    {kNewton, "dbg_find_activerels", "call is: dbg_find_activerels <out>\n",
     "dbg_find_activerels wants output device."},
    {kNewton, "brow_find_activerels 1 2", "call is: brow_find_activerels <out>\n",
     "brow_find_activerels wants output device."},
    {kNewton, "dbg_num_block_singular 0 0",
     "call is: dbg_num_block_singular <out#> <block#> <row,col>\n",
     "dbg_num_block_singular wants output dev & row or col."},
    {kNewton, "dbg_struct_singular 0",
     "call is: dbg_struct_singular <out> <relindex,-1>\n",
     "dbg_struct_singular wants output dev & relation index."},
    {kNewton, "var_free2nom 1", "call is: var_free2nom <no args>\n",
     "var_free2nom takes no arguments."},
    {kNewton, "var_nom2free 1", "call is: var_nom2free <no args>\n",
     "var_nom2free takes no arguments."},
    {kNewton, "dbg_check_rels 1", "call is: dbg_check_rels <no args>\n",
     "dbg_check_rels wants no args"},
    {kNewton, "dbg_calc_relnoms 1", "call is: dbg_calc_relnoms <no args>\n",
     "dbg_calc_relnoms wants no args"},
    {kNewton, "dbg_calc_jacobian", "",
     "wrong # args :Usage dbg_calc_jacobian whichsolver"},
    {kNewton, "dbg_write_slv0_sys", "call is: dbg_write_slv0_sys <filepath>\n",
     "dbg_write_slv0_sys takes 1 arg"},
    {kNewton, "dbg_write_slv0_xsys a b", "call is: dbg_write_slv0_sys <filepath>\n",
     "dbg_write_slv0_sys takes 1 arg"},
    {kNewton, "dbg_mtxwriteplot f coeff", "",
     "wrong # args: Usage :dbg_mtxwriteplot file ?coeff?inv? ?plot?mtx?csr?smms?"},
    {kNewton, "dbghelp s l", "call is: dbghelp [s,l] \n",
     "Too many args to dbghelp. Want 0 or 1 args"},
    // no system
    NO_SYSTEM("dbg_get_blk_of_var", "0"),
    NO_SYSTEM("dbg_get_blk_of_eqn", "0"),
    NO_SYSTEM("dbg_get_blk_coords", "0"),
    NO_SYSTEM("dbg_get_eqn_of_var", "0"),
    NO_SYSTEM("dbg_get_varpartition", ""),
    NO_SYSTEM("dbg_get_eqnpartition", ""),
    NO_SYSTEM("dbg_list_vars", "0"),
    NO_SYSTEM("dbg_list_rels", "0"),
    {kNoSystem, "dbg_write_var 0 0 0 0", "dbg/brow_write_var called with NULL pointer\n",
     "dbg/brow_write_var called without slv_system"},
    // the browser-side forms between commands, also with a current system
    {kNewton, "brow_write_var 0 0 0 0", "dbg/brow_write_var called with NULL pointer\n",
     "dbg/brow_write_var called without slv_system"},
    {kNewton, "brow_write_rel 0 0 0", "dbg/brow_write_rel called with NULL pointer\n",
     "dbg/brow_write_rel called without slv_system"},
    {kNewton, "brow_write_obj 0 0 0", "dbg/brow_write_obj called with NULL pointer\n",
     "dbg/brow_write_obj called without slv_system"},
    {kNoSystem, "dbg_write_rel 0 0 0", "dbg/brow_write_rel called with NULL pointer\n",
     "dbg/brow_write_rel called without slv_system"},
    {kNoSystem, "dbg_write_obj 0 0 0", "dbg/brow_write_obj called with NULL pointer\n",
     "dbg/brow_write_obj called without slv_system"},
    {kNoSystem, "dbg_write_unattvar 0", "dbg_write_unattvar called with NULL pointer\n",
     "dbg_write_var unattcalled without slv_system"},
    NO_SYSTEM("dbg_write_varattr", "0"),
    {kNoSystem, "dbg_write_qlfattr d.a", "",
     "dbg_write_qlfattr broken since vars no longer = instances."},
    NO_SYSTEM("dbg_rel_included", "0"),
    NO_SYSTEM("dbg_var_fixed", "0"),
    NO_SYSTEM("dbg_get_incidence", "0"),
    {kNoSystem, "dbg_get_order r", "dbg_get_order called with empty slv_system\n",
     "dbg_get_order called with empty slv_system"},
    NO_SYSTEM("dbg_write_incidence", "0"),
    NO_SYSTEM("dbg_find_eligible", "0"),
    {kNoSystem, "dbg_consistency_analysis 0",
     "cdbg_consistency_analysis alled with NULL pointer\n",
     "dbg_consistency_analysis called without slv_system"},
    NO_SYSTEM("dbg_global_eligible", "0"),
    NO_SYSTEM("dbg_find_activerels", "0"),
    NO_SYSTEM("dbg_num_block_singular", "0 0 r"),
    NO_SYSTEM("dbg_struct_singular", "0 -1"),
    NO_SYSTEM("var_free2nom", ""),
    {kNoSystem, "var_nom2free", "var_nom2free called with NULL pointer\n",
     "var_nomfree called without slv_system"},
    NO_SYSTEM("dbg_check_rels", ""),
    NO_SYSTEM("dbg_calc_relnoms", ""),
    {kNoSystem, "dbg_calc_jacobian 5", "", "Solve system does not exist"},
    NO_SYSTEM("dbg_write_slv0_sys", "f"),
    {kNoSystem, "dbg_write_slv0_xsys f", "dbg_write_slv0_sys called with NULL pointer\n",
     "dbg_write_slv0_sys called without slv_system"},
    {kNoSystem, "dbg_mtxwriteplot f coeff csr", "",
     "NULL solve system in dbg_mtxwriteplot"},
    // bad devices
    {kNewton, "dbg_write_var x 0 0 0", "dbg/brow_write_var: first arg is 0,1, or 2\n",
     "dbg/brow_write_var: invalid output dev"},
    {kNewton, "dbg_write_var 3 0 0 0", "dbg/brow_write_var: first arg is 0,1, or 2\n",
     "dbg/brow_write_var: invalid output dev"},
    {kNewton, "dbg_write_rel -1 0 0", "dbg/brow_write_rel: first arg is 0,1, or 2\n",
     "dbg/brow_write_rel: invalid output dev #"},
    {kNewton, "dbg_write_obj 3 0 0", "dbg/brow_write_obj: first arg is 0,1, or 2\n",
     "dbg/brow_write_obj: invalid output dev #"},
    {kNewton, "dbg_write_unattvar 3", "dbg_write_unattvar: first arg is 0,1, or 2\n",
     "dbg_write_unattvar: invalid output dev"},
    {kNewton, "dbg_write_incidence 4", "dbg_write_incidence: first arg is 0,1, or 2\n",
     "dbg_write_incidence: invalid output dev #"},
    {kNewton, "dbg_find_eligible 3", "dbg_find_eligible: first arg is 0,1, or 2\n",
     "dbg_find_eligible: invalid output dev #"},
    {kNewton, "dbg_consistency_analysis x",
     ":dbg_consistency_analysis first arg is 0,1, or 2\n",
     "dbg_consistency_analysis: invalid output dev #"},
    {kNewton, "dbg_global_eligible -1", ":dbg_global_eligible first arg is 0,1, or 2\n",
     "dbg_global_eligible: invalid output dev #"},
    {kNewton, "dbg_find_activerels 3", "dbg_find_activerels: first arg is 0,1, or 2\n",
     "dbg_find_activerels: invalid output dev #"},
    {kNewton, "dbg_num_block_singular 3 0 r",
     "dbg_num_block_singular: first arg is 0,1, or 2\n",
     "dbg_num_block_singular: invalid output dev #"},
    {kNewton, "dbg_struct_singular 3 -1", "dbg_struct_singular: first arg is 0,1, or 2\n",
     "dbg_struct_singular: invalid output dev #"},
    // indices below 0 and at the end of their ranges (5 active variables, 6
    // active relations, 3 blocks, 5 solver variables, 6 solver relations)
    {kNewton, "dbg_get_blk_of_var -1", "dbg_get_blk_of_var: variable index invalid\n",
     "get_blk_of_var: variable does not exist"},
    {kNewton, "dbg_get_blk_of_var 5", "dbg_get_blk_of_var: variable index invalid\n",
     "get_blk_of_var: variable does not exist"},
    {kNewton, "dbg_get_blk_of_eqn -1", "dbg_get_blk_of_eqn: relation index invalid.\n",
     "dbg_get_blk_of_eqn: equation requested does not exist"},
    {kNewton, "dbg_get_blk_of_eqn 6", "dbg_get_blk_of_eqn: relation index invalid.\n",
     "dbg_get_blk_of_eqn: equation requested does not exist"},
    {kNewton, "dbg_get_blk_coords -1", "dbg_get_blk_coords: block index invalid\n",
     "dbg_get_blk_coords: block does not exist"},
    {kNewton, "dbg_get_blk_coords one", "dbg_get_blk_coords: block index invalid\n",
     "dbg_get_blk_coords: block does not exist"},
    {kNewton, "dbg_get_eqn_of_var -1",
     "dbg_get_eqn_of_var: arg is not variable number in list\n",
     "dbg_get_eqn_of_var: invalid variable number"},
    {kNewton, "dbg_get_eqn_of_var 5",
     "dbg_get_eqn_of_var: arg is not variable number in list\n",
     "dbg_get_eqn_of_var: invalid variable number"},
    {kNewton, "dbg_write_var 0 -1 0 0",
     "dbg/brow_write_var: 2nd arg is not variable number in list\n",
     "dbg/brow_write_var: invalid variable number"},
    {kNewton, "dbg_write_var 0 5 0 1",
     "dbg/brow_write_var: 2nd arg is not variable number in list\n",
     "dbg/brow_write_var: invalid variable number"},
    {kNewton, "dbg_write_rel 0 6 0",
     "dbg/brow_write_rel: 2nd arg is not relation number in list\n",
     "dbg/brow_write_rel: invalid relation number"},
    {kNewton, "dbg_write_obj 0 1 0",
     "dbg/brow_write_obj: 2nd arg is not objective number in list\n",
     "dbg/brow_write_obj: invalid objective number"},
    {kNewton, "dbg_write_varattr 5",
     "dbg_write_varattr: arg not variable number in list\n",
     "dbg_write_varattr: invalid variable number"},
    {kNewton, "dbg_rel_included -1",
     "dbg_rel_included: arg is not number in relation list\n",
     "dbg_rel_included: invalid relation number"},
    {kNewton, "dbg_rel_included 6",
     "dbg_rel_included: arg is not number in relation list\n",
     "dbg_rel_included: invalid relation number"},
    {kNewton, "dbg_var_fixed 5", "dbg_var_fixed: arg is not number in variable list\n",
     "dbg_var_fixed: invalid variable number"},
    {kNewton, "dbg_var_fixed -1", "dbg_var_fixed: arg is not number in variable list\n",
     "dbg_var_fixed: invalid variable number"},
    {kNewton, "dbg_get_incidence 6", "",
     "dbg_get_incidence: equation requested does not exist"},
    {kNewton, "dbg_get_incidence -1", "",
     "dbg_get_incidence: equation requested does not exist"},
    {kNewton, "dbg_num_block_singular 0 3 r",
     "dbg_num_block_singular: second arg is a block number",
     "dbg_num_block_singular: invalid block #"},
    {kNewton, "dbg_num_block_singular 0 -1 r",
     "dbg_num_block_singular: second arg is a block number",
     "dbg_num_block_singular: invalid block #"},
    {kNewton, "dbg_num_block_singular 0 0 x", "",
     "dbg_num_block_singular:second arg is \"row\" or \"col\""},
    {kNewton, "dbg_struct_singular 0 6", "",
     "dbg_struct_singular: equation checked does not exist"},
    {kNewton, "dbg_struct_singular 0 x", "",
     "dbg_struct_singular: equation checked does not exist"},
    // formats, lists and filters
    {kNewton, "dbg_write_var 0 0 8 0",
     "dbg/brow_write_var: 3rd arg is not valid output format\n",
     "dbg/brow_write_var: invalid output format #"},
    {kNewton, "dbg_write_var 0 0 -1 0",
     "dbg/brow_write_var: 3rd arg is not valid output format\n",
     "dbg/brow_write_var: invalid output format #"},
    {kNewton, "dbg_write_var 0 0 0 2",
     "dbg/brow_write_var: last arg is 0 (solver list) or 1 (master list)\n",
     "dbg/brow_write_var: invalid var list"},
    {kNewton, "dbg_write_rel 0 0 5",
     "dbg/brow_write_rel: 3rd arg is not valid output format\n",
     "dbg/brow_write_rel: invalid output format #"},
    {kNewton, "dbg_write_obj 0 0 -1",
     "dbg/brow_write_obj: 3rd arg is not valid output format\n",
     "dbg/brow_write_obj: invalid output format #"},
    {kNewton, "dbg_list_vars x", "dbg_list_vars called with noninteger arg 1\n",
     "dbg_list_vars first arg must be integer"},
    {kNewton, "dbg_list_rels x", "dbg_list_rels called with noninteger arg 1\n",
     "dbg_list_rels first arg must be integer"},
    {kNewton, "dbg_list_vars 6", "", "dbg_list_vars: Unrecognized variable filter"},
    {kNewton, "dbg_list_vars -1 not", "", "dbg_list_vars: Unrecognized variable filter"},
    {kNewton, "dbg_list_rels 5", "", "dbg_list_rels: Unrecognized relation filter"},
    {kNewton, "dbg_write_qlfattr d.a", "",
     "dbg_write_qlfattr broken since vars no longer = instances."},
    {kNewton, "dbg_calc_jacobian 3", "", "Invalid solver given -- only slv5 is valid"},
    {kNewton, "dbg_calc_jacobian x", "", "Invalid solver given -- only slv5 is valid"},
    // without a system matrix or linear system
    {kFake, "dbg_list_vars 4", "dbg_list_vars called with NULL mtx pointer\n",
     "dbg_list_vars found bad system mtx"},
    {kFake, "dbg_list_rels 4 not", "dbg_list_rels called with NULL mtx pointer\n",
     "dbg_list_rels found bad system mtx"},
    {kFake, "dbg_get_order c", "dbg_get_order found no mtx. odd!\n",
     "dbg_get_order found no mtx. odd!"},
    {kFake, "dbg_write_incidence 0",
     "ERROR: slv_select_solver called with unknown client (32767)\n"
     "dbg_get_order found no linsol matrix. odd!\n",
     "dbg_get_order found no linsol matrix. odd!"},
    {kFake, "dbg_num_block_singular 0 0 r",
     "NULL linsolqr sys found in dbg_num_singular\n",
     "dbg_num_block_singular called with null linsolqr sys"},
    // the mended reads: the block list stays, the matrix went with the client
    {kFake, "dbg_get_varpartition", "dbg_get_varpartition found no mtx. odd!\n",
     "dbg_get_varpartition found no mtx. odd!"},
    {kFake, "dbg_get_eqnpartition", "dbg_get_eqnpartition found no mtx. odd!\n",
     "dbg_get_eqnpartition found no mtx. odd!"},
    // files
    {kNewton, "dbg_write_slv0_sys /nonexistent-dir/sys.txt",
     "dbg_write_slv0_sys unable to open /nonexistent-dir/sys.txt.\n",
     "dbg_write_slv0_sys file open failed. system not written."},
    {kNewton, "dbg_mtxwriteplot /nonexistent-dir/m.txt coeff csr", "",
     "Unable to create named file.\n"},
};

// Adds nothing to the fixture; TEST_F needs a class of this name, and it keeps these tests in a
// suite of their own.
class DebugRefusalTest : public interface_test::DebuggerTest {};

// One test walks the whole table instead of one test per row, so the plant is built once. Text
// mismatches use EXPECT and let the walk go on, so one run can list all the rows that differ.
// Steps that change the client use ASSERT, because after a failed switch the later rows would run
// in the wrong context and their failures would mean nothing.
TEST_F(DebugRefusalTest, EveryRefusalAnswersItsTextsAndChangesNothing) {
  // The limits in the range rows come from this model, so changing its variables, relations or
  // blocks moves them. For example, block 3 is refused because the plant has 3 blocks, numbered 0
  // to 2.
  Build("d", "dbg_plant");
  // Kept in a local because the no-system rows clear the global. It is the way back to the system
  // afterwards, and it lets the solver index be read while the global is null.
  slv_system_t sys = g_solvsys_cur;
  // Held only for comparison: no context changes the instance, not even kNoSystem, which clears
  // the system pointer alone. A command that swapped the instance would show up as a difference
  // from this.
  struct Instance *inst = g_solvinst_cur;
  // For the row dbg_get_blk_of_var 5 a pass goes like this: kNewton changes nothing, client is
  // newton_, the script fails because 5 is past the last index 4, the texts are compared, the
  // globals and the client are found as before, and there is nothing to undo.
  for (const Refusal &r : kRefusals) {
    if (r.context == kNoSystem) g_solvsys_cur = nullptr;
    // Switching the client takes away the matrix and the linear system while a current system
    // still exists, so these scripts get past the null-system check and are refused later.
    if (r.context == kFake) {
      ASSERT_EQ(slv_select_solver(sys, fake_), fake_);
    }
    // Read after the switch, so that it is fake_ in the kFake rows. Read earlier, it would be
    // newton_ and the comparison at the end of the pass would fail for each of them. It goes
    // through sys, since g_solvsys_cur may be null at this point.
    const int32_t client = slv_current_solver_index(sys);
    interface_test::Printed p = RunPrinted(r.script);
    // The Err wrapper makes this a check of the return code as well as the text: a command that
    // gave the right words but succeeded would fail here.
    EXPECT_EQ(p.answer, Err(r.result)) << r.script;
    // An exact match, so output from functions the command calls counts too. dbg_write_incidence
    // in the kFake context expects two lines, the first from a solver selection and the second
    // from the command.
    EXPECT_EQ(p.err, r.message) << r.script;
    // A refused command must stop before it writes anything to standard output, even when the row
    // names a valid output device, as dbg_write_var 0 5 0 1 does.
    EXPECT_EQ(p.out, "") << r.script;
    if (r.context == kNoSystem) {
      // Has to come before the restore: the comparison with sys further down would pass for these
      // rows whatever the command had done to the global.
      EXPECT_EQ(g_solvsys_cur, nullptr) << r.script;
      g_solvsys_cur = sys;
    }
    EXPECT_EQ(g_solvsys_cur, sys) << r.script;
    EXPECT_EQ(g_solvinst_cur, inst) << r.script;
    // The browser-side rows depend on this being null between commands: brow_write_rel 0 0 0 is
    // refused for lack of a system although g_solvsys_cur is set. A value left behind by one
    // command could let later brow_ rows through.
    EXPECT_EQ(g_browsys_cur, nullptr) << r.script;
    // In the kFake rows this shows that a refused command did not leave another client selected,
    // even where a selection was tried and failed, as in dbg_write_incidence.
    EXPECT_EQ(slv_current_solver_index(sys), client) << r.script;
    if (r.context == kFake) {
      ASSERT_EQ(slv_select_solver(sys, newton_), newton_);
      // Selecting the Newton client again is not enough, since the matrix went when the other
      // client was chosen. Presolving comes after the selection because it works with the selected
      // client, and it gives any kNewton row placed after a kFake row the presolved system that
      // context promises.
      ASSERT_EQ(RunQuiet("slv_presolve"), interface_test::Ok(""));
    }
  }
}

}  // namespace
