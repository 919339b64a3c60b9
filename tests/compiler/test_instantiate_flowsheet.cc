// The generated flowsheet of the instantiation benchmark at N = 1000
// relations: the library and the flowsheet load, and the simulation is
// complete with exactly N relations, the outlet of each unit the inlet of
// the next.
#include <gtest/gtest.h>

#include <string>

#include "benchmarks/flowsheet.h"
#include "compiler/childlist.h"
#include "compiler/expr.h"
#include "compiler/instance_create.h"
#include "compiler/instance_query.h"
#include "compiler/instantiate_driver.h"
#include "compiler/library.h"
#include "compiler/relation_bintoken.h"
#include "compiler/typedesc.h"
#include "parser_helpers.h"

namespace {

class FlowsheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetParseRelations(1);
    BinTokenSetOptions(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
  }
  void TearDown() override { ResetTypeLibrary(); }

  // The child of a model by name, NULL when it has none.
  static Instance *Child(Instance *i, const char *name) {
    if (i == nullptr) return nullptr;
    unsigned long pos = ChildListPos(GetChildList(InstanceTypeDesc(i)), AddSymbol(name));
    return pos != 0 ? InstanceChild(i, pos) : nullptr;
  }

  // Parses the text; the test fails when it does not load cleanly.
  static void Load(const std::string &text) {
    parser_test::Parsed p = parser_test::ParseString(text);
    ASSERT_EQ(p.result, 0) << p.messages;
    ASSERT_EQ(p.messages.find("Tlm-Error"), std::string::npos) << p.messages;
  }
};

TEST_F(FlowsheetTest, ThousandRelationsInstantiateComplete) {
  const unsigned long n = 1000;
  Load(tlm_bench::FlowsheetLibrary());
  Load(tlm_bench::FlowsheetModel(n));
  Instance *sim = nullptr;
  std::string messages = parser_test::Capture([&] {
    sim = InstantiateSimulation(AddSymbol(tlm_bench::FlowsheetName(n).c_str()),
                                AddSymbol("fs"), 0, nullptr);
  });
  ASSERT_NE(sim, nullptr) << messages;
  tlm_bench::FlowsheetCheck c = tlm_bench::CheckFlowsheet(sim);
  EXPECT_TRUE(c.has_root);
  EXPECT_EQ(c.pending, 0UL) << messages;
  EXPECT_EQ(c.relations, n);
  // The merges: u[1].outlet is u[2].inlet; the last unit's outlet is not
  // the first unit's inlet.
  Instance *units = Child(GetSimulationRoot(sim), "u");
  ASSERT_NE(units, nullptr);
  ASSERT_EQ(NumberChildren(units), n / tlm_bench::kFlowsheetUnitRelations);
  Instance *first = InstanceChild(units, 1);
  Instance *second = InstanceChild(units, 2);
  Instance *last = InstanceChild(units, NumberChildren(units));
  EXPECT_EQ(Child(first, "outlet"), Child(second, "inlet"));
  EXPECT_NE(Child(first, "inlet"), Child(last, "outlet"));
  DestroySimulation(sim);
}

}  // namespace
