// A scripted stand-in for the bridge library: its COICSM calls every
// registered callback number once, in number order, with argument k
// pointing at cell k of its record, and records what came back. Built
// without COICRM when SCRIPTED_WITHOUT_COICRM is defined.
#include <cstring>

#include "tests/solver/scripted_nlpshim.h"

namespace {

ScriptedRecord g_record;
// Current function of each number, which COICSM reads. It differs from the log in g_record: a
// second registration replaces the entry here but adds another line to the log, and unregistering
// clears only this table.
nlpshim_fn g_table[NLPSHIM_NUMBERS];
// Null selects the default run. A reset through scripted_record leaves it set, so a script stays
// in force until scripted_set_run is called again.
scripted_run_fn g_run = nullptr;

void *cell(int k) { return &g_record.cells[k]; }

}  // namespace

extern "C" {

// Default visibility keeps the symbol exported even when the library is built with hidden symbols.
// The pointer returned is the same on every call, so a reset also changes what earlier callers see
// through it.
__attribute__((visibility("default"))) ScriptedRecord *scripted_record(int reset) {
  if (reset != 0) {
    memset(&g_record, 0, sizeof g_record);
    memset(g_table, 0, sizeof g_table);
  }
  return &g_record;
}

__attribute__((visibility("default"))) void scripted_set_run(scripted_run_fn run) {
  g_run = run;
}

__attribute__((visibility("default"))) int register_conopt_function(int number,
                                                                    nlpshim_fn f) {
  if (number < 0 || number >= NLPSHIM_NUMBERS) return 1;
  // Once 64 registrations are logged the count stays at 64, while the table below still takes the
  // function.
  if (g_record.registrations < kScriptedMaxRegistrations) {
    g_record.numbers[g_record.registrations] = number;
    g_record.functions[g_record.registrations] = f;
    ++g_record.registrations;
  }
  g_table[number] = f;
  return 0;
}

__attribute__((visibility("default"))) int unregister_conopt_function(int number) {
  if (number < 0 || number >= NLPSHIM_NUMBERS) return 1;
  g_table[number] = nullptr;
  return 0;
}

#ifndef SCRIPTED_WITHOUT_COICRM
__attribute__((visibility("default"))) int COICRM(void) { return 1; }
#endif

__attribute__((visibility("default"))) int COIMEM(int *three, int *sizes, int *word,
                                                  int *estimate) {
  ++g_record.coimem_calls;
  void *args[4] = {three, sizes, word, estimate};
  // Keeps the addresses passed in, not the values behind them.
  memcpy(g_record.coimem_args, args, sizeof args);
  *estimate = 4321;
  return 17;
}

/* Every callback type takes at most 16 arguments before the user memory;
 * each is called through the type with all its pointers. */
typedef int (*call17)(void *, void *, void *, void *, void *, void *, void *, void *,
                      void *, void *, void *, void *, void *, void *, void *, void *,
                      void *);
// The digit counts the user memory too: call11 is ten cells plus usr.
typedef int (*call11)(void *, void *, void *, void *, void *, void *, void *, void *,
                      void *, void *, void *);
typedef int (*call7)(void *, void *, void *, void *, void *, void *, void *);
typedef int (*call6)(void *, void *, void *, void *, void *, void *);
typedef int (*call5)(void *, void *, void *, void *, void *);
typedef int (*call4)(void *, void *, void *, void *);
typedef int (*call3)(void *, void *, void *);

__attribute__((visibility("default"))) int COICSM(int *start, void *usr, int *memsize,
                                                  double *mem, int *word1, int *word2) {
  ++g_record.coicsm_calls;
  void *args[6] = {start, usr, memsize, mem, word1, word2};
  memcpy(g_record.coicsm_args, args, sizeof args);
  // A script replaces the whole default run: the line is not filled and callback_results keeps its
  // earlier contents.
  if (g_run != nullptr) return g_run(g_table, usr);
  // Copies the 13 characters without a terminating zero, so a reader has to go by line_length.
  memcpy(g_record.line, "scripted line", 13);
  g_record.line_length = 13;
  for (int n = 0; n < NLPSHIM_NUMBERS; ++n) {
    nlpshim_fn f = g_table[n];
    // A number without a function is skipped and its result stays as it was, 0 after a reset.
    if (f == nullptr) continue;
    int r = 0;
    switch (n) {
      case NLPSHIM_STRUCTURE:
        r = reinterpret_cast<call17>(f)(cell(0), cell(1), cell(2), cell(3), cell(4),
                                        cell(5), cell(6), cell(7), cell(8), cell(9),
                                        cell(10), cell(11), cell(12), cell(13), cell(14),
                                        cell(15), usr);
        break;
      case NLPSHIM_FUNCTION:
      case NLPSHIM_SOLUTION:
        r = reinterpret_cast<call11>(f)(cell(0), cell(1), cell(2), cell(3), cell(4),
                                        cell(5), cell(6), cell(7), cell(8), cell(9), usr);
        break;
      case NLPSHIM_PROGRESS:
        // The user memory comes sixth here, not last; the seventh argument still points at
        // cells[6], so cells[5] goes unused.
        r = reinterpret_cast<call7>(f)(cell(0), cell(1), cell(2), cell(3), cell(4), usr,
                                       cell(6));
        break;
      case NLPSHIM_ERR_ELEMENT:
        r = reinterpret_cast<call6>(f)(cell(0), cell(1), cell(2), cell(3), cell(4), usr);
        break;
      case NLPSHIM_SIZES:
      case NLPSHIM_STATUS:
      case NLPSHIM_MESSAGES:
      case NLPSHIM_INFEASIBLE:
      case NLPSHIM_OPTIONS:
        r = reinterpret_cast<call5>(f)(cell(0), cell(1), cell(2), cell(3), usr);
        break;
      case NLPSHIM_ERR_VARIABLE:
      case NLPSHIM_ERR_ROW:
        r = reinterpret_cast<call4>(f)(cell(0), cell(1), cell(2), usr);
        break;
      case NLPSHIM_PRINT_LINE:
        // Takes the text and its length in place of cells.
        r = reinterpret_cast<call3>(f)(g_record.line, &g_record.line_length, usr);
        break;
      default:
        break;
    }
    // A nonzero result is only stored; the loop goes on to the next number and COICSM still
    // returns 0.
    g_record.callback_results[n] = r;
  }
  return 0;
}

}  // extern "C"
