/* Lint of MODEL definitions: the quick structural checks over the parameter
 * list, WHERE list, reductions, body and METHODs that run before anything
 * else of a definition is examined. Problems are reported through the
 * diagnostic table; hints that stand without a level are always printed. */
#include "compiler/library.h"
#include "compiler/name.h"
#include "compiler/sets.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "compiler/typelint.h"
#include "utilities/print.h"

// Walks the statement lists of a MODEL definition and reports statements that are misplaced or
// malformed, returning the code of the last problem kept or 0. LintBodyStatements hands its
// statements to LintOneBodyStatement, which calls it back for the contents of FOR, WHEN, SELECT
// and CONDITIONAL; LintMethodStatements and LintOneMethodStatement work the same way for METHODs.
// The flags argument carries the enclosing constructs down this recursion. g_lint_depth counts the
// open LintBodyStatements calls, so that the summary line for a body comes from the outermost one.
// Parameters, WHERE lists and reductions have separate walks without depth or flags.
int g_lint_depth = 0;

namespace {

// A null description gives false, so CheckArgCount lets a statement through when FindType returns
// no type for it.
bool IsModelOrPatch(const TypeDescription *d) {
  return d != nullptr && (GetBaseType(d) == model_type || GetBaseType(d) == patch_type);
}

/* The IS_A / IS_REFINED_TO argument-count check; DEF_ARGS_COUNT when the
 * named MODEL or PATCH takes another number of arguments than given, else 0. */
int CheckArgCount(FILE *stream, const Statement *s) {
  const TypeDescription *d = FindType(GetStatType(s));
  if (!IsModelOrPatch(d)) return 0;
  unsigned int needed = static_cast<unsigned int>(GetModelParameterCount(d));
  unsigned long given = static_cast<unsigned long>(SetLength(GetStatTypeArgs(s)));
  if (needed == given) return 0;
  TypeLintPrintf(stream, DEF_LEVEL_ERROR, "Type %s needs %u arguments. Got %lu.\n",
                 GetName(d), needed, given);
  return TypeLintError(stream, s, DEF_ARGS_COUNT);
}

/* The ALIASES / IS_A check on the declared names; DEF_NAME_INCORRECT or 0. */
int CheckDeclaredNames(FILE *stream, const Statement *s) {
  int pos = FirstCompoundName(GetStatVarList(s));
  if (pos < 0) return 0;
  // pos counts from 0, so for the names a, b.c the second line says 1. That line depends on the
  // first one's return value, so the pair is printed or dropped together.
  if (TypeLintPrintf(stream, DEF_LEVEL_ERROR,
                     "Cannot create parts in another object with IS_A/ALIASES.\n")) {
    TypeLintPrintf(stream, DEF_LEVEL_ERROR, "Name %d is incorrect.\n", pos);
  }
  return TypeLintError(stream, s, DEF_NAME_INCORRECT);
}

// Returns 0 to accept the statement. In the cases that collect into result, checking goes on after
// a failure and a later code replaces an earlier one, so the returned code shows that something is
// wrong but not everything that was reported.
int LintOneBodyStatement(FILE *stream, Symbol name, Statement *s, int flags) {
  int result = 0;
  switch (StatementType(s)) {
    case ALIASES:
      return CheckDeclaredNames(stream, s);
    case IS_A: {
      int c = CheckArgCount(stream, s);
      if (c != 0) return c;
      return CheckDeclaredNames(stream, s);
    }
    case ALIASES_IS_A: {
      if (FirstCompoundName(ArrayStatNewNameList(s)) >= 0) {
        TypeLintPrintf(stream, DEF_LEVEL_ERROR,
                       "Cannot create parts in another object with ALIASES.\n");
        result = TypeLintError(stream, s, DEF_NAME_INCORRECT);
      }
      if (FirstCompoundName(ArrayStatSetNameList(s)) >= 0) {
        TypeLintPrintf(stream, DEF_LEVEL_ERROR,
                       "Cannot create parts in another object with IS_A.\n");
        result = TypeLintError(stream, s, DEF_NAME_INCORRECT);
      }
      // Only the first set name is compared, with the last subscript of the first array name:
      // a[i][j] needs a set named j. A missing set list or subscript counts as a mismatch and is
      // tested before CompareNames runs.
      const VariableList *sets = ArrayStatSetNameList(s);
      const Name *last = AliasesIsaLastSubscript(s);
      if (sets == nullptr || last == nullptr ||
          CompareNames(NamePointer(sets), last) != 0) {
        if (TypeLintPrintf(stream, DEF_LEVEL_ERROR, "Name of set defined with IS_A ")) {
          PrintVariableList(stream, sets);
          Tlm_FPrintf(stream, "\n  must match last subscript of ALIASES-ISA LHS.\n");
        }
        result = TypeLintError(stream, s, DEF_ALIASES_IS_A_SUBSCRIPT);
      }
      return result;
    }
    case IS_REFINED_TO:
      return CheckArgCount(stream, s);
    case ARE_THE_SAME:
    case CONSTANT_ASSIGNMENT:
    case REF:
      return 0;
    case ARE_ALIKE:
      if (TypeLintPrintf(stream, DEF_LEVEL_STYLE, "Type \"%s\" contains AA:\n", name)) {
        WriteStatement(stream, s, 2);
      }
      return 0;
    case FLOW_CONTROL:
    case WHILE:
      result = TypeLintError(stream, s, DEF_STAT_MISLOCATED);
      Tlm_FPrintf(stream, "  Flow controls are allowed only in methods.\n");
      return result;
    case FOR: {
      if ((ForContains(s) & CONTAINS_SELECT) != 0) {
        result = TypeLintError(stream, s, DEF_SELECT_IN_FOR);
      }
      if (ForLoopKind(s) != FOR_CREATE) {
        result = TypeLintError(stream, s, DEF_FOR_NOT_CREATE);
      } else {
        // Adding to flags instead of replacing them lets a statement deep inside still see the
        // constructs further out. The body of a loop of another kind is not examined, and a body
        // that returns 0 keeps the SELECT code set above.
        int c = LintBodyStatements(stream, name, ForStatStmts(s), flags | LINT_IN_FOR);
        if (c != 0) result = c;
      }
      return result;
    }
    case RELATION:
    case LOGIC_RELATION: {
      bool rel = StatementType(s) == RELATION;
      const Name *n = rel ? RelationStatName(s) : LogicalRelStatName(s);
      if (n != nullptr && NameHasDot(n) != 0) {
        TypeLintPrintf(stream, DEF_LEVEL_ERROR, "%s",
                       rel ? "Cannot create relations in another object.\n"
                           : "Cannot create logical relations in another object.\n");
        result = TypeLintError(stream, s, DEF_NAME_INCORRECT);
      }
      const Expr *e = rel ? RelationStatExpr(s) : LogicalRelStatExpr(s);
      // A count of 2, as for a < b < c, is refused; 0 or 1 passes. The count is taken even after a
      // dotted name was reported, so the operator code is the one returned when both checks fail.
      if (CountRelationOperators(e) > 1) {
        result =
            TypeLintError(stream, s, rel ? DEF_RELATION_OPERATORS : DEF_LOGREL_OPERATORS);
      }
      return result;
    }
    case ASSIGNMENT:
      /* A style remark only: the definition is not refused for it. */
      TypeLintError(stream, s, DEF_ASGN_IN_BODY);
      // Passing the same code gives the hint the level of the remark above, which is 1, so a
      // threshold of 2 silences both.
      TypeLintMessage(stream, "  Move default assignments to METHOD default_self.\n",
                      DEF_ASGN_IN_BODY, 0);
      return 0;
    case IF:
      result = TypeLintError(stream, s, DEF_STAT_MISLOCATED);
      Tlm_FPrintf(stream, "  Perhaps IF should be WHEN or SELECT?\n");
      return result;
    case WHEN: {
      const Name *n = WhenStatName(s);
      if (n != nullptr && NameHasDot(n) != 0) {
        Tlm_FPrintf(stream, "  Cannot create whens in another object.\n");
        result = TypeLintError(stream, s, DEF_NAME_INCORRECT);
      }
      // The remaining cases are examined even after one fails. Only nonzero codes are stored, so a
      // later good case does not wipe out an earlier failure.
      for (WhenList *c = WhenStatCases(s); c != nullptr; c = NextWhenCase(c)) {
        int r =
            LintBodyStatements(stream, name, WhenStatementList(c), flags | LINT_IN_WHEN);
        if (r != 0) result = r;
      }
      return result;
    }
    case FNAME:
      // The flag may come from any enclosing level, so an FNAME in a SELECT inside a WHEN arrives
      // with at least 0x60 and is accepted. The SELECT hint below is thus reached only where no
      // WHEN encloses the statement.
      if ((flags & LINT_IN_WHEN) != 0) return 0;
      result = TypeLintError(stream, s, DEF_USE_OUTSIDE_WHEN);
      if ((flags & LINT_IN_SELECT) != 0) {
        Tlm_FPrintf(stream, "  Perhaps the surrounding SELECT should be WHEN?\n");
      }
      return result;
    case SELECT:
      for (SelectList *c = SelectStatCases(s); c != nullptr; c = NextSelectCase(c)) {
        int r = LintBodyStatements(stream, name, SelectStatementList(c),
                                   flags | LINT_IN_SELECT);
        if (r != 0) result = r;
      }
      return result;
    case SWITCH:
      result = TypeLintError(stream, s, DEF_STAT_MISLOCATED);
      Tlm_FPrintf(stream, "  Perhaps SWITCH should be WHEN or SELECT?\n");
      return result;
    case EXTERNAL:
      if (ExternalStatMode(s) != EXTERNAL_METHOD) return 0;
      ReportStatementInDeclarations(stream, s);
      return DEF_STAT_MISLOCATED;
    case CONDITIONAL:
      return LintBodyStatements(stream, name, CondStatList(s), flags | LINT_IN_COND);
    default:
      return TypeLintError(stream, s, DEF_STAT_MISLOCATED);
  }
}

int LintOneMethodStatement(FILE *stream, Symbol name, Symbol method, Statement *s,
                           int flags) {
  int kind = static_cast<int>(StatementType(s));
  // Values outside the known kinds are caught before the switch, whose default would report them
  // as misplaced statements.
  if (kind < 0 || kind > STAT_KIND_LAST)
    return TypeLintError(stream, s, DEF_UNKNOWN_ERROR);
  switch (StatementType(s)) {
    case FLOW_CONTROL:
      switch (FlowStatControl(s)) {
        case FLOW_BREAK:
          // One of these flags is enough, and IF adds its own without clearing them, so a BREAK in
          // an IF inside a WHILE has at least 0x280 and passes.
          if ((flags & (LINT_IN_FOR | LINT_IN_SWITCH | LINT_IN_WHILE)) == 0) {
            return TypeLintError(stream, s, DEF_BREAK_MISLOCATED);
          }
          return 0;
        case FLOW_CONTINUE:
          // SWITCH is not in this mask: in a SWITCH with no loop around it, CONTINUE is refused
          // though BREAK is accepted.
          if ((flags & (LINT_IN_FOR | LINT_IN_WHILE)) == 0) {
            return TypeLintError(stream, s, DEF_CONTINUE_MISLOCATED);
          }
          return 0;
        case FLOW_FALL_THROUGH:
          if ((flags & LINT_IN_SWITCH) == 0) {
            return TypeLintError(stream, s, DEF_FALL_THROUGH_MISLOCATED);
          }
          return 0;
        default:
          return 0;
      }
    case FOR:
      if (ForLoopKind(s) != FOR_DO) return TypeLintError(stream, s, DEF_FOR_NOT_DO);
      return LintMethodStatements(stream, name, method, ForStatStmts(s),
                                  flags | LINT_IN_FOR);
    case RELATION:
    case LOGIC_RELATION:
      ReportStatementInMethod(stream, s);
      Tlm_FPrintf(g_error_stream, "  Perhaps = or == should be := ?\n");
      return DEF_STAT_MISLOCATED;
    case ASSIGNMENT:
    case RUN:
    case CALL:
      return 0;
    case IF: {
      int r =
          LintMethodStatements(stream, name, method, IfStatThen(s), flags | LINT_IN_IF);
      if (r != 0) return r; /* the ELSE branch is then not looked at */
      return LintMethodStatements(stream, name, method, IfStatElse(s),
                                  flags | LINT_IN_IF);
    }
    case WHEN:
      ReportStatementInMethod(stream, s);
      Tlm_FPrintf(g_error_stream, "  Perhaps WHEN should be SWITCH?\n");
      return DEF_STAT_MISLOCATED;
    case SELECT:
      ReportStatementInMethod(stream, s);
      Tlm_FPrintf(g_error_stream, "  Perhaps SELECT should be SWITCH?\n");
      return DEF_STAT_MISLOCATED;
    case SWITCH:
      // Stops at the first failing case, unlike the WHEN and SELECT loops of a body, which go
      // through all their cases.
      for (SwitchList *c = SwitchStatCases(s); c != nullptr; c = NextSwitchCase(c)) {
        int r = LintMethodStatements(stream, name, method, SwitchStatementList(c),
                                     flags | LINT_IN_SWITCH);
        if (r != 0) return r;
      }
      return 0;
    case WHILE:
      return LintMethodStatements(stream, name, method, WhileStatBlock(s),
                                  flags | LINT_IN_WHILE);
    case EXTERNAL:
      if (ExternalStatMode(s) == EXTERNAL_METHOD) return 0;
      ReportStatementInMethod(stream, s);
      return DEF_STAT_MISLOCATED;
    default:
      ReportStatementInMethod(stream, s);
      return DEF_STAT_MISLOCATED;
  }
}

}  // namespace

