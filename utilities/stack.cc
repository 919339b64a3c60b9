/* Pointer stack: an array that grows by half its capacity when full. */
#include "utilities/stack.h"

#include <cassert>
#include <climits>
#include <cstdlib>

#include "utilities/print.h"

// Keeps the pointers in one contiguous array whose live part is the first size slots, so push and
// pop work only at its end. A push may move the array, while a pop leaves the capacity as it is.
// Running out of memory yields NULL here but a panic during growth.
gs_stack_t gs_stack_create(unsigned capacity) {
  if (capacity < 2) capacity = 2;
  gs_stack_t stack = static_cast<gs_stack_t>(malloc(sizeof *stack));
  // The array is requested only if the header was obtained, so the single NULL test below covers
  // both failures.
  void **data = stack != nullptr ? static_cast<void **>(malloc(capacity * sizeof(void *)))
                                 : nullptr;
  if (data == nullptr) {
    free(stack);
    Tlm_FPrintf(g_error_stream, "Unable to allocate memory for stack\n");
    return nullptr;
  }
  stack->data = data;
  stack->size = 0;
  stack->capacity = capacity;
  return stack;
}

void gs_stack_push(gs_stack_t stack, void *ptr) {
  assert(stack != nullptr && stack->size <= stack->capacity);
  if (stack->size == stack->capacity) {
    /* capacity * 50 / 100, computed without overflowing */
    unsigned increment = stack->capacity / 2;
    // The minimum matters below capacity 16: 2 grows to 10, then 18, then 27.
    if (increment < 8) increment = 8;
    // Tested before adding, since a wrapped unsigned sum would make realloc shrink the array.
    if (stack->capacity > UINT_MAX - increment)
      Tlm_Panic(2, "gs_stack_push", "Stack of %u elements cannot grow.\n",
                stack->capacity);
    unsigned capacity = stack->capacity + increment;
    void **data = static_cast<void **>(
        realloc(stack->data, static_cast<size_t>(capacity) * sizeof(void *)));
    if (data == nullptr)
      Tlm_Panic(2, "gs_stack_push", "Out of memory growing stack to %u elements.\n",
                capacity);
    stack->data = data;
    stack->capacity = capacity;
  }
  stack->data[stack->size++] = ptr;
}

void *gs_stack_pop(gs_stack_t stack) {
  assert(stack != nullptr);
  // A pushed NULL pops as NULL too; gs_stack_empty tells the two cases apart.
  if (stack->size == 0) {
    Tlm_FPrintf(g_error_stream, "gs_stack_pop called too often.\n");
    return nullptr;
  }
  return stack->data[--stack->size];
}

int gs_stack_empty(gs_stack_t stack) {
  assert(stack != nullptr);
  return stack->size == 0 ? 1 : 0;
}

void gs_stack_destroy(gs_stack_t stack, int dispose) {
  if (stack == nullptr) return;
  // Popped pointers are not freed here; those remaining must come from malloc and appear only
  // once.
  if (dispose)
    for (unsigned i = 0; i < stack->size; ++i) free(stack->data[i]);
  free(stack->data);
  free(stack);
}
