// The external-function registry: what start-up registers, start-up again
// after shut-down, registration in place with kinds and tables, refusals,
// lookups by name and kind, the glass-box entries, and the two listings in
// the registry's order. Each test starts and stops the compiler itself.
#include "compiler/extfunc_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "compiler/compiler.h"
#include "compiler/extfunc_builtins.h"
#include "compiler/instance_visit.h"
#include "tests/support/capture.h"
#include "tests/support/streams.h"
#include "utilities/print.h"

namespace {

// Test callbacks of every shape; none is called here, they only need
// distinct addresses.
int InitA(ExtCallContext *, Instance *, gl_list_t) { return 0; }
int InitB(ExtCallContext *, Instance *, gl_list_t) { return 0; }
int ValueA(ExtCallContext *, long, long, double *, double *, double *) { return 0; }
int ValueB(ExtCallContext *, long, long, double *, double *, double *) { return 0; }
int RunA(ExtCallContext *, Instance *, gl_list_t) { return 0; }
int RunB(ExtCallContext *, Instance *, gl_list_t) { return 0; }
int Res0(int *, int *, int *, double *, double *, double *, double *) { return 0; }
int Res1(int *, int *, int *, double *, double *, double *, double *) { return 0; }
int Grad0(int *, int *, int *, double *, double *, double *, double *) { return 0; }
int Grad1(int *, int *, int *, double *, double *, double *, double *) { return 0; }

// Three entries, although some tests register a length of 1 or 2. The entry after a registered
// length of 2 is then a real function, so a lookup that ignored the length would return it instead
// of failing.
const ExtGlassBoxFunc kResiduals[] = {Res0, Res1, Res1};
const ExtGlassBoxFunc kGradients[] = {Grad0, Grad1, Grad1};
// Two entries, the second null, so it may be registered with a length of at most 2.
const ExtGlassBoxFunc kHoleResiduals[] = {Res0, nullptr};

// Each record is listed as {{name} {help}} followed by a space, and that space also follows the
// last one.
const char *const kBuiltinListing =
    "{{tlm_free_all_variables} {the efficient version of TRELMO III clear}} ";

// The library hands over an allocated string that the caller must free, so it is copied into out
// first.
std::string Listing() {
  char *s = ExtFuncLibraryString();
  std::string out = s;
  free(s);
  return out;
}

std::string Printed() {
  return tlm_test::Capture([](FILE *f) { PrintExtFuncLibrary(f); });
}

// Registrations of each kind, so that tests run over all three.
int AddBlackBox(const char *name, ExtBBoxInitFunc init, ExtBBoxFunc value,
                ExtBBoxFunc deriv, unsigned long in, unsigned long out,
                const char *help) {
  // The two zeros are the table length and the user word, neither of which these black boxes need.
  return AddUserFunction(name, EXTFUNC_BLACKBOX, init, value, deriv, 0, 0, in, out, help);
}
// The default tables have three entries, so len must not exceed 3 with them. The number of outputs
// is always passed as 0.
int AddGlassBox(const char *name, unsigned long len, unsigned long in, const char *help,
                const ExtGlassBoxFunc *res = kResiduals,
                const ExtGlassBoxFunc *grad = kGradients) {
  return AddUserFunction(name, EXTFUNC_GLASSBOX, nullptr, res, grad, len, 0, in, 0, help);
}
int AddMethod(const char *name, ExtMethodRun run, unsigned long in, const char *help) {
  // The procedure travels in the parameter that holds the value callback for a black box. The two
  // null pointers are init and derivative, which a METHOD procedure may not have.
  return AddUserFunction(name, EXTFUNC_METHOD, nullptr, run, nullptr, 0, 0, in, 0, help);
}

// A registration that must be refused, with the message it prints.
struct Refusal {
  const char *what;
  // A plain function pointer, so the lambdas in the tables can't capture anything; they work on
  // the names and tables at file level.
  int (*attempt)();
  const char *message;
};

class Registry : public ::testing::Test {
 protected:
  // Each test starts with a registry holding just the built-in procedure.
  void SetUp() override { ASSERT_EQ(Tlm_CompilerInit(0), 0); }
  void TearDown() override { Tlm_CompilerDestroy(); }

  // What fn printed on the error stream.
  template <typename Fn>
  static std::string Errors(Fn fn) {
    return tlm_test::CaptureStreams(fn).err;
  }

