// The parser: model files and strings into the type library, statements and
// expressions as parsed, and the messages (with their lines) of refused
// input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/childlist.h"
#include "compiler/extlib.h"
#include "compiler/modeldef.h"
#include "compiler/statio.h"
#include "compiler/typewrite.h"
#include "front_end_helpers.h"
#include "parser_helpers.h"

using namespace parser_test;

namespace {

const std::string kModels = TLM_PARSER_MODELS;
const std::string kErr = "Tlm-Error:   ";
const std::string kWarn = "Tlm-Warning: ";

// Stands in for the MODEL definer: writes the parts it is handed into
// g_models (for comparison with expected text) and, for a definition
// without syntax errors, enters a plain MODEL description under the name so
// that later statements find the type. No checks of its own.
std::string g_models;

TypeDescription *CaptureModel(Symbol name, Symbol refines, Module *module, int universal,
                              StatementList *body, gl_list_t methods,
                              StatementList *parameters, StatementList *reductions,
                              StatementList *where, int errors) {
  g_models += Written([&](FILE *f) {
    fprintf(f, "MODEL %s REFINES %s UNIVERSAL %d ERRORS %d\n", name,
            refines != nullptr ? refines : "-", universal, errors);
    struct Part {
      const char *title;
      StatementList *list;
    } parts[] = {{"PARAMETERS", parameters},
                 {"WHERE", where},
                 {"REDUCTIONS", reductions},
                 {"BODY", body}};
    for (const Part &part : parts) {
      if (part.list == nullptr) continue;
      fprintf(f, "%s\n", part.title);
      for (int i = 1; i <= StatementListLength(part.list); i++) {
        WriteStatement(f, GetStatement(part.list, static_cast<unsigned long>(i)), 4);
      }
    }
    for (unsigned long i = 1; i <= gl_length(methods); i++) {
      WriteProcedure(f, static_cast<Procedure *>(gl_fetch(methods, i)));
    }
  });
  if (errors != 0) {
    DestroyStatementList(body);
    FreeProcedureList(methods);
    DestroyStatementList(parameters);
    DestroyStatementList(reductions);
    DestroyStatementList(where);
    return nullptr;
  }
  TypeDescription *parent = refines != nullptr ? FindType(refines) : nullptr;
  gl_list_t no_children = gl_create(1);
  ChildList *children = CreateChildList(no_children);
  gl_destroy(no_children);
  return CreateModelTypeDesc(name, parent, module, children, methods, body, universal,
                             parameters, reductions, nullptr, where);
}

class Parser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tlm_test::SetModelSearchPath(kModels); }
  void SetUp() override {
    SetParseRelations(1);
    g_parser_model_definer = CaptureModel;
    g_models.clear();
  }
  void TearDown() override {
    EXPECT_EQ(Tlm_CurrentModule(), nullptr);
    EXPECT_EQ(ScanBufferDepth(), 0);
    EXPECT_EQ(ParserOpenTypeName(), nullptr);
    Empty();
    SetParseRelations(1);
    g_parser_model_definer = CreateModelTypeDef;
  }
  // Forgets every module, type (but the built-in ones), universal METHOD
  // and note.
  static void Empty() { EXPECT_EQ(Capture(ResetTypeLibrary), ""); }
  static std::string FirstLine(const std::string &s) { return s.substr(0, s.find('\n')); }
  static std::string Definition(const char *name) {
    const TypeDescription *d = FindType(AddSymbol(name));
    if (d == nullptr) return std::string("<no type ") + name + ">\n";
    return Written([&](FILE *f) { WriteDefinition(f, d); });
  }
  // The notes of the "Loaded Libraries" database about a type, each as
  // "language|id|method|text|line".
  static std::vector<std::string> NotesOf(const char *type) {
    std::vector<std::string> out;
    gl_list_t l = GetNotes(GetNotesLoadedLibrariesId(), AddSymbol(type), nd_wild, nd_wild,
                           nd_wild, 0);
    for (unsigned long i = 1; i <= gl_length(l); i++) {
      const Note *n = static_cast<const Note *>(gl_fetch(l, i));
      auto s = [](Symbol x) { return std::string(x != nullptr ? x : "-"); };
      out.push_back(s(GetNoteLanguage(n)) + "|" + s(GetNoteId(n)) + "|" +
                    s(GetNoteMethod(n)) + "|" + BracedTextString(GetNoteText(n)) + "|" +
                    std::to_string(GetNoteLineNum(n)));
    }
    gl_destroy(l);
    return out;
  }
  // The statements a GLOBAL block of a model string left in its module.
  static std::vector<Statement *> GlobalStatements(Module *m) {
    std::vector<Statement *> out;
    gl_list_t lists = Tlm_ModuleStatements(m);
    for (unsigned long i = 1; i <= gl_length(lists); i++) {
      StatementList *sl = static_cast<StatementList *>(gl_fetch(lists, i));
      for (int j = 1; j <= StatementListLength(sl); j++) {
        out.push_back(GetStatement(sl, static_cast<unsigned long>(j)));
      }
    }
    return out;
  }
};

const char *kBaseTypes[] = {
    "relation",   "logic_relation", "solver_var", "length",   "mass",   "pressure",
    "molar_rate", "root_length",    "anything",   "fraction", "count",  "flag",
    "label",      "gravity",        "three",      "yes",      "colour", "unset"};

// The relation types and solver_var (from the base model library it
// REQUIREs), units, atoms and constants of the base library load without a
// message and are written back as expected.
TEST_F(Parser, BaseLibraryLoadsAndWritesBack) {
  Parsed p = ParseFile(kModels + "/base.tlm");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.messages, "");
  std::string written;
  for (const char *n : kBaseTypes) written += Definition(n) + "====\n";
  EXPECT_EQ(written, ReadFile(kModels + "/base.expected"));
  // UNITS blocks define their units at once.
  const Units *kpa = LookupUnits("kPa");
  ASSERT_NE(kpa, nullptr);
  EXPECT_DOUBLE_EQ(kpa->factor, 1000.0);
  // The inline note of a constant is committed when the constant is stored.
  EXPECT_EQ(NotesOf("three"), std::vector<std::string>{"inline|SELF|-|Three things.|45"});
}

