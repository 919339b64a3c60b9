/* The units table and the unit-expression parser. An expression is
 * evaluated by recursive descent into a factor and a dimensions record; the
 * result is defined as a unit named by the expression without white space,
 * so every later spelling that differs only in white space finds it. */
#include "compiler/units.h"

#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/cmpfunc.h"
#include "utilities/dstring.h"
#include "utilities/hashpjw.h"
#include "utilities/print.h"

namespace {

// The table owns the Units records but not the names or dimensions they point to. Static storage
// starts as NULL, which lets InitUnitsTable free the table even on its first call.
struct Units *g_units_table[UNITS_HASH_SIZE]; /* chains in increasing name order */
std::string g_squeezed;                       /* white-space-free copy of the last text */

// Indexed directly by error code, so the messages must stay in the order of the UNITS_ codes.
const char *const g_units_messages[] = {
    "unit ok",
    "undefined unit in expression",
    "unbalanced ( or () in denominator",
    "illegal character",
    "illegal real value",
    "unit name too long",
    "operator ( * or / ) missing",
    "term missing after *,/, or (",
    "term missing before * or /",
    "too many )",
    "illegal fractional exponent",
    "redefinition of unit",
};
// Highest code UnitsExplainError accepts. A new code at the end needs both a message in the table
// above and this bound moved to it.
constexpr int UNITS_LAST_CODE = UNITS_REDEFINITION;

const char *const g_explain_misuse = "error in call to UnitsExplainError";
const char *const g_explain_nomem = "malloc fail in UnitsExplainError";
// One shared record that each UnitsExplainError call overwrites, so a caller must use or copy an
// explanation before asking for the next.
UnitsExplanation g_explanation = {g_explain_misuse, g_explain_misuse, g_explain_misuse};
char *g_caret = nullptr; /* heap caret line of the last explanation, or NULL */

/* SI unit names by base-dimension index. */
const char *const g_si_names[NUM_DIMENS] = {"kilogram", "mole",     "meter",  "second",
                                            "Kelvin",   "currency", "ampere", "candela",
                                            "radian",   "steradian"};

// These three tests compare characters directly. They do not depend on the locale and accept
// negative char values, which the <cctype> functions do not.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/* Value of a (sub)expression. */
struct UnitValue {
  double factor;  /* conversion factor to SI */
  // Lives inside the value, so it has to go through FindOrAddDimen before a unit may keep a
  // pointer to it.
  Dimensions dim; /* not interned */
};

/* Recursive-descent parser over the text as given. */
class UnitsParser {
 public:
  // Keeps the pointer without copying, so the text must outlive the parser.
  explicit UnitsParser(const char *text) : text_(text), len_(std::strlen(text)) {}

  /* Parses the whole text; false on error (see error(), position()). */
  bool Parse(UnitValue *out) { return Expression(0, out); }
  int error() const { return error_; }
  unsigned long position() const { return static_cast<unsigned long>(errpos_); }

 private:
  // Returns false so that callers can record an error and leave in one statement. Each false is
  // passed straight up, so the first error found is the one reported.
  bool Fail(int code, size_t pos) {
    error_ = code;
    errpos_ = pos;
    return false;
  }
  void SkipSpace() {
    while (pos_ < len_ && IsSpace(text_[pos_])) ++pos_;
  }
  // The null character stands for the end of the text. It cannot occur earlier, since len_ comes
  // from strlen.
  char Peek() const { return pos_ < len_ ? text_[pos_] : '\0'; }

