// Shared by the tests of the browser's queries, plot files and listings:
// the simulation q of the type queries with its values method run, and a
// scratch folder for the files the commands write.
#ifndef TLM_TESTS_INTERFACE_QUERIES_FIXTURE_H
#define TLM_TESTS_INTERFACE_QUERIES_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "interface/sim_commands.h"
#include "tests/interface/interp_helpers.h"
#include "tests/support/text.h"

namespace interface_test {

class QueriesTest : public SimulationTest {
 protected:
  void SetUp() override {
    SimulationTest::SetUp();
    ASSERT_EQ(Load("queries.tlm"), "queries.tlm<0>");
    ASSERT_TRUE(MakeSim("queries", "q"));
    ASSERT_EQ(RunQuiet("brow_runmethod -method values -qlfdid q"), Ok(""));
    char tmpl[] = "/tmp/tlm_queries_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    SimulationTest::TearDown();
  }
  // Makes the named instance the current one (NULL for no name).
  static void Cur(const std::string &name) {
    g_curinst = name.empty() ? nullptr : At(name);
  }
  // Makes the named instance the search instance (NULL for no name).
  static void Sea(const std::string &name) {
    g_search_inst = name.empty() ? nullptr : At(name);
  }
  std::string File(const std::string &name) const { return dir_ + "/" + name; }
  static std::string Slurp(const std::string &path) {
    std::string text;
    if (!tlm_test::ReadWholeFile(path, &text)) return "<unreadable " + path + ">";
    return text;
  }
  static std::string Expected(const std::string &name) {
    return Slurp(std::string(TLM_INTERFACE_MODELS) + "/../expected/" + name);
  }

  std::string dir_;
};

}  // namespace interface_test

#endif