int FirstCompoundName(const VariableList *list) {
  int pos = 0;
  for (; list != nullptr; list = NextVariableNode(list), pos++) {
    if (NameHasDot(NamePointer(list)) != 0) return pos;
  }
  return -1;
}

// Looks at the first new array name and accepts its final part only when that is a subscript made
// of one plain variable. Anything else gives NULL, which the ALIASES_IS_A check reports as a
// mismatch. For example, a[i][j] gives j, while a[i+1] gives NULL because its expression has more
// than one term.
Name *AliasesIsaLastSubscript(const Statement *s) {
  const VariableList *vl = ArrayStatNewNameList(s);
  if (vl == nullptr) return nullptr;
  Name *n = NamePointer(vl);
  if (n == nullptr || NextName(n) == nullptr) return nullptr;
  Name *last = n;
  while (NextName(last) != nullptr) last = NextName(last);
  // A nonzero id marks a dotted part, such as the b of a.b, and not a subscript, so the set is
  // fetched only after this test.
  if (NameId(last) != 0) return nullptr;
  const Set *set = NameSetPtr(last);
  if (set == nullptr || SetType(set) != 0) return nullptr;
  const Expr *e = GetSingleExpr(set);
  if (TermCount(e) == 1 && ExprType(e) == e_var) return ExprName(e);
  return nullptr;
}

