// Shared by the instance-tree tests: a fixture that reads the base library
// and a few models of its own into the type library (the compiler is
// started by the test support), makes instances from those types, links
// them by child name, and tears every tree it was given down afterwards,
// emptying the type library between tests.
#ifndef TLM_TESTS_COMPILER_INSTANCE_HELPERS_H
#define TLM_TESTS_COMPILER_INSTANCE_HELPERS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/bitlist.h"
#include "compiler/childlist.h"
#include "compiler/expr.h"
#include "compiler/instance_array.h"
#include "compiler/instance_copy.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/instance_visit.h"
#include "compiler/library.h"
#include "compiler/typedesc.h"
#include "parser_helpers.h"
#include "tests/support/start_up.h"

#ifndef TLM_PARSER_MODELS
#error "TLM_PARSER_MODELS must name the folder of the test models"
#endif

namespace instance_test {

// Models of the instance tests, over the base library.
inline const char *const kModels = R"(
MODEL cell;
    a IS_A length;
    b IS_A length;
    c IS_A length;
    on IS_A boolean;
    k IS_A count;
    tag IS_A label;
    g IS_A gravity;
    r1: a = b;
    w1: WHEN (on)
    CASE TRUE:
        USE r1;
    END WHEN;
END cell;

MODEL box;
    c1 IS_A cell;
    c2 IS_A cell;
    m IS_A mass;
END box;

UNIVERSAL MODEL shared_part;
    y IS_A length;
END shared_part;

MODEL holder;
    s IS_A shared_part;
    z IS_A length;
END holder;

MODEL user(
    v WILL_BE length;
    n IS_A integer_constant;
);
    w IS_A length;
END user;

ATOM plain_set REFINES set;
END plain_set;

ATOM bag REFINES solver_var;
    ids IS_A set OF integer;
    tally IS_A integer;
    note IS_A symbol;
END bag;

CONSTANT bool_true REFINES boolean_constant :== TRUE;
CONSTANT bool_false REFINES boolean_constant :== FALSE;
CONSTANT bool_unset REFINES boolean_constant;
CONSTANT rc REFINES real_constant DIMENSION L;
CONSTANT sc REFINES symbol_constant;
CONSTANT ic REFINES integer_constant;
)";

inline Symbol Sym(const char *s) { return AddSymbol(s); }
inline TypeDescription *Type(const char *name) { return FindType(Sym(name)); }

class InstanceTest : public ::testing::Test {
 public:
  void SetUp() override {
    parser_test::Parsed base =
        parser_test::ParseFile(std::string(TLM_PARSER_MODELS) + "/base.tlm");
    ASSERT_EQ(base.result, 0) << base.messages;
    parser_test::Parsed own = parser_test::ParseString(kModels);
    ASSERT_EQ(own.result, 0) << own.messages;
  }
  void TearDown() override {
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it)
      DestroyInstance(*it, nullptr);
    roots_.clear();
    ClearPendingList();
    ResetTypeLibrary();
  }

  // Destroyed (as top instance) at the end of the test, newest first.
  Instance *Keep(Instance *i) {
    if (i != nullptr) roots_.push_back(i);
    return i;
  }
  // Forgets a kept root that the test destroyed itself.
  void Forget(Instance *i) { std::erase(roots_, i); }

  // A new instance of the named type, by its kind (not kept).
  static Instance *Make(const char *type) {
    TypeDescription *d = Type(type);
    EXPECT_NE(d, nullptr) << type;
    if (d == nullptr) return nullptr;
    if (Instance *u = ShortCutMakeUniversalInstance(d)) return u;
    switch (GetBaseType(d)) {
      case real_type:
      case real_constant_type:
        return CreateRealInstance(d);
      case integer_type:
      case integer_constant_type:
        return CreateIntegerInstance(d);
      case boolean_type:
      case boolean_constant_type:
        return CreateBooleanInstance(d);
      case symbol_type:
      case symbol_constant_type:
        return CreateSymbolInstance(d);
      case set_type:
        return CreateSetInstance(d, 1);
      case model_type:
        return CreateModelInstance(d);
      default:
        ADD_FAILURE() << "cannot make " << type;
        return nullptr;
    }
  }
  // The slot of the named child of i's type.
  static unsigned long Slot(Instance *i, const char *child) {
    return ChildListPos(GetChildList(InstanceTypeDesc(i)), Sym(child));
  }
  // Links child into the named slot of parent.
  static Instance *Link(Instance *parent, const char *slot, Instance *child) {
    unsigned long pos = Slot(parent, slot);
    EXPECT_NE(pos, 0u) << slot;
    LinkToParentByPos(parent, child, pos);
    return child;
  }
  static Instance *Child(Instance *parent, const char *slot) {
    return InstanceChild(parent, Slot(parent, slot));
  }
  // A cell with every child made and linked (the relation and the WHEN
  // with no records).
  static Instance *MakeCell() {
    Instance *cell = Make("cell");
    for (const char *c : {"a", "b", "c", "on", "k", "tag", "g"}) {
      Link(cell, c, Make(ChildTypeName(cell, c)));
    }
    Link(cell, "r1", CreateRelationInstance(FindRelationType(), e_token));
    Link(cell, "w1", CreateWhenInstance(FindWhenType()));
    return cell;
  }
  static const char *ChildTypeName(Instance *i, const char *child) {
    return GetName(ChildListTypeDesc(GetChildList(InstanceTypeDesc(i)), Slot(i, child)));
  }
  // An array type of elements of the named type (nullptr: the caller's
  // flags decide) with one level per entry of is_int.
  static TypeDescription *ArrayType(TypeDescription *element, std::vector<int> is_int,
                                    int isrel = 0, int iswhen = 0) {
    gl_list_t indices = gl_create(is_int.size());
    for (int k : is_int) gl_append(indices, CreateIndexType(nullptr, k));
    return CreateArrayTypeDesc(nullptr, element, 0, isrel, 0, iswhen, indices);
  }
  // An integer set of the given members.
  static SetInstValue *IntSet(std::vector<long> members) {
    SetInstValue *s = CreateEmptySet();
    for (long m : members) InsertInteger(s, m);
    return s;
  }

  std::vector<Instance *> roots_;
};

// Nodes reached by a visit, in order.
inline std::vector<Instance *> *g_seen = nullptr;
inline void Record(Instance *i) { g_seen->push_back(i); }
template <typename Walk>
std::vector<Instance *> Visited(Walk walk) {
  std::vector<Instance *> seen;
  g_seen = &seen;
  walk();
  g_seen = nullptr;
  return seen;
}

}  // namespace instance_test

#endif