// Every statement kind of the models fixture reaches the MODEL definer as
// written; REQUIRE brings its file in before the next token is read (the
// models use the base types at once); METHOD changes, notes, PROVIDE and
// IMPORT take effect.
TEST_F(Parser, ModelsReachTheDefinerAsWritten) {
  Parsed p = ParseFile(kModels + "/models.tlm");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.messages,
            "This version of TRELMO was built with static linking\n"
            "Libraries have been preloaded\n");
  EXPECT_EQ(g_models, ReadFile(kModels + "/models.parsed"));
  for (const char *n : {"tank", "plant", "big_tank", "sized_tank", "solo", "registry"}) {
    EXPECT_NE(FindType(AddSymbol(n)), nullptr) << n;
  }
  // ADD METHODS and REPLACE METHODS reached the type.
  TypeDescription *tank = FindType(AddSymbol("tank"));
  ASSERT_NE(tank, nullptr);
  std::string methods =
      Written([&](FILE *f) { WriteProcedureList(f, GetInitializationList(tank)); });
  EXPECT_NE(methods.find("METHOD extra_one;"), std::string::npos) << methods;
  EXPECT_NE(methods.find("METHOD specify;\n    level.fixed := TRUE;\nEND specify;"),
            std::string::npos)
      << methods;
  // ADD METHODS IN DEFINITION MODEL made a universal METHOD.
  gl_list_t universal = GetUniversalProcedures();
  ASSERT_EQ(gl_length(universal), 1u);
  EXPECT_STREQ(ProcName(static_cast<Procedure *>(gl_fetch(universal, 1))), "everywhere");
  // NOTES blocks, inline notes and ADD NOTES.
  // (newest first; a NOTES entry about a list of names is kept with the
  // list and once per name).
  EXPECT_EQ(
      NotesOf("tank"),
      (std::vector<std::string>{
          "author|-|specify|Parser tests|189", "author|SELF|specify|Parser tests|189",
          "units|-|-|SI units|30", "units|holdup|-|SI units|30",
          "units|level|-|SI units|30", "description|-|-|A tank of liquid.|29",
          "description|SELF|-|A tank of liquid.|29",
          "inline|p|-|pressure at the bottom|20"}));
  // PROVIDE made an alias of the module.
  EXPECT_EQ(Tlm_GetModuleByName("tanks.tlm<0>"), p.module);
}

// With the MODEL definer: every MODEL of the corpus is defined and written
// back as expected.
TEST_F(Parser, ModelsLoadWithTheDefiner) {
  g_parser_model_definer = CreateModelTypeDef;
  Parsed p = ParseFile(kModels + "/models.tlm");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.messages,
            "This version of TRELMO was built with static linking\n"
            "Libraries have been preloaded\n"
            "Tlm-Style:   Type \"plant\" contains AA:\n"
            "  f['a'], g['b'] ARE_ALIKE;\n");
  std::string written;
  for (const char *n : {"tank", "plant", "big_tank", "sized_tank", "solo", "registry"}) {
    written += Definition(n) + "====\n";
  }
  EXPECT_EQ(written, ReadFile(kModels + "/models.expected"));
}

// A refinement that reduces one parameter keeps the parent's array-valued
// parameter, which no reduction names and the inherited body still uses, in
// the list it must declare again: a refinement that leaves it out is
// refused, one that declares it again keeps it as its parameter.
TEST_F(Parser, RefinementKeepsAnArrayParameterNoReductionNames) {
  g_parser_model_definer = CreateModelTypeDef;
  const std::string parent =
      "MODEL rq(n IS_A integer_constant; v[1..2] IS_A integer_constant;);\n"
      "  m IS_A integer_constant;\n  m :== v[1];\nEND rq;\n";
  Parsed p = ParseString(parent + "MODEL q1 REFINES rq(n :== 2;);\nEND q1;\n");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(FirstLine(p.messages), "Tlm-Error:   Parameter list mismatch with rq.");
  EXPECT_NE(p.messages.find("  q1 is missing declarations:\n"
                            "  v[1..2] IS_A integer_constant;\n"),
            std::string::npos)
      << p.messages;
  EXPECT_EQ(FindType(AddSymbol("q1")), nullptr);

  p = ParseString(
      "MODEL q2(v[1..2] IS_A integer_constant;) REFINES rq(n :== 2;);\nEND q2;\n");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.messages, "");
  const TypeDescription *q2 = FindType(AddSymbol("q2"));
  ASSERT_NE(q2, nullptr);
  std::vector<std::string> names;
  StatementList *params = GetModelParameterList(q2);
  for (int i = 1; i <= StatementListLength(params); i++) {
    const Statement *s = GetStatement(params, static_cast<unsigned long>(i));
    names.push_back(NameIdPtr(NamePointer(GetStatVarList(s))));
  }
  EXPECT_EQ(names, std::vector<std::string>{"v"});
}

// Black-box and glass-box relations reach the MODEL definer as written.
TEST_F(Parser, ExternalRelationsReachTheDefiner) {
  Parsed p = ParseFile(kModels + "/externals.tlm");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.messages, "");
  EXPECT_EQ(g_models, ReadFile(kModels + "/externals.parsed"));
}

// With the MODEL definer, named black-box and glass-box relations are
// declared children like any relation.
TEST_F(Parser, ExternalRelationsLoadWithTheDefiner) {
  g_parser_model_definer = CreateModelTypeDef;
  Parsed p = ParseFile(kModels + "/externals.tlm");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.messages, "");
  EXPECT_EQ(Definition("boxes"), ReadFile(kModels + "/externals.expected"));
}

// The precedence and associativity of every operator, seen in the postfix
// form of parsed expressions.
TEST_F(Parser, OperatorPrecedenceInPostfix) {
  struct Case {
    const char *expr;
    const char *postfix;
  } cases[] = {
      {"a + b * c ^ d ^ e", "a b c d e ^ ^ * +"},
      {"a - b - c", "a b - c -"},
      {"a / b * c", "a b / c *"},
      {"-a ^ b", "a b ^ -"},
      {"-a * b", "a - b *"},
      {"+a * b", "a b *"},
      {"NOT a AND b", "a NOT b AND"},
      {"NOT a ^ b", "a NOT b ^"},
      {"a = b AND c = d", "a b = c d = AND"},
      {"a == b AND c", "a b c AND =="},
      {"a OR b AND c", "a b OR c AND"},
      {"a IN s AND b", "a s IN b AND"},
      {"a < b + c", "a b c + <"},
      {"a <= b OR c >= d", "a b <= c d >= OR"},
      {"a <> b", "a b <>"},
      {"a != b == c", "a b != c =="},
      {"a == b | c", "a b == c |"},
      {"a | b SUCH_THAT c", "a b | c |"},
      {"(a + b) * c", "a b + c *"},
      {"2 ^ -x", "2 x - ^"},
      {"a * -b", "a b - *"},
      {"sin(a + b) ^ 2", "a b + sin 2 ^"},
      {"SUM[x[i] | i IN s] * 2", "SUM[x[i] i s IN |] 2 *"},
  };
  for (const Case &c : cases) {
    Parsed p = ParseString(std::string("GLOBAL;\nz := ") + c.expr + ";\nEND GLOBAL;\n");
    ASSERT_EQ(p.result, 0) << c.expr;
    EXPECT_EQ(p.messages, "") << c.expr;
    std::vector<Statement *> st = GlobalStatements(p.module);
    ASSERT_EQ(st.size(), 1u) << c.expr;
    ASSERT_EQ(StatementType(st[0]), ASSIGNMENT) << c.expr;
    EXPECT_EQ(Written([&](FILE *f) { WriteExpr(f, AssignStatRHS(st[0])); }), c.postfix)
        << c.expr;
  }
}

