// The sample list and the log settings through their commands, and the two
// logs a run writes, against expected files beside the tests.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/interface/integ_fixture.h"
#include "tests/support/text.h"

namespace {

using interface_test::Answer;
using interface_test::Err;
using interface_test::Ok;

// Runs scripts in the interpreter and compares the Tcl answer, the message streams and the stored
// state that follows. The first test is one long chain, in which each script works on what the
// earlier ones left behind. The second goes past the commands and hands a list straight to the C
// functions, to reach a case with no named unit. The third solves a model, integrates it with two
// log settings into the same pair of files, and compares the files once their times are replaced
// by a fixed mark. It then integrates once more with one log that cannot be opened.
class IntegSamplesTest : public interface_test::IntegTest {};

TEST_F(IntegSamplesTest, TheSampleAndLogCommandsSetAndRefuseWithTheirTexts) {
  ASSERT_EQ(Load("integ_units.tlm"), "integ_units.tlm<0>");
  // The rows depend on their order, because a refused script must leave the list of the last
  // accepted one. For example, "minute 1 2.5" is stored as {second} {60 150}, and the three
  // refusals of integrate_set_samples and the bad queries after it must still show that list. The
  // display unit set to minute also stays set for the later rows.
  struct Case {
    const char *script;
    Answer want;
    const char *messages;  // the message streams
    const char *samples;   // integrate_get_samples afterwards
  } cases[] = {
      {"integrate_set_samples", Ok(""), "", "{} {}"},
      {"integrate_set_samples second 1 2 60", Ok(""), "", "{second} {1 2 60}"},
      {"integrate_set_samples second 1",
       Err("Syntax: integrate_set_samples <units> <value [value...] value>"),
       "ERROR: integrate_set_samples needs at least 3 args.", "{second} {1 2 60}"},
      {"integrate_set_samples second",
       Err("Syntax: integrate_set_samples <units> <value [value...] value>"),
       "ERROR: integrate_set_samples needs at least 3 args.", "{second} {1 2 60}"},
      {"integrate_set_samples minute 1 2.5", Ok(""), "", "{second} {60 150}"},
      {"integrate_set_samples furlong 1 2",
       Err("integrate_set_samples: first arg not valid units."), "", "{second} {60 150}"},
      {"integrate_set_samples second 1 x 3",
       Err("integrate_set_samples: Invalid value given. (x)"), "", "{second} {60 150}"},
      {"integrate_get_samples display x",
       Err("integrate_get_samples: expected 0 or 1 args [display]"), "",
       "{second} {60 150}"},
      {"integrate_get_samples si",
       Err("integrate_get_samples: expected display but got si."), "",
       "{second} {60 150}"},
      {"integrate_get_samples d", Ok("{second} {60 150}"), "", "{second} {60 150}"},
      {"u_set_user minute; integrate_get_samples display", Ok("{minute} {1 2.5}"), "",
       "{second} {60 150}"},
      {"integrate_set_samples {} 0 1", Ok(""), "", "{} {0 1}"},
      {"integrate_logunits display", Ok(""), "", "{} {0 1}"},
      {"integrate_logunits SI", Ok(""),
       "integrate_logunits: called with bogus argument.\nlogunits remain set to "
       "display.\n",
       "{} {0 1}"},
      {"integrate_logunits si", Ok(""), "", "{} {0 1}"},
      {"integrate_logunits SI", Ok(""),
       "integrate_logunits: called with bogus argument.\nlogunits remain set to si.\n",
       "{} {0 1}"},
      {"integrate_logunits", Err("integrate_logunits <display,si> called without arg."),
       "integrate_logunits: called without printoption.\n", "{} {0 1}"},
      {"integrate_logformat fixed", Ok(""), "", "{} {0 1}"},
      {"integrate_logformat Variable", Ok(""),
       "integrate_logformat: called with bogus argument.\nlogformat remains set to "
       "fixed.\n",
       "{} {0 1}"},
      {"integrate_logformat v", Ok(""), "", "{} {0 1}"},
      {"integrate_logformat x y",
       Err("integrate_logformat <fixed,variable> called without arg."),
       "integrate_logformat called without printoption.\n", "{} {0 1}"},
      {"integrate_set_y_file",
       Err("integrate_set_y_file <filename,> called without arg."),
       "integrate_set_y_file: called without filename.\n", "{} {0 1}"},
      {"integrate_set_obs_file a b",
       Err("integrate_set_obs_file <filename,> called without arg."),
       "integrate_set_obs_file: called without filename.\n", "{} {0 1}"},
      {"integrate_set_y_file y.log; integrate_set_y_file {}", Ok(""), "", "{} {0 1}"},
      {"integrate_set_obs_file {}", Ok(""), "", "{} {0 1}"},
  };
  // The list is read back after each script without "display", so it comes in SI and does not
  // change with the display unit. A refusal that had already altered the list would fail on its
  // own row.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    std::string messages;
    EXPECT_EQ(RunQuiet(c.script, &messages), c.want);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(Run("integrate_get_samples"), Ok(c.samples));
  }
  // unset names open no log
  EXPECT_EQ(Tlm_IntegOpenYFile(), nullptr);
  // The state log was named y.log and then given an empty name in the same row, so the null above
  // shows that an empty name clears an earlier one. The observation name saw just a refused call
  // with two words and an empty name.
  EXPECT_EQ(Tlm_IntegOpenObsFile(), nullptr);
}

