// The names of instances in simulations made from model text: the table of
// the shortest names of a whole tree against every name of each instance,
// and the name writers over deep trees (a long chain of model types, an
// array of many levels) run on a thread with a small stack, so that a writer
// that recurses once per level fails at depths the rest of the compiler
// handles.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/instance_write.h"
#include "interp_helpers.h"

namespace {

// Depths of the deep trees: making, writing and destroying them hold at any
// depth; the sanitizer build makes smaller ones to keep its time down.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kChainDepth = 20000;
constexpr int kArrayDepth = 20000;
#else
constexpr int kChainDepth = 100000;
constexpr int kArrayDepth = 20000;
#endif
// The stack of the thread the writers run on: far less than one frame per
// level of the trees above needs.
constexpr size_t kWriterStack = 256 * 1024;

// Runs fn on a new thread with a stack of kWriterStack bytes and waits for
// it; false when the thread could not be made.
bool OnSmallStack(const std::function<void()> &fn) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kWriterStack);
  pthread_t thread;
  auto body = [](void *arg) -> void * {
    (*static_cast<const std::function<void()> *>(arg))();
    return nullptr;
  };
  bool made =
      pthread_create(&thread, &attr, body, const_cast<std::function<void()> *>(&fn)) == 0;
  pthread_attr_destroy(&attr);
  if (made) pthread_join(thread, nullptr);
  return made;
}

class TreeNamesTest : public interp_test::InterpTest {
 public:
  static std::string TreeName(const TreeNames *t, unsigned long n) {
    return tlm_test::Capture([&](FILE *f) { WriteTreeName(f, t, n); });
  }
};

// The instances in prefix visit order.
void Collect(Instance *i, void *data) {
  static_cast<std::vector<Instance *> *>(data)->push_back(i);
}

// Merged parts named through parents of one model and of different ones,
// names of equal length and a shorter one, an alias, subscripts of both
// kinds.
const char *const kMergedModels = R"(
MODEL leaf;
    a IS_A length;
    b IS_A length;
END leaf;

MODEL pair;
    p IS_A leaf;
    q IS_A leaf;
    p.a, q.b ARE_THE_SAME;
END pair;

MODEL mix;
    long_name IS_A pair;
    t IS_A pair;
    s IS_A pair;
    s.p, t.q ARE_THE_SAME;
    z[1..3] IS_A length;
    w['b', 'a'] IS_A length;
    long_name.p.b, z[2] ARE_THE_SAME;
    y IS_A length;
    w['a'], y ARE_THE_SAME;
    u ALIASES long_name.q;
    v[1..2] IS_A leaf;
    v[2].b, v[1].b ARE_THE_SAME;
END mix;
)";

// Every instance of the table is the one of the visit at that place, and is
// named with the shortest of all its names, of equal lengths the first in
// byte order.
TEST_F(TreeNamesTest, EachInstanceHasTheShortestOfItsNamesFirstInByteOrder) {
  Load(kMergedModels);
  Instance *root = Simulate("mix");
  ASSERT_NE(root, nullptr);
  std::vector<Instance *> visited;
  VisitInstanceTreeWithData(root, Collect, VISIT_PREFIX, 0, &visited);
  TreeNames *t = FindTreeNames(root);
  ASSERT_EQ(TreeNamesCount(t), visited.size());
  for (unsigned long n = 1; n <= visited.size(); n++) {
    Instance *i = TreeNamesInstance(t, n);
    ASSERT_EQ(i, visited[n - 1]) << n;
    EXPECT_EQ(TreeNamesIndex(t, i), n);
    if (n == 1) {
      EXPECT_EQ(TreeName(t, n), "");
      continue;
    }
    gl_list_t aliases = WriteAliases(i);
    std::string best;
    for (unsigned long k = 1; k <= gl_length(aliases); k++) {
      std::string name = static_cast<char *>(gl_fetch(aliases, k));
      free(gl_fetch(aliases, k));
      ASSERT_EQ(name.rfind("tst.", 0), 0u) << name;
      name.erase(0, 4);
      if (k == 1 || name.size() < best.size() ||
          (name.size() == best.size() && name < best))
        best = name;
    }
    gl_destroy(aliases);
    EXPECT_EQ(TreeName(t, n), best);
  }
  auto named = [&](Instance *i) { return TreeName(t, TreeNamesIndex(t, i)); };
  Instance *z2 = InstanceChild(Child(root, "z"), 2);
  EXPECT_EQ(named(z2), "z[2]");
  Instance *s = Child(root, "s");
  Instance *sp = Child(s, "p");
  EXPECT_EQ(named(sp), "s.p");
  EXPECT_EQ(named(Child(sp, "a")), "s.p.a");
  EXPECT_EQ(named(Child(root, "y")), "y");
  EXPECT_EQ(named(Child(root, "u")), "u");
  Instance *v1 = InstanceChild(Child(root, "v"), 1);
  EXPECT_EQ(named(Child(v1, "b")), "v[1].b");
  // Outside the table.
  std::string out;
  std::string messages =
      parser_test::Capture([&] { out = TreeName(t, TreeNamesCount(t) + 1); });
  EXPECT_EQ(out, "?????");
  EXPECT_EQ(messages, "Cannot print name.\n");
  EXPECT_EQ(TreeNamesIndex(t, nullptr), 0u);
  DestroyTreeNames(t);
  EXPECT_EQ(FindTreeNames(nullptr), nullptr);
}

