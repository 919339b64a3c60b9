// The type library: keeping, replacing and reporting same-named definitions
// read from real modules, what a replacement clears (prototype, dumped
// instances, notes), special types, the lists and refinement reports, and
// the statement comparisons that look types up through the library.
#include "compiler/library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "compiler/atomdef.h"
#include "compiler/braced.h"
#include "compiler/instance_types.h"
#include "compiler/module.h"
#include "compiler/notes.h"
#include "compiler/prototype.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "typedef_helpers.h"
#include "utilities/env.h"

namespace {

using front_end_test::LexAll;
using front_end_test::TempDir;
using stat_test::IsA;
using stat_test::L;
using stat_test::Sym;
using stat_test::VL;

// A stand-in for an instance: the tables only need its type name and a way
// to destroy it, which the instance tree gives them through the hooks.
struct FakeInstance {
  // Must stay the first member: the casts between Instance and FakeInstance rely on both starting
  // at the same address.
  Instance head;
  Symbol type;
};
// Counts hook calls, so tests can tell how many stored instances a replacement destroyed. SetUp
// resets it.
int g_destroyed = 0;
Symbol FakeName(Instance *i) { return reinterpret_cast<FakeInstance *>(i)->type; }
void FakeDestroy(Instance *i) {
  g_destroyed++;
  delete reinterpret_cast<FakeInstance *>(i);
}
// The instance is heap allocated and handed to the prototype table or the dump list, which gives
// it back through FakeDestroy.
Instance *Fake(const char *type) {
  return reinterpret_cast<Instance *>(new FakeInstance{{MODEL_INST}, Sym(type)});
}

// Runs fn and returns what it wrote to stderr. Google Test allows one stderr capture at a time, so
// fn must not call Captured itself.
std::string Captured(const std::function<void()> &fn) {
  ::testing::internal::CaptureStderr();
  fn();
  return ::testing::internal::GetCapturedStderr();
}

class Library : public ::testing::Test {
 protected:
  // The library path points at the temporary directory, so Tlm_OpenModule finds the files that
  // Read writes. The hooks must be in place before a test stores a fake instance.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_EQ(Tlm_SetPathList("TRELMOLIBRARY", dir_.path().c_str()), 0);
    g_prototype_type_name_hook = FakeName;
    g_prototype_destroy_hook = FakeDestroy;
    g_destroyed = 0;
  }
  // The order matters: held references go first, then modules left open are read to their end,
  // then the library is reset. The hooks are cleared last, so instances destroyed by the reset
  // still reach them.
  void TearDown() override {
    for (TypeDescription *d : held_) DeleteTypeDesc(d);
    while (Tlm_CurrentModule() != nullptr) LexAll();
    EXPECT_EQ(Captured(ResetTypeLibrary), "");
    g_prototype_type_name_hook = nullptr;
    g_prototype_destroy_hook = nullptr;
  }
  // Opens the file (written first when text is given) and reads it to its
  // end, as the parser would; returns the module.
  Module *Read(const std::string &file, const char *text = nullptr) {
    // Without text the file on disk stays as it is, which is how a test reads an unchanged module
    // a second time.
    if (text != nullptr) dir_.Write(file, text, 1000000000);
    int status = 0;
    Module *m = Tlm_OpenModule(file.c_str(), &status);
    EXPECT_NE(m, nullptr) << file;
    if (m != nullptr) LexAll();
    return m;
  }
  // Keeps a reference to d until the end of the test.
  TypeDescription *Hold(TypeDescription *d) {
    // The extra reference keeps a replaced description alive, so its pointer can still be
    // inspected and compared. It also counts in GetRefCount.
    held_.push_back(CopyTypeDesc(d));
    return d;
  }
  TempDir dir_;
  std::vector<TypeDescription *> held_;
};

// A real ATOM through the atom definer; parent is a library type's name
// (NULL: a base real type without parent).
TypeDescription *Real(const char *name, Module *mod, const char *parent = "real",
                      int defaulted = 0, double value = 0.0) {
  // Tests vary defaulted, value and parent to get a definition that is equivalent to the stored
  // one, differs from it, or refines another type.
  TypeDescription *d = CreateAtomTypeDef(
      Sym(name), parent != nullptr ? Sym(parent) : nullptr, real_type, mod, 0, nullptr,
      nullptr, defaulted, DEFAULT_REAL, value, WildDimension(), 0, nullptr, 0);
  EXPECT_NE(d, nullptr) << name;
  return d;
}

