// The relation writers: every text form of a table of relations built by
// hand, the C texts compiled with cc, modelling-language texts parsed back,
// the name formats, the $RELATION record and the writers' refusals.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <functional>

#include "compiler/extfunc_call.h"
#include "compiler/extfunc_registry.h"
#include "compiler/instance_create.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/instance_write.h"
#include "compiler/library.h"
#include "compiler/name.h"
#include "compiler/relation_io.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "tests/compiler/relation_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/streams.h"
#include "tests/support/text.h"

namespace {

using namespace reltest;
using tlm_test::Capture;

// A model with the four variables a, b, c, x and one relation slot R (which
// sorts before them, so the model destroys it first); the relation written
// relative to the model names its variables a, b, c, x.
const char *const kWriterModel = R"(
MODEL writer_vars;
    a, b, c, x IS_A solver_var;
    R: a = b;
END writer_vars;
)";

// The text of variable n from a list of names (user data).
const char *NameFromList(const struct Relation *, unsigned long n, void *names) {
  // Relation variables are numbered from 1 and the vector from 0, so variable 1 reads names[0].
  // Nothing checks the range, so n must lie in 1..size. The pointer belongs to the vector's
  // string, which must stay unchanged while a writer uses it.
  return (*static_cast<std::vector<std::string> *>(names))[n - 1].c_str();
}

// Takes ownership of a malloc'd text, so a writer's result can be compared inline without a leak.
// A null result turns into "<NULL>", which keeps a refusal distinct from an empty string; freeing
// null does nothing.
std::string Take(char *text) {
  std::string s = text != nullptr ? text : "<NULL>";
  free(text);
  return s;
}

// One relation and its texts in every form (C with the x[ ] naming).
struct FormCase {
  // Label put in the failure trace, since the table's tests loop over every case in one body.
  const char *what;
  ExprKind relop;
  // Both sides are token lists in postfix order; an objective leaves rhs empty.
  Side lhs, rhs;
  // Entry i picks the model part that becomes the relation's variable i+1. With {3}, variable 1 is
  // the part x, so the modelling text says x while the C text says x[0].
  std::vector<int> vars;  // 0 a, 1 b, 2 c, 3 x
  // Expected from both WriteRelation and WriteRelationString in language 0, with names relative to
  // the model.
  const char *modelling;
  const char *c;
  const char *postfix;
  // Kept apart from postfix because the string writer marks real constants: 0.5 becomes "(double)
  // 0.5", and the real zero is "0.0" where the stream writer gives "0".
  const char *postfix_string;
  // This writer brackets the operand of a negation more often than the modelling form does: "-a ^
  // 2" there is "-(a ^ 2)" here.
  const char *infix_trees;
};

// Function tokens shared by the table rows below.
const Tm kLn = F(F_LN);
const Tm kSin = F(F_SIN);
const Tm kSqrt = F(F_SQRT);
const Tm kArcsin = F(F_ARCSIN);

