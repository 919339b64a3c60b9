// Statement writer and diagnostics: one statement of each kind written back
// as its exact text, indentation and the error marker, a flattened SELECT
// written once, located diagnostics at several levels with the FOR indices
// in scope, the suppression table, display names and the type-name list.
#include "compiler/statio.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/evalstate.h"
#include "compiler/fortable.h"
#include "compiler/module.h"
#include "compiler/scanner.h"
#include "statement_helpers.h"

namespace {

using namespace stat_test;

// Holds no state. Tests that don't depend on a source position use it directly, while LocatedTest
// derives from it to add a relation made at a known line.
class StatioTest : public ::testing::Test {};

// Returns as a string what WriteStatement sends to its FILE. The statement is only borrowed, so
// the caller still has to release it.
std::string Written(const Statement *s, int indent = 0) {
  return Capture([&](FILE *f) { WriteStatement(f, s, indent); });
}

// The row stores a factory and not a finished statement, so a statement comes into being only when
// the loop reaches its row and is released before the next one is made.
struct WriteCase {
  std::function<Statement *()> make;
  const char *text;
};

// Optional parts are covered by pairs of rows, one passing the part and one passing null. A null
// part must take its keyword and punctuation with it, so a refinement without arguments ends in
// "better;" and not "better();".
TEST_F(StatioTest, EveryKindWritesItsExactText) {
  const std::vector<WriteCase> cases = {
      {[] {
         return NewAliasesStatement(VL({"a", "b"}), N("c.d"));
       },
       "a, b ALIASES c.d;\n"},
      {[] {
         return NewIsAStatement(VL({"x", "y"}), Sym("real"), nullptr, nullptr);
       },
       "x, y IS_A real;\n"},
      {[] {
         return NewIsAStatement(VL({"m1"}), Sym("mod"), S({"1", "2..3"}), nullptr);
       },
       "m1 IS_A mod(1, 2..3);\n"},
      // With an OF type only the OF form, the arguments left out.
      {[] {
         return NewIsAStatement(VL({"s"}), Sym("set"), S({"1"}), Sym("integer_constant"));
       },
       "s IS_A set OF integer_constant;\n"},
      {[] {
         // The 1 after the index name goes with integer_constant in the WHERE line, and the value
         // list becomes the WITH_VALUE part. The next row passes 0 and gets symbol_constant.
         return NewArrayAliasesStatement(VL({"arr"}), VL({"a", "b"}), VL({"idx"}), 1,
                                         S({"1", "2"}));
       },
       "arr ALIASES (a, b)\n  WHERE idx IS_A set OF integer_constant WITH_VALUE (1, "
       "2);\n"},
      {[] {
         // With a null value list, WITH_VALUE disappears entirely; no empty parentheses are left
         // behind.
         return NewArrayAliasesStatement(VL({"arr"}), VL({"a"}), VL({"idx"}), 0, nullptr);
       },
       "arr ALIASES (a)\n  WHERE idx IS_A set OF symbol_constant;\n"},
      {[] { return NewRefinesStatement(VL({"x"}), Sym("better"), S({"3"})); },
       "x IS_REFINED_TO better(3);\n"},
      {[] { return NewRefinesStatement(VL({"x"}), Sym("better"), nullptr); },
       "x IS_REFINED_TO better;\n"},
      {[] {
         return NewAreTheSameStatement(VL({"a", "b"}));
       },
       "a, b ARE_THE_SAME;\n"},
      {[] {
         return NewAreAlikeStatement(VL({"a", "b"}));
       },
       "a, b ARE_ALIKE;\n"},
      {[] {
         return NewWillBeTheSameStatement(VL({"a", "b"}));
       },
       "a, b WILL_BE_THE_SAME;\n"},
      {[] {
         return NewWillNotBeTheSameStatement(VL({"a", "b"}));
       },
       "a, b WILL_NOT_BE_THE_SAME;\n"},
      {[] { return NewWillBeStatement(VL({"x"}), Sym("t"), nullptr, nullptr, nullptr); },
       "x WILL_BE t;\n"},
      {[] {
         // Arguments and a value can appear together: the list follows the type name in
         // parentheses, and the last argument of the constructor becomes WITH_VALUE.
         return NewWillBeStatement(VL({"x"}), Sym("t"), S({"1", "n"}), nullptr, E("5"));
       },
       "x WILL_BE t(1, n) WITH_VALUE 5;\n"},
      {[] {
         return NewWillBeStatement(VL({"s"}), Sym("set"), nullptr, Sym("symbol_constant"),
                                   nullptr);
       },
       "s WILL_BE set OF symbol_constant;\n"},
      {[] { return CreateFlow(FLOW_STOP, "bad input"); }, "STOP {bad input};\n"},
      {[] { return CreateFlow(FLOW_BREAK, nullptr); }, "BREAK;\n"},
      {[] { return CreateFlow(FLOW_FALL_THROUGH, nullptr); }, "FALL_THROUGH;\n"},
      {[] {
         // The order word stands between the set and the loop kind, and the body is indented four
         // columns deeper than the FOR. The rows after this one show an empty body, which leaves
         // just the two outer lines, and the unknown kind 9, which is written as ERRFOR.
         return NewForStatement(Sym("i"), E("s"),
                                L({NewAssignmentStatement(N("a"), E("i"))}),
                                FOR_INCREASING, FOR_DO);
       },
       "FOR i IN s INCREASING DO\n    a := i;\nEND;\n"},
      {[] { return NewForStatement(Sym("j"), E("s"), L({}), FOR_DECREASING, FOR_CHECK); },
       "FOR j IN s DECREASING CHECK\nEND;\n"},
      {[] { return NewForStatement(Sym("j"), E("s"), L({}), FOR_ORDER_NONE, 9); },
       "FOR j IN s ERRFOR\nEND;\n"},
      {[] { return Rel("r1", "x 1 ="); }, "r1 : x 1 =;\n"},
      {[] { return Rel(nullptr, "x y + 3 >="); }, "x y + 3 >=;\n"},
      {[] { return NewLogicalRelationStatement(N("l1"), E("p q ==")); },
       "l1 : p q ==;\n"},
      {[] { return NewAssignmentStatement(N("a.b"), E("1")); }, "a.b := 1;\n"},
      {[] { return NewConstantAssignmentStatement(N("c"), E("2")); }, "c :== 2;\n"},
      {[] { return NewRunStatement(N("reset"), N("base")); }, "RUN base::reset;\n"},
      {[] { return NewRunStatement(N("part.reset"), nullptr); }, "RUN part.reset;\n"},
      {[] {
         return NewIfStatement(E("c"), L({NewAssignmentStatement(N("a"), E("1"))}),
                               L({NewAssignmentStatement(N("a"), E("2"))}));
       },
       "IF (c) THEN\n    a := 1;\nELSE\n    a := 2;\nEND IF;\n"},
      {[] {
         // A null ELSE branch drops the ELSE line as well. IF and WHILE close with their keyword
         // repeated, unlike FOR, WHEN, SELECT and SWITCH, which close with a bare END.
         return NewIfStatement(E("c"), L({CreateFlow(FLOW_RETURN, nullptr)}), nullptr);
       },
       "IF (c) THEN\n    RETURN;\nEND IF;\n"},
      {[] {
         // A case whose value list is null is the OTHERWISE case. Its statement list is empty
         // here, so END follows the OTHERWISE line directly.
         return NewWhenStatement(
             N("w1"), VL({"v", "u"}),
             WhC({{S({"TRUE", "FALSE"}), L({NewUseStatement(N("r1"))})},
                  {nullptr, L({})}}));
       },
       "w1 : WHEN v, u\nCASE TRUE, FALSE :\n    USE r1;\nOTHERWISE :\nEND;\n"},
      {[] { return NewUseStatement(N("r1")); }, "USE r1;\n"},
      {[] {
         return NewSelectStatement(VL({"b"}),
                                   SeC({{S({"TRUE"}), L({IsA("x", "real")})}}));
       },
       "SELECT b\nCASE TRUE :\n    x IS_A real;\nEND;\n"},
      {[] {
         return NewSwitchStatement(
             VL({"v"}), SwC({{S({"1"}), L({CreateFlow(FLOW_BREAK, nullptr)})},
                             {nullptr, L({NewAssignmentStatement(N("a"), E("0"))})}}));
       },
       "SWITCH v\nCASE 1 :\n    BREAK;\nOTHERWISE :\n    a := 0;\nEND;\n"},
      {[] {
         // Expressions are given and written in postfix order, so the condition reads "a 3 <" and
         // the body "a 1 +". The writer does not turn them back into infix.
         return NewWhileStatement(E("a 3 <"),
                                  L({NewAssignmentStatement(N("a"), E("a 1 +"))}));
       },
       "WHILE (a 3 <) DO\n    a := a 1 +;\nEND WHILE;\n"},
      {[] { return NewWhileStatement(E("c"), nullptr); }, "WHILE (c) DO\nEND WHILE;\n"},
      {[] {
         // External statements have a layout of their own: without a label the line still starts
         // with a space, and there is no closing semicolon.
         return NewExternalStatement(EXTERNAL_METHOD, nullptr, Sym("f"), VL({"a", "b"}),
                                     nullptr, nullptr);
       },
       " EXTERNAL f(a, b)\n"},
      {[] {
         // For a glass box, the label comes first, the variable list is tagged INPUT/OUTPUT as a
         // whole, and the extra name d is added with the tag DATA.
         return NewExternalStatement(EXTERNAL_GLASS_BOX, N("g1"), Sym("f"),
                                     VL({"a", "b"}), N("d"), nullptr);
       },
       "g1 :  f(a, b : INPUT/OUTPUT, d : DATA)\n"},
      {[] {
         // With no data name the DATA part is left out. The last name passed, sc, does not show up
         // in the text.
         return NewExternalStatement(EXTERNAL_BLACK_BOX, nullptr, Sym("bb"), VL({"a"}),
                                     nullptr, N("sc"));
       },
       " bb(a : INPUT/OUTPUT)\n"},
      {[] {
         // An external kind outside the known ones writes nothing at all, not even a newline. This
         // differs from an unknown statement kind, which writes "Unknown" and is checked in the
         // next test.
         return NewExternalStatement(5, nullptr, Sym("bb"), VL({"a"}), nullptr, nullptr);
       },
       ""},
      {[] {
         return NewCallStatement(Sym("f"), S({"a", "b"}));
       },
       "CALL f(a, b);\n"},
      {[] { return NewRefStatement(VL({"a"}), Sym("t"), nullptr, REF_IS); },
       "a _IS_ t\n;"},
      {[] { return NewRefStatement(VL({"a"}), Sym("t"), nullptr, REF_REFERS); },
       "a _REFERS_ t\n;"},
      {[] { return NewRefStatement(VL({"a"}), Sym("t"), nullptr, 7); }, "at\n;"},
      {[] { return NewConditionalStatement(L({Rel("r", "x 1 =")})); },
       "CONDITIONAL \n     r : x 1 =;\nEND;\n"},
  };
  // The comparison is exact, so every space and newline in the table counts. EXPECT is used and
  // not ASSERT, so a row that fails still releases its statement and the remaining rows still run.
  for (const WriteCase &c : cases) {
    Statement *s = c.make();
    EXPECT_EQ(Written(s), c.text);
    ReleaseStatement(s);
  }
}

TEST_F(StatioTest, IndentationAndErrorMarker) {
  // A wrong statement inside a FOR body at indentation 4.
  Statement *bad = IsA("x", "real");
  // The mark goes on the inner statement only, so the FOR line must come out without the marker.
  MarkStatContext(bad, STAT_WRONG);
  Statement *fs = NewForStatement(Sym("i"), E("s"), L({bad}), FOR_ORDER_NONE, FOR_CREATE);
  // The marker stands after the indentation and before the statement text, which keeps the nesting
  // readable.
  EXPECT_EQ(Written(fs), "FOR i IN s CREATE\n    (* ERROR *) x IS_A real;\nEND;\n");
  // Indentation uses a tab for each full eight columns and spaces for the rest. At 13 that is one
  // tab and five spaces; the body lies at 13 + 4 = 17, which is two tabs and one space.
  EXPECT_EQ(Written(fs, 13),
            "\t     FOR i IN s CREATE\n\t\t (* ERROR *) x IS_A real;\n\t     END;\n");
  // Only the FOR is released, because the marked statement was handed over to its body list.
  ReleaseStatement(fs);

  EXPECT_EQ(Capture([](FILE *f) { PrintIndent(f, 13); }), "\t     ");
  // An exact multiple of eight gives tabs only: 16 is two tabs with no spaces after them.
  EXPECT_EQ(Capture([](FILE *f) { PrintIndent(f, 16); }), "\t\t");
  EXPECT_EQ(Capture([](FILE *f) { PrintIndent(f, 0); }), "");
  // A negative indent behaves like zero and prints nothing.
  EXPECT_EQ(Capture([](FILE *f) { PrintIndent(f, -3); }), "");

  Statement *odd = IsA("x", "real");
  // Forces a kind that no constructor would produce, to reach the fallback text. The indentation
  // of 2 still applies to it.
  odd->kind = static_cast<StatementKind>(40);
  EXPECT_EQ(Written(odd, 2), "  Unknown\n");
  // The real kind is put back before the release, so the statement is given up as the IS_A it was
  // built as.
  odd->kind = IS_A;
  ReleaseStatement(odd);

  EXPECT_STREQ(ForKindName(FOR_CREATE), "CREATE");
  EXPECT_STREQ(ForKindName(FOR_EXPECT), "EXPECT");
  EXPECT_STREQ(ForKindName(-1), "ERRFOR");
  // Order values without a word of their own print nothing, not even a space, so the FOR line does
  // not end up with a doubled blank.
  EXPECT_EQ(Capture([](FILE *f) { PrintForOrder(f, 0); }), "");
  EXPECT_EQ(Capture([](FILE *f) { PrintForOrder(f, 3); }), "");

  // A procedure is written with its body four columns in and its name repeated after END. The
  // statement list belongs to the procedure from here on and is not destroyed separately.
  Procedure *p =
      CreateProcedure(Sym("values"), L({NewAssignmentStatement(N("a"), E("1"))}));
  EXPECT_EQ(Capture([&](FILE *f) { WriteProcedure(f, p); }),
            "METHOD values;\n    a := 1;\nEND values;\n");
  FreeProcedure(p);
}

TEST_F(StatioTest, FlattenedSelectWrittenOnce) {
  Statement *a = NewAssignmentStatement(N("a"), E("1"));
  Statement *b = NewAssignmentStatement(N("b"), E("2"));
  // The case lists take over the references that a and b were created with. The body list below
  // therefore needs ShareStatement to hold the same statements a second time.
  Statement *sel =
      NewSelectStatement(VL({"v"}), SeC({{S({"1"}), L({a})}, {S({"2"}), L({b})}}));
  // The body as the type definer leaves it: the case statements behind the
  // SELECT, then the rest.
  StatementList *body = L({ShareStatement(sel), ShareStatement(a), ShareStatement(b),
                           NewAssignmentStatement(N("c"), E("3"))});
  // The body holds four statements: the SELECT, a, b and c. Writing the SELECT already writes a
  // and b through its cases, so the two entries behind it must be skipped and only c is left to
  // follow.
  const char *select_text =
      "SELECT v\nCASE 1 :\n    a := 1;\nCASE 2 :\n    b := 2;\nEND;\n";
  EXPECT_EQ(Capture([&](FILE *f) { WriteStatementList(f, body, 0); }),
            std::string(select_text) + "c := 3;\n");
  // Only what the longer list adds to the shorter one.
  StatementList *parent = L({IsA("p", "real")});
  // The joined list is p, SELECT, a, b, c. Printing what comes after the one-statement parent
  // starts at the SELECT, and the two flattened entries must be skipped on this path too.
  StatementList *longer = ConcatStatementLists(parent, body);
  EXPECT_EQ(Capture([&](FILE *f) { PrintStatementsAfter(f, parent, longer, 0); }),
            std::string(select_text) + "c := 3;\n");
  // A SELECT inside a case is never flattened: nothing skipped after it.
  Statement *inner =
      NewSelectStatement(VL({"w"}), SeC({{S({"1"}), L({IsA("q", "real")})}}));
  // The inner SELECT has one case statement, q, and is followed directly by z. A writer that
  // skipped one entry here, as it does at the top level, would lose z. The expected text also
  // shows q at eight columns, hence the tab.
  Statement *outer =
      NewSelectStatement(VL({"v"}), SeC({{nullptr, L({inner, IsA("z", "real")})}}));
  EXPECT_EQ(Written(outer),
            "SELECT v\nOTHERWISE :\n    SELECT w\n    CASE 1 :\n\tq IS_A real;\n"
            "    END;\n    z IS_A real;\nEND;\n");
  EXPECT_EQ(Capture([](FILE *f) { WriteStatementList(f, nullptr, 0); }), "");
  ReleaseStatement(outer);
  DestroyStatementList(longer);
  DestroyStatementList(parent);
  // Gives up the reference the test itself has held since creating the SELECT; the lists held
  // their own.
  ReleaseStatement(sel);
}

// A relation made while the lexer stands on line 12 of a model file. The
// file is opened once per process: re-reading one base name from another
// directory would be a different module story.
class LocatedTest : public StatioTest {
 protected:
  // Runs once for the whole fixture. The order matters: open the module, read one token, make the
  // relation, and only then close the module, since the relation takes its module and line from
  // the lexer's state when it is made.
  static void SetUpTestSuite() {
    dir_ = new front_end_test::TempDir();
    std::string text(11, '\n');
    text += "x\n";
    std::string path = dir_->Write("m.tlm", text);
    int status = 0;
    module_ = Tlm_OpenModule(path.c_str(), &status);
    ASSERT_NE(module_, nullptr);
    ASSERT_EQ(zz_lex(), TOK_IDENTIFIER);
    ASSERT_EQ(LineNum(), 12u);
    rel_ = Rel("r1", "x 1 =");
    Tlm_CloseCurrentModule();
    // A copy of the module's name, so the expected texts can be put together without knowing the
    // temporary directory in advance.
    best_ = new std::string(Tlm_ModuleBestName(module_));
  }
  static void TearDownTestSuite() {
    ReleaseStatement(rel_);
    delete best_;
    delete dir_;
  }
  // Shared by all tests of the fixture, so a test must leave the relation as it found it.
  static front_end_test::TempDir *dir_;
  static Module *module_;
  static Statement *rel_;
  static std::string *best_;
};
front_end_test::TempDir *LocatedTest::dir_ = nullptr;
Module *LocatedTest::module_ = nullptr;
Statement *LocatedTest::rel_ = nullptr;
std::string *LocatedTest::best_ = nullptr;

// A FOR table i = 3, s = a installed as the evaluation table for a scope.
class ForScope {
 public:
  // Remembers the table that was installed before, so scopes can nest. An instance must not be
  // copied, since both copies would destroy the same table.
  ForScope() : saved_(g_eval_for_table), table_(CreateForTable()) {
    // Each index gets its kind first and then a value through the setter for that kind. They are
    // added as i, then s, the same order in which the diagnostics list them.
    ForVar *i = CreateForVar(AddSymbol("i"));
    SetForVarKind(i, FOR_INTEGER);
    SetForVarIntValue(i, 3);
    AddForVar(table_, i);
    ForVar *s = CreateForVar(AddSymbol("s"));
    SetForVarKind(s, FOR_SYMBOL);
    SetForVarSymValue(s, AddSymbol("a"));
    AddForVar(table_, s);
    g_eval_for_table = table_;
  }
  ~ForScope() {
    // The old table goes back in before this one is destroyed, so the global never points to a
    // freed table.
    g_eval_for_table = saved_;
    DestroyForTable(table_);
  }

