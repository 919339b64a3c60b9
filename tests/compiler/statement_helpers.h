// Shared by the statement, statement-list and statement-writer tests (which
// run with the compiler started, tests/support/start_up.h): small builders for names,
// variable lists, postfix expressions, sets and statement lists, a walker over every
// nested statement, and capture of what a writer prints.
#ifndef TLM_TESTS_COMPILER_STATEMENT_HELPERS_H
#define TLM_TESTS_COMPILER_STATEMENT_HELPERS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/dimen.h"
#include "compiler/expr.h"
#include "compiler/name.h"
#include "compiler/sets.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "compiler/symtab.h"
#include "front_end_helpers.h"
#include "tests/support/capture.h"
#include "tests/support/start_up.h"

namespace stat_test {

inline Symbol Sym(const char *s) { return AddSymbol(s); }

// A name from "a.b.c" (identifier nodes only).
inline Name *N(const std::string &text) {
  Name *head = nullptr;
  std::stringstream ss(text);
  std::string part;
  while (std::getline(ss, part, '.')) {
    head = AppendName(head, CreateIdName(AddSymbol(part.c_str()), NAME_IS_IDENTIFIER));
  }
  return head;
}

// A variable list of the names given.
inline VariableList *VL(std::initializer_list<const char *> names) {
  VariableList *head = nullptr;
  for (const char *n : names) head = AppendVariableList(head, NewVariableListNode(N(n)));
  return head;
}

// A postfix expression from blank-separated terms: integers, identifiers
// (names with dots) and the operators + - * / ^ = < > <= >= <> == != AND OR.
inline Expr *E(const std::string &text) {
  Expr *head = nullptr;
  std::stringstream ss(text);
  std::string t;
  while (ss >> t) {
    Expr *term = nullptr;
    if (t == "+")
      term = NewOperatorTerm(e_plus);
    else if (t == "-")
      term = NewOperatorTerm(e_minus);
    else if (t == "*")
      term = NewOperatorTerm(e_times);
    else if (t == "/")
      term = NewOperatorTerm(e_divide);
    else if (t == "^")
      term = NewOperatorTerm(e_power);
    else if (t == "=")
      term = NewOperatorTerm(e_equal);
    else if (t == "<")
      term = NewOperatorTerm(e_less);
    else if (t == ">")
      term = NewOperatorTerm(e_greater);
    else if (t == "<=")
      term = NewOperatorTerm(e_lesseq);
    else if (t == ">=")
      term = NewOperatorTerm(e_greatereq);
    else if (t == "<>")
      term = NewOperatorTerm(e_notequal);
    else if (t == "==")
      term = NewOperatorTerm(e_boolean_eq);
    else if (t == "!=")
      term = NewOperatorTerm(e_boolean_neq);
    else if (t == "AND")
      term = NewOperatorTerm(e_and);
    else if (t == "OR")
      term = NewOperatorTerm(e_or);
    else if (t == "TRUE")
      term = NewTrueTerm();
    else if (t == "FALSE")
      term = NewFalseTerm();
    else if (isdigit(static_cast<unsigned char>(t[0])))
      term = CreateIntExpr(std::stoi(t));
    else
      term = NewNameTerm(N(t));
    head = AppendTerms(head, term);
  }
  return head;
}

// A set list from element texts; "lo..hi" makes a range of two expressions.
inline Set *S(std::initializer_list<const char *> elements) {
  Set *head = nullptr;
  for (const char *el : elements) {
    std::string e(el);
    size_t dots = e.find("..");
    Set *node = dots == std::string::npos
                    ? CreateSingleSet(E(e))
                    : CreateRangeSet(E(e.substr(0, dots)), E(e.substr(dots + 2)));
    head = AppendSetElements(head, node);
  }
  return head;
}

// A statement list taking over the references of the statements given.
inline StatementList *L(std::initializer_list<Statement *> stats) {
  gl_list_t l = gl_create(stats.size());
  for (Statement *s : stats) gl_append(l, s);
  return NewStatementList(l);
}

// Case lists built in source order.
template <typename C, C *(*Make)(Set *, StatementList *)>
C *CasesOf(std::initializer_list<std::pair<Set *, StatementList *>> cases) {
  C *head = nullptr;
  C *tail = nullptr;
  for (auto &c : cases) {
    C *node = Make(c.first, c.second);
    if (tail == nullptr)
      head = node;
    else
      tail->next = node;
    tail = node;
  }
  return head;
}
inline SwitchList *SwC(std::initializer_list<std::pair<Set *, StatementList *>> c) {
  return CasesOf<SwitchList, NewSwitchCase>(c);
}
inline SelectList *SeC(std::initializer_list<std::pair<Set *, StatementList *>> c) {
  return CasesOf<SelectList, NewSelectCase>(c);
}
inline WhenList *WhC(std::initializer_list<std::pair<Set *, StatementList *>> c) {
  return CasesOf<WhenList, NewWhenCase>(c);
}

// Common statements.
inline Statement *IsA(const char *var, const char *type) {
  return NewIsAStatement(VL({var}), Sym(type), nullptr, nullptr);
}
inline Statement *Rel(const char *name, const char *expr) {
  return NewRelationStatement(name != nullptr ? N(name) : nullptr, E(expr));
}

// Calls fn for every statement of the list at every depth (bodies, else
// lists and case lists included).
inline void ForEachNested(const StatementList *list,
                          const std::function<void(Statement *)> &fn) {
  int n = StatementListLength(list);
  for (int i = 1; i <= n; i++) {
    Statement *s = GetStatement(list, static_cast<unsigned long>(i));
    fn(s);
    switch (StatementType(s)) {
      case FOR:
        ForEachNested(ForStatStmts(s), fn);
        break;
      case IF:
        ForEachNested(IfStatThen(s), fn);
        ForEachNested(IfStatElse(s), fn);
        break;
      case WHILE:
        ForEachNested(WhileStatBlock(s), fn);
        break;
      case CONDITIONAL:
        ForEachNested(CondStatList(s), fn);
        break;
      case WHEN:
        for (WhenList *c = WhenStatCases(s); c != nullptr; c = NextWhenCase(c)) {
          ForEachNested(WhenStatementList(c), fn);
        }
        break;
      case SELECT:
        for (SelectList *c = SelectStatCases(s); c != nullptr; c = NextSelectCase(c)) {
          ForEachNested(SelectStatementList(c), fn);
        }
        break;
      case SWITCH:
        for (SwitchList *c = SwitchStatCases(s); c != nullptr; c = NextSwitchCase(c)) {
          ForEachNested(SwitchStatementList(c), fn);
        }
        break;
      default:
        break;
    }
  }
}

// What fn prints on the stream it is given.
using tlm_test::Capture;

inline int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace stat_test

#endif
