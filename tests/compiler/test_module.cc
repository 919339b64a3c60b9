// Modules: finding files on the search path, versioned names, re-reading,
// conflicts with open modules, string modules, PROVIDE aliases and the
// module queries.
#include "compiler/module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "front_end_helpers.h"
#include "tests/support/hooks.h"
#include "utilities/env.h"

using namespace front_end_test;

namespace {

// Each test gets two fresh directories on the search path and starts with no modules. Tests that
// open a module and stop early rely on TearDown to read it out, since the module list and the
// lexer's buffers are global and outlive a single test.
class Modules : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(a_.path().empty());
    ASSERT_FALSE(b_.path().empty());
    // Entries are separated by ";" and tried in order, so a name present in both directories is
    // found in a_.
    ASSERT_EQ(Tlm_SetPathList("TRELMOLIBRARY", (a_.path() + ";" + b_.path()).c_str()), 0);
  }
  // Reading to the end of input is what closes a module, so the loop also clears modules left open
  // by a failed assertion. It must run before the modules are destroyed, because destroying one
  // that the lexer still reads prints a warning.
  void TearDown() override {
    while (Tlm_CurrentModule() != nullptr) LexAll();
    EXPECT_EQ(ScanBufferDepth(), 0);
    Tlm_DestroyModules(nullptr);
  }
  // Opens and reads the module to its end; returns the module.
  Module *ReadModule(const std::string &name, int *status,
                     std::vector<Tok> *toks = nullptr) {
    // Only these four statuses mean that the lexer has new input. A non-null result isn't enough:
    // MOD_INCLUDES_ITSELF returns the module already open, and lexing then would consume the outer
    // module's text.
    Module *m = Tlm_OpenModule(name.c_str(), status);
    if (m != nullptr && (*status == MOD_NEW || *status == MOD_NEW_VERSION ||
                         *status == MOD_REOPENED || *status == MOD_REPLACED_ALIAS)) {
      std::vector<Tok> t = LexAll();
      if (toks != nullptr) *toks = t;
    }
    return m;
  }
  TempDir a_, b_;
};

// Fixed stamps a minute apart keep the version numbers independent of the clock and of how fast
// the test runs.
constexpr time_t kT0 = 1000000000;  // 2001-09-09
constexpr time_t kT1 = 1000000060;

