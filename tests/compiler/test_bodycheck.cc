// The checks of MODEL bodies after the children are collected: bad bodies
// mapped to their codes and texts, the warnings that do not refuse, array
// narrowing by IS_REFINED_TO inside a FOR, and the passed-argument flag.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "compiler/childlist.h"
#include "modeldef_helpers.h"

namespace {

using namespace model_test;
using stat_test::SeC;

// The types that the case bodies refer to are defined before each test. um refines vm, so it is a
// legal target for narrowing a vm child, while other is unrelated to vm and must be refused as
// one.
class BodyCheck : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    Def vm;
    vm.name = "vm";
    vm.body = L({IsA("v", "real")});
    DefineKept(vm);
    // vm has to be defined before this, because um names it as the type it refines. um adds no
    // body of its own.
    Def um;
    um.name = "um";
    um.refines = "vm";
    DefineKept(um);
    Def other;
    other.name = "other";
    DefineKept(other);
    // Argument 1 of pm is an integer value and argument 2 a real instance. The argument cases
    // below spoil one of the two and keep the other valid, and the "Argument N" in their texts
    // counts from 1.
    Def pm;
    pm.name = "pm";
    pm.params = L({IsA("n", "integer_constant"), WillBe("x", "real")});
    DefineKept(pm);
  }
  // Gives the type recorded in the child list, which a refinement may have narrowed from the
  // declared one. Positions start at 1, so 0 means there is no such child and the result is null.
  static const TypeDescription *ChildType(const TypeDescription *t, const char *child) {
    const ChildList *cl = GetChildList(t);
    unsigned long pos = ChildListPos(cl, Sym(child));
    return pos == 0 ? nullptr : ChildListTypeDesc(cl, pos);
  }
};

// Declarations every case body starts with.
StatementList *Body(std::initializer_list<Statement *> more) {
  // The cases rely on these kinds: S and T are sets of integers, sets is an array of sets, x and y
  // are reals, k is an integer, a is a single vm, arr is an array of them, and p is a correct use
  // of pm. A case that adds one bad statement therefore fails for that statement alone.
  StatementList *b = L(
      {IsA("S", "set", nullptr, "integer_constant"),
       IsA("T", "set", nullptr, "integer_constant"), IsA("x", "real"), IsA("y", "real"),
       IsA("k", "integer"), IsA("a", "vm"), IsA("arr[S]", "vm"),
       IsA("sets[S]", "set", nullptr, "integer_constant"),
       IsA("p", "pm", Args({"1", "x"})), IsA("sa", "set", nullptr, "integer_constant")});
  // The list is left holding the added statements: the reference that came with each one is given
  // up once it has been appended.
  for (Statement *s : more) {
    AddStatementToList(b, s);
    ReleaseStatement(s);
  }
  return b;
}

