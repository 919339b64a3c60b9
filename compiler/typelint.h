/* Diagnostics of type definitions: the numbered table of the problems the
 * definition checks report (level and message of each), the threshold
 * below which they are not printed, and the writers that print a diagnostic
 * at a statement, a text at a diagnostic's level, or a text and a Name. */
#ifndef TLM_COMPILER_TYPELINT_H
#define TLM_COMPILER_TYPELINT_H

#include <cstdio>

#include "compiler/symtab.h"
#include "utilities/list.h"
#include "utilities/print.h"

struct Name;
struct Statement;

/* The diagnostics, by code; the numbers are fixed. */
enum TypeLintCode : int {
  DEF_OKAY = 0,
  DEF_NAME_DUPLICATE = 1,
  DEF_NAME_INCORRECT = 2,
  DEF_NAME_MISSING = 3,
  DEF_FUNC_UNKNOWN = 4,
  DEF_ILLEGAL_RHS = 5,
  DEF_ILLEGAL = 6,
  DEF_ILLEGAL_PARAM = 7,
  DEF_STAT_MISLOCATED = 8,
  DEF_TOOMANY_NAMES = 9,
  DEF_ILLEGAL_REDUCTION = 10,
  DEF_REASSIGNED_PART = 11,
  DEF_ILLPARAM_IS_A = 12,
  DEF_RELATION_UNVERIFIABLE = 13,
  DEF_CASGN_UNVERIFIABLE_RHS = 14,
  DEF_ARGS_COUNT = 15,
  DEF_ARGS_INCORRECT = 16,
  DEF_PARAM_MODIFIED = 17,
  DEF_CASGN_UNVERIFIABLE_LHS = 18,
  DEF_ASGN_UNVERIFIABLE_LHS = 19,
  DEF_ASGN_INCORRECT_RHS = 20,
  DEF_REFINE_INCOMPATIBLE = 21,
  DEF_FOR_SHADOW = 22,
  DEF_AA_UNVERIFIABLE = 23,
  DEF_AA_PARAMETERIZED = 24,
  DEF_AA_ARRAY_SET = 25,
  DEF_WBTS_NAMES = 26,
  DEF_WHERE_WILLBE = 27,
  DEF_ALIASES_IS_A_SUBSCRIPT = 28,
  DEF_FOR_SET_UNVERIFIABLE = 29,
  DEF_SELECT_IN_FOR = 30,
  DEF_RELATION_OPERATORS = 31,
  DEF_LOGREL_OPERATORS = 32,
  DEF_USE_OUTSIDE_WHEN = 33,
  DEF_FOR_NOT_DO = 34,
  DEF_FOR_NOT_CREATE = 35,
  DEF_ATS_ILLEGAL = 36,
  DEF_ASGN_IN_BODY = 37,
  DEF_BREAK_MISLOCATED = 38,
  DEF_CONTINUE_MISLOCATED = 39,
  DEF_FALL_THROUGH_MISLOCATED = 40,
  DEF_NESTED_ARGUMENTS = 41,
  DEF_INDEXED_RELATION = 42,
  DEF_FOR_NOT_CHECK = 43,
  DEF_FOR_NOT_EXPECT = 44,
  DEF_MISC_STYLE = 45,
  DEF_MISC_WARNING = 46,
  DEF_MISC_ERROR = 47,
  DEF_UNKNOWN_ERROR = 48
};
/* Number of codes in the table (0 .. DEF_CODE_COUNT - 1). */
constexpr int DEF_CODE_COUNT = 49;

/* Diagnostics of a level below this are not printed (0 .. 5; 0 prints
 * everything). Set by the compiler-option command; 0 at start. */
extern int g_parser_warnings;

/* Level (1 style, 2 warning, 3 error, 4 fatal, 5 internal) and message of a
 * code; a code outside the table is treated as DEF_UNKNOWN_ERROR. The
 * message is a constant text. */
int TypeLintLevel(int code);
const char *TypeLintText(int code);

/* The levels of definition diagnostics, named as StatioLabel labels them. */
enum TypeLintLevelName : int {
  DEF_LEVEL_STYLE = 1,   /* "Tlm-Style:   " */
  DEF_LEVEL_WARNING = 2, /* "Tlm-Warning: " */
  DEF_LEVEL_ERROR = 3,   /* "Tlm-Error:   " */
  DEF_LEVEL_FATAL = 4    /* "Tlm-Fatal:   " */
};