// Accepts one undotted name per statement, declared by IS_A with a set or constant type or by
// WILL_BE. The scan goes on after a problem, so later statements are still checked and reported.
int LintParameterList(FILE *stream, Symbol name, StatementList *parameters) {
  int n = StatementListLength(parameters);
  if (n == 0) return 0;
  int result = 0;
  for (int i = 1; i <= n; i++) {
    Statement *s = GetStatement(parameters, static_cast<unsigned long>(i));
    switch (StatementType(s)) {
      case IS_A: {
        const TypeDescription *d = FindType(GetStatType(s));
        // The mask accepts a base type with either the set or the constant bit. An unknown type
        // falls to the else branch and is refused, whereas WILL_BE below leaves an unknown type
        // unreported.
        if (d != nullptr && (GetBaseType(d) & (TK_SET | TK_CONSTANT)) != 0) {
          if (VariableListLength(GetStatVarList(s)) > 1) {
            result = TypeLintError(stream, s, DEF_TOOMANY_NAMES);
          } else {
            int pos = FirstCompoundName(GetStatVarList(s));
            if (pos >= 0) {
              if (TypeLintPrintf(stream, DEF_LEVEL_ERROR,
                                 "Cannot create parts in another object with IS_A.\n")) {
                Tlm_FPrintf(stream, "  Name %d is incorrect.\n", pos);
              }
              result = TypeLintError(stream, s, DEF_NAME_INCORRECT);
            }
          }
        } else {
          result = TypeLintError(stream, s, DEF_ILLPARAM_IS_A);
        }
        break;
      }
      case WILLBE: {
        const TypeDescription *d = FindType(GetStatType(s));
        if (d != nullptr) {
          unsigned long args = static_cast<unsigned long>(SetLength(GetStatTypeArgs(s)));
          if (IsModelOrPatch(d) && args > 0) {
            if (TypeLintPrintf(
                    stream, DEF_LEVEL_ERROR,
                    "Arguments defined with WILL_BE cannot have arguments. Got %lu.\n",
                    args)) {
              /* the hint belongs to the error above and prints with it */
              TypeLintPrintfUnfiltered(stream, DEF_LEVEL_WARNING,
                                       "You may want to use WILL_BE_THE_SAME instead.\n");
            }
            result = TypeLintError(stream, s, DEF_NESTED_ARGUMENTS);
          } else if (GetBaseType(d) == relation_type || GetBaseType(d) == logrel_type ||
                     GetBaseType(d) == when_type) {
            result = TypeLintError(stream, s, DEF_ILLEGAL_PARAM);
          }
        }
        // Runs whatever the type checks above found, so one statement can be reported twice: a
        // nested argument with two names returns DEF_TOOMANY_NAMES.
        if (VariableListLength(GetStatVarList(s)) > 1) {
          result = TypeLintError(stream, s, DEF_TOOMANY_NAMES);
        } else if (FirstCompoundName(GetStatVarList(s)) >= 0) {
          TypeLintPrintf(stream, DEF_LEVEL_ERROR,
                         "Cannot use . in defining MODEL arguments.\n");
          result = TypeLintError(stream, s, DEF_NAME_INCORRECT);
        }
        break;
      }
      default:
        result = TypeLintError(stream, s, DEF_STAT_MISLOCATED);
        break;
    }
  }
  if (result != 0) {
    Tlm_FPrintf(stream, "  Errors detected in argument definitions of %s\n", name);
  }
  return result;
}