// Two models of one name are made to differ by giving one of them a parameter list.
TypeDescription *Model(const char *name, Module *mod, TypeDescription *parent = nullptr,
                       StatementList *params = nullptr) {
  return CreateModelTypeDesc(Sym(name), parent, mod, nullptr, nullptr, nullptr, 0, params,
                             nullptr, nullptr, nullptr);
}

// Lists count from 1. descs says whether the elements are descriptions or symbols; a wrong flag
// would cast them to the wrong type. The list is destroyed here, so the caller must not use it
// afterwards.
std::vector<std::string> Names(gl_list_t list, bool descs) {
  std::vector<std::string> out;
  for (unsigned long i = 1; i <= gl_length(list); i++) {
    void *e = gl_fetch(list, i);
    out.push_back(descs ? GetName(static_cast<TypeDescription *>(e))
                        : static_cast<Symbol>(e));
  }
  gl_destroy(list);
  return out;
}

// For lists whose order is not part of what the test checks.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// "name(child child ...)" with the children in name order.
std::string TreeText(const RefinementNode *n) {
  // Each child is rendered with its own subtree before sorting, so the text does not depend on the
  // order in which the library lists children. A top with children side and mid, where mid has
  // low, gives "top(mid(low) side)".
  std::vector<std::string> kids;
  for (unsigned long i = 1; i <= gl_length(n->children); i++) {
    kids.push_back(TreeText(static_cast<RefinementNode *>(gl_fetch(n->children, i))));
  }
  std::sort(kids.begin(), kids.end());
  std::string s = GetName(n->desc);
  if (kids.empty()) return s;
  s += "(";
  for (size_t i = 0; i < kids.size(); i++) s += (i ? " " : "") + kids[i];
  return s + ")";
}

// Follows one stored type through an identical definition, one with another default, and one with
// another parent. Just the last replaces it.
TEST_F(Library, UnchangedModuleReadAgainKeepsTheStoredType) {
  Module *m = Read("plant.tlm", "first\n");
  ASSERT_EQ(AddType(Real("base", m)), 1);
  TypeDescription *flow = Real("flow", m, "base", 1, 2.0);
  ASSERT_EQ(AddType(flow), 1);
  // A prototype that must survive as long as the stored type is kept; its loss would show in
  // g_destroyed.
  AddPrototype(Fake("flow"));
  // Storing the stored one again changes nothing.
  EXPECT_EQ(Captured([&] { EXPECT_EQ(AddType(flow), 0); }), "");

  // Reading again raises the open count to 2 on the same Module. That is what separates this case
  // from the next test, where a type is defined twice in one reading.
  ASSERT_EQ(Read("plant.tlm"), m);  // unchanged: the same module, read twice
  ASSERT_EQ(Tlm_ModuleTimesOpened(m), 2u);
  EXPECT_EQ(Captured([&] { EXPECT_EQ(AddType(Real("flow", m, "base", 1, 2.0)), 0); }),
            "  Keeping equivalent flow loaded from plant.tlm<0>.\n");
  EXPECT_EQ(FindType(Sym("flow")), flow);
  EXPECT_NE(LookupPrototype(Sym("flow")), nullptr);
  EXPECT_EQ(g_destroyed, 0);

  // Not equivalent but the same parent: the re-read keeps the stored one
  // silently.
  EXPECT_EQ(Captured([&] { EXPECT_EQ(AddType(Real("flow", m, "base", 1, 3.0)), 0); }),
            "");
  EXPECT_EQ(FindType(Sym("flow")), flow);
  EXPECT_NE(LookupPrototype(Sym("flow")), nullptr);

  // A different parent on a re-read replaces silently, and the prototype and
  // dumped instances of the name go.
  AddInstanceToDump(Fake("flow"));
  AddInstanceToDump(Fake("flow"));
  // An instance of another type, which must stay in the dump list when flow is replaced.
  AddInstanceToDump(Fake("base"));
  TypeDescription *flow2 = nullptr;
  // flow2 is assigned inside the captured call, so the new pointer is still known after AddType
  // has returned.
  EXPECT_EQ(
      Captured([&] { EXPECT_EQ(AddType(flow2 = Real("flow", m, "real", 1, 3.0)), 1); }),
      "");
  EXPECT_EQ(FindType(Sym("flow")), flow2);
  EXPECT_EQ(LookupPrototype(Sym("flow")), nullptr);
  // The three are the prototype and the two dumped instances of flow. The dumped base instance
  // remains, hence the count of 1 below.
  EXPECT_EQ(g_destroyed, 3);
  EXPECT_EQ(InstanceDumpCount(), 1u);
}

