// Building solver systems from trees the analysis must refuse or treat
// with care (a relation instance without its relation, a root that is a
// relation, symbol codes after a failed build, a compiler started again),
// and the boundaries and nested WHENs of conditional models.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/extfunc_call.h"
#include "compiler/extfunc_registry.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_types.h"
#include "compiler/instance_value.h"
#include "solver/slv_system.h"
#include "solver/slv_whencfg.h"
#include "system_helpers.h"

namespace {

using slv_test::Expected;

class BuildTest : public slv_test::SystemTest {};

const char kSmall[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "MODEL small;\n    x, y IS_A solver_var;\n    e: x = y;\n    f: x = 2 * y;\nEND "
    "small;\n";

// The relation record is taken off its instance for the build and put back
// before the tree is destroyed.
TEST_F(BuildTest, RelationInstanceWithoutItsRelation) {
  Load(kSmall);
  Instance *root = Simulate("small");
  auto *e = reinterpret_cast<struct RelationInstance *>(At(root, "e"));
  struct Relation *kept = e->ptr;
  e->ptr = nullptr;
  std::string err;
  EXPECT_EQ(Build(root, &err), nullptr);
  e->ptr = kept;
  EXPECT_EQ(err, Expected("bad_relation.expected"));
  // the same tree builds once the relation is back
  EXPECT_NE(Build(root, &err), nullptr) << err;
}

// A root that is a relation instance: counted by the census, listed by no
// model; the mismatch lines give the census count first, then the ALERT
// block, since no variable is listed.
TEST_F(BuildTest, RootThatIsARelation) {
  Load(kSmall);
  Instance *root = Simulate("small");
  std::string err;
  EXPECT_EQ(Build(At(root, "e"), &err), nullptr);
  EXPECT_EQ(err, Expected("root_is_relation.expected"));
}

const char kSymbols[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "ATOM bare_real REFINES real DEFAULT 2.0;\nEND bare_real;\n"
    "MODEL broken;\n"
    "    s IS_A symbol;\n    a, b IS_A bare_real;\n    e: a = b;\n"
    "    w: WHEN (s)\n    CASE 'zeta':\n        USE e;\n    CASE 'eta':\n    END WHEN;\n"
    "METHODS\n    METHOD setup;\n        s := 'zeta';\n    END setup;\nEND broken;\n"
    "MODEL fine;\n"
    "    s IS_A symbol;\n    x, y IS_A solver_var;\n    e: x = y;\n"
    "    w: WHEN (s)\n    CASE 'open':\n        USE e;\n    OTHERWISE:\n    END WHEN;\n"
    "METHODS\n    METHOD setup;\n        s := 'open';\n    END setup;\nEND fine;\n";

// A failed build after codes were given leaves nothing behind; the next
// system's codes start at 1.
TEST_F(BuildTest, SymbolCodesStartAtOneInEverySystem) {
  Load(kSymbols);
  std::string err;
  EXPECT_EQ(Build(Simulate("broken", "setup"), &err), nullptr);
  EXPECT_EQ(err, Expected("no_solver_variables.expected"));
  slv_system_t sys = Build(Simulate("fine", "setup"), &err);
  ASSERT_NE(sys, nullptr) << err;
  gl_list_t symbols = slv_get_symbol_list(sys);
  ASSERT_EQ(gl_length(symbols), 1u);
  EXPECT_EQ(dis_value(slv_get_solvers_dvar_list(sys)[0]), 1);
  EXPECT_STREQ(static_cast<struct dis_symbol *>(gl_fetch(symbols, 1))->text, "open");
}

// The kept symbols belong to one compiler life: a build after the compiler
// was stopped and started again interns them again.
TEST_F(BuildTest, BuildsAfterTheCompilerStartsAgain) {
  Load(kSmall);
  ASSERT_NE(Build(Simulate("small")), nullptr);
  TearDown();
  Tlm_CompilerDestroy();
  ASSERT_EQ(Tlm_CompilerInit(0), 0);
  ASSERT_EQ(tlm_test::SetModelSearchPath(), 0);
  SetUp();
  Load(kSmall);
  std::string err;
  slv_system_t sys = Build(Simulate("small"), &err);
  ASSERT_NE(sys, nullptr) << err;
  slv_rel_t *e = slv_get_solvers_rel_list(sys)[0];
  EXPECT_EQ(rel_included(e), 1);
}

const char kBoundaries[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "MODEL cond_part;\n"
    "    x, y IS_A solver_var;\n"
    "    e: x = y;\n"
    "    CONDITIONAL\n"
    "        c: x = y;\n"
    "        ci: x <= y;\n"
    "    END CONDITIONAL;\n"
    "END cond_part;\n"
    "MODEL cond_whole;\n"
    "    p IS_A cond_part;\n"
    "    a, b IS_A boolean_var;\n"
    "    CONDITIONAL\n"
    "        lc: a == b;\n"
    "    END CONDITIONAL;\n"
    "    l1: SATISFIED(p.c) == a;\n"
    "    l2: SATISFIED(p.c, 1e-4) == b;\n"
    "    l3: SATISFIED(lc) == TRUE;\n"
    "END cond_whole;\n";

TEST_F(BuildTest, BoundariesOfConditionalRelations) {
  Load(kBoundaries);
  Instance *root = Simulate("cond_whole");
  std::string err;
  slv_system_t sys = Build(root, &err);
  ASSERT_NE(sys, nullptr) << err;
  ASSERT_EQ(slv_get_num_solvers_condrels(sys), 2);
  ASSERT_EQ(slv_get_num_solvers_condlogrels(sys), 1);
  ASSERT_EQ(slv_get_num_solvers_bnds(sys), 3);
  slv_bnd_t **bnds = slv_get_solvers_bnd_list(sys);
  // c: equality, used by l1 (no tolerance) and l2 (1e-4)
  EXPECT_EQ(bnd_kind(bnds[0]), BND_KIND_REAL);
  EXPECT_EQ(bnd_flags(bnds[0]), BND_REAL | BND_EQUALITY | BND_IN_LOGREL);
  EXPECT_EQ(bnd_tolerance(bnds[0]), 1e-4);
  EXPECT_EQ(gl_length(bnd_logrels(bnds[0])), 2u);
  EXPECT_EQ(bnd_n_real_incidences(bnds[0]), 2);
  // ci: no logical relation refers to it
  EXPECT_EQ(bnd_flags(bnds[1]), BND_REAL);
  EXPECT_EQ(bnd_logrels(bnds[1]), nullptr);
  EXPECT_EQ(bnd_tolerance(bnds[1]), 1e-8);
  // lc: logical equality used by l3
  EXPECT_EQ(bnd_kind(bnds[2]), BND_KIND_LOGICAL);
  EXPECT_EQ(bnd_flags(bnds[2]), BND_EQUALITY | BND_IN_LOGREL);
  slv_rel_t *c = slv_get_solvers_condrel_list(sys)[0];
  EXPECT_EQ(rel_flags(c),
            REL_CONDITIONAL | REL_INCLUDED | REL_INBLOCK | REL_ACTIVE | REL_EQUALITY);
  slv_logrel_t *lc = slv_get_solvers_condlogrel_list(sys)[0];
  EXPECT_EQ(logrel_flags(lc),
            LOGREL_CONDITIONAL | LOGREL_INCLUDED | LOGREL_ACTIVE | LOGREL_EQUALITY);

  // built from the part, the parent's logical relations have no records:
  // no list and no 0x2
  slv_system_t part = Build(At(root, "p"), &err);
  ASSERT_NE(part, nullptr) << err;
  slv_bnd_t *b = slv_get_solvers_bnd_list(part)[0];
  EXPECT_EQ(bnd_logrels(b), nullptr);
  EXPECT_EQ(bnd_flags(b), BND_REAL | BND_EQUALITY);
  EXPECT_EQ(bnd_tolerance(b), 1e-8);
}

const char kNested[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "MODEL nested;\n"
    "    p, q, r IS_A boolean_var;\n"
    "    x, y IS_A solver_var;\n"
    "    e1: x = y;\n    e2: x = 2 * y;\n    e3: x = 3 * y;\n    e4: x = 4 * y;\n"
    "    e5: x = 5 * y;\n    e6: x + y = 1 {?};\n"
    "    a: WHEN (p)\n    CASE TRUE:\n        USE e1;\n    OTHERWISE:\n        USE e2;\n"
    "    END WHEN;\n"
    "    bw: WHEN (q)\n    CASE TRUE:\n"
    "        inner: WHEN (r)\n        CASE TRUE:\n            USE e3;\n"
    "        OTHERWISE:\n            USE e4;\n        END WHEN;\n"
    "    OTHERWISE:\n        USE e5;\n    END WHEN;\n"
    "END nested;\n";

// Leaf numbers run depth first over the top-level WHENs; a case holding a
// WHEN gets -1; activating {4} turns on that case and the nested case 4
// only.
TEST_F(BuildTest, NestedWhenNumberingAndListedCases) {
  Load(kNested);
  Instance *root = Simulate("nested");
  std::string err;
  slv_system_t sys = Build(root, &err);
  ASSERT_NE(sys, nullptr) << err;
  slv_when_t **whens = slv_get_master_when_list(sys);
  slv_when_t *a = nullptr, *bw = nullptr, *inner = nullptr;
  for (int32_t k = 0; whens[k] != nullptr; ++k) {
    Instance *i = when_instance(whens[k]);
    if (i == At(root, "a")) a = whens[k];
    if (i == At(root, "bw")) bw = whens[k];
    if (i == At(root, "inner")) inner = whens[k];
  }
  ASSERT_TRUE(a && bw && inner);
  EXPECT_EQ(when_flags(inner) & WHEN_NESTED, WHEN_NESTED);
  EXPECT_EQ(when_flags(a) & WHEN_NESTED, 0u);
  auto number = [](slv_when_t *w, unsigned long c) {
    return when_case_number(static_cast<slv_case_t *>(gl_fetch(when_cases(w), c)));
  };
  // a comes first in the master list (child order), so its cases are 1, 2
  EXPECT_EQ(number(a, 1), 1);
  EXPECT_EQ(number(a, 2), 2);
  EXPECT_EQ(number(bw, 1), -1);
  EXPECT_EQ(number(inner, 1), 3);
  EXPECT_EQ(number(inner, 2), 4);
  EXPECT_EQ(number(bw, 2), 5);
  EXPECT_EQ(when_leaf_case_count(bw), 3);
  EXPECT_EQ(when_flags(bw) & WHEN_CHANGES_STRUCTURE, WHEN_CHANGES_STRUCTURE);
  EXPECT_EQ(slv_need_consistency(sys), 1);

  const int32_t listed[] = {4};
  whencfg_activate_cases(sys, listed, 1, slv_get_solvers_dvar_list(sys));
  auto active = [&](const char *name) {
    slv_rel_t **rels = slv_get_master_rel_list(sys);
    for (int32_t i = 0; rels[i] != nullptr; ++i)
      if (rel_instance(rels[i]) == At(root, name))
        return rel_flagbit(rels[i], REL_ACTIVE) != 0;
    return false;
  };
  EXPECT_FALSE(active("e3"));
  EXPECT_TRUE(active("e4"));
  EXPECT_FALSE(active("e5"));
  EXPECT_FALSE(active("e1"));
  EXPECT_FALSE(active("e2"));
  EXPECT_TRUE(active("e6"));
  EXPECT_EQ(when_case_flags(static_cast<slv_case_t *>(gl_fetch(when_cases(bw), 1))),
            CASE_CURRENT);
}

// A tests two variables with ANY in the second position: whatever the
// value of q, p alone picks A's case.
TEST_F(BuildTest, AnyInTheSecondPositionMatchesEveryValue) {
  std::string text = kNested;
  const std::string header = "a: WHEN (p)\n    CASE TRUE:";
  ASSERT_NE(text.find(header), std::string::npos);
  text.replace(text.find(header), header.size(), "a: WHEN (p, q)\n    CASE TRUE, ANY:");
  Load(text);
  Instance *root = Simulate("nested");
  std::string err;
  slv_system_t sys = Build(root, &err);
  ASSERT_NE(sys, nullptr) << err;
  slv_when_t *a = slv_get_master_when_list(sys)[0];
  ASSERT_EQ(when_instance(a), At(root, "a"));
  auto *first = static_cast<slv_case_t *>(gl_fetch(when_cases(a), 1));
  EXPECT_EQ(when_case_values(first)[0], 1);
  EXPECT_EQ(when_case_values(first)[1], WHEN_CASE_ANY);
  struct Case {
    int p, q;
    int32_t leaf;  // A's current leaf case
  };
  const Case cases[] = {{1, 1, 1}, {1, 0, 1}, {0, 1, 2}, {0, 0, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "p " << c.p << ", q " << c.q);
    SetBooleanAtomValue(At(root, "p"), c.p, 0);
    SetBooleanAtomValue(At(root, "q"), c.q, 0);
    std::string out = tlm_test::CaptureMessages([&] { whencfg_reconfigure(sys); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(when_case_flags(first), c.leaf == 1 ? CASE_CURRENT : 0u);
    slv_rel_t **rels = slv_get_master_rel_list(sys);
    for (int32_t i = 0; rels[i] != nullptr; ++i) {
      bool e1 = rel_instance(rels[i]) == At(root, "e1");
      bool e2 = rel_instance(rels[i]) == At(root, "e2");
      if (e1 || e2) {
        EXPECT_EQ(rel_flagbit(rels[i], REL_ACTIVE) != 0, e1 == (c.leaf == 1)) << e1;
      }
    }
    // p is tested by A alone: its current leaf cases are A's
    slv_dis_t *p[] = {nullptr, nullptr};
    for (slv_dis_t **d = slv_get_solvers_dvar_list(sys); *d != nullptr; ++d)
      if (dis_instance(*d) == At(root, "p")) p[0] = *d;
    ASSERT_NE(p[0], nullptr);
    int32_t count = -1;
    int32_t *current = whencfg_get_current_cases(p, &count);
    ASSERT_NE(current, nullptr);
    std::vector<int32_t> got(current, current + count + 1);
    free(current);
    EXPECT_EQ(got, (std::vector<int32_t>{0, c.leaf}));
  }
}

// The last calls the external caches' init routines see: (flags, stamp).
std::vector<std::pair<unsigned int, int>> g_last_calls;

int RecordingInit(ExtCallContext *ctx, Instance *, gl_list_t) {
  if (ctx->flags & EXTCALL_LAST_CALL)
    g_last_calls.emplace_back(ctx->flags, ctx->nodestamp);
  return 0;
}
int RefusingInit(ExtCallContext *ctx, Instance *, gl_list_t) {
  return (ctx->flags & EXTCALL_LAST_CALL) ? 1 : 0;
}
int NoValue(ExtCallContext *, long, long, double *, double *, double *) { return 0; }

const char kBoxes[] =
    "REQUIRE \"trelmo_base.tlm\";\n"
    "MODEL boxes;\n"
    "    a, b, w, v IS_A solver_var;\n"
    "    z[1..2] IS_A solver_var;\n"
    "    FOR i IN [1..1] CREATE\n"
    "        bb: slvbox(a, b : INPUT; z[1..2] : OUTPUT);\n"
    "        bc: slvbox(a, b : INPUT; w : OUTPUT);\n"
    "        bd: slvrefuser(a, b : INPUT; v : OUTPUT);\n"
    "    END FOR;\n"
    "END boxes;\n";

// Two outputs of one call share a cache, another call gets its own; the
// system makes one last call per cache and frees caches and nodes.
TEST_F(BuildTest, BlackBoxOutputsShareTheirCallsCache) {
  static const bool registered =
      AddUserFunction("slvbox", EXTFUNC_BLACKBOX, RecordingInit, NoValue, nullptr, 0, 0,
                      2, 1, nullptr) == 0 &&
      AddUserFunction("slvrefuser", EXTFUNC_BLACKBOX, RefusingInit, NoValue, nullptr, 0,
                      0, 2, 1, nullptr) == 0;
  ASSERT_TRUE(registered);
  Load(kBoxes);
  Instance *root = Simulate("boxes");
  slv_system_t sys = nullptr;
  std::string err = tlm_test::CaptureMessages([&] { sys = system_build(root); });
  ASSERT_NE(sys, nullptr) << err;
  ASSERT_EQ(slv_get_num_extrels(sys), 3);
  slv_rel_t **rels = slv_get_solvers_rel_list(sys);
  ASSERT_EQ(slv_get_num_solvers_rels(sys), 4);
  ext_relcache_t *caches[4];
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(rel_flagbit(rels[k], REL_BLACKBOX), REL_BLACKBOX);
    EXPECT_EQ(rels[k]->kind, REL_KIND_BLACKBOX);
    ASSERT_NE(rel_external_node(rels[k]), nullptr);
    caches[k] = rel_external_node(rels[k])->cache;
  }
  // bb[1] and bb[2] first (child order bb, bc, bd)
  EXPECT_EQ(caches[0], caches[1]);
  EXPECT_NE(caches[1], caches[2]);
  EXPECT_NE(caches[2], caches[3]);
  EXPECT_EQ(ExtRel_last_call(caches[3]), 1);
  EXPECT_EQ(ExtRel_last_call(nullptr), 1);
  g_last_calls.clear();
  EXPECT_EQ(ExtRel_last_call(caches[0]), 0);
  ASSERT_EQ(g_last_calls.size(), 1u);
  EXPECT_EQ(g_last_calls[0].first, EXTCALL_LAST_CALL);
  EXPECT_EQ(g_last_calls[0].second, caches[0]->nodestamp);
  g_last_calls.clear();
  system_destroy(sys);
  EXPECT_EQ(g_last_calls.size(), 2u);
}

}  // namespace