// The table is built on the first call, from inside a test, when the namespace-scope tokens it
// copies are already initialised. Tests pick rows by position (0, 1 and 16), so a new row belongs
// at the end unless those indexes are changed too.
const std::vector<FormCase> &FormCases() {
  static const std::vector<FormCase> cases = {
      {"an integer constant",
       e_equal,
       {V(1)},
       {I(2)},
       {3},
       "x = 2",
       "( x[0] ) - ( 2.0 )",
       "x 2 =",
       "x 2 =",
       "x = 2"},
      {"a sum",
       e_equal,
       {V(1), V(2), kPlus},
       {V(3)},
       {0, 1, 2},
       "a + b = c",
       "( x[0] + x[1] ) - ( x[2] )",
       "a b + c =",
       "a b + c =",
       "a + b = c"},
      {"a difference on the right",
       e_equal,
       {V(1), V(2), V(3), kMinus, kMinus},
       {Z()},
       {0, 1, 2},
       "a - (b - c) = 0",
       "( x[0] - (x[1] - x[2]) ) - ( 0.0 )",
       "a b c - - 0 =",
       "a b c - - 0.0 =",
       "a - (b - c) = 0"},
      {"a difference on the left",
       e_less,
       {V(1), V(2), kMinus, V(3), kMinus},
       {I(0)},
       {0, 1, 2},
       "a - b - c < 0",
       "( x[0] - x[1] - x[2] ) - ( 0.0 )",
       "a b - c - 0 <",
       "a b - c - 0 <",
       "a - b - c < 0"},
      {"a sum times",
       e_greater,
       {V(1), V(2), kPlus, V(3), kTimes},
       {V(1)},
       {0, 1, 2},
       "(a + b) * c > a",
       "( (x[0] + x[1]) * x[2] ) - ( x[0] )",
       "a b + c * a >",
       "a b + c * a >",
       "(a + b) * c > a"},
      {"a quotient of a product",
       e_lesseq,
       {V(1), V(2), V(3), kTimes, kDivide},
       {R(0.5)},
       {0, 1, 2},
       "a / (b * c) <= 0.5",
       "( x[0] / (x[1] * x[2]) ) - ( (double) 0.5 )",
       "a b c * / 0.5 <=",
       "a b c * / (double) 0.5 <=",
       "a / (b * c) <= 0.5"},
      {"a product of three",
       e_greatereq,
       {V(1), V(2), kTimes, V(3), kTimes},
       {R(3.25)},
       {0, 1, 2},
       "a * b * c >= 3.25",
       "( x[0] * x[1] * x[2] ) - ( (double) 3.25 )",
       "a b * c * 3.25 >=",
       "a b * c * (double) 3.25 >=",
       "a * b * c >= 3.25"},
      {"a negated product",
       e_notequal,
       {V(1), V(2), kTimes, kUminus},
       {V(3)},
       {0, 1, 2},
       "-(a * b) <> c",
       "( -(x[0] * x[1]) ) - ( x[2] )",
       "a b * NEG c <>",
       "a b * NEG c <>",
       "-(a * b) <> c"},
      {"a negated square",
       e_equal,
       {V(1), I(2), kIpower, kUminus},
       {V(2)},
       {0, 1},
       "-a ^ 2 = b",
       "( -tlm_ipow((x[0]) , 2) ) - ( x[1] )",
       "a 2 ^ NEG b =",
       "a 2 ^ NEG b =",
       "-(a ^ 2) = b"},
      {"a double negation",
       e_equal,
       {V(1), kUminus, kUminus},
       {V(2)},
       {0, 1},
       "-(-a) = b",
       "( -(-x[0]) ) - ( x[1] )",
       "a NEG NEG b =",
       "a NEG NEG b =",
       "-(-(a)) = b"},
      {"a negated negative integer",
       e_equal,
       {I(-2), kUminus},
       {V(1)},
       {0},
       "-(-2) = a",
       "( -(-2.0) ) - ( x[0] )",
       "-2 NEG a =",
       "-2 NEG a =",
       "-(-2) = a"},
      {"a negated negative real",
       e_equal,
       {V(1)},
       {R(-1.5), kUminus},
       {0},
       "a = -(-1.5)",
       "( x[0] ) - ( -((double) -1.5) )",
       "a -1.5 NEG =",
       "a (double) -1.5 NEG =",
       "a = -(-1.5)"},
      {"a power of a power",
       e_equal,
       {V(1), V(2), kPower, V(3), kPower},
       {V(4)},
       {0, 1, 2, 3},
       "(a ^ b) ^ c = x",
       "( pow((pow((x[0]) , (x[1] ))) , (x[2] )) ) - ( x[3] )",
       "a b ^ c ^ x =",
       "a b ^ c ^ x =",
       "(a ^ b) ^ c = x"},
      {"a power to a power",
       e_equal,
       {V(1), V(2), V(3), kPower, kPower},
       {V(4)},
       {0, 1, 2, 3},
       "a ^ b ^ c = x",
       "( pow((x[0]) , (pow((x[1]) , (x[2] )) )) ) - ( x[3] )",
       "a b c ^ ^ x =",
       "a b c ^ ^ x =",
       "a ^ b ^ c = x"},
      {"a negative base",
       e_equal,
       {R(-2), V(1), kPower},
       {V(2)},
       {0, 1},
       "(-2) ^ a = b",
       "( pow(((double) -2) , (x[0] )) ) - ( x[1] )",
       "-2 a ^ b =",
       "(double) -2 a ^ b =",
       "(-2) ^ a = b"},
      {"a negated base",
       e_equal,
       {V(1), kUminus, I(3), kIpower},
       {V(2)},
       {0, 1},
       "(-a) ^ 3 = b",
       "( tlm_ipow((-x[0]) , 3) ) - ( x[1] )",
       "a NEG 3 ^ b =",
       "a NEG 3 ^ b =",
       "(-(a)) ^ 3 = b"},
      {"functions",
       e_greatereq,
       {V(1), kLn, V(2), kSin, kPlus},
       {R(1.5)},
       {0, 1},
       "ln(a) + sin(b) >= 1.5",
       "( log(x[0]) + sin(x[1]) ) - ( (double) 1.5 )",
       "a ln b sin + 1.5 >=",
       "a ln b sin + (double) 1.5 >=",
       "ln(a) + sin(b) >= 1.5"},
      {"a negated function",
       e_equal,
       {V(1), V(2), kMinus, kArcsin, kUminus},
       {V(3), kSqrt},
       {0, 1, 2},
       "-arcsin(a - b) = sqrt(c)",
       "( -asin(x[0] - x[1]) ) - ( sqrt(x[2]) )",
       "a b - arcsin NEG c sqrt =",
       "a b - arcsin NEG c sqrt =",
       "-(arcsin(a - b)) = sqrt(c)"},
      {"a negated sum",
       e_less,
       {V(1), V(2), kPlus, kUminus},
       {V(3), V(1), kTimes},
       {0, 1, 2},
       "-(a + b) < c * a",
       "( -(x[0] + x[1]) ) - ( x[2] * x[0] )",
       "a b + NEG c a * <",
       "a b + NEG c a * <",
       "-(a + b) < c * a"},
      {"a negated factor",
       e_equal,
       {V(1), V(2), kUminus, kTimes},
       {V(1), V(2), kUminus, kMinus},
       {0, 1},
       "a * -b = a - -b",
       "( x[0] * -x[1] ) - ( x[0] - -x[1] )",
       "a b NEG * a b NEG - =",
       "a b NEG * a b NEG - =",
       "a * -(b) = a - -(b)"},
      {"a zero",
       e_equal,
       {V(1)},
       {Z()},
       {0},
       "a = 0",
       "( x[0] ) - ( 0.0 )",
       "a 0 =",
       "a 0.0 =",
       "a = 0"},
      {"an objective",
       e_maximize,
       {V(1), V(2), kTimes},
       {},
       {0, 1},
       "MAXIMIZE a * b",
       "( x[0] * x[1] )",
       "MAXIMIZE a b *",
       "MAXIMIZE a b *",
       "MAXIMIZE a * b"},
      {"a minimized quotient",
       e_minimize,
       {V(1), I(2), kDivide},
       {},
       {0},
       "MINIMIZE a / 2",
       "( x[0] / 2.0 )",
       "MINIMIZE a 2 /",
       "MINIMIZE a 2 /",
       "MINIMIZE a / 2"},
  };
  return cases;
}

// Variable i written x[i-1], as the code generator names them.
const unsigned long kCIndex[] = {0, 0, 1, 2, 3};

