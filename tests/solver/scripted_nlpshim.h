// The scripted stand-in for the bridge library, as the bridge tests see it:
// what it recorded of the registrations and the start of a run, and the
// recognisable argument cells it hands to every callback.
#ifndef TLM_TESTS_SOLVER_SCRIPTED_NLPSHIM_H
#define TLM_TESTS_SOLVER_SCRIPTED_NLPSHIM_H

#include "nlpshim/nlpshim.h"

constexpr int kScriptedMaxRegistrations = 64;
constexpr int kScriptedCells = 32;

struct ScriptedRecord {
  int registrations;                               /* calls of register_conopt_function */
  int numbers[kScriptedMaxRegistrations];          /* their numbers, in order */
  nlpshim_fn functions[kScriptedMaxRegistrations]; /* and their functions */
  int coicsm_calls;
  void *coicsm_args[6]; /* the arguments of the last COICSM */
  int coimem_calls;
  void *coimem_args[4];
  int callback_results[NLPSHIM_NUMBERS]; /* what each number's call returned */
  double cells[kScriptedCells]; /* argument k of every callback points at cells[k] */
  char line[16];                /* the text handed to number 25 */
  int line_length;
};

/* The exported accessor; resets the record when reset is nonzero. */
extern "C" typedef ScriptedRecord *(*scripted_record_fn)(int reset);

/* A script that plays the optimiser: COICSM hands it the registered
 * functions by number and the user memory, and returns what it returns. */
extern "C" typedef int (*scripted_run_fn)(const nlpshim_fn *table, void *usr);
/* The exported setter of the script; NULL restores the default run (every
 * registered number called once with the recognisable cells). */
extern "C" typedef void (*scripted_set_run_fn)(scripted_run_fn run);

#endif
