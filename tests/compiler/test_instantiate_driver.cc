// The instantiation driver over types parsed from model text: the types
// that cannot stand alone, atom and model roots with their phase lines, the
// summary of an incomplete run, re-instantiation, the relation flags, PATCH
// types and the external variable tables of black boxes; and merges of an
// instance with one of its parts, refused so the tree stays acyclic.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "compiler/atomdef.h"
#include "compiler/compiler.h"
#include "compiler/evalstate.h"
#include "compiler/extfunc_call.h"
#include "compiler/extfunc_registry.h"
#include "compiler/instance_check.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_extvars.h"
#include "compiler/instance_merge.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/instantiate_driver.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/instantiate_pass2.h"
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
    parser_test::LoadTestBaseUncompiled();
    ASSERT_FALSE(HasFatalFailure());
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

// The lines of a run in which one array of a model waits for its set: the
// pending listing of phase 1, the two warning lines and the summary.
const std::string kWaitingRun =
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

// Arrays whose elements are the one instance of a UNIVERSAL type: every
// element slot holds it, and each array level it sits in is listed once
// among its parents, so that destroying the simulation (after a
// re-instantiation) gives it back and its type drops the reference it held.
TEST_F(DriverTest, AnArrayOfAUniversalTypeGivesItsInstanceBack) {
  Load(R"(
UNIVERSAL ATOM shared_var REFINES real;
END shared_var;
UNIVERSAL CONSTANT shared_con REFINES real_constant;
UNIVERSAL MODEL shared_part;
    v IS_A real;
END shared_part;
MODEL dense;
    x[1..3] IS_A shared_var;
    r: x[1] = x[2];
END dense;
MODEL keyed;
    names IS_A set OF symbol_constant;
    names :== ['a', 'b'];
    x[names] IS_A shared_var;
END keyed;
MODEL two_levels;
    x[1..2][1..3] IS_A shared_var;
END two_levels;
MODEL sparse;
    FOR i IN [1..3] CREATE
        x[i] IS_A shared_var;
    END FOR;
END sparse;
MODEL constants;
    x[1..2] IS_A shared_con;
END constants;
MODEL parts;
    x[1..2] IS_A shared_part;
END parts;
)");
  struct Row {
    const char *model;
    const char *element;
  } rows[] = {
      {"dense", "shared_var"},  {"keyed", "shared_var"},     {"two_levels", "shared_var"},
      {"sparse", "shared_var"}, {"constants", "shared_con"}, {"parts", "shared_part"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.model);
    TypeDescription *element = Type(r.element);
    ASSERT_NE(element, nullptr);
    unsigned long refs = GetRefCount(element);
    Instance *sim = nullptr;
    parser_test::Capture(
        [&] { sim = InstantiateSimulation(Sym(r.model), Sym("tst"), 0, nullptr); });
    ASSERT_NE(sim, nullptr);
    Instance *shared = LookupUniversalInstance(GetUniversalTable(), element);
    ASSERT_NE(shared, nullptr);
    for (unsigned long p = 1; p <= NumberParents(shared); p++) {
      for (unsigned long q = p + 1; q <= NumberParents(shared); q++)
        EXPECT_NE(InstanceParent(shared, p), InstanceParent(shared, q));
    }
    Reinstantiate(sim);
    parser_test::Capture([&] { DestroySimulation(sim); });
    EXPECT_EQ(LookupUniversalInstance(GetUniversalTable(), element), nullptr);
    EXPECT_EQ(GetRefCount(element), refs);
  }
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
    q.x := 4 {meter};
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
  EXPECT_EQ(Shape(m.messages), kWaitingRun);
  Instance *root = Root(m);
  EXPECT_GT(NumberPendingInstances(root), 0u);
  EXPECT_EQ(g_unexecuted_phase[0], 1u);
  // phase 5 did not run: the atom keeps its type's default
  Instance *qx = Child(Child(root, "q"), "x");
  EXPECT_EQ(RealAtomValue(qx), 1.0);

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
  // phase 5 ran: the model's default assignment is made
  EXPECT_EQ(RealAtomValue(qx), 4.0);

  // The next instantiation starts with empty slots: a complete model is
  // complete whatever the last run left.
  Made waits = Simulate("waiting");
  EXPECT_EQ(g_unexecuted_phase[0], 1u);
  Made plain = Simulate("plain");
  EXPECT_EQ(Shape(plain.messages), kCompleteRun);
}

