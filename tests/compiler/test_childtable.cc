// The child table: name order and the cursor (including a search that
// leaves the cursor unset), duplicates, recycling, origin codes, declared
// names by statement kind, snapshots, and the statuses of the name-type
// lookups through arrays, MODEL parts, PATCHes and atoms.
#include "compiler/childtable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/fortable.h"
#include "compiler/statlist.h"
#include "typedef_helpers.h"

namespace {

using stat_test::IsA;
using stat_test::L;
using stat_test::N;
using stat_test::S;
using stat_test::Sym;
using stat_test::VL;
using typedef_test::CaptureStreams;
using typedef_test::Output;

std::vector<std::string> TableNames() {
  std::vector<std::string> out;
  for (ChildEntry *e = FirstChildEntry(); e != nullptr; e = e->next) {
    out.push_back(e->name);
    if (e->next != nullptr) {
      EXPECT_EQ(e->next->prev, e);
    }
  }
  return out;
}

// A name from identifier and subscript parts: "x", "[1]", "y", ...
Name *Path(std::initializer_list<const char *> parts) {
  Name *head = nullptr;
  for (const char *p : parts) {
    Name *node = p[0] == '['
                     ? CreateSetName(S({std::string(p + 1, strlen(p) - 2).c_str()}))
                     : CreateIdName(Sym(p), NAME_IS_IDENTIFIER);
    head = AppendName(head, node);
  }
  return head;
}

class ChildTable : public typedef_test::TypeLibraryTest {
 protected:
  void SetUp() override {
    TypeLibraryTest::SetUp();
    ClearChildEntries();
  }
  void TearDown() override {
    ClearChildEntries();
    for (Statement *s : stats_) ReleaseStatement(s);
    for (TypeDescription *d : held_) DeleteTypeDesc(d);
    TypeLibraryTest::TearDown();
  }
  // A statement kept alive for the test (the table does not own them).
  Statement *Keep(Statement *s) {
    stats_.push_back(s);
    return s;
  }
  std::vector<Statement *> stats_;
  std::vector<TypeDescription *> held_;
};

TEST_F(ChildTable, NamesAreKeptInOrderAndTheCursorFollows) {
  Statement *s = Keep(IsA("x", "real"));
  TypeDescription *real = FindType(Sym("real"));
  EXPECT_EQ(AddChildEntry(Sym("b"), real, 0, s, 0), 1);
  EXPECT_EQ(AddChildEntry(Sym("a"), real, 0, s, 0), 1);
  EXPECT_EQ(AddChildEntry(Sym("c"), real, 0, s, 0), 1);
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ChildEntryCount(), 3u);
  // A duplicate is refused and the cursor is left on the entry present.
  EXPECT_EQ(AddChildEntry(Sym("a"), real, 0, s, 0), 0);
  ASSERT_NE(ChildEntryCursor(), nullptr);
  EXPECT_EQ(ChildEntryCursor()->name, Sym("a"));
  EXPECT_EQ(ChildEntryCount(), 3u);
  // Searches walk from the cursor both ways.
  EXPECT_EQ(SeekChildEntry(Sym("c")), 0);
  EXPECT_EQ(ChildEntryCursor()->name, Sym("c"));
  EXPECT_EQ(SeekChildEntry(Sym("bb")), 1);
  EXPECT_EQ(ChildEntryCursor()->name, Sym("b"));
  EXPECT_EQ(SeekChildEntry(Sym("d")), 1);
  EXPECT_EQ(ChildEntryCursor()->name, Sym("c"));
  // A name below every entry leaves the cursor unset, then goes to the head.
  EXPECT_EQ(SeekChildEntry(Sym("A")), 1);
  EXPECT_EQ(ChildEntryCursor(), nullptr);
  EXPECT_EQ(AddChildEntry(Sym("A"), real, 0, s, 0), 1);
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"A", "a", "b", "c"}));
}

