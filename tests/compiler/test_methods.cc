// ADD METHODS and REPLACE METHODS over a three-level refinement chain and
// on the universal METHOD list, with the messages, results and ownership of
// every path (LeakSanitizer checks that each list given is released once).
#include "compiler/methods.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "compiler/atomdef.h"
#include "compiler/library.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "typedef_helpers.h"

namespace {

using stat_test::Sym;

Procedure *P(const char *name) {
  return CreateProcedure(Sym(name), NewEmptyStatementList());
}

gl_list_t Procs(std::initializer_list<Procedure *> ps) {
  gl_list_t l = gl_create(ps.size() + 1);
  for (Procedure *p : ps) gl_append(l, p);
  return l;
}

gl_list_t Sorted(gl_list_t l) {
  gl_sort(l, CmpProcedureNames);
  return l;
}

// The statements of the METHOD of that name in the list (what identifies
// which written METHOD a type holds a copy of), or NULL.
StatementList *Body(gl_list_t list, const char *name) {
  for (unsigned long i = 1; i <= gl_length(list); i++) {
    Procedure *p = static_cast<Procedure *>(gl_fetch(list, i));
    if (ProcName(p) == Sym(name)) return ProcStatementList(p);
  }
  return nullptr;
}
StatementList *Body(TypeDescription *t, const char *name) {
  return Body(GetInitializationList(t), name);
}

std::string NamesOf(gl_list_t list) {
  std::string s;
  for (unsigned long i = 1; i <= gl_length(list); i++) {
    s += (i > 1 ? " " : "") +
         std::string(ProcName(static_cast<Procedure *>(gl_fetch(list, i))));
  }
  return s;
}

std::string Captured(const std::function<void()> &fn) {
  ::testing::internal::CaptureStderr();
  fn();
  return ::testing::internal::GetCapturedStderr();
}

// top <- mid <- low. top writes m1, m2, m3; mid writes its own m2 and
// extra; low writes nothing and inherits m1, m3 from top and m2, extra
// from mid.
class Methods : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = CreateModelTypeDesc(Sym("top"), nullptr, nullptr, nullptr,
                               Sorted(Procs({P("m3"), P("m1"), P("m2")})), nullptr, 0,
                               nullptr, nullptr, nullptr, nullptr);
    mid_ = CreateModelTypeDesc(Sym("mid"), top_, nullptr, nullptr,
                               InheritProcedures(GetInitializationList(top_),
                                                 Sorted(Procs({P("m2"), P("extra")}))),
                               nullptr, 0, nullptr, nullptr, nullptr, nullptr);
    low_ =
        CreateModelTypeDesc(Sym("low"), mid_, nullptr, nullptr,
                            InheritProcedures(GetInitializationList(mid_), gl_create(1)),
                            nullptr, 0, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    for (TypeDescription *d : {low_, mid_, top_}) DeleteTypeDesc(d);
    SetUniversalProcedures(nullptr);
  }
  TypeDescription *top_, *mid_, *low_;
};

TEST_F(Methods, TheChainInheritsAsExpected) {
  EXPECT_EQ(NamesOf(GetInitializationList(low_)), "extra m1 m2 m3");
  EXPECT_EQ(Body(low_, "m1"), Body(top_, "m1"));
  EXPECT_EQ(Body(low_, "m2"), Body(mid_, "m2"));
  EXPECT_NE(Body(mid_, "m2"), Body(top_, "m2"));
}

TEST_F(Methods, AddReachesEveryRefinementUnlessOneHasTheName) {
  Procedure *fresh = P("fresh");
  Procedure *extra = P("extra");
  StatementList *fresh_body = ProcStatementList(fresh);
  StatementList *mid_extra = Body(mid_, "extra");
  EXPECT_EQ(Captured([&] {
              EXPECT_EQ(AddMethods(top_, Procs({fresh, extra}), 0), 0);
            }),
            "");
  for (TypeDescription *t : {top_, mid_, low_}) EXPECT_EQ(Body(t, "fresh"), fresh_body);
  // top gets extra; mid keeps its own and so does low below it.
  EXPECT_NE(Body(top_, "extra"), nullptr);
  EXPECT_NE(Body(top_, "extra"), mid_extra);
  EXPECT_EQ(Body(mid_, "extra"), mid_extra);
  EXPECT_EQ(Body(low_, "extra"), mid_extra);
  EXPECT_EQ(NamesOf(GetInitializationList(top_)), "extra fresh m1 m2 m3");
  EXPECT_EQ(NamesOf(GetInitializationList(low_)), "extra fresh m1 m2 m3");
  // The copies carry the parse id of the type named in the statement.
  for (unsigned long i = 1; i <= gl_length(GetInitializationList(low_)); i++) {
    Procedure *p = static_cast<Procedure *>(gl_fetch(GetInitializationList(low_), i));
    if (ProcName(p) == Sym("fresh")) {
      EXPECT_EQ(GetProcParseId(p), GetParseId(top_));
    }
  }
}