// A relation FOR that phase 2 can never run stays undone with either sweep:
// the phase reports it, the slot is set, phase 5 is skipped (the default
// assignment is not made) and the simulation is not complete.
TEST_F(DriverTest, ARelationFORLeftUndoneKeepsTheSimulationIncomplete) {
  Load(R"(
MODEL undone;
    k IS_A integer_constant;
    k :== 2;
    x IS_A length;
    x := 3 {meter};
    FOR i IN [1..k] * 2 CREATE
        r[i]: x = i * 1 {meter};
    END FOR;
END undone;
)");
  int saved = g_use_copy_anon;
  for (int anon : {1, 0}) {
    SCOPED_TRACE(anon);
    g_use_copy_anon = anon;
    Made m = Simulate("undone");
    ASSERT_NE(m.sim, nullptr);
    std::string shape = Shape(m.messages);
    const std::string left =
        "There are unexecuted Phase 2 (relations) in the instance.\n"
        "Phase 2 relations \t\t#\n";
    EXPECT_NE(shape.find(left), std::string::npos) << shape;
    EXPECT_NE(shape.find("There are unexecuted statements in the instance.\n"
                         "Default assignments not executed.\n"),
              std::string::npos)
        << shape;
    EXPECT_NE(shape.find("Compilation times (milliseconds):\n"), std::string::npos);
    EXPECT_EQ(g_unexecuted_phase[0], 0u);
    EXPECT_EQ(g_unexecuted_phase[1], 1u);
    EXPECT_EQ(g_unexecuted_phase[2], 0u);
    EXPECT_EQ(g_unexecuted_phase[3], 0u);
    Instance *root = Root(m);
    EXPECT_EQ(NumberPendingInstances(root), 1u);
    EXPECT_EQ(NumberPending(), 0u);
    EXPECT_EQ(Child(root, "r"), nullptr);
    Instance *x = Child(root, "x");
    EXPECT_NE(RealAtomValue(x), 3.0);
  }
  g_use_copy_anon = saved;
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

int GlassResidual(int *, int *, int *, double *, double *, double *f, double *) {
  *f = 0.0;
  return 0;
}
int BoxValue(ExtCallContext *, long, long, double *, double *, double *) { return 0; }
const ExtGlassBoxFunc kGlassTable[1] = {GlassResidual};

// A glass box of one residual and a black box of 2 inputs and 1 output.
// The registry lives as long as the compiler; a second registration updates
// the records in place.
void RegisterBoxes() {
  ASSERT_EQ(AddUserFunction("gres", EXTFUNC_GLASSBOX, nullptr, kGlassTable, kGlassTable,
                            1, 0, 2, 0, nullptr),
            0);
  ASSERT_EQ(AddUserFunction("bfun", EXTFUNC_BLACKBOX, nullptr, BoxValue, nullptr, 0, 0, 2,
                            1, nullptr),
            0);
}

bool HasRelation(Instance *rel) {
  return rel != nullptr && InstanceKindOf(rel) == REL_INST &&
         GetInstanceRelationOnly(rel) != nullptr;
}

const char *const kRelations = R"(
MODEL eqs;
    a, b IS_A length;
    r: a = b;
END eqs;
)";