// A refused body gives a null type. The number that opens each label is there for the reader of a
// failure; what is compared is the null result and the complete text.
TEST_F(BodyCheck, BadBodiesGiveTheirCodes) {
  struct Case {
    const char *what;
    // Stored as a function so that the statements are built just before the definition that uses
    // them, one fresh body for each row.
    std::function<StatementList *()> body;
    std::function<StatementList *()> params;  // may be empty
    const char *text;
  };
  // In the first row both loops use i, the outer marked 20 and the inner 21, and the expected
  // ":21" shows that the inner loop is the one reported. In the second, x collides with the real
  // declared by Body. In the third, sets without a subscript names a whole array, not one set to
  // loop over.
  const Case cases[] = {
      {"22: a FOR index shadowing an outer index",
       [] { return Body({At(For("i", "S", L({At(For("i", "T", L({})), 21)})), 20)}); },
       nullptr,
       "Tlm-Error:   Index i shadows outer index :21\n"
       "  FOR i IN T CREATE\n"
       "  END;\n"},
      {"22: a FOR index shadowing a child",
       [] { return Body({At(For("x", "S", L({})), 20)}); }, nullptr,
       "Tlm-Error:   Index x shadows instance. :20\n"
       "  FOR x IN S CREATE\n"
       "  END;\n"},
      {"29: a FOR over an array of sets",
       [] { return Body({At(For("i", "sets", L({})), 20)}); }, nullptr,
       "Tlm-Error:    Improper non-scalar in FOR index set: sets\n"
       "Tlm-Warning:  Line 20: \n"
       "  Unverifiable FOR loop set, possibly undefined part or non-constant type\n"
       "  FOR i IN sets CREATE\n"
       "  END;\n"},
      {"5: an alias of a relation",
       [] {
         // Relations are given in postfix order, so "x y =" means x = y. Only the alias is marked
         // with 20, and q is a new name, so the refusal comes from the type of the right hand
         // side.
         return Body({Rel("rel", "x y ="), At(Alias("q", "rel"), 20)});
       },
       nullptr,
       "Tlm-Error:    Line 20: \n"
       "  Illegal right hand side type in ALIASES\n"
       "  (* ERROR *) q ALIASES rel;\n"
       "  Incorrect statement (final warning) at :20\n"
       "  All future occurences of this statement will be ignored.\n\n"},
      {"24: ARE_ALIKE of a parameterised part",
       [] {
         // p was declared as pm(1, x) and so carries arguments, while a is a plain vm. The style
         // notice about the ARE_ALIKE itself comes out before the errors.
         return Body({At(NewAreAlikeStatement(Vars({"p", "a"})), 20)});
       },
       nullptr,
       "Tlm-Style:   Type \"m\" contains AA:\n"
       "  p, a ARE_ALIKE;\n"
       "Tlm-Error:    Parameterized part: p\n"
       "Tlm-Error:    Line 20: \n"
       "  Illegal parameterized type in ARE_ALIKE\n"
       "  p, a ARE_ALIKE;\n"},
      {"25: ARE_ALIKE of a whole array",
       [] {
         // The elements of arr have the same type as a. What is refused is naming the array
         // without a subscript.
         return Body({At(NewAreAlikeStatement(Vars({"a", "arr"})), 20)});
       },
       nullptr,
       "Tlm-Style:   Type \"m\" contains AA:\n"
       "  a, arr ARE_ALIKE;\n"
       "Tlm-Error:    Array elements:arr\n"
       "Tlm-Error:    Line 20: \n"
       "  Illegal set of array elements in ARE_ALIKE\n"
       "  a, arr ARE_ALIKE;\n"},
      {"17: ARE_ALIKE of a part of a parameter",
       [] {
         // The other member, a.v, belongs to a local part and is acceptable. The text names w, the
         // parameter at the root of w.v, because merging a part of it would change what the caller
         // passes in.
         return Body({At(NewAreAlikeStatement(Vars({"w.v", "a.v"})), 20)});
       },
       [] { return L({WillBe("w", "vm")}); },
       "Tlm-Style:   Type \"m\" contains AA:\n"
       "  w.v, a.v ARE_ALIKE;\n"
       "Tlm-Error:     Parameter modified:w\n"
       "Tlm-Error:    Line 20: \n"
       "  Statement possibly modifies type of parameter. (failure)\n"
       "  w.v, a.v ARE_ALIKE;\n"},
      {"36: ARE_THE_SAME of a relation",
       [] {
         // x is an ordinary real, so rel is the member that cannot be merged, and the first
         // message names it.
         return Body(
             {Rel("rel", "x y ="), At(NewAreTheSameStatement(Vars({"rel", "x"})), 20)});
       },
       nullptr,
       "Tlm-Error:    Part with unmergable type: rel\n"
       "Tlm-Error:    Line 20: \n"
       "  Illegal ATOM attribute or relation type in ARE_THE_SAME\n"
       "  rel, x ARE_THE_SAME;\n"},
      {"3: a merge naming no child",
       [] {
         // Nothing called nobody is declared, so the root of the name fails and the body is
         // refused. Compare a.nothing in the next test, where the root a exists and the same kind
         // of statement gives only warnings.
         return Body({At(NewAreTheSameStatement(Vars({"x", "nobody.v"})), 20)});
       },
       nullptr,
       "Tlm-Error:     Undefined name nobody\n"
       "Tlm-Error:    Line 20: \n"
       "  Name of a part/variable that does not exist\n"
       "  x, nobody.v ARE_THE_SAME;\n"},
      {"21: refining a whole array", [] { return Body({At(Refine("arr", "um"), 20)}); },
       nullptr,
       "Tlm-Error:   Refinement can only be done on array elements.\n"
       "Tlm-Error:   Incompatible type (vm) of LHS name: arr\n"
       "Tlm-Error:    Line 20: \n"
       "  Object with incompatible type specified in refinement\n"
       "  arr IS_REFINED_TO um;\n"},
      {"21: refining to an unrelated type",
       [] { return Body({At(Refine("a", "other"), 20)}); }, nullptr,
       "Tlm-Error:   Incompatible type (vm) of LHS name: a\n"
       "Tlm-Error:    Line 20: \n"
       "  Object with incompatible type specified in refinement\n"
       "  a IS_REFINED_TO other;\n"},
      {"16: a range for a value parameter",
       [] {
         // Without brackets 1..3 is a range, neither an integer for n nor a set value. Argument 2
         // is valid, so the text stops at argument 1.
         return Body({At(IsA("q", "pm", Args({"1..3", "x"})), 20)});
       },
       nullptr,
       "Tlm-Error:   Incorrect range value passed for\n"
       "  Argument 1: 1..3\n"
       "  Set values should be enclosed in []s.\n"
       "Tlm-Error:    Line 20: \n"
       "  Incorrect argument passed to parameterized type. (failure)\n"
       "  q IS_A pm(1..3, x);\n"},
      {"16: a variable for a value parameter",
       [] {
         // y is a real variable, so it has no constant value to give n when the type is being
         // defined.
         return Body({At(IsA("q", "pm", Args({"y", "x"})), 20)});
       },
       nullptr,
       "Tlm-Error:    Incorrect non-constant/non-set type: y\n"
       "Tlm-Error:   Incorrect value expression passed for\n"
       "  Argument 1: y\n"
       "Tlm-Error:    Line 20: \n"
       "  Incorrect argument passed to parameterized type. (failure)\n"
       "  q IS_A pm(y, x);\n"},
      {"16: a loop index for an instance",
       [] {
         // The index i is fine as the subscript of q[i]. As argument 2 it is refused, since a loop
         // index is not an instance that x could stand for.
         return Body({For("i", "S", L({At(IsA("q[i]", "pm", Args({"1", "i"})), 20)}))});
       },
       nullptr,
       "Tlm-Error:    Loop index used where instance expected\n"
       "  Argument 2: i\n"
       "Tlm-Error:    Line 20: \n"
       "  Incorrect argument passed to parameterized type. (failure)\n"
       "  q[i] IS_A pm(1, i);\n"},
      {"16: an expression for an instance",
       [] {
         // "x y +" is the postfix form of x + y. Its operands are reals, but the sum is not an
         // instance, and the message prints it back in postfix.
         return Body({At(IsA("q", "pm", Args({"1", "x y +"})), 20)});
       },
       nullptr,
       "Tlm-Error:   Incorrect expression where instance expected\n"
       "  Argument 2: x y +\n"
       "Tlm-Error:    Line 20: \n"
       "  Incorrect argument passed to parameterized type. (failure)\n"
       "  q IS_A pm(1, x y +);\n"},
      {"16: an instance of the wrong type",
       [] {
         // k is an instance, so it gets past the check that refused the expression above. It then
         // fails on its type, integer against the real that pm declares for x.
         return Body({At(IsA("q", "pm", Args({"1", "k"})), 20)});
       },
       nullptr,
       "Tlm-Error:   Type incompatible integer instance passed where real expected\n"
       "  Argument 2: k\n"
       "Tlm-Error:    Line 20: \n"
       "  Incorrect argument passed to parameterized type. (failure)\n"
       "  q IS_A pm(1, k);\n"},
      {"19: assigning a set", [] { return Body({At(Asg("sa", "[1]"), 20)}); }, nullptr,
       "Tlm-Style:    Line 20: \n"
       "  := used outside METHOD makes models hard to debug or reuse\n"
       "  sa := [1];\n"
       "  Move default assignments to METHOD default_self.\n"
       "Tlm-Warning:  Line 20: \n"
       "  Unverifiable LHS of :=, possibly undefined part or non-variable type\n"
       "  sa := [1];\n"},
      {"17: assigning a parameter", [] { return Body({At(CAsg("n", "2"), 20)}); },
       [] { return L({IsA("n", "integer_constant")}); },
       "Tlm-Error:     Parameter modified: n\n"
       "Tlm-Error:    Line 20: \n"
       "  Statement possibly modifies type of parameter. (failure)\n"
       "  n :== 2;\n"},
  };
  for (const Case &c : cases) {
    // The definition gets no name here; the expected texts show that it is then called m.
    Def d;
    d.body = c.body();
    // A row with nullptr for params holds an empty function, which tests false. Calling it would
    // throw, so the test must come first.
    if (c.params) d.params = c.params();
    std::string out;
    TypeDescription *t = Define(d, &out);
    EXPECT_EQ(t, nullptr) << c.what;
    EXPECT_EQ(out, c.text) << c.what;
    // Reached with a type only when a bad body was accepted. The type is then removed so that the
    // remaining rows still start from the same library.
    if (t != nullptr) DeleteNewTypeDesc(t);
  }
}

