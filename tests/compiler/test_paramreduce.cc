// Parameter reduction: the reductions of a refining MODEL checked against
// its parent's parameters, the remaining and absorbed lists worked out, and
// the refusals (DEF_ILLEGAL_REDUCTION, DEF_REASSIGNED_PART, DEF_NAME_MISSING
// and DEF_CASGN_UNVERIFIABLE_RHS) with the right side checked first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/paramreduce.h"
#include "modeldef_helpers.h"

namespace {

using namespace model_test;

class ParamReduce : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    Def q;
    q.name = "q";
    q.body = L({IsA("v", "real")});
    DefineKept(q);
    // A constant type that carries its value.
    TypeDescription *three = nullptr;
    CaptureStreams([&] {
      three = CreateConstantTypeDef(Sym("three"), Sym("integer_constant"), nullptr, 1, 1,
                                    1, 0.0, 3, nullptr, nullptr, 0);
    });
    Keep(three);
    // pr(n IS_A integer_constant; x WILL_BE q; k IS_A three; S IS_A set OF
    //    integer_constant; a[S] IS_A integer_constant)
    n_ = At(IsA("n", "integer_constant"), 2);
    x_ = At(WillBe("x", "q"), 3);
    Def pr;
    pr.name = "pr";
    pr.params = L({n_, x_, At(IsA("k", "three"), 4),
                   At(IsA("S", "set", nullptr, "integer_constant"), 5),
                   At(IsA("a[S]", "integer_constant"), 6)});
    parent_ = DefineKept(pr);
  }

  struct Result {
    int code;
    StatementList *remaining;
    StatementList *absorbed;
    std::string text;
  };
  // Reduces parent with the reductions given (each at line 20, 21, ...).
  Result Reduce(const TypeDescription *parent,
                std::initializer_list<Statement *> reductions) {
    unsigned long line = 20;
    for (Statement *s : reductions) At(s, line++);
    StatementList *list = L(reductions);
    Result r{-1, reinterpret_cast<StatementList *>(1),
             reinterpret_cast<StatementList *>(1), ""};
    Output o = CaptureStreams([&] {
      r.code = ReduceModelParameters(Sym("c"), parent, list, &r.remaining, &r.absorbed);
    });
    r.text = o.err;
    DestroyStatementList(list);
    return r;
  }
  static void Release(Result &r) {
    DestroyStatementList(r.remaining);
    DestroyStatementList(r.absorbed);
  }

  TypeDescription *parent_ = nullptr;
  Statement *n_ = nullptr;
  Statement *x_ = nullptr;
};

TEST_F(ParamReduce, AcceptedReductionSplitsTheParameters) {
  Statement *red = CAsg("n", "3");
  Result r = Reduce(parent_, {red});
  EXPECT_EQ(r.code, 0) << r.text;
  EXPECT_EQ(r.text, "");
  // n leaves the list; k's constant type fixes its value; a, declared with
  // subscripts and named by no reduction, stays to be declared again.
  ASSERT_EQ(StatementListLength(r.remaining), 3);
  EXPECT_EQ(GetStatement(r.remaining, 1), x_);
  EXPECT_EQ(SimpleNameIdPtr(NamePointer(GetStatVarList(GetStatement(r.remaining, 2)))),
            Sym("S"));
  EXPECT_EQ(NameIdPtr(NamePointer(GetStatVarList(GetStatement(r.remaining, 3)))),
            Sym("a"));
  ASSERT_EQ(StatementListLength(r.absorbed), 2);
  EXPECT_EQ(GetStatement(r.absorbed, 1), n_);
  EXPECT_EQ(GetStatement(r.absorbed, 2), red);
  Release(r);
}

TEST_F(ParamReduce, SubscriptedParameterMayBeReducedTwice) {
  Statement *r1 = CAsg("a[1]", "1");
  Statement *r2 = CAsg("a[2]", "2");
  Result r = Reduce(parent_, {r1, r2});
  EXPECT_EQ(r.code, 0) << r.text;
  ASSERT_EQ(StatementListLength(r.absorbed), 3);
  EXPECT_EQ(GetStatement(r.absorbed, 2), r1);
  EXPECT_EQ(GetStatement(r.absorbed, 3), r2);
  // a is absorbed, so it leaves the list; n stays open.
  ASSERT_EQ(StatementListLength(r.remaining), 3);
  EXPECT_EQ(GetStatement(r.remaining, 1), n_);
  for (int i = 1; i <= StatementListLength(r.remaining); i++) {
    EXPECT_NE(NameIdPtr(NamePointer(GetStatVarList(
                  GetStatement(r.remaining, static_cast<unsigned long>(i))))),
              Sym("a"));
  }
  Release(r);
}

