// Replays through the fuzz target's driver every input the fuzzer once
// failed on (tests/compiler/fuzz_regressions) and its seed corpus: each must
// be read as a string module and as a REQUIRE'd file, and its models
// instantiated, without a crash, a sanitizer report or an inconsistent type
// library, and quickly. The driver's two limits stop models that would be
// too large. A leak that needs what earlier inputs left behind is kept as
// the window of inputs between two resets (fuzz_regressions/windows/*/),
// replayed in order.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/instantiate_pass2.h"
#include "fuzz/front_end_driver.h"
#include "tests/support/capture.h"
#include "tests/support/heap.h"
#include "tests/support/text.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The files (or, with folders, the folders) of dir, in name order.
std::vector<std::string> EntriesIn(const std::string &dir, bool folders) {
  std::vector<std::string> out;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (struct dirent *e = readdir(d)) {
    std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (e->d_name[0] != '.' && stat(path.c_str(), &st) == 0 &&
        (folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)))
      out.push_back(path);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> FilesIn(const std::string &dir) { return EntriesIn(dir, false); }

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
    // Twice, as a string module and then as a file: what one input leaves
    // behind (in the lexer, the modules or the library) must not trip the
    // next one, and the second reading of the same text meets the
    // definitions of the first.
    for (tlm_fuzz::Reading reading : {tlm_fuzz::kAsString, tlm_fuzz::kAsFile}) {
      EXPECT_EQ(tlm_fuzz::RunOneAs(reinterpret_cast<const uint8_t *>(bytes.data()),
                                   bytes.size(), reading),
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

// Runs the inputs of a window in order, as the fuzz target does between two
// resets, then the reset.
void ReplayWindow(const std::vector<std::string> &inputs) {
  for (const std::string &bytes : inputs) {
    EXPECT_EQ(
        tlm_fuzz::RunOne(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()),
        "");
  }
  tlm_fuzz::Reset();
  EXPECT_EQ(tlm_fuzz::CheckFundamentals(), "");
}

// Each window gives back everything its inputs allocated: replayed again
// and again, the heap after the reset stays where the first replays left
// it (a leaked simulation part would add its nodes every time), and in the
// sanitizer build the leak check finds nothing.
TEST(FuzzRegressions, LeakWindows) {
  ASSERT_TRUE(tlm_fuzz::StartUp(false, TLM_BASE_LIBRARY));
  std::vector<std::string> windows = EntriesIn(TLM_FUZZ_REGRESSIONS "/windows", true);
  EXPECT_GE(windows.size(), 1UL);
  for (const std::string &dir : windows) {
    SCOPED_TRACE(dir);
    std::vector<std::string> inputs;
    for (const std::string &path : FilesIn(dir)) inputs.push_back(ReadBytes(path));
    ASSERT_FALSE(inputs.empty());
    tlm_fuzz::Reset();
    // The first replays let the allocator and the caches settle.
    for (int round = 0; round < 3; round++) ReplayWindow(inputs);
    long before = tlm_test::HeapInUse();
    for (int round = 0; round < 3; round++) ReplayWindow(inputs);
    EXPECT_LE(tlm_test::HeapInUse() - before, 4096L);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
  }
}

TEST(FuzzRegressions, SeedCorpus) {
  Replay(TLM_FUZZ_CORPUS, 1);
  Replay(TLM_PARSER_MODELS, 2);
  Replay(TLM_MODELS_DIR, 1);
  Replay(TLM_MODELS_DIR "/examples", 1);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the fuzzer allows one input, in this build.
void ExpectWithinTheFuzzersSecond(double seconds) {
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(seconds, 1.0);
#else
  EXPECT_LT(seconds, 10.0);
#endif
}

// A model too large to make, as the fuzz driver instantiates it: the file
// of the found inputs, its MODEL, whether the node budget stops it (else
// the set-size limit does), and a line its messages must hold ("" for
// none).
struct LargeModel {
  const char *file;
  const char *type;
  bool budget;
  const char *message;
};

// Each stops early: the simulation comes back incomplete with no more nodes
// made than the budget (and the one statement that crossed it) allows, its
// re-instantiation stops again, and it is destroyed leak-free, all within
// the fuzzer's one second per input.
TEST(FuzzLimits, LargeModelsStopEarly) {
  const LargeModel cases[] = {
      {"nested_for_budget.tlm", "nested_for_budget", true, ""},
      {"dense_array_budget.tlm", "dense_array_budget", true, ""},
      {"nested_parts_budget.tlm", "nested_parts_budget", true, ""},
      {"when_budget.tlm", "when_budget", true, ""},
      {"sum_relations_budget.tlm", "sum_relations_budget", true, ""},
      {"huge_array.tlm", "huge_array", false,
       "Tlm-Error: Set too large: the range 1..2000000000 (1 to 2000000000) would make a "
       "set of 2000000000 members, more than the limit of 4000.\n"},
  };
  ASSERT_TRUE(tlm_fuzz::StartUp(false, TLM_BASE_LIBRARY));
  for (const LargeModel &c : cases) {
    SCOPED_TRACE(c.file);
    tlm_fuzz::Reset();
    std::string text = ReadBytes(std::string(TLM_FUZZ_REGRESSIONS) + "/" + c.file);
    ASSERT_FALSE(text.empty());
    ASSERT_NE(Tlm_LoadModelString(text.c_str(), "limits", nullptr, nullptr),
              LOAD_NOT_OPENED);
    ASSERT_NE(FindType(AddSymbol(c.type)), nullptr);

    auto start = std::chrono::steady_clock::now();
    Instance *sim = nullptr;
    FILE *saved = g_error_stream;
    std::string messages = tlm_test::Capture([&](FILE *f) {
      g_error_stream = f;
      sim = InstantiateSimulation(AddSymbol(c.type), AddSymbol("limits"), 0, nullptr);
      g_error_stream = saved;
    });
    ASSERT_NE(sim, nullptr);
    Instance *root = GetSimulationRoot(sim);
    ASSERT_NE(root, nullptr);
    EXPECT_GT(NumberPendingInstances(root), 0UL);
    EXPECT_LE(InstanceNodeCount(), tlm_fuzz::kFuzzNodeBudget + 1000);
    EXPECT_EQ(InstanceNodeBudgetSpent(), c.budget ? 1 : 0);
    if (*c.message != '\0') {
      EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    }

    ReinstantiateInstance(sim);
    EXPECT_GT(NumberPendingInstances(root), 0UL);
    EXPECT_LE(InstanceNodeCount(), tlm_fuzz::kFuzzNodeBudget + 1000);
    DestroySimulation(sim);
    ExpectWithinTheFuzzersSecond(SecondsSince(start));
  }
  tlm_fuzz::Reset();
}

// An input of many MODELs, each inside the budget of one instantiation:
// the driver stops instantiating them once the nodes of the input's
// instantiations together reach the input's budget, so that the input stays
// within the fuzzer's second.
TEST(FuzzLimits, ManyModelsShareTheInputBudget) {
  ASSERT_TRUE(tlm_fuzz::StartUp(false, TLM_BASE_LIBRARY));
  tlm_fuzz::Reset();
  std::string text =
      ReadBytes(std::string(TLM_FUZZ_REGRESSIONS) + "/many_models_input_budget.tlm");
  ASSERT_FALSE(text.empty());
  struct Module *m = nullptr;
  Tlm_LoadModelString(text.c_str(), "limits", &m, nullptr);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(FindType(AddSymbol("q59")), nullptr);

  auto start = std::chrono::steady_clock::now();
  unsigned long made = 0;
  unsigned long nodes = 0;
  FILE *saved = g_error_stream;
  tlm_test::Capture([&](FILE *f) {
    g_error_stream = f;
    made = tlm_fuzz::InstantiateModuleModels(m, &nodes);
    g_error_stream = saved;
  });
  double seconds = SecondsSince(start);
  /* Each MODEL would make about 9000 nodes, and each instantiation stops
   * at the budget: a few are made, far from all 62. */
  EXPECT_GE(made, 2UL);
  EXPECT_LT(made, 10UL);
  EXPECT_GE(nodes, tlm_fuzz::kFuzzInputNodeBudget);
  EXPECT_LE(nodes,
            tlm_fuzz::kFuzzInputNodeBudget + 2 * (tlm_fuzz::kFuzzNodeBudget + 1000));
  ExpectWithinTheFuzzersSecond(seconds);
  tlm_fuzz::Reset();
}

// A MODEL whose instantiation spends the node budget is not re-instantiated
// by the driver (that would spend a second budget on the same statements):
// the input counts the nodes of one instantiation. A MODEL that fits is.
TEST(FuzzLimits, AModelThatSpentTheBudgetIsNotReinstantiated) {
  ASSERT_TRUE(tlm_fuzz::StartUp(false, TLM_BASE_LIBRARY));
  struct Case {
    const char *text;
    bool cut;  // the instantiation reaches the budget
  };
  const std::string large =
      ReadBytes(std::string(TLM_FUZZ_REGRESSIONS) + "/nested_for_budget.tlm");
  ASSERT_FALSE(large.empty());
  for (const Case &c :
       {Case{large.c_str(), true},
        Case{"MODEL small;\n    x[1..3] IS_A real;\nEND small;\n", false}}) {
    SCOPED_TRACE(c.cut);
    tlm_fuzz::Reset();
    struct Module *m = nullptr;
    Tlm_LoadModelString(c.text, "limits", &m, nullptr);
    ASSERT_NE(m, nullptr);
    unsigned long reinstantiated = g_instantiation_changed;
    unsigned long nodes = 0;
    FILE *saved = g_error_stream;
    tlm_test::Capture([&](FILE *f) {
      g_error_stream = f;
      EXPECT_EQ(tlm_fuzz::InstantiateModuleModels(m, &nodes), 1UL);
      g_error_stream = saved;
    });
    /* one change of the trees for the instantiation, one more for each
     * re-instantiation */
    EXPECT_EQ(g_instantiation_changed - reinstantiated, c.cut ? 1UL : 2UL);
    if (c.cut) {
      EXPECT_GE(nodes, tlm_fuzz::kFuzzNodeBudget);
      EXPECT_LE(nodes, tlm_fuzz::kFuzzNodeBudget + 1000);
    }
  }
  tlm_fuzz::Reset();
}

// Each relation of a FOR over 1..n names its variable through a such-that
// expression over k members: n * k steps of evaluation and only a few
// nodes and terms, inside every node budget. The driver's limit on
// such-that members stops the input at a bounded count; a limit no input
// reaches counts every member.
TEST(FuzzLimits, SuchThatMembersOfAnInputAreCapped) {
  ASSERT_TRUE(tlm_fuzz::StartUp(false, TLM_BASE_LIBRARY));
  ASSERT_EQ(g_eval_such_that_limit, tlm_fuzz::kFuzzSuchThatLimit);
  // n * k is four and a half times the limit; the model fits the node budget
  const unsigned long n = 100;
  const unsigned long k = 900;
  const std::string text =
      "MODEL comprehensions;\n    n, k IS_A integer_constant;\n    n :== " +
      std::to_string(n) + ";\n    k :== " + std::to_string(k) +
      ";\n    x[1..n+1] IS_A real;\n    FOR i IN [1..n] CREATE\n"
      "        f[i]: SUM[x[i+1 | j IN [1..k]]] = 1;\n    END FOR;\n"
      "END comprehensions;\n";
  struct Case {
    unsigned long limit;
    bool whole;
    unsigned long count;  // the members counted over the input
  };
  for (const Case &c :
       {Case{~0UL, true, n * k},
        Case{tlm_fuzz::kFuzzSuchThatLimit, false, tlm_fuzz::kFuzzSuchThatLimit + 1}}) {
    SCOPED_TRACE(c.limit);
    tlm_fuzz::Reset();
    struct Module *m = nullptr;
    Tlm_LoadModelString(text.c_str(), "limits", &m, nullptr);
    ASSERT_NE(m, nullptr);
    g_eval_such_that_limit = c.limit;
    g_eval_such_that_count = 0;
    struct Instance *sim = nullptr;
    FILE *saved = g_error_stream;
    tlm_test::Capture([&](FILE *f) {
      g_error_stream = f;
      sim = InstantiateSimulation(AddSymbol("comprehensions"), AddSymbol("fuzz"), 0,
                                  nullptr);
      g_error_stream = saved;
    });
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(g_eval_such_that_count, c.count);
    DestroySimulation(sim);
    /* the driver starts every input's count afresh */
    g_eval_such_that_limit = tlm_fuzz::kFuzzSuchThatLimit;
    g_eval_such_that_count = 5;
    tlm_test::Capture([&](FILE *f) {
      g_error_stream = f;
      tlm_fuzz::InstantiateModuleModels(m);
      g_error_stream = saved;
    });
    EXPECT_EQ(g_eval_such_that_count, tlm_fuzz::kFuzzSuchThatLimit + 1);
  }
  g_eval_such_that_limit = tlm_fuzz::kFuzzSuchThatLimit;
  g_eval_such_that_count = 0;
  tlm_fuzz::Reset();
}

// The text of a MODEL of 30 reals and 60 relations among them, holding two
// parts of the type `parts` when that is not empty.
std::string CellModel(const std::string &name, const std::string &parts) {
  std::string text = "MODEL " + name + ";\n";
  for (int k = 0; k < 30; k++) text += "    v" + std::to_string(k) + " IS_A real;\n";
  if (!parts.empty()) text += "    left, right IS_A " + parts + ";\n";
  for (int k = 0; k < 60; k++) {
    text += "    r" + std::to_string(k) + ": v" + std::to_string(k % 30) + " = v" +
            std::to_string((k + 1) % 30) + " + 1;\n";
  }
  return text + "END " + name + ";\n";
}

// The work phase 1 and phase 2 did on one tree: the pending instances that
// phase 1 sweeps begun with the node budget spent looked at, the trees
// phase 2 classified for relation sharing, and the instances phase 1 left
// pending.
struct PhaseWork {
  unsigned long spent_looks = 0;
  unsigned long classifications = 0;
  unsigned long left = 0;
};

// Runs fn with messages captured and returns the work the phases did in it.
template <typename Fn>
PhaseWork WorkOf(Fn fn) {
  g_pass1_spent_looks = 0;
  g_pass2_classifications = 0;
  FILE *saved = g_error_stream;
  tlm_test::Capture([&](FILE *f) {
    g_error_stream = f;
    fn();
    g_error_stream = saved;
  });
  PhaseWork w;
  w.spent_looks = g_pass1_spent_looks;
  w.classifications = g_pass2_classifications;
  w.left = g_unexecuted_phase[0];
  return w;
}

// A type whose redefinition holds parts of its own name nests in itself
// (the name meant the earlier definition when the new one was checked),
// so its instantiation and each re-instantiation stop at the node budget.
// Once the budget is spent no statement can run: phase 1 looks at the
// pending instances once more to find that nothing changes, not sweep
// after sweep, and phase 2 does not classify the tree for sharing. A tree
// of as many nodes that fits the budget is classified and never swept with
// the budget spent.
TEST(FuzzLimits, ATypeNestedInItselfByItsRedefinitionStopsAtTheBudgetCheaply) {
  ASSERT_TRUE(tlm_fuzz::StartUp(false, TLM_BASE_LIBRARY));
  tlm_fuzz::Reset();
  const std::string first =
      "MODEL cell;\n    v0 IS_A real;\nEND cell;\n" + CellModel("flat", "");
  /* each flat makes 91 nodes and 240 relation terms: the tree stays
   * inside the budget */
  const std::string plain = "MODEL flats;\n    c[1.." +
                            std::to_string(tlm_fuzz::kFuzzNodeBudget / 400) +
                            "] IS_A flat;\nEND flats;\n";
  Tlm_LoadModelString(first.c_str(), "first", nullptr, nullptr);
  Tlm_LoadModelString(plain.c_str(), "fits", nullptr, nullptr);
  Tlm_LoadModelString(CellModel("cell", "cell").c_str(), "nested", nullptr, nullptr);

  struct Case {
    const char *type;
    bool cut;  // the tree ends at the budget
  };
  for (const Case &c : {Case{"flats", false}, Case{"cell", true}}) {
    SCOPED_TRACE(c.type);
    struct Instance *sim = nullptr;
    PhaseWork made = WorkOf([&] {
      sim = InstantiateSimulation(AddSymbol(c.type), AddSymbol("fuzz"), 0, nullptr);
    });
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(InstanceNodeBudgetSpent(), c.cut ? 1 : 0);
    PhaseWork again = WorkOf([&] { ReinstantiateInstance(sim); });
    EXPECT_EQ(InstanceNodeBudgetSpent(), c.cut ? 1 : 0);
    for (const PhaseWork &w : {made, again}) {
      if (c.cut) {
        /* one look at each instance left pending, at most */
        EXPECT_GT(w.left, 0UL);
        EXPECT_LE(w.spent_looks, w.left);
        EXPECT_EQ(w.classifications, 0UL);
      } else {
        EXPECT_EQ(w.left, 0UL);
        EXPECT_EQ(w.spent_looks, 0UL);
      }
    }
    /* the first instantiation of the tree that fits shares its relations */
    if (!c.cut) {
      EXPECT_EQ(made.classifications, 1UL);
    }
    DestroySimulation(sim);
  }
  tlm_fuzz::Reset();
}

}  // namespace