// Acceptance is judged by the returned type, not by the severity word in the text: some of these
// rows print Tlm-Error and still yield a type.
TEST_F(BodyCheck, WarningsThatDoNotRefuse) {
  struct Case {
    const char *what;
    std::function<StatementList *()> body;
    const char *text;
  };
  const Case cases[] = {
      {"13: a relation over an integer atom",
       [] { return Body({At(Rel("r", "k x ="), 20)}); },
       "Tlm-Error:    Incorrect non-algebraic type:k\n"
       "Tlm-Warning:  Line 20: \n"
       "  Unverifiable name or illegal type in a relation\n"
       "  r : (details suppressed);\n"},
      {"an unresolvable part in ARE_THE_SAME",
       [] {
         // vm has a child v and none called nothing. Since a itself exists, the name is reported
         // as suspicious and the body is kept.
         return Body({At(NewAreTheSameStatement(Vars({"a.nothing", "x"})), 20)});
       },
       "Tlm-Warning:  Suspicious or bad name: a.nothing\n"
       "Tlm-Warning:  Line 20: \n"
       "  Unknown or unmergable part\n"
       "  a.nothing, x ARE_THE_SAME;\n"},
      {"3: an unverifiable FOR set",
       [] { return Body({At(For("i", "a.nothing", L({})), 20)}); },
       "Tlm-Warning:  Unverifiable name in FOR index set: a.nothing\n"
       "Tlm-Style:   In m:\n"
       "Tlm-Error:    Line 20: \n"
       "  Name of a part/variable that does not exist\n"
       "  FOR i IN a.nothing CREATE\n"
       "  END;\n"},
      {"19: assigning an undefined part",
       [] { return Body({At(Asg("a.nothing", "1"), 20)}); },
       "Tlm-Style:    Line 20: \n"
       "  := used outside METHOD makes models hard to debug or reuse\n"
       "  a.nothing := 1;\n"
       "  Move default assignments to METHOD default_self.\n"
       "Tlm-Warning: In m:\n"
       "Tlm-Warning:  Line 20: \n"
       "  Unverifiable LHS of :=, possibly undefined part or non-variable type\n"
       "  a.nothing := 1;\n"},
      {"18: a constant assignment of an undefined part",
       [] { return Body({At(CAsg("a.nothing", "1"), 20)}); },
       "Tlm-Warning: In m:\n"
       "Tlm-Warning:  Line 20: \n"
       "  Unverifiable LHS of :==, possibly undefined part or non-constant type\n"
       "  a.nothing :== 1;\n"},
      {"an IS_REFINED_TO in a SELECT case is not checked",
       [] {
         // The same refinement of a to other is refused under 21 when it stands directly in the
         // body. Inside the case it gives no text at all and the type is defined.
         return Body({IsA("c", "integer_constant"),
                      NewSelectStatement(
                          Vars({"c"}), SeC({{Args({"1"}), L({Refine("a", "other")})}}))});
       },
       ""},
  };
  for (const Case &c : cases) {
    Def d;
    d.body = c.body();
    std::string out;
    TypeDescription *t = Define(d, &out);
    // The captured text is added to the failure message, since a refusal here is explained by what
    // the check printed.
    EXPECT_NE(t, nullptr) << c.what << "\n" << out;
    EXPECT_EQ(out, c.text) << c.what;
    if (t != nullptr) DeleteNewTypeDesc(t);
  }
  // At a threshold of 3 the warnings are silent; the checks still run.
  g_parser_warnings = 3;
  Def d;
  // Both statements gave warnings in the table above. With the threshold raised, the relation
  // keeps its one Tlm-Error line and the assignment, whose messages were all warnings, prints
  // nothing.
  d.body = Body({At(Rel("r", "k x ="), 20), At(CAsg("a.nothing", "1"), 21)});
  std::string out;
  TypeDescription *t = Define(d, &out);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(out, "Tlm-Error:    Incorrect non-algebraic type:k\n");
  DeleteNewTypeDesc(t);
}