  /* expression: term { ("*" | "/") term }, ended by ")" (inside
   * parentheses, left for the enclosing term) or the end of the text. */
  bool Expression(int depth, UnitValue *out) {
    // The first term fills *out and later ones are folded into it from left to right, with * and /
    // of equal rank: "6/2*3" goes 6, 3, 9.
    if (!Term(out)) return false;
    for (;;) {
      SkipSpace();
      char c = Peek();
      if (c == '\0') return true;
      if (c == ')') {
        if (depth > 0) return true;
        return Fail(UNITS_TOO_MANY_RPAREN, pos_); /* no "(" to close */
      }
      if (c == '^') { /* a second exponent on a term is skipped */
        ++pos_;
        continue;
      }
      if (c == '*' || c == '/') {
        ++pos_;
        SkipSpace();
        // Taken after the white space, so that errors in combining the two sides point at the
        // right-hand term.
        size_t start = pos_;
        UnitValue right;
        if (!Term(&right)) return false;
        Dimensions *ok;
        if (c == '*') {
          out->factor *= right.factor;
          ok = AddDimensions(&out->dim, &out->dim, &right.dim);
        } else {
          out->factor /= right.factor;
          ok = SubDimensions(&out->dim, &out->dim, &right.dim);
        }
        if (ok == nullptr) return Fail(UNITS_BAD_EXPONENT, start);
        // Also catches division by zero: "1/0" makes the factor infinite and is reported at
        // position 2.
        if (!std::isfinite(out->factor)) return Fail(UNITS_ILLEGAL_REAL, start);
        continue;
      }
      // A character that could begin a term means that two terms stand side by side. "meter
      // second" is reported at position 6, where the second term begins.
      if (IsLetter(c) || IsDigit(c) || c == '.' || c == '(') {
        return Fail(UNITS_OPERATOR_MISSING, pos_);
      }
      return Fail(UNITS_ILLEGAL_CHAR, pos_);
    }
  }

  /* term: (identifier | number | "(" expression ")") ["^" exponent] */
  bool Term(UnitValue *out) {
    SkipSpace();
    size_t start = pos_;
    char c = Peek();
    // Reached by text that ends after an operator or "(", such as "meter/", and reported at the
    // end of the text, position 6 here.
    if (c == '\0') return Fail(UNITS_TERM_MISSING_AFTER, len_);
    if (c == '*' || c == '/' || c == '^') return Fail(UNITS_TERM_MISSING_BEFORE, pos_);
    if (c == ')') return Fail(UNITS_TOO_MANY_RPAREN, pos_);
    if (c == '(') {
      /* Parentheses nest by recursion; past a depth no unit needs, the text
       * is refused rather than the stack overrun. */
      if (nesting_ >= kMaxNesting) return Fail(UNITS_UNBALANCED, pos_);
      ++pos_;
      ++nesting_;
      // The 1 just tells Expression that a ")" may end it; the real depth is counted in nesting_.
      bool ok = Expression(1, out);
      --nesting_;
      if (!ok) return false;
      SkipSpace();
      // Expression succeeds at either ")" or the end of the text. The end means that the
      // parenthesis was never closed, and the error then points back at the opening one.
      if (Peek() != ')') return Fail(UNITS_UNBALANCED, start);
      ++pos_;
    } else if (IsLetter(c)) {
      while (pos_ < len_ &&
             (IsLetter(text_[pos_]) || IsDigit(text_[pos_]) || text_[pos_] == '_')) {
        ++pos_;
      }
      if (pos_ - start > static_cast<size_t>(UNITS_MAX_TOKEN)) {
        return Fail(UNITS_NAME_TOO_LONG, start);
      }
      std::string name(text_ + start, pos_ - start);
      const Units *u = LookupUnits(name.c_str());
      if (u == nullptr) return Fail(UNITS_UNDEFINED, start);
      // Copied, not referenced: Exponent and Expression change *out in place, and the table's unit
      // must keep its values.
      out->factor = u->factor;
      CopyDimensions(u->dim, &out->dim);
    } else if (IsDigit(c) || c == '.') {
      if (!Number(out)) return false;
    } else {
      return Fail(UNITS_ILLEGAL_CHAR, pos_);
    }
    SkipSpace();
    // The exponent applies to the whole term, parentheses included: "(2*meter)^2" has factor 4 and
    // length to the power 2.
    if (Peek() == '^') {
      ++pos_;
      return Exponent(out);
    }
    return true;
  }

  /* Scans digits from pos_; returns how many. */
  size_t Digits() {
    size_t n = 0;
    while (pos_ < len_ && IsDigit(text_[pos_])) {
      ++pos_;
      ++n;
    }
    return n;
  }

