// Copies of instantiated models, made by relation sharing among alike parts
// and by a tree copy: a copied black box hands its function the data
// instance of its own model and keeps its data slot alive with it, the
// shared unselected-part instance is held once per model, and relations and
// logical relations written inside CONDITIONAL, and what a WHEN refers to,
// keep their marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/extfunc_call.h"
#include "compiler/extfunc_eval.h"
#include "compiler/extfunc_registry.h"
#include "compiler/instance_copy.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_extvars.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/instantiate_driver.h"
#include "compiler/instantiate_pass2.h"
#include "compiler/logrel_query.h"
#include "compiler/relation_bintoken.h"
#include "compiler/relation_query.h"
#include "compiler/setinst.h"
#include "instance_helpers.h"

namespace {

using instance_test::Sym;

// The data instances the init callback of "keep_data" was handed, one per
// evaluation (its first call).
std::vector<Instance *> g_seen_data;

int KeepDataInit(ExtCallContext *context, Instance *data, gl_list_t) {
  if ((context->flags & EXTCALL_FIRST_CALL) != 0) g_seen_data.push_back(data);
  return 0;
}
int KeepDataValue(ExtCallContext *, long, long, double *, double *, double *) {
  return 0;
}

const char *const kCells = R"(
MODEL table;
    k IS_A count;
END table;

MODEL cell;
    dat IS_A table;
    x, y IS_A length;
    FOR i IN [1..1] CREATE
        r[i]: x = y;
        bb: keep_data(x : INPUT; y : OUTPUT; dat : DATA);
    END FOR;
END cell;

MODEL line;
    c1, c2, c3 IS_A cell;
END line;

MODEL later;
    s IS_A set OF integer_constant;
    c[s] IS_A cell;
END later;

MODEL chooser;
    c IS_A symbol_constant;
    c :== 'a';
    SELECT (c)
        CASE 'a':
            x IS_A length;
        CASE 'b':
            p, q, w IS_A length;
    END SELECT;
END chooser;

MODEL choosers;
    h1, h2, h3 IS_A chooser;
END choosers;

MODEL guarded;
    x, y IS_A length;
    a, b IS_A flag;
    r: x = 2 * y;
    CONDITIONAL
        cr: x = y;
        cl: a == b;
        FOR i IN [1..2] CREATE
            cf[i]: x = i * y;
        END FOR;
    END CONDITIONAL;
    l: a == TRUE;
END guarded;

MODEL switched;
    x, y IS_A length;
    on IS_A flag;
    t IS_A table;
    r1: x = y;
    r2: x = 2 * y;
    r3: y = 3 * x;
    l1: on == TRUE;
    sw: WHEN (on)
    CASE TRUE:
        USE r1;
        USE l1;
        USE t;
    OTHERWISE:
        USE r2;
    END WHEN;
END switched;

MODEL guards;
    g1, g2, g3 IS_A guarded;
END guards;
)";

class CopiedModels : public ::testing::Test {
 public:
  void SetUp() override {
    parser_test::LoadTestBaseUncompiled();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(AddUserFunction("keep_data", EXTFUNC_BLACKBOX, KeepDataInit, KeepDataValue,
                              nullptr, 0, 0, 1, 1, nullptr),
              0);
    parser_test::Parsed own = parser_test::ParseString(kCells);
    ASSERT_EQ(own.result, 0) << own.messages;
    ASSERT_EQ(own.messages.find("Tlm-Error"), std::string::npos) << own.messages;
    saved_copy_anon_ = g_use_copy_anon;
    g_seen_data.clear();
  }
  void TearDown() override {
    for (Instance *copy : copies_) DestroyInstance(copy, nullptr);
    copies_.clear();
    for (auto it = sims_.rbegin(); it != sims_.rend(); ++it) DestroySimulation(*it);
    sims_.clear();
    ClearCurrentExtVarTable();
    ClearPendingList();
    g_use_copy_anon = saved_copy_anon_;
    ResetTypeLibrary();
  }

  // The root of a new simulation of the type, kept until the end.
  Instance *Simulate(const char *type) {
    Instance *sim = nullptr;
    messages_ += parser_test::Capture(
        [&] { sim = InstantiateSimulation(Sym(type), Sym("tst"), 0, nullptr); });
    EXPECT_NE(sim, nullptr) << messages_;
    if (sim == nullptr) return nullptr;
    sims_.push_back(sim);
    return GetSimulationRoot(sim);
  }
  // A tree copy of i, destroyed at the end.
  Instance *Copy(Instance *i) {
    Instance *copy = CopyInstance(i);
    EXPECT_NE(copy, nullptr);
    if (copy != nullptr) copies_.push_back(copy);
    return copy;
  }

