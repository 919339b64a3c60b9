/* Statement writer and statement diagnostics: statements, statement lists,
 * case lists and METHODs written back as modelling-language text, and the
 * located messages about a statement (level label, file and line, message,
 * the statement, the FOR indices in scope). Owns the relation-details switch
 * and the suppression table in force. Not reentrant. */
#ifndef TLM_COMPILER_STATIO_H
#define TLM_COMPILER_STATIO_H

#include <cstdio>
#include <string>

#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "compiler/symtab.h"
#include "utilities/list.h"

/* 1 except inside WriteStatementError: while not 1, relations and logical
 * relations are written without their expression. */
extern int g_relation_details_shown;

/* A suppression table: STAT_KIND_COUNT int flags indexed by StatementKind;
 * a nonzero flag suppresses statements of that kind. */
typedef int *StatementSuppressions;
/* The table in force; NULL except during WriteStatementIfUnsuppressed. */
extern StatementSuppressions g_statement_suppressions;

/* Writes one statement at the indentation (Tlm_FPrintf), nested lists at
 * indent + 4. Statements of a suppressed kind write nothing. */
void WriteStatement(FILE *stream, const struct Statement *s, int indent);
/* Every statement of the list, skipping the case statements flattened
 * behind a SELECT; nothing for NULL. */
void WriteStatementList(FILE *stream, const struct StatementList *list, int indent);
/* The statements of longer after the first length(shorter), skipping the
 * flattened statements behind every SELECT. */
void PrintStatementsAfter(FILE *stream, const struct StatementList *shorter,
                          const struct StatementList *longer, int indent);
/* n / 8 tabs and n mod 8 blanks; nothing for n <= 0. */
void PrintIndent(FILE *stream, int n);

/* The cases of a case list, or one case, at the indentation. */
void PrintSwitchCases(FILE *stream, const struct SwitchList *cases, int indent);
void PrintSelectCases(FILE *stream, const struct SelectList *cases, int indent);
void PrintWhenCases(FILE *stream, const struct WhenList *cases, int indent);
void PrintSwitchCase(FILE *stream, const struct SwitchList *c, int indent);
void PrintSelectCase(FILE *stream, const struct SelectList *c, int indent);
void PrintWhenCase(FILE *stream, const struct WhenList *c, int indent);

/* "CREATE", "DO", "CHECK", "EXPECT" for 0..3, "ERRFOR" otherwise (constant). */
const char *ForKindName(int kind);
/* " INCREASING" for 1, " DECREASING" for 2, nothing otherwise. */
void PrintForOrder(FILE *stream, int order);
/* "METHOD name;", the statements at indentation 4, "END name;". */
void WriteProcedure(FILE *stream, const struct Procedure *p);

/* The levels of the located messages and their labels; STATIO_PLAIN
 * writes the message as it is, without label. */
enum StatioLevel {
  STATIO_PLAIN = 0,   /* no label */
  STATIO_STYLE = 1,   /* "Tlm-Style:   " */
  STATIO_WARNING = 2, /* "Tlm-Warning: " */
  STATIO_ERROR = 3,   /* "Tlm-Error:   " */
  STATIO_FATAL = 4    /* "Tlm-Fatal:   " */
};
/* How much of the statement a located message writes: relations and
 * logical relations without or with their expression. */
enum StatioDetail {
  STATIO_BRIEF = 0,  /* a relation by its name only */
  STATIO_VERBOSE = 1 /* a relation with its expression */
};

/* The 13-character label of a message level (StatioLevel; any other level
 * "Tlm-WSEM-bug:"). A constant text. */
const char *StatioLabel(int level);
/* A diagnostic located at the statement (may be NULL): label, line, file,
 * message, the statement (relations with their expression only when verbose
 * is STATIO_VERBOSE) and the FOR indices in scope. level is a StatioLevel. */
void WriteStatementError(FILE *stream, const struct Statement *s, const char *message,
                         int verbose, int level);
/* The instantiator's statement message: the text without label, then the
 * whole statement and the FOR indices in scope, on g_error_stream. */
void WriteStatementNote(const struct Statement *s, const char *text);
inline void WriteStatementNote(const struct Statement *s, const std::string &text) {
  WriteStatementNote(s, text.c_str());
}
/* The last warning about a statement that will be ignored from now on. */
void WriteStatementLastWarning(FILE *stream, const struct Statement *s);

/* A new all-zero suppression table; the caller frees it with
 * DestroyStatementSuppressions. NULL when memory runs out. */
StatementSuppressions CreateStatementSuppressions(void);
void DestroyStatementSuppressions(StatementSuppressions table);
/* Unless table (may be NULL) suppresses the statement's kind: the message
 * (may be NULL), the location, the statement with its suppressed nested
 * kinds left out, and the FOR indices in scope. */
void WriteStatementIfUnsuppressed(FILE *stream, const struct Statement *s,
                                  const char *message, StatementSuppressions table);

/* The display name of the statement's kind (the flow word for FLOW_CONTROL,
 * "Unknown-statement-type" for a corrupted kind). */
Symbol StatementTypeString(const struct Statement *s);
/* The type checker's reports of a statement kind not allowed in a METHOD or
 * in the declarative section. */
void ReportStatementInMethod(FILE *stream, const struct Statement *s);
void ReportStatementInDeclarations(FILE *stream, const struct Statement *s);

/* A new list (the caller destroys it; the symbols are not owned) of the type
 * names the IS_A, WILLBE (their OF type when given) and IS_REFINED_TO
 * statements of the list name, sorted by CmpSymbols with duplicates kept.
 * NULL gives an empty list. */
gl_list_t GetTypeNamesFromStatList(const struct StatementList *list);

#endif