TEST_F(ParamReduce, RefusalsWithTheirCodes) {
  struct Case {
    const char *what;
    std::vector<std::pair<const char *, const char *>> reductions;  // lhs :== rhs
    int code;
    const char *text;
  };
  const Case cases[] = {
      {"a WILL_BE parameter",
       {{"x", "3"}},
       10,
       "Tlm-Error:    Line 20: \n"
       "  Illegal parameter reduction (LHS not defined by ancestral IS_A)\n"
       "  x :== 3;\n"},
      {"the same parameter twice",
       {{"n", "3"}, {"n", "4"}},
       11,
       "Tlm-Error:    Line 21: \n"
       "  Illegal parameter reduction (reassigning part - failure)\n"
       "  n :== 4;\n"},
      {"a parameter whose constant type has a value",
       {{"k", "4"}},
       11,
       "Tlm-Error:    Line 20: \n"
       "  Illegal parameter reduction (reassigning part - failure)\n"
       "  k :== 4;\n"},
      {"a right side naming no parameter",
       {{"n", "bogus"}},
       3,
       "Tlm-Error:    Improper undefined RHS name: bogus\n"
       "Tlm-Error:    Line 20: \n"
       "  Name of a part/variable that does not exist\n"
       "  n :== bogus;\n"},
      {"a wrong right side before a wrong left side",
       {{"x", "bogus"}},
       3,
       "Tlm-Error:    Improper undefined RHS name: bogus\n"
       "Tlm-Error:    Line 20: \n"
       "  Name of a part/variable that does not exist\n"
       "  x :== bogus;\n"},
      {"a subscripted parameter used without subscripts",
       {{"n", "a"}},
       14,
       "Tlm-Error:    Improper length RHS name: a\n"
       "Tlm-Warning:  Line 20: \n"
       "  Unverifiable name or illegal type in RHS of :==\n"
       "  n :== a;\n"},
      {"a dotted part of a parameter that is no constant",
       {{"n", "x.v"}},
       14,
       "Tlm-Error:    Improper RHS name: x.v\n"
       "Tlm-Warning:  Line 20: \n"
       "  Unverifiable name or illegal type in RHS of :==\n"
       "  n :== x.v;\n"},
  };
  for (const Case &c : cases) {
    StatementList *list = L({});
    unsigned long line = 20;
    for (auto &p : c.reductions)
      AddStatementToList(list, At(CAsg(p.first, p.second), line++));
    // AddStatementToList took a reference of its own; drop the builder's.
    for (int i = 1; i <= StatementListLength(list); i++)
      ReleaseStatement(GetStatement(list, i));
    StatementList *remaining = reinterpret_cast<StatementList *>(1);
    StatementList *absorbed = nullptr;
    int code = -1;
    Output o = CaptureStreams([&] {
      code = ReduceModelParameters(Sym("c"), parent_, list, &remaining, &absorbed);
    });
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(o.err, c.text) << c.what;
    EXPECT_EQ(remaining, nullptr) << c.what;
    DestroyStatementList(absorbed);
    DestroyStatementList(list);
  }
}

TEST_F(ParamReduce, AlreadyAbsorbedParameterCannotBeReducedAgain) {
  // mid REFINES pr(n :== 1) redeclares the remaining parameters.
  Def mid;
  mid.name = "mid";
  mid.refines = "pr";
  mid.reductions = L({At(CAsg("n", "1"), 8)});
  mid.params = L({WillBe("x", "q"), IsA("S", "set", nullptr, "integer_constant"),
                  IsA("a[S]", "integer_constant")});
  TypeDescription *m = DefineKept(mid);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(StatementListLength(GetModelAbsorbedParameters(m)), 2);
  Result r = Reduce(m, {CAsg("n", "2")});
  EXPECT_EQ(r.code, 11);
  EXPECT_EQ(r.text,
            "Tlm-Error:    Line 20: \n"
            "  Illegal parameter reduction (reassigning part - failure)\n"
            "  n :== 2;\n");
  EXPECT_EQ(r.remaining, nullptr);
  // The absorbed list made so far is handed back for the caller to release.
  EXPECT_EQ(StatementListLength(r.absorbed), 2);
  Release(r);
}

}  // namespace
