// Shared by the module, lexer and notes tests (which run with the compiler
// started, tests/support/start_up.h): temporary model directories, and a token collector
// that follows REQUIRE the way the parser does.
#ifndef TLM_TESTS_COMPILER_FRONT_END_HELPERS_H
#define TLM_TESTS_COMPILER_FRONT_END_HELPERS_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <ftw.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "compiler/module.h"
#include "compiler/scanner.h"
#include "compiler/symtab.h"
#include "tests/support/start_up.h"
#include "tests/support/text.h"
#include "utilities/env.h"
#include "utilities/list.h"

namespace front_end_test {

// A directory made with mkdtemp, removed with its contents at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = std::string(::testing::TempDir()) + "tlm_fe_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
  }
  ~TempDir() {
    if (!path_.empty()) {
      nftw(
          path_.c_str(),
          [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); },
          16, FTW_DEPTH | FTW_PHYS);
    }
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + "/" + name; }
  // Writes a file below the directory and sets its modification time (whole
  // seconds) when mtime is not 0. Returns its path.
  std::string Write(const std::string &name, const std::string &text,
                    time_t mtime = 0) const {
    std::string p = File(name);
    FILE *f = fopen(p.c_str(), "w");
    EXPECT_NE(f, nullptr) << p;
    if (f == nullptr) return p;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    if (mtime != 0) SetMtime(p, mtime);
    return p;
  }
  static void SetMtime(const std::string &p, time_t mtime) {
    struct timespec times[2];
    times[0].tv_sec = mtime;
    times[0].tv_nsec = 0;
    times[1].tv_sec = mtime;
    times[1].tv_nsec = 0;
    EXPECT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << strerror(errno);
  }

 private:
  std::string path_;
};

// One token as the tests see it.
struct Tok {
  int code;
  std::string value;  // text form of the value, "" for tokens without one
  unsigned long line;
  bool operator==(const Tok &o) const {
    return code == o.code && value == o.value && line == o.line;
  }
};

inline std::ostream &operator<<(std::ostream &os, const Tok &t) {
  return os << "{" << t.code << ", \"" << t.value << "\", " << t.line << "}";
}

inline std::string RealText(double v) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// The value of the token just read, in the form Tok uses.
inline std::string ValueText(int code) {
  switch (code) {
    case TOK_INTEGER:
      return "i:" + std::to_string(g_scan_value.int_value);
    case TOK_REAL:
      return "r:" + RealText(g_scan_value.real_value);
    case TOK_IDENTIFIER:
      return std::string("id:") + g_scan_value.id_ptr;
    case TOK_SYMBOL:
      return std::string("sym:") + g_scan_value.sym_ptr;
    case TOK_BRACEDTEXT:
      return std::string("br:") + g_scan_value.braced_ptr;
    case TOK_DQUOTE:
      return std::string("dq:") + g_scan_value.dq_ptr;
    default:
      return "";
  }
}

// Reads tokens until the end of all input. A REQUIRE, a double-quoted text
// and ";" make it call RequireFile, as the parser does on that statement.
inline std::vector<Tok> LexAll(std::vector<int> *require_results = nullptr) {
  std::vector<Tok> out;
  int code;
  while ((code = zz_lex()) != 0) {
    out.push_back({code, ValueText(code), LineNum()});
    size_t n = out.size();
    if (code == ';' && n >= 3 && out[n - 3].code == TOK_REQUIRE &&
        out[n - 2].code == TOK_DQUOTE) {
      int r = RequireFile(out[n - 2].value.c_str() + 3);
      if (require_results != nullptr) require_results->push_back(r);
    }
  }
  return out;
}

inline Tok T(int code, unsigned long line, std::string value = "") {
  return {code, std::move(value), line};
}
inline Tok Id(const std::string &s, unsigned long line) {
  return {TOK_IDENTIFIER, "id:" + s, line};
}

using tlm_test::Fill;

}  // namespace front_end_test

#endif
