// The environment store: list parsing, name rules, refusals that keep the
// old value, appends, the text and block forms, and the store's life cycle.
#include "utilities/env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "utilities/list.h"

namespace {

// The list pool exists once per process, like at the compiler's start-up.
class ListPool : public ::testing::Environment {
 public:
  void SetUp() override {
    gl_init();
    gl_init_pool();
  }
  void TearDown() override {
    gl_empty_bins();
    gl_destroy_pool();
  }
};
::testing::Environment *const g_list_pool =
    ::testing::AddGlobalTestEnvironment(new ListPool);

using Texts = std::vector<std::string>;

// The elements of a variable through the one-block form, checking the
// block's layout on the way; {"<count -1>"} or {"<count 0, NULL>"} otherwise.
Texts Elements(const char *name) {
  int count = 12345;
  char **block = Tlm_GetPathElements(name, &count);
  if (block == nullptr)
    return {count == 0 ? "<count 0, NULL>" : "<count " + std::to_string(count) + ">"};
  Texts out;
  for (int k = 0; k < count; ++k) {
    // every text lies inside the block, after the pointer array
    EXPECT_GT(static_cast<void *>(block[k]), static_cast<void *>(block + count));
    out.emplace_back(block[k]);
  }
  EXPECT_EQ(block[count], nullptr);
  free(block);
  return out;
}

std::string Joined(const char *name) {
  char *text = Tlm_GetEnv(name);
  if (text == nullptr) return "<NULL>";
  std::string s(text);
  free(text);
  return s;
}

Texts Names() {
  int count = -2;
  char **block = Tlm_GetEnvNames(&count);
  if (block == nullptr) return {"<count " + std::to_string(count) + ">"};
  Texts out;
  for (int k = 0; k < count; ++k) out.emplace_back(block[k]);
  EXPECT_EQ(block[count], nullptr);
  free(block);
  return out;
}

class EnvStore : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Tlm_InitEnvStore(10), 0); }
  void TearDown() override { Tlm_DestroyEnvStore(); }
};

TEST(EnvStoreAbsent, EveryOperationRefusesWithoutAStore) {
  Tlm_DestroyEnvStore();  // harmless without a store
  EXPECT_EQ(Tlm_SetPathList("A", "x"), 1);
  EXPECT_EQ(Tlm_PutEnv("A=x"), 1);
  EXPECT_EQ(Tlm_AppendPath("A", "x"), 1);
  EXPECT_EQ(Tlm_GetEnv("A"), nullptr);
  EXPECT_EQ(Elements("TRELMOLIBRARY"), Texts{"<count -1>"});
  EXPECT_EQ(Tlm_GetPathElements("A", nullptr), nullptr);  // NULL count not written
  EXPECT_EQ(Names(), Texts{"<count -1>"});
}

TEST_F(EnvStore, SecondInitIsRefusedAndDestroyTwiceIsHarmless) {
  ASSERT_EQ(Tlm_SetPathList("A", "x"), 0);
  EXPECT_EQ(Tlm_InitEnvStore(10), 1);
  EXPECT_EQ(Elements("A"), Texts{"x"});
  Tlm_DestroyEnvStore();
  Tlm_DestroyEnvStore();
  EXPECT_EQ(Tlm_InitEnvStore(-5), 0);  // a negative capacity counts as 0
  EXPECT_EQ(Names(), Texts{});
}

