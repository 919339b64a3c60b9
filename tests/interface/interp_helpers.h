// Shared by the command tests: a real Tcl interpreter with the program's
// help registry and start-up commands, and evaluation that gives back the
// code and the result text.
#ifndef TLM_TESTS_INTERFACE_INTERP_HELPERS_H
#define TLM_TESTS_INTERFACE_INTERP_HELPERS_H

#include <gtest/gtest.h>
#include <tcl.h>

#include <string>

#include "interface/commands.h"
#include "interface/help.h"
#include "interface/library_query.h"
#include "tests/support/start_up.h"

namespace interface_test {

// Code and result of one evaluation.
struct Answer {
  int code;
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

}  // namespace interface_test

#endif