// Holds the models a test builds and destroys them afterwards. A test calls Vars for a model whose
// relation slot is empty, then Build to fill that slot from a table row.
class RelationWriterTest : public RelationTest {
 protected:
  // The base set-up runs first; parsing then defines the type writer_vars, which Vars looks up by
  // name. A parse failure stops the test here with the parser's messages.
  void SetUp() override {
    RelationTest::SetUp();
    const parser_test::Parsed p = parser_test::ParseString(kWriterModel);
    ASSERT_EQ(p.result, 0) << p.messages;
  }

  // A new model of type writer_vars with its four variables linked; its
  // relation slot holds a new relation instance without a record.
  Instance *Vars() {
    Instance *m = CreateModelInstance(FindType(AddSymbol("writer_vars")));
    // The atoms are made by hand and linked into their slots, so the parts exist without running
    // the instantiation that would also build R from the model's text.
    for (const char *v : {"a", "b", "c", "x"}) {
      Instance *a = CreateRealInstance(var_type_);
      SetRealAtomValue(a, 1.0, 0);
      LinkToParentByPos(m, a, Slot(m, v));
    }
    LinkToParentByPos(m, CreateRelationInstance(rel_type_, e_token), Slot(m, "R"));
    // Recorded at once so that TearDown destroys the model even when a later assertion leaves the
    // test early.
    models_here_.push_back(m);
    return m;
  }
  // The model's relation instance, given the relation.
  Instance *Build(Instance *m, const FormCase &fc) {
    Instance *r = Part(m, "R");
    std::vector<Instance *> vars;
    // The order of fc.vars fixes the variable numbers. For "a power of a power", {0, 1, 2, 3}
    // makes a, b, c, x the variables 1 to 4.
    for (int v : fc.vars) vars.push_back(Part(m, kVarNames[v]));
    Give(r, fc.relop, fc.lhs, fc.rhs, vars);
    return r;
  }

  // Undoes the set-up in reverse: the models go before the base class takes down what they were
  // built on.
  void TearDown() override {
    for (Instance *m : models_here_) DestroyInstance(m, nullptr);
    models_here_.clear();
    RelationTest::TearDown();
  }

  // Indexed by the numbers in FormCase::vars, so the order must stay a, b, c, x.
  static constexpr const char *kVarNames[] = {"a", "b", "c", "x"};

 private:
  // Models made by Vars and owned here until TearDown.
  std::vector<Instance *> models_here_;
};

TEST_F(RelationWriterTest, EveryFormOfTheTableIsExact) {
  // A name is prefix, mapped number, suffix. The map is read at the variable number, so variable 1
  // takes kCIndex[1] = 0 and is written x[0]; entry 0 of the map is filler.
  RelationVarNameFormat c_names = {"x[", kCIndex, "]"};
  for (const FormCase &fc : FormCases()) {
    SCOPED_TRACE(fc.what);
    // A fresh model for each row, because Build fills the slot R and the next row needs it empty.
    Instance *m = Vars();
    Instance *r = Build(m, fc);
    EXPECT_EQ(Capture([&](FILE *f) { WriteRelation(f, r, m); }), fc.modelling);
    int len = 0;
    // The fifth argument picks the language: 0 is the modelling text, 1 the C text. The last one
    // receives the length without the terminating NUL, or may be null when the length isn't
    // wanted, as in the C call below.
    const std::string ml = Take(WriteRelationString(r, m, nullptr, nullptr, 0, &len));
    EXPECT_EQ(ml, fc.modelling);
    EXPECT_EQ(len, static_cast<int>(ml.size()));
    EXPECT_EQ(Take(WriteRelationString(r, m, RelationVarXName, &c_names, 1, nullptr)),
              fc.c);
    EXPECT_EQ(Capture([&](FILE *f) { WriteRelationPostfix(f, r, m); }), fc.postfix);
    EXPECT_EQ(Take(WriteRelationPostfixString(r, m)), fc.postfix_string);
    EXPECT_EQ(Capture([&](FILE *f) { Infix_WriteRelation(f, r, m); }), fc.infix_trees);
  }
}

TEST_F(RelationWriterTest, DefaultNamesAndNamesRelativeToNoReference) {
  Instance *m = Vars();
  Instance *r = Build(m, FormCases()[0]);  // x = 2
  // Without a name format the name is "x" and the variable number. The variable is the model's
  // part x, but the 1 in x1 comes from its position in the relation; the model passed as reference
  // plays no part in it.
  EXPECT_EQ(Take(WriteRelationString(r, m, RelationVarXName, nullptr, 1, nullptr)),
            "( x1 ) - ( 2.0 )");
  EXPECT_EQ(Take(WriteRelationString(r, m, RelationVarXName, nullptr, 0, nullptr)),
            "x1 = 2");
}

