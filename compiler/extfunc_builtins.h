/* The external functions built into the program, registered once at
 * compiler start-up after the registry exists. */
#ifndef TLM_COMPILER_EXTFUNC_BUILTINS_H
#define TLM_COMPILER_EXTFUNC_BUILTINS_H

/* Registers the built-in METHOD procedures: "tlm_free_all_variables"
 * (Tlm_FreeAllVars, one argument). A group whose registrations fail is
 * reported on the error stream. */
void RegisterBuiltinUserFunctions(void);

/* Registers "tlm_free_all_variables". Returns the number of failed
 * registrations (0 when all went in). */
int Builtins_Init(void);

#endif