TEST_F(ChildTable, SearchAfterAnUnsetCursorStartsAtTheFirstEntry) {
  Statement *s = Keep(IsA("x", "real"));
  for (const char *n : {"b", "a", "c"})
    ASSERT_EQ(AddChildEntry(Sym(n), nullptr, 0, s, 0), 1);
  // A lookup that did not insert leaves the cursor unset in a full table.
  ASSERT_EQ(SeekChildEntry(Sym("0")), 1);
  ASSERT_EQ(ChildEntryCursor(), nullptr);
  // The next search still finds what is there: no duplicate ...
  EXPECT_EQ(SeekChildEntry(Sym("b")), 0);
  ASSERT_EQ(SeekChildEntry(Sym("0")), 1);
  EXPECT_EQ(AddChildEntry(Sym("c"), nullptr, 0, s, 0), 0);
  EXPECT_EQ(ChildEntryCount(), 3u);
  // ... and no insertion out of order.
  ASSERT_EQ(SeekChildEntry(Sym("0")), 1);
  EXPECT_EQ(AddChildEntry(Sym("d"), nullptr, 0, s, 0), 1);
  ASSERT_EQ(SeekChildEntry(Sym("0")), 1);
  EXPECT_EQ(AddChildEntry(Sym("bb"), nullptr, 0, s, 0), 1);
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"a", "b", "bb", "c", "d"}));
}

// A long table filled out of order, as a wide MODEL declares its parts,
// is searched through its index: the same order, duplicates and cursor
// places as a short one (bench_front_end times the filling).
TEST_F(ChildTable, ALongTableFilledOutOfOrderKeepsItsOrderAndCursor) {
  Statement *s = Keep(IsA("x", "real"));
  constexpr int kNames = 3000;
  std::vector<std::string> names;
  for (int i = 0; i < kNames; ++i) names.push_back("v" + std::to_string(100000 + i));
  // a fixed scramble: 7919 is a prime, so i * 7919 mod kNames visits every
  // position once
  for (int i = 0; i < kNames; ++i) {
    const std::string &n = names[static_cast<size_t>(i) * 7919 % kNames];
    ASSERT_EQ(AddChildEntry(Sym(n.c_str()), nullptr, 0, s, 0), 1) << n;
    ASSERT_EQ(ChildEntryCursor()->name, Sym(n.c_str()));
  }
  EXPECT_EQ(ChildEntryCount(), static_cast<unsigned long>(kNames));
  EXPECT_EQ(TableNames(), names);
  // a duplicate anywhere is refused with the cursor on the entry present
  for (int i : {0, 1, 1234, kNames - 1}) {
    EXPECT_EQ(AddChildEntry(Sym(names[i].c_str()), nullptr, 0, s, 0), 0);
    EXPECT_EQ(ChildEntryCursor()->name, Sym(names[i].c_str()));
  }
  // a name between two entries leaves the cursor on the lower one; one
  // below them all leaves it unset
  EXPECT_EQ(SeekChildEntry(Sym("v101234a")), 1);
  EXPECT_EQ(ChildEntryCursor()->name, Sym("v101234"));
  EXPECT_EQ(SeekChildEntry(Sym("a")), 1);
  EXPECT_EQ(ChildEntryCursor(), nullptr);
  EXPECT_EQ(SeekChildEntry(Sym("w")), 1);
  EXPECT_EQ(ChildEntryCursor()->name, Sym(names.back().c_str()));
  // cleared and filled again, the table starts short
  ClearChildEntries();
  for (const char *n : {"b", "a", "c"})
    ASSERT_EQ(AddChildEntry(Sym(n), nullptr, 0, s, 0), 1);
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(ChildTable, ClearingRecyclesEntries) {
  unsigned long before = ChildEntryRecycleCount();
  ClearChildEntries();  // an empty table: nothing moves
  EXPECT_EQ(ChildEntryRecycleCount(), before);
  EXPECT_EQ(FirstChildEntry(), nullptr);
  Statement *s = Keep(IsA("x", "real"));
  for (const char *n : {"p", "q", "r"})
    ASSERT_EQ(AddChildEntry(Sym(n), nullptr, 0, s, 0), 1);
  unsigned long full = ChildEntryRecycleCount();
  ClearChildEntries();
  EXPECT_EQ(ChildEntryCount(), 0u);
  EXPECT_EQ(FirstChildEntry(), nullptr);
  EXPECT_EQ(ChildEntryCursor(), nullptr);
  EXPECT_EQ(ChildEntryRecycleCount(), full + 3);
  ASSERT_EQ(AddChildEntry(Sym("p"), nullptr, 0, s, 0), 1);
  EXPECT_EQ(ChildEntryRecycleCount(), full + 2);
  DestroyChildEntryRecycle();
  EXPECT_EQ(ChildEntryRecycleCount(), 0u);
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"p"}));
}

