// Child descriptions: flag normalisation of the makers, zeroed arrays, and
// the release of set values (checked by AddressSanitizer / LeakSanitizer).
#include "compiler/childdesc.h"

#include <gtest/gtest.h>

#include "compiler/dimen.h"
#include "compiler/setinst.h"
#include "compiler/symtab.h"
#include "tests/support/start_up.h"
#include "utilities/list.h"

namespace {

class ChildDescTest : public ::testing::Test {};

TEST_F(ChildDescTest, MakersNormaliseFlagsAndKeepValues) {
  ChildDesc d;
  MakeRealChildDesc(&d, 7, 2.5, Dimensionless());
  EXPECT_EQ(ChildDescType(&d), real_child);
  EXPECT_EQ(ValueAssigned(&d), 1);
  EXPECT_DOUBLE_EQ(RealDefaultValue(&d), 2.5);
  EXPECT_EQ(RealDimensions(&d), Dimensionless());

  MakeIntegerChildDesc(&d, -3, 42);
  EXPECT_EQ(ChildDescType(&d), integer_child);
  EXPECT_EQ(ValueAssigned(&d), 1);
  EXPECT_EQ(IntegerDefault(&d), 42);
  EXPECT_EQ(RealDimensions(&d), nullptr);  // fields of other kinds are 0
  EXPECT_EQ(SetIsIntegerSet(&d), 0);

  // The boolean value is stored as given; only the assigned flag is 0/1.
  MakeBooleanChildDesc(&d, 9, 2);
  EXPECT_EQ(ChildDescType(&d), boolean_child);
  EXPECT_EQ(ValueAssigned(&d), 1);
  EXPECT_EQ(BooleanDefault(&d), 2);

  MakeSetChildDesc(&d, 0, 5, nullptr);
  EXPECT_EQ(ChildDescType(&d), set_child);
  EXPECT_EQ(ValueAssigned(&d), 0);
  EXPECT_EQ(SetIsIntegerSet(&d), 1);
  EXPECT_EQ(SetDefault(&d), nullptr);

  Symbol s = AddSymbol("fixed");
  MakeSymbolChildDesc(&d, 1, s);
  EXPECT_EQ(ChildDescType(&d), symbol_child);
  EXPECT_EQ(SymbolDefault(&d), s);

  ClearChildDesc(&d);
  EXPECT_EQ(ChildDescType(&d), bad_child);
  EXPECT_EQ(ValueAssigned(&d), 0);
}

TEST_F(ChildDescTest, ArraysStartZeroedAndCopyElementsByPosition) {
  ChildDesc *a = CreateChildDescArray(3);
  ASSERT_NE(a, nullptr);
  for (unsigned long i = 1; i <= 3; i++) {
    ChildDesc e = GetChildArrayElement(a, i);
    EXPECT_EQ(e.kind, bad_child);
    EXPECT_EQ(e.assigned, 0);
    EXPECT_EQ(e.u.s, nullptr);
  }
  ChildDesc r;
  MakeRealChildDesc(&r, 1, -1.0, WildDimension());
  AssignChildArrayElement(a, 2, r);
  EXPECT_EQ(ChildDescType(&a[1]), real_child);
  EXPECT_DOUBLE_EQ(RealDefaultValue(&a[1]), -1.0);
  EXPECT_EQ(ChildDescType(&a[0]), bad_child);
  DestroyChildDescArray(a, 3);

  ChildDesc *empty = CreateEmptyChildDesc();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(ChildDescType(empty), bad_child);
  DestroyChildDescArray(empty, 0);
}

TEST_F(ChildDescTest, DestroyReleasesOwnedSetsOnlyAndToleratesPartlyFilledArrays) {
  ChildDesc *a = CreateChildDescArray(4);
  SetInstValue *v = CreateEmptySet();
  InsertInteger(v, 3);
  InsertInteger(v, 1);
  MakeSetChildDesc(&a[0], 1, 1, v);        // owns a set
  MakeSetChildDesc(&a[1], 0, 0, nullptr);  // a set description without value
  MakeIntegerChildDesc(&a[2], 0, 0);
  // a[3] left as allocated: kind 0, as when definition stopped half way.
  DestroyChildDescArray(a, 4);  // LeakSanitizer checks the set went with it
  DestroyChildDescArray(nullptr, 2);
}

}  // namespace
