/* Token codes of the modelling language, shared by the lexer (scanner.cc)
 * and the grammar. Keywords, operator pairs and value-carrying tokens have
 * fixed codes from 257 up; a single-character operator is its own character
 * code. The grammar declares its tokens with exactly these numbers
 * (%token NAME code) and its actions check them against this header. */
#ifndef TLM_COMPILER_TOKENS_H
#define TLM_COMPILER_TOKENS_H

enum ScanToken {
  TOK_END_OF_INPUT = 0, /* no more input */
  TOK_ERROR = 256,      /* the parser's error token; never returned */

  TOK_ADD = 257,
  TOK_ALIASES = 258,
  TOK_AND = 259,
  TOK_ANY = 260,
  TOK_ARE_ALIKE = 261,
  TOK_ARE_THE_SAME = 262,
  TOK_ARRAY = 263, /* reserved: returned, used by no production */
  TOK_ATOM = 264,
  TOK_BOOLEAN_EQ = 265,  /* "==" */
  TOK_BOOLEAN_NEQ = 266, /* "!=" */
  TOK_BREAK = 267,
  TOK_CALL = 268,
  TOK_CARD = 269,
  TOK_CASE = 270,
  TOK_CHOICE = 271,
  TOK_CHECK = 272,
  TOK_CONDITIONAL = 273,
  TOK_CONSTANT = 274,
  TOK_CONTINUE = 275,
  TOK_CREATE = 276,
  TOK_DATA = 277,
  TOK_DECREASING = 278,
  TOK_DEFAULT = 279,
  TOK_DEFINITION = 280,
  TOK_DIMENSION = 281,
  TOK_DIMENSIONLESS = 282,
  TOK_DO = 283,
  TOK_ELSE = 284,
  TOK_END = 285,
  TOK_EXPECT = 286,
  TOK_EXTERNAL = 287,
  TOK_FALSE = 288,
  TOK_FALL_THROUGH = 289,
  TOK_FOR = 290,
  TOK_FROM = 291,
  TOK_GLOBAL = 292,
  TOK_IF = 293,
  TOK_IMPORT = 294,
  TOK_IN = 295,
  TOK_INPUT = 296,
  TOK_INCREASING = 297,
  TOK_INTERSECTION = 299,
  TOK_IS_A = 300,
  TOK_IS_REFINED_TO = 302,
  TOK_MAXIMIZE = 303,
  TOK_MAX_INTEGER = 304,
  TOK_MAX_REAL = 305,
  TOK_METHODS = 306,
  TOK_METHOD = 307,
  TOK_MINIMIZE = 308,
  TOK_MODEL = 309,
  TOK_NOT = 310,
  TOK_NOTES = 311,
  TOK_OF = 312,
  TOK_OR = 313,
  TOK_OTHERWISE = 314,
  TOK_OUTPUT = 315,
  TOK_PROD = 317,
  TOK_PROVIDE = 318,
  TOK_REFINES = 319,
  TOK_REPLACE = 320,
  TOK_REQUIRE = 321,
  TOK_RETURN = 322,
  TOK_RUN = 323,
  TOK_SATISFIED = 324,
  TOK_SELECT = 325,
  TOK_SIZE = 326, /* reserved */
  TOK_STOP = 327,
  TOK_SUCH_THAT = 328,
  TOK_SUM = 329,
  TOK_SWITCH = 330,
  TOK_THEN = 331,
  TOK_TRUE = 332,
  TOK_UNION = 333,
  TOK_UNITS = 334,
  TOK_UNIVERSAL = 335,
  TOK_WHEN = 336,
  TOK_WHERE = 337,
  TOK_WHILE = 338,
  TOK_WILL_BE = 339,
  TOK_WILL_BE_THE_SAME = 340,
  TOK_WILL_NOT_BE_THE_SAME = 341,
  TOK_ASSIGN = 342,   /* ":=" */
  TOK_CASSIGN = 343,  /* ":==" */
  TOK_DBLCOLON = 344, /* "::" */
  TOK_USE = 345,
  TOK_LEQ = 346,    /* "<=" */
  TOK_GEQ = 347,    /* ">=" */
  TOK_NEQ = 348,    /* "<>" */
  TOK_DOTDOT = 349, /* ".." */
  TOK_WITH = 350,   /* reserved */
  TOK_VALUE = 351,  /* reserved */
  TOK_WITH_VALUE = 352,

  TOK_REAL = 353,       /* value: real_value */
  TOK_INTEGER = 354,    /* value: int_value */
  TOK_IDENTIFIER = 355, /* value: id_ptr */
  TOK_BRACEDTEXT = 356, /* value: braced_ptr */
  TOK_SYMBOL = 357,     /* value: sym_ptr */
  TOK_DQUOTE = 358      /* value: dq_ptr */
};

#endif