// Numbers with units, MAX_INTEGER, MAX_REAL and the dimension expressions.
TEST_F(Parser, NumbersUnitsAndDimensions) {
  Parsed p = ParseString(
      "GLOBAL;\n"
      "a := 3 {kilometer};\n"
      "b := 2.5 {meter/second};\n"
      "c := MAX_INTEGER;\n"
      "d := MAX_REAL;\n"
      "e := 7;\n"
      "END GLOBAL;\n"
      "UNITS kilometer = {1000*meter}; END UNITS;\n");
  // kilometer is only defined after the GLOBAL block: the first number is
  // refused and the whole block with it.
  EXPECT_EQ(p.result, 0);
  std::string name = Tlm_ModuleBestName(p.module);
  EXPECT_EQ(
      p.messages,
      Fill(
          kErr +
              "Undefined units {kilometer} @:2.\n"
              "  undefined unit in expression\n"
              "  kilometer\n"
              "  ^\n" +
              kErr +
              "Because of a syntax error, the following statements are being "
              "ignored:on line @:7\n"
              "    a := 3;\n    b := 2.5;\n    c := 2147483646;\n    d := 1.79769e+308;\n"
              "    e := 7;\n",
          name));
  p = ParseString(
      "GLOBAL;\n"
      "a := 3 {kilometer};\n"
      "b := 2.5 {meter/second};\n"
      "c := MAX_INTEGER;\n"
      "d := MAX_REAL;\n"
      "e := 7;\n"
      "END GLOBAL;\n");
  EXPECT_EQ(p.messages, "");
  std::vector<Statement *> st = GlobalStatements(p.module);
  ASSERT_EQ(st.size(), 5u);
  const Expr *a = AssignStatRHS(st[0]);
  ASSERT_EQ(ExprType(a), e_real);
  EXPECT_DOUBLE_EQ(ExprRValue(a), 3000.0);
  Dimensions len;
  ParseDim(&len, "L");
  EXPECT_EQ(ExprRDimensions(a), FindOrAddDimen(&len));
  const Expr *b = AssignStatRHS(st[1]);
  EXPECT_DOUBLE_EQ(ExprRValue(b), 2.5);
  EXPECT_EQ(ExprIValue(AssignStatRHS(st[2])), 2147483646);
  EXPECT_EQ(ExprRValue(AssignStatRHS(st[3])), 1.7976931348623137e308);
  EXPECT_EQ(ExprType(AssignStatRHS(st[4])), e_int);

  // Dimensions of ATOM heads, checked through the atoms written back.
  p = ParseString(
      "ATOM acc REFINES real DIMENSION M/T^2 DEFAULT 1 {kilogram/second^2};\nEND acc;\n"
      "ATOM half REFINES real DIMENSION M^(1/2);\nEND half;\n"
      "ATOM neg REFINES real DIMENSION L^-1*T;\nEND neg;\n"
      "ATOM two REFINES real DIMENSION 2;\nEND two;\n"
      "ATOM zero REFINES real DIMENSION M^0;\nEND zero;\n"
      "ATOM len REFINES real DEFAULT 3 {meter};\nEND len;\n");
  EXPECT_EQ(p.messages, "");
  EXPECT_EQ(FirstLine(Definition("acc")),
            "ATOM acc REFINES real DIMENSION M^1*T^-2 DEFAULT 1;");
  EXPECT_EQ(FirstLine(Definition("half")), "ATOM half REFINES real DIMENSION M^(1/2);");
  EXPECT_EQ(FirstLine(Definition("neg")), "ATOM neg REFINES real DIMENSION L^-1*T^1;");
  EXPECT_EQ(FirstLine(Definition("two")),
            "ATOM two REFINES real DIMENSION dimensionless;");
  EXPECT_EQ(FirstLine(Definition("zero")),
            "ATOM zero REFINES real DIMENSION dimensionless;");
  EXPECT_EQ(FirstLine(Definition("len")),
            "ATOM len REFINES real DIMENSION L^1 DEFAULT 3;");
}

// The "Elements in use" counts of the expression, name and set pools.
std::string PoolsInUse() {
  std::string report = Capture([] {
    exprs_pool_report();
    name_pool_report();
    sets_pool_report();
  });
  std::string out;
  size_t at = 0;
  const std::string key = "Elements in use";
  while ((at = report.find(key, at)) != std::string::npos) {
    at += key.size();
    size_t end = report.find('\n', at);
    std::string n = report.substr(at, end - at);
    n.erase(0, n.find_first_not_of(' '));
    n.erase(n.find_last_not_of(' ') + 1);
    out += n + " ";
  }
  return out;
}

// One error case: the model text (parsed as a string), the result and the
// exact messages ("@" stands for the module's name).
struct ErrorCase {
  const char *what;
  std::string text;
  std::string messages;
  std::vector<const char *> defined;    // types that must exist afterwards
  std::vector<const char *> undefined;  // types that must not
  int result = 0;
};

