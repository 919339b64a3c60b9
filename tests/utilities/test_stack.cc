// The pointer stack: growth, order, the empty-pop report and disposal.
#include <gtest/gtest.h>

#include <cstdlib>

#include "utilities/stack.h"

namespace {

// Each test builds its own stack, drives it by push and pop, and compares size, capacity, popped
// pointers or the stderr text with fixed values. The stack holds bare pointers, so tests that push
// addresses of locals destroy it with 0; disposing would free memory that never came from malloc.
TEST(GsStack, CreateRaisesCapacityToTwo) {
  struct Case {
    unsigned asked, expected;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {5, 5}};
  for (const Case &c : cases) {
    gs_stack_t s = gs_stack_create(c.asked);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->capacity, c.expected) << "asked " << c.asked;
    EXPECT_EQ(gs_stack_empty(s), 1);
    gs_stack_destroy(s, 0);
  }
}

// Each growth adds half the capacity, at least 8: 2 -> 10 -> 18 -> 27 -> 40.
TEST(GsStack, GrowsByHalfAtLeastEight) {
  gs_stack_t s = gs_stack_create(0);
  int items[41];
  // Push counts are running totals: 10 pushes fill capacity 10, the 11th adds 8 to give 18, and
  // the 19th adds 9 to give 27.
  struct Step {
    unsigned pushes, capacity;
  } steps[] = {{2, 2}, {3, 10}, {10, 10}, {11, 18}, {19, 27}, {28, 40}};
  unsigned pushed = 0;
  for (const Step &st : steps) {
    while (pushed < st.pushes) gs_stack_push(s, &items[pushed++]);
    EXPECT_EQ(s->size, st.pushes);
    EXPECT_EQ(s->capacity, st.capacity) << "after " << st.pushes << " pushes";
  }
  while (pushed > 0) EXPECT_EQ(gs_stack_pop(s), &items[--pushed]);
  EXPECT_EQ(gs_stack_empty(s), 1);
  gs_stack_destroy(s, 0);
}

TEST(GsStack, PopTooOftenReportsAndGivesNull) {
  gs_stack_t s = gs_stack_create(4);
  int a, b;
  gs_stack_push(s, &a);
  gs_stack_push(s, &b);
  EXPECT_EQ(gs_stack_empty(s), 0);
  EXPECT_EQ(gs_stack_pop(s), &b);
  EXPECT_EQ(gs_stack_pop(s), &a);
  // Capture has to start before the extra pop, since the message is written during that call.
  testing::internal::CaptureStderr();
  void *extra = gs_stack_pop(s);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(extra, nullptr);
  EXPECT_EQ(err, "gs_stack_pop called too often.\n");
  EXPECT_EQ(s->size, 0u);
  EXPECT_EQ(gs_stack_empty(s), 1);
  gs_stack_push(s, &a);  // still usable
  EXPECT_EQ(gs_stack_pop(s), &a);
  gs_stack_destroy(s, 0);
}

// Under the address sanitizer a leaked or doubly freed element fails the test.
TEST(GsStack, DestroyWithDisposeFreesTheElements) {
  gs_stack_t s = gs_stack_create(0);
  for (int i = 0; i < 20; ++i) gs_stack_push(s, malloc(16));
  // A popped element belongs to the caller, so destroy frees only the remaining 19.
  free(gs_stack_pop(s));
  gs_stack_destroy(s, 1);
  gs_stack_destroy(nullptr, 1);
}

}  // namespace