TEST_F(Methods, AddOfAMethodTheTypeHasIsRefusedTheRestAdded) {
  gl_list_t list = Procs({P("m1"), P("other")});
  EXPECT_EQ(Captured([&] { EXPECT_EQ(AddMethods(mid_, list, 0), 1); }),
            "Tlm-Error:   : ADD METHODS cannot replace METHOD m1 in type mid.\n");
  EXPECT_EQ(Body(mid_, "m1"), Body(top_, "m1"));
  EXPECT_NE(Body(mid_, "other"), nullptr);
  EXPECT_NE(Body(low_, "other"), nullptr);
  EXPECT_EQ(Body(top_, "other"), nullptr);
  FreeProcedureList(list);  // a real type's list stays the caller's on failure
}

TEST_F(Methods, ReplaceStopsAtARefinementsOwnMethod) {
  StatementList *mid_m2 = Body(mid_, "m2");
  Procedure *m1 = P("m1");
  Procedure *m2 = P("m2");
  StatementList *m1_body = ProcStatementList(m1);
  StatementList *m2_body = ProcStatementList(m2);
  EXPECT_EQ(Captured([&] {
              EXPECT_EQ(ReplaceMethods(top_, Procs({m1, m2}), 0), 0);
            }),
            "");
  for (TypeDescription *t : {top_, mid_, low_}) EXPECT_EQ(Body(t, "m1"), m1_body);
  EXPECT_EQ(Body(top_, "m2"), m2_body);
  EXPECT_EQ(Body(mid_, "m2"), mid_m2);
  EXPECT_EQ(Body(low_, "m2"), mid_m2);

  // Replacing at the middle changes it and what inherits from it, not the
  // type above.
  Procedure *again = P("m1");
  EXPECT_EQ(ReplaceMethods(mid_, Procs({again}), 0), 0);
  EXPECT_EQ(Body(top_, "m1"), m1_body);
  EXPECT_NE(Body(mid_, "m1"), m1_body);
  EXPECT_EQ(Body(low_, "m1"), Body(mid_, "m1"));
  EXPECT_EQ(Body(mid_, "m2"), mid_m2);  // the others are untouched
}

TEST_F(Methods, ReplaceOfAMissingMethodIsRefused) {
  gl_list_t list = Procs({P("m3"), P("nowhere")});
  EXPECT_EQ(Captured([&] { EXPECT_EQ(ReplaceMethods(top_, list, 0), 1); }),
            "Tlm-Error:   : REPLACE METHODS cannot add METHOD nowhere in type top.\n");
  // The replacement made before the refusal stays.
  EXPECT_EQ(Body(low_, "m3"), Body(top_, "m3"));
  EXPECT_EQ(Body(top_, "m3"),
            ProcStatementList(static_cast<Procedure *>(gl_fetch(list, 1))));
  FreeProcedureList(list);
}

TEST_F(Methods, ReplaceGivesACopyToARefinementThatLacksTheMethod) {
  gl_list_t lows = GetInitializationList(low_);
  unsigned long pos = 0;
  for (unsigned long i = 1; i <= gl_length(lows); i++) {
    if (ProcName(static_cast<Procedure *>(gl_fetch(lows, i))) == Sym("m3")) pos = i;
  }
  ASSERT_NE(pos, 0u);
  FreeProcedure(static_cast<Procedure *>(gl_fetch(lows, pos)));
  gl_delete(lows, pos, 0);
  Procedure *m3 = P("m3");
  StatementList *body = ProcStatementList(m3);
  EXPECT_EQ(ReplaceMethods(top_, Procs({m3}), 0), 0);
  EXPECT_EQ(Body(low_, "m3"), body);
  EXPECT_EQ(NamesOf(GetInitializationList(low_)), "extra m1 m2 m3");
}

// The built-in atoms are made without METHOD list.
class BuiltInMethods : public typedef_test::TypeLibraryTest {};

TEST_F(BuiltInMethods, ATypeWithoutMethodListGetsOneOnItsFirstAdd) {
  TypeDescription *real = FindType(Sym("real"));
  ASSERT_NE(real, nullptr);
  ASSERT_EQ(GetInitializationList(real), nullptr);
  TypeDescription *flow = Keep(
      CreateAtomTypeDef(Sym("flow"), Sym("real"), real_type, nullptr, 0, nullptr, nullptr,
                        0, DEFAULT_REAL, 0.0, WildDimension(), 0, nullptr, 0));
  ASSERT_NE(flow, nullptr);
  EXPECT_EQ(AddMethods(real, Procs({P("zero"), P("half")}), 0), 0);
  EXPECT_EQ(NamesOf(GetInitializationList(real)), "half zero");
  EXPECT_EQ(NamesOf(GetInitializationList(flow)), "half zero");
  EXPECT_EQ(Body(flow, "zero"), Body(real, "zero"));
  EXPECT_EQ(GetInitializationList(FindType(Sym("integer"))), nullptr);
}

