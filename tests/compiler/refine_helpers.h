// Shared by the tests of re-linking, merging and refinement: the instance
// fixture with a few more types (refinements with and without defaults,
// constants with values, models that grow, a universal refinement) and
// small helpers for cliques and WHENs.
#ifndef TLM_TESTS_COMPILER_REFINE_HELPERS_H
#define TLM_TESTS_COMPILER_REFINE_HELPERS_H

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "compiler/instance_merge.h"
#include "compiler/instance_refine.h"
#include "compiler/instance_relink.h"
#include "compiler/instance_whencase.h"
#include "instance_helpers.h"

namespace refine_test {

inline const char *const kMoreModels = R"(
ATOM long_length REFINES length DEFAULT 5.0 {meter};
END long_length;
ATOM plain_length REFINES length;
END plain_length;
ATOM on_flag REFINES flag;
END on_flag;
CONSTANT rc_two REFINES rc :== 2.0 {meter};
CONSTANT rc_more REFINES rc;
CONSTANT ic_five REFINES ic :== 5;
CONSTANT ic_more REFINES ic;
CONSTANT bool_more REFINES bool_unset;

MODEL grown_cell REFINES cell;
    bb IS_A length;
    e IS_A mass;
END grown_cell;

MODEL busy_cell REFINES cell;
    k := 4;
END busy_cell;

MODEL plain_part;
    y IS_A length;
END plain_part;

UNIVERSAL MODEL uni_part REFINES plain_part;
END uni_part;

MODEL holdc;
    n IS_A ic;
    x IS_A length;
END holdc;

MODEL holdc_more REFINES holdc;
END holdc_more;
)";

class RefineTest : public instance_test::InstanceTest {
 public:
  void SetUp() override {
    InstanceTest::SetUp();
    parser_test::Parsed more = parser_test::ParseString(kMoreModels);
    ASSERT_EQ(more.result, 0) << more.messages;
  }
  // The members of i's clique ring.
  static std::set<Instance *> Ring(Instance *i) {
    std::set<Instance *> members;
    Instance *m = i;
    do {
      members.insert(m);
      m = NextCliqueMember(m);
    } while (m != i && members.size() < 100);
    return members;
  }
  // Joins the instances into one clique ring, in the given order.
  static void MakeRing(std::vector<Instance *> members) {
    for (size_t n = 0; n < members.size(); n++) {
      SetNextCliqueMember(members[n], members[(n + 1) % members.size()]);
    }
  }
  // A WHEN switching on var (may be NULL) with one case whose references
  // are refs; every instance is told about the WHEN.
  static Instance *MakeWhen(Instance *var, std::vector<Instance *> refs) {
    Instance *w = CreateWhenInstance(FindWhenType());
    gl_list_t vars = gl_create(2);
    if (var != nullptr) {
      gl_append(vars, var);
      AddWhen(var, w);
    }
    SetWhenVarList(w, vars);
    gl_list_t rl = gl_create(2);
    for (Instance *r : refs) {
      gl_append(rl, r);
      AddWhen(r, w);
    }
    gl_list_t cases = gl_create(1);
    gl_append(cases, CreateWhenCase(nullptr, rl));
    SetWhenCases(w, cases);
    return w;
  }
  static gl_list_t CaseRefs(Instance *w) { return WhenCaseReferences(WhenCaseAt(w, 1)); }
  // The lower and the higher address of two instances.
  static Instance *Lower(Instance *a, Instance *b) { return CmpPtrs(a, b) <= 0 ? a : b; }
  static Instance *Higher(Instance *a, Instance *b) { return Lower(a, b) == a ? b : a; }
};

}  // namespace refine_test

#endif