TEST_F(IntegSamplesTest, ValuesOfAQuantityTheDisplayCannotNameComeBackInSi) {
  // a list made without dimensions carries the wild dimension, which no
  // unit names
  auto *xs = static_cast<double *>(malloc(2 * sizeof(double)));
  xs[0] = 0.5;
  xs[1] = 4.0;
  // The list takes over the malloc'd array: the test does not free it, and from here on looks at
  // it only through the list's own functions. The null is the missing dimension.
  ASSERT_EQ(Tlm_IntegSetXSamples(2, xs, nullptr), 0);
  // The display form has no unit to convert to, so it must give the same "*" and the same numbers
  // as the plain form on the next line.
  EXPECT_EQ(Run("integrate_get_samples d"), Ok("{*} {0.5 4}"));
  EXPECT_EQ(Run("integrate_get_samples"), Ok("{*} {0.5 4}"));
  // The list has two values, so 0 and 1 are the valid indices; 2, -1 and 5 fall outside on either
  // side. A read out of range warns and gives 0.0, and a write out of range warns and does
  // nothing.
  std::string messages = Quiet([] {
    EXPECT_EQ(Tlm_IntegGetXSamplei(2), 0.0);
    EXPECT_EQ(Tlm_IntegGetXSamplei(-1), 0.0);
    Tlm_IntegSetXSamplei(5, 1.0);
  });
  EXPECT_EQ(messages,
            "WARNING: (Tlm_IntegGetXSamplei) Undefined xsample 2. Returning 0.0.\n"
            "WARNING: (Tlm_IntegGetXSamplei) Undefined xsample -1. Returning 0.0.\n"
            "WARNING: (Tlm_IntegSetXSamplei) Undefined xsample 5. Ignored.\n");
  // Shows that the write to index 5 neither extended the list nor changed a value in it.
  EXPECT_EQ(Run("integrate_get_samples"), Ok("{*} {0.5 4}"));
}

}  // namespace
namespace {

// The log with each DATASET line's calendar time checked and replaced by
// "T".
std::string WithoutTimes(const std::string &log) {
  // The day is two characters wide, with a space before a single digit, which is why its first
  // place accepts a space. A DATASET line of another shape is not replaced, so it stays in the
  // text and makes the comparison with the expected log fail.
  static const std::regex dataset(
      "DATASET [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n");
  // The pattern consumes the line's newline, so the replacement has to put one back.
  return std::regex_replace(log, dataset, "DATASET T\n");
}

std::string FileText(const std::string &path) {
  std::string text;
  tlm_test::ReadWholeFile(path, &text);
  return text;
}

std::string ExpectedLog(const std::string &name) {
  // The expected logs are in a folder beside the models folder, hence the step up from the models
  // path.
  return FileText(std::string(TLM_INTERFACE_MODELS) + "/../expected/" + name);
}

TEST_F(IntegSamplesTest, RunsAppendTheirDataSetsToBothLogs) {
  ASSERT_TRUE(Start(Example("ode_problems.tlm"), "robertson"));
  SetParm("feastol", 1e-13);
  ASSERT_TRUE(Solve());
  const std::string dir = FreshDir("logs");
  // The braces keep the path a single Tcl word even if the folder's name holds a space; the
  // command takes exactly one name.
  ASSERT_EQ(Run("integrate_set_y_file {" + dir + "/y.log}"), Ok(""));
  ASSERT_EQ(Run("integrate_set_obs_file {" + dir + "/obs.log}"), Ok(""));
  struct Case {
    const char *format, *units;
  } cases[] = {{"fixed", "si"}, {"variable", "display"}};
  // Both passes write to the same two files, so each expected log holds two data sets in this
  // order: fixed format in SI, then variable format in display units. Swapping the rows would
  // break the comparison.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    // The method is run again before each integration, so that the second run does not start from
    // the values the first one reached.
    ASSERT_EQ(RunQuiet("brow_runmethod -method default_self -qlfdid s"), Ok(""));
    ASSERT_EQ(Run(std::string("integrate_logformat ") + c.format), Ok(""));
    ASSERT_EQ(Run(std::string("integrate_logunits ") + c.units), Ok(""));
    // Three samples have the indices 0 to 2, which is the range that -i0 0 -i1 2 asks for below.
    ASSERT_EQ(Run("integrate_set_samples {} 0 0.4 4"), Ok(""));
    interface_test::IntegPrinted p;
    ASSERT_EQ(RunPrinting("integrate_setup -engine BLSODE -i0 0 -i1 2", &p), Ok("0"));
    // The answer "0" does not show that the integration worked, so the error text and the messages
    // have to be empty as well.
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(p.messages, "");
  }
  EXPECT_EQ(WithoutTimes(FileText(dir + "/y.log")), ExpectedLog("integ_robertson_y.log"));
  EXPECT_EQ(WithoutTimes(FileText(dir + "/obs.log")),
            ExpectedLog("integ_robertson_obs.log"));
  // a state log in a folder that does not exist: the warning, and the run
  // goes on with the observation log
  const std::string missing = dir + "/none/y.log";
  // Only the state log gets a new name. The observation log keeps the name set above, so this
  // third run adds to the same obs.log.
  ASSERT_EQ(Run("integrate_set_y_file {" + missing + "}"), Ok(""));
  ASSERT_EQ(RunQuiet("brow_runmethod -method default_self -qlfdid s"), Ok(""));
  ASSERT_EQ(Run("integrate_set_samples {} 0 0.4 4"), Ok(""));
  interface_test::IntegPrinted p;
  ASSERT_EQ(RunPrinting("integrate_setup -engine BLSODE -i0 0 -i1 2", &p), Ok("0"));
  EXPECT_EQ(p.messages, "WARNING: (integrate) Unable to open\n\t" + missing +
                            "\nfor state output log.\n");
  // Proof that the integrator itself finished, which the answer "0" cannot give.
  EXPECT_NE(p.out.find("blsode done.\n"), std::string::npos);
  std::string obs = WithoutTimes(FileText(dir + "/obs.log"));
  std::string two = ExpectedLog("integ_robertson_obs.log");
  // Makes sure there is text after the first two data sets; with a shorter log the substr from
  // two.size() on would throw.
  ASSERT_GT(obs.size(), two.size());
  EXPECT_EQ(obs.substr(0, two.size()), two);
  // The third run still has the variable format and display units of the loop's last pass, so its
  // data set must equal the second one. Searching from position 1 passes over the heading at the
  // start of the expected text and finds the next, where the second data set begins.
  EXPECT_EQ(obs.substr(two.size()), two.substr(two.find("DATASET T\n", 1)));
}

}  // namespace