// Each definition is kept under its own name, and the type recorded for the child is compared with
// the library's um or vm by pointer.
TEST_F(BodyCheck, RefinementNarrowsTypes) {
  // A scalar child takes the refined type.
  Def s;
  // The declaration still says vm; it is the entry in the child list that becomes um.
  s.name = "s";
  s.body = L({IsA("a", "vm"), Refine("a", "um")});
  TypeDescription *st = DefineKept(s);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(ChildType(st, "a"), FindType(Sym("um")));

  // x[S] refined element by element over the same set: the whole array.
  Def same;
  // The loop visits every i in S and x is declared over S, so no element is left as vm and the
  // single type recorded for the array can change.
  same.name = "same";
  same.body = L({IsA("S", "set", nullptr, "integer_constant"), IsA("x[S]", "vm"),
                 For("i", "S", L({Refine("x[i]", "um")}))});
  TypeDescription *t = DefineKept(same);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ChildType(t, "x"), FindType(Sym("um")));

  // Declared over another set: the array keeps its type.
  Def another;
  // S and T are given no values here, so refining x[i] for i in S cannot be shown to reach every
  // element of x[T].
  another.name = "another";
  another.body = L({IsA("S", "set", nullptr, "integer_constant"),
                    IsA("T", "set", nullptr, "integer_constant"), IsA("x[T]", "vm"),
                    For("i", "S", L({Refine("x[i]", "um")}))});
  t = DefineKept(another);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ChildType(t, "x"), FindType(Sym("vm")));

  // Declared inside a loop over the same set and refined in another one.
  Def loops;
  // The loops use different index names, j and i. The match rests on the set S that both run over,
  // not on the name of the index.
  loops.name = "loops";
  loops.body = L({IsA("S", "set", nullptr, "integer_constant"),
                  For("j", "S", L({IsA("x[j]", "vm")})),
                  For("i", "S", L({Refine("x[i]", "um")}))});
  t = DefineKept(loops);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ChildType(t, "x"), FindType(Sym("um")));

  // One element refined by a constant subscript: not the whole array.
  Def one;
  // An array has one recorded type for all its elements. x[1] covers a single element, so
  // recording um would be untrue for the others.
  one.name = "one";
  one.body = L({IsA("S", "set", nullptr, "integer_constant"), IsA("x[S]", "vm"),
                Refine("x[1]", "um")});
  t = DefineKept(one);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ChildType(t, "x"), FindType(Sym("vm")));
}

// x is argument 2 of q and must be marked, y is passed nowhere and must not be. The literal 2
// names no child, so it marks nothing.
TEST_F(BodyCheck, PassedChildrenAreMarked) {
  Def d;
  d.name = "d";
  d.body = L({IsA("x", "real"), IsA("q", "pm", Args({"2", "x"})), IsA("y", "real")});
  TypeDescription *t = DefineKept(d);
  ASSERT_NE(t, nullptr);
  const ChildList *cl = GetChildList(t);
  // Only the child_passed bit is looked at, because the entries may carry other flags as well.
  EXPECT_NE(ChildListFlags(cl, ChildListPos(cl, Sym("x"))) & child_passed, 0u);
  EXPECT_EQ(ChildListFlags(cl, ChildListPos(cl, Sym("y"))) & child_passed, 0u);
}

}  // namespace
