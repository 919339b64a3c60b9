// The optimiser from tlmopt4 as a user runs it, text mode with the script on
// standard input: HS71 of the examples solved by CONOPT through the bridge
// library of the build tree, its point and objective read back; and the
// same script when the library cannot be loaded, where CONOPT is missing
// and the script's own look-up refuses it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "program_helpers.h"

namespace {

using program_test::Options;

using program_test::RunProgram;

const char kScript[] =
    "librread nlp_problems.tlm\n"
    "sim_instantiate h hs071\n"
    "slv_import_qlfdid h\n"
    "set k [lsearch -exact [slv_available] CONOPT]\n"
    "if {$k < 0} { puts \"NO CONOPT in [slv_available]\"; exit }\n"
    "slv_select_solver $k\n"
    "slv_presolve\n"
    "slv_solve\n"
    "u_setprec 12\n"
    "btransfer h\n"
    "puts \"POINT [brow_child_list current all VALUE ATOMS]\"\n"
    "exit\n";

// The number after "{name = " or "{name : " in the listing, NaN if absent.
double Listed(const std::string &out, const std::string &name) {
  for (const char *sep : {" = ", " : "}) {
    const std::string key = "{" + name + sep;
    size_t at = out.find(key);
    if (at != std::string::npos) return strtod(out.c_str() + at + key.size(), nullptr);
  }
  return std::nan("");
}

TEST(OptimiserProgram, SolvesHs71WithTheBuildTreesLibrary) {
  Options o;
  o.script = kScript;
  o.unset = {"TRELMO_NLPSHIM"};
  program_test::Run r = RunProgram(o);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("CONOPT dll unavailable"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nStarting Conopt\n\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("IPOPT 3.11.9: optimal solution found\n"), std::string::npos)
      << r.out;
  const struct {
    const char *name;
    double value;
  } point[] = {{"f", 17.0140173},  {"x1", 1.0},        {"x2", 4.74299963},
               {"x3", 3.82114998}, {"x4", 1.37940829}, {"s", 0.0}};
  for (const auto &p : point) EXPECT_NEAR(Listed(r.out, p.name), p.value, 1e-6) << p.name;
  // both equalities hold at the point
  EXPECT_LT(std::fabs(Listed(r.out, "c1")), 1e-5);
  EXPECT_LT(std::fabs(Listed(r.out, "c2")), 1e-5);
}

TEST(OptimiserProgram, WithoutTheLibraryConoptIsMissing) {
  Options o;
  o.script = kScript;
  o.env["TRELMO_NLPSHIM"] = program_test::FreshDir("nolib") + "/libnlpshim.so";
  program_test::Run r = RunProgram(o);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Tlm_DynamicLoad: LoadLibrary failed\n"
                       "Registration failure: CONOPT dll unavailable\n"
                       "Client 1 registration failure (1)!\n"
                       "Unable to register slv8.\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("NO CONOPT in DIZor VADov DAZez\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("Starting Conopt"), std::string::npos);
}

}  // namespace
