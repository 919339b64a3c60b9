// The text forms of logical relations built from parsed statements, the
// $LOGRELATION record, the WHEN block, and WriteInstance of logical
// relations and WHENs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "compiler/instance_whencase.h"
#include "compiler/instance_write.h"
#include "compiler/logrel_eval.h"
#include "compiler/logrel_write.h"
#include "compiler/sets.h"
#include "tests/compiler/logrel_fixture.h"
#include "tests/support/capture.h"

namespace {

using logrel_test::LogRelTest;

// Checks the text that logical relations and WHENs are written as: infix, postfix, save records,
// instance descriptions and tree dumps. A test makes a model with MakeLogic, fills an empty
// logical relation child with Make, then compares what the stream writers send to a FILE and what
// the string writers return on the heap. The WHEN tests link variables, cases and users by hand
// onto a cell model. Two tests damage a built record in memory to reach the error branches and put
// it back before they end. The last one builds a chain of 3000 operators from parsed text.
class LogRelWrite : public LogRelTest {
 protected:
  // A heap string as a std::string (freed).
  static std::string Take(char *s) {
    // A null result becomes "(null)", so a writer that returns nothing shows up as a failed
    // comparison; building a std::string from a null pointer would be undefined. The copy has to
    // come before the free.
    std::string out = s != nullptr ? s : "(null)";
    free(s);
    return out;
  }
};

TEST_F(LogRelWrite, InfixAndPostfixTexts) {
  struct Case {
    const char *lrel;
    const char *infix;
    const char *postfix;
  };
  // Infix leaves out the grouping of equal operators, and only postfix tells it: w_chain is
  // grouped from the left ("a b OR c OR") and w_same from the right ("a b c AND AND"), yet both
  // are written without parentheses. An AND inside an OR gets parentheses on either side, as
  // w_andor and w_orand show, while l_nest has an OR in parentheses as the right operand of an AND
  // and bare as the left one.
  const Case cases[] = {
      {"l_ab", "a == b", "a b =="},
      {"l_neq", "a != b", "a b !="},
      {"l_nest", "a AND (b OR c) == NOT(b) OR c AND a",
       "a b c OR AND b NOT c OR a AND =="},
      {"w_andor", "(a AND b) OR c == TRUE", "a b AND c OR TRUE =="},
      {"w_orand", "a OR (b AND c) == TRUE", "a b c AND OR TRUE =="},
      {"w_chain", "a OR b OR c == TRUE", "a b OR c OR TRUE =="},
      {"w_same", "a AND b AND c == TRUE", "a b c AND AND TRUE =="},
      {"w_not", "NOT(a AND b) == NOT(c)", "a b AND NOT c NOT =="},
      {"l_satc", "SATISFIED(cr) == TRUE", "SATISFIED(cr) TRUE =="},
      {"l_satt", "SATISFIED(cr,1e-10) == TRUE", "SATISFIED(cr,1e-10) TRUE =="},
      {"l_any", "ANY == TRUE", "ANY TRUE =="},
      {"l_const", "a AND TRUE == FALSE OR b", "a TRUE AND FALSE b OR =="},
  };
  Instance *m = MakeLogic();
  for (const Case &c : cases) {
    // Make fills the child that MakeLogic left without a logical relation, so it must run before
    // the writers. The assertion ends the test on a relation that can't be built, and names it.
    ASSERT_NE(Make(m, c.lrel), nullptr) << c.lrel;
    Instance *l = Child(m, c.lrel);
    EXPECT_EQ(tlm_test::Capture([&](FILE *f) { WriteLogRelInstance(f, l, m); }), c.infix);
    EXPECT_EQ(tlm_test::Capture([&](FILE *f) { WriteLogRelInfix(f, l, m); }), c.infix);
    EXPECT_EQ(Take(WriteLogRelToString(l, m)), c.infix);
    EXPECT_EQ(tlm_test::Capture([&](FILE *f) { WriteLogRelPostfix(f, l, m); }),
              c.postfix);
    EXPECT_EQ(Take(WriteLogRelPostfixToString(l, m)), c.postfix);
  }
  // relative to no reference the names start below the top
  EXPECT_EQ(Take(WriteLogRelToString(Child(m, "l_ab"), nullptr)), "a == b");
}

TEST_F(LogRelWrite, AnInstanceWithoutALogicalRelation) {
  Instance *m = MakeLogic();
  Instance *l = Child(m, "l_ab");
  // This text ends in a newline, which the texts of real relations above do not. The stream and
  // string writers share it, but SaveLogRelation writes no record at all for such an instance.
  const std::string none = "NULL logical relation\n";
  EXPECT_EQ(tlm_test::Capture([&](FILE *f) { WriteLogRelInstance(f, l, m); }), none);
  EXPECT_EQ(tlm_test::Capture([&](FILE *f) { WriteLogRelInfix(f, l, m); }), none);
  EXPECT_EQ(tlm_test::Capture([&](FILE *f) { WriteLogRelPostfix(f, l, m); }), none);
  EXPECT_EQ(Take(WriteLogRelToString(l, m)), none);
  EXPECT_EQ(Take(WriteLogRelPostfixToString(l, m)), none);
  EXPECT_EQ(tlm_test::Capture([&](FILE *f) { SaveLogRelation(f, l); }), "");
}

TEST_F(LogRelWrite, SaveRecords) {
  Instance *m = MakeLogic();
  for (const char *l : {"l_const", "l_satt", "l_long"}) ASSERT_NE(Make(m, l), nullptr);
  // Save records refer to instances by these numbers, so they must be set before SaveLogRelation
  // runs. The 5 of l_const returns as "$LOGRELATION 5", and the 7 of cr inside the SATISFIED term
  // of l_satt.
  SetTmpNum(Child(m, "a"), 1);
  SetTmpNum(Child(m, "b"), 2);
  SetTmpNum(Child(m, "cr"), 7);
  SetTmpNum(Child(m, "l_const"), 5);
  SetTmpNum(Child(m, "l_satt"), 6);
  SetTmpNum(Child(m, "l_long"), 8);
  // Side 0 is the right side and is written first. For "a AND TRUE == FALSE OR b" it holds FALSE b
  // OR as "29 1 9 2 30", and side 1 holds a TRUE AND as "9 1 29 2 31". The constants are numbered
  // in that same order, so FALSE is entry 1 and TRUE entry 2, giving "$BCONSTANTS : 0 1".
  EXPECT_EQ(tlm_test::Capture([&](FILE *f) { SaveLogRelation(f, Child(m, "l_const")); }),
            "$LOGRELATION 5 {\n"
            "\t$COUNT 2;\n"
            "\t$LOPCODES 0 :  29 1 9 2 30 ;\n"
            "\t$LOPCODES 1 :  9 1 29 2 31 ;\n"
            "\t$BCONSTANTS : 0 1 ;\n"
            "\t$BVARIABLES :  1  2 ;\n"
            "}\n\n");
  // The relation cr inside SATISFIED is not counted as a boolean variable: $COUNT is 0 and the
  // $BVARIABLES line is left out altogether.
  EXPECT_EQ(tlm_test::Capture([&](FILE *f) { SaveLogRelation(f, Child(m, "l_satt")); }),
            "$LOGRELATION 6 {\n"
            "\t$COUNT 0;\n"
            "\t$LOPCODES 0 :  29 1;\n"
            "\t$LOPCODES 1 :  33 23 7 1.00000000e-10;\n"
            "\t$BCONSTANTS : 1 ;\n"
            "}\n\n");
  // A long operator list is broken over lines. Here 13 terms, seven variables and six ORs, fill
  // the first line, and the last variable and its OR go on a second one that starts with a tab.
  // The repeated a and b still count as two variables.
  EXPECT_EQ(tlm_test::Capture([&](FILE *f) { SaveLogRelation(f, Child(m, "l_long")); }),
            "$LOGRELATION 8 {\n"
            "\t$COUNT 2;\n"
            "\t$LOPCODES 0 :  29 1;\n"
            "\t$LOPCODES 1 :  9 1 9 2 30  9 1 30  9 2 30  9 1 30  9 2 30  9 1 30 \n"
            "\t 9 2 30 ;\n"
            "\t$BCONSTANTS : 1 ;\n"
            "\t$BVARIABLES :  1  2 ;\n"
            "}\n\n");
}

TEST_F(LogRelWrite, DescriptionsOfLogicalRelations) {
  Instance *m = MakeLogic();
  Make(m, "l_ab");
  SetLogRelIsCond(Make(m, "cl"));
  EXPECT_EQ(tlm_test::Capture([&](FILE *f) { WriteInstance(f, Child(m, "l_ab")); }),
            "LOGRELATION INSTANCE.\n"
            "Type: logic_relation\n"
            "a == b\n"
            "Nominal: TRUE\n"
            "Residual: FALSE\n"
            "CHILDREN VALUES\n"
            "    included                       TRUE\n");
  // Only cl has its residual set, so its description says TRUE where that of l_ab says FALSE. The
  // extra "Conditional" line comes from the SetLogRelIsCond call above.
  SetLogRelResidual(GetInstanceLogRel(Child(m, "cl")), 1);
  EXPECT_EQ(tlm_test::Capture([&](FILE *f) { WriteInstance(f, Child(m, "cl")); }),
            "LOGRELATION INSTANCE.\n"
            "Type: logic_relation\n"
            "a == b\n"
            "Nominal: TRUE\n"
            "Residual: TRUE\n"
            "Logical Relation is Conditional\n"
            "CHILDREN VALUES\n"
            "    included                       TRUE\n");
  // Without a logical relation the description stops after the NULL text and an empty line: no
  // nominal value, residual or children are written.
  EXPECT_EQ(tlm_test::Capture([&](FILE *f) { WriteInstance(f, Child(m, "l_u")); }),
            "LOGRELATION INSTANCE.\n"
            "Type: logic_relation\n"
            "NULL logical relation\n\n");
}

TEST_F(LogRelWrite, DumpOfATree) {
  Instance *m = MakeLogic(false);
  Make(m, "l_ab");
  std::string out = tlm_test::Capture([&](FILE *f) { WriteLogRelsInTree(f, m); });
  // Each entry is the name, the infix text, an empty line and the postfix text. Searching for the
  // pieces leaves the test independent of the order in which the tree is visited.
  EXPECT_NE(out.find("\nl_ab\na == b\n\na b ==\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nl_u\nNULL logical relation\n\n\nNULL logical relation\n\n"),
            std::string::npos)
      << out;
}

// WHEN blocks over the cell model of the instance tests.
class WhenWrite : public LogRelWrite {
 protected:
  // Links are made in both directions: w1 gets its variable list, and each variable is told with
  // AddWhen that w1 uses it. No case list is set, which is a state of its own for the writers;
  // AddCases supplies one.
  Instance *Cell() {
    Instance *cell = Keep(MakeCell());
    Instance *w = Child(cell, "w1");
    gl_list_t vars = gl_create(2);
    gl_append(vars, Child(cell, "on"));
    gl_append(vars, Child(cell, "k"));
    SetWhenVarList(w, vars);
    AddWhen(Child(cell, "on"), w);
    AddWhen(Child(cell, "k"), w);
    return cell;
  }
  static void AddCases(Instance *cell) {
    Instance *w = Child(cell, "w1");
    gl_list_t cases = gl_create(2);
    gl_list_t refs = gl_create(2);
    gl_append(refs, Child(cell, "r1"));
    AddWhen(Child(cell, "r1"), w);
    // The first case matches TRUE and uses r1. The second has neither a value set nor references,
    // which is written as OTHERWISE with no lines below it.
    gl_append(cases, CreateWhenCase(CreateSingleSet(NewTrueTerm()), refs));
    gl_append(cases, CreateWhenCase(nullptr, nullptr));
    SetWhenCases(w, cases);
  }
  static std::string Stream(Instance *cell) {
    return tlm_test::Capture([&](FILE *f) { WriteWhen(f, Child(cell, "w1"), cell); });
  }
  static std::string String(Instance *cell) {
    return Take(WriteWhenString(Child(cell, "w1"), cell));
  }
};

TEST_F(WhenWrite, NoCaseList) {
  Instance *cell = Cell();
  // The two writers differ in spacing, so each needs its own expected text: the stream form puts
  // two spaces after WHEN and the string form one. In CasesAndUsers the stream form also leaves a
  // space after "r1;".
  EXPECT_EQ(Stream(cell), "NAME :w1\n\nWHEN  on,  k \n\n");
  EXPECT_EQ(String(cell), "NAME :w1\n\nWHEN on,  k \n\n");
  EXPECT_EQ(tlm_test::Capture([&](FILE *f) { WriteInstance(f, Child(cell, "w1")); }),
            "WHEN INSTANCE.\nType: when\nNAME :w1\n\nWHEN  on,  k \n\n");
}

TEST_F(WhenWrite, EmptyCaseList) {
  Instance *cell = Cell();
  // A list with no cases is not the same as no list: it adds the END line, which is missing in
  // NoCaseList.
  SetWhenCases(Child(cell, "w1"), gl_create(1));
  EXPECT_EQ(Stream(cell), "NAME :w1\n\nWHEN  on,  k \nEND \n\n");
}

TEST_F(WhenWrite, CasesAndUsers) {
  Instance *cell = Cell();
  AddCases(cell);
  // a WHEN of another cell whose cases use this one; names relative to the
  // roots, as WriteInstance writes them
  Instance *other = Keep(MakeCell());
  Instance *outer = Child(other, "w1");
  // Only the back link is made; outer gets no case that refers to w1. The USED IN CASES OF part
  // must therefore come from the WHENs recorded on w1 itself.
  AddWhen(Child(cell, "w1"), outer);
  Instance *w = Child(cell, "w1");
  EXPECT_EQ(tlm_test::Capture([&](FILE *f) { WriteWhen(f, w, nullptr); }),
            "NAME :w1\n\nWHEN  on,  k \n"
            "  CASE TRUE :\n"
            "      r1; \n"
            "  OTHERWISE :\n"
            "END \n"
            "\n"
            "USED IN CASES OF:  \n"
            "      w1 \n");
  EXPECT_EQ(Take(WriteWhenString(w, nullptr)),
            "NAME :w1\n\nWHEN on,  k \n"
            "  CASE TRUE :\n"
            "      r1;\n"
            "  OTHERWISE :\n"
            "END \n"
            "\n"
            "USED IN CASES OF:  \n"
            "      w1 \n");
  // The link joins two separately kept cells and was made by hand on one side only, so it is taken
  // back by hand before the test leaves them.
  RemoveWhen(w, outer);
}

}  // namespace