// The steps build on each other: each is judged against the modules left by those before it, so
// they can't be reordered or run alone.
TEST_F(Modules, VersionsByPathAndTimeStamp) {
  std::string pa = a_.Write("plant.tlm", "first\n", kT0);
  std::string pb = b_.Write("plant.tlm", "other\n", kT0);

  struct Step {
    const char *what;
    std::string open;  // name passed to the opener
    time_t touch;      // new time stamp of a's file before opening, or 0
    int status;
    const char *name;  // versioned name
    std::string filename;
    // Counted per version, so it starts at 1 again whenever a new version is made.
    unsigned long times_opened;
  };
  // An opening is compared with the newest version only. In the last step the file in a_ has the
  // same path and stamp as plant.tlm<1>, but the newest is <2> from b_, so the result is a new <3>
  // and not a reuse of <1>.
  const std::vector<Step> steps = {
      {"first reading", "plant.tlm", 0, MOD_NEW, "plant.tlm<0>", pa, 1},
      {"unchanged file again", "plant.tlm", 0, MOD_REOPENED, "plant.tlm<0>", pa, 2},
      {"by its full path, still the same file", pa, 0, MOD_REOPENED, "plant.tlm<0>", pa,
       3},
      {"touched", "plant.tlm", kT1, MOD_NEW_VERSION, "plant.tlm<1>", pa, 1},
      {"touched version read again", "plant.tlm", 0, MOD_REOPENED, "plant.tlm<1>", pa, 2},
      {"same base name from another directory", pb, 0, MOD_NEW_VERSION, "plant.tlm<2>",
       pb, 1},
      {"back to the first directory", pa, 0, MOD_NEW_VERSION, "plant.tlm<3>", pa, 1},
  };
  std::vector<Module *> made;
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    if (s.touch != 0) TempDir::SetMtime(pa, s.touch);
    int status = 99;
    std::vector<Tok> toks;
    Module *m = ReadModule(s.open, &status, &toks);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(status, s.status);
    EXPECT_STREQ(Tlm_ModuleName(m), s.name);
    EXPECT_EQ(Tlm_ModuleFileName(m), s.filename);
    EXPECT_STREQ(Tlm_ModuleBestName(m), s.filename.c_str());
    EXPECT_EQ(Tlm_ModuleTimesOpened(m), s.times_opened);
    // The files hold one word each, so a single token shows that a reopened module is read again
    // from its start.
    EXPECT_EQ(toks.size(), 1u);
    EXPECT_EQ(Tlm_CurrentModule(), nullptr);
    made.push_back(m);
  }
  // Entries of made by version: 0 to 2 are <0>, 3 and 4 are <1>, 5 is <2> and 6 is <3>. A reopened
  // module is the same object, not a copy.
  EXPECT_EQ(made[0], made[1]);
  EXPECT_EQ(made[3], made[4]);

  // Lookup by versioned name: the newest whose version is at most N.
  EXPECT_EQ(Tlm_GetModuleByName("plant.tlm<0>"), made[0]);
  EXPECT_EQ(Tlm_GetModuleByName("plant.tlm<1>"), made[3]);
  // Blanks around the name are ignored, and <7> falls back to the newest version not above 7,
  // which is <3>.
  EXPECT_EQ(Tlm_GetModuleByName("  plant.tlm<7> \t"), made[6]);
  // A directory in front of the base name plays no part in the lookup.
  EXPECT_EQ(Tlm_GetModuleByName("dir/plant.tlm<2>"), made[5]);
  EXPECT_EQ(Tlm_GetModuleByName("nothing.tlm<0>"), nullptr);
  // A missing, empty, non-numeric or unclosed version and a missing base name are all format
  // errors, reported with the name as given. The unknown but well-formed name above simply finds
  // nothing.
  for (const char *bad :
       {"plant.tlm", "plant.tlm<>", "plant.tlm<x>", "plant.tlm<1", "<1>"}) {
    SCOPED_TRACE(bad);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Tlm_GetModuleByName(bad), nullptr);
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        std::string("Bad format for module name ") + bad + ", no version number found\n");
  }

  // The time stamp reads back as set.
  struct tm *when = Tlm_ModuleTimeModified(made[0]);
  ASSERT_NE(when, nullptr);
  // The file on disk carries kT1 by now, but version <0> keeps the stamp it was opened with.
  time_t t0 = kT0;
  struct tm expected_tm;
  // Filling a struct of the test's own keeps the expected value apart from whatever storage the
  // returned pointer refers to.
  localtime_r(&t0, &expected_tm);
  EXPECT_EQ(when->tm_year, expected_tm.tm_year);
  EXPECT_EQ(when->tm_min, expected_tm.tm_min);
  EXPECT_EQ(when->tm_sec, expected_tm.tm_sec);

  // asctime_r needs at least 26 bytes and ends its text with a newline, which is why the expected
  // listing adds none after the date.
  char date[64];
  asctime_r(&expected_tm, date);
  ::testing::internal::CaptureStdout();
  Tlm_WriteModule(stdout, made[0]);
  fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "MODULE: plant.tlm<0>\nFILENAME: " + pa + "\nCLOSED\nFILE DATE: " + date);
}

