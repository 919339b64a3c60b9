/* Message streams, formatted printing and panic.
 * Every text the system prints goes through Tlm_FPrintf and its family, so
 * that output for standard output and standard error reaches the Tcl
 * interpreter's channels once Tlm_PrintInit has run. Owns the routing
 * flags, the format buffer and the panic file name. */
#ifndef TLM_UTILITIES_PRINT_H
#define TLM_UTILITIES_PRINT_H

#include <cstdarg>
#include <cstdio>

#define TLM_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))

/* Where errors, warnings and information go. In the program all three are
 * standard error for the whole run; nothing in the program reassigns them.
 * Tests (to capture what a call prints), the fuzz driver and the benchmarks
 * (to silence the front end) point them at other streams and back. */
extern FILE *g_error_stream;
extern FILE *g_warning_stream;
extern FILE *g_info_stream;

/* Size of the format buffer, the terminating NUL included. A longer text is
 * formatted into a heap buffer instead of being cut. */
constexpr int TLM_FORMAT_BUFFER_SIZE = 16380;
/* Size of the panic buffer, NUL included; a longer panic text is still
 * printed whole (from the heap). */
constexpr int TLM_PANIC_BUFFER_SIZE = 2048;
/* Longest panic file name that can be stored, NUL excluded. */
constexpr int TLM_PANIC_FILENAME_MAX = 1023;

/* Routes standard output and standard error to Tcl's standard channels of
 * the same name, each one that exists now. The channel is looked up at
 * every write, so a channel that replaces it is used, and text for one that
 * a script has closed is dropped. Returns 0 if both exist, 1 if either is
 * missing (the one that exists is still routed). */
int Tlm_PrintInit(void);

/* Ends the routing, so that output goes to the process's own streams
 * again. For the driver's shut-down and for tests; the system
 * otherwise keeps the channels for the rest of the run. */
void Tlm_PrintReset(void);

/* As Tlm_VFPrintf on standard output. */
int Tlm_Printf(const char *fmt, ...) TLM_PRINTF_LIKE(1, 2);

/* As Tlm_VFPrintf on the given stream. */
int Tlm_FPrintf(FILE *stream, const char *fmt, ...) TLM_PRINTF_LIKE(2, 3);

/* Formats fmt with ap. Standard output and standard error (by identity of
 * the handle) go to Tcl's standard channel when they are routed (nothing is
 * written, and 0 returned, when that channel has been closed); any other
 * stream gets vfprintf. Returns the count of the run-time library or of the
 * interpreter (-1 on a failed channel write). */
int Tlm_VFPrintf(FILE *stream, const char *fmt, va_list ap) TLM_PRINTF_LIKE(2, 0);

/* Flushes the channel standing for standard output or error (0, or -1 on
 * failure), or fflush for any other stream. */
int Tlm_FFlush(FILE *stream);

/* One character to the stream: through Tlm_FPrintf for standard output and
 * error, fputc otherwise. */
int Tlm_FPutc(int c, FILE *stream);

/* Tlm_Printf with "%c". */
int Tlm_Putchar(int c);

/* Ends the process with the given status after printing
 * "TRELMO PANIC!!  in function \"name\"" (or "TRELMO PANIC!!" when name is
 * NULL) and the formatted reason on g_error_stream, copying the text to the
 * panic file when one is set, and showing the fatal-error box (its title and
 * text on standard error). Never returns. */
[[noreturn]] void Tlm_Panic(int status, const char *function, const char *fmt, ...)
    TLM_PRINTF_LIKE(3, 4);

/* The form of Tlm_Panic for a signal handler whose job is to end the
 * process: writes the same bytes as Tlm_Panic(status, function, "%s%ld",
 * prefix, number) would (the panic text on standard error, the panic file's
 * copy and note, the fatal-error box), using only write, open and close, and
 * ends with _exit(status). The number is formatted without printf. */
[[noreturn]] void Tlm_PanicSignalSafe(int status, const char *function,
                                      const char *prefix, long number);

/* Remembers the name of a file that Tlm_Panic also writes its text to; NULL
 * or "" clears it. A name longer than TLM_PANIC_FILENAME_MAX characters is
 * refused with a message and the old name is kept. Returns 0 when stored or
 * cleared, 1 when refused. The name is copied. */
int Tlm_PanicSetOutfile(const char *filename);

/* Prints text broken at white space into lines of at most width characters
 * (unless a word is longer), each indented by indent blanks and ended with a
 * newline. Width below 3 or a negative indent prints the text unchanged.
 * Does nothing for a NULL stream or text. The text is not changed. */
void print_wrapped_text(FILE *stream, const char *text, int width, int indent);

#endif
