/* Diagnostics of type definitions: the code table and its writers. Every
 * text goes through Tlm_FPrintf; messages and user text are only ever %s
 * arguments. */
#include "compiler/typelint.h"

#include "compiler/name.h"
#include "compiler/statio.h"
#include "utilities/print.h"

// Turns a numbered diagnostic into printed text, or drops it when its level is below the threshold
// held here. A code goes through Entry to its row in kTable, which supplies the level and message;
// callers with their own wording pass a level directly. The filtered writers compare that level
// with g_parser_warnings, then write the label and text, and WriteStatementError, WriteName or
// PrintNameNode adds the statement or name. The threshold is read at the time of the call, so a
// change takes effect with the next diagnostic.
int g_parser_warnings = 0;

namespace {

struct LintEntry {
  int level;        /* 1 style, 2 warning, 3 error, 4 fatal, 5 internal */
  const char *text; /* the message */
};

// The row position is the code, so rows must stay in the order of TypeLintCode: row 37 is the
// style remark on := that DEF_ASGN_IN_BODY selects. Leaving a row out would move later messages to
// wrong codes and zero-fill the last row, giving it a null text.
const LintEntry kTable[DEF_CODE_COUNT] = {
    {0, "No error"},
    {3, "Name of a part has been reused (failure)"},
    {3, "Name of a part has incorrect structure (failure)"},
    {3, "Name of a part/variable that does not exist"},
    {3, "Name of undefined function (failure)"},
    {3, "Illegal right hand side type in ALIASES"},
    {3, "Illegal expression encountered (parser, lint or memory error, failure)"},
    {3, "Illegal parameter type for WILL_BE (failure)"},
    {3, "Statement not allowed in context (failure)"},
    {3, "Illegal parameter (more than 1 name per IS_A/WILL_BE - failure)"},
    {3, "Illegal parameter reduction (LHS not defined by ancestral IS_A)"},
    {3, "Illegal parameter reduction (reassigning part - failure)"},
    {3, "Illegal parameter type for IS_A (punting)"},
    {2, "Unverifiable name or illegal type in a relation"},
    {2, "Unverifiable name or illegal type in RHS of :=="},
    {3, "Incorrect number of arguments passed to parameterized type. (failure)"},
    {3, "Incorrect argument passed to parameterized type. (failure)"},
    {3, "Statement possibly modifies type of parameter. (failure)"},
    {2, "Unverifiable LHS of :==, possibly undefined part or non-constant type"},
    {2, "Unverifiable LHS of :=, possibly undefined part or non-variable type"},
    {3, "Illegal type or undefined name in RHS of := (failure)"},
    {3, "Object with incompatible type specified in refinement"},
    {3, "FOR loop index shadows previous declaration (failure)"},
    {2, "Unverifiable name or illegal type in ARE_ALIKE"},
    {3, "Illegal parameterized type in ARE_ALIKE"},
    {3, "Illegal set of array elements in ARE_ALIKE"},
    {3, "WILL(_NOT)_BE_THE_SAME contains incorrect names."},
    {3, "WILL_BE in WHERE clause not yet implemented."},
    {3, "Mismatched alias array subscript and set name in ALIASES-ISA."},
    {2, "Unverifiable FOR loop set, possibly undefined part or non-constant type"},
    {3, "SELECT statements are not allowed inside a FOR loop"},
    {3, "Illegal relation -- too many relational operators (<,>,=,<=,>=,<>)"},
    {3, "Illegal logical relation -- too many equality operators (!=,==)"},
    {3, "Illegal USE found outside WHEN statement"},
    {3, "Illegal FOR used in a method must be FOR/DO"},
    {3, "Illegal FOR used in body must be FOR/CREATE"},
    {3, "Illegal ATOM attribute or relation type in ARE_THE_SAME"},
    {1, ":= used outside METHOD makes models hard to debug or reuse"},
    {3, "Illegal BREAK used outside loop or SWITCH."},
    {3, "Illegal CONTINUE used outside loop."},
    {3, "Illegal FALL_THROUGH used outside SWITCH."},
    {3, "Incorrect nested argument definition for MODEL. (failure)"},
    {3, "Indexed relation has incorrect subscripts. (failure)"},
    {3, "Illegal FOR used in WHERE statements must be FOR/CHECK"},
    {3, "Illegal FOR used in parameter definitions must be FOR/EXPECT"},
    {1, "Miscellaneous style"},
    {2, "Miscellaneous warning"},
    {3, "Miscellaneous error"},
    {5, "Unknown error encountered in statement"},
};

const LintEntry &Entry(int code) {
  // Both ends are tested because code is a plain int used as an index: -1 and 49 both become 48,
  // whose row has level 5.
  if (code < 0 || code >= DEF_CODE_COUNT) code = DEF_UNKNOWN_ERROR;
  return kTable[code];
}

/* True when a text of this level is not printed at the current threshold;
 * level 0 is never suppressed. */
bool LevelSuppressed(int level) { return level > 0 && level < g_parser_warnings; }

// Levels 0 and 5 write nothing here, unlike WriteLabelled, which takes whatever StatioLabel
// returns. TypeLintNamePlain relies on this to get a line without a label by passing 0.
void WriteLabel(FILE *stream, int level) {
  if (level >= 1 && level <= 4) Tlm_FPrintf(stream, "%s", StatioLabel(level));
}

/* The level's label (StatioLabel, so any level has one) and the text. */
void WriteLabelled(FILE *stream, int level, const char *fmt, va_list ap)
    TLM_PRINTF_LIKE(3, 0);
void WriteLabelled(FILE *stream, int level, const char *fmt, va_list ap) {
  Tlm_FPrintf(stream, "%s", StatioLabel(level));
  Tlm_VFPrintf(stream, fmt, ap);
}

}  // namespace