// The module has been opened once, so the second tank is a duplicate within one reading. The added
// parameter p makes it differ from the first, and the later definition wins.
TEST_F(Library, RedefinitionInOneReadingOverwritesWithMessage) {
  Module *m = Read("plant.tlm", "first\n");
  ASSERT_EQ(AddType(Model("tank", m)), 1);
  TypeDescription *second = nullptr;
  EXPECT_EQ(Captured([&] {
              EXPECT_EQ(
                  AddType(second = Model("tank", m, nullptr, L({IsA("p", "real")}))), 1);
            }),
            "Multiple definitions of type tank in module plant.tlm<0>.\n"
            "  Overwriting previous definition.\n");
  EXPECT_EQ(FindType(Sym("tank")), second);
}

// Replaces the middle of a refinement chain from another module. The type below keeps its link to
// the old description, and the queries that follow differ in whether they go by name or by
// description.
TEST_F(Library, ConflictAcrossModulesReplacesAndTheOldVersionLivesOn) {
  Module *a = Read("plant.tlm", "first\n");
  Module *b = Read("other.tlm", "second\n");
  TypeDescription *top = Real("top", a);
  ASSERT_EQ(AddType(top), 1);
  // Held because the test inspects the old mid after the library has let go of it.
  TypeDescription *mid = Hold(Real("mid", a, "top"));
  ASSERT_EQ(AddType(mid), 1);
  TypeDescription *low = Real("low", a, "mid");
  ASSERT_EQ(AddType(low), 1);
  ASSERT_EQ(AddType(Real("side", a, "top")), 1);

  // The caller owns the tree and must destroy it.
  RefinementNode *tree = RefinementTree(Sym("top"));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(TreeText(tree), "top(mid(low) side)");
  DestroyRefinementTree(tree);

  // Inside the library only the library holds mid; low holds it as parent.
  EXPECT_EQ(GetRefCount(mid), 3u);
  AddPrototype(Fake("mid"));
  TypeDescription *mid2 = nullptr;
  EXPECT_EQ(
      Captured([&] { EXPECT_EQ(AddType(mid2 = Real("mid", b, "top", 1, 1.0)), 1); }),
      "Type definition of mid in module other.tlm<0> conflicts\n"
      "with definition in module plant.tlm<0>.\n"
      "  Overwriting previous definition.\n");
  EXPECT_EQ(FindType(Sym("mid")), mid2);
  EXPECT_EQ(LookupPrototype(Sym("mid")), nullptr);
  EXPECT_EQ(g_destroyed, 1);
  // The old version lives on through its refinement (and this test's hold).
  EXPECT_EQ(GetRefinement(low), mid);
  // The library has dropped its reference, taking the count from 3 to 2.
  EXPECT_EQ(GetRefCount(mid), 2u);

  std::string report;
  // Building the tree is what writes the report, so it runs inside the capture. low is left out of
  // the tree and listed in the report, since its parent is not the mid now in the library. A
  // failed ASSERT leaves just this lambda, not the test.
  report = Captured([&] {
    tree = RefinementTree(Sym("top"));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(TreeText(tree), "top(mid side)");
    DestroyRefinementTree(tree);
  });
  EXPECT_EQ(report,
            "The following types in the current library\n"
            "refine old types refining top\n"
            "that are no longer current. Use of these types.\n"
            "Current type (refines):       replaced type:\n"
            "low                           mid\n");
  // The old version is no longer what the library calls mid.
  EXPECT_EQ(Names(ImmediateRefinements(Sym("mid")), false),
            std::vector<std::string>{"low"});  // by parent name
  // Refinement is judged by description here, not by name: low refines the old mid, so the new one
  // of the same name counts as unrefined.
  EXPECT_EQ(IsTypeRefined(mid2), 0);
  EXPECT_EQ(IsTypeRefined(mid), 1);
  // low is still found under top, because its parent chain runs through the old mid. Nothing is
  // found under mid, as that name now stands for the new description.
  EXPECT_EQ(Sorted(Names(AllRefinements(Sym("top")), false)),
            (std::vector<std::string>{"low", "mid", "side"}));
  EXPECT_EQ(Names(AllRefinements(Sym("mid")), false), std::vector<std::string>{});
}

