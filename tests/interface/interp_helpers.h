// Shared by the command tests: a real Tcl interpreter with the program's
// help registry and start-up commands, and evaluation that gives back the
// code and the result text.
#ifndef TLM_TESTS_INTERFACE_INTERP_HELPERS_H
#define TLM_TESTS_INTERFACE_INTERP_HELPERS_H

#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <vector>

#include "compiler/instance_create.h"
#include "compiler/instance_query.h"
#include "compiler/instantiate_driver.h"
#include "compiler/library.h"
#include "compiler/symtab.h"
#include "interface/commands.h"
#include "interface/help.h"
#include "interface/instrefs.h"
#include "interface/library_query.h"
#include "interface/qlfdid.h"
#include "interface/sim_commands.h"
#include "tests/support/start_up.h"
#include "tests/support/streams.h"

namespace interface_test {

// Code and result of one evaluation.
struct Answer {
  int code = -1;
  std::string result;
  bool operator==(const Answer &o) const { return code == o.code && result == o.result; }
};

inline std::ostream &operator<<(std::ostream &os, const Answer &a) {
  return os << "{code " << a.code << ", \"" << a.result << "\"}";
}

inline Answer Eval(Tcl_Interp *interp, const std::string &script) {
  int code = Tcl_Eval(interp, script.c_str());
  return {code, Tcl_GetStringResult(interp)};
}

// An answer with what went to standard output and standard error.
struct Printed {
  Answer answer;
  std::string out, err;
};

inline Answer Ok(const std::string &r) { return {TCL_OK, r}; }
inline Answer Err(const std::string &r) { return {TCL_ERROR, r}; }

// An interpreter with Tcl initialised, the help registry and every
// registered start-up command over the compiler (started once per test
// program); torn down after each test.
class InterpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    interp_ = Tcl_CreateInterp();
    ASSERT_EQ(Tcl_Init(interp_), TCL_OK) << Tcl_GetStringResult(interp_);
    Tlm_HelpInit();
    Tlm_RegisterCommands(interp_);
  }
  void TearDown() override {
    Tlm_LibrQueryForgetTokens();
    Tlm_HelpDestroy();
    Tcl_DeleteInterp(interp_);
  }
  Answer Run(const std::string &script) { return Eval(interp_, script); }
  // Runs the script with both standard streams (and the message streams,
  // which are standard error) captured.
  Printed RunPrinted(const std::string &script) {
    Printed p;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    p.answer = Run(script);
    fflush(stdout);
    fflush(stderr);
    p.err = ::testing::internal::GetCapturedStderr();
    p.out = ::testing::internal::GetCapturedStdout();
    return p;
  }
  // The elements of a Tcl list; empty when the text is not one.
  std::vector<std::string> Words(const std::string &list) {
    int n = 0;
    const char **items = nullptr;
    std::vector<std::string> out;
    if (Tcl_SplitList(interp_, list.c_str(), &n, &items) != TCL_OK) return out;
    for (int k = 0; k < n; k++) out.push_back(items[k]);
    Tcl_Free(reinterpret_cast<char *>(items));
    return out;
  }
  // The words as one command, each quoted as a list element.
  static std::string Cmd(const std::vector<std::string> &words) {
    std::vector<const char *> argv;
    for (const std::string &w : words) argv.push_back(w.c_str());
    char *merged = Tcl_Merge(static_cast<int>(argv.size()), argv.data());
    std::string out = merged;
    Tcl_Free(merged);
    return out;
  }

  Tcl_Interp *interp_ = nullptr;
};

// A command test over the type library: emptied before and after each
// test, the fixture models at hand and the compiler options as at start.
class LibraryTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    Quiet([] { ResetTypeLibrary(); });
  }
  void TearDown() override {
    Quiet([] { ResetTypeLibrary(); });
    Run("tlm_compiler_option -parserWarnings 0");
    Run("tlm_compiler_option -compilerWarnings 1");
    Run("tlm_compiler_option -simplifyRelations 1");
    Run("tlm_compiler_option -useCopyAnon 1");
    InterpTest::TearDown();
  }
  // The fixture file's path.
  static std::string Model(const std::string &name) {
    return std::string(TLM_INTERFACE_MODELS) + "/" + name;
  }
  // Loads a fixture file; its module name.
  std::string Load(const std::string &name) {
    std::string module;
    Quiet([&] { module = Run("librread " + Model(name)).result; });
    return module;
  }
  // Runs fn with the message streams captured; what they received.
  template <typename Fn>
  static std::string Quiet(Fn fn) {
    return tlm_test::CaptureMessages(fn);
  }
  // Runs the script with the message streams captured.
  Answer RunQuiet(const std::string &script, std::string *messages = nullptr) {
    Answer a;
    std::string m = Quiet([&] { a = Run(script); });
    if (messages != nullptr) *messages = m;
    return a;
  }
};

// A command test over simulations: the fixture models and the base
// library on the search path, the rc file's procedures defined with the
// build tree as the distribution; every simulation is destroyed with
// sim_destroy after each test and the command layer returned to its start.
class SimulationTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_EQ(tlm_test::SetModelSearchPath(TLM_INTERFACE_MODELS), 0);
    ASSERT_EQ(Run("set env(TRELMODIST) {" TLM_INTERFACE_DIST "}").code, TCL_OK);
    ASSERT_EQ(Run("source {" TLM_INTERFACE_RC "}").code, TCL_OK)
        << Tcl_GetStringResult(interp_);
  }
  void TearDown() override {
    while (gl_length(g_simulation_list) > 0) {
      auto *sim = static_cast<struct Instance *>(gl_fetch(g_simulation_list, 1));
      std::string name = GetSimulationName(sim);
      Answer a = RunQuiet("sim_destroy {" + name + "}");
      EXPECT_EQ(a.code, TCL_OK) << name << a.result;
      if (a.code != TCL_OK) break;
    }
    Tlm_CommandStateDestroy();
    tlm_test::SetModelSearchPath();
    LibraryTest::TearDown();
  }
  // Makes the simulation name of the type and enters it in the list; true
  // when it was made.
  bool MakeSim(const std::string &type, const std::string &name) {
    struct Instance *sim = nullptr;
    Quiet([&] {
      sim = InstantiateSimulation(AddSymbol(type.c_str()), AddSymbol(name.c_str()), 0,
                                  nullptr);
    });
    if (sim == nullptr) return false;
    gl_insert_sorted(g_simulation_list, sim, Tlm_SimCmpNames);
    return true;
  }
  // Takes the simulation name off the list and destroys it.
  static void DropSim(const std::string &name) {
    struct Instance *sim = Tlm_FindSimulation(AddSymbol(name.c_str()));
    ASSERT_NE(sim, nullptr);
    gl_delete(g_simulation_list, gl_search(g_simulation_list, sim, Tlm_SimCmpNames), 0);
    Quiet([&] { DestroySimulation(sim); });
  }
  // The instance the qualified name resolves to, NULL when none; leaves
  // the search pair as it was.
  static struct Instance *At(const std::string &name) {
    struct Instance *keep = g_search_inst;
    struct Instance *found =
        Tlm_QlfdidSearch(name.c_str(), 0) == 0 ? g_search_inst : nullptr;
    g_search_inst = keep;
    return found;
  }
  // Fills the browser's stack with the instances of the names, in order.
  static void FillBrowser(const std::vector<std::string> &names) {
    g_instlist_depth = 0;
    for (const std::string &n : names) g_instlist[++g_instlist_depth] = At(n);
    g_curinst = g_instlist[g_instlist_depth];
    g_rootinst = g_instlist[1];
  }
};

}  // namespace interface_test

#endif
