// Instance queries and links: the edge cases of parents, children, names,
// scratch numbers, cliques and interface pointers, as one table of cases
// over trees made from parsed types.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>

#include "instance_helpers.h"

namespace {

using instance_test::InstanceTest;
using instance_test::Sym;
using instance_test::Type;

// One row of the table. The check receives the running fixture so that it can hand instances to
// Keep; the helpers it calls through Queries are static and need no object.
struct QueryCase {
  const char *what;
  std::function<void(InstanceTest &)> check;
};

using Queries = InstanceTest;

const QueryCase kCases[] = {
    {"a relation's two parents sit in address order",
     [](InstanceTest &) {
       Instance *m1 = Queries::Make("box");
       Instance *m2 = Queries::Make("box");
       // The allocator decides which model has the lower address, so the expected order is worked
       // out here. The higher one is added first, which shows that the order comes from sorting
       // and not from the calls.
       Instance *lo = std::min(m1, m2);
       Instance *hi = std::max(m1, m2);
       Instance *r = CreateRelationInstance(FindRelationType(), e_token);
       AddParent(r, hi);
       AddParent(r, lo);
       EXPECT_EQ(NumberParents(r), 2u);
       EXPECT_EQ(InstanceParent(r, 1), lo);
       EXPECT_EQ(InstanceParent(r, 2), hi);
       EXPECT_EQ(SearchForParent(r, hi), 2u);
       // Parents are numbered from 1. Removing the first closes the gap, so a loop that deletes
       // going upwards would skip one.
       DeleteParent(r, 1);  // the former second parent is the only one
       EXPECT_EQ(NumberParents(r), 1u);
       EXPECT_EQ(InstanceParent(r, 1), hi);
       // The relation drops its last parent before it is destroyed, and the models go after it.
       // Nothing here was given to Keep, so the case frees all three itself.
       DeleteParent(r, 1);
       DestroyInstance(r, nullptr);
       DestroyInstance(m1, nullptr);
       DestroyInstance(m2, nullptr);
     }},
    {"parent lists are sorted by address",
     [](InstanceTest &t) {
       Instance *a = Queries::Make("length");
       std::vector<Instance *> models;
       for (int k = 0; k < 4; k++) {
         models.push_back(t.Keep(Queries::Make("holder")));
         Queries::Link(models.back(), "z", a);
       }
       // Links were made in allocation order, which need not be address order, so the expected
       // list is sorted before it is compared.
       std::sort(models.begin(), models.end());
       ASSERT_EQ(NumberParents(a), 4u);
       for (unsigned long k = 1; k <= 4; k++)
         EXPECT_EQ(InstanceParent(a, k), models[k - 1]);
       // An atom directly inside a model has depth 2, the model being level 1. A null instance has
       // depth 0.
       EXPECT_EQ(InstanceDepth(a), 2u);
       EXPECT_EQ(InstanceShortDepth(a), 2u);
       EXPECT_EQ(InstanceDepth(nullptr), 0u);
     }},
    {"the dummy counts holders but has no parents",
     [](InstanceTest &) {
       Instance *d = CreateDummyInstance(FinddummyType());
       Instance *m = Queries::Make("box");
       AddParent(d, m);
       AddParent(d, m);
       EXPECT_EQ(NumberParents(d), 0u);
       EXPECT_EQ(SearchForParent(d, m), 0u);
       // Creation gives the first hold and each AddParent adds one, so 1 + 2 = 3, even though the
       // same model was added twice. No parent is recorded, which is why the deletions pass
       // position 0 and simply lower the count to 1.
       EXPECT_EQ(reinterpret_cast<DummyInstance *>(d)->ref_count, 3);
       DeleteParent(d, 0);
       DeleteParent(d, 0);
       EXPECT_EQ(reinterpret_cast<DummyInstance *>(d)->ref_count, 1);
       DestroyInstance(d, m);  // the creator's hold goes: freed
       DestroyInstance(m, nullptr);
     }},
    {"a missing child name is reported once",
     [](InstanceTest &t) {
       Instance *m = t.Keep(Queries::Make("box"));
       std::string first = parser_test::Capture(
           [&] { EXPECT_EQ(ChildByChar(m, Sym("nothing_here")), nullptr); });
       std::string again = parser_test::Capture(
           [&] { EXPECT_EQ(ChildByChar(m, Sym("nothing_here")), nullptr); });
       EXPECT_EQ(first, "ChildByChar: child nothing_here not found.\n");
       EXPECT_EQ(again, "");
       EXPECT_EQ(ChildByChar(nullptr, Sym("m")), nullptr);
       // A declared child that is still empty also gives null, so null alone does not tell a
       // caller whether the name is wrong or the child is not made yet.
       EXPECT_EQ(ChildByChar(m, Sym("m")), nullptr);  // present, still empty
     }},
    {"a parent names a child it does not hold with the empty identifier",
     [](InstanceTest &t) {
       Instance *m = t.Keep(Queries::MakeCell());
       Instance *stranger = t.Keep(Queries::Make("length"));
       // The result is a name part and not a pointer, so a caller must compare the name with the
       // empty identifier to learn that the child is not held.
       InstanceNamePart p = ParentsName(m, stranger);
       EXPECT_EQ(p.t, StrName);
       EXPECT_EQ(p.u.name, Sym(""));
       p = ParentsName(m, Queries::Child(m, "b"));
       EXPECT_EQ(p.u.name, Sym("b"));
       EXPECT_EQ(ChildName(m, Queries::Slot(m, "r1")).u.name, Sym("r1"));
       // ChildSearch goes the other way, from a name part to the slot, and must agree with
       // ParentsName.
       EXPECT_EQ(ChildSearch(m, &p), Queries::Slot(m, "b"));
     }},
    {"scratch numbers",
     [](InstanceTest &t) {
       Instance *a = t.Keep(Queries::Make("length"));
       // The counter stops at zero and does not go negative. A null instance answers INT_MAX,
       // while a child such as lower_bound has no counter: it reads 0 and ignores both
       // incrementing and setting.
       EXPECT_EQ(DecrementTmpNum(a), 0);
       EXPECT_EQ(GetTmpNum(a), 0);
       EXPECT_EQ(IncrementTmpNum(a), 1);
       EXPECT_EQ(DecrementTmpNum(a), 0);
       EXPECT_EQ(GetTmpNum(nullptr), INT_MAX);
       EXPECT_EQ(IncrementTmpNum(nullptr), INT_MAX);
       Instance *lb = Queries::Child(a, "lower_bound");
       EXPECT_EQ(IncrementTmpNum(lb), 0);
       SetTmpNum(lb, 5);
       EXPECT_EQ(GetTmpNum(lb), 0);
     }},
    {"levels, kinds and interface pointers",
     [](InstanceTest &t) {
       Instance *m = t.Keep(Queries::Make("box"));
       EXPECT_EQ(InstanceArrayLevel(m), INT_MAX);
       EXPECT_EQ(InstanceArrayLevel(nullptr), INT_MAX);
       EXPECT_EQ(InstanceKindOf(nullptr), ERROR_INST);
       Instance *a = t.Keep(Queries::Make("length"));
       Instance *lb = Queries::Child(a, "lower_bound");
       std::string msg =
           parser_test::Capture([&] { EXPECT_EQ(GetInterfacePtr(lb), nullptr); });
       EXPECT_EQ(msg, "Instance type does not possess an GetInterfacePtr.\n");
       msg = parser_test::Capture([&] { SetInterfacePtr(lb, &msg); });
       EXPECT_EQ(msg, "Instance type does not possess an InterfacePtr.\n");
       SetInterfacePtr(a, &msg);
       EXPECT_EQ(GetInterfacePtr(a), &msg);
       // The pointer refers to a local string, and the atom outlives this case, so it is cleared
       // before the string goes away.
       SetInterfacePtr(a, nullptr);
       EXPECT_EQ(InstanceType(lb), Sym("real"));
       EXPECT_EQ(InstanceTypeDesc(lb), nullptr);
       EXPECT_EQ(NumberParents(lb), 1u);
       EXPECT_EQ(SearchForParent(lb, a), 1u);
       // An atom takes more room than its struct, and a child such as lower_bound reports no size
       // of its own.
       EXPECT_GT(InstanceSize(a), sizeof(RealAtomInstance));
       EXPECT_EQ(InstanceSize(lb), 0u);
     }},
    {"cliques link atoms, and kinds without cliques are their own",
     [](InstanceTest &t) {
       Instance *a = t.Keep(Queries::Make("length"));
       Instance *b = t.Keep(Queries::Make("length"));
       // A clique is a ring through the next pointers, so two atoms need two calls to close it.
       // Following it from a gives b and then a again. A kind without cliques answers with itself,
       // so a loop round the ring ends at once.
       SetNextCliqueMember(a, b);
       SetNextCliqueMember(b, a);
       EXPECT_EQ(NextCliqueMember(a), b);
       EXPECT_EQ(NextCliqueMember(NextCliqueMember(a)), a);
       Instance *w = t.Keep(CreateWhenInstance(FindWhenType()));
       EXPECT_EQ(NextCliqueMember(w), w);
       Instance *lb = Queries::Child(a, "lower_bound");
       EXPECT_EQ(NextCliqueMember(lb), lb);
     }},
    {"a subscript wider than 32 bits names no element",
     [](InstanceTest &t) {
       TypeDescription *at = Queries::ArrayType(Type("length"), {1});
       Instance *arr = t.Keep(CreateArrayInstance(at, 1));
       SetInstValue *keys = Queries::IntSet({1, 2});
       ExpandArray(arr, 1, keys, nullptr, nullptr, nullptr);
       DestroySet(keys);
       InstanceNamePart p;
       p.t = IntArrayIndex;
       p.u.index = 2;
       EXPECT_EQ(ChildSearch(arr, &p), 2u);
       // Cut to 32 bits, 2 + 4294967296 = 4294967298 becomes 2 and would match an existing
       // element. The search must compare the full width and answer 0, its value for not found.
       p.u.index = 2 + (1L << 32);
       EXPECT_EQ(ChildSearch(arr, &p), 0u);
       p.t = StrArrayIndex;
       p.u.name = Sym("2");
       EXPECT_EQ(ChildSearch(arr, &p), 0u);
       EXPECT_EQ(ParentsName(arr, InstanceChild(arr, 2)).u.index, 2);
       EXPECT_EQ(ChildIndex(arr, InstanceChild(arr, 1)), 1u);
     }},
};

class QueryTable : public InstanceTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(QueryTable, Holds) {
  SCOPED_TRACE(kCases[GetParam()].what);
  kCases[GetParam()].check(*this);
}

// The parameter is a row number from 0 up to, but not including, the size of the table, which is
// computed from the array. A new row thus becomes a test of its own without a change here.
INSTANTIATE_TEST_SUITE_P(Cases, QueryTable,
                         ::testing::Range<size_t>(0, sizeof(kCases) / sizeof(kCases[0])));

TEST_F(InstanceTest, LinksAndChildDeclarations) {
  Instance *m = Keep(MakeCell());
  EXPECT_EQ(NumberParents(Child(m, "a")), 1u);
  EXPECT_EQ(InstanceParent(Child(m, "r1"), 1), m);
  EXPECT_EQ(ChildGuessedType(m, Slot(m, "a")), Type("length"));
  EXPECT_NE(ChildDeclaration(m, Slot(m, "a")), nullptr);
  // Slots run from 1 to NumberChildren, so 0 and one past the end are the nearest wrong values.
  // Both give null, as does a null instance.
  EXPECT_EQ(ChildDeclaration(m, 0), nullptr);
  EXPECT_EQ(ChildDeclaration(m, NumberChildren(m) + 1), nullptr);
  EXPECT_EQ(ChildDeclaration(nullptr, 1), nullptr);
  // The universal constant is shared, its parent list holds the cell.
  EXPECT_EQ(Child(m, "g"), ShortCutMakeUniversalInstance(Type("gravity")));
}

}  // namespace

