/* The program's side of the optimiser bridge: binds the five entry points
 * of the bridge library once per process, registers the CONOPT client's
 * callbacks through forwarders and starts a run. */
#ifndef TLM_SOLVER_SLV8_BRIDGE_H
#define TLM_SOLVER_SLV8_BRIDGE_H

/* Loads the bridge library from one absolute path (TRELMO_NLPSHIM when set
 * and not empty, else <dist>/lib/libnlpshim.so, <dist> being TRELMODIST
 * when set and absolute, else the parent of the program's folder) and binds
 * its five entry points. Returns 0 when bound (at once when already bound),
 * 1 when not: the loader's messages, or "conopt_bind: TRELMO_NLPSHIM must
 * be an absolute path" for a relative setting (nothing loaded then). */
int conopt_bind(void);

/* Prints the start lines on the error stream, registers the 15 callback
 * numbers for the callback table of usr (a slv8_user_t, not owned) and runs
 * COICSM with the six arguments unchanged. Returns COICSM's result, or -1
 * without doing anything when not bound. */
int conopt_start(int *start, void *usr, int *memsize, double *mem, int *word1,
                 int *word2);

/* COIMEM with the four pointers; its result, or -1 when not bound. */
int conopt_memory_estimate(int *three, int *sizes, int *word, int *estimate);

#endif
