// Shared by the type-definition tests (atom and constant definers, child
// table, diagnostics, type writer), which run with the compiler started
// (tests/support/start_up.h): a fixture that empties the type library down
// to the built-in types after each test, dimension records, and capture of the error and
// warning streams.
#ifndef TLM_TESTS_COMPILER_TYPEDEF_HELPERS_H
#define TLM_TESTS_COMPILER_TYPEDEF_HELPERS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "compiler/atomdef.h"
#include "compiler/dimen.h"
#include "compiler/evalue.h"
#include "compiler/library.h"
#include "compiler/prototype.h"
#include "compiler/setinst.h"
#include "compiler/typedesc.h"
#include "statement_helpers.h"
#include "tests/support/start_up.h"
#include "tests/support/streams.h"
#include "utilities/print.h"

namespace typedef_test {

// What a call printed on the error and on the warning stream.
using tlm_test::Output;
inline Output CaptureStreams(const std::function<void()> &fn) {
  return tlm_test::CaptureStreams(fn);
}

// The interned dimensions with exponent 1 for each base dimension named
// ("L", "M", ...) and 0 for the others.
inline const Dimensions *Dims(std::initializer_list<const char *> names) {
  Dimensions d;
  ClearDimensions(&d);
  for (const char *n : names) {
    Dimensions one;
    ParseDim(&one, n);
    for (int i = 0; i < NUM_DIMENS; i++) {
      if (Numerator(GetDimFraction(&one, i)) != 0)
        SetDimFraction(&d, i, GetDimFraction(&one, i));
    }
  }
  return FindOrAddDimen(&d);
}

// A type library holding the built-in types, emptied down to them after
// each test.
class TypeLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { g_compiler_warnings = 1; }
  void TearDown() override {
    Output out = CaptureStreams([] { ResetTypeLibrary(); });
    EXPECT_EQ(out.err, "");
    g_compiler_warnings = 1;
  }
  // Enters d in the library (which then owns it); fails the test when it
  // is not stored.
  static TypeDescription *Keep(TypeDescription *d) {
    EXPECT_NE(d, nullptr);
    if (d == nullptr) return nullptr;
    EXPECT_EQ(AddType(d), 1) << GetName(d);
    return d;
  }
};

}  // namespace typedef_test

#endif