namespace {

// Recurses into FOR/CHECK bodies without printing a summary, so LintWhereList can write that line
// once for the whole list. Relations and the two sameness statements are accepted without a look
// at their contents.
int LintWhereStatements(FILE *stream, StatementList *where) {
  int result = 0;
  int n = StatementListLength(where);
  for (int i = 1; i <= n; i++) {
    Statement *s = GetStatement(where, static_cast<unsigned long>(i));
    switch (StatementType(s)) {
      case FOR:
        if (ForLoopKind(s) == FOR_CHECK) {
          int r = LintWhereStatements(stream, ForStatStmts(s));
          if (r != 0) result = r;
        } else {
          result = TypeLintError(stream, s, DEF_FOR_NOT_CHECK);
        }
        break;
      case RELATION:
      case LOGIC_RELATION:
      case WILL_BE_THE_SAME:
      case WILL_NOT_BE_THE_SAME:
        break;
      default:
        result = TypeLintError(stream, s, DEF_STAT_MISLOCATED);
        break;
    }
  }
  return result;
}

}  // namespace

int LintWhereList(FILE *stream, Symbol name, StatementList *where) {
  if (StatementListLength(where) == 0) return 0;
  int result = LintWhereStatements(stream, where);
  if (result != 0)
    Tlm_FPrintf(stream, " Errors detected in WHERE statements of %s\n", name);
  return result;
}

