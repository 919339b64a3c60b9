/* Message streams, formatted printing and panic: routing of standard output
 * and error to the interpreter's channels, the panic routine and the
 * line-wrapping printer. */
#include "utilities/print.h"

#include <fcntl.h>
#include <tcl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

FILE *g_error_stream = stderr;
FILE *g_warning_stream = stderr;
FILE *g_info_stream = stderr;

namespace {

/* Whether standard output and error go to the interpreter's standard
 * channels. The channel itself is looked up at every write: a script may
 * close it (Tcl then frees it) or open a file that takes its place. */
bool g_route_out = false;
bool g_route_err = false;

/* Text bound for a channel is formatted here; shared by every caller,
 * the trap handlers included. */
char g_format_buffer[TLM_FORMAT_BUFFER_SIZE];

char g_panic_file[TLM_PANIC_FILENAME_MAX + 1] = "";

/* How text for a stream is written. */
enum Route {
  kProcess, /* the run-time library's stream */
  kChannel, /* the interpreter's standard channel in *chan */
  kDropped  /* a routed channel a script has closed: the text is dropped */
};

Route route_for(FILE *stream, Tcl_Channel *chan) {
  int which;
  if (stream == stdout && g_route_out) {
    which = TCL_STDOUT;
  } else if (stream == stderr && g_route_err) {
    which = TCL_STDERR;
  } else {
    return kProcess;
  }
  *chan = Tcl_GetStdChannel(which);
  return *chan != nullptr ? kChannel : kDropped;
}

/* Formats into the static buffer; a text that does not fit is formatted
 * again into a heap buffer of its own length. */
int write_formatted(Tcl_Channel chan, const char *fmt, va_list ap) {
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(g_format_buffer, sizeof g_format_buffer, fmt, ap);
  int result;
  if (n < 0) {
    result = -1;
  } else if (n < static_cast<int>(sizeof g_format_buffer)) {
    result = Tcl_WriteChars(chan, g_format_buffer, n);
  } else {
    char *big = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
    if (big == nullptr) {
      /* Out of memory: the cut text is better than none. */
      result = Tcl_WriteChars(chan, g_format_buffer,
                              static_cast<int>(sizeof g_format_buffer) - 1);
    } else {
      vsnprintf(big, static_cast<size_t>(n) + 1, fmt, again);
      result = Tcl_WriteChars(chan, big, n);
      free(big);
    }
  }
  va_end(again);
  return result;
}

}  // namespace

int Tlm_PrintInit(void) {
  g_route_out = Tcl_GetStdChannel(TCL_STDOUT) != nullptr;
  g_route_err = Tcl_GetStdChannel(TCL_STDERR) != nullptr;
  return (g_route_out && g_route_err) ? 0 : 1;
}

void Tlm_PrintReset(void) {
  g_route_out = false;
  g_route_err = false;
}

int Tlm_VFPrintf(FILE *stream, const char *fmt, va_list ap) {
  Tcl_Channel chan = nullptr;
  switch (route_for(stream, &chan)) {
    case kChannel:
      return write_formatted(chan, fmt, ap);
    case kDropped:
      return 0;
    case kProcess:
      break;
  }
  return vfprintf(stream, fmt, ap);
}

int Tlm_Printf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = Tlm_VFPrintf(stdout, fmt, ap);
  va_end(ap);
  return n;
}

int Tlm_FPrintf(FILE *stream, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = Tlm_VFPrintf(stream, fmt, ap);
  va_end(ap);
  return n;
}

int Tlm_FFlush(FILE *stream) {
  Tcl_Channel chan = nullptr;
  switch (route_for(stream, &chan)) {
    case kChannel:
      return Tcl_Flush(chan) == TCL_OK ? 0 : -1;
    case kDropped:
      return 0;
    case kProcess:
      break;
  }
  return fflush(stream);
}

int Tlm_FPutc(int c, FILE *stream) {
  if (stream == stdout || stream == stderr) return Tlm_FPrintf(stream, "%c", c);
  return fputc(c, stream);
}

int Tlm_Putchar(int c) { return Tlm_Printf("%c", c); }

int Tlm_PanicSetOutfile(const char *filename) {
  if (filename == nullptr || filename[0] == '\0') {
    g_panic_file[0] = '\0';
    return 0;
  }
  size_t len = strlen(filename);
  if (len > static_cast<size_t>(TLM_PANIC_FILENAME_MAX)) {
    Tlm_FPrintf(g_error_stream,
                "Tlm_PanicSetOutfile: file name of %lu characters is too long "
                "(at most %d); panic file not changed.\n",
                static_cast<unsigned long>(len), TLM_PANIC_FILENAME_MAX);
    return 1;
  }
  memcpy(g_panic_file, filename, len + 1);
  return 0;
}

