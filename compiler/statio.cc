/* Statement writer and statement diagnostics. Every text goes through
 * Tlm_FPrintf / Tlm_FPutc; user text is only ever a %s argument. */
#include "compiler/statio.h"

#include <cstdlib>

#include "compiler/braced.h"
#include "compiler/cmpfunc.h"
#include "compiler/evalstate.h"
#include "compiler/fortable.h"
#include "compiler/module.h"
#include "utilities/print.h"

// Turns parsed statements back into modelling-language text and builds located diagnostics on top
// of that text. WriteStatement switches on the kind and recurses through WriteStatementList and
// the case printers, so nested blocks pass the same suppression test and indentation rule as the
// outermost statement. The diagnostic functions steer that recursion through two globals, the
// relation-details switch and the suppression table, setting them before the writing and putting
// them back to their resting values afterwards. StatementTypeString and GetTypeNamesFromStatList
// stand apart: they derive names and write nothing.
int g_relation_details_shown = 1;
StatementSuppressions g_statement_suppressions = nullptr;

namespace {

// Slot 0 is the fallback for a level outside 1 to 4; the other slots line up with the StatioLevel
// values.
const char *const kLabels[5] = {
    "Tlm-WSEM-bug:", "Tlm-Style:   ", "Tlm-Warning: ", "Tlm-Error:   ", "Tlm-Fatal:   "};

// Indexed directly by statement kind, so the order must follow the kind numbering. FLOW_CONTROL is
// never looked up here, because StatementTypeString answers it from kFlowNames first.
const char *const kKindNames[STAT_KIND_COUNT] = {"ALIASES",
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

const char *const kFlowNames[5] = {"BREAK", "CONTINUE", "FALL_THROUGH", "RETURN", "STOP"};

// The range test comes before the lookup, so a corrupted kind never indexes outside the table; it
// counts as unsuppressed and ends in the Unknown branch of WriteStatement.
bool Suppressed(const Statement *s) {
  return g_statement_suppressions != nullptr && s->kind >= 0 &&
         s->kind <= STAT_KIND_LAST && g_statement_suppressions[s->kind] != 0;
}

/* The type arguments of IS_A / IS_REFINED_TO, then the statement's end. */
void WriteArgsAndEnd(FILE *f, const Set *args) {
  // Null arguments mean there is no parameter list to show, so the statement ends in ";" alone
  // instead of "();".
  if (args != nullptr) {
    Tlm_FPrintf(f, "(");
    WriteSet(f, args);
    Tlm_FPrintf(f, ");\n");
  } else {
    Tlm_FPrintf(f, ";\n");
  }
}

// One body serves the WHEN, SELECT and SWITCH case records, which only need members of the same
// names. The statements go 4 columns deeper than the CASE line: cases at indent 8 have their
// bodies at 12.
template <typename C>
void PrintCase(FILE *f, const C *c, int indent) {
  PrintIndent(f, indent);
  if (c->values != nullptr) {
    Tlm_FPrintf(f, "CASE ");
    WriteSet(f, c->values);
  } else {
    Tlm_FPrintf(f, "OTHERWISE");
  }
  Tlm_FPrintf(f, " :\n");
  WriteStatementList(f, c->statements, indent + 4);
}

template <typename C>
void PrintCases(FILE *f, const C *c, int indent) {
  for (; c != nullptr; c = c->next) PrintCase(f, c, indent);
}

/* The FOR indices in scope, then a newline; nothing when no index is in
 * scope (no table, or an empty one). */
void WriteForIndices(FILE *f) {
  if (ForTableLength(g_eval_for_table) > 0) {
    WriteForTable(f, g_eval_for_table);
    Tlm_FPrintf(f, "\n");
  }
}

/* The statement with relation details as verbose asks, then the FOR
 * indices. */
void WriteStatementAndIndices(FILE *f, const Statement *s, int verbose) {
  // WriteStatement takes no detail argument, so the choice travels through the global and also
  // reaches relations nested in FOR, IF or case bodies.
  g_relation_details_shown = verbose != 0 ? 1 : 0;
  WriteStatement(f, s, 2);
  // Goes back to 1, not to the former value; without this, later direct calls of WriteStatement
  // would keep hiding relation expressions.
  g_relation_details_shown = 1;
  WriteForIndices(f);
}

// The where text runs straight into file and line, so it has to read as the start of a location.
// The statement must not be null, since its kind is read for the name.
void ReportNotAllowed(FILE *f, const Statement *s, const char *where) {
  Tlm_FPrintf(f, "%s%s %s:%lu.\n  %s statements are not allowed.\n", StatioLabel(3),
              where, Tlm_ModuleBestName(StatementModule(s)), StatementLineNum(s),
              StatementTypeString(s));
}

}  // namespace

// Treats n as a column with tab stops of 8: n = 20 gives 20 / 8 = 2 tabs and 20 % 8 = 4 blanks,
// which reaches column 20 only from the left margin.
void PrintIndent(FILE *f, int n) {
  if (n <= 0) return;
  for (int i = 0; i < n / 8; i++) Tlm_FPutc('\t', f);
  for (int i = 0; i < n % 8; i++) Tlm_FPutc(' ', f);
}

const char *ForKindName(int kind) {
  switch (kind) {
    case FOR_CREATE:
      return "CREATE";
    case FOR_DO:
      return "DO";
    case FOR_CHECK:
      return "CHECK";
    case FOR_EXPECT:
      return "EXPECT";
    default:
      return "ERRFOR";
  }
}

void PrintForOrder(FILE *f, int order) {
  if (order == FOR_INCREASING) {
    Tlm_FPrintf(f, " INCREASING");
  } else if (order == FOR_DECREASING) {
    Tlm_FPrintf(f, " DECREASING");
  }
}

// The statement must not be null; the diagnostic writers test for that before they call. Blocks
// close with an END at the statement's own indent while their contents go to inner, so a FOR at 4
// has its body at 8 and its END at 4.
void WriteStatement(FILE *f, const Statement *s, int indent) {
  // Tested before the indentation, so a suppressed statement leaves no stray tabs or blanks
  // behind.
  if (Suppressed(s)) return;
  PrintIndent(f, indent);
  if ((s->context & STAT_WRONG) != 0) Tlm_FPrintf(f, "(* ERROR *) ");
  const int inner = indent + 4;
  switch (s->kind) {
    case ALIASES:
      PrintVariableList(f, GetStatVarList(s));
      Tlm_FPrintf(f, " ALIASES ");
      WriteName(f, AliasStatName(s));
      Tlm_FPrintf(f, ";\n");
      break;
    case IS_A:
      PrintVariableList(f, GetStatVarList(s));
      if (GetStatSetType(s) != nullptr) {
        Tlm_FPrintf(f, " IS_A %s OF %s;\n", GetStatType(s), GetStatSetType(s));
      } else {
        Tlm_FPrintf(f, " IS_A %s", GetStatType(s));
        WriteArgsAndEnd(f, GetStatTypeArgs(s));
      }
      break;
    case ALIASES_IS_A:
      PrintVariableList(f, ArrayStatNewNameList(s));
      Tlm_FPrintf(f, " ALIASES (");
      PrintVariableList(f, ArrayStatAliasedList(s));
      Tlm_FPrintf(f, ")\n");
      PrintIndent(f, indent + 2);
      Tlm_FPrintf(f, "WHERE ");
      PrintVariableList(f, ArrayStatSetNameList(s));
      Tlm_FPrintf(f, " IS_A set OF %s",
                  ArrayStatIntSet(s) ? "integer_constant" : "symbol_constant");
      if (ArrayStatSetValues(s) != nullptr) {
        Tlm_FPrintf(f, " WITH_VALUE (");
        WriteSet(f, ArrayStatSetValues(s));
        Tlm_FPrintf(f, ");\n");
      } else {
        Tlm_FPrintf(f, ";\n");
      }
      break;
    case IS_REFINED_TO:
      PrintVariableList(f, GetStatVarList(s));
      Tlm_FPrintf(f, " IS_REFINED_TO %s", GetStatType(s));
      WriteArgsAndEnd(f, GetStatTypeArgs(s));
      break;
    case ARE_THE_SAME:
      PrintVariableList(f, GetStatVarList(s));
      Tlm_FPrintf(f, " ARE_THE_SAME;\n");
      break;
    case ARE_ALIKE:
      PrintVariableList(f, GetStatVarList(s));
      Tlm_FPrintf(f, " ARE_ALIKE;\n");
      break;
    case WILL_BE_THE_SAME:
      PrintVariableList(f, GetStatVarList(s));
      Tlm_FPrintf(f, " WILL_BE_THE_SAME;\n");
      break;
    case WILL_NOT_BE_THE_SAME:
      PrintVariableList(f, GetStatVarList(s));
      Tlm_FPrintf(f, " WILL_NOT_BE_THE_SAME;\n");
      break;
    case WILLBE:
      PrintVariableList(f, GetStatVarList(s));
      // Unlike IS_A, the semicolon has to wait, since a WITH_VALUE part may follow either form.
      // WriteArgsAndEnd ends the statement and so cannot be used here.
      if (GetStatSetType(s) != nullptr) {
        Tlm_FPrintf(f, " WILL_BE %s OF %s", GetStatType(s), GetStatSetType(s));
      } else {
        Tlm_FPrintf(f, " WILL_BE %s", GetStatType(s));
        if (GetStatTypeArgs(s) != nullptr) {
          Tlm_FPrintf(f, "(");
          WriteSet(f, GetStatTypeArgs(s));
          Tlm_FPrintf(f, ")");
        }
      }
      if (GetStatCheckValue(s) != nullptr) {
        Tlm_FPrintf(f, " WITH_VALUE ");
        WriteExpr(f, GetStatCheckValue(s));
      }
      Tlm_FPrintf(f, ";\n");
      break;
    case FLOW_CONTROL: {
      int flow = FlowStatControl(s);
      Tlm_FPrintf(f, "%s", (flow >= 0 && flow <= FLOW_STOP) ? kFlowNames[flow] : "");
      if (FlowStatMessage(s) != nullptr) {
        Tlm_FPrintf(f, " {%s}", BracedTextString(FlowStatMessage(s)));
      }
      Tlm_FPrintf(f, ";\n");
      break;
    }
    case FOR:
      Tlm_FPrintf(f, "FOR %s IN ", ForStatIndex(s));
      WriteExpr(f, ForStatExpr(s));
      PrintForOrder(f, ForLoopOrder(s));
      Tlm_FPrintf(f, " %s\n", ForKindName(ForLoopKind(s)));
      WriteStatementList(f, ForStatStmts(s), inner);
      PrintIndent(f, indent);
      Tlm_FPrintf(f, "END;\n");
      break;
    case RELATION:
    case LOGIC_RELATION:
      // The name is written even when details are off, so that a brief message still identifies
      // the relation.
      if (s->v.rel.name != nullptr) {
        WriteName(f, s->v.rel.name);
        Tlm_FPrintf(f, " : ");
      }
      if (g_relation_details_shown == 1) {
        WriteExpr(f, s->v.rel.relation);
        Tlm_FPrintf(f, ";\n");
      } else {
        Tlm_FPrintf(f, "(details suppressed);\n");
      }
      break;
    case ASSIGNMENT:
    case CONSTANT_ASSIGNMENT:
      WriteName(f, AssignStatVar(s));
      Tlm_FPrintf(f, s->kind == ASSIGNMENT ? " := " : " :== ");
      WriteExpr(f, AssignStatRHS(s));
      Tlm_FPrintf(f, ";\n");
      break;
    case RUN:
      Tlm_FPrintf(f, "RUN ");
      if (RunStatAccess(s) != nullptr) {
        WriteName(f, RunStatAccess(s));
        Tlm_FPrintf(f, "::");
      }
      WriteName(f, RunStatName(s));
      Tlm_FPrintf(f, ";\n");
      break;
    case IF:
      Tlm_FPrintf(f, "IF (");
      WriteExpr(f, IfStatExpr(s));
      Tlm_FPrintf(f, ") THEN\n");
      WriteStatementList(f, IfStatThen(s), inner);
      // A null else list drops the ELSE line; a list that exists but is empty still prints it.
      if (IfStatElse(s) != nullptr) {
        PrintIndent(f, indent);
        Tlm_FPrintf(f, "ELSE\n");
        WriteStatementList(f, IfStatElse(s), inner);
      }
      PrintIndent(f, indent);
      Tlm_FPrintf(f, "END IF;\n");
      break;
    case WHEN:
      if (WhenStatName(s) != nullptr) {
        WriteName(f, WhenStatName(s));
        Tlm_FPrintf(f, " : ");
      }
      Tlm_FPrintf(f, "WHEN ");
      PrintVariableList(f, WhenStatVL(s));
      Tlm_FPrintf(f, "\n");
      PrintWhenCases(f, WhenStatCases(s), indent);
      PrintIndent(f, indent);
      Tlm_FPrintf(f, "END;\n");
      break;
    case FNAME:
      Tlm_FPrintf(f, "USE ");
      WriteName(f, FnameStat(s));
      Tlm_FPrintf(f, ";\n");
      break;
    case SELECT:
      Tlm_FPrintf(f, "SELECT ");
      PrintVariableList(f, SelectStatVL(s));
      Tlm_FPrintf(f, "\n");
      // The case bodies are reached through the cases here. The same statements also follow the
      // SELECT in the enclosing list, which is why WriteStatementList jumps over them.
      PrintSelectCases(f, SelectStatCases(s), indent);
      PrintIndent(f, indent);
      Tlm_FPrintf(f, "END;\n");
      break;
    case SWITCH:
      Tlm_FPrintf(f, "SWITCH ");
      PrintVariableList(f, SwitchStatVL(s));
      Tlm_FPrintf(f, "\n");
      PrintSwitchCases(f, SwitchStatCases(s), indent);
      PrintIndent(f, indent);
      Tlm_FPrintf(f, "END;\n");
      break;
    case WHILE:
      Tlm_FPrintf(f, "WHILE (");
      WriteExpr(f, WhileStatExpr(s));
      Tlm_FPrintf(f, ") DO\n");
      WriteStatementList(f, WhileStatBlock(s), inner);
      PrintIndent(f, indent);
      Tlm_FPrintf(f, "END WHILE;\n");
      break;
    case EXTERNAL:
      switch (ExternalStatMode(s)) {
        case EXTERNAL_METHOD:
          Tlm_FPrintf(f, " EXTERNAL %s(", ExternalStatFuncName(s));
          PrintVariableList(f, ExternalStatVarList(s));
          Tlm_FPrintf(f, ")\n");
          break;
        case EXTERNAL_GLASS_BOX:
        case EXTERNAL_BLACK_BOX:
          // Glass box and black box relations share one form, with an optional name in front and
          // an optional DATA argument at the end.
          if (ExternalStatRelName(s) != nullptr) {
            WriteName(f, ExternalStatRelName(s));
            Tlm_FPrintf(f, " : ");
          }
          Tlm_FPrintf(f, " %s(", ExternalStatFuncName(s));
          PrintVariableList(f, ExternalStatVarList(s));
          Tlm_FPrintf(f, " : INPUT/OUTPUT");
          if (ExternalStatData(s) != nullptr) {
            Tlm_FPrintf(f, ", ");
            WriteName(f, ExternalStatData(s));
            Tlm_FPrintf(f, " : DATA");
          }
          Tlm_FPrintf(f, ")\n");
          break;
        default:
          break;
      }
      break;
    case CALL:
      Tlm_FPrintf(f, "CALL %s(", CallStatId(s));
      WriteSet(f, CallStatArgs(s));
      Tlm_FPrintf(f, ");\n");
      break;
    case REF:
      PrintVariableList(f, ReferenceStatVlist(s));
      if (ReferenceStatMode(s) == REF_IS) {
        Tlm_FPrintf(f, " _IS_ ");
      } else if (ReferenceStatMode(s) == REF_REFERS) {
        Tlm_FPrintf(f, " _REFERS_ ");
      }
      Tlm_FPrintf(f, "%s\n;", ReferenceStatName(s));
      break;
    case CONDITIONAL:
      Tlm_FPrintf(f, "CONDITIONAL \n ");
      WriteStatementList(f, CondStatList(s), inner);
      PrintIndent(f, indent);
      Tlm_FPrintf(f, "END;\n");
      break;
    default:
      Tlm_FPrintf(f, "Unknown\n");
      break;
  }
}

// Positions run from 1 to the length. Suppressed statements still count as entries, and the jump
// behind a SELECT is taken even when the SELECT itself was suppressed and wrote nothing.
void WriteStatementList(FILE *f, const StatementList *list, int indent) {
  unsigned long n = static_cast<unsigned long>(StatementListLength(list));
  for (unsigned long i = 1; i <= n; i++) {
    const Statement *s = GetStatement(list, i);
    WriteStatement(f, s, indent);
    // The count tells how many following entries belong to the SELECT. With the SELECT at position
    // 3 and a count of 2, i becomes 5 and the loop step makes it 6, so 4 and 5 are not printed
    // twice. A SELECT marked STAT_IN_SELECT causes no jump.
    if (s->kind == SELECT && (s->context & STAT_IN_SELECT) == 0) {
      i += static_cast<unsigned long>(SelectStatNumberStats(s));
    }
  }
}

// Only the length of shorter matters: the leading entries of longer are taken to match it without
// being compared. With 3 entries in shorter and 5 in longer, writing starts at position 4; if
// longer has no more entries than shorter, nothing is written.
void PrintStatementsAfter(FILE *f, const StatementList *shorter,
                          const StatementList *longer, int indent) {
  unsigned long n = static_cast<unsigned long>(StatementListLength(longer));
  for (unsigned long i = static_cast<unsigned long>(StatementListLength(shorter)) + 1;
       i <= n; i++) {
    const Statement *s = GetStatement(longer, i);
    WriteStatement(f, s, indent);
    if (s->kind == SELECT) i += static_cast<unsigned long>(SelectStatNumberStats(s));
  }
}

void PrintSwitchCases(FILE *f, const SwitchList *cases, int indent) {
  PrintCases(f, cases, indent);
}
void PrintSelectCases(FILE *f, const SelectList *cases, int indent) {
  PrintCases(f, cases, indent);
}
void PrintWhenCases(FILE *f, const WhenList *cases, int indent) {
  PrintCases(f, cases, indent);
}
void PrintSwitchCase(FILE *f, const SwitchList *c, int indent) {
  PrintCase(f, c, indent);
}
void PrintSelectCase(FILE *f, const SelectList *c, int indent) {
  PrintCase(f, c, indent);
}
void PrintWhenCase(FILE *f, const WhenList *c, int indent) { PrintCase(f, c, indent); }

// The body goes through WriteStatementList, so it obeys the suppression table and details switch
// in force at the call.
void WriteProcedure(FILE *f, const Procedure *p) {
  Tlm_FPrintf(f, "METHOD %s;\n", ProcName(p));
  WriteStatementList(f, ProcStatementList(p), 4);
  Tlm_FPrintf(f, "END %s;\n", ProcName(p));
}

const char *StatioLabel(int level) {
  return (level >= 1 && level <= 4) ? kLabels[level] : kLabels[0];
}

// The level picks one of two layouts. A labelled message puts label, line and file first and the
// text below; STATIO_PLAIN writes the text first and the location after it on the same line. A
// level outside 0 to 4, such as 7, takes the labelled layout with the fallback label.
void WriteStatementError(FILE *f, const Statement *s, const char *message, int verbose,
                         int level) {
  if (level != 0) {
    if (s != nullptr) {
      Tlm_FPrintf(f, "%s Line %lu: %s\n  %s\n", StatioLabel(level), StatementLineNum(s),
                  Tlm_ModuleBestName(StatementModule(s)),
                  message != nullptr ? message : "(No message?)");
      WriteStatementAndIndices(f, s, verbose);
    } else {
      Tlm_FPrintf(f, "%s \n  ", StatioLabel(level));
      Tlm_FPrintf(f, "NULL STATEMENT!!!\n");
    }
    return;
  }
  if (message != nullptr) Tlm_FPrintf(f, "%s", message);
  if (s != nullptr) {
    Tlm_FPrintf(f, " %s:%lu\n", Tlm_ModuleBestName(StatementModule(s)),
                StatementLineNum(s));
    WriteStatementAndIndices(f, s, verbose);
  } else {
    Tlm_FPrintf(f, "NULL STATEMENT!!!\n");
  }
}

void WriteStatementNote(const Statement *s, const char *text) {
  WriteStatementError(g_error_stream, s, text, STATIO_VERBOSE, STATIO_PLAIN);
}

// Only announces that the statement will be ignored: no suppression flag is set here, so silencing
// is left to the caller.
void WriteStatementLastWarning(FILE *f, const Statement *s) {
  if (s == nullptr) {
    Tlm_FPrintf(f, "  Suppressing NULL STATEMENT!!! How odd! Expect crash.\n");
    return;
  }
  Tlm_FPrintf(f, "  Incorrect statement (final warning) at %s:%lu\n",
              Tlm_ModuleBestName(StatementModule(s)), StatementLineNum(s));
  Tlm_FPrintf(f, "  All future occurences of this statement will be ignored.\n\n");
}

// The zero flags from calloc mean that no kind is suppressed yet; a nonzero int at a kind's index
// silences it. A null result can still be passed to WriteStatementIfUnsuppressed, where it
// suppresses nothing.
StatementSuppressions CreateStatementSuppressions(void) {
  return static_cast<StatementSuppressions>(calloc(STAT_KIND_COUNT, sizeof(int)));
}

void DestroyStatementSuppressions(StatementSuppressions table) { free(table); }

void WriteStatementIfUnsuppressed(FILE *f, const Statement *s, const char *message,
                                  StatementSuppressions table) {
  // Installed before the Suppressed test because that test reads the global, and kept during
  // WriteStatement so that nested statements are filtered too: a FOR can be written while the
  // relations in its body are left out.
  g_statement_suppressions = table;
  if (s == nullptr) {
    if (message != nullptr) Tlm_FPrintf(f, "%s", message);
    Tlm_FPrintf(f, "NULL STATEMENT!!!\n");
  } else if (!Suppressed(s)) {
    if (message != nullptr) Tlm_FPrintf(f, "%s", message);
    Tlm_FPrintf(f, " %s:%lu\n", Tlm_ModuleBestName(StatementModule(s)),
                StatementLineNum(s));
    WriteStatement(f, s, 0);
    WriteForIndices(f);
  }
  // Reset on the common way out, also for the null and suppressed cases; otherwise later writes
  // would go on using a table its owner may have freed.
  g_statement_suppressions = nullptr;
}

Symbol StatementTypeString(const Statement *s) {
  /* Interned on each call rather than cached, so that the names stay valid
   * across a reset of the symbol table; AddSymbol gives the same symbol. */
  if (s->kind < 0 || s->kind > STAT_KIND_LAST) return AddSymbol("Unknown-statement-type");
  // Handled before the table lookup so that the result is the particular flow word, for example
  // "RETURN" for flow value 3, not one name for the whole kind.
  if (s->kind == FLOW_CONTROL) {
    int flow = FlowStatControl(s);
    return AddSymbol((flow >= 0 && flow <= FLOW_STOP) ? kFlowNames[flow]
                                                      : "Unknown-statement-type");
  }
  return AddSymbol(kKindNames[s->kind]);
}

void ReportStatementInMethod(FILE *f, const Statement *s) {
  ReportNotAllowed(f, s, "In the method at");
}

void ReportStatementInDeclarations(FILE *f, const Statement *s) {
  ReportNotAllowed(f, s, "In the declarative section");
}

// Examines only the entries of this list: bodies nested in a FOR or IF are not entered, while
// statements flattened behind a SELECT are entries and do count.
gl_list_t GetTypeNamesFromStatList(const StatementList *list) {
  gl_list_t names = gl_create(20);
  unsigned long n = static_cast<unsigned long>(StatementListLength(list));
  for (unsigned long i = 1; i <= n; i++) {
    const Statement *s = GetStatement(list, i);
    Symbol name = nullptr;
    if (s->kind == IS_A || s->kind == WILLBE) {
      // In "IS_A set OF real" the name collected is real, not set.
      name = GetStatSetType(s) != nullptr ? GetStatSetType(s) : GetStatType(s);
    } else if (s->kind == IS_REFINED_TO) {
      name = GetStatType(s);
    }
    if (name != nullptr) {
      // Inserting in order saves a final sort; the cast only adapts the symbol to the list's
      // pointer type.
      gl_insert_sorted(names, const_cast<char *>(name), CmpSymbols);
    }
  }
  return names;
}