// Every C text of the table, as the body of a residual function, builds
// with the machine's C compiler, and computes the residual.
TEST_F(RelationWriterTest, EveryCTextCompilesWithCc) {
  // An unset or empty TMPDIR falls back to /tmp.
  const char *tmp = getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/tlm_relio_XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy of
  // the pattern.
  std::vector<char> dir_buf(pattern.begin(), pattern.end());
  dir_buf.push_back('\0');
  ASSERT_NE(mkdtemp(dir_buf.data()), nullptr);
  const std::string dir = dir_buf.data();
  // The preamble declares what the texts may call: pow, log, sin, asin and sqrt come from math.h,
  // and tlm_ipow is used for integer powers. Without a declaration, -Werror would fail the build
  // on an implicit one.
  std::string source =
      "#include <math.h>\n"
      "double tlm_ipow(double, int);\n"
      "double lnm(double);\n";
  RelationVarNameFormat c_names = {"x[", kCIndex, "]"};
  // Numbers the functions r_0, r_1 and so on, so that they can share one source file.
  int k = 0;
  for (const FormCase &fc : FormCases()) {
    Instance *m = Vars();
    Instance *r = Build(m, fc);
    // The text is one C expression: the first row becomes "return ( x[0] ) - ( 2.0 );", left side
    // minus right side. An objective has one bracketed expression.
    source += "double r_" + std::to_string(k++) + "(double *x) { return " +
              Take(WriteRelationString(r, m, RelationVarXName, &c_names, 1, nullptr)) +
              "; }\n";
  }
  const std::string file = dir + "/texts.c";
  FILE *f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(source.c_str(), f);
  fclose(f);
  // With -c nothing is linked, so tlm_ipow needs no definition. -Wall -Werror makes a mere warning
  // in any text fail the test.
  const std::string cmd =
      "cd '" + dir + "' && cc -std=gnu17 -Wall -Werror -c texts.c -o texts.o";
  // On failure the whole source is printed, since the files are removed just below.
  EXPECT_EQ(system(cmd.c_str()), 0) << source;
  // rmdir succeeds only on an empty directory, so both files go first. If the compile failed there
  // is no object file, and that unlink fails harmlessly.
  unlink((dir + "/texts.o").c_str());
  unlink(file.c_str());
  rmdir(dir.c_str());
}

// The relation statement r of a parsed model type, as the two sides of a
// token relation over the variables in order of first appearance.
struct ParsedRelation {
  // Stays e_nop until FromExpr meets the relational or objective operator, which comes last in the
  // postfix list.
  ExprKind relop = e_nop;
  Side lhs, rhs;
  // names[i] is the name of variable i+1, the layout NameFromList expects.
  std::vector<std::string> names;
  // Cleared when a real constant carries dimensions other than the dimensionless ones.
  bool dimensionless = true;
};

// Rebuilds token sides from the parser's postfix list with a stack of partial sides. For a + b = c
// the stack goes [a], [a][b], [a b +], [a b +][c]; the "=" then takes the top as right side and
// the one below as left.
ParsedRelation FromExpr(const Expr *e) {
  ParsedRelation out;
  std::vector<Side> stack;
  for (; e != nullptr; e = NextExpr(e)) {
    const ExprKind k = ExprType(e);
    switch (k) {
      case e_var: {
        const std::string id = SimpleNameIdPtr(ExprName(e));
        // Zero means not seen yet, since variables count from 1. A name met again reuses its
        // number, so "a * -b = a - -b" yields two variables, not four.
        int n = 0;
        for (size_t c = 0; c < out.names.size(); ++c) {
          if (out.names[c] == id) n = static_cast<int>(c) + 1;
        }
        if (n == 0) {
          out.names.push_back(id);
          n = static_cast<int>(out.names.size());
        }
        stack.push_back({V(n)});
        break;
      }
      case e_int:
        stack.push_back({I(ExprIValue(e))});
        break;
      case e_real:
        if (ExprRDimensions(e) != Dimensionless()) out.dimensionless = false;
        stack.push_back({R(ExprRValue(e))});
        break;
      case e_uminus:
        // A unary operator extends the top entry in place, because its operand is exactly that
        // completed side.
        stack.back().push_back(kUminus);
        break;
      case e_func:
        stack.back().push_back({e_func, 0.0, 0, ExprFunc(e)});
        break;
      case e_plus:
      case e_minus:
      case e_times:
      case e_divide:
      case e_power: {
        // Copied before the pop, which would otherwise leave a dangling reference. The right
        // operand is then appended to the left one and the operator follows, so [a][b] with "-"
        // becomes [a b -]; the other order would swap the operands.
        Side right = stack.back();
        stack.pop_back();
        Append(&stack.back(), right);
        stack.back().push_back(Op(k));
        break;
      }
      // An objective has a single operand, so rhs stays empty, as in the table's objective rows.
      case e_maximize:
      case e_minimize:
        out.relop = k;
        out.lhs = stack.back();
        stack.clear();
        break;
      // Any kind not listed above is taken for a relational operator and needs two sides on the
      // stack. The right side was pushed last and so comes off first.
      default:
        out.relop = k;
        out.rhs = stack.back();
        stack.pop_back();
        out.lhs = stack.back();
        stack.clear();
        break;
    }
  }
  return out;
}

TEST_F(RelationWriterTest, ModellingTextsParseBackToTheSameText) {
  int k = 0;
  for (const FormCase &fc : FormCases()) {
    SCOPED_TRACE(fc.what);
    Instance *m = Vars();
    Instance *r = Build(m, fc);
    const std::string text =
        Take(WriteRelationString(r, m, nullptr, nullptr, 0, nullptr));
    // Every row gets its own type name, so FindType below finds the type parsed from this row's
    // text and not one from an earlier row.
    const std::string type = "parsed_back_" + std::to_string(k++);
    const parser_test::Parsed p = parser_test::ParseString(
        "MODEL " + type + ";\n    a, b, c, x IS_A solver_var;\n    r: " + text +
        ";\nEND " + type + ";\n");
    ASSERT_EQ(p.result, 0) << p.messages;
    TypeDescription *d = FindType(AddSymbol(type.c_str()));
    ASSERT_NE(d, nullptr);
    const StatementList *stats = GetStatementList(d);
    const Statement *rel = nullptr;
    // Statements are numbered from 1. The IS_A statement is passed over and the model's one
    // relation is kept.
    for (int c = 1; c <= StatementListLength(stats); ++c) {
      const Statement *s = GetStatement(stats, static_cast<unsigned long>(c));
      if (StatementType(s) == RELATION) rel = s;
    }
    ASSERT_NE(rel, nullptr);
    ParsedRelation back = FromExpr(RelationStatExpr(rel));
    EXPECT_TRUE(back.dimensionless);
    // The second relation has fresh atoms outside any model. Its names therefore come from
    // back.names through NameFromList and the reference is null.
    Instance *again = RelInst();
    std::vector<Instance *> vars;
    for (size_t c = 0; c < back.names.size(); ++c) vars.push_back(Atom(1.0));
    Give(again, back.relop, back.lhs, back.rhs, vars);
    // Texts are compared rather than tokens: the variables may be numbered in another order after
    // parsing, and the round trip still holds when both relations write alike.
    EXPECT_EQ(
        Take(WriteRelationString(again, nullptr, NameFromList, &back.names, 0, nullptr)),
        text);
  }
}

