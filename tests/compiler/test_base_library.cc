// The base model library (models/trelmo_base.tlm): it loads cleanly, holds
// the types that the solvers and the integrator look up by name with their
// children of the kinds they read, and the built-in METHOD procedure
// tlm_free_all_variables frees every solver_var of a model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/instance_write.h"
#include "compiler/instantiate_pass1.h"
#include "compiler/interp_run.h"
#include "compiler/relation_types.h"
#include "instance_helpers.h"

namespace {

using instance_test::Sym;
using instance_test::Type;

const std::string kBase = std::string(TLM_MODELS_DIR) + "/trelmo_base.tlm";

// The text of an atom's or a child's value.
std::string Value(Instance *i) {
  return tlm_test::Capture([&](FILE *f) { WriteAtomValue(f, i); });
}

// The child of an atom, relation or model by name, NULL when it has none.
Instance *ChildNamed(Instance *i, const char *name) {
  struct InstanceNamePart part;
  part.t = StrName;
  part.u.name = Sym(name);
  unsigned long pos = ChildSearch(i, &part);
  return pos == 0 ? nullptr : InstanceChild(i, pos);
}

class BaseLibraryTest : public ::testing::Test {
 public:
  void SetUp() override {
    parser_test::Parsed base = parser_test::ParseFile(kBase);
    ASSERT_EQ(base.result, 0) << base.messages;
    ASSERT_EQ(base.messages, "");
  }
  void TearDown() override {
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it)
      DestroyInstance(*it, nullptr);
    roots_.clear();
    ClearPendingList();
    ResetTypeLibrary();
  }

  Instance *Keep(Instance *i) {
    if (i != nullptr) roots_.push_back(i);
    return i;
  }

 private:
  std::vector<Instance *> roots_;
};