  // Each attempt gives 1 and prints its message.
  template <size_t N>
  static void ExpectRefused(const Refusal (&cases)[N]) {
    for (const Refusal &c : cases) {
      SCOPED_TRACE(c.what);
      // The initial 0 is not the expected result, so the check below fails unless the attempt
      // returns 1.
      int result = 0;
      EXPECT_EQ(Errors([&] { result = c.attempt(); }), c.message);
      EXPECT_EQ(result, 1);
    }
  }
};

TEST_F(Registry, StartUpRegistersOnlyTheFreeAllVariablesProcedure) {
  EXPECT_EQ(Listing(), kBuiltinListing);
  // The last argument, which would receive the reason of a failure, may be null.
  ExtFunc *f = LookupExtFuncOfKind("tlm_free_all_variables", EXTFUNC_METHOD, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(ExtFuncName(f), "tlm_free_all_variables");
  EXPECT_EQ(GetExtFuncRun(f), &Tlm_FreeAllVars);
  EXPECT_EQ(ExtFuncNumInputs(f), 1u);
  EXPECT_EQ(ExtFuncNumOutputs(f), 0u);
  EXPECT_EQ(ExtFuncUserWord(f), 0u);
  EXPECT_EQ(GetExtFuncInit(f), nullptr);
  EXPECT_EQ(GetExtFuncDeriv(f), nullptr);
  // The solver's procedures come with the solver; until then, not there.
  for (const char *name :
       {"do_solve", "do_finite_difference", "do_sensitivity", "do_sensitivity_all"}) {
    EXPECT_EQ(LookupExtFunc(name), nullptr) << name;
  }
}

TEST_F(Registry, StartingAgainAfterShutDownGivesAFreshRegistry) {
  ASSERT_EQ(AddBlackBox("pump", InitA, ValueA, nullptr, 2, 1, "a pump"), 0);
  ASSERT_NE(LookupExtFunc("pump"), nullptr);
  // Without a registry a lookup finds nothing and a registration returns 1; the next two lines
  // check both.
  Tlm_CompilerDestroy();
  EXPECT_EQ(LookupExtFunc("tlm_free_all_variables"), nullptr);
  EXPECT_EQ(AddMethod("late", RunA, 0, nullptr), 1);  // no registry
  // The second start leaves a running compiler for TearDown to shut down, and shows that "pump"
  // did not survive.
  ASSERT_EQ(Tlm_CompilerInit(0), 0);
  EXPECT_EQ(LookupExtFunc("pump"), nullptr);
  EXPECT_EQ(Listing(), kBuiltinListing);
}

TEST_F(Registry, BuiltinsRegisteredAgainUpdateTheirRecord) {
  ExtFunc *f = LookupExtFunc("tlm_free_all_variables");
  EXPECT_EQ(Builtins_Init(), 0);
  // The same pointer as before: a second registration fills the existing record, so pointers held
  // elsewhere stay valid.
  EXPECT_EQ(LookupExtFunc("tlm_free_all_variables"), f);
  std::string err = Errors([] { RegisterBuiltinUserFunctions(); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(Listing(), kBuiltinListing);
}

// A built-in whose name is taken by another kind is not registered, and
// the group reports it.
TEST_F(Registry, AFailedBuiltinRegistrationIsReported) {
  // The start-up has already registered the built-in, so the library is replaced by an empty one
  // in which a black box can take the name first.
  DestroyExtFuncLibrary();
  InitExtFuncLibrary();
  ASSERT_EQ(AddBlackBox("tlm_free_all_variables", InitA, ValueA, nullptr, 1, 1, nullptr),
            0);
  // The inner check runs while the error stream is captured, so one call yields both the result
  // and the message.
  EXPECT_EQ(Errors([] { EXPECT_EQ(Builtins_Init(), 1); }),
            "AddUserFunction: tlm_free_all_variables is registered as a black box; it "
            "cannot become a METHOD procedure.\n");
  // The group registration repeats the message of the refused function and adds a line of its own.
  EXPECT_EQ(Errors([] { RegisterBuiltinUserFunctions(); }),
            "AddUserFunction: tlm_free_all_variables is registered as a black box; it "
            "cannot become a METHOD procedure.\n"
            "Problem in Builtins_Init: Some user functions not created\n");
  // The refused registration left the black box as it was.
  EXPECT_EQ(GetExtFuncValue(LookupExtFunc("tlm_free_all_variables")), &ValueA);
}

// Registering a name a second time, per kind: the same record with the
// second registration's values, and no help after a registration without.
TEST_F(Registry, RegisteringTwiceUpdatesTheRecordInPlace) {
  // black box
  ASSERT_EQ(AddBlackBox("bb", InitA, ValueA, ValueA, 2, 3, "first"), 0);
  ExtFunc *bb = LookupExtFunc("bb");
  ASSERT_NE(bb, nullptr);
  EXPECT_STREQ(ExtFuncHelp(bb), "first");
  // Called directly, since the helper always passes 0 for the user word and this case needs 77.
  // Every other value differs from the first registration too, so a field that was not updated
  // would show.
  ASSERT_EQ(AddUserFunction("bb", EXTFUNC_BLACKBOX, InitB, ValueB, nullptr, 0, 77, 4, 1,
                            nullptr),
            0);
  EXPECT_EQ(LookupExtFunc("bb"), bb);
  EXPECT_EQ(GetExtFuncInit(bb), &InitB);
  EXPECT_EQ(GetExtFuncValue(bb), &ValueB);
  EXPECT_EQ(GetExtFuncDeriv(bb), nullptr);
  EXPECT_EQ(ExtFuncNumInputs(bb), 4u);
  EXPECT_EQ(ExtFuncNumOutputs(bb), 1u);
  EXPECT_EQ(ExtFuncUserWord(bb), 77u);
  EXPECT_EQ(ExtFuncHelp(bb), nullptr);

  // glass box: an equal and a longer table are taken
  ASSERT_EQ(AddGlassBox("gb", 2, 3, "residuals"), 0);
  ExtFunc *gb = LookupExtFunc("gb");
  // Equal length is allowed: 2 stays 2. The next registration grows the table from 2 to 3, and
  // only shrinking is refused.
  ASSERT_EQ(AddGlassBox("gb", 2, 5, "same length"), 0);
  EXPECT_EQ(ExtFuncNumInputs(gb), 5u);
  EXPECT_STREQ(ExtFuncHelp(gb), "same length");
  ASSERT_EQ(AddGlassBox("gb", 3, 6, nullptr), 0);
  EXPECT_EQ(LookupExtFunc("gb"), gb);
  EXPECT_EQ(ExtFuncTableLength(gb), 3u);
  // Compared by address: the record refers to the caller's table and holds no copy, so a
  // registered table must live as long as the record.
  EXPECT_EQ(GetExtFuncValueTable(gb), kResiduals);
  EXPECT_EQ(GetExtFuncDerivTable(gb), kGradients);
  EXPECT_EQ(ExtFuncHelp(gb), nullptr);

  // METHOD procedure
  ASSERT_EQ(AddMethod("mp", RunA, 2, "run it"), 0);
  ExtFunc *mp = LookupExtFunc("mp");
  // RunB replaces RunA, and the inputs go from 2 to 3, in the same record.
  ASSERT_EQ(AddMethod("mp", RunB, 3, "run it again"), 0);
  EXPECT_EQ(LookupExtFunc("mp"), mp);
  EXPECT_EQ(GetExtFuncRun(mp), &RunB);
  EXPECT_EQ(ExtFuncNumInputs(mp), 3u);
  EXPECT_STREQ(ExtFuncHelp(mp), "run it again");
}

// A record keeps its kind and its table length: such a registration is
// refused with a message and changes nothing.
TEST_F(Registry, AKindChangeOrAShorterTableIsRefused) {
  ASSERT_EQ(AddBlackBox("bb", InitA, ValueA, nullptr, 2, 1, "box"), 0);
  // Registered with length 3 so that the later attempt with length 2 counts as shrinking.
  ASSERT_EQ(AddGlassBox("gb", 3, 2, "glass"), 0);
  ASSERT_EQ(AddMethod("mp", RunA, 1, "proc"), 0);
  const Refusal cases[] = {
      {"black box to METHOD", [] { return AddMethod("bb", RunB, 1, nullptr); },
       "AddUserFunction: bb is registered as a black box; it cannot become a METHOD "
       "procedure.\n"},
      {"black box to glass box", [] { return AddGlassBox("bb", 3, 1, nullptr); },
       "AddUserFunction: bb is registered as a black box; it cannot become a glass "
       "box.\n"},
      {"glass box to black box",
       [] { return AddBlackBox("gb", InitB, ValueB, nullptr, 1, 1, nullptr); },
       "AddUserFunction: gb is registered as a glass box; it cannot become a black "
       "box.\n"},
      {"shorter table", [] { return AddGlassBox("gb", 2, 9, nullptr); },
       "AddUserFunction: glass box gb has tables of 3 entries; it cannot shrink to "
       "2.\n"},
      {"METHOD to black box",
       [] { return AddBlackBox("mp", nullptr, ValueB, nullptr, 1, 0, nullptr); },
       "AddUserFunction: mp is registered as a METHOD procedure; it cannot become a "
       "black box.\n"},
      {"the built-in to glass box",
       [] { return AddGlassBox("tlm_free_all_variables", 1, 1, nullptr); },
       "AddUserFunction: tlm_free_all_variables is registered as a METHOD procedure; "
       "it cannot become a glass box.\n"},
  };
  // From here on each record is compared with its first registration. The refused attempts used
  // other callbacks, counts or help, so a partial update would be seen.
  ExpectRefused(cases);
  ExtFunc *bb = LookupExtFunc("bb");
  EXPECT_EQ(ExtFuncKindOf(bb), EXTFUNC_BLACKBOX);
  EXPECT_EQ(GetExtFuncValue(bb), &ValueA);
  EXPECT_EQ(ExtFuncNumInputs(bb), 2u);
  EXPECT_STREQ(ExtFuncHelp(bb), "box");
  ExtFunc *gb = LookupExtFunc("gb");
  EXPECT_EQ(ExtFuncTableLength(gb), 3u);
  // Still 2, although the refused shorter table came with 9 inputs.
  EXPECT_EQ(ExtFuncNumInputs(gb), 2u);
  EXPECT_STREQ(ExtFuncHelp(gb), "glass");
  ExtFunc *mp = LookupExtFunc("mp");
  EXPECT_EQ(GetExtFuncRun(mp), &RunA);
  EXPECT_STREQ(ExtFuncHelp(mp), "proc");
  // The built-in is protected in the same way as a record registered by a test.
  EXPECT_EQ(GetExtFuncRun(LookupExtFunc("tlm_free_all_variables")), &Tlm_FreeAllVars);
}

// Registrations that could never be called safely are refused before
// anything is stored.
TEST_F(Registry, InconsistentRegistrationsAreRefused) {
  // Each case breaks one rule and tries to use an otherwise acceptable registration, so the
  // message shows which check stopped it. All but the first use the name "x": had one of them left
  // a record, a later case of another kind would print the message about changing kinds.
  const Refusal cases[] = {
      {"no kind",
       [] {
         return AddUserFunction("nk", EXTFUNC_NONE, nullptr, nullptr, nullptr, 0, 0, 0, 0,
                                nullptr);
       },
       "AddUserFunction: nk is registered without a kind.\n"},
      {"METHOD slot in a black box",
       [] {
         // RunA has the shape of a METHOD procedure. The callback's kind is compared with the
         // registered kind, so it can't end up in a slot that would be called with black-box
         // arguments.
         return AddUserFunction("x", EXTFUNC_BLACKBOX, InitA, RunA, nullptr, 0, 0, 1, 1,
                                nullptr);
       },
       "AddUserFunction: x is registered as a black box with a METHOD procedure "
       "callback.\n"},
      {"black-box derivative in a glass box",
       [] {
         // The residual table is right and only the derivative has the wrong shape, so the check
         // must cover both callbacks.
         return AddUserFunction("x", EXTFUNC_GLASSBOX, nullptr, kResiduals, ValueA, 3, 0,
                                1, 0, nullptr);
       },
       "AddUserFunction: x is registered as a glass box with a black box callback.\n"},
      {"glass-box table in a METHOD",
       [] {
         return AddUserFunction("x", EXTFUNC_METHOD, nullptr, kResiduals, nullptr, 3, 0,
                                1, 0, nullptr);
       },
       "AddUserFunction: x is registered as a METHOD procedure with a glass box "
       "callback.\n"},
      {"init of a METHOD",
       [] {
         return AddUserFunction("x", EXTFUNC_METHOD, InitA, RunA, nullptr, 0, 0, 1, 0,
                                nullptr);
       },
       "AddUserFunction: x, a METHOD procedure, has no init callback.\n"},
      {"derivative of a METHOD",
       [] {
         return AddUserFunction("x", EXTFUNC_METHOD, nullptr, RunA, RunB, 0, 0, 1, 0,
                                nullptr);
       },
       "AddUserFunction: x, a METHOD procedure, has no derivative.\n"},
      {"glass box without gradients",
       [] { return AddGlassBox("x", 3, 1, nullptr, kResiduals, nullptr); },
       "AddUserFunction: glass box x needs residual and gradient tables of at least one "
       "entry.\n"},
      {"glass box of length 0", [] { return AddGlassBox("x", 0, 1, nullptr); },
       "AddUserFunction: glass box x needs residual and gradient tables of at least one "
       "entry.\n"},
  };
  ExpectRefused(cases);
  // Nothing may be stored by a refusal, not even an empty record under the name.
  EXPECT_EQ(LookupExtFunc("x"), nullptr);
  EXPECT_EQ(LookupExtFunc("nk"), nullptr);
}

TEST_F(Registry, ANullNameIsRefusedAndFindsNothing) {
  // Refused with result 1 but without a message, unlike the other refusals.
  EXPECT_EQ(Errors([] { EXPECT_EQ(AddMethod(nullptr, RunA, 0, "h"), 1); }), "");
  EXPECT_EQ(LookupExtFunc(nullptr), nullptr);
  EXPECT_EQ(LookupExtFuncOfKind(nullptr, EXTFUNC_METHOD, nullptr), nullptr);
  // Removing by a null name gives null and, as the listing below shows, leaves the registry as it
  // was.
  EXPECT_EQ(RemoveExtFunc(nullptr), nullptr);
  EXPECT_EQ(Listing(), kBuiltinListing);
}

TEST_F(Registry, NamesDifferingInCaseAreTwoRecords) {
  ASSERT_EQ(AddMethod("alpha", RunA, 1, "lower"), 0);
  ASSERT_EQ(AddMethod("ALPHA", RunB, 2, "upper"), 0);
  ASSERT_EQ(AddMethod("Alpha", RunA, 3, "mixed"), 0);
  ExtFunc *lower = LookupExtFunc("alpha");
  ExtFunc *upper = LookupExtFunc("ALPHA");
  ExtFunc *mixed = LookupExtFunc("Alpha");
  ASSERT_NE(lower, nullptr);
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(mixed, nullptr);
  // The three pointers must differ pairwise. Comparing just two of them could miss that the third
  // name had updated one of those records.
  EXPECT_NE(lower, upper);
  EXPECT_NE(lower, mixed);
  EXPECT_NE(upper, mixed);
  EXPECT_EQ(ExtFuncNumInputs(lower), 1u);
  EXPECT_EQ(ExtFuncNumInputs(upper), 2u);
  EXPECT_EQ(ExtFuncNumInputs(mixed), 3u);
  // A fourth spelling that was never registered: the lookup does not fall back to a name equal but
  // for case.
  EXPECT_EQ(LookupExtFunc("aLPHA"), nullptr);
  // "Alpha" hashes to bucket 26, "alpha" and "ALPHA" to bucket 28 (newest
  // first), after the built-in in bucket 9.
  EXPECT_EQ(Listing(), std::string(kBuiltinListing) +
                           "{{Alpha} {mixed}} {{ALPHA} {upper}} {{alpha} {lower}} ");
}

TEST_F(Registry, LookupByKindTellsMissingFromWrongKind) {
  ASSERT_EQ(AddBlackBox("bb", InitA, ValueA, nullptr, 1, 1, nullptr), 0);
  ASSERT_EQ(AddGlassBox("gb", 2, 1, nullptr), 0);
  struct Case {
    const char *name;
    ExtFuncKind kind;
    ExtFuncLookup why;
  };
  const Case cases[] = {
      {"bb", EXTFUNC_BLACKBOX, EXTFUNC_FOUND},
      {"bb", EXTFUNC_GLASSBOX, EXTFUNC_WRONG_KIND},
      {"bb", EXTFUNC_METHOD, EXTFUNC_WRONG_KIND},
      {"gb", EXTFUNC_GLASSBOX, EXTFUNC_FOUND},
      {"gb", EXTFUNC_BLACKBOX, EXTFUNC_WRONG_KIND},
      {"tlm_free_all_variables", EXTFUNC_METHOD, EXTFUNC_FOUND},
      {"tlm_free_all_variables", EXTFUNC_BLACKBOX, EXTFUNC_WRONG_KIND},
      {"do_solve", EXTFUNC_METHOD, EXTFUNC_MISSING},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.kind));
    // Starts as "found", so for the failing cases the lookup has to write the reason itself.
    ExtFuncLookup why = EXTFUNC_FOUND;
    ExtFunc *f = LookupExtFuncOfKind(c.name, c.kind, &why);
    EXPECT_EQ(why, c.why);
    // A record of another kind is not returned at all: the caller gets null and can tell the
    // reason only from why.
    EXPECT_EQ(f, c.why == EXTFUNC_FOUND ? LookupExtFunc(c.name) : nullptr);
    // Leaving out the reason must not change the record that is returned.
    EXPECT_EQ(LookupExtFuncOfKind(c.name, c.kind, nullptr), f);
  }
}

// Every callback query answers only for its own kind, so no slot is read as
// a callback of another shape.
TEST_F(Registry, CallbackQueriesAnswerOnlyForTheirOwnKind) {
  // ValueA and ValueB differ so that the value and derivative queries can't be mixed up unnoticed.
  ASSERT_EQ(AddBlackBox("bb", InitA, ValueA, ValueB, 1, 1, nullptr), 0);
  ASSERT_EQ(AddGlassBox("gb", 2, 1, nullptr), 0);
  ASSERT_EQ(AddMethod("mp", RunA, 1, nullptr), 0);
  ExtFunc *bb = LookupExtFunc("bb");
  ExtFunc *gb = LookupExtFunc("gb");
  ExtFunc *mp = LookupExtFunc("mp");
  EXPECT_EQ(GetExtFuncInit(bb), &InitA);
  EXPECT_EQ(GetExtFuncValue(bb), &ValueA);
  EXPECT_EQ(GetExtFuncDeriv(bb), &ValueB);
  EXPECT_EQ(GetExtFuncRun(bb), nullptr);
  EXPECT_EQ(GetExtFuncValueTable(bb), nullptr);
  EXPECT_EQ(GetExtFuncDerivTable(bb), nullptr);
  EXPECT_EQ(ExtFuncTableLength(bb), 0u);
  // Both records do have something registered in the value position, a table and a procedure, yet
  // the black-box queries must give null for them.
  for (ExtFunc *f : {gb, mp}) {
    EXPECT_EQ(GetExtFuncInit(f), nullptr);
    EXPECT_EQ(GetExtFuncValue(f), nullptr);
    EXPECT_EQ(GetExtFuncDeriv(f), nullptr);
  }
  // A table must not be taken for a callable procedure.
  EXPECT_EQ(GetExtFuncRun(gb), nullptr);
  EXPECT_EQ(GetExtFuncValueTable(gb), kResiduals);
  EXPECT_EQ(GetExtFuncDerivTable(gb), kGradients);
  EXPECT_EQ(GetExtFuncRun(mp), &RunA);
  EXPECT_EQ(GetExtFuncValueTable(mp), nullptr);
  EXPECT_EQ(GetExtFuncDerivTable(mp), nullptr);
  EXPECT_EQ(ExtFuncTableLength(mp), 0u);
}

TEST_F(Registry, GlassBoxEntriesAreBoundsChecked) {
  ASSERT_EQ(AddGlassBox("gb", 2, 1, nullptr), 0);
  // Its residual table has two entries with null at index 1, while the gradient at that index
  // exists.
  ASSERT_EQ(AddGlassBox("holes", 2, 1, nullptr, kHoleResiduals), 0);
  ASSERT_EQ(AddBlackBox("bb", InitA, ValueA, nullptr, 1, 1, nullptr), 0);
  struct Case {
    const char *name;
    long index;
    GlassBoxEntry result;
    ExtGlassBoxFunc residual, gradient;
  };
  // 1L << 40 has only zeros in its low 32 bits. Cut down to a 32-bit int it would become 0, a
  // valid index, so the bounds check has to be made on the full long.
  const Case cases[] = {
      {"gb", 0, GLASSBOX_ENTRY_OK, Res0, Grad0},
      {"gb", 1, GLASSBOX_ENTRY_OK, Res1, Grad1},
      {"gb", 2, GLASSBOX_BAD_INDEX, nullptr, nullptr},  // the third entry is not its
      {"gb", -1, GLASSBOX_BAD_INDEX, nullptr, nullptr},
      {"gb", 1L << 40, GLASSBOX_BAD_INDEX, nullptr, nullptr},
      {"holes", 0, GLASSBOX_ENTRY_OK, Res0, Grad0},
      {"holes", 1, GLASSBOX_NO_FUNCTION, nullptr, nullptr},
      {"bb", 0, GLASSBOX_NOT_GLASSBOX, nullptr, nullptr},
      {"tlm_free_all_variables", 0, GLASSBOX_NOT_GLASSBOX, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.index));
    // Both start as real functions, so the null expected after a failure must have been written by
    // the call.
    ExtGlassBoxFunc res = Res1, grad = Grad1;
    EXPECT_EQ(GetGlassBoxEntry(LookupExtFunc(c.name), c.index, &res, &grad), c.result);
    EXPECT_EQ(res, c.residual);
    EXPECT_EQ(grad, c.gradient);
  }
  ExtGlassBoxFunc res = Res1, grad = Grad1;
  // A null record is reported like a function of another kind, so the result of a failed lookup
  // may be passed straight on.
  EXPECT_EQ(GetGlassBoxEntry(nullptr, 0, &res, &grad), GLASSBOX_NOT_GLASSBOX);
  EXPECT_EQ(res, nullptr);
  EXPECT_EQ(grad, nullptr);
}

TEST_F(Registry, TheListingIsEmptyForAnEmptyRegistryAndNamesMissingHelp) {
  // Start-up has already registered the built-in, so the library is replaced to get an empty one.
  DestroyExtFuncLibrary();
  InitExtFuncLibrary();
  EXPECT_EQ(Listing(), "");
  EXPECT_EQ(Printed(), "");
  ASSERT_EQ(AddBlackBox("valve", InitA, ValueA, nullptr, 1, 1, nullptr), 0);
  EXPECT_EQ(Listing(), "{{valve} {No help available.}} ");
}

// Buckets of the names: valve 5, tlm_free_all_variables 9, reactor and
// splitter 20 (splitter registered later, so first).
TEST_F(Registry, BothListingsFollowTheRegistryOrder) {
  // The help contains braces and the next one a line break. Both appear unchanged in the listings,
  // as nothing is escaped.
  ASSERT_EQ(AddBlackBox("reactor", InitA, ValueA, nullptr, 2, 2, "Reactor {model}"), 0);
  ASSERT_EQ(AddGlassBox("splitter", 1, 1, "splits\none stream"), 0);
  ASSERT_EQ(AddMethod("valve", RunA, 1, nullptr), 0);
  // The order differs from that of registration: "valve" was added last and comes first because
  // its bucket is the lowest.
  EXPECT_EQ(Listing(),
            "{{valve} {No help available.}} "
            "{{tlm_free_all_variables} {the efficient version of TRELMO III clear}} "
            "{{splitter} {splits\none stream}} "
            "{{reactor} {Reactor {model}}} ");
  // The printed form puts name and help on lines of their own. For a function without help it uses
  // another sentence than the string listing does.
  EXPECT_EQ(Printed(),
            "valve\n"
            "No help information available for this function\n"
            "tlm_free_all_variables\n"
            "the efficient version of TRELMO III clear\n"
            "splitter\n"
            "splits\none stream\n"
            "reactor\n"
            "Reactor {model}\n");
}

TEST_F(Registry, PrintingToANullStreamIsReported) {
  // With no stream to print to, the complaint goes to the error stream.
  EXPECT_EQ(Errors([] { PrintExtFuncLibrary(nullptr); }),
            "Invalid file handle in PrintExtFuncLibrary\n");
}

TEST_F(Registry, AddExtFuncStoresReplacesOrKeeps) {
  // A record made this way belongs to the test until AddExtFunc accepts it. It has a name and no
  // kind, so the callback queries below all give null.
  ExtFunc *bare = CreateExtFunc(AddSymbol("bare"));
  EXPECT_STREQ(ExtFuncName(bare), "bare");
  EXPECT_EQ(ExtFuncKindOf(bare), EXTFUNC_NONE);
  EXPECT_EQ(ExtFuncNumInputs(bare), 0u);
  EXPECT_EQ(ExtFuncNumOutputs(bare), 0u);
  EXPECT_EQ(ExtFuncHelp(bare), nullptr);
  EXPECT_EQ(ExtFuncUserWord(bare), 0u);
  EXPECT_EQ(GetExtFuncValue(bare), nullptr);
  EXPECT_EQ(GetExtFuncRun(bare), nullptr);
  EXPECT_EQ(GetExtFuncValueTable(bare), nullptr);
  // The result 1 means that the record is in the registry, which then owns it.
  EXPECT_EQ(AddExtFunc(bare, 0), 1);
  EXPECT_EQ(LookupExtFunc("bare"), bare);
  // Adding the stored record again with replacement on must not destroy it, or the registry would
  // be left holding a freed record.
  EXPECT_EQ(AddExtFunc(bare, 1), 1);  // itself: stays
  EXPECT_EQ(LookupExtFunc("bare"), bare);
  ExtFunc *second = CreateExtFunc(AddSymbol("bare"));
  // With replacement off the name is taken, so the result is 0 and second still belongs to the
  // test.
  EXPECT_EQ(AddExtFunc(second, 0), 0);
  EXPECT_EQ(LookupExtFunc("bare"), bare);
  // With replacement on, second moves in and the registry owns it. The pointer bare dangles from
  // here on and must not be used.
  EXPECT_EQ(AddExtFunc(second, 1), 1);  // bare is destroyed
  EXPECT_EQ(LookupExtFunc("bare"), second);
  EXPECT_EQ(AddExtFunc(nullptr, 1), 0);
  ExtFunc *nameless = CreateExtFunc(nullptr);
  // A record without a name can't be stored, even with replacement on, so the test has to destroy
  // it itself.
  EXPECT_EQ(AddExtFunc(nameless, 1), 0);
  DestroyExtFunc(nameless);
  DestroyExtFunc(nullptr);
  // A bare record is of no kind, so a registration of that name is refused.
  EXPECT_EQ(Errors([] { EXPECT_EQ(AddMethod("bare", RunA, 0, nullptr), 1); }),
            "AddUserFunction: bare is registered as a bare record; it cannot become a "
            "METHOD procedure.\n");
}

TEST_F(Registry, RemovingTakesTheRecordOutUndestroyed) {
  ASSERT_EQ(AddMethod("mp", RunA, 1, "help"), 0);
  ExtFunc *mp = LookupExtFunc("mp");
  // Removing hands the record to the caller, with its help still readable, as checked further
  // down.
  EXPECT_EQ(RemoveExtFunc("mp"), mp);
  EXPECT_EQ(LookupExtFunc("mp"), nullptr);
  // The second removal finds nothing and gives null, not the record handed out before.
  EXPECT_EQ(RemoveExtFunc("mp"), nullptr);
  EXPECT_STREQ(ExtFuncHelp(mp), "help");
  EXPECT_EQ(Listing(), kBuiltinListing);
  // The registry no longer knows this record, so its shut-down would not free it.
  DestroyExtFunc(mp);
}

TEST_F(Registry, DestroyingTheLibraryLeavesNone) {
  ASSERT_EQ(AddBlackBox("bb", InitA, ValueA, nullptr, 1, 1, "with help"), 0);
  ASSERT_EQ(AddGlassBox("gb", 2, 1, "tables"), 0);
  DestroyExtFuncLibrary();
  EXPECT_EQ(LookupExtFunc("bb"), nullptr);
  EXPECT_EQ(AddMethod("mp", RunA, 1, nullptr), 1);
  // Without a registry the listing is still a string that can be copied and freed, just an empty
  // one.
  EXPECT_EQ(Listing(), "");
  DestroyExtFuncLibrary();  // nothing left to destroy
  InitExtFuncLibrary();     // for the shut-down
}

// Not a Registry test, so it starts and stops the compiler by itself.
TEST(RegistryDeathTest, ASecondInitEndsThroughThePanicRoutine) {
  ASSERT_EQ(Tlm_CompilerInit(0), 0);
  // The statement runs in a child process, which must exit with code 2 and print the message. The
  // process running the test keeps its registry and still has to shut it down.
  EXPECT_EXIT(InitExtFuncLibrary(), ::testing::ExitedWithCode(2),
              "ERROR: InitExtFuncLibrary called twice\\.");
  Tlm_CompilerDestroy();
}

}  // namespace
