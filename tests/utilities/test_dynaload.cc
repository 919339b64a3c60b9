// Loading a real shared library built beside the tests: initialisation
// results, symbol lookup, double loads, unloading, and every message.
#include "utilities/dynaload.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#ifndef TLM_TESTLIB_PATH
#error "TLM_TESTLIB_PATH must name the test library"
#endif

namespace {

// The tests call the loader's load, symbol and unload functions on one real library and check both
// the returned values and the exact text written to standard error. A StderrCapture is set up
// before the loader calls, and its Finish hands back that text for one comparison at the end, so
// an unexpected message fails a test as surely as a missing one. The tests share the process and
// the loader's memory of loaded paths, so each unloads what it loaded successfully.
const char *const kLib = TLM_TESTLIB_PATH;

// Collects what is written to file descriptor 2 while it lives.
class StderrCapture {
 public:
  // Flushing first sends text buffered earlier to the old target. The descriptor itself is
  // redirected, not just the stream, so output written straight to descriptor 2 is caught too;
  // saved_ keeps a duplicate of the old target for the way back.
  StderrCapture() {
    fflush(stderr);
    saved_ = dup(2);
    file_ = tmpfile();
    dup2(fileno(file_), 2);
  }
  // A failed ASSERT leaves the test before its Finish call; saved_ is then still set, and the old
  // target is restored here.
  ~StderrCapture() {
    if (saved_ >= 0) Finish();
    fclose(file_);
  }
  std::string Finish() {
    // The flush must come before the descriptor is switched back, or buffered text would miss the
    // file.
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
    std::string text;
    // Descriptor 2 shared the file's offset, which now stands after the last byte written.
    rewind(file_);
    int c;
    while ((c = fgetc(file_)) != EOF) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  int saved_ = -1;
  FILE *file_ = nullptr;
};

TEST(DynamicLoad, LoadInitialiseFindAndUnload) {
  StderrCapture cap;
  ASSERT_EQ(Tlm_DynamicLoad(kLib, "tlm_testlib_init_ok"), 0);
  // The pointers found here lead into the loaded library, so they are used only before the unload
  // below.
  int *calls = static_cast<int *>(Tlm_DynamicSymbol(kLib, "tlm_testlib_init_calls"));
  ASSERT_NE(calls, nullptr);
  EXPECT_GE(*calls, 1);  // a failed initialisation elsewhere may have run it too
  int *value = static_cast<int *>(Tlm_DynamicSymbol(kLib, "tlm_testlib_value"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, 42);
  auto twice =
      reinterpret_cast<int (*)(int)>(Tlm_DynamicSymbol(kLib, "tlm_testlib_twice"));
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice(21), 42);
  EXPECT_EQ(Tlm_DynamicSymbol(kLib, "no_such_symbol"), nullptr);
  EXPECT_EQ(Tlm_DynamicUnLoad(kLib), 1);  // nonzero: unloaded
  EXPECT_EQ(Tlm_DynamicSymbol(kLib, "tlm_testlib_value"), nullptr);
  EXPECT_EQ(cap.Finish(), "Unable to find needed symbol no_such_symbol in " +
                              std::string(kLib) + "\n" + "Error type unknown\n" +
                              "Tlm_DynamicUnLoad: forgetting " + kLib + " \n" +
                              "Unable to find needed library " + kLib + "\n");
}

// Two loads of one path warn once and give two entries; one unload removes
// the newer and leaves the older findable.
TEST(DynamicLoad, SecondLoadWarnsAndAddsAnEntry) {
  StderrCapture cap;
  ASSERT_EQ(Tlm_DynamicLoad(kLib, nullptr), 0);
  int *calls = static_cast<int *>(Tlm_DynamicSymbol(kLib, "tlm_testlib_init_calls"));
  ASSERT_NE(calls, nullptr);
  // Only the difference is tested, since the counter may not start at 0 here.
  const int before = *calls;
  ASSERT_EQ(Tlm_DynamicLoad(kLib, "tlm_testlib_init_ok"), 0);
  EXPECT_EQ(*calls, before + 1);  // the second load runs the function again
  EXPECT_EQ(Tlm_DynamicUnLoad(kLib), 1);
  EXPECT_NE(Tlm_DynamicSymbol(kLib, "tlm_testlib_value"), nullptr);
  EXPECT_EQ(Tlm_DynamicUnLoad(kLib), 1);
  EXPECT_EQ(Tlm_DynamicUnLoad(kLib), -3);
  std::string lib(kLib);
  EXPECT_EQ(cap.Finish(), "Attempt to load already loaded " + lib + "\n" +
                              "Tlm_DynamicUnLoad: forgetting " + lib + " \n" +
                              "Tlm_DynamicUnLoad: forgetting " + lib + " \n" +
                              "Tlm_DynamicUnLoad: unable to remember " + lib + "\n");
}

// Paths are compared as texts: another spelling of the same file is its own
// entry.
TEST(DynamicLoad, PathsAreComparedAsText) {
  std::string lib(kLib);
  // Puts "/./" in place of the last slash: "/a/b.so" becomes "/a/./b.so". This needs a slash in
  // the path.
  std::string other =
      lib.substr(0, lib.rfind('/')) + "/./" + lib.substr(lib.rfind('/') + 1);
  StderrCapture cap;
  ASSERT_EQ(Tlm_DynamicLoad(kLib, nullptr), 0);
  ASSERT_EQ(Tlm_DynamicLoad(other.c_str(), nullptr), 0);
  EXPECT_EQ(Tlm_DynamicUnLoad(kLib), 1);
  EXPECT_EQ(Tlm_DynamicUnLoad(kLib), -3);
  EXPECT_EQ(Tlm_DynamicUnLoad(other.c_str()), 1);
  EXPECT_EQ(cap.Finish(), "Tlm_DynamicUnLoad: forgetting " + lib + " \n" +
                              "Tlm_DynamicUnLoad: unable to remember " + lib + "\n" +
                              "Tlm_DynamicUnLoad: forgetting " + other + " \n");
}

TEST(DynamicLoad, InitialisationFailureIsReturnedAndNotRemembered) {
  std::string lib(kLib);
  StderrCapture cap;
  EXPECT_EQ(Tlm_DynamicLoad(kLib, "tlm_testlib_init_five"), 5);
  // A null result with the "needed library" message shows that the failed load left no entry, so
  // no unload is needed.
  EXPECT_EQ(Tlm_DynamicSymbol(kLib, "tlm_testlib_value"), nullptr);
  EXPECT_EQ(Tlm_DynamicLoad(kLib, "tlm_testlib_missing"), 1);
  EXPECT_EQ(Tlm_DynamicSymbol(kLib, "tlm_testlib_value"), nullptr);
  EXPECT_EQ(cap.Finish(), "Unable to find needed library " + lib + "\n" +
                              "Tlm_DynamicLoad: Required function not found\n" +
                              "Unable to find needed library " + lib + "\n");
}

TEST(DynamicLoad, BadPathsAndNullArguments) {
  StderrCapture cap;
  EXPECT_EQ(Tlm_DynamicLoad("/nonexistent/libnothing.so", nullptr), 1);
  // A null path ends like a file that cannot be opened: result 1 and the same message.
  EXPECT_EQ(Tlm_DynamicLoad(nullptr, nullptr), 1);
  EXPECT_EQ(Tlm_DynamicSymbol(nullptr, "f"), nullptr);
  EXPECT_EQ(Tlm_DynamicSymbol("lib.so", nullptr), nullptr);
  EXPECT_EQ(Tlm_DynamicUnLoad("never/loaded.so"), -3);
  EXPECT_EQ(Tlm_DynamicUnLoad(nullptr), -3);
  EXPECT_EQ(cap.Finish(),
            "Tlm_DynamicLoad: LoadLibrary failed\n"
            "Tlm_DynamicLoad: LoadLibrary failed\n"
            "Unable to find needed library or function (f) in ((null))\n"
            "Unable to find needed library or function ((null)) in (lib.so)\n"
            "Tlm_DynamicUnLoad: unable to remember never/loaded.so\n"
            "Tlm_DynamicUnLoad: unable to remember (null)\n");
}

}  // namespace