  /* number: digits ["." digits] [("e"|"E") [sign] digits], or "." digits
   * with the same optional parts. */
  bool Number(UnitValue *out) {
    size_t start = pos_;
    size_t lead = Digits();
    // Digits may be missing before the point but not after it: ".5" is accepted and "1." is
    // refused.
    if (Peek() == '.') {
      ++pos_;
      if (Digits() == 0) return Fail(UNITS_ILLEGAL_REAL, start);
    } else if (lead == 0) {
      return Fail(UNITS_ILLEGAL_REAL, start);
    }
    // Once an e follows the digits, an exponent is required. "5em" is therefore an illegal real
    // value, not a number next to a unit name.
    if (Peek() == 'e' || Peek() == 'E') {
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      if (Digits() == 0) return Fail(UNITS_ILLEGAL_REAL, start);
    }
    if (pos_ - start > static_cast<size_t>(UNITS_MAX_TOKEN)) {
      return Fail(UNITS_NAME_TOO_LONG, start);
    }
    // strtod gets just the characters scanned above, so it cannot read on into forms this grammar
    // lacks, such as hexadecimal.
    std::string token(text_ + start, pos_ - start);
    double value = std::strtod(token.c_str(), nullptr);
    // A number too large for a double, such as 1e999, becomes infinite and is refused.
    if (!std::isfinite(value)) return Fail(UNITS_ILLEGAL_REAL, start);
    out->factor = value;
    ClearDimensions(&out->dim);
    return true;
  }

  /* integer: [sign] digits, within signed 16 bits. */
  bool Integer(long *value) {
    size_t start = pos_;
    if (Peek() == '+' || Peek() == '-') ++pos_;
    size_t n = Digits();
    if (n == 0 || pos_ - start > static_cast<size_t>(UNITS_MAX_TOKEN)) return false;
    std::string token(text_ + start, pos_ - start);
    // strtol sets errno on overflow but does not clear it on success, so a value left from earlier
    // would look like a failure.
    errno = 0;
    long v = std::strtol(token.c_str(), nullptr, 10);
    if (errno != 0 || v < -32768 || v > 32767) return false;
    *value = v;
    return true;
  }

  /* exponent: integer | "(" integer ")" | "(" integer "/" integer ")" */
  bool Exponent(UnitValue *out) {
    SkipSpace();
    size_t start = pos_;
    long p = 0;
    // A plain integer is handled as a fraction over 1, so all three forms share the code below.
    long q = 1;
    if (Peek() == '(') {
      ++pos_;
      SkipSpace();
      if (!Integer(&p)) return Fail(UNITS_BAD_EXPONENT, start);
      SkipSpace();
      if (Peek() == '/') {
        ++pos_;
        SkipSpace();
        if (!Integer(&q)) return Fail(UNITS_BAD_EXPONENT, start);
        SkipSpace();
      }
      if (Peek() != ')') return Fail(UNITS_UNBALANCED, start);
      ++pos_;
    } else if (!Integer(&p)) {
      return Fail(UNITS_BAD_EXPONENT, start);
    }
    if (q == 0) return Fail(UNITS_BAD_EXPONENT, start);
    int status = 0;
    Fraction f = CreateFraction(p, q, &status);
    if (status != 0) return Fail(UNITS_BAD_EXPONENT, start);
    int num = Numerator(f);
    int den = Denominator(f);
    // Fractional powers must not be negative: "(1/2)" is accepted and "(-1/2)" refused. This is
    // what lets the negative branch below ignore den.
    if (num < 0 && den != 1) return Fail(UNITS_BAD_EXPONENT, start);
    if (ScaleDimensions(&out->dim, &out->dim, f) == nullptr) {
      return Fail(UNITS_BAD_EXPONENT, start);
    }
    // "100^(1/2)" gives 10, and "10^-2" gives 1/100. A zero factor with a negative power becomes
    // infinite and is refused below.
    if (num >= 0) {
      out->factor = std::pow(out->factor, static_cast<double>(num) / den);
    } else {
      out->factor = 1.0 / std::pow(out->factor, static_cast<double>(-num));
    }
    if (!std::isfinite(out->factor)) return Fail(UNITS_ILLEGAL_REAL, start);
    return true;
  }