TEST_F(Parser, RefusedInputMessages) {
  const std::vector<ErrorCase> cases = {
      {"declarative statement inside a METHOD",
       "MODEL m;\n  y IS_A real;\nMETHODS\nMETHOD a;\n  x IS_A real;\nEND a;\nEND m;\n",
       kErr +
           "In the method at @:5.\n  IS_A statements are not allowed.\n"
           "  Errors detected in METHOD a of m\n" +
           kErr + "Rejected \"m\" at line @:7.\n\n",
       {},
       {"m"}},
      {"dimension mismatch in an ATOM",
       "ATOM a REFINES real DIMENSION M DEFAULT 2 {second};\nEND a;\n"
       "ATOM b REFINES real DIMENSION L DEFAULT 3.0;\nEND b;\n",
       "Atom dimensions don't match in ATOM a on line @:1.\n"
       "Atom dimensions don't match in ATOM b on line @:3.\n",
       {},
       {"a", "b"}},
      {"END with another name",
       "MODEL m;\nEND n;\n",
       kWarn +
           " MODEL m terminated with\n  END n;     ---expecting:  END m;\n  at @:2.\n",
       {"m"},
       {}},
      {"END WHILE closing a FOR",
       "MODEL m;\n  FOR i IN [1..2] CREATE\n    x[i] IS_A real;\n  END WHILE;\nEND m;\n",
       kWarn + " FOR i terminated with\n  END WHILE;     ---expecting:  END FOR;\n  at "
               "@:4.\n",
       {"m"},
       {}},
      {"syntax error inside a MODEL, next definition accepted",
       "MODEL a;\n  x IS_A real;\n  y IS_A IS_A real;\nEND a;\nMODEL b;\nEND b;\n",
       "syntax error @:3.\n" + kErr +
           "Error in statement input on line @:3\n    type a\n" + kErr +
           "Model definition \"a\" abandoned due to syntax errors.\n" + kErr +
           "Rejected \"a\" at line @:4.\n\n",
       {"b"},
       {"a"}},
      {"damaged definition head, next definition refused too",
       "MODEL a REFINES;\nEND a;\nMODEL b;\nEND b;\nMODEL c;\nEND c;\n",
       "syntax error @:1.\n" + kErr + "Error in definition on line @:1\n    type a\n" +
           kErr + "Model definition \"b\" abandoned due to syntax errors.\n" + kErr +
           "Rejected \"b\" at line @:4.\n\n",
       {"c"},
       {"a", "b"}},
      {"duplicate METHODs",
       "MODEL m;\nMETHODS\nMETHOD z;\nEND z;\nMETHOD a;\nEND a;\nMETHOD z;\n  RUN "
       "a;\nEND z;\n"
       "END m;\n",
       kWarn + ": Duplicate METHOD z rejected at @:9.\n",
       {"m"},
       {}},
      {"ADD METHODS of an unknown type",
       "ADD METHODS IN nothing;\nMETHOD m;\nEND m;\nEND METHODS;\n",
       kErr + ": ADD METHODS called with undefined type (nothing) at @:1.\n",
       {},
       {"nothing"}},
      {"REPLACE METHODS of an unknown type",
       "REPLACE METHODS IN nothing;\nMETHOD m;\nEND m;\nEND METHODS;\n",
       kErr + ": REPLACE METHODS called with undefined type (nothing) at @:1.\n",
       {},
       {}},
      {"undefined type",
       "MODEL m;\n  a IS_A foo;\nEND m;\n",
       kErr + "The IS_A on line @:2\n  uses the undefined type foo.\n" + kErr +
           "Model definition \"m\" abandoned due to syntax errors.\n" + kErr +
           "Rejected \"m\" at line @:3.\n\n",
       {},
       {"m"}},
      {"arguments to a nonmodel type",
       "MODEL m;\n  a IS_A real(3);\n  b WILL_BE real(2);\n  a IS_REFINED_TO "
       "real(1);\nEND m;\n",
       kErr + "The IS_A on line @:2\n  has arguments to the nonmodel type real.\n" +
           kErr +
           "The WILL_BE on line @:3\n  has arguments to the nonmodel type real.\n" +
           kErr +
           "The IS_REFINED_TO on line @:4\n  has arguments to the nonmodel type real.\n" +
           kErr + "Model definition \"m\" abandoned due to syntax errors.\n" + kErr +
           "Rejected \"m\" at line @:5.\n\n",
       {},
       {"m"}},
      {"undefined type in WILL_BE and IS_REFINED_TO",
       "MODEL m;\n  b WILL_BE foo;\n  b IS_REFINED_TO bar;\nEND m;\n",
       kErr + "The WILL_BE on line @:2\n\tuses the undefined type foo.\n" + kErr +
           "The IS_REFINED_TO on line @:3\n\tuses the undefined type bar.\n" + kErr +
           "Model definition \"m\" abandoned due to syntax errors.\n" + kErr +
           "Rejected \"m\" at line @:4.\n\n",
       {},
       {"m"}},
      {"WITH_VALUE on IS_A",
       "MODEL m;\n  a IS_A real WITH_VALUE 3;\nEND m;\nMODEL w(\n  a WILL_BE real "
       "WITH_VALUE 3;\n"
       ");\nEND w;\n",
       kErr + "WITH VALUE clause not allowed in IS_A on line @:2\n    type m\n" + kErr +
           "Model definition \"m\" abandoned due to syntax errors.\n" + kErr +
           "Rejected \"m\" at line @:3.\n\n",
       {"w"},
       {"m"}},
      {"empty subscript",
       "MODEL m;\n  x[] IS_A real;\nEND m;\n",
       kErr + "syntax error at 2\n  Empty set in name definition\n  Name: x[]\n" + kErr +
           "Model definition \"m\" abandoned due to syntax errors.\n" + kErr +
           "Rejected \"m\" at line @:3.\n\n",
       {},
       {"m"}},
      {"missing comma",
       "MODEL m;\n  a b IS_A real;\nEND m;\n",
       "TLM-Error: Missing comma or operator before name b on line @:2\n" + kErr +
           "Model definition \"m\" abandoned due to syntax errors.\n" + kErr +
           "Rejected \"m\" at line @:3.\n\n",
       {},
       {"m"}},
      {"undefined units",
       "MODEL m;\n  x IS_A real;\n  x = 3 {foo};\nEND m;\n",
       kErr + "Undefined units {foo} @:3.\n  undefined unit in expression\n  foo\n  ^\n" +
           kErr + "Model definition \"m\" abandoned due to syntax errors.\n" + kErr +
           "Rejected \"m\" at line @:4.\n\n",
       {},
       {"m"}},
      {"zero denominator in a dimension",
       "ATOM a REFINES real DIMENSION M^(1/0);\nEND a;\n",
       kErr + "Zero denominator in dimension exponent at @:1.\n" + kErr +
           "Atom definition \"a\" abandoned due to syntax errors.\n" + kErr +
           "Rejected \"a\" at line @:2.\n\n",
       {},
       {"a"}},
      {"dimension exponent beyond 16 bits",
       "ATOM a REFINES real DIMENSION M^(40000/3);\nEND a;\n",
       kErr + "Dimension exponent 40000/3 does not fit in 16 bits at @:1.\n" + kErr +
           "Atom definition \"a\" abandoned due to syntax errors.\n" + kErr +
           "Rejected \"a\" at line @:2.\n\n",
       {},
       {"a"}},
      {"undefined function",
       "MODEL m;\n  x IS_A real;\n  y IS_A real;\n  y = foo(x);\nEND m;\n",
       kErr + "Function foo is not defined.\n  File name: @:4\n" + kErr +
           "Model definition \"m\" abandoned due to syntax errors.\n" + kErr +
           "Rejected \"m\" at line @:5.\n\n",
       {},
       {"m"}},
      {"round brackets after SUM",
       "MODEL m;\n  x IS_A real;\n  y IS_A real;\n  y = SUM(x);\nEND m;\n",
       "  You should be using SUM[] not SUM()\nat line @:4.\n" + kErr +
           "Model definition \"m\" abandoned due to syntax errors.\n" + kErr +
           "Rejected \"m\" at line @:5.\n\n",
       {},
       {"m"}},
      {"objective with a relation operator, expression without one",
       "MODEL m;\n  x IS_A real;\n  MAXIMIZE x = 1;\n  x + 1;\nEND m;\n",
       kErr +
           "Objective function contains relation\noperators (=, ==, <, >, <=, >=, !=) on "
           "line @:3\n"
           "    type m\n" +
           kErr +
           "Missing punctuation (,;:) or else\nexpression contains the wrong number of "
           "relation\noperators (=, ==, <, >, <=, >=, !=) preceeding or on line @:4\n    "
           "type m\n" +
           kErr + "Model definition \"m\" abandoned due to syntax errors.\n" + kErr +
           "Rejected \"m\" at line @:5.\n\n",
       {},
       {"m"}},
      {"WHEN, SELECT and SWITCH without parentheses",
       "MODEL m;\n  b IS_A boolean;\n  WHEN b CASE TRUE: END WHEN;\n"
       "  SELECT b CASE TRUE: END SELECT;\n  SWITCH b CASE TRUE: END SWITCH;\nEND m;\n",
       kErr + "() missing in WHEN statement on line @:3\n    type m\n" + kErr +
           "() missing in SELECT statement on line @:4\n    type m\n" + kErr +
           "() missing in SWITCH statement on line @:5\n    type m\n" + kErr +
           "Model definition \"m\" abandoned due to syntax errors.\n" + kErr +
           "Rejected \"m\" at line @:6.\n\n",
       {},
       {"m"}},
      {"CREATE loop with a direction",
       "MODEL m;\n  FOR i IN [1..2] INCREASING CREATE\n  END FOR;\nEND m;\n",
       kErr +
           "FOR loops only accept DECREASING or\nINCREASING in the method section on "
           "line @:3\n"
           "    type m\n" +
           kErr + "Model definition \"m\" abandoned due to syntax errors.\n" + kErr +
           "Rejected \"m\" at line @:4.\n\n",
       {},
       {"m"}},
      {"REQUIRE and PROVIDE without quotes",
       "REQUIRE base.tlm;\nPROVIDE other;\nMODEL m;\nEND m;\n",
       kErr + "REQUIRE statement syntax is ``REQUIRE \"filename\";'' on line @:1\n" +
           kErr + "PROVIDE statement syntax is ``PROVIDE \"filename\";'' on line @:2\n",
       {"m"},
       {}},
      {"bad DEFINITION",
       "DEFINITION thing\n  a IS_A real;\nEND thing;\n",
       kErr + "Bad type passed to DEFINITION statement on line @:3\n    type thing\n" +
           kErr + "Rejected \"thing\" at line @:3.\n\n",
       {},
       {"thing"}},
      {"integers that do not fit 32 bits",
       "CONSTANT big REFINES integer_constant :== 3000000000;\n"
       "MODEL m;\n  x IS_A real;\n  x = 4000000000;\nEND m;\n",
       kErr + "Integer 3000000000 does not fit in 32 bits at @:1.\n" +
           "Tlm-Error:   Constant definition \"big\" abandoned due to syntax errors.\n" +
           kErr + "Rejected \"big\" at line @:1.\n\n" + kErr +
           "Integer 4000000000 does not fit in 32 bits at @:4.\n" + kErr +
           "Model definition \"m\" abandoned due to syntax errors.\n" + kErr +
           "Rejected \"m\" at line @:5.\n\n",
       {},
       {"big", "m"}},
      {"compound ALIASES checks",
       "MODEL m;\n  a, b[s] ALIASES (x, y) WHERE s, t IS_A set OF integer_constant;\n"
       "  c[s] ALIASES (x) WHERE s IS_A real OF integer_constant;\n"
       "  d[s] ALIASES (x) WHERE s IS_A set OF real_constant WITH_VALUE (1, 2);\nEND "
       "m;\n",
       kErr + "Compound ALIASES allows only 1 LHS name. Found:\na, b[s]\n" + kErr +
           "Compound ALIASES/IS_A allows only 1 LHS name. Found:\ns, t\n" + kErr +
           "Compound ALIASES statement requires IS_A set. Found real.\n" + kErr +
           "Compound ALIASES IS_A statement requires integer_constant or "
           "symbol_constant.\n"
           "\tFound real_constant.\n" +
           kErr + "Model definition \"m\" abandoned due to syntax errors.\n" + kErr +
           "Rejected \"m\" at line @:5.\n\n",
       {},
       {"m"}},
      {"GLOBAL in a string is kept", "GLOBAL;\n  x := 1;\nEND GLOBAL;\n", "", {}, {}},
      {"a unit defined inside a MODEL",
       "DEFINITION relation\nEND relation;\n"
       "MODEL m;\n  UNITS\n    furlong = {201.168*meter};\n  END UNITS;\n  x IS_A real;\n"
       "  x = 1 {furlong};\nEND m;\n",
       "",
       {"m"},
       {}},
  };
  g_parser_model_definer = CreateModelTypeDef;
  for (const ErrorCase &c : cases) {
    Empty();
    std::string in_use = PoolsInUse();
    Parsed p = ParseString(c.text);
    EXPECT_EQ(p.result, c.result) << c.what;
    EXPECT_EQ(p.messages, Fill(c.messages, Tlm_ModuleBestName(p.module))) << c.what;
    for (const char *t : c.defined)
      EXPECT_NE(FindType(AddSymbol(t)), nullptr) << c.what << t;
    for (const char *t : c.undefined)
      EXPECT_EQ(FindType(AddSymbol(t)), nullptr) << c.what << t;
    // Nothing of refused input stays behind.
    if (c.defined.empty() && !c.messages.empty()) {
      EXPECT_EQ(PoolsInUse(), in_use) << c.what;
    }
  }
}