TEST_F(RelationWriterTest, VariableNamesWithAnIndexMapAndLongTexts) {
  // Entry 0 is never used for a name: number 1 maps to 17 and number 2 to 4, while number 0 is
  // refused with null.
  const unsigned long map[] = {0, 17, 4};
  RelationVarNameFormat mapped = {"v", map, "_"};
  EXPECT_STREQ(RelationVarXName(nullptr, 1, &mapped), "v17_");
  EXPECT_STREQ(RelationVarXName(nullptr, 2, &mapped), "v4_");
  EXPECT_EQ(RelationVarXName(nullptr, 0, &mapped), nullptr);
  EXPECT_STREQ(RelationVarXName(nullptr, 12, nullptr), "x12");
  // Both parts exceed what the name function keeps: 150 and 130 characters are each cut to 110.
  // The number stays whole between them, and with no index map it is the variable number itself,
  // 9.
  const std::string prefix(150, 'p');
  const std::string suffix(130, 's');
  RelationVarNameFormat longer = {prefix.c_str(), nullptr, suffix.c_str()};
  EXPECT_EQ(std::string(RelationVarXName(nullptr, 9, &longer)),
            std::string(110, 'p') + "9" + std::string(110, 's'));
}

TEST_F(RelationWriterTest, SaveRecordBreaksLinesAtTheWidthLimit) {
  // 7 * a + 2.5 * b + c / 4 + ... long enough for two breaks
  Side lhs = {I(7), V(1), kTimes};
  // Each pass appends a product with 2.5 and an addition, four tokens in all. With the opening
  // product and the closing ln term the side has 3 + 3 * 4 + 3 = 18 tokens, enough to run past one
  // line.
  for (int v = 2; v <= 4; ++v) {
    Append(&lhs, {R(2.5), V(v), kTimes, kPlus});
  }
  Append(&lhs, {V(1), kLn, kPlus});
  Instance *m = Vars();
  Instance *r = Part(m, "R");
  Give(r, e_equal, lhs, {Z()}, {Part(m, "a"), Part(m, "b"), Part(m, "c"), Part(m, "x")});
  // Save records refer to instances by these temporary numbers, not by name, so they have to be
  // set before saving: 5 for the relation and 11 to 14 for a, b, c, x.
  SetTmpNum(r, 5);
  int n = 11;
  for (const char *v : {"a", "b", "c", "x"}) SetTmpNum(Part(m, v), n++);
  std::string expected;
  // The expected text is read from the test data; a file that cannot be read ends the test instead
  // of comparing with an empty string.
  ASSERT_TRUE(tlm_test::ReadWholeFile(
      std::string(TLM_TEST_TEXTS) + "/relation_save_record.txt", &expected));
  EXPECT_EQ(Capture([&](FILE *f) { SaveTokenRelation(f, r); }), expected);
  // SaveGlassBox also accepts a token relation and must give the same record.
  EXPECT_EQ(Capture([&](FILE *f) { SaveGlassBox(f, r); }), expected);
}

TEST_F(RelationWriterTest, SaveRecordOfAnObjectiveWithoutVariables) {
  // With no right side and no variables the record has a single $OPCODES line, no $VARIABLES line
  // and $COUNT 0. The integer 3 is listed among the constants as 3.00000000e+00, beside the real
  // one.
  Instance *r = Relate(e_minimize, {I(3), R(0.25), kTimes}, {}, {});
  SetTmpNum(r, 2);
  EXPECT_EQ(Capture([&](FILE *f) { SaveTokenRelation(f, r); }),
            "$RELATION 2 {\n"
            "\t$KIND 5, $RELOP 26, $COUNT 0;\n"
            "\t$OPCODES 1 :  8 1 7 2 14 ;\n"
            "\t$CONSTANTS : 3.00000000e+00 2.50000000e-01 ;\n"
            "}\n\n");
}