// Whoever switches relations off restores the flags: the driver leaves them
// as it found them, and a patch compile puts back the value it replaced,
// also when it fails.
TEST_F(DriverTest, NoRelationsAndPatchCompilesRestoreTheFlags) {
  Load(kRelations);
  Load(kRefused);
  SetRelnInstFlags(0);
  Made none = Simulate("eqs");
  ASSERT_NE(none.sim, nullptr);
  EXPECT_EQ(GetRelnInstFlags(), 0);
  Instance *r = Child(Root(none), "r");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(InstanceKindOf(r), REL_INST);
  EXPECT_FALSE(HasRelation(r));
  SetRelnInstFlags(7);
  Made with = Simulate("eqs");
  EXPECT_TRUE(HasRelation(Child(Root(with), "r")));

  struct Row {
    const char *patch;
    const char *messages;
  } rows[] = {
      {"nosuch", "Cannot find the patch nosuch in the libary\n"},
      {"eqs", "Given type \"eqs\" is not a patch\n"},
  };
  for (int flags : {7, 5}) {
    for (const Row &row : rows) {
      SCOPED_TRACE(std::string(row.patch) + " " + std::to_string(flags));
      SetRelnInstFlags(flags);
      unsigned long changed = g_instantiation_changed;
      Made m = Patch(row.patch);
      EXPECT_EQ(m.sim, nullptr);
      EXPECT_EQ(m.messages, row.messages);
      EXPECT_EQ(GetRelnInstFlags(), flags);
      EXPECT_EQ(g_instantiation_changed, changed + 1);
    }
  }
  // A patch of a type that cannot stand alone: no simulation, and the
  // flags back as they were.
  TypeDescription *user = CreatePatchTypeDef(Sym("user_patch"), Sym("user"), nullptr,
                                             NewEmptyStatementList(), nullptr, 0);
  ASSERT_NE(user, nullptr);
  ASSERT_EQ(AddType(user), 1);
  Made refused = Patch("user_patch");
  EXPECT_EQ(refused.sim, nullptr);
  EXPECT_EQ(refused.messages,
            "You cannot instance parameterized types by themselves yet.\n"
            "They can only be contained in models or arrays.\n"
            "Instantiation failure: NULL simulation\n");
  EXPECT_EQ(GetRelnInstFlags(), 5);
}

// The plant has EXTERNAL statements of its own (which only a patch makes)
// and a relation; the patches' statements are those of the other models,
// which are never instantiated.
const char *const kPlant = R"(
MODEL part;
    x, y IS_A length;
    g: gres(x, y; 0);
END part;

MODEL plant;
    p IS_A part;
    ps[1..2] IS_A part;
    d IS_A part;
    a, b IS_A length;
    z[1..2] IS_A length;
    r: a = b;
    bb: bfun(a, b : INPUT; z[1..2] : OUTPUT; d : DATA);
END plant;

MODEL patch_a;
    r: a = b;
    g: gres(x, y; 0) IN p;
    bb: bfun(a, b : INPUT; z[1..2] : OUTPUT; d : DATA);
END patch_a;

MODEL patch_b;
    g: gres(x, y; 0) IN ps[1..2];
END patch_b;

MODEL patch_c;
    g: gres(x, y; 0) IN ps[3];
END patch_c;
)";

// A patch compiles its type without relations and then runs its EXTERNAL
// statements, each in its scope: a scope naming several instances is
// skipped, one naming none falls back to the root.
TEST_F(DriverTest, APatchRunsItsExternalStatementsInTheirScopes) {
  RegisterBoxes();
  Load(kPlant);
  StatementList *ab =
      ConcatStatementLists(GetStatementList(Type("patch_a")),
                           ShareStatementList(GetStatementList(Type("patch_b"))));
  StatementList *all =
      ConcatStatementLists(ab, ShareStatementList(GetStatementList(Type("patch_c"))));
  DestroyStatementList(ab);
  TypeDescription *patch =
      CreatePatchTypeDef(Sym("plant_patch"), Sym("plant"), nullptr, all, nullptr, 0);
  ASSERT_NE(patch, nullptr);
  ASSERT_EQ(AddType(patch), 1);

  unsigned long changed = g_instantiation_changed;
  Made m = Patch("plant_patch");
  ASSERT_NE(m.sim, nullptr);
  EXPECT_EQ(g_instantiation_changed, changed + 2);  // the patch and its simulation
  EXPECT_EQ(GetRelnInstFlags(), 7);
  EXPECT_EQ(Shape(m.messages),
            "Phase 1 models \t\t#\n"
            "Classification \t\t# (for relation sharing)\n"
            "Making tokens \t\t# (for relations)\n"
            "build/link \t\t# (for bintokens)\n"
            "Relations in the instance U 0 + C 0 = T 0.\n"
            "Phase 2 relations \t\t#\n"
            "Phase 3 logicals \t\t#\n"
            "Phase 4 when-case \t\t#\n"
            "Phase 5 defaults \t\t#\n"
            "Total\t\t#\n"
            "More than 1 scope instance found !!\n"
            "Unable to find scope instance !!\n"
            "Unable to create expression structure " +
                Module() +
                ":28\n"
                "  g :  gres(x, y : INPUT/OUTPUT, 0 : DATA)\n");
  Instance *root = Root(m);
  EXPECT_EQ(InstanceTypeDesc(root), Type("plant"));
  // no relations while the type was compiled
  EXPECT_FALSE(HasRelation(Child(root, "r")));
  // the glass box in p, none in the parts of ps
  EXPECT_TRUE(HasRelation(Child(Child(root, "p"), "g")));
  Instance *ps = Child(root, "ps");
  for (unsigned long k = 1; k <= 2; k++) {
    EXPECT_EQ(Child(InstanceChild(ps, k), "g"), nullptr) << k;
  }
  EXPECT_EQ(Child(Child(root, "d"), "g"), nullptr);
  // the black box at the root, its data slot in the simulation's table
  Instance *bb = Child(root, "bb");
  ASSERT_NE(bb, nullptr);
  ASSERT_EQ(NumberChildren(bb), 2u);
  ExtVarTable *table = GetSimulationExtVars(m.sim);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->slots.size(), 1u);
  EXPECT_EQ(table->slots[0], Child(root, "d"));
  for (unsigned long k = 1; k <= 2; k++) {
    ExtCall *call = RelationBlackBoxCall(GetInstanceRelationOnly(InstanceChild(bb, k)));
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->data, &table->slots[0]);
  }
  EXPECT_EQ(GetCurrentExtVarTable(), nullptr);
}

