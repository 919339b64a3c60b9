/* Lexer of the modelling language: turns the text of the current module into
 * tokens (codes in compiler/tokens.h), counts lines, and follows REQUIRE
 * through a stack of at most SCAN_MAX_DEPTH saved input buffers. Owns the
 * input buffers, the buffer stack, the token copy buffer and the value of
 * the last token. One lexer per process. */
#ifndef TLM_COMPILER_SCANNER_H
#define TLM_COMPILER_SCANNER_H

#include <cstdio>

#include "compiler/symtab.h"
#include "compiler/tokens.h"

/* Longest identifier and longest quoted symbol, in characters. */
constexpr int SCAN_MAX_ID_LENGTH = 1024;
/* Saved buffers the REQUIRE stack holds. */
constexpr int SCAN_MAX_DEPTH = 10;
/* Characters a buffer made on a file holds at first, and the most one read
 * brings in. */
constexpr unsigned long SCAN_FILE_BUFFER_SIZE = 16384;
constexpr unsigned long SCAN_READ_SIZE = 8192;

/* An input buffer: a file read in pieces, or a copy of a string. */
typedef struct ScanBufferRec *ScanBuffer;

/* Value of the last token; which field is meaningful follows the token code.
 * The parser copies what it needs before the next call of zz_lex. */
struct ScanTokenValue {
  long int_value;         /* TOK_INTEGER */
  double real_value;      /* TOK_REAL */
  Symbol id_ptr;          /* TOK_IDENTIFIER */
  Symbol sym_ptr;         /* TOK_SYMBOL: the text between the quotes */
  const char *braced_ptr; /* TOK_BRACEDTEXT: in the token copy buffer */
  const char *dq_ptr;     /* TOK_DQUOTE: in the token copy buffer */
};
extern ScanTokenValue g_scan_value;

/* The parser's ParserOpenTypeName, installed by the compiler start-up:
 * gives the name of the type definition being read, or NULL when none is
 * open. The lexer asks it (and asserts that it is set) when the input ends
 * outside any comment or quoted text. */
extern Symbol (*g_scan_open_type_hook)(void);

/* The next token code, its value left in g_scan_value; 0 at the end of all
 * input. When no input was ever handed to the lexer it reads standard
 * input. */
int zz_lex(void);

/* The current line of the current input. */
unsigned long LineNum(void);

/* Makes the file the input at the given line. With no buffer saved on the
 * stack the current buffer is restarted on the file (what it held is
 * dropped) unless it is already reading that file; otherwise only the line
 * changes and the caller switches buffers. The module layer owns the file. */
void SetScanFile(FILE *file, unsigned long line);

/* Sets the line and makes the buffer current; the buffer left keeps its
 * scan position. A nonzero reset returns to the initial start condition. */
void SetScanBuffer(ScanBuffer buffer, unsigned long line, int reset);

/* Saves the current buffer on the stack and returns a new buffer over a copy
 * of the first length characters of text (it does not switch to it). NULL
 * when the stack is full. The buffer is deleted by PopScanBuffer. */
ScanBuffer PushScanString(const char *text, unsigned long length);

/* Deletes the buffer, takes the top of the stack back as the current buffer
 * and returns to the initial start condition. */
void PopScanBuffer(ScanBuffer buffer);

/* The REQUIRE statement for the file name f (copied as needed): 0 when the
 * file is now being read (its tokens come next), 1 when it is skipped (nested
 * too deeply, or a module of that name exists), 2 when it cannot be
 * opened. */
int RequireFile(const char *f);

/* Buffers saved on the stack, 0 to SCAN_MAX_DEPTH. */
int ScanBufferDepth(void);

/* Called by the module layer before it closes a file: every buffer reading
 * from the file stops reading (and drops what it holds), so that no buffer
 * ever reads a closed file. A REQUIRE'd file's own buffer, closed before
 * its end was read, is deleted and the buffer below it resumes. */
void ScanForgetFile(FILE *file);

/* Shut-down: release the token copy buffer, and the current input buffer. */
void FreeTokenCopyBuffer(void);
void DeleteCurrentScanBuffer(void);

#endif
