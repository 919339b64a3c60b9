// Shared by the browser's tests: the simulation s of the type browse, the
// names of the browser's references and the stack as one text.
#ifndef TLM_TESTS_INTERFACE_BROWSER_FIXTURE_H
#define TLM_TESTS_INTERFACE_BROWSER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "compiler/instance_write.h"
#include "tests/interface/interp_helpers.h"

namespace interface_test {

class BrowserTest : public SimulationTest {
 protected:
  void SetUp() override {
    SimulationTest::SetUp();
    ASSERT_EQ(Load("browse.tlm"), "browse.tlm<0>");
    ASSERT_TRUE(MakeSim("browse", "s"));
  }
  // The full name of i, "NULL" for none.
  static std::string Name(struct Instance *i) {
    if (i == nullptr) return "NULL";
    char *s = WriteInstanceNameString(i, nullptr);
    std::string out = s != nullptr ? s : "";
    free(s);
    return out;
  }
  // The depth, the slots up to it and the current instance:
  // "2: s s.a | s.a".
  static std::string Stack() {
    std::string out = std::to_string(g_instlist_depth) + ":";
    for (int k = 1; k <= g_instlist_depth; k++) out += " " + Name(g_instlist[k]);
    return out + " | " + Name(g_curinst);
  }
  // Runs the script with standard output captured into *out.
  Answer RunOut(const std::string &script, std::string *out) {
    ::testing::internal::CaptureStdout();
    Answer a = RunQuiet(script);
    *out = ::testing::internal::GetCapturedStdout();
    return a;
  }
};

}  // namespace interface_test

#endif