TEST_F(Modules, ConflictsWithAnOpenModuleAreRefused) {
  std::string pa = a_.Write("loop.tlm", "one two\n", kT0);
  std::string pb = b_.Write("loop.tlm", "other\n", kT0);
  int status = 99;
  // Opened directly and not through ReadModule, which would read it to the end and close it before
  // the conflicts could arise.
  Module *open = Tlm_OpenModule(pa.c_str(), &status);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(status, MOD_NEW);

  struct Case {
    const char *what;
    std::string name;
    time_t touch;
    int status;
    bool same_module;
    std::string message;
  };
  // The touched case comes last because the new time stamp stays on the file and would turn the
  // self-inclusion case into a time stamp conflict.
  const std::vector<Case> cases = {
      {"the same file: it includes itself", pa, 0, MOD_INCLUDES_ITSELF, true,
       "Tlm-Warn: Module loop.tlm includes itself either directly or indirectly\n"
       "\tIgnoring....\n"},
      {"another file of the base name", pb, 0, MOD_OPEN_FAILED, false,
       "While reading file \"" + pa +
           "\" for module loop.tlm,\n\treceived a request to read \"" + pb +
           "\" as module loop.tlm\n"},
      {"the open file was touched", pa, kT1, MOD_OPEN_FAILED, false,
       "Timestamp on file \"" + pa + "\" changed\nwhile file was open for reading\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.touch != 0) TempDir::SetMtime(pa, c.touch);
    ::testing::internal::CaptureStderr();
    Module *m = Tlm_OpenModule(c.name.c_str(), &status);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(m, c.same_module ? open : nullptr);
    // A refused opening must leave the outer module current, whichever status it gives.
    EXPECT_EQ(Tlm_CurrentModule(), open);
  }
  // The open module is still read to its end.
  EXPECT_EQ(LexAll(), std::vector<Tok>({Id("one", 1), Id("two", 1)}));
  EXPECT_EQ(Tlm_CurrentModule(), nullptr);
}

TEST_F(Modules, OnlyRegularFilesAreFound) {
  ASSERT_EQ(mkdir(a_.File("dir.tlm").c_str(), 0755), 0);
  // Opening a FIFO for reading blocks until a writer appears, so a search that tried to open this
  // one would hang instead of failing.
  ASSERT_EQ(mkfifo(a_.File("fifo.tlm").c_str(), 0644), 0);
  std::string in_b = b_.Write("fifo.tlm", "behind\n");

  int status = 99;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Tlm_OpenModule(a_.File("dir.tlm").c_str(), &status), nullptr);
  EXPECT_EQ(status, MOD_NOT_FOUND);
  // With a bare name the search goes through both directories. The one in a_ is rejected for being
  // a directory, and b_ has no such entry.
  EXPECT_EQ(Tlm_OpenModule("dir.tlm", &status), nullptr);
  EXPECT_EQ(status, MOD_NOT_FOUND);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Unable to locate file for module " + a_.File("dir.tlm") +
                "\nUnable to locate file for module dir.tlm\n");

  // The FIFO in the first directory is passed over for the file behind it.
  std::vector<Tok> toks;
  Module *m = ReadModule("fifo.tlm", &status, &toks);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(status, MOD_NEW);
  EXPECT_EQ(Tlm_ModuleFileName(m), in_b);
  EXPECT_EQ(toks, std::vector<Tok>({Id("behind", 1)}));
}

TEST_F(Modules, SearchPathAndFailures) {
  std::string in_b = b_.Write("deep.tlm", "x\n");
  // Both entries now end in "/", and the file is only in b_, so the search has to fail in a_ first
  // and then join the path without adding a second slash.
  ASSERT_EQ(
      Tlm_SetPathList("TRELMOLIBRARY", (a_.path() + "/;" + b_.path() + "/").c_str()), 0);
  int status = 99;
  Module *m = ReadModule("deep.tlm", &status);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Tlm_ModuleFileName(m), in_b);  // no doubled "/"
  EXPECT_STREQ(Tlm_ModuleName(m), "deep.tlm<0>");

  ::testing::internal::CaptureStderr();
  // An empty or null name is refused without a message, so the captured text holds only the line
  // for missing.tlm. The status pointer may be null as well.
  EXPECT_EQ(Tlm_OpenModule("", &status), nullptr);
  EXPECT_EQ(status, MOD_NAME_MISSING);
  EXPECT_EQ(Tlm_OpenModule(nullptr, nullptr), nullptr);
  EXPECT_EQ(Tlm_OpenModule("missing.tlm", &status), nullptr);
  EXPECT_EQ(status, MOD_NOT_FOUND);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Unable to locate file for module missing.tlm\n");

  // Root can read a file whatever its mode bits, so this part would fail when run as root.
  if (geteuid() != 0) {
    std::string locked = a_.Write("locked.tlm", "x\n");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Tlm_OpenModule("locked.tlm", &status), nullptr);
    // A file that exists but can't be read counts as found, hence MOD_OPEN_FAILED and not
    // MOD_NOT_FOUND.
    EXPECT_EQ(status, MOD_OPEN_FAILED);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Directory protections don't allow you to access " + a_.File("locked.tlm") +
                  ".\n");
  }

  ASSERT_EQ(Tlm_SetPathList("TRELMOLIBRARY", "unused"), 0);
  // Nothing is open here, and 1 is the answer for that.
  EXPECT_EQ(Tlm_CloseCurrentModule(), 1);
}