/* 1 when a diagnostic of the level prints at the current g_parser_warnings
 * (its level is not below the threshold), else 0. */
int TypeLintShown(int level);

/* The writer of the definition checks' own messages: unless the level is
 * below g_parser_warnings, writes the level's label and then fmt formatted
 * with the arguments (a model's text goes in only as an argument, never as
 * fmt). Returns 1 when it wrote, so that the caller writes the rest of the
 * message (a name, a statement) only then; 0 when suppressed. */
int TypeLintPrintf(FILE *stream, int level, const char *fmt, ...) TLM_PRINTF_LIKE(3, 4);
/* The same, whatever the threshold: for the few messages that are always
 * printed (memory failures) and for a line of another level inside a
 * message whose first line has passed the threshold. */
void TypeLintPrintfUnfiltered(FILE *stream, int level, const char *fmt, ...)
    TLM_PRINTF_LIKE(3, 4);

/* Unless the code's level is below g_parser_warnings, writes the code's
 * message located at the statement (label, line, file, message, then the
 * statement). Returns the code, printed or not. */
int TypeLintError(FILE *stream, const struct Statement *s, int code);

/* Unless the code's level is below g_parser_warnings, writes the text,
 * after the level's label when with_label is nonzero. */
void TypeLintMessage(FILE *stream, const char *text, int code, int with_label);

/* Unless level is 1..5 and below g_parser_warnings: the level's label
 * (levels 1..4 only), " " and the text, the whole name and a newline. The
 * Plain form is level 0: no label, never suppressed. */
void TypeLintName(FILE *stream, const struct Name *name, const char *text, int level);
void TypeLintNamePlain(FILE *stream, const struct Name *name, const char *text);

/* As TypeLintName but with two blanks before the text and only the first
 * node of the name. The Plain form writes the text, the first node and a
 * newline, with no label and never suppressed. */
void TypeLintNameHead(FILE *stream, const struct Name *name, const char *text, int level);
void TypeLintNameHeadPlain(FILE *stream, const struct Name *name, const char *text);

/* ---- Lint of a definition's pieces (typelint_passes.cc) ----
 * Quick structural checks run before anything else of a MODEL definition is
 * looked at. Each returns 0 or the code of the last problem it reported on
 * the stream; NULL or empty lists give 0. name is the definition's name. */
struct StatementList;
struct VariableList;

/* Nesting depth of LintBodyStatements; 0 between definitions. */
extern int g_lint_depth;

/* Flags of LintBodyStatements and LintMethodStatements. */
constexpr int LINT_IN_FOR = 0x1;      /* inside a FOR (a DO loop in a METHOD) */
constexpr int LINT_IN_COND = 0x2;     /* inside a CONDITIONAL */
constexpr int LINT_IN_METHOD = 0x4;   /* inside a METHOD */
constexpr int LINT_IN_SELECT = 0x20;  /* inside a SELECT case */
constexpr int LINT_IN_WHEN = 0x40;    /* inside a WHEN case */
constexpr int LINT_IN_IF = 0x80;      /* inside an IF */
constexpr int LINT_IN_SWITCH = 0x100; /* inside a SWITCH case */
constexpr int LINT_IN_WHILE = 0x200;  /* inside a WHILE */

int LintParameterList(FILE *stream, Symbol name, struct StatementList *parameters);
int LintWhereList(FILE *stream, Symbol name, struct StatementList *where);
int LintReductions(FILE *stream, Symbol name, struct StatementList *reductions);
int LintBodyStatements(FILE *stream, Symbol name, struct StatementList *body, int flags);
/* methods: a gl_list_t of Procedure pointers, or NULL. */
int LintMethods(FILE *stream, Symbol name, gl_list_t methods, int flags);
int LintMethodStatements(FILE *stream, Symbol name, Symbol method,
                         struct StatementList *statements, int flags);

/* 0-based position of the first name of the list that has a dotted part,
 * -1 when none. */
int FirstCompoundName(const struct VariableList *list);
/* The index name written as the last subscript of an ALIASES_IS_A's new
 * array name (a lone variable), or NULL. The name stays the statement's. */
struct Name *AliasesIsaLastSubscript(const struct Statement *s);

#endif