// The definer sees exactly the statements the parser kept: sorted METHODs
// without the duplicate, a UNITS block leaves no statement, GLOBAL in a
// string module is held by the module.
TEST_F(Parser, WhatTheDefinerAndTheModuleReceive) {
  ParseString(
      "MODEL m;\nMETHODS\nMETHOD z;\nEND z;\nMETHOD a;\nEND a;\nMETHOD z;\n  RUN a;\nEND "
      "z;\n"
      "END m;\n");
  EXPECT_EQ(g_models,
            "MODEL m REFINES - UNIVERSAL 0 ERRORS 0\nBODY\nMETHOD a;\nEND a;\nMETHOD z;\n"
            "END z;\n");
  g_models.clear();
  ParseString(
      "MODEL u;\n  UNITS\n    furlong = {201.168*meter};\n  END UNITS;\n  x IS_A "
      "real;\nEND u;\n");
  EXPECT_EQ(g_models, "MODEL u REFINES - UNIVERSAL 0 ERRORS 0\nBODY\n    x IS_A real;\n");
  const Units *f = LookupUnits("furlong");
  ASSERT_NE(f, nullptr);
  EXPECT_DOUBLE_EQ(f->factor, 201.168);
  Parsed p = ParseString("GLOBAL;\n  x := 1;\nEND GLOBAL;\n");
  std::vector<Statement *> st = GlobalStatements(p.module);
  ASSERT_EQ(st.size(), 1u);
  EXPECT_EQ(Written([&](FILE *f2) { WriteStatement(f2, st[0], 0); }), "x := 1;\n");
}

