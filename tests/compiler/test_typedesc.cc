// Type descriptions: constructors and flags, shared array descriptions and
// their names, refinement queries, equivalence, argument counts, reference
// counts and release (AddressSanitizer and LeakSanitizer check that every
// release frees exactly once; no test reads a released description).
#include "compiler/typedesc.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "compiler/childlist.h"
#include "compiler/module.h"
#include "compiler/statio.h"
#include "compiler/typewrite.h"
#include "statement_helpers.h"
#include "tests/support/hooks.h"

namespace {

using stat_test::Capture;
using stat_test::E;
using stat_test::IsA;
using stat_test::L;
using stat_test::N;
using stat_test::S;
using stat_test::Sym;
using stat_test::VL;

// Builds type descriptions of many kinds and checks what they store, how they compare and when
// they are freed. A constructor hands its caller one reference, and a refinement, array or PATCH
// adds one to the type it is based on, so the tests read counts and release what they made. Array
// descriptions are also kept in a global collection that returns an existing description for an
// equal request and numbers the new ones. Tests that depend on the types of parts fill g_library
// and point the lookup hook at it before they build or query anything.
class TypeDescTest : public ::testing::Test {
 protected:
  // Tests that look types up in a library of their own set the hook; the
  // start-up's lookup is back after each test.
  tlm_test::ScopedHook<decltype(g_stat_find_type_hook)> keep_find_{g_stat_find_type_hook,
                                                                   g_stat_find_type_hook};
};

// The value matters only when defaulted is not 0, as the equivalence test shows. The caller owns
// one reference to the result.
TypeDescription *Real(const char *name, TypeDescription *parent = nullptr,
                      int defaulted = 0, double value = 0.0,
                      struct Module *mod = nullptr) {
  return CreateAtomTypeDesc(Sym(name), real_type, parent, mod, nullptr, nullptr, nullptr,
                            0, nullptr, defaulted, value, Dimensionless(), 0, 0, nullptr);
}

// The statement and parameter lists pass to the description and are released with it, so callers
// do not destroy them.
TypeDescription *Model(const char *name, TypeDescription *parent = nullptr,
                       StatementList *stats = nullptr, StatementList *params = nullptr) {
  return CreateModelTypeDesc(Sym(name), parent, nullptr, nullptr, nullptr, stats, 0,
                             params, nullptr, nullptr, nullptr);
}

// Each call makes new index records, so two lists for the same range are equal in content but
// share no pointers. CreateArrayTypeDesc takes the list over.
gl_list_t Indices(std::initializer_list<const char *> ranges) {
  gl_list_t l = gl_create(2);
  for (const char *r : ranges) gl_append(l, CreateIndexType(S({r}), 1));
  return l;
}

TEST_F(TypeDescTest, ArrayDescriptionsAreSharedAndNamedFromZero) {
  TypeDescription *elem = Real("flow");
  // Just its address matters: a module other than null must keep an otherwise equal array
  // description apart.
  Module other{};
  TypeDescription *a = CreateArrayTypeDesc(nullptr, elem, 0, 0, 0, 0, Indices({"1..3"}));
  EXPECT_STREQ(GetName(a), "array_0");
  EXPECT_EQ(GetBaseType(a), array_type);
  EXPECT_EQ(GetArrayBaseType(a), elem);
  // One reference is the test's and one the array's.
  EXPECT_EQ(GetRefCount(elem), 2u);
  EXPECT_STREQ(
      GetIndexSetStr(static_cast<IndexType *>(gl_fetch(GetArrayIndexList(a), 1))),
      "1..3");
  // Equal index lists made of different records: the same description (the
  // list given is freed, which LeakSanitizer checks).
  TypeDescription *same =
      CreateArrayTypeDesc(nullptr, elem, 0, 0, 0, 0, Indices({"1..3"}));
  // The request is answered with the existing description, whose count rises to 2. Each such
  // answer has to be released too.
  EXPECT_EQ(same, a);
  EXPECT_EQ(GetRefCount(a), 2u);
  // Flags compare as truth values.
  gl_list_t shared = gl_create(1);
  gl_append(shared, DummyIndexType(1));
  TypeDescription *d1 = CreateArrayTypeDesc(nullptr, elem, 0, 0, 0, 0, shared);
  gl_list_t shared2 = gl_create(1);
  gl_append(shared2, DummyIndexType(1));
  EXPECT_EQ(CreateArrayTypeDesc(nullptr, elem, 0, 0, 0, 0, shared2), d1);
  TypeDescription *rel =
      CreateArrayTypeDesc(nullptr, elem, 0, 1, 0, 0, Indices({"1..3"}));
  // 7 and 1 both mean true, so this finds rel instead of making another description.
  TypeDescription *rel2 =
      CreateArrayTypeDesc(nullptr, elem, 0, 7, 0, 0, Indices({"1..3"}));
  EXPECT_EQ(rel2, rel);
  TypeDescription *mod = CreateArrayTypeDesc(&other, elem, 0, 0, 0, 0, Indices({"1..3"}));
  TypeDescription *wider =
      CreateArrayTypeDesc(nullptr, elem, 0, 0, 0, 0, Indices({"1..4"}));
  // Eight requests made five descriptions. A request answered by an existing one uses up no
  // number, so d1 comes right after array_0.
  EXPECT_STREQ(GetName(d1), "array_1");
  EXPECT_STREQ(GetName(rel), "array_2");
  EXPECT_STREQ(GetName(mod), "array_3");
  EXPECT_STREQ(GetName(wider), "array_4");
  EXPECT_EQ(TypesAreEquivalent(a, a), 1);
  // The element type and range are the same and the module is not, which is enough to tell them
  // apart.
  EXPECT_EQ(TypesAreEquivalent(a, mod), 0);

  // Newest first, each as the type writer writes it.
  std::string each;
  for (const TypeDescription *d : {wider, mod, rel, d1, a})
    each += Capture([&](FILE *f) { WriteDefinition(f, d); });
  // Makes sure the expected text built above really has content before it is compared with the
  // report.
  EXPECT_NE(each.find("array_4"), std::string::npos);
  EXPECT_EQ(Capture([](FILE *f) { WriteArrayTypeDescs(f); }),
            "Number of descriptions made: 5\nDescriptions:\n" + each +
                "Number of descriptions current: 5\n");

  // a, d1 and rel appear twice because each was handed out twice. Once the arrays are gone, elem
  // is back to the test's own reference.
  for (TypeDescription *d : {a, a, d1, d1, rel, rel, mod, wider}) DeleteTypeDesc(d);
  EXPECT_EQ(GetRefCount(elem), 1u);
  EXPECT_EQ(Capture([](FILE *f) { WriteArrayTypeDescs(f); }),
            "Number of descriptions made: 0\nNumber of descriptions current: 0\n");
  // The count of descriptions made went back to 0 with the last release, so numbering starts over
  // at array_0.
  TypeDescription *again =
      CreateArrayTypeDesc(nullptr, elem, 1, 0, 0, 0, Indices({"1..2"}));
  EXPECT_STREQ(GetName(again), "array_0");
  DeleteTypeDesc(again);
  DeleteTypeDesc(elem);
}

TEST_F(TypeDescTest, MoreRefinedAndCommonAncestorFollowTheParentChains) {
  // The tree is a over b and sib, with c below b. lone is a separate root of the same kind, and m
  // is of another kind.
  TypeDescription *a = Real("a");
  TypeDescription *b = Real("b", a);
  TypeDescription *c = Real("c", b);
  TypeDescription *sib = Real("sib", a);
  TypeDescription *lone = Real("lone");
  TypeDescription *m = Model("m");

  // more is the one of the pair that refines the other, and gca the nearest type found in both
  // chains, counting the types themselves. Null means there is none: b and sib do not refine each
  // other, yet they meet at a.
  struct Row {
    const char *what;
    TypeDescription *x, *y;
    const TypeDescription *more, *gca;
  } rows[] = {
      {"same", a, a, a, a},
      {"grandchild first", c, a, c, a},
      {"grandparent first", a, c, c, a},
      {"parent", b, c, c, b},
      {"siblings", b, sib, nullptr, a},
      {"cousin", c, sib, nullptr, a},
      {"different roots", c, lone, nullptr, nullptr},
      {"different kinds", a, m, nullptr, nullptr},
      {"missing", a, nullptr, nullptr, nullptr},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(MoreRefined(r.x, r.y), r.more) << r.what;
    EXPECT_EQ(GreatestCommonAncestor(r.x, r.y), r.gca) << r.what;
  }
  EXPECT_EQ(MoreRefined(nullptr, a), nullptr);

  // The names run from the nearest parent upwards and leave out c itself. They are interned
  // symbols, so pointers can be compared and just the list is destroyed.
  gl_list_t names = GetAncestorNames(c);
  ASSERT_EQ(gl_length(names), 2u);
  EXPECT_EQ(gl_fetch(names, 1), Sym("b"));
  EXPECT_EQ(gl_fetch(names, 2), Sym("a"));
  gl_destroy(names);
  // A type without a parent gives an empty list rather than null, and it still has to be
  // destroyed.
  names = GetAncestorNames(a);
  EXPECT_EQ(gl_length(names), 0u);
  gl_destroy(names);

  // a's refiners by name: b, then sib.
  ASSERT_EQ(gl_length(GetRefiners(a)), 2u);
  EXPECT_EQ(gl_fetch(GetRefiners(a), 1), b);
  EXPECT_EQ(gl_fetch(GetRefiners(a), 2), sib);
  for (TypeDescription *d : {c, b, sib, a, lone, m}) DeleteTypeDesc(d);
}

// Refiners are ordered by name and then by parse id. Made as q, a_first, q, they are listed as
// a_first, the older q, the newer q.
TEST_F(TypeDescTest, RefinersListKeepsVersionsInParseIdOrder) {
  TypeDescription *p = Model("p");
  TypeDescription *older = Model("q", p);
  TypeDescription *other = Model("a_first", p);
  TypeDescription *newer = Model("q", p);
  gl_list_t r = GetRefiners(p);
  ASSERT_EQ(gl_length(r), 3u);
  EXPECT_EQ(gl_fetch(r, 1), other);
  EXPECT_EQ(gl_fetch(r, 2), older);
  EXPECT_EQ(gl_fetch(r, 3), newer);
  // Parse ids grow in the order the types are made, which is what separates two versions with one
  // name.
  EXPECT_LT(GetParseId(older), GetParseId(newer));
  EXPECT_EQ(CmpTypeDescs(older, older), 0);
  EXPECT_EQ(CmpTypeDescs(older, newer), -1);
  EXPECT_EQ(CmpTypeDescs(newer, older), 1);
  DeleteTypeDesc(older);  // leaves the list
  // r is the parent's own list, not a copy, so the deleted refiner disappears from it and the
  // newer q moves up to position 2.
  ASSERT_EQ(gl_length(r), 2u);
  EXPECT_EQ(gl_fetch(r, 2), newer);
  // The test's reference and one for each of the two refiners left.
  EXPECT_EQ(GetRefCount(p), 3u);
  DeleteTypeDesc(newer);
  DeleteTypeDesc(other);
  EXPECT_EQ(GetRefCount(p), 1u);
  DeleteTypeDesc(p);
}

TEST_F(TypeDescTest, AReplacedParentLivesUntilItsLastRefinementGoes) {
  TypeDescription *v1 = Real("temperature", nullptr, 1, 300.0);
  TypeDescription *child = Real("wall_temperature", v1);
  TypeDescription *grandchild = Real("inner_wall_temperature", child);
  // The test and child hold v1. The grandchild holds child, not v1 directly.
  EXPECT_EQ(GetRefCount(v1), 2u);
  // Gives up the test's reference, so v1 may be reached only through child or grandchild from here
  // on.
  DeleteTypeDesc(v1);  // the library drops the replaced version
  EXPECT_EQ(GetRefinement(child), v1);
  EXPECT_EQ(GetRefCount(v1), 1u);
  EXPECT_STREQ(GetName(GetRefinement(child)), "temperature");
  EXPECT_DOUBLE_EQ(GetRealDefault(GetRefinement(child), "typedesc_test", 1), 300.0);
  // Drops to the reference held by grandchild, which keeps child alive and through it v1.
  DeleteTypeDesc(child);  // still held by the grandchild
  EXPECT_STREQ(GetName(GetRefinement(GetRefinement(grandchild))), "temperature");
  DeleteTypeDesc(grandchild);  // frees all three (LeakSanitizer)
}

// These kinds are equivalent only to themselves, even when made from the same arguments as the
// PATCH, WHEN and dummy pairs are.
TEST_F(TypeDescTest, DistinctArrayPatchWhenAndDummyDescriptionsAreNeverEquivalent) {
  TypeDescription *base = Model("base");
  TypeDescription *p1 = CreatePatchTypeDesc(Sym("fix"), base, nullptr, nullptr, nullptr);
  TypeDescription *p2 = CreatePatchTypeDesc(Sym("fix"), base, nullptr, nullptr, nullptr);
  TypeDescription *w1 = CreateWhenTypeDesc(nullptr, nullptr, nullptr);
  TypeDescription *w2 = CreateWhenTypeDesc(nullptr, nullptr, nullptr);
  TypeDescription *d1 = CreateDummyTypeDesc(Sym("unSELECTed_part"));
  TypeDescription *d2 = CreateDummyTypeDesc(Sym("unSELECTed_part"));
  // The ranges must differ here, because equal ones would give back one shared description instead
  // of two.
  TypeDescription *a1 = CreateArrayTypeDesc(nullptr, base, 0, 0, 0, 0, Indices({"1..2"}));
  TypeDescription *a2 = CreateArrayTypeDesc(nullptr, base, 0, 0, 0, 0, Indices({"1..5"}));
  for (auto pair : {std::make_pair(p1, p2), std::make_pair(w1, w2),
                    std::make_pair(d1, d2), std::make_pair(a1, a2)}) {
    EXPECT_EQ(TypesAreEquivalent(pair.first, pair.second), 0) << GetName(pair.first);
    EXPECT_EQ(TypesAreEquivalent(pair.first, pair.first), 1) << GetName(pair.first);
  }
  // A PATCH holds its patched type but is not one of its refiners, and has
  // no arguments.
  EXPECT_EQ(GetRefinement(p1), base);
  // A type that nothing refines has no refiners list at all, so this is null and not an empty
  // list.
  EXPECT_EQ(GetRefiners(base), nullptr);
  // The five are the test's own reference, the two PATCHes and the two arrays.
  EXPECT_EQ(GetRefCount(base), 5u);
  EXPECT_EQ(GetModelParameterCount(p1), 0);
  EXPECT_EQ(GetUniversalFlag(d1), 1);
  // A dummy has a real statement list with nothing in it. The length alone would not show that,
  // since a null list also has length 0.
  EXPECT_EQ(StatementListLength(GetStatementList(d1)), 0);
  EXPECT_NE(GetStatementList(d1), nullptr);
  EXPECT_STREQ(GetName(w1), "when");
  for (TypeDescription *d : {p1, p2, w1, w2, d1, d2, a1, a2, base}) DeleteTypeDesc(d);
}

TEST_F(TypeDescTest, EquivalenceComparesWhatADefinitionSays) {
  TypeDescription *parent = Real("length");
  // The rows make their descriptions in place and own them. The loop releases both after
  // comparing, and parent, used by several rows, goes last.
  struct Row {
    const char *what;
    TypeDescription *x, *y;
    int same;
  } rows[] = {
      {"same atoms", Real("l", parent, 1, 2.0), Real("l", parent, 1, 2.0), 1},
      {"other default", Real("l", parent, 1, 2.0), Real("l", parent, 1, 3.0), 0},
      {"other parent", Real("l", parent), Real("l"), 0},
      {"unset defaults are not compared", Real("l", parent, 0, 2.0),
       Real("l", parent, 0, 3.0), 1},
      {"other name", Real("l"), Real("m"), 0},
      {"same models", Model("tank", nullptr, L({IsA("v", "volume")})),
       Model("tank", nullptr, L({IsA("v", "volume")})), 1},
      {"other bodies", Model("tank", nullptr, L({IsA("v", "volume")})),
       Model("tank", nullptr, L({IsA("w", "volume")})), 0},
      {"other parameters", Model("tank", nullptr, nullptr, L({IsA("v", "volume")})),
       Model("tank"), 0},
      {"relations",
       CreateRelationTypeDesc(nullptr, nullptr, nullptr, nullptr, 8, nullptr),
       CreateRelationTypeDesc(nullptr, nullptr, nullptr, nullptr, 16, nullptr), 1},
      {"constants",
       CreateConstantTypeDesc(Sym("g"), real_constant_type, nullptr, nullptr, 8, 1, 9.81,
                              Dimensionless(), 0, nullptr, 0),
       CreateConstantTypeDesc(Sym("g"), real_constant_type, nullptr, nullptr, 8, 1, 9.8,
                              Dimensionless(), 0, nullptr, 0),
       0},
  };
  // A default counts only when it is set: 2.0 against 3.0 differs with the flag at 1 and is
  // ignored with it at 0. Relations made with sizes 8 and 16 are still equivalent.
  for (const Row &r : rows) {
    EXPECT_EQ(TypesAreEquivalent(r.x, r.y), r.same) << r.what;
    DeleteTypeDesc(r.x);
    DeleteTypeDesc(r.y);
  }
  DeleteTypeDesc(parent);
}

// WILL_BE counts one argument per name, so feed and product give 2, and the IS_A for n makes 3.
TEST_F(TypeDescTest, CountModelArgumentsCountsEachWillBeName) {
  StatementList *three = L({NewWillBeStatement(VL({"feed", "product"}), Sym("stream"),
                                               nullptr, nullptr, nullptr),
                            IsA("n", "integer_constant")});
  EXPECT_EQ(CountModelArguments(three), 3);
  // Two names in a single IS_A still count as 1, unlike the names of a WILL_BE.
  StatementList *one =
      L({NewIsAStatement(VL({"n", "m"}), Sym("integer_constant"), nullptr, nullptr)});
  EXPECT_EQ(CountModelArguments(one), 1);
  EXPECT_EQ(CountModelArguments(nullptr), 0);
  TypeDescription *m = Model("column", nullptr, nullptr, three);
  EXPECT_EQ(GetModelParameterCount(m), 3);
  // The model keeps the very list it was given, so three is released with the model, while one
  // belongs to no type and is destroyed by the test.
  EXPECT_EQ(GetModelParameterList(m), three);
  EXPECT_TRUE(TypeHasParameters(m));
  DeleteTypeDesc(m);  // releases the parameter list
  DestroyStatementList(one);
}

// Holds plain pointers without references. Each test that fills it clears it after releasing its
// types, so that no later lookup finds a released one.
std::map<std::string, const TypeDescription *> g_library;
// Stands in for the type lookup. The name is compared as text, and null says the type is unknown.
const TypeDescription *FindInTestLibrary(Symbol name) {
  auto it = g_library.find(name);
  return it == g_library.end() ? nullptr : it->second;
}

TEST_F(TypeDescTest, FlagsComeFromTheStatementsAndThePartsTypes) {
  // A type with a parameter list of its own. Models that use it as a part must take on the
  // parameter flag.
  TypeDescription *pm = Model("pm", nullptr, nullptr, L({IsA("n", "integer_constant")}));
  TypeDescription *plain = Model("plain");
  g_library = {{"pm", pm}, {"plain", plain}};
  // Set before the models below are made, because their parameter flag depends on finding the type
  // of a part by name.
  g_stat_find_type_hook = FindInTestLibrary;

  TypeDescription *direct = Model("direct", nullptr, L({IsA("p", "pm")}));
  TypeDescription *in_for =
      Model("in_for", nullptr,
            L({NewForStatement(Sym("i"), E("s"), L({IsA("p", "pm")}), FOR_ORDER_NONE,
                               FOR_CREATE)}));
  // The part with parameters is in the second case, after one with a plain part, so looking at the
  // first case alone would miss it.
  TypeDescription *in_select =
      Model("in_select", nullptr,
            L({NewSelectStatement(VL({"sw"}),
                                  stat_test::SeC({{S({"1"}), L({IsA("q", "plain")})},
                                                  {nullptr, L({IsA("p", "pm")})}}))}));
  // Neither part brings a flag: plain has no parameters, and set is not in the library, so its
  // lookup gives null.
  TypeDescription *none = Model("none", nullptr, L({IsA("p", "plain"), IsA("s", "set")}));
  TypeDescription *defaults =
      Model("defaults", nullptr, L({NewAssignmentStatement(N("x"), E("1"))}));

  // The flags are compared as a whole, so a bit too many fails as well as one missing. TYPESHOW is
  // in each row because new types start out shown.
  struct Row {
    TypeDescription *d;
    unsigned short flags;
  } rows[] = {
      {pm, TYPEHASPARAMETERS | TYPESHOW},        {plain, TYPESHOW},
      {direct, TYPEHASPARAMETERS | TYPESHOW},    {in_for, TYPEHASPARAMETERS | TYPESHOW},
      {in_select, TYPEHASPARAMETERS | TYPESHOW}, {none, TYPESHOW},
      {defaults, TYPEHASDEFAULTS | TYPESHOW},
  };
  for (const Row &r : rows) EXPECT_EQ(GetTypeFlags(r.d), r.flags) << GetName(r.d);
  SetTypeShowBit(plain, 0);
  EXPECT_EQ(TypeShow(plain), 0);
  // Any value other than 0 turns the bit on, and it reads back as 1, not 3.
  SetTypeShowBit(plain, 3);
  EXPECT_EQ(TypeShow(plain), 1);
  for (const Row &r : rows) DeleteTypeDesc(r.d);
  g_library.clear();
}

// A declaration is looked up by its type name. A relation gives null without a word, and a flow
// statement gives null with a message.
TEST_F(TypeDescTest, GetStatTypeDescLooksUpDeclarationsOnly) {
  TypeDescription *r = Real("solver_var");
  g_library = {{"solver_var", r}};
  g_stat_find_type_hook = FindInTestLibrary;
  Statement *isa = IsA("x", "solver_var");
  Statement *set = IsA("s", "set");
  Statement *rel = stat_test::Rel("r1", "x = 1");
  Statement *flow = CreateFlow(FLOW_BREAK, nullptr);
  EXPECT_EQ(GetStatTypeDesc(isa), r);
  EXPECT_EQ(GetStatTypeDesc(set), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetStatTypeDesc(rel), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Captured separately from the relation, so the silence of one call and the message of the other
  // are each checked.
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetStatTypeDesc(flow), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "GetStatTypeDesc called with unknown stat type\n");
  for (Statement *s : {isa, set, rel, flow}) ReleaseStatement(s);
  DeleteTypeDesc(r);
  g_library.clear();
}

TEST_F(TypeDescTest, ConstructorsStoreDefaultsByKind) {
  TypeDescription *b =
      CreateAtomTypeDesc(Sym("flag"), boolean_type, nullptr, nullptr, nullptr, nullptr,
                         nullptr, 0, nullptr, 1, 0.0, Dimensionless(), 0, 5, nullptr);
  // The default was given as 5 and reads back as 1. The constant below does the same with -4.
  EXPECT_EQ(GetBoolDefault(b, "typedesc_test", 2), 1);
  EXPECT_EQ(AtomDefaulted(b), 1);
  TypeDescription *c =
      CreateConstantTypeDesc(Sym("yes"), boolean_constant_type, nullptr, nullptr, 8, 1,
                             0.0, Dimensionless(), -4, nullptr, 1);
  EXPECT_EQ(GetConstantDefBoolean(c), 1);
  EXPECT_EQ(GetUniversalFlag(c), 1);
  EXPECT_EQ(GetByteSize(c), 8u);
  EXPECT_EQ(GetConstDimens(c, "typedesc_test", 3), nullptr);  // real constants only
  EXPECT_EQ(StatementListLength(GetStatementList(c)), 0);
  EXPECT_EQ(GetInitializationList(c), nullptr);

  // METHODs written in the definition are stamped; inherited copies keep
  // their owner's parse id.
  gl_list_t methods = gl_create(2);
  // own still has parse id 0, which lets the model stamp it, while inherited already has 1 and
  // keeps it.
  Procedure *own = CreateProcedure(Sym("default_self"), nullptr);
  Procedure *inherited = SetProcedureParseId(CreateProcedure(Sym("specify"), nullptr), 1);
  gl_append(methods, own);
  gl_append(methods, inherited);
  TypeDescription *m =
      CreateModelTypeDesc(Sym("reactor"), nullptr, nullptr, nullptr, methods, nullptr, 0,
                          nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetProcParseId(own), GetParseId(m));
  EXPECT_EQ(GetProcParseId(inherited), 1);

  TypeDescription *rel = CreateRelationTypeDesc(nullptr, nullptr, nullptr, nullptr, 96,
                                                CreateEmptyChildDesc());
  // Relations take no name argument and are named after their kind, as logical relations are
  // below.
  EXPECT_STREQ(GetName(rel), "relation");
  EXPECT_EQ(GetByteSize(rel), 96u);
  EXPECT_EQ(GetRefinement(rel), nullptr);
  TypeDescription *lr =
      CreateLogRelTypeDesc(nullptr, nullptr, nullptr, nullptr, 64, nullptr);
  EXPECT_STREQ(GetName(lr), "logic_relation");

  // Each call from here to the check is made on the wrong kind of type. It writes one line and
  // returns a fallback instead of stopping: 0.0, the wild dimension or 0.
  testing::internal::CaptureStderr();
  TypeDescription *odd =
      CreateAtomTypeDesc(Sym("odd"), model_type, nullptr, nullptr, nullptr, nullptr,
                         nullptr, 0, nullptr, 1, 1.0, Dimensionless(), 0, 0, nullptr);
  EXPECT_EQ(GetRealDefault(b, "typedesc_test", 7), 0.0);
  EXPECT_EQ(GetRealDimens(m, "typedesc_test", 8), WildDimension());
  EXPECT_EQ(GetConstDimens(b, "typedesc_test", 9), WildDimension());
  // c is a boolean constant and not a boolean atom, so this gives 0 although the default of c is
  // 1.
  EXPECT_EQ(GetBoolDefault(c, "typedesc_test", 10), 0);
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "CreateAtomTypeDesc called with unexpected type for odd\n"
      "Programmer Error: GetRealDefault called without real_type typedesc_test:7\n"
      "Programmer Error: GetRealDimens called nonatomic type typedesc_test:8\n"
      "Programmer Error: GetConstDimens called without constant type typedesc_test:9\n"
      "Programmer Error: GetBoolDefault called without boolean_type typedesc_test:10\n");
  // The METHOD list given to m goes with it, so the test does not free methods. odd is left out
  // because it is released in another way below.
  for (TypeDescription *d : {b, c, m, rel, lr}) DeleteTypeDesc(d);
  // The description made from a wrong kind is released with its child
  // descriptions as it came.
  DeleteNewTypeDesc(odd);
}

