// String hashing, the string table and the growable string.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "utilities/dstring.h"
#include "utilities/hashpjw.h"
#include "utilities/strtab.h"

namespace {

// Expected values worked out apart from the code, each character taken as a
// signed 8-bit value; the bytes from 128 up give other values when unsigned.
TEST(Hashpjw, KnownValues) {
  struct Case {
    const char *text;
    unsigned long size;
    unsigned long expected;
  } cases[] = {
      {"", 31, 0},
      {"abc", 31, 25},                 // 26499 % 31
      {"abc", 1021, 974},              // 26499 % 1021
      {"abc", 1UL << 20, 26499},       // the raw hash
      {"a", 31, 4},                    // 97 % 31
      {"\x80", 1UL << 30, 268435312},  // 0xFFFFFF80 -> top nibble folded: 0x0FFFFF70
      {"\x80", 31, 19},                // 268435312 % 31
      {"a\xff", 1UL << 20, 1551},      // 97*16 - 1, not 97*16 + 255
      {"a\xff", 31, 1},
      {"abcdefgh", 1UL << 30,
       144358056},    // folds the top bits on the 7th and 8th characters
      {"abc", 0, 0},  // a size of 0 gives 0 instead of dividing by 0
  };
  for (const Case &c : cases)
    EXPECT_EQ(hashpjw(c.text, c.size), c.expected)
        << "text \"" << c.text << "\" size " << c.size;
}

// Collects the data (C strings) in the order the table applies an action.
void collect(void *data, void *user) {
  static_cast<std::vector<std::string> *>(user)->push_back(static_cast<char *>(data));
}

int g_applied = 0;
void count_applied(void *) { ++g_applied; }

TEST(Strtab, AddKeepsFirstDataAndRemoveEmptiesTable) {
  strtab_t t = strtab_create(31);
  int first = 1, second = 2;
  strtab_add(t, &first, "key");
  strtab_add(t, &second, "key");
  EXPECT_EQ(t->count, 1UL);
  EXPECT_EQ(strtab_lookup(t, "key"), &first);
  EXPECT_EQ(strtab_remove(t, "key"), &first);
  EXPECT_EQ(t->count, 0UL);
  EXPECT_EQ(strtab_lookup(t, "key"), nullptr);
  EXPECT_EQ(strtab_remove(t, "key"), nullptr);
  for (unsigned long b = 0; b < t->size; ++b) EXPECT_EQ(t->buckets[b], nullptr);
  strtab_destroy(t, 0);
}

TEST(Strtab, KeepsItsOwnCopyOfTheKey) {
  strtab_t t = strtab_create(31);
  char key[] = "name";
  int data = 0;
  strtab_add(t, &data, key);
  strcpy(key, "nope");
  EXPECT_EQ(strtab_lookup(t, "name"), &data);
  EXPECT_EQ(strtab_lookup(t, "nope"), nullptr);
  strtab_destroy(t, 0);
}

TEST(Strtab, LastFoundFollowsAddLookupAndRemove) {
  strtab_t t = strtab_create(31);
  int a = 0, b = 0;
  strtab_add(t, &a, "a");
  ASSERT_NE(t->last_found, nullptr);
  EXPECT_EQ(t->last_found->data, &a);
  strtab_add(t, &b, "b");
  EXPECT_EQ(t->last_found->data, &b);
  strtab_add(t, &b, "a");  // refused: the cache does not move
  EXPECT_EQ(t->last_found->data, &b);
  strtab_lookup(t, "a");
  EXPECT_EQ(t->last_found->data, &a);
  strtab_lookup(t, "missing");
  EXPECT_EQ(t->last_found, nullptr);
  strtab_lookup(t, "b");
  strtab_remove(t, "a");  // not the cached one
  ASSERT_NE(t->last_found, nullptr);
  EXPECT_EQ(t->last_found->data, &b);
  strtab_remove(t, "b");
  EXPECT_EQ(t->last_found, nullptr);
  strtab_destroy(t, 0);
}

// One-character keys hash to their code: "!" 33 -> bucket 2, "A" 65 -> 3,
// "a" 97 and "B" 66 -> 4, "b" 98 -> 5 (of 31).
TEST(Strtab, ApplyGoesByBucketThenNewestFirst) {
  strtab_t t = strtab_create(31);
  const char *keys[] = {"b", "a", "!", "B", "A"};
  for (const char *k : keys) strtab_add(t, const_cast<char *>(k), k);
  std::vector<std::string> order;
  strtab_apply_all_with(t, collect, &order);
  EXPECT_EQ(order, (std::vector<std::string>{"!", "A", "B", "a", "b"}));
  g_applied = 0;
  strtab_apply_all(t, count_applied);
  EXPECT_EQ(g_applied, 5);

  // Unlinking from the middle and the end of a chain keeps the rest reachable.
  strtab_add(t, const_cast<char *>("~"), "~");  // 126 -> bucket 2, in front of "!"
  EXPECT_STREQ(static_cast<char *>(strtab_remove(t, "!")), "!");
  EXPECT_STREQ(static_cast<char *>(strtab_remove(t, "a")), "a");
  order.clear();
  strtab_apply_all_with(t, collect, &order);
  EXPECT_EQ(order, (std::vector<std::string>{"~", "A", "B", "b"}));
  EXPECT_EQ(t->count, 4UL);
  strtab_destroy(t, 0);
}

TEST(Strtab, ManyKeysInFewBuckets) {
  strtab_t t = strtab_create(3);
  std::vector<std::string> keys;
  for (int i = 0; i < 400; ++i) keys.push_back("k" + std::to_string(i));
  for (std::string &k : keys) strtab_add(t, &k, k.c_str());
  EXPECT_EQ(t->count, 400UL);
  for (size_t i = 0; i < keys.size(); i += 2)
    EXPECT_EQ(strtab_remove(t, keys[i].c_str()), &keys[i]);
  EXPECT_EQ(t->count, 200UL);
  for (size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(strtab_lookup(t, keys[i].c_str()), i % 2 ? &keys[i] : nullptr) << keys[i];
  strtab_destroy(t, 0);
}

// Under the address sanitizer a leaked or doubly freed datum or key fails the test.
TEST(Strtab, DestroyWithDisposeFreesTheData) {
  strtab_t t = strtab_create(31);
  for (int i = 0; i < 50; ++i) {
    std::string k = "item" + std::to_string(i);
    strtab_add(t, strdup(k.c_str()), k.c_str());
  }
  void *removed = strtab_remove(t, "item7");
  free(removed);
  strtab_destroy(t, 1);
  strtab_destroy(nullptr, 1);
}

TEST(Strtab, ZeroBucketsStillWork) {
  strtab_t t = strtab_create(0);
  EXPECT_EQ(t->size, 1UL);
  int a = 0;
  strtab_add(t, &a, "x");
  EXPECT_EQ(strtab_lookup(t, "x"), &a);
  strtab_destroy(t, 0);
}

TEST(DString, InitIsEmptyInline) {
  DString d;
  DStringInit(&d);
  EXPECT_EQ(d.text, d.inline_buf);
  EXPECT_EQ(d.length, 0);
  EXPECT_EQ(d.space, 200);
  EXPECT_STREQ(d.text, "");
}

TEST(DString, AppendCopiesWhatTheTextHolds) {
  struct Case {
    const char *text;
    int n;
    const char *expected;
  } cases[] = {
      {"hello", -1, "hello"}, {"hello", 2, "he"}, {"hello", 0, ""},
      {"ab", 5, "ab"},  // stops at the NUL; the length counts 2, not 5
      {"ab\0cd", 5, "ab"},    {nullptr, -1, ""},
  };
  for (const Case &c : cases) {
    DString d;
    DStringInit(&d);
    DStringAppend(&d, "<", -1);
    char *r = DStringAppend(&d, c.text, c.n);
    std::string want = std::string("<") + c.expected;
    EXPECT_EQ(r, d.text);
    EXPECT_EQ(std::string(d.text), want) << "n " << c.n;
    EXPECT_EQ(d.length, static_cast<int>(want.size())) << "n " << c.n;
    DStringFree(&d);
  }
}

TEST(DString, MovesToTheHeapAt200Characters) {
  DString d;
  DStringInit(&d);
  std::string t199(199, 'x');
  DStringAppend(&d, t199.c_str(), -1);
  EXPECT_EQ(d.text, d.inline_buf);
  EXPECT_EQ(d.length, 199);
  EXPECT_EQ(d.space, 200);
  DStringAppend(&d, "y", 1);
  EXPECT_NE(d.text, d.inline_buf);
  EXPECT_EQ(d.space, 400);
  EXPECT_EQ(d.length, 200);
  EXPECT_EQ(std::string(d.text), t199 + "y");
  std::string t200(200, 'z');
  DStringAppend(&d, t200.c_str(), -1);  // 400 characters: doubles to 800
  EXPECT_EQ(d.space, 800);
  EXPECT_EQ(d.length, 400);
  EXPECT_EQ(std::string(d.text), t199 + "y" + t200);
  DStringFree(&d);
  EXPECT_EQ(d.text, d.inline_buf);
  EXPECT_EQ(d.length, 0);
  EXPECT_EQ(d.space, 200);
  EXPECT_STREQ(d.text, "");
}

TEST(DString, AppendsItsOwnTextAcrossAMove) {
  DString d;
  DStringInit(&d);
  std::string expected(150, 'q');
  DStringAppend(&d, expected.c_str(), -1);
  DStringAppend(&d, d.text, -1);  // the source lives in the buffer being left
  expected += expected;
  EXPECT_EQ(std::string(d.text), expected);
  DStringAppend(&d, d.text + 10, 5);  // within one heap buffer
  expected += expected.substr(10, 5);
  EXPECT_EQ(std::string(d.text), expected);
  EXPECT_EQ(d.length, static_cast<int>(expected.size()));
  DStringFree(&d);
}

TEST(DString, ResultIsAHeapCopyAndResetsTheRecord) {
  DString d;
  DStringInit(&d);
  char *empty = DStringResult(&d);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  free(empty);

  std::string long_text(500, 'w');
  DStringAppend(&d, long_text.c_str(), -1);
  char *copy = DStringResult(&d);
  EXPECT_EQ(std::string(copy), long_text);
  free(copy);
  EXPECT_EQ(d.text, d.inline_buf);
  EXPECT_EQ(d.length, 0);
  DStringAppend(&d, "again", -1);
  EXPECT_STREQ(d.text, "again");
  DStringFree(&d);
}

}  // namespace