 private:
  ForTable *saved_;
  ForTable *table_;
};

TEST_F(LocatedTest, WriteStatementErrorAtLevels) {
  EXPECT_EQ(StatementModule(rel_), module_);
  EXPECT_EQ(StatementLineNum(rel_), 12u);
  EXPECT_NE(best_->find("m.tlm"), std::string::npos);
  EXPECT_EQ(
      Capture([&](FILE *f) {
        // An error report has three parts: label with line and module, the message indented by
        // two, then the statement at the same indent.
        WriteStatementError(f, rel_, "Unbalanced relation", STATIO_VERBOSE, STATIO_ERROR);
      }),
      "Tlm-Error:    Line 12: " + *best_ + "\n  Unbalanced relation\n  r1 : x 1 =;\n");
  // Three fallbacks at once: a null message gets a placeholder, level 7 gets the label for
  // internal bugs, and detail 0 keeps the relation's label but hides its expression.
  EXPECT_EQ(Capture([&](FILE *f) { WriteStatementError(f, rel_, nullptr, 0, 7); }),
            "Tlm-WSEM-bug: Line 12: " + *best_ +
                "\n  (No message?)\n  r1 : (details suppressed);\n");
  // The flag has to read 1 again after a report that hid the details. Otherwise the verbose
  // reports further down would hide the expression as well.
  EXPECT_EQ(g_relation_details_shown, 1);
  // The plain level has no label. Message and position share one line, with the position in the
  // form name:line.
  EXPECT_EQ(Capture([&](FILE *f) {
              WriteStatementError(f, rel_, "In relation", STATIO_BRIEF, STATIO_PLAIN);
            }),
            "In relation " + *best_ + ":12\n  r1 : (details suppressed);\n");
  {
    // While a table is installed, a line with the current indices follows the statement, for
    // labelled and plain reports alike. The reports above, made without one, end at the statement.
    ForScope scope;
    EXPECT_EQ(Capture([&](FILE *f) {
                WriteStatementError(f, rel_, "Bad index", STATIO_VERBOSE, STATIO_ERROR);
              }),
              "Tlm-Error:    Line 12: " + *best_ +
                  "\n  Bad index\n  r1 : x 1 =;\n i = 3, s = a,\n");
    EXPECT_EQ(Capture([&](FILE *f) {
                WriteStatementError(f, rel_, "Note", STATIO_VERBOSE, STATIO_PLAIN);
              }),
              "Note " + *best_ + ":12\n  r1 : x 1 =;\n i = 3, s = a,\n");
  }
  // With a label, the message "lost" is not written for a null statement. The plain form does
  // write it, directly in front of the notice with no space between, and a null message there adds
  // nothing.
  EXPECT_EQ(Capture([](FILE *f) {
              WriteStatementError(f, nullptr, "lost", STATIO_VERBOSE, STATIO_WARNING);
            }),
            "Tlm-Warning:  \n  NULL STATEMENT!!!\n");
  EXPECT_EQ(Capture([](FILE *f) {
              WriteStatementError(f, nullptr, "lost", STATIO_VERBOSE, STATIO_PLAIN);
            }),
            "lostNULL STATEMENT!!!\n");
  EXPECT_EQ(Capture([](FILE *f) {
              WriteStatementError(f, nullptr, nullptr, STATIO_VERBOSE, STATIO_PLAIN);
            }),
            "NULL STATEMENT!!!\n");

  // Indexed by level. Levels 0 and 5 lie outside the named range and share the internal bug label
  // with -1. The labels are padded to 13 characters so that the text after them lines up.
  const char *labels[] = {"Tlm-WSEM-bug:", "Tlm-Style:   ", "Tlm-Warning: ",
                          "Tlm-Error:   ", "Tlm-Fatal:   ", "Tlm-WSEM-bug:"};
  for (int level = 0; level <= 5; level++)
    EXPECT_STREQ(StatioLabel(level), labels[level]);
  EXPECT_STREQ(StatioLabel(-1), "Tlm-WSEM-bug:");

  EXPECT_EQ(Capture([&](FILE *f) { WriteStatementLastWarning(f, rel_); }),
            "  Incorrect statement (final warning) at " + *best_ +
                ":12\n  All future occurences of this statement will be ignored.\n\n");
  EXPECT_EQ(Capture([](FILE *f) { WriteStatementLastWarning(f, nullptr); }),
            "  Suppressing NULL STATEMENT!!! How odd! Expect crash.\n");
  // These two reports name the kind of statement, here "relation", instead of writing the
  // statement out. They differ only in how they describe the place.
  EXPECT_EQ(Capture([&](FILE *f) { ReportStatementInMethod(f, rel_); }),
            "Tlm-Error:   In the method at " + *best_ +
                ":12.\n  relation statements are not allowed.\n");
  EXPECT_EQ(Capture([&](FILE *f) { ReportStatementInDeclarations(f, rel_); }),
            "Tlm-Error:   In the declarative section " + *best_ +
                ":12.\n  relation statements are not allowed.\n");
}

TEST_F(LocatedTest, SuppressionTable) {
  StatementSuppressions table = CreateStatementSuppressions();
  ASSERT_NE(table, nullptr);
  // A new table starts with every kind allowed; a nonzero entry mutes the kind it is indexed by.
  for (int k = 0; k < STAT_KIND_COUNT; k++) EXPECT_EQ(table[k], 0);
  table[RELATION] = 1;
  // The FOR itself is allowed but its body mixes a muted relation with an IS_A. The expected text
  // lacks just the relation, so the table also applies to nested statements.
  Statement *fs =
      NewForStatement(Sym("i"), E("s"), L({Rel(nullptr, "x 1 ="), IsA("y", "real")}),
                      FOR_ORDER_NONE, FOR_CREATE);
  EXPECT_EQ(Capture([&](FILE *f) {
              WriteStatementIfUnsuppressed(f, fs, "Not executed:", table);
            }),
            "Not executed: " + std::string(Tlm_ModuleBestName(StatementModule(fs))) +
                ":" + std::to_string(StatementLineNum(fs)) +
                "\nFOR i IN s CREATE\n    y IS_A real;\nEND;\n");
  // The global must be null again after the call. A pointer left there would outlive the table,
  // which is destroyed at the end of this test.
  EXPECT_EQ(g_statement_suppressions, nullptr);
  // The statement's own kind suppressed: nothing at all.
  EXPECT_EQ(Capture([&](FILE *f) {
              WriteStatementIfUnsuppressed(f, rel_, "Not executed:", table);
            }),
            "");
  // Allows relations again, so the same statement that gave no output above is now written,
  // followed by the FOR indices. The null message leaves only the space before the position.
  table[RELATION] = 0;
  {
    ForScope scope;
    EXPECT_EQ(
        Capture([&](FILE *f) { WriteStatementIfUnsuppressed(f, rel_, nullptr, table); }),
        " " + *best_ + ":12\nr1 : x 1 =;\n i = 3, s = a,\n");
  }
  EXPECT_EQ(Capture([&](FILE *f) {
              WriteStatementIfUnsuppressed(f, nullptr, "gone: ", table);
            }),
            "gone: NULL STATEMENT!!!\n");
  // Outside the call nothing is suppressed.
  table[FOR] = 1;
  EXPECT_NE(Written(fs), "");
  ReleaseStatement(fs);
  DestroyStatementSuppressions(table);
}

TEST_F(StatioTest, DisplayNames) {
  // Indexed by statement kind, so the order must match the enumeration. The null entry stands at
  // FLOW_CONTROL, which has no single name.
  const char *names[STAT_KIND_COUNT] = {"ALIASES",
                                        "IS_A",
                                        "ALIASES/IS_A",
                                        "IS_REFINED_TO",
                                        "ARE_THE_SAME",
                                        "ARE_ALIKE",
                                        nullptr,
                                        "FOR",
                                        "relation",
                                        "logic_relation",
                                        "Assignment",
                                        "Constant assignment",
                                        "RUN",
                                        "IF",
                                        "when",
                                        "FNAME",
                                        "SELECT",
                                        "SWITCH",
                                        "WHILE",
                                        "EXTERNAL",
                                        "CALL",
                                        "_IS_",
                                        "CONDITIONAL",
                                        "WILL_BE_THE_SAME",
                                        "WILL_NOT_BE_THE_SAME",
                                        "WILL_BE"};
  Statement *s = IsA("x", "real");
  for (int k = 0; k < STAT_KIND_COUNT; k++) {
    // A flow statement is named after its flow kind, which this IS_A does not carry. Those names
    // are checked at the end with real flow statements.
    if (k == FLOW_CONTROL) continue;
    s->kind = static_cast<StatementKind>(k);
    // Compares pointers and not characters: the result must be the interned symbol that AddSymbol
    // returns for the same text. The kind is printed on failure because the loop reuses one
    // statement.
    EXPECT_EQ(StatementTypeString(s), AddSymbol(names[k])) << k;
  }
  // The names run from 0 to 25, so 26 is the first value past the last kind and must give the
  // fallback name.
  s->kind = static_cast<StatementKind>(26);
  EXPECT_EQ(StatementTypeString(s), AddSymbol("Unknown-statement-type"));
  s->kind = IS_A;
  ReleaseStatement(s);
  const char *flows[] = {"BREAK", "CONTINUE", "FALL_THROUGH", "RETURN", "STOP"};
  // Uses the flow kind as an index into the names, which relies on the constants running from 0
  // for BREAK to 4 for STOP.
  for (int k = FLOW_BREAK; k <= FLOW_STOP; k++) {
    Statement *f = CreateFlow(k, nullptr);
    EXPECT_EQ(StatementTypeString(f), AddSymbol(flows[k]));
    ReleaseStatement(f);
  }
}

TEST_F(StatioTest, TypeNamesFromStatementList) {
  // Covers each way a statement can add a name: IS_A, IS_REFINED_TO and WILL_BE give their type,
  // but a set gives its element type and not "set". The relation and the alias add nothing.
  StatementList *l =
      L({IsA("x", "real"),
         NewIsAStatement(VL({"y"}), Sym("set"), nullptr, Sym("integer_constant")),
         NewRefinesStatement(VL({"z"}), Sym("b"), nullptr), IsA("w", "real"),
         NewWillBeStatement(VL({"v"}), Sym("set"), nullptr, Sym("symbol_constant"),
                            nullptr),
         Rel(nullptr, "x 1 ="), NewAliasesStatement(VL({"a"}), N("b"))});
  gl_list_t names = GetTypeNamesFromStatList(l);
  std::vector<std::string> got;
  // Positions in a gl_list start at 1, so the loop runs up to and including the length.
  for (unsigned long i = 1; i <= gl_length(names); i++)
    got.push_back(static_cast<const char *>(gl_fetch(names, i)));
  // The names come back in alphabetical order and not in statement order, and duplicates stay: x
  // and w each add a "real".
  EXPECT_EQ(got, (std::vector<std::string>{"b", "integer_constant", "real", "real",
                                           "symbol_constant"}));
  // The entries are the interned symbols themselves, so a pointer comparison is enough.
  EXPECT_EQ(gl_fetch(names, 3), AddSymbol("real"));
  gl_destroy(names);
  DestroyStatementList(l);
  // A null statement list gives an empty list and not null, and the caller has to destroy it like
  // any other.
  gl_list_t none = GetTypeNamesFromStatList(nullptr);
  EXPECT_EQ(gl_length(none), 0u);
  gl_destroy(none);
}

}  // namespace
