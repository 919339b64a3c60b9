/* List items: braces where they quote, bare where nothing needs quoting,
 * Tcl's own element quoting otherwise. */
#include "interface/list_items.h"

#include <tcl.h>

#include <cstring>

namespace {

/* True when {s} reads back as s in a Tcl list: braces balance (escaped
 * ones not counted) and s does not end in a backslash. */
bool BracesQuote(const char *s) {
  int depth = 0;
  for (const char *p = s; *p != '\0'; p++) {
    if (*p == '\\') {
      if (p[1] == '\0') return false;
      p++;
    } else if (*p == '{') {
      depth++;
    } else if (*p == '}') {
      if (--depth < 0) return false;
    }
  }
  return depth == 0;
}

/* Appends s as Tcl quotes a list element, braces excluded when asked. */
void AppendQuoted(std::string *out, const char *s, int extra_flags) {
  int flags = 0;
  int size = Tcl_ScanElement(s, &flags);
  std::string buf(static_cast<size_t>(size) + 1, '\0');
  int len = Tcl_ConvertElement(s, buf.data(), flags | extra_flags);
  buf.resize(static_cast<size_t>(len));
  *out += buf;
}

/* True when s reads back as itself written bare in a list: not empty, and
 * no blank, brace, double quote or backslash in it. */
bool BareReads(const char *s) {
  if (*s == '\0') return false;
  for (const char *p = s; *p != '\0'; p++) {
    if (strchr(" \t\n\v\f\r{}\"\\", *p) != nullptr) return false;
  }
  return true;
}

}  // namespace

void Tlm_ListAppendBraced(std::string *out, const char *item) {
  if (BracesQuote(item)) {
    *out += '{';
    *out += item;
    *out += '}';
    return;
  }
  AppendQuoted(out, item, TCL_DONT_USE_BRACES);
}

void Tlm_ListAppendBare(std::string *out, const char *item) {
  if (BareReads(item)) {
    *out += item;
    return;
  }
  AppendQuoted(out, item, 0);
}
