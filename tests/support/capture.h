// Test support: what a writer prints on a FILE*, as a string, and what a
// file stream received.
#ifndef TLM_TESTS_SUPPORT_CAPTURE_H
#define TLM_TESTS_SUPPORT_CAPTURE_H

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tlm_test {

// Calls fn with a memory stream and returns everything it wrote there.
template <typename Fn>
std::string Capture(Fn fn) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  fn(f);
  fclose(f);
  std::string out(buf, len);
  free(buf);
  return out;
}

// Reads back what a file stream received: flushes it, rewinds it and
// returns everything from the start to the end.
inline std::string Contents(FILE *f) {
  fflush(f);
  rewind(f);
  std::string s;
  int c;
  while ((c = fgetc(f)) != EOF) s.push_back(static_cast<char>(c));
  return s;
}

}  // namespace tlm_test

#endif
