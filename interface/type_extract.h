/* libr_extract_type: copies the source text of one ATOM, MODEL, DEFINITION
 * or CONSTANT definition out of model source without parsing it, using a
 * small scanner of its own that knows comments, braced texts, a few
 * keywords and names. Each extraction has its own scanner state. */
#ifndef TLM_INTERFACE_TYPE_EXTRACT_H
#define TLM_INTERFACE_TYPE_EXTRACT_H

#include <tcl.h>

#include <cstdio>
#include <string>

/* Outcome of one scan. */
enum TypeExtractResult {
  TE_COMPLETE = 0,       /* the definition was copied through its end */
  TE_NOT_FOUND = 1,      /* the input ended before the definition began */
  TE_NOT_TERMINATED = 2, /* the input ended inside the definition */
  TE_READ_ERROR = 3      /* the source could not be read (errno kept) */
};

/* Where the scanner reads: a string, a file, or a Tcl channel. */
struct TypeExtractSource {
  const char *text = nullptr;    /* a string source, or NULL */
  size_t pos = 0;                /* next character of text */
  FILE *file = nullptr;          /* a file source, or NULL */
  Tcl_Channel channel = nullptr; /* a channel source (read one byte at a time) */
};

/* Where the copied text goes: the result text, a file, or standard output
 * (the print routines' standard output). */
struct TypeExtractSink {
  std::string *result = nullptr; /* appended to when not NULL */
  FILE *file = nullptr;          /* else written to when not NULL */
};

/* Appends the text to the sink. */
void TypeExtractOutput(TypeExtractSink *sink, const std::string &text);

/* Scans the source for the definition of type and copies it to the sink
 * (comments only when keep_comments is nonzero), stopping right after the
 * definition's end. */
TypeExtractResult TypeExtractLex(TypeExtractSource *src, TypeExtractSink *sink,
                                 const char *type, int keep_comments);

/* The channel that "standard input" means for libr_extract_type: the one
 * the shell reads. NULL (the default) means Tcl's standard input channel. */
void Tlm_ExtractSetInputChannel(Tcl_Channel channel);

/* The shell's input channel has been closed (Tcl frees it): until the next
 * Tlm_ExtractSetInputChannel, an extraction from standard input fails with
 * a message. */
void Tlm_ExtractInputClosed(void);

/* libr_extract_type [-c] type [source] [destination], and its long help. */
int Tlm_ExtractTypeCmd(ClientData cdata, Tcl_Interp *interp, int argc,
                       const char *argv[]);
char *Tlm_ExtractTypeHelp(void);

#endif
