// Test support: every test program that includes this header runs with the
// compiler started by its own start-up routine, before the first test, and
// stopped by its shut-down routine after the last one.
#ifndef TLM_TESTS_SUPPORT_START_UP_H
#define TLM_TESTS_SUPPORT_START_UP_H

#include <gtest/gtest.h>

#include "compiler/compiler.h"

namespace tlm_test {

// Tlm_CompilerInit before the first test, Tlm_CompilerDestroy after the
// last (so that the sanitizers see every pool and table freed).
class CompilerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(Tlm_CompilerInit(0), 0); }
  void TearDown() override { Tlm_CompilerDestroy(); }
};

// Registered once per test program, however many files include this.
inline ::testing::Environment *const g_compiler_environment =
    ::testing::AddGlobalTestEnvironment(new CompilerEnvironment);

}  // namespace tlm_test

#endif