int LintReductions(FILE *stream, Symbol name, StatementList *reductions) {
  int n = StatementListLength(reductions);
  if (n == 0) return 0;
  int result = 0;
  for (int i = 1; i <= n; i++) {
    Statement *s = GetStatement(reductions, static_cast<unsigned long>(i));
    // Only constant assignments to undotted names pass: n :== 3 is accepted, while a.n :== 3 is
    // refused because it would set a part of an object that is passed in.
    if (StatementType(s) == CONSTANT_ASSIGNMENT) {
      if (NameHasDot(AssignStatVar(s)) != 0) {
        TypeLintPrintf(stream, DEF_LEVEL_ERROR,
                       "Cannot assign parts in an object being passed in.\n");
        result = TypeLintError(stream, s, DEF_NAME_INCORRECT);
      }
    } else {
      result = TypeLintError(stream, s, DEF_STAT_MISLOCATED);
    }
  }
  if (result != 0) {
    Tlm_FPrintf(stream, "  Errors detected in parameter assignments of %s\n", name);
  }
  return result;
}

// Runs for the definition's body and again for each nested list. The depth goes up on entry and
// down on the single way out; a return added in between would leave it raised, and later
// definitions would lose their summary line.
int LintBodyStatements(FILE *stream, Symbol name, StatementList *body, int flags) {
  g_lint_depth++;
  int result = 0;
  int n = StatementListLength(body);
  for (int i = 1; i <= n; i++) {
    int r = LintOneBodyStatement(
        stream, name, GetStatement(body, static_cast<unsigned long>(i)), flags);
    if (r != 0) result = r;
  }
  // For a bad statement in a WHEN, the inner call runs at depth 2 and skips this line, then the
  // outer one at depth 1 prints it.
  if (result != 0 && g_lint_depth < 2) {
    Tlm_FPrintf(stream, "  Errors detected in body statements of %s\n", name);
  }
  g_lint_depth--;
  return result;
}