// Black boxes with data in FORs (each FOR with an ordinary relation, which
// marks it for phase 2); the second waits for its set.
const char *const kBoxes = R"(
MODEL part;
    x, y IS_A length;
END part;

MODEL boxes;
    d, e IS_A part;
    a, b IS_A length;
    z[1..2] IS_A length;
    w IS_A length;
    s IS_A set OF integer_constant;
    FOR i IN [1..1] CREATE
        r1[i]: a = b;
        bb: bfun(a, b : INPUT; z[1..2] : OUTPUT; d : DATA);
    END FOR;
    FOR i IN s CREATE
        r2[i]: a = b;
        bc: bfun(a, b : INPUT; w : OUTPUT; e : DATA);
    END FOR;
END boxes;

MODEL late;
    e IS_A part;
    a, b IS_A length;
    w IS_A length;
    s IS_A set OF integer_constant;
    FOR i IN s CREATE
        r2[i]: a = b;
        bc: bfun(a, b : INPUT; w : OUTPUT; e : DATA);
    END FOR;
END late;
)";

// The data slot of each relation the black box made.
std::vector<Instance **> DataSlots(Instance *array) {
  std::vector<Instance **> slots;
  for (unsigned long k = 1; array != nullptr && k <= NumberChildren(array); k++) {
    Relation *rel = GetInstanceRelationOnly(InstanceChild(array, k));
    ExtCall *call = rel != nullptr ? RelationBlackBoxCall(rel) : nullptr;
    slots.push_back(call != nullptr ? call->data : nullptr);
  }
  return slots;
}

// Assigns {1} to the set s of the model.
void AssignOne(Instance *model) {
  SetInstValue *set = CreateEmptySet();
  InsertInteger(set, 1);
  ASSERT_EQ(AssignSetAtomList(DriverTest::Child(model, "s"), set), 1);
}