TEST_F(RelationWriterTest, RelationsMissingOrOfNoKnownForm) {
  // A relation instance without a record still gets a text in either language; its 14 characters
  // include the newline.
  Instance *bare = RelInst();
  int len = 0;
  EXPECT_EQ(Take(WriteRelationString(bare, nullptr, nullptr, nullptr, 1, &len)),
            "NULL relation\n");
  EXPECT_EQ(len, 14);
  EXPECT_EQ(Capture([&](FILE *f) { WriteRelation(f, bare, nullptr); }),
            "NULL relation\n");

  // an opcode relation: a share without terms
  Instance *opcode = CreateRelationInstance(rel_type_, e_opcode);
  struct Relation *op_rel = CreateRelationStructure(e_equal, 1);
  op_rel->share->count = 1;
  op_rel->vars = gl_create(1);
  SetInstanceRelation(opcode, op_rel, e_opcode);
  Instance *r = opcode;
  const tlm_test::Output out = tlm_test::CaptureStreams([&] {
    // A refusal is null with length -1, whereas the postfix string writer below returns a message
    // as its text.
    EXPECT_EQ(WriteRelationString(r, nullptr, nullptr, nullptr, 0, &len), nullptr);
    EXPECT_EQ(len, -1);
    EXPECT_EQ(Take(WriteRelationPostfixString(r, nullptr)),
              "WriteRelationPostfixString called on non-token relation.");
    // The stream writers put nothing in the file and report on stderr instead. The calls follow
    // the order of the expected messages, so moving one means moving its line there.
    EXPECT_EQ(Capture([&](FILE *f) {
                WriteRelation(f, r, nullptr);
                WriteRelationPostfix(f, r, nullptr);
                Infix_WriteRelation(f, r, nullptr);
                SaveTokenRelation(f, r);
              }),
              "");
  });
  EXPECT_EQ(out.err,
            "Unknown relation type in WriteRelationString\n"
            "Invalid relation type in WriteRelationPostfixString\n"
            "Unknown relation type in WriteRelation\n"
            "Invalid relation type in WriteRelationPostfix\n"
            "Invalid relation type in Infix_WriteRelation\n"
            "Invalid relation type in SaveTokenRelation\n");
  // Made directly rather than through a helper that keeps track of it, so the test destroys it
  // itself.
  DestroyInstance(opcode, nullptr);

  r = Relate(e_equal, {V(1)}, {I(2)}, {Atom(1.0)});
  struct Relation *rel = Rel(r);

  rel->share->relop = e_boolean_eq;  // no relational operator of a real relation
  const tlm_test::Output bad = tlm_test::CaptureStreams([&] {
    // A token relation with an operator the writers don't know: the infix string writer returns
    // this marker, the postfix one an empty string, and the stream writers write nothing.
    EXPECT_EQ(
        Take(WriteRelationString(r, nullptr, RelationVarXName, nullptr, 0, nullptr)),
        "BADRELOPR");
    EXPECT_EQ(Take(WriteRelationPostfixString(r, nullptr)), "");
    EXPECT_EQ(Capture([&](FILE *f) {
                WriteRelation(f, r, nullptr);
                Infix_WriteRelation(f, r, nullptr);
              }),
              "");
  });
  EXPECT_EQ(bad.err,
            "Unexpected Relop in WriteTokenRelationDS\n"
            "Unexpected Relop in WriteRelationPostfix\n"
            "Unexpected Relop in WriteTokenRelation\n"
            "Unexpected Relop in Infix_WriteRelation\n");
  // Put back so that whatever handles the relation after this test meets a valid operator.
  rel->share->relop = e_equal;
}

TEST_F(RelationWriterTest, TheDescriptionOfARelationInstance) {
  Instance *m = Vars();
  Instance *r = Build(m, FormCases()[1]);  // a + b = c
  // A new relation's residual and multiplier hold the largest double, printed to six digits as
  // 1.79769e+308, and its nominal starts at 1.
  EXPECT_EQ(Capture([&](FILE *f) { WriteInstance(f, r); }),
            "RELATION INSTANCE.\nType: relation\n"
            "a + b = c\n"
            "Residual: 1.79769e+308\n"
            "Multiplier: 1.79769e+308\n"
            "Nominal: 1\n"
            "CHILDREN VALUES\n"
            "    included                       TRUE\n"
            "    nominal                        1\n");
  SetRelationResidual(Rel(r), -0.25);
  SetRelationMultiplier(Rel(r), 3);
  // This sets the nominal of the relation record. The child atom called nominal is a separate
  // value, so the second text shows 20 above and still 1 among the children.
  SetRelationNominal(Rel(r), 20);
  SetRelationIsCond(Rel(r));
  EXPECT_EQ(Capture([&](FILE *f) { WriteInstance(f, r); }),
            "RELATION INSTANCE.\nType: relation\n"
            "a + b = c\n"
            "Residual: -0.25\n"
            "Multiplier: 3\n"
            "Nominal: 20\n"
            "Relation is Conditional\n"
            "CHILDREN VALUES\n"
            "    included                       TRUE\n"
            "    nominal                        1\n");
  // Without a record the description stops after the missing relation: no residual, no multiplier
  // and no children.
  Instance *bare = RelInst();
  EXPECT_EQ(Capture([&](FILE *f) { WriteInstance(f, bare); }),
            "RELATION INSTANCE.\nType: relation\nNULL relation\n\n");
}

int NoGlassBox(int *, int *, int *, double *, double *, double *, double *) { return 0; }
// Three entries, matching the count of 3 given to AddUserFunction.
const ExtGlassBoxFunc kNoGlassBoxes[] = {NoGlassBox, NoGlassBox, NoGlassBox};

