// The lint of MODEL definitions: one-statement bodies, METHODs, parameter,
// WHERE and reduction lists mapped to their diagnostic code and exact text,
// the warning threshold, the IF rule in METHODs, and the lint depth.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "modeldef_helpers.h"

namespace {

using namespace model_test;
using stat_test::Capture;
using stat_test::SeC;

// Fixture for the lint tests. Each test builds statements with the helpers of model_test, runs one
// lint function over them as part of a MODEL called m, and compares the returned code and the
// printed text. The one definition it adds to the base fixture is pm, which the argument checks
// look up by name.
class Lint : public ModelTest {
 protected:
  void SetUp() override {
    // An override replaces the base class's SetUp in gtest, so the base part must be called by
    // hand, and it must come before the definition below.
    ModelTest::SetUp();
    // A MODEL with two arguments, for the argument-count check.
    Def pm;
    pm.name = "pm";
    // The number of parameters is part of the expected texts: p IS_A pm(1) must give "needs 2
    // arguments. Got 1." and pm(1, 2, 3) must give "Got 3." A parameter added or removed here
    // changes those rows.
    pm.params = L({IsA("n", "integer_constant"), IsA("k", "integer_constant")});
    DefineKept(pm);
  }
};

// One row of a table-driven test. It holds a function that makes the statement instead of the
// statement itself, so nothing is allocated until the loop reaches the row, and the loop can free
// what it made before going on.
struct LintCase {
  const char *what;                   // what the statement is
  std::function<Statement *()> make;  // the statement, at line 7
  // Zero means accepted, which does not mean silent: an assignment in a body returns 0 and still
  // prints a style remark.
  int code;                           // the lint's result
  // Compared as a whole, blanks and tabs included, so an empty string asserts that nothing at all
  // is printed.
  const char *text;                   // everything printed
};

// Body statements, linted alone as the body of MODEL m.
TEST_F(Lint, BodyStatementsGiveTheirCodeAndText) {
  // A refused row usually reads in this order: a detail line if the check has one, the header with
  // the line number, the message, the statement written out, a hint for some kinds, and the
  // closing line. Code 8 is shared by several kinds of statement, and the hint is what differs:
  // IF, WHILE and SWITCH each have their own, WILL_BE has none.
  const LintCase cases[] = {
      {"a dotted IS_A", [] { return IsA("a.b", "real"); }, 2,
       "Tlm-Error:   Cannot create parts in another object with IS_A/ALIASES.\n"
       "Tlm-Error:   Name 0 is incorrect.\n"
       "Tlm-Error:    Line 7: \n"
       "  Name of a part has incorrect structure (failure)\n"
       "  a.b IS_A real;\n"
       "  Errors detected in body statements of m\n"},
      {"a dotted ALIASES",
       [] {
         // The names are counted from 0 in the detail line. Here x is correct and p.q is the
         // second name, so the text says "Name 1", while the single name a.b of the row above is
         // "Name 0".
         return NewAliasesStatement(Vars({"x", "p.q"}), Nm("y"));
       },
       2,
       "Tlm-Error:   Cannot create parts in another object with IS_A/ALIASES.\n"
       "Tlm-Error:   Name 1 is incorrect.\n"
       "Tlm-Error:    Line 7: \n"
       "  Name of a part has incorrect structure (failure)\n"
       "  x, p.q ALIASES y;\n"
       "  Errors detected in body statements of m\n"},
      {"too few arguments", [] { return IsA("p", "pm", Args({"1"})); }, 15,
       "Tlm-Error:   Type pm needs 2 arguments. Got 1.\n"
       "Tlm-Error:    Line 7: \n"
       "  Incorrect number of arguments passed to parameterized type. (failure)\n"
       "  p IS_A pm(1);\n"
       "  Errors detected in body statements of m\n"},
      {"IS_REFINED_TO with too many arguments",
       [] {
         // The same count check and code 15 as for IS_A, reached through a refinement and with too
         // many arguments instead of too few.
         return Refine("p", "pm", Args({"1", "2", "3"}));
       },
       15,
       "Tlm-Error:   Type pm needs 2 arguments. Got 3.\n"
       "Tlm-Error:    Line 7: \n"
       "  Incorrect number of arguments passed to parameterized type. (failure)\n"
       "  p IS_REFINED_TO pm(1, 2, 3);\n"
       "  Errors detected in body statements of m\n"},
      {"two relational operators", [] { return Rel("r", "x y = z <"); }, 31,
       "Tlm-Error:    Line 7: \n"
       "  Illegal relation -- too many relational operators (<,>,=,<=,>=,<>)\n"
       "  r : (details suppressed);\n"
       "  Errors detected in body statements of m\n"},
      {"a dotted relation name", [] { return Rel("a.r", "x y ="); }, 2,
       "Tlm-Error:   Cannot create relations in another object.\n"
       "Tlm-Error:    Line 7: \n"
       "  Name of a part has incorrect structure (failure)\n"
       "  a.r : (details suppressed);\n"
       "  Errors detected in body statements of m\n"},
      {"two equality operators", [] { return LogRel("l", "a b == c !="); }, 32,
       "Tlm-Error:    Line 7: \n"
       "  Illegal logical relation -- too many equality operators (!=,==)\n"
       "  l : (details suppressed);\n"
       "  Errors detected in body statements of m\n"},
      {"an assignment warns only", [] { return Asg("x", "1"); }, 0,
       "Tlm-Style:    Line 7: \n"
       "  := used outside METHOD makes models hard to debug or reuse\n"
       "  x := 1;\n"
       "  Move default assignments to METHOD default_self.\n"},
      {"an IF", [] { return NewIfStatement(Ex("TRUE"), L({Asg("x", "1")}), nullptr); }, 8,
       "Tlm-Error:    Line 7: \n"
       "  Statement not allowed in context (failure)\n"
       "  IF (TRUE) THEN\n"
       "      x := 1;\n"
       "  END IF;\n"
       "  Perhaps IF should be WHEN or SELECT?\n"
       "  Errors detected in body statements of m\n"},
      {"a WHILE", [] { return NewWhileStatement(Ex("TRUE"), L({})); }, 8,
       "Tlm-Error:    Line 7: \n"
       "  Statement not allowed in context (failure)\n"
       "  WHILE (TRUE) DO\n"
       "  END WHILE;\n"
       "  Flow controls are allowed only in methods.\n"
       "  Errors detected in body statements of m\n"},
      {"a BREAK", [] { return CreateFlow(FLOW_BREAK, nullptr); }, 8,
       "Tlm-Error:    Line 7: \n"
       "  Statement not allowed in context (failure)\n"
       "  BREAK;\n"
       "  Flow controls are allowed only in methods.\n"
       "  Errors detected in body statements of m\n"},
      {"a FOR/DO", [] { return For("i", "S", L({}), FOR_DO); }, 35,
       "Tlm-Error:    Line 7: \n"
       "  Illegal FOR used in body must be FOR/CREATE\n"
       "  FOR i IN S DO\n"
       "  END;\n"
       "  Errors detected in body statements of m\n"},
      {"a SELECT inside a FOR",
       [] {
         // The FOR is what gets reported, not the SELECT in it: the whole loop is printed and the
         // line is the loop's 7, so the inner statements need no line of their own. In the
         // expected text the innermost statement stands at column 10, written as one tab and two
         // blanks.
         return For("i", "S",
                    L({NewSelectStatement(Vars({"c"}),
                                          SeC({{Args({"1"}), L({IsA("z", "real")})}}))}));
       },
       30,
       "Tlm-Error:    Line 7: \n"
       "  SELECT statements are not allowed inside a FOR loop\n"
       "  FOR i IN S CREATE\n"
       "      SELECT c\n"
       "      CASE 1 :\n"
       "\t  z IS_A real;\n"
       "      END;\n"
       "  END;\n"
       "  Errors detected in body statements of m\n"},
      {"a USE in a SELECT case",
       [] {
         return NewSelectStatement(
             Vars({"c"}), SeC({{Args({"1"}), L({At(NewUseStatement(Nm("r")), 7)})}}));
       },
       33,
       "Tlm-Error:    Line 7: \n"
       "  Illegal USE found outside WHEN statement\n"
       "  USE r;\n"
       "  Perhaps the surrounding SELECT should be WHEN?\n"
       "  Errors detected in body statements of m\n"},
      {"a USE in a WHEN case", [] { return When("w", L({NewUseStatement(Nm("r"))})); }, 0,
       ""},
      {"a dotted WHEN name", [] { return When("a.w", L({})); }, 2,
       "  Cannot create whens in another object.\n"
       "Tlm-Error:    Line 7: \n"
       "  Name of a part has incorrect structure (failure)\n"
       "  a.w : WHEN sw\n"
       "  CASE TRUE :\n"
       "  END;\n"
       "  Errors detected in body statements of m\n"},
      {"a SWITCH",
       [] {
         // An empty case is enough, because the SWITCH is refused for its kind, whatever it
         // contains.
         return NewSwitchStatement(Vars({"c"}), stat_test::SwC({{Args({"1"}), L({})}}));
       },
       8,
       "Tlm-Error:    Line 7: \n"
       "  Statement not allowed in context (failure)\n"
       "  SWITCH c\n"
       "  CASE 1 :\n"
       "  END;\n"
       "  Perhaps SWITCH should be WHEN or SELECT?\n"
       "  Errors detected in body statements of m\n"},
      {"a WILL_BE", [] { return WillBe("w", "real"); }, 8,
       "Tlm-Error:    Line 7: \n"
       "  Statement not allowed in context (failure)\n"
       "  w WILL_BE real;\n"
       "  Errors detected in body statements of m\n"},
      {"an external METHOD call",
       [] {
         return NewExternalStatement(EXTERNAL_METHOD, nullptr, Sym("f"), Vars({"x"}),
                                     nullptr, nullptr);
       },
       8,
       "Tlm-Error:   In the declarative section :7.\n"
       "  EXTERNAL statements are not allowed.\n"
       "  Errors detected in body statements of m\n"},
      {"an ALIASES/IS_A whose set is not the last subscript",
       [] {
         // The set is named T but the last subscript of c[i] is i, so the two do not match and the
         // result is 28.
         return NewArrayAliasesStatement(Vars({"c[i]"}), Vars({"x", "y"}), Vars({"T"}), 1,
                                         nullptr);
       },
       28,
       "Tlm-Error:   Name of set defined with IS_A T\n"
       "  must match last subscript of ALIASES-ISA LHS.\n"
       "Tlm-Error:    Line 7: \n"
       "  Mismatched alias array subscript and set name in ALIASES-ISA.\n"
       "  c[i] ALIASES (x, y)\n"
       "    WHERE T IS_A set OF integer_constant;\n"
       "  Errors detected in body statements of m\n"},
      {"a matching ALIASES/IS_A",
       [] {
         // The counterpart of the row above: with c[T] the last subscript is the name of the set,
         // so the statement passes without a word.
         return NewArrayAliasesStatement(Vars({"c[T]"}), Vars({"x", "y"}), Vars({"T"}), 1,
                                         nullptr);
       },
       0, ""},
      {"ARE_THE_SAME, CONSTANT_ASSIGNMENT and REF pass",
       [] {
         return NewAreTheSameStatement(Vars({"a", "b"}));
       },
       0, ""},
  };
  for (const LintCase &c : cases) {
    Statement *s = At(c.make(), 7);
    StatementList *body = L({s});
    // No row expects -1, so a lint that did not store its result cannot pass by accident.
    int code = -1;
    std::string out =
        Capture([&](FILE *f) { code = LintBodyStatements(f, Sym("m"), body, 0); });
    // EXPECT and not ASSERT, so that one wrong row does not hide the others and the clean-up below
    // is still reached. The row's description tells which one failed.
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(out, c.text) << c.what;
    // The depth is a global counter, so one left above zero by a refused statement would carry
    // over into the next row.
    EXPECT_EQ(g_lint_depth, 0) << c.what;
    // The statement went into the list, so it is freed through the list and not on its own.
    DestroyStatementList(body);
  }
}

// METHOD statements, linted as METHOD "go" of MODEL m.
TEST_F(Lint, MethodStatementsGiveTheirCodeAndText) {
  // The jumps depend on what surrounds them: a WHILE makes BREAK legal, but FALL_THROUGH needs a
  // SWITCH and is refused with 40 even inside the loop.
  const LintCase cases[] = {
      {"BREAK outside a loop", [] { return CreateFlow(FLOW_BREAK, nullptr); }, 38,
       "Tlm-Error:    Line 7: \n"
       "  Illegal BREAK used outside loop or SWITCH.\n"
       "  BREAK;\n"
       "  Errors detected in METHOD go of m\n"},
      {"CONTINUE outside a loop", [] { return CreateFlow(FLOW_CONTINUE, nullptr); }, 39,
       "Tlm-Error:    Line 7: \n"
       "  Illegal CONTINUE used outside loop.\n"
       "  CONTINUE;\n"
       "  Errors detected in METHOD go of m\n"},
      {"FALL_THROUGH in a WHILE",
       [] {
         // The closing line is expected twice, once for the statement list of the WHILE and once
         // for the METHOD's own. The body lint differs here, as it closes once however deep the
         // failure is.
         return NewWhileStatement(Ex("TRUE"),
                                  L({At(CreateFlow(FLOW_FALL_THROUGH, nullptr), 7)}));
       },
       40,
       "Tlm-Error:    Line 7: \n"
       "  Illegal FALL_THROUGH used outside SWITCH.\n"
       "  FALL_THROUGH;\n"
       "  Errors detected in METHOD go of m\n"
       "  Errors detected in METHOD go of m\n"},
      {"BREAK in a WHILE",
       [] { return NewWhileStatement(Ex("TRUE"), L({CreateFlow(FLOW_BREAK, nullptr)})); },
       0, ""},
      {"RETURN anywhere", [] { return CreateFlow(FLOW_RETURN, nullptr); }, 0, ""},
      {"a FOR/CREATE", [] { return For("i", "S", L({})); }, 34,
       "Tlm-Error:    Line 7: \n"
       "  Illegal FOR used in a method must be FOR/DO\n"
       "  FOR i IN S CREATE\n"
       "  END;\n"
       "  Errors detected in METHOD go of m\n"},
      {"a relation", [] { return Rel("r", "x y ="); }, 8,
       "Tlm-Error:   In the method at :7.\n"
       "  relation statements are not allowed.\n"
       "  Perhaps = or == should be := ?\n"
       "  Errors detected in METHOD go of m\n"},
      {"a WHEN", [] { return When("w", L({})); }, 8,
       "Tlm-Error:   In the method at :7.\n"
       "  when statements are not allowed.\n"
       "  Perhaps WHEN should be SWITCH?\n"
       "  Errors detected in METHOD go of m\n"},
      {"an IS_A", [] { return IsA("x", "real"); }, 8,
       "Tlm-Error:   In the method at :7.\n"
       "  IS_A statements are not allowed.\n"
       "  Errors detected in METHOD go of m\n"},
      {"assignments, RUN and external calls pass",
       [] {
         // As a body statement this same call is refused with code 8; in a METHOD it passes
         // silently.
         return NewExternalStatement(EXTERNAL_METHOD, nullptr, Sym("f"), Vars({"x"}),
                                     nullptr, nullptr);
       },
       0, ""},
  };
  for (const LintCase &c : cases) {
    Statement *s = At(c.make(), 7);
    // The METHOD is named go and the lint is told the MODEL is m, which is where "METHOD go of m"
    // in the texts comes from.
    gl_list_t methods = Methods({{"go", L({s})}});
    int code = -1;
    // The hints of the relation and WHEN forms go to the error stream itself.
    Output o = CaptureStreams(
        [&] { code = LintMethods(g_error_stream, Sym("m"), methods, LINT_IN_METHOD); });
    // Only the error stream is compared. g_error_stream is read inside the lambda, so the lint
    // gets the value it has while the capture is running.
    std::string out = o.err;
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(out, c.text) << c.what;
    FreeProcedureList(methods);
  }
}

// Parameter, WHERE and reduction lists of MODEL m.
TEST_F(Lint, ParameterWhereAndReductionLists) {
  // Like LintCase, with the lint function added to the row, so that one loop can drive three
  // different lints.
  struct ListCase {
    const char *what;
    std::function<int(FILE *, StatementList *)> lint;
    std::function<Statement *()> make;
    int code;
    const char *text;
  };
  // The three wrappers fix the MODEL name as m and give the lints one common signature, so that
  // each can be stored in a row.
  auto params = [](FILE *f, StatementList *l) {
    return LintParameterList(f, Sym("m"), l);
  };
  auto where = [](FILE *f, StatementList *l) { return LintWhereList(f, Sym("m"), l); };
  auto reductions = [](FILE *f, StatementList *l) {
    return LintReductions(f, Sym("m"), l);
  };
  // The closing line tells the lints apart: argument definitions, WHERE statements or parameter
  // assignments. The WHERE one is indented by one blank and the other two by two, which the exact
  // comparison depends on.
  const ListCase cases[] = {
      {"two names in one parameter", params,
       [] {
         // Both names are correct and so is the type; it is the second name in one statement that
         // gives code 9.
         return IsAs({"x", "y"}, "integer_constant");
       },
       9,
       "Tlm-Error:    Line 7: \n"
       "  Illegal parameter (more than 1 name per IS_A/WILL_BE - failure)\n"
       "  x, y IS_A integer_constant;\n"
       "  Errors detected in argument definitions of m\n"},
      {"a dotted constant parameter", params,
       [] { return IsA("a.n", "integer_constant"); }, 2,
       "Tlm-Error:   Cannot create parts in another object with IS_A.\n"
       "  Name 0 is incorrect.\n"
       "Tlm-Error:    Line 7: \n"
       "  Name of a part has incorrect structure (failure)\n"
       "  a.n IS_A integer_constant;\n"
       "  Errors detected in argument definitions of m\n"},
      {"an IS_A parameter of an atom", params, [] { return IsA("x", "real"); }, 12,
       "Tlm-Error:    Line 7: \n"
       "  Illegal parameter type for IS_A (punting)\n"
       "  x IS_A real;\n"
       "  Errors detected in argument definitions of m\n"},
      {"a WILL_BE with arguments", params,
       [] {
         // pm does take two arguments, so the count is not the reason for the refusal: a WILL_BE
         // parameter may not pass any. "Got 2" only reports how many there were.
         return WillBe("p", "pm", nullptr, Args({"1", "2"}));
       },
       41,
       "Tlm-Error:   Arguments defined with WILL_BE cannot have arguments. Got 2.\n"
       "Tlm-Warning: You may want to use WILL_BE_THE_SAME instead.\n"
       "Tlm-Error:    Line 7: \n"
       "  Incorrect nested argument definition for MODEL. (failure)\n"
       "  p WILL_BE pm(1, 2);\n"
       "  Errors detected in argument definitions of m\n"},
      {"a WILL_BE of a relation", params, [] { return WillBe("r", "relation"); }, 7,
       "Tlm-Error:    Line 7: \n"
       "  Illegal parameter type for WILL_BE (failure)\n"
       "  r WILL_BE relation;\n"
       "  Errors detected in argument definitions of m\n"},
      {"a dotted WILL_BE", params, [] { return WillBe("a.x", "real"); }, 2,
       "Tlm-Error:   Cannot use . in defining MODEL arguments.\n"
       "Tlm-Error:    Line 7: \n"
       "  Name of a part has incorrect structure (failure)\n"
       "  a.x WILL_BE real;\n"
       "  Errors detected in argument definitions of m\n"},
      {"an assignment among the parameters", params, [] { return CAsg("n", "1"); }, 8,
       "Tlm-Error:    Line 7: \n"
       "  Statement not allowed in context (failure)\n"
       "  n :== 1;\n"
       "  Errors detected in argument definitions of m\n"},
      {"a FOR/DO in WHERE", where, [] { return For("i", "S", L({})); }, 43,
       "Tlm-Error:    Line 7: \n"
       "  Illegal FOR used in WHERE statements must be FOR/CHECK\n"
       "  FOR i IN S CREATE\n"
       "  END;\n"
       " Errors detected in WHERE statements of m\n"},
      {"an IS_A in WHERE", where, [] { return IsA("x", "real"); }, 8,
       "Tlm-Error:    Line 7: \n"
       "  Statement not allowed in context (failure)\n"
       "  x IS_A real;\n"
       " Errors detected in WHERE statements of m\n"},
      {"WILL_BE_THE_SAME in WHERE", where,
       [] {
         // The accepted counterpart in a WHERE list, where the IS_A of the row above is refused
         // with code 8.
         return NewWillBeTheSameStatement(Vars({"a", "b"}));
       },
       0, ""},
      {"a dotted reduction", reductions, [] { return CAsg("a.n", "1"); }, 2,
       "Tlm-Error:   Cannot assign parts in an object being passed in.\n"
       "Tlm-Error:    Line 7: \n"
       "  Name of a part has incorrect structure (failure)\n"
       "  a.n :== 1;\n"
       "  Errors detected in parameter assignments of m\n"},
      {"an IS_A among the reductions", reductions, [] { return IsA("x", "real"); }, 8,
       "Tlm-Error:    Line 7: \n"
       "  Statement not allowed in context (failure)\n"
       "  x IS_A real;\n"
       "  Errors detected in parameter assignments of m\n"},
  };
  for (const ListCase &c : cases) {
    StatementList *list = L({At(c.make(), 7)});
    int code = -1;
    std::string out = Capture([&](FILE *f) { code = c.lint(f, list); });
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(out, c.text) << c.what;
    DestroyStatementList(list);
  }
}

// Only the THEN branch of a METHOD's IF is reported when both are wrong.
TEST_F(Lint, IfInMethodReportsOnlyThenBranch) {
  Statement *s =
      At(NewIfStatement(Ex("TRUE"), L({At(CreateFlow(FLOW_BREAK, nullptr), 3)}),
                        L({At(CreateFlow(FLOW_CONTINUE, nullptr), 5)})),
         2);
  gl_list_t methods = Methods({{"go", L({s})}});
  int code = -1;
  std::string out =
      Capture([&](FILE *f) { code = LintMethods(f, Sym("m"), methods, LINT_IN_METHOD); });
  EXPECT_EQ(code, 38);
  EXPECT_EQ(out,
            "Tlm-Error:    Line 3: \n"
            "  Illegal BREAK used outside loop or SWITCH.\n"
            "  BREAK;\n"
            "  Errors detected in METHOD go of m\n"
            "  Errors detected in METHOD go of m\n");
  // The first list has to go before the variables are reused for the second IF.
  FreeProcedureList(methods);
  // With a correct THEN branch the ELSE branch is linted.
  s = At(
      NewIfStatement(Ex("TRUE"), L({}), L({At(CreateFlow(FLOW_CONTINUE, nullptr), 5)})),
      2);
  methods = Methods({{"go", L({s})}});
  out =
      Capture([&](FILE *f) { code = LintMethods(f, Sym("m"), methods, LINT_IN_METHOD); });
  // The empty THEN list passes, so the result comes from the ELSE branch. The variable still holds
  // 38 from the first run, so a stale value would fail here.
  EXPECT_EQ(code, 39);
  EXPECT_NE(out.find("Illegal CONTINUE used outside loop."), std::string::npos) << out;
  FreeProcedureList(methods);
}

// The threshold silences the lower levels; the checks still refuse.
TEST_F(Lint, WarningThreshold) {
  struct Level {
    int warnings;
    const char *assignment_text;  // printed for x := 1 (never refused)
    bool error_printed;           // whether the code-8 diagnostic of an IF shows
  };
  // The levels pin two limits: the style remark is printed up to 1 and the error up to 3. At 4 and
  // 5 neither shows.
  const Level levels[] = {
      {0,
       "Tlm-Style:    Line 7: \n  := used outside METHOD makes models hard to debug or "
       "reuse\n"
       "  x := 1;\n  Move default assignments to METHOD default_self.\n",
       true},
      {1,
       "Tlm-Style:    Line 7: \n  := used outside METHOD makes models hard to debug or "
       "reuse\n"
       "  x := 1;\n  Move default assignments to METHOD default_self.\n",
       true},
      {2, "", true},
      {3, "", true},
      {4, "", false},
      {5, "", false},
  };
  for (const Level &lv : levels) {
    g_parser_warnings = lv.warnings;
    StatementList *body = L({At(Asg("x", "1"), 7)});
    int code = -1;
    std::string out =
        Capture([&](FILE *f) { code = LintBodyStatements(f, Sym("m"), body, 0); });
    // The assignment is accepted at every level, so the threshold changes only what is printed and
    // not the result.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, lv.assignment_text) << lv.warnings;
    DestroyStatementList(body);

    // A whole definition with an IF in its body is refused at every level.
    Def d;
    d.body = L({At(NewIfStatement(Ex("TRUE"), L({}), nullptr), 7)});
    std::string text;
    // A null result means the definition was refused. At level 4, for example, the error message
    // is missing from the text but the definition must still fail.
    EXPECT_EQ(Define(d, &text), nullptr) << lv.warnings;
    // Comparing the two truth values checks both directions: the message must be there up to level
    // 3 and must be absent from 4 on.
    EXPECT_EQ(text.find("Statement not allowed in context") != std::string::npos,
              lv.error_printed)
        << lv.warnings << "\n"
        << text;
    // The hint stands without a level and is always printed.
    EXPECT_NE(text.find("  Perhaps IF should be WHEN or SELECT?\n"), std::string::npos);
  }
  // The ARE_ALIKE remark is a style remark printed only at 0 and 1.
  for (int w : {1, 2}) {
    // 1 and 2 are the values on either side of the limit for style remarks.
    g_parser_warnings = w;
    StatementList *body = L({At(NewAreAlikeStatement(Vars({"a", "b"})), 7)});
    std::string out =
        Capture([&](FILE *f) { EXPECT_EQ(LintBodyStatements(f, Sym("m"), body, 0), 0); });
    EXPECT_EQ(out,
              w == 1 ? "Tlm-Style:   Type \"m\" contains AA:\n  a, b ARE_ALIKE;\n" : "");
    DestroyStatementList(body);
  }
}

// The closing line of the body lint appears once per definition, after
// nested failures and after empty lists alike.
TEST_F(Lint, DepthReturnsToZero) {
  // An empty list gives code 0 and no output, not even the closing line.
  StatementList *empty = L({});
  std::string out =
      Capture([&](FILE *f) { EXPECT_EQ(LintBodyStatements(f, Sym("m"), empty, 0), 0); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(g_lint_depth, 0);
  DestroyStatementList(empty);
  StatementList *nested = L(
      {At(For("i", "S", L({At(For("j", "S", L({At(IsA("a.b", "real"), 4)})), 3)})), 2)});
  // The same list is linted twice, so a depth left over from the first round would meet the second
  // one.
  for (int round = 0; round < 2; round++) {
    out = Capture(
        [&](FILE *f) { EXPECT_EQ(LintBodyStatements(f, Sym("m"), nested, 0), 2); });
    EXPECT_EQ(g_lint_depth, 0);
    size_t first = out.find("  Errors detected in body statements of m\n");
    EXPECT_NE(first, std::string::npos) << out;
    // The closing line starts with two blanks, so its "Errors detected" begins at first + 2.
    // Searching from first + 10 starts inside that phrase, skips it, and finds only a second
    // closing line.
    EXPECT_EQ(out.find("Errors detected", first + 10), std::string::npos) << out;
  }
  // The lint does not take the list over: it is used in both rounds and freed here once.
  DestroyStatementList(nested);
}

}  // namespace
