/* Hand-written lexer of the modelling language: longest-match rules over the
 * input buffer, five start conditions (initial, comment, symbol, braced text,
 * double-quoted string), REQUIRE through a stack of saved buffers, and the
 * end-of-input handling that closes each module. */
#include "compiler/scanner.h"

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "compiler/module.h"
#include "utilities/print.h"

struct ScanBufferRec {
  char *text;         /* storage: cap characters plus two end markers */
  unsigned long cap;  /* characters the storage holds */
  unsigned long len;  /* characters held, text[len] and text[len+1] are NUL */
  unsigned long pos;  /* next character to scan */
  unsigned long mark; /* start of the token being read; kept on refill */
  FILE *file;         /* refill source; NULL for a string buffer */
  bool interactive;   /* terminal input: refill one line at a time */
  bool at_eof;        /* the source gave its end (or failed) */
};

ScanTokenValue g_scan_value;
Symbol (*g_scan_open_type_hook)(void) = nullptr;

namespace {

enum StartCondition { kInitial, kComment, kSymbol, kBraced, kString };

/* Results of the construct readers besides a token code. */
constexpr int kNoToken = -1;  /* construct consumed, nothing to return */
constexpr int kEndInput = -2; /* the buffer ended inside the construct */

ScanBuffer g_buf = nullptr;         /* current input buffer */
ScanBuffer g_stack[SCAN_MAX_DEPTH]; /* saved buffers */
int g_depth = 0;                    /* saved buffers in use */
ScanBuffer g_ended = nullptr;       /* buffer whose end is being handled */
FILE *g_scan_in = nullptr;          /* the input file last handed over */
bool g_handed = false;              /* some input was handed over */
StartCondition g_start = kInitial;
unsigned long g_line = 1;
unsigned long g_start_line = 1; /* where the open construct began */
int g_comment_depth = 0;
int g_brace_depth = 0;
int g_escapes = 0;
char *g_copy = nullptr; /* token copy buffer */
unsigned long g_copy_cap = 0;

[[noreturn]] void OutOfMemory() {
  Tlm_Panic(2, "zz_lex", "Out of memory for the lexer's buffers.\n");
}

const char *BestName() { return Tlm_ModuleBestName(Tlm_CurrentModule()); }

ScanBuffer NewBuffer(unsigned long cap) {
  ScanBuffer b = static_cast<ScanBuffer>(calloc(1, sizeof(ScanBufferRec)));
  if (b == nullptr) OutOfMemory();
  b->text = static_cast<char *>(malloc(cap + 2));
  if (b->text == nullptr) OutOfMemory();
  b->cap = cap;
  b->text[0] = b->text[1] = '\0';
  return b;
}

void AttachFile(ScanBuffer b, FILE *file) {
  b->file = file;
  b->interactive = file != nullptr && isatty(fileno(file));
  b->at_eof = file == nullptr;
  b->len = b->pos = b->mark = 0;
  b->text[0] = b->text[1] = '\0';
}

ScanBuffer NewFileBuffer(FILE *file) {
  ScanBuffer b = NewBuffer(SCAN_FILE_BUFFER_SIZE);
  AttachFile(b, file);
  return b;
}

void DeleteBuffer(ScanBuffer b) {
  if (b == nullptr) return;
  if (b == g_ended) g_ended = nullptr;
  if (b == g_buf) g_buf = nullptr;
  free(b->text);
  free(b);
}

/* Reads more of the file behind the held text, first dropping what lies
 * before the mark and doubling the storage when the token fills it. False
 * when nothing more comes. A read error ends the input with a message. */
bool Refill(ScanBuffer b) {
  if (b->file == nullptr || b->at_eof) return false;
  if (b->mark > 0) {
    memmove(b->text, b->text + b->mark, b->len - b->mark);
    b->len -= b->mark;
    b->pos -= b->mark;
    b->mark = 0;
    /* the end markers again, for a read that brings nothing */
    b->text[b->len] = b->text[b->len + 1] = '\0';
  }
  if (b->len == b->cap) {
    char *grown = static_cast<char *>(realloc(b->text, 2 * b->cap + 2));
    if (grown == nullptr) OutOfMemory();
    b->text = grown;
    b->cap *= 2;
  }
  unsigned long room = b->cap - b->len;
  if (room > SCAN_READ_SIZE) room = SCAN_READ_SIZE;
  unsigned long got = 0;
  if (b->interactive) {
    int c = 0;
    while (got < room && (c = getc(b->file)) != EOF) {
      b->text[b->len + got++] = static_cast<char>(c);
      if (c == '\n') break;
    }
  } else {
    got = fread(b->text + b->len, 1, room, b->file);
  }
  if (got == 0) {
    if (ferror(b->file)) {
      Tlm_FPrintf(g_error_stream,
                  "Error:\tRead error on %s near line %lu.\n"
                  "\tThe rest of the file is not read.\n",
                  BestName(), g_line);
    }
    b->at_eof = true;
    return false;
  }
  b->len += got;
  b->text[b->len] = b->text[b->len + 1] = '\0';
  return true;
}

/* The character k places after the scan position, or EOF. May move the held
 * text (the mark keeps the token). */
int Peek(unsigned long k) {
  while (g_buf->pos + k >= g_buf->len) {
    if (!Refill(g_buf)) return EOF;
  }
  return static_cast<unsigned char>(g_buf->text[g_buf->pos + k]);
}

constexpr bool IsDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool IsLetter(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/* What a character is to the scan loop: the blanks it passes over, the
 * first character of a word or of a number, or anything else (operators,
 * punctuation, the openers of quoted and braced texts, NUL, unexpected
 * characters), which the punctuation reader sorts out. */
enum CharKind : unsigned char {
  kOtherChar,
  kBlankChar,
  kLineEnd,
  kLetterChar,
  kDigitChar
};
struct CharKinds {
  CharKind of[256] = {};
  constexpr CharKinds() {
    for (int c = 0; c < 256; ++c) {
      if (IsLetter(c)) {
        of[c] = kLetterChar;
      } else if (IsDigit(c)) {
        of[c] = kDigitChar;
      } else if (c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r') {
        of[c] = kBlankChar;
      } else if (c == '\n') {
        of[c] = kLineEnd;
      }
    }
  }
};
constexpr CharKinds kCharKinds;

/* The characters that continue a word: letters, digits and "_". */
struct WordChars {
  bool is[256] = {};
  constexpr WordChars() {
    for (int c = 0; c < 256; ++c) is[c] = IsLetter(c) || IsDigit(c) || c == '_';
  }
};
constexpr WordChars kWordChars;

/* Copies n characters at the mark into the token copy buffer, replacing
 * escapes when any were seen; returns the copy. */
const char *CopyToken(unsigned long n, bool escapes) {
  if (g_copy == nullptr) {
    g_copy_cap = 4095;
    g_copy = static_cast<char *>(malloc(g_copy_cap));
    if (g_copy == nullptr) OutOfMemory();
  }
  if (g_copy_cap < n + 1) {
    unsigned long cap = g_copy_cap;
    while (cap < n + 1) cap *= 2;
    char *grown = static_cast<char *>(realloc(g_copy, cap));
    if (grown == nullptr) OutOfMemory();
    g_copy = grown;
    g_copy_cap = cap;
  }
  memcpy(g_copy, g_buf->text + g_buf->mark, n);
  g_copy[n] = '\0';
  if (!escapes) return g_copy;
  char *r = g_copy;
  char *w = g_copy;
  char *end = g_copy + n;
  while (r < end) {
    if (*r != '\\') {
      *w++ = *r++;
      continue;
    }
    if (r + 1 == end) break; /* a final backslash is dropped */
    char e = r[1];
    r += 2;
    switch (e) {
      case '\n':
        break; /* line continuation */
      case 'a':
        *w++ = '\a';
        break;
      case 'b':
        *w++ = '\b';
        break;
      case 'f':
        *w++ = '\f';
        break;
      case 'n':
        *w++ = '\n';
        break;
      case 'r':
        *w++ = '\r';
        break;
      case 't':
        *w++ = '\t';
        break;
      case 'v':
        *w++ = '\v';
        break;
      default:
        *w++ = e;
        break;
    }
  }
  *w = '\0';
  return g_copy;
}

std::string MarkedText(unsigned long n) {
  return std::string(g_buf->text + g_buf->mark, n);
}

struct Keyword {
  const char *word;
  int code;
};

/* Sorted by strcmp; all upper case, at most kLongestKeyword long. */
constexpr Keyword kKeywords[] = {
    {"ADD", TOK_ADD},
    {"ALIASES", TOK_ALIASES},
    {"AND", TOK_AND},
    {"ANY", TOK_ANY},
    {"ARE_ALIKE", TOK_ARE_ALIKE},
    {"ARE_THE_SAME", TOK_ARE_THE_SAME},
    {"ARRAY", TOK_ARRAY},
    {"ATOM", TOK_ATOM},
    {"BREAK", TOK_BREAK},
    {"CALL", TOK_CALL},
    {"CARD", TOK_CARD},
    {"CASE", TOK_CASE},
    {"CHECK", TOK_CHECK},
    {"CHOICE", TOK_CHOICE},
    {"CONDITIONAL", TOK_CONDITIONAL},
    {"CONSTANT", TOK_CONSTANT},
    {"CONTINUE", TOK_CONTINUE},
    {"CREATE", TOK_CREATE},
    {"DATA", TOK_DATA},
    {"DECREASING", TOK_DECREASING},
    {"DEFAULT", TOK_DEFAULT},
    {"DEFINITION", TOK_DEFINITION},
    {"DIMENSION", TOK_DIMENSION},
    {"DIMENSIONLESS", TOK_DIMENSIONLESS},
    {"DO", TOK_DO},
    {"ELSE", TOK_ELSE},
    {"END", TOK_END},
    {"EXPECT", TOK_EXPECT},
    {"EXTERNAL", TOK_EXTERNAL},
    {"FALL_THROUGH", TOK_FALL_THROUGH},
    {"FALSE", TOK_FALSE},
    {"FOR", TOK_FOR},
    {"FROM", TOK_FROM},
    {"GLOBAL", TOK_GLOBAL},
    {"IF", TOK_IF},
    {"IMPORT", TOK_IMPORT},
    {"IN", TOK_IN},
    {"INCREASING", TOK_INCREASING},
    {"INPUT", TOK_INPUT},
    {"INTERSECTION", TOK_INTERSECTION},
    {"IS_A", TOK_IS_A},
    {"IS_REFINED_TO", TOK_IS_REFINED_TO},
    {"MAXIMIZE", TOK_MAXIMIZE},
    {"MAX_INTEGER", TOK_MAX_INTEGER},
    {"MAX_REAL", TOK_MAX_REAL},
    {"METHOD", TOK_METHOD},
    {"METHODS", TOK_METHODS},
    {"MINIMIZE", TOK_MINIMIZE},
    {"MODEL", TOK_MODEL},
    {"NOT", TOK_NOT},
    {"NOTES", TOK_NOTES},
    {"OF", TOK_OF},
    {"OR", TOK_OR},
    {"OTHERWISE", TOK_OTHERWISE},
    {"OUTPUT", TOK_OUTPUT},
    {"PROD", TOK_PROD},
    {"PROVIDE", TOK_PROVIDE},
    {"REFINES", TOK_REFINES},
    {"REPLACE", TOK_REPLACE},
    {"REQUIRE", TOK_REQUIRE},
    {"RETURN", TOK_RETURN},
    {"RUN", TOK_RUN},
    {"SATISFIED", TOK_SATISFIED},
    {"SELECT", TOK_SELECT},
    {"SIZE", TOK_SIZE},
    {"STOP", TOK_STOP},
    {"SUCH_THAT", TOK_SUCH_THAT},
    {"SUM", TOK_SUM},
    {"SWITCH", TOK_SWITCH},
    {"THEN", TOK_THEN},
    {"TRUE", TOK_TRUE},
    {"UNION", TOK_UNION},
    {"UNITS", TOK_UNITS},
    {"UNIVERSAL", TOK_UNIVERSAL},
    {"USE", TOK_USE},
    {"VALUE", TOK_VALUE},
    {"WHEN", TOK_WHEN},
    {"WHERE", TOK_WHERE},
    {"WHILE", TOK_WHILE},
    {"WILL_BE", TOK_WILL_BE},
    {"WILL_BE_THE_SAME", TOK_WILL_BE_THE_SAME},
    {"WILL_NOT_BE_THE_SAME", TOK_WILL_NOT_BE_THE_SAME},
    {"WITH", TOK_WITH},
    {"WITH_VALUE", TOK_WITH_VALUE},
};

/* Where the keywords of one length and first letter stand in kKeywords: the
 * scanner asks for the code of every word, identifiers included, so a word
 * is compared only with the few keywords that share both (none at all for a
 * word that starts with a lower-case letter, as most identifiers do). */
constexpr unsigned long kLongestKeyword = 20;
constexpr int kKeywordCount = static_cast<int>(sizeof(kKeywords) / sizeof(kKeywords[0]));
struct KeywordIndex {
  unsigned char first[kLongestKeyword + 1][26]; /* first place of the group */
  unsigned char count[kLongestKeyword + 1][26]; /* keywords in the group */
  unsigned char order[kKeywordCount];           /* entries of kKeywords, group by group */
};

constexpr unsigned long KeywordLength(const char *word) {
  unsigned long len = 0;
  while (word[len] != '\0') len++;
  return len;
}

/* A counting sort of the keywords by length and first letter (an entry out
 * of range stops the compilation here). */
constexpr KeywordIndex MakeKeywordIndex() {
  KeywordIndex index{};
  for (const Keyword &k : kKeywords)
    index.count[KeywordLength(k.word)][k.word[0] - 'A']++;
  int place = 0;
  for (unsigned long len = 0; len <= kLongestKeyword; ++len) {
    for (int letter = 0; letter < 26; ++letter) {
      index.first[len][letter] = static_cast<unsigned char>(place);
      place += index.count[len][letter];
    }
  }
  unsigned char filled[kLongestKeyword + 1][26] = {};
  for (int k = 0; k < kKeywordCount; ++k) {
    const unsigned long len = KeywordLength(kKeywords[k].word);
    const int letter = kKeywords[k].word[0] - 'A';
    index.order[index.first[len][letter] + filled[len][letter]++] =
        static_cast<unsigned char>(k);
  }
  return index;
}

constexpr KeywordIndex kKeywordIndex = MakeKeywordIndex();

/* The keyword code of the word, or 0. */
int KeywordCode(const char *word, unsigned long n) {
  if (n == 0 || n > kLongestKeyword) return 0;
  const int letter = word[0] - 'A';
  if (letter < 0 || letter >= 26) return 0;
  const int first = kKeywordIndex.first[n][letter];
  const int end = first + kKeywordIndex.count[n][letter];
  for (int p = first; p < end; ++p) {
    /* the first letters agree; the rest compared in place (a keyword is
     * too short for a call of memcmp to pay) */
    const Keyword &k = kKeywords[kKeywordIndex.order[p]];
    unsigned long i = 1;
    while (i < n && k.word[i] == word[i]) i++;
    if (i == n) return k.code;
  }
  return 0;
}

/* After "(*": skips a nested comment up to its matching "*)". */
int ScanComment() {
  g_start = kComment;
  g_comment_depth = 1;
  g_start_line = g_line;
  for (;;) {
    g_buf->mark = g_buf->pos;
    int c = Peek(0);
    if (c == EOF) return kEndInput;
    if (c == '(' && Peek(1) == '*') {
      g_comment_depth++;
      g_buf->pos += 2;
    } else if (c == '*' && Peek(1) == ')') {
      g_buf->pos += 2;
      if (--g_comment_depth == 0) {
        g_start = kInitial;
        return kNoToken;
      }
    } else {
      if (c == '\n') g_line++;
      g_buf->pos++;
    }
  }
}

/* After "'": a quoted symbol on one line. */
int ScanSymbol() {
  g_start = kSymbol;
  g_buf->mark = g_buf->pos;
  unsigned long k = 0;
  for (;;) {
    int c = Peek(k);
    if (c == EOF) return kEndInput;
    if (c == '\'') break;
    if (c == '\n') {
      Tlm_FPrintf(g_error_stream,
                  "Error:\tEnd of line reached within a symbol.\n"
                  "\tNo close quote found for symbol on line %s:%lu\n",
                  BestName(), g_line);
      g_buf->pos += k + 1;
      g_line++;
      g_start = kInitial;
      return kNoToken;
    }
    k++;
  }
  g_start = kInitial;
  std::string text = MarkedText(k);
  g_buf->pos += k + 1;
  if (k > static_cast<unsigned long>(SCAN_MAX_ID_LENGTH)) {
    Tlm_FPrintf(g_error_stream,
                "Error:\tSymbol too long on line %s:%lu.\n"
                "\tSymbol %s exceeds the maximum symbol size of %d\n",
                BestName(), g_line, text.c_str(), SCAN_MAX_ID_LENGTH);
    return kNoToken;
  }
  g_scan_value.sym_ptr = AddSymbol(text.c_str());
  return TOK_SYMBOL;
}

/* After a double quote: a string up to the next unescaped double quote. */
int ScanString() {
  g_start = kString;
  g_start_line = g_line;
  g_escapes = 0;
  g_buf->mark = g_buf->pos;
  unsigned long k = 0;
  for (;;) {
    int c = Peek(k);
    if (c == EOF) return kEndInput;
    if (c == '"') break;
    if (c == '\\') {
      g_escapes++;
      int e = Peek(k + 1);
      if (e == EOF) {
        k++;
        continue;
      }
      if (e == '\n') g_line++;
      k += 2;
      continue;
    }
    if (c == '\n') g_line++;
    k++;
  }
  g_scan_value.dq_ptr = CopyToken(k, g_escapes > 0);
  g_buf->pos += k + 1;
  g_escapes = 0;
  g_start = kInitial;
  return TOK_DQUOTE;
}

/* After "{": braced text up to the matching "}". */
int ScanBraced() {
  g_start = kBraced;
  g_brace_depth = 1;
  g_start_line = g_line;
  g_escapes = 0;
  if (Peek(0) == '\n') {
    g_line++;
    g_buf->pos++;
  }
  g_buf->mark = g_buf->pos;
  unsigned long k = 0;
  for (;;) {
    int c = Peek(k);
    if (c == EOF) return kEndInput;
    if (c == '{') {
      g_brace_depth++;
    } else if (c == '}') {
      if (--g_brace_depth == 0) break;
    } else if (c == '\\') {
      g_escapes++;
      int e = Peek(k + 1);
      if (e == EOF) {
        k++;
        continue;
      }
      if (e == '\n') g_line++;
      k += 2;
      continue;
    } else if (c == '\n') {
      g_line++;
    }
    k++;
  }
  g_scan_value.braced_ptr = CopyToken(k, g_escapes > 0);
  g_buf->pos += k + 1;
  g_escapes = 0;
  g_start = kInitial;
  return TOK_BRACEDTEXT;
}

/* Decimal digits that always fit in a long. */
constexpr unsigned long kExactDigits = 18;
static_assert(LONG_MAX >= 999999999999999999L, "18 digits fit in a long");

/* A number starting at the scan position (a digit, or "." and a digit). */
int ScanNumber() {
  g_buf->mark = g_buf->pos;
  unsigned long k = 0;
  bool real = false;
  while (IsDigit(Peek(k))) k++;
  if (k > 0 && Peek(k) == '.' && Peek(k + 1) == '.') {
    /* 1..n: the integer, and ".." stays in the input */
  } else {
    if (Peek(k) == '.') {
      real = true;
      k++;
      while (IsDigit(Peek(k))) k++;
    }
    int e = Peek(k);
    if (e == 'e' || e == 'E') {
      unsigned long j = k + 1;
      int s = Peek(j);
      if (s == '+' || s == '-') j++;
      if (IsDigit(Peek(j))) {
        while (IsDigit(Peek(j))) j++;
        k = j;
        real = true;
      }
    }
  }
  /* the usual short number is copied to the stack, a long one to a string */
  char small[64];
  std::string large;
  const char *text = small;
  if (k < sizeof small) {
    memcpy(small, g_buf->text + g_buf->mark, k);
    small[k] = '\0';
  } else {
    large = MarkedText(k);
    text = large.c_str();
  }
  g_buf->pos += k;
  if (real) {
    /* from_chars rounds as strtod does in the C locale the program runs in,
     * at less cost; strtod keeps its answers past the range of a double */
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(text, text + k, v);
    if (r.ec != std::errc() || r.ptr != text + k) v = strtod(text, nullptr);
    g_scan_value.real_value = v;
    return TOK_REAL;
  }
  if (k <= kExactDigits) {
    /* too few digits to overflow: the value strtol gives, without its
     * checks for blanks, signs and bases */
    long v = 0;
    for (unsigned long i = 0; i < k; i++) v = 10 * v + (text[i] - '0');
    g_scan_value.int_value = v;
    return TOK_INTEGER;
  }
  errno = 0;
  long v = strtol(text, nullptr, 10);
  if (errno == ERANGE) {
    Tlm_FPrintf(g_error_stream,
                "Error:\tInteger too large on line %s:%lu.\n"
                "\tInteger %s exceeds the largest integer %ld\n",
                BestName(), g_line, text, LONG_MAX);
    return kNoToken;
  }
  g_scan_value.int_value = v;
  return TOK_INTEGER;
}

/* A word starting with a letter at the mark (the scan position): keyword
 * or identifier. */
int ScanWord() {
  ScanBuffer b = g_buf;
  unsigned long k = 1;
  for (;;) {
    /* The held text ends in NULs, which end the run: past them the buffer
     * is refilled (which may move the text) and the run goes on. */
    const unsigned char *at = reinterpret_cast<const unsigned char *>(b->text + b->pos);
    while (kWordChars.is[at[k]]) k++;
    if (b->pos + k < b->len || Peek(k) == EOF) break;
  }
  const char *word = b->text + b->mark;
  b->pos += k;
  int code = KeywordCode(word, k);
  if (code != 0) return code;
  if (k > static_cast<unsigned long>(SCAN_MAX_ID_LENGTH)) {
    std::string text = MarkedText(k);
    Tlm_FPrintf(g_error_stream,
                "Error:\tIdentifier too long on line %s:%lu.\n"
                "\tIdentifier \"%s\" exceeds the maximum identifier size of %d\n",
                BestName(), g_line, text.c_str(), SCAN_MAX_ID_LENGTH);
    return kNoToken;
  }
  /* word characters are never NUL */
  g_scan_value.id_ptr = AddSymbolText(word, k);
  return TOK_IDENTIFIER;
}

/* Operators of one or more characters that start with a character some
 * other character may join, or an unexpected character (kNoToken). */
int ScanOperator(int c) {
  int n = Peek(1);
  int code = c;
  unsigned long used = 1;
  switch (c) {
    case ':':
      if (n == '=') {
        if (Peek(2) == '=') {
          code = TOK_CASSIGN;
          used = 3;
        } else {
          code = TOK_ASSIGN;
          used = 2;
        }
      } else if (n == ':') {
        code = TOK_DBLCOLON;
        used = 2;
      }
      break;
    case '=':
      if (n == '=') {
        code = TOK_BOOLEAN_EQ;
        used = 2;
      }
      break;
    case '!':
      if (n == '=') {
        code = TOK_BOOLEAN_NEQ;
        used = 2;
      } else {
        code = kNoToken;
      }
      break;
    case '<':
      if (n == '=') {
        code = TOK_LEQ;
        used = 2;
      } else if (n == '>') {
        code = TOK_NEQ;
        used = 2;
      }
      break;
    case '>':
      if (n == '=') {
        code = TOK_GEQ;
        used = 2;
      }
      break;
    case '.':
      if (n == '.') {
        code = TOK_DOTDOT;
        used = 2;
      }
      break;
    default:
      /* the operators no other character joins are read by ScanOther */
      code = kNoToken;
      break;
  }
  if (code == kNoToken) {
    char text[2] = {static_cast<char>(c), '\0'};
    Tlm_FPrintf(g_error_stream,
                "Error:\tUnexpected character \"%s\" in input on line %s:%lu.\n", text,
                BestName(), g_line);
  }
  g_buf->pos += used;
  return code;
}

/* The current buffer has ended in the current start condition: reports an
 * open construct, closes the module and resumes the one below. True when the
 * whole input has ended. */
bool EndOfInput() {
  Module *current = Tlm_CurrentModule();
  switch (g_start) {
    case kInitial: {
      /* installed by the compiler start-up; unset, a definition cut short by
       * the end of the input would go unreported */
      assert(g_scan_open_type_hook != nullptr);
      Symbol type = g_scan_open_type_hook();
      if (type != nullptr) {
        Tlm_FPrintf(g_error_stream,
                    "%sEnd of file reached in a type definition.\n"
                    "\tIncomplete definition for %s on line %s:%lu\n",
                    "Tlm-Error:   ", type,
                    current != nullptr ? Tlm_ModuleBestName(current) : "<UNKNOWN>",
                    g_line);
      }
      break;
    }
    case kComment:
      Tlm_FPrintf(g_error_stream,
                  "Error:\tEnd of file reached within a comment.\n"
                  "\tNo close-comment found for comment starting on line %s:%lu\n",
                  Tlm_ModuleBestName(current), g_start_line);
      g_comment_depth = 0;
      break;
    case kSymbol:
      Tlm_FPrintf(g_error_stream,
                  "Error:\tEnd of file reached within a symbol.\n"
                  "\tNo close quote found for symbol on line %s:%lu\n",
                  Tlm_ModuleBestName(current), g_line);
      break;
    case kBraced:
      Tlm_FPrintf(
          g_error_stream,
          "Error:\tEnd of file reached within a unit, data table, or explanation.\n"
          "\tNo close brace found for open brace on line %s:%lu\n",
          Tlm_ModuleBestName(current), g_start_line);
      g_brace_depth = 0;
      g_escapes = 0;
      break;
    case kString:
      Tlm_FPrintf(g_error_stream,
                  "Error:\tEnd of file reached with a double quoted string.\n"
                  "\tNo close quote found for the open quote on line %s:%lu\n",
                  Tlm_ModuleBestName(current), g_start_line);
      g_escapes = 0;
      break;
  }
  g_start = kInitial;
  /* Closing a string module deletes its buffer and pops the stack itself
   * (g_ended is then cleared); a file buffer is ours to delete. */
  g_ended = g_buf;
  Tlm_CloseCurrentModule();
  if (g_ended == nullptr) {
    return Tlm_CurrentModule() == nullptr;
  }
  if (g_depth == 0) {
    g_ended = nullptr;
    return true;
  }
  DeleteBuffer(g_ended);
  g_buf = g_stack[--g_depth];
  g_start = kInitial;
  return false;
}

/* Eight bytes of text as one word (any byte order: it is only compared
 * with a word of equal bytes). */
inline uint64_t EightBytes(const char *at) {
  uint64_t w;
  memcpy(&w, at, sizeof w);
  return w;
}
constexpr uint64_t kEightSpaces = 0x2020202020202020ULL;

/* Passes over the blanks and line ends at the scan position that the held
 * text has, counting the lines; the scan loop refills past them. The NUL
 * after the held text ends the run. */
void SkipBlanks() {
  const char *text = g_buf->text;
  unsigned long p = g_buf->pos;
  const unsigned long len = g_buf->len;
  unsigned long lines = 0;
  for (;;) {
    const CharKind kind = kCharKinds.of[static_cast<unsigned char>(text[p])];
    if (kind == kBlankChar) {
      p++;
    } else if (kind == kLineEnd) {
      lines++;
      p++;
      /* the indentation of the next line: spaces eight at a time */
      while (p + sizeof(uint64_t) <= len && EightBytes(text + p) == kEightSpaces) {
        p += sizeof(uint64_t);
      }
    } else {
      break;
    }
  }
  g_line += lines;
  g_buf->pos = p;
}

/* Whatever starts with a character that is neither blank, letter nor
 * digit: quoted and braced texts, comments, a number that starts with ".",
 * operators and punctuation, or an unexpected character. */
int ScanOther(int c) {
  switch (c) {
    case '\'':
      g_buf->pos++;
      return ScanSymbol();
    case '"':
      g_buf->pos++;
      return ScanString();
    case '{':
      g_buf->pos++;
      return ScanBraced();
    case '(':
      if (Peek(1) == '*') {
        g_buf->pos += 2;
        return ScanComment();
      }
      g_buf->pos++;
      return '(';
    case '.':
      if (IsDigit(Peek(1))) return ScanNumber();
      return ScanOperator(c);
    case ')':
    case '*':
    case '+':
    case ',':
    case '-':
    case '/':
    case ';':
    case '[':
    case ']':
    case '^':
    case '|':
      /* operators no other character joins ("(" above) */
      g_buf->pos++;
      return c;
    default:
      return ScanOperator(c);
  }
}

}  // namespace

int zz_lex(void) {
  if (g_buf == nullptr) {
    if (g_handed) return 0;
    /* first use with nothing handed over: read standard input */
    g_handed = true;
    g_scan_in = stdin;
    g_start = kInitial;
    g_buf = NewFileBuffer(stdin);
  }
  for (;;) {
    if (g_buf == nullptr) return 0;
    SkipBlanks();
    ScanBuffer b = g_buf;
    b->mark = b->pos;
    if (b->pos >= b->len) {
      /* the held text is used up: read more, or end this input */
      if (!Refill(b) && EndOfInput()) return 0;
      continue;
    }
    const int c = static_cast<unsigned char>(b->text[b->pos]);
    int code;
    switch (kCharKinds.of[c]) {
      case kLetterChar:
        code = ScanWord();
        break;
      case kDigitChar:
        code = ScanNumber();
        break;
      default:
        code = ScanOther(c);
        break;
    }
    if (code == kEndInput) {
      if (EndOfInput()) return 0;
      continue;
    }
    if (code != kNoToken) return code;
  }
}

unsigned long LineNum(void) { return g_line; }

void SetScanFile(FILE *file, unsigned long line) {
  g_handed = true;
  g_line = line;
  g_scan_in = file;
  if (g_depth != 0) return;
  if (g_buf == nullptr) {
    g_buf = NewFileBuffer(file);
    return;
  }
  if (g_buf->file == file && file != nullptr) return; /* resumed: keep its place */
  if (g_buf->cap < SCAN_FILE_BUFFER_SIZE) {
    char *grown = static_cast<char *>(realloc(g_buf->text, SCAN_FILE_BUFFER_SIZE + 2));
    if (grown == nullptr) OutOfMemory();
    g_buf->text = grown;
    g_buf->cap = SCAN_FILE_BUFFER_SIZE;
  }
  AttachFile(g_buf, file);
}

void SetScanBuffer(ScanBuffer buffer, unsigned long line, int reset) {
  g_handed = true;
  g_line = line;
  g_buf = buffer;
  if (reset) g_start = kInitial;
}

ScanBuffer PushScanString(const char *text, unsigned long length) {
  if (g_depth >= SCAN_MAX_DEPTH) return nullptr;
  g_handed = true;
  g_stack[g_depth++] = g_buf;
  ScanBuffer b = NewBuffer(length);
  memcpy(b->text, text, length);
  b->text[length] = b->text[length + 1] = '\0';
  b->len = length;
  b->at_eof = true;
  return b;
}

void PopScanBuffer(ScanBuffer buffer) {
  DeleteBuffer(buffer);
  if (g_depth > 0) g_buf = g_stack[--g_depth];
  g_start = kInitial;
}

int RequireFile(const char *f) {
  std::string name = f != nullptr ? f : "";
  if (g_depth >= SCAN_MAX_DEPTH) {
    Tlm_FPrintf(g_error_stream,
                "Error:\tREQUIRE nested too deeply (%d levels) on line %s:%lu.\n"
                "\tFile \"%s\" not read.\n",
                SCAN_MAX_DEPTH, BestName(), g_line, name.c_str());
    return 1;
  }
  g_stack[g_depth++] = g_buf;
  int status = 0;
  Tlm_RequireModule(name.c_str(), &status);
  if (status == MOD_EXISTS) {
    g_buf = g_stack[--g_depth];
    Tlm_FPrintf(g_info_stream, "REQUIREd module \"%s\" already PROVIDEd\n", name.c_str());
    return 1;
  }
  if (status != MOD_NEW) {
    g_buf = g_stack[--g_depth];
    Tlm_FPrintf(g_error_stream,
                "Error:\tREQUIRE cannot open module \"%s\" on line %s:%lu\n",
                name.c_str(), BestName(), g_line);
    return 2;
  }
  Tlm_Printf("REQUIREing file \"%s\"\n", name.c_str());
  g_buf = NewFileBuffer(g_scan_in);
  g_start = kInitial;
  return 0;
}

int ScanBufferDepth(void) { return g_depth; }

void ScanForgetFile(FILE *file) {
  if (file == nullptr) return;
  auto forget = [file](ScanBuffer b) {
    if (b != nullptr && b->file == file) {
      b->file = nullptr;
      b->at_eof = true;
      b->len = b->pos = b->mark = 0;
      b->text[0] = b->text[1] = '\0';
    }
  };
  /* A REQUIRE'd file closed before the lexer reached its end (an abandoned
   * parse): its buffer goes and the one below resumes, as at its end. */
  if (g_buf != nullptr && g_buf->file == file && g_buf != g_ended && g_depth > 0) {
    DeleteBuffer(g_buf);
    g_buf = g_stack[--g_depth];
    g_start = kInitial;
  }
  forget(g_buf);
  for (int i = 0; i < g_depth; i++) forget(g_stack[i]);
  if (g_scan_in == file) g_scan_in = nullptr;
}

void FreeTokenCopyBuffer(void) {
  free(g_copy);
  g_copy = nullptr;
  g_copy_cap = 0;
}

void DeleteCurrentScanBuffer(void) { DeleteBuffer(g_buf); }
