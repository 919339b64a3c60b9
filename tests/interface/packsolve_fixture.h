// Shared by the tests of the sensitivity METHOD procedures: the fixture
// models of sensitivity.tlm loaded, METHODs run with brow_runmethod and
// what they print on both streams, values read back, a fresh working
// folder, and the expected texts beside the tests.
#ifndef TLM_TESTS_INTERFACE_PACKSOLVE_FIXTURE_H
#define TLM_TESTS_INTERFACE_PACKSOLVE_FIXTURE_H

#include <ftw.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>

#include "compiler/instance_value.h"
#include "interface/solver_state.h"
#include "solver/linsolqr.h"
#include "tests/interface/interp_helpers.h"
#include "tests/support/text.h"

namespace packsolve_test {

using interface_test::Answer;
using interface_test::Ok;

// What one command printed on the two streams.
struct Printed {
  Answer answer;
  std::string out;  // standard output
  std::string err;  // the error stream, the build time as "T" and the
                    // fixture folder as "MODELS"
};

inline std::string Expected(const std::string &name) {
  std::string text;
  EXPECT_EQ(tlm_test::ReadWholeFile(
                std::string(TLM_SOURCE_DIR) + "/tests/interface/expected/" + name, &text),
            1)
      << name;
  return text;
}

class PackSolveTest : public interface_test::SimulationTest {
 protected:
  void SetUp() override {
    SimulationTest::SetUp();
    ASSERT_EQ(Load("sensitivity.tlm"), "sensitivity.tlm<0>");
    g_linsolqr_timing = 0;
  }
  void TearDown() override {
    g_linsolqr_timing = 1;
    Quiet([] { Tlm_SolvFlushCurrent(); });
    if (!cwd_.empty()) {
      EXPECT_EQ(chdir(cwd_.c_str()), 0);
      nftw(
          dir_.c_str(),
          [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); },
          16, FTW_DEPTH | FTW_PHYS);
    }
    SimulationTest::TearDown();
  }

  // The simulation name of the type with its default_self run.
  void Make(const std::string &type, const std::string &name) {
    ASSERT_TRUE(MakeSim(type, name));
    ASSERT_EQ(RunQuiet("brow_runmethod -method default_self -qlfdid " + name), Ok(""));
  }

  Printed Method(const std::string &sim, const std::string &method) {
    return Script("brow_runmethod -method " + method + " -qlfdid " + sim +
                  " -stopOnErr 1");
  }
  Printed Script(const std::string &script) {
    Printed p;
    ::testing::internal::CaptureStdout();
    p.err = Quiet([&] { p.answer = Run(script); });
    p.out = ::testing::internal::GetCapturedStdout();
    static const std::regex timing("Time to build system = [-+0-9.e]+\n");
    p.err = std::regex_replace(p.err, timing, "Time to build system = T\n");
    const std::string models = TLM_INTERFACE_MODELS;
    for (size_t at; (at = p.err.find(models)) != std::string::npos;)
      p.err.replace(at, models.size(), "MODELS");
    return p;
  }

  static double Value(const std::string &name) {
    struct Instance *i = At(name);
    EXPECT_NE(i, nullptr) << name;
    return i != nullptr ? RealAtomValue(i) : NAN;
  }

  // Works in a fresh folder until the end of the test, which removes it.
  void InFreshFolder() {
    std::string dir = ::testing::TempDir() + "/packsolve_XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    char *here = getcwd(nullptr, 0);
    cwd_ = here;
    free(here);
    dir_ = dir;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }

  std::string cwd_;  // the folder to go back to, "" when not moved
  std::string dir_;  // the fresh folder
};

// The report of a METHOD whose EXTERNAL statement (unique in the fixture
// file) failed, after what the method itself printed on the error stream.
inline std::string Failed(const std::string &statement) {
  std::string text;
  EXPECT_EQ(tlm_test::ReadWholeFile(
                std::string(TLM_INTERFACE_MODELS) + "/sensitivity.tlm", &text),
            1);
  const size_t at = text.find("    " + statement + ";\n");
  EXPECT_NE(at, std::string::npos) << statement;
  const long line =
      std::count(text.begin(), text.begin() + static_cast<long>(at), '\n') + 1;
  return "Error in evaluating external function. MODELS/sensitivity.tlm:" +
         std::to_string(line) + "\n   " + statement + "\n";
}

}  // namespace packsolve_test

#endif