// External relations made and released by hand over the model's parts.
class ExternalWriterTest : public RelationWriterTest {
 protected:
  void SetUp() override {
    RelationWriterTest::SetUp();
    // Both functions must be registered before a test looks them up by name to fill a share.
    ASSERT_EQ(AddUserFunction("gbox", EXTFUNC_GLASSBOX, nullptr, kNoGlassBoxes,
                              kNoGlassBoxes, 3, 0, 2, 0, nullptr),
              0);
    ASSERT_EQ(AddUserFunction("bbox", EXTFUNC_BLACKBOX, nullptr, nullptr, nullptr, 0, 0,
                              2, 1, nullptr),
              0);
  }
  // Builds an external relation in three steps: the record, the form's part of the share through
  // fill, then the link to the instance. With with_list false the record gets no variable list,
  // which is a case the writers must cope with. Whatever Make returns must go to Release.
  Instance *Make(ExprKind form, ExprKind relop, const std::vector<Instance *> &vars,
                 const std::function<void(RelationShare *)> &fill,
                 bool with_list = true) {
    Instance *relinst = CreateRelationInstance(rel_type_, form);
    struct Relation *rel = CreateRelationStructure(relop, 1);
    rel->share->count = 1;
    fill(rel->share);
    if (with_list) {
      // One more than needed, so the capacity is at least 1 even for an empty list.
      rel->vars = gl_create(vars.size() + 1);
      for (Instance *v : vars) {
        gl_append(rel->vars, v);
        // Each variable also records the relation that uses it; Release has to undo this before
        // the relation goes.
        AddRelation(v, relinst);
      }
    }
    SetInstanceRelation(relinst, rel, form);
    return relinst;
  }
  // Takes down by hand what Make built, from the inside out: the external call, the links from the
  // variables, the list, the share, the record and last the instance.
  static void Release(Instance *relinst) {
    int form = 0;
    struct Relation *rel = GetInstanceRelation(relinst, &form);
    if (form == e_blackbox) {
      // Done first, while the share that holds the call and the instance passed along with it
      // still exist.
      ExtCall *call = RelationBlackBoxCall(rel);
      ExtCallDestroyArgLists(call, relinst);
      DestroyExtCall(call);
    }
    for (unsigned long c = 1; c <= gl_length(rel->vars); ++c) {
      // Unhooks the relation from its variables, which live on in the model and would otherwise
      // keep a pointer to a destroyed instance.
      RemoveRelation(static_cast<Instance *>(gl_fetch(rel->vars, c)), relinst);
    }
    // Null when Make was told to leave out the list.
    if (rel->vars != nullptr) gl_destroy(rel->vars);
    free(rel->share);
    free(rel);
    // The record is already freed; clearing the pointer keeps DestroyInstance from reaching it
    // again.
    reinterpret_cast<RelationInstance *>(relinst)->ptr = nullptr;
    DestroyInstance(relinst, nullptr);
  }
};

TEST_F(ExternalWriterTest, GlassAndBlackBoxTextsAreTheSameInEveryLanguage) {
  Instance *m = Vars();
  Instance *a = Part(m, "a");
  Instance *b = Part(m, "b");
  Instance *x = Part(m, "x");
  Instance *glass = Make(e_glassbox, e_equal, {a, b}, [](RelationShare *s) {
    s->s.gbox.efunc = LookupExtFunc("gbox");
    s->s.gbox.index = 2;
    s->s.gbox.nargs = 2;
  });
  Instance *bare = Make(
      e_glassbox, e_lesseq, {},
      [](RelationShare *s) { s->s.gbox.efunc = LookupExtFunc("gbox"); }, false);
  // Three argument lists, the middle one empty: the text "a, b\n, , x\n" shows it as nothing
  // between two commas. The test doesn't destroy args itself, as Release takes the lists down
  // through the call.
  gl_list_t args = gl_create(3);
  for (const std::vector<Instance *> &l :
       std::vector<std::vector<Instance *>>{{a, b}, {}, {x}}) {
    gl_list_t inner = gl_create(l.size() + 1);
    for (Instance *i : l) gl_append(inner, i);
    gl_append(args, inner);
  }
  Instance *black = Make(e_blackbox, e_equal, {a, b, x}, [&](RelationShare *s) {
    s->s.bbox.ext = CreateExtCall(LookupExtFunc("bbox"), args, x, nullptr);
  });
  // A call without argument lists, whose text also ends differently: a newline and a space after
  // the semicolon.
  Instance *empty_call = Make(e_blackbox, e_equal, {}, [&](RelationShare *s) {
    s->s.bbox.ext = CreateExtCall(LookupExtFunc("bbox"), gl_create(1), nullptr, nullptr);
  });
  struct Case {
    Instance *r;
    const char *text;
  };
  // A glass box text ends with its relational operator; a black box text leaves it out, although
  // both were made with e_equal.
  const Case cases[] = {{glass, "gbox(a, b ; 2)="},
                        {bare, "gbox( )<="},
                        {black, " bbox(a, b\n, , x\n);\n"},
                        {empty_call, " bbox();\n "}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Capture([&](FILE *f) { WriteRelation(f, c.r, m); }), c.text);
    // The language and the name function make no difference here: with RelationVarXName passed in,
    // the names are still a, b and x rather than x1, x2 and x3.
    for (int lang : {0, 1}) {
      EXPECT_EQ(
          Take(WriteRelationString(c.r, m, RelationVarXName, nullptr, lang, nullptr)),
          c.text);
    }
  }
  // the glass box's save record; a black box has none
  SetTmpNum(glass, 8);
  SetTmpNum(a, 3);
  SetTmpNum(b, 4);
  EXPECT_EQ(Capture([&](FILE *f) { SaveGlassBox(f, glass); }),
            "$RELATION 8 {\n"
            "\t$KIND 2, $RELOP 20, $COUNT 2;\n"
            "\t$BASETYPE gbox;\n"
            "\t$INDEX 2\n"
            "\t$VARIABLES :  3  4 ;\n"
            "}\n\n");
  // Without a variable list, the glass box writes no record at all.
  EXPECT_EQ(Capture([&](FILE *f) { SaveGlassBox(f, bare); }), "");
  const tlm_test::Output out = tlm_test::CaptureStreams([&] {
    Capture([&](FILE *f) { SaveGlassBox(f, black); });
    // The list holds two variables, so a count of 3 must be refused. The right count is restored
    // two lines down, before the relation is released.
    Rel(glass)->share->s.gbox.nargs = 3;
    Capture([&](FILE *f) { SaveGlassBox(f, glass); });
    Rel(glass)->share->s.gbox.nargs = 2;
  });
  EXPECT_EQ(out.err,
            "Relation type not supported in SaveGlassBox\n"
            "Corrupted arguements in glassbox relation\n");
  // Must come before TearDown, which destroys the model whose atoms these relations still refer
  // to.
  for (Instance *r : {glass, bare, black, empty_call}) Release(r);
}