  const char *text_; /* the expression as given */
  size_t len_;       /* its length */
  size_t pos_ = 0;   /* next character to read */
  int error_ = UNITS_OK;
  size_t errpos_ = 0;
  static constexpr int kMaxNesting = 200; /* deepest parentheses accepted */
  int nesting_ = 0;                       /* parentheses open around the current term */
};

/* The white-space-free copy of text, kept in g_squeezed. */
const char *Squeeze(const char *text) {
  // The returned pointer is into g_squeezed and holds until the next call. "meter / second"
  // becomes "meter/second".
  g_squeezed.clear();
  for (const char *p = text; *p != '\0'; ++p) {
    if (!IsSpace(*p)) g_squeezed.push_back(*p);
  }
  return g_squeezed.c_str();
}

/* Steps 2 and 3 of FindOrDefineUnits: a unit of the squeezed spelling, or
 * the parsed value. Returns the unit found (out untouched), or NULL with
 * either *out filled (error 0) or the error set. */
const Units *EvaluateUnits(const char *text, UnitValue *out, unsigned long *pos,
                           int *error) {
  *pos = 0;
  *error = UNITS_OK;
  // Looking up first saves parsing a spelling already defined. It also handles empty or blank
  // text, which matches the unit named "" once InitUnitsTable has run.
  const Units *found = LookupUnits(Squeeze(text));
  if (found != nullptr) return found;
  // Parses the original text, not the squeezed copy, so that error positions count the caller's
  // own white space.
  UnitsParser parser(text);
  if (!parser.Parse(out)) {
    *error = parser.error();
    *pos = parser.position();
  }
  return nullptr;
}

void FreeTable(void) {
  // head refers to the bucket itself, so each one ends as NULL and the table can be filled again.
  // next is read before the record is freed.
  for (auto &head : g_units_table) {
    while (head != nullptr) {
      Units *next = head->next;
      std::free(head);
      head = next;
    }
  }
}

void ReportUnitsError(const UnitDefinition *def, const UnitsExplanation *e) {
  Tlm_FPrintf(g_error_stream, "ERROR: %s.\n", e->message);
  Tlm_FPrintf(g_error_stream, "  %s =\n", def->name);
  Tlm_FPrintf(g_error_stream, "  {%s};\n", e->expression);
  // The prefix is as wide as the "  {" of the line above, which puts the ^ right under the
  // character at fault.
  Tlm_FPrintf(g_error_stream, "  -%s\n", e->caret);
  Tlm_FPrintf(g_error_stream, "  %s:%d\n\n", def->file, def->line);
}

}  // namespace

void InitUnitsTable(void) {
  // Starting from an empty table allows repeated calls, but pointers to units from before the call
  // become invalid.
  FreeTable();
  if (DefineUnits(AddSymbol("?"), 1.0, WildDimension()) == nullptr) {
    Tlm_FPrintf(g_error_stream, "Unable to define SI unit %s.\n", "?");
  }
  // The unit with the empty name makes blank text a dimensionless unit of factor 1.
  if (DefineUnits(AddSymbol(""), 1.0, Dimensionless()) == nullptr) {
    Tlm_FPrintf(g_error_stream, "Unable to define SI unit %s.\n", "");
  }
  static const int order[NUM_DIMENS] = {
      D_MASS,     D_QUANTITY,  D_TIME,     D_LENGTH,      D_TEMPERATURE,
      D_CURRENCY, D_E_CURRENT, D_LUMINOUS, D_PLANE_ANGLE, D_SOLID_ANGLE};
  for (int index : order) {
    Dimensions d;
    ParseDim(&d, DimName(index));
    // The unit keeps the dimensions pointer, so it gets the interned record; d is gone after this
    // pass of the loop.
    if (DefineUnits(AddSymbol(g_si_names[index]), 1.0, FindOrAddDimen(&d)) == nullptr) {
      Tlm_FPrintf(g_error_stream, "Unable to define SI unit %s.\n", g_si_names[index]);
    }
  }
}

void DestroyUnitsTable(void) {
  FreeTable();
  // clear() may keep the string's memory, while swapping with an empty temporary releases it.
  std::string().swap(g_squeezed);
}

// Compares text, so name need not be a Symbol. Chains are sorted, so the walk stops at the first
// name not below the one sought.
const struct Units *LookupUnits(const char *name) {
  if (name == nullptr) return nullptr;
  const Units *u = g_units_table[hashpjw(name, UNITS_HASH_SIZE)];
  while (u != nullptr && std::strcmp(u->name, name) < 0) u = u->next;
  if (u != nullptr && std::strcmp(u->name, name) == 0) return u;
  return nullptr;
}

