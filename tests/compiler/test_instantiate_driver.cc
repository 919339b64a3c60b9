// The instantiation driver over types parsed from model text: the types
// that cannot stand alone, atom and model roots with their phase lines, the
// summary of an incomplete run, re-instantiation, the relation flags, PATCH
// types and the external variable tables of black boxes.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "compiler/atomdef.h"
#include "compiler/evalstate.h"
#include "compiler/extfunc_call.h"
#include "compiler/extfunc_registry.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_extvars.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/instantiate_driver.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/relation_bintoken.h"
#include "compiler/relation_query.h"
#include "instance_helpers.h"

namespace {

using instance_test::Sym;
using instance_test::Type;

// One call of the driver and what it wrote.
struct Made {
  Instance *sim = nullptr;
  std::string messages;  // error and warning streams, in order
};

class DriverTest : public ::testing::Test {
 public:
  void SetUp() override {
    // relations are not compiled in these tests
    BinTokenSetOptions(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
    parser_test::Parsed base =
        parser_test::ParseFile(std::string(TLM_PARSER_MODELS) + "/base.tlm");
    ASSERT_EQ(base.result, 0) << base.messages;
    saved_flags_ = GetRelnInstFlags();
  }
  void TearDown() override {
    for (auto it = sims_.rbegin(); it != sims_.rend(); ++it) DestroySimulation(*it);
    sims_.clear();
    ClearCurrentExtVarTable();
    ClearPendingList();
    SetRelnInstFlags(saved_flags_);
    ResetTypeLibrary();
  }

  void Load(const std::string &text) {
    parser_test::Parsed own = parser_test::ParseString(text);
    ASSERT_EQ(own.result, 0) << own.messages;
    ASSERT_EQ(own.messages.find("Tlm-Error"), std::string::npos) << own.messages;
    module_ = Tlm_ModuleBestName(own.module);
  }
  const std::string &Module() const { return module_; }

  // A simulation "tst" of the type, kept until the end of the test.
  Made Simulate(const char *type, int intset = 0, const char *method = nullptr) {
    Made m;
    m.messages = parser_test::Capture([&] {
      m.sim = InstantiateSimulation(Sym(type), Sym("tst"), intset,
                                    method != nullptr ? Sym(method) : nullptr);
    });
    Keep(m.sim);
    return m;
  }
  Made Patch(const char *patch) {
    Made m;
    m.messages = parser_test::Capture(
        [&] { m.sim = InstantiatePatch(Sym(patch), Sym("tst"), 0); });
    Keep(m.sim);
    return m;
  }
  void Keep(Instance *sim) {
    if (sim != nullptr) sims_.push_back(sim);
  }

  static std::string Reinstantiate(Instance *i) {
    return parser_test::Capture([&] { ReinstantiateInstance(i); });
  }

  // The messages with every interval ("\t\t" and digits) written "\t\t#".
  static std::string Shape(const std::string &text) {
    static const std::regex interval("\t\t[0-9]+");
    return std::regex_replace(text, interval, "\t\t#");
  }

  static Instance *Child(Instance *m, const char *name) {
    unsigned long pos = ChildListPos(GetChildList(InstanceTypeDesc(m)), Sym(name));
    return pos != 0 ? InstanceChild(m, pos) : nullptr;
  }
  static Instance *Root(const Made &m) {
    return m.sim != nullptr ? GetSimulationRoot(m.sim) : nullptr;
  }

 private:
  std::vector<Instance *> sims_;
  std::string module_;
  int saved_flags_ = 7;
};

// The lines of a run whose phases all finished, for a model without
// relations, logical relations or WHENs.
const char *const kCompleteRun =
    "Phase 1 models \t\t#\n"
    "Relations in the instance U 0 + C 0 = T 0.\n"
    "Phase 2 relations \t\t#\n"
    "Phase 3 logicals \t\t#\n"
    "Phase 4 when-case \t\t#\n"
    "Phase 5 defaults \t\t#\n"
    "Total\t\t#\n";

const char *const kRefused = R"(
MODEL user(
    v WILL_BE length;
);
    w IS_A length;
END user;

MODEL holder;
    xs[1..2] IS_A length;
END holder;
)";

// Types that cannot stand alone are refused with their lines and make no
// simulation.
TEST_F(DriverTest, TypesThatCannotStandAloneAreRefused) {
  Load(kRefused);
  const std::string alone =
      "You cannot instance arrays and relations by themselves.\n"
      "They can only be contained in models or arrays.\n";
  struct Row {
    const char *type;
    std::string messages;
  } rows[] = {
      {"relation", alone},
      {"logic_relation", alone},
      {"when", alone},
      {"user",
       "You cannot instance parameterized types by themselves yet.\n"
       "They can only be contained in models or arrays.\n"},
      {"nosuch", "Cannot find the type for nosuch in the library\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.type);
    unsigned long changed = g_instantiation_changed;
    Made m = Simulate(r.type);
    EXPECT_EQ(m.sim, nullptr);
    EXPECT_EQ(m.messages, r.messages);
    EXPECT_EQ(g_instantiation_changed, changed + 1);
  }
  // An array type comes from no library name: the one of holder's array.
  Made h = Simulate("holder");
  ASSERT_NE(h.sim, nullptr);
  TypeDescription *array = InstanceTypeDesc(Child(Root(h), "xs"));
  ASSERT_EQ(GetBaseType(array), array_type);
  std::string out = parser_test::Capture([&] {
    EXPECT_EQ(CheckInstantiable(array), 1);
    EXPECT_EQ(CreateRootInstance(array, 0), nullptr);
  });
  EXPECT_EQ(out, alone + alone);
  EXPECT_EQ(CheckInstantiable(nullptr), 1);
}

// A PATCH is made by code, never by model text; a simulation of it is
// refused with a message rather than ending the program.
TEST_F(DriverTest, APatchTypeIsNoSimulationRoot) {
  Load(kRefused);
  TypeDescription *patch = CreatePatchTypeDef(Sym("holder_patch"), Sym("holder"), nullptr,
                                              NewEmptyStatementList(), nullptr, 0);
  ASSERT_NE(patch, nullptr);
  ASSERT_EQ(AddType(patch), 1);
  Made m = Simulate("holder_patch");
  EXPECT_EQ(m.sim, nullptr);
  EXPECT_EQ(m.messages, "Unknown definition type.\n");
  std::string out = parser_test::Capture([&] {
    EXPECT_EQ(CheckInstantiable(patch), 1);
    EXPECT_EQ(CreateRootInstance(patch, 0), nullptr);
  });
  EXPECT_EQ(out, "Unknown definition type.\nUnknown definition type.\n");
}

// Atoms, constants, sets and the dummy make a simulation whose root is the
// single instance; no phase lines are written.
TEST_F(DriverTest, AnAtomRootWritesNoPhaseLines) {
  struct Row {
    const char *type;
    int intset;
    InstanceKind kind;
  } rows[] = {
      {"length", 0, REAL_ATOM_INST},      {"count", 0, INTEGER_ATOM_INST},
      {"flag", 0, BOOLEAN_ATOM_INST},     {"label", 0, SYMBOL_ATOM_INST},
      {"set", 1, SET_ATOM_INST},          {"set", 0, SET_ATOM_INST},
      {"gravity", 0, REAL_CONSTANT_INST}, {"three", 0, INTEGER_CONSTANT_INST},
      {"yes", 0, BOOLEAN_CONSTANT_INST},  {"colour", 0, SYMBOL_CONSTANT_INST},
      {"unSELECTed_part", 0, DUMMY_INST},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.type);
    Made m = Simulate(r.type, r.intset);
    ASSERT_NE(m.sim, nullptr);
    EXPECT_EQ(m.messages, "");
    EXPECT_EQ(InstanceKindOf(m.sim), SIM_INST);
    EXPECT_EQ(GetSimulationName(m.sim), Sym("tst"));
    Instance *root = Root(m);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(InstanceKindOf(root), r.kind);
    if (r.kind == SET_ATOM_INST) {
      EXPECT_EQ(IntegerSetInstance(root), r.intset);
    }
    EXPECT_EQ(GetSimulationExtVars(m.sim), nullptr);
  }
  // A UNIVERSAL type's one instance is the root of every simulation of it.
  Made a = Simulate("gravity");
  Made b = Simulate("gravity");
  EXPECT_EQ(Root(a), Root(b));
}

const char *const kModels = R"(
MODEL part;
    x, y IS_A length;
END part;

MODEL plain;
    p IS_A part;
    n IS_A count;
END plain;

MODEL waiting;
    s IS_A set OF integer_constant;
    xs[s] IS_A length;
    q IS_A part;
END waiting;
)";