  static Instance *Child(Instance *m, const char *name) {
    unsigned long pos = ChildListPos(GetChildList(InstanceTypeDesc(m)), Sym(name));
    return pos != 0 ? InstanceChild(m, pos) : nullptr;
  }
  // The data instance the black box of the cell hands its function, as an
  // evaluation of its relation shows it; NULL when it made no call.
  static Instance *DataPassed(Instance *cell) {
    Instance *bb = Child(cell, "bb");
    if (bb == nullptr || NumberChildren(bb) != 1) return nullptr;
    g_seen_data.clear();
    if (CallExternalProc(InstanceChild(bb, 1)) != 0 || g_seen_data.size() != 1)
      return nullptr;
    return g_seen_data[0];
  }
  static int DummyHolders(Instance *dummy) {
    return reinterpret_cast<DummyInstance *>(dummy)->ref_count;
  }

 private:
  std::string messages_;  // what the instantiations wrote
  std::vector<Instance *> sims_;
  std::vector<Instance *> copies_;
  int saved_copy_anon_ = 1;
};

// Three alike cells, their relations shared or each compiled: every black
// box passes the data part of its own cell, also for cells made by a
// re-instantiation.
TEST_F(CopiedModels, EveryAlikeCellPassesItsOwnDataInstance) {
  for (int share : {1, 0}) {
    SCOPED_TRACE(share != 0 ? "sharing relations" : "each compiled");
    g_use_copy_anon = share;
    Instance *line = Simulate("line");
    ASSERT_NE(line, nullptr);
    for (const char *name : {"c1", "c2", "c3"}) {
      Instance *cell = Child(line, name);
      EXPECT_EQ(DataPassed(cell), Child(cell, "dat")) << name;
    }

    Instance *later = Simulate("later");
    ASSERT_NE(later, nullptr);
    SetInstValue *set = CreateEmptySet();
    InsertIntegerRange(set, 1, 3);
    ASSERT_EQ(AssignSetAtomList(Child(later, "s"), set), 1);
    (void)parser_test::Capture([&] { ReinstantiateInstance(later); });
    Instance *c = Child(later, "c");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(NumberChildren(c), 3u);
    for (unsigned long k = 1; k <= 3; k++) {
      Instance *cell = InstanceChild(c, k);
      EXPECT_EQ(DataPassed(cell), Child(cell, "dat")) << "c[" << k << "]";
    }
  }
}

// A copy of a whole model names the copies of its data parts, and its data
// slots outlive the instantiations that follow it.
TEST_F(CopiedModels, ACopysBlackBoxesPassTheCopysDataAfterLaterInstantiations) {
  Instance *line = Simulate("line");
  ASSERT_NE(line, nullptr);
  Instance *copy = Copy(line);
  ASSERT_NE(copy, nullptr);
  (void)Simulate("line");
  (void)Simulate("cell");
  for (const char *name : {"c1", "c2", "c3"}) {
    Instance *cell = Child(copy, name);
    EXPECT_EQ(DataPassed(cell), Child(cell, "dat")) << name;
    EXPECT_EQ(DataPassed(Child(line, name)), Child(Child(line, name), "dat")) << name;
  }
  // a copy of a copy, and the first copy gone before it is used
  Instance *again = CopyInstance(copy);
  ASSERT_NE(again, nullptr);
  (void)Simulate("cell");
  Instance *cell = Child(again, "c2");
  EXPECT_EQ(DataPassed(cell), Child(cell, "dat"));
  DestroyInstance(again, nullptr);
}

// The unselected names of a model share one placeholder, which the model
// holds once however many names it stands for (also when relations are
// shared: each simulation of three models adds three holders); copies hold
// it the same way, so it goes when the last holder goes (the leak checker
// watches).
TEST_F(CopiedModels, ACopyHoldsTheUnselectedPartOnceAsTheModelDoes) {
  int before = -1;  // the holders after the previous simulation
  for (int share : {0, 1}) {
    SCOPED_TRACE(share != 0 ? "sharing relations" : "each compiled");
    g_use_copy_anon = share;
    Instance *root = Simulate("choosers");
    ASSERT_NE(root, nullptr);
    Instance *h1 = Child(root, "h1");
    Instance *dummy = Child(h1, "p");
    ASSERT_NE(dummy, nullptr);
    ASSERT_EQ(InstanceKindOf(dummy), DUMMY_INST);
    const int held = DummyHolders(dummy);
    if (before >= 0) {
      EXPECT_EQ(held, before + 3);
    }
    before = held;
    Instance *one = CopyInstance(h1);
    ASSERT_NE(one, nullptr);
    for (const char *name : {"p", "q", "w"}) EXPECT_EQ(Child(one, name), dummy) << name;
    EXPECT_EQ(DummyHolders(dummy), held + 1);
    Instance *all = CopyInstance(root);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(DummyHolders(dummy), held + 4);
    DestroyInstance(one, nullptr);
    DestroyInstance(all, nullptr);
    EXPECT_EQ(DummyHolders(dummy), held);
  }
}

