/* Growable string: a NUL-terminated text that lives in the record's inline
 * buffer while it fits and moves to a heap buffer, grown by doubling, when it
 * outgrows it. The caller owns the record (usually on its stack); the record
 * owns its heap buffer. */
#ifndef TLM_UTILITIES_DSTRING_H
#define TLM_UTILITIES_DSTRING_H

/* Size of the inline buffer, the NUL included. */
constexpr int DSTRING_INLINE_SIZE = 200;

struct DString {
  char *text;                           /* current text, always NUL-terminated */
  int length;                           /* characters in text, NUL excluded */
  int space;                            /* size of the buffer text is in, NUL included */
  char inline_buf[DSTRING_INLINE_SIZE]; /* holds text while it fits */

  /* text may point into the record itself, so a copy would share or lose the
   * buffer: a DString is passed by pointer only. */
  DString() = default;
  DString(const DString &) = delete;
  DString &operator=(const DString &) = delete;
};

/* Makes the record an empty text in its inline buffer. Must run before any
 * other use; it does not free a heap buffer (see DStringFree). */
void DStringInit(DString *d);

/* Appends the first n characters of t (all of it when n < 0), stopping early
 * at a NUL of t; the length grows by the characters copied. A NULL t appends
 * nothing. Returns the current text, whose address may have changed; the
 * record keeps owning it. */
char *DStringAppend(DString *d, const char *t, int n);

/* Frees the heap buffer if the text is on the heap, then leaves the record
 * empty and reusable as after DStringInit. */
void DStringFree(DString *d);

/* Returns a heap copy of the current text (its length plus the NUL), which
 * the caller frees with free; the record is then freed as by DStringFree. */
char *DStringResult(DString *d);

#endif