// The types by name: what each refines and its base kind.
TEST_F(BaseLibraryTest, DefinesTheTypesTheSolverSideLooksUp) {
  struct Case {
    const char *name;
    const char *refines;
    enum type_kind base;
  };
  const Case cases[] = {
      {"solver_var", "real", real_type},
      {"solver_int", "solver_var", real_type},
      {"solver_binary", "solver_int", real_type},
      {"solver_semi", "solver_var", real_type},
      {"boolean_var", "boolean", boolean_type},
      {"relation", nullptr, relation_type},
      {"logic_relation", nullptr, logrel_type},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TypeDescription *d = Type(c.name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(GetBaseType(d), c.base);
    if (c.refines == nullptr) {
      EXPECT_EQ(GetRefinement(d), nullptr);
    } else {
      ASSERT_NE(GetRefinement(d), nullptr);
      EXPECT_STREQ(GetName(GetRefinement(d)), c.refines);
    }
  }
  EXPECT_EQ(FindRelationType(), Type("relation"));
  EXPECT_EQ(FindLogRelType(), Type("logic_relation"));
}

// Every child of a new atom: its kind (the solver reads fixed, basis and
// included as booleans, the integrator ode_type, ode_id and obs_id as
// integers) and the documented default; then the atom's own value.
TEST_F(BaseLibraryTest, NewAtomsCarryTheChildrenWithTheirKindsAndDefaults) {
  struct Child {
    const char *name;
    enum InstanceKind kind;
    const char *value;
  };
  const std::vector<Child> solver_var = {
      {"lower_bound", REAL_INST, "-1e+20"},
      {"upper_bound", REAL_INST, "1e+20"},
      {"nominal", REAL_INST, "1"},
      {"fixed", BOOLEAN_INST, "FALSE"},
      {"basis", BOOLEAN_INST, "FALSE"},
      {"ode_type", INTEGER_INST, "0"},
      {"ode_id", INTEGER_INST, "0"},
      {"obs_id", INTEGER_INST, "0"},
      {"ode_rtol", REAL_INST, "9.99999999999999955e-07"},
      {"ode_atol", REAL_INST, "9.99999999999999955e-07"},
  };
  auto with = [&](const char *lower, const char *upper) {
    std::vector<Child> out = solver_var;
    out[0].value = lower;
    out[1].value = upper;
    return out;
  };
  struct Case {
    const char *type;
    const char *value;
    std::vector<Child> children;
  };
  const Case cases[] = {
      {"solver_var", "0.5", solver_var},
      {"solver_int", "0", with("0", "1000000000")},
      {"solver_binary", "0", with("0", "1")},
      {"solver_semi", "0.5", solver_var},
      {"boolean_var", "TRUE", {{"fixed", BOOLEAN_INST, "FALSE"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    Instance *atom = Keep(instance_test::InstanceTest::Make(c.type));
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(Value(atom), c.value);
    EXPECT_EQ(NumberChildren(atom), c.children.size());
    for (const Child &child : c.children) {
      SCOPED_TRACE(child.name);
      Instance *i = ChildNamed(atom, child.name);
      ASSERT_NE(i, nullptr);
      EXPECT_EQ(InstanceKindOf(i), child.kind);
      EXPECT_EQ(Value(i), child.value);
    }
  }
}

// A relation and a logical relation are included unless a METHOD says not.
TEST_F(BaseLibraryTest, RelationsAndLogicalRelationsAreIncluded) {
  Instance *rel = Keep(CreateRelationInstance(FindRelationType(), e_token));
  Instance *logrel = Keep(CreateLogRelInstance(FindLogRelType()));
  for (Instance *i : {rel, logrel}) {
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(NumberChildren(i), 1u);
    Instance *included = ChildNamed(i, "included");
    ASSERT_NE(included, nullptr);
    EXPECT_EQ(InstanceKindOf(included), BOOLEAN_INST);
    EXPECT_EQ(Value(included), "TRUE");
  }
}

// A model over the library: solver variables of several refinements, an
// array of them, a part, and atoms with a boolean "fixed" child that are
// no solver_var (they keep it).
const char *const kFreeModels = R"(
ATOM distance REFINES solver_var DIMENSION L DEFAULT 2 {meter};
END distance;
ATOM plain REFINES real;
    fixed IS_A boolean;
    fixed := TRUE;
END plain;
MODEL part;
    d IS_A distance;
    n IS_A solver_int;
END part;
MODEL rig;
    a IS_A solver_var;
    b IS_A solver_binary;
    s IS_A solver_semi;
    x[1..3] IS_A distance;
    p IS_A part;
    q IS_A plain;
    flag IS_A boolean_var;
METHODS
METHOD fix_all;
    a.fixed := TRUE;
    b.fixed := TRUE;
    s.fixed := TRUE;
    FOR k IN [1..3] DO
        x[k].fixed := TRUE;
    END FOR;
    p.d.fixed := TRUE;
    p.n.fixed := TRUE;
    flag.fixed := TRUE;
END fix_all;
METHOD free_all;
    RUN fix_all;
    EXTERNAL tlm_free_all_variables(SELF);
END free_all;
METHOD free_part;
    RUN fix_all;
    EXTERNAL tlm_free_all_variables(p);
END free_part;
END rig;
)";

// "name value" of the fixed child of every atom of the tree that has one,
// in the order of a prefix visit (children by name).
struct FixedWalk {
  Instance *root;
  std::string out;
};
void AddFixed(Instance *i, void *data) {
  FixedWalk *w = static_cast<FixedWalk *>(data);
  if (i == w->root || (InstanceKindOf(i) & IATOM) == 0) return;
  Instance *fixed = ChildNamed(i, "fixed");
  if (fixed == nullptr) return;
  char *name = WriteInstanceNameString(i, w->root);
  w->out += std::string(name) + " " + Value(fixed) + "\n";
  free(name);
}
std::string FixedFlags(Instance *root) {
  FixedWalk w{root, ""};
  VisitInstanceTreeWithData(root, AddFixed, 0, 1, &w);
  return w.out;
}

TEST_F(BaseLibraryTest, FreeAllVariablesClearsFixedOnEverySolverVar) {
  parser_test::Parsed own = parser_test::ParseString(kFreeModels);
  ASSERT_EQ(own.result, 0) << own.messages;
  struct Case {
    const char *method;
    const char *flags;
  };
  const Case cases[] = {
      {"fix_all",
       "a TRUE\nb TRUE\nflag TRUE\np.d TRUE\np.n TRUE\nq TRUE\ns TRUE\nx[1] TRUE\n"
       "x[2] TRUE\nx[3] TRUE\n"},
      {"free_all",
       "a FALSE\nb FALSE\nflag TRUE\np.d FALSE\np.n FALSE\nq TRUE\ns FALSE\nx[1] FALSE\n"
       "x[2] FALSE\nx[3] FALSE\n"},
      {"free_part",
       "a TRUE\nb TRUE\nflag TRUE\np.d FALSE\np.n FALSE\nq TRUE\ns TRUE\nx[1] TRUE\n"
       "x[2] TRUE\nx[3] TRUE\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    unsigned long pending = 0;
    Instance *root = nullptr;
    std::string messages = parser_test::Capture(
        [&] { root = Keep(Pass1InstantiateModel(Type("rig"), &pending, nullptr)); });
    ASSERT_NE(root, nullptr) << messages;
    ASSERT_EQ(pending, 0u) << messages;
    Name *method = CreateIdName(Sym(c.method), NAME_IS_IDENTIFIER);
    std::string out = tlm_test::Capture(
        [&](FILE *f) { EXPECT_EQ(RunProc(root, method, "rig", f, 0), -1); });
    DestroyName(method);
    EXPECT_EQ(out, "");
    EXPECT_EQ(FixedFlags(root), c.flags);
  }
}

}  // namespace

// The example model REQUIREs the base library through the search path and
// loads without a message.
TEST(ExampleModel, LoadsWithTheBaseLibrary) {
  parser_test::Parsed p =
      parser_test::ParseFile(std::string(TLM_MODELS_DIR) + "/examples/flash_plant.tlm");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.messages, "");
  for (const char *name : {"flash_plant", "flash_drum", "heater", "stream", "solver_var"})
    EXPECT_NE(Type(name), nullptr) << name;
  ResetTypeLibrary();
}
