// Shared by the debugger command tests: the solver commands' fixture with
// simulations of the debugger models imported into the current solver
// system through the solver commands, the Newton client selected, and the
// matrix and dump files of a test.
#ifndef TLM_TESTS_INTERFACE_DEBUG_FIXTURE_H
#define TLM_TESTS_INTERFACE_DEBUG_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interface/solver_state.h"
#include "solver/slv_client.h"
#include "solver/slv_system.h"
#include "tests/interface/solver_fixture.h"

namespace interface_test {

class DebuggerTest : public SolverTest {
 protected:
  void SetUp() override {
    SolverTest::SetUp();
    newton_ = slv_lookup_client("DIZor");
    ASSERT_GE(newton_, 0);
  }
  void TearDown() override {
    Tlm_SolvFlushCurrent();
    for (const std::string &f : files_) remove(f.c_str());
    files_.clear();
    SolverTest::TearDown();
  }
  // Loads the debugger models, makes the simulation sim of type and
  // imports its root with the Newton client selected (presolved when asked).
  void Build(const std::string &sim, const std::string &type, bool presolve = true,
             const std::string &file = "debug.tlm", const std::string &method = "") {
    if (loaded_.insert(file).second) Load(file);
    ASSERT_EQ(RunQuiet("sim_instantiate " + sim + " " + type), Ok("0")) << type;
    if (!method.empty()) {
      ASSERT_EQ(RunQuiet("brow_runmethod -method " + method + " -qlfdid " + sim).code,
                TCL_OK);
    }
    ASSERT_EQ(RunQuiet("slv_import_qlfdid " + sim), Ok("Solver instance created."));
    ASSERT_EQ(RunQuiet("slv_select_solver " + std::to_string(newton_)).code, TCL_OK);
    if (presolve) {
      ASSERT_EQ(RunQuiet("slv_presolve"), Ok(""));
    }
  }
  // A scratch file path of this test, removed after it. The name is this
  // process's own: CTest runs the cases of one program as parallel
  // processes, which must not share a file.
  std::string File(const std::string &name) {
    files_.push_back(::testing::TempDir() + "dbg_" + std::to_string(getpid()) + "_" +
                     name);
    return files_.back();
  }
  static std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool Exists(const std::string &path) {
    FILE *f = fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    fclose(f);
    return true;
  }
  static std::string Expected(const std::string &name) {
    return Read(std::string(TLM_INTERFACE_MODELS) + "/../expected/" + name);
  }

  std::set<std::string> loaded_;  // the model files loaded in this test
  int32_t newton_ = -1;
  std::vector<std::string> files_;
};

}  // namespace interface_test

#endif
