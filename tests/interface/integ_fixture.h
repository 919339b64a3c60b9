// Shared by the integrator's tests: a simulation made from model text with
// the commands, a METHOD run on it, its solver system made the current one
// with DIZor selected, and everything the integrator and the solver
// system hold released after each test.
#ifndef TLM_TESTS_INTERFACE_INTEG_FIXTURE_H
#define TLM_TESTS_INTERFACE_INTEG_FIXTURE_H

#include <ftw.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/instance_query.h"
#include "compiler/instance_value.h"
#include "compiler/instance_write.h"
#include "interface/integ_samples.h"
#include "interface/integ_system.h"
#include "interface/solver_state.h"
#include "solver/slv_client.h"
#include "solver/slv_system.h"
#include "solver/slv_var.h"
#include "tests/interface/interp_helpers.h"

namespace interface_test {

// The built-in clients, registered once per test program.
class IntegClients : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_GE(slv_register_builtin_clients(), 1); }
};
inline ::testing::Environment *const g_integ_clients =
    ::testing::AddGlobalTestEnvironment(new IntegClients);

// What a call printed: standard output, standard error and the message
// streams.
struct IntegPrinted {
  std::string out;
  std::string err;
  std::string messages;
};

class IntegTest : public SimulationTest {
 protected:
  void TearDown() override {
    for (const std::string &d : dirs_)
      nftw(
          d.c_str(),
          [](const char *path, const struct stat *, int, struct FTW *) {
            return remove(path);
          },
          8, FTW_DEPTH | FTW_PHYS);
    dirs_.clear();
    Tlm_IntegCleanup();
    Tlm_IntegSamplesDestroy();
    DropSystem();
    SimulationTest::TearDown();
  }

  // The path of a model file: the project's examples or the fixtures.
  static std::string Example(const std::string &name) {
    return std::string(TLM_MODELS_DIR) + "/examples/" + name;
  }

  // Loads the file (once per test), makes the simulation s of the type
  // with the METHOD run on it, builds its solver system as the current one
  // with DIZor selected; false when a step failed.
  bool Start(const std::string &file, const std::string &type,
             const std::string &method = "default_self") {
    if (loaded_ != file) {
      std::string messages;
      Answer a = RunQuiet("librread {" + file + "}", &messages);
      if (a.code != TCL_OK) {
        ADD_FAILURE() << a << messages;
        return false;
      }
      loaded_ = file;
    }
    DropSystem();
    if (Tlm_FindSimulation(AddSymbol("s")) != nullptr) DropSim("s");
    std::string messages;
    Answer a = RunQuiet("sim_instantiate s " + type + " -m " + method, &messages);
    if (a.code != TCL_OK) {
      ADD_FAILURE() << a << messages;
      return false;
    }
    root_ = At("s");
    messages = Quiet([&] { g_solvsys_cur = system_build(root_); });
    g_solvinst_cur = root_;
    if (g_solvsys_cur == nullptr) {
      ADD_FAILURE() << "no solver system: " << messages;
      return false;
    }
    EXPECT_EQ(slv_select_solver(g_solvsys_cur, slv_lookup_client("DIZor")),
              slv_lookup_client("DIZor"));
    return true;
  }

  // Presolves and solves the current system; true when it converged.
  bool Solve() {
    slv_status_t st;
    Quiet([&] {
      slv_presolve(g_solvsys_cur);
      slv_solve(g_solvsys_cur);
    });
    slv_get_status(g_solvsys_cur, &st);
    return (st.bits & SLV_STATUS_CONVERGED) != 0;
  }

  // Sets a real parameter of the current system's client by name.
  void SetParm(const char *name, double value) {
    slv_parameters_t p;
    slv_get_parameters(g_solvsys_cur, &p);
    bool found = false;
    for (int32_t k = 0; k < p.num_parms; ++k) {
      if (std::string(p.parms[k].name) != name) continue;
      found = true;
      if (p.parms[k].type == real_parm) p.parms[k].info.argr = value;
      if (p.parms[k].type == int_parm) p.parms[k].info.argi = static_cast<int32_t>(value);
      if (p.parms[k].type == bool_parm)
        p.parms[k].info.argb = static_cast<int32_t>(value);
    }
    ASSERT_TRUE(found) << name;
    slv_set_parameters(g_solvsys_cur, &p);
  }

  // Destroys the current solver system (the integrator's state first).
  void DropSystem() {
    Tlm_IntegCleanup();
    if (g_solvsys_cur != nullptr) Quiet([&] { system_destroy(g_solvsys_cur); });
    g_solvsys_cur = nullptr;
    g_solvinst_cur = nullptr;
  }

  // Runs fn with standard output, standard error and the message streams
  // captured.
  template <typename Fn>
  static IntegPrinted Printing(Fn fn) {
    IntegPrinted p;
    fflush(stdout);
    fflush(stderr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    p.messages = Quiet(fn);
    fflush(stdout);
    fflush(stderr);
    p.err = ::testing::internal::GetCapturedStderr();
    p.out = ::testing::internal::GetCapturedStdout();
    return p;
  }

  // Runs the script with everything printed captured into *p.
  Answer RunPrinting(const std::string &script, IntegPrinted *p) {
    Answer a;
    *p = Printing([&] { a = Run(script); });
    return a;
  }

  // The name of a variable relative to s.
  std::string Name(slv_var_t *v) const {
    char *n = WriteInstanceNameString(var_instance(v), root_);
    std::string out = n != nullptr ? n : "";
    free(n);
    return out;
  }
  std::vector<std::string> Names(slv_var_t **vars, int32_t n) const {
    std::vector<std::string> out;
    for (int32_t k = 0; k < n; ++k) out.push_back(Name(vars[k]));
    return out;
  }

  // The real value and the integer value of instances below s.
  static double Real(const std::string &name) { return RealAtomValue(At("s." + name)); }
  static int Int(const std::string &name) { return GetIntegerAtomValue(At("s." + name)); }

  // A new empty folder for the test's files, removed with them after it.
  std::string FreshDir(const std::string &name) {
    std::string pattern = ::testing::TempDir() + "integ_" + name + "_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp " << pattern;
      return "";
    }
    dirs_.push_back(buf.data());
    return dirs_.back();
  }

  struct Instance *root_ = nullptr;
  std::string loaded_;
  std::vector<std::string> dirs_;
};

}  // namespace interface_test

#endif