// What the writers give for the deepest atom of a deep tree, and the atom
// lines of the tree, all on the small stack.
struct DeepNames {
  bool ran = false;
  std::string shortest;  // WriteInstanceName from no reference
  std::string relative;  // WriteInstanceName relative to the root
  std::string any;       // WriteAnyInstanceName
  std::string all;       // WriteAllNames
  std::string aliases;   // WriteAliases, joined by blanks
  unsigned long count = 0, isas = 0;
  std::string atoms;  // WriteAtomValues of the root
};

DeepNames WriteDeepNames(Instance *root, Instance *deepest) {
  DeepNames d;
  d.ran = OnSmallStack([&] {
    d.shortest =
        tlm_test::Capture([&](FILE *f) { WriteInstanceName(f, deepest, nullptr); });
    d.relative = tlm_test::Capture([&](FILE *f) { WriteInstanceName(f, deepest, root); });
    d.any = tlm_test::Capture([&](FILE *f) { WriteAnyInstanceName(f, deepest); });
    d.all = tlm_test::Capture([&](FILE *f) { WriteAllNames(f, deepest); });
    gl_list_t names = WriteAliases(deepest);
    for (unsigned long k = 1; k <= gl_length(names); k++) {
      if (k > 1) d.aliases += " ";
      d.aliases += static_cast<char *>(gl_fetch(names, k));
      free(gl_fetch(names, k));
    }
    gl_destroy(names);
    d.count = CountAliases(deepest);
    d.isas = CountISAs(deepest);
    d.atoms = tlm_test::Capture([&](FILE *f) { WriteAtomValues(f, root); });
  });
  return d;
}

// A chain of model types each holding the one before, and a declaration of
// many subscripts: one name each, written without recursion.
TEST_F(TreeNamesTest, TheWritersNameTheDeepestAtomOfDeepTrees) {
  struct Case {
    const char *what;
    std::string text;  // the model types
    const char *type;  // the type made
    std::string name;  // of the deepest atom, below the root
  };
  std::string chain = "MODEL m0;\n    x IS_A length;\nEND m0;\n";
  std::string chain_name;
  for (int k = 1; k <= kChainDepth; k++) {
    chain += "MODEL m" + std::to_string(k) + ";\n    c IS_A m" + std::to_string(k - 1) +
             ";\nEND m" + std::to_string(k) + ";\n";
    chain_name += "c.";
  }
  chain +=
      "MODEL chain;\n    top IS_A m" + std::to_string(kChainDepth) + ";\nEND chain;\n";
  chain_name = "top." + chain_name + "x";
  std::string array = "MODEL deep_array;\n    x";
  std::string array_name = "x";
  for (int k = 1; k <= kArrayDepth; k++) {
    array += "[1..1]";
    array_name += "[1]";
  }
  array += " IS_A length;\nEND deep_array;\n";
  const Case cases[] = {
      {"a chain of model types", chain, "chain", chain_name},
      {"an array of many levels", array, "deep_array", array_name},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.text);
    Instance *root = Simulate(c.type);
    ASSERT_NE(root, nullptr);
    Instance *deepest = root;
    while (NumberChildren(deepest) > 0 && !InstKindIsAtom(deepest->t))
      deepest = InstanceChild(deepest, 1);
    ASSERT_TRUE(InstKindIsAtom(deepest->t));
    DeepNames d = WriteDeepNames(root, deepest);
    ASSERT_TRUE(d.ran);
    const std::string full = "tst." + c.name;
    EXPECT_EQ(d.shortest, full);
    EXPECT_EQ(d.relative, c.name);
    EXPECT_EQ(d.any, full);
    EXPECT_EQ(d.all, "Number of names: 1\n" + full + "\n");
    EXPECT_EQ(d.aliases, full);
    EXPECT_EQ(d.count, 1u);
    EXPECT_EQ(d.isas, 1u);
    EXPECT_EQ(d.atoms, c.name + " = 1\n");
  }
}

}  // namespace
