// The example program as a process, run from the project's root: the
// example model's values against the expected file, the search path from
// the environment or the default list, and the failure statuses, each after
// the compiler's own message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/interface/program_helpers.h"
#include "tests/support/text.h"

namespace {

using program_test::Options;
using Outcome = program_test::Run;
using program_test::RunProgram;

const std::string kRoot = TLM_PROJECT_DIR;

// Standard output without the lines of the compiler's signal self-test at
// start-up, which name handler addresses.
std::string WithoutSignalTest(const std::string &out) {
  std::string kept;
  size_t from = 0;
  while (from < out.size()) {
    size_t end = out.find('\n', from);
    end = end == std::string::npos ? out.size() : end + 1;
    std::string line = out.substr(from, end - from);
    if (line.rfind("Testing signal ", 0) != 0) kept += line;
    from = end;
  }
  return kept;
}

std::string Expected(const std::string &file) {
  std::string text;
  if (!tlm_test::ReadWholeFile(std::string(TLM_EXAMPLE_TEXTS) + "/" + file, &text))
    return "<cannot read " + file + ">";
  return text;
}

Outcome RunModel(std::vector<std::string> args, const std::string &dir = kRoot) {
  Options opts;
  opts.args = std::move(args);
  opts.dir = dir;
  return RunProgram(opts);
}

TEST(RunModel, WritesTheExampleModelsValuesAndSucceeds) {
  Outcome r = RunModel({"models/examples/flash_plant.tlm", "flash_plant", "specify"});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(WithoutSignalTest(r.out), Expected("flash_plant.expected"));
  EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("run_model:"), std::string::npos) << r.err;
}

// Without TRELMOLIBRARY the file is found on the default path from the
// current directory (models/examples); with it, that path is the one used.
TEST(RunModel, FindsFilesOnTheDefaultPathOrOnTrelmoLibrary) {
  Outcome found = RunModel({"flash_plant.tlm", "flash_plant", "specify"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(WithoutSignalTest(found.out), Expected("flash_plant.expected"));

  std::string elsewhere = program_test::FreshDir("elsewhere");
  ASSERT_FALSE(elsewhere.empty());
  const std::string model = kRoot + "/models/examples/flash_plant.tlm";
  Options opts;
  opts.args = {model, "flash_plant", "specify"};
  opts.dir = elsewhere;
  opts.env["TRELMOLIBRARY"] = kRoot + "/models";
  Outcome given = RunProgram(opts);
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(WithoutSignalTest(given.out), Expected("flash_plant.expected"));

  // from elsewhere the default path does not hold the base library
  Outcome lost = RunModel({model, "flash_plant"}, elsewhere);
  EXPECT_EQ(lost.status, 3);
  EXPECT_NE(lost.err.find("Unable to locate file for module trelmo_base.tlm\n"),
            std::string::npos)
      << lost.err;
}

// A TRELMOLIBRARY that the store refuses is reported; nothing is loaded.
TEST(RunModel, AnUnusableTrelmoLibraryIsRefused) {
  Options opts;
  opts.args = {"models/examples/flash_plant.tlm", "flash_plant"};
  opts.dir = kRoot;
  opts.env["TRELMOLIBRARY"] = ";models";
  Outcome r = RunProgram(opts);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("run_model: TRELMOLIBRARY is not a usable path list.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("REQUIREing"), std::string::npos) << r.out;
}

// Each failure gives its own nonzero status, after the compiler's message
// and then the program's own line.
TEST(RunModel, FailuresGiveANonzeroStatusAfterTheCompilersMessages) {
  struct Case {
    const char *why;
    std::vector<std::string> args;
    int status;
    const char *compiler_says;  // "" when only the program speaks
    const char *program_says;
  };
  const Case cases[] = {
      {"no arguments", {}, 1, "", "Usage: "},
      {"a missing file",
       {"models/examples/no_such_file.tlm", "flash_plant"},
       2,
       "Unable to locate file for module models/examples/no_such_file.tlm\n",
       "run_model: cannot load models/examples/no_such_file.tlm.\n"},
      {"an unknown type",
       {"models/examples/flash_plant.tlm", "no_such_type"},
       3,
       "Cannot find the type for no_such_type in the library\n",
       "run_model: no simulation of no_such_type could be made.\n"},
      {"an incomplete model",
       {"tests/examples/models/waiting.tlm", "waiting"},
       4,
       "There are 1 unexecuted Phase 1 statements in the instance.\n",
       "run_model: the simulation of waiting is not complete: 1 instances have "
       "statements left undone.\n"},
      {"an unknown METHOD",
       {"models/examples/flash_plant.tlm", "flash_plant", "no_such_method"},
       5,
       "",
       "run_model: flash_plant has no METHOD no_such_method.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    Outcome r = RunModel(c.args);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.err;
    size_t compiler = r.err.find(c.compiler_says);
    size_t program = r.err.find(c.program_says);
    ASSERT_NE(compiler, std::string::npos) << r.err;
    ASSERT_NE(program, std::string::npos) << r.err;
    EXPECT_LE(compiler, program) << r.err;
  }
}

// The incomplete model's atoms are still written, so that what was made
// can be seen.
TEST(RunModel, AnIncompleteModelStillWritesItsAtoms) {
  Outcome r = RunModel({"tests/examples/models/waiting.tlm", "waiting"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(WithoutSignalTest(r.out),
            "REQUIREing file \"trelmo_base.tlm\"\ntotal = 0.5\n");
}

}  // namespace