TEST_F(EnvStore, SetPathListParseTable) {
  struct Case {
    const char *name, *list;
    int result;
    const char *stored_as;  // the name to look the value up by
    Texts elements;
  } cases[] = {
      {"TRELMOLIBRARY", " .;  path;; ", 0, "TRELMOLIBRARY", {".", "path"}},
      {"A", "a b ; c\t;d", 0, "A", {"a b", "c", "d"}},  // inner blanks stay
      {"  B \t", "x", 0, "B", {"x"}},                   // outer blanks of the name go
      {"H", "a;;;  ;b ;", 0, "H", {"a", "b"}},
      {"I", "a\n;\v\fb\r\n", 0, "I", {"a", "b"}},
      {"F", "   ", 0, "F", {}},                   // only white space: no elements
      {"C D", "x", 1, "C", {"<count 0, NULL>"}},  // white space inside the name
      {"E", "", 1, "E", {"<count 0, NULL>"}},     // empty list
      {"", "x", 1, "", {"<count 0, NULL>"}},
      {"   ", "x", 1, "", {"<count 0, NULL>"}},
      {"G", ";a", 1, "G", {"<count 0, NULL>"}},  // empty first element
      {"J", "  ;a", 1, "J", {"<count 0, NULL>"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Tlm_SetPathList(c.name, c.list), c.result)
        << '"' << c.name << "\" \"" << c.list << '"';
    EXPECT_EQ(Elements(c.stored_as), c.elements)
        << '"' << c.name << "\" \"" << c.list << '"';
  }
  EXPECT_EQ(Tlm_SetPathList(nullptr, "x"), 1);
  EXPECT_EQ(Tlm_SetPathList("K", nullptr), 1);
  EXPECT_EQ(Joined("A"), "a b;c;d");
  EXPECT_EQ(Joined("F"), "");
  EXPECT_EQ(Names(), (Texts{"A", "B", "F", "H", "I", "TRELMOLIBRARY"}));
}

TEST_F(EnvStore, PutEnvTable) {
  struct Case {
    const char *text;
    int result;
    const char *name;
    Texts elements;
  } cases[] = {
      {"X=", 0, "X", {}},  // defined with no elements
      {"  Y = a; b ", 0, "Y", {"a", "b"}},
      {"K=a=b", 0, "K", {"a=b"}},  // the name ends at the first "="
      {"noequals", 1, "noequals", {"<count 0, NULL>"}},
      {"=a", 1, "", {"<count 0, NULL>"}},
      {" \t = a", 1, "", {"<count 0, NULL>"}},
      {"A B=c", 1, "A", {"<count 0, NULL>"}},
      {"Z= ;q", 1, "Z", {"<count 0, NULL>"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Tlm_PutEnv(c.text), c.result) << '"' << c.text << '"';
    EXPECT_EQ(Elements(c.name), c.elements) << '"' << c.text << '"';
  }
  EXPECT_EQ(Tlm_PutEnv(nullptr), 1);
  EXPECT_EQ(Joined("X"), "");
  EXPECT_EQ(Joined("Y"), "a;b");
}

// A mistyped setting must not wipe the value it was meant to replace.
TEST_F(EnvStore, RefusedSetOrPutKeepsTheOldValue) {
  ASSERT_EQ(Tlm_SetPathList("TRELMOLIBRARY", ".;models"), 0);
  EXPECT_EQ(Tlm_SetPathList("TRELMOLIBRARY", ";oops"), 1);
  EXPECT_EQ(Tlm_SetPathList("TRELMOLIBRARY", ""), 1);
  EXPECT_EQ(Tlm_PutEnv("TRELMOLIBRARY=;x"), 1);
  EXPECT_EQ(Tlm_PutEnv("TRELMO LIBRARY=x"), 1);
  EXPECT_EQ(Joined("TRELMOLIBRARY"), ".;models");
  // Setting again replaces every element, and the name is listed once.
  EXPECT_EQ(Tlm_PutEnv("TRELMOLIBRARY = lib"), 0);
  EXPECT_EQ(Elements("TRELMOLIBRARY"), Texts{"lib"});
  EXPECT_EQ(Tlm_SetPathList("TRELMOLIBRARY", "u;v"), 0);
  EXPECT_EQ(Elements("TRELMOLIBRARY"), (Texts{"u", "v"}));
  EXPECT_EQ(Names(), Texts{"TRELMOLIBRARY"});
}

TEST_F(EnvStore, AppendCreatesKeepsDuplicatesAndDoesNotTrim) {
  EXPECT_EQ(Tlm_AppendPath("NEW", "a"), 0);
  EXPECT_EQ(Tlm_AppendPath("NEW", "b"), 0);
  EXPECT_EQ(Tlm_AppendPath("NEW", "a"), 0);
  EXPECT_EQ(Tlm_AppendPath("NEW", " sp ace "), 0);
  EXPECT_EQ(Elements("NEW"), (Texts{"a", "b", "a", " sp ace "}));
  EXPECT_EQ(Joined("NEW"), "a;b;a; sp ace ");
  EXPECT_EQ(Tlm_AppendPath("NEW", ""), 1);
  EXPECT_EQ(Tlm_AppendPath("NEW", nullptr), 1);
  EXPECT_EQ(Tlm_AppendPath("", "a"), 1);
  EXPECT_EQ(Tlm_AppendPath(nullptr, "a"), 1);
  EXPECT_EQ(Tlm_AppendPath("BAD NAME", "a"), 1);
  EXPECT_EQ(Names(), Texts{"NEW"});
}

TEST_F(EnvStore, LookupsOfUnknownAndEmptyNames) {
  EXPECT_EQ(Elements("UNKNOWN"), Texts{"<count 0, NULL>"});
  EXPECT_EQ(Elements(""), Texts{"<count 0, NULL>"});
  EXPECT_EQ(Elements(nullptr), Texts{"<count -1>"});
  EXPECT_EQ(Joined("UNKNOWN"), "<NULL>");
  EXPECT_EQ(Joined(""), "<NULL>");
  EXPECT_EQ(Joined(nullptr), "<NULL>");
  EXPECT_EQ(Names(), Texts{});
}

// The names block holds its own copies: it outlives changes to the store.
TEST_F(EnvStore, NamesAreSortedAndOutliveTheStore) {
  for (const char *n : {"b", "TRELMODIST", "a", "Z", "TRELMOLIBRARY"})
    ASSERT_EQ(Tlm_SetPathList(n, "x"), 0);
  int count = 0;
  char **names = Tlm_GetEnvNames(&count);
  ASSERT_NE(names, nullptr);
  Tlm_DestroyEnvStore();
  Texts got(names, names + count);
  EXPECT_EQ(got, (Texts{"TRELMODIST", "TRELMOLIBRARY", "Z", "a", "b"}));
  EXPECT_EQ(names[count], nullptr);
  free(names);
}

TEST_F(EnvStore, LongListsHaveNoLengthLimit) {
  std::string big(10000, 'p');
  std::string list;
  for (int k = 0; k < 500; ++k) list += "e" + std::to_string(k) + " ; ";
  list += big;
  ASSERT_EQ(Tlm_SetPathList("LONG", list.c_str()), 0);
  Texts got = Elements("LONG");
  ASSERT_EQ(got.size(), 501u);
  EXPECT_EQ(got[0], "e0");
  EXPECT_EQ(got[499], "e499");
  EXPECT_EQ(got[500], big);
  EXPECT_EQ(Tlm_PutEnv(("LONG=" + big).c_str()), 0);
  EXPECT_EQ(Joined("LONG"), big);
}

TEST_F(EnvStore, ImportFromTheProcessEnvironment) {
  setenv("TLM_TEST_IMPORT", " p ; q", 1);
  EXPECT_EQ(Tlm_ImportEnvVar("TLM_TEST_IMPORT"), 0);
  EXPECT_EQ(Elements("TLM_TEST_IMPORT"), (Texts{"p", "q"}));
  setenv("TLM_TEST_IMPORT", "", 1);
  EXPECT_EQ(Tlm_ImportEnvVar("TLM_TEST_IMPORT"), 1);
  unsetenv("TLM_TEST_IMPORT");
  EXPECT_EQ(Tlm_ImportEnvVar("TLM_TEST_IMPORT"), 1);
  EXPECT_EQ(Tlm_ImportEnvVar(nullptr), 1);
  EXPECT_EQ(Elements("TLM_TEST_IMPORT"), (Texts{"p", "q"}));
}

}  // namespace