// A model whose phases all finish writes the five phase lines and "Total",
// and no summary; nothing is left pending.
TEST_F(DriverTest, ACompleteModelWritesFivePhaseLinesAndTotal) {
  Load(kModels);
  unsigned long changed = g_instantiation_changed;
  g_eval_procedural = 1;
  Made m = Simulate("plain");
  EXPECT_EQ(g_eval_procedural, 1);
  g_eval_procedural = 0;
  ASSERT_NE(m.sim, nullptr);
  EXPECT_EQ(g_instantiation_changed, changed + 1);
  EXPECT_EQ(Shape(m.messages), kCompleteRun);
  Instance *root = Root(m);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(InstanceKindOf(root), MODEL_INST);
  EXPECT_EQ(InstanceTypeDesc(root), Type("plain"));
  EXPECT_EQ(InstanceKindOf(Child(Child(root, "p"), "x")), REAL_ATOM_INST);
  EXPECT_EQ(NumberPendingInstances(root), 0u);
  EXPECT_EQ(NumberPending(), 0u);
  for (unsigned long slot : g_unexecuted_phase) EXPECT_EQ(slot, 0u);
  EXPECT_EQ(g_fruitless_sweeps, 0);
  // The root hangs below the simulation.
  ASSERT_EQ(NumberParents(root), 1u);
  EXPECT_EQ(InstanceParent(root, 1), m.sim);
}

