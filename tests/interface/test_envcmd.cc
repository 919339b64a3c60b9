// tlm_env over a fresh environment store for each test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "interface/envcmd.h"
#include "tests/interface/interp_helpers.h"
#include "utilities/env.h"

namespace {

using interface_test::Err;
using interface_test::Ok;

// Scripts of tlm_env commands are evaluated in an interpreter, and each status and result is
// compared with an exact answer. The commands work on two stores: the program's own path
// variables, which the fixture empties before each test, and the process environment, which import
// reads and export writes. Since the fixture doesn't reset the process environment, the tests set
// or unset the names they depend on.
class EnvCmdTest : public interface_test::InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    // Destroying before initialising drops the variables an earlier test left; the first row of
    // the option table relies on this when it expects no names.
    Tlm_DestroyEnvStore();
    ASSERT_EQ(Tlm_InitEnvStore(10), 0);
  }
};

const char kUsage[] =
    "tlm_env option args\n  options are append, export, get, import, list, names, put, "
    "and set.";

// The rows share one store and run in order, so later answers depend on earlier rows. A path is
// split at semicolons, so "/a;/b c" lists as two elements. Options may be shortened, as in g, and
// even "apple" is taken for append. A variable put with an empty value exists: get returns the
// empty string and names shows E, but list reports it as not found. The refused set of R leaves no
// name behind.
TEST_F(EnvCmdTest, EveryOptionAndItsFailures) {
  // These three cover import: a value is copied, while an empty variable is reported in the same
  // way as an unset one.
  setenv("TLM_ENVCMD_SET", "/x;/y", 1);
  setenv("TLM_ENVCMD_EMPTY", "", 1);
  unsetenv("TLM_ENVCMD_UNSET");
  struct Case {
    const char *script;
    interface_test::Answer want;
  } cases[] = {
      {"tlm_env names", Ok("{}")},
      {"tlm_env set P {/a;/b c}", Ok("")},
      {"tlm_env get P", Ok("/a;/b c")},
      {"tlm_env list P", Ok("/a {/b c}")},
      {"tlm_env app P /d", Ok("")},
      {"tlm_env apple P /e", Ok("")},
      {"tlm_env get P", Ok("/a;/b c;/d;/e")},
      {"tlm_env append NEW /only", Ok("")},
      {"tlm_env g NEW", Ok("/only")},
      {"tlm_env append NEW {}", Err("error appending var NEW with ")},
      {"tlm_env get NOPE", Err("trelmo environment var not found : tlm_envgetNOPE")},
      {"tlm_env list NOPE", Err("trelmo environment var not found : tlm_envlistNOPE")},
      {"tlm_env export NOPE",
       Err("export trelmo environment var not found : tlm_envexportNOPE")},
      {"tlm_env import TLM_ENVCMD_SET", Ok("")},
      {"tlm_env list TLM_ENVCMD_SET", Ok("/x /y")},
      {"tlm_env import TLM_ENVCMD_UNSET",
       Err("C environment var not found : tlm_envimportTLM_ENVCMD_UNSET")},
      {"tlm_env import TLM_ENVCMD_EMPTY",
       Err("C environment var not found : tlm_envimportTLM_ENVCMD_EMPTY")},
      {"tlm_env put {Q = /q1;/q2}", Ok("")},
      {"tlm_env list Q", Ok("/q1 /q2")},
      {"tlm_env put {no equals}", Err("error in processing: tlm_envputno equals")},
      {"tlm_env set {} /z", Err("error in processing: tlm_envset/z")},
      {"tlm_env set R {;bad}", Err("error in processing: tlm_envsetR;bad")},
      {"tlm_env put {E = }", Ok("")},
      {"tlm_env get E", Ok("")},
      {"tlm_env list E", Err("trelmo environment var not found : tlm_envlistE")},
      {"tlm_env names", Ok("E NEW P Q TLM_ENVCMD_SET")},
      {"tlm_env", Err(kUsage)},
      {"tlm_env zap", Err(kUsage)},
      {"tlm_env append P", Err("wrong number of args : tlm_env append var pathelement")},
      {"tlm_env export", Err("wrong number of args : tlm_env export var")},
      {"tlm_env get a b", Err("wrong number of args : tlm_env get var")},
      {"tlm_env import", Err("wrong number of args : tlm_env import var")},
      {"tlm_env list", Err("wrong number of args : tlm_env list var")},
      {"tlm_env names x", Err("wrong number of args : tlm_env names")},
      {"tlm_env put", Err("wrong number of args : tlm_env put putenv_string")},
      {"tlm_env set P", Err("wrong number of args : tlm_env set var path")},
  };
  for (const auto &c : cases) EXPECT_EQ(Run(c.script), c.want) << c.script;
}

// Export copies the value at that moment. After SNAP is set to /two;/three, Tcl's env array still
// holds /one until the second export, here shortened to e.
TEST_F(EnvCmdTest, ExportIsASnapshot) {
  EXPECT_EQ(Run("tlm_env set SNAP /one"), Ok(""));
  EXPECT_EQ(Run("tlm_env export SNAP"), Ok(""));
  EXPECT_EQ(Run("set env(SNAP)"), Ok("/one"));
  EXPECT_EQ(Run("tlm_env set SNAP {/two;/three}"), Ok(""));
  EXPECT_EQ(Run("set env(SNAP)"), Ok("/one"));
  EXPECT_EQ(Run("tlm_env e SNAP"), Ok(""));
  EXPECT_EQ(Run("set env(SNAP)"), Ok("/two;/three"));
  // The export reached the process environment, which outlives the interpreter, so the name is
  // removed by hand.
  unsetenv("SNAP");
}

// The help text is a heap string the caller must free, so it is copied first. The rfind from
// position 0 is a test for how the text begins, and the search for "%s = %s" shows that percent
// signs come through literally. The -H switch puts the command's name on a line before the same
// text.
TEST_F(EnvCmdTest, HelpSwitchAndLongHelp) {
  char *lh = Tlm_EnvHelp();
  ASSERT_NE(lh, nullptr);
  std::string l = lh;
  free(lh);
  EXPECT_EQ(l.rfind(" * These strings are only loosely tied", 0), 0u);
  EXPECT_NE(l.find("the form %s = %s to extract"), std::string::npos);
  EXPECT_EQ(Run("tlm_env -H"), Ok("tlm_env:\n" + l));
}

}  // namespace