void Tlm_Panic(int status, const char *function, const char *fmt, ...) {
  char local[TLM_PANIC_BUFFER_SIZE];
  char *text = local;
  size_t space = sizeof local;

  /* The header's length; it is written again when the text moves to the
   * heap, since a header longer than the buffer was cut there. */
  auto write_head = [function](char *to, size_t room) {
    if (function != nullptr)
      return snprintf(to, room, "TRELMO PANIC!!  in function \"%s\"\n", function);
    return snprintf(to, room, "TRELMO PANIC!!\n");
  };
  int head = write_head(text, space);
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  int body = vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  if (head < 0) head = 0;
  if (body < 0) body = 0;
  /* header + message + newline + NUL, and room for the panic-file note */
  size_t need = static_cast<size_t>(head) + static_cast<size_t>(body) + 2 +
                sizeof g_panic_file + 64;
  if (need > space) {
    char *big = static_cast<char *>(malloc(need));
    if (big != nullptr) {
      write_head(big, need);
      text = big;
      space = need;
    }
  }
  size_t used = strlen(text);
  vsnprintf(text + used, space - used, fmt, again);
  va_end(again);
  used = strlen(text);
  if (used + 1 < space) {
    text[used++] = '\n';
    text[used] = '\0';
  }

  /* The text is never used as a format again. */
  Tlm_FPrintf(g_error_stream, "%s", text);

  if (g_panic_file[0] != '\0') {
    FILE *f = fopen(g_panic_file, "w");
    if (f != nullptr) {
      fputs(text, f);
      if (fclose(f) == 0) {
        snprintf(text + used, space - used, "TRELMO PANIC: Error message stored in %s\n",
                 g_panic_file);
        Tlm_FPrintf(g_error_stream, "%s", text + used);
      }
    }
  }
  Tlm_FFlush(g_error_stream);

  /* The fatal-error box: its title and the text on standard error; it never
   * waits for anyone. The beep does nothing here. */
  fprintf(stderr, "Fatal Error in TRELMO\n%s", text);
  fflush(stderr);
  exit(status);
}

namespace {

/* Async-signal-safe helpers for Tlm_PanicSignalSafe. */
void SafeWrite(int fd, const char *s, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

/* Appends s to buf (capacity cap, length *len), cutting what does not fit. */
void SafeAppend(char *buf, size_t cap, size_t *len, const char *s) {
  for (; *s != '\0' && *len + 1 < cap; s++) buf[(*len)++] = *s;
  buf[*len] = '\0';
}

/* The decimal text of v in buf (at least 21 bytes). */
void SafeDecimal(long v, char *buf) {
  char digits[24];
  int n = 0;
  unsigned long u =
      v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  int k = 0;
  if (v < 0) buf[k++] = '-';
  while (n > 0) buf[k++] = digits[--n];
  buf[k] = '\0';
}

}  // namespace

void Tlm_PanicSignalSafe(int status, const char *function, const char *prefix,
                         long number) {
  char text[TLM_PANIC_BUFFER_SIZE + TLM_PANIC_FILENAME_MAX + 64];
  size_t len = 0;
  text[0] = '\0';
  if (function != nullptr) {
    SafeAppend(text, sizeof text, &len, "TRELMO PANIC!!  in function \"");
    SafeAppend(text, sizeof text, &len, function);
    SafeAppend(text, sizeof text, &len, "\"\n");
  } else {
    SafeAppend(text, sizeof text, &len, "TRELMO PANIC!!\n");
  }
  char num[24];
  SafeDecimal(number, num);
  SafeAppend(text, sizeof text, &len, prefix != nullptr ? prefix : "");
  SafeAppend(text, sizeof text, &len, num);
  SafeAppend(text, sizeof text, &len, "\n");
  SafeWrite(2, text, len);
  if (g_panic_file[0] != '\0') {
    int fd = open(g_panic_file, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd >= 0) {
      SafeWrite(fd, text, len);
      if (close(fd) == 0) {
        size_t at = len;
        SafeAppend(text, sizeof text, &len, "TRELMO PANIC: Error message stored in ");
        SafeAppend(text, sizeof text, &len, g_panic_file);
        SafeAppend(text, sizeof text, &len, "\n");
        SafeWrite(2, text + at, len - at);
      }
    }
  }
  const char title[] = "Fatal Error in TRELMO\n";
  SafeWrite(2, title, sizeof title - 1);
  SafeWrite(2, text, len);
  _exit(status);
}

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void print_line(FILE *stream, const char *from, size_t n, int indent) {
  for (int i = 0; i < indent; ++i) Tlm_FPutc(' ', stream);
  Tlm_FPrintf(stream, "%.*s\n", static_cast<int>(n), from);
}

}  // namespace

void print_wrapped_text(FILE *stream, const char *text, int width, int indent) {
  if (stream == nullptr || text == nullptr) return;
  if (width < 3 || indent < 0) {
    Tlm_FPrintf(stream, "%s", text);
    return;
  }
  const size_t limit = static_cast<size_t>(width) + 1;
  const char *start = text;
  while (*start != '\0') {
    const char *last_space = nullptr;
    size_t i = 0;
    bool ended = false;
    for (; i < limit; ++i) {
      if (start[i] == '\0') {
        ended = true;
        break;
      }
      if (is_space(start[i])) last_space = start + i;
    }
    if (ended) {
      print_line(stream, start, i, indent);
      return;
    }
    if (last_space != nullptr) {
      print_line(stream, start, static_cast<size_t>(last_space - start), indent);
      start = last_space + 1;
      continue;
    }
    /* One word longer than the width: print it whole. */
    const char *p = start + i;
    while (*p != '\0' && !is_space(*p)) ++p;
    print_line(stream, start, static_cast<size_t>(p - start), indent);
    if (*p == '\0') return;
    start = p + 1;
  }
}