// The marks of the relations and logical relations of each part of a model
// of three alike guarded parts, in the order the test lists them: for each,
// the instance's flag of being written inside CONDITIONAL and its record's.
std::vector<bool> ReadMarks(Instance *guards) {
  std::vector<bool> marks;
  for (const char *part : {"g1", "g2", "g3"}) {
    Instance *g = CopiedModels::Child(guards, part);
    std::vector<Instance *> rels{CopiedModels::Child(g, "r"),
                                 CopiedModels::Child(g, "cr")};
    Instance *cf = CopiedModels::Child(g, "cf");
    for (unsigned long k = 1; cf != nullptr && k <= NumberChildren(cf); k++)
      rels.push_back(InstanceChild(cf, k));
    for (Instance *r : rels) {
      const Relation *rel = r != nullptr ? GetInstanceRelationOnly(r) : nullptr;
      marks.push_back(r != nullptr && relinst_flagbit(r, RELN_IN_CONDITIONAL) != 0);
      marks.push_back(rel != nullptr && RelationIsCond(rel) != 0);
    }
    for (const char *name : {"l", "cl"}) {
      Instance *l = CopiedModels::Child(g, name);
      LogRelation *lr = l != nullptr ? GetInstanceLogRelOnly(l) : nullptr;
      marks.push_back(l != nullptr && logrelinst_flagbit(l, LRELN_IN_CONDITIONAL) != 0);
      marks.push_back(lr != nullptr && LogRelIsCond(lr) != 0);
    }
  }
  return marks;
}

// Relations shared among alike parts and a tree copy carry the marks the
// relations compiled one by one get.
TEST_F(CopiedModels, ConditionalMarksDoNotDependOnSharingOrCopying) {
  // r, cr, cf[1], cf[2], then the logical relations l and cl
  const std::vector<bool> part{false, false, true,  true,  true, true,
                               true,  true,  false, false, true, true};
  std::vector<bool> marked;
  for (int k = 0; k < 3; k++) marked.insert(marked.end(), part.begin(), part.end());
  for (int share : {0, 1}) {
    SCOPED_TRACE(share != 0 ? "sharing relations" : "each compiled");
    g_use_copy_anon = share;
    Instance *guards = Simulate("guards");
    ASSERT_NE(guards, nullptr);
    EXPECT_EQ(ReadMarks(guards), marked);
    Instance *copy = Copy(guards);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ReadMarks(copy), marked);
  }
}

// A tree copy of a model with a WHEN marks the copies the copied WHEN
// refers to as the source's are marked.
TEST_F(CopiedModels, ACopyKeepsTheMarksOfWhatItsWhenRefersTo) {
  Instance *root = Simulate("switched");
  ASSERT_NE(root, nullptr);
  Instance *copy = Copy(root);
  ASSERT_NE(copy, nullptr);
  struct Row {
    const char *name;
    bool marked;
  } rows[] = {{"r1", true}, {"r2", true}, {"r3", false}, {"l1", true}, {"t", true}};
  for (Instance *m : {root, copy}) {
    SCOPED_TRACE(m == root ? "source" : "copy");
    for (const Row &row : rows) {
      Instance *i = Child(m, row.name);
      ASSERT_NE(i, nullptr) << row.name;
      unsigned int flag = 0;
      switch (InstanceKindOf(i)) {
        case REL_INST:
          flag = relinst_flagbit(i, RELN_IN_WHEN);
          break;
        case LREL_INST:
          flag = logrelinst_flagbit(i, LRELN_IN_WHEN);
          break;
        default:
          flag = model_flagbit(i, MODEL_IN_WHEN);
          break;
      }
      EXPECT_EQ(flag != 0, row.marked) << row.name;
    }
  }
}

}  // namespace