namespace {

TEST_F(InstanceTest, ParameterChildrenComeFromTheArgumentInstance) {
  // The argument instance holds what the parameters received.
  Instance *arg = Keep(Make("user"));
  Instance *v = Link(arg, "v", Make("length"));
  Instance *n =
      Link(arg, "n", CreateIntegerInstance(FindType(AddSymbol("integer_constant"))));
  SetIntegerAtomValue(n, 4, 0);
  Instance *m = Keep(Make("user"));
  CopyArgInstChildren(m, arg);
  EXPECT_EQ(Child(m, "v"), v);  // WILL_BE: the instance itself
  // The instance itself was passed on, so it now has the argument and m as parents, and the last
  // of them to go releases it.
  EXPECT_EQ(NumberParents(v), 2u);
  Instance *nc = Child(m, "n");  // IS_A: a copy
  ASSERT_NE(nc, nullptr);
  EXPECT_NE(nc, n);
  EXPECT_EQ(GetIntegerAtomValue(nc), 4);
  EXPECT_EQ(InstanceParent(nc, 1), m);
  // The slot w belongs to the type itself and is not a parameter, so copying leaves it empty for
  // the type's own statements to fill.
  EXPECT_EQ(Child(m, "w"), nullptr);
  CopyArgInstChildren(m, nullptr);  // nothing
  // A child of the type's own present in the argument is refused.
  Link(arg, "w", Make("length"));
  Instance *m2 = Keep(Make("user"));
  // The refusal ends the program with status 2, so it runs in a child process. A new model is used
  // because m already has its parameters filled.
  EXPECT_EXIT(CopyArgInstChildren(m2, arg), ::testing::ExitedWithCode(2),
              "arginst caught with illegitimate child. Bye!");
}

}  // namespace
