// Replays through the fuzz target's driver every input the fuzzer once
// failed on (tests/compiler/fuzz_regressions) and its seed corpus: each must
// be read as a string module and as a REQUIRE'd file without a crash, a
// sanitizer report or an inconsistent type library, and quickly.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/front_end_driver.h"
#include "tests/support/text.h"

namespace {

std::vector<std::string> FilesIn(const std::string &dir) {
  std::vector<std::string> out;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (struct dirent *e = readdir(d)) {
    if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// The file's bytes; "" when it cannot be opened.
std::string ReadBytes(const std::string &path) {
  std::string out;
  tlm_test::ReadWholeFile(path, &out);
  return out;
}

// Replays every file of the folder; each input has its own front end. An
// input may take a second per reading (the fuzzer's hang limit).
void Replay(const std::string &dir, size_t at_least) {
  ASSERT_TRUE(tlm_fuzz::StartUp(false, TLM_BASE_LIBRARY));
  std::vector<std::string> files = FilesIn(dir);
  EXPECT_GE(files.size(), at_least) << dir;
  for (const std::string &path : files) {
    SCOPED_TRACE(path);
    std::string bytes = ReadBytes(path);
    auto start = std::chrono::steady_clock::now();
    // Twice: what one input leaves behind (in the lexer, the modules or the
    // library) must not trip the next one, and the second reading of the
    // same text meets the definitions of the first.
    for (int round = 0; round < 2; round++) {
      EXPECT_EQ(
          tlm_fuzz::RunOne(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()),
          "");
      EXPECT_EQ(tlm_fuzz::CheckLibrary(), "");
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(seconds, 2.0);
#else
    EXPECT_LT(seconds, 20.0);
#endif
    tlm_fuzz::Reset();
    EXPECT_EQ(tlm_fuzz::CheckFundamentals(), "");
    EXPECT_EQ(tlm_fuzz::CheckLibrary(), "");
  }
}

TEST(FuzzRegressions, FoundInputs) { Replay(TLM_FUZZ_REGRESSIONS, 1); }

TEST(FuzzRegressions, SeedCorpus) {
  Replay(TLM_FUZZ_CORPUS, 1);
  Replay(TLM_PARSER_MODELS, 2);
}

}  // namespace
