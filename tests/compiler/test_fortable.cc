// FOR-index tables and such-that temporaries: nested loops, duplicate
// names, the table's text, the temporary life cycle and the shut-down
// warning.
#include "compiler/fortable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiler/setinst.h"
#include "compiler/symtab.h"
#include "tests/support/capture.h"
#include "tests/support/start_up.h"
#include "utilities/list.h"

namespace {

// Exercises the FOR-index table and the list of temporaries through their public calls, comparing
// lengths, pointers, values and exact text. Each ForTable test builds its own records and releases
// them, with TableText turning a table into a string and IntVar making integer indices. The
// Temporaries tests work on one shared list that has no handle, so each of them must leave it
// empty for the next.
std::string TableText(const ForTable *table) {
  return tlm_test::Capture([&](FILE *f) { WriteForTable(f, table); });
}

// The caller owns the result until it is passed to AddForVar; after that the table destroys it.
ForVar *IntVar(const char *name, int32_t value) {
  ForVar *fv = CreateForVar(AddSymbol(name));
  SetForVarKind(fv, FOR_INTEGER);
  SetForVarIntValue(fv, value);
  return fv;
}

TEST(ForTable, NestedLoopsAddAndRemoveInnermost) {
  ForTable *table = CreateForTable();
  AddForVar(table, IntVar("i", 1));
  AddForVar(table, IntVar("j", 2));
  ASSERT_EQ(ForTableLength(table), 2u);
  ASSERT_NE(FindForVar(table, AddSymbol("i")), nullptr);
  ASSERT_NE(FindForVar(table, AddSymbol("j")), nullptr);
  EXPECT_EQ(GetForVarIntValue(FindForVar(table, AddSymbol("j"))), 2);
  // Positions count from 1, outermost loop first, so with two entries position 3 is already past
  // the end and gives null.
  EXPECT_EQ(GetForTableVar(table, 1), FindForVar(table, AddSymbol("i")));
  EXPECT_EQ(GetForTableVar(table, 3), nullptr);

  // No name is passed: the entry added last goes, which is why loops must be closed in the reverse
  // of the order they were opened.
  RemoveForVar(table);  // end of the inner loop
  EXPECT_EQ(ForTableLength(table), 1u);
  EXPECT_NE(FindForVar(table, AddSymbol("i")), nullptr);
  EXPECT_EQ(FindForVar(table, AddSymbol("j")), nullptr);
  RemoveForVar(table);
  RemoveForVar(table);  // an empty table is left alone
  EXPECT_EQ(ForTableLength(table), 0u);
  DestroyForTable(table);
  DestroyForTable(nullptr);
}

TEST(ForTable, DuplicateNameFindsOutermost) {
  ForTable *table = CreateForTable();
  ForVar *outer = IntVar("i", 1);
  AddForVar(table, outer);
  AddForVar(table, IntVar("i", 2));
  // Both entries are named i, so the test compares pointers: the search has to stop at the first
  // one added, the one holding 1.
  EXPECT_EQ(FindForVar(table, AddSymbol("i")), outer);
  DestroyForTable(table);
}

TEST(ForTable, RecordsAreRecycled) {
  // Drops records released by earlier tests; otherwise b might get one of those, and the counts at
  // the end would not be exact.
  FreeForVarRecycle();
  ForVar *a = CreateForVar(AddSymbol("a"));
  DestroyForVar(a);
  ForVar *b = CreateForVar(AddSymbol("b"));
  EXPECT_EQ(a, b);  // the released record is reused
  EXPECT_EQ(GetForVarKind(b), FOR_UNDEFINED);
  EXPECT_EQ(GetForVarName(b), AddSymbol("b"));
  DestroyForVar(b);
  DestroyForVar(nullptr);
  // One record served both a and b, and destroying null adds none, so exactly one is waiting here
  // and none on the second call.
  EXPECT_EQ(FreeForVarRecycle(), 1u);
  EXPECT_EQ(FreeForVarRecycle(), 0u);
}

TEST(ForTable, SetMembersBecomeIndexValuesWithin32Bits) {
  SetInstValue *ints = CreateEmptySet();
  InsertInteger(ints, -7);
  // With a 64-bit long this is 2147483648, one past the largest int32_t.
  InsertInteger(ints, 1L << 31);
  ForVar *i = IntVar("i", 0);
  // Members are numbered from 1 in sorted order, so -7 is the first. The result is 1 when the
  // index took the value and 0 when it was refused.
  EXPECT_EQ(SetForVarMember(i, ints, 1), 1);
  EXPECT_EQ(GetForVarIntValue(i), -7);
  // 2^31 is no 32-bit index: refused, the value kept.
  EXPECT_EQ(SetForVarMember(i, ints, 2), 0);
  EXPECT_EQ(GetForVarIntValue(i), -7);
  SetInstValue *syms = CreateEmptySet();
  InsertString(syms, AddSymbol("b"));
  ForVar *s = CreateForVar(AddSymbol("s"));
  SetForVarKind(s, FOR_SYMBOL);
  EXPECT_EQ(SetForVarMember(s, syms, 1), 1);
  EXPECT_EQ(GetForVarSymValue(s), AddSymbol("b"));
  DestroyForVar(i);
  DestroyForVar(s);
  // The indices took only single members, so the sets still belong to the test, unlike a set
  // handed over with SetForVarSetValue.
  DestroySet(ints);
  DestroySet(syms);
}

TEST(ForTable, AScopeHasAFreshTableAndPutsTheCallersBack) {
  ForTable *mine = CreateForTable();
  AddForVar(mine, IntVar("i", 1));
  g_eval_for_table = mine;
  {
    ForTableScope scope;
    ASSERT_NE(g_eval_for_table, nullptr);
    EXPECT_NE(g_eval_for_table, mine);
    EXPECT_EQ(ForTableLength(g_eval_for_table), 0u);
    // The caller's i must not be visible inside the scope, or an inner evaluation could pick up an
    // outer loop's index.
    EXPECT_EQ(FindForVar(g_eval_for_table, AddSymbol("i")), nullptr);
  }
  EXPECT_EQ(g_eval_for_table, mine);
  // The global is cleared before the table goes, so that it never points at freed memory in later
  // tests.
  g_eval_for_table = nullptr;
  DestroyForTable(mine);
}

TEST(ForTable, WriteForTableText) {
  ForTable *table = CreateForTable();
  AddForVar(table, IntVar("i", 3));
  ForVar *s = CreateForVar(AddSymbol("s"));
  SetForVarKind(s, FOR_SYMBOL);
  SetForVarSymValue(s, AddSymbol("a"));
  AddForVar(table, s);
  // Each entry is written as a space, the name, the value and a comma; the last one keeps its
  // comma too.
  EXPECT_EQ(TableText(table), " i = 3, s = a,");

  // Negative integers print as signed values; sets and unset indices.
  AddForVar(table, IntVar("n", -2147483647 - 1));
  ForVar *set = CreateForVar(AddSymbol("S"));
  SetInstValue *members = CreateEmptySet();
  // Inserted as 2 then 1, but the text below expects [[1,2]], because the set keeps its members
  // sorted.
  InsertInteger(members, 2);
  InsertInteger(members, 1);
  SetForVarSetValue(set, members);
  AddForVar(table, set);
  AddForVar(table, CreateForVar(AddSymbol("u")));
  EXPECT_EQ(TableText(table),
            " i = 3, s = a, n = -2147483648, S = [[1,2]], u = UNDEFINED,");
  EXPECT_EQ(GetForVarSetValue(set), members);
  DestroyForTable(table);  // destroys the set with its ForVar

  WriteForTable(nullptr, table);  // nothing for a NULL stream
  EXPECT_EQ(TableText(nullptr), "");
}

TEST(ForTable, NullEntryIsReported) {
  ForTable *table = CreateForTable();
  AddForVar(table, nullptr);
  AddForVar(table, IntVar("k", 7));
  // A null entry yields a message line in place of its text, and the writing goes on with k.
  // Destroying the table has to cope with the null as well.
  EXPECT_EQ(TableText(table), "NULL FOR indices!\n k = 7,");
  DestroyForTable(table);
}

TEST(Temporaries, LifeCycle) {
  Symbol i = AddSymbol("i");
  EXPECT_EQ(TempVarExists(i), 0);
  // A lookup can fail in two ways: a name not in the list gives EVE_NAME_UNFOUND, while one added
  // but not yet set gives EVE_UNDEFINED_VALUE.
  EvalValue v = TempVarValue(i);
  ASSERT_EQ(v.kind, EV_ERROR);
  EXPECT_EQ(v.u.error, EVE_NAME_UNFOUND);

  AddTemp(i);
  EXPECT_EQ(TempVarExists(i), 1);
  v = TempVarValue(i);
  ASSERT_EQ(v.kind, EV_ERROR);
  EXPECT_EQ(v.u.error, EVE_UNDEFINED_VALUE);

  SetTemp(i, CreateIntegerValue(5, 1));
  v = TempVarValue(i);
  ASSERT_EQ(v.kind, EV_INTEGER);
  EXPECT_EQ(v.u.ivalue, 5);
  // The value was created with 1 as its second argument, yet it reads back as not constant, since
  // a temporary can be set again.
  EXPECT_EQ(v.constant, 0);

  // Setting again replaces the kind along with the value, here from integer to symbol.
  SetTemp(i, CreateSymbolValue(AddSymbol("x"), 1));
  v = TempVarValue(i);
  ASSERT_EQ(v.kind, EV_SYMBOL);
  EXPECT_EQ(v.u.sym, AddSymbol("x"));

  RemoveTemp(i);
  v = TempVarValue(i);
  ASSERT_EQ(v.kind, EV_ERROR);
  EXPECT_EQ(v.u.error, EVE_NAME_UNFOUND);
  EXPECT_EQ(TempVarExists(i), 0);
}

TEST(Temporaries, DuplicatesAndSortedLookup) {
  // Names inserted out of order are still found by bisection.
  const char *names[] = {"m", "c", "x", "a", "q", "c"};
  for (const char *n : names) AddTemp(AddSymbol(n));
  // The answer is 1 for c too, although it is in the list twice: this is a yes or no, not a count.
  for (const char *n : names) EXPECT_EQ(TempVarExists(AddSymbol(n)), 1) << n;
  RemoveTemp(AddSymbol("c"));
  EXPECT_EQ(TempVarExists(AddSymbol("c")), 1);  // the second entry stays
  RemoveTemp(AddSymbol("c"));
  EXPECT_EQ(TempVarExists(AddSymbol("c")), 0);
  for (const char *n : {"m", "x", "a", "q"}) RemoveTemp(AddSymbol(n));
}

TEST(Temporaries, RemovingAnUnknownNameOnlyWarns) {
  // The list needs an entry here, because removing from an empty one ends the program instead of
  // warning.
  AddTemp(AddSymbol("k"));
  testing::internal::CaptureStderr();
  RemoveTemp(AddSymbol("nothere"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning RemoveTemp called on non-existent variable nothere.\n");
  EXPECT_EQ(TempVarExists(AddSymbol("k")), 1);
  RemoveTemp(AddSymbol("k"));
}

TEST(Temporaries, ShutDownWarnsOnceAndFrees) {
  AddTemp(AddSymbol("left1"));
  AddTemp(AddSymbol("left2"));
  testing::internal::CaptureStderr();
  DestroyTempList();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning temporary variable list still has entries at shutdown.\n");
  EXPECT_EQ(TempVarExists(AddSymbol("left1")), 0);
  testing::internal::CaptureStderr();
  DestroyTempList();  // nothing left: silent
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(TemporariesDeathTest, MisuseIsFatal) {
  // In this style the child process runs the test again from its start, so the set-up lines below
  // are repeated there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DestroyTempList();
  EXPECT_EXIT(SetTemp(AddSymbol("i"), CreateIntegerValue(1, 1)),
              testing::ExitedWithCode(2), "SetTemp called before AddTemp");
  EXPECT_EXIT(RemoveTemp(AddSymbol("i")), testing::ExitedWithCode(2),
              "RemoveTemp called before AddTemp");
  // From here on the list has an entry, so the same kind of call fails for the name or the value's
  // kind instead.
  AddTemp(AddSymbol("i"));
  EXPECT_EXIT(SetTemp(AddSymbol("j"), CreateIntegerValue(1, 1)),
              testing::ExitedWithCode(2), "Unable to locate temporary variable j");
  EXPECT_EXIT(SetTemp(AddSymbol("i"), CreateBooleanValue(1, 1)),
              testing::ExitedWithCode(2), "can only handle integer and symbol variables");
  // Each fatal call ended only its child process, so i is still in this process's list and has to
  // be removed.
  RemoveTemp(AddSymbol("i"));
}

}  // namespace
