/* Braced text: a reference-counted copy of a text with an optional slot
 * symbol ("inline" for inline notes, "stop" for STOP messages), shared by
 * notes, statements and their writers. */
#ifndef TLM_COMPILER_BRACED_H
#define TLM_COMPILER_BRACED_H

#include "compiler/symtab.h"

struct BracedText {
  Symbol slot;    /* what the text is for, or NULL */
  char *text;     /* own copy, NUL-terminated */
  int length;     /* characters in text */
  int references; /* holders besides the first; 0 when made */
};

/* A new record with a copy of text and the slot; references 0. NULL for a
 * NULL text or when memory runs out. The caller holds the one reference and
 * releases it with DestroyBracedText. */
struct BracedText *CreateBracedText(const char *text, Symbol slot);

/* One more holder; returns bt (NULL passes through). */
struct BracedText *ShareBracedText(struct BracedText *bt);

/* Releases one holder: with references left one fewer, else the text and
 * the record are freed. NULL is ignored. */
void DestroyBracedText(struct BracedText *bt);

/* The fields; NULL gives NULL, 0 and NULL. The text belongs to the record. */
const char *BracedTextString(const struct BracedText *bt);
int BracedTextLength(const struct BracedText *bt);
Symbol BracedTextSlot(const struct BracedText *bt);

#endif