TEST_F(ChildTable, OriginFollowsTheDeclaringStatement) {
  struct Case {
    const char *name;
    Statement *s;
    int received;
    unsigned short origin;
  };
  Statement *alias = Keep(NewAliasesStatement(VL({"al"}), N("x")));
  Statement *aisa =
      Keep(NewArrayAliasesStatement(VL({"arr"}), VL({"x"}), VL({"S"}), 1, nullptr));
  Statement *isa = Keep(IsA("i", "real"));
  Statement *rel = Keep(stat_test::Rel("r", "x 1 ="));
  Statement *when = Keep(NewWhenStatement(N("w"), VL({"x"}), nullptr));
  Statement *willbe =
      Keep(NewWillBeStatement(VL({"wb"}), Sym("real"), nullptr, nullptr, nullptr));
  Statement *ref = Keep(NewRefStatement(VL({"rf"}), Sym("real"), nullptr, REF_IS));
  const Case cases[] = {
      {"c01", alias, 0, child_alias},     {"c02", alias, 1, child_received_alias},
      {"c03", aisa, 0, child_aliasarray}, {"c04", aisa, 1, child_received_aliasarray},
      {"c05", isa, 0, child_isa},         {"c06", isa, 1, child_received_isa},
      {"c07", rel, 0, child_isa},         {"c08", when, 0, child_isa},
      {"c09", willbe, 0, child_willbe},   {"c10", willbe, 1, child_received_willbe},
      {"c11", ref, 0, child_origin_none}, {"c12", ref, 1, child_origin_none}};
  for (const Case &c : cases) {
    ASSERT_EQ(AddChildEntry(Sym(c.name), nullptr, 2, c.s, c.received), 1);
    EXPECT_EQ(ChildEntryCursor()->origin, c.origin) << c.name;
    EXPECT_EQ(ChildEntryCursor()->flags, child_visible) << c.name;
    EXPECT_EQ(ChildEntryCursor()->depth, 2) << c.name;
    EXPECT_EQ(ChildEntryCursor()->statement, c.s) << c.name;
  }
}