// The fields of the statements whose writers do not show everything.
TEST_F(Parser, StatementFields) {
  Parsed p = ParseString(
      "GLOBAL;\n"
      "  g: gfunc(a, b; 7) IN t;\n"
      "  bb: bfunc(a, b : INPUT; c : OUTPUT; d : DATA);\n"
      "  RUN tp::meth;\n"
      "  FOR i IN s DO END FOR;\n"
      "  FOR i IN s CREATE END FOR;\n"
      "  CALL f(1, 2);\n"
      "  y[1].z \"a compound note\" := 1;\n"
      "  STOP {halt};\n"
      "  x[1..3, 5] := [];\n"
      "END GLOBAL;\n"
      "CONSTANT k REFINES real_constant;\n");
  ASSERT_EQ(p.messages, "");
  std::vector<Statement *> st = GlobalStatements(p.module);
  ASSERT_EQ(st.size(), 9u);
  auto name = [](const Name *n) {
    char *text = WriteNameString(n);
    std::string out = text != nullptr ? text : "-";
    free(text);
    return out;
  };
  auto vlist = [](const VariableList *vl) {
    return Written([&](FILE *f) { PrintVariableList(f, vl); });
  };
  ASSERT_EQ(StatementType(st[0]), EXTERNAL);
  EXPECT_EQ(ExternalStatMode(st[0]), EXTERNAL_GLASS_BOX);
  EXPECT_EQ(name(ExternalStatRelName(st[0])), "g");
  EXPECT_STREQ(ExternalStatFuncName(st[0]), "gfunc");
  EXPECT_EQ(vlist(ExternalStatVarList(st[0])), "a, b");
  EXPECT_EQ(name(ExternalStatData(st[0])), "7");
  EXPECT_EQ(name(ExternalStatScope(st[0])), "t");
  ASSERT_EQ(StatementType(st[1]), EXTERNAL);
  EXPECT_EQ(ExternalStatMode(st[1]), EXTERNAL_BLACK_BOX);
  EXPECT_EQ(vlist(ExternalStatVarList(st[1])), "a, b, c");
  EXPECT_EQ(name(ExternalStatData(st[1])), "d");
  EXPECT_EQ(ExternalStatScope(st[1]), nullptr);
  ASSERT_EQ(StatementType(st[2]), RUN);
  EXPECT_EQ(name(RunStatName(st[2])), "meth");
  EXPECT_EQ(name(RunStatAccess(st[2])), "tp");
  ASSERT_EQ(StatementType(st[3]), FOR);
  EXPECT_EQ(ForLoopOrder(st[3]), FOR_INCREASING);
  EXPECT_EQ(ForLoopKind(st[3]), FOR_DO);
  EXPECT_EQ(ForLoopOrder(st[4]), FOR_ORDER_NONE);
  EXPECT_EQ(ForLoopKind(st[4]), FOR_CREATE);
  ASSERT_EQ(StatementType(st[5]), CALL);
  EXPECT_STREQ(CallStatId(st[5]), "f");
  EXPECT_EQ(SetLength(CallStatArgs(st[5])), 2);
  EXPECT_EQ(name(AssignStatVar(st[6])), "y[1].z");
  ASSERT_EQ(StatementType(st[7]), FLOW_CONTROL);
  EXPECT_EQ(FlowStatControl(st[7]), FLOW_STOP);
  EXPECT_STREQ(BracedTextString(FlowStatMessage(st[7])), "halt");
  Name *sub = NextName(AssignStatVar(st[8]));
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(SetLength(NameSetPtr(sub)), 2);
  EXPECT_EQ(SetType(NameSetPtr(sub)), 1);
  EXPECT_EQ(SetType(NextSet(NameSetPtr(sub))), 0);
  EXPECT_EQ(ExprSValue(AssignStatRHS(st[8])), nullptr);
  // The inline note of the GLOBAL block was committed with the constant.
  gl_list_t notes = GetNotes(GetNotesLoadedLibrariesId(), nd_wild, GetNotesInlineLang(),
                             nd_wild, nd_wild, nd_name);
  ASSERT_EQ(gl_length(notes), 1u);
  const Note *n = static_cast<const Note *>(gl_fetch(notes, 1));
  EXPECT_STREQ(BracedTextString(GetNoteText(n)), "a compound note");
  EXPECT_EQ(GetNoteType(n), nullptr);
  EXPECT_EQ(GetNoteId(n), nullptr);
  gl_destroy(notes);
}

// IMPORT names the shared library; this build loads nothing.
TEST_F(Parser, LibraryImport) {
  EXPECT_EQ(ExtLibrarySymbolName("stufflib"), AddSymbol("stufflib.so.1.0"));
  EXPECT_EQ(ExtLibrarySymbolName(nullptr), nullptr);
  int r = -1;
  std::string out =
      Capture([&] { r = LoadExtLibraryStatic(AddSymbol("x.so.1.0"), nullptr); });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(out,
            "This version of TRELMO was built with static linking\n"
            "Libraries have been preloaded\n");
}

// With relation parsing off, a real relation is dropped without a message;
// a logical relation is kept.
TEST_F(Parser, RelationParsingSwitch) {
  SetParseRelations(0);
  ParseString(
      "MODEL m;\n  x, y IS_A real;\n  x = y;\n  p, q IS_A boolean;\n  p == q;\nEND m;\n");
  EXPECT_EQ(g_models,
            "MODEL m REFINES - UNIVERSAL 0 ERRORS 0\nBODY\n    x, y IS_A real;\n"
            "    p, q IS_A boolean;\n    p q ==;\n");
}