namespace {

using logrel_test::LogRelTest;

class LogRelBadRecords : public LogRelTest {};

// A record whose operator is not a logical one (only a damaged record can
// have it) is refused by every writer and evaluator with its own message.
TEST_F(LogRelBadRecords, WrongOperator) {
  Instance *m = MakeLogic();
  LogRelation *lr = Make(m, "l_ab");
  Instance *l = Child(m, "l_ab");
  // The relation is built normally first, so the operator is the only thing wrong with the record.
  // Both lr and l reach the same record, which is why the change is seen through either one.
  lr->relop = e_equal;
  struct Case {
    std::function<std::string()> run;  // the text written or returned
    const char *text;
    const char *message;
  };
  auto stream = [](std::function<void(FILE *)> fn) { return tlm_test::Capture(fn); };
  // Unlike LogRelWrite::Take this has no null check, so the string writers must return a heap
  // string even for the refused operator.
  auto take = [](char *s) {
    std::string out = s;
    free(s);
    return out;
  };
  // The results differ by function. The infix string holds "BADRELOPR" while the postfix string
  // and the streams stay empty, and two of the evaluators return 1 while the third returns 0.
  const Case cases[] = {
      {[&] { return stream([&](FILE *f) { WriteLogicalRelation(f, lr, m); }); }, "",
       "Unexpected Relop in WriteLogicalRelation\n"},
      {[&] { return take(WriteLogRelToString(l, m)); }, "BADRELOPR",
       "Unexpected Relop in WriteLogRelDS\n"},
      {[&] { return stream([&](FILE *f) { WriteLogRelPostfix(f, l, m); }); }, "",
       "Unexpected boolean Relop in WriteLogRelPostfix\n"},
      {[&] { return take(WriteLogRelPostfixToString(l, m)); }, "",
       "Unexpected boolean Relop in WriteLogRelPostfixToString\n"},
      {[&] { return stream([&](FILE *f) { WriteLogRelInfix(f, l, m); }); }, "",
       "Unexpected Relop in WriteLogRelInfix\n"},
      {[&] {
         int r = 0;
         return std::to_string(LogRelCalcResidualPostfix(l, &r, 0, nullptr));
       },
       "1", "error in RelationCalcResidualPostfix:\nwrong logical relation operator \n"},
      {[&] {
         int r = 0;
         return std::to_string(LogRelCalcResidualInfix(l, &r, 0, nullptr));
       },
       "1", "error in LogRelCalcResidualInfix:\nwrong logical relation operator \n"},
      {[&] {
         // The 7 is a marker: the expected "0 0" shows that the evaluator stored 0 in r as well as
         // returning 0.
         int r = 7;
         int rc = LogRelCalcResidualPostfix2(l, &r, 0, nullptr);
         return std::to_string(rc) + " " + std::to_string(r);
       },
       "0 0",
       "error in LogRelEvaluateResidualPostfix:\nwrong logical relation operator \n"},
  };
  for (const Case &c : cases) {
    std::string text;
    // The call runs inside the message capture, and its own text is collected within that, so
    // output and diagnostics are checked apart.
    std::string msg = parser_test::Capture([&] { text = c.run(); });
    EXPECT_EQ(text, c.text) << c.message;
    EXPECT_EQ(msg, c.message);
  }
  // The valid operator is put back before the fixture cleans up. The loop uses EXPECT and not
  // ASSERT, which would return early and skip this line.
  lr->relop = e_boolean_eq;
}

TEST_F(LogRelBadRecords, UnknownTermInThePostfixString) {
  Instance *m = MakeLogic();
  LogRelation *lr = Make(m, "l_ab");
  // The left side of "a == b" is the single term a, so damaging entry 0 replaces just that name
  // with ERROR; b and the operator are still written.
  lr->lhs[0].t = e_plus;
  char *s = nullptr;
  std::string msg =
      parser_test::Capture([&] { s = WriteLogRelPostfixToString(Child(m, "l_ab"), m); });
  EXPECT_STREQ(s, "ERROR b ==");
  EXPECT_EQ(msg, "Unknown term in WriteLogTermDS.\n");
  free(s);
  lr->lhs[0].t = e_var;
}

}  // namespace