TEST_F(Modules, StringModules) {
  int status = 99;
  Module *first = Tlm_OpenStringModule("a b", &status, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(status, MOD_NEW);
  // The number is read back, and later names are worked out from it, so the test doesn't depend on
  // where the counter stands. With n = 1 the names are _global_1<0>, x_global_2<0> and, for the
  // clash, d_global_3.
  long n = Tlm_ModuleStringIndex(first);
  EXPECT_GE(n, 1);
  EXPECT_EQ(Tlm_ModuleName(first), "_global_" + std::to_string(n) + "<0>");
  EXPECT_STREQ(Tlm_ModuleBestName(first), Tlm_ModuleName(first));
  EXPECT_STREQ(Tlm_ModuleFileName(first), "");
  EXPECT_STREQ(Tlm_ModuleString(first), "a b");
  EXPECT_EQ(LexAll(), std::vector<Tok>({Id("a", 1), Id("b", 1)}));

  // An empty string is valid input: the module is opened and yields no tokens. The third argument
  // goes in front of "_global_".
  Module *second = Tlm_OpenStringModule("", &status, "x");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Tlm_ModuleName(second), "x_global_" + std::to_string(n + 1) + "<0>");
  EXPECT_EQ(LexAll(), std::vector<Tok>());
  EXPECT_EQ(Tlm_GetModuleByName(("x_global_" + std::to_string(n + 1) + "<0>").c_str()),
            second);

  // A file whose base name is the next string module's name.
  std::string clash = "d_global_" + std::to_string(n + 2);
  int fstatus = 99;
  // Once read, the file is closed but stays in the module list, and that is enough to occupy the
  // name.
  ASSERT_NE(ReadModule(a_.Write(clash, "z\n"), &fstatus), nullptr);
  ::testing::internal::CaptureStderr();
  // A string module never becomes version <1> of a file module. The opening fails and nothing is
  // left current.
  EXPECT_EQ(Tlm_OpenStringModule("text", &status, "d"), nullptr);
  EXPECT_EQ(status, MOD_FAILURE);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "String buffer \"" + clash + "\" misunderstoodwhile opening for reading\n");
  EXPECT_EQ(Tlm_CurrentModule(), nullptr);

  // Unlike "", a null string is treated as missing.
  EXPECT_EQ(Tlm_OpenStringModule(nullptr, &status, "x"), nullptr);
  EXPECT_EQ(status, MOD_NAME_MISSING);

  // GLOBAL statement lists are kept by string modules only.
  Module *file = Tlm_GetModuleByName((clash + "<0>").c_str());
  ASSERT_NE(file, nullptr);
  // The addresses of these locals serve as list elements, so nothing may free them. They only need
  // to be told apart.
  int dummy1 = 1, dummy2 = 2;
  gl_list_t l1 = gl_create(2);
  gl_append(l1, &dummy1);
  gl_list_t l2 = gl_create(2);
  gl_append(l2, &dummy2);
  gl_list_t empty = gl_create(2);
  // On -1 the list isn't taken over: l1 is offered again below, and the empty list is destroyed by
  // the test.
  EXPECT_EQ(Tlm_AddModuleStatements(file, l1), -1);
  EXPECT_EQ(Tlm_AddModuleStatements(first, empty), -1);
  EXPECT_EQ(Tlm_AddModuleStatements(nullptr, l1), -1);
  // The first list accepted (0) becomes the module's own, so the test must not destroy l1. For a
  // later one (1) the elements are appended to l1, and the l2 container stays with the caller.
  EXPECT_EQ(Tlm_AddModuleStatements(first, l1), 0);
  EXPECT_EQ(Tlm_AddModuleStatements(first, l2), 1);
  gl_destroy(l2);
  gl_destroy(empty);
  EXPECT_EQ(Tlm_ModuleStatements(first), l1);
  EXPECT_EQ(gl_length(l1), 2u);

  // The caller destroys the returned list, but its entries are the modules' own name pointers,
  // compared here by address. gl_fetch counts from 1.
  gl_list_t strings = Tlm_ModuleList(1);
  ASSERT_NE(strings, nullptr);
  ASSERT_EQ(gl_length(strings), 2u);
  EXPECT_EQ(gl_fetch(strings, 1), second->name);  // newest first
  EXPECT_EQ(gl_fetch(strings, 2), first->name);
  gl_destroy(strings);
  // Kind 2 holds the string modules that have statements, so second is left out.
  gl_list_t globals = Tlm_ModuleList(2);
  ASSERT_EQ(gl_length(globals), 1u);
  EXPECT_EQ(gl_fetch(globals, 1), first->name);
  gl_destroy(globals);
  gl_list_t typed = Tlm_ModuleList(0);  // the library holds no type of theirs
  EXPECT_EQ(gl_length(typed), 0u);
  gl_destroy(typed);
  // Modules alone, with a lookup of the test's own.
  tlm_test::ScopedHook types(g_module_types_hook, [](Module *m) -> gl_list_t {
    gl_list_t l = gl_create(2);
    // String modules have a null filename, though Tlm_ModuleFileName reports "" for them. The
    // lookup therefore gives them an empty list, and kind 0 leaves them out.
    if (m->filename != nullptr) gl_append(l, const_cast<char *>(m->name));
    return l;
  });
  typed = Tlm_ModuleList(0);
  ASSERT_EQ(gl_length(typed), 1u);
  EXPECT_EQ(gl_fetch(typed, 1), file->name);
  gl_destroy(typed);
  // An unknown kind gives an empty list that still has to be destroyed. Null is returned when
  // there are no modules at all, as after the destruction below.
  gl_list_t none = Tlm_ModuleList(7);
  EXPECT_EQ(gl_length(none), 0u);
  gl_destroy(none);

  std::vector<void *> destroyed;
  // The callback has no argument for user data and a lambda without captures can't reach a local,
  // so the vector is passed through a static pointer, set before the call.
  static std::vector<void *> *sink;
  sink = &destroyed;
  Tlm_DestroyModules([](void *p) { sink->push_back(p); });
  // The callback gets each statement once, in list order, including the one that came from l2.
  EXPECT_EQ(destroyed, std::vector<void *>({&dummy1, &dummy2}));
  EXPECT_EQ(Tlm_ModuleList(1), nullptr);
  EXPECT_EQ(Tlm_GetModuleByName("x_global_1<0>"), nullptr);
}