int LintMethods(FILE *stream, Symbol name, gl_list_t methods, int flags) {
  if (methods == nullptr) return 0;
  int result = 0;
  unsigned long n = gl_length(methods);
  for (unsigned long i = 1; i <= n; i++) {
    const Procedure *p = static_cast<const Procedure *>(gl_fetch(methods, i));
    // Each method starts from the caller's flags, so a loop in one method does not make a stray
    // BREAK in the next acceptable.
    int r = LintMethodStatements(stream, name, ProcName(p), ProcStatementList(p), flags);
    if (r != 0) result = r;
  }
  return result;
}

int LintMethodStatements(FILE *stream, Symbol name, Symbol method,
                         StatementList *statements, int flags) {
  if (statements == nullptr) return 0;
  int result = 0;
  int n = StatementListLength(statements);
  for (int i = 1; i <= n; i++) {
    int r = LintOneMethodStatement(
        stream, name, method, GetStatement(statements, static_cast<unsigned long>(i)),
        flags);
    if (r != 0) result = r;
  }
  // No depth is counted here, so nested lists add this line too: an error inside a WHILE prints it
  // for the loop body and again for the list around it.
  if (result != 0) {
    Tlm_FPrintf(stream, "  Errors detected in METHOD %s of %s\n", method, name);
  }
  return result;
}