TEST_F(Methods, AbandonedAndRefusedStatements) {
  struct Row {
    const char *what;
    std::function<int(TypeDescription *, gl_list_t, int)> op;
    const char *message;
  } rows[] = {
      {"add", AddMethods,
       "Tlm-Error:   ADD METHODS abandoned due to previous syntax errors.\n"},
      {"replace", ReplaceMethods,
       "Tlm-Error:   REPLACE METHODS abandoned due to previous syntax errors.\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    gl_list_t list = Procs({P("m1")});
    EXPECT_EQ(r.op(nullptr, list, 0), 1);
    EXPECT_EQ(Captured([&] { EXPECT_EQ(r.op(top_, list, 2), 1); }), r.message);
    // A list with an entry owned by another type is refused silently.
    Procedure *owned = P("m2");
    SetProcedureParseId(owned, static_cast<int>(GetParseId(low_)));
    gl_append(list, owned);
    EXPECT_EQ(Captured([&] { EXPECT_EQ(r.op(top_, list, 0), 1); }), "");
    EXPECT_EQ(Body(top_, "m2") == ProcStatementList(owned), false);
    FreeProcedureList(list);  // the caller's on these paths
    // For DEFINITION MODEL the list is consumed even when abandoned.
    EXPECT_EQ(Captured([&] { r.op(DEFINITION_MODEL_MARKER, Procs({P("a")}), 1); }),
              r.message);
    EXPECT_EQ(r.op(top_, nullptr, 0), 0);
  }
  EXPECT_EQ(GetUniversalProcedures(), nullptr);
}

TEST_F(Methods, ParseIdsAreStampedOnUnownedEntries) {
  gl_list_t list = Procs({P("a"), P("b"), P("c")});
  SetProcedureParseId(static_cast<Procedure *>(gl_fetch(list, 2)), 5);
  gl_append(list, nullptr);
  EXPECT_EQ(SetProcedureParseIds(9, list), 2);
  EXPECT_EQ(GetProcParseId(static_cast<Procedure *>(gl_fetch(list, 1))), 9);
  EXPECT_EQ(GetProcParseId(static_cast<Procedure *>(gl_fetch(list, 2))), 5);
  EXPECT_EQ(GetProcParseId(static_cast<Procedure *>(gl_fetch(list, 3))), 9);
  FreeProcedureList(list);
}

TEST_F(Methods, DefinitionModelForms) {
  // Without a universal list the new METHODs become it, sorted.
  EXPECT_EQ(
      ReplaceMethods(DEFINITION_MODEL_MARKER, Procs({P("f"), P("c"), P("a"), P("b")}), 0),
      0);
  EXPECT_EQ(NamesOf(GetUniversalProcedures()), "a b c f");

  EXPECT_EQ(
      Captured([&] {
        EXPECT_EQ(AddMethods(DEFINITION_MODEL_MARKER, Procs({P("d"), P("f")}), 0), 1);
      }),
      "Tlm-Error:   : ADD METHODS cannot replace MODEL DEFINITION METHOD f.\n");
  EXPECT_EQ(NamesOf(GetUniversalProcedures()), "a b c d f");
  // A name twice in one block is added once.
  EXPECT_EQ(Captured([&] {
              EXPECT_EQ(
                  AddMethods(DEFINITION_MODEL_MARKER, Procs({P("g"), P("e"), P("g")}), 0),
                  1);
            }),
            "Tlm-Error:   : ADD METHODS cannot replace MODEL DEFINITION METHOD g.\n");
  EXPECT_EQ(NamesOf(GetUniversalProcedures()), "a b c d e f g");

  Procedure *b = P("b");
  EXPECT_EQ(
      Captured([&] {
        EXPECT_EQ(ReplaceMethods(DEFINITION_MODEL_MARKER, Procs({b, P("zz")}), 0), 1);
      }),
      "Tlm-Error:   : REPLACE METHODS cannot ADD method zz in MODEL DEFINITION.\n");
  EXPECT_EQ(NamesOf(GetUniversalProcedures()), "a b c d e f g");
  EXPECT_EQ(Body(GetUniversalProcedures(), "b"), ProcStatementList(b));
  EXPECT_EQ(AddMethods(DEFINITION_MODEL_MARKER, nullptr, 0), 0);

  // Emptied, an ADD makes the universal list too.
  SetUniversalProcedures(nullptr);
  EXPECT_EQ(AddMethods(DEFINITION_MODEL_MARKER, Procs({P("y"), P("x")}), 0), 0);
  EXPECT_EQ(NamesOf(GetUniversalProcedures()), "x y");
}

}  // namespace
