// The lexer: one table of texts with their tokens, values, lines and
// messages; every end-of-input message; REQUIRE nesting and resumption.
#include "compiler/scanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/module.h"
#include "front_end_helpers.h"
#include "tests/support/hooks.h"
#include "utilities/env.h"

using namespace front_end_test;

namespace {

// Shared fixture for the lexer tests. A test has to consume or close every input it opens, since
// TearDown checks that neither a current module nor a nested buffer is left over.
class Scanner : public ::testing::Test {
 protected:
  // The two checks come before the modules are destroyed, so that they see the state the test
  // itself left behind and not one that the clean-up produced.
  void TearDown() override {
    EXPECT_EQ(Tlm_CurrentModule(), nullptr);
    EXPECT_EQ(ScanBufferDepth(), 0);
    Tlm_DestroyModules(nullptr);
  }
  // A test may install a parser of its own; the start-up's is back after.
  tlm_test::ScopedHook<decltype(g_scan_open_type_hook)> keep_open_type_{
      g_scan_open_type_hook, g_scan_open_type_hook};
  // Lexes the text as a string module; "@" in the messages stands for the
  // module's name.
  std::vector<Tok> LexText(const std::string &text, std::string *errors,
                           std::string *name) {
    // The status starts at a value other than the expected one, so the check after the open passes
    // only when the open has really written a result.
    int status = 99;
    ::testing::internal::CaptureStderr();
    // Capturing has started by now, so a message printed while the module is being opened counts
    // as part of the errors too. The text is handed over as a C string and therefore ends at its
    // first NUL character.
    Module *m = Tlm_OpenStringModule(text.c_str(), &status, "lex");
    EXPECT_EQ(status, MOD_NEW);
    *name = Tlm_ModuleBestName(m);
    // The name was copied into the caller's string before this call. Lexing to the end of the
    // input also closes the module, after which there is no current module to ask.
    std::vector<Tok> toks = LexAll();
    *errors = ::testing::internal::GetCapturedStderr();
    return toks;
  }
};

// One row of the table. The tokens are compared whole, so code, value text and line must all
// agree, and an empty errors string demands that nothing at all was written to stderr.
struct Case {
  const char *what;
  std::string text;
  std::vector<Tok> tokens;
  std::string errors;  // exact, "@" for the module name
};

// The count must not be negative: the cast to size_t would turn it into an enormous length.
std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// Each row is lexed as a string module of its own, so its lines count from 1 again. Expected
// values carry a tag for their kind: "i:" integer, "r:" real, "sym:" symbol, "dq:" double-quoted
// string, "br:" braced text. A real goes through RealText on both sides, so the rows compare the
// value and not the spelling in the source.
TEST_F(Scanner, TokenTable) {
  const std::string id1024 = "a" + Repeat('b', 1023);
  const std::string id1025 = "a" + Repeat('b', 1024);
  // The limit for symbols counts the characters between the quotes. The accepted row is thus 1026
  // characters of source text, and the refused one 1027 without its trailing " z".
  const std::string sym1024 = Repeat('s', 1024);
  const std::string sym1025 = Repeat('s', 1025);
  // Some rows fix where one token stops and the next begins. In "1..n" the first dot belongs to
  // "..", so 1 stays an integer, while "3." alone is a real. "12.34.56" splits into 12.34 and .56,
  // and "1.5e" gives back its e as an identifier because no digit follows. In 'it''s' the second
  // quote closes the symbol and the third opens another. A token that spans lines carries the line
  // on which it ends, whereas a message about an unclosed one names the line where it began.
  const std::vector<Case> cases = {
      {"keywords are upper-case whole words",
       "MODEL model Model MODELS END_x END",
       {T(TOK_MODEL, 1), Id("model", 1), Id("Model", 1), Id("MODELS", 1), Id("END_x", 1),
        T(TOK_END, 1)},
       ""},
      {"reserved words are tokens",
       "ARRAY SIZE WITH VALUE WITH_VALUE",
       {T(TOK_ARRAY, 1), T(TOK_SIZE, 1), T(TOK_WITH, 1), T(TOK_VALUE, 1),
        T(TOK_WITH_VALUE, 1)},
       ""},
      {"underscore cannot start a word",
       "_x",
       {Id("x", 1)},
       "Error:\tUnexpected character \"_\" in input on line @:1.\n"},
      {"identifier of 1024 characters", id1024, {Id(id1024, 1)}, ""},
      {"identifier of 1025 characters is dropped",
       id1025 + "\nnext",
       {Id("next", 2)},
       "Error:\tIdentifier too long on line @:1.\n\tIdentifier \"" + id1025 +
           "\" exceeds the maximum identifier size of 1024\n"},
      {"integer range",
       "1..n",
       {T(TOK_INTEGER, 1, "i:1"), T(TOK_DOTDOT, 1), Id("n", 1)},
       ""},
      {"reals",
       "1.e5 .5 2E-3 1e5 3. 7",
       {T(TOK_REAL, 1, "r:" + RealText(1e5)), T(TOK_REAL, 1, "r:" + RealText(0.5)),
        T(TOK_REAL, 1, "r:" + RealText(2e-3)), T(TOK_REAL, 1, "r:" + RealText(1e5)),
        T(TOK_REAL, 1, "r:" + RealText(3.0)), T(TOK_INTEGER, 1, "i:7")},
       ""},
      {"reals rounded as strtod rounds them, in and past a double's range",
       "0.1000000000000000055511151231257827 2.2250738585072011e-308 4.9e-324 "
       "123456789012345678901234567890.5 1e400 1e-400",
       {T(TOK_REAL, 1,
          "r:" + RealText(strtod("0.1000000000000000055511151231257827", nullptr))),
        T(TOK_REAL, 1, "r:" + RealText(strtod("2.2250738585072011e-308", nullptr))),
        T(TOK_REAL, 1, "r:" + RealText(strtod("4.9e-324", nullptr))),
        T(TOK_REAL, 1,
          "r:" + RealText(strtod("123456789012345678901234567890.5", nullptr))),
        T(TOK_REAL, 1, "r:" + RealText(strtod("1e400", nullptr))),
        T(TOK_REAL, 1, "r:" + RealText(strtod("1e-400", nullptr)))},
       ""},
      {"integers of 18 digits and of more with leading zeros",
       "999999999999999999 000000000000000000123 0",
       {T(TOK_INTEGER, 1, "i:999999999999999999"), T(TOK_INTEGER, 1, "i:123"),
        T(TOK_INTEGER, 1, "i:0")},
       ""},
      {"two reals in one word",
       "12.34.56",
       {T(TOK_REAL, 1, "r:" + RealText(12.34)), T(TOK_REAL, 1, "r:" + RealText(0.56))},
       ""},
      {"exponent without digits",
       "1.5e 2e+",
       {T(TOK_REAL, 1, "r:" + RealText(1.5)), Id("e", 1), T(TOK_INTEGER, 1, "i:2"),
        Id("e", 1), T('+', 1)},
       ""},
      {"integers past 32 bits; past long refused",
       "3000000000 -9223372036854775807 "
       "9223372036854775808 x",
       {T(TOK_INTEGER, 1, "i:3000000000"), T('-', 1),
        T(TOK_INTEGER, 1, "i:9223372036854775807"), Id("x", 1)},
       "Error:\tInteger too large on line @:1.\n\tInteger 9223372036854775808 exceeds "
       "the "
       "largest integer 9223372036854775807\n"},
      {"symbols",
       "'' 'a b' 'it''s'",
       {T(TOK_SYMBOL, 1, "sym:"), T(TOK_SYMBOL, 1, "sym:a b"), T(TOK_SYMBOL, 1, "sym:it"),
        T(TOK_SYMBOL, 1, "sym:s")},
       ""},
      {"symbol of 1024 characters",
       "'" + sym1024 + "'",
       {T(TOK_SYMBOL, 1, "sym:" + sym1024)},
       ""},
      {"symbol of 1025 characters is dropped",
       "'" + sym1025 + "' z",
       {Id("z", 1)},
       "Error:\tSymbol too long on line @:1.\n\tSymbol " + sym1025 +
           " exceeds the maximum symbol size of 1024\n"},
      {"a symbol stays on one line",
       "x\n'abc\ny 'ok'",
       {Id("x", 1), Id("y", 3), T(TOK_SYMBOL, 3, "sym:ok")},
       "Error:\tEnd of line reached within a symbol.\n\tNo close quote found for symbol "
       "on line "
       "@:2\n"},
      {"string escapes",
       "\"a\\nb\" \"a\\\\b\" \"a\\qb\" \"plain\" \"q\\\"q\" \"\\a\\b\\f\\r\\t\\v\"",
       {T(TOK_DQUOTE, 1, "dq:a\nb"), T(TOK_DQUOTE, 1, "dq:a\\b"),
        T(TOK_DQUOTE, 1, "dq:aqb"), T(TOK_DQUOTE, 1, "dq:plain"),
        T(TOK_DQUOTE, 1, "dq:q\"q"), T(TOK_DQUOTE, 1, "dq:\a\b\f\r\t\v")},
       ""},
      {"strings span lines; backslash-newline removed",
       "\"x\ny\" \"a\\\nb\" z",
       {T(TOK_DQUOTE, 2, "dq:x\ny"), T(TOK_DQUOTE, 3, "dq:ab"), Id("z", 3)},
       ""},
      {"braced text nests", "{a {b} c}", {T(TOK_BRACEDTEXT, 1, "br:a {b} c")}, ""},
      {"first newline of braced text dropped",
       "{\nline} w",
       {T(TOK_BRACEDTEXT, 2, "br:line"), Id("w", 2)},
       ""},
      {"only the first newline", "{\n\nx\n}", {T(TOK_BRACEDTEXT, 4, "br:\nx\n")}, ""},
      {"escaped braces keep the depth",
       "{a\\}b} {x\\{y} {t\\tu\\\nv}",
       {T(TOK_BRACEDTEXT, 1, "br:a}b"), T(TOK_BRACEDTEXT, 1, "br:x{y"),
        T(TOK_BRACEDTEXT, 2, "br:t\tuv")},
       ""},
      {"nested comments",
       "(* a (* b *) c *) x (**) y (*) still *) z\n(*\n\n*) w",
       {Id("x", 1), Id("y", 1), Id("z", 1), Id("w", 4)},
       ""},
      {"comment characters that do not pair", "(* ( * *( ) **) v", {Id("v", 1)}, ""},
      {"operators, longest match first",
       ":== := :: : == != <= >= <> < > = .. . ( ) * + , - / ; [ ] ^ |",
       {T(TOK_CASSIGN, 1),
        T(TOK_ASSIGN, 1),
        T(TOK_DBLCOLON, 1),
        T(':', 1),
        T(TOK_BOOLEAN_EQ, 1),
        T(TOK_BOOLEAN_NEQ, 1),
        T(TOK_LEQ, 1),
        T(TOK_GEQ, 1),
        T(TOK_NEQ, 1),
        T('<', 1),
        T('>', 1),
        T('=', 1),
        T(TOK_DOTDOT, 1),
        T('.', 1),
        T('(', 1),
        T(')', 1),
        T('*', 1),
        T('+', 1),
        T(',', 1),
        T('-', 1),
        T('/', 1),
        T(';', 1),
        T('[', 1),
        T(']', 1),
        T('^', 1),
        T('|', 1)},
       ""},
      {"unexpected characters are skipped",
       "a ! } # \\ ~ b",
       {Id("a", 1), Id("b", 1)},
       "Error:\tUnexpected character \"!\" in input on line @:1.\n"
       "Error:\tUnexpected character \"}\" in input on line @:1.\n"
       "Error:\tUnexpected character \"#\" in input on line @:1.\n"
       "Error:\tUnexpected character \"\\\" in input on line @:1.\n"
       "Error:\tUnexpected character \"~\" in input on line @:1.\n"},
      {"white space and line counting", "a\t\v\f\r\n\n b", {Id("a", 1), Id("b", 3)}, ""},
      {"end inside a comment",
       "x\n(* open (* inner *)\n",
       {Id("x", 1)},
       "Error:\tEnd of file reached within a comment.\n\tNo close-comment found for "
       "comment "
       "starting on line @:2\n"},
      {"end inside a symbol",
       "x\n\n'abc",
       {Id("x", 1)},
       "Error:\tEnd of file reached within a symbol.\n\tNo close quote found for symbol "
       "on line "
       "@:3\n"},
      {"end inside braced text",
       "x\n{ a {b}\n c\n",
       {Id("x", 1)},
       "Error:\tEnd of file reached within a unit, data table, or explanation.\n\tNo "
       "close brace "
       "found for open brace on line @:2\n"},
      {"end inside a string",
       "x\n\"abc\n\n",
       {Id("x", 1)},
       "Error:\tEnd of file reached with a double quoted string.\n\tNo close quote found "
       "for the "
       "open quote on line @:2\n"},
  };
  // The checks in this loop are EXPECTs, so a row that fails does not keep the later rows from
  // running.
  for (const Case &c : cases) {
    // Adds the row's description to a failure report, because the source line is the same for all
    // rows.
    SCOPED_TRACE(c.what);
    std::string errors, name;
    std::vector<Tok> toks = LexText(c.text, &errors, &name);
    EXPECT_EQ(toks, c.tokens);
    // Module names are known only at run time, so "@" in the expected message is replaced here by
    // the name that LexText reported.
    EXPECT_EQ(errors, Fill(c.errors, name));
  }
}

// The codes are written as plain numbers and not as TOK_ names, so a renumbering of the tokens
// shows up here even if every name still compiles. Numbers missing from the list, such as 265 and
// 298, are not covered by this test.
TEST_F(Scanner, EveryKeywordHasItsCode) {
  const std::vector<std::pair<const char *, int>> keywords = {
      {"ADD", 257},
      {"ALIASES", 258},
      {"AND", 259},
      {"ANY", 260},
      {"ARE_ALIKE", 261},
      {"ARE_THE_SAME", 262},
      {"ARRAY", 263},
      {"ATOM", 264},
      {"BREAK", 267},
      {"CALL", 268},
      {"CARD", 269},
      {"CASE", 270},
      {"CHOICE", 271},
      {"CHECK", 272},
      {"CONDITIONAL", 273},
      {"CONSTANT", 274},
      {"CONTINUE", 275},
      {"CREATE", 276},
      {"DATA", 277},
      {"DECREASING", 278},
      {"DEFAULT", 279},
      {"DEFINITION", 280},
      {"DIMENSION", 281},
      {"DIMENSIONLESS", 282},
      {"DO", 283},
      {"ELSE", 284},
      {"END", 285},
      {"EXPECT", 286},
      {"EXTERNAL", 287},
      {"FALSE", 288},
      {"FALL_THROUGH", 289},
      {"FOR", 290},
      {"FROM", 291},
      {"GLOBAL", 292},
      {"IF", 293},
      {"IMPORT", 294},
      {"IN", 295},
      {"INPUT", 296},
      {"INCREASING", 297},
      {"INTERSECTION", 299},
      {"IS_A", 300},
      {"IS_REFINED_TO", 302},
      {"MAXIMIZE", 303},
      {"MAX_INTEGER", 304},
      {"MAX_REAL", 305},
      {"METHODS", 306},
      {"METHOD", 307},
      {"MINIMIZE", 308},
      {"MODEL", 309},
      {"NOT", 310},
      {"NOTES", 311},
      {"OF", 312},
      {"OR", 313},
      {"OTHERWISE", 314},
      {"OUTPUT", 315},
      {"PROD", 317},
      {"PROVIDE", 318},
      {"REFINES", 319},
      {"REPLACE", 320},
      {"REQUIRE", 321},
      {"RETURN", 322},
      {"RUN", 323},
      {"SATISFIED", 324},
      {"SELECT", 325},
      {"SIZE", 326},
      {"STOP", 327},
      {"SUCH_THAT", 328},
      {"SUM", 329},
      {"SWITCH", 330},
      {"THEN", 331},
      {"TRUE", 332},
      {"UNION", 333},
      {"UNITS", 334},
      {"UNIVERSAL", 335},
      {"WHEN", 336},
      {"WHERE", 337},
      {"WHILE", 338},
      {"WILL_BE", 339},
      {"WILL_BE_THE_SAME", 340},
      {"WILL_NOT_BE_THE_SAME", 341},
      {"USE", 345},
      {"WITH", 350},
      {"VALUE", 351},
      {"WITH_VALUE", 352}};
  std::string text;
  std::vector<Tok> expected;
  unsigned long line = 1;
  // Each keyword gets one input line with three spellings, for example "IS_A is_a Is_a". Only the
  // upper-case one may give the keyword's code; the other two must come back as identifiers with
  // their spelling kept.
  for (const auto &[word, code] : keywords) {
    std::string lower = word;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, and plain char may be signed. Underscores pass through unchanged.
    for (char &ch : lower)
      ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    std::string mixed = lower;
    mixed[0] = word[0];
    text += std::string(word) + " " + lower + " " + mixed + "\n";
    expected.push_back(T(code, line));
    expected.push_back(Id(lower, line));
    // This compares contents, since one side is a std::string. A word that does not change when
    // only its first letter is a capital would be the keyword itself again, so its code is
    // expected a second time.
    if (mixed != word) {
      expected.push_back(Id(mixed, line));
    } else {
      expected.push_back(T(code, line));
    }
    // Must move in step with the newline that ends each group, or the expected lines drift away
    // from those of the text.
    line++;
  }
  std::string errors, name;
  // LexText fills errors during this call, so the check for an empty string has to come after it.
  EXPECT_EQ(LexText(text, &errors, &name), expected);
  EXPECT_EQ(errors, "");
}

// Takes the place of the parser's answer to which type definition is still open. The symbol
// returned here is the name that the message has to show.
Symbol OpenType() { return AddSymbol("half_done"); }

TEST_F(Scanner, EndInsideTypeDefinition) {
  g_scan_open_type_hook = OpenType;
  std::string errors, name;
  std::vector<Tok> toks = LexText("MODEL half_done;\n  x IS_A y;\n", &errors, &name);
  // The seven tokens are MODEL, half_done, the semicolon, x, IS_A, y and the last semicolon. The
  // unfinished definition costs none of them.
  EXPECT_EQ(toks.size(), 7u);
  EXPECT_EQ(errors, Fill("Tlm-Error:   End of file reached in a type definition.\n"
                         "\tIncomplete definition for half_done on line @:3\n",
                         name));
}

// Builds a comment of over 40,000 characters, then braced text and a string of about 119,000
// characters each, so that tokens far longer than ordinary ones are read from a file. The same
// body serves both: {nested} is balanced and keeps the braces paired, and the escaped brace
// neither closes the braced text nor keeps its backslash in either kind of token.
TEST_F(Scanner, LongTokensOutgrowTheFileBuffer) {
  TempDir dir;
  std::string body;
  for (int i = 0; i < 5000; i++)
    body += "line " + std::to_string(i) + " {nested} \\} x\n";
  std::string text =
      "a (* " + std::string(40000, '*') + " *) {" + body + "} \"" + body + "\" b";
  std::string path = dir.Write("long.tlm", text);
  int status = 99;
  ASSERT_NE(Tlm_OpenModule(path.c_str(), &status), nullptr);
  std::vector<Tok> toks = LexAll();
  // Fatal, because the checks below index up to toks[3].
  ASSERT_EQ(toks.size(), 4u);
  EXPECT_EQ(toks[0], Id("a", 1));
  std::string unescaped;
  // The expected value for both long tokens: the body with each backslash before a brace removed
  // and all else, newlines included, kept.
  for (int i = 0; i < 5000; i++)
    unescaped += "line " + std::to_string(i) + " {nested} } x\n";
  EXPECT_EQ(toks[1].code, TOK_BRACEDTEXT);
  EXPECT_EQ(toks[1].value, "br:" + unescaped);
  EXPECT_EQ(toks[1].line, 5001u);
  EXPECT_EQ(toks[2].value, "dq:" + unescaped);
  EXPECT_EQ(toks[3], Id("b", 10001));
}

// Words, numbers and runs of blanks of every length up to a few dozen,
// read from a file in chunks, so that a chunk ends inside each kind of
// token at many offsets: the tokens, values and lines are those of the same
// text read as one string. The text ends in a word touching the end.
TEST_F(Scanner, TokensSplitByRefillsAreReadWhole) {
  std::string text;
  for (int i = 0; i < 6000; i++) {
    // Word lengths run from 1 to 37. The leading lower-case w keeps the filler letters from ever
    // spelling a keyword.
    const std::string word = "w" + std::string(static_cast<size_t>(i % 37), 'a' + i % 26);
    // Every third word also gets an underscore and its number, as in "wddd_3" for i = 3, so that a
    // chunk can end at those characters too.
    text += word + (i % 3 == 0 ? "_" + std::to_string(i) : "");
    // One to seven copies of a single blank character, picked by the same remainder. At least one
    // is always written, so neighbouring tokens cannot run together. Only remainder 2 writes
    // newlines, three at a time, and these move the line count.
    text += std::string(static_cast<size_t>(1 + i % 7), " \t\n\r\f\v "[i % 7]);
    // Reals with both a fraction and an exponent, such as "5.5e2" for i = 5, offer several places
    // where a chunk may end inside a number.
    if (i % 5 == 0) text += std::to_string(i) + "." + std::to_string(i % 97) + "e2 ";
    if (i % 11 == 0) text += "IS_A ";
  }
  text += "last_word";
  std::string errors, name;
  // The string reading is the reference. It has to be finished before the file is opened, since
  // both use the same lexer state.
  const std::vector<Tok> whole = LexText(text, &errors, &name);
  // Guards against comparing two short or empty lists. The loop makes 6000 words, 1200 reals and
  // 546 keywords, and the last word brings the total to 7747.
  ASSERT_GT(whole.size(), 7000u);
  EXPECT_EQ(errors, "");
  TempDir dir;
  int status = 99;
  ASSERT_NE(Tlm_OpenModule(dir.Write("chunks.tlm", text).c_str(), &status), nullptr);
  const std::vector<Tok> read = LexAll();
  // Equal sizes are required first so that whole[k] stays within its range.
  ASSERT_EQ(read.size(), whole.size());
  for (size_t k = 0; k < read.size(); k++) {
    // Stops at the first difference, because a single split token would shift all those after it
    // and flood the report.
    ASSERT_EQ(read[k], whole[k]) << "token " << k;
  }
  // No blank or newline follows this word, so the end of the file is what completes it.
  EXPECT_EQ(read.back(), Id("last_word", whole.back().line));
}

// The stream is given straight to the scanner without a module. That is why the expected message
// has two spaces after "on": the place for the module's name is empty.
TEST_F(Scanner, ReadErrorEndsTheInputWithAMessage) {
  TempDir dir;
  // Reading a directory through a stream fails (EISDIR) on the first read.
  FILE *f = fopen(dir.path().c_str(), "r");
  ASSERT_NE(f, nullptr);
  SetScanFile(f, 1);
  ::testing::internal::CaptureStderr();
  // A failed read gives the same return value as the end of input, so a caller's loop ends in the
  // ordinary way and only the message tells the two apart.
  EXPECT_EQ(zz_lex(), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error:\tRead error on  near line 1.\n\tThe rest of the file is not read.\n");
  // The scanner has to let go of the stream before fclose, or the next call to zz_lex could read
  // from a closed FILE. The last check shows that lexing without any input returns 0.
  ScanForgetFile(f);
  fclose(f);
  EXPECT_EQ(zz_lex(), 0);
}

// Adds a temporary directory as the module search path, so that these tests can name files in
// REQUIRE and in Tlm_OpenModule without a directory.
class Require : public Scanner {
 protected:
  void SetUp() override {
    Scanner::SetUp();
    // Both checks are ASSERTs: after a fatal failure in SetUp the test body is not run, so no test
    // looks for its modules in some other path.
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_EQ(Tlm_SetPathList("TRELMOLIBRARY", dir_.path().c_str()), 0);
  }
  TempDir dir_;
};

TEST_F(Require, TenLevelsNestAndTheEleventhIsRefused) {
  for (int k = 0; k <= 11; k++) {
    std::string next = "r" + std::to_string(k + 1) + ".tlm";
    dir_.Write("r" + std::to_string(k) + ".tlm",
               "REQUIRE \"" + next + "\";\nid_" + std::to_string(k) + "\n");
  }
  int status = 99;
  ASSERT_NE(Tlm_OpenModule("r0.tlm", &status), nullptr);
  EXPECT_EQ(status, MOD_NEW);
  std::vector<int> results;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // LexAll carries out each REQUIRE as it meets it and records the result of each in results, in
  // the order of reading.
  std::vector<Tok> toks = LexAll(&results);
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  // r0 is the top level and r1 to r10 fill the ten nested levels, which gives ten zeros. The
  // REQUIRE inside r10 is the eleventh and returns 1.
  EXPECT_EQ(results, std::vector<int>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  std::vector<Tok> ids;
  // The words REQUIRE, the file names and the semicolons are tokens as well; only the identifiers
  // show the order in which the files were read.
  for (const Tok &t : toks) {
    if (t.code == TOK_IDENTIFIER) ids.push_back(t);
  }
  std::vector<Tok> expected;
  // Each file requires the next before its own identifier, so the deepest file speaks first:
  // id_10, id_9 and so on down to id_0. r10 is still read to its end after its own REQUIRE was
  // refused.
  for (int k = 10; k >= 0; k--) expected.push_back(Id("id_" + std::to_string(k), 2));
  EXPECT_EQ(ids, expected);
  std::string required;
  // The announcement is printed only for files that are really entered, so r11.tlm is absent from
  // stdout and appears only in the error.
  for (int k = 1; k <= 10; k++)
    required += "REQUIREing file \"r" + std::to_string(k) + ".tlm\"\n";
  EXPECT_EQ(out, required);
  EXPECT_EQ(err, "Error:\tREQUIRE nested too deeply (10 levels) on line " +
                     dir_.File("r10.tlm") + ":1.\n\tFile \"r11.tlm\" not read.\n");
}

// A required file that ends inside a comment or braced text must not swallow the rest of its
// includer. The unclosed token is reported and dropped, and main.tlm goes on behind the REQUIRE.
TEST_F(Require, OpenCommentInRequiredFileResumesIncluder) {
  dir_.Write("main.tlm",
             "a\nREQUIRE \"c.tlm\"; b\n\nREQUIRE \"d.tlm\";\nc\nREQUIRE \"c.tlm\";\n"
             "REQUIRE \"none.tlm\";\nd\n");
  dir_.Write("c.tlm", "x\n(* open\ncomment\n");
  dir_.Write("d.tlm", "y {\nunits\n");
  int status = 99;
  ASSERT_NE(Tlm_OpenModule("main.tlm", &status), nullptr);
  std::vector<int> results;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::vector<Tok> toks = LexAll(&results);
  ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  // The results are 0 for c.tlm and d.tlm, 1 for c.tlm required again after it was read, and 2 for
  // none.tlm, which is not found. In the last two cases reading simply continues in main.tlm.
  EXPECT_EQ(results, std::vector<int>({0, 0, 1, 2}));
  std::vector<Tok> ids;
  for (const Tok &t : toks) {
    if (t.code == TOK_IDENTIFIER) ids.push_back(t);
  }
  // The x of c.tlm appears once although the file is required twice. The line numbers of b, c and
  // d are those of main.tlm, so its count survives each change of file.
  EXPECT_EQ(ids, std::vector<Tok>({Id("a", 1), Id("x", 1), Id("b", 2), Id("y", 1),
                                   Id("c", 5), Id("d", 8)}));
  // The whole of stderr is compared, which also fixes the order: each message appears when its
  // REQUIRE is met, and the unclosed tokens name the required file and not the includer.
  EXPECT_EQ(
      err,
      "Error:\tEnd of file reached within a comment.\n\tNo close-comment found for "
      "comment starting on line " +
          dir_.File("c.tlm") +
          ":2\n"
          "Error:\tEnd of file reached within a unit, data table, or explanation.\n\tNo "
          "close brace found for open brace on line " +
          dir_.File("d.tlm") +
          ":1\n"
          "REQUIREd module \"c.tlm\" already PROVIDEd\n"
          "Unable to locate file for module none.tlm\n"
          "Error:\tREQUIRE cannot open module \"none.tlm\" on line " +
          dir_.File("main.tlm") + ":7\n");
}

TEST_F(Require, StringModuleRequiresAFile) {
  dir_.Write("s1.tlm", "inside (* c *)\nREQUIRE \"s2.tlm\";\nlast\n");
  dir_.Write("s2.tlm", "deepest\n");
  int status = 99;
  Module *m = Tlm_OpenStringModule("REQUIRE \"s1.tlm\";\nafter\n", &status, nullptr);
  ASSERT_NE(m, nullptr);
  // A string module takes up a level of its own, unlike a file opened at the top, for which the
  // depth is 0.
  EXPECT_EQ(ScanBufferDepth(), 1);
  ::testing::internal::CaptureStdout();
  std::vector<int> results;
  std::vector<Tok> toks = LexAll(&results);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "REQUIREing file \"s1.tlm\"\nREQUIREing file \"s2.tlm\"\n");
  EXPECT_EQ(results, std::vector<int>({0, 0}));
  std::vector<Tok> ids;
  for (const Tok &t : toks) {
    if (t.code == TOK_IDENTIFIER) ids.push_back(t);
  }
  EXPECT_EQ(ids, std::vector<Tok>(
                     {Id("inside", 1), Id("deepest", 1), Id("last", 3), Id("after", 2)}));
  // The module itself outlives the end of its input and can still be read here; only its buffer
  // pointer has been cleared.
  EXPECT_EQ(m->scan_buffer, nullptr);
  // A second string afterwards reads normally.
  Tlm_OpenStringModule("again", &status, nullptr);
  EXPECT_EQ(LexAll(), std::vector<Tok>({Id("again", 1)}));
  // And a file at the top level after that.
  std::string path = dir_.Write("top.tlm", "top\n");
  ASSERT_NE(Tlm_OpenModule(path.c_str(), &status), nullptr);
  EXPECT_EQ(LexAll(), std::vector<Tok>({Id("top", 1)}));
}

// A REQUIRE'd file closed before its end (a parse abandoned inside it):
// its buffer goes and the includer, file or string, goes on just after its
// REQUIRE, at its own line; a file at the level below keeps its place.
TEST_F(Require, ClosingARequiredFileBeforeItsEndResumesTheIncluder) {
  dir_.Write("a.tlm", "a\nREQUIRE \"f1.tlm\";\nb\nc\n");
  dir_.Write("f1.tlm", "x\nREQUIRE \"f2.tlm\";\ny\nz\n");
  dir_.Write("f2.tlm", "p\nq\nr\n");
  // The same text as f2.tlm under a fresh name, so that the string module's REQUIRE below cannot
  // be answered as one for a module already read.
  dir_.Write("f3.tlm", "p\nq\nr\n");
  // Lexes up to and including the identifier named stop.
  auto lex_to = [](const std::string &stop, std::vector<Tok> *toks) {
    int code;
    while ((code = zz_lex()) != 0) {
      // The value and the line are read at once, because they belong to the token just returned
      // and the next call replaces them.
      toks->push_back({code, ValueText(code), LineNum()});
      size_t n = toks->size();
      // The statement is carried out on its semicolon, when the last three tokens are REQUIRE, a
      // string and ';'. Switching files there makes the includer resume just after the semicolon.
      // Testing n first keeps the indexes from running below zero.
      if (code == ';' && n >= 3 && (*toks)[n - 3].code == TOK_REQUIRE &&
          (*toks)[n - 2].code == TOK_DQUOTE) {
        // Adding 3 skips the "dq:" tag that ValueText puts before the file name.
        EXPECT_EQ(RequireFile((*toks)[n - 2].value.c_str() + 3), 0);
      }
      // Returns with the rest of the file unread, which is the half-read state this test needs.
      // LexAll would run on to the end.
      if (code == TOK_IDENTIFIER && toks->back().value == "id:" + stop) return;
    }
  };
  auto ids = [](const std::vector<Tok> &toks) {
    std::vector<Tok> out;
    for (const Tok &t : toks) {
      if (t.code == TOK_IDENTIFIER) out.push_back(t);
    }
    return out;
  };
  int status = 99;
  ::testing::internal::CaptureStdout();
  ASSERT_NE(Tlm_OpenModule("a.tlm", &status), nullptr);
  std::vector<Tok> toks;
  lex_to("p", &toks);
  // a.tlm at the top adds nothing to the depth; f1.tlm and f2.tlm add one level each.
  EXPECT_EQ(ScanBufferDepth(), 2);
  EXPECT_EQ(Tlm_CloseCurrentModule(), 0);  // f2.tlm, left at p
  EXPECT_EQ(ScanBufferDepth(), 1);
  lex_to("y", &toks);
  EXPECT_EQ(Tlm_CloseCurrentModule(), 0);  // f1.tlm, left at y
  EXPECT_EQ(ScanBufferDepth(), 0);
  std::vector<Tok> rest = LexAll();
  toks.insert(toks.end(), rest.begin(), rest.end());
  EXPECT_EQ(ids(toks), std::vector<Tok>({Id("a", 1), Id("x", 1), Id("p", 1), Id("y", 3),
                                         Id("b", 3), Id("c", 4)}));
  EXPECT_EQ(Tlm_CurrentModule(), nullptr);

  // The same from a string module.
  toks.clear();
  ASSERT_NE(Tlm_OpenStringModule("s\nREQUIRE \"f3.tlm\";\nt\n", &status, nullptr),
            nullptr);
  lex_to("q", &toks);
  // Here the string is one level and f3.tlm the second. After the close the string's own level
  // remains, to be removed when LexAll reaches its end.
  EXPECT_EQ(ScanBufferDepth(), 2);
  EXPECT_EQ(Tlm_CloseCurrentModule(), 0);
  EXPECT_EQ(ScanBufferDepth(), 1);
  rest = LexAll();
  toks.insert(toks.end(), rest.begin(), rest.end());
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(ids(toks),
            std::vector<Tok>({Id("s", 1), Id("p", 1), Id("q", 2), Id("t", 3)}));
}

}  // namespace