// A statement that cannot run leaves the simulation incomplete: the two
// warning lines, the summary and "Total" are written and the simulation is
// still returned. A later re-instantiation after the set was assigned
// finishes the tree and runs phase 5.
TEST_F(DriverTest, AnUnexecutableStatementWritesTheSummaryAndReinstantiationFinishes) {
  Load(kModels);
  Made m = Simulate("waiting");
  ASSERT_NE(m.sim, nullptr);
  const std::string expected =
      "There are 1 unexecuted Phase 1 statements in the instance.\n"
      "---- Pass 1 pending: -------------\n"
      "(Total object check suppressed.)\n"
      "---- End pass 1 pending-----------\n"
      "Phase 1 models \t\t#\n"
      "Relations in the instance U 0 + C 0 = T 0.\n"
      "Phase 2 relations \t\t#\n"
      "Phase 3 logicals \t\t#\n"
      "Phase 4 when-case \t\t#\n"
      "There are unexecuted statements in the instance.\n"
      "Default assignments not executed.\n"
      "Phase 5 defaults \t\t#\n"
      "Compilation times (milliseconds):\n"
      "Phase 1 models \t\t#\n"
      "Phase 2 relations \t\t#\n"
      "Phase 3 logical \t\t#\n"
      "Phase 4 when-case \t\t#\n"
      "Phase 5 defaults\t\t#\n"
      "Total\t\t#\n";
  EXPECT_EQ(Shape(m.messages), expected);
  Instance *root = Root(m);
  EXPECT_GT(NumberPendingInstances(root), 0u);
  EXPECT_EQ(g_unexecuted_phase[0], 1u);

  // The set assigned since: the re-instantiation (of the simulation itself,
  // which means its root) expands the array and runs phase 5.
  SetInstValue *set = CreateEmptySet();
  InsertInteger(set, 1);
  InsertInteger(set, 2);
  ASSERT_EQ(AssignSetAtomList(Child(root, "s"), set), 1);
  unsigned long changed = g_instantiation_changed;
  std::string again = Reinstantiate(m.sim);
  EXPECT_EQ(g_instantiation_changed, changed + 1);
  EXPECT_EQ(Shape(again),
            "Relations in the instance U 0 + C 0 = T 0.\n"
            "Reinstantiation times (milliseconds):\n"
            "Phase 1 models \t\t#\n"
            "Phase 2 relations \t\t#\n"
            "Phase 3 logicals \t\t#\n"
            "Phase 4 when-case \t\t#\n"
            "Phase 5 defaults \t\t#\n"
            "Total\t\t#\n");
  Instance *xs = Child(root, "xs");
  ASSERT_NE(xs, nullptr);
  EXPECT_EQ(NumberChildren(xs), 2u);
  EXPECT_EQ(NumberPendingInstances(root), 0u);
  for (unsigned long slot : g_unexecuted_phase) EXPECT_EQ(slot, 0u);

  // The next instantiation starts with empty slots: a complete model is
  // complete whatever the last run left.
  Made waits = Simulate("waiting");
  EXPECT_EQ(g_unexecuted_phase[0], 1u);
  Made plain = Simulate("plain");
  EXPECT_EQ(Shape(plain.messages), kCompleteRun);
}