TEST_F(ChildTable, DeclaredNamesByStatementKind) {
  TypeDescription *real = FindType(Sym("real"));
  // x[1..3][1..2] IS_A real: two array levels.
  Name *x = Path({"x", "[1..3]", "[1..2]"});
  Statement *isa =
      Keep(NewIsAStatement(NewVariableListNode(x), Sym("real"), nullptr, nullptr));
  EXPECT_EQ(AddVariableListChildren(GetStatVarList(isa), real, isa), 0);
  EXPECT_EQ(ChildEntryCursor()->type, real);
  EXPECT_EQ(ChildEntryCursor()->depth, 2);
  // al ALIASES x: no type yet, depth minus the name length.
  Statement *alias = Keep(NewAliasesStatement(VL({"al"}), N("x")));
  EXPECT_EQ(AddVariableListChildren(GetStatVarList(alias), real, alias), 0);
  EXPECT_EQ(ChildEntryCursor()->type, nullptr);
  EXPECT_EQ(ChildEntryCursor()->depth, -1);
  // arr[S] ALIASES (x) WHERE S IS_A set OF integer_constant.
  Statement *aisa = Keep(NewArrayAliasesStatement(
      NewVariableListNode(Path({"arr", "[S]"})), VL({"x"}), VL({"S"}), 1, nullptr));
  EXPECT_EQ(AddChildName(NamePointer(ArrayStatNewNameList(aisa)), real, aisa), 0);
  EXPECT_EQ(ChildEntryCursor()->type, nullptr);
  EXPECT_EQ(ChildEntryCursor()->depth, -2);
  EXPECT_EQ(AddChildName(NamePointer(ArrayStatSetNameList(aisa)), real, aisa), 0);
  EXPECT_EQ(ChildEntryCursor()->type, FindSetType());
  EXPECT_EQ(ChildEntryCursor()->depth, 0);
  // A named external relation declares its name like a relation does.
  Statement *ext = Keep(NewExternalStatement(EXTERNAL_BLACK_BOX, N("bb"), Sym("fn"),
                                             VL({"x"}), nullptr, nullptr));
  EXPECT_EQ(AddChildName(ExternalStatRelName(ext), real, ext), 0);
  EXPECT_EQ(ChildEntryCursor()->type, real);
  EXPECT_EQ(ChildEntryCursor()->depth, 0);
  // A kind that declares nothing: DEF_STAT_MISLOCATED without a message.
  Statement *asgn = Keep(NewAssignmentStatement(N("q"), stat_test::E("1")));
  Output out = CaptureStreams([&] { EXPECT_EQ(AddChildName(N("q"), real, asgn), 8); });
  EXPECT_EQ(out.err, "");
  // A name that begins with a subscript.
  Name *bad = Path({"[1]", "y"});
  out = CaptureStreams([&] { EXPECT_EQ(AddChildName(bad, real, isa), 2); });
  DestroyName(bad);
  EXPECT_EQ(out.err, "Tlm-Error:   Bad name structure found in variable list.\n");
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"S", "al", "arr", "bb", "x"}));
}

TEST_F(ChildTable, DuplicateNamesAreReported) {
  TypeDescription *real = FindType(Sym("real"));
  Statement *twice =
      Keep(NewIsAStatement(VL({"a", "b", "a"}), Sym("real"), nullptr, nullptr));
  Output out = CaptureStreams(
      [&] { EXPECT_EQ(AddVariableListChildren(GetStatVarList(twice), real, twice), 1); });
  EXPECT_EQ(out.err, "Tlm-Error:   Same instance name \"a\" used twice.\n");
  Statement *later = Keep(IsA("b", "integer"));
  out = CaptureStreams(
      [&] { EXPECT_EQ(AddVariableListChildren(GetStatVarList(later), real, later), 1); });
  EXPECT_EQ(out.err,
            "Tlm-Error:   Same instance name \"b\" used twice.  First seen: :1\n"
            "  a, b, a IS_A real;\n");
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ChildTable, SnapshotSharesTheEntries) {
  Statement *s = Keep(IsA("x", "real"));
  for (const char *n : {"m", "k", "z", "a"})
    ASSERT_EQ(AddChildEntry(Sym(n), nullptr, 0, s, 0), 1);
  gl_list_t snap = ChildEntrySnapshot();
  ASSERT_EQ(gl_length(snap), 4u);
  ChildEntry *e = FirstChildEntry();
  for (unsigned long i = 1; i <= 4; i++, e = e->next) EXPECT_EQ(gl_fetch(snap, i), e);
  // A change through the snapshot is a change of the table.
  static_cast<ChildEntry *>(gl_fetch(snap, 2))->type = FindType(Sym("real"));
  EXPECT_EQ(FirstChildEntry()->next->type, FindType(Sym("real")));
  gl_destroy(snap);
  EXPECT_EQ(ChildEntryCount(), 4u);
}

