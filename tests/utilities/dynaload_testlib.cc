// A small shared library for the loader tests: two initialisation functions
// (one succeeds, one returns 5), a counter of their calls and a data symbol.
extern "C" {

int tlm_testlib_init_calls = 0;
int tlm_testlib_value = 42;

int tlm_testlib_init_ok(void) {
  ++tlm_testlib_init_calls;
  return 0;
}

int tlm_testlib_init_five(void) {
  ++tlm_testlib_init_calls;
  return 5;
}

int tlm_testlib_twice(int x) { return 2 * x; }
}
