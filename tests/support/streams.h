// Test support: what a call prints on the compiler's error and warning
// streams, captured as strings while the streams point at memory.
#ifndef TLM_TESTS_SUPPORT_STREAMS_H
#define TLM_TESTS_SUPPORT_STREAMS_H

#include <cstdio>
#include <string>

#include "tests/support/capture.h"
#include "utilities/print.h"

namespace tlm_test {

// What a call printed on the error and on the warning stream.
struct Output {
  std::string err;
  std::string warn;
};

// Calls fn with the error stream sent to e and the warning stream to w; the
// streams are restored afterwards.
template <typename Fn>
void WithStreams(FILE *e, FILE *w, Fn fn) {
  FILE *old_e = g_error_stream;
  FILE *old_w = g_warning_stream;
  g_error_stream = e;
  g_warning_stream = w;
  fn();
  g_error_stream = old_e;
  g_warning_stream = old_w;
}

// Calls fn with the error and warning streams sent to two memory streams.
template <typename Fn>
Output CaptureStreams(Fn fn) {
  Output out;
  out.err = Capture(
      [&](FILE *e) { out.warn = Capture([&](FILE *w) { WithStreams(e, w, fn); }); });
  return out;
}

// Everything fn printed on the error and warning streams, in order (both
// streams go to one memory stream).
template <typename Fn>
std::string CaptureMessages(Fn fn) {
  return Capture([&](FILE *s) { WithStreams(s, s, fn); });
}

}  // namespace tlm_test

#endif