TEST(RelationConversion, WhichFormsMayBecomeWhich) {
  struct Case {
    ExprKind from, to;
    int valid;
  };
  // A token relation may become a glass box or opcode relation but not a black box, and no other
  // form listed turns back into a token one. Staying in the same form is valid.
  const Case cases[] = {
      {e_token, e_token, 1},    {e_token, e_glassbox, 1},    {e_token, e_opcode, 1},
      {e_token, e_blackbox, 0}, {e_glassbox, e_glassbox, 1}, {e_glassbox, e_token, 0},
      {e_blackbox, e_token, 0}, {e_opcode, e_token, 0},      {e_blackbox, e_blackbox, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ConversionIsValid(c.from, c.to), c.valid) << c.from << " " << c.to;
  }
  const tlm_test::Output out =
      tlm_test::CaptureStreams([] { EXPECT_EQ(ConversionIsValid(e_plus, e_token), 0); });
  EXPECT_EQ(out.err, "ConversionIsValid called with nonrelation type.\n");
}

TEST_F(RelationWriterTest, TheDebugDumpWritesEveryForm) {
  Instance *m = Vars();
  // Row 16 of the table, counted from 0; it has functions, a sum and a real constant in one
  // relation.
  Build(m, FormCases()[16]);  // ln(a) + sin(b) >= 1.5
  std::string expected;
  ASSERT_TRUE(tlm_test::ReadWholeFile(std::string(TLM_TEST_TEXTS) + "/relation_dump.txt",
                                      &expected));
  EXPECT_EQ(Capture([&](FILE *f) { WriteRelationsInTree(f, m); }), expected);
  gl_list_t list = gl_create(2);
  gl_append(list, Part(m, "a"));
  gl_append(list, Part(m, "R"));
  // The list also holds the variable a, which adds nothing to the dump, so the result equals that
  // of the tree, where R is the one relation.
  EXPECT_EQ(Capture([&](FILE *f) { WriteRelationsInList(f, list); }), expected);
  gl_destroy(list);
}

TEST(RelationWriterPool, ReportsThePoolOrItsAbsence) {
  const tlm_test::Output there =
      tlm_test::CaptureStreams([] { RelationIO_report_pool(); });
  // rfind with position 0 tests for a prefix; the rest of the report is left open.
  EXPECT_EQ(there.err.rfind("rel_stacksPool ", 0), 0u) << there.err;
  RelationIO_destroy_pool();
  const tlm_test::Output gone =
      tlm_test::CaptureStreams([] { RelationIO_report_pool(); });
  EXPECT_EQ(gone.err.rfind("rel_stacksPool is empty\n", 0), 0u) << gone.err;
  // The pool is made again so that later writers have one. This is allowed only because it was
  // destroyed above; a second init ends the program.
  RelationIO_init_pool();
}

TEST(RelationWriterPoolDeathTest, ASecondInitEndsTheProgram) {
  // Runs in a child process, so the exit with code 2 doesn't end the test program. It needs the
  // pool to exist beforehand, as the first init would otherwise succeed.
  EXPECT_EXIT(RelationIO_init_pool(), ::testing::ExitedWithCode(2),
              "ERROR: RelationIO_init_pool called twice.");
}

}  // namespace

namespace {

using namespace reltest;

// Derived from RelationTest directly, as its test needs single atoms and no parsed model.
class RelationWriterDepthTest : public RelationTest {};

// A side nested 10^5 deep (x1 - (x1 - (x1 - ...))) is written by every infix
// form without one C frame per level.
TEST_F(RelationWriterDepthTest, DeeplyNestedSidesAreWrittenWithoutRecursion) {
  const int n = 100000;
  Side lhs;
  // All operands come first and the operators after them, which nests to the right: for n = 3, "x1
  // x1 x1 - -" is x1 - (x1 - x1). Alternating them would nest to the left and need no parentheses.
  for (int c = 0; c < n; ++c) lhs.push_back(V(1));
  for (int c = 1; c < n; ++c) lhs.push_back(kMinus);
  Instance *r = Relate(e_equal, lhs, {I(0)}, {Atom(1.0)});
  std::string expected;
  // For n = 3 the loop adds one "x1 - (", then come the innermost difference and one ")". In
  // general there are n - 2 brackets, since the innermost pair is already inside the last one.
  for (int c = 2; c < n; ++c) expected += "x1 - (";
  expected += "x1 - x1";
  expected += std::string(static_cast<size_t>(n - 2), ')');
  // compared without printing 10^6 characters on a failure
  const std::string ml =
      Take(WriteRelationString(r, nullptr, RelationVarXName, nullptr, 0, nullptr));
  EXPECT_TRUE(ml == expected + " = 0") << ml.substr(0, 60) << " ... " << ml.size();
  const std::string c =
      Take(WriteRelationString(r, nullptr, RelationVarXName, nullptr, 1, nullptr));
  // The C form wraps each side and writes the integer 0 as 0.0; the nested part is the same text
  // as in the modelling form.
  EXPECT_TRUE(c == "( " + expected + " ) - ( 0.0 )")
      << c.substr(0, 60) << " ... " << c.size();
  // unnamed atoms: the infix-tree text is the operators and parentheses
  std::string tree;
  // For n = 3 this gives " - ( - )": the same shape as before with the names empty, as the atoms
  // belong to no model and no name function is passed.
  for (int c = 2; c < n; ++c) tree += " - (";
  tree += " - ";
  tree += std::string(static_cast<size_t>(n - 2), ')');
  const std::string infix =
      tlm_test::Capture([&](FILE *f) { Infix_WriteRelation(f, r, nullptr); });
  EXPECT_TRUE(infix == tree + " = 0") << infix.substr(0, 60) << " ... " << infix.size();
}

}  // namespace
