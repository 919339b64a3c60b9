// Simulations made and destroyed again and again give their memory back:
// a line of 10^4 cells (2*10^4 relations, the outlet of each cell merged
// with the inlet of the next) instantiated and destroyed 40 times leaves the
// integer range lists' blocks and the heap where the first cycle left them.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

#include "compiler/instance_create.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instantiate_driver.h"
#include "compiler/library.h"
#include "compiler/numlist.h"
#include "compiler/relation_bintoken.h"
#include "compiler/symtab.h"
#include "parser_helpers.h"

namespace {

const char *const kLine = R"(
DEFINITION relation
    included IS_A boolean;
    included := TRUE;
END relation;

ATOM cy_var REFINES real DEFAULT 1.0;
END cy_var;

MODEL cy_port;
    a, b IS_A cy_var;
END cy_port;

MODEL cy_cell;
    in, out IS_A cy_port;
    k IS_A cy_var;
    r1: out.a = in.a + k;
    r2: out.b = in.b * k;
END cy_cell;

MODEL cy_line;
    c[1..10000] IS_A cy_cell;
    FOR i IN [1..9999] CREATE
        c[i].out, c[i+1].in ARE_THE_SAME;
    END FOR;
END cy_line;
)";

class CyclesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BinTokenSetOptions(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
  }
  void TearDown() override { ResetTypeLibrary(); }
};

TEST_F(CyclesTest, FortyInstantiateAndDestroyCyclesKeepMemoryFlat) {
  parser_test::Parsed p = parser_test::ParseString(kLine);
  ASSERT_EQ(p.result, 0) << p.messages;
  long blocks_after_first = -1;
  size_t heap_after_first = 0;
  for (int cycle = 1; cycle <= 40; ++cycle) {
    Instance *sim = nullptr;
    std::string messages = parser_test::Capture([&] {
      sim = InstantiateSimulation(AddSymbol("cy_line"), AddSymbol("cy"), 0, nullptr);
    });
    ASSERT_NE(sim, nullptr) << messages;
    ASSERT_EQ(NumberPendingInstances(GetSimulationRoot(sim)), 0UL) << messages;
    DestroySimulation(sim);
    const long blocks = NumpairBlocksInUse();
    const size_t heap = mallinfo2().uordblks;
    if (cycle == 1) {
      blocks_after_first = blocks;
      heap_after_first = heap;
      continue;
    }
    ASSERT_EQ(blocks, blocks_after_first) << "cycle " << cycle;
    // Pools and tables sized by the first cycle are reused; nothing of a
    // destroyed simulation may pile up (1 MB is far below one cycle's
    // worth).
    ASSERT_LT(heap, heap_after_first + (1u << 20)) << "cycle " << cycle;
  }
  EXPECT_EQ(blocks_after_first, 0);
}

}  // namespace