// Two distinct Module objects with one name are taken as a newer form of the same module, so the
// type is replaced with a short "Updating" line instead of a conflict message.
TEST_F(Library, SameModuleNameFromAnotherModuleIsAnUpdate) {
  Module *a = Read("plant.tlm", "first\n");
  Module twin{};
  // Same text as the name the module layer gave the first file, including the <0> suffix seen in
  // the messages.
  twin.name = Sym("plant.tlm<0>");
  twin.times_opened = 1;
  ASSERT_EQ(AddType(Real("x", a)), 1);
  EXPECT_EQ(Captured([&] { EXPECT_EQ(AddType(Real("x", &twin, "real", 1, 1.0)), 1); }),
            "Updating x.\n");
  EXPECT_EQ(GetModule(FindType(Sym("x"))), &twin);
}

// Notes are attached to a type by name, so replacing pump must remove its notes and leave those of
// other names alone.
TEST_F(Library, ReplacingDropsTheNotesOfTheType) {
  Symbol libs = Sym("Loaded Libraries");
  ASSERT_EQ(InitNotesDatabase(libs), 0);
  ASSERT_EQ(GetNotesLoadedLibrariesId(), libs);
  Module *m = Read("plant.tlm", "first\n");
  // valve has a note but no type in the library; it is the control that shows the removal is
  // limited to pump.
  for (const char *type : {"pump", "valve"}) {
    Note *n =
        CreateNote(Sym(type), GetNotesInlineLang(), GetNotesSelfId(), nullptr,
                   "plant.tlm", CreateBracedText("about it", nullptr), 1, nullptr, 1);
    ASSERT_EQ(CommitNote(libs, n), 0);
  }
  ASSERT_EQ(AddType(Real("pump", m)), 1);
  // The different default makes this a real replacement. Its message is covered by other tests and
  // is dropped here.
  Captured([&] { AddType(Real("pump", m, "real", 1, 4.0)); });
  auto count = [&](const char *type) {
    // Only the library and the type name are fixed; the wildcards match any value in the remaining
    // fields.
    gl_list_t l = GetNotes(libs, Sym(type), nd_wild, nd_wild, nd_wild, 0);
    unsigned long n = gl_length(l);
    gl_destroy(l);
    return n;
  };
  EXPECT_EQ(count("pump"), 0u);
  EXPECT_EQ(count("valve"), 1u);
  // The fixture does not touch the notes database, so the test that created it must remove it.
  DestroyNotesDatabase(NOTES_ALL_DATABASES);
}

