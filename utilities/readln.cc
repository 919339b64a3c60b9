/* Line readers over the C run-time's stdin. Numbers are parsed with strtol
 * and strtod, which accept what "%ld" and "%lf" accept but report overflow. */
#include "utilities/readln.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

/* Buffer of the number readers, the NUL included. */
static constexpr int NUMBER_LINE_SIZE = 1001;

/* The channel the readers read, or NULL for the process's standard input. */
static Tcl_Channel g_readln_channel = nullptr;

void Tlm_ReadlnSetChannel(Tcl_Channel channel) { g_readln_channel = channel; }

/* One line of the channel into buffer, cut to size-1 characters; -1 at
 * end of input. */
static int ReadChannelLine(char *buffer, int size) {
  Tcl_DString line;
  Tcl_DStringInit(&line);
  int n = Tcl_Gets(g_readln_channel, &line);
  if (n < 0) {
    Tcl_DStringFree(&line);
    return -1;
  }
  int kept = Tcl_DStringLength(&line);
  if (kept > size - 1) kept = size - 1;
  memcpy(buffer, Tcl_DStringValue(&line), static_cast<size_t>(kept));
  buffer[kept] = '\0';
  Tcl_DStringFree(&line);
  return kept;
}

int read_line_stdin(char *buffer, int size) {
  if (buffer == nullptr || size < 1) return -1;
  if (g_readln_channel != nullptr) return ReadChannelLine(buffer, size);
  if (size == 1) {
    /* fgets reads nothing into one byte, not even to see the end of input:
     * look for it here, then drop the line as for any line too long. */
    int c = getchar();
    if (c == EOF) return -1;
    while (c != '\n' && c != EOF) c = getchar();
    buffer[0] = '\0';
    return 0;
  }
  if (fgets(buffer, size, stdin) == nullptr) return -1;
  size_t len = strlen(buffer);
  if (len > 0 && buffer[len - 1] == '\n') {
    buffer[len - 1] = '\0';
    return static_cast<int>(len - 1);
  }
  /* Line cut short by the buffer or ended by end of input: drop the rest. */
  int c;
  while ((c = getchar()) != EOF && c != '\n') {
  }
  return static_cast<int>(len);
}

long read_long_default(long def) {
  char line[NUMBER_LINE_SIZE];
  if (read_line_stdin(line, NUMBER_LINE_SIZE) < 0) return def;
  char *end = nullptr;
  errno = 0;
  long value = strtol(line, &end, 10);
  if (end == line || errno == ERANGE) return def;
  return value;
}

double read_double_default(double def) {
  char line[NUMBER_LINE_SIZE];
  if (read_line_stdin(line, NUMBER_LINE_SIZE) < 0) return def;
  char *end = nullptr;
  double value = strtod(line, &end);
  if (end == line) return def;
  return value;
}
