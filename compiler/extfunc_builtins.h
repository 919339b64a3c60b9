/* The external functions built into the program, registered once at
 * compiler start-up after the registry exists. */
#ifndef TLM_COMPILER_EXTFUNC_BUILTINS_H
#define TLM_COMPILER_EXTFUNC_BUILTINS_H

/* The registration of the solver side's METHOD procedures (PackSolve_Init
 * of the integrator), which the compiler may not call itself: set before
 * compiler start-up by the program's driver and by tests that use them;
 * NULL (the start value) leaves them out. It returns the number of failed
 * registrations. */
extern int (*g_packsolve_init_hook)(void);

/* Registers the built-in METHOD procedures: first, when the hook is set,
 * the solver side's (g_packsolve_init_hook), then "tlm_free_all_variables"
 * (Tlm_FreeAllVars, one argument). A group whose registrations fail is
 * reported on the error stream. */
void RegisterBuiltinUserFunctions(void);

/* Registers "tlm_free_all_variables". Returns the number of failed
 * registrations (0 when all went in). */
int Builtins_Init(void);

#endif
