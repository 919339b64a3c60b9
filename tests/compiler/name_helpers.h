// Shared by the name-resolution and writer tests: a model "grid" over the
// instance tests' models, with arrays of every kind linked into it, and
// names parsed from model text (the variables of METHOD assignments).
#ifndef TLM_TESTS_COMPILER_NAME_HELPERS_H
#define TLM_TESTS_COMPILER_NAME_HELPERS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/evalstate.h"
#include "compiler/evaluate.h"
#include "compiler/instance_name.h"
#include "compiler/instance_write.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "instance_helpers.h"

namespace name_test {

using instance_test::Sym;
using instance_test::Type;

inline const char *const kGridModels = R"(
MODEL row;
    v[1..2] IS_A length;
END row;

MODEL grid;
    x[1..3] IS_A length;
    ids IS_A set OF symbol;
    y[ids] IS_A length;
    z[1..3] IS_A length;
    big[1..1000] IS_A length;
    m[1..2] IS_A cell;
    rows[1..2] IS_A row;
    t IS_A length;
    n IS_A count;
    s IS_A set OF integer;
    e IS_A set OF integer;
    k IS_A three;
    g IS_A gravity;
    yes_c IS_A yes;
    red IS_A colour;
    u IS_A unset;
    on IS_A flag;
    tag IS_A label;
    FOR i IN [1..2] CREATE
        rel[i]: x[i] = t;
        sw[i]: WHEN (on)
        CASE TRUE:
            USE rel[i];
        END WHEN;
    END FOR;
END grid;
)";

class GridTest : public instance_test::InstanceTest {
 public:
  void SetUp() override {
    InstanceTest::SetUp();
    parser_test::Parsed own = parser_test::ParseString(kGridModels);
    ASSERT_EQ(own.result, 0) << own.messages;
    saved_procedural_ = g_eval_procedural;
    saved_limit_ = g_eval_set_limit;
  }
  void TearDown() override {
    g_eval_context = nullptr;
    g_eval_for_table = nullptr;
    g_eval_list_mode = 0;
    g_eval_set_mode = 0;
    g_eval_procedural = saved_procedural_;
    g_eval_set_limit = saved_limit_;
    InstanceTest::TearDown();
  }

  // An integer-keyed array level of the element type, expanded over keys.
  static Instance *IntArray(TypeDescription *element, std::vector<long> keys,
                            int isrel = 0, int iswhen = 0) {
    Instance *a = CreateArrayInstance(ArrayType(element, {1}, isrel, iswhen), 1);
    SetInstValue *set = IntSet(keys);
    ExpandArray(a, 1, set, nullptr, nullptr, nullptr);
    DestroySet(set);
    return a;
  }
  static Instance *SymArray(TypeDescription *element, std::vector<const char *> keys) {
    Instance *a = CreateArrayInstance(ArrayType(element, {0}), 1);
    SetInstValue *set = CreateEmptySet();
    for (const char *k : keys) InsertString(set, Sym(k));
    ExpandArray(a, 1, set, nullptr, nullptr, nullptr);
    DestroySet(set);
    return a;
  }

  // A grid with every slot filled: x over {1,2,3} with values 10, 20, 30;
  // y over {'a','b'}; z not expanded; big over 1..1000; m over {1,2}; rows
  // over {1,2}, each with v over {1,2}; rel (relations) over {1}; sw (WHENs)
  // expanded over no key yet; s = {1,3};
  // e = {}; n = 2; t = 2.5; the rest as made.
  Instance *MakeGrid() {
    Instance *grid = Keep(Make("grid"));
    Instance *x = Link(grid, "x", IntArray(Type("length"), {1, 2, 3}));
    for (unsigned long c = 1; c <= 3; c++)
      SetRealAtomValue(InstanceChild(x, c), 10.0 * static_cast<double>(c), 0);
    Link(grid, "y", SymArray(Type("length"), {"a", "b"}));
    Link(grid, "z", CreateArrayInstance(ArrayType(Type("length"), {1}), 1));
    std::vector<long> thousand;
    for (long k = 1; k <= 1000; k++) thousand.push_back(k);
    Link(grid, "big", IntArray(Type("length"), thousand));
    Link(grid, "m", IntArray(Type("cell"), {1, 2}));
    Instance *rows = Link(grid, "rows", IntArray(Type("row"), {1, 2}));
    for (unsigned long c = 1; c <= 2; c++)
      Link(InstanceChild(rows, c), "v", IntArray(Type("length"), {1, 2}));
    Link(grid, "rel", IntArray(nullptr, {1}, 1));
    Link(grid, "sw", IntArray(nullptr, {}, 0, 1));
    for (const char *c :
         {"ids", "t", "n", "s", "e", "k", "g", "yes_c", "red", "u", "on", "tag"})
      Link(grid, c, Make(ChildTypeName(grid, c)));
    AssignSetAtomList(Child(grid, "s"), IntSet({1, 3}));
    AssignSetAtomList(Child(grid, "e"), CreateEmptySet());
    SetIntegerAtomValue(Child(grid, "n"), 2, 0);
    SetRealAtomValue(Child(grid, "t"), 2.5, 0);
    return grid;
  }

  // The names of the texts, parsed as the variables of assignments in a
  // METHOD of a new model; the type library owns them.
  static std::vector<const Name *> Names(const std::vector<std::string> &texts) {
    static int serial = 0;
    std::string type = "names_" + std::to_string(++serial);
    std::string src = "MODEL " + type + ";\nMETHODS\nMETHOD names;\n";
    for (const std::string &t : texts) src += "    " + t + " := 0;\n";
    src += "END names;\nEND " + type + ";\n";
    parser_test::Parsed p = parser_test::ParseString(src);
    EXPECT_EQ(p.result, 0) << p.messages;
    std::vector<const Name *> names;
    TypeDescription *d = Type(type.c_str());
    if (d == nullptr) return names;
    gl_list_t methods = GetInitializationList(d);
    if (methods == nullptr || gl_length(methods) != 1) return names;
    StatementList *stats =
        ProcStatementList(static_cast<Procedure *>(gl_fetch(methods, 1)));
    for (unsigned long k = 1; k <= static_cast<unsigned long>(StatementListLength(stats));
         k++)
      names.push_back(AssignStatVar(GetStatement(stats, k)));
    EXPECT_EQ(names.size(), texts.size());
    return names;
  }
  static const Name *N(const std::string &text) {
    std::vector<const Name *> n = Names({text});
    return n.empty() ? nullptr : n[0];
  }

  // The root-relative names of the instances of a list, joined by blanks.
  static std::string NamesOf(gl_list_t list, Instance *ref) {
    std::string out;
    for (unsigned long k = 1; k <= gl_length(list); k++) {
      char *s = WriteInstanceNameString(static_cast<Instance *>(gl_fetch(list, k)), ref);
      if (!out.empty()) out += " ";
      out += s;
      free(s);
    }
    return out;
  }

 private:
  int saved_procedural_ = 0;
  unsigned long saved_limit_ = 0;
};

}  // namespace name_test

#endif