// Goes through the life of the special types: unset, set by the built-ins and a system library,
// kept on a second reading, unset by a redefinition, protected from another kind, and gone with
// the library.
TEST_F(Library, SpecialTypesAndTheirMessages) {
  // lines is the exact text the finder writes when its type is unset; the finder then returns
  // NULL.
  struct Row {
    std::function<TypeDescription *()> find;
    const char *lines;
  } rows[] = {
      {FindRelationType,
       "FindRelationType called before RELATION_DEFINITION set.\n"
       "You need a system.lib or equivalent loaded.\n"},
      {FindLogRelType,
       "FindLogRelType called before logrel defined.\n"
       "You need a system.lib or equivalent loaded.\n"},
      {FindSetType, "FindSetType called before set defined.\nThis is extremely odd!.\n"},
      {FindWhenType,
       "FindWhenType called before when defined.\nThis is extremely odd!.\n"},
      {FinddummyType,
       "FinddummyType called before when defined.\nThis is extremely odd!.\n"},
      {FindExternalType,
       "FindExternalType called before external defined.\nThis is extremely odd!.\n"},
  };
  // Empties the library first, so that no built-in is set when the finders are called.
  DestroyTypeLibrary();
  for (const Row &r : rows) {
    EXPECT_EQ(Captured([&] { EXPECT_EQ(r.find(), nullptr); }), r.lines);
  }
  // A "when" from a module is not the WHEN type.
  Module *m = Read("system.lib", "relations\n");
  // Held because the built-in "when" replaces it below. Without the reference its memory could be
  // reused, and the later pointer comparison would prove nothing.
  TypeDescription *modwhen =
      Hold(CreateWhenTypeDesc(m, nullptr, NewEmptyStatementList()));
  EXPECT_EQ(AddType(modwhen), 1);
  // The type is in the library under the name "when", yet the finder still complains and returns
  // NULL.
  EXPECT_NE(Captured([] { EXPECT_EQ(FindWhenType(), nullptr); }), "");

  // The built-ins (the "when" among them replaces the module's) and the
  // relation types of a system library.
  Captured(DefineFundamentalTypes);
  // The two relation types come from a module, not from DefineFundamentalTypes, so AddType stores
  // them as new and sets the special roles.
  TypeDescription *rel = CreateRelationTypeDef(m, Sym("relation"), nullptr, nullptr);
  TypeDescription *lrel = CreateLogRelTypeDef(m, Sym("logic_relation"), nullptr, nullptr);
  ASSERT_NE(rel, nullptr);
  ASSERT_NE(lrel, nullptr);
  EXPECT_EQ(AddType(rel), 1);
  EXPECT_EQ(AddType(lrel), 1);
  EXPECT_EQ(FindRelationType(), rel);
  EXPECT_EQ(FindLogRelType(), lrel);
  EXPECT_EQ(FindWhenType(), FindType(Sym("when")));
  EXPECT_NE(FindWhenType(), modwhen);
  EXPECT_EQ(FinddummyType(), FindType(Sym("unSELECTed_part")));
  EXPECT_EQ(FindSetType(), FindType(Sym("set")));
  EXPECT_EQ(FindExternalType(), FindType(Sym("EXTERNAL_MODEL")));
  EXPECT_EQ(GetBaseType(FindExternalType()), model_type);
  // Reading system.lib again with the same relation definition keeps the
  // stored one as the relation type.
  ASSERT_EQ(Read("system.lib"), m);
  // The equivalent definition is not stored, so the relation type must still be the first
  // description, as checked next.
  EXPECT_EQ(Captured([&] {
              AddType(CreateRelationTypeDef(m, Sym("relation"), nullptr, nullptr));
            }),
            "  Keeping equivalent relation loaded from system.lib<0>.\n");
  EXPECT_EQ(FindRelationType(), rel);

  // A module that defines a built-in's name again takes the name, not the
  // special role: the special type is unset, never left on the old one.
  TypeDescription *ext = Model("EXTERNAL_MODEL", m, nullptr, L({IsA("p", "real")}));
  EXPECT_NE(Captured([&] { EXPECT_EQ(AddType(ext), 1); }), "");
  // The name now leads to the module's model while FindExternalType finds nothing, so name lookup
  // and special role are separate.
  EXPECT_EQ(FindType(Sym("EXTERNAL_MODEL")), ext);
  EXPECT_EQ(
      Captured([] { EXPECT_EQ(FindExternalType(), nullptr); }),
      "FindExternalType called before external defined.\nThis is extremely odd!.\n");

  // A type of another kind under the name of a relation type is refused:
  // the relations made later would take its layout.
  for (const char *name : {"relation", "logic_relation"}) {
    SCOPED_TRACE(name);
    // Remembers the stored definition, to check that the refusal leaves it in place and to pick
    // the wording expected in the message.
    TypeDescription *kept = FindType(Sym(name));
    std::string said = Captured(
        [&] { EXPECT_EQ(AddType(Model(name, m, nullptr, L({IsA("q", "real")}))), 0); });
    EXPECT_EQ(said,
              std::string("Type ") + name +
                  " of module system.lib<0> refused: " + "the name belongs to the " +
                  (kept == rel ? "relation" : "logical relation") + " definition.\n");
    EXPECT_EQ(FindType(Sym(name)), kept);
  }
  EXPECT_EQ(FindRelationType(), rel);
  EXPECT_EQ(FindLogRelType(), lrel);

  // Destroying the library also removes the built-ins and clears the special roles, so the finders
  // report unset types again rather than returning stale pointers.
  DestroyTypeLibrary();
  EXPECT_EQ(FindType(BaseTypeName(relation_type)), nullptr);
  EXPECT_EQ(Captured([] { EXPECT_EQ(FindRelationType(), nullptr); }).empty(), false);
  EXPECT_EQ(Captured([] { EXPECT_EQ(FindSetType(), nullptr); }).empty(), false);
}

