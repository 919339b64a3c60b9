// Test support: every test program that includes this header runs with the
// compiler started by its own start-up routine, before the first test, and
// stopped by its shut-down routine after the last one. The model search path
// then names the project's models folder, where the base model library is.
#ifndef TLM_TESTS_SUPPORT_START_UP_H
#define TLM_TESTS_SUPPORT_START_UP_H

#include <gtest/gtest.h>

#include <string>

#include "compiler/compiler.h"
#include "utilities/env.h"

#ifndef TLM_MODELS_DIR
#error "TLM_MODELS_DIR must name the project's models folder"
#endif

namespace tlm_test {

// The model search path of the tests: the project's models folder, then the
// given folders (";"-separated, may be empty). Set again after every
// Tlm_CompilerInit, whose store starts empty. Returns Tlm_SetPathList's
// result.
inline int SetModelSearchPath(const std::string &more = "") {
  std::string path = TLM_MODELS_DIR;
  if (!more.empty()) path += ";" + more;
  return Tlm_SetPathList("TRELMOLIBRARY", path.c_str());
}

// Tlm_CompilerInit before the first test, Tlm_CompilerDestroy after the
// last (so that the sanitizers see every pool and table freed).
class CompilerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(Tlm_CompilerInit(0), 0);
    ASSERT_EQ(SetModelSearchPath(), 0);
  }
  void TearDown() override { Tlm_CompilerDestroy(); }
};

// Registered once per test program, however many files include this.
inline ::testing::Environment *const g_compiler_environment =
    ::testing::AddGlobalTestEnvironment(new CompilerEnvironment);

}  // namespace tlm_test

#endif