class NameTypes : public ChildTable {
 protected:
  void SetUp() override {
    ChildTable::SetUp();
    TypeDescription *real = FindType(Sym("real"));
    // MODEL inner: q IS_A real.  MODEL outer: y IS_A real; z[1..2] IS_A inner.
    inner_ = Model("inner", {{"q", real, 0}});
    outer_ = Model("outer", {{"y", real, 0}, {"z", inner_, 1}});
    patch_ = CreatePatchTypeDesc(Sym("outer_patch"), outer_, nullptr, nullptr, L({}));
    orphan_ = CreatePatchTypeDesc(Sym("orphan"), nullptr, nullptr, nullptr, L({}));
    held_.insert(held_.end(), {inner_, outer_, patch_, orphan_});
    // The definition under check: x[1..3] IS_A outer; t IS_A real;
    // al ALIASES t; p IS_A outer_patch; o IS_A orphan.
    Statement *xs = Keep(NewIsAStatement(NewVariableListNode(Path({"x", "[1..3]"})),
                                         Sym("outer"), nullptr, nullptr));
    ASSERT_EQ(AddVariableListChildren(GetStatVarList(xs), outer_, xs), 0);
    Statement *ts = Keep(IsA("t", "real"));
    ASSERT_EQ(AddVariableListChildren(GetStatVarList(ts), real, ts), 0);
    Statement *al = Keep(NewAliasesStatement(VL({"al"}), N("t")));
    ASSERT_EQ(AddVariableListChildren(GetStatVarList(al), nullptr, al), 0);
    Statement *ps = Keep(IsA("p", "outer_patch"));
    ASSERT_EQ(AddVariableListChildren(GetStatVarList(ps), patch_, ps), 0);
    Statement *os = Keep(IsA("o", "orphan"));
    ASSERT_EQ(AddVariableListChildren(GetStatVarList(os), orphan_, os), 0);
    snapshot_ = ChildEntrySnapshot();
  }
  void TearDown() override {
    gl_destroy(snapshot_);
    ChildTable::TearDown();
  }
  struct Part {
    const char *name;
    TypeDescription *type;
    int depth;
  };
  // A MODEL whose child list is made the way a definition makes it.
  TypeDescription *Model(const char *name, std::initializer_list<Part> parts) {
    for (const Part &p : parts) {
      Statement *s = Keep(IsA(p.name, GetName(p.type)));
      EXPECT_EQ(AddChildEntry(Sym(p.name), p.type, p.depth, s, 0), 1);
    }
    gl_list_t snap = ChildEntrySnapshot();
    ChildList *cl = CreateChildList(snap);
    gl_destroy(snap);
    ClearChildEntries();
    return CreateModelTypeDesc(Sym(name), nullptr, nullptr, cl, nullptr, L({}), 0, L({}),
                               L({}), L({}), L({}));
  }
  TypeDescription *inner_ = nullptr;
  TypeDescription *outer_ = nullptr;
  TypeDescription *patch_ = nullptr;
  TypeDescription *orphan_ = nullptr;
  gl_list_t snapshot_ = nullptr;
};