// The simulation holds the table its black boxes filled; the next
// instantiation starts a table of its own; a re-instantiation that makes a
// black box puts its slot in the table of the simulation it works in.
TEST_F(DriverTest, EachSimulationHoldsTheTableOfItsBlackBoxes) {
  RegisterBoxes();
  Load(kBoxes);
  Made first = Simulate("boxes");
  ASSERT_NE(first.sim, nullptr);
  Instance *root = Root(first);
  ExtVarTable *table = GetSimulationExtVars(first.sim);
  ASSERT_NE(table, nullptr) << first.messages;
  EXPECT_EQ(GetCurrentExtVarTable(), nullptr);
  ASSERT_EQ(table->slots.size(), 1u);
  EXPECT_EQ(table->slots[0], Child(root, "d"));
  EXPECT_EQ(DataSlots(Child(root, "bb")),
            (std::vector<Instance **>{&table->slots[0], &table->slots[0]}));
  EXPECT_EQ(Child(root, "bc"), nullptr);
  EXPECT_GT(NumberPendingInstances(root), 0u);

  Made second = Simulate("boxes");
  ASSERT_NE(second.sim, nullptr);
  ExtVarTable *other = GetSimulationExtVars(second.sim);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, table);
  ASSERT_EQ(other->slots.size(), 1u);
  EXPECT_EQ(other->slots[0], Child(Root(second), "d"));
  EXPECT_EQ(table->slots.size(), 1u);

  // The first simulation's set assigned: its new black box gets a slot in
  // its own table, which stays the simulation's.
  AssignOne(root);
  (void)Reinstantiate(root);
  EXPECT_EQ(GetSimulationExtVars(first.sim), table);
  EXPECT_EQ(GetCurrentExtVarTable(), nullptr);
  ASSERT_EQ(table->slots.size(), 2u);
  EXPECT_EQ(table->slots[1], Child(root, "e"));
  EXPECT_EQ(DataSlots(Child(root, "bc")), std::vector<Instance **>{&table->slots[1]});
  EXPECT_EQ(other->slots.size(), 1u);
  EXPECT_EQ(NumberPendingInstances(root), 0u);

  // A simulation that had no table gets the one its re-instantiation made.
  Made late = Simulate("late");
  ASSERT_NE(late.sim, nullptr);
  EXPECT_EQ(GetSimulationExtVars(late.sim), nullptr);
  AssignOne(Root(late));
  (void)Reinstantiate(late.sim);
  ExtVarTable *made = GetSimulationExtVars(late.sim);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(GetCurrentExtVarTable(), nullptr);
  ASSERT_EQ(made->slots.size(), 1u);
  EXPECT_EQ(made->slots[0], Child(Root(late), "e"));
  EXPECT_EQ(DataSlots(Child(Root(late), "bc")),
            std::vector<Instance **>{&made->slots[0]});

  // A table left current by a run outside any simulation is not handed to
  // the next one.
  CreateExtVarTable();
  Made plain = Simulate("part");
  ASSERT_NE(plain.sim, nullptr);
  EXPECT_EQ(GetSimulationExtVars(plain.sim), nullptr);
  EXPECT_EQ(GetCurrentExtVarTable(), nullptr);
}

const char *const kWaitingPlant = R"(
MODEL holder;
    s IS_A set OF integer_constant;
    q[s] IS_A length;
    y IS_A length;
    g: gres(q[1], y; 0);
END holder;

MODEL site;
    h IS_A holder;
END site;

MODEL site_patch_body;
    g: gres(q[1], y; 0) IN h;
END site_patch_body;
)";

// An EXTERNAL of a patch whose arguments are not made yet has no later
// sweep to wait for: it is reported at the statement and makes nothing.
TEST_F(DriverTest, APatchExternalThatCannotRunIsReported) {
  RegisterBoxes();
  Load(kWaitingPlant);
  TypeDescription *patch = CreatePatchTypeDef(
      Sym("site_patch"), Sym("site"), nullptr,
      ShareStatementList(GetStatementList(Type("site_patch_body"))), nullptr, 0);
  ASSERT_NE(patch, nullptr);
  ASSERT_EQ(AddType(patch), 1);
  Made m = Patch("site_patch");
  ASSERT_NE(m.sim, nullptr);
  EXPECT_EQ(Shape(m.messages),
            kWaitingRun + "Tlm-Error:    Line 14: " + Module() +
                "\n  The EXTERNAL statement of the patch could not be executed: its "
                "instances are not made or not defined.\n"
                "  g :  gres(q[1], y : INPUT/OUTPUT, 0 : DATA)\n");
  Instance *h = Child(Root(m), "h");
  Instance *g = Child(h, "g");
  EXPECT_TRUE(g == nullptr || !HasRelation(g));
}

/* ---- ARE_THE_SAME over an instance and one of its parts ---- */

// cell < box and cell < crate; a box holds a cell, a crate holds a box.
const char *const kNested = R"(
MODEL cell;
    v IS_A length;