// The loading door: a file that cannot be opened reads nothing; a file read
// without relations skips them and leaves the switch on again; a parse
// abandoned inside a REQUIREd file closes every module it left open.
TEST_F(Parser, LoadingThroughTheDoorClosesWhatItOpened) {
  front_end_test::TempDir dir;
  Module *m = reinterpret_cast<Module *>(1);
  int status = 99;
  std::string messages = Capture([&] {
    EXPECT_EQ(Tlm_LoadModelFile(dir.File("none.tlm").c_str(), 1, &m, &status),
              LOAD_NOT_OPENED);
  });
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(status, MOD_NOT_FOUND);

  const std::string plain =
      dir.Write("plain.tlm",
                "MODEL m;\n  x, y IS_A real;\n  x = y;\n  p, q IS_A boolean;\nEND m;\n");
  g_models.clear();
  EXPECT_EQ(Tlm_LoadModelFile(plain.c_str(), 0, &m, &status), LOAD_PARSED);
  EXPECT_NE(m, nullptr);
  EXPECT_EQ(status, MOD_NEW);
  EXPECT_EQ(ParseRelationsFlag(), 1);
  EXPECT_EQ(g_models,
            "MODEL m REFINES - UNIVERSAL 0 ERRORS 0\nBODY\n    x, y IS_A real;\n"
            "    p, q IS_A boolean;\n");

  const std::string broken =
      dir.Write("broken.tlm", "MODEL d;\n  x IS_A real;\n  x = " + std::string(200, '(') +
                                  "1" + std::string(200, ')') + ";\nEND d;\n");
  const std::string outer =
      dir.Write("outer.tlm", "REQUIRE \"" + broken + "\";\nMODEL n;\nEND n;\n");
  messages = Capture([&] {
    EXPECT_EQ(
        Tlm_LoadModelString(("REQUIRE \"" + outer + "\";\n").c_str(), "t", &m, &status),
        LOAD_ABANDONED);
  });
  EXPECT_NE(m, nullptr);
  EXPECT_EQ(Tlm_CurrentModule(), nullptr) << messages;
}

// Long expressions keep every term in postfix order: a relation of 3,000
// products and quotients joined by + and -, and a logical relation of 3,000
// operands joined by OR and AND, written back term for term. The same
// expression cut short by a syntax error leaves no term behind.
TEST_F(Parser, LongExpressionsKeepTheirTermsInOrder) {
  constexpr int kOperands = 3000;
  std::string relation = "    r: ";
  std::string relation_postfix = "    r : ";
  std::string logical = "    l: ";
  std::string logical_postfix = "    l : ";
  for (int k = 0; k < kOperands; k++) {
    const std::string a = "a" + std::to_string(k);
    const std::string b = "b" + std::to_string(k);
    const std::string p = "p" + std::to_string(k);
    const char *join = k % 2 == 1 ? " + " : " - ";
    const char *join_postfix = k % 2 == 1 ? " +" : " -";
    if (k > 0) relation += join;
    switch (k % 4) {
      case 0:
        relation += a + " * " + b;
        relation_postfix += a + " " + b + " *";
        break;
      case 1:
        relation += a + " / " + b;
        relation_postfix += a + " " + b + " /";
        break;
      case 2:
        relation += "-" + a + " * " + b;
        relation_postfix += a + " - " + b + " *";
        break;
      default:
        relation += "sin(" + a + " + " + b + ")";
        relation_postfix += a + " " + b + " + sin";
        break;
    }
    if (k > 0) relation_postfix += join_postfix;
    relation_postfix += " ";
    if (k > 0) logical += k % 3 == 0 ? " AND " : " OR ";
    logical += k % 5 == 0 ? "NOT " + p : p;
    logical_postfix += p + (k % 5 == 0 ? " NOT" : "");
    if (k > 0) logical_postfix += k % 3 == 0 ? " AND" : " OR";
    logical_postfix += " ";
    if (k % 10 == 9) {
      relation += "\n";
      logical += "\n";
    }
  }
  relation += " = c;\n";
  relation_postfix += "c =;\n";
  logical += " == TRUE;\n";
  logical_postfix += "TRUE ==;\n";
  Parsed p = ParseString("MODEL m;\n" + relation + logical + "END m;\n");
  EXPECT_EQ(p.messages, "");
  EXPECT_EQ(g_models, "MODEL m REFINES - UNIVERSAL 0 ERRORS 0\nBODY\n" +
                          relation_postfix + logical_postfix);

  const std::string in_use = PoolsInUse();
  Parsed cut = ParseString("MODEL m;\n" + relation.substr(0, relation.size() / 2) +
                           " + ;\nEND m;\n");
  EXPECT_NE(cut.messages.find("syntax error"), std::string::npos);
  EXPECT_EQ(PoolsInUse(), in_use);
}

// GLOBAL statements in a file are refused and written out.
TEST_F(Parser, GlobalInAFile) {
  Parsed p = ParseFile(kModels + "/global.tlm");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(
      p.messages,
      Fill(kErr +
               "GLOBAL statements can only be made interactively. Ignoring on line @:6\n"
               "    x := 1;\n",
           kModels + "/global.tlm"));
  EXPECT_EQ(Tlm_ModuleStatements(p.module), nullptr);
}

// A file that ends inside a damaged definition, or a parse that is
// abandoned, leaves nothing behind that could refuse the next file's first
// definition or attach notes to it.
TEST_F(Parser, BrokenFileThenGoodFile) {
  // Abandoned: the input ends while a damaged statement is skipped.
  Parsed broken =
      ParseString("ATOM a REFINES real;\n  x \"stray note\" IS_A real;\nMODEL b REFINES");
  EXPECT_EQ(broken.result, 1);
  EXPECT_EQ(broken.messages, Fill("syntax error @:3.\n" + kErr +
                                      "End of file reached in a type definition.\n"
                                      "\tIncomplete definition for a on line @:3\n",
                                  Tlm_ModuleBestName(broken.module)));
  // Accepted with an error: the file ends in a damaged definition head.
  broken = ParseString("MODEL b REFINES");
  EXPECT_EQ(broken.result, 0);
  EXPECT_EQ(broken.messages,
            Fill(kErr +
                     "End of file reached in a type definition.\n"
                     "\tIncomplete definition for b on line @:1\n"
                     "syntax error at end of input.\n" +
                     kErr + "Error in definition on line <UNKNOWN>:1\n    type b\n",
                 Tlm_ModuleBestName(broken.module)));
  EXPECT_EQ(ParserErrorCount(), 1);
  Parsed good = ParseFile(kModels + "/base.tlm");
  EXPECT_EQ(good.result, 0);
  EXPECT_EQ(good.messages, "");
  for (const char *n : kBaseTypes) EXPECT_NE(FindType(AddSymbol(n)), nullptr) << n;
  EXPECT_EQ(NotesOf("a"), std::vector<std::string>{});
  EXPECT_EQ(NotesOf("relation"), std::vector<std::string>{});
}

