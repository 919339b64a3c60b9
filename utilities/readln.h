/* Line readers for the text console: they read the process's own standard
 * input, or the interpreter channel set with Tlm_ReadlnSetChannel (the
 * shell's input, whose buffer already holds the lines after a command). */
#ifndef TLM_UTILITIES_READLN_H
#define TLM_UTILITIES_READLN_H

#include <tcl.h>

/* Makes the readers read the channel (NULL: the process's standard input
 * again). The caller clears it before the channel is closed. */
void Tlm_ReadlnSetChannel(Tcl_Channel channel);

/* Reads one line of standard input into buffer (size bytes, the NUL
 * included) without its newline. A line longer than size-1 characters is cut
 * to that length and the rest of it, up to and including the newline, is read
 * and dropped. Returns the length kept, or -1 at end of input (and for a NULL
 * buffer or a size below 1, without reading). */
int read_line_stdin(char *buffer, int size);

/* Reads one line (at most 1000 characters are looked at) and returns the
 * long it begins with, after optional white space, as "%ld" reads it. The
 * default when the input has ended, the line does not begin with a number, or
 * the number does not fit a long. */
long read_long_default(long def);

/* The same for a double, as "%lf" reads it. */
double read_double_default(double def);

#endif