END cell;
MODEL box REFINES cell;
    inner IS_A cell;
    r1: v = 1 {meter};
END box;
MODEL crate REFINES cell;
    inner IS_A box;
END crate;
MODEL holder;
    p IS_A box;
END holder;
)";

const char *const kPartRefused =
    "ARE_THE_SAME could not merge the instances: one is a part of the other";

// The part a dotted name denotes from i, NULL when there is none.
Instance *Part(Instance *i, const std::string &dotted) {
  size_t start = 0;
  while (i != nullptr && start <= dotted.size()) {
    size_t end = dotted.find('.', start);
    if (end == std::string::npos) end = dotted.size();
    std::string id = dotted.substr(start, end - start);
    unsigned long pos = ChildListPos(GetChildList(InstanceTypeDesc(i)), Sym(id.c_str()));
    i = pos != 0 ? InstanceChild(i, pos) : nullptr;
    start = end + 1;
  }
  return i;
}

// What the consistency check writes of the whole tree at the top level.
std::string Check(Instance *root) {
  return parser_test::Capture([&] { CheckInstanceLevel(g_error_stream, root, 5); });
}

// Each statement names a model and one of its parts, in either order, at
// any depth, through an alias or in a FOR. Nothing is merged for it, the
// statement is marked wrong, and the rest of the model is made: the box's
// relation included.
TEST_F(DriverTest, AStatementMergingAnInstanceWithItsPartIsRefused) {
  struct Case {
    const char *what;
    const char *body;
    const char *outer;  // the model, and the part the statement named
    const char *part;
    const char *box;  // a box of the tree, whose relation is made
  };
  const Case cases[] = {
      {"pair", "b IS_A box;\n    b, b.inner ARE_THE_SAME;\n", "b", "b.inner", "b"},
      {"reversed", "b IS_A box;\n    b.inner, b ARE_THE_SAME;\n", "b", "b.inner", "b"},
      {"deeper", "b IS_A crate;\n    b, b.inner.inner ARE_THE_SAME;\n", "b",
       "b.inner.inner", "b.inner"},
      {"alias", "b IS_A box;\n    bi ALIASES b.inner;\n    bi, b ARE_THE_SAME;\n", "b",
       "b.inner", "b"},
      {"three names", "b, c IS_A box;\n    c, b, b.inner ARE_THE_SAME;\n", "b", "b.inner",
       "b"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string type = "nest" + std::to_string(++n);
    Load(std::string(kNested) + "MODEL " + type + ";\n    " + c.body + "END " + type +
         ";\n");
    Made made = Simulate(type.c_str());
    std::string messages = made.messages;
    Instance *root = Root(made);
    ASSERT_NE(root, nullptr) << messages;
    EXPECT_NE(messages.find(kPartRefused), std::string::npos) << messages;
    EXPECT_NE(messages.find("Incorrect statement (final warning)"), std::string::npos)
        << messages;
    Instance *outer = Part(root, c.outer);
    Instance *part = Part(root, c.part);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(part, nullptr);
    EXPECT_NE(outer, part);
    EXPECT_EQ(InstanceTypeDesc(part), Type("cell"));
    EXPECT_EQ(Part(part, "inner"), nullptr);
    if (Part(root, "c") != nullptr) {
      EXPECT_NE(Part(root, "c"), outer);
    }
    Instance *r1 = Part(Part(root, c.box), "r1");
    ASSERT_NE(r1, nullptr);
    EXPECT_NE(GetInstanceRelationOnly(r1), nullptr);
    EXPECT_EQ(NumberPendingInstances(root), 0u);
    EXPECT_EQ(Check(root), "");
  }
}

TEST_F(DriverTest, AMergeOfAnElementWithItsPartInAFORIsRefused) {
  Load(std::string(kNested) + R"(
MODEL nestfor;
    bs[1..2] IS_A box;
    FOR i IN [1..2] CREATE
        bs[i], bs[i].inner ARE_THE_SAME;
    END FOR;
END nestfor;
)");
  Made made = Simulate("nestfor");
  std::string messages = made.messages;
  Instance *root = Root(made);
  ASSERT_NE(root, nullptr) << messages;
  EXPECT_NE(messages.find(kPartRefused), std::string::npos) << messages;
  Instance *bs = Part(root, "bs");
  ASSERT_NE(bs, nullptr);
  ASSERT_EQ(NumberChildren(bs), 2u);
  for (unsigned long k = 1; k <= 2; k++) {
    Instance *b = InstanceChild(bs, k);
    EXPECT_EQ(InstanceTypeDesc(b), Type("box"));
    EXPECT_NE(Part(b, "inner"), b);
    EXPECT_EQ(InstanceTypeDesc(Part(b, "inner")), Type("cell"));
  }
  EXPECT_EQ(Check(root), "");
}

// Two holders are apart, but one's part is already a part of the other's
// part: the holders merge and that pair of parts is left as a conflict,
// the survivor keeping its own.
TEST_F(DriverTest, PartsFoundNestedWhileMergingStayApart) {
  Load(std::string(kNested) + R"(
MODEL nestparts;
    a, b IS_A holder;
END nestparts;
)");
  Made made = Simulate("nestparts");
  std::string messages = made.messages;
  Instance *root = Root(made);
  ASSERT_NE(root, nullptr) << messages;
  Instance *bp = nullptr;
  messages = parser_test::Capture(
      [&] { bp = MergeInstances(Part(root, "b.p"), Part(root, "a.p.inner")); });
  ASSERT_NE(bp, nullptr) << messages;
  ASSERT_EQ(Part(root, "a.p.inner"), bp);
  Instance *a = Part(root, "a");
  Instance *ap = Part(root, "a.p");
  Instance *merged = nullptr;
  unsigned long conflicts = 0;
  messages = parser_test::Capture(
      [&] { merged = MergeInstances(a, Part(root, "b"), &conflicts); });
  ASSERT_NE(merged, nullptr) << messages;
  EXPECT_EQ(conflicts, 1u);
  EXPECT_EQ(messages.find("Attempt to merge an instance with one of its own parts.\n"),
            0u)
      << messages;
  EXPECT_EQ(Part(root, "a"), merged);
  EXPECT_EQ(Part(root, "b"), merged);
  Instance *p = Part(merged, "p");
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p == ap || p == bp);
  Instance *inner = Part(p, "inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(inner, p);
  EXPECT_EQ(Check(root), "");
}

// At run time, on a finished simulation: every nested pair in both orders
// is refused with the merge's own report, and nothing changes.
TEST_F(DriverTest, MergeInstancesRefusesANestedPairAtRunTime) {
  Load(std::string(kNested) + R"(
MODEL nestrun;
    b IS_A crate;
END nestrun;
)");
  Made made = Simulate("nestrun");
  std::string messages = made.messages;
  Instance *root = Root(made);
  ASSERT_NE(root, nullptr) << messages;
  Instance *b = Part(root, "b");
  Instance *inner = Part(b, "inner");
  Instance *deepest = Part(b, "inner.inner");
  ASSERT_NE(deepest, nullptr);
  const std::pair<Instance *, Instance *> pairs[] = {
      {b, deepest}, {deepest, b}, {inner, deepest}, {deepest, inner}};
  for (const auto &pair : pairs) {
    Instance *merged = pair.first;
    unsigned long conflicts = 7;
    std::string out = parser_test::Capture(
        [&] { merged = MergeInstances(pair.first, pair.second, &conflicts); });
    EXPECT_EQ(merged, nullptr);
    EXPECT_EQ(conflicts, 0u);
    EXPECT_EQ(out.find("Attempt to merge an instance with one of its own parts.\n"), 0u)
        << out;
    EXPECT_NE(out.find("Both instances remain unchanged.\n"), std::string::npos) << out;
  }
  EXPECT_EQ(Part(root, "b"), b);
  EXPECT_EQ(Part(b, "inner"), inner);
  EXPECT_EQ(Part(inner, "inner"), deepest);
  EXPECT_EQ(InstanceTypeDesc(deepest), Type("cell"));
  EXPECT_EQ(Part(deepest, "inner"), nullptr);
  EXPECT_EQ(Check(root), "");
  Instance *list[] = {b, deepest};
  EXPECT_EQ(InstancesNested(list, 2), 1);
  Instance *apart[] = {inner, Part(b, "v")};
  EXPECT_EQ(InstancesNested(apart, 2), 0);
}

}  // namespace