TEST_F(Library, ListsAndFundamentalNames) {
  Module *a = Read("plant.tlm", "first\n");
  Module *b = Read("other.tlm", "second\n");
  TypeDescription *real = FindType(Sym("real"));
  ASSERT_NE(real, nullptr);
  // Alpha and alpha differ only in case and must be stored as two types.
  for (const char *n : {"zeta", "Alpha", "beta", "alpha", "mu"}) {
    ASSERT_EQ(AddType(Real(n, a)), 1);
  }
  // The type plant lives in other.tlm, not in plant.tlm, so a listing by module that matched on
  // the type name would fail.
  ASSERT_EQ(AddType(Model("plant", b)), 1);
  // An array description in the library is left out of the lists.
  gl_list_t idx = gl_create(1);
  gl_append(idx, DummyIndexType(1));
  TypeDescription *arr = CreateArrayTypeDesc(a, real, 0, 0, 0, 0, idx);
  ASSERT_EQ(AddType(arr), 1);

  // Compared without sorting, since the order is part of the contract: by character code, capitals
  // first, so EXTERNAL_MODEL comes before alpha. The array description added above does not
  // appear.
  EXPECT_EQ(Names(DefinitionList(), true),
            (std::vector<std::string>{
                "Alpha", "EXTERNAL_MODEL", "alpha", "beta", "boolean", "boolean_constant",
                "integer", "integer_constant", "mu", "plant", "real", "real_constant",
                "set", "symbol", "symbol_constant", "unSELECTed_part", "when", "zeta"}));
  const std::vector<std::string> builtins = {"EXTERNAL_MODEL",   "boolean",
                                             "boolean_constant", "integer",
                                             "integer_constant", "real",
                                             "real_constant",    "set",
                                             "symbol",           "symbol_constant",
                                             "unSELECTed_part",  "when"};
  // Types read from modules must not show up here, nor do the relation types, which a system
  // library has to supply.
  EXPECT_EQ(Sorted(Names(FundamentalTypeList(), true)), builtins);
  EXPECT_EQ(Sorted(Names(TypesInModule(a), false)),
            (std::vector<std::string>{"Alpha", "alpha", "beta", "mu", "zeta"}));
  EXPECT_EQ(Names(TypesInModule(b), false), std::vector<std::string>{"plant"});
  EXPECT_EQ(Names(TypesInModule(nullptr), false), std::vector<std::string>{});
  EXPECT_EQ(Sorted(Names(ImmediateRefinements(Sym("real")), false)),
            (std::vector<std::string>{"Alpha", "alpha", "beta", "mu", "zeta"}));
  EXPECT_EQ(Names(AllRefinements(Sym("no_such_type")), false),
            std::vector<std::string>{});
  EXPECT_EQ(Names(AllRefinementTypes(nullptr), true), std::vector<std::string>{});
  EXPECT_EQ(RefinementTree(Sym("no_such_type")), nullptr);
  EXPECT_EQ(IsTypeRefined(real), 1);
  EXPECT_EQ(IsTypeRefined(FindType(Sym("zeta"))), 0);
  // The module layer lists the types through the library.
  ASSERT_NE(g_module_types_hook, nullptr);
  EXPECT_EQ(Names(g_module_types_hook(b), false), std::vector<std::string>{"plant"});

  // CheckFundamental is narrower than FundamentalTypeList: "when" is in that list but gives 0
  // here, as does the word MODEL.
  struct Row {
    const char *name;
    int fundamental;
  } rows[] = {{"real_constant", 1},
              {"integer", 1},
              {"real", 1},
              {"symbol", 1},
              {"boolean", 1},
              {"set", 1},
              {"boolean_constant", 1},
              {"integer_constant", 1},
              {"symbol_constant", 1},
              {"MODEL", 0},
              {"when", 0},
              {"relation", 0},
              {"plant", 0}};
  for (const Row &r : rows)
    EXPECT_EQ(CheckFundamental(Sym(r.name)), r.fundamental) << r.name;

  // Emptied, the library can be filled again.
  DestroyTypeLibrary();
  EXPECT_EQ(Names(DefinitionList(), true), std::vector<std::string>{});
  // On an empty library the built-ins replace nothing, so no message may appear.
  EXPECT_EQ(Captured(DefineFundamentalTypes), "");
  EXPECT_EQ(Sorted(Names(FundamentalTypeList(), true)), builtins);
}

