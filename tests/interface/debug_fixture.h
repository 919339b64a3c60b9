// Shared by the debugger command tests: simulations of the debugger
// fixture models imported into the current solver system through the
// solver commands, the Newton client selected, with the standard output
// and the error stream of a command captured.
#ifndef TLM_TESTS_INTERFACE_DEBUG_FIXTURE_H
#define TLM_TESTS_INTERFACE_DEBUG_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "interface/qlfdid.h"
#include "interface/solver_state.h"
#include "utilities/signals.h"
#include "solver/slv_client.h"
#include "solver/slv_system.h"
#include "tests/interface/interp_helpers.h"
#include "tests/solver/client_helpers.h"

namespace interface_test {

// TEMPORARY stand-ins for the solver commands, registered only while the
// command table has no handler for them.
inline int StandInImport(ClientData, Tcl_Interp *interp, int, const char *argv[]) {
  struct Instance *keep = g_search_inst;
  if (Tlm_QlfdidSearch(argv[1], 0) != 0) return TCL_ERROR;
  struct Instance *i = g_search_inst;
  g_search_inst = keep;
  Tlm_SolvFlushCurrent();
  g_solvsys_cur = system_build(i);
  g_solvinst_cur = i;
  if (g_solvsys_cur == nullptr) return TCL_ERROR;
  slv_select_solver(g_solvsys_cur, 0);
  Tcl_SetResult(interp, (char *)"Solver instance created.", TCL_STATIC);
  return TCL_OK;
}
inline int StandInSelect(ClientData, Tcl_Interp *interp, int, const char *argv[]) {
  if (g_solvsys_cur == nullptr) return TCL_ERROR;
  char buf[20];
  snprintf(buf, sizeof buf, "%d", slv_select_solver(g_solvsys_cur, atoi(argv[1])));
  Tcl_SetResult(interp, buf, TCL_VOLATILE);
  return TCL_OK;
}
inline int StandInPresolve(ClientData, Tcl_Interp *interp, int, const char *[]) {
  if (g_solvsys_cur == nullptr) return TCL_ERROR;
  slv_presolve(g_solvsys_cur);
  Tcl_ResetResult(interp);
  return TCL_OK;
}
inline int StandInSolve(ClientData, Tcl_Interp *interp, int, const char *[]) {
  if (g_solvsys_cur == nullptr) return TCL_ERROR;
  slv_solve(g_solvsys_cur);
  Tcl_ResetResult(interp);
  return TCL_OK;
}
inline int StandInTrap(ClientData, Tcl_Interp *interp, int, const char *[]) {
  Tlm_SignalHandlerPush(SIGFPE, Tlm_SignalTrap);
  Tcl_ResetResult(interp);
  return TCL_OK;
}
inline void StandIns(Tcl_Interp *interp) {
  struct Row {
    const char *name;
    Tcl_CmdProc *proc;
  } rows[] = {{"slv_import_qlfdid", StandInImport}, {"slv_select_solver", StandInSelect},
              {"slv_presolve", StandInPresolve},    {"slv_solve", StandInSolve},
              {"slv_trapfp", StandInTrap}};
  for (const Row &r : rows) {
    Tcl_CmdInfo info;
    if (Tcl_GetCommandInfo(interp, r.name, &info) == 0) {
      Tcl_CreateCommand(interp, r.name, r.proc, nullptr, nullptr);
    }
  }
}

// What one command answered and printed.
struct Printed {
  Answer answer;
  std::string out;  // standard output
  std::string err;  // the error stream
};

class DebuggerTest : public SimulationTest {
 protected:
  void SetUp() override {
    SimulationTest::SetUp();
    StandIns(interp_);
    fake_ = slv_test::RegisterCommandFake();
    newton_ = slv_lookup_client("DIZor");
    ASSERT_GE(newton_, 0);
  }
  void TearDown() override {
    Tlm_SolvFlushCurrent();
    SimulationTest::TearDown();
  }
  // Loads the debugger models, makes the simulation sim of type and
  // imports its root with the Newton client selected (presolved when asked).
  void Build(const std::string &sim, const std::string &type, bool presolve = true,
             const std::string &file = "debug.tlm", const std::string &method = "") {
    if (loaded_.insert(file).second) Load(file);
    ASSERT_EQ(RunQuiet("sim_instantiate " + sim + " " + type), Ok("0")) << type;
    if (!method.empty())
      ASSERT_EQ(RunQuiet("brow_runmethod -method " + method + " -qlfdid " + sim).code, TCL_OK);
    ASSERT_EQ(RunQuiet("slv_import_qlfdid " + sim), Ok("Solver instance created."));
    ASSERT_EQ(RunQuiet("slv_select_solver " + std::to_string(newton_)).code, TCL_OK);
    if (presolve) ASSERT_EQ(RunQuiet("slv_presolve"), Ok(""));
  }
  // Runs the script with standard output and the error stream captured.
  Printed Capture(const std::string &script) {
    Printed p;
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    p.err = Quiet([&] { p.answer = Run(script); });
    fflush(stdout);
    p.out = ::testing::internal::GetCapturedStdout();
    return p;
  }
  // A scratch file path of this test.
  static std::string File(const std::string &name) {
    return ::testing::TempDir() + "dbg_" + name;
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
  int32_t fake_ = -1;
  int32_t newton_ = -1;
};

}  // namespace interface_test

#endif
