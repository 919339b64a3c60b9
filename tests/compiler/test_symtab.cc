// Symbol table: identity of interned texts, membership by pointer, counted
// texts, chain order within a bucket, string-space block boundaries and the
// statistics report.
#include "compiler/symtab.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/capture.h"
#include "utilities/hashpjw.h"

namespace {

// Writes through fn into a memory stream and returns the text.
using tlm_test::Capture;

std::string Report(int verbose) {
  return Capture([verbose](FILE *f) { WriteSymbolTableStats(f, verbose); });
}

// The number after "label" up to the end of its line in the report.
unsigned long ReportValue(const std::string &report, const std::string &label) {
  size_t at = report.find(label);
  EXPECT_NE(at, std::string::npos) << label;
  if (at == std::string::npos) return ~0ul;
  return std::strtoul(report.c_str() + at + label.size(), nullptr, 10);
}

// Each test starts from an empty table and string space.
class SymbolTable : public ::testing::Test {
 protected:
  void SetUp() override {
    DestroySymbolTable();
    DestroyStringSpace();
    InitSymbolTable();
  }
  void TearDown() override {
    DestroySymbolTable();
    DestroyStringSpace();
  }
};

// Two different texts of at most 3 lower-case letters in one bucket.
std::pair<std::string, std::string> CollidingTexts() {
  std::string seen[SYMTAB_BUCKETS];
  for (char a = 'a'; a <= 'z'; ++a) {
    for (char b = 'a'; b <= 'z'; ++b) {
      for (char c = 'a'; c <= 'z'; ++c) {
        std::string t{a, b, c};
        unsigned long h = hashpjw(t.c_str(), SYMTAB_BUCKETS);
        if (!seen[h].empty()) return {seen[h], t};
        seen[h] = t;
      }
    }
  }
  return {};
}

TEST_F(SymbolTable, EqualTextsAreTheSamePointerAndCopiesAreNotSymbols) {
  Symbol s = AddSymbol("temperature");
  std::string copy = "temperature";
  EXPECT_EQ(AddSymbol(copy.c_str()), s);
  EXPECT_STREQ(s, "temperature");
  EXPECT_EQ(IsSymbol(s), s);
  EXPECT_EQ(IsSymbol(copy.c_str()), nullptr);
  EXPECT_EQ(IsSymbol("never added"), nullptr);
  EXPECT_EQ(IsSymbol(nullptr), nullptr);
  EXPECT_NE(AddSymbol("Temperature"), s);

  Symbol empty = AddSymbol("");
  EXPECT_EQ(SymbolLength(empty), 0);
  EXPECT_STREQ(empty, "");
  EXPECT_EQ(AddSymbol(""), empty);
  EXPECT_EQ(AddSymbolL("", 0), empty);
}

TEST_F(SymbolTable, LengthIsStoredForEverySymbol) {
  for (int n = 0; n < 300; ++n) {
    std::string t(static_cast<size_t>(n), static_cast<char>('a' + n % 26));
    t += std::to_string(n);
    Symbol s = AddSymbol(t.c_str());
    EXPECT_EQ(SymbolLength(s), static_cast<int>(t.size()));
    EXPECT_EQ(SymbolLength(s), static_cast<int>(std::strlen(s)));
  }
}

TEST_F(SymbolTable, AddSymbolLInternsExactlyThePrefix) {
  Symbol abc = AddSymbol("abc");
  EXPECT_EQ(AddSymbolL("abcdef", 3), abc);
  EXPECT_EQ(SymbolLength(AddSymbolL("abcdef", 3)), 3);
  EXPECT_EQ(AddSymbolL("abc", 3), abc);
  EXPECT_EQ(AddSymbolL("abc", 0), abc);
  EXPECT_EQ(AddSymbolL("abc", -5), abc);
  // A buffer with no NUL after the counted characters.
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(AddSymbolL(unterminated, 3), abc);
  Symbol abcd = AddSymbolL(unterminated, 4);
  EXPECT_STREQ(abcd, "abcd");
  EXPECT_EQ(AddSymbol("abcd"), abcd);
  // A count beyond the text stops at its end.
  EXPECT_EQ(AddSymbolL("abc", 10), abc);
  // The prefix is a symbol in its own right: the same bucket as AddSymbol.
  EXPECT_EQ(IsSymbol(AddSymbolL("abcdef", 2)), AddSymbol("ab"));
}

TEST_F(SymbolTable, ChainOfABucketIsInTextOrderWhicheverComesFirst) {
  auto [first, second] = CollidingTexts();
  ASSERT_FALSE(first.empty());
  std::string low = std::min(first, second);
  std::string high = std::max(first, second);
  unsigned long bucket = hashpjw(low.c_str(), SYMTAB_BUCKETS);
  std::string expected = std::to_string(bucket) + " " + low + " (3)\n" +
                         std::to_string(bucket) + " " + high + " (3)\n";

  AddSymbol(high.c_str());
  AddSymbol(low.c_str());
  std::string report = Report(1);
  EXPECT_NE(report.find(expected), std::string::npos) << report.substr(0, 200);
  EXPECT_EQ(report.rfind("Symbol table contains 2 entries with 1 collisions.\n", 0), 0u);

  SetUp();
  AddSymbol(low.c_str());
  AddSymbol(high.c_str());
  EXPECT_NE(Report(1).find(expected), std::string::npos);
  // Both stay found by pointer.
  EXPECT_NE(IsSymbol(AddSymbol(low.c_str())), nullptr);
  EXPECT_NE(IsSymbol(AddSymbol(high.c_str())), nullptr);
}

TEST_F(SymbolTable, StringSpaceBlockBoundaries) {
  struct Case {
    size_t length;            // characters of the one text stored
    unsigned long blocks;     // blocks afterwards
    unsigned long oversized;  // oversized strings afterwards
    unsigned long usage;      // sum of fill counts
  };
  const Case cases[] = {
      {2042, 1, 0, 2048},  // 2047 bytes, padded to the block's end
      {2043, 1, 0, 2048},  // exactly one block's worth: a block of its own
      {2044, 0, 1, 0},     // does not fit an empty block
      {5000, 0, 1, 0},
  };
  for (const Case &c : cases) {
    SetUp();
    std::string text(c.length, 'q');
    Symbol s = AddSymbol(text.c_str());
    EXPECT_EQ(SymbolLength(s), static_cast<int>(c.length));
    EXPECT_EQ(s, AddSymbol(text.c_str()));
    EXPECT_EQ(IsSymbol(s), s);
    EXPECT_EQ(std::string(s), text);
    std::string report = Report(0);
    EXPECT_EQ(ReportValue(report, "Number of blocks : "), c.blocks) << c.length;
    EXPECT_EQ(ReportValue(report, "Oversized string : "), c.oversized) << c.length;
    EXPECT_EQ(ReportValue(report, "Actual usage     : "), c.usage) << c.length;
  }
}

TEST_F(SymbolTable, TextsShareABlockOnlyWhileTheyFit) {
  // "ab" fills 7 bytes, padded to 8; a text of n characters then needs
  // 8 + n + 5 < 2048 to join the same block.
  AddSymbol("ab");
  AddSymbol(std::string(2034, 'x').c_str());
  EXPECT_EQ(ReportValue(Report(0), "Number of blocks : "), 1u);
  AddSymbol(std::string(2035, 'y').c_str());
  EXPECT_EQ(ReportValue(Report(0), "Number of blocks : "), 2u);
  // A short text goes to the newest block with room.
  AddSymbol("z");
  std::string report = Report(0);
  EXPECT_EQ(ReportValue(report, "Number of blocks : "), 2u);
  EXPECT_EQ(ReportValue(report, "Actual usage     : "), 2048u + 2040u + 8u);
}

TEST_F(SymbolTable, AnOlderBlockWithRoomTakesATextTheNewestCannot) {
  // "ab" and 2010 characters leave the first block 24 bytes; 2040
  // characters fill a second block; 10 characters (15 bytes) then fit the
  // first block only.
  AddSymbol("ab");
  AddSymbol(std::string(2010, 'x').c_str());
  AddSymbol(std::string(2040, 'y').c_str());
  EXPECT_EQ(ReportValue(Report(0), "Number of blocks : "), 2u);
  Symbol s = AddSymbol("abcdefghij");
  std::string report = Report(0);
  EXPECT_EQ(ReportValue(report, "Number of blocks : "), 2u);
  EXPECT_EQ(ReportValue(report, "Actual usage     : "), 2048u + 2024u + 16u);
  EXPECT_STREQ(s, "abcdefghij");
}

TEST_F(SymbolTable, ManyNamesStayUniqueAndAreListedByBucketInTextOrder) {
  const int kNames = 50000;
  std::vector<Symbol> made;
  for (int k = 0; k < kNames; ++k) {
    made.push_back(AddSymbol(("name_" + std::to_string(k * 7919 % kNames)).c_str()));
  }
  for (int k = 0; k < kNames; ++k) {
    std::string text = "name_" + std::to_string(k * 7919 % kNames);
    ASSERT_EQ(AddSymbol(text.c_str()), made[static_cast<size_t>(k)]) << text;
    ASSERT_EQ(IsSymbol(made[static_cast<size_t>(k)]), made[static_cast<size_t>(k)]);
    ASSERT_EQ(IsSymbol(text.c_str()), nullptr);
  }
  // The listing: every symbol once, buckets in order, texts in strcmp
  // order within a bucket, and the distribution summing to the count.
  std::string report = Report(1);
  ASSERT_EQ(report.rfind("Symbol table contains 50000 entries", 0), 0u);
  size_t at = report.find('\n') + 1;
  const size_t listing_end = report.find("Distribution information\n");
  unsigned long prev_bucket = 0, lines = 0, total = 0;
  std::string prev_text;
  while (at < listing_end) {
    size_t end = report.find('\n', at);
    std::string line = report.substr(at, end - at);
    at = end + 1;
    size_t space = line.find(' ');
    unsigned long bucket = std::strtoul(line.c_str(), nullptr, 10);
    std::string text = line.substr(space + 1, line.rfind(" (") - space - 1);
    ASSERT_EQ(bucket, hashpjw(text.c_str(), SYMTAB_BUCKETS)) << line;
    ASSERT_TRUE(bucket > prev_bucket || (bucket == prev_bucket && prev_text < text) ||
                lines == 0)
        << line;
    prev_bucket = bucket;
    prev_text = text;
    ++lines;
  }
  EXPECT_EQ(lines, static_cast<unsigned long>(kNames));
  at = listing_end + std::strlen("Distribution information\n");
  for (unsigned long b = 0; b < SYMTAB_BUCKETS; ++b) {
    size_t tab = report.find('\t', at);
    total += std::strtoul(report.c_str() + tab + 1, nullptr, 10);
    at = report.find('\n', tab) + 1;
  }
  EXPECT_EQ(total, static_cast<unsigned long>(kNames));
}

TEST_F(SymbolTable, FiveThousandCharacterSymbol) {
  std::string text(5000, 'm');
  text[4999] = 'n';
  Symbol s = AddSymbol(text.c_str());
  EXPECT_EQ(SymbolLength(s), 5000);
  EXPECT_EQ(AddSymbolL(text.c_str(), 5000), s);
  Symbol prefix = AddSymbolL(text.c_str(), 4999);
  EXPECT_NE(prefix, s);
  EXPECT_EQ(SymbolLength(prefix), 4999);
  std::string report = Report(1);
  std::string expected = "Oversized string information\n1 " + text + " (5000)\n1 " +
                         text.substr(0, 4999) + " (4999)\nDistribution information\n";
  EXPECT_NE(report.find(expected), std::string::npos);
}

TEST_F(SymbolTable, StatisticsReportText) {
  EXPECT_EQ(Report(0),
            "Symbol table contains 0 entries with 0 collisions.\n"
            "Oversized string : 0\n"
            "Number of blocks : 0\n"
            "Total Memory use : 0\n"
            "String memory use: 0\n"
            "Actual usage     : 0\n"
            "Fraction filled  : 0.000000\n");
  AddSymbol("a");
  AddSymbol("b");
  AddSymbol("a");
  std::string summary =
      "Oversized string : 0\n"
      "Number of blocks : 1\n"
      "Total Memory use : 2064\n"
      "String memory use: 2048\n"
      "Actual usage     : 16\n"
      "Fraction filled  : 0.007752\n";
  EXPECT_EQ(Report(0), "Symbol table contains 2 entries with 0 collisions.\n" + summary);

  std::string verbose = "Symbol table contains 2 entries with 0 collisions.\n";
  verbose += std::to_string(hashpjw("a", SYMTAB_BUCKETS)) + " a (1)\n";
  verbose += std::to_string(hashpjw("b", SYMTAB_BUCKETS)) + " b (1)\n";
  verbose += "Distribution information\n";
  for (unsigned long b = 0; b < SYMTAB_BUCKETS; ++b) {
    bool used = b == hashpjw("a", SYMTAB_BUCKETS) || b == hashpjw("b", SYMTAB_BUCKETS);
    verbose += std::to_string(b) + "\t" + (used ? "1" : "0") + "\n";
  }
  EXPECT_EQ(Report(1), verbose + summary);
}

TEST_F(SymbolTable, DestroyingTheTableKeepsTheTexts) {
  Symbol s = AddSymbol("kept");
  DestroySymbolTable();
  EXPECT_STREQ(s, "kept");
  EXPECT_EQ(IsSymbol(s), nullptr);
  InitSymbolTable();
  Symbol again = AddSymbol("kept");
  EXPECT_STREQ(again, "kept");
  EXPECT_EQ(IsSymbol(again), again);
}

}  // namespace