// Repeating a definition with the same factor and dimensions returns the existing unit. A
// different value returns NULL and leaves the old unit as it was; NULL also reports a failed
// allocation.
const struct Units *DefineUnits(Symbol name, double factor, const Dimensions *dims) {
  assert(name != nullptr);
  // link addresses the pointer to be changed, so inserting at the head of a chain needs no special
  // case.
  Units **link = &g_units_table[hashpjw(name, UNITS_HASH_SIZE)];
  while (*link != nullptr) {
    int c = CmpSymbols((*link)->name, name);
    if (c == 0) {
      if ((*link)->factor == factor && SameDimen((*link)->dim, dims) != 0) return *link;
      return nullptr;
    }
    // Inserting before the first greater name keeps the order that LookupUnits relies on to stop
    // early.
    if (c > 0) break;
    link = &(*link)->next;
  }
  Units *u = static_cast<Units *>(std::malloc(sizeof(Units)));
  if (u == nullptr) {
    Tlm_FPrintf(g_error_stream, "Unable to allocate memory for unit %s.\n", name);
    return nullptr;
  }
  u->factor = factor;
  // Just the pointer is stored, so the symbol must last as long as the table.
  u->name = name;
  u->dim = dims;
  u->next = *link;
  *link = u;
  return u;
}

const struct Units *FindOrDefineUnits(const char *text, unsigned long *pos, int *error) {
  assert(pos != nullptr && error != nullptr);
  if (text == nullptr) {
    *pos = 0;
    *error = UNITS_ILLEGAL_CHAR;
    return nullptr;
  }
  UnitValue value;
  const Units *found = EvaluateUnits(text, &value, pos, error);
  if (found != nullptr) return found;
  // After this test, a NULL result with *error still UNITS_OK means that DefineUnits could not add
  // the unit.
  if (*error != UNITS_OK) return nullptr;
  /* The squeezed copy is still the one of this text: nothing in between
   * squeezes another. */
  return DefineUnits(AddSymbol(g_squeezed.c_str()), value.factor,
                     FindOrAddDimen(&value.dim));
}

struct UnitDefinition *CreateUnitDef(Symbol name, const char *expr, const char *file,
                                     int line) {
  if (name == nullptr || expr == nullptr || file == nullptr) {
    Tlm_FPrintf(g_error_stream, "  CreateUnitDef miscalled.\n");
    return nullptr;
  }
  UnitDefinition *def =
      static_cast<UnitDefinition *>(std::malloc(sizeof(UnitDefinition)));
  if (def == nullptr) {
    Tlm_FPrintf(g_error_stream, "  malloc failed in CreateUnitDef for %s: %s %d\n", name,
                file, line);
    return nullptr;
  }
  // The expression is copied and freed by DestroyUnitDef. name and file are kept as given and must
  // outlive the definition.
  def->expr = strdup(expr);
  if (def->expr == nullptr) {
    Tlm_FPrintf(g_error_stream, "  malloc failed in CreateUnitDef for %s: %s %d\n", expr,
                file, line);
    std::free(def);
    return nullptr;
  }
  def->name = name;
  def->file = file;
  def->line = line;
  return def;
}

void DestroyUnitDef(struct UnitDefinition *def) {
  if (def == nullptr) return;
  std::free(def->expr);
  std::free(def);
}

int ProcessUnitDef(const struct UnitDefinition *def) {
  assert(def != nullptr);
  UnitValue value;
  unsigned long pos = 0;
  int error = UNITS_OK;
  const Units *found = EvaluateUnits(def->expr, &value, &pos, &error);
  // Tested before value is read, since a failed parse may leave it partly filled.
  if (error != UNITS_OK) {
    ReportUnitsError(def, UnitsExplainError(def->expr, error, static_cast<int>(pos)));
    return 1;
  }
  // An expression that matches an existing unit lends its factor and dimensions to the new name,
  // which becomes a second unit of equal value.
  double factor = found != nullptr ? found->factor : value.factor;
  const Dimensions *dims = found != nullptr ? found->dim : FindOrAddDimen(&value.dim);
  if (DefineUnits(def->name, factor, dims) == nullptr) {
    // The expression itself was fine, so the caret is put at its start.
    ReportUnitsError(def, UnitsExplainError(def->expr, UNITS_REDEFINITION, 0));
    return 1;
  }
  return 0;
}