// Nesting deeper than the parser's stack: "yacc stack overflow", result 1,
// the definitions before it kept, nothing after it read, no leak (the
// sanitizer build checks), and no note of the abandoned definition kept.
TEST_F(Parser, DeepNestingOverflowsTheStack) {
  std::string in_use = PoolsInUse();
  std::string deep =
      "ATOM a REFINES real;\nEND a;\nMODEL m;\n  x \"lost\" IS_A real;\n  x = ";
  for (int i = 0; i < 200; i++) deep += "(";
  deep += "1";
  for (int i = 0; i < 200; i++) deep += ")";
  deep += ";\nEND m;\nATOM c REFINES real;\nEND c;\n";
  Parsed p = ParseString(deep);
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.messages, Fill("yacc stack overflow @:5.\n", Tlm_ModuleBestName(p.module)));
  EXPECT_NE(FindType(AddSymbol("a")), nullptr);
  EXPECT_EQ(FindType(AddSymbol("m")), nullptr);
  EXPECT_EQ(FindType(AddSymbol("c")), nullptr);
  EXPECT_EQ(ParserErrorCount(), 0);
  EXPECT_EQ(PoolsInUse(), in_use);
  // The next parse starts clean: its definition is accepted and gets only
  // its own note.
  Parsed next = ParseString("CONSTANT k REFINES real_constant :== 2 \"two\";\n");
  EXPECT_EQ(next.result, 0);
  EXPECT_EQ(NotesOf("m"), std::vector<std::string>{});
  EXPECT_EQ(NotesOf("k"), std::vector<std::string>{"inline|SELF|-|two|1"});
  EXPECT_NE(FindType(AddSymbol("k")), nullptr);
}

// Without a MODEL definer installed, MODEL definitions are refused.
TEST_F(Parser, NoModelDefiner) {
  g_parser_model_definer = nullptr;
  Parsed p =
      ParseString("MODEL m;\n  x IS_A real;\nMETHODS\nMETHOD a;\nEND a;\nEND m;\n");
  EXPECT_EQ(p.messages,
            Fill(kErr + "Rejected \"m\" at line @:6.\n\n", Tlm_ModuleBestName(p.module)));
  EXPECT_EQ(FindType(AddSymbol("m")), nullptr);
}

// Values of one definition never leak into the next (every DEFAULT and
// constant value alternative sets kind and value).
TEST_F(Parser, ValuesDoNotCarryOver) {
  Parsed p = ParseString(
      "UNIVERSAL CONSTANT a REFINES integer_constant :== 3;\n"
      "CONSTANT b REFINES integer_constant;\n"
      "ATOM f REFINES boolean DEFAULT TRUE;\nEND f;\n"
      "ATOM r REFINES real;\nEND r;\n"
      "ATOM s REFINES symbol DEFAULT 'x';\nEND s;\n"
      "ATOM i REFINES integer DEFAULT 4;\nEND i;\n");
  EXPECT_EQ(p.messages, "");
  EXPECT_EQ(Definition("b"), "CONSTANT b REFINES integer_constant;\n\n");
  EXPECT_EQ(Definition("r"), "ATOM r REFINES real DIMENSION *;\nMETHODS\nEND r;\n\n");
  EXPECT_EQ(Definition("i"), "ATOM i REFINES integer DEFAULT 4;\nMETHODS\nEND i;\n\n");
  // A default of the wrong kind is refused by the definer.
  p = ParseString("ATOM w REFINES real DEFAULT 'x';\nEND w;\n");
  EXPECT_EQ(FindType(AddSymbol("w")), nullptr);
  EXPECT_NE(p.messages.find("Rejected \"w\""), std::string::npos) << p.messages;
}

// An integer literal beyond 32 bits is a real value for real types and a
// counted error for integer ones.
TEST_F(Parser, WideIntegerLiteralsInConstantsAndDefaults) {
  Parsed p = ParseString(
      "UNIVERSAL CONSTANT big REFINES real_constant :== 3000000000;\n"
      "ATOM wide REFINES real DEFAULT 3000000000;\nEND wide;\n");
  EXPECT_EQ(p.messages, "");
  ASSERT_NE(FindType(AddSymbol("big")), nullptr);
  EXPECT_EQ(GetConstantDefReal(FindType(AddSymbol("big"))), 3e9);
  EXPECT_EQ(Definition("wide"),
            "ATOM wide REFINES real DIMENSION dimensionless DEFAULT 3e+09;\nMETHODS\nEND "
            "wide;\n\n");
  p = ParseString("CONSTANT ibig REFINES integer_constant :== 3000000000;\n");
  EXPECT_NE(p.messages.find("Integer 3000000000 does not fit in 32 bits"),
            std::string::npos)
      << p.messages;
  EXPECT_EQ(FindType(AddSymbol("ibig")), nullptr);
  p = ParseString("ATOM iwide REFINES integer DEFAULT 3000000000;\nEND iwide;\n");
  EXPECT_NE(p.messages.find("does not fit in 32 bits"), std::string::npos) << p.messages;
  EXPECT_EQ(FindType(AddSymbol("iwide")), nullptr);
}

// A relation DEFINITION read with a syntax error is refused, not stored
// with a damaged body.
TEST_F(Parser, DamagedRelationDefinitionIsRefused) {
  Parsed p = ParseString(
      "DEFINITION logic_relation\n  x IS_A IS_A boolean;\nEND logic_relation;\n");
  EXPECT_NE(p.messages.find("Rejected \"logic_relation\""), std::string::npos)
      << p.messages;
}

// An empty text and one of comments only hold no definitions; reserved
// words are syntax errors.
TEST_F(Parser, EmptyInputAndReservedWords) {
  EXPECT_EQ(ParseString("").messages, "");
  EXPECT_EQ(ParseString("(* nothing here *)\n").messages, "");
  Parsed p = ParseString("MODEL m;\n  ARRAY x;\nEND m;\n");
  EXPECT_EQ(p.messages, Fill("syntax error @:2.\n" + kErr +
                                 "Error in statement input on line @:2\n    type m\n" +
                                 kErr + "Rejected \"m\" at line @:3.\n\n",
                             Tlm_ModuleBestName(p.module)));
  p = ParseString("MODEL m;\n  f IS_A g REFINES h;\nEND m;\n");
  EXPECT_NE(p.messages.find("syntax error"), std::string::npos);
}

// The head lists of a MODEL whose definition was abandoned by recovery are
// destroyed by the next MODEL head, by a GLOBAL block, or when the next parse
// starts; nothing of them stays behind.
TEST_F(Parser, HeadListsLeftByARecoveryAreDestroyed) {
  const std::string damaged =
      "MODEL a(\n  x IS_A real;\n) WHERE (\n  x == x;\n) REFINES r(\n  y :== 1;\n);\n"
      "END a junk;\n";
  const std::string in_use = PoolsInUse();
  for (const char *next :
       {"MODEL b(\n  z IS_A real;\n);\nEND b;\n", "GLOBAL;\nEND GLOBAL;\n", ""}) {
    Parsed p = ParseString(damaged + next);
    EXPECT_NE(p.messages.find("Error in definition"), std::string::npos) << next;
    if (*next == '\0') ParseString("");
    EXPECT_EQ(PoolsInUse(), in_use) << next;
  }
  EXPECT_EQ(FindType(AddSymbol("a")), nullptr);
  EXPECT_EQ(FindType(AddSymbol("b")), nullptr);
}

}  // namespace