// A string module still being read when the modules are destroyed: the
// lexer drops its buffer with it, so that the next module's end of input is
// the end of all input and none of the destroyed text comes back.
TEST_F(Modules, DestroyingAnOpenStringModuleStopsTheLexerReadingIt) {
  int status = 99;
  Module *m = Tlm_OpenStringModule("first second third", &status, "t");
  ASSERT_NE(m, nullptr);
  // Copied because the module, and its name with it, is gone by the time the message is compared.
  std::string name = m->name;
  // Taking one token leaves the lexer in the middle of the text, with "second third" still unread.
  ASSERT_EQ(zz_lex(), TOK_IDENTIFIER);
  EXPECT_STREQ(g_scan_value.id_ptr, "first");
  ::testing::internal::CaptureStderr();
  Tlm_DestroyModules(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Module " + name + " being destroyed while opened by lexer\n");
  EXPECT_EQ(Tlm_CurrentModule(), nullptr);
  EXPECT_EQ(ScanBufferDepth(), 0);
  ASSERT_NE(Tlm_OpenStringModule("fresh", &status, "t"), nullptr);
  EXPECT_EQ(LexAll(), std::vector<Tok>({Id("fresh", 1)}));
  // If the old buffer were still stacked, the end of "fresh" would lead back into it and give
  // "second" here instead of 0.
  EXPECT_EQ(zz_lex(), 0);
  EXPECT_EQ(Tlm_CurrentModule(), nullptr);
}

TEST_F(Modules, ProvideAliases) {
  std::string p1 = a_.Write("lib1.tlm", "one\n");
  std::string p2 = a_.Write("lib2.tlm", "two\n");
  int status = 99;
  Module *m1 = Tlm_OpenModule(p1.c_str(), &status);
  ASSERT_NE(m1, nullptr);
  // Results seen in this test: 0 for a new alias, 1 for the module's own name, 2 for an alias it
  // already provides, 3 for one taken over from another module, -2 for the name of a real module
  // and -4 for unusable arguments.
  EXPECT_EQ(Tlm_ModuleCreateAlias(m1, "lib1.tlm"), 1);  // its own name
  EXPECT_EQ(Tlm_ModuleCreateAlias(m1, "shared.tlm"), 0);
  EXPECT_EQ(Tlm_ModuleCreateAlias(m1, "shared.tlm"), 2);
  EXPECT_EQ(Tlm_ModuleCreateAlias(m1, ""), -4);
  EXPECT_EQ(Tlm_ModuleCreateAlias(m1, nullptr), -4);
  LexAll();

  // REQUIRE of a provided name opens nothing.
  Module *got = Tlm_RequireModule("shared.tlm", &status);
  // REQUIRE returns the alias entry itself, with provided_by leading to the real module, while the
  // lookup by versioned name follows that link and returns m1.
  EXPECT_EQ(status, MOD_EXISTS);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->provided_by, m1);
  EXPECT_EQ(Tlm_GetModuleByName("shared.tlm<0>"), m1);

  Module *m2 = Tlm_OpenModule(p2.c_str(), &status);
  ASSERT_NE(m2, nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Tlm_ModuleCreateAlias(m2, "shared.tlm"), 3);
  EXPECT_EQ(Tlm_ModuleCreateAlias(m2, "lib1.tlm"), -2);
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "Warning: PROVIDE \"shared.tlm\" in file \"" + p2 +
          "\" overwrites\n  PROVIDE \"shared.tlm\" in file \"" + p1 +
          "\"\nError: File \"" + p2 +
          "\" cannot PROVIDE \"lib1.tlm\"\n  because a module with that name already "
          "exists (lib1.tlm<0>)\n");
  EXPECT_EQ(Tlm_GetModuleByName("shared.tlm<0>"), m2);
  // Fetched through REQUIRE because the lookup by name would give m2. Aliases of aliases are
  // refused, so provided_by leads to a real module in one step.
  Module *alias = Tlm_RequireModule("shared.tlm", &status);
  ASSERT_NE(alias, nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Tlm_ModuleCreateAlias(alias, "x.tlm"), -4);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error: Tlm_ModuleCreateAlias: Module shared.tlm<0> is a module-alias\n"
            "  Module to alias must not be a module-alias\n");
  // Finishes m2, so that the tokens collected next come from the new file alone.
  LexAll();

  // A real file of the provided name replaces the alias.
  std::string ps = b_.Write("shared.tlm", "real\n");
  std::vector<Tok> toks;
  // The alias gives up its name and version to the file, so the result is shared.tlm<0> and not
  // <1>.
  Module *real = ReadModule(ps, &status, &toks);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(status, MOD_REPLACED_ALIAS);
  EXPECT_STREQ(Tlm_ModuleName(real), "shared.tlm<0>");
  EXPECT_EQ(Tlm_GetModuleByName("shared.tlm<0>"), real);
  EXPECT_EQ(toks, std::vector<Tok>({Id("real", 1)}));
}