TEST_F(TypeDescTest, DeleteNewTypeDescWarnsAboutOtherHolders) {
  TypeDescription *t = Real("held");
  // Adds a second holder, which the deletion of a new type does not expect.
  CopyTypeDesc(t);
  testing::internal::CaptureStderr();
  DeleteNewTypeDesc(t);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "New type definition held with unexpectedly high ref_count\n");
  // The warning does not stop the release: one reference is dropped and one is left. The second
  // call then frees the type.
  EXPECT_EQ(GetRefCount(t), 1u);
  DeleteNewTypeDesc(t);
}

TEST_F(TypeDescTest, VersionConflictExplainsWhichChainHoldsTheName) {
  TypeDescription *v1 = Model("pump");
  TypeDescription *v2 = Model("pump");
  // big refines the first pump, so its chain contains the name pump, but as a different
  // description from v2.
  TypeDescription *big = Model("big_pump", v1);
  testing::internal::CaptureStderr();
  WriteTypeVersionConflict(v2, big);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "pump and big_pump are conformable by name;"
            "but they are unconformable because of different"
            "type versions.\n"
            "Different versions caused by previous redefinition\n"
            "Try writing values, deleting all types, and recompiling\n");
  testing::internal::CaptureStderr();
  // Each name is now found in the chain of the other, so the explanation is written once for each
  // direction and the closing advice just once.
  WriteTypeVersionConflict(v2, v1);
  std::string both = testing::internal::GetCapturedStderr();
  EXPECT_EQ(both,
            "pump and pump are conformable by name;"
            "but they are unconformable because of different"
            "different type versions.\n"
            "pump and pump are conformable by name;"
            "but they are unconformable because of different"
            "type versions.\n"
            "Different versions caused by previous redefinition\n"
            "Try writing values, deleting all types, and recompiling\n");
  for (TypeDescription *d : {big, v1, v2}) DeleteTypeDesc(d);
}

TEST_F(TypeDescTest, BaseTypeNamesAreInternedSymbols) {
  struct Row {
    uint32_t kind;
    const char *name;
  } rows[] = {{real_type, "real"},
              {set_type, "set"},
              {symbol_constant_type, "symbol_constant"},
              {model_type, "MODEL"},
              {array_type, "ARRAY"},
              {patch_type, "PATCH"},
              {logrel_type, "logic_relation"},
              {when_type, "when"},
              {dummy_type, "unSELECTed_part"},
              {TK_COMPOUND, "EXTERNAL_MODEL"},
              {0x12345, "EXTERNAL_MODEL"}};
  // Equal texts are interned to one pointer, so comparing pointers shows that the name returned is
  // a symbol and not merely the same text. TK_COMPOUND and the number in the last row share one
  // name.
  for (const Row &r : rows) EXPECT_EQ(BaseTypeName(r.kind), AddSymbol(r.name)) << r.name;
}

}  // namespace
