/* Growable string: inline buffer first, then a heap buffer of twice the
 * needed length whenever the text outgrows its buffer. */
#include "utilities/dstring.h"

#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "utilities/print.h"

void DStringInit(DString *d) {
  d->text = d->inline_buf;
  d->length = 0;
  d->space = DSTRING_INLINE_SIZE;
  d->inline_buf[0] = '\0';
}

char *DStringAppend(DString *d, const char *t, int n) {
  assert(d->text != nullptr && d->length >= 0 && d->length < d->space);
  if (t == nullptr) return d->text;
  /* Count what will really be copied: never past a NUL of t, so the length
   * always matches the text. */
  size_t count = (n < 0) ? strlen(t) : strnlen(t, static_cast<size_t>(n));
  if (count > static_cast<size_t>(INT_MAX / 2 - d->length))
    Tlm_Panic(2, "DStringAppend", "Text of %zu characters too long to append.\n", count);
  int added = static_cast<int>(count);
  int needed = d->length + added;
  if (needed >= d->space) {
    int space = 2 * needed;
    char *bigger = static_cast<char *>(malloc(static_cast<size_t>(space)));
    if (bigger == nullptr)
      Tlm_Panic(2, "DStringAppend", "Out of memory (%d bytes).\n", space);
    memcpy(bigger, d->text, static_cast<size_t>(d->length));
    /* t may lie inside the old buffer: copy it before that is freed. */
    memcpy(bigger + d->length, t, count);
    if (d->text != d->inline_buf) free(d->text);
    d->text = bigger;
    d->space = space;
  } else {
    memmove(d->text + d->length, t, count);
  }
  d->length = needed;
  d->text[needed] = '\0';
  return d->text;
}

void DStringFree(DString *d) {
  if (d->text != d->inline_buf) free(d->text);
  DStringInit(d);
}

char *DStringResult(DString *d) {
  size_t bytes = static_cast<size_t>(d->length) + 1;
  char *result = static_cast<char *>(malloc(bytes));
  if (result == nullptr)
    Tlm_Panic(2, "DStringResult", "Out of memory (%zu bytes).\n", bytes);
  memcpy(result, d->text, bytes);
  DStringFree(d);
  return result;
}