const struct UnitsExplanation *UnitsExplainError(const char *text, int code, int pos) {
  // The caret line of the previous explanation dies here. The explanation also keeps the text
  // pointer as given, so text must outlive its use.
  std::free(g_caret);
  g_caret = nullptr;
  // pos may equal the length, because a missing term is reported at the end of the text.
  if (code < 0 || code > UNITS_LAST_CODE || text == nullptr || pos < 0 ||
      static_cast<size_t>(pos) > std::strlen(text)) {
    g_explanation = {g_explain_misuse, g_explain_misuse, g_explain_misuse};
    return &g_explanation;
  }
  size_t len = std::strlen(text);
  // Room for the largest pos: len dashes, the ^ and the terminating null. A pos of 3 gives "---^".
  g_caret = static_cast<char *>(std::malloc(len + 2));
  if (g_caret == nullptr) {
    g_explanation = {g_explain_nomem, g_explain_nomem, g_explain_nomem};
    return &g_explanation;
  }
  std::memset(g_caret, '-', static_cast<size_t>(pos));
  g_caret[pos] = '^';
  g_caret[pos + 1] = '\0';
  g_explanation = {g_units_messages[code], text, g_caret};
  return &g_explanation;
}

// Writes positive powers first, joined by "*", then negative ones, each after its own "/". Mass 1,
// length 1 and time -2 give "kilogram*meter/second^2". The factor is not part of the text, and
// fractional exponents are passed over by both loops.
char *UnitsStringSI(const struct Units *units) {
  if (units == nullptr) return nullptr;
  const Dimensions *d = units->dim;
  DString ds;
  DStringInit(&ds);
  if (d == nullptr || (d->wild & 1u) != 0) {
    DStringAppend(&ds, "*", -1);
    return DStringResult(&ds);
  }
  char power[32];
  bool any = false;
  for (int i = 0; i < NUM_DIMENS; ++i) {
    Fraction f = GetDimFraction(d, i);
    if (Denominator(f) != 1 || Numerator(f) <= 0) continue;
    if (any) DStringAppend(&ds, "*", -1);
    DStringAppend(&ds, g_si_names[i], -1);
    if (Numerator(f) > 1) {
      std::snprintf(power, sizeof power, "^%d", Numerator(f));
      DStringAppend(&ds, power, -1);
    }
    any = true;
  }
  // Gives the divisions something to follow: time -1 becomes "1/second", and a dimensionless unit
  // is just "1".
  if (!any) DStringAppend(&ds, "1", -1);
  for (int i = 0; i < NUM_DIMENS; ++i) {
    Fraction f = GetDimFraction(d, i);
    if (Denominator(f) != 1 || Numerator(f) >= 0) continue;
    DStringAppend(&ds, "/", -1);
    DStringAppend(&ds, g_si_names[i], -1);
    if (Numerator(f) < -1) {
      std::snprintf(power, sizeof power, "^%d", -Numerator(f));
      DStringAppend(&ds, power, -1);
    }
  }
  return DStringResult(&ds);
}

void ForEachUnit(void (*fn)(const struct Units *unit, void *data), void *data) {
  for (const Units *head : g_units_table) {
    // u->next is read after fn returns, so fn must not rebuild or free the table. Names are in
    // order within a chain, not across the whole walk.
    for (const Units *u = head; u != nullptr; u = u->next) fn(u, data);
  }
}

void DumpUnits(FILE *file) {
  Tlm_FPrintf(file, "Units dump\n");
  // A lambda without captures converts to the plain function pointer ForEachUnit takes, so the
  // file has to travel through data.
  ForEachUnit(
      [](const struct Units *u, void *out) {
        char *dims = WriteDimensionString(u->dim);
        Tlm_FPrintf(static_cast<FILE *>(out), "%35s %14g %s\n", u->name, u->factor,
                    dims != nullptr ? dims : "");
        // The dimension text is a heap string owned here; freeing NULL is harmless.
        std::free(dims);
      },
      file);
}
