// The debugger's structure queries through a real interpreter.
#include <gtest/gtest.h>

#include "tests/interface/debug_fixture.h"

namespace {

using interface_test::Err;
using interface_test::Ok;

class DebugStructureTest : public interface_test::DebuggerTest {};

TEST_F(DebugStructureTest, Explore) {
  Build("d", "dbg_plant");
  for (const char *s : {"dbg_get_varpartition", "dbg_write_var 0 3 7 0 sim", "dbg_write_var 1 4 7 1", "dbg_write_var 2 4 7 1", "dbg_write_rel 0 2 3 sim", "dbg_write_rel 0 2 4", "dbg_write_obj 1 0 3", "dbg_write_unattvar 0", "dbg_get_eqn_of_var 0", "dbg_get_eqn_of_var 4", "dbg_get_eqn_of_var 5", "dbg_get_blk_of_var 5", "dbg_get_blk_of_eqn 5", "dbg_get_blk_of_eqn 4", "dbg_list_vars 3 x", "dbg_get_incidence 3", "dbg_get_incidence 5", "dbg_get_order x", "dbg_write_varattr 5", "slv_solve", "dbg_write_incidence 2", "dbg_write_incidence 0"}) {
    auto p = Capture(s);
    printf("%s => %d [%s]\nOUT[%s]\nERR[%s]\n", s, p.answer.code, p.answer.result.c_str(),
           p.out.c_str(), p.err.c_str());
  }
}

}  // namespace
