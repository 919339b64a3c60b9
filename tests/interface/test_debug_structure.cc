// The debugger's structure queries through a real interpreter, on a model
// of three blocks presolved by the Newton client: solver variables a, b,
// c, s['x y'] and the fixed f; relations r1..r4 in the blocks {a}, {b},
// {c, s['x y']}, the inequality lim and the excluded gone; the objective
// cost; the unattached spare.
#include <gtest/gtest.h>

#include <string>

#include "tests/interface/debug_fixture.h"

namespace {

using interface_test::Err;
using interface_test::Ok;

class DebugStructureTest : public interface_test::DebuggerTest {};

struct Query {
  const char *script;
  const char *result;
  const char *out = "";  // standard output
  const char *err = "";  // the error stream
};

TEST_F(DebugStructureTest, QueriesOnThePresolvedPlant) {
  Build("d", "dbg_plant");
  const Query queries[] = {
      // blocks, corners and assignment
      {"dbg_get_blk_of_var 0", "0"},
      {"dbg_get_blk_of_var 1", "1"},
      {"dbg_get_blk_of_var 2", "2"},
      {"dbg_get_blk_of_var 3", "2"},
      {"dbg_get_blk_of_var 4", "none"},
      {"dbg_get_blk_of_eqn 0", "0"},
      {"dbg_get_blk_of_eqn 1", "1"},
      {"dbg_get_blk_of_eqn 3", "2"},
      {"dbg_get_blk_of_eqn 4", "none"},
      {"dbg_get_blk_of_eqn 5", "none"},
      {"dbg_get_blk_coords 0", "0 0 0 0"},
      {"dbg_get_blk_coords 1", "1 1 1 1"},
      {"dbg_get_blk_coords 2", "2 2 3 3"},
      {"dbg_get_blk_coords 3", "none"},
      {"dbg_get_eqn_of_var 0", "0"},
      {"dbg_get_eqn_of_var 2", "2"},
      {"dbg_get_eqn_of_var 3", "3"},
      {"dbg_get_eqn_of_var 4", "none"},
      {"dbg_get_varpartition", "0/ 1/ 2 3/"},
      {"dbg_get_eqnpartition", "0/ 1/ 2 3/"},
      // every filter code, with and without a negating word
      {"dbg_list_vars 0", "0 1 2 3 4"},
      {"dbg_list_vars 0 not", ""},
      {"dbg_list_vars 1", "0 1 2 3 4"},
      {"dbg_list_vars 1 not", ""},
      {"dbg_list_vars 2", "4"},
      {"dbg_list_vars 2 not", "0 1 2 3"},
      {"dbg_list_vars 3", "0 1 2 3"},
      {"dbg_list_vars 3 x", "4"},
      {"dbg_list_vars 4", "0 1 2 3"},
      {"dbg_list_vars 4 not", "4"},
      {"dbg_list_vars 5", "0 1 2 3"},
      {"dbg_list_vars 5 not", "4"},
      {"dbg_list_rels 0", "0 1 2 3 4 5"},
      {"dbg_list_rels 0 not", ""},
      {"dbg_list_rels 1", "0 1 2 3 4"},
      {"dbg_list_rels 1 not", "5"},
      {"dbg_list_rels 2", "0 1 2 3 5"},
      {"dbg_list_rels 2 not", "4"},
      {"dbg_list_rels 3", "4"},
      {"dbg_list_rels 3 not", "0 1 2 3 5"},
      {"dbg_list_rels 4", "0 1 2 3"},
      {"dbg_list_rels 4 not", "4 5"},
      // one variable in every format, on every device
      {"dbg_write_var 2 3 0 0", "{s['x y']}"},
      {"dbg_write_var 2 3 1 0", "{s['x y']} 0.5"},
      {"dbg_write_var 2 3 2 0", "{s['x y']} 0.5 *"},
      {"dbg_write_var 2 3 3 0", "<3> {s['x y']} 0.5 *"},
      {"dbg_write_var 2 3 4 0", "<3> {s['x y']} 0.5 * fixed=FALSE"},
      {"dbg_write_var 2 3 5 0", "<3> {s['x y']} 0.5 * fixed=FALSE -1e+20"},
      {"dbg_write_var 2 3 6 0", "<3> {s['x y']} 0.5 * fixed=FALSE -1e+20 1"},
      {"dbg_write_var 2 3 7 0 d", "<3> {s['x y']} 0.5 * fixed=FALSE -1e+20 1 1e+20"},
      {"dbg_write_var 2 4 4 0", "<4> f 1 {} fixed=TRUE"},
      {"dbg_write_var 0 3 0 0", "", "s['x y'] \n"},
      {"dbg_write_var 0 3 1 0 d", "", "d.s['x y'] 0.5 \n"},
      {"dbg_write_var 0 3 2 0", "", "s['x y'] 0.5 * \n"},
      {"dbg_write_var 0 3 3 0", "", "<3> s['x y'] 0.5 * \n"},
      {"dbg_write_var 0 3 4 0", "", "<3> s['x y'] 0.5 *  fixed=FALSE\n"},
      {"dbg_write_var 0 3 5 0", "", "<3> s['x y'] 0.5 *  fixed=FALSE -1e+20 \n"},
      {"dbg_write_var 1 3 6 0", "", "", "<3> s['x y'] 0.5 *  fixed=FALSE -1e+20 1 \n"},
      {"dbg_write_var 1 4 7 0 d", "", "", "<4> d.f 1   fixed=TRUE -1e+20 1 1e+20 \n"},
      // relations and the objective in every format
      {"dbg_write_rel 2 2 0", "r3"},
      {"dbg_write_rel 2 2 1", "r3 0.5"},
      {"dbg_write_rel 2 2 2", "<2> r3 0.5"},
      {"dbg_write_rel 2 2 3", "<2> r3 0.5 {included and active =TRUE}"},
      {"dbg_write_rel 2 2 4", "{c + s['x y'] = b}"},
      {"dbg_write_rel 2 5 3 d", "<5> gone -99 {included and active =FALSE}"},
      {"dbg_write_rel 0 2 0 d", "", "d.r3 \n"},
      {"dbg_write_rel 0 2 1", "", "r3 0.5 \n"},
      {"dbg_write_rel 0 2 2", "", "<2> r3 0.5 \n"},
      {"dbg_write_rel 1 5 3", "", "", "<5> gone -99  included and active=FALSE\n"},
      {"dbg_write_rel 0 2 4 d", "", "c + s['x y'] = b\n"},
      {"dbg_write_obj 2 0 0", "cost"},
      {"dbg_write_obj 2 0 1", "cost 1"},
      {"dbg_write_obj 2 0 2", "<0> cost 1"},
      {"dbg_write_obj 2 0 3", "<0> cost 1 {included and active =TRUE}"},
      {"dbg_write_obj 2 0 4", "{MINIMIZE a + c}"},
      {"dbg_write_obj 0 0 3 d", "", "<0> d.cost 1  included and active=TRUE\n"},
      {"dbg_write_obj 1 0 4", "", "", "MINIMIZE a + c\n"},
      // the unattached variable, attributes, flags, incidence and orders
      {"dbg_write_unattvar 2", "spare 1 L"},
      {"dbg_write_unattvar 0 d", "", "spare 1 L \n"},
      {"dbg_write_unattvar 1", "", "", "spare 1 L \n"},
      {"dbg_write_varattr 3",
       "{TYPE: solver_var} {DIMENSIONS: *} {VALUE: 0.5} {s['x y']} {fixed  IS_A boolean "
       "} "
       "{lower_bound  IS_A real } {message  IS_A symbol } {nominal  IS_A real } "
       "{upper_bound  IS_A real } "},
      {"dbg_rel_included 3", "1"},
      {"dbg_rel_included 4", "1"},
      {"dbg_rel_included 5", "0"},
      {"dbg_var_fixed 0", "0"},
      {"dbg_var_fixed 4", "1"},
      {"dbg_get_incidence 2", "2 3 1"},
      {"dbg_get_incidence 4", "0"},
      {"dbg_get_incidence 5", "0 1"},
      {"dbg_get_order r", "0 1 2 3 4"},
      {"dbg_get_order c", "0 1 2 3 4 5"},
      {"dbg_get_order x", "-1 -1 -1 -1 -1 -1"},
  };
  for (const Query &q : queries) {
    interface_test::Printed p = RunPrinted(q.script);
    EXPECT_EQ(p.answer, Ok(q.result)) << q.script;
    EXPECT_EQ(p.out, q.out) << q.script;
    EXPECT_EQ(p.err, q.err) << q.script;
  }
  EXPECT_EQ(Words(Run("dbg_write_var 2 0 7 0").result).size(), 8u);
}

TEST_F(DebugStructureTest, OneBlockListsIndicesWithoutSlashes) {
  Build("q", "dbg_square");
  EXPECT_EQ(Run("dbg_get_varpartition"), Ok("0 1"));
  EXPECT_EQ(Run("dbg_get_eqnpartition"), Ok("0 1"));
}

// After presolving with the Newton client and selecting another, the
// system keeps its blocks while the selected client has no matrix.
TEST_F(DebugStructureTest, WithoutASystemMatrixNothingIsAssigned) {
  Build("d", "dbg_plant");
  ASSERT_EQ(RunQuiet("slv_select_solver " + std::to_string(fake_)).code, TCL_OK);
  for (const char *v : {"0", "3", "4"})
    EXPECT_EQ(Run(std::string("dbg_get_eqn_of_var ") + v), Ok("none")) << v;
  EXPECT_EQ(Run("dbg_get_blk_of_var 1"), Ok("0"));
}

// The incidence matrix after a solve, on every device; the registry's
// refusal of client 32767 is printed and the client stays selected.
TEST_F(DebugStructureTest, IncidenceMatrixOnEveryDevice) {
  Build("d", "dbg_plant");
  ASSERT_EQ(RunQuiet("slv_solve"), Ok(""));
  const std::string refused =
      "ERROR: slv_select_solver called with unknown client (32767)\n";
  const std::string text = Expected("dbg_incidence.expected");
  for (const char *dev : {"0", "3"}) {
    interface_test::Printed p = RunPrinted(std::string("dbg_write_incidence ") + dev);
    EXPECT_EQ(p.answer, Ok("")) << dev;
    EXPECT_EQ(p.out, text) << dev;
    EXPECT_EQ(p.err, refused) << dev;
    EXPECT_EQ(slv_current_solver_index(g_solvsys_cur), newton_);
  }
  interface_test::Printed p = RunPrinted("dbg_write_incidence 1");
  EXPECT_EQ(p.answer, Ok(""));
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.err, refused + text);
  p = RunPrinted("dbg_write_incidence 2");
  EXPECT_EQ(p.answer, Ok(Expected("dbg_incidence_result.expected")));
  EXPECT_EQ(p.err, refused);
}

}  // namespace
