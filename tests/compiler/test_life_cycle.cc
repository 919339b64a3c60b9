// The whole compiler's life cycle, twice in one process: start-up, the base
// library and a corpus model loaded, two simulations made, METHODs run, one
// re-instantiated after a refinement, the relations of the other compiled to
// a library with cc in a private directory, one simulation destroyed and the
// compiler shut down with the other open. The shut-down unloads the library
// and leaves no generated file behind; the sanitizer build sees every byte
// freed. This program starts and stops the compiler itself, and is linked
// as programs that load generated libraries are.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/extfunc_registry.h"
#include "compiler/instance_create.h"
#include "compiler/instance_enum.h"
#include "compiler/instance_name.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_refine.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/instance_visit.h"
#include "compiler/instance_write.h"
#include "compiler/instantiate_driver.h"
#include "compiler/interp_run.h"
#include "compiler/library.h"
#include "compiler/module.h"
#include "compiler/name.h"
#include "compiler/parser.h"
#include "compiler/relation_bintoken.h"
#include "compiler/relation_types.h"
#include "compiler/statement.h"
#include "compiler/statio.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "tests/support/capture.h"
#include "tests/support/streams.h"
#include "utilities/env.h"
#include "utilities/list.h"

namespace {

const std::string kBuild =
    "cc -std=gnu17 -shared -fPIC -I'" TLM_BTPROLOG_DIR "' -o cycle.so cycle.c";

int BoxValue(ExtCallContext *, long, long, double *, double *, double *) { return 0; }

// The names of the entries of a folder, sorted; "<none>" when it cannot be
// read.
std::vector<std::string> Entries(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return {"<none>"};
  while (struct dirent *e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
      names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Whether a file of that path is mapped into the process.
bool Mapped(const std::string &path) {
  std::string maps;
  FILE *f = fopen("/proc/self/maps", "r");
  if (f == nullptr) return false;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) maps.append(buf, n);
  fclose(f);
  return maps.find(path) != std::string::npos;
}

Symbol Sym(const char *s) { return AddSymbol(s); }

// The one instance the dotted name (plain identifiers and integer
// subscripts written as they are) denotes from i, NULL when none.
Instance *At(Instance *i, const std::string &name) {
  std::string rest = name;
  while (i != nullptr && !rest.empty()) {
    size_t cut = rest.find_first_of(".[");
    std::string part = rest.substr(0, cut);
    rest = cut == std::string::npos ? "" : rest.substr(cut);
    struct InstanceNamePart np;
    if (!part.empty()) {
      np.t = StrName;
      np.u.name = Sym(part.c_str());
    } else if (rest[0] == '.') {
      rest = rest.substr(1);
      continue;
    } else {
      size_t close = rest.find(']');
      np.t = IntArrayIndex;
      np.u.index = std::strtol(rest.c_str() + 1, nullptr, 10);
      rest = rest.substr(close + 1);
    }
    unsigned long pos = ChildSearch(i, &np);
    i = pos == 0 ? nullptr : InstanceChild(i, pos);
  }
  return i;
}

std::string Value(Instance *i) {
  if (i == nullptr) return "<no instance>";
  return tlm_test::Capture([&](FILE *f) { WriteAtomValue(f, i); });
}

// The statements left undone in the models of the tree, each written as
// the model's name and the statement.
struct PendingWalk {
  Instance *root;
  std::string out;
};
void AddPending(Instance *i, void *data) {
  PendingWalk *w = static_cast<PendingWalk *>(data);
  if (InstanceKindOf(i) != MODEL_INST) return;
  struct Context {
    std::string *out;
    std::string name;
  } c{&w->out, ""};
  if (i != w->root) {
    char *name = WriteInstanceNameString(i, w->root);
    c.name = name;
    free(name);
  }
  ForEachPendingStatement(
      i,
      [](struct Statement *s, void *data) {
        Context *c = static_cast<Context *>(data);
        *c->out +=
            c->name + ": " + tlm_test::Capture([&](FILE *f) { WriteStatement(f, s, 0); });
      },
      &c);
}
std::string Pending(Instance *root) {
  PendingWalk w{root, ""};
  VisitInstanceTreeWithData(root, AddPending, 0, 0, &w);
  return w.out;
}

// A simulation is complete: no statement is left anywhere in the tree.
void ExpectComplete(Instance *root) {
  EXPECT_EQ(Pending(root), "");
  EXPECT_EQ(NumberPendingInstances(root), 0u);
}

// The relation instance has a token relation whose share names a compiled
// library.
int CompiledTable(Instance *rel) {
  if (rel == nullptr || InstanceKindOf(rel) != REL_INST) return -1;
  struct Relation *r = GetInstanceRelationOnly(rel);
  if (r == nullptr || r->share == nullptr) return -1;
  return r->share->s.token.btable;
}

Instance *Simulate(const char *type, const char *name, const char *method,
                   std::string *messages) {
  Instance *sim = nullptr;
  *messages = tlm_test::CaptureMessages([&] {
    sim = InstantiateSimulation(Sym(type), Sym(name), 0,
                                method != nullptr ? Sym(method) : nullptr);
  });
  return sim;
}

int32_t RunMethod(Instance *root, const char *method, std::string *out) {
  Name *n = CreateIdName(Sym(method), NAME_IS_IDENTIFIER);
  int32_t result = 0;
  *out = tlm_test::Capture([&](FILE *f) { result = RunProc(root, n, "b", f, 0); });
  DestroyName(n);
  return result;
}

class LifeCycle : public ::testing::Test {
 public:
  void SetUp() override {
    const char *tmp = getenv("TMPDIR");
    had_tmpdir_ = tmp != nullptr;
    if (had_tmpdir_) old_tmpdir_ = tmp;
    std::string pattern = ::testing::TempDir() + "/life_cycle_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    char *real = realpath(pattern.c_str(), nullptr);  // as the maps list it
    ASSERT_NE(real, nullptr);
    tmpdir_ = real;
    free(real);
    setenv("TMPDIR", tmpdir_.c_str(), 1);
    char *cwd = getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    cwd_ = cwd;
    free(cwd);
  }
  void TearDown() override {
    rmdir(tmpdir_.c_str());
    if (had_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  // One whole cycle from start-up to shut-down.
  void Cycle();

  std::string tmpdir_;  // TMPDIR of the test: where the private build folders go
  std::string cwd_;     // the working directory, which must stay as it was

 private:
  bool had_tmpdir_ = false;
  std::string old_tmpdir_;
};

void LifeCycle::Cycle() {
  const std::vector<std::string> cwd_before = Entries(cwd_);
  /* 1. start-up, the search path, the black box, compilation with cc */
  ASSERT_EQ(Tlm_CompilerInit(0), 0);
  ASSERT_EQ(Tlm_SetPathList("TRELMOLIBRARY", TLM_MODELS_DIR ";" TLM_CYCLE_MODELS), 0);
  ASSERT_EQ(AddUserFunction("cycle_box", EXTFUNC_BLACKBOX, nullptr, BoxValue, nullptr, 0,
                            0, 2, 1, nullptr),
            0);
  BinTokenSetOptions(strdup("cycle.c"), strdup("cycle.o"), strdup("cycle.so"),
                     strdup(kBuild.c_str()), strdup("rm -f"), 1000, 0, 1);

  /* 2. the corpus and, through its REQUIRE, the base library */
  std::string loaded = tlm_test::CaptureMessages(
      [] { Tlm_LoadModelFile("cycle_plant.tlm", 1, nullptr, nullptr); });
  EXPECT_EQ(loaded, "");
  for (const char *type : {"solver_var", "boolean_var", "cycle_plant", "bigger_plant"})
    ASSERT_NE(FindType(Sym(type)), nullptr) << type << "\n" << loaded;

  /* 3. simulation a, its relations compiled, with its default METHOD */
  std::string messages;
  Instance *a = Simulate("cycle_plant", "a", "specify", &messages);
  ASSERT_NE(a, nullptr) << messages;
  gl_append(g_simulation_list, a);
  Instance *root_a = GetSimulationRoot(a);
  ExpectComplete(root_a);
  EXPECT_EQ(messages.find("Tlm-Error"), std::string::npos) << messages;
  EXPECT_EQ(Value(At(root_a, "q[1].fixed")), "TRUE");
  // every kind of statement of the corpus made its instances
  struct Made {
    const char *name;
    enum InstanceKind kind;
  };
  for (const Made &m : {Made{"q[3]", REAL_ATOM_INST}, Made{"split[2]", REL_INST},
                        Made{"lift", REAL_ATOM_INST}, Made{"boosted", REL_INST},
                        Made{"interlock", LREL_INST}, Made{"pump_switch", WHEN_INST},
                        Made{"box[1]", REL_INST}, Made{"pump_on", BOOLEAN_ATOM_INST}}) {
    EXPECT_EQ(InstanceKindOf(At(root_a, m.name)), m.kind) << m.name;
  }
  ASSERT_EQ(InstanceKindOf(At(root_a, "box[1]")), REL_INST);
  EXPECT_NE(GetInstanceRelationOnly(At(root_a, "box[1]")), nullptr);
  const int table = CompiledTable(At(root_a, "total"));
  ASSERT_GT(table, 0) << messages;
  EXPECT_EQ(CompiledTable(At(root_a, "split[2]")), table);
  ASSERT_NE(BinTokenLibraryPath(table), nullptr);
  const std::string library = BinTokenLibraryPath(table);
  EXPECT_EQ(library.rfind(tmpdir_ + "/", 0), 0u) << library;
  EXPECT_TRUE(Mapped(library)) << library;
  // the build wrote into its private folder only
  const std::string folder = library.substr(0, library.rfind('/'));
  EXPECT_EQ(Entries(tmpdir_),
            std::vector<std::string>{folder.substr(folder.rfind('/') + 1)});
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"cycle.so"});
  EXPECT_EQ(Entries(cwd_), cwd_before);

  /* 4. simulation b, not compiled, and its METHODs */
  BinTokenSetOptions(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
  Instance *b = Simulate("cycle_plant", "b", nullptr, &messages);
  ASSERT_NE(b, nullptr) << messages;
  Instance *root_b = GetSimulationRoot(b);
  ExpectComplete(root_b);
  EXPECT_EQ(CompiledTable(At(root_b, "total")), 0);
  EXPECT_EQ(Value(At(root_b, "q[1]")), "0.000277777777777777778");
  EXPECT_EQ(Value(At(root_b, "pump_on")), "TRUE");
  std::string out;
  EXPECT_EQ(RunMethod(root_b, "specify", &out), -1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(Value(At(root_b, "q[1]")), "0.00111111111111111111");
  for (const char *fixed : {"q[1].fixed", "h[1].fixed", "h[3].fixed", "lift.fixed"})
    EXPECT_EQ(Value(At(root_b, fixed)),
              std::strcmp(fixed, "lift.fixed") ? "TRUE" : "FALSE")
        << fixed;
  EXPECT_EQ(RunMethod(root_b, "free_all", &out), -1);
  EXPECT_EQ(out, "");
  for (const char *fixed : {"q[1].fixed", "h[1].fixed", "h[3].fixed"})
    EXPECT_EQ(Value(At(root_b, fixed)), "FALSE") << fixed;
  EXPECT_EQ(Value(At(root_b, "pump_on.fixed")), "FALSE");

  /* 5. b refined to the bigger plant and re-instantiated */
  RefineClique(root_b, FindType(Sym("bigger_plant")), nullptr);
  messages = tlm_test::CaptureMessages([&] { ReinstantiateInstance(b); });
  root_b = GetSimulationRoot(b);
  EXPECT_STREQ(GetName(InstanceTypeDesc(root_b)), "bigger_plant");
  EXPECT_EQ(InstanceKindOf(At(root_b, "spare")), REAL_ATOM_INST) << messages;
  EXPECT_EQ(InstanceKindOf(At(root_b, "spare_eq")), REL_INST) << messages;
  EXPECT_NE(GetInstanceRelationOnly(At(root_b, "spare_eq")), nullptr) << messages;
  EXPECT_EQ(Value(At(root_b, "q[1]")), "0.00111111111111111111");
  ExpectComplete(root_b);

  /* 6. b destroyed; the shut-down with a still open unloads the library */
  DestroySimulation(b);
  EXPECT_TRUE(Mapped(library));
  Tlm_CompilerDestroy();
  EXPECT_FALSE(Mapped(library)) << library;
  EXPECT_EQ(Entries(tmpdir_), std::vector<std::string>{});
  EXPECT_EQ(Entries(cwd_), cwd_before);
}

TEST_F(LifeCycle, TwoCyclesInOneProcessLeaveNothingBehind) {
  for (int round = 1; round <= 2; round++) {
    SCOPED_TRACE(round);
    Cycle();
    if (::testing::Test::HasFatalFailure()) {
      if (g_simulation_list != nullptr) Tlm_CompilerDestroy();
      return;
    }
  }
}

}  // namespace
