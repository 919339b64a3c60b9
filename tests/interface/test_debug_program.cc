// The debugger commands in the program as a process: a script on standard
// input builds, presolves and inspects the debugger plant and dumps it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/interface/program_helpers.h"

namespace {

using program_test::Options;
using program_test::RunProgram;

std::string Slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DebugProgramTest, TheScriptInspectsAndDumpsThePlant) {
  Options o;
  o.dir = program_test::FreshDir("debug");
  o.env["TRELMOLIBRARY"] = TLM_INTERFACE_MODELS;
  o.script =
      "librread debug.tlm\n"
      "sim_instantiate d dbg_plant\n"
      "slv_import_qlfdid d\n"
      "slv_select_solver 0\n"
      "slv_presolve\n"
      "dbg_write_incidence 0\n"
      "puts [dbg_list_vars 1 2]\n"
      "dbg_write_slv0_sys plant.txt\n"
      "puts [dbghelp]\n";
  program_test::Run r = RunProgram(o);
  ASSERT_EQ(r.status, 0) << r.err;
  // from the first prompt on (the banner names the build date)
  const size_t prompt = r.out.find("TrelmoIV% ");
  ASSERT_NE(prompt, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(prompt),
            Slurp(TLM_INTERFACE_MODELS "/../expected/dbg_program.expected"));
  EXPECT_EQ(Slurp(o.dir + "/plant.txt"),
            Slurp(TLM_INTERFACE_MODELS "/../expected/dbg_plant_sys.expected"));
}

}  // namespace