// No module is opened in this test, so the list queries run without any module list, and the
// others are given a null module.
TEST_F(Modules, NullQueriesAreNeutral) {
  EXPECT_STREQ(Tlm_ModuleName(nullptr), "");
  EXPECT_STREQ(Tlm_ModuleFileName(nullptr), "");
  EXPECT_STREQ(Tlm_ModuleBestName(nullptr), "");
  EXPECT_EQ(Tlm_ModuleString(nullptr), nullptr);
  EXPECT_EQ(Tlm_ModuleStatements(nullptr), nullptr);
  EXPECT_EQ(Tlm_ModuleTimesOpened(nullptr), 0u);
  EXPECT_EQ(Tlm_ModuleTimeModified(nullptr), nullptr);
  EXPECT_EQ(Tlm_ModuleStringIndex(nullptr), -1);
  EXPECT_EQ(Tlm_GetModuleByName("a<0>"), nullptr);  // no module list
  EXPECT_EQ(Tlm_ModuleList(0), nullptr);
  EXPECT_EQ(Tlm_CloseCurrentModule(), 1);
  // Joining the suffixes checks their spelling and order in one comparison. The bar keeps the last
  // entry apart from the fifth.
  EXPECT_EQ(std::string(g_module_suffixes[0]) + g_module_suffixes[1] +
                g_module_suffixes[2] + g_module_suffixes[3] + g_module_suffixes[4] + "|" +
                g_module_suffixes[5],
            ".tlm.lib.t4c.t4l.t4u|");
}

}  // namespace
