// Test support: filling "@" patterns and reading whole files.
#ifndef TLM_TESTS_SUPPORT_TEXT_H
#define TLM_TESTS_SUPPORT_TEXT_H

#include <cstdio>
#include <string>

namespace tlm_test {

// Replaces every "@" of the pattern with the text.
inline std::string Fill(const std::string &pattern, const std::string &text) {
  std::string out;
  for (char c : pattern) {
    if (c == '@') {
      out += text;
    } else {
      out += c;
    }
  }
  return out;
}

// Reads the whole file into *out (left empty on failure); 0 when the file
// cannot be opened, else 1.
inline int ReadWholeFile(const std::string &path, std::string *out) {
  out->clear();
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  fclose(f);
  return 1;
}

}  // namespace tlm_test

#endif
