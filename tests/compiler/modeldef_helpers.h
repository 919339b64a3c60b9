// Shared by the MODEL-definition tests (lint, parameter reduction, body
// checks, model definitions): a type library with the built-in types and the
// relation types, builders for names with subscripts, expressions over them
// and the statements MODEL bodies hold, and a call of the MODEL definer that
// captures what it prints.
#ifndef TLM_TESTS_COMPILER_MODELDEF_HELPERS_H
#define TLM_TESTS_COMPILER_MODELDEF_HELPERS_H

#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <string>
#include <vector>

#include "compiler/childtable.h"
#include "compiler/modeldef.h"
#include "compiler/statio.h"
#include "compiler/typelint.h"
#include "typedef_helpers.h"

namespace model_test {

using stat_test::L;
using stat_test::Sym;
using typedef_test::CaptureStreams;
using typedef_test::Output;

Expr *Ex(const std::string &text);

// A name from "a[i][1..n].b[2, k]": identifiers separated by dots, each
// followed by subscripts whose elements are expressions or ranges (an
// expression inside a subscript has no blanks).
inline Name *Nm(const std::string &text) {
  Name *head = nullptr;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '.') {
      i++;
      continue;
    }
    if (text[i] == '[') {
      int depth = 0;
      size_t j = i;
      for (; j < text.size(); j++) {
        if (text[j] == '[') depth++;
        if (text[j] == ']' && --depth == 0) break;
      }
      std::string inner = text.substr(i + 1, j - i - 1);
      Set *set = nullptr;
      size_t start = 0;
      int d = 0;
      for (size_t k = 0; k <= inner.size(); k++) {
        if (k < inner.size() && inner[k] == '[') d++;
        if (k < inner.size() && inner[k] == ']') d--;
        if (k == inner.size() || (inner[k] == ',' && d == 0)) {
          std::string el = inner.substr(start, k - start);
          while (!el.empty() && el[0] == ' ') el.erase(0, 1);
          size_t dots = el.find("..");
          Set *node = dots == std::string::npos ? CreateSingleSet(Ex(el))
                                                : CreateRangeSet(Ex(el.substr(0, dots)),
                                                                 Ex(el.substr(dots + 2)));
          set = AppendSetElements(set, node);
          start = k + 1;
        }
      }
      head = AppendName(head, CreateSetName(set));
      i = j + 1;
      continue;
    }
    size_t j = i;
    while (j < text.size() && text[j] != '.' && text[j] != '[') j++;
    head = AppendName(
        head, CreateIdName(AddSymbol(text.substr(i, j - i).c_str()), NAME_IS_IDENTIFIER));
    i = j;
  }
  return head;
}

// A postfix expression from blank-separated terms: integers, names (with
// subscripts, see Nm), the operators of stat_test::E and "[a,b]" set terms.
inline Expr *Ex(const std::string &text) {
  Expr *head = nullptr;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') i++;
    if (i >= text.size()) break;
    size_t j = i;
    int depth = 0;
    while (j < text.size() && (text[j] != ' ' || depth > 0)) {
      if (text[j] == '[') depth++;
      if (text[j] == ']') depth--;
      j++;
    }
    std::string t = text.substr(i, j - i);
    i = j;
    Expr *term = nullptr;
    if (t[0] == '[') {
      Name *tmp = Nm("x" + t);
      Set *set = CopySetList(NameSetPtr(NextName(tmp)));
      DestroyName(tmp);
      term = NewSetTerm(set);
    } else if (isdigit(static_cast<unsigned char>(t[0])) ||
               (!isalpha(static_cast<unsigned char>(t[0])) && t[0] != '_')) {
      term = stat_test::E(t);
    } else if (t == "AND" || t == "OR" || t == "TRUE" || t == "FALSE") {
      term = stat_test::E(t);
    } else {
      term = NewNameTerm(Nm(t));
    }
    head = AppendTerms(head, term);
  }
  return head;
}

inline Set *Args(std::initializer_list<const char *> elements) {
  Set *head = nullptr;
  for (const char *el : elements) {
    std::string e(el);
    size_t dots = e.find("..");
    Set *node = dots == std::string::npos
                    ? CreateSingleSet(Ex(e))
                    : CreateRangeSet(Ex(e.substr(0, dots)), Ex(e.substr(dots + 2)));
    head = AppendSetElements(head, node);
  }
  return head;
}

inline VariableList *Vars(std::initializer_list<const char *> names) {
  VariableList *head = nullptr;
  for (const char *n : names) head = AppendVariableList(head, NewVariableListNode(Nm(n)));
  return head;
}

