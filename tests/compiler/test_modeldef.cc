// MODEL definitions: every refusal of the definer with its exact text,
// accepted parameter reductions and refined parameter types, SELECT cases
// stored flattened, generated relation and WHEN names, alias resolution,
// and the written form of a parameterised refining MODEL.
#include <gtest/gtest.h>

#include <string>

#include "compiler/childlist.h"
#include "compiler/modeldecl.h"
#include "compiler/typewrite.h"
#include "modeldef_helpers.h"

namespace {

using namespace model_test;
using stat_test::Capture;
using stat_test::SeC;

// Runs MODEL definitions through the definer and checks either the exact refusal text or the
// stored type. A test fills a Def with parameters, reductions, WHERE list, body and methods, then
// calls Define, which returns the type or null and hands back the messages, or DefineKept, which
// leaves the type in place for later definitions. Parents are found by name, so they must be
// defined before the models that refine them. A type accepted through plain Define is deleted by
// the test itself. Accepted types are examined through their statement list and child list, whose
// positions start at 1.
class ModelDef : public ModelTest {
 protected:
  // The name written in a relation statement of the stored body.
  static std::string RelName(const Statement *s) {
    // Each kind of statement keeps its name behind its own accessor. Whatever is not a RELATION or
    // a WHEN is read as a logical relation, so callers must pass one of these three kinds.
    const Name *n = StatementType(s) == RELATION ? RelationStatName(s)
                    : StatementType(s) == WHEN   ? WhenStatName(s)
                                                 : LogicalRelStatName(s);
    // A null name means that the statement is still unnamed; after a successful definition the
    // tests expect a generated name here instead.
    if (n == nullptr) return "(none)";
    char *text = WriteNameString(n);
    std::string out(text);
    free(text);
    return out;
  }
  static const TypeDescription *ChildType(const TypeDescription *t, const char *child) {
    const ChildList *cl = GetChildList(t);
    // Position 0 means that there is no such child. It becomes a null type, so a missing child
    // fails the comparison in the caller.
    unsigned long pos = ChildListPos(cl, Sym(child));
    return pos == 0 ? nullptr : ChildListTypeDesc(cl, pos);
  }
};

// ---- Refusals ----

TEST_F(ModelDef, SyntaxErrorsAbandonTheDefinitionFirst) {
  Def d;
  // The Def also names an unknown parent, yet only the abandoned message comes out. The error
  // count is thus acted on before the parent is looked up.
  d.errors = 2;
  d.body = L({At(NewIfStatement(Ex("TRUE"), L({}), nullptr), 3)});
  d.refines = "nowhere";
  d.methods = Methods({{"m1", L({})}});
  d.params = L({IsA("n", "integer_constant")});
  std::string out;
  EXPECT_EQ(Define(d, &out), nullptr);
  EXPECT_EQ(out, "Tlm-Error:   Model definition \"m\" abandoned due to syntax errors.\n");
}

TEST_F(ModelDef, ParentRefusals) {
  Def d;
  d.refines = "nowhere";
  d.body = L({IsA("x", "real")});
  std::string out;
  EXPECT_EQ(Define(d, &out), nullptr);
  EXPECT_EQ(out, "Tlm-Error:   Unable to locate type nowhere for m's type definition.\n");

  Def b;
  b.name = "b";
  // The type real exists but is an atom, so the lookup succeeds and the later check on the kind of
  // parent refuses it.
  b.refines = "real";
  b.methods = Methods({{"m1", L({})}});
  EXPECT_EQ(Define(b, &out), nullptr);
  EXPECT_EQ(out, "Tlm-Error:   Model b attempts to refine non-MODEL type real.\n");
}

TEST_F(ModelDef, ParentParametersMustBeRedeclared) {
  Def p;
  p.name = "p";
  // The two kinds of parameter matter below: n comes from an IS_A and can be fixed by a refinement
  // with :==, while x comes from a WILL_BE and can only be declared again.
  p.params = L({At(IsA("n", "integer_constant"), 2), At(WillBe("x", "real"), 3)});
  ASSERT_NE(DefineKept(p), nullptr);

  Def c;
  c.name = "c";
  c.refines = "p";
  std::string out;
  // Model c neither fixes nor repeats anything, so both parameters are listed as missing, in the
  // parent's order. The remark about :== appears because the first of them is an IS_A.
  EXPECT_EQ(Define(c, &out), nullptr);
  EXPECT_EQ(out,
            "Tlm-Error:   Parameter list mismatch with p.\n"
            "  c is missing declarations:\n"
            "  n IS_A integer_constant;\n"
            "  x WILL_BE real;\n"
            "  The first missing declaration is an IS_A; it may be\n"
            "  that you forgot some :== in the REFINES() list.\n"
            "  Hint:\n"
            "  Parameter definitions in a refining MODEL must match in order\n"
            "  the parameters of the MODEL being refined. The type of a parameter\n"
            "  in the new MODEL may be more refined than the corresponding\n"
            "  parameter in the old MODEL.\n"
            "  An IS_A statement in the old MODEL whose variable is assigned\n"
            "  in the REFINES() clause of the new MODEL must not be repeated\n"
            "  in the parameter list of the new MODEL.\n\n");

  // Reducing the first and redeclaring the second is accepted.
  Def ok;
  ok.name = "c";
  ok.refines = "p";
  // Fixing n moves it out of the parameter list. That leaves x as the only parameter, and the
  // absorbed list holds two statements: the declaration of n and its assignment n :== 3.
  ok.reductions = L({CAsg("n", "3")});
  ok.params = L({WillBe("x", "real")});
  TypeDescription *t = DefineKept(ok);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(StatementListLength(GetModelParameterList(t)), 1);
  EXPECT_EQ(StatementListLength(GetModelAbsorbedParameters(t)), 2);
  EXPECT_EQ(GetModelParameterCount(t), 1);

  // A refused reduction releases what the reduction had made.
  Def bad;
  bad.name = "c2";
  bad.refines = "p";
  bad.reductions = L({At(CAsg("x", "3"), 12)});
  bad.params = L({WillBe("x", "real")});
  EXPECT_EQ(Define(bad, &out), nullptr);
  EXPECT_EQ(out,
            "Tlm-Error:    Line 12: \n"
            "  Illegal parameter reduction (LHS not defined by ancestral IS_A)\n"
            "  x :== 3;\n");

  // A refinement of c that adds nothing inherits the absorbed list.
  Def g;
  g.name = "g";
  g.refines = "c";
  // The remaining parameter of c has to come first; new ones such as extra may follow it. No
  // reduction is given here, so the absorbed count of 2 comes wholly from c.
  g.params = L({WillBe("x", "real"), IsA("extra", "integer_constant")});
  TypeDescription *gt = DefineKept(g);
  ASSERT_NE(gt, nullptr);
  EXPECT_EQ(StatementListLength(GetModelAbsorbedParameters(gt)), 2);
}

TEST_F(ModelDef, RefinedParameterTypes) {
  Def base;
  base.name = "base";
  base.body = L({IsA("v", "real")});
  DefineKept(base);
  Def sub;
  sub.name = "sub";
  sub.refines = "base";
  DefineKept(sub);
  Def other;
  other.name = "other";
  DefineKept(other);

  Def p;
  p.name = "p";
  p.params = L({WillBe("x", "base")});
  DefineKept(p);

  Def more;
  more.name = "c";
  more.refines = "p";
  // The type sub refines base, so it may stand in for base in the parameter list. The child x must
  // then have the narrower type and still be recorded as received through a WILL_BE.
  more.params = L({WillBe("x", "sub")});
  TypeDescription *c = DefineKept(more);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(ChildType(c, "x"), FindType(Sym("sub")));
  EXPECT_EQ(ChildListOrigin(GetChildList(c), ChildListPos(GetChildList(c), Sym("x"))),
            static_cast<unsigned>(child_received_willbe));

  Def wrong;
  wrong.name = "d";
  wrong.refines = "p";
  // The type other has no relation to base, so the redeclaration doesn't match although the name
  // and the kind of statement do. Parameters are counted from 1 in the message.
  wrong.params = L({At(WillBe("x", "other"), 9)});
  std::string out;
  EXPECT_EQ(Define(wrong, &out), nullptr);
  EXPECT_EQ(out,
            "Tlm-Error:   Parameter 1 mismatch between d and p.\n"
            "  x WILL_BE other;\n"
            "  Must match:\n"
            "  x WILL_BE base;\n");
}

TEST_F(ModelDef, ReductionsNeedParameters) {
  Def p;
  p.name = "p";
  // Here n is declared in the body and not as a parameter, so a refinement has nothing to reduce
  // even though the name and type would fit.
  p.body = L({IsA("n", "integer_constant")});
  DefineKept(p);
  Def c;
  c.name = "c";
  c.refines = "p";
  c.reductions = L({CAsg("n", "1")});
  std::string out;
  EXPECT_EQ(Define(c, &out), nullptr);
  EXPECT_EQ(out,
            "Tlm-Error:   Model c attempts to reduce non-parameters in p.\n"
            "    n :== 1;\n");
}

TEST_F(ModelDef, UniversalModels) {
  Def u;
  u.name = "u";
  u.universal = 1;
  u.params = L({IsA("n", "integer_constant")});
  std::string out;
  EXPECT_EQ(Define(u, &out), nullptr);
  EXPECT_EQ(out,
            "Tlm-Error:   UNIVERSAL type u cannot have parameters\n"
            "  because only the first instance of the type could set them.\n");

  Def ok;
  ok.name = "u";
  ok.universal = 1;
  DefineKept(ok);
  Def r;
  r.name = "r";
  // The refinement does not ask to be universal; the flag comes from its parent u.
  r.refines = "u";
  TypeDescription *t = DefineKept(r);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(GetUniversalFlag(t), 0);
}

TEST_F(ModelDef, ParameterRegistrationRefusals) {
  struct Case {
    const char *what;
    StatementList *params;
    const char *text;
  };
  // Parameters are registered from left to right, so each may use only those before it. In the
  // first case n is declared after x and is still unknown when x needs it. The messages run from
  // the particular cause to the general one, which quotes the statement and its line.
  const Case cases[] = {
      {"a WITH_VALUE naming a later parameter",
       L({At(WillBe("x", "real", Ex("n")), 4), IsA("n", "integer_constant")}),
       "Tlm-Error:    Undefined WITH_VALUE variable name n\n"
       "Tlm-Error:   WITH_VALUE must be computable from leading parameters.\n"
       "Tlm-Error:    Line 4: \n"
       "  Illegal expression encountered (parser, lint or memory error, failure)\n"
       "  x WILL_BE real WITH_VALUE n;\n"},
      {"an array parameter over an undefined set",
       L({At(IsA("x[S]", "integer_constant"), 5)}),
       "Tlm-Error:   Undefined subscript: [S]\n"
       "Tlm-Error:   Array parameter \"x\" uses undefined subscript.\n"
       "  Subscript must be defined by constant leading parameters.\n"
       "Tlm-Error:    Line 5: \n"
       "  Name of a part has incorrect structure (failure)\n"
       "  x[S] IS_A integer_constant;\n"},
      {"a parameter declared twice",
       L({At(IsA("n", "integer_constant"), 2), At(IsA("n", "symbol_constant"), 3)}),
       "Tlm-Error:   Parameter \"n\" redeclared.  First seen: :2\n"
       "  n IS_A integer_constant;\n"
       "Tlm-Error:    Line 3: \n"
       "  Name of a part has been reused (failure)\n"
       "  n IS_A symbol_constant;\n"},
  };
  for (const Case &c : cases) {
    Def d;
    d.params = c.params;
    d.body = L({IsA("y", "real")});
    std::string out;
    EXPECT_EQ(Define(d, &out), nullptr) << c.what;
    EXPECT_EQ(out, c.text) << c.what;
  }
  // The same array parameter after a set parameter is accepted.
  Def ok;
  // The order is what makes this work: S is known when x[S] is registered, and x is known when the
  // default of w asks for x[1].
  ok.params = L({IsA("S", "set", nullptr, "integer_constant"),
                 IsA("x[S]", "integer_constant"), WillBe("w", "real", Ex("x[1]"))});
  EXPECT_NE(DefineKept(ok), nullptr);
}

TEST_F(ModelDef, WhereListRefusals) {
  Def d;
  d.params = L({WillBe("a", "real")});
  d.where = L({At(NewWillBeTheSameStatement(Vars({"a", "b"})), 6)});
  std::string out;
  EXPECT_EQ(Define(d, &out), nullptr);
  EXPECT_EQ(out,
            "Tlm-Error:   In m:\n"
            "Tlm-Error:    Undefined or unmergeable part name b\n"
            "Tlm-Error:    Line 6: \n"
            "  WILL(_NOT)_BE_THE_SAME contains incorrect names.\n"
            "  a, b WILL_BE_THE_SAME;\n");

  // A parent's WHERE list must be repeated.
  Def p;
  p.name = "p";
  p.params = L({WillBe("a", "real"), WillBe("b", "real")});
  p.where = L({NewWillBeTheSameStatement(Vars({"a", "b"}))});
  DefineKept(p);
  Def c;
  c.name = "c";
  c.refines = "p";
  c.params = L({WillBe("a", "real"), WillBe("b", "real")});
  EXPECT_EQ(Define(c, &out), nullptr);
  EXPECT_EQ(out,
            "Tlm-Error:   WHERE list mismatch with p.\n"
            "  c is missing declarations:\n"
            "  a, b WILL_BE_THE_SAME;\n");

  Def c2;
  c2.name = "c2";
  c2.refines = "p";
  c2.params = L({WillBe("a", "real"), WillBe("b", "real")});
  // WHERE statements are compared with those of the parent by position. This one names the same
  // parts but is of the other kind, so statement 1 is a mismatch and not a missing declaration.
  c2.where = L({NewWillNotBeTheSameStatement(Vars({"a", "b"}))});
  EXPECT_EQ(Define(c2, &out), nullptr);
  EXPECT_EQ(out,
            "Tlm-Error:   WHERE statement 1 mismatch between c2 and p.\n"
            "  a, b WILL_NOT_BE_THE_SAME;\n"
            "  Must match:\n"
            "  a, b WILL_BE_THE_SAME;\n");

  // Repeating the WHERE list, and adding to it, is accepted.
  Def c3;
  c3.name = "c3";
  c3.refines = "p";
  c3.params = L({WillBe("a", "real"), WillBe("b", "real")});
  // The first statement repeats the parent's and the second is new. Additions come after the
  // inherited ones, since the comparison goes by position.
  c3.where = L({NewWillBeTheSameStatement(Vars({"a", "b"})),
                NewWillNotBeTheSameStatement(Vars({"a", "b"}))});
  EXPECT_NE(DefineKept(c3), nullptr);
}

// ---- SELECT flattening ----

TEST_F(ModelDef, SelectCasesAreStoredFlattened) {
  // The inner SELECT sits in the first case of the outer one, so the stored body has to flatten
  // two levels. Both pointers are kept to show that the stored statements are these same objects.
  Statement *inner =
      NewSelectStatement(Vars({"d"}), SeC({{Args({"1"}), L({IsA("z", "real")})}}));
  Statement *sel =
      NewSelectStatement(Vars({"c"}), SeC({{Args({"1"}), L({IsA("x", "real"), inner})},
                                           {Args({"2"}), L({IsA("y", "real")})}}));
  Def d;
  d.body = L({IsA("c", "integer_constant"), IsA("d", "integer_constant"), sel,
              IsA("after", "real")});
  TypeDescription *t = DefineKept(d);
  ASSERT_NE(t, nullptr);
  const StatementList *body = GetStatementList(t);
  // The eight places are c, d, the outer SELECT, x, the inner SELECT, z, y and after. Contents of
  // a case follow their SELECT directly, before those of the next case.
  ASSERT_EQ(StatementListLength(body), 8);
  EXPECT_EQ(GetStatement(body, 3), sel);
  // The count covers everything flattened out of the SELECT, nested parts too: x, the inner
  // SELECT, z and y. Adding it to position 3 gives 7, so the first statement after the SELECT is
  // at 8.
  EXPECT_EQ(SelectStatNumberStats(sel), 4);
  EXPECT_EQ(SimpleNameIdPtr(NamePointer(GetStatVarList(GetStatement(body, 4)))),
            Sym("x"));
  EXPECT_EQ(GetStatement(body, 5), inner);
  EXPECT_EQ(SimpleNameIdPtr(NamePointer(GetStatVarList(GetStatement(body, 6)))),
            Sym("z"));
  EXPECT_EQ(SimpleNameIdPtr(NamePointer(GetStatVarList(GetStatement(body, 7)))),
            Sym("y"));
  EXPECT_EQ(SimpleNameIdPtr(NamePointer(GetStatVarList(GetStatement(body, 8)))),
            Sym("after"));
  // The flag is what still tells z from an ordinary statement, now that it stands in the outer
  // list.
  EXPECT_NE(GetStatContext(GetStatement(body, 6)) & STAT_IN_SELECT, 0);
  // The children are c, d, x, z, y and after; the two SELECTs add none.
  EXPECT_EQ(ChildListLength(GetChildList(t)), 6u);
}

// ---- Generated names ----

TEST_F(ModelDef, UnnamedRelationsAreNumbered) {
  Def d;
  d.name = "t";
  d.body = L({IsA("x", "real"), IsA("S", "set", nullptr, "integer_constant"),
              IsA("y[S]", "real"), Rel(nullptr, "x 1 ="), Rel(nullptr, "x 2 ="),
              For("i", "S", L({Rel(nullptr, "y[i] x ="), Rel(nullptr, "x 3 =")})),
              Rel(nullptr, "x 4 =")});
  TypeDescription *t = DefineKept(d);
  ASSERT_NE(t, nullptr);
  const StatementList *body = GetStatementList(t);
  // One counter runs through the whole body, loops included. The first relation in the loop uses i
  // and becomes t_3[i]; the second does not and is plain t_4; the relation after the loop goes on
  // with t_5.
  EXPECT_EQ(RelName(GetStatement(body, 4)), "t_1");
  EXPECT_EQ(RelName(GetStatement(body, 5)), "t_2");
  const StatementList *loop = ForStatStmts(GetStatement(body, 6));
  EXPECT_EQ(RelName(GetStatement(loop, 1)), "t_3[i]");
  EXPECT_EQ(RelName(GetStatement(loop, 2)), "t_4");
  EXPECT_EQ(RelName(GetStatement(body, 7)), "t_5");
  // A generated name is marked as such, which lets later steps tell it from one that was written
  // in the model.
  EXPECT_NE(NameAuto(RelationStatName(GetStatement(body, 4))), 0);
  EXPECT_EQ(ChildType(t, "t_1"), FindRelationType());

  // Names taken by children get letters added.
  Def taken;
  taken.name = "t";
  // Both t_1 and t_1a are declared, so the relation takes the next letter and becomes t_1b. The
  // number stays at 1.
  taken.body = L(
      {IsA("x", "real"), IsA("t_1", "real"), IsA("t_1a", "real"), Rel(nullptr, "x 1 =")});
  TypeDescription *t2 = nullptr;
  std::string out;
  t2 = Define(taken, &out);
  ASSERT_NE(t2, nullptr) << out;
  EXPECT_EQ(RelName(GetStatement(GetStatementList(t2), 4)), "t_1b");
  DeleteNewTypeDesc(t2);
}

TEST_F(ModelDef, GeneratedNamesNeverOverrunAndSkipNothing) {
  // "t_1" taken, then "t_1a" to "t_1z": the name goes on with "t_1za".
  StatementList *body = L({IsA("x", "real"), IsA("t_1", "real")});
  for (char c = 'a'; c <= 'z'; c++) {
    std::string n = std::string("t_1") + c;
    AddStatementToList(body, IsA(n.c_str(), "real"));
    // The list keeps its own hold on the statement, so the one that came from creating it is
    // released here; the same goes for the relation added after the loop.
    ReleaseStatement(GetStatement(body, StatementListLength(body)));
  }
  AddStatementToList(body, Rel(nullptr, "x 1 ="));
  ReleaseStatement(GetStatement(body, StatementListLength(body)));
  Def d;
  d.name = "t";
  d.body = body;
  std::string out;
  TypeDescription *t = Define(d, &out);
  ASSERT_NE(t, nullptr) << out;
  // The relation is statement 29: x, t_1 and the 26 lettered names come before it. Past "z" the
  // name grows by another letter instead of moving on to a character after z.
  EXPECT_EQ(RelName(GetStatement(GetStatementList(t), 29)), "t_1za");
  DeleteNewTypeDesc(t);

  // A definition name too long for a generated name is refused cleanly.
  std::string longname(1040, 'q');
  Def lg;
  // The Def holds just a pointer into longname, so the string must live until Define returns. Its
  // 1040 characters exceed the limit of 1035 even before "_1" is added.
  lg.name = longname.c_str();
  lg.body = L({IsA("x", "real"), At(Rel(nullptr, "x 1 ="), 4)});
  EXPECT_EQ(Define(lg, &out), nullptr);
  // A result of 0 means that the output begins with this message. The general message about the
  // name's structure is looked for separately, anywhere in the text.
  EXPECT_EQ(out.find("Tlm-Error:   Unable to generate a child name for " + longname +
                     ": the name would be longer than 1035 characters.\n"),
            0u)
      << out.substr(0, 200);
  EXPECT_NE(out.find("Name of a part has incorrect structure (failure)"),
            std::string::npos);
}

TEST_F(ModelDef, UniqueNamesLeaveTheChildTableCursor) {
  Statement *decl = IsA("x", "real");
  ASSERT_EQ(AddChildEntry(Sym("t_1"), nullptr, 0, decl, 0), 1);
  ASSERT_EQ(AddChildEntry(Sym("b"), nullptr, 0, decl, 0), 1);
  ASSERT_EQ(AddChildEntry(Sym("zz"), nullptr, 0, decl, 0), 1);
  // This puts the cursor on b. The name lookups below search the same table, and a caller in the
  // middle of working on b relies on finding it there afterwards.
  ASSERT_EQ(SeekChildEntry(Sym("b")), 0);
  const ChildEntry *cursor = ChildEntryCursor();
  EXPECT_EQ(ChildNameUsed("t_1"), 1);
  EXPECT_EQ(ChildNameUsed("t_2"), 0);
  // With t_1 taken, number 1 yields t_1a; number 2 is free and yields t_2 with no letter.
  EXPECT_EQ(MakeUniqueChildName(Sym("t"), "mod", 1), Sym("t_1a"));
  EXPECT_EQ(MakeUniqueChildName(Sym("t"), "mod", 2), Sym("t_2"));
  EXPECT_EQ(ChildEntryCursor(), cursor);
  // The count is still 3, so making a name does not enter it in the table. Adding the child
  // remains the caller's task.
  EXPECT_EQ(ChildEntryCount(), 3u);
  // The entries were made with decl as their statement, so the table is emptied before decl is
  // released.
  ClearChildEntries();
  ReleaseStatement(decl);
}

TEST_F(ModelDef, RefinementsNumberTheirOwnRelations) {
  Def t;
  t.name = "t";
  t.body = L({IsA("x", "real"), Rel(nullptr, "x 1 ="), Rel(nullptr, "x 2 =")});
  TypeDescription *tt = DefineKept(t);
  ASSERT_NE(tt, nullptr);
  Def u;
  u.name = "u";
  u.refines = "t";
  // The inherited relations keep the names t_1 and t_2, and the counter goes on after them: the
  // new one takes the name of its own model and the number 3, giving u_3.
  u.body = L({Rel(nullptr, "x 3 =")});
  TypeDescription *ut = DefineKept(u);
  ASSERT_NE(ut, nullptr);
  const StatementList *body = GetStatementList(ut);
  ASSERT_EQ(StatementListLength(body), 4);
  EXPECT_EQ(RelName(GetStatement(body, 2)), "t_1");
  EXPECT_EQ(RelName(GetStatement(body, 3)), "t_2");
  EXPECT_EQ(RelName(GetStatement(body, 4)), "u_3");
  EXPECT_EQ(ChildListLength(GetChildList(ut)), 4u);
}

TEST_F(ModelDef, RelationSubscriptsAndCode42) {
  // A named relation must carry one subscript per FOR index in scope.
  Def d;
  // The relation stands inside loops over i and j but carries only [i]. A name written by hand
  // needs both subscripts, even though this expression uses neither index.
  d.body = L({IsA("x", "real"), IsA("S", "set", nullptr, "integer_constant"),
              For("i", "S", L({For("j", "S", L({At(Rel("r[i]", "x 1 ="), 6)}))}))});
  std::string out;
  EXPECT_EQ(Define(d, &out), nullptr);
  EXPECT_EQ(out,
            "Tlm-Error:    Line 6: \n"
            "  Indexed relation has incorrect subscripts. (failure)\n"
            "  r[i] : (details suppressed);\n");

  // Loops over i then j: a relation using both is named [j][i].
  Def both;
  both.name = "t";
  both.body = L({IsA("S", "set", nullptr, "integer_constant"), IsA("y[S][S]", "real"),
                 For("i", "S", L({For("j", "S", L({Rel(nullptr, "y[i][j] 1 =")}))}))});
  TypeDescription *bt = Define(both, &out);
  ASSERT_NE(bt, nullptr) << out;
  const Statement *inner = GetStatement(
      ForStatStmts(GetStatement(ForStatStmts(GetStatement(GetStatementList(bt), 3)), 1)),
      1);
  // The subscripts run from the innermost loop outwards, the reverse of the order in y[i][j].
  EXPECT_EQ(RelName(inner), "t_1[j][i]");
  DeleteNewTypeDesc(bt);

  // A parent whose unnamed relation sits in a loop it does not index can
  // still be refined: the compiler-made name is not checked again.
  Def p;
  p.name = "p";
  // This relation becomes p_1 without a subscript although it stands in a loop over i. Under the
  // rule for written names it would be refused when c goes through the body of p again.
  p.body = L({IsA("x", "real"), IsA("S", "set", nullptr, "integer_constant"),
              For("i", "S", L({Rel(nullptr, "x 1 =")}))});
  ASSERT_NE(DefineKept(p), nullptr);
  Def c;
  c.name = "c";
  c.refines = "p";
  c.body = L({IsA("z", "real")});
  TypeDescription *ct = DefineKept(c);
  ASSERT_NE(ct, nullptr);
  EXPECT_EQ(ChildType(ct, "p_1"), FindRelationType());
}

TEST_F(ModelDef, UnnamedWhensCarryEveryIndex) {
  Def d;
  d.name = "t";
  d.body = L({IsA("sw", "boolean"), IsA("S", "set", nullptr, "integer_constant"),
              For("i", "S", L({When(nullptr, L({}))})), When(nullptr, L({}))});
  TypeDescription *t = DefineKept(d);
  ASSERT_NE(t, nullptr);
  const StatementList *body = GetStatementList(t);
  // The WHEN is empty and does not use i, yet it is named t_1[i]. That is unlike a relation, where
  // an index that isn't used is left out, as with t_4 above.
  EXPECT_EQ(RelName(GetStatement(ForStatStmts(GetStatement(body, 3)), 1)), "t_1[i]");
  EXPECT_EQ(RelName(GetStatement(body, 4)), "t_2");
  EXPECT_EQ(ChildType(t, "t_2"), FindWhenType());
}

// ---- Aliases ----

TEST_F(ModelDef, AliasChainsResolveInEitherOrder) {
  Def fwd;
  fwd.name = "fwd";
  // When a is read, neither b nor c has a type, as the real declaration comes last. The type has
  // to travel back along the chain from c to b to a.
  fwd.body = L({Alias("a", "b"), Alias("b", "c"), IsA("c", "real")});
  TypeDescription *f = DefineKept(fwd);
  ASSERT_NE(f, nullptr);
  for (const char *n : {"a", "b", "c"})
    EXPECT_EQ(ChildType(f, n), FindType(Sym("real"))) << n;
  // The child a has the type of its target, so only this mark tells it from a declared part.
  EXPECT_NE(ChildListIsAlias(GetChildList(f), ChildListPos(GetChildList(f), Sym("a"))),
            0);

  Def rev;
  rev.name = "rev";
  rev.body = L({IsA("c", "real"), Alias("b", "c"), Alias("a", "b")});
  TypeDescription *r = DefineKept(rev);
  ASSERT_NE(r, nullptr);
  for (const char *n : {"a", "b", "c"})
    EXPECT_EQ(ChildType(r, n), FindType(Sym("real"))) << n;

  // An alias of an array keeps the remaining array depth.
  Def arr;
  arr.name = "arr";
  arr.body = L({IsA("S", "set", nullptr, "integer_constant"), IsA("y[S][S]", "real"),
                Alias("row", "y[1]")});
  TypeDescription *a = DefineKept(arr);
  ASSERT_NE(a, nullptr);
  // The array y has two subscripts and y[1] uses up one of them, which leaves a depth of 1 for
  // row.
  EXPECT_EQ(
      ChildListArrayDepth(GetChildList(a), ChildListPos(GetChildList(a), Sym("row"))), 1);
}

TEST_F(ModelDef, AliasCyclesAndSubatomicRightSidesAreRefused) {
  Def cyc;
  // Each alias waits for the other, so neither ever gets a type. Both are reported, the later
  // statement first.
  cyc.body = L({At(Alias("a", "b"), 2), At(Alias("b", "a"), 3)});
  std::string out;
  EXPECT_EQ(Define(cyc, &out), nullptr);
  EXPECT_EQ(out,
            "Tlm-Error:    Line 3: \n"
            "  Probably involved in recursive ALIASES\n"
            "  b ALIASES a;\n"
            "Tlm-Error:    Line 2: \n"
            "  Probably involved in recursive ALIASES\n"
            "  a ALIASES b;\n");

  Def sub;
  // The part t exists, but lower_bound lies inside an atom and can't be an alias target. This gets
  // its own message, different from the one below for a name that doesn't exist at all.
  sub.body = L({IsA("t", "real"), At(Alias("x", "t.lower_bound"), 4)});
  EXPECT_EQ(Define(sub, &out), nullptr);
  EXPECT_EQ(out,
            "Illegal subatomic RHS of ALIASES :4\n"
            "  (* ERROR *) x ALIASES t.lower_bound;\n"
            "  Incorrect statement (final warning) at :4\n"
            "  All future occurences of this statement will be ignored.\n\n");

  Def imp;
  imp.body = L({At(Alias("x", "nothing"), 5)});
  EXPECT_EQ(Define(imp, &out), nullptr);
  EXPECT_EQ(out,
            "Impossible RHS of ALIASES :5\n"
            "  (* ERROR *) x ALIASES nothing;\n"
            "  Incorrect statement (final warning) at :5\n"
            "  All future occurences of this statement will be ignored.\n\n");
}

TEST_F(ModelDef, RefChildrenHaveNoType) {
  Def d;
  // The reference gives r no type that the definer can use, so the definition fails once a child
  // without a type is found.
  d.body = L({NewRefStatement(Vars({"r"}), Sym("real"), nullptr, REF_IS)});
  std::string out;
  EXPECT_EQ(Define(d, &out), nullptr);
  EXPECT_EQ(out, "Unable to determine a child type in \"m.\"\n");
}

// ---- The written form ----

TEST_F(ModelDef, WriteDefinitionOfParameterisedRefinement) {
  Def p;
  p.name = "p";
  p.params = L({IsA("n", "integer_constant"), WillBe("x", "real")});
  // The relation is unnamed and is numbered while p is defined, so the text of c below shows it
  // under the parent's name, p_1.
  p.body = L({IsA("y", "real"), Rel(nullptr, "x y =")});
  ASSERT_NE(DefineKept(p), nullptr);
  Def c;
  c.name = "c";
  c.refines = "p";
  c.reductions = L({CAsg("n", "3")});
  c.params = L({WillBe("x", "real")});
  c.body = L({IsA("z", "real"), Rel("r1", "z y =")});
  c.methods = Methods({{"reset", L({Asg("z", "1")})}});
  TypeDescription *t = DefineKept(c);
  ASSERT_NE(t, nullptr);
  // The parameter n is gone from the list in the heading and appears under REFINES with its value,
  // and again in a comment that lists the absorbed statements. Inherited body statements come
  // before those that c adds, and the parameter x is not repeated among them.
  std::string out = Capture([&](FILE *f) { WriteDefinition(f, t); });
  EXPECT_EQ(out,
            "MODEL c(\n"
            "    x WILL_BE real;\n"
            ") REFINES p(\n"
            "    n :== 3;\n"
            ");\n"
            "(* passed by value parameters fixed by definition:\n"
            "    n IS_A integer_constant;\n"
            "    n :== 3;\n"
            "*)\n"
            "    y IS_A real;\n"
            "    p_1 : x y =;\n"
            "    z IS_A real;\n"
            "    r1 : z y =;\n"
            "METHODS\n"
            "METHOD reset;\n"
            "    z := 1;\n"
            "END reset;\n"
            "END c;\n"
            "\n");
}

}  // namespace