TEST_F(NameTypes, StatusesOfWrittenNames) {
  TypeDescription *real = FindType(Sym("real"));
  struct Case {
    std::initializer_list<const char *> name;
    TypeDescription *type;  // expected, NULL for none
    NameTypeStatus status;
    int depth;  // checked when a type is found
  };
  const Case cases[] = {
      {{"x"}, outer_, NAME_TYPE_ARRAY, 1},
      {{"x", "[1]"}, outer_, NAME_TYPE_SCALAR, 0},
      {{"x", "[1]", "y"}, real, NAME_TYPE_SCALAR, 0},
      {{"x", "[1]", "z"}, inner_, NAME_TYPE_ARRAY, 1},
      {{"x", "[1]", "z", "[2]"}, inner_, NAME_TYPE_SCALAR, 0},
      {{"x", "[1]", "z", "[2]", "q"}, real, NAME_TYPE_SCALAR, 0},
      {{"x", "[1]", "z", "[2]", "[3]"}, nullptr, NAME_TYPE_IMPOSSIBLE, 0},
      {{"x", "[1]", "z", "q"}, nullptr, NAME_TYPE_IMPOSSIBLE, 0},
      {{"x", "y"}, nullptr, NAME_TYPE_IMPOSSIBLE, 0},
      {{"x", "[1]", "[2]"}, nullptr, NAME_TYPE_IMPOSSIBLE, 0},
      {{"x", "[1]", "nosuch"}, nullptr, NAME_TYPE_IMPOSSIBLE, 0},
      {{"t"}, real, NAME_TYPE_SCALAR, 0},
      {{"t", "lower_bound"}, nullptr, NAME_TYPE_SUBATOMIC, 0},
      {{"al"}, nullptr, NAME_TYPE_NOT_YET, 0},
      {{"nosuch"}, nullptr, NAME_TYPE_IMPOSSIBLE, 0},
      {{"[1]", "x"}, nullptr, NAME_TYPE_IMPOSSIBLE, 0},
      {{"p", "y"}, real, NAME_TYPE_SCALAR, 0},
      {{"o", "y"}, nullptr, NAME_TYPE_UNKNOWN, 0},
  };
  for (const Case &c : cases) {
    Name *name = Path(c.name);
    char *text = WriteNameString(name);
    NameTypeStatus status = NAME_TYPE_UNKNOWN;
    int depth = -99;
    int origin = -1;
    TypeDescription *t = FindNameType(name, snapshot_, &status, &depth, &origin);
    EXPECT_EQ(t, c.type) << text;
    EXPECT_EQ(status, c.status) << text;
    if (c.type != nullptr) {
      EXPECT_EQ(depth, c.depth) << text;
      EXPECT_EQ(origin, child_isa) << text;
    }
    if (c.status == NAME_TYPE_IMPOSSIBLE && NameId(name) && c.name.size() == 1) {
      EXPECT_EQ(origin, 0) << text;
    }
    free(text);
    DestroyName(name);
  }
}

TEST_F(NameTypes, SubpartLookupStartsAtAnIdentifierNode) {
  TypeDescription *real = FindType(Sym("real"));
  Name *name = Path({"z", "[1]", "q"});
  NameTypeStatus status;
  int depth = -1;
  EXPECT_EQ(FindSubpartType(name, outer_, &status, &depth), real);
  EXPECT_EQ(status, NAME_TYPE_SCALAR);
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(FindSubpartType(name, real, &status, &depth), nullptr);
  EXPECT_EQ(status, NAME_TYPE_SUBATOMIC);
  EXPECT_EQ(FindSubpartType(name, orphan_, &status, &depth), nullptr);
  EXPECT_EQ(status, NAME_TYPE_UNKNOWN);
  DestroyName(name);
}

TEST_F(ChildTable, ForIndexNames) {
  ForTable *table = CreateForTable();
  ForVar *i = CreateForVar(Sym("i"));
  SetForVarKind(i, FOR_INTEGER);
  AddForVar(table, i);
  // An index whose value is not known yet still names a FOR index.
  AddForVar(table, CreateForVar(Sym("k")));
  Name *plain = N("i");
  Name *later = N("k");
  Name *sub = Path({"i", "[1]"});
  Name *other = N("j");
  Output out = CaptureStreams([&] {
    EXPECT_EQ(IsForIndexName(table, plain), 1);
    EXPECT_EQ(IsForIndexName(table, later), 1);
    EXPECT_EQ(IsForIndexName(table, sub), 0);
    EXPECT_EQ(IsForIndexName(table, other), 0);
    EXPECT_EQ(IsForIndexName(nullptr, plain), 0);
    EXPECT_EQ(IsForIndexName(table, nullptr), 0);
  });
  EXPECT_EQ(out.err, "");
  for (Name *n : {plain, later, sub, other}) DestroyName(n);
  DestroyForTable(table);
}

}  // namespace