// Statements, each with the line given (0 keeps the scanner's).
inline Statement *At(Statement *s, unsigned long line) {
  if (line != 0) s->line = line;
  return s;
}
inline Statement *IsA(const char *var, const char *type, Set *args = nullptr,
                      const char *of = nullptr) {
  return NewIsAStatement(Vars({var}), Sym(type), args, of != nullptr ? Sym(of) : nullptr);
}
inline Statement *IsAs(std::initializer_list<const char *> vars, const char *type) {
  return NewIsAStatement(Vars(vars), Sym(type), nullptr, nullptr);
}
inline Statement *WillBe(const char *var, const char *type, Expr *value = nullptr,
                         Set *args = nullptr) {
  return NewWillBeStatement(Vars({var}), Sym(type), args, nullptr, value);
}
inline Statement *Refine(const char *var, const char *type, Set *args = nullptr) {
  return NewRefinesStatement(Vars({var}), Sym(type), args);
}
inline Statement *Alias(const char *lhs, const char *rhs) {
  return NewAliasesStatement(Vars({lhs}), Nm(rhs));
}
inline Statement *Rel(const char *name, const char *expr) {
  return NewRelationStatement(name != nullptr ? Nm(name) : nullptr, Ex(expr));
}
inline Statement *LogRel(const char *name, const char *expr) {
  return NewLogicalRelationStatement(name != nullptr ? Nm(name) : nullptr, Ex(expr));
}
inline Statement *CAsg(const char *var, const char *expr) {
  return NewConstantAssignmentStatement(Nm(var), Ex(expr));
}
inline Statement *Asg(const char *var, const char *expr) {
  return NewAssignmentStatement(Nm(var), Ex(expr));
}
inline Statement *For(const char *index, const char *set, StatementList *body,
                      int kind = FOR_CREATE) {
  return NewForStatement(Sym(index), Ex(set), body, FOR_ORDER_NONE, kind);
}
inline Statement *When(const char *name, StatementList *case_list) {
  return NewWhenStatement(name != nullptr ? Nm(name) : nullptr, Vars({"sw"}),
                          stat_test::WhC({{Args({"TRUE"}), case_list}}));
}

// A METHOD list with one METHOD per (name, statements) pair.
inline gl_list_t Methods(
    std::initializer_list<std::pair<const char *, StatementList *>> ms) {
  gl_list_t list = gl_create(ms.size() + 1);
  for (auto &m : ms) gl_append(list, CreateProcedure(Sym(m.first), m.second));
  gl_sort(list, CmpProcedureNames);
  return list;
}

// The pieces of a MODEL definition; the lists default to none.
struct Def {
  const char *name = "m";
  const char *refines = nullptr;
  StatementList *body = nullptr;
  StatementList *params = nullptr;
  StatementList *reductions = nullptr;
  StatementList *where = nullptr;
  gl_list_t methods = nullptr;
  int universal = 0;
  int errors = 0;
};

// A library with the built-in types and the relation types; the parser
// warning threshold is 0 during each test.
class ModelTest : public typedef_test::TypeLibraryTest {
 protected:
  void SetUp() override {
    TypeLibraryTest::SetUp();
    Keep(CreateRelationTypeDef(nullptr, Sym("relation"), L({}), nullptr));
    Keep(CreateLogRelTypeDef(nullptr, Sym("logic_relation"), L({}), nullptr));
    g_parser_warnings = 0;
  }
  void TearDown() override {
    EXPECT_EQ(ChildEntryCount(), 0u);
    EXPECT_EQ(g_lint_depth, 0);
    g_parser_warnings = 0;
    TypeLibraryTest::TearDown();
  }
  // Runs the definer; *out gets what it printed on the error stream.
  static TypeDescription *Define(const Def &d, std::string *out = nullptr) {
    TypeDescription *t = nullptr;
    Output o = CaptureStreams([&] {
      t = CreateModelTypeDef(Sym(d.name), d.refines != nullptr ? Sym(d.refines) : nullptr,
                             nullptr, d.universal, d.body != nullptr ? d.body : L({}),
                             d.methods, d.params, d.reductions, d.where, d.errors);
    });
    if (out != nullptr) *out = o.err + o.warn;
    return t;
  }
  // Defines and enters the type in the library; fails the test when refused.
  static TypeDescription *DefineKept(const Def &d) {
    std::string out;
    TypeDescription *t = Define(d, &out);
    EXPECT_NE(t, nullptr) << out;
    if (t == nullptr) return nullptr;
    return Keep(t);
  }
};

}  // namespace model_test

#endif