// The comparison is not symmetric. A second type that equals or refines the first gives 0, the
// reverse gives -1, and an unrelated or unknown type gives 1.
TEST_F(Library, ParameterStatementsCompareThroughTheLibrary) {
  TypeDescription *t = Model("t", nullptr);
  TypeDescription *t2 = Model("t2", nullptr, t);
  TypeDescription *u = Model("u", nullptr);
  // Statements carry just type names, so the types must be in the library before they are
  // compared.
  for (TypeDescription *d : {t, t2, u}) ASSERT_EQ(AddType(d), 1);
  struct Row {
    const char *a_type, *b_type;
    int sign;
  } rows[] = {
      {"t", "t", 0}, {"t", "t2", 0}, {"t2", "t", -1}, {"t", "u", 1}, {"t", "nowhere", 1},
  };
  for (const Row &r : rows) {
    Statement *a = IsA("x", r.a_type);
    Statement *b = IsA("x", r.b_type);
    // Sign reduces the result to -1, 0 or 1, so the table does not depend on its size.
    EXPECT_EQ(stat_test::Sign(CompareISStatements(a, b)), r.sign)
        << r.a_type << " " << r.b_type;
    ReleaseStatement(a);
    ReleaseStatement(b);
  }
  // The type matches, so the names decide.
  Statement *a = IsA("x", "t");
  Statement *b = IsA("y", "t2");
  // t against t2 gives 0 for the type, so x sorting before y makes the result negative.
  EXPECT_LT(CompareISStatements(a, b), 0);
  ReleaseStatement(a);
  ReleaseStatement(b);
  // WILL_BE and IS_REFINED_TO follow the same type rule.
  Statement *w1 = NewWillBeStatement(VL({"x"}), Sym("t"), nullptr, nullptr, nullptr);
  Statement *w2 = NewWillBeStatement(VL({"x"}), Sym("t2"), nullptr, nullptr, nullptr);
  EXPECT_EQ(CompareISStatements(w1, w2), 0);
  EXPECT_LT(CompareISStatements(w2, w1), 0);
  ReleaseStatement(w1);
  ReleaseStatement(w2);
}

// Counts the variables in the parameter list, not its statements: p gives 1, and q and r in a
// single WILL_BE give 2, hence 3.
TEST_F(Library, ArgumentCountOfTheNamedModel) {
  StatementList *params =
      L({IsA("p", "real"),
         NewWillBeStatement(VL({"q", "r"}), Sym("real"), nullptr, nullptr, nullptr)});
  ASSERT_EQ(AddType(Model("with_args", nullptr, nullptr, params)), 1);
  ASSERT_EQ(AddType(Model("no_args", nullptr)), 1);
  // An atom type such as real has no parameter list, and a name the library does not know also
  // gives 0 instead of failing.
  struct Row {
    const char *type;
    int count;
  } rows[] = {{"with_args", 3}, {"no_args", 0}, {"real", 0}, {"unknown", 0}};
  for (const Row &r : rows) {
    Statement *s = IsA("x", r.type);
    EXPECT_EQ(GetStatTypeArgCount(s), r.count) << r.type;
    ReleaseStatement(s);
  }
  // A refinement statement names a type too, so it gets the same count as the IS_A above.
  Statement *ref = NewRefinesStatement(VL({"x"}), Sym("with_args"), nullptr);
  EXPECT_EQ(GetStatTypeArgCount(ref), 3);
  ReleaseStatement(ref);
  // A relation names no type, so the count is 0.
  Statement *rel = stat_test::Rel("r1", "x y =");
  EXPECT_EQ(GetStatTypeArgCount(rel), 0);
  ReleaseStatement(rel);
}

}  // namespace
