// Shared by the command tests: a real Tcl interpreter with the program's
// help registry and start-up commands, and evaluation that gives back the
// code and the result text.
#ifndef TLM_TESTS_INTERFACE_INTERP_HELPERS_H
#define TLM_TESTS_INTERFACE_INTERP_HELPERS_H

#include <gtest/gtest.h>
#include <tcl.h>

#include <string>

#include "compiler/library.h"
#include "interface/commands.h"
#include "interface/help.h"
#include "interface/library_query.h"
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

}  // namespace interface_test

#endif
