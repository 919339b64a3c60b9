// The command table as data, and what registering it gives the help
// command.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "interface/commands.h"
#include "tests/interface/interp_helpers.h"

namespace {

using interface_test::Ok;

// Checks the command table first as plain data, then through the help command of an interpreter.
// The first tests loop over g_command_table directly, count rows by name, group and cdata, and
// compare single rows found with Row. The RegisteredTableTest cases send help scripts through Run
// and mostly compare the whole answer, so order, blanks and line breaks count. The two views
// differ in size: the table holds 222 rows in 14 groups, while help lists 149 commands in 12
// groups, without debugger and mtxplot.
TEST(CommandTableTest, HoldsEveryCommandOnceWithTheGroupCounts) {
  std::set<std::string> names;
  std::map<std::string, int> per_group;
  std::set<std::string> with_one;
  for (const Tlm_CommandRow &row : g_command_table) {
    names.insert(row.name);
    per_group[row.group]++;
    if (row.cdata == 1) with_one.insert(row.name);
    EXPECT_TRUE(row.cdata == 0 || row.cdata == 1) << row.name;
  }
  // The set drops duplicate names, while per_group counts rows. The wanted group counts also add
  // up to 222, so a second row for a name raises a group count, and a row renamed to an existing
  // name leaves only 221 names in the set.
  EXPECT_EQ(names.size(), 222u);
  std::map<std::string, int> want = {
      {"system", 5},    {"miscellaneous", 16}, {"library", 20},  {"fileio", 3},
      {"browser", 41},  {"simulations", 8},    {"broken", 4},    {"probe-list", 1},
      {"user-list", 7}, {"solver", 52},        {"debugger", 35}, {"mtxplot", 2},
      {"units", 26},    {"scripting", 2}};
  EXPECT_EQ(per_group, want);
  std::set<std::string> want_one = {
      "drefines_meall",    "brow_write_var",     "brow_write_rel",   "brow_write_obj",
      "dbg_write_qlfattr", "dbg_write_slv0_sys", "dbg_mtxwriteplot", "dbg_calc_jacobian"};
  EXPECT_EQ(with_one, want_one);
}

// Compares the characters of the names through std::string, not the pointers. The result points
// into g_command_table itself, and nullptr means that no row has the name.
const Tlm_CommandRow *Row(const char *name) {
  for (const Tlm_CommandRow &row : g_command_table) {
    if (std::string(row.name) == name) return &row;
  }
  return nullptr;
}

TEST(CommandTableTest, TextsAreKeptByteForByte) {
  // ASSERT ends the test when the row is missing, before the next check reads through a null
  // pointer.
  ASSERT_NE(Row("fastraise"), nullptr);
  EXPECT_STREQ(Row("fastraise")->shorthelp,
               "calls XRaiseWindow on the toplevel given, rather than going through tk.\n"
               "This function exists because tk/X can be very very slow. It's not      "
               "highly portable and may be lost in a tk8 port.");
  EXPECT_STREQ(
      Row("stringcompact")->shorthelp,
      "returns a string constructed from the input by removing extra whitespace\n"
      "This function reduces all extra tabs, newlines and blanks to a space,      "
      "and tlmplot depends on it heavily to insure sanity");
  EXPECT_STREQ(Row("tlm_env")->usage,
               "tlm_env option args\n  options are append, export, get, import, list, "
               "names, put, and set.");
  EXPECT_STREQ(Row("brow_child_list")->usage,
               "<current,search> <all,N> [\"TYPE\",\"VALUE\"] [\"ATOMS\"] [\"PASSED\"]");
  EXPECT_STREQ(
      Row("__probe")->usage,
      "__probe option args\noption is one of: add, clear, destroy, expand, filters, "
      "get,\tqlfdid, name, size, trash, update.");
  // A row without help texts holds null pointers, not empty strings. It is listed all the same:
  // disp stands under miscellaneous in the help test below.
  EXPECT_EQ(Row("disp")->usage, nullptr);
  EXPECT_EQ(Row("disp")->shorthelp, nullptr);
  // Two commands may share one function and differ in cdata: drefines_meall is among the rows with
  // 1 in the first test, drefines_me is not.
  EXPECT_EQ(Row("drefines_me")->proc, Row("drefines_meall")->proc);
  // A row may have no function at all. Help then does not know the name, as the last check of the
  // next test shows.
  EXPECT_EQ(Row("mtxhelp")->proc, nullptr);
}

class RegisteredTableTest : public interface_test::InterpTest {};

TEST_F(RegisteredTableTest, HelpListsTheRegisteredCommandsPerGroup) {
  // Each wanted answer is a Tcl list whose first element is the braced explanation, followed by
  // the names in byte order: digits and capitals sort before the underscore, and the underscore
  // before small letters, hence u_dim2num, u_dim_setverify, u_dims.
  struct Case {
    const char *group;
    const char *want;
  } cases[] = {
      {"system",
       "{Explanation: functions that do various system call type activities.} fastraise "
       "help "
       "script_eval tlm_clock tlm_env"},
      {"miscellaneous",
       "{Explanation: functions that do unclassifiable things.} bprint dchild disp "
       "gnutext ilist is_type_refined qassgn2 qassgn3 qlfdid stringcompact tlmloadwin"},
      {"library",
       "{Explanation: functions that operate on the trelmo type library} ddefine "
       "ddiffdefine "
       "dgetparts disroot_type drefinement_tree drefines_me drefines_meall hier "
       "libr_destroy_types libr_extract_type libr_hide_type libr_moduleinfo "
       "libr_parsestring "
       "libr_query libr_type_is_shown libr_types_in_module libr_unhide_type librread "
       "sim_BinTokenSetOptions tlm_compiler_option"},
      {"fileio",
       "{Explanation: functions that read/write files} bwritevalues file_by_type"},
      {"browser",
       "{Explanation: none given yet.} __brow_find_type __brow_iname "
       "__brow_isinstanceinwhen __brow_islogrel __brow_ismodel __brow_isrelation "
       "__brow_iswhen __brow_logrelsforatom __brow_reln_relop __brow_relsforatom "
       "__brow_whensforinstance aliases b_isplottable b_prepplotfile bgetcondlogrels "
       "bgetcondrels bgetlogrels bgetlogrelspf bgetproc bgetrels bgetrelspf bgetwhens "
       "bmakealike bmerge bnumpendings brefine brow_assign brow_child_list "
       "brow_runmethod "
       "bstatistics btransfer bwritependings cliques count_names free_all_vars inst isas "
       "oldinst root rootinit rootn"},
      {"scripting", "{Explanation: none given yet.} smerge srefine"},
      {"simulations",
       "{Explanation: none given yet.} sim_destroy sim_instantiate sim_reinstantiate "
       "sim_unique simlistpending sims simtype slist"},
      {"broken",
       "{Explanation: none given yet.} __sims_copy __sims_proto __sims_saveinst "
       "__sims_update"},
      {"probe-list", "{Explanation: none given yet.} __probe"},
      {"user-list",
       "{Explanation: none given yet.} __userdata_create __userdata_destroy "
       "__userdata_init __userdata_print __userdata_query __userdata_restore "
       "__userdata_save"},
      {"units",
       "{Explanation: none given yet.} u_browgetval u_change_baseunit u_clear_user "
       "u_destroy_units u_dim2num u_dim_setverify u_dims u_dump u_fromatomdim "
       "u_frombasedim u_get_atoms u_get_list u_get_units u_get_user u_getbasedef "
       "u_getdimatoms u_getprec u_getval u_num2dim u_setSIdef u_set_user u_setprec "
       "u_slvgetobjval u_slvgetrelval u_slvgetvarval uhelp"},
      {"solver",
       "{Explanation: none given yet.} get_model_children slv_available "
       "slv_check_and_reanalyze slv_checksim slv_checksys slv_eligible_solver "
       "slv_flush_solver slv_get_obj_list slv_get_obj_num slv_get_solver "
       "slv_import_qlfdid slv_iterate slv_presolve slv_reanalyze slv_resolve "
       "slv_select_solver slv_set_haltflag slv_set_independent slv_set_obj_by_num "
       "slv_solve slv_trapfp slv_untrapfp"},
  };
  for (const Case &c : cases) EXPECT_EQ(Run(std::string("help ") + c.group), Ok(c.want));
  EXPECT_EQ(Run("help groups"),
            Ok("broken browser fileio library miscellaneous probe-list scripting "
               "simulations solver system units user-list"));
  // The sum of the twelve lists above, without their explanations: 5+11+20+2+41+2+8+4+1+7+26+22 =
  // 149.
  EXPECT_EQ(Run("llength [help all]"), Ok("149"));
  // A name must match in full: "solve" is the beginning of the group name "solver" but finds
  // neither a group nor a command.
  EXPECT_EQ(Run("help solve"),
            interface_test::Err("Unknown or undocumented command: solve"));
  // The 41 browser commands and the braced explanation, which Tcl counts as one element.
  EXPECT_EQ(Run("llength [help browser]"), Ok("42"));
  // Both ends of string range are included, so 0 to 53 gives 54 characters, and the cut falls
  // inside __sims_saveinst. The answer starts with a blank before the first group heading.
  EXPECT_EQ(Run("string range [help commands] 0 53"),
            Ok(" {GROUP broken:} __sims_copy __sims_proto __sims_savei"));
  EXPECT_EQ(Run("help mtxhelp"), interface_test::Err("Unknown or undocumented command: "
                                                     "mtxhelp"));
}

TEST_F(RegisteredTableTest, ShortHelpKeepsItsLineBreakAndBlanks) {
  // The six blanks after "not" come from the table text and must not be folded into one. Nothing
  // follows the "Details:" line for this command.
  EXPECT_EQ(
      Run("help fastraise"),
      Ok("Usage: fastraise windowname\nSummary: calls XRaiseWindow on the toplevel "
         "given, "
         "rather than going through tk.\nThis function exists because tk/X can be very "
         "very slow. It's not      highly portable and may be lost in a tk8 port.\n"
         "Details:\n"));
}

}  // namespace