// Re-instantiating anything that is not compound only counts the change.
TEST_F(DriverTest, ReinstantiatingAnAtomOnlyCountsTheChange) {
  Load(kModels);
  Made atom = Simulate("length");
  Made model = Simulate("plain");
  ASSERT_NE(atom.sim, nullptr);
  ASSERT_NE(model.sim, nullptr);
  Instance *leaf = Child(Child(Root(model), "p"), "x");
  for (Instance *i : {Root(atom), atom.sim, leaf, static_cast<Instance *>(nullptr)}) {
    unsigned long changed = g_instantiation_changed;
    EXPECT_EQ(Reinstantiate(i), "");
    EXPECT_EQ(g_instantiation_changed, changed + 1);
  }
  // A part of a finished model: nothing to do but the times.
  EXPECT_EQ(Shape(Reinstantiate(Child(Root(model), "p"))),
            "Relations in the instance U 0 + C 0 = T 0.\n"
            "Reinstantiation times (milliseconds):\n"
            "Phase 1 models \t\t#\n"
            "Phase 2 relations \t\t#\n"
            "Phase 3 logicals \t\t#\n"
            "Phase 4 when-case \t\t#\n"
            "Phase 5 defaults \t\t#\n"
            "Total\t\t#\n");
}

const char *const kMethods = R"(
MODEL defaulted;
    n IS_A count;
    x IS_A length;
METHODS
METHOD setup;
    n := 5;
END setup;
METHOD broken;
    x := 'word';
END broken;
END defaulted;
)";

// The default METHOD runs for a MODEL root with a method name only; a
// failing one reports with its backtrace and leaves the simulation in
// place.
TEST_F(DriverTest, TheDefaultMethodRunsForAModelRootWithAName) {
  Load(kMethods);
  Made named = Simulate("defaulted", 0, "setup");
  ASSERT_NE(named.sim, nullptr);
  EXPECT_EQ(Shape(named.messages), kCompleteRun);
  EXPECT_EQ(GetIntegerAtomValue(Child(Root(named), "n")), 5);
  EXPECT_EQ(g_eval_procedural, 0);

  Made unnamed = Simulate("defaulted");
  ASSERT_NE(unnamed.sim, nullptr);
  EXPECT_EQ(GetIntegerAtomValue(Child(Root(unnamed), "n")), -3);

  Made atom = Simulate("count", 0, "setup");
  ASSERT_NE(atom.sim, nullptr);
  EXPECT_EQ(atom.messages, "");
  EXPECT_EQ(GetIntegerAtomValue(Root(atom)), -3);

  Made failing = Simulate("defaulted", 0, "broken");
  ASSERT_NE(failing.sim, nullptr);
  EXPECT_EQ(Shape(failing.messages),
            std::string(kCompleteRun) +
                "Right hand side of assignment is not a real expression " + Module() +
                ":10\n"
                "  x := 'word';\n"
                "  In call to METHOD broken (depth 1) in instance tst\n"
                "    Line 10, File: " +
                Module() + ".\n");
  EXPECT_EQ(InstanceKindOf(Root(failing)), MODEL_INST);
  EXPECT_EQ(GetIntegerAtomValue(Child(Root(failing), "n")), -3);
}

}  // namespace