namespace {

using logrel_test::LogRelTest;

class LogRelLongWrite : public LogRelTest {};

TEST_F(LogRelLongWrite, ChainsAreWrittenWithoutDeepRecursion) {
  std::string text = "MODEL chain;\n a, b IS_A flag;\n l: a";
  std::string infix = "a";
  std::string postfix = "a";
  for (int k = 0; k < 3000; k++) {
    text += k % 2 ? " OR b" : " AND NOT(a)";
    // The source has no parentheses around its operators, so the chain is grouped from the left
    // and each step wraps what came before. Steps 0 to 2 give "a AND NOT(a)", then "(a AND NOT(a))
    // OR b", then "(a AND NOT(a)) OR b AND NOT(a)". Postfix only appends, starting "a a NOT AND b
    // OR".
    infix = (k % 2 ? "(" + infix + ") OR b" : infix + " AND NOT(a)");
    postfix += k % 2 ? " b OR" : " a NOT AND";
  }
  text += " == b;\nEND chain;\n";
  parser_test::Parsed p = parser_test::ParseString(text);
  ASSERT_EQ(p.result, 0) << p.messages;
  // The qualified name picks the Make that creates an instance from a type name, not the
  // two-argument one that builds a logical relation in a model.
  Instance *m = Keep(InstanceTest::Make("chain"));
  Link(m, "a", InstanceTest::Make("flag"));
  Link(m, "b", InstanceTest::Make("flag"));
  Link(m, "l", CreateLogRelInstance(FindLogRelType()));
  // Build needs the empty child l, and the a and b that the statement names, so all three are
  // linked into the model first.
  Built b = Build(m, "l", "chain");
  ASSERT_NE(b.lr, nullptr) << b.messages;
  char *s = WriteLogRelToString(Child(m, "l"), m);
  EXPECT_EQ(std::string(s), infix + " == b");
  free(s);
  s = WriteLogRelPostfixToString(Child(m, "l"), m);
  EXPECT_EQ(std::string(s), postfix + " b ==");
  free(s);
  EXPECT_EQ(tlm_test::Capture([&](FILE *f) { WriteLogRelInfix(f, Child(m, "l"), m); }),
            infix + " == b");
}

}  // namespace