int TypeLintLevel(int code) { return Entry(code).level; }

int TypeLintShown(int level) { return LevelSuppressed(level) ? 0 : 1; }

int TypeLintPrintf(FILE *stream, int level, const char *fmt, ...) {
  // The test comes before va_start, so the early return leaves no argument list open. With the
  // threshold at 3, level 2 returns 0 and level 3 is written.
  if (LevelSuppressed(level)) return 0;
  va_list ap;
  va_start(ap, fmt);
  WriteLabelled(stream, level, fmt, ap);
  va_end(ap);
  return 1;
}

void TypeLintPrintfUnfiltered(FILE *stream, int level, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  WriteLabelled(stream, level, fmt, ap);
  va_end(ap);
}

const char *TypeLintText(int code) { return Entry(code).text; }

int TypeLintError(FILE *stream, const Statement *s, int code) {
  const LintEntry &e = Entry(code);
  // Level 0 is not exempt here as it is in LevelSuppressed: DEF_OKAY prints at threshold 0 but not
  // at 1. The code is returned either way, so the caller's result does not depend on what was
  // printed.
  if (e.level >= g_parser_warnings) WriteStatementError(stream, s, e.text, 0, e.level);
  return code;
}

void TypeLintMessage(FILE *stream, const char *text, int code, int with_label) {
  int level = Entry(code).level;
  if (level < g_parser_warnings) return;
  if (with_label != 0) {
    // No newline is added in either form, so text must bring its own.
    Tlm_FPrintf(stream, "%s%s", StatioLabel(level), text);
  } else {
    Tlm_FPrintf(stream, "%s", text);
  }
}

void TypeLintName(FILE *stream, const Name *name, const char *text, int level) {
  if (LevelSuppressed(level)) return;
  WriteLabel(stream, level);
  Tlm_FPrintf(stream, " %s", text);
  WriteName(stream, name);
  Tlm_FPrintf(stream, "\n");
}

void TypeLintNamePlain(FILE *stream, const Name *name, const char *text) {
  // Level 0 passes the filter and gets no label, but the blank that TypeLintName puts before the
  // text remains.
  TypeLintName(stream, name, text, 0);
}

void TypeLintNameHead(FILE *stream, const Name *name, const char *text, int level) {
  if (LevelSuppressed(level)) return;
  WriteLabel(stream, level);
  Tlm_FPrintf(stream, "  %s", text);
  PrintNameNode(stream, name);
  Tlm_FPrintf(stream, "\n");
}

void TypeLintNameHeadPlain(FILE *stream, const Name *name, const char *text) {
  // Written directly instead of through TypeLintNameHead with level 0, which would put two blanks
  // before the text.
  Tlm_FPrintf(stream, "%s", text);
  PrintNameNode(stream, name);
  Tlm_FPrintf(stream, "\n");
}
