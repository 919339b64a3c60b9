/* Pointer stack: a growable stack of untyped pointers. The stack owns its
 * array; the elements stay the caller's unless it is destroyed with
 * dispose. */
#ifndef TLM_UTILITIES_STACK_H
#define TLM_UTILITIES_STACK_H

struct gs_stack {
  void **data;       /* data[0..size-1], the top at size-1; owned */
  unsigned size;     /* number of elements */
  unsigned capacity; /* slots in data, never less than 2 */
};
typedef struct gs_stack *gs_stack_t;

/* Makes an empty stack with room for capacity pointers (raised to 2 if
 * smaller). Returns NULL, after "Unable to allocate memory for stack\n" on
 * g_error_stream, when memory runs out. Free it with gs_stack_destroy. */
gs_stack_t gs_stack_create(unsigned capacity);

/* Pushes ptr, growing the array by half its capacity (at least 8) when it is
 * full. The stack does not own ptr. */
void gs_stack_push(gs_stack_t stack, void *ptr);

/* Removes and returns the top pointer. On an empty stack prints
 * "gs_stack_pop called too often.\n" on g_error_stream and returns NULL. */
void *gs_stack_pop(gs_stack_t stack);

/* 1 when the stack holds no element, else 0. */
int gs_stack_empty(gs_stack_t stack);

/* Frees the elements (with free) when dispose is nonzero, then the array and
 * the stack. NULL does nothing. */
void gs_stack_destroy(gs_stack_t stack, int dispose);

#endif
